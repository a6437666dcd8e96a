#pragma once

#include "../api/VmMultiByteBase.h"

class VmBaseProgress;
class VmString;
class VmTask;

/**
 * VmMht: the public handle of the MHT object, a char handle of the
 * VmMultiByteBase pattern (text by the Utf8 flag) with a progress callback object. It converts
 * web pages, local HTML files and HTML text to MHT and EML strings, files and zip entries, and
 * unpacks MHT files and strings into an HTML file and a directory of parts.
 *
 * Text properties fill a VmString and have a lower-case form answering the text from the
 * handle's ring of result strings; methods with an out string have a lower-case form that
 * answers null on failure. Bool methods set LastMethodSuccess to their result, void methods
 * to true; properties leave it alone. The Async twins return a task (null when it cannot be
 * made); UnpackMHT and UnpackMHTString have none. UseIEProxy is kept and has no effect.
 *
 * A "url" argument is an http or https URL, or the path of a local HTML file; the page's
 * images, style sheets (with their own url() references) and frames are fetched and embedded.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/mht/VmMht.h>
 *
 * VmMht mht;
 * if (!mht.GetAndSaveMHT("https://example.com/", "page.mht"))    // the page and its parts
 *     std::printf("%s\n", mht.lastErrorText());
 * mht.GetAndSaveEML("page.html", "page.eml");                    // a local file to an e-mail
 * mht.UnpackMHT("page.mht", "out", "index.html", "parts");       // out/index.html, out/parts/...
 * @endcode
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
    /// The callback object (not owned; null: none): percent done and abort checks while parts are fetched.
    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);
    ///@}

    // ---- Properties ----
    ///@{
    /// The URL that relative references of HtmlToMHT/HtmlToEML text (and of a local file) are resolved against;
    /// empty by default (references of a local file resolve against its directory).
    void get_BaseUrl(VmString &out);
    const char *baseUrl();
    void put_BaseUrl(const char *v);
    ///@}
    ///@{
    /// A file path: when set, the HTML as it is after the references were rewritten is written there, for
    /// debugging; empty by default.
    void get_DebugHtmlAfter(VmString &out);
    const char *debugHtmlAfter();
    void put_DebugHtmlAfter(const char *v);
    ///@}
    ///@{
    /// A file path: when set, the HTML as fetched is written there, for debugging; empty by default.
    void get_DebugHtmlBefore(VmString &out);
    const char *debugHtmlBefore();
    void put_DebugHtmlBefore(const char *v);
    ///@}
    ///@{
    /// Proxy, ProxyLogin and ProxyPassword: the HTTP proxy of the fetches as "host:port", and the login and
    /// password sent to it; empty (default): no proxy, no proxy login.
    void get_Proxy(VmString &out);
    const char *proxy();
    void put_Proxy(const char *v);
    void get_ProxyLogin(VmString &out);
    const char *proxyLogin();
    void put_ProxyLogin(const char *v);
    void get_ProxyPassword(VmString &out);
    const char *proxyPassword();
    void put_ProxyPassword(const char *v);
    ///@}
    ///@{
    /// SocksHostname, SocksUsername and SocksPassword: the host of the SOCKS proxy of the fetches and the login
    /// sent to it (with SocksVersion 4 or 5 and SocksPort); SocksVersion 0 (default): no SOCKS proxy.
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *v);
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *v);
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *v);
    ///@}
    ///@{
    /// WebSiteLogin, WebSitePassword and WebSiteLoginDomain: the user name, password and (for NTLM) domain
    /// sent to the web site when it asks for a login (Basic, or NTLM with NtlmAuth); empty by default.
    void get_WebSiteLogin(VmString &out);
    const char *webSiteLogin();
    void put_WebSiteLogin(const char *v);
    void get_WebSiteLoginDomain(VmString &out);
    const char *webSiteLoginDomain();
    void put_WebSiteLoginDomain(const char *v);
    void get_WebSitePassword(VmString &out);
    const char *webSitePassword();
    void put_WebSitePassword(const char *v);
    ///@}
    ///@{
    /// False by default; true logs each tag the HTML clean-up changes.
    bool get_DebugTagCleaning();
    void put_DebugTagCleaning(bool b);
    ///@}
    ///@{
    /// True by default: images are fetched and embedded; false leaves their references pointing at the original
    /// URLs.
    bool get_EmbedImages();
    void put_EmbedImages(bool b);
    ///@}
    ///@{
    /// False by default; true embeds only parts that are local files, leaving remote references as they are.
    bool get_EmbedLocalOnly();
    void put_EmbedLocalOnly(bool b);
    ///@}
    ///@{
    /// False by default; true takes parts from the disk cache (AddCacheRoot) when it has them.
    bool get_FetchFromCache();
    void put_FetchFromCache(bool b);
    ///@}
    ///@{
    /// Cache rules for FetchFromCache: true serves a cached part even when it says must-revalidate
    /// (IgnoreMustRevalidate) or no-cache (IgnoreNoCache). False by default.
    bool get_IgnoreMustRevalidate();
    void put_IgnoreMustRevalidate(bool b);
    bool get_IgnoreNoCache();
    void put_IgnoreNoCache(bool b);
    ///@}
    ///@{
    /// False by default; true removes every script from the page.
    bool get_NoScripts();
    void put_NoScripts(bool b);
    ///@}
    ///@{
    /// False by default; true logs in to the web site with NTLM instead of Basic.
    bool get_NtlmAuth();
    void put_NtlmAuth(bool b);
    ///@}
    ///@{
    /// True by default: scripts are embedded as parts of the archive; false leaves them as references.
    bool get_PreferMHTScripts();
    void put_PreferMHTScripts(bool b);
    ///@}
    ///@{
    /// UnpackMHT: false (default) writes the parts into partsSubdir below unpackDir; true writes them directly into
    /// unpackDir.
    bool get_UnpackDirect();
    void put_UnpackDirect(bool b);
    ///@}
    ///@{
    /// UnpackMHT: true (default) makes the HTML refer to the unpacked parts by relative paths; false, by absolute
    /// paths.
    bool get_UnpackUseRelPaths();
    void put_UnpackUseRelPaths(bool b);
    ///@}
    ///@{
    /// False by default; true stores the fetched parts in the disk cache (AddCacheRoot).
    bool get_UpdateCache();
    void put_UpdateCache(bool b);
    ///@}
    ///@{
    /// False by default; true refers to embedded parts by Content-ID ("cid:") instead of by their URL
    /// (Content-Location).
    bool get_UseCids();
    void put_UseCids(bool b);
    ///@}
    ///@{
    /// True by default: each part gets a filename parameter (from its URL) in its MIME header.
    bool get_UseFilename();
    void put_UseFilename(bool b);
    ///@}
    ///@{
    /// True by default: parts get "Content-Disposition: inline".
    bool get_UseInline();
    void put_UseInline(bool b);
    ///@}
    ///@{
    /// False by default: of a host's addresses an IPv4 one is tried first; true, IPv6 first.
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    ///@}
    ///@{
    /// Whether an https page's server certificate must verify (chain to a trusted root, name the host); see the
    /// value the object starts with by reading it.
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    ///@}
    ///@{
    /// Kept for compatibility: has no effect here (there is no system browser proxy to read).
    bool get_UseIEProxy();
    void put_UseIEProxy(bool b);
    ///@}
    ///@{
    /// Set true (from another thread or a callback) to abort the running conversion; cleared when a call starts.
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    ///@}
    ///@{
    /// The depth of the disk cache's directory tree (0, 1 or 2 levels of subdirectories); 0 by default.
    int get_NumCacheLevels();
    void put_NumCacheLevels(int v);
    ///@}
    ///@{
    /// Seconds a fetch waits for the next bytes from the server before it fails; 60 by default.
    int get_ReadTimeout();
    void put_ReadTimeout(int v);
    ///@}
    ///@{
    /// Seconds a fetch waits for the connection to be made; 30 by default.
    int get_ConnectTimeout();
    void put_ConnectTimeout(int v);
    ///@}
    ///@{
    /// SocksPort and SocksVersion: the port of the SOCKS proxy of the fetches (1080 by default) and its
    /// protocol, 4 or 5; SocksVersion 0 (the default, also stored for any other value) uses no SOCKS proxy.
    int get_SocksPort();
    void put_SocksPort(int v);
    int get_SocksVersion();
    void put_SocksVersion(int v);
    ///@}
    ///@{
    /// Milliseconds between abort checks of the callback object; 0 (default): none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int v);
    ///@}
    /// The number of disk-cache directories added with AddCacheRoot.
    int get_NumCacheRoots();

    // ---- Methods ----
    ///@{
    /// The page at url (or a local HTML file) with its parts, as MHT text (a multipart/related MIME document) or as
    /// an e-mail (EML: the page as the HTML body, the parts as related items).
    bool GetMHT(const char *url, VmString &out);
    const char *getMHT(const char *url);
    const char *mHT(const char *url);
    bool GetEML(const char *url, VmString &out);
    const char *getEML(const char *url);
    const char *eML(const char *url);
    ///@}
    ///@{
    /// GetAndSaveMHT and GetAndSaveEML: the page at url with its parts, as GetMHT and GetEML make it, written to
    /// the file filename (created or replaced).
    bool GetAndSaveMHT(const char *url, const char *filename);
    bool GetAndSaveEML(const char *url, const char *filename);
    ///@}
    ///@{
    /// GetAndZipMHT and GetAndZipEML: the page at url with its parts, as GetMHT and GetEML make it, written as the
    /// entry zipEntryFilename of the zip archive zipFilename (created or replaced).
    bool GetAndZipMHT(const char *url, const char *zipEntryFilename, const char *zipFilename);
    bool GetAndZipEML(const char *url, const char *zipEntryFilename, const char *zipFilename);
    ///@}
    ///@{
    /// HtmlToMHT, HtmlToEML, HtmlToMHTFile and HtmlToEMLFile: the HTML text html with its parts as MHT or EML,
    /// as GetMHT and GetEML make it from a page; its references are resolved against BaseUrl; the File forms write
    /// the result to the file filename.
    bool HtmlToMHT(const char *html, VmString &out);
    const char *htmlToMHT(const char *html);
    bool HtmlToEML(const char *html, VmString &out);
    const char *htmlToEML(const char *html);
    bool HtmlToMHTFile(const char *html, const char *filename);
    bool HtmlToEMLFile(const char *html, const char *filename);
    ///@}
    ///@{
    /// Unpacks an MHT file (or MHT text) into unpackDir: the page as htmlFilename and its parts in partsSubdir (see
    /// UnpackDirect), the page's references (src, href and the url() of its styles) rewritten to the unpacked
    /// files. Part names that would leave unpackDir are refused.
    bool UnpackMHT(const char *mhtFilename, const char *unpackDir, const char *htmlFilename, const char *partsSubdir);
    bool UnpackMHTString(const char *mhtText, const char *unpackDir, const char *htmlFilename, const char *partsSubdir);
    ///@}
    ///@{
    /// AddCacheRoot adds a directory of the disk cache (FetchFromCache, UpdateCache), GetCacheRoot answers the one
    /// at index, NumCacheRoots how many there are.
    bool GetCacheRoot(int index, VmString &out);
    const char *getCacheRoot(int index);
    const char *cacheRoot(int index);
    void AddCacheRoot(const char *dir);
    ///@}
    ///@{
    /// Extra request header fields sent with every fetch.
    void AddCustomHeader(const char *name, const char *value);
    void RemoveCustomHeader(const char *name);
    void ClearCustomHeaders();
    ///@}
    /// A style sheet added to every page converted (its URL is fetched and embedded as if the page linked it).
    void AddExternalStyleSheet(const char *url);
    /// Images whose URL matches the "*" pattern are not embedded.
    void ExcludeImagesMatching(const char *pattern);
    /// Back to the default EmbedImages, EmbedLocalOnly, NoScripts and PreferMHTScripts, and no added style sheets
    /// or image exclusions.
    void RestoreDefaults();
    /// Takes the task's caller object when it is an MHT object; false otherwise.
    bool LoadTaskCaller(VmTask &task);

    // ---- Async twins ----
    ///@{
    /// Loaded tasks (nothing runs until the task is run; the caller deletes them): the text
    /// results are the task's string result, the others its bool.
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
    ///@}
};
