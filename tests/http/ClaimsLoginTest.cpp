// The SharePoint Online claims login against a Python mock of the site, the user-realm and
// token services (plain HTTP) and a federation service (TLS): the mock checks the WS-Trust
// envelope element by element and the final request's path and headers; the sign-in cookie
// then travels with the caller's next request, and the two login headers are gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "api/ClsSecureString.h"
#include "common/TestTools.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpTestUtil.h"
#include "json/ClsJsonObject.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"
#include "http/NginxPeer.h"
#include "common/TestSkip.h"

using namespace velmora;
using nettest::testPkiDir;

namespace {

const char kMock[] = R"PY(
import sys, json, ssl, threading, http.server, urllib.parse
import xml.etree.ElementTree as ET
port, tport, pki = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
NS = {'s': 'http://www.w3.org/2003/05/soap-envelope', 'a': 'http://www.w3.org/2005/08/addressing',
      'o': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd',
      't': 'http://schemas.xmlsoap.org/ws/2005/02/trust', 'wsp': 'http://schemas.xmlsoap.org/ws/2004/09/policy'}
MU = '{http://www.w3.org/2003/05/soap-envelope}mustUnderstand'
SITE = 'http://127.0.0.1:%d/sites/x//' % port
def check_envelope(body, sts):
    p = []
    if not body.startswith(b'<?xml'): p.append('declaration')
    r = ET.fromstring(body)
    if r.tag != '{%s}Envelope' % NS['s']: p.append('root')
    def one(path):
        e = r.find(path, NS)
        if e is None: p.append('missing ' + path)
        return e
    e = one('s:Header/a:Action')
    if e is not None and (e.text != 'http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue' or e.get(MU) != '1'): p.append('Action')
    e = one('s:Header/a:ReplyTo/a:Address')
    if e is not None and e.text != 'http://www.w3.org/2005/08/addressing/anonymous': p.append('ReplyTo')
    e = one('s:Header/a:To')
    if e is not None and (e.text != sts or e.get(MU) != '1'): p.append('To ' + str(e.text))
    e = one('s:Header/o:Security')
    if e is not None and e.get(MU) != '1': p.append('Security')
    e = one('s:Header/o:Security/o:UsernameToken/o:Username')
    user = e.text if e is not None else ''
    e = one('s:Header/o:Security/o:UsernameToken/o:Password')
    if e is not None and e.text != 'p<&>"w': p.append('Password')
    rst = 's:Body/t:RequestSecurityToken/'
    e = one(rst + 'wsp:AppliesTo/a:EndpointReference/a:Address')
    if e is not None and e.text != SITE: p.append('AppliesTo ' + str(e.text))
    for tag, val in (('t:KeyType', 'http://schemas.xmlsoap.org/ws/2005/05/identity/NoProofKey'),
                     ('t:RequestType', 'http://schemas.xmlsoap.org/ws/2005/02/trust/Issue'),
                     ('t:TokenType', 'urn:oasis:names:tc:SAML:1.0:assertion')):
        e = one(rst + tag)
        if e is not None and e.text != val: p.append(tag)
    return p, user
TOKEN_XML = ('<?xml version="1.0" encoding="utf-8"?><S:Envelope xmlns:S="http://www.w3.org/2003/05/soap-envelope" '
  'xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"><S:Body>'
  '<wst:RequestSecurityTokenResponse xmlns:wst="http://schemas.xmlsoap.org/ws/2005/02/trust"><wst:RequestedSecurityToken>'
  '<wsse:BinarySecurityToken Id="Compact0">%s</wsse:BinarySecurityToken></wst:RequestedSecurityToken>'
  '</wst:RequestSecurityTokenResponse></S:Body></S:Envelope>')
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def answer(self, code, body, headers=()):
        body = body.encode() if isinstance(body, str) else body
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == '/plain/':
            return self.answer(200, 'no challenge')
        if self.path == '/sites/x/echo':
            return self.answer(200, 'cookie=' + self.headers.get('Cookie', '') + ';auth=' + self.headers.get('Authorization', '-'))
        if self.path.startswith('/sites/x'):
            auth = self.headers.get('Authorization', '')
            if self.path == '/sites/x/_vti_bin/idcrl.svc/' and self.headers.get('X-IDCRL_ACCEPTED') == 't' and auth in ('BPOSIDCRL t=MANAGED', 'BPOSIDCRL t=FED'):
                return self.answer(200, 'ok', [('Set-Cookie', 'SPOIDCRL=%s; path=/' % ('m' if auth.endswith('MANAGED') else 'f'))])
            if self.headers.get('X-IDCRL_ACCEPTED') == 't' and not auth:
                return self.answer(401, 'claims', [('WWW-Authenticate', 'IDCRL Type="BPOSIDCRL", EndPoint="/_vti_bin/idcrl.svc/", RootDomain="sharepoint.com", Policy="MBI"')])
            return self.answer(403, 'bad final request ' + self.path + ' ' + auth)
        self.answer(404, 'nothing')
    def do_POST(self):
        n = int(self.headers.get('Content-Length', 0))
        body = self.rfile.read(n)
        ct = self.headers.get('Content-Type', '')
        if self.path == '/GetUserRealm.srf':
            form = urllib.parse.parse_qs(body.decode())
            if form.get('handler') != ['1'] or not ct.startswith('application/x-www-form-urlencoded'):
                return self.answer(400, 'bad realm request')
            login = form.get('login', [''])[0]
            if login.endswith('@fed.test'):
                return self.answer(200, json.dumps({'NameSpaceType': 'Federated', 'AuthURL': 'https://127.0.0.1:%d/adfs/ls/?x=1' % tport}))
            return self.answer(200, json.dumps({'NameSpaceType': 'Managed', 'Login': login}))
        if self.path == '/extSTS.srf':
            p, user = check_envelope(body, 'http://127.0.0.1:%d/extSTS.srf' % port)
            if ct != 'application/xml': p.append('content type ' + ct)
            if p: return self.answer(400, ';'.join(p))
            return self.answer(200, TOKEN_XML % 't=MANAGED')
        if self.path == '/adfs/services/trust/13/usernamemixed':
            p, user = check_envelope(body, 'https://127.0.0.1:%d/adfs/services/trust/13/usernamemixed' % tport)
            if ct != 'application/soap+xml; charset=utf-8': p.append('content type ' + ct)
            if p: return self.answer(400, ';'.join(p))
            return self.answer(200, TOKEN_XML % 't=FED')
        self.answer(404, 'nothing')
class S(http.server.ThreadingHTTPServer):
    daemon_threads = True
plain = S(('127.0.0.1', port), H)
tls = S(('127.0.0.1', tport), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(pki + '/server.crt', pki + '/server.key')
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
threading.Thread(target=tls.serve_forever, daemon=True).start()
plain.serve_forever()
)PY";

struct Mock {
    std::string skip, dir;
    int port = 0, tlsPort = 0;
    std::unique_ptr<nettest::Peer> peer;
};

Mock &mock()
{
    static Mock m;
    static bool started = false;
    if (started)
        return m;
    started = true;
    if (testPkiDir().empty()) {
        m.skip = "openssl could not make the test PKI";
        return m;
    }
    m.dir = httptest::tempDir("vm_claims");
    FILE *f = fopen((m.dir + "/mock.py").c_str(), "w");
    if (!f) {
        m.skip = "no temp dir";
        return m;
    }
    fputs(kMock, f);
    fclose(f);
    m.port = nettest::freePort();
    m.tlsPort = nettest::freePort();
    m.peer.reset(new nettest::Peer({"/usr/bin/python3", m.dir + "/mock.py", std::to_string(m.port),
                                    std::to_string(m.tlsPort), testPkiDir()}));
    if (!nettest::waitForTcp(m.port, AF_INET, 10000) || !nettest::waitForTcp(m.tlsPort, AF_INET, 10000))
        m.skip = "the mock did not start";
    return m;
}

struct XS : XString {
    XS() {}
    explicit XS(const std::string &s) { setFromUtf8(s.c_str()); }
};

struct Login {
    _clsOwner httpOwn, pwOwn, jsonOwn;
    ClsHttp *http;
    ClsSecureString *pw;
    ClsJsonObject *extra;
    Login()
    {
        httpOwn.m_obj = ClsHttp::createNewCls();
        pwOwn.m_obj = ClsSecureString::createNewCls();
        jsonOwn.m_obj = ClsJsonObject::createNewCls();
        http = (ClsHttp *)httpOwn.m_obj;
        pw = (ClsSecureString *)pwOwn.m_obj;
        extra = (ClsJsonObject *)jsonOwn.m_obj;
        XS p("p<&>\"w");
        pw->Append(p);
        http->m_spoLoginUrl.setString(("http://127.0.0.1:" + std::to_string(mock().port)).c_str());
    }
    std::string site(const char *path) const { return "http://127.0.0.1:" + std::to_string(mock().port) + path; }
    bool run(const char *user, const char *sitePath)
    {
        XS u(user), s(site(sitePath));
        return http->SharePointOnlineAuth(s, u, *pw, *extra, nullptr);
    }
    std::string echo()
    {
        XS url(site("/sites/x/echo")), out;
        http->QuickGetStr(url, out, nullptr);
        return out.getUtf8();
    }
};

} // namespace

