// AES block cipher core: the constant-time S-box circuit against the definition, FIPS 197
// examples and the CAVP ECB known-answer files through both implementations, and the AES-NI
// kernels against the portable code in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "CipherTestUtil.h"
#include "crypto/Aes.h"
#include "crypto/AesCore.h"
#include "crypto/AesNiKernels.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// S-box from its definition: multiplicative inverse in GF(2^8) mod x^8+x^4+x^3+x+1, then the
// affine map.
unsigned char gmul(unsigned char a, unsigned char b)
{
    unsigned char p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) p ^= a;
        const bool hi = a & 0x80;
        a <<= 1;
        if (hi) a ^= 0x1B;
        b >>= 1;
    }
    return p;
}

unsigned char refSbox(unsigned char x)
{
    unsigned char inv = 0;
    for (int c = 1; c < 256 && x; ++c)
        if (gmul(x, (unsigned char)c) == 1) inv = (unsigned char)c;
    auto rotl = [](unsigned char v, int k) { return (unsigned char)((v << k) | (v >> (8 - k))); };
    return (unsigned char)(inv ^ rotl(inv, 1) ^ rotl(inv, 2) ^ rotl(inv, 3) ^ rotl(inv, 4) ^ 0x63);
}

// Runs a test body with the hardware path allowed or not, restoring the setting.
class HwScope {
public:
    explicit HwScope(bool hw) : m_old(aescore::hardwareAllowed()) { aescore::setHardwareAllowed(hw); }
    ~HwScope() { aescore::setHardwareAllowed(m_old); }

private:
    bool m_old;
};

class AesImpl : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !aesni::cpuHasAesNi()) VM_SKIP(machine) << "CPU without AES-NI";
        m_scope.reset(new HwScope(GetParam()));
    }
    void TearDown() override { m_scope.reset(); }
    std::unique_ptr<HwScope> m_scope;
};

} // namespace

TEST(AesCore, SboxCircuitMatchesDefinition)
{
    for (int x = 0; x < 256; ++x) {
        const unsigned char s = refSbox((unsigned char)x);
        ASSERT_EQ(aescore::sboxCt((unsigned char)x), s) << x;
        ASSERT_EQ(aescore::invSboxCt(s), (unsigned char)x) << x;
    }
}

