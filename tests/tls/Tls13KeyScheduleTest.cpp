// The TLS 1.3 key schedule: HKDF against the RFC 5869 vectors, HKDF-Expand-Label and the
// derived stage secrets against OpenSSL's TLS13-KDF, and the key shares of every offered group
// (two sides of each agree; bad server shares are refused).
#include <gtest/gtest.h>

#include <string>

#include "TlsTestUtil.h"
#include "crypto/Hash.h"
#include "pubkey/EccKey.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/Tls13KeyShare.h"
#include "net/SocketParams.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

std::string hexOf(const unsigned char *p, unsigned n) { return toHex(p, n); }

// Hex digits of the bytes from "from" up to but not including "to": range(0xb0, 0x100) ends with
// ff. "to" must not pass 0x100, as b has room for two digits.
std::string range(int from, int to)
{
    std::string s;
    for (int i = from; i < to; ++i) {
        char b[3];
        snprintf(b, sizeof(b), "%02x", i);
        s += b;
    }
    return s;
}

// RFC 5869 appendix A, test cases 1 to 4 (SHA-256: 7, SHA-1: 1).
TEST(Tls13KeySchedule, HkdfMatchesRfc5869)
{
    const struct {
        int hash;
        std::string ikm, salt, info;
        unsigned len;
        const char *prk, *okm;
    } cases[] = {
        {7, std::string(44, '0'), "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {7, range(0, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82,
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c"
         "2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {7, std::string(44, '0'), "", "", 42, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
        {1, std::string(22, '0'), "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
         "9b6c18c432a7bf8f0e71c8eb88f4b30baa2ba243",
         "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896"},
    };
    for (const auto &c : cases) {
        std::string ikmHex = c.ikm;
        // An ikm written with '0' digits only gives just the length: each pair becomes 0b, so 44
        // digits turn into 22 bytes of 0x0b. The range() input holds other digits and is used as
        // it is.
        if (ikmHex.find_first_not_of('0') == std::string::npos)
            for (size_t i = 0; i < ikmHex.size(); i += 2)
                ikmHex.replace(i, 2, "0b");
        SCOPED_TRACE(c.okm);
        const DataBuffer ikm = fromHex(ikmHex), salt = fromHex(c.salt), info = fromHex(c.info);
        DataBuffer prk;
        ASSERT_TRUE(Tls13KeySchedule::hkdfExtract(c.hash, salt.getData2(), salt.getSize(), ikm.getData2(),
                                                  ikm.getSize(), prk));
        EXPECT_EQ(c.prk, toHex(prk));
        // Has to hold the longest output in the table, 82 bytes.
        unsigned char okm[100];
        ASSERT_TRUE(Tls13KeySchedule::hkdfExpand(c.hash, prk.getData2(), prk.getSize(), info.getData2(),
                                                 info.getSize(), okm, c.len));
        EXPECT_EQ(c.okm, hexOf(okm, c.len));
    }
    // Lengths out of range, and a missing output.
    unsigned char out[8];
    const unsigned char key[32] = {1};
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpand(7, key, 32, nullptr, 0, out, 0));
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpand(7, key, 32, nullptr, 0, nullptr, 8));
    // HKDF allows at most 255 hash blocks, 255 * 32 = 8160 bytes with SHA-256, so 8161 is refused.
    // out has only 8 bytes, so the refusal has to come before the output is written.
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpand(7, key, 32, nullptr, 0, out, 255 * 32 + 1));
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpand(99, key, 32, nullptr, 0, out, 8));
}

bool hasOpenssl() { return system("openssl version > /dev/null 2>&1") == 0; }

// Asks the openssl program for one HKDF-Expand-Label value. EXPAND_ONLY takes secret as the
// pseudorandom key, ctx is the context already in hex, and the label prefix of RFC 8446 goes in
// apart, so callers pass the bare label as for hkdfExpandLabel. With stderr dropped, a failed run
// leaves an empty string, which makes the caller's comparison fail.
std::string opensslTls13Kdf(const char *digest, const DataBuffer &secret, const char *label, const std::string &ctx,
                            unsigned len)
{
    std::string labelHex;
    // In hex, a label with spaces such as "c hs traffic" passes through the shell as one word.
    for (const char *p = label; *p; ++p) {
        char b[3];
        snprintf(b, sizeof(b), "%02x", (unsigned char)*p);
        labelHex += b;
    }
    const std::string cmd = std::string("openssl kdf -keylen ") + std::to_string(len) + " -kdfopt digest:" + digest +
                            " -kdfopt mode:EXPAND_ONLY -kdfopt hexkey:" + toHex(secret) +
                            " -kdfopt hexprefix:746c73313320 -kdfopt hexlabel:" + labelHex +
                            " -kdfopt hexdata:" + ctx + " TLS13-KDF 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (f && fgets(buf, sizeof(buf), f))
        out += buf;
    if (f)
        pclose(f);
    // Keeps only the hex digits, in lower case, to match toHex: 0A:1F becomes 0a1f.
    std::string hex;
    for (char ch : out)
        if (isxdigit((unsigned char)ch))
            hex += (char)tolower((unsigned char)ch);
    return hex;
}

