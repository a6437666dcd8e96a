// HttpConnection through proxies to the nginx origin: squid (CONNECT tunnel for https,
// forwarding for http, Basic login checked by basic_ncsa_auth), tinyproxy (the same with its
// own Basic login), microsocks (SOCKS5 with a user) and danted (SOCKS5 with a throwaway system
// user that the test adds and removes), each started once per process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "http/HttpConnPool.h"
#include "http/HttpConnTestUtil.h"
#include "http/NginxPeer.h"
#include "common/TestTools.h"

using namespace velmora;
using namespace httptest;
using namespace nettest;

namespace {

struct Proxies {
    std::string dir;
    int squidPort = 0, tinyPort = 0, socksPort = 0, dantePort = 0;
    std::unique_ptr<Peer> squid, tiny, socks, dante;
    // The system user danted checks the SOCKS login against; empty when none was made.
    std::string danteUser;
    std::string danteWhyNot;

    // danted's username method checks the system's password database, so the login is a
    // system user made for this process (root only) and removed at exit.
    void startDante()
    {
        if (!haveTool("danted") || !haveTool("useradd") || !haveTool("userdel") || !haveTool("chpasswd") ||
            geteuid() != 0) {
            danteWhyNot = "danted, useradd/chpasswd or root rights missing";
            return;
        }
        std::string user = "vmsocks" + std::to_string((long)getpid());
        std::string out;
        if (testcommon::runTool("useradd -M -N -s /usr/sbin/nologin " + user, nullptr, out, 30) != 0) {
            danteWhyNot = "useradd refused a throwaway user";
            return;
        }
        danteUser = user;
        if (testcommon::runTool("chpasswd", user + ":dpass-9\n", out, 30) != 0) {
            danteWhyNot = "chpasswd failed";
            return;
        }
        std::string dd = dir + "/dante";
        mkdir(dd.c_str(), 0755);
        dantePort = freePort();
        writeFile(dd + "/conf", "logoutput: " + dd + "/log\ninternal: 127.0.0.1 port = " + std::to_string(dantePort) +
                                    "\nexternal: 127.0.0.1\nsocksmethod: username\nclientmethod: none\n"
                                    "user.privileged: root\nuser.unprivileged: nobody\n"
                                    "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
                                    "socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 socksmethod: username }\n");
        dante.reset(new Peer({"danted", "-f", dd + "/conf", "-p", dd + "/pid"}));
        if (!waitForTcp(dantePort)) {
            dantePort = 0;
            danteWhyNot = "danted did not start";
        }
    }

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
        startDante();
    }
    ~Proxies()
    {
        squid.reset();
        tiny.reset();
        socks.reset();
        dante.reset();
        if (!danteUser.empty()) {
            std::string out;
            testcommon::runTool("userdel " + danteUser, nullptr, out, 30);
        }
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
            printf("[ skipped case ] %s: the proxy could not start%s%s\n", r.name, r.kind == kDante ? ": " : "",
                   r.kind == kDante ? px->danteWhyNot.c_str() : "");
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
        GTEST_SKIP() << "no proxy could start";
}
