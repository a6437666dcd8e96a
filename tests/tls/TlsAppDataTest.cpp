// Application data, alerts and closure of the engine over a socket pair (records unprotected,
// as after a null-cipher handshake): receives around close_notify, warning and fatal alerts,
// HelloRequests with and without secure renegotiation, sends cut into records, and the
// alert-name table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "HandshakeTestUtil.h"
#include "TlsProtocolTestUtil.h"

using namespace velmora;
using namespace tlstest;

namespace {

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }
// The length goes in explicitly, so the string keeps any NUL bytes of the received data.
std::string str(const DataBuffer &b) { return std::string((const char *)b.getData2(), b.getSize()); }

// One engine with the handshake already marked complete, joined to one end of a socket pair. The
// engine, the pipe and the parameters live as long as the object, so what one receive leaves
// behind, such as a close_notify seen, is there for the next.
struct Conn {
    Conn() { p.m_handshakeComplete = true; }
    bool receive(DataBuffer &out, LogBase &log, bool returnAfterReneg = false)
    {
        // Cleared before each call, so a test reads only what the latest receive reported.
        renegotiated = false;
        return p.receiveApplicationData(pipe.ep, out, 2000, returnAfterReneg, renegotiated, sp, log);
    }
    TlsProtocol p;
    PipeEndpoint pipe;
    SocketParams sp{nullptr};
    bool renegotiated = false;
};

TEST(TlsAppData, DataThenCloseNotify)
{
    Conn c;
    // The arguments of record are the content type (23 is application data, 21 an alert, 22 a
    // handshake message), the minor version and the body.
    c.pipe.feed(record(23, 3, text("hello")));
    // An alert body is level, then description: 1 is warning and 0 is close_notify.
    c.pipe.feed(record(21, 3, Bytes{1, 0}));
    LogKeep log;
    log.m_verboseLogging = true;
    DataBuffer a, b, d;
    ASSERT_TRUE(c.receive(a, log));
    EXPECT_EQ("hello", str(a));
    // The orderly close counts as success with no bytes. It is only a further receive that fails,
    // so a caller can tell the end of the stream from an error.
    ASSERT_TRUE(c.receive(b, log));
    EXPECT_EQ(0u, b.getSize());
    EXPECT_TRUE(log.has("I:Received close-notify."));
    EXPECT_TRUE(log.has("I:Did not receive additional application data."));
    EXPECT_TRUE(c.sp.m_tlsCloseNotify);
    EXPECT_FALSE(c.receive(d, log));
    EXPECT_TRUE(log.has("E:Already received close-notify."));
    EXPECT_TRUE(c.sp.m_closed);
}

TEST(TlsAppData, WarningAlertIsLoggedAndReceiveGoesOn)
{
    Conn c;
    // Level 1 with description 100, no_renegotiation. The receive does not return for it but goes
    // on to the next record, so a single call yields "after".
    c.pipe.feed(record(21, 3, Bytes{1, 100}));
    c.pipe.feed(record(23, 3, text("after")));
    LogKeep log;
    DataBuffer out;
    ASSERT_TRUE(c.receive(out, log));
    EXPECT_EQ("after", str(out));
    EXPECT_TRUE(log.has("C:TlsAlert"));
    EXPECT_TRUE(log.has("level=warning"));
    EXPECT_TRUE(log.has("descrip=no renegotiation"));
    EXPECT_EQ(1, c.p.m_lastAlertLevel);
    EXPECT_EQ(100, c.p.m_lastAlertDescrip);
}

TEST(TlsAppData, FatalAlertEndsTheReceiveAndResetsTheParameters)
{
    Conn c;
    // Kept for comparing addresses only: the set it points to is freed during the receive and must
    // not be dereferenced afterwards.
    TlsSecurityParams *oldRead = c.p.m_readParams;
    c.pipe.feed(record(21, 3, Bytes{2, 20}));
    LogKeep log;
    DataBuffer out;
    EXPECT_FALSE(c.receive(out, log));
    EXPECT_TRUE(log.has("level=fatal"));
    EXPECT_TRUE(log.has("descrip=bad record mac"));
    EXPECT_NE(oldRead, c.p.m_readParams);
    EXPECT_NE(nullptr, c.p.m_writeParams);
    // With no record in flight the replaced sets are freed at once.
    EXPECT_EQ(0, c.p.numRetiredParams());
}

