// _vmCookie: one cookie received in a Set-Cookie or Set-Cookie2 field, or loaded from a
// cookie document. _vmCookieJar: an ordered list of cookies (the document order, which is the
// order of the Cookie header).
//
// Parsing follows RFC 6265 section 5.2: the name and value come from the first part only (a
// first part without "=", or with an empty name, drops the cookie); later parts are
// attributes, and unknown ones are ignored. Max-Age (section 5.2.2) wins over Expires: a
// value of 0 or less deletes the cookie, a positive one sets the expiry to now plus that many
// seconds (kept as the expire text, so that the stored cookie expires on time).
//
// The cookie is then checked against the host that set it (section 5.3): a Domain attribute
// must domain-match the host (section 5.1.3: equal, or a suffix after a "."; an IP address
// only equals), and may not be a public suffix unless it is the host itself, which then
// makes the cookie host-only. A cookie without Domain, and every cookie of an IP-address
// host, is host-only: it is sent to that host alone. Domain cookies are kept with a leading
// ".", host-only ones with the bare host and the host-only flag.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class MimeField;
class MimeHeader;

class _vmCookie : public NonRefCountedObj {
public:
    _vmCookie();
    ~_vmCookie() override;
    static _vmCookie *createNewObject();

    // Parses every Set-Cookie and Set-Cookie2 field into new cookies appended to the list.
    // host: the host the response came from (each cookie is checked against it; without a
    // host no cookie is taken). requestPath, when given, gives the default path (section
    // 5.1.4) of a cookie without a valid Path. Refused cookies are logged.
    static void getCookies(MimeHeader &header, ExtPtrArray &out, const char *host, const char *requestPath,
                           LogBase &log);

    // Loads the cookie from one field value. False when the value names no cookie.
    bool loadFromFieldValue(const char *value, int version, LogBase &log);
    // Checks the cookie against the host that set it and fixes its domain and host-only
    // flag; false (reason logged) when the host may not set it.
    bool checkAgainstHost(const char *host, const char *requestPath, LogBase &log);

    // True when the cookie was deleted (Max-Age 0 or less) or its expiry has passed. An
    // expire text that does not parse counts as not expired.
    bool isExpired() const;
    // Domain (section 5.1.3) and path (section 5.1.4) matching against a request.
    bool cookieMatches(const char *requestHost, const char *requestPath) const;

    void setNameValueUtf8(const char *name, const char *value);
    void get_CookieDomain(StringBuffer &out) const { out.append(m_domain); }
    void put_CookieDomain(const char *text);
    void clear();
    void LogCookie(LogBase &log) const;
    // domain "," path "," name
    void getKey(StringBuffer &out) const;

    StringBuffer m_domain;
    StringBuffer m_name;
    StringBuffer m_value;
    int m_version;
    StringBuffer m_path;
    StringBuffer m_expire;
    StringBuffer m_priority;
    StringBuffer m_sameSite;
    bool m_discard;
    int m_maxAge;
    bool m_hasMaxAge;
    bool m_deleteNow;   // Max-Age of 0 or less
    bool m_secure;
    bool m_httpOnly;
    bool m_hostOnly;
};

class _vmCookieJar : public NonRefCountedObj {
public:
    _vmCookieJar();
    ~_vmCookieJar() override;

    void TakeCookie(_vmCookie *c);
    void Clear();
    int get_NumCookies() const { return m_cookies.getSize(); }
    _vmCookie *GetCookie(int index) const;
    _vmCookie *findMatching(const _vmCookie &c) const;
    void AddReplaceCookie(const _vmCookie &c);
    // name=value pairs of the matching cookies joined by "; " (the first cookie of a name
    // wins; a secure cookie only over TLS).
    void GetCookieHeaderValue(const char *requestHost, bool secureChannel, const char *requestPath,
                              StringBuffer &out, LogBase &log) const;
    void LogCookies(LogBase &log) const;

private:
    ExtPtrArray m_cookies;
};

// The canonical cookie domain: trimmed, lower case, without "http://" or "https://", a
// leading ".www." made ".", cut at a ":".
void canonicalizeCookieDomain(StringBuffer &d);

// The tag of a cookie's element in its document, and back. The characters an XML name may
// not hold are escaped ("*" "__ASTERISK__", "|" "__VERTBAR__", "%" "__PCT__", "[" "__LBRACK__",
// "]" "__RBRACK__", any other byte outside A-Z a-z 0-9 "_" "-" as "__x" two hex digits "__",
// and a name that does not begin with a letter or "_" gets "__N__" in front).
void cookieNameToTag(const char *name, StringBuffer &tag);
void cookieTagToName(const char *tag, StringBuffer &name);

} // namespace velmora
