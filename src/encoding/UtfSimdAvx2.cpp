// AVX2 kernels of the UTF-8 <-> UTF-16 converters (see UtfSimd.h), for processors with AVX2
// and BMI2 but no AVX-512. Same plan as the AVX-512 kernels, with byte shuffles from small
// tables where those compress lanes:
//
// UTF-8 to UTF-16 takes 32 ASCII bytes at a time, else blocks of 32 bytes (windows of 16 when
// a block does not qualify): every byte is classified (ASCII, two-, three- and four-byte
// leads, continuation bytes, the restricted second bytes after E0, ED, F0 and F4); a block is
// taken when its continuation bytes are exactly those its leads announce (those of a
// character that ends past the block included). Every lead's unit is computed in its own
// 16-bit lane from the byte and the next two (a four-byte character gives its high surrogate
// in its lead's lane and its low one in the next lane), and each group of eight lanes keeps
// the lanes of units with a shuffle chosen by their bit mask.
//
// UTF-16 to UTF-8 takes 16 ASCII units at a time, 16 units below U+0800 in 16-bit lanes (one
// or two bytes each), else windows of 8 units without surrogates: each unit becomes its one to
// three UTF-8 bytes in its own 32-bit lane, and each group of four lanes keeps its used bytes
// with a shuffle chosen by the lengths of its units. Surrogates go to the scalar code.
#include "encoding/UtfSimd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace velmora {
namespace utfsimd {

namespace {

#define VM_TARGET_AVX2 __attribute__((target("avx2,bmi2,popcnt")))

// The shuffles that bring the wanted lanes of a 16-byte half to its front (0x80 clears the
// rest). units: for each mask of eight 16-bit lanes, those lanes. pairs: for eight 16-bit
// lanes of one or two bytes, indexed by the lanes of two, the bytes in use. bytes: for four
// 32-bit lanes of one to three bytes, indexed by the lanes of two bytes or more (low four
// bits) and of three bytes (high four bits), the bytes in use; byteCount is their number.
struct PackTables {
    unsigned char units[256][16];
    unsigned char pairs[256][16];
    unsigned char bytes[256][16];
    unsigned char byteCount[256];

    constexpr PackTables() : units(), pairs(), bytes(), byteCount()
    {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned k = 0;
            for (unsigned lane = 0; lane < 8; ++lane)
                if (m & (1u << lane)) {
                    units[m][k++] = (unsigned char)(2 * lane);
                    units[m][k++] = (unsigned char)(2 * lane + 1);
                }
            while (k < 16)
                units[m][k++] = 0x80;
            k = 0;
            for (unsigned lane = 0; lane < 8; ++lane) {
                pairs[m][k++] = (unsigned char)(2 * lane);
                if (m & (1u << lane))
                    pairs[m][k++] = (unsigned char)(2 * lane + 1);
            }
            while (k < 16)
                pairs[m][k++] = 0x80;
            k = 0;
            for (unsigned lane = 0; lane < 4; ++lane) {
                const unsigned len = 1 + ((m >> lane) & 1u) + ((m >> (lane + 4)) & 1u);
                for (unsigned b = 0; b < len; ++b)
                    bytes[m][k++] = (unsigned char)(4 * lane + b);
            }
            byteCount[m] = (unsigned char)k;
            while (k < 16)
                bytes[m][k++] = 0x80;
        }
    }
};

constexpr PackTables kPack{};

inline bool isContByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// 0xFF in the bytes from lo to lo + span (unsigned).
VM_TARGET_AVX2 inline __m128i inRange(__m128i x, unsigned char lo, unsigned char span)
{
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8((char)lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8((char)span)), d);
}

VM_TARGET_AVX2 inline unsigned mask16(__m128i x) { return (unsigned)_mm_movemask_epi8(x); }

