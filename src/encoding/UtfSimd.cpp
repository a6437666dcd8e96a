// AVX-512 kernels of the UTF-8 <-> UTF-16 converters and the choice of kernel set (see
// UtfSimd.h; the AVX2 set is in UtfSimdAvx2.cpp).
//
// UTF-8 to UTF-16 takes 64 ASCII bytes at a time, else windows of 16 bytes: every byte is
// classified (ASCII, a two-byte lead C2-DF, a three-byte lead E0-EF, a continuation);
// the window is taken when its continuation bytes are exactly those its leads announce
// (those of a character that ends past the window included), and every lead's code point is
// computed in its own 32-bit lane from the byte and the next two, then the lanes of leads
// are compressed together and narrowed to 16 bits.
//
// UTF-16 to UTF-8 takes 32 ASCII units at a time, else windows of 16 units without
// surrogates: each unit becomes its one to three UTF-8 bytes in its own 32-bit lane, and
// the used bytes of all lanes are compressed together.
#include "encoding/UtfSimd.h"

#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's avx512fintrin.h trips -Wmaybe-uninitialized inside its own conversion intrinsics
// (their _mm512_undefined placeholders); the warning is about the compiler's header.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define VM_UTF_AVX512 1
#endif

namespace velmora {
namespace utfsimd {

namespace {

#if defined(VELMORA_AVX512_EMULATED)
// Built over a portable emulation of the intrinsics (the test of the AVX-512 set on processors
// without it): that set is the one to run.
int cpuBest() { return (int)Kernels::Avx512; }
#elif VM_UTF_AVX512
int cpuBest()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2"))
        return (int)Kernels::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return (int)Kernels::Avx2;
    return (int)Kernels::Scalar;
}
#else
int cpuBest() { return (int)Kernels::Scalar; }
#endif

std::atomic<int> g_kernels{-1};   // -1 not yet decided, else a Kernels value

int current()
{
    int k = g_kernels.load(std::memory_order_relaxed);
    if (k < 0) {
        k = cpuBest();
        g_kernels.store(k, std::memory_order_relaxed);
    }
    return k;
}

} // namespace

bool enabled() { return current() != (int)Kernels::Scalar; }

void setEnabled(bool on) { g_kernels.store(on ? cpuBest() : (int)Kernels::Scalar, std::memory_order_relaxed); }

Kernels best() { return (Kernels)cpuBest(); }

bool select(Kernels k)
{
    if ((int)k > cpuBest())
        return false;
    g_kernels.store((int)k, std::memory_order_relaxed);
    return true;
}

#if VM_UTF_AVX512

#if defined(VELMORA_AVX512_EMULATED)
#define VM_TARGET_AVX512   // no target: the compiler adds no AVX-512 instruction of its own
#else
#define VM_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")))
#endif

namespace {

inline unsigned isContByte(unsigned char c) { return (c & 0xC0) == 0x80 ? 1u : 0u; }

// One block of 64 bytes, classified and checked at once and converted in two halves of 32
// positions with 16-bit lanes: false, with nothing written, when the block holds something
// for the 16-byte windows or the scalar code. A four-byte character gives its high
// surrogate in the lane of its lead and its low surrogate in the lane of its first
// continuation byte (whose next two bytes are the ones the low half needs).
VM_TARGET_AVX512 inline bool utf8Block64(const unsigned char *in, size_t &i, uint16_t *&out)
{
    const __m512i v0 = _mm512_loadu_si512((const void *)(in + i));
    const __mmask64 ascii = ~(__mmask64)_mm512_movepi8_mask(v0);
    if (ascii == ~(__mmask64)0) {
        _mm512_storeu_si512((void *)out, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v0)));
        _mm512_storeu_si512((void *)(out + 32), _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v0, 1)));
        out += 64;
        i += 64;
        return true;
    }
    const __m512i v1 = _mm512_loadu_si512((const void *)(in + i + 1));
    const __mmask64 cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v0, _mm512_set1_epi8((char)0xC0)),
                                                  _mm512_set1_epi8((char)0x80));
    const __mmask64 lead = ~cont;
    const __mmask64 two = _mm512_cmpge_epu8_mask(v0, _mm512_set1_epi8((char)0xC2)) &
                          _mm512_cmple_epu8_mask(v0, _mm512_set1_epi8((char)0xDF));
    const __mmask64 three = _mm512_cmpge_epu8_mask(v0, _mm512_set1_epi8((char)0xE0)) &
                            _mm512_cmple_epu8_mask(v0, _mm512_set1_epi8((char)0xEF));
    const __mmask64 four = _mm512_cmpge_epu8_mask(v0, _mm512_set1_epi8((char)0xF0)) &
                           _mm512_cmple_epu8_mask(v0, _mm512_set1_epi8((char)0xF4));
    if (lead & ~(ascii | two | three | four))
        return false;   // C0, C1, F5 and above
    // The leads whose second byte is restricted: E0 (A0 or more: no overlong form), ED (9F or
    // less: no surrogate), F0 (90 or more: no overlong form), F4 (8F or less: U+10FFFF at most).
    const __mmask64 below = _mm512_cmplt_epu8_mask(v1, _mm512_set1_epi8((char)0xA0));
    const __mmask64 aboveED = _mm512_cmpgt_epu8_mask(v1, _mm512_set1_epi8((char)0x9F));
    const __mmask64 belowF0 = _mm512_cmplt_epu8_mask(v1, _mm512_set1_epi8((char)0x90));
    const __mmask64 aboveF4 = _mm512_cmpgt_epu8_mask(v1, _mm512_set1_epi8((char)0x8F));
    if ((_mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8((char)0xE0)) & below) |
        (_mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8((char)0xED)) & aboveED) |
        (_mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8((char)0xF0)) & belowF0) |
        (_mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8((char)0xF4)) & aboveF4))
        return false;
    const uint64_t t4 = (uint64_t)four;
    if (t4 >> 63)
        return false;   // its low surrogate would fall past the block
    const uint64_t multi = (uint64_t)(two | three) | t4, long3 = (uint64_t)three | t4;
    const uint64_t expected = (multi << 1) | (long3 << 2) | (t4 << 3);
    // Continuation bytes announced past the block, at 64 and 65.
    const unsigned at64 = (unsigned)((multi >> 63) | ((long3 >> 62) & 1u) | ((t4 >> 61) & 1u));
    const unsigned at65 = (unsigned)((long3 >> 63) | ((t4 >> 62) & 1u));
    if ((uint64_t)cont != expected || (at64 && !isContByte(in[i + 64])) || (at65 && !isContByte(in[i + 65])))
        return false;
    const __m512i v2 = _mm512_loadu_si512((const void *)(in + i + 2));
    const __m512i m3F = _mm512_set1_epi16(0x3F), m1F = _mm512_set1_epi16(0x1F), m0F = _mm512_set1_epi16(0x0F);
    const __m512i m07 = _mm512_set1_epi16(0x07), m03 = _mm512_set1_epi16(0x03);
    const __m512i hiBase = _mm512_set1_epi16((short)0xD7C0), loBase = _mm512_set1_epi16((short)0xDC00);
    const uint64_t emit = (uint64_t)lead | (t4 << 1);
    for (int half = 0; half < 2; ++half) {
        const __m512i b0 = _mm512_cvtepu8_epi16(half ? _mm512_extracti64x4_epi64(v0, 1) : _mm512_castsi512_si256(v0));
        const __m512i b1 = _mm512_cvtepu8_epi16(half ? _mm512_extracti64x4_epi64(v1, 1) : _mm512_castsi512_si256(v1));
        const __m512i b2 = _mm512_cvtepu8_epi16(half ? _mm512_extracti64x4_epi64(v2, 1) : _mm512_castsi512_si256(v2));
        const __m512i low1 = _mm512_and_si512(b1, m3F), low2 = _mm512_and_si512(b2, m3F);
        const __m512i cp2 = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, m1F), 6), low1);
        const __m512i cp3 = _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, m0F), 12), _mm512_slli_epi16(low1, 6)), low2);
        const __m512i high = _mm512_add_epi16(
            hiBase, _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, m07), 8),
                                                    _mm512_slli_epi16(low1, 2)),
                                    _mm512_and_si512(_mm512_srli_epi16(b2, 4), m03)));
        const __m512i low = _mm512_or_si512(
            loBase, _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b1, m0F), 6), low2));
        const unsigned shift = 32u * (unsigned)half;
        __m512i cp = _mm512_mask_blend_epi16((__mmask32)((uint64_t)two >> shift), b0, cp2);
        cp = _mm512_mask_blend_epi16((__mmask32)((uint64_t)three >> shift), cp, cp3);
        cp = _mm512_mask_blend_epi16((__mmask32)(t4 >> shift), cp, high);
        cp = _mm512_mask_blend_epi16((__mmask32)((t4 << 1) >> shift), cp, low);
        const __mmask32 e = (__mmask32)(emit >> shift);
        const unsigned count = (unsigned)__builtin_popcount((unsigned)e);
        _mm512_mask_storeu_epi16((void *)out, (__mmask32)(count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1u)),
                                 _mm512_maskz_compress_epi16(e, cp));
        out += count;
    }
    i += 64 + at64 + at65;
    return true;
}

