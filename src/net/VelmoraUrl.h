// VelmoraUrl: the stateless URL operations of the HTTP client, also used by the socket
// object, the e-mail objects and the web-page archiver. They live in the socket layer, the
// lowest that splits URLs; the higher layers include them from here.
//
// The parser is lenient: it knows the prefixes "http://", "https://", "file:///", "ftp://",
// "ws://" and "wss://" (any case); any other text is read as if it began with the host. The
// authority ends at the first "/", "?" or "#" (RFC 3986 section 3.2), and the user
// information is the text before its last "@", split at its first ":" into login and
// password (without a ":" neither is taken). The host comes back in lower case, an IPv6
// literal without its brackets, cleaned of stray characters; nothing is percent-decoded.
//
// The checked entry points (crackHttpUrl with its ssl flag, getHttpUrlHostname,
// UrlObject::loadUrlUtf8) refuse what a connection cannot use: an empty host, a port above
// 65535, or an IPv6 literal without its "]"; getHttpUrlHostname also refuses a scheme other
// than http and https.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

// The pieces of one cracked URL (crackUrlParts).
struct UrlParts {
    StringBuffer host;      // lower case; an IPv6 literal without brackets
    int port = 80;          // the scheme's default unless the URL names a positive number
    bool ipv6 = false;      // the host was written as a bracketed literal
    bool portTooLarge = false;  // the URL named a port above 65535 (port keeps the default)
    bool portGiven = false;     // the URL named a positive port
    bool openBracket = false;   // an IPv6 literal without its closing "]"
    StringBuffer login;
    StringBuffer password;
    StringBuffer path;      // "" when the URL has none
    StringBuffer query;     // without the "?"
    StringBuffer fragment;  // without the "#"
    void clear();
};

class VelmoraUrl {
public:
    virtual ~VelmoraUrl() {}

    // The lenient split (never fails for non-null text). Every output is cleared first, the
    // port set to the scheme's default. With a log, the steps are logged in a context
    // "crackUrl". False only for a null URL.
    static bool crackUrlParts(const char *url, UrlParts &out, LogBase *log);

    // The split of a URL a connection is made for. port holds the default on entry and is
    // replaced by an explicit port, or by 443 for an https or wss URL that names none while
    // the default is 80. The path is "/" when the URL has none. ssl tells whether the scheme
    // is https or wss. False (with the reason logged) for an empty host or a port above 65535.
    static bool crackHttpUrl(const char *url, StringBuffer &host, int &port, StringBuffer &login,
                             StringBuffer &password, StringBuffer &path, StringBuffer &query, StringBuffer &fragment,
                             bool &ssl, LogBase &log);

    // Clears out and appends the host of an http or https URL (or of text without a scheme).
    // False for another scheme, an empty host or a null URL.
    static bool getHttpUrlHostname(const char *url, StringBuffer &out);
    // The same host as getHttpUrlHostname.
    static bool getDomainFromUrl(const char *url, StringBuffer &out);
    // Clears out and appends the path of the URL (no query, no fragment; "/" when none).
    static bool getHttpUrlPath(const char *url, StringBuffer &out);

    // Resolves a reference against a base URL (RFC 3986 section 5.2 for the http and https
    // forms): a reference that begins with "http:" or "https:" stands as it is; one that
    // begins with "/" replaces the base path (a leading "//" names no authority here: callers
    // complete network-path references with the scheme first); "?query" keeps the base path,
    // "#fragment" the base path and query; any other reference is merged with the base path.
    // Dot segments of the path are removed. The result is written with "https://" when the
    // base begins with "https:" and "http://" otherwise, the lower-case host (IPv6 in
    // brackets) and the port unless it is the scheme's default. Clears out first; true.
    static bool CombineUrl(const StringBuffer &base, const StringBuffer &reference, StringBuffer &out, LogBase &log);
    // out = dir; with a reference, the reference joined to dir as CombineUrl merges paths.
    static void combineUrlPath(const char *dir, const char *reference, StringBuffer &out);
    // Removes "/./" and "/../" segments in place; a "/../" never climbs above a "//".
    // (CombineUrl and normalizeUrl remove dot segments of the path alone, RFC 3986 5.2.4.)
    static void removeUpDir(StringBuffer &s);
    // The URL without credentials and fragment, dot segments removed. Clears out; true.
    static bool normalizeUrl(const char *url, StringBuffer &out, LogBase &log);

    // The base domain of a host name (the domain cookies are grouped by). An IP address is
    // its own base domain.
    static void GetDomainBase(const StringBuffer &host, StringBuffer &out);
    static void BaseDomainFromUrl(const char *url, StringBuffer &out);

    // The OAuth 1.0a base-string URI (RFC 5849 section 3.4.1.2): scheme and host in lower
    // case, the port when not the scheme's default, the path. False for a URL that does not
    // begin with "http:" or "https:".
    static bool getOAuthBaseStringUri(const char *url, StringBuffer &out);

    static bool IsValidDomain(const char *name);
    static bool IsTldValid(const char *label);
    static bool IsDomainNumeric(const char *name);
    // Prepends "www." to a host with exactly one "."; true when it did.
    static bool canonicalizeDomain(StringBuffer &host);

    // Appends the authority as written in a URL or a Host field: an IPv6 literal in
    // brackets, then ":" and the port unless it is the scheme's default.
    static void appendHostPort(StringBuffer &out, const StringBuffer &host, int port, bool https);
};

} // namespace velmora
