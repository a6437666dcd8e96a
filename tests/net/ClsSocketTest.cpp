// The socket object against scripted Debian python3 peers on 127.0.0.1 and [::1] (tables of
// integer, count, charset and receive cases; the peer sends fixed bytes in separate packets
// and reports what it received), the fail reasons, the session-log renderings, TLS against
// openssl s_server (connect, resumption shown by the -www page, renegotiation), ConvertToSsl
// and ConvertFromSsl against a Python ssl peer, cloning and taking, and Wake-on-LAN through the
// object to a UDP socket of the test.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "NetTestUtil.h"
#include "StepPeer.h"
#include "TlsPeers.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "api/ClsBinData.h"
#include "net/ClsSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// Owns one object of the tested class: the constructor binds the reference to a new object and the
// destructor gives its reference count back. A copied Sock would give the same count back twice,
// so tests pass the inner object by reference instead.
struct Sock {
    Sock() : s(*ClsSocket::createNewCls()) {}
    ~Sock() { s.decRefCount(); }
    ClsSocket &s;
};

// A text made from UTF-8 in one expression.
struct X : XString {
    X() {}
    explicit X(const char *utf8) { setFromUtf8(utf8); }
};

// Built from pointer and size, so zero bytes inside the data stay in the string and a comparison
// covers the full length.
std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

// Gives the notation the step peer takes for its "send" steps and prints after "got ", so raw
// bytes can be put in a script or compared with the peer's report.
std::string hex(const std::string &bytes) { return hexOf(bytes); }

// Opens a plain TCP connection (the third argument of Connect is the TLS switch) with a 5000 ms
// limit. The IPv6 address is given bare, without brackets.
bool connectTo(ClsSocket &s, int port, bool ipv6)
{
    X host = X(ipv6 ? "::1" : "127.0.0.1");
    return s.Connect(host, port, false, 5000, nullptr);
}

// A step peer and an object connected to it, reading with the given limit.
struct PeerSession {
    // The peer is built before the object and destroyed after it, because members are destroyed in
    // reverse order of declaration. The object therefore lets go of its connection while the peer
    // still exists.
    PeerSession(const std::vector<std::pair<std::string, std::string>> &steps, bool ipv6 = false,
                int readIdleMs = 5000)
        : p(steps, ipv6)
    {
        s.s.put_MaxReadIdleMs(readIdleMs);
        // The peer's port is used only when the peer reported ready; otherwise no connect is tried
        // and ok stays false.
        ok = p.peer.ready && connectTo(s.s, p.peer.port, ipv6);
    }
    StepPeer p;
    Sock s;
    // An ASSERT macro returns from its function and can't be used in a constructor, so the outcome
    // is kept here and each test asserts it first.
    bool ok = false;
};

// Copies the text into a std::string, so the result outlives the local XString. Tests use it both
// as a failure message and to look for expected log lines.
std::string lastError(ClsSocket &s)
{
    XString t;
    s.get_LastErrorText(t);
    return t.getUtf8();
}

} // namespace

TEST(ClsSocket, DefaultsOfANewObject)
{
    Sock a, b;
    // Ids count up by one per created object. This holds here because nothing else creates an
    // object between a and b.
    EXPECT_EQ(a.s.get_ObjectId() + 1, b.s.get_ObjectId());
    XString cs, enc;
    a.s.get_StringCharset(cs);
    a.s.get_SessionLogEncoding(enc);
    EXPECT_STREQ("ansi", cs.getUtf8());
    EXPECT_STREQ("esc", enc.getUtf8());
    EXPECT_EQ(65535, a.s.get_SendPacketSize());
    EXPECT_EQ(4096, a.s.get_ReceivePacketSize());
    EXPECT_TRUE(a.s.get_KeepAlive());
    EXPECT_TRUE(a.s.get_SoReuseAddr());
    EXPECT_TRUE(a.s.get_BigEndian());
    EXPECT_EQ(-1, a.s.get_SelectorIndex());
    EXPECT_EQ(0, a.s.get_ListenPort());
    EXPECT_EQ(0, a.s.get_ElapsedSeconds());
    // Without a connection the answer is -1, not 0.
    EXPECT_EQ(-1, a.s.CheckWriteable(10, nullptr));
    // The setter of one property is read back through the other: ListenIpv6 and PreferIpv6 show
    // the same setting.
    a.s.put_ListenIpv6(true);
    EXPECT_TRUE(a.s.get_PreferIpv6());
}

