// ChaCha20, Poly1305, ChaCha20-Poly1305 and ARC4: the RFC 8439 and RFC 6229 vectors (from the
// python3-cryptography-vectors package), every ChaCha20 kernel against the portable code,
// `openssl enc -chacha20` as a peer, the framework paths (whole buffer, chunks), and the
// error cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CipherTestUtil.h"
#include "ToolRunner.h"
#include "crypto/Arc4.h"
#include "crypto/ChaCha20.h"
#include "crypto/ChaChaCore.h"
#include "crypto/Poly1305.h"
#include "crypto/SymCipher.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// The kernel limit is restored at scope end.
struct LevelGuard {
    // The limit is read when the guard is constructed, so declare the guard before the first
    // setLevelLimit call. Restoring in the destructor also covers a failing ASSERT, which returns
    // from the test early.
    int saved = chachacore::levelLimit();
    ~LevelGuard() { chachacore::setLevelLimit(saved); }
};

// Level 0 is the portable code that the kernel tests take as their reference, and the list runs up
// to the best level available. On a machine with no vector kernel it would contain just 0.
std::vector<int> levels()
{
    std::vector<int> v;
    for (int l = 0; l <= chachacore::bestLevel(); ++l) v.push_back(l);
    return v;
}

void chachaSettings(_vmSymSettings &s, const Bytes &key, const Bytes &nonce, int counter, int mode)
{
    s.m_cipherMode = mode;
    // The bit length follows from the key bytes, so a test selects a valid or a refused key size
    // purely by the key it passes: 24 bytes become 192 bits. In this file mode 0 is the plain
    // stream and mode 7 the AEAD.
    s.m_keyLength = (int)key.size() * 8;
    ct::set(s.m_secretKey, key);
    s.setIV2(nonce.data(), (unsigned)nonce.size());
    s.m_initialCounter = counter;
}

// Builds a new cipher object and new settings on each call, so no counter or keystream position
// carries over from one call to the next. The output buffer is returned whether or not the
// encryption succeeded; a caller that expects failure has to pass ok and look at it.
Bytes chachaEnc(const Bytes &key, const Bytes &nonce, int counter, const Bytes &pt, bool *ok = nullptr)
{
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(12));
    _vmSymSettings s;
    chachaSettings(s, key, nonce, counter, 0);
    DataBuffer in, out;
    ct::set(in, pt);
    LogNull log;
    const bool r = c->encryptAll(s, in, out, log);
    if (ok) *ok = r;
    return ct::bytes(out);
}

// Value of a record field that may be hex or a quoted text.
Bytes field(const ct::Record &r, const std::string &k)
{
    auto it = r.f.find(k);
    // An absent field reads as empty bytes, the same as a field present with an empty value.
    if (it == r.f.end()) return Bytes();
    const std::string &v = it->second;
    // Quoted text is taken byte for byte between the quotes, without processing escapes: "abc"
    // gives the three bytes 61 62 63.
    if (!v.empty() && v[0] == '"') return Bytes(v.begin() + 1, v.end() - 1);
    return ct::hex(v);
}

std::string fileOf(const char *rel) { return ct::vec(rel); }

} // namespace

TEST(ChaCha20, Rfc8439VectorsOnEveryKernel)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const auto recs = ct::load(fileOf("ciphers/ChaCha20/rfc7539.txt"));
    // Guards against a file that parses to nothing, which would let the loops below pass without
    // comparing anything.
    ASSERT_GE(recs.size(), 3u);
    LevelGuard g;
    for (int level : levels()) {
        // The limit applies to ciphers used afterwards through chachaEnc, so the same records are
        // replayed at each level.
        chachacore::setLevelLimit(level);
        for (const auto &r : recs) {
            const int counter = (int)strtol(r.f.at("INITIAL_BLOCK_COUNTER").c_str(), nullptr, 10);
            EXPECT_EQ(ct::toHex(chachaEnc(r.bin("KEY"), r.bin("NONCE"), counter, r.bin("PLAINTEXT"))),
                      r.f.at("CIPHERTEXT"))
                << "level " << level << " count " << r.f.at("COUNT");
        }
    }
}

TEST(ChaCha20, KernelsAgreeIncludingCounterWrap)
{
    LevelGuard g;
    const Bytes key = ct::randomBytes(32, 1);
    const Bytes nonce = ct::randomBytes(12, 2);
    for (int counter : {0, 7, -20, -3}) {  // -20: word 12 wraps (and carries) inside a batch
        // The lengths decide whether a wrap is reached. Counter -3 passes zero after 3 blocks (192
        // bytes), so 200 bytes already cross it. Counter -20 needs more than 20 blocks (1280
        // bytes), so 1500 is the first length here that does.
        for (size_t len : {1, 63, 64, 65, 200, 511, 512, 513, 1024, 1500, 4096 + 77, 20000}) {
            const Bytes pt = ct::randomBytes(len, (uint32_t)len);
            // The reference comes from the portable code. levels() begins with 0 as well, so the
            // first comparison merely repeats the reference run.
            chachacore::setLevelLimit(0);
            const Bytes ref = chachaEnc(key, nonce, counter, pt);
            for (int level : levels()) {
                chachacore::setLevelLimit(level);
                ASSERT_EQ(ct::toHex(chachaEnc(key, nonce, counter, pt)), ct::toHex(ref))
                    << "level " << level << " len " << len << " counter " << counter;
            }
        }
    }
    // The carry into word 13: a state with word 12 = 0xFFFFFFFF advances to word 13 + 1.
    uint32_t st[16] = {0};
    // Two blocks are produced, with word 12 at 0xFFFFFFFF and then at 0. The state is left ready
    // for the third block, so word 12 ends at 1 and word 13 has gone from 5 to 6. The limit still
    // stands at the best level from the loop above.
    st[12] = 0xFFFFFFFFu;
    st[13] = 5;
    unsigned char buf[128] = {0};
    chachacore::xorBlocks(st, buf, buf, 2);
    EXPECT_EQ(st[12], 1u);
    EXPECT_EQ(st[13], 6u);
}

