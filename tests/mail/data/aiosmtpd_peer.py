#!/usr/bin/python3
# aiosmtpd listeners for tests/mail/SmtpAiosmtpdTest.cpp, on 127.0.0.1 at free ports:
#   plain        no TLS; LOGIN, PLAIN, CRAM-MD5, XOAUTH2, NTLM (impacket checks NTLMv2 and v1)
#   starttls     STARTTLS required before MAIL and AUTH
#   opportunistic STARTTLS offered, not required
#   smtps        TLS from the first byte
#   othername    TLS from the first byte with a certificate for another name
#   clientcert   TLS from the first byte, a client certificate of the test CA required
# The server lists PIPELINING and DSN; RET, ENVID, NOTIFY and ORCPT are accepted (recorded,
# not acted on). Each message is written to OUTDIR/msg-N.json (raw MAIL and RCPT arguments,
# the data in base64), except one from a sender whose address begins with "bulk" (accepted
# only, for the tests that send thousands). Writes OUTDIR/ports.txt when listening.
# argv: OUTDIR CERT KEY OTHERCERT OTHERKEY CAFILE
import asyncio, base64, hashlib, hmac, json, os, socket, ssl, sys, threading
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
from impacket import ntlm

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'common'))
from ntlm_challenge import type2_for

outdir, cert, key, ocert, okey, cafile = sys.argv[1:7]
USER, PASSWORD, TOKEN = 'suser', 'Spass#1', 'tok-123'
counter = [0]
lock = threading.Lock()

class RecordingSMTP(SMTP):
    def _getparams(self, params):
        params = [p for p in params if p.split('=')[0].upper() not in ('RET', 'ENVID', 'NOTIFY', 'ORCPT')]
        return super()._getparams(params)
    async def smtp_MAIL(self, arg):
        self.session.raw_mail = arg
        self.session.raw_rcpts = []
        return await super().smtp_MAIL(arg)
    async def smtp_RCPT(self, arg):
        if not hasattr(self.session, 'raw_rcpts'):
            self.session.raw_rcpts = []
        self.session.raw_rcpts.append(arg)
        return await super().smtp_RCPT(arg)

class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses[:-1] + ['250-PIPELINING', '250-DSN'] + responses[-1:]
    async def handle_DATA(self, server, session, envelope):
        if (envelope.mail_from or '').startswith('bulk'):
            return '250 OK'
        with lock:
            counter[0] += 1
            n = counter[0]
        rec = {'listener': server.listener_name, 'mail': getattr(session, 'raw_mail', ''),
               'rcpts': getattr(session, 'raw_rcpts', []), 'rcpt_tos': envelope.rcpt_tos,
               'data': base64.b64encode(envelope.original_content or b'').decode(),
               'tls': session.ssl is not None, 'auth': str(session.authenticated)}
        with open('%s/msg-%d.tmp' % (outdir, n), 'w') as f:
            json.dump(rec, f)
        os.rename('%s/msg-%d.tmp' % (outdir, n), '%s/msg-%d.json' % (outdir, n))
        return '250 OK'
    async def auth_CRAM__MD5(self, server, args):
        chal = b'<1896.697170952@127.0.0.1>'
        resp = await server.challenge_auth(chal)
        try:
            user, digest = resp.split(b' ')
        except Exception:
            return AuthResult(success=False, handled=False)
        good = hmac.new(PASSWORD.encode(), chal, hashlib.md5).hexdigest().encode()
        return AuthResult(success=(user == USER.encode() and digest == good), handled=False)
    async def auth_XOAUTH2(self, server, args):
        if len(args) < 2:
            return AuthResult(success=False, handled=False)
        raw = base64.b64decode(args[-1])
        parts = dict(p.split('=', 1) for p in raw.decode().split('\x01') if '=' in p)
        if parts.get('user') == USER and parts.get('auth') == 'Bearer ' + TOKEN:
            return AuthResult(success=True, handled=False, auth_data=USER)
        await server.challenge_auth(json.dumps({'status': '401'}))
        return AuthResult(success=False, handled=False)
    async def auth_NTLM(self, server, args):
        t1 = await server.challenge_auth(b'', encode_to_b64=False)
        if not isinstance(t1, bytes):
            return AuthResult(success=False, handled=False)
        t3raw = await server.challenge_auth(type2_for(t1, 'SRV'))
        if not isinstance(t3raw, bytes):
            return AuthResult(success=False, handled=False)
        t3 = ntlm.NTLMAuthChallengeResponse()
        t3.fromString(t3raw)
        user = t3['user_name'].decode('utf-16le')
        dom = t3['domain_name'].decode('utf-16le')
        nt = t3['ntlm']
        chal = bytes.fromhex('0123456789abcdef')
        if len(nt) > 24:
            k = ntlm.NTOWFv2(user, PASSWORD, dom)
            ok = hmac.new(k, chal + nt[16:], hashlib.md5).digest() == nt[:16]
        else:
            ntr, _, _ = ntlm.computeResponseNTLMv1(t3['flags'], chal, t3['lanman'][:8], '', dom, user, PASSWORD)
            ok = ntr == nt
        return AuthResult(success=(ok and user == USER), handled=False)

def authenticator(server, session, envelope, mechanism, data):
    if isinstance(data, LoginPassword):
        return AuthResult(success=(data.login, data.password) == (USER.encode(), PASSWORD.encode()), handled=False)
    return AuthResult(success=False, handled=False)

class MyController(Controller):
    def __init__(self, name, **kw):
        self.listener_name = name
        super().__init__(Handler(), hostname='127.0.0.1', port=0, **kw)
    def factory(self):
        s = RecordingSMTP(self.handler, **self.SMTP_kwargs)
        s.listener_name = self.listener_name
        return s

def freeport():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    p = s.getsockname()[1]
    s.close()
    return p

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
octx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
octx.load_cert_chain(ocert, okey)
cctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
cctx.load_cert_chain(cert, key)
cctx.load_verify_locations(cafile)
cctx.verify_mode = ssl.CERT_REQUIRED
common = dict(authenticator=authenticator, data_size_limit=100000, enable_SMTPUTF8=True,
              auth_exclude_mechanism=['DONT'])
specs = [
    ('plain', dict(auth_require_tls=False)),
    ('starttls', dict(tls_context=ctx, require_starttls=True, auth_require_tls=True)),
    ('opportunistic', dict(tls_context=ctx, require_starttls=False, auth_require_tls=False)),
    ('smtps', dict(ssl_context=ctx, auth_require_tls=False)),
    ('othername', dict(ssl_context=octx, auth_require_tls=False)),
    ('clientcert', dict(ssl_context=cctx, auth_require_tls=False)),
]
lines = []
for name, kw in specs:
    port = freeport()
    kwargs = dict(kw)
    kwargs.update(common)
    ssl_context = kwargs.pop('ssl_context', None)
    c = MyController(name, ssl_context=ssl_context, server_hostname='127.0.0.1', **kwargs)
    c.port = port
    c.start()
    lines.append('%s %d\n' % (name, port))
with open(outdir + '/ports.tmp', 'w') as f:
    f.write(''.join(lines))
os.rename(outdir + '/ports.tmp', outdir + '/ports.txt')
threading.Event().wait()
