// Arithmetic modulo p = 2^521 - 1 on nine unsaturated limbs of 58 bits (radix 2^58, 522
// bits), the field of P-521. Included by EcFixedField.h, whose Field<9> picks it for that
// modulus alone; every other nine-limb modulus (the P-521 group order) stays Montgomery.
//
// A value is held lazily: its limbs may exceed 58 bits a little and the value may exceed p;
// only the canonical form (limbs below 2^58, value below p) is unique, and it is made at
// conversion and comparison time. Every result here is "tight": each limb below 2^58 + 2^10.
// Products take inputs with limbs below 2^60, so a sum or difference of tight values may
// feed a product. Since 2^522 = 2p + 2, a carry out of the top limb returns to the bottom
// doubled. Every function takes the same steps whatever the values.
#pragma once

#include <cstdint>
#include <cstring>

namespace velmora {
namespace ecfixed {
namespace p521 {

typedef unsigned __int128 u128;

const uint64_t kMask58 = ((uint64_t)1 << 58) - 1;
const uint64_t kMask57 = ((uint64_t)1 << 57) - 1;

// One carry step on every limb at once (no chain): limbs below 2^64 in, tight out.
VM_EC_INLINE void carryWeak(uint64_t r[9])
{
    uint64_t h[9];
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        h[i] = r[i] >> 58;
        r[i] &= kMask58;
    }
    r[0] += h[8] << 1;
    VM_EC_UNROLL
    for (int i = 1; i < 9; ++i) r[i] += h[i - 1];
}

VM_EC_INLINE void add(uint64_t r[9], const uint64_t a[9], const uint64_t b[9])
{
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) r[i] = a[i] + b[i];
    carryWeak(r);
}

// a - b + 4p, 4p = 2 (2^522 - 2) limb by limb: 2^59 - 4 at the bottom, 2^59 - 2 above, at
// least every tight limb of b.
VM_EC_INLINE void sub(uint64_t r[9], const uint64_t a[9], const uint64_t b[9])
{
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) r[i] = a[i] + ((i == 0 ? ((uint64_t)1 << 59) - 4 : ((uint64_t)1 << 59) - 2) - b[i]);
    carryWeak(r);
}

// The columns c[0..8] of a product already folded (each below 2^126), carried once through
// the limbs; the carry out of the top comes back doubled.
VM_EC_INLINE void carryColumns(uint64_t r[9], const u128 c[9])
{
    u128 t = c[0];
    r[0] = (uint64_t)t & kMask58;
    VM_EC_UNROLL
    for (int k = 1; k < 9; ++k) {
        t = c[k] + (t >> 58);
        r[k] = (uint64_t)t & kMask58;
    }
    const u128 z = (u128)r[0] + ((t >> 58) << 1);
    r[0] = (uint64_t)z & kMask58;
    r[1] += (uint64_t)(z >> 58);
}

// a*b: column k takes a[i]*b[k-i] and, folded from column k + 9, 2*a[i]*b[k+9-i].
VM_EC_INLINE void mul(uint64_t r[9], const uint64_t a[9], const uint64_t b[9])
{
    uint64_t b2[9];
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) b2[i] = b[i] << 1;
    u128 c[9];
    VM_EC_UNROLL
    for (int k = 0; k < 9; ++k) {
        u128 s = 0;
        VM_EC_UNROLL
        for (int i = 0; i <= k; ++i) s += (u128)a[i] * b[k - i];
        VM_EC_UNROLL
        for (int i = k + 1; i < 9; ++i) s += (u128)a[i] * b2[k + 9 - i];
        c[k] = s;
    }
    carryColumns(r, c);
}

// a^2 with each cross product once (doubled, and doubled again where it folds).
VM_EC_INLINE void sqr(uint64_t r[9], const uint64_t a[9])
{
    uint64_t a2[9], a4[9];
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        a2[i] = a[i] << 1;
        a4[i] = a[i] << 2;
    }
    u128 c[9];
    VM_EC_UNROLL
    for (int k = 0; k < 9; ++k) {
        u128 s = 0;
        VM_EC_UNROLL
        for (int i = 0; 2 * i < k; ++i) s += (u128)a[i] * a2[k - i];
        if ((k & 1) == 0) s += (u128)a[k / 2] * a[k / 2];
        VM_EC_UNROLL
        for (int i = k + 1; 2 * i < k + 9; ++i) s += (u128)a[i] * a4[k + 9 - i];
        if (((k + 9) & 1) == 0) s += (u128)a[(k + 9) / 2] * a2[(k + 9) / 2];
        c[k] = s;
    }
    carryColumns(r, c);
}

