// HttpConnection against a scripted loopback peer: body framing by length, chunked coding
// and close, the cases a real server will not send, the keep-alive outcome of each, size
// limits, gzip decoding, the required content type, and a kept connection closed while idle.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "http/ConnPeerScript.h"
#include "http/HttpConnTestUtil.h"
#include "http/HttpRequestModel.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace httptest;
using namespace nettest;

namespace {

// The lambda runs on the first call only, so the tests share one Python process. A failed start is
// remembered as null too: later tests skip at once and do not try to start it again.
PythonPeer *connPeer()
{
    static PythonPeer *peer = [] {
        if (!havePython())
            return (PythonPeer *)nullptr;
        PythonPeer *p = new PythonPeer(kConnPeerScript);
        if (!p->ready) {
            delete p;
            return (PythonPeer *)nullptr;
        }
        // At exit the handler calls connPeer() again. The static is set by then, so it gets the
        // stored pointer back and starts nothing new.
        atexit([] { delete connPeer(); });
        return p;
    }();
    return peer;
}

// This has to be a macro: it declares peer and port in the test's own scope, and the skip must
// leave the test body itself. The last line reads peer->port and so relies on that skip having
// returned when peer is null.
#define NEED_PEER()                                                                                                   \
    PythonPeer *peer = connPeer();                                                                                    \
    if (!peer)                                                                                                        \
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "python3 peer could not start";                                                              \
    const int port = peer->port

// What one peer path must lead to. In body, null and "" differ: null leaves the body unchecked,
// while "" as in /304-cl demands an empty one.
struct Row {
    const char *path;
    bool ok;
    const char *body;  // null: not checked
    bool stays;
    const char *logText;  // null: not checked
};

const std::string k26 = "abcdefghijklmnopqrstuvwxyz";

// Each row that fails also loses its connection, because after a framing error there is no telling
// where the next response would begin. A row can succeed and still lose it: /unframed has a body
// that ends only with the close. Log texts beginning with E: are matched with that prefix, so the
// same words logged without it do not satisfy the row.
const Row kRows[] = {
    {"/cl", true, "hello", true, nullptr},
    {"/split", true, "hello", true, nullptr},
    {"/ext", true, "abcdefghijklmnopqrstuvwxyz", true, nullptr},
    {"/ext-blank", true, "abcdefghijklmnopqrstuvwxyz", true, nullptr},
    {"/zeropad", true, "hello", true, nullptr},
    {"/trailer", true, "hello", true, nullptr},
    {"/chunk-split", true, "hello", true, nullptr},
    {"/302-keep", true, "moved", false, "Non-chunked response with no Content-Length."},
    {"/302-close", true, "moved", false, nullptr},
    {"/304-cl", true, "", true, nullptr},
    {"/204-cl", true, "", true, nullptr},
    {"/1xx-cl", true, "", true, nullptr},
    {"/both", true, "hello", false, nullptr},
    {"/unframed", true, "until close", false, nullptr},
    {"/bigheader", false, nullptr, false, "E:Failed to read response header."},
    {"/endless-size", false, nullptr, false, "E:Failed to get next chunk size."},
    {"/nodigits", false, nullptr, false, "E:Failed to get next chunk size."},
    {"/sign", false, nullptr, false, "E:Failed to get next chunk size."},
    {"/0x", false, nullptr, false, "E:Failed to get next chunk size."},
    {"/16digits", false, nullptr, false, "E:Failed to get next chunk size."},
    {"/junk-after", false, nullptr, false, "E:Failed to get next chunk size."},
    {"/bad-crlf", false, nullptr, false, "E:Failed to read trailing CRLF after chunk."},
    {"/short-chunk", false, nullptr, false, "E:Failed to read chunk data."},
    {"/short-cl", false, nullptr, false, "E:Failed to read response body to output."},
    {"/h2", false, nullptr, false, "E:This server or URL expects an HTTP/2 request."},
    {"/h2close", false, nullptr, false, "E:This server or URL expects an HTTP/2 request."},
    {"/conn-list", true, "ok", false, "Response includes connection:close header"},
    {"/http10", true, "ok", false, "HTTP/1.0 response without keep-alive"},
    {"/http10-keep", true, "ok", true, nullptr},
    {"/gz-ce", true, nullptr, true, "decompressing GZIP response..."},
};

// The outcome a row names: verdict, body, whether the connection stays, a log line.
void expectRow(const Row &r, const Outcome &o)
{
    // EXPECT and not ASSERT, so a wrong verdict still lets the body, the connection state and the
    // log be compared and shown.
    EXPECT_EQ(r.ok, o.ok) << o.log;
    if (r.body) {
        EXPECT_EQ(std::string(r.body), o.body);
    }
    EXPECT_EQ(r.stays, o.stays) << o.log;
    if (r.logText) {
        EXPECT_NE(std::string::npos, o.log.find(r.logText)) << o.log;
    }
}

} // namespace

