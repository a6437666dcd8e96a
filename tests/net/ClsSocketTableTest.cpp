// The socket object's receives in tables against a scripted Debian python3 peer on 127.0.0.1
// and [::1]: 16- and 32-bit integers and single bytes in both byte orders, signed and unsigned,
// counts under both BigEndian settings; text in four charsets compared with iconv's bytes; an
// until-match in UTF-8 whose match is split inside a character across two packets. Also the
// settings a clone and a taker copy (and those they leave), and the send fail reasons of a
// send that times out, is aborted, or meets a connection the peer reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClsSocketTestUtil.h"
#include "NetTestUtil.h"
#include "StepPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/ClsSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;
using namespace clssockettest;

namespace {

// The peer must have been started for the same address family, since the host is a numeric
// loopback address and there is no fallback to the other family. The connection is plain, without
// TLS, and connecting may take up to 5 seconds.
bool connectTo(ClsSocket &s, int port, bool ipv6)
{
    X host(ipv6 ? "::1" : "127.0.0.1");
    return s.Connect(host, port, false, 5000, nullptr);
}

// Must differ from each value the integer table expects, so that a failed receive can't pass as a
// result. -1 would be a poor choice, being what a sign-extended ffff or ff decodes to.
const long long kFailed = -1000000;

// A receive of an integer: its value (ReceivedInt, or the count) or kFailed.
long long intOf(ClsSocket &s, bool ok) { return ok ? s.get_ReceivedInt() : kFailed; }

} // namespace

// All rows share one connection per address family, so the table order is also the order of the
// bytes in the stream. Each receive has to consume exactly its own row's bytes, or the rows after
// it read from a shifted position.
TEST(ClsSocketTables, IntegersAndCountsInBothByteOrders)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    struct Case {
        const char *name;
        const char *peerSends;
        // A plain function pointer is enough because the lambdas capture nothing; the socket comes
        // in as the argument.
        long long (*receive)(ClsSocket &);
        // Wide enough for negative and unsigned results alike. In the ffffffff row, -1 comes out
        // only if ReceiveCount returns -1 and the object also reports the failure; otherwise the
        // row yields 0.
        long long expect;
    };
    // Worked example: ff fe read big-endian is 0xFFFE, which is 65534 unsigned and 65534 - 65536 =
    // -2 signed. Read little-endian, the same bytes are 0xFEFF = 65279. The bytes fe ff read
    // little-endian give 0xFFFE, so -2 again.
    const Case cases[] = {
        {"int16 big signed", "fffe", [](ClsSocket &s) { return intOf(s, s.ReceiveInt16(true, false, nullptr)); }, -2},
        {"int16 big unsigned", "fffe", [](ClsSocket &s) { return intOf(s, s.ReceiveInt16(true, true, nullptr)); },
         65534},
        {"int16 little unsigned", "fffe",
         [](ClsSocket &s) { return intOf(s, s.ReceiveInt16(false, true, nullptr)); }, 65279},
        {"int16 little signed", "feff", [](ClsSocket &s) { return intOf(s, s.ReceiveInt16(false, false, nullptr)); },
         -2},
        {"int32 big", "01020304", [](ClsSocket &s) { return intOf(s, s.ReceiveInt32(true, nullptr)); }, 0x01020304},
        {"int32 little", "01020304", [](ClsSocket &s) { return intOf(s, s.ReceiveInt32(false, nullptr)); },
         0x04030201},
        {"int32 little, all 32 bits", "feffffff", [](ClsSocket &s) { return intOf(s, s.ReceiveInt32(false, nullptr)); },
         -2},
        {"byte signed", "80", [](ClsSocket &s) { return intOf(s, s.ReceiveByte(false, nullptr)); }, -128},
        {"byte unsigned", "80", [](ClsSocket &s) { return intOf(s, s.ReceiveByte(true, nullptr)); }, 128},
        {"count, BigEndian (least significant first)", "05000000",
         [](ClsSocket &s) { return (long long)s.ReceiveCount(nullptr); }, 5},
        {"count, not BigEndian", "00000005",
         [](ClsSocket &s) {
             // The setting stays on the object, which later rows reuse, so it is switched for this
             // one receive and put back before returning.
             s.put_BigEndian(false);
             long long n = s.ReceiveCount(nullptr);
             s.put_BigEndian(true);
             return n;
         },
         5},
        {"count ffffffff fails", "ffffffff",
         [](ClsSocket &s) { return s.ReceiveCount(nullptr) == -1 && s.get_LastMethodFailed() ? -1LL : 0LL; }, -1},
    };
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "[::1]" : "127.0.0.1");
        PeerSteps steps;
        // The script is built from the same table in the same order, which keeps each value lined
        // up with the receive that reads it.
        for (const Case &c : cases)
            steps.push_back({"send", c.peerSends});
        StepPeer p(steps, ipv6);
        ASSERT_TRUE(p.peer.ready);
        Sock s;
        // Bounds the wait for missing bytes: a receive that wants more than the peer sent fails
        // instead of blocking the test.
        s.s.put_MaxReadIdleMs(5000);
        ASSERT_TRUE(connectTo(s.s, p.peer.port, ipv6)) << lastError(s.s);
        // A mismatch does not stop the loop. If a receive took the wrong number of bytes, later
        // rows fail as well, so the first failure reported is the one to look at.
        for (const Case &c : cases)
            EXPECT_EQ(c.expect, c.receive(s.s)) << c.name << "\n" << lastError(s.s);
        s.s.Close(100, nullptr);
    }
}

