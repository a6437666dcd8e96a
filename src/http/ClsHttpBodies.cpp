// The requests with bodies of the HTTP object: text, bytes, files, JSON, XML, form parameters
// and whole request objects, sent through the full exchange (HttpFullExchange.cpp), with the
// response as text or as a response object.
//
// Outcome rule: a call succeeds only when the final response was read whole. A failure after
// the status line (a body cut off, a framing error, a failed gunzip) fails it with the reason
// logged; the early answer of a server to an upload (a 413 while the body was going out) and
// a whole final response that ends the exchange otherwise (a final 401 or 407) still give
// their response object. The bool methods also fail on a status of 400 or more.
//
// The Host field that completes a request names the port only when it is not the scheme's
// default, with an IPv6 literal in brackets (RFC 9110 section 7.2).
#include <cstring>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/VelmoraCritSec.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpConnection.h"
#include "http/HttpRequestModel.h"
#include "net/UrlObject.h"
#include "net/VelmoraUrl.h"
#include "json/ClsJsonObject.h"
#include "net/SocketParams.h"
#include "system/FileSys.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Largest request body, in bytes, that still sets m_percentDoneOnReceive; the tests include the
// limit, so 8192 sets the flag and 8193 clears it. The flag lives in m_ctl and outlasts a call, so
// a request path has to set it before its exchange or it inherits the value of the request before.
const unsigned kSmallBody = 8192;

} // namespace

// Trims and substitutes variables in the copy url, so the caller's urlIn stays as given, and then
// parses that copy into u. On false, u must not be used.
bool ClsHttp::prepareUrl(XString &urlIn, XString &url, UrlObject &u, LogBase &log)
{
    url.copyFromX(urlIn);
    url.trim2();
    substituteUrlVars(url);
    if (!u.loadHttpUrlUtf8(url.getUtf8(), log)) {
        log.LogError("Failed.");
        return false;
    }
    return true;
}

// Completes a request with the fields of the object, then with Host and Accept-Encoding where they
// are still absent. Call it after the request's own fields are set and before the exchange,
// because the Accept-Encoding test looks at what the request holds by then.
void ClsHttp::finalizeRequestHeader(_vmHttpRequest &req, const StringBuffer &host, int port, bool tls, LogBase &log)
{
    LogContextExitor ctx(log, "finalizeRequestHeader");
    MimeHeader &h = m_ctl.m_requestHeaders;
    // Set when the object's own headers hold a Host field in any letter case; the automatic one is
    // then left out.
    bool hostSet = false;
    StringBuffer name, value;
    for (int i = 0; i < h.getNumFields(); ++i) {
        // The two buffers serve all fields in turn, so they are emptied first. A field whose name
        // can't be read is skipped.
        name.clear();
        value.clear();
        if (!h.getFieldNameUtf8(i, name))
            continue;
        h.getFieldValueUtf8(i, value);
        if (name.equalsIgnoreCase("host"))
            hostSet = true;
        req.setHeaderFieldUtf8(name.getString(), value.getString(), true, log);
    }
    // With TLS, example.com on port 8443 gives "example.com:8443", while port 443 gives just
    // "example.com".
    if (!hostSet && m_ctl.m_addHostHeader) {
        if (log.m_verboseLogging)
            log.LogInfo("Auto-adding Host header.");
        StringBuffer hv;
        VelmoraUrl::appendHostPort(hv, host, port, tls);
        req.m_host.setString(hv);
    }
    // The object's headers were copied above, so an Accept-Encoding set there wins over
    // m_allowGzip. Without one, gzip is offered or the field is given an empty value, which in
    // HTTP asks for no content coding.
    if (!req.hasHeaderField("Accept-Encoding")) {
        if (m_ctl.m_allowGzip)
            req.setHeaderFieldUtf8("Accept-Encoding", "gzip", true, log);
        else
            req.setHeaderFieldUtf8("Accept-Encoding", "", true, log);
    }
}

