#!/bin/sh
# Two CAs with one subject name and different keys (serials 1 and 2), a decoy of that name
# whose subject key identifier is copied from the second CA (serial 3), and two leaves signed
# by the second CA: one without key identifiers, one whose authority key identifier names
# the second CA. Made with openssl in the directory given; PFX files of each leaf with its
# key and the CAs in both orders.
set -e
d="$1"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
subj="/O=Velmora Test/CN=Same Name CA"
for n in ca1 ca2 decoy leaf; do
    q openssl ecparam -name prime256v1 -genkey -noout -out $n.key
done
cat > ext.cnf <<'CNF'
[leaf_plain]
basicConstraints=CA:FALSE
subjectKeyIdentifier=none
authorityKeyIdentifier=none
[leaf_aki]
basicConstraints=CA:FALSE
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CNF
q openssl req -new -x509 -key ca1.key -subj "$subj" -days 3650 -set_serial 1 -out ca1.pem
q openssl req -new -x509 -key ca2.key -subj "$subj" -days 3650 -set_serial 2 -out ca2.pem
ski=$(openssl x509 -in ca2.pem -noout -ext subjectKeyIdentifier | sed -n 2p | tr -d ' ')
printf '[decoy_ext]\nbasicConstraints=critical,CA:TRUE\nsubjectKeyIdentifier=%s\n' "$ski" > decoy.cnf
q openssl req -new -key decoy.key -subj "$subj" -out decoy.csr
q openssl x509 -req -in decoy.csr -signkey decoy.key -days 3650 -set_serial 3 -extfile decoy.cnf \
    -extensions decoy_ext -out decoy.pem
q openssl req -new -key leaf.key -subj "/O=Velmora Test/CN=same-name leaf" -out leaf.csr
for e in plain aki; do
    q openssl x509 -req -in leaf.csr -CA ca2.pem -CAkey ca2.key -set_serial 10 -days 3650 -extfile ext.cnf \
        -extensions leaf_$e -out leaf_$e.pem
done
cat ca1.pem ca2.pem > first_ca1.pem
cat ca2.pem ca1.pem > first_ca2.pem
cat decoy.pem ca2.pem > first_decoy.pem
cat ca2.pem decoy.pem > first_ca2d.pem
for e in plain aki; do
    for o in ca1 ca2 decoy ca2d; do
        q openssl pkcs12 -export -in leaf_$e.pem -inkey leaf.key -certfile first_$o.pem -passout pass:secret \
            -out leaf_${e}_$o.pfx
    done
done
for n in ca1 ca2 decoy; do
    openssl x509 -in $n.pem -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' > $n.sha1
done
