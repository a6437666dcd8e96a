// URL helpers of the HTTP client (see VelmoraUrl.h).
#include "http/VelmoraUrl.h"

#include "foundation/LogBase.h"

#include <string.h>

namespace velmora {

bool VelmoraUrl::getHttpUrlHostname(const char *url, StringBuffer &out)
{
    out.clear();
    if (!url)
        return false;
    StringBuffer u(url);
    u.trim2();
    const char *s = u.getString();
    const char *sep = strstr(s, "://");
    if (sep) {
        StringBuffer scheme;
        scheme.appendN(s, (unsigned)(sep - s));
        if (!scheme.equalsIgnoreCase("http") && !scheme.equalsIgnoreCase("https"))
            return false;
        s = sep + 3;
    }
    // The authority ends at the path, query or fragment.
    const char *end = s + strcspn(s, "/?#\\");
    // User information ends at the last "@" of the authority.
    for (const char *p = end; p > s; --p) {
        if (p[-1] == '@') {
            s = p;
            break;
        }
    }
    if (*s == '[') {
        const char *close = (const char *)memchr(s, ']', (size_t)(end - s));
        if (!close)
            return false;
        out.appendN(s + 1, (unsigned)(close - s - 1));
    } else {
        const char *colon = (const char *)memchr(s, ':', (size_t)(end - s));
        out.appendN(s, (unsigned)((colon ? colon : end) - s));
    }
    return out.getSize() != 0;
}

bool VelmoraUrl::crackHttpUrl(const char *url, StringBuffer &host, int &port, StringBuffer &login,
                              StringBuffer &password, StringBuffer &path, StringBuffer &query, StringBuffer &fragment,
                              bool &ssl, LogBase &log)
{
    host.clear();
    login.clear();
    password.clear();
    path.clear();
    query.clear();
    fragment.clear();
    ssl = false;
    StringBuffer u;
    u.append(url ? url : "");
    u.trim2();
    const char *s = u.getString();
    const char *sep = strstr(s, "://");
    if (sep) {
        StringBuffer scheme;
        scheme.appendN(s, (unsigned int)(sep - s));
        ssl = scheme.equalsIgnoreCase("https") || scheme.equalsIgnoreCase("wss");
        s = sep + 3;
    }
    // The authority ends at the first '/', '?' or '#'.
    size_t authLen = strcspn(s, "/?#");
    StringBuffer auth;
    auth.appendN(s, (unsigned int)authLen);
    const char *rest = s + authLen;

    const char *a = auth.getString();
    const char *at = strrchr(a, '@');
    if (at) {
        StringBuffer userinfo;
        userinfo.appendN(a, (unsigned int)(at - a));
        const char *ui = userinfo.getString();
        const char *colon = strchr(ui, ':');
        if (colon) {
            login.appendN(ui, (unsigned int)(colon - ui));
            password.append(colon + 1);
        } else {
            login.append(ui);
        }
        a = at + 1;
    }
    const char *portText = nullptr;
    if (*a == '[') {
        const char *close = strchr(a, ']');
        if (!close) {
            log.LogError("Invalid IPv6 host in URL.");
            return false;
        }
        host.appendN(a + 1, (unsigned int)(close - a - 1));
        if (close[1] == ':')
            portText = close + 2;
    } else {
        const char *colon = strchr(a, ':');
        if (colon) {
            host.appendN(a, (unsigned int)(colon - a));
            portText = colon + 1;
        } else {
            host.append(a);
        }
    }
    if (portText && *portText) {
        long v = 0;
        for (const char *p = portText; *p; ++p) {
            if (*p < '0' || *p > '9' || v > 65535) {
                log.LogError("Invalid port in URL.");
                return false;
            }
            v = v * 10 + (*p - '0');
        }
        if (v < 1 || v > 65535) {
            log.LogError("Invalid port in URL.");
            return false;
        }
        port = (int)v;
    } else if (ssl && port == 80) {
        port = 443;
    }

    size_t pathLen = strcspn(rest, "?#");
    path.appendN(rest, (unsigned int)pathLen);
    rest += pathLen;
    if (*rest == '?') {
        ++rest;
        size_t qLen = strcspn(rest, "#");
        query.appendN(rest, (unsigned int)qLen);
        rest += qLen;
    }
    if (*rest == '#')
        fragment.append(rest + 1);
    if (path.getSize() == 0)
        path.append("/");
    if (host.getSize() == 0) {
        log.LogError("No host in URL.");
        return false;
    }
    return true;
}

} // namespace velmora
