// CookieMgr: the cookie store. Cookies are kept one XML document per base domain
// (VelmoraUrl::GetDomainBase of the host that set them), either as files in the cookie
// directory or in the settings' in-memory store (CookieDir "memory"), under the same name
// (the base domain with "." as "_", then ".xml").
//
// The document: root "cookies", one "cookie" element per cookie in the order first stored,
// with the attributes "key" (domain "," path "," name), "v" (version), and when set
// "expire", "priority", "maxAge", "secure"="yes", "discard"="yes" and "hostOnly"="yes"
// (documents without "hostOnly" read as domain cookies); inside it one element whose tag is
// the escaped cookie name (cookieNameToTag) and whose content is the value.
//
// A save in file mode holds an exclusive flock on "<document>.lock" in the cookie directory
// for its whole read-modify-write and replaces the document by writing a temporary file and
// renaming it, so that processes sharing a directory lose no update and readers never see a
// torn document.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class ClsXml;
class HttpControl;
class HttpResponseHeader;
class LogBase;
class ProgressMonitor;
class _vmCookie;
class _vmCookieJar;
class _vmHashMap;

class CookieMgr {
public:
    virtual ~CookieMgr() {}

    // The document name of a domain's base domain; false when none can be formed.
    static bool GetCookieFilename(const char *domain, StringBuffer &out);
    static bool GetFullCookieFilename(const char *dir, const char *domain, StringBuffer &out);

    // Loads the base domain's document (a new "cookies" document when there is none yet and
    // createEmpty is set). False when there is none (or it does not load).
    static bool GetDomainCookiesXml(const char *cookieDir, _vmHashMap *store, const char *domain, ClsXml &xml,
                                    LogBase &log);
    // A new jar with the unexpired cookies of the domain's base domain, or null when there
    // are none; the caller deletes it.
    static _vmCookieJar *LoadCookieJar(const char *cookieDir, _vmHashMap *store, const char *domain,
                                       const char *path, LogBase &log);
    // Stores the cookie in the document of the host's base domain, or removes it there when
    // it is expired. host: the host the response came from.
    static bool SaveCookie(const char *cookieDir, _vmHashMap *store, const char *host, _vmCookie &cookie,
                           LogBase &log, ProgressMonitor *pm);

    // The request side: appends "Cookie: ..." CR LF for the host, channel and path when the
    // settings send cookies and some match.
    static void addCookies(HttpControl &settings, const char *host, bool tls, const char *path, StringBuffer &out,
                           LogBase &log, ProgressMonitor *pm);
    // The response side: saves the cookies of the response's Set-Cookie fields, checked
    // against the host (and the request path for the default path). True when it found a
    // Set-Cookie field while saving is on.
    static bool saveResponseCookies(HttpControl &settings, HttpResponseHeader &header, const char *host,
                                    const char *requestPath, LogBase &log, ProgressMonitor *pm);

    // The application's read and replacement of a base domain's document.
    static bool getCookieXml(HttpControl &settings, const char *domain, StringBuffer &out, LogBase &log);
    static bool setCookieXml(HttpControl &settings, const char *domain, const char *xml, LogBase &log);

private:
    // GetCookieFilename, logging the failure text and the base domain when it fails.
    static bool documentName(const char *domain, StringBuffer &out, const char *failure, LogBase &log);
    static bool fileMode(const char *cookieDir, _vmHashMap *store);
    static bool updateDocument(ClsXml &doc, _vmCookie &cookie, bool &changed, LogBase &log);
    // Loads the document text (or starts an empty one), applies the cookie, and serialises
    // the document into out when it changed.
    static bool editDocument(ClsXml &doc, bool haveText, const StringBuffer &text, _vmCookie &cookie, bool &changed,
                             StringBuffer &out, LogBase &log);
};

} // namespace velmora