// A key set replaced while a record that uses it is still being sent (marked in use, as a send
// running with the lock left marks it) is kept until that send ends, then freed.
TEST(TlsAppData, ReplacedKeySetFreedOnceItsRecordsAreDone)
{
    Conn c;
    c.pipe.feed(record(21, 3, Bytes{2, 20}));
    LogKeep log;
    DataBuffer out;
    {
        // The lock is declared before the in-use mark, so the mark is released first, while the
        // lock is still held.
        TlsProtocol::EngineLock lock(c.p);
        TlsProtocol::ParamsInUse sending(c.p, true);
        EXPECT_FALSE(c.receive(out, log));
        EXPECT_EQ(1, c.p.numRetiredParams());   // the write set; the read set went at once
    }
    EXPECT_EQ(0, c.p.numRetiredParams());
}

TEST(TlsAppData, ShortAlertIsDecodeError)
{
    Conn c;
    // A complete alert has two bytes, level and description. With one byte the body cannot be
    // read, which the engine answers with decode_error, 50.
    c.pipe.feed(record(21, 3, Bytes{2}));
    LogKeep log;
    DataBuffer out;
    EXPECT_FALSE(c.receive(out, log));
    EXPECT_EQ(50, c.p.m_lastAlertSent);
    const Bytes sent = c.pipe.sent();
    // Five bytes of record header and two of alert make 7, so index 6 is the description.
    ASSERT_EQ(7u, sent.size());
    EXPECT_EQ(50, sent[6]);
}

TEST(TlsAppData, UnexpectedHandshakeMessageIsFatal)
{
    Conn c;
    // Type 14 is ServerHelloDone with a three-byte length of zero. The message is well formed but
    // out of place after the handshake, hence alert 10, unexpected_message.
    c.pipe.feed(record(22, 3, Bytes{14, 0, 0, 0}));
    LogKeep log;
    DataBuffer out;
    EXPECT_FALSE(c.receive(out, log));
    EXPECT_TRUE(log.has("E:Received unexpected handshake message when expecting application data.."));
    // The refused message is not left in the queue, where a later handshake could pick it up.
    EXPECT_EQ(0, c.p.numQueuedMessages());
    const Bytes sent = c.pipe.sent();
    ASSERT_EQ(7u, sent.size());
    EXPECT_EQ(10, sent[6]);
}

// Without secure renegotiation (RFC 5746) a HelloRequest is declined with a warning.
TEST(TlsAppData, HelloRequestWithoutSecureRenegotiationIsDeclined)
{
    Conn c;
    c.pipe.feed(record(22, 3, Bytes{0, 0, 0, 0}));
    c.pipe.feed(record(23, 3, text("data")));
    LogKeep log;
    DataBuffer out;
    ASSERT_TRUE(c.receive(out, log));
    EXPECT_EQ("data", str(out));
    EXPECT_FALSE(c.renegotiated);
    const Bytes sent = c.pipe.sent();
    // Type 21, version 3.3, length 2, then warning and no_renegotiation. The whole output is
    // compared, so nothing else may be sent in answer.
    const Bytes want = {21, 3, 3, 0, 2, 1, 100};
    EXPECT_EQ(want, sent);
}

// Takes the place of a real handshake and notes the engine's state at the moment of the call. The
// starting values of sawFlag and sawResume are the opposite of those expected, so the checks
// cannot pass unless the override ran.
class RenegotiatingProtocol : public TlsProtocol {
public:
    bool renegotiateOnRequest(TlsEndpoint &, unsigned int, SocketParams &params, LogBase &) override
    {
        ++runs;
        sawFlag = m_renegotiating;
        sawResume = params.m_resumeTlsSession;
        return result;
    }
    int runs = 0;
    bool sawFlag = false;
    bool sawResume = true;
    bool result = true;
};

