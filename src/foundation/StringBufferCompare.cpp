// StringBuffer comparing, trimming, truncating, case mapping and number reading, the
// number and environment appenders vm_ftoa and vmGetEnv, and the default byte-string
// comparator of VelmoraQSorter. All of these work in place and never allocate, except
// canonicalizeHexString, which may grow the text.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

// Only the 26 ASCII letters are folded, whatever the locale; bytes from 0x80 up come back
// unchanged.
static inline unsigned char asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : c; }

// True when n bytes of a and b are equal with ASCII letters folded.
static bool memEqualsAsciiNoCase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (asciiLower((unsigned char)a[i]) != asciiLower((unsigned char)b[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Comparing.

bool StringBuffer::equals(const char *s) const
{
    // A null s compares as the empty string. The comparison ends at the first NUL, unlike the
    // overload below, which goes by the stored length.
    return strcmp(m_str, s ? s : "") == 0;
}

bool StringBuffer::equals(const StringBuffer &other) const
{
    if (&other == this)
        return true;
    // The other buffer's text and length are read only after this check has accepted it.
    if (!sourceIsValid(other))
        return false;
    // The length test comes first, so memcmp reads the same number of bytes from both texts. NULs
    // inside the text are compared like other bytes.
    return m_length == other.m_length && memcmp(m_str, other.m_str, m_length) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char *s) const
{
    if (!s)
        s = "";
    // Most calls compare a field name with a list of names and differ at the first byte:
    // two ASCII bytes that differ after ASCII case folding differ in every locale, so the
    // library call is skipped for them.
    const unsigned char a = (unsigned char)m_str[0], b = (unsigned char)s[0];
    // An empty text has NUL as its first byte, so an empty text against "Host" is settled here
    // too. When either byte is 0x80 or above, the decision is left to vmStrICmp.
    if (a < 0x80 && b < 0x80 && asciiLower(a) != asciiLower(b))
        return false;
    return vmStrICmp(m_str, s) == 0;
}

bool StringBuffer::equalsIgnoreCase2(const char *s, unsigned n) const
{
    // A null s equals only an empty text with n 0. With a non-null s, an n of 0 gives false, even
    // for an empty text.
    if (!s)
        return m_length == 0 && n == 0;
    if (n == 0 || m_length != n)
        return false;
    return vmStrNICmp(m_str, s, n) == 0;
}

bool StringBuffer::equalsIgnoreCase(const StringBuffer &other) const
{
    if (&other == this)
        return true;
    if (!sourceIsValid(other))
        return false;
    // Only ASCII letters are folded here, so bytes from 0x80 up must match exactly; the overload
    // taking a C string leaves such bytes to vmStrICmp.
    return m_length == other.m_length && memEqualsAsciiNoCase(m_str, other.m_str, m_length);
}

int StringBuffer::compare(const char *s) const
{
    return vmStrCmp(m_str, s);
}

int StringBuffer::compareNoCase(const char *s) const
{
    return vmStrICmp(m_str, s);
}

bool StringBuffer::beginsWith(const char *s) const
{
    if (!s)
        return false;
    // An empty prefix compares zero bytes and so matches, while a null one has already given
    // false.
    return strncmp(m_str, s, strlen(s)) == 0;
}

bool StringBuffer::beginsWithIgnoreCase(const char *s) const
{
    if (!s)
        return false;
    return vmStrNICmp(m_str, s, strlen(s)) == 0;
}

bool StringBuffer::beginsWithN(const char *s, unsigned n) const
{
    if (!s)
        return false;
    if (n == 0)
        return true;
    // The length test must come before memcmp, which would otherwise read past the text. Since n
    // is given, the prefix may hold NULs and need not be terminated.
    return n <= m_length && memcmp(m_str, s, n) == 0;
}

bool StringBuffer::beginsWithIgnoreCaseN(const char *s, unsigned n) const
{
    if (!s)
        return false;
    if (n == 0)
        return true;
    return n <= m_length && memEqualsAsciiNoCase(m_str, s, n);
}

bool StringBuffer::endsWith(const char *s) const
{
    if (!s)
        return false;
    size_t n = strlen(s);
    // Testing n against the length first keeps the unsigned m_length - n from wrapping to a huge
    // offset.
    return n <= m_length && memcmp(m_str + m_length - n, s, n) == 0;
}

bool StringBuffer::endsWithIgnoreCase(const char *s) const
{
    if (!s)
        return false;
    size_t n = strlen(s);
    return n <= m_length && memEqualsAsciiNoCase(m_str + m_length - n, s, n);
}

bool StringBuffer::containsSubstring(const char *s) const
{
    // An empty s is found at the start and gives true; a null s gives false. The search ends at
    // the first NUL in the text.
    return s && strstr(m_str, s) != nullptr;
}

bool StringBuffer::containsSubstringNoCase(const char *s) const
{
    return s && stristr(m_str, s) != nullptr;
}

int StringBuffer::indexOf(const char *s) const
{
    const char *p = s ? strstr(m_str, s) : nullptr;
    // The result is a byte offset from the start of the text, or -1 when s is null or does not
    // occur.
    return p ? (int)(p - m_str) : -1;
}

int StringBuffer::indexOfNoCase(const char *s) const
{
    const char *p = stristr(m_str, s);
    return p ? (int)(p - m_str) : -1;
}

bool StringBuffer::containsChar(char c) const
{
    // strchr also finds the terminating NUL, so without the test of c a search for 0 would succeed
    // on a text that holds none.
    return m_length != 0 && c != 0 && strchr(m_str, c) != nullptr;
}

bool StringBuffer::matches(const char *pattern, bool caseSensitive) const
{
    return pattern && wildcardMatch(m_str, pattern, caseSensitive);
}

// ---------------------------------------------------------------------------------------
// Trimming and truncating.

namespace {

inline bool isSpTab(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool isWs(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isCrLf(unsigned char c) { return c == '\r' || c == '\n'; }
inline bool isTrim3(unsigned char c)
{
    return c == '"' || c == '\'' || c == '*' || c == '-' || c == '/' || c == '@';
}

} // namespace

// Removes the leading run (moving the rest to the front) and the trailing run (writing
// NULs from the end backwards) of bytes for which inSet holds; returns the bytes removed.
template <typename Pred>
static unsigned trimRuns(char *str, unsigned &length, bool front, bool back, Pred inSet)
{
    unsigned before = length;
    // The back goes first, so that the front pass has fewer bytes to move. A text made up wholly
    // of set bytes is emptied here, and the front pass is then skipped.
    if (back) {
        while (length > 0 && inSet((unsigned char)str[length - 1]))
            str[--length] = 0;
    }
    if (front && length > 0) {
        unsigned k = 0;
        while (k < length && inSet((unsigned char)str[k]))
            k++;
        // For a space, a tab, "ab" and a space (length 5) trimmed at both ends, the back pass
        // leaves 4, k becomes 2, two bytes move to the front, and 3 is returned.
        if (k) {
            memmove(str, str + k, length - k);
            length -= k;
            str[length] = 0;
        }
    }
    return before - length;
}

unsigned StringBuffer::trim() { return trimRuns(m_str, m_length, true, true, isSpTab); }
unsigned StringBuffer::trim2() { return trimRuns(m_str, m_length, true, true, isWs); }
unsigned StringBuffer::trimRight2() { return trimRuns(m_str, m_length, false, true, isWs); }
// Whitespace is not in this set, so a space next to a quote or dash stops the trimming on that
// side.
unsigned StringBuffer::trim3() { return trimRuns(m_str, m_length, true, true, isTrim3); }
unsigned StringBuffer::trimTrailingCRLFs() { return trimRuns(m_str, m_length, false, true, isCrLf); }

// Compacts in place, the write index w never passing the read index r. Each whitespace run becomes
// one space, including a run at either end, which is shortened but not removed. For "a", space,
// CR, LF, space, "b" the text becomes "a b" and 3 is returned.
unsigned StringBuffer::trimInsideSpaces()
{
    unsigned before = m_length;
    unsigned w = 0;
    bool prevSpace = false;
    for (unsigned r = 0; r < m_length; r++) {
        char c = m_str[r];
        if (isWs((unsigned char)c))
            c = ' ';
        if (c == ' ' && prevSpace)
            continue;
        prevSpace = c == ' ';
        m_str[w++] = c;
    }
    m_length = w;
    m_str[w] = 0;
    return before - w;
}

bool StringBuffer::trimBefore(char c, bool removeChar)
{
    const char *p = (const char *)memchr(m_str, (unsigned char)c, m_length);
    if (!p)
        return false;
    // With "key=val" and '=', the offset is 3: k is 4 when the character goes too, leaving "val",
    // and 3 otherwise, leaving "=val".
    unsigned k = (unsigned)(p - m_str) + (removeChar ? 1 : 0);
    memmove(m_str, m_str + k, m_length - k);
    m_length -= k;
    m_str[m_length] = 0;
    return true;
}

bool StringBuffer::trimAfter(char c, bool removeChar)
{
    // The cut is at the last occurrence, whereas trimBefore cuts at the first. With "a/b/c" and
    // '/', the result is "a/b" or, when the character is kept, "a/b/".
    const char *p = findLastChar(c);
    if (!p)
        return false;
    truncateTo((unsigned)(p - m_str) + (removeChar ? 0 : 1));
    return true;
}

void StringBuffer::chopAt(unsigned n)
{
    truncateTo(n);
}

void StringBuffer::rollback(unsigned n)
{
    // n is the length to keep, and an n at or above the current length changes nothing. Each
    // dropped byte is overwritten with NUL, not just the first.
    while (m_length > n)
        m_str[--m_length] = 0;
}

void StringBuffer::shorten(unsigned n)
{
    // Here n is the number of bytes to drop, not the length to keep; the loop stops early once the
    // text is empty.
    while (n-- > 0 && m_length > 0)
        m_str[--m_length] = 0;
}

bool StringBuffer::chopAtFirstChar(char c)
{
    const char *p = (const char *)memchr(m_str, (unsigned char)c, m_length);
    if (!p)
        return false;
    truncateTo((unsigned)(p - m_str));
    return true;
}

bool StringBuffer::chopAtLastChar(char c)
{
    const char *p = findLastChar(c);
    if (!p)
        return false;
    truncateTo((unsigned)(p - m_str));
    return true;
}

bool StringBuffer::chopAtSubstr(const char *s, bool keepSubstr)
{
    // strstr finds an empty string at offset 0, which would cut away the whole text, so an empty s
    // counts as not found.
    if (!s || !*s)
        return false;
    const char *p = strstr(m_str, s);
    if (!p)
        return false;
    truncateTo((unsigned)(p - m_str) + (keepSubstr ? (unsigned)strlen(s) : 0));
    return true;
}

bool StringBuffer::removeChunk(unsigned pos, unsigned n)
{
    // The sum is taken in 64 bits so that it cannot wrap: pos 2 with n 0xFFFFFFFF would give 1 in
    // 32 bits and pass the test. A pos equal to the length fails even when n is 0.
    if (pos >= m_length || (unsigned long long)pos + n > m_length)
        return false;
    memmove(m_str + pos, m_str + pos + n, m_length - pos - n);
    m_length -= n;
    m_str[m_length] = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Case mapping.

static inline char lowerByte(char ch)
{
    unsigned char c = (unsigned char)ch;
    // Besides A to Z, the single bytes 0xC0 to 0xDF move up by 0x20, so 0xC9 becomes 0xE9. No
    // locale is consulted.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        return (char)(c + 0x20);
    return ch;
}

static inline char upperByte(char ch)
{
    unsigned char c = (unsigned char)ch;
    // The reverse shift covers a to z and the bytes 0xE0 to 0xFF, so 0xE9 becomes 0xC9.
    if ((c >= 'a' && c <= 'z') || c >= 0xE0)
        return (char)(c - 0x20);
    return ch;
}

// The pointer and length are read once: stores through a char pointer could otherwise
// alias them and make every step reload both.
void StringBuffer::toLowerCase()
{
    char *p = m_str;
    const unsigned n = m_length;
    for (unsigned i = 0; i < n; i++)
        p[i] = lowerByte(p[i]);
}

void StringBuffer::toUpperCase()
{
    char *p = m_str;
    const unsigned n = m_length;
    for (unsigned i = 0; i < n; i++)
        p[i] = upperByte(p[i]);
}

void StringBuffer::toLowerFirstChar()
{
    if (m_length)
        m_str[0] = lowerByte(m_str[0]);
}

// ---------------------------------------------------------------------------------------
// Numbers.

int StringBuffer::intValue() const
{
    return m_length ? vmIntValue(m_str) : 0;
}

unsigned StringBuffer::uintValue() const
{
    return m_length ? vmUIntValue(m_str) : 0;
}

long long StringBuffer::int64Value() const
{
    if (m_length == 0)
        return 0;
    long long v = 0;
    // The second argument points at the last character, not past it, which is why an empty text
    // has to return earlier. The parser's own result is not passed on to the caller.
    vmParseDecimalInt64(m_str, m_str + m_length - 1, v);
    return v;
}

double StringBuffer::doubleValue() const
{
    return m_length ? vm_atof(m_str) : 0.0;
}

unsigned StringBuffer::hexValueUint32(const char *s)
{
    if (!s)
        return 0;
    unsigned v = 0;
    // Reading stops at the first byte that is not a hex digit, the NUL included: "1Fz" gives 31,
    // and "0x1F" gives 0 because the x ends it.
    for (;; s++) {
        unsigned char c = (unsigned char)*s;
        unsigned d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        // Only the last eight digits survive the shifts, so "123456789" gives 0x23456789.
        v = (v << 4) | d;
    }
    return v;
}

bool StringBuffer::canonicalizeHexString()
{
    if (m_length % 2 == 0)
        return true;
    // A leading zero keeps the value while making the digits pair up: "ABC" becomes "0ABC". The
    // characters themselves are not checked.
    return prepend("0");
}

// ---------------------------------------------------------------------------------------
// Free functions.

bool vm_ftoa(double x, int digits, StringBuffer &sb)
{
    if (isnan(x))
        return sb.append("nan");
    if (isinf(x))
        return sb.append(x < 0 ? "-inf" : "inf");
    // The cap keeps digits within kScale and the fraction within buf.
    if (digits > 4)
        digits = 4;
    bool ok = true;
    if (x < 0) {
        ok = sb.appendChar('-');
        x = -x;
    }
    // The fraction is cut, not rounded: 3.0625 with 3 digits splits into 3 and 0.0625, scales to
    // 62.5, becomes 62 and is written as "3.062".
    double ip = trunc(x);
    double frac = x - ip;
    // The limit lies below the largest long long (about 9.22e18), so the cast is defined; larger
    // values are printed by the C formatter.
    if (ip < 9.0e18) {
        ok = ok && sb.appendInt64((long long)ip);
    } else {
        // The largest double has 309 digits before the point, so 400 bytes hold it with its
        // terminator.
        char buf[400];
        vm_snprintf(buf, sizeof(buf), "%.0f", ip);
        ok = ok && sb.append(buf);
    }
    ok = ok && sb.appendChar('.');
    if (digits <= 0)
        return ok && sb.appendChar('0');
    static const double kScale[5] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    long long f = (long long)(kScale[digits] * frac);  // 0 <= f < 10^digits
    char buf[8];
    // Filling from the right keeps the leading zeros of the fraction: 62 with 3 digits becomes
    // "062".
    for (int i = digits - 1; i >= 0; i--) {
        buf[i] = (char)('0' + (int)(f % 10));
        f /= 10;
    }
    buf[digits] = 0;
    return ok && sb.append(buf);
}

bool vmGetEnv(const char *name, StringBuffer &sb)
{
    if (!name)
        return false;
    const char *v = getenv(name);
    if (!v)
        return false;
    // The value is added after what sb already holds; an unset variable returns earlier and leaves
    // sb as it was.
    return sb.append(v);
}

// ---------------------------------------------------------------------------------------
// Default comparator of the library's quicksort: the elements are StringBuffer pointers.

static int compareSbElements(const void *a, const void *b)
{
    if (!a || !b)
        return 0;
    // The sort passes the addresses of the elements, and each element is itself a pointer, hence
    // the double indirection.
    const StringBuffer *sa = *(const StringBuffer *const *)a;
    const StringBuffer *sb = *(const StringBuffer *const *)b;
    if (!sa || !sb)
        return 0;
    return sa->compare(sb->getString());
}

int VelmoraQSorter::qsortCompare(int mode, const void *a, const void *b)
{
    // Mode 1 sorts ascending, and mode 2 sorts descending by swapping the arguments. With another
    // mode each pair compares equal, so no order is imposed.
    if (mode == 1)
        return compareSbElements(a, b);
    if (mode == 2)
        return compareSbElements(b, a);
    return 0;
}

int VelmoraQSorter::compareSbAscending(const void *a, const void *b)
{
    return compareSbElements(a, b);
}

int VelmoraQSorter::compareSbDescending(const void *a, const void *b)
{
    return compareSbElements(b, a);
}

} // namespace velmora
