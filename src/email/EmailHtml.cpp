// _vmHtml: the HTML helpers of the e-mail model (see EmailHtml.h).
#include "email/EmailHtml.h"

#include <string.h>

#include "api/StringCountSet.h"
#include "email/Email2.h"
#include "encoding/HtmlHelp.h"
#include "foundation/StringHelpers.h"

namespace velmora {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The first position at or after p of a byte of set, or the end of the text.
const char *firstOf(const char *p, const char *set)
{
    return p + strcspn(p, set);
}

// Case-insensitive search of needle in text from position from; -1 when absent.
int findNoCase(const StringBuffer &text, const char *needle, unsigned from)
{
    unsigned n = (unsigned)strlen(needle);
    const char *s = text.getString();
    for (unsigned i = from; i + n <= text.getSize(); ++i)
        if (vmStrNICmp(s + i, needle, n) == 0)
            return (int)i;
    return -1;
}

} // namespace

bool _vmHtml::setHtmlN(const char *bytes, unsigned n)
{
    m_html.clear();
    m_changed = true;
    return !n || m_html.appendN(bytes, n);
}

bool _vmHtml::setHtml(const char *text)
{
    m_html.clear();
    m_changed = true;
    return !text || m_html.append(text);
}

void _vmHtml::removeComments()
{
    StringBuffer out;
    const char *s = m_html.getString();
    const char *p = s;
    while (const char *open = strstr(p, "<!")) {
        out.appendN(p, (unsigned)(open - p));
        const char *close = strchr(open + 2, '>');
        if (!close) {
            p = s + m_html.getSize();
            break;
        }
        p = close + 1;
    }
    out.append(p);
    m_html.takeSb(out);
    m_changed = true;
}

unsigned _vmHtml::decodeStep(const char *p, StringBuffer &out)
{
    if (p[0] == '%') {
        int lo = p[1] ? hexValue(p[2]) : -1;
        if (p[1] && (unsigned char)p[1] <= '7' && lo >= 0) {
            unsigned char b = (unsigned char)(((p[1] & 0x0F) << 4) | lo);
            if (b)
                out.appendChar((char)b);
            return 3;
        }
        out.appendChar('%');
        return 1;
    }
    if (p[0] == '&') {
        if (p[1] == '#' && p[2] >= '0' && p[2] <= '9') {
            unsigned v = 0, i = 2;
            for (; p[i] >= '0' && p[i] <= '9'; ++i)
                v = (v * 10 + (unsigned)(p[i] - '0')) & 0xFFFF;
            if ((v & 0xFF) != 0)
                out.appendChar((char)(v & 0xFF));
            return p[i] ? i + 1 : i;
        }
        out.appendChar('&');
        if (p[1]) {
            out.appendChar(p[1]);
            return 2;
        }
        return 1;
    }
    out.appendChar(p[0]);
    return 1;
}

void _vmHtml::hexDecodeString(StringBuffer &text)
{
    StringBuffer out;
    const char *p = text.getString();
    while (*p)
        p += decodeStep(p, out);
    text.takeSb(out);
}

void _vmHtml::unSpam()
{
    removeComments();
    StringBuffer out;
    unsigned pos = 0;
    const char *s = m_html.getString();
    for (;;) {
        int a = findNoCase(m_html, "<a ", pos);
        if (a < 0)
            break;
        unsigned tagStart = (unsigned)a + 3;
        out.appendN(s + pos, tagStart - pos);
        const char *gt = strchr(s + tagStart, '>');
        if (!gt) {
            pos = tagStart;
            break;
        }
        StringBuffer tag;
        tag.appendN(s + tagStart, (unsigned)(gt + 1 - (s + tagStart)));
        hexDecodeString(tag);
        out.append(tag);
        pos = (unsigned)(gt + 1 - s);
    }
    out.append(s + pos);
    m_html.takeSb(out);
    m_changed = true;
}

