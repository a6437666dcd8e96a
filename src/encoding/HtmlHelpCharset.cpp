// HTML text helpers: declared charsets, whole-document conversion and numeric character
// references. See HtmlHelp.h.
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "encoding/HtmlHelpInternal.h"

namespace velmora {

using namespace htmlhelp;

namespace {

// These are the Windows code page numbers of UTF-16 (1200 little-endian, 1201 big-endian) and
// UTF-32 (12000 and 12001).
bool isWideCodePage(int cp) { return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001; }

// A name of UTF-16 or UTF-32 (which a document read as bytes cannot be in).
bool namesWideCharset(const StringBuffer &name) { return isWideCodePage(CharsetNaming::GetCodePage_p(name.getString())); }

// The charset named by a Content-Type value ("text/html; charset=utf-8"), else empty.
void charsetOfContent(const StringBuffer &content, StringBuffer &out)
{
    out.clear();
    const char *at = findNoCase(content.getString(), "CHARSET=");
    if (!at)
        return;
    // Skips the eight characters of "CHARSET="; "text/html; charset=utf-8" leaves "utf-8", and
    // cutAtDelimiter drops whatever follows the name.
    out.append(at + 8);
    cutAtDelimiter(out);
}

// Calls f(cleanTag, rawTagStart, rawTagEnd) for each meta tag until it returns true.
template <typename F>
void eachMeta(const char *html, F f)
{
    // A null html ends the loop at once. There is no fallback step here, so the loop advances only
    // because takeTag returns a position beyond the tag it was given.
    const char *p = html;
    while (p && (p = findNoCase(p, "<meta")) != nullptr) {
        StringBuffer tag, clean;
        const char *next = takeTag(p, tag);
        _vmHtmlHelp::cleanHtmlTag(tag.getString(), clean, nullptr);
        if (f(clean))
            return;
        p = next;
    }
}

// from and to are code page numbers. DecodeEntities passes the same out for piece after piece, so
// it depends on the converted bytes being added at the end.
bool convertBytes(int from, int to, const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    EncodingConvert ec;
    return ec.EncConvert(from, to, p, n, out, log);
}

// Pending numeric references as UTF-16LE units, with the rules for surrogates: a high
// surrogate directly followed by a low one makes one character; a lone one becomes U+FFFD.
class RefUnits {
public:
    RefUnits() : m_high(0) {}
    void add(uint32_t cp)
    {
        // A low surrogate completes the pending high one, and both units are written together:
        // &#xD83D;&#xDE00; gives the single character U+1F600. With no high one pending it stands
        // alone and is replaced.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (m_high) {
                unit(m_high);
                unit(cp);
                m_high = 0;
            } else {
                unit(0xFFFD);
            }
            return;
        }
        // Anything but a low surrogate breaks a pending pair, so the old high unit is settled
        // before the new value is queued. Of two high surrogates in a row, the first becomes
        // U+FFFD and the second waits.
        settleHigh();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            m_high = cp;
            return;
        }
        if (cp == 0 || cp > 0x10FFFF)
            cp = 0xFFFD;
        // Splits a code point above the 16-bit range into a pair: 0x1F600 - 0x10000 = 0xF600,
        // whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    // Writes the pending units to out in the code page.
    bool flush(int codePage, DataBuffer &out, LogBase &log)
    {
        // A high surrogate still waiting has no partner any more once the queue is written, so it
        // becomes U+FFFD. The return value is true whatever the conversion reports.
        settleHigh();
        if (m_units.getSize() == 0)
            return true;
        convertBytes(1200, codePage, m_units.getData2(), m_units.getSize(), out, log);
        m_units.clear();
        return true;
    }

private:
    void settleHigh()
    {
        if (m_high) {
            unit(0xFFFD);
            m_high = 0;
        }
    }
    // The little-endian order has to agree with the code page 1200 that flush converts from.
    void unit(uint32_t u) { m_units.appendUint16_le((unsigned short)u); }

    DataBuffer m_units;
    // 0 means that none is pending, which cannot be confused with a real high surrogate (0xD800 to
    // 0xDBFF).
    uint32_t m_high;
};

