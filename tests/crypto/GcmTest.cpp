// GCM: GHASH implementations against the bitwise definition, the CAVP encrypt and decrypt
// files (all IV and tag lengths) through the framework in both implementations, incremental
// text, tag rules and the failure paths (wiped output, computed tag never logged).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "CipherTestUtil.h"
#include "crypto/Aes.h"
#include "crypto/AesCore.h"
#include "crypto/AesNiKernels.h"
#include "crypto/GcmKernels.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// Switches the shared hardware setting for one block of code and puts the earlier value back on
// every exit, including the early return of a failed ASSERT. Nested scopes unwind in reverse
// order.
class HwScope {
public:
    // The old value is read in the initializer list, before the body overwrites the setting.
    explicit HwScope(bool hw) : m_old(aescore::hardwareAllowed()) { aescore::setHardwareAllowed(hw); }
    ~HwScope() { aescore::setHardwareAllowed(m_old); }

private:
    bool m_old;
};

// Runs each TEST_P twice, with the parameter choosing the portable code (false) or the
// AES-NI/PCLMULQDQ code (true).
class GcmImpl : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The check comes before the scope is made, so a skipped test leaves the setting untouched
        // and the reset in TearDown finds an empty pointer.
        if (GetParam() && !(aesni::cpuHasAesNi() && aesni::cpuHasClmul())) VM_SKIP(machine) << "no AES-NI/PCLMULQDQ";
        m_scope.reset(new HwScope(GetParam()));
    }
    void TearDown() override { m_scope.reset(); }
    std::unique_ptr<HwScope> m_scope;
};

// Fills in what encryption and decryption have in common; decrypting callers put the expected tag
// in m_authTag themselves. The key length is in bits, so 16 bytes become 128.
void gcmSettings(_vmSymSettings &s, const Bytes &key, const Bytes &iv, const Bytes &aad)
{
    s.m_cipherMode = 6;
    s.m_keyLength = (int)key.size() * 8;
    ct::set(s.m_secretKey, key);
    // An empty IV is not set at all, which is how EdgeCases reaches the refusal of a missing IV.
    if (!iv.empty()) s.setIV2(iv.data(), (unsigned)iv.size());
    ct::set(s.m_aad, aad);
}

// Encrypts with the segment API, the text handed over in the given pieces.
bool gcmEncryptPieces(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &pt,
                      const std::vector<size_t> &pieces, Bytes &ctOut, Bytes &tag)
{
    _vmCryptAes2 aes;
    _vmSymSettings s;
    gcmSettings(s, key, iv, aad);
    _vmCryptContext ctx;
    LogNull log;
    // The order matters: the key is initialised first, setup then prepares the hash subkey and
    // counter from it, the text follows, and finalize leaves the tag in s.m_authTag. The output
    // arguments are assigned after the last step succeeds, so a failure leaves them as they were.
    aes._initCrypt(true, s, &ctx, log);
    if (!aes.gcm_encrypt_setup(ctx, s, log)) return false;
    DataBuffer out;
    size_t pos = 0;
    // The pieces must add up to pt.size(), since a larger sum would read past the text. At least
    // one piece is needed, even of length 0, because finalize refuses a context that has had no
    // text call.
    for (size_t n : pieces) {
        if (!aes.encryptSegment(&ctx, s, pt.data() + pos, (unsigned)n, out, log)) return false;
        pos += n;
    }
    if (!aes.gcm_encrypt_finalize(ctx, s, log)) return false;
    ctOut = ct::bytes(out);
    tag = ct::bytes(s.m_authTag);
    return true;
}

// Key, IV, plaintext and ciphertext of one 64-byte example, shared by several tests below. The
// ciphertext is compared as a string with the output of ct::toHex, so its digits must stay lower
// case.
const char *kK = "feffe9928665731c6d6a8f9467308308";
const char *kIv = "cafebabefacedbaddecaf888";
const char *kP = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                 "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
const char *kC = "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
                 "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985";

} // namespace

