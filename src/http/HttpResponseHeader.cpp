// The response header and the exchange result (see HttpResponseHeader.h).
#include "http/HttpResponseHeader.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/HttpCookie.h"
#include "net/VelmoraUrl.h"

#include <string.h>

namespace velmora {

HttpResponseHeader::HttpResponseHeader() : m_statusCode(0), m_contentLength(0), m_hasContentLength(false)
{
    m_fields.m_control.m_httpHeader = true;
}

HttpResponseHeader::HttpResponseHeader(const HttpResponseHeader &other)
    : VelmoraCritSec(), m_statusText(other.m_statusText), m_statusLine(other.m_statusLine),
      m_statusCode(other.m_statusCode), m_contentLength(other.m_contentLength),
      m_hasContentLength(other.m_hasContentLength)
{
    m_fields.m_control.m_httpHeader = true;
    m_fields.copyMimeHeaderFrom(other.m_fields);
}

HttpResponseHeader::~HttpResponseHeader() {}

void HttpResponseHeader::clearResponseHeader()
{
    CritSecExitor cs(this);
    m_fields.clear();
    m_statusText.clear();
    m_statusLine.clear();
    m_statusCode = 0;
    m_contentLength = 0;
    m_hasContentLength = false;
}

namespace {
// One Content-Length element: 1*DIGIT within 63 bits.
bool parseLengthElement(const char *p, unsigned n, long long &out)
{
    if (n == 0)
        return false;
    unsigned long long v = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        unsigned d = (unsigned)(p[i] - '0');
        if (v > (9223372036854775807ULL - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = (long long)v;
    return true;
}
} // namespace

bool HttpResponseHeader::takeContentLength(LogBase &log)
{
    m_hasContentLength = false;
    m_contentLength = 0;
    int n = m_fields.getNumFields();
    for (int i = 0; i < n; ++i) {
        StringBuffer name;
        if (!m_fields.getFieldNameUtf8(i, name) || !name.equalsIgnoreCase("Content-Length"))
            continue;
        StringBuffer value;
        m_fields.getFieldValueUtf8(i, value);
        // A list of values (RFC 9110 section 8.6) is taken when every element is the same.
        const char *s = value.getString();
        for (;;) {
            while (*s == ' ' || *s == '\t')
                ++s;
            const char *e = s;
            while (*e && *e != ',' && *e != ' ' && *e != '\t')
                ++e;
            long long v = 0;
            bool ok = parseLengthElement(s, (unsigned)(e - s), v);
            while (*e == ' ' || *e == '\t')
                ++e;
            if (!ok || (*e && *e != ',')) {
                log.LogError("Invalid Content-Length in HTTP response header.");
                log.LogDataSb("contentLength", value);
                return false;
            }
            if (m_hasContentLength && v != m_contentLength) {
                log.LogError("Conflicting Content-Length values in HTTP response header.");
                return false;
            }
            m_hasContentLength = true;
            m_contentLength = v;
            if (!*e)
                break;
            s = e + 1;
        }
    }
    return true;
}

bool HttpResponseHeader::setRhFromStr(const char *text, LogBase &log)
{
    CritSecExitor cs(this);
    clearResponseHeader();
    if (!text)
        return false;
    const char *cr = strchr(text, '\r');
    if (cr)
        m_statusLine.appendN(text, (unsigned)(cr - text));
    if (strncmp(text, "HTTP", 4) != 0) {
        log.LogError("Response does not begin with HTTP.");
        return false;
    }
    const char *sp = strchr(text, ' ');
    if (!sp || sp[1] < '0' || sp[1] > '9' || (cr && sp > cr)) {
        log.LogError("No status code in HTTP response.");
        return false;
    }
    int code = 0;
    const char *d = sp + 1;
    for (; *d >= '0' && *d <= '9'; ++d)
        if (code < 100000)
            code = code * 10 + (*d - '0');
    m_statusCode = code;
    const char *sp2 = strchr(sp + 1, ' ');
    if (!sp2 || !cr || sp2 > cr) {
        log.LogError("Invalid HTTP status line.");
        m_statusCode = 0;
        return false;
    }
    m_statusText.appendN(sp2 + 1, (unsigned)(cr - sp2 - 1));
    m_statusText.trim2();
    const char *rest = cr;
    while (*rest == '\t' || *rest == '\n' || *rest == '\r' || *rest == ' ')
        ++rest;
    m_fields.loadMimeHeaderText(rest, nullptr, 0, nullptr, log);
    if (!takeContentLength(log)) {
        clearResponseHeader();
        return false;
    }
    return true;
}

bool HttpResponseHeader::setRhFromDb(const DataBuffer &data, LogBase &log)
{
    StringBuffer s;
    s.appendN((const char *)data.getData2(), data.getSize());
    return setRhFromStr(s.getString(), log);
}

bool HttpResponseHeader::setRhFromCachedResponseHeader(const char *text, LogBase &log)
{
    CritSecExitor cs(this);
    clearResponseHeader();
    if (!text)
        return false;
    m_statusCode = 200;
    m_statusText.append("200 OK");
    m_fields.loadMimeHeaderText(text, nullptr, 0, nullptr, log);
    if (!takeContentLength(log)) {
        clearResponseHeader();
        return false;
    }
    return true;
}

void HttpResponseHeader::getHeader(StringBuffer &out, int codePage, LogBase &log)
{
    CritSecExitor cs(this);
    m_fields.getMimeHeader(out, nullptr, codePage, false, log);
}

void HttpResponseHeader::getFullHeader(StringBuffer &out, int codePage, LogBase &log)
{
    CritSecExitor cs(this);
    out.append(m_statusLine);
    out.append("\r\n");
    m_fields.getMimeHeader(out, nullptr, codePage, false, log);
}

void HttpResponseHeader::getHeaderUtf8(StringBuffer &out, LogBase &log) { getHeader(out, 65001, log); }

void HttpResponseHeader::getStatusText(StringBuffer &out)
{
    CritSecExitor cs(this);
    out.append(m_statusText);
}

void HttpResponseHeader::getFirstFullLine(StringBuffer &out)
{
    CritSecExitor cs(this);
    out.append(m_statusLine);
}

bool HttpResponseHeader::getHeaderFieldUtf8(const char *name, StringBuffer &out)
{
    CritSecExitor cs(this);
    return m_fields.getMimeFieldUtf8(name, out);
}

bool HttpResponseHeader::hasHeaderField(const char *name)
{
    CritSecExitor cs(this);
    return m_fields.hasField(name);
}

int HttpResponseHeader::get_NumHeaderFields()
{
    CritSecExitor cs(this);
    return m_fields.getNumFields();
}

bool HttpResponseHeader::GetHeaderName(int index, StringBuffer &out)
{
    CritSecExitor cs(this);
    return m_fields.getFieldNameUtf8(index, out);
}

bool HttpResponseHeader::GetHeaderValue(int index, StringBuffer &out)
{
    CritSecExitor cs(this);
    return m_fields.getFieldValueUtf8(index, out);
}

bool HttpResponseHeader::getHeaderSubFieldUtf8(const char *name, const char *attribute, StringBuffer &out)
{
    CritSecExitor cs(this);
    return m_fields.getSubFieldUtf8(name, attribute, out);
}

void HttpResponseHeader::getCharset(StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    m_fields.getSubFieldUtf8("Content-Type", "charset", out);
}

bool HttpResponseHeader::hasFieldWithValueIgnoreCaseUtf8(const char *name, const char *value)
{
    CritSecExitor cs(this);
    return m_fields.hasFieldWithValueIgnoreCaseUtf8(name, value);
}

bool HttpResponseHeader::hasHeaderMatchingUtf8(const char *name, const char *pattern)
{
    CritSecExitor cs(this);
    return m_fields.hasHeaderMatchingUtf8(name, pattern, true);
}

bool HttpResponseHeader::getBestProxyAuthMethod(StringBuffer &out, LogBase &log)
{
    (void)log;
    CritSecExitor cs(this);
    out.clear();
    StringBuffer first;
    if (!m_fields.getMimeFieldUtf8("Proxy-Authenticate", first))
        return false;
    if (!first.equalsIgnoreCase("Negotiate") && !first.equalsIgnoreCase("Kerberos")) {
        out.append(first);
        return true;
    }
    if (m_fields.hasFieldWithValueIgnoreCaseUtf8("Proxy-Authenticate", "NTLM"))
        out.append("NTLM");
    else if (m_fields.hasFieldWithValueIgnoreCaseUtf8("Proxy-Authenticate", "Basic"))
        out.append("Basic");
    else
        out.append(first);
    return true;
}

bool HttpResponseHeader::hasNtlmAuthenticate()
{
    CritSecExitor cs(this);
    return m_fields.hasFieldWithValueIgnoreCaseUtf8("WWW-Authenticate", "NTLM");
}

bool HttpResponseHeader::hasNegotiateAuthenticate()
{
    CritSecExitor cs(this);
    return m_fields.hasFieldWithValueIgnoreCaseUtf8("WWW-Authenticate", "Negotiate");
}

bool HttpResponseHeader::getNtlmChallenge(StringBuffer &out)
{
    CritSecExitor cs(this);
    return m_fields.getMimeFieldStartingWith("WWW-Authenticate", "NTLM ", out) != nullptr;
}

bool HttpResponseHeader::getCookies(ExtPtrArray &cookies, const char *defaultDomain, LogBase &log)
{
    CritSecExitor cs(this);
    _vmCookie::getCookies(m_fields, cookies, defaultDomain, nullptr, log);
    return true;
}

bool HttpResponseHeader::copyFrom(HttpResponseHeader &other)
{
    if (&other == this)
        return true;
    CritSecExitor cs(this);
    CritSecExitor cs2(&other);
    m_statusText.setString(other.m_statusText);
    m_statusLine.setString(other.m_statusLine);
    m_fields.copyMimeHeaderFrom(other.m_fields);
    m_statusCode = other.m_statusCode;
    m_contentLength = other.m_contentLength;
    m_hasContentLength = other.m_hasContentLength;
    return true;
}

// ---- HttpResult ----

HttpResult::HttpResult()
    : m_wasRedirected(false), m_lastWasCacheHit(false), m_responseComplete(false), m_earlyAnswer(false)
{
}

HttpResult::~HttpResult()
{
    CritSecExitor cs(this);
}

void HttpResult::clearHttpResult()
{
    CritSecExitor cs(this);
    m_responseHeader.clearResponseHeader();
    m_lastWasCacheHit = false;
    m_responseComplete = false;
    m_earlyAnswer = false;
}

void HttpResult::clearHttpResultAll()
{
    CritSecExitor cs(this);
    clearHttpResult();
    m_wasRedirected = false;
    m_finalRedirectUrl.clear();
}

void HttpResult::setLastRequestHeader(const StringBuffer &hdr)
{
    CritSecExitor cs(this);
    m_lastRequestHeader.setString(hdr);
}

void HttpResult::getLastRequestHeader(StringBuffer &out)
{
    CritSecExitor cs(this);
    out.append(m_lastRequestHeader);
}

void HttpResult::copyLastRequestHeader(HttpResult &other)
{
    if (&other == this)
        return;
    CritSecExitor cs(this);
    CritSecExitor cs2(&other);
    m_lastRequestHeader.setString(other.m_lastRequestHeader);
}

void HttpResult::copyFrom(HttpResult &other)
{
    if (&other == this)
        return;
    CritSecExitor cs(this);
    CritSecExitor cs2(&other);
    m_lastRequestHeader.setString(other.m_lastRequestHeader);
    m_wasRedirected = other.m_wasRedirected;
    m_finalRedirectUrl.setString(other.m_finalRedirectUrl);
    m_responseComplete = other.m_responseComplete;
    m_earlyAnswer = other.m_earlyAnswer;
    m_lastWasCacheHit = other.m_lastWasCacheHit;
    m_responseHeader.copyFrom(other.m_responseHeader);
}

bool HttpResult::hasConnectionClose()
{
    CritSecExitor cs(this);
    StringBuffer v;
    if (!m_responseHeader.getHeaderFieldUtf8("Connection", v))
        return false;
    v.trim2();
    return v.equalsIgnoreCase("close");
}

bool HttpResult::getRedirectLocation(StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getRedirectLocation");
    out.clear();
    if (!m_responseHeader.getHeaderFieldUtf8("Location", out)) {
        log.LogError("No Location response header field for redirect.");
        return false;
    }
    out.trim2();
    if (out.getSize() == 0) {
        log.LogError("Location response header is empty.");
        return false;
    }
    out.replaceAllOccurances(" ", "%20");
    log.LogDataSb("Location", out);
    if (out.containsSubstringNoCase("PageNotFound")) {
        log.LogError("Redirect location is a page-not-found error.");
        return false;
    }
    return true;
}

bool HttpResult::getRedirectUrl(const StringBuffer &requestUrl, StringBuffer &location, StringBuffer &newUrl,
                                LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getRedirectUrl");
    location.clear();
    newUrl.clear();
    if (!m_responseHeader.getHeaderFieldUtf8("Location", location)) {
        log.LogError("No Location response header field for redirect.");
        return false;
    }
    location.trim2();
    if (location.getSize() == 0) {
        log.LogError("Location response header is empty.");
        return false;
    }
    log.LogDataSb("Location", location);
    location.replaceAllOccurances(" ", "%20");
    if (location.containsSubstringNoCase("PageNotFound")) {
        log.LogError("Redirect is a page-not-found error.");
        return false;
    }
    newLocationUtf8(requestUrl, location, newUrl, log);
    if (newUrl.getSize() == 0) {
        log.LogError("Failed to construct new URL");
        log.LogDataSb("url", requestUrl);
        return false;
    }
    return true;
}

void HttpResult::newLocationUtf8(const StringBuffer &url, const StringBuffer &location, StringBuffer &newUrl,
                                 LogBase &log)
{
    LogContextExitor ctx(log, "newLocation");
    log.LogDataSb("url", url);
    log.LogDataSb("location", location);
    newUrl.clear();
    if (location.beginsWith("//")) {
        newUrl.append(url.beginsWithIgnoreCase("https:") ? "https:" : "http:");
        newUrl.append(location);
    } else if (location.beginsWith("http")) {
        newUrl.append(location);
    } else if (location.beginsWith("/")) {
        const char *u = url.getString();
        const char *slash = strchr(u, '/');
        if (slash && slash[1] == '/') {
            // The authority ends at the first "/", "?" or "#" after the "//".
            const char *a = slash + 2;
            const char *end = a + strcspn(a, "/?#");
            newUrl.appendN(u, (unsigned)(end - u));
            newUrl.append(location);
        }
        if (log.m_verboseLogging)
            log.LogDataSb("newUrl1", newUrl);
    } else {
        VelmoraUrl::CombineUrl(url, location, newUrl, log);
        if (log.m_verboseLogging)
            log.LogDataSb("newUrl3", newUrl);
    }
    log.LogDataSb("newUrlFinal", newUrl);
}

} // namespace velmora
