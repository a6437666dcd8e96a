// QuickGetStr end to end against nginx on loopback, with curl as the reference where it
// makes the same request: status rule and LastResponseBody, redirect chains, URL variables,
// the retry on a kept connection the server closed, credentials kept to their origin, Basic
// over https and http, 303, cookies and the disk cache with revalidation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/XString.h"
#include "http/ApacheDigestPeer.h"
#include "http/ClsCache.h"
#include "http/ClsHttp.h"
#include "http/HttpCachePolicy.h"
#include "http/HttpObjPeer.h"
#include "http/HttpbinPeer.h"
#include "http/KdcPeer.h"
#include "http/ProxyPeers.h"
#include "common/TestSkip.h"

using namespace velmora;
using httptest::ObjNginx;

namespace {

struct X : XString {
    explicit X(const char *s) { setFromUtf8(s); }
    explicit X(const std::string &s) { setFromUtf8(s.c_str()); }
};

struct Obj {
    Obj() : h(*ClsHttp::createNewCls()) {}
    ~Obj() { h.decRefCount(); }
    ClsHttp &h;
};

ObjNginx *peer()
{
    httptest::trustTestRoot();
    return httptest::objNginx();
}

std::string base(ObjNginx *n, const char *host = "127.0.0.1")
{
    return std::string("http://") + host + ":" + std::to_string(n->port);
}

struct Got {
    bool ok;
    std::string body;
    int status;
    std::string err;
};

Got get(ClsHttp &h, const std::string &url)
{
    X u(url);
    XString out, err;
    Got g;
    g.ok = h.QuickGetStr(u, out, nullptr);
    g.body = out.getUtf8();
    g.status = h.get_LastStatus();
    h.get_LastErrorText(err);
    g.err = err.getUtf8();
    return g;
}

// A query that no other request of the process uses, so that the access-log lines of this
// request are told apart (also under --gtest_repeat).
std::string uniq()
{
    static int n = 0;
    return "?u" + std::to_string(++n);
}

bool has(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

} // namespace

#define NEED_PEER(n)                                                                                                   \
    ObjNginx *n = peer();                                                                                              \
    if (!n)                                                                                                            \
    VM_SKIP(package) << "nginx or openssl not available"

TEST(HttpObjNginx, PlainAndTlsMatchCurl)
{
    NEED_PEER(n);
    Obj o;
    std::string gz = "/gz/gz.txt" + uniq();
    std::string urls[] = {base(n) + "/index.html", "https://127.0.0.1:" + std::to_string(n->tlsPort) + "/index.html",
                          base(n) + gz};
    for (const std::string &u : urls) {
        Got g = get(o.h, u);
        EXPECT_TRUE(g.ok) << u << "\n" << g.err;
        EXPECT_EQ(g.status, 200);
        EXPECT_EQ(g.body, httptest::curlGet(u)) << u;
    }
    XString ct;
    o.h.get_LastContentType(ct);
    EXPECT_TRUE(has(ct.getUtf8(), "text/plain"));
    EXPECT_EQ(n->lines(gz, 2).size(), 2u); // ours and curl's
}

TEST(HttpObjNginx, NotFoundFailsAndKeepsBody)
{
    NEED_PEER(n);
    Obj o;
    Got g = get(o.h, base(n) + "/nf1/x");
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.status, 404);
    EXPECT_EQ(g.body.size(), 65536u);
    EXPECT_TRUE(has(g.err, "Returning failed status because of HTTP response code."));
    XString kept;
    o.h.get_LastResponseBody(kept);
    EXPECT_EQ(std::string(kept.getUtf8()), g.body);
    EXPECT_EQ(g.body, httptest::curlGet(base(n) + "/nf1/x"));

    g = get(o.h, base(n) + "/nf2/x");
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.body.size(), 65537u);
    o.h.get_LastResponseBody(kept);
    EXPECT_TRUE(kept.isEmpty());
    o.h.put_KeepResponseBody(true);
    g = get(o.h, base(n) + "/nf2/x");
    o.h.get_LastResponseBody(kept);
    EXPECT_EQ(std::string(kept.getUtf8()).size(), 65537u);
}