TEST(Ghash, ImplementationsAgreeWithTheDefinition)
{
    for (uint32_t seed = 0; seed < 200; ++seed) {
        const Bytes a = ct::randomBytes(16, seed), h = ct::randomBytes(16, seed + 1000);
        unsigned char ref[16];
        // The bitwise product is the reference that both implementations are held to.
        gcmk::gfMulBitwise(a.data(), h.data(), ref);
        for (bool hw : {false, true}) {
            // Passes over the hardware half alone, so the portable half is still checked on a
            // machine without the instructions.
            if (hw && !(aesni::cpuHasAesNi() && aesni::cpuHasClmul())) continue;
            HwScope scope(hw);
            _vmGcmContextTables t;
            gcmk::buildTables(h.data(), 1, t);
            // The tables record which implementation they were built for, so they are built inside
            // the scope. Without this check the hardware pass could run the portable code and
            // still succeed.
            ASSERT_EQ(t.m_clmul, hw);
            unsigned char x[16];
            // multH overwrites its operand, so each pass works on a fresh copy of a.
            memcpy(x, a.data(), 16);
            gcmk::multH(t, x);
            ASSERT_EQ(ct::toHex(x, 16), ct::toHex(ref, 16)) << seed << " hw " << hw;
        }
    }
    // Multi-block GHASH (eight-block aggregation) equals block-by-block multiplication.
    const Bytes h = ct::randomBytes(16, 5), data = ct::randomBytes(16 * 37, 6);
    // GHASH by definition: XOR a block into the state, then multiply by the subkey. The 37 blocks
    // make four groups of eight and five left over, so the aggregated path and the remainder are
    // both exercised.
    unsigned char ref[16] = {0};
    for (size_t i = 0; i < 37; ++i) {
        for (int j = 0; j < 16; ++j) ref[j] ^= data[16 * i + j];
        unsigned char t[16];
        gcmk::gfMulBitwise(ref, h.data(), t);
        memcpy(ref, t, 16);
    }
    for (bool hw : {false, true}) {
        if (hw && !(aesni::cpuHasAesNi() && aesni::cpuHasClmul())) continue;
        HwScope scope(hw);
        _vmGcmContextTables t;
        gcmk::buildTables(h.data(), 1, t);
        unsigned char x[16] = {0};
        gcmk::ghashBlocks(t, x, data.data(), 37);
        EXPECT_EQ(ct::toHex(x, 16), ct::toHex(ref, 16)) << "hw " << hw;
    }
}

