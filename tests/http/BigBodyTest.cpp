// Bodies past what 32 bits count, made on the fly by a Python server on loopback (a 1 MiB
// pattern repeated: nothing is stored): the digest of a download in constant memory, with a
// length and chunked, for the method and its Async twin; a gzip-coded body digested as
// decoded; a Content-Length past 2 GiB read through the 32-bit getter as -1; in-memory
// downloads refused before their bytes are read when the size they announce cannot fit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "common/PeakMemory.h"
#include "common/TestSkip.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "http/ObjTestUtil.h"
#include "http/VmHttp.h"
#include "net/TlsPeers.h"

using namespace velmora;
using httptest::Obj;
using httptest::X;

namespace {

// 4.5 GiB; 384 MiB under the sanitizers, whose receive path and hashing run at some 60 MB/s
// (the peak still shows whether the body is kept: it would be 384 MiB and more).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const unsigned long long kBigBody = 384ull << 20;
#else
const unsigned long long kBigBody = 4831838208ull;
#endif
// What the test process may grow by while a big body is digested.
const long long kPeakLimitMb = 256;

const char *const kBodyServer = R"PY(
import sys, http.server, hashlib, random, gzip, threading
port = int(sys.argv[1])
BIG = @BIG@
BLOCK = random.Random(147).randbytes(1048573)
MV = memoryview(BLOCK * 2)
digests = {}
lock = threading.Lock()
def pieces(n):
    pos = 0
    while n > 0:
        k = min(n, 1 << 20)
        off = pos % len(BLOCK)
        yield MV[off:off + k]
        pos += k
        n -= k
def digest(n):
    with lock:
        if n not in digests:
            h = hashlib.sha256()
            for p in pieces(n):
                h.update(p)
            digests[n] = h.hexdigest()
        return digests[n]
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def head(self, fields):
        self.send_response(200)
        for k, v in fields:
            self.send_header(k, v)
        self.end_headers()
    def parse(self):
        parts = self.path.split("/")
        return parts[1], int(parts[2])
    def do_HEAD(self):
        kind, n = self.parse()
        self.head([("Content-Length", str(n)), ("Content-Type", "application/octet-stream")])
    def do_GET(self):
        kind, n = self.parse()
        try:
            if kind == "digest":
                body = digest(n).encode()
                self.head([("Content-Length", str(len(body))), ("Content-Type", "text/plain")])
                self.wfile.write(body)
            elif kind == "len":
                self.head([("Content-Length", str(n)), ("Content-Type", "application/octet-stream")])
                for p in pieces(n):
                    self.wfile.write(p)
            elif kind == "chunked":
                self.head([("Transfer-Encoding", "chunked"), ("Content-Type", "application/octet-stream")])
                for p in pieces(n):
                    self.wfile.write(b"%x\r\n" % len(p) + p + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            elif kind == "gzip":
                body = gzip.compress(b"".join(pieces(n)), 1)
                self.head([("Content-Length", str(len(body))), ("Content-Encoding", "gzip"),
                           ("Content-Type", "application/octet-stream")])
                self.wfile.write(body)
            elif kind == "bigchunk":
                # A first chunk of 1 MiB, then one that announces n bytes (and sends them).
                self.head([("Transfer-Encoding", "chunked"), ("Content-Type", "application/octet-stream")])
                self.wfile.write(b"100000\r\n" + MV[:1 << 20] + b"\r\n" + b"%x\r\n" % n)
                for p in pieces(n):
                    self.wfile.write(p)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
class S(http.server.ThreadingHTTPServer):
    daemon_threads = True
# The digest of the big body is made while the client downloads it (hashlib leaves the GIL).
threading.Thread(target=digest, args=(BIG,), daemon=True).start()
S(("127.0.0.1", port), H).serve_forever()
)PY";

nettest::PythonPeer *bodyServer()
{
    static nettest::PythonPeer *p = [] {
        // The script is told the big body's size, whose digest it makes from the start.
        std::string script = kBodyServer;
        script.replace(script.find("@BIG@"), 5, std::to_string(kBigBody));
        nettest::PythonPeer *q = new nettest::PythonPeer(script);
        if (!q->ready) {
            delete q;
            return (nettest::PythonPeer *)nullptr;
        }
        atexit([] { delete bodyServer(); });
        return q;
    }();
    return p;
}

std::string url(nettest::PythonPeer *p, const std::string &path)
{
    return "http://127.0.0.1:" + std::to_string(p->port) + path;
}

// The server's own SHA-256 (hex) of the body of n bytes.
std::string serverDigest(nettest::PythonPeer *p, unsigned long long n)
{
    Obj o;
    X u(url(p, "/digest/" + std::to_string(n)));
    XString out;
    if (!o.h.QuickGetStr(u, out, nullptr))
        return "<no digest>";
    return out.getUtf8();
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string lastError(ClsHttp &h)
{
    XString e;
    h.get_LastErrorText(e);
    return e.getUtf8();
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

#define NEED_BODY_SERVER(p)                                                                                            \
    nettest::PythonPeer *p = bodyServer();                                                                             \
    if (!p)                                                                                                            \
    VM_SKIP(package) << "the Python body server did not start (/usr/bin/python3)"

} // namespace

// The digest of a body of 4.5 GiB, with a Content-Length (the method) and chunked (its Async
// twin, run at the same time): the server's digest, while the process grows by far less than
// the body.
TEST(HttpBigBody, DownloadHashDigestsAsItArrives)
{
    NEED_BODY_SERVER(p);
    testcommon::PeakMemory peak;
    VmHttp async;
    VmTask *t = async.DownloadHashAsync(url(p, "/chunked/" + std::to_string(kBigBody)).c_str(), "sha256", "hex");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    Obj o;
    X u(url(p, "/len/" + std::to_string(kBigBody))), alg("sha256"), hex("hex");
    XString out;
    EXPECT_TRUE(o.h.DownloadHash(u, alg, hex, out, nullptr)) << lastError(o.h);
    EXPECT_TRUE(t->Wait(600000));
    VmString asyncOut;
    EXPECT_TRUE(t->GetResultString(asyncOut)) << t->resultErrorText();
    delete t;
    if (peak.usable()) {
        EXPECT_LT(peak.growthMb(), kPeakLimitMb);
    }
    const std::string want = serverDigest(p, kBigBody);
    ASSERT_EQ(want.size(), 64u) << want;
    EXPECT_EQ(lower(out.getUtf8()), want) << "Content-Length";
    EXPECT_EQ(lower(asyncOut.getUtf8()), want) << "chunked, Async";
}

// A gzip-coded body is digested once its coding is removed (the digest of what QuickGet gives);
// a body too short to hold the gzip magic and more is digested as it came.
TEST(HttpBigBody, DownloadHashRemovesTheContentCoding)
{
    NEED_BODY_SERVER(p);
    const struct {
        unsigned long long n;
        const char *kind;
    } cases[] = {{16u << 20, "gzip"}, {16u << 20, "chunked"}, {1, "len"}, {0, "len"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.n));
        Obj o;
        X u(url(p, "/" + std::string(c.kind) + "/" + std::to_string(c.n))), alg("sha256"), hex("hex");
        XString out;
        ASSERT_TRUE(o.h.DownloadHash(u, alg, hex, out, nullptr)) << lastError(o.h);
        EXPECT_EQ(lower(out.getUtf8()), serverDigest(p, c.n));
    }
}

// The 32-bit length answers -1 for a length that does not fit a signed 32-bit int, never its
// low 32 bits; the 64-bit form gives the length whole.
TEST(HttpBigBody, ContentLengthPast31BitsIsMinusOne)
{
    NEED_BODY_SERVER(p);
    const struct {
        long long length;
        int as32;
    } cases[] = {{2819016721LL, -1}, {5368721585LL, -1}, {2147483648LL, -1}, {2147483647LL, 2147483647}, {7, 7}};
    Obj o;
    X head("HEAD");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        X u(url(p, "/len/" + std::to_string(c.length)));
        ClsHttpResponse *r = o.h.QuickRequest(head, u, nullptr);
        ASSERT_NE(r, nullptr) << lastError(o.h);
        EXPECT_EQ(r->get_ContentLength64(), c.length);
        EXPECT_EQ(r->get_ContentLength(), c.as32);
        r->decRefCount();
    }
}

// A body announced larger than memory can hold (a Content-Length, or one chunk's size) fails at
// once, before its bytes are read; the call leaves its output empty.
TEST(HttpBigBody, InMemoryDownloadRefusedOnTheAnnouncedSize)
{
    NEED_BODY_SERVER(p);
    const char *const paths[] = {"/len/5368721585", "/bigchunk/5368721585", "/bigchunk/4294967296"};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        Obj o;
        X u(url(p, path));
        DataBuffer out;
        out.append("junk", 4);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(o.h.QuickGet(u, out, nullptr));
        EXPECT_LT(secondsSince(t0), 5.0);
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(lastError(o.h).find("Response is too large for memory."), std::string::npos) << lastError(o.h);
        EXPECT_NE(lastError(o.h).find("memoryLimit"), std::string::npos);
    }
}
