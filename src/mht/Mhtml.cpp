// The converter's driver: its data and defaults, the stack of document contexts, the three
// entry points, the download of the page (META refresh, the 401 retry, charset
// reconciliation), the fetching of resources over HTTP or from local files, and the MIME
// envelope.
#include "mht/Mhtml.h"

#include "system/Psdk.h"

#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "http/ClsCache.h"
#include "http/HttpCallCredentials.h"
#include "http/HttpConnection.h"
#include "http/HttpResponseHeader.h"
#include "net/UrlObject.h"
#include "mht/MhtmlText.h"
#include "mime/MimeMessage2.h"
#include "net/SocketParams.h"
#include "system/DateParser.h"
#include "system/FileSys.h"
#include "system/VmFilePath.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:68.0) Gecko/20100101 Firefox/68.0";
const char kRefreshTag[] = "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0.1\">";

} // namespace

// ---- MhtmlContext ----

MhtmlContext::MhtmlContext() : m_savedHtmlFromString(false), m_savedLocalFileMode(false) {}
MhtmlContext::~MhtmlContext() {}

long long MhtmlContext::heapUsage() const
{
    long long n = m_baseUrl.heapUsage() + m_rootUrl.heapUsage() + m_localDir.heapUsage();
    for (const auto &p : m_contentParts)
        n += (long long)(p.first.capacity() + p.second.capacity());
    return n;
}

// ---- construction and settings ----

Mhtml::Mhtml()
    : m_preferMhtScripts(true), m_mhtOutput(true), m_dropScripts(false), m_noScripts(false), m_embedLocalOnly(false),
      m_embedImages(true), m_useCids(false), m_haveDebugHtmlBefore(false), m_haveDebugHtmlAfter(false),
      m_debugTagCleaning(false), m_addUnsent(false), m_frameCount(0), m_localFileMode(false), m_htmlFromString(false),
      m_useInline(true), m_useFilename(true), m_maxResourceSize(kMaxResourceSize), m_fetcher(nullptr),
      m_remoteDocument(false), m_frameDepth(0)
{
    m_styleSheets.m_ownsObjects = true;
    m_imageExclusions.m_ownsObjects = true;
    HttpControl &c = m_httpControl;
    c.m_readTimeoutMs = 60000;
    c.m_allowCookieResponseCaching = true;
    c.m_allowGzip = true;
    c.m_sendCookies = true;
    c.m_saveCookies = true;
    c.m_cookieDir.setString("memory");
    c.m_maxUrlLen = 1024;
    c.m_cacheControl.m_updateCache = false;
    c.m_cacheControl.m_fetchFromCache = false;
    c.m_cacheControl.m_ignoreFarExpires = true;
    c.m_maxResponseSize = kMaxResourceSize;
    LogNull quiet;
    c.m_requestHeaders.replaceMimeFieldUtf8("User-Agent", kUserAgent, quiet);
}

Mhtml::~Mhtml()
{
    LogNull quiet;
    m_connPool.removeAllHttpConnections(true, nullptr, quiet);
    for (MhtmlContext *c : m_contexts)
        delete c;
    m_contexts.clear();
}

void Mhtml::addStyleSheet(const char *urlOrPath)
{
    if (urlOrPath)
        m_styleSheets.appendString(urlOrPath);
}

void Mhtml::addImageExclusion(const char *pattern)
{
    if (pattern)
        m_imageExclusions.appendString(pattern);
}

void Mhtml::addCustomHeader(XString &nameIn, XString &value, LogBase &log)
{
    StringBuffer name(nameIn.getUtf8());
    name.trim2();
    if (name.getSize() == 0)
        return;
    if (name.equalsIgnoreCase("accept-language") || name.equalsIgnoreCase("user-agent"))
        m_httpControl.m_requestHeaders.replaceMimeFieldUtf8(name.getString(), value.getUtf8(), log);
    else
        m_httpControl.m_requestHeaders.addMimeField(name.getString(), value.getUtf8(), false, log);
}

void Mhtml::removeCustomHeader(const char *name)
{
    if (name)
        m_httpControl.m_requestHeaders.removeMimeField(name, true);
}

