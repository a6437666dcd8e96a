// Poly1305 over groups of 4 blocks with AVX2 (see Poly1305Simd.h). Each 64-bit lane of a
// register holds one limb of one of the 4 lane accumulators; vpmuludq forms the 26 x 26-bit
// (and 26 x 29-bit for the 5 r multiples) products. Called only after the run-time CPU check.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "crypto/Poly1305Simd.h"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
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

// The 5 limbs of 4 blocks, with the 2^128 bit. The lanes hold blocks 0, 2, 1, 3 (the order
// the unpacks give; no lane-crossing permute): a lane keeps the same block position in
// every group, and only the last group's powers depend on it.
inline void loadBlocks(const unsigned char *m, __m256i l[5])
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m + 32));
    const __m256i lo = _mm256_unpacklo_epi64(a, b);
    const __m256i hi = _mm256_unpackhi_epi64(a, b);
    const __m256i mask = _mm256_set1_epi64x((long long)kMask26);
    l[0] = _mm256_and_si256(lo, mask);
    l[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask);
    l[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask);
    l[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask);
    l[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1 << 24));
}

// h = h * r (lane-wise), with s = 5 r; then one carry pass.
inline void mulReduce(__m256i h[5], const __m256i r[5], const __m256i s[5])
{
    const __m256i h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
#define VM_MUL(a, b) _mm256_mul_epu32((a), (b))
#define VM_ADD(a, b) _mm256_add_epi64((a), (b))
    // Row by row into five accumulators (the products of one limb of h at a time), which
    // needs few registers at once: written as one sum per limb, the compiler formed all 25
    // products first and spilled them.
    __m256i d0 = VM_MUL(h0, r[0]), d1 = VM_MUL(h0, r[1]), d2 = VM_MUL(h0, r[2]), d3 = VM_MUL(h0, r[3]),
            d4 = VM_MUL(h0, r[4]);
    d0 = VM_ADD(d0, VM_MUL(h1, s[4]));
    d1 = VM_ADD(d1, VM_MUL(h1, r[0]));
    d2 = VM_ADD(d2, VM_MUL(h1, r[1]));
    d3 = VM_ADD(d3, VM_MUL(h1, r[2]));
    d4 = VM_ADD(d4, VM_MUL(h1, r[3]));
    d0 = VM_ADD(d0, VM_MUL(h2, s[3]));
    d1 = VM_ADD(d1, VM_MUL(h2, s[4]));
    d2 = VM_ADD(d2, VM_MUL(h2, r[0]));
    d3 = VM_ADD(d3, VM_MUL(h2, r[1]));
    d4 = VM_ADD(d4, VM_MUL(h2, r[2]));
    d0 = VM_ADD(d0, VM_MUL(h3, s[2]));
    d1 = VM_ADD(d1, VM_MUL(h3, s[3]));
    d2 = VM_ADD(d2, VM_MUL(h3, s[4]));
    d3 = VM_ADD(d3, VM_MUL(h3, r[0]));
    d4 = VM_ADD(d4, VM_MUL(h3, r[1]));
    d0 = VM_ADD(d0, VM_MUL(h4, s[1]));
    d1 = VM_ADD(d1, VM_MUL(h4, s[2]));
    d2 = VM_ADD(d2, VM_MUL(h4, s[3]));
    d3 = VM_ADD(d3, VM_MUL(h4, s[4]));
    d4 = VM_ADD(d4, VM_MUL(h4, r[0]));
    const __m256i mask = _mm256_set1_epi64x((long long)kMask26);
    __m256i c;
    c = _mm256_srli_epi64(d0, 26); d0 = _mm256_and_si256(d0, mask); d1 = VM_ADD(d1, c);
    c = _mm256_srli_epi64(d3, 26); d3 = _mm256_and_si256(d3, mask); d4 = VM_ADD(d4, c);
    c = _mm256_srli_epi64(d1, 26); d1 = _mm256_and_si256(d1, mask); d2 = VM_ADD(d2, c);
    c = _mm256_srli_epi64(d4, 26); d4 = _mm256_and_si256(d4, mask);
    d0 = VM_ADD(d0, VM_ADD(c, _mm256_slli_epi64(c, 2)));  // + 5c
    c = _mm256_srli_epi64(d2, 26); d2 = _mm256_and_si256(d2, mask); d3 = VM_ADD(d3, c);
    c = _mm256_srli_epi64(d0, 26); d0 = _mm256_and_si256(d0, mask); d1 = VM_ADD(d1, c);
    c = _mm256_srli_epi64(d3, 26); d3 = _mm256_and_si256(d3, mask); d4 = VM_ADD(d4, c);
#undef VM_MUL
#undef VM_ADD
    h[0] = d0;
    h[1] = d1;
    h[2] = d2;
    h[3] = d3;
    h[4] = d4;
}