VM_TARGET_AVX512 size_t utf8ToUtf16Avx512(const unsigned char *in, size_t n, size_t i, uint16_t *&o)
{
    uint16_t *out = o;
    const __m128i c0 = _mm_set1_epi8((char)0xC0), c80 = _mm_set1_epi8((char)0x80);
    const __m128i cC2 = _mm_set1_epi8((char)0xC2), cDF = _mm_set1_epi8((char)0xDF);
    const __m128i cE0 = _mm_set1_epi8((char)0xE0), cEF = _mm_set1_epi8((char)0xEF);
    const __m128i cED = _mm_set1_epi8((char)0xED), cA0 = _mm_set1_epi8((char)0xA0), c9F = _mm_set1_epi8((char)0x9F);
    const __m512i m3F = _mm512_set1_epi32(0x3F), m1F = _mm512_set1_epi32(0x1F), m0F = _mm512_set1_epi32(0x0F);
    // A block reads 66 bytes and a window 18; the last 32 bytes are left to the scalar code.
    while (i + 32 <= n) {
        if (i + 80 <= n && utf8Block64(in, i, out))
            continue;
        const __m128i x0 = _mm_loadu_si128((const __m128i *)(in + i));
        const __mmask16 ascii = _mm_cmplt_epu8_mask(x0, c80);
        if (ascii == 0xFFFF) {
            _mm256_storeu_si256((__m256i *)out, _mm256_cvtepu8_epi16(x0));
            out += 16;
            i += 16;
            continue;
        }
        const __mmask16 cont = _mm_cmpeq_epi8_mask(_mm_and_si128(x0, c0), c80);
        const __mmask16 lead = (__mmask16)~cont;
        const __mmask16 two = _mm_cmpge_epu8_mask(x0, cC2) & _mm_cmple_epu8_mask(x0, cDF);
        const __mmask16 three = _mm_cmpge_epu8_mask(x0, cE0) & _mm_cmple_epu8_mask(x0, cEF);
        if ((uint16_t)(lead & (__mmask16) ~(ascii | two | three)) != 0)
            break;   // a lead the scalar code must judge (C0, C1, F0 and above)
        // E0 needs a second byte of A0 or more (no overlong form), ED one of 9F or less (no
        // surrogate): those the scalar code judges, too.
        const __m128i x1 = _mm_loadu_si128((const __m128i *)(in + i + 1));
        if ((_mm_cmpeq_epi8_mask(x0, cE0) & _mm_cmplt_epu8_mask(x1, cA0)) |
            (_mm_cmpeq_epi8_mask(x0, cED) & _mm_cmpgt_epu8_mask(x1, c9F)))
            break;
        const uint32_t expected = ((uint32_t)two << 1) | ((uint32_t)three << 1) | ((uint32_t)three << 2);
        const uint32_t spill = expected >> 16;
        const uint32_t actual = (uint32_t)cont | (isContByte(in[i + 16]) << 16) | (isContByte(in[i + 17]) << 17);
        if ((actual & 0xFFFFu) != (expected & 0xFFFFu) || (actual & expected & 0x30000u) != (expected & 0x30000u))
            break;   // a missing or stray continuation byte
        const __m512i b0 = _mm512_cvtepu8_epi32(x0);
        const __m512i b1 = _mm512_cvtepu8_epi32(x1);
        const __m512i b2 = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)(in + i + 2)));
        const __m512i t1 = _mm512_slli_epi32(_mm512_and_si512(b1, m3F), 6);
        const __m512i cp2 = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(b0, m1F), 6), _mm512_and_si512(b1, m3F));
        const __m512i cp3 = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(b0, m0F), 12), t1),
                                            _mm512_and_si512(b2, m3F));
        __m512i cp = _mm512_mask_blend_epi32(two, b0, cp2);
        cp = _mm512_mask_blend_epi32(three, cp, cp3);
        const __m256i units = _mm512_cvtepi32_epi16(_mm512_maskz_compress_epi32(lead, cp));
        const unsigned count = (unsigned)__builtin_popcount((unsigned)lead);
        _mm256_mask_storeu_epi16((void *)out, (__mmask16)((1u << count) - 1u), units);
        out += count;
        i += 16 + (unsigned)__builtin_popcount(spill);
    }
    o = out;
    return i;
}

