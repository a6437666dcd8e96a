// UTF-8, UTF-16, UTF-32 and the six-byte form. See Utf.h for the contract.
#include "encoding/Utf.h"

#include <cstring>

#include "encoding/UtfSimd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

bool g_allow_4byte_utf8 = true;

const unsigned char _vmUtf::trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

const uint32_t _vmUtf::offsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                             0x03C82080u, 0xFA082080u, 0x82082080u};

namespace {

inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Writes c (at most U+10FFFF, not a surrogate) as UTF-8; answers the length.
inline unsigned putUtf8(uint32_t c, unsigned char *o)
{
    if (c < 0x80) {
        o[0] = (unsigned char)c;
        return 1;
    }
    if (c < 0x800) {
        o[0] = (unsigned char)(0xC0 | (c >> 6));
        o[1] = (unsigned char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = (unsigned char)(0xE0 | (c >> 12));
        o[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        o[2] = (unsigned char)(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = (unsigned char)(0xF0 | (c >> 18));
    o[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
    o[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
    o[3] = (unsigned char)(0x80 | (c & 0x3F));
    return 4;
}

// The six-byte form of c (U+10000..U+10FFFF): both surrogates as three-byte sequences.
inline unsigned putSixByte(uint32_t c, unsigned char *o)
{
    uint32_t x = c - 0x10000;
    uint32_t s[2] = {0xD800 | (x >> 10), 0xDC00 | (x & 0x3FF)};
    for (int k = 0; k < 2; ++k) {
        o[3 * k] = (unsigned char)(0xE0 | (s[k] >> 12));
        o[3 * k + 1] = (unsigned char)(0x80 | ((s[k] >> 6) & 0x3F));
        o[3 * k + 2] = (unsigned char)(0x80 | (s[k] & 0x3F));
    }
    return 6;
}

// One code point as the library writes it: U+FFFD for surrogates and values above
// U+10FFFF; supplementary characters in four bytes or the six-byte form.
inline unsigned putLibraryUtf8(uint32_t c, unsigned char *o)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000 && !g_allow_4byte_utf8) return putSixByte(c, o);
    return putUtf8(c, o);
}

} // namespace

uint32_t _vmUtf::decodeUtf8Char(const unsigned char *p, size_t avail, unsigned &len)
{
    len = 1;
    if (!p || avail == 0) return kInvalid;
    unsigned c = p[0];
    if (c < 0x80) return c;
    if (c < 0xC2) return kInvalid;   // continuation byte or overlong two-byte lead
    if (c < 0xE0) {
        if (avail < 2 || !isCont(p[1])) return kInvalid;
        len = 2;
        return ((c & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (c < 0xF0) {
        unsigned lo = (c == 0xE0) ? 0xA0 : 0x80;   // E0 80-9F: overlong
        unsigned hi = (c == 0xED) ? 0x9F : 0xBF;   // ED A0-BF: surrogates
        if (avail < 2 || p[1] < lo || p[1] > hi) return kInvalid;
        if (avail < 3 || !isCont(p[2])) {
            len = 2;
            return kInvalid;
        }
        len = 3;
        return ((c & 0x0F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    if (c < 0xF5) {
        unsigned lo = (c == 0xF0) ? 0x90 : 0x80;   // F0 80-8F: overlong
        unsigned hi = (c == 0xF4) ? 0x8F : 0xBF;   // F4 90-BF: above U+10FFFF
        if (avail < 2 || p[1] < lo || p[1] > hi) return kInvalid;
        if (avail < 3 || !isCont(p[2])) {
            len = 2;
            return kInvalid;
        }
        if (avail < 4 || !isCont(p[3])) {
            len = 3;
            return kInvalid;
        }
        len = 4;
        return ((c & 0x07) << 18) | ((uint32_t)(p[1] & 0x3F) << 12) | ((uint32_t)(p[2] & 0x3F) << 6) |
               (p[3] & 0x3F);
    }
    return kInvalid;
}

bool _vmUtf::hasUtf8Preamble(const unsigned char *p, unsigned n)
{
    return p && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

bool _vmUtf::isValidUtf8(const unsigned char *p, unsigned n, unsigned maxBytes)
{
    if (!p || n == 0) return true;
    if (maxBytes == 0) maxBytes = 131072;
    size_t i = hasUtf8Preamble(p, n) ? 3 : 0;
    size_t limit = maxBytes < n ? maxBytes : n;
    while (i < limit) {
        // ASCII 8 bytes at a time.
        while (i + 8 <= limit) {
            uint64_t w;
            memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= limit) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        unsigned len;
        if (decodeUtf8Char(p + i, n - i, len) == kInvalid) return false;
        i += len;
    }
    return true;
}

bool _vmUtf::isLegalUtf8(const unsigned char *seq, int length)
{
    if (!seq || length < 1 || length > 4) return false;
    unsigned char a;
    switch (length) {
    case 4:
        a = seq[3];
        if (a < 0x80 || a > 0xBF) return false;
        [[fallthrough]];
    case 3:
        a = seq[2];
        if (a < 0x80 || a > 0xBF) return false;
        [[fallthrough]];
    case 2:
        a = seq[1];
        if (a > 0xBF) return false;
        switch (seq[0]) {
        case 0xE0:
            if (a < 0xA0) return false;
            break;
        case 0xED:
            if (a > 0x9F) return false;   // encoded surrogates
            break;
        case 0xF0:
            if (a < 0x90) return false;
            break;
        case 0xF4:
            if (a > 0x8F) return false;
            break;
        default:
            if (a < 0x80) return false;
            break;
        }
        [[fallthrough]];
    default:
        if (seq[0] >= 0x80 && seq[0] < 0xC2) return false;
        break;
    }
    return seq[0] <= 0xF4;
}

int _vmUtf::NumUtf8Bytes(const unsigned char *p, int n)
{
    if (!p || n <= 0) return 0;
    int t = trailingBytesForUTF8[p[0]];
    if (n < t + 1) return n;
    return isLegalUtf8(p, t + 1) ? t + 1 : 1;
}

uint32_t _vmUtf::utf16FromUtf8(const unsigned char *p, unsigned &index)
{
    if (!p) return 0;
    unsigned len;
    uint32_t c = decodeUtf8Char(p + index, (size_t)-1, len);
    index += len;
    if (c == kInvalid) return 0xFFFD;
    if (c < 0x10000) return c;
    uint32_t hs = (c >> 10) + 0xD7C0;
    uint32_t ls = 0xDC00 | (c & 0x3FF);
    return hs | (ls << 16);
}

bool _vmUtf::oneUtf32ToUtf8(unsigned codePoint, char *out, unsigned &n)
{
    n = 0;
    if (!out) return false;
    n = putLibraryUtf8(codePoint, (unsigned char *)out);
    return true;
}

bool _vmUtf::utf8toUtf32(bool bigEndian, const unsigned char *p, unsigned n, EncSink &sink)
{
    if (!p || n == 0) return true;
    EncBlockWriter<512> w(sink);
    bool ok = true;
    size_t i = 0;
    while (i < n) {
        unsigned len;
        uint32_t c = decodeUtf8Char(p + i, n - i, len);
        i += len;
        if (c == kInvalid) {
            ok = false;
            continue;
        }
        unsigned char b[4];
        if (bigEndian) {
            b[0] = (unsigned char)(c >> 24);
            b[1] = (unsigned char)(c >> 16);
            b[2] = (unsigned char)(c >> 8);
            b[3] = (unsigned char)c;
        } else {
            b[0] = (unsigned char)c;
            b[1] = (unsigned char)(c >> 8);
            b[2] = (unsigned char)(c >> 16);
            b[3] = (unsigned char)(c >> 24);
        }
        w.putN(b, 4);
    }
    if (!w.flush()) return false;
    return ok;
}

bool _vmUtf::utf32ToUtf8(const unsigned char *p, unsigned count, EncSink &sink)
{
    if (!p || count == 0) return true;
    EncBlockWriter<200> w(sink);
    for (unsigned k = 0; k < count; ++k) {
        uint32_t c;
        memcpy(&c, p + 4 * (size_t)k, 4);
        unsigned char o[6];
        unsigned len = putLibraryUtf8(c, o);
        w.putN(o, len);
    }
    return w.flush();
}

size_t _vmUtf::utf8ToUtf16Raw(const unsigned char *in, size_t n, uint16_t *out, bool &allValid)
{
    allValid = true;
    if (!in || n == 0 || !out) return 0;
    uint16_t *o = out;
    size_t i = 0;
    const bool wide = utfsimd::enabled();
    while (i < n) {
        if (wide)
            i = utfsimd::utf8ToUtf16(in, n, i, o);
#if defined(__SSE2__)
        while (!wide && i + 16 <= n) {
            __m128i v = _mm_loadu_si128((const __m128i *)(in + i));
            if (_mm_movemask_epi8(v) != 0) break;
            __m128i z = _mm_setzero_si128();
            _mm_storeu_si128((__m128i *)o, _mm_unpacklo_epi8(v, z));
            _mm_storeu_si128((__m128i *)(o + 8), _mm_unpackhi_epi8(v, z));
            o += 16;
            i += 16;
        }
#endif
        // The block that held other bytes goes one character at a time (ASCII, the common
        // two- and three-byte forms inline) before the next check.
        size_t stop = n - i > 16 ? i + 16 : n;
        while (i < stop) {
            unsigned b = in[i];
            if (b < 0x80) {
                *o++ = (uint16_t)b;
                i++;
                continue;
            }
            if (b >= 0xC2 && b < 0xE0 && i + 1 < n && isCont(in[i + 1])) {
                *o++ = (uint16_t)(((b & 0x1F) << 6) | (in[i + 1] & 0x3F));
                i += 2;
                continue;
            }
            // E1-EC and EE-EF take any two continuation bytes (E0 and ED limit the second).
            if (b >= 0xE1 && b < 0xF0 && b != 0xED && i + 2 < n && isCont(in[i + 1]) && isCont(in[i + 2])) {
                *o++ = (uint16_t)(((b & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
                i += 3;
                continue;
            }
            unsigned len;
            uint32_t c = decodeUtf8Char(in + i, n - i, len);
            i += len;
            if (c == kInvalid) {
                allValid = false;
                continue;
            }
            if (c < 0x10000) {
                *o++ = (uint16_t)c;
            } else {
                *o++ = (uint16_t)((c >> 10) + 0xD7C0);
                *o++ = (uint16_t)(0xDC00 | (c & 0x3FF));
            }
        }
    }
    return (size_t)(o - out);
}

size_t _vmUtf::utf16ToUtf8Raw(const uint16_t *in, size_t count, unsigned char *out, bool &allValid)
{
    allValid = true;
    if (!in || count == 0 || !out) return 0;
    unsigned char *o = out;
    size_t i = 0;
    const bool wide = utfsimd::enabled();
    while (i < count) {
        if (wide)
            i = utfsimd::utf16ToUtf8((const unsigned char *)in, count, i, o);
#if defined(__SSE2__)
        while (!wide && i + 8 <= count) {
            __m128i v = _mm_loadu_si128((const __m128i *)(in + i));
            __m128i hi = _mm_and_si128(v, _mm_set1_epi16((short)0xFF80));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(hi, _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storel_epi64((__m128i *)o, _mm_packus_epi16(v, v));
            o += 8;
            i += 8;
        }
        if (i >= count) break;
#endif
        // The block that held other units goes one unit at a time before the next check.
        size_t stop = count - i > 8 ? i + 8 : count;
        while (i < stop) {
            uint32_t c = in[i++];
            if (c < 0x80) {
                *o++ = (unsigned char)c;
                continue;
            }
            if (c < 0x800) {
                o[0] = (unsigned char)(0xC0 | (c >> 6));
                o[1] = (unsigned char)(0x80 | (c & 0x3F));
                o += 2;
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (c <= 0xDBFF && i < count && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (in[i] - 0xDC00);
                    ++i;
                } else {
                    c = 0xFFFD;
                    allValid = false;
                }
            }
            o += putUtf8(c, o);
        }
    }
    return (size_t)(o - out);
}

bool _vmUtf::ensureModifiedUtf8Raw(const unsigned char *p, size_t n, EncSink &sink, bool &changed)
{
    changed = false;
    if (!p || n == 0) return true;
    bool needed = false;
    for (size_t i = 0; i < n; i += (size_t)trailingBytesForUTF8[p[i]] + 1) {
        if (trailingBytesForUTF8[p[i]] >= 3) {
            needed = true;
            break;
        }
    }
    if (!needed) return true;
    EncBlockWriter<512> w(sink);
    size_t i = 0;
    while (i < n) {
        size_t len = (size_t)trailingBytesForUTF8[p[i]] + 1;
        if (len > n - i) len = n - i;
        if (trailingBytesForUTF8[p[i]] < 3) {
            w.putN(p + i, len);
        } else {
            unsigned dl;
            uint32_t c = decodeUtf8Char(p + i, n - i, dl);
            if (c != kInvalid && c >= 0x10000) {
                unsigned char o[6];
                putSixByte(c, o);
                w.putN(o, 6);
            }
        }
        i += len;
    }
    changed = true;
    return w.flush();
}

void _vmUtf::toObjcSafeUtf8(const char *inChars, unsigned n, char *out)
{
    if (!out) return;
    const unsigned char *in = (const unsigned char *)inChars;
    size_t o = 0;
    size_t i = 0;
    while (in && i < n) {
        unsigned char c = in[i];
        if (c < 0x80) {
            out[o++] = (char)c;
            ++i;
            continue;
        }
        if (c <= 0xC1 || c >= 0xF5) {
            ++i;
            continue;
        }
        size_t t = trailingBytesForUTF8[c];
        if (i + t >= n) break;
        bool good = true;
        for (size_t k = 1; k <= t; ++k)
            if (!isCont(in[i + k])) good = false;
        if (!good) {
            ++i;
            continue;
        }
        memcpy(out + o, in + i, t + 1);
        o += t + 1;
        i += t + 1;
    }
    out[o] = 0;
}

} // namespace velmora
