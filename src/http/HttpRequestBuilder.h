// HttpRequestBuilder: the text of HTTP/1.1 requests written without a connection: the
// request line with its normalised target (an absolute URI for a forwarding proxy), the Host
// line, the URL texts used for redirects and signing, the Authorization forms (an explicit
// value, a bearer token, OAuth 1.0a, Basic), the proxy Basic line, the whole header of a
// bodiless request, and the OAuth 1.0a signature (RFC 5849).
//
// Safety rules of this builder:
//  - A request whose request line, Host or any header line would hold CR, LF or NUL is not
//    built (false, reason logged): no value can add a line or a request.
//  - Host, the absolute URI of a proxied request and the URL texts omit only the scheme's
//    own default port (80 for http, 443 for https) and write an IPv6 literal in brackets.
//  - Credentials found in a URL are used for the built text only, never stored in the
//    settings.
//  - OAuth 1.0a signs with the RFC 5849 section 3.6 encoding (the unreserved set) in the
//    HMAC key and the header values alike.
//  - Request header text goes to the log only through logRequestHeader, which shows the
//    values of Authorization, Proxy-Authorization and Cookie as "****".
//
// Every header line ends with CR LF; a header block ends with one empty line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/StringBuffer.h"

namespace velmora {

class HttpControl;
class HttpResult;
class MimeHeader;
class LogBase;
class ProgressMonitor;
class XString;
class _clsHttpProxyClient;

class HttpRequestBuilder {
public:
    typedef std::vector<std::pair<std::string, std::string>> Pairs;

    virtual ~HttpRequestBuilder() {}

    // The request line (with CR LF) into startLine and the target alone into target. proxy
    // may be null (no proxy). False when verb, version or target would hold CR, LF or NUL,
    // or the verb is empty or holds a space.
    static bool genStartLine(const char *verb, const char *httpVersion, const StringBuffer &host, int port, bool tls,
                             const char *path, const char *extraQuery, HttpControl &ctl, _clsHttpProxyClient *proxy,
                             StringBuffer &startLine, StringBuffer &target, LogBase &log);
    // "http://host[:port]" for a forwarding proxy, or nothing (no proxy, or a CONNECT tunnel).
    static void buildStartLineExtraForProxy(const StringBuffer &host, int port, bool tls, HttpControl &ctl,
                                            _clsHttpProxyClient *proxy, StringBuffer &out, LogBase &log);
    static void composeUrl(const StringBuffer &host, int port, bool tls, const char *path, StringBuffer &out);
    static void buildFullUrl(const char *host, bool tls, int port, const char *path, StringBuffer &out);
    // "Host: " host (lower case, IPv6 in brackets) [":" port] CR LF. False when the host
    // holds CR, LF or NUL.
    static bool addHostHeader(const char *host, int port, bool tls, StringBuffer &out, LogBase &log);
    static void addBasicAuth2(HttpControl &ctl, bool tls, StringBuffer &out, LogBase &log, ProgressMonitor *pm);
    static void addBasicProxyAuth(_clsHttpProxyClient *proxy, HttpControl &ctl, StringBuffer &out, LogBase &log,
                                  ProgressMonitor *pm);

    // The whole header of a bodiless request. query null when the URL has none;
    // authorization: a pending value or null. login/password: credentials of the URL for this
    // text only (null: the settings' own).
    static bool buildQuickRequest(const char *fullUrl, const StringBuffer &host, bool ipv6Literal, bool tls, int port,
                                  const char *verb, const char *path, const char *query, HttpControl &ctl,
                                  _clsHttpProxyClient *proxy, const char *authorization, HttpResult &result,
                                  bool conditional, const StringBuffer &etag, const char *ifModifiedSince,
                                  StringBuffer &out, LogBase &log, ProgressMonitor *pm, const char *urlLogin = nullptr,
                                  const char *urlPassword = nullptr);
    // The header of a bodiless request for a URL, built without connecting.
    static bool buildRequestX(XString &url, const char *verb, HttpControl &ctl, _clsHttpProxyClient *proxy,
                              StringBuffer &out, LogBase &log, ProgressMonitor *pm);

    // Appends the OAuth 1.0a Authorization value for the request. formParams: the body
    // parameters of an application/x-www-form-urlencoded request, or null.
    static bool addOAuth1Header(HttpControl &ctl, const char *fullUrl, const char *httpVerb, const Pairs *formParams,
                                StringBuffer &out, LogBase &log);
    // The pieces of the signature (exposed for tests): the normalised parameters and the
    // signature base string of the last signing.
    static bool oauth1BaseString(HttpControl &ctl, const char *fullUrl, const char *httpVerb, const Pairs *formParams,
                                 StringBuffer &normalized, StringBuffer &baseString, LogBase &log);

    // Section 3.4.1.3.2: every name and value encoded, sorted by name then value (byte
    // order), joined as name=value with "&".
    static void oauth1Normalize(const Pairs &pairs, StringBuffer &out);
    // Section 3.4.1.1: verb "&" encoded base-string URI "&" encoded normalised parameters;
    // false for a URL that is neither http nor https.
    static bool oauth1SignatureBase(const char *httpVerb, const char *fullUrl, const StringBuffer &normalized,
                                    StringBuffer &out);
    // Splits a query (or form body) at "&" into decoded name/value pairs (empty names kept
    // out).
    static void parseQueryParams(const char *query, Pairs &out);
    // One name=value pair of an application/x-www-form-urlencoded body: the name and the
    // value percent-encoded alike (letters, digits and , - . _ ~ kept; a space in the name
    // written "+"), "&" before every pair but the first.
    static void appendFormPair(StringBuffer &out, const char *name, const char *value, unsigned valueLen,
                               bool nameOnly);

    // Logs request header text under the tag with the values of Authorization,
    // Proxy-Authorization and Cookie shown as "****"; maskSecrets gives that text.
    static void maskSecrets(const char *headerText, StringBuffer &out);
    static void logRequestHeader(LogBase &log, const char *tag, const StringBuffer &headerText);

    // True when the text holds CR, LF or NUL.
    static bool hasLineBreak(const StringBuffer &s);
    // True when every CR of the header text stands before an LF, every LF after a CR, and
    // no NUL is present: the text is whole lines ended by CR LF.
    static bool headerLinesWellFormed(const StringBuffer &header);
    // Header-injection check of arguments: every field name of h is one line (no CR, LF or
    // NUL), so that a name cannot start a header line of its own; false, logged with what
    // (the kind of argument), otherwise. Values are cleaned where they are set.
    static bool fieldNamesSingleLine(const MimeHeader &h, const char *what, LogBase &log);
    // The same for one piece of text (a verb, a content type, a part's name...).
    static bool argumentSingleLine(const StringBuffer &text, const char *what, LogBase &log);
};

} // namespace velmora