VM_TARGET_AVX512 size_t utf16ToUtf8Avx512(const unsigned char *in, size_t count, size_t i, unsigned char *&o)
{
    unsigned char *out = o;
    const __m512i u80 = _mm512_set1_epi16(0x80);
    const __m256i sLo = _mm256_set1_epi16((short)0xD800), sHi = _mm256_set1_epi16((short)0xDFFF);
    const __m512i d80 = _mm512_set1_epi32(0x80), d800 = _mm512_set1_epi32(0x800), d3F = _mm512_set1_epi32(0x3F);
    const __m512i dC0 = _mm512_set1_epi32(0xC0), dE0 = _mm512_set1_epi32(0xE0), one = _mm512_set1_epi32(1);
    while (i + 32 <= count) {
        const __m512i v = _mm512_loadu_si512((const void *)(in + 2 * i));
        if (_mm512_cmpge_epu16_mask(v, u80) == 0) {
            _mm256_storeu_si256((__m256i *)out, _mm512_cvtepi16_epi8(v));
            out += 32;
            i += 32;
            continue;
        }
        const __m256i w = _mm256_loadu_si256((const __m256i *)(in + 2 * i));
        if ((_mm256_cmpge_epu16_mask(w, sLo) & _mm256_cmple_epu16_mask(w, sHi)) != 0)
            break;   // surrogates go to the scalar code
        const __m512i c = _mm512_cvtepu16_epi32(w);
        const __mmask16 m1 = _mm512_cmplt_epu32_mask(c, d80);
        const __mmask16 m12 = _mm512_cmplt_epu32_mask(c, d800);
        const __mmask16 m2 = m12 & (__mmask16)~m1, m3 = (__mmask16)~m12;
        const __m512i low = _mm512_or_si512(d80, _mm512_and_si512(c, d3F));                        // 10xxxxxx
        const __m512i mid = _mm512_or_si512(d80, _mm512_and_si512(_mm512_srli_epi32(c, 6), d3F));  // 10xxxxxx
        const __m512i two = _mm512_or_si512(_mm512_or_si512(dC0, _mm512_srli_epi32(c, 6)), _mm512_slli_epi32(low, 8));
        const __m512i three = _mm512_or_si512(_mm512_or_si512(dE0, _mm512_srli_epi32(c, 12)),
                                              _mm512_or_si512(_mm512_slli_epi32(mid, 8), _mm512_slli_epi32(low, 16)));
        __m512i bytes = _mm512_mask_blend_epi32(m2, c, two);
        bytes = _mm512_mask_blend_epi32(m3, bytes, three);
        // Each lane keeps its first len bytes: 0xFF, 0xFFFF or 0xFFFFFF.
        __m512i len = _mm512_mask_add_epi32(one, (__mmask16)~m1, one, one);
        len = _mm512_mask_add_epi32(len, m3, len, one);
        const __m512i keep = _mm512_sub_epi32(_mm512_sllv_epi32(one, _mm512_slli_epi32(len, 3)), one);
        const __mmask64 km = _mm512_test_epi8_mask(keep, keep);
        const __m512i packed = _mm512_maskz_compress_epi8(km, bytes);
        const unsigned n = (unsigned)__builtin_popcountll((unsigned long long)km);
        _mm512_mask_storeu_epi8((void *)out, (__mmask64)((1ULL << n) - 1ULL), packed);
        out += n;
        i += 16;
    }
    o = out;
    return i;
}

} // namespace

size_t utf8ToUtf16(const unsigned char *in, size_t n, size_t i, uint16_t *&o)
{
    const int k = current();
    if (k == (int)Kernels::Avx512)
        return utf8ToUtf16Avx512(in, n, i, o);
    return k == (int)Kernels::Avx2 ? utf8ToUtf16Avx2(in, n, i, o) : i;
}

size_t utf16ToUtf8(const unsigned char *in, size_t count, size_t i, unsigned char *&o)
{
    const int k = current();
    if (k == (int)Kernels::Avx512)
        return utf16ToUtf8Avx512(in, count, i, o);
    return k == (int)Kernels::Avx2 ? utf16ToUtf8Avx2(in, count, i, o) : i;
}

#else

size_t utf8ToUtf16(const unsigned char *, size_t, size_t i, uint16_t *&) { return i; }
size_t utf16ToUtf8(const unsigned char *, size_t, size_t i, unsigned char *&) { return i; }

#endif

} // namespace utfsimd
} // namespace velmora
