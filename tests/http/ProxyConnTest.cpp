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

using namespace velmora;
using namespace httptest;
using namespace nettest;

namespace {

struct Proxies {
    std::string dir;
    int squidPort = 0, tinyPort = 0, socksPort = 0;
    std::unique_ptr<Peer> squid, tiny, socks;

    void start(Nginx &ng)
    {
        dir = tempDir("vm_proxies");
        if (dir.empty())
            return;
        chmod(dir.c_str(), 0755);
        std::string P = std::to_string(ng.port), T = std::to_string(ng.tlsPort);
        if (haveTool("squid") && haveTool("htpasswd") && access("/usr/lib/squid/basic_ncsa_auth", X_OK) == 0) {
            std::string sq = dir + "/sq";
            mkdir(sq.c_str(), 0777);
            chmod(sq.c_str(), 0777);
            std::string out;
            if (testcommon::runTool("htpasswd -b -c " + sq + "/passwd quser qpass", nullptr, out) == 0) {
                chmod((sq + "/passwd").c_str(), 0644);
                squidPort = freePort();
                writeFile(sq + "/conf",
                          "http_port 127.0.0.1:" + std::to_string(squidPort) + "\npid_filename " + sq +
                              "/pid\ncache_log " + sq + "/cache.log\naccess_log stdio:" + sq +
                              "/access.log\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + sq +
                              "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\n"
                              "shutdown_lifetime 0 seconds\ncache_effective_user proxy\n"
                              "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + sq + "/passwd\n"
                              "auth_param basic realm q\nauth_param basic children 2 startup=1\n"
                              "acl to_lo dst 127.0.0.0/8\nacl SSL_ports port " + T + "\n"
                              "acl CONNECT method CONNECT\nacl authed proxy_auth REQUIRED\n"
                              "http_access deny !to_lo\nhttp_access deny CONNECT !SSL_ports\n"
                              "http_access allow authed\nhttp_access deny all\n");
                squid.reset(new Peer({"squid", "-N", "-f", sq + "/conf"}));
                if (!waitForTcp(squidPort, AF_INET, 10000))
                    squidPort = 0;
            }
        }
        if (haveTool("tinyproxy")) {
            std::string tp = dir + "/tp";
            mkdir(tp.c_str(), 0777);
            chmod(tp.c_str(), 0777);
            tinyPort = freePort();
            writeFile(tp + "/filter", "^127\\.0\\.0\\.1$\n^localhost$\n");
            writeFile(tp + "/conf", "User nobody\nGroup nogroup\nPort " + std::to_string(tinyPort) +
                                        "\nListen 127.0.0.1\nLogFile \"" + tp + "/log\"\nPidFile \"" + tp +
                                        "/pid\"\nAllow 127.0.0.1\nBasicAuth puser ppass\nFilter \"" + tp +
                                        "/filter\"\nFilterDefaultDeny Yes\nFilterExtended Yes\nConnectPort " + T +
                                        "\n");
            tiny.reset(new Peer({"tinyproxy", "-d", "-c", tp + "/conf"}));
            if (!waitForTcp(tinyPort))
                tinyPort = 0;
        }
        if (haveTool("microsocks")) {
            socksPort = freePort();
            socks.reset(new Peer({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(socksPort), "-b",
                                  "127.0.0.1", "-u", "suser", "-P", "spass"}));
            if (!waitForTcp(socksPort))
                socksPort = 0;
        }
    }
    ~Proxies()
    {
        squid.reset();
        tiny.reset();
        socks.reset();
        rmTree(dir);
    }
};

Proxies *proxies(Nginx &ng)
{
    static Proxies *p = [&ng] {
        Proxies *x = new Proxies();
        x->start(ng);
        atexit([] { delete proxies(*nginx()); });
        return x;
    }();
    return p;
}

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