// Runs one exchange on a pooled connection. True means that a whole final response arrived,
// whatever its status; judging the status is left to the callers. It changes m_ctl users' shared
// state such as m_lastResponseBody, so the object's lock should be held.
bool ClsHttp::fullRequest(const StringBuffer &host, int port, bool tls, bool ipv6, _vmHttpRequest &req,
                          HttpResult &result, DataBuffer &body, bool background, ProgressEvent *ev, LogBase &log)
{
    (void)background;
    LogContextExitor ctx(log, "fullRequest");
    if (!checkObjectValidity())
        return false;
    addNtlmAuthWarningIfNeeded(log);
    // What an earlier call left is dropped before anything can fail, so a failed connection
    // doesn't show the previous response as its own.
    result.clearHttpResultAll();
    result.m_lastRequestHeader.clear();
    m_lastResponseBody.clear();
    body.clear();
    req.m_header.m_allowHeaderFolding = m_ctl.m_allowHeaderFolding;
    HttpConnection *conn = m_pool.findAddHttpConn(host, port, tls, false, m_ctl, *this, log);
    if (!conn)
        return false;
    HttpConnRef ref(conn);
    if (!conn->isValidConn()) {
        log.LogError("Invalid HTTP connection object.");
        log.LogDataLong("calledFrom", 101);
        return false;
    }
    conn->setSessionLogFilename(m_pool.m_sessionLogFilename);
    // The monitor belongs to the route object, which must outlive the exchange: the socket
    // parameters carry the monitor, and the route is used again below to report success. ev is
    // null on a background run.
    ProgressRoute progress(*this, ev);
    ProgressMonitor *pm = progress.pm();
    if (log.m_verboseLogging)
        req.logRequest(log);
    SocketParams sp(pm);
    bool ok = conn->a_synchronousRequest(m_pool, m_ctl, *this, host, port, tls, ipv6, req, result, body, sp, log);
    // sp is local, so the reason is copied out here, after a success as well as after a failure.
    m_connectFailReason = sp.m_connectFailReason;
    conn->m_lastActivityTick = Psdk::getTickCount();
    // Tested before ok is corrected below, so an exchange that ended badly clears unconnected
    // entries from the pool even when its response arrived whole.
    if (!ok)
        m_pool.removeNonConnected(log);
    // A final 401, for example, can come back with ok false and m_responseComplete true. Turning
    // ok to true here lets fullRequestC hand out the response object, while fullRequestDb still
    // refuses it for its status.
    if (!ok && result.m_responseComplete) {
        // A whole final response: the caller decides on its status.
        log.LogDataLong("responseStatusCode", result.m_responseHeader.getStatusCode());
        ok = true;
    }
    if (ok)
        progress.succeeded(log);
    log.LogDataLong("success", ok ? 1 : 0);
    return ok;
}

// The form for methods that return a bool: a status of 399 passes and 400 fails. On a bad status,
// result and body keep what the server sent, which binaryRequestX uses to save the error text.
bool ClsHttp::fullRequestDb(UrlObject &u, _vmHttpRequest &req, HttpResult &result, DataBuffer &body, bool background,
                            ProgressEvent *ev, LogBase &log)
{
    bool ok = fullRequest(u.m_host, u.m_port, u.m_ssl, u.m_ipv6, req, result, body, background, ev, log);
    // Text calls pass m_lastResult itself as the result, and then there is nothing to copy. For
    // another result the request header is copied even after a failure, so the object still shows
    // what was last sent.
    if (&result != &m_lastResult)
        m_lastResult.copyLastRequestHeader(result);
    if (!ok)
        return false;
    int status = result.m_responseHeader.getStatusCode();
    if (status >= 400) {
        log.LogDataLong("responseStatus", status);
        return false;
    }
    return true;
}

// The form for methods that return a response object. Null means that the object couldn't be made
// or no whole response arrived; a 404 or 500 still gives an object, so the status has to be read
// from it. The caller owns the reference returned.
ClsHttpResponse *ClsHttp::fullRequestC(UrlObject &u, _vmHttpRequest &req, bool background, ProgressEvent *ev,
                                       LogBase &log)
{
    ClsHttpResponse *resp = ClsHttpResponse::createNewCls();
    if (!resp)
        return nullptr;
    // The exchange writes straight into the response object, so header and body need no copy
    // afterwards.
    bool ok = fullRequest(u.m_host, u.m_port, u.m_ssl, u.m_ipv6, req, resp->GetResult(), resp->GetResponseDb(),
                          background, ev, log);
    // Must come before the failure branch, which releases the object that holds this header.
    m_lastResult.copyLastRequestHeader(resp->GetResult());
    if (!ok) {
        resp->deleteSelf();
        return nullptr;
    }
    resp->put_DomainUtf8(u.m_host.getString());
    return resp;
}