TEST_P(GcmImpl, PublishedExamples)
{
    // The cases cover no text, where the tag is the whole result, one block, and four blocks.
    struct Case {
        const char *key, *iv, *aad, *pt, *ct, *tag;
    } cases[] = {
        {"00000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "58e2fccefa7e3061367f1d57a4e7455a"},
        {"00000000000000000000000000000000", "000000000000000000000000", "", "00000000000000000000000000000000",
         "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
        {kK, kIv, "", kP, kC, "4d5c2af327cd64a62cf35abd2ba6fab4"},
    };
    for (const Case &c : cases) {
        Bytes out, tag;
        const Bytes pt = ct::hex(c.pt);
        // For the empty text this passes one piece of length 0, which still counts as the text
        // call that finalize requires.
        ASSERT_TRUE(gcmEncryptPieces(ct::hex(c.key), ct::hex(c.iv), ct::hex(c.aad), pt, {pt.size()}, out, tag));
        EXPECT_EQ(ct::toHex(out), c.ct);
        EXPECT_EQ(ct::toHex(tag), c.tag);
    }
}

TEST_P(GcmImpl, CavpEncryptFiles)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int n = 0, longIv = 0;
    for (int bits : {128, 192, 256}) {
        const std::string path = ct::vec("ciphers/AES/GCM/gcmEncryptExtIV" + std::to_string(bits) + ".rsp");
        for (const ct::Record &r : ct::load(path)) {
            const Bytes key = r.bin("Key"), iv = r.bin("IV"), pt = r.bin("PT"), aad = r.bin("AAD");
            const Bytes want = r.bin("CT"), wantTag = r.bin("Tag");
            _vmCryptAes2 aes;
            _vmSymSettings s;
            gcmSettings(s, key, iv, aad);
            DataBuffer in, out;
            ct::set(in, pt);
            ct::CaptureLog log;
            ASSERT_TRUE(aes.encryptAll(s, in, out, log)) << path << " " << r.f.at("Count") << "\n" << log.all;
            ASSERT_EQ(ct::toHex(out), ct::toHex(want)) << path << " " << r.f.at("Count");
            // Encryption yields the full 16-byte tag. A vector with a shorter tag holds its
            // leading bytes, so the comparison below takes just wantTag.size() of them.
            ASSERT_EQ(s.m_authTag.getSize(), 16u);
            ASSERT_EQ(ct::toHex(s.m_authTag.getData2(), wantTag.size()), ct::toHex(wantTag))
                << path << " " << r.f.at("Count") << " ivlen " << iv.size();
            // IVs longer than a block cannot be used directly in the counter block and have to be
            // hashed into it; the count proves that such vectors were run.
            if (iv.size() > 16) ++longIv;
            ++n;
        }
    }
    // The lower bounds keep the test from passing when the files load with few records or none.
    EXPECT_GT(n, 20000);
    EXPECT_GT(longIv, 1000);
}

TEST_P(GcmImpl, CavpDecryptFiles)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int ok = 0, rejected = 0, shortTags = 0;
    for (int bits : {128, 192, 256}) {
        const std::string path = ct::vec("ciphers/AES/GCM/gcmDecrypt" + std::to_string(bits) + ".rsp");
        for (const ct::Record &r : ct::load(path)) {
            const Bytes key = r.bin("Key"), iv = r.bin("IV"), c = r.bin("CT"), aad = r.bin("AAD");
            const Bytes tag = r.bin("Tag");
            _vmCryptAes2 aes;
            _vmSymSettings s;
            gcmSettings(s, key, iv, aad);
            ct::set(s.m_authTag, tag);
            DataBuffer in, out;
            // Four bytes are already in the output. Success must append after them, and failure
            // must remove the new plaintext but leave these bytes alone.
            out.appendStr("kept");
            ct::set(in, c);
            ct::CaptureLog log;
            const bool res = aes.decryptAll(s, in, out, log);
            // Tested before r.fail because a short tag is refused even where the vector expects it
            // to verify.
            if (tag.size() < 12) {
                // Tags shorter than 96 bits are never accepted.
                ASSERT_FALSE(res);
                ASSERT_EQ(out.getSize(), 4u);
                ++shortTags;
            } else if (r.fail) {
                ASSERT_FALSE(res) << path << " " << r.f.at("Count");
                ASSERT_EQ(out.getSize(), 4u) << "plaintext of a failed check must be wiped";
                ASSERT_TRUE(log.hasError("GCM decrypt authentication tag not equal to the expected value."));
                ++rejected;
            } else {
                ASSERT_TRUE(res) << path << " " << r.f.at("Count") << log.all;
                // The comparison starts after the four bytes put there beforehand.
                ASSERT_EQ(ct::toHex(out.getData2() + 4, out.getSize() - 4), ct::toHex(r.bin("PT")));
                ++ok;
            }
        }
    }
    // Each of the three outcomes must occur often enough, so no branch goes unchecked unnoticed.
    EXPECT_GT(ok, 8000);
    EXPECT_GT(rejected, 3000);
    EXPECT_GT(shortTags, 1000);
}

// Text in pieces of any length gives the bytes and tag of one call.
TEST_P(GcmImpl, PiecesEqualOneCall)
{
    // The 37 bytes of AAD are two blocks and 5 bytes, so the AAD needs zero padding before the
    // text is hashed.
    const Bytes key = ct::randomBytes(32, 1), iv = ct::randomBytes(12, 2), aad = ct::randomBytes(37, 3);
    // The lengths sit on and beside the 16-byte block and the 128-byte group of eight blocks,
    // where buffering between calls is most likely to go wrong.
    for (size_t len : {0, 1, 15, 16, 33, 127, 128, 129, 1000, 4099}) {
        const Bytes pt = ct::randomBytes(len, (uint32_t)len);
        Bytes one, tagOne;
        ASSERT_TRUE(gcmEncryptPieces(key, iv, aad, pt, {len}, one, tagOne));
        for (uint32_t seed = 0; seed < 6; ++seed) {
            std::mt19937 g(seed);
            std::vector<size_t> pieces;
            size_t rest = len;
            while (rest) {
                // Seed 0 feeds single bytes, seed 1 whole blocks, and the others 0 to 299 bytes at
                // a time. A draw of 0 adds an empty piece and the loop goes on.
                size_t n = seed == 0 ? 1 : (seed == 1 ? 16 : g() % 300);
                if (n > rest) n = rest;
                pieces.push_back(n);
                rest -= n;
                // Empty calls in mid-message must change neither the ciphertext nor the tag.
                if (g() % 5 == 0) pieces.push_back(0);
            }
            // With length 0 the loop above adds nothing, yet finalize needs one text call.
            if (pieces.empty()) pieces.push_back(0);
            Bytes c, tag;
            ASSERT_TRUE(gcmEncryptPieces(key, iv, aad, pt, pieces, c, tag));
            ASSERT_EQ(ct::toHex(c), ct::toHex(one)) << len << " seed " << seed;
            ASSERT_EQ(ct::toHex(tag), ct::toHex(tagOne)) << len << " seed " << seed;
        }
    }
    // 1 + 15 + 17 bytes in three calls equal 33 in one.
    const Bytes pt = ct::randomBytes(33, 9);
    // The first byte leaves a partial block, the next 15 fill it exactly, and the last 17 give one
    // whole block and one byte.
    Bytes a, ta, b, tb;
    ASSERT_TRUE(gcmEncryptPieces(key, iv, aad, pt, {33}, a, ta));
    ASSERT_TRUE(gcmEncryptPieces(key, iv, aad, pt, {1, 15, 17}, b, tb));
    EXPECT_EQ(a, b);
    EXPECT_EQ(ta, tb);
}

