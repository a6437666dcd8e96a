// Requests written without a connection: golden request texts, the refusal of CR/LF/NUL,
// the masking of secrets in the log, form pairs decoded back by Python, and OAuth 1.0a
// against the RFC 5849 example and python3-oauthlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "email/PyPeer.h"
#include "encoding/UrlEncode.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpTestUtil.h"
#include "net/TcpSettings.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string build(HttpControl &ctl, const char *url, const char *verb = "GET", _clsHttpProxyClient *proxy = nullptr,
                  bool *ok = nullptr)
{
    XString u;
    u.appendUtf8(url);
    StringBuffer out;
    LogNull log;
    bool r = HttpRequestBuilder::buildRequestX(u, verb, ctl, proxy, out, log, nullptr);
    if (ok)
        *ok = r;
    return out.getString();
}

const char kTail[] = "Accept: */*\r\nAccept-Encoding: gzip\r\n";

} // namespace

TEST(HttpRequest, GoldenTexts)
{
    struct Row {
        const char *url;
        const char *verb;
        const char *proxyHost;  // null: direct
        bool tunnel;
        const char *expect;     // request line and Host; the default fields follow
    } rows[] = {
        {"http://h.example/a b?x=1 2", "GET", nullptr, false,
         "GET /a%20b?x=1%202 HTTP/1.1\r\nHost: h.example\r\n"},
        {"http://H.Example:8080/p", "GET", nullptr, false, "GET /p HTTP/1.1\r\nHost: h.example:8080\r\n"},
        {"https://h.example:443/p", "GET", nullptr, false, "GET /p HTTP/1.1\r\nHost: h.example\r\n"},
        {"http://h.example:443/p", "GET", nullptr, false, "GET /p HTTP/1.1\r\nHost: h.example:443\r\n"},
        {"https://h.example:80/p", "GET", nullptr, false, "GET /p HTTP/1.1\r\nHost: h.example:80\r\n"},
        {"http://[::1]:8080/p", "GET", nullptr, false, "GET /p HTTP/1.1\r\nHost: [::1]:8080\r\n"},
        {"http://[2001:db8::1]/", "HEAD", nullptr, false, "HEAD / HTTP/1.1\r\nHost: [2001:db8::1]\r\n"},
        // A forwarding proxy gets the absolute URI, with only the scheme's own default port left out.
        {"http://h.example/p", "GET", "proxy.example", false, "GET http://h.example/p HTTP/1.1\r\nHost: h.example\r\n"},
        {"http://h.example:8080/p", "GET", "proxy.example", false,
         "GET http://h.example:8080/p HTTP/1.1\r\nHost: h.example:8080\r\n"},
        {"http://h.example:443/p", "GET", "proxy.example", false,
         "GET http://h.example:443/p HTTP/1.1\r\nHost: h.example:443\r\n"},
        {"https://h.example:443/p", "GET", "proxy.example", false,
         "GET https://h.example/p HTTP/1.1\r\nHost: h.example\r\n"},
        {"http://[::1]:8080/p", "GET", "proxy.example", false,
         "GET http://[::1]:8080/p HTTP/1.1\r\nHost: [::1]:8080\r\n"},
        // Through a CONNECT tunnel only the path.
        {"https://h.example/p?q=1", "GET", "proxy.example", true, "GET /p?q=1 HTTP/1.1\r\nHost: h.example\r\n"},
    };
    for (const Row &r : rows) {
        HttpControl ctl;
        ctl.m_usingConnectTunnel = r.tunnel;
        _clsHttpProxyClient proxy;
        if (r.proxyHost) {
            XString ph;
            ph.appendUtf8(r.proxyHost);
            proxy.put_HttpProxyHostname(ph);
            proxy.put_HttpProxyPort(3128);
        }
        std::string got = build(ctl, r.url, r.verb, r.proxyHost ? &proxy : nullptr);
        EXPECT_EQ(std::string(r.expect) + kTail + "\r\n", got) << r.url;
    }
}