// Every row gets its own HttpConnection, so a row that ruins its connection cannot affect the next
// one. The settings object is shared and stays unchanged through the loop.
TEST(HttpConnection, FramingTable)
{
    NEED_PEER();
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.path);
        HttpConnection conn;
        Outcome o = exchange(conn, ctl, s.t, "127.0.0.1", port, false, r.path);
        expectRow(r, o);
        // This goes by the observed o.stays, not by r.stays: a connection that is gone cannot show
        // reuse, and expectRow has already reported any difference between the two.
        if (o.stays) {
            // A kept connection carries the next exchange, with nothing left over.
            Outcome n = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/cl");
            EXPECT_TRUE(n.ok) << n.log;
            // Without this check a silent reconnect would hide stray bytes left on the old
            // connection, since /cl would succeed on a new one anyway.
            EXPECT_FALSE(n.newConn);
            EXPECT_EQ("hello", n.body);
        }
    }
}

// The header reader and the chunked decoder fed the same responses cut at random points give
// the same verdicts, bodies and connection fates as when the bytes come whole.
TEST(HttpConnection, RandomSplitsSameVerdicts)
{
    NEED_PEER();
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    for (const Row &r : kRows) {
        // The seed is part of the path, for example /rs2/cl for seed 2 on the row /cl, so the
        // trace of a failure names the very request to repeat.
        for (int seed = 1; seed <= 3; ++seed) {
            std::string path = "/rs" + std::to_string(seed) + r.path;
            SCOPED_TRACE(path);
            HttpConnection conn;
            // The expectations are those of the unsplit row. Adding a row to kRows therefore needs
            // a peer path that also answers under the /rs prefix.
            expectRow(r, exchange(conn, ctl, s.t, "127.0.0.1", port, false, path.c_str()));
        }
    }
}

TEST(HttpConnection, GzipOnlyForContentEncoding)
{
    NEED_PEER();
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    std::string plain;
    // Ten times 17 characters, 170 bytes in all. It must equal the text the peer compresses, or
    // both decoded comparisons fail.
    for (int i = 0; i < 10; ++i)
        plain += "hello gzip world ";
    HttpConnection conn;
    Outcome ce = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/gz-ce");
    EXPECT_TRUE(ce.ok);
    EXPECT_EQ(plain, ce.body);
    Outcome x = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/gz-xce");
    EXPECT_TRUE(x.ok);
    EXPECT_EQ(plain, x.body);
    // Only the Content-Type names gzip: the bytes are the file itself and stay compressed.
    Outcome ct = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/gz-ct");
    EXPECT_TRUE(ct.ok);
    // ASSERT, because the two lines after it index the body and would read past the end of a
    // shorter one.
    ASSERT_GE(ct.body.size(), 2u);
    // A gzip stream starts with the bytes 1f 8b, so finding them here shows that nothing was
    // decoded.
    EXPECT_EQ('\x1f', ct.body[0]);
    EXPECT_EQ('\x8b', ct.body[1]);
}