INSTANTIATE_TEST_SUITE_P(Impl, GcmImpl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Clmul" : "Portable"; });

TEST(Gcm, TagLengthsAndMismatch)
{
    const Bytes key = ct::hex(kK), iv = ct::hex(kIv), pt = ct::hex(kP);
    Bytes c, tag;
    ASSERT_TRUE(gcmEncryptPieces(key, iv, Bytes(), pt, {pt.size()}, c, tag));
    // Prefixes of 12 and 14 bytes pass like the full tag; those of 8 and 11 are refused although
    // their bytes match.
    struct Case {
        Bytes expected;
        bool ok;
    } cases[] = {
        {tag, true},
        {Bytes(tag.begin(), tag.begin() + 12), true},
        {Bytes(tag.begin(), tag.begin() + 14), true},
        {Bytes(tag.begin(), tag.begin() + 8), false},
        {Bytes(tag.begin(), tag.begin() + 11), false},
        {Bytes(), false},
    };
    // The sixth case becomes the full tag with its last bit flipped. It is addressed by index, so
    // a row inserted before it means changing the 5 here.
    cases[5].expected = tag;
    cases[5].expected.back() ^= 1;
    for (const Case &cs : cases) {
        _vmCryptAes2 aes;
        _vmSymSettings s;
        gcmSettings(s, key, iv, Bytes());
        ct::set(s.m_authTag, cs.expected);
        DataBuffer in, out;
        ct::set(in, c);
        ct::CaptureLog log;
        EXPECT_EQ(aes.decryptAll(s, in, out, log), cs.ok) << cs.expected.size();
        if (cs.ok) {
            EXPECT_EQ(ct::bytes(out), pt);
        } else {
            EXPECT_EQ(out.getSize(), 0u);
            EXPECT_TRUE(log.hasError("GCM decrypt authentication tag not equal to the expected value."));
            // The computed tag is never written to the log.
            EXPECT_EQ(log.all.find(ct::toHex(tag).substr(0, 16)), std::string::npos);
            // The same eight leading bytes are searched for in upper case as well, so the check
            // does not depend on how a log line would print hex. The refused tags share these
            // bytes, so logging the expected tag would also fail here.
            std::string upper = ct::toHex(tag).substr(0, 16);
            for (auto &ch : upper) ch = (char)toupper(ch);
            EXPECT_EQ(log.all.find(upper), std::string::npos);
        }
    }
}

TEST(Gcm, EdgeCases)
{
    const Bytes key = ct::randomBytes(16, 4);
    LogNull nl;
    // Empty text with 20 bytes of AAD: a tag, no ciphertext.
    Bytes c, tag;
    // The single piece of length 0 supplies the text call that finalize needs.
    ASSERT_TRUE(gcmEncryptPieces(key, ct::randomBytes(12, 5), ct::randomBytes(20, 6), Bytes(), {0}, c, tag));
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(tag.size(), 16u);

    // No IV: refused (never taken for twelve zero bytes).
    Bytes c1, t1;
    const Bytes pt = ct::randomBytes(40, 7);
    EXPECT_FALSE(gcmEncryptPieces(key, Bytes(), Bytes(), pt, {40}, c1, t1));

    // Finalize without a text call: "invalid GCM mode".
    {
        _vmCryptAes2 aes;
        _vmSymSettings s;
        // The IV is valid and setup succeeds, so the failure below can come only from the absent
        // text call.
        gcmSettings(s, key, Bytes(12, 1), Bytes());
        _vmCryptContext ctx;
        ct::CaptureLog log;
        aes._initCrypt(true, s, &ctx, log);
        ASSERT_TRUE(aes.gcm_encrypt_setup(ctx, s, log));
        EXPECT_FALSE(aes.gcm_encrypt_finalize(ctx, s, log));
        EXPECT_TRUE(log.hasError("invalid GCM mode"));
    }
    // A cipher with 8-byte blocks cannot run GCM.
    {
        // Sets nothing but the block size; settings and context keep their defaults, so setup has
        // to refuse on the cipher alone.
        class Toy8 : public _vmCrypt {
        public:
            Toy8() { m_blockSize = 8; }
        } toy;
        _vmSymSettings s;
        _vmCryptContext ctx;
        ct::CaptureLog log;
        EXPECT_FALSE(toy.gcm_encrypt_setup(ctx, s, log));
        EXPECT_TRUE(log.hasError("Incompatible encryption algorithm"));
    }
    // An 8-byte IV goes through the hashed-IV path and decrypts back.
    Bytes c8, t8;
    // Encrypted through the segment calls and decrypted through the one-shot call, so both entry
    // points must derive the same starting counter. The empty aad buffer matches the empty AAD
    // given to encryption.
    const Bytes iv8 = ct::randomBytes(8, 8);
    ASSERT_TRUE(gcmEncryptPieces(key, iv8, Bytes(), pt, {40}, c8, t8));
    DataBuffer k, iv, aad, in, expected, out;
    ct::set(k, key);
    ct::set(iv, iv8);
    ct::set(in, c8);
    ct::set(expected, t8);
    ASSERT_TRUE(_vmCrypt::aesGcmDecrypt(k, iv, aad, in, expected, out, nl));
    EXPECT_EQ(ct::bytes(out), pt);
}

TEST(Gcm, OneShotCalls)
{
    DataBuffer key, iv, aad, in, out, tag, back;
    ct::set(key, ct::hex(kK));
    ct::set(iv, ct::hex(kIv));
    ct::set(in, ct::hex(kP));
    // Old content in both outputs shows that the one-shot call replaces it, whereas decryptAll
    // appends.
    out.appendStr("old");
    tag.appendStr("old");
    LogNull nl;
    ASSERT_TRUE(_vmCrypt::aesGcmEncrypt(key, iv, aad, in, out, tag, nl));
    EXPECT_EQ(ct::toHex(out), kC);
    EXPECT_EQ(ct::toHex(tag), "4d5c2af327cd64a62cf35abd2ba6fab4");
    ASSERT_TRUE(_vmCrypt::aesGcmDecrypt(key, iv, aad, out, tag, back, nl));
    EXPECT_EQ(ct::toHex(back), kP);

    // Empty expected tag.
    DataBuffer empty, res;
    // The old content must be gone after the refusal, so a caller cannot mistake it for plaintext.
    res.appendStr("old");
    ct::CaptureLog log;
    EXPECT_FALSE(_vmCrypt::aesGcmDecrypt(key, iv, aad, out, empty, res, log));
    EXPECT_TRUE(log.hasError("Expected auth tag is empty."));
    EXPECT_EQ(res.getSize(), 0u);

    // Wrong tag: failure, nothing handed back.
    tag.getData2()[15] ^= 0x80;
    ct::CaptureLog log2;
    EXPECT_FALSE(_vmCrypt::aesGcmDecrypt(key, iv, aad, out, tag, res, log2));
    EXPECT_TRUE(log2.hasError("AES GCM decrypt finalize failed."));
    EXPECT_EQ(res.getSize(), 0u);
}

// The hash subkey and its powers are built once per key: further messages on the context
// under the same key reuse them; a new key rebuilds them.
namespace {
// The hash subkey is the encryption of an all-zero block, so counting such blocks counts how often
// it is built. Counter blocks do not disturb the count here: with a 12-byte IV the counter part
// starts at 1, and the messages are short.
class CountingAes : public _vmCryptAes2 {
public:
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override
    {
        static const unsigned char zero[16] = {0};
        if (memcmp(in, zero, 16) == 0) ++zeroBlocks;
        _vmCryptAes2::encryptOneBlock(in, out);
    }
    int zeroBlocks = 0;
};
} // namespace

TEST(Gcm, KeyMaterialBuiltOncePerKey)
{
    CountingAes aes;
    _vmSymSettings s;
    gcmSettings(s, ct::randomBytes(16, 1), ct::randomBytes(12, 2), Bytes());
    _vmCryptContext ctx;
    LogNull log;
    aes._initCrypt(true, s, &ctx, log);
    const Bytes pt = ct::randomBytes(64, 3);
    Bytes first;
    // Real messages must never share an IV under one key. Here it is repeated on purpose: equal
    // tags show that setup restarts the counter and hash for each message and that finalize
    // replaces the previous tag in m_authTag.
    for (int rec = 0; rec < 5; ++rec) {
        ASSERT_TRUE(aes.gcm_encrypt_setup(ctx, s, log));
        DataBuffer out;
        ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data(), 64, out, log));
        ASSERT_TRUE(aes.gcm_encrypt_finalize(ctx, s, log));
        if (rec == 0) first = ct::bytes(s.m_authTag);
        EXPECT_EQ(ct::bytes(s.m_authTag), first);
    }
    // Five setups, one subkey computation.
    EXPECT_EQ(aes.zeroBlocks, 1);
    // Re-keying rebuilds.
    ct::set(s.m_secretKey, ct::randomBytes(16, 9));
    // Changing the key in the settings is followed by _initCrypt on the same context, after which
    // setup must drop the kept tables and encrypt the zero block again.
    aes._initCrypt(true, s, &ctx, log);
    ASSERT_TRUE(aes.gcm_encrypt_setup(ctx, s, log));
    EXPECT_EQ(aes.zeroBlocks, 2);
    DataBuffer out;
    ASSERT_TRUE(aes.encryptSegment(&ctx, s, pt.data(), 64, out, log));
    ASSERT_TRUE(aes.gcm_encrypt_finalize(ctx, s, log));
    // The text and IV are unchanged, so an equal tag would mean that material of the old key was
    // still in use.
    EXPECT_NE(ct::bytes(s.m_authTag), first);
}