// The two 16-byte shuffles of kPack for the low and high halves of a 256-bit vector.
VM_TARGET_AVX2 inline __m256i shuffles(const unsigned char (*table)[16], unsigned lo, unsigned hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)table[lo])),
                                   _mm_loadu_si128((const __m128i *)table[hi]), 1);
}

// The units of 16 positions into out (x1 and x2: the bytes one and two positions on), with
// the 0xFF bytes of twoV, threeV and fourV at the two-, three- and four-byte leads and those
// of afterFour right after a four-byte lead (anyFour: there is a lead or a lane after one);
// emit has a bit for each lane that gives a unit.
VM_TARGET_AVX2 inline uint16_t *units16(__m128i x0, __m128i x1, __m128i x2, __m128i twoV, __m128i threeV,
                                        __m128i fourV, __m128i afterFour, bool anyFour, unsigned emit, uint16_t *out)
{
    const __m256i m3F = _mm256_set1_epi16(0x3F), m1F = _mm256_set1_epi16(0x1F), m0F = _mm256_set1_epi16(0x0F);
    const __m256i b0 = _mm256_cvtepu8_epi16(x0), b1 = _mm256_cvtepu8_epi16(x1), b2 = _mm256_cvtepu8_epi16(x2);
    const __m256i low1 = _mm256_and_si256(b1, m3F), low2 = _mm256_and_si256(b2, m3F);
    const __m256i cp2 = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, m1F), 6), low1);
    const __m256i cp3 = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(low1, 6)), low2);
    __m256i cp = _mm256_blendv_epi8(b0, cp2, _mm256_cvtepi8_epi16(twoV));
    cp = _mm256_blendv_epi8(cp, cp3, _mm256_cvtepi8_epi16(threeV));
    if (anyFour) {
        const __m256i high = _mm256_add_epi16(
            _mm256_set1_epi16((short)0xD7C0),
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x07)), 8),
                                            _mm256_slli_epi16(low1, 2)),
                            _mm256_and_si256(_mm256_srli_epi16(b2, 4), _mm256_set1_epi16(0x03))));
        const __m256i low = _mm256_or_si256(_mm256_set1_epi16((short)0xDC00),
                                            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b1, m0F), 6), low2));
        cp = _mm256_blendv_epi8(cp, high, _mm256_cvtepi8_epi16(fourV));
        cp = _mm256_blendv_epi8(cp, low, _mm256_cvtepi8_epi16(afterFour));
    }
    const __m256i packed = _mm256_shuffle_epi8(cp, shuffles(kPack.units, emit & 0xFFu, emit >> 8));
    _mm_storeu_si128((__m128i *)out, _mm256_castsi256_si128(packed));
    out += _mm_popcnt_u32(emit & 0xFFu);
    _mm_storeu_si128((__m128i *)out, _mm256_extracti128_si256(packed, 1));
    return out + _mm_popcnt_u32(emit >> 8);
}

// Bytes from lo to lo + span (unsigned) as 0xFF, over 32 bytes.
VM_TARGET_AVX2 inline __m256i inRange32(__m256i x, unsigned char lo, unsigned char span)
{
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8((char)lo));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8((char)span)), d);
}

// The leads whose second byte (in x1) is restricted: E0 (A0 or more: no overlong form), ED
// (9F or less: no surrogate), F0 (90 or more: no overlong form), F4 (8F or less: U+10FFFF at
// most); 0xFF where the rule is broken.
VM_TARGET_AVX2 inline __m256i restricted32(__m256i x0, __m256i x1)
{
    const __m256i below = _mm256_cmpeq_epi8(_mm256_min_epu8(x1, _mm256_set1_epi8((char)0x9F)), x1);
    const __m256i below90 = _mm256_cmpeq_epi8(_mm256_min_epu8(x1, _mm256_set1_epi8((char)0x8F)), x1);
    const __m256i e0 = _mm256_and_si256(_mm256_cmpeq_epi8(x0, _mm256_set1_epi8((char)0xE0)), below);
    const __m256i ed = _mm256_andnot_si256(below, _mm256_cmpeq_epi8(x0, _mm256_set1_epi8((char)0xED)));
    const __m256i f0 = _mm256_and_si256(_mm256_cmpeq_epi8(x0, _mm256_set1_epi8((char)0xF0)), below90);
    const __m256i f4 = _mm256_andnot_si256(below90, _mm256_cmpeq_epi8(x0, _mm256_set1_epi8((char)0xF4)));
    return _mm256_or_si256(_mm256_or_si256(e0, ed), _mm256_or_si256(f0, f4));
}

