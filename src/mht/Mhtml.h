// Mhtml: the web-page converter. It turns a web page (an http or https URL), a local HTML file
// or an HTML text with a base URL into one MIME document: a multipart/related entity whose
// first part is the rewritten HTML and whose further parts are the images, style-sheet images,
// scripts and frame pages the HTML refers to. With "X-Unsent: 1" the same text is an unsent
// e-mail (EML); EML output carries no scripts, event attributes, iframes, active elements
// (object, embed, applet) or ordinary comments.
//
// Files by role: Mhtml.cpp (the driver: data, context stack, entry points, page download,
// resource fetching, envelope), MhtmlClean.cpp (scripts, events, comments, iframes, includes,
// tag normalisation), MhtmlUrls.cpp (URL resolution, the unique URL list, the tag rewriters),
// MhtmlStyles.cpp (style sheets, imports, background images), MhtmlParts.cpp (the main pass
// and the resource parts).
//
// Safety rules of the converter:
// - A document that came over http or https fetches http and https only; file references
//   (relative paths, "file:" URLs, a "file:" base) are followed only for a local file or an
//   HTML text the application gave.
// - The login of the HTTP settings (and one written in the page URL) goes only to the page's
//   origin (scheme, host, port); a login written in a resource URL applies to that request
//   alone. The settings are never changed by a URL.
// - Frame pages are converted to a depth of kMaxFrameDepth, server-side includes to
//   kMaxIncludeDepth with a cycle guard, and an include names a path below the including
//   file's directory. What is left out is logged.
// - Every download and every loaded file is bounded at kMaxResourceSize bytes after decoding.
// - CR, LF and NUL in a URL written into a header field are percent-encoded; they are removed
//   from part names.
// - The process's current directory is never changed: a local frame's references are
//   resolved against its own directory.
// - Each conversion starts from the settings alone: the bases, charset, origin, URL lists and
//   contexts of an earlier document never reach a later one (beginConversion).
// - The url() references of a style sheet that is written into the page (a linked, extra or
//   imported sheet) are resolved against that sheet's own location before it is inlined.
//
// The converter is used by one thread at a time (its MHT object holds its lock).
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "encoding/CharsetNaming.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"
#include "http/HttpConnPool.h"
#include "http/HttpControl.h"

namespace velmora {

class HttpConnection;
class HttpResult;
class LogBase;
class MimeMessage2;
class ProgressMonitor;
class SocketParams;
class UrlObject;
class _clsTls;

// Replaces every fetch of the converter (pages, resources and files) when set: the fuzz
// target and the offline tests answer from a fixed set. The converter's rules about which
// references may be fetched still apply before the fetcher is asked.
class MhtmlFetcher {
public:
    virtual ~MhtmlFetcher() {}
    // True with the bytes (and a charset when the answer names one).
    virtual bool fetch(const char *url, bool isFile, DataBuffer &data, StringBuffer &charset) = 0;
};

// The state of one document (the page or one frame page).
class MhtmlContext : public VelmoraObject {
public:
    MhtmlContext();
    ~MhtmlContext() override;
    long long heapUsage() const override;

    // The unique URL list: (absolute URL, content id) in first-met order.
    std::vector<std::pair<std::string, std::string>> m_contentParts;
    std::unordered_map<std::string, size_t> m_partIndex; // folded URL -> index
    StringBuffer m_baseUrl;
    StringBuffer m_rootUrl;
    // The directory a local frame page's relative references are resolved against.
    StringBuffer m_localDir;
    bool m_savedHtmlFromString;
    bool m_savedLocalFileMode;
};

class Mhtml {
public:
    static const int kMaxFrameDepth = 8;
    static const int kMaxIncludeDepth = 16;
    static const unsigned long long kMaxResourceSize = 512ULL * 1024 * 1024;
    // The imports one style text may pull in, whatever their nesting (a server can name
    // endless new sheets, each one level deep).
    static const int kMaxImportsPerSheet = 256;

