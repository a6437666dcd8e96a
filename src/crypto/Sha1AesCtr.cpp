// The one-pass SHA-1 and AES counter-mode decryption (see Sha1AesCtr.h). Only the kernel is
// compiled for the SHA, AES and SSE4.1 instructions; it is called after CPUID reported them.
#include "crypto/Sha1AesCtr.h"

#include <cstring>

#include "crypto/AesCore.h"
#include "crypto/DigestCommon.h"
#include "crypto/ShaNiKernels.h"

namespace velmora {
namespace digest {

#ifdef VELMORA_HAVE_SHANI_KERNELS

namespace {

#define VM_SHA_AES_TARGET __attribute__((target("sha,aes,sse4.1,ssse3")))

VM_SHA_AES_TARGET void sha1ThenCtrLe64Kernel(uint32_t h[5], const aescore::AesKey &k, uint64_t &counter,
                                             uint64_t upper, unsigned char *data, size_t nblocks)
{
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    const __m128i *rk = reinterpret_cast<const __m128i *>(k.encBytes);
    const int nr = k.rounds;
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)h), 0x1B);
    __m128i e0 = _mm_set_epi32((int)h[4], 0, 0, 0);
    uint64_t c = counter;
    for (; nblocks; --nblocks, data += 64) {
        // The key stream of the block's four counters, independent of the SHA-1 chain.
        __m128i ks[4];
        const __m128i k0 = _mm_load_si128(rk);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            ks[j] = _mm_xor_si128(_mm_set_epi64x((long long)upper, (long long)(c + (uint64_t)j)), k0);
        c += 4;
        for (int r = 1; r < nr; ++r) {
            const __m128i kr = _mm_load_si128(rk + r);
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) ks[j] = _mm_aesenc_si128(ks[j], kr);
        }
        const __m128i kl = _mm_load_si128(rk + nr);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) ks[j] = _mm_aesenclast_si128(ks[j], kl);

        // SHA-1 of the ciphertext block.
        sha1Block<ShaNiOps>(abcd, e0, data, reverse);

        // Then the block deciphered in place (its ciphertext was read by the rounds above).
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            __m128i *p = reinterpret_cast<__m128i *>(data + 16 * j);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), ks[j]));
        }
    }
    counter = c;
    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128((__m128i *)h, abcd);
    h[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

#undef VM_SHA_AES_TARGET

} // namespace

bool sha1ThenCtrLe64(uint32_t h[5], const aescore::AesKey &k, unsigned char *ctr, unsigned char *data, size_t nblocks)
{
    if (!k.hw || !simdAllowed(SimdLevel::ShaNi) || !cpuFeatures().shaNi)
        return false;
    if (nblocks == 0)
        return true;
    uint64_t c = 0, upper;
    for (int i = 7; i >= 0; --i) c = (c << 8) | ctr[i];
    memcpy(&upper, ctr + 8, 8);
    sha1ThenCtrLe64Kernel(h, k, c, upper, data, nblocks);
    for (int i = 0; i < 8; ++i, c >>= 8) ctr[i] = (unsigned char)c;
    return true;
}

#else

bool sha1ThenCtrLe64(uint32_t *, const aescore::AesKey &, unsigned char *, unsigned char *, size_t) { return false; }

#endif

} // namespace digest
} // namespace velmora
