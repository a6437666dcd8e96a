// The full exchange of a request described by a request model: one request with its body,
// the 100-continue wait and the early server answer (fullHttpRequest), the rounds of one
// attempt that answer 401 and 407 challenges and follow redirects (a_synchronousRequestTry),
// and the retry after a dead kept connection (a_synchronousRequest).
//
// Soundness rules:
//  - A response counts only when it was read whole: a body cut off, a framing error or a
//    failed gunzip fail the request, with the reason logged. HttpResult::m_responseComplete
//    tells the caller that a whole final response (or the early answer to an upload) is in
//    the result, so the methods that return a response object can still return it.
//  - "Expect: 100-continue" waits at most kContinueWaitMs for the interim answer (as curl
//    does), then sends the body on the open connection. A final answer instead of 100 means
//    the body is never sent; the connection then closes after the response, since the
//    server still waits for the declared body bytes (RFC 9110 section 10.1.1).
//  - Interim (1xx) responses other than 101 are skipped wherever a response header is read,
//    asked for or not (RFC 9110 section 15.2): every exchange (quick, full, download) reads
//    its header through readFinalResponseHeader, at most kMaxInterimResponses of them.
//  - Credentials follow the origin rule of HttpCallCredentials.h: a redirected request to
//    another scheme, host or port carries none of the object's credentials and no pending
//    Authorization value, and its 401 is not answered; the object's settings are put back
//    after every request, so nothing is lost for the rest of the object's life.
//  - Redirect methods (RFC 9110 section 15.4): a 303 becomes a GET without body or
//    parameters (a HEAD stays HEAD); a 302 takes RedirectVerb when it is set (GET then drops
//    the body and parameters); 301, 307 and 308 keep the verb and the body. The request
//    model the caller passed is given back with its verb, path and body as they were.
//  - The attempt is repeated after a dead kept connection only when the request could not be
//    sent whole (its header, or its body with no answer coming back: a proxy or server that
//    closed or reset the kept connection) or the method is idempotent (RFC 9110 section
//    9.2.2), so a POST whose request went out is never sent twice.
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/WaitTime.h"
#include "foundation/XString.h"
#include "http/CookieMgr.h"
#include "http/HttpCallCredentials.h"
#include "http/HttpConnPool.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpExchangeSteps.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpRequestModel.h"
#include "http/HttpResponseHeader.h"
#include "net/UrlObject.h"
#include "http/VelmoraSSPI.h"
#include "net/Socket2.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "system/Psdk.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

bool isRedirect(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

bool isIdempotent(const StringBuffer &verb)
{
    static const char *const kVerbs[] = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    for (const char *v : kVerbs)
        if (verb.equalsIgnoreCase(v))
            return true;
    return false;
}

// The request line's path part of a start line ("VERB target HTTP/1.1").
void cookiePath(const StringBuffer &target, StringBuffer &out)
{
    out.setString(target);
    const char *t = out.getString();
    if (strncmp(t, "http://", 7) == 0 || strncmp(t, "https://", 8) == 0) {
        const char *p = strchr(t + 8, '/');
        StringBuffer rest(p ? p : "/");
        out.setString(rest);
    }
    out.chopAtFirstChar('?');
    if (out.getSize() == 0)
        out.setString("/");
}

} // namespace

void HttpConnection::logResponseStatus(HttpResult &result, ProgressMonitor *pm, LogBase &log)
{
    int status = result.m_responseHeader.getStatusCode();
    if (pm)
        pm->progressInfoInt("HttpStatusCode", status);
    log.LogDataLong("statusCode", status);
    StringBuffer st;
    result.m_responseHeader.getStatusText(st);
    log.LogDataSb("statusText", st);
}

