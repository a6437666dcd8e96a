// BigIntDecimal: unsigned big-endian byte strings as decimal numbers and back, for the
// "decimal" encoding mode. The arithmetic is LibTomMath's; this small interface keeps the
// rest of the encoding subsystem free of its types until the library's big-integer layer
// stands, and it is the one place to switch over then.
//
// Sizes are bounded because the conversions are quadratic: at most kMaxBytes bytes (and
// kMaxDigits digits when reading), far beyond any key or serial number; larger input is
// refused with a logged reason rather than left to run for minutes.
//
// Stateless; any thread.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class BigIntDecimal {
public:
    static const unsigned kMaxBytes = 65536;
    static const unsigned kMaxDigits = 157830;  // the digits of a kMaxBytes-byte number

    // Appends the n bytes read as one unsigned big-endian number, in decimal without leading
    // zeros ("0" for a number of zero bytes only). Nothing for n == 0.
    static bool bytesToDecimal(const unsigned char *p, unsigned n, StringBuffer &out, LogBase &log);
    // Reads n bytes of decimal digits (nothing else: no sign, no blanks) and appends the
    // number as big-endian bytes without leading zeros (nothing for the value 0). False with
    // nothing appended for an empty or malformed text.
    static bool decimalToBytes(const char *text, unsigned n, DataBuffer &out, LogBase &log);
};

} // namespace velmora
