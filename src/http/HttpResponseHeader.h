// HttpResponseHeader: the parsed header of one HTTP response (status line, code and text,
// the declared Content-Length, the fields in received order). HttpResult: the outcome of one
// exchange (the response header, the last request header sent, the redirect state, the cache
// hit) and the resolution of a redirect's Location into the next URL.
//
// Each object carries its own re-entrant lock, taken by every operation.
//
// Content-Length (RFC 9110 section 8.6): every field of that name must hold 1*DIGIT within
// 63 bits (a list of equal values is taken as one); a value that is not, or two different
// values, fail the parse, since a length taken from garbage would frame the body wrongly.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "mime/MimeHeader.h"

namespace velmora {

class DataBuffer;
class ExtPtrArray;
class LogBase;

class HttpResponseHeader : public VelmoraCritSec {
public:
    HttpResponseHeader();
    HttpResponseHeader(const HttpResponseHeader &other);
    HttpResponseHeader &operator=(const HttpResponseHeader &) = delete;
    ~HttpResponseHeader() override;

    // Parses a received header: "HTTP..." status line, code, reason phrase, then the fields.
    // False for text that is not such a header, or a bad Content-Length (reason logged).
    bool setRhFromStr(const char *text, LogBase &log);
    bool setRhFromDb(const DataBuffer &data, LogBase &log);
    // The stored header of a cached response (no status line): code 200, text "200 OK".
    bool setRhFromCachedResponseHeader(const char *text, LogBase &log);
    void clearResponseHeader();

    void getHeader(StringBuffer &out, int codePage, LogBase &log);
    void getFullHeader(StringBuffer &out, int codePage, LogBase &log);
    void getHeaderUtf8(StringBuffer &out, LogBase &log);
    void getStatusText(StringBuffer &out);
    void getFirstFullLine(StringBuffer &out);
    bool getHeaderFieldUtf8(const char *name, StringBuffer &out);
    bool hasHeaderField(const char *name);
    int get_NumHeaderFields();
    bool GetHeaderName(int index, StringBuffer &out);
    bool GetHeaderValue(int index, StringBuffer &out);
    bool getHeaderSubFieldUtf8(const char *name, const char *attribute, StringBuffer &out);
    void getCharset(StringBuffer &out);
    bool hasFieldWithValueIgnoreCaseUtf8(const char *name, const char *value);
    bool hasHeaderMatchingUtf8(const char *name, const char *pattern);
    // The proxy scheme to answer a 407 with: the first Proxy-Authenticate value, except that
    // a first "Negotiate" or "Kerberos" gives way to an "NTLM", else a "Basic" field.
    bool getBestProxyAuthMethod(StringBuffer &out, LogBase &log);
    bool hasNtlmAuthenticate();
    bool hasNegotiateAuthenticate();
    bool getNtlmChallenge(StringBuffer &out);
    // Parses the Set-Cookie and Set-Cookie2 fields into new cookies (see HttpCookie.h).
    bool getCookies(ExtPtrArray &cookies, const char *defaultDomain, LogBase &log);
    bool copyFrom(HttpResponseHeader &other);

    int getStatusCode() const { return m_statusCode; }
    // True when the status line names HTTP/1.0, whose connections end after the response
    // unless the server says keep-alive (RFC 9112 section 9.3).
    bool isHttp10() const { return m_statusLine.beginsWith("HTTP/1.0"); }
    long long getContentLength() const { return m_contentLength; }
    bool hasContentLength() const { return m_hasContentLength; }
    MimeHeader &fields() { return m_fields; }

private:
    bool takeContentLength(LogBase &log);

    StringBuffer m_statusText;
    StringBuffer m_statusLine;
    MimeHeader m_fields;
    int m_statusCode;
    long long m_contentLength;
    bool m_hasContentLength;
};

class HttpResult : public VelmoraCritSec {
public:
    HttpResult();
    ~HttpResult() override;
    HttpResult(const HttpResult &) = delete;
    HttpResult &operator=(const HttpResult &) = delete;

    // Clears the response header and the cache-hit flag.
    void clearHttpResult();
    // Also clears WasRedirected and FinalRedirectUrl; the last request header stays.
    void clearHttpResultAll();
    void setLastRequestHeader(const StringBuffer &hdr);
    void getLastRequestHeader(StringBuffer &out);
    void copyLastRequestHeader(HttpResult &other);
    void copyFrom(HttpResult &other);
    bool hasConnectionClose();
    void getCharset(StringBuffer &out) { m_responseHeader.getCharset(out); }

    // The Location of a redirect response made into the next URL (relative forms resolved
    // against requestUrl); false with the reason logged.
    bool getRedirectUrl(const StringBuffer &requestUrl, StringBuffer &location, StringBuffer &newUrl, LogBase &log);
    static void newLocationUtf8(const StringBuffer &url, const StringBuffer &location, StringBuffer &newUrl,
                                LogBase &log);
    bool getRedirectLocation(StringBuffer &out, LogBase &log);

    StringBuffer m_lastRequestHeader;
    bool m_wasRedirected;
    StringBuffer m_finalRedirectUrl;
    bool m_lastWasCacheHit;
    // Set by the full exchange when the final response was read whole, or when the server
    // answered before the upload ended (m_earlyAnswer too); a failure with neither set came
    // before or within the response.
    bool m_responseComplete;
    bool m_earlyAnswer;
    HttpResponseHeader m_responseHeader;
};

} // namespace velmora