bool HttpConnection::receiveResponseHeader(HttpControl &ctl, const char *info, HttpResult &result, SocketParams &sp,
                                           LogBase &log)
{
    ProgressMonitor *pm = sp.getPm();
    if (pm) {
        pm->progressInfo("HttpInfo", info);
        if (pm->abortCheck(log))
            return false;
    }
    fireHttpBeginReceive(pm);
    DataBuffer hdr;
    if (!readFinalResponseHeader(ctl, &m_rcvdWhileSending, hdr, sp, log)) {
        m_readHeaderFailed = true;
        fireHttpEndReceive(false, pm);
        return false;
    }
    if (!result.m_responseHeader.setRhFromDb(hdr, log)) {
        log.LogError("Failed to set response header.");
        StringBuffer t;
        t.append(hdr);
        log.LogDataSb("responseHeader", t);
        fireHttpEndReceive(false, pm);
        quickCloseHttpConnection(pm, log, false);
        return false;
    }
    return true;
}

bool HttpConnection::switchForRedirect(HttpConnection *&conn, HttpConnPool &pool, const StringBuffer &host, int port,
                                       bool tls, HttpControl &ctl, _clsTls &settings, LogBase &log)
{
    HttpConnection *next = pool.findAddHttpConn(host, port, tls, true, ctl, settings, log);
    if (!next) {
        log.LogError("Unable to get a new HTTP connection object for redirection.");
        return false;
    }
    next->addConnRef();
    HttpConnection::releaseConnRef(conn);
    conn = next;
    conn->setSessionLogFilename(pool.m_sessionLogFilename);
    return true;
}

bool HttpConnection::learnProxyAuthMethod(HttpResult &result, _clsTls &settings, const char *tag, LogBase &log)
{
    StringBuffer method;
    if (!result.m_responseHeader.getBestProxyAuthMethod(method, log))
        return false;
    log.LogDataSb(tag, method);
    method.toLowerCase();
    method.trim2();
    method.chopAtFirstChar(' ');
    XString m;
    m.setFromUtf8(method.getString());
    put_HttpProxyAuthMethod(m);
    settings.put_HttpProxyAuthMethod(m);
    return true;
}

bool HttpConnection::waitForContinue(HttpControl &ctl, DataBuffer &header, SocketParams &sp, LogBase &log)
{
    header.clear();
    // Interim answers other than 100 (a 103 Early Hints) may come first; after each one the
    // 100 is awaited as briefly again, so a server that waits for the body gets it.
    for (unsigned int skipped = 0;; ++skipped) {
        Socket2 *s = m_sock.getSock2_careful();
        if (!s)
            return false;
        {
            LogNull quiet;
            SocketParams probe(sp.getPm());
            if (!s->waitForDataHB(kContinueWaitMs, probe, quiet))
                return false;
        }
        if (!readResponseHeader(ctl, nullptr, header, sp, log))
            return false;
        int code = headerStatusCode(header);
        if (code == 100 || !isSkippedInterim(code))
            return true;
        if (!noteInterim(skipped, code, sp, log)) {
            header.clear();
            return false;
        }
    }
}

