// Style sheets of the web-page converter: style elements taken out while the tags are
// rewritten and put back afterwards, linked and extra style sheets downloaded and written in
// as style elements, "@import" rules replaced by what they import (six levels deep, each URL
// once per document, at most kMaxImportsPerSheet per style text), and the images of
// "background" and "background-image" declarations listed for embedding.
#include <cstring>
#include <string>
#include <vector>

#include "encoding/HtmlHelp.h"
#include "foundation/LogBase.h"
#include "net/VelmoraUrl.h"
#include "mht/Mhtml.h"
#include "mht/MhtmlText.h"
#include "net/SocketParams.h"

namespace velmora {

using mhtxt::findExact;
using mhtxt::findNoCase;
using mhtxt::isWs;
using mhtxt::npos;
using mhtxt::rewriteEach;

namespace {

const char kStylePlaceholder[] = "<velmora_style>";
const char kMarkLong[] = "ab8s9asdfsld";
const char kMarkShort[] = "ufr8fk37djf7ff";

void dropBom(DataBuffer &d)
{
    if (d.getSize() > 2 && memcmp(d.getData2(), "\xEF\xBB\xBF", 3) == 0)
        d.removeChunk(0, 3);
}

// The directory part of a path or URL (through its last "/", without it); empty without one.
void dirOf(const char *path, StringBuffer &out)
{
    out.clear();
    const char *slash = strrchr(path, '/');
    if (slash)
        out.appendN(path, (unsigned)(slash - path));
}

// Removes "." and ".." segments of a file path. What comes before the first segment ("/",
// "file:///", a drive) stays; a ".." above the start of a relative path stays, one above the
// root of an absolute path is dropped.
void removeDotSegments(StringBuffer &path)
{
    const char *s = path.getString();
    size_t lead = 0;
    if (mhtxt::startsNoCase(s, path.getSize(), "file:///"))
        lead = 8;
    else if (s[0] == '/')
        lead = 1;
    bool absolute = lead > 0;
    std::vector<std::string> segs;
    const char *p = s + lead;
    while (true) {
        const char *e = strchr(p, '/');
        std::string seg = e ? std::string(p, (size_t)(e - p)) : std::string(p);
        if (seg == "..") {
            if (!segs.empty() && segs.back() != "..")
                segs.pop_back();
            else if (!absolute)
                segs.push_back(seg);
        } else if (seg != "." && (!seg.empty() || !e)) {
            segs.push_back(seg);
        }
        if (!e)
            break;
        p = e + 1;
    }
    StringBuffer out;
    out.appendN(s, (unsigned)lead);
    for (size_t i = 0; i < segs.size(); ++i) {
        if (i)
            out.appendChar('/');
        out.append(segs[i].c_str());
    }
    path.takeSb(out);
}

// Whether the url( at position p of s is the target of an @import rule.
bool isImportTarget(const char *s, size_t p)
{
    while (p > 0 && isWs(s[p - 1]))
        --p;
    return p >= 7 && mhtxt::startsNoCase(s + p - 7, 7, "@import");
}

} // namespace

void Mhtml::resolveStyleRef(const char *sheetLocation, const char *refIn, StringBuffer &out, LogBase &log)
{
    StringBuffer ref(refIn);
    ref.trim2();
    const char *r = ref.getString();
    bool keep = ref.getSize() == 0 || r[0] == '#' || ref.beginsWithIgnoreCase("data:") ||
                ref.beginsWithIgnoreCase("cid:") || ref.beginsWithIgnoreCase("about:") || mhtxt::isHttpUrl(r) ||
                ref.beginsWithIgnoreCase("file:") || strstr(r, ":/") || strstr(r, ":\\");
    if (keep || !sheetLocation || !*sheetLocation) {
        out.append(ref);
        return;
    }
    if (mhtxt::isHttpUrl(sheetLocation)) {
        StringBuffer base(sheetLocation), combined;
        VelmoraUrl::CombineUrl(base, ref, combined, log);
        out.append(combined);
        return;
    }
    // A file: relative to the sheet's directory, unless the reference is an absolute path.
    if (r[0] == '/' || r[0] == '\\') {
        out.append(ref);
        return;
    }
    StringBuffer path;
    dirOf(sheetLocation, path);
    if (path.getSize())
        path.appendChar('/');
    path.append(ref);
    removeDotSegments(path);
    out.append(path);
}

void Mhtml::resolveSheetUrls(StringBuffer &css, const char *sheetLocation, LogBase &log)
{
    if (!sheetLocation || !*sheetLocation || !css.containsSubstringNoCase("url("))
        return;
    LogContextExitor ctx(log, "resolveSheetUrls");
    StringBuffer location(sheetLocation);
    const char *s = css.getString();
    size_t n = css.getSize();
    StringBuffer out;
    size_t done = 0;
    for (size_t at = findNoCase(s, n, 0, "url("); at != npos; at = findNoCase(s, n, at + 4, "url(")) {
        if (at < done || isImportTarget(s, at))
            continue;
        size_t k = at + 4;
        while (k < n && isWs(s[k]))
            ++k;
        char quote = (k < n && (s[k] == '"' || s[k] == '\'')) ? s[k] : 0;
        size_t refStart = quote ? k + 1 : k;
        const char *end = (const char *)memchr(s + refStart, quote ? quote : ')', n - refStart);
        if (!end)
            break;
        size_t refEnd = (size_t)(end - s);
        StringBuffer ref, resolved;
        ref.appendN(s + refStart, (unsigned)(refEnd - refStart));
        resolveStyleRef(location.getString(), ref.getString(), resolved, log);
        ref.trim2();
        if (resolved.equals(ref))
            continue;
        out.appendN(s + done, (unsigned)(refStart - done));
        out.append(resolved);
        done = refEnd;
    }
    if (done == 0)
        return;
    out.append(s + done);
    css.takeSb(out);
}

void Mhtml::extractStyles(StringBuffer &html, _clsTls &tls, bool setBase, XString &localDir, ExtPtrArraySb &styles,
                          LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "extractStyles");
    if (setBase) {
        // The document's own style elements: its base for a page from the network, its
        // directory (the empty base) for a local document.
        m_styleBaseUrl.clear();
        m_styleFileDir.clear();
        if (localDir.isEmpty()) {
            m_styleBaseUrl.setString(getBaseUrl());
            if (m_styleBaseUrl.getSize() && m_styleBaseUrl.lastChar() != '/')
                m_styleBaseUrl.appendChar('/');
        }
    }
    StringBuffer dirSb(localDir.getUtf8());
    rewriteEach(html, "<style", false, [&](const char *s, size_t n, size_t p, StringBuffer &out) -> size_t {
        size_t e = findNoCase(s, n, p, "</style>");
        if (e == npos) {
            const char *g = (const char *)memchr(s + p, '>', n - p);
            if (!g) {
                log.LogError("Unclosed STYLE tag!");
                return npos;
            }
            out.appendN(s + p, (unsigned)(g + 1 - (s + p)));
            return (size_t)(g + 1 - s);
        }
        StringBuffer *el = StringBuffer::createNewSB();
        if (!el || !el->appendN(s + p, (unsigned)(e + 8 - p))) {
            StringBuffer::deleteSb(el);
            out.appendN(s + p, (unsigned)(e + 8 - p));
            return e + 8;
        }
        handleStyleImports(0, *el, tls, localDir, log, pm);
        updateStyleBgImages_2(*el, tls, dirSb, log, pm);
        styles.appendSb(el);
        out.append(kStylePlaceholder);
        return e + 8;
    });
}