TEST(HttpRequest, PutRangeConditionalAndAuthorizationOrder)
{
    HttpControl ctl;
    EXPECT_EQ(std::string("PUT /f HTTP/1.1\r\nHost: h.example\r\n") + kTail + "Content-Length: 0\r\n\r\n",
              build(ctl, "http://h.example/f", "PUT"));
    ctl.m_resumePoint = 1000;
    EXPECT_EQ(std::string("GET /f HTTP/1.1\r\nHost: h.example\r\n") + kTail + "Range: bytes=1000-\r\n\r\n",
              build(ctl, "http://h.example/f"));
    ctl.m_resumePoint = 0;

    // Conditional requests after an expired cache hit.
    StringBuffer out;
    LogNull log;
    HttpResult res;
    StringBuffer host("h.example");
    ASSERT_TRUE(HttpRequestBuilder::buildQuickRequest("http://h.example/c", host, false, false, 80, "GET", "/c",
                                                      nullptr, ctl, nullptr, nullptr, res, true,
                                                      StringBuffer("\"e1\""), nullptr, out, log, nullptr));
    EXPECT_NE(std::string::npos, std::string(out.getString()).find("\r\nIf-None-Match: \"e1\"\r\n"));
    ASSERT_TRUE(HttpRequestBuilder::buildQuickRequest("http://h.example/c", host, false, false, 80, "GET", "/c",
                                                      nullptr, ctl, nullptr, nullptr, res, true, StringBuffer(),
                                                      "Sat, 01 Jan 2000 00:00:00 GMT", out, log, nullptr));
    EXPECT_NE(std::string::npos,
              std::string(out.getString()).find("\r\nIf-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n"));
    StringBuffer last;
    res.getLastRequestHeader(last);
    EXPECT_FALSE(last.endsWith("\r\n\r\n"));

    // Basic: over TLS without being asked, over plain HTTP only with "basic".
    XString login, pw;
    login.appendUtf8("joe");
    pw.appendUtf8("secret");
    ctl.m_login.copyFromX(login);
    ctl.setPasswordX(pw, log);
    const std::string basic = "Authorization: Basic am9lOnNlY3JldA==\r\n";
    EXPECT_NE(std::string::npos, build(ctl, "https://h.example/").find(basic));
    EXPECT_EQ(std::string::npos, build(ctl, "http://h.example/").find(basic));
    ctl.m_authMethod.setString("basic");
    EXPECT_NE(std::string::npos, build(ctl, "http://h.example/").find(basic));
    // OAuth 1.0a wins over Basic, a bearer token over OAuth 1.0a, an explicit value over all.
    ctl.m_authMethod.setString("oauth1");
    ctl.m_oauth1.m_consumerKey.setString("ck");
    EXPECT_NE(std::string::npos, build(ctl, "http://h.example/").find("Authorization: OAuth "));
    ctl.m_authToken.appendUtf8("tok123");
    EXPECT_NE(std::string::npos, build(ctl, "http://h.example/").find("Authorization: Bearer tok123\r\n"));
    ASSERT_TRUE(HttpRequestBuilder::buildQuickRequest("http://h.example/", host, false, false, 80, "GET", "/", nullptr,
                                                      ctl, nullptr, "Digest x=1", res, false, StringBuffer(), nullptr,
                                                      out, log, nullptr));
    EXPECT_NE(std::string::npos, std::string(out.getString()).find("Authorization: Digest x=1\r\n"));
    EXPECT_EQ(std::string::npos, std::string(out.getString()).find("Bearer"));

    // Proxy Basic (not through a tunnel).
    HttpControl c2;
    _clsHttpProxyClient proxy;
    XString ph, pu, pp, pm;
    ph.appendUtf8("proxy.example");
    pu.appendUtf8("pu");
    pp.appendUtf8("pp");
    pm.appendUtf8("Basic");
    proxy.put_HttpProxyHostname(ph);
    proxy.put_HttpProxyUsername(pu);
    proxy.put_HttpProxyPassword(pp);
    proxy.put_HttpProxyAuthMethod(pm);
    EXPECT_NE(std::string::npos,
              build(c2, "http://h.example/", "GET", &proxy).find("Proxy-Authorization: Basic cHU6cHA=\r\n"));
    c2.m_usingConnectTunnel = true;
    EXPECT_EQ(std::string::npos, build(c2, "http://h.example/", "GET", &proxy).find("Proxy-Authorization"));
}

