// Base64 on raw memory. See Base64.h for the contract.
//
// The portable encoder turns each 3-byte group into two 12-bit halves and looks both up in a
// table of character pairs; the portable decoder takes whole groups of four alphabet
// characters through a 256-entry table and falls back to one character at a time where the
// text holds anything else. The SSSE3 paths (the byte-shuffle method published by Wojciech
// Mula and Daniel Lemire) handle 12 bytes / 16 characters per step and are only used on
// stretches that they can take whole, so the result never depends on the path.
#include "encoding/Base64.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Where this stays undefined, the #if tests below read it as 0 and only the portable code is
// built.
#define VM_B64_X86 1
#endif

namespace velmora {

// The position of a character is its 6-bit value. The pair tables and the 256-entry decode table
// are built from these strings.
const char Base64::kStdAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char Base64::kUrlAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Indexed by character minus "+", so the 80 entries end at "z". 127 marks a character outside the
// alphabet.
const unsigned char Base64::kDecodeTable[80] = {
    62,  127, 127, 127, 63,                                   // + , - . /
    52,  53,  54,  55,  56,  57,  58,  59,  60,  61,          // 0-9
    127, 127, 127, 127, 127, 127, 127,                        // : ; < = > ? @
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
    13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  // A-Z
    127, 127, 127, 127, 127, 127,                             // [ \ ] ^ _ `
    26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,
    39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  // a-z
};

namespace {

// Pair tables: entry v (12 bits) holds the two characters of v, first one in byte 0.
struct PairTable {
    uint16_t pairs[4096];
    explicit PairTable(const char *alpha)
    {
        // The upper 6 bits of v choose the first character. Copying bytes rather than shifting
        // keeps that order in memory on any byte order.
        for (unsigned v = 0; v < 4096; ++v) {
            unsigned char two[2] = {(unsigned char)alpha[v >> 6], (unsigned char)alpha[v & 63]};
            memcpy(&pairs[v], two, 2);
        }
    }
};

const PairTable &pairTable(bool urlSafe)
{
    // Both tables are built on the first call, whichever one is asked for, and are then shared.
    static const PairTable stdTable(Base64::kStdAlphabet);
    static const PairTable urlTable(Base64::kUrlAlphabet);
    return urlSafe ? urlTable : stdTable;
}

// 256-entry decode table of the standard alphabet: value 0-63, or 0x80 for anything else.
struct DecodeTable256 {
    unsigned char v[256];
    DecodeTable256()
    {
        // Values stop at 63, so bit 7 is free as a marker, and OR-ing four entries shows in one
        // test whether one of them is bad.
        memset(v, 0x80, sizeof v);
        for (unsigned i = 0; i < 64; ++i) v[(unsigned char)Base64::kStdAlphabet[i]] = (unsigned char)i;
    }
};

const DecodeTable256 &decodeTable256()
{
    static const DecodeTable256 t;
    return t;
}

bool g_simdAllowed = true;

#if VM_B64_X86
bool haveSsse3()
{
    // The processor is asked once; the switch is read on each call, so a change takes effect from
    // the next conversion.
    static const bool have = __builtin_cpu_supports("ssse3");
    return have && g_simdAllowed;
}

// Encodes whole 12-byte groups while 16 input bytes are readable. Answers bytes consumed;
// writes 16 characters per 12 bytes.
__attribute__((target("ssse3"))) size_t encodeSsse3(const unsigned char *in, size_t n, char *out,
                                                    bool urlSafe)
{
    // Each 32-bit lane receives the bytes b1, b0, b2, b1 of one 3-byte group, so that each 6-bit
    // field lies whole inside one 16-bit half.
    const __m128i shuf = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i mask1 = _mm_set1_epi32(0x0fc0fc00);
    const __m128i mul1 = _mm_set1_epi32(0x04000040);
    const __m128i mask2 = _mm_set1_epi32(0x003f03f0);
    const __m128i mul2 = _mm_set1_epi32(0x01000010);
    const __m128i c51 = _mm_set1_epi8(51);
    const __m128i c26 = _mm_set1_epi8(26);
    const __m128i c13 = _mm_set1_epi8(13);
    const char c62 = urlSafe ? '-' : '+';
    const char c63 = urlSafe ? '_' : '/';
    const __m128i shiftLut = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           (char)(c62 - 62), (char)(c63 - 63), 'A', 0, 0);
    size_t i = 0;
    // A step loads 16 bytes but uses 12, so the bound is on the load. With n = 24 only one step
    // runs, and the caller encodes the other 12 bytes.
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128((const __m128i *)(in + i));
        v = _mm_shuffle_epi8(v, shuf);
        __m128i t0 = _mm_and_si128(v, mask1);
        // The multiplications act as shifts that differ per 16-bit half: here right by 10 and by
        // 6, below left by 4 and by 8. Together they leave one 6-bit index in each byte.
        __m128i t1 = _mm_mulhi_epu16(t0, mul1);
        __m128i t2 = _mm_and_si128(v, mask2);
        __m128i t3 = _mm_mullo_epi16(t2, mul2);
        __m128i idx = _mm_or_si128(t1, t3);
        // Reduces the index to a slot of shiftLut: 0-51 give 0, 52-61 give 1-10, 62 gives 11 and
        // 63 gives 12. Indexes below 26 are then moved to slot 13. Index 5 takes slot 13, and "A"
        // + 5 is "F".
        __m128i r = _mm_subs_epu8(idx, c51);
        __m128i less = _mm_cmpgt_epi8(c26, idx);
        r = _mm_or_si128(r, _mm_and_si128(less, c13));
        r = _mm_add_epi8(_mm_shuffle_epi8(shiftLut, r), idx);
        _mm_storeu_si128((__m128i *)out, r);
        out += 16;
        i += 12;
    }
    return i;
}

