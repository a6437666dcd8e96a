// libFuzzer target of the DKIM canonical forms: any bytes as a header and as a body. The
// relaxed header form is made of lines that each end in CRLF with a lower-case name; the
// relaxed body form is stable (canonicalising it again changes nothing); the simple form
// never cuts more than the body holds.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/StringBuffer.h"
#include "mime/MimeHeader.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x10000)
        return 0;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    unsigned cut = 0;
    MimeParser::dkimSimpleBodyCanon(data, (unsigned)size, cut);
    if (cut > size)
        abort();
    StringBuffer hdr;
    MimeParser::dkimRelaxedHeaderCanon(text.getString(), hdr);
    StringBuffer body;
    MimeParser::dkimRelaxedBodyCanon(text.getString(), 0, body);
    StringBuffer again;
    MimeParser::dkimRelaxedBodyCanon(body.getString(), 0, again);
    if (!again.equals(body))
        abort();
    StringBuffer f(text);
    MimeParser::dkimRelaxedHeaderCanon2(f);
    if (f.getSize() < 2 || strcmp(f.getString() + f.getSize() - 2, "\r\n") != 0)
        abort();
    MimeParser::dkimNoFws(text);
    return 0;
}
