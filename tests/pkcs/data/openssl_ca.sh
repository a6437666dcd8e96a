# Sourced by the certificate scripts here: ca_section prints the configuration sections that
# `openssl ca` needs to sign in the current directory (its database and serial files there,
# SHA-256, any subject with a common name, repeated subjects allowed).
ca_section() {
  cat <<'CNF'
[ca]
default_ca=c
[c]
dir=.
database=./index.txt
new_certs_dir=.
serial=./serial
default_md=sha256
policy=p
unique_subject=no
[p]
commonName=supplied
CNF
}