TEST(ChaCha20, MatchesOpensslEnc)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Length 0 is included: both sides must then produce empty output, not an error.
    for (size_t len : {0, 5, 64, 1000, 100000}) {
        const Bytes key = ct::randomBytes(32, (uint32_t)len + 1);
        const Bytes nonce = ct::randomBytes(12, (uint32_t)len + 2);
        const Bytes pt = ct::randomBytes(len, (uint32_t)len + 3);
        // The counter is not zero, so a peer or cipher that ignored the starting block would
        // disagree from the first byte. It must stay in step with the first four bytes of the IV
        // string below.
        const int counter = 3;
        // OpenSSL's 16-byte IV: the 32-bit counter (little-endian) then the 96-bit nonce.
        const std::string iv = "03000000" + ct::toHex(nonce);
        const std::string in = dir.path() + "/in", out = dir.path() + "/out";
        ASSERT_TRUE(tools::writeFile(in, pt.data(), pt.size()));
        const std::string cmd = "/usr/bin/openssl enc -chacha20 -K " + ct::toHex(key) + " -iv " + iv + " -in " + in +
                                " -out " + out + " 2>/dev/null";
        std::string ignored, peer;
        ASSERT_TRUE(tools::run(cmd, ignored)) << cmd;
        // The result is fetched through the output file and cat, so peer holds raw binary; it is
        // therefore compared by data and size, not as a C string.
        ASSERT_TRUE(tools::run("cat " + out, peer));
        EXPECT_EQ(ct::toHex(chachaEnc(key, nonce, counter, pt)),
                  ct::toHex((const unsigned char *)peer.data(), peer.size()))
            << len;
    }
}

TEST(ChaCha20, StreamRulesAndKeyChecks)
{
    const Bytes key = ct::randomBytes(32, 5);
    const Bytes nonce = ct::randomBytes(12, 6);
    const Bytes pt = ct::randomBytes(200, 7);
    // Shortening the message must only shorten the ciphertext: a partial final block uses the
    // front part of its keystream block.
    const Bytes c128 = chachaEnc(key, nonce, 0, Bytes(pt.begin(), pt.begin() + 128));
    const Bytes c100 = chachaEnc(key, nonce, 0, Bytes(pt.begin(), pt.begin() + 100));
    EXPECT_EQ(c100, Bytes(c128.begin(), c128.begin() + 100));
    // Two stream calls of 100 bytes: the second starts on a fresh block (block 2).
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(444));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->m_cryptAlgorithm, 444);
    EXPECT_STREQ(c->m_cryptName.getString(), "chacha20");
    EXPECT_EQ(c->m_blockSize, 1u);
    // The two sizes differ on purpose: a block size of 1 lets a message have any length without
    // padding, while the chunk size of 64 makes chunked input wait for whole keystream blocks.
    EXPECT_EQ(c->m_chunkSize, 64u);
    _vmSymSettings s;
    chachaSettings(s, key, nonce, 0, 0);
    _vmCryptContext ctx;
    ct::CaptureLog log;
    ASSERT_TRUE(c->_initCrypt(true, s, &ctx, log));
    DataBuffer out;
    // The first 100 bytes use all of block 0 and 36 bytes of block 1. The 28 keystream bytes left
    // in block 1 are dropped, so a caller that needs a continuous stream must pass multiples of 64
    // except in its last call.
    ASSERT_TRUE(c->streamEncrypt(ctx, pt.data(), 100, out, log));
    ASSERT_TRUE(c->streamEncrypt(ctx, pt.data() + 100, 100, out, log));
    const Bytes whole = chachaEnc(key, nonce, 0, pt);
    EXPECT_EQ(Bytes(out.getData2(), out.getData2() + 100), Bytes(whole.begin(), whole.begin() + 100));
    // Confirms that the second half really differs from one continuous stream; the next check
    // shows that it equals a fresh encryption starting at counter 2.
    EXPECT_NE(Bytes(out.getData2() + 100, out.getData2() + 200), Bytes(whole.begin() + 100, whole.end()));
    const Bytes from2 = chachaEnc(key, nonce, 2, Bytes(pt.begin() + 100, pt.end()));
    EXPECT_EQ(Bytes(out.getData2() + 100, out.getData2() + 200), from2);
    // Chunked through the framework equals one-shot (pieces held back to 64-byte blocks).
    _vmCryptContext cc;
    ASSERT_TRUE(c->_initCrypt(true, s, &cc, log));
    DataBuffer chunked;
    size_t pos = 0;
    // The pieces add up to 200. After 5 + 70 bytes one block can go out and 11 bytes wait; the
    // last piece brings the waiting 12 up to 136, which must be flushed completely because only
    // that call has the final flag set.
    for (size_t piece : {5, 70, 1, 124}) {
        DataBuffer in;
        in.append(pt.data() + pos, (unsigned)piece);
        pos += piece;
        ASSERT_TRUE(c->encryptChunk(cc, s, pos == pt.size(), in, chunked, log));
    }
    EXPECT_EQ(ct::bytes(chunked), whole);
    // A 16-byte key is accepted; 24 bytes are refused; an IV of 8 bytes is refused.
    bool ok = false;
    chachaEnc(Bytes(key.begin(), key.begin() + 16), nonce, 0, pt, &ok);
    EXPECT_TRUE(ok);
    _vmSymSettings bad;
    chachaSettings(bad, Bytes(key.begin(), key.begin() + 24), nonce, 0, 0);
    EXPECT_FALSE(c->_initCrypt(true, bad, &ctx, log));
    EXPECT_TRUE(log.hasError("ChaCha20 needs 256-bit or 128-bit secret key."));
    chachaSettings(bad, key, Bytes(nonce.begin(), nonce.begin() + 8), 0, 0);
    EXPECT_FALSE(c->_initCrypt(true, bad, &ctx, log));
    EXPECT_TRUE(log.hasError("ChaCha20 needs an 12-byte IV."));
    // The settings are the valid ones from above, so the null context is the sole reason to
    // refuse.
    EXPECT_FALSE(c->_initCrypt(true, s, nullptr, log));
    EXPECT_TRUE(log.hasError("chacha20 needs context for initialization."));
    // A 16-byte key uses "expand 16-byte k" with the key twice (checked against the peer's
    // definition: the state words 4..7 equal 8..11).
    uint32_t st[16];
    EXPECT_TRUE(_vmCryptChaCha::chacha_keysetup(st, key.data(), 16));
    EXPECT_EQ(st[0], 0x61707865u);
    // Words are loaded little-endian: the bytes 6e 64 20 31 ("nd 1") become 0x3120646e. For a
    // 32-byte key the last character would be "3" instead.
    EXPECT_EQ(st[1], 0x3120646eu);  // "nd 1"
    for (int i = 0; i < 4; ++i) EXPECT_EQ(st[4 + i], st[8 + i]);
    EXPECT_FALSE(_vmCryptChaCha::chacha_keysetup(st, key.data(), 24));
}

