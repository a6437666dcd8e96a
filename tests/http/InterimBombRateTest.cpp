// Three faults of the HTTP object against a scripted python3 peer (and nginx for TLS):
// - interim (1xx) responses before the final one, asked for or not, on the quick, full and
//   download exchanges (GET, HEAD, POST with and without "Expect: 100-continue"), with a
//   bound on how many are skipped;
// - a gzip body that decodes past MaxResponseSize into a file: the download fails and
//   leaves the file as it was (gone when it was new, its former bytes after an append);
// - the receive-rate events of a body: the counts grow to the body's size, over HTTP and
//   HTTPS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ProgressEvent.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpObjPeer.h"
#include "http/HttpTestUtil.h"
#include "http/ObjTestUtil.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"
#include "http/PyPeerPrelude.h"

using namespace velmora;
using httptest::Obj;
using httptest::X;

namespace {

// Each request path names its interim responses; the final response echoes the request
// body (or "hello" without one). "Expect: 100-continue" is answered after the interim
// responses the path names, and the body is read only then.
const std::string kPeerScript = httptest::peerScript(R"PY(
import time, gzip
C100 = b"HTTP/1.1 100 Continue\r\n\r\n"
C103 = b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
INTERIM = {
  "/one100": C100,
  "/three100": C100 * 3,
  "/hints": C103,
  "/mixed": C100 + C103 + C100,
  "/endless": C100 * 40,
}
BOMB = gzip.compress(b"\0" * (64 << 20), 9)
SMALLGZ = gzip.compress(b"small and fine " * 20)
BIG = bytes((i * 31 + 7) & 0xFF for i in range(3000000))

def final(body, extra=b""):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n%s\r\n" % (len(body), extra) + body

def handle(c):
    buf = b""
    while True:
        verb, path, fields, _, buf = peer_head(c, buf)
        clen = int(fields.get("content-length", "0"))
        expect = "100-continue" in fields.get("expect", "").lower()
        interim = INTERIM.get(path.split("?")[0], b"")
        if path == "/bomb":
            c.sendall(final(BOMB, b"Content-Encoding: gzip\r\n"))
            continue
        if path == "/smallgz":
            c.sendall(final(SMALLGZ, b"Content-Encoding: gzip\r\n"))
            continue
        if path == "/slowbig":
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(BIG))
            for i in range(0, len(BIG), 750000):
                c.sendall(BIG[i:i + 750000])
                time.sleep(0.2)
            continue
        if expect:
            # The interim answers, then the body, then the final answer.
            c.sendall(interim if interim.endswith(C100) else interim + C100)
            interim = b""
        body, buf = peer_body(c, buf, clen)
        out = body if clen else b"hello"
        if verb == "HEAD":
            c.sendall(interim + b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(out))
        else:
            c.sendall(interim + final(out))

peer_serve(handle, 16)
)PY");

nettest::PythonPeer *peer()
{
    static nettest::PythonPeer *p = [] {
        nettest::PythonPeer *q = new nettest::PythonPeer(kPeerScript);
        if (!q->ready) {
            delete q;
            return (nettest::PythonPeer *)nullptr;
        }
        atexit([] { delete peer(); });
        return q;
    }();
    return p;
}

std::string base(nettest::PythonPeer *p) { return "http://127.0.0.1:" + std::to_string(p->port); }

std::string lastError(ClsHttp &h)
{
    XString e;
    h.get_LastErrorText(e);
    return e.getUtf8();
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

const char *const kInterimPaths[] = {"/one100", "/three100", "/hints", "/mixed"};

} // namespace