// Keeps the body of a failed call as text. A body over kMaxKeptBody is kept only with
// m_keepResponseBody on; otherwise the early return leaves m_lastResponseBody as it is, already
// emptied by fullRequest. When the URL was refused before any exchange, the body is empty and the
// clear below removes the older text.
void ClsHttp::saveLastResponseBody(HttpResult &result, DataBuffer &body, LogBase &log)
{
    if (!m_keepResponseBody && body.getSize() > kMaxKeptBody)
        return;
    StringBuffer cs;
    result.getCharset(cs);
    m_lastResponseBody.clear();
    if (cs.getSize()) {
        XString charset;
        charset.setFromUtf8(cs.getString());
        ClsBase::dbToXString(charset, body, m_lastResponseBody, log);
    } else {
        // The length is passed along because the body is raw bytes and may hold zero bytes or lack
        // a terminator.
        m_lastResponseBody.appendAnsiN((const char *)body.getData2(), body.getSize());
    }
}

// The response body as text in its charset (ANSI when it names none).
static void responseText(HttpResult &result, DataBuffer &body, XString &out, LogBase &log)
{
    StringBuffer cs;
    result.getCharset(cs);
    if (cs.getSize()) {
        XString charset;
        charset.setFromUtf8(cs.getString());
        ClsBase::dbToXString(charset, body, out, log);
    } else {
        // Appends, so out must come in empty; both callers clear it before the request starts.
        out.appendAnsiN((const char *)body.getData2(), body.getSize());
    }
}

// Builds, completes and sends a request with a text body, with m_lastResult as its result. out is
// emptied first and filled only after a status below 400; the body of an error response goes away
// with the local buffer and, unlike in binaryRequestX, isn't saved here.
bool ClsHttp::fullRequestText(const char *verb, XString &urlIn, XString &text, XString &charset,
                              XString &contentType, bool md5, bool gzip, XString &out, bool background,
                              ProgressEvent *ev, LogBase &log)
{
    addNtlmAuthWarningIfNeeded(log);
    out.clear();
    XString url;
    UrlObject u;
    if (!prepareUrl(urlIn, url, u, log))
        return false;
    _vmHttpRequest req;
    if (!req.buildTextRequest(verb, u, text, charset, contentType, md5, gzip, log))
        return false;
    finalizeRequestHeader(req, u.m_host, u.m_port, u.m_ssl, log);
    DataBuffer body;
    if (!fullRequestDb(u, req, m_lastResult, body, background, ev, log))
        return false;
    responseText(m_lastResult, body, out, log);
    return true;
}

// The body comes in one of two forms: bytes with a null filePath, or a file path with an empty
// buffer, as PFile passes it. False can mean a bad URL, a failed build, a broken exchange or a
// status of 400 or more; pBinary tells the last case apart through m_responseComplete.
bool ClsHttp::binaryRequest(const char *verb, XString &urlIn, const char *filePath, DataBuffer &bytes,
                            XString &contentType, bool md5, bool gzip, HttpResult &result, DataBuffer &respBody,
                            bool background, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "binaryRequest");
    // Emptied before the URL is checked, so a refused URL doesn't leave old bytes that could be
    // taken for the response.
    respBody.clear();
    XString url;
    UrlObject u;
    if (!prepareUrl(urlIn, url, u, log))
        return false;
    _vmHttpRequest req;
    if (!req.buildBinaryRequest(verb, u, filePath, bytes, contentType, md5, gzip, log)) {
        log.LogError("Failed.");
        return false;
    }
    finalizeRequestHeader(req, u.m_host, u.m_port, u.m_ssl, log);
    bool ok = fullRequestDb(u, req, result, respBody, background, ev, log);
    if (!ok)
        log.LogError("Failed.");
    return ok;
}

// Turns the response of binaryRequest into text. On success the text goes to out and, within the
// size limit, to m_lastResponseBody; on failure out stays empty and the body goes through
// saveLastResponseBody.
bool ClsHttp::binaryRequestX(const char *verb, XString &url, const char *filePath, DataBuffer &bytes,
                             XString &contentType, bool md5, bool gzip, HttpResult &result, XString &out,
                             bool background, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "binaryRequestX");
    out.clear();
    DataBuffer body;
    bool ok = binaryRequest(verb, url, filePath, bytes, contentType, md5, gzip, result, body, background, ev, log);
    if (ok) {
        responseText(result, body, out, log);
        // The limit is applied to the UTF-8 size of the text here but to the raw bytes in
        // saveLastResponseBody. One Latin-1 byte above 127 counts as two here, so the same body
        // can fall on different sides of the limit.
        if (m_keepResponseBody || out.getSizeUtf8() <= kMaxKeptBody)
            m_lastResponseBody.copyFromX(out);
    } else {
        // Lets the application read the server's error text although the call itself returns
        // false.
        saveLastResponseBody(result, body, log);
    }
    return ok;
}