void Mhtml::restoreStyles(StringBuffer &html, ExtPtrArraySb &styles)
{
    if (styles.getSize())
        mhtxt::fillPlaceholders(html, kStylePlaceholder, &styles);
    styles.removeAllSbs();
}

bool Mhtml::downloadStyle(const char *urlOrPath, _clsTls &tls, StringBuffer &out, XString &localDir, const char *media,
                          const char *scoped, const char *title, LogBase &log, SocketParams &sp)
{
    if (!urlOrPath)
        return false;
    LogContextExitor ctx(log, "downloadStyle");
    log.LogData("urlOrFilepath", urlOrPath);
    // The sheet's own location is the base while it is processed, and only then.
    mhtxt::MhtSbScope savedBase(m_styleBaseUrl), savedDir(m_styleFileDir);
    StringBuffer sheetDir, sheetLocation(urlOrPath);
    if (mhtxt::isHttpUrl(urlOrPath)) {
        m_styleBaseUrl.setString(urlOrPath);
    } else {
        m_styleBaseUrl.clear();
        sheetLocation.replaceCharAnsi('\\', '/');
        sheetDir.setString(sheetLocation);
        if (!sheetDir.chopAtLastChar('/'))
            sheetDir.clear();
        if (sheetDir.equals(".") || sheetDir.equals("/") || sheetDir.equals("./"))
            sheetDir.clear();
        m_styleFileDir.setString(sheetDir);
    }
    XString url, foundDir;
    url.setFromUtf8(urlOrPath);
    DataBuffer data;
    if (!getImage(url, tls, data, localDir, foundDir, log, sp))
        return false;
    dropBom(data);
    StringBuffer css;
    css.append(data);
    data.clear();
    resolveSheetUrls(css, sheetLocation.getString(), log);
    XString importDir;
    importDir.copyFromX(foundDir.isEmpty() ? localDir : foundDir);
    ExtPtrArraySb inner;
    inner.m_ownsObjects = true;
    extractStyles(css, tls, false, importDir, inner, log, sp.m_pm);
    css.replaceAllOccurances(kStylePlaceholder, "");
    handleStyleImports(0, css, tls, importDir, log, sp.m_pm);
    updateStyleBgImages_2(css, tls, sheetDir, log, sp.m_pm);
    for (int i = 0; i < inner.getSize(); ++i)
        out.append(*inner.sbAt(i));
    out.append("\n<style type=\"text/css\"");
    const char *names[] = {"media", "scoped", "title"};
    const char *values[] = {media, scoped, title};
    for (int i = 0; i < 3; ++i) {
        if (!values[i] || !*values[i])
            continue;
        out.appendChar(' ');
        out.append(names[i]);
        out.append("=\"");
        out.append(values[i]);
        out.appendChar('"');
    }
    out.append(">\n<!--\n");
    out.append(css);
    out.append("\n-->\n</style>\n");
    return true;
}