void Mhtml::clearCustomHeaders() { m_httpControl.m_requestHeaders.clear(); }

void Mhtml::closeHttpConnections(ProgressMonitor *pm, LogBase &log)
{
    m_connPool.removeAllHttpConnections(false, pm, log);
}

void Mhtml::getPartName(const char *url, StringBuffer &out)
{
    out.clear();
    if (!url)
        return;
    const char *slash = strrchr(url, '/');
    const char *seg = slash ? slash + 1 : url;
    const char *q = strrchr(url, '?');
    if (q && q >= seg)
        out.appendN(seg, (unsigned)(q - seg));
    else
        out.append(seg);
}

void Mhtml::getAttributeValue(const char *tag, const char *name, StringBuffer &out)
{
    out.clear();
    _vmHtmlHelp::getAttributeValue2(tag, name, out);
}

void Mhtml::getCharset(const StringBuffer &html, StringBuffer &out)
{
    out.clear();
    _vmHtmlHelp::getCharset(html, out, nullptr);
}

bool Mhtml::isXml(const StringBuffer &html)
{
    const char *p = html.getString();
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    return strncmp(p, "<?xml ", 6) == 0 && !html.containsSubstring("<!DOCTYPE html");
}

int Mhtml::determineCharset(StringBuffer &html, LogBase &log)
{
    EncodingConvert ec;
    DataBuffer out;
    const unsigned char *b = (const unsigned char *)html.getString();
    unsigned n = html.getSize();
    LogNull quiet;
    if (ec.EncConvert(28591, 65001, b, n, out, quiet)) {
        bool utf8Latin = false;
        for (unsigned i = 0; i + 1 < n; ++i)
            if ((b[i] == 0xC2 || b[i] == 0xC3) && b[i + 1] >= 0x80) {
                utf8Latin = true;
                break;
            }
        if (!utf8Latin)
            return 28591;
        out.clear();
        EncodingConvert strict;

        if (strict.EncConvert(65001, 28591, b, n, out, quiet) && !strict.hadError()) {
            html.clear();
            html.append(out);
            return 28591;
        }
        out.clear();
        EncodingConvert strict2;

        if (strict2.EncConvert(65001, 1252, b, n, out, quiet) && !strict2.hadError()) {
            html.clear();
            html.append(out);
            return 1252;
        }
        return 65001;
    }
    (void)log;
    static const int order[] = {28592, 932, 936, 949, 950, 28598, 28599, 28595, 28594};
    {
        EncodingConvert e;
        out.clear();
        if (e.EncConvert(65001, 1200, b, n, out, quiet) && !e.hadError())
            return 65001;
    }
    for (int cp : order) {
        EncodingConvert e;
        out.clear();
        if (e.EncConvert(cp, 65001, b, n, out, quiet) && !e.hadError())
            return cp;
    }
    return 65001;
}

// ---- context stack ----

void Mhtml::beginConversion()
{
    m_pageUrl.clear();
    initializeContext();
    m_styleBaseUrl.clear();
    m_styleFileDir.clear();
    m_charset.clear();
    m_embeddedUrls.clear();
    m_cidToUrl.clear();
    m_frameCount = 0;
    m_frameDepth = 0;
    m_pageOrigin.clear();
    m_pageUrlLogin.clear();
    m_pageUrlPassword.secureClear();
}

void Mhtml::initializeContext()
{
    for (MhtmlContext *c : m_contexts)
        delete c;
    m_contexts.clear();
    MhtmlContext *c = new (std::nothrow) MhtmlContext();
    if (c)
        m_contexts.push_back(c);
}

void Mhtml::pushContext()
{
    MhtmlContext *c = new (std::nothrow) MhtmlContext();
    if (!c)
        return;
    c->m_savedHtmlFromString = m_htmlFromString;
    c->m_savedLocalFileMode = m_localFileMode;
    m_contexts.push_back(c);
}

