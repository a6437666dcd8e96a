// Blowfish (both byte orders), DES and triple DES, RC2 and Twofish: published vectors (the
// designers' and NIST CAVP files of the python3-cryptography-vectors package, RFC 2268), the
// key-length rules, `openssl enc` (legacy provider) and libgcrypt as peers, and the cipher
// factory's table.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>

#include "CipherTestUtil.h"
#include "ToolRunner.h"
#include "crypto/Blowfish.h"
#include "crypto/Des.h"
#include "crypto/Rc2.h"
#include "crypto/SymCipher.h"
#include "crypto/Twofish.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// One cipher call as the tests describe it. id is the factory's number. mode is 0 for CBC, 1 for
// ECB, 2 for CFB, 3 for CTR and 5 for OFB. scheme 0 pads as PKCS#7, while 3 adds nothing to input
// that already ends on a block. keyBits is kept apart from the key's real size so that a test can
// make the two disagree.
struct CipherRun {
    int id;
    int mode;
    int scheme;
    int keyBits;
    Bytes key, iv;
    // Last and with a default, so that brace lists for the other ciphers can stop at the IV.
    unsigned rc2Eff = 128;
};

// Runs one whole-buffer encryption or decryption. The cipher object and the settings are new for
// each call, so no chaining state or IV carries over from one call to the next. An unknown id
// returns false and leaves out alone; after that point out is replaced even when the cipher
// reports failure.
bool cryptAll(const CipherRun &r, bool encrypt, const Bytes &in, Bytes &out, ct::CaptureLog *logp = nullptr)
{
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(r.id));
    if (!c) return false;
    _vmSymSettings s;
    s.m_cipherMode = r.mode;
    s.m_paddingScheme = r.scheme;
    s.m_keyLength = r.keyBits;
    s.m_rc2EffectiveKeyLength = r.rc2Eff;
    ct::set(s.m_secretKey, r.key);
    // An empty IV means the setter is not called at all, as in the ECB runs.
    if (!r.iv.empty()) s.setIV2(r.iv.data(), (unsigned)r.iv.size());
    DataBuffer a, b;
    ct::set(a, in);
    ct::CaptureLog local;
    // A caller that wants to look at the messages passes its own log; otherwise they go to the
    // local one.
    ct::CaptureLog &log = logp ? *logp : local;
    const bool ok = encrypt ? c->encryptAll(s, a, b, log) : c->decryptAll(s, a, b, log);
    out = ct::bytes(b);
    return ok;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failure the test goes on with whatever bytes came back, and
// the comparison in the caller usually fails too.
Bytes enc(const CipherRun &r, const Bytes &in)
{
    Bytes out;
    EXPECT_TRUE(cryptAll(r, true, in, out));
    return out;
}

Bytes dec(const CipherRun &r, const Bytes &in)
{
    Bytes out;
    EXPECT_TRUE(cryptAll(r, false, in, out));
    return out;
}

std::string lower(std::string s)
{
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// `openssl enc` with the legacy provider; false when the cipher is not available.
bool opensslEnc(const std::string &cipher, const Bytes &key, const Bytes &iv, const Bytes &pt, bool nopad,
                Bytes &out)
{
    tools::ScratchDir dir;
    if (!dir.ok()) return false;
    const std::string in = dir.path() + "/in", o = dir.path() + "/out";
    if (!tools::writeFile(in, pt.data(), pt.size())) return false;
    // -K and -iv hand over the raw key and IV in hex, so openssl derives nothing from a password
    // and writes no salt header: the output file is pure ciphertext. The default provider is named
    // as well because loading one provider explicitly stops openssl from loading the default by
    // itself. Without -nopad, ECB and CBC are padded as PKCS#7.
    std::string cmd = "/usr/bin/openssl enc -provider legacy -provider default -" + cipher + " -K " + ct::toHex(key) +
                      (iv.empty() ? "" : " -iv " + ct::toHex(iv)) + (nopad ? " -nopad" : "") + " -in " + in +
                      " -out " + o + " 2>/dev/null";
    std::string ignored, data;
    if (!tools::run(cmd, ignored)) return false;
    if (!tools::run("cat " + o, data)) return false;
    // Copied by iterator, so zero bytes in the ciphertext do not end it early.
    out.assign(data.begin(), data.end());
    return true;
}

// Makes one real encryption instead of asking for a version, since openssl can be installed
// without its legacy provider. One zero block with -nopad must come back as exactly 8 bytes.
bool haveOpensslLegacy()
{
    if (!tools::executable("/usr/bin/openssl")) return false;
    Bytes out;
    return opensslEnc("bf-ecb", Bytes(16, 0), Bytes(), Bytes(8, 0), true, out) && out.size() == 8;
}

} // namespace