// The fused AES-NI/PCLMULQDQ loop (eight blocks per step) against the portable code over long
// texts, both directions, in place and not.
TEST(Gcm, FusedKernelMatchesPortable)
{
    if (!(aesni::cpuHasAesNi() && aesni::cpuHasClmul())) VM_SKIP(machine) << "no AES-NI/PCLMULQDQ";
    for (bool vex : {true, false}) {
        gcmk::setVexAllowed(vex);
        for (unsigned keyLen : {16u, 24u, 32u}) {
            // 128 bytes are the shortest text that fills one eight-block step. The others add
            // tails or more steps: 5000 is 39 steps and 8 bytes.
            for (size_t len : {128, 129, 255, 256, 1024, 5000, 16384}) {
                const Bytes key = ct::randomBytes(keyLen, keyLen), iv = ct::randomBytes(12, 3);
                const Bytes aad = ct::randomBytes(13, 4);
                const Bytes pt = ct::randomBytes(len, (uint32_t)len);
                Bytes c[2], t[2];
                for (int hw = 0; hw < 2; ++hw) {
                    // Index 0 holds the portable result and index 1 the hardware one.
                    HwScope scope(hw == 1);
                    ASSERT_TRUE(gcmEncryptPieces(key, iv, aad, pt, {len}, c[hw], t[hw]));
                }
                ASSERT_EQ(ct::toHex(c[0]), ct::toHex(c[1])) << len;
                ASSERT_EQ(ct::toHex(t[0]), ct::toHex(t[1])) << len;
                // Keeps the hardware path on for the decryption and for the direct kernel calls
                // that follow.
                HwScope scope(true);
                DataBuffer k, ivb, aadb, in, tag, out;
                ct::set(k, key);
                ct::set(ivb, iv);
                ct::set(aadb, aad);
                ct::set(in, c[1]);
                ct::set(tag, t[1]);
                LogNull nl;
                ASSERT_TRUE(_vmCrypt::aesGcmDecrypt(k, ivb, aadb, in, tag, out, nl)) << len;
                ASSERT_EQ(ct::bytes(out), pt);
                // In place through the kernel.
                Bytes buf = pt;
                // The kernel is called without the framework, so the test prepares its inputs: the
                // expanded key, the subkey from an encrypted zero block, and the tables built from
                // that.
                aescore::AesKey ak;
                aescore::expandKey(key.data(), keyLen, ak);
                _vmGcmContextTables tables;
                unsigned char H[16] = {0}, zero[16] = {0};
                aescore::encryptBlocks(ak, zero, H, 1);
                gcmk::buildTables(H, 1, tables);
                // The kernel advances the counter and the hash state it is given, so each call
                // gets its own copy with the same starting values.
                unsigned char Y1[16] = {1, 2, 3}, X1[16] = {0}, Y2[16] = {1, 2, 3}, X2[16] = {0};
                Bytes sep(buf.size());
                // The separate-buffer call must come first, as the second one overwrites the
                // plaintext in buf. The kernel takes whole blocks: for 129 bytes it gets 8 blocks,
                // and the comparison covers 128 bytes.
                gcmk::aesGcmBlocks(true, ak, tables, Y1, X1, buf.data(), sep.data(), len / 16);
                gcmk::aesGcmBlocks(true, ak, tables, Y2, X2, buf.data(), buf.data(), len / 16);
                ASSERT_EQ(memcmp(sep.data(), buf.data(), 16 * (len / 16)), 0);
                ASSERT_EQ(memcmp(X1, X2, 16), 0);
            }
        }
    }
    // The loop ends with this setting off and HwScope does not restore it, so it is turned back on
    // for later tests.
    gcmk::setVexAllowed(true);
}

