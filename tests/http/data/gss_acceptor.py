#!/usr/bin/python3
# A GSS-API acceptor for tests/http/GssSspiTest.cpp: listens on 127.0.0.1:PORT; on each
# connection reads base64 tokens, one a line, and answers each with
#   "C <b64>"            the context needs another token,
#   "OK <b64> <name>"    the context is complete (the output token may be empty), or
#   "ERR <text>"         the token was refused.
# The keytab comes from KRB5_KTNAME, the configuration from KRB5_CONFIG.
import base64, socketserver, sys
import gssapi

class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        ctx = gssapi.SecurityContext(usage='accept')
        for line in self.rfile:
            line = line.strip()
            try:
                out = ctx.step(base64.b64decode(line) if line else b'')
            except Exception as e:
                self.wfile.write(('ERR %s\n' % str(e).replace('\n', ' ')).encode())
                return
            b = base64.b64encode(out or b'').decode()
            if ctx.complete:
                self.wfile.write(('OK %s %s\n' % (b or '-', ctx.initiator_name)).encode())
            else:
                self.wfile.write(('C %s\n' % b).encode())
            self.wfile.flush()

class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

Server(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