TEST(Tls13KeySchedule, ExpandLabelAndStagesMatchOpensslTls13Kdf)
{
    if (!hasOpenssl())
        VM_SKIP(package) << "openssl is not installed";
    for (int hash : {7, 2}) {
        const char *digest = hash == 7 ? "SHA256" : "SHA384";
        // 32 bytes for SHA-256 and 48 for SHA-384; every secret of the schedule has this length.
        const unsigned hl = Tls13KeySchedule::hashLength(hash);
        SCOPED_TRACE(digest);
        DataBuffer early, shared, hs, master, th;
        ASSERT_TRUE(Tls13KeySchedule::earlySecret(hash, early));
        ASSERT_EQ(hl, early.getSize());
        // The early secret without a PSK is HKDF-Extract(0, 0), a fixed value per hash.
        if (hash == 7) {
            EXPECT_EQ("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a", toHex(early));
        }
        // 31 characters and the terminating NUL make the 32 bytes.
        shared.append("a 32-byte (EC)DHE shared secret", 32);
        // Each stage derives a salt from the previous secret with the label "derived" and extracts
        // the new input with it. The second call has no input (null), for which the RFC 8446
        // schedule uses a hash length of zero bytes. The steps of the first call are redone one by
        // one below and have to end at hs.
        ASSERT_TRUE(Tls13KeySchedule::nextStageSecret(hash, early, &shared, hs));
        ASSERT_TRUE(Tls13KeySchedule::nextStageSecret(hash, hs, nullptr, master));
        // derived = Derive-Secret(early, "derived", ""), cross-checked with OpenSSL.
        DataBuffer emptyHash, derived, prk;
        ASSERT_TRUE(Tls13KeySchedule::hashOf(hash, nullptr, 0, emptyHash));
        // A null transcript means the hash of the empty string as context, which is why OpenSSL is
        // given emptyHash and not an empty context.
        ASSERT_TRUE(Tls13KeySchedule::deriveSecret(hash, early, "derived", nullptr, derived));
        EXPECT_EQ(opensslTls13Kdf(digest, early, "derived", toHex(emptyHash), hl), toHex(derived));
        ASSERT_TRUE(Tls13KeySchedule::hkdfExtract(hash, derived.getData2(), hl, shared.getData2(), shared.getSize(),
                                                  prk));
        EXPECT_EQ(toHex(prk), toHex(hs));
        ASSERT_TRUE(Tls13KeySchedule::hashOf(hash, (const unsigned char *)"transcript", 10, th));
        DataBuffer cts, key, iv, upd;
        ASSERT_TRUE(Tls13KeySchedule::deriveSecret(hash, hs, "c hs traffic", &th, cts));
        EXPECT_EQ(opensslTls13Kdf(digest, hs, "c hs traffic", toHex(th), hl), toHex(cts));
        // 16 and 12 are the AES-128-GCM key and IV sizes, used with both hashes. The wanted length
        // is part of the expanded label, so OpenSSL has to be asked for the same lengths.
        ASSERT_TRUE(Tls13KeySchedule::trafficKeys(hash, cts, 16, 12, key, iv));
        EXPECT_EQ(opensslTls13Kdf(digest, cts, "key", "", 16), toHex(key));
        EXPECT_EQ(opensslTls13Kdf(digest, cts, "iv", "", 12), toHex(iv));
        // updateTrafficSecret replaces cts in place, so the old value is kept first: the new
        // secret is expanded from the old one.
        const std::string before = toHex(cts);
        ASSERT_TRUE(Tls13KeySchedule::updateTrafficSecret(hash, cts));
        EXPECT_EQ(opensslTls13Kdf(digest, fromHex(before), "traffic upd", "", hl), toHex(cts));
        // Finished: HMAC(finished key, transcript hash).
        DataBuffer fin, fk;
        ASSERT_TRUE(Tls13KeySchedule::finishedVerifyData(hash, cts, th, fin));
        EXPECT_EQ(hl, fin.getSize());
        ASSERT_TRUE(Tls13KeySchedule::hkdfExpandLabel(hash, cts, "finished", nullptr, 0, hl, fk));
        EXPECT_EQ(opensslTls13Kdf(digest, cts, "finished", "", hl), toHex(fk));
    }
    // Labels and lengths out of range.
    DataBuffer s, out;
    s.append("0123456789abcdef0123456789abcdef", 32);
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpandLabel(7, s, "key", nullptr, 0, 0, out));
    // The limit is hkdfExpandLabel's own: HKDF with SHA-256 could give 256 bytes. The last call of
    // this group passes out, which no successful call has filled, as the secret.
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpandLabel(7, s, "key", nullptr, 0, 256, out));
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpandLabel(7, s, nullptr, nullptr, 0, 16, out));
    EXPECT_FALSE(Tls13KeySchedule::updateTrafficSecret(7, out));
}

