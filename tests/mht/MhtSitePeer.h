// The nginx fixture site of the converter tests, written and started once per test process
// on free loopback ports: a plain server, a TLS copy, and a second plain port (another
// origin). The access log has '$server_port $connection $connection_requests $status
// $remote_user $request_uri', so a test sees which connection carried each request and
// whether credentials came with it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MhtConvTestUtil.h"
#include "http/NginxPeer.h"
#include "common/TestSkip.h"

namespace mhttest {

struct LogEntry {
    int port = 0;
    std::string connection;
    int connRequests = 0;
    int status = 0;
    std::string user;
    std::string uri;
};

inline std::string pngBytes(char tag)
{
    // A valid 1x1 PNG (signature, IHDR, IDAT, IEND) followed by a tag byte after IEND.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::string s((const char *)png, sizeof png);
    s.push_back(tag);
    return s;
}

inline std::string bmpBytes()
{
    // A 1x1 24-bit BMP.
    static const unsigned char bmp[] = {0x42, 0x4D, 0x3A, 0, 0, 0, 0, 0, 0,  0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0,
                                        0,    0,    1,    0, 0, 0, 1, 0, 24, 0, 0,    0, 0, 0, 4,    0, 0, 0, 0, 0,
                                        0,    0,    0,    0, 0, 0, 0, 0, 0,  0, 0,    0, 0, 0, 0xFF, 0, 0, 0};
    return std::string((const char *)bmp, sizeof bmp);
}

inline std::string jpegBytes()
{
    std::string s("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    s += std::string("\xFF\xD9", 2);
    return s;
}

struct MhtSite {
    std::string dir;
    int port = 0, tlsPort = 0, port2 = 0;
    nettest::PeerProcess *proc = nullptr;
    std::map<std::string, std::string> files; // path below www -> bytes

    void put(const std::string &path, const std::string &data)
    {
        std::string full = dir + "/www/" + path;
        for (size_t i = full.find('/', dir.size() + 1); i != std::string::npos; i = full.find('/', i + 1))
            mkdir(full.substr(0, i).c_str(), 0755);
        httptest::writeFile(full, data);
        files[path] = data;
    }

    void writeSite()
    {
        std::string other = "http://127.0.0.1:" + std::to_string(port2);
        put("site/img/logo.gif", gifBytes('L'));
        put("site/img/photo.jpg", jpegBytes());
        put("site/img/pic.png", pngBytes('P'));
        put("site/img/icon.bmp", bmpBytes());
        put("site/img/bg1.gif", gifBytes('1'));
        put("site/img/bg2.gif", gifBytes('2'));
        put("site/img/sheet.png", pngBytes('S'));
        put("site/img/Case.gif", gifBytes('C'));
        put("site/img/case.gif", gifBytes('c'));
        put("site/img/pr.png", pngBytes('R'));
        put("shared/root.png", pngBytes('O'));
        put("site/js/app.js", "function go() { return 1; }\n");
        put("site/css/screen.css", ".screen-marker { background-image: url(../img/sheet.png); }\n");
        put("site/css/print.css", ".print-marker { color: black; }\n");
        put("site/css/self.css", "@import url(\"self.css\");\n.self-marker {}\n");
        for (int i = 1; i <= 7; ++i)
            put("site/css/i" + std::to_string(i) + ".css",
                (i < 7 ? "@import \"i" + std::to_string(i + 1) + ".css\";\n" : std::string()) + ".import-level-" +
                    std::to_string(i) + " {}\n");
        put("site/index.html",
            "<html><head><title>Fixture</title>\n"
            "<link rel=\"stylesheet\" media=\"print\" href=\"css/print.css\">\n"
            "<link rel=\"stylesheet\" media=\"screen\" href=\"css/screen.css\">\n"
            "<style>@import url(css/i1.css); @import \"css/self.css\";\n"
            ".long { background-image: url(img/bg1.gif); }\n"
            ".short { background:url(img/bg2.gif) no-repeat; }\n</style>\n"
            "<script src=\"js/app.js\"></script>\n"
            "<script>var inline = 1;</script>\n"
            "</head><body onload=\"go()\">\n"
            "<!-- an ordinary comment -->\n"
            "<noscript>no scripts here</noscript>\n"
            "<img src=\"img/logo.gif\"><img src=\"img/logo.gif\" onclick=\"go()\"><img src=\"img/logo.gif\">\n"
            "<img src=\"img/photo.jpg\"><img src=\"img/pic.png\"><img src=\"img/icon.bmp\">\n"
            "<img src=\"img/Case.gif\"><img src=\"img/case.gif\">\n"
            "<img src=\"/shared/root.png\">\n"
            "<iframe src=\"inner.html\"></iframe>\n"
            "<a href=\"other.html\" onmouseover=\"go()\">link</a>\n"
            "</body></html>\n");
        put("site/inner.html", "<html><body>inner frame <img src=\"img/logo.gif\"></body></html>\n");
        put("site/frames.html",
            "<html><head><title>Frames</title></head>\n"
            "<frameset cols=\"50%,50%\"><frame src=\"f1.html\"><frame src=\"f2.html\"></frameset></html>\n");
        put("site/f1.html", "<html><body>frame one <img src=\"img/logo.gif\"></body></html>\n");
        put("site/f2.html", "<html><body>frame two <img src=\"img/pic.png\"></body></html>\n");
        put("site/refresh.html",
            "<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0.1\"><title>r</title></head><body>x</body></html>\n");
        put("site/norefresh.html",
            "<html><head><meta http-equiv=\"refresh\" content=\"0.1\"><title>r</title></head><body>x</body></html>\n");
        put("private/secret.html", "<html><body>secret <img src=\"img/own.gif\"><img src=\"" + other +
                                       "/site/img/logo.gif\"></body></html>\n");
        put("private/img/own.gif", gifBytes('o'));
        // Served as iso-8859-1 while the page declares windows-1251 (the bytes are 1251).
        put("site/cyr.html",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=windows-1251\"><title>c</title></head><body>\xcf\xf0\xe8\xe2\xe5\xf2</body></html>\n");
        put("site/img/big.png", pngBytes('B') + std::string(300000, 'b'));
        put("site/big.html", "<html><body><img src=\"img/big.png\"><img src=\"img/pic.png\"></body></html>\n");
        put("site/secure.html", "<html><body><img src=\"//127.0.0.1:" + std::to_string(tlsPort) +
                                    "/site/img/pr.png\"><img src=\"img/logo.gif\"></body></html>\n");
        httptest::writeFile(dir + "/htpasswd", "alice:{PLAIN}wonderland\n");
    }

    bool start()
    {
        if (access("/usr/sbin/nginx", X_OK) != 0)
            return false;
        dir = httptest::tempDir("vm_mhtsite");
        if (dir.empty())
            return false;
        chmod(dir.c_str(), 0755);
        mkdir((dir + "/www").c_str(), 0755);
        port = nettest::freePort();
        tlsPort = nettest::freePort();
        port2 = nettest::freePort();
        writeSite();
        std::string pki = nettest::testPkiDir();
        std::string conf =
            "daemon off; worker_processes 1; pid " + dir + "/nginx.pid; error_log " + dir +
            "/error.log info;\n"
            "events { worker_connections 64; }\n"
            "http { include /etc/nginx/mime.types;\n"
            "  log_format conn '$server_port $connection $connection_requests $status $remote_user $request_uri';\n"
            "  access_log " +
            dir +
            "/access.log conn;\n"
            "  client_body_temp_path " +
            dir + "/tb; proxy_temp_path " + dir + "/tp; fastcgi_temp_path " + dir + "/tf; uwsgi_temp_path " + dir +
            "/tu; scgi_temp_path " + dir +
            "/ts;\n"
            "  keepalive_timeout 30; keepalive_requests 10000;\n"
            "  server { listen 127.0.0.1:" +
            std::to_string(port) + "; listen 127.0.0.1:" + std::to_string(port2) +
            "; listen 127.0.0.1:" + std::to_string(tlsPort) +
            " ssl;\n"
            "    ssl_certificate " +
            pki + "/server.crt; ssl_certificate_key " + pki +
            "/server.key;\n"
            "    ssl_protocols TLSv1.2 TLSv1.3; root " +
            dir +
            "/www;\n"
            "    location = /site/cyr.html { charset iso-8859-1; }\n"
            "    location /private/ { auth_basic \"fixture\"; auth_basic_user_file " +
            dir + "/htpasswd; } } }\n";
        httptest::writeFile(dir + "/nginx.conf", conf);
        proc = new nettest::PeerProcess("exec /usr/sbin/nginx -p " + dir + " -c " + dir + "/nginx.conf -e " + dir +
                                        "/error.log > /dev/null 2>&1");
        return nettest::waitListening(port) && nettest::waitListening(tlsPort) && nettest::waitListening(port2);
    }
    ~MhtSite()
    {
        delete proc;
        httptest::rmTree(dir);
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + path; }
    std::string tlsUrl(const std::string &path) const
    {
        return "https://127.0.0.1:" + std::to_string(tlsPort) + "/" + path;
    }
    // The access log from line `from` on (nginx writes a line after the response went out,
    // so the lines of the last responses may lag: read until `want` lines ending in the tag
    // are there, or 3 s have passed).
    std::vector<LogEntry> log(size_t from = 0, const std::string &waitTag = "", int want = 0)
    {
        std::vector<LogEntry> all;
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (attempt)
                usleep(10000);
            all.clear();
            std::ifstream f(dir + "/access.log");
            std::string line;
            size_t n = 0;
            int seen = 0;
            while (std::getline(f, line)) {
                if (n++ < from)
                    continue;
                std::istringstream in(line);
                LogEntry e;
                in >> e.port >> e.connection >> e.connRequests >> e.status >> e.user >> e.uri;
                if (!waitTag.empty() && e.uri.size() >= waitTag.size() &&
                    e.uri.compare(e.uri.size() - waitTag.size(), waitTag.size(), waitTag) == 0)
                    ++seen;
                all.push_back(e);
            }
            if (waitTag.empty() || seen >= want)
                break;
        }
        return all;
    }
    size_t logLines()
    {
        std::ifstream f(dir + "/access.log");
        std::string line;
        size_t n = 0;
        while (std::getline(f, line))
            ++n;
        return n;
    }
};

inline MhtSite *mhtSite()
{
    static MhtSite *s = [] {
        MhtSite *p = new MhtSite();
        if (!p->start()) {
            delete p;
            return (MhtSite *)nullptr;
        }
        atexit([] { delete mhtSite(); });
        return p;
    }();
    return s;
}

} // namespace mhttest

#define NEED_SITE()                                                                                                    \
    mhttest::MhtSite *site = mhttest::mhtSite();                                                                       \
    if (!site)                                                                                                         \
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/nginx", false)) << "nginx could not start";                                                                       \
    httptest::trustTestRoot()
