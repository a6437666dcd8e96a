// Key generation, the RSA primitive, key checks, the PKCS#1 encodings and the simple big
// number of the wire forms.
#include <gtest/gtest.h>

#include "RsaTestUtil.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/VelmoraBignum.h"

using namespace velmora;
using namespace rsatest;

TEST(RsaKeyGen, ExactSizesAndValidKeys)
{
    LogNull log;
    for (int bits : {512, 1000, 1025, 2048}) {
        rsa_key key;
        ASSERT_TRUE(Rsa2::make_key_bits(bits, 65537, key, log)) << bits;
        EXPECT_EQ(bits, VelmoraMp::mp_count_bits(key.n)) << bits;
        EXPECT_TRUE(Rsa2::verify_key(key, log));
        mp_int t, g, e;
        VelmoraMp::mp_set_int(e, 65537);
        VelmoraMp::mp_sub_d(key.p, 1, t);
        VelmoraMp::mp_gcd(t, e, g);
        EXPECT_EQ(0, VelmoraMp::mp_cmp_d(g, 1));
        EXPECT_NE(0, VelmoraMp::mp_cmp(key.p, key.q));
    }
    rsa_key key;
    LogCollect col;
    EXPECT_FALSE(Rsa2::make_key(63, 65537, key, col));
    EXPECT_FALSE(Rsa2::make_key(1025, 65537, key, col));
    EXPECT_TRUE(col.has("invalid modulus size"));
    for (long e : {2L, 1L, 65536L}) {
        LogCollect c2;
        EXPECT_FALSE(Rsa2::make_key(64, e, key, c2));
        EXPECT_TRUE(c2.has("invalid exponent"));
    }
    ASSERT_TRUE(Rsa2::make_key(64, 3, key, log));
    EXPECT_EQ(512, VelmoraMp::mp_count_bits(key.n));
    mp_int pr;
    EXPECT_FALSE(Rsa2::rand_prime(pr, 1, log));
    EXPECT_FALSE(Rsa2::rand_prime(pr, 513, log));
    ASSERT_TRUE(Rsa2::rand_prime(pr, -64, log));
    EXPECT_EQ(512, VelmoraMp::mp_count_bits(pr));
    unsigned long r = 0;
    VelmoraMp::mp_mod_d(pr, 4, r);
    EXPECT_EQ(3ul, r);
}

TEST(RsaPrimitive, InputRangeKeyChoiceAndZeroExtension)
{
    rsa_key &key = testKey2048();
    LogCollect col;
    DataBuffer nBytes, out;
    VelmoraMp::mpint_to_db(key.n, nBytes);
    EXPECT_FALSE(Rsa2::exptmod(nBytes.getData2(), 256, 0, key, false, out, col));
    EXPECT_TRUE(col.has("Invalid RSA input value"));
    mp_int nm1;
    VelmoraMp::mp_sub_d(key.n, 1, nm1);
    DataBuffer in;
    VelmoraMp::mpint_to_db(nm1, in);
    EXPECT_TRUE(Rsa2::exptmod(in.getData2(), 256, 1, key, false, out, col));
    rsa_key pub;
    VelmoraMp::mp_copy(key.n, pub.n);
    VelmoraMp::mp_copy(key.e, pub.e);
    EXPECT_FALSE(Rsa2::exptmod(in.getData2(), 256, 1, pub, false, out, col));
    EXPECT_TRUE(col.has("Private key required, but not provided"));
    EXPECT_FALSE(Rsa2::exptmod(in.getData2(), 256, 2, key, false, out, col));
    EXPECT_TRUE(col.has("Invalid public/private key choice"));
    // Zero input gives no bytes; a small result is widened only for a full-length input.
    DataBuffer zeros;
    zeros.appendCharN(0, 256);
    out.clear();
    EXPECT_TRUE(Rsa2::exptmod(zeros.getData2(), 256, 0, key, true, out, col));
    EXPECT_EQ(0u, out.getSize());
    DataBuffer two;
    two.appendCharN(0, 255);
    two.appendChar(2);
    out.clear();
    ASSERT_TRUE(Rsa2::exptmod(two.getData2(), 256, 0, pub, true, out, col));  // 2^65537 mod n is full size
    // Private then public round trip, many times (the blinding pair is squared between uses).
    for (int i = 0; i < 5; ++i) {
        DataBuffer msg, s, back;
        msg.appendChar(0);
        msg.appendCharN((unsigned char)(i + 1), 200);
        ASSERT_TRUE(Rsa2::exptmod(msg.getData2(), msg.getSize(), 1, key, false, s, col));
        ASSERT_TRUE(Rsa2::exptmod(s.getData2(), s.getSize(), 0, key, false, back, col));
        EXPECT_TRUE(back.equals2(msg.getData2() + 1, msg.getSize() - 1));
    }
}

