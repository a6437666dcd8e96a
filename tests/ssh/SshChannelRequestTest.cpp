// The terminal-mode encoding, the channel-open reply readers and the requests sent without a
// reply, checked over a scripted byte stream.
#include <gtest/gtest.h>

#include "foundation/ExtIntArray.h"
#include "foundation/Logger.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {

TEST(SshChannelRequest, TerminalModes)
{
    EXPECT_EQ(55u, SshTransport::numTtyModes());
    SshNameList names;
    ExtIntArray values;
    DataBuffer out;
    SshTransport::encodeTerminalModes(names, values, out);
    // With no modes the encoding is still one byte, the 0 that ends the list, not an empty string.
    ASSERT_EQ(1u, out.getSize());
    EXPECT_EQ(0, out.getData2()[0]);

    // Names and values pair up by index. A name that is unknown or empty is skipped together with
    // its value, so 7 and 8 must not show up in the result or shift onto the next mode.
    names.appendString("echo");
    values.append(1);
    names.appendString("NOT_A_MODE");
    values.append(7);
    names.appendString("");
    values.append(8);
    names.appendString("TTY_OP_OSPEED");
    values.append(38400);
    SshTransport::encodeTerminalModes(names, values, out);
    // ECHO is opcode 53, found despite the lower case, with the value 1 as a big-endian uint32.
    // TTY_OP_OSPEED is 129 with 38400 = 0x9600, and 0 ends the list. The size of 11 also shows
    // that the call replaces the byte left in out by the first encoding.
    const unsigned char want[] = {53, 0, 0, 0, 1, 129, 0, 0, 0x96, 0, 0};
    ASSERT_EQ(sizeof want, out.getSize());
    EXPECT_EQ(0, memcmp(want, out.getData2(), sizeof want));

    for (const char *ok : {"VINTR", "vdiscard", "IMAXBEL", "PENDIN", "ONLRET", "PARODD", "TTY_OP_ISPEED"})
        EXPECT_TRUE(SshTransport::isValidTtyMode(StringBuffer(ok))) << ok;
    // Names must match in full apart from case: a trailing blank or an extra letter is enough to
    // refuse them.
    for (const char *bad : {"", "IUTF8", "VINTR ", "ECHOX"})
        EXPECT_FALSE(SshTransport::isValidTtyMode(StringBuffer(bad))) << bad;
}

TEST(SshChannelRequest, OpenRepliesAreReadWhole)
{
    DataBuffer conf;
    conf.appendChar(91);
    for (unsigned v : {100u, 7u, 2097152u, 32768u})
        SshMessage::pack_uint32(v, conf);
    SshChannel *ch = SshChannel::createNewObject();
    // A value the reply does not contain makes any early write visible: if the parser stored
    // fields as it went, a cut after the second number would already have left 7 here.
    ch->m_serverChannelNum = 0xFFFFFFFFu;
    LogNull log;
    // Cut short anywhere: refused, and the channel keeps its numbers.
    for (unsigned int cut = 0; cut < conf.getSize(); ++cut) {
        DataBuffer d;
        d.append(conf.getData2(), cut);
        EXPECT_FALSE(SshTransport::parseChannelOpenSuccess(d, *ch, log)) << cut;
        EXPECT_EQ(0xFFFFFFFFu, ch->m_serverChannelNum);
    }
    ASSERT_TRUE(SshTransport::parseChannelOpenSuccess(conf, *ch, log));
    EXPECT_EQ(7u, ch->m_serverChannelNum);
    EXPECT_EQ(2097152u, ch->m_serverInitialWindowSize);
    // The current send window starts out equal to the initial window announced in the reply.
    EXPECT_EQ(2097152u, ch->m_serverWinSize);
    EXPECT_EQ(32768u, ch->m_serverMaxPacketSize);

    DataBuffer fail;
    fail.appendChar(92);
    SshMessage::pack_uint32(100, fail);
    SshMessage::pack_uint32(2, fail);
    SshMessage::pack_string("Connection refused", fail);
    SshMessage::pack_string("", fail);
    unsigned int code = 0;
    StringBuffer text;
    ASSERT_TRUE(SshTransport::parseChannelOpenFailure(fail, code, text, log));
    EXPECT_EQ(2u, code);
    EXPECT_STREQ("Connection refused", text.getString());
    EXPECT_STREQ("Server says the connect failed (no further details provided by the server).",
                 SshTransport::channelOpenReasonMeaning(2));
    // A reason code without a known meaning gives a null pointer, so the result has to be tested
    // before it is used as text.
    EXPECT_EQ(nullptr, SshTransport::channelOpenReasonMeaning(5));
    // The cuts fall at different fields: nothing at all, inside the channel number, inside the
    // reason code, and at 12 bytes one byte short of the full length of the description.
    for (unsigned int cut : {0u, 3u, 7u, 12u}) {
        DataBuffer d;
        d.append(fail.getData2(), cut);
        EXPECT_FALSE(SshTransport::parseChannelOpenFailure(d, code, text, log)) << cut;
    }
    // This channel never went into a pool, so the test has to delete it itself.
    VelmoraObject::deleteObject(ch);
}

