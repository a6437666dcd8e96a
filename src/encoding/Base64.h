// Base64 (RFC 4648 sections 4 and 5) on raw memory: the unbroken form in the standard or the
// URL-safe alphabet, the form broken into CR LF lines, the lenient decoder, and the quick
// validity tests. ContentCoding puts the library's string and buffer interface on top.
//
// Encoders write into caller memory sized with the matching ...Len() call and answer the
// number of characters written. The decoder never rejects input: it stops at the first "="
// or NUL byte (or the given length), skips every character outside the alphabet (white
// space, line breaks, "-", "_", bytes from 0x80 up) and turns each complete 6-bit group
// into bytes; a single trailing character gives nothing.
//
// On x86-64 processors with SSSE3 the bulk of both directions runs 16 characters at a time;
// the results are the same as the portable loops.
#pragma once

#include <cstddef>

namespace velmora {

class Base64 {
public:
    // "A-Za-z0-9+/" and the URL-safe "A-Za-z0-9-_".
    static const char kStdAlphabet[65];
    static const char kUrlAlphabet[65];
    // Decode table of the standard alphabet indexed by character - '+' (80 entries, "+" to
    // "z"); 127 marks a character outside the alphabet.
    static const unsigned char kDecodeTable[80];

    // Unbroken encoding: 4 characters per 3 bytes, "=" padding when pad is true.
    static size_t encodedLenNoCrLf(size_t n, bool pad);
    static size_t encodeNoCrLf(const unsigned char *in, size_t n, char *out, bool urlSafe, bool pad);

    // Line-broken encoding: CR LF after each line of lineLen characters rounded up to a
    // multiple of 4, and after the last (partial) line; when the data ends exactly at a line
    // end, that line's CR LF is followed by one more. No text at all for n == 0.
    // lineLen 0 is taken as 76.
    static size_t encodedLenLines(size_t n, unsigned lineLen);
    static size_t encodeLines(const unsigned char *in, size_t n, unsigned lineLen, char *out);

    // Room the decoder needs for n characters of text (more than it writes).
    static size_t decodeRoom(size_t n) { return n / 4 * 3 + 16; }
    // Decodes with the standard table; answers the number of bytes written.
    static size_t decode(const char *in, size_t n, unsigned char *out);
    // Decodes with a caller's table of 80 entries indexed by character - '+' (values above
    // 63 mark characters to skip).
    static size_t decodeWithTable(const char *in, size_t n, const unsigned char *table80,
                                  unsigned char *out);

    // Every byte is an alphabet character, "=", space, tab, CR or LF. False for null.
    static bool isBase64(const char *text, size_t n);
    // Two leading bytes (a byte-order mark) skipped, then every pair is an allowed character
    // of isBase64 followed by a zero byte. False for null or n < 3.
    static bool isBase64Utf16LE(const char *text, size_t n);
    // Up to the first "=" or NUL (or n), every byte is white space or lies in "+".."z".
    // False for null, true for n == 0.
    static bool validate(const char *text, size_t n);

    // Turns the SIMD paths off or back on (for tests of the portable loops); answers the
    // previous setting.
    static bool setSimdAllowed(bool allowed);
};

} // namespace velmora
