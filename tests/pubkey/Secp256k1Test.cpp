// The fixed-width secp256k1 arithmetic against the general big-integer arithmetic of the
// other curves (which the curve's a = 0 also fits), its edge cases and its ECDSA.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "pubkey/Secp256k1.h"

using namespace velmora;
using namespace ecctest;

namespace {

typedef VelmoraMp M;

// The result is 64 digits with leading zeros kept, because the value is written as 32 fixed bytes.
// Hex of an mp_int has to be padded to that width before the two are compared.
std::string hexOf(const _vmUnsigned256 &v)
{
    unsigned char be[32];
    v.getBigEndian(be);
    return vectors::toHex(be, 32);
}

// Rejection sampling: four 64-bit words fill the value, and a draw of 0 or one not below the order
// is thrown away. What comes back lies in 1..n-1, so it can be a scalar, a private key or a nonce
// and has an inverse modulo n.
_vmUnsigned256 randomBelowOrder(std::mt19937_64 &rng)
{
    for (;;) {
        _vmUnsigned256 v(rng(), rng(), rng(), rng());
        if (!v.isZero() && v < _vmCurvePt::m_order) return v;
    }
}

// The group order n, from which the tests build n, n-1 and n/2.
const char *const kN = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";

} // namespace

TEST(Secp256k1, EdgeCases)
{
    _vmCurvePt G = _vmCurvePt::generator();
    EXPECT_TRUE(G.isOnCurve());
    _vmCurvePt P;
    P.toPublicPt(_vmUnsigned256::ONE);
    EXPECT_TRUE(P == G);
    // A scalar of n is passed unreduced and must give the identity, the same point as a scalar of
    // 0.
    P.toPublicPt(_vmUnsigned256(kN));
    EXPECT_TRUE(P.isZero());
    EXPECT_TRUE(P == _vmCurvePt());
    P.toPublicPt(_vmUnsigned256::ZERO);
    EXPECT_TRUE(P == _vmCurvePt());
    // (n-1)G = -G
    _vmUnsigned256 nm1(kN);
    nm1.subtract(_vmUnsigned256::ONE);
    P.toPublicPt(nm1);
    // A point and its negative share x and differ in y, so both coordinates are needed to tell -G
    // from G.
    EXPECT_TRUE(P.m_x == G.m_x);
    EXPECT_FALSE(P.m_y == G.m_y);

    // Zero has no inverse. Both inversion routines must leave it at zero, and both must map 1 to
    // itself.
    _vmUnsigned256 z = _vmUnsigned256::ZERO;
    z.reciprocal(_vmCurvePt::m_order);
    EXPECT_TRUE(z.isZero());
    _vmUnsigned256 one = _vmUnsigned256::ONE;
    one.reciprocal(_vmCurvePt::m_order);
    EXPECT_TRUE(one == _vmUnsigned256::ONE);
    z = _vmUnsigned256::ZERO;
    _vmEcSig::reciprocalModOrder(z);
    EXPECT_TRUE(z.isZero());
    one = _vmUnsigned256::ONE;
    _vmEcSig::reciprocalModOrder(one);
    EXPECT_TRUE(one == _vmUnsigned256::ONE);
    // (n-1)^2 = 1 and (n-1)^-1 = n-1 modulo n.
    _vmUnsigned256 sq = nm1, ri = nm1;
    _vmEcSig::multiplyModOrder(sq, nm1);
    EXPECT_TRUE(sq == _vmUnsigned256::ONE);
    _vmEcSig::reciprocalModOrder(ri);
    EXPECT_TRUE(ri == nm1);

    // Doubling agrees with adding a point to itself, and the identity is neutral.
    _vmCurvePt a = G, b = G;
    a.doublePt();
    b.addPt(G);
    // The two routes to 2G may end with different projective z values, so both are normalised
    // before they are compared.
    a.normalizePt();
    b.normalizePt();
    EXPECT_TRUE(a == b);
    _vmCurvePt c = G;
    c.addPt(_vmCurvePt());
    c.normalizePt();
    EXPECT_TRUE(c == G);

    // A valid point with z != 1 is refused by verify until normalised.
    const unsigned char hash[32] = {1};
    _vmUnsigned256 r, s;
    // Private key 2 and nonce 3, so the matching public key is 2G.
    ASSERT_TRUE(_vmEcSig::sign(_vmUnsigned256("02"), hash, _vmUnsigned256("03"), r, s));
    _vmCurvePt Q;
    Q.toPublicPt(_vmUnsigned256("02"));
    EXPECT_TRUE(_vmEcSig::verify(Q, hash, r, s));
    _vmCurvePt Qz = Q;
    Qz.doublePt();
    Qz.addPt(_vmCurvePt());  // 4G in some projective form
    _vmCurvePt Q4;
    Q4.toPublicPt(_vmUnsigned256("04"));
    EXPECT_FALSE(_vmEcSig::verify(Qz, hash, r, s));
    Qz.normalizePt();
    EXPECT_TRUE(Qz == Q4);

    // A nonce of 0 or n is refused.
    EXPECT_FALSE(_vmEcSig::sign(_vmUnsigned256("02"), hash, _vmUnsigned256(kN), r, s));
    // With k = 0 modulo n, k*G is the identity and has no x from which to take r.
    EXPECT_FALSE(_vmEcSig::sign(_vmUnsigned256("02"), hash, _vmUnsigned256::ZERO, r, s));
}

