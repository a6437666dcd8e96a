// _vmPunyCode: the Punycode transfer encoding of RFC 3492 (base 36, tmin 1, tmax 26, skew 38,
// damp 700, initial bias 72, initial n 128, delimiter "-"), one label at a time.
//
// Encoding copies the basic code points (below 128) in order with their case, adds "-" when
// there was at least one (so "abc" gives "abc-"), then writes the other code points as
// lower-case digits ("a".."z" for 0..25, "0".."9" for 26..35). No "xn--" prefix is written and
// dots are not special: callers that build IDNA names split the domain into labels and add the
// prefix themselves.
//
// Decoding takes the text before the last "-" (when there is one that is not the first
// character) as the basic part, copied as it is, and the rest as digits of either case. It is
// strict: a code point of 128 or more in the basic part, a character that is no digit, a
// number cut short by the end of the text, an
// arithmetic overflow, or a decoded value that is a surrogate (U+D800..U+DFFF) or lies above
// U+10FFFF makes the call return false with nothing appended.
//
// Contract: both operations append their UTF-8 result to out and answer true; empty input
// appends nothing and answers true. Reasons for false are logged. Stateless: every operation is
// static and may run on any thread.
#pragma once

#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

class _vmPunyCode {
public:
    virtual ~_vmPunyCode() {}

    static bool punyEncode(XString &in, XString &out, LogBase &log);
    static bool punyDecode(XString &in, XString &out, LogBase &log);

    // The same on raw code points: encode appends the ASCII digits to out; decode appends the
    // code points (as UTF-8) of the len code points at cps. False as above.
    static bool encodeCodePoints(const uint32_t *cps, unsigned len, StringBuffer &out, LogBase &log);
    static bool decodeCodePoints(const uint32_t *cps, unsigned len, XString &out, LogBase &log);
};

} // namespace velmora
