// The HTTP object's OAuth, retry and S3 properties, the background response holder, progress
// through the event recorder, and three proxy and redirect cases against real peers: Digest
// to an origin behind a squid CONNECT tunnel, two 407 answers in a row, and HEAD answered
// with 302 (nginx), each with curl making the same request as reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/TestTools.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/HttpObjPeer.h"
#include "http/TunnelPeers.h"
#include "common/TestSkip.h"

using namespace velmora;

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

std::string text(void (ClsHttp::*getter)(XString &), ClsHttp &h)
{
    XString out;
    (h.*getter)(out);
    return out.getUtf8();
}

bool has(const std::string &t, const char *what) { return t.find(what) != std::string::npos; }

struct Got {
    bool ok;
    std::string body, err;
    int status;
};

Got quick(ClsHttp &h, const char *verb, const std::string &url, ProgressEvent *ev = nullptr)
{
    X u(url);
    XString out, err;
    Got g;
    if (!strcmp(verb, "GET")) {
        g.ok = h.QuickGetStr(u, out, ev);
    } else {
        CritSecExitor cs(&h);
        LogContextExitor ctx(h, "QuickHead");
        g.ok = h.quickRequestStr(verb, u, out, nullptr, h.mlog());
    }
    g.body = out.getUtf8();
    g.status = h.get_LastStatus();
    h.get_LastErrorText(err);
    g.err = err.getUtf8();
    return g;
}

std::string curl(const std::string &args)
{
    std::string out;
    if (testcommon::runTool("curl -s --http1.1 --cacert " + nettest::testPkiDir() + "/ca.crt " + args, nullptr, out) != 0)
        return "<curl failed>";
    return out;
}

// Counts the events that reach the application.
struct CountingEvent : ProgressEvent {
    int percentCalls = 0, lastPercent = -1, infos = 0, beginReceive = 0;
    void pevPercentDone(int percent, bool &abort) override
    {
        ++percentCalls;
        lastPercent = percent;
        abort = false;
    }
    void pevProgressInfo(const char *, const char *) override { ++infos; }
    void pevHttpBeginReceive() override { ++beginReceive; }
};

} // namespace

// ---------------------------------------------------------------- properties

