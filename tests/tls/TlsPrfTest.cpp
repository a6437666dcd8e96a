// The PRFs and the SSL 3.0 derivations against published known answers, OpenSSL's TLS1-PRF
// (openssl kdf) and independent hashlib computations (data/ssl3_kat.py).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "common/VectorFile.h"
#include "tls/TlsPrf.h"
#include "common/TestSkip.h"

using namespace velmora;
using vectors::Bytes;
using vectors::fromHex;
using vectors::toHex;

namespace {

// Runs one derivation and hands back its n output bytes. minor is the second byte of the TLS
// version, 1 for TLS 1.0 up to 3 for TLS 1.2, and prfHash picks the digest only for minor 3.
Bytes prf(int minor, int prfHash, const Bytes &secret, const char *label, const Bytes &seed, size_t n)
{
    // The 0xEE fill makes a short write show: bytes the PRF did not reach stay 0xEE and fail the
    // caller's comparison with the known answer.
    Bytes out(n, 0xEE);
    bool ok = TlsPrf::prfForVersion(minor, prfHash, secret.data(), (unsigned)secret.size(), label, seed.data(),
                                    (unsigned)seed.size(), out.data(), (unsigned)n);
    // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions that
    // return void. After a failure the caller still gets the buffer.
    EXPECT_TRUE(ok);
    return out;
}

// Repeatable test bytes: byte i is i * k + 3 modulo 256, so pattern(3, 13) gives 03 10 1d. Element
// 0 is 03 whatever k is.
Bytes pattern(size_t n, unsigned k)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (unsigned char)(i * k + 3);
    return b;
}

} // namespace

// The P_SHA256 and P_SHA384 known answers circulated with RFC 5246 (secret, seed, label
// "test label").
TEST(TlsPrf, Tls12PublishedVectors)
{
    // 100 bytes are three SHA-256 blocks of 32 and 4 bytes of a fourth, so the cut inside the last
    // block is checked too.
    Bytes s256 = prf(3, 0, fromHex("9bbe436ba940f017b17652849a71db35"), "test label",
                     fromHex("a0ba9f936cda311827a6f796ffd5198c"), 100);
    EXPECT_EQ(toHex(s256),
              "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14baf9af0fa0"
              "22f7077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e5a5110fff70187347b66");
    // 148 bytes are three SHA-384 blocks of 48 and 4 bytes of a fourth.
    Bytes s384 = prf(3, TlsPrf::kPrfSha384, fromHex("b80b733d6ceefcdc71566ea48e5567df"), "test label",
                     fromHex("cd665cf6a8447dd6ff8b27555edb7465"), 148);
    EXPECT_EQ(toHex(s384),
              "7b0c18e9ced410ed1804f2cfa34a336a1c14dffb4900bb5fd7942107e81c83cde9ca0faa60be9fe34f82b1233c9146a0e534"
              "cb400fed2700884f9dc236f80edd8bfa961144c9e8d792eca722a7b32fc3d416d473ebc2c5fd4abfdad05d9184259b5bf8cd"
              "4d90fa0d31e2dec479e4f1a26066f2eea9a69236a3e52655c9e9aee691c8f3a26854308d5eaa3be85e0990703d73e56f");
    // Any PRF hash value other than 2 means SHA-256.
    EXPECT_EQ(prf(3, 7, fromHex("9bbe436ba940f017b17652849a71db35"), "test label",
                  fromHex("a0ba9f936cda311827a6f796ffd5198c"), 100),
              s256);
}

// openssl kdf TLS1-PRF over the three digests, odd and even secret lengths (the MD5/SHA-1 halves
// overlap by one byte for an odd length), short secrets and outputs that are not a multiple of
// the hash length.
TEST(TlsPrf, MatchesOpensslKdf)
{
    std::string probe;
    if (testcommon::runTool("openssl kdf -help 2>&1", nullptr, probe) != 0 && probe.find("kdf") == std::string::npos)
        VM_SKIP(package) << "openssl kdf not available";
    struct Case {
        const char *digest;
        int minor;
        int prfHash;
        // Lengths 1 and 2 both give one-byte halves, the same byte twice for length 1. 129 gives
        // halves of 65 bytes, one past the 64-byte HMAC block of MD5 and SHA-1, so HMAC hashes the
        // key first; 200 does the same for SHA-384 with its 128-byte block.
        size_t secretLen;
        const char *label;
        size_t seedLen;
        size_t outLen;
    } cases[] = {
        {"MD5-SHA1", 1, 0, 48, "master secret", 64, 48},   {"MD5-SHA1", 2, 0, 47, "key expansion", 64, 104},
        {"MD5-SHA1", 1, 0, 1, "client finished", 36, 12},  {"MD5-SHA1", 1, 0, 2, "server finished", 36, 12},
        {"MD5-SHA1", 1, 0, 129, "extended master secret", 36, 48},
        {"SHA256", 3, 0, 48, "key expansion", 64, 256},    {"SHA256", 3, 0, 33, "master secret", 64, 48},
        {"SHA384", 3, 2, 48, "key expansion", 64, 200},    {"SHA384", 3, 2, 48, "extended master secret", 48, 48},
        {"SHA384", 3, 2, 200, "server finished", 48, 12},
    };
    for (const Case &c : cases) {
        // The multiplier depends on the length, so secrets of different lengths are not just
        // prefixes of one another.
        Bytes secret = pattern(c.secretLen, 7 + (unsigned)c.secretLen);
        Bytes seed = pattern(c.seedLen, 13);
        // TLS1-PRF has no label option here, so the label's bytes go in front of the seed, as the
        // PRF itself joins them: "client finished" (15 bytes) and a 36-byte seed make 51 bytes.
        // The label's terminating null is not part of it.
        std::string hexSeed = toHex((const unsigned char *)c.label, strlen(c.label)) + toHex(seed);
        std::string cmd = std::string("openssl kdf -keylen ") + std::to_string(c.outLen) + " -kdfopt digest:" +
                          c.digest + " -kdfopt hexsecret:" + toHex(secret) +
                          " -kdfopt hexseed:" + hexSeed + " TLS1-PRF";
        std::string out;
        ASSERT_EQ(testcommon::runTool(cmd, nullptr, out), 0) << cmd;
        std::string want;
        // Keeps only the hex digits, in lower case, so separators and line ends in the tool's
        // output do not matter in the comparison with toHex.
        for (char ch : out)
            if (isxdigit((unsigned char)ch))
                want += (char)tolower((unsigned char)ch);
        EXPECT_EQ(toHex(prf(c.minor, c.prfHash, secret, c.label, seed, c.outLen)), want) << cmd;
    }
}