// The groups before the last as one assembly loop: h = (h + m) * r^4 lane-wise, the same
// products, sums and carry pass as loadBlocks and mulReduce, with h in ymm0..ymm4, the
// products in ymm5..ymm9 and r^4, 5 r^4 read from memory (rs[0..4], rs[5..9]; rs[10] the
// 26-bit mask, rs[11] the 2^128 bit). The last step of each limb's carry writes it straight
// back into its h register, so the loop needs no moves. Written in C, GCC formed the
// products first and spilled them: 20 stack moves in a 106-instruction loop, against the
// 90 instructions here.
void groupsAsm(__m256i h[5], const __m256i rs[12], const unsigned char *m, size_t n)
{
    __asm__ volatile(
        "vmovdqa 0(%[h]), %%ymm0\n\t"
        "vmovdqa 32(%[h]), %%ymm1\n\t"
        "vmovdqa 64(%[h]), %%ymm2\n\t"
        "vmovdqa 96(%[h]), %%ymm3\n\t"
        "vmovdqa 128(%[h]), %%ymm4\n\t"
        "vmovdqa 320(%[rs]), %%ymm15\n\t"
        ".p2align 5\n\t"
        "1:\n\t"
        // The four blocks' limbs, added into h.
        "vmovdqu 0(%[m]), %%ymm10\n\t"
        "vmovdqu 32(%[m]), %%ymm11\n\t"
        "vpunpckhqdq %%ymm11, %%ymm10, %%ymm12\n\t"
        "vpunpcklqdq %%ymm11, %%ymm10, %%ymm10\n\t"
        "vpand %%ymm15, %%ymm10, %%ymm11\n\t"
        "vpaddq %%ymm11, %%ymm0, %%ymm0\n\t"
        "vpsrlq $26, %%ymm10, %%ymm11\n\t"
        "vpand %%ymm15, %%ymm11, %%ymm11\n\t"
        "vpaddq %%ymm11, %%ymm1, %%ymm1\n\t"
        "vpsrlq $52, %%ymm10, %%ymm10\n\t"
        "vpsllq $12, %%ymm12, %%ymm11\n\t"
        "vpor %%ymm11, %%ymm10, %%ymm10\n\t"
        "vpand %%ymm15, %%ymm10, %%ymm10\n\t"
        "vpaddq %%ymm10, %%ymm2, %%ymm2\n\t"
        "vpsrlq $14, %%ymm12, %%ymm11\n\t"
        "vpand %%ymm15, %%ymm11, %%ymm11\n\t"
        "vpaddq %%ymm11, %%ymm3, %%ymm3\n\t"
        "vpsrlq $40, %%ymm12, %%ymm12\n\t"
        "vpor 352(%[rs]), %%ymm12, %%ymm12\n\t"
        "vpaddq %%ymm12, %%ymm4, %%ymm4\n\t"
        // d = h * r, one limb of h at a time.
        "vpmuludq 0(%[rs]), %%ymm0, %%ymm5\n\t"
        "vpmuludq 32(%[rs]), %%ymm0, %%ymm6\n\t"
        "vpmuludq 64(%[rs]), %%ymm0, %%ymm7\n\t"
        "vpmuludq 96(%[rs]), %%ymm0, %%ymm8\n\t"
        "vpmuludq 128(%[rs]), %%ymm0, %%ymm9\n\t"
        "vpmuludq 288(%[rs]), %%ymm1, %%ymm10\n\t"
        "vpmuludq 0(%[rs]), %%ymm1, %%ymm11\n\t"
        "vpmuludq 32(%[rs]), %%ymm1, %%ymm12\n\t"
        "vpmuludq 64(%[rs]), %%ymm1, %%ymm13\n\t"
        "vpmuludq 96(%[rs]), %%ymm1, %%ymm14\n\t"
        "vpaddq %%ymm10, %%ymm5, %%ymm5\n\t"
        "vpaddq %%ymm11, %%ymm6, %%ymm6\n\t"
        "vpaddq %%ymm12, %%ymm7, %%ymm7\n\t"
        "vpaddq %%ymm13, %%ymm8, %%ymm8\n\t"
        "vpaddq %%ymm14, %%ymm9, %%ymm9\n\t"
        "vpmuludq 256(%[rs]), %%ymm2, %%ymm10\n\t"
        "vpmuludq 288(%[rs]), %%ymm2, %%ymm11\n\t"
        "vpmuludq 0(%[rs]), %%ymm2, %%ymm12\n\t"
        "vpmuludq 32(%[rs]), %%ymm2, %%ymm13\n\t"
        "vpmuludq 64(%[rs]), %%ymm2, %%ymm14\n\t"
        "vpaddq %%ymm10, %%ymm5, %%ymm5\n\t"
        "vpaddq %%ymm11, %%ymm6, %%ymm6\n\t"
        "vpaddq %%ymm12, %%ymm7, %%ymm7\n\t"
        "vpaddq %%ymm13, %%ymm8, %%ymm8\n\t"
        "vpaddq %%ymm14, %%ymm9, %%ymm9\n\t"
        "vpmuludq 224(%[rs]), %%ymm3, %%ymm10\n\t"
        "vpmuludq 256(%[rs]), %%ymm3, %%ymm11\n\t"
        "vpmuludq 288(%[rs]), %%ymm3, %%ymm12\n\t"
        "vpmuludq 0(%[rs]), %%ymm3, %%ymm13\n\t"
        "vpmuludq 32(%[rs]), %%ymm3, %%ymm14\n\t"
        "vpaddq %%ymm10, %%ymm5, %%ymm5\n\t"
        "vpaddq %%ymm11, %%ymm6, %%ymm6\n\t"
        "vpaddq %%ymm12, %%ymm7, %%ymm7\n\t"
        "vpaddq %%ymm13, %%ymm8, %%ymm8\n\t"
        "vpaddq %%ymm14, %%ymm9, %%ymm9\n\t"
        "vpmuludq 192(%[rs]), %%ymm4, %%ymm10\n\t"
        "vpmuludq 224(%[rs]), %%ymm4, %%ymm11\n\t"
        "vpmuludq 256(%[rs]), %%ymm4, %%ymm12\n\t"
        "vpmuludq 288(%[rs]), %%ymm4, %%ymm13\n\t"
        "vpmuludq 0(%[rs]), %%ymm4, %%ymm14\n\t"
        "vpaddq %%ymm10, %%ymm5, %%ymm5\n\t"
        "vpaddq %%ymm11, %%ymm6, %%ymm6\n\t"
        "vpaddq %%ymm12, %%ymm7, %%ymm7\n\t"
        "vpaddq %%ymm13, %%ymm8, %%ymm8\n\t"
        "vpaddq %%ymm14, %%ymm9, %%ymm9\n\t"
        // One carry pass (the order of mulReduce), ending in h.
        "vpsrlq $26, %%ymm5, %%ymm10\n\t"
        "vpand %%ymm15, %%ymm5, %%ymm5\n\t"
        "vpaddq %%ymm10, %%ymm6, %%ymm6\n\t"
        "vpsrlq $26, %%ymm8, %%ymm11\n\t"
        "vpand %%ymm15, %%ymm8, %%ymm8\n\t"
        "vpaddq %%ymm11, %%ymm9, %%ymm9\n\t"
        "vpsrlq $26, %%ymm6, %%ymm10\n\t"
        "vpand %%ymm15, %%ymm6, %%ymm6\n\t"
        "vpaddq %%ymm10, %%ymm7, %%ymm7\n\t"
        "vpsrlq $26, %%ymm9, %%ymm11\n\t"
        "vpand %%ymm15, %%ymm9, %%ymm9\n\t"
        "vpsllq $2, %%ymm11, %%ymm12\n\t"
        "vpaddq %%ymm12, %%ymm11, %%ymm11\n\t"
        "vpaddq %%ymm11, %%ymm5, %%ymm5\n\t"
        "vpsrlq $26, %%ymm7, %%ymm10\n\t"
        "vpand %%ymm15, %%ymm7, %%ymm2\n\t"
        "vpaddq %%ymm10, %%ymm8, %%ymm8\n\t"
        "vpsrlq $26, %%ymm5, %%ymm11\n\t"
        "vpand %%ymm15, %%ymm5, %%ymm0\n\t"
        "vpaddq %%ymm11, %%ymm6, %%ymm1\n\t"
        "vpsrlq $26, %%ymm8, %%ymm10\n\t"
        "vpand %%ymm15, %%ymm8, %%ymm3\n\t"
        "vpaddq %%ymm10, %%ymm9, %%ymm4\n\t"
        "addq $64, %[m]\n\t"
        "decq %[n]\n\t"
        "jnz 1b\n\t"
        "vmovdqa %%ymm0, 0(%[h])\n\t"
        "vmovdqa %%ymm1, 32(%[h])\n\t"
        "vmovdqa %%ymm2, 64(%[h])\n\t"
        "vmovdqa %%ymm3, 96(%[h])\n\t"
        "vmovdqa %%ymm4, 128(%[h])\n\t"
        : [m] "+r"(m), [n] "+r"(n), "+m"(*reinterpret_cast<__m256i(*)[5]>(h))
        : [h] "r"(h), [rs] "r"(rs), "m"(*reinterpret_cast<const __m256i(*)[12]>(rs)),
          "m"(*reinterpret_cast<const unsigned char(*)[64]>(m))
        : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

} // namespace

bool cpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

void blocksAvx2(uint64_t hio[3], const uint32_t pow[][5], const unsigned char *m, size_t ngroups)
{
    uint64_t hl[5];
    toLimbs(hio, hl);
    __m256i h[5];
    for (int i = 0; i < 5; ++i) h[i] = _mm256_set_epi64x(0, 0, 0, (long long)hl[i]);
    __m256i r4[5], s4[5];
    for (int i = 0; i < 5; ++i) {
        r4[i] = _mm256_set1_epi64x(pow[3][i]);
        s4[i] = _mm256_set1_epi64x((long long)pow[3][i] * 5);
    }
    if (ngroups > 1) {
        alignas(32) __m256i rs[12];
        for (int i = 0; i < 5; ++i) {
            rs[i] = r4[i];
            rs[5 + i] = s4[i];
        }
        rs[10] = _mm256_set1_epi64x((long long)kMask26);
        rs[11] = _mm256_set1_epi64x(1 << 24);
        groupsAsm(h, rs, m, ngroups - 1);
        m += 64 * (ngroups - 1);
    }
    __m256i l[5];
    // Last group: block j of the group times r^(4 - j); the lanes hold blocks 0, 2, 1, 3.
    loadBlocks(m, l);
    for (int i = 0; i < 5; ++i) h[i] = _mm256_add_epi64(h[i], l[i]);
    __m256i rv[5], sv[5];
    for (int i = 0; i < 5; ++i) {
        rv[i] = _mm256_set_epi64x(pow[0][i], pow[1][i], pow[2][i], pow[3][i]);
        sv[i] = _mm256_set_epi64x((long long)pow[0][i] * 5, (long long)pow[1][i] * 5, (long long)pow[2][i] * 5,
                                  (long long)pow[3][i] * 5);
        rv[i] = _mm256_permute4x64_epi64(rv[i], 0xD8);
        sv[i] = _mm256_permute4x64_epi64(sv[i], 0xD8);
    }
    mulReduce(h, rv, sv);
    uint64_t sum[5];
    for (int i = 0; i < 5; ++i) {
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), h[i]);
        sum[i] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    fromLimbs(sum, hio);
}

} // namespace polysimd
} // namespace velmora

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace velmora {
namespace polysimd {
bool cpuHasAvx2() { return false; }
void blocksAvx2(uint64_t *, const uint32_t (*)[5], const unsigned char *, size_t) {}
} // namespace polysimd
} // namespace velmora

#endif