TEST(HttpConnection, MaxResponseSizeBoundsEveryFraming)
{
    NEED_PEER();
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    // The limit is in bytes. /big-chunks carries 1600 in all, as the last block shows, and so
    // passes 1000 on the way, while its first 800 still fit.
    ctl.m_maxResponseSize = 1000;
    struct {
        const char *path;
        const char *err;
    } rows[] = {
        {"/big-chunks", "E:Chunked response is too large."},
        {"/big-unframed", "E:Response body larger than MaxResponseSize property set by application."},
        {"/big-cl", "E:Response body larger than MaxResponseSize property set by application."},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.path);
        HttpConnection conn;
        Outcome o = exchange(conn, ctl, s.t, "127.0.0.1", port, false, r.path);
        EXPECT_FALSE(o.ok);
        // The rest of the refused body is still unread, and on a reused connection it would be
        // taken for the next response header.
        EXPECT_FALSE(o.stays);
        EXPECT_NE(std::string::npos, o.log.find(r.err)) << o.log;
    }
    // A gzip body of about 1 KiB that inflates to 1 MiB: the decoded size is bounded too.
    {
        // The limit is raised so that the compressed body of about 1 KiB passes it easily. Only
        // the inflated size, 1048576 bytes against 65536, can then cause the failure.
        ctl.m_maxResponseSize = 65536;
        HttpConnection conn;
        Outcome o = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/bomb");
        EXPECT_FALSE(o.ok);
        EXPECT_NE(std::string::npos, o.log.find("E:Failed to ungzip response data.")) << o.log;
        // The blocks below share ctl and count on the limit of 1000 again.
        ctl.m_maxResponseSize = 1000;
    }
    // The chunk that passes the limit is refused before its bytes are read: only the first
    // 800 bytes reached the output.
    {
        HttpConnection conn;
        Outcome o = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/big-chunks");
        EXPECT_EQ(800u, o.body.size());
    }
    // Discarded bodies are not held, so the limit leaves them alone.
    {
        HttpConnection conn;
        // The last argument asks for the body to be discarded. The method has to be written out
        // only because it stands before that argument.
        Outcome o = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/big-chunks", "GET", true);
        EXPECT_TRUE(o.ok) << o.log;
        // The body was read to its end although nothing was stored, so the connection stands at
        // the start of the next response and can be kept.
        EXPECT_TRUE(o.stays);
    }
    // Now 1600 bytes fit below 2000, which shows that the earlier refusals came from the limit and
    // not from the response itself.
    ctl.m_maxResponseSize = 2000;
    HttpConnection conn;
    Outcome ok = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/big-chunks");
    EXPECT_TRUE(ok.ok) << ok.log;
    EXPECT_EQ(1600u, ok.body.size());
}

TEST(HttpConnection, RequiredContentType)
{
    NEED_PEER();
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    ctl.m_requiredContentType.setString("text/html");
    // One connection serves both requests, and the matching type has to come first: the mismatch
    // ends the connection.
    HttpConnection conn;
    Outcome html = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/html");
    EXPECT_TRUE(html.ok) << html.log;
    EXPECT_TRUE(html.stays);
    Outcome json = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/json");
    EXPECT_FALSE(json.ok);
    // The refused response costs the connection as well as the verdict, so a later request would
    // need a new one.
    EXPECT_FALSE(json.stays);
    EXPECT_NE(std::string::npos, json.log.find("E:Content-Type does not match the required content type"));
}

// The peer's close races with the client's next request, so two outcomes are right and the test
// accepts both. What it does not accept is a failure that leaves the caller without the flags
// needed to decide on a retry.
TEST(HttpConnection, KeptConnectionClosedWhileIdle)
{
    NEED_PEER();
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    HttpConnection conn;
    Outcome first = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/keep-then-close");
    ASSERT_TRUE(first.ok) << first.log;
    EXPECT_TRUE(first.stays);
    {
        // The order to close travels on a second connection, because sending it on conn would end
        // the idle state that is being tested.
        HttpConnection other;
        Outcome c = exchange(other, ctl, s.t, "127.0.0.1", port, false, "/close-idle");
        ASSERT_TRUE(c.ok) << c.log;
    }
    Outcome next = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/cl");
    if (next.ok) {
        // The close was seen before sending: a new connection carried the request.
        EXPECT_TRUE(next.newConn) << next.log;
        EXPECT_EQ("hello", next.body);
    } else {
        // The close was seen only on the read: the flags call for the one retry, on a new
        // connection.
        EXPECT_TRUE(conn.m_readHeaderFailed || conn.m_sendHeaderFailed) << next.log;
        // The failure must belong to the reused connection. A failure on one just opened could not
        // be explained by an idle close, and a retry would have no such reason.
        EXPECT_FALSE(conn.m_openedNewConnection);
        EXPECT_FALSE(next.stays);
        // The same object is used again, so it has to drop the dead socket by itself and open
        // another.
        Outcome retry = exchange(conn, ctl, s.t, "127.0.0.1", port, false, "/cl");
        EXPECT_TRUE(retry.ok) << retry.log;
        EXPECT_TRUE(retry.newConn);
    }
}

TEST(HttpConnection, HostNormalisedAndRemarks)
{
    StringBuffer out;
    // The blanks, the scheme, the port and the final slash are cut off and the letters lowered,
    // leaving the bare host name.
    HttpConnection::normalizeHost("  HTTPS://WWW.Example.COM:8443/ ", false, out);
    EXPECT_STREQ("www.example.com", out.getString());
    // With the flag true the colons belong to the address and survive, where in the call above a
    // colon began the port to cut off. The result also replaces what out held before.
    HttpConnection::normalizeHost("::1", true, out);
    EXPECT_STREQ("::1", out.getString());
    EXPECT_TRUE(HttpConnection::isIpv6Literal("[::1]"));
    EXPECT_FALSE(HttpConnection::isIpv6Literal("host:80"));
}

