#!/bin/sh
# Builds the certificates of the TLS server tests in directory $1 with openssl req/x509: a
# client CA and a second CA given the very same name, server certificates with RSA and P-256
# keys from the first CA, and a client certificate from each CA (same subject name).
set -e
D="$1"
mkdir -p "$D"
cd "$D"
CA_SUBJ="/CN=Velmora Server Test CA/O=Velmora Tests"
cat > server.ext <<'X'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
X
cat > client.ext <<'X'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=clientAuth
X
for ca in ca otherca; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "$CA_SUBJ" -keyout $ca.key -out $ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
done
issue() { # name keyargs subject ext ca
  openssl req -new -newkey $2 -nodes -subj "$3" -keyout $1.key -out $1.csr 2>/dev/null
  openssl x509 -req -in $1.csr -CA $5.pem -CAkey $5.key -CAcreateserial -days 30 -sha256 -extfile $4 \
    -out $1.pem 2>/dev/null
}
issue server_rsa rsa:2048 "/CN=localhost" server.ext ca
issue server_ec "ec -pkeyopt ec_paramgen_curve:P-256" "/CN=localhost" server.ext ca
issue client rsa:2048 "/CN=testclient/O=Velmora Tests" client.ext ca
issue client_other rsa:2048 "/CN=testclient/O=Velmora Tests" client.ext otherca
issue client_ec "ec -pkeyopt ec_paramgen_curve:P-256" "/CN=testclient-ec/O=Velmora Tests" client.ext ca