// ---- Text responses ----

bool ClsHttp::postBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                         bool background, ProgressEvent *ev, LogBase &log)
{
    m_ctl.m_percentDoneOnReceive = bytes.getSize() <= kSmallBody;
    bool ok = binaryRequestX("POST", url, nullptr, bytes, contentType, md5, gzip, m_lastResult, out, background, ev,
                             log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::putBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                        bool background, ProgressEvent *ev, LogBase &log)
{
    log.LogDataX("url", url);
    // A PUT clears the flag whatever its size; kSmallBody isn't consulted.
    m_ctl.m_percentDoneOnReceive = false;
    bool ok = binaryRequestX("PUT", url, nullptr, bytes, contentType, md5, gzip, m_lastResult, out, background, ev,
                             log);
    logSuccessFailure(ok);
    return ok;
}

// Common locked part of PostBinary and PutBinary. The method name does two jobs: it names the log
// context, and only the exact text "PutBinary" selects PUT, so another name would be sent as a
// POST.
bool ClsHttp::binaryText(const char *method, XString &url, DataBuffer &bytes, XString &contentType, bool md5,
                         bool gzip, XString &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    // Refuses the call while a background task is running. On the background thread itself the
    // check passes, since t_bgRunning is this object; otherwise the diverted request would refuse
    // itself.
    if (!checkBgTaskRunning(m_log))
        return false;
    if (strcmp(method, "PutBinary") == 0)
        return putBinary(url, bytes, contentType, md5, gzip, out, false, ev, m_log);
    return postBinary(url, bytes, contentType, md5, gzip, out, false, ev, m_log);
}

bool ClsHttp::PostBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                         ProgressEvent *ev)
{
    // The divert comes before the lock and log context of the normal path. Id and argument order
    // must agree with case 5 of runBgRequest, which reads url at 0, bytes at 1, contentType at 2
    // and the two flags at 3 and 4. out isn't passed, as the text goes to the background record.
    HTTP_BG_BOOL(5, "PostBinary", url, bytes, contentType, md5, gzip);
    return binaryText("PostBinary", url, bytes, contentType, md5, gzip, out, ev);
}

bool ClsHttp::PutBinary(XString &url, DataBuffer &bytes, XString &contentType, bool md5, bool gzip, XString &out,
                        ProgressEvent *ev)
{
    // Same argument layout as id 5, since runBgRequest reads both in one shared case.
    HTTP_BG_BOOL(8, "PutBinary", url, bytes, contentType, md5, gzip);
    return binaryText("PutBinary", url, bytes, contentType, md5, gzip, out, ev);
}