TEST(Poly1305, Rfc8439VectorsAndPieces)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const auto recs = ct::load(fileOf("poly1305/rfc7539.txt"));
    ASSERT_GE(recs.size(), 5u);
    for (const auto &r : recs) {
        const Bytes key = r.bin("KEY"), msg = r.bin("MSG");
        unsigned char tag[16];
        ASSERT_TRUE(vm_poly1305(key.data(), msg.data(), msg.size(), tag));
        EXPECT_EQ(ct::toHex(tag, 16), ct::toHex(r.bin("TAG"))) << r.f.at("COUNT");
        // Pieces of 1, 15 and 17 bytes in turn give the same tag.
        _vmPoly1305 p;
        ASSERT_TRUE(p.poly1305_init(key.data()));
        size_t pos = 0;
        // 1 + 15 completes a 16-byte block exactly, and 17 is one block plus a spare byte. A full
        // cycle is 33 bytes, so the position inside the block moves on by one each time round and
        // many buffer fill levels are met.
        const size_t steps[] = {1, 15, 17};
        // An empty message makes no update call at all, so poly1305_final has to work straight
        // after poly1305_init.
        for (int i = 0; pos < msg.size(); ++i) {
            const size_t k = std::min(steps[i % 3], msg.size() - pos);
            p.poly1305_update(msg.data() + pos, (unsigned)k);
            pos += k;
        }
        unsigned char t2[16];
        ASSERT_TRUE(p.poly1305_final(t2));
        EXPECT_EQ(ct::toHex(t2, 16), ct::toHex(r.bin("TAG")));
        // The key is wiped: the object must be initialised again.
        EXPECT_FALSE(p.poly1305_final(t2));
    }
    // A null key and a null output pointer are reported as failure.
    EXPECT_FALSE(vm_poly1305(nullptr, nullptr, 0, nullptr));
    _vmPoly1305 p;
    EXPECT_FALSE(p.poly1305_init(nullptr));
    // Null data is accepted as nothing to add, whatever the length says, and even though the
    // initialisation just above failed.
    EXPECT_TRUE(p.poly1305_update(nullptr, 5));
}