void Mhtml::popContext(LogBase *)
{
    if (m_contexts.empty())
        return;
    MhtmlContext *c = m_contexts.back();
    m_contexts.pop_back();
    m_htmlFromString = c->m_savedHtmlFromString;
    m_localFileMode = c->m_savedLocalFileMode;
    delete c;
}

MhtmlContext *Mhtml::getContext() { return m_contexts.empty() ? nullptr : m_contexts.back(); }

StringBuffer &Mhtml::getBaseUrl()
{
    if (m_contexts.empty())
        initializeContext();
    static StringBuffer none;
    return m_contexts.empty() ? none : m_contexts.back()->m_baseUrl;
}

StringBuffer &Mhtml::getRootUrl()
{
    if (m_contexts.empty())
        initializeContext();
    static StringBuffer none;
    return m_contexts.empty() ? none : m_contexts.back()->m_rootUrl;
}

void Mhtml::getRootAndBase(const char *url, LogBase *log, ProgressMonitor *)
{
    StringBuffer u;
    if (url)
        u.appendN(url, (unsigned)strnlen(url, 999));
    u.chopAtFirstChar('?');
    u.chopAtFirstChar('#');
    if (u.getSize() && u.lastChar() != '/') {
        const char *last = u.findLastChar('/');
        // A final segment without a dot names a directory.
        const char *sep = strstr(u.getString(), "//");
        bool inAuthority = sep && last <= sep + 1;
        if (last && !inAuthority && !strchr(last + 1, '.'))
            u.appendChar('/');
    }
    // Root: the text before the first single "/" that is not the first character.
    StringBuffer &root = getRootUrl();
    root.clear();
    const char *s = u.getString();
    unsigned n = u.getSize();
    unsigned cut = n;
    for (unsigned i = 0; i < n; ++i) {
        if (s[i] != '/')
            continue;
        if (i + 1 < n && s[i + 1] == '/') {
            ++i;
            continue;
        }
        if (i > 0) {
            cut = i;
            break;
        }
    }
    root.appendN(s, cut);
    StringBuffer &base = getBaseUrl();
    base.clear();
    unsigned skip = 0;
    if (u.beginsWithIgnoreCase("http://"))
        skip = 7;
    else if (u.beginsWithIgnoreCase("https://"))
        skip = 8;
    const char *rest = s + skip;
    const char *lastSlash = strrchr(rest, '/');
    if (lastSlash)
        base.appendN(s, (unsigned)(lastSlash - s));
    else
        base.append(u);
    if (log) {
        log->LogDataSb("root_url", root);
        log->LogDataSb("base_url", base);
    }
}

// ---- origins ----

static void originOf(const UrlObject &u, StringBuffer &out)
{
    out.clear();
    out.append(u.m_ssl ? "1|" : "0|");
    StringBuffer h(u.m_host);
    h.toLowerCase();
    out.append(h);
    out.appendChar('|');
    out.append(u.m_port);
}

bool Mhtml::sameOriginAsPage(const UrlObject &u) const
{
    if (m_pageOrigin.getSize() == 0)
        return false;
    StringBuffer o;
    originOf(u, o);
    return o.equals(m_pageOrigin);
}

// ---- entry points ----

