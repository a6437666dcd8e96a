// ClsHttpResponse: one HTTP response as the HTTP object hands it to the application (class id
// 10): the exchange result (status line, header fields, final URL), the body bytes as the
// exchange stored them (a gzip coding already removed), and the domain of the request. The
// header fields, the body as text, quoted-printable, XML or a file, the date and the cookies
// are derived on demand; the body itself never changes.
//
// Cookies are gathered once, on the first cookie operation, from the Set-Cookie and
// Set-Cookie2 fields in header order, checked against the domain as any received cookie is
// (RFC 6265 section 5.3; see HttpCookie.h): with no domain set no cookie is taken.
//
// Every operation holds the object's lock. The lookups return false and clear their output
// when nothing matches, without an error in the log.
#pragma once

#include "api/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Int32Size.h"
#include "foundation/StringBuffer.h"
#include "http/HttpResponseHeader.h"

namespace velmora {

class ClsBinData;
class ClsStringBuilder;
class ClsXml;
class VelmoraSysTime;
class XString;
class _vmCookie;

class ClsHttpResponse : public ClsBase {
public:
    ClsHttpResponse();
    ~ClsHttpResponse() override;
    static ClsHttpResponse *createNewCls();

    // ---- For the HTTP object ----
    HttpResult &GetResult() { return m_result; }
    DataBuffer &GetResponseDb() { return m_body; }
    const DataBuffer &getBody() const { return m_body; }
    // The domain becomes the URL's host when the URL parses; otherwise it stays.
    void setDomainFromUrl(const char *url, LogBase &log);
    void checkFetchCookies(LogBase &log);
    // Appends the body as UTF-8 text (a copy is converted; the body stays as received).
    void getBodyStr(StringBuffer &out, LogBase &log);

    // ---- Status and header ----
    int get_StatusCode();
    void get_StatusText(XString &out);
    void get_StatusLine(XString &out);
    void get_FinalRedirectUrl(XString &out);
    long long get_ContentLength64();
    int get_ContentLength() { return int32OrMinusOne(get_ContentLength64()); }
    int get_NumHeaderFields();
    bool GetHeaderName(int index, XString &out);
    bool GetHeaderValue(int index, XString &out);
    bool GetHeaderField(XString &name, XString &out);
    bool GetHeaderFieldAttr(XString &name, XString &attr, XString &out);
    void get_Header(XString &out);
    void get_Charset(XString &out);
    // The Date field read as RFC 822 (UTC); the current UTC time when there is none or it
    // does not read.
    void get_Date(VelmoraSysTime &out);
    void get_DateStr(XString &out);

    // ---- Body ----
    void get_Body(DataBuffer &out);
    bool GetBodyBd(ClsBinData &bd);
    void get_BodyStr(XString &out);
    bool GetBodySb(ClsStringBuilder &sb);
    void get_BodyQP(XString &out);
    void get_FullMime(XString &out);
    bool GetBodyXml(ClsXml &xml, bool autoTrim);
    bool SaveBodyBinary(XString &path);
    bool SaveBodyText(bool crlf, XString &path);

    // ---- Domain and cookies ----
    void get_Domain(XString &out);
    void put_Domain(XString &v);
    void put_DomainUtf8(const char *v);
    int get_NumCookies();
    bool GetCookieName(int index, XString &out);
    bool GetCookieValue(int index, XString &out);
    bool GetCookieValueByName(XString &name, XString &out);
    bool GetCookieDomain(int index, XString &out);
    bool GetCookiePath(int index, XString &out);
    bool GetCookieExpiresStr(int index, XString &out);
    bool GetCookieExpires(int index, VelmoraSysTime &out);

    // The value of a parameter in form-encoded text (split at every "&", name and value
    // URL-decoded, names compared exactly). A piece without "=" that equals the name gives
    // true with an empty value.
    bool UrlEncParamValue(XString &encoded, XString &name, XString &out);

private:
    _vmCookie *cookieAt(int index, LogBase &log);
    // A text field of the cookie at index; nonEmpty: an empty field gives false. A method
    // name opens that context on the object's log; without one the gathering logs nothing.
    bool cookieText(int index, StringBuffer _vmCookie::*field, bool nonEmpty, const char *method, XString &out);
    void headerText(StringBuffer &out);

    HttpResult m_result;
    DataBuffer m_body;
    StringBuffer m_domain;
    bool m_cookiesGathered;
    ExtPtrArray m_cookies;
};

} // namespace velmora