TEST(HttpObjNginx, RedirectChains)
{
    NEED_PEER(n);
    Obj o;
    Got g = get(o.h, base(n) + "/r2"); // 16 redirects
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(g.body, "end of chain");
    EXPECT_TRUE(o.h.get_WasRedirected());
    XString fin;
    o.h.get_FinalRedirectUrl(fin);
    EXPECT_EQ(std::string(fin.getUtf8()), base(n) + "/r18");

    g = get(o.h, base(n) + "/r1"); // the 17th redirect is returned
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 302);
    EXPECT_TRUE(has(g.err, "Redirect count is greater than 16, no longer following redirects."));

    o.h.put_FollowRedirects(false);
    g = get(o.h, base(n) + "/same");
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.status, 302);
}

TEST(HttpObjNginx, UrlVariables)
{
    NEED_PEER(n);
    Obj o;
    X name("file"), value("index.html");
    o.h.SetUrlVar(name, value);
    Got g = get(o.h, base(n) + "/{$file}");
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.body, httptest::curlGet(base(n) + "/index.html"));
}

TEST(HttpObjNginx, RetryWhenKeptConnectionWasClosed)
{
    NEED_PEER(n);
    Obj o;
    std::string path = "/index.html" + uniq();
    std::string u = "http://127.0.0.1:" + std::to_string(n->kaPort) + path;
    Got g = get(o.h, u);
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_EQ(o.h.m_pool.getNumConnections(), 1);
    usleep(1600 * 1000); // past the server's 1 s keep-alive time-out
    g = get(o.h, u);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 200);
    // The second request went out on a new connection.
    std::vector<std::string> conns;
    for (int i = 0; i < 500 && conns.size() < 2; ++i) {
        conns.clear();
        for (auto &l : n->readLines(path))
            if (l[0] == "127.0.0.1:" + std::to_string(n->kaPort))
                conns.push_back(l[8]);
        if (conns.size() < 2)
            usleep(10000);
    }
    ASSERT_EQ(conns.size(), 2u) << nettest::readWholeFile(n->dir + "/access.log");
    EXPECT_NE(conns[0], conns[1]);
}

// Basic goes only to the origin of the call; another host, another port or a downgrade to
// http gets neither the Authorization field nor Basic; the settings stay as they were.
TEST(HttpObjNginx, CredentialsStayWithTheirOrigin)
{
    NEED_PEER(n);
    Obj o;
    X login("alice"), pw("wonder"), hdrName("Authorization"), hdrValue("Bearer custom");
    o.h.put_Login(login);
    o.h.put_Password(pw);
    o.h.put_BasicAuth(true);
    struct Row {
        const char *path;
        const char *landAddr; // where /land was served
        bool credentials;
    } rows[] = {
        {"/same", "127.0.0.1", true},
        {"/cross-host", "127.0.0.2", false},
        {"/cross-port", "127.0.0.1", false},
    };
    // The log lines of the redirect and of its landing, for a request tagged with its query.
    auto tagged = [&](const char *path) {
        std::string q = uniq();
        Got g = get(o.h, base(n) + path + q);
        EXPECT_TRUE(g.ok) << path << "\n" << g.err;
        EXPECT_EQ(g.body, "landed");
        auto a = n->lines(path + q, 1), b = n->lines("/land" + q, 1);
        EXPECT_EQ(a.size(), 1u);
        EXPECT_EQ(b.size(), 1u);
        return std::make_pair(a.empty() ? std::vector<std::string>(9) : a[0],
                              b.empty() ? std::vector<std::string>(9) : b[0]);
    };
    for (const Row &r : rows) {
        auto l = tagged(r.path);
        EXPECT_EQ(l.second[0].compare(0, strlen(r.landAddr), r.landAddr), 0) << l.second[0];
        EXPECT_EQ(l.second[2] != "-", r.credentials) << r.path << ": " << l.second[2];
        EXPECT_TRUE(has(l.first[2], "Basic ")) << l.first[2];
    }
    // An explicit Authorization field and a bearer token: kept for the same host, not sent
    // to another; the object keeps both.
    o.h.put_BasicAuth(false);
    o.h.SetRequestHeader(hdrName, hdrValue);
    auto l = tagged("/cross-host");
    EXPECT_EQ(l.first[2], "Bearer custom");
    EXPECT_EQ(l.second[2], "-");
    XString still;
    EXPECT_TRUE(o.h.GetRequestHeader(hdrName, still));
    EXPECT_STREQ(still.getUtf8(), "Bearer custom");
    o.h.RemoveRequestHeader(hdrName);
    X token("tok123");
    o.h.put_AuthToken(token);
    l = tagged("/cross-host");
    EXPECT_EQ(l.first[2], "Bearer tok123");
    EXPECT_EQ(l.second[2], "-");
    XString t;
    o.h.get_AuthToken(t);
    EXPECT_STREQ(t.getUtf8(), "tok123");
    XString l2;
    o.h.get_Login(l2);
    EXPECT_STREQ(l2.getUtf8(), "alice");

    // https to http on the same host: nothing goes in clear.
    Obj o2;
    o2.h.put_Login(login);
    o2.h.put_Password(pw);
    std::string q = uniq();
    Got g = get(o2.h, "https://127.0.0.1:" + std::to_string(n->tlsPort) + "/to-plain" + q);
    EXPECT_TRUE(g.ok) << g.err;
    auto a = n->lines("/to-plain" + q, 1), b = n->lines("/land" + q, 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(has(a[0][2], "Basic "));
    EXPECT_EQ(b[0][2], "-");
}

TEST(HttpObjNginx, BasicOverHttpsAndHttp)
{
    NEED_PEER(n);
    Obj o;
    X login("alice"), pw("wonder");
    std::string tls = "https://127.0.0.1:" + std::to_string(n->tlsPort) + "/basic/index.html";
    std::string plain = base(n) + "/basic/index.html";
    Got g = get(o.h, tls); // no password: the 401 is returned
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.status, 401);
    o.h.put_Login(login);
    o.h.put_Password(pw);
    g = get(o.h, tls);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 200);

    Obj p;
    p.h.put_Login(login);
    p.h.put_Password(pw);
    g = get(p.h, plain);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.status, 401);
    EXPECT_TRUE(has(g.err, "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS"));
    EXPECT_TRUE(has(g.err, "Set the BasicAuth property to explicitly request Basic authentication"));
    p.h.put_BasicAuth(true);
    g = get(p.h, plain);
    EXPECT_TRUE(g.ok) << g.err;

    // Credentials in the request URL count for that call only.
    Obj q;
    g = get(q.h, "http://alice:wonder@127.0.0.1:" + std::to_string(n->port) + "/basic/index.html");
    EXPECT_FALSE(g.ok); // plain http: Basic is refused without BasicAuth
    q.h.put_BasicAuth(true);
    g = get(q.h, "http://alice:wonder@127.0.0.1:" + std::to_string(n->port) + "/basic/index.html");
    EXPECT_TRUE(g.ok) << g.err;
    XString l;
    q.h.get_Login(l);
    EXPECT_TRUE(l.isEmpty());
    g = get(q.h, plain);
    EXPECT_EQ(g.status, 401);
}

