// SHA-1, SHA-256 and SHA-512 block functions for AVX-512VL on 256-bit registers (native rotates and three-way XOR; BMI2 for the scalar rounds).
// The kernels are in ShaSimdKernels.h; this file compiles them for one instruction set and
// is called only after the run-time CPU check (DigestCommon.h).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "crypto/Sha2.h"

#if defined(__x86_64__)

// Every function from here to the end of the region is compiled for the instruction set.
#if defined(VELMORA_AVX512_EMULATED)
// Built over a portable emulation of the intrinsics (the test of this file on processors
// without AVX-512): no target, so that the compiler adds no AVX-512 instruction of its own.
#elif defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2,avx512f,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2,avx512f,avx512vl")
#endif

#define VM_SIMD_ROR32(x, n) _mm256_ror_epi32((x), (n))
#define VM_SIMD_ROR64(x, n) _mm256_ror_epi64((x), (n))
#define VM_SIMD_XOR3(a, b, c) _mm256_ternarylogic_epi32((a), (b), (c), 0x96)
#include "crypto/ShaSimdKernels.h"

namespace velmora {
namespace digest {

void sha1BlocksAvx512(uint32_t h[5], const unsigned char *p, size_t nblocks) { sha1BlocksSimd(h, p, nblocks); }
void sha256BlocksAvx512(uint32_t h[8], const unsigned char *p, size_t nblocks) { sha256BlocksSimd(h, p, nblocks); }
void sha512BlocksAvx512(uint64_t h[8], const unsigned char *p, size_t nblocks) { sha512BlocksSimd(h, p, nblocks); }
void sha512BlocksTailAvx512(uint64_t h[8], const unsigned char *p, size_t nblocks, const unsigned char *tail, size_t ntail)
{
    sha512BlocksSimdTail(h, p, nblocks, tail, ntail);
}

} // namespace digest
} // namespace velmora

#undef VM_SIMD_XOR3
#undef VM_SIMD_ROR64
#undef VM_SIMD_ROR32
#if defined(VELMORA_AVX512_EMULATED)
#elif defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