// The size is hexadecimal digits with optional blanks after them and an optional extension after a
// semicolon: "1a" is 1*16+10 = 26. Leading blanks, signs, 0x and a bare CR inside the extension
// are refused. Fifteen digits is the longest size accepted here; the row with sixteen fails
// although its value would still fit a long long.
TEST(HttpConnection, ChunkSizeLines)
{
    struct {
        const char *line;
        bool ok;
        long long size;
    } rows[] = {
        {"1a", true, 26},      {"1A;ext=v", true, 26}, {"0005", true, 5},     {"0", true, 0},
        {"ff \t", true, 255},  {"ff ;x", true, 255},   {"fffffffffffffff", true, 0xfffffffffffffffLL},
        {"", false, 0},        {";x", false, 0},       {"-5", false, 0},      {"+5", false, 0},
        {"0x5", false, 0},     {" 5", false, 0},       {"5 x", false, 0},     {"g", false, 0},
        {"1000000000000000", false, 0}, {"5;a\rb", false, 0},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.line);
        // No row expects -1, so a parser that returned true without writing the size would be
        // caught.
        long long size = -1;
        EXPECT_EQ(r.ok, HttpConnection::parseChunkSizeLine(r.line, (unsigned)strlen(r.line), size));
        if (r.ok) {
            EXPECT_EQ(r.size, size);
        }
    }
}

// Copying compiles but gives an object marked invalid, so two objects never act on one connection.
// The original stays valid.
TEST(HttpConnection, CopyIsRefused)
{
    HttpConnection a;
    HttpConnection b(a);
    EXPECT_TRUE(a.isValidConn());
    EXPECT_FALSE(b.isValidConn());
    RecordLog log;
    HttpControl ctl;
    DataBuffer hdr;
    SocketParams sp(nullptr);
    // The refusal has to come before the arguments are used: the second one is null here and b has
    // no open connection.
    EXPECT_FALSE(b.readResponseHeader(ctl, nullptr, hdr, sp, log));
    EXPECT_TRUE(log.has("E:Invalid HTTP connection object found."));
}

namespace {

// The setup lambdas below are handed only the request, so they borrow this one log for calls that
// take a log by reference.
LogNull &quietLog()
{
    static LogNull log;
    return log;
}

// Sends the request of the model (header from generateRequestHeader, then the body by its
// kind) to the peer's echo path; the body the peer received comes back.
std::string sendModel(_vmHttpRequest &req, int port, std::string &expected, int &kind)
{
    TlsObj s;
    HttpControl ctl;
    ctl.m_readTimeoutMs = 10000;
    RecordLog log;
    HttpConnection conn;
    SocketParams sp(nullptr);
    StringBuffer host("127.0.0.1"), sl, target, hdr;
    // Failures come back as text in angle brackets. The caller compares the result with the
    // expected body, so such a text shows up as the mismatch and names the step that failed.
    if (!conn.openHttpConnection(ctl, s.t, host, port, false, false, sp, log))
        return "<no connection>";
    req.setPathUtf8("/echo");
    // This must come before the body steps: it sets kind, and both genRequestBody and
    // sendRequestBody are then told which kind of body to produce.
    if (!req.generateRequestHeader(false, host, port, false, nullptr, ctl, nullptr, sl, target, hdr, kind, log))
        return "<no header>";
    // The expected body is built in memory, while sendRequestBody below works from req.m_data.
    // Comparing the echo with want therefore checks the two ways of producing a body against each
    // other.
    DataBuffer want;
    req.genRequestBody(kind, want, log);
    expected.assign((const char *)want.getData2(), want.getSize());
    StringBuffer full;
    // The header text may or may not begin with the start line. Checking the prefix makes sure
    // that the request goes out with exactly one.
    bool hasStartLine = std::string(hdr.getString()).compare(0, sl.getSize(), sl.getString()) == 0;
    if (!hasStartLine) {
        full.append(sl);
    }
    full.append(hdr);
    DataBuffer rh, body;
    OutputDataBuffer out(&body);
    HttpResult result;
    // The order is that of the wire, and the chain stops at the first step that fails. Bytes that
    // arrive while the request is still being sent collect in m_rcvdWhileSending, so both readers
    // are given that buffer or the start of an early answer would be lost. The header is parsed
    // into result before the body is read, since readResponseBody works from it.
    if (!conn.sendRequestHeader(full, 10000, sp, s.t, log) ||
        !conn.sendRequestBody(false, kind, req.m_data, 10000, sp, s.t, log) ||
        !conn.readResponseHeader(ctl, &conn.m_rcvdWhileSending, rh, sp, log) ||
        !result.m_responseHeader.setRhFromDb(rh, log) ||
        !conn.readResponseBody(ctl, result, &conn.m_rcvdWhileSending, out, false, sp, log))
        return "<exchange failed>" + log.lines;
    return std::string((const char *)body.getData2(), body.getSize());
}

} // namespace

