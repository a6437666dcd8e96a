// Block cipher modes through the framework: SP 800-38A examples, the CAVP CBC/CFB128/OFB
// files and the RFC 3686 counter vectors, state carried across segments, chunked versus
// one-shot, the mode error paths, and `openssl enc` as a peer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "CipherTestUtil.h"
#include "ToolRunner.h"
#include "crypto/Aes.h"
#include "crypto/AesCore.h"
#include "crypto/AesNiKernels.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// Remembers the current hardware permission on construction and puts it back on destruction, so a
// switch made for one test does not leak into the next, even when an assertion ends the test
// early.
class HwScope {
public:
    explicit HwScope(bool hw) : m_old(aescore::hardwareAllowed()) { aescore::setHardwareAllowed(hw); }
    ~HwScope() { aescore::setHardwareAllowed(m_old); }

private:
    bool m_old;
};

// Turns raw test bytes into framework settings. The key length is given in bits and follows from
// the key, so 32 bytes become 256. With an empty IV setIV2 is not called, which is how the ECB
// cases run without one.
void settingsFor(_vmSymSettings &s, int mode, int scheme, const Bytes &key, const Bytes &iv)
{
    s.m_cipherMode = mode;
    s.m_paddingScheme = scheme;
    s.m_keyLength = (int)key.size() * 8;
    ct::set(s.m_secretKey, key);
    if (!iv.empty()) s.setIV2(iv.data(), (unsigned)iv.size());
}

// One-shot encryption with a new cipher object and new settings, so no chaining state passes from
// one call to another. Without the ok pointer a failure shows up only through the returned bytes,
// so callers must compare them.
Bytes encAll(int mode, int scheme, const Bytes &key, const Bytes &iv, const Bytes &pt, bool *ok = nullptr)
{
    _vmCryptAes2 aes;
    _vmSymSettings s;
    settingsFor(s, mode, scheme, key, iv);
    DataBuffer in, out;
    ct::set(in, pt);
    LogNull log;
    const bool r = aes.encryptAll(s, in, out, log);
    if (ok) *ok = r;
    // The input goes in as a DataBuffer of its own. Comparing it afterwards catches a mode that
    // works in place on the caller's data.
    EXPECT_EQ(ct::bytes(in), pt) << "input changed";
    return ct::bytes(out);
}

// Counterpart of encAll for decryption, with the same fresh cipher and settings. It returns
// whatever the output buffer holds, whether or not decryptAll succeeded.
Bytes decAll(int mode, int scheme, const Bytes &key, const Bytes &iv, const Bytes &c, bool *ok = nullptr)
{
    _vmCryptAes2 aes;
    _vmSymSettings s;
    settingsFor(s, mode, scheme, key, iv);
    DataBuffer in, out;
    ct::set(in, c);
    LogNull log;
    const bool r = aes.decryptAll(s, in, out, log);
    if (ok) *ok = r;
    return ct::bytes(out);
}

// The bool parameter says whether hardware AES is allowed, so the tests of this fixture run once
// on the portable code and once on AES-NI, against the same expected bytes.
class ModesImpl : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !aesni::cpuHasAesNi()) VM_SKIP(machine) << "CPU without AES-NI";
        m_scope.reset(new HwScope(GetParam()));
    }
    // Restores the permission as soon as the test body is over. Resetting an empty pointer does
    // nothing, so a test whose scope was not created is fine here too.
    void TearDown() override { m_scope.reset(); }
    // Held by pointer because the switch has to wait until SetUp has looked at the CPU.
    std::unique_ptr<HwScope> m_scope;
};

const char *kSp38aKey = "2b7e151628aed2a6abf7158809cf4f3c";
// 64 bytes, that is four whole blocks, shared by the five modes below.
const char *kSp38aPt = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

} // namespace

