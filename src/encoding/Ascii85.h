// Ascii85 (the btoa / Adobe form without its "<~" "~>" frame on output) on raw memory.
//
// Encoding: 4 bytes read big-endian give 5 characters "!".."u" (most significant first); a
// group of four zero bytes gives "z"; a final group of 1 to 3 bytes is padded with zeros and
// gives its byte count plus 1 characters (never "z"). No line breaks.
//
// Decoding skips leading white space and a leading "<~", stops at "~>", skips white space
// (space, tab, CR, LF) inside the text, and fails on any other character outside "!".."u"
// and "z", on "z" inside a group, and on a group whose value exceeds 32 bits. A final group
// of 2 to 4 characters gives one byte fewer than its characters; a single final character
// gives nothing. On failure the bytes decoded before the bad group stay in the sink.
#pragma once

#include <cstddef>

#include "encoding/EncSink.h"

namespace velmora {

class Ascii85 {
public:
    // False only when the sink fails.
    static bool encode(const unsigned char *in, size_t n, EncSink &out);
    // Null on success, else the reason (a fixed text to log).
    static const char *decode(const char *text, size_t n, EncSink &out);
};

} // namespace velmora
