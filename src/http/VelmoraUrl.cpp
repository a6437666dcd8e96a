// URL helpers of the HTTP client (see VelmoraUrl.h).
#include "http/VelmoraUrl.h"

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

} // namespace velmora
