// StringBuffer: replacing, removing and keeping bytes by class, tests on the whole text,
// English plural and singular forms and proper case, indenting, the last path component,
// system error texts, environment expansion and putting back ISO-2022 runs.
//
// Most operations work byte by byte in place and never allocate. Case rules for the upper
// half (Latin-1) are applied only to text that is not UTF-8, so multi-byte sequences are
// never altered.
#include "foundation/StringBuffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "encoding/Utf.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/SbTextUtil.h"
#include "system/Psdk.h"

namespace velmora {

namespace {
inline bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isAlnum(unsigned char c) { return sbtext::isAsciiAlpha(c) || sbtext::isDigit(c); }
} // namespace

// Keeps the bytes for which keep() holds; returns the number removed.
template <typename Keep>
static unsigned filterBytes(char *s, unsigned &len, Keep keep)
{
    unsigned w = 0;
    for (unsigned r = 0; r < len; r++) {
        if (keep((unsigned char)s[r])) s[w++] = s[r];
    }
    unsigned removed = len - w;
    if (removed) {
        memset(s + w, 0, removed);
        len = w;
    }
    return removed;
}

// ---------------------------------------------------------------------------------------
// Replacement

// Both passes start at the first occurrence, found by one library search: most texts have
// none, and are then left without a byte-by-byte pass.
unsigned StringBuffer::replaceCharAnsi(char from, char to)
{
    const char *first = m_length ? (const char *)memchr(m_str, from, m_length) : nullptr;
    if (!first)
        return 0;
    unsigned n = 0;
    for (unsigned i = (unsigned)(first - m_str); i < m_length; i++) {
        if (m_str[i] == from) {
            m_str[i] = to;
            n++;
        }
    }
    return n;
}

static unsigned replaceFromSet(char *s, unsigned len, const char *set, unsigned setLen, char to)
{
    if (!set) return 0;
    bool in[256] = {};
    for (unsigned i = 0; i < setLen; i++) in[(unsigned char)set[i]] = true;
    unsigned n = 0;
    for (unsigned i = 0; i < len; i++) {
        if (in[(unsigned char)s[i]]) {
            s[i] = to;
            n++;
        }
    }
    return n;
}

unsigned StringBuffer::replaceChar5(const char *set, char to) { return replaceFromSet(m_str, m_length, set, 5, to); }
unsigned StringBuffer::replaceChar10(const char *set, char to) { return replaceFromSet(m_str, m_length, set, 10, to); }
unsigned StringBuffer::replaceChar20(const char *set, char to) { return replaceFromSet(m_str, m_length, set, 20, to); }

void StringBuffer::replaceModBase64Chars()
{
    for (unsigned i = 0; i < m_length; i++) {
        if (m_str[i] == '-') m_str[i] = '+';
        else if (m_str[i] == '_') m_str[i] = '/';
    }
}

void StringBuffer::replaceNullsWithSpaces()
{
    for (unsigned i = 0; i < m_length; i++) {
        if (m_str[i] == 0) m_str[i] = ' ';
    }
}

// ---------------------------------------------------------------------------------------
// Removal

void StringBuffer::eliminateChar(char c, unsigned from)
{
    if (from >= m_length) return;
    unsigned tail = m_length - from;
    filterBytes(m_str + from, tail, [c](unsigned char b) { return b != (unsigned char)c; });
    m_length = from + tail;
}

unsigned StringBuffer::removeCharOccurances(char c)
{
    const char *first = m_length ? (const char *)memchr(m_str, c, m_length) : nullptr;
    if (!first)
        return 0;
    const unsigned at = (unsigned)(first - m_str);
    unsigned rest = m_length - at;
    const unsigned removed = filterBytes(m_str + at, rest, [c](unsigned char b) { return b != (unsigned char)c; });
    m_length = at + rest;
    return removed;
}

unsigned StringBuffer::removeCtrl()
{
    return filterBytes(m_str, m_length, [](unsigned char b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; });
}

void StringBuffer::removeFws()
{
    filterBytes(m_str, m_length, [](unsigned char b) { return !isWs((char)b); });
}

void StringBuffer::drop8bitChars()
{
    filterBytes(m_str, m_length, [](unsigned char b) { return b < 0x80; });
}

void StringBuffer::dropNonNumeric()
{
    filterBytes(m_str, m_length, [](unsigned char b) { return sbtext::isDigit(b) || b == ' '; });
}

void StringBuffer::removeInvalidXmlTagChars()
{
    filterBytes(m_str, m_length, [](unsigned char b) {
        return isAlnum(b) || b >= 0x80 || b == '!' || b == '-' || b == '.' || b == ':' || b == '_';
    });
}

void StringBuffer::removeInvalidFilenameChars()
{
    filterBytes(m_str, m_length, [](unsigned char b) { return b != '<' && b != '>' && b != '?' && b != '|' && b != '*'; });
    replaceCharAnsi('\\', '/');
}

void StringBuffer::toAlphaNumUsAscii()
{
    for (unsigned i = 0; i < m_length; i++) {
        unsigned char b = (unsigned char)m_str[i];
        if (isAlnum(b)) continue;
        if (b >= 0x80 && isAlnum((unsigned char)(b - 0x80))) m_str[i] = (char)(b - 0x80);
        else m_str[i] = '0';
    }
}

void StringBuffer::unescape()
{
    char *s = m_str;
    unsigned w = 0;
    for (unsigned r = 0; r < m_length; r++) {
        if (s[r] == '\\') {
            if (r + 1 >= m_length) break;
            r++;
        }
        s[w++] = s[r];
    }
    if (w != m_length) {
        memset(s + w, 0, m_length - w);
        m_length = w;
    }
}

// ---------------------------------------------------------------------------------------
// Predicates

bool StringBuffer::allWhitespace() const
{
    for (unsigned i = 0; i < m_length; i++) {
        if (!isWs(m_str[i])) return false;
    }
    return true;
}

bool StringBuffer::containsAnyOf(const char *set) const
{
    if (!set || !*set || m_length == 0) return false;
    bool in[256] = {};
    for (const char *p = set; *p; p++) in[(unsigned char)*p] = true;
    for (unsigned i = 0; i < m_length; i++) {
        if (in[(unsigned char)m_str[i]]) return true;
    }
    return false;
}

bool StringBuffer::containsCharInRange(unsigned char lo, unsigned char hi) const
{
    for (unsigned i = 0; i < m_length; i++) {
        unsigned char b = (unsigned char)m_str[i];
        if (b >= lo && b <= hi) return true;
    }
    return false;
}

unsigned StringBuffer::countCharOccurances(char c) const
{
    unsigned n = 0;
    for (unsigned i = 0; i < m_length; i++) n += m_str[i] == c;
    return n;
}

bool StringBuffer::isValidUtf8() const
{
    return _vmUtf::isValidUtf8((const unsigned char *)m_str, m_length, 0);
}

bool StringBuffer::isIpAddr() const
{
    unsigned n = m_length < 120 ? m_length : 120;
    for (unsigned i = 0; i < n; i++) {
        char c = m_str[i];
        if (!sbtext::isDigit((unsigned char)c) && c != '.' && c != ' ' && c != '\t') return false;
    }
    return true;
}

bool StringBuffer::is7bit(unsigned n) const
{
    unsigned lim = (n == 0 || n >= m_length) ? m_length : n;
    return sbtext::allBelow0x80((const unsigned char *)m_str, lim);
}

bool StringBuffer::is7bitAlpha(unsigned n)
{
    unsigned lim = (n == 0 || n >= m_length) ? m_length : n;
    for (unsigned i = 0; i < lim; i++) {
        if (!sbtext::isAsciiAlpha((unsigned char)m_str[i])) return false;
    }
    return true;
}

bool StringBuffer::isDecimalNumber(bool allowPoint)
{
    bool point = false;
    for (unsigned i = 0; i < m_length; i++) {
        char c = m_str[i];
        if (sbtext::isDigit((unsigned char)c)) continue;
        if (c == '.' && allowPoint && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

bool StringBuffer::isAllCaps()
{
    for (unsigned i = 0; i < m_length; i++) {
        if (m_str[i] >= 'a' && m_str[i] <= 'z') return false;
    }
    return true;
}

bool StringBuffer::isAlphaNumeric(int, char c)
{
    unsigned char b = (unsigned char)c;
    return isAlnum(b) || b == '_' || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
}

bool StringBuffer::isCidChar(char c)
{
    unsigned char b = (unsigned char)c;
    if (isAlnum(b) || (b >= 0xC0 && b != 0xD7 && b != 0xF7)) return true;
    return b && strchr("!%&-./:;?@_", b) != nullptr;
}

void StringBuffer::countImprobableAnsiChars(unsigned &highBytes, unsigned &improbable) const
{
    highBytes = 0;
    improbable = 0;
    for (unsigned i = 0; i < m_length; i++) {
        unsigned char b = (unsigned char)m_str[i];
        if (b < 0x80) continue;
        highBytes++;
        if (b == 0x81 || b == 0x83 || (b >= 0x85 && b <= 0x8C) || (b >= 0xA4 && b <= 0xA8) ||
            (b >= 0xAA && b <= 0xAD) || (b >= 0xAF && b <= 0xBF))
            improbable++;
    }
}

// ---------------------------------------------------------------------------------------
// Word forms

bool StringBuffer::pluralize()
{
    unsigned n = m_length;
    if (n == 0) return true;
    char last = m_str[n - 1];
    char prev = n >= 2 ? m_str[n - 2] : 0;
    if (last == 's') return true;
    if (last == 'x' || last == 'z') return append("es");
    if (last == 'h' && (prev == 'c' || prev == 's')) return append("es");
    if (last == 'y' && n >= 2 && !strchr("aeiou", prev)) {
        truncateTo(n - 1);
        return append("ies");
    }
    if (last == 'f') {
        truncateTo(n - 1);
        return append("ves");
    }
    if (last == 'e' && prev == 'f') {
        truncateTo(n - 2);
        return append("ves");
    }
    return append("s");
}

bool StringBuffer::unpluralize()
{
    unsigned n = m_length;
    if (n == 0 || m_str[n - 1] != 's') return true;
    char X = n >= 2 ? m_str[n - 2] : 0;
    char W = n >= 3 ? m_str[n - 3] : 0;
    char V = n >= 4 ? m_str[n - 4] : 0;
    if (n >= 2 && (sbtext::isDigit((unsigned char)X) || X == 'a' || X == 'i' || X == 'o' || X == 'u')) return true;
    if (n == 2 || n == 3) {
        truncateTo(n - 1);
        return true;
    }
    if (n == 1) return true;
    auto dropS = [&]() { truncateTo(n - 1); return true; };
    auto dropEs = [&]() { truncateTo(n - 2); return true; };
    switch (W) {
    case 'a':
        if (X == 's') return true;
        if (X == 'y') {
            static const char kAlways[] = "always";
            bool always = n == 6;
            for (unsigned i = 0; always && i < 6; i++)
                always = sbtext::asciiLower((unsigned char)m_str[i]) == kAlways[i];
            if (always) return true;
            return dropS();
        }
        return dropS();
    case 'e':
    case 'u':
        if (X == 's') return true;
        return dropS();
    case 'h':
        if (X == 'e') return dropEs();
        return dropS();
    case 'i':
        if (X == 's') return true;
        if (X == 'e') {
            truncateTo(n - 3);
            return appendChar('y');
        }
        return dropS();
    case 'o':
        if (X == 's' || X == 'e') return true;
        return dropS();
    case 'v':
        if (X == 'e') {
            if (n > 4 && (V == 'e' || V == 'i' || V == 'o')) return dropS();
            truncateTo(n - 3);
            return appendChar('f');
        }
        return dropS();
    case 'x':
        if (X == 'a') return true;
        if (X == 'e') return dropEs();
        return dropS();
    case 'z':
        if (X == 'e') return V == 'i' ? dropS() : dropEs();
        return dropS();
    default:
        return dropS();
    }
}

void StringBuffer::toProperCase()
{
    bool latin1 = !sbtext::looksLikeUtf8((const unsigned char *)m_str, m_length);
    bool start = true;
    for (unsigned i = 0; i < m_length; i++) {
        unsigned char b = (unsigned char)m_str[i];
        if (start) {
            if (b >= 'a' && b <= 'z') m_str[i] = (char)(b - 32);
            // Latin-1 small letters (not the division sign 0xF7 or y-diaeresis 0xFF, whose
            // capitals lie elsewhere).
            else if (latin1 && b >= 0xE0 && b <= 0xFE && b != 0xF7) m_str[i] = (char)(b - 32);
        }
        start = b == ' ' || b == '\t' || b == '\n' || b == '-';
    }
}

// ---------------------------------------------------------------------------------------
// Other operations

bool StringBuffer::indent(char c, unsigned n)
{
    if (n == 0) return true;
    unsigned lfs = countCharOccurances('\n');
    uint64_t extra = (uint64_t)n * (lfs + 1);
    if ((uint64_t)m_length + extra + 1 > 0xFFFFFF00u) return false;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    if (!out.expectNumBytes((unsigned)(m_length + extra))) return false;
    char *d = out.m_str;
    memset(d, c, n);
    d += n;
    for (unsigned i = 0; i < m_length; i++) {
        *d++ = m_str[i];
        if (m_str[i] == '\n') {
            memset(d, c, n);
            d += n;
        }
    }
    *d = 0;
    out.m_length = (unsigned)(d - out.m_str);
    takeSb(out);
    return true;
}

bool StringBuffer::stripDirectory()
{
    unsigned n = m_length < 2048 ? m_length : 2048;
    int last = -1;
    for (unsigned i = 0; i < n; i++) {
        if (m_str[i] == '/' || m_str[i] == '\\') last = (int)i;
    }
    if (last < 0) return false;
    StringBuffer tail;
    tail.setSecureBuf(m_secure);
    if (!tail.appendRaw(m_str + last + 1, n - (unsigned)last - 1)) return false;
    takeSb(tail);
    return true;
}

bool StringBuffer::appendLastWindowsError(unsigned code)
{
    char buf[1024] = "x";
    unsigned k = PsdkWin32::formatMessage((int)code, buf, sizeof(buf));
    if (k == 0) {
        buf[0] = 'x';
        buf[1] = 0;
    }
    bool ok = append(buf);
    // Trim the whole string at both ends.
    unsigned a = 0, e = m_length;
    while (a < e && isWs(m_str[a])) a++;
    while (e > a && isWs(m_str[e - 1])) e--;
    if (a > 0) memmove(m_str, m_str + a, e - a);
    if (a > 0 || e < m_length) {
        memset(m_str + (e - a), 0, m_length - (e - a));
        m_length = e - a;
    }
    return ok;
}

bool StringBuffer::appendLastWindowsError()
{
    return appendLastWindowsError((unsigned)errno);
}

bool StringBuffer::envReplace()
{
    const char *s = m_str;
    unsigned len = m_length;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    bool found = false;
    unsigned i = 0;
    while (i < len) {
        const char *p1 = (const char *)memchr(s + i, '%', len - i);
        if (!p1) break;
        unsigned a = (unsigned)(p1 - s);
        const char *p2 = (const char *)memchr(s + a + 1, '%', len - a - 1);
        if (!p2) break;
        unsigned b = (unsigned)(p2 - s);
        found = true;
        if (!out.appendRaw(s + i, a - i)) return false;
        StringBuffer name;
        name.appendRaw(s + a + 1, b - a - 1);
        const char *v = getenv(name.getString());
        if (v && !out.append(v)) return false;
        i = b + 1;
    }
    if (!found) return true;
    if (i < len && !out.appendRaw(s + i, len - i)) return false;
    takeSb(out);
    return true;
}

bool StringBuffer::iso2022Restore(ExtPtrArraySb &runs)
{
    int n = runs.getSize();
    bool ok = true;
    for (int i = 0; i < n; i++) {
        StringBuffer *run = runs.sbAt(i);
        char ph[32];
        memcpy(ph, "VM_ISO2022_", 11);
        unsigned k = 11;
        char digits[12];
        unsigned d = 0;
        unsigned v = (unsigned)(i + 1);
        do { digits[d++] = (char)('0' + v % 10); v /= 10; } while (v);
        while (d) ph[k++] = digits[--d];
        long at = sbtext::findExact(m_str, m_length, ph, k);
        if (at < 0) continue;
        StringBuffer out;
        out.setSecureBuf(m_secure);
        ok = out.appendRaw(m_str, (unsigned)at) && ok;
        if (run) ok = out.append(*run) && ok;
        ok = out.appendRaw(m_str + at + k, m_length - (unsigned)at - k) && ok;
        if (ok) takeSb(out);
    }
    return ok;
}

} // namespace velmora