// Decodes one block of 16 standard-alphabet characters into 12 bytes (16 stored; the caller
// has the room). False, with nothing stored, when any of the 16 is not an alphabet character.
__attribute__((target("ssse3"))) bool decodeBlockSsse3(const char *in, unsigned char *out)
{
    // The two tables hold bit sets for the low and high half of a character. A character is in the
    // alphabet exactly when its two sets share no bit.
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                        0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask2F = _mm_set1_epi8(0x2f);
    __m128i s = _mm_loadu_si128((const __m128i *)in);
    // The 32-bit shift drags in bits of the neighbouring byte. The mask clears bit 7, which would
    // make the shuffle give zero; the other stray bits are ignored by the shuffle.
    __m128i hiN = _mm_and_si128(_mm_srli_epi32(s, 4), mask2F);
    __m128i loN = _mm_and_si128(s, mask2F);
    __m128i lo = _mm_shuffle_epi8(lutLo, loN);
    __m128i hi = _mm_shuffle_epi8(lutHi, hiN);
    __m128i bad = _mm_and_si128(lo, hi);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) return false;
    // "/" shares its high half with "+" but needs another offset, so it is moved one slot down: 47
    // + 16 = 63, while "+" gives 43 + 19 = 62.
    __m128i eq2F = _mm_cmpeq_epi8(s, mask2F);
    __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(eq2F, hiN));
    __m128i vals = _mm_add_epi8(s, roll);
    // Joins neighbours as a * 64 + b, then the pairs as ab * 4096 + cd, leaving 24 bits in each
    // 32-bit lane. The shuffle puts their bytes in big-endian order and closes the gaps.
    __m128i ab = _mm_maddubs_epi16(vals, _mm_set1_epi32(0x01400140));
    __m128i abcd = _mm_madd_epi16(ab, _mm_set1_epi32(0x00011000));
    __m128i packed = _mm_shuffle_epi8(abcd, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128((__m128i *)out, packed);
    return true;
}
#endif

inline void encodeGroups(const unsigned char *in, size_t groups, char *out, const uint16_t *pairs)
{
    for (size_t g = 0; g < groups; ++g) {
        uint32_t v = ((uint32_t)in[0] << 16) | ((uint32_t)in[1] << 8) | in[2];
        memcpy(out, &pairs[v >> 12], 2);
        memcpy(out + 2, &pairs[v & 0xFFF], 2);
        in += 3;
        out += 4;
    }
}

