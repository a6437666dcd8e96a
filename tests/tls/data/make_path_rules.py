#!/usr/bin/python3
# The chains of the path-rule table, written into the directory given. For every row NAME:
#   NAME_leaf.pem, NAME_leaf.key  the server certificate and its key
#   NAME_chain.pem               the certificates the server sends after the leaf (maybe empty)
#   NAME_anchor.pem              the trust anchor the client holds
#   NAME_leaf.der, NAME_chainI.der (I from 0), NAME_anchor.der  the same certificates as DER
# Most certificates come from python3-cryptography; the forms it refuses to write (an
# extension twice, a version 1 CA, an EC key on explicit curve parameters) are made by
# editing the TBSCertificate DER and signing it again with the issuer's key.
import datetime
import ipaddress
import os
import subprocess
import sys
import tempfile

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

out = sys.argv[1]
NOW = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
GOOD_FROM = NOW - datetime.timedelta(days=30)
GOOD_TO = NOW + datetime.timedelta(days=3650)
HOST = "www.example.test"
serial = [100]


def key():
    return ec.generate_private_key(ec.SECP256R1())


def name(cn, org="Velmora Test"):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, org), x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def cert(subject, k, issuer, ik, ca, san=None, nc=None, extra=None, ku=None, not_before=GOOD_FROM, not_after=GOOD_TO,
         bc=True, ski_key=None, pathlen=None, aki=True):
    serial[0] += 1
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(k.public_key())
         .serial_number(serial[0]).not_valid_before(not_before).not_valid_after(not_after))
    if bc:
        b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=pathlen if ca else None), critical=True)
    if ku is None:
        ku = ("cert" if ca else "ee")
    if ku == "cert":
        b = b.add_extension(x509.KeyUsage(True, False, False, False, False, True, True, False, False), critical=True)
    elif ku == "ee":
        b = b.add_extension(x509.KeyUsage(True, False, False, False, False, False, False, False, False), critical=True)
    elif ku == "ee+certsign":
        b = b.add_extension(x509.KeyUsage(True, False, False, False, False, True, False, False, False), critical=True)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key((ski_key or k).public_key()), critical=False)
    if aki:
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ik.public_key()), critical=False)
    if not ca:
        b = b.add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
    if san is not None:
        b = b.add_extension(x509.SubjectAlternativeName(san), critical=False)
    if nc is not None:
        b = b.add_extension(x509.NameConstraints(permitted_subtrees=nc[0], excluded_subtrees=nc[1]), critical=True)
    for ext, crit in (extra or []):
        b = b.add_extension(ext, critical=crit)
    return b.sign(ik, hashes.SHA256())


# ---------------------------------------------------------------- DER editing

def der_len(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content):
    return bytes([tag]) + der_len(len(content)) + content


def parse(data):
    """The elements of a DER content: a list of (tag, whole element bytes, content bytes)."""
    items, i = [], 0
    while i < len(data):
        tag = data[i]
        n = data[i + 1]
        j = i + 2
        if n & 0x80:
            k = n & 0x7F
            n = int.from_bytes(data[j:j + k], "big")
            j += k
        items.append((tag, data[i:j + n], data[j:j + n]))
        i = j + n
    return items


def resign(c, ik, edit):
    """The certificate with its TBSCertificate elements passed through edit(list) and signed
    again with the issuer key."""
    top = parse(c.public_bytes(serialization.Encoding.DER))[0][2]
    parts = parse(top)
    tbs_items = [e[1] for e in parse(parts[0][2])]
    tbs_items = edit(tbs_items)
    tbs = tlv(0x30, b"".join(tbs_items))
    sig = ik.sign(tbs, ec.ECDSA(hashes.SHA256()))
    der = tlv(0x30, tbs + parts[1][1] + tlv(0x03, b"\x00" + sig))
    return x509.load_der_x509_certificate(der)


def duplicate_san(items):
    ext_wrap = items[-1]
    exts = parse(parse(ext_wrap)[0][2])[0][2]
    ext_list = [e[1] for e in parse(exts)]
    san = [e for e in ext_list if b"\x06\x03\x55\x1d\x11" in e[:8]]
    ext_list.append(san[0])
    items[-1] = tlv(0xA3, tlv(0x30, b"".join(ext_list)))
    return items