void _vmHtml::scanScheme(const StringBuffer &lower, const char *scheme, ExtPtrArraySb &out)
{
    const char *s = lower.getString();
    unsigned n = (unsigned)strlen(scheme);
    const char *p = s;
    while (const char *found = strstr(p, scheme)) {
        const char *start = found + n;
        StringBuffer host;
        if (found > s && found[-1] == '"') {
            const char *end = firstOf(start, "\">");
            StringBuffer taken;
            taken.appendN(start, (unsigned)(end - start));
            const char *at = strchr(taken.getString(), '@');
            const char *from = at ? at + 1 : taken.getString();
            host.appendN(from, (unsigned)(firstOf(from, "/+?&%)\\") - from));
        } else {
            const char *end = firstOf(start, "\"><) \t\n\r,;/'+]");
            host.appendN(start, (unsigned)(end - start));
        }
        hexDecodeString(host);
        if (host.getSize() && host.containsChar('.')) {
            StringBuffer link(scheme);
            link.append(host);
            out.appendString(link.getString());
        }
        p = start;
    }
}

void _vmHtml::getHyperlinkUrls2(ExtPtrArraySb &out)
{
    StringBuffer lower(m_html);
    lower.toLowerCase();
    // Each scheme is searched over the whole text: an https link before the last http link
    // is listed too.
    scanScheme(lower, "http://", out);
    scanScheme(lower, "https://", out);
}

void _vmHtml::addHyperlinkedDomains(StringCountSet &set, ExtPtrArraySb *order)
{
    ExtPtrArraySb links;
    links.m_ownsObjects = true;
    getHyperlinkUrls2(links);
    for (int i = 0; i < links.getSize(); ++i) {
        StringBuffer host(links.strAt(i));
        host.removeBefore("://", true);
        const char *at = host.findLastChar('@');
        if (at)
            host.removeBefore("@", true);
        host.chopAtFirstChar(':');
        if (!host.getSize() || set.containsSb(host))
            continue;
        if (set.addSb(host) && order)
            order->appendString(host.getString());
    }
}

void _vmHtml::getHrefs(ExtPtrArraySb &out)
{
    const char *s = m_html.getString();
    unsigned pos = 0;
    for (;;) {
        int at = findNoCase(m_html, "href=\"", pos);
        if (at < 0)
            break;
        const char *start = s + at + 6;
        pos = (unsigned)at + 6;
        if (!*start)
            break;
        StringBuffer v;
        v.appendN(start, (unsigned)(firstOf(start, "\">") - start));
        const char *a = strchr(v.getString(), '@');
        StringBuffer cut(a ? a + 1 : v.getString());
        const char *c = cut.getString();
        cut.chopAt((unsigned)(firstOf(c, "?&+%\\") - c));
        if (cut.getSize())
            out.appendString(cut.getString());
    }
}

void _vmHtml::getOpenTags(const char *name, bool clean, ExtPtrArraySb &out)
{
    if (!name || !*name)
        return;
    StringBuffer upper("<"), lowerTag("<");
    upper.append(name);
    upper.toUpperCase();
    upper.appendChar(' ');
    lowerTag.append(name);
    lowerTag.toLowerCase();
    lowerTag.appendChar(' ');
    if (m_html.containsSubstring(upper.getString())) {
        m_html.replaceAllOccurances(upper.getString(), lowerTag.getString());
        m_changed = true;
    }
    const char *s = m_html.getString();
    unsigned pos = 0;
    for (;;) {
        int at = findNoCase(m_html, lowerTag.getString(), pos);
        if (at < 0)
            break;
        // The tag up to its closing ">", quoted ">" skipped.
        const char *p = s + at + 1;
        char quote = 0;
        for (; *p; ++p) {
            if (quote) {
                if (*p == quote)
                    quote = 0;
            } else if (*p == '"' || *p == '\'') {
                quote = *p;
            } else if (*p == '>') {
                break;
            }
        }
        if (!*p)
            break;
        StringBuffer tag;
        tag.appendN(s + at, (unsigned)(p + 1 - (s + at)));
        pos = (unsigned)(p + 1 - s);
        StringBuffer cleaned;
        if (clean)
            _vmHtmlHelp::cleanHtmlTag(tag.getString(), cleaned, nullptr);
        else
            cleaned.append(tag);
        if (cleaned.getSize())
            out.appendString(cleaned.getString());
    }
}

