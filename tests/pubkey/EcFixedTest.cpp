// The fixed-width products of every named curve against the general big-integer ladder
// (asked for the Montgomery Jacobian result, which the fixed-width code never takes over):
// the base-point table, the windowed product of other points, the two-product sum of
// verification, and the edges 0, 1, 2 and n-1.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "pubkey/EcFixed.h"
#include "pubkey/EcFixedField.h"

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

namespace {

std::string limbHex(const uint64_t v[9])
{
    std::string s;
    for (int i = 8; i >= 0; --i)
        for (int j = 60; j >= 0; j -= 4) s += "0123456789abcdef"[(v[i] >> j) & 15];
    return mpHex(mpFromHex(s));
}

} // namespace

// The field of 2^521 - 1 multiplies and squares without Montgomery form, folding the product
// at bit 521: against the big-integer product at the values where the folds carry (p - 1,
// 2^520, all limbs full) and at random ones. The group order keeps Montgomery form.
TEST(EcFixed, MersenneFieldAgreesWithBigIntegers)
{
    using namespace ecfixed;
    uint64_t p[9];
    for (int i = 0; i < 8; ++i) p[i] = ~(uint64_t)0;
    p[8] = 0x1ff;
    Field<9> f;
    fieldInit(f, p);
    ASSERT_TRUE(f.mersenne521);
    const mp_int pm = mpFromHex(limbHex(p));
    std::vector<Fe<9>> vals;
    Fe<9> x;
    for (int i = 0; i < 9; ++i) x.v[i] = 0;
    vals.push_back(x);
    x.v[0] = 1;
    vals.push_back(x);
    x = Fe<9>{{0}};
    x.v[8] = 0x100;
    vals.push_back(x);
    std::memcpy(x.v, p, sizeof p);
    x.v[0] -= 1;
    vals.push_back(x);
    x.v[0] -= 1;
    vals.push_back(x);
    std::mt19937_64 rng(521);
    for (int k = 0; k < 40; ++k) {
        for (int i = 0; i < 9; ++i) x.v[i] = k < 4 ? ~(uint64_t)0 - (uint64_t)k : rng();
        x.v[8] &= 0x1ff;
        if (x.v[8] == 0x1ff) x.v[0] &= ~(uint64_t)1;  // below p
        vals.push_back(x);
    }
    for (size_t i = 0; i < vals.size(); ++i) {
        const mp_int a = mpFromHex(limbHex(vals[i].v));
        Fe<9> r, m;
        feSqr(f, r, vals[i]);
        mp_int want;
        ASSERT_TRUE(M::mp_mulmod(a, a, pm, want) == M::MP_OKAY_);
        EXPECT_EQ(limbHex(r.v), mpHex(want)) << "square " << i;
        toMont(f, m, vals[i]);
        EXPECT_EQ(limbHex(m.v), mpHex(a)) << "conversion " << i;
        for (size_t j = 0; j < vals.size(); j += 3) {
            const mp_int b = mpFromHex(limbHex(vals[j].v));
            feMul(f, r, vals[i], vals[j]);
            ASSERT_TRUE(M::mp_mulmod(a, b, pm, want) == M::MP_OKAY_);
            EXPECT_EQ(limbHex(r.v), mpHex(want)) << "product " << i << " " << j;
        }
    }
    // Another nine-limb odd modulus stays Montgomery.
    uint64_t q[9];
    std::memcpy(q, p, sizeof q);
    q[0] -= 2;
    Field<9> g;
    fieldInit(g, q);
    EXPECT_FALSE(g.mersenne521);
}