// The unique form: limbs below 2^58 (the top one below 2^57) and the value below p.
VM_EC_INLINE void canon(uint64_t r[9], const uint64_t a[9])
{
    uint64_t t[9], c = 0;
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        t[i] = a[i] + c;
        c = t[i] >> 58;
        t[i] &= kMask58;
    }
    // 2^521 = 1 and 2^522 = 2 (mod p): what lies above bit 521 comes back to the bottom.
    t[0] += (t[8] >> 57) + (c << 1);
    t[8] &= kMask57;
    c = 0;
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        t[i] += c;
        c = t[i] >> 58;
        t[i] &= kMask58;
    }
    // Below 2^521 + 16 now: a bit 521 leaves a low part below 16, which takes it back
    // without a carry.
    t[0] += t[8] >> 57;
    t[8] &= kMask57;
    // At most p: p itself (every bit set) is 0.
    uint64_t full = t[8] ^ kMask57;
    VM_EC_UNROLL
    for (int i = 0; i < 8; ++i) full |= t[i] ^ kMask58;
    const uint64_t isP = ((full | ((uint64_t)0 - full)) >> 63) ^ 1u;
    const uint64_t keep = isP - 1u;
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) r[i] = t[i] & keep;
}

// From nine saturated 64-bit limbs of a value below 2^522.
VM_EC_INLINE void from64(uint64_t r[9], const uint64_t s[9])
{
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        const int pos = 58 * i, w = pos >> 6, sh = pos & 63;
        uint64_t v = s[w] >> sh;
        if (sh > 6 && w + 1 < 9) v |= s[w + 1] << (64 - sh);
        r[i] = v & kMask58;
    }
}

// To nine saturated 64-bit limbs, from limbs below 2^58.
VM_EC_INLINE void to64(uint64_t s[9], const uint64_t t[9])
{
    u128 acc = 0;
    int bits = 0, j = 0;
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        acc |= (u128)t[i] << bits;
        bits += 58;
        if (bits >= 64) {
            s[j++] = (uint64_t)acc;
            acc >>= 64;
            bits -= 64;
        }
    }
    s[8] = (uint64_t)acc;
}

// a^(p-2) = 1/a (0 for 0): p - 2 is 519 ones then 01, so a^(2^519 - 1) by an addition chain
// of runs of ones, squared twice and times a. 521 squares and 13 products.
VM_EC_INLINE void sqrN(uint64_t r[9], const uint64_t a[9], int n)
{
    sqr(r, a);
    for (int i = 1; i < n; ++i) sqr(r, r);
}

inline void inv(uint64_t r[9], const uint64_t a[9])
{
    uint64_t x2[9], x3[9], x4[9], x7[9], x8[9], t[9], u[9];
    sqr(t, a);
    mul(x2, t, a);           // 2^2 - 1
    sqr(t, x2);
    mul(x3, t, a);           // 2^3 - 1
    sqrN(t, x2, 2);
    mul(x4, t, x2);          // 2^4 - 1
    sqrN(t, x4, 3);
    mul(x7, t, x3);          // 2^7 - 1
    sqr(t, x7);
    mul(x8, t, a);           // 2^8 - 1
    sqrN(t, x8, 8);
    mul(u, t, x8);           // 2^16 - 1
    for (int run = 16; run < 512; run <<= 1) {
        sqrN(t, u, run);
        mul(u, t, u);        // 2^(2 run) - 1
    }
    sqrN(t, u, 7);
    mul(u, t, x7);           // 2^519 - 1
    sqrN(t, u, 2);
    mul(r, t, a);            // 2^521 - 3
}