// Each case gets its own peer and connection, because ReceiveString has no delimiter and text from
// a previous case could otherwise run into the next. The expected text is the UTF-8 original, so
// the test covers the conversion back from the wire charset.
TEST(ClsSocketTables, ReceiveStringInCharsetsAgainstIconv)
{
    if (!havePython() || !haveTool("iconv"))
        VM_SKIP(package) << "/usr/bin/python3 or iconv is missing";
    struct Case {
        const char *charset;
        const char *text;   // UTF-8, holding only what the charset can write
    } cases[] = {
        {"utf-8", "h\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"iso-8859-1", "h\xC3\xA9! \xC3\x9F"},
        {"shift_jis", "ab \xE6\x97\xA5\xE6\x9C\xAC"},
        {"utf-16le", "h\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (bool ipv6 : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.charset) + (ipv6 ? " [::1]" : ""));
            const std::string bytes = iconvBytes(c.text, c.charset);
            // An empty result would mean the conversion failed, and the peer would then have
            // nothing to send.
            ASSERT_FALSE(bytes.empty());
            // Peer steps are written in hex, so the converted bytes, including the zero bytes of
            // utf-16le, pass through the script unchanged.
            StepPeer p({{"send", hexOf(bytes)}}, ipv6);
            ASSERT_TRUE(p.peer.ready);
            Sock s;
            s.s.put_MaxReadIdleMs(5000);
            ASSERT_TRUE(connectTo(s.s, p.peer.port, ipv6));
            X cs(c.charset), out;
            s.s.put_StringCharset(cs);
            ASSERT_TRUE(s.s.ReceiveString(out, nullptr)) << lastError(s.s);
            EXPECT_STREQ(c.text, out.getUtf8());
            s.s.Close(100, nullptr);
        }
    }
}

TEST(ClsSocketTables, UntilMatchInUtf8WithTheMatchSplitInsideACharacter)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    // "ab€x|rest": the match "€x|" begins with E2 82 AC; the packets split it after E2 82.
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "[::1]" : "127.0.0.1");
        // The first packet is "ab" plus two of the three bytes of the euro sign; the second is AC,
        // "x|" and "rest". Neither packet holds the whole match, so it can be found only across
        // the joined bytes.
        StepPeer p({{"send", "6162e282"}, {"send", "ac787c72657374"}}, ipv6);
        ASSERT_TRUE(p.peer.ready);
        Sock s;
        s.s.put_MaxReadIdleMs(5000);
        ASSERT_TRUE(connectTo(s.s, p.peer.port, ipv6));
        X cs("utf-8"), match("\xE2\x82\xACx|"), out, rest;
        s.s.put_StringCharset(cs);
        ASSERT_TRUE(s.s.ReceiveUntilMatch(match, out, nullptr)) << lastError(s.s);
        EXPECT_STREQ("ab\xE2\x82\xACx|", out.getUtf8());
        // "rest" was sent together with the end of the match. It must be kept for the next
        // receive, neither returned with the match nor lost.
        ASSERT_TRUE(s.s.ReceiveString(rest, nullptr));
        EXPECT_STREQ("rest", rest.getUtf8());
        s.s.Close(100, nullptr);
    }
}

