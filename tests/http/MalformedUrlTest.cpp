// URLs the HTTP object cannot request: a scheme other than http and https (misspelt, or one
// that the URL parser knows but the object does not speak), http or https without "//", and
// no host after the scheme. Every request method fails at once with the reason in
// LastErrorText, and nothing is looked up or sent: a loopback server named in the bad URLs
// sees no connection, and the log shows no name lookup and no connection being opened. The
// same server answers the well-formed URLs (with a scheme, without one, with user
// information), so it would have seen any connection the bad ones made.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "http/HttpTestUtil.h"
#include "http/VmHttp.h"
#include "http/VmHttpRequest.h"
#include "http/VmHttpResponse.h"

namespace {

// A loopback server that counts the connections it accepts and answers each with a short
// 200 response.
class CountingServer {
public:
    // When any socket call fails, the port stays 0 and no thread is started; the tests assert
    // port() > 0 before going on.
    CountingServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        // The zeroed sin_port asks the kernel for a free port, and getsockname reads back which
        // one it gave.
        if (bind(m_fd, (sockaddr *)&sa, sizeof sa) != 0 || listen(m_fd, 16) != 0 ||
            getsockname(m_fd, (sockaddr *)&sa, &len) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        m_port = ntohs(sa.sin_port);
        // Started last, because serve() uses m_fd without a lock: the descriptor must be final by
        // then.
        m_thread = std::thread([this] { serve(); });
    }
    // The thread is joined before the socket is closed, so serve() never polls a closed
    // descriptor. After a failed setup there is no thread to join and m_fd is -1.
    ~CountingServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    // Handles one connection at a time, on the server's own thread; further clients wait in the
    // listen backlog.
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 50 ms timeout is what lets an idle loop notice m_stop, so the destructor is not
            // stuck waiting for a client.
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            // Counted before the request is read. A client that connects and sends nothing still
            // counts, and a client that has received its answer finds the count already raised.
            m_accepted++;
            // Read the request header, then answer and close.
            std::string req;
            char buf[2048];
            // The search runs over everything received so far, since the blank line that ends the
            // header may be split between two reads.
            while (req.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                // A silent client holds the thread for up to 2 seconds per wait; after that it is
                // answered and closed like the others.
                if (poll(&q, 1, 2000) <= 0)
                    break;
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                req.append(buf, (size_t)n);
            }
            // Content-Length: 2 is the length of "ok", the body the well-formed test compares
            // with. Change both together.
            const char *resp = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                               "Connection: close\r\n\r\nok";
            (void)!write(c, resp, strlen(resp));
            close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    // Atomic because the test thread and the serving thread both touch these two while the server
    // runs.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// Replaces the first PORT only and returns a URL without the mark unchanged. With port 40123,
// "http:PORT/x" becomes "http:40123/x".
std::string withPort(std::string url, int port)
{
    const std::string mark = "PORT";
    size_t at = url.find(mark);
    if (at != std::string::npos)
        url.replace(at, mark.size(), std::to_string(port));
    return url;
}

// The reason appears just in the failure trace; logText is what the log of the failed call must
// contain.
struct BadUrl {
    const char *url;  // PORT stands for the server's port
    const char *reason;
    const char *logText;
};

// The test compares logText with this pointer, not with its characters, so a table row must name
// kScheme itself rather than repeat the text.
const char *const kScheme = "Unsupported URL scheme: only http and https URLs can be requested.";
const char *const kMalformed = "Malformed URL";

const BadUrl kBadUrls[] = {
    {"htp:/127.0.0.1:PORT/x", "misspelt scheme with one slash (was looked up as the host htp)", kScheme},
    {"htp://127.0.0.1:PORT/x", "misspelt scheme", kScheme},
    {"HTTPX://127.0.0.1:PORT/x", "a scheme that only begins with http", kScheme},
    {"ftp://127.0.0.1:PORT/x", "a scheme the URL parser knows but the HTTP object does not speak", kScheme},
    {"ws://127.0.0.1:PORT/x", "WebSocket: known to the parser, not an HTTP request", kScheme},
    {"wss://127.0.0.1:PORT/x", "secure WebSocket", kScheme},
    {"file:///127.0.0.1:PORT/x", "a local file URL", kScheme},
    {"mailto:someone@127.0.0.1", "a scheme without //", kScheme},
    {"javascript:alert(1)", "a scheme of browsers", kScheme},
    {"http:/127.0.0.1:PORT/x", "http with one slash", kMalformed},
    {"https:127.0.0.1:PORT/x", "https without //", kMalformed},
    {"http:PORT/x", "http followed by a number is no host named http", kMalformed},
    {"http:///x", "no host after the scheme", "No domain in URL"},
    {"http://", "nothing after the scheme", "No domain in URL"},
    {"https://:PORT/x", "a port but no host", "No domain in URL"},
    {"http://:PORT/x", "a port but no host, plain http", "No domain in URL"},
    {"", "an empty URL", "No domain in URL"},
    {"http://127.0.0.1:99999/x", "a port above 65535", "Invalid port in URL."},
    {"http://[::1/x", "an IPv6 literal without its ]", "Invalid IPv6 host in URL."},
};

// One request method of the object; true when it reported success.
struct Call {
    // The name goes into the failure trace. run gives methods with different signatures one shape:
    // results land in locals that are dropped, and just success or failure comes back.
    const char *name;
    std::function<bool(VmHttp &, const char *)> run;
};

// Built on the first call and kept for the process, so the returned reference stays valid. A
// method added here is tried against each row of kBadUrls.
const std::vector<Call> &calls()
{
    static const std::vector<Call> c = {
        {"QuickGetStr", [](VmHttp &h, const char *u) { VmString s; return h.QuickGetStr(u, s); }},
        {"QuickGet", [](VmHttp &h, const char *u) { VmByteData d; return h.QuickGet(u, d); }},
        {"QuickGetBd", [](VmHttp &h, const char *u) { VmBinData d; return h.QuickGetBd(u, d); }},
        {"QuickDeleteStr", [](VmHttp &h, const char *u) { VmString s; return h.QuickDeleteStr(u, s); }},
        {"QuickGetObj",
         [](VmHttp &h, const char *u) {
             // The caller owns the response. Null means failure, and deleting null does nothing,
             // so neither outcome needs a branch. The other methods that return a response follow
             // the same pattern.
             VmHttpResponse *r = h.QuickGetObj(u);
             delete r;
             return r != nullptr;
         }},
        {"GetHead",
         [](VmHttp &h, const char *u) {
             VmHttpResponse *r = h.GetHead(u);
             delete r;
             return r != nullptr;
         }},
        {"DownloadBd", [](VmHttp &h, const char *u) { VmBinData d; return h.DownloadBd(u, d); }},
        {"DownloadHash",
         [](VmHttp &h, const char *u) { VmString s; return h.DownloadHash(u, "sha256", "hex", s); }},
        {"PostJson",
         [](VmHttp &h, const char *u) {
             VmHttpResponse *r = h.PostJson(u, "{\"a\":1}");
             delete r;
             return r != nullptr;
         }},
        {"PostXml",
         [](VmHttp &h, const char *u) {
             VmHttpResponse *r = h.PostXml(u, "<a/>", "utf-8");
             delete r;
             return r != nullptr;
         }},
        {"PostUrlEncoded",
         [](VmHttp &h, const char *u) {
             VmHttpRequest req;
             req.AddParam("a", "1");
             VmHttpResponse *r = h.PostUrlEncoded(u, req);
             delete r;
             return r != nullptr;
         }},
        {"PutText",
         [](VmHttp &h, const char *u) {
             VmString s;
             return h.PutText(u, "text", "utf-8", "text/plain", false, false, s);
         }},
        {"PostBinary",
         [](VmHttp &h, const char *u) {
             VmByteData d;
             d.append2("abc", 3);
             VmString s;
             return h.PostBinary(u, d, "application/octet-stream", false, false, s);
         }},
        {"XmlRpc", [](VmHttp &h, const char *u) { VmString s; return h.XmlRpc(u, "<a/>", s); }},
        {"RenderGet", [](VmHttp &h, const char *u) { VmString s; return h.RenderGet(u, s); }},
    };
    return c;
}

} // namespace

// Crosses the 19 rows of kBadUrls with the 15 methods of calls(), 285 requests on one VmHttp
// object, so each refusal must also leave the object fit to refuse the next URL.
TEST(HttpMalformedUrl, RefusedBeforeAnythingIsLookedUpOrSent)
{
    CountingServer server;
    ASSERT_GT(server.port(), 0);
    VmHttp http;
    http.put_Utf8(true);
    http.put_VerboseLogging(true);
    // Both timeouts are well above the 1 second limit checked below, so a call that sat through
    // one of them would fail the timing check.
    http.put_ConnectTimeout(5);
    http.put_ReadTimeout(5);
    for (const BadUrl &b : kBadUrls) {
        const std::string url = withPort(b.url, server.port());
        for (const Call &c : calls()) {
            SCOPED_TRACE(std::string(c.name) + " \"" + url + "\" (" + b.reason + ")");
            // Taken afresh for each call, so a connection made by one method is not charged to the
            // next.
            const int before = server.accepted();
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = c.run(http, url.c_str());
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Building a std::string from a null pointer is undefined, so null becomes an empty
            // log.
            const std::string log = http.lastErrorText() ? http.lastErrorText() : "";
            EXPECT_FALSE(ok);
            EXPECT_FALSE(http.get_LastMethodSuccess());
            EXPECT_NE(log.find(b.logText), std::string::npos) << log;
            // A pointer comparison: it picks out the rows that do not use the kScheme constant.
            if (b.logText != kScheme) {
                EXPECT_NE(log.find(kMalformed), std::string::npos) << log;
            }
            // Nothing looked up, nothing opened, nothing sent, and no waiting.
            EXPECT_EQ(log.find("Resolving domain name"), std::string::npos) << log;
            // These checks pass when a text is absent, so they prove something only while the HTTP
            // code logs these exact words. If that wording changes, change it here too.
            EXPECT_EQ(log.find("Opening connection"), std::string::npos) << log;
            EXPECT_EQ(log.find("httpHostname"), std::string::npos) << log;
            EXPECT_LT(secs, 1.0);
            // Let a connection that was made reach the server before counting.
            usleep(20000);
            // The 20 ms pause before this runs 285 times, about 5.7 seconds in total; keep that in
            // mind when adding rows or methods.
            EXPECT_EQ(server.accepted(), before);
        }
    }
}

// The counterpart of the test above: it shows that the counter does move when a request is really
// made.
TEST(HttpMalformedUrl, WellFormedUrlsStillReachTheServer)
{
    CountingServer server;
    ASSERT_GT(server.port(), 0);
    struct Good {
        const char *url;
        const char *reason;
    } goods[] = {
        {"http://127.0.0.1:PORT/x", "plain http"},
        {"HTTP://127.0.0.1:PORT/x", "the scheme in upper case"},
        {"  http://127.0.0.1:PORT/x  ", "blanks around the URL"},
        {"127.0.0.1:PORT/x", "no scheme: an http URL beginning with the host"},
        {"localhost:PORT/x", "no scheme, a host name and a port"},
        {"127.0.0.1:PORT", "no scheme, no path"},
        {"user:pw@127.0.0.1:PORT/x", "no scheme, user information before the host"},
        {"http://user:pw@127.0.0.1:PORT/x?q=a:b", "user information and a colon in the query"},
    };
    VmHttp http;
    http.put_Utf8(true);
    http.put_ConnectTimeout(5);
    http.put_ReadTimeout(5);
    for (const Good &g : goods) {
        // Only the PORT mark is replaced, so the blanks around one of the URLs reach QuickGetStr
        // as written.
        const std::string url = withPort(g.url, server.port());
        SCOPED_TRACE(url + " (" + g.reason + ")");
        const int before = server.accepted();
        VmString body;
        EXPECT_TRUE(http.QuickGetStr(url.c_str(), body)) << http.lastErrorText();
        EXPECT_STREQ(body.getUtf8(), "ok");
        // Exactly one more: the server closes after each answer, so no request can ride on an
        // earlier connection. No pause is needed, as the count rises before the answer is sent.
        EXPECT_EQ(server.accepted(), before + 1);
    }
}
