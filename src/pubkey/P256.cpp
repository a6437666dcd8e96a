// P-256 on four 64-bit limbs (see the header).
#include "pubkey/P256.h"

#include <cstring>

#include "pubkey/EccCurve.h"
#include "pubkey/Secp256k1.h"

namespace velmora {

namespace {

// Wide enough for one limb product plus two more limbs: (2^64-1)^2 + 2*(2^64-1) is exactly
// 2^128-1, so the sums in fMul cannot overflow.
typedef unsigned __int128 u128;
typedef VelmoraMp M;

inline uint64_t maskOf(unsigned flag) { return (uint64_t)0 - (uint64_t)(flag & 1u); }
// For a nonzero v either v or its negation has bit 63 set, so the shift gives 1 and the xor turns
// it into 0; only v = 0 gives 1.
inline unsigned isZero64(uint64_t v) { return (unsigned)(((v | ((uint64_t)0 - v)) >> 63) ^ 1u); }

const _vmUnsigned256 kP(0xFFFFFFFFFFFFFFFFULL, 0x00000000FFFFFFFFULL, 0x0000000000000000ULL, 0xFFFFFFFF00000001ULL);

// A field element in Montgomery form a*2^256 mod p.
struct Fe {
    _vmUnsigned256 v;
};

// Reduces carry*2^256 + r, which must be below 2p, into 0..p-1 with one subtraction. The
// difference is taken when there was a carry or no borrow: r = p with carry 0 borrows nothing and
// becomes 0. With a carry the borrow is expected, and the wrapped difference is already right.
inline void condSubP(_vmUnsigned256 &r, uint64_t carry)
{
    _vmUnsigned256 w = r;
    const uint64_t borrow = w.subtract(kP);
    r.replace(w, (unsigned)(carry | (borrow ^ 1u)));
}

inline Fe fAdd(const Fe &a, const Fe &b)
{
    Fe r = a;
    // r.v is bound by reference, so the addition made for the second argument has changed it
    // before condSubP reads it. The carry stands for bit 256 of the sum.
    condSubP(r.v, r.v.add(b.v));
    return r;
}

inline Fe fSub(const Fe &a, const Fe &b)
{
    Fe r = a;
    const uint64_t borrow = r.v.subtract(b.v);
    // After a borrow the difference is 2^256 too large; adding p wraps it back into range. For 0 -
    // 1 this gives p - 1.
    r.v.add(kP, (unsigned)borrow);
    return r;
}

// Montgomery product a*b/2^256 mod p (CIOS; -p^-1 mod 2^64 = 1).
Fe fMul(const Fe &a, const Fe &b)
{
    uint64_t t[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        uint64_t c = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 x = (u128)a.v.m_words[j] * b.v.m_words[i] + t[j] + c;
            t[j] = (uint64_t)x;
            c = (uint64_t)(x >> 64);
        }
        u128 x = (u128)t[4] + c;
        t[4] = (uint64_t)x;
        t[5] = (uint64_t)(x >> 64);
        // Because the reduction factor is 1, the lowest limb itself is the multiple of p to add.
        // Adding m*p makes that limb zero, so only its carry is kept and the other limbs move down
        // by one place.
        const uint64_t m = t[0];
        x = (u128)t[0] + (u128)m * kP.m_words[0];
        c = (uint64_t)(x >> 64);
        for (int j = 1; j < 4; ++j) {
            x = (u128)t[j] + (u128)m * kP.m_words[j] + c;
            t[j - 1] = (uint64_t)x;
            c = (uint64_t)(x >> 64);
        }
        x = (u128)t[4] + c;
        t[3] = (uint64_t)x;
        t[4] = t[5] + (uint64_t)(x >> 64);
    }
    Fe r;
    r.v = _vmUnsigned256(t[0], t[1], t[2], t[3]);
    // For a*b below p*2^256 the result is below 2p, so t[4] is 0 or 1 and one subtraction is
    // enough.
    condSubP(r.v, t[4]);
    return r;
}

// 2^512 mod p, by 256 doublings of 2^256 mod p.
_vmUnsigned256 montRR()
{
    _vmUnsigned256 r = _vmUnsigned256::ZERO;
    // Zero minus p wraps to 2^256 - p. As p is above 2^255, this is already 2^256 mod p and a
    // valid start for the doublings.
    r.subtract(kP);  // 2^256 - p
    for (int i = 0; i < 256; ++i) condSubP(r, r.shiftLeft1());
    return r;
}

// x may be any 256-bit value, even p or more: rr is below p, so x*rr stays under the bound fMul
// needs and the result comes out reduced.
Fe toMont(const _vmUnsigned256 &x, const _vmUnsigned256 &rr)
{
    Fe a, b;
    a.v = x;
    b.v = rr;
    return fMul(a, b);
}

// Multiplying by plain 1 leaves only the division by 2^256, which removes the Montgomery factor.
// The result is fully reduced, so zero has a single representation that affineOut can test.
_vmUnsigned256 fromMont(const Fe &a)
{
    Fe one;
    one.v = _vmUnsigned256::ONE;
    return fMul(a, one).v;
}

// Inverts by Fermat, a^(p-2), squaring from the top bit down. Zero has no inverse and comes out as
// 0, which affineOut relies on for the point at infinity.
Fe fInv(const Fe &a, const Fe &oneM)
{
    _vmUnsigned256 e = kP;
    e.m_words[0] -= 2;  // p - 2, a public exponent
    Fe r = oneM;
    for (int i = 255; i >= 0; --i) {
        r = fMul(r, r);
        if (e.bit((unsigned)i)) r = fMul(r, a);
    }
    return r;
}

inline void feReplace(Fe &a, const Fe &b, unsigned enable) { a.v.replace(b.v, enable); }

struct Pt {
    Fe x, y, z;
};

// Values shared by one computation, all but rr in Montgomery form. makeCtx must fill rr first
// because the other two are converted with it.
struct Ctx {
    Fe b, oneM;
    _vmUnsigned256 rr;
};

// Complete addition for a = -3 (Renes, Costello, Batina 2016): no exceptional inputs.
Pt ptAdd(const Pt &p, const Pt &q, const Ctx &cx)
{
    Fe t0 = fMul(p.x, q.x), t1 = fMul(p.y, q.y), t2 = fMul(p.z, q.z);
    // (x1+y1)(x2+y2) less both plain products leaves x1*y2 + x2*y1, so each mixed term here and in
    // the next two lines costs one multiplication instead of two.
    Fe t3 = fSub(fMul(fAdd(p.x, p.y), fAdd(q.x, q.y)), fAdd(t0, t1));
    Fe t4 = fSub(fMul(fAdd(p.y, p.z), fAdd(q.y, q.z)), fAdd(t1, t2));
    Fe Y3 = fSub(fMul(fAdd(p.x, p.z), fAdd(q.x, q.z)), fAdd(t0, t2));
    Fe Z3 = fMul(cx.b, t2);
    Fe X3 = fSub(Y3, Z3);
    Z3 = fAdd(X3, X3);
    X3 = fAdd(X3, Z3);
    Z3 = fSub(t1, X3);
    X3 = fAdd(t1, X3);
    Y3 = fMul(cx.b, Y3);
    // Multiples by 3, here and below, are built from two additions, which leaves 14 field
    // multiplications for the whole addition.
    t1 = fAdd(t2, t2);
    t2 = fAdd(t1, t2);
    Y3 = fSub(fSub(Y3, t2), t0);
    t1 = fAdd(Y3, Y3);
    Y3 = fAdd(t1, Y3);
    t1 = fAdd(t0, t0);
    t0 = fSub(fAdd(t1, t0), t2);
    t1 = fMul(t4, Y3);
    t2 = fMul(t0, Y3);
    Y3 = fAdd(fMul(X3, Z3), t2);
    X3 = fSub(fMul(t3, X3), t1);
    Z3 = fAdd(fMul(t4, Z3), fMul(t3, t0));
    Pt r;
    r.x = X3;
    r.y = Y3;
    r.z = Z3;
    return r;
}

Pt identity(const Ctx &cx)
{
    Pt r;
    // Infinity is (0 : 1 : 0). Only y is set, so x and z depend on a default-constructed
    // _vmUnsigned256 being zero.
    r.y = cx.oneM;
    return r;
}

// k*P over 64 fixed 4-bit windows, each table entry read by a full scan.
Pt multiply(const _vmUnsigned256 &k, const Pt &p, const Ctx &cx)
{
    Pt table[16];
    // table[i] holds i*P. Having infinity at 0 lets a zero window be added like the others, and
    // the complete formulas let table[2] = P + P use the same addition.
    table[0] = identity(cx);
    table[1] = p;
    for (int i = 2; i < 16; ++i) table[i] = ptAdd(table[i - 1], p, cx);
    Pt acc = identity(cx);
    for (int w = 63; w >= 0; --w) {
        for (int d = 0; d < 4; ++d) acc = ptAdd(acc, acc, cx);
        // A limb holds 16 windows: w = 17 is limb 1, shifted by 4 bits.
        const uint64_t win = (k.m_words[w >> 4] >> ((w & 15) * 4)) & 15u;
        Pt pick = table[0];
        for (uint64_t i = 1; i < 16; ++i) {
            const unsigned en = isZero64(i ^ win);
            feReplace(pick.x, table[i].x, en);
            feReplace(pick.y, table[i].y, en);
            feReplace(pick.z, table[i].z, en);
        }
        acc = ptAdd(acc, pick, cx);
    }
    return acc;
}

// Only b is read from the curve; p and a = -3 are built into the arithmetic, so c has to be P-256.
bool makeCtx(const _vmEccCurve &c, Ctx &cx)
{
    _vmUnsigned256 b;
    if (!mp_int_to_uint256(c.m_b, b)) return false;
    cx.rr = montRR();
    cx.b = toMont(b, cx.rr);
    cx.oneM = toMont(_vmUnsigned256::ONE, cx.rr);
    return true;
}

bool affineIn(const mp_int &x, const mp_int &y, const Ctx &cx, Pt &p)
{
    _vmUnsigned256 ux, uy;
    if (!mp_int_to_uint256(x, ux) || !mp_int_to_uint256(y, uy)) return false;
    p.x = toMont(ux, cx.rr);
    p.y = toMont(uy, cx.rr);
    p.z = cx.oneM;
    return true;
}

// Affine out; the identity gives (0, 0, 0) as the big-integer code represents it (z = 0).
bool affineOut(const Pt &p, const Ctx &cx, mp_int &rx, mp_int &ry, mp_int &rz)
{
    const unsigned inf = fromMont(p.z).isZero();
    const Fe zi = fInv(p.z, cx.oneM);
    _vmUnsigned256 x = fromMont(fMul(p.x, zi)), y = fromMont(fMul(p.y, zi)), z = _vmUnsigned256::ONE;
    x.replace(_vmUnsigned256::ZERO, inf);
    y.replace(_vmUnsigned256::ZERO, inf);
    // x and y are already 0 at infinity because the inverse of zero is 0; it is z that would
    // otherwise stay 1.
    z.replace(_vmUnsigned256::ZERO, inf);
    return uint256_to_mp_int(x, rx) && uint256_to_mp_int(y, ry) && uint256_to_mp_int(z, rz);
}

} // namespace