// Each case gets a fresh peer and a fresh object. The peer reads exactly as many bytes as the case
// expects and prints them in hex, so both the values and the byte order on the wire are checked,
// over IPv4 and IPv6. The text part then does the same for SendString, with iconv as the
// reference.
TEST(ClsSocket, SendsOfIntegersCountsAndCharsets)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    const bool haveIconv = haveTool("iconv");
    struct Case {
        const char *name;
        std::string expectHex;
        // A lambda without captures converts to this plain function pointer, so a case can reach
        // only the connected object it is handed.
        bool (*send)(ClsSocket &);
    };
    // Values wider than the field are cut to their low bits: 0x12345678 as an int16 leaves 5678,
    // and 0x1FF as a byte leaves ff. Note the count rows: with BigEndian at its default of true,
    // count 1 travels as 01 00 00 00, and with false as 00 00 00 01.
    const Case cases[] = {
        {"int16 big", "5678", [](ClsSocket &s) { return s.SendInt16(0x12345678, true, nullptr); }},
        {"int16 little", "7856", [](ClsSocket &s) { return s.SendInt16(0x12345678, false, nullptr); }},
        {"int32 big", "fffffffe", [](ClsSocket &s) { return s.SendInt32(-2, true, nullptr); }},
        {"int32 little", "04030201", [](ClsSocket &s) { return s.SendInt32(0x01020304, false, nullptr); }},
        {"count BigEndian", "01000000", [](ClsSocket &s) { return s.SendCount(1, nullptr); }},
        {"count not BigEndian", "00000001",
         [](ClsSocket &s) {
             // Changing the property can't affect the next case, which runs on its own object.
             s.put_BigEndian(false);
             return s.SendCount(1, nullptr);
         }},
        {"byte", "ff", [](ClsSocket &s) { return s.SendByte(0x1FF, nullptr); }},
        {"bin data slice", "6263",
         [](ClsSocket &s) {
             ClsBinData *bd = ClsBinData::createNewCls();
             bd->bytes().append("abcd", 4);
             // Offset 1 and count 2 pick "bc" out of "abcd", which is 62 63 on the wire. The
             // result is stored first so that the data object can be released before returning.
             bool ok = s.SendBd(*bd, 1, 2, nullptr);
             bd->decRefCount();
             return ok;
         }},
        {"enc hex", "414243",
         [](ClsSocket &s) {
             // The text is decoded before sending: six hex digits become the three bytes 41 42 43.
             X t = X("414243"), e = X("hex");
             return s.SendBytesENC(t, e, nullptr);
         }},
    };
    for (bool ipv6 : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ipv6 ? " [::1]" : ""));
            // Two hex digits stand for one byte, so "fffffffe" makes the peer wait for 4 bytes. A
            // larger number would leave it waiting for data that never comes.
            StepPeer p({{"recv", std::to_string(c.expectHex.size() / 2)}}, ipv6);
            ASSERT_TRUE(p.peer.ready);
            Sock s;
            ASSERT_TRUE(connectTo(s.s, p.peer.port, ipv6)) << lastError(s.s);
            EXPECT_TRUE(c.send(s.s)) << lastError(s.s);
            s.s.Close(100, nullptr);
            // The report is read only after the peer process has ended, when its output is
            // complete.
            p.peer.proc.wait();
            EXPECT_NE(std::string::npos, p.peer.output().find("got " + c.expectHex)) << p.peer.output();
        }
    }
    // Text in charsets, the bytes compared with iconv's.
    const char *text = "h\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";   // "hé 日本"
    // The charset is applied by SendString, so the peer must count encoded bytes and not
    // characters: "ab 日本" has 5 characters but takes 7 bytes in shift_jis.
    for (const char *charset : {"utf-8", "iso-8859-1", "shift_jis", "utf-16le"}) {
        SCOPED_TRACE(charset);
        // Held as a std::string so that == below compares the text and not two pointers.
        const std::string cset = charset;
        // Each sample holds only what the charset can write.
        const std::string sample =
            cset == "iso-8859-1" ? "h\xC3\xA9!" : (cset == "shift_jis" ? "ab \xE6\x97\xA5\xE6\x9C\xAC" : text);
        std::string expected;
        // By the time a missing iconv skips the rest, the integer and count cases above have
        // already run.
        if (!haveIconv)
            VM_SKIP(package) << "iconv is missing";
        expected = iconvBytes(sample, charset);
        // An empty reference would make the peer expect 0 bytes and reduce the searched text to
        // "got ", which would prove nothing.
        ASSERT_FALSE(expected.empty());
        StepPeer p({{"recv", std::to_string(expected.size())}}, false);
        ASSERT_TRUE(p.peer.ready);
        Sock s;
        ASSERT_TRUE(connectTo(s.s, p.peer.port, false));
        X cs = X(charset), t = X(sample.c_str());
        s.s.put_StringCharset(cs);
        EXPECT_TRUE(s.s.SendString(t, nullptr)) << lastError(s.s);
        s.s.Close(100, nullptr);
        p.peer.proc.wait();
        EXPECT_NE(std::string::npos, p.peer.output().find("got " + hex(expected))) << p.peer.output();
    }
}