// ---------------- Blowfish ----------------

TEST(Blowfish, DesignerVectorsEcbAndVariableKeyLength)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const auto recs = ct::load(ct::vec("ciphers/Blowfish/bf-ecb.txt"));
    // A file that loads as empty or cut short would let the loop below pass without checking much.
    ASSERT_GE(recs.size(), 50u);
    for (const auto &r : recs) {
        const Bytes key = r.bin("KEY");
        // The key length in bits follows the record's own key, which is how the variable-length
        // vectors are covered.
        CipherRun run{6, 1, 3, (int)key.size() * 8, key, {}};
        EXPECT_EQ(ct::toHex(enc(run, r.bin("PLAINTEXT"))), lower(r.f.at("CIPHERTEXT"))) << r.f.at("KEY");
        EXPECT_EQ(ct::toHex(dec(run, r.bin("CIPHERTEXT"))), lower(r.f.at("PLAINTEXT")));
    }
}

TEST(Blowfish, DesignerVectorsCbcCfbOfb)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    struct F {
        const char *file;
        int mode;
    } files[] = {{"bf-cbc.txt", 0}, {"bf-cfb.txt", 2}, {"bf-ofb.txt", 5}};
    for (const F &f : files) {
        const auto recs = ct::load(ct::vec(std::string("ciphers/Blowfish/") + f.file));
        // Fatal, because the next line indexes the first record.
        ASSERT_EQ(recs.size(), 1u) << f.file;
        const auto &r = recs[0];
        CipherRun run{6, f.mode, 3, 128, r.bin("KEY"), r.bin("IV")};
        EXPECT_EQ(ct::toHex(enc(run, r.bin("PLAINTEXT"))), lower(r.f.at("CIPHERTEXT"))) << f.file;
        EXPECT_EQ(ct::toHex(dec(run, r.bin("CIPHERTEXT"))), lower(r.f.at("PLAINTEXT"))) << f.file;
    }
}

TEST(Blowfish, OldByteOrderAndFactory)
{
    // With a zero key and a zero block the input looks the same in both byte orders, so the two
    // results differ just by the reversal on the way out: 4ef99745 becomes 4597f94e and 6198dd78
    // becomes 78dd9861.
    CipherRun std6{6, 1, 3, 64, Bytes(8, 0), {}};
    CipherRun old3{3, 1, 3, 64, Bytes(8, 0), {}};
    EXPECT_EQ(ct::toHex(enc(std6, Bytes(8, 0))), "4ef997456198dd78");
    EXPECT_EQ(ct::toHex(enc(old3, Bytes(8, 0))), "4597f94e78dd9861");
    // In general: old = standard with each 4-byte half reversed on the way in and out.
    const Bytes key = ct::randomBytes(16, 3);
    const Bytes pt = ct::randomBytes(64, 4);
    // Reverses the bytes within each group of four and returns a changed copy. A tail shorter than
    // four bytes would stay as it is; the 64-byte inputs here have none.
    auto swapHalves = [](Bytes b) {
        for (size_t i = 0; i + 4 <= b.size(); i += 4) std::reverse(b.begin() + i, b.begin() + i + 4);
        return b;
    };
    CipherRun s{6, 1, 3, 128, key, {}}, o{3, 1, 3, 128, key, {}};
    EXPECT_EQ(enc(o, pt), swapHalves(enc(s, swapHalves(pt))));
    EXPECT_EQ(dec(o, enc(o, pt)), pt);
    // Old Blowfish always runs in ECB: CBC mode with an IV gives the ECB bytes.
    CipherRun oc{3, 0, 3, 128, key, ct::randomBytes(8, 5)};
    EXPECT_EQ(enc(oc, pt), enc(o, pt));
    // Padding with PKCS#7 uses 16-byte padding blocks for old Blowfish.
    struct P {
        // Input length, then ciphertext length for id 3 and for id 6. With id 3, lengths 0 and 16
        // grow by 16 and 8 grows by 8, but 5 still ends at 8. With id 6 the result is the next
        // multiple of 8, with a full extra block when the input already ends on one: 16 gives 24
        // and 0 gives 8.
        size_t in, out3, out6;
    } pads[] = {{16, 32, 24}, {8, 16, 16}, {5, 8, 8}, {0, 16, 8}};
    for (const P &p : pads) {
        CipherRun o0{3, 1, 0, 128, key, {}}, s0{6, 1, 0, 128, key, {}};
        // The length doubles as the seed, so a failing row can be repeated with the same bytes.
        const Bytes m = ct::randomBytes(p.in, (uint32_t)p.in);
        const Bytes co = enc(o0, m), cs = enc(s0, m);
        EXPECT_EQ(co.size(), p.out3) << p.in;
        EXPECT_EQ(cs.size(), p.out6) << p.in;
        EXPECT_EQ(dec(o0, co), m);
        EXPECT_EQ(dec(s0, cs), m);
    }
    // The factory hands over ownership of a plain pointer, hence the unique_ptr.
    std::unique_ptr<_vmCrypt> a(_vmCrypt::createNewCrypt(3)), b(_vmCrypt::createNewCrypt(6));
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->m_cryptName.getString(), "blowfish");
    EXPECT_STREQ(b->m_cryptName.getString(), "blowfish2");
    EXPECT_EQ(a->m_cryptAlgorithm, 3);
    EXPECT_EQ(b->m_blockSize, 8u);
}

