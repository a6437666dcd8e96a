#!/usr/bin/python3
# Independent known answers for the SSL 3.0 derivations (RFC 6101 sections 5.6.9, 6.1, 6.2.2),
# computed with hashlib only. Writes ssl3_kat.txt (KEY = hex records) beside this script.
import hashlib, os

def md5(b): return hashlib.md5(b).digest()
def sha1(b): return hashlib.sha1(b).digest()

def master(pre, cr, sr):
    return b''.join(md5(pre + sha1(s + pre + cr + sr)) for s in (b'A', b'BB', b'CCC'))

def key_block(ms, sr, cr, n):
    out = b''
    for i in range(16):
        out += md5(ms + sha1(bytes([0x41 + i]) * (i + 1) + ms + sr + cr))
    return out[:n]

def finished(msgs, sender, ms):
    p1, p2 = b'\x36', b'\x5c'
    h1 = md5(ms + p2 * 48 + md5(msgs + sender + ms + p1 * 48))
    h2 = sha1(ms + p2 * 40 + sha1(msgs + sender + ms + p1 * 40))
    return h1 + h2

def pattern(n, k):
    return bytes((i * k + 7) & 0xFF for i in range(n))

lines = ['# SSL 3.0 derivations computed by ssl3_kat.py (hashlib)']
for count, (prelen, k) in enumerate([(48, 3), (48, 11), (20, 5)]):
    pre = pattern(prelen, k)
    cr = pattern(32, k + 1)
    sr = pattern(32, k + 2)
    ms = master(pre, cr, sr)
    kb = key_block(ms, sr, cr, 256)
    msgs = pattern(300 + 97 * count, k + 3)
    lines += ['', 'COUNT = %d' % count, 'PRE = ' + pre.hex(), 'CR = ' + cr.hex(), 'SR = ' + sr.hex(),
              'MASTER = ' + ms.hex(), 'KEYBLOCK = ' + kb.hex(), 'MSGS = ' + msgs.hex(),
              'CLNT = ' + finished(msgs, b'CLNT', ms).hex(), 'SRVR = ' + finished(msgs, b'SRVR', ms).hex(),
              'NOSENDER = ' + finished(msgs, b'', ms).hex()]
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'ssl3_kat.txt'), 'w').write('\n'.join(lines) + '\n')