TEST(HttpObjGaps, OAuthRetryAndS3Properties)
{
    Obj o;
    struct TextProp {
        void (ClsHttp::*get)(XString &);
        void (ClsHttp::*put)(XString &);
        const char *initial;
    } props[] = {
        {&ClsHttp::get_OAuthRealm, &ClsHttp::put_OAuthRealm, ""},
        {&ClsHttp::get_OAuthCallback, &ClsHttp::put_OAuthCallback, ""},
        {&ClsHttp::get_OAuthConsumerKey, &ClsHttp::put_OAuthConsumerKey, ""},
        {&ClsHttp::get_OAuthConsumerSecret, &ClsHttp::put_OAuthConsumerSecret, ""},
        {&ClsHttp::get_OAuthToken, &ClsHttp::put_OAuthToken, ""},
        {&ClsHttp::get_OAuthTokenSecret, &ClsHttp::put_OAuthTokenSecret, ""},
        {&ClsHttp::get_OAuthVerifier, &ClsHttp::put_OAuthVerifier, ""},
        {&ClsHttp::get_AwsAccessKey, &ClsHttp::put_AwsAccessKey, ""},
        {&ClsHttp::get_AwsSecretKey, &ClsHttp::put_AwsSecretKey, ""},
        {&ClsHttp::get_AwsEndpoint, &ClsHttp::put_AwsEndpoint, "s3.amazonaws.com"},
        {&ClsHttp::get_AwsRegion, &ClsHttp::put_AwsRegion, "us-east-1"},
    };
    int i = 0;
    for (const TextProp &p : props) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(p.get, o.h), p.initial);
        std::string v = "value " + std::to_string(i++) + " caf\xC3\xA9";
        X x(v);
        (o.h.*p.put)(x);
        EXPECT_EQ(text(p.get, o.h), v);
    }
    X sig("HMAC-SHA256");
    o.h.put_OAuthSigMethod(sig);
    EXPECT_EQ(text(&ClsHttp::get_OAuthSigMethod, o.h), "HMAC-SHA256");
    EXPECT_EQ(std::string(o.h.m_ctl.m_oauth1.m_realm.getString()), "value 0 caf\xC3\xA9");

    // The AWS secret is not held in clear.
    X secret("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    o.h.put_AwsSecretKey(secret);
    EXPECT_EQ(text(&ClsHttp::get_AwsSecretKey, o.h), "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    const unsigned char *raw = (const unsigned char *)&o.h.m_awsS3;
    EXPECT_EQ(std::string((const char *)raw, sizeof(o.h.m_awsS3)).find("wJalrXUtnFEMI"), std::string::npos);
    X empty("");
    o.h.put_AwsSecretKey(empty);
    EXPECT_EQ(text(&ClsHttp::get_AwsSecretKey, o.h), "");

    EXPECT_EQ(o.h.get_AwsSignatureVersion(), 4);
    struct {
        int in, out;
    } versions[] = {{2, 2}, {3, 2}, {-1, 2}, {4, 4}, {5, 4}, {1000, 4}};
    for (auto v : versions) {
        o.h.put_AwsSignatureVersion(v.in);
        EXPECT_EQ(o.h.get_AwsSignatureVersion(), v.out) << v.in;
    }
    X sub("??acl&versionId=3");
    o.h.put_AwsSubResources(sub);
    EXPECT_EQ(text(&ClsHttp::get_AwsSubResources, o.h), "acl&versionId=3");
    EXPECT_TRUE(o.h.get_S3Ssl());
    o.h.put_S3Ssl(false);
    EXPECT_FALSE(o.h.get_S3Ssl());

    EXPECT_EQ(o.h.get_UnavailableRetryCount(), 0);
    EXPECT_EQ(o.h.get_UnavailableRetryWaitMs(), 2000);
    o.h.put_UnavailableRetryCount(3);
    o.h.put_UnavailableRetryWaitMs(150);
    EXPECT_EQ(o.h.m_ctl.m_unavailableRetryCount, 3);
    EXPECT_EQ(o.h.m_ctl.m_unavailableRetryWaitMs, 150);
}

TEST(HttpObjGaps, BackgroundResponseHolder)
{
    Obj o;
    EXPECT_FALSE(o.h.hasBgResponse());
    EXPECT_EQ(o.h.takeBgResponse(), nullptr);
    ClsHttpRequest *a = ClsHttpRequest::createNewCls();
    ClsHttpRequest *b = ClsHttpRequest::createNewCls();
    ASSERT_TRUE(a && b);
    o.h.setBgResponse(a);
    EXPECT_TRUE(o.h.hasBgResponse());
    o.h.setBgResponse(a);  // the same object again: held once
    o.h.setBgResponse(b);  // a released here
    ClsBase *got = o.h.takeBgResponse();
    EXPECT_EQ(got, b);
    EXPECT_FALSE(o.h.hasBgResponse());
    o.h.setBgResponse(got);
    o.h.setBgResponse(nullptr);
    EXPECT_FALSE(o.h.hasBgResponse());
    // One left held is released with the object (the leak checker sees to that).
    o.h.setBgResponse(ClsHttpRequest::createNewCls());
}

// ---------------------------------------------------------------- progress

TEST(HttpObjGaps, ProgressGoesThroughTheEventRecorder)
{
    httptest::trustTestRoot();
    httptest::ObjNginx *n = httptest::objNginx();
    if (!n)
        VM_SKIP(package) << "nginx or openssl not available";
    const std::string url = "http://127.0.0.1:" + std::to_string(n->port) + "/e65537.html";
    Obj o;
    o.h.put_KeepEventLog(true);
    CountingEvent ev;
    Got g = quick(o.h, "GET", url, &ev);
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.body.size(), 65537u);
    // The application saw the events, the recorder kept them, and the remaining percentage
    // was consumed at the end.
    EXPECT_GT(ev.infos, 0);
    EXPECT_EQ(ev.beginReceive, 1);
    EXPECT_GT(ev.percentCalls, 0);
    EXPECT_EQ(ev.lastPercent, 100);
    int recorded = o.h.get_EventLogCount();
    EXPECT_GT(recorded, 0);
    bool sawBegin = false;
    for (int i = 0; i < recorded; ++i) {
        XString name;
        o.h.EventLogName(i, name);
        if (std::string(name.getUtf8()) == "HttpRequestBegin") sawBegin = true;
    }
    EXPECT_TRUE(sawBegin);
    EXPECT_EQ(o.h.bgEventLog().m_appEvent, nullptr);
    EXPECT_EQ(o.h.bgEventLog().m_lastPercentDone.load(), 100);

    // The next call starts with an empty record, and an abort requested before it is cleared.
    o.h.BgTaskAbort();
    g = quick(o.h, "GET", url);
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GT(o.h.get_EventLogCount(), 0);
    EXPECT_LE(o.h.get_EventLogCount(), recorded);
    o.h.put_KeepEventLog(false);
    g = quick(o.h, "GET", url);
    EXPECT_EQ(o.h.get_EventLogCount(), 0);
}