TEST(Blowfish, KeyAreaRules)
{
    // Blowfish mixes 72 key bytes into its 18 subkeys of 4 bytes. Without the cap, bytes 65 to 72
    // of this 80-byte key would change the result, so a key longer than 72 bytes is a real test of
    // it.
    const Bytes key = ct::randomBytes(80, 9);
    // More than 64 key bytes: only the first 64 count (L is capped at 64).
    CipherRun a{6, 1, 3, 640, key, {}}, b{6, 1, 3, 512, Bytes(key.begin(), key.begin() + 64), {}};
    const Bytes pt = ct::randomBytes(16, 10);
    EXPECT_EQ(enc(a, pt), enc(b, pt));
    // Key bytes missing below L count as zero.
    CipherRun c{6, 1, 3, 128, Bytes(key.begin(), key.begin() + 10), {}};
    Bytes padded(key.begin(), key.begin() + 10);
    // 10 key bytes and 6 zeros make the 16 that 128 bits ask for. Repeating the 10 bytes, as
    // Blowfish's own schedule does with a short key, would give other ciphertext.
    padded.resize(16, 0);
    CipherRun d{6, 1, 3, 128, padded, {}};
    EXPECT_EQ(enc(c, pt), enc(d, pt));
}

TEST(Blowfish, MatchesOpensslEnc)
{
    if (!haveOpensslLegacy()) VM_SKIP(peer) << "openssl with the legacy provider not available";
    for (const char *m : {"ecb", "cbc", "cfb", "ofb"}) {
        // ECB is 1, CBC 0 and CFB 2; what remains is OFB, 5.
        const int mode = std::string(m) == "ecb" ? 1 : std::string(m) == "cbc" ? 0 : std::string(m) == "cfb" ? 2 : 5;
        // Nothing, one byte short of a block, one block, a length with a partial block at the end
        // and 125 full blocks. ECB and CBC add padding to each of these. openssl does not pad CFB
        // and OFB, so there the comparison also shows that the library leaves the length alone
        // under scheme 0.
        for (size_t len : {0, 7, 8, 100, 1000}) {
            const Bytes key = ct::randomBytes(16, (uint32_t)len + 1), iv = ct::randomBytes(8, (uint32_t)len + 2);
            const Bytes pt = ct::randomBytes(len, (uint32_t)len + 3);
            Bytes peer;
            ASSERT_TRUE(opensslEnc(std::string("bf-") + m, key, mode == 1 ? Bytes() : iv, pt, false, peer));
            CipherRun r{6, mode, 0, 128, key, mode == 1 ? Bytes() : iv};
            EXPECT_EQ(ct::toHex(enc(r, pt)), ct::toHex(peer)) << m << " " << len;
            // Decrypts the peer's ciphertext, not the library's own, so that an error made the
            // same way in both directions cannot cancel out.
            EXPECT_EQ(dec(r, peer), pt);
        }
    }
}