// A row of the table tells copied from not copied only if the value set on src differs from that
// of a fresh object. A setting added here needs such a value and a row with both flags.
TEST(ClsSocketTables, CloneAndTakeCopyTheListedSettings)
{
    LogNull quiet;
    Sock src;
    src.s.put_MaxReadIdleMs(1111);
    src.s.put_MaxSendIdleMs(2222);
    src.s.put_HeartbeatMs(77);
    src.s.put_DebugDnsDelayMs(5);
    src.s.put_DebugConnectDelayMs(6);
    src.s.put_SendPacketSize(100);
    src.s.put_ReceivePacketSize(200);
    src.s.put_Ssl(true);
    src.s.put_KeepSessionLog(true);
    src.s.put_MaxToReceive(99);
    src.s.put_SoSndBuf(65536);
    src.s.put_SoRcvBuf(131072);
    src.s.put_TcpNoDelay(true);
    src.s.put_SoReuseAddr(false);
    src.s.put_KeepAlive(false);
    src.s.put_BigEndian(false);
    src.s.put_PreferIpv6(true);
    src.s.put_ConnectTimeoutMs(4321);
    X cs("utf-8"), enc("hex"), ud("user data");
    src.s.put_StringCharset(cs);
    src.s.put_SessionLogEncoding(enc);
    src.s.put_UserData(ud);
    // Gives src a connection object without connecting to anything, so there is something for the
    // clone to share and the taker to take.
    ASSERT_TRUE(src.s.checkCreate(quiet));

    struct Row {
        const char *name;
        int (*get)(ClsSocket &);
        bool cloneCopies;
        bool takerCopies;
    };
    const Row rows[] = {
        {"MaxReadIdleMs", [](ClsSocket &s) { return s.get_MaxReadIdleMs(); }, true, true},
        {"MaxSendIdleMs", [](ClsSocket &s) { return s.get_MaxSendIdleMs(); }, true, true},
        {"HeartbeatMs", [](ClsSocket &s) { return s.get_HeartbeatMs(); }, true, true},
        {"DebugDnsDelayMs", [](ClsSocket &s) { return s.get_DebugDnsDelayMs(); }, true, false},
        {"DebugConnectDelayMs", [](ClsSocket &s) { return s.get_DebugConnectDelayMs(); }, true, false},
        {"SendPacketSize", [](ClsSocket &s) { return s.get_SendPacketSize(); }, true, true},
        {"ReceivePacketSize", [](ClsSocket &s) { return s.get_ReceivePacketSize(); }, true, true},
        {"Ssl", [](ClsSocket &s) { return (int)s.get_Ssl(); }, true, true},
        {"KeepSessionLog", [](ClsSocket &s) { return (int)s.get_KeepSessionLog(); }, true, true},
        {"MaxToReceive", [](ClsSocket &s) { return s.get_MaxToReceive(); }, true, true},
        {"SoSndBuf", [](ClsSocket &s) { return s.get_SoSndBuf(); }, true, true},
        {"SoRcvBuf", [](ClsSocket &s) { return s.get_SoRcvBuf(); }, true, true},
        {"TcpNoDelay", [](ClsSocket &s) { return (int)s.get_TcpNoDelay(); }, true, true},
        {"SoReuseAddr", [](ClsSocket &s) { return (int)s.get_SoReuseAddr(); }, true, false},
        {"KeepAlive", [](ClsSocket &s) { return (int)s.get_KeepAlive(); }, true, false},
        {"BigEndian", [](ClsSocket &s) { return (int)s.get_BigEndian(); }, true, true},
        {"PreferIpv6", [](ClsSocket &s) { return (int)s.get_PreferIpv6(); }, false, false},
        {"ConnectTimeoutMs", [](ClsSocket &s) { return s.get_ConnectTimeoutMs(); }, false, false},
    };
    auto text = [](ClsSocket &s, int which) {
        XString t;
        if (which == 0)
            s.get_StringCharset(t);
        else if (which == 1)
            s.get_SessionLogEncoding(t);
        else
            s.get_UserData(t);
        return std::string(t.getUtf8());
    };

    // Never changed, so it supplies the expected value for settings that are not copied.
    Sock fresh;
    Sock clone(src.s.CloneSocket());
    // Example: DebugDnsDelayMs is 5 on src and is copied by a clone only, so the clone must show 5
    // while the taker below must show the value of fresh.
    for (const Row &r : rows)
        EXPECT_EQ(r.get(r.cloneCopies ? src.s : fresh.s), r.get(clone.s)) << "clone: " << r.name;
    EXPECT_EQ("utf-8", text(clone.s, 0));
    EXPECT_EQ("hex", text(clone.s, 1));
    EXPECT_EQ("", text(clone.s, 2));   // UserData is not copied
    EXPECT_NE(src.s.get_ObjectId(), clone.s.get_ObjectId());
    EXPECT_TRUE(clone.s.hasConnection());   // the clone shares the connection object

    Sock taker;
    const int takerId = taker.s.get_ObjectId();
    ASSERT_TRUE(taker.s.TakeConnection(src.s)) << lastError(taker.s);
    // Taking moves the connection away from src but leaves its settings, which is why src can
    // still supply expected values in the loop below.
    EXPECT_FALSE(src.s.hasConnection());
    for (const Row &r : rows)
        EXPECT_EQ(r.get(r.takerCopies ? src.s : fresh.s), r.get(taker.s)) << "taker: " << r.name;
    EXPECT_EQ("utf-8", text(taker.s, 0));
    EXPECT_EQ("hex", text(taker.s, 1));
    // Unlike a clone, a taker also receives the user data, yet it keeps its own object id.
    EXPECT_EQ("user data", text(taker.s, 2));
    EXPECT_EQ(takerId, taker.s.get_ObjectId());
    EXPECT_TRUE(taker.s.hasConnection());
}

