// The XML form of _vmHashMap: the writer and a small, strict reader of well-formed XML 1.0
// (elements, attributes, text, character and entity references, CDATA sections, comments,
// processing instructions and a document type declaration without internal entities).
//
// The reader makes one pass with an explicit stack of open element names (no recursion, at
// most kMaxDepth levels) and collects the entries apart; the map receives them only when the
// whole document has been read.
#include <string.h>

#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "foundation/XString.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Counts the root as level 1. The reader keeps an allocated name for every open element, so this
// bounds the stack that a deeply nested document can build up.
const unsigned kMaxDepth = 256;

// Escapes text for element content: the predefined entities, and numeric references for CR
// and the other control characters (which XML readers would otherwise normalise or refuse).
void appendEscaped(const char *s, StringBuffer &out)
{
    if (!s)
        return;
    // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not look like negative
    // control characters; they are copied through unchanged.
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        switch (*p) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append("&apos;"); break;
        default:
            // Tab and line feed stay literal, since they survive as element content. A literal CR
            // would be turned into a line feed by an XML reader, so it is written as a numeric
            // reference.
            if (*p < 0x20 && *p != '\t' && *p != '\n') {
                out.append("&#x");
                out.appendHex(*p, false, 0);
                out.appendChar(';');
            } else {
                out.appendUChar(*p);
            }
        }
    }
}