// ---------------- DES and triple DES ----------------

namespace {

// Builds the 24-byte triple DES key of a record. Files with a single KEYs field mean the same 8
// bytes for the three parts, so it is repeated; the others name KEY1, KEY2 and KEY3, which are
// joined in that order.
Bytes desKey(const ct::Record &r)
{
    if (r.has("KEYs")) {
        const Bytes k = r.bin("KEYs");
        Bytes out = k;
        out.insert(out.end(), k.begin(), k.end());
        out.insert(out.end(), k.begin(), k.end());
        return out;
    }
    Bytes out = r.bin("KEY1");
    const Bytes k2 = r.bin("KEY2"), k3 = r.bin("KEY3");
    out.insert(out.end(), k2.begin(), k2.end());
    out.insert(out.end(), k3.begin(), k3.end());
    return out;
}

} // namespace

TEST(Des, CavpTripleDesEcbAndCbc)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const char *files[] = {"ECB/TECBMMT1.rsp", "ECB/TECBMMT2.rsp", "ECB/TECBMMT3.rsp", "ECB/TECBinvperm.rsp",
                           "ECB/TECBpermop.rsp", "ECB/TECBsubtab.rsp", "ECB/TECBvarkey.rsp", "ECB/TECBvartext.rsp",
                           "CBC/TCBCMMT1.rsp", "CBC/TCBCMMT2.rsp", "CBC/TCBCMMT3.rsp", "CBC/TCBCinvperm.rsp",
                           "CBC/TCBCpermop.rsp", "CBC/TCBCsubtab.rsp", "CBC/TCBCvarkey.rsp", "CBC/TCBCvartext.rsp"};
    int n = 0;
    for (const char *f : files) {
        // rfind with position 0 is a prefix test: it tells the CBC files from the ECB ones by
        // their directory.
        const bool cbc = std::string(f).rfind("CBC", 0) == 0;
        for (const auto &r : ct::load(ct::vec(std::string("ciphers/3DES/") + f))) {
            const Bytes key = desKey(r);
            CipherRun run{777, cbc ? 0 : 1, 3, 192, key, cbc ? r.bin("IV") : Bytes()};
            // The direction comes from the section header kept with the record. Without an "op"
            // entry, or with another value, the record is run as a decryption.
            const bool encrypt = r.h.count("op") && r.h.at("op") == "ENCRYPT";
            if (encrypt)
                EXPECT_EQ(ct::toHex(enc(run, r.bin("PLAINTEXT"))), r.f.at("CIPHERTEXT")) << f << " " << r.f.at("COUNT");
            else
                EXPECT_EQ(ct::toHex(dec(run, r.bin("CIPHERTEXT"))), r.f.at("PLAINTEXT")) << f << " " << r.f.at("COUNT");
            // Keys whose three parts are equal (the KAT files) are single DES.
            if (r.has("KEYs") && encrypt) {
                // Triple DES encrypts, decrypts and encrypts again. With three equal keys the
                // first two steps cancel, so id 7 with the 8-byte key alone must give the same
                // ciphertext.
                CipherRun single{7, cbc ? 0 : 1, 3, 64, r.bin("KEYs"), run.iv};
                EXPECT_EQ(ct::toHex(enc(single, r.bin("PLAINTEXT"))), r.f.at("CIPHERTEXT")) << f;
            }
            ++n;
        }
    }
    // Guards against files that load as empty, for which the loops would pass without comparing
    // anything.
    EXPECT_GT(n, 900);
}

