// ChaCha20 over 8 blocks at a time with AVX2: each of the 16 state words lives in one
// register that holds it for 8 blocks (block counters n..n+7), the rounds run on all 8 at
// once, and a transpose turns the registers back into 8 consecutive 64-byte blocks. Called
// only after the run-time CPU check (ChaChaCore.cpp).
#include <immintrin.h>

#include <cstdint>

#include "crypto/ChaChaCore.h"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace velmora {
namespace chachacore {

namespace {

// The byte-shuffle masks of the 16- and 8-bit rotations, read from memory by the rounds.
alignas(32) const uint8_t kRot16[32] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                        2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(32) const uint8_t kRot8[32] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
                                       3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};

// Transposes 8 registers (word w of blocks 0..7 in register w) into 8 half-blocks: on return
// r[j] holds the 8 words of block j.
inline void transpose8(__m256i r[8])
{
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);  // blocks 0 | 4, words 0..3
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);  // blocks 1 | 5
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);  // blocks 2 | 6
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);  // blocks 3 | 7
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);  // blocks 0 | 4, words 4..7
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The twenty rounds over the 8-block state (s in, x out, both 16 registers' worth in memory)
// as one assembly statement, ten turns of a double round (column round, then diagonal
// round). Rows a, b and d (twelve words) and two words of row c live in registers, the other
// two words of row c in memory (crow), swapped in two at a time: the column round takes c
// words 8, 9 and then 10, 11; the diagonal round takes 10, 11 (still loaded) and then 8, 9,
// which stay loaded for the next column round. That leaves two registers for the 12- and
// 7-bit rotations; the 16- and 8-bit rotations shuffle with the masks from memory. Left to
// the compiler, the sixteen state words made it spill inside the quarter-round chains
// (36 stack moves a double round against this scheme's eight).
#define VM_CHACHA_ROUNDS_ASM                                                                                           \
    "vmovdqa 0(%[s]), %%ymm0\n\t"                                                                                       \
    "vmovdqa 32(%[s]), %%ymm1\n\t"                                                                                      \
    "vmovdqa 64(%[s]), %%ymm2\n\t"                                                                                      \
    "vmovdqa 96(%[s]), %%ymm3\n\t"                                                                                      \
    "vmovdqa 128(%[s]), %%ymm4\n\t"                                                                                     \
    "vmovdqa 160(%[s]), %%ymm5\n\t"                                                                                     \
    "vmovdqa 192(%[s]), %%ymm6\n\t"                                                                                     \
    "vmovdqa 224(%[s]), %%ymm7\n\t"                                                                                     \
    "vmovdqa 384(%[s]), %%ymm8\n\t"                                                                                     \
    "vmovdqa 416(%[s]), %%ymm9\n\t"                                                                                     \
    "vmovdqa 448(%[s]), %%ymm10\n\t"                                                                                    \
    "vmovdqa 480(%[s]), %%ymm11\n\t"                                                                                    \
    "vmovdqa 320(%[s]), %%ymm14\n\t"                                                                                    \
    "vmovdqa 352(%[s]), %%ymm15\n\t"                                                                                    \
    "vmovdqa %%ymm14, 64(%[c])\n\t"                                                                                     \
    "vmovdqa %%ymm15, 96(%[c])\n\t"                                                                                     \
    "vmovdqa 256(%[s]), %%ymm12\n\t"                                                                                    \
    "vmovdqa 288(%[s]), %%ymm13\n\t"                                                                                    \
    "movq $10, %[n]\n\t"                                                                                                 \
    ".p2align 4\n\t"                                                                                                   \
    "1:\n\t"                                                                                                           \
    "vpaddd %%ymm4, %%ymm0, %%ymm0\n\t"                                                                                   \
    "vpaddd %%ymm5, %%ymm1, %%ymm1\n\t"                                                                                   \
    "vpxor %%ymm0, %%ymm8, %%ymm8\n\t"                                                                                    \
    "vpxor %%ymm1, %%ymm9, %%ymm9\n\t"                                                                                    \
    "vpshufb %[m16], %%ymm8, %%ymm8\n\t"                                                                                 \
    "vpshufb %[m16], %%ymm9, %%ymm9\n\t"                                                                                 \
    "vpaddd %%ymm8, %%ymm12, %%ymm12\n\t"                                                                                 \
    "vpaddd %%ymm9, %%ymm13, %%ymm13\n\t"                                                                                 \
    "vpxor %%ymm12, %%ymm4, %%ymm4\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm5, %%ymm5\n\t"                                                                                   \
    "vpslld $12, %%ymm4, %%ymm14\n\t"                                                                                    \
    "vpslld $12, %%ymm5, %%ymm15\n\t"                                                                                    \
    "vpsrld $20, %%ymm4, %%ymm4\n\t"                                                                                     \
    "vpsrld $20, %%ymm5, %%ymm5\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm4, %%ymm4\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm5, %%ymm5\n\t"                                                                                    \
    "vpaddd %%ymm4, %%ymm0, %%ymm0\n\t"                                                                                   \
    "vpaddd %%ymm5, %%ymm1, %%ymm1\n\t"                                                                                   \
    "vpxor %%ymm0, %%ymm8, %%ymm8\n\t"                                                                                    \
    "vpxor %%ymm1, %%ymm9, %%ymm9\n\t"                                                                                    \
    "vpshufb %[m8], %%ymm8, %%ymm8\n\t"                                                                                  \
    "vpshufb %[m8], %%ymm9, %%ymm9\n\t"                                                                                  \
    "vpaddd %%ymm8, %%ymm12, %%ymm12\n\t"                                                                                 \
    "vpaddd %%ymm9, %%ymm13, %%ymm13\n\t"                                                                                 \
    "vpxor %%ymm12, %%ymm4, %%ymm4\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm5, %%ymm5\n\t"                                                                                   \
    "vpslld $7, %%ymm4, %%ymm14\n\t"                                                                                     \
    "vpslld $7, %%ymm5, %%ymm15\n\t"                                                                                     \
    "vpsrld $25, %%ymm4, %%ymm4\n\t"                                                                                     \
    "vpsrld $25, %%ymm5, %%ymm5\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm4, %%ymm4\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm5, %%ymm5\n\t"                                                                                    \
    "vmovdqa %%ymm12, 0(%[c])\n\t"                                                                                      \
    "vmovdqa %%ymm13, 32(%[c])\n\t"                                                                                     \
    "vmovdqa 64(%[c]), %%ymm12\n\t"                                                                                     \
    "vmovdqa 96(%[c]), %%ymm13\n\t"                                                                                     \
    "vpaddd %%ymm6, %%ymm2, %%ymm2\n\t"                                                                                   \
    "vpaddd %%ymm7, %%ymm3, %%ymm3\n\t"                                                                                   \
    "vpxor %%ymm2, %%ymm10, %%ymm10\n\t"                                                                                  \
    "vpxor %%ymm3, %%ymm11, %%ymm11\n\t"                                                                                  \
    "vpshufb %[m16], %%ymm10, %%ymm10\n\t"                                                                               \
    "vpshufb %[m16], %%ymm11, %%ymm11\n\t"                                                                               \
    "vpaddd %%ymm10, %%ymm12, %%ymm12\n\t"                                                                                \
    "vpaddd %%ymm11, %%ymm13, %%ymm13\n\t"                                                                                \
    "vpxor %%ymm12, %%ymm6, %%ymm6\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm7, %%ymm7\n\t"                                                                                   \
    "vpslld $12, %%ymm6, %%ymm14\n\t"                                                                                    \
    "vpslld $12, %%ymm7, %%ymm15\n\t"                                                                                    \
    "vpsrld $20, %%ymm6, %%ymm6\n\t"                                                                                     \
    "vpsrld $20, %%ymm7, %%ymm7\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm6, %%ymm6\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm7, %%ymm7\n\t"                                                                                    \
    "vpaddd %%ymm6, %%ymm2, %%ymm2\n\t"                                                                                   \
    "vpaddd %%ymm7, %%ymm3, %%ymm3\n\t"                                                                                   \
    "vpxor %%ymm2, %%ymm10, %%ymm10\n\t"                                                                                  \
    "vpxor %%ymm3, %%ymm11, %%ymm11\n\t"                                                                                  \
    "vpshufb %[m8], %%ymm10, %%ymm10\n\t"                                                                                \
    "vpshufb %[m8], %%ymm11, %%ymm11\n\t"                                                                                \
    "vpaddd %%ymm10, %%ymm12, %%ymm12\n\t"                                                                                \
    "vpaddd %%ymm11, %%ymm13, %%ymm13\n\t"                                                                                \
    "vpxor %%ymm12, %%ymm6, %%ymm6\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm7, %%ymm7\n\t"                                                                                   \
    "vpslld $7, %%ymm6, %%ymm14\n\t"                                                                                     \
    "vpslld $7, %%ymm7, %%ymm15\n\t"                                                                                     \
    "vpsrld $25, %%ymm6, %%ymm6\n\t"                                                                                     \
    "vpsrld $25, %%ymm7, %%ymm7\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm6, %%ymm6\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm7, %%ymm7\n\t"                                                                                    \
    "vpaddd %%ymm5, %%ymm0, %%ymm0\n\t"                                                                                   \
    "vpaddd %%ymm6, %%ymm1, %%ymm1\n\t"                                                                                   \
    "vpxor %%ymm0, %%ymm11, %%ymm11\n\t"                                                                                  \
    "vpxor %%ymm1, %%ymm8, %%ymm8\n\t"                                                                                    \
    "vpshufb %[m16], %%ymm11, %%ymm11\n\t"                                                                               \
    "vpshufb %[m16], %%ymm8, %%ymm8\n\t"                                                                                 \
    "vpaddd %%ymm11, %%ymm12, %%ymm12\n\t"                                                                                \
    "vpaddd %%ymm8, %%ymm13, %%ymm13\n\t"                                                                                 \
    "vpxor %%ymm12, %%ymm5, %%ymm5\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm6, %%ymm6\n\t"                                                                                   \
    "vpslld $12, %%ymm5, %%ymm14\n\t"                                                                                    \
    "vpslld $12, %%ymm6, %%ymm15\n\t"                                                                                    \
    "vpsrld $20, %%ymm5, %%ymm5\n\t"                                                                                     \
    "vpsrld $20, %%ymm6, %%ymm6\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm5, %%ymm5\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm6, %%ymm6\n\t"                                                                                    \
    "vpaddd %%ymm5, %%ymm0, %%ymm0\n\t"                                                                                   \
    "vpaddd %%ymm6, %%ymm1, %%ymm1\n\t"                                                                                   \
    "vpxor %%ymm0, %%ymm11, %%ymm11\n\t"                                                                                  \
    "vpxor %%ymm1, %%ymm8, %%ymm8\n\t"                                                                                    \
    "vpshufb %[m8], %%ymm11, %%ymm11\n\t"                                                                                \
    "vpshufb %[m8], %%ymm8, %%ymm8\n\t"                                                                                  \
    "vpaddd %%ymm11, %%ymm12, %%ymm12\n\t"                                                                                \
    "vpaddd %%ymm8, %%ymm13, %%ymm13\n\t"                                                                                 \
    "vpxor %%ymm12, %%ymm5, %%ymm5\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm6, %%ymm6\n\t"                                                                                   \
    "vpslld $7, %%ymm5, %%ymm14\n\t"                                                                                     \
    "vpslld $7, %%ymm6, %%ymm15\n\t"                                                                                     \
    "vpsrld $25, %%ymm5, %%ymm5\n\t"                                                                                     \
    "vpsrld $25, %%ymm6, %%ymm6\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm5, %%ymm5\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm6, %%ymm6\n\t"                                                                                    \
    "vmovdqa %%ymm12, 64(%[c])\n\t"                                                                                     \
    "vmovdqa %%ymm13, 96(%[c])\n\t"                                                                                     \
    "vmovdqa 0(%[c]), %%ymm12\n\t"                                                                                      \
    "vmovdqa 32(%[c]), %%ymm13\n\t"                                                                                     \
    "vpaddd %%ymm7, %%ymm2, %%ymm2\n\t"                                                                                   \
    "vpaddd %%ymm4, %%ymm3, %%ymm3\n\t"                                                                                   \
    "vpxor %%ymm2, %%ymm9, %%ymm9\n\t"                                                                                    \
    "vpxor %%ymm3, %%ymm10, %%ymm10\n\t"                                                                                  \
    "vpshufb %[m16], %%ymm9, %%ymm9\n\t"                                                                                 \
    "vpshufb %[m16], %%ymm10, %%ymm10\n\t"                                                                               \
    "vpaddd %%ymm9, %%ymm12, %%ymm12\n\t"                                                                                 \
    "vpaddd %%ymm10, %%ymm13, %%ymm13\n\t"                                                                                \
    "vpxor %%ymm12, %%ymm7, %%ymm7\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm4, %%ymm4\n\t"                                                                                   \
    "vpslld $12, %%ymm7, %%ymm14\n\t"                                                                                    \
    "vpslld $12, %%ymm4, %%ymm15\n\t"                                                                                    \
    "vpsrld $20, %%ymm7, %%ymm7\n\t"                                                                                     \
    "vpsrld $20, %%ymm4, %%ymm4\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm7, %%ymm7\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm4, %%ymm4\n\t"                                                                                    \
    "vpaddd %%ymm7, %%ymm2, %%ymm2\n\t"                                                                                   \
    "vpaddd %%ymm4, %%ymm3, %%ymm3\n\t"                                                                                   \
    "vpxor %%ymm2, %%ymm9, %%ymm9\n\t"                                                                                    \
    "vpxor %%ymm3, %%ymm10, %%ymm10\n\t"                                                                                  \
    "vpshufb %[m8], %%ymm9, %%ymm9\n\t"                                                                                  \
    "vpshufb %[m8], %%ymm10, %%ymm10\n\t"                                                                                \
    "vpaddd %%ymm9, %%ymm12, %%ymm12\n\t"                                                                                 \
    "vpaddd %%ymm10, %%ymm13, %%ymm13\n\t"                                                                                \
    "vpxor %%ymm12, %%ymm7, %%ymm7\n\t"                                                                                   \
    "vpxor %%ymm13, %%ymm4, %%ymm4\n\t"                                                                                   \
    "vpslld $7, %%ymm7, %%ymm14\n\t"                                                                                     \
    "vpslld $7, %%ymm4, %%ymm15\n\t"                                                                                     \
    "vpsrld $25, %%ymm7, %%ymm7\n\t"                                                                                     \
    "vpsrld $25, %%ymm4, %%ymm4\n\t"                                                                                     \
    "vpor %%ymm14, %%ymm7, %%ymm7\n\t"                                                                                    \
    "vpor %%ymm15, %%ymm4, %%ymm4\n\t"                                                                                    \
    "decq %[n]\n\t"                                                                                                      \
    "jnz 1b\n\t"                                                                                                       \
    "vmovdqa %%ymm0, 0(%[x])\n\t"                                                                                       \
    "vmovdqa %%ymm1, 32(%[x])\n\t"                                                                                      \
    "vmovdqa %%ymm2, 64(%[x])\n\t"                                                                                      \
    "vmovdqa %%ymm3, 96(%[x])\n\t"                                                                                      \
    "vmovdqa %%ymm4, 128(%[x])\n\t"                                                                                     \
    "vmovdqa %%ymm5, 160(%[x])\n\t"                                                                                     \
    "vmovdqa %%ymm6, 192(%[x])\n\t"                                                                                     \
    "vmovdqa %%ymm7, 224(%[x])\n\t"                                                                                     \
    "vmovdqa %%ymm12, 256(%[x])\n\t"                                                                                    \
    "vmovdqa %%ymm13, 288(%[x])\n\t"                                                                                    \
    "vmovdqa 64(%[c]), %%ymm14\n\t"                                                                                     \
    "vmovdqa 96(%[c]), %%ymm15\n\t"                                                                                     \
    "vmovdqa %%ymm14, 320(%[x])\n\t"                                                                                    \
    "vmovdqa %%ymm15, 352(%[x])\n\t"                                                                                    \
    "vmovdqa %%ymm8, 384(%[x])\n\t"                                                                                     \
    "vmovdqa %%ymm9, 416(%[x])\n\t"                                                                                     \
    "vmovdqa %%ymm10, 448(%[x])\n\t"                                                                                    \
    "vmovdqa %%ymm11, 480(%[x])\n\t"

} // namespace