// The work area holds A(i), label and seed: past 128 bytes the PRF writes nothing.
TEST(TlsPrf, OversizedLabelAndSeedLeaveOutputUntouched)
{
    Bytes secret = pattern(48, 3);
    struct Case {
        int minor;
        int prfHash;
        unsigned hashLen;
    } cases[] = {{1, 0, 20}, {3, 0, 32}, {3, 2, 48}};
    for (const Case &c : cases) {
        const char *label = "key expansion";   // 13 bytes
        // The largest seed that still fits beside A(i) and the label: 95 bytes for the 20-byte
        // hash, 83 for 32 and 67 for 48. A longer label in this test needs the 13 changed with it.
        unsigned fit = 128 - c.hashLen - 13;
        Bytes seedOk = pattern(fit, 5), seedBig = pattern(fit + 1, 5);
        Bytes out(32, 0xEE);
        EXPECT_TRUE(TlsPrf::prfForVersion(c.minor, c.prfHash, secret.data(), 48, label, seedOk.data(), fit, out.data(),
                                          32));
        // Shows that the accepted call really wrote, so the unchanged buffer below is a result of
        // the refusal.
        EXPECT_NE(out, Bytes(32, 0xEE));
        Bytes untouched(32, 0xEE);
        EXPECT_FALSE(TlsPrf::prfForVersion(c.minor, c.prfHash, secret.data(), 48, label, seedBig.data(), fit + 1,
                                           untouched.data(), 32));
        EXPECT_EQ(untouched, Bytes(32, 0xEE)) << c.hashLen;
    }
    // A null output with 12 bytes asked for has to return false and not be written through.
    EXPECT_FALSE(TlsPrf::tls12Prf(0, secret.data(), 48, "x", nullptr, 0, nullptr, 12));
}

TEST(TlsPrf, Ssl3KnownAnswers)
{
    std::vector<vectors::Record> recs = vectors::load(std::string(VELMORA_TEST_DATA_DIR) + "/ssl3_kat.txt");
    // The exact count keeps an empty or shortened vector file from passing with few or no rounds
    // of the loop.
    ASSERT_EQ(recs.size(), 3u);
    for (const vectors::Record &r : recs) {
        Bytes pre = fromHex(r.get("PRE")), cr = fromHex(r.get("CR")), sr = fromHex(r.get("SR"));
        Bytes ms(48);
        ASSERT_TRUE(TlsPrf::ssl3MasterSecret(pre.data(), (unsigned)pre.size(), cr.data(), sr.data(), ms.data()));
        EXPECT_EQ(toHex(ms), r.get("MASTER"));
        Bytes kb(256);
        // The randoms change places here: the SSL 3.0 master secret hashes client random then
        // server random, the key block server random first. Swapping them gives wrong keys without
        // an error.
        ASSERT_TRUE(TlsPrf::ssl3KeyBlock(ms.data(), sr.data(), cr.data(), kb.data(), 256));
        EXPECT_EQ(toHex(kb), r.get("KEYBLOCK"));
        // 40 bytes end in the middle of the third 16-byte MD5 block. The result must be the first
        // 40 bytes, 80 hex digits, of the long key block.
        Bytes part(40);
        ASSERT_TRUE(TlsPrf::ssl3KeyBlock(ms.data(), sr.data(), cr.data(), part.data(), 40));
        EXPECT_EQ(toHex(part), r.get("KEYBLOCK").substr(0, 80));
        Bytes msgs = fromHex(r.get("MSGS"));
        // 16 bytes of MD5 followed by 20 of SHA-1. The buffer is reused for the three hashes
        // below, each compared before the next call overwrites it.
        Bytes fin(36);
        ASSERT_TRUE(TlsPrf::ssl3FinishedHash(msgs.data(), (unsigned)msgs.size(), "CLNT", ms.data(), fin.data()));
        EXPECT_EQ(toHex(fin), r.get("CLNT"));
        ASSERT_TRUE(TlsPrf::ssl3FinishedHash(msgs.data(), (unsigned)msgs.size(), "SRVR", ms.data(), fin.data()));
        EXPECT_EQ(toHex(fin), r.get("SRVR"));
        // Without a sender the hash covers only the messages, master secret and padding, the form
        // SSL 3.0 uses for CertificateVerify.
        ASSERT_TRUE(TlsPrf::ssl3FinishedHash(msgs.data(), (unsigned)msgs.size(), nullptr, ms.data(), fin.data()));
        EXPECT_EQ(toHex(fin), r.get("NOSENDER"));
    }
    // One byte past the limit: the 256 bytes accepted above are 16 rounds of 16 MD5 bytes, and 257
    // would need a seventeenth.
    Bytes big(257);
    Bytes ms(48, 1), r32(32, 2);
    EXPECT_FALSE(TlsPrf::ssl3KeyBlock(ms.data(), r32.data(), r32.data(), big.data(), 257));
}