// SP 800-38A F.1.1, F.2.1, F.3.13, F.4.1, F.5.1 (AES-128).
TEST_P(ModesImpl, Sp80038aExamples)
{
    // The mode numbers are 0 for CBC, 1 for ECB, 2 for CFB, 3 for CTR and 5 for OFB. The CFB and
    // OFB rows begin with the same 16 bytes, since both XOR the first plaintext block with the
    // encrypted IV.
    struct Case {
        int mode;
        const char *iv, *ct;
    } cases[] = {
        {1, "", "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {0, "000102030405060708090a0b0c0d0e0f", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                                "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {2, "000102030405060708090a0b0c0d0e0f", "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
                                                "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {5, "000102030405060708090a0b0c0d0e0f", "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
                                                "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
        {3, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                                                "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    };
    const Bytes key = ct::hex(kSp38aKey), pt = ct::hex(kSp38aPt);
    for (const Case &c : cases) {
        const Bytes iv = ct::hex(c.iv);
        // Scheme 3 adds no block to input that is already whole blocks, so 64 bytes in must give
        // exactly the 64 expected bytes. Scheme 0 would append a padding block in CBC and ECB.
        EXPECT_EQ(ct::toHex(encAll(c.mode, 3, key, iv, pt)), c.ct) << "mode " << c.mode;
        EXPECT_EQ(ct::toHex(decAll(c.mode, 3, key, iv, ct::hex(c.ct))), ct::toHex(pt)) << "mode " << c.mode;
    }
}

TEST_P(ModesImpl, CavpFiles)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    // The prefix is joined with a kind and a key size to name a file: "CBC/CBC", "GFSbox" and 128
    // give CBC/CBCGFSbox128.rsp. Three modes, five kinds and three sizes make 45 files.
    struct File {
        const char *prefix;
        int mode;
    } files[] = {{"CBC/CBC", 0}, {"CFB/CFB128", 2}, {"OFB/OFB", 5}};
    // Counts the records compared. A file that yields no records runs no assertions, so the total
    // checked at the end is what shows that vectors were really read.
    int n = 0;
    for (const File &f : files) {
        for (const char *kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"}) {
            for (int bits : {128, 192, 256}) {
                const std::string path =
                    ct::vec(std::string("ciphers/AES/") + f.prefix + kind + std::to_string(bits) + ".rsp");
                for (const ct::Record &r : ct::load(path)) {
                    const Bytes key = r.bin("KEY"), iv = r.bin("IV"), p = r.bin("PLAINTEXT"), c = r.bin("CIPHERTEXT");
                    // The record's section header gives the direction, and the record is run in
                    // that direction alone. The CTR records further down are run both ways.
                    if (r.h.at("op") == "ENCRYPT")
                        ASSERT_EQ(ct::toHex(encAll(f.mode, 3, key, iv, p)), ct::toHex(c)) << path << r.f.at("COUNT");
                    else
                        ASSERT_EQ(ct::toHex(decAll(f.mode, 3, key, iv, c)), ct::toHex(p)) << path << r.f.at("COUNT");
                    ++n;
                }
            }
        }
    }
    for (int bits : {128, 192, 256}) {
        for (const ct::Record &r : ct::load(ct::vec("ciphers/AES/CTR/aes-" + std::to_string(bits) + "-ctr.txt"))) {
            const Bytes key = r.bin("KEY"), iv = r.bin("IV"), p = r.bin("PLAINTEXT"), c = r.bin("CIPHERTEXT");
            // Scheme 0 is used here on purpose for the check: the result must still equal the
            // listed ciphertext, so a counter mode that padded its output would fail.
            ASSERT_EQ(ct::toHex(encAll(3, 0, key, iv, p)), ct::toHex(c));
            ASSERT_EQ(ct::toHex(decAll(3, 0, key, iv, c)), ct::toHex(p));
            ++n;
        }
    }
    EXPECT_GT(n, 5000);
}

// Segments on one context continue the chaining value / counter / keystream position.
TEST_P(ModesImpl, SegmentsContinueTheState)
{
    const Bytes key = ct::randomBytes(32, 1), iv = ct::randomBytes(16, 2), pt = ct::randomBytes(200, 3);
    for (int mode : {0, 1, 2, 3, 5}) {
        // 200 is 12 * 16 + 8. CTR takes the whole of it and ends inside a block, while the other
        // modes stop at 192 because their segments must be whole blocks.
        const size_t usable = mode == 3 ? pt.size() : 192;
        Bytes whole;
        {
            // The reference result comes from a single segment. Its cipher and context live in
            // this inner scope, so the split run below cannot pick up their final state.
            _vmCryptAes2 aes;
            _vmSymSettings s;
            settingsFor(s, mode, 3, key, iv);
            _vmCryptContext ctx;
            // The context takes its starting IV from the settings, so the settings have to be
            // filled first.
            ctx.loadInitialIv(16, s);
            LogNull log;
            ASSERT_TRUE(aes._initCrypt(true, s, &ctx, log));
            DataBuffer out;
            ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data(), (unsigned)usable, out, log));
            whole = ct::bytes(out);
        }
        // Splits: block multiples for the block modes, anything for CTR.
        std::vector<size_t> cuts = mode == 3 ? std::vector<size_t>{5, 20, 1, 17, 33} : std::vector<size_t>{16, 32, 48};
        _vmCryptAes2 aes;
        _vmSymSettings s;
        settingsFor(s, mode, 3, key, iv);
        _vmCryptContext ctx;
        ctx.loadInitialIv(16, s);
        LogNull log;
        ASSERT_TRUE(aes._initCrypt(true, s, &ctx, log));
        // One buffer collects the output of the successive segments, so encryptSegment has to
        // append to it rather than replace what is there.
        DataBuffer out;
        size_t pos = 0, k = 0;
        while (pos < usable) {
            // The cut sizes repeat until the data runs out. For CTR, two rounds of 76 bytes reach
            // 152, then 5, 20, 1 and 17 reach 195, and the next cut of 33 is limited to 5. For the
            // block modes two rounds of 96 give exactly 192.
            const size_t n = std::min(cuts[k++ % cuts.size()], usable - pos);
            ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data() + pos, (unsigned)n, out, log));
            pos += n;
        }
        EXPECT_EQ(ct::toHex(out), ct::toHex(whole)) << "mode " << mode;
    }
}