// Bytes from 0x80 up are accepted without decoding, which lets UTF-8 names through but does not
// check which characters they spell.
bool isNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isWs(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Writes one code point as one to four bytes, the lead byte carrying the high bits and each
// following byte six more. For example 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. The caller
// must have ruled out surrogates and values above 0x10FFFF, as text() does.
void appendUtf8(unsigned cp, StringBuffer &out)
{
    if (cp < 0x80) {
        out.appendUChar((unsigned char)cp);
    } else if (cp < 0x800) {
        out.appendUChar((unsigned char)(0xC0 | (cp >> 6)));
        out.appendUChar((unsigned char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.appendUChar((unsigned char)(0xE0 | (cp >> 12)));
        out.appendUChar((unsigned char)(0x80 | ((cp >> 6) & 0x3F)));
        out.appendUChar((unsigned char)(0x80 | (cp & 0x3F)));
    } else {
        out.appendUChar((unsigned char)(0xF0 | (cp >> 18)));
        out.appendUChar((unsigned char)(0x80 | ((cp >> 12) & 0x3F)));
        out.appendUChar((unsigned char)(0x80 | ((cp >> 6) & 0x3F)));
        out.appendUChar((unsigned char)(0x80 | (cp & 0x3F)));
    }
}

// A cursor, m_p, moves forward over the text up to m_end, and the parsing methods leave it after
// what they have consumed. They return false through fail(), and the callers pass that on. The
// text is not copied, so its buffer must stay unchanged while the reader is in use. Finished
// entries go to the caller's array as StringPairs.
class HashtableReader {
public:
    HashtableReader(const char *text, unsigned len, ExtPtrArray &entries)
        : m_p(text), m_end(text + len), m_entries(entries)
    {
    }

    // Reads the document; on failure m_error names the reason.
    bool read()
    {
        skipMisc();
        if (m_p >= m_end || *m_p != '<')
            return fail("No root element");
        if (!element())
            return false;
        skipMisc();
        if (m_p != m_end)
            return fail("Content after the root element");
        return true;
    }

    // Holds the first reason recorded. Inner methods fail before their callers do, so the most
    // specific message survives a more general one added on the way out.
    const char *m_error = nullptr;

private:
    bool fail(const char *why)
    {
        if (!m_error)
            m_error = why;
        return false;
    }

    bool startsWith(const char *s) const
    {
        size_t n = strlen(s);
        // The length is compared first, so memcmp does not read beyond m_end.
        return (size_t)(m_end - m_p) >= n && memcmp(m_p, s, n) == 0;
    }

    // Moves past the next occurrence of s; false when there is none.
    bool skipPast(const char *s)
    {
        size_t n = strlen(s);
        for (const char *q = m_p; (size_t)(m_end - q) >= n; q++) {
            if (memcmp(q, s, n) == 0) {
                m_p = q + n;
                return true;
            }
        }
        return false;
    }

    // Comments, processing instructions, a document type declaration and white space.
    bool skipMisc()
    {
        for (;;) {
            while (m_p < m_end && isWs((unsigned char)*m_p))
                m_p++;
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return fail("Unterminated processing instruction");
            } else if (startsWith("<!--")) {
                m_p += 4;
                if (!skipPast("-->"))
                    return fail("Unterminated comment");
            } else if (startsWith("<!DOCTYPE")) {
                // A '>' inside the square brackets belongs to a declaration there and does not end
                // the DOCTYPE. In <!DOCTYPE t [<!ELEMENT t ANY>]> the first '>' is met with
                // bracket at 1 and passed over, the last one with bracket back at 0.
                int bracket = 0;
                for (; m_p < m_end; m_p++) {
                    if (*m_p == '[')
                        bracket++;
                    else if (*m_p == ']')
                        bracket--;
                    else if (*m_p == '>' && bracket <= 0)
                        break;
                }
                if (m_p >= m_end)
                    return fail("Unterminated document type declaration");
                m_p++;
            } else {
                return true;
            }
        }
    }

    bool name(StringBuffer &out)
    {
        if (m_p >= m_end || !isNameStart((unsigned char)*m_p))
            return fail("Invalid element or attribute name");
        const char *s = m_p;
        while (m_p < m_end && isNameChar((unsigned char)*m_p))
            m_p++;
        return out.appendN(s, (unsigned)(m_p - s)) || fail("Out of memory");
    }

    // Decodes the character data in [s, e) into out (when out is not null).
    bool text(const char *s, const char *e, StringBuffer *out)
    {
        // Element content arrives already cut at the next '<', so this test matters for attribute
        // values, where XML forbids a bare '<'.
        for (const char *q = s; q < e; q++) {
            if (*q == '<')
                return fail("Unexpected '<'");
            if (*q != '&') {
                if (out)
                    out->appendChar(*q);
                continue;
            }
            const char *semi = (const char *)memchr(q, ';', (size_t)(e - q));
            // The longest reference accepted has 11 characters between '&' and ';'. That leaves
            // room for &#x10FFFF; with some leading zeros, and stops a stray '&' from pairing with
            // a distant semicolon.
            if (!semi || semi - q > 12)
                return fail("Invalid reference");
            size_t n = (size_t)(semi - q - 1);
            const char *r = q + 1;
            unsigned cp = 0;
            // For &#x41; n is 4 and r starts at "#x41", so the digits begin at index 2 and cp goes
            // from 4 to 4 * 16 + 1 = 65, the letter A. A reference such as &#x; has no digits left
            // at that index and is refused.
            if (n >= 2 && r[0] == '#') {
                bool hex = r[1] == 'x';
                size_t i = hex ? 2 : 1;
                if (i >= n)
                    return fail("Invalid reference");
                for (; i < n; i++) {
                    char c = r[i];
                    unsigned d;
                    if (c >= '0' && c <= '9')
                        d = (unsigned)(c - '0');
                    else if (hex && c >= 'a' && c <= 'f')
                        d = (unsigned)(c - 'a' + 10);
                    else if (hex && c >= 'A' && c <= 'F')
                        d = (unsigned)(c - 'A' + 10);
                    else
                        return fail("Invalid character reference");
                    cp = cp * (hex ? 16 : 10) + d;
                    // Tested after each digit, so cp cannot overflow however many digits follow.
                    if (cp > 0x10FFFF)
                        return fail("Invalid character reference");
                }
                // Zero would end the NUL-terminated key or value early, and the surrogate range
                // holds no characters of its own.
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                    return fail("Invalid character reference");
            } else if (n == 2 && memcmp(r, "lt", 2) == 0) {
                cp = '<';
            } else if (n == 2 && memcmp(r, "gt", 2) == 0) {
                cp = '>';
            } else if (n == 3 && memcmp(r, "amp", 3) == 0) {
                cp = '&';
            } else if (n == 4 && memcmp(r, "quot", 4) == 0) {
                cp = '"';
            } else if (n == 4 && memcmp(r, "apos", 4) == 0) {
                cp = '\'';
            } else {
                return fail("Undefined entity");
            }
            if (out)
                appendUtf8(cp, *out);
            // Continues from the semicolon, which the loop's increment then steps over. Decoded
            // characters are not scanned again, so &amp;lt; yields the text &lt; and not '<'.
            q = semi;
        }
        return true;
    }

    // A start tag at m_p: the name into tag; empty tells <x/>.
    bool startTag(StringBuffer &tag, bool &empty)
    {
        m_p++;  // '<'
        if (!name(tag))
            return false;
        for (;;) {
            bool ws = false;
            while (m_p < m_end && isWs((unsigned char)*m_p)) {
                m_p++;
                ws = true;
            }
            if (m_p >= m_end)
                return fail("Unterminated start tag");
            if (*m_p == '>') {
                m_p++;
                empty = false;
                return true;
            }
            if (*m_p == '/') {
                if (m_p + 1 >= m_end || m_p[1] != '>')
                    return fail("Invalid empty-element tag");
                m_p += 2;
                empty = true;
                return true;
            }
            // White space is required before an attribute but not before '>' or '/>', which is why
            // those two are tested first. <a b="1"c="2"> fails here.
            if (!ws)
                return fail("Missing white space between attributes");
            StringBuffer attr;
            if (!name(attr))
                return false;
            while (m_p < m_end && isWs((unsigned char)*m_p))
                m_p++;
            if (m_p >= m_end || *m_p != '=')
                return fail("Missing '=' after an attribute name");
            m_p++;
            while (m_p < m_end && isWs((unsigned char)*m_p))
                m_p++;
            if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
                return fail("Unquoted attribute value");
            // The value runs to the same kind of quote that opened it, so the other kind may
            // appear inside.
            char quote = *m_p++;
            const char *v = m_p;
            while (m_p < m_end && *m_p != quote)
                m_p++;
            if (m_p >= m_end)
                return fail("Unterminated attribute value");
            // Attribute values are checked for bad references and '<' but not kept, as the map
            // form takes nothing from attributes.
            if (!text(v, m_p, nullptr))
                return false;
            m_p++;
        }
    }

    // The root element and everything inside it. Depth 1 is the root, 2 an entry, 3 the key
    // or value element whose direct character data is collected.
    bool element()
    {
        // The names of the open elements, innermost last. The array owns them, so the early
        // returns below free whatever is still open.
        ExtPtrArraySb open;
        open.setOwnsObjects(true);
        ObjectOwner entryOwner;  // the entry being read, until it is handed to m_entries
        StringPair *entry = nullptr;
        int childIndex = 0;
        StringBuffer *capture = nullptr;
        for (;;) {
            // The depth before the next piece of markup is handled: a start tag opens level depth
            // + 1 and an end tag closes level depth.
            unsigned depth = (unsigned)open.getSize();
            if (m_p >= m_end)
                return fail("Unclosed element");
            if (*m_p != '<') {
                const char *s = m_p;
                const char *e = (const char *)memchr(m_p, '<', (size_t)(m_end - m_p));
                if (!e)
                    e = m_end;
                m_p = e;
                // Text outside a key or value element is still checked, then dropped. So is text
                // nested deeper: <k>a<b>x</b>c</k> gives the key "ac", because x sits at depth 4.
                if (!text(s, e, depth == 3 ? capture : nullptr))
                    return false;
                continue;
            }
            if (startsWith("<!--")) {
                m_p += 4;
                if (!skipPast("-->"))
                    return fail("Unterminated comment");
                continue;
            }
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return fail("Unterminated processing instruction");
                continue;
            }
            if (startsWith("<![CDATA[")) {
                m_p += 9;
                const char *s = m_p;
                if (!skipPast("]]>"))
                    return fail("Unterminated CDATA section");
                // CDATA is taken as it stands, with no references decoded. skipPast has moved
                // beyond the closing "]]>", hence the 3 subtracted from the length.
                if (depth == 3 && capture)
                    capture->appendN(s, (unsigned)(m_p - 3 - s));
                continue;
            }
            if (startsWith("</")) {
                m_p += 2;
                StringBuffer tag;
                if (!name(tag))
                    return false;
                while (m_p < m_end && isWs((unsigned char)*m_p))
                    m_p++;
                if (m_p >= m_end || *m_p != '>')
                    return fail("Invalid end tag");
                m_p++;
                // An end tag must name the innermost open element. This is what makes crossed tags
                // such as <a><b></a></b> fail.
                if (depth == 0 || !open.lastElement() || !tag.equals(*open.sbAt((int)depth - 1)))
                    return fail("Mismatched end tag");
                VelmoraObject::deleteObject(open.pop());
                if (depth == 3)
                    capture = nullptr;
                // Closing a depth 2 element completes an entry, even one with no children; its key
                // is then empty and fromXmlSb skips it.
                if (depth == 2 && !handOver(entryOwner, entry))
                    return false;
                // Returns with m_p just after the root's end tag, where read() goes on to look for
                // trailing content.
                if (depth == 1)
                    return true;
                continue;
            }
            if (startsWith("<!"))
                return fail("Unexpected markup declaration");
            if (depth >= kMaxDepth)
                return fail("Elements nested too deeply");
            StringBuffer *tag = StringBuffer::createNewSB();
            if (!tag)
                return fail("Out of memory");
            bool empty = false;
            // On failure the tag has not been taken by the stack, so it is freed here. The message
            // below takes effect only if startTag recorded none, as when the append fails.
            if (!startTag(*tag, empty) || !open.appendSb(tag)) {
                StringBuffer::deleteSb(tag);
                return fail("Invalid start tag");
            }
            unsigned d = depth + 1;
            if (d == 2) {
                entry = StringPair::createNewObject();
                // The entry has two pointers: entry for filling it in, and entryOwner so that a
                // failed parse deletes it on return.
                entryOwner.m_obj = entry;
                if (!entry)
                    return fail("Out of memory");
                childIndex = 0;
            } else if (d == 3) {
                capture = nullptr;
                // The position among the children decides the role, not the element name: the
                // first is the key, the second the value. From the third on capture stays null and
                // their text is dropped.
                if (entry && childIndex == 0)
                    capture = entry->getKeyBuf();
                else if (entry && childIndex == 1)
                    capture = entry->getValueBuf();
                childIndex++;
            }
            // An element written as <x/> gets no end tag, so the work of closing it is repeated
            // here for its own level d. An entry like <e><k>a</k><v/></e> thus ends with an empty
            // value.
            if (empty) {
                VelmoraObject::deleteObject(open.pop());
                if (d == 3)
                    capture = nullptr;
                if (d == 2 && !handOver(entryOwner, entry))
                    return false;
                if (d == 1)
                    return true;
            }
        }
    }

    // Moves the finished entry from its owner into m_entries.
    bool handOver(ObjectOwner &owner, StringPair *&entry)
    {
        if (!entry)
            return true;
        // The array takes the entry before the owner lets go of it. If the append fails, the owner
        // still holds the entry and deletes it when element() returns.
        if (!m_entries.appendPtr(entry))
            return fail("Out of memory");
        owner.release();
        entry = nullptr;
        return true;
    }

    const char *m_p;
    const char *m_end;
    ExtPtrArray &m_entries;
};

} // namespace