TEST(SshChannelRequest, SignalWindowChangeAndReplyPayloads)
{
    SshTransport *t = SshTransport::createNewSshTransport();
    DataBuffer in, out;
    t->useMemoryPipe(&in, &out);
    _vmLogger log;
    SocketParams sp(nullptr);
    XString sig;
    sig.setFromUtf8("INT");
    // Both the client number 100 and the server number 7 are passed, but only 7 may appear in the
    // packet, because the recipient field uses the receiver's own numbering.
    ASSERT_TRUE(t->sendReqSignal(100, 7, sig, sp, log));
    ASSERT_TRUE(t->sendReqWindowChange(100, 7, 132, 43, 0, 0, sp, log));
    SshChannel *ch = SshChannel::createNewObject();
    ch->m_serverChannelNum = 9;
    // False selects CHANNEL_FAILURE (100). The reply takes its recipient from the channel object,
    // hence the 9 in the third payload.
    ASSERT_TRUE(t->sendChannelReply(false, *ch, sp, log));
    VelmoraObject::deleteObject(ch);

    // The three packets, in order.
    std::vector<DataBuffer> payloads;
    unsigned int pos = 0, len = 0;
    while (SshMessage::parseUint32(out, pos, len) && pos + len <= out.getSize()) {
        const unsigned char pad = out.getData2()[pos];
        DataBuffer p;
        p.append(out.getData2() + pos + 1, len - 1 - pad);
        payloads.push_back(p);
        pos += len;
    }
    ASSERT_EQ(3u, payloads.size());
    DataBuffer want;
    want.appendChar(98);
    SshMessage::pack_uint32(7, want);
    SshMessage::pack_string("signal", want);
    // The want-reply flag is false for signal and window-change, so no answer is expected and the
    // sender has nothing to wait for.
    SshMessage::pack_bool(false, want);
    SshMessage::pack_string("INT", want);
    EXPECT_TRUE(want.equals(payloads[0]));
    want.clear();
    want.appendChar(98);
    SshMessage::pack_uint32(7, want);
    SshMessage::pack_string("window-change", want);
    SshMessage::pack_bool(false, want);
    // The order is columns, rows, then width and height in pixels, where zeros leave the pixel
    // size unspecified.
    for (unsigned v : {132u, 43u, 0u, 0u})
        SshMessage::pack_uint32(v, want);
    EXPECT_TRUE(want.equals(payloads[1]));
    want.clear();
    want.appendChar(100);
    SshMessage::pack_uint32(9, want);
    EXPECT_TRUE(want.equals(payloads[2]));
    t->decRefCount();
}

} // namespace
