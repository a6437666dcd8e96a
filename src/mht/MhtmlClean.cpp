// HTML cleaning of the web-page converter: script elements taken out and put back, event
// attributes and active content removed, comments, iframes and noscript tags removed, the
// document type added, server-side includes expanded, and the tag normalisation and attribute
// replacement the reference rewriters use.
//
// Scripts are removed for EML output and when the pass drops them; then every attribute whose
// name begins with "on" goes with its value in every form, object, embed and applet elements
// go, and an attribute value that begins with "javascript:" or "vbscript:" (blanks, control
// characters and character references as a browser reads them) becomes "#".
#include <cstring>

#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "mht/Mhtml.h"
#include "mht/MhtmlText.h"
#include "system/FileSys.h"
#include "system/VmFilePath.h"

namespace velmora {

using mhtxt::findExact;
using mhtxt::findNoCase;
using mhtxt::isWs;
using mhtxt::npos;
using mhtxt::rewriteEach;

namespace {

const char kScriptPlaceholder[] = "<velmora_script>";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether an attribute value, as a browser reads a URL, begins with a script scheme:
// character references decoded, blanks and control characters skipped, case ignored.
bool isScriptUrl(const char *v, size_t n)
{
    char buf[16];
    size_t k = 0;
    for (size_t i = 0; i < n && k < sizeof(buf) - 1;) {
        unsigned c = (unsigned char)v[i];
        if (c == '&' && i + 2 < n && v[i + 1] == '#') {
            size_t j = i + 2;
            bool hex = j < n && (v[j] == 'x' || v[j] == 'X');
            if (hex)
                ++j;
            unsigned long val = 0;
            size_t digits = 0;
            while (j < n && digits < 8) {
                char d = v[j];
                int dv = -1;
                if (d >= '0' && d <= '9')
                    dv = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    dv = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    dv = d - 'A' + 10;
                if (dv < 0)
                    break;
                val = val * (hex ? 16 : 10) + (unsigned)dv;
                ++j;
                ++digits;
            }
            if (digits) {
                if (j < n && v[j] == ';')
                    ++j;
                c = val < 256 ? (unsigned)val : 0xFF;
                i = j;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
        if (c <= 0x20 || c == 0x7F)
            continue;
        buf[k++] = mhtxt::lower((char)c);
        if (c == ':')
            break;
    }
    buf[k] = 0;
    return strncmp(buf, "javascript:", 11) == 0 || strncmp(buf, "vbscript:", 9) == 0;
}

// Rewrites the attributes of every tag: on* attributes dropped, script-scheme values made "#".
// An unterminated tag at the end of the text is dropped.
void sanitizeTags(StringBuffer &html)
{
    const char *s = html.getString();
    size_t n = html.getSize();
    StringBuffer out;
    out.expectNumBytes((unsigned)n);
    size_t i = 0;
    while (i < n) {
        const char *lt = (const char *)memchr(s + i, '<', n - i);
        if (!lt) {
            out.appendN(s + i, (unsigned)(n - i));
            break;
        }
        size_t t = (size_t)(lt - s);
        out.appendN(s + i, (unsigned)(t - i));
        if (t + 1 >= n || !isAlpha(s[t + 1])) {
            out.appendChar('<');
            i = t + 1;
            continue;
        }
        // The tag name.
        size_t j = t + 1;
        while (j < n && !isWs(s[j]) && s[j] != '>' && s[j] != '/')
            ++j;
        StringBuffer tag;
        tag.appendN(s + t, (unsigned)(j - t));
        bool closed = false;
        while (j < n) {
            char c = s[j];
            if (c == '>') {
                closed = true;
                ++j;
                break;
            }
            if (isWs(c) || c == '/') {
                tag.appendChar(c);
                ++j;
                continue;
            }
            // An attribute name, then an optional value.
            size_t ns = j;
            while (j < n && !isWs(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/')
                ++j;
            if (j == ns) { // a lone '=' or a stray character
                tag.appendChar(s[j]);
                ++j;
                continue;
            }
            size_t ne = j;
            size_t k = j;
            while (k < n && isWs(s[k]))
                ++k;
            bool hasValue = k < n && s[k] == '=';
            size_t vs = 0, ve = 0, afterValue = j;
            char quote = 0;
            if (hasValue) {
                ++k;
                while (k < n && isWs(s[k]))
                    ++k;
                if (k < n && (s[k] == '"' || s[k] == '\'')) {
                    quote = s[k];
                    vs = k + 1;
                    const char *q = (const char *)memchr(s + vs, quote, n - vs);
                    ve = q ? (size_t)(q - s) : n;
                    afterValue = q ? ve + 1 : n;
                } else {
                    vs = k;
                    ve = k;
                    while (ve < n && !isWs(s[ve]) && s[ve] != '>')
                        ++ve;
                    afterValue = ve;
                }
            }
            bool isEvent = ne - ns >= 2 && mhtxt::lower(s[ns]) == 'o' && mhtxt::lower(s[ns + 1]) == 'n';
            if (isEvent) {
                // Dropped whole; the blank written before it stays.
                j = afterValue;
                continue;
            }
            tag.appendN(s + ns, (unsigned)(ne - ns));
            if (hasValue) {
                tag.appendChar('=');
                if (isScriptUrl(s + vs, ve - vs)) {
                    tag.append("\"#\"");
                } else {
                    if (quote)
                        tag.appendChar(quote);
                    tag.appendN(s + vs, (unsigned)(ve - vs));
                    if (quote && afterValue > ve)
                        tag.appendChar(quote);
                }
            }
            j = afterValue;
        }
        if (!closed)
            break; // an unterminated tag at the end is not kept
        tag.appendChar('>');
        out.append(tag);
        i = j;
    }
    html.takeSb(out);
}

// Removes every element of the name: from "<name" through the matching "</name>", nested
// ones counted; an opening tag without its end tag is removed alone. Void elements (embed)
// lose their tag and a stray end tag.
void removeElements(StringBuffer &html, const char *name)
{
    std::string open = std::string("<") + name;
    std::string close = std::string("</") + name;
    const char *s = html.getString();
    size_t n = html.getSize();
    if (findNoCase(s, n, 0, open.c_str()) == npos && findNoCase(s, n, 0, close.c_str()) == npos)
        return;
    StringBuffer out;
    size_t i = 0;
    auto isBoundary = [&](size_t p) { return p >= n || isWs(s[p]) || s[p] == '>' || s[p] == '/'; };
    while (i < n) {
        size_t a = findNoCase(s, n, i, open.c_str());
        size_t c = findNoCase(s, n, i, close.c_str());
        size_t p = a < c ? a : c;
        if (p == npos) {
            out.appendN(s + i, (unsigned)(n - i));
            break;
        }
        out.appendN(s + i, (unsigned)(p - i));
        bool isClose = p == c;
        size_t after = p + (isClose ? close.size() : open.size());
        if (!isBoundary(after)) {
            out.appendN(s + p, (unsigned)(after - p));
            i = after;
            continue;
        }
        bool got = false;
        size_t end = mhtxt::tagEnd(s, n, p, got);
        if (isClose) {
            i = end; // a stray end tag
            continue;
        }
        // Find the matching end tag, counting nested openings.
        int depth = 1;
        size_t k = end;
        size_t matchEnd = npos;
        while (k < n) {
            size_t a2 = findNoCase(s, n, k, open.c_str());
            size_t c2 = findNoCase(s, n, k, close.c_str());
            if (c2 == npos)
                break;
            if (a2 != npos && a2 < c2 && isBoundary(a2 + open.size())) {
                ++depth;
                bool g2 = false;
                k = mhtxt::tagEnd(s, n, a2, g2);
                continue;
            }
            if (a2 != npos && a2 < c2) {
                k = a2 + open.size();
                continue;
            }
            bool g3 = false;
            size_t ce = mhtxt::tagEnd(s, n, c2, g3);
            if (--depth == 0) {
                matchEnd = ce;
                break;
            }
            k = ce;
        }
        i = matchEnd != npos ? matchEnd : end;
    }
    html.takeSb(out);
}

} // namespace

// ---- scripts ----

void Mhtml::extractScripts(StringBuffer &html, ExtPtrArraySb &scripts, LogBase &log)
{
    LogContextExitor ctx(log, "extractScripts");
    bool drop = scriptsRemoved();
    rewriteEach(html, "<script", false, [&](const char *s, size_t n, size_t p, StringBuffer &out) -> size_t {
        size_t e = findNoCase(s, n, p, "</script>");
        if (e != npos) {
            size_t end = e + 9;
            if (!drop) {
                StringBuffer *el = StringBuffer::createNewSB();
                if (el && el->appendN(s + p, (unsigned)(end - p)) && scripts.appendSb(el)) {
                    out.append(kScriptPlaceholder);
                } else {
                    StringBuffer::deleteSb(el);
                    out.appendN(s + p, (unsigned)(end - p));
                }
            }
            return end;
        }
        if (drop) {
            size_t c = findExact(s, n, p, "-->");
            if (c != npos)
                return c + 3;
            // Through the next ">", which stays.
            const char *g = (const char *)memchr(s + p, '>', n - p);
            return g ? (size_t)(g - s) : n;
        }
        const char *g = (const char *)memchr(s + p, '>', n - p);
        if (!g) {
            log.LogError("Unclosed SCRIPT tag!");
            return npos;
        }
        out.appendN(s + p, (unsigned)(g + 1 - (s + p)));
        return (size_t)(g + 1 - s);
    });
}

void Mhtml::restoreScripts(StringBuffer &html, ExtPtrArraySb &scripts)
{
    mhtxt::fillPlaceholders(html, kScriptPlaceholder, scriptsRemoved() ? nullptr : &scripts);
    scripts.removeAllSbs();
}

// ---- events and active content ----

void Mhtml::removeTagEvents(StringBuffer &html)
{
    if (!scriptsRemoved())
        return;
    sanitizeTags(html);
}

void Mhtml::removeActiveContent(StringBuffer &html, LogBase &log)
{
    if (!scriptsRemoved())
        return;
    LogContextExitor ctx(log, "removeActiveContent");
    removeElements(html, "object");
    removeElements(html, "applet");
    removeElements(html, "embed");
}

// ---- comments, iframes, noscript ----

void Mhtml::removeComments(StringBuffer &html, LogBase &log)
{
    LogContextExitor ctx(log, "removeComments");
    rewriteEach(html, "<!--", true, [&](const char *s, size_t n, size_t p, StringBuffer &out) -> size_t {
        size_t e = findExact(s, n, p + 4, "-->");
        if (e == npos)
            return npos;
        const char *c = s + p;
        bool selfClosed = strncmp(c, "<!-->", 5) == 0;
        bool keep = strncmp(c, "<!--[if", 7) == 0 || selfClosed || strncmp(c, "<!-- -->", 8) == 0 ||
                    strncmp(c, "<!--<![endif]", 13) == 0;
        if (selfClosed)
            e = p + 2;
        if (keep)
            out.appendN(s + p, (unsigned)(e + 3 - p));
        return e + 3;
    });
}

void Mhtml::removeIframes(StringBuffer &html, LogBase &log)
{
    rewriteEach(html, "<iframe", false, [&](const char *s, size_t n, size_t p, StringBuffer &) -> size_t {
        size_t e = findNoCase(s, n, p, "</iframe>");
        if (e != npos)
            return e + 9;
        // The text after an unclosed iframe stays; its opening tag does not.
        log.LogError("Unclosed IFRAME!");
        bool got = false;
        return mhtxt::tagEnd(s, n, p, got);
    });
}

void Mhtml::removeNoScriptTags(StringBuffer &html)
{
    html.replaceAllOccurances("<NOSCRIPT>", "");
    html.replaceAllOccurances("<noscript>", "");
    html.replaceAllOccurances("</NOSCRIPT>", "");
    html.replaceAllOccurances("</noscript>", "");
}

void Mhtml::removeStyleBehaviors(StringBuffer &html)
{
    rewriteEach(html, "behavior:", false, [&](const char *s, size_t n, size_t p, StringBuffer &) -> size_t {
        const char *semi = (const char *)memchr(s + p, ';', n - p);
        return semi ? (size_t)(semi + 1 - s) : npos;
    });
}

void Mhtml::prependDocType(StringBuffer &html)
{
    const char *p = html.getString();
    while (isWs(*p))
        ++p;
    if (vmStrNICmp(p, "<!DOCTYPE", 9) == 0)
        return;
    html.prepend("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");
}

// ---- server-side includes ----

void Mhtml::processIncludes(StringBuffer &html, XString &localDir, LogBase &log)
{
    if (!html.containsSubstringNoCase("<!--#include"))
        return;
    LogContextExitor ctx(log, "processIncludes");
    std::vector<std::string> chain;
    StringBuffer dir(localDir.getUtf8());
    processIncludes2(html, dir, 0, chain, log);
}

void Mhtml::processIncludes2(StringBuffer &html, const StringBuffer &dir, int depth, std::vector<std::string> &chain,
                             LogBase &log)
{
    html.replaceAllOccurances("<!--#INCLUDE", "<!--#include");
    rewriteEach(html, "<!--#include", false, [&](const char *s, size_t n, size_t p, StringBuffer &out) -> size_t {
        size_t e = findExact(s, n, p, "-->");
        if (e == npos) {
            const char *g = (const char *)memchr(s + p, '>', n - p);
            size_t end = g ? (size_t)(g + 1 - s) : n;
            out.appendN(s + p, (unsigned)(end - p));
            return end;
        }
        StringBuffer directive;
        directive.appendN(s + p, (unsigned)(e + 3 - p));
        log.LogDataSb("ssinclude", directive);
        StringBuffer clean, file;
        cleanHtmlTag(directive.getString(), clean, m_debugTagCleaning ? &log : nullptr);
        _vmHtmlHelp::getAttributeValue2(clean.getString(), "file", file);
        log.LogDataSb("filename", file);
        if (file.getSize() == 0)
            return e + 3;
        if (depth >= kMaxIncludeDepth) {
            log.LogError("Include left out: includes are nested too deeply.");
            log.LogDataLong("maxDepth", kMaxIncludeDepth);
            return e + 3;
        }
        if (_vmFilePath::IsAbsolutePath(file.getString()) || file.getString()[0] == '~') {
            log.LogError("Include left out: its file must be a path below the including file's directory.");
            return e + 3;
        }
        XString xdir, xpath, joined;
        xdir.setFromUtf8(dir.getString());
        xpath.setFromUtf8(file.getString());
        if (!_vmFilePath::CombineDirAndFilepath(xdir, xpath, joined) || joined.isEmpty()) {
            log.LogError("Include left out: its file must be a path below the including file's directory.");
            return e + 3;
        }
        std::string key = joined.getUtf8();
        bool cycle = false;
        for (const std::string &c : chain)
            if (c == key)
                cycle = true;
        if (cycle) {
            log.LogError("Include left out: the file includes itself.");
            log.LogData("loadingIncludeFile", key.c_str());
            return e + 3;
        }
        log.LogData("loadingIncludeFile", key.c_str());
        DataBuffer data;
        if (!loadLocalFile(key.c_str(), data, log))
            return e + 3;
        StringBuffer text;
        const unsigned char *b = data.getData2();
        if (data.getSize() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            EncodingConvert ec;
            DataBuffer conv;
            ec.EncConvert(b[0] == 0xFF ? 1200 : 1201, 65001, b + 2, data.getSize() - 2, conv, log);
            text.append(conv);
        } else if (data.getSize() >= 3 && memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
            text.appendN((const char *)b + 3, data.getSize() - 3);
        } else {
            text.append(data);
        }
        StringBuffer subDir(key.c_str());
        if (!subDir.chopAtLastChar('/'))
            subDir.setString(dir);
        chain.push_back(key);
        processIncludes2(text, subDir, depth + 1, chain, log);
        chain.pop_back();
        out.append(text);
        return e + 3;
    });
}

// ---- small operations ----

void Mhtml::getTitle(StringBuffer &html, StringBuffer &title)
{
    title.clear();
    const char *s = html.getString();
    size_t n = html.getSize();
    size_t a = findNoCase(s, n, 0, "<title>");
    if (a != npos) {
        size_t b = findNoCase(s, n, a + 7, "</title>");
        if (b != npos)
            title.appendN(s + a + 7, (unsigned)(b - a - 7));
    }
    if (title.getSize() == 0)
        title.setString(getBaseUrl());
}

void Mhtml::cleanHtmlTag(const char *tag, StringBuffer &out, LogBase *log)
{
    out.clear();
    if (!tag)
        return;
    LogBase *l = m_debugTagCleaning ? log : nullptr;
    if (m_charset.getCodePage() == 50220) {
        StringBuffer t(tag);
        ExtPtrArraySb runs;
        runs.m_ownsObjects = true;
        t.iso2022Replace(runs);
        _vmHtmlHelp::cleanHtmlTag(t.getString(), out, l);
        out.iso2022Restore(runs);
        return;
    }
    _vmHtmlHelp::cleanHtmlTag(tag, out, l);
}

void Mhtml::updateAttributeValue(StringBuffer &tag, const char *name, const char *value)
{
    if (!name || !value)
        return;
    std::string pat = std::string(" ") + name + "=";
    const char *s = tag.getString();
    size_t n = tag.getSize();
    size_t p = findNoCase(s, n, 0, pat.c_str());
    if (p == npos)
        return;
    size_t q = p + pat.size();
    if (q >= n)
        return;
    char quote = s[q];
    const char *close = (const char *)memchr(s + q + 1, quote, n - q - 1);
    if (!close)
        return;
    StringBuffer out;
    out.appendN(s, (unsigned)(q + 1));
    out.append(value);
    out.append(close);
    tag.takeSb(out);
}

} // namespace velmora
