#!/bin/sh
# Makes the certificates of the certificate-object tests in the directory $1 with openssl:
# for each key kind a self-signed root and a leaf it signs (root_<kind>.der, leaf_<kind>.der,
# the keys as <kind>_root.key / <kind>_leaf.key in PEM PKCS#8), and a few leaves with chosen
# extensions. Exits non-zero on the first failure.
set -e
d="$1"
cd "$d"
cat > ext.cnf <<'CNF'
[leaf]
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[mail]
basicConstraints=CA:FALSE
keyUsage=digitalSignature,nonRepudiation
extendedKeyUsage=emailProtection,clientAuth
subjectAltName=email:alice@example.com
authorityInfoAccess=OCSP;URI:http://ocsp.example.com/q,caIssuers;URI:http://ca.example.com/ca.der
[anyeku]
extendedKeyUsage=anyExtendedKeyUsage
[nokid]
authorityKeyIdentifier=issuer:always
subjectKeyIdentifier=none
[ca]
basicConstraints=critical,CA:TRUE
keyUsage=keyCertSign,cRLSign
subjectKeyIdentifier=hash
CNF
key() { # kind file
  case "$1" in
    rsa|pss|rsa384|rsa512) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$2" 2>/dev/null ;;
    p256) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$2" ;;
    p384) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$2" ;;
    dsa) [ -f dsap.pem ] || openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out dsap.pem 2>/dev/null
         openssl genpkey -paramfile dsap.pem -out "$2" ;;
    ed25519) openssl genpkey -algorithm ED25519 -out "$2" ;;
  esac
}
md() { # kind -> digest option
  case "$1" in
    rsa384|p384) echo "-sha384" ;;
    rsa512) echo "-sha512" ;;
    ed25519) echo "" ;;
    *) echo "-sha256" ;;
  esac
}
for k in rsa rsa384 rsa512 pss p256 p384 dsa ed25519; do
  key $k ${k}_root.key
  key $k ${k}_leaf.key
  sig=""
  [ $k = pss ] && sig="-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256"
  openssl req -x509 -new -key ${k}_root.key $(md $k) $sig -days 3650 -subj "/CN=Test Root $k/O=Velmora Tests/C=GB" \
    -extensions ca -config ext.cnf -outform DER -out root_$k.der
  openssl req -new -key ${k}_leaf.key -subj "/CN=leaf-$k.example.com/O=Velmora Tests/OU=Leaves/ST=Kent/L=Dover/C=GB" \
    -config ext.cnf -out leaf_$k.csr 2>/dev/null || \
  openssl req -new -key ${k}_leaf.key -subj "/CN=leaf-$k.example.com/O=Velmora Tests/OU=Leaves/ST=Kent/L=Dover/C=GB" -out leaf_$k.csr
  openssl x509 -req -in leaf_$k.csr -CA root_$k.der -CAform DER -CAkey ${k}_root.key $(md $k) $sig -days 365 \
    -set_serial 0x00FF -extfile ext.cnf -extensions leaf -outform DER -out leaf_$k.der 2>/dev/null
done
# Leaves with other extensions, signed by the RSA root.
for e in mail anyeku nokid; do
  openssl x509 -req -in leaf_rsa.csr -CA root_rsa.der -CAform DER -CAkey rsa_root.key -sha256 -days 365 \
    -set_serial 1234567890123456789 -extfile ext.cnf -extensions $e -outform DER -out leaf_$e.der 2>/dev/null
done
# A leaf without any extension (openssl makes it version 1), and the RSA root signed with MD5.
openssl x509 -req -in leaf_rsa.csr -CA root_rsa.der -CAform DER -CAkey rsa_root.key -sha256 -days 365 \
  -set_serial 7 -outform DER -out leaf_noext.der 2>/dev/null
openssl req -x509 -new -key rsa_root.key -md5 -days 3650 -subj "/CN=Test Root md5" -outform DER -out root_md5.der 2>/dev/null || true
# A root with the RSA root's subject but another key.
openssl req -x509 -new -key rsa_leaf.key -sha256 -days 3650 -subj "/CN=Test Root rsa/O=Velmora Tests/C=GB" \
  -extensions ca -config ext.cnf -outform DER -out root_rsa_otherkey.der
# An RSA-PSS leaf whose mask hash (SHA-1) differs from its message hash (SHA-256).
openssl x509 -req -in leaf_pss.csr -CA root_pss.der -CAform DER -CAkey pss_root.key -sha256 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 -sigopt rsa_mgf1_md:sha1 -days 365 \
  -set_serial 9 -outform DER -out leaf_pssmgf1.der 2>/dev/null
