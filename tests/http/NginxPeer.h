// The nginx origin of the connection and proxy tests: started once per test process on free
// loopback ports (plain, TLS, and plain on [::1]), with an access log of
// '$connection $connection_requests $ssl_session_reused $status $request_uri'.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "foundation/XString.h"
#include "http/HttpTestUtil.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"
#include "pkcs/ClsTrustedRoots.h"
#include "common/TestSkip.h"

namespace httptest {

inline void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
}

struct Nginx {
    std::string dir;
    int port = 0;
    int tlsPort = 0;
    nettest::PeerProcess *proc = nullptr;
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
        for (unsigned int i = 0; i < 300000; ++i)
            bin += (char)((i * 7919u + (i >> 5)) & 0xFF);
        writeFile(dir + "/www/index.html", index);
        writeFile(dir + "/www/text.txt", text);
        writeFile(dir + "/www/bin.dat", bin);
        std::string pki = nettest::testPkiDir();
        port = nettest::freePort();
        tlsPort = nettest::freePort();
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
            "    location /small/ { client_max_body_size 1m; return 204; }\n"
            "    location /gzchunked/ { alias " + dir + "/www/; gzip off; add_header Content-Encoding gzip;"
            " sub_filter_types *; sub_filter_once off; sub_filter \"hello\" \"hello\"; }\n"
            "    location /chunked/ { alias " + dir + "/www/; gzip off; sub_filter_types *; sub_filter_once off;"
            " sub_filter \"hello\" \"hello\"; } } }\n";
        writeFile(dir + "/nginx.conf", conf);
        proc = new nettest::PeerProcess("exec /usr/sbin/nginx -p " + dir + " -c " + dir + "/nginx.conf -e " + dir +
                               "/error.log > /dev/null 2>&1");
        return nettest::waitListening(port) && nettest::waitListening(tlsPort);
    }
    ~Nginx()
    {
        delete proc;
        rmTree(dir);
    }
    // The access-log line of the request whose URI ends with tag, split in fields.
    // nginx writes a request's log line after the response has gone out, so a line the client
    // has just been answered for may not be there yet: the log is read again for up to 3 s.
    std::vector<std::string> logLine(const std::string &tag)
    {
        std::vector<std::string> found;
        for (int attempt = 0; attempt < 300 && found.empty(); ++attempt) {
            if (attempt)
                usleep(10000);
            std::ifstream f(dir + "/access.log");
            std::string line;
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
        }
        return found;
    }
};

inline Nginx *nginx()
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
inline void trustTestRoot()
{
    static bool done = [] {
        velmora::ClsTrustedRoots *roots = velmora::ClsTrustedRoots::createNewCls();
        if (!roots)
            return false;
        velmora::XString path;
        path.appendUtf8((nettest::testPkiDir() + "/ca.crt").c_str());
        bool ok = roots->LoadCaCertsPem(path, nullptr) && roots->Activate();
        roots->decRefCount();
        return ok;
    }();
    (void)done;
}

inline std::string curlGet(const std::string &url)
{
    std::string out;
    if (testcommon::runTool("curl -s --http1.1 --compressed --cacert " + nettest::testPkiDir() + "/ca.crt '" + url + "'", nullptr, out) !=
        0)
        return "<curl failed>";
    return out;
}

} // namespace httptest

#define NEED_NGINX()                                                                                                  \
    httptest::Nginx *ng = httptest::nginx();                                                                                              \
    if (!ng)                                                                                                          \
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/nginx", false)) << "nginx could not start";                                                                      \
    httptest::trustTestRoot()