bool mp_int_to_uint256(const mp_int &m, _vmUnsigned256 &out)
{
    if (M::mp_isneg(m) || M::mp_unsigned_bin_size(m) > 32) return false;
    unsigned char be[32];
    std::memset(be, 0, sizeof be);
    const int n = M::mp_unsigned_bin_size(m);
    // Right-aligns the value: 30 bytes go to offset 2 behind two zero bytes, and a zero value
    // leaves the buffer all zero.
    if (n > 0 && M::mpint_to_bytes(m, be + 32 - n) != 0) return false;
    out = _vmUnsigned256(be);
    std::memset(be, 0, sizeof be);
    return true;
}

bool uint256_to_mp_int(const _vmUnsigned256 &v, mp_int &out)
{
    unsigned char be[32];
    v.getBigEndian(be);
    const bool ok = M::mpint_from_bytes(out, be, 32);
    std::memset(be, 0, sizeof be);
    return ok;
}

bool p256MultiplyPoint(const mp_int &k, const mp_int &px, const mp_int &py, const _vmEccCurve &c, mp_int &rx,
                       mp_int &ry, mp_int &rz)
{
    Ctx cx;
    Pt p;
    _vmUnsigned256 uk;
    // Inputs are converted before the outputs are touched, so a value that does not fit leaves rx,
    // ry and rz as they were.
    if (!makeCtx(c, cx) || !affineIn(px, py, cx, p) || !mp_int_to_uint256(k, uk)) return false;
    const Pt r = multiply(uk, p, cx);
    uk = _vmUnsigned256::ZERO;
    return affineOut(r, cx, rx, ry, rz);
}

bool p256MultiplyAdd(const mp_int &kA, const mp_int &ax, const mp_int &ay, const mp_int &kB, const mp_int &bx,
                     const mp_int &by, const _vmEccCurve &c, mp_int &rx, mp_int &ry, mp_int &rz)
{
    Ctx cx;
    Pt a, b;
    _vmUnsigned256 ua, ub;
    if (!makeCtx(c, cx) || !affineIn(ax, ay, cx, a) || !affineIn(bx, by, cx, b) || !mp_int_to_uint256(kA, ua) ||
        !mp_int_to_uint256(kB, ub))
        return false;
    // The two products may be equal, opposite or infinite; the complete addition handles these
    // without separate cases.
    return affineOut(ptAdd(multiply(ua, a, cx), multiply(ub, b, cx), cx), cx, rx, ry, rz);
}

} // namespace velmora