// Credentials found in a URL go with that request's text only.
TEST(HttpRequest, UrlCredentialsStayWithTheRequest)
{
    HttpControl ctl;
    ctl.m_authMethod.setString("basic");
    std::string a = build(ctl, "http://joe:secret@h.example/");
    EXPECT_NE(std::string::npos, a.find("Authorization: Basic am9lOnNlY3JldA==\r\n"));
    EXPECT_TRUE(ctl.m_login.isEmpty());
    XString pw;
    LogNull log;
    ctl.getPasswordX(pw, log);
    EXPECT_TRUE(pw.isEmpty());
    EXPECT_EQ(std::string::npos, build(ctl, "http://other.example/").find("Authorization"));
}

// A request whose request line, Host or any header line would hold CR, LF or NUL is not built.
TEST(HttpRequest, NoLineBreaksInjected)
{
    struct Case {
        const char *verb;
        const char *field;
        const char *value;
        bool token;
        bool cookie;
    } cases[] = {
        {"GET\r\nX: 1", nullptr, nullptr, false, false},
        {"GE T", nullptr, nullptr, false, false},
        {"", nullptr, nullptr, false, false},
        {"GET", nullptr, nullptr, true, false},
        {"GET", nullptr, nullptr, false, true},
    };
    for (const Case &c : cases) {
        HttpControl ctl;
        if (c.token)
            ctl.m_authToken.appendUtf8("abc\r\nX-Injected: 1");
        if (c.cookie) {
            ctl.m_cookieDir.setString("memory");
            LogNull log;
            ctl.m_inMemoryCookies.hashInsertString(
                "h_example.xml", "<cookies><cookie key=\"h.example,/,a\" v=\"0\"><a><![CDATA[1\r\nX: 2]]></a></cookie></cookies>");
        }
        bool ok = true;
        std::string got = build(ctl, "http://h.example/", c.verb, nullptr, &ok);
        EXPECT_FALSE(ok) << c.verb;
        EXPECT_EQ("", got);
    }
    HttpControl ctl;
    StringBuffer line, target;
    LogNull log;
    EXPECT_FALSE(HttpRequestBuilder::genStartLine("GET", "1.1\r\nX: 1", StringBuffer("h"), 80, false, "/", nullptr, ctl,
                                                  nullptr, line, target, log));
    EXPECT_FALSE(HttpRequestBuilder::genStartLine("GET", "1.1", StringBuffer("h"), 80, false, "/", "a\r\nb", ctl,
                                                  nullptr, line, target, log));
    StringBuffer host;
    EXPECT_FALSE(HttpRequestBuilder::addHostHeader("h\r\nX: 1", 80, false, host, log));
    bool ok = true;
    build(ctl, "http://h.example/%0D%0A", "GET", nullptr, &ok);
    EXPECT_TRUE(ok);  // an encoded line break is only text
}

TEST(HttpRequest, StartLineNormalising)
{
    HttpControl ctl;
    StringBuffer line, target;
    LogNull log;
    ASSERT_TRUE(HttpRequestBuilder::genStartLine("GET", "1.1", StringBuffer("h"), 80, false, "/a b", nullptr, ctl,
                                                 nullptr, line, target, log));
    EXPECT_STREQ("/a%20b", target.getString());
    ASSERT_TRUE(HttpRequestBuilder::genStartLine("GET", "1.1", StringBuffer("h"), 80, false, "/p(1)?q=a b", nullptr,
                                                 ctl, nullptr, line, target, log));
    EXPECT_STREQ("/p%281%29?q=a+b", target.getString());
    ASSERT_TRUE(HttpRequestBuilder::genStartLine("GET", "1.1", StringBuffer("h"), 80, false, "/p(1)", "z=1", ctl,
                                                 nullptr, line, target, log));
    EXPECT_STREQ("/p(1)?z=1", target.getString());
    EXPECT_STREQ("GET /p(1)?z=1 HTTP/1.1\r\n", line.getString());
    StringBuffer u;
    HttpRequestBuilder::composeUrl(StringBuffer("::1"), 443, true, "x", u);
    EXPECT_STREQ("https://[::1]/x", u.getString());
    u.clear();
    HttpRequestBuilder::buildFullUrl("h", false, 443, nullptr, u);
    EXPECT_STREQ("http://h:443/", u.getString());
}