TEST_P(AesImpl, Fips197Examples)
{
    struct Case {
        const char *key, *ct;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes pt = ct::hex("00112233445566778899aabbccddeeff");
    for (const Case &c : cases) {
        const Bytes key = ct::hex(c.key);
        _vmCryptAes2 aes;
        ASSERT_TRUE(aes.setRawKey(key.data(), (unsigned)key.size()));
        EXPECT_EQ(aes.expandedKey().hw, GetParam());
        unsigned char out[16], back[16];
        aes.encryptOneBlock(pt.data(), out);
        EXPECT_EQ(ct::toHex(out, 16), c.ct);
        aes.decryptOneBlock(out, back);
        EXPECT_EQ(ct::toHex(back, 16), ct::toHex(pt));
        // In place.
        memcpy(back, pt.data(), 16);
        aes.encryptOneBlock(back, back);
        EXPECT_EQ(ct::toHex(back, 16), c.ct);
    }
}

// FIPS 197 Appendix A.1: the last round key of the AES-128 example key.
TEST(AesCore, KeyExpansionExample)
{
    const Bytes key = ct::hex("2b7e151628aed2a6abf7158809cf4f3c");
    aescore::AesKey k;
    aescore::expandKey(key.data(), 16, k);
    EXPECT_EQ(k.rounds, 10);
    EXPECT_EQ(k.encWords[4], 0xa0fafe17u);
    EXPECT_EQ(k.encWords[43], 0xb6630ca6u);
    EXPECT_EQ(k.decWords[0], k.encWords[40]);
    EXPECT_EQ(k.decWords[40], k.encWords[0]);
}

TEST_P(AesImpl, CavpEcbKnownAnswers)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int checked = 0;
    for (const char *kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"}) {
        for (int bits : {128, 192, 256}) {
            const std::string path = ct::vec("ciphers/AES/ECB/ECB" + std::string(kind) + std::to_string(bits) + ".rsp");
            for (const ct::Record &r : ct::load(path)) {
                const Bytes key = r.bin("KEY"), p = r.bin("PLAINTEXT"), c = r.bin("CIPHERTEXT");
                ASSERT_EQ(key.size() * 8, (size_t)bits);
                aescore::AesKey k;
                aescore::expandKey(key.data(), (unsigned)key.size(), k);
                Bytes out(p.size());
                if (r.h.at("op") == "ENCRYPT") {
                    aescore::encryptBlocks(k, p.data(), out.data(), p.size() / 16);
                    ASSERT_EQ(ct::toHex(out), ct::toHex(c)) << path << " " << r.f.at("COUNT");
                } else {
                    aescore::decryptBlocks(k, c.data(), out.data(), c.size() / 16);
                    ASSERT_EQ(ct::toHex(out), ct::toHex(p)) << path << " " << r.f.at("COUNT");
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 2000);
}

INSTANTIATE_TEST_SUITE_P(Impl, AesImpl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "AesNi" : "Portable"; });

// Every mode, many lengths: the AES-NI kernels against the portable code, in place and not.
TEST(AesCore, HardwareMatchesPortableInEveryMode)
{
    if (!aesni::cpuHasAesNi()) VM_SKIP(machine) << "CPU without AES-NI";
    typedef void (*ChainFn)(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t);
    struct Mode {
        const char *name;
        ChainFn fn;
    } modes[] = {{"cbcEnc", aescore::cbcEncrypt}, {"cbcDec", aescore::cbcDecrypt}, {"cfbEnc", aescore::cfbEncrypt},
                 {"cfbDec", aescore::cfbDecrypt}, {"ofb", aescore::ofbCrypt},      {"ctr128", aescore::ctr128},
                 {"ctr32", aescore::ctr32},        {"ctrLe64", aescore::ctrLe64}};
    for (unsigned keyLen : {16u, 24u, 32u}) {
        const Bytes key = ct::randomBytes(keyLen, keyLen);
        aescore::AesKey hw, sw;
        {
            HwScope s(true);
            aescore::expandKey(key.data(), keyLen, hw);
        }
        {
            HwScope s(false);
            aescore::expandKey(key.data(), keyLen, sw);
        }
        ASSERT_TRUE(hw.hw);
        ASSERT_FALSE(sw.hw);
        for (size_t nb : {1, 3, 4, 7, 8, 9, 16, 17, 33}) {
            const Bytes in = ct::randomBytes(16 * nb, (uint32_t)(nb * 31 + keyLen));
            Bytes a(in.size()), b(in.size());
            aescore::encryptBlocks(hw, in.data(), a.data(), nb);
            aescore::encryptBlocks(sw, in.data(), b.data(), nb);
            ASSERT_EQ(a, b) << "ecb enc";
            aescore::decryptBlocks(hw, in.data(), a.data(), nb);
            aescore::decryptBlocks(sw, in.data(), b.data(), nb);
            ASSERT_EQ(a, b) << "ecb dec";
            for (const Mode &m : modes) {
                // Counters that wrap within the run exercise the carries.
                Bytes iv1 = ct::hex("000102030405060708090a0bfffffffe"), iv2 = iv1;
                if (std::string(m.name) == "ctr128") iv1 = iv2 = ct::hex("00000000000000fffffffffffffffffd");
                // The WinZip counter wraps its first 8 bytes and leaves the last 8 alone.
                if (std::string(m.name) == "ctrLe64") iv1 = iv2 = ct::hex("fdffffffffffffff0102030405060708");
                m.fn(hw, iv1.data(), in.data(), a.data(), nb);
                m.fn(sw, iv2.data(), in.data(), b.data(), nb);
                ASSERT_EQ(ct::toHex(a), ct::toHex(b)) << m.name << " nb=" << nb;
                ASSERT_EQ(iv1, iv2) << m.name;
                // In place gives the same.
                Bytes c = in, iv3 = ct::hex("000102030405060708090a0bfffffffe");
                if (std::string(m.name) == "ctr128") iv3 = ct::hex("00000000000000fffffffffffffffffd");
                if (std::string(m.name) == "ctrLe64") iv3 = ct::hex("fdffffffffffffff0102030405060708");
                m.fn(hw, iv3.data(), c.data(), c.data(), nb);
                ASSERT_EQ(c, a) << m.name << " in place";
            }
        }
        aescore::wipe(hw);
        aescore::wipe(sw);
    }
}

// Counter runs that start at every low-byte value near a carry: the AES-NI kernels build
// eight counters at once without a carry when they can, and must agree with the portable
// code when they cannot.
TEST(AesCore, CounterBatchesAroundByteCarries)
{
    if (!aesni::cpuHasAesNi()) VM_SKIP(machine) << "CPU without AES-NI";
    const Bytes key = ct::randomBytes(16, 77), in = ct::randomBytes(16 * 40, 78);
    aescore::AesKey hw, sw;
    {
        HwScope s(true);
        aescore::expandKey(key.data(), 16, hw);
    }
    {
        HwScope s(false);
        aescore::expandKey(key.data(), 16, sw);
    }
    for (int low = 0xE8; low <= 0xFF; ++low) {
        for (bool wide : {false, true}) {
            Bytes c1 = ct::hex("0011223344556677ffffffffffffff00"), c2;
            c1[15] = (unsigned char)low;
            if (!wide) c1[14] = 0x12;
            c2 = c1;
            Bytes a(in.size()), b(in.size());
            (wide ? aescore::ctr128 : aescore::ctr32)(hw, c1.data(), in.data(), a.data(), 40);
            (wide ? aescore::ctr128 : aescore::ctr32)(sw, c2.data(), in.data(), b.data(), 40);
            ASSERT_EQ(a, b) << low << " wide " << wide;
            ASSERT_EQ(c1, c2);
        }
    }
}

// The WinZip counter: block i of a run is the cipher of the first 8 counter bytes read as a
// little-endian integer plus i (wrapping modulo 2^64), the last 8 bytes as given; the counter
// comes back as the next unused value. Checked against single-block ECB in both
// implementations, from 1 (where WinZip starts) and across the 64-bit wrap.
TEST_P(AesImpl, WinZipCounterCountsTheFirstEightBytesLittleEndian)
{
    const Bytes key = ct::randomBytes(32, 91), in = ct::randomBytes(16 * 11, 92);
    aescore::AesKey k;
    aescore::expandKey(key.data(), 32, k);
    for (const char *start : {"01000000000000000000000000000000", "fbffffffffffffff0000000000000000",
                              "ff00000000000000a5a5a5a5a5a5a5a5"}) {
        const Bytes ctr0 = ct::hex(start);
        Bytes ctr = ctr0, out(in.size());
        aescore::ctrLe64(k, ctr.data(), in.data(), out.data(), 11);
        uint64_t c = 0;
        for (int i = 7; i >= 0; --i) c = (c << 8) | ctr0[i];
        for (unsigned b = 0; b < 11; ++b) {
            unsigned char block[16], ks[16];
            const uint64_t v = c + b;
            for (int i = 0; i < 8; ++i) block[i] = (unsigned char)(v >> (8 * i));
            memcpy(block + 8, ctr0.data() + 8, 8);
            aescore::encryptBlocks(k, block, ks, 1);
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(out[16 * b + i], (unsigned char)(in[16 * b + i] ^ ks[i])) << start << " block " << b;
        }
        const uint64_t next = c + 11;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ctr[i], (unsigned char)(next >> (8 * i))) << start;
        EXPECT_TRUE(std::equal(ctr.begin() + 8, ctr.end(), ctr0.begin() + 8)) << start;
    }
    aescore::wipe(k);
}
