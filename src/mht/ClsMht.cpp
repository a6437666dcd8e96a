// The MHT object: its settings, the conversions to text, files and zip entries, HTML text to
// MHT or EML, and unpacking through MhtmlUnpack.
#include "mht/ClsMht.h"

#include <unistd.h>

#include <cstring>

#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "http/ClsCache.h"
#include "mht/MhtmlUnpack.h"
#include "net/SocketParams.h"
#include "system/FileSys.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"

namespace velmora {

namespace {

bool beginsHttp(const StringBuffer &s) { return s.beginsWithIgnoreCase("http:") || s.beginsWithIgnoreCase("https:"); }

} // namespace

ClsMht::ClsMht() : m_unpackUseRelPaths(true), m_unpackDirect(false)
{
    setClsObjType(kClsMht);
    m_styleSheets.m_ownsObjects = true;
    m_imageExclusions.m_ownsObjects = true;
    XString opts;
    opts.setFromUtf8("TlsAllowSniLocalhost");
    put_UncommonOptions(opts);
}

ClsMht::~ClsMht()
{
    if (checkObjectValidity()) {
        m_styleSheets.removeAllSbs();
        m_imageExclusions.removeAllSbs();
    }
}

ClsMht *ClsMht::createNewCls() { return new (std::nothrow) ClsMht(); }

void ClsMht::dotNetDispose()
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    m_styleSheets.removeAllSbs();
    m_imageExclusions.removeAllSbs();
    LogNull quiet;
    m_mht.closeHttpConnections(nullptr, quiet);
}

// ---- properties ----

void ClsMht::put_BaseUrl(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer s(v.getUtf8());
    s.trim2();
    s.chopAtFirstChar('#');
    s.chopAtFirstChar('?');
    m_baseUrl.setFromUtf8(s.getString());
}

void ClsMht::put_Proxy(XString &v)
{
    CritSecExitor cs(this);
    m_proxy.copyFromX(v);
    StringBuffer s(v.getUtf8());
    s.trim2();
    StringBuffer host(s), port;
    int portNum = 80;
    const char *colon = strchr(s.getString(), ':');
    if (colon) {
        host.clear();
        host.appendN(s.getString(), (unsigned)(colon - s.getString()));
        port.setString(colon + 1);
        int n = port.intValue();
        if (n > 0)
            portNum = n;
    }
    XString h;
    h.setFromUtf8(host.getString());
    put_HttpProxyHostname(h);
    put_HttpProxyPort(portNum);
}

void ClsMht::get_WebSitePassword(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    LogNull quiet;
    m_mht.m_httpControl.getPasswordX(out, quiet);
}

void ClsMht::put_WebSitePassword(XString &v)
{
    CritSecExitor cs(this);
    v.setSecureX(true);
    LogNull quiet;
    m_mht.m_httpControl.setPasswordX(v, quiet);
}

void ClsMht::put_DebugHtmlBefore(XString &v)
{
    m_mht.m_debugHtmlBefore.copyFromX(v);
    m_mht.m_haveDebugHtmlBefore = !v.isEmpty();
}

void ClsMht::put_DebugHtmlAfter(XString &v)
{
    m_mht.m_debugHtmlAfter.copyFromX(v);
    m_mht.m_haveDebugHtmlAfter = !v.isEmpty();
}

int ClsMht::get_NumCacheLevels()
{
    ClsCache *c = m_mht.m_httpControl.getCache();
    return c ? c->get_Level() : 0;
}

void ClsMht::put_NumCacheLevels(int n)
{
    if (ClsCache *c = m_mht.m_httpControl.getCache())
        c->put_Level(n);
}

int ClsMht::get_NumCacheRoots()
{
    ClsCache *c = m_mht.m_httpControl.getCache();
    return c ? c->get_NumRoots() : 0;
}

// ---- settings operations ----

void ClsMht::AddCustomHeader(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCustomHeader");
    StringBuffer n(name.getUtf8());
    n.trim2();
    if (n.equalsIgnoreCase("Content-Length") || n.equalsIgnoreCase("Authorization"))
        return;
    m_mht.addCustomHeader(name, value, m_log);
}

void ClsMht::RemoveCustomHeader(XString &name)
{
    CritSecExitor cs(this);
    m_mht.removeCustomHeader(name.getUtf8());
}

void ClsMht::ClearCustomHeaders()
{
    CritSecExitor cs(this);
    m_mht.clearCustomHeaders();
}

void ClsMht::AddExternalStyleSheet(XString &urlOrPath)
{
    CritSecExitor cs(this);
    m_styleSheets.appendString(urlOrPath.getUtf8());
}

