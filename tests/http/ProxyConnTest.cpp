// HttpConnection through proxies to the nginx origin: squid (CONNECT tunnel for https,
// forwarding for http, Basic login checked by basic_ncsa_auth), tinyproxy (the same with its
// own Basic login) and microsocks (SOCKS5 with a user), each started once per process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "http/HttpConnPool.h"
#include "http/HttpConnTestUtil.h"
#include "http/NginxPeer.h"
#include "http/ProxyPeers.h"

using namespace velmora;
using namespace httptest;
using namespace nettest;

namespace {

void setX(XString &x, const char *v)
{
    x.clear();
    x.appendUtf8(v);
}

enum Kind { kSquid, kTiny, kSocks };

} // namespace

TEST(HttpProxyConn, RoutesToNginx)
{
    NEED_NGINX();
    Proxies *px = proxies(*ng);
    struct {
        const char *name;
        Kind kind;
        bool tls;
        int route;
    } rows[] = {
        {"squid forwarding", kSquid, false, HttpConnection::kRouteForward},
        {"squid tunnel", kSquid, true, HttpConnection::kRouteTunnel},
        {"tinyproxy forwarding", kTiny, false, HttpConnection::kRouteForward},
        {"tinyproxy tunnel", kTiny, true, HttpConnection::kRouteTunnel},
        {"socks5 user http", kSocks, false, HttpConnection::kRouteDirect},
        {"socks5 user https", kSocks, true, HttpConnection::kRouteDirect},
    };
    int ran = 0;
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        int pport = r.kind == kSquid ? px->squidPort : r.kind == kTiny ? px->tinyPort : px->socksPort;
        if (!pport) {
            printf("[ skipped case ] %s: the proxy could not start\n", r.name);
            continue;
        }
        ++ran;
        TlsObj s;
        XString x;
        if (r.kind == kSocks) {
            s.t.put_SocksVersion(5);
            setX(x, "127.0.0.1");
            s.t.put_SocksHostname(x);
            s.t.put_SocksPort(pport);
            setX(x, "suser");
            s.t.put_SocksUsername(x);
            setX(x, "spass");
            s.t.put_SocksPassword(x);
        } else {
            setX(x, "127.0.0.1");
            s.t.put_HttpProxyHostname(x);
            s.t.put_HttpProxyPort(pport);
            setX(x, r.kind == kSquid ? "quser" : "puser");
            s.t.put_HttpProxyUsername(x);
            setX(x, r.kind == kSquid ? "qpass" : "ppass");
            s.t.put_HttpProxyPassword(x);
            setX(x, "Basic");
            s.t.put_HttpProxyAuthMethod(x);
        }
        HttpControl ctl;
        ctl.m_readTimeoutMs = 10000;
        HttpConnPool pool;
        LogNull log;
        int port = r.tls ? ng->tlsPort : ng->port;
        StringBuffer host("127.0.0.1");
        HttpConnection *c = pool.findAddHttpConn(host, port, r.tls, false, ctl, s.t, log);
        ASSERT_TRUE(c);
        for (int i = 1; i <= 2; ++i) {
            std::string path = "/text.txt?proxy=" + std::to_string(i);
            Outcome o = exchange(*c, ctl, s.t, "127.0.0.1", port, r.tls, path.c_str());
            ASSERT_TRUE(o.ok) << o.log;
            EXPECT_EQ(200, o.status);
            EXPECT_TRUE(o.body == ng->text) << o.body.substr(0, 300);
            EXPECT_EQ(r.route, c->getRoute());
            EXPECT_EQ(r.route == HttpConnection::kRouteTunnel, ctl.m_usingConnectTunnel);
            if (i == 1 && r.route == HttpConnection::kRouteForward) {
                // The proxy forwarded an absolute URI with the login in Proxy-Authorization.
                EXPECT_NE(std::string::npos, o.log.find("sendHeaderElapsedMs")) << o.log;
            }
        }
        // The same request again through the pool reuses the proxied connection.
        EXPECT_EQ(c, pool.findAddHttpConn(host, port, r.tls, false, ctl, s.t, log));
    }
    if (ran == 0)
        GTEST_SKIP() << "no proxy could start";
}