TEST(HttpRequest, SecretsMaskedInTheLog)
{
    StringBuffer out;
    HttpRequestBuilder::maskSecrets("GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic abc\r\nCookie: a=1\r\n"
                                    "proxy-authorization: Basic x\r\nX-Cookie: keep\r\n",
                                    out);
    EXPECT_STREQ("GET / HTTP/1.1\r\nHost: h\r\nAuthorization: ****\r\nCookie: ****\r\nproxy-authorization: ****\r\n"
                 "X-Cookie: keep\r\n",
                 out.getString());
    httptest::RecordLog log;
    log.m_verboseLogging = true;
    HttpControl ctl;
    ctl.m_authToken.appendUtf8("topsecret-token");
    XString u;
    u.appendUtf8("http://h.example/");
    StringBuffer req;
    ASSERT_TRUE(HttpRequestBuilder::buildRequestX(u, "GET", ctl, nullptr, req, log, nullptr));
    EXPECT_NE(std::string::npos, std::string(req.getString()).find("topsecret-token"));
    EXPECT_FALSE(log.has("topsecret-token")) << log.lines;
    EXPECT_TRUE(log.has("Authorization: ****")) << log.lines;
}

// Names and values with "&", "=", "+", "%" and non-ASCII bytes decode back to the same pairs.
TEST(HttpRequest, FormPairsDecodeBack)
{
    const char *pairs[][2] = {{"a&b", "c=d"}, {"x=y", "1+1"}, {"p%q", "100%"}, {"sp ace", "v a l"},
                              {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}, {"plain", ""}, {"t~._-,", "~._-,"}};
    StringBuffer body;
    std::string expect;
    for (auto &p : pairs) {
        HttpRequestBuilder::appendFormPair(body, p[0], p[1], (unsigned)strlen(p[1]), false);
        expect += std::string(p[0]) + "\t" + p[1] + "\n";
    }
    EXPECT_EQ(std::string::npos, std::string(body.getString()).find(' '));
    HttpRequestBuilder::Pairs back;
    HttpRequestBuilder::parseQueryParams(body.getString(), back);
    ASSERT_EQ(sizeof pairs / sizeof pairs[0], back.size());
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 not available";
    std::string py;
    ASSERT_TRUE(vmtest::runPython("import sys, urllib.parse\n"
                                  "for k, v in urllib.parse.parse_qsl(open(sys.argv[1]).read(), keep_blank_values=True):\n"
                                  "    sys.stdout.write(k + '\\t' + v + '\\n')\n",
                                  body.getString(), py));
    EXPECT_EQ(expect, py);
}

// The parameters of RFC 5849 section 3.4.1 give its normalised parameters and base string.
TEST(HttpOAuth1, Rfc5849Example)
{
    HttpRequestBuilder::Pairs pairs;
    HttpRequestBuilder::parseQueryParams("b5=%3D%253D&a3=a&c%40=&a2=r%20b", pairs);
    HttpRequestBuilder::parseQueryParams("c2&a3=2+q", pairs);
    pairs.emplace_back("oauth_consumer_key", "9djdj82h48djs9d2");
    pairs.emplace_back("oauth_token", "kkk9d7dh3k39sjv7");
    pairs.emplace_back("oauth_signature_method", "HMAC-SHA1");
    pairs.emplace_back("oauth_timestamp", "137131201");
    pairs.emplace_back("oauth_nonce", "7d8f3e4a");
    // c2 has no "=": an empty value.
    StringBuffer norm, base;
    HttpRequestBuilder::oauth1Normalize(pairs, norm);
    EXPECT_STREQ("a2=r%20b&a3=2%20q&a3=a&b5=%3D%253D&c%40=&c2=&oauth_consumer_key=9djdj82h48djs9d2&oauth_nonce=7d8f3e4a&"
                 "oauth_signature_method=HMAC-SHA1&oauth_timestamp=137131201&oauth_token=kkk9d7dh3k39sjv7",
                 norm.getString());
    ASSERT_TRUE(HttpRequestBuilder::oauth1SignatureBase("POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b",
                                                        norm, base));
    EXPECT_STREQ("POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%"
                 "2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_"
                 "method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk9d7dh3k39sjv7",
                 base.getString());
    StringBuffer bad;
    EXPECT_FALSE(HttpRequestBuilder::oauth1SignatureBase("GET", "ftp://h/", norm, bad));
}

