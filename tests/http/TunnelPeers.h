// The peers of the proxy-tunnel tests, started once per test process: a Python TLS origin on
// 127.0.0.1 whose /digest/ pages need Digest (RFC 7616 MD5 with qop=auth; realm
// "tunnel realm", user "tuser", password "t-pass"; it prints one "AUTH <path> <Authorization
// or ->" line per request), and a squid in front of it whose only auth_param is basic
// (quser/qpass) and which tunnels CONNECT to the origin's port only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "http/HttpTestUtil.h"
#include "http/NginxPeer.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"

namespace httptest {

inline const char *digestOriginScript()
{
    return R"PY(
import sys, ssl, socketserver, http.server, hashlib, os, re
port = int(sys.argv[1]); pki = sys.argv[2]
REALM = 'tunnel realm'; USER = 'tuser'; PW = 't-pass'
NONCE = os.urandom(12).hex()
def md5(s): return hashlib.md5(s.encode()).hexdigest()
def params(v):
    return {m.group(1): (m.group(3) if m.group(3) is not None else m.group(4))
            for m in re.finditer(r'(\w+)=("([^"]*)"|([^,\s]*))', v)}
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def answer(self, body):
        a = self.headers.get('Authorization', '-')
        print('AUTH', self.path, a, flush=True)
        ok = not self.path.startswith('/digest/')
        if a.startswith('Digest '):
            p = params(a[7:])
            ha1 = md5(USER + ':' + REALM + ':' + PW)
            ha2 = md5(self.command + ':' + p.get('uri', ''))
            if p.get('qop') == 'auth':
                exp = md5(':'.join([ha1, p.get('nonce', ''), p.get('nc', ''), p.get('cnonce', ''), 'auth', ha2]))
            else:
                exp = md5(ha1 + ':' + p.get('nonce', '') + ':' + ha2)
            ok = (p.get('username') == USER and p.get('realm') == REALM and p.get('nonce') == NONCE and
                  p.get('uri') == self.path and p.get('response') == exp and p.get('opaque') == '0paque')
        if ok:
            self.send_response(200)
        else:
            body = b'need digest'
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Digest realm="%s", qop="auth", nonce="%s", opaque="0paque", '
                             'algorithm=MD5' % (REALM, NONCE))
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)
    def do_GET(self): self.answer(b'digest tunnel ok')
    def do_HEAD(self): self.answer(b'')
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
srv = S(('127.0.0.1', port), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(pki + '/server.crt', pki + '/server.key')
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
srv.serve_forever()
)PY";
}

struct TunnelPeers {
    std::unique_ptr<nettest::PythonPeer> origin;
    std::unique_ptr<nettest::Peer> squid;
    std::string dir;
    int squidPort = 0;
    std::string why;

    TunnelPeers()
    {
        if (access("/usr/bin/python3", X_OK) != 0 || nettest::testPkiDir().empty()) {
            why = "python3 or openssl missing";
            return;
        }
        origin.reset(new nettest::PythonPeer(digestOriginScript()));
        if (!origin->ready) {
            why = "the Python TLS origin did not start: " + origin->output();
            return;
        }
        if (!nettest::haveTool("squid") || !nettest::haveTool("htpasswd") ||
            access("/usr/lib/squid/basic_ncsa_auth", X_OK) != 0) {
            why = "squid, htpasswd or basic_ncsa_auth missing";
            return;
        }
        dir = tempDir("vm_tunnel");
        if (dir.empty())
            return;
        chmod(dir.c_str(), 0777);
        std::string out;
        if (testcommon::runTool("htpasswd -b -c " + dir + "/passwd quser qpass", nullptr, out) != 0) {
            why = "htpasswd failed";
            return;
        }
        chmod((dir + "/passwd").c_str(), 0644);
        squidPort = nettest::freePort();
        writeFile(dir + "/conf",
                  "http_port 127.0.0.1:" + std::to_string(squidPort) + "\npid_filename " + dir + "/pid\ncache_log " +
                      dir + "/cache.log\naccess_log stdio:" + dir +
                      "/access.log\nbuffered_logs off\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + dir +
                      "\ndns_nameservers 127.0.0.1\nvisible_hostname localhost\nshutdown_lifetime 0 seconds\n"
                      "cache_effective_user proxy\nauth_param basic program /usr/lib/squid/basic_ncsa_auth " +
                      dir +
                      "/passwd\nauth_param basic realm tq\nauth_param basic children 2 startup=1\n"
                      "acl to_lo dst 127.0.0.0/8\nacl SSL_ports port " +
                      std::to_string(origin->port) +
                      "\nacl CONNECT method CONNECT\nacl authed proxy_auth REQUIRED\n"
                      "http_access deny !to_lo\nhttp_access deny CONNECT !SSL_ports\n"
                      "http_access allow authed\nhttp_access deny all\n");
        squid.reset(new nettest::Peer({"squid", "-N", "-f", dir + "/conf"}));
        if (!nettest::waitForTcp(squidPort, AF_INET, 10000)) {
            squidPort = 0;
            why = "squid did not start";
        }
    }
    ~TunnelPeers()
    {
        squid.reset();
        origin.reset();
        rmTree(dir);
    }
    bool up() const { return squidPort != 0; }
    std::string originUrl(const std::string &path) const
    {
        return "https://127.0.0.1:" + std::to_string(origin->port) + path;
    }
    // The origin's AUTH lines for that path, in order: the Authorization value or "-".
    std::vector<std::string> auths(const std::string &path) const
    {
        std::vector<std::string> v;
        std::stringstream in(origin->output());
        std::string line, prefix = "AUTH " + path + " ";
        while (std::getline(in, line))
            if (line.compare(0, prefix.size(), prefix) == 0)
                v.push_back(line.substr(prefix.size()));
        return v;
    }
    // squid's access-log lines that hold the text.
    std::vector<std::string> squidLines(const std::string &text) const
    {
        std::vector<std::string> v;
        std::ifstream f(dir + "/access.log");
        std::string line;
        while (std::getline(f, line))
            if (line.find(text) != std::string::npos)
                v.push_back(line);
        return v;
    }
};

inline TunnelPeers &tunnelPeers()
{
    static TunnelPeers p;
    return p;
}

} // namespace httptest
