#!/usr/bin/python3
# A scripted HTTP proxy for tests/http/ProxyNtlmTest.cpp that checks NTLM with impacket:
# CONNECT without credentials gets 407 offering NTLM; a Type 1 gets 407 with a Type 2; a
# Type 3 whose NTLMv2 (or v1) response verifies for USER/PASSWORD gets 200 and the tunnel
# echoes lines; any other Type 3 gets 407. Writes OUTDIR/port.txt when listening.
import base64, hashlib, hmac, os, socket, sys, threading
from impacket import ntlm

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'common'))
from ntlm_challenge import CHALLENGE, type2_for

outdir = sys.argv[1]
USER, PASSWORD = 'nuser', 'Secret#5'
CHAL = CHALLENGE

def verify(t3raw):
    t3 = ntlm.NTLMAuthChallengeResponse()
    t3.fromString(t3raw)
    uni = t3['flags'] & 1
    dec = (lambda b: b.decode('utf-16le')) if uni else (lambda b: b.decode('cp437'))
    user, dom, nt = dec(t3['user_name']), dec(t3['domain_name']), t3['ntlm']
    if user != USER:
        return False
    if len(nt) > 24:
        k = ntlm.NTOWFv2(user, PASSWORD, dom)
        return hmac.new(k, CHAL + nt[16:], hashlib.md5).digest() == nt[:16]
    ess = t3['flags'] & ntlm.NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY
    ntr, _, _ = ntlm.computeResponseNTLMv1(t3['flags'], CHAL, t3['lanman'][:8] if ess else b'', '', dom, user,
                                           PASSWORD)
    return ntr == nt

def reply(f, conn, status, auth=None):
    head = 'HTTP/1.1 %s\r\n' % status
    if auth is not None:
        head += 'Proxy-Authenticate: NTLM%s\r\n' % ((' ' + auth) if auth else '')
    head += 'Content-Length: 0\r\nConnection: keep-alive\r\n\r\n'
    conn.sendall(head.encode())

def handle(conn):
    conn.settimeout(5)
    f = conn.makefile('rb')
    try:
        while True:
            lines = []
            while True:
                line = f.readline(65536)
                if not line:
                    return
                if line in (b'\r\n', b'\n'):
                    break
                lines.append(line.decode('latin-1').rstrip('\r\n'))
            auth = [l.split(':', 1)[1].strip() for l in lines if l.lower().startswith('proxy-authorization:')]
            if not auth or not auth[0].startswith('NTLM '):
                reply(f, conn, '407 Proxy Authentication Required', '')
                continue
            msg = base64.b64decode(auth[0][5:])
            if msg[8:12] == b'\x01\x00\x00\x00':
                reply(f, conn, '407 Proxy Authentication Required', base64.b64encode(type2_for(msg, 'PROXY')).decode())
                continue
            if verify(msg):
                conn.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
                while True:
                    line = f.readline(65536)
                    if not line:
                        return
                    conn.sendall(line)
            reply(f, conn, '407 Proxy Authentication Required', '')
            return
    except Exception:
        return
    finally:
        conn.close()

ls = socket.socket()
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', 0))
ls.listen(16)
with open(outdir + '/port.tmp', 'w') as f:
    f.write(str(ls.getsockname()[1]))
os.rename(outdir + '/port.tmp', outdir + '/port.txt')
while True:
    c, _ = ls.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
