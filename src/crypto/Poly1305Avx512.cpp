// Poly1305 over groups of 8 blocks with AVX-512F (see Poly1305Simd.h): the AVX2 scheme of
// Poly1305Avx2.cpp on 512-bit registers, 8 lane accumulators. Called only after the run-time
// CPU check.
//
// GCC 12's AVX-512 headers build their "undefined" vectors by self-initialisation, which its
// own -Wuninitialized then reports wherever they are inlined; the warning is off for them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "crypto/Poly1305Simd.h"

#if defined(__x86_64__)

#if defined(VELMORA_AVX512_EMULATED)
// Built over a portable emulation of the intrinsics (the test of this file on processors
// without AVX-512): no target, so that the compiler adds no AVX-512 instruction of its own.
#elif defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

namespace velmora {
namespace polysimd {

namespace {

typedef unsigned __int128 u128;

const uint64_t kMask26 = 0x3FFFFFF;

inline void toLimbs(const uint64_t h[3], uint64_t l[5])
{
    l[0] = h[0] & kMask26;
    l[1] = (h[0] >> 26) & kMask26;
    l[2] = ((h[0] >> 52) | (h[1] << 12)) & kMask26;
    l[3] = (h[1] >> 14) & kMask26;
    l[4] = (h[1] >> 40) | (h[2] << 24);
}

inline void fromLimbs(uint64_t l[5], uint64_t h[3])
{
    // Carry the limbs first, so that each is below 2^26 (the top one below 2^27 or so).
    uint64_t c;
    c = l[0] >> 26; l[0] &= kMask26; l[1] += c;
    c = l[1] >> 26; l[1] &= kMask26; l[2] += c;
    c = l[2] >> 26; l[2] &= kMask26; l[3] += c;
    c = l[3] >> 26; l[3] &= kMask26; l[4] += c;
    c = l[4] >> 26; l[4] &= kMask26; l[0] += c * 5;
    c = l[0] >> 26; l[0] &= kMask26; l[1] += c;
    u128 t = (u128)l[0] + ((u128)l[1] << 26) + ((u128)l[2] << 52);
    h[0] = (uint64_t)t;
    t >>= 64;
    t += ((u128)l[3] << 14) + ((u128)l[4] << 40);
    h[1] = (uint64_t)t;
    h[2] = (uint64_t)(t >> 64);
}

// The 5 limbs of 8 blocks, lanes in block order, with the 2^128 bit.
inline void loadBlocks(const unsigned char *m, __m512i l[5])
{
    const __m512i a = _mm512_loadu_si512(m);
    const __m512i b = _mm512_loadu_si512(m + 64);
    // unpack gives lanes in the order 0, 4, 1, 5, 2, 6, 3, 7; the permute restores 0..7.
    const __m512i idx = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const __m512i lo = _mm512_permutexvar_epi64(idx, _mm512_unpacklo_epi64(a, b));
    const __m512i hi = _mm512_permutexvar_epi64(idx, _mm512_unpackhi_epi64(a, b));
    const __m512i mask = _mm512_set1_epi64((long long)kMask26);
    l[0] = _mm512_and_si512(lo, mask);
    l[1] = _mm512_and_si512(_mm512_srli_epi64(lo, 26), mask);
    l[2] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 52), _mm512_slli_epi64(hi, 12)), mask);
    l[3] = _mm512_and_si512(_mm512_srli_epi64(hi, 14), mask);
    l[4] = _mm512_or_si512(_mm512_srli_epi64(hi, 40), _mm512_set1_epi64(1 << 24));
}

// h = h * r (lane-wise), with s = 5 r; then one carry pass.
inline void mulReduce(__m512i h[5], const __m512i r[5], const __m512i s[5])
{
    const __m512i h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
#define VM_MUL(a, b) _mm512_mul_epu32((a), (b))
#define VM_ADD(a, b) _mm512_add_epi64((a), (b))
    __m512i d0 = VM_ADD(VM_ADD(VM_MUL(h0, r[0]), VM_MUL(h1, s[4])),
                        VM_ADD(VM_ADD(VM_MUL(h2, s[3]), VM_MUL(h3, s[2])), VM_MUL(h4, s[1])));
    __m512i d1 = VM_ADD(VM_ADD(VM_MUL(h0, r[1]), VM_MUL(h1, r[0])),
                        VM_ADD(VM_ADD(VM_MUL(h2, s[4]), VM_MUL(h3, s[3])), VM_MUL(h4, s[2])));
    __m512i d2 = VM_ADD(VM_ADD(VM_MUL(h0, r[2]), VM_MUL(h1, r[1])),
                        VM_ADD(VM_ADD(VM_MUL(h2, r[0]), VM_MUL(h3, s[4])), VM_MUL(h4, s[3])));
    __m512i d3 = VM_ADD(VM_ADD(VM_MUL(h0, r[3]), VM_MUL(h1, r[2])),
                        VM_ADD(VM_ADD(VM_MUL(h2, r[1]), VM_MUL(h3, r[0])), VM_MUL(h4, s[4])));
    __m512i d4 = VM_ADD(VM_ADD(VM_MUL(h0, r[4]), VM_MUL(h1, r[3])),
                        VM_ADD(VM_ADD(VM_MUL(h2, r[2]), VM_MUL(h3, r[1])), VM_MUL(h4, r[0])));
    const __m512i mask = _mm512_set1_epi64((long long)kMask26);
    __m512i c;
    c = _mm512_srli_epi64(d0, 26); d0 = _mm512_and_si512(d0, mask); d1 = VM_ADD(d1, c);
    c = _mm512_srli_epi64(d3, 26); d3 = _mm512_and_si512(d3, mask); d4 = VM_ADD(d4, c);
    c = _mm512_srli_epi64(d1, 26); d1 = _mm512_and_si512(d1, mask); d2 = VM_ADD(d2, c);
    c = _mm512_srli_epi64(d4, 26); d4 = _mm512_and_si512(d4, mask);
    d0 = VM_ADD(d0, VM_ADD(c, _mm512_slli_epi64(c, 2)));  // + 5c
    c = _mm512_srli_epi64(d2, 26); d2 = _mm512_and_si512(d2, mask); d3 = VM_ADD(d3, c);
    c = _mm512_srli_epi64(d0, 26); d0 = _mm512_and_si512(d0, mask); d1 = VM_ADD(d1, c);
    c = _mm512_srli_epi64(d3, 26); d3 = _mm512_and_si512(d3, mask); d4 = VM_ADD(d4, c);
#undef VM_MUL
#undef VM_ADD
    h[0] = d0;
    h[1] = d1;
    h[2] = d2;
    h[3] = d3;
    h[4] = d4;
}

