// The one retry of every exchange (quick, full, download) after a kept connection that a
// forwarding proxy closed: the client reuses the connection the proxy answered as HTTP/1.1
// without "Connection: close" (as tinyproxy does, which then closes it), and the next request
// meets a read of 0 bytes, a reset after the request went out, a reset while its body is
// still going out, or a close while it waits for "100 Continue". Each case must end with the answer from a new connection. The proxy is
// the scripted loopback peer of ClosingProxyPeer.h.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "api/ClsBinData.h"
#include "foundation/XString.h"
#include "http/ClosingProxyPeer.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "http/ObjTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using httptest::Obj;
using httptest::X;

namespace {

// The origin the proxy pretends to forward to; nothing listens there.
const char *const kOrigin = "http://127.0.0.1:9";

enum Exchange { kQuick, kFull, kDownload };

std::string lastError(ClsHttp &h)
{
    XString e;
    h.get_LastErrorText(e);
    return e.getUtf8();
}

// How many requests the proxy saw for the path.
int requestsFor(ClsHttp &h, const std::string &path)
{
    XString out;
    X url(std::string(kOrigin) + "/events" + path);
    if (!h.QuickGetStr(url, out, nullptr))
        return -1;
    std::string ev = out.getUtf8();
    int n = 0;
    for (size_t at = 0; (at = ev.find(" " + path + " ", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// The answer of one request of the row's kind ("" when the call failed).
std::string request(ClsHttp &h, Exchange ex, const char *verb, const std::string &url, size_t bodySize)
{
    X u(url);
    if (ex == kQuick) {
        XString out;
        return h.QuickGetStr(u, out, nullptr) ? out.getUtf8() : "";
    }
    if (ex == kDownload) {
        std::string path = "/tmp/vm-proxyclose-" + std::to_string(getpid()) + ".txt";
        X p(path);
        bool ok = h.Download(u, p, nullptr);
        std::string got;
        if (ok) {
            FILE *f = fopen(path.c_str(), "rb");
            char b[64];
            size_t n = f ? fread(b, 1, sizeof b, f) : 0;
            if (f)
                fclose(f);
            got.assign(b, n);
        }
        unlink(path.c_str());
        return got;
    }
    X v(verb), t(std::string(bodySize, 'b')), cs("utf-8"), ct("text/plain");
    ClsHttpResponse *r = h.PText(v, u, t, cs, ct, false, false, nullptr);
    if (!r)
        return "";
    XString s;
    r->get_BodyStr(s);
    r->decRefCount();
    return s.getUtf8();
}

} // namespace

TEST(HttpProxyClose, KeptConnectionClosedByProxyIsRetried)
{
    nettest::PythonPeer *peer = httptest::closingProxyPeer();
    if (!peer)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "python3 peer could not start";
    // 16 MiB: more than the loopback socket buffers take, so the reset meets the body send.
    const size_t kLargeBody = 16u << 20;
    const struct {
        const char *name;
        Exchange ex;
        const char *verb;
        const char *mode;
        size_t bodySize;
        bool expectContinue = false;
    } rows[] = {
        {"quick GET, read of 0 bytes", kQuick, "GET", "fin", 0},
        {"quick GET, reset after the request", kQuick, "GET", "rst", 0},
        {"download, read of 0 bytes", kDownload, "GET", "fin", 0},
        {"download, reset after the request", kDownload, "GET", "rst", 0},
        {"full PUT, read of 0 bytes", kFull, "PUT", "fin", 5},
        {"full PUT, reset after the request", kFull, "PUT", "rst", 5},
        {"full PUT, reset during the body", kFull, "PUT", "rstbody", kLargeBody},
        {"full POST, reset during the body", kFull, "POST", "rstbody", kLargeBody},
        {"full POST, closed during the 100-continue wait", kFull, "POST", "finhead", 5, true},
    };
    int i = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Obj o;
        X proxy("127.0.0.1");
        o.h.put_ProxyDomain(proxy);
        o.h.put_ProxyPort(peer->port);
        o.h.put_ReadTimeout(30);
        if (r.expectContinue) {
            X e("Expect"), v("100-continue");
            o.h.SetRequestHeader(e, v);
        }
        std::string tag = "t" + std::to_string(++i);
        XString out;
        X prime(std::string(kOrigin) + "/prime/" + tag);
        ASSERT_TRUE(o.h.QuickGetStr(prime, out, nullptr)) << lastError(o.h);
        ASSERT_EQ("first", std::string(out.getUtf8()));  // the connection is kept
        std::string path = std::string("/") + r.mode + "/" + tag;
        std::string got = request(o.h, r.ex, r.verb, kOrigin + path, r.bodySize);
        EXPECT_EQ("again", got) << lastError(o.h);
        EXPECT_EQ(2, requestsFor(o.h, path));
    }
}
