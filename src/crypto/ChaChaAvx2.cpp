// ChaCha20 over 8 blocks at a time with AVX2: each of the 16 state words lives in one
// register that holds it for 8 blocks (block counters n..n+7), the rounds run on all 8 at
// once, and a transpose turns the registers back into 8 consecutive 64-byte blocks. Called
// only after the run-time CPU check (ChaChaCore.cpp).
#include <immintrin.h>

#include <cstddef>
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
// vpshufb takes each result byte from the source byte whose index stands in the mask, and an index
// reaches only within its own 128-bit half of the register, so the second row repeats the first. A
// word lies low byte first: 0x11223344 is 44 33 22 11, the indices 3, 0, 1, 2 turn it into 11 44
// 33 22, and that reads as 0x22334411, the word rotated left by 8. Rotations by 12 and 7 don't
// move whole bytes, so the rounds build those from two shifts and an OR. The table is read as a
// __m256i, which calls for its 32-byte alignment.
alignas(32) const uint8_t kRot8[32] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
                                       3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};

// Words w..w+7 of the eight blocks (in ymm0..ymm7, one word for all eight blocks per
// register) transposed into one 32-byte half of each block, XORed with in into out at o0..o7
// (that half of blocks 0..7). ymm8..ymm15 are the temporaries.
#define VM_CHACHA_HALF_ASM(o0, o1, o2, o3, o4, o5, o6, o7)                                                            \
    "vpunpckldq %%ymm1, %%ymm0, %%ymm8\n\t"                                                                           \
    "vpunpckhdq %%ymm1, %%ymm0, %%ymm9\n\t"                                                                           \
    "vpunpckldq %%ymm3, %%ymm2, %%ymm10\n\t"                                                                          \
    "vpunpckhdq %%ymm3, %%ymm2, %%ymm11\n\t"                                                                          \
    "vpunpckldq %%ymm5, %%ymm4, %%ymm12\n\t"                                                                          \
    "vpunpckhdq %%ymm5, %%ymm4, %%ymm13\n\t"                                                                          \
    "vpunpckldq %%ymm7, %%ymm6, %%ymm14\n\t"                                                                          \
    "vpunpckhdq %%ymm7, %%ymm6, %%ymm15\n\t"                                                                          \
    "vpunpcklqdq %%ymm10, %%ymm8, %%ymm0\n\t"                                                                         \
    "vpunpckhqdq %%ymm10, %%ymm8, %%ymm1\n\t"                                                                         \
    "vpunpcklqdq %%ymm11, %%ymm9, %%ymm2\n\t"                                                                         \
    "vpunpckhqdq %%ymm11, %%ymm9, %%ymm3\n\t"                                                                         \
    "vpunpcklqdq %%ymm14, %%ymm12, %%ymm4\n\t"                                                                        \
    "vpunpckhqdq %%ymm14, %%ymm12, %%ymm5\n\t"                                                                        \
    "vpunpcklqdq %%ymm15, %%ymm13, %%ymm6\n\t"                                                                        \
    "vpunpckhqdq %%ymm15, %%ymm13, %%ymm7\n\t"                                                                        \
    "vperm2i128 $0x20, %%ymm4, %%ymm0, %%ymm8\n\t"                                                                    \
    "vperm2i128 $0x31, %%ymm4, %%ymm0, %%ymm12\n\t"                                                                   \
    "vperm2i128 $0x20, %%ymm5, %%ymm1, %%ymm9\n\t"                                                                    \
    "vperm2i128 $0x31, %%ymm5, %%ymm1, %%ymm13\n\t"                                                                   \
    "vperm2i128 $0x20, %%ymm6, %%ymm2, %%ymm10\n\t"                                                                   \
    "vperm2i128 $0x31, %%ymm6, %%ymm2, %%ymm14\n\t"                                                                   \
    "vperm2i128 $0x20, %%ymm7, %%ymm3, %%ymm11\n\t"                                                                   \
    "vperm2i128 $0x31, %%ymm7, %%ymm3, %%ymm15\n\t"                                                                   \
    "vpxor " #o0 "(%[in]), %%ymm8, %%ymm8\n\t"                                                                        \
    "vmovdqu %%ymm8, " #o0 "(%[out])\n\t"                                                                             \
    "vpxor " #o1 "(%[in]), %%ymm9, %%ymm9\n\t"                                                                        \
    "vmovdqu %%ymm9, " #o1 "(%[out])\n\t"                                                                             \
    "vpxor " #o2 "(%[in]), %%ymm10, %%ymm10\n\t"                                                                      \
    "vmovdqu %%ymm10, " #o2 "(%[out])\n\t"                                                                            \
    "vpxor " #o3 "(%[in]), %%ymm11, %%ymm11\n\t"                                                                      \
    "vmovdqu %%ymm11, " #o3 "(%[out])\n\t"                                                                            \
    "vpxor " #o4 "(%[in]), %%ymm12, %%ymm12\n\t"                                                                      \
    "vmovdqu %%ymm12, " #o4 "(%[out])\n\t"                                                                            \
    "vpxor " #o5 "(%[in]), %%ymm13, %%ymm13\n\t"                                                                      \
    "vmovdqu %%ymm13, " #o5 "(%[out])\n\t"                                                                            \
    "vpxor " #o6 "(%[in]), %%ymm14, %%ymm14\n\t"                                                                      \
    "vmovdqu %%ymm14, " #o6 "(%[out])\n\t"                                                                            \
    "vpxor " #o7 "(%[in]), %%ymm15, %%ymm15\n\t"                                                                      \
    "vmovdqu %%ymm15, " #o7 "(%[out])\n\t"