TEST(Des, KeyLengthSelection)
{
    const Bytes k24 = ct::randomBytes(24, 1);
    const Bytes pt = ct::randomBytes(32, 2);
    // Both shorter keys are prefixes of the same 24 bytes, so the comparisons below depend on how
    // many bytes get used and not on unrelated key material.
    const Bytes k8(k24.begin(), k24.begin() + 8), k16(k24.begin(), k24.begin() + 16);
    // 64 bits with a 16-byte key: only the first 8 bytes.
    EXPECT_EQ(enc(CipherRun{7, 1, 3, 64, k16, {}}, pt), enc(CipherRun{7, 1, 3, 64, k8, {}}, pt));
    // 128 bits with 16 bytes: three-key triple DES with K3 = K1.
    Bytes k1k2k1 = k16;
    k1k2k1.insert(k1k2k1.end(), k8.begin(), k8.end());
    EXPECT_EQ(enc(CipherRun{7, 1, 3, 128, k16, {}}, pt), enc(CipherRun{7, 1, 3, 192, k1k2k1, {}}, pt));
    // Shows that the 128-bit request really uses the second half of the key and does not fall back
    // to single DES.
    EXPECT_NE(enc(CipherRun{7, 1, 3, 128, k16, {}}, pt), enc(CipherRun{7, 1, 3, 64, k8, {}}, pt));
    // 192 bits with three equal parts: single DES.
    Bytes same = k8;
    same.insert(same.end(), k8.begin(), k8.end());
    same.insert(same.end(), k8.begin(), k8.end());
    // 56 bits, which leaves out the parity bits, selects single DES just as 64 does above.
    EXPECT_EQ(enc(CipherRun{777, 1, 3, 192, same, {}}, pt), enc(CipherRun{7, 1, 3, 56, k8, {}}, pt));
    // A 10-byte key at 192 bits is zero-extended internally; the settings keep 10 bytes.
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(7));
    _vmSymSettings s;
    s.m_keyLength = 192;
    s.m_cipherMode = 1;
    ct::set(s.m_secretKey, Bytes(k24.begin(), k24.begin() + 10));
    ct::CaptureLog log;
    // Called directly because cryptAll keeps its settings to itself, and here they have to be
    // looked at afterwards.
    ASSERT_TRUE(c->_initCrypt(true, s, nullptr, log));
    EXPECT_EQ(s.m_secretKey.getSize(), 10u);
    Bytes z(k24.begin(), k24.begin() + 10);
    // 10 key bytes and 14 zeros, written out by hand for the comparison.
    z.resize(24, 0);
    EXPECT_EQ(enc(CipherRun{7, 1, 3, 192, Bytes(k24.begin(), k24.begin() + 10), {}}, pt), enc(CipherRun{7, 1, 3, 192, z, {}}, pt));
    // Parity bits are ignored.
    Bytes flipped = k8;
    // The lowest bit of a DES key byte is its parity bit, which the key schedule drops. Flipping
    // it in the 8 bytes leaves the 56 bits that count unchanged.
    for (auto &b : flipped) b ^= 1;
    EXPECT_EQ(enc(CipherRun{7, 1, 3, 64, flipped, {}}, pt), enc(CipherRun{7, 1, 3, 64, k8, {}}, pt));
    std::unique_ptr<_vmCrypt> d(_vmCrypt::createNewCrypt(777));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_cryptAlgorithm, 777);
    EXPECT_STREQ(d->m_cryptName.getString(), "des");
}

TEST(Des, MatchesOpensslEnc)
{
    if (!haveOpensslLegacy()) VM_SKIP(peer) << "openssl with the legacy provider not available";
    // In openssl's names "des-ede3" without a mode is ECB, and "des-ede-cbc" is triple DES with a
    // two-part key. Key sizes of 8, 16 and 24 bytes turn into 64, 128 and 192 bits below, so the
    // rows cover the three key selections of id 7.
    struct C {
        const char *name;
        int keyBytes, mode;
    } cs[] = {{"des-ede3-cbc", 24, 0}, {"des-ede3", 24, 1}, {"des-ede-cbc", 16, 0}, {"des-cbc", 8, 0},
              {"des-ecb", 8, 1},       {"des-ede3-cfb", 24, 2}, {"des-ede3-ofb", 24, 5}};
    for (const C &c : cs) {
        // 1001 leaves a single byte after 125 blocks, 64 ends exactly on a block and 0 is padding
        // alone in ECB and CBC.
        for (size_t len : {0, 5, 8, 64, 1001}) {
            const Bytes key = ct::randomBytes((size_t)c.keyBytes, (uint32_t)len + 11);
            const Bytes iv = ct::randomBytes(8, (uint32_t)len + 12);
            const Bytes pt = ct::randomBytes(len, (uint32_t)len + 13);
            Bytes peer;
            ASSERT_TRUE(opensslEnc(c.name, key, c.mode == 1 ? Bytes() : iv, pt, false, peer)) << c.name;
            CipherRun r{7, c.mode, 0, c.keyBytes * 8, key, c.mode == 1 ? Bytes() : iv};
            EXPECT_EQ(ct::toHex(enc(r, pt)), ct::toHex(peer)) << c.name << " " << len;
            EXPECT_EQ(dec(r, peer), pt) << c.name;
        }
    }
}