// Gives -1 for a character that is no digit in the base. Since 0 is a valid digit, callers must
// test for >= 0.
int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// For callers that need no word of a passed-over UTF-16 or UTF-32 declaration; the flag is
// dropped.
void _vmHtmlHelp::getCharset(const StringBuffer &html, StringBuffer &charset, LogBase *log)
{
    bool skipped = false;
    getCharset2(html.getString(), charset, skipped, log);
}

void _vmHtmlHelp::getCharset2(const char *html, StringBuffer &charset, bool &skippedUnicode, LogBase *log)
{
    (void)log;
    charset.clear();
    skippedUnicode = false;
    if (!html)
        return;
    bool done = false;
    eachMeta(html, [&](const StringBuffer &tag) {
        StringBuffer v;
        // Matches the attribute form. The cleaned tag has its values quoted, so <meta
        // charset=utf-8> is found too, while the charset inside content="text/html; charset=utf-8"
        // is not, as no quote follows its "=".
        getAttributeValue(tag.getString(), "charset", v);
        if (v.getSize()) {
            charset.takeSb(v);
            if (namesWideCharset(charset)) {
                // Returning false keeps the scan going, so a later meta tag can still name a
                // charset that fits a document read as bytes.
                skippedUnicode = true;
                return false;
            }
            done = true;
            return true;
        }
        StringBuffer equiv, content;
        getAttributeValue(tag.getString(), "HTTP-EQUIV", equiv);
        if (!equiv.equalsIgnoreCase("content-type"))
            return false;
        getAttributeValue(tag.getString(), "content", content);
        if (content.getSize() == 0)
            return false;
        if (findNoCase(content.getString(), "CHARSET="))
            charsetOfContent(content, charset);
        else
            getAttributeValue(tag.getString(), "CHARSET", charset);
        if (namesWideCharset(charset)) {
            skippedUnicode = true;
            return false;
        }
        // done marks the question as settled by a meta tag, which keeps the XML declaration below
        // from being consulted.
        done = true;
        return true;
    });
    if (!done && findNoCase(html, "<?xml ")) {
        if (const char *enc = findNoCase(html, "encoding=\"")) {
            // Skips the ten characters of encoding=" up to the name. Only the double-quoted form
            // is recognised.
            const char *start = enc + 10;
            const char *end = strchr(start, '"');
            if (end) {
                // charset may still hold a UTF-16 or UTF-32 name that a meta tag left there, and
                // appending to it would join the two names.
                charset.clear();
                charset.appendN(start, (unsigned)(end - start));
                if (namesWideCharset(charset)) {
                    skippedUnicode = true;
                    charset.clear();
                }
            }
        }
    }
    if (charset.getSize())
        CharsetNaming::GetCodePage(charset);  // normalises the name in place
}

void _vmHtmlHelp::removeCharsetMetaTag(StringBuffer &html, LogBase &log)
{
    (void)log;
    const char *s = html.getString();
    if (!findNoCase(s, "<meta"))
        return;
    StringBuffer out;
    const char *p = s;
    const char *at;
    while ((at = findNoCase(p, "<meta")) != nullptr) {
        // Text between the tags is copied unchanged. Each tag is judged by its cleaned copy but
        // written back in its raw form, so the tags that stay keep their spelling and spacing.
        out.appendN(p, (unsigned)(at - p));
        StringBuffer tag, clean;
        p = takeTag(at, tag);
        cleanHtmlTag(tag.getString(), clean, nullptr);
        StringBuffer equiv, content;
        getAttributeValue(clean.getString(), "HTTP-EQUIV", equiv);
        getAttributeValue(clean.getString(), "content", content);
        // All three conditions must hold, so a Content-Type tag without a charset stays, and so
        // does a tag with just a charset attribute.
        bool declares = equiv.equalsIgnoreCase("content-type") && content.getSize() &&
                        findNoCase(content.getString(), "CHARSET=");
        if (!declares)
            out.append(tag);
    }
    out.append(p);
    html.takeSb(out);
}

