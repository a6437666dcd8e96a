// ClsMht: the MHT object behind the public handle VmMht. It holds the settings of web-page
// archiving and runs its operations: a web page (http or https URL) or a local HTML file
// becomes an MHT document or an unsent e-mail (EML), returned as text, saved to a file or
// added to a zip archive; an HTML text becomes MHT or EML; an MHT document is unpacked into
// an HTML file and a directory of parts. The conversion is Mhtml's, unpacking MhtmlUnpack's.
//
// The object's socket, proxy and TLS settings (its _clsTls base) go to every connection the
// converter opens; certificates and host names are verified by default
// (RequireSslCertVerify true). UseIEProxy is stored and has no effect here.
//
// Every method takes the object's lock for its whole run and returns false with its reasons
// in the object's log.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "mht/Mhtml.h"
#include "tls/TlsSettings.h"

namespace velmora {

class ProgressEvent;
class ProgressMonitor;

class ClsMht : public _clsTls {
public:
    ClsMht();
    ~ClsMht() override;
    static ClsMht *createNewCls();
    void dotNetDispose() override;

    // ---- properties ----
    void get_BaseUrl(XString &out) { out.copyFromX(m_baseUrl); }
    void put_BaseUrl(XString &v);
    void get_Proxy(XString &out) { out.copyFromX(m_proxy); }
    void put_Proxy(XString &v);
    void get_ProxyLogin(XString &out) { get_HttpProxyUsername(out); }
    void put_ProxyLogin(XString &v) { put_HttpProxyUsername(v); }
    void get_ProxyPassword(XString &out) { get_HttpProxyPassword(out); }
    void put_ProxyPassword(XString &v) { put_HttpProxyPassword(v); }
    void get_WebSiteLogin(XString &out) { out.copyFromX(m_mht.m_httpControl.m_login); }
    void put_WebSiteLogin(XString &v) { m_mht.m_httpControl.m_login.copyFromX(v); }
    void get_WebSiteLoginDomain(XString &out) { out.copyFromX(m_mht.m_httpControl.m_loginDomain); }
    void put_WebSiteLoginDomain(XString &v) { m_mht.m_httpControl.m_loginDomain.copyFromX(v); }
    void get_WebSitePassword(XString &out);
    void put_WebSitePassword(XString &v);
    bool get_NtlmAuth() { return m_mht.m_httpControl.m_authMethod.equals("ntlm"); }
    void put_NtlmAuth(bool b) { m_mht.m_httpControl.m_authMethod.setString(b ? "ntlm" : ""); }
    int get_ReadTimeout() { return m_mht.m_httpControl.get_ReadTimeout(); }
    void put_ReadTimeout(int seconds) { m_mht.m_httpControl.put_ReadTimeout(seconds); }
    bool get_UseCids() { return m_mht.m_useCids; }
    void put_UseCids(bool b) { m_mht.m_useCids = b; }
    bool get_PreferMHTScripts() { return m_mht.m_preferMhtScripts; }
    void put_PreferMHTScripts(bool b) { m_mht.m_preferMhtScripts = b; }
    bool get_NoScripts() { return m_mht.m_noScripts; }
    void put_NoScripts(bool b) { m_mht.m_noScripts = b; }
    bool get_EmbedImages() { return m_mht.m_embedImages; }
    void put_EmbedImages(bool b) { m_mht.m_embedImages = b; }
    bool get_EmbedLocalOnly() { return m_mht.m_embedLocalOnly; }
    void put_EmbedLocalOnly(bool b) { m_mht.m_embedLocalOnly = b; }
    bool get_UseInline() { return m_mht.m_useInline; }
    void put_UseInline(bool b) { m_mht.m_useInline = b; }
    bool get_UseFilename() { return m_mht.m_useFilename; }
    void put_UseFilename(bool b) { m_mht.m_useFilename = b; }
    void get_DebugHtmlBefore(XString &out) { out.copyFromX(m_mht.m_debugHtmlBefore); }
    void put_DebugHtmlBefore(XString &v);
    void get_DebugHtmlAfter(XString &out) { out.copyFromX(m_mht.m_debugHtmlAfter); }
    void put_DebugHtmlAfter(XString &v);
    bool get_DebugTagCleaning() { return m_mht.m_debugTagCleaning; }
    void put_DebugTagCleaning(bool b) { m_mht.m_debugTagCleaning = b; }
    bool get_UpdateCache() { return m_mht.m_httpControl.m_cacheControl.m_updateCache; }
    void put_UpdateCache(bool b) { m_mht.m_httpControl.m_cacheControl.m_updateCache = b; }
    bool get_FetchFromCache() { return m_mht.m_httpControl.m_cacheControl.m_fetchFromCache; }
    void put_FetchFromCache(bool b) { m_mht.m_httpControl.m_cacheControl.m_fetchFromCache = b; }
    bool get_IgnoreNoCache() { return m_mht.m_httpControl.m_cacheControl.m_ignoreNoCache; }
    void put_IgnoreNoCache(bool b) { m_mht.m_httpControl.m_cacheControl.m_ignoreNoCache = b; }
    bool get_IgnoreMustRevalidate() { return m_mht.m_httpControl.m_cacheControl.m_ignoreMustRevalidate; }
    void put_IgnoreMustRevalidate(bool b) { m_mht.m_httpControl.m_cacheControl.m_ignoreMustRevalidate = b; }
    int get_NumCacheLevels();
    void put_NumCacheLevels(int n);
    int get_NumCacheRoots();
    bool get_UnpackUseRelPaths() { return m_unpackUseRelPaths; }
    void put_UnpackUseRelPaths(bool b) { m_unpackUseRelPaths = b; }
    bool get_UnpackDirect() { return m_unpackDirect; }
    void put_UnpackDirect(bool b) { m_unpackDirect = b; }

