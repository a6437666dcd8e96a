#!/usr/bin/python3
# An independent reader and writer of the certificate vault document, for the vault tests.
#
#   vault_scheme.py check FILE MASTER
#       Checks the element layout, inflates every compressedDer (raw deflate) and decrypts every
#       encryptedPrivKey and encryptedPassword with openssl enc under the key MD5(master) ||
#       MD5(base64(master)), AES-256-CBC, zero IV. Prints one line per entry:
#         cert <subject Serial>:<issuer CN> der=<hex of the DER> key=<hex of the key or ->
#         pfx password=<hex of the password bytes or ->
#       and "error <text>" for every layout fault.
#   vault_scheme.py reencrypt IN OUT OLD NEW
#       Writes IN again with every secret decrypted under OLD and encrypted under NEW.
import base64
import hashlib
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

CERT_ORDER = ["subjectDN", "issuerDN", "email", "subject", "issuer", "subjectKeyIdentifier", "publicKey",
              "signature", "validFromUTC", "validToUTC", "certVersion", "rfc822Name", "compressedDer",
              "encryptedPrivKey"]
OPTIONAL = {"email", "subjectKeyIdentifier", "rfc822Name", "encryptedPrivKey"}
NAME_CHILDREN = ["Serial", "CN", "O", "OU", "C", "S", "L"]


def key_of(master):
    pw = master.encode("utf-8")
    return hashlib.md5(pw).digest() + hashlib.md5(base64.b64encode(pw)).digest()


def aes(master, data, decrypt):
    args = ["openssl", "enc", "-aes-256-cbc", "-K", key_of(master).hex(), "-iv", "00" * 16, "-nosalt"]
    if decrypt:
        args.append("-d")
    r = subprocess.run(args, input=data, capture_output=True)
    if r.returncode != 0:
        return None
    return r.stdout


def check_cert(cert, errors, master):
    tags = [c.tag for c in cert]
    expected = [t for t in CERT_ORDER if t in tags]
    if tags != expected:
        errors.append("cert children %s" % tags)
    for t in CERT_ORDER:
        if t not in OPTIONAL and t not in tags:
            errors.append("cert lacks %s" % t)
    for part in ("subject", "issuer"):
        e = cert.find(part)
        if e is not None and [c.tag for c in e] != NAME_CHILDREN:
            errors.append("%s children %s" % (part, [c.tag for c in e]))
    cd = cert.find("compressedDer")
    if cd is not None and cd.attrib:
        errors.append("compressedDer has attributes")
    der = zlib.decompress(base64.b64decode(cd.text or ""), -15) if cd is not None else b""
    key = "-"
    ek = cert.find("encryptedPrivKey")
    if ek is not None:
        plain = aes(master, base64.b64decode(ek.text or ""), True)
        key = plain.hex() if plain is not None else "undecryptable"
    email = cert.find("email")
    if email is not None and email.text != (email.text or "").lower():
        errors.append("email not lower case")
    serial = cert.findtext("subject/Serial") or ""
    cn = cert.findtext("issuer/CN") or ""
    print("cert %s:%s der=%s key=%s" % (serial, cn, der.hex(), key))


def check(path, master):
    root = ET.parse(path).getroot()
    errors = []
    if root.tag != "vault" or [c.tag for c in root] != ["certFiles", "pfxFiles"]:
        errors.append("root %s %s" % (root.tag, [c.tag for c in root]))
    for cert in root.findall("certFiles/cert"):
        check_cert(cert, errors, master)
    for pfx in root.findall("pfxFiles/pfx"):
        if [c.tag for c in pfx] != ["encryptedPassword", "certs"]:
            errors.append("pfx children %s" % [c.tag for c in pfx])
        text = pfx.findtext("encryptedPassword") or ""
        if text:
            plain = aes(master, base64.b64decode(text), True)
            print("pfx password=%s" % (plain.hex() if plain is not None else "undecryptable"))
        else:
            print("pfx password=-")
        for cert in pfx.findall("certs/cert"):
            if cert.tag != "cert":
                errors.append("certs child %s" % cert.tag)
            check_cert(cert, errors, master)
    for e in errors:
        print("error " + e)


def reencrypt(src, dst, old, new):
    tree = ET.parse(src)
    for e in tree.getroot().iter():
        if e.tag in ("encryptedPrivKey", "encryptedPassword") and e.text:
            plain = aes(old, base64.b64decode(e.text), True)
            e.text = base64.b64encode(aes(new, plain, False)).decode("ascii")
    tree.write(dst, encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3])
    else:
        reencrypt(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
