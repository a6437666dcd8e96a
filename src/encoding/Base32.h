// Base32 (RFC 4648 section 6) on raw memory.
//
// The encoder writes 8 characters per 5 bytes and pads a final group of 1, 2, 3 or 4 bytes
// (2, 4, 5 or 7 characters) with "=" to 8; no line breaks. The decoder is lenient and never
// fails: it reads only complete groups of 8 characters (a trailing incomplete group is
// ignored), takes letters of either case, counts every character outside the alphabet as 31,
// and lets each group's padding decide how many bytes it gives (5, 4, 3, 2 or 1), so that
// concatenated padded texts decode in full.
#pragma once

#include <cstddef>

#include "encoding/EncSink.h"

namespace velmora {

class Base32 {
public:
    static const char kAlphabet[33];
    // Decode table (BASE32_TABLE): letters of both cases 0-25, "2"-"7" 26-31, "=" 32,
    // everything else 255.
    static const unsigned char kDecodeTable[128];

    static size_t encodedLen(size_t n) { return (n + 4) / 5 * 8; }
    // Writes encodedLen(n) characters; answers their number.
    static size_t encode(const unsigned char *in, size_t n, char *out);
    // Appends the decoded bytes to the sink; false only when the sink fails.
    static bool decode(const char *in, size_t n, EncSink &out);
};

} // namespace velmora