TEST(HttpObjNginx, SeeOtherBecomesGet)
{
    NEED_PEER(n);
    Obj o;
    std::string q = uniq();
    X u(base(n) + "/see-other" + q);
    XString out;
    EXPECT_TRUE(o.h.QuickDeleteStr(u, out, nullptr));
    EXPECT_STREQ(out.getUtf8(), "landed");
    auto a = n->lines("/see-other" + q, 1), b = n->lines("/land" + q, 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0][1], "DELETE");
    EXPECT_EQ(b[0][1], "GET");
}

TEST(HttpObjNginx, CookiesFollowTheirHost)
{
    NEED_PEER(n);
    Obj o;
    X mem("memory");
    o.h.put_CookieDir(mem);
    std::string q = uniq(), q2 = uniq();
    Got g = get(o.h, base(n) + "/setcookie" + q);
    EXPECT_TRUE(g.ok) << g.err;
    auto a = n->lines("/land" + q, 1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0][3], "sid=s1");
    get(o.h, base(n, "127.0.0.2") + "/land" + q2);
    auto b = n->lines("/land" + q2, 1);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0][3], "-");
}

TEST(HttpObjNginx, CacheFreshHitAndRevalidation)
{
    NEED_PEER(n);
    Obj o;
    std::string root = httptest::tempDir("vm_objcache");
    X r(root);
    o.h.SetCacheDir(r);
    o.h.put_FetchFromCache(true);
    o.h.put_UpdateCache(true);

    // Fresh (max-age=3600): the second request is not sent.
    std::string ci = "/c/index.html" + uniq();
    std::string u = base(n) + ci;
    Got g = get(o.h, u);
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_FALSE(o.h.get_LastWasCacheHit());
    g = get(o.h, u);
    EXPECT_TRUE(g.ok);
    EXPECT_TRUE(o.h.get_LastWasCacheHit());
    EXPECT_EQ(g.body, httptest::curlGet(u));
    EXPECT_EQ(n->lines(ci, 2).size(), 2u); // ours and curl's

    // Stored as already expired (clock set back): revalidated with the ETag; the 304's
    // max-age makes the entry fresh again.
    httptest::writeFile(n->dir + "/www/page.txt", "first version of the page\n");
    std::string touched;
    testcommon::runTool("touch -d '-1 hour' " + n->dir + "/www/page.txt", nullptr, touched);
    std::string cp = "/c/page.txt" + uniq();
    std::string u2 = base(n) + cp;
    HttpCachePolicy::setClockForTesting(ClsCache::nowOle() - 30.0);
    g = get(o.h, u2);
    HttpCachePolicy::setClockForTesting(0.0);
    ASSERT_TRUE(g.ok);
    g = get(o.h, u2);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_TRUE(o.h.get_LastWasCacheHit());
    EXPECT_EQ(g.body, "first version of the page\n");
    auto l = n->lines(cp, 2);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1][6], "304");
    EXPECT_EQ(l[1][4].compare(0, 4, "\\x22"), 0) << l[1][4]; // the ETag as received, quotes included
    g = get(o.h, u2);
    EXPECT_TRUE(o.h.get_LastWasCacheHit());
    EXPECT_EQ(n->lines(cp).size(), 2u); // fresh again: not sent

    // Without an ETag: If-Modified-Since carries the stored Last-Modified; a changed page
    // is delivered, not the stored one.
    std::string mp = "/m/page.txt" + uniq();
    std::string u3 = base(n) + mp;
    HttpCachePolicy::setClockForTesting(ClsCache::nowOle() - 30.0);
    g = get(o.h, u3);
    HttpCachePolicy::setClockForTesting(0.0);
    ASSERT_TRUE(g.ok);
    // The 304 extends the entry by the Last-Modified heuristic; with the clock set back the
    // extension ends in the past, so the next request revalidates again.
    HttpCachePolicy::setClockForTesting(ClsCache::nowOle() - 30.0);
    g = get(o.h, u3);
    HttpCachePolicy::setClockForTesting(0.0);
    EXPECT_TRUE(o.h.get_LastWasCacheHit());
    l = n->lines(mp, 2);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1][4], "-");
    EXPECT_NE(l[1][5], "-");
    EXPECT_EQ(l[1][6], "304");
    httptest::writeFile(n->dir + "/www/page.txt", "second version of the page\n");
    std::string out;
    testcommon::runTool("touch -d '+5 seconds' " + n->dir + "/www/page.txt", nullptr, out);
    g = get(o.h, u3);
    EXPECT_TRUE(g.ok);
    EXPECT_FALSE(o.h.get_LastWasCacheHit());
    EXPECT_EQ(g.body, "second version of the page\n");
    httptest::rmTree(root);
}