void Mhtml::handleStyleImports(int depth, StringBuffer &css, _clsTls &tls, XString &localDir, LogBase &log,
                               ProgressMonitor *pm)
{
    if (depth >= 6)
        return;
    LogContextExitor ctx(log, "handleStyleImports");
    SocketParams sp(pm);
    for (int round = 0; round <= kMaxImportsPerSheet; ++round) {
        const char *s = css.getString();
        size_t n = css.getSize();
        size_t at = findNoCase(s, n, 0, "@import");
        if (at == npos)
            return;
        if (round == kMaxImportsPerSheet) {
            log.LogError("Too many style sheet imports; the rest are left out.");
            return;
        }
        size_t k = at + 7;
        while (k < n && isWs(s[k]))
            ++k;
        if (k >= n)
            return;
        if (mhtxt::startsNoCase(s + k, n - k, "url("))
            k += 4;
        while (k < n && isWs(s[k]))
            ++k;
        StringBuffer target;
        size_t tEnd;
        if (k < n && s[k] == '"') {
            size_t b = k + 1;
            if (b < n && s[b] == '\'')
                ++b;
            const char *q = (const char *)memchr(s + b, '"', n - b);
            if (!q)
                return;
            target.appendN(s + b, (unsigned)(q - (s + b)));
            tEnd = (size_t)(q - s);
        } else if (k < n && s[k] == '\'') {
            const char *q = (const char *)memchr(s + k + 1, '\'', n - k - 1);
            if (!q)
                return;
            target.appendN(s + k + 1, (unsigned)(q - (s + k + 1)));
            tEnd = (size_t)(q - s);
        } else if (k >= n || s[k] == ';') {
            tEnd = k;
        } else {
            const char *q = (const char *)memchr(s + k, ';', n - k);
            if (!q)
                return;
            target.appendN(s + k, (unsigned)(q - (s + k)));
            tEnd = (size_t)(q - s);
        }
        while (target.lastChar() == ')')
            target.shorten(1);
        target.trim2();
        const char *semi = (const char *)memchr(s + tEnd, ';', n - tEnd);
        if (!semi)
            return;
        StringBuffer statement;
        statement.appendN(s + at, (unsigned)(semi + 1 - (s + at)));

        StringBuffer url;
        if (m_styleBaseUrl.getSize()) {
            VelmoraUrl::CombineUrl(m_styleBaseUrl, target, url, log);
        } else {
            buildFullImageUrl(target.getString(), url, log);
        }
        log.LogDataSb("StyleUrlQP", url);
        std::string key(url.getString());
        if (m_embeddedUrls.count(key)) {
            css.replaceFirstOccurance(statement.getString(), "", false);
            continue;
        }
        m_embeddedUrls.insert(key);
        XString xurl, foundDir;
        xurl.setFromUtf8(url.getString());
        DataBuffer data;
        if (!getImage(xurl, tls, data, localDir, foundDir, log, sp))
            continue;
        dropBom(data);
        StringBuffer imported;
        imported.append(data);
        imported.appendChar('\n');
        // The imported sheet's references are relative to the imported sheet: for a file, its
        // path relative to the document is the importing sheet's directory joined with it.
        StringBuffer importLocation;
        if (mhtxt::isHttpUrl(url.getString())) {
            importLocation.setString(url);
        } else {
            StringBuffer rel(target);
            rel.replaceCharAnsi('\\', '/');
            if (m_styleFileDir.getSize()) {
                StringBuffer dirSlash(m_styleFileDir);
                dirSlash.appendChar('/');
                resolveStyleRef(dirSlash.getString(), rel.getString(), importLocation, log);
            } else {
                importLocation.setString(rel);
            }
        }
        resolveSheetUrls(imported, importLocation.getString(), log);
        if (imported.containsSubstringNoCase("@import")) {
            mhtxt::MhtSbScope savedBase(m_styleBaseUrl), savedDir(m_styleFileDir);
            m_styleBaseUrl.setString(url);
            if (!mhtxt::isHttpUrl(url.getString())) {
                m_styleBaseUrl.clear();
                dirOf(importLocation.getString(), m_styleFileDir);
            }
            XString dir;
            dir.copyFromX(foundDir.isEmpty() ? localDir : foundDir);
            handleStyleImports(depth + 1, imported, tls, dir, log, pm);
        }
        css.replaceFirstOccurance(statement.getString(), imported.getString(), false);
    }
}

