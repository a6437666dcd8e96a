// The SSH wire encodings: uint32, string and mpint packed and parsed back (RFC 4251
// section 5 examples), and truncated input refused without moving the position.
#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraMp.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

#include <vector>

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
    const unsigned char expect[] = {0x29, 0xb7, 0xf4, 0xaa, 0, 0, 0, 7,    't', 'e', 's', 't', 'i',
                                    'n',  'g',  0,    0,    0, 2, 0, 0x80, 0,   0,   0,   0};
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

// The edge cases of the wire types as one table: limits of text (65,000) and binary
// (99,000,000) strings, the mpint forms of RFC 4251 section 5, booleans, short buffers.
namespace {
DataBuffer withLength(unsigned len, unsigned bodyBytes)
{
    DataBuffer b;
    SshMessage::pack_uint32(len, b);
    b.appendCharN('x', bodyBytes);
    return b;
}
} // namespace

TEST(SshMessage, EdgeCaseTable)
{
    LogNull log;
    struct StrRow {
        unsigned len, body;
        bool text, ok;
    } strRows[] = {{65000, 65000, true, true},    {65001, 65001, true, false}, {0, 0, true, true},
                   {5, 4, true, false},           {5, 4, false, false},        {99000001, 0, false, false},
                   {0xFFFFFFFF, 0, false, false}, {3, 3, false, true}};
    for (const StrRow &r : strRows) {
        DataBuffer b = withLength(r.len, r.body);
        unsigned pos = 0;
        bool ok;
        if (r.text) {
            StringBuffer s;
            ok = SshMessage::parseString(b, pos, s);
        } else {
            DataBuffer d;
            ok = SshMessage::parseBinaryString(b, pos, d, log);
        }
        EXPECT_EQ(r.ok, ok) << r.len << (r.text ? " text" : " binary");
        EXPECT_EQ(r.ok ? b.getSize() : 0u, pos) << r.len;
    }
    // The binary limit itself passes the limit check (the body is then missing: error 4).
    {
        DataBuffer b = withLength(99000000, 0);
        velmora::_vmLogger ml;
        unsigned pos = 0;
        DataBuffer d;
        EXPECT_FALSE(SshMessage::parseBinaryString(b, pos, d, ml));
        StringBuffer t;
        ml.getText(t);
        EXPECT_TRUE(t.containsSubstring("Error 4 parsing binary string"));
        velmora::_vmLogger m3;
        DataBuffer b3 = withLength(99000001, 0);
        EXPECT_FALSE(SshMessage::parseBinaryString(b3, pos, d, m3));
        t.clear();
        m3.getText(t);
        EXPECT_TRUE(t.containsSubstring("Error 3 parsing binary string"));
    }
    // parseBinaryString appends.
    {
        DataBuffer b;
        SshMessage::pack_string("ab", b);
        SshMessage::pack_string("cd", b);
        unsigned pos = 0;
        DataBuffer d;
        ASSERT_TRUE(SshMessage::parseBinaryString(b, pos, d, log));
        ASSERT_TRUE(SshMessage::parseBinaryString(b, pos, d, log));
        EXPECT_TRUE(d.equals2((const unsigned char *)"abcd", 4));
    }
    // uint32 with 3 and 4 bytes left.
    {
        DataBuffer b;
        b.appendCharN(1, 3);
        unsigned pos = 0, v = 0;
        EXPECT_FALSE(SshMessage::parseUint32(b, pos, v));
        b.appendChar(1);
        EXPECT_TRUE(SshMessage::parseUint32(b, pos, v));
        EXPECT_EQ(4u, pos);
        EXPECT_EQ(0x01010101u, v);
    }
    // mpints (RFC 4251 section 5 examples and the leading-zero forms).
    struct MpRow {
        std::vector<unsigned char> in, out;
    } mpRows[] = {
        {{}, {0, 0, 0, 0}},
        {{0, 0}, {0, 0, 0, 0}},
        {{0x09, 0xa3, 0x78, 0xf9, 0xb2, 0xe3, 0x32, 0xa7},
         {0, 0, 0, 8, 0x09, 0xa3, 0x78, 0xf9, 0xb2, 0xe3, 0x32, 0xa7}},
        {{0x80}, {0, 0, 0, 2, 0, 0x80}},
        {{0x00, 0xFF}, {0, 0, 0, 2, 0, 0xFF}},
        {{0x00, 0x00, 0x80, 0x01}, {0, 0, 0, 3, 0, 0x80, 0x01}},
        {{0x7F}, {0, 0, 0, 1, 0x7F}},
    };
    for (const MpRow &r : mpRows) {
        DataBuffer b;
        ASSERT_TRUE(SshMessage::pack_bignumBytes(r.in.data(), (unsigned)r.in.size(), b));
        EXPECT_TRUE(b.equals2(r.out.data(), (unsigned)r.out.size()));
    }
    // Booleans, bytes, int64, strings from null.
    {
        DataBuffer b;
        SshMessage::pack_string(nullptr, b);
        SshMessage::pack_string("", b);
        const unsigned char zeros[8] = {0};
        EXPECT_TRUE(b.equals2(zeros, 8));
        DataBuffer c;
        c.appendChar(2);
        unsigned pos = 0;
        bool v = false;
        EXPECT_TRUE(SshMessage::parseBool(c, pos, v));
        EXPECT_TRUE(v);
        EXPECT_FALSE(SshMessage::parseBool(c, pos, v));
        DataBuffer i64;
        SshMessage::pack_int64(-2, i64);
        pos = 0;
        long long x = 0;
        EXPECT_TRUE(SshMessage::parseInt64(i64, pos, x));
        EXPECT_EQ(-2, x);
    }
}

TEST(SshMessage, MessageNames)
{
    char buf[16];
    struct Row {
        int n;
        const char *name;
    } rows[] = {{1, "DISCONNECT"},
                {20, "KEXINIT"},
                {31, "KEX_DH_GEX_GROUP/KEXDH_REPLY"},
                {34, "34"},
                {60, "USERAUTH_PK_OK"},
                {94, "CHANNEL_DATA"},
                {100, "CHANNEL_FAILURE"},
                {255, "255"},
                {-1, "-1"}};
    for (const Row &r : rows)
        EXPECT_STREQ(r.name, velmora::SshTransport::msgTypeName(r.n, buf, sizeof(buf)));
    DataBuffer empty;
    EXPECT_EQ(999999u, velmora::SshTransport::msgType(empty));
}