TEST(RsaKeyCheck, ConsistencyLcmFormAndEachNumberNamed)
{
    rsa_key &key = testKey2048();
    LogNull log;
    EXPECT_TRUE(Rsa2::verify_key(key, log));
    // d modulo lcm(p-1, q-1), the FIPS and OpenSSL form, is accepted.
    rsa_key lcmKey;
    Rsa2::derive_key_old(key.p, key.q, 65537, lcmKey, log);
    EXPECT_TRUE(Rsa2::verify_key(lcmKey, log));
    struct Case {
        mp_int rsa_key::*field;
        const char *msg;
    } cases[] = {
        {&rsa_key::n, "N is different."},   {&rsa_key::d, "D is different."},
        {&rsa_key::dP, "DP is different."}, {&rsa_key::dQ, "DQ is different."},
        {&rsa_key::qInv, "InverseQ is different."},
    };
    for (const Case &c : cases) {
        rsa_key k;
        k.copyFromRsaKey(key);
        VelmoraMp::mp_add_d(k.*(c.field), 2, k.*(c.field));
        LogCollect col;
        EXPECT_FALSE(Rsa2::verify_key(k, col)) << c.msg;
        EXPECT_TRUE(col.has(c.msg)) << col.text();
    }
    rsa_key k;
    k.copyFromRsaKey(key);
    VelmoraMp::mp_add_d(k.p, 2, k.p);
    LogCollect col;
    EXPECT_FALSE(Rsa2::verify_key(k, col));
    // A faulty CRT value never yields a signature (the result check catches it).
    rsa_key bad;
    bad.copyFromRsaKey(key);
    VelmoraMp::mp_add_d(bad.dP, 2, bad.dP);
    DataBuffer msg, s;
    msg.appendCharN(7, 100);
    LogCollect col2;
    EXPECT_FALSE(Rsa2::exptmod(msg.getData2(), 100, 1, bad, false, s, col2));
    EXPECT_TRUE(col2.has("failed its check"));
    EXPECT_EQ(0u, s.getSize());
}

TEST(RsaKeyCheck, FingerprintAndSshMpint)
{
    DataBuffer out;
    mp_int m;
    VelmoraMp::mp_set_int(m, 65537);
    _add_mpint(m, out);
    EXPECT_EQ("00000003010001", hexOf(out));
    out.clear();
    VelmoraMp::mp_set_int(m, 128);
    _add_mpint(m, out);
    EXPECT_EQ("000000020080", hexOf(out));
    StringBuffer fp;
    LogNull log;
    Rsa2::calc_fingerprint(testKey2048(), fp, log);
    EXPECT_TRUE(fp.beginsWith("ssh-rsa 2048 "));
    EXPECT_EQ(13u + 47u, fp.getSize());
}