// Chunked processing with uneven pieces equals encryptAll/decryptAll, padding included.
TEST_P(ModesImpl, ChunkedEqualsOneShot)
{
    const Bytes key = ct::randomBytes(16, 7), iv = ct::randomBytes(16, 8);
    // The padding scheme is varied for CBC alone; the other modes run with scheme 0.
    struct Setup {
        int mode, scheme;
    } setups[] = {{0, 0}, {0, 3}, {0, 4}, {1, 0}, {2, 0}, {3, 0}, {5, 0}};
    for (const Setup &su : setups) {
        // The lengths sit on both sides of a block boundary (15, 16, 17) and include empty input,
        // where the first call is also the final one.
        for (size_t len : {0, 1, 15, 16, 17, 32, 100, 1000}) {
            const Bytes pt = ct::randomBytes(len, (uint32_t)len + 11);
            const Bytes one = encAll(su.mode, su.scheme, key, iv, pt);
            for (uint32_t seed = 0; seed < 4; ++seed) {
                // Both calls of run share this generator by reference, so decryption carries on in
                // the random sequence and is cut differently from encryption. Seed 0 does not draw
                // from it and uses steps of 16.
                std::mt19937 g(seed);
                // Feeds the input piece by piece through one context and returns the collected
                // output. The cipher, settings and context are new in each call, so encryption and
                // decryption both start from the original IV.
                auto run = [&](bool encrypt, const Bytes &input) {
                    _vmCryptAes2 aes;
                    _vmSymSettings s;
                    settingsFor(s, su.mode, su.scheme, key, iv);
                    _vmCryptContext ctx;
                    ctx.loadInitialIv(16, s);
                    LogNull log;
                    EXPECT_TRUE(aes._initCrypt(encrypt, s, &ctx, log));
                    DataBuffer out;
                    size_t pos = 0;
                    while (true) {
                        size_t n = seed == 0 ? 16 : g() % 40;
                        // Limits the piece to what is left. With an even seed the random size can
                        // also be 0 in mid-stream, so an empty piece that is not final must change
                        // nothing.
                        if (n > input.size() - pos) n = input.size() - pos;
                        // Even seeds end with an empty final piece, odd ones with data.
                        if (seed % 2 == 1 && n == 0 && pos < input.size()) n = 1;
                        // With 17 bytes and seed 0 the pieces are 16, 1 and then an empty final
                        // one. An odd seed marks the piece that reaches the end as final itself.
                        // Empty input is final at once with either kind of seed.
                        const bool final = pos + n == input.size() && (seed % 2 == 1 || n == 0);
                        DataBuffer piece;
                        // An empty piece stays an empty DataBuffer. The data pointer of an empty
                        // vector may be null, so it is not handed to append.
                        if (n) piece.append(input.data() + pos, (unsigned)n);
                        // The final flag is the one sign of where the data ends. With even seeds
                        // the last ciphertext block arrives before that sign, so decryption has to
                        // be able to take off its padding in a later call that brings no data.
                        const bool ok = encrypt ? aes.encryptChunk(ctx, s, final, piece, out, log)
                                                : aes.decryptChunk(ctx, s, final, piece, out, log);
                        EXPECT_TRUE(ok);
                        pos += n;
                        if (final) break;
                    }
                    return ct::bytes(out);
                };
                EXPECT_EQ(ct::toHex(run(true, pt)), ct::toHex(one))
                    << "mode " << su.mode << " scheme " << su.scheme << " len " << len << " seed " << seed;
                // Schemes 3 and 4 are not removed: compare with the one-shot decryption, which
                // for the removable paddings is the plaintext itself.
                const Bytes back = decAll(su.mode, su.scheme, key, iv, one);
                // For the other schemes the decrypted text can still carry pad bytes, so it need
                // not equal the plaintext.
                if (su.scheme == 0) {
                    EXPECT_EQ(back, pt);
                }
                // Decrypts the one-shot ciphertext, not the chunked one, so an error in chunked
                // encryption cannot hide or cause a failure here.
                EXPECT_EQ(ct::toHex(run(false, one)), ct::toHex(back))
                    << "decrypt mode " << su.mode << " scheme " << su.scheme << " len " << len;
            }
        }
    }
}