TEST(ClaimsLogin, ManagedRealmLeavesTheCookie)
{
    Mock &m = mock();
    if (!m.skip.empty())
        VM_SKIP_FOR(m.skip);
    Login l;
    bool ok = l.run("user@managed.test", "/sites/x//");
    XS err;
    if (!ok)
        l.http->get_LastErrorText(err);
    ASSERT_TRUE(ok) << err.getUtf8();
    EXPECT_TRUE(l.http->get_SaveCookies());
    EXPECT_TRUE(l.http->get_SendCookies());
    XS dir;
    l.http->get_CookieDir(dir);
    EXPECT_STREQ("memory", dir.getUtf8());
    for (const char *n : {"Authorization", "X-IDCRL_ACCEPTED"}) {
        XS name(n);
        EXPECT_FALSE(l.http->HasRequestHeader(name)) << n;
    }
    EXPECT_EQ("cookie=SPOIDCRL=m;auth=-", l.echo());
}

TEST(ClaimsLogin, FederatedRealmUsesTheFederationService)
{
    Mock &m = mock();
    if (!m.skip.empty())
        VM_SKIP_FOR(m.skip);
    httptest::trustTestRoot();
    Login l;
    bool ok = l.run("user@fed.test", "/sites/x//");
    XS err;
    l.http->get_LastErrorText(err);
    ASSERT_TRUE(ok) << err.getUtf8();
    EXPECT_EQ("cookie=SPOIDCRL=f;auth=-", l.echo());
}

TEST(ClaimsLogin, SiteWithoutAChallengeFails)
{
    Mock &m = mock();
    if (!m.skip.empty())
        VM_SKIP_FOR(m.skip);
    Login l;
    EXPECT_FALSE(l.run("user@managed.test", "/plain/"));
    XS err;
    l.http->get_LastErrorText(err);
    EXPECT_NE(std::string::npos, std::string(err.getUtf8()).find("Expected 401 response status code."));
    EXPECT_FALSE(l.http->get_SaveCookies() && l.echo().find("SPOIDCRL") != std::string::npos);
}
