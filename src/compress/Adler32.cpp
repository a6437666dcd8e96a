// Adler-32 (see Adler32.h).
#include "compress/Adler32.h"

#include <atomic>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
#define VM_ADLER_HAVE_SIMD 1
#endif

namespace velmora {

namespace {
const uint32_t kBase = 65521;
std::atomic<int> g_adlerCpuLimit(2);
const unsigned kNmax = 5552;

#ifdef VM_ADLER_HAVE_SIMD
bool haveAvx2()
{
    static const bool have = []() {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

// Runs this long are taken to come from memory rather than the caches; they are prefetched
// 2 KiB ahead, which keeps more lines in flight than the hardware prefetcher alone (prefetches
// never fault, so the addresses past the end are harmless).
const unsigned kAdlerPrefetchFrom = 256 * 1024;
const unsigned kAdlerPrefetchDistance = 2048;

// The vector kernels take whole blocks of two vectors (64 bytes for AVX2, 32 for SSE2) and
// leave the rest to the scalar loop. Within a block that starts with sums (A, B), the block
// adds its byte sum to a and, to b, the block size times A plus each byte weighted by its
// distance from the block's end. Per block the loop only adds: the byte sum (SAD against zero)
// to `vA`, the a held before the block to `vPrev`, and every byte into a 16-bit counter of its
// position (even bytes masked, odd bytes shifted down), with no multiplication in the loop.
// At the end of a run the counters are weighted by their positions (multiply-add) and all is
// reduced in 64 bits. Runs of at most 128 blocks keep the counters below 2^15 (the
// multiply-add is signed) and `vPrev` far below 2^32.
const unsigned kAdlerRunBlocks = 128;

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
uint64_t hsum32x8(__m256i v)
{
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

void adlerAvx2(uint32_t &a, uint32_t &b, const unsigned char *&pos, unsigned &len)
{
    const unsigned char *p = pos;
    // Weights of the 16-bit counters: word j of the first vector holds bytes 2j and 2j + 1 of
    // the block, of the second bytes 32 + 2j and 33 + 2j; byte i weighs 64 - i.
    const __m256i wXe = _mm256_setr_epi16(64, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34);
    const __m256i wXo = _mm256_setr_epi16(63, 61, 59, 57, 55, 53, 51, 49, 47, 45, 43, 41, 39, 37, 35, 33);
    const __m256i wYe = _mm256_setr_epi16(32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2);
    const __m256i wYo = _mm256_setr_epi16(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowByte = _mm256_set1_epi16(0x00FF);
    const bool ahead = len >= kAdlerPrefetchFrom;
    unsigned blocks = len / 64;
    len -= blocks * 64;
    while (blocks) {
        const unsigned n = blocks < kAdlerRunBlocks ? blocks : kAdlerRunBlocks;
        blocks -= n;
        __m256i vPrev = zero, vA = zero, xe = zero, xo = zero, ye = zero, yo = zero;
        for (unsigned i = 0; i < n; ++i) {
            if (ahead)
                _mm_prefetch((const char *)(p + kAdlerPrefetchDistance), _MM_HINT_T0);
            const __m256i x = _mm256_loadu_si256((const __m256i *)p);
            const __m256i y = _mm256_loadu_si256((const __m256i *)(p + 32));
            vPrev = _mm256_add_epi32(vPrev, vA);
            vA = _mm256_add_epi32(vA, _mm256_add_epi32(_mm256_sad_epu8(x, zero), _mm256_sad_epu8(y, zero)));
            xe = _mm256_add_epi16(xe, _mm256_and_si256(x, lowByte));
            xo = _mm256_add_epi16(xo, _mm256_srli_epi16(x, 8));
            ye = _mm256_add_epi16(ye, _mm256_and_si256(y, lowByte));
            yo = _mm256_add_epi16(yo, _mm256_srli_epi16(y, 8));
            p += 64;
        }
        __m256i w = _mm256_add_epi32(_mm256_madd_epi16(xe, wXe), _mm256_madd_epi16(xo, wXo));
        w = _mm256_add_epi32(w, _mm256_add_epi32(_mm256_madd_epi16(ye, wYe), _mm256_madd_epi16(yo, wYo)));
        const uint64_t sumB = (uint64_t)b + 64ull * n * a + 64ull * hsum32x8(vPrev) + hsum32x8(w);
        b = (uint32_t)(sumB % kBase);
        a = (uint32_t)(((uint64_t)a + hsum32x8(vA)) % kBase);
    }
    pos = p;
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

uint64_t hsum32x4(__m128i s)
{
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

// SSE2 (every x86-64 CPU): the same with 16-byte vectors and 32-byte blocks.
void adlerSse2(uint32_t &a, uint32_t &b, const unsigned char *&pos, unsigned &len)
{
    const unsigned char *p = pos;
    const __m128i wXe = _mm_setr_epi16(32, 30, 28, 26, 24, 22, 20, 18);
    const __m128i wXo = _mm_setr_epi16(31, 29, 27, 25, 23, 21, 19, 17);
    const __m128i wYe = _mm_setr_epi16(16, 14, 12, 10, 8, 6, 4, 2);
    const __m128i wYo = _mm_setr_epi16(15, 13, 11, 9, 7, 5, 3, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const bool ahead = len >= kAdlerPrefetchFrom;
    unsigned blocks = len / 32;
    len -= blocks * 32;
    while (blocks) {
        const unsigned n = blocks < kAdlerRunBlocks ? blocks : kAdlerRunBlocks;
        blocks -= n;
        __m128i vPrev = zero, vA = zero, xe = zero, xo = zero, ye = zero, yo = zero;
        for (unsigned i = 0; i < n; ++i) {
            if (ahead && (i & 1) == 0)
                _mm_prefetch((const char *)(p + kAdlerPrefetchDistance), _MM_HINT_T0);
            const __m128i x = _mm_loadu_si128((const __m128i *)p);
            const __m128i y = _mm_loadu_si128((const __m128i *)(p + 16));
            vPrev = _mm_add_epi32(vPrev, vA);
            vA = _mm_add_epi32(vA, _mm_add_epi32(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
            xe = _mm_add_epi16(xe, _mm_and_si128(x, lowByte));
            xo = _mm_add_epi16(xo, _mm_srli_epi16(x, 8));
            ye = _mm_add_epi16(ye, _mm_and_si128(y, lowByte));
            yo = _mm_add_epi16(yo, _mm_srli_epi16(y, 8));
            p += 32;
        }
        __m128i w = _mm_add_epi32(_mm_madd_epi16(xe, wXe), _mm_madd_epi16(xo, wXo));
        w = _mm_add_epi32(w, _mm_add_epi32(_mm_madd_epi16(ye, wYe), _mm_madd_epi16(yo, wYo)));
        const uint64_t sumB = (uint64_t)b + 32ull * n * a + 32ull * hsum32x4(vPrev) + hsum32x4(w);
        b = (uint32_t)(sumB % kBase);
        a = (uint32_t)(((uint64_t)a + hsum32x4(vA)) % kBase);
    }
    pos = p;
}
#endif
} // namespace

uint32_t Adler32::update_adler32(uint32_t adler, const unsigned char *p, unsigned len)
{
    if (!p || !len)
        return adler;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
#ifdef VM_ADLER_HAVE_SIMD
    if (len >= 64) {
        const int limit = g_adlerCpuLimit.load(std::memory_order_relaxed);
        if (limit >= 2 && haveAvx2())
            adlerAvx2(a, b, p, len);
        else if (limit >= 1)
            adlerSse2(a, b, p, len);
    }
#endif
    while (len) {
        unsigned run = len < kNmax ? len : kNmax;
        len -= run;
        while (run >= 16) {
            // Unrolled: sixteen additions per pass, no per-byte branch.
            a += p[0]; b += a; a += p[1]; b += a; a += p[2]; b += a; a += p[3]; b += a;
            a += p[4]; b += a; a += p[5]; b += a; a += p[6]; b += a; a += p[7]; b += a;
            a += p[8]; b += a; a += p[9]; b += a; a += p[10]; b += a; a += p[11]; b += a;
            a += p[12]; b += a; a += p[13]; b += a; a += p[14]; b += a; a += p[15]; b += a;
            p += 16;
            run -= 16;
        }
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

void Adler32::limitCpuFeatures(int level) { g_adlerCpuLimit.store(level, std::memory_order_relaxed); }

} // namespace velmora
