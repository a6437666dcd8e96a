#!/bin/sh
# Builds the certificate set of the server-certificate validation tests in directory $1:
# two roots (one trusted by the tests, one not), intermediates (plain, path length 0,
# without keyCertSign), and leaves for each decision the tests compare with openssl verify.
# Certificates are issued with openssl ca and explicit -startdate/-enddate.
set -e
D="$1"
mkdir -p "$D/newcerts"
cd "$D"
: > index.txt
echo 1000 > serial
cat > ca.cnf <<'CNF'
[ ca ]
default_ca = CA_default
[ CA_default ]
dir = .
database = ./index.txt
new_certs_dir = ./newcerts
serial = ./serial
default_md = sha256
policy = policy_any
unique_subject = no
copy_extensions = none
email_in_dn = no
[ policy_any ]
commonName = supplied
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
[ v3_ca ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_ca_pl0 ]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_ca_nokcs ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_leaf ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $ENV::SAN
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_leaf_nosan ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_leaf_client ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
subjectAltName = $ENV::SAN
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ v3_leaf_ku ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,cRLSign
extendedKeyUsage = serverAuth
subjectAltName = $ENV::SAN
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
CNF
export SAN="DNS:unused.test"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
# root NAME CN
root() {
  key "$1"
  openssl req -config ca.cnf -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  openssl ca -config ca.cnf -batch -notext -selfsign -keyfile "$1.key" -extensions v3_ca \
    -startdate 20190101000000Z -enddate 20460101000000Z -in "$1.csr" -out "$1.pem" 2>/dev/null
}
# issue NAME CN ISSUER EXTENSIONS [START END]
issue() {
  key "$1"
  openssl req -config ca.cnf -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  openssl ca -config ca.cnf -batch -notext -cert "$3.pem" -keyfile "$3.key" -extensions "$4" \
    -startdate "${5:-20200101000000Z}" -enddate "${6:-20450101000000Z}" -in "$1.csr" -out "$1.pem" 2>/dev/null
}
root root "Validation Test Root"
root otherroot "Untrusted Test Root"
issue inter "Validation Test Intermediate" root v3_ca
issue interpl0 "Intermediate With Path Length 0" root v3_ca_pl0
issue interpl0sub "Intermediate Below Path Length 0" interpl0 v3_ca
issue internokcs "Intermediate Without keyCertSign" root v3_ca_nokcs
issue otherinter "Untrusted Intermediate" otherroot v3_ca

SAN="DNS:www.example.test,DNS:example.test,IP:127.0.0.1,IP:::1" issue valid "www.example.test" inter v3_leaf
SAN="DNS:www.example.test" issue expired "www.example.test" inter v3_leaf 20200101000000Z 20210101000000Z
SAN="DNS:www.example.test" issue notyet "www.example.test" inter v3_leaf 20440101000000Z 20450101000000Z
issue cnonly "cnonly.example.test" inter v3_leaf_nosan
SAN="DNS:*.wild.example.test" issue wild "wild leaf" inter v3_leaf
SAN="DNS:www.example.test" issue leafasca "www.example.test" valid v3_leaf
SAN="DNS:www.example.test" issue undernokcs "www.example.test" internokcs v3_leaf
SAN="DNS:www.example.test" issue underpl0 "www.example.test" interpl0sub v3_leaf
SAN="DNS:www.example.test" issue clientonly "www.example.test" inter v3_leaf_client
SAN="DNS:www.example.test" issue badku "www.example.test" inter v3_leaf_ku
SAN="DNS:www.example.test" issue untrusted "www.example.test" otherinter v3_leaf
key selfsigned
SAN="DNS:www.example.test" openssl req -config ca.cnf -new -x509 -key selfsigned.key -subj "/CN=www.example.test" \
  -extensions v3_leaf -days 7300 -out selfsigned.pem
for f in *.pem; do openssl x509 -in "$f" -outform DER -out "${f%.pem}.der"; done