bool _vmHtmlHelp::addCharsetMetaTag(StringBuffer &html, const char *charset, LogBase &log)
{
    LogContextExitor ctx(log, "addCharsetMetaTag", log.m_verboseLogging);
    if (log.m_verboseLogging)
        log.LogData("charset", charset);
    // Must come before s is fetched, since it can replace the text that s would point into.
    ensureStructure(html);
    const char *s = html.getString();
    const char *head = findNoCase(s, "<head");
    // Still possible after ensureStructure, which inserts the head after an exact "<html>": with
    // <html lang="en"> and no head there is nothing for it to match.
    if (!head)
        return false;
    const char *gt = strchr(head, '>');
    if (!gt)
        return false;
    StringBuffer startTag;
    startTag.appendN(head, (unsigned)(gt - head + 1));
    StringBuffer repl(startTag);
    // A self-closed "<head/>" is opened, so that the META tag lands inside the element.
    repl.replaceFirstOccurance("/>", ">", false);
    repl.append("<META http-equiv=\"Content-Type\" content=\"text/html;charset=");
    repl.append(charset);
    repl.append("\">");
    unsigned at = (unsigned)(head - s);
    StringBuffer out;
    // The chain stops at the first append that fails. html is replaced only after all three
    // succeeded, so a failure here leaves it as ensureStructure made it.
    bool ok = out.appendN(s, at) && out.append(repl) && out.append(gt + 1);
    if (!ok) {
        if (log.m_verboseLogging)
            log.LogError("Failed to replace HTML head tag.");
        return false;
    }
    html.takeSb(out);
    return true;
}

bool _vmHtmlHelp::convertHtml(DataBuffer &html, const char *toCharset, const char *defaultFromCharset,
                              StringBuffer &fromCharset, LogBase &log)
{
    LogContextExitor ctx(log, "convertHtml");
    bool verbose = log.m_verboseLogging;
    _vmCharset toCs;
    bool toKnown = toCs.setByName(toCharset);
    int toCp = toCs.getCodePage();

    // A copy without NUL bytes for the charset search.
    StringBuffer noNul;
    {
        DataBuffer copy(html);
        // The string functions stop at a NUL, so a stray one would hide any declaration behind it;
        // spaces keep the rest searchable.
        copy.replaceChar(0, ' ');
        noNul.append(copy);
    }
    StringBuffer cs;
    getCharset(noNul, cs, &log);
    if (cs.getSize()) {
        log.LogData("charsetIndicatedInHtml", cs.getString());
    } else if (defaultFromCharset && *defaultFromCharset) {
        cs.setString(defaultFromCharset);
        log.LogData("defaultFromCharset", defaultFromCharset);
    } else {
        cs.setString("utf-8");
        log.LogInfo("Assuming the from charset is utf-8");
    }
    cs.trim2();
    cs.toLowerCase();
    // The caller gets the name trimmed and in lower case, whichever of the three sources it came
    // from.
    fromCharset.setString(cs);
    _vmCharset fromCs;
    bool fromKnown = fromCs.setByName(cs.getString());
    int fromCp = fromCs.getCodePage();

    // UTF-16 and UTF-32 targets: the tags are edited in UTF-8 and the text converted last.
    bool wideTarget = isWideCodePage(toCp);
    StringBuffer text;
    // Brings the text into the encoding in which the tags are edited: the target itself when it is
    // not wide, else UTF-8. For a wide target, a source that is UTF-8 already or has an unknown
    // name is taken over byte for byte.
    if (fromCp != toCp) {
        DataBuffer conv;
        if (!wideTarget) {
            convertBytes(fromCp, toCp, html.getData2(), html.getSize(), conv, log);
            text.append(conv);
        } else if (fromKnown && !cs.equals("utf-8")) {
            if (verbose)
                log.LogInfo("First converting to utf-8...");
            convertBytes(fromCp, 65001, html.getData2(), html.getSize(), conv, log);
            text.append(conv);
        } else {
            text.append(html);
        }
    } else {
        text.takeSb(noNul);
    }
    // The old declaration has to go before the new one is added, because the new tag is itself a
    // Content-Type meta with a charset and would be removed too. Both edits follow the first
    // conversion, as they search for ASCII text.
    removeCharsetMetaTag(text, log);
    addCharsetMetaTag(text, toCharset, log);

    if (!wideTarget) {
        html.clear();
        html.append(text);
        return true;
    }
    if (verbose)
        log.LogInfo("Converting HTML from utf-8...");
    // html can be emptied now because its content has been carried over into text.
    html.clear();
    if (!toKnown) {
        html.append(text);
        log.LogError("ToCharset is not valid.");
        log.LogData("ToCharset", toCharset);
    } else if (toCp == 65001) {
        html.append(text);
    } else {
        if (verbose)
            log.LogInfo("Converting from utf-8 to final charset...");
        // The inserted tag is converted along with the rest, so the whole document ends up in one
        // encoding.
        convertBytes(65001, toCp, (const unsigned char *)text.getString(), text.getSize(), html, log);
    }
    return true;
}

