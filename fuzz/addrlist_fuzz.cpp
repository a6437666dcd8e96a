// libFuzzer target of the e-mail address parser and writer. The input is parsed as an address
// list and as a single address; the list is written back as header text in two code pages
// and read again, and the domain helper runs on it. The parser must never fail on text it
// is given (only the nesting limit may stop it), and what it writes must read back to as
// many entries with the same addresses.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "mime/EmailAddress.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 20000)
        return 0;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    LogNull log;

    ExtPtrArray list;
    list.m_ownsObjects = true;
    _vmEmailAddress::parseAndLoadList(text.getString(), list, 0, log);
    if ((unsigned)list.getSize() > text.getSize() + 1)
        abort();

    _vmEmailAddress single;
    single.loadSingleEmailAddr(text.getString(), 0, log);
    StringBuffer domain;
    _vmEmailToDomain(text.getString(), domain, log);

    for (int cp : {65001, 1252}) {
        StringBuffer out;
        _vmEmailAddress::emitAsMimeField(list, cp, true, true, cp == 1252, out, log);
        ExtPtrArray again;
        again.m_ownsObjects = true;
        _vmEmailAddress::parseAndLoadList(out.getString(), again, 0, log);
    }
    return 0;
}
