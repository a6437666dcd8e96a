// DSA and ECDSA signatures are taken in their one DER form only: every other encoding of a
// valid (r, s), and every value outside 0 < r, s < q, fails on every curve and DSA parameter
// set, while the valid signature and its raw r||s form still verify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EccTestUtil.h"
#include "KeyTestLog.h"
#include "SigEncodings.h"
#include "common/VectorFile.h"
#include "crypto/Sha2.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/KeyAsn1Util.h"
#include "common/TestSkip.h"

using namespace ecctest;
using velmora::_vmDsa;
using velmora::dsa_key;

namespace {

// Unsigned big-endian bytes without a sign octet; sigenc adds the 00 itself where the top bit is
// set.
sigenc::Bytes magnitude(const mp_int &m)
{
    DataBuffer d;
    VelmoraMp::mpint_to_db(m, d);
    return sigenc::Bytes(d.getData2(), d.getData2() + d.getSize());
}

DataBuffer toDb(const sigenc::Bytes &b)
{
    DataBuffer d;
    d.append(b.data(), (unsigned)b.size());
    return d;
}

} // namespace

// One key per curve signs under three hashes. Each signature is first shown to be valid, then
// taken apart into r and s, and these are encoded again in each malformed way.
TEST(SigDerStrict, EcdsaEveryCurveRefusesEveryOtherEncoding)
{
    ecctest::TestPrng prng;
    LogNull log;
    // Digests of 32, 48 and 64 bytes are each tried with every listed curve.
    const int hashes[] = {velmora::HashAlg::kSha256, velmora::HashAlg::kSha384, velmora::HashAlg::kSha512};
    for (const char *curve : ecctest::kAllCurves) {
        _vmEccKey key;
        StringBuffer name(curve);
        ASSERT_TRUE(key.generateNewKey(name, prng, log)) << curve;
        for (int hashId : hashes) {
            DataBuffer hash, sig;
            const char msg[] = "the signed message";
            // The terminating NUL is left out, so 18 bytes are hashed.
            ASSERT_TRUE(velmora::_vmHash::doHash(msg, sizeof msg - 1, hashId, hash));
            ASSERT_TRUE(key.eccSignHash(hash.getData2(), hash.getSize(), prng, true, sig, log)) << curve;
            bool valid = false;
            // The return value and the valid flag are separate results, and a signature counts as
            // verified only when both are true.
            ASSERT_TRUE(key.eccVerifyHash(sig.getData2(), sig.getSize(), hash.getData2(), hash.getSize(), valid, log));
            ASSERT_TRUE(valid) << curve;
            ASSERT_TRUE(key.eccVerifyDerHash(sig.getData2(), sig.getSize(), hash.getData2(), hash.getSize(), valid, log));
            ASSERT_TRUE(valid) << curve;

            mp_int r, s;
            ASSERT_TRUE(velmora::keyasn1::parseDerSignature(sig.getData2(), sig.getSize(), r, s, log));
            // The raw r||s form of the same signature verifies through the general call only.
            DataBuffer raw;
            // Both halves have the fixed width m_byteLen, so a short r or s keeps its leading
            // zeros and the boundary between them stays in the middle.
            VelmoraMp::mpint_to_db_fixed(r, (unsigned)key.m_curve.m_byteLen, raw);
            VelmoraMp::mpint_to_db_fixed(s, (unsigned)key.m_curve.m_byteLen, raw);
            EXPECT_TRUE(key.eccVerifyHash(raw.getData2(), raw.getSize(), hash.getData2(), hash.getSize(), valid, log) &&
                        valid)
                << curve;
            EXPECT_FALSE(key.eccVerifyDerHash(raw.getData2(), raw.getSize(), hash.getData2(), hash.getSize(), valid,
                                              log) &&
                         valid)
                << curve;

            // The group order goes in as well, for the cases where r or s equals it or is raised
            // by it.
            const std::vector<sigenc::Case> cases = sigenc::malformed(magnitude(r), magnitude(s), magnitude(key.m_curve.m_n));
            // malformed adds 39 cases unconditionally. The others depend on the body length and on
            // the top bits of r and s, so long signatures yield fewer.
            EXPECT_GE(cases.size(), 38u);
            for (const sigenc::Case &c : cases) {
                const DataBuffer bad = toDb(c.second);
                // Reset before each call, so that a result left from an earlier one cannot count.
                // Either a failed call or a false flag is a refusal.
                bool v = false;
                const bool ran =
                    key.eccVerifyHash(bad.getData2(), bad.getSize(), hash.getData2(), hash.getSize(), v, log);
                EXPECT_FALSE(ran && v) << curve << " hash " << hashId << ": " << c.first;
                v = false;
                const bool ranDer =
                    key.eccVerifyDerHash(bad.getData2(), bad.getSize(), hash.getData2(), hash.getSize(), v, log);
                EXPECT_FALSE(ranDer && v) << curve << " hash " << hashId << ": " << c.first;
            }
        }
    }
}

