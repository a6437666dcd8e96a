#!/bin/sh
# Certificates of the certificate-object tests, made with openssl in the directory given:
# an RSA root (serial 05), an EC intermediate and an RSA leaf (serial 255, DER 00 FF) with
# every subject attribute, key usage, extended key usage, SAN e-mail and an OCSP address;
# a leaf without key usage and with an EKU but an e-mail subject; one whose EKU is e-mail
# protection alone; an expired certificate;
# PFX files (leaf with key and chain, chain without key); a store directory of PEMs.
set -e
. "$(dirname "$0")/openssl_ca.sh"
d="$1"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
cat > ext.cnf <<'CNF'
[ca_ext]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[leaf_ext]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth,clientAuth
subjectAltName=email:leaf@example.com,DNS:leaf.example.com
authorityInfoAccess=OCSP;URI:http://ocsp.example.com/,caIssuers;URI:http://ca.example.com/ca.crt
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[mail_ext]
basicConstraints=CA:FALSE
extendedKeyUsage=codeSigning,timeStamping
[smime_ext]
basicConstraints=CA:FALSE
extendedKeyUsage=emailProtection
CNF
ca_section >> ext.cnf
q openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 -sha256 \
  -subj "/C=US/O=Velmora Test/CN=Velmora Test Root" -set_serial 5 -extensions ca_ext -config ext.cnf
q openssl ecparam -name prime256v1 -genkey -noout -out inter.key
q openssl req -new -key inter.key -out inter.csr -subj "/C=US/O=Velmora Test/CN=Velmora Test Intermediate"
q openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -set_serial 0x1234567890ABCDEF -days 3000 \
  -sha256 -extfile ext.cnf -extensions ca_ext -out inter.pem
q openssl req -new -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr \
  -subj "/C=DE/ST=Bavaria/L=Munich/O=Leaf Org/OU=Leaf Unit/CN=leaf.example.com/emailAddress=leaf@example.com"
q openssl x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key -set_serial 255 -days 800 -sha256 \
  -extfile ext.cnf -extensions leaf_ext -out leaf.pem
q openssl req -new -newkey rsa:2048 -nodes -keyout mail.key -out mail.csr \
  -subj "/CN=Mail User/emailAddress=mail@example.com"
q openssl x509 -req -in mail.csr -CA root.pem -CAkey root.key -set_serial 0x7F01 -days 100 -sha256 \
  -extfile ext.cnf -extensions mail_ext -out mail.pem
q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout smime.key -out smime.csr \
  -subj "/CN=Smime User"
q openssl x509 -req -in smime.csr -CA root.pem -CAkey root.key -set_serial 0x7F02 -days 100 -sha256 \
  -extfile ext.cnf -extensions smime_ext -out smime.pem
: > index.txt
echo 1000 > serial
q openssl req -new -newkey rsa:2048 -nodes -keyout old.key -out old.csr -subj "/CN=Expired Cert"
q openssl ca -batch -config ext.cnf -cert root.pem -keyfile root.key -in old.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20210101000000Z -notext
q openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 30 -subj "/CN=Unrelated"
openssl x509 -in leaf.pem -outform der -out leaf.der
openssl x509 -in root.pem -outform der -out root.der
cat inter.pem root.pem > chain.pem
q openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile chain.pem -passout pass:secret -out leaf.pfx
q openssl pkcs12 -export -legacy -in leaf.pem -inkey leaf.key -passout pass:secret -out leaf-legacy.pfx
q openssl pkcs12 -export -nokeys -in leaf.pem -certfile chain.pem -passout pass:secret -out nokey.pfx
mkdir -p store
cp root.pem store/root.pem
cp inter.pem store/inter.pem
cp leaf.der store/leaf.der
