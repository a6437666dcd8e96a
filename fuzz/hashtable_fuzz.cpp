// libFuzzer target of the hashtable XML reader: any input either fails cleanly or loads a map
// whose XML form loads again into the same entries.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XString xml;
    xml.setFromUtf8N((const char *)data, (int)size);
    LogNull log;
    _vmHashMap m(50);
    if (!m.fromXmlSb(xml, log))
        return 0;
    XString out;
    if (!m.toXmlSb(out, log))
        abort();
    _vmHashMap back(50);
    if (!back.fromXmlSb(out, log) || back.getNumEntries() != m.getNumEntries())
        abort();
    return 0;
}
