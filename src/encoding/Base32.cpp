// Base32 on raw memory. See Base32.h for the contract.
#include "encoding/Base32.h"

namespace velmora {

// The position of a character is its 5-bit value; the 33rd element is the terminator.
const char Base32::kAlphabet[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

const unsigned char Base32::kDecodeTable[128] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, // 00
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, // 10
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, // 20
    255, 255, 26,  27,  28,  29,  30,  31,  255, 255, 255, 255, 255, 32,  255, 255, // 30
    255, 0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  // 40
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  255, 255, 255, 255, 255, // 50
    255, 0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  // 60
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  255, 255, 255, 255, 255, // 70
};

// The caller provides encodedLen(n) characters; no terminator is written. Null or empty input
// gives 0.
size_t Base32::encode(const unsigned char *in, size_t n, char *out)
{
    if (!in || n == 0 || !out) return 0;
    char *o = out;
    while (n > 0) {
        unsigned char b[5] = {0, 0, 0, 0, 0};
        size_t k = n < 5 ? n : 5;
        for (size_t j = 0; j < k; ++j) b[j] = in[j];
        // The group sits in the low 40 bits, first byte on top, so character j is found at shift
        // 35 - 5 * j.
        unsigned long long v = ((unsigned long long)b[0] << 32) | ((unsigned long long)b[1] << 24) |
                               ((unsigned long long)b[2] << 16) | ((unsigned long long)b[3] << 8) | b[4];
        // Characters needed for k bytes, 8 * k / 5 rounded up. The byte 0x66 gives the values 12
        // and 24, so "MY" and six "=". Entry 0 is not reached, as the loop runs only while n > 0.
        static const unsigned charsFor[6] = {0, 2, 4, 5, 7, 8};
        unsigned nc = charsFor[k];
        for (unsigned j = 0; j < 8; ++j)
            o[j] = j < nc ? kAlphabet[(v >> (35 - 5 * j)) & 31] : '=';
        o += 8;
        in += k;
        n -= k;
    }
    return (size_t)(o - out);
}

bool Base32::decode(const char *in, size_t n, EncSink &sink)
{
    if (!in || n < 8) return true;
    EncBlockWriter<400> w(sink);
    for (size_t g = 0; g + 8 <= n; g += 8) {
        const unsigned char *p = (const unsigned char *)in + g;
        unsigned long long v = 0;
        unsigned char t[8];
        for (unsigned j = 0; j < 8; ++j) {
            // The mask keeps the index inside the 128 entries.
            t[j] = kDecodeTable[p[j] & 0x7F];
            v = (v << 5) | (t[j] & 31);   // "=" (32) adds zero bits, unknown (255) adds 31
        }
        unsigned nb;
        // Tested from the end, at the places where padding can begin. In "MY======" t[7], t[5],
        // t[4] and t[2] are all 32, so nb is 1 and v >> 32 gives back 0x66.
        if (t[7] != 32) nb = 5;
        else if (t[5] != 32) nb = 4;
        else if (t[4] != 32) nb = 3;
        else if (t[2] != 32) nb = 2;
        else nb = 1;
        for (unsigned j = 0; j < nb; ++j) w.put((unsigned char)(v >> (32 - 8 * j)));
    }
    return w.flush();
}

} // namespace velmora
