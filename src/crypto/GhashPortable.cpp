// Portable constant-time GHASH and the choice between it and the carry-less-multiply kernels.
//
// Field elements are held as the big-endian 128-bit integer of the block bytes, so the
// coefficient of x^k is integer bit 127-k. The product of two such integers (carry-less)
// holds x^k at bit 254-k; shifted left by one, its high half is the low-degree part in the
// same form and its low half D is the part to be multiplied by x^128 = x^7 + x^2 + x + 1,
// which in this bit order is D ^ D>>1 ^ D>>2 ^ D>>7, with the bits shifted out folded once
// more the same way.
#include "crypto/GcmKernels.h"

#include <cstring>

namespace velmora {
namespace gcmk {

namespace {

inline uint64_t be64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

inline void putBe64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}

// Low 64 bits of the carry-less product: the operands are split into four interleaved
// classes of bits (every fourth bit), so each integer product sums at most 16 terms per bit
// and no carry reaches the next bit of the same class within the low 64 bits.
inline uint64_t bmul64(uint64_t x, uint64_t y)
{
    const uint64_t m0 = 0x1111111111111111ULL, m1 = 0x2222222222222222ULL, m2 = 0x4444444444444444ULL,
                   m3 = 0x8888888888888888ULL;
    const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
    const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
    uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

inline uint64_t rev64(uint64_t x)
{
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return __builtin_bswap64(x);
}

// Full 128-bit carry-less product of two 64-bit words.
inline void clmul64(uint64_t x, uint64_t y, uint64_t &lo, uint64_t &hi)
{
    lo = bmul64(x, y);
    hi = rev64(bmul64(rev64(x), rev64(y))) >> 1;
}

} // namespace

void gfMulPortable(const uint64_t h[2], unsigned char X[16])
{
    const uint64_t a1 = be64(X), a0 = be64(X + 8);
    const uint64_t b1 = h[0], b0 = h[1];
    uint64_t l0, l1, h0, h1, m0, m1;
    clmul64(a0, b0, l0, l1);
    clmul64(a1, b1, h0, h1);
    clmul64(a0 ^ a1, b0 ^ b1, m0, m1);
    m0 ^= l0 ^ h0;
    m1 ^= l1 ^ h1;
    // 256-bit product p3:p2:p1:p0.
    uint64_t p0 = l0, p1 = l1 ^ m0, p2 = h0 ^ m1, p3 = h1;
    // Shift left by one.
    p3 = (p3 << 1) | (p2 >> 63);
    p2 = (p2 << 1) | (p1 >> 63);
    p1 = (p1 << 1) | (p0 >> 63);
    p0 <<= 1;
    // Fold the low half (p1:p0) into the high half (p3:p2).
    const uint64_t s = (p0 << 63) ^ (p0 << 62) ^ (p0 << 57);   // bits of p0 shifted out
    const uint64_t t1 = p1 ^ s, t0 = p0;
    uint64_t r1 = t1 ^ (t1 >> 1) ^ (t1 >> 2) ^ (t1 >> 7);
    uint64_t r0 = t0 ^ (t0 >> 1) ^ (t0 >> 2) ^ (t0 >> 7) ^ (t1 << 63) ^ (t1 << 62) ^ (t1 << 57);
    putBe64(X, p3 ^ r1);
    putBe64(X + 8, p2 ^ r0);
}

void gfMulBitwise(const unsigned char *a, const unsigned char *b, unsigned char *out)
{
    // Z = 0, V = b; for each bit of a from the first: Z ^= V when set; V = V·x.
    uint64_t z1 = 0, z0 = 0, v1 = be64(b), v0 = be64(b + 8);
    for (int i = 0; i < 128; ++i) {
        const uint64_t bit = (uint64_t)((a[i >> 3] >> (7 - (i & 7))) & 1);
        const uint64_t m = 0 - bit;
        z1 ^= v1 & m;
        z0 ^= v0 & m;
        const uint64_t lsb = 0 - (v0 & 1);
        v0 = (v0 >> 1) | (v1 << 63);
        v1 = (v1 >> 1) ^ (0xE100000000000000ULL & lsb);
    }
    putBe64(out, z1);
    putBe64(out + 8, z0);
}

void buildTables(const unsigned char H[16], uint64_t serial, _vmGcmContextTables &t)
{
    t.m_h[0] = be64(H);
    t.m_h[1] = be64(H + 8);
    t.m_clmul = aescore::clmulAvailable();
    if (t.m_clmul) clmulBuildPowers(H, t);
    t.m_keySerial = serial;
}

void ghashBlocks(const _vmGcmContextTables &t, unsigned char X[16], const unsigned char *data, size_t nblocks)
{
    if (t.m_clmul) {
        ghashClmul(t, X, data, nblocks);
        return;
    }
    for (size_t i = 0; i < nblocks; ++i) {
        for (int j = 0; j < 16; ++j) X[j] ^= data[16 * i + j];
        gfMulPortable(t.m_h, X);
    }
}

void multH(const _vmGcmContextTables &t, unsigned char X[16])
{
    if (t.m_clmul) {
        static const unsigned char zero[16] = {0};
        ghashClmul(t, X, zero, 1);
        return;
    }
    gfMulPortable(t.m_h, X);
}

} // namespace gcmk
} // namespace velmora
