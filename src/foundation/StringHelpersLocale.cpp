// The C library's locale-dependent number parsing, date text and number formatting, run
// under the C locale whatever the application set. This file is the one place of the
// library that calls strtod, strftime and the printf family for floating point (the check
// in scripts/check-house-rules.sh keeps them out of every other file).
#include "foundation/StringHelpers.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace velmora {

namespace {

// The C locale object, made once (thread-safe static); never freed, as it lives as long as
// the process. Null only if the C library could not make it, which it always can for "C".
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

// Makes the C locale the calling thread's locale for the lifetime of the guard.
class CLocaleScope {
public:
    CLocaleScope() : m_prev((locale_t)0)
    {
        if (locale_t c = cLocale())
            m_prev = uselocale(c);
    }
    ~CLocaleScope()
    {
        if (m_prev)
            uselocale(m_prev);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t m_prev;
};

} // namespace

double vm_strtod(const char *s, const char **end)
{
    if (end)
        *end = s;
    if (!s)
        return 0.0;
    char *e = nullptr;
    locale_t c = cLocale();
    double v;
    if (c) {
        v = strtod_l(s, &e, c);
    } else {
        CLocaleScope scope;
        v = strtod(s, &e);
    }
    if (end)
        *end = e;
    return v;
}

size_t vm_strftime(char *buf, size_t n, const char *format, const struct tm *t)
{
    if (!buf || n == 0 || !t || !format) {
        if (buf && n)
            buf[0] = 0;
        return 0;
    }
    locale_t c = cLocale();
    if (c)
        return strftime_l(buf, n, format, t, c);
    CLocaleScope scope;
    return strftime(buf, n, format, t);
}

int vm_snprintf(char *buf, size_t n, const char *format, ...)
{
    CLocaleScope scope;
    va_list ap;
    va_start(ap, format);
    int r = vsnprintf(buf, n, format, ap);
    va_end(ap);
    return r;
}

} // namespace velmora