// Montgomery arithmetic in radix 2^58 for an odd nine-limb modulus m below 2^521 (the P-521
// group order, for the inversion of scalars): R = 2^522, the product columns and the
// reduction rows summed in 128 bits without carry chains, one carry pass and one
// conditional subtraction. Values are canonical: limbs below 2^58, the value below m.
struct Mont58 {
    uint64_t m[9];   // the modulus in radix 2^58
    uint64_t m0;     // -m^-1 mod 2^58
    uint64_t rr[9];  // R^2 mod m
    uint64_t one[9]; // R mod m
};

// r - m when r >= m (r below 2m, limbs below 2^58).
VM_EC_INLINE void subIfAbove(const Mont58 &f, uint64_t r[9])
{
    uint64_t d[9], borrow = 0;
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        const uint64_t s = r[i] - f.m[i] - borrow;
        borrow = s >> 63;
        d[i] = s & kMask58;
    }
    const uint64_t keep = (uint64_t)0 - borrow;  // all ones when r < m
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) r[i] = (r[i] & keep) | (d[i] & ~keep);
}

// c[0..16] holds a product; adds q*m row by row (q clearing the low 58 bits of each column
// in turn), then r = c / R, reduced below m.
VM_EC_INLINE void montReduce(const Mont58 &f, uint64_t r[9], u128 c[18])
{
    c[17] = 0;
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) {
        const uint64_t q = ((uint64_t)c[i] * f.m0) & kMask58;
        VM_EC_UNROLL
        for (int j = 0; j < 9; ++j) c[i + j] += (u128)q * f.m[j];
        c[i + 1] += c[i] >> 58;
    }
    u128 t = c[9];
    VM_EC_UNROLL
    for (int k = 0; k < 8; ++k) {
        r[k] = (uint64_t)t & kMask58;
        t = c[k + 10] + (t >> 58);
    }
    r[8] = (uint64_t)t;
    subIfAbove(f, r);
}

VM_EC_INLINE void montMul(const Mont58 &f, uint64_t r[9], const uint64_t a[9], const uint64_t b[9])
{
    u128 c[18];
    VM_EC_UNROLL
    for (int k = 0; k < 17; ++k) {
        u128 s = 0;
        VM_EC_UNROLL
        for (int i = (k < 9 ? 0 : k - 8); i <= (k < 9 ? k : 8); ++i) s += (u128)a[i] * b[k - i];
        c[k] = s;
    }
    montReduce(f, r, c);
}

VM_EC_INLINE void montSqr(const Mont58 &f, uint64_t r[9], const uint64_t a[9])
{
    uint64_t a2[9];
    VM_EC_UNROLL
    for (int i = 0; i < 9; ++i) a2[i] = a[i] << 1;
    u128 c[18];
    VM_EC_UNROLL
    for (int k = 0; k < 17; ++k) {
        u128 s = 0;
        VM_EC_UNROLL
        for (int i = (k < 9 ? 0 : k - 8); 2 * i < k; ++i) s += (u128)a[i] * a2[k - i];
        if ((k & 1) == 0) s += (u128)a[k / 2] * a[k / 2];
        c[k] = s;
    }
    montReduce(f, r, c);
}

// The constants for a modulus given as saturated 64-bit limbs; false unless it is odd and
// below 2^521.
inline bool montInit(Mont58 &f, const uint64_t m[9])
{
    if ((m[0] & 1u) == 0 || m[8] >> 9) return false;
    from64(f.m, m);
    uint64_t inv = m[0];
    for (int i = 0; i < 6; ++i) inv *= 2 - m[0] * inv;
    f.m0 = ((uint64_t)0 - inv) & kMask58;
    // 1 doubled 522 times modulo m is R; 522 more times, R^2.
    uint64_t x[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int n = 0; n < 2 * 522; ++n) {
        uint64_t c = 0;
        for (int i = 0; i < 9; ++i) {
            x[i] = (x[i] << 1) + c;
            c = x[i] >> 58;
            x[i] &= kMask58;
        }
        subIfAbove(f, x);
        if (n == 521) std::memcpy(f.one, x, sizeof x);
    }
    std::memcpy(f.rr, x, sizeof x);
    return true;
}

} // namespace p521
} // namespace ecfixed
} // namespace velmora