// Random scalars: the fixed-width k*G and k*Q equal the general Montgomery-ladder results,
// modular products and inverses equal LibTomMath's, signatures are low-s and verify.
TEST(Secp256k1, AgreesWithGeneralArithmetic)
{
    LogNull log;
    _vmEccCurve curve;
    ASSERT_TRUE(curve.loadCurveByName("secp256k1", log));
    // A fixed seed, so runs of one build repeat the same scalars.
    std::mt19937_64 rng(20261219);
    _vmUnsigned256 halfN(kN);
    // n is odd, so the shift gives (n-1)/2, the largest s that counts as low.
    halfN.shiftRight1();
    for (int i = 0; i < 12; ++i) {
        // k serves as scalar and later as nonce, d as second scalar and later as private key.
        const _vmUnsigned256 k = randomBelowOrder(rng), d = randomBelowOrder(rng);
        const mp_int mk = mpFromHex(hexOf(k)), md = mpFromHex(hexOf(d));
        _vmEccPoint G, R1, R2;
        G.m_x = curve.m_gx;
        G.m_y = curve.m_gy;
        M::mp_set_int(G.m_z, 1);
        ASSERT_TRUE(_vmEccKey::pointMult_tmr(mk, G, R1, curve, 1, log));
        _vmCurvePt P;
        P.toPublicPt(k);
        std::string x1 = mpHex(R1.m_x);
        // mpHex may drop leading zeros; a 62-digit x gets two back. Coordinates fit in 64 digits,
        // so the count does not wrap below zero.
        x1.insert(0, 64 - x1.size(), '0');
        EXPECT_EQ(lower(hexOf(P.m_x.m_value)), lower(x1));
        EXPECT_TRUE(P.isOnCurve());
        // k*(d*G)
        ASSERT_TRUE(_vmEccKey::pointMult_tmr(md, R1, R2, curve, 1, log));
        _vmCurvePt Q;
        // Each side multiplies its own k*G by d, so this also covers a base point other than the
        // generator.
        Q.toPublicPt2(d, P);
        std::string x2 = mpHex(R2.m_x), y2 = mpHex(R2.m_y);
        x2.insert(0, 64 - x2.size(), '0');
        y2.insert(0, 64 - y2.size(), '0');
        EXPECT_EQ(lower(hexOf(Q.m_x.m_value)), lower(x2));
        EXPECT_EQ(lower(hexOf(Q.m_y.m_value)), lower(y2));

        // The fixed-width operations overwrite their argument, so each works on a copy and k stays
        // usable for signing.
        _vmUnsigned256 prod = k;
        _vmEcSig::multiplyModOrder(prod, d);
        mp_int mp, mi;
        ASSERT_TRUE(M::mp_mulmod(mk, md, curve.m_n, mp) == M::MP_OKAY_);
        std::string ph = mpHex(mp);
        ph.insert(0, 64 - ph.size(), '0');
        EXPECT_EQ(lower(hexOf(prod)), lower(ph));
        _vmUnsigned256 inv = k;
        inv.reciprocal(_vmCurvePt::m_order);
        ASSERT_TRUE(M::mp_invmod(mk, curve.m_n, mi) == M::MP_OKAY_);
        std::string ih = mpHex(mi);
        ih.insert(0, 64 - ih.size(), '0');
        EXPECT_EQ(lower(hexOf(inv)), lower(ih));
        _vmUnsigned256 inv2 = k;
        _vmEcSig::reciprocalModOrder(inv2);
        EXPECT_EQ(lower(hexOf(inv2)), lower(ih));

        unsigned char hash[32];
        for (auto &b : hash) b = (unsigned char)rng();
        _vmUnsigned256 r, s;
        ASSERT_TRUE(_vmEcSig::sign(d, hash, k, r, s));
        EXPECT_TRUE(s <= halfN);
        _vmCurvePt pub;
        pub.toPublicPt(d);
        EXPECT_TRUE(_vmEcSig::verify(pub, hash, r, s));
        // With k*G given from outside: the same signature.
        _vmUnsigned256 r2, s2;
        _vmCurvePt kG;
        kG.toPublicPt(k);
        // Only the x coordinate of k*G is handed over, in affine form.
        ASSERT_TRUE(_vmEcSig::signWithPoint(d, hash, k, kG.m_x.m_value, r2, s2));
        EXPECT_TRUE(r2 == r && s2 == s);
        _vmUnsigned256 highS(kN);
        // (r, n-s) satisfies the same equation, since negating s only negates the computed point
        // and keeps its x. Low s is thus a rule of signing, not of verifying.
        highS.subtract(s);
        EXPECT_TRUE(_vmEcSig::verify(pub, hash, r, highS));
        hash[0] ^= 1;
        EXPECT_FALSE(_vmEcSig::verify(pub, hash, r, s));
    }
}
