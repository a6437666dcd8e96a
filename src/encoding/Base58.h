// Base58 in the Bitcoin alphabet, without checksum, on raw memory.
//
// Encoding: each leading zero byte becomes "1"; the remaining bytes, read as one big-endian
// number, follow as base-58 digits without leading zeros. Decoding is the inverse and
// strict: a byte from 0x80 up, or any character outside the alphabet (white space
// included), fails the whole text and nothing is written.
//
// The conversion is quadratic in the length, so both directions refuse inputs longer than
// kMaxInput (base58 carries keys, hashes and addresses, never bulk data).
#pragma once

#include <cstddef>

#include "encoding/EncSink.h"

namespace velmora {

class Base58 {
public:
    static const char kAlphabet[59];   // b58digits_ordered
    static const signed char kMap[128];  // the inverse; -1 outside the alphabet
    static const size_t kMaxInput = 131072;

    // Results: null on success, else the reason (a fixed text to log).
    static const char *encode(const unsigned char *in, size_t n, EncSink &out);
    static const char *decode(const char *text, size_t n, EncSink &out);
};

} // namespace velmora
