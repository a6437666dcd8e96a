// libFuzzer target of the OCSP reply reader (ClsHttp::parseOcspReply) and of the reader of a
// BasicOCSPResponse in the ASN.1 XML form (ocspReplyXmlToJson): any bytes give -1, 0 or 6,
// the same answer and JSON twice, and JSON that the JSON parser reads back.
#include <cstdlib>
#include <string>

#include "asn1/Der.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/ClsHttp.h"
#include "json/ClsJsonObject.h"
#include "xml/ClsXml.h"

using namespace velmora;

namespace {

int parse(ClsHttp &h, DataBuffer &in, StringBuffer &json)
{
    LogNull log;
    ClsJsonObject *j = ClsJsonObject::createNewCls();
    if (!j)
        return -100;
    int rv = h.parseOcspReply(in, *j, log);
    j->emitToSb(json, log);
    ClsJsonObject *back = ClsJsonObject::createNewCls();
    if (back && !back->load(json.getString(), json.getSize(), log))
        rv = -200;
    if (back)
        back->decRefCount();
    j->decRefCount();
    return rv;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size > 65536)
        return 0;
    ClsHttp *h = ClsHttp::createNewCls();
    if (!h)
        return 0;
    DataBuffer in;
    in.append(data, (unsigned)size);
    StringBuffer j1, j2;
    int a = parse(*h, in, j1);
    int b = parse(*h, in, j2);
    if (a != b || !j1.equals(j2.getString()) || (a != -1 && a != 0 && a != 6))
        abort();

    // The same bytes as a BasicOCSPResponse in the XML form.
    LogNull log;
    StringBuffer xmlText;
    if (Der::der_to_xml(in, true, false, xmlText, nullptr, log)) {
        ClsXml *xml = ClsXml::createNewCls();
        ClsJsonObject *j = ClsJsonObject::createNewCls();
        if (xml && j && xml->loadXml(xmlText, true, log) && !h->ocspReplyXmlToJson(*xml, *j, log))
            abort();
        if (j)
            j->decRefCount();
        if (xml)
            xml->decRefCount();
    }
    h->decRefCount();
    return 0;
}