TEST(Pkcs1Encodings, V15Blocks)
{
    LogCollect col;
    DataBuffer msg, block, out;
    msg.appendCharN(0x33, 245);
    EXPECT_TRUE(Pkcs1::v1_5_encode(msg.getData2(), 245, 1, 2048, block, col));
    EXPECT_EQ(256u, block.getSize());
    msg.appendChar(0x33);
    EXPECT_FALSE(Pkcs1::v1_5_encode(msg.getData2(), 246, 1, 2048, block, col));
    EXPECT_TRUE(col.has("PKCS v1.5 message length too large"));
    // Type 1 without its leading zero decodes the same.
    ASSERT_TRUE(Pkcs1::v1_5_encode(msg.getData2(), 20, 1, 2048, block, col));
    bool ok = false, spare = true;
    ASSERT_TRUE(Pkcs1::v1_5_decode(block.getData2() + 1, 255, 1, 2048, out, ok, spare, col));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(spare);
    EXPECT_TRUE(out.equals2(msg.getData2(), 20));
    // The block type is checked: a type-1 block is not a type-2 block and vice versa.
    out.clear();
    EXPECT_FALSE(Pkcs1::v1_5_decode(block.getData2(), 256, 2, 2048, out, ok, spare, col));
    DataBuffer b2;
    ASSERT_TRUE(Pkcs1::v1_5_encode(msg.getData2(), 20, 2, 2048, b2, col));
    EXPECT_EQ(0, b2.byteAt(0));
    EXPECT_EQ(2, b2.byteAt(1));
    out.clear();
    EXPECT_TRUE(Pkcs1::v1_5_decode(b2.getData2(), 256, 2, 2048, out, ok, spare, col));
    EXPECT_TRUE(out.equals2(msg.getData2(), 20));
    EXPECT_FALSE(Pkcs1::v1_5_decode(b2.getData2(), 256, 1, 2048, out, ok, spare, col));
    // Seven 0xFF bytes are too few, eight pass.
    for (int ps : {7, 8}) {
        DataBuffer b;
        b.appendChar2(0, 1);
        b.appendCharN(0xFF, (unsigned)ps);
        b.appendChar(0);
        b.appendCharN(0xAB, 128 - 3 - (unsigned)ps);
        LogCollect c;
        out.clear();
        EXPECT_EQ(ps == 8, Pkcs1::v1_5_decode(b.getData2(), 128, 1, 1024, out, ok, spare, c));
        if (ps == 7) {
            EXPECT_TRUE(c.has("Invalid PKCS v1.5 padding"));
        }
    }
    // A separator on the last byte of a type-2 block is the empty message (RFC 8017 7.2.2);
    // a long block and a tiny modulus fail.
    DataBuffer last;
    last.appendChar2(0, 2);
    last.appendCharN(0x11, 125);
    last.appendChar(0);
    out.clear();
    EXPECT_TRUE(Pkcs1::v1_5_decode(last.getData2(), 128, 2, 1024, out, ok, spare, col));
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.getSize(), 0u);
    LogCollect c3;
    EXPECT_FALSE(Pkcs1::v1_5_decode(last.getData2(), 128, 2, 1016, out, ok, spare, c3));
    EXPECT_FALSE(Pkcs1::v1_5_decode(last.getData2(), 10, 2, 80, out, ok, spare, c3));
    EXPECT_TRUE(c3.has("Invalid PKCS v1.5 decode length"));
}

TEST(Pkcs1Encodings, OaepAndPssSizes)
{
    LogCollect col;
    DataBuffer msg, block, out;
    msg.appendCharN(0x5C, 86);
    ASSERT_TRUE(Pkcs1::oaep_encode(msg.getData2(), 86, nullptr, 0, 1024, 1, 1, block, col));
    EXPECT_EQ(128u, block.getSize());
    EXPECT_TRUE(Pkcs1::oaep_decode(block.getData2(), 128, nullptr, 0, 1024, 1, 1, out, col));
    EXPECT_TRUE(out.equals(msg));
    const unsigned char label[] = {'x'};
    out.clear();
    EXPECT_FALSE(Pkcs1::oaep_decode(block.getData2(), 128, label, 1, 1024, 1, 1, out, col));
    EXPECT_FALSE(Pkcs1::oaep_decode(block.getData2(), 127, nullptr, 0, 1024, 1, 1, out, col));
    EXPECT_TRUE(col.has("Invalid OAEP hash / message size"));
    msg.appendChar(0);
    EXPECT_FALSE(Pkcs1::oaep_encode(msg.getData2(), 87, nullptr, 0, 1024, 1, 1, block, col));
    DataBuffer m62;
    m62.appendCharN(1, 62);
    EXPECT_TRUE(Pkcs1::oaep_encode(m62.getData2(), 62, nullptr, 0, 1024, 7, 7, block, col));
    m62.appendChar(1);
    EXPECT_FALSE(Pkcs1::oaep_encode(m62.getData2(), 63, nullptr, 0, 1024, 7, 7, block, col));

    EXPECT_EQ(62u, Pkcs1::pss_selectSaltLen(3, 1024));
    EXPECT_EQ(32u, Pkcs1::pss_selectSaltLen(7, 2048));
    unsigned char h[64] = {9};
    LogCollect c2;
    c2.m_verboseLogging = true;
    ASSERT_TRUE(Pkcs1::pss_encode(h, 32, 7, 300, 2048, block, c2));
    EXPECT_TRUE(c2.text().find("pssSaltLen: 222") != std::string::npos);
    EXPECT_FALSE(Pkcs1::pss_encode(h, 64, 3, -1, 512, block, c2));
    EXPECT_TRUE(c2.has("Invalid size(s) in PSS encoding"));
    // A modulus of 8k + 1 bits: the encoded block is k bytes.
    ASSERT_TRUE(Pkcs1::pss_encode(h, 32, 7, 0, 2049, block, col));
    EXPECT_EQ(256u, block.getSize());
    bool verified = false;
    EXPECT_TRUE(Pkcs1::pss_decode(h, 32, 7, block.getData2(), 256, 7, 2049, verified, col));
    EXPECT_TRUE(verified);
}