// Encodes `groups` whole 3-byte groups (no padding).
void encodeWhole(const unsigned char *in, size_t groups, char *out, bool urlSafe)
{
    // Counts 3-byte groups already written. SSSE3 consumes multiples of 12 bytes, so used / 3 is
    // exact and the portable loop resumes on a group boundary.
    size_t done = 0;
#if VM_B64_X86
    if (groups >= 8 && haveSsse3()) {
        // Reads 16 bytes per 12 consumed: stay inside the groups given.
        size_t used = encodeSsse3(in, groups * 3, out, urlSafe);
        done = used / 3;
    }
#endif
    encodeGroups(in + done * 3, groups - done, out + done * 4, pairTable(urlSafe).pairs);
}

} // namespace

// Answers the previous setting, so that a caller can put it back. The switch is shared by all
// conversions.
bool Base64::setSimdAllowed(bool allowed)
{
    bool old = g_simdAllowed;
    g_simdAllowed = allowed;
    return old;
}

// For n = 4 this is 8 with padding and 6 without: a rest of 1 or 2 bytes needs 2 or 3 characters.
size_t Base64::encodedLenNoCrLf(size_t n, bool pad)
{
    size_t full = n / 3 * 4;
    size_t rem = n % 3;
    if (rem == 0) return full;
    return full + (pad ? 4 : rem + 1);
}

// The caller provides encodedLenNoCrLf(n, pad) characters; no terminator is written.
size_t Base64::encodeNoCrLf(const unsigned char *in, size_t n, char *out, bool urlSafe, bool pad)
{
    if (!in || n == 0 || !out) return 0;
    size_t groups = n / 3;
    encodeWhole(in, groups, out, urlSafe);
    char *o = out + groups * 4;
    const char *alpha = urlSafe ? kUrlAlphabet : kStdAlphabet;
    const unsigned char *p = in + groups * 3;
    size_t rem = n % 3;
    if (rem == 1) {
        *o++ = alpha[p[0] >> 2];
        *o++ = alpha[(p[0] & 3) << 4];
        if (pad) { *o++ = '='; *o++ = '='; }
    } else if (rem == 2) {
        *o++ = alpha[p[0] >> 2];
        *o++ = alpha[((p[0] & 3) << 4) | (p[1] >> 4)];
        *o++ = alpha[(p[1] & 15) << 2];
        if (pad) *o++ = '=';
    }
    return (size_t)(o - out);
}

size_t Base64::encodedLenLines(size_t n, unsigned lineLen)
{
    if (n == 0) return 0;
    if (lineLen == 0) lineLen = 76;
    // The line length is rounded up to whole groups, so 74 gives lines of 76 characters.
    size_t groupsPerLine = ((size_t)lineLen + 3) / 4;
    size_t full = n / 3;
    size_t len = full * 4 + (n % 3 ? 4 : 0);
    // One CR LF per full line and one more at the end. With n = 57 and lines of 76 this is 76 + 2
    // + 2 = 80, matching encodeLines, which ends such a text with an empty line.
    len += 2 * (full / groupsPerLine) + 2;
    return len;
}

size_t Base64::encodeLines(const unsigned char *in, size_t n, unsigned lineLen, char *out)
{
    if (!in || n == 0 || !out) return 0;
    if (lineLen == 0) lineLen = 76;
    size_t groupsPerLine = ((size_t)lineLen + 3) / 4;
    size_t lineBytes = groupsPerLine * 3;
    char *o = out;
    // Full lines hold whole groups, so padding can arise only in the remainder after this loop.
    while (n >= lineBytes) {
        encodeWhole(in, groupsPerLine, o, false);
        o += groupsPerLine * 4;
        *o++ = '\r';
        *o++ = '\n';
        in += lineBytes;
        n -= lineBytes;
    }
    if (n > 0) o += encodeNoCrLf(in, n, o, false, true);
    *o++ = '\r';
    *o++ = '\n';
    return (size_t)(o - out);
}