// One block of 32 bytes that holds something other than ASCII: false, with nothing written,
// when it holds something for the 16-byte window or the scalar code. The next block's start
// (past the continuation bytes of a character that ends after this one) is read from the
// bytes there, not from this block's leads, so the blocks do not wait on each other.
VM_TARGET_AVX2 inline bool utf8Block32(const unsigned char *in, size_t &i, uint16_t *&out, __m256i a)
{
    const __m256i a1 = _mm256_loadu_si256((const __m256i *)(in + i + 1));
    const __m256i a2 = _mm256_loadu_si256((const __m256i *)(in + i + 2));
    const __m256i contV = _mm256_cmpeq_epi8(_mm256_and_si256(a, _mm256_set1_epi8((char)0xC0)), _mm256_set1_epi8((char)0x80));
    const __m256i twoV = inRange32(a, 0xC2, 0xDF - 0xC2), threeV = inRange32(a, 0xE0, 0xEF - 0xE0);
    const __m256i fourV = inRange32(a, 0xF0, 0xF4 - 0xF0);
    const uint32_t ascii = ~(uint32_t)_mm256_movemask_epi8(a), cont = (uint32_t)_mm256_movemask_epi8(contV);
    const uint32_t two = (uint32_t)_mm256_movemask_epi8(twoV), three = (uint32_t)_mm256_movemask_epi8(threeV);
    const uint32_t four = (uint32_t)_mm256_movemask_epi8(fourV);
    const uint32_t lead = ~cont;
    const uint64_t multi = two | three | four, long3 = three | four;
    const uint64_t expected = (multi << 1) | (long3 << 2) | ((uint64_t)four << 3);
    const unsigned at32 = isContByte(in[i + 32]) ? 1u : 0u, at33 = at32 & (isContByte(in[i + 33]) ? 1u : 0u);
    if ((lead & ~(ascii | two | three | four)) != 0 || (four >> 31) != 0 || (uint32_t)expected != cont ||
        (expected >> 32) != (at32 | (at33 << 1)) || _mm256_movemask_epi8(restricted32(a, a1)) != 0)
        return false;
    // Right after a four-byte lead: the lead bytes shifted one position on (across the halves).
    const __m256i afterFour = _mm256_alignr_epi8(fourV, _mm256_permute2x128_si256(fourV, fourV, 0x08), 15);
    const uint32_t emit = lead | (four << 1);
    out = units16(_mm256_castsi256_si128(a), _mm256_castsi256_si128(a1), _mm256_castsi256_si128(a2),
                  _mm256_castsi256_si128(twoV), _mm256_castsi256_si128(threeV), _mm256_castsi256_si128(fourV),
                  _mm256_castsi256_si128(afterFour), (four & 0xFFFFu) != 0, emit & 0xFFFFu, out);
    out = units16(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(a1, 1), _mm256_extracti128_si256(a2, 1),
                  _mm256_extracti128_si256(twoV, 1), _mm256_extracti128_si256(threeV, 1),
                  _mm256_extracti128_si256(fourV, 1), _mm256_extracti128_si256(afterFour, 1), (four >> 15) != 0, emit >> 16, out);
    i += 32 + at32 + at33;
    return true;
}

} // namespace

