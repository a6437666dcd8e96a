// Peers of the download tests, each started once per test process:
// - an nginx with static files (bin.dat, text.txt served with gzip, a 302 to bin.dat, 404s)
//   on a plain port;
// - a Python server answering Range requests oddly (/whole: 200 with everything;
//   /shifted: a 206 at another offset; /short: a Content-Length it does not deliver), a
//   401 with a Basic challenge (/basic), a redirect to another origin (/away -> http://127.0.0.2:<port>/seen, the same server) and a record of the
//   Authorization field of every request (GET /log; a HEAD logs its User-Agent, Accept
//   and Host).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "http/HttpTestUtil.h"
#include "http/NginxPeer.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"

namespace httptest {

inline std::string downloadContent()
{
    std::string s;
    for (unsigned int i = 0; i < 300000; ++i)
        s += (char)((i * 7919u + (i >> 5)) & 0xFF);
    return s;
}

inline std::string downloadText()
{
    std::string t;
    for (int i = 0; i < 4000; ++i)
        t += "line " + std::to_string(i) + ": downloaded text that gzip squeezes well\n";
    return t;
}

struct DownloadNginx {
    std::string dir;
    int port = 0;
    nettest::PeerProcess *proc = nullptr;

    bool start()
    {
        if (access("/usr/sbin/nginx", X_OK) != 0)
            return false;
        dir = tempDir("vm_dlnginx");
        if (dir.empty())
            return false;
        chmod(dir.c_str(), 0755);
        mkdir((dir + "/www").c_str(), 0755);
        writeFile(dir + "/www/bin.dat", downloadContent());
        writeFile(dir + "/www/text.txt", downloadText());
        port = nettest::freePort();
        std::string conf =
            "daemon off; worker_processes 1; pid " + dir + "/nginx.pid; error_log " + dir + "/error.log info;\n"
            "events { worker_connections 64; }\n"
            "http { include /etc/nginx/mime.types; default_type application/octet-stream; access_log off;\n"
            "  client_body_temp_path " + dir + "/tb; proxy_temp_path " + dir + "/tp; fastcgi_temp_path " + dir +
            "/tf; uwsgi_temp_path " + dir + "/tu; scgi_temp_path " + dir + "/ts;\n"
            "  keepalive_timeout 30; gzip on; gzip_types text/plain; gzip_min_length 100;\n"
            "  server { listen 127.0.0.1:" + std::to_string(port) + "; root " + dir + "/www;\n"
            "    location = /moved { return 302 /bin.dat; } } }\n";
        writeFile(dir + "/nginx.conf", conf);
        proc = new nettest::PeerProcess("exec /usr/sbin/nginx -p " + dir + " -c " + dir + "/nginx.conf -e " + dir +
                                        "/error.log > /dev/null 2>&1");
        return nettest::waitListening(port);
    }
    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    ~DownloadNginx()
    {
        delete proc;
        rmTree(dir);
    }
};

inline DownloadNginx *downloadNginx()
{
    static DownloadNginx *n = [] {
        DownloadNginx *p = new DownloadNginx();
        if (!p->start()) {
            delete p;
            return (DownloadNginx *)nullptr;
        }
        atexit([] { delete downloadNginx(); });
        return p;
    }();
    return n;
}

inline const char *rangePeerScript()
{
    return R"PY(
import sys, http.server, socketserver, threading
port = int(sys.argv[1])
DATA = bytes(((i * 7919 + (i >> 5)) & 0xFF) for i in range(300000))
seen = []
lock = threading.Lock()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, status, body, extra=()):
        self.send_response(status)
        for k, v in extra: self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with lock:
            seen.append("%s|%s|%s" % (self.path, self.headers.get("Authorization", "-"), self.headers.get("Range", "-")))
        p = self.path
        if p == "/log":
            with lock: body = "\n".join(seen).encode()
            return self.send(200, body, [("Content-Type", "text/plain")])
        if p == "/whole":
            return self.send(200, DATA, [("Content-Type", "application/octet-stream")])
        if p == "/shifted":
            return self.send(206, DATA[10:], [("Content-Range", "bytes 10-%d/%d" % (len(DATA) - 1, len(DATA)))])
        if p == "/exact":
            r = self.headers.get("Range", "")
            if r.startswith("bytes=") and r.endswith("-"):
                a = int(r[6:-1])
                return self.send(206, DATA[a:], [("Content-Range", "bytes %d-%d/%d" % (a, len(DATA) - 1, len(DATA)))])
            return self.send(200, DATA)
        if p == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(DATA[:500])
            self.wfile.flush()
            self.close_connection = True
            return
        if p == "/away":
            return self.send(302, b"", [("Location", "http://127.0.0.2:%d/seen" % port)])
        if p == "/basic":
            return self.send(401, b"who are you", [("WWW-Authenticate", 'Basic realm="dl"')])
        if p == "/seen":
            return self.send(200, b"arrived", [("Content-Type", "text/plain")])
        self.send(404, b"no such thing", [("Content-Type", "text/plain")])
    def do_HEAD(self):
        with lock:
            seen.append("HEAD %s|%s|%s|%s" % (self.path, self.headers.get("User-Agent", "-"),
                                              self.headers.get("Accept", "-"), self.headers.get("Host", "-")))
        self.send_response(200)
        self.send_header("Content-Length", "1234")
        self.end_headers()
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
second = S(("127.0.0.2", port), H)
threading.Thread(target=second.serve_forever, daemon=True).start()
S(("127.0.0.1", port), H).serve_forever()
)PY";
}

inline nettest::PythonPeer *rangePeer()
{
    static nettest::PythonPeer *p = [] {
        nettest::PythonPeer *q = new nettest::PythonPeer(rangePeerScript());
        if (!q->ready) {
            delete q;
            return (nettest::PythonPeer *)nullptr;
        }
        atexit([] { delete rangePeer(); });
        return q;
    }();
    return p;
}

} // namespace httptest
