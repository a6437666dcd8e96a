// StringBuffer search and replace: single and global replacement (exact, case-insensitive,
// whole-word), marker operations, name=value reading and run capturing.
//
// Searching treats the text as a C string and stops at its first NUL; the bytes after such
// a NUL are carried over unchanged. Operations that rebuild the text assemble the result
// in a temporary string of the same secure setting and move it in with takeSb, so the text
// is replaced only when the whole result was built. Single replacements edit in place
// after reserving the room they need, so they too fail without changing anything.
#include <string.h>

#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"

namespace velmora {

namespace {

// Callers pass bytes as unsigned char, so the range from 0xC0 up can match. In Windows-1252 those
// bytes are accented letters, except 0xD7 and 0xF7, the multiplication and division signs, which
// end a word.
inline bool isAlphaNumeric(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

inline bool isCidChar(unsigned char c)
{
    // strchr also finds the terminator of its set, so without the test for 0 a NUL byte would
    // count as a word character.
    return isAlphaNumeric(c) || (c != 0 && strchr("!%&-./:;?@", c) != nullptr);
}

inline bool isWordChar(unsigned char c, bool cidMode)
{
    return cidMode ? isCidChar(c) : isAlphaNumeric(c);
}

// Whole-word occurrence of word in text at or after from. The byte before an occurrence is
// checked whenever the occurrence does not start the text, also when the search resumed
// right at it, so "aa" is never found inside "aaa".
const char *findWordFrom(const char *text, const char *from, const char *word, bool caseSensitive,
                         bool cidMode)
{
    if (!text || !word || !*text || !*word)
        return nullptr;
    size_t wl = strlen(word);
    // The search starts at from, but the start-of-text test below compares with text. A resumed
    // search therefore still looks at the byte before its first candidate.
    const char *pos = from;
    while (*pos) {
        const char *occ = caseSensitive ? strstr(pos, word) : stristr(pos, word);
        if (!occ)
            return nullptr;
        bool ok = occ == text || !isWordChar((unsigned char)occ[-1], cidMode);
        if (ok) {
            unsigned char after = (unsigned char)occ[wl];
            if (after == 0 || !isWordChar(after, cidMode))
                return occ;
        }
        // A rejected candidate moves the search on by one byte, not by the word length, because a
        // valid occurrence may overlap the rejected one.
        pos = occ + 1;
    }
    return nullptr;
}

// Windows-1252 0x80-0x9F as Unicode; 0 where the code page leaves the position unassigned.
const unsigned short kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes without a terminator and returns how many. It has no four-byte form,
// so cp must stay below 0x10000, which holds for every value its caller passes. For example 0x20AC
// gives E2 82 AC.
unsigned utf8Encode(unsigned cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
}

// Last occurrence of t in s (any start position), null when absent.
const char *lastOccurrence(const char *s, const char *t)
{
    const char *last = nullptr;
    // Moving on by one byte lets overlapping occurrences count: "aa" in "aaa" is found at offset
    // 1. The term t must not be empty, since an empty one would match at the terminator and p + 1
    // would then leave the text. The callers in this file check that first.
    for (const char *p = strstr(s, t); p; p = strstr(p + 1, t))
        last = p;
    return last;
}

} // namespace

// Length of the part that the C string searches can see: up to the first NUL, or m_length when
// there is none.
unsigned StringBuffer::cLength() const
{
    return (unsigned)strnlen(m_str, m_length);
}

// Replaces the len bytes at pos by n bytes of repl; the other edits in this file that change the
// length around one position go through it. The caller guarantees pos + len <= m_length. With n =
// 0, repl may be null and the span is simply deleted, which needs no room and so cannot fail.
bool StringBuffer::replaceSpan(unsigned pos, unsigned len, const char *repl, unsigned n)
{
    // Moving the tail below could shift or overwrite a replacement that lies in this same text.
    // The copy lies outside it, so the nested call does not come back here.
    if (repl && n && pointsInside(repl)) {
        // The replacement is part of this text: work from a copy.
        StringBuffer tmp;
        tmp.m_secure = m_secure;
        if (!tmp.appendRaw(repl, n))
            return false;
        return replaceSpan(pos, len, tmp.m_str, n);
    }
    // Room is requested before the first byte moves, so a failure leaves the text as it was. When
    // n <= len the result fits where the old text was.
    if (n > len && !ensureRoom(n - len))
        return false;
    // The tail is moved with its terminator, hence the + 1 below. In "abcdef" with pos 1, len 2
    // and n 3 the tail is 3, four bytes move from offset 3 to offset 4, and the length becomes 6 -
    // 2 + 3 = 7.
    unsigned tail = m_length - pos - len;
    memmove(m_str + pos + n, m_str + pos + len, (size_t)tail + 1);
    if (n)
        memcpy(m_str + pos, repl, n);
    m_length = m_length - len + n;
    return true;
}

// ---------------------------------------------------------------------------------------
// Single replacements.

bool StringBuffer::replaceFirstOccurance(const char *pattern, const char *replacement, bool caseInsensitive)
{
    if (!pattern || !*pattern)
        return false;
    const char *occ = caseInsensitive ? stristr(m_str, pattern) : strstr(m_str, pattern);
    if (!occ)
        return false;
    // A null replacement makes the call a pure test: the pattern was found, and the text stays as
    // it is. An empty replacement, in contrast, deletes the occurrence.
    if (!replacement)
        return true;
    return replaceSpan((unsigned)(occ - m_str), (unsigned)strlen(pattern), replacement,
                       (unsigned)strlen(replacement));
}

bool StringBuffer::replaceLastOccurance(const char *pattern, const char *replacement)
{
    if (!pattern || !*pattern)
        return false;
    const char *occ = lastOccurrence(m_str, pattern);
    if (!occ)
        return false;
    if (!replacement)
        return true;
    return replaceSpan((unsigned)(occ - m_str), (unsigned)strlen(pattern), replacement,
                       (unsigned)strlen(replacement));
}

// Keeps the text through the last marker and puts text in place of everything behind it, including
// bytes after a NUL. "a/b/c" with marker "/" and text "x" has keep = 4 and becomes "a/b/x". A null
// text just removes what follows the marker.
bool StringBuffer::replaceAfterFinal(const char *marker, const char *text)
{
    if (!marker || !*marker)
        return false;
    const char *occ = lastOccurrence(m_str, marker);
    if (!occ)
        return false;
    unsigned keep = (unsigned)(occ - m_str) + (unsigned)strlen(marker);
    return replaceSpan(keep, m_length - keep, text, text ? (unsigned)strlen(text) : 0);
}

bool StringBuffer::replaceFirstWordOccurance(const char *word, const char *replacement, int, bool cidMode)
{
    // findWordFrom returns null for a null or empty word, so the strlen(word) further down runs
    // only on a real word.
    const char *occ = findWordFrom(m_str, m_str, word, true, cidMode);
    if (!occ)
        return false;
    if (!replacement)
        return true;
    return replaceSpan((unsigned)(occ - m_str), (unsigned)strlen(word), replacement,
                       (unsigned)strlen(replacement));
}

// ---------------------------------------------------------------------------------------
// Global replacements, rebuilt apart and moved in.

template <typename Find>
unsigned StringBuffer::rebuildAll(Find find, unsigned patternLen, const char *replacement,
                                  unsigned reserve)
{
    const char *text = m_str;
    unsigned rl = replacement ? (unsigned)strlen(replacement) : 0;
    StringBuffer out;
    out.m_secure = m_secure;
    // A reserve of 0 means that the caller does not know the final size, and the result then grows
    // as it is appended to. Otherwise m_extend is 0 just for this one request and is back at its
    // default before the first append.
    if (reserve) {
        out.m_extend = 0;
        if (!out.expectNumBytes(reserve))
            return 0;
        out.m_extend = kDefaultExtendSize;
    }
    unsigned count = 0;
    const char *pos = text;
    while (const char *occ = find(text, pos)) {
        if (!out.appendRaw(pos, (unsigned)(occ - pos)) || !out.appendRaw(replacement, rl))
            return 0;
        count++;
        // The search resumes behind the occurrence in the old text, so matches do not overlap and
        // inserted text is not searched again. Replacing "a" by "aa" therefore ends.
        pos = occ + patternLen;
    }
    if (count == 0)
        return 0;
    // The rest is measured with m_length rather than strlen, which is what carries the bytes after
    // a NUL into the result.
    if (!out.appendRaw(pos, m_length - (unsigned)(pos - text)))
        return 0;
    // Up to this point m_str was only read, so a pattern or replacement that points into this text
    // stays valid during the whole loop.
    takeSb(out);
    return count;
}

unsigned StringBuffer::replaceAllOccurances(const char *pattern, const char *replacement)
{
    if (!pattern || !*pattern)
        return 0;
    unsigned pl = (unsigned)strlen(pattern);
    unsigned count = 0;
    // This first pass steps by the pattern length just as rebuildAll does, so both passes see the
    // same occurrences and the size computed from count is exact.
    for (const char *p = strstr(m_str, pattern); p; p = strstr(p + pl, pattern))
        count++;
    if (count == 0)
        return 0;
    long long rl = replacement ? (long long)strlen(replacement) : 0;
    // Signed 64-bit arithmetic is needed because a shorter replacement makes the difference
    // negative and a longer one can exceed 32 bits. With length 10, three occurrences, a pattern
    // of 2 and a replacement of 5, total is 10 + 3 * 3 = 19. The upper limit keeps total + 1
    // within 32 bits.
    long long total = (long long)m_length + (long long)count * (rl - (long long)pl);
    if (total < 0 || total > 0xFFFFFFFELL)
        return 0;
    auto find = [pattern](const char *, const char *from) { return strstr(from, pattern); };
    return rebuildAll(find, pl, replacement, (unsigned)total);
}

unsigned StringBuffer::replaceAllOccurancesNoCase(const char *pattern, const char *replacement)
{
    if (!pattern || !*pattern)
        return 0;
    auto find = [pattern](const char *, const char *from) { return stristr(from, pattern); };
    // The occurrences are not counted beforehand, so no size is known and 0 is passed as the
    // reserve.
    return rebuildAll(find, (unsigned)strlen(pattern), replacement, 0);
}

unsigned StringBuffer::replaceAllWordOccurances(const char *word, const char *replacement, int, bool cidMode)
{
    if (!word || !*word)
        return 0;
    auto find = [word, cidMode](const char *text, const char *from) {
        return findWordFrom(text, from, word, true, cidMode);
    };
    return rebuildAll(find, (unsigned)strlen(word), replacement, 0);
}

unsigned StringBuffer::replaceAllWordOccurancesNoCase(const char *word, const char *replacement, int)
{
    if (!word || !*word)
        return 0;
    auto find = [word](const char *text, const char *from) {
        return findWordFrom(text, from, word, false, false);
    };
    return rebuildAll(find, (unsigned)strlen(word), replacement, 0);
}

// The result is never longer than the text, since each occurrence has at least one byte and
// becomes exactly one. The work is done in place without allocating, and so a 0 here means that
// nothing matched or that the pattern was null or empty.
unsigned StringBuffer::replaceAllWithUchar(const char *pattern, unsigned byte)
{
    if (!pattern || !*pattern)
        return 0;
    char b = (char)(byte & 0xFF);
    unsigned textLen = cLength();
    unsigned count = 0;
    size_t pl = strlen(pattern);
    if (pl == 1) {
        for (unsigned i = 0; i < textLen; i++)
            if (m_str[i] == pattern[0]) {
                m_str[i] = b;
                count++;
            }
        return count;
    }
    // Compact in place: each occurrence shrinks to one byte.
    unsigned w = 0, r = 0;
    // The write index w never passes the read index r, so bytes are not overwritten before they
    // are read. Replacing the five bytes "&amp;" by '&' in "a&amp;b" ends with r = 7 and w = 3,
    // which shortens the text by 4.
    while (r < textLen) {
        // The length test comes before memcmp so that the comparison cannot read past the searched
        // part near its end.
        if (m_str[r] == pattern[0] && r + pl <= textLen && memcmp(m_str + r, pattern, pl) == 0) {
            m_str[w++] = b;
            r += (unsigned)pl;
            count++;
        } else {
            m_str[w++] = m_str[r++];
        }
    }
    if (count) {
        // The loop ends with r equal to textLen, and the + 1 brings the terminator along with
        // whatever follows.
        memmove(m_str + w, m_str + r, (size_t)(m_length - r) + 1);  // bytes after a NUL
        m_length -= r - w;
    }
    return count;
}

// Takes code as a Windows-1252 byte and inserts its UTF-8 form. Codes below 128 are the same
// single byte in both, so the in-place version serves them; codes of 256 and above are refused
// with 0.
unsigned StringBuffer::replaceAllWithUcharUtf8(const char *pattern, unsigned code)
{
    if (code < 128)
        return replaceAllWithUchar(pattern, code);
    if (code >= 256)
        return 0;
    unsigned cp = code;
    // Positions that the table marks as unassigned keep their own number: 0x80 becomes U+20AC,
    // while 0x81 stays U+0081 and is written as C2 81. From 0xA0 on the code page and Unicode
    // agree, so 0xE9 is written as C3 A9.
    if (code < 0xA0 && kCp1252High[code - 0x80])
        cp = kCp1252High[code - 0x80];
    // Three bytes are the longest encoding of these values, which leaves one for the terminator.
    char utf8[4];
    utf8[utf8Encode(cp, utf8)] = 0;
    return replaceAllOccurances(pattern, utf8);
}

// Swaps single bytes within each occurrence, so the length stays the same and nothing is
// allocated. The result counts occurrences, including those in which no byte equals from.
unsigned StringBuffer::replaceCharInOccurances(const char *pattern, char from, char to)
{
    if (!pattern || !*pattern)
        return 0;
    size_t pl = strlen(pattern);
    unsigned count = 0;
    for (char *p = strstr(m_str, pattern); p; p = strstr(p + pl, pattern)) {
        for (size_t i = 0; i < pl; i++)
            if (p[i] == from)
                p[i] = to;
        count++;
        if (to == 0)
            break;  // the text now ends inside this occurrence
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// Markers.

bool StringBuffer::getBetween(const char *begin, const char *end, StringBuffer &out) const
{
    if (!begin || !*begin || !end || !*end)
        return false;
    const char *b = strstr(m_str, begin);
    if (!b)
        return false;
    b += strlen(begin);
    const char *e = strstr(b, end);
    if (!e)
        return false;
    // The bytes are added to what out already holds. When a marker is missing the function returns
    // earlier and out is untouched.
    return out.appendN(b, (unsigned)(e - b));
}

void StringBuffer::getDelimited(const char *begin, const char *end, bool inclusive, StringBuffer &out) const
{
    if (!begin || !*begin || !end || !*end)
        return;
    const char *b = strstr(m_str, begin);
    if (!b)
        return;
    if (inclusive) {
        // Starting one byte after b keeps identical one-byte markers, such as a pair of quotes,
        // from matching the same byte twice. Without inclusive the search starts behind the whole
        // begin marker instead.
        const char *e = strstr(b + 1, end);
        if (e)
            out.appendN(b, (unsigned)(e + strlen(end) - b));
        return;
    }
    b += strlen(begin);
    const char *e = strstr(b, end);
    if (e)
        out.appendN(b, (unsigned)(e - b));
}

// Appends the text before the first marker to out. With removeFromThis that part and the marker
// leave this text: "a,b,c" with "," gives "a" and leaves "b,c". Without a marker the whole text
// goes to out and the result is false, so false does not imply that out received nothing.
bool StringBuffer::getBefore(const char *marker, bool removeFromThis, StringBuffer &out)
{
    if (&out == this)
        return false;
    const char *occ = (marker && *marker) ? strstr(m_str, marker) : nullptr;
    if (!occ) {
        out.appendN(m_str, m_length);
        if (removeFromThis)
            clear();
        return false;
    }
    unsigned k = (unsigned)(occ - m_str);
    // The copy is made before the removal, so when it fails this text still has everything.
    if (!out.appendN(m_str, k))
        return false;
    if (removeFromThis)
        replaceSpan(0, k + (unsigned)strlen(marker), nullptr, 0);
    return true;
}

bool StringBuffer::getAfterFinal(const char *marker, bool removeFromThis, StringBuffer &out)
{
    if (&out == this)
        return false;
    const char *occ = (marker && *marker) ? lastOccurrence(m_str, marker) : nullptr;
    if (!occ) {
        out.appendN(m_str, m_length);
        if (removeFromThis)
            clear();
        return false;
    }
    unsigned start = (unsigned)(occ - m_str);
    unsigned after = start + (unsigned)strlen(marker);
    if (!out.appendN(m_str + after, m_length - after))
        return false;
    // Cutting at the start of the marker removes the marker too: "a/b/c" with "/" gives "c" and
    // leaves "a/b".
    if (removeFromThis)
        truncateTo(start);
    return true;
}

bool StringBuffer::removeBefore(const char *marker, bool alsoMarker)
{
    if (!marker || !*marker)
        return false;
    const char *occ = strstr(m_str, marker);
    if (!occ)
        return false;
    // The marker itself stays unless alsoMarker is set: for "key: v" and ": " the text becomes "v"
    // with it and ": v" without it.
    unsigned k = (unsigned)(occ - m_str) + (alsoMarker ? (unsigned)strlen(marker) : 0);
    return replaceSpan(0, k, nullptr, 0);
}

bool StringBuffer::removeDelimited(const char *begin, const char *end, bool caseSensitive)
{
    if (!begin || !*begin || !end || !*end)
        return true;
    auto search = [caseSensitive](const char *s, const char *t) {
        return caseSensitive ? strstr(s, t) : stristr(s, t);
    };
    const char *text = m_str;
    size_t el = strlen(end);
    StringBuffer out;
    out.m_secure = m_secure;
    const char *pos = text;
    bool removed = false;
    for (;;) {
        const char *b = search(pos, begin);
        if (!b)
            break;
        const char *e = search(b, end);
        // A begin marker without an end after it stops the loop, and the text from there on is
        // kept by the final append.
        if (!e)
            break;
        if (!out.appendRaw(pos, (unsigned)(b - pos)))
            return true;  // unchanged
        pos = e + el;
        removed = true;
    }
    if (!removed)
        return true;
    if (!out.appendRaw(pos, m_length - (unsigned)(pos - text)))
        return true;
    takeSb(out);
    return true;
}

// Works on one region, from the first begin marker to the first end marker after it. An empty
// replacement empties the region, while a null one is refused.
bool StringBuffer::replaceAllBetween(const char *begin, const char *end, const char *replacement,
                                     bool replaceMarkers)
{
    if (!begin || !*begin || !end || !*end || !replacement)
        return false;
    const char *b = strstr(m_str, begin);
    if (!b)
        return false;
    size_t bl = strlen(begin), el = strlen(end);
    const char *e = strstr(b + bl, end);
    if (!e)
        return false;
    // In "a[b]c" with the markers "[" and "]" the span is 2 to 3 when the markers stay, giving
    // "a[X]c" for "X", and 1 to 4 when they are replaced, giving "aXc".
    unsigned pos = replaceMarkers ? (unsigned)(b - m_str) : (unsigned)(b + bl - m_str);
    unsigned stop = replaceMarkers ? (unsigned)(e + el - m_str) : (unsigned)(e - m_str);
    return replaceSpan(pos, stop - pos, replacement, (unsigned)strlen(replacement));
}

// The result is the number of regions, not of replacements, so a region without any match counts
// as well. With a null or empty find the regions are copied as they are and still counted.
unsigned StringBuffer::replaceAllOccurancesBetween(const char *begin, const char *end, const char *find,
                                                   const char *replace)
{
    if (!begin || !*begin || !end || !*end)
        return 0;
    const char *text = m_str;
    size_t bl = strlen(begin), el = strlen(end);
    StringBuffer out;
    out.m_secure = m_secure;
    unsigned regions = 0;
    const char *pos = text;
    for (;;) {
        const char *b = strstr(pos, begin);
        if (!b)
            break;
        const char *inner = b + bl;
        const char *e = strstr(inner, end);
        if (!e)
            break;
        // Each region is edited in a string of its own, so a match cannot reach into the markers
        // or across two regions.
        StringBuffer region;
        region.m_secure = m_secure;
        if (!out.appendRaw(pos, (unsigned)(inner - pos)) || !region.appendRaw(inner, (unsigned)(e - inner)))
            return 0;
        if (find && *find)
            region.replaceAllOccurances(find, replace);
        if (!out.appendRaw(region.m_str, region.m_length) || !out.appendRaw(e, (unsigned)el))
            return 0;
        // The search goes on behind the end marker, so when begin and end are the same string, the
        // markers are used up in pairs.
        pos = e + el;
        regions++;
    }
    if (regions == 0)
        return 0;
    if (!out.appendRaw(pos, m_length - (unsigned)(pos - text)))
        return 0;
    takeSb(out);
    return regions;
}

bool StringBuffer::copyUntil(const char *pattern, unsigned start, unsigned &n, StringBuffer &out) const
{
    n = 0;
    if (!pattern || start >= m_length)
        return false;
    // A start at or behind the first NUL is refused, because strstr would otherwise search bytes
    // that the other operations do not see.
    if (start >= cLength())
        return false;
    const char *occ = strstr(m_str + start, pattern);
    if (!occ)
        return false;
    unsigned k = (unsigned)(occ - (m_str + start));
    if (!out.appendN(m_str + start, k))
        return false;
    // n is set only on success. A pattern right at start also succeeds, with n = 0, so the
    // returned bool decides and not n.
    n = k;
    return true;
}

// ---------------------------------------------------------------------------------------
// Reading.

bool StringBuffer::getNamedValue(const char *name, StringBuffer &out) const
{
    // Clearing out would destroy the text to be read, so the value is built in tmp first. This
    // text is then replaced by tmp in every case, and is left empty when the name is not found.
    if (&out == this) {
        StringBuffer tmp;
        bool ok = getNamedValue(name, tmp);
        out.takeSb(tmp);
        return ok;
    }
    out.clear();
    if (!name)
        return false;
    // The name is trimmed and joined with '=' so that one search covers both. The value runs to
    // the next ';' or to the end: in "a=1;b=2" the name "b" gives "2". Spaces around the value are
    // kept.
    StringBuffer key(name);
    key.trim2();
    if (!key.appendChar('='))
        return false;
    const char *occ = strstr(m_str, key.m_str);
    if (!occ)
        return false;
    const char *v = occ + key.m_length;
    const char *semi = strchr(v, ';');
    unsigned n = semi ? (unsigned)(semi - v) : (unsigned)strlen(v);
    return out.appendN(v, n);
}

const char *StringBuffer::findWordOnly(const char *text, const char *word, int, bool caseSensitive, bool cidMode)
{
    return findWordFrom(text, text, word, caseSensitive, cidMode);
}

// ---------------------------------------------------------------------------------------
// Capturing.

template <typename Pred>
static unsigned runLength(const char *text, Pred inRun)
{
    if (!text)
        return 0;
    unsigned n = 0;
    // The NUL test is separate because some predicates, such as the one for non-whitespace, would
    // accept a NUL and run past the end.
    while (text[n] && inRun((unsigned char)text[n]))
        n++;
    return n;
}

// Each capture appends the leading run of matching bytes and returns its length, by which a caller
// can advance in its input. A result of 0 stands for an empty run, a null text or a failed append.
// PRED must hold no comma outside parentheses, or the preprocessor would split it.
#define VM_SB_CAPTURE(NAME, PRED)                                                                          \
    unsigned StringBuffer::NAME(const char *text)                                                          \
    {                                                                                                      \
        unsigned n = runLength(text, [](unsigned char c) { return PRED; });                               \
        if (n && !appendRaw(text, n))                                                                      \
            return 0;                                                                                      \
        return n;                                                                                          \
    }

// For the input "12ab" this appends "12" and returns 2; for "ab" it appends nothing and returns 0.
VM_SB_CAPTURE(captureDecimal, c >= '0' && c <= '9')
VM_SB_CAPTURE(captureHex, (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
VM_SB_CAPTURE(captureWS, c == ' ' || c == '\t' || c == '\r' || c == '\n')
VM_SB_CAPTURE(captureNonWS, c != ' ' && c != '\t' && c != '\r' && c != '\n')
VM_SB_CAPTURE(captureIdentifier, (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
VM_SB_CAPTURE(captureAlpha, (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
VM_SB_CAPTURE(captureAlphaNum, (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))

#undef VM_SB_CAPTURE

unsigned StringBuffer::captureLine(const char *text, bool trim, bool toLower)
{
    if (text && pointsInside(text)) {
        StringBuffer tmp;  // this text is about to be cleared
        tmp.m_secure = m_secure;
        if (!tmp.append(text))
            return 0;
        return captureLine(tmp.m_str, trim, toLower);
    }
    clear();
    unsigned n = runLength(text, [](unsigned char c) { return c != '\r' && c != '\n'; });
    if (n && !appendRaw(text, n))
        return 0;
    if (trim)
        trim2();
    if (toLower && m_length)
        toLowerCase();
    return n;
}

} // namespace velmora