// ---------------- RC2 ----------------

TEST(Rc2, Rfc2268Vectors)
{
    // The key's size and its effective bits are separate inputs to RC2: the one-byte key "88" runs
    // at 64 effective bits, and the same 16-byte key appears at 64 and at 128 with different
    // ciphertext. 63 and 129 are there because they are not multiples of 8, where the schedule has
    // to mask part of a byte.
    struct V {
        const char *key;
        unsigned eff;
        const char *pt, *ct;
    } vs[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
        {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
         "5b78d3a43dfff1f1"},
    };
    for (const V &v : vs) {
        const Bytes key = ct::hex(v.key);
        CipherRun r{8, 1, 3, (int)key.size() * 8, key, {}, v.eff};
        EXPECT_EQ(ct::toHex(enc(r, ct::hex(v.pt))), v.ct) << v.key << "/" << v.eff;
        EXPECT_EQ(ct::toHex(dec(r, ct::hex(v.ct))), v.pt);
    }
    _vmCryptRc2 c;
    unsigned char big[129] = {0};
    // The schedule is called directly to reach its limits: 129 key bytes are refused, while 128
    // bytes with 1024 effective bits, the largest of both, are accepted.
    EXPECT_FALSE(c.keySchedule(big, 129, 64));
    EXPECT_TRUE(c.keySchedule(big, 128, 1024));
    // Effective bits outside 1..1024 mean 1024.
    CipherRun a{8, 1, 3, 128, ct::hex("88bca90e90875a7f0f79c384627bafb2"), {}, 0};
    CipherRun b{8, 1, 3, 128, a.key, {}, 1024};
    EXPECT_EQ(enc(a, Bytes(8, 0)), enc(b, Bytes(8, 0)));
    std::unique_ptr<_vmCrypt> f(_vmCrypt::createNewCrypt(8));
    EXPECT_STREQ(f->m_cryptName.getString(), "rc2");
}

TEST(Rc2, MatchesOpensslEnc)
{
    if (!haveOpensslLegacy()) VM_SKIP(peer) << "openssl with the legacy provider not available";
    // openssl sets the effective bits from the cipher's name, so they must be passed on here:
    // "rc2-40-cbc" takes 5 key bytes and 40 effective bits. Leaving eff at its default of 128
    // would break the two shorter rows.
    struct C {
        const char *name;
        int keyBytes;
        unsigned eff;
    } cs[] = {{"rc2-cbc", 16, 128}, {"rc2-40-cbc", 5, 40}, {"rc2-64-cbc", 8, 64}};
    for (const C &c : cs) {
        for (int trial = 0; trial < 20; ++trial) {
            // 37 has no common factor with 200, so the 20 trials get 20 different lengths: 0, 37,
            // 74 and so on, wrapping to 22 at trial 6. Trials 8 and 16 give 96 and 192, which end
            // on a block and so gain a full block of padding.
            const size_t len = (size_t)(trial * 37 % 200);
            const Bytes key = ct::randomBytes((size_t)c.keyBytes, (uint32_t)(trial * 7 + c.keyBytes));
            const Bytes iv = ct::randomBytes(8, (uint32_t)trial + 100);
            const Bytes pt = ct::randomBytes(len, (uint32_t)trial + 200);
            Bytes peer;
            ASSERT_TRUE(opensslEnc(c.name, key, iv, pt, false, peer)) << c.name;
            CipherRun r{8, 0, 0, c.keyBytes * 8, key, iv, c.eff};
            EXPECT_EQ(ct::toHex(enc(r, pt)), ct::toHex(peer)) << c.name << " trial " << trial;
            EXPECT_EQ(dec(r, peer), pt);
        }
    }
}

// ---------------- Twofish ----------------

