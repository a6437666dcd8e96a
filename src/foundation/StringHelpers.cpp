// C-string helpers: copying, allocation, comparison, search and wildcard matching.
// Number parsing and formatting and byte order are in StringHelpersNumbers.cpp, the
// quicksort in StringHelpersSort.cpp.
#include "foundation/StringHelpers.h"

#include <cstring>
#include <new>

#include "encoding/CaseMapping.h"

namespace velmora {

namespace {

// Latin-1 folding: a..z and 0xE0..0xFE go 32 down; everything else stays.
inline unsigned char foldLatin1(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE))
        return (unsigned char)(c - 32);
    return c;
}

// ASCII-only folding used by the C library style comparisons (to lower, as _stricmp does).
inline unsigned char foldAscii(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return (unsigned char)(c + 32);
    return c;
}

const char kEmpty[1] = {0};

inline const char *orEmpty(const char *s) { return s ? s : kEmpty; }

int asciiCaseCompareN(const char *a, const char *b, unsigned int n)
{
    const unsigned char *pa = (const unsigned char *)a;
    const unsigned char *pb = (const unsigned char *)b;
    for (unsigned int i = 0; i < n; i++) {
        int ca = foldAscii(pa[i]);
        int cb = foldAscii(pb[i]);
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            break;
    }
    return 0;
}

// UTF-16 upper-to-lower mapping of stristrU: the Unicode simple mappings.
inline uint16_t upperToLowerBasic(uint16_t c) { return CaseMapping::upperToLower(c); }

} // namespace

// ---------------------------------------------------------------------------------------
// Copying, length and allocation

unsigned int vmStrLen(const char *s)
{
    if (!s)
        return 0;
    return (unsigned int)strlen(s);
}

void vmStrCpy(char *dst, const char *src)
{
    if (!dst || !src)
        return;
    strcpy(dst, src);
}

void vmStrNCpy(char *dst, const char *src, unsigned int n)
{
    if (!dst || !src || n == 0)
        return;
    unsigned int i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    for (; i < n; i++)
        dst[i] = 0;
}

char *vmStrDup(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    char *p = new (std::nothrow) char[n + 1];
    if (!p)
        return nullptr;
    memcpy(p, s, n + 1);
    return p;
}

char *c_vmCloneStr(const char *s)
{
    return vmStrDup(orEmpty(s));
}

void vmReverseString(char *s, unsigned int n)
{
    if (!s || n == 0)
        return;
    unsigned int i = 0, j = n - 1;
    while (i < j) {
        char t = s[i];
        s[i] = s[j];
        s[j] = t;
        i++;
        j--;
    }
}

void vm_toLowerCase(char *s)
{
    if (!s)
        return;
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
            *s = (char)(c + 32);
    }
}

int vm_toupper(int c)
{
    if (c < -128 || c > 255)
        return c;
    unsigned char b = (unsigned char)c;
    unsigned char f = foldLatin1(b);
    return c - (int)(b - f);
}

void vmMemSet(void *p, int byte, unsigned int n)
{
    if (!p || n == 0)
        return;
    memset(p, byte, n);
}

void vmMemCpy(void *dst, const void *src, unsigned int n)
{
    if (!dst || !src || n == 0)
        return;
    memmove(dst, src, n);
}

