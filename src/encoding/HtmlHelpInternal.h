// Byte-level helpers shared by the HTML text helpers (HtmlHelp.cpp, HtmlHelpCharset.cpp).
// Internal to src/encoding/: header-only, no state.
#pragma once

#include <cstring>

#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"

namespace velmora {
namespace htmlhelp {

inline bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first occurrence of needle in the NUL-terminated text, ignoring ASCII case; null when
// there is none (or either is null).
inline const char *findNoCase(const char *text, const char *needle)
{
    if (!text || !needle)
        return nullptr;
    size_t n = strlen(needle);
    if (n == 0)
        return text;
    for (const char *p = text; *p; ++p)
        if (vmStrNICmp(p, needle, n) == 0)
            return p;
    return nullptr;
}

// The '>' that ends the tag beginning at p: the first one outside single or double quotes;
// when a quote never closes, the first '>' at all. Null when there is none.
inline const char *findTagEnd(const char *p)
{
    char quote = 0;
    for (const char *s = p; *s; ++s) {
        if (quote) {
            if (*s == quote)
                quote = 0;
        } else if (*s == '"' || *s == '\'') {
            quote = *s;
        } else if (*s == '>') {
            return s;
        }
    }
    return quote ? strchr(p, '>') : nullptr;
}

// The tag text from p (at a '<') through its closing '>', appended to out; a tag without one
// runs to the end of the text and gets a '>' added. Returns the position after the tag.
inline const char *takeTag(const char *p, StringBuffer &out)
{
    const char *end = findTagEnd(p);
    if (end) {
        out.appendN(p, (unsigned)(end - p + 1));
        return end + 1;
    }
    size_t n = strlen(p);
    out.appendN(p, (unsigned)n);
    out.appendChar('>');
    return p + n;
}

// Cuts value at the earliest '"', ';' or space (the end of a name or URL inside a content
// attribute such as "text/html; charset=utf-8").
inline void cutAtDelimiter(StringBuffer &value)
{
    const char *s = value.getString();
    size_t k = strcspn(s, "\"; ");
    if (k < value.getSize())
        value.chopAt((unsigned)k);
}

} // namespace htmlhelp
} // namespace velmora
