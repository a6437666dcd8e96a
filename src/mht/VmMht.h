#pragma once

#include "api/VmMultiByteBase.h"

class VmBaseProgress;
class VmString;
class VmTask;

/**
 * VmMht: the public handle of the MHT object (velmora::ClsMht), a char handle of the
 * VmMultiByteBase pattern (text by the Utf8 flag) with a progress callback object. It converts
 * web pages, local HTML files and HTML text to MHT and EML strings, files and zip entries, and
 * unpacks MHT files and strings into an HTML file and a directory of parts.
 *
 * Text properties fill a VmString and have a lower-case form answering the text from the
 * handle's ring of result strings; methods with an out string have a lower-case form that
 * answers null on failure. Bool methods set LastMethodSuccess to their result, void methods
 * to true; properties leave it alone. The Async twins return a task (null when it cannot be
 * made); UnpackMHT and UnpackMHTString have none. UseIEProxy is kept and has no effect.
 */
class VmMht : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object.
    VmMht();
    ///@{
    /// A handle without an MHT object; assignment changes nothing.
    VmMht(const VmMht &);
    VmMht &operator=(const VmMht &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmMht() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmMht *createNew();
    /// Adopts impl (a velmora::ClsMht whose reference the handle takes over).
    void inject(void *impl);

    ///@{
    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);
    ///@}

    // ---- Properties ----
    ///@{
    void get_BaseUrl(VmString &out);
    const char *baseUrl();
    void put_BaseUrl(const char *v);
    ///@}
    ///@{
    void get_DebugHtmlAfter(VmString &out);
    const char *debugHtmlAfter();
    void put_DebugHtmlAfter(const char *v);
    ///@}
    ///@{
    void get_DebugHtmlBefore(VmString &out);
    const char *debugHtmlBefore();
    void put_DebugHtmlBefore(const char *v);
    ///@}
    ///@{
    void get_Proxy(VmString &out);
    const char *proxy();
    void put_Proxy(const char *v);
    ///@}
    ///@{
    void get_ProxyLogin(VmString &out);
    const char *proxyLogin();
    void put_ProxyLogin(const char *v);
    ///@}
    ///@{
    void get_ProxyPassword(VmString &out);
    const char *proxyPassword();
    void put_ProxyPassword(const char *v);
    ///@}
    ///@{
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *v);
    ///@}
    ///@{
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *v);
    ///@}
    ///@{
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *v);
    ///@}
    ///@{
    void get_WebSiteLogin(VmString &out);
    const char *webSiteLogin();
    void put_WebSiteLogin(const char *v);
    ///@}
    ///@{
    void get_WebSiteLoginDomain(VmString &out);
    const char *webSiteLoginDomain();
    void put_WebSiteLoginDomain(const char *v);
    ///@}
    ///@{
    void get_WebSitePassword(VmString &out);
    const char *webSitePassword();
    void put_WebSitePassword(const char *v);
    ///@}
    ///@{
    bool get_DebugTagCleaning();
    void put_DebugTagCleaning(bool b);
    ///@}
    ///@{
    bool get_EmbedImages();
    void put_EmbedImages(bool b);
    ///@}
    ///@{
    bool get_EmbedLocalOnly();
    void put_EmbedLocalOnly(bool b);
    ///@}
    ///@{
    bool get_FetchFromCache();
    void put_FetchFromCache(bool b);
    ///@}
    ///@{
    bool get_IgnoreMustRevalidate();
    void put_IgnoreMustRevalidate(bool b);
    ///@}
    ///@{
    bool get_IgnoreNoCache();
    void put_IgnoreNoCache(bool b);
    ///@}
    ///@{
    bool get_NoScripts();
    void put_NoScripts(bool b);
    ///@}
    ///@{
    bool get_NtlmAuth();
    void put_NtlmAuth(bool b);
    ///@}
    ///@{
    bool get_PreferMHTScripts();
    void put_PreferMHTScripts(bool b);
    ///@}
    ///@{
    bool get_UnpackDirect();
    void put_UnpackDirect(bool b);
    ///@}
    ///@{
    bool get_UnpackUseRelPaths();
    void put_UnpackUseRelPaths(bool b);
    ///@}
    ///@{
    bool get_UpdateCache();
    void put_UpdateCache(bool b);
    ///@}
    ///@{
    bool get_UseCids();
    void put_UseCids(bool b);
    ///@}
    ///@{
    bool get_UseFilename();
    void put_UseFilename(bool b);
    ///@}
    ///@{
    bool get_UseInline();
    void put_UseInline(bool b);
    ///@}
    ///@{
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    ///@}
    ///@{
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    ///@}
    ///@{
    bool get_UseIEProxy();
    void put_UseIEProxy(bool b);
    ///@}
    ///@{
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    ///@}
    ///@{
    int get_NumCacheLevels();
    void put_NumCacheLevels(int v);
    ///@}
    ///@{
    int get_ReadTimeout();
    void put_ReadTimeout(int v);
    ///@}
    ///@{
    int get_ConnectTimeout();
    void put_ConnectTimeout(int v);
    ///@}
    ///@{
    int get_SocksPort();
    void put_SocksPort(int v);
    ///@}
    ///@{
    int get_SocksVersion();
    void put_SocksVersion(int v);
    ///@}
    ///@{
    int get_HeartbeatMs();
    void put_HeartbeatMs(int v);
    ///@}
    int get_NumCacheRoots();

    // ---- Methods ----
    bool GetMHT(const char *url, VmString &out);
    const char *getMHT(const char *url);
    const char *mHT(const char *url);
    bool GetEML(const char *url, VmString &out);
    const char *getEML(const char *url);
    const char *eML(const char *url);
    bool GetAndSaveMHT(const char *url, const char *filename);
    bool GetAndSaveEML(const char *url, const char *filename);
    bool GetAndZipMHT(const char *url, const char *zipEntryFilename, const char *zipFilename);
    bool GetAndZipEML(const char *url, const char *zipEntryFilename, const char *zipFilename);
    bool HtmlToMHT(const char *html, VmString &out);
    const char *htmlToMHT(const char *html);
    bool HtmlToEML(const char *html, VmString &out);
    const char *htmlToEML(const char *html);
    bool HtmlToMHTFile(const char *html, const char *filename);
    bool HtmlToEMLFile(const char *html, const char *filename);
    bool UnpackMHT(const char *mhtFilename, const char *unpackDir, const char *htmlFilename, const char *partsSubdir);
    bool UnpackMHTString(const char *mhtText, const char *unpackDir, const char *htmlFilename, const char *partsSubdir);
    bool GetCacheRoot(int index, VmString &out);
    const char *getCacheRoot(int index);
    const char *cacheRoot(int index);
    void AddCacheRoot(const char *dir);
    void AddCustomHeader(const char *name, const char *value);
    void RemoveCustomHeader(const char *name);
    void ClearCustomHeaders();
    void AddExternalStyleSheet(const char *url);
    void ExcludeImagesMatching(const char *pattern);
    void RestoreDefaults();
    /// Takes the task's caller object when it is an MHT object; false otherwise.
    bool LoadTaskCaller(VmTask &task);

    // ---- Async twins ----
    VmTask *GetMHTAsync(const char *url);
    VmTask *GetEMLAsync(const char *url);
    VmTask *GetAndSaveMHTAsync(const char *url, const char *filename);
    VmTask *GetAndSaveEMLAsync(const char *url, const char *filename);
    VmTask *GetAndZipMHTAsync(const char *url, const char *zipEntryFilename, const char *zipFilename);
    VmTask *GetAndZipEMLAsync(const char *url, const char *zipEntryFilename, const char *zipFilename);
    VmTask *HtmlToMHTAsync(const char *html);
    VmTask *HtmlToEMLAsync(const char *html);
    VmTask *HtmlToMHTFileAsync(const char *html, const char *filename);
    VmTask *HtmlToEMLFileAsync(const char *html, const char *filename);
};