// Digest through the object against apache2's mod_auth_digest: one answered 401.
TEST(HttpObjApache, DigestOpensTheProtectedPage)
{
    httptest::Apache &ap = httptest::apache();
    if (!ap.up)
        VM_SKIP_FOR(ap.why);
    Obj o;
    X login("duser"), pw("dpass"), bad("nope");
    o.h.put_Login(login);
    o.h.put_Password(pw);
    std::string u = "http://127.0.0.1:" + std::to_string(ap.port) + "/digest/index.html";
    Got g = get(o.h, u);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.body, "digest ok\n");
    XString sent;
    o.h.get_LastHeader(sent);
    EXPECT_TRUE(has(sent.getUtf8(), "Authorization: Digest ")) << sent.getUtf8();
    o.h.put_Password(bad);
    g = get(o.h, u);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.status, 401); // the answer is sent once; the second 401 is final
}

// nginx asks for a client certificate: 400 without one, 200 after each install, and every
// install empties the pool and its saved TLS sessions.
TEST(HttpObjNginx, ClientCertificates)
{
    NEED_PEER(n);
    if (!n->haveClientCert)
        VM_SKIP(peer) << "no client certificate could be made";
    std::string u = "https://127.0.0.1:" + std::to_string(n->certPort) + "/index.html";
    std::string curlOut;
    testcommon::runTool("curl -s -o /dev/null -w '%{http_code}' --cacert " + nettest::testPkiDir() + "/ca.crt --cert " +
                            n->dir + "/client.pem '" + u + "'",
                        nullptr, curlOut);
    EXPECT_EQ(curlOut, "200");
    Obj o;
    Got g = get(o.h, u);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.status, 400);
    EXPECT_EQ(o.h.m_pool.getNumConnections(), 1);
    X pem(n->dir + "/client.pem"), none(""), pfx(n->dir + "/client.pfx"), pfxPass("pfxpass");
    ASSERT_TRUE(o.h.SetSslClientCertPem(pem, none));
    EXPECT_EQ(o.h.m_pool.getNumConnections(), 0);
    EXPECT_EQ(o.h.m_pool.getNumTlsSessions(), 0);
    g = get(o.h, u);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 200);
    ASSERT_TRUE(o.h.SetSslClientCertPfx(pfx, pfxPass));
    EXPECT_EQ(o.h.m_pool.getNumConnections(), 0);
    EXPECT_EQ(o.h.m_pool.getNumTlsSessions(), 0);
    g = get(o.h, u);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 200);
}

