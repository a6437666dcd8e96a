// The response object (see ClsHttpResponse.h).
#include "http/ClsHttpResponse.h"

#include <cstring>
#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "encoding/UrlEncode.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "http/HttpConnection.h"
#include "http/HttpCookie.h"
#include "net/UrlObject.h"
#include "system/VelmoraSysTime.h"
#include "xml/ClsXml.h"

namespace velmora {

ClsHttpResponse::ClsHttpResponse() : m_cookiesGathered(false) { setClsObjType(kClsHttpResponse); }

ClsHttpResponse::~ClsHttpResponse()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        m_cookies.removeAllObjects();
    }
}

ClsHttpResponse *ClsHttpResponse::createNewCls() { return new (std::nothrow) ClsHttpResponse(); }

// Call this before the first cookie operation: checkFetchCookies does its work a single time, so a
// host that arrives later no longer affects which cookies are found. A null URL, or one that does
// not parse, leaves the previous domain in place.
void ClsHttpResponse::setDomainFromUrl(const char *url, LogBase &log)
{
    CritSecExitor cs(this);
    UrlObject u;
    if (url && u.loadUrlUtf8(url, log))
        m_domain.setString(u.m_host);
}

void ClsHttpResponse::checkFetchCookies(LogBase &log)
{
    CritSecExitor cs(this);
    if (m_cookiesGathered) {
        if (log.m_verboseLogging)
            log.LogInfo("Cookies were already gathered.");
        return;
    }
    // The flag goes up before the domain is tested. A first cookie call made with an empty domain
    // therefore settles the list as empty, and a later put_Domain does not start a second pass.
    m_cookiesGathered = true;
    if (m_domain.getSize() == 0)
        return;
    StringBuffer path;
    UrlObject u;
    // The final URL is used just for its path, so a parse failure is not worth a log entry. The
    // cookie parser then gets a null path.
    LogNull quiet;
    if (m_result.m_finalRedirectUrl.getSize() && u.loadUrlUtf8(m_result.m_finalRedirectUrl.getString(), quiet))
        path.setString(u.m_path);
    _vmCookie::getCookies(m_result.m_responseHeader.fields(), m_cookies, m_domain.getString(),
                          path.getSize() ? path.getString() : nullptr, log);
}

// The converter gets a copy because m_body has to stay byte for byte as received for get_Body and
// the save methods. The result is built in its own buffer and then appended, so text already in
// out survives; get_FullMime relies on this to put the body after the header.
void ClsHttpResponse::getBodyStr(StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    DataBuffer copy;
    copy.append(m_body);
    StringBuffer text;
    HttpConnection::cvRespBodyToUf8_careful(copy, m_result, text, log);
    out.append(text);
}

// ---- Status and header ----

int ClsHttpResponse::get_StatusCode()
{
    CritSecExitor cs(this);
    return m_result.m_responseHeader.getStatusCode();
}

void ClsHttpResponse::get_StatusText(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer t;
    m_result.m_responseHeader.getStatusText(t);
    out.setFromUtf8(t.getString());
}

void ClsHttpResponse::get_StatusLine(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer t;
    m_result.m_responseHeader.getFirstFullLine(t);
    t.trimTrailingCRLFs();
    out.setFromUtf8(t.getString());
}

void ClsHttpResponse::get_FinalRedirectUrl(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_result.m_finalRedirectUrl.getString());
}

// This is the length the header states, not the size of m_body. The two can differ, for instance
// when a gzip coding was removed from the stored body.
long long ClsHttpResponse::get_ContentLength64()
{
    CritSecExitor cs(this);
    return m_result.m_responseHeader.getContentLength();
}

int ClsHttpResponse::get_NumHeaderFields()
{
    CritSecExitor cs(this);
    return m_result.m_responseHeader.get_NumHeaderFields();
}

// The output is cleared before the lookup, so a failed call leaves an empty string and not the
// text of an earlier one. The other header lookups follow the same order.
bool ClsHttpResponse::GetHeaderName(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer t;
    if (!m_result.m_responseHeader.GetHeaderName(index, t))
        return false;
    out.setFromUtf8(t.getString());
    return true;
}

bool ClsHttpResponse::GetHeaderValue(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer t;
    if (!m_result.m_responseHeader.GetHeaderValue(index, t))
        return false;
    out.setFromUtf8(t.getString());
    return true;
}

bool ClsHttpResponse::GetHeaderField(XString &name, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer t;
    if (!m_result.m_responseHeader.getHeaderFieldUtf8(name.getUtf8(), t))
        return false;
    out.setFromUtf8(t.getString());
    return true;
}

bool ClsHttpResponse::GetHeaderFieldAttr(XString &name, XString &attr, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer t;
    if (!m_result.m_responseHeader.getHeaderSubFieldUtf8(name.getUtf8(), attr.getUtf8(), t))
        return false;
    out.setFromUtf8(t.getString());
    return true;
}