// All receives work on one stream, so their order must follow the order of the sends, and what one
// call leaves over is the start of the next result. Adding or removing a step shifts everything
// after it.
TEST(ClsSocket, ReceivesOfIntegersMatchesAndTheReadAhead)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "[::1]" : "127.0.0.1");
        // 1234 | fffe | 01000000 (count) | "hello wo" + "rld END\r\nrest" | "line1\r\nline2\r\n" | "abcdef"
        StepPeer p({{"send", "1234"},
                    {"send", "fffe"},
                    {"send", "7f000001"},
                    {"send", "05000000"},
                    {"send", hex("hello wo")},
                    {"send", hex("rld END\r\nrest")},
                    {"send", hex("line1\r\nline2\r\n")},
                    {"send", hex("abcdef")},
                    {"send", hex("\xC3\xA9xyz")}},
                   ipv6);
        ASSERT_TRUE(p.peer.ready);
        Sock s;
        s.s.put_MaxReadIdleMs(5000);
        ASSERT_TRUE(connectTo(s.s, p.peer.port, ipv6));
        ASSERT_TRUE(s.s.ReceiveInt16(true, true, nullptr));
        EXPECT_EQ(0x1234, s.s.get_ReceivedInt());
        // The second argument chooses between unsigned (true) and signed (false). The bytes ff fe
        // would be 65534 unsigned and are -2 signed.
        ASSERT_TRUE(s.s.ReceiveInt16(true, false, nullptr));
        EXPECT_EQ(-2, s.s.get_ReceivedInt());
        ASSERT_TRUE(s.s.ReceiveInt32(true, nullptr));
        EXPECT_EQ(0x7f000001, s.s.get_ReceivedInt());
        // The count comes back as the return value and not through ReceivedInt. The bytes 05 00 00
        // 00 give 5 under the default BigEndian, the same order SendCount writes.
        EXPECT_EQ(5, s.s.ReceiveCount(nullptr));
        X match = X("END"), out;
        // The text arrives in two packets, "hello wo" and "rld END...", so the receive must go on
        // reading until the match is complete. The result includes the match, and the surplus
        // "\r\nrest" is kept for the calls below.
        ASSERT_TRUE(s.s.ReceiveUntilMatch(match, out, nullptr)) << lastError(s.s);
        EXPECT_STREQ("hello world END", out.getUtf8());
        // The kept surplus starts with the line end, so the result is the CRLF alone: the
        // terminator belongs to what is returned.
        ASSERT_TRUE(s.s.ReceiveToCRLF(out, nullptr));
        EXPECT_STREQ("\r\n", out.getUtf8());
        DataBuffer n;
        // "rest" waits in the read-ahead buffer.
        ASSERT_TRUE(s.s.ReceiveBytesN(4, n, nullptr));
        EXPECT_EQ("rest", str(n));
        ASSERT_TRUE(s.s.ReceiveToCRLF(out, nullptr));
        EXPECT_STREQ("line1\r\n", out.getUtf8());
        ASSERT_TRUE(s.s.ReceiveToCRLF(out, nullptr));   // the surplus of the last read
        EXPECT_STREQ("line2\r\n", out.getUtf8());
        // The maximum counts down from what is waiting: 2 of "abcdef" are handed out and the other
        // 4 remain for the next call.
        ASSERT_TRUE(s.s.ReceiveStringMaxN(2, out, nullptr));
        EXPECT_STREQ("ab", out.getUtf8());
        // Fewer waiting than the maximum: handed out without a read.
        ASSERT_TRUE(s.s.ReceiveStringMaxN(100, out, nullptr));
        EXPECT_STREQ("cdef", out.getUtf8());
        X cs = X("utf-8");
        // Set before the last packet is converted to text, since that packet starts with a
        // character outside ASCII.
        s.s.put_StringCharset(cs);
        DataBuffer b;
        // Returns raw bytes up to and including the given byte: c3 a9 78. The two bytes of the
        // accented letter come through unconverted.
        ASSERT_TRUE(s.s.ReceiveUntilByte('x', b, nullptr));
        EXPECT_EQ("\xC3\xA9x", str(b));
        // Takes whatever is left without a terminator, here the "yz" behind the byte matched
        // above.
        ASSERT_TRUE(s.s.ReceiveString(out, nullptr));
        EXPECT_STREQ("yz", out.getUtf8());
        s.s.Close(100, nullptr);
    }
}

// The first packet has 7 bytes: 61 00 62 00 3c 00 and the 45 of "E". The other half of that letter
// opens the second packet, so the break falls inside a character as well as inside the match.
TEST(ClsSocket, UntilMatchInUtf16SplitAcrossPackets)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    // "ab<END>" in UTF-16LE, split in the middle of the match.
    PeerSession ps({{"send", "610062003c0045"}, {"send", "004e0044003e00"}});
    ASSERT_TRUE(ps.ok);
    Sock &s = ps.s;
    X cs = X("utf-16le"), match = X("<END>"), out;
    // Must be set before the receive: the match text has to be looked for in the charset of the
    // stream, where each of these characters takes two bytes.
    s.s.put_StringCharset(cs);
    ASSERT_TRUE(s.s.ReceiveUntilMatch(match, out, nullptr)) << lastError(s.s);
    EXPECT_STREQ("ab<END>", out.getUtf8());
}

