# Prints, for every certificate of a PEM bundle, one line: the SHA-1 of the DER, the subject
# key identifier (or "-") and the DER, all in hex, as the python3 cryptography module reads them.
import binascii, re, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes

text = open(sys.argv[1], 'rb').read()
for m in re.finditer(rb'-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----', text, re.S):
    c = x509.load_pem_x509_certificate(m.group(0))
    der = c.public_bytes(__import__('cryptography.hazmat.primitives.serialization', fromlist=['Encoding']).Encoding.DER)
    try:
        ski = c.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest.hex()
    except x509.ExtensionNotFound:
        ski = '-'
    print(c.fingerprint(hashes.SHA1()).hex(), ski, der.hex())