void Mhtml::updateStyleBgImages_2(StringBuffer &css, _clsTls &tls, StringBuffer const &localDir, LogBase &log,
                                  ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "updateStyleBgImages_2");
    css.replaceAllOccurances("BACKGROUND-IMAGE", "background-image");
    // EML output embeds them too: a style sheet written into the e-mail has no base left
    // against which a relative reference could be found.
    for (int i = 0; i < 120; ++i)
        if (!updateStyleBgImages2_2(css, tls, localDir, log, pm))
            break;
    css.replaceAllOccurances(kMarkLong, "background-image");
    css.replaceAllOccurances(kMarkShort, "background");
}

bool Mhtml::updateStyleBgImages2_2(StringBuffer &css, _clsTls &, StringBuffer const &localDir, LogBase &log,
                                   ProgressMonitor *)
{
    css.replaceAllOccurances("background: url(", "background:url(");
    const char *s = css.getString();
    size_t n = css.getSize();
    bool longForm = true;
    size_t declStart = findNoCase(s, n, 0, "background-image");
    size_t k;
    if (declStart != npos) {
        k = declStart + 16;
    } else {
        longForm = false;
        size_t from = 0;
        declStart = npos;
        while (true) {
            size_t b = findNoCase(s, n, from, "background");
            if (b == npos)
                break;
            if (b + 10 < n && s[b + 10] == '-') {
                from = b + 10;
                continue;
            }
            declStart = b;
            break;
        }
        if (declStart == npos)
            return false;
        k = declStart + 10;
        while (k < n && (s[k] == ' ' || s[k] == '\t'))
            ++k;
        if (k < n && s[k] == ':') {
            ++k;
            while (k < n && isWs(s[k]))
                ++k;
            if (k < n && s[k] == '#') {
                k += 7;
                if (k > n)
                    k = n;
                while (k < n && isWs(s[k]))
                    ++k;
            }
        }
    }
    if (!mhtxt::startsNoCase(s + k, n - k, "url(")) {
        while (k < n && isWs(s[k]))
            ++k;
        if (k >= n || s[k] != ':')
            return false;
        ++k;
        while (k < n && isWs(s[k]))
            ++k;
    }
    // Marks the examined declaration itself, so later declarations are still read.
    auto mark = [&]() {
        size_t p = declStart;
        StringBuffer out;
        out.appendN(css.getString(), (unsigned)p);
        out.append(longForm ? kMarkLong : kMarkShort);
        out.append(css.getString() + p + (longForm ? 16 : 10));
        css.takeSb(out);
    };
    if (!mhtxt::startsNoCase(s + k, n - k, "url(")) {
        mark();
        return true;
    }
    size_t rs = k + 4;
    const char *close = (const char *)memchr(s + rs, ')', n - rs);
    if (!close) {
        mark();
        return true;
    }
    StringBuffer refText;
    refText.appendN(s + rs, (unsigned)(close - (s + rs)));
    StringBuffer ref(refText);
    ref.removeCharOccurances('"');
    ref.trim2();
    if (ref.getSize() >= 2 && ref.charAt(0) == '\'' && ref.lastChar() == '\'') {
        ref.shorten(1);
        ref.removeChunk(0, 1);
    }
    StringBuffer resolved;
    if (m_styleBaseUrl.getSize()) {
        if (ref.beginsWithIgnoreCase("cid:"))
            resolved.setString(ref);
        else {
            VelmoraUrl::CombineUrl(m_styleBaseUrl, ref, resolved, log);
            log.LogDataSb("combinedBgUrl", resolved);
        }
    } else if (localDir.getSize()) {
        resolved.setString(ref);
        if (!ref.beginsWithIgnoreCase("cid:"))
            log.LogDataSb("combinedBgPath2", resolved);
    } else if (ref.charAt(0) == '/') {
        buildFullUrl(ref.getString(), resolved, log);
        log.LogDataSb("combinedBgUrl_1", resolved);
    } else {
        resolved.setString(ref);
        log.LogDataSb("combinedBgUrl_2", resolved);
    }
    StringBuffer value;
    if (toBeEmbedded(resolved.getString()) && !resolved.beginsWithIgnoreCase("cid:"))
        cidOrUrl(resolved, value, log);
    else
        value.setString(resolved);
    // The reference inside this declaration's url( ) is replaced, then the declaration marked.
    StringBuffer out;
    out.appendN(css.getString(), (unsigned)rs);
    out.append(value);
    out.append(close);
    css.takeSb(out);
    mark();
    return true;
}