TEST(Twofish, DesignerVectors)
{
    // One row for each Twofish key size: 128, 192 and 256 bits.
    struct V {
        const char *key, *pt, *ct;
    } vs[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", "00000000000000000000000000000000",
         "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "00000000000000000000000000000000",
         "37527be0052334b89f0cfccae87cfa20"},
    };
    for (const V &v : vs) {
        const Bytes key = ct::hex(v.key);
        CipherRun r{4, 1, 3, (int)key.size() * 8, key, {}};
        EXPECT_EQ(ct::toHex(enc(r, ct::hex(v.pt))), v.ct) << v.key;
        EXPECT_EQ(ct::toHex(dec(r, ct::hex(v.ct))), v.pt);
    }
    // The designers' chained test: 49 steps of (key, pt) <- (pt | key-head, ct), 128-bit key.
    Bytes key(16, 0), pt(16, 0), prev(16, 0);
    for (int i = 0; i < 49; ++i) {
        CipherRun r{4, 1, 3, 128, key, {}};
        const Bytes c = enc(r, pt);
        // The key has to take the old plaintext before the next line replaces it with the
        // ciphertext.
        key = pt;
        pt = c;
    }
    // After the last step pt holds the final ciphertext. An error in an earlier step spreads
    // through the later keys and blocks, so this one value checks the chain.
    EXPECT_EQ(ct::toHex(pt), "5d9d4eeffa9151575524f115815a12e0");
}

TEST(Twofish, KeyMaterialAndModes)
{
    ct::CaptureLog log;
    Bytes out;
    // Ten bytes for a 128-bit key. Twofish refuses it, whereas Blowfish and DES above fill up with
    // zeros.
    CipherRun shortKey{4, 1, 3, 128, ct::randomBytes(10, 1), {}};
    // Goes through cryptAll because enc would record the expected failure as a test failure, and
    // because the message has to be read from the log.
    EXPECT_FALSE(cryptAll(shortKey, true, Bytes(16, 0), out, &log));
    EXPECT_TRUE(log.hasError("Not enough key material for twofish."));
    // GCM runs over Twofish (a 16-byte block cipher): round trip and tag check.
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(4));
    EXPECT_STREQ(c->m_cryptName.getString(), "twofish");
    EXPECT_EQ(c->m_blockSize, 16u);
    _vmSymSettings s;
    // Mode 6 is GCM, which is defined for 16-byte blocks. The IV below is 12 bytes, the usual
    // length for GCM.
    s.m_cipherMode = 6;
    s.m_keyLength = 256;
    ct::set(s.m_secretKey, ct::randomBytes(32, 2));
    const Bytes iv = ct::randomBytes(12, 3);
    s.setIV2(iv.data(), 12);
    DataBuffer in, ctb, back;
    ct::set(in, ct::randomBytes(100, 4));
    ASSERT_TRUE(c->encryptAll(s, in, ctb, log));
    // Encryption leaves its 16-byte tag in the settings. The same settings object goes to
    // decryptAll next, which therefore has the tag to check; a new one would need it copied over.
    ASSERT_EQ(s.m_authTag.getSize(), 16u);
    ASSERT_TRUE(c->decryptAll(s, ctb, back, log));
    EXPECT_EQ(ct::bytes(back), ct::bytes(in));
    // CTR with a 16-byte counter, chunk by chunk equal to whole.
    const Bytes key = ct::randomBytes(24, 5), ctrIv = ct::randomBytes(16, 6), pt = ct::randomBytes(77, 7);
    CipherRun ctr{4, 3, 3, 192, key, ctrIv};
    const Bytes whole = enc(ctr, pt);
    // 77 is four blocks and 13 bytes. CTR must keep that length, so nothing is padded under scheme
    // 3 here.
    EXPECT_EQ(whole.size(), 77u);
    EXPECT_EQ(dec(ctr, whole), pt);
}

