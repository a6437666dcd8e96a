// Channel data flow: the channel messages of the reader over a memory pipe (windows, malformed
// messages, requests of the server), and against sshd: exec output, a 10 MB round trip through
// cat across window adjustments, stderr, exit status and signal, EOF/CLOSE order, two channels
// at once and a direct-tcpip channel to a loopback echo listener.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "SshChannelFuzzChecks.h"
#include "SshLoginRig.h"
#include "SshPeers.h"
#include "common/FuzzReplay.h"
#include "foundation/Logger.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"
#include "common/TestSkip.h"

using namespace velmora;
using sshtest::logText;
using sshtest::Sshd;
using sshtest::EchoListener;
using sshtest::Login;
using sshtest::roundTrip;

namespace {

// ---------- memory pipe ----------

// A transport over memory buffers with channel 100 (server number 7) in its pool.
struct PipeRig {
    SshTransport *t = SshTransport::createNewSshTransport();
    DataBuffer in, out;
    _vmLogger log;
    SocketParams sp{nullptr};
    SshChannel *ch = SshChannel::createNewObject();
    // The rig writes the channel fields that an open handshake would normally fill in: receive
    // window 2097152, send window 65536, server packet limit 32768. Once the channel is in the
    // pool the rig never deletes it, and ch stays only as a raw pointer through which tests read
    // the state left by a message.
    PipeRig()
    {
        t->useMemoryPipe(&in, &out);
        ch->m_clientChannelNum = 100;
        ch->m_serverChannelNum = 7;
        ch->m_clientInitialWindowSize = 2097152;
        ch->m_clientWinSize = 2097152;
        ch->m_serverWinSize = 65536;
        ch->m_serverMaxPacketSize = 32768;
        t->m_channelPool.insertNewChannel(ch);
    }
    ~PipeRig()
    {
        // The transport holds pointers to in and out, which belong to the rig, so it is detached
        // from them before the rig drops its reference.
        t->useMemoryPipe(nullptr, nullptr);
        t->decRefCount();
    }
    // The payloads sent so far (plain packets: no keys are installed).
    std::vector<DataBuffer> sent()
    {
        // Each packet is a uint32 length, a padding count byte, the payload and the padding, and
        // the length does not count its own four bytes. With length 20 and padding 10 the payload
        // is 20 - 1 - 10 = 9 bytes. The walk leaves out untouched, so a later call returns the
        // earlier packets again unless the test clears the buffer.
        std::vector<DataBuffer> r;
        unsigned int pos = 0, len = 0;
        // parseUint32 moves pos past the length field. A zero length or one reaching past the
        // buffer ends the walk, so the read of the padding byte stays inside the data.
        while (SshMessage::parseUint32(out, pos, len) && len && pos + len <= out.getSize()) {
            const unsigned char pad = out.getData2()[pos];
            DataBuffer p;
            // The arithmetic is unsigned: without this test a padding count as large as the packet
            // would wrap the payload size to a huge number. Such a packet is still pushed, as an
            // empty payload, so the packet count stays right.
            if (len > 1u + pad)
                p.append(out.getData2() + pos + 1, len - 1 - pad);
            r.push_back(p);
            pos += len;
        }
        return r;
    }
    bool feed(DataBuffer &msg, SshReadParams &rp)
    {
        // The message goes straight to the handler and never passes through in. The type and
        // channel number come from the message itself, and the outcome is left in rp, which tests
        // inspect afterwards.
        return t->processChannelMsg(SshTransport::msgType(msg), SshTransport::parseChannelNum(msg), msg, rp, sp, log);
    }
};

// Builds CHANNEL_DATA (94): type byte, uint32 recipient channel, then the bytes behind a uint32
// length, so n bytes of data make a payload of 9 + n. The recipient is our number for the channel
// (100), not the server's (7).
DataBuffer dataMsg(unsigned int channel, unsigned int n, unsigned char fill = 'x')
{
    DataBuffer m;
    m.appendChar(94);
    SshMessage::pack_uint32(channel, m);
    std::string s(n, (char)fill);
    SshMessage::pack_bytes((const unsigned char *)s.data(), n, m);
    return m;
}

// Builds CHANNEL_EXTENDED_DATA (95). The second uint32 is the data type code, and 1 means stderr.
DataBuffer extMsg(unsigned int channel, const char *text)
{
    DataBuffer m;
    m.appendChar(95);
    SshMessage::pack_uint32(channel, m);
    SshMessage::pack_uint32(1, m);
    SshMessage::pack_string(text, m);
    return m;
}

// Builds the part that all CHANNEL_REQUEST messages (98) share. Fields specific to a request type,
// such as the exit code, must be appended by the caller after the want-reply flag.
DataBuffer requestMsg(unsigned int channel, const char *type, bool want)
{
    DataBuffer m;
    m.appendChar(98);
    SshMessage::pack_uint32(channel, m);
    SshMessage::pack_string(type, m);
    SshMessage::pack_bool(want, m);
    return m;
}

TEST(SshChannelData, PieceSizeAndWindowArithmetic)
{
    // The expected sizes take the smaller of hint and server limit and keep 64 bytes back: 2000
    // against 1500 gives 1500 - 64 = 1436. A zero hint gives 960, which is 1024 - 64. At a limit
    // of 64 or less nothing is held back, and the result never drops to 0, since a sender cutting
    // data into zero-sized pieces would make no progress.
    struct {
        unsigned int hint, serverMax, want;
    } cases[] = {
        {32768, 32768, 32704}, {0, 32768, 960}, {100000, 32768, 32704}, {2000, 1500, 1436},
        {0, 64, 64},           {0, 10, 10},     {0, 0, 1},              {0, 65, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.want, SshTransport::dataPieceSize(c.hint, c.serverMax)) << c.hint << " " << c.serverMax;
    // A plain 32-bit sum would wrap to 0xF00 here and turn a nearly full window into a tiny one,
    // so the sum stops at the maximum.
    EXPECT_EQ(0xFFFFFFFFu, SshTransport::addWindow(0xFFFFFF00u, 0x1000));
    EXPECT_EQ(0xFFFFFFFFu, SshTransport::addWindow(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(300u, SshTransport::addWindow(100, 200));
}

TEST(SshChannelData, ReceiveWindowIsToppedUpAtTheLowMark)
{
    PipeRig r;
    SshReadParams rp;
    rp.m_bLogDetail = true;
    // 2097152 - 131072 - 1 bytes: 131073 remain, no adjustment yet.
    unsigned int left = 2097152 - 131072 - 1;
    while (left) {
        // The 1966079 bytes go in as 59 full messages of 32768 and a last one of 32767, which
        // leaves the window exactly one byte above the mark.
        const unsigned int n = left > 32768 ? 32768 : left;
        DataBuffer m = dataMsg(100, n);
        ASSERT_TRUE(r.feed(m, rp)) << logText(r.log);
        left -= n;
    }
    EXPECT_EQ(131073u, r.ch->m_clientWinSize);
    EXPECT_TRUE(r.sent().empty());
    // This byte brings the remaining window to 131072, which triggers the top-up. The adjustment
    // is the whole gap to the initial size, 2097152 - 131072 = 1966080, not just the size of the
    // last message.
    DataBuffer one = dataMsg(100, 1);
    ASSERT_TRUE(r.feed(one, rp));
    EXPECT_EQ(2097152u, r.ch->m_clientWinSize);
    auto s = r.sent();
    ASSERT_EQ(1u, s.size());
    DataBuffer want;
    want.appendChar(93);
    // The adjustment is addressed to the server's channel number, 7, although the data arrived for
    // our number, 100.
    SshMessage::pack_uint32(7, want);
    SshMessage::pack_uint32(2097152 - 131072, want);
    EXPECT_TRUE(s[0].equals(want));
    EXPECT_EQ(2097152u - 131072u, r.ch->m_dataPickup.getSize());
}

TEST(SshChannelData, UnreadDataHoldsTheWindowUntilARead)
{
    PipeRig r;
    r.ch->m_clientInitialWindowSize = r.ch->m_clientWinSize = 262144;
    SshReadParams rp;
    // Two windows' worth accumulate unread: the last top-up is held back.
    for (int i = 0; i < 4; ++i) {
        unsigned int left = 262144 - 131072;
        while (left) {
            DataBuffer m = dataMsg(100, 32768);
            ASSERT_TRUE(r.feed(m, rp)) << i;
            left -= 32768;
        }
    }
    EXPECT_EQ(4u * 131072u, r.ch->m_dataPickup.getSize());
    EXPECT_EQ(131072u, r.ch->m_clientWinSize);
    const size_t adjusts = r.sent().size();
    EXPECT_EQ(3u, adjusts);
    // The reader takes the data: the window opens again.
    DataBuffer got;
    rp.m_dataOut = &got;
    rp.m_idleTimeoutMs = 0;
    // Nothing was ever put in the pipe's input, so this read can only be served from m_dataPickup.
    // Emptying the pickup is what releases the held adjustment, hence exactly one more message
    // than before.
    ASSERT_TRUE(r.t->readChannelData2(100, false, rp, r.sp, r.log));
    EXPECT_EQ(4u * 131072u, got.getSize());
    EXPECT_EQ(0u, r.ch->m_dataPickup.getSize());
    EXPECT_EQ(262144u, r.ch->m_clientWinSize);
    EXPECT_EQ(adjusts + 1, r.sent().size());
}

TEST(SshChannelData, DataPastTheWindowEndsTheConnection)
{
    PipeRig r;
    // Only the current window is lowered and the initial size stays at 2097152, so the test shows
    // that the limit is what remains now. The message exceeds it by a single byte.
    r.ch->m_clientWinSize = 1000;
    SshReadParams rp;
    DataBuffer m = dataMsg(100, 1001);
    EXPECT_FALSE(r.feed(m, rp));
    EXPECT_TRUE(rp.m_protocolError);
    EXPECT_NE(std::string::npos, logText(r.log).find("more channel data than the window allows"));
}

TEST(SshChannelData, MalformedMessagesAreProtocolErrors)
{
    DataBuffer good = dataMsg(100, 10);
    DataBuffer ext = extMsg(100, "err");
    DataBuffer adj;
    adj.appendChar(93);
    SshMessage::pack_uint32(100, adj);
    SshMessage::pack_uint32(5, adj);
    for (DataBuffer *full : {&good, &ext, &adj}) {
        // The first five bytes, type and channel number, are kept so that the message still
        // reaches channel 100; each cut then removes at least the last byte. For the data message
        // of 19 bytes the cuts run from 5 to 18.
        for (unsigned int cut = 5; cut < full->getSize(); ++cut) {
            // Every cut gets a new rig and new parameters, so an error flag or stored bytes from
            // one cut cannot decide the result of the next.
            PipeRig r;
            SshReadParams rp;
            DataBuffer d;
            d.append(full->getData2(), cut);
            EXPECT_FALSE(r.feed(d, rp)) << cut;
            EXPECT_TRUE(rp.m_protocolError) << cut;
            // A message that announces more bytes than it carries must not leave the part that did
            // arrive in the pickup.
            EXPECT_EQ(0u, r.ch->m_dataPickup.getSize());
        }
    }
}

TEST(SshChannelData, WindowAdjustSaturates)
{
    PipeRig r;
    SshReadParams rp;
    DataBuffer adj;
    adj.appendChar(93);
    SshMessage::pack_uint32(100, adj);
    // Added to the rig's 65536 this would wrap to 65520, a smaller window than before the
    // adjustment.
    SshMessage::pack_uint32(0xFFFFFFF0u, adj);
    ASSERT_TRUE(r.feed(adj, rp));
    EXPECT_EQ(0xFFFFFFFFu, r.ch->m_serverWinSize);
}

TEST(SshChannelData, ExtendedDataGoesWhereAsked)
{
    for (bool merge : {false, true}) {
        PipeRig r;
        SshReadParams rp;
        // With merging, stderr bytes join m_dataPickup in order of arrival, which is why EE sits
        // between the two stdout messages. Without it they go to m_exDataPickup and stdout closes
        // up to "oop".
        rp.m_stderrToStdout = merge;
        DataBuffer a = dataMsg(100, 2, 'o'), b = extMsg(100, "EE"), c = dataMsg(100, 1, 'p');
        ASSERT_TRUE(r.feed(a, rp));
        ASSERT_TRUE(r.feed(b, rp));
        ASSERT_TRUE(r.feed(c, rp));
        std::string out((const char *)r.ch->m_dataPickup.getData2(), r.ch->m_dataPickup.getSize());
        std::string err((const char *)r.ch->m_exDataPickup.getData2(), r.ch->m_exDataPickup.getSize());
        EXPECT_EQ(merge ? "ooEEp" : "oop", out);
        EXPECT_EQ(merge ? "" : "EE", err);
    }
}

TEST(SshChannelData, ServerRequestsAreAnswered)
{
    PipeRig r;
    SshReadParams rp;
    DataBuffer ka = requestMsg(100, "keepalive@openssh.com", true);
    ASSERT_TRUE(r.feed(ka, rp));
    auto s = r.sent();
    // A request that wants a reply must get one even if it is not supported. The reply here is a
    // failure, with an IGNORE packet sent ahead of it.
    ASSERT_EQ(2u, s.size());
    EXPECT_EQ(2u, SshTransport::msgType(s[0]));   // IGNORE
    EXPECT_EQ(100u, SshTransport::msgType(s[1])); // CHANNEL_FAILURE
    DataBuffer other = requestMsg(100, "x-unknown@velmora", false);
    ASSERT_TRUE(r.feed(other, rp));
    // This request did not ask for a reply, so the count, which covers all packets since the start
    // of the test, stays at 2.
    EXPECT_EQ(2u, r.sent().size());

    DataBuffer st = requestMsg(100, "exit-status", false);
    SshMessage::pack_uint32(3, st);
    ASSERT_TRUE(r.feed(st, rp));
    EXPECT_TRUE(r.ch->m_receivedExitStatus);
    EXPECT_EQ(3u, r.ch->m_exitStatus);

    // After the common part an exit-signal carries the signal name without a SIG prefix, a
    // core-dump flag, an error text and a language tag, in that order.
    DataBuffer sig = requestMsg(100, "exit-signal", false);
    SshMessage::pack_string("TERM", sig);
    SshMessage::pack_bool(false, sig);
    SshMessage::pack_string("terminated", sig);
    SshMessage::pack_string("", sig);
    ASSERT_TRUE(r.feed(sig, rp));
    EXPECT_TRUE(r.ch->m_receivedExitSignal);
    EXPECT_STREQ("TERM", r.ch->m_signalName.getString());
    EXPECT_STREQ("terminated", r.ch->m_errorMessage.getString());

    // This request stops after the channel number, with neither a request type nor a want-reply
    // flag.
    DataBuffer bad;
    bad.appendChar(98);
    SshMessage::pack_uint32(100, bad);
    EXPECT_FALSE(r.feed(bad, rp));
    // No channel 555 is in the pool, so a well-formed message is refused as well.
    DataBuffer lost = dataMsg(555, 3);
    EXPECT_FALSE(r.feed(lost, rp));
}

TEST(SshChannelData, SendsStayWithinTheServersWindow)
{
    PipeRig r;
    r.ch->m_serverWinSize = 50000;
    SshReadParams rp;
    std::string data(40000, 'd');
    // The hint and the server's limit of 32768 give pieces of 32704 bytes, so 40000 bytes go out
    // as 32704 and 7296. The window then holds 50000 - 40000 = 10000, because only data bytes
    // count against it and not the message headers.
    ASSERT_TRUE(r.t->channelSendData2(100, (const unsigned char *)data.data(), 40000, 32768, rp, r.sp, r.log));
    auto s = r.sent();
    ASSERT_EQ(2u, s.size());
    EXPECT_EQ(1u + 4 + 4 + 32704, s[0].getSize());
    EXPECT_EQ(1u + 4 + 4 + (40000 - 32704), s[1].getSize());
    EXPECT_EQ(10000u, r.ch->m_serverWinSize);
    // One message that does not fit the window is not sent past it: with no WINDOW_ADJUST
    // to come on the pipe, the send fails instead.
    r.out.clear();
    r.ch->m_serverWinSize = 100;
    rp.m_totalTimeoutMs_wf = 1000;
    EXPECT_FALSE(r.t->sendChannelData(100, (const unsigned char *)data.data(), 200, rp, r.sp, r.log));
    unsigned long long dataBytes = 0;
    for (auto &p : r.sent())
        if (SshTransport::msgType(p) == 94)
            dataBytes += p.getSize() - 9;
    // The 9 header bytes are taken off each data payload. The check allows a part of up to 100
    // bytes to have gone out before the send failed, but nothing beyond the window.
    EXPECT_LE(dataBytes, 100u);
    // An empty send succeeds with a null pointer and leaves no work that would need window space.
    EXPECT_TRUE(r.t->sendChannelData(100, nullptr, 0, rp, r.sp, r.log));
}

TEST(SshChannelData, FuzzSeedsReplay)
{
    // The check function returns false only when a receive window grows beyond its initial size. A
    // refused message just ends its loop, so a malformed seed counts as a pass.
    vmtest::replayFuzzSeeds("sshchannel", sshchanfuzz::checkChannelMessages, 400, 9194);
}

// ---------- sshd ----------

TEST(SshChannelDataServer, ExecOutputStatusSignalAndStderr)
{
    NEED_LOGIN(c);
    // The status 0xFFFFFFFF stands for no exit status, which is what a process ended by a signal
    // leaves. In the merged case the pauses keep the order fixed: stdout and stderr are separate
    // streams on the server, and without the gaps b could arrive before a or after c.
    struct Case {
        const char *cmd;
        const char *out, *err;
        unsigned int status;
        const char *signal;
        bool merge;
    } cases[] = {
        {"echo hello", "hello\n", "", 0, "", false},
        {"exit 3", "", "", 3, "", false},
        {"kill -TERM $$", "", "", 0xFFFFFFFF, "TERM", false},
        {"echo out; echo err >&2; exit 1", "out\n", "err\n", 1, "", false},
        {"echo a; sleep 0.2; echo b >&2; sleep 0.2; echo c", "a\nb\nc\n", "", 0, "", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.cmd);
        const unsigned int num = c.exec(k.cmd);
        ASSERT_NE(0xFFFFFFFFu, num) << logText(c.log);
        std::string out, err;
        ASSERT_TRUE(c.readAll(num, out, k.merge ? nullptr : &err, k.merge)) << logText(c.log);
        EXPECT_EQ(k.out, out);
        EXPECT_EQ(k.err, err);
        std::string sig;
        EXPECT_EQ(k.status, c.exitStatus(num, &sig));
        EXPECT_EQ(k.signal, sig);
        // The channel's record must outlive the CLOSE: exit status, signal and the close flag are
        // all read after the stream has ended.
        SshChannelInfo i = c.info(num);
        EXPECT_TRUE(i.m_receivedClose);
        bool gone = false;
        SshReadParams rp = c.params();
        // Our CLOSE went out in answer to the server's: closing again is a no-op success.
        EXPECT_TRUE(c.t->closeChannel(num, gone, rp, c.sp, c.log));
        EXPECT_FALSE(gone);
    }
    EXPECT_NE(std::string::npos, logText(c.log).find("CHANNEL_CLOSE already sent for this channel."));
}

TEST(SshChannelDataServer, EofBeforeCloseAndCloseWaitsForTheServer)
{
    NEED_LOGIN(c);
    const unsigned int num = c.exec("cat");
    ASSERT_NE(0xFFFFFFFFu, num) << logText(c.log);
    SshReadParams rp = c.params();
    ASSERT_TRUE(c.t->channelSendData2(num, (const unsigned char *)"ping\n", 5, 32768, rp, c.sp, c.log));
    // EOF closes only our sending direction. It makes cat finish, while its output and exit status
    // can still come back on the channel.
    ASSERT_TRUE(c.t->channelSendEof(num, c.sp, c.log));
    // The server answers with its data, EOF, exit-status, then CLOSE.
    bool sawEofFirst = false;
    std::string got;
    for (int i = 0; i < 100; ++i) {
        // New parameters for each read keep the EOF and CLOSE flags of an earlier pass from being
        // taken for this one.
        SshReadParams r2 = c.params();
        DataBuffer d;
        r2.m_dataOut = &d;
        ASSERT_TRUE(c.t->readChannelData2(num, false, r2, c.sp, c.log)) << logText(c.log);
        got.append((const char *)d.getData2(), d.getSize());
        // This holds only if some read returns after EOF but before CLOSE. If the reader ran on to
        // the CLOSE each time, the two would appear together and the test would fail.
        if (r2.m_receivedEof && !r2.m_receivedClose)
            sawEofFirst = true;
        if (r2.m_receivedClose)
            break;
    }
    EXPECT_EQ("ping\n", got);
    EXPECT_TRUE(sawEofFirst);
    EXPECT_EQ(0u, c.exitStatus(num));

    // closeChannel on a live channel: our CLOSE ends cat's input, then the server's CLOSE.
    const unsigned int num2 = c.exec("cat");
    ASSERT_NE(0xFFFFFFFFu, num2);
    bool gone = false;
    SshReadParams r3 = c.params();
    EXPECT_TRUE(c.t->closeChannel(num2, gone, r3, c.sp, c.log)) << logText(c.log);
    // The pool may already have dropped the closed channel, so a null result is accepted and the
    // flags are checked only if it is still there. A channel that was checked out has to be
    // returned.
    SshChannel *ch = c.t->m_channelPool.chkoutChannel(num2);
    if (ch) {
        EXPECT_TRUE(ch->m_sentClose);
        EXPECT_TRUE(ch->m_receivedClose);
        c.t->m_channelPool.returnSshChannel(ch);
    }
}

TEST(SshChannelDataServer, TenMegabytesThroughCat)
{
    NEED_LOGIN(c);
    const unsigned int num = c.exec("cat");
    ASSERT_NE(0xFFFFFFFFu, num) << logText(c.log);
    roundTrip(c, num, 10u << 20, true);
}

TEST(SshChannelDataServer, DownloadLargerThanTheWindow)
{
    NEED_LOGIN(c);
    // The server may send more than the window only after adjustments from our side, so a reader
    // that failed to reopen it would stall here. All bytes being zero, the final search finds any
    // foreign byte that slipped into the stream.
    const unsigned int num = c.exec("head -c 12000000 /dev/zero");
    ASSERT_NE(0xFFFFFFFFu, num) << logText(c.log);
    std::string out;
    ASSERT_TRUE(c.readAll(num, out, nullptr)) << logText(c.log);
    EXPECT_EQ(12000000u, out.size());
    EXPECT_EQ(std::string::npos, out.find_first_not_of('\0'));
}

TEST(SshChannelDataServer, TwoChannelsAtOnce)
{
    NEED_LOGIN(c);
    // The pause holds back a's output so that b's data can arrive while a is being read. The
    // doubled backslash reaches the shell as \0, which tr takes as the zero byte.
    const unsigned int a = c.exec("sleep 0.3; echo first; head -c 3000000 /dev/zero | tr '\\0' a");
    const unsigned int b = c.exec("echo second; head -c 3000000 /dev/zero | tr '\\0' b");
    ASSERT_NE(0xFFFFFFFFu, a) << logText(c.log);
    ASSERT_NE(0xFFFFFFFFu, b) << logText(c.log);
    // Reading a: b's data arriving meanwhile lands in b's own pickup.
    std::string outA, outB;
    ASSERT_TRUE(c.readAll(a, outA, nullptr)) << logText(c.log);
    ASSERT_TRUE(c.readAll(b, outB, nullptr)) << logText(c.log);
    // Comparing inside EXPECT_TRUE keeps a failure short: it prints the size and the first 20
    // characters instead of two strings of 3 MB.
    EXPECT_TRUE(outA == "first\n" + std::string(3000000, 'a')) << outA.size() << " " << outA.substr(0, 20);
    EXPECT_TRUE(outB == "second\n" + std::string(3000000, 'b')) << outB.size() << " " << outB.substr(0, 20);
    // A channel opened while another's messages arrive still opens.
    const unsigned int d = c.exec("echo third");
    ASSERT_NE(0xFFFFFFFFu, d) << logText(c.log);
    const unsigned int e = c.open("session");
    EXPECT_NE(0xFFFFFFFFu, e) << logText(c.log);
    std::string outD;
    ASSERT_TRUE(c.readAll(d, outD, nullptr));
    EXPECT_EQ("third\n", outD);
}

Sshd &keepAliveSshd()
{
    // The static local starts the server at first use and shares it between later calls. With
    // these settings sshd probes after each silent second and drops a client that leaves two
    // probes unanswered.
    static sshtest::Sshd s("keepalive", "ClientAliveInterval 1\nClientAliveCountMax 2\n", {"ed25519"});
    return s;
}

TEST(SshChannelDataServer, KeepAliveRequestsAreAnsweredDuringAWait)
{
    if (!keepAliveSshd().ready)
        VM_SKIP_FOR(keepAliveSshd().why);
    Login c(keepAliveSshd().port);
    ASSERT_TRUE(c.ok) << logText(c.log);
    c.t->m_keepSessionLog = true;
    // Four silent seconds are longer than the server tolerates without answers, so the text
    // arrives only if the probes were answered while the client was waiting for data.
    const unsigned int num = c.exec("sleep 4; echo still-here");
    ASSERT_NE(0xFFFFFFFFu, num) << logText(c.log);
    std::string out;
    ASSERT_TRUE(c.readAll(num, out, nullptr)) << logText(c.log);
    EXPECT_EQ("still-here\n", out);
    StringBuffer sl;
    c.t->getSessionLog(sl);
    EXPECT_NE(std::string::npos, std::string(sl.getString()).find("keepalive@openssh.com"));
    EXPECT_NE(std::string::npos, std::string(sl.getString()).find("(this is not actually a failure, it is normal)"));
}

TEST(SshChannelDataServer, DirectTcpipToAnEchoListener)
{
    NEED_LOGIN(c);
    EchoListener echo;
    ASSERT_NE(0, echo.port);
    const unsigned int num = c.open("direct-tcpip", "127.0.0.1", echo.port);
    ASSERT_NE(0xFFFFFFFFu, num) << logText(c.log);
    roundTrip(c, num, 3u << 20, false);
}

} // namespace
