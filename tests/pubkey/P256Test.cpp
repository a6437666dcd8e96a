// The fixed-width P-256 products against the general big-integer ladder (asked for the
// Montgomery Jacobian result, which the fixed-width code never takes over).
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "pubkey/P256.h"

using namespace velmora;
using namespace ecctest;

namespace {

typedef VelmoraMp M;

bool ladder(const mp_int &k, const _vmEccPoint &P, _vmEccPoint &R, const _vmEccCurve &c)
{
    LogNull log;
    return _vmEccKey::pointMult_tmr(k, P, R, c, 0, log) && _vmEccKey::mapPointBack(R, c);
}

} // namespace

TEST(P256, AgreesWithGeneralLadder)
{
    LogNull log;
    _vmEccCurve curve;
    ASSERT_TRUE(curve.loadCurveByName("secp256r1", log));
    _vmEccPoint G;
    G.m_x = curve.m_gx;
    G.m_y = curve.m_gy;
    M::mp_set_int(G.m_z, 1);
    std::mt19937_64 rng(256);
    std::vector<std::string> scalars = {"01", "02", "03", "10"};
    for (int i = 0; i < 8; ++i) {
        std::string h;
        for (int j = 0; j < 16; ++j) h += "0123456789abcdef"[rng() & 15];
        scalars.push_back(h + h + h + h);
    }
    for (const auto &hex : scalars) {
        mp_int k = mpFromHex(hex), rx, ry, rz;
        if (M::mp_cmp(k, curve.m_n) >= 0) continue;
        _vmEccPoint want;
        ASSERT_TRUE(ladder(k, G, want, curve));
        ASSERT_TRUE(p256MultiplyPoint(k, G.m_x, G.m_y, curve, rx, ry, rz)) << hex;
        EXPECT_EQ(mpHex(rx), mpHex(want.m_x)) << hex;
        EXPECT_EQ(mpHex(ry), mpHex(want.m_y)) << hex;
        EXPECT_EQ(mpHex(rz), mpHex(want.m_z)) << hex;
        // k*G + k*(k*G) through the two-product path equals (k + k^2)*G.
        mp_int sx, sy, sz, kk, sum;
        ASSERT_TRUE(p256MultiplyAdd(k, G.m_x, G.m_y, k, rx, ry, curve, sx, sy, sz));
        ASSERT_TRUE(M::mp_mulmod(k, k, curve.m_n, kk) == M::MP_OKAY_);
        ASSERT_TRUE(M::mp_add(kk, k, sum) == M::MP_OKAY_ && M::mp_mod(sum, curve.m_n, sum) == M::MP_OKAY_);
        _vmEccPoint want2;
        ASSERT_TRUE(ladder(sum, G, want2, curve));
        EXPECT_EQ(mpHex(sx), mpHex(want2.m_x)) << hex;
        EXPECT_EQ(mpHex(sy), mpHex(want2.m_y)) << hex;
    }
    // n-1 times G, then 0 times G (the point at infinity, z = 0).
    mp_int nm1, one, rx, ry, rz;
    M::mp_set_int(one, 1);
    ASSERT_TRUE(M::mp_sub(curve.m_n, one, nm1) == M::MP_OKAY_);
    _vmEccPoint want;
    ASSERT_TRUE(ladder(nm1, G, want, curve));
    ASSERT_TRUE(p256MultiplyPoint(nm1, G.m_x, G.m_y, curve, rx, ry, rz));
    EXPECT_EQ(mpHex(ry), mpHex(want.m_y));
    mp_int zero;
    ASSERT_TRUE(p256MultiplyPoint(zero, G.m_x, G.m_y, curve, rx, ry, rz));
    EXPECT_TRUE(M::mp_iszero(rz));
}