TEST(TlsAppData, HelloRequestWithSecureRenegotiationRenegotiates)
{
    for (bool returnAfter : {false, true}) {
        SCOPED_TRACE(returnAfter);
        RenegotiatingProtocol p;
        p.m_handshakeComplete = true;
        p.m_secureRenegotiation = true;
        PipeEndpoint pipe;
        pipe.feed(record(22, 3, Bytes{0, 0, 0, 0}));
        pipe.feed(record(23, 3, text("more")));
        SocketParams sp(nullptr);
        // Resumption is asked for beforehand to show that the engine has turned it off by the time
        // the renegotiation starts.
        sp.m_resumeTlsSession = true;
        LogKeep log;
        DataBuffer out;
        bool reneg = false;
        ASSERT_TRUE(p.receiveApplicationData(pipe.ep, out, 2000, returnAfter, reneg, sp, log));
        EXPECT_TRUE(reneg);
        EXPECT_EQ(1, p.runs);
        EXPECT_TRUE(p.sawFlag);
        EXPECT_FALSE(p.sawResume);
        EXPECT_FALSE(p.m_renegotiating);
        // With returnAfter set the call ends right after the renegotiation and hands out nothing;
        // otherwise it reads on and delivers the data record.
        EXPECT_EQ(returnAfter ? "" : "more", str(out));
    }
    // The engine alone has no handshake to run: the receive fails.
    Conn c;
    c.p.m_secureRenegotiation = true;
    c.pipe.feed(record(22, 3, Bytes{0, 0, 0, 0}));
    LogKeep log;
    DataBuffer out;
    EXPECT_FALSE(c.receive(out, log));
}

TEST(TlsAppData, SendsAreCutIntoRecordsOf16384)
{
    Conn c;
    std::string data(40000, '\0');
    // As 7 is odd, the bytes run through all 256 values before repeating, so a lost or doubled
    // byte shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 7);
    LogKeep log;
    ASSERT_TRUE(c.p.sendApplicationData((const unsigned char *)data.data(), 40000, c.pipe.ep, 2000, c.sp, log));
    Bytes sent;
    // The 15 are three record headers of 5 bytes. One read may bring only part of the output, and
    // an empty read ends the loop, so a short send fails the checks below instead of hanging.
    while (sent.size() < 40000 + 15) {
        Bytes more = c.pipe.sent(500);
        if (more.empty())
            break;
        sent.insert(sent.end(), more.begin(), more.end());
    }
    const std::vector<Record> recs = splitRecords(sent);
    ASSERT_EQ(3u, recs.size());
    // 40000 = 2 * 16384 + 7232, where 16384 is the largest plaintext TLS allows in one record.
    const size_t sizes[3] = {16384, 16384, 7232};
    std::string back;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(23, recs[i].type);
        EXPECT_EQ(sizes[i], recs[i].fragment.size());
        back.append(recs[i].fragment.begin(), recs[i].fragment.end());
    }
    EXPECT_EQ(data, back);
    // A send of zero bytes is refused.
    EXPECT_FALSE(c.p.sendApplicationData((const unsigned char *)data.data(), 0, c.pipe.ep, 2000, c.sp, log));
}

TEST(TlsAppData, ReadCloseNotifyKeepsDataForTheNextReceive)
{
    Conn c;
    c.pipe.feed(record(23, 3, text("late")));
    c.pipe.feed(record(21, 3, Bytes{1, 0}));
    LogKeep log;
    // To reach the alert the engine must read past the data record, so it stores "late". The next
    // receive hands that out even though close_notify has already arrived.
    ASSERT_TRUE(c.p.readCloseNotify(c.pipe.ep, 2000, c.sp, log));
    DataBuffer out;
    ASSERT_TRUE(c.receive(out, log));
    EXPECT_EQ("late", str(out));
}

TEST(TlsAppData, CloseNotifyAndAlertRecordsSent)
{
    Conn c;
    LogKeep log;
    ASSERT_TRUE(c.p.sendCloseNotify(c.pipe.ep, 2000, c.sp, log));
    const Bytes want = {21, 3, 3, 0, 2, 1, 0};
    EXPECT_EQ(want, c.pipe.sent());
    // A fatal alert closes the endpoint.
    c.p.m_minorVersion = 1;
    ASSERT_TRUE(c.p.sendFatalAlert(c.sp, 47, c.pipe.ep, log));
    // The record carries the minor version set just above, 1, and the alert is fatal (2) with
    // illegal_parameter (47).
    const Bytes fatal = {21, 3, 1, 0, 2, 2, 47};
    EXPECT_EQ(fatal, c.pipe.sent());
    EXPECT_FALSE(c.pipe.ep.tlsIsConnected(log));
}

