// HttpConnection through proxies to the nginx origin: squid (CONNECT tunnel for https,
// forwarding for http, Basic login checked by basic_ncsa_auth), tinyproxy (the same with its
// own Basic login), microsocks (SOCKS5 with a user) and danted (SOCKS5 with a throwaway system
// user that the test adds and removes), each started once per process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "http/HttpConnPool.h"
#include "http/HttpConnTestUtil.h"
#include "http/NginxPeer.h"
#include "common/TestTools.h"
#include "http/ProxyPeers.h"
#include "net/SocketParams.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace httptest;
using namespace nettest;

namespace {

void setX(XString &x, const char *v)
{
    x.clear();
    x.appendUtf8(v);
}

enum Kind { kSquid, kTiny, kSocks, kDante };

// SOCKS5 on 127.0.0.1 at the port, with a login.
void setSocks5(TlsObj &s, int port, const char *user, const char *password)
{
    XString x;
    s.t.put_SocksVersion(5);
    setX(x, "127.0.0.1");
    s.t.put_SocksHostname(x);
    s.t.put_SocksPort(port);
    setX(x, user);
    s.t.put_SocksUsername(x);
    setX(x, password);
    s.t.put_SocksPassword(x);
}

// tinyproxy (1.11) answers one request per client connection when it forwards: it relays
// the origin's HTTP/1.1 response without "Connection: close" and then closes. A kept
// connection is therefore dead soon after each response; an exchange that reuses it before
// the close arrives reads 0 bytes ("Connection closed by peer.") and only the exchanges'
// retry (tests/http/ProxyCloseRetryTest.cpp) saves the request. The rows here drive the
// connection below that retry, so they wait for the close (bounded) before the next request.
bool waitClosedByPeer(HttpConnection &c, int maxMs)
{
    LogNull log;
    for (int waited = 0; waited < maxMs; waited += 20) {
        SocketParams sp(nullptr);
        if (!c.socketHolder().isConnectedAndWriteable(sp, log))
            return true;
        usleep(20000);
    }
    return false;
}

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
        bool closesEachConnection = false;
    } rows[] = {
        {"squid forwarding", kSquid, false, HttpConnection::kRouteForward},
        {"squid tunnel", kSquid, true, HttpConnection::kRouteTunnel},
        {"tinyproxy forwarding", kTiny, false, HttpConnection::kRouteForward, true},
        {"tinyproxy tunnel", kTiny, true, HttpConnection::kRouteTunnel},
        {"socks5 user http", kSocks, false, HttpConnection::kRouteDirect},
        {"socks5 user https", kSocks, true, HttpConnection::kRouteDirect},
        {"danted system user http", kDante, false, HttpConnection::kRouteDirect},
        {"danted system user https", kDante, true, HttpConnection::kRouteDirect},
    };
    int ran = 0;
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        int pport = r.kind == kSquid  ? px->squidPort
                    : r.kind == kTiny ? px->tinyPort
                    : r.kind == kDante ? px->dantePort
                                       : px->socksPort;
        if (!pport) {
            vmtest::leaveOut(vmtest::SkipKind::peer, r.name,
                             std::string("the proxy could not start") + (r.kind == kDante ? ": " + px->danteWhyNot : ""));
            continue;
        }
        ++ran;
        TlsObj s;
        XString x;
        if (r.kind == kSocks || r.kind == kDante) {
            setSocks5(s, pport, r.kind == kDante ? px->danteUser.c_str() : "suser",
                      r.kind == kDante ? "dpass-9" : "spass");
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
        bool proxyClosed = false;
        for (int i = 1; i <= 2; ++i) {
            std::string path = "/text.txt?proxy=" + std::to_string(i);
            Outcome o = exchange(*c, ctl, s.t, "127.0.0.1", port, r.tls, path.c_str());
            ASSERT_TRUE(o.ok) << o.log;
            if (proxyClosed) {
                // The connection the proxy closed is noticed and a new one opened.
                EXPECT_TRUE(o.newConn) << o.log;
            }
            if (r.closesEachConnection)
                proxyClosed = waitClosedByPeer(*c, 20000);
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
    if (px->dantePort) {
        // danted really checks the login: a wrong password gets no connection.
        TlsObj s;
        setSocks5(s, px->dantePort, px->danteUser.c_str(), "wrong");
        HttpControl ctl;
        ctl.m_readTimeoutMs = 10000;
        HttpConnPool pool;
        LogNull log;
        StringBuffer host("127.0.0.1");
        HttpConnection *c = pool.findAddHttpConn(host, ng->port, false, false, ctl, s.t, log);
        ASSERT_TRUE(c);
        Outcome o = exchange(*c, ctl, s.t, "127.0.0.1", ng->port, false, "/text.txt?bad-login");
        EXPECT_FALSE(o.ok) << o.log.substr(0, 400);
    }
    if (ran == 0)
        VM_SKIP(peer) << "no proxy could start";
}