// ---------------------------------------------------------------- proxies and redirects

#define NEED_TUNNEL(t)                                                                                                 \
    httptest::TunnelPeers &t = httptest::tunnelPeers();                                                                \
    if (!t.up())                                                                                                       \
        VM_SKIP_FOR(t.why);                                                                                         \
    httptest::trustTestRoot()

void useSquid(ClsHttp &h, httptest::TunnelPeers &t, const char *password)
{
    X host("127.0.0.1"), user("quser"), pass(password);
    h.put_ProxyDomain(host);
    h.put_ProxyPort(t.squidPort);
    h.put_ProxyLogin(user);
    h.put_ProxyPassword(pass);
}

TEST(HttpObjTunnel, DigestThroughSquidTunnel)
{
    NEED_TUNNEL(t);
    for (int explicitDigest = 0; explicitDigest < 2; ++explicitDigest) {
        SCOPED_TRACE(explicitDigest ? "DigestAuth set" : "Digest learnt from the 401");
        const std::string path = "/digest/page" + std::to_string(explicitDigest) + "?x=1&y=%20";
        Obj o;
        useSquid(o.h, t, "qpass");
        X login("tuser"), pw("t-pass");
        o.h.put_Login(login);
        o.h.put_Password(pw);
        if (explicitDigest) o.h.put_DigestAuth(true);
        Got g = quick(o.h, "GET", t.originUrl(path));
        EXPECT_TRUE(g.ok) << g.err;
        EXPECT_EQ(g.status, 200);
        EXPECT_EQ(g.body, "digest tunnel ok");
        // The origin saw the request without credentials, then one Digest answer it accepted.
        std::vector<std::string> a = t.auths(path);
        // The origin saw the first request without Digest (with AuthMethod empty, Basic goes
        // out over TLS at once), then one Digest answer that it accepted.
        ASSERT_EQ(a.size(), 2u) << g.err;
        EXPECT_EQ(a[0], explicitDigest ? "-" : "Basic dHVzZXI6dC1wYXNz");
        EXPECT_EQ(a[1].compare(0, 7, "Digest "), 0);
        EXPECT_TRUE(has(a[1], "qop=auth")) << a[1];
        EXPECT_TRUE(has(a[1], ("uri=\"" + path + "\"").c_str())) << a[1];
    }
    // squid tunnelled both (it logs a tunnel when it closes, here with the objects' pools).
    for (int i = 0; i < 500 && t.squidLines("TCP_TUNNEL/200").size() < 2; ++i) usleep(10000);
    EXPECT_GE(t.squidLines("TCP_TUNNEL/200").size(), 2u);
    // curl, the reference, gets the same through the same tunnel.
    const std::string path = "/digest/curl";
    EXPECT_EQ(curl("--proxy http://quser:qpass@127.0.0.1:" + std::to_string(t.squidPort) +
                   " --digest -u tuser:t-pass '" + t.originUrl(path) + "'"),
              "digest tunnel ok");
    EXPECT_EQ(t.auths(path).size(), 2u);
}

