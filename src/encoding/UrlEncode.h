// _vmUrlEncode: percent-encoding (RFC 3986 section 2.1) under the safe sets the library's
// users need, and the one percent-decoder.
//
// Safe sets (every other byte, every byte from 0x80 up included, becomes "%" and two
// upper-case hex digits; letters and digits are the ASCII ones):
//   urlEncodeRfc3986, urlEncode, urlEncodeSb  letters digits - . _ ~ ,    space "%20"
//   urlEncodeOAuth1 (RFC 5849 section 3.6)    letters digits - . _ ~      space "%20"
//   urlEncodeRfc1738                          letters digits ! $ ' ( ) * + , - . _
//   urlEncodeRfc2396                          letters digits - _ . ! ~ * ' ( )
//   urlEncode3 (form style)                   letters digits & =          space "+"
// The RFC 3986 encoder keeps "," as it is (a sub-delimiter that the library's peers accept in
// parameter values); the OAuth encoder is the strict unreserved set that signatures require.
//
// Decoding (urlDecode): "+" becomes a space, "%" and two hex digits (either case) the byte they
// name; a "%" that is not followed by two hex digits is kept as it stands (as WHATWG URL
// parsing and Python's unquote do), so no input is ever lost; every other byte is copied. The
// text ends at its first NUL.
//
// Contract: encoders and decoders append to their output; false only when memory runs out.
// Null or empty input appends nothing and answers true. Stateless: every operation is static
// and may run on any thread.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class _vmUrlEncode {
public:
    virtual ~_vmUrlEncode() {}

    static bool urlEncodeRfc3986(const unsigned char *data, unsigned len, StringBuffer &out);
    static bool urlEncodeOAuth1(const unsigned char *data, unsigned len, StringBuffer &out);
    static bool urlEncodeRfc1738(const unsigned char *data, unsigned len, StringBuffer &out);
    static bool urlEncodeRfc2396(const unsigned char *data, unsigned len, StringBuffer &out);
    static bool urlEncode3(const unsigned char *data, unsigned len, StringBuffer &out);

    // The RFC 3986 rule over the buffer's bytes, appended to out.
    static bool urlEncode(const DataBuffer &data, StringBuffer &out);
    // Replaces the text by its RFC 3986 encoding; the text is unchanged when memory runs out.
    static bool urlEncodeSb(StringBuffer &text);

    // Appends the decoded bytes of the NUL-terminated text (nothing for null).
    static bool urlDecode(const char *text, DataBuffer &out);
    // Replaces the text by its decoded bytes; unchanged when memory runs out.
    static bool urlDecodeSb(StringBuffer &text);
    // Percent-decoding alone, "+" kept as it is (RFC 2231 values, URI paths); n bytes of text.
    static bool percentDecode(const char *text, unsigned n, DataBuffer &out);
};

} // namespace velmora