void ClsMht::ExcludeImagesMatching(XString &pattern)
{
    CritSecExitor cs(this);
    m_imageExclusions.appendString(pattern.getUtf8());
}

void ClsMht::AddCacheRoot(XString &dir)
{
    CritSecExitor cs(this);
    if (ClsCache *c = m_mht.m_httpControl.getCache())
        c->AddRoot(dir);
}

bool ClsMht::GetCacheRoot(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    ClsCache *c = m_mht.m_httpControl.getCache();
    return c && c->GetRoot(index, out);
}

void ClsMht::RestoreDefaults()
{
    CritSecExitor cs(this);
    m_mht.m_preferMhtScripts = true;
    m_mht.m_noScripts = false;
    m_mht.m_embedLocalOnly = false;
    m_mht.m_embedImages = true;
    m_mht.m_dropScripts = false;
    m_styleSheets.removeAllSbs();
    m_imageExclusions.removeAllSbs();
}

// ---- preparing a conversion ----

void ClsMht::setCustomization()
{
    m_mht.m_styleSheets.removeAllSbs();
    m_mht.m_imageExclusions.removeAllSbs();
    for (int i = 0; i < m_styleSheets.getSize(); ++i)
        m_mht.addStyleSheet(m_styleSheets.strAt(i));
    for (int i = 0; i < m_imageExclusions.getSize(); ++i)
        m_mht.addImageExclusion(m_imageExclusions.strAt(i));
}

void ClsMht::logPropSettings(LogBase &log)
{
    LogContextExitor ctx(log, "propSettings");
    log.LogDataBool("EmbedLocalOnly", m_mht.m_embedLocalOnly);
    log.LogDataBool("EmbedImages", m_mht.m_embedImages);
    log.LogDataBool("UseCids", m_mht.m_useCids);
    log.LogDataBool("UseFilename", m_mht.m_useFilename);
    log.LogDataBool("UseInline", m_mht.m_useInline);
    log.LogDataBool("NoScripts", m_mht.m_noScripts);
    log.LogDataX("BaseUrl", m_baseUrl);
    if (!m_mht.m_httpControl.m_login.isEmpty())
        log.LogDataX("WebSiteLogin", m_mht.m_httpControl.m_login);
}

void ClsMht::fixUtf16Charset(StringBuffer &html)
{
    if (!html.containsSubstring("utf-16"))
        return;
    html.replaceAllOccurancesBetween("<META", ">", "utf-16", "utf-8");
    html.replaceAllOccurancesBetween("<meta", ">", "utf-16", "utf-8");
}

// The output mode of one conversion, put back when it ends.
class MhtModeScope {
public:
    MhtModeScope(Mhtml &m, bool eml) : m_m(m), m_prefer(m.m_preferMhtScripts)
    {
        m.m_mhtOutput = !eml;
        m.setAddUnsent(eml);
        if (eml)
            m.m_preferMhtScripts = false;
    }
    ~MhtModeScope() { m_m.m_preferMhtScripts = m_prefer; }

private:
    Mhtml &m_m;
    bool m_prefer;
};

bool ClsMht::getDocument(const char *urlOrPath, bool eml, StringBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    setCustomization();
    MhtModeScope mode(m_mht, eml);
    StringBuffer src(urlOrPath);
    if (src.beginsWith("file:///") || src.beginsWith("FILE:///"))
        src.removeChunk(0, 8);
    src.trim2();
    if (beginsHttp(src)) {
        SocketParams sp(pm);
        return m_mht.convertHttpGetUtf8(src.getString(), *this, out, !eml, log, sp);
    }
    return m_mht.convertFileUtf8(src.getString(), *this, m_baseUrl.getUtf8(), !eml, out, log, pm);
}

