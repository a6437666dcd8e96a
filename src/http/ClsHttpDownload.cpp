// ClsHttp: the quick requests into bytes, builders and response objects, the in-memory
// downloads (DownloadBd, DownloadSb, DownloadHash, ResumeDownloadBd) and the file downloads
// (Download, DownloadAppend, ResumeDownload).
//
// A resume (into a file or a binary-data object) accepts a 206 whose Content-Range starts
// at the resume point, which appends, or a 200, which replaces the content from the start;
// any other answer fails and leaves the content as it was. The resume point holds for the
// one call. DownloadHash fails for a hash name it does not know.
#include "http/ClsHttp.h"

#include <unistd.h>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "crypto/Hash.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpBodyDigest.h"
#include "http/HttpConnPool.h"
#include "http/HttpConnection.h"
#include "http/HttpRequestModel.h"
#include "http/HttpResponseHeader.h"
#include "net/UrlObject.h"
#include "net/SocketParams.h"
#include "system/Psdk.h"

namespace velmora {

namespace {


// Clears the resume point when a resumed in-memory download ends.
struct ResumePointScope {
    // A reference, not a copy, so the reset reaches the live control object. The scope must not
    // outlive that object.
    HttpControl &ctl;
    // Running in the destructor covers the early returns too. A resume point left behind would
    // affect later requests made with the same control object.
    ~ResumePointScope() { ctl.m_resumePoint = 0; }
};

} // namespace

// The shared core of the in-memory requests. It reports whether the exchange worked and does not
// judge the status, so callers that treat 404 as a failure must test for it themselves. body is
// emptied at the start and again on failure, so never pass a buffer whose old content is still
// needed.
bool ClsHttp::quickRequestDb(const char *verb, XString &urlIn, HttpResult &result, DataBuffer &body,
                             ProgressMonitor *pm, LogBase &log, _vmOutput *sink)
{
    // Callers such as bytesGet() already hold this lock, so it has to be re-entrant.
    CritSecExitor cs(this);
    addNtlmAuthWarningIfNeeded(log);
    XString url;
    url.copyFromX(urlIn);
    url.trim2();
    result.clearHttpResult();
    m_lastResponseBody.clear();
    body.clear();
    LogContextExitor ctx(log, "quickRequestDb");
    log.LogDataX("url", url);
    if (!m_pool.m_sessionLogFilename.isEmpty())
        log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
    // result may be m_lastResult itself, as in bytesGet(), or belong to a response object, as in
    // quickRequestObj(). Clearing both keeps an older answer from showing through in the second
    // case.
    m_lastResult.clearHttpResultAll();
    // Substitution comes before the URL is parsed, so that the connection is looked up for the
    // final address.
    substituteUrlVars(url);
    UrlObject u;
    HttpConnection *conn = getHttpConnectionByUrl(url.getUtf8(), u, log);
    if (!conn)
        return false;
    HttpConnRef ref(conn);
    SocketParams sp(pm);
    bool ok = conn->a_quickReq(m_pool, u, verb, m_ctl, *this, body, result, sp, log, sink);
    // Copied whether or not the request worked, so that the reason always belongs to the latest
    // attempt.
    m_connectFailReason = sp.m_connectFailReason;
    if (ok && pm)
        pm->consumeRemaining(log);
    if (!ok) {
        m_pool.removeNonConnected(log);
        // Nothing of a failed exchange is handed on, and what it read is freed at once.
        body.clearWithDeallocate();
    }
    // Keeps a text copy for get_LastResponseBody(). Bodies above kMaxKeptBody are skipped unless
    // m_keepResponseBody is set, and a failed exchange never gets here because its body was just
    // emptied.
    if (body.getSize() && (m_keepResponseBody || body.getSize() <= kMaxKeptBody)) {
        int status = result.m_responseHeader.getStatusCode();
        StringBuffer ct;
        result.m_responseHeader.getHeaderFieldUtf8("Content-Type", ct);
        bool textual = ct.containsSubstringNoCase("text") || ct.containsSubstringNoCase("xml") ||
                       ct.containsSubstringNoCase("json");
        // Any body outside 200 to 299 is kept, since it may explain the error; a successful one
        // only if its type looks textual. A 404 with image/png is kept, a 200 with image/png is
        // not, and a 200 with application/json is.
        if (status < 200 || status > 299 || textual) {
            StringBuffer cset;
            result.getCharset(cset);
            XString charset;
            // A response that names no charset is read as utf-8.
            charset.setFromUtf8(cset.getSize() ? cset.getString() : "utf-8");
            ClsBase::dbToXString(charset, body, m_lastResponseBody, log);
        }
    }
    return ok;
}

// Wraps quickRequestDb() for callers that want bytes only. It adds the status check: an answer of
// 400 or above counts as failure even though the exchange worked, so an error page is never handed
// over as the content.
bool ClsHttp::bytesGet(const char *method, XString &url, DataBuffer &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (!checkBgTaskRunning(m_log))
        return false;
    m_lastResult.clearHttpResultAll();
    m_log.LogDataX("url", url);
    m_ctl.m_percentDoneOnReceive = true;
    ProgressRoute progress(*this, ev);
    bool ok = quickRequestDb("GET", url, m_lastResult, out, progress.pm(), m_log);
    if (ok && m_lastResult.m_responseHeader.getStatusCode() >= 400) {
        m_log.LogDataLong("responseStatus", m_lastResult.m_responseHeader.getStatusCode());
        ok = false;
        out.clearWithDeallocate();  // a failed call leaves its output empty
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::QuickGet(XString &url, DataBuffer &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(11, "QuickGet", url);
    return bytesGet("QuickGet", url, out, ev);
}

bool ClsHttp::QuickGetBd(XString &url, ClsBinData &bd, ProgressEvent *ev)
{
    // The object's own buffer is the output, so its earlier content is lost once the request
    // starts, even if the request then fails.
    return bytesGet("QuickGetBd", url, bd.bytes(), ev);
}

bool ClsHttp::DownloadBd(XString &url, ClsBinData &bd, ProgressEvent *ev)
{
    // Cleared here as well because bytesGet() can return before the request starts, when
    // checkBgTaskRunning() refuses. Without this line that exit would leave the old data in place.
    bd.bytes().clear();
    return bytesGet("DownloadBd", url, bd.bytes(), ev);
}

bool ClsHttp::QuickGetSb(XString &url, ClsStringBuilder &sb, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    sb.text().clear();
    XString out;
    bool ok = quickStr("QuickGetSb", "GET", url, out, ev);
    // Not conditional on ok: sb receives whatever quickStr() left in out, in place of its former
    // text.
    sb.text().copyFromX(out);
    return ok;
}

bool ClsHttp::DownloadSb(XString &url, XString &charset, ClsStringBuilder &sb, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    DataBuffer body;
    // The raw bytes go into a local buffer first, so sb keeps its text if the download or the
    // conversion fails.
    if (!bytesGet("DownloadSb", url, body, ev))
        return false;
    // Opened only now because bytesGet() has already opened and closed a context of the same name.
    // It also logged the download as a success, so a failed conversion must log its own result.
    LogContextExitor ctx(*this, "DownloadSb");
    XString text;
    if (!ClsBase::dbToXString(charset, body, text, m_log)) {
        m_log.LogError("The file downloaded successfully, but..");
        m_log.LogError("Failed to convert downloaded file from specified charset.");
        m_log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return false;
    }
    // Appends to the text already in sb, whereas QuickGetSb() replaces it.
    sb.text().appendX(text);
    return true;
}

bool ClsHttp::DownloadHash(XString &url, XString &hashAlg, XString &encoding, XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(30, "DownloadHash", url, hashAlg, encoding);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadHash");
    if (!checkBgTaskRunning(m_log))
        return false;
    return downloadHash(url, hashAlg, encoding, out, false, ev, m_log);
}

bool ClsHttp::downloadHash(XString &url, XString &hashAlg, XString &encoding, XString &out, bool /*background*/,
                           ProgressEvent *ev, LogBase &log)
{
    CritSecExitor cs(this);
    addNtlmAuthWarningIfNeeded(log);
    // Cleared before the first check that can fail, so out is empty on each failure path below.
    out.clear();
    log.LogDataX("url", url);
    log.LogDataX("hashAlg", hashAlg);
    log.LogDataX("encoding", encoding);
    // An unknown name is refused before any traffic: the caller asked for a digest it names.
    int hashId = _vmHash::hashId(hashAlg.getUtf8());
    if (hashId == 0 || !_vmHash::isSupported(hashId)) {
        log.LogError("Unknown or unsupported hash algorithm.");
        logSuccessFailure(false);
        return false;
    }
    m_lastResult.clearHttpResultAll();
    m_ctl.m_percentDoneOnReceive = true;
    ProgressRoute progress(*this, ev);
    // The body is digested as it arrives (after its content coding is removed), never kept:
    // any length in constant memory.
    DataBuffer body;
    HttpBodyDigest sink(hashId, m_lastResult, m_ctl.m_maxResponseSize);
    bool ok = quickRequestDb("GET", url, m_lastResult, body, progress.pm(), log, &sink);
    // Without this check the digest of an error page would be returned as if it were that of the
    // requested file.
    if (ok && m_lastResult.m_responseHeader.getStatusCode() >= 400) {
        log.LogDataLong("responseStatus", m_lastResult.m_responseHeader.getStatusCode());
        ok = false;
    }
    if (ok) {
        DataBuffer digest;
        StringBuffer enc;
        // The digest is finished only after the exchange has succeeded, so a broken transfer never
        // yields a hash of partial data. An encoding that encodeDB() rejects also fails the call,
        // and out stays empty.
        ok = sink.finishDigest(digest, log) && digest.encodeDB(encoding.getUtf8(), enc);
        if (ok)
            out.setFromUtf8(enc.getString());
        else
            log.LogError("Failed to digest or encode the downloaded bytes.");
    }
    logSuccessFailure(ok);
    return ok;
}

// Continues from the number of bytes already in bd. With 1000 bytes held, a 206 starting at 1000
// is appended, a 206 starting at 900 is refused, and a 200 replaces all 1000. An empty bd makes
// this a plain download that accepts any 2xx status.
bool ClsHttp::ResumeDownloadBd(XString &url, ClsBinData &bd, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ResumeDownloadBd");
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("url", url);
    // Must be declared before the resume point is set, so that no exit after that can skip the
    // reset.
    ResumePointScope reset{m_ctl};
    DataBuffer &bytes = bd.bytes();
    long long have = (long long)bytes.getSize();
    m_ctl.m_resumePoint = have;
    if (have > 0)
        m_log.LogDataInt64("resumePoint", have);
    m_lastResult.clearHttpResultAll();
    m_ctl.m_percentDoneOnReceive = true;
    ProgressRoute progress(*this, ev);
    // A separate buffer, because quickRequestDb() empties its output at the start. Passing bytes
    // directly would destroy the data that is to be continued.
    DataBuffer body;
    bool ok = quickRequestDb("GET", url, m_lastResult, body, progress.pm(), m_log);
    int status = m_lastResult.m_responseHeader.getStatusCode();
    if (ok && (status < 200 || status > 299)) {
        m_log.LogDataLong("responseStatus", status);
        ok = false;
    }
    if (ok) {
        if (have > 0 && status == 206) {
            long long start = HttpConnection::contentRangeStart(m_lastResult);
            // Bytes from any other offset would leave a gap or an overlap in the middle of the
            // data, so the existing content is kept and the call fails.
            if (start != have) {
                m_log.LogError("The response does not continue the data at its resume point.");
                m_log.LogDataInt64("contentRangeStart", start);
                ok = false;
            } else {
                ok = bytes.append(body);
            }
        } else if (have > 0 && status != 200) {
            m_log.LogError("The response does not continue the data at its resume point.");
            m_log.LogDataLong("responseStatus", status);
            ok = false;
        } else {
            if (have > 0)
                m_log.LogInfo("The server sent the whole content (200): the data is replaced.");
            bytes.clear();
            ok = bytes.append(body);
        }
    }
    if (ok)
        progress.succeeded(m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Response objects ----

ClsHttpResponse *ClsHttp::quickRequestObj(const char *method, const char *verb, XString &url, bool /*background*/,
                                          ProgressEvent *ev, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, method);
    log.LogDataX("url", url);
    log.LogData("verb", verb);
    // Created before the request because result and body are written straight into it.
    ClsHttpResponse *resp = ClsHttpResponse::createNewCls();
    if (!resp) {
        logSuccessFailure(false);
        return nullptr;
    }
    m_ctl.m_percentDoneOnReceive = true;
    ProgressRoute progress(*this, ev);
    bool ok = quickRequestDb(verb, url, resp->GetResult(), resp->GetResponseDb(), progress.pm(), log);
    // Copied before ok is tested, so the last result also reflects a failed request. It has to
    // follow quickRequestDb(), which clears m_lastResult.
    m_lastResult.copyFrom(resp->GetResult());
    if (!ok) {
        // No one else holds the object yet, so it must be released here. On success it passes to
        // the caller.
        resp->deleteSelf();
        logSuccessFailure(false);
        return nullptr;
    }
    // quickRequestDb() trimmed and substituted a copy of its own. The same steps are repeated here
    // so that the domain matches the address actually requested.
    XString u;
    u.copyFromX(url);
    u.trim2();
    substituteUrlVars(u);
    resp->setDomainFromUrl(u.getUtf8(), log);
    logSuccessFailure(true);
    return resp;
}

ClsHttpResponse *ClsHttp::QuickGetObj(XString &url, ProgressEvent *ev)
{
    HTTP_BG_OBJ(12, "QuickGetObj", url);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickGetObj");
    if (!checkBgTaskRunning(m_log))
        return nullptr;
    return quickRequestObj("quickGetObj", "GET", url, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::QuickRequest(XString &verb, XString &url, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickRequest");
    XString v;
    v.copyFromX(verb);
    // Surrounding blanks are dropped, so " PUT " is sent as PUT, and a verb of blanks alone is
    // refused before any request is made.
    v.trim2();
    if (v.isEmpty()) {
        m_log.LogError("No HTTP verb was given.");
        logSuccessFailure(false);
        return nullptr;
    }
    return quickRequestObj("quickRequest", v.getUtf8(), url, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::GetHead(XString &url, ProgressEvent *ev)
{
    HTTP_BG_OBJ(4, "GetHead", url);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHead");
    if (!checkBgTaskRunning(m_log))
        return nullptr;
    return getHead(url, false, ev, m_log);
}

ClsHttpResponse *ClsHttp::getHead(XString &urlIn, bool background, ProgressEvent *ev, LogBase &log)
{
    m_lastResponseBody.clear();
    XString url;
    UrlObject u;
    // Fills both url, used to build the request, and u, whose host, port and SSL flag are used for
    // the header and the connection.
    if (!prepareUrl(urlIn, url, u, log)) {
        logSuccessFailure(false);
        return nullptr;
    }
    _vmHttpRequest req;
    req.setFromFullUrlUtf8(url.getUtf8(), true, log);
    req.setRequestVerb("HEAD");
    // The default header fields, and Host (HTTP/1.1 requires it, RFC 9112 section 3.2); a
    // HEAD carries no content and asks for no particular representation.
    finalizeRequestHeader(req, u.m_host, u.m_port, u.m_ssl, log);
    static const char *const kDropped[] = {"User-Agent", "Accept", "Accept-Language", "Content-Type",
                                           "Content-Length", "Accept-Encoding"};
    // Has to run after finalizeRequestHeader(); removed any earlier, the default fields would be
    // put back.
    for (const char *name : kDropped)
        req.removeHeaderField(name);
    ClsHttpResponse *resp = fullRequestC(u, req, background, ev, log);
    if (resp)
        resp->put_DomainUtf8(u.m_host.getString());
    logSuccessFailure(resp != nullptr);
    return resp;
}

// ---- File downloads ----

bool ClsHttp::Download(XString &url, XString &localPath, ProgressEvent *ev)
{
    HTTP_BG_BOOL(1, "Download", url, localPath);
    // The two flags are append and resume. Download() sets neither, DownloadAppend() sets the
    // first and ResumeDownload() the second; no caller here sets both.
    return fileDownload("Download", url, localPath, false, false, ev);
}

bool ClsHttp::DownloadAppend(XString &url, XString &localPath, ProgressEvent *ev)
{
    HTTP_BG_BOOL(3, "DownloadAppend", url, localPath);
    return fileDownload("DownloadAppend", url, localPath, true, false, ev);
}

bool ClsHttp::ResumeDownload(XString &url, XString &localPath, ProgressEvent *ev)
{
    HTTP_BG_BOOL(14, "ResumeDownload", url, localPath);
    return fileDownload("ResumeDownload", url, localPath, false, true, ev);
}

bool ClsHttp::fileDownload(const char *method, XString &urlIn, XString &localPath, bool append, bool resume,
                           ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (!checkBgTaskRunning(m_log))
        return false;
    XString url;
    url.copyFromX(urlIn);
    url.trim2();
    addNtlmAuthWarningIfNeeded(m_log);
    m_log.LogDataX("url", url);
    m_log.LogDataX("toLocalPath", localPath);
    m_ctl.m_percentDoneOnReceive = true;
    {
        char cwd[4096];
        // Logged because a relative localPath is resolved against this directory. If it cannot be
        // read, the download goes on without the entry.
        if (getcwd(cwd, sizeof(cwd)))
            m_log.LogData("currentWorkingDir", cwd);
    }
    ProgressRoute progress(*this, ev);
    bool ok = downloadInner(url, localPath, append, resume, progress.pm(), m_log);
    if (ok)
        progress.succeeded(m_log);
    logSuccessFailure(ok);
    return ok;
}

// Has the connection write the response to localPath. True means that the exchange worked and the
// status was below 400; fileDownload() handles the overall logging and progress.
bool ClsHttp::downloadInner(XString &urlIn, XString &localPath, bool append, bool resume, ProgressMonitor *pm,
                            LogBase &log)
{
    CritSecExitor cs(this);
    m_lastResponseBody.clear();
    XString url;
    url.copyFromX(urlIn);
    url.trim2();
    substituteUrlVars(url);
    if (localPath.isEmpty()) {
        log.LogError("No local file path was given.");
        return false;
    }
    UrlObject u;
    HttpConnection *conn = getHttpConnectionByUrl(url.getUtf8(), u, log);
    if (!conn)
        return false;
    HttpConnRef ref(conn);
    m_lastResult.clearHttpResultAll();
    unsigned start = Psdk::getTickCount();
    SocketParams sp(pm);
    long long written = 0;
    bool ok = conn->a_httpDownload(m_pool, u, m_ctl, *this, localPath.getUtf8(), append, resume, m_lastResult,
                                   written, sp, log);
    m_connectFailReason = sp.m_connectFailReason;
    unsigned end = Psdk::getTickCount();
    // The tick counter can wrap. If it did during the transfer, end is smaller than start and the
    // elapsed time is left out, as the difference would be meaningless.
    if (end >= start)
        log.LogDataLong("totalElapsedMs", (long)(end - start));
    if (!ok) {
        m_pool.removeNonConnected(log);
        return false;
    }
    log.LogDataInt64("ContentLength", m_lastResult.m_responseHeader.getContentLength());
    int status = m_lastResult.m_responseHeader.getStatusCode();
    // A completed exchange can still carry an error status. A 404 is logged and fails here,
    // although the connection reported success.
    if (status >= 400) {
        log.LogDataLong("responseStatus", status);
        return false;
    }
    return true;
}

} // namespace velmora