bool ClsHttp::PutText(XString &url, XString &text, XString &charset, XString &contentType, bool md5, bool gzip,
                      XString &out, ProgressEvent *ev)
{
    // runBgRequest reads the four strings at 0 to 3 and the flags at 4 and 5, so a parameter added
    // or moved here must be moved there too.
    HTTP_BG_BOOL(9, "PutText", url, text, charset, contentType, md5, gzip);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PutText");
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("url", url);
    m_log.LogDataX("charset", charset);
    m_log.LogDataX("contentType", contentType);
    m_log.LogDataBool("bMd5", md5);
    m_log.LogDataBool("bGzip", gzip);
    out.clear();
    m_ctl.m_percentDoneOnReceive = false;
    bool ok = fullRequestText("PUT", url, text, charset, contentType, md5, gzip, out, false, ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Common part of XmlRpc and XmlRpcPut. method only names the log context, where XmlRpc appears as
// "XmlRpcPost"; verb decides how the request is sent.
bool ClsHttp::xmlRpc(const char *method, const char *verb, XString &url, XString &xml, XString &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("url", url);
    out.clear();
    // Only a POST can set the flag: 8192 bytes of XML set it, 8193 clear it, and a PUT clears it
    // at any size.
    m_ctl.m_percentDoneOnReceive = strcmp(verb, "POST") == 0 && xml.getSizeUtf8() <= kSmallBody;
    StringBuffer cs8;
    // The charset is looked up in the XML itself, so that the bytes sent agree with what the
    // document declares. When none is found, utf-8 is used, the default of XML.
    DataBuffer::getXmlCharset2(xml.getUtf8(), cs8);
    XString charset, ct;
    charset.setFromUtf8(cs8.getSize() ? cs8.getString() : "utf-8");
    ct.setFromUtf8("text/xml");
    bool ok = fullRequestText(verb, url, xml, charset, ct, false, false, out, false, ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::XmlRpc(XString &url, XString &xml, XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(16, "XmlRpc", url, xml);
    return xmlRpc("XmlRpcPost", "POST", url, xml, out, ev);
}

bool ClsHttp::XmlRpcPut(XString &url, XString &xml, XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(17, "XmlRpcPut", url, xml);
    return xmlRpc("XmlRpcPut", "PUT", url, xml, out, ev);
}

// ---- Response objects ----

ClsHttpResponse *ClsHttp::pBinary(const char *verb, XString &url, const char *filePath, DataBuffer &bytes,
                                  long long bodySize, XString &contentType, bool md5, bool gzip, bool background,
                                  ProgressEvent *ev, LogBase &log)
{
    // Made before the request so that the exchange can write straight into it; from here on each
    // way out either returns it or releases it.
    ClsHttpResponse *resp = ClsHttpResponse::createNewCls();
    if (!resp) {
        log.LogError("Failed.");
        return nullptr;
    }
    // bodySize is a parameter of its own because bytes is empty for a file upload: a file of
    // 1,000,000 bytes would otherwise count as 0 and set the flag. The verb comes from the
    // application, so PUT is matched in any letter case.
    m_ctl.m_percentDoneOnReceive = bodySize <= (long long)kSmallBody && vmStrICmp(verb, "PUT") != 0;
    bool ok = binaryRequest(verb, url, filePath, bytes, contentType, md5, gzip, resp->GetResult(),
                            resp->GetResponseDb(), background, ev, log);
    {
        // binaryRequest keeps its substituted URL to itself, so the substitution is repeated on a
        // copy to find the domain. The caller's url stays unchanged.
        XString u;
        u.copyFromX(url);
        substituteUrlVars(u);
        resp->setDomainFromUrl(u.getUtf8(), log);
    }
    // A status of 400 or more fails the call but keeps the response; a response that did not
    // arrive whole gives none.
    if (!ok && !resp->GetResult().m_responseComplete) {
        resp->deleteSelf();
        logSuccessFailure(false);
        return nullptr;
    }
    // With a 404 the log says failure although the object is returned, so a non-null result here
    // doesn't mean a good status.
    logSuccessFailure(ok);
    return resp;
}

// Converts the text to bytes of the given charset and sends them through pBinary. It serves PText
// and PTextSb, told apart by the method name.
ClsHttpResponse *ClsHttp::pText(const char *method, XString &verb, XString &url, XString &text, XString &charset,
                                XString &contentType, bool md5, bool gzip, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    // PTextSb has no background form and skips the check; the object's lock, which a background
    // run holds throughout, still keeps the two from overlapping.
    if (strcmp(method, "PText") == 0 && !checkBgTaskRunning(m_log))
        return nullptr;
    DataBuffer bytes;
    // A failed conversion is only logged, and the request goes out with whatever bytes then holds.
    // PostXml, in contrast, stops at this point.
    if (!ClsBase::xstringToDb(charset, text, bytes, m_log)) {
        m_log.LogError("Warning: Failed to convert text body to the given charset");
        m_log.LogDataX("charset", charset);
    }
    return pBinary(verb.getUtf8(), url, nullptr, bytes, bytes.getSize(), contentType, md5, gzip, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::PText(XString &verb, XString &url, XString &text, XString &charset, XString &contentType,
                                bool md5, bool gzip, ProgressEvent *ev)
{
    HTTP_BG_OBJ(35, "PText", verb, url, text, charset, contentType, md5, gzip);
    return pText("PText", verb, url, text, charset, contentType, md5, gzip, ev);
}

ClsHttpResponse *ClsHttp::PTextSb(XString &verb, XString &url, ClsStringBuilder &sb, XString &charset,
                                  XString &contentType, bool md5, bool gzip, ProgressEvent *ev)
{
    // The text is copied out before the object's lock is taken, so the request works on this copy
    // and not on the builder.
    XString text;
    sb.copyText(text);
    return pText("PTextSb", verb, url, text, charset, contentType, md5, gzip, ev);
}

ClsHttpResponse *ClsHttp::PBinary(XString &verb, XString &url, DataBuffer &bytes, XString &contentType, bool md5,
                                  bool gzip, ProgressEvent *ev)
{
    // runBgRequest expects verb at 0 and url at 1, then bytes, contentType and the two flags.
    HTTP_BG_OBJ(34, "PBinary", verb, url, bytes, contentType, md5, gzip);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PBinary");
    if (!checkBgTaskRunning(m_log))
        return nullptr;
    return pBinary(verb.getUtf8(), url, nullptr, bytes, bytes.getSize(), contentType, md5, gzip, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::PBinaryBd(XString &verb, XString &url, ClsBinData &bd, XString &contentType, bool md5,
                                    bool gzip, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PBinaryBd");
    // A reference to the object's own buffer and not a copy, so bd must stay alive and unchanged
    // until the call returns.
    DataBuffer &bytes = bd.bytes();
    return pBinary(verb.getUtf8(), url, nullptr, bytes, bytes.getSize(), contentType, md5, gzip, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::PFile(XString &verb, XString &url, XString &localPath, XString &contentType, bool md5,
                                bool gzip, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PFile");
    // A missing or unreadable file ends the call before a connection is opened. The size is needed
    // only for the choice of the percent done flag in pBinary.
    bool ok = true;
    long long size = FileSys::fileSizeUtf8_64(localPath.getUtf8(), nullptr, ok);
    if (!ok || !FileSys::fileExistsUtf8(localPath.getUtf8(), nullptr)) {
        m_log.LogError("Local file does not exist.");
        return nullptr;
    }
    // Stands in for the bytes parameter; the path tells binaryRequest that the body is in the
    // file.
    DataBuffer none;
    return pBinary(verb.getUtf8(), url, localPath.getUtf8(), none, size, contentType, md5, gzip, false, ev, m_log);
}

// Common part of PostJson2 and PostJson3, which hold the lock and have opened the log context. The
// JSON is sent as its UTF-8 bytes without being parsed or checked.
ClsHttpResponse *ClsHttp::postJson(XString &urlIn, XString &contentType, XString &json, bool background,
                                   ProgressEvent *ev, LogBase &log)
{
    log.LogDataX("url", urlIn);
    log.LogDataX("contentType", contentType);
    log.LogDataLong("jsonUtf8Size", (long)json.getSizeUtf8());
    XString url;
    UrlObject u;
    if (!prepareUrl(urlIn, url, u, log))
        return nullptr;
    _vmHttpRequest req;
    req.setRequestVerb("POST");
    StringBuffer path;
    u.getPathWithExtra(path);
    req.setPathUtf8(path.getString());
    DataBuffer body;
    body.append((const unsigned char *)json.getUtf8(), json.getSizeUtf8());
    req.setAltBody(body);
    // The content type of the request is also asked for in the response, so application/json goes
    // out in both fields.
    req.setHeaderFieldUtf8("Accept", contentType.getUtf8(), false, log);
    if (!m_ctl.m_contentEncodingRemoved)
        req.setHeaderFieldUtf8("Content-Encoding", "identity", false, log);
    req.setHeaderFieldUtf8("Content-Type", contentType.getUtf8(), false, log);
    // Runs after the fields above so that the object's own headers are applied last.
    finalizeRequestHeader(req, u.m_host, u.m_port, u.m_ssl, log);
    m_ctl.m_percentDoneOnReceive = json.getSizeUtf8() <= kSmallBody;
    ClsHttpResponse *resp = fullRequestC(u, req, background, ev, log);
    if (resp)
        resp->put_DomainUtf8(u.m_host.getString());
    // Success here means that a whole response came: a 500 is logged as success, whereas pBinary
    // logs a failure for it.
    logSuccessFailure(resp != nullptr);
    return resp;
}

// Takes no lock and makes no divert itself. PostJson2 does both, so a background PostJson is
// recorded under id 31 with this content type as an argument.
ClsHttpResponse *ClsHttp::PostJson(XString &url, XString &json, ProgressEvent *ev)
{
    XString ct;
    ct.setFromUtf8("application/json");
    return PostJson2(url, ct, json, ev);
}

ClsHttpResponse *ClsHttp::PostJson2(XString &url, XString &contentType, XString &json, ProgressEvent *ev)
{
    HTTP_BG_OBJ(31, "PostJson2", url, contentType, json);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PostJson");
    if (!checkBgTaskRunning(m_log))
        return nullptr;
    return postJson(url, contentType, json, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::PostJson3(XString &url, XString &contentType, ClsJsonObject &json, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PostJson");
    StringBuffer text;
    // The JSON is turned into text under the lock and before the URL is looked at; if that fails,
    // nothing is sent.
    if (!json.emitToSb(text, m_log)) {
        logSuccessFailure(false);
        return nullptr;
    }
    XString x;
    x.setFromUtf8(text.getString());
    return postJson(url, contentType, x, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::PostXml(XString &urlIn, XString &xml, XString &charset, ProgressEvent *ev)
{
    HTTP_BG_OBJ(7, "PostXml", urlIn, xml, charset);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PostXml");
    if (!checkBgTaskRunning(m_log))
        return nullptr;
    m_log.LogDataX("url", urlIn);
    m_log.LogDataX("charset", charset);
    XString url;
    UrlObject u;
    if (!prepareUrl(urlIn, url, u, m_log))
        return nullptr;
    DataBuffer bytes;
    // Stops here because XML in the wrong bytes would contradict its declared encoding.
    if (!ClsBase::xstringToDb(charset, xml, bytes, m_log)) {
        m_log.LogError("Failed to convert the XML text to the charset.");
        logSuccessFailure(false);
        return nullptr;
    }
    _vmHttpRequest req;
    req.setRequestVerb("POST");
    req.setHeaderFieldUtf8("Content-Type", "application/xml", false, m_log);
    req.setAltBody(bytes);
    StringBuffer path;
    u.getPathWithExtra(path);
    req.setPathUtf8(path.getString());
    finalizeRequestHeader(req, u.m_host, u.m_port, u.m_ssl, m_log);
    // Measured on the UTF-8 text and not on the converted bytes: 5000 ASCII characters sent as
    // UTF-16 take at least 10000 bytes but count as 5000, so the flag is set.
    m_ctl.m_percentDoneOnReceive = xml.getSizeUtf8() <= kSmallBody;
    ClsHttpResponse *resp = fullRequestC(u, req, false, ev, m_log);
    if (resp)
        resp->put_DomainUtf8(u.m_host.getString());
    logSuccessFailure(resp != nullptr);
    return resp;
}

// Works on the model inside the caller's request object, so the URL data, the POST verb and the
// content type stay in that object after the call. Verb and content type are set after the URL is
// applied and so have the last word.
ClsHttpResponse *ClsHttp::postUrlEncodedInner(XString &url, UrlObject &u, ClsHttpRequest &request, ProgressEvent *ev,
                                              LogBase &log)
{
    request.setFromUrlUtf8(url.getUtf8(), false, log);
    _vmHttpRequest &req = request.requestModel();
    req.setRequestVerb("POST");
    req.setHeaderFieldUtf8("Content-Type", "application/x-www-form-urlencoded", false, log);
    ClsHttpResponse *resp = fullRequestC(u, req, false, ev, log);
    if (resp)
        resp->put_DomainUtf8(u.m_host.getString());
    return resp;
}

ClsHttpResponse *ClsHttp::PostUrlEncoded(XString &urlIn, ClsHttpRequest &request, ProgressEvent *ev)
{
    // The background record holds a request object as text, so the XML must exist before the
    // divert. Later changes to the object then don't reach the background run. Without UseBgThread
    // the work is saved and the string stays empty.
    XString bgRequestXml;
    if (get_UseBgThread())
        request.ToXml(bgRequestXml);
    HTTP_BG_OBJ(6, "PostUrlEncoded", urlIn, bgRequestXml);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PostUrlEncoded");
    if (!checkBgTaskRunning(m_log))
        return nullptr;
    m_log.LogDataX("url", urlIn);
    request.logRequest(m_log);
    m_ctl.m_percentDoneOnReceive = true;
    XString url;
    UrlObject u;
    ClsHttpResponse *resp = prepareUrl(urlIn, url, u, m_log) ? postUrlEncodedInner(url, u, request, ev, m_log) : nullptr;
    logSuccessFailure(resp != nullptr);
    return resp;
}

// Form for internal callers: it takes no lock, makes no divert, and uses the URL as given, without
// trimming or variable substitution. Logging the final outcome is left to the caller as well.
ClsHttpResponse *ClsHttp::postUrlEncodedUtf8(XString &url, ClsHttpRequest &request, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "postUrlEncodedUtf8");
    m_ctl.m_percentDoneOnReceive = true;
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), log)) {
        log.LogError("Failed.");
        return nullptr;
    }
    return postUrlEncodedInner(url, u, request, ev, log);
}

// Posts a ready text body without setting a content type itself. Like postUrlEncodedUtf8 it leaves
// the lock, the URL substitution and the final log entry to its caller.
ClsHttpResponse *ClsHttp::postBody(XString &urlIn, XString &bodyText, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "postBody");
    log.LogDataX("url", urlIn);
    UrlObject u;
    if (!u.loadHttpUrlUtf8(urlIn.getUtf8(), log))
        return nullptr;
    _vmHttpRequest req;
    req.setRequestVerb("POST");
    req.setAltBodyText(bodyText.getUtf8());
    StringBuffer path;
    u.getPathWithExtra(path);
    req.setPathUtf8(path.getString());
    finalizeRequestHeader(req, u.m_host, u.m_port, u.m_ssl, log);
    m_ctl.m_percentDoneOnReceive = bodyText.getSizeUtf8() <= kSmallBody;
    ClsHttpResponse *resp = fullRequestC(u, req, false, ev, log);
    if (resp)
        resp->put_DomainUtf8(u.m_host.getString());
    return resp;
}

ClsHttpResponse *ClsHttp::SynchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest &request,
                                             ProgressEvent *ev)
{
    if (!checkObjectValidity())
        return nullptr;
    XString bgRequestXml;
    if (get_UseBgThread())
        request.ToXml(bgRequestXml);
    // The XML stands at index 3, behind domain, port and tls; runBgRequest uses that index for id
    // 15 and index 1 for id 6.
    HTTP_BG_OBJ(15, "SynchronousRequest", domain, port, tls, bgRequestXml);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SynchronousRequest");
    if (!checkBgTaskRunning(m_log))
        return nullptr;
    m_log.LogDataX("domain", domain);
    StringBuffer host(domain.getUtf8());
    host.trim2();
    StringBuffer lower(host);
    lower.toLowerCase();
    if (lower.containsSubstring("http://") || lower.containsSubstring("https://")) {
        m_log.LogError("The 1st argument to the SynchronousRequest method should contain just the domain, NOT the "
                       "entire URL.");
        logSuccessFailure(false);
        return nullptr;
    }
    // Lets "example.com/" pass as "example.com".
    host.removeCharOccurances('/');
    m_log.LogDataLong("port", port);
    m_log.LogDataBool("ssl", tls);
    XString orig;
    request.getOriginalUrl(orig);
    if (!orig.isEmpty())
        m_log.LogDataX("originallySetFromUrl", orig);
    request.logRequest(m_log);
    bool ipv6 = false;
    // A colon anywhere means IPv6, so a port must be given in its own argument and never in the
    // domain. "[2001:db8::1]" becomes "2001:db8::1", the bare form handed to the connection.
    if (host.containsChar(':')) {
        m_log.LogInfo("Assuming an ipv6 address because the domain contains a ':' char.");
        ipv6 = true;
        host.removeCharOccurances('[');
        host.removeCharOccurances(']');
    }
    if (m_log.m_verboseLogging) {
        m_log.LogDataLong("readTimeout", get_ReadTimeout());
        m_log.LogDataLong("connectTimeout", get_ConnectTimeout());
    }
    unsigned int t0 = Psdk::getTickCount();
    ClsHttpResponse *resp = ClsHttpResponse::createNewCls();
    if (!resp) {
        logSuccessFailure(false);
        return nullptr;
    }
    _vmHttpRequest &req = request.requestModel();
    // Starts as true and is cleared only for a POST or PUT whose estimated size is over 8192
    // bytes; a GET keeps it set.
    m_ctl.m_percentDoneOnReceive = true;
    StringBuffer verb;
    req.getRequestVerb(verb);
    if (verb.equalsIgnoreCase("POST") || verb.equalsIgnoreCase("PUT")) {
        long long approx = req.m_data.computeRequestDataSize(req.getRqdType(false, m_log), m_log);
        if (m_log.m_verboseLogging)
            m_log.LogDataInt64("approxRequestSize", approx);
        if (approx > (long long)kSmallBody)
            m_ctl.m_percentDoneOnReceive = false;
    }
    // Calls fullRequest directly because there is no parsed URL to give fullRequestC. The steps
    // that method would do, copying the request header, setting the domain and releasing the
    // object on failure, are therefore done here.
    bool ok = fullRequest(host, port, tls, ipv6, req, resp->GetResult(), resp->GetResponseDb(), false, ev, m_log);
    m_lastResult.copyLastRequestHeader(resp->GetResult());
    resp->put_DomainUtf8(host.getString());
    if (!ok) {
        resp->deleteSelf();
        resp = nullptr;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 gives
    // 16.
    m_log.LogDataUint32("totalTime", Psdk::getTickCount() - t0);
    logSuccessFailure(ok);
    return resp;
}

} // namespace velmora
