// HttpConnPool: matching (host, port, TLS flag, route), order and eviction, idle limits with
// an injected tick (including its wrap), fresh connections for redirects with the old one
// kept alive by the exchange's reference, the saved TLS sessions, and the domain close.
#include <gtest/gtest.h>

#include <string>

#include "http/HttpConnPool.h"
#include "http/HttpConnTestUtil.h"
#include "system/Psdk.h"
#include "tls/TlsSessionInfo.h"

using namespace velmora;
using namespace httptest;

namespace {

unsigned int g_tick = 1000;
unsigned int fakeTick() { return g_tick; }

struct FakeClock {
    FakeClock() { Psdk::setTickSourceForTesting(fakeTick); }
    ~FakeClock() { Psdk::setTickSourceForTesting(nullptr); }
};

HttpConnection *get(HttpConnPool &pool, _clsTls &s, const char *host, int port, bool tls = false, bool fresh = false)
{
    HttpControl ctl;
    LogNull log;
    StringBuffer h(host);
    return pool.findAddHttpConn(h, port, tls, fresh, ctl, s, log);
}

TlsSessionInfo *fakeSession(unsigned char tag)
{
    TlsSessionInfo *s = new TlsSessionInfo();
    s->m_sessionId.appendCharN(tag, 32);
    s->m_masterSecret.appendCharN(tag, 48);
    return s;
}

} // namespace

TEST(HttpConnPool, ReuseOrderAndCase)
{
    FakeClock clock;
    TlsObj s;
    HttpConnPool pool;
    HttpConnection *a = get(pool, s.t, "a.example", 80);
    HttpConnection *b = get(pool, s.t, "b.example", 80);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, pool.connectionAt(0));
    EXPECT_EQ(a, get(pool, s.t, "A.EXAMPLE", 80));
    EXPECT_EQ(2, pool.getNumConnections());
    // Reuse moves it to the back (most recently used).
    EXPECT_EQ(b, pool.connectionAt(0));
    EXPECT_EQ(a, pool.connectionAt(1));
    EXPECT_NE(a, get(pool, s.t, "a.example", 81));
}

TEST(HttpConnPool, TlsFlagAndRouteSeparateConnections)
{
    FakeClock clock;
    TlsObj s;
    HttpConnPool pool;
    HttpConnection *plain = get(pool, s.t, "h.example", 8080, false);
    HttpConnection *secure = get(pool, s.t, "h.example", 8080, true);
    ASSERT_TRUE(plain && secure);
    EXPECT_NE(plain, secure);
    EXPECT_EQ(plain, get(pool, s.t, "h.example", 8080, false));
    EXPECT_EQ(secure, get(pool, s.t, "h.example", 8080, true));

    // Through a proxy: a different route, so neither direct connection is reused; plain and
    // TLS requests through the proxy (forwarding and tunnel) do not share either.
    XString px;
    px.appendUtf8("proxy.example");
    s.t.put_HttpProxyHostname(px);
    s.t.put_HttpProxyPort(3128);
    HttpConnection *fwd = get(pool, s.t, "h.example", 8080, false);
    HttpConnection *tun = get(pool, s.t, "h.example", 8080, true);
    EXPECT_NE(plain, fwd);
    EXPECT_NE(secure, tun);
    EXPECT_NE(fwd, tun);
    EXPECT_EQ(fwd, get(pool, s.t, "h.example", 8080, false));
    EXPECT_EQ(tun, get(pool, s.t, "h.example", 8080, true));
    StringBuffer key, part;
    LogNull log;
    HttpConnPool::requestKey(StringBuffer("h.example"), 8080, false, s.t, key, part, log);
    EXPECT_NE(std::string::npos, std::string(key.getString()).find("proxy.example:3128"));

    // A SOCKS route is another identity again.
    px.clear();
    s.t.put_HttpProxyHostname(px);
    s.t.put_SocksVersion(5);
    XString sh;
    sh.appendUtf8("127.0.0.1");
    s.t.put_SocksHostname(sh);
    s.t.put_SocksPort(1080);
    HttpConnection *socks = get(pool, s.t, "h.example", 8080, false);
    EXPECT_NE(plain, socks);
    EXPECT_NE(fwd, socks);
}

TEST(HttpConnPool, EvictionAndUnlimited)
{
    FakeClock clock;
    TlsObj s;
    {
        HttpConnPool pool;
        HttpConnection *first = get(pool, s.t, "h0", 80);
        for (int i = 1; i < 10; ++i)
            get(pool, s.t, ("h" + std::to_string(i)).c_str(), 80);
        EXPECT_EQ(10, pool.getNumConnections());
        EXPECT_EQ(first, pool.connectionAt(0));
        get(pool, s.t, "h10", 80);
        EXPECT_EQ(10, pool.getNumConnections());
        // The least recently used one went.
        for (int i = 0; i < pool.getNumConnections(); ++i)
            EXPECT_NE(std::string("h0"), pool.connectionAt(i)->m_poolHost.getString());
    }
    {
        HttpConnPool pool;
        pool.setMaxConnections(0);
        HttpConnection *first = get(pool, s.t, "h0", 80);
        for (int i = 1; i < 25; ++i)
            get(pool, s.t, ("h" + std::to_string(i)).c_str(), 80);
        EXPECT_EQ(25, pool.getNumConnections());
        EXPECT_EQ(first, get(pool, s.t, "h0", 80));
        EXPECT_EQ(first, pool.connectionAt(0));  // no reordering without a maximum
    }
}