TEST(Poly1305, SectionTwoFiveTwoAndReductionEdges)
{
    // RFC 8439 section 2.5.2.
    const Bytes key = ct::hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    // The text is 34 bytes: two full blocks and a 2-byte tail, so the handling of a short last
    // block is covered too.
    const std::string msg = "Cryptographic Forum Research Group";
    unsigned char tag[16];
    ASSERT_TRUE(vm_poly1305(key.data(), (const unsigned char *)msg.data(), msg.size(), tag));
    EXPECT_EQ(ct::toHex(tag, 16), "a8061dc1305136c6c22b8baf0c0127a9");
    // h reaching p exactly and 2^130 - 5 edge (test vectors of RFC 8439 appendix A.3 #6-#11).
    struct V {
        // The first 16 key bytes are the multiplier r, the last 16 are s, added at the end modulo
        // 2^128. In the first vector r = 2, s = 0 and the block with its marker bit is 2^129 - 1.
        // The product 2^130 - 2 is 3 modulo 2^130 - 5, hence the tag 03. In the fifth the product
        // is 2^130 - 6, one below the modulus, and must not be reduced again.
        const char *key, *msg, *tag;
    } vs[] = {
        {"0200000000000000000000000000000000000000000000000000000000000000", "ffffffffffffffffffffffffffffffff",
         "03000000000000000000000000000000"},
        {"02000000000000000000000000000000ffffffffffffffffffffffffffffffff", "02000000000000000000000000000000",
         "03000000000000000000000000000000"},
        {"0100000000000000000000000000000000000000000000000000000000000000",
         "fffffffffffffffffffffffffffffffff0ffffffffffffffffffffffffffffff11000000000000000000000000000000",
         "05000000000000000000000000000000"},
        {"0100000000000000000000000000000000000000000000000000000000000000",
         "fffffffffffffffffffffffffffffffffbfefefefefefefefefefefefefefefe01010101010101010101010101010101",
         "00000000000000000000000000000000"},
        {"0200000000000000000000000000000000000000000000000000000000000000", "fdffffffffffffffffffffffffffffff",
         "faffffffffffffffffffffffffffffff"},
        {"0100000000000000040000000000000000000000000000000000000000000000",
         "e33594d7505e43b900000000000000003394d7505e4379cd010000000000000000000000000000000000000000000000"
         "01000000000000000000000000000000",
         "14000000000000005500000000000000"},
        {"0100000000000000040000000000000000000000000000000000000000000000",
         "e33594d7505e43b900000000000000003394d7505e4379cd010000000000000000000000000000000000000000000000",
         "13000000000000000000000000000000"},
    };
    for (const V &v : vs) {
        const Bytes k = ct::hex(v.key), m = ct::hex(v.msg);
        ASSERT_TRUE(vm_poly1305(k.data(), m.data(), m.size(), tag));
        EXPECT_EQ(ct::toHex(tag, 16), v.tag) << v.msg;
    }
}

namespace {

// Filled by position in aeadCases and in the chunk test, so the field order must not change
// without adapting those initialisers. fail marks a record whose decryption has to be refused.
struct AeadCase {
    Bytes key, nonce, aad, pt, ct, tag;
    bool fail = false;
};

std::vector<AeadCase> aeadCases()
{
    std::vector<AeadCase> out;
    for (const auto &r : ct::load(ct::vec("ciphers/ChaCha20Poly1305/openssl.txt"))) {
        // The mere presence of a Result field marks the record as a failing one; its value is not
        // looked at.
        out.push_back({r.bin("Key"), r.bin("IV"), r.bin("AAD"), r.bin("Plaintext"), r.bin("Ciphertext"), r.bin("Tag"),
                       r.f.count("Result") != 0});
    }
    for (const auto &r : ct::load(ct::vec("ciphers/ChaCha20Poly1305/boringssl.txt"))) {
        // Records without a key cannot be run and are left out. This file has its own field names
        // and mixes hex with quoted text, so its values go through field().
        if (!r.has("KEY")) continue;
        out.push_back({field(r, "KEY"), field(r, "NONCE"), field(r, "AD"), field(r, "IN"), field(r, "CT"),
                       field(r, "TAG"), false});
    }
    return out;
}

// Runs one whole-buffer operation with fresh cipher and settings. The tag travels through the
// settings: for decryption tagIn is the expected tag, for encryption callers pass it empty and
// read the computed tag from tagOut.
bool aeadRun(bool encrypt, const AeadCase &c, const Bytes &input, const Bytes &tagIn, Bytes &output, Bytes &tagOut,
             ct::CaptureLog &log)
{
    std::unique_ptr<_vmCrypt> cipher(_vmCrypt::createNewCrypt(12));
    _vmSymSettings s;
    chachaSettings(s, c.key, c.nonce, 0, 7);
    ct::set(s.m_aad, c.aad);
    ct::set(s.m_authTag, tagIn);
    DataBuffer in, out;
    ct::set(in, input);
    const bool ok = encrypt ? cipher->encryptAll(s, in, out, log) : cipher->decryptAll(s, in, out, log);
    // Copied on failure too, so that a test can check that no plaintext came out with a refused
    // tag.
    output = ct::bytes(out);
    tagOut = ct::bytes(s.m_authTag);
    return ok;
}

} // namespace