void _vmHtml::getHrefsNoChopping(ExtPtrArraySb &out)
{
    ExtPtrArraySb tags;
    tags.m_ownsObjects = true;
    getOpenTags("a", true, tags);
    for (int i = 0; i < tags.getSize(); ++i) {
        StringBuffer v;
        _vmHtmlHelp::getAttributeValue(tags.strAt(i), "href", v);
        if (v.getSize())
            out.appendString(v.getString());
    }
}

namespace {

// The positions of the two markers of name: [open, openEnd) and [close, closeEnd).
bool findMarkers(const StringBuffer &html, const char *name, int &open, int &openEnd, int &close, int &closeEnd)
{
    StringBuffer a("<!--"), b("<!--/");
    a.append2(name, " -->");
    b.append2(name, " -->");
    open = html.indexOf(a.getString());
    if (open < 0)
        return false;
    openEnd = open + (int)a.getSize();
    const char *c = strstr(html.getString() + openEnd, b.getString());
    if (!c)
        return false;
    close = (int)(c - html.getString());
    closeEnd = close + (int)b.getSize();
    return true;
}

} // namespace

void _vmHtml::replaceCommentDelimited(const char *name, const char *replacement)
{
    int open, openEnd, close, closeEnd;
    if (!name || !findMarkers(m_html, name, open, openEnd, close, closeEnd))
        return;
    StringBuffer out;
    out.appendN(m_html.getString(), (unsigned)openEnd);
    out.append(replacement ? replacement : "");
    out.append(m_html.getString() + close);
    m_html.takeSb(out);
    m_changed = true;
}

void _vmHtml::deleteCommentDelimited(const char *name)
{
    int open, openEnd, close, closeEnd;
    if (!name || !findMarkers(m_html, name, open, openEnd, close, closeEnd))
        return;
    StringBuffer out;
    out.appendN(m_html.getString(), (unsigned)open);
    out.append(m_html.getString() + closeEnd);
    m_html.takeSb(out);
    m_changed = true;
}

// =============================================================================================
// E-mail operations

void _vmHtml::captureHyperlinkUrls(Email2 &email, ExtPtrArraySb &out, int depth)
{
    if (depth > 32 || !email.isValidEmail())
        return;
    Email2 *plain = email.getAlternativeByContentType("text/plain");
    if (plain && plain != &email)
        captureHyperlinkUrls(*plain, out, depth + 1);
    Email2 *html = email.getAlternativeByContentType("text/html");
    if (html && html != &email)
        captureHyperlinkUrls(*html, out, depth + 1);
    DataBuffer body;
    if (email.getEffectiveBodyData(body) && body.getSize()) {
        _vmHtml h;
        h.setHtmlN((const char *)body.getData2(), body.getSize());
        h.unSpam();
        h.getHyperlinkUrls2(out);
    }
}

bool _vmHtml::unSpamify(Email2 &email, LogBase &log)
{
    Email2 *html = email.getAlternativeByContentType("text/html");
    if (!html && email.equalsContentType("text/html"))
        html = &email;
    const DataBuffer *body = html ? html->getNonMultipartBody3() : nullptr;
    if (!body || !body->getSize())
        return false;
    _vmHtml h;
    h.setHtmlN((const char *)body->getData2(), body->getSize());
    h.unSpam();
    DataBuffer cleaned;
    cleaned.append(h.getHtml());
    StringBuffer type("text/html");
    return email.setBody(cleaned, true, type, nullptr, log);
}

} // namespace velmora