TEST(HttpConnection, RequestBodiesByKind)
{
    NEED_PEER();
    std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/body.bin";
    {
        FILE *f = fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        fputs("0123456789abcdefghij", f);
        fclose(f);
    }
    // The setup never names a kind. It shapes the verb, the headers and the source of the body,
    // and kind is the number generateRequestHeader must derive from them.
    struct Case {
        const char *name;
        int kind;
        std::function<void(_vmHttpRequest &)> setup;
    } cases[] = {
        {"memory body", 4,
         [](_vmHttpRequest &r) {
             r.setRequestVerb("POST");
             DataBuffer b;
             b.append("raw \x01\x02 bytes", 11);
             r.setAltBody(b);
             r.setHeaderFieldUtf8("Content-Type", "application/octet-stream", false, quietLog());
         }},
        {"encoded parameters", 2,
         [](_vmHttpRequest &r) {
             r.setRequestVerb("POST");
             r.setHeaderFieldUtf8("Content-Type", "application/x-www-form-urlencoded", false, quietLog());
             r.addRequestDataUtf8("a", "1");
             // The blank and the ampersand have to be encoded: a raw & would end the value after
             // "x y" and begin another parameter.
             r.addRequestDataUtf8("b", "x y&z");
         }},
        {"file section", 3,
         [&file](_vmHttpRequest &r) {
             r.setRequestVerb("PUT");
             r.m_data.m_bodyFilePath.setString(file.c_str());
             // Skips "0123", so 16 of the 20 bytes in the file are sent.
             r.m_data.m_fileOffset = 4;
         }},
        {"multipart", 1,
         [](_vmHttpRequest &r) {
             r.setRequestVerb("POST");
             r.setHeaderFieldUtf8("Content-Type", "multipart/form-data", false, quietLog());
             r.addRequestDataUtf8("field", "value");
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        _vmHttpRequest req;
        c.setup(req);
        std::string expected;
        // No case uses -1, so a return before the kind was set fails the comparison below.
        int kind = -1;
        std::string echoed = sendModel(req, port, expected, kind);
        EXPECT_EQ(c.kind, kind);
        // If both sides were empty the next line would pass without testing anything.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(expected, echoed);
        // The expected body comes from the same model as the sent one, so an offset ignored on
        // both sides would go unnoticed. The literal text rules that out.
        if (c.kind == 3) {
            EXPECT_EQ("456789abcdefghij", echoed);
        }
    }
    rmTree(dir);
}

// No peer is needed: the connection is never opened, and the calls work on bytes handed to them.
// The 302 row returns true just as the 100 row does, so a caller has to look at the redirect flag
// to tell them apart.
TEST(HttpConnection, ContinueAndEvents)
{
    RecordLog log;
    HttpConnection conn;
    struct {
        const char *hdr;
        bool ok;
        bool redirect;
        const char *logText;
    } rows[] = {
        {"HTTP/1.1 100 Continue\r\n\r\n", true, false, "Received 100 Continue response."},
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", true, true, "Received redirect response instead of 100-Continue."},
        {"HTTP/1.1 417 Expectation Failed\r\n\r\n", false, false, "E:Did not receive 100 Continue response."},
        {"garbage\r\n\r\n", false, false, "E:Received invalid Continue response header."},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.hdr);
        DataBuffer h;
        h.append(r.hdr, (unsigned)strlen(r.hdr));
        // Reset for each row, so the true from the 302 row cannot carry over to the rows after it.
        bool redirect = false;
        EXPECT_EQ(r.ok, conn.isContinueSuccess(h, redirect, log));
        EXPECT_EQ(r.redirect, redirect);
        // The log is not cleared between rows. That works because each row waits for a text of its
        // own.
        EXPECT_TRUE(log.has(r.logText)) << log.lines;
    }
    EXPECT_TRUE(conn.fireHttpRedirect(nullptr, "http://a/", "/b", "http://a/b"));
    // Starts as true so that the false checked below must have been written by the call.
    bool abort = true;
    SocketParams sp(nullptr);
    EXPECT_TRUE(conn.handleReceivedData((const unsigned char *)"ab", 2, abort, sp, log));
    EXPECT_FALSE(abort);
    // The bytes are kept, not dropped: this is the buffer sendModel passes on to the response
    // readers.
    EXPECT_EQ(2u, conn.m_rcvdWhileSending.getSize());
}