// Runs the fixture with hardware off and on, and the name function makes the two show up as
// Portable and AesNi in the test output.
INSTANTIATE_TEST_SUITE_P(Impl, ModesImpl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "AesNi" : "Portable"; });

TEST(BlockModes, InputLengthErrors)
{
    const Bytes key = ct::randomBytes(16, 1), iv = ct::randomBytes(16, 2), pt = ct::randomBytes(15, 3);
    // CTR has no row because it takes input of any length. Segment calls do not pad, so a partial
    // block has to be refused with the message of its mode and direction.
    struct Case {
        bool encrypt;
        int mode;
        const char *msg;
    } cases[] = {
        {true, 0, "AES CBC input not a multiple of the cipher block size."},
        {false, 0, "CBC decrypt input not a multiple of the cipher block size."},
        {true, 2, "CFB input not a multiple of the cipher block size."},
        {false, 2, "CFB decrypt input not a multiple of the cipher block size."},
        {true, 5, "OFB input not a multiple of the cipher block size."},
        {false, 5, "OFB decrypt input not a multiple of the cipher block size."},
        {true, 1, "ECB input not a multiple of the cipher block size."},
        {false, 1, "ECB decrypt input not a multiple of the cipher block size."},
    };
    for (const Case &c : cases) {
        _vmCryptAes2 aes;
        _vmSymSettings s;
        settingsFor(s, c.mode, 3, key, iv);
        _vmCryptContext ctx;
        ctx.loadInitialIv(16, s);
        ct::CaptureLog log;
        aes._initCrypt(c.encrypt, s, &ctx, log);
        DataBuffer out;
        // 15 bytes is one short of a block. The refusal must come before anything is written,
        // which the size check on the output confirms.
        const bool ok = c.encrypt ? aes.encryptSegment(&ctx, s, pt.data(), 15, out, log)
                                  : aes.decryptSegment(&ctx, s, pt.data(), 15, out, log);
        EXPECT_FALSE(ok);
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_TRUE(log.hasError(c.msg)) << c.msg << "\n" << log.all;
    }
    // The generic CBC of a cipher without its own (exercised through a non-AES path below)
    // and AES's own: 0 bytes is true.
    _vmCryptAes2 aes;
    _vmCryptContext ctx;
    DataBuffer out;
    ct::CaptureLog log;
    // No IV was loaded into this context and no key into this cipher. The calls below are settled
    // by their pointer and length arguments alone.
    EXPECT_TRUE(aes.cbc_encrypt(ctx, pt.data(), 0, out, log));
    EXPECT_FALSE(aes.cbc_encrypt(ctx, nullptr, 16, out, log));
    EXPECT_TRUE(log.hasError("NULL passed to CBC encryptor"));
    // The vector has 15 bytes, so the condition 20 > 15 picks 15: a length that is not a multiple
    // of 16 and still lies within the data.
    EXPECT_FALSE(aes.cbc_encrypt(ctx, pt.data(), 20 > pt.size() ? 15 : 20, out, log));
    // The log is shared with the CBC calls above, but the ECB message has its own text, so the
    // check after it cannot be met by an earlier error.
    EXPECT_FALSE(aes.ecb_decrypt(nullptr, 16, out, log));
    EXPECT_TRUE(log.hasError("NULL passed to ECB decryptor"));
}