// The blocks run from the fewest needs to the most: no peer at all, then openssl, then python3. A
// machine without the tools still checks the first ones. Each expected number is tied to the call
// right before it, because a later call overwrites the reason.
TEST(ClsSocket, FailReasons)
{
    {
        Sock s;
        DataBuffer d;
        d.append("x", 1);
        EXPECT_FALSE(s.s.SendBytes(d, nullptr));
        EXPECT_EQ(2, s.s.get_SendFailReason());
        EXPECT_TRUE(s.s.get_LastMethodFailed());
        X bad = X("zz"), enc = X("hex");
        // "zz" is not hex. The object has no connection either, yet the reason is 11 and not 2, so
        // the decoding is judged before the connection.
        EXPECT_FALSE(s.s.SendBytesENC(bad, enc, nullptr));
        EXPECT_EQ(11, s.s.get_SendFailReason());
        DataBuffer out;
        EXPECT_FALSE(s.s.ReceiveBytes(out, nullptr));
        EXPECT_EQ(2, s.s.get_ReceiveFailReason());
        XString o;
        // A maximum of 0 is refused as an argument: the reason is 4 although there is no
        // connection.
        EXPECT_FALSE(s.s.ReceiveStringMaxN(0, o, nullptr));
        EXPECT_EQ(4, s.s.get_ReceiveFailReason());
        // ConvertToSsl reports through the receive reason. The call before left a 4 there, so the
        // 2 is set by this call.
        EXPECT_FALSE(s.s.ConvertToSsl(nullptr));
        EXPECT_EQ(2, s.s.get_ReceiveFailReason());
        // The bracket is never closed, so no host can be taken from the URL. The connect fails
        // with 8 before the port matters.
        X url = X("https://[bad");
        EXPECT_FALSE(s.s.Connect(url, 80, false, 1000, nullptr));
        EXPECT_EQ(8, s.s.get_ConnectFailReason());
        X closedHost = X("127.0.0.1");
        EXPECT_FALSE(s.s.Connect(closedHost, freePort(), false, 1000, nullptr));
        EXPECT_NE(0, s.s.get_ConnectFailReason());
        // Closing an unconnected object succeeds and only leaves a note in the log.
        EXPECT_TRUE(s.s.Close(10, nullptr));
        EXPECT_NE(std::string::npos, lastError(s.s).find("No connection to close"));
    }
    {
        // Connect fail reasons of the connection layer: an empty host, a refused connection.
        Sock s;
        X empty = X("");
        EXPECT_FALSE(s.s.Connect(empty, 80, false, 1000, nullptr));
        EXPECT_EQ(1, s.s.get_ConnectFailReason());
        X lo = X("127.0.0.1");
        EXPECT_FALSE(s.s.Connect(lo, freePort(), false, 1000, nullptr));
        EXPECT_EQ(7, s.s.get_ConnectFailReason());
        // A URL in place of the host: its host is used (with the given port); 50 ms counts as 100.
        X url = X("http://127.0.0.1/some/path?q=1");
        EXPECT_FALSE(s.s.Connect(url, freePort(), false, 50, nullptr));
        EXPECT_EQ(7, s.s.get_ConnectFailReason());
        // The raised limit is readable through the property afterwards, so a call with a short
        // limit changes the object's setting.
        EXPECT_EQ(100, s.s.get_ConnectTimeoutMs());
        EXPECT_NE(std::string::npos, lastError(s.s).find("extractedHostname: 127.0.0.1")) << lastError(s.s);
        EXPECT_FALSE(s.s.get_IsConnected());
    }
    // Without the test certificates this block is passed over and the test goes on, rather than
    // being skipped as a whole.
    if (!testPkiDir().empty()) {
        // TLS: a server the trust source does not vouch for (106), a requirement it misses (108).
        OpensslServer server("-rev");
        ASSERT_TRUE(server.ready);
        // The trust sources are handed over by address. They are declared before the objects that
        // use them and so are destroyed after them.
        TestRootTrust root;
        TlsDefaultTrust nobody;
        // With the system's roots switched off and none added, no certificate chain can be
        // accepted.
        nobody.setUseSystemTrust(false);
        X host = X("localhost");
        Sock untrusted;
        untrusted.s.setTlsTrustSource(&nobody);
        EXPECT_FALSE(untrusted.s.Connect(host, server.port, true, 5000, nullptr));
        EXPECT_EQ(106, untrusted.s.get_ConnectFailReason());
        Sock picky;
        // This object accepts the test root, so the chain passes and the requirement on the
        // subject name is what stops the connect. Without that trust the reason would be 106
        // again.
        picky.s.setTlsTrustSource(&root.trust);
        X name = X("SubjectCN"), value = X("someone.else");
        picky.s.SetSslCertRequirement(name, value);
        EXPECT_FALSE(picky.s.Connect(host, server.port, true, 5000, nullptr));
        EXPECT_EQ(108, picky.s.get_ConnectFailReason());
    }
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    {
        // Empty data, a time-out, then the peer's close; MaxToReceive bounds an until-byte.
        StepPeer p({{"send", hex("0123456789")}, {"recv", "1"}, {"close", ""}}, false);
        ASSERT_TRUE(p.peer.ready);
        Sock s;
        ASSERT_TRUE(connectTo(s.s, p.peer.port, false));
        DataBuffer empty;
        // With a live connection, empty data gives 4, whereas the unconnected object above gave 2
        // for real data.
        EXPECT_FALSE(s.s.SendBytes(empty, nullptr));
        EXPECT_EQ(4, s.s.get_SendFailReason());
        ClsBinData *bd = ClsBinData::createNewCls();
        bd->bytes().append("xy", 2);
        EXPECT_FALSE(s.s.SendBd(*bd, 2, 0, nullptr));   // the offset is at the end
        EXPECT_EQ(4, s.s.get_SendFailReason());
        EXPECT_NE(std::string::npos, lastError(s.s).find("Nothing to send."));
        bd->decRefCount();
        // Two limits are set for the receives below: 300 ms keeps the expected time-outs short,
        // and 5 bytes is less than the 10 the peer sends.
        s.s.put_MaxReadIdleMs(300);
        s.s.put_MaxToReceive(5);
        DataBuffer b;
        // The digits contain no '#'. The size bound ends the call and gives 3, which tells it
        // apart from the time-out's 5.
        EXPECT_FALSE(s.s.ReceiveUntilByte('#', b, nullptr));
        EXPECT_EQ(3, s.s.get_ReceiveFailReason());
        XString out;
        EXPECT_FALSE(s.s.ReceiveToCRLF(out, nullptr));   // nothing more comes
        DataBuffer n;
        // Asks for more than the 10 bytes the peer ever sends, so only the time-out can end it.
        EXPECT_FALSE(s.s.ReceiveBytesN(100, n, nullptr));
        EXPECT_EQ(5, s.s.get_ReceiveFailReason());
        // The time-out names its property and milliseconds.
        EXPECT_NE(std::string::npos,
                  lastError(s.s).find("Timed out after 300 ms waiting for data from the peer (MaxReadIdleMs)."))
            << lastError(s.s);
        // The time-outs left the connection usable. This byte also completes the peer's "recv"
        // step and lets it go on to close.
        EXPECT_TRUE(s.s.SendByte(1, nullptr));
        p.peer.proc.wait();
        // A longer limit than before, so that the peer's close is what ends the receive: reason 10
        // and not 5. Had any received byte still been waiting, a request for 1 byte would succeed.
        s.s.put_MaxReadIdleMs(3000);
        DataBuffer after;
        EXPECT_FALSE(s.s.ReceiveBytesN(1, after, nullptr));
        EXPECT_EQ(10, s.s.get_ReceiveFailReason()) << lastError(s.s);
    }
}