// The fused loop's counter wraps modulo 2^32 in its last four bytes only, whatever the batch
// boundaries; checked against counter mode and the bitwise GHASH.
TEST(Gcm, FusedKernelCounterWrap)
{
    if (!(aesni::cpuHasAesNi() && aesni::cpuHasClmul())) VM_SKIP(machine) << "no AES-NI/PCLMULQDQ";
    // Forty blocks make five groups of eight. The subkey is random and not derived from the key,
    // which works because the kernel receives the tables separately.
    const Bytes key = ct::randomBytes(16, 21), in = ct::randomBytes(16 * 40, 22), h = ct::randomBytes(16, 23);
    aescore::AesKey k;
    aescore::expandKey(key.data(), 16, k);
    _vmGcmContextTables t;
    gcmk::buildTables(h.data(), 1, t);
    // The first start reaches zero after 16 increments, on a group boundary; the second after 5,
    // inside the first group. The other two carry without wrapping: 0xF5 out of the lowest byte
    // after 11, 0xFFF9 out of the low two bytes after 7.
    for (unsigned start : {0xFFFFFFF0u, 0xFFFFFFFBu, 0x000000F5u, 0x0000FFF9u}) {
        for (bool encrypt : {true, false}) {
            Bytes y = ct::randomBytes(16, start);
            // The counter is big-endian in the last four bytes; the twelve random bytes before it
            // must not receive a carry.
            y[12] = (unsigned char)(start >> 24);
            y[13] = (unsigned char)(start >> 16);
            y[14] = (unsigned char)(start >> 8);
            y[15] = (unsigned char)start;
            Bytes y2 = y, out(in.size()), ref(in.size());
            unsigned char x[16] = {0}, xr[16] = {0};
            gcmk::aesGcmBlocks(encrypt, k, t, y.data(), x, in.data(), out.data(), 40);
            aescore::ctr32(k, y2.data(), in.data(), ref.data(), 40);
            ASSERT_EQ(out, ref) << std::hex << start;
            // Both must also end on the same counter, or a following call would continue with the
            // wrong key stream.
            ASSERT_EQ(y, y2);
            // GHASH covers the ciphertext in both directions: the output when encrypting, the
            // input when decrypting.
            const Bytes &c = encrypt ? ref : in;
            for (int i = 0; i < 40; ++i) {
                for (int j = 0; j < 16; ++j) xr[j] ^= c[16 * i + j];
                unsigned char tmp[16];
                gcmk::gfMulBitwise(xr, h.data(), tmp);
                memcpy(xr, tmp, 16);
            }
            // The kernel's hash state is compared after the 40 blocks alone, with no length block
            // mixed in.
            ASSERT_EQ(ct::toHex(x, 16), ct::toHex(xr, 16));
        }
    }
}