// h + the group at m, lane-wise.
inline void addBlocks(__m512i h[5], const unsigned char *m)
{
    __m512i l[5];
    loadBlocks(m, l);
    for (int i = 0; i < 5; ++i) h[i] = _mm512_add_epi64(h[i], l[i]);
}

// The lanes r^(base + 8), ..., r^(base + 1) (lane 0 the highest power) with their 5 multiples.
inline void lanePowers(const __m512i r8[5], bool upper, const uint32_t pow[][5], __m512i rv[5], __m512i sv[5])
{
    for (int i = 0; i < 5; ++i) {
        rv[i] = _mm512_set_epi64(pow[0][i], pow[1][i], pow[2][i], pow[3][i], pow[4][i], pow[5][i], pow[6][i],
                                 pow[7][i]);
        sv[i] = _mm512_add_epi64(rv[i], _mm512_slli_epi64(rv[i], 2));
    }
    if (upper) {
        // r^(8 + k) = r^8 * r^k in every lane; mulReduce leaves limbs small enough to multiply.
        __m512i t[5];
        for (int i = 0; i < 5; ++i) t[i] = r8[i];
        mulReduce(t, rv, sv);
        for (int i = 0; i < 5; ++i) {
            rv[i] = t[i];
            sv[i] = _mm512_add_epi64(t[i], _mm512_slli_epi64(t[i], 2));
        }
    }
}

} // namespace

bool cpuHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}

// Two chains of 8 lanes take turns over the groups (A the even groups, B the odd ones), each
// stepping by r^16, so that one chain's multiplication overlaps the other's carries. At the end
// A's lanes are multiplied by r^16 .. r^9 and B's by r^8 .. r^1, and all 16 lanes are summed:
// block i of N then carries r^(N - i), as in the sequential evaluation. An odd group in front
// is taken first by A alone with r^8, which leaves an even number behind it.
void blocksAvx512(uint64_t hio[3], const uint32_t pow[][5], const unsigned char *m, size_t ngroups)
{
    uint64_t hl[5];
    toLimbs(hio, hl);
    __m512i a[5], b[5];
    for (int i = 0; i < 5; ++i) {
        a[i] = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, (long long)hl[i]);
        b[i] = _mm512_setzero_si512();
    }
    __m512i r8[5], s8[5];
    for (int i = 0; i < 5; ++i) {
        r8[i] = _mm512_set1_epi64(pow[7][i]);
        s8[i] = _mm512_set1_epi64((long long)pow[7][i] * 5);
    }
    __m512i rv[5], sv[5];
    if (ngroups == 1) {
        addBlocks(a, m);
        lanePowers(r8, false, pow, rv, sv);
        mulReduce(a, rv, sv);
    } else {
        if (ngroups & 1) {
            addBlocks(a, m);
            mulReduce(a, r8, s8);
            m += 128;
            --ngroups;
        }
        // r^16 in every lane.
        __m512i r16[5], s16[5];
        for (int i = 0; i < 5; ++i) r16[i] = r8[i];
        mulReduce(r16, r8, s8);
        for (int i = 0; i < 5; ++i) s16[i] = _mm512_add_epi64(r16[i], _mm512_slli_epi64(r16[i], 2));
        for (; ngroups > 2; ngroups -= 2, m += 256) {
            addBlocks(a, m);
            addBlocks(b, m + 128);
            mulReduce(a, r16, s16);
            mulReduce(b, r16, s16);
        }
        addBlocks(a, m);
        addBlocks(b, m + 128);
        lanePowers(r8, true, pow, rv, sv);
        mulReduce(a, rv, sv);
        lanePowers(r8, false, pow, rv, sv);
        mulReduce(b, rv, sv);
        for (int i = 0; i < 5; ++i) a[i] = _mm512_add_epi64(a[i], b[i]);
    }
    uint64_t sum[5];
    for (int i = 0; i < 5; ++i) sum[i] = (uint64_t)_mm512_reduce_add_epi64(a[i]);
    fromLimbs(sum, hio);
}

} // namespace polysimd
} // namespace velmora

#if defined(VELMORA_AVX512_EMULATED)
#elif defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace velmora {
namespace polysimd {
bool cpuHasAvx512() { return false; }
void blocksAvx512(uint64_t *, const uint32_t (*)[5], const unsigned char *, size_t) {}
} // namespace polysimd
} // namespace velmora

#endif