TEST(SimpleBignum, WireFormsAndBits)
{
    VelmoraBignum b;
    EXPECT_EQ(1u, b.bitcount());
    const unsigned char one[] = {0, 0, 1};
    ASSERT_TRUE(b.bignum_from_bytes(one, 3));
    EXPECT_EQ(1u, b.wordCount());
    EXPECT_EQ(1u, b.bitcount());
    const unsigned char zz[] = {0, 0};
    ASSERT_TRUE(b.bignum_from_bytes(zz, 2));
    EXPECT_EQ(1u, b.wordCount());
    DataBuffer out;
    b.bignum_to_bytes(out);
    EXPECT_EQ("00", hexOf(out));
    StringBuffer hex;
    b.bignum_to_hex(hex);
    EXPECT_STREQ("00", hex.getString());
    out.clear();
    b.ssh2_mpint_fmt(out);
    EXPECT_EQ(0u, out.getSize());
    const unsigned char x80[] = {0x80}, x7f[] = {0x7F};
    b.bignum_from_bytes(x80, 1);
    b.ssh2_mpint_fmt(out);
    EXPECT_EQ("0080", hexOf(out));
    out.clear();
    b.bignum_from_bytes(x7f, 1);
    b.ssh2_mpint_fmt(out);
    EXPECT_EQ("7f", hexOf(out));
    b.bn_power_2(31);
    EXPECT_EQ(32u, b.bitcount());
    const unsigned char s1[] = {0x00, 0x09, 0x01, 0xFF};
    ASSERT_TRUE(b.ssh1_read_bignum(s1, 4));
    EXPECT_EQ(0x1FFu, b.bignum_to_uint32());
    EXPECT_FALSE(b.ssh1_read_bignum(s1, 3));
    mp_int zero;
    EXPECT_FALSE(b.bignum_from_mpint(zero));
    EXPECT_FALSE(b.bignum_from_uint32(0));
    VelmoraBignum p64, r;
    p64.bn_power_2(64);
    ASSERT_TRUE(p64.rshift(r, 32));
    VelmoraBignum p32;
    p32.bn_power_2(32);
    EXPECT_EQ(0, VelmoraBignum::cmp(r, p32));
    EXPECT_FALSE(p64.rshift(r, 65));
    VelmoraBignum m;
    m.bignum_from_uint32(0x105);
    VelmoraBignum mask;
    mask.createBitmask(m);
    EXPECT_EQ(0x1FFu, mask.bignum_to_uint32());
    const unsigned char two[] = {0, 0, 0, 3, 0x80, 0, 0, 0};
    m.bignum_from_bytes(two, 8);
    mask.createBitmask(m);
    out.clear();
    mask.bignum_to_bytes(out);
    EXPECT_EQ("03ffffffff", hexOf(out));
    // SSH-1 round trips at several lengths.
    for (unsigned bits : {1u, 8u, 9u, 2048u}) {
        VelmoraBignum v, back;
        v.bn_power_2(bits - 1);
        DataBuffer s;
        ASSERT_TRUE(v.ssh1_write_bignum(s, nullptr));
        EXPECT_EQ(VelmoraBignum::ssh1_length(bits), s.getSize());
        ASSERT_TRUE(back.ssh1_read_bignum(s.getData2(), s.getSize()));
        EXPECT_EQ(0, VelmoraBignum::cmp(v, back));
        mp_int mm;
        ASSERT_TRUE(v.bignum_to_mpint(mm));
        EXPECT_EQ((int)bits, VelmoraMp::mp_count_bits(mm));
    }
}
