// X25519 (RFC 7748) and Ed25519 (RFC 8032) arithmetic against the published vectors and the
// sign.input file of python3-cryptography-vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/VectorFile.h"
#include "foundation/LogBase.h"
#include "pubkey/Curve25519.h"
#include "common/TestSkip.h"

using velmora::_vmCurve25519b;
using velmora::_vmSignEd25519;
using velmora::LogNull;
using vectors::Bytes;
using vectors::fromHex;
using vectors::toHex;

namespace {

const char *kVectorDir = "/usr/share/python3-cryptography-vectors";
const char *kVectorDir2 = "/usr/lib/python3/dist-packages/cryptography_vectors";

// Returns the first place where the file can be opened, trying kVectorDir2 before kVectorDir, or
// an empty string when neither has it. The tests then skip.
std::string vectorPath(const std::string &rel)
{
    for (const char *d : {kVectorDir2, kVectorDir}) {
        std::string p = std::string(d) + "/" + rel;
        std::ifstream f(p);
        if (f)
            return p;
    }
    return std::string();
}

// x25519 takes bare pointers, so both strings must hold 64 hex digits; a shorter one would make it
// read past the end.
std::string x25519Hex(const std::string &k, const std::string &u)
{
    Bytes kb = fromHex(k), ub = fromHex(u);
    unsigned char out[32];
    _vmCurve25519b::x25519(out, kb.data(), ub.data());
    return toHex(out, 32);
}

// One step replaces k by X25519(k, u) and u by the old k. The result goes to r first, since k is
// still needed for the copy to u; swapping the two memcpy calls would put the new value in both.
void iterate(unsigned char *k, unsigned char *u, long n)
{
    unsigned char r[32];
    for (long i = 0; i < n; ++i) {
        _vmCurve25519b::x25519(r, k, u);
        memcpy(u, k, 32);
        memcpy(k, r, 32);
    }
}

} // namespace