TEST(HttpInterim, QuickRequestsSkipInterimResponses)
{
    nettest::PythonPeer *p = peer();
    if (!p)
        VM_SKIP_FOR("python peer not available");
    for (const char *path : kInterimPaths) {
        Obj o;
        X u(base(p) + path);
        XString text;
        ASSERT_TRUE(o.h.QuickGetStr(u, text, nullptr)) << path << lastError(o.h);
        EXPECT_STREQ(text.getUtf8(), "hello") << path;
        EXPECT_EQ(o.h.get_LastStatus(), 200) << path;
        // The same connection serves the next request: nothing of the interim answers is
        // left unread.
        DataBuffer bytes;
        ASSERT_TRUE(o.h.QuickGet(u, bytes, nullptr)) << path << lastError(o.h);
        EXPECT_EQ(std::string((const char *)bytes.getData2(), bytes.getSize()), "hello") << path;

        X head("HEAD");
        ClsHttpResponse *r = o.h.QuickRequest(head, u, nullptr);
        ASSERT_NE(r, nullptr) << path << lastError(o.h);
        EXPECT_EQ(r->get_StatusCode(), 200) << path;
        r->decRefCount();
        ClsHttpResponse *g = o.h.GetHead(u, nullptr);
        ASSERT_NE(g, nullptr) << path << lastError(o.h);
        EXPECT_EQ(g->get_StatusCode(), 200) << path;
        g->decRefCount();
    }
}

TEST(HttpInterim, PostsWithAndWithoutExpectSkipInterimResponses)
{
    nettest::PythonPeer *p = peer();
    if (!p)
        VM_SKIP_FOR("python peer not available");
    DataBuffer body;
    body.appendStr("the posted body");
    for (int expect = 0; expect < 2; ++expect) {
        for (const char *path : kInterimPaths) {
            Obj o;
            if (expect) {
                X name("Expect"), value("100-continue");
                o.h.SetRequestHeader(name, value);
            }
            X u(base(p) + path), ct("application/octet-stream");
            XString out;
            ASSERT_TRUE(o.h.PostBinary(u, body, ct, false, false, out, nullptr))
                << path << " expect " << expect << lastError(o.h);
            EXPECT_STREQ(out.getUtf8(), "the posted body") << path << " expect " << expect;
            EXPECT_EQ(o.h.get_LastStatus(), 200) << path;
        }
    }
}

TEST(HttpInterim, DownloadSkipsInterimResponses)
{
    nettest::PythonPeer *p = peer();
    if (!p)
        VM_SKIP_FOR("python peer not available");
    std::string dir = httptest::tempDir("vm_interim");
    for (const char *path : kInterimPaths) {
        Obj o;
        std::string file = dir + "/d.txt";
        X u(base(p) + path), f(file);
        ASSERT_TRUE(o.h.Download(u, f, nullptr)) << path << lastError(o.h);
        EXPECT_EQ(slurp(file), "hello") << path;
        ASSERT_TRUE(o.h.DownloadAppend(u, f, nullptr)) << path << lastError(o.h);
        EXPECT_EQ(slurp(file), "hellohello") << path;
        unlink(file.c_str());
    }
    httptest::rmTree(dir);
}

TEST(HttpInterim, EndlessInterimResponsesFail)
{
    nettest::PythonPeer *p = peer();
    if (!p)
        VM_SKIP_FOR("python peer not available");
    Obj o;
    X u(base(p) + "/endless");
    XString text;
    EXPECT_FALSE(o.h.QuickGetStr(u, text, nullptr));
    EXPECT_NE(lastError(o.h).find("Too many interim (1xx) responses"), std::string::npos) << lastError(o.h);
    DataBuffer body;
    body.appendStr("x");
    X ct("text/plain");
    EXPECT_FALSE(o.h.PostBinary(u, body, ct, false, false, text, nullptr));
    EXPECT_NE(lastError(o.h).find("Too many interim (1xx) responses"), std::string::npos) << lastError(o.h);
}

