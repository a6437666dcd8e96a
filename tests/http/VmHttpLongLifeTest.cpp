// VmHttp over a long life: a kept HTTPS connection serves a later request only under the TLS
// settings it was made under (a keep-alive Python server with a self-signed certificate tells
// each response's connection); HTTPS requests with VmSettings::cleanupMemory between them
// leave the heap where it was (run in a fresh process of this program, since the clean-up
// ends the process-wide roots for good).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include <unistd.h>

#include "api/VmSettings.h"
#include "api/VmString.h"
#include "common/HeapInUse.h"
#include "common/TestTools.h"
#include "http/NginxPeer.h"
#include "http/VmHttp.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

namespace {

// HTTP/1.1 keep-alive over TLS with a self-signed certificate made at start; each response
// body is "conn N", N counting the connections the server has accepted.
const char *const kSelfSignedKeepAlive = R"PY(
import http.server, os, ssl, subprocess, sys, tempfile, threading
port = int(sys.argv[1])
d = tempfile.mkdtemp()
subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
                '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1', '-keyout', d + '/k.pem', '-out', d + '/c.pem'],
               check=True, capture_output=True)
count = [0]
lock = threading.Lock()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def setup(self):
        super().setup()
        with lock:
            count[0] += 1
            self.conn = count[0]
    def do_GET(self):
        body = ('conn %d' % self.conn).encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/c.pem', d + '/k.pem')
class S(http.server.ThreadingHTTPServer):
    daemon_threads = True
    def get_request(self):
        sock, addr = self.socket.accept()
        return ctx.wrap_socket(sock, server_side=True), addr
srv = S(('127.0.0.1', port), H)
print('ready', flush=True)
srv.serve_forever()
)PY";

std::string body(VmString &s) { return s.getString() ? s.getString() : ""; }

TEST(VmHttpLongLife, KeptTlsConnectionReusedOnlyUnderItsSettings)
{
    if (!nettest::havePython() || nettest::testPkiDir().empty())
        VM_SKIP(package) << "python3 or openssl is not installed";
    nettest::PythonPeer server(kSelfSignedKeepAlive);
    if (!server.ready)
        VM_SKIP(peer) << "the Python HTTPS server did not start: " << server.output();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + "/";
    struct Case {
        const char *name;
        std::function<void(VmHttp &)> change;
        int failReason;  // 0: the second request succeeds
        bool sameConnection;
    } cases[] = {
        {"nothing changed", [](VmHttp &) {}, 0, true},
        {"verification turned on", [](VmHttp &h) { h.put_RequireSslCertVerify(true); }, 106, false},
        {"a pin set", [](VmHttp &h) { h.put_TlsPinSet("sha256, base64, AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="); },
         126, false},
        {"allowed versions changed", [](VmHttp &h) { h.put_SslProtocol("TLS 1.2"); }, 0, false},
        {"allowed ciphers changed", [](VmHttp &h) { h.put_SslAllowedCiphers("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"); },
         0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VmHttp h;
        h.put_RequireSslCertVerify(false);
        VmString first, second;
        ASSERT_TRUE(h.QuickGetStr(url.c_str(), first)) << h.lastErrorText();
        c.change(h);
        const bool ok = h.QuickGetStr(url.c_str(), second);
        if (c.failReason) {
            EXPECT_FALSE(ok) << body(second);
            EXPECT_EQ(c.failReason, h.get_ConnectFailReason()) << h.lastErrorText();
            continue;
        }
        ASSERT_TRUE(ok) << h.lastErrorText();
        EXPECT_EQ(0, h.get_ConnectFailReason());
        if (c.sameConnection)
            EXPECT_EQ(body(first), body(second));
        else
            EXPECT_NE(body(first), body(second));
    }
}

const char *const kRoundsChildPort = "VMTEST_CLEANUP_ROUNDS_TLS_PORT";

// HTTPS requests that verify the server (so the system CA bundle and the trusted roots are
// read), each handle deleted and the process-wide state freed after it, three rounds.
void cleanupRounds(int tlsPort)
{
    const std::string url = "https://localhost:" + std::to_string(tlsPort) + "/index.html";
    const long long start = testcommon::heapInUse();
    for (int round = 0; round < 3; ++round) {
        {
            VmHttp h;
            VmString out;
            // The test root is not trusted in this process: the verification reads the
            // system bundle and fails.
            EXPECT_FALSE(h.QuickGetStr(url.c_str(), out));
            EXPECT_EQ(106, h.get_ConnectFailReason()) << h.lastErrorText();
        }
        VmSettings::cleanupMemory();
    }
    const long long grown = testcommon::heapInUse() - start;
    // The parsed system bundle was about 6 MB when each certificate sat in a 20,000-byte
    // buffer, and is still about 600 kB at its own size; what the requests leave once it is
    // freed is below 200 kB.
    EXPECT_LE(grown, 512LL * 1024) << "grown by " << grown << " bytes";
}

TEST(VmHttpLongLife, CleanupMemoryAfterHttpsLeavesTheHeapWhereItWas)
{
    if (const char *port = getenv(kRoundsChildPort)) {
        cleanupRounds(atoi(port));
        return;
    }
    if (access("/etc/ssl/certs/ca-certificates.crt", R_OK) != 0)
        VM_SKIP(package) << "ca-certificates is not installed";
    httptest::Nginx *ng = httptest::nginx();
    if (!ng)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/nginx", false)) << "nginx could not start";
    char self[PATH_MAX] = {0};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    // A fresh process of this program runs only this test (not sharded out by the shard
    // variables of this one).
    const std::string cmd = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + std::string(kRoundsChildPort) + "=" +
                            std::to_string(ng->tlsPort) + " " + testcommon::shellQuote(std::string(self, (size_t)n)) +
                            " --gtest_filter=VmHttpLongLife.CleanupMemoryAfterHttpsLeavesTheHeapWhereItWas 2>&1";
    std::string out;
    const int status = testcommon::runTool(cmd, nullptr, out, 300);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}

} // namespace
