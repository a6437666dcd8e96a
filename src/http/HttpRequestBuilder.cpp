// Request line and header assembly (see HttpRequestBuilder.h).
#include "http/HttpRequestBuilder.h"

#include "encoding/UrlEncode.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"
#include "mime/MimeHeader.h"
#include "net/UrlObject.h"
#include "net/VelmoraUrl.h"
#include "net/TcpSettings.h"

#include <string.h>

namespace velmora {

bool HttpRequestBuilder::hasLineBreak(const StringBuffer &s)
{
    const char *p = s.getString();
    unsigned n = s.getSize();
    for (unsigned i = 0; i < n; ++i)
        if (p[i] == '\r' || p[i] == '\n' || p[i] == 0)
            return true;
    return false;
}

bool HttpRequestBuilder::headerLinesWellFormed(const StringBuffer &header)
{
    const char *p = header.getString();
    unsigned n = header.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == 0 || (p[i] == '\r' && (i + 1 >= n || p[i + 1] != '\n')) ||
            (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')))
            return false;
    }
    return true;
}

namespace {

bool textHasLineBreak(const char *t)
{
    return t && strpbrk(t, "\r\n") != nullptr;
}

void appendAuthority(StringBuffer &out, const char *host, int port, bool tls)
{
    StringBuffer h(host ? host : "");
    VelmoraUrl::appendHostPort(out, h, port, tls);
}

void appendPathPart(StringBuffer &out, const char *path)
{
    if (!path || !*path) {
        out.appendChar('/');
        return;
    }
    if (*path != '/')
        out.appendChar('/');
    out.append(path);
}

} // namespace

void HttpRequestBuilder::buildStartLineExtraForProxy(const StringBuffer &host, int port, bool tls, HttpControl &ctl,
                                                     _clsHttpProxyClient *proxy, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (ctl.m_usingConnectTunnel || !proxy)
        return;
    StringBuffer proxyHost;
    int proxyPort = 80;
    proxy->getEffectiveProxy(tls, proxyHost, proxyPort, log);
    if (proxyHost.getSize() == 0)
        return;
    out.append(tls ? "https://" : "http://");
    appendAuthority(out, host.getString(), port, tls);
}

bool HttpRequestBuilder::genStartLine(const char *verb, const char *httpVersion, const StringBuffer &host, int port,
                                      bool tls, const char *path, const char *extraQuery, HttpControl &ctl,
                                      _clsHttpProxyClient *proxy, StringBuffer &startLine, StringBuffer &target,
                                      LogBase &log)
{
    LogContextExitor ctx(log, "genStartLine", log.m_verboseLogging);
    startLine.clear();
    target.clear();
    StringBuffer v(verb ? verb : "");
    StringBuffer ver(httpVersion ? httpVersion : "");
    if (v.getSize() == 0 || hasLineBreak(v) || v.containsChar(' ') || v.containsChar('\t') || hasLineBreak(ver) ||
        ver.containsChar(' ')) {
        log.LogError("The HTTP verb or version holds characters a request line cannot carry.");
        return false;
    }
    StringBuffer prefix;
    buildStartLineExtraForProxy(host, port, tls, ctl, proxy, prefix, log);
    target.append(prefix);
    StringBuffer p(path ? path : "/");
    if (p.getSize() == 0)
        p.append("/");
    if (prefix.getSize() && p.charAt(0) != '/')
        p.prepend("/");
    const char *q = strchr(p.getString(), '?');
    if (q) {
        StringBuffer before, after;
        before.appendN(p.getString(), (unsigned)(q - p.getString()));
        after.append(q + 1);
        before.awsNormalizeUriUtf8();
        if (ctl.m_awsRequest)
            after.awsNormalizeQueryParams();
        else
            after.nonAwsNormalizeAllQueryParams();
        p.clear();
        p.append(before);
        p.appendChar('?');
        p.append(after);
    } else if (ctl.m_awsRequest) {
        p.awsNormalizeUriUtf8();
    } else {
        p.nonAwsNormalizePath();
    }
    target.append(p);
    if (extraQuery && *extraQuery) {
        if (log.m_verboseLogging)
            log.LogInfo("Adding params to the start line...");
        target.appendChar(target.containsChar('?') ? '&' : '?');
        target.append(extraQuery);
    }
    if (hasLineBreak(target) || target.containsChar(' ')) {
        log.LogError("The request target holds characters a request line cannot carry.");
        target.clear();
        return false;
    }
    startLine.append(v);
    startLine.appendChar(' ');
    startLine.append(target);
    startLine.append(" HTTP/");
    startLine.append(ver);
    if (log.m_verboseLogging)
        log.LogDataSb("startLine", startLine);
    startLine.append("\r\n");
    return true;
}

void HttpRequestBuilder::composeUrl(const StringBuffer &host, int port, bool tls, const char *path, StringBuffer &out)
{
    out.append(tls ? "https://" : "http://");
    appendAuthority(out, host.getString(), port, tls);
    appendPathPart(out, path);
}

void HttpRequestBuilder::buildFullUrl(const char *host, bool tls, int port, const char *path, StringBuffer &out)
{
    out.append(tls ? "https://" : "http://");
    appendAuthority(out, host, port, tls);
    appendPathPart(out, path);
}

bool HttpRequestBuilder::addHostHeader(const char *host, int port, bool tls, StringBuffer &out, LogBase &log)
{
    StringBuffer value;
    appendAuthority(value, host, port, tls);
    value.toLowerCase();
    if (value.getSize() == 0 || hasLineBreak(value) || textHasLineBreak(host)) {
        log.LogError("The host name holds characters a Host field cannot carry.");
        return false;
    }
    out.append("Host: ");
    out.append(value);
    out.append("\r\n");
    return true;
}

namespace {
void appendBasic(StringBuffer &out, const char *field, const char *user, const char *password)
{
    StringBuffer cred;
    cred.setSecureBuf(true);
    cred.append(user ? user : "");
    cred.appendChar(':');
    cred.append(password ? password : "");
    out.append(field);
    out.append(": Basic ");
    out.appendBase64((const unsigned char *)cred.getString(), cred.getSize());
    out.append("\r\n");
    cred.secureClear();
}
} // namespace

void HttpRequestBuilder::addBasicAuth2(HttpControl &ctl, bool tls, StringBuffer &out, LogBase &log,
                                       ProgressMonitor *pm)
{
    if (ctl.m_login.isEmpty())
        return;
    if (!(ctl.m_authMethod.equals("basic") || (ctl.m_authMethod.getSize() == 0 && tls)))
        return;
    log.LogInfo("Adding Basic Authentication Header");
    log.LogData("login", ctl.m_login.getUtf8());
    XString pw;
    pw.setSecureX(true);
    ctl.getPasswordX(pw, log);
    if (pw.isEmpty())
        log.LogInfo("Warning: password is empty.");
    if (pm)
        pm->progressInfo("HttpAuth", "Adding Basic Authentication Header");
    appendBasic(out, "Authorization", ctl.m_login.getUtf8(), pw.getUtf8());
    pw.secureClear();
}

void HttpRequestBuilder::addBasicProxyAuth(_clsHttpProxyClient *proxy, HttpControl &ctl, StringBuffer &out,
                                           LogBase &log, ProgressMonitor *pm)
{
    if (!proxy || ctl.m_usingConnectTunnel)
        return;
    if (proxy->m_httpProxyUsername.isEmpty() || proxy->m_httpProxyPassword.isEmpty())
        return;
    StringBuffer method(proxy->m_httpProxyAuthMethod.getUtf8());
    if (!method.equalsIgnoreCase("basic"))
        return;
    log.LogInfo("Adding Basic Proxy Authentication Header");
    log.LogData("proxyLogin", proxy->m_httpProxyUsername.getUtf8());
    if (pm)
        pm->progressInfo("HttpAuth", "Adding Proxy Authentication Header");
    appendBasic(out, "Proxy-Authorization", proxy->m_httpProxyUsername.getAnsi(),
                proxy->m_httpProxyPassword.getAnsi());
}

bool HttpRequestBuilder::buildQuickRequest(const char *fullUrl, const StringBuffer &host, bool ipv6Literal, bool tls,
                                           int port, const char *verb, const char *path, const char *query,
                                           HttpControl &ctl, _clsHttpProxyClient *proxy, const char *authorization,
                                           HttpResult &result, bool conditional, const StringBuffer &etag,
                                           const char *ifModifiedSince, StringBuffer &out, LogBase &log,
                                           ProgressMonitor *pm, const char *urlLogin, const char *urlPassword)
{
    LogContextExitor ctx(log, "buildQuickRequest");
    (void)ipv6Literal;
    out.clear();
    if (log.m_verboseLogging) {
        log.LogData("path", path ? path : "");
        log.LogData("query", query ? query : "");
    }
    StringBuffer line, target;
    if (!genStartLine(verb, "1.1", host, port, tls, path, query, ctl, proxy, line, target, log))
        return false;
    StringBuffer hdr;
    hdr.append(line);
    if (ctl.m_addHostHeader && !addHostHeader(host.getString(), port, tls, hdr, log))
        return false;
    if (!fieldNamesSingleLine(ctl.m_requestHeaders, "request header name", log))
        return false;
    StringBuffer cookies;
    CookieMgr::addCookies(ctl, host.getString(), tls, path ? path : "/", cookies, log, pm);
    // Values written outside the header list must stay on their line.
    StringBuffer cookieValue(cookies);
    cookieValue.trimTrailingCRLFs();
    if (hasLineBreak(cookieValue) || textHasLineBreak(authorization) || textHasLineBreak(ctl.m_authToken.getUtf8()) ||
        hasLineBreak(etag) || textHasLineBreak(ifModifiedSince) || textHasLineBreak(urlLogin) ||
        textHasLineBreak(urlPassword)) {
        log.LogError("A request header value holds CR, LF or NUL; the request is not built.");
        cookies.secureClear();
        return false;
    }
    ctl.m_requestHeaders.m_allowHeaderFolding = ctl.m_allowHeaderFolding;
    StringBuffer fields;
    ctl.m_requestHeaders.getHttpQuickRequestHdr(fields, verb, 65001, ctl, cookies.getString(), log);
    hdr.append(fields);
    if (conditional) {
        if (etag.getSize()) {
            hdr.append("If-None-Match: ");
            hdr.append(etag);
            hdr.append("\r\n");
        } else if (ifModifiedSince && *ifModifiedSince) {
            hdr.append("If-Modified-Since: ");
            hdr.append(ifModifiedSince);
            hdr.append("\r\n");
        }
    }
    if (ctl.m_resumePoint != 0) {
        hdr.append("Range: bytes=");
        hdr.appendInt64(ctl.m_resumePoint);
        hdr.append("-\r\n");
    }
    if (authorization) {
        hdr.append("Authorization: ");
        hdr.append(authorization);
        hdr.append("\r\n");
        if (log.m_verboseLogging)
            log.LogData("addingAuthorization", "****");
    } else if (!ctl.m_authToken.isEmpty()) {
        hdr.append("Authorization: Bearer ");
        hdr.append(ctl.m_authToken.getUtf8());
        hdr.append("\r\n");
    } else if (ctl.m_authMethod.equals("oauth1")) {
        StringBuffer value;
        if (!addOAuth1Header(ctl, fullUrl, verb, nullptr, value, log))
            return false;
        hdr.append("Authorization: ");
        hdr.append(value);
        hdr.append("\r\n");
    } else if (urlLogin && *urlLogin &&
               (ctl.m_authMethod.equals("basic") || (ctl.m_authMethod.getSize() == 0 && tls))) {
        // Credentials of the URL: for this request's text only.
        log.LogInfo("Adding Basic Authentication Header");
        appendBasic(hdr, "Authorization", urlLogin, urlPassword);
    } else {
        addBasicAuth2(ctl, tls, hdr, log, pm);
    }
    addBasicProxyAuth(proxy, ctl, hdr, log, pm);

    // Every line must be one line: a CR, LF or NUL inside a value would add lines.
    if (!headerLinesWellFormed(hdr)) {
        log.LogError("A request header value holds CR, LF or NUL; the request is not built.");
        hdr.secureClear();
        return false;
    }
    result.setLastRequestHeader(hdr);
    logRequestHeader(log, "finalRequestHdr", hdr);
    out.append(hdr);
    out.append("\r\n");
    hdr.secureClear();
    return true;
}

bool HttpRequestBuilder::buildRequestX(XString &url, const char *verb, HttpControl &ctl, _clsHttpProxyClient *proxy,
                                       StringBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    out.clear();
    UrlObject u;
    if (!u.loadUrlUtf8(url.getUtf8(), log))
        return false;
    StringBuffer host(u.m_host);
    host.toLowerCase();
    HttpResult scratch;
    StringBuffer noEtag;
    bool ok = buildQuickRequest(u.m_fullText.getString(), host, u.m_ipv6, u.m_ssl, u.m_port, verb,
                                u.m_path.getString(), u.m_query.getSize() ? u.m_query.getString() : nullptr, ctl,
                                proxy, nullptr, scratch, false, noEtag, nullptr, out, log, pm,
                                u.m_login.getSize() ? u.m_login.getString() : nullptr, u.m_password.getString());
    return ok;
}

// ---- form encoding and query parameters ----

void HttpRequestBuilder::appendFormPair(StringBuffer &out, const char *name, const char *value, unsigned valueLen,
                                        bool nameOnly)
{
    if (out.getSize())
        out.appendChar('&');
    // The name is encoded as the value is, its spaces as "+", so that "&", "=", "+" and "%"
    // inside it never change the pairs the server reads.
    const char *nm = name ? name : "";
    const char *start = nm;
    for (const char *s = nm;; ++s) {
        if (*s == ' ' || *s == 0) {
            _vmUrlEncode::urlEncodeRfc3986((const unsigned char *)start, (unsigned)(s - start), out);
            if (*s == 0)
                break;
            out.appendChar('+');
            start = s + 1;
        }
    }
    StringBuffer enc;
    _vmUrlEncode::urlEncodeRfc3986((const unsigned char *)(value ? value : ""), value ? valueLen : 0, enc);
    if (enc.getSize() || !nameOnly)
        out.appendChar('=');
    out.append(enc);
}

void HttpRequestBuilder::parseQueryParams(const char *query, Pairs &out)
{
    const char *s = query ? query : "";
    while (*s) {
        const char *amp = strchr(s, '&');
        size_t n = amp ? (size_t)(amp - s) : strlen(s);
        std::string piece(s, n);
        size_t eq = piece.find('=');
        DataBuffer name, value;
        _vmUrlEncode::urlDecode(piece.substr(0, eq).c_str(), name);
        if (eq != std::string::npos)
            _vmUrlEncode::urlDecode(piece.substr(eq + 1).c_str(), value);
        if (name.getSize())
            out.emplace_back(std::string((const char *)name.getData2(), name.getSize()),
                             std::string(value.getSize() ? (const char *)value.getData2() : "", value.getSize()));
        if (!amp)
            break;
        s = amp + 1;
    }
}

// ---- masking of secrets in logged header text ----

void HttpRequestBuilder::maskSecrets(const char *headerText, StringBuffer &out)
{
    static const char *const kSecretFields[] = {"authorization:", "proxy-authorization:", "cookie:"};
    const char *s = headerText ? headerText : "";
    while (*s) {
        const char *eol = strstr(s, "\r\n");
        size_t n = eol ? (size_t)(eol - s) : strlen(s);
        bool secret = false;
        size_t nameLen = 0;
        for (const char *f : kSecretFields) {
            size_t fl = strlen(f);
            if (n >= fl && vmStrNICmp(s, f, fl) == 0) {
                secret = true;
                nameLen = fl;
            }
        }
        if (secret) {
            out.appendN(s, (unsigned)nameLen);
            out.append(" ****");
        } else {
            out.appendN(s, (unsigned)n);
        }
        if (!eol)
            break;
        out.append("\r\n");
        s = eol + 2;
    }
}

void HttpRequestBuilder::logRequestHeader(LogBase &log, const char *tag, const StringBuffer &headerText)
{
    if (!log.m_verboseLogging)
        return;
    StringBuffer masked;
    maskSecrets(headerText.getString(), masked);
    log.LogDataSb(tag, masked);
}

bool HttpRequestBuilder::argumentSingleLine(const StringBuffer &text, const char *what, LogBase &log)
{
    if (!hasLineBreak(text))
        return true;
    // A CR/LF inside would end the line and start one of the caller's choosing.
    log.LogError("An argument of the request holds CR or LF (or NUL); the request is not sent.");
    log.LogData("argument", what);
    return false;
}

bool HttpRequestBuilder::fieldNamesSingleLine(const MimeHeader &h, const char *what, LogBase &log)
{
    const int n = h.getNumFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name;
        if (h.getFieldNameUtf8(i, name) && !argumentSingleLine(name, what, log))
            return false;
    }
    return true;
}

} // namespace velmora