bool ClsMht::GetMHT(XString &urlOrPath, XString &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMHT");
    out.clear();
    logPropSettings(m_log);
    ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    StringBuffer doc;
    bool ok = getDocument(urlOrPath.getUtf8(), false, doc, pmp.getPm(), m_log);
    if (ok)
        out.setFromUtf8(doc.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::GetEML(XString &urlOrPath, XString &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEML");
    out.clear();
    logPropSettings(m_log);
    m_log.LogDataX("UrlOrFilename", urlOrPath);
    ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    StringBuffer doc;
    bool ok = getDocument(urlOrPath.getUtf8(), true, doc, pmp.getPm(), m_log);
    if (ok)
        out.setFromUtf8(doc.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::getAndSave(const char *name, bool eml, XString &urlOrPath, XString &path, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    logPropSettings(m_log);
    m_log.LogDataX("url", urlOrPath);
    m_log.LogDataX("filename", path);
    if (strchr(path.getUtf8(), '?')) {
        m_log.LogError("Windows does not allow filenames containing a question mark.");
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    StringBuffer doc;
    bool ok = getDocument(urlOrPath.getUtf8(), eml, doc, pmp.getPm(), m_log);
    if (ok)
        ok = FileSys::writeFileUtf8(path.getUtf8(), doc.getString(), doc.getSize(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::GetAndSaveMHT(XString &urlOrPath, XString &path, ProgressEvent *pev)
{
    return getAndSave("GetAndSaveMHT", false, urlOrPath, path, pev);
}

bool ClsMht::GetAndSaveEML(XString &urlOrPath, XString &path, ProgressEvent *pev)
{
    return getAndSave("GetAndSaveEML", true, urlOrPath, path, pev);
}

bool ClsMht::getAndZip(const char *name, bool eml, XString &urlOrPath, XString &entryName, XString &zipPath,
                       ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    logPropSettings(m_log);
    if (strchr(zipPath.getUtf8(), '?')) {
        m_log.LogError("Windows does not allow filenames containing a question mark.");
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataX("url", urlOrPath);
    m_log.LogDataX("zipEntryFilename", entryName);
    m_log.LogDataX("zipFilename", zipPath);
    ClsZip *zip = ClsZip::createNewCls();
    if (!zip) {
        logSuccessFailure(false);
        return false;
    }
    struct ZipRelease {
        ClsZip *z;
        ~ZipRelease()
        {
            XString nothing;
            nothing.setFromUtf8("nothing.zip");
            z->NewZip(nothing);
            z->deleteSelf();
        }
    } release{zip};
    bool fileExists = FileSys::fileExistsUtf8(zipPath.getUtf8(), nullptr);
    if (!(fileExists && zip->OpenZip(zipPath, nullptr)) && !zip->NewZip(zipPath)) {
        m_log.LogError("Failed to open or create Zip file");
        m_log.LogDataX("zip_filename", zipPath);
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    StringBuffer doc;
    bool ok = getDocument(urlOrPath.getUtf8(), eml, doc, pmp.getPm(), m_log);
    if (ok) {
        DataBuffer bytes;
        bytes.append(doc.getString(), doc.getSize());
        ClsZipEntry *e = zip->AppendData(entryName, bytes);
        if (!e) {
            m_log.LogError("Failed to append data to Zip");
            ok = false;
        } else {
            e->deleteSelf();
            ok = zip->WriteZip(nullptr);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::GetAndZipMHT(XString &urlOrPath, XString &entryName, XString &zipPath, ProgressEvent *pev)
{
    return getAndZip("GetAndZipMHT", false, urlOrPath, entryName, zipPath, pev);
}

bool ClsMht::GetAndZipEML(XString &urlOrPath, XString &entryName, XString &zipPath, ProgressEvent *pev)
{
    return getAndZip("GetAndZipEML", true, urlOrPath, entryName, zipPath, pev);
}

// ---- HTML text ----

bool ClsMht::htmlToDocument(XString &htmlIn, bool eml, bool logCharset, StringBuffer &out, ProgressMonitor *pm,
                            LogBase &log)
{
    StringBuffer html(htmlIn.getUtf8());
    fixUtf16Charset(html);
    if (html.containsSubstringNoCase("charset")) {
        StringBuffer cs;
        _vmHtmlHelp::getCharset(html, cs, nullptr);
        if (logCharset)
            log.LogDataSb("HtmlCharset", cs);
        if (cs.getSize() && !cs.equalsIgnoreCase("utf-8") && !cs.equalsIgnoreCase("us-ascii") &&
            !cs.equalsIgnoreCase("ascii") && !cs.equalsIgnoreCase("unicode")) {
            EncodingConvert ec;
            DataBuffer conv;
            ec.ChConvert3(65001, cs, (const unsigned char *)html.getString(), html.getSize(), conv, log);
            if (conv.getSize()) {
                html.clear();
                html.append(conv);
            }
        }
    } else {
        _vmHtmlHelp::removeCharsetMetaTag(html, log);
        _vmHtmlHelp::addCharsetMetaTag(html, "utf-8", log);
        if (logCharset)
            log.LogInfo("No charset specified in HTML.");
    }
    setCustomization();
    MhtModeScope mode(m_mht, eml);
    return m_mht.convertHtml(m_baseUrl.getUtf8(), *this, html, !eml, out, log, pm);
}

bool ClsMht::HtmlToMHT(XString &html, XString &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HtmlToMHT");
    out.clear();
    ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    StringBuffer doc;
    bool ok = htmlToDocument(html, false, true, doc, pmp.getPm(), m_log);
    if (ok)
        out.setFromUtf8(doc.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::HtmlToEML(XString &html, XString &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HtmlToEML");
    out.clear();
    logPropSettings(m_log);
    ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    StringBuffer doc;
    bool ok = htmlToDocument(html, true, false, doc, pmp.getPm(), m_log);
    if (ok)
        out.setFromUtf8(doc.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::htmlToFile(const char *name, bool eml, XString &html, XString &path, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    logPropSettings(m_log);
    ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    StringBuffer doc;
    bool ok = htmlToDocument(html, eml, false, doc, pmp.getPm(), m_log);
    if (ok)
        ok = FileSys::writeFileUtf8(path.getUtf8(), doc.getString(), doc.getSize(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::HtmlToMHTFile(XString &html, XString &path, ProgressEvent *pev)
{
    return htmlToFile("HtmlToMHTFile", false, html, path, pev);
}

bool ClsMht::HtmlToEMLFile(XString &html, XString &path, ProgressEvent *pev)
{
    return htmlToFile("HtmlToEMLFile", true, html, path, pev);
}

// ---- unpacking ----

bool ClsMht::unpackConfigured(bool fromText, XString &mht, XString &unpackDirIn, XString &htmlFilename,
                              XString &partsSubdirIn, LogBase &log)
{
    XString unpackDir, partsSubdir;
    unpackDir.copyFromX(unpackDirIn);
    partsSubdir.copyFromX(partsSubdirIn);
    if (htmlFilename.isEmpty()) {
        log.LogError("HTML filename parameter is empty.");
        return false;
    }
    if (partsSubdir.isEmpty()) {
        if (fromText)
            log.LogInfo("Using default html_parts subdir");
        partsSubdir.setFromUtf8("html_parts");
    }
    if (unpackDir.isEmpty()) {
        if (fromText) {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd))
                log.LogData("CurrentDir", cwd);
            log.LogInfo("Unpacking to current working directory");
        }
        unpackDir.setFromUtf8(".");
    }
    MhtmlUnpack u;
    u.m_writeHtmlFile = true;
    u.m_keepHtmlHeader = true;
    u.m_relPartPaths = m_unpackUseRelPaths;
    u.m_relPartUrls = m_unpackUseRelPaths;
    u.m_directMode = m_unpackDirect;
    u.m_partsSubdir.copyFromX(partsSubdir);
    u.m_partsUrlPath.copyFromX(partsSubdir);
    u.m_htmlFilename.copyFromX(htmlFilename);
    u.m_unpackDir.copyFromX(unpackDir);
    if (fromText) {
        StringBuffer text(mht.getUtf8());
        return u.unpackMhtStrUtf8(text, nullptr, log);
    }
    return u.unpackMhtUtf8(mht, log);
}

bool ClsMht::UnpackMHT(XString &mht, XString &unpackDir, XString &htmlFilename, XString &partsSubdir)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnpackMHT");
    bool ok;
    if (strlen(mht.getUtf8()) > 512) {
        ok = unpackConfigured(true, mht, unpackDir, htmlFilename, partsSubdir, m_log);
    } else {
        m_log.LogDataBool("UnpackUseRelPaths", m_unpackUseRelPaths);
        m_log.LogDataX("MhtFilename", mht);
        m_log.LogDataX("UnpackDir", unpackDir);
        m_log.LogDataX("HtmlFilename", htmlFilename);
        m_log.LogDataX("PartsDir", partsSubdir);
        if (mht.isEmpty()) {
            m_log.LogError("MHT path parameter is empty.");
            ok = false;
        } else {
            ok = unpackConfigured(false, mht, unpackDir, htmlFilename, partsSubdir, m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::UnpackMHTString(XString &mht, XString &unpackDir, XString &htmlFilename, XString &partsSubdir)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnpackMHTString");
    m_log.LogDataBool("UnpackUseRelPaths", m_unpackUseRelPaths);
    bool ok;
    if (mht.isEmpty()) {
        m_log.LogError("MHT String is empty");
        ok = false;
    } else {
        m_log.LogDataLong("MhtStringLen", (long)strlen(mht.getUtf8()));
        m_log.LogDataX("UnpackDir", unpackDir);
        m_log.LogDataX("HtmlFilename", htmlFilename);
        m_log.LogDataX("PartsSubdir", partsSubdir);
        ok = unpackConfigured(true, mht, unpackDir, htmlFilename, partsSubdir, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