// CFB and OFB share their first block; with a non-zero first plaintext block the second
// blocks differ.
TEST(BlockModes, CfbAndOfbFirstBlock)
{
    const Bytes key = ct::randomBytes(16, 4), iv = ct::randomBytes(16, 5), pt = ct::randomBytes(32, 6);
    // In both modes C0 = P0 ^ E(IV). The second keystream block is E(C0) in CFB and E(E(IV)) in
    // OFB, and these differ unless P0 is zero.
    const Bytes cfb = encAll(2, 0, key, iv, pt), ofb = encAll(5, 0, key, iv, pt);
    EXPECT_EQ(Bytes(cfb.begin(), cfb.begin() + 16), Bytes(ofb.begin(), ofb.begin() + 16));
    EXPECT_NE(Bytes(cfb.begin() + 16, cfb.end()), Bytes(ofb.begin() + 16, ofb.end()));
    // Partial lengths, whatever the padding scheme.
    for (int scheme : {0, 1, 2, 3, 4}) {
        // These modes XOR with a keystream, so the output is as long as the input: 5 bytes stay 5,
        // and 17 bytes stay 17 although they run into a second block.
        EXPECT_EQ(encAll(2, scheme, key, iv, Bytes(5, 1)).size(), 5u);
        EXPECT_EQ(encAll(5, scheme, key, iv, Bytes(5, 1)).size(), 5u);
        EXPECT_EQ(encAll(3, scheme, key, iv, Bytes(17, 1)).size(), 17u);
    }
    const Bytes c5 = encAll(2, 0, key, iv, Bytes(5, 1));
    EXPECT_EQ(decAll(2, 0, key, iv, c5), Bytes(5, 1));
}

// The counter covers the whole block: 00..00 FF FF is followed by 00..01 00 00.
TEST(BlockModes, CounterCarriesAcrossTheBlock)
{
    const Bytes key = ct::randomBytes(16, 9);
    const Bytes iv = ct::hex("0000000000000000000000000000ffff");
    // Encrypting zeros yields the keystream itself: bytes 0 to 15 are E(iv) and bytes 16 to 31 are
    // E(iv + 1).
    const Bytes ks = encAll(3, 0, key, iv, Bytes(32, 0));
    _vmCryptAes2 aes;
    aes.setRawKey(key.data(), 16);
    // ffff + 1 = 10000, so the carry leaves the last two bytes and sets the third from the end. A
    // counter limited to 16 bits would give an all-zero block instead.
    const Bytes next = ct::hex("00000000000000000000000000010000");
    unsigned char e[16];
    aes.encryptOneBlock(next.data(), e);
    EXPECT_EQ(ct::toHex(e, 16), ct::toHex(ks.data() + 16, 16));
    // All-ones wraps to zero.
    const Bytes ones(16, 0xFF), zero(16, 0);
    // Adding one to sixteen FF bytes carries through the whole block and the final carry is
    // dropped, so the second keystream block must be E(0).
    const Bytes ks2 = encAll(3, 0, key, ones, Bytes(32, 0));
    aes.encryptOneBlock(zero.data(), e);
    EXPECT_EQ(ct::toHex(e, 16), ct::toHex(ks2.data() + 16, 16));
}