namespace {

// The scripted NTLM server (data/ntlm_peer.py), once per process.
struct NtlmPeer {
    std::string dir;
    int port = 0;
    bool up = false;
    std::unique_ptr<nettest::Peer> proc;
    NtlmPeer()
    {
        dir = httptest::tempDir("vm_ntlmpeer");
        port = nettest::freePort();
        proc.reset(new nettest::Peer({"/usr/bin/python3", VELMORA_TEST_DATA_DIR "/ntlm_peer.py", std::to_string(port),
                                      "nuser", "n-pass!", dir + "/auth.log"}));
        up = nettest::waitForTcp(port, AF_INET, 10000);
    }
    ~NtlmPeer()
    {
        proc.reset();
        httptest::rmTree(dir);
    }
    std::vector<std::string> log()
    {
        std::vector<std::string> v;
        std::ifstream f(dir + "/auth.log");
        std::string line;
        while (std::getline(f, line))
            v.push_back(line);
        return v;
    }
};

NtlmPeer &ntlmPeer()
{
    static NtlmPeer p;
    return p;
}

} // namespace

// A 401 asking for NTLM with a Login set: two further requests, type 1 then type 3, each
// token sent once; the server checks the NTLMv2 proof.
TEST(HttpObjNtlm, TwoExtraRequestsEachTokenOnce)
{
    NtlmPeer &p = ntlmPeer();
    if (!p.up)
        VM_SKIP(peer) << "the python NTLM peer did not start";
    for (int right = 1; right >= 0; --right) {
        SCOPED_TRACE(right ? "right password" : "wrong password");
        Obj o;
        X login("nuser"), pw(right ? "n-pass!" : "wrong");
        o.h.put_Login(login);
        o.h.put_Password(pw);
        size_t before = p.log().size();
        Got g = get(o.h, "http://127.0.0.1:" + std::to_string(p.port) + "/page");
        std::vector<std::string> l = p.log();
        ASSERT_EQ(l.size(), before + 3);
        EXPECT_EQ(l[before], "-");
        EXPECT_EQ(l[before + 1].compare(0, 5, "NTLM "), 0);
        EXPECT_EQ(l[before + 2].compare(0, 5, "NTLM "), 0);
        EXPECT_NE(l[before + 1], l[before + 2]);
        if (right) {
            EXPECT_TRUE(g.ok) << g.err;
            EXPECT_EQ(g.body, "ntlm ok");
        } else {
            EXPECT_FALSE(g.ok);
            EXPECT_EQ(g.status, 401);
        }
    }
}

// squid (Basic its only scheme) answers the first request with 407; the object learns
// "basic" from Proxy-Authenticate and retries once.
TEST(HttpObjProxy, SquidBasicLearntFrom407)
{
    NEED_PEER(n);
    httptest::Nginx *ng = httptest::nginx();
    if (!ng)
        VM_SKIP(package) << "nginx not available";
    httptest::Proxies *px = httptest::proxies(*ng);
    if (!px || !px->squidPort)
        VM_SKIP(package) << "squid not available";
    Obj o;
    X host("127.0.0.1"), user("quser"), pass("qpass");
    o.h.put_ProxyDomain(host);
    o.h.put_ProxyPort(px->squidPort);
    o.h.put_ProxyLogin(user);
    o.h.put_ProxyPassword(pass);
    std::string u = base(n) + "/index.html";
    Got g = get(o.h, u);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.body, httptest::curlGet(u));
    XString method;
    o.h.get_ProxyAuthMethod(method);
    EXPECT_STREQ(method.getUtf8(), "basic") << g.err;
    EXPECT_TRUE(has(g.err, "Retrying the HTTP request with the indicated proxy authentication method.")) << g.err;
}

