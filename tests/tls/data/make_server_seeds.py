#!/usr/bin/python3
"""Writes the seeds of the server-side fuzz targets from the recorded sessions in
tests/tls/data/handshakes: tlsclienthello gets each session's ClientHello body, and
tlsclientflight each session's client byte stream under a few server set-ups (byte 0), plus
ClientHello records with an SSL 3.0 version, no null compression and the fallback SCSV."""
import os
import sys

root = os.path.dirname(os.path.abspath(__file__))
repo = os.path.abspath(os.path.join(root, '..', '..', '..'))
hs = os.path.join(root, 'handshakes')
out_hello = os.path.join(repo, 'fuzz', 'seeds', 'tlsclienthello')
out_flight = os.path.join(repo, 'fuzz', 'seeds', 'tlsclientflight')
os.makedirs(out_hello, exist_ok=True)
os.makedirs(out_flight, exist_ok=True)


def record(payload, minor=1):
    return bytes([22, 3, minor, len(payload) >> 8, len(payload) & 0xFF]) + payload


for name in sorted(os.listdir(hs)):
    msgs = os.path.join(hs, name, 'msgs.txt')
    if not os.path.exists(msgs):
        continue
    hello = None
    for line in open(msgs):
        who, hexdata = line.split()
        msg = bytes.fromhex(hexdata)
        if who == 'C' and msg[0] == 1:
            hello = msg
            break
    if hello is None:
        continue
    open(os.path.join(out_hello, name), 'wb').write(hello[4:])
    c2s = open(os.path.join(hs, name, 'c2s.bin'), 'rb').read()
    for setup in (0, 3, 4):
        open(os.path.join(out_flight, '%s_%d' % (name, setup)), 'wb').write(bytes([setup]) + c2s)

# Hand-made ClientHellos: version, compression and fallback edge cases.
def client_hello(version, suites, compression=b'\x01\x00', extensions=b''):
    body = bytes(version) + bytes(range(32)) + b'\x00'
    body += len(suites).to_bytes(2, 'big') + suites + compression
    if extensions:
        body += len(extensions).to_bytes(2, 'big') + extensions
    return body

reneg = b'\xff\x01\x00\x01\x00'
groups = b'\x00\x0a\x00\x04\x00\x02\x00\x17'
cases = {
    'ssl30_hello': client_hello((3, 0), b'\x00\x2f\x00\xff'),
    'no_null_compression': client_hello((3, 3), b'\x00\x2f', b'\x01\x01', reneg),
    'fallback_scsv_tls11': client_hello((3, 2), b'\xc0\x13\x56\x00', extensions=reneg + groups),
    'ecdhe_no_groups': client_hello((3, 3), b'\xc0\x2f\xc0\x13', extensions=reneg),
    'reneg_info_not_empty': client_hello((3, 3), b'\x00\x2f', extensions=b'\xff\x01\x00\x02\x01\x07'),
}
for name, body in cases.items():
    open(os.path.join(out_hello, name), 'wb').write(body)
    msg = bytes([1]) + len(body).to_bytes(3, 'big') + body
    open(os.path.join(out_flight, name), 'wb').write(bytes([0]) + record(msg))
