// libFuzzer target of the request model's readers: the XML form (fromXml) of the text before
// the first NUL byte and setHeaderX of the text after it, then a header generation. Nothing
// read may put a line break into the generated request: the generation either fails or gives
// a header whose lines all end with CR LF.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/LogBase.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpRequestModel.h"
#include "xml/ClsXml.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 20000)
        return 0;
    std::string in((const char *)data, size);
    size_t nul = in.find('\0');
    std::string xml = in.substr(0, nul);
    std::string hdr = nul == std::string::npos ? std::string() : in.substr(nul + 1);
    LogNull log;
    _vmHttpRequest r;
    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return 0;
    StringBuffer text(xml.c_str());
    if (x->loadXml(text, true, log))
        r.fromXml(*x, log);
    x->deleteSelf();
    r.setHeaderX(hdr.c_str(), log);
    HttpControl ctl;
    StringBuffer sl, target, header;
    int type = 0;
    if (r.generateRequestHeader(false, StringBuffer("h.example"), 80, false, nullptr, ctl, nullptr, sl, target, header,
                                type, log)) {
        if (!HttpRequestBuilder::headerLinesWellFormed(header))
            abort();
        if (strpbrk(target.getString(), "\r\n ") || sl.getSize() < 2)
            abort();
        DataBuffer body;
        r.genRequestBody(type, body, log);
    }
    return 0;
}
