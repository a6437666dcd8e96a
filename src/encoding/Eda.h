// EDA, the 43-character text form "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ(),-./=", on raw memory.
//
// Encoding: each pair of bytes v = first * 256 + second gives the three characters of
// v / 1849, (v % 1849) / 43 and v % 43; a final odd byte b gives the two characters of
// b / 43 and b % 43. Decoding never fails: three characters give two bytes (the value kept to
// 16 bits), a final pair one byte (kept to 8 bits), a final single character nothing; a
// character between "(" and "Z" outside the alphabet counts as 0, any other as 36.
#pragma once

#include <cstddef>

#include "encoding/EncSink.h"

namespace velmora {

class Eda {
public:
    static const char kAlphabet[44];
    static size_t encodedLen(size_t n) { return n / 2 * 3 + (n % 2) * 2; }
    static size_t encode(const unsigned char *in, size_t n, char *out);
    static bool decode(const char *text, size_t n, EncSink &out);
};

} // namespace velmora
