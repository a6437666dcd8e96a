#!/bin/sh
# The certificates of make_cert_object.sh, and what the vault, trusted-roots and handle tests
# add in the same directory: a p7b of the chain (DER and PEM), the leaf with its key
# encrypted under "pem-pass" as one PEM source, a second PFX (mail, password "mailpw"), a
# JKS of the root made by keytool (when installed, store password "changeit"), PEM files of
# roots with a broken and with an unterminated block, and the first certificate of the
# system CA bundle; a self-signed certificate copying the root's subject under another key;
# a softhsm2 token with the leaf.
set -e
d="$1"
sh "$(dirname "$0")/make_cert_object.sh" "$d"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
cat leaf.pem chain.pem > full.pem
openssl crl2pkcs7 -nocrl -certfile full.pem -outform DER -out chain.p7b
openssl crl2pkcs7 -nocrl -certfile full.pem -out chain-p7b.pem
openssl pkey -in leaf.key -aes256 -passout pass:pem-pass -out leaf-enc.key
cat leaf.pem leaf-enc.key > leaf-source.pem
q openssl pkcs12 -export -in mail.pem -inkey mail.key -passout pass:mailpw -out mail.pfx
if command -v keytool >/dev/null 2>&1; then
  q keytool -importcert -noprompt -alias testroot -file root.pem -keystore roots.jks -storepass changeit \
    -storetype JKS
fi
cat root.pem inter.pem > two-roots.pem
{ cat root.pem; printf -- '-----BEGIN CERTIFICATE-----\n!!not*base64!!\n-----END CERTIFICATE-----\n'; \
  cat inter.pem; } > broken-roots.pem
{ cat root.pem inter.pem; printf -- '-----BEGIN CERTIFICATE-----\nMIIB\n'; } > open-roots.pem
if [ -r /etc/ssl/certs/ca-certificates.crt ]; then
  awk '/-----BEGIN CERTIFICATE-----/{p=1} p{print} /-----END CERTIFICATE-----/{if(p) exit}' \
    /etc/ssl/certs/ca-certificates.crt > bundle-first.pem
fi
# A self-signed certificate that copies the test root's subject under another key.
q openssl req -x509 -newkey rsa:2048 -nodes -keyout fake-root.key -out fake-root.pem -days 30 \
  -subj "/C=US/O=Velmora Test/CN=Velmora Test Root"
# A softhsm2 token "Velmora Token" (user PIN 1234) holding the leaf certificate, when softhsm2
# and p11tool are installed; the tests point SOFTHSM2_CONF at softhsm2.conf.
if command -v softhsm2-util >/dev/null 2>&1 && command -v p11tool >/dev/null 2>&1 &&
   [ -r /usr/lib/softhsm/libsofthsm2.so ]; then
  mkdir -p tokens
  echo "directories.tokendir = $d/tokens" > softhsm2.conf
  export SOFTHSM2_CONF="$d/softhsm2.conf"
  q softhsm2-util --init-token --free --label "Velmora Token" --pin 1234 --so-pin 5678
  q p11tool --provider /usr/lib/softhsm/libsofthsm2.so --login --set-pin=1234 --write \
    --load-certificate leaf.pem --label leafcert "pkcs11:token=Velmora%20Token"
  touch token-ready
fi
