// SHA-1, SHA-256 and SHA-512 block functions for AVX2 (with BMI2 for the scalar rounds).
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
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2")
#endif

#define VM_SIMD_ROR32(x, n) _mm256_or_si256(_mm256_srli_epi32((x), (n)), _mm256_slli_epi32((x), 32 - (n)))
#define VM_SIMD_ROR64(x, n) _mm256_or_si256(_mm256_srli_epi64((x), (n)), _mm256_slli_epi64((x), 64 - (n)))
#define VM_SIMD_XOR3(a, b, c) _mm256_xor_si256(_mm256_xor_si256((a), (b)), (c))
#include "crypto/ShaSimdKernels.h"

namespace velmora {
namespace digest {

void sha1BlocksAvx2(uint32_t h[5], const unsigned char *p, size_t nblocks) { sha1BlocksSimd(h, p, nblocks); }
void sha256BlocksAvx2(uint32_t h[8], const unsigned char *p, size_t nblocks) { sha256BlocksSimd(h, p, nblocks); }
void sha512BlocksAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks) { sha512BlocksSimd(h, p, nblocks); }
void sha512BlocksTailAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks, const unsigned char *tail, size_t ntail)
{
    sha512BlocksSimdTail(h, p, nblocks, tail, ntail);
}

} // namespace digest
} // namespace velmora

#undef VM_SIMD_XOR3
#undef VM_SIMD_ROR64
#undef VM_SIMD_ROR32
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