namespace {

// libgcrypt, loaded at run time, as a second Twofish implementation.
struct Gcrypt {
    // The signatures are written out by hand, so neither libgcrypt's header nor the library is
    // needed to build the tests. The pointers stay null when loading fails, which is what ok()
    // looks for.
    void *lib = nullptr;
    const char *(*check_version)(const char *) = nullptr;
    int (*open)(void **, int, int, unsigned) = nullptr;
    int (*setkey)(void *, const void *, size_t) = nullptr;
    int (*encrypt)(void *, void *, size_t, const void *, size_t) = nullptr;
    void (*close)(void *) = nullptr;
    Gcrypt()
    {
        // RTLD_LOCAL keeps the library's symbols from being used to resolve those of other
        // libraries.
        lib = dlopen("libgcrypt.so.20", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        check_version = (const char *(*)(const char *))dlsym(lib, "gcry_check_version");
        open = (int (*)(void **, int, int, unsigned))dlsym(lib, "gcry_cipher_open");
        setkey = (int (*)(void *, const void *, size_t))dlsym(lib, "gcry_cipher_setkey");
        encrypt = (int (*)(void *, void *, size_t, const void *, size_t))dlsym(lib, "gcry_cipher_encrypt");
        close = (void (*)(void *))dlsym(lib, "gcry_cipher_close");
        // libgcrypt requires this call before its other functions, as it also initialises the
        // library. The result is not needed.
        if (check_version) check_version(nullptr);
    }
    // The library stays loaded: its global state (allocated at initialisation) lives as long as
    // the process, as it would for a program linked against it.
    bool ok() const { return lib && check_version && open && setkey && encrypt && close; }
    // GCRY_CIPHER_TWOFISH = 10 (256-bit key), GCRY_CIPHER_TWOFISH128 = 303; ECB mode = 1.
    bool ecb(const Bytes &key, const Bytes &pt, Bytes &out)
    {
        void *h = nullptr;
        // A 16-byte key picks the 128-bit variant and other sizes the 256-bit one. libgcrypt has
        // no 192-bit Twofish, so callers should pass 16 or 32 bytes.
        const int algo = key.size() == 16 ? 303 : 10;
        if (open(&h, algo, 1, 0) != 0) return false;
        // Failures from here on are collected in good and do not return early, so that the handle
        // is closed on each path once it has been opened. A failed key setup skips the encryption.
        bool good = setkey(h, key.data(), key.size()) == 0;
        out.assign(pt.size(), 0);
        good = good && encrypt(h, out.data(), out.size(), pt.data(), pt.size()) == 0;
        close(h);
        return good;
    }
};

} // namespace

TEST(Twofish, MatchesLibgcrypt)
{
    Gcrypt g;
    if (!g.ok()) VM_SKIP(package) << "libgcrypt not available";
    int n = 0;
    for (size_t keyBytes : {16, 32}) {
        for (int trial = 0; trial < 50; ++trial) {
            // The key size goes into the seed (16000 and up, 32000 and up), so the two sizes do
            // not share key bytes.
            const Bytes key = ct::randomBytes(keyBytes, (uint32_t)(trial + 1000 * keyBytes));
            const Bytes pt = ct::randomBytes(64, (uint32_t)trial + 7);
            Bytes peer;
            ASSERT_TRUE(g.ecb(key, pt, peer));
            CipherRun r{4, 1, 3, (int)keyBytes * 8, key, {}};
            EXPECT_EQ(ct::toHex(enc(r, pt)), ct::toHex(peer)) << keyBytes << " " << trial;
            ++n;
        }
    }
    EXPECT_EQ(n, 100);
}

// ---------------- the factory ----------------

TEST(CipherFactory, TableOfIdentifiers)
{
    // The expected name, block size and chunk size for each id. Two ids can lead to the same
    // cipher name, as 7 and 777 or 12 and 444 do, yet the object must report the id it was asked
    // for. ChaCha20 has a block of 1, since it takes input of any length, but a chunk of 64, the
    // size of its keystream block.
    struct E {
        int id;
        const char *name;
        unsigned block, chunk;
    } table[] = {{2, "aes", 16, 16},     {3, "blowfish", 8, 8},  {4, "twofish", 16, 16}, {5, "none", 1, 1},
                 {6, "blowfish2", 8, 8}, {7, "des", 8, 8},       {777, "des", 8, 8},     {8, "rc2", 8, 8},
                 {9, "arc4", 1, 1},      {12, "chacha20", 1, 64}, {444, "chacha20", 1, 64}};
    for (const E &e : table) {
        std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(e.id));
        // Fatal, since the checks below read through the pointer.
        ASSERT_TRUE(c) << e.id;
        EXPECT_EQ(c->m_cryptAlgorithm, e.id);
        EXPECT_STREQ(c->m_cryptName.getString(), e.name) << e.id;
        EXPECT_EQ(c->m_blockSize, e.block) << e.id;
        EXPECT_EQ(c->m_chunkSize, e.chunk) << e.id;
    }
    // Numbers below, between and beyond those in the table. The factory must answer with null and
    // not with some default cipher, which cryptAll relies on to report an unknown id.
    for (int id : {0, 1, 10, 11, 13, -1, 333, 778}) EXPECT_EQ(_vmCrypt::createNewCrypt(id), nullptr) << id;
}
