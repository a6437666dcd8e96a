// HTML text helpers: attribute values, tag normalisation, document values and edits. The
// charset helpers and the reference decoder are in HtmlHelpCharset.cpp. See HtmlHelp.h.
#include "encoding/HtmlHelp.h"

#include "encoding/HtmlHelpInternal.h"

namespace velmora {

using namespace htmlhelp;

namespace {

// Looks for name, "=" and a quote as one unbroken pattern, so blanks around "=" or an unquoted
// value count as absent. Callers get past that by passing text through cleanHtmlTag first. With
// spaceBefore, asking for "name" does not hit the tail of data-name="x"; without it, it does.
void attributeValue(const char *tag, const char *name, bool spaceBefore, bool slashes, StringBuffer &value)
{
    value.clear();
    if (!tag || !name)
        return;
    // The double-quoted form is sought through the whole tag before the single-quoted one, so
    // name="b" wins even when name='a' stands earlier.
    for (char quote : {'"', '\''}) {
        StringBuffer pattern;
        if (spaceBefore)
            pattern.appendChar(' ');
        pattern.append(name);
        pattern.appendChar('=');
        pattern.appendChar(quote);
        const char *at = findNoCase(tag, pattern.getString());
        if (!at)
            continue;
        const char *start = at + pattern.getSize();
        const char *end = strchr(start, quote);
        // A value without its closing quote ends the search with value still empty; the
        // single-quoted form is then not tried.
        if (!end)
            return;
        value.appendN(start, (unsigned)(end - start));
        value.trim2();
        if (slashes)
            value.replaceCharAnsi('\\', '/');
        return;
    }
}

// Reports which exit cleanTagAt took, with the tag as built so far; a null log makes it do
// nothing.
void logStep(LogBase *log, const char *step, const StringBuffer &out)
{
    if (log)
        log->LogData(step, out.getString());
}

// Removes every CR and turns every LF into a space.
void flattenLines(StringBuffer &out)
{
    // Dropping CR before turning LF into a space makes a CR LF pair one space: "a\r\nb" becomes "a
    // b".
    out.removeCharOccurances('\r');
    out.replaceCharAnsi('\n', ' ');
}

// Normalises the tag at s + pos; pos is left after what was consumed.
void cleanTagAt(const char *s, unsigned &pos, StringBuffer &out, LogBase *log)
{
    out.clear();
    const char *lt = strchr(s + pos, '<');
    if (!lt) {
        // With no '<' left, pos moves to the terminating NUL, so a further call on the same text
        // also finds nothing and leaves out empty.
        pos += (unsigned)strlen(s + pos);
        logStep(log, "clean_tag_1", out);
        return;
    }
    unsigned i = (unsigned)(lt - s) + 1;
    out.appendChar('<');
    while (isWs(s[i]))
        ++i;
    // The name runs up to whitespace, not to '>', so for "<br>" the '>' is copied along with it.
    // The lastChar test at the end of the function keeps that case from getting a second '>'.
    while (s[i] && !isWs(s[i]))
        out.appendChar(s[i++]);
    while (isWs(s[i]))
        ++i;
    // A tag with a name and nothing else, such as "<br >", is finished here as "<br>".
    if (s[i] == '>') {
        out.appendChar('>');
        pos = i + 1;
        logStep(log, "clean_tag_2", out);
        return;
    }
    // Counts only attributes with a value; the check below uses it to bound the work on one tag.
    unsigned valued = 0;
    for (;;) {
        // Skips quotes left over after the previous value, as in a="x"" b="y", so they do not
        // become part of the next name.
        while (s[i] == '"' || s[i] == '\'')
            ++i;
        unsigned nameStart = i;
        while (s[i] && !isWs(s[i]) && s[i] != '>' && s[i] != '=')
            ++i;
        unsigned nameLen = i - nameStart;
        while (isWs(s[i]))
            ++i;
        char c = s[i];
        // An attribute without a value: after its name comes '>' or the first letter of the next
        // name. In "<input checked disabled>" the 'd' ends "checked", and '>' ends "disabled". A
        // slash also passes as a name when '>' follows, so <img src="a"/> becomes <img src="a" />.
        // Requiring nameLen > 0 for the letter case means each pass that continues from here has
        // consumed something.
        if (c == '>' || (isAsciiLetter(c) && nameLen > 0)) {
            out.appendChar(' ');
            out.appendN(s + nameStart, nameLen);
            if (c == '>') {
                out.appendChar('>');
                ++i;
                logStep(log, "clean_tag_6", out);
                break;
            }
            continue;
        }
        if (c == '=') {
            out.appendChar(' ');
            out.appendN(s + nameStart, nameLen);
            out.appendChar('=');
            ++i;
            while (isWs(s[i]))
                ++i;
            // A single backslash between "=" and the value is dropped, so the quote behind it is
            // still seen as the opening one.
            if (s[i] == '\\')
                ++i;
            char open;
            StringBuffer val;
            if (s[i] == '"' || s[i] == '\'') {
                open = s[i];
                val.appendChar(open);
                ++i;
                // The value ends at a quote of the kind that opened it, unless a backslash stands
                // directly before it. The other kind is ordinary text, so "it's" stays whole.
                while (s[i] && !(s[i] == open && s[i - 1] != '\\'))
                    val.appendChar(s[i++]);
                // attributeValue ends a value at the next matching quote and knows no backslash
                // escapes, so a \" kept here would cut the value short when it is read back.
                val.replaceAllOccurances("\\\"", "&quot;");
            } else {
                unsigned vs = i;
                while (s[i] && s[i] != '\r' && s[i] != '\n' && s[i] != ' ' && s[i] != '>')
                    ++i;
                // An unquoted value is given the quote that does not clash with it: width=50
                // becomes width="50", while a value holding a double quote is put in single
                // quotes.
                bool hasDouble = memchr(s + vs, '"', i - vs) != nullptr;
                open = hasDouble ? '\'' : '"';
                val.appendChar(open);
                val.appendN(s + vs, i - vs);
            }
            while (isWs(s[i]))
                ++i;
            // Steps over the closing quote; after an unquoted value there is normally none to
            // skip.
            if (s[i] == '"' || s[i] == '\'')
                ++i;
            if (val.lastChar() == '\\')
                val.shorten(1);
            val.appendChar(open);
            out.append(val);
            while (isWs(s[i]))
                ++i;
            if (s[i] == '>') {
                out.appendChar('>');
                ++i;
                flattenLines(out);
                logStep(log, "clean_tag_4", out);
                break;
            }
            if (++valued > 100) {
                flattenLines(out);
                logStep(log, "clean_tag_5", out);
                break;
            }
            continue;
        }
        // Anything else ('/', the end of the text, a stray character) ends the tag.
        out.trim2();
        // Trimming first lets the test see the last real character: "<meta" cut off by the end of
        // the text becomes "<meta>", and a '>' taken in with the name is not doubled.
        if (out.lastChar() != '>')
            out.appendChar('>');
        flattenLines(out);
        logStep(log, "clean_tag_3", out);
        break;
    }
    pos = i;
}

// Calls f(cleanTag) for each meta tag of the text in turn until it returns true.
template <typename F>
void forEachMetaTag(const char *html, F f)
{
    if (!html)
        return;
    const char *p = html;
    while ((p = findNoCase(p, "<meta")) != nullptr) {
        StringBuffer tag, clean;
        const char *next = takeTag(p, tag);
        _vmHtmlHelp::cleanHtmlTag(tag.getString(), clean, nullptr);
        if (f(clean))
            return;
        // Guarantees progress: if takeTag did not move forward, the scan steps over the five
        // characters of "<meta" instead of finding the same tag again.
        p = next > p ? next : p + 5;
    }
}

// Replaces the first exact occurrence of a by b; true when it was there.
bool replaceFirst(StringBuffer &s, const char *a, const char *b) { return s.replaceFirstOccurance(a, b, false); }

} // namespace

void _vmHtmlHelp::getAttributeValue(const char *tagText, const char *name, StringBuffer &value)
{
    attributeValue(tagText, name, false, true, value);
}

void _vmHtmlHelp::getAttributeValue2(const char *tagText, const char *name, StringBuffer &value)
{
    attributeValue(tagText, name, true, false, value);
}

// Loads the text into a cursor of its own and goes through cleanHtmlTag2, so both forms share one
// implementation. log may be null.
void _vmHtmlHelp::cleanHtmlTag(const char *tagText, StringBuffer &out, LogBase *log)
{
    if (log)
        log->LogData("cleaning_tag", tagText);
    ParseEngine pe;
    pe.setString(tagText);
    cleanHtmlTag2(pe, out, log);
}

// Writes the new position back to the cursor, so repeated calls walk through the tags of a text
// one after another.
void _vmHtmlHelp::cleanHtmlTag2(ParseEngine &cursor, StringBuffer &out, LogBase *log)
{
    unsigned pos = (unsigned)cursor.getPos();
    cleanTagAt(cursor.getBuffer().getString(), pos, out, log);
    cursor.setPos((int)pos);
}

// ---------------------------------------------------------------------------------------
// Document values

void _vmHtmlHelp::getTitle(const StringBuffer &html, StringBuffer &title)
{
    const char *s = html.getString();
    const char *start = nullptr;
    // The plain form is tried over the whole text first, so a plain "<title>" is preferred to an
    // earlier one with attributes. The 7 is the length of "<title>".
    if (const char *t = findNoCase(s, "<title>")) {
        start = t + 7;
    } else if (const char *t2 = findNoCase(s, "<title")) {
        const char *gt = strchr(t2, '>');
        if (!gt)
            return;
        start = gt + 1;
    } else {
        return;
    }
    const char *end = findNoCase(start, "</title>");
    // Without the closing tag nothing is appended and title keeps what the caller had in it.
    if (end)
        title.appendN(start, (unsigned)(end - start));
}

// Collects into an empty buffer of its own, so title is replaced even when the document has none
// and then becomes empty.
void _vmHtmlHelp::GetTitleX(XString &html, XString &title)
{
    StringBuffer t;
    getTitle(html.getUtf8Sb(), t);
    t.trim2();
    title.setFromSbUtf8(t);
}

void _vmHtmlHelp::getMeta2(const char *html, const char *name, StringBuffer &value)
{
    value.clear();
    forEachMetaTag(html, [&](const StringBuffer &tag) {
        StringBuffer content;
        getAttributeValue(tag.getString(), "content", content);
        // A tag without content is passed over before its name is looked at, so a later tag of the
        // same name can still supply the value.
        if (content.getSize() == 0)
            return false;
        StringBuffer n;
        getAttributeValue(tag.getString(), "NAME", n);
        // The name attribute is compared first and http-equiv only when that differs, so "refresh"
        // finds <meta http-equiv="refresh" content="5"> and gives "5". A null name is compared as
        // the empty string and therefore matches a tag that has no name value.
        if (!n.equalsIgnoreCase(name ? name : "")) {
            getAttributeValue(tag.getString(), "HTTP-EQUIV", n);
            if (!n.equalsIgnoreCase(name ? name : ""))
                return false;
        }
        value.takeSb(content);
        return true;
    });
}

void _vmHtmlHelp::getMeta(const StringBuffer &html, const char *name, StringBuffer &value)
{
    getMeta2(html.getString(), name, value);
}

// The value comes through getAttributeValue, so it is already trimmed and a backslash in the
// description arrives as "/".
void _vmHtmlHelp::GetDescription(const StringBuffer &html, StringBuffer &value)
{
    getMeta2(html.getString(), "description", value);
}

void _vmHtmlHelp::GetKeywords(const StringBuffer &html, StringBuffer &value)
{
    getMeta2(html.getString(), "keywords", value);
}

void _vmHtmlHelp::GetDescriptionX(XString &html, XString &value)
{
    StringBuffer v;
    getMeta2(html.getUtf8(), "description", v);
    v.trim2();
    value.setFromSbUtf8(v);
}

void _vmHtmlHelp::GetKeywordsX(XString &html, XString &value)
{
    StringBuffer v;
    getMeta2(html.getUtf8(), "keywords", v);
    v.trim2();
    value.setFromSbUtf8(v);
}

bool _vmHtmlHelp::getRefresh(const DataBuffer &html, StringBuffer &url)
{
    StringBuffer text;
    // The search functions need NUL-terminated text, so the bytes are copied into a string first.
    text.append(html);
    bool found = false, result = false;
    forEachMetaTag(text.getString(), [&](const StringBuffer &tag) {
        StringBuffer equiv, content;
        getAttributeValue(tag.getString(), "HTTP-EQUIV", equiv);
        if (!equiv.equalsIgnoreCase("refresh"))
            return false;
        getAttributeValue(tag.getString(), "content", content);
        if (content.getSize() == 0)
            return false;
        // The first refresh tag with content decides the outcome. Returning true below stops the
        // scan even when it names no URL, so later refresh tags are not consulted.
        found = true;
        const char *at = findNoCase(content.getString(), "URL=");
        url.clear();
        if (!at)
            return true;
        // Skips the four characters of "URL=": "5; URL=next.html" leaves "next.html".
        url.append(at + 4);
        url.trim2();
        // A URL may itself stand in quotes: content="5; URL='next.html'".
        char q = url.charAt(0);
        if (q == '\'' || q == '"') {
            const char *close = strchr(url.getString() + 1, q);
            StringBuffer inner;
            // Takes what lies between the quotes, or all after the opening one when it is not
            // closed. For 'next.html' the closing quote is at offset 10, so 10 - 0 - 1 = 9
            // characters are copied.
            inner.appendN(url.getString() + 1, close ? (unsigned)(close - url.getString() - 1) : url.getSize() - 1);
            url.takeSb(inner);
        } else {
            cutAtDelimiter(url);
        }
        result = true;
        return true;
    });
    return found && result;
}

bool _vmHtmlHelp::GetMetaRefreshUrl(XString &html, XString &url)
{
    // Cleared up front, so unlike getRefresh this leaves url empty on every false return.
    url.clear();
    DataBuffer db;
    // The search runs on the ANSI form and the result is set from ANSI again, so both steps use
    // the same encoding.
    StringBuffer &ansi = html.getAnsiSb();
    db.append(ansi.getString(), ansi.getSize());
    StringBuffer u;
    if (!getRefresh(db, u))
        return false;
    url.setFromAnsi(u.getString());
    return true;
}

bool _vmHtmlHelp::getBase(const StringBuffer &html, StringBuffer &href)
{
    href.clear();
    // The space in the pattern keeps "<basefont" from matching.
    const char *at = findNoCase(html.getString(), "<base ");
    if (!at)
        return false;
    const char *gt = strchr(at, '>');
    if (!gt)
        return false;
    StringBuffer tag;
    tag.appendN(at, (unsigned)(gt - at + 1));
    // The tag is read raw, without cleanHtmlTag, so href must be quoted and have no blanks around
    // its "=".
    getAttributeValue(tag.getString(), "href", href);
    return href.getSize() != 0;
}

// ---------------------------------------------------------------------------------------
// Document edits

void _vmHtmlHelp::removeBaseTag(StringBuffer &html)
{
    const char *s = html.getString();
    if (!findNoCase(s, "<base"))
        return;
    StringBuffer out;
    const char *p = s;
    const char *at;
    while ((at = findNoCase(p, "<base")) != nullptr) {
        out.appendN(p, (unsigned)(at - p));
        const char *end = findTagEnd(at);
        if (!end) {
            // An unfinished base tag takes the rest of the text with it: p now points at the
            // terminator, and the append after the loop adds nothing.
            p = at + strlen(at);
            break;
        }
        p = end + 1;
    }
    out.append(p);
    html.takeSb(out);
}

bool _vmHtmlHelp::ensureStructure(StringBuffer &html)
{
    // The copy is what the final comparison uses to tell whether anything was added.
    StringBuffer before(html);
    // Fetches the string anew on each call, because the edits between the calls can move the
    // buffer.
    auto has = [&](const char *w) { return findNoCase(html.getString(), w) != nullptr; };
    if (!has("<html"))
        html.prepend("<html>");
    if (!has("</html>"))
        html.append("</html>");
    // The order html, head, body matters, as each step inserts next to a tag the earlier ones
    // provided. "Hi" becomes "<html>Hi</html>", then "<html><head></head>Hi</html>", and ends as
    // "<html><head></head><body>Hi</body></html>". Replacement is case-sensitive, so the
    // upper-case spelling is first turned into the lower-case one.
    if (!has("<head")) {
        replaceFirst(html, "<HTML>", "<html>");
        replaceFirst(html, "<html>", "<html><head>");
        if (has("<body")) {
            replaceFirst(html, "<BODY", "<body");
            replaceFirst(html, "<body", "</head><body");
        } else {
            replaceFirst(html, "</HTML>", "</html>");
            replaceFirst(html, "<head>", "<head></head>");
        }
    }
    if (!has("<body")) {
        replaceFirst(html, "</HEAD>", "</head>");
        replaceFirst(html, "</head>", "</head><body>");
    }
    if (!has("</body>")) {
        replaceFirst(html, "</HTML>", "</html>");
        replaceFirst(html, "</html>", "</body></html>");
    }
    return !html.equals(before);
}

void _vmHtmlHelp::StripHtml(StringBuffer &html)
{
    const char *s = html.getString();
    unsigned n = html.getSize();
    StringBuffer out;
    // The result cannot be longer than the input, so one reservation is enough; if it fails, html
    // stays as it was.
    if (!out.expectNumBytes(n))
        return;
    bool inTag = false, inDouble = false, inSingle = false, escape = false;
    for (unsigned i = 0; i < n && s[i]; ++i) {
        char c = s[i];
        // Tested before the quote state, so a '<' in text opens a tag whatever follows: "a < b"
        // loses everything from the '<' to the next '>' or the end. Inside a quoted value it
        // changes nothing, since the quote flags are kept.
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (!inTag) {
            out.appendChar(c);
            continue;
        }
        // The character after a backslash is consumed without being examined, so an escaped quote
        // neither opens nor closes a value. Quotes hide '>' as well: <a title="x>y">z</a> leaves
        // "z".
        if (escape) {
            escape = false;
        } else if (inDouble) {
            if (c == '"')
                inDouble = false;
            else if (c == '\\')
                escape = true;
        } else if (inSingle) {
            if (c == '\'')
                inSingle = false;
            else if (c == '\\')
                escape = true;
        } else if (c == '"') {
            inDouble = true;
        } else if (c == '\'') {
            inSingle = true;
        } else if (c == '\\') {
            escape = true;
        } else if (c == '>') {
            inTag = false;
        }
    }
    html.takeSb(out);
}

} // namespace velmora