VM_TARGET_AVX2 size_t utf8ToUtf16Avx2(const unsigned char *in, size_t n, size_t i, uint16_t *&o)
{
    uint16_t *out = o;
    const __m128i c0 = _mm_set1_epi8((char)0xC0), c80 = _mm_set1_epi8((char)0x80);
    // A block reads 34 bytes and a window 19, and neither writes more units than the bytes it
    // starts past; the last 32 bytes are left to the scalar code.
    while (i + 32 <= n) {
        const __m256i a = _mm256_loadu_si256((const __m256i *)(in + i));
        if (_mm256_movemask_epi8(a) == 0) {
            _mm256_storeu_si256((__m256i *)out, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
            _mm256_storeu_si256((__m256i *)(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
            out += 32;
            i += 32;
            continue;
        }
        if (i + 48 <= n && utf8Block32(in, i, out, a))
            continue;
        const __m128i x0 = _mm256_castsi256_si128(a);
        const unsigned ascii = ~mask16(x0) & 0xFFFFu;
        if (ascii == 0xFFFFu) {
            _mm256_storeu_si256((__m256i *)out, _mm256_cvtepu8_epi16(x0));
            out += 16;
            i += 16;
            continue;
        }
        const unsigned cont = mask16(_mm_cmpeq_epi8(_mm_and_si128(x0, c0), c80));
        const unsigned lead = ~cont & 0xFFFFu;
        const __m128i twoV = inRange(x0, 0xC2, 0xDF - 0xC2);
        const __m128i threeV = inRange(x0, 0xE0, 0xEF - 0xE0);
        const __m128i fourV = inRange(x0, 0xF0, 0xF4 - 0xF0);
        const unsigned two = mask16(twoV), three = mask16(threeV), four = mask16(fourV);
        if ((lead & ~(ascii | two | three | four)) != 0 || (four & 0x8000u) != 0)
            break;   // C0, C1, F5 and above, or a low surrogate that would fall past the window
        const __m128i x1 = _mm_loadu_si128((const __m128i *)(in + i + 1));
        if (mask16(_mm256_castsi256_si128(restricted32(_mm256_set_m128i(x0, x0), _mm256_set_m128i(x1, x1)))) != 0)
            break;
        const unsigned multi = two | three | four, long3 = three | four;
        const unsigned expected = (multi << 1) | (long3 << 2) | (four << 3);
        const unsigned spill = expected >> 16;   // continuation bytes announced at 16 and 17
        if (cont != (expected & 0xFFFFu) || ((spill & 1u) && !isContByte(in[i + 16])) ||
            ((spill & 2u) && !isContByte(in[i + 17])))
            break;   // a missing or stray continuation byte
        out = units16(x0, x1, _mm_loadu_si128((const __m128i *)(in + i + 2)), twoV, threeV, fourV,
                      _mm_slli_si128(fourV, 1), four != 0, (lead | (four << 1)) & 0xFFFFu, out);
        i += 16 + (unsigned)_mm_popcnt_u32(spill);
    }
    o = out;
    return i;
}

namespace {

// The UTF-8 bytes of eight units without surrogates into out (up to 28 bytes written).
VM_TARGET_AVX2 inline unsigned char *bytes8(__m128i w, unsigned char *out)
{
    const __m256i d80 = _mm256_set1_epi32(0x80), d3F = _mm256_set1_epi32(0x3F);
    const __m256i c = _mm256_cvtepu16_epi32(w);
    const __m256i m1 = _mm256_cmpgt_epi32(d80, c);                           // one byte
    const __m256i m12 = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), c);     // one or two bytes
    const __m256i low = _mm256_or_si256(d80, _mm256_and_si256(c, d3F));                          // 10xxxxxx
    const __m256i mid = _mm256_or_si256(d80, _mm256_and_si256(_mm256_srli_epi32(c, 6), d3F));   // 10xxxxxx
    const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xC0), _mm256_srli_epi32(c, 6)),
                                        _mm256_slli_epi32(low, 8));
    const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xE0), _mm256_srli_epi32(c, 12)),
                                          _mm256_or_si256(_mm256_slli_epi32(mid, 8), _mm256_slli_epi32(low, 16)));
    __m256i bytes = _mm256_blendv_epi8(three, two, m12);
    bytes = _mm256_blendv_epi8(bytes, c, m1);
    const unsigned atLeast2 = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(m1)) & 0xFFu;
    const unsigned atLeast3 = ~(unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(m12)) & 0xFFu;
    const unsigned lo = (atLeast2 & 0x0Fu) | ((atLeast3 & 0x0Fu) << 4);
    const unsigned hi = (atLeast2 >> 4) | (atLeast3 & 0xF0u);
    const __m256i packed = _mm256_shuffle_epi8(bytes, shuffles(kPack.bytes, lo, hi));
    _mm_storeu_si128((__m128i *)out, _mm256_castsi256_si128(packed));
    out += kPack.byteCount[lo];
    _mm_storeu_si128((__m128i *)out, _mm256_extracti128_si256(packed, 1));
    return out + kPack.byteCount[hi];
}

} // namespace