TEST(HttpConnPool, IdleLimitsAndTickWrap)
{
    FakeClock clock;
    TlsObj s;
    struct {
        const char *host;
        unsigned int start;
        unsigned int idle;
        bool reused;
    } rows[] = {
        {"web.example", 1000, 90000, true},
        {"web.example", 1000, 90001, false},
        {"bucket.s3.amazonaws.com", 1000, 20000, true},
        {"bucket.s3.amazonaws.com", 1000, 20001, false},
        // The counter wrapped: the connection is reused and its idle time restarts.
        {"web.example", 0xFFFFFF00u, 0x200, true},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(std::string(r.host) + " idle " + std::to_string(r.idle));
        HttpConnPool pool;
        g_tick = r.start;
        HttpConnection *c = get(pool, s.t, r.host, 443, true);
        ASSERT_TRUE(c);
        EXPECT_EQ(r.start, c->m_lastActivityTick);
        HttpConnRef held(c);  // keeps the address from being reused by a new one
        g_tick = r.start + r.idle;
        HttpConnection *again = get(pool, s.t, r.host, 443, true);
        EXPECT_EQ(r.reused, again == c);
        EXPECT_EQ(g_tick, again->m_lastActivityTick);
        EXPECT_EQ(1, pool.getNumConnections());
    }
    HttpConnection zero;
    HttpConnPool pool;
    zero.m_lastActivityTick = 0;
    EXPECT_FALSE(pool.inactiveForTooLong(zero));
}

TEST(HttpConnPool, FreshConnectionKeepsTheOldOneForTheExchange)
{
    FakeClock clock;
    TlsObj s;
    HttpConnPool pool;
    HttpConnection *old = get(pool, s.t, "r.example", 80);
    ASSERT_TRUE(old);
    HttpConnRef held(old);
    old->m_readHeaderFailed = true;
    HttpConnection *fresh = get(pool, s.t, "r.example", 80, false, true);
    ASSERT_TRUE(fresh);
    EXPECT_NE(old, fresh);
    EXPECT_EQ(1, pool.getNumConnections());
    // The pool let go; the exchange's reference keeps the old connection readable.
    EXPECT_TRUE(old->isValidConn());
    EXPECT_EQ(1, old->getConnRefCount());
    EXPECT_TRUE(old->m_readHeaderFailed);
}

TEST(HttpConnPool, SavedTlsSessions)
{
    FakeClock clock;
    TlsObj s;
    HttpConnPool pool;
    LogNull log;
    for (int i = 0; i < 17; ++i) {
        HttpConnection c;
        c.m_poolHost.setString(i == 0 || i == 5 ? "t.example" : ("s" + std::to_string(i)).c_str());
        c.m_savedTlsSession = fakeSession((unsigned char)i);
        s.t.tlsReuseKey(c.m_tlsKey);
        pool.saveTlsSessionInfo(c);
        EXPECT_EQ(nullptr, c.m_savedTlsSession);
    }
    // The seventeenth pushed out the oldest (i == 0).
    EXPECT_EQ(16, pool.getNumTlsSessions());
    HttpConnection *c = get(pool, s.t, "T.example", 443, true);
    ASSERT_TRUE(c && c->m_savedTlsSession);
    EXPECT_EQ(5, c->m_savedTlsSession->m_sessionId.getData2()[0]);
    EXPECT_EQ(15, pool.getNumTlsSessions());
    EXPECT_EQ(nullptr, pool.grabRecentTlsSession(StringBuffer("t.example"), log));
    // A plain connection takes no session.
    HttpConnection *p = get(pool, s.t, "s3", 80, false);
    EXPECT_EQ(nullptr, p->m_savedTlsSession);
    // removeAllHttpConnections keeps the sessions of the connections it closes.
    pool.removeAllHttpConnections(true, nullptr, log);
    EXPECT_EQ(0, pool.getNumConnections());
    EXPECT_EQ(16, pool.getNumTlsSessions());
    pool.removeAllTlsSessions(log);
    EXPECT_EQ(0, pool.getNumTlsSessions());
    // A session made under other TLS settings is not resumed under these.
    HttpConnection other;
    other.m_poolHost.setString("u.example");
    other.m_savedTlsSession = fakeSession(9);
    s.t.put_RequireSslCertVerify(!s.t.get_RequireSslCertVerify());
    s.t.tlsReuseKey(other.m_tlsKey);
    s.t.put_RequireSslCertVerify(!s.t.get_RequireSslCertVerify());
    pool.saveTlsSessionInfo(other);
    HttpConnection *u = get(pool, s.t, "u.example", 443, true);
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(nullptr, u->m_savedTlsSession);
    EXPECT_EQ(1, pool.getNumTlsSessions());
}

TEST(HttpConnPool, CloseConnectionForDomainAndNonConnected)
{
    FakeClock clock;
    TlsObj s;
    HttpConnPool pool;
    LogNull log;
    HttpConnection *a = get(pool, s.t, "d.example", 80);
    HttpConnection *b = get(pool, s.t, "d.example", 8443, true);
    get(pool, s.t, "other.example", 80);
    ASSERT_TRUE(a && b);
    pool.closeConnectionForDomain(StringBuffer("D.example"), s.t, log);
    EXPECT_EQ(2, pool.getNumConnections());
    EXPECT_EQ(b, pool.connectionAt(0));
    pool.closeConnectionForDomain(StringBuffer("d.example"), s.t, log);
    EXPECT_EQ(1, pool.getNumConnections());
    // None of them was ever opened: all count as not connected.
    pool.removeNonConnected(log);
    EXPECT_EQ(0, pool.getNumConnections());
}
