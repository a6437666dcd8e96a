#!/usr/bin/python3
# A scripted POP3 peer for tests/mail: one listener per scenario of a JSON file
#   {"name": [[op, arg], ...], ...}
# ops: "send" TEXT (bytes sent as they are), "expect" REGEX (one line read and matched),
#      "tls" (server side TLS: CERT KEY from argv), "big" N (a status line of N bytes),
#      "endless" (LIST lines until the client goes away), "ntlm" FINAL (reads the Type 1,
#      answers "+ " and a Type 2 made with impacket, reads the Type 3 and checks it against
#      the password "NtPass1" of user "ntuser"; then sends FINAL when it is right, "-ERR bad"
#      when not), "close", "next" (the steps after it serve the next connection).
# Writes OUTDIR/ports.txt ("name port" lines) once listening. After each connection writes
# OUTDIR/name.txt: "OK" or "FAIL <why>", then the lines received.
import base64, hashlib, hmac, json, os, re, socket, ssl, sys

scen = json.load(open(sys.argv[1]))
outdir = sys.argv[2]
cert, key = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)

def ntlm_exchange(conn, f, got, final):
    from impacket import ntlm
    t1 = f.readline(1 << 16)
    got.append('T1:' + t1.decode('latin-1'))
    neg = ntlm.NTLMAuthNegotiate()
    neg.fromString(base64.b64decode(t1.strip()))
    ch = ntlm.NTLMAuthChallenge()
    ch['flags'] = (neg['flags'] & ~0x3002) | 0x00800000 | 0x00020000 | 0x1
    ch['challenge'] = bytes.fromhex('0123456789abcdef')
    base = 56 if ch['flags'] & 0x02000000 else 48
    tn = 'SRV'.encode('utf-16le')
    ch['domain_len'] = ch['domain_max_len'] = len(tn)
    ch['domain_offset'] = base
    ch['domain_name'] = tn
    av = ntlm.AV_PAIRS()
    av[ntlm.NTLMSSP_AV_DOMAINNAME] = 'CORP'.encode('utf-16le')
    av[ntlm.NTLMSSP_AV_HOSTNAME] = 'SRV'.encode('utf-16le')
    ti = av.getData()
    ch['TargetInfoFields_len'] = ch['TargetInfoFields_max_len'] = len(ti)
    ch['TargetInfoFields_offset'] = base + len(tn)
    ch['TargetInfoFields'] = ti
    ch['Version'] = b'\x06\x01\xb1\x1d\x00\x00\x00\x0f' if base == 56 else b''
    ch['VersionLen'] = len(ch['Version'])
    conn.sendall(b'+ ' + base64.b64encode(ch.getData()) + b'\r\n')
    t3line = f.readline(1 << 16)
    got.append('T3:' + t3line.decode('latin-1'))
    t3 = ntlm.NTLMAuthChallengeResponse()
    t3.fromString(base64.b64decode(t3line.strip()))
    user = t3['user_name'].decode('utf-16le')
    dom = t3['domain_name'].decode('utf-16le')
    nt = t3['ntlm']
    chal = bytes.fromhex('0123456789abcdef')
    if len(nt) > 24:
        k = ntlm.NTOWFv2(user, 'NtPass1', dom)
        ok = hmac.new(k, chal + nt[16:], hashlib.md5).digest() == nt[:16]
    else:
        ntr, _, _ = ntlm.computeResponseNTLMv1(t3['flags'], chal, t3['lanman'][:8], '', dom, user, 'NtPass1')
        ok = ntr == nt
    ok = ok and user == 'ntuser'
    got.append('NTLM:%s\n' % ('good' if ok else 'bad'))
    conn.sendall(final.encode() if ok else b'-ERR bad\r\n')

def run(name, conn, idx):
    segs = [[]]
    for step in scen[name]:
        if step[0] == 'next':
            segs.append([])
        else:
            segs[-1].append(step)
    script = segs[min(idx, len(segs) - 1)]
    last = idx >= len(segs) - 1
    conn.settimeout(5)
    f = conn.makefile('rb')
    got = []
    verdict = 'OK'
    try:
        op = ''
        for op, arg in script:
            if op == 'send':
                conn.sendall(arg.encode('latin-1'))
            elif op == 'big':
                try:
                    conn.sendall(b'+OK ' + b'x' * int(arg) + b'\r\n')
                except Exception:
                    pass
                op = 'close'
                break
            elif op == 'endless':
                chunk = b''.join(b'%d 100\r\n' % i for i in range(1, 5000))
                try:
                    while True:
                        conn.sendall(chunk)
                except Exception:
                    pass
                break
            elif op == 'expect':
                line = f.readline(1 << 20).decode('latin-1')
                got.append(line)
                if not re.fullmatch(arg, line.rstrip('\r\n'), re.S):
                    verdict = 'FAIL expected %r got %r' % (arg, line)
                    break
            elif op == 'ntlm':
                ntlm_exchange(conn, f, got, arg)
            elif op == 'tls':
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(cert, key)
                conn = ctx.wrap_socket(conn, server_side=True)
                conn.settimeout(5)
                f = conn.makefile('rb')
            elif op == 'close':
                break
        if op != 'close' and op != 'endless':
            # What the client sends after the script (QUIT, nothing) until it closes.
            try:
                while True:
                    line = f.readline(1 << 16)
                    if not line:
                        break
                    got.append(line.decode('latin-1'))
                    if line.upper().startswith(b'QUIT'):
                        conn.sendall(b'+OK bye\r\n')
                        break
            except Exception:
                pass
    except Exception as e:
        verdict = 'FAIL %r' % (e,)
    try:
        conn.close()
    except Exception:
        pass
    final = '%s/%s.txt' % (outdir, name) if last else '%s/%s.%d.txt' % (outdir, name, idx)
    with open(final + '.tmp', 'w') as out:
        out.write(verdict + '\n' + ''.join(got))
    os.rename(final + '.tmp', final)

from script_listeners import serve_all
serve_all(scen, outdir, run)