    Mhtml();
    virtual ~Mhtml();

    // ---- settings ----
    void setSubject(const char *s) { m_subject.setString(s); }
    void setFrom(const char *s) { m_from.setString(s); }
    void setTo(const char *s) { m_to.setString(s); }
    const char *getSubject() const { return m_subject.getString(); }
    const char *getFrom() const { return m_from.getString(); }
    const char *getTo() const { return m_to.getString(); }
    void setAddUnsent(bool b) { m_addUnsent = b; }
    void addStyleSheet(const char *urlOrPath);
    void addImageExclusion(const char *pattern);
    void addCustomHeader(XString &name, XString &value, LogBase &log);
    void removeCustomHeader(const char *name);
    void clearCustomHeaders();
    void closeHttpConnections(ProgressMonitor *pm, LogBase &log);
    static void getPartName(const char *url, StringBuffer &out);
    static void getAttributeValue(const char *tag, const char *name, StringBuffer &out);
    static void getCharset(const StringBuffer &html, StringBuffer &out);
    int determineCharset(StringBuffer &html, LogBase &log);
    static bool isXml(const StringBuffer &html);

    // ---- entry points: append the whole MIME text to out ----
    bool convertHttpGetUtf8(const char *url, _clsTls &tls, StringBuffer &out, bool noDate, LogBase &log,
                            SocketParams &sp);
    bool convertFileUtf8(const char *path, _clsTls &tls, const char *baseUrl, bool noDate, StringBuffer &out,
                         LogBase &log, ProgressMonitor *pm);
    bool convertHtml(const char *baseUrl, _clsTls &tls, StringBuffer &html, bool noDate, StringBuffer &out,
                     LogBase &log, ProgressMonitor *pm);

    // ---- the pieces, public for the table tests ----
    void getRootAndBase(const char *url, LogBase *log, ProgressMonitor *pm);
    void initializeContext();
    MhtmlContext *getContext();
    StringBuffer &getBaseUrl();
    StringBuffer &getRootUrl();
    void buildFullUrl(const char *ref, StringBuffer &out, LogBase &log);
    void buildFullImageUrl(const char *ref, StringBuffer &out, LogBase &log);
    static bool isHtmlUrl(const char *url);
    bool toBeEmbedded(const char *url);
    void addUrlToUniqueList(const char *url, StringBuffer &cid, LogBase &log);
    // The key a URL is listed under: scheme and host folded to lower case, the rest exact.
    static void uniqueKey(const char *url, std::string &out);

    void removeTagEvents(StringBuffer &html);
    void removeActiveContent(StringBuffer &html, LogBase &log);
    void removeComments(StringBuffer &html, LogBase &log);
    void removeIframes(StringBuffer &html, LogBase &log);
    static void removeNoScriptTags(StringBuffer &html);
    static void removeStyleBehaviors(StringBuffer &html);
    static void prependDocType(StringBuffer &html);
    void processIncludes(StringBuffer &html, XString &localDir, LogBase &log);
    void getTitle(StringBuffer &html, StringBuffer &title);
    void cleanHtmlTag(const char *tag, StringBuffer &out, LogBase *log);
    static void updateAttributeValue(StringBuffer &tag, const char *name, const char *value);

    void examineContentData(DataBuffer &data, const char *url, MimeMessage2 &part, StringBuffer &contentType,
                            bool &isImage, bool &isPdf, bool &skip, LogBase &log);
    static void generateMimeNameAttr(const char *contentType, const char *url, StringBuffer &name, LogBase &log);
    static void transferEncodingFor(const char *url, const char *contentType, bool isImage, bool isPdf,
                                    StringBuffer &encoding, bool &isFramePage, bool &isCss);
    // A URL as it may stand in a header field: CR, LF and NUL percent-encoded.
    static void headerSafeUrl(const char *url, StringBuffer &out);
    bool isImageExcluded(const char *url);