bool Mhtml::convertHttpGetUtf8(const char *urlIn, _clsTls &tls, StringBuffer &out, bool noDate, LogBase &log,
                               SocketParams &sp)
{
    LogContextExitor ctx(log, "convertHttpGetUtf8");
    beginConversion();
    m_htmlFromString = false;
    if (!urlIn)
        return false;
    log.LogData("mht_get_url", urlIn);
    StringBuffer url;
    url.appendN(urlIn, (unsigned)strnlen(urlIn, 999));
    url.chopAtFirstChar('#');
    m_localFileMode = false;
    m_charset.clear();

    // The page's own origin and the login written in its URL (used for this conversion only).
    UrlObject parsed;
    m_pageOrigin.clear();
    m_pageUrlLogin.secureClear();
    m_pageUrlPassword.secureClear();
    if (parsed.loadUrlUtf8(url.getString(), log)) {
        originOf(parsed, m_pageOrigin);
        m_pageUrlLogin.setString(parsed.m_login);
        m_pageUrlPassword.setSecureBuf(true);
        m_pageUrlPassword.setString(parsed.m_password);
        // Requests and logs carry the URL without its user information.
        if (parsed.m_login.getSize()) {
            const char *at = strchr(url.getString(), '@');
            const char *sep = strstr(url.getString(), "://");
            if (at && sep && at > sep) {
                StringBuffer clean;
                clean.appendN(url.getString(), (unsigned)(sep + 3 - url.getString()));
                clean.append(at + 1);
                url.setString(clean);
            }
        }
    }
    m_pageUrl.setString(url);
    getRootAndBase(url.getString(), &log, sp.m_pm);
    mhtxt::MhtFlagScope remote(m_remoteDocument, true);

    CacheControl &cc = m_httpControl.m_cacheControl;
    bool savedUpdate = cc.m_updateCache, savedFetch = cc.m_fetchFromCache;
    cc.m_updateCache = false;
    cc.m_fetchFromCache = false;
    DataBuffer body;
    StringBuffer charset;
    bool ok = getWebPageUtf8(m_pageUrl.getString(), tls, body, charset, log, sp);
    if (ok && body.findBytes((const unsigned char *)kRefreshTag, (unsigned)strlen(kRefreshTag))) {
        Psdk::sleepMs(100);
        body.clear();
        log.LogInfo("Getting web page from META refresh...");
        ok = getWebPageUtf8(m_pageUrl.getString(), tls, body, charset, log, sp);
    }
    cc.m_updateCache = savedUpdate;
    cc.m_fetchFromCache = savedFetch;
    if (!ok) {
        m_pageUrlPassword.secureClear();
        return false;
    }

    if (charset.getSize())
        m_charset.setByName(charset.getString());
    if (body.getSize() > 3 && memcmp(body.getData2(), "\xEF\xBB\xBF", 3) == 0)
        body.removeChunk(0, 3);
    StringBuffer html;
    html.append(body);
    body.clear();

    if (charset.getSize()) {
        StringBuffer declared;
        _vmHtmlHelp::getCharset(html, declared, nullptr);
        if (declared.beginsWithIgnoreCase("utf-16") && !memmem(html.getString(), html.getSize(), "<\0", 2))
            declared.clear();
        if (declared.getSize() && m_charset.getCodePage() && !declared.equals(m_charset.getName())) {
            _vmCharset decl;
            if (decl.setByName(declared.getString()) && decl.getCodePage()) {
                log.LogInfo("Charset in HTML does not match charset in HTTP response.");
                log.LogDataLong("ConvertFromCodePage", m_charset.getCodePage());
                log.LogDataLong("ConvertToCodePage", decl.getCodePage());
                EncodingConvert ec;
                DataBuffer conv;
                LogNull quiet;
                bool converted = ec.EncConvert(m_charset.getCodePage(), decl.getCodePage(),
                                               (const unsigned char *)html.getString(), html.getSize(), conv, quiet);
                if (converted && !ec.hadError()) {
                    html.clear();
                    html.append(conv);
                } else {
                    // Characters the declared charset cannot hold: the bytes are taken to be
                    // in the charset the document declares (converting would drop them).
                    log.LogInfo("Keeping the bytes as they are, in the charset the HTML declares.");
                }
                m_charset.copy(decl);
            }
        }
    }
    XString localDir;
    ok = convertHtml1(html, tls, noDate, out, localDir, log, sp.m_pm);
    m_pageUrlPassword.secureClear();
    m_pageUrlLogin.clear();
    m_pageOrigin.clear();
    return ok;
}

bool Mhtml::convertFileUtf8(const char *path, _clsTls &tls, const char *baseUrl, bool noDate, StringBuffer &out,
                            LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "convertFileUtf8");
    return convertFileUtf8_2(path, tls, baseUrl, noDate, out, log, pm);
}