// Both reasons are first driven to 4 by failing calls, so the zeros after the good calls show a
// reset and not just the starting value.
TEST(ClsSocket, SuccessClearsTheFailReasons)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    PeerSession ps({{"send", "6162"}, {"recv", "1"}});
    ASSERT_TRUE(ps.ok);
    Sock &s = ps.s;
    DataBuffer empty, in;
    EXPECT_FALSE(s.s.SendBytes(empty, nullptr));
    EXPECT_EQ(4, s.s.get_SendFailReason());
    XString text;
    EXPECT_FALSE(s.s.ReceiveStringMaxN(0, text, nullptr));
    EXPECT_EQ(4, s.s.get_ReceiveFailReason());
    EXPECT_TRUE(s.s.ReceiveBytesN(2, in, nullptr)) << lastError(s.s);
    EXPECT_EQ(0, s.s.get_ReceiveFailReason());
    EXPECT_EQ("ab", str(in));
    // Clears the send reason and at the same time gives the peer the byte its last step waits for.
    // LastMethodFailed follows the latest call, so it is false afterwards.
    EXPECT_TRUE(s.s.SendByte(1, nullptr));
    EXPECT_EQ(0, s.s.get_SendFailReason());
    EXPECT_FALSE(s.s.get_LastMethodFailed());
}

TEST(ClsSocket, MaxToReceiveBoundsTheMatchReceives)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    // The 26 letters hold no CRLF. The "recv" step keeps the peer connected until the test sends a
    // byte at the end, so a close can't be mistaken for the time-out.
    PeerSession ps({{"send", hex("abcdefghijklmnopqrstuvwxyz")}, {"recv", "1"}}, false, 3000);
    ASSERT_TRUE(ps.ok);
    Sock &s = ps.s;
    s.s.put_MaxToReceive(8);
    X out;
    EXPECT_FALSE(s.s.ReceiveToCRLF(out, nullptr));
    EXPECT_NE(5, s.s.get_ReceiveFailReason());   // the bound, not the wait, ended it
    EXPECT_NE(std::string::npos, lastError(s.s).find("maximum size")) << lastError(s.s);
    // Without the bound the same receive waits for the CRLF (and here times out).
    s.s.put_MaxToReceive(0);
    // Cut from 3000 ms because this wait is expected to run out in full.
    s.s.put_MaxReadIdleMs(200);
    EXPECT_FALSE(s.s.ReceiveToCRLF(out, nullptr));
    EXPECT_EQ(5, s.s.get_ReceiveFailReason());
    EXPECT_TRUE(s.s.SendByte(1, nullptr));
}