VM_TARGET_AVX2 size_t utf16ToUtf8Avx2(const unsigned char *in, size_t count, size_t i, unsigned char *&o)
{
    unsigned char *out = o;
    const __m256i notAscii = _mm256_set1_epi16((short)0xFF80);
    const __m256i sMask = _mm256_set1_epi16((short)0xF800), sBase = _mm256_set1_epi16((short)0xD800);
    const __m256i u80 = _mm256_set1_epi16(0x80), u3F = _mm256_set1_epi16(0x3F), u80C0 = _mm256_set1_epi16((short)0x80C0);
    // A window of 8 units writes up to 28 bytes from where it starts, at most three per unit
    // before it: 16 units must remain, 24 for two windows.
    while (i + 16 <= count) {
        const __m256i v = _mm256_loadu_si256((const __m256i *)(in + 2 * i));
        if (_mm256_testz_si256(v, notAscii)) {
            _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
            out += 16;
            i += 16;
            continue;
        }
        if (_mm256_testz_si256(v, sMask)) {
            // Units below U+0800 only: one or two bytes each, in its own 16-bit lane.
            const __m256i one = _mm256_cmpgt_epi16(u80, v);
            const __m256i two = _mm256_or_si256(
                _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_slli_epi16(_mm256_and_si256(v, u3F), 8)), u80C0);
            const __m256i packed0 = _mm256_blendv_epi8(two, v, one);
            const unsigned pairs = ~(unsigned)_pext_u32((unsigned)_mm256_movemask_epi8(one), 0x55555555u) & 0xFFFFu;
            const __m256i packed = _mm256_shuffle_epi8(packed0, shuffles(kPack.pairs, pairs & 0xFFu, pairs >> 8));
            _mm_storeu_si128((__m128i *)out, _mm256_castsi256_si128(packed));
            out += 8 + _mm_popcnt_u32(pairs & 0xFFu);
            _mm_storeu_si128((__m128i *)out, _mm256_extracti128_si256(packed, 1));
            out += 8 + _mm_popcnt_u32(pairs >> 8);
            i += 16;
            continue;
        }
        const unsigned surrogates = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(v, sMask), sBase));
        if (surrogates == 0 && i + 24 <= count) {
            out = bytes8(_mm256_extracti128_si256(v, 1), bytes8(_mm256_castsi256_si128(v), out));
            i += 16;
            continue;
        }
        if ((surrogates & 0xFFFFu) != 0)
            break;   // surrogates go to the scalar code
        out = bytes8(_mm256_castsi256_si128(v), out);
        i += 8;
    }
    o = out;
    return i;
}

} // namespace utfsimd
} // namespace velmora

#endif