    // ---- methods ----
    bool GetMHT(XString &urlOrPath, XString &out, ProgressEvent *pev);
    bool GetEML(XString &urlOrPath, XString &out, ProgressEvent *pev);
    bool GetAndSaveMHT(XString &urlOrPath, XString &path, ProgressEvent *pev);
    bool GetAndSaveEML(XString &urlOrPath, XString &path, ProgressEvent *pev);
    bool GetAndZipMHT(XString &urlOrPath, XString &entryName, XString &zipPath, ProgressEvent *pev);
    bool GetAndZipEML(XString &urlOrPath, XString &entryName, XString &zipPath, ProgressEvent *pev);
    bool HtmlToMHT(XString &html, XString &out, ProgressEvent *pev);
    bool HtmlToEML(XString &html, XString &out, ProgressEvent *pev);
    bool HtmlToMHTFile(XString &html, XString &path, ProgressEvent *pev);
    bool HtmlToEMLFile(XString &html, XString &path, ProgressEvent *pev);
    bool UnpackMHT(XString &mht, XString &unpackDir, XString &htmlFilename, XString &partsSubdir);
    bool UnpackMHTString(XString &mht, XString &unpackDir, XString &htmlFilename, XString &partsSubdir);
    void AddCustomHeader(XString &name, XString &value);
    void RemoveCustomHeader(XString &name);
    void ClearCustomHeaders();
    void AddExternalStyleSheet(XString &urlOrPath);
    void ExcludeImagesMatching(XString &pattern);
    void AddCacheRoot(XString &dir);
    bool GetCacheRoot(int index, XString &out);
    void RestoreDefaults();

    // The converter, for the tests that look inside it.
    Mhtml &converter() { return m_mht; }

private:
    ClsMht(const ClsMht &) = delete;
    ClsMht &operator=(const ClsMht &) = delete;

    void setCustomization();
    void logPropSettings(LogBase &log);
    static void fixUtf16Charset(StringBuffer &html);
    // The document of a URL or a file path; eml: EML output.
    bool getDocument(const char *urlOrPath, bool eml, StringBuffer &out, ProgressMonitor *pm, LogBase &log);
    bool htmlToDocument(XString &html, bool eml, bool logCharset, StringBuffer &out, ProgressMonitor *pm, LogBase &log);
    bool getAndSave(const char *name, bool eml, XString &urlOrPath, XString &path, ProgressEvent *pev);
    bool getAndZip(const char *name, bool eml, XString &urlOrPath, XString &entryName, XString &zipPath,
                   ProgressEvent *pev);
    bool htmlToFile(const char *name, bool eml, XString &html, XString &path, ProgressEvent *pev);
    bool unpackConfigured(bool fromText, XString &mht, XString &unpackDir, XString &htmlFilename, XString &partsSubdir,
                          LogBase &log);

    Mhtml m_mht;
    ExtPtrArraySb m_styleSheets;
    ExtPtrArraySb m_imageExclusions;
    bool m_unpackUseRelPaths;
    bool m_unpackDirect;
    XString m_baseUrl;
    XString m_proxy;
};

} // namespace velmora
