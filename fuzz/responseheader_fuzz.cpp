// libFuzzer target of the HTTP response header parser (setRhFromStr and the cached-header
// form), the redirect resolution and the proxy challenge choice. A parsed header has a
// status code and a Content-Length that is not negative; no text crashes or hangs.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/HttpResponseHeader.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 20000)
        return 0;
    std::string text((const char *)data, size);
    LogNull log;
    HttpResult res;
    if (res.m_responseHeader.setRhFromStr(text.c_str(), log)) {
        if (res.m_responseHeader.getContentLength() < 0)
            abort();
        StringBuffer loc, nu, best, cs, full;
        res.getRedirectUrl(StringBuffer("https://h.example/a/b?q"), loc, nu, log);
        res.m_responseHeader.getBestProxyAuthMethod(best, log);
        res.m_responseHeader.getCharset(cs);
        res.m_responseHeader.getFullHeader(full, 65001, log);
        res.hasConnectionClose();
        ExtPtrArray cookies;
        cookies.setOwnsObjects(true);
        res.m_responseHeader.getCookies(cookies, "h.example", log);
        cookies.removeAllObjects();
    }
    HttpResponseHeader cached;
    if (cached.setRhFromCachedResponseHeader(text.c_str(), log) && cached.getStatusCode() != 200)
        abort();
    return 0;
}