// The log is rendered when it is read: the same two entries are fetched once as hex and once in
// escaped form. The received bytes 00 0a 22 ff cover four kinds: zero, line feed, quote and a byte
// above ASCII.
TEST(ClsSocket, SessionLogRenderings)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    PeerSession ps({{"recv", "2"}, {"send", "000a22ff"}});
    ASSERT_TRUE(ps.ok);
    Sock &s = ps.s;
    s.s.put_KeepSessionLog(true);
    DataBuffer ab;
    ab.append("AB", 2);
    ASSERT_TRUE(s.s.SendBytes(ab, nullptr));
    DataBuffer in;
    ASSERT_TRUE(s.s.ReceiveBytesN(4, in, nullptr));
    X hexEnc = X("hex"), log;
    s.s.put_SessionLogEncoding(hexEnc);
    s.s.get_SessionLog(log);
    EXPECT_STREQ("\r\nSendBytes: 4142\r\nReceiveN2: 000A22FF\r\n", log.getUtf8());
    X esc = X("esc"), log2;
    s.s.put_SessionLogEncoding(esc);
    s.s.get_SessionLog(log2);
    // A line feed shows as the two characters \n followed by a real CRLF and a tab, which
    // continues the entry on an indented line. Zero, quote and ff become \0, \" and \xFF.
    EXPECT_STREQ("\r\nSendBytes: AB\r\nReceiveN2: \\0\\n\r\n\t\\\"\\xFF\r\n", log2.getUtf8());
    s.s.ClearSessionLog();
    XString log3;
    s.s.get_SessionLog(log3);
    // A cleared log still reads as one line end and not as an empty text.
    EXPECT_STREQ("\r\n", log3.getUtf8());
}

// Connects with TLS, fetches s_server's -www page and tells whether it shows the session as
// reused (1), new (0), or the exchange failed (-1).
int wwwPageSession(ClsSocket &s, const char *host, int port)
{
    // The object is passed in by the caller and not made here, because a session can be resumed
    // only by the object that keeps it.
    X h = X(host);
    if (!s.Connect(h, port, true, 5000, nullptr))
        return -1;
    X req = X("GET / HTTP/1.0\r\n\r\n"), match = X("</HTML>"), page;
    s.put_MaxReadIdleMs(5000);
    DataBuffer head;
    // A record brings more than the 9 bytes asked for: the rest waits in the read-ahead buffer.
    if (!s.SendString(req, nullptr) || !s.ReceiveBytesN(9, head, nullptr) || str(head) != "HTTP/1.0 " ||
        !s.ReceiveUntilMatch(match, page, nullptr))
        return -1;
    // Closed before the page is judged, so the caller can connect the same object again and offer
    // the session.
    s.Close(300, nullptr);
    const std::string text = page.getUtf8();
    // A page with neither word counts as a failed exchange, so it can't pass for a new session.
    return text.find("Reused, ") != std::string::npos ? 1 : (text.find("New, ") != std::string::npos ? 0 : -1);
}

TEST(ClsSocket, TlsConnectResumeAndRenegotiate)
{
    if (testPkiDir().empty())
        VM_SKIP(package) << "openssl is not installed";
    TestRootTrust root;
    {
        // One object resumes its session with the same host (any case); a new object does not.
        OpensslServer server("-tls1_2 -www");
        ASSERT_TRUE(server.ready);
        Sock s;
        s.s.setTlsTrustSource(&root.trust);
        // The expected results are 0, 1, 0: the first connect has nothing to resume, the second
        // resumes although the host is in capitals, and a second object starts anew, since
        // sessions are kept per object.
        EXPECT_EQ(0, wwwPageSession(s.s, "localhost", server.port)) << lastError(s.s);
        EXPECT_EQ(1, wwwPageSession(s.s, "LOCALHOST", server.port)) << lastError(s.s);
        Sock other;
        other.s.setTlsTrustSource(&root.trust);
        EXPECT_EQ(0, wwwPageSession(other.s, "localhost", server.port)) << lastError(other.s);
    }
    {
        // Renegotiation exists up to TLS 1.2 and not in 1.3, hence the fixed version. With -rev
        // the server sends each line back reversed, "abc" as "cba".
        OpensslServer server("-rev -tls1_2 -client_renegotiation");
        ASSERT_TRUE(server.ready);
        Sock s;
        s.s.setTlsTrustSource(&root.trust);
        s.s.put_MaxReadIdleMs(5000);
        X host = X("localhost");
        ASSERT_TRUE(s.s.Connect(host, server.port, true, 5000, nullptr)) << lastError(s.s);
        X line = X("abc\n"), out, nl = X("\n");
        ASSERT_TRUE(s.s.SendString(line, nullptr));
        ASSERT_TRUE(s.s.ReceiveUntilMatch(nl, out, nullptr));
        EXPECT_STREQ("cba\n", out.getUtf8());
        // The exchange is repeated after the new handshake, which shows that data still flows both
        // ways over the same connection.
        ASSERT_TRUE(s.s.TlsRenegotiate(nullptr)) << lastError(s.s);
        X line2 = X("xyz\n");
        ASSERT_TRUE(s.s.SendString(line2, nullptr));
        XString got;
        ASSERT_TRUE(s.s.ReceiveUntilMatch(nl, got, nullptr)) << lastError(s.s);
        EXPECT_NE(std::string::npos, std::string(got.getUtf8()).find("zyx")) << got.getUtf8();
        s.s.Close(300, nullptr);
    }
}