TEST(HttpObjTunnel, WrongDigestPasswordThroughTunnelFailsWith401)
{
    NEED_TUNNEL(t);
    const std::string path = "/digest/wrong";
    Obj o;
    useSquid(o.h, t, "qpass");
    X login("tuser"), pw("not-it");
    o.h.put_Login(login);
    o.h.put_Password(pw);
    Got g = quick(o.h, "GET", t.originUrl(path));
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.status, 401);
    EXPECT_EQ(t.auths(path).size(), 2u);  // one answer to the challenge, no loop
}

TEST(HttpObjTunnel, TwoProxy407sInARow)
{
    NEED_TUNNEL(t);
    httptest::ObjNginx *n = httptest::objNginx();
    // A wrong proxy password: squid answers 407, the object learns Basic and retries once,
    // squid answers 407 again and the call ends there with the status.
    struct Case {
        const char *name;
        std::string url, squidMark;
        const char *retryLine;
        const char *learnt;
    };
    std::vector<Case> cases = {{"CONNECT tunnel", t.originUrl("/plain/407"), "CONNECT 127.0.0.1:",
                                "Re-sending with Basic Authorization header...", ""}};
    if (n)
        cases.push_back({"forwarded GET", "http://127.0.0.1:" + std::to_string(n->port) + "/two407/page",
                         "/two407/page", "Retrying the HTTP request with the indicated proxy authentication method.",
                         "basic"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t deniedBefore = 0;
        for (const std::string &l : t.squidLines(c.squidMark))
            if (has(l, "/407")) ++deniedBefore;
        Obj o;
        useSquid(o.h, t, "wrong-proxy-password");
        Got g = quick(o.h, "GET", c.url);
        EXPECT_FALSE(g.ok);
        EXPECT_EQ(g.status, 407) << g.err;
        EXPECT_TRUE(has(g.err, c.retryLine)) << g.err;
        // squid writes its access log after the answer has gone out: wait (bounded) for both
        // denials to appear before counting them.
        auto deniedNow = [&] {
            size_t d = 0;
            for (const std::string &l : t.squidLines(c.squidMark))
                if (has(l, "/407")) ++d;
            return d;
        };
        size_t denied = deniedNow();
        for (int i = 0; i < 300 && denied - deniedBefore < 2; ++i) {
            usleep(10000);
            denied = deniedNow();
        }
        EXPECT_EQ(denied - deniedBefore, 2u);
        XString method;
        o.h.get_ProxyAuthMethod(method);
        EXPECT_STREQ(method.getUtf8(), c.learnt);
    }
    EXPECT_TRUE(t.auths("/plain/407").empty());  // nothing reached the origin
}

TEST(HttpObjRedirect, HeadAnsweredWith302IsNotFollowed)
{
    httptest::trustTestRoot();
    httptest::ObjNginx *n = httptest::objNginx();
    if (!n)
        VM_SKIP(package) << "nginx or openssl not available";
    const std::string base = "http://127.0.0.1:" + std::to_string(n->port);
    Obj o;
    Got g = quick(o.h, "HEAD", base + "/same?head302");
    EXPECT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.status, 302);
    EXPECT_EQ(g.body, "");
    EXPECT_FALSE(o.h.get_WasRedirected());
    // nginx saw one HEAD and no request of the target.
    std::vector<std::vector<std::string>> l = n->lines("/same?head302", 1);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0][1], "HEAD");
    EXPECT_EQ(l[0][6], "302");
    EXPECT_TRUE(n->readLines("/land?head302").empty());
    // The connection is still in step: the next request on it works (same connection).
    Got next = quick(o.h, "GET", base + "/land?after302");
    EXPECT_TRUE(next.ok) << next.err;
    EXPECT_EQ(next.body, "landed");
    std::vector<std::vector<std::string>> l2 = n->lines("/land?after302", 1);
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_EQ(l2[0][8], l[0][8]);
    // curl -I reports the same status and does not follow either.
    std::string head = curl("-I '" + base + "/same?head302curl'");
    EXPECT_EQ(head.compare(0, 12, "HTTP/1.1 302"), 0) << head;
    EXPECT_TRUE(n->readLines("/land?head302curl").empty());
}
