#!/usr/bin/python3
# A scripted SMTP peer for tests/mail: one listener per scenario of a JSON file
#   {"name": [[op, arg], ...], ...}
# ops: "send" TEXT (bytes sent as they are), "expect" REGEX (one line read and matched),
#      "lines" N (N lines read before anything is sent: pipelining), "data" (read up to the
#      end-of-data line), "tls" (server side TLS on the connection: CERT KEY from argv),
#      "big" N (a reply line of N bytes), "many" N (a reply of N+1 lines), "close".
# A scenario may instead be {"conns": [script, script, ...]}: connection n runs script n (the
# last one for any later connection) and its result goes to name.txt, name.1.txt, name.2.txt...
# Writes OUTDIR/ports.txt ("name port" lines) once listening. After each connection writes OUTDIR/name.txt: "OK" or
# "FAIL <why>", then the bytes received, so the test can compare exact client lines.
import json, os, re, socket, ssl, sys

scen = json.load(open(sys.argv[1]))
outdir = sys.argv[2]
cert, key = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)

def readline(f):
    line = f.readline(1 << 20)
    return line.decode('utf-8', 'replace')

def run(name, conn, idx=0):
    script = scen[name]
    if isinstance(script, dict):
        script = script['conns'][min(idx, len(script['conns']) - 1)]
    conn.settimeout(5)
    f = conn.makefile('rb')
    got = []
    verdict = 'OK'
    try:
        for op, arg in script:
            if op == 'send':
                conn.sendall(arg.encode('utf-8'))
            elif op == 'many':
                conn.sendall(b'250-x\r\n' * int(arg) + b'250 end\r\n')
            elif op == 'big':
                conn.sendall(b'250 ' + b'x' * int(arg) + b'\r\n')
            elif op == 'expect':
                line = readline(f)
                got.append(line)
                if not re.fullmatch(arg, line.rstrip('\r\n'), re.S):
                    verdict = 'FAIL expected %r got %r' % (arg, line)
                    break
            elif op == 'lines':
                for _ in range(int(arg)):
                    got.append(readline(f))
            elif op == 'data':
                buf = b''
                while not buf.endswith(b'\r\n.\r\n') and buf != b'.\r\n':
                    c = f.readline(1 << 20)
                    if not c:
                        break
                    buf += c
                got.append('DATA:' + buf.decode('utf-8', 'replace'))
            elif op == 'tls':
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(cert, key)
                conn = ctx.wrap_socket(conn, server_side=True)
                conn.settimeout(5)
                f = conn.makefile('rb')
            elif op == 'close':
                break
        # What the client sends after the script (QUIT, nothing) until it closes.
        try:
            while True:
                line = f.readline(1 << 16)
                if not line:
                    break
                got.append(line.decode('utf-8', 'replace'))
                if line.upper().startswith(b'QUIT'):
                    conn.sendall(b'221 bye\r\n')
                    break
        except Exception:
            pass
    except Exception as e:
        verdict = 'FAIL %r' % (e,)
    try:
        conn.close()
    except Exception:
        pass
    suffix = '' if idx == 0 else '.%d' % idx
    with open('%s/%s%s.tmp' % (outdir, name, suffix), 'w') as out:
        out.write(verdict + '\n' + ''.join(got))
    os.rename('%s/%s%s.tmp' % (outdir, name, suffix), '%s/%s%s.txt' % (outdir, name, suffix))

from script_listeners import serve_all
serve_all(scen, outdir, run)
