#!/bin/sh
# Keys and certificates of the VmMime S/MIME tests, made with openssl in the directory given:
# an RSA root (ca.pem) and an RSA e-mail certificate under it (signer.pem, signer.key, and
# signer.pfx with the password "secret").
set -e
d="$1"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
cat > ext.cnf <<'CNF'
[leaf_ext]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment,nonRepudiation
extendedKeyUsage=emailProtection
subjectAltName=email:signer@example.com
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CNF
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Test Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign,digitalSignature"
q openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Signer/emailAddress=signer@example.com"
q openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 3650 \
  -extfile ext.cnf -extensions leaf_ext
q openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.pfx -passout pass:secret
test -s signer.pfx
