#!/bin/sh
# The PKI of the OCSP tests, made with openssl in the directory given (arguments: the
# directory, then the ports of the CA-signed responder, the delegated responder and the
# forged-reply server). An RSA root (ca.crt) keeps its database for `openssl ca` and
# `openssl ocsp -index` (index.txt, unique_subject = no); EC P-256 leaves carry
# authorityInfoAccess = OCSP;URI:http://127.0.0.1:P/...:
#   good, revoked (revoked in the index), unknown (issued outside the index) -> responder 1
#   delegated -> responder 2, which signs with ocsp.crt (id-kp-OCSPSigning, issued by the root)
#   badsig, other, nonce, stale, future, noeku -> the forged-reply server, whose replies are made here:
#     badsig.resp   signed by an unrelated self-signed key (rogue.crt)
#     other.resp    a good reply for another certificate (good.crt's serial)
#     nonce.resp    a good reply echoing a nonce of its own request
#     stale.resp    a good reply whose nextUpdate passed two hours ago (faketime)
#     future.resp   a good reply whose thisUpdate is two hours ahead (faketime)
#     noeku.resp    signed by a certificate of the root without id-kp-OCSPSigning (good.crt)
set -e
d="$1"
p1="$2"
p2="$3"
p3="$4"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
mkdir -p newcerts
: > index.txt
echo "unique_subject = no" > index.txt.attr
echo 1000 > serial
cat > ca.cnf <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = $d
database = \$dir/index.txt
new_certs_dir = \$dir/newcerts
serial = \$dir/serial
certificate = \$dir/ca.crt
private_key = \$dir/ca.key
default_md = sha256
default_days = 3650
policy = any_policy
unique_subject = no
copy_extensions = none
[ any_policy ]
commonName = supplied
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
authorityInfoAccess = OCSP;URI:\${ENV::OCSP_URL}
[ responder ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = OCSPSigning
CNF
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 3650 -subj "/CN=OCSP Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign,digitalSignature"
q openssl req -x509 -newkey rsa:2048 -nodes -keyout rogue.key -out rogue.crt -days 3650 -subj "/CN=OCSP Test Root"
leaf() { # name url
  q openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  OCSP_URL="$2" q openssl ca -batch -config ca.cnf -extensions leaf -in "$1.csr" -out "$1.crt" -notext
}
leaf good "http://127.0.0.1:$p1/"
leaf revoked "http://127.0.0.1:$p1/"
leaf delegated "http://127.0.0.1:$p2/"
for f in badsig other nonce stale future noeku; do leaf $f "http://127.0.0.1:$p3/$f"; done
q openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout unknown.key -out unknown.csr -subj "/CN=unknown"
cat > unknown.ext <<CNF
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
authorityInfoAccess = OCSP;URI:http://127.0.0.1:$p1/
CNF
q openssl x509 -req -in unknown.csr -CA ca.crt -CAkey ca.key -set_serial 0x7A7A7A -days 3650 -out unknown.crt \
  -extfile unknown.ext
q openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ocsp.key -out ocsp.csr -subj "/CN=OCSP Responder"
OCSP_URL=none q openssl ca -batch -config ca.cnf -extensions responder -in ocsp.csr -out ocsp.crt -notext
OCSP_URL=none q openssl ca -config ca.cnf -revoke revoked.crt -crl_reason keyCompromise
# The forged replies.
reply() { # name cert signer key [nonce] [time shift]
  if [ -n "$5" ]; then n=""; else n="-no_nonce"; fi
  q openssl ocsp -issuer ca.crt -cert "$2" $n -reqout "$1.req"
  $6 openssl ocsp -index index.txt -CA ca.crt -rsigner "$3" -rkey "$4" -reqin "$1.req" -respout "$1.resp" \
    -nmin 10 >/dev/null 2>&1
  test -s "$1.resp"
}
reply badsig badsig.crt rogue.crt rogue.key
reply other good.crt ca.crt ca.key
reply nonce nonce.crt ca.crt ca.key nonce
reply stale stale.crt ca.crt ca.key "" "faketime -f -2h"
reply future future.crt ca.crt ca.key "" "faketime -f +2h"
reply noeku noeku.crt good.crt good.key
test -s ocsp.crt && test -s unknown.crt