TEST(SigDerStrict, DsaEveryParameterSetRefusesEveryOtherEncoding)
{
    const std::string path =
        "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/DSA/FIPS_186-3/SigGen.txt";
    std::vector<vectors::Record> recs = vectors::load(path);
    if (recs.empty()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    LogNull log;
    dsa_key key;
    std::string mod;
    int sets = 0, checked = 0;
    std::string lastSet;
    for (const vectors::Record &rec : recs) {
        // The domain parameters stay in key for the records that follow, until another record
        // brings a new P.
        if (rec.has("P")) {
            key.clearDsaKey();
            VelmoraMp::mpint_from_radix(key.p, rec.get("P").c_str(), 16);
            VelmoraMp::mpint_from_radix(key.q, rec.get("Q").c_str(), 16);
            VelmoraMp::mpint_from_radix(key.g, rec.get("G").c_str(), 16);
            auto it = rec.headers.find("mod");
            mod = it == rec.headers.end() ? std::string() : it->second;
        }
        if (!rec.has("Msg") || mod.find("SHA-256") == std::string::npos) continue;
        // Cuts the hash name off: "L=2048, N=256, SHA-256" becomes "L=2048, N=256".
        const std::string set = mod.substr(0, mod.find(", SHA"));
        // Only the previous set is remembered, so this relies on the records of one set standing
        // together.
        if (set == lastSet) continue;  // one signature per parameter set
        lastSet = set;
        VelmoraMp::mpint_from_radix(key.y, rec.get("Y").c_str(), 16);
        key.keyType = 0;
        key.setGroupSizeFromQ();
        vectors::Bytes msg = vectors::fromHex(rec.get("Msg"));
        unsigned char h[32];
        ASSERT_TRUE(velmora::_vmSha2::calcVariant_bytes(256, msg.data(), (unsigned)msg.size(), h));
        // An odd digit count gets a leading 0 so the digits pair into bytes: "ABC" becomes 0A BC.
        // minimal then strips leading zero bytes.
        const sigenc::Bytes r = sigenc::minimal(vectors::fromHex(rec.get("R").size() % 2 ? "0" + rec.get("R") : rec.get("R")));
        const sigenc::Bytes s = sigenc::minimal(vectors::fromHex(rec.get("S").size() % 2 ? "0" + rec.get("S") : rec.get("S")));
        const DataBuffer good = toDb(sigenc::der(r, s));
        bool valid = false;
        // The good signature must verify first; otherwise the refusals below could come from a
        // wrong key or digest.
        ASSERT_TRUE(_vmDsa::verify_hash(good.getData2(), good.getSize(), h, 32, key, valid, log)) << set;
        ASSERT_TRUE(valid) << set;
        ++sets;
        for (const sigenc::Case &c : sigenc::malformed(r, s, magnitude(key.q))) {
            const DataBuffer bad = toDb(c.second);
            bool v = false;
            const bool ran = _vmDsa::verify_hash(bad.getData2(), bad.getSize(), h, 32, key, v, log);
            EXPECT_FALSE(ran && v) << set << ": " << c.first;
            ++checked;
        }
    }
    EXPECT_EQ(sets, 4);
    // These r and s are short enough that the length-dependent cases apply too, giving at least 42
    // per set: 4 * 42 = 168, above the 160 required.
    EXPECT_GT(checked, 4 * 40);
}

// The reader on its own: the exact DER form and the reasons of a refusal.
TEST(SigDerStrict, ParserAcceptsOnlyTheDerForm)
{
    keytest::TextLog log;
    mp_int r, s;
    // SEQUENCE of 6 bytes holding 02 01 01 and 02 01 02, so r = 1 and s = 2.
    const vectors::Bytes ok = vectors::fromHex("3006020101020102");
    EXPECT_TRUE(velmora::keyasn1::parseDerSignature(ok.data(), (unsigned)ok.size(), r, s, log));
    EXPECT_EQ(VelmoraMp::mp_get_int(r), 1u);
    EXPECT_EQ(VelmoraMp::mp_get_int(s), 2u);
    // Here the 00 before 80 is required: without it the top bit would make r negative. A zero
    // octet is thus refused only where it is not needed.
    const vectors::Bytes padded = vectors::fromHex("300702020080020102");
    EXPECT_TRUE(velmora::keyasn1::parseDerSignature(padded.data(), (unsigned)padded.size(), r, s, log));
    EXPECT_EQ(VelmoraMp::mp_get_int(r), 0x80u);
    // In order: no input, a lone tag, an empty SEQUENCE, a trailing byte, indefinite length,
    // long-form length, s padded to 00 01, a negative r (81), the outer tag 31, and an s of length
    // zero.
    const char *const bad[] = {"", "30", "3000", "300602010102010200", "3080020101020102", "308106020101020102",
                               "30070201010202000102", "3006020181020102", "310602010102010200", "3006020101020002"};
    for (const char *hex : bad) {
        const vectors::Bytes b = vectors::fromHex(hex);
        // Cleared each time, so the text found below comes from this refusal and not from an
        // earlier one.
        log.text.clear();
        EXPECT_FALSE(velmora::keyasn1::parseDerSignature(b.data(), (unsigned)b.size(), r, s, log)) << hex;
        EXPECT_NE(log.text.find("signature"), std::string::npos) << hex;
    }
}
