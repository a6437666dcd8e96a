// Adler-32 (see Adler32.h).
#include "compress/Adler32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VM_ADLER_HAVE_AVX2 1
#endif

namespace velmora {

namespace {
const uint32_t kBase = 65521;
const unsigned kNmax = 5552;

#ifdef VM_ADLER_HAVE_AVX2
bool haveAvx2()
{
    static const bool have = []() {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

__attribute__((target("avx2"))) uint32_t hsum32(__m256i v)
{
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return (uint32_t)_mm_cvtsi128_si32(s);
}

// 32 bytes per step: a gains the byte sum (SAD against zero), b gains the bytes weighted
// 32, 31, ..., 1 (multiply-add) plus 32 times the a held before the step (accumulated in
// `prev` and multiplied at the end of the run). Runs of at most 5536 bytes keep every lane
// below 2^31 before the reduction. Consumes whole 32-byte blocks only; the scalar loop takes
// the rest.
__attribute__((target("avx2"))) void adlerAvx2(uint32_t &a, uint32_t &b, const unsigned char *&p, unsigned &len)
{
    const __m256i taps = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                          13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    unsigned blocks = len / 32;
    len -= blocks * 32;
    while (blocks) {
        unsigned n = blocks < kNmax / 32 ? blocks : kNmax / 32;
        blocks -= n;
        __m256i vPrev = zero, vA = zero, vB = zero;
        uint32_t aStart = a;
        for (unsigned i = 0; i < n; ++i) {
            __m256i bytes = _mm256_loadu_si256((const __m256i *)p);
            vPrev = _mm256_add_epi32(vPrev, vA);
            vA = _mm256_add_epi32(vA, _mm256_sad_epu8(bytes, zero));
            vB = _mm256_add_epi32(vB, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, taps), ones));
            p += 32;
        }
        // Lane sums stay below 2^31 (vPrev: 4 lanes of at most 2040 * 173^2 / 2); their
        // combination is taken in 64 bits.
        uint64_t sumB = (uint64_t)hsum32(vB) + 32ull * hsum32(vPrev) + 32ull * n * aStart + b;
        b = (uint32_t)(sumB % kBase);
        a = (uint32_t)(((uint64_t)a + hsum32(vA)) % kBase);
    }
}
#endif
} // namespace

uint32_t Adler32::update_adler32(uint32_t adler, const unsigned char *p, unsigned len)
{
    if (!p || !len)
        return adler;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
#ifdef VM_ADLER_HAVE_AVX2
    if (len >= 64 && haveAvx2())
        adlerAvx2(a, b, p, len);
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

} // namespace velmora
