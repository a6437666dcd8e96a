// libFuzzer target of the MIME XML reader: the input is read as a "mime_message" document
// (one entity and every entity); what is built is written as XML and read again. The
// sanitizers are the oracle.
#include <stddef.h>
#include <stdint.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeMessage2.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    StringBuffer xml;
    xml.appendN((const char *)data, (unsigned)size);
    LogNull log;
    MimeMessage2 *m = MimeMessage2::createMimeFromXml(xml, "mime_message", (size & 1) != 0, log);
    if (m) {
        StringBuffer again;
        m->getMimeXml(again, log);
        MimeMessage2 *m2 = MimeMessage2::createMimeFromXml(again, "mime_message", false, log);
        VelmoraObject::deleteObject(m2);
        DataBuffer text;
        m->getMimeTextDb(text, false, log);
        VelmoraObject::deleteObject(m);
    }
    ExtPtrArray many;
    many.m_ownsObjects = true;
    MimeMessage2::createMultipleFromXml(xml, nullptr, many, false, log);
    return 0;
}
