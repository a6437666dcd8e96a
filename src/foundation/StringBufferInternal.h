// Small C-string routines shared by the StringBuffer sources (not part of the interface).
// Case-insensitive search uses the library's Latin-1 folding: a-z and 0xE0-0xFE fold 32
// lower; the wrappers named after the C library fold ASCII letters only.
#pragma once

#include <string.h>
#include <strings.h>

namespace velmora {
namespace sbint {

inline unsigned char foldLatin1(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE))
        return (unsigned char)(c - 32);
    return c;
}

inline unsigned char foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

// First occurrence of t in s under Latin-1 folding; null when either is null or empty.
inline const char *stristr(const char *s, const char *t)
{
    if (!s || !t || !*s || !*t)
        return nullptr;
    unsigned char first = foldLatin1((unsigned char)*t);
    for (; *s; s++) {
        if (foldLatin1((unsigned char)*s) != first)
            continue;
        const char *a = s + 1, *b = t + 1;
        while (*b && *a && foldLatin1((unsigned char)*a) == foldLatin1((unsigned char)*b)) {
            a++;
            b++;
        }
        if (!*b)
            return s;
        if (!*a)
            return nullptr;  // the rest of s is shorter than t
    }
    return nullptr;
}

// Null taken as the empty string; unsigned byte difference of the first pair that differs.
inline int strCmp(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)(a ? a : "");
    const unsigned char *q = (const unsigned char *)(b ? b : "");
    while (*p && *p == *q) {
        p++;
        q++;
    }
    return (int)*p - (int)*q;
}

inline int strICmp(const char *a, const char *b)
{
    return strcasecmp(a ? a : "", b ? b : "");
}

// True when n bytes of a and b are equal with ASCII letters folded.
inline bool memEqualsAsciiNoCase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (foldAscii((unsigned char)a[i]) != foldAscii((unsigned char)b[i]))
            return false;
    return true;
}

// "*" is the only wildcard (any run, also empty); see the wildcard rules of the C-string
// helpers: prefix before the first "*" anchored, last segment anchored at the end, middle
// segments found leftmost first.
inline bool wildcardMatch(const char *text, const char *pattern, bool caseSensitive)
{
    if (!text || !pattern)
        return false;
    auto eqN = [caseSensitive](const char *a, const char *b, size_t n) {
        return caseSensitive ? memcmp(a, b, n) == 0 : strncasecmp(a, b, n) == 0;
    };
    const char *star = strchr(pattern, '*');
    if (!star)
        return caseSensitive ? strcmp(text, pattern) == 0 : strcasecmp(text, pattern) == 0;
    size_t textLen = strlen(text);
    size_t pre = (size_t)(star - pattern);
    if (pre > textLen || !eqN(text, pattern, pre))
        return false;
    const char *t = text + pre;
    const char *p = star;
    for (;;) {
        while (*p == '*')
            p++;
        if (!*p)
            return true;
        const char *next = strchr(p, '*');
        size_t segLen = next ? (size_t)(next - p) : strlen(p);
        size_t rest = textLen - (size_t)(t - text);
        if (!next)
            return rest >= segLen && eqN(text + textLen - segLen, p, segLen);
        if (rest < segLen)
            return false;
        const char *found = nullptr;
        for (size_t i = 0; i + segLen <= rest; i++)
            if (eqN(t + i, p, segLen)) {
                found = t + i;
                break;
            }
        if (!found)
            return false;
        t = found + segLen;
        p = next;
    }
}

// Blanks, one optional sign (a "-" only when allowMinus), leading zeros, decimal digits;
// accumulation wraps modulo 2^32.
inline unsigned parseDecimal32(const char *s, bool allowMinus)
{
    if (!s)
        return 0;
    while (*s == ' ' || *s == '\t')
        s++;
    bool neg = false;
    if (*s == '+')
        s++;
    else if (allowMinus && *s == '-') {
        neg = true;
        s++;
    }
    unsigned v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10u + (unsigned)(*s++ - '0');
    return neg ? 0u - v : v;
}

// 64-bit decimal over [s, end]: white space (space, tab, CR, LF), one sign, digits;
// wraps on overflow (computed unsigned). 0 when no number starts the text.
inline long long parseDecimal64(const char *s, const char *end)
{
    if (!s || end < s)
        return 0;
    while (s <= end && (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n'))
        s++;
    if (s > end)
        return 0;
    bool neg = false;
    if (*s == '+' || *s == '-') {
        neg = *s == '-';
        s++;
    }
    unsigned long long v = 0;
    while (s <= end && *s >= '0' && *s <= '9')
        v = v * 10u + (unsigned)(*s++ - '0');
    return (long long)(neg ? 0ull - v : v);
}

} // namespace sbint
} // namespace velmora
