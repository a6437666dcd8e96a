#!/usr/bin/python3
# The certificates of the repository and chain tests, written as DER (.der) and PEM (.pem)
# into the directory given: RSA and ECDSA chains (root, intermediate, leaf), the fault cases
# (CA:FALSE intermediate, path length exceeded, expired intermediate, unknown critical
# extension), two CAs issuing each other, forty CAs in a row, and copies of one CA (one key,
# one subject, serials 1 to 4) for the store searches.
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

out = sys.argv[1]
GOOD_FROM = datetime.datetime(2020, 1, 1)
GOOD_TO = datetime.datetime(2045, 1, 1)


def name(cn, email=None):
    attrs = [x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Velmora Test"), x509.NameAttribute(NameOID.COMMON_NAME, cn)]
    if email:
        attrs.append(x509.NameAttribute(NameOID.EMAIL_ADDRESS, email))
    return x509.Name(attrs)


def rsa_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def ec_key():
    return ec.generate_private_key(ec.SECP256R1())


def make(subject, key, issuer, issuer_key, serial, ca, pathlen=None, key_usage=True, not_before=GOOD_FROM,
         not_after=GOOD_TO, extra=None, ca_flag=None):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
         .serial_number(serial).not_valid_before(not_before).not_valid_after(not_after))
    b = b.add_extension(x509.BasicConstraints(ca=ca if ca_flag is None else ca_flag, path_length=pathlen if ca else None),
                        critical=True)
    if key_usage:
        if ca:
            ku = x509.KeyUsage(True, False, False, False, False, True, True, False, False)
        else:
            ku = x509.KeyUsage(True, False, True, False, False, False, False, False, False)
        b = b.add_extension(ku, critical=True)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), critical=False)
    for ext, crit in (extra or []):
        b = b.add_extension(ext, critical=crit)
    return b.sign(issuer_key, hashes.SHA256())


def save(basename, cert):
    with open(os.path.join(out, basename + ".der"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.DER))
    with open(os.path.join(out, basename + ".pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def save_key(basename, key):
    with open(os.path.join(out, basename + ".key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


for kind, gen in (("rsa", rsa_key), ("ec", ec_key)):
    rk, ik, lk = gen(), gen(), gen()
    rn, inn = name(kind + " Test Root"), name(kind + " Test Intermediate")
    save(kind + "_root", make(rn, rk, rn, rk, 1, True))
    save(kind + "_inter", make(inn, ik, rn, rk, 2, True))
    save(kind + "_leaf", make(name(kind + " Test Leaf", kind + ".leaf@example.com"), lk, inn, ik, 3, False))
    save_key(kind + "_leaf", lk)
    if kind != "rsa":
        continue
    # The fault cases hang below the RSA root.
    fk = ec_key()
    cases = {
        "cafalse": dict(ca=True, ca_flag=False),
        "expired": dict(ca=True, not_before=datetime.datetime(2015, 1, 1), not_after=datetime.datetime(2020, 1, 1)),
        "unknowncrit": dict(ca=True, extra=[(x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.55555.7"),
                                                                         b"\x05\x00"), True)]),
    }
    for case, args in cases.items():
        ck = ec_key()
        cn = name("Fault " + case + " CA")
        save("fault_" + case + "_inter", make(cn, ck, rn, rk, 100 + len(case), **args))
        save("fault_" + case + "_leaf", make(name("Fault " + case + " Leaf"), fk, cn, ck, 200 + len(case), False))
    # Path length: an intermediate allowing no CA below it, a CA below it anyway, and a leaf.
    pk, sk = ec_key(), ec_key()
    pn, sn = name("Fault pathlen CA"), name("Fault pathlen Sub CA")
    save("fault_pathlen_inter", make(pn, pk, rn, rk, 301, True, pathlen=0))
    save("fault_pathlen_sub", make(sn, sk, pn, pk, 302, True))
    save("fault_pathlen_leaf", make(name("Fault pathlen Leaf"), fk, sn, sk, 303, False))

# Two CAs issuing each other, and a leaf below the first.
ak, bk = ec_key(), ec_key()
an, bn = name("Loop CA A"), name("Loop CA B")
save("loop_a", make(an, ak, bn, bk, 401, True))
save("loop_b", make(bn, bk, an, ak, 402, True))
save("loop_leaf", make(name("Loop Leaf"), ec_key(), an, ak, 403, False))

# Forty CAs, each issued by the next; the issuer of the last is nowhere.
keys = [ec_key() for _ in range(41)]
for i in range(40):
    save("long_%02d" % i, make(name("Long CA %02d" % i), keys[i], name("Long CA %02d" % (i + 1)), keys[i + 1], 500 + i, True))

# One CA in four copies (serials 1 to 4), a leaf it issued, and four copies of one e-mail
# certificate, for the store searches.
sk = ec_key()
sn = name("Store Test CA")
for i in range(1, 5):
    save("store_ca_%d" % i, make(sn, sk, sn, sk, i, True))
save("store_leaf", make(name("Store Test Leaf"), ec_key(), sn, sk, 10, False))
ek = ec_key()
for i in range(1, 5):
    save("store_mail_%d" % i, make(name("Store Mail", "Store.Mail@Example.com"), ek, sn, sk, 20 + i, False))

# A certificate with the RSA leaf's serial and issuer CN under another issuer DN and key.
ok_ = ec_key()
other = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Someone Else"),
                   x509.NameAttribute(NameOID.COMMON_NAME, "rsa Test Intermediate")])
save("forged_leaf", make(name("rsa Test Leaf"), ec_key(), other, ok_, 3, False))

# A self-signed certificate copying the RSA root's subject under another key.
spoof = rsa_key()
save("spoof_root", make(name("rsa Test Root"), spoof, name("rsa Test Root"), spoof, 1, True))

# The store test CA's key and subject issued by another CA (its authority key identifier
# differs from its own key identifier).
save("store_ca_cross", make(sn, sk, an, ak, 30, True))
