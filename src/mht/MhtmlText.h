// Text scanning helpers of the web-page converter: case-insensitive search over byte ranges
// and the end of an HTML tag. Each pass of the converter is one scan that writes a new text,
// so a page costs a fixed number of linear passes whatever it holds.
#pragma once

#include <cstddef>

#include <cstring>
#include <string>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"

namespace velmora {
namespace mhtxt {

const size_t npos = (size_t)-1;

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

inline bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether s (length n) begins at p with needle, ignoring ASCII case.
inline bool startsNoCase(const char *p, size_t n, const char *needle)
{
    size_t k = strlen(needle);
    if (k > n)
        return false;
    for (size_t i = 0; i < k; ++i)
        if (lower(p[i]) != lower(needle[i]))
            return false;
    return true;
}

// The first position at or after from where needle occurs, ignoring ASCII case; npos when none.
inline size_t findNoCase(const char *s, size_t n, size_t from, const char *needle)
{
    size_t k = strlen(needle);
    if (k == 0)
        return from <= n ? from : npos;
    if (from > n || n - from < k)
        return npos;
    char a = lower(needle[0]);
    char b = (a >= 'a' && a <= 'z') ? (char)(a - 32) : a;
    const char *p = s + from;
    const char *last = s + n - k;
    while (p <= last) {
        const char *qa = (const char *)memchr(p, a, (size_t)(last - p) + 1);
        const char *qb = (a == b) ? nullptr : (const char *)memchr(p, b, (size_t)(last - p) + 1);
        const char *q = qa;
        if (!q || (qb && qb < q))
            q = qb;
        if (!q)
            return npos;
        if (startsNoCase(q, (size_t)(s + n - q), needle))
            return (size_t)(q - s);
        p = q + 1;
    }
    return npos;
}

// The first position at or after from where needle occurs exactly; npos when none.
inline size_t findExact(const char *s, size_t n, size_t from, const char *needle)
{
    size_t k = strlen(needle);
    if (from > n || n - from < k)
        return npos;
    if (k == 0)
        return from;
    const char *p = s + from;
    const char *end = s + n;
    while ((size_t)(end - p) >= k) {
        const char *q = (const char *)memchr(p, needle[0], (size_t)(end - p) - k + 1);
        if (!q)
            return npos;
        if (memcmp(q, needle, k) == 0)
            return (size_t)(q - s);
        p = q + 1;
    }
    return npos;
}

// The end of the tag that starts at from: the position just after the first ">" outside
// single or double quotes; when a quote never closes, after the first ">" whatever the
// quotes; n when there is no ">". gotClose tells whether a ">" ended it.
inline size_t tagEnd(const char *s, size_t n, size_t from, bool &gotClose)
{
    char quote = 0;
    for (size_t i = from; i < n; ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            gotClose = true;
            return i + 1;
        }
    }
    const char *g = (const char *)memchr(s + from, '>', n - from);
    gotClose = g != nullptr;
    return g ? (size_t)(g - s) + 1 : n;
}

// Replaces every exact occurrence of a pattern in one pass (the StringBuffer has its own,
// this one keeps to a single output buffer for large texts).
inline unsigned replaceAll(StringBuffer &sb, const char *pattern, const char *replacement)
{
    return sb.replaceAllOccurances(pattern, replacement);
}

inline std::string toStd(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

// The one scan of the converter's passes: for each occurrence of marker (ASCII case ignored
// unless exact) the text before it is copied to a new text, and at(s, n, p, out) writes what
// stands for the occurrence at p and answers where the scan resumes (past p), or npos to copy
// the rest from p unchanged and stop. The new text replaces html; a text without the marker
// is left as it is.
template <class At>
void rewriteEach(StringBuffer &html, const char *marker, bool exact, At at)
{
    const char *s = html.getString();
    size_t n = html.getSize();
    auto find = [&](size_t from) { return exact ? findExact(s, n, from, marker) : findNoCase(s, n, from, marker); };
    size_t p = find(0);
    if (p == npos)
        return;
    StringBuffer out;
    out.expectNumBytes((unsigned)(n + n / 8));
    size_t i = 0;
    while (i < n) {
        if (p == npos || p < i)
            p = find(i);
        if (p == npos) {
            out.appendN(s + i, (unsigned)(n - i));
            break;
        }
        out.appendN(s + i, (unsigned)(p - i));
        size_t next = at(s, n, p, out);
        if (next == npos || next <= p) {
            out.appendN(s + p, (unsigned)(n - p));
            break;
        }
        i = next;
    }
    html.takeSb(out);
}

// Whether a reference is an http or https URL (scheme case ignored).
inline bool isHttpUrl(const char *s)
{
    return s && (vmStrNICmp(s, "http:", 5) == 0 || vmStrNICmp(s, "https:", 6) == 0);
}

// Removes one leading "file:///", "file://", "file:/" or "file:" after the other, each
// applied to what the previous removal left (case ignored).
inline void stripFileScheme(StringBuffer &s)
{
    static const char *const prefixes[] = {"file:///", "file://", "file:/", "file:"};
    for (const char *p : prefixes)
        if (s.beginsWithIgnoreCase(p))
            s.removeChunk(0, (unsigned)strlen(p));
}

// Sets a flag for a scope and puts its value back when the scope ends.
class MhtFlagScope {
public:
    MhtFlagScope(bool &b, bool v) : m_ref(b), m_old(b) { b = v; }
    ~MhtFlagScope() { m_ref = m_old; }
    MhtFlagScope(const MhtFlagScope &) = delete;
    MhtFlagScope &operator=(const MhtFlagScope &) = delete;

private:
    bool &m_ref;
    bool m_old;
};

// Keeps a text for a scope and puts it back at its end.
class MhtSbScope {
public:
    explicit MhtSbScope(StringBuffer &sb) : m_ref(sb), m_old(sb) {}
    ~MhtSbScope() { m_ref.setString(m_old); }
    MhtSbScope(const MhtSbScope &) = delete;
    MhtSbScope &operator=(const MhtSbScope &) = delete;

private:
    StringBuffer &m_ref;
    StringBuffer m_old;
};

// Puts the texts of list, in order, into successive occurrences of placeholder; occurrences
// past the list's end stay. A null list removes every occurrence.
inline void fillPlaceholders(StringBuffer &html, const char *placeholder, ExtPtrArraySb *list)
{
    int next = 0;
    size_t len = strlen(placeholder);
    rewriteEach(html, placeholder, true, [&](const char *, size_t, size_t p, StringBuffer &out) -> size_t {
        if (list) {
            if (next >= list->getSize())
                return npos;
            out.append(*list->sbAt(next++));
        }
        return p + len;
    });
}

} // namespace mhtxt
} // namespace velmora
