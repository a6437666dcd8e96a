#!/usr/bin/python3
# Reference fields of every certificate of the CA bundle and the cryptography test vectors,
# as read by the python cryptography module: one block per certificate, "key<TAB>value" lines.
# Certificates the module cannot read are skipped. Usage: x509_reference.py [vector_dir] [bundle]
import base64, hashlib, os, re, sys
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, rsa
from cryptography.x509.oid import ExtensionOID

def b64int(n):
    return base64.b64encode(n.to_bytes((n.bit_length() + 7) // 8, 'big')).decode()

def certs_from_file(path):
    data = open(path, 'rb').read()
    if b'-----BEGIN CERTIFICATE-----' in data:
        for m in re.finditer(rb'-----BEGIN CERTIFICATE-----(.*?)-----END CERTIFICATE-----', data, re.S):
            try:
                yield base64.b64decode(b''.join(m.group(1).split()))
            except Exception:
                pass
    elif data[:1] == b'\x30':
        yield data

def value_text(attr):
    v = attr.value
    if isinstance(v, bytes):
        return None
    return v

def name_lines(tag, name):
    out = []
    for rdn in name.rdns:
        a = list(rdn)[0] if len(rdn) == 1 else sorted(rdn, key=lambda a: 0)[0]
        out.append('%s\t%s' % (tag, a.oid.dotted_string))
    return out

NAMES = {'2.5.4.3': 'CN', '2.5.4.11': 'OU', '2.5.4.10': 'O', '2.5.4.7': 'L', '2.5.4.8': 'ST',
         '2.5.4.9': 'STREET', '2.5.4.6': 'C', '2.5.4.17': 'PostalCode', '2.5.4.4': 'SN',
         '2.5.4.5': 'SERIALNUMBER', '1.2.840.113549.1.9.1': 'E', '2.5.4.12': 'Title',
         '2.5.4.13': 'Description', '2.5.4.14': 'SearchGuide', '2.5.4.15': 'BusinessCategory',
         '2.5.4.16': 'PostalAddress', '2.5.4.18': 'PostOfficeBox',
         '2.5.4.19': 'PhysicalDeliveryOfficeName', '2.5.4.20': 'TelephoneNumber',
         '2.5.4.23': 'FaxNumber', '2.5.4.42': 'G', '0.9.2342.19200300.100.1.25': 'DC'}

# The DN text of a name with tags in the default style: the first attribute of each RDN,
# values holding a comma in double quotes.
def dn_text(name):
    parts = []
    for rdn in name.rdns:
        a = next(iter(rdn))
        v = a.value
        if ',' in v:
            v = '"%s"' % v
        parts.append('%s=%s' % (NAMES.get(a.oid.dotted_string, 'OID.' + a.oid.dotted_string), v))
    return ', '.join(parts).replace('\n', '\\n')

def serial_hex(n):
    length = max(1, (n.bit_length() + 8) // 8) if n >= 0 else max(1, ((-n - 1).bit_length() + 8) // 8)
    b = n.to_bytes(length, 'big', signed=True)
    while len(b) > 1 and ((b[0] == 0 and b[1] < 0x80) or (b[0] == 0xFF and b[1] >= 0x80)):
        b = b[1:]
    return b.hex().upper()

def main():
    vdir = sys.argv[1] if len(sys.argv) > 1 else '/usr/lib/python3/dist-packages/cryptography_vectors/x509'
    bundle = sys.argv[2] if len(sys.argv) > 2 else '/etc/ssl/certs/ca-certificates.crt'
    files = [bundle]
    for root, _, names in sorted(os.walk(vdir)):
        for n in sorted(names):
            if n.lower().endswith(('.pem', '.der', '.crt', '.cer')):
                files.append(os.path.join(root, n))
    for path in files:
        for der in certs_from_file(path):
            try:
                c = x509.load_der_x509_certificate(der)
                lines = ['hex\t' + der.hex()]
                lines.append('serial\t' + serial_hex(c.serial_number))
                lines.append('notBefore\t' + c.not_valid_before.strftime('%Y-%m-%d %H:%M:%S'))
                lines.append('notAfter\t' + c.not_valid_after.strftime('%Y-%m-%d %H:%M:%S'))
                for tag, nm in (('subject', c.subject), ('issuer', c.issuer)):
                    for rdn in nm.rdns:
                        a = next(iter(rdn))
                        # The first attribute as encoded (rdn iteration is in encoded order).
                        v = value_text(a)
                        if v is None:
                            raise ValueError('binary value')
                        lines.append('%s\t%s=%s' % (tag, a.oid.dotted_string, v.replace('\n', '\\n')))
                lines.append('subjectdn\t' + dn_text(c.subject))
                lines.append('issuerdn\t' + dn_text(c.issuer))
                try:
                    ski = c.extensions.get_extension_for_oid(ExtensionOID.SUBJECT_KEY_IDENTIFIER).value.digest
                    lines.append('ski\t' + base64.b64encode(ski).decode())
                except x509.ExtensionNotFound:
                    pass
                try:
                    aki = c.extensions.get_extension_for_oid(ExtensionOID.AUTHORITY_KEY_IDENTIFIER).value
                    if aki.key_identifier:
                        lines.append('aki\t' + base64.b64encode(aki.key_identifier).decode())
                except x509.ExtensionNotFound:
                    pass
                pub = c.public_key()
                kid = None
                if isinstance(pub, rsa.RSAPublicKey):
                    kid = b64int(pub.public_numbers().n)
                elif isinstance(pub, ec.EllipticCurvePublicKey):
                    kid = b64int(pub.public_numbers().x) + ',' + b64int(pub.public_numbers().y)
                elif isinstance(pub, ed25519.Ed25519PublicKey):
                    kid = base64.b64encode(pub.public_bytes(serialization.Encoding.Raw,
                                                            serialization.PublicFormat.Raw)).decode()
                elif isinstance(pub, dsa.DSAPublicKey):
                    # The key holder's text for DSA: the SSH fingerprint of the key.
                    blob = base64.b64decode(pub.public_bytes(serialization.Encoding.OpenSSH,
                                                             serialization.PublicFormat.OpenSSH).split()[1])
                    md5 = hashlib.md5(blob).hexdigest()
                    kid = 'ssh-dss %d %s' % (pub.key_size, ':'.join(md5[i:i + 2] for i in range(0, 32, 2)))
                if kid:
                    lines.append('keyid\t' + kid)
                lines.append('sha1\t' + hashlib.sha1(der).hexdigest().upper())
                spki = c.public_key().public_bytes(serialization.Encoding.DER,
                                                   serialization.PublicFormat.SubjectPublicKeyInfo)
                lines.append('spki256\t' + base64.b64encode(hashlib.sha256(spki).digest()).decode())
            except Exception:
                continue
            print('cert\t' + path)
            print('\n'.join(lines))
    print('end')

main()