// One TCP connection goes through three phases: plain text, TLS, and plain text again. Each reply
// is read to its newline before the mode changes, so both sides switch at the same point of the
// stream.
TEST(ClsSocket, ConvertToSslAndBackWithAPythonPeer)
{
    if (testPkiDir().empty() || !havePython())
        VM_SKIP(package) << "openssl or /usr/bin/python3 is missing";
    PythonPeer peer(kStartTlsPeerScript);
    ASSERT_TRUE(peer.ready);
    TestRootTrust root;
    Sock s;
    s.s.setTlsTrustSource(&root.trust);
    s.s.put_MaxReadIdleMs(5000);
    X host = X("localhost"), out;
    ASSERT_TRUE(s.s.Connect(host, peer.port, false, 5000, nullptr));
    X cmd = X("STARTTLS\n"), nl = X("\n");
    ASSERT_TRUE(s.s.SendString(cmd, nullptr));
    // The plain reply must be consumed before ConvertToSsl, because the bytes of the handshake
    // follow it on the same connection.
    ASSERT_TRUE(s.s.ReceiveUntilMatch(nl, out, nullptr));
    EXPECT_STREQ("OK starttls\n", out.getUtf8());
    ASSERT_TRUE(s.s.ConvertToSsl(nullptr)) << lastError(s.s);
    EXPECT_TRUE(s.s.isTlsConnection(s.s.mlog()));
    X secret = X("inside tls\n");
    ASSERT_TRUE(s.s.SendString(secret, nullptr));
    ASSERT_TRUE(s.s.ReceiveUntilMatch(nl, out, nullptr));
    EXPECT_STREQ("secret back\n", out.getUtf8());
    // Ends TLS but keeps the TCP connection, which carries the next lines unencrypted.
    ASSERT_TRUE(s.s.ConvertFromSsl(nullptr)) << lastError(s.s);
    X plain = X("after tls\n");
    ASSERT_TRUE(s.s.SendString(plain, nullptr));
    ASSERT_TRUE(s.s.ReceiveUntilMatch(nl, out, nullptr));
    EXPECT_STREQ("plain again\n", out.getUtf8());
    peer.proc.wait();
    // The peer prints the bytes in Python notation, so the newline appears as a backslash and an
    // n, hence the doubled backslash.
    EXPECT_NE(std::string::npos, peer.output().find("tls b'inside tls\\n'")) << peer.output();
}

TEST(ClsSocket, ConvertToSslChecksTheServerName)
{
    if (testPkiDir().empty() || !havePython())
        VM_SKIP(package) << "openssl or /usr/bin/python3 is missing";
    // Connected as 127.0.0.2 (not in the certificate): the check refuses the server.
    PythonPeer peer(kStartTlsPeerScript);
    ASSERT_TRUE(peer.ready);
    TestRootTrust root;
    Sock s;
    s.s.setTlsTrustSource(&root.trust);
    s.s.put_MaxReadIdleMs(5000);
    X host = X("127.0.0.1"), out, nl = X("\n");
    ASSERT_TRUE(s.s.Connect(host, peer.port, false, 5000, nullptr));
    X sni = X("wrong.example");
    // Must be set before ConvertToSsl. The name given here is the one the certificate is held
    // against, as the error text that quotes it shows.
    s.s.put_SniHostname(sni);
    X cmd = X("STARTTLS\n");
    ASSERT_TRUE(s.s.SendString(cmd, nullptr));
    ASSERT_TRUE(s.s.ReceiveUntilMatch(nl, out, nullptr));
    EXPECT_FALSE(s.s.ConvertToSsl(nullptr));
    EXPECT_NE(std::string::npos, lastError(s.s).find("wrong.example")) << lastError(s.s);
}