def version1(items):
    # Drop the [0] version and the [3] extensions.
    return [e for e in items if e[0] not in (0xA0, 0xA3)]


def explicit_spki(k):
    pub = k.public_key().public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)
    with tempfile.NamedTemporaryFile(suffix=".pem") as f:
        f.write(pub)
        f.flush()
        return subprocess.run(["openssl", "ec", "-pubin", "-in", f.name, "-param_enc", "explicit", "-pubout",
                               "-outform", "DER"], check=True, capture_output=True).stdout


def with_spki(spki):
    def edit(items):
        # version, serial, signature, issuer, validity, subject, spki
        items[6] = spki
        return items
    return edit


# ---------------------------------------------------------------- writing

def pem(c):
    return c.public_bytes(serialization.Encoding.PEM)


def write(row, leaf, leaf_key, chain, anchor):
    with open(os.path.join(out, row + "_leaf.pem"), "wb") as f:
        f.write(pem(leaf))
    with open(os.path.join(out, row + "_leaf.key"), "wb") as f:
        f.write(leaf_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                       serialization.NoEncryption()))
    with open(os.path.join(out, row + "_chain.pem"), "wb") as f:
        for c in chain:
            f.write(pem(c))
    with open(os.path.join(out, row + "_anchor.pem"), "wb") as f:
        f.write(pem(anchor))
    ders = [("leaf", leaf), ("anchor", anchor)] + [("chain%d" % i, c) for i, c in enumerate(chain)]
    for part, c in ders:
        with open(os.path.join(out, row + "_" + part + ".der"), "wb") as f:
            f.write(c.public_bytes(serialization.Encoding.DER))


rk, ik, lk = key(), key(), key()
ROOT, INTER = name("Path Root"), name("Path Inter")
root = cert(ROOT, rk, ROOT, rk, True)
inter = cert(INTER, ik, ROOT, rk, True)
dns = x509.DNSName


def leaf(san=(dns(HOST),), subject=None, **kw):
    return cert(subject or name(HOST), lk, INTER, ik, False, san=list(san) if san is not None else None, **kw)


def constrained(permitted=None, excluded=None):
    return cert(INTER, ik, ROOT, rk, True, nc=(permitted, excluded))


def simple(row, leaf_cert, inter_cert=None):
    write(row, leaf_cert, lk, [inter_cert or inter], root)


simple("valid", leaf())

# Name constraints of the intermediate, each side of each boundary.
nc_dns = constrained([dns("example.test")], [dns("bad.example.test")])
simple("nc_dns_inside", leaf(), nc_dns)
simple("nc_dns_outside", leaf([dns("www.other.test")], subject=name("www.other.test")), nc_dns)
simple("nc_dns_excluded", leaf([dns("www.bad.example.test")], subject=name("www.bad.example.test")), nc_dns)
simple("nc_dns_not_a_label", leaf([dns("www.badexample.test")], subject=name("www.badexample.test")), nc_dns)
simple("nc_dns_second_name_outside", leaf([dns(HOST), dns("www.other.test")]), nc_dns)
simple("nc_wildcard_inside", leaf([dns("*.example.test")], subject=name("*.example.test")),
       constrained([dns("example.test")], [dns("other.test")]))
simple("nc_wildcard_over_excluded", leaf([dns("*.example.test")], subject=name("*.example.test")),
       constrained([dns("example.test")], [dns("www.example.test")]))