bool Mhtml::convertFileUtf8_2(const char *pathIn, _clsTls &tls, const char *baseUrl, bool noDate, StringBuffer &out,
                              LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "convertFileUtf8_2");
    beginConversion();
    m_htmlFromString = false;
    if (!pathIn)
        return false;
    log.LogData("filename", pathIn);
    m_localFileMode = true;
    StringBuffer path(pathIn);
    path.trim2();
    path.replaceCharAnsi('\\', '/');
    StringBuffer baseDir;
    const char *slash = path.findLastChar('/');
    if (slash)
        baseDir.appendN(path.getString(), (unsigned)(slash - path.getString()));
    else
        baseDir.append("./");
    getBaseUrl().setString(baseUrl ? baseUrl : "");
    log.LogDataSb("baseDir", baseDir);
    log.LogData("baseUrl", baseUrl ? baseUrl : "");
    setOriginFromBase(baseUrl);
    mhtxt::MhtFlagScope remote(m_remoteDocument, false);

    DataBuffer data;
    if (!loadLocalFile(path.getString(), data, log))
        return false;
    if (data.getSize() > 3 && memcmp(data.getData2(), "\xEF\xBB\xBF", 3) == 0)
        data.removeChunk(0, 3);
    StringBuffer html;
    const unsigned char *b = data.getData2();
    if (data.getSize() > 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        EncodingConvert ec;
        DataBuffer conv;
        int from = b[0] == 0xFE ? 1201 : 1200;
        ec.EncConvert(from, 65001, b + 2, data.getSize() - 2, conv, log);
        conv.replaceChar(0, ' ');
        html.append(conv);
        _vmHtmlHelp::removeCharsetMetaTag(html, log);
        _vmHtmlHelp::addCharsetMetaTag(html, "utf-8", log);
    } else {
        data.replaceChar(0, ' ');
        html.append(data);
    }
    data.clear();
    mhtxt::stripFileScheme(baseDir);
    XString localDir;
    localDir.setFromUtf8(baseDir.getString());
    processIncludes(html, localDir, log);
    return convertHtml1(html, tls, noDate, out, localDir, log, pm);
}

void Mhtml::setOriginFromBase(const char *baseUrl)
{
    m_pageOrigin.clear();
    m_pageUrlLogin.clear();
    m_pageUrlPassword.secureClear();
    if (!mhtxt::isHttpUrl(baseUrl))
        return;
    UrlObject u;
    LogNull quiet;
    if (u.loadUrlUtf8(baseUrl, quiet))
        originOf(u, m_pageOrigin);
}

bool Mhtml::convertHtml(const char *baseUrl, _clsTls &tls, StringBuffer &html, bool noDate, StringBuffer &out,
                        LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "convertHtml");
    beginConversion();
    getBaseUrl().setString(baseUrl ? baseUrl : "");
    m_htmlFromString = true;
    XString localDir;
    if (baseUrl && !mhtxt::isHttpUrl(baseUrl))
        localDir.setFromUtf8(baseUrl);
    setOriginFromBase(baseUrl);
    mhtxt::MhtFlagScope remote(m_remoteDocument, false);
    bool ok = convertHtml1(html, tls, noDate, out, localDir, log, pm);
    m_pageOrigin.clear();
    return ok;
}

void Mhtml::writeDebugFile(XString &path, const StringBuffer &text, LogBase &log)
{
    LogNull quiet;
    (void)log;
    FileSys::writeFileUtf8(path.getUtf8(), text.getString(), text.getSize(), &quiet);
}

