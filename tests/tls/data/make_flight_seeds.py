#!/usr/bin/python3
# Writes the seeds of the server-flight fuzz target (fuzz/seeds/tlsflight/) from the recorded
# openssl sessions: each plaintext server flight up to its ChangeCipherSpec with the selector
# byte of the range its client offered, and altered flights for each refusal the engine makes.
import os, struct

HERE = os.path.dirname(os.path.abspath(__file__))
SESS = os.path.join(HERE, 'handshakes')
OUT = os.path.join(HERE, '..', '..', '..', 'fuzz', 'seeds', 'tlsflight')

def records(raw):
    out, i = [], 0
    while i + 5 <= len(raw):
        n = struct.unpack('>H', raw[i + 3:i + 5])[0]
        out.append((raw[i], raw[i + 2], raw[i + 5:i + 5 + n]))
        i += 5 + n
    return out

def rec(t, minor, frag):
    return bytes([t, 3, minor]) + struct.pack('>H', len(frag)) + frag

def flight(name):
    raw = open(os.path.join(SESS, name, 's2c.bin'), 'rb').read()
    out = []
    for t, minor, frag in records(raw):
        if t == 20:
            break
        out.append((t, minor, frag))
    return out

def edit_sh(frag, fn):
    # frag starts with the ServerHello message; returns the record with the edited body.
    n = struct.unpack('>I', b'\0' + frag[1:4])[0]
    body = bytearray(frag[4:4 + n])
    body = fn(body)
    return bytes([2]) + struct.pack('>I', len(body))[1:] + bytes(body) + frag[4 + n:]

def suite_at(b):
    return 35 + b[34]

def drop_ext(b, typ):
    s = suite_at(b) + 3
    exts, i = b'', s + 2
    while i + 4 <= len(b):
        t, n = struct.unpack('>HH', b[i:i + 4])
        if t != typ:
            exts += bytes(b[i:i + 4 + n])
        i += 4 + n
    return bytearray(bytes(b[:s]) + struct.pack('>H', len(exts)) + exts)

def write(name, sel, data):
    open(os.path.join(OUT, name), 'wb').write(bytes([sel]) + data)

os.makedirs(OUT, exist_ok=True)
sel_of = {'tls10': 2, 'tls11': 4, 'tls12': 0}
for name in sorted(os.listdir(SESS)):
    if name == 'pki' or name.startswith('tls13'):
        continue
    f = flight(name)
    write(name, sel_of[name[:5]], b''.join(rec(*r) for r in f))

f = flight('tls12_ecdhe_rsa_aes128gcm')
t, minor, first = f[0]
rest = b''.join(rec(*r) for r in f[1:])
def variant(name, fn, sel=0):
    write(name, sel, rec(t, minor, edit_sh(first, fn)) + rest)
def set_at(off_fn, val):
    def fn(b):
        b[off_fn(b)] = val
        return b
    return fn
variant('fault_scsv_suite', lambda b: (b.__setitem__(suite_at(b), 0), b.__setitem__(suite_at(b) + 1, 0xFF), b)[2])
variant('fault_compression', set_at(lambda b: suite_at(b) + 2, 1))
variant('fault_ssl30', set_at(lambda b: 1, 0))
variant('fault_downgrade_tls12', lambda b: b, sel=1)
variant('fault_no_renegotiation_info', lambda b: drop_ext(b, 0xFF01))
variant('fault_renegotiation_wrong_data', lambda b: b, sel=16)
variant('fault_exact_tls11', lambda b: b, sel=4)
# The ServerHello cut across three records, then the rest.
sh = first
write('split_serverhello', 0, rec(22, 3, sh[:3]) + rec(22, 3, sh[3:40]) + rec(22, 3, sh[40:]) + rest)
# Everything in one record.
write('one_record', 0, rec(22, 3, b''.join(r[2] for r in f)))
write('appdata_injected', 0, rec(*f[0]) + rec(23, 3, b'GET / HTTP/1.0\r\n') + rest)
write('appdata_after_handshake', 8, rec(23, 3, b'hello') + rec(21, 3, b'\x01\x00'))
write('alert_fatal', 0, rec(21, 3, b'\x02\x28'))
write('alert_warning_then_flight', 0, rec(21, 3, b'\x01\x64') + b''.join(rec(*r) for r in f))
write('alert_short', 0, rec(21, 3, b'\x02'))
write('ccs_two_bytes', 0, rec(20, 3, b'\x01\x01'))
write('record_type_24', 0, rec(24, 3, b'\x00'))
# A TLS 1.3 ServerHello (supported_versions 3.4) to a client offering TLS 1.3, and to one that did not.
f13 = flight('tls13_clientauth')
write('tls13_serverhello', 1, rec(*f13[0]))
write('tls13_unoffered', 0, rec(*f13[0]))