int HttpConnection::headerStatusCode(const DataBuffer &header)
{
    // "HTTP/" version SP 3DIGIT (RFC 9112 section 4).
    const char *p = (const char *)header.getData2();
    unsigned int n = header.getSize();
    if (!p || n < 12 || memcmp(p, "HTTP/", 5) != 0)
        return -1;
    unsigned int i = 5;
    while (i < n && p[i] != ' ')
        ++i;
    if (i + 4 > n)
        return -1;
    int code = 0;
    for (unsigned int k = 1; k <= 3; ++k) {
        char c = p[i + k];
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

bool HttpConnection::isSkippedInterim(int code)
{
    // RFC 9110 section 15.2: any number of 1xx responses may precede the final one, whether
    // the request asked for one or not; each is a header alone. 101 ends the exchange as it
    // stands (the protocol changes), so it is handed on as final.
    return code >= 100 && code <= 199 && code != 101;
}

bool HttpConnection::noteInterim(unsigned int skipped, int code, SocketParams &sp, LogBase &log)
{
    if (skipped >= kMaxInterimResponses) {
        log.LogError("Too many interim (1xx) responses before the final response.");
        log.LogDataUint32("maxInterimResponses", kMaxInterimResponses);
        quickCloseHttpConnection(sp.getPm(), log, false);
        return false;
    }
    log.LogInfo("Skipping an interim response.");
    log.LogDataLong("interimStatus", code);
    return true;
}

bool HttpConnection::readFinalResponseHeader(HttpControl &ctl, DataBuffer *prebuffer, DataBuffer &header,
                                             SocketParams &sp, LogBase &log)
{
    for (unsigned int skipped = 0;; ++skipped) {
        if (!readResponseHeader(ctl, prebuffer, header, sp, log))
            return false;
        int code = headerStatusCode(header);
        if (!isSkippedInterim(code))
            return true;
        if (!noteInterim(skipped, code, sp, log)) {
            header.clear();
            return false;
        }
    }
}

bool HttpConnection::fullHttpRequest(bool noBody, int bodyKind, StringBuffer const &host, int port, bool tls,
                                     bool ipv6Literal, HttpControl &ctl, _clsTls &settings, StringBuffer &startLine,
                                     StringBuffer &target, StringBuffer &headers, HttpRequestData &data,
                                     HttpResult &result, DataBuffer &body, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "fullHttpRequest");
    if (!checkValid(104, log))
        return false;
    FullRequest f(*this, noBody, bodyKind, host, port, tls, ipv6Literal, ctl, settings, startLine, target, headers,
                  data, result, body, sp, log);
    return f.run();
}

bool HttpConnection::FullRequest::run()
{
    return runSteps(*this, {&FullRequest::open, &FullRequest::prepare, &FullRequest::sendHeader,
                            &FullRequest::awaitContinue, &FullRequest::uploadBody, &FullRequest::readFinalHeader,
                            &FullRequest::readBody, &FullRequest::complete}) != StepEnd::fail;
}

HttpConnection::StepEnd HttpConnection::FullRequest::open()
{
    pm = sp.getPm();
    result.clearHttpResult();
    body.clear();
    if (host.getSize() == 0) {
        log.LogError("No domain");
        return StepEnd::fail;
    }
    if (port == 0)
        port = 80;
    log.LogDataSb("domain", host);
    log.LogDataLong("port", port);
    log.LogDataBool("ssl", tls);
    sp.m_proxyResponseHeader.clear();
    unsigned int t0 = Psdk::getTickCount();
    if (!conn.openHttpConnection(ctl, settings, host, port, tls, ipv6Literal, sp, log)) {
        if (sp.m_connectFailReason == 50 && sp.m_proxyResponseHeader.getSize()) {
            LogNull quiet;
            result.m_responseHeader.setRhFromStr(sp.m_proxyResponseHeader.getString(), quiet);
        }
        return StepEnd::fail;
    }
    log.LogDataUint32("connectTime", Psdk::getTickCount() - t0);
    if (pm && pm->abortCheck(log))
        return StepEnd::fail;
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::FullRequest::prepare()
{
    conn.m_readHeaderFailed = false;
    conn.m_sendHeaderFailed = false;
    conn.m_sendBodyFailed = false;
    conn.m_rcvdWhileSending.clear();
    verb.setString(startLine);
    verb.chopAtFirstChar(' ');
    isHead = verb.equalsIgnoreCase("HEAD");
    isGet = verb.equalsIgnoreCase("GET");
    reqHeader.setString(startLine);
    reqHeader.append(headers);
    if (pm) {
        StringBuffer info(verb);
        info.append(",");
        info.append(target);
        pm->progressInfo("HttpRequestBegin", info.getString());
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("startLine", startLine);
        LogContextExitor hc(log, "fullRequestHeader");
        HttpRequestBuilder::logRequestHeader(log, "requestHeader", headers);
    }
    long long bodySize = (noBody || isHead || isGet) ? 0 : data.computeRequestDataSize(bodyKind, log);
    if (bodySize < 0)
        bodySize = 0;
    if (pm) {
        pm->progressInfo("RequestHeader", headers.getString());
        pm->progressInfoInt64("StartSendingRequest", (long long)reqHeader.getSize() + bodySize);
        if (!ctl.m_percentDoneOnReceive)
            pm->progressReset((long long)reqHeader.getSize() + bodySize + 512, log);
    }
    result.setLastRequestHeader(reqHeader);
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::FullRequest::sendHeader()
{
    conn.fireHttpBeginSend(pm);
    if (!conn.sendRequestHeader(reqHeader, WaitTime::idleWaitMs(ctl.m_readTimeoutMs), sp, settings, log)) {
        conn.fireHttpEndSend(false, pm);
        conn.m_sendHeaderFailed = true;
        return StepEnd::fail;
    }
    cookiePath(target, cpath);
    sendBody = !isHead && !isGet;
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::FullRequest::awaitContinue()
{
    StringBuffer lowerHdr(headers);
    lowerHdr.toLowerCase();
    if (!sendBody || noBody || bodyKind == 0 || !lowerHdr.containsSubstring("\nexpect:") ||
        !lowerHdr.containsSubstring("100-continue"))
        return StepEnd::next;
    LogContextExitor ec(log, "expect100Continue");
    if (pm) {
        pm->progressInfo("HttpInfo", "Begin reading 100-continue response.");
        if (pm->abortCheck(log))
            return StepEnd::fail;
    }
    conn.fireHttpEndSend(true, pm);
    conn.fireHttpBeginReceive(pm);
    DataBuffer hdr;
    bool got = conn.waitForContinue(ctl, hdr, sp, log);
    conn.fireHttpEndReceive(got, pm);
    if (got) {
        if (!result.m_responseHeader.setRhFromDb(hdr, log)) {
            log.LogError("Failed to set response header.");
            conn.quickCloseHttpConnection(pm, log, false);
            return StepEnd::fail;
        }
        logResponseStatus(result, pm, log);
        if (result.m_responseHeader.getStatusCode() != 100) {
            CookieMgr::saveResponseCookies(ctl, result.m_responseHeader, host.getString(), cpath.getString(), log, pm);
            sendBody = false;
            bodyWithheld = true;
            haveFinal = true;
        }
    } else if (!conn.m_sock.getSock2_careful()) {
        // The server closed instead of answering, and the body never went out: the request
        // cannot have been taken, so the attempt may be repeated.
        conn.m_sendBodyFailed = true;
        return StepEnd::fail;
    } else {
        log.LogInfo("Failed to receive the 100-continue response, continuing anyway...");
    }
    if (sendBody)
        conn.fireHttpBeginSend(pm);
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::FullRequest::uploadBody()
{
    if (!sendBody)
        return StepEnd::next;
    conn.m_rcvdWhileSending.clear();
    SocketDataReceiver *prevReceiver = sp.m_dataReceiver;
    int prevMode = sp.m_receiveWhileSending;
    sp.m_dataReceiver = &conn;
    sp.m_receiveWhileSending = 1;
    bool sent = conn.sendRequestBody(noBody, bodyKind, data, WaitTime::idleWaitMs(ctl.m_readTimeoutMs), sp, settings,
                                     log);
    sp.m_dataReceiver = prevReceiver;
    sp.m_receiveWhileSending = prevMode;
    if (sent)
        return StepEnd::next;
    log.LogError("sendRequestBody failed.");
    log.LogDataUint32("numBytesReceivedWhileSending", conn.m_rcvdWhileSending.getSize());
    conn.fireHttpEndSend(false, pm);
    if (conn.m_rcvdWhileSending.getSize() == 0) {
        conn.m_sendBodyFailed = true;
        return StepEnd::fail;
    }
    return takeEarlyAnswer();
}

HttpConnection::StepEnd HttpConnection::FullRequest::takeEarlyAnswer()
{
    DataBuffer &rcvd = conn.m_rcvdWhileSending;
    {
        StringBuffer t;
        t.appendN((const char *)rcvd.getData2(), rcvd.getSize() < 4096 ? rcvd.getSize() : 4096);
        log.LogDataSb("responseReceivedWhileSending", t);
    }
    // The server answered before the upload ended (a 413, a 401...), perhaps after
    // interim answers, which are dropped.
    bool found = false;
    unsigned int idx = rcvd.findBytesIdx((const unsigned char *)"\r\n\r\n", 4, found);
    for (unsigned int skipped = 0; found; ++skipped) {
        DataBuffer first;
        first.appendRange(rcvd, 0, idx + 4);
        int code = headerStatusCode(first);
        if (!isSkippedInterim(code))
            break;
        if (!conn.noteInterim(skipped, code, sp, log))
            return StepEnd::fail;
        rcvd.removeHead(idx + 4);
        idx = rcvd.findBytesIdx((const unsigned char *)"\r\n\r\n", 4, found);
    }
    DataBuffer hdr;
    if (found) {
        hdr.appendRange(rcvd, 0, idx + 4);
        body.appendRange(rcvd, idx + 4, rcvd.getSize() - (idx + 4));
    } else {
        hdr.append(rcvd);
    }
    rcvd.clear();
    if (!result.m_responseHeader.setRhFromDb(hdr, log)) {
        log.LogError("Failed to set response header.");
        return StepEnd::fail;
    }
    CookieMgr::saveResponseCookies(ctl, result.m_responseHeader, host.getString(), cpath.getString(), log, pm);
    logResponseStatus(result, pm, log);
    result.m_responseComplete = true;
    result.m_earlyAnswer = true;
    int st = result.m_responseHeader.getStatusCode();
    if (st < 300)
        return conn.checkRequiredContentType(ctl, result, pm, log) ? StepEnd::succeed : StepEnd::fail;
    if (st == 407)
        log.LogError("Proxy authentication failed or not satisfied.");
    return StepEnd::fail;
}

HttpConnection::StepEnd HttpConnection::FullRequest::readFinalHeader()
{
    if (haveFinal)
        return StepEnd::next;
    conn.fireHttpEndSend(true, pm);
    if (!conn.receiveResponseHeader(ctl, "Begin reading response", result, sp, log))
        return StepEnd::fail;
    CookieMgr::saveResponseCookies(ctl, result.m_responseHeader, host.getString(), cpath.getString(), log, pm);
    logResponseStatus(result, pm, log);
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::FullRequest::readBody()
{
    int status = result.m_responseHeader.getStatusCode();
    if (status < 300 && !conn.checkRequiredContentType(ctl, result, pm, log)) {
        conn.quickCloseHttpConnection(pm, log, false);
        return StepEnd::fail;
    }
    if (isHead)
        return StepEnd::next;
    bool ok;
    if (ctl.m_streamResponseBodyPath.getSize()) {
        log.LogDataSb("streamResponseBodyPath", ctl.m_streamResponseBodyPath);
        bool opened = false;
        int errClass = 0;
        OutputFile file(ctl.m_streamResponseBodyPath.getString(), 1, opened, errClass, log);
        if (!opened) {
            conn.quickCloseHttpConnection(pm, log, false);
            return StepEnd::fail;
        }
        ok = conn.readResponseBody(ctl, result, &conn.m_rcvdWhileSending, file, false, sp, log);
    } else {
        OutputDataBuffer out(&body);
        ok = conn.readResponseBody(ctl, result, &conn.m_rcvdWhileSending, out, false, sp, log);
    }
    if (log.m_verboseLogging)
        log.LogDataUint32("responseBodySize", body.getSize());
    if (status > 399 && body.getSize() && (body.getSize() <= 8192 || log.m_verboseLogging)) {
        StringBuffer t;
        t.appendN((const char *)body.getData2(), body.getSize());
        log.LogDataSb("errResponseBody", t);
    }
    if (!ok) {
        log.LogError("Failed to read the response body: the response is incomplete.");
        conn.fireHttpEndReceive(false, pm);
        return StepEnd::fail;
    }
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::FullRequest::complete()
{
    conn.fireHttpEndReceive(true, pm);
    conn.checkCloseConnection(bodyWithheld, ctl, result, pm, log);
    if (!conn.checkUngzipResponse(ctl, body, result, pm, log)) {
        log.LogError("Failed to ungzip response body.");
        return StepEnd::fail;
    }
    result.m_responseComplete = true;
    if (result.m_responseHeader.getStatusCode() == 407) {
        log.LogError("Proxy authentication failed or not satisfied.");
        return StepEnd::fail;
    }
    return StepEnd::succeed;
}

bool HttpConnection::a_synchronousRequestTry(HttpConnection *connIn, HttpConnPool &pool, HttpControl &ctl,
                                             _clsTls &settings, StringBuffer const &hostIn, int portIn, bool tlsIn,
                                             bool ipv6In, _vmHttpRequest &request, HttpResult &result,
                                             DataBuffer &body, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "a_synchronousRequest");
    if (!connIn || !connIn->checkValid(112, log))
        return false;
    SyncAttempt a(connIn, pool, ctl, settings, hostIn, portIn, tlsIn, ipv6In, request, result, body, sp, log);
    return a.run();
}

HttpConnection::SyncAttempt::SyncAttempt(HttpConnection *c, HttpConnPool &p, HttpControl &control, _clsTls &s,
                                         StringBuffer const &hostIn, int portIn, bool tlsIn, bool ipv6In,
                                         _vmHttpRequest &req, HttpResult &r, DataBuffer &b, SocketParams &params,
                                         LogBase &l)
    : connIn(c), pool(p), ctl(control), settings(s), request(req), result(r), body(b), sp(params), log(l),
      pm(params.getPm()), stash(req), host(hostIn), port(portIn ? portIn : (tlsIn ? 443 : 80)), tls(tlsIn),
      ipv6(ipv6In), conn(c), attemptRef(conn)
{
    request.getRequestVerb(savedVerb);
    request.getPathUtf8(savedPath);
    origin.take(tls, host, port);
}

HttpConnection::SyncAttempt::~SyncAttempt()
{
    request.setRequestVerb(savedVerb.getString());
    request.setPathUtf8(savedPath.getString());
    stash.restore();
    if (ownAuthHeld)
        request.setHeaderFieldUtf8("Authorization", ownAuth.getString(), true, log);
    ownAuth.secureClear();
    log.LogDataBool("success", ok);
}

bool HttpConnection::SyncAttempt::run()
{
    for (;;) {
        StepEnd e = round();
        if (e != StepEnd::next) {
            ok = e == StepEnd::succeed;
            return ok;
        }
    }
}

HttpConnection::StepEnd HttpConnection::SyncAttempt::round()
{
    body.clear();
    bool sameOrigin = origin.same(tls, host, port);
    HttpCallCredentials creds(ctl, !sameOrigin, noLogin, noPassword, log);
    holdOwnAuthorization(sameOrigin);
    auth.clear();
    if (conn->m_pendingAuth.getSize())
        auth.setString(conn->m_pendingAuth);
    StepEnd e = sendUntilAnswered();
    if (e != StepEnd::next)
        return e;
    bool again = false;
    e = answer401(again);
    if (e != StepEnd::next || again)
        return e;
    return followRedirect();
}

void HttpConnection::SyncAttempt::holdOwnAuthorization(bool sameOrigin)
{
    if (!sameOrigin) {
        conn->m_pendingAuth.clear();
        authDone = true;
        if (!ownAuthHeld && request.hasHeaderField("Authorization")) {
            request.getHeaderFieldUtf8("Authorization", ownAuth);
            request.removeHeaderField("Authorization");
            ownAuthHeld = true;
        }
    } else if (ownAuthHeld) {
        request.setHeaderFieldUtf8("Authorization", ownAuth.getString(), true, log);
        ownAuth.secureClear();
        ownAuthHeld = false;
    }
}

HttpConnection::StepEnd HttpConnection::SyncAttempt::sendUntilAnswered()
{
    int proxyBudget = 1;
    saidClose = false;
    for (;;) {
        bool sent = false;
        if (sendOnce(sent) == StepEnd::fail)
            return StepEnd::fail;
        if (sent)
            return StepEnd::next;
        int status = result.m_responseHeader.getStatusCode();
        if (status == 407 && proxyBudget > 0 && result.m_responseComplete) {
            if (conn->learnProxyAuthMethod(result, settings, "proxyAuthMethodRequired1", log)) {
                log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method..");
                conn->quickCloseHttpConnection(pm, log, false);
                --proxyBudget;
                continue;
            }
        }
        if (result.m_earlyAnswer)
            return StepEnd::fail;
        // Keep the connection whose flags the retry decision reads.
        if (conn != connIn) {
            connIn->m_readHeaderFailed = conn->m_readHeaderFailed;
            connIn->m_sendHeaderFailed = conn->m_sendHeaderFailed;
            connIn->m_sendBodyFailed = conn->m_sendBodyFailed;
        }
        return StepEnd::fail;
    }
}

HttpConnection::StepEnd HttpConnection::SyncAttempt::sendOnce(bool &answered)
{
    XString pam;
    conn->get_HttpProxyAuthMethod(pam);
    bool tunnel = tls || pam.equalsIgnoreCaseUtf8("ntlm") || pam.equalsIgnoreCaseUtf8("digest") ||
                  pam.equalsIgnoreCaseUtf8("negotiate");
    ctl.m_usingConnectTunnel = tunnel;
    conn->m_usingConnectTunnel = tunnel;
    StringBuffer startLine, target, headers;
    int kind = 0;
    bool proxied = conn->getRoute() == kRouteForward;
    bool genOk = request.generateRequestHeader(noBody, host, port, tls, auth.getSize() ? auth.getString() : nullptr, ctl,
                                               proxied ? &settings : nullptr, startLine, target, headers, kind, log);
    bool sentNoBody = noBody;
    if (handshake || clearAfterUse) {
        conn->m_pendingAuth.clear();
        auth.clear();
        noBody = false;
    }
    if (!genOk) {
        log.LogError("Failed to generate the request header.");
        return StepEnd::fail;
    }
    answered = conn->fullHttpRequest(sentNoBody, kind, host, port, tls, ipv6, ctl, settings, startLine, target,
                                     headers, request.m_data, result, body, sp, log);
    conn->m_lastActivityTick = Psdk::getTickCount();
    int status = result.m_responseHeader.getStatusCode();
    if (log.m_verboseLogging) {
        log.LogDataLong("statusCode", status);
        if (status == 401) {
            StringBuffer t;
            result.m_responseHeader.getHeaderUtf8(t, log);
            log.LogDataSb("responseHeader", t);
        }
    }
    saidClose = result.hasConnectionClose();
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::SyncAttempt::answer401(bool &again)
{
    again = false;
    int status = result.m_responseHeader.getStatusCode();
    request.getRequestVerb(verb);
    if (status != 401 || authDone)
        return StepEnd::next;
    StringBuffer uri;
    request.getUriForDigestAuth(uri);
    bool finished = false;
    StringBuffer value;
    if (!computeAuthorization(uri.getString(), verb.getString(), host.getString(), result, ctl, handshake, &sspi,
                              finished, value, pm, log)) {
        log.LogError("computeAuthorization failed (2).");
        conn->m_pendingAuth.clear();
        // The 401 was read whole: it is the final response.
        return StepEnd::fail;
    }
    conn->m_pendingAuth.setString(value);
    value.secureClear();
    if (saidClose)
        conn->quickCloseHttpConnection(pm, log, false);
    again = nextAuthRound(finished);
    if (again)
        return StepEnd::next;
    conn->m_pendingAuth.secureClear();
    return StepEnd::succeed;
}

bool HttpConnection::SyncAttempt::nextAuthRound(bool finished)
{
    const StringBuffer &v = conn->m_pendingAuth;
    if (v.beginsWith("Digest ")) {
        authDone = true;
        return true;
    }
    if (v.beginsWith("Basic ")) {
        if (tls) {
            authDone = true;
            return true;
        }
        log.LogError("Cannot automatically choose non-secure Basic authentication for non-SSL/TLS "
                     "connections...");
        log.LogError("Set the BasicAuth property to explicitly request Basic authentication.");
        return false;
    }
    bool ntlm = v.beginsWith("NTLM ");
    if (!ntlm && !v.beginsWith("Negotiate ") && !v.beginsWith("Kerberos "))
        return false;
    if (!handshake) {
        handshake = true;
        noBody = true;
    } else if (ntlm || finished || sspiFinished) {
        authDone = true;
        noBody = false;
        handshake = false;
        clearAfterUse = true;
    }
    if (!ntlm)
        sspiFinished = finished;
    return true;
}

HttpConnection::StepEnd HttpConnection::SyncAttempt::followRedirect()
{
    int status = result.m_responseHeader.getStatusCode();
    StringBuffer pathNow, original;
    request.getPathUtf8(pathNow);
    HttpRequestBuilder::composeUrl(host, port, tls, pathNow.getString(), original);
    if (log.m_verboseLogging)
        log.LogDataSb("originalUrl", original);
    StringBuffer newUrl, location;
    bool redirect = isRedirect(status);
    bool resolved = false;
    if (redirect) {
        resolved = result.getRedirectUrl(original, location, newUrl, log);
        if (resolved)
            result.m_finalRedirectUrl.setString(newUrl);
    }
    if (!ctl.m_followRedirects || verb.equalsIgnoreCase("HEAD") || !redirect)
        return StepEnd::succeed;
    if (!resolved) {
        log.LogError("Failed to get redirect location.");
        return StepEnd::fail;
    }
    result.m_wasRedirected = true;
    if (log.m_verboseLogging)
        log.LogDataSb("redirectUrl", newUrl);
    if (!conn->fireHttpRedirect(pm, original.getString(), location.getString(), newUrl.getString())) {
        log.LogError("Redirect aborted by application callback.");
        return StepEnd::fail;
    }
    if (redirects >= kMaxFullRedirects)
        return StepEnd::succeed;
    if (!url.loadUrlUtf8(newUrl.getString(), log)) {
        log.LogError("Invalid redirect URL.");
        return StepEnd::fail;
    }
    return moveToRedirect(status);
}

HttpConnection::StepEnd HttpConnection::SyncAttempt::moveToRedirect(int status)
{
    StringBuffer fromHost(host);
    bool fromTls = tls;
    int fromPort = port;
    host.setString(url.m_host);
    port = url.m_port;
    tls = url.m_ssl;
    ipv6 = url.m_ipv6;
    StringBuffer newPath;
    url.getPathWithExtra(newPath);
    request.setPathUtf8(newPath.getString());
    // A pending Digest or Basic value goes on only to the same origin.
    bool carry = fromTls == tls && fromPort == port && fromHost.equalsIgnoreCase(host) && origin.same(tls, host, port);
    StringBuffer carried;
    if (carry)
        carried.setString(conn->m_pendingAuth);

    if (log.m_verboseLogging)
        log.LogDataSb("redirectVerb", ctl.m_redirectVerb);
    if (status == 303) {
        if (!verb.equalsIgnoreCase("HEAD")) {
            request.setRequestVerb("GET");
            stash.dropBody();
        }
    } else if (status == 302 && ctl.m_redirectVerb.getSize()) {
        request.setRequestVerb(ctl.m_redirectVerb.getString());
        if (ctl.m_redirectVerb.equals("GET"))
            stash.dropBody();
    }
    result.clearHttpResult();
    if (!fromHost.equalsIgnoreCase(host))
        log.LogInfo("Redirecting to a different host..");

    if (!switchForRedirect(conn, pool, host, port, tls, ctl, settings, log))
        return StepEnd::fail;
    conn->m_pendingAuth.setString(carried);
    carried.secureClear();
    handshake = false;
    noBody = false;
    clearAfterUse = false;
    ++redirects;
    log.LogDataLong("redirectCount", redirects);
    return StepEnd::next;
}

bool HttpConnection::a_synchronousRequest(HttpConnPool &pool, HttpControl &ctl, _clsTls &settings,
                                          StringBuffer const &host, int port, bool tls, bool ipv6Literal,
                                          _vmHttpRequest &request, HttpResult &result, DataBuffer &body,
                                          SocketParams &sp, LogBase &log)
{
    if (!checkValid(110, log))
        return false;
    HttpConnRef self(this);
    m_sendHeaderFailed = false;
    m_sendBodyFailed = false;
    m_readHeaderFailed = false;
    if (a_synchronousRequestTry(this, pool, ctl, settings, host, port, tls, ipv6Literal, request, result, body, sp,
                                log))
        return true;
    bool notSentWhole = m_sendHeaderFailed || m_sendBodyFailed;
    if (m_openedNewConnection || !(m_readHeaderFailed || notSentWhole) || result.m_responseComplete)
        return false;
    StringBuffer verb;
    request.getRequestVerb(verb);
    if (!notSentWhole && !isIdempotent(verb)) {
        log.LogInfo("The request went out and its answer was lost; a request that is not idempotent is not sent "
                    "again.");
        return false;
    }
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered2");
    return a_synchronousRequestTry(this, pool, ctl, settings, host, port, tls, ipv6Literal, request, result, body, sp,
                                   log);
}

} // namespace velmora
