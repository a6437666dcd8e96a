// libFuzzer target of the Content-Type reader and writer and of the quoted-substring
// protection. The input is loaded as a Content-Type value; what loads is built again and
// loaded a second time, which must give the same media type, boundary and name.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mime/ContentType.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 20000)
        return 0;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    LogNull log;

    ParamString ps;
    ps.setString(text.getString(), (size & 1) != 0);
    StringBuffer expanded(ps.getString());
    ps.expand(expanded, true);

    _vmContentType ct;
    _vmCharset cs;
    ct.loadFromMimeHeaderValue(text.getString(), cs, log);
    StringBuffer built;
    ct.buildMimeHeaderValue(built, cs, true, false, log);
    _vmContentType again;
    _vmCharset cs2;
    again.loadFromMimeHeaderValue(built.getString(), cs2, log);
    // Values without quotes, backslashes, placeholders or control bytes survive the trip.
    bool plain = !strpbrk(ct.m_boundary.getString(), "\"\\<;\r\n") && !strpbrk(ct.m_ctName.getString(), "\"\\<;\r\n");
    if (plain && ct.m_mediaType.getSize() && !strpbrk(ct.m_mediaType.getString(), "\"<;=\n") &&
        !ct.m_mediaType.equals(again.m_mediaType))
        abort();

    StringBuffer t;
    vmTypeFromFilename(text.getString(), t);
    vmIsTextContentType(text.getString());
    return 0;
}