TEST(ChaCha20Poly1305, VectorsEncryptAndDecrypt)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const auto cases = aeadCases();
    // A lower bound on the combined files, so that a parsing problem cannot turn the test into an
    // empty pass.
    ASSERT_GT(cases.size(), 60u);
    LevelGuard g;
    for (int level : levels()) {
        chachacore::setLevelLimit(level);
        // Index into the joined list, OpenSSL records first and then the BoringSSL ones. It
        // identifies a failing case in the messages below.
        int n = 0;
        for (const AeadCase &c : cases) {
            ct::CaptureLog log;
            Bytes out, tag;
            // Records marked as failing are not encrypted, since their stored ciphertext or tag is
            // not expected to match a correct result.
            if (!c.fail) {
                ASSERT_TRUE(aeadRun(true, c, c.pt, Bytes(), out, tag, log)) << n;
                EXPECT_EQ(ct::toHex(out), ct::toHex(c.ct)) << n;  // the tag is not in the output
                EXPECT_EQ(ct::toHex(tag), ct::toHex(c.tag)) << n;
            }
            // Decrypts the ciphertext and tag from the file, not the output produced above, so an
            // error shared by both directions cannot cancel itself out.
            const bool ok = aeadRun(false, c, c.ct, c.tag, out, tag, log);
            EXPECT_EQ(ok, !c.fail) << n;
            if (ok) {
                EXPECT_EQ(ct::toHex(out), ct::toHex(c.pt)) << n;
            } else {
                EXPECT_EQ(out.size(), 0u) << "plaintext of a forged message must not be returned";
            }
            ++n;
        }
    }
}

