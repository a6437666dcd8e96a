// OAuth 2 access tokens by the JWT bearer grant against a Python token endpoint that checks
// the assertion with python3-jwt and the certificate's public key: the exact header bytes,
// the claim order, exp - iat, and that no claim was added by a value holding '"'. Error
// answers (a 400 with an error body, a body naming "access_token" only inside a description,
// an empty token) fail the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "api/ClsHashtable.h"
#include "common/TestTools.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/HttpTestUtil.h"
#include "net/NetTestUtil.h"
#include "pkcs/ClsCert.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

const char kEndpoint[] = R"PY(
import sys, json, base64, http.server, urllib.parse
import jwt
port, pub = int(sys.argv[1]), open(sys.argv[2]).read()
def b64d(s): return base64.urlsafe_b64decode(s + '=' * (-len(s) % 4))
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def answer(self, code, obj):
        body = json.dumps(obj).encode() if not isinstance(obj, bytes) else obj
        self.send_response(code)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        n = int(self.headers.get('Content-Length', 0))
        form = urllib.parse.parse_qs(self.rfile.read(n).decode(), keep_blank_values=True)
        path = self.path
        if path == '/err400':
            return self.answer(400, {'error': 'invalid_grant', 'error_description': 'bad'})
        if path == '/desc':
            return self.answer(200, b'{"error":"x","error_description":"no \\"access_token\\": \\"here\\""}')
        if path == '/empty':
            return self.answer(200, {'access_token': '', 'token_type': 'Bearer'})
        problems = []
        if self.headers.get('Content-Type', '').split(';')[0] != 'application/x-www-form-urlencoded':
            problems.append('content type')
        if form.get('grant_type') != ['urn:ietf:params:oauth:grant-type:jwt-bearer']:
            problems.append('grant_type')
        a = form.get('assertion', [''])[0]
        parts = a.split('.')
        if len(parts) != 3 or b64d(parts[0]) != b'{"alg":"RS256","typ":"JWT"}':
            problems.append('header bytes')
        try:
            claims = jwt.decode(a, pub, algorithms=['RS256'], options={'verify_aud': False})
            order = list(json.loads(b64d(parts[1]), object_pairs_hook=lambda kv: [k for k, v in kv]))
        except Exception as e:
            return self.answer(400, {'error': 'invalid_grant', 'error_description': str(e)})
        want = ['iss', 'scope', 'aud'] + (['sub'] if 'sub' in claims else []) + ['exp', 'iat']
        if order != want: problems.append('claim order ' + ','.join(order))
        if claims.get('aud') != 'http://127.0.0.1:%d%s' % (port, path): problems.append('aud')
        if problems:
            return self.answer(400, {'error': 'invalid_request', 'error_description': ';'.join(problems)})
        tok = 'tok|%s|%s|%s|%d' % (claims['iss'], claims['scope'], claims.get('sub', '-'), claims['exp'] - claims['iat'])
        self.answer(200, {'access_token': tok, 'token_type': 'Bearer', 'expires_in': 3600})
http.server.HTTPServer(('127.0.0.1', port), H).serve_forever()
)PY";

struct Endpoint {
    std::string skip, dir;
    int port = 0;
    std::unique_ptr<nettest::Peer> peer;
};

Endpoint &endpoint()
{
    static Endpoint e;
    static bool started = false;
    if (started)
        return e;
    started = true;
    std::string out;
    if (!nettest::haveTool("openssl") ||
        testcommon::runTool("/usr/bin/python3 -c 'import jwt, cryptography'", nullptr, out) != 0) {
        e.skip = "openssl or python3-jwt is not installed";
        return e;
    }
    e.dir = httptest::tempDir("vm_oauth2");
    if (testcommon::runTool("cd " + e.dir +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=svc' -keyout k.pem"
                                " -out c.pem 2>/dev/null && openssl x509 -in c.pem -pubkey -noout > pub.pem &&"
                                " openssl pkcs12 -export -in c.pem -inkey k.pem -out c.pfx -passout pass:pw",
                            nullptr, out) != 0) {
        e.skip = "openssl could not make the test certificate";
        return e;
    }
    FILE *f = fopen((e.dir + "/endpoint.py").c_str(), "w");
    if (!f) {
        e.skip = "no temp dir";
        return e;
    }
    fputs(kEndpoint, f);
    fclose(f);
    e.port = nettest::freePort();
    e.peer.reset(new nettest::Peer(
        {"/usr/bin/python3", e.dir + "/endpoint.py", std::to_string(e.port), e.dir + "/pub.pem"}));
    if (!nettest::waitForTcp(e.port, AF_INET, 10000))
        e.skip = "the token endpoint did not start";
    return e;
}

