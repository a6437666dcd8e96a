// RSA signatures against published vectors: the CAVP SigVer15 / SigVerPSS verdicts, the
// SigGen15 signatures (deterministic, so each must be the unique preimage of our own v1.5
// block), and the PKCS#1 v1.5 example keys of RSA Laboratories (private keys of 1024 to 1031 and
// 2048 bits, signatures reproduced byte for byte by the CRT primitive).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RsaTestUtil.h"
#include "crypto/Hash.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace rsatest;

namespace {

const std::string kCavp = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/RSA/FIPS_186-2/";

int cavpHashId(const std::string &alg)
{
    if (alg == "SHA1") return 1;
    if (alg == "SHA256") return 7;
    if (alg == "SHA384") return 2;
    if (alg == "SHA512") return 3;
    return 0;  // SHA-224 has no hash id in the library
}

struct SigVerCounts {
    int pass = 0, fail = 0, skipped = 0;
};

SigVerCounts runSigVer(const std::string &file, int padding)
{
    SigVerCounts c;
    const std::vector<vectors::Record> recs = vectors::load(kCavp + file);
    EXPECT_FALSE(recs.empty()) << file;
    std::string n;
    for (const vectors::Record &r : recs) {
        if (r.has("n")) n = r.get("n");
        if (!r.has("S")) continue;
        const int hashId = cavpHashId(r.get("SHAAlg"));
        if (!hashId) {
            ++c.skipped;
            continue;
        }
        rsa_key key;
        setHex(key.n, n);
        setHex(key.e, r.get("e"));
        const vectors::Bytes msg = vectors::fromHex(r.get("Msg"));
        const vectors::Bytes sig = vectors::fromHex(r.get("S"));
        DataBuffer h;
        _vmHash::doHash(msg.data(), (unsigned)msg.size(), hashId, h);
        LogNull log;
        bool verified = false;
        const bool rc = Rsa2::verifyHash(sig.data(), (unsigned)sig.size(), h.getData2(), h.getSize(), hashId, padding,
                                         hashId, verified, key, 0, log);
        const bool want = r.get("Result").rfind("P", 0) == 0;
        EXPECT_EQ(want, rc && verified) << file << " " << r.get("Result") << " " << r.get("SHAAlg");
        if (padding == 3) {
            EXPECT_EQ(want, Rsa2::verifyRsaPss(sig.data(), (unsigned)sig.size(), h.getData2(), h.getSize(), hashId,
                                               hashId, key, log));
        }
        (want ? c.pass : c.fail)++;
    }
    return c;
}

} // namespace

TEST(RsaCavp, SigVer15Verdicts)
{
    if (!fileExists(kCavp + "SigVer15_186-3.rsp")) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const SigVerCounts c = runSigVer("SigVer15_186-3.rsp", 1);
    EXPECT_GT(c.pass, 50);
    EXPECT_GT(c.fail, 200);
}

TEST(RsaCavp, SigVerPssVerdicts)
{
    if (!fileExists(kCavp + "SigVerPSS_186-3.rsp")) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const SigVerCounts c = runSigVer("SigVerPSS_186-3.rsp", 3);
    EXPECT_GT(c.pass, 50);
    EXPECT_GT(c.fail, 200);
}

TEST(RsaCavp, SigGen15SignaturesAreOurBlocks)
{
    if (!fileExists(kCavp + "SigGen15_186-3.rsp")) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    const std::vector<vectors::Record> recs = vectors::load(kCavp + "SigGen15_186-3.rsp");
    std::string n, e;
    int checked = 0;
    for (const vectors::Record &r : recs) {
        if (r.has("n")) n = r.get("n");
        if (r.has("e")) e = r.get("e");
        if (!r.has("S")) continue;
        const int hashId = cavpHashId(r.get("SHAAlg"));
        if (!hashId) continue;
        rsa_key key;
        setHex(key.n, n);
        setHex(key.e, e);
        const vectors::Bytes msg = vectors::fromHex(r.get("Msg"));
        const vectors::Bytes sig = vectors::fromHex(r.get("S"));
        DataBuffer h, di, block, y;
        _vmHash::doHash(msg.data(), (unsigned)msg.size(), hashId, h);
        LogNull log;
        ASSERT_TRUE(Rsa2::buildDigestInfo(hashId, h.getData2(), h.getSize(), true, di));
        ASSERT_TRUE(Pkcs1::v1_5_encode(di.getData2(), di.getSize(), 1, (unsigned)key.get_ModulusBitLen(), block, log));
        // S^e mod n is our block exactly: since RSA is a permutation, S is the one signature our
        // signer produces for this key and message.
        ASSERT_TRUE(Rsa2::exptmod(sig.data(), (unsigned)sig.size(), 0, key, true, y, log));
        EXPECT_EQ(hexOf(block), hexOf(y));
        ++checked;
    }
    EXPECT_EQ(200, checked);
}

