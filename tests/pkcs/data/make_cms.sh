#!/bin/sh
# Keys and certificates of the CMS tests, made with openssl in the directory given: an RSA
# root, an RSA intermediate, an RSA signer and a P-256 signer under the intermediate, two
# RSA recipients under the root (with subject key identifiers), and a time-stamp authority
# whose extended key usage is timeStamping, critical. content.txt is the signed text.
set -e
d="$1"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
cat > ext.cnf <<'CNF'
[ca_ext]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign,digitalSignature
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[leaf_ext]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment,nonRepudiation
extendedKeyUsage=emailProtection
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[tsa_ext]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
extendedKeyUsage=critical,timeStamping
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[tsa_section]
default_tsa=tsa_config
[tsa_config]
dir=.
serial=./tsaserial
signer_cert=./tsa.pem
certs=./inter.pem
signer_key=./tsa.key
signer_digest=sha256
default_policy=1.2.3.4.1
other_policies=1.2.3.4.5
digests=sha1,sha256,sha384,sha512
accuracy=secs:1
ordering=yes
tsa_name=no
ess_cert_id_chain=no
ess_cert_id_alg=sha256
CNF
q openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 -sha256 -subj "/CN=CMS Test Root/O=Velmora Tests" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign,digitalSignature" -addext "subjectKeyIdentifier=hash"
issue() { # name subject issuer ext keyargs
  name=$1; subj=$2; iss=$3; ext=$4; shift 4
  q openssl req -new "$@" -nodes -keyout "$name.key" -out "$name.csr" -subj "$subj"
  q openssl x509 -req -in "$name.csr" -CA "$iss.pem" -CAkey "$iss.key" -CAcreateserial -out "$name.pem" -days 3000 -sha256 -extfile ext.cnf -extensions "$ext"
}
issue inter "/CN=CMS Test Intermediate/O=Velmora Tests" root ca_ext -newkey rsa:2048
issue signer "/CN=CMS Signer/emailAddress=signer@example.com" inter leaf_ext -newkey rsa:2048
issue ecsigner "/CN=CMS EC Signer" inter leaf_ext -newkey ec -pkeyopt ec_paramgen_curve:P-256
issue recip1 "/CN=Recipient One" root leaf_ext -newkey rsa:2048
issue recip2 "/CN=Recipient Two" root leaf_ext -newkey rsa:2048
issue tsa "/CN=CMS Test TSA" inter tsa_ext -newkey rsa:2048
cat inter.pem root.pem > chain.pem
echo 01 > tsaserial
printf 'Signed content for the CMS tests.\r\nSecond line.\r\n' > content.txt
