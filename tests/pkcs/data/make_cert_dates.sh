#!/bin/sh
# Certificates of the certificate-date tests, made with openssl in the directory given: one CA
# and one leaf key, and a leaf for each validity period below, signed by `openssl ca` with the
# dates given exactly (openssl encodes 1950 to 2049 as UTCTime, other years as
# GeneralizedTime):
#   noexpiry.pem  20240101000000Z .. 99991231235959Z  (RFC 5280 4.1.2.5: no expiration date)
#   far.pem       20240101000000Z .. 99661205083015Z
#   y1950.pem     500101000000Z   .. 20491231235959Z  (first and last UTCTime years)
#   year1.pem     00010101000000Z .. 20500101000000Z  (first GeneralizedTime year, and 2050)
#   y999.pem      09990704131415Z .. 16001231233000Z  (a three-digit year, the year before FILETIME)
#   leapday.pem   20200229123456Z .. 20210228235959Z  (expired)
#   future.pem    20900101000000Z .. 20991231235959Z  (not yet valid)
# and ca.pem, the issuer.
set -e
. "$(dirname "$0")/openssl_ca.sh"
d="$1"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
ca_section > ca.cnf
: > index.txt
echo 2000 > serial
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
  -days 3650 -subj "/CN=Velmora Dates CA"
q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key -out leaf.csr \
  -subj "/CN=Velmora Dates Leaf"
make() {
  q openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in leaf.csr -out "$1" \
    -startdate "$2" -enddate "$3" -notext
}
make noexpiry.pem 20240101000000Z 99991231235959Z
make far.pem 20240101000000Z 99661205083015Z
make y1950.pem 500101000000Z 20491231235959Z
make year1.pem 00010101000000Z 20500101000000Z
make y999.pem 09990704131415Z 16001231233000Z
make leapday.pem 20200229123456Z 20210228235959Z
make future.pem 20900101000000Z 20991231235959Z