    // ---- public settings (copied in by the MHT object) ----
    HttpControl m_httpControl;
    bool m_preferMhtScripts;
    bool m_mhtOutput;
    bool m_dropScripts;
    bool m_noScripts;
    bool m_embedLocalOnly;
    bool m_embedImages;
    bool m_useCids;
    XString m_debugHtmlBefore;
    XString m_debugHtmlAfter;
    bool m_haveDebugHtmlBefore;
    bool m_haveDebugHtmlAfter;
    bool m_debugTagCleaning;
    HttpConnPool m_connPool;
    bool m_addUnsent;
    StringBuffer m_subject, m_to, m_from;
    ExtPtrArraySb m_styleSheets;
    ExtPtrArraySb m_imageExclusions;
    int m_frameCount;
    StringBuffer m_pageUrl;
    bool m_localFileMode;
    bool m_htmlFromString;
    _vmCharset m_charset;
    std::set<std::string> m_embeddedUrls;
    StringBuffer m_styleBaseUrl;
    // The directory, relative to the document's own (or absolute), of the local style sheet
    // being processed; empty for the document's style elements.
    StringBuffer m_styleFileDir;
    std::map<std::string, std::string> m_cidToUrl;
    bool m_useInline;
    bool m_useFilename;
    // The bound of one download or loaded file (after decoding); kMaxResourceSize by default.
    unsigned long long m_maxResourceSize;
    // Not owned; replaces every fetch when set (see MhtmlFetcher).
    MhtmlFetcher *m_fetcher;

private:
    Mhtml(const Mhtml &) = delete;
    Mhtml &operator=(const Mhtml &) = delete;

    // ---- Mhtml.cpp ----
    // The per-document state of the converter back to its start: called by each entry point.
    void beginConversion();
    void pushContext();
    void popContext(LogBase *log);
    bool convertFileUtf8_2(const char *path, _clsTls &tls, const char *baseUrl, bool noDate, StringBuffer &out,
                           LogBase &log, ProgressMonitor *pm);
    bool convertHtml1(StringBuffer &html, _clsTls &tls, bool noDate, StringBuffer &out, XString &localDir, LogBase &log,
                      ProgressMonitor *pm);
    bool getWebPageUtf8(const char *url, _clsTls &tls, DataBuffer &body, StringBuffer &charsetOut, LogBase &log,
                        SocketParams &sp);
    bool quickRequest(XString &url, _clsTls &tls, DataBuffer &body, HttpResult &result, LogBase &log, SocketParams &sp);
    HttpConnection *getHttpConnectionByUrl(_clsTls &tls, const char *url, UrlObject &parsed, LogBase &log);
    bool getWebImage1(const char *url, _clsTls &tls, DataBuffer &data, LogBase &log, SocketParams &sp);
    // localDir: the directory relative file references are resolved against; foundDir gets
    // the directory the file was found in.
    bool getImage(XString &url, _clsTls &tls, DataBuffer &data, XString &localDir, XString &foundDir, LogBase &log,
                  SocketParams &sp);
    bool getImage2(XString &url, _clsTls &tls, DataBuffer &data, XString &localDir, XString &foundDir, LogBase &log,
                   SocketParams &sp);
    bool loadLocalFile(const char *path, DataBuffer &data, LogBase &log);
    // Whether the document being converted may read local files.
    bool filesAllowed() const { return !m_remoteDocument; }
    bool sameOriginAsPage(const UrlObject &u) const;
    // The origin of an http or https base URL becomes the page's origin (none otherwise).
    void setOriginFromBase(const char *baseUrl);
    static void writeDebugFile(XString &path, const StringBuffer &text, LogBase &log);

    // ---- MhtmlClean.cpp ----
    bool scriptsRemoved() const { return !m_mhtOutput || m_dropScripts; }
    void extractScripts(StringBuffer &html, ExtPtrArraySb &scripts, LogBase &log);
    void restoreScripts(StringBuffer &html, ExtPtrArraySb &scripts);
    void processIncludes2(StringBuffer &html, const StringBuffer &dir, int depth, std::vector<std::string> &chain,
                          LogBase &log);

