// HttpConnection and HttpConnPool against nginx on loopback, plain and TLS: bodies framed by
// Content-Length and chunked coding, gzip, 204, 304 and HEAD, compared with what curl
// receives; the reuse of one connection and the resumption of a TLS session, both read from
// nginx's access log ($connection, $connection_requests, $ssl_session_reused).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "http/HttpConnPool.h"
#include "http/HttpConnTestUtil.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"
#include "http/NginxPeer.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace httptest;
using namespace nettest;

namespace {


} // namespace

TEST(HttpNginx, ExchangesOnOneConnection)
{
    NEED_NGINX();
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        TlsObj s;
        s.t.put_RequireSslCertVerify(true);
        HttpControl ctl;
        ctl.m_readTimeoutMs = 10000;
        HttpConnection conn;
        int port = tls ? ng->tlsPort : ng->port;
        std::string base = std::string(tls ? "https://localhost:" : "http://localhost:") + std::to_string(port);
        std::string t = tls ? "s" : "p";
        struct {
            std::string path;
            const char *verb;
            int status;
            const std::string *body;
        } rows[] = {
            {"/index.html?r=" + t + "1", "GET", 200, &ng->index},
            {"/text.txt?r=" + t + "2", "GET", 200, &ng->text},          // gzip, chunked
            {"/chunked/text.txt?r=" + t + "3", "GET", 200, &ng->text},  // chunked, not gzip
            {"/bin.dat?r=" + t + "4", "GET", 200, &ng->bin},            // Content-Length
            {"/index.html?r=" + t + "5", "HEAD", 200, nullptr},
            {"/nocontent?r=" + t + "6", "GET", 204, nullptr},
        };
        for (auto &r : rows) {
            SCOPED_TRACE(r.path);
            Outcome o = exchange(conn, ctl, s.t, "localhost", port, tls, r.path.c_str(), r.verb);
            ASSERT_TRUE(o.ok) << o.log;
            EXPECT_EQ(r.status, o.status);
            EXPECT_TRUE(o.stays);
            if (r.body) {
                EXPECT_TRUE(o.body == *r.body) << o.body.size();
                EXPECT_TRUE(curlGet(base + r.path + "&curl=1") == o.body);
            } else {
                EXPECT_EQ("", o.body);
            }
        }
        // 304: the same page again with its date (nginx wants the exact Last-Modified).
        struct stat st;
        ASSERT_EQ(0, stat((ng->dir + "/www/index.html").c_str(), &st));
        char date[64];
        struct tm tmv;
        strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", gmtime_r(&st.st_mtime, &tmv));
        Outcome cond = exchange(conn, ctl, s.t, "localhost", port, tls, ("/index.html?r=" + t + "7").c_str(), "GET",
                                false, date);
        EXPECT_TRUE(cond.ok) << cond.log;
        EXPECT_EQ(304, cond.status);
        EXPECT_TRUE(cond.stays);
        // All seven went over one connection, as nginx counts them.
        std::vector<std::string> first = ng->logLine("r=" + t + "1");
        ASSERT_EQ(5u, first.size());
        for (int i = 1; i <= 7; ++i) {
            std::vector<std::string> v = ng->logLine("r=" + t + std::to_string(i));
            ASSERT_EQ(5u, v.size()) << i;
            EXPECT_EQ(first[0], v[0]) << i;
            EXPECT_EQ(std::to_string(i), v[1]);
        }
    }
}

TEST(HttpNginx, PoolResumesTlsSession)
{
    NEED_NGINX();
    TlsObj s;
    XString proto;
    proto.appendUtf8("TLS 1.2");
    s.t.put_SslProtocol(proto);
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    HttpConnPool pool;
    LogNull log;
    StringBuffer host("localhost");
    std::vector<std::string> conns;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        HttpConnection *c = pool.findAddHttpConn(host, ng->tlsPort, true, false, ctl, s.t, log);
        ASSERT_TRUE(c);
        HttpConnRef ref(c);
        std::string tag = "resume=" + std::to_string(round);
        Outcome o = exchange(*c, ctl, s.t, "localhost", ng->tlsPort, true, ("/index.html?" + tag).c_str());
        ASSERT_TRUE(o.ok) << o.log;
        EXPECT_TRUE(o.newConn);
        std::vector<std::string> v = ng->logLine(tag);
        ASSERT_EQ(5u, v.size());
        EXPECT_EQ(round == 1 ? "." : "r", v[2]) << "ssl_session_reused";
        conns.push_back(v[0]);
        // Closing everything keeps the session for the next connection to this host.
        pool.removeAllHttpConnections(false, nullptr, log);
        EXPECT_EQ(1, pool.getNumTlsSessions());
    }
    EXPECT_NE(conns[0], conns[1]);
}

TEST(HttpNginx, PoolNeverSharesPlainAndTls)
{
    NEED_NGINX();
    // nginx listens for plain HTTP and TLS on different ports; a plain connection to the TLS
    // port's host:port must never carry an https request, so the pool gives two connections.
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    HttpConnPool pool;
    LogNull log;
    StringBuffer host("localhost");
    HttpConnection *p = pool.findAddHttpConn(host, ng->port, false, false, ctl, s.t, log);
    Outcome a = exchange(*p, ctl, s.t, "localhost", ng->port, false, "/index.html?mix=1");
    ASSERT_TRUE(a.ok) << a.log;
    HttpConnection *q = pool.findAddHttpConn(host, ng->port, true, false, ctl, s.t, log);
    EXPECT_NE(p, q);
    EXPECT_EQ(p, pool.findAddHttpConn(host, ng->port, false, false, ctl, s.t, log));
}

TEST(HttpNginx, Ipv6Literal)
{
    NEED_NGINX();
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    HttpConnection conn;
    Outcome o = exchange(conn, ctl, s.t, "::1", ng->port, false, "/index.html?v6=1");
    if (!o.ok && o.log.find("connect") != std::string::npos)
        VM_SKIP(machine) << "no IPv6 loopback";
    EXPECT_TRUE(o.ok) << o.log;
    EXPECT_EQ(ng->index, o.body);
    EXPECT_STREQ("::1", conn.getHostSb().getString());
}