// WinZip AES counter mode: little-endian counter incremented before each block.
TEST(BlockModes, ZipCounterMode)
{
    const Bytes key = ct::randomBytes(32, 10);
    _vmCryptAes2 aes;
    aes.setRawKey(key.data(), 32);
    LogNull log;
    const Bytes pt = ct::randomBytes(40, 11);
    // Encrypts a copy of the plaintext in place, cut into the given pieces. Counter, keystream
    // block and position are kept between the calls, so the cuts must not show in the result.
    auto run = [&](std::vector<size_t> pieces) {
        Bytes buf = pt;
        unsigned char counter[16] = {0}, ks[16] = {0};
        // Position 16 means the keystream block is used up, so the first byte makes the cipher
        // produce a new one. After a piece of 20 bytes, 4 bytes of the second block are spent and
        // the next piece goes on from there.
        unsigned pos = 16, off = 0;
        for (size_t n : pieces) {
            aes.inPlaceZipCtrEncryptOrDecrypt(buf.data() + off, (unsigned)n, counter, 8, ks, pos, log);
            off += (unsigned)n;
        }
        return buf;
    };
    // Each list adds up to 40 bytes. The last one cuts at 10, 20 and 27, all inside a block.
    const Bytes a = run({20, 20}), b = run({40}), c = run({10, 10, 7, 13});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // First keystream block encrypts counter value 1.
    unsigned char one[16] = {1}, e[16];
    aes.encryptOneBlock(one, e);
    // XOR of ciphertext and plaintext gives back the keystream byte.
    for (int i = 0; i < 16; ++i) EXPECT_EQ((unsigned char)(a[i] ^ pt[i]), e[i]);
    // And it is its own inverse.
    Bytes back = a;
    // Decryption has to begin from the same zero counter and used-up keystream position as
    // encryption did.
    unsigned char counter[16] = {0}, ks[16] = {0};
    unsigned pos = 16;
    aes.inPlaceZipCtrEncryptOrDecrypt(back.data(), 40, counter, 8, ks, pos, log);
    EXPECT_EQ(back, pt);
}

// A cipher with 8-byte blocks through the generic mode loops (a toy permutation; only the
// chaining matters here): CBC chains over 8 bytes and decrypts back.
namespace {
// The generic loops take their step from m_blockSize, so setting it to 8 is what makes them chain
// over 8 bytes. The permutation has no key, which is why the test below sets none.
class ToyCipher8 : public _vmCrypt {
public:
    ToyCipher8()
    {
        m_cryptAlgorithm = 99;
        m_blockSize = 8;
        m_chunkSize = 8;
    }
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override
    {
        // The result is built in a temporary, so in and out may be the same buffer; writing
        // directly would overwrite bytes still to be read, as byte 7 of the output needs byte 0 of
        // the input.
        unsigned char t[8];
        for (int i = 0; i < 8; ++i) t[i] = (unsigned char)((in[(i + 1) & 7] ^ 0x5C) + i);
        memcpy(out, t, 8);
    }
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override
    {
        unsigned char t[8];
        // Undoes the steps in reverse: subtract i, XOR, move back to position i + 1. The
        // subtraction wraps modulo 256 like the addition did, so 0 - 3 becomes FD. An all-zero
        // block encrypts to 5C 5D ... 63, and these bytes lead back to zeros.
        for (int i = 0; i < 8; ++i) t[(i + 1) & 7] = (unsigned char)((unsigned char)(in[i] - i) ^ 0x5C);
        memcpy(out, t, 8);
    }
};
} // namespace