TEST(HttpOAuth1, Refusals)
{
    HttpControl ctl;
    ctl.m_oauth1.m_consumerKey.setString("ck");
    StringBuffer out;
    LogNull log;
    ctl.m_oauth1.m_sigMethod.setString("PLAINTEXT");
    EXPECT_FALSE(HttpRequestBuilder::addOAuth1Header(ctl, "http://h/", "GET", nullptr, out, log));
    ctl.m_oauth1.m_sigMethod.setString("hmac-sha1");
    EXPECT_FALSE(HttpRequestBuilder::addOAuth1Header(ctl, "http://h/", "GET", nullptr, out, log));
    ctl.m_oauth1.m_sigMethod.setString("RSA-SHA256");
    httptest::RecordLog rl;
    EXPECT_FALSE(HttpRequestBuilder::addOAuth1Header(ctl, "http://h/", "GET", nullptr, out, rl));
    EXPECT_TRUE(rl.has("No RSA key has been provided for OAUTH RSA-SHA1."));
    EXPECT_EQ(0u, out.getSize());
}

namespace {

// oauthlib's Authorization value for the same request, nonce and time stamp, its parameters
// one a line ("name=value", decoded), sorted; ours the same way.
const char kOauthlib[] = R"PY(
import sys, json, urllib.parse
from oauthlib import oauth1
a = json.load(open(sys.argv[1]))
kw = dict(client_secret=a['cs'], resource_owner_key=a['tok'] or None,
          resource_owner_secret=a['ts'] or None, signature_method=a['method'],
          nonce=a['nonce'], timestamp=a['ts0'], callback_uri='oob')
if a.get('rsa'):
    kw['rsa_key'] = open(a['rsa']).read()
    kw.pop('client_secret')
c = oauth1.Client(a['ck'], **kw)
headers = {}
body = None
# A body that is not a form is not signed (oauthlib would add its body-hash extension).
if a['body'] is not None and a['ctype'] == 'application/x-www-form-urlencoded':
    headers['Content-Type'] = a['ctype']
    body = a['body']
uri, h, b = c.sign(a['url'], http_method=a['verb'], body=body, headers=headers)
v = h['Authorization'][len('OAuth '):]
out = []
for part in v.split(', '):
    k, val = part.split('=', 1)
    out.append(k + '=' + urllib.parse.unquote(val.strip('"')))
print('\n'.join(sorted(out)))
)PY";

std::string jsonStr(const std::string &s)
{
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            o += '\\';
        o += c;
    }
    return o + "\"";
}

std::string ourParams(const std::string &value)
{
    std::string v = value.substr(6);
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < v.size()) {
        size_t e = v.find(", ", pos);
        std::string part = v.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        size_t eq = part.find('=');
        std::string val = part.substr(eq + 2, part.size() - eq - 3);
        DataBuffer dec;
        _vmUrlEncode::percentDecode(val.c_str(), (unsigned)val.size(), dec);
        parts.push_back(part.substr(0, eq) + "=" + std::string((const char *)dec.getData2(), dec.getSize()));
        if (e == std::string::npos)
            break;
        pos = e + 2;
    }
    std::sort(parts.begin(), parts.end());
    std::string o;
    for (auto &p : parts)
        o += (o.empty() ? "" : "\n") + p;
    return o + "\n";
}

} // namespace

