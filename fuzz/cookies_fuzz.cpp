// libFuzzer target of the cookie parsers: the Set-Cookie fields of a response header (the
// text before the first NUL byte) checked against a host and saved into an in-memory store,
// and a cookie document (the text after it) read by the cookie-document loader; then the
// Cookie line for a few requests. Every cookie taken matches the host that set it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpCookie.h"
#include "mime/MimeHeader.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 20000)
        return 0;
    std::string in((const char *)data, size);
    size_t nul = in.find('\0');
    std::string fields = in.substr(0, nul);
    std::string doc = nul == std::string::npos ? std::string() : in.substr(nul + 1);
    LogNull log;
    const char *host = "shop.a.example.co.uk";

    MimeHeader h;
    h.m_control.m_httpHeader = true;
    h.loadMimeHeaderText(fields.c_str(), nullptr, 0, nullptr, log);
    ExtPtrArray cookies;
    cookies.setOwnsObjects(true);
    _vmCookie::getCookies(h, cookies, host, "/a/b", log);
    HttpControl ctl;
    ctl.m_cookieDir.setString("memory");
    for (int i = 0; i < cookies.getSize(); ++i) {
        _vmCookie *c = (_vmCookie *)cookies.elementAt(i);
        if (!c->cookieMatches(host, nullptr))
            abort();
        CookieMgr::SaveCookie("memory", &ctl.m_inMemoryCookies, host, *c, log, nullptr);
    }
    cookies.removeAllObjects();
    StringBuffer line;
    CookieMgr::addCookies(ctl, host, true, "/a/b/c", line, log, nullptr);

    HttpControl other;
    other.m_cookieDir.setString("memory");
    CookieMgr::setCookieXml(other, "x.example.org", doc.c_str(), log);
    _vmCookieJar *jar = CookieMgr::LoadCookieJar("memory", &other.m_inMemoryCookies, "x.example.org", "/", log);
    if (jar) {
        StringBuffer v;
        jar->GetCookieHeaderValue("x.example.org", false, "/p", v, log);
        delete jar;
    }
    return 0;
}