// The values differ from the defaults (SendPacketSize 100 against 65535, BigEndian false against
// true), so a setting that was not copied shows up as a mismatch.
TEST(ClsSocket, CloneAndTakeConnection)
{
    if (!havePython())
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    StepPeer p({{"recv", "2"}}, false);
    ASSERT_TRUE(p.peer.ready);
    Sock a;
    a.s.put_MaxReadIdleMs(1234);
    a.s.put_MaxSendIdleMs(2345);
    a.s.put_SendPacketSize(100);
    a.s.put_ReceivePacketSize(200);
    a.s.put_BigEndian(false);
    a.s.put_KeepSessionLog(true);
    a.s.put_MaxToReceive(77);
    X cs = X("utf-8"), ud = X("mine"), enc = X("hex");
    a.s.put_StringCharset(cs);
    a.s.put_UserData(ud);
    a.s.put_SessionLogEncoding(enc);
    ASSERT_TRUE(connectTo(a.s, p.peer.port, false));
    // The clone comes with its own reference, which the last line of the test gives back.
    ClsSocket *clone = a.s.CloneSocket();
    ASSERT_NE(nullptr, clone);
    struct {
        const char *name;
        int a, b;
    } rows[] = {
        {"MaxReadIdleMs", a.s.get_MaxReadIdleMs(), clone->get_MaxReadIdleMs()},
        {"MaxSendIdleMs", a.s.get_MaxSendIdleMs(), clone->get_MaxSendIdleMs()},
        {"SendPacketSize", a.s.get_SendPacketSize(), clone->get_SendPacketSize()},
        {"ReceivePacketSize", a.s.get_ReceivePacketSize(), clone->get_ReceivePacketSize()},
        {"BigEndian", a.s.get_BigEndian(), clone->get_BigEndian()},
        {"KeepSessionLog", a.s.get_KeepSessionLog(), clone->get_KeepSessionLog()},
        {"MaxToReceive", a.s.get_MaxToReceive(), clone->get_MaxToReceive()},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.a, r.b) << r.name;
    XString c2, u2, e2;
    clone->get_StringCharset(c2);
    clone->get_UserData(u2);
    clone->get_SessionLogEncoding(e2);
    EXPECT_STREQ("utf-8", c2.getUtf8());
    EXPECT_STREQ("", u2.getUtf8());   // not copied
    EXPECT_STREQ("hex", e2.getUtf8());
    EXPECT_TRUE(clone->get_IsConnected());   // shares the connection
    Sock taker;
    // Noted before the take, because settings are replaced by those of the clone while the id must
    // stay.
    const int takerId = taker.s.get_ObjectId();
    // Moves the connection: the clone is left without one, and a second take from it fails. The
    // taker's 1234 ms came from a by way of the clone.
    ASSERT_TRUE(taker.s.TakeConnection(*clone));
    EXPECT_FALSE(clone->hasConnection());
    EXPECT_EQ(0, clone->get_ListenPort());
    EXPECT_EQ(takerId, taker.s.get_ObjectId());
    EXPECT_EQ(1234, taker.s.get_MaxReadIdleMs());
    XString u3;
    taker.s.get_UserData(u3);
    EXPECT_STREQ("", u3.getUtf8());   // the clone's (empty) user data came along
    EXPECT_FALSE(taker.s.TakeConnection(*clone));
    EXPECT_NE(std::string::npos, lastError(taker.s).find("No socket exists for taking."));
    // Sent through the third object, yet it reaches the peer that the first one connected to.
    EXPECT_TRUE(taker.s.SendInt16(0x4142, true, nullptr));
    p.peer.proc.wait();
    EXPECT_NE(std::string::npos, p.peer.output().find("got 4142"));
    clone->decRefCount();
}

TEST(ClsSocket, BuildHttpGetRequest)
{
    Sock s;
    X url = X("https://example.com/a/b?x=1"), req;
    ASSERT_TRUE(s.s.BuildHttpGetRequest(url, req));
    std::string r = req.getUtf8();
    EXPECT_EQ(0u, r.find("GET /a/b?x=1 HTTP/1.1\r\n"));
    EXPECT_NE(std::string::npos, r.find("\r\nHost: example.com\r\n\r\n"));
    X url2 = X("http://example.com/p");
    // The same output text is used again. Finding "GET /p" at position 0 shows that the earlier
    // request was replaced and not extended.
    ASSERT_TRUE(s.s.BuildHttpGetRequest(url2, req));
    EXPECT_EQ(0u, std::string(req.getUtf8()).find("GET /p HTTP/1.1\r\n"));
}

TEST(ClsSocket, SendWakeOnLanThroughTheObject)
{
    // The port is left 0 in the bind, so the system picks a free one, and getsockname reads it
    // back for the send. A loopback address takes the place of the broadcast address.
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(0, bind(u, (struct sockaddr *)&sa, sizeof sa));
    ASSERT_EQ(0, getsockname(u, (struct sockaddr *)&sa, &len));
    struct timeval tv = {5, 0};
    // A datagram that never arrives ends the wait after 5 s. The lambda then returns an empty
    // string and the comparison fails instead of hanging.
    setsockopt(u, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto datagram = [u] {
        char buf[512];
        ssize_t n = recv(u, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, (size_t)n) : std::string();
    };
    Sock s;
    X mac("0011223344AA"), bcast("127.0.0.1"), pw("01020304"), badMac("0011");
    const int port = ntohs(sa.sin_port);
    ASSERT_TRUE(s.s.SendWakeOnLan(mac, port, bcast)) << lastError(s.s);
    std::string expected(6, '\xFF');
    // Six ff bytes and 16 copies of the 6-byte address make 102 bytes. The explicit length is
    // needed because the address starts with a zero byte, which would otherwise end the string at
    // once.
    for (int i = 0; i < 16; ++i)
        expected += std::string("\x00\x11\x22\x33\x44\xAA", 6);
    EXPECT_EQ(hex(expected), hex(datagram()));
    ASSERT_TRUE(s.s.SendWakeOnLan2(mac, port, bcast, pw));
    // The password is hex text, and its 4 decoded bytes follow the same packet, 106 in all.
    EXPECT_EQ(hex(expected) + "01020304", hex(datagram()));
    EXPECT_NE(std::string::npos, lastError(s.s).find("SendWakeOnLan2"));
    // Four hex digits are only 2 of the 6 address bytes, so nothing valid can be built.
    EXPECT_FALSE(s.s.SendWakeOnLan(badMac, port, bcast));
    close(u);
}