TEST(RsaVectors, Pkcs1v15ExamplesSignedByteForByte)
{
    const std::string path = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/RSA/pkcs1v15sign-vectors.txt";
    if (!fileExists(path)) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    std::ifstream in(path);
    std::string line, field, hex;
    std::map<std::string, std::string> cur;
    rsa_key key;
    int keys = 0, sigs = 0;
    std::vector<int> sizes;
    auto flushField = [&]() {
        if (field.empty()) return;
        cur[field] = hex;
        if (field == "Coefficient") {
            // The private key is complete.
            key.clearRsaKey();
            setHex(key.n, cur["Modulus"]);
            setHex(key.e, cur["Public exponent"]);
            setHex(key.d, cur["Exponent"]);
            setHex(key.p, cur["Prime 1"]);
            setHex(key.q, cur["Prime 2"]);
            setHex(key.dP, cur["Prime exponent 1"]);
            setHex(key.dQ, cur["Prime exponent 2"]);
            setHex(key.qInv, cur["Coefficient"]);
            key.m_isPrivate = 1;
            LogNull log;
            EXPECT_TRUE(Rsa2::verify_key(key, log));
            sizes.push_back(key.get_ModulusBitLen());
            ++keys;
        }
        if (field == "Signature") {
            const vectors::Bytes msg = vectors::fromHex(cur["Message to be signed"]);
            DataBuffer h, sig;
            _vmHash::doHash(msg.data(), (unsigned)msg.size(), 1, h);
            LogNull log;
            ASSERT_TRUE(Rsa2::padAndSignHash(h.getData2(), h.getSize(), 1, 1, 0, key, 1, true, sig, log));
            EXPECT_EQ(vectors::toHex(vectors::fromHex(hex)), hexOf(sig)) << "key " << keys;
            bool verified = false;
            EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), sig.getSize(), h.getData2(), h.getSize(), 1, 1, 1, verified,
                                         key, 0, log));
            EXPECT_TRUE(verified);
            ++sigs;
        }
        field.clear();
        hex.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("# ", 0) == 0 && line.size() > 3 && line.find(':') == line.size() - 1 - (line.back() == ' ')) {
            flushField();
            field = line.substr(2, line.find(':') - 2);
            continue;
        }
        if (line.empty() || line[0] == '#' || line[0] == '=') {
            flushField();
            continue;
        }
        if (!field.empty()) hex += line;
    }
    flushField();
    EXPECT_EQ(15, keys);
    EXPECT_EQ(300, sigs);
    EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), 1025));
    EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), 1031));
}

TEST(RsaSign, V15EdgesAndTheDigestInfoOfTheCallersHash)
{
    rsa_key &key = testKey2048();
    LogNull log;
    unsigned char h32[32], h20[20];
    for (int i = 0; i < 32; ++i) h32[i] = (unsigned char)(i * 7 + 1);
    for (int i = 0; i < 20; ++i) h20[i] = (unsigned char)(i * 3 + 5);
    DataBuffer sig;
    ASSERT_TRUE(Rsa2::padAndSignHash(h32, 32, 1, 7, 0, key, 1, false, sig, log));
    EXPECT_EQ(256u, sig.getSize());
    bool verified = false;
    EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), 256, h32, 32, 7, 1, 7, verified, key, 0, log));
    EXPECT_TRUE(verified);
    // Another digest of the same length: checked, not verified.
    unsigned char other[32];
    memcpy(other, h32, 32);
    other[31] ^= 1;
    LogCollect col;
    EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), 256, other, 32, 7, 1, 7, verified, key, 0, col));
    EXPECT_FALSE(verified);
    EXPECT_TRUE(col.has("Hashes do not match!"));
    // A digest of another length, and another hash id of the same length, are refused.
    EXPECT_FALSE(Rsa2::verifyHash(sig.getData2(), 256, h20, 20, 1, 1, 1, verified, key, 0, log));
    EXPECT_FALSE(verified);
    EXPECT_FALSE(Rsa2::verifyHash(sig.getData2(), 256, h32, 32, 20, 1, 20, verified, key, 0, log));  // SHA3-256
    EXPECT_FALSE(verified);
    // MD4 has no DigestInfo OID.
    LogCollect col2;
    unsigned char h16[16] = {1};
    EXPECT_FALSE(Rsa2::padAndSignHash(h16, 16, 1, 8, 0, key, 1, false, sig, col2));
    EXPECT_TRUE(col2.has("No OID available for selected hash algorithm"));
    // A CryptoAPI signature (little-endian) verifies.
    ASSERT_TRUE(Rsa2::padAndSignHash(h32, 32, 1, 7, 0, key, 1, false, sig, log));
    sig.reverseBytes();
    EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), 256, h32, 32, 7, 1, 7, verified, key, 0, log));
    EXPECT_TRUE(verified);
    // Garbage is malformed, not a mismatch.
    DataBuffer junk;
    junk.appendCharN(0x42, 256);
    EXPECT_FALSE(Rsa2::verifyHash(junk.getData2(), 256, h32, 32, 7, 1, 7, verified, key, 0, log));
    bool soft = false;
    EXPECT_FALSE(Rsa2::verifyHashExt(junk.getData2(), 256, h32, 32, 7, 1, 7, verified, key, 0, true, soft, log));
    EXPECT_TRUE(soft);
}

