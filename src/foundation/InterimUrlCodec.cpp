// Interim percent-encoding; see InterimUrlCodec.h.
#include "foundation/InterimUrlCodec.h"

#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

// The result is built in out and handed to text only after the last byte, so a failed append
// returns with text untouched.
bool InterimUrlCodec::urlEncodeSb(StringBuffer &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    StringBuffer out;
    // Set before the first append, so that the whole result is built under the same setting as the
    // text.
    out.setSecureBuf(text.isSecureBuf());
    const unsigned char *p = (const unsigned char *)text.getString();
    unsigned n = text.getSize();
    for (unsigned i = 0; i < n; i++) {
        // The high four bits pick the first digit and the low four the second: "/" is 0x2F and
        // becomes %2F.
        bool ok = unreserved(p[i]) ? out.appendUChar(p[i])
                                   : out.appendChar3('%', kHex[p[i] >> 4], kHex[p[i] & 15]);
        if (!ok)
            return false;
    }
    text.takeSb(out);
    return true;
}

bool InterimUrlCodec::urlDecodeSb(StringBuffer &text)
{
    const char *p = text.getString();
    unsigned n = text.getSize();
    StringBuffer out;
    out.setSecureBuf(text.isSecureBuf());
    for (unsigned i = 0; i < n; i++) {
        char c = p[i];
        bool ok;
        // The bound keeps both digits inside the text, so a final "%4" is copied as it is. For
        // "%41" the digits give 4 * 16 + 1 = 65, "A", and i skips them.
        if (c == '%' && i + 2 < n && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
            ok = out.appendUChar((unsigned char)(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2])));
            i += 2;
        } else if (c == '+') {
            ok = out.appendChar(' ');
        } else {
            ok = out.appendChar(c);
        }
        if (!ok)
            return false;
    }
    text.takeSb(out);
    return true;
}

} // namespace velmora
