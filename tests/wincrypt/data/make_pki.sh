#!/bin/sh
# Makes the test PKI in directory $1: a root, an intermediate, leaves (one expired, made
# under faketime), twin certificates that share one key (one self-signed, one issued by the
# intermediate), key files in PEM and DER, and a self-signed root that no store holds.
set -e
D="$1"
cd "$D"
EC="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' > ca.ext
printf 'basicConstraints=CA:FALSE\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' > leaf.ext
openssl req -x509 $EC -days 30 -subj "/O=Velmora Test/CN=Test Root CA" -keyout root.key -out root.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req $EC -subj "/O=Velmora Test/CN=Test Intermediate CA" -keyout inter.key -out inter.csr 2>/dev/null
openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -set_serial 0x1001 -days 30 -extfile ca.ext -out inter.pem 2>/dev/null
leaf() { # name subject serial [faketime]
  openssl req $EC -subj "$2" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  if [ -n "$4" ]; then
    faketime "$4" openssl x509 -req -in "$1.csr" -CA inter.pem -CAkey inter.key -set_serial "$3" -days 30 -extfile leaf.ext -out "$1.pem" 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -CA inter.pem -CAkey inter.key -set_serial "$3" -days 30 -extfile leaf.ext -out "$1.pem" 2>/dev/null
  fi
}
leaf leaf "/O=Velmora Test/CN=leaf.example/emailAddress=Leaf@Example.com" 0x00A1B2C3D4
leaf dupold "/O=Velmora Test/CN=dup.example" 0x2001 "2020-01-01 00:00:00"
leaf dupnew "/O=Velmora Test/CN=dup.example" 0x2002
leaf oldonly "/O=Velmora Test/CN=old.example" 0x2003 "2020-01-01 00:00:00"
# Twins: one key, the same subject; one self-signed (self-issued), one from the intermediate.
openssl req -x509 $EC -days 30 -subj "/O=Velmora Test/CN=twin.example" -keyout twin.key -out twinself.pem 2>/dev/null
openssl req -new -key twin.key -subj "/O=Velmora Test/CN=twin.example" -out twin.csr
openssl x509 -req -in twin.csr -CA inter.pem -CAkey inter.key -set_serial 0x3001 -days 30 -extfile leaf.ext -out twinissued.pem 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf.der.key
# A self-signed root that no store source holds.
openssl req -x509 $EC -days 30 -subj "/O=Velmora Test/CN=Outside Root" -keyout outside.key -out outside.pem 2>/dev/null
# Sanity: the expired leaf really is expired, the others are not.
openssl x509 -in dupold.pem -noout -checkend 0 >/dev/null && exit 3
openssl x509 -in dupnew.pem -noout -checkend 0 >/dev/null
exit 0