// Brings the header to CRLF line ends and makes sure the last line is closed, so "Server: x\nAge:
// 1" becomes "Server: x\r\nAge: 1\r\n". No blank line is added here; get_FullMime appends the one
// that separates header and body.
void ClsHttpResponse::headerText(StringBuffer &out)
{
    LogNull quiet;
    m_result.m_responseHeader.getHeaderUtf8(out, quiet);
    out.toCRLF();
    if (!out.endsWith("\r\n"))
        out.append("\r\n");
}

void ClsHttpResponse::get_Header(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Header");
    StringBuffer t;
    headerText(t);
    out.setFromUtf8(t.getString());
}

// Reports the charset attribute of Content-Type, or "us-ascii" when it is missing or blank. That
// default is for the caller alone: getBodyStr does not call this method but gives the whole
// exchange result to the converter.
void ClsHttpResponse::get_Charset(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer t;
    m_result.m_responseHeader.getHeaderSubFieldUtf8("content-type", "charset", t);
    t.trim2();
    out.setFromUtf8(t.getSize() ? t.getString() : "us-ascii");
}

void ClsHttpResponse::get_Date(VelmoraSysTime &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Date");
    StringBuffer d;
    if (!m_result.m_responseHeader.getHeaderFieldUtf8("Date", d) || !out.setFromRfc822String(d.getString(), m_log))
        out.getCurrentGmt();
}

// Needs no lock of its own, since get_Date takes it and the rest works on a local. Through
// get_Date's fallback, a response without a readable Date field yields the current time here, not
// an empty string.
void ClsHttpResponse::get_DateStr(XString &out)
{
    VelmoraSysTime t;
    get_Date(t);
    out.clear();
    t.getRfc822StringX(out);
}

// ---- Body ----

void ClsHttpResponse::get_Body(DataBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.append(m_body);
}

// Replaces what bd held, whereas GetBodySb adds to the end of its builder.
bool ClsHttpResponse::GetBodyBd(ClsBinData &bd)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyBd");
    bd.bytes().clear();
    return bd.bytes().append(m_body);
}

void ClsHttpResponse::get_BodyStr(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BodyStr");
    out.clear();
    StringBuffer t;
    getBodyStr(t, m_log);
    out.setFromUtf8(t.getString());
}

bool ClsHttpResponse::GetBodySb(ClsStringBuilder &sb)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodySb");
    StringBuffer t;
    getBodyStr(t, m_log);
    sb.text().appendUtf8(t.getString());
    return true;
}

// Encodes the stored bytes directly, with no charset conversion, so decoding the result gives back
// the bytes of m_body and not UTF-8 text as get_BodyStr does.
void ClsHttpResponse::get_BodyQP(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BodyQP");
    out.clear();
    StringBuffer t;
    m_body.encodeDB("qp", t);
    out.setFromUtf8(t.getString());
}

// The header is rendered as received while the body has been converted to UTF-8. Charset and
// Content-Length fields in this text thus describe the received body, not necessarily the text
// that follows them.
void ClsHttpResponse::get_FullMime(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_FullMime");
    StringBuffer t;
    headerText(t);
    t.append("\r\n");
    getBodyStr(t, m_log);
    out.setFromUtf8(t.getString());
}