TEST(RsaSign, PssAnySaltLengthAndReversedOrder)
{
    LogNull log;
    unsigned char h[32];
    for (int i = 0; i < 32; ++i) h[i] = (unsigned char)(200 - i);
    for (rsa_key *key : {&testKey2048(), &testKeyOdd()}) {
        for (int salt : {0, 20, 32, -1, 300}) {
            DataBuffer sig;
            ASSERT_TRUE(Rsa2::signPss(h, 32, *key, 7, salt, sig, log)) << salt;
            EXPECT_EQ(key->get_ModulusByteLen(), sig.getSize());
            bool verified = false;
            EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), sig.getSize(), h, 32, 7, 3, 7, verified, *key, 0, log));
            EXPECT_TRUE(verified);
            EXPECT_TRUE(Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), h, 32, 7, 7, *key, log));
            if (salt == 20) {
                sig.reverseBytes();
                EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), sig.getSize(), h, 32, 7, 3, 7, verified, *key, 0, log));
                EXPECT_TRUE(verified);
            }
        }
        DataBuffer sig;
        ASSERT_TRUE(Rsa2::padAndSignHash(h, 32, 3, 7, -1, *key, 1, false, sig, log));
        unsigned char other[32];
        memcpy(other, h, 32);
        other[0] ^= 0x80;
        LogCollect col;
        EXPECT_FALSE(Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), other, 32, 7, 7, *key, col));
        EXPECT_TRUE(col.has("PSS encoding is OK, but hashes do not match"));
    }
}

TEST(RsaSign, TlsSshAndRawForms)
{
    rsa_key &key = testKey2048();
    LogNull log;
    unsigned char data[36];
    for (int i = 0; i < 36; ++i) data[i] = (unsigned char)(i + 9);
    DataBuffer sig;
    ASSERT_TRUE(Rsa2::signSslSig(data, 36, key, sig, log));
    bool verified = false;
    EXPECT_TRUE(Rsa2::verifySslSig(sig.getData2(), sig.getSize(), data, 36, verified, key, log));
    EXPECT_TRUE(verified);
    LogCollect col;
    EXPECT_FALSE(Rsa2::verifySslSig(sig.getData2(), sig.getSize(), data, 20, verified, key, col));
    EXPECT_TRUE(col.has("Decoded length is incorrect."));
    DataBuffer raw, back;
    ASSERT_TRUE(Rsa2::openSslPadAndSignHash(data, 36, key, 1, true, raw, log));
    EXPECT_TRUE(raw.equals(sig));
    ASSERT_TRUE(Rsa2::openSslUnsign(raw.getData2(), raw.getSize(), back, key, 0, log));
    EXPECT_TRUE(back.equals2(data, 36));
    // The SSH form: the DigestInfo names SHA-256 / SHA-512 by its OID.
    unsigned char h64[64];
    for (int i = 0; i < 64; ++i) h64[i] = (unsigned char)(i ^ 0x5A);
    for (int id : {7, 3}) {
        const unsigned len = _vmHash::hashLen(id);
        ASSERT_TRUE(Rsa2::padAndSignHash(h64, len, 1, id, 0, key, 1, false, sig, log));
        EXPECT_TRUE(Rsa2::verifyHashSsh(sig.getData2(), sig.getSize(), h64, len, verified, key, log));
        EXPECT_TRUE(verified);
        DataBuffer unpadded;
        ASSERT_TRUE(Rsa2::unsignSslSig(sig.getData2(), sig.getSize(), h64, len, key, 1, id, unpadded, log));
        DataBuffer di;
        Rsa2::buildDigestInfo(id, h64, len, true, di);
        EXPECT_TRUE(unpadded.equals(di));
        h64[0] ^= 1;
        EXPECT_TRUE(Rsa2::verifyHashSsh(sig.getData2(), sig.getSize(), h64, len, verified, key, log));
        EXPECT_FALSE(verified);
        h64[0] ^= 1;
    }
}