// The twenty rounds over the 8-block state (s in, both 16 registers' worth in memory)
// as one assembly statement, ten turns of a double round (column round, then diagonal
// round). Rows a, b and d (twelve words) and two words of row c live in registers, the other
// two words of row c in memory (crow), swapped in two at a time: the column round takes c
// words 8, 9 and then 10, 11; the diagonal round takes 10, 11 (still loaded) and then 8, 9,
// which stay loaded for the next column round. That leaves two registers for the 12- and
// 7-bit rotations; the 16- and 8-bit rotations shuffle with the masks from memory. Left to
// the compiler, the sixteen state words made it spill inside the quarter-round chains
// (36 stack moves a double round against this scheme's eight).
// After the rounds the same statement adds the input state, transposes words 0..7 (in
// registers) and then words 8..15 (through x) into the eight blocks' halves and XORs them
// with in into out: done in C, the transpose and the XOR spilled about 90 instructions' worth
// a batch.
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
    /* The input state added, words 8..15 to x, words 0..7 stay. */                                                    \
    "vpaddd 256(%[s]), %%ymm12, %%ymm12\n\t"                                                                          \
    "vmovdqa %%ymm12, 256(%[x])\n\t"                                                                                  \
    "vpaddd 288(%[s]), %%ymm13, %%ymm13\n\t"                                                                          \
    "vmovdqa %%ymm13, 288(%[x])\n\t"                                                                                  \
    "vmovdqa 64(%[c]), %%ymm14\n\t"                                                                                   \
    "vpaddd 320(%[s]), %%ymm14, %%ymm14\n\t"                                                                          \
    "vmovdqa %%ymm14, 320(%[x])\n\t"                                                                                  \
    "vmovdqa 96(%[c]), %%ymm15\n\t"                                                                                   \
    "vpaddd 352(%[s]), %%ymm15, %%ymm15\n\t"                                                                          \
    "vmovdqa %%ymm15, 352(%[x])\n\t"                                                                                  \
    "vpaddd 384(%[s]), %%ymm8, %%ymm8\n\t"                                                                            \
    "vmovdqa %%ymm8, 384(%[x])\n\t"                                                                                   \
    "vpaddd 416(%[s]), %%ymm9, %%ymm9\n\t"                                                                            \
    "vmovdqa %%ymm9, 416(%[x])\n\t"                                                                                   \
    "vpaddd 448(%[s]), %%ymm10, %%ymm10\n\t"                                                                          \
    "vmovdqa %%ymm10, 448(%[x])\n\t"                                                                                  \
    "vpaddd 480(%[s]), %%ymm11, %%ymm11\n\t"                                                                          \
    "vmovdqa %%ymm11, 480(%[x])\n\t"                                                                                  \
    "vpaddd 0(%[s]), %%ymm0, %%ymm0\n\t"                                                                              \
    "vpaddd 32(%[s]), %%ymm1, %%ymm1\n\t"                                                                             \
    "vpaddd 64(%[s]), %%ymm2, %%ymm2\n\t"                                                                             \
    "vpaddd 96(%[s]), %%ymm3, %%ymm3\n\t"                                                                             \
    "vpaddd 128(%[s]), %%ymm4, %%ymm4\n\t"                                                                            \
    "vpaddd 160(%[s]), %%ymm5, %%ymm5\n\t"                                                                            \
    "vpaddd 192(%[s]), %%ymm6, %%ymm6\n\t"                                                                            \
    "vpaddd 224(%[s]), %%ymm7, %%ymm7\n\t"                                                                            \
    /* Words 0..7 of the eight blocks, transposed into their first halves. */                                          \
    VM_CHACHA_HALF_ASM(0, 64, 128, 192, 256, 320, 384, 448)                                                           \
    "vmovdqa 256(%[x]), %%ymm0\n\t"                                                                                   \
    "vmovdqa 288(%[x]), %%ymm1\n\t"                                                                                   \
    "vmovdqa 320(%[x]), %%ymm2\n\t"                                                                                   \
    "vmovdqa 352(%[x]), %%ymm3\n\t"                                                                                   \
    "vmovdqa 384(%[x]), %%ymm4\n\t"                                                                                   \
    "vmovdqa 416(%[x]), %%ymm5\n\t"                                                                                   \
    "vmovdqa 448(%[x]), %%ymm6\n\t"                                                                                   \
    "vmovdqa 480(%[x]), %%ymm7\n\t"                                                                                   \
    /* Words 8..15, into the second halves. */                                                                         \
    VM_CHACHA_HALF_ASM(32, 96, 160, 224, 288, 352, 416, 480)

} // namespace

