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
#include "pkcs/ClsTrustedRoots.h"

using namespace velmora;
using namespace httptest;
using namespace nettest;

namespace {

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
}

struct Nginx {
    std::string dir;
    int port = 0;
    int tlsPort = 0;
    PeerProcess *proc = nullptr;
    std::string index, text, bin;

    bool start()
    {
        if (access("/usr/sbin/nginx", X_OK) != 0)
            return false;
        dir = tempDir("vm_nginx");
        if (dir.empty())
            return false;
        chmod(dir.c_str(), 0755);
        mkdir((dir + "/www").c_str(), 0755);
        index = "<html><body>index page</body></html>\n";
        for (int i = 0; i < 4000; ++i)
            text += "line " + std::to_string(i) + ": hello from the text file, squeezed by gzip\n";
        for (int i = 0; i < 300000; ++i)
            bin += (char)((i * 7919 + (i >> 5)) & 0xFF);
        writeFile(dir + "/www/index.html", index);
        writeFile(dir + "/www/text.txt", text);
        writeFile(dir + "/www/bin.dat", bin);
        std::string pki = testPkiDir();
        port = freePort();
        tlsPort = freePort();
        std::string conf =
            "daemon off; worker_processes 1; pid " + dir + "/nginx.pid; error_log " + dir + "/error.log info;\n"
            "events { worker_connections 64; }\n"
            "http { include /etc/nginx/mime.types;\n"
            "  log_format conn '$connection $connection_requests $ssl_session_reused $status $request_uri';\n"
            "  access_log " + dir + "/access.log conn;\n"
            "  client_body_temp_path " + dir + "/tb; proxy_temp_path " + dir + "/tp; fastcgi_temp_path " + dir +
            "/tf; uwsgi_temp_path " + dir + "/tu; scgi_temp_path " + dir + "/ts;\n"
            "  keepalive_timeout 30; gzip on; gzip_types text/plain; gzip_min_length 100;\n"
            "  ssl_session_cache shared:S:1m; ssl_session_tickets off;\n"
            "  server { listen 127.0.0.1:" + std::to_string(port) + "; listen [::1]:" + std::to_string(port) + ";\n"
            "    listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl;\n"
            "    ssl_certificate " + pki + "/server.crt; ssl_certificate_key " + pki + "/server.key;\n"
            "    ssl_protocols TLSv1.2 TLSv1.3; root " + dir + "/www;\n"
            "    location = /nocontent { return 204; }\n"
            "    location /chunked/ { alias " + dir + "/www/; gzip off; sub_filter_types *; sub_filter_once off;"
            " sub_filter \"hello\" \"hello\"; } } }\n";
        writeFile(dir + "/nginx.conf", conf);
        proc = new PeerProcess("exec /usr/sbin/nginx -p " + dir + " -c " + dir + "/nginx.conf -e " + dir +
                               "/error.log > /dev/null 2>&1");
        return waitListening(port) && waitListening(tlsPort);
    }
    ~Nginx()
    {
        delete proc;
        rmTree(dir);
    }
    // The access-log line of the request whose URI ends with tag, split in fields.
    std::vector<std::string> logLine(const std::string &tag)
    {
        std::ifstream f(dir + "/access.log");
        std::string line;
        std::vector<std::string> found;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::vector<std::string> v;
            std::string w;
            while (in >> w)
                v.push_back(w);
            if (v.size() == 5 && v[4].size() >= tag.size() &&
                v[4].compare(v[4].size() - tag.size(), tag.size(), tag) == 0)
                found = v;
        }
        return found;
    }
};

Nginx *nginx()
{
    static Nginx *n = [] {
        Nginx *p = new Nginx();
        if (!p->start()) {
            delete p;
            return (Nginx *)nullptr;
        }
        atexit([] { delete nginx(); });
        return p;
    }();
    return n;
}

// The test root trusted for the rest of the process.
void trustTestRoot()
{
    static bool done = [] {
        ClsTrustedRoots *roots = ClsTrustedRoots::createNewCls();
        if (!roots)
            return false;
        XString path;
        path.appendUtf8((testPkiDir() + "/ca.crt").c_str());
        bool ok = roots->LoadCaCertsPem(path, nullptr) && roots->Activate();
        roots->decRefCount();
        return ok;
    }();
    (void)done;
}

std::string curlGet(const std::string &url)
{
    std::string out;
    if (testcommon::runTool("curl -s --http1.1 --compressed --cacert " + testPkiDir() + "/ca.crt '" + url + "'", nullptr, out) !=
        0)
        return "<curl failed>";
    return out;
}

#define NEED_NGINX()                                                                                                  \
    Nginx *ng = nginx();                                                                                              \
    if (!ng)                                                                                                          \
        GTEST_SKIP() << "nginx could not start";                                                                      \
    trustTestRoot()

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
        GTEST_SKIP() << "no IPv6 loopback";
    EXPECT_TRUE(o.ok) << o.log;
    EXPECT_EQ(ng->index, o.body);
    EXPECT_STREQ("::1", conn.getHostSb().getString());
}
