// The main pass of the web-page converter and its resource parts: the fixed order of the
// cleaning, style-sheet and rewriting steps over one document, the HTML part, each distinct
// resource fetched once and made a part (type from its bytes or its URL, name, transfer
// encoding, Content-ID or location field), frame pages converted recursively to
// kMaxFrameDepth levels, and the URLs of images that were not embedded put back.
#include <cstring>

#include "email/Email2.h"
#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "mht/Mhtml.h"
#include "mht/MhtmlText.h"
#include "mime/MimeMessage2.h"
#include "net/SocketParams.h"
#include "system/FileSys.h"
#include "system/Psdk.h"
#include "system/VmFilePath.h"

namespace velmora {

using mhtxt::findExact;
using mhtxt::npos;

namespace {

const char kLocationField[] = "Html--Url--Location";

// Text bytes in a code page as the MIME layer keeps text bodies (UTF-8).
void setTextBody(MimeMessage2 &part, const unsigned char *b, unsigned n, int cp, LogBase &log)
{
    if (cp == 0 || cp == 65001 || cp == 20127) {
        part.setMimeBodyBinary2(b, n);
        return;
    }
    EncodingConvert ec;
    DataBuffer conv;
    LogNull quiet;
    if (ec.EncConvert(cp, 65001, b, n, conv, quiet))
        part.setMimeBodyBinary2(conv.getData2(), conv.getSize());
    else
        part.setMimeBodyBinary2(b, n);
    (void)log;
}

} // namespace

void Mhtml::headerSafeUrl(const char *url, StringBuffer &out)
{
    out.clear();
    if (!url)
        return;
    for (const char *p = url; *p; ++p) {
        if (*p == '\r')
            out.append("%0D");
        else if (*p == '\n')
            out.append("%0A");
        else
            out.appendChar(*p);
    }
}

bool Mhtml::isImageExcluded(const char *url)
{
    for (int i = 0; i < m_imageExclusions.getSize(); ++i) {
        const char *pat = m_imageExclusions.strAt(i);
        if (!pat || !*pat)
            continue;
        if (wildcardMatch(url, pat, false) || strstr(url, pat))
            return true;
    }
    return false;
}

// ---- the pass ----

bool Mhtml::convertHtml2(StringBuffer &html, _clsTls &tls, StringBuffer &out, bool isSubPart, MimeMessage2 &mime,
                         XString &localDir, LogBase &log, SocketParams &sp)
{
    LogContextExitor ctx(log, "convertHtml2");
    ProgressMonitor *pm = sp.m_pm;
    if (!m_mhtOutput)
        html.replaceCharAnsi('\r', ' ');
    html.trim2();
    static const char *const caseFixes[][2] = {{"<BODY", "<body"},
                                               {"<FRAME", "<frame"},
                                               {"<TABLE", "<table"},
                                               {"<TD", "<td"},
                                               {"<IFRAME", "<iframe"},
                                               {"<NOSCRIPT", "<noscript"},
                                               {"<SCRIPT", "<script"},
                                               {"</IFRAME", "</iframe"},
                                               {"</NOSCRIPT", "</noscript"},
                                               {"</SCRIPT", "</script"},
                                               {"</TITLE", "</title"},
                                               {"<TITLE", "<title"},
                                               {"<INPUT", "<input"},
                                               {"<IMG", "<img"},
                                               {"<IMAGE", "<img"},
                                               {"<image", "<img"},
                                               {"<LINK", "<link"},
                                               {"BACKGROUND-IMAGE", "background-image"},
                                               {"<V:", "<v:"}};
    for (const auto &f : caseFixes)
        html.replaceAllOccurances(f[0], f[1]);
    m_dropScripts = m_noScripts || (!m_preferMhtScripts && html.containsSubstring("<noscript>"));
    if (!m_mhtOutput)
        prependDocType(html);
    addExtraStyleSheets(html, tls, localDir, log, pm);
    ExtPtrArraySb styles, scripts;
    styles.m_ownsObjects = true;
    scripts.m_ownsObjects = true;
    extractStyles(html, tls, true, localDir, styles, log, pm);
    if (!scriptsRemoved())
        updateSrcRefs("<script", html, log, pm);
    extractScripts(html, scripts, log);
    if (!m_mhtOutput) {
        log.LogInfo("Removing IFRAME tags..");
        removeIframes(html, log);
        log.LogInfo("Removing HTML comments..");
        removeComments(html, log);
        log.LogInfo("Removing NOSCRIPT tags..");
        removeNoScriptTags(html);
    } else if (m_dropScripts) {
        removeNoScriptTags(html);
    }
    // Active content other than scripts goes with them.
    removeActiveContent(html, log);

    StringBuffer declared;
    _vmHtmlHelp::getCharset(html, declared, nullptr);
    log.LogDataSb("htmlCharset", declared);
    MimeMessage2 *htmlPart = nullptr;
    if (!isSubPart) {
        htmlPart = MimeMessage2::createNewObject();
        if (!htmlPart) {
            log.LogError("Out of memory.");
            return false;
        }
        htmlPart->setContentType(isXml(html) ? "text/xml" : "text/html", true, log);
        if (m_charset.getCodePage()) {
            htmlPart->setCharset(m_charset.getName(), log);
            log.LogDataLong("CodePage1", m_charset.getCodePage());
            if (declared.getSize() == 0) {
                StringBuffer meta("</title><META http-equiv=\"Content-Type\" content=\"text/html;charset=");
                meta.append(m_charset.getName());
                meta.append("\">");
                html.replaceFirstOccurance("</title>", meta.getString(), false);
            }
        } else if (declared.getSize()) {
            _vmCharset cs;
            if (cs.setByName(declared.getString())) {
                m_charset.copy(cs);
                htmlPart->setCharset(cs.getName(), log);
                log.LogDataLong("codePage2", cs.getCodePage());
            }
        }
    }

    getFrameUrlsAndUpdate("<frame ", html, log, pm);
    if (m_mhtOutput)
        getFrameUrlsAndUpdate("<iframe ", html, log, pm);
    getImageUrlsAndUpdate2("<img", html, log, pm);
    getImageUrlsAndUpdate2("<v:", html, log, pm);
    updateSrcRefs("<input", html, log, pm);
    {
        LogContextExitor ctx2(log, "makeAbsoluteUrls");
        makeAbsoluteUrls("<area", "HREF", html, log);
        makeAbsoluteUrls("<a ", "HREF", html, log);
        makeAbsoluteUrls("<a\r", "HREF", html, log);
        makeAbsoluteUrls("<a\n", "HREF", html, log);
        makeAbsoluteUrls("<a\t", "HREF", html, log);
        makeAbsoluteUrls("<embed", "SRC", html, log);
        makeAbsoluteUrls("<form", "ACTION", html, log);
    }
    if (!scriptsRemoved())
        updateMouseOvers(html, log, pm);
    updateLinkHrefs(html, tls, localDir, log, pm);
    removeTagEvents(html);
    {
        LogContextExitor ctx3(log, "updateTagBackgroundImages");
        updateTagBackgroundImage2("<body", html, log, pm);
        updateTagBackgroundImage2("<table", html, log, pm);
        updateTagBackgroundImage2("<td", html, log, pm);
    }
    restoreScripts(html, scripts);
    restoreStyles(html, styles);
    // The style elements come back after the cleaning: their text is CSS, but a downloaded
    // sheet can hold a closing style tag followed by markup, so without scripts the whole
    // text is cleaned once more.
    if (scriptsRemoved())
        finalActiveContentSweep(html, log);

    if (!isSubPart) {
        if (m_haveDebugHtmlAfter)
            writeDebugFile(m_debugHtmlAfter, html, log);
        setTextBody(*htmlPart, (const unsigned char *)html.getString(), html.getSize(), m_charset.getCodePage(), log);
        htmlPart->setContentEncoding("quoted-printable", log);
        if (m_pageUrl.getSize()) {
            StringBuffer loc;
            headerSafeUrl(m_pageUrl.getString(), loc);
            htmlPart->addReplaceHeaderFieldUtf8(kLocationField, loc.getString(), log);
        }
        mime.addPart(htmlPart);
    }
    bool ok = embedResources(html, tls, isSubPart, mime, localDir, log, sp);
    if (isSubPart) {
        out.setString(html);
        return ok;
    }
    // Images whose parts were not made get their absolute URLs back.
    if (m_cidToUrl.empty())
        return ok;
    bool changed = false;
    mhtxt::rewriteEach(html, "cid:CID-", true, [&](const char *s, size_t n, size_t p, StringBuffer &rewritten) {
        size_t e = p + 8;
        while (e < n && (vmAsciiIsAlnum((unsigned char)s[e]) || s[e] == '-'))
            ++e;
        auto it = m_cidToUrl.find(std::string(s + p, e - p));
        if (it != m_cidToUrl.end()) {
            rewritten.append(it->second.c_str());
            changed = true;
        } else {
            rewritten.appendN(s + p, (unsigned)(e - p));
        }
        return e;
    });
    if (changed)
        setTextBody(*htmlPart, (const unsigned char *)html.getString(), html.getSize(), m_charset.getCodePage(), log);
    return ok;
}

void Mhtml::finalActiveContentSweep(StringBuffer &html, LogBase &log)
{
    // Taking an element out joins the text around it, which can spell a new one
    // ("<scr<script></script>ipt>"), so the removals run again while they find something;
    // what a deeply nested text still holds after that is made inert text.
    ExtPtrArraySb none;
    none.m_ownsObjects = true;
    for (int round = 0; round < 4; ++round) {
        unsigned before = html.getSize();
        extractScripts(html, none, log);
        if (!m_mhtOutput)
            removeIframes(html, log);
        removeActiveContent(html, log);
        if (html.getSize() == before)
            break;
    }
    static const char *const kActive[] = {"<script", "<object", "<embed", "<applet", "<iframe"};
    for (const char *tag : kActive) {
        if (!m_mhtOutput || strcmp(tag, "<iframe") != 0) {
            mhtxt::rewriteEach(html, tag, false, [&](const char *s, size_t, size_t p, StringBuffer &out) {
                out.append("&lt;");
                out.appendN(s + p + 1, (unsigned)strlen(tag) - 1);
                return p + strlen(tag);
            });
        }
    }
    removeTagEvents(html);
}

bool Mhtml::embedResources(StringBuffer &html, _clsTls &tls, bool isSubPart, MimeMessage2 &mime, XString &localDir,
                           LogBase &log, SocketParams &sp)
{
    (void)isSubPart;
    MhtmlContext *ctx = getContext();
    if (!ctx)
        return true;
    // The list may grow while a frame page is converted (it has a context of its own), so
    // this document's pairs are copied first.
    std::vector<std::pair<std::string, std::string>> parts = ctx->m_contentParts;
    bool haveFrameset = html.containsSubstringNoCase("<frameset");
    for (const auto &pair : parts) {
        const std::string &url = pair.first;
        const std::string &cid = pair.second;
        unsigned start = Psdk::getTickCount();
        if (url.empty() || m_embeddedUrls.count(url))
            continue;
        LogContextExitor ectx(log, "externalContent");
        log.LogData("contentLocation", url.c_str());
        log.LogData("contentCID", cid.c_str());
        if (m_useCids && !html.containsSubstring(cid.c_str()) && !haveFrameset && !isHtmlUrl(url.c_str())) {
            log.LogInfo("Skipping content because it is not referenced in the HTML.");
            continue;
        }
        if (isImageExcluded(url.c_str())) {
            log.LogInfo("Skipping because explicitly excluded.");
            continue;
        }
        XString xurl, foundDir;
        xurl.setFromUtf8(url.c_str());
        DataBuffer data;
        if (!getImage(xurl, tls, data, localDir, foundDir, log, sp)) {
            log.LogError("Failed to download or include external content.");
            continue;
        }
        m_cidToUrl.erase(std::string("cid:") + cid);
        m_embeddedUrls.insert(url);
        MimeMessage2 *part = MimeMessage2::createNewObject();
        if (!part) {
            log.LogError("Out of memory.");
            return false;
        }
        StringBuffer contentType;
        bool isImage = false, isPdf = false, skip = false;
        examineContentData(data, url.c_str(), *part, contentType, isImage, isPdf, skip, log);
        if (skip) {
            delete part;
            continue;
        }
        StringBuffer name;
        generateMimeNameAttr(contentType.getString(), url.c_str(), name, log);
        if (name.getSize())
            part->setNameUtf8(name.getString(), log);
        if (m_useInline || m_useFilename)
            part->setDisposition("inline", log);
        if (m_useFilename && name.getSize())
            part->setFilenameUtf8(name.getString(), log);
        StringBuffer encoding;
        bool isFrame = false, isCss = false;
        transferEncodingFor(url.c_str(), contentType.getString(), isImage, isPdf, encoding, isFrame, isCss);
        if (isCss)
            part->setCharset("iso-8859-1", log);
        StringBuffer frameCharset;
        if (isFrame) {
            StringBuffer probe;
            probe.append(data);
            _vmHtmlHelp::getCharset(probe, frameCharset, nullptr);
            if (frameCharset.getSize())
                part->setCharset(frameCharset.getString(), log);
        }
        if (m_useCids) {
            StringBuffer idField;
            if (cid[0] != '<')
                idField.appendChar('<');
            idField.append(cid.c_str());
            if (cid[0] != '<')
                idField.appendChar('>');
            part->addReplaceHeaderFieldUtf8("Content-ID", idField.getString(), log);
        } else {
            StringBuffer loc;
            headerSafeUrl(url.c_str(), loc);
            part->addReplaceHeaderFieldUtf8(kLocationField, loc.getString(), log);
        }
        if (isFrame) {
            StringBuffer frameHtml;
            frameHtml.append(data);
            data.clear();
            bool leftOut = false;
            if (!convertFramePage(url, frameHtml, tls, mime, foundDir, leftOut, log, sp)) {
                delete part;
                return false;
            }
            if (leftOut) {
                delete part;
                continue;
            }
            _vmCharset fc;
            int cp = 0;
            if (frameCharset.getSize() && fc.setByName(frameCharset.getString()))
                cp = fc.getCodePage();
            setTextBody(*part, (const unsigned char *)frameHtml.getString(), frameHtml.getSize(), cp, log);
        } else if (isCss) {
            setTextBody(*part, data.getData2(), data.getSize(), 28591, log);
        } else {
            part->setMimeBodyBinary2(data.getData2(), data.getSize());
        }
        part->setContentEncoding(encoding.getString(), log);
        log.LogInfo("Successfully added content (2)");
        log.LogDataSb("content_type", contentType);
        mime.addPart(part);
        log.LogElapsedMs("contentPartTime", start);
    }
    return true;
}

bool Mhtml::convertFramePage(const std::string &url, StringBuffer &frameHtml, _clsTls &tls, MimeMessage2 &mime,
                             XString &foundDir, bool &leftOut, LogBase &log, SocketParams &sp)
{
    LogContextExitor ctx(log, "htmlSubPart");
    leftOut = false;
    if (m_frameDepth >= kMaxFrameDepth) {
        leftOut = true;
        log.LogError("Frame page left unconverted: frames are nested too deeply.");
        log.LogData("frameUrl", url.c_str());
        log.LogDataLong("maxDepth", kMaxFrameDepth);
        return true;
    }
    auto debugFile = [&](const char *prefix, int count) {
        if (!m_haveDebugHtmlAfter)
            return;
        StringBuffer name(prefix);
        name.append(count);
        name.append(".html");
        XString p;
        p.setFromUtf8(name.getString());
        writeDebugFile(p, frameHtml, log);
    };
    ++m_frameCount;
    debugFile("beforeFrame_", m_frameCount);
    bool remote = mhtxt::isHttpUrl(url.c_str());
    pushContext();
    // A local frame's references are resolved against its own directory.
    XString frameDir;
    if (!remote) {
        StringBuffer path(url.c_str());
        mhtxt::stripFileScheme(path);
        path.replaceCharAnsi('\\', '/');
        if (!foundDir.isEmpty()) {
            frameDir.copyFromX(foundDir);
        } else if (path.chopAtLastChar('/')) {
            frameDir.setFromUtf8(path.getString());
        }
        log.LogDataX("frameDir", frameDir);
    }
    getRootAndBase(url.c_str(), &log, sp.m_pm);
    m_htmlFromString = false;
    m_localFileMode = !(vmStrNICmp(url.c_str(), "http", 4) == 0);
    int remembered = m_frameCount;
    ++m_frameDepth;
    bool ok;
    {
        mhtxt::MhtFlagScope r(m_remoteDocument, m_remoteDocument || remote);
        StringBuffer rewritten;
        ok = convertHtml2(frameHtml, tls, rewritten, true, mime, frameDir, log, sp);
        frameHtml.takeSb(rewritten);
    }
    --m_frameDepth;
    int larger = m_frameCount > remembered ? m_frameCount : remembered;
    m_frameCount = remembered;
    popContext(&log);
    debugFile("afterFrame_", remembered);
    m_frameCount = larger;
    return ok;
}

// ---- one part's type, name and encoding ----

void Mhtml::examineContentData(DataBuffer &data, const char *url, MimeMessage2 &part, StringBuffer &contentType,
                               bool &isImage, bool &isPdf, bool &skip, LogBase &log)
{
    LogContextExitor ctx(log, "examineContentData");
    isImage = isPdf = skip = false;
    contentType.clear();
    const unsigned char *b = data.getData2();
    unsigned n = data.getSize();
    if (n > 4) {
        if (memcmp(b, "GIF8", 4) == 0)
            contentType.setString("image/gif");
        else if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
            contentType.setString("image/jpeg");
        else if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
            contentType.setString("image/png");
        else if (b[0] == 'B' && b[1] == 'M' && memchr(b, 0, n))
            contentType.setString("image/bmp");
        isImage = contentType.getSize() != 0;
    }
    if (!isImage) {
        if (n >= 6 && memcmp(b, "%PDF-", 5) == 0) {
            contentType.setString("application/pdf");
            isPdf = true;
        } else {
            const char *dot = strrchr(url, '.');
            if (!dot) {
                contentType.setString("application/octet-stream");
            } else {
                StringBuffer ext(dot + 1);
                ext.toLowerCase();
                if (ext.lastChar() == '/') {
                    contentType.setString("text/html");
                } else {
                    StringBuffer found;
                    Email2::getTypeFromExtension(ext.getString(), found);
                    if (found.equals("application/x-javascript")) {
                        found.setString("application/octet-stream");
                        if (scriptsRemoved()) {
                            log.LogInfo("Not including because this is a script.");
                            skip = true;
                        }
                    }
                    if (found.getSize())
                        contentType.setString(found);
                    else if (vmStrNICmp(url, "http", 4) == 0)
                        contentType.setString("text/html");
                    else
                        contentType.setString("application/octet-stream");
                }
            }
        }
    }
    part.setContentType(contentType.getString(), true, log);
}

void Mhtml::generateMimeNameAttr(const char *contentType, const char *url, StringBuffer &name, LogBase &log)
{
    LogContextExitor ctx(log, "generateMimeNameAttr");
    getPartName(url, name);
    name.removeCharOccurances(';');
    name.removeCharOccurances('=');
    name.removeCharOccurances('\r');
    name.removeCharOccurances('\n');
    name.removeCharOccurances('"');
    if (strncmp(contentType, "image", 5) != 0)
        return;
    bool hasDot = name.containsChar('.');
    static const char *const types[][3] = {{"image/gif", ".gif", ".gif"},
                                           {"image/jpeg", ".jpg", ".jpeg"},
                                           {"image/png", ".png", ".png"},
                                           {"image/bmp", ".bmp", ".bmp"}};
    if (hasDot) {
        StringBuffer before(name);
        before.chopAtFirstChar('.');
        for (const auto &t : types)
            if (strcmp(contentType, t[0]) == 0) {
                name.setString(before);
                name.append(t[1]);
            }
    } else {
        for (const auto &t : types)
            if (strcmp(contentType, t[0]) == 0)
                name.append(t[2]);
    }
}

void Mhtml::transferEncodingFor(const char *url, const char *contentType, bool isImage, bool isPdf,
                                StringBuffer &encoding, bool &isFramePage, bool &isCss)
{
    isFramePage = isCss = false;
    const char *dot = strrchr(url, '.');
    if (!dot) {
        encoding.setString("base64");
        return;
    }
    if (vmStrNICmp(dot, ".js", 3) == 0) {
        encoding.setString("quoted-printable");
        return;
    }
    if (vmStrICmp(dot, ".css") == 0) {
        encoding.setString("quoted-printable");
        isCss = true;
        return;
    }
    if (isImage || isPdf) {
        encoding.setString("base64");
        return;
    }
    if (vmStrNICmp(dot, ".ht", 3) == 0 || vmStrNICmp(dot, ".as", 3) == 0 || vmStrNICmp(dot, ".cf", 3) == 0 ||
        vmStrICmp(contentType, "text/html") == 0) {
        encoding.setString("quoted-printable");
        isFramePage = true;
        return;
    }
    encoding.setString("base64");
}

} // namespace velmora