TEST(Tls13KeyShare, EveryOfferedGroupAgreesAndBadSharesAreRefused)
{
    LogNull log;
    for (unsigned group : {29u, 23u, 24u, 25u}) {
        SCOPED_TRACE(group);
        DataBuffer privA, privB, pubA, pubB, secretA, secretB;
        // The test owns the keys that makeShare hands back and deletes them at the end of each
        // round; they start as null, for which delete does nothing.
        _vmEccKey *ecA = nullptr, *ecB = nullptr;
        ASSERT_TRUE(Tls13KeyShare::makeShare(group, nullptr, privA, ecA, pubA, log));
        ASSERT_TRUE(Tls13KeyShare::makeShare(group, nullptr, privB, ecB, pubB, log));
        EXPECT_EQ(Tls13KeyShare::shareLength(group), pubA.getSize());
        ASSERT_TRUE(Tls13KeyShare::sharedSecret(group, privA, ecA, pubB.getData2(), pubB.getSize(), secretA, log));
        ASSERT_TRUE(Tls13KeyShare::sharedSecret(group, privB, ecB, pubA.getData2(), pubA.getSize(), secretB, log));
        EXPECT_TRUE(secretA.equals(secretB));
        // An uncompressed point is one format byte, X and Y, and the secret is X alone: (65 - 1) /
        // 2 = 32 bytes for P-256, 48 for P-384 and (133 - 1) / 2 = 66 for P-521.
        EXPECT_EQ(group == 29 ? 32u : (Tls13KeyShare::shareLength(group) - 1) / 2, secretA.getSize());
        // One byte short, and (for the curves) a point off the curve.
        EXPECT_FALSE(
            Tls13KeyShare::sharedSecret(group, privA, ecA, pubB.getData2(), pubB.getSize() - 1, secretA, log));
        DataBuffer bad;
        bad.append(pubB);
        // Changes the lowest bit of Y. One X has at most two matching Y values, so the point
        // leaves the curve.
        bad.getData2()[bad.getSize() - 1] ^= 1;
        // X25519 is left out because it takes any 32 bytes as a coordinate, so a changed bit is no
        // error there.
        if (group != 29) {
            EXPECT_FALSE(Tls13KeyShare::sharedSecret(group, privA, ecA, bad.getData2(), bad.getSize(), secretA, log));
        }
        delete ecA;
        delete ecB;
    }
    // An all-zero X25519 share (small order) gives no secret.
    DataBuffer priv, pub, secret;
    _vmEccKey *none = nullptr;
    ASSERT_TRUE(Tls13KeyShare::makeShare(29, nullptr, priv, none, pub, log));
    const unsigned char zero[32] = {0};
    EXPECT_FALSE(Tls13KeyShare::sharedSecret(29, priv, none, zero, 32, secret, log));
    EXPECT_FALSE(Tls13KeyShare::makeShare(30, nullptr, priv, none, pub, log));
    // A fixed private key gives the RFC 7748 section 6.1 public key.
    const DataBuffer alice = fromHex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
    // pub was already filled by an earlier makeShare, so the comparison also shows that the output
    // is replaced and not appended to.
    ASSERT_TRUE(Tls13KeyShare::makeShare(29, &alice, priv, none, pub, log));
    EXPECT_EQ("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a", toHex(pub));
}

// The test seam fixes the hello random and the key share's private keys, so a ClientHello
// (and with it a whole handshake) can be reproduced from a published trace.
TEST(Tls13KeyShare, TestSeamFixesRandomAndShares)
{
    // Lives outside the loop because the protocol object of each run is given a pointer to it.
    Tls13TestSeam seam;
    seam.m_clientRandom.append(fromHex(std::string(64, 'a')));
    seam.m_privateKey.append(fromHex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
    DataBuffer first;
    for (int run = 0; run < 2; ++run) {
        // A new object for each run, so that equal messages can't come from state kept from the
        // first. The seam is set before the two calls that make the hello, as a random or key
        // drawn earlier would not be the fixed one.
        TlsProtocol p;
        p.m_tls13Allowed = true;
        p.m_tls13Seam = &seam;
        Owned<_clsTls> settings;
        SocketParams sp(nullptr);
        LogNull log;
        DataBuffer msg;
        ASSERT_TRUE(p.initClientHello(false, *settings.p, sp, log));
        ASSERT_TRUE(p.buildClientHelloMessage(false, false, msg, log));
        EXPECT_EQ(std::string(64, 'a'), toHex(p.m_clientHello->m_random));
        EXPECT_EQ("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a", toHex(p.m_x25519Public));
        // The whole message is compared, so a random value anywhere in it that the seam doesn't
        // fix would make the second run fail.
        if (run == 0)
            first.append(msg);
        else
            EXPECT_TRUE(first.equals(msg));
    }
}

} // namespace