TEST(HttpOAuth1, AgreesWithOauthlib)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 not available";
    std::string probe;
    if (!vmtest::runPython("import oauthlib.oauth1\n", "", probe))
        VM_SKIP(package) << "python3-oauthlib not available";
    std::string dir = httptest::tempDir("vm_oauth");
    ASSERT_FALSE(dir.empty());
    std::string out;
    bool haveRsa =
        testcommon::runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir +
                                "/k.pem 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in " + dir + "/k.pem -outform DER -out " +
                                dir + "/k.der && openssl pkey -in " + dir + "/k.pem -pubout -out " + dir + "/pub.pem",
                            nullptr, out) == 0;
    bool pyRsa = haveRsa && vmtest::runPython("from oauthlib.oauth1.rfc5849 import signature\n"
                                              "import jwt.algorithms, cryptography\n",
                                              "", probe);
    struct Row {
        const char *method;
        const char *verb;
        const char *url;
        const char *ctype;
        const char *body;  // null: none
        const char *token;
    } rows[] = {
        {"HMAC-SHA1", "GET", "http://api.example.com:8080/r/x?b=2&a=1&a=0&sp=a%20b", nullptr, nullptr, "tok"},
        {"HMAC-SHA256", "POST", "https://api.example.com/form?q=1", "application/x-www-form-urlencoded",
         "name=J%20D&x=%2C%26", "tok"},
        {"HMAC-SHA1", "POST", "https://api.example.com/json", "application/json", "{\"a\":1}", ""},
        {"RSA-SHA1", "GET", "https://api.example.com/r?z=9", nullptr, nullptr, "tok"},
        {"RSA-SHA256", "POST", "https://api.example.com/f", "application/x-www-form-urlencoded", "k=v%21", "tok"},
    };
    for (const Row &r : rows) {
        bool rsa = strncmp(r.method, "RSA-", 4) == 0;
        if (rsa && (!haveRsa || !pyRsa)) {
            vmtest::leaveOut(vmtest::SkipKind::package, r.method, "no RSA support in openssl or oauthlib (python3-oauthlib)");
            continue;
        }
        HttpControl ctl;
        OAuth1Params &o = ctl.m_oauth1;
        o.m_consumerKey.setString("ck,1");
        o.m_consumerSecret.setString("cs,&secret");
        o.m_token.setString(r.token);
        o.m_tokenSecret.setString(*r.token ? "ts,2" : "");
        o.m_sigMethod.setString(r.method);
        o.m_fixedNonce.setString("abcdef0123456789");
        o.m_fixedTimestamp.setString("1700000000");
        if (rsa) {
            DataBuffer der;
            LogNull log;
            ASSERT_TRUE(der.loadFileUtf8((dir + "/k.der").c_str(), &log));
            o.m_rsaKeyDer.append(der.getData2(), der.getSize());
        }
        HttpRequestBuilder::Pairs form;
        bool isForm = r.ctype && strcmp(r.ctype, "application/x-www-form-urlencoded") == 0;
        if (isForm)
            HttpRequestBuilder::parseQueryParams(r.body, form);
        StringBuffer value;
        LogNull log;
        ASSERT_TRUE(HttpRequestBuilder::addOAuth1Header(ctl, r.url, r.verb, isForm ? &form : nullptr, value, log))
            << r.method;
        std::string args = std::string("{\"ck\":") + jsonStr("ck,1") + ",\"cs\":" + jsonStr("cs,&secret") +
                           ",\"tok\":" + jsonStr(r.token) + ",\"ts\":" + jsonStr(*r.token ? "ts,2" : "") +
                           ",\"method\":" + jsonStr(r.method) + ",\"nonce\":\"abcdef0123456789\",\"ts0\":\"1700000000\"" +
                           ",\"url\":" + jsonStr(r.url) + ",\"verb\":" + jsonStr(r.verb) +
                           ",\"ctype\":" + jsonStr(r.ctype ? r.ctype : "") + ",\"body\":" +
                           (r.body ? jsonStr(r.body) : std::string("null")) +
                           (rsa ? ",\"rsa\":" + jsonStr(dir + "/k.pem") : std::string()) + "}";
        std::string py;
        ASSERT_TRUE(vmtest::runPython(kOauthlib, args, py)) << r.method;
        EXPECT_EQ(py, ourParams(value.getString())) << r.method << " " << r.url << "\n" << value.getString();
        if (rsa) {
            // The signature verifies with openssl over our base string.
            StringBuffer norm, base;
            ASSERT_TRUE(HttpRequestBuilder::oauth1BaseString(ctl, r.url, r.verb, isForm ? &form : nullptr, norm, base,
                                                             log));
            DataBuffer sig;
            sig.appendEncoded(o.m_signature.getString(), "base64");
            FILE *f = fopen((dir + "/base.txt").c_str(), "wb");
            ASSERT_TRUE(f);
            fwrite(base.getString(), 1, base.getSize(), f);
            fclose(f);
            f = fopen((dir + "/sig.bin").c_str(), "wb");
            ASSERT_TRUE(f);
            fwrite(sig.getData2(), 1, sig.getSize(), f);
            fclose(f);
            std::string dg = strcmp(r.method, "RSA-SHA1") == 0 ? "-sha1" : "-sha256";
            EXPECT_EQ(0, testcommon::runTool("openssl dgst " + dg + " -verify " + dir + "/pub.pem -signature " + dir +
                                                 "/sig.bin " + dir + "/base.txt",
                                             nullptr, out))
                << out;
        }
    }
    httptest::rmTree(dir);
}
