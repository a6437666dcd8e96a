#!/usr/bin/python3
# A scripted SMTP peer for tests/mail: one listener per scenario of a JSON file
#   {"name": [[op, arg], ...], ...}
# ops: "send" TEXT (bytes sent as they are), "expect" REGEX (one line read and matched),
#      "lines" N (N lines read before anything is sent: pipelining), "data" (read up to the
#      end-of-data line), "tls" (server side TLS on the connection: CERT KEY from argv),
#      "big" N (a reply line of N bytes), "many" N (a reply of N+1 lines), "close".
# Writes OUTDIR/ports.txt ("name port" lines) once listening. After each connection writes OUTDIR/name.txt: "OK" or
# "FAIL <why>", then the bytes received, so the test can compare exact client lines.
import json, re, socket, ssl, sys, threading

scen = json.load(open(sys.argv[1]))
outdir = sys.argv[2]
cert, key = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)

def readline(f):
    line = f.readline(1 << 20)
    return line.decode('utf-8', 'replace')

def run(name, conn):
    conn.settimeout(5)
    f = conn.makefile('rb')
    got = []
    verdict = 'OK'
    try:
        for op, arg in scen[name]:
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
    with open('%s/%s.txt' % (outdir, name), 'w') as out:
        out.write(verdict + '\n' + ''.join(got))

def serve(name, ls):
    while True:
        conn, _ = ls.accept()
        threading.Thread(target=run, args=(name, conn), daemon=True).start()

import os
lines = []
for name in scen:
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(('127.0.0.1', 0))
    ls.listen(8)
    lines.append('%s %d\n' % (name, ls.getsockname()[1]))
    threading.Thread(target=serve, args=(name, ls), daemon=True).start()
with open(outdir + '/ports.tmp', 'w') as f:
    f.write(''.join(lines))
os.rename(outdir + '/ports.tmp', outdir + '/ports.txt')
threading.Event().wait()
