// Poly1305 over many blocks with vector instructions (AVX2: 4 blocks in parallel; AVX-512F:
// 8 blocks in parallel), chosen at run time by _vmPoly1305 (Poly1305.cpp).
//
// Arithmetic in radix 2^26 (five limbs per value, 64-bit products): lane i accumulates
// blocks i, i + L, i + 2L, ... multiplied by r^L at each step, and the last group multiplies
// the lanes by r^L, ..., r^1 before they are summed, which equals the sequential
// h = (h + m) * r over every block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace polysimd {

// h: the accumulator in the 64-bit form of Poly1305.cpp (h0 + 2^64 h1 + 2^128 h2), in and out.
// pow: r^1 .. r^L in radix 2^26 (pow[k - 1][limb]). m: ngroups * L whole blocks (with the
// 2^128 bit). ngroups >= 1.
void blocksAvx2(uint64_t h[3], const uint32_t pow[][5], const unsigned char *m, size_t ngroups);   // L = 4
void blocksAvx512(uint64_t h[3], const uint32_t pow[][5], const unsigned char *m, size_t ngroups); // L = 8
bool cpuHasAvx2();
bool cpuHasAvx512();

} // namespace polysimd
} // namespace velmora