bool Mhtml::convertHtml1(StringBuffer &html, _clsTls &tls, bool noDate, StringBuffer &out, XString &localDir,
                         LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "convertHtml1");
    StringBuffer base;
    if (_vmHtmlHelp::getBase(html, base)) {
        getBaseUrl().setString(base);
        if (base.beginsWith("http") || base.beginsWith("HTTP"))
            m_localFileMode = false;
    }
    m_embeddedUrls.clear();
    // The put-back table of one document (entries of an earlier document match no later one).
    m_cidToUrl.clear();
    m_frameCount = 0;
    m_frameDepth = 0;
    if (m_haveDebugHtmlBefore)
        writeDebugFile(m_debugHtmlBefore, html, log);

    MimeMessage2 *mime = MimeMessage2::createNewObject();
    if (!mime) {
        log.LogError("Out of memory.");
        return false;
    }
    mime->newMultipartRelated(log);
    SocketParams sp(pm);
    StringBuffer unused;
    bool ok = convertHtml2(html, tls, unused, false, *mime, localDir, log, sp);
    m_embeddedUrls.clear();
    mime->setSubType(isXml(html) ? "text/xml" : "text/html", log);
    mime->addReplaceHeaderFieldUtf8("MIME-Version", "1.0", log);
    if (m_to.getSize())
        mime->addReplaceHeaderFieldUtf8("To", m_to.getString(), log);
    if (m_from.getSize())
        mime->addReplaceHeaderFieldUtf8("From", m_from.getString(), log);
    if (m_addUnsent)
        mime->addReplaceHeaderFieldUtf8("X-Unsent", "1", log);
    if (!noDate) {
        StringBuffer date;
        _vmDateParser::generateCurrentDateRFC822(date);
        mime->addReplaceHeaderFieldUtf8("Date", date.getString(), log);
    }
    MimeMessage2 *top = mime;
    if (mime->getNumParts() == 1) {
        // Nothing embedded: the HTML part alone is the document, with the envelope's fields.
        MimeMessage2 *only = mime->extractPart(0);
        if (only) {
            StringBuffer v;
            static const char *const fields[] = {"MIME-Version", "To", "From", "X-Unsent", "Date"};
            for (const char *f : fields) {
                v.clear();
                mime->getHeaderFieldUtf8(f, v);
                if (v.getSize())
                    only->addReplaceHeaderFieldUtf8(f, v.getString(), log);
            }
            delete mime;
            mime = only;
            top = only;
        }
    }
    DataBuffer text;
    top->getMimeTextDb(text, false, log);
    delete mime;
    // The parts' location fields were written under a name the MIME layer keeps opaque; in
    // the header lines they become Content-Location.
    StringBuffer s;
    s.takeFromDb(text);
    const char *kOpaque = "Html--Url--Location:";
    if (s.beginsWith(kOpaque))
        s.replaceFirstOccurance(kOpaque, "Content-Location:", false);
    s.replaceAllOccurances("\nHtml--Url--Location:", "\nContent-Location:");
    out.append(s);
    initializeContext();
    return ok;
}

// ---- the page download ----

bool Mhtml::getWebPageUtf8(const char *url, _clsTls &tls, DataBuffer &body, StringBuffer &charsetOut, LogBase &log,
                           SocketParams &sp)
{
    LogContextExitor ctx(log, "getWebPageUtf8");
    if (sp.m_pm)
        sp.m_pm->progressInfo("DownloadingUrl", url);
    charsetOut.clear();
    if (m_fetcher) {
        StringBuffer cs;
        if (!m_fetcher->fetch(url, false, body, cs) || body.getSize() > m_maxResourceSize)
            return false;
        charsetOut.setString(cs);
        if (body.getSize() && body.getData2()[0] == 0) {
            const unsigned char *lt = (const unsigned char *)memchr(body.getData2(), '<', body.getSize());
            body.removeChunk(0, lt ? (unsigned)(lt - body.getData2()) : body.getSize());
        }
        return true;
    }
    XString u;
    u.setFromUtf8(url);
    HttpResult result;
    bool ok = quickRequest(u, tls, body, result, log, sp);
    int status = result.m_responseHeader.getStatusCode();
    if (status == 401 && (m_httpControl.m_authMethod.equals("ntlm") || m_httpControl.m_login.getSizeUtf8() > 0)) {
        log.LogInfo("Retrying after 401 response because application indicates authentication may be needed.");
        log.LogDataSb("authMethod", m_httpControl.m_authMethod);
        log.LogDataX("loginName", m_httpControl.m_login);
        log.LogInfo("Must retry because some HTTP servers won't authenticate on 1st try when the Authorization "
                    "header is pre-set.");
        body.clear();
        HttpResult again;
        ok = quickRequest(u, tls, body, again, log, sp);
        result.copyFrom(again);
        status = result.m_responseHeader.getStatusCode();
    }
    result.getCharset(charsetOut);
    if (status == 0)
        return false;
    log.LogDataLong("HttpResponseCode", status);
    if (!ok || status < 200 || status > 299)
        return false;
    if (result.m_wasRedirected && result.m_finalRedirectUrl.getSize()) {
        log.LogInfo("Resetting root and base URLs because of redirection.");
        getRootAndBase(result.m_finalRedirectUrl.getString(), &log, sp.m_pm);
    }
    if (body.getSize() && body.getData2()[0] == 0) {
        const unsigned char *lt = (const unsigned char *)memchr(body.getData2(), '<', body.getSize());
        body.removeChunk(0, lt ? (unsigned)(lt - body.getData2()) : body.getSize());
    }
    return true;
}