bool _vmHashMap::toXmlSb(XString &out, LogBase &) const
{
    if (!checkMap())
        return false;
    // The document is built apart and reaches out in a single append at the end.
    StringBuffer sb;
    sb.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n");
    for (unsigned i = 0; i < m_numBuckets; i++) {
        if (!m_buckets[i])
            continue;
        for (VM_ListItem *p = m_buckets[i]->getHeadListItem(); p; p = p->getNext()) {
            sb.append("<e><k>");
            appendEscaped(p->getItemName(), sb);
            sb.append("</k><v>");
            StringBuffer *v = dynamic_cast<StringBuffer *>(p->getItemValue_DoNotDelete());
            // A key without a value, or with one that is not a StringBuffer, is written with an
            // empty <v>. Reading it back gives the key an empty StringBuffer, so the difference
            // between no value and an empty value is lost.
            if (v)
                appendEscaped(v->getString(), sb);
            sb.append("</v></e>\r\n");
        }
    }
    sb.append("</hashtable>\r\n");
    return out.appendSbUtf8(sb);
}

// Two keys that share a bucket are written newest first and inserted in that order, so loading
// them into an empty map with the same bucket count reverses their order in the chain.
bool _vmHashMap::fromXmlSb(XString &xml, LogBase &log)
{
    if (!checkMap())
        return false;
    // The reader keeps pointers into this buffer, so xml must not be modified until read() has
    // returned.
    StringBuffer &text = xml.getUtf8Sb();
    ExtPtrArray entries;
    // The pairs are only carriers: hashInsertString copies their text, and the array deletes them
    // on each way out.
    entries.setOwnsObjects(true);
    HashtableReader reader(text.getString(), text.getSize(), entries);
    if (!reader.read()) {
        log.LogError("The hashtable XML does not parse.");
        log.LogData("reason", reader.m_error ? reader.m_error : "unknown");
        return false;
    }
    for (int i = 0; i < entries.getSize(); i++) {
        StringPair *pair = static_cast<StringPair *>(entries.elementAt(i));
        if (!pair || pair->getKey()[0] == 0)
            continue;
        // Entries are applied in document order, so when a key occurs twice the later value
        // remains. If an allocation fails here, the entries inserted before it stay in the map.
        if (!hashInsertString(pair->getKey(), pair->getValue())) {
            log.LogError("Out of memory loading the hashtable XML.");
            return false;
        }
    }
    return true;
}

} // namespace velmora
