// Small byte-level text helpers shared by the encoder, entity, filter and code-page members
// of StringBuffer and by the text scanner: hexadecimal digits, the Windows-1252 to Unicode
// map of the bytes 0x80 to 0x9F, UTF-8 writing and validation (RFC 3629), and searches that
// ignore ASCII case.
//
// Internal to src/foundation/: header-only, no state, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {
namespace sbtext {

// Value of a hexadecimal digit, or -1.
inline int hexVal(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline char hexDigitUpper(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

inline bool isAsciiAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

// No byte of p[0, n) has its high bit set (looked at eight bytes at a time).
inline bool allBelow0x80(const unsigned char *p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

// The Unicode code point of a Windows-1252 byte. The five positions that Windows-1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code point of the same value.
inline uint32_t cp1252ToUnicode(unsigned char b)
{
    static const uint16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (b >= 0x80 && b <= 0x9F) return k80[b - 0x80];
    return b;
}

// Writes the UTF-8 form of a code point (at most 4 bytes) and returns its length. Values
// above 0x10FFFF and surrogates are written as U+FFFD.
inline unsigned utf8Encode(uint32_t cp, unsigned char *out)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (cp >> 12));
        out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (cp >> 18));
    out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes one UTF-8 sequence at p (n bytes available, n >= 1). Returns its length and sets
// cp; an ill-formed sequence (overlong, surrogate, above U+10FFFF, truncated, stray
// continuation byte) returns 0.
inline unsigned utf8Decode(const unsigned char *p, size_t n, uint32_t &cp)
{
    unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    unsigned len;
    uint32_t v;
    uint32_t min;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; v = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; v = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; v = b & 0x07; min = 0x10000; }
    else return 0;
    if (n < len) return 0;
    for (unsigned i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return len;
}

// True when the bytes are well-formed UTF-8 (a leading byte-order mark is allowed).
// Only the first maxCheck bytes are judged (131072 when maxCheck is 0); a sequence cut by
// that limit counts as well-formed.
inline bool isValidUtf8(const unsigned char *p, size_t n, size_t maxCheck)
{
    if (!p || n == 0) return true;
    if (maxCheck == 0) maxCheck = 131072;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) { p += 3; n -= 3; }
    size_t limit = n < maxCheck ? n : maxCheck;
    size_t i = 0;
    while (i < limit) {
        if (p[i] < 0x80) { i++; continue; }
        uint32_t cp;
        unsigned k = utf8Decode(p + i, n - i, cp);
        if (k == 0) return false;
        i += k;
    }
    return true;
}

// True when the bytes hold at least one multi-byte UTF-8 sequence and are well-formed UTF-8:
// text to which single-byte (Latin-1) case rules must not be applied.
inline bool looksLikeUtf8(const unsigned char *p, size_t n)
{
    bool high = false;
    for (size_t i = 0; i < n; i++) {
        if (p[i] >= 0x80) { high = true; break; }
    }
    return high && isValidUtf8(p, n, n ? n : 1);
}

// First occurrence of needle (nlen bytes) in hay (hlen bytes), ignoring ASCII case;
// returns its index or -1.
inline long findNoCase(const char *hay, size_t hlen, const char *needle, size_t nlen)
{
    if (nlen == 0 || nlen > hlen) return -1;
    unsigned char first = asciiLower((unsigned char)needle[0]);
    for (size_t i = 0; i + nlen <= hlen; i++) {
        if (asciiLower((unsigned char)hay[i]) != first) continue;
        size_t j = 1;
        while (j < nlen && asciiLower((unsigned char)hay[i + j]) == asciiLower((unsigned char)needle[j])) j++;
        if (j == nlen) return (long)i;
    }
    return -1;
}

// First occurrence of needle in hay (byte exact); returns its index or -1.
inline long findExact(const char *hay, size_t hlen, const char *needle, size_t nlen)
{
    if (nlen == 0 || nlen > hlen) return -1;
    for (size_t i = 0; i + nlen <= hlen; i++) {
        if (hay[i] == needle[0] && memcmp(hay + i, needle, nlen) == 0) return (long)i;
    }
    return -1;
}

} // namespace sbtext
} // namespace velmora
