// EC arithmetic, keys, ECDSA and ECDH against the published vectors: the CAVP FIPS 186-3
// SigVer / KeyPair / PKV files (P-192 to P-521), the secp256k1 SigGen file, the ECC CDH
// ZZ-only validity files and the RFC 7027 brainpool vectors.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "crypto/GeneratorInterface.h"
#include "crypto/Hash.h"
#include "common/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/EccKey.h"
#include "EccTestUtil.h"
#include "common/TestSkip.h"

namespace {

using namespace ecctest;

// One curve object is reused for every load, so each check also shows that a load replaces what
// the previous one left. The names come first, then the arithmetic on each curve in kAllCurves.
TEST(EccCurve, NamesAndOids)
{
    LogNull log;
    _vmEccCurve c;
    EXPECT_TRUE(c.loadCurveByName("  prime256v1 ", log));
    EXPECT_STREQ(c.m_name.getString(), "secp256r1");
    EXPECT_TRUE(c.loadCurveByName("P-256", log));
    EXPECT_FALSE(c.loadCurveByName("prime384v1", log));
    // The failed load has cleared the P-256 parameters loaded just before it, so a caller that
    // ignores the return value holds an empty curve, not the old one.
    EXPECT_TRUE(c.isEmpty());
    EXPECT_TRUE(c.loadCurveByName("1.3.132.0.10", log));
    EXPECT_STREQ(c.m_name.getString(), "secp256k1");
    // The trailing x alone makes this fail: identifiers are matched whole, not by prefix.
    EXPECT_FALSE(c.loadCurveByName(" 1.3.132.0.10x", log));
    EXPECT_FALSE(c.loadCurveByName("nistk256", log));
    EXPECT_TRUE(c.loadCurveByName("brainpoolP384r1", log));
    EXPECT_STREQ(c.m_name.getString(), "brainpoolp384r1");
    EXPECT_STREQ(c.puttyCurveName(), "nistp256");
    EXPECT_TRUE(c.m_hasA);
    _vmEccKey k;
    k.m_curve.copyFromEccCurve(c);
    StringBuffer jwk;
    k.getJwkCurveName(jwk, log);
    EXPECT_STREQ(jwk.getString(), "brainpoolp384r1");
    EXPECT_TRUE(k.m_curve.loadCurveByName("secp521r1", log));
    // The length is counted in whole bytes: 521 bits need 66 bytes, and 66 * 8 = 528.
    EXPECT_EQ(k.get_ModulusBitLen(), 528u);
    // Every curve's base point lies on its curve and has order n.
    for (const char *name : kAllCurves) {
        ASSERT_TRUE(c.loadCurveByName(name, log)) << name;
        EXPECT_TRUE(_vmEccKey::isPointOnCurve(c.m_gx, c.m_gy, c)) << name;
        _vmEccPoint G, R;
        G.m_x = c.m_gx;
        G.m_y = c.m_gy;
        VelmoraMp::mp_set_int(G.m_z, 1);
        mp_int nm1;
        VelmoraMp::mp_sub_d(c.m_n, 1, nm1);
        // With the flag at 1 the result comes back in affine coordinates, so its x can be compared
        // with the curve's directly. Negation changes only y, which is why x alone is checked.
        ASSERT_TRUE(_vmEccKey::pointMult_tmr(nm1, G, R, c, 1, log)) << name;
        EXPECT_EQ(VelmoraMp::mp_cmp(R.m_x, c.m_gx), 0) << name;  // (n-1)G = -G
        // (n-1)G + G is the point at infinity (the sum of Montgomery-form Jacobian points).
        _vmEccPoint Rj, Gj, S;
        mp_int one;
        VelmoraMp::mp_set_int(one, 1);
        // The flag 0 leaves the result in Montgomery Jacobian form, which pointAdd works on here.
        // G holds plain coordinates, so it is multiplied by one to bring it into the same form as
        // Rj.
        ASSERT_TRUE(_vmEccKey::pointMult_tmr(nm1, G, Rj, c, 0, log));
        ASSERT_TRUE(_vmEccKey::pointMult_tmr(one, G, Gj, c, 0, log));
        ASSERT_TRUE(_vmEccKey::pointAdd(Rj, Gj, S, c));
        EXPECT_TRUE(S.isInfinity()) << name;
        // The general addition formula breaks down for equal inputs, because both coordinate
        // differences are zero and the result would look like infinity. pointAdd has to notice
        // this and double.
        ASSERT_TRUE(_vmEccKey::pointAdd(Gj, Gj, S, c));  // equal points double
        // S must leave Montgomery Jacobian form before the comparison below, since G2 is computed
        // with the flag at 1 and is already affine.
        ASSERT_TRUE(_vmEccKey::mapPointBack(S, c));
        mp_int two;
        VelmoraMp::mp_set_int(two, 2);
        _vmEccPoint G2;
        ASSERT_TRUE(_vmEccKey::pointMult_tmr(two, G, G2, c, 1, log));
        EXPECT_EQ(VelmoraMp::mp_cmp(S.m_x, G2.m_x), 0) << name;
    }
}

TEST(EccCavp, SigVerVerdicts)
{
    const auto recs = loadSections(kEcdsaDir + "FIPS_186-3/SigVer.rsp");
    if (recs.empty()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int checked = 0, wrong = 0;
    for (const auto &r : recs) {
        std::string curve, hash;
        // Sections that don't split into a curve and hash, and hashes or curves that can't be
        // loaded, are passed over without an error. The lower bound on checked after the loop
        // keeps such skips from emptying the test.
        if (!splitSection(r.section, curve, hash)) continue;
        DataBuffer digest;
        if (!hashOf(hash, vectors::fromHex(r.f.at("Msg")), digest)) continue;
        _vmEccKey key;
        LogNull log;
        if (!key.m_curve.loadCurveByName(curve.c_str(), log)) continue;
        // A refused public key is a possible verdict here, not a test error, so the result is kept
        // and verification is then not attempted.
        const bool pointOk = key.setPublicPoint(mpFromHex(r.f.at("Qx")), mpFromHex(r.f.at("Qy")), log);
        DataBuffer sig;
        // The signature is passed as r followed by s, each at the curve's byte length; for P-521
        // that makes 66 + 66 = 132 bytes.
        appendFixed(r.f.at("R"), key.m_curve.m_byteLen, sig);
        appendFixed(r.f.at("S"), key.m_curve.m_byteLen, sig);
        bool valid = false;
        const bool ran = pointOk && key.eccVerifyHash(sig.getData2(), sig.getSize(), digest.getData2(),
                                                      digest.getSize(), valid, log);
        const bool expect = r.f.at("Result")[0] == 'P';
        ++checked;
        // A verification that could not run counts as a rejection, so wrong collects both bad
        // signatures accepted and good ones refused.
        if ((ran && valid) != expect) ++wrong;
    }
    EXPECT_GT(checked, 250);
    EXPECT_EQ(wrong, 0);
}

TEST(EccCavp, KeyPairAndPkv)
{
    const auto kp = loadSections(kEcdsaDir + "FIPS_186-3/KeyPair.rsp");
    const auto pkv = loadSections(kEcdsaDir + "FIPS_186-3/PKV.rsp");
    if (kp.empty() || pkv.empty()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int checked = 0;
    LogNull log;
    for (const auto &r : kp) {
        // rfind with position 0 is a prefix test, which keeps only the prime-field sections. The
        // count check comes before any at(), which would throw on a missing field.
        if (r.section.rfind("P-", 0) != 0 || !r.f.count("d")) continue;
        _vmEccKey key;
        StringBuffer name;
        name.append(r.section.c_str());
        // The private scalar is supplied in hex, so the public point is derived from it and can be
        // compared with the file's Q.
        ASSERT_TRUE(key.generateNewKey2(name, r.f.at("d").c_str(), "hex", log)) << r.section;
        EXPECT_EQ(mpHex(key.m_point.m_x), mpHex(mpFromHex(r.f.at("Qx"))));
        EXPECT_EQ(mpHex(key.m_point.m_y), mpHex(mpFromHex(r.f.at("Qy"))));
        ++checked;
    }
    EXPECT_GE(checked, 50);
    checked = 0;
    for (const auto &r : pkv) {
        if (r.section.rfind("P-", 0) != 0 || !r.f.count("Qx")) continue;
        _vmEccKey key;
        ASSERT_TRUE(key.m_curve.loadCurveByName(r.section.c_str(), log));
        // The curve has to be loaded first, as the point is judged against it. The return value is
        // itself the verdict under test.
        const bool ok = key.setPublicPoint(mpFromHex(r.f.at("Qx")), mpFromHex(r.f.at("Qy")), log);
        EXPECT_EQ(ok, r.f.at("Result")[0] == 'P') << r.section << " " << r.f.at("Qx");
        ++checked;
    }
    EXPECT_GE(checked, 50);
}

// Nothing is signed here: d must lead to the file's Qx, and the key built from it must accept the
// file's R and S.
TEST(EccCavp, Secp256k1SigGen)
{
    const auto recs = loadSections(kEcdsaDir + "SECP256K1/SigGen.txt");
    if (recs.empty()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int checked = 0;
    LogNull log;
    for (const auto &r : recs) {
        std::string curve, hash;
        if (checked >= 60) break;  // a sample of every hash section is enough
        if (!splitSection(r.section, curve, hash) || !r.f.count("d")) continue;
        DataBuffer digest;
        if (!hashOf(hash, vectors::fromHex(r.f.at("Msg")), digest)) continue;
        _vmEccKey key;
        StringBuffer name("secp256k1");
        ASSERT_TRUE(key.generateNewKey2(name, r.f.at("d").c_str(), "hex", log));
        EXPECT_EQ(mpHex(key.m_point.m_x), mpHex(mpFromHex(r.f.at("Qx"))));
        DataBuffer sig;
        appendFixed(r.f.at("R"), 32, sig);
        appendFixed(r.f.at("S"), 32, sig);
        bool valid = false;
        EXPECT_TRUE(key.eccVerifyHash(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(), valid, log));
        EXPECT_TRUE(valid);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

// The ZZ-only validity files: a record passes when the IUT's scalar gives the IUT's public
// point and the IUT's scalar times the CAVS point gives Z.
void runZzOnly(const std::string &file)
{
    const auto recs = loadSections(kEcdhDir + file);
    if (recs.empty()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    // The first two letters of a section name select the curve; sections with other letters are
    // skipped.
    static const std::map<std::string, std::string> curves = {
        {"EA", "P-192"}, {"EB", "P-224"}, {"EC", "P-256"}, {"ED", "P-384"}, {"EE", "P-521"}};
    int checked = 0, wrong = 0, fails = 0;
    LogNull log;
    for (const auto &r : recs) {
        if (!r.f.count("Z") || !r.f.count("Result")) continue;
        const auto it = curves.find(r.section.substr(0, 2));
        if (it == curves.end()) continue;
        StringBuffer name;
        name.append(it->second.c_str());
        _vmEccKey iut, peer;
        // The steps are chained through pass, so the first failure settles the verdict and later
        // steps don't run on a rejected key.
        bool pass = iut.generateNewKey2(name, r.f.at("dsIUT").c_str(), "hex", log) &&
                    mpHex(iut.m_point.m_x) == mpHex(mpFromHex(r.f.at("QsIUTx"))) &&
                    mpHex(iut.m_point.m_y) == mpHex(mpFromHex(r.f.at("QsIUTy")));
        pass = pass && peer.m_curve.loadCurveByName(name.getString(), log) &&
               peer.setPublicPoint(mpFromHex(r.f.at("QsCAVSx")), mpFromHex(r.f.at("QsCAVSy")), log);
        DataBuffer z;
        // Z is compared as the hex of its bytes, not as a number, so leading zero bytes count.
        pass = pass && iut.sharedSecret(peer, z, log) && hexOf(z) == lower(r.f.at("Z"));
        const bool expect = r.f.at("Result")[0] == 'P';
        if (!expect) ++fails;
        ++checked;
        if (pass != expect) ++wrong;
    }
    EXPECT_GT(checked, 50);
    // Enough records must be expected failures, or code that accepted everything could still score
    // well.
    EXPECT_GT(fails, 10);
    EXPECT_EQ(wrong, 0);
}

TEST(EccCavp, EcdhZzOnlyInit) { runZzOnly("KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax"); }
TEST(EccCavp, EcdhZzOnlyResp) { runZzOnly("KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax"); }

TEST(EccCavp, BrainpoolRfc7027)
{
    const auto recs = loadSections(kEcdhDir + "brainpool.txt");
    if (recs.empty()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    int checked = 0;
    LogNull log;
    for (const auto &r : recs) {
        if (!r.f.count("curve")) continue;
        StringBuffer name;
        name.append(r.f.at("curve").c_str());
        _vmEccKey a, b;
        ASSERT_TRUE(a.generateNewKey2(name, r.f.at("dA").c_str(), "hex", log));
        ASSERT_TRUE(b.generateNewKey2(name, r.f.at("dB").c_str(), "hex", log));
        // One coordinate is checked per side, x for A and y for B; the shared secrets below depend
        // on both points.
        EXPECT_EQ(mpHex(a.m_point.m_x), mpHex(mpFromHex(r.f.at("x_qA"))));
        EXPECT_EQ(mpHex(b.m_point.m_y), mpHex(mpFromHex(r.f.at("y_qB"))));
        DataBuffer z1, z2;
        ASSERT_TRUE(a.sharedSecret(b, z1, log));
        ASSERT_TRUE(b.sharedSecret(a, z2, log));
        EXPECT_EQ(hexOf(z1), lower(r.f.at("x_Z")));
        // Both sides reach the same point, since dA * (dB * G) = dB * (dA * G).
        EXPECT_TRUE(z1.equals(z2));
        ++checked;
    }
    // The count is exact, so a record skipped for lack of a curve field can't go unnoticed.
    EXPECT_EQ(checked, 3);
}

} // namespace