bool ClsHttpResponse::GetBodyXml(ClsXml &xml, bool autoTrim)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyXml");
    // The XML loader works on a copy, which keeps m_body intact whatever the loader does with its
    // buffer.
    DataBuffer copy;
    copy.append(m_body);
    bool ok = xml.loadXmlBytes(copy, autoTrim, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpResponse::SaveBodyBinary(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveBodyBinary");
    bool ok = m_body.saveToFileUtf8(path.getUtf8(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

// Changes line ends and nothing else: the bytes are not converted to another charset. With crlf
// set, "a\nb" is written as "a\r\nb"; without it, CRLF pairs are reduced to LF. SaveBodyBinary is
// the way to get the body unchanged.
bool ClsHttpResponse::SaveBodyText(bool crlf, XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveBodyText");
    StringBuffer t;
    if (!t.appendN((const char *)m_body.getData2(), m_body.getSize())) {
        m_log.LogError("Out of memory");
        logSuccessFailure(false);
        return false;
    }
    if (crlf)
        t.toCRLF();
    else
        t.toLF();
    DataBuffer bytes;
    bytes.append((const unsigned char *)t.getString(), t.getSize());
    bool ok = bytes.saveToFileUtf8(path.getUtf8(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Domain and cookies ----

void ClsHttpResponse::get_Domain(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_domain.getString());
}

void ClsHttpResponse::put_Domain(XString &v) { put_DomainUtf8(v.getUtf8()); }

void ClsHttpResponse::put_DomainUtf8(const char *v)
{
    CritSecExitor cs(this);
    m_domain.setString(v ? v : "");
}

// Gathers the cookies first if that has not happened yet. The result stays the property of
// m_cookies and may be null, so callers test it and use it while they hold the lock.
_vmCookie *ClsHttpResponse::cookieAt(int index, LogBase &log)
{
    checkFetchCookies(log);
    return static_cast<_vmCookie *>(m_cookies.elementAt(index));
}

int ClsHttpResponse::get_NumCookies()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NumCookies");
    checkFetchCookies(m_log);
    return m_cookies.getSize();
}

namespace {
// The member pointer selects which text field of the cookie is read, so one routine serves name,
// value, domain, path and expiry. A null cookie gives false; an empty field gives false only when
// nonEmpty is set.
bool fieldText(_vmCookie *c, StringBuffer _vmCookie::*field, bool nonEmpty, XString &out)
{
    out.clear();
    if (!c || (nonEmpty && (c->*field).getSize() == 0))
        return false;
    out.setFromUtf8((c->*field).getString());
    return true;
}
} // namespace

bool ClsHttpResponse::cookieText(int index, StringBuffer _vmCookie::*field, bool nonEmpty, const char *method,
                                 XString &out)
{
    CritSecExitor cs(this);
    if (method) {
        // The context lives until the return expression has been evaluated, so whatever the
        // gathering logs falls under the method's name.
        LogContextExitor ctx(*this, method);
        return fieldText(cookieAt(index, m_log), field, nonEmpty, out);
    }
    LogNull quiet;
    return fieldText(cookieAt(index, quiet), field, nonEmpty, out);
}

bool ClsHttpResponse::GetCookieName(int index, XString &out)
{
    return cookieText(index, &_vmCookie::m_name, true, "GetCookieName", out);
}

// A cookie whose value is empty gives false here, just like a missing cookie. GetCookieValueByName
// tells the two apart, returning true with empty text for the first.
bool ClsHttpResponse::GetCookieValue(int index, XString &out)
{
    return cookieText(index, &_vmCookie::m_value, true, "GetCookieValue", out);
}

// Names are compared without regard to case and the first match in list order wins, so a second
// cookie of the same name, say for another path, can only be reached by index.
bool ClsHttpResponse::GetCookieValueByName(XString &name, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieValueByName");
    out.clear();
    checkFetchCookies(m_log);
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        _vmCookie *c = static_cast<_vmCookie *>(m_cookies.elementAt(i));
        if (c && c->m_name.equalsIgnoreCase(name.getUtf8())) {
            out.setFromUtf8(c->m_value.getString());
            return true;
        }
    }
    return false;
}

bool ClsHttpResponse::GetCookieDomain(int index, XString &out)
{
    return cookieText(index, &_vmCookie::m_domain, false, nullptr, out);
}

bool ClsHttpResponse::GetCookiePath(int index, XString &out)
{
    return cookieText(index, &_vmCookie::m_path, false, nullptr, out);
}

bool ClsHttpResponse::GetCookieExpiresStr(int index, XString &out)
{
    return cookieText(index, &_vmCookie::m_expire, false, nullptr, out);
}

bool ClsHttpResponse::GetCookieExpires(int index, VelmoraSysTime &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieExpires");
    _vmCookie *c = cookieAt(index, m_log);
    if (!c)
        return false;
    // True means that the cookie exists. One without a readable expiry, such as a session cookie,
    // still gives true, with out cleared.
    if (!out.setFromRfc822String(c->m_expire.getString(), m_log))
        out.clear();
    return true;
}

// With "a=1&b&c%20d=x%3Dy", the name "c d" gives true and "x=y", "b" gives true and empty text,
// and "e" gives false. When a name is repeated, the first piece decides.
bool ClsHttpResponse::UrlEncParamValue(XString &encoded, XString &name, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UrlEncParamValue");
    LogContextExitor inner(m_log, "urlEncParamValue");
    out.clear();
    StringBuffer text(encoded.getUtf8());
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    text.split(pieces, '&', false, false);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer *p = pieces.sbAt(i);
        if (!p)
            continue;
        StringBuffer n, v;
        const char *s = p->getString();
        const char *eq = strchr(s, '=');
        if (eq) {
            n.appendN(s, (unsigned)(eq - s));
            v.append(eq + 1);
        } else {
            n.append(s);
        }
        // Decoding comes after the split at "&" and at the first "=". Decoded earlier, a "%26" or
        // "%3D" inside a name or value would be taken for a separator.
        _vmUrlEncode::urlDecodeSb(n);
        if (!n.equals(name.getUtf8()))
            continue;
        if (eq) {
            _vmUrlEncode::urlDecodeSb(v);
            out.setFromUtf8(v.getString());
        }
        return true;
    }
    return false;
}

} // namespace velmora