// out needs room beyond the decoded bytes: an SSSE3 step stores 16 bytes and advances by 12, so
// the last step can touch 4 bytes more than it yields.
size_t Base64::decodeWithTable(const char *in, size_t n, const unsigned char *table80, unsigned char *out)
{
    if (!in || n == 0 || !out || !table80) return 0;
    // Compares the address, not the contents. The fast paths know only the standard alphabet, so
    // any other table goes through the byte loop.
    const bool standard = (table80 == kDecodeTable);
    const unsigned char *d256 = decodeTable256().v;
#if VM_B64_X86
    const bool simd = standard && haveSsse3();
#endif
    unsigned char *o = out;
    uint32_t acc = 0;
    unsigned cnt = 0;
    size_t i = 0;
    while (i < n) {
        // The fast paths take whole groups, so they may start only when no characters are pending
        // in acc.
        if (cnt == 0 && standard) {
            for (;;) {
#if VM_B64_X86
                if (simd) {
                    while (i + 16 <= n && decodeBlockSsse3(in + i, o)) {
                        i += 16;
                        o += 12;
                    }
                }
#endif
                while (i + 4 <= n) {
                    unsigned a = d256[(unsigned char)in[i]], b = d256[(unsigned char)in[i + 1]];
                    unsigned c = d256[(unsigned char)in[i + 2]], e = d256[(unsigned char)in[i + 3]];
                    if ((a | b | c | e) & 0x80) break;
                    uint32_t v = (a << 18) | (b << 12) | (c << 6) | e;
                    o[0] = (unsigned char)(v >> 16);
                    o[1] = (unsigned char)(v >> 8);
                    o[2] = (unsigned char)v;
                    o += 3;
                    i += 4;
                }
                // Line breaks between whole groups are skipped here (the byte loop below
                // skips them too), so that the next line starts on the fast paths again.
                size_t j = i;
                while (j < n && (in[j] == '\r' || in[j] == '\n'))
                    ++j;
                // No line break was skipped, so the next character is one the fast paths can't
                // take, or fewer than four are left. The byte loop handles it, and the fast paths
                // resume once cnt is 0 again.
                if (j == i) break;
                i = j;
            }
            if (i >= n) break;
        }
        unsigned char ch = (unsigned char)in[i++];
        // The first "=" or zero byte ends the decoding, even if more text follows.
        if (ch == '=' || ch == 0) break;
        // A character below "+" wraps to a huge unsigned value, so one comparison rejects both
        // sides of the table. Rejected characters are skipped, not reported.
        unsigned idx = (unsigned)ch - '+';
        if (idx >= 80) continue;
        unsigned v = table80[idx];
        if (v > 63) continue;
        acc = (acc << 6) | v;
        if (++cnt == 4) {
            o[0] = (unsigned char)(acc >> 16);
            o[1] = (unsigned char)(acc >> 8);
            o[2] = (unsigned char)acc;
            o += 3;
            acc = 0;
            cnt = 0;
        }
    }
    // Two characters hold 12 bits and three hold 18; the surplus low bits are dropped. "TWE="
    // leaves acc = 79236, which gives 77 and 97, "Ma". A single left-over character gives nothing.
    if (cnt == 2) {
        *o++ = (unsigned char)(acc >> 4);
    } else if (cnt == 3) {
        *o++ = (unsigned char)(acc >> 10);
        *o++ = (unsigned char)(acc >> 2);
    }
    return (size_t)(o - out);
}

size_t Base64::decode(const char *in, size_t n, unsigned char *out)
{
    return decodeWithTable(in, n, kDecodeTable, out);
}

namespace {
inline bool isB64Allowed(unsigned char c)
{
    if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
    // The test c < 128 comes first; marked entries hold 0x80 and so fail the comparison with 64.
    return c < 128 && decodeTable256().v[c] < 64;
}
} // namespace

// Checks characters only, not the length or the place of "=". Empty text passes, null doesn't.
bool Base64::isBase64(const char *text, size_t n)
{
    if (!text) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isB64Allowed((unsigned char)text[i])) return false;
    return true;
}

bool Base64::isBase64Utf16LE(const char *text, size_t n)
{
    if (!text || n < 3) return false;
    // Checking starts at the second 16-bit unit. Each unit needs an allowed low byte and a zero
    // high byte, so an odd n fails at its last byte.
    for (size_t i = 2; i < n; i += 2) {
        if (!isB64Allowed((unsigned char)text[i])) return false;
        if (i + 1 >= n || text[i + 1] != 0) return false;
    }
    return true;
}

bool Base64::validate(const char *text, size_t n)
{
    if (!text) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '=' || c == 0) break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        // Only a range test: characters such as ":" lie between "+" and "z" and pass, and the
        // decoder skips them. Nothing after the first "=" or zero byte is checked.
        if (c < '+' || c > 'z') return false;
    }
    return true;
}

} // namespace velmora