// Records around and past the 16 KiB piece the AEAD works in, and past the 8-block batches of
// the vector ChaCha20 and the 4-block groups of the vector Poly1305, against the
// ChaCha20-Poly1305 of python3-cryptography (OpenSSL underneath), on every pair of kernel
// levels; decryption takes them back and refuses a flipped tag.
TEST(ChaCha20Poly1305, LongRecordsMatchPythonCryptographyOnEveryKernel)
{
    const std::string py = "/usr/bin/python3";
    std::string probe;
    if (!tools::executable(py.c_str()) ||
        !tools::run(py + " -c 'from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305' 2>&1",
                    probe))
        VM_SKIP(package) << "python3-cryptography not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Chosen around the boundaries: 511 and 512 for a batch of eight 64-byte blocks, 577 for such
    // a batch plus one block and one byte, 16383 to 16385 for the working piece, and 70001 for
    // several pieces with an odd end.
    const size_t lens[] = {0, 1, 63, 255, 511, 512, 577, 4096 + 13, 16383, 16384, 16385, 16384 + 512, 32768 + 5, 70001};
    std::vector<AeadCase> cases;
    // One script is built for all lengths, so Python starts just once. It prints one line per
    // case, and lines and cases are later matched by index.
    std::string script = "import sys\nfrom cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
                         "d = sys.argv[1]\n";
    for (size_t i = 0; i < sizeof(lens) / sizeof(lens[0]); ++i) {
        AeadCase c;
        c.key = ct::randomBytes(32, (uint32_t)(300 + i));
        c.nonce = ct::randomBytes(12, (uint32_t)(400 + i));
        // Every third case has no associated data. The others have 14 to 26 bytes, and none of
        // these lengths is a multiple of 16, so the zero padding between associated data and
        // ciphertext is needed.
        c.aad = ct::randomBytes(i % 3 == 0 ? 0 : 13 + i, (uint32_t)(500 + i));
        c.pt = ct::randomBytes(lens[i], (uint32_t)(600 + i));
        const std::string n = std::to_string(i);
        // The plaintext goes through a file because the long ones would bloat the script; key,
        // nonce and associated data are short enough to be written inline as hex.
        ASSERT_TRUE(tools::writeFile(dir.path() + "/p" + n, c.pt.data(), c.pt.size()));
        script += "print(ChaCha20Poly1305(bytes.fromhex('" + ct::toHex(c.key) + "')).encrypt(bytes.fromhex('" +
                  ct::toHex(c.nonce) + "'), open(d + '/p" + n + "', 'rb').read(), bytes.fromhex('" + ct::toHex(c.aad) +
                  "')).hex())\n";
        cases.push_back(c);
    }
    ASSERT_TRUE(tools::writeText(dir.path() + "/aead.py", script));
    std::string peer;
    ASSERT_TRUE(tools::run(py + " " + dir.path() + "/aead.py " + dir.path(), peer));
    std::vector<std::string> lines;
    // Splits at newlines. A final newline adds no empty entry, and a last line without one is
    // still kept, so the number of lines can be compared directly with the number of cases.
    for (size_t pos = 0; pos < peer.size();) {
        const size_t eol = peer.find('\n', pos);
        lines.push_back(peer.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
        pos = eol == std::string::npos ? peer.size() : eol + 1;
    }
    ASSERT_EQ(lines.size(), cases.size());
    LevelGuard g;
    // LevelGuard looks after the ChaCha20 limit only, so the Poly1305 limit is saved separately
    // and put back after the loops.
    const int polySaved = _vmPoly1305::simdLimit();
    for (int level : levels()) {
        chachacore::setLevelLimit(level);
        for (int polyLevel = 0; polyLevel <= _vmPoly1305::bestSimdLevel(); ++polyLevel) {
            _vmPoly1305::setSimdLimit(polyLevel);
            for (size_t i = 0; i < cases.size(); ++i) {
                const AeadCase &c = cases[i];
                ct::CaptureLog log;
                Bytes out, tag;
                ASSERT_TRUE(aeadRun(true, c, c.pt, Bytes(), out, tag, log)) << i;
                // Python returns the ciphertext with the 16-byte tag appended, while this AEAD
                // keeps the two apart, so they are joined before comparing.
                ASSERT_EQ(ct::toHex(out) + ct::toHex(tag), lines[i])
                    << "len " << c.pt.size() << " chacha level " << level << " poly level " << polyLevel;
                Bytes back, tag2;
                ASSERT_TRUE(aeadRun(false, c, out, tag, back, tag2, log)) << i;
                ASSERT_EQ(ct::toHex(back), ct::toHex(c.pt)) << i;
                Bytes bad = tag;
                // Flips the top bit of the last byte, so a comparison that stopped short of the
                // full 16 bytes would wrongly accept it.
                bad[15] ^= 0x80;
                EXPECT_FALSE(aeadRun(false, c, out, bad, back, tag2, log)) << i;
            }
        }
    }
    _vmPoly1305::setSimdLimit(polySaved);
}

TEST(ChaCha20Poly1305, FlippedTagBitAndSetupChecks)
{
    // RFC 8439 section 2.8.2.
    AeadCase c;
    c.key = ct::hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    c.nonce = ct::hex("070000004041424344454647");
    c.aad = ct::hex("50515253c0c1c2c3c4c5c6c7");
    const std::string text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
        "be it.";
    c.pt = Bytes(text.begin(), text.end());
    ct::CaptureLog log;
    Bytes out, tag;
    ASSERT_TRUE(aeadRun(true, c, c.pt, Bytes(), out, tag, log));
    EXPECT_EQ(ct::toHex(tag), "1ae10b594f09e26a7e902ecbd0600691");
    EXPECT_EQ(ct::toHex(Bytes(out.begin(), out.begin() + 16)), "d31a8d34648e60db7b86afbc53ef7ec2");
    Bytes bad = tag;
    // Only one bit in the middle of the tag is changed; ciphertext, associated data and key stay
    // correct, so the tag alone causes the refusal.
    bad[5] ^= 0x10;
    Bytes back, t2;
    ct::CaptureLog dlog;
    EXPECT_FALSE(aeadRun(false, c, out, bad, back, t2, dlog));
    EXPECT_TRUE(dlog.hasError("AEAD chacha20_poly1305 decrypt authentication tag not equal to the expected value."));
    std::string logged = dlog.all;
    // Lower-cases the log so that the searches below do not depend on the letter case of the
    // logged hex. The expected tag that may appear is the one the caller supplied, here the
    // altered one.
    for (char &ch : logged) ch = (char)tolower((unsigned char)ch);
    EXPECT_NE(logged.find("expectedtag=" + ct::toHex(bad)), std::string::npos);
    // The true tag never appears in the log.
    EXPECT_EQ(logged.find(ct::toHex(tag)), std::string::npos);
    // A truncated expected tag fails too.
    EXPECT_FALSE(aeadRun(false, c, out, Bytes(tag.begin(), tag.begin() + 12), back, t2, dlog));
    // The AEAD needs a 256-bit key.
    AeadCase shortKey = c;
    // Changes the copy only. Sixteen bytes are a valid key for the plain stream, as tested above,
    // so this refusal belongs to the AEAD mode.
    shortKey.key.resize(16);
    ct::CaptureLog klog;
    EXPECT_FALSE(aeadRun(true, shortKey, c.pt, Bytes(), back, t2, klog));
    EXPECT_TRUE(klog.hasError("chacha20_poly1305_aead key must be 256-bits."));
}

TEST(ChaCha20Poly1305, ChunkedEncryptionEqualsWholeBuffer)
{
    const Bytes key = ct::randomBytes(32, 21), nonce = ct::randomBytes(12, 22), aad = ct::randomBytes(13, 23);
    const Bytes pt = ct::randomBytes(5000, 24);
    // The empty ciphertext and tag are not used: the results go to whole and tag and become the
    // reference for the chunked run.
    AeadCase c{key, nonce, aad, pt, {}, {}, false};
    ct::CaptureLog log;
    Bytes whole, tag;
    ASSERT_TRUE(aeadRun(true, c, pt, Bytes(), whole, tag, log));
    std::unique_ptr<_vmCrypt> cipher(_vmCrypt::createNewCrypt(12));
    _vmSymSettings s;
    chachaSettings(s, key, nonce, 0, 7);
    ct::set(s.m_aad, aad);
    _vmCryptContext ctx;
    ASSERT_TRUE(cipher->_initCrypt(true, s, &ctx, log));
    // The chunk path needs this extra step after _initCrypt and before the first encryptChunk. The
    // same context and settings must then serve all the calls, since the associated data is taken
    // from the settings and the tag comes back in them.
    ASSERT_TRUE(cipher->aead_encrypt_setup(ctx, s, log));
    DataBuffer out;
    size_t pos = 0;
    // The sizes add up to 5000. 1 + 63 fills a block in two steps, 64 is exactly one, and 1000
    // leaves 40 bytes over, which join the 3872 to make 61 blocks and 8 bytes.
    for (size_t piece : {1, 63, 64, 1000, 3872}) {
        DataBuffer in;
        in.append(pt.data() + pos, (unsigned)piece);
        pos += piece;
        // The final flag is true for the last piece only; the tag is read after that call.
        ASSERT_TRUE(cipher->encryptChunk(ctx, s, pos == pt.size(), in, out, log));
    }
    // One rule for both paths: the tag stays in m_authTag, never in the output.
    EXPECT_EQ(ct::toHex(out), ct::toHex(whole));
    EXPECT_EQ(ct::toHex(s.m_authTag), ct::toHex(tag));
}

TEST(ChaCha20Poly1305, OpenSshLayout)
{
    // Created through the concrete class, because the OpenSSH set-up is called directly here
    // instead of through settings.
    std::unique_ptr<_vmCryptChaCha> c(_vmCryptChaCha::createNewObject());
    _vmCryptContext ctx;
    LogNull log;
    const Bytes key = ct::randomBytes(32, 31);
    ASSERT_TRUE(c->ssh_key_init(ctx, key.data(), log));
    // The sequence number is written big-endian into an 8-byte nonce, 00 00 00 00 01 02 03 04, and
    // read back as two little-endian words. Word 14 is thus 0 and word 15 is 0x04030201. Words 12
    // and 13 are the block counter and start at 0.
    ASSERT_TRUE(c->ssh_set_iv(ctx, 0x01020304u, log));
    EXPECT_EQ(ctx.m_chachaState[12], 0u);
    EXPECT_EQ(ctx.m_chachaState[13], 0u);
    EXPECT_EQ(ctx.m_chachaState[14], 0u);
    EXPECT_EQ(ctx.m_chachaState[15], 0x04030201u);
}

TEST(Arc4, Rfc6229AllKeySizesAndDrop1536)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int checked = 0;
    for (const char *bits : {"40", "56", "64", "80", "128", "192", "256"}) {
        const auto recs = ct::load(ct::vec(std::string("ciphers/ARC4/rfc-6229-") + bits + ".txt"));
        ASSERT_FALSE(recs.empty()) << bits;
        // Grouping by key lets one keystream serve all offsets of that key. The map stores
        // pointers into recs, which is constant and outlives it, so they stay valid.
        std::map<std::string, std::vector<const ct::Record *>> byKey;
        for (const auto &r : recs) byKey[r.f.at("KEY")].push_back(&r);
        for (const auto &kv : byKey) {
            const Bytes key = ct::hex(kv.first);
            // 4112 bytes of keystream through the framework.
            std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(9));
            ASSERT_TRUE(c);
            EXPECT_STREQ(c->m_cryptName.getString(), "arc4");
            _vmSymSettings s;
            s.m_keyLength = (int)key.size() * 8;
            ct::set(s.m_secretKey, key);
            DataBuffer zeros, ks;
            // Encrypting zeros yields the bare keystream. 4112 bytes are enough for a 16-byte
            // sample at offset 4096.
            zeros.appendCharN(0, 4112);
            LogNull log;
            ASSERT_TRUE(c->encryptAll(s, zeros, ks, log));
            _vmSymSettings d;
            d.m_keyLength = s.m_keyLength;
            ct::set(d.m_secretKey, key);
            d.m_arc4Drop1536 = true;
            DataBuffer dropped;
            // With the first 1536 keystream bytes discarded, a sample at offset 4096 is found at
            // 2560 and ends at 2576 = 4112 - 1536, so less input is needed.
            zeros.shorten(1536);
            ASSERT_TRUE(c->encryptAll(d, zeros, dropped, log));
            for (const ct::Record *r : kv.second) {
                const unsigned off = (unsigned)strtoul(r->f.at("OFFSET").c_str(), nullptr, 10);
                EXPECT_EQ(ct::toHex(ks.getData2() + off, 16), r->f.at("CIPHERTEXT")) << bits << " @" << off;
                // Earlier offsets lie in the discarded part and have no counterpart in the dropped
                // stream.
                if (off >= 1536) {
                    EXPECT_EQ(ct::toHex(dropped.getData2() + off - 1536, 16), r->f.at("CIPHERTEXT"));
                }
                ++checked;
            }
        }
    }
    // Seven key sizes with 18 offsets each make 126 samples at least; fewer would mean that
    // records were lost while parsing.
    EXPECT_GE(checked, 7 * 18);
}