void _vmHtmlHelp::CheckFixIsoToUtf8(StringBuffer &html, LogBase &log)
{
    const unsigned char *s = (const unsigned char *)html.getString();
    unsigned n = html.getSize();
    bool high = false;
    for (unsigned i = 0; i < n; ++i) {
        if (s[i] & 0x80)
            high = true;
        // C2 and C3 are the lead bytes with which UTF-8 writes U+0080 to U+00FF, the upper half of
        // ISO-8859-1: an e with acute accent is E9 there and C3 A9 in UTF-8. One such pair is
        // enough to leave the text alone.
        if ((s[i] == 0xC2 || s[i] == 0xC3) && i + 1 < n && (s[i + 1] & 0x80))
            return;  // looks like UTF-8 already
    }
    // Pure ASCII is the same in both encodings and needs no conversion.
    if (!high)
        return;
    DataBuffer utf8;
    convertBytes(28591, 65001, s, n, utf8, log);
    // An empty result means that nothing was converted, and the original text is kept.
    if (utf8.getSize()) {
        html.clear();
        html.append(utf8);
    }
}

bool _vmHtmlHelp::DecodeEntities(const StringBuffer &text, DataBuffer &out, int codePage, LogBase &log)
{
    out.clear();
    const char *s = text.getString();
    unsigned n = text.getSize();
    StringBuffer plain;
    RefUnits refs;
    bool toUtf8 = codePage == 65001;
    // plain and refs are never both filled: addPlain empties refs first, and flushPlain runs
    // before a reference is queued. This keeps the output in order: for "A&#66;C", A is written
    // before 66 is queued, and B before C is collected.
    auto flushPlain = [&]() {
        if (plain.getSize() == 0)
            return;
        if (toUtf8)
            out.append(plain);
        else
            convertBytes(65001, codePage, (const unsigned char *)plain.getString(), plain.getSize(), out, log);
        plain.clear();
    };
    auto addPlain = [&](const char *p, unsigned k) {
        // Writing out the references here also means that any text between two surrogate halves
        // separates them, and each becomes U+FFFD.
        refs.flush(codePage, out, log);
        plain.appendN(p, k);
    };

    unsigned i = 0;
    while (i < n) {
        if (s[i] != '&' || i + 1 >= n || s[i + 1] != '#') {
            // A run of plain text up to the next '&'.
            unsigned j = i + 1;
            while (j < n && s[j] != '&')
                ++j;
            addPlain(s + i, j - i);
            i = j;
            continue;
        }
        unsigned j = i + 2;
        bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
        if (hex)
            ++j;
        // Enough for the highest code point, 1114111 or 10FFFF, and small enough that value cannot
        // overflow 32 bits (at most 9999999 or 0xFFFFFF).
        unsigned maxDigits = hex ? 6 : 7;
        unsigned digitsStart = j;
        uint32_t value = 0;
        while (j < n && j - digitsStart < maxDigits && digitValue(s[j], hex) >= 0)
            value = value * (hex ? 16 : 10) + (uint32_t)digitValue(s[j++], hex);
        // For "&#12345678;" the loop stops after 7; the 8 is taken in here, "&#12345678" is
        // written as text, and the ";" follows as an ordinary run.
        if (j < n && digitValue(s[j], hex) >= 0) {
            // Too many digits: written back as it stood through the first digit too many.
            ++j;
            addPlain(s + i, j - i);
            i = j;
            continue;
        }
        if (j == digitsStart || j >= n || s[j] != ';') {
            // No digits or no ';': not a reference; scanning goes on with that character.
            addPlain(s + i, j - i);
            // The character that stopped the digits is not consumed, so in "&#38&#65;" the second
            // reference is still decoded.
            i = j;
            continue;
        }
        flushPlain();
        refs.add(value);
        // Continues behind the ";" and does not read decoded text again: "&#38;#65;" gives the
        // literal text "&#65;".
        i = j + 1;
    }
    // At most one of the two holds anything at this point, so their order here does not affect the
    // output.
    refs.flush(codePage, out, log);
    flushPlain();
    return true;
}

} // namespace velmora