bool cpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

void xor8Avx2(const uint32_t state[16], const unsigned char *in, unsigned char *out)
{
    alignas(32) __m256i x[16];
    alignas(32) __m256i s[16];
    alignas(32) __m256i crow[4];
    for (int i = 0; i < 16; ++i) s[i] = _mm256_set1_epi32((int)state[i]);
    s[12] = _mm256_add_epi32(s[12], _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    uint64_t n;
    __asm__ volatile(VM_CHACHA_ROUNDS_ASM
                     : [n] "=&r"(n), "=m"(x), "=m"(crow)
                     : [s] "r"(s), [x] "r"(x), [c] "r"(crow), "m"(s), [m16] "m"(*reinterpret_cast<const __m256i *>(kRot16)),
                       [m8] "m"(*reinterpret_cast<const __m256i *>(kRot8))
                     : "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                       "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    (void)n;
    for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], s[i]);
    transpose8(x);
    transpose8(x + 8);
    for (int j = 0; j < 8; ++j) {
        const __m256i *ip = reinterpret_cast<const __m256i *>(in + 64 * j);
        __m256i *op = reinterpret_cast<__m256i *>(out + 64 * j);
        _mm256_storeu_si256(op, _mm256_xor_si256(_mm256_loadu_si256(ip), x[j]));
        _mm256_storeu_si256(op + 1, _mm256_xor_si256(_mm256_loadu_si256(ip + 1), x[8 + j]));
    }
}

#undef VM_CHACHA_ROUNDS_ASM

} // namespace chachacore
} // namespace velmora

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace velmora {
namespace chachacore {
bool cpuHasAvx2() { return false; }
void xor8Avx2(const uint32_t *, const unsigned char *, unsigned char *) {}
} // namespace chachacore
} // namespace velmora

#endif