TEST(Arc4, ChunksKeyLengthsAndErrors)
{
    const Bytes key = ct::hex("0102030405");
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(9));
    _vmSymSettings s;
    s.m_keyLength = 40;
    ct::set(s.m_secretKey, key);
    _vmCryptContext ctx;
    ct::CaptureLog log;
    ASSERT_TRUE(c->_initCrypt(true, s, &ctx, log));
    const Bytes pt = ct::randomBytes(300, 4);
    DataBuffer out;
    ASSERT_TRUE(c->streamEncrypt(ctx, pt.data(), 100, out, log));
    ASSERT_TRUE(c->streamEncrypt(ctx, pt.data() + 100, 200, out, log));
    DataBuffer in, whole;
    ct::set(in, pt);
    ASSERT_TRUE(c->encryptAll(s, in, whole, log));
    EXPECT_EQ(ct::toHex(out), ct::toHex(whole));  // the keystream continues across calls
    DataBuffer back;
    // The same settings work again because encryptAll and decryptAll start the keystream anew from
    // the key, unlike the two streamEncrypt calls, which share a context.
    ASSERT_TRUE(c->decryptAll(s, whole, back, log));
    EXPECT_EQ(ct::bytes(back), pt);
    // A key length of 0 bits uses one key byte: equal to a 1-byte key.
    _vmSymSettings z, one;
    z.m_keyLength = 0;
    // All five key bytes are supplied, so it is the length field and not the buffer that reduces
    // the key to its first byte.
    ct::set(z.m_secretKey, key);
    one.m_keyLength = 8;
    ct::set(one.m_secretKey, Bytes(1, key[0]));
    DataBuffer a, b;
    ASSERT_TRUE(c->encryptAll(z, in, a, log));
    ASSERT_TRUE(c->encryptAll(one, in, b, log));
    EXPECT_EQ(ct::toHex(a), ct::toHex(b));
    // A key length above the key's bytes never reads past them: 5 bytes of key with 128 bits
    // equals the 5-byte key.
    _vmSymSettings longLen;
    longLen.m_keyLength = 128;
    ct::set(longLen.m_secretKey, key);
    DataBuffer l;
    ASSERT_TRUE(c->encryptAll(longLen, in, l, log));
    EXPECT_EQ(ct::toHex(l), ct::toHex(whole));
    EXPECT_FALSE(c->_initCrypt(true, s, nullptr, log));
    EXPECT_TRUE(log.hasError("ARC4 needs context for initialization."));
    // Null input is refused only when a length is claimed; null with length 0 is a valid empty
    // call.
    EXPECT_FALSE(c->streamEncrypt(ctx, nullptr, 4, out, log));
    EXPECT_TRUE(c->streamEncrypt(ctx, nullptr, 0, out, log));
}

