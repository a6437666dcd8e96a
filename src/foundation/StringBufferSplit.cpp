// StringBuffer splitting, tokenizing, delimited fields and attribute splitting.
//
// Field scanning shares one set of rules: with the quote flag a double quote toggles an
// in-quotes state in which delimiters and line endings are ordinary bytes; with the escape
// flag a backslash makes the next byte ordinary (neither delimiter, quote nor backslash).
// Except in getNthDelimited, quotes and backslashes stay in the fields, so a field is always
// one contiguous run of the text and is copied in one piece.
#include <string.h>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// Reading and removing accept larger indexes than writing does, because they do not grow the text.
// A write behind the last field adds every missing delimiter, so there the index itself decides
// how much memory is needed.
const unsigned kMaxReadIndex = 10000000;
const unsigned kMaxWriteIndex = 1000000;

inline bool isWs(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Walks text[0, n) and calls onField(start, end) for each field that a delimiter closes;
// delimLen(i) gives the length of a delimiter starting at i (0 for none), asked only outside
// quotes and escapes. onField returns 1 to go on, 0 to stop splitting (the rest becomes the
// last field) and -1 to fail. The last field [start, n) is passed to onLast.
template <typename DelimLen, typename OnField, typename OnLast>
bool scanFields(const char *text, unsigned n, bool quotes, bool escapes, DelimLen delimLen,
                OnField onField, OnLast onLast)
{
    bool inQuotes = false, escaped = false;
    unsigned start = 0;
    // The order of the tests sets the rules: an escaped byte is skipped before anything else looks
    // at it, a backslash works inside quotes too, and delimiters are asked for last. An opening
    // quote that is never closed makes the rest of the text one field.
    for (unsigned i = 0; i < n;) {
        unsigned char c = (unsigned char)text[i];
        if (escaped) {
            escaped = false;
            i++;
            continue;
        }
        if (escapes && c == '\\') {
            escaped = true;
            i++;
            continue;
        }
        if (quotes && c == '"') {
            inQuotes = !inQuotes;
            i++;
            continue;
        }
        unsigned d = inQuotes ? 0 : delimLen(i);
        if (d == 0) {
            i++;
            continue;
        }
        int r = onField(start, i);
        // A failure returns without calling onLast; the fields already passed on stay with their
        // receiver.
        if (r < 0)
            return false;
        // The start moves behind the delimiter before a possible stop, so the remainder given to
        // onLast does not begin with that delimiter.
        start = i + d;
        i += d;
        if (r == 0)
            break;
    }
    // Runs after a stop as well as at the end of the text. A text ending in a delimiter therefore
    // has an empty last field: "a,b," gives "a", "b" and "".
    return onLast(start, n);
}

// A new field holding text[start, end), shrunk when asked, appended to out.
bool addField(ExtPtrArraySb &out, const char *text, unsigned start, unsigned end, bool shrink)
{
    StringBuffer *sb = StringBuffer::createNewSB();
    if (!sb)
        return false;
    if (!sb->appendN(text + start, end - start)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    if (shrink)
        sb->minimizeMemoryUsage();
    if (!out.appendSb(sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

// Counterpart of addField for a plain pointer array: the string is released here unless the array
// took its pointer, and it is shrunk every time.
bool addToken(ExtPtrArray &out, const char *text, unsigned n)
{
    StringBuffer *sb = StringBuffer::createNewSB();
    if (!sb)
        return false;
    if (!sb->appendN(text, n)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    sb->minimizeMemoryUsage();
    if (!out.appendPtr(sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

// Splits text at single delimiter bytes chosen by isDelim.
template <typename IsDelim>
bool splitOn(const char *text, unsigned n, ExtPtrArraySb &out, bool quotes, bool escapes, bool shrink,
             int limit, IsDelim isDelim)
{
    // An empty text has no fields at all, not one empty field. scanFields alone would report one
    // through onLast.
    if (n == 0)
        return true;
    auto delimLen = [&](unsigned i) -> unsigned { return isDelim((unsigned char)text[i]) ? 1 : 0; };
    auto onField = [&](unsigned s, unsigned e) -> int {
        if (!addField(out, text, s, e, shrink))
            return -1;
        // With a limit of 3, "a,b,c,d" stops after "b" and onLast adds "c,d" as the third entry.
        // The test looks at the size of out, so entries present before the call count too. A limit
        // of 0 turns this off.
        return (limit > 1 && out.getSize() == limit - 1) ? 0 : 1;
    };
    auto onLast = [&](unsigned s, unsigned e) { return addField(out, text, s, e, shrink); };
    return scanFields(text, n, quotes, escapes, delimLen, onField, onLast);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Splitting.

bool StringBuffer::split(ExtPtrArraySb &out, char delim, bool quotes, bool escapes) const
{
    // Both sides of the comparison are unsigned char, so delimiters from 0x80 up match whether or
    // not plain char is signed.
    unsigned char d = (unsigned char)delim;
    return splitOn(m_str, m_length, out, quotes, escapes, true, 0, [d](unsigned char c) { return c == d; });
}

bool StringBuffer::split2(ExtPtrArraySb &out, const char *delims, bool quotes, bool escapes) const
{
    // The delimiter set as a table of the 256 byte values: one lookup per byte of the text
    // instead of a scan of the set (the NUL byte is never a delimiter).
    bool isDelim[256] = {false};
    // A null or empty set leaves the table without entries, and the whole text becomes one field.
    // Indexing through unsigned char keeps high bytes within 0 to 255.
    for (const unsigned char *d = (const unsigned char *)(delims ? delims : ""); *d; ++d)
        isDelim[*d] = true;
    return splitOn(m_str, m_length, out, quotes, escapes, false, 0, [&isDelim](unsigned char c) { return isDelim[c]; });
}

bool StringBuffer::splitAndTrim(ExtPtrArraySb &out, char delim, bool quotes, bool escapes) const
{
    bool ok = split(out, delim, quotes, escapes);
    // Trimming comes after the split and removes no entry, so a field of blanks remains as an
    // empty one. The loop covers everything in out, also entries from before the call and the
    // fields of a split that failed midway.
    for (int i = 0; i < out.getSize(); i++) {
        StringBuffer *sb = out.sbAt(i);
        if (sb)
            sb->trim2();
    }
    return ok;
}

bool StringBuffer::splitUpToN(ExtPtrArraySb &out, int n, char delim, bool quotes, bool escapes) const
{
    unsigned char d = (unsigned char)delim;
    return splitOn(m_str, m_length, out, quotes, escapes, true, n, [d](unsigned char c) { return c == d; });
}

bool StringBuffer::splitByLineEndings(ExtPtrArraySb &out, bool quotes, bool escapes) const
{
    if (m_length == 0)
        return true;
    const char *text = m_str;
    unsigned n = m_length;
    auto delimLen = [&](unsigned i) -> unsigned {
        // A "\r\n" pair is one delimiter of length 2, while a lone '\r' or '\n' has length 1:
        // "a\r\nb\rc" gives three lines. The bound check keeps a '\r' at the very end from pairing
        // with a byte outside the text.
        if (text[i] == '\r')
            return (i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        return text[i] == '\n' ? 1 : 0;
    };
    auto onField = [&](unsigned s, unsigned e) -> int { return addField(out, text, s, e, true) ? 1 : -1; };
    auto onLast = [&](unsigned s, unsigned e) { return addField(out, text, s, e, true); };
    return scanFields(text, n, quotes, escapes, delimLen, onField, onLast);
}

bool StringBuffer::splitIntoLines(ExtPtrArraySb &out, unsigned) const
{
    if (m_length == 0)
        return true;
    StringBuffer copy;
    copy.m_secure = m_secure;
    if (!copy.appendN(m_str, m_length))
        return false;
    // split2 treats each byte as a delimiter of its own, so an unchanged "\r\n" would put an empty
    // line between its two bytes. Joining the pairs first avoids that, and the work is done on a
    // copy because this method is const.
    copy.replaceAllOccurances("\r\n", "\n");
    return copy.split2(out, "\r\n", false, false);
}

bool StringBuffer::splitUsingBoundary(const StringBuffer &boundary, ExtPtrArraySb &out, int maxParts) const
{
    if (!sourceIsValid(boundary))
        return false;
    const char *text = m_str;
    const char *b = boundary.m_str;
    size_t bl = strlen(b);
    unsigned n = cLength();
    if (n == 0)
        return true;
    // Without a boundary the whole text is one part. This also protects the loop below, where an
    // empty boundary would match everywhere and never advance pos.
    if (bl == 0)
        return addField(out, text, 0, n, false);
    int parts = 0;
    const char *pos = text;
    while (*pos) {
        // Boundaries at the current position are skipped without adding a part, so empty parts do
        // not appear: "--a----b" with "--" gives just "a" and "b".
        if (strncmp(pos, b, bl) == 0) {
            pos += bl;
            continue;
        }
        const char *next = strstr(pos, b);
        unsigned end = next ? (unsigned)(next - text) : n;
        if (!addField(out, text, (unsigned)(pos - text), end, false))
            return false;
        parts++;
        // Reaching maxParts ends the split and drops the remaining text, in contrast to
        // splitUpToN, which keeps the rest in its last field. A value of 0 or less sets no limit.
        if (maxParts > 0 && parts >= maxParts)
            break;
        pos = next ? next + bl : text + n;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Tokenizing.

bool StringBuffer::tokenize(ExtPtrArray &out, const char *punct) const
{
    if (m_length == 0)
        return true;
    const char *set = punct ? punct : "";
    bool inQuotes = false, escaped = false;
    unsigned start = 0;  // start of the token being built
    for (unsigned i = 0; i < m_length; i++) {
        unsigned char c = (unsigned char)m_str[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes)
            continue;
        bool ws = isWs(c);
        // strchr would find the terminator of the set for a NUL byte, so NUL is ruled out first
        // and stays an ordinary byte of a token.
        bool pu = !ws && c != 0 && strchr(set, c) != nullptr;
        if (!ws && !pu)
            continue;
        // The pending token is added before the punctuation byte to keep the order of the text.
        // The test i > start drops the empty tokens between neighbouring separators.
        if (i > start && !addToken(out, m_str + start, i - start))
            return false;
        if (pu && !addToken(out, m_str + i, 1))
            return false;
        start = i + 1;
    }
    return addToken(out, m_str + start, m_length - start);
}

bool StringBuffer::tokenizeCPP(ExtPtrArray &out) const
{
    return tokenize(out, "*;(){}&+=[],!~");
}

// Counts runs of bytes between separators without building them. Punctuation only separates here
// and is not counted, so "f(x, y" with "(," gives 3 where tokenize adds 5 entries. Quotes and
// backslashes belong to the runs.
unsigned StringBuffer::tokenCount(const char *punct) const
{
    const char *set = punct ? punct : "";
    bool inQuotes = false, escaped = false, inRun = false;
    unsigned count = 0;
    for (unsigned i = 0; i < m_length; i++) {
        unsigned char c = (unsigned char)m_str[i];
        bool separator = false;
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes) {
            separator = isWs(c) || (c != 0 && strchr(set, c) != nullptr);
        }
        if (separator) {
            inRun = false;
        } else if (!inRun) {
            inRun = true;
            count++;
        }
    }
    return count;
}

unsigned StringBuffer::countColumns(char delim, bool quotes, bool escapes) const
{
    if (m_length == 0)
        return 0;
    unsigned char d = (unsigned char)delim;
    const char *text = m_str;
    // A text that is not empty has one field more than it has delimiters, so the count starts at
    // 1: "a,,b" gives 3.
    unsigned count = 1;
    auto delimLen = [&](unsigned i) -> unsigned { return (unsigned char)text[i] == d ? 1 : 0; };
    auto onField = [&](unsigned, unsigned) -> int {
        count++;
        return 1;
    };
    auto onLast = [](unsigned, unsigned) { return true; };
    scanFields(text, m_length, quotes, escapes, delimLen, onField, onLast);
    return count;
}

// ---------------------------------------------------------------------------------------
// Delimited fields.

bool StringBuffer::findField(unsigned index, char delim, bool quotes, bool escapes, unsigned &start,
                             unsigned &end, unsigned &fields) const
{
    unsigned char d = (unsigned char)delim;
    const char *text = m_str;
    unsigned fieldNo = 0;
    bool found = false;
    start = end = 0;
    auto delimLen = [&](unsigned i) -> unsigned { return (unsigned char)text[i] == d ? 1 : 0; };
    auto onField = [&](unsigned s, unsigned e) -> int {
        if (fieldNo == index) {
            start = s;
            end = e;
            found = true;
            return 0;
        }
        fieldNo++;
        return 1;
    };
    auto onLast = [&](unsigned s, unsigned e) {
        // The scan calls this after an early stop too, so without the test of found it would
        // overwrite the range with the rest of the text.
        if (!found && fieldNo == index) {
            start = s;
            end = e;
            found = true;
        }
        return true;
    };
    // Once the selected field is found the scan stops, and onLast sees found already set.
    scanFields(text, m_length, quotes, escapes, delimLen, onField, onLast);
    // When the field is missing this is the number of fields in the text, so it is at most index;
    // setNthDelimited relies on that. When the field was found it is index + 1 and not the total.
    fields = found ? index + 1 : fieldNo + 1;
    return found;
}

// Unescapes while it reads, so it copies byte by byte instead of using findField. Quotes that open
// or close are dropped, and a doubled quote inside quotes becomes one: the first field of "a""b",c
// is read as a"b. The field borders agree with scanFields, where a doubled quote toggles twice and
// changes nothing.
bool StringBuffer::getNthDelimited(unsigned index, char delim, bool quotes, bool escapes, StringBuffer &out) const
{
    if (&out == this) {
        StringBuffer tmp;
        bool ok = getNthDelimited(index, delim, quotes, escapes, tmp);
        out.takeSb(tmp);
        return ok;
    }
    out.clear();
    if (index > kMaxReadIndex || m_length == 0)
        return false;
    unsigned fieldNo = 0;
    bool inQuotes = false;
    for (unsigned i = 0; i < m_length; i++) {
        char c = m_str[i];
        // Fields before the selected one go through the same quote and escape handling, just
        // without output. Skipping it would let a quoted delimiter shift the numbering.
        bool selected = fieldNo == index;
        if (escapes && c == '\\') {
            // The backslash is dropped; the byte after it is kept as it is.
            if (i + 1 < m_length) {
                i++;
                if (selected && !out.appendChar(m_str[i]))
                    return false;
            }
            continue;
        }
        if (quotes && c == '"') {
            if (inQuotes && i + 1 < m_length && m_str[i + 1] == '"') {
                i++;
                if (selected && !out.appendChar('"'))
                    return false;
                continue;
            }
            inQuotes = !inQuotes;
            continue;
        }
        if (c == delim && !inQuotes) {
            if (selected)
                return true;
            fieldNo++;
            continue;
        }
        if (selected && !out.appendChar(c))
            return false;
    }
    // The last field has no closing delimiter, so it is decided here. In "a," the field with index
    // 1 is found and is empty.
    return fieldNo == index;
}

// Replaces an existing field, or appends the delimiters that are missing before a new one. The
// value goes in exactly as given: no quotes or backslashes are added, so a delimiter in it creates
// further fields when the text is read again.
bool StringBuffer::setNthDelimited(unsigned index, char delim, bool quotes, bool escapes, const StringBuffer &value)
{
    if (index > kMaxWriteIndex)
        return false;
    // The text is about to change while value is read, so its own content is copied first.
    if (&value == this) {
        StringBuffer copy(value);
        return setNthDelimited(index, delim, quotes, escapes, copy);
    }
    if (!sourceIsValid(value))
        return false;
    if (m_length == 0) {
        // Setting field 0 of an empty text to an empty value would otherwise add nothing; here the
        // text becomes a single delimiter.
        if (index == 0 && value.m_length == 0)
            return appendChar(delim);
        if (!expectNumBytes(index + value.m_length))
            return false;
        return appendCharN(delim, index) && appendN(value.m_str, value.m_length);
    }
    unsigned start, end, fields;
    if (findField(index, delim, quotes, escapes, start, end, fields))
        return replaceSpan(start, end - start, value.m_str, value.m_length);
    // fields is at most index here, so the subtraction does not wrap. For "a,b" and index 4 it is
    // 4 + 1 - 2 = 3, and the text becomes "a,b,,," followed by the value. The room for both
    // appends is requested together, before either of them changes the text.
    unsigned missing = index + 1 - fields;  // delimiters needed before field index begins
    if (!expectNumBytes(missing + value.m_length))
        return false;
    return appendCharN(delim, missing) && appendN(value.m_str, value.m_length);
}

bool StringBuffer::removeNthDelimited(unsigned index, char delim, bool quotes, bool escapes)
{
    if (index > kMaxReadIndex || m_length == 0)
        return false;
    unsigned start, end, fields;
    if (!findField(index, delim, quotes, escapes, start, end, fields))
        return false;
    // The first field has no delimiter before it, so the one after it goes instead: "a,b,c"
    // becomes "b,c". For index 1 the field is [2, 3), and removing two bytes from offset 1 leaves
    // "a,c".
    if (index == 0) {
        unsigned stop = end < m_length ? end + 1 : end;  // the delimiter after it too
        return replaceSpan(0, stop, nullptr, 0);
    }
    // The delimiter before the field and the field; the delimiter after it stays. For the
    // last field this cuts the text at the delimiter before it.
    return replaceSpan(start - 1, end - start + 1, nullptr, 0);
}

// ---------------------------------------------------------------------------------------
// Cutting at a byte and attributes.

bool StringBuffer::separate(char c, StringBuffer &before, StringBuffer &after) const
{
    const char *p = (const char *)memchr(m_str, (unsigned char)c, m_length);
    if (!p)
        return false;
    unsigned k = (unsigned)(p - m_str);
    if (k && !before.appendN(m_str, k))
        return false;
    return after.appendN(p + 1, m_length - k - 1);
}

// Moves the part behind the last c to out and cuts this text at that c: "a.b.c" with '.' gives "c"
// and leaves "a.b".
bool StringBuffer::pop(char c, StringBuffer &out)
{
    if (m_length == 0 || &out == this)
        return false;
    const char *p = findLastChar(c);
    if (!p)
        return false;
    unsigned k = (unsigned)(p - m_str);
    // Copying comes before the cut, so a failed append leaves this text complete.
    if (!out.appendN(p + 1, m_length - k - 1))
        return false;
    truncateTo(k);
    return true;
}

bool StringBuffer::splitAttrValue(StringBuffer &name, StringBuffer &value, bool unquote) const
{
    // Both outputs are cleared before the text is read, so when one of them is this object the
    // work is done from a copy.
    if (&name == this || &value == this) {
        StringBuffer copy(*this);
        return copy.splitAttrValue(name, value, unquote);
    }
    name.clear();
    value.clear();
    const char *p = m_str;
    while (isWs((unsigned char)*p))
        p++;
    // The first '=' divides name and value, so later ones belong to the value. Without any, the
    // whole text is the name, the value stays empty and the result is still true.
    const char *eq = strchr(p, '=');
    if (!eq) {
        if (!name.append(p))
            return false;
        name.trim2();
        return true;
    }
    if (!name.appendN(p, (unsigned)(eq - p)))
        return false;
    name.trim2();
    const char *v = eq + 1;
    while (isWs((unsigned char)*v))
        v++;
    if (unquote && *v == '"')
        v++;
    if (!value.append(v))
        return false;
    // Trimming has to come before the test for the closing quote, or blanks behind the quote would
    // hide it. For a = "x y" followed by a blank, the value passes from x y" with that blank to x
    // y" and then to x y. The opening and the closing quote are removed independently of each
    // other.
    value.trim2();
    if (unquote && value.lastChar() == '"')
        value.shorten(1);
    return true;
}

} // namespace velmora
