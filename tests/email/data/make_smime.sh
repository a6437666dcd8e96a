#!/bin/sh
# S/MIME messages made by openssl cms in the directory given, with a test CA of their own:
# ca.pem (root), alice.pem/alice.key (signer and recipient, alice@example.com), bob.pem/bob.key
# (a second recipient). content.eml is the MIME entity that is signed or encrypted.
set -e
d="$1"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
cat > ext.cnf <<'CNF'
[leaf]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment,nonRepudiation
extendedKeyUsage=emailProtection
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
subjectAltName=email:copy
CNF
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -sha256 \
  -subj "/CN=S-MIME Test CA/O=Velmora Tests" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign,digitalSignature" -addext "subjectKeyIdentifier=hash"
for who in alice bob; do
  q openssl req -new -newkey rsa:2048 -nodes -keyout $who.key -out $who.csr \
    -subj "/CN=$who/O=Velmora Tests/emailAddress=$who@example.com"
  q openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $who.pem -days 3650 -sha256 \
    -extfile ext.cnf -extensions leaf
done
printf 'Content-Type: multipart/alternative; boundary="inner"\r\n\r\n--inner\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSecret plain text\r\n--inner\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>Secret HTML</p>\r\n--inner--\r\n' > content.eml
H='-from alice@example.com -to bob@example.com -subject Secured'
q openssl cms -sign -binary -in content.eml -signer alice.pem -inkey alice.key -certfile ca.pem $H -out signed_detached.eml
q openssl cms -sign -binary -nodetach -in content.eml -signer alice.pem -inkey alice.key $H -out signed_opaque.eml
q openssl cms -encrypt -binary -in content.eml -aes128 $H -out enc_aes128.eml alice.pem
q openssl cms -encrypt -binary -in content.eml -aes256 $H -out enc_aes256.eml alice.pem
q openssl cms -encrypt -binary -in content.eml -des3 $H -out enc_des3.eml alice.pem
q openssl cms -encrypt -binary -in content.eml -aes128 -recip alice.pem -keyopt rsa_padding_mode:oaep $H -out enc_oaep.eml
q openssl cms -encrypt -binary -in content.eml -aes128 $H -out enc_bob_only.eml bob.pem
openssl cms -sign -binary -nodetach -in content.eml -signer alice.pem -inkey alice.key 2>/dev/null |
  openssl cms -encrypt -binary -aes256 $H -out sign_encrypt.eml alice.pem 2>/dev/null
openssl cms -sign -binary -in content.eml -signer alice.pem -inkey alice.key 2>/dev/null |
  openssl cms -encrypt -binary -aes128 $H -out detached_encrypt.eml alice.pem 2>/dev/null
# The signed text changed after signing.
sed 's/Secret plain text/Secret plain tExt/' signed_detached.eml > tampered_detached.eml
# Opaque signed data labelled enveloped-data.
sed 's/smime-type=signed-data/smime-type=enveloped-data/' signed_opaque.eml > mislabelled.eml
# A document (not MIME) encrypted and sent as report.pdf.p7m.
printf '%%PDF-1.4 test document\n' > report.pdf
openssl cms -encrypt -binary -in report.pdf -aes128 -outform DER -out report.der alice.pem 2>/dev/null
{ printf 'From: alice@example.com\r\nSubject: Secured\r\nMIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data; name="report.pdf.p7m"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename="report.pdf.p7m"\r\n\r\n'; openssl base64 -in report.der; } > enc_pdf.eml