TEST(HttpDecodedLimit, DownloadStopsAtMaxResponseSizeAndLeavesTheFile)
{
    nettest::PythonPeer *p = peer();
    if (!p)
        VM_SKIP_FOR("python peer not available");
    std::string dir = httptest::tempDir("vm_bomb");
    Obj o;
    o.h.put_MaxResponseSize(4u << 20);
    X bomb(base(p) + "/bomb");

    // A new file: the download fails and no file is left.
    std::string fresh = dir + "/fresh.bin";
    X f1(fresh);
    EXPECT_FALSE(o.h.Download(bomb, f1, nullptr));
    EXPECT_NE(lastError(o.h).find("larger than MaxResponseSize"), std::string::npos) << lastError(o.h);
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);

    // An existing file replaced by Download keeps its bytes.
    std::string old = dir + "/old.bin";
    httptest::writeFile(old, "precious");
    X f2(old);
    EXPECT_FALSE(o.h.Download(bomb, f2, nullptr));
    EXPECT_EQ(slurp(old), "precious");

    // An append: the file is cut back to what it held.
    EXPECT_FALSE(o.h.DownloadAppend(bomb, f2, nullptr));
    EXPECT_EQ(slurp(old), "precious");
    std::string appended = dir + "/new-append.bin";
    X f3(appended);
    EXPECT_FALSE(o.h.DownloadAppend(bomb, f3, nullptr));
    EXPECT_NE(access(appended.c_str(), F_OK), 0);

    // Under the limit the body decodes as before.
    X small(base(p) + "/smallgz");
    ASSERT_TRUE(o.h.DownloadAppend(small, f2, nullptr)) << lastError(o.h);
    std::string want = "precious";
    for (int i = 0; i < 20; ++i)
        want += "small and fine ";
    EXPECT_EQ(slurp(old), want);

    // Into memory the same limit holds.
    DataBuffer bytes;
    EXPECT_FALSE(o.h.QuickGet(bomb, bytes, nullptr));
    EXPECT_LE(bytes.getSize(), 4u << 20);
    httptest::rmTree(dir);
}

namespace {

// Records the receive-rate events and the "RcvByteCount" values that reach the application.
struct RateEvents : ProgressEvent {
    std::vector<long long> counts, infoCounts;
    void pevReceiveRate(long long byteCount, unsigned int) override { counts.push_back(byteCount); }
    void pevProgressInfo(const char *name, const char *value) override
    {
        if (!strcmp(name, "RcvByteCount"))
            infoCounts.push_back(atoll(value));
    }
};

void expectCountsReach(const RateEvents &ev, long long total, const std::string &what)
{
    ASSERT_FALSE(ev.counts.empty()) << what;
    EXPECT_EQ(ev.counts.back(), total) << what;
    EXPECT_EQ(ev.infoCounts, ev.counts) << what;
    for (size_t i = 1; i < ev.counts.size(); ++i)
        EXPECT_LE(ev.counts[i - 1], ev.counts[i]) << what;
}

} // namespace

TEST(HttpReceiveRate, CountsReachTheBodySize)
{
    nettest::PythonPeer *p = peer();
    if (!p)
        VM_SKIP_FOR("python peer not available");
    std::string dir = httptest::tempDir("vm_rate");
    {
        // A body that takes about a second: reports on the way and the total at the end.
        Obj o;
        RateEvents ev;
        X u(base(p) + "/slowbig");
        DataBuffer bytes;
        ASSERT_TRUE(o.h.QuickGet(u, bytes, &ev)) << lastError(o.h);
        ASSERT_EQ(bytes.getSize(), 3000000u);
        expectCountsReach(ev, 3000000, "QuickGet");
        EXPECT_GE(ev.counts.size(), 2u);
    }
    {
        Obj o;
        RateEvents ev;
        X u(base(p) + "/slowbig"), f(dir + "/big.bin");
        ASSERT_TRUE(o.h.Download(u, f, &ev)) << lastError(o.h);
        expectCountsReach(ev, 3000000, "Download");
    }
    httptest::rmTree(dir);
}

TEST(HttpReceiveRate, CountsReachTheBodySizeOverHttpAndHttps)
{
    httptest::trustTestRoot();
    httptest::ObjNginx *n = httptest::objNginx();
    if (!n)
        VM_SKIP_FOR("nginx not available");
    std::string dir = httptest::tempDir("vm_rate_tls");
    const std::string urls[] = {"http://127.0.0.1:" + std::to_string(n->port) + "/e65537.html",
                                "https://localhost:" + std::to_string(n->tlsPort) + "/e65537.html"};
    for (const std::string &url : urls) {
        Obj o;
        X u(url);
        {
            RateEvents ev;
            DataBuffer bytes;
            ASSERT_TRUE(o.h.QuickGet(u, bytes, &ev)) << url << lastError(o.h);
            ASSERT_EQ(bytes.getSize(), 65537u);
            expectCountsReach(ev, 65537, url + " QuickGet");
        }
        {
            RateEvents ev;
            X f(dir + "/e.html");
            ASSERT_TRUE(o.h.Download(u, f, &ev)) << url << lastError(o.h);
            expectCountsReach(ev, 65537, url + " Download");
        }
    }
    httptest::rmTree(dir);
}
