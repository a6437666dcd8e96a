// The fixed-width products of every named curve against the general big-integer ladder
// (asked for the Montgomery Jacobian result, which the fixed-width code never takes over):
// the base-point table, the windowed product of other points, the two-product sum of
// verification, and the edges 0, 1, 2 and n-1.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "pubkey/EcFixed.h"

using namespace velmora;
using namespace ecctest;

namespace {

typedef VelmoraMp M;

bool ladder(const mp_int &k, const _vmEccPoint &P, _vmEccPoint &R, const _vmEccCurve &c)
{
    LogNull log;
    return _vmEccKey::pointMult_tmr(k, P, R, c, 0, log) && _vmEccKey::mapPointBack(R, c);
}

void expectSame(const mp_int &x, const mp_int &y, const _vmEccPoint &want, const std::string &what)
{
    EXPECT_EQ(mpHex(x), mpHex(want.m_x)) << what;
    EXPECT_EQ(mpHex(y), mpHex(want.m_y)) << what;
}

} // namespace

TEST(EcFixed, AgreesWithGeneralLadderOnEveryCurve)
{
    LogNull log;
    std::mt19937_64 rng(256);
    for (const char *name : kAllCurves) {
        _vmEccCurve curve;
        ASSERT_TRUE(curve.loadCurveByName(name, log)) << name;
        if (!ecFixedSupports(curve)) continue;  // a processor without BMI2 and ADX
        _vmEccPoint G;
        G.m_x = curve.m_gx;
        G.m_y = curve.m_gy;
        M::mp_set_int(G.m_z, 1);
        // A point other than the base point: 7*G.
        mp_int seven;
        M::mp_set_int(seven, 7);
        _vmEccPoint P;
        ASSERT_TRUE(ladder(seven, G, P, curve)) << name;

        mp_int one, nm1;
        M::mp_set_int(one, 1);
        ASSERT_TRUE(M::mp_sub(curve.m_n, one, nm1) == M::MP_OKAY_);
        std::vector<mp_int> scalars(4);
        M::mp_set_int(scalars[0], 1);
        M::mp_set_int(scalars[1], 2);
        M::mp_set_int(scalars[2], 0x10);
        M::mp_copy(nm1, scalars[3]);
        for (int i = 0; i < 4; ++i) {
            std::string h;
            for (int j = 0; j < curve.m_byteLen * 2; ++j) h += "0123456789abcdef"[rng() & 15];
            mp_int k = mpFromHex(h);
            M::mp_mod(k, curve.m_n, k);
            scalars.push_back(k);
        }
        for (const mp_int &k : scalars) {
            const std::string what = std::string(name) + " k=" + mpHex(k);
            mp_int rx, ry, rz;
            _vmEccPoint want;
            ASSERT_TRUE(ladder(k, G, want, curve)) << what;
            ASSERT_TRUE(ecFixedMultiply(curve, k, G.m_x, G.m_y, rx, ry, rz)) << what;
            expectSame(rx, ry, want, what + " base");
            EXPECT_EQ(M::mp_cmp_d(rz, 1), 0) << what;

            ASSERT_TRUE(ladder(k, P, want, curve)) << what;
            ASSERT_TRUE(ecFixedMultiply(curve, k, P.m_x, P.m_y, rx, ry, rz)) << what;
            expectSame(rx, ry, want, what + " other point");

            // k*G + k*P = 8k*G.
            mp_int sx, sy, sz, k8;
            ASSERT_TRUE(ecFixedMultiplyAdd(curve, k, G.m_x, G.m_y, k, P.m_x, P.m_y, sx, sy, sz)) << what;
            ASSERT_TRUE(M::mp_mul_d(k, 8, k8) == M::MP_OKAY_);
            ASSERT_TRUE(M::mp_mod(k8, curve.m_n, k8) == M::MP_OKAY_);
            ASSERT_TRUE(ladder(k8, G, want, curve)) << what;
            expectSame(sx, sy, want, what + " sum");
        }
        // Unequal scalars, and a zero one on either side: kA*G + kB*P = (kA + 7kB)*G.
        mp_int zero;
        for (size_t i = 0; i + 1 < scalars.size(); ++i) {
            for (int form = 0; form < 3; ++form) {
                const mp_int &ka = form == 1 ? zero : scalars[i];
                const mp_int &kb = form == 2 ? zero : scalars[i + 1];
                const std::string what = std::string(name) + " kA=" + mpHex(ka) + " kB=" + mpHex(kb);
                mp_int sx, sy, sz, t;
                ASSERT_TRUE(ecFixedMultiplyAdd(curve, ka, G.m_x, G.m_y, kb, P.m_x, P.m_y, sx, sy, sz)) << what;
                ASSERT_TRUE(M::mp_mul_d(kb, 7, t) == M::MP_OKAY_);
                ASSERT_TRUE(M::mp_add(t, ka, t) == M::MP_OKAY_);
                ASSERT_TRUE(M::mp_mod(t, curve.m_n, t) == M::MP_OKAY_);
                _vmEccPoint want;
                ASSERT_TRUE(ladder(t, G, want, curve)) << what;
                expectSame(sx, sy, want, what);
            }
        }
        // Scalar inversion modulo n agrees with the big-integer inverse; 0 and n are refused.
        for (const mp_int &k : scalars) {
            mp_int inv, want;
            ASSERT_TRUE(ecFixedInvertScalar(curve, k, inv)) << name;
            ASSERT_TRUE(M::mp_invmod(k, curve.m_n, want) == M::MP_OKAY_) << name;
            EXPECT_EQ(mpHex(inv), mpHex(want)) << name;
        }
        // 0*G and (n-1)*G + 1*G are the point at infinity (z = 0).
        mp_int rx, ry, rz;
        ASSERT_TRUE(ecFixedMultiply(curve, zero, G.m_x, G.m_y, rx, ry, rz)) << name;
        EXPECT_TRUE(M::mp_iszero(rz)) << name;
        ASSERT_TRUE(ecFixedMultiplyAdd(curve, nm1, G.m_x, G.m_y, one, G.m_x, G.m_y, rx, ry, rz)) << name;
        EXPECT_TRUE(M::mp_iszero(rz)) << name;
        // Out of range: k = n, and a coordinate not below p.
        EXPECT_FALSE(ecFixedMultiply(curve, curve.m_n, G.m_x, G.m_y, rx, ry, rz)) << name;
        EXPECT_FALSE(ecFixedMultiply(curve, one, curve.m_p, G.m_y, rx, ry, rz)) << name;
        EXPECT_FALSE(ecFixedInvertScalar(curve, zero, rx)) << name;
        EXPECT_FALSE(ecFixedInvertScalar(curve, curve.m_n, rx)) << name;
    }
}