namespace {

// An object connected to a listener of this process, with the accepted end.
struct Connected {
    // On an early return ok stays false, so a test has to check it before using the peer
    // descriptor.
    explicit Connected(int sendIdleMs)
    {
        const int port = freePort();
        ls = loopbackListener(port);
        s.s.put_MaxSendIdleMs(sendIdleMs);
        X lo("127.0.0.1");
        // Connecting before accept works on a single thread because the kernel completes the
        // handshake for a listening socket and queues the connection until accept picks it up.
        if (ls < 0 || !s.s.Connect(lo, port, false, 3000, nullptr))
            return;
        peer = accept(ls, nullptr, nullptr);
        ok = peer >= 0;
    }
    // Closes both descriptors unless they are negative. A test that closes peer itself must set it
    // to -1, or the same number is closed twice.
    ~Connected()
    {
        if (peer >= 0)
            close(peer);
        if (ls >= 0)
            close(ls);
    }
    Sock s;
    int ls = -1;
    int peer = -1;
    bool ok = false;
};

} // namespace

TEST(ClsSocketTables, SendFailReasons)
{
    // More than the socket buffers hold while the peer reads nothing.
    DataBuffer big;
    big.appendCharN('z', 32 * 1024 * 1024);
    {
        SCOPED_TRACE("time-out");
        // The send first fills the socket buffers, then makes no progress for the 300 ms idle
        // limit. Hence the message speaks of a partial send.
        Connected c(300);
        ASSERT_TRUE(c.ok);
        EXPECT_FALSE(c.s.s.SendBytes(big, nullptr));
        EXPECT_EQ(5, c.s.s.get_SendFailReason()) << lastError(c.s.s);
        EXPECT_NE(std::string::npos, lastError(c.s.s).find("Timeout after partial send."));
    }
    {
        SCOPED_TRACE("aborted by the application");
        // The idle limit is far above the 50 ms heartbeat, so the sink gets to abort before a
        // time-out could end the send with reason 5.
        Connected c(10000);
        ASSERT_TRUE(c.ok);
        AbortingSink sink(3);
        c.s.s.put_HeartbeatMs(50);
        EXPECT_FALSE(c.s.s.SendBytes(big, &sink));
        EXPECT_EQ(6, c.s.s.get_SendFailReason()) << lastError(c.s.s);
    }
    {
        SCOPED_TRACE("reset by the peer");
        Connected c(3000);
        ASSERT_TRUE(c.ok);
        // Linger switched on with zero seconds makes close send a reset instead of an orderly end.
        // After an orderly close, the first small send could still succeed.
        struct linger lg = {1, 0};
        ASSERT_EQ(0, setsockopt(c.peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg));
        close(c.peer);
        c.peer = -1;
        // Lets the reset arrive first. Sent earlier, the three bytes would simply fit into the
        // socket buffer and SendBytes could report success.
        usleep(50000);
        DataBuffer few;
        few.append("abc", 3);
        EXPECT_FALSE(c.s.s.SendBytes(few, nullptr));
        EXPECT_EQ(7, c.s.s.get_SendFailReason()) << lastError(c.s.s);
    }
}
