#!/usr/bin/python3
# An HTTP/1.1 server that asks for NTLM and checks the type-3 message with the NTLMv2
# computation of MS-NLMP section 3.3.2 (NTOWFv2, NTProofStr). Usage: ntlm_peer.py PORT USER
# PASSWORD LOGFILE. Each request's Authorization value is appended to LOGFILE.
import base64, hmac, http.server, os, struct, sys

def md4(data):
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rol(v, s): v &= 0xFFFFFFFF; return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    msg = bytearray(data)
    bitlen = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    msg.append(0x80)
    while len(msg) % 64 != 56:
        msg.append(0)
    msg += struct.pack('<Q', bitlen)
    a, b, c, d = 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476
    for off in range(0, len(msg), 64):
        x = struct.unpack('<16I', msg[off:off + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in range(16):
            k = i; s = (3, 7, 11, 19)[i % 4]
            if i % 4 == 0: a = rol(a + f(b, c, d) + x[k], s)
            elif i % 4 == 1: d = rol(d + f(a, b, c) + x[k], s)
            elif i % 4 == 2: c = rol(c + f(d, a, b) + x[k], s)
            else: b = rol(b + f(c, d, a) + x[k], s)
        for i in range(16):
            k = (i % 4) * 4 + i // 4; s = (3, 5, 9, 13)[i % 4]
            if i % 4 == 0: a = rol(a + g(b, c, d) + x[k] + 0x5A827999, s)
            elif i % 4 == 1: d = rol(d + g(a, b, c) + x[k] + 0x5A827999, s)
            elif i % 4 == 2: c = rol(c + g(d, a, b) + x[k] + 0x5A827999, s)
            else: b = rol(b + g(c, d, a) + x[k] + 0x5A827999, s)
        order = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k = order[i]; s = (3, 9, 11, 15)[i % 4]
            if i % 4 == 0: a = rol(a + h(b, c, d) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 1: d = rol(d + h(a, b, c) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 2: c = rol(c + h(d, a, b) + x[k] + 0x6ED9EBA1, s)
            else: b = rol(b + h(c, d, a) + x[k] + 0x6ED9EBA1, s)
        a = (a + aa) & 0xFFFFFFFF; b = (b + bb) & 0xFFFFFFFF
        c = (c + cc) & 0xFFFFFFFF; d = (d + dd) & 0xFFFFFFFF
    return struct.pack('<4I', a, b, c, d)

PORT, USER, PASSWORD, LOG = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
CHALLENGE = bytes(range(1, 9))

def av(t, v): return struct.pack('<HH', t, len(v)) + v

def type2():
    target = 'DOM'.encode('utf-16le')
    info = av(2, 'DOM'.encode('utf-16le')) + av(1, 'SRV'.encode('utf-16le')) + av(0, b'')
    flags = 0x00890205
    head_len = 48
    msg = b'NTLMSSP\x00' + struct.pack('<I', 2)
    msg += struct.pack('<HHI', len(target), len(target), head_len)
    msg += struct.pack('<I', flags) + CHALLENGE + b'\x00' * 8
    msg += struct.pack('<HHI', len(info), len(info), head_len + len(target))
    return msg + target + info

def field(msg, off):
    ln, _, o = struct.unpack('<HHI', msg[off:off + 8])
    return msg[o:o + ln]

def check_type3(msg):
    if msg[:8] != b'NTLMSSP\x00' or struct.unpack('<I', msg[8:12])[0] != 3:
        return False
    nt = field(msg, 20)
    domain = field(msg, 28).decode('utf-16le')
    user = field(msg, 36).decode('utf-16le')
    if user.lower() != USER.lower() or len(nt) < 24:
        return False
    owf = hmac.new(md4(PASSWORD.encode('utf-16le')), (user.upper() + domain).encode('utf-16le'), 'md5').digest()
    proof = hmac.new(owf, CHALLENGE + nt[16:], 'md5').digest()
    return hmac.compare_digest(proof, nt[:16])

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def reply(self, code, body, auth=None):
        self.send_response(code)
        if auth:
            self.send_header('WWW-Authenticate', auth)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        value = self.headers.get('Authorization', '')
        with open(LOG, 'a') as f:
            f.write((value or '-') + '\n')
        if not value.startswith('NTLM '):
            return self.reply(401, b'need ntlm', 'NTLM')
        msg = base64.b64decode(value[5:])
        kind = struct.unpack('<I', msg[8:12])[0] if len(msg) >= 12 else 0
        if kind == 1:
            return self.reply(401, b'challenge', 'NTLM ' + base64.b64encode(type2()).decode())
        if kind == 3 and check_type3(msg):
            return self.reply(200, b'ntlm ok')
        return self.reply(401, b'refused', 'NTLM')

http.server.HTTPServer(('127.0.0.1', PORT), H).serve_forever()
