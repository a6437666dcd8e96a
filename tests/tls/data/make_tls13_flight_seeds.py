#!/usr/bin/python3
# Writes the seeds of the TLS 1.3 encrypted-flight fuzz target (fuzz/seeds/tls13flight/): the
# server's EncryptedExtensions, Certificate (the ecdsa.test chain of the test PKI) and a
# CertificateVerify signed with its key over the fixed ClientHello and ServerHello of
# tests/tls/Tls13FlightFuzzCheck.h, for each suite, and altered flights for each refusal.
# The check itself protects the records and appends the server Finished (selector bit 2).
import hashlib, os, struct, subprocess

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

HERE = os.path.dirname(os.path.abspath(__file__))
PKI = os.path.join(HERE, 'handshakes', 'pki')
OUT = os.path.join(HERE, '..', '..', '..', 'fuzz', 'seeds', 'tls13flight')

CLIENT_PUB = bytes.fromhex('8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a')
SERVER_PUB = bytes.fromhex('de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f')
SUITES = {0x1301: (0, hashlib.sha256), 0x1302: (1, hashlib.sha384), 0x1303: (2, hashlib.sha256)}


def msg(t, body):
    return bytes([t]) + struct.pack('>I', len(body))[1:] + body


def vec(n, b):
    return struct.pack('>I', len(b))[4 - n:] + b


def client_hello():
    ext = (b'\x00\x2b' + vec(2, vec(1, b'\x03\x04')) +
           b'\x00\x0d' + vec(2, vec(2, bytes.fromhex('0403080404010807'))) +
           b'\x00\x0a' + vec(2, vec(2, b'\x00\x1d')) +
           b'\x00\x33' + vec(2, vec(2, b'\x00\x1d' + vec(2, CLIENT_PUB))))
    body = b'\x03\x03' + bytes(range(32)) + b'\x00' + vec(2, b'\x13\x01\x13\x02\x13\x03') + b'\x01\x00' + vec(2, ext)
    return msg(1, body)


def server_hello(suite):
    ext = b'\x00\x2b' + vec(2, b'\x03\x04') + b'\x00\x33' + vec(2, b'\x00\x1d' + vec(2, SERVER_PUB))
    body = b'\x03\x03' + bytes(range(0x40, 0x60)) + b'\x00' + struct.pack('>H', suite) + b'\x00' + vec(2, ext)
    return msg(2, body)


def der(name):
    return subprocess.run(['openssl', 'x509', '-in', os.path.join(PKI, name), '-outform', 'DER'],
                          check=True, capture_output=True).stdout


def certificate():
    entries = b''.join(vec(3, der(n)) + b'\x00\x00' for n in ('ecdsa.pem', 'inter.pem'))
    return msg(11, b'\x00' + vec(3, entries))


KEY = serialization.load_pem_private_key(open(os.path.join(PKI, 'ecdsa.key'), 'rb').read(), None)


def cert_verify(suite, before, scheme=0x0403, corrupt=False):
    h = SUITES[suite][1](client_hello() + server_hello(suite) + before).digest()
    content = b' ' * 64 + b'TLS 1.3, server CertificateVerify\x00' + h
    sig = KEY.sign(content, ec.ECDSA(hashes.SHA256()))
    if corrupt:
        sig = sig[:-1] + bytes([sig[-1] ^ 1])
    return msg(15, struct.pack('>H', scheme) + vec(2, sig))


def chunk(t, b):
    return bytes([t]) + struct.pack('>H', len(b)) + b


EE = msg(8, b'\x00\x00')
SWITCH = b'\xf0'
NST = msg(4, struct.pack('>II', 7200, 1) + vec(1, b'\x00') + vec(2, b'ticket') + vec(2, b''))


def flight(suite, extra_first=b'', scheme=0x0403, corrupt=False, ee=EE, cr=b''):
    before = ee + cr + certificate()
    return before + cert_verify(suite, before, scheme, corrupt)


