// Curve25519 arithmetic: field mod 2^255 - 19 in radix 2^51, the Montgomery ladder of X25519,
// edwards25519 points in extended coordinates, scalars mod L by Barrett reduction.
#include "pubkey/Curve25519.h"

#include <cstdint>
#include <cstring>

#include "crypto/Sha2.h"

namespace velmora {

namespace {

// Computes X25519 shared secrets and Ed25519 keys, signatures and signature checks in layers:
// field elements, curve points, scalars mod L, then the class methods. The point formulas yield
// the completed form ge_p1p1, which goes to ge_p3 before an addition and may go to the smaller
// ge_p2 before a doubling. Paths that handle secrets select with masks and run fixed loop counts,
// while slide and the functions named vartime branch on their data and are given public values
// here. The precomputed tables sit in one Consts object, built on the first consts() call and only
// read afterwards.
typedef unsigned __int128 u128;
typedef uint64_t u64;

const u64 kMask51 = (((u64)1) << 51) - 1;

// ---------------------------------------------------------------------------------------
// Field elements: five limbs of 51 bits (value = sum l[i] 2^(51 i)). Every operation leaves
// limbs below 2^52, the bound the multiplication and the subtraction bias rely on.
// ---------------------------------------------------------------------------------------
struct fe25519 {
    // One value has several limb patterns: 2^51 - 19 followed by four limbs of 2^51 - 1 spells p,
    // which is 0. Compare or test elements through fe_tobytes, not limb by limb.
    u64 v[5];
};

inline void fe_0(fe25519 &h) { h.v[0] = h.v[1] = h.v[2] = h.v[3] = h.v[4] = 0; }
inline void fe_1(fe25519 &h)
{
    fe_0(h);
    h.v[0] = 1;
}

// One pass moves the excess above 51 bits into the next limb. The excess of limb 4 has weight
// 2^255, which is 19 mod p, so it returns to limb 0 times 19. Limb 0 is not carried again and may
// end slightly above 2^51, still within the bound.
inline void fe_carry(fe25519 &h)
{
    u64 c;
    c = h.v[0] >> 51; h.v[0] &= kMask51; h.v[1] += c;
    c = h.v[1] >> 51; h.v[1] &= kMask51; h.v[2] += c;
    c = h.v[2] >> 51; h.v[2] &= kMask51; h.v[3] += c;
    c = h.v[3] >> 51; h.v[3] &= kMask51; h.v[4] += c;
    c = h.v[4] >> 51; h.v[4] &= kMask51; h.v[0] += c * 19;
}

inline void fe_add(fe25519 &h, const fe25519 &f, const fe25519 &g)
{
    for (int i = 0; i < 5; ++i)
        h.v[i] = f.v[i] + g.v[i];
    fe_carry(h);
}

// f - g + 4p keeps every limb positive for limbs of g below 2^53.
inline void fe_sub(fe25519 &h, const fe25519 &f, const fe25519 &g)
{
    // The bias is p's limbs times four: 4(2^51 - 19) = 2^53 - 76 here, 4(2^51 - 1) = 2^53 - 4
    // below. Being a multiple of p it leaves the residue alone, and it keeps the unsigned
    // subtraction from wrapping.
    h.v[0] = (f.v[0] + 0x1FFFFFFFFFFFB4ULL) - g.v[0];
    h.v[1] = (f.v[1] + 0x1FFFFFFFFFFFFCULL) - g.v[1];
    h.v[2] = (f.v[2] + 0x1FFFFFFFFFFFFCULL) - g.v[2];
    h.v[3] = (f.v[3] + 0x1FFFFFFFFFFFFCULL) - g.v[3];
    h.v[4] = (f.v[4] + 0x1FFFFFFFFFFFFCULL) - g.v[4];
    fe_carry(h);
}

inline void fe_neg(fe25519 &h, const fe25519 &f)
{
    fe25519 z;
    fe_0(z);
    fe_sub(h, z, f);
}

// Schoolbook product. A limb product f[i] g[j] with i + j >= 5 has weight 2^255 or more, so it
// folds down five places times 19; f1 g4, for example, lands in r0. The inputs are read into
// locals first, so h may be the same object as f or g.
inline void fe_mul(fe25519 &h, const fe25519 &f, const fe25519 &g)
{
    const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    const u64 g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
    // With limbs below 2^52 a factor times 19 stays below 2^57, and the largest sum, r0, stays
    // below 77 * 2^104 < 2^111. That is why the sums fit 128 bits and their carries above bit 51
    // fit 64.
    const u64 g1_19 = g1 * 19, g2_19 = g2 * 19, g3_19 = g3 * 19, g4_19 = g4 * 19;
    u128 r0 = (u128)f0 * g0 + (u128)f1 * g4_19 + (u128)f2 * g3_19 + (u128)f3 * g2_19 + (u128)f4 * g1_19;
    u128 r1 = (u128)f0 * g1 + (u128)f1 * g0 + (u128)f2 * g4_19 + (u128)f3 * g3_19 + (u128)f4 * g2_19;
    u128 r2 = (u128)f0 * g2 + (u128)f1 * g1 + (u128)f2 * g0 + (u128)f3 * g4_19 + (u128)f4 * g3_19;
    u128 r3 = (u128)f0 * g3 + (u128)f1 * g2 + (u128)f2 * g1 + (u128)f3 * g0 + (u128)f4 * g4_19;
    u128 r4 = (u128)f0 * g4 + (u128)f1 * g3 + (u128)f2 * g2 + (u128)f3 * g1 + (u128)f4 * g0;
    r1 += (u64)(r0 >> 51);
    u64 h0 = (u64)r0 & kMask51;
    r2 += (u64)(r1 >> 51);
    u64 h1 = (u64)r1 & kMask51;
    r3 += (u64)(r2 >> 51);
    u64 h2 = (u64)r2 & kMask51;
    r4 += (u64)(r3 >> 51);
    u64 h3 = (u64)r3 & kMask51;
    u64 c = (u64)(r4 >> 51);
    u64 h4 = (u64)r4 & kMask51;
    // The top carry times 19 can exceed 51 bits, so adding it to h0 needs one more carry into h1.
    // Without that step h0 would break the 2^52 bound of the next operation.
    u128 w0 = (u128)c * 19 + h0;
    h0 = (u64)w0 & kMask51;
    h1 += (u64)(w0 >> 51);
    h.v[0] = h0; h.v[1] = h1; h.v[2] = h2; h.v[3] = h3; h.v[4] = h4;
}

// Same folding as fe_mul, but equal cross products are taken once and doubled: f0 f1 occurs twice,
// hence f0_2 * f1, and a doubled product that also wraps gets 38 = 2 * 19. This needs 15 limb
// products instead of 25.
inline void fe_sq(fe25519 &h, const fe25519 &f)
{
    const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    const u64 f0_2 = f0 * 2, f1_2 = f1 * 2;
    const u64 f1_38 = f1 * 38, f2_38 = f2 * 38, f3_38 = f3 * 38, f3_19 = f3 * 19, f4_19 = f4 * 19;
    u128 r0 = (u128)f0 * f0 + (u128)f1_38 * f4 + (u128)f2_38 * f3;
    u128 r1 = (u128)f0_2 * f1 + (u128)f2_38 * f4 + (u128)f3_19 * f3;
    u128 r2 = (u128)f0_2 * f2 + (u128)f1 * f1 + (u128)f3_38 * f4;
    u128 r3 = (u128)f0_2 * f3 + (u128)f1_2 * f2 + (u128)f4_19 * f4;
    u128 r4 = (u128)f0_2 * f4 + (u128)f1_2 * f3 + (u128)f2 * f2;
    r1 += (u64)(r0 >> 51);
    u64 h0 = (u64)r0 & kMask51;
    r2 += (u64)(r1 >> 51);
    u64 h1 = (u64)r1 & kMask51;
    r3 += (u64)(r2 >> 51);
    u64 h2 = (u64)r2 & kMask51;
    r4 += (u64)(r3 >> 51);
    u64 h3 = (u64)r3 & kMask51;
    u64 c = (u64)(r4 >> 51);
    u64 h4 = (u64)r4 & kMask51;
    u128 w0 = (u128)c * 19 + h0;
    h0 = (u64)w0 & kMask51;
    h1 += (u64)(w0 >> 51);
    h.v[0] = h0; h.v[1] = h1; h.v[2] = h2; h.v[3] = h3; h.v[4] = h4;
}

// Raises f to the power 2^n. n must be at least 1, because the first squaring happens regardless.
inline void fe_sqn(fe25519 &h, const fe25519 &f, int n)
{
    fe_sq(h, f);
    for (int i = 1; i < n; ++i)
        fe_sq(h, h);
}

// A limb below 2^52 times this 17-bit constant can pass 64 bits, so the products and their carry
// chain run in 128 bits. The final fe_carry settles what the wrap adds to limb 0.
inline void fe_mul121666(fe25519 &h, const fe25519 &f)
{
    u128 c = 0;
    u128 t[5];
    for (int i = 0; i < 5; ++i)
        t[i] = (u128)f.v[i] * 121666;
    for (int i = 0; i < 5; ++i) {
        t[i] += c;
        h.v[i] = (u64)t[i] & kMask51;
        c = t[i] >> 51;
    }
    h.v[0] += (u64)c * 19;
    fe_carry(h);
}

// Reads 255 bits (bit 255 ignored).
void fe_frombytes(fe25519 &h, const unsigned char *s)
{
    u64 w[4];
    for (int i = 0; i < 4; ++i) {
        u64 x = 0;
        for (int j = 7; j >= 0; --j)
            x = (x << 8) | s[8 * i + j];
        w[i] = x;
    }
    // The limbs start at bits 0, 51, 102, 153 and 204. Limb 1 therefore takes the 13 bits left in
    // w[0] and 38 bits of w[1]; the last mask drops bit 255. Encodings from p to 2^255 - 1 are
    // accepted and act as their value mod p.
    h.v[0] = w[0] & kMask51;
    h.v[1] = ((w[0] >> 51) | (w[1] << 13)) & kMask51;
    h.v[2] = ((w[1] >> 38) | (w[2] << 26)) & kMask51;
    h.v[3] = ((w[2] >> 25) | (w[3] << 39)) & kMask51;
    h.v[4] = (w[3] >> 12) & kMask51;
}

// Canonical value below p, in constant time.
void fe_tobytes(unsigned char *s, const fe25519 &f)
{
    // Two carry passes bring the limbs down far enough for a single conditional subtraction of p
    // to give the canonical value.
    fe25519 t = f;
    fe_carry(t);
    fe_carry(t);
    // t < 2^255 + small; compute q = 1 when t >= p, by adding 19 and looking at bit 255.
    u64 q = (t.v[0] + 19) >> 51;
    q = (t.v[1] + q) >> 51;
    q = (t.v[2] + q) >> 51;
    q = (t.v[3] + q) >> 51;
    q = (t.v[4] + q) >> 51;
    // Adding 19 and dropping bit 255 subtracts p = 2^255 - 19. For t = p the carry ripples through
    // all limbs, q is 1, t + 19 is 2^255 and the final mask leaves 0; for t = p - 1, q is 0 and t
    // stays as it is.
    t.v[0] += 19 * q;
    u64 c;
    c = t.v[0] >> 51; t.v[0] &= kMask51; t.v[1] += c;
    c = t.v[1] >> 51; t.v[1] &= kMask51; t.v[2] += c;
    c = t.v[2] >> 51; t.v[2] &= kMask51; t.v[3] += c;
    c = t.v[3] >> 51; t.v[3] &= kMask51; t.v[4] += c;
    t.v[4] &= kMask51;
    u64 w[4];
    w[0] = t.v[0] | (t.v[1] << 51);
    w[1] = (t.v[1] >> 13) | (t.v[2] << 38);
    w[2] = (t.v[2] >> 26) | (t.v[3] << 25);
    w[3] = (t.v[3] >> 39) | (t.v[4] << 12);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            s[8 * i + j] = (unsigned char)(w[i] >> (8 * j));
}

// Masked exchange / move: b is 0 or 1.
inline void fe_cswap(fe25519 &f, fe25519 &g, u64 b)
{
    // b = 1 gives a mask of all ones and b = 0 gives zero, so the same instructions and memory
    // accesses happen either way. Any other b would mix bits of both elements.
    u64 m = (u64)0 - b;
    for (int i = 0; i < 5; ++i) {
        u64 x = (f.v[i] ^ g.v[i]) & m;
        f.v[i] ^= x;
        g.v[i] ^= x;
    }
}

inline void fe_cmov(fe25519 &f, const fe25519 &g, u64 b)
{
    u64 m = (u64)0 - b;
    for (int i = 0; i < 5; ++i)
        f.v[i] ^= (f.v[i] ^ g.v[i]) & m;
}

// "Negative" means that the canonical value is odd. This works as a sign because p is odd: for x
// other than 0, exactly one of x and p - x is odd. The limbs cannot be tested directly, since they
// may hold x + p.
int fe_isnegative(const fe25519 &f)
{
    unsigned char s[32];
    fe_tobytes(s, f);
    return s[0] & 1;
}

int fe_isnonzero(const fe25519 &f)
{
    unsigned char s[32];
    fe_tobytes(s, f);
    unsigned char r = 0;
    for (int i = 0; i < 32; ++i)
        r |= s[i];
    return r != 0;
}

// z^(p-2).
void fe_invert(fe25519 &out, const fe25519 &z)
{
    // Addition chain with a fixed number of steps, so timing does not depend on z. It builds
    // z^(2^k - 1) for k = 5, 10, 20, 40, 50, 100, 200 and 250; five squarings and a factor z^11
    // then give 2^255 - 32 + 11 = 2^255 - 21 = p - 2. Zero maps to zero. out is written last, so
    // it may be z.
    fe25519 t0, t1, t2, t3;
    fe_sq(t0, z);
    fe_sqn(t1, t0, 2);
    fe_mul(t1, z, t1);
    fe_mul(t0, t0, t1);
    fe_sq(t2, t0);
    fe_mul(t1, t1, t2);
    fe_sqn(t2, t1, 5);
    fe_mul(t1, t2, t1);
    fe_sqn(t2, t1, 10);
    fe_mul(t2, t2, t1);
    fe_sqn(t3, t2, 20);
    fe_mul(t2, t3, t2);
    fe_sqn(t2, t2, 10);
    fe_mul(t1, t2, t1);
    fe_sqn(t2, t1, 50);
    fe_mul(t2, t2, t1);
    fe_sqn(t3, t2, 100);
    fe_mul(t2, t3, t2);
    fe_sqn(t2, t2, 50);
    fe_mul(t1, t2, t1);
    fe_sqn(t1, t1, 5);
    fe_mul(out, t1, t0);
}

// z^((p-5)/8) = z^(2^252 - 3).
void fe_pow22523(fe25519 &out, const fe25519 &z)
{
    // Same chain as fe_invert up to z^(2^250 - 1). Two squarings give the exponent 2^252 - 4 and
    // the last factor z makes it 2^252 - 3. Since z is read again at the end, out must not be
    // written earlier; ge_unpack_vartime passes one object for both.
    fe25519 t0, t1, t2;
    fe_sq(t0, z);
    fe_sqn(t1, t0, 2);
    fe_mul(t1, z, t1);
    fe_mul(t0, t0, t1);
    fe_sq(t0, t0);
    fe_mul(t0, t1, t0);
    fe_sqn(t1, t0, 5);
    fe_mul(t0, t1, t0);
    fe_sqn(t1, t0, 10);
    fe_mul(t1, t1, t0);
    fe_sqn(t2, t1, 20);
    fe_mul(t1, t2, t1);
    fe_sqn(t1, t1, 10);
    fe_mul(t0, t1, t0);
    fe_sqn(t1, t0, 50);
    fe_mul(t1, t1, t0);
    fe_sqn(t2, t1, 100);
    fe_mul(t1, t2, t1);
    fe_sqn(t1, t1, 50);
    fe_mul(t0, t1, t0);
    fe_sqn(t0, t0, 2);
    fe_mul(out, t0, z);
}

// ---------------------------------------------------------------------------------------
// Constants (little-endian encodings).
// ---------------------------------------------------------------------------------------
const unsigned char kD[32] = {0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00,
                              0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
const unsigned char kD2[32] = {0x59, 0xf1, 0xb2, 0x26, 0x94, 0x9b, 0xd6, 0xeb, 0x56, 0xb1, 0x83, 0x82, 0x9a, 0x14, 0xe0, 0x00,
                               0x30, 0xd1, 0xf3, 0xee, 0xf2, 0x80, 0x8e, 0x19, 0xe7, 0xfc, 0xdf, 0x56, 0xdc, 0xd9, 0x06, 0x24};
const unsigned char kSqrtM1[32] = {0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f, 0xad, 0x06, 0x18, 0x43, 0x2f,
                                   0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00, 0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
// The base point B: y = 4/5, x even.
const unsigned char kBaseEnc[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
const unsigned char kX25519Base[32] = {9};

// ---------------------------------------------------------------------------------------
// X25519: the Montgomery ladder of RFC 7748 section 5.
// ---------------------------------------------------------------------------------------
void x25519_ladder(unsigned char *out, const unsigned char *scalar, const unsigned char *point)
{
    unsigned char e[32];
    memcpy(e, scalar, 32);
    // Clamping makes the scalar a multiple of 8, which cancels small-order components of the
    // point, and fixes bit 254 as the top set bit. It works on the copy e, so the caller's scalar
    // stays unclamped.
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;

    // Before each step (x2 : z2) and (x3 : z3) are two multiples of the point that differ by
    // exactly the point itself, starting at 0 and 1 times it. That fixed difference is why x1 can
    // serve in the z3 formula.
    fe25519 x1, x2, z2, x3, z3, a, aa, b, bb, ee, c, d, da, cb, t;
    fe_frombytes(x1, point);
    fe_1(x2);
    fe_0(z2);
    x3 = x1;
    fe_1(z3);
    u64 swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        u64 bit = (e[pos >> 3] >> (pos & 7)) & 1;
        // The swap due after one step is merged with the one due before the next: only a change
        // between neighbouring bits exchanges the pairs. For bits 1, 1, 0 the exchanges are yes,
        // no, yes. The pair of swaps after the loop settles what the last bit left pending.
        swap ^= bit;
        fe_cswap(x2, x3, swap);
        fe_cswap(z2, z3, swap);
        swap = bit;
        fe_add(a, x2, z2);
        fe_sq(aa, a);
        fe_sub(b, x2, z2);
        fe_sq(bb, b);
        fe_sub(ee, aa, bb);
        fe_add(c, x3, z3);
        fe_sub(d, x3, z3);
        fe_mul(da, d, a);
        fe_mul(cb, c, b);
        fe_add(t, da, cb);
        fe_sq(x3, t);
        fe_sub(t, da, cb);
        fe_sq(t, t);
        fe_mul(z3, x1, t);
        fe_mul(x2, aa, bb);
        // z2 = E (BB + 121666 E) = E (AA + 121665 E)
        fe_mul121666(t, ee);
        fe_add(t, bb, t);
        fe_mul(z2, ee, t);
    }
    fe_cswap(x2, x3, swap);
    fe_cswap(z2, z3, swap);
    // When z2 is 0, as for a point of small order, fe_invert returns 0 and the output becomes 32
    // zero bytes. genSharedSecret tests for that result.
    fe_invert(z2, z2);
    fe_mul(x2, x2, z2);
    fe_tobytes(out, x2);
    memset(e, 0, sizeof(e));
}

// ---------------------------------------------------------------------------------------
// edwards25519 points.
// ---------------------------------------------------------------------------------------
struct ge_p2 {
    // Projective: x = X/Z, y = Y/Z. It is enough for doubling and packing, neither of which needs
    // T.
    fe25519 X, Y, Z;
};
struct ge_p3 {
    // Extended: x = X/Z, y = Y/Z and X Y = Z T. The additions read T, so code that fills a ge_p3
    // by hand must keep that relation.
    fe25519 X, Y, Z, T;
};
// Completed form: x = X/Z, y = Y/T.
struct ge_p1p1 {
    fe25519 X, Y, Z, T;
};
// Affine, precomputed: y + x, y - x, 2dxy.
struct ge_precomp {
    fe25519 ypx, ymx, xy2d;
};
struct ge_cached {
    // The second operand of add_p1p1 and sub_p1p1: Y + X, Y - X, Z and 2dT, computed once so that
    // repeated additions of the same point skip that work.
    fe25519 YplusX, YminusX, Z, T2d;
};

struct Consts {
    fe25519 d, d2, sqrtm1;
    ge_p3 base;
    // fixedBase[i][j] = (j + 1) * 16^i * B, for the signed radix-16 digits of a scalar.
    ge_precomp fixedBase[64][8];
    // Odd multiples B, 3B, ..., 15B for the double-scalar multiplication.
    ge_cached baseOdd[8];
    Consts();
};

const Consts &consts();

void ge_p3_0(ge_p3 &h)
{
    fe_0(h.X);
    fe_1(h.Y);
    fe_1(h.Z);
    fe_0(h.T);
}

// The neutral point x = 0, y = 1 in this form: y + x = y - x = 1 and 2dxy = 0. choose_t starts
// from it, so digit 0 adds nothing.
void ge_precomp_0(ge_precomp &h)
{
    fe_1(h.ypx);
    fe_1(h.ymx);
    fe_0(h.xy2d);
}

// Brings X/Z and Y/T to the common denominator Z T: x = X T / (Z T), y = Y Z / (Z T). It costs one
// multiplication less than p1p1_to_p3, which also forms T.
void p1p1_to_p2(ge_p2 &r, const ge_p1p1 &p)
{
    fe_mul(r.X, p.X, p.T);
    fe_mul(r.Y, p.Y, p.Z);
    fe_mul(r.Z, p.Z, p.T);
}

void p1p1_to_p3(ge_p3 &r, const ge_p1p1 &p)
{
    fe_mul(r.X, p.X, p.T);
    fe_mul(r.Y, p.Y, p.Z);
    fe_mul(r.Z, p.Z, p.T);
    fe_mul(r.T, p.X, p.Y);
}

void p3_to_p2(ge_p2 &r, const ge_p3 &p)
{
    r.X = p.X;
    r.Y = p.Y;
    r.Z = p.Z;
}

// d2 comes in as an argument because the Consts constructor calls this function. Calling consts()
// from here would re-enter the initialization of its static object.
void p3_to_cached(ge_cached &r, const ge_p3 &p, const fe25519 &d2)
{
    fe_add(r.YplusX, p.Y, p.X);
    fe_sub(r.YminusX, p.Y, p.X);
    r.Z = p.Z;
    fe_mul(r.T2d, p.T, d2);
}

// Results: X = (X + Y)^2 - (Y^2 + X^2) = 2XY, Y = Y^2 + X^2, Z = Y^2 - X^2, T = 2Z^2 - (Y^2 -
// X^2). The fields of r double as scratch space, so the order counts: r.Y needs the old r.Z, and
// r.T needs the new one.
void dbl_p1p1(ge_p1p1 &r, const ge_p2 &p)
{
    fe25519 t0;
    fe_sq(r.X, p.X);
    fe_sq(r.Z, p.Y);
    fe_sq(r.T, p.Z);
    fe_add(r.T, r.T, r.T);
    fe_add(r.Y, p.X, p.Y);
    fe_sq(t0, r.Y);
    fe_add(r.Y, r.Z, r.X);
    fe_sub(r.Z, r.Z, r.X);
    fe_sub(r.X, t0, r.Y);
    fe_sub(r.T, r.T, r.Z);
}

// With A = (Y1 - X1)(Y2 - X2), B = (Y1 + X1)(Y2 + X2), C = 2d T1 T2 and D = 2 Z1 Z2, the result is
// X = B - A, Y = B + A, Z = D + C, T = D - C. The formula also holds when both points are equal or
// one is neutral, so callers need no special cases.
void add_p1p1(ge_p1p1 &r, const ge_p3 &p, const ge_cached &q)
{
    fe25519 t0;
    fe_add(r.X, p.Y, p.X);
    fe_sub(r.Y, p.Y, p.X);
    fe_mul(r.Z, r.X, q.YplusX);
    fe_mul(r.Y, r.Y, q.YminusX);
    fe_mul(r.T, q.T2d, p.T);
    fe_mul(r.X, p.Z, q.Z);
    fe_add(t0, r.X, r.X);
    fe_sub(r.X, r.Z, r.Y);
    fe_add(r.Y, r.Z, r.Y);
    fe_add(r.Z, t0, r.T);
    fe_sub(r.T, t0, r.T);
}

// Adds -q without building it: negating x swaps Y + X with Y - X and flips the sign of 2dT. Hence
// the exchanged factors and the exchanged signs in r.Z and r.T compared with add_p1p1.
void sub_p1p1(ge_p1p1 &r, const ge_p3 &p, const ge_cached &q)
{
    fe25519 t0;
    fe_add(r.X, p.Y, p.X);
    fe_sub(r.Y, p.Y, p.X);
    fe_mul(r.Z, r.X, q.YminusX);
    fe_mul(r.Y, r.Y, q.YplusX);
    fe_mul(r.T, q.T2d, p.T);
    fe_mul(r.X, p.Z, q.Z);
    fe_add(t0, r.X, r.X);
    fe_sub(r.X, r.Z, r.Y);
    fe_add(r.Y, r.Z, r.Y);
    fe_sub(r.Z, t0, r.T);
    fe_add(r.T, t0, r.T);
}

// add_p1p1 for an affine q: its Z is 1, so 2 Z1 Z2 is just p.Z doubled and one multiplication is
// saved.
void madd_p1p1(ge_p1p1 &r, const ge_p3 &p, const ge_precomp &q)
{
    fe25519 t0;
    fe_add(r.X, p.Y, p.X);
    fe_sub(r.Y, p.Y, p.X);
    fe_mul(r.Z, r.X, q.ypx);
    fe_mul(r.Y, r.Y, q.ymx);
    fe_mul(r.T, q.xy2d, p.T);
    fe_add(t0, p.Z, p.Z);
    fe_sub(r.X, r.Z, r.Y);
    fe_add(r.Y, r.Z, r.Y);
    fe_add(r.Z, t0, r.T);
    fe_sub(r.T, t0, r.T);
}

void ge_dbl(ge_p3 &r, const ge_p3 &p)
{
    ge_p2 q;
    p3_to_p2(q, p);
    ge_p1p1 t;
    dbl_p1p1(t, q);
    p1p1_to_p3(r, t);
}

void ge_pack(unsigned char *s, const ge_p2 &h)
{
    fe25519 recip, x, y;
    fe_invert(recip, h.Z);
    fe_mul(x, h.X, recip);
    fe_mul(y, h.Y, recip);
    fe_tobytes(s, y);
    // y is below 2^255, so bit 7 of the last byte is free and carries the sign of x.
    // ge_unpack_vartime reads it back from there.
    s[31] ^= (unsigned char)(fe_isnegative(x) << 7);
}

void ge_p3_pack(unsigned char *s, const ge_p3 &h)
{
    ge_p2 p;
    p3_to_p2(p, h);
    ge_pack(s, p);
}

// Decodes a point (variable time). With negate, the result is the negated point. False when
// x^2 = (y^2 - 1)/(d y^2 + 1) has no root.
bool ge_unpack_vartime(ge_p3 &h, const unsigned char *s, bool negate, const fe25519 &d, const fe25519 &sqrtm1)
{
    // With u = y^2 - 1 and v = d y^2 + 1, the candidate root is x = u v^3 (u v^7)^((p-5)/8). One
    // exponentiation thus does both the division and the square root. On a false return h is
    // already partly overwritten.
    fe25519 u, v, v3, vxx, check;
    fe_frombytes(h.Y, s);
    fe_1(h.Z);
    fe_sq(u, h.Y);
    fe_mul(v, u, d);
    fe_sub(u, u, h.Z);
    fe_add(v, v, h.Z);
    fe_sq(v3, v);
    fe_mul(v3, v3, v);
    fe_sq(h.X, v3);
    fe_mul(h.X, h.X, v);
    fe_mul(h.X, h.X, u);
    fe_pow22523(h.X, h.X);
    fe_mul(h.X, h.X, v3);
    fe_mul(h.X, h.X, u);
    fe_sq(vxx, h.X);
    fe_mul(vxx, vxx, v);
    fe_sub(check, vxx, u);
    // The candidate satisfies v x^2 = u, or v x^2 = -u, or neither. In the second case multiplying
    // x by the square root of -1 turns -u into u; in the third no x exists for this y.
    if (fe_isnonzero(check)) {
        fe_add(check, vxx, u);
        if (fe_isnonzero(check))
            return false;
        fe_mul(h.X, h.X, sqrtm1);
    }
    int sign = s[31] >> 7;
    if (negate)
        sign ^= 1;
    if (fe_isnegative(h.X) != sign)
        fe_neg(h.X, h.X);
    // Z is 1 here, so T = X Y meets the ge_p3 relation.
    fe_mul(h.T, h.X, h.Y);
    return true;
}

// Dividing by Z costs a full inversion per entry. That is paid only while Consts is built, and it
// lets madd_p1p1 save a multiplication at every later use.
void to_precomp(ge_precomp &r, const ge_p3 &p, const fe25519 &d2)
{
    fe25519 recip, x, y, xy;
    fe_invert(recip, p.Z);
    fe_mul(x, p.X, recip);
    fe_mul(y, p.Y, recip);
    fe_add(r.ypx, y, x);
    fe_sub(r.ymx, y, x);
    fe_mul(xy, x, y);
    fe_mul(r.xy2d, xy, d2);
}

Consts::Consts()
{
    // The field constants must be decoded first: unpacking the base point needs d and sqrtm1, and
    // both tables need d2.
    fe_frombytes(d, kD);
    fe_frombytes(d2, kD2);
    fe_frombytes(sqrtm1, kSqrtM1);
    ge_unpack_vartime(base, kBaseEnc, false, d, sqrtm1);

    ge_p3 row = base;  // 16^i B
    for (int i = 0; i < 64; ++i) {
        ge_p3 acc = row;
        for (int j = 0; j < 8; ++j) {
            to_precomp(fixedBase[i][j], acc, d2);
            ge_cached c;
            p3_to_cached(c, row, d2);
            ge_p1p1 t;
            add_p1p1(t, acc, c);
            p1p1_to_p3(acc, t);
        }
        // Four doublings turn 16^i B into 16^(i+1) B for the next row.
        for (int k = 0; k < 4; ++k) {
            ge_p2 p2;
            p3_to_p2(p2, row);
            ge_p1p1 t;
            dbl_p1p1(t, p2);
            p1p1_to_p3(row, t);
        }
    }

    ge_p3 b2, acc = base;
    {
        ge_p2 p2;
        p3_to_p2(p2, base);
        ge_p1p1 t;
        dbl_p1p1(t, p2);
        p1p1_to_p3(b2, t);
    }
    // Adding 2B at each step walks through B, 3B, 5B and on to 15B, so baseOdd[i] holds (2i + 1)
    // B.
    ge_cached b2c;
    p3_to_cached(b2c, b2, d2);
    for (int i = 0; i < 8; ++i) {
        p3_to_cached(baseOdd[i], acc, d2);
        ge_p1p1 t;
        add_p1p1(t, acc, b2c);
        p1p1_to_p3(acc, t);
    }
}

const Consts &consts()
{
    // Initialization of a function-local static is thread-safe in C++11 and later, so concurrent
    // first callers wait for one construction. That first call bears the cost of building all
    // tables.
    static const Consts c;
    return c;
}

// 1 when b == c (both small non-negative), without a branch.
inline u64 ct_equal(unsigned b, unsigned c)
{
    // Equal inputs give x = 0, and x - 1 wraps to all ones with top bit 1. Otherwise x lies
    // between 1 and 2^32 - 1 and the top bit of x - 1 is 0.
    u64 x = (u64)(b ^ c);
    return (x - 1) >> 63;
}

// The entry of digit b (-8..8) of row pos, chosen in constant time.
void choose_t(ge_precomp &t, int pos, signed char b)
{
    const Consts &k = consts();
    unsigned bu = (unsigned)(int)b;
    unsigned neg = (bu >> 31) & 1;  // b < 0
    // Absolute value without a branch: subtracts 2b when b is negative. For b = -3 this is -3 -
    // (-6) = 3; for b = 3 the mask is zero and nothing is subtracted.
    unsigned babs = (unsigned)((int)b - (int)((((unsigned)-(int)neg) & (unsigned)b) << 1));
    ge_precomp_0(t);
    // Reads all eight entries of the row whatever the digit is, so the memory access pattern does
    // not reveal it.
    for (unsigned j = 0; j < 8; ++j) {
        u64 m = ct_equal(babs, j + 1);
        fe_cmov(t.ypx, k.fixedBase[pos][j].ypx, m);
        fe_cmov(t.ymx, k.fixedBase[pos][j].ymx, m);
        fe_cmov(t.xy2d, k.fixedBase[pos][j].xy2d, m);
    }
    // The negated point swaps y + x with y - x and negates 2dxy. It is computed for every digit
    // and moved in by mask only when b is negative.
    ge_precomp minust;
    minust.ypx = t.ymx;
    minust.ymx = t.ypx;
    fe_neg(minust.xy2d, t.xy2d);
    fe_cmov(t.ypx, minust.ypx, neg);
    fe_cmov(t.ymx, minust.ymx, neg);
    fe_cmov(t.xy2d, minust.xy2d, neg);
}

// h = a B for a 32-byte scalar with a[31] <= 127, in constant time.
void ge_scalarmult_base(ge_p3 &h, const unsigned char *a)
{
    signed char e[64];
    for (int i = 0; i < 32; ++i) {
        e[2 * i] = (signed char)(a[i] & 15);
        e[2 * i + 1] = (signed char)((a[i] >> 4) & 15);
    }
    signed char carry = 0;
    // Recodes digits 0..15 into -8..7 so that eight table entries per row suffice. A digit 15
    // becomes -1 with carry 1, because 15 = 16 - 1. The last digit keeps its carry: a[31] <= 127
    // limits it to 7 + 1 = 8, the largest digit choose_t can look up.
    for (int i = 0; i < 63; ++i) {
        e[i] = (signed char)(e[i] + carry);
        carry = (signed char)((e[i] + 8) >> 4);
        e[i] = (signed char)(e[i] - (carry << 4));
    }
    e[63] = (signed char)(e[63] + carry);

    ge_p3_0(h);
    ge_precomp t;
    ge_p1p1 r;
    // Row i already contains the factor 16^i, so the 64 digits are simply added up with no
    // doublings in between.
    for (int i = 0; i < 64; ++i) {
        choose_t(t, i, e[i]);
        madd_p1p1(r, h, t);
        p1p1_to_p3(h, r);
    }
    memset(e, 0, sizeof(e));
}

// Signed odd digits of width 5 (variable time, public scalars only).
void slide(signed char *r, const unsigned char *a)
{
    for (int i = 0; i < 256; ++i)
        r[i] = (signed char)(1 & (a[i >> 3] >> (i & 7)));
    for (int i = 0; i < 256; ++i) {
        if (!r[i])
            continue;
        // Merges later bits into r[i] while the digit stays within -15..15. For a = 31, bits 0 to
        // 3 merge to 15; bit 4 would make 31, so 16 is subtracted instead, giving -1, and the
        // carry sets bit 5: 31 = 32 - 1. Scalars here are below L, so a carry never has to leave
        // index 255.
        for (int b = 1; b <= 6 && i + b < 256; ++b) {
            if (!r[i + b])
                continue;
            if (r[i] + (r[i + b] << b) <= 15) {
                r[i] = (signed char)(r[i] + (r[i + b] << b));
                r[i + b] = 0;
            } else if (r[i] - (r[i + b] << b) >= -15) {
                r[i] = (signed char)(r[i] - (r[i + b] << b));
                for (int k = i + b; k < 256; ++k) {
                    if (!r[k]) {
                        r[k] = 1;
                        break;
                    }
                    r[k] = 0;
                }
            } else {
                break;
            }
        }
    }
}

// r = a A + b B (variable time).
void ge_double_scalarmult_vartime(ge_p2 &r, const unsigned char *a, const ge_p3 &A, const unsigned char *b)
{
    const Consts &k = consts();
    signed char aslide[256], bslide[256];
    slide(aslide, a);
    slide(bslide, b);
    ge_cached Ai[8];
    p3_to_cached(Ai[0], A, k.d2);
    ge_p3 A2, u;
    ge_dbl(A2, A);
    ge_p1p1 t;
    // Ai[i] becomes (2i + 1) A, the same layout as baseOdd. An odd digit n selects entry n / 2:
    // digit 5 gives index 2, which is 5A.
    for (int i = 0; i < 7; ++i) {
        add_p1p1(t, A2, Ai[i]);
        p1p1_to_p3(u, t);
        p3_to_cached(Ai[i + 1], u, k.d2);
    }
    fe_0(r.X);
    fe_1(r.Y);
    fe_1(r.Z);
    int i = 255;
    while (i >= 0 && !aslide[i] && !bslide[i])
        --i;
    // One chain of doublings serves both scalars, from the highest nonzero digit down. If both
    // scalars are zero the loop does not run and r stays the neutral point.
    for (; i >= 0; --i) {
        dbl_p1p1(t, r);
        if (aslide[i] > 0) {
            p1p1_to_p3(u, t);
            add_p1p1(t, u, Ai[aslide[i] / 2]);
        } else if (aslide[i] < 0) {
            p1p1_to_p3(u, t);
            sub_p1p1(t, u, Ai[(-aslide[i]) / 2]);
        }
        if (bslide[i] > 0) {
            p1p1_to_p3(u, t);
            add_p1p1(t, u, k.baseOdd[bslide[i] / 2]);
        } else if (bslide[i] < 0) {
            p1p1_to_p3(u, t);
            sub_p1p1(t, u, k.baseOdd[(-bslide[i]) / 2]);
        }
        // The next step starts with a doubling, which has no use for T, so the shorter conversion
        // is enough.
        p1p1_to_p2(r, t);
    }
}

// ---------------------------------------------------------------------------------------
// Scalars mod L = 2^252 + 27742317777372353535851937790883648493, as 64-bit words.
// ---------------------------------------------------------------------------------------
const u64 kL[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};
// floor(2^512 / L)
const u64 kMu[5] = {0xed9ce5a30a2c131bULL, 0x2106215d086329a7ULL, 0xffffffffffffffebULL, 0xffffffffffffffffULL, 0xfULL};

void load64le(u64 *w, const unsigned char *s, int nwords)
{
    for (int i = 0; i < nwords; ++i) {
        u64 x = 0;
        for (int j = 7; j >= 0; --j)
            x = (x << 8) | s[8 * i + j];
        w[i] = x;
    }
}

void store64le(unsigned char *s, const u64 *w, int nwords)
{
    for (int i = 0; i < nwords; ++i)
        for (int j = 0; j < 8; ++j)
            s[8 * i + j] = (unsigned char)(w[i] >> (8 * j));
}

// r (5 words) -= L when r >= L, in constant time.
void sc_condsub(u64 *r)
{
    u64 t[5];
    u64 borrow = 0;
    for (int i = 0; i < 5; ++i) {
        u64 li = i < 4 ? kL[i] : 0;
        u128 d = (u128)r[i] - li - borrow;
        t[i] = (u64)d;
        // A negative difference wraps in 128 bits and sets bit 127, which makes that bit the
        // borrow. After the fifth word it tells whether r was below L.
        borrow = (u64)(d >> 127);
    }
    u64 keep = (u64)0 - borrow;  // all ones when r < L
    for (int i = 0; i < 5; ++i)
        r[i] = (r[i] & keep) | (t[i] & ~keep);
}

// out = x mod L for a 512-bit x (8 words), by Barrett reduction (HAC 14.42 with b = 2^64, k = 4).
void barrett_reduce(u64 *out4, const u64 *x)
{
    // q1 = x >> 192 (5 words); q2 = q1 * mu (10 words); q3 = q2 >> 320 (5 words).
    const u64 *q1 = x + 3;
    u64 q2[10] = {0};
    for (int i = 0; i < 5; ++i) {
        u64 c = 0;
        for (int j = 0; j < 5; ++j) {
            // A 64 by 64 bit product plus two 64-bit values is at most 2^128 - 1, so this sum
            // cannot overflow. The other product loops rely on the same limit.
            u128 p = (u128)q1[i] * kMu[j] + q2[i + j] + c;
            q2[i + j] = (u64)p;
            c = (u64)(p >> 64);
        }
        q2[i + 5] = c;
    }
    const u64 *q3 = q2 + 5;
    // r2 = (q3 * L) mod 2^320
    u64 r2[5] = {0};
    for (int i = 0; i < 5; ++i) {
        u64 c = 0;
        // Only the low five words of q3 * L are formed. The remainder sought is below 3L, so it is
        // determined by its value mod 2^320 and higher carries can be dropped.
        for (int j = 0; j < 4 && i + j < 5; ++j) {
            u128 p = (u128)q3[i] * kL[j] + r2[i + j] + c;
            r2[i + j] = (u64)p;
            c = (u64)(p >> 64);
        }
        if (i + 4 < 5)
            r2[i + 4] += c;
    }
    // r = (x mod 2^320) - r2 mod 2^320
    u64 r[5];
    u64 borrow = 0;
    for (int i = 0; i < 5; ++i) {
        u128 d = (u128)x[i] - r2[i] - borrow;
        r[i] = (u64)d;
        borrow = (u64)(d >> 127);
    }
    // The estimate q3 is the true quotient or at most 2 below it, so r is below 3L. Two
    // conditional subtractions therefore always reach the range below L, and both run whatever the
    // value is.
    sc_condsub(r);
    sc_condsub(r);
    for (int i = 0; i < 4; ++i)
        out4[i] = r[i];
}

void sc_reduce64(unsigned char *out32, const unsigned char *in64)
{
    u64 x[8], r[4];
    load64le(x, in64, 8);
    barrett_reduce(r, x);
    store64le(out32, r, 4);
    memset(x, 0, sizeof(x));
}

// out = (a b + c) mod L; a, b, c are 32-byte values below 2^256.
void sc_muladd(unsigned char *out32, const unsigned char *a, const unsigned char *b, const unsigned char *c)
{
    u64 aw[4], bw[4], cw[4], x[8] = {0}, r[4];
    load64le(aw, a, 4);
    load64le(bw, b, 4);
    load64le(cw, c, 4);
    for (int i = 0; i < 4; ++i) {
        u64 carry = 0;
        for (int j = 0; j < 4; ++j) {
            u128 p = (u128)aw[i] * bw[j] + x[i + j] + carry;
            x[i + j] = (u64)p;
            carry = (u64)(p >> 64);
        }
        x[i + 4] = carry;
    }
    // (2^256 - 1)^2 + 2^256 - 1 is below 2^512, so the sum fits the eight words and no carry is
    // left over.
    u64 carry = 0;
    for (int i = 0; i < 8; ++i) {
        u128 s = (u128)x[i] + (i < 4 ? cw[i] : 0) + carry;
        x[i] = (u64)s;
        carry = (u64)(s >> 64);
    }
    barrett_reduce(r, x);
    store64le(out32, r, 4);
    memset(aw, 0, sizeof(aw));
    memset(x, 0, sizeof(x));
    memset(r, 0, sizeof(r));
}

// True when the 32-byte little-endian s is below L (public data).
bool sc_is_canonical(const unsigned char *s)
{
    // Compares from the most significant word down; s equal to L falls out of the loop and is
    // refused. The check matters because s and s + L act the same on B, so without it a second
    // valid signature could be made from a first.
    u64 w[4];
    load64le(w, s, 4);
    for (int i = 3; i >= 0; --i) {
        if (w[i] < kL[i])
            return true;
        if (w[i] > kL[i])
            return false;
    }
    return false;
}

// SHA-512 over up to three pieces; the message piece may exceed 4 GiB.
void sha512_3(unsigned char *digest, const unsigned char *a, unsigned alen, const unsigned char *b, unsigned blen,
              const unsigned char *m, unsigned long long mlen)
{
    _vmSha2 h(_vmSha2::kSha512);
    h.AddData(a, alen);
    h.AddData(b, blen);
    while (mlen > 0) {
        // Feeds at most 2^30 bytes per call so that the length fits an unsigned; a 5 GiB message
        // takes five calls. With mlen 0 the loop is skipped and m may be null.
        unsigned n = mlen > 0x40000000ULL ? 0x40000000U : (unsigned)mlen;
        h.AddData(m, n);
        m += n;
        mlen -= n;
    }
    h.FinalDigest(digest);
}

// Expands a seed: the clamped secret scalar (reduced mod L) and the prefix; the public key.
void expandSeed(const unsigned char *seed, unsigned char *scalar32, unsigned char *prefix32, unsigned char *pub32)
{
    unsigned char h[64];
    _vmSha2::calcSha512_bytes(seed, 32, h);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    unsigned char wide[64];
    memcpy(wide, h, 32);
    memset(wide + 32, 0, 32);
    // B has order L, so reducing the clamped scalar leaves the public key unchanged. It also
    // brings the top byte down to at most 16, well inside what ge_scalarmult_base requires.
    sc_reduce64(scalar32, wide);
    if (prefix32)
        memcpy(prefix32, h + 32, 32);
    ge_p3 A;
    ge_scalarmult_base(A, scalar32);
    ge_p3_pack(pub32, A);
    memset(h, 0, sizeof(h));
    memset(wide, 0, sizeof(wide));
}

} // namespace

int crypto_verify_32(const unsigned char *x, const unsigned char *y)
{
    unsigned d = 0;
    for (int i = 0; i < 32; ++i)
        d |= (unsigned)(x[i] ^ y[i]);
    // Returns 0 when equal and -1 when not. For d = 0, d - 1 wraps and bit 8 is set, giving 1 - 1;
    // for d from 1 to 255, d - 1 has no bit 8, giving 0 - 1. The loop has no early exit, so timing
    // does not show where the inputs differ.
    return (int)((1 & ((d - 1) >> 8)) - 1);
}

// ---------------------------------------------------------------------------------------
// _vmCurve25519b
// ---------------------------------------------------------------------------------------
void _vmCurve25519b::x25519(unsigned char *out32, const unsigned char *scalar32, const unsigned char *u32)
{
    x25519_ladder(out32, scalar32, u32);
}

void _vmCurve25519b::ed25519PublicKey(const unsigned char *seed32, unsigned char *pubOut32)
{
    unsigned char a[32];
    expandSeed(seed32, a, nullptr, pubOut32);
    memset(a, 0, sizeof(a));
}

bool _vmCurve25519b::genKeyAgreePair(const unsigned char *random32, unsigned char *pubOut32, unsigned char *privOut32,
                                     LogBase &)
{
    if (!random32 || !pubOut32 || !privOut32)
        return false;
    unsigned char priv[32];
    // The copy keeps the private bytes intact if pubOut32 is the same buffer as random32. They are
    // handed back unclamped, which is harmless to the result because x25519_ladder clamps on each
    // use.
    memcpy(priv, random32, 32);
    x25519_ladder(pubOut32, priv, kX25519Base);
    memcpy(privOut32, priv, 32);
    memset(priv, 0, sizeof(priv));
    return true;
}

bool _vmCurve25519b::genSharedSecret(const unsigned char *priv32, const unsigned char *peerPub32, unsigned char *secretOut32,
                                     LogBase &)
{
    if (!priv32 || !peerPub32 || !secretOut32)
        return false;
    unsigned char k[32];
    x25519_ladder(k, priv32, peerPub32);
    unsigned char acc = 0;
    // An all-zero secret means that the peer's point had small order and the result does not
    // depend on the private key. The method then returns false, although secretOut32 has been
    // written, so callers must check the return value.
    for (int i = 0; i < 32; ++i)
        acc |= k[i];
    memcpy(secretOut32, k, 32);
    memset(k, 0, sizeof(k));
    return acc != 0;
}

// Yields an Ed25519 pair, not an X25519 one as genKeyAgreePair does. The private output is the
// seed itself; seed followed by public key forms the 64-byte sk64 that signDetached takes.
bool _vmCurve25519b::genKeyAgreePair2(const unsigned char *seed32, unsigned char *pubOut32, unsigned char *privOut32,
                                      LogBase &)
{
    if (!seed32 || !pubOut32 || !privOut32)
        return false;
    unsigned char seed[32], pub[32];
    memcpy(seed, seed32, 32);
    ed25519PublicKey(seed, pub);
    memcpy(pubOut32, pub, 32);
    memcpy(privOut32, seed, 32);
    memset(seed, 0, sizeof(seed));
    return true;
}

// ---------------------------------------------------------------------------------------
// _vmSignEd25519
// ---------------------------------------------------------------------------------------
bool _vmSignEd25519::signDetached(unsigned char *sig64, const unsigned char *m, unsigned long long mlen,
                                  const unsigned char *sk64)
{
    if (!sig64 || !sk64 || (!m && mlen))
        return false;
    unsigned char a[32], prefix[32], A[32], h[64], r[32], k[32], R[32];
    expandSeed(sk64, a, prefix, A);
    // sk64 is the seed followed by its public key, and the second half must match the seed. With a
    // wrong half the same message would give the same r but a different k, and two such signatures
    // are enough to solve for the secret scalar.
    if (crypto_verify_32(A, sk64 + 32) != 0) {
        memset(a, 0, sizeof(a));
        memset(prefix, 0, sizeof(prefix));
        return false;
    }
    // The nonce r comes from the secret prefix and the message, so no random source is needed and
    // signing the same message twice gives the same signature.
    sha512_3(h, prefix, 32, nullptr, 0, m, mlen);
    sc_reduce64(r, h);
    ge_p3 Rp;
    ge_scalarmult_base(Rp, r);
    ge_p3_pack(R, Rp);
    sha512_3(h, R, 32, A, 32, m, mlen);
    sc_reduce64(k, h);
    memcpy(sig64, R, 32);
    // The second half is S = k a + r mod L. The verifier recovers the encoding of r B from it as S
    // B - k A.
    sc_muladd(sig64 + 32, k, a, r);
    memset(a, 0, sizeof(a));
    memset(prefix, 0, sizeof(prefix));
    memset(r, 0, sizeof(r));
    memset(h, 0, sizeof(h));
    return true;
}

bool _vmSignEd25519::verifyDetached(const unsigned char *sig64, const unsigned char *m, unsigned long long mlen,
                                    const unsigned char *pk32)
{
    if (!sig64 || !pk32 || (!m && mlen))
        return false;
    if (!sc_is_canonical(sig64 + 32))
        return false;
    const Consts &c = consts();
    ge_p3 negA;
    // Decodes the key as -A, so that the double multiplication can compute S B - k A as a plain
    // sum.
    if (!ge_unpack_vartime(negA, pk32, true, c.d, c.sqrtm1))
        return false;
    unsigned char h[64], k[32], check[32];
    sha512_3(h, sig64, 32, pk32, 32, m, mlen);
    sc_reduce64(k, h);
    ge_p2 R;
    ge_double_scalarmult_vartime(R, k, negA, sig64 + 32);
    ge_pack(check, R);
    // The first half of the signature is never decoded as a point. The computed point is packed
    // and its bytes compared, so R must match that encoding exactly.
    return crypto_verify_32(check, sig64) == 0;
}

bool _vmSignEd25519::ed25519_sign(unsigned char *sm, unsigned long long *smlen, const unsigned char *m,
                                  unsigned long long mlen, const unsigned char *sk64)
{
    if (!sm || !smlen || !sk64 || (!m && mlen))
        return false;
    // The message moves first, and the moved copy is signed, because m may overlap sm. sm needs
    // room for mlen + 64 bytes.
    if (mlen)
        memmove(sm + 64, m, (size_t)mlen);
    unsigned char sig[64];
    if (!signDetached(sig, sm + 64, mlen, sk64)) {
        // On failure the signature area is zeroed and the length is 0, but the moved message
        // remains from sm + 64 on.
        memset(sm, 0, 64);
        *smlen = 0;
        return false;
    }
    memcpy(sm, sig, 64);
    *smlen = mlen + 64;
    return true;
}

bool _vmSignEd25519::ed25519_sign_open(unsigned char *m, unsigned long long *mlen, const unsigned char *sm,
                                       unsigned long long smlen, const unsigned char *pk32)
{
    if (!m || !mlen)
        return false;
    bool ok = sm && pk32 && smlen >= 64 && verifyDetached(sm, sm + 64, smlen - 64, pk32);
    if (!ok) {
        // m must have room for smlen bytes, not just for the message: a failed check zeroes that
        // many, and success clears the 64 bytes after the message. The length reported on failure
        // is 2^64 - 1.
        if (sm)
            memset(m, 0, (size_t)smlen);
        *mlen = ~0ULL;
        return false;
    }
    unsigned long long n = smlen - 64;
    // Runs only after the signature has verified, so unverified text is not copied out. memmove
    // allows opening in place with m equal to sm.
    if (n)
        memmove(m, sm + 64, (size_t)n);
    memset(m + n, 0, 64);
    *mlen = n;
    return true;
}

} // namespace velmora