    // ---- MhtmlUrls.cpp ----
    void getFrameUrlsAndUpdate(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *pm);
    void getImageUrlsAndUpdate2(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *pm);
    void updateSrcRefs(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *pm);
    void makeAbsoluteUrls(const char *tagPrefix, const char *attrName, StringBuffer &html, LogBase &log);
    void updateMouseOvers(StringBuffer &html, LogBase &log, ProgressMonitor *pm);
    void updateTagBackgroundImage2(const char *tagPrefix, StringBuffer &html, LogBase &log, ProgressMonitor *pm);
    void cidOrUrl(const StringBuffer &url, StringBuffer &value, LogBase &log);

    // ---- MhtmlStyles.cpp ----
    void extractStyles(StringBuffer &html, _clsTls &tls, bool setBase, XString &localDir, ExtPtrArraySb &styles,
                       LogBase &log, ProgressMonitor *pm);
    void restoreStyles(StringBuffer &html, ExtPtrArraySb &styles);
    bool downloadStyle(const char *urlOrPath, _clsTls &tls, StringBuffer &out, XString &localDir, const char *media,
                       const char *scoped, const char *title, LogBase &log, SocketParams &sp);
    void handleStyleImports(int depth, StringBuffer &css, _clsTls &tls, XString &localDir, LogBase &log,
                            ProgressMonitor *pm);
    void updateStyleBgImages_2(StringBuffer &css, _clsTls &tls, StringBuffer const &localDir, LogBase &log,
                               ProgressMonitor *pm);
    bool updateStyleBgImages2_2(StringBuffer &css, _clsTls &tls, StringBuffer const &localDir, LogBase &log,
                                ProgressMonitor *pm);
    void updateLinkHrefs(StringBuffer &html, _clsTls &tls, XString &localDir, LogBase &log, ProgressMonitor *pm);
    void addExtraStyleSheets(StringBuffer &html, _clsTls &tls, XString &localDir, LogBase &log, ProgressMonitor *pm);

public:
    // Rewrites the url() references of a style sheet's text against the sheet's location (an
    // http or https URL, or its file path, relative to the document's directory or absolute);
    // the targets of @import rules are left to the import step. References that are absolute,
    // "data:", "cid:" or a fragment stay as they are.
    static void resolveSheetUrls(StringBuffer &css, const char *sheetLocation, LogBase &log);
    // One reference against a sheet's location, by the same rules; appended to out.
    static void resolveStyleRef(const char *sheetLocation, const char *ref, StringBuffer &out, LogBase &log);

private:

    // ---- MhtmlParts.cpp ----
    bool convertHtml2(StringBuffer &html, _clsTls &tls, StringBuffer &out, bool isSubPart, MimeMessage2 &mime,
                      XString &localDir, LogBase &log, SocketParams &sp);
    // The last cleaning of a text without scripts (EML output, or scripts removed).
    void finalActiveContentSweep(StringBuffer &html, LogBase &log);
    bool embedResources(StringBuffer &html, _clsTls &tls, bool isSubPart, MimeMessage2 &mime, XString &localDir,
                        LogBase &log, SocketParams &sp);
    // False when a MIME entity cannot be made; leftOut: the frame page is nested too deeply.
    bool convertFramePage(const std::string &url, StringBuffer &frameHtml, _clsTls &tls, MimeMessage2 &mime,
                          XString &foundDir, bool &leftOut, LogBase &log, SocketParams &sp);

    std::vector<MhtmlContext *> m_contexts;
    // Set while a document that came over http or https is converted.
    bool m_remoteDocument;
    // The page's origin for credentials ("https://host:443"), empty when it has none.
    StringBuffer m_pageOrigin;
    int m_frameDepth;
    // The page URL's own login, for requests to the page's origin during one conversion.
    StringBuffer m_pageUrlLogin;
    StringBuffer m_pageUrlPassword;
};

} // namespace velmora