TEST(BlockModes, GenericLoopsForEightByteBlocks)
{
    ToyCipher8 c;
    // 37 bytes are four 8-byte blocks and 5 bytes over, so the padded modes have to fill up a
    // block and the others have to handle a short tail.
    const Bytes iv = ct::hex("0102030405060708"), pt = ct::randomBytes(37, 12);
    for (int mode : {0, 1, 2, 3, 5}) {
        _vmSymSettings s;
        s.m_cipherMode = mode;
        s.m_paddingScheme = 0;
        s.setIV2(iv.data(), 8);
        DataBuffer in, enc, dec;
        ct::set(in, pt);
        LogNull log;
        ASSERT_TRUE(c.encryptAll(s, in, enc, log)) << mode;
        if (mode == 0 || mode == 1) {
            // Scheme 0 adds 3 bytes to reach the next multiple of 8.
            EXPECT_EQ(enc.getSize(), 40u);
        } else {
            EXPECT_EQ(enc.getSize(), 37u);
        }
        ASSERT_TRUE(c.decryptAll(s, enc, dec, log)) << mode;
        EXPECT_EQ(ct::bytes(dec), pt) << mode;
    }
    // The 8-byte IV is what CBC chains from: first block = E(P0 ^ IV).
    _vmSymSettings s;
    s.setIV2(iv.data(), 8);
    DataBuffer in, enc;
    // With zero plaintext P0 ^ IV is the IV itself, so the expected block is simply E(IV).
    ct::set(in, Bytes(8, 0));
    LogNull log;
    // Keeps the output at the single 8-byte block compared below; scheme 0 would add a second
    // block.
    s.m_paddingScheme = 3;
    ASSERT_TRUE(c.encryptAll(s, in, enc, log));
    unsigned char e[8];
    c.encryptOneBlock(iv.data(), e);
    EXPECT_EQ(ct::toHex(enc), ct::toHex(e, 8));
}

// `openssl enc` as a peer for every key size and mode, padded and not.
TEST(BlockModes, MatchesOpensslEnc)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // The padded flag marks the modes in which openssl enc pads by default. The stream modes give
    // output of the input's length with or without -nopad.
    struct M {
        const char *name;
        int mode;
        bool padded;
    } modes[] = {{"cbc", 0, true}, {"ecb", 1, true}, {"cfb", 2, false}, {"ofb", 5, false}, {"ctr", 3, false}};
    int n = 0;
    for (int bits : {128, 192, 256}) {
        for (const M &m : modes) {
            for (size_t len : {0, 1, 16, 31, 64, 1000}) {
                for (bool nopad : {false, true}) {
                    // With -nopad openssl rejects a partial last block in CBC and ECB, so lengths
                    // 1, 31 and 1000 are left out there.
                    if (nopad && m.padded && len % 16 != 0) continue;
                    const Bytes key = ct::randomBytes(bits / 8, (uint32_t)(bits + len));
                    const Bytes iv = ct::randomBytes(16, (uint32_t)(len + 3));
                    const Bytes pt = ct::randomBytes(len, (uint32_t)(len * 7 + bits));
                    const std::string in = dir.path() + "/in", out = dir.path() + "/out";
                    ASSERT_TRUE(tools::writeFile(in, pt.data(), pt.size()));
                    // -K passes the key itself in hex, so no password or salt is involved and the
                    // output file holds the bare ciphertext. ECB gets no -iv.
                    std::string cmd = "/usr/bin/openssl enc -aes-" + std::to_string(bits) + "-" + m.name + " -K " +
                                      ct::toHex(key) + (m.mode == 1 ? "" : " -iv " + ct::toHex(iv)) +
                                      (nopad ? " -nopad" : "") + " -in " + in + " -out " + out + " 2>/dev/null";
                    std::string ignored;
                    ASSERT_TRUE(tools::run(cmd, ignored)) << cmd;
                    std::string peer;
                    ASSERT_TRUE(tools::run("cat " + out, peer));
                    // Scheme 0 matches openssl's default padding. In the remaining cases the input
                    // is whole blocks or the mode is a stream mode, so scheme 3 adds nothing.
                    const int scheme = (m.padded && !nopad) ? 0 : 3;
                    const Bytes ours = encAll(m.mode, scheme, key, m.mode == 1 ? Bytes() : iv, pt);
                    EXPECT_EQ(ct::toHex(ours), ct::toHex((const unsigned char *)peer.data(), peer.size())) << cmd;
                    // And ours decrypts the peer's.
                    const Bytes back = decAll(m.mode, scheme, key, m.mode == 1 ? Bytes() : iv,
                                              Bytes(peer.begin(), peer.end()));
                    EXPECT_EQ(back, pt) << cmd;
                    ++n;
                }
            }
        }
    }
    // Per key size the two padded modes give 9 cases each and the three stream modes 12 each, 54
    // together and 162 for the three sizes. The bound catches a loop that skips too much.
    EXPECT_GT(n, 80);
}
