// Percent-encoding of the encoding subsystem, used by the foundation until its URL encoder
// lands: RFC 3986 encoding (every byte outside the unreserved set A-Z a-z 0-9 - . _ ~ becomes
// %XX, upper-case hex) and the decoding of query strings (%XX in either case becomes the byte,
// "+" a space; a "%" not followed by two hex digits stays as it is).
//
// Keep this file small: when the real encoder arrives, the callers switch to it and this file
// goes away.
#pragma once

namespace velmora {

class StringBuffer;

class InterimUrlCodec {
public:
    // Replace the text by its encoded / decoded form; false only when memory runs out (the
    // text is then unchanged).
    static bool urlEncodeSb(StringBuffer &text);
    static bool urlDecodeSb(StringBuffer &text);
};

} // namespace velmora