struct XS : XString {
    XS() {}
    explicit XS(const std::string &s) { setFromUtf8(s.c_str()); }
};

struct Fixture {
    _clsOwner httpOwn, certOwn, htOwn;
    ClsHttp *http;
    ClsCert *cert;
    ClsHashtable *claims;
    Fixture()
    {
        httpOwn.m_obj = ClsHttp::createNewCls();
        certOwn.m_obj = ClsCert::createNewCls();
        htOwn.m_obj = new ClsHashtable();
        http = (ClsHttp *)httpOwn.m_obj;
        cert = (ClsCert *)certOwn.m_obj;
        claims = (ClsHashtable *)htOwn.m_obj;
        XS path(endpoint().dir + "/c.pfx"), pw("pw");
        loaded = cert->LoadPfxFile(path, pw);
    }
    std::string url(const char *path) const { return "http://127.0.0.1:" + std::to_string(endpoint().port) + path; }
    bool loaded = false;
};

} // namespace

// Each row's token names what the endpoint verified: iss, scope, sub ("-" when absent) and
// exp - iat. A value holding '"' stays one claim value.
TEST(OAuth2Jwt, TokensFromTheEndpointWithTheClaimsChecked)
{
    Endpoint &e = endpoint();
    if (!e.skip.empty())
        VM_SKIP_FOR(e.skip);
    struct {
        const char *scope, *sub;
        int numSec;
        const char *token;
    } rows[] = {
        {"https://a/s1 https://a/s2", "user@example.com", 3600,
         "tok|svc@example.iam|https://a/s1 https://a/s2|user@example.com|3600"},
        {"s", nullptr, 120, "tok|svc@example.iam|s|-|120"},
        {"s\",\"admin\":\"true", "u\\\"x", 60, "tok|svc@example.iam|s\",\"admin\":\"true|u\\\"x|60"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.token);
        Fixture f;
        ASSERT_TRUE(f.loaded);
        f.claims->addStr("iss", "svc@example.iam");
        f.claims->addStr("scope", r.scope);
        if (r.sub)
            f.claims->addStr("sub", r.sub);
        f.claims->addStr("aud", f.url("/token").c_str());
        XS tok;
        ASSERT_TRUE(f.http->G_SvcOauthAccessToken2(*f.claims, r.numSec, *f.cert, tok, nullptr));
        EXPECT_STREQ(r.token, tok.getUtf8());
    }
}

TEST(OAuth2Jwt, WithoutSubAndWithTheDefaultEndpointSetting)
{
    Endpoint &e = endpoint();
    if (!e.skip.empty())
        VM_SKIP_FOR(e.skip);
    Fixture f;
    ASSERT_TRUE(f.loaded);
    f.http->m_oauth2TokenUrl.setString(f.url("/default").c_str());
    XS iss("svc@example.iam"), scope("s"), sub, tok;
    ASSERT_TRUE(f.http->G_SvcOauthAccessToken(iss, scope, sub, 120, *f.cert, tok, nullptr));
    EXPECT_STREQ("tok|svc@example.iam|s|-|120", tok.getUtf8());
}

TEST(OAuth2Jwt, ErrorAnswersFail)
{
    Endpoint &e = endpoint();
    if (!e.skip.empty())
        VM_SKIP_FOR(e.skip);
    for (const char *path : {"/err400", "/desc", "/empty"}) {
        SCOPED_TRACE(path);
        Fixture f;
        ASSERT_TRUE(f.loaded);
        f.claims->addStr("iss", "svc@example.iam");
        f.claims->addStr("scope", "s");
        f.claims->addStr("aud", f.url(path).c_str());
        XS tok;
        EXPECT_FALSE(f.http->G_SvcOauthAccessToken2(*f.claims, 60, *f.cert, tok, nullptr));
        EXPECT_TRUE(tok.isEmpty());
    }
}

TEST(OAuth2Jwt, MissingParamsSendNothing)
{
    Fixture f;
    f.claims->addStr("scope", "s");
    XS tok;
    EXPECT_FALSE(f.http->G_SvcOauthAccessToken2(*f.claims, 60, *f.cert, tok, nullptr));
    XS err;
    f.http->get_LastErrorText(err);
    EXPECT_NE(std::string::npos, std::string(err.getUtf8()).find("Missing iss param"));
    EXPECT_NE(std::string::npos, std::string(err.getUtf8()).find("Missing required params"));
}
