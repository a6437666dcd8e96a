// XString: comparison, search, replacement and editing.
//
// Each operation builds the form it works in first. UTF-8 changes leave only the UTF-8 form
// ready; ANSI-first changes work in the ANSI form when it is ready (leaving only it ready);
// wide changes work in the UTF-16 form, counting 16-bit units (the wchar_t operations in the
// UTF-32 form, since wchar_t is UTF-32 here).
//
// Case-insensitive byte comparisons fold ASCII letters everywhere, and the Latin-1 letters
// (0xC0-0xDE <-> 0xE0-0xFE, without the multiplication and division signs) only in ANSI text
// of a single-byte Latin code page (1250, 1252, 28591, 28592): bytes of UTF-8 text are never
// folded as Latin-1. Non-ASCII UTF-8 and UTF-16 text is compared through the Unicode case
// mapping of its UTF-16 units.
#include <cctype>
#include <new>

#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "encoding/Utf.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "foundation/XStringInternal.h"
#include "system/Psdk.h"

namespace velmora {

using namespace xs;

namespace {

// Null counts as length 0, which lets callers treat null and empty strings alike.
inline unsigned cstrLen(const char *s) { return s ? (unsigned)strlen(s) : 0; }

inline const char *skipMark(const char *s)
{
    // The && chain stops at the first byte that differs, so a string shorter than three bytes is
    // not read past its terminator. Null is handed back as null.
    if (s && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB && (unsigned char)s[2] == 0xBF)
        return s + 3;
    return s;
}

// ANSI text of these code pages is folded as Latin-1 (and changes case in the ANSI form).
bool ansiIsLatin(int cp) { return cp == 1252 || cp == 28591 || cp == 1250 || cp == 28592; }

inline unsigned char foldByte(unsigned char b, bool latin1)
{
    if (b >= 'A' && b <= 'Z')
        return (unsigned char)(b + 32);
    // Upper and lower case lie 32 apart in this range: 0xC9 (É) becomes 0xE9 (é). 0xD7 is the
    // multiplication sign, which would otherwise turn into the division sign 0xF7.
    if (latin1 && b >= 0xC0 && b <= 0xDE && b != 0xD7)
        return (unsigned char)(b + 32);
    return b;
}

inline unsigned char upperByte(unsigned char b, bool latin1)
{
    if (b >= 'a' && b <= 'z')
        return (unsigned char)(b - 32);
    // The mirror of foldByte, leaving out the division sign 0xF7. 0xDF and 0xFF lie outside the
    // range and stay as they are.
    if (latin1 && b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return (unsigned char)(b - 32);
    return b;
}

// Both runs must hold at least n bytes; callers compare the lengths first.
bool bytesEqualNoCase(const unsigned char *a, const unsigned char *b, unsigned n, bool latin1)
{
    for (unsigned i = 0; i < n; i++) {
        if (foldByte(a[i], latin1) != foldByte(b[i], latin1))
            return false;
    }
    return true;
}

// First index of pat (m bytes) in text (n bytes), folding when asked; -1 when absent.
long findBytes(const unsigned char *text, unsigned n, const unsigned char *pat, unsigned m, bool noCase,
               bool latin1, unsigned from = 0)
{
    // An empty pattern is found at the starting position itself, so a search for it succeeds as
    // long as from lies within the text.
    if (m == 0)
        return from <= n ? (long)from : -1;
    if (m > n)
        return -1;
    // The bound is written as i + m <= n so that no subtraction of unsigned values can wrap. A
    // from beyond the last possible position simply runs no step.
    for (unsigned i = from; i + m <= n; i++) {
        if (noCase ? bytesEqualNoCase(text + i, pat, m, latin1) : memcmp(text + i, pat, m) == 0)
            return (long)i;
    }
    return -1;
}

inline unsigned short lower16(unsigned short u)
{
    // The case table is consulted only for units from 0x80 up; ASCII has its own short path.
    return u < 0x80 ? (unsigned short)vmAsciiToLower(u) : CaseMapping::upperToLower(u);
}

// Case-insensitive equality of two UTF-8 byte runs (the walk of equalsIgnoreCaseUtf8):
// ASCII bytes fold as ASCII, other characters by the lower-case mapping of their UTF-16
// unit. Invalid sequences match only the same bytes.
bool utf8EqualNoCase(const unsigned char *a, unsigned na, const unsigned char *b, unsigned nb)
{
    // Each side has its own index, because two characters that match may take different numbers of
    // bytes in UTF-8.
    unsigned i = 0, j = 0;
    for (;;) {
        // Equal only if both runs end together; one that is merely the beginning of the other is
        // rejected here or by the next test.
        if (j >= nb)
            return i >= na;
        if (i >= na)
            return false;
        unsigned char x = a[i], y = b[j];
        if (x < 0x80 && y < 0x80) {
            if (vmAsciiToLower(x) != vmAsciiToLower(y))
                return false;
            i++;
            j++;
            continue;
        }
        // An ASCII character never equals a non-ASCII one, even if the case mapping would link
        // them: the Kelvin sign U+212A does not match "k".
        if (x < 0x80 || y < 0x80)
            return false;
        unsigned lx, ly;
        uint32_t vx = _vmUtf::decodeUtf8Char(a + i, na - i, lx);
        uint32_t vy = _vmUtf::decodeUtf8Char(b + j, nb - j, ly);
        if (vx == _vmUtf::kInvalid || vy == _vmUtf::kInvalid) {
            if (lx != ly || memcmp(a + i, b + j, lx) != 0)
                return false;
        } else if (vx != vy) {
            // The case mapping takes 16-bit units only, so characters above U+FFFF have to be
            // identical: U+10400 and U+10428 count as different.
            if (vx > 0xFFFF || vy > 0xFFFF)
                return false;
            if (CaseMapping::upperToLower((unsigned short)vx) != CaseMapping::upperToLower((unsigned short)vy))
                return false;
        }
        i += lx;
        j += ly;
    }
}

// Case-insensitive equality of two runs of native UTF-16 units.
bool utf16EqualNoCase(const unsigned char *a, unsigned na, const unsigned char *b, unsigned nb)
{
    // Lengths are in units. The mapping turns one unit into one unit, so runs of different length
    // cannot be equal.
    if (na != nb)
        return false;
    for (unsigned k = 0; k < na; k++) {
        unsigned short x = (unsigned short)load16(a + 2 * k), y = (unsigned short)load16(b + 2 * k);
        if (x < 0x80 && y < 0x80) {
            if (vmAsciiToLower(x) != vmAsciiToLower(y))
                return false;
        } else if (x < 0x80 || y < 0x80) {
            // Same rule as in utf8EqualNoCase: ASCII and non-ASCII units are never equal.
            return false;
        } else if (CaseMapping::upperToLower(x) != CaseMapping::upperToLower(y)) {
            return false;
        }
    }
    return true;
}

// Replaces the first occurrence of from in sb, folding ASCII letters only; true when one was
// replaced.
bool replaceFirstNoCase(StringBuffer &sb, const char *from, const char *to)
{
    unsigned m = cstrLen(from);
    if (m == 0)
        return false;
    // Latin-1 folding is off because the bytes are UTF-8, where values from 0xC0 up are parts of
    // longer sequences.
    long at = findBytes((const unsigned char *)sb.getString(), sb.getSize(), (const unsigned char *)from, m,
                        true, false);
    if (at < 0)
        return false;
    // The result is put together in a second buffer, so a failed append leaves sb unchanged. In
    // "xABy" with "ab" replaced by "Q", at is 1 and m is 2: "x", "Q" and the last 4 - 1 - 2 = 1
    // byte give "xQy".
    StringBuffer out;
    out.setSecureBuf(sb.isSecureBuf());
    if (!out.appendN(sb.getString(), (unsigned)at) || !out.append(to) ||
        !out.appendN(sb.getString() + at + m, sb.getSize() - (unsigned)at - m))
        return false;
    sb.takeSb(out);
    return true;
}

// The text of a UTF-8 string in another code page, NUL-terminated.
void toCodePage(const char *utf8, unsigned n, int cp, StringBuffer &out)
{
    DataBuffer db;
    // The intermediate bytes hold the same text, so they inherit the secure setting that the
    // caller gave to out.
    db.setSecure(out.isSecureBuf());
    convertForm(65001, cp, utf8, n, db);
    out.weakClear();
    out.append(db);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Comparison

bool XString::equalsUtf8(const char *s)
{
    s = skipMark(s);
    // Null, an empty string and a lone byte-order mark all mean the empty text.
    if (!s || !*s)
        return isEmpty();
    buildUtf8();
    unsigned n = cstrLen(s);
    // Comparing lengths first keeps memcmp within both buffers.
    return n == m_utf8.getSize() && memcmp(m_utf8.getString(), s, n) == 0;
}

bool XString::equalsX(XString &other)
{
    if (&other == this)
        return true;
    // The form is chosen by what the other string has ready, so that as a rule only this one has
    // to be converted.
    if (other.m_utf8Ready) {
        buildUtf8();
        return m_utf8.getSize() == other.m_utf8.getSize() &&
               memcmp(m_utf8.getString(), other.m_utf8.getString(), m_utf8.getSize()) == 0;
    }
    if (other.m_wideReady) {
        // Brings this string to the same unit width as the other; after that both sides can be
        // compared as plain bytes.
        if (other.m_wideIsUtf16)
            buildUtf16();
        else
            buildUtf32();
        unsigned unit = m_wideIsUtf16 ? 2 : 4;
        unsigned a = wideUnits(), b = other.wideUnits();
        return a == b && memcmp(m_wide.getData2(), other.m_wide.getData2(), a * unit) == 0;
    }
    // Reached when the other string has neither UTF-8 nor a wide form ready; UTF-8 then serves as
    // the common form for both.
    buildUtf8();
    other.buildUtf8();
    return m_utf8.getSize() == other.m_utf8.getSize() &&
           memcmp(m_utf8.getString(), other.m_utf8.getString(), m_utf8.getSize()) == 0;
}

bool XString::equalsAnsi(const char *s)
{
    buildAnsi();
    // Without an ANSI form there is nothing to compare with, and the answer is false even for an
    // empty s.
    if (!m_ansiReady)
        return false;
    unsigned n = cstrLen(s);
    return n == m_ansi.getSize() && (n == 0 || memcmp(m_ansi.getString(), s, n) == 0);
}

bool XString::equalsIgnoreCaseAnsi(const char *s)
{
    buildAnsi();
    if (!m_ansiReady)
        return false;
    unsigned n = cstrLen(s);
    // Whether accented letters fold depends on the process's ANSI code page: under 1252 the bytes
    // 0xC9 and 0xE9 are equal, under a code page outside ansiIsLatin they are not.
    return n == m_ansi.getSize() &&
           bytesEqualNoCase((const unsigned char *)m_ansi.getString(), (const unsigned char *)(s ? s : ""), n,
                            ansiIsLatin(ansiCp()));
}

bool XString::equalsIgnoreCaseUsAscii(const char *s)
{
    buildUtf8();
    const unsigned char *a = (const unsigned char *)m_utf8.getString();
    if ((const char *)a == s)
        return true;
    const unsigned char *b = (const unsigned char *)(s ? s : "");
    unsigned n = m_utf8.getSize();
    unsigned i = 0;
    for (; i < n && b[i]; i++) {
        // A byte above 127 in this text ends the comparison with false even if s has the same byte
        // there, so non-ASCII text matches only through the pointer test above.
        if (a[i] > 127 || vmAsciiToLower(a[i]) != vmAsciiToLower(b[i]))
            return false;
    }
    // Both sides must be used up. The loop also stops when s ends early, and i is then still below
    // n.
    return i == n && b[i] == 0;
}

bool XString::equalsIgnoreCaseUtf8(const char *s)
{
    // Only the argument's mark is skipped; a mark at the start of this string's own text takes
    // part in the comparison.
    s = skipMark(s);
    buildUtf8();
    if (s == m_utf8.getString())
        return true;
    return utf8EqualNoCase((const unsigned char *)m_utf8.getString(), m_utf8.getSize(),
                           (const unsigned char *)(s ? s : ""), cstrLen(s));
}

bool XString::equalsIgnoreCaseUtf16_xe(const unsigned char *p)
{
    if (p && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        p += 2;
    // p has to end with a zero unit, since countUnits16 below gets no length.
    if (!p || load16(p) == 0)
        return isEmpty();
    buildUtf16();
    if (p == m_wide.getData2())
        return true;
    return utf16EqualNoCase(m_wide.getData2(), wideUnits(), p, countUnits16(p));
}

bool XString::equalsIgnoreCaseX(XString &other)
{
    if (&other == this)
        return true;
    // A ready UTF-8 form of the other string decides the route at once. Otherwise the two are
    // compared in a form they share, so that as little as possible is converted.
    if (other.m_utf8Ready) {
        buildUtf8();
        return utf8EqualNoCase((const unsigned char *)m_utf8.getString(), m_utf8.getSize(),
                               (const unsigned char *)other.m_utf8.getString(), other.m_utf8.getSize());
    }
    if (!m_utf8Ready) {
        // Two ANSI texts use the same code page, so their bytes can be compared directly, with
        // Latin-1 folding if that code page allows it.
        if (m_ansiReady && other.m_ansiReady) {
            unsigned n = m_ansi.getSize();
            return n == other.m_ansi.getSize() &&
                   bytesEqualNoCase((const unsigned char *)m_ansi.getString(),
                                    (const unsigned char *)other.m_ansi.getString(), n, ansiIsLatin(ansiCp()));
        }
        // One ready UTF-16 form is enough to choose this route; the other string is then converted
        // to match.
        if ((m_wideReady && m_wideIsUtf16) || (other.m_wideReady && other.m_wideIsUtf16)) {
            buildUtf16();
            other.buildUtf16();
            return utf16EqualNoCase(m_wide.getData2(), wideUnits(), other.m_wide.getData2(), other.wideUnits());
        }
    }
    buildUtf8();
    other.buildUtf8();
    return utf8EqualNoCase((const unsigned char *)m_utf8.getString(), m_utf8.getSize(),
                           (const unsigned char *)other.m_utf8.getString(), other.m_utf8.getSize());
}

// Orders by the value of the UTF-16 units, with no language rules and no case folding: "B" (66)
// sorts before "a" (97). Characters above U+FFFF start with a surrogate and therefore sort before
// U+E000 to U+FFFF.
int XString::compareX(XString &other)
{
    const unsigned char *a = getUtf16_xe();
    const unsigned char *b = other.getUtf16_xe();
    // Needs no length, because the terminator takes part in the comparison. For "ab" and "abc" the
    // third units are 0 and 99, which gives -1; equal texts stop when both units are 0.
    for (unsigned k = 0;; k++) {
        uint32_t x = load16(a + 2 * k), y = load16(b + 2 * k);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

bool XString::matchesUtf8(const char *pattern, bool caseSensitive)
{
    // A null pattern matches nothing, not even empty text.
    if (!pattern)
        return false;
    return wildcardMatch(getUtf8(), skipMark(pattern), caseSensitive);
}

bool XString::matchesAnsi(const char *pattern, bool caseSensitive)
{
    if (!pattern)
        return false;
    return wildcardMatch(getAnsi(), pattern, caseSensitive);
}

namespace {

// Whether the k bytes at t are the k bytes of s, folding case when asked: an ASCII run byte
// by byte, other text through the Unicode case mapping.
bool utf8RunEquals(const unsigned char *t, const char *s, unsigned k, bool ignoreCase)
{
    if (!ignoreCase)
        return memcmp(t, s, k) == 0;
    // Checking t alone is enough: if s has a non-ASCII byte where t is ASCII, the byte comparison
    // fails there anyway.
    bool ascii = true;
    for (unsigned i = 0; i < k && ascii; i++)
        ascii = t[i] < 0x80;
    if (ascii)
        return bytesEqualNoCase(t, (const unsigned char *)s, k, false);
    // The run is copied into a string of its own so that the Unicode comparison sees just these k
    // bytes. That comparison reads s up to its terminator, so s must be exactly k bytes long, as
    // it is for both callers.
    XString part;
    part.appendUtf8N((const char *)t, k);
    return part.equalsIgnoreCaseUtf8(s);
}

} // namespace

bool XString::beginsWithUtf8(const char *s, bool ignoreCase)
{
    if (!s)
        return false;
    s = skipMark(s);
    unsigned k = cstrLen(s);
    // The empty string begins every text, whereas null gives false.
    if (k == 0)
        return true;
    buildUtf8();
    if (m_utf8.getSize() < k)
        return false;
    const unsigned char *t = (const unsigned char *)m_utf8.getString();
    return utf8RunEquals(t, s, k, ignoreCase);
}

bool XString::endsWithUtf8(const char *s, bool ignoreCase)
{
    if (!s)
        return false;
    s = skipMark(s);
    unsigned k = cstrLen(s);
    if (k == 0)
        return true;
    buildUtf8();
    unsigned n = m_utf8.getSize();
    if (n < k)
        return false;
    // Points at the last k bytes: with n = 9 and k = 4 the comparison starts at byte 5. The length
    // test above keeps n - k from wrapping.
    const unsigned char *t = (const unsigned char *)m_utf8.getString() + (n - k);
    return utf8RunEquals(t, s, k, ignoreCase);
}

bool XString::beginsWithAnsi(const char *s, bool ignoreCase)
{
    if (!s)
        return false;
    buildAnsi();
    unsigned k = cstrLen(s);
    // No byte-order mark is skipped here, since ANSI text has none. An empty s passes this test
    // and matches with zero bytes compared.
    if (m_ansi.getSize() < k)
        return false;
    const unsigned char *t = (const unsigned char *)m_ansi.getString();
    if (!ignoreCase)
        return memcmp(t, s, k) == 0;
    return bytesEqualNoCase(t, (const unsigned char *)s, k, ansiIsLatin(ansiCp()));
}

// Differs from endsWithUtf8 in three ways: null gives true, a leading byte-order mark in s is kept
// as part of the text to match, and case always counts.
bool XString::tailEqualsUtf8(const char *s)
{
    if (!s)
        return true;
    buildUtf8();
    unsigned k = cstrLen(s), n = m_utf8.getSize();
    return k <= n && memcmp(m_utf8.getString() + (n - k), s, k) == 0;
}

bool XString::is7bit()
{
    // Either form can answer, because non-ASCII characters show up as bytes from 0x80 up in both;
    // a ready ANSI form saves the conversion.
    StringBuffer &sb = m_ansiReady ? m_ansi : getUtf8Sb();
    const unsigned char *p = (const unsigned char *)sb.getString();
    for (unsigned i = 0, n = sb.getSize(); i < n; i++) {
        if (p[i] >= 0x80)
            return false;
    }
    return true;
}

bool XString::isValidUtf8()
{
    buildUtf8();
    return m_utf8.isValidUtf8();
}

bool XString::isHexidecimal()
{
    StringBuffer &sb = m_ansiReady ? m_ansi : getUtf8Sb();
    return sb.isHexidecimal();
}

// ---------------------------------------------------------------------------------------
// Search and extraction

bool XString::containsSubstringUtf8(const char *s)
{
    if (!s)
        return false;
    s = skipMark(s);
    buildUtf8();
    // An empty s, or one that is only a mark, is found at position 0 and so counts as contained.
    return findBytes((const unsigned char *)m_utf8.getString(), m_utf8.getSize(), (const unsigned char *)s,
                     cstrLen(s), false, false) >= 0;
}

bool XString::containsSubstringNoCaseAnsi(const char *s)
{
    if (!s)
        return false;
    buildAnsi();
    return findBytes((const unsigned char *)m_ansi.getString(), m_ansi.getSize(), (const unsigned char *)s,
                     cstrLen(s), true, ansiIsLatin(ansiCp())) >= 0;
}

bool XString::containsSubstringNoCaseUtf8(const char *s)
{
    if (!s)
        return false;
    // Brings s into the ANSI code page so that both sides use the same bytes. Under 1252 the UTF-8
    // bytes C3 A9 (é) become E9, which Latin-1 folding matches with C9 (É).
    XString tmp;
    tmp.setFromUtf8(s);
    return containsSubstringNoCaseAnsi(tmp.getAnsi());
}

// The index counts UTF-16 units, not bytes: "!" in "é!" is at 1, although é takes two bytes in
// UTF-8. An empty s gives 0; null or absent text gives -1.
int XString::indexOfUtf8(const char *s)
{
    if (!s)
        return -1;
    XString tmp;
    tmp.setFromUtf8(s);
    const unsigned char *pat = tmp.getUtf16_xe();
    unsigned m = countUnits16(pat);
    if (m == 0)
        return 0;
    const unsigned char *t = getUtf16_xe();
    unsigned n = countUnits16(t);
    for (unsigned i = 0; i + m <= n; i++) {
        if (memcmp(t + 2 * i, pat, 2 * m) == 0)
            return (int)i;
    }
    return -1;
}

// The pointer leads into this string's own UTF-8 buffer and is good only until the text changes.
// The search is by single byte, so c should be an ASCII character.
const char *XString::findLastCharUtf8(char c)
{
    buildUtf8();
    const char *p = m_utf8.getString();
    // i runs from the size down to 1 and p[i - 1] is read, so the unsigned counter never goes
    // below zero and empty text gives null.
    for (unsigned i = m_utf8.getSize(); i > 0; i--) {
        if (p[i - 1] == c)
            return p + i - 1;
    }
    return nullptr;
}

// Compares single UTF-16 units, so a character above U+FFFF is looked up as two separate halves.
// An empty set is never matched.
bool XString::containsAnyOf(XString &set)
{
    buildUtf16();
    set.buildUtf16();
    unsigned n = wideUnits(), m = set.wideUnits();
    const unsigned char *a = m_wide.getData2(), *b = set.m_wide.getData2();
    for (unsigned i = 0; i < n; i++) {
        uint32_t u = load16(a + 2 * i);
        for (unsigned j = 0; j < m; j++) {
            if (load16(b + 2 * j) == u)
                return true;
        }
    }
    return false;
}

unsigned char XString::ansiCharAt(int i)
{
    if (i < 0)
        return 0;
    // The index counts bytes of the ANSI form, which in a multi-byte code page are not the same as
    // characters.
    buildAnsi();
    return (unsigned char)m_ansi.charAt((unsigned)i);
}

unsigned short XString::utf16CharAt(int i)
{
    if (!(m_wideReady && m_wideIsUtf16))
        buildUtf16();
    // Both counts have to allow the index. Outside them the result is 0, which a caller cannot
    // tell from a stored zero unit.
    if (i < 0 || (unsigned)i >= getNumChars() || (unsigned)i >= wideUnits())
        return 0;
    return (unsigned short)load16(m_wide.getData2() + 2 * (unsigned)i);
}

unsigned short XString::lastWideChar()
{
    unsigned n = getNumChars();
    return n == 0 ? 0 : utf16CharAt((int)n - 1);
}

unsigned int XString::utf32CharAt(int i)
{
    // One buffer serves both widths, so this call replaces a UTF-16 form. Taking turns with
    // utf16CharAt converts the text back and forth each time.
    if (!(m_wideReady && !m_wideIsUtf16))
        buildUtf32();
    if (i < 0 || (unsigned)i >= wideUnits())
        return 0;
    // Counts whole code points: in a text of U+1F600 followed by "a", the letter is at index 1
    // here but at index 2 in utf16CharAt.
    return load32(m_wide.getData2() + 4 * (unsigned)i);
}

void XString::getSubstring(int start, int count, XString &out)
{
    // With out being this string, the result would overwrite the units it is copied from, so it is
    // built in a temporary first.
    if (&out == this) {
        XString tmp;
        getSubstring(start, count, tmp);
        copyFromX(tmp);
        return;
    }
    buildUtf16();
    unsigned n = getNumChars();
    unsigned units = wideUnits();
    if (n > units)
        n = units;
    // A negative start is moved to 0 without shortening count: start -2 with count 3 gives the
    // first three units.
    if (start < 0)
        start = 0;
    if (n == 0 || (unsigned)start >= n) {
        out.weakClear();
        return;
    }
    // A negative count, or one that reaches past the end, means the rest of the text: with n = 10,
    // start = 7 and count = 5 the sum 12 exceeds 10 and 3 units are taken. The sum of two
    // non-negative ints cannot wrap in unsigned arithmetic.
    unsigned take = (count < 0 || (unsigned)start + (unsigned)count > n) ? n - (unsigned)start : (unsigned)count;
    out.setFromUtf16N_xe(m_wide.getData2() + 2 * (unsigned)start, (int)take);
}

bool XString::getDelimited(const char *first, const char *second, const char *end, XString &out)
{
    if (&out == this) {
        XString tmp;
        bool ok = getDelimited(first, second, end, tmp);
        copyFromX(tmp);
        return ok;
    }
    // Cleared before the search, so out is empty whenever the result is false.
    out.weakClear();
    buildUtf8();
    const unsigned char *t = (const unsigned char *)m_utf8.getString();
    unsigned n = m_utf8.getSize();
    unsigned pos = 0;
    // The markers are looked for one after the other, each from the end of the one before. In k:
    // "v"; with the markers k and a quote, pos goes from 0 to 1 and then to 4, and an end marker
    // of a quote is found at 5, which leaves v. Null or empty markers are skipped.
    for (const char *marker : {first, second}) {
        unsigned m = cstrLen(marker);
        if (m == 0)
            continue;
        long at = findBytes(t, n, (const unsigned char *)marker, m, false, false, pos);
        if (at < 0)
            return false;
        pos = (unsigned)at + m;
    }
    unsigned stop = n;
    // Without an end marker the extract runs to the end of the text; a given end marker that is
    // missing is a failure.
    unsigned e = cstrLen(end);
    if (e) {
        long at = findBytes(t, n, (const unsigned char *)end, e, false, false, pos);
        if (at < 0)
            return false;
        stop = (unsigned)at;
    }
    // When the end marker follows directly, the result is true with out left empty.
    if (stop > pos)
        out.appendUtf8N((const char *)t + pos, stop - pos);
    return true;
}

// ---------------------------------------------------------------------------------------
// Replacement and editing in the UTF-8 form

int XString::replaceAllOccurancesUtf8(const char *from, const char *to, bool ignoreCase)
{
    buildUtf8();
    if (!from || !*from)
        return 0;
    int count;
    if (!ignoreCase) {
        // Byte-wise ASCII folding is enough only when both strings are pure ASCII.
        count = (int)m_utf8.replaceAllOccurances(from, to ? to : "");
    } else if (vm_is7bit(from) && vm_is7bit(to ? to : "")) {
        count = (int)m_utf8.replaceAllOccurancesNoCase(from, to ? to : "");
    } else {
        // Case-insensitive replacement of non-ASCII text works on UTF-16 units.
        XString f, r;
        f.setFromUtf8(from);
        r.setFromUtf8(to);
        buildUtf16();
        const unsigned char *pat = f.getUtf16_xe();
        unsigned m = countUnits16(pat);
        const unsigned char *rep = r.getUtf16_xe();
        unsigned rm = countUnits16(rep);
        unsigned n = wideUnits();
        const unsigned char *t = m_wide.getData2();
        DataBuffer out;
        prepScratch(out);
        count = 0;
        // copied marks the first unit not yet written to out. In "xÉyé" with "é" replaced by "e",
        // the match at 1 writes "x" and "e" and sets copied to 2, and the match at 3 writes "y"
        // and "e": "xeye", count 2.
        unsigned i = 0, copied = 0;
        // The test of m keeps an empty pattern out: it would match everywhere and i += m would
        // never advance.
        while (m && i + m <= n) {
            if (utf16EqualNoCase(t + 2 * i, m, pat, m)) {
                out.append(t + 2 * copied, 2 * (i - copied));
                out.append(rep, 2 * rm);
                // Going on after the whole match means that matches do not overlap: "aa" is found
                // once in "aaa". The inserted text is not searched again.
                i += m;
                copied = i;
                count++;
            } else {
                i++;
            }
        }
        if (count) {
            out.append(t + 2 * copied, 2 * (n - copied));
            // The two zero bytes form the UTF-16 terminator that the wide form carries behind its
            // text.
            out.appendChar(0);
            out.appendChar(0);
            m_wide.takeData(out);
            m_wideIsUtf16 = true;
            // Has to come before buildUtf8: the old UTF-8 text is declared stale, so that the new
            // one is made from the replaced units.
            onlyWideReady();
            buildUtf8();
        }
    }
    // Without a replacement the text is unchanged, so the other forms may stay ready.
    if (count)
        onlyUtf8Ready();
    return count;
}

bool XString::replaceFirstOccuranceUtf8(const char *from, const char *to, bool ignoreCase)
{
    buildUtf8();
    if (!from || !*from)
        return false;
    // Ignoring case covers only ASCII letters here, in contrast to replaceAllOccurancesUtf8, which
    // also matches É with é.
    bool done = ignoreCase ? replaceFirstNoCase(m_utf8, from, to)
                           : m_utf8.replaceFirstOccurance(from, to ? to : "", false);
    if (done)
        onlyUtf8Ready();
    return done;
}

bool XString::replaceLastOccuranceUtf8(const char *from, const char *to)
{
    buildUtf8();
    if (!from || !*from)
        return false;
    bool done = m_utf8.replaceLastOccurance(from, to ? to : "");
    if (done)
        onlyUtf8Ready();
    return done;
}

bool XString::replaceAfterFinalUtf8(const char *marker, const char *to)
{
    buildUtf8();
    bool done = m_utf8.replaceAfterFinal(marker, to);
    // The other forms are invalidated only on a real replacement; the same pattern holds for the
    // replacement methods around it.
    if (done)
        onlyUtf8Ready();
    return done;
}

bool XString::replaceAllBetweenUtf8(const char *begin, const char *end, const char *to, bool replaceMarkers)
{
    buildUtf8();
    bool done = m_utf8.replaceAllBetween(begin, end, to, replaceMarkers);
    if (done)
        onlyUtf8Ready();
    return done;
}

int XString::replaceAllOccurancesBetweenUtf8(const char *begin, const char *end, const char *find,
                                             const char *replace)
{
    buildUtf8();
    // The returned number counts regions, which says nothing certain about a change of the text. A
    // copy from before the call is compared instead to decide whether the other forms are stale.
    StringBuffer before;
    before.setSecureBuf(m_secure);
    before.setString(m_utf8);
    int regions = (int)m_utf8.replaceAllOccurancesBetween(begin, end, find, replace);
    if (!m_utf8.equals(before))
        onlyUtf8Ready();
    return regions;
}

bool XString::containsWord(XString &word, bool caseSensitive, int codePage)
{
    // An empty word is never contained, whereas the substring searches accept an empty string.
    if (word.isEmpty())
        return false;
    StringBuffer text, w;
    text.setSecureBuf(m_secure);
    if (!caseSensitive && !ansiIsLatin(codePage)) {
        // Case is folded through the Unicode mapping, never as Latin-1 bytes of UTF-8.
        XString lt, lw;
        // Copies are lower-cased, so neither this string nor word is changed by the search.
        lt.copyFromX(*this);
        lt.toLowerCase();
        lw.copyFromX(word);
        lw.toLowerCase();
        toCodePage(lt.getUtf8(), lt.getSizeUtf8(), codePage, text);
        toCodePage(lw.getUtf8(), lw.getSizeUtf8(), codePage, w);
        // Both sides are already in lower case, so the word search itself runs case-sensitively.
        return StringBuffer::findWordOnly(text.getString(), w.getString(), 0, true, false) != nullptr;
    }
    // Covers case-sensitive searches, and case-insensitive ones in the Latin code pages, where
    // findWordOnly is told to ignore case itself.
    buildUtf8();
    toCodePage(m_utf8.getString(), m_utf8.getSize(), codePage, text);
    toCodePage(word.getUtf8(), word.getSizeUtf8(), codePage, w);
    return StringBuffer::findWordOnly(text.getString(), w.getString(), 0, caseSensitive, false) != nullptr;
}

int XString::replaceAllWordOccurances(const char *from, const char *to, int codePage)
{
    if (!from || !*from)
        return 0;
    buildUtf8();
    StringBuffer text, f, t;
    text.setSecureBuf(m_secure);
    // Text, search word and replacement all have to be in the same code page, because the
    // replacement works on their bytes.
    toCodePage(m_utf8.getString(), m_utf8.getSize(), codePage, text);
    toCodePage(from, cstrLen(from), codePage, f);
    toCodePage(to ? to : "", cstrLen(to), codePage, t);
    int count = (int)text.replaceAllWordOccurances(f.getString(), t.getString(), 0, false);
    // The text is written back only after a replacement. Without one, the original stays untouched
    // by the trip through the code page, which may lack some of its characters.
    if (count) {
        DataBuffer back;
        prepScratch(back);
        convertForm(codePage, 65001, text.getString(), text.getSize(), back);
        takeDbIntoSb(m_utf8, back);
        onlyUtf8Ready();
    }
    return count;
}

bool XString::chopAtSubstrUtf8(const char *s, bool keepSubstr)
{
    if (!s || !*s)
        return false;
    buildUtf8();
    bool done = m_utf8.chopAtSubstr(s, keepSubstr);
    if (done)
        onlyUtf8Ready();
    return done;
}

// Counts bytes, not characters: é takes two, so removing one byte from its end would split it.
// Zero and negative values do nothing.
void XString::shortenNumUtf8Bytes(int n)
{
    if (n <= 0)
        return;
    buildUtf8();
    m_utf8.shorten((unsigned)n);
    onlyUtf8Ready();
}

void XString::autoLinkUrls()
{
    buildUtf8();
    // The links are inserted in a copy, which then replaces the whole text together with its other
    // forms.
    StringBuffer text;
    text.setSecureBuf(m_secure);
    text.setString(m_utf8);
    text.autoLinkUrls();
    setFromSbUtf8(text);
}

void XString::entityDecode()
{
    buildUtf8();
    StringBuffer text;
    text.setSecureBuf(m_secure);
    text.setString(m_utf8);
    text.decodeAllXmlSpecialUtf8();
    // Then the numeric references that the entity table left (full code points, surrogate
    // pairs written as two references) through the HTML helpers.
    DataBuffer utf8;
    utf8.setSecure(m_secure);
    LogNull log;
    // If this pass fails, text keeps the result of the first pass and is still stored below.
    if (_vmHtmlHelp::DecodeEntities(text, utf8, 65001, log)) {
        text.clear();
        text.append(utf8);
    }
    setFromSbUtf8(text);
}

// ---------------------------------------------------------------------------------------
// ANSI-first editing

void XString::editAnsiOrUtf8(bool (*edit)(StringBuffer &sb))
{
    // The callback reports whether it changed anything. If it did not, the other forms still match
    // the text and stay ready.
    if (m_ansiReady) {
        if (edit(m_ansi))
            onlyAnsiReady();
        return;
    }
    buildUtf8();
    if (edit(m_utf8))
        onlyUtf8Ready();
}

// For edits made directly in m_ansi: besides marking the other forms stale, this empties their
// buffers, so that the old text does not linger there.
void XString::ansiEdited()
{
    m_utf8.weakClear();
    releaseWide();
    onlyAnsiReady();
}

// The lambda captures nothing, which is what lets it convert to the plain function pointer that
// editAnsiOrUtf8 takes.
void XString::trim() { editAnsiOrUtf8([](StringBuffer &sb) { return sb.trim() != 0; }); }

void XString::trim2() { editAnsiOrUtf8([](StringBuffer &sb) { return sb.trim2() != 0; }); }

void XString::trimInsideSpaces() { editAnsiOrUtf8([](StringBuffer &sb) { return sb.trimInsideSpaces() != 0; }); }

namespace {

inline uint32_t unitAt(const unsigned char *p, unsigned i, unsigned width)
{
    return width == 2 ? load16(p + 2 * i) : load32(p + 4 * i);
}

// Removes every unit equal to v from the n units of width bytes (2 or 4) that the wide form
// holds, moving its terminator down.
void removeUnits(DataBuffer &wide, unsigned n, unsigned width, uint32_t v)
{
    unsigned char *p = wide.getData2();
    // k is the place for the next unit that is kept. It never passes i, so the units can be moved
    // within the same buffer.
    unsigned k = 0;
    for (unsigned i = 0; i < n; i++) {
        if (unitAt(p, i, width) != v) {
            memmove(p + width * k, p + width * i, width);
            k++;
        }
    }
    // The buffer holds the n units and a terminator. Removing "a" from "abca" in UTF-16 gives n =
    // 4 and k = 2: 10 bytes shrink by 4 to 6, and bytes 4 and 5 are zeroed as the new terminator.
    if (k != n) {
        wide.shorten((n - k) * width);
        memset(wide.getData2() + width * k, 0, width);
    }
}

// The UTF-16 unit of one ANSI character; 0 when the byte is no character on its own.
unsigned short ansiCharToUnit(char c)
{
    if ((unsigned char)c < 0x80)
        return (unsigned char)c;
    DataBuffer u;
    convertForm(ansiCp(), utf16Cp(), &c, 1, u);
    // Just one unit is accepted; another size means the byte has no single-unit meaning, and the
    // callers take 0 as nothing to do.
    return u.getSize() == 2 ? (unsigned short)load16(u.getData2()) : 0;
}

} // namespace

void XString::toCRLF() { editAnsiOrUtf8([](StringBuffer &sb) { return sb.toCRLF() != 0; }); }

void XString::toLF() { editAnsiOrUtf8([](StringBuffer &sb) { return sb.toLF() != 0; }); }

void XString::encodeXMLSpecial() { editAnsiOrUtf8([](StringBuffer &sb) { return sb.encodeXMLSpecial() != 0; }); }

void XString::decodeXMLSpecial() { editAnsiOrUtf8([](StringBuffer &sb) { return sb.decodeXMLSpecial() != 0; }); }

void XString::entityEncode_A()
{
    // Works in the ANSI form even when only another one is ready, unlike encodeXMLSpecial, which
    // then works in UTF-8.
    buildAnsi();
    m_ansi.encodeAllXmlSpecial();
    onlyAnsiReady();
}

void XString::removeCharOccurances(char c)
{
    if (m_ansiReady) {
        m_ansi.removeCharOccurances(c);
        ansiEdited();
        return;
    }
    unsigned short u = ansiCharToUnit(c);
    buildUtf16();
    // Both a zero c and a byte that is no character by itself arrive as 0, and the text is then
    // left as it is.
    if (u == 0)
        return;
    removeUnits(m_wide, wideUnits(), 2, u);
    onlyWideReady();
}

void XString::replaceChar(char from, char to)
{
    if (m_ansiReady) {
        m_ansi.replaceCharAnsi(from, to);
        ansiEdited();
        return;
    }
    unsigned short a = ansiCharToUnit(from), b = ansiCharToUnit(to);
    buildUtf16();
    // Writing a zero unit would put a terminator into the middle of the text, so an unmappable
    // target cancels the whole replacement.
    if (a == 0 || b == 0)
        return;
    unsigned char *p = m_wide.getData2();
    for (unsigned i = 0, n = wideUnits(); i < n; i++) {
        // One unit replaces one unit, so length and terminator stay as they are.
        if (load16(p + 2 * i) == a)
            memcpy(p + 2 * i, &b, 2);
    }
    onlyWideReady();
}

void XString::chopAtAnsiChar(char c, bool last)
{
    if (m_ansiReady) {
        if (last ? m_ansi.chopAtLastChar(c) : m_ansi.chopAtFirstChar(c))
            ansiEdited();
        return;
    }
    unsigned short u = ansiCharToUnit(c);
    buildUtf16();
    unsigned char *p = m_wide.getData2();
    unsigned n = wideUnits();
    // k counts the steps while i is the position, running backwards for the last occurrence: with
    // n = 5 it goes 4, 3, 2, 1, 0. A u of 0 skips the loop, so nothing is cut.
    for (unsigned k = 0; k < n && u; k++) {
        unsigned i = last ? n - 1 - k : k;
        if (load16(p + 2 * i) == u) {
            // The found character goes too. For "a.b.c" cut at the last dot, n = 5 and i = 3: 12
            // bytes less 4 leave 8, which is room for "a.b" and the terminator zeroed next.
            m_wide.shorten((n - i) * 2);
            memset(p + 2 * i, 0, 2);
            break;
        }
    }
    onlyWideReady();
}

void XString::chopAtFirstChar(char c) { chopAtAnsiChar(c, false); }
void XString::chopAtLastChar(char c) { chopAtAnsiChar(c, true); }

namespace {

inline unsigned short upper16(unsigned short v)
{
    return v < 0x80 ? (unsigned short)vmAsciiToUpper(v) : CaseMapping::lowerToUpper(v);
}

} // namespace

void XString::changeCase(bool upper)
{
    // Latin ANSI text can change case byte by byte in place, since upper and lower case have the
    // same length there. Other code pages go through UTF-16, because their high bytes must not be
    // folded as Latin-1.
    if (m_ansiReady && ansiIsLatin(ansiCp())) {
        unsigned char *p = (unsigned char *)const_cast<char *>(m_ansi.getString());
        for (unsigned i = 0, n = m_ansi.getSize(); i < n; i++)
            p[i] = upper ? upperByte(p[i], true) : foldByte(p[i], true);
        onlyAnsiReady();
        return;
    }
    buildUtf16();
    unsigned char *p = m_wide.getData2();
    for (unsigned i = 0, n = wideUnits(); i < n; i++) {
        unsigned short v = (unsigned short)load16(p + 2 * i);
        // Each unit maps to one unit, so the length stays the same and an ß can never become "SS".
        // The two halves of a surrogate pair are mapped separately.
        unsigned short u = upper ? upper16(v) : lower16(v);
        memcpy(p + 2 * i, &u, 2);
    }
    onlyWideReady();
}

void XString::toLowerCase() { changeCase(false); }
void XString::toUpperCase() { changeCase(true); }

// ---------------------------------------------------------------------------------------
// Wide editing

void XString::removeChunk(int start, int count)
{
    buildUtf16();
    unsigned n = wideUnits();
    // Positions are UTF-16 units. A start outside the text or a count below 1 changes nothing,
    // although the wide form has been built by then.
    if (start < 0 || count <= 0 || (unsigned)start >= n)
        return;
    unsigned end = (unsigned)start + (unsigned)count;
    // A count that goes too far is cut at the end of the text: n = 8, start = 6 and count = 5 give
    // 11, which becomes 8, so two units or 4 bytes are removed. The terminator behind unit n stays
    // in place.
    if (end > n || end < (unsigned)start)
        end = n;
    m_wide.removeChunk(start * 2, (int)((end - (unsigned)start) * 2));
    onlyWideReady();
}

void XString::delSubstring(int start, int count)
{
    buildUtf16();
    unsigned n = wideUnits();
    if (start < 0 || count <= 0 || (unsigned)start >= n)
        return;
    unsigned end = (unsigned)start + (unsigned)count;
    if (end > n || end < (unsigned)start)
        end = n;
    // When nothing would remain, the string is cleared instead of being rebuilt from an empty
    // copy.
    if (end - (unsigned)start == n) {
        weakClear();
        return;
    }
    // The remaining parts are joined in a separate buffer, because setFromUtf16N_xe replaces the
    // form that p points into. With n = 6, start = 1 and count = 2, one unit and three units are
    // kept. No terminator is needed, as the length is passed along.
    DataBuffer copy;
    prepScratch(copy);
    const unsigned char *p = m_wide.getData2();
    copy.append(p, (unsigned)start * 2);
    copy.append(p + end * 2, (n - end) * 2);
    setFromUtf16N_xe(copy.getData2(), (int)(copy.getSize() / 2));
}

void XString::shortenNumChars(int n)
{
    if (n <= 0)
        return;
    buildUtf16();
    unsigned units = wideUnits();
    // Removing as many units as there are, or more, simply empties the string.
    if ((unsigned)n >= units) {
        weakClear();
        return;
    }
    // The extra 2 bytes are the old terminator. Taking 2 of 5 units off leaves 12 - 6 = 6 bytes,
    // and the two zero bytes appended next end the text again.
    m_wide.shorten((unsigned)n * 2 + 2);
    m_wide.appendChar(0);
    m_wide.appendChar(0);
    onlyWideReady();
}

void XString::removeWideCharOccurances(wchar_t c)
{
    // Works on UTF-32 units, so a character above U+FFFF is removed as a whole, which the UTF-16
    // based removeCharOccurances cannot do.
    buildUtf32();
    if (c == 0)
        return;
    removeUnits(m_wide, wideUnits(), 4, (uint32_t)c);
    onlyWideReady();
}

void XString::replaceWideChar(wchar_t from, wchar_t to)
{
    buildUtf32();
    // Zero is refused on both sides: it marks the end of the text and may be neither searched for
    // nor written into it.
    if (from == 0 || to == 0)
        return;
    unsigned char *p = m_wide.getData2();
    uint32_t t = (uint32_t)to;
    for (unsigned i = 0, n = wideUnits(); i < n; i++) {
        if (load32(p + 4 * i) == (uint32_t)from)
            memcpy(p + 4 * i, &t, 4);
    }
    onlyWideReady();
}

void XString::chopAtFirstWideChar(wchar_t c)
{
    buildUtf32();
    unsigned char *p = m_wide.getData2();
    for (unsigned i = 0, n = wideUnits(); i < n && c; i++) {
        if (load32(p + 4 * i) == (uint32_t)c) {
            // The same arithmetic as in chopAtAnsiChar with 4-byte units: what remains is i units
            // plus one, and that last one is zeroed as the terminator.
            m_wide.shorten((n - i) * 4);
            memset(p + 4 * i, 0, 4);
            break;
        }
    }
    // Runs even when c was not found, so afterwards the UTF-32 form is the only one ready and the
    // others are rebuilt on demand.
    onlyWideReady();
}

} // namespace velmora
