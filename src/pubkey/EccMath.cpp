// EC point arithmetic over the prime fields of the named curves: Jacobian doubling and
// addition with the curve's own a, the return to affine form, the Montgomery ladder of
// scalar multiplication and the on-curve check.
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/EccKey.h"
#include "pubkey/EcFixed.h"

namespace velmora {

namespace {

typedef VelmoraMp M;

// Field helpers: every result is reduced into [0, p). In Montgomery mode (the point
// arithmetic) values are held as x*R mod p and a product is followed by a Montgomery
// reduction; otherwise (the on-curve check) products are reduced by division.
struct Fp {
    const mp_int &p;
    const unsigned long long rho;
    const bool mont;
    bool ok;
    explicit Fp(const mp_int &prime) : p(prime), rho(0), mont(false), ok(true) {}
    explicit Fp(const _vmEccCurve &c) : p(c.m_p), rho(c.m_rho), mont(true), ok(true) {}
    void mul(const mp_int &a, const mp_int &b, mp_int &c)
    {
        if (!mont) {
            ok = ok && M::mp_mulmod(a, b, p, c) == M::MP_OKAY_;
            return;
        }
        ok = ok && M::mp_mul(a, b, c) == M::MP_OKAY_ && M::mp_montgomery_reduce(c, p, rho) == M::MP_OKAY_;
    }
    void sqr(const mp_int &a, mp_int &c)
    {
        if (!mont) {
            ok = ok && M::mp_sqrmod(a, p, c) == M::MP_OKAY_;
            return;
        }
        ok = ok && M::mp_sqr(a, c) == M::MP_OKAY_ && M::mp_montgomery_reduce(c, p, rho) == M::MP_OKAY_;
    }
    void reduce(mp_int &a) { ok = ok && M::mp_montgomery_reduce(a, p, rho) == M::MP_OKAY_; }
    void add(const mp_int &a, const mp_int &b, mp_int &c)
    {
        ok = ok && M::mp_add(a, b, c) == M::MP_OKAY_;
        if (ok && M::mp_cmp(c, p) >= 0) ok = M::mp_sub(c, p, c) == M::MP_OKAY_;
    }
    void sub(const mp_int &a, const mp_int &b, mp_int &c)
    {
        ok = ok && M::mp_sub(a, b, c) == M::MP_OKAY_;
        if (ok && M::mp_isneg(c)) ok = M::mp_add(c, p, c) == M::MP_OKAY_;
    }
    void mulSmall(const mp_int &a, unsigned long d, mp_int &c)
    {
        ok = ok && M::mp_mul_d(a, d, c) == M::MP_OKAY_;
        while (ok && M::mp_cmp(c, p) >= 0) ok = M::mp_sub(c, p, c) == M::MP_OKAY_;
    }
};

// A point into Montgomery form (each coordinate times R mod p).
bool toMont(const _vmEccPoint &P, _vmEccPoint &R, const _vmEccCurve &c)
{
    Fp f(c);
    f.mul(P.m_x, c.m_rr, R.m_x);
    f.mul(P.m_y, c.m_rr, R.m_y);
    f.mul(P.m_z, c.m_rr, R.m_z);
    R.m_format = P.m_format;
    return f.ok;
}

// Swaps a and b when bit is 1, without a branch: the two number objects (digit count, sign
// and digit pointer) are exchanged under a mask, so the work does not depend on the bit.
void ctSwap(mp_int &a, mp_int &b, unsigned bit)
{
    unsigned char *pa = (unsigned char *)a.rawPtr();
    unsigned char *pb = (unsigned char *)b.rawPtr();
    const unsigned char mask = (unsigned char)(0u - (bit & 1u));
    for (unsigned i = 0; i < sizeof(mp_int); ++i) {
        const unsigned char t = (unsigned char)((pa[i] ^ pb[i]) & mask);
        pa[i] ^= t;
        pb[i] ^= t;
    }
}

void ctSwapPoints(_vmEccPoint &a, _vmEccPoint &b, unsigned bit)
{
    ctSwap(a.m_x, b.m_x, bit);
    ctSwap(a.m_y, b.m_y, bit);
    ctSwap(a.m_z, b.m_z, bit);
}

void setInfinity(_vmEccPoint &R)
{
    M::mp_set_int(R.m_x, 1);
    M::mp_set_int(R.m_y, 1);
    M::mp_zero(R.m_z);
}

} // namespace

bool _vmEccKey::pointDouble(const _vmEccPoint &P, _vmEccPoint &R, const _vmEccCurve &c)
{
    if (P.isInfinity() || M::mp_iszero(P.m_y)) {
        setInfinity(R);
        return true;
    }
    Fp f(c);
    mp_int yy, s, m, t, z4, x3, y3, z3;
    f.sqr(P.m_y, yy);          // Y^2
    f.mul(P.m_x, yy, s);       // X*Y^2
    f.mulSmall(s, 4, s);       // S = 4*X*Y^2
    f.sqr(P.m_x, m);           // X^2
    f.mulSmall(m, 3, m);       // 3*X^2
    f.sqr(P.m_z, t);
    f.sqr(t, z4);              // Z^4
    f.mul(z4, c.m_aMont, t);
    f.add(m, t, m);            // M = 3*X^2 + a*Z^4
    f.sqr(m, x3);
    f.sub(x3, s, x3);
    f.sub(x3, s, x3);          // X' = M^2 - 2S
    f.sub(s, x3, t);
    f.mul(m, t, y3);           // M*(S - X')
    f.sqr(yy, t);
    f.mulSmall(t, 8, t);       // 8*Y^4
    f.sub(y3, t, y3);
    f.mul(P.m_y, P.m_z, z3);
    f.add(z3, z3, z3);         // Z' = 2*Y*Z
    if (!f.ok) return false;
    M::mp_exch(R.m_x, x3);
    M::mp_exch(R.m_y, y3);
    M::mp_exch(R.m_z, z3);
    return true;
}

bool _vmEccKey::pointAdd(const _vmEccPoint &P, const _vmEccPoint &Q, _vmEccPoint &R, const _vmEccCurve &c)
{
    if (P.isInfinity()) {
        R.copyFromEccPoint(Q);
        return true;
    }
    if (Q.isInfinity()) {
        R.copyFromEccPoint(P);
        return true;
    }
    Fp f(c);
    mp_int z1z1, z2z2, u1, u2, s1, s2, h, r, hh, hhh, v, x3, y3, z3, t;
    f.sqr(P.m_z, z1z1);
    f.sqr(Q.m_z, z2z2);
    f.mul(P.m_x, z2z2, u1);
    f.mul(Q.m_x, z1z1, u2);
    f.mul(Q.m_z, z2z2, t);
    f.mul(P.m_y, t, s1);       // S1 = Y1*Z2^3
    f.mul(P.m_z, z1z1, t);
    f.mul(Q.m_y, t, s2);       // S2 = Y2*Z1^3
    f.sub(u2, u1, h);
    f.sub(s2, s1, r);
    if (!f.ok) return false;
    if (M::mp_iszero(h)) {
        // Same x: the points are equal (double) or opposite (the sum is infinity).
        if (M::mp_iszero(r)) return pointDouble(P, R, c);
        setInfinity(R);
        return true;
    }
    f.sqr(h, hh);
    f.mul(hh, h, hhh);
    f.mul(u1, hh, v);
    f.sqr(r, x3);
    f.sub(x3, hhh, x3);
    f.sub(x3, v, x3);
    f.sub(x3, v, x3);          // X3 = r^2 - H^3 - 2*U1*H^2
    f.sub(v, x3, t);
    f.mul(r, t, y3);
    f.mul(s1, hhh, t);
    f.sub(y3, t, y3);          // Y3 = r*(U1*H^2 - X3) - S1*H^3
    f.mul(P.m_z, Q.m_z, t);
    f.mul(t, h, z3);           // Z3 = Z1*Z2*H
    if (!f.ok) return false;
    M::mp_exch(R.m_x, x3);
    M::mp_exch(R.m_y, y3);
    M::mp_exch(R.m_z, z3);
    return true;
}

bool _vmEccKey::mapPointBack(_vmEccPoint &P, const _vmEccCurve &c)
{
    if (P.isInfinity()) {
        M::mp_zero(P.m_x);
        M::mp_zero(P.m_y);
        return true;
    }
    // Out of Montgomery form, then x = X/Z^2, y = Y/Z^3.
    Fp mf(c);
    mf.reduce(P.m_x);
    mf.reduce(P.m_y);
    mf.reduce(P.m_z);
    if (!mf.ok) return false;
    Fp f(c.m_p);
    mp_int zi, zi2, zi3, x, y;
    if (M::mp_invmod(P.m_z, c.m_p, zi) != M::MP_OKAY_) return false;
    f.sqr(zi, zi2);
    f.mul(zi2, zi, zi3);
    f.mul(P.m_x, zi2, x);
    f.mul(P.m_y, zi3, y);
    if (!f.ok) return false;
    M::mp_exch(P.m_x, x);
    M::mp_exch(P.m_y, y);
    M::mp_set_int(P.m_z, 1);
    return true;
}

bool _vmEccKey::pointMult_tmr(const mp_int &k, const _vmEccPoint &G, _vmEccPoint &R, const _vmEccCurve &c, int map,
                              LogBase &log)
{
    LogContextExitor ctx(log, "pointMultiply");
    if (M::mp_isneg(k) || M::mp_cmp(k, c.m_n) >= 0) {
        log.LogError("Scalar out of range.");
        return false;
    }
    // The named curves run on the fixed-width code when an affine result of an affine point
    // is wanted (every caller but mul2add's big-integer path); anything it does not take
    // (a point off the field, say) goes on to the ladder.
    if (map && ecFixedSupports(c) && M::mp_cmp_d(G.m_z, 1) == 0 &&
        ecFixedMultiply(c, k, G.m_x, G.m_y, R.m_x, R.m_y, R.m_z)) {
        R.m_format = 4;
        return true;
    }
    // k' = k + n or k + 2n, whichever has bitlen(n) + 1 bits: k' = k (mod n) with a fixed bit
    // count, so the ladder below always takes the same number of steps.
    const int nbits = M::mp_count_bits(c.m_n);
    mp_int k1, k2;
    if (M::mp_add(k, c.m_n, k1) != M::MP_OKAY_ || M::mp_add(k1, c.m_n, k2) != M::MP_OKAY_) return false;
    ctSwap(k1, k2, (unsigned)(M::mp_count_bits(k1) > nbits));  // k2 now holds the chosen value
    DataBuffer kb;
    kb.m_secure = true;
    if (!VelmoraMp::mpint_to_db_fixed(k2, (unsigned)(nbits / 8 + 1), kb)) return false;
    const unsigned char *kp = kb.getData2();
    const int kbytes = (int)kb.getSize();

    // Montgomery ladder with conditional swaps: every step is one addition and one doubling
    // on the same objects, whatever the bit.
    _vmEccPoint R0, R1;
    if (G.isInfinity() || !toMont(G, R0, c) || !pointDouble(R0, R1, c)) return false;
    unsigned prev = 0;
    // Steps over bits nbits-1 .. 0 (bit nbits is the leading 1 held by the start values).
    for (int i = nbits - 1; i >= 0; --i) {
        const unsigned bit = (kp[kbytes - 1 - i / 8] >> (i % 8)) & 1u;
        ctSwapPoints(R0, R1, bit ^ prev);
        prev = bit;
        if (!pointAdd(R0, R1, R1, c) || !pointDouble(R0, R0, c)) {
            log.LogError("point multiply failed.");
            return false;
        }
    }
    ctSwapPoints(R0, R1, prev);
    R.copyFromEccPoint(R0);
    if (map && !mapPointBack(R, c)) return false;
    return true;
}

bool _vmEccKey::mul2add(const _vmEccPoint &A, const mp_int &kA, const _vmEccPoint &B, const mp_int &kB,
                        _vmEccPoint &C, const _vmEccCurve &c, LogBase &log)
{
    LogContextExitor ctx(log, "mul2add");
    if (ecFixedSupports(c) && M::mp_cmp_d(A.m_z, 1) == 0 && M::mp_cmp_d(B.m_z, 1) == 0 &&
        ecFixedMultiplyAdd(c, kA, A.m_x, A.m_y, kB, B.m_x, B.m_y, C.m_x, C.m_y, C.m_z))
        return true;
    _vmEccPoint ra, rb;
    if (!pointMult_tmr(kA, A, ra, c, 0, log) || !pointMult_tmr(kB, B, rb, c, 0, log)) return false;
    if (!pointAdd(ra, rb, C, c)) return false;
    return mapPointBack(C, c);
}

bool _vmEccKey::isPointOnCurve(const mp_int &x, const mp_int &y, const _vmEccCurve &c)
{
    if (c.isEmpty()) return false;
    if (M::mp_isneg(x) || M::mp_isneg(y) || M::mp_cmp(x, c.m_p) >= 0 || M::mp_cmp(y, c.m_p) >= 0) return false;
    Fp f(c.m_p);
    mp_int lhs, rhs, t;
    f.sqr(y, lhs);
    f.sqr(x, rhs);
    f.add(rhs, c.m_a, rhs);
    f.mul(rhs, x, rhs);        // x^3 + a*x
    f.add(rhs, c.m_b, rhs);
    return f.ok && M::mp_cmp(lhs, rhs) == 0;
}

bool _vmEccKey::isPoint(LogBase &log) const
{
    if (m_point.isInfinity() || M::mp_cmp_d(m_point.m_z, 1) != 0 ||
        !isPointOnCurve(m_point.m_x, m_point.m_y, m_curve)) {
        log.LogError("The public point is not on the curve.");
        return false;
    }
    return true;
}

} // namespace velmora
