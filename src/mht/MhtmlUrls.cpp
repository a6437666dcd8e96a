// URL resolution and reference rewriting of the web-page converter: references made absolute
// against the document's base and root URL, the unique URL list of each document (URLs
// compared exactly, with case folded only in the scheme and the host), the embedding checks,
// and the rewriters of frame, image, script and input sources, link targets, mouse-over image
// names and background attributes.
#include <cstring>
#include <functional>

#include "encoding/HtmlHelp.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "net/VelmoraUrl.h"
#include "mht/Mhtml.h"
#include "mht/MhtmlText.h"
#include "system/VelmoraUuid.h"

namespace velmora {

using mhtxt::findNoCase;
using mhtxt::npos;

namespace {

bool beginsNoCase(const char *s, const char *p) { return s && vmStrNICmp(s, p, strlen(p)) == 0; }

// Walks every tag that begins with prefix (case ignored). fn gets the tag text (a ">" added
// when the text ended without one) and writes what replaces it; when it returns false the
// rest of the text is copied unchanged. longTagLimit: a tag longer than this up to its
// unquoted ">" is taken up to the first ">" instead (0: no limit).
void walkTags(StringBuffer &html, const char *prefix, size_t longTagLimit,
              const std::function<bool(const StringBuffer &tag, StringBuffer &out)> &fn)
{
    mhtxt::rewriteEach(html, prefix, false, [&](const char *s, size_t n, size_t p, StringBuffer &out) -> size_t {
        bool got = false;
        size_t end = mhtxt::tagEnd(s, n, p, got);
        if (longTagLimit && end - p > longTagLimit) {
            const char *g = (const char *)memchr(s + p, '>', n - p);
            end = g ? (size_t)(g + 1 - s) : n;
            got = g != nullptr;
        }
        StringBuffer tag;
        tag.appendN(s + p, (unsigned)(end - p));
        if (!got)
            tag.appendChar('>');
        return fn(tag, out) ? end : npos;
    });
}

} // namespace

// ---- the unique URL list ----

void Mhtml::uniqueKey(const char *url, std::string &out)
{
    out.assign(url ? url : "");
    size_t sep = out.find("://");
    if (sep == std::string::npos) {
        // No authority: only a scheme can be folded.
        size_t colon = out.find(':');
        if (colon != std::string::npos && out.find('/') > colon)
            for (size_t i = 0; i < colon; ++i)
                out[i] = mhtxt::lower(out[i]);
        return;
    }
    size_t hostStart = sep + 3;
    size_t hostEnd = out.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = out.size();
    size_t at = out.rfind('@', hostEnd);
    if (at != std::string::npos && at >= hostStart)
        hostStart = at + 1;
    for (size_t i = 0; i < sep; ++i)
        out[i] = mhtxt::lower(out[i]);
    for (size_t i = hostStart; i < hostEnd; ++i)
        out[i] = mhtxt::lower(out[i]);
}

void Mhtml::addUrlToUniqueList(const char *urlIn, StringBuffer &cid, LogBase &)
{
    cid.clear();
    if (!urlIn)
        return;
    std::string url(urlIn);
    if (url.size() >= 2 && url.front() == '\'' && url.back() == '\'')
        url = url.substr(1, url.size() - 2);
    MhtmlContext *ctx = getContext();
    if (!ctx) {
        initializeContext();
        ctx = getContext();
        if (!ctx)
            return;
    }
    std::string key;
    uniqueKey(url.c_str(), key);
    auto it = ctx->m_partIndex.find(key);
    if (it != ctx->m_partIndex.end()) {
        cid.setString(ctx->m_contentParts[it->second].second.c_str());
        return;
    }
    cid.append("CID-");
    VelmoraUuid::appendUuid(cid);
    cid.toLowerCase();
    cid.removeChunk(0, 4);
    cid.prepend("CID-");
    ctx->m_partIndex[key] = ctx->m_contentParts.size();
    ctx->m_contentParts.emplace_back(url, cid.getString());
}

// ---- resolution ----

void Mhtml::buildFullUrl(const char *ref, StringBuffer &out, LogBase &log)
{
    if (!ref)
        return;
    LogContextExitor ctx(log, "buildFullUrl");
    if (beginsNoCase(ref, "cid:") || ref[0] == '#') {
        out.setString(ref);
        return;
    }
    StringBuffer base(getBaseUrl());
    if (ref[0] == '/' && ref[1] != '/' && getRootUrl().getSize())
        base.setString(getRootUrl());
    if (beginsNoCase(ref, "http:") || beginsNoCase(ref, "https:") || beginsNoCase(ref, "file:") || strstr(ref, ":/") ||
        strstr(ref, ":\\")) {
        out.append(ref);
        return;
    }
    if (m_htmlFromString && base.getSize() == 0) {
        out.append(ref);
        return;
    }
    if (ref[0] == '/' && ref[1] == '/') {
        // A network-path reference takes the scheme of the document it stands in.
        const char *scheme = "http:";
        if (base.beginsWithIgnoreCase("https:") ||
            (!base.beginsWithIgnoreCase("http:") && m_pageUrl.beginsWithIgnoreCase("https:")))
            scheme = "https:";
        out.append(scheme);
        out.append(ref);
        return;
    }
    if (base.beginsWithIgnoreCase("http")) {
        if (base.lastChar() != '/')
            base.appendChar('/');
        StringBuffer r(ref), combined;
        VelmoraUrl::CombineUrl(base, r, combined, log);
        out.append(combined);
        return;
    }
    unsigned before = out.getSize();
    out.append(base);
    if (out.getSize() > before && out.lastChar() != '/')
        out.appendChar('/');
    out.append(ref[0] == '/' ? ref + 1 : ref);
}

void Mhtml::buildFullImageUrl(const char *ref, StringBuffer &out, LogBase &log)
{
    if (!ref)
        return;
    LogContextExitor ctx(log, "buildFullImageUrl");
    StringBuffer &base = getBaseUrl();
    if (!m_localFileMode || (base.getSize() && base.beginsWithIgnoreCase("file:///"))) {
        buildFullUrl(ref, out, log);
        return;
    }
    StringBuffer p(ref);
    p.replaceAllOccurances("\\/", "/");
    p.replaceCharAnsi('\\', '/');
    if (p.charAt(1) == ':')
        p.prepend("file://");
    out.append(p);
}

bool Mhtml::isHtmlUrl(const char *url)
{
    if (!url)
        return false;
    static const char *const exts[] = {".htm", ".asp", ".cfm", ".jsp", ".php"};
    size_t n = strlen(url);
    auto containsAny = [&](const char *s, size_t len) {
        for (const char *e : exts)
            if (findNoCase(s, len, 0, e) != npos)
                return true;
        return false;
    };
    if (!containsAny(url, n))
        return false;
    if (!beginsNoCase(url, "http"))
        return true;
    const char *slash = strchr(url, '/');
    if (!slash)
        return true;
    const char *sep = strstr(url, "//");
    const char *pathStart = sep ? strchr(sep + 2, '/') : slash;
    if (!pathStart)
        return true;
    return containsAny(pathStart, strlen(pathStart));
}

bool Mhtml::toBeEmbedded(const char *url)
{
    if (!m_embedImages)
        return false;
    if (!m_embedLocalOnly)
        return true;
    return !(beginsNoCase(url, "http:") || beginsNoCase(url, "https:"));
}

void Mhtml::cidOrUrl(const StringBuffer &url, StringBuffer &value, LogBase &log)
{
    StringBuffer cid;
    addUrlToUniqueList(url.getString(), cid, log);
    value.clear();
    if (m_useCids) {
        value.append("cid:");
        value.append(cid);
    } else {
        value.append(url);
    }
}

// ---- the rewriters ----

void Mhtml::getFrameUrlsAndUpdate(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *)
{
    LogContextExitor ctx(log, "getFrameUrlsAndUpdate");
    walkTags(html, tagPrefix, 0, [&](const StringBuffer &tag, StringBuffer &out) {
        StringBuffer clean, src;
        cleanHtmlTag(tag.getString(), clean, &log);
        _vmHtmlHelp::getAttributeValue2(clean.getString(), "SRC", src);
        if (src.getSize() == 0) {
            if (m_mhtOutput)
                out.append(tag);
            return true;
        }
        if (src.equals("\\"))
            return true;
        StringBuffer url, cid;
        buildFullImageUrl(src.getString(), url, log);
        log.LogDataSb("frameUrl", url);
        addUrlToUniqueList(url.getString(), cid, log);
        updateAttributeValue(clean, "SRC", url.getString());
        out.append(clean);
        return true;
    });
}

void Mhtml::getImageUrlsAndUpdate2(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *)
{
    LogContextExitor ctx(log, "getImageUrlsAndUpdate2");
    bool isImg = vmStrICmp(tagPrefix, "<img") == 0;
    walkTags(html, tagPrefix, 0, [&](const StringBuffer &tag, StringBuffer &out) {
        StringBuffer clean, src;
        cleanHtmlTag(tag.getString(), clean, &log);
        _vmHtmlHelp::getAttributeValue2(clean.getString(), "SRC", src);
        if (src.getSize() == 0) {
            if (!isImg || m_mhtOutput)
                out.append(tag);
            return true;
        }
        if (src.equals("\\"))
            return true;
        if (src.beginsWithIgnoreCase("data:")) {
            out.append(tag);
            return true;
        }
        StringBuffer url;
        buildFullImageUrl(src.getString(), url, log);
        log.LogDataSb("imageUrl", url);
        bool embed = toBeEmbedded(url.getString());
        log.LogDataLong("toBeEmbedded", embed ? 1 : 0);
        if (!embed) {
            out.append(tag);
            return true;
        }
        StringBuffer cid;
        addUrlToUniqueList(url.getString(), cid, log);
        std::string key = std::string("cid:") + cid.getString();
        if (m_cidToUrl.find(key) == m_cidToUrl.end())
            m_cidToUrl[key] = url.getString();
        StringBuffer value;
        if (m_useCids) {
            value.append("cid:");
            value.append(cid);
        } else {
            value.append(url);
        }
        updateAttributeValue(clean, "SRC", value.getString());
        out.append(clean);
        return true;
    });
}

void Mhtml::updateSrcRefs(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *)
{
    LogContextExitor ctx(log, "updateSrcRefs");
    bool isScript = vmStrICmp(tagPrefix, "<script") == 0;
    walkTags(html, tagPrefix, 0, [&](const StringBuffer &tag, StringBuffer &out) {
        StringBuffer clean, src;
        cleanHtmlTag(tag.getString(), clean, &log);
        _vmHtmlHelp::getAttributeValue2(clean.getString(), "SRC", src);
        if (src.getSize() == 0) {
            out.append(tag);
            return true;
        }
        if (src.equals("#"))
            src.clear();
        StringBuffer url;
        buildFullImageUrl(src.getString(), url, log);
        log.LogDataSb("srcUrl", url);
        if (isScript) {
            static const char *const exts[] = {".js", ".cfm", ".htm", ".vbs", ".asp"};
            bool listed = false;
            for (const char *e : exts)
                if (url.containsSubstringNoCase(e))
                    listed = true;
            if (!listed) {
                out.append(tag);
                return true;
            }
        }
        StringBuffer value;
        cidOrUrl(url, value, log);
        updateAttributeValue(clean, "SRC", value.getString());
        out.append(clean);
        return true;
    });
}

void Mhtml::makeAbsoluteUrls(const char *tagPrefix, const char *attrName, StringBuffer &html, LogBase &log)
{
    walkTags(html, tagPrefix, 900, [&](const StringBuffer &tag, StringBuffer &out) {
        StringBuffer clean, value;
        cleanHtmlTag(tag.getString(), clean, &log);
        _vmHtmlHelp::getAttributeValue2(clean.getString(), attrName, value);
        if (value.getSize() == 0 || value.beginsWithIgnoreCase("mailto:")) {
            out.append(tag);
            return true;
        }
        if (value.beginsWithIgnoreCase("javascript:")) {
            if (!scriptsRemoved()) {
                out.append(tag);
                return true;
            }
            value.setString("#");
        }
        if (value.equals("#"))
            value.clear();
        StringBuffer url;
        buildFullUrl(value.getString(), url, log);
        updateAttributeValue(clean, attrName, url.getString());
        out.append(clean);
        return true;
    });
}

void Mhtml::updateMouseOvers(StringBuffer &html, LogBase &log, ProgressMonitor *)
{
    LogContextExitor ctx(log, "updateMouseOvers");
    walkTags(html, "<a", 0, [&](const StringBuffer &tag, StringBuffer &out) {
        if (!tag.containsSubstringNoCase("onmouseover")) {
            out.append(tag);
            return true;
        }
        const char *s = tag.getString();
        size_t n = tag.getSize();
        size_t i = 0;
        while (i < n) {
            const char *q = (const char *)memchr(s + i, '\'', n - i);
            if (!q) {
                out.appendN(s + i, (unsigned)(n - i));
                break;
            }
            size_t a = (size_t)(q - s);
            out.appendN(s + i, (unsigned)(a + 1 - i));
            const char *q2 = (const char *)memchr(s + a + 1, '\'', n - a - 1);
            if (!q2) {
                out.appendN(s + a + 1, (unsigned)(n - a - 1));
                break;
            }
            size_t b = (size_t)(q2 - s);
            size_t len = b - a; // the piece with its closing quote
            bool image = false;
            if (len > 5) {
                const char *ext = s + b - 4;
                image = vmStrNICmp(ext, ".gif", 4) == 0 || vmStrNICmp(ext, ".jpg", 4) == 0 ||
                        vmStrNICmp(ext, ".bmp", 4) == 0 || vmStrNICmp(ext, ".png", 4) == 0;
            }
            if (image) {
                StringBuffer name, url, value;
                name.appendN(s + a + 1, (unsigned)(b - a - 1));
                buildFullImageUrl(name.getString(), url, log);
                log.LogDataSb("mouseOverUrl", url);
                cidOrUrl(url, value, log);
                out.append(value);
                out.appendChar('\'');
            } else {
                out.appendN(s + a + 1, (unsigned)(b - a));
            }
            i = b + 1;
        }
        return true;
    });
}

void Mhtml::updateTagBackgroundImage2(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *)
{
    LogContextExitor ctx(log, "updateTagBackgroundImage2");
    walkTags(html, tagPrefix, 0, [&](const StringBuffer &tag, StringBuffer &out) {
        StringBuffer clean, bg;
        cleanHtmlTag(tag.getString(), clean, &log);
        _vmHtmlHelp::getAttributeValue2(clean.getString(), "BACKGROUND", bg);
        if (bg.getSize() == 0) {
            out.append(tag);
            return true;
        }
        StringBuffer url;
        buildFullImageUrl(bg.getString(), url, log);
        log.LogDataSb("bgUrl", url);
        if (isHtmlUrl(url.getString()))
            return true;
        StringBuffer value;
        if (toBeEmbedded(url.getString()))
            cidOrUrl(url, value, log);
        else
            value.setString(url);
        updateAttributeValue(clean, "BACKGROUND", value.getString());
        out.append(clean);
        return true;
    });
}

} // namespace velmora