void Mhtml::updateLinkHrefs(StringBuffer &html, _clsTls &tls, XString &localDir, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "updateLinkHrefs");
    SocketParams sp(pm);
    rewriteEach(html, "<link", false, [&](const char *s, size_t n, size_t p, StringBuffer &out) -> size_t {
        bool got = false;
        size_t end = mhtxt::tagEnd(s, n, p, got);
        StringBuffer tag;
        tag.appendN(s + p, (unsigned)(end - p));
        if (!got)
            tag.appendChar('>');
        StringBuffer clean;
        cleanHtmlTag(tag.getString(), clean, &log);
        clean.replaceAllOccurances("\"\\\"", "\"");
        clean.replaceAllOccurances("\\\"\"", "\"");
        StringBuffer kind, href;
        _vmHtmlHelp::getAttributeValue2(clean.getString(), "TYPE", kind);
        if (kind.getSize() == 0)
            _vmHtmlHelp::getAttributeValue2(clean.getString(), "REL", kind);
        _vmHtmlHelp::getAttributeValue2(clean.getString(), "HREF", href);
        if (kind.equalsIgnoreCase("text/css") || kind.equalsIgnoreCase("stylesheet")) {
            if (href.getSize() == 0) {
                log.LogError("Cannot find href in link tag");
                log.LogDataSb("link_tag", tag);
                out.append(tag);
                return end;
            }
            StringBuffer media;
            _vmHtmlHelp::getAttributeValue2(clean.getString(), "MEDIA", media);
            media.trim2();
            media.toLowerCase();
            if (log.m_verboseLogging)
                log.LogDataSb("mediaAttribute", media);
            if (media.getSize() && !media.containsSubstringNoCase("screen") && !media.containsSubstringNoCase("all")) {
                if (log.m_verboseLogging)
                    log.LogInfo("Skipping this link tag..");
                return end;
            }
            StringBuffer address;
            if (m_localFileMode)
                address.setString(href);
            else
                buildFullUrl(href.getString(), address, log);
            if (address.getSize() >= 2 && address.charAt(0) == '\'' && address.lastChar() == '\'') {
                address.shorten(1);
                address.removeChunk(0, 1);
            }
            StringBuffer scoped, title;
            _vmHtmlHelp::getAttributeValue2(clean.getString(), "SCOPED", scoped);
            _vmHtmlHelp::getAttributeValue2(clean.getString(), "TITLE", title);
            scoped.trim2();
            scoped.toLowerCase();
            title.trim2();
            title.toLowerCase();
            StringBuffer styleText;
            if (downloadStyle(address.getString(), tls, styleText, localDir,
                              media.getSize() ? media.getString() : nullptr,
                              scoped.getSize() ? scoped.getString() : nullptr,
                              title.getSize() ? title.getString() : nullptr, log, sp)) {
                LogContextExitor ctx2(log, "external_content");
                log.LogDataSb("contentLocation1", address);
                log.LogInfo("Successfully added content (1)");
                out.append(styleText);
            } else {
                log.LogError("Failed to download style sheet");
                log.LogDataSb("style_sheet_url", address);
                out.append(tag);
            }
            return end;
        }
        if (href.getSize() == 0) {
            out.append(tag);
            return end;
        }
        if (href.equals("#"))
            href.clear();
        StringBuffer url;
        buildFullUrl(href.getString(), url, log);
        updateAttributeValue(clean, "HREF", url.getString());
        out.append(clean);
        return end;
    });
}

void Mhtml::addExtraStyleSheets(StringBuffer &html, _clsTls &tls, XString &localDir, LogBase &log, ProgressMonitor *pm)
{
    if (m_styleSheets.getSize() == 0)
        return;
    LogContextExitor ctx(log, "addExtraStyleSheets");
    html.replaceFirstOccurance("</HEAD>", "</head>", false);
    SocketParams sp(pm);
    for (int i = 0; i < m_styleSheets.getSize(); ++i) {
        if (!html.containsSubstring("</head>"))
            return;
        StringBuffer text;
        if (!downloadStyle(m_styleSheets.strAt(i), tls, text, localDir, nullptr, nullptr, nullptr, log, sp))
            continue;
        text.append("\n</head>");
        html.replaceFirstOccurance("</head>", text.getString(), false);
    }
}

} // namespace velmora