TEST(TlsAppData, AlertNames)
{
    const struct {
        int code;
        const char *name;
    } table[] = {{0, "close notify"},          {10, "unexpected message"},   {20, "bad record mac"},
                 {40, "handshake failure"},     {47, "illegal parameter"},    {48, "unknown certificate authority"},
                 {70, "protocol version"},      {71, "insufficient security"}, {100, "no renegotiation"},
                 {112, "SNI unrecognized name"}};
    for (const auto &t : table)
        EXPECT_STREQ(t.name, TlsProtocol::alertName(t.code));
    // A code without a name gives null, so a caller has to test the result before printing it.
    // logAlert shows the bare number instead, as the last check expects.
    EXPECT_EQ(nullptr, TlsProtocol::alertName(113));
    LogKeep quiet;
    // An ordinary close_notify leaves no line in a log with default settings.
    TlsProtocol::logAlert(1, 0, quiet);
    EXPECT_TRUE(quiet.lines.empty());
    LogKeep log;
    TlsProtocol::logAlert(7, 113, log);
    EXPECT_TRUE(log.has("level=7"));
    EXPECT_TRUE(log.has("descrip=113"));
}

} // namespace

namespace {

// Collects what the engine hands over. It asks for the abort through the out parameter while still
// returning true, so the two signals stay apart.
class KeepingReceiver : public SocketDataReceiver {
public:
    bool handleReceivedData(const unsigned char *data, unsigned int count, bool &abort, SocketParams &,
                            LogBase &) override
    {
        got.append((const char *)data, count);
        abort = abortAfter;
        return true;
    }
    std::string got;
    bool abortAfter = false;
};

// Data that the peer sent meanwhile goes to the receiver between the records of a long send.
TEST(TlsAppData, LongSendHandsArrivingDataToTheReceiver)
{
    for (bool abortAfter : {false, true}) {
        SCOPED_TRACE(abortAfter);
        Conn c;
        KeepingReceiver r;
        r.abortAfter = abortAfter;
        c.sp.m_dataReceiver = &r;
        // Fed before the send starts, so the data is already waiting and the test does not depend
        // on timing.
        c.pipe.feed(record(23, 3, text("early reply")));
        std::string data(40000, 'z');
        LogKeep log;
        EXPECT_EQ(!abortAfter, c.p.sendApplicationData((const unsigned char *)data.data(), 40000, c.pipe.ep, 2000,
                                                       c.sp, log));
        // Holds in both rounds: the data is delivered before the abort takes effect.
        EXPECT_EQ("early reply", r.got);
        if (abortAfter) {
            EXPECT_TRUE(log.has("E:Aborting the TLS send.."));
        }
    }
}

// A receive waiting for data leaves the engine's lock: a send on another thread goes through.
TEST(TlsAppData, SendWhileAnotherThreadReceives)
{
    Conn c;
    // Atomic because this thread reads it while the reader may still be running. The plain string
    // got is read only after join.
    std::atomic<bool> received(false);
    std::string got;
    std::thread reader([&] {
        LogNull log;
        DataBuffer out;
        bool reneg = false;
        SocketParams sp(nullptr);
        if (c.p.receiveApplicationData(c.pipe.ep, out, 5000, false, reneg, sp, log))
            got = str(out);
        received = true;
    });
    // Gives the reader time to enter its wait. Should it start later, the checks still hold, since
    // no data is fed before the send is done.
    usleep(100000);
    LogNull log;
    SocketParams sp(nullptr);
    EXPECT_TRUE(c.p.sendApplicationData((const unsigned char *)"ping", 4, c.pipe.ep, 2000, sp, log));
    EXPECT_FALSE(received);
    const Bytes sent = c.pipe.sent();
    // Five bytes of header and the four of "ping".
    ASSERT_EQ(9u, sent.size());
    c.pipe.feed(record(23, 3, text("pong")));
    reader.join();
    EXPECT_EQ("pong", got);
}

} // namespace
