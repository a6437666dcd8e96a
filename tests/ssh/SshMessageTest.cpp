// The SSH wire encodings: uint32, string and mpint packed and parsed back (RFC 4251
// section 5 examples), and truncated input refused without moving the position.
#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraMp.h"
#include "ssh/SshMessage.h"

using velmora::DataBuffer;
using velmora::LogNull;
using velmora::SshMessage;
using velmora::StringBuffer;

TEST(SshMessage, PackAndParse)
{
    DataBuffer b;
    ASSERT_TRUE(SshMessage::pack_uint32(0x29b7f4aa, b));
    ASSERT_TRUE(SshMessage::pack_string("testing", b));
    // RFC 4251: the mpint 0x80 is 00 00 00 02 00 80.
    const unsigned char mp80[] = {0x00, 0x80};
    ASSERT_TRUE(SshMessage::pack_bytes(mp80, 2, b));
    ASSERT_TRUE(SshMessage::pack_string("", b));
    const unsigned char expect[] = {0x29, 0xb7, 0xf4, 0xaa, 0, 0, 0, 7, 't', 'e', 's', 't', 'i', 'n', 'g',
                                    0,    0,    0,    2,    0, 0x80, 0, 0, 0, 0};
    ASSERT_TRUE(b.equals2(expect, sizeof(expect)));
    LogNull log;
    unsigned pos = 0, v = 0;
    StringBuffer s;
    velmora::mp_int m;
    DataBuffer empty;
    ASSERT_TRUE(SshMessage::parseUint32(b, pos, v));
    EXPECT_EQ(v, 0x29b7f4aau);
    ASSERT_TRUE(SshMessage::parseString(b, pos, s));
    EXPECT_STREQ(s.getString(), "testing");
    ASSERT_TRUE(SshMessage::parseMpInt(b, pos, m, log));
    EXPECT_EQ(velmora::VelmoraMp::mp_get_int(m), 0x80u);
    ASSERT_TRUE(SshMessage::parseBinaryString(b, pos, empty, log));
    EXPECT_EQ(empty.getSize(), 0u);
    EXPECT_EQ(pos, b.getSize());
    EXPECT_FALSE(SshMessage::parseUint32(b, pos, v));
}

TEST(SshMessage, TruncatedInputIsRefused)
{
    DataBuffer b;
    SshMessage::pack_string("abcdef", b);
    b.resize(b.getSize() - 1);
    LogNull log;
    unsigned pos = 0;
    DataBuffer out;
    StringBuffer s;
    EXPECT_FALSE(SshMessage::parseBinaryString(b, pos, out, log));
    EXPECT_FALSE(SshMessage::parseString(b, pos, s));
    EXPECT_EQ(pos, 0u);
    // A length near 2^32 does not wrap.
    DataBuffer huge;
    SshMessage::pack_uint32(0xFFFFFFFF, huge);
    huge.appendChar(1);
    EXPECT_FALSE(SshMessage::parseBinaryString(huge, pos, out, log));
}