simple("nc_cn_outside", leaf(None, subject=name("www.other.test")), nc_dns)
simple("nc_cn_inside", leaf(None, subject=name(HOST)), nc_dns)
nc_ip = constrained([x509.IPAddress(ipaddress.ip_network("127.0.0.0/8"))], None)
simple("nc_ip_inside", leaf([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), nc_ip)
nc_ip10 = constrained([x509.IPAddress(ipaddress.ip_network("10.0.0.0/8"))], None)
simple("nc_ip_outside", leaf([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), nc_ip10)
nc_mail = constrained([x509.RFC822Name("example.test")], None)
simple("nc_email_inside", leaf([dns(HOST), x509.RFC822Name("admin@example.test")]), nc_mail)
simple("nc_email_outside", leaf([dns(HOST), x509.RFC822Name("admin@other.test")]), nc_mail)
nc_dn = constrained([x509.DirectoryName(x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Velmora Test")]))],
                    None)
simple("nc_dn_inside", leaf(), nc_dn)
simple("nc_dn_outside", leaf(subject=name(HOST, org="Other Org")), nc_dn)
nc_dn_ex = constrained(None, [x509.DirectoryName(x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME,
                                                                                "Velmora Test")]))])
simple("nc_dn_excluded", leaf(), nc_dn_ex)
upn = x509.OtherName(x509.ObjectIdentifier("1.3.6.1.4.1.311.20.2.3"), b"\x0c\x0aa@b.c.test")
nc_other = constrained([upn], None)
simple("nc_unchecked_form", leaf([dns(HOST), upn]), nc_other)

# The root's own constraints hold for the whole path.
croot = cert(ROOT, rk, ROOT, rk, True, nc=([dns("example.test")], None))
cinter = cert(INTER, ik, ROOT, rk, True)
write("nc_root_inside", leaf(), lk, [cinter], croot)
write("nc_root_outside", leaf([dns("www.other.test")], subject=name("www.other.test")), lk, [cinter], croot)

# A cross-signed root: the client trusts the new root; the server sends the cross certificate
# (the new root's key under the old root) before anything else, so the first path tried dead-ends.
ok_, nk = key(), key()
OLD, NEW = name("Path Old Root"), name("Path New Root")
old_root = cert(OLD, ok_, OLD, ok_, True)
new_root = cert(NEW, nk, NEW, nk, True)
cross = cert(NEW, nk, OLD, ok_, True)
xinter = cert(INTER, ik, NEW, nk, True)
write("cross_new_root_trusted", leaf(), lk, [cross, xinter], new_root)
write("cross_old_root_trusted", leaf(), lk, [cross, xinter], old_root)
# Neither root held: no path at all.
write("cross_no_root_trusted", leaf(), lk, [cross, xinter], root)

# A self-issued intermediate: the root's new key certified by its old key.
rnk = key()
rollover = cert(ROOT, rnk, ROOT, rk, True)
rinter = cert(INTER, ik, ROOT, rnk, True)
write("self_issued_intermediate", leaf(), lk, [rinter, rollover], root)

# The strict rules of the TLS validator, each with the row above it ("valid") on the good side.
simple("duplicate_extension", resign(leaf(), ik, duplicate_san))
simple("leaf_ca_true", cert(name(HOST), lk, INTER, ik, True, san=[dns(HOST)], ku="ee"))
simple("leaf_key_cert_sign", leaf(ku="ee+certsign"))
v1inter = resign(cert(INTER, ik, ROOT, rk, True), rk, version1)
simple("v1_intermediate", leaf(), v1inter)
simple("san_leading_dot", leaf([dns(HOST), dns(".example.test")]))
simple("san_ip_with_mask", leaf([dns(HOST), x509.IPAddress(ipaddress.ip_network("10.0.0.0/8"))]))
unknown = x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.55555.1.1"), b"\x05\x00")
simple("unknown_critical", leaf(extra=[(unknown, True)]))
simple("unknown_not_critical", leaf(extra=[(unknown, False)]))
simple("explicit_curve", resign(leaf(), ik, with_spki(explicit_spki(lk))))

# Bounded work: a thousand names under a thousand subtrees (each name inside the last subtree
# only) is checked; more subtrees than one extension may hold fail the path.
many = constrained([dns("d%d.example.test" % i) for i in range(1000)], None)
simple("nc_many_names", leaf([dns("www.d999.example.test")] + [dns("n%d.d999.example.test" % i) for i in range(999)],
                             subject=name("www.d999.example.test")), many)
too_many = constrained([dns("d%d.example.test" % i) for i in range(1100)] + [dns("example.test")], None)
simple("nc_too_many_subtrees", leaf(), too_many)

# Issuer candidates that name the right CA and carry its key identifier but hold other keys:
# a few are passed over on the way to the real one; more than the work bound fail the path.
decoys = [cert(INTER, key(), ROOT, rk, True, ski_key=ik) for _ in range(70)]
write("decoy_issuers", leaf(), lk, decoys[:3] + [inter], root)
write("decoy_issuers_past_bound", leaf(), lk, decoys + [inter], root)

# Constraint encodings RFC 5280 forbids: a subtree with a maximum, and an extension with
# neither permitted nor excluded subtrees. Each fails the path (it cannot be applied as meant).
def raw_nc(value):
    ext = x509.UnrecognizedExtension(x509.ObjectIdentifier("2.5.29.30"), value)
    return cert(INTER, ik, ROOT, rk, True, extra=[(ext, True)])


host = HOST.encode()
subtree_max = tlv(0x30, tlv(0x82, host) + tlv(0x81, b"\x05"))
simple("nc_subtree_maximum", leaf(), raw_nc(tlv(0x30, tlv(0xA0, subtree_max))))
simple("nc_empty", leaf(), raw_nc(tlv(0x30, b"")))
simple("nc_raw_inside", leaf(), raw_nc(tlv(0x30, tlv(0xA0, tlv(0x30, tlv(0x82, b"example.test"))))))

# Name constraints belong to CA certificates only (RFC 5280 section 4.2.1.10): an end-entity
# certificate that carries them is refused, even when its own names lie inside them.
simple("nc_on_leaf", leaf(nc=([dns("example.test")], None)))
# A dNSName constraint must be a domain name or a suffix of one; a wildcard, an empty label or
# a trailing full stop names no subtree and fails the path.
simple("nc_dns_wildcard_constraint", leaf(), raw_nc(tlv(0x30, tlv(0xA0, tlv(0x30, tlv(0x82, b"*.example.test"))))))
simple("nc_dns_empty_label", leaf(), raw_nc(tlv(0x30, tlv(0xA0, tlv(0x30, tlv(0x82, b"example..test"))))))
simple("nc_dns_suffix_inside", leaf(), raw_nc(tlv(0x30, tlv(0xA0, tlv(0x30, tlv(0x82, b".example.test"))))))

# Cross-signatures that form cycles: leaf <- A1 <- A, where A (a trusted self-signed root) is
# also cross-signed by B and C, and B and C by each other and by A. The server sends every
# cross certificate before A1, so a search that takes the received certificates first goes
# round B and C; the trusted A must be tried first and no certificate twice in one path.
ak, a1k, bk, ck = key(), key(), key(), key()
A, A1, B, C = name("Cycle A"), name("Cycle A1"), name("Cycle B"), name("Cycle C")
a_root = cert(A, ak, A, ak, True)
a1 = cert(A1, a1k, A, ak, True)
crosses = [cert(A, ak, B, bk, True), cert(A, ak, C, ck, True), cert(B, bk, A, ak, True), cert(B, bk, C, ck, True),
           cert(C, ck, A, ak, True), cert(C, ck, B, bk, True)]
cycle_leaf = cert(name(HOST), lk, A1, a1k, False, san=[dns(HOST)])
write("cross_cycle", cycle_leaf, lk, crosses + [a1], a_root)
# The same set with B trusted instead of A, B's self-signed certificate held by the client:
# the path goes leaf <- A1 <- A (by B) <- B.
b_root = cert(B, bk, B, bk, True)
write("cross_cycle_other_root", cycle_leaf, lk, crosses + [a1], b_root)
# The cross certificates with a path length of 1 (room for A1 only): every way round the ring
# breaks it, so a search that tries them before the trusted A backs out of every loop.
limited = [cert(A, ak, B, bk, True, pathlen=1), cert(A, ak, C, ck, True, pathlen=1),
           cert(B, bk, A, ak, True, pathlen=1), cert(B, bk, C, ck, True, pathlen=1),
           cert(C, ck, A, ak, True, pathlen=1), cert(C, ck, B, bk, True, pathlen=1)]
write("cross_cycle_path_length", cycle_leaf, lk, limited + [a1], a_root)
# No root of the cycle trusted: every way round fails, within the work bound.
write("cross_cycle_no_root", cycle_leaf, lk, crosses + [a1], root)

# A decoy (or re-keyed) CA: a second certificate with the intermediate's name and the root as
# issuer but another key, sent first, under a leaf without an authority key identifier, so only
# the signatures tell the two apart. The chain goes through the one whose key signed the leaf.
decoy = cert(INTER, key(), ROOT, rk, True)
write("decoy_same_name", leaf(aki=False), lk, [decoy, inter], root)