def write(name, data):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    after = (chunk(23, b'hello') + chunk(22, NST) + chunk(22, msg(24, b'\x01')) + chunk(23, b'after update') +
             chunk(22, msg(24, b'\x00')) + chunk(23, b'again') + chunk(21, b'\x01\x00'))
    for suite, (sel, _) in SUITES.items():
        write('ok_%04x' % suite, bytes([sel | 4]) + chunk(22, flight(suite)) + SWITCH + after)
    f = flight(0x1301)
    # The flight in 100-byte records, with a compatibility ChangeCipherSpec in front.
    split = b''.join(chunk(22, f[i:i + 100]) for i in range(0, len(f), 100))
    write('ok_split_ccs', bytes([4]) + chunk(0x80 + 20, b'\x01') + split + SWITCH + chunk(23, b'x'))
    # A CertificateRequest is answered with an empty Certificate.
    cr = msg(13, b'\x00' + vec(2, b'\x00\x0d' + vec(2, vec(2, b'\x04\x03'))))
    write('ok_certificate_request', bytes([4]) + chunk(22, flight(0x1301, cr=cr)) + SWITCH + chunk(23, b'x'))
    # Refusals.
    write('cv_unoffered_scheme', bytes([4]) + chunk(22, flight(0x1301, scheme=0x0503)))
    write('cv_pkcs1_scheme', bytes([4]) + chunk(22, flight(0x1301, scheme=0x0401)))
    write('cv_bad_signature', bytes([4]) + chunk(22, flight(0x1301, corrupt=True)))
    write('finished_wrong', bytes([0]) + chunk(22, f + msg(20, b'\x00' * 32)))
    write('finished_wrong_size', bytes([1]) + chunk(22, flight(0x1302) + msg(20, b'\x00' * 32)))
    write('no_encrypted_extensions', bytes([4]) + chunk(22, certificate()))
    write('ee_key_share', bytes([4]) + chunk(22, msg(8, vec(2, b'\x00\x33\x00\x00'))))
    write('appdata_in_handshake', bytes([4]) + chunk(23, b'early') + chunk(22, f))
    write('ccs_protected', bytes([4]) + chunk(20, b'\x01') + chunk(22, f))
    write('ccs_value_2', bytes([4]) + chunk(0x80 + 20, b'\x02') + chunk(22, f))
    write('plaintext_handshake', bytes([4]) + chunk(0x80 + 22, EE))
    write('warning_alert_in_handshake', bytes([4]) + chunk(21, b'\x01\x2a') + chunk(22, f))
    write('keyupdate_bad_value', bytes([4]) + chunk(22, f) + SWITCH + chunk(22, msg(24, b'\x02')))
    write('keyupdate_not_last', bytes([4]) + chunk(22, f) + SWITCH + chunk(22, msg(24, b'\x00') + NST))
    write('hello_request_after', bytes([4]) + chunk(22, f) + SWITCH + chunk(22, msg(0, b'')))
    write('warning_alert_after', bytes([4]) + chunk(22, f) + SWITCH + chunk(21, b'\x01\x2a'))
    write('user_canceled_after', bytes([4]) + chunk(22, f) + SWITCH + chunk(21, b'\x01\x5a') + chunk(23, b'x'))
    psk_seeds()


def psk_seeds():
    # Resumption (selector bit 3): EncryptedExtensions and the Finished the check appends, then
    # application data, a newer ticket and the close; a flight with certificates is refused.
    after = chunk(23, b'resumed') + chunk(22, NST) + chunk(21, b'\x01\x00')
    for suite, (sel, _) in SUITES.items():
        write('ok_psk_%04x' % suite, bytes([sel | 4 | 8]) + chunk(22, EE) + SWITCH + after)
    write('psk_with_certificate', bytes([4 | 8]) + chunk(22, EE + msg(11, b'\x00' + vec(3, b''))))
    # A ticket with lifetime 0 is not kept; a malformed one is decode_error.
    zero = msg(4, struct.pack('>II', 0, 1) + vec(1, b'\x00') + vec(2, b'ticket') + vec(2, b''))
    write('ticket_lifetime_zero', bytes([4]) + chunk(22, flight(0x1301)) + SWITCH + chunk(22, zero) + chunk(23, b'x'))
    write('ticket_truncated', bytes([4]) + chunk(22, flight(0x1301)) + SWITCH + chunk(22, msg(4, b'\x00\x00\x1c')))


main()