TEST(Poly1305, VectorKernelsAgreeWithScalar)
{
    const int saved = _vmPoly1305::simdLimit();
    Bytes keyMax(32, 0xff);
    for (int k = 0; k < 12; ++k) {
        // Round 0 pairs an all-ones key with random data, and round 1 a random key with all-ones
        // data. The remaining rounds use random values for both.
        const Bytes key = k == 0 ? keyMax : ct::randomBytes(32, (uint32_t)(100 + k));
        for (size_t len : {0, 15, 16, 255, 256, 257, 384, 1023, 1024, 4096, 5000, 16384 + 13, 65536 + 7}) {
            Bytes msg = ct::randomBytes(len, (uint32_t)(len + k));
            if (k == 1) std::fill(msg.begin(), msg.end(), 0xff);  // largest limbs everywhere
            // The scalar result is computed first for each key and length. The level loop then
            // starts at 1, so on a machine without vector kernels it does not run at all.
            _vmPoly1305::setSimdLimit(0);
            unsigned char ref[16];
            ASSERT_TRUE(vm_poly1305(key.data(), msg.data(), msg.size(), ref));
            for (int level = 1; level <= _vmPoly1305::bestSimdLevel(); ++level) {
                _vmPoly1305::setSimdLimit(level);
                unsigned char t[16];
                ASSERT_TRUE(vm_poly1305(key.data(), msg.data(), msg.size(), t));
                ASSERT_EQ(ct::toHex(t, 16), ct::toHex(ref, 16)) << "level " << level << " len " << len;
                // Fed in uneven pieces, the vector path runs on the middle of the message.
                _vmPoly1305 p;
                p.poly1305_init(key.data());
                size_t pos = 0;
                // The steps are 7, 22, 67, 202, 607 and so on. After 7 and 29 bytes a partial
                // block is pending, but 7 + 22 + 67 = 96 ends on a block boundary, so updates
                // begin both with and without buffered bytes.
                for (size_t step = 7; pos < msg.size(); step = step * 3 + 1) {
                    const size_t n = std::min(step, msg.size() - pos);
                    p.poly1305_update(msg.data() + pos, (unsigned)n);
                    pos += n;
                }
                ASSERT_TRUE(p.poly1305_final(t));
                ASSERT_EQ(ct::toHex(t, 16), ct::toHex(ref, 16)) << "pieces, level " << level << " len " << len;
            }
        }
    }
    _vmPoly1305::setSimdLimit(saved);
}

TEST(Poly1305, MatchesOpensslMac)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (size_t len : {1, 100, 4096, 33333}) {
        const Bytes key = ct::randomBytes(32, (uint32_t)len + 9);
        const Bytes msg = ct::randomBytes(len, (uint32_t)len + 10);
        const std::string in = dir.path() + "/m";
        ASSERT_TRUE(tools::writeFile(in, msg.data(), msg.size()));
        std::string peer;
        // An openssl that lacks the mac command or this algorithm makes the command fail, which is
        // treated as a reason to skip rather than as a wrong tag.
        if (!tools::run("/usr/bin/openssl mac -macopt hexkey:" + ct::toHex(key) + " -in " + in + " Poly1305 2>/dev/null",
                        peer))
            VM_SKIP(peer) << "openssl mac has no Poly1305";
        unsigned char t[16];
        ASSERT_TRUE(vm_poly1305(key.data(), msg.data(), msg.size(), t));
        // The peer prints its tag as text; decoding it and encoding it again brings both sides to
        // the same hex form.
        EXPECT_EQ(ct::toHex(t, 16), ct::toHex(ct::hex(peer))) << len;
    }
}
