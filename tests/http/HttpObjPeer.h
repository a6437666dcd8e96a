// The nginx origin of the HTTP object tests, started once per test process: plain on
// 127.0.0.1 and 127.0.0.2 (same port), plain on a second port of 127.0.0.1, TLS on
// 127.0.0.1, and a server with keepalive_timeout 1s. Its access log holds, separated by '|':
// server address:port, method, Authorization, Cookie, If-None-Match, If-Modified-Since,
// status, URI, connection number.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "http/HttpTestUtil.h"
#include "http/NginxPeer.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"

namespace httptest {

// Writes a document root, a password file, a client certificate and an nginx configuration into a
// temporary directory, then runs nginx on them for the tests. objNginx() builds the one shared
// instance on first use and hands out null when start() failed, so a test must check the pointer.
// A test sends requests to one of the ports and then calls lines(), which polls readLines() over
// the access log to see what reached the server. The files live under dir, which the destructor
// removes once nginx has been stopped.
struct ObjNginx {
    std::string dir;
    int port = 0, port2 = 0, tlsPort = 0, kaPort = 0, certPort = 0;
    // False when openssl could not make the client certificate; start() can still succeed, so
    // tests for certPort have to look here first.
    bool haveClientCert = false;
    nettest::PeerProcess *proc = nullptr;

