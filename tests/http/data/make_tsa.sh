#!/bin/sh
# Keys and certificates of the CMS time-stamp tests, made with openssl in the directory given:
# an RSA root (ca.pem) with an e-mail signer under it (signer.pem, signer.key, signer.pfx with
# the password "secret"), and a time-stamp authority under the same root (tsa.pem, tsa.key,
# extended key usage timeStamping, critical) with the configuration of `openssl ts -reply`
# (tsa.cnf).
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
[tsa_ext]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
extendedKeyUsage=critical,timeStamping
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CNF
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Test Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign,digitalSignature"
q openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Signer/emailAddress=signer@example.com"
q openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 3650 \
  -extfile ext.cnf -extensions leaf_ext
q openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.pfx -passout pass:secret
q openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Test TSA"
q openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out tsa.pem -days 3650 \
  -extfile ext.cnf -extensions tsa_ext
echo 01 > tsaserial
cat > tsa.cnf <<CNF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = $d
serial = \$dir/tsaserial
crypto_device = builtin
signer_cert = \$dir/tsa.pem
certs = \$dir/tsa.pem
signer_key = \$dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
test -s signer.pfx && test -s tsa.pem