int VmMemCmp(const void *a, const void *b, unsigned int n)
{
    if (n == 0 || a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    return memcmp(a, b, n);
}

namespace {
template <typename T> T *newArray(unsigned int n)
{
    if (n == 0)
        return nullptr;
    return new (std::nothrow) T[n];
}
} // namespace

char *vmNewChar(unsigned int n) { return newArray<char>(n); }
unsigned char *vmNewUnsignedChar(unsigned int n) { return newArray<unsigned char>(n); }

unsigned char *vmNewZeroedMemory(unsigned int n)
{
    if (n == 0)
        return nullptr;
    return new (std::nothrow) unsigned char[n]();
}

uint16_t *vmNewUint16(unsigned int n) { return newArray<uint16_t>(n); }
uint32_t *vmNewUint32(unsigned int n) { return newArray<uint32_t>(n); }
int64_t *vmNewInt64(unsigned int n) { return newArray<int64_t>(n); }

void c_vmDeleteChar(char *p) { delete[] p; }
void c_vmDeleteChar(unsigned char *p) { delete[] p; }
void c_vmDeleteChar(uint16_t *p) { delete[] p; }
void c_vmDeleteChar(uint32_t *p) { delete[] p; }
void c_vmDeleteChar(int64_t *p) { delete[] p; }

// ---------------------------------------------------------------------------------------
// Comparison

int vmStrCmp(const char *a, const char *b)
{
    const unsigned char *pa = (const unsigned char *)orEmpty(a);
    const unsigned char *pb = (const unsigned char *)orEmpty(b);
    while (*pa && *pa == *pb) {
        pa++;
        pb++;
    }
    return (int)*pa - (int)*pb;
}

int vmStrNCmp(const char *a, const char *b, unsigned int n)
{
    return strncmp(orEmpty(a), orEmpty(b), n);
}

int vmStrICmp(const char *a, const char *b)
{
    const unsigned char *pa = (const unsigned char *)orEmpty(a);
    const unsigned char *pb = (const unsigned char *)orEmpty(b);
    for (;;) {
        int ca = foldAscii(*pa++);
        int cb = foldAscii(*pb++);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int vmStrNICmp(const char *a, const char *b, unsigned int n)
{
    return asciiCaseCompareN(orEmpty(a), orEmpty(b), n);
}

bool vmStrEqualsIgnoreCase(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    const unsigned char *pa = (const unsigned char *)a;
    const unsigned char *pb = (const unsigned char *)b;
    for (;;) {
        unsigned char ca = foldLatin1(*pa++);
        unsigned char cb = foldLatin1(*pb++);
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

bool vmStrEqualsIgnoreCaseN(const char *a, const char *b, int n)
{
    if (!a || !b)
        return false;
    const unsigned char *pa = (const unsigned char *)a;
    const unsigned char *pb = (const unsigned char *)b;
    for (int i = 0; i < n; i++) {
        unsigned char ca = foldLatin1(pa[i]);
        unsigned char cb = foldLatin1(pb[i]);
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
    return true;
}

namespace {
int compareNoCase(const char *a, const char *b, long long n)
{
    const unsigned char *pa = (const unsigned char *)orEmpty(a);
    const unsigned char *pb = (const unsigned char *)orEmpty(b);
    for (long long i = 0; i < n; i++) {
        unsigned char ua = foldLatin1(pa[i]);
        unsigned char ub = foldLatin1(pb[i]);
        if (ua != ub) {
            // A terminator sorts first (a proper prefix comes before the longer text).
            if (ua == 0)
                return -1;
            if (ub == 0)
                return 1;
            int sa = (int)(signed char)ua;
            int sb = (int)(signed char)ub;
            return sa < sb ? -1 : 1;
        }
        if (ua == 0)
            return 0;
    }
    return 0;
}
} // namespace

int vmStrCompareNoCase(const char *a, const char *b)
{
    return compareNoCase(a, b, (long long)1 << 62);
}

int vmStrNCompareNoCase(const char *a, const char *b, int n)
{
    if (n <= 0)
        return 0;
    return compareNoCase(a, b, n);
}

namespace {

bool segmentEquals(const char *text, const char *seg, size_t len, bool caseSensitive)
{
    if (caseSensitive)
        return memcmp(text, seg, len) == 0;
    return asciiCaseCompareN(text, seg, (unsigned int)len) == 0;
}

} // namespace

bool wildcardMatch(const char *text, const char *pattern, bool caseSensitive)
{
    if (!text || !pattern)
        return false;
    if (*text == 0) {
        while (*pattern == '*')
            pattern++;
        return *pattern == 0;
    }
    if (*pattern == 0)
        return false;

    const char *star = strchr(pattern, '*');
    if (!star) {
        return caseSensitive ? strcmp(text, pattern) == 0 : vmStrICmp(text, pattern) == 0;
    }

    size_t textLen = strlen(text);
    const char *textEnd = text + textLen;

    // The part before the first star anchors the start of the text.
    size_t prefixLen = (size_t)(star - pattern);
    if (prefixLen > textLen || !segmentEquals(text, pattern, prefixLen, caseSensitive))
        return false;
    text += prefixLen;
    pattern = star;

    for (;;) {
        while (*pattern == '*')
            pattern++;
        if (*pattern == 0)
            return true;
        size_t remaining = (size_t)(textEnd - text);
        const char *next = strchr(pattern, '*');
        if (!next) {
            // The last segment anchors the end of the text.
            size_t segLen = strlen(pattern);
            if (remaining < segLen)
                return false;
            return segmentEquals(textEnd - segLen, pattern, segLen, caseSensitive);
        }
        size_t segLen = (size_t)(next - pattern);
        if (remaining < segLen)
            return false;
        const char *found = nullptr;
        for (const char *p = text; p + segLen <= textEnd; p++) {
            if (segmentEquals(p, pattern, segLen, caseSensitive)) {
                found = p;
                break;
            }
        }
        if (!found)
            return false;
        text = found + segLen;
        pattern = next;
    }
}

// ---------------------------------------------------------------------------------------
// Search

char *vmStrChr(const char *s, int c)
{
    if (!s)
        return nullptr;
    return const_cast<char *>(strchr(s, c));
}

char *vmStrrChr(const char *s, int c)
{
    if (!s)
        return nullptr;
    return const_cast<char *>(strrchr(s, c));
}

char *vmStrChr2(const char *s, int c1, int c2)
{
    if (!s)
        return nullptr;
    const char *p = strchr(s, c1);
    if (!p)
        p = strchr(s, c2);
    return const_cast<char *>(p);
}

char *vmStrStr(const char *s, const char *t)
{
    if (!s)
        return nullptr;
    return const_cast<char *>(strstr(s, orEmpty(t)));
}

char *vmStrStrN(const char *s, const char *t, unsigned int max)
{
    if (!s)
        return nullptr;
    if (!t || *t == 0 || max == 0)
        return const_cast<char *>(s);
    size_t tLen = strlen(t);
    if (tLen > max)
        return nullptr;
    const char *last = s + (max - tLen);
    for (const char *p = s; p <= last; p++) {
        if (*p == *t && memcmp(p, t, tLen) == 0)
            return const_cast<char *>(p);
    }
    return nullptr;
}

namespace {

// Does t (folded) match at p? Stops at the terminator of p, which never matches a byte of t.
inline bool foldedPrefix(const unsigned char *p, const unsigned char *t)
{
    for (; *t; p++, t++) {
        if (*p == 0 || foldLatin1(*p) != foldLatin1(*t))
            return false;
    }
    return true;
}

} // namespace

char *stristr(const char *s, const char *t)
{
    if (!s || !t || *s == 0 || *t == 0)
        return nullptr;
    const unsigned char *ut = (const unsigned char *)t;
    unsigned char first = foldLatin1(*ut);
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        if (foldLatin1(*p) == first && foldedPrefix(p, ut))
            return (char *)p;
    }
    return nullptr;
}

char *stristrN(const char *s, const char *t, unsigned int max)
{
    if (!s || !t || *s == 0 || *t == 0 || max == 0)
        return nullptr;
    const unsigned char *ut = (const unsigned char *)t;
    unsigned char first = foldLatin1(*ut);
    const unsigned char *p = (const unsigned char *)s;
    for (unsigned int i = 0; i <= max && p[i]; i++) {
        if (foldLatin1(p[i]) == first && foldedPrefix(p + i, ut))
            return (char *)(p + i);
        if (i == max)
            break;
    }
    return nullptr;
}

uint16_t *stristrU(const uint16_t *hay, unsigned int hayLen, const uint16_t *t,
                   unsigned int tLen)
{
    if (!hay || !t || tLen == 0 || tLen > hayLen)
        return nullptr;
    unsigned int lastStart = hayLen - tLen;
    uint16_t first = upperToLowerBasic(t[0]);
    for (unsigned int i = 0; i <= lastStart; i++) {
        if (upperToLowerBasic(hay[i]) != first)
            continue;
        unsigned int k = 1;
        while (k < tLen && upperToLowerBasic(hay[i + k]) == upperToLowerBasic(t[k]))
            k++;
        if (k == tLen)
            return const_cast<uint16_t *>(hay + i);
    }
    return nullptr;
}

unsigned char *vm_binstrstr(const unsigned char *data, unsigned int len, const char *t)
{
    if (!data || !t || len == 0)
        return nullptr;
    size_t tLen = strlen(t);
    if (tLen == 0)
        return const_cast<unsigned char *>(data);
    if (tLen > len)
        return nullptr;
    const unsigned char *last = data + (len - tLen);
    unsigned char first = (unsigned char)t[0];
    for (const unsigned char *p = data; p <= last; p++) {
        if (*p == first && memcmp(p, t, tLen) == 0)
            return const_cast<unsigned char *>(p);
    }
    return nullptr;
}

bool vmContainsXmlEnt3(const char *s)
{
    if (!s)
        return false;
    for (; *s; s++) {
        if (*s == '<' || *s == '>' || *s == '&')
            return true;
    }
    return false;
}

bool vm_is7bit(const char *s)
{
    if (!s)
        return true;
    for (; *s; s++) {
        if ((unsigned char)*s >= 0x80)
            return false;
    }
    return true;
}

} // namespace velmora