namespace {

// apache2 with mod_auth_gssapi (krb5 only) and the keytab of HTTP/localhost from the KDC,
// once per process; started after the KDC so that it reads the KDC's KRB5_CONFIG.
struct GssApache {
    std::string dir, why;
    int port = 0;
    bool up = false;
    std::unique_ptr<nettest::Peer> httpd;
    GssApache()
    {
        httptest::KdcEnv &k = httptest::kdcEnv();
        if (!k.up) {
            why = "no KDC: " + k.why;
            return;
        }
        if (access("/usr/sbin/apache2", X_OK) != 0 ||
            access("/usr/lib/apache2/modules/mod_auth_gssapi.so", R_OK) != 0) {
            why = "apache2 or libapache2-mod-auth-gssapi is not installed";
            return;
        }
        dir = httptest::tempDir("vm_gssapache");
        chmod(dir.c_str(), 0755);
        chmod(k.dir.c_str(), 0755);
        chmod((k.dir + "/http.keytab").c_str(), 0644);
        chmod((k.dir + "/krb5.conf").c_str(), 0644);
        mkdir((dir + "/www").c_str(), 0755);
        mkdir((dir + "/www/gss").c_str(), 0755);
        httptest::writeFile(dir + "/www/gss/index.html", "negotiate ok\n");
        port = nettest::freePort();
        std::string mods;
        for (const char *m : {"mpm_event", "authn_core", "authz_core", "authz_user", "mime", "dir"})
            mods += std::string("LoadModule ") + m + "_module modules/mod_" + m + ".so\n";
        mods += "LoadModule auth_gssapi_module modules/mod_auth_gssapi.so\n";
        httptest::writeFile(
            dir + "/httpd.conf",
            "ServerRoot /usr/lib/apache2\nServerName localhost\nListen 127.0.0.1:" + std::to_string(port) +
                "\nPidFile " + dir + "/httpd.pid\nDefaultRuntimeDir " + dir + "\nErrorLog " + dir +
                "/error.log\nUser www-data\nGroup www-data\n"
                "TypesConfig /etc/mime.types\nDocumentRoot " +
                dir + "/www\n" + mods + "<Directory " + dir +
                "/www>\nRequire all granted\n</Directory>\n"
                "<Location /gss/>\nAuthType GSSAPI\nAuthName \"gss\"\nGssapiCredStore keytab:" +
                k.dir + "/http.keytab\nGssapiAllowedMech krb5\nRequire valid-user\n</Location>\n");
        httpd.reset(new nettest::Peer({"/usr/sbin/apache2", "-f", dir + "/httpd.conf", "-DFOREGROUND"}));
        up = nettest::waitForTcp(port, AF_INET, 10000);
        if (!up)
            why = "apache2 did not start";
    }
    ~GssApache()
    {
        httpd.reset();
        httptest::rmTree(dir);
    }
};

GssApache &gssApache()
{
    static GssApache a;
    return a;
}

} // namespace

// Negotiate with the ticket of the process's cache (empty Login, a password set as the
// scheme requires), as curl --negotiate -u : does.
TEST(HttpObjGss, NegotiateWithTheCurrentTicket)
{
    GssApache &ap = gssApache();
    if (!ap.up)
        VM_SKIP_FOR(ap.why);
    std::string u = "http://localhost:" + std::to_string(ap.port) + "/gss/index.html";
    if (nettest::haveTool("curl")) {
        std::string out;
        testcommon::runTool("curl -s -o /dev/null -w '%{http_code}' --negotiate -u : '" + u + "'", nullptr, out);
        EXPECT_EQ(out, "200");
    }
    Obj o;
    X pw("unused");
    o.h.put_Password(pw);
    Got g = get(o.h, u);
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.body, "negotiate ok\n");
    XString sent;
    o.h.get_LastHeader(sent);
    EXPECT_TRUE(has(sent.getUtf8(), "Authorization: Negotiate ")) << sent.getUtf8();
}

// httpbin's Digest endpoint (qop auth, and its session cookie on the challenge).
TEST(HttpObjHttpbin, DigestAuth)
{
    httptest::Httpbin &hb = httptest::httpbin();
    if (!hb.port)
        VM_SKIP(package) << "python3-httpbin or curl not available";
    Obj o;
    X login("huser"), pw("hpass"), mem("memory");
    o.h.put_CookieDir(mem);
    o.h.put_Login(login);
    o.h.put_Password(pw);
    Got g = get(o.h, "http://127.0.0.1:" + std::to_string(hb.port) + "/digest-auth/auth/huser/hpass");
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 200);
    EXPECT_TRUE(has(g.body, "\"authenticated\":true") || has(g.body, "\"authenticated\": true")) << g.body;
}
