// Pass-phrase keys: MD5 of the bytes followed by MD5 of their base64 text.
#include <gtest/gtest.h>

#include "CipherTestUtil.h"
#include "crypto/CryptSettings.h"
#include "crypto/Hash.h"
#include "crypto/PassPhrase.h"
#include "encoding/CharsetNaming.h"
#include "foundation/XString.h"

using namespace velmora;

namespace {
std::string md5Hex(const std::string &s)
{
    unsigned char d[16];
    _vmHash::doHash(s.data(), (unsigned)s.size(), 5, d);
    return ct::toHex(d, 16);
}
} // namespace

TEST(PassPhrase, TwoDigests)
{
    DataBuffer in, key;
    in.appendStr("abc");
    ASSERT_TRUE(PassPhrase::db2Key(in, key));
    EXPECT_EQ(ct::toHex(key), md5Hex("abc") + md5Hex("YWJj"));
    // MD5("abc") is the well-known 900150983cd24fb0d6963f7d28e17f72.
    EXPECT_EQ(ct::toHex(key).substr(0, 32), "900150983cd24fb0d6963f7d28e17f72");

    DataBuffer empty, k2;
    ASSERT_TRUE(PassPhrase::db2Key(empty, k2));
    EXPECT_EQ(ct::toHex(k2), md5Hex("") + md5Hex(""));

    DataBuffer k3;
    ASSERT_TRUE(PassPhrase::str2Key("correct horse", k3));
    EXPECT_EQ(k3.getSize(), 32u);
    EXPECT_EQ(ct::toHex(k3).substr(0, 32), md5Hex("correct horse"));
    EXPECT_EQ(ct::toHex(k3).substr(32), md5Hex("Y29ycmVjdCBob3JzZQ=="));

    // The key buffer is replaced, and the same buffer may be both input and output.
    DataBuffer same;
    same.appendStr("abc");
    ASSERT_TRUE(PassPhrase::db2Key(same, same));
    EXPECT_EQ(ct::toHex(same), ct::toHex(key));

    // Settings keyed from a pass phrase.
    _vmSymSettings s;
    s.m_secretKey.appendStr("old key");
    s.setKeyByNullTerminated("abc");
    EXPECT_EQ(ct::toHex(s.m_secretKey), ct::toHex(key));
}

TEST(PassPhrase, ConvertedText)
{
    XString x;
    x.appendUtf8("h\xc3\xa9llo");
    DataBuffer key;
    _vmCharset cs;
    ASSERT_TRUE(cs.setByName("iso-8859-1"));
    ASSERT_TRUE(PassPhrase::x2Key(x, cs, key));
    EXPECT_EQ(ct::toHex(key).substr(0, 32), md5Hex("h\xe9llo"));
}