    static std::string sized(size_t n)
    {
        // Whole 16-byte blocks are appended and the excess cut: for 65537 the loop stops at 65552
        // bytes and resize() drops 15.
        std::string s;
        while (s.size() < n)
            s += "0123456789abcdef";
        s.resize(n);
        return s;
    }
    bool start()
    {
        if (access("/usr/sbin/nginx", X_OK) != 0 || nettest::testPkiDir().empty())
            return false;
        dir = tempDir("vm_objnginx");
        if (dir.empty())
            return false;
        // When nginx is started as root its worker runs under another account, which has to be
        // able to enter the directory.
        chmod(dir.c_str(), 0755);
        mkdir((dir + "/www").c_str(), 0755);
        writeFile(dir + "/www/index.html", "<html><body>object index</body></html>\n");
        writeFile(dir + "/www/e65536.html", sized(65536));
        writeFile(dir + "/www/e65537.html", sized(65537));
        writeFile(dir + "/www/page.txt", "first version of the page\n");
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += "line " + std::to_string(i) + " of a text squeezed by gzip, caf\xc3\xa9\n";
        writeFile(dir + "/www/gz.txt", text);
        writeFile(dir + "/htpasswd", "alice:{PLAIN}wonder\n");
        port = nettest::freePort();
        port2 = nettest::freePort();
        tlsPort = nettest::freePort();
        kaPort = nettest::freePort();
        certPort = nettest::freePort();
        std::string pki = nettest::testPkiDir();
        // A client certificate from the test CA: PEM (certificate and key) and PFX.
        std::string out;
        // The commands are joined by &&, so a failure at one step gives a nonzero result. The test
        // CA signs the certificate, and the certPort server checks clients against that same CA.
        haveClientCert =
            testcommon::runTool(
                "cd " + dir +
                    " && openssl req -newkey rsa:2048 -nodes -subj /CN=client -keyout client.key"
                    " -out client.csr && printf 'extendedKeyUsage=clientAuth\\n' > client.ext && openssl x509 -req"
                    " -in client.csr -CA " +
                    pki + "/ca.crt -CAkey " + pki +
                    "/ca.key -CAcreateserial -days 30"
                    " -extfile client.ext -out client.crt && cat client.crt client.key > client.pem && openssl pkcs12"
                    " -export -in client.crt -inkey client.key -passout pass:pfxpass -out client.pfx",
                nullptr, out) == 0;
        std::string p = std::to_string(port);
        std::string chain;
        // /r1 leads to /r2 and so on up to /r17, which leads to /r18 and its 200. A request for
        // /r1 thus meets 17 redirects, one for /r9 meets 9.
        for (int i = 1; i <= 17; ++i)
            chain += "    location = /r" + std::to_string(i) + " { return 302 /r" + std::to_string(i + 1) + "; }\n";
        // The redirects to /land pass $args on, so a query unique to a test marks both log lines:
        // /same?t=1 leads to /land?t=1. error_page without '=' keeps the 404 status while sending
        // the 65536 or 65537 byte page. /c/, /e/ and /m/ serve the same files with an expiry time,
        // with validators alone, and without an ETag. On /gz/ the 26-byte page.txt stays below
        // gzip_min_length while gz.txt is compressed.
        std::string locations =
            chain +
            "    location = /r18 { return 200 'end of chain'; }\n"
            "    location /nf1/ { error_page 404 /e65536.html; return 404; }\n"
            "    location /nf2/ { error_page 404 /e65537.html; return 404; }\n"
            "    location = /cross-host { return 302 http://127.0.0.2:" +
            p +
            "/land?$args; }\n"
            "    location = /cross-port { return 302 http://127.0.0.1:" +
            std::to_string(port2) +
            "/land?$args; }\n"
            "    location = /to-plain { return 302 http://127.0.0.1:" +
            p +
            "/land?$args; }\n"
            "    location = /same { return 302 /land?$args; }\n"
            "    location = /see-other { return 303 /land?$args; }\n"
            "    location = /land { return 200 'landed'; }\n"
            "    location = /setcookie { add_header Set-Cookie 'sid=s1; Path=/'; return 302 /land?$args; }\n"
            "    location /basic/ { auth_basic 'realm'; auth_basic_user_file " +
            dir + "/htpasswd; alias " + dir +
            "/www/; }\n"
            "    location /c/ { alias " +
            dir +
            "/www/; expires 1h; }\n"
            "    location /e/ { alias " +
            dir +
            "/www/; }\n"
            "    location /m/ { alias " +
            dir +
            "/www/; etag off; }\n"
            "    location /gz/ { alias " +
            dir +
            "/www/; gzip on; gzip_types text/plain; gzip_min_length 100;"
            " charset utf-8; }\n";
        // daemon off keeps nginx in the foreground as the process that proc started. The temp
        // paths point into dir, since the built-in ones may not be writable for the user running
        // the tests. The redirect locations belong to the first server block, so they answer on
        // its TLS port as well as on the plain ones.
        std::string conf =
            "daemon off; worker_processes 1; pid " + dir + "/nginx.pid; error_log " + dir +
            "/error.log info;\n"
            "events { worker_connections 64; }\n"
            "http { include /etc/nginx/mime.types; default_type text/plain;\n"
            "  log_format obj '$server_addr:$server_port|$request_method|$http_authorization|$http_cookie|"
            "$http_if_none_match|$http_if_modified_since|$status|$request_uri|$connection';\n"
            "  access_log " +
            dir +
            "/access.log obj;\n"
            "  client_body_temp_path " +
            dir + "/tb; proxy_temp_path " + dir + "/tp; fastcgi_temp_path " + dir + "/tf; uwsgi_temp_path " + dir +
            "/tu; scgi_temp_path " + dir +
            "/ts;\n"
            "  keepalive_timeout 30; ssl_session_cache shared:O:1m;\n"
            "  server { listen 127.0.0.1:" +
            p + "; listen 127.0.0.2:" + p + "; listen 127.0.0.1:" + std::to_string(port2) +
            ";\n    listen 127.0.0.1:" + std::to_string(tlsPort) +
            " ssl;\n"
            "    ssl_certificate " +
            pki + "/server.crt; ssl_certificate_key " + pki +
            "/server.key;\n"
            "    root " +
            dir + "/www;\n" + locations +
            "  }\n"
            "  server { listen 127.0.0.1:" +
            std::to_string(certPort) +
            " ssl; ssl_verify_client on;\n"
            "    ssl_client_certificate " +
            pki +
            "/ca.crt;\n"
            "    ssl_certificate " +
            pki + "/server.crt; ssl_certificate_key " + pki + "/server.key; root " + dir +
            "/www; }\n"
            "  server { listen 127.0.0.1:" +
            std::to_string(kaPort) + "; keepalive_timeout 1s; root " + dir + "/www; }\n}\n";
        writeFile(dir + "/nginx.conf", conf);
        proc = new nettest::PeerProcess("exec /usr/sbin/nginx -p " + dir + " -c " + dir + "/nginx.conf -e " + dir +
                                        "/error.log > /dev/null 2>&1");
        return nettest::waitListening(port) && nettest::waitListening(port2) && nettest::waitListening(tlsPort) &&
               nettest::waitListening(kaPort) && nettest::waitListening(certPort);
    }
    ~ObjNginx()
    {
        // nginx still writes its logs into dir, so it is stopped before the directory goes.
        delete proc;
        rmTree(dir);
    }
    // The access-log lines whose URI is uri, each split at '|'. nginx writes a line after the
    // response has gone out, so this waits (up to 5 s) until at least atLeast lines are there.
    std::vector<std::vector<std::string>> lines(const std::string &uri, size_t atLeast = 0)
    {
        std::vector<std::vector<std::string>> out = readLines(uri);
        // With atLeast 0 the log is read just once, which can miss a line still to be written.
        // After 500 waits of 10 ms whatever was found is returned, so callers check the size.
        for (int i = 0; i < 500 && out.size() < atLeast; ++i) {
            usleep(10000);
            out = readLines(uri);
        }
        return out;
    }
    std::vector<std::vector<std::string>> readLines(const std::string &uri)
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream f(dir + "/access.log");
        std::string line;
        while (std::getline(f, line)) {
            std::vector<std::string> v;
            std::stringstream in(line);
            std::string w;
            while (std::getline(in, w, '|'))
                v.push_back(w);
            // nginx logs '-' for an empty variable, so a line splits into nine parts; a header
            // value that itself holds '|' gives more and the line is passed over. uri must include
            // the query, as $request_uri does.
            if (v.size() == 9 && v[7] == uri)
                out.push_back(v);
        }
        return out;
    }
};

inline ObjNginx *objNginx()
{
    // A failed start is remembered too: later calls return the same null without trying again.
    static ObjNginx *n = [] {
        ObjNginx *p = new ObjNginx();
        if (!p->start()) {
            delete p;
            return (ObjNginx *)nullptr;
        }
        // The handler captures nothing and finds the object through objNginx(), whose static is
        // set by the time the process exits.
        atexit([] { delete objNginx(); });
        return p;
    }();
    return n;
}

} // namespace httptest
