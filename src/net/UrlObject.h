// UrlObject: one parsed URL held by a request (host, port, TLS and IPv6 flags, login,
// password, path, query, fragment and the loaded text). loadUrlUtf8 splits the text with
// VelmoraUrl::crackUrlParts; the ws and wss schemes take the ports and rules of http and
// https (wss also sets the TLS flag, since a wss connection is a TLS one). It lives in the
// socket layer, which parses a URL passed as a host name; the HTTP client includes it from
// here.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class UrlObject {
public:
    UrlObject();
    virtual ~UrlObject();
    UrlObject(const UrlObject &) = delete;
    UrlObject &operator=(const UrlObject &) = delete;

    // Parses UTF-8 URL text into the fields, in a log context "urlObject_loadUrl". False
    // ("Unable to parse URL" for null text, "No domain in URL" for an empty host, "Invalid
    // port in URL." for a port above 65535, "Invalid IPv6 host in URL." for a "[" without its
    // "]"); the object is then cleared.
    bool loadUrlUtf8(const char *url, LogBase &log);
    // As loadUrlUtf8 for a URL the HTTP client is to request: the text must begin with
    // "http://" or "https://" (any case) or name no scheme at all (then it begins with the
    // host and is an http URL). A URL of another scheme ("ftp://h/", "htp:/h/", "mailto:x")
    // fails with "Unsupported URL scheme: only http and https URLs can be requested." and
    // the scheme logged; "http:" or "https:" without "//" fails with "Malformed URL: the
    // scheme must be followed by // and the host name."; a text loadUrlUtf8 refuses
    // (no host, as "http:///x") fails with its reason followed by "Malformed URL.". The
    // failure comes before anything is looked up or sent; the object is then cleared.
    bool loadHttpUrlUtf8(const char *url, LogBase &log);
    // Empties every string (the password wiped), port 80, the flags false.
    void clearUrlObj();
    void clear() { clearUrlObj(); }
    // Appends the path and, when the query is not empty, "?" and the query.
    void getPathWithExtra(StringBuffer &out) const;

    StringBuffer m_scheme;    // "http", "https", "ws" or "wss"
    StringBuffer m_host;      // lower case, without IPv6 brackets
    int m_port;
    bool m_ssl;               // the text begins with "https" or "wss"
    bool m_ipv6;              // the host was a bracketed IPv6 literal
    StringBuffer m_login;
    StringBuffer m_password;  // wiped when cleared or destroyed
    StringBuffer m_path;      // "/" when the URL has none
    StringBuffer m_query;     // without the '?'
    StringBuffer m_fragment;
    // The URL as loaded: trimmed, spaces as "%20", "//login:password@" reduced to "//".
    StringBuffer m_fullText;
};

} // namespace velmora