HttpConnection *Mhtml::getHttpConnectionByUrl(_clsTls &tls, const char *url, UrlObject &parsed, LogBase &log)
{
    LogContextExitor ctx(log, "getHttpConnectionByUrl");
    if (!parsed.loadUrlUtf8(url, log))
        return nullptr;
    // A login written in the URL stays in the parsed URL: the exchange uses it for this
    // request (and its same-origin redirects) only, and the settings keep their own.
    HttpConnection *conn =
        m_connPool.findAddHttpConn(parsed.m_host, parsed.m_port, parsed.m_ssl, false, m_httpControl, tls, log);
    if (!conn)
        return nullptr;
    if (!conn->isValidConn()) {
        HttpConnPool::logInvalidHttpConnection(1, log);
        return nullptr;
    }
    conn->setSessionLogFilename(m_connPool.m_sessionLogFilename);
    return conn;
}

bool Mhtml::quickRequest(XString &url, _clsTls &tls, DataBuffer &body, HttpResult &result, LogBase &log,
                         SocketParams &sp)
{
    LogContextExitor ctx(log, "quickRequest");
    UrlObject parsed;
    HttpConnection *conn = getHttpConnectionByUrl(tls, url.getUtf8(), parsed, log);
    if (!conn) {
        log.LogError("Failed to get HttpConnection object.");
        return false;
    }
    HttpConnRef ref(conn);
    bool same = sameOriginAsPage(parsed);
    if (same && parsed.m_login.getSize() == 0 && m_pageUrlLogin.getSize()) {
        parsed.m_login.setString(m_pageUrlLogin);
        parsed.m_password.setString(m_pageUrlPassword);
    }
    // The settings' credentials go only to the page's origin.
    StringBuffer noLogin, noPassword;
    HttpCallCredentials withheld(m_httpControl, !same, noLogin, noPassword, log);
    CacheControl &cc = m_httpControl.m_cacheControl;
    bool savedUpdate = cc.m_updateCache;
    ClsCache *cache = m_httpControl.getCache();
    if (cache && cache->get_NumRoots() > 0)
        cc.m_updateCache = true;
    unsigned long long savedMax = m_httpControl.m_maxResponseSize;
    m_httpControl.m_maxResponseSize = m_maxResourceSize;
    bool ok = conn->a_quickReq(m_connPool, parsed, "GET", m_httpControl, tls, body, result, sp, log);
    m_httpControl.m_maxResponseSize = savedMax;
    cc.m_updateCache = savedUpdate;
    if (!ok)
        m_connPool.removeNonConnected(log);
    if (ok && body.getSize() > m_maxResourceSize) {
        log.LogError("Download is larger than the limit; left out.");
        log.LogDataInt64("maxSize", (long long)m_maxResourceSize);
        body.clear();
        return false;
    }
    return ok;
}

// ---- resources ----

