#!/usr/bin/python3
# Makes handshakes/pki/expired_inter.der and expired_leaf.der: an intermediate CA and a leaf
# whose validity ended in 2011, issued by the test root and intermediate (python3-cryptography).
import datetime, os
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

PKI = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'handshakes', 'pki')

def load(name):
    cert = x509.load_pem_x509_certificate(open(os.path.join(PKI, name + '.pem'), 'rb').read())
    key = serialization.load_pem_private_key(open(os.path.join(PKI, name + '.key'), 'rb').read(), None)
    return cert, key

def make(subject_cn, issuer_cert, issuer_key, ca, serial):
    key = ec.generate_private_key(ec.SECP256R1())
    b = (x509.CertificateBuilder()
         .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject_cn)]))
         .issuer_name(issuer_cert.subject).public_key(key.public_key()).serial_number(serial)
         .not_valid_before(datetime.datetime(2010, 1, 1)).not_valid_after(datetime.datetime(2011, 1, 1))
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    return b.sign(issuer_key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)

root, root_key = load('ca')
inter, inter_key = load('inter')
open(os.path.join(PKI, 'expired_inter.der'), 'wb').write(make('Expired Intermediate', root, root_key, True, 77))
open(os.path.join(PKI, 'expired_leaf.der'), 'wb').write(make('expired.test', inter, inter_key, False, 78))
