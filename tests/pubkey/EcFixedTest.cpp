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

std::string wordHex(uint64_t w)
{
    std::string s;
    for (int j = 60; j >= 0; j -= 4) s += "0123456789abcdef"[(w >> j) & 15];
    return s;
}

// The value of nine limbs of 58 bits (any of them may be wider, as in the lazy form).
mp_int radix58Value(const uint64_t v[9])
{
    mp_int acc;
    for (int i = 8; i >= 0; --i) {
        mp_int limb = mpFromHex(wordHex(v[i]));
        EXPECT_TRUE(M::mp_mul_2d(acc, 58, acc) == M::MP_OKAY_);
        EXPECT_TRUE(M::mp_add(acc, limb, acc) == M::MP_OKAY_);
    }
    return acc;
}

// Every result of the radix-2^58 field keeps its limbs below 2^58 + 2^10.
bool tight(const velmora::ecfixed::Fe<9> &a)
{
    for (int i = 0; i < 9; ++i)
        if (a.v[i] >= ((uint64_t)1 << 58) + ((uint64_t)1 << 10)) return false;
    return true;
}

} // namespace

// P-521's field in radix 2^58 against the big-integer layer: products, squares, sums,
// differences, inverses, the zero test and the conversions, on canonical values (0, 1,
// p - 1, one-hot and all-ones limbs, random) and on lazy ones a result may hold (p and 2p as
// zeros, limbs at the widest tight bound, a carry waiting in every limb), and on sums of two
// tight values as a product's input. The group order keeps Montgomery form.
TEST(EcFixed, Radix58FieldAgreesWithBigIntegers)
{
    using namespace ecfixed;
    uint64_t p[9];
    for (int i = 0; i < 8; ++i) p[i] = ~(uint64_t)0;
    p[8] = 0x1ff;
    Field<9> f;
    fieldInit(f, p);
    ASSERT_TRUE(f.mersenne521);
    const mp_int pm = mpFromHex(limbHex(p));
    const uint64_t m58 = ((uint64_t)1 << 58) - 1, top = ((uint64_t)1 << 58) + ((uint64_t)1 << 10) - 1;

    // Canonical values as saturated limbs, taken into the field by toMont.
    std::vector<Fe<9>> sat;
    Fe<9> x = Fe<9>{{0}};
    sat.push_back(x);  // 0
    x.v[0] = 1;
    sat.push_back(x);  // 1
    x = Fe<9>{{0}};
    x.v[8] = 0x100;
    sat.push_back(x);  // 2^520
    std::memcpy(x.v, p, sizeof p);
    x.v[0] -= 1;
    sat.push_back(x);  // p - 1
    x.v[0] -= 1;
    sat.push_back(x);  // p - 2
    std::mt19937_64 rng(521);
    for (int k = 0; k < 24; ++k) {
        for (int i = 0; i < 9; ++i) x.v[i] = k < 4 ? ~(uint64_t)0 - (uint64_t)k : rng();
        x.v[8] &= 0x1ff;
        if (x.v[8] == 0x1ff) x.v[0] &= ~(uint64_t)1;  // below p
        sat.push_back(x);
    }
    std::vector<Fe<9>> vals;
    for (const Fe<9> &s : sat) {
        Fe<9> w, back;
        toMont(f, w, s);
        fromMont(f, back, w);
        EXPECT_EQ(limbHex(back.v), limbHex(s.v)) << "conversion";
        vals.push_back(w);
    }
    // Lazy forms, written directly in radix 2^58.
    Fe<9> z;
    for (int i = 0; i < 9; ++i) z.v[i] = m58;
    vals.push_back(z);  // 2^522 - 1 = 2p + 1
    z.v[0] -= 1;
    vals.push_back(z);  // 2p, a zero
    z.v[8] >>= 1;
    z.v[0] += 1;
    vals.push_back(z);  // p, a zero
    for (int i = 0; i < 9; ++i) z.v[i] = top;
    vals.push_back(z);  // every limb at the bound
    for (int j = 0; j < 9; ++j) {
        for (int i = 0; i < 9; ++i) z.v[i] = i < j ? m58 : 0;
        z.v[j] = (uint64_t)1 << 58;  // a carry waiting at limb j
        vals.push_back(z);
    }
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 9; ++i) z.v[i] = rng() % (top + 1);
        vals.push_back(z);
    }

    std::vector<mp_int> want(vals.size());
    for (size_t i = 0; i < vals.size(); ++i) {
        ASSERT_TRUE(M::mp_mod(radix58Value(vals[i].v), pm, want[i]) == M::MP_OKAY_);
        ASSERT_TRUE(tight(vals[i])) << i;
    }
    auto check = [&](const Fe<9> &r, const mp_int &expect, const std::string &what) {
        EXPECT_TRUE(tight(r)) << what;
        Fe<9> c;
        fromMont(f, c, r);
        EXPECT_EQ(limbHex(c.v), mpHex(expect)) << what;
        EXPECT_EQ(feIsZeroMod(f, r), M::mp_iszero(expect) ? 1u : 0u) << what;
    };
    for (size_t i = 0; i < vals.size(); ++i) {
        const mp_int &a = want[i];
        const std::string wi = std::to_string(i);
        Fe<9> r;
        mp_int e;
        feSqr(f, r, vals[i]);
        ASSERT_TRUE(M::mp_mulmod(a, a, pm, e) == M::MP_OKAY_);
        check(r, e, "square " + wi);
        feInv(f, r, vals[i]);
        if (M::mp_iszero(a))
            M::mp_zero(e);
        else
            ASSERT_TRUE(M::mp_invmod(a, pm, e) == M::MP_OKAY_);
        check(r, e, "inverse " + wi);
        for (size_t j = 0; j < vals.size(); ++j) {
            const mp_int &b = want[j];
            const std::string wj = wi + " " + std::to_string(j);
            feMul(f, r, vals[i], vals[j]);
            ASSERT_TRUE(M::mp_mulmod(a, b, pm, e) == M::MP_OKAY_);
            check(r, e, "product " + wj);
            feAdd(f, r, vals[i], vals[j]);
            ASSERT_TRUE(M::mp_addmod(a, b, pm, e) == M::MP_OKAY_);
            check(r, e, "sum " + wj);
            feSub(f, r, vals[i], vals[j]);
            ASSERT_TRUE(M::mp_submod(a, b, pm, e) == M::MP_OKAY_);
            check(r, e, "difference " + wj);
            // A sum of two tight values (limbs below 2^60, no carry) is a product's input too.
            Fe<9> s, t;
            for (int l = 0; l < 9; ++l) s.v[l] = vals[i].v[l] + vals[j].v[l];
            feMul(f, r, s, s);
            feSqr(f, t, s);
            ASSERT_TRUE(M::mp_addmod(a, b, pm, e) == M::MP_OKAY_);
            ASSERT_TRUE(M::mp_mulmod(e, e, pm, e) == M::MP_OKAY_);
            check(r, e, "product of sums " + wj);
            check(t, e, "square of a sum " + wj);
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

// The P-521 group order's Montgomery arithmetic in radix 2^58 (scalar inversion) against the
// big-integer layer: products, squares and inverses at 0, 1, 2, n - 1, n - 2, limbs full and
// random values below n.
TEST(EcFixed, Radix58MontgomeryAgreesWithBigIntegers)
{
    using namespace ecfixed;
    LogNull log;
    _vmEccCurve curve;
    ASSERT_TRUE(curve.loadCurveByName("secp521r1", log));
    uint64_t n[9];
    {
        const std::string h = mpHex(curve.m_n);
        const std::string full = std::string(144 - h.size(), '0') + h;
        for (int i = 0; i < 9; ++i) n[8 - i] = std::stoull(full.substr(16 * i, 16), nullptr, 16);
    }
    p521::Mont58 f;
    ASSERT_TRUE(p521::montInit(f, n));
    std::vector<Fe<9>> vals;
    Fe<9> x = Fe<9>{{0}};
    for (uint64_t v : {0, 1, 2}) {
        x.v[0] = v;
        vals.push_back(x);
    }
    std::memcpy(x.v, n, sizeof n);
    x.v[0] -= 1;
    vals.push_back(x);
    x.v[0] -= 1;
    vals.push_back(x);
    std::mt19937_64 rng(5210);
    for (int k = 0; k < 20; ++k) {
        for (int i = 0; i < 9; ++i) x.v[i] = k == 0 ? ~(uint64_t)0 : rng();
        x.v[8] &= 0xff;  // below n
        vals.push_back(x);
    }
    auto toM = [&](const Fe<9> &a, uint64_t out[9]) {
        uint64_t t[9];
        p521::from64(t, a.v);
        p521::montMul(f, out, t, f.rr);
    };
    auto fromM = [&](const uint64_t a[9]) {
        const uint64_t one[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
        uint64_t t[9], s[9];
        p521::montMul(f, t, a, one);
        p521::to64(s, t);
        return limbHex(s);
    };
    for (size_t i = 0; i < vals.size(); ++i) {
        const mp_int a = mpFromHex(limbHex(vals[i].v));
        uint64_t am[9], r[9];
        toM(vals[i], am);
        EXPECT_EQ(fromM(am), mpHex(a)) << "conversion " << i;
        mp_int want;
        p521::montSqr(f, r, am);
        ASSERT_TRUE(M::mp_mulmod(a, a, curve.m_n, want) == M::MP_OKAY_);
        EXPECT_EQ(fromM(r), mpHex(want)) << "square " << i;
        for (size_t j = 0; j < vals.size(); ++j) {
            const mp_int b = mpFromHex(limbHex(vals[j].v));
            uint64_t bm[9];
            toM(vals[j], bm);
            p521::montMul(f, r, am, bm);
            ASSERT_TRUE(M::mp_mulmod(a, b, curve.m_n, want) == M::MP_OKAY_);
            EXPECT_EQ(fromM(r), mpHex(want)) << "product " << i << " " << j;
        }
        if (M::mp_iszero(a)) continue;
        montInverse58(f, r, vals[i].v);
        ASSERT_TRUE(M::mp_invmod(a, curve.m_n, want) == M::MP_OKAY_);
        EXPECT_EQ(limbHex(r), mpHex(want)) << "inverse " << i;
    }
    // Even moduli and those of 2^521 or more are refused.
    uint64_t bad[9];
    std::memcpy(bad, n, sizeof bad);
    bad[0] &= ~(uint64_t)1;
    EXPECT_FALSE(p521::montInit(f, bad));
    std::memcpy(bad, n, sizeof bad);
    bad[8] = 0x200;
    EXPECT_FALSE(p521::montInit(f, bad));
}

namespace {

std::string limbHex4(const uint64_t v[4])
{
    std::string s;
    for (int i = 3; i >= 0; --i) s += wordHex(v[i]);
    return mpHex(mpFromHex(s));
}

} // namespace

// P-256's own product, square and inverse chain against the general Montgomery product on
// the same modulus (which must give the same Montgomery values) and against the big-integer
// layer: at 0, 1, 2, p - 1, p - 2, powers of two up to 2^255, values just below 2^256 - 2^224,
// limbs all ones where p allows, and random values below p.
TEST(EcFixed, P256FieldAgreesWithBigIntegers)
{
    using namespace ecfixed;
    const uint64_t p[4] = {~(uint64_t)0, 0xffffffffu, 0, 0xffffffff00000001ull};
    Field<4> f, g;
    fieldInit(f, p);
    fieldInit(g, p);
    ASSERT_TRUE(f.p256);
    g.p256 = false;  // the general product, for reference
    const mp_int pm = mpFromHex(limbHex4(p));
    std::vector<Fe<4>> vals;
    Fe<4> x = Fe<4>{{0}};
    vals.push_back(x);
    for (int b : {0, 1, 63, 64, 96, 128, 191, 192, 224, 255}) {
        x = Fe<4>{{0}};
        x.v[b / 64] = (uint64_t)1 << (b % 64);
        vals.push_back(x);
    }
    for (uint64_t d : {1u, 2u, 3u}) {
        std::memcpy(x.v, p, sizeof p);
        x.v[0] -= d;
        vals.push_back(x);  // p - d
    }
    x.v[0] = x.v[1] = ~(uint64_t)0;
    x.v[2] = ~(uint64_t)0;
    x.v[3] = 0xfffffffeffffffffull;
    vals.push_back(x);  // 2^256 - 2^224 - 1: every limb as full as p allows below it
    x.v[3] = 0xffffffff00000000ull;
    x.v[2] = 0;
    x.v[1] = 0;
    x.v[0] = 0;
    vals.push_back(x);  // 2^256 - 2^224
    std::mt19937_64 rng(2560);
    for (int k = 0; k < 24; ++k) {
        for (int i = 0; i < 4; ++i) x.v[i] = rng();
        if (x.v[3] >= p[3]) x.v[3] = p[3] - 1 - (uint64_t)k;
        vals.push_back(x);
    }
    // R^-1 mod p, to read a Montgomery product a*b/R on big integers.
    mp_int R, rinv;
    M::mp_set_int(R, 1);
    ASSERT_TRUE(M::mp_mul_2d(R, 256, R) == M::MP_OKAY_);
    ASSERT_TRUE(M::mp_invmod(R, pm, rinv) == M::MP_OKAY_);
    auto montValue = [&](const mp_int &a, const mp_int &b) {
        mp_int e;
        EXPECT_TRUE(M::mp_mulmod(a, b, pm, e) == M::MP_OKAY_);
        EXPECT_TRUE(M::mp_mulmod(e, rinv, pm, e) == M::MP_OKAY_);
        return mpHex(e);
    };
    for (size_t i = 0; i < vals.size(); ++i) {
        const mp_int a = mpFromHex(limbHex4(vals[i].v));
        const std::string wi = std::to_string(i);
        Fe<4> r, s;
        feSqr(f, r, vals[i]);
        feSqr(g, s, vals[i]);
        EXPECT_EQ(limbHex4(r.v), montValue(a, a)) << "square " << wi;
        EXPECT_EQ(limbHex4(r.v), limbHex4(s.v)) << "square " << wi;
        // The inverse in Montgomery form: (aR)^-1 R^2 = a^-1 R, read back by fromMont.
        Fe<4> w, inv, back;
        toMont(f, w, vals[i]);
        feInv(f, inv, w);
        fromMont(f, back, inv);
        mp_int e;
        if (M::mp_iszero(a))
            M::mp_zero(e);
        else
            ASSERT_TRUE(M::mp_invmod(a, pm, e) == M::MP_OKAY_);
        EXPECT_EQ(limbHex4(back.v), mpHex(e)) << "inverse " << wi;
        feInv(g, s, w);
        EXPECT_EQ(limbHex4(inv.v), limbHex4(s.v)) << "inverse " << wi;
        for (size_t j = 0; j < vals.size(); ++j) {
            const mp_int b = mpFromHex(limbHex4(vals[j].v));
            feMul(f, r, vals[i], vals[j]);
            feMul(g, s, vals[i], vals[j]);
            EXPECT_EQ(limbHex4(r.v), montValue(a, b)) << "product " << wi << " " << j;
            EXPECT_EQ(limbHex4(r.v), limbHex4(s.v)) << "product " << wi << " " << j;
        }
    }
    // Another four-limb modulus keeps the general product.
    uint64_t q[4];
    std::memcpy(q, p, sizeof q);
    q[2] = 1;
    fieldInit(g, q);
    EXPECT_FALSE(g.p256);
}

// P-256's base-point product (7-bit signed windows added in Jacobian coordinates) against the
// general ladder at scalars whose windows are extreme: digits of 63, 64 and 65 alone, a bit in
// every window, runs of ones (digits of -1 with borrows), a top window of 16 (k near n),
// alternating bits, and k whose low windows are all 0 so that the first addition comes late. Also the signing halves
// r = x(kG) mod n and s = (e + rd)/k mod n against the big integers.
TEST(EcFixed, P256BaseProductAtExtremeWindows)
{
    LogNull log;
    _vmEccCurve curve;
    ASSERT_TRUE(curve.loadCurveByName("secp256r1", log));
    if (!ecFixedSupports(curve)) return;
    _vmEccPoint G;
    G.m_x = curve.m_gx;
    G.m_y = curve.m_gy;
    M::mp_set_int(G.m_z, 1);
    std::vector<std::string> hex = {
        "1",
        "3f",
        "40",
        "41",
        "7f",
        "80",
        "2040810204081020408102040810204081020408102040810204081020408",  // one bit in every seven
        "1fbf7efdfbf7efdfbf7efdfbf7efdfbf7efdfbf7efdfbf7efdfbf7efdfbf7efdf",  // six ones in every seven
        "8000000000000000000000000000000000000000000000000000000000000000",
        "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "f800000000000000000000000000000000000000000000000000000000000000",
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550",  // n - 1
        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc63254f",  // n - 2
        "ffffffff00000000000000000000000000000000000000000000000000000000",
        "10000000000000000000000000000000000000000000000000000000000000",
        "4000000000000000000000000000000000000000000000000000000000000000",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        "5555555555555555555555555555555555555555555555555555555555555555",
    };
    std::mt19937_64 rng(7256);
    for (int i = 0; i < 8; ++i) {
        std::string h;
        for (int j = 0; j < 64; ++j) h += "0123456789abcdef"[rng() & 15];
        hex.push_back(h);
    }
    const mp_int d = mpFromHex("c477f9f65c22cce20657faa5b2d1d8122336f851a508a1ed04e479c34985bf96");
    const mp_int e = mpFromHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");  // above n
    for (const std::string &h : hex) {
        mp_int k = mpFromHex(h);
        ASSERT_TRUE(M::mp_mod(k, curve.m_n, k) == M::MP_OKAY_);
        mp_int rx, ry, rz;
        _vmEccPoint want;
        ASSERT_TRUE(ladder(k, G, want, curve)) << h;
        ASSERT_TRUE(ecFixedMultiply(curve, k, G.m_x, G.m_y, rx, ry, rz)) << h;
        expectSame(rx, ry, want, "k=" + h);
        mp_int r, wantR, s, wantS, kinv;
        ASSERT_TRUE(ecFixedSignR(curve, k, r)) << h;
        ASSERT_TRUE(M::mp_mod(want.m_x, curve.m_n, wantR) == M::MP_OKAY_);
        EXPECT_EQ(mpHex(r), mpHex(wantR)) << h;
        if (M::mp_iszero(k) || M::mp_iszero(r)) continue;
        ASSERT_TRUE(ecFixedSignS(curve, k, d, e, r, s)) << h;
        ASSERT_TRUE(M::mp_invmod(k, curve.m_n, kinv) == M::MP_OKAY_);
        ASSERT_TRUE(M::mp_mulmod(d, r, curve.m_n, wantS) == M::MP_OKAY_);
        ASSERT_TRUE(M::mp_add(wantS, e, wantS) == M::MP_OKAY_);
        ASSERT_TRUE(M::mp_mulmod(wantS, kinv, curve.m_n, wantS) == M::MP_OKAY_);
        EXPECT_EQ(mpHex(s), mpHex(wantS)) << h;
    }
    // k = 0: r = 0; out of range k, d or r: refused.
    mp_int zero, r, s, one;
    M::mp_set_int(one, 1);
    ASSERT_TRUE(ecFixedSignR(curve, zero, r));
    EXPECT_TRUE(M::mp_iszero(r));
    EXPECT_FALSE(ecFixedSignR(curve, curve.m_n, r));
    EXPECT_FALSE(ecFixedSignS(curve, zero, d, e, one, s));
    EXPECT_FALSE(ecFixedSignS(curve, one, curve.m_n, e, one, s));
    EXPECT_FALSE(ecFixedSignS(curve, one, d, e, curve.m_n, s));
    // Another curve has no such halves.
    _vmEccCurve p384;
    ASSERT_TRUE(p384.loadCurveByName("secp384r1", log));
    EXPECT_FALSE(ecFixedSignR(p384, one, r));
}