bool cpuHasAvx2()
{
    // Fills in the processor data that __builtin_cpu_supports reads. The compiler's runtime
    // normally does this in a constructor, but the explicit call keeps the answer right if this
    // function is reached earlier, for example from the initializer of a static object. Calling it
    // again does no harm.
    __builtin_cpu_init();
    // The builtin returns an int that is nonzero, not necessarily 1, when the feature is present;
    // the comparison turns it into a proper bool.
    return __builtin_cpu_supports("avx2") != 0;
}

// XORs nbatches times 512 bytes of keystream into out. The state is only read, so the caller has
// to add 8 * nbatches to its own counter afterwards, or the next call repeats the keystream. The
// counter lanes are 32 bits wide and don't carry into word 13: from state[12] = 0xFFFFFFF8 one
// batch still fits, using ...F8 to ...FF, while a second would go on at 0 under the old word 13. A
// run must therefore end before word 12 wraps. With nbatches 0 nothing is read from in or written
// to out.
void xorBatchesAvx2(const uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nbatches)
{
    // Finished words 8..15 wait here while words 0..7 are transposed, because the transpose takes
    // all sixteen registers: eight for the words and eight for temporaries. Word w lies at byte 32
    // * w, so word 8 is at 256 and word 15 at 480. The first transpose writes bytes 0..31 of each
    // block and the second bytes 32..63. Word 2 of block 4 thus lands at out + 4 * 64 + 8 = 264,
    // and word 9 of block 3 at out + 3 * 64 + 36 = 228. The alignment is required, since vmovdqa
    // faults on an address that is not a multiple of 32.
    alignas(32) __m256i x[16];
    // One vector per state word, with lane k belonging to block k; word w lies at byte 32 * w, so
    // the counter, word 12, is at 384. The assembly reads this array twice and never writes it:
    // first to load the registers, then to add the input state to the result of the rounds. That
    // addition is part of ChaCha20 and can't be dropped: the rounds alone can be run backwards,
    // and known keystream would then give back the key. The array needs its 32-byte alignment for
    // the vmovdqa loads.
    alignas(32) __m256i s[16];
    // Home of words 8..11 while they are out of registers, at bytes 0, 32, 64 and 96. Words 10 and
    // 11 are stored before the loop, and words 8 and 9 in the middle of a turn before they are
    // loaded again, so the array needs no initial value. A turn begins and ends with words 8 and 9
    // in ymm12 and ymm13. After the last turn the assembly therefore takes words 8 and 9 from
    // those registers and only 10 and 11 from here; the slots at 0 and 32 then hold values from
    // the middle of the last turn, not results.
    alignas(32) __m256i crow[4];
    // The input state of the batch, each word broadcast, built once per call: only the
    // counters change from one batch to the next.
    for (int i = 0; i < 16; ++i) s[i] = _mm256_set1_epi32((int)state[i]);
    // Gives the eight lanes consecutive counters; with state[12] = 5 they become 5, 6, up to 12.
    // _mm256_setr_epi32 lists the lowest lane first, and the transpose writes lane 0 to the lowest
    // output address, so block k of the batch is made with counter 5 + k. Listing the offsets in
    // the opposite order would still give valid keystream blocks, but in reversed positions, and
    // the output would no longer match the one-block path. The other fifteen words are the same in
    // each lane, as the blocks of a batch differ in nothing but the counter.
    s[12] = _mm256_add_epi32(s[12], _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // A batch uses up eight counters, so each lane moves by 8 and not by 1: lanes 5..12 become
    // 13..20. A step of 1 would make seven of the eight blocks repeat keystream from the batch
    // before.
    const __m256i eight = _mm256_set1_epi32(8);
    // A batch is 8 blocks of 64 bytes, hence the step of 512: 16384 bytes are 32 batches and use
    // 256 counters. There is no handling of a shorter tail here; in and out must hold the full 512
    // bytes for each batch, and what remains is up to the caller. Neither pointer needs alignment,
    // because the data goes through vmovdqu and through memory operands of vpxor, which accept any
    // address. out may equal in, since each 32-byte piece is loaded just before the same offset is
    // written and isn't read again; buffers that overlap with a shift would lose input before it
    // is read.
    for (; nbatches; --nbatches, in += 512, out += 512) {
        // Turn counter of the rounds, which the assembly itself sets to 10: ten turns of a column
        // and a diagonal round make the twenty rounds. It is 64 bits wide to suit movq and decq.
        // The number of turns is fixed and the loop branches on nothing else, so the running time
        // of the rounds doesn't depend on key or data. The value is 0 afterwards and of no further
        // use.
        uint64_t n;
        // The operand lists are part of the correctness. The & on n marks it as written before the
        // inputs are last used; without it the compiler could put n in the same register as s, x,
        // crow, in or out. The data behind in and out is reached only through pointers, so the
        // memory clobber is what tells the compiler that it is read and changed. Naming xmm0 to
        // xmm15 covers the ymm registers too, since they are the same registers. Operands of type
        // m keep s and the two masks in memory, as no vector register is free to hold them.
        __asm__ volatile(VM_CHACHA_ROUNDS_ASM
                         : [n] "=&r"(n), "=m"(x), "=m"(crow)
                         : [s] "r"(s), [x] "r"(x), [c] "r"(crow), [in] "r"(in), [out] "r"(out), "m"(s),
                           [m16] "m"(*reinterpret_cast<const __m256i *>(kRot16)),
                           [m8] "m"(*reinterpret_cast<const __m256i *>(kRot8))
                         : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                           "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
        (void)n;
        // Comes after the assembly, because the batch just finished needed the old counters both
        // at the start of its rounds and in the final addition. The other entries of s stay valid,
        // which is what makes building them once per call possible. The new value has to be in
        // memory before the next batch, and the operand for s in the assembly statement ensures
        // that. The addition after the last batch is not used any more, and the caller's state
        // doesn't see any of these steps.
        s[12] = _mm256_add_epi32(s[12], eight);
    }
}

// The single-batch form: exactly 512 bytes of in are XORed into out, under the same conditions as
// xorBatchesAvx2. AVX2 must be present, word 12 must not wrap within the eight blocks, and the
// caller advances its own counter by 8.
void xor8Avx2(const uint32_t state[16], const unsigned char *in, unsigned char *out)
{
    // Each call broadcasts the sixteen state words anew, so for a longer run one xorBatchesAvx2
    // call with the full count does less work than repeated calls of this function, with the same
    // output as long as the counter is advanced by 8 in between. If the compiler inlines the call,
    // the assembly text appears more than once in the object code; its loop label is therefore the
    // numeric local 1, which may be defined repeatedly, where a named label would clash.
    xorBatchesAvx2(state, in, out, 1);
}

#undef VM_CHACHA_ROUNDS_ASM
#undef VM_CHACHA_HALF_ASM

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
// On targets other than x86-64 the answer is fixed. It has to stay false as long as the two
// functions below are empty, because it is what keeps callers away from them.
bool cpuHasAvx2() { return false; }
// Exists so that the calls in shared code still link on these targets. It leaves out untouched
// and, returning nothing, can't report that no data was processed; a caller that skipped the check
// would go on with whatever out held before.
void xorBatchesAvx2(const uint32_t *, const unsigned char *, unsigned char *, size_t) {}
// Empty for the same reason; its parameters match the x86-64 definition, so callers need no
// conditional code of their own.
void xor8Avx2(const uint32_t *, const unsigned char *, unsigned char *) {}
} // namespace chachacore
} // namespace velmora

#endif