TEST(X25519, Rfc7748ScalarMultiplication)
{
    EXPECT_EQ(x25519Hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                        "e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    // Its u-coordinate has bit 255 set: masked as RFC 7748 section 5 says.
    EXPECT_EQ(x25519Hex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                        "e52e2b49691047769a1e3394e37da934822ab8a627a856c8c0caa7a29a469442"),
              "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

TEST(X25519, Rfc7748FileVectors)
{
    std::string p = vectorPath("asymmetric/X25519/rfc7748.txt");
    if (p.empty())
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    std::vector<vectors::Record> recs = vectors::load(p);
    ASSERT_GE(recs.size(), 2u);
    for (const vectors::Record &r : recs)
        EXPECT_EQ(x25519Hex(r.get("INPUT_SCALAR"), r.get("INPUT_U")), r.get("OUTPUT_U")) << r.get("COUNT");
}

TEST(X25519, Rfc7748Iterations)
{
    unsigned char k[32] = {9}, u[32] = {9};
    iterate(k, u, 1);
    EXPECT_EQ(toHex(k, 32), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    // Continues from the state after one step, so 999 more make the 1000 iterations of the
    // published value.
    iterate(k, u, 999);
    EXPECT_EQ(toHex(k, 32), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// A million ladder steps: run by hand with --gtest_also_run_disabled_tests.
TEST(X25519, DISABLED_Rfc7748MillionIterations)
{
    unsigned char k[32] = {9}, u[32] = {9};
    iterate(k, u, 1000000);
    EXPECT_EQ(toHex(k, 32), "7c3911e0ab2586fd864497297e575e6f3bc601c0883c30df5f4dd2d24f665424");
}

TEST(X25519, Rfc7748DiffieHellman)
{
    LogNull log;
    Bytes a = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    Bytes b = fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    unsigned char apub[32], apriv[32], bpub[32], bpriv[32], k1[32], k2[32];
    // The first argument becomes the private key, which makes the pair repeatable and lets the
    // public keys be compared with the published ones.
    ASSERT_TRUE(_vmCurve25519b::genKeyAgreePair(a.data(), apub, apriv, log));
    ASSERT_TRUE(_vmCurve25519b::genKeyAgreePair(b.data(), bpub, bpriv, log));
    EXPECT_EQ(toHex(apub, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bpub, 32), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    // The private key is stored unclamped.
    EXPECT_EQ(0, memcmp(apriv, a.data(), 32));
    ASSERT_TRUE(_vmCurve25519b::genSharedSecret(apriv, bpub, k1, log));
    ASSERT_TRUE(_vmCurve25519b::genSharedSecret(bpriv, apub, k2, log));
    EXPECT_EQ(toHex(k1, 32), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(toHex(k2, 32), toHex(k1, 32));
}

TEST(X25519, LowOrderPeerAndNullPointers)
{
    LogNull log;
    Bytes a = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    unsigned char zero[32] = {0}, one[32] = {1}, out[32];
    // The 0xAA fill shows that the refused call below writes zeros itself rather than leaving the
    // buffer alone.
    memset(out, 0xAA, 32);
    // The points 0 and 1 have low order. A clamped scalar is a multiple of 8, so the product is
    // zero for any private key and carries no secret, and the call must report failure.
    EXPECT_FALSE(_vmCurve25519b::genSharedSecret(a.data(), zero, out, log));
    EXPECT_EQ(toHex(out, 32), std::string(64, '0'));
    EXPECT_FALSE(_vmCurve25519b::genSharedSecret(a.data(), one, out, log));
    // p itself (and p + 1 with the top bit masked) is the point 0 (and 1) again.
    Bytes p = fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    EXPECT_FALSE(_vmCurve25519b::genSharedSecret(a.data(), p.data(), out, log));
    EXPECT_FALSE(_vmCurve25519b::genKeyAgreePair(nullptr, out, out, log));
    EXPECT_FALSE(_vmCurve25519b::genKeyAgreePair2(a.data(), nullptr, out, log));
    EXPECT_FALSE(_vmCurve25519b::genSharedSecret(nullptr, zero, out, log));
}

namespace {

struct SignCase {
    Bytes seed, pub, msg, sig;
};

// The fields of a line are separated by colons: seed with public key, public key, message,
// signature with message. If the file is not found, the stream does not open and the list stays
// empty.
std::vector<SignCase> loadSignInput()
{
    std::vector<SignCase> out;
    std::string p = vectorPath("asymmetric/Ed25519/sign.input");
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) {
        std::vector<std::string> parts;
        size_t s = 0;
        for (size_t i = 0; i <= line.size(); ++i)
            if (i == line.size() || line[i] == ':') {
                parts.push_back(line.substr(s, i - s));
                s = i + 1;
            }
        if (parts.size() < 4)
            continue;
        SignCase c;
        // The field holds 64 bytes, seed then public key; the first 64 hex digits are the seed's
        // 32 bytes.
        c.seed = fromHex(parts[0].substr(0, 64));
        c.pub = fromHex(parts[1]);
        c.msg = fromHex(parts[2]);
        // The message is repeated behind the signature, so just the first 128 digits, 64 bytes,
        // are taken.
        c.sig = fromHex(parts[3].substr(0, 128));
        out.push_back(c);
    }
    return out;
}

// Builds the 64-byte key the signing functions expect: the seed followed by the public key.
// Signing refuses a public half that does not belong to the seed.
Bytes signingKey(const Bytes &seed, const Bytes &pub)
{
    Bytes sk(seed);
    sk.insert(sk.end(), pub.begin(), pub.end());
    return sk;
}

// Feeds ed25519_sign_open its combined form, signature then message. True means that it accepted
// and that exactly msg came out at the start of the buffer. mlenOut and bufOut are set on failure
// as well, so tests can check what a refusal leaves behind.
bool verifyCombined(const Bytes &sig, const Bytes &msg, const Bytes &pub, unsigned long long *mlenOut = nullptr,
                    Bytes *bufOut = nullptr)
{
    Bytes sm(sig);
    sm.insert(sm.end(), msg.begin(), msg.end());
    // The 0x55 fill makes zeroing by a refused call visible.
    Bytes m(sm.size() + 64, 0x55);
    unsigned long long mlen = 0;
    bool ok = _vmSignEd25519::ed25519_sign_open(m.data(), &mlen, sm.data(), sm.size(), pub.data());
    if (ok && (mlen != msg.size() || (!msg.empty() && memcmp(m.data(), msg.data(), msg.size()) != 0)))
        ok = false;
    if (mlenOut)
        *mlenOut = mlen;
    if (bufOut)
        *bufOut = m;
    return ok;
}

} // namespace

TEST(Ed25519, Rfc8032Vectors)
{
    struct {
        const char *seed, *pub, *msg, *sig;
    } cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    LogNull log;
    for (auto &c : cases) {
        Bytes seed = fromHex(c.seed), msg = fromHex(c.msg);
        unsigned char pub[32], priv[32];
        // genKeyAgreePair2 makes the Ed25519 pair. priv is the plain seed, so the signing key has
        // to be put together from both halves.
        ASSERT_TRUE(_vmCurve25519b::genKeyAgreePair2(seed.data(), pub, priv, log));
        EXPECT_EQ(toHex(pub, 32), c.pub);
        EXPECT_EQ(0, memcmp(priv, seed.data(), 32));
        Bytes sk = signingKey(seed, Bytes(pub, pub + 32));
        Bytes sm(msg.size() + 64);
        unsigned long long smlen = 0;
        ASSERT_TRUE(_vmSignEd25519::ed25519_sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data()));
        EXPECT_EQ(smlen, msg.size() + 64);
        EXPECT_EQ(toHex(sm.data(), 64), c.sig);
        EXPECT_TRUE(msg.empty() || memcmp(sm.data() + 64, msg.data(), msg.size()) == 0);
        EXPECT_TRUE(verifyCombined(fromHex(c.sig), msg, Bytes(pub, pub + 32)));
    }
}

TEST(Ed25519, SignInputFile)
{
    std::vector<SignCase> cases = loadSignInput();
    if (cases.empty())
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    // 1024 cases and a last message of 1023 bytes show that the file was read to its end.
    EXPECT_EQ(cases.size(), 1024u);
    size_t n = 0;
    for (const SignCase &c : cases) {
        unsigned char pub[32];
        _vmCurve25519b::ed25519PublicKey(c.seed.data(), pub);
        ASSERT_EQ(toHex(pub, 32), toHex(c.pub)) << n;
        unsigned char sig[64];
        Bytes sk = signingKey(c.seed, c.pub);
        ASSERT_TRUE(_vmSignEd25519::signDetached(sig, c.msg.data(), c.msg.size(), sk.data()));
        ASSERT_EQ(toHex(sig, 64), toHex(c.sig)) << n;
        ASSERT_TRUE(_vmSignEd25519::verifyDetached(c.sig.data(), c.msg.data(), c.msg.size(), c.pub.data())) << n;
        // An empty message has no byte to change; for the others one flipped bit in the middle
        // must break the signature.
        if (!c.msg.empty()) {
            Bytes bad(c.msg);
            bad[bad.size() / 2] ^= 1;
            ASSERT_FALSE(_vmSignEd25519::verifyDetached(c.sig.data(), bad.data(), bad.size(), c.pub.data())) << n;
        }
        ++n;
    }
    EXPECT_EQ(cases.back().msg.size(), 1023u);
}

TEST(Ed25519, SignatureMalleabilityAndShortInput)
{
    Bytes pub = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    Bytes sig = fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    Bytes msg;
    ASSERT_TRUE(verifyCombined(sig, msg, pub));
    // S + L is below 2^253 but not canonical: refused.
    Bytes L = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    Bytes sl(sig);
    // Adds L to S, the second half of the signature, as little-endian numbers. The first byte
    // gives 5f + ed = 14c: 4c is stored and 1 is carried into the next byte.
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned s = sl[32 + i] + L[i] + carry;
        sl[32 + i] = (unsigned char)s;
        carry = s >> 8;
    }
    // The last byte becomes 0b + 10 = 1b, so the top three bits stay clear. A test of these bits
    // alone would let the value through; refusing it takes a comparison with L.
    ASSERT_LT(sl[63], 32);
    unsigned long long mlen = 0;
    Bytes buf;
    EXPECT_FALSE(verifyCombined(sl, msg, pub, &mlen, &buf));
    // A refusal reports all ones and not 0, since 0 is the length of a valid empty message, as in
    // the accepted case above.
    EXPECT_EQ(mlen, ~0ULL);
    // S with the top bits set.
    Bytes hi(sig);
    hi[63] |= 0x20;
    EXPECT_FALSE(verifyCombined(hi, msg, pub));
    // A 63-byte signed message: refused, buffer zeroed over its length.
    Bytes sm(sig.begin(), sig.begin() + 63);
    Bytes m(64 + 63, 0x55);
    mlen = 0;
    EXPECT_FALSE(_vmSignEd25519::ed25519_sign_open(m.data(), &mlen, sm.data(), sm.size(), pub.data()));
    EXPECT_EQ(mlen, ~0ULL);
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(m[i], 0);
    // A changed R.
    Bytes r(sig);
    r[0] ^= 1;
    EXPECT_FALSE(verifyCombined(r, msg, pub, &mlen, &buf));
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(buf[i], 0);
}

TEST(Ed25519, PublicKeyDecoding)
{
    Bytes sig(64, 0), msg;
    // y = 2 has no x on the curve: refused.
    Bytes noRoot(32, 0);
    noRoot[0] = 2;
    EXPECT_FALSE(verifyCombined(sig, msg, noRoot));
    // The neutral point (y = 1) decodes; with R = neutral and S = 0 the equation holds.
    Bytes neutral(32, 0);
    neutral[0] = 1;
    Bytes s0(64, 0);
    // The R half encodes y = 1 and the S half stays 0. The key is neutral too, so its multiple by
    // the hash vanishes and both sides are the neutral point whatever the hash is.
    s0[0] = 1;
    EXPECT_TRUE(verifyCombined(s0, msg, neutral));
}

TEST(Ed25519, WrongStoredPublicKeyIsRefused)
{
    Bytes seed = fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    Bytes other = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    // The stored public half comes from another seed. R depends on the seed and the message, but
    // the hash also takes in the public key, so signing with a mismatched half would give a second
    // S for the same R, and two such values reveal the secret scalar.
    Bytes sk = signingKey(seed, other);
    unsigned char sm[64 + 3];
    unsigned long long smlen = 99;
    const unsigned char msg[3] = {1, 2, 3};
    EXPECT_FALSE(_vmSignEd25519::ed25519_sign(sm, &smlen, msg, 3, sk.data()));
    EXPECT_EQ(smlen, 0u);
    unsigned char sig[64];
    EXPECT_FALSE(_vmSignEd25519::signDetached(sig, msg, 3, sk.data()));
}

TEST(Ed25519, ConstantTimeCompare)
{
    unsigned char a[32] = {0}, b[32] = {0};
    EXPECT_EQ(velmora::crypto_verify_32(a, b), 0);
    // A difference in the top bit of the last byte and one in the low bit of the first must both
    // give -1, so neither position nor bit weight may be lost while the differences are folded
    // together.
    b[31] = 0x80;
    EXPECT_EQ(velmora::crypto_verify_32(a, b), -1);
    b[31] = 0;
    b[0] = 1;
    EXPECT_EQ(velmora::crypto_verify_32(a, b), -1);
}