bool Mhtml::getWebImage1(const char *urlIn, _clsTls &tls, DataBuffer &data, LogBase &log, SocketParams &sp)
{
    LogContextExitor ctx(log, "fetchMhtPart");
    if (sp.m_pm)
        sp.m_pm->progressInfo("DownloadingUrl", urlIn);
    StringBuffer url(urlIn);
    const char *sep = strstr(url.getString(), "://");
    if (sep) {
        unsigned hostStart = (unsigned)(sep + 3 - url.getString());
        const char *pathStart = strchr(url.getString() + hostStart, '/');
        if (pathStart) {
            unsigned p = (unsigned)(pathStart - url.getString());
            while (strncmp(url.getString() + p, "/../", 4) == 0)
                url.removeChunk(p, 3);
        }
    }
    url.replaceAllOccurances(" ", "%20");
    url.replaceAllOccurances("&amp;", "&");
    if (m_fetcher) {
        StringBuffer cs;
        return m_fetcher->fetch(url.getString(), false, data, cs);
    }
    XString u;
    u.setFromUtf8(url.getString());
    HttpResult result;
    bool ok = quickRequest(u, tls, data, result, log, sp);
    if (result.m_lastWasCacheHit)
        return ok;
    int status = result.m_responseHeader.getStatusCode();
    if (status == 0)
        return false;
    log.LogDataLong("HttpResponseCode", status);
    return ok && status >= 200 && status <= 299;
}

bool Mhtml::loadLocalFile(const char *path, DataBuffer &data, LogBase &log)
{
    data.clear();
    if (m_fetcher) {
        StringBuffer cs;
        return m_fetcher->fetch(path, true, data, cs);
    }
    bool ok = false;
    long long size = FileSys::fileSizeUtf8_64(path, nullptr, ok);
    if (ok && size > (long long)m_maxResourceSize) {
        log.LogError("File is larger than the limit; left out.");
        log.LogData("path", path);
        log.LogDataInt64("maxSize", (long long)m_maxResourceSize);
        return false;
    }
    return data.loadFileUtf8(path, &log);
}

bool Mhtml::getImage(XString &url, _clsTls &tls, DataBuffer &data, XString &localDir, XString &foundDir, LogBase &log,
                     SocketParams &sp)
{
    LogContextExitor ctx(log, "getImage");
    foundDir.clear();
    bool ok = getImage2(url, tls, data, localDir, foundDir, log, sp);
    if (ok && data.getSize() > m_maxResourceSize) {
        log.LogError("Resource is larger than the limit; left out.");
        log.LogDataInt64("maxSize", (long long)m_maxResourceSize);
        data.clear();
        return false;
    }
    return ok;
}

bool Mhtml::getImage2(XString &url, _clsTls &tls, DataBuffer &data, XString &localDir, XString &foundDir, LogBase &log,
                      SocketParams &sp)
{
    const char *u = url.getUtf8();
    if (mhtxt::isHttpUrl(u))
        return getWebImage1(u, tls, data, log, sp);
    if (!filesAllowed()) {
        log.LogError("Not reading a local file for a document that came over the network.");
        log.LogData("reference", u);
        return false;
    }
    StringBuffer path(u);
    mhtxt::stripFileScheme(path);
    path.replaceAllOccurances("&amp;", "&");
    if (localDir.isEmpty() || _vmFilePath::IsAbsolutePath(path.getString())) {
        log.LogDataSb("loadingFile2", path);
        if (loadLocalFile(path.getString(), data, log))
            return true;
        if (!path.containsSubstring("%20"))
            return false;
        path.replaceAllOccurances("%20", " ");
        log.LogDataSb("loadingFile2a", path);
        return loadLocalFile(path.getString(), data, log);
    }
    log.LogDataSb("filePath", path);
    StringBuffer full(localDir.getUtf8());
    if (full.getSize() && full.lastChar() != '/')
        full.appendChar('/');
    full.append(path);
    log.LogDataSb("loadingFile1", full);
    bool ok = loadLocalFile(full.getString(), data, log);
    if (!ok && full.containsSubstring("%20")) {
        full.replaceAllOccurances("%20", " ");
        log.LogDataSb("loadingFile1a", full);
        ok = loadLocalFile(full.getString(), data, log);
    }
    if (ok) {
        const char *slash = full.findLastChar('/');
        if (slash)
            foundDir.setFromUtf8N(full.getString(), (int)(slash - full.getString()));
    }
    return ok;
}

} // namespace velmora
