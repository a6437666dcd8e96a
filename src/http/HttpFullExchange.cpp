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

const int kMaxFullRedirects = 9;

bool isRedirect(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

bool isIdempotent(const StringBuffer &verb)
{
    static const char *const kVerbs[] = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    for (const char *v : kVerbs)
        if (verb.equalsIgnoreCase(v))
            return true;
    return false;
}

void logStatus(HttpResult &result, ProgressMonitor *pm, LogBase &log)
{
    int status = result.m_responseHeader.getStatusCode();
    if (pm)
        pm->progressInfoInt("HttpStatusCode", status);
    log.LogDataLong("statusCode", status);
    StringBuffer st;
    result.m_responseHeader.getStatusText(st);
    log.LogDataSb("statusText", st);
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

// The body and content type of a request model, taken out for a redirect that drops them
// and put back when the call ends.
class BodyStash {
public:
    explicit BodyStash(_vmHttpRequest &req) : m_req(req) {}
    ~BodyStash() { restore(); }
    void dropBody()
    {
        if (m_dropped)
            return;
        m_data.copyFrom(m_req.m_data);
        m_contentType.setString(m_req.m_contentType);
        m_req.m_data.removeAllParams();
        m_req.m_data.m_altBody.clear();
        m_req.m_data.m_bodyFilePath.clear();
        m_req.m_data.m_fileOffset = 0;
        m_req.m_data.m_fileChunkSize = 0;
        m_req.m_data.m_encodedText.clear();
        m_req.m_contentType.clear();
        m_dropped = true;
    }
    void restore()
    {
        if (!m_dropped)
            return;
        m_req.m_data.copyFrom(m_data);
        m_req.m_contentType.setString(m_contentType);
        m_dropped = false;
    }

private:
    _vmHttpRequest &m_req;
    HttpRequestData m_data;
    StringBuffer m_contentType;
    bool m_dropped = false;
};

} // namespace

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
    ProgressMonitor *pm = sp.getPm();
    result.clearHttpResult();
    body.clear();
    if (host.getSize() == 0) {
        log.LogError("No domain");
        return false;
    }
    if (port == 0)
        port = 80;
    log.LogDataSb("domain", host);
    log.LogDataLong("port", port);
    log.LogDataBool("ssl", tls);
    sp.m_proxyResponseHeader.clear();
    unsigned int t0 = Psdk::getTickCount();
    if (!openHttpConnection(ctl, settings, host, port, tls, ipv6Literal, sp, log)) {
        if (sp.m_connectFailReason == 50 && sp.m_proxyResponseHeader.getSize()) {
            LogNull quiet;
            result.m_responseHeader.setRhFromStr(sp.m_proxyResponseHeader.getString(), quiet);
        }
        return false;
    }
    log.LogDataUint32("connectTime", Psdk::getTickCount() - t0);
    if (pm && pm->abortCheck(log))
        return false;

    m_readHeaderFailed = false;
    m_sendHeaderFailed = false;
    m_sendBodyFailed = false;
    m_rcvdWhileSending.clear();
    StringBuffer verb(startLine);
    verb.chopAtFirstChar(' ');
    bool isHead = verb.equalsIgnoreCase("HEAD");
    bool isGet = verb.equalsIgnoreCase("GET");

    StringBuffer reqHeader(startLine);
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

    fireHttpBeginSend(pm);
    if (!sendRequestHeader(reqHeader, WaitTime::idleWaitMs(ctl.m_readTimeoutMs), sp, settings, log)) {
        fireHttpEndSend(false, pm);
        m_sendHeaderFailed = true;
        return false;
    }

    StringBuffer cpath;
    cookiePath(target, cpath);
    bool sendBody = !isHead && !isGet;
    bool bodyWithheld = false;
    bool haveFinal = false;
    StringBuffer lowerHdr(headers);
    lowerHdr.toLowerCase();
    if (sendBody && !noBody && bodyKind != 0 && lowerHdr.containsSubstring("\nexpect:") &&
        lowerHdr.containsSubstring("100-continue")) {
        LogContextExitor ec(log, "expect100Continue");
        if (pm) {
            pm->progressInfo("HttpInfo", "Begin reading 100-continue response.");
            if (pm->abortCheck(log))
                return false;
        }
        fireHttpEndSend(true, pm);
        fireHttpBeginReceive(pm);
        DataBuffer hdr;
        bool got = waitForContinue(ctl, hdr, sp, log);
        fireHttpEndReceive(got, pm);
        if (got) {
            if (!result.m_responseHeader.setRhFromDb(hdr, log)) {
                log.LogError("Failed to set response header.");
                quickCloseHttpConnection(pm, log, false);
                return false;
            }
            logStatus(result, pm, log);
            if (result.m_responseHeader.getStatusCode() != 100) {
                CookieMgr::saveResponseCookies(ctl, result.m_responseHeader, host.getString(), cpath.getString(), log,
                                               pm);
                sendBody = false;
                bodyWithheld = true;
                haveFinal = true;
            }
        } else if (!m_sock.getSock2_careful()) {
            // The server closed instead of answering.
            return false;
        } else {
            log.LogInfo("Failed to receive the 100-continue response, continuing anyway...");
        }
        if (sendBody)
            fireHttpBeginSend(pm);
    }

    if (sendBody) {
        m_rcvdWhileSending.clear();
        SocketDataReceiver *prevReceiver = sp.m_dataReceiver;
        int prevMode = sp.m_receiveWhileSending;
        sp.m_dataReceiver = this;
        sp.m_receiveWhileSending = 1;
        bool sent = sendRequestBody(noBody, bodyKind, data, WaitTime::idleWaitMs(ctl.m_readTimeoutMs), sp, settings, log);
        sp.m_dataReceiver = prevReceiver;
        sp.m_receiveWhileSending = prevMode;
        if (!sent) {
            log.LogError("sendRequestBody failed.");
            log.LogDataUint32("numBytesReceivedWhileSending", m_rcvdWhileSending.getSize());
            fireHttpEndSend(false, pm);
            if (m_rcvdWhileSending.getSize() == 0) {
                m_sendBodyFailed = true;
                return false;
            }
            {
                StringBuffer t;
                t.appendN((const char *)m_rcvdWhileSending.getData2(),
                          m_rcvdWhileSending.getSize() < 4096 ? m_rcvdWhileSending.getSize() : 4096);
                log.LogDataSb("responseReceivedWhileSending", t);
            }
            // The server answered before the upload ended (a 413, a 401...), perhaps after
            // interim answers, which are dropped.
            bool found = false;
            unsigned int idx = m_rcvdWhileSending.findBytesIdx((const unsigned char *)"\r\n\r\n", 4, found);
            for (unsigned int skipped = 0; found; ++skipped) {
                DataBuffer first;
                first.appendRange(m_rcvdWhileSending, 0, idx + 4);
                int code = headerStatusCode(first);
                if (!isSkippedInterim(code))
                    break;
                if (!noteInterim(skipped, code, sp, log))
                    return false;
                m_rcvdWhileSending.removeHead(idx + 4);
                idx = m_rcvdWhileSending.findBytesIdx((const unsigned char *)"\r\n\r\n", 4, found);
            }
            DataBuffer hdr;
            if (found) {
                hdr.appendRange(m_rcvdWhileSending, 0, idx + 4);
                body.appendRange(m_rcvdWhileSending, idx + 4, m_rcvdWhileSending.getSize() - (idx + 4));
            } else {
                hdr.append(m_rcvdWhileSending);
            }
            m_rcvdWhileSending.clear();
            if (!result.m_responseHeader.setRhFromDb(hdr, log)) {
                log.LogError("Failed to set response header.");
                return false;
            }
            CookieMgr::saveResponseCookies(ctl, result.m_responseHeader, host.getString(), cpath.getString(), log, pm);
            logStatus(result, pm, log);
            result.m_responseComplete = true;
            result.m_earlyAnswer = true;
            int st = result.m_responseHeader.getStatusCode();
            if (st < 300)
                return checkRequiredContentType(ctl, result, pm, log);
            if (st == 407)
                log.LogError("Proxy authentication failed or not satisfied.");
            return false;
        }
    }

    if (!haveFinal) {
        fireHttpEndSend(true, pm);
        if (!receiveResponseHeader(ctl, "Begin reading response", result, sp, log))
            return false;
        CookieMgr::saveResponseCookies(ctl, result.m_responseHeader, host.getString(), cpath.getString(), log, pm);
        logStatus(result, pm, log);
    }

    int status = result.m_responseHeader.getStatusCode();
    if (status < 300 && !checkRequiredContentType(ctl, result, pm, log)) {
        quickCloseHttpConnection(pm, log, false);
        return false;
    }

    if (!isHead) {
        bool ok;
        if (ctl.m_streamResponseBodyPath.getSize()) {
            log.LogDataSb("streamResponseBodyPath", ctl.m_streamResponseBodyPath);
            bool opened = false;
            int errClass = 0;
            OutputFile file(ctl.m_streamResponseBodyPath.getString(), 1, opened, errClass, log);
            if (!opened) {
                quickCloseHttpConnection(pm, log, false);
                return false;
            }
            ok = readResponseBody(ctl, result, &m_rcvdWhileSending, file, false, sp, log);
        } else {
            OutputDataBuffer out(&body);
            ok = readResponseBody(ctl, result, &m_rcvdWhileSending, out, false, sp, log);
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
            fireHttpEndReceive(false, pm);
            return false;
        }
    }
    fireHttpEndReceive(true, pm);
    checkCloseConnection(bodyWithheld, ctl, result, pm, log);
    if (!checkUngzipResponse(ctl, body, result, pm, log)) {
        log.LogError("Failed to ungzip response body.");
        return false;
    }
    result.m_responseComplete = true;
    if (status == 407) {
        log.LogError("Proxy authentication failed or not satisfied.");
        return false;
    }
    return true;
}

bool HttpConnection::a_synchronousRequestTry(HttpConnection *connIn, HttpConnPool &pool, HttpControl &ctl,
                                             _clsTls &settings, StringBuffer const &hostIn, int portIn, bool tlsIn,
                                             bool ipv6In, _vmHttpRequest &request, HttpResult &result,
                                             DataBuffer &body, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "a_synchronousRequest");
    if (!connIn || !connIn->checkValid(112, log))
        return false;
    ProgressMonitor *pm = sp.getPm();

    StringBuffer savedVerb, savedPath;
    request.getRequestVerb(savedVerb);
    request.getPathUtf8(savedPath);
    BodyStash stash(request);
    // The request's own Authorization field, taken out while the request goes to another origin.
    StringBuffer ownAuth;
    bool ownAuthHeld = false;
    struct Restore {
        _vmHttpRequest &r;
        StringBuffer &v, &p;
        BodyStash &s;
        StringBuffer &auth;
        bool &authHeld;
        LogBase &log;
        bool ok = false;
        ~Restore()
        {
            r.setRequestVerb(v.getString());
            r.setPathUtf8(p.getString());
            s.restore();
            if (authHeld)
                r.setHeaderFieldUtf8("Authorization", auth.getString(), true, log);
            auth.secureClear();
            log.LogDataBool("success", ok);
        }
    } restore{request, savedVerb, savedPath, stash, ownAuth, ownAuthHeld, log};

    StringBuffer host(hostIn);
    int port = portIn ? portIn : (tlsIn ? 443 : 80);
    bool tls = tlsIn;
    bool ipv6 = ipv6In;
    HttpOrigin origin;
    origin.take(tls, host, port);
    StringBuffer noLogin, noPassword;

    UrlObject url;
    VelmoraSSPI sspi;
    bool authDone = false;
    bool noBody = false;
    bool handshake = false;
    bool clearAfterUse = false;
    bool sspiFinished = false;
    int redirects = 0;

    HttpConnection *conn = connIn;
    HttpAttemptConnRef attemptRef(conn);

    for (;;) {
        body.clear();
        bool sameOrigin = origin.same(tls, host, port);
        HttpCallCredentials creds(ctl, !sameOrigin, noLogin, noPassword, log);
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
        StringBuffer auth;
        if (conn->m_pendingAuth.getSize())
            auth.setString(conn->m_pendingAuth);
        int proxyBudget = 1;
        bool saidClose = false;
        for (;;) {
            XString pam;
            conn->get_HttpProxyAuthMethod(pam);
            bool tunnel = tls || pam.equalsIgnoreCaseUtf8("ntlm") || pam.equalsIgnoreCaseUtf8("digest") ||
                          pam.equalsIgnoreCaseUtf8("negotiate");
            ctl.m_usingConnectTunnel = tunnel;
            conn->m_usingConnectTunnel = tunnel;
            StringBuffer startLine, target, headers;
            int kind = 0;
            bool proxied = conn->getRoute() == kRouteForward;
            bool genOk = request.generateRequestHeader(noBody, host, port, tls, auth.getSize() ? auth.getString() : nullptr,
                                                       ctl, proxied ? &settings : nullptr, startLine, target, headers,
                                                       kind, log);
            bool sentNoBody = noBody;
            if (handshake || clearAfterUse) {
                conn->m_pendingAuth.clear();
                auth.clear();
                noBody = false;
            }
            if (!genOk) {
                log.LogError("Failed to generate the request header.");
                return false;
            }
            bool ok = conn->fullHttpRequest(sentNoBody, kind, host, port, tls, ipv6, ctl, settings, startLine, target,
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
            if (ok)
                break;
            if (status == 407 && proxyBudget > 0 && result.m_responseComplete) {
                if (conn->learnProxyAuthMethod(result, settings, "proxyAuthMethodRequired1", log)) {
                    log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method..");
                    conn->quickCloseHttpConnection(pm, log, false);
                    --proxyBudget;
                    continue;
                }
            }
            if (result.m_earlyAnswer)
                return false;
            // Keep the connection whose flags the retry decision reads.
            if (conn != connIn) {
                connIn->m_readHeaderFailed = conn->m_readHeaderFailed;
                connIn->m_sendHeaderFailed = conn->m_sendHeaderFailed;
                connIn->m_sendBodyFailed = conn->m_sendBodyFailed;
            }
            return false;
        }

        int status = result.m_responseHeader.getStatusCode();
        StringBuffer verb;
        request.getRequestVerb(verb);
        if (status == 401 && !authDone) {
            StringBuffer uri;
            request.getUriForDigestAuth(uri);
            bool finished = false;
            StringBuffer value;
            if (!computeAuthorization(uri.getString(), verb.getString(), host.getString(), result, ctl, handshake,
                                      &sspi, finished, value, pm, log)) {
                log.LogError("computeAuthorization failed (2).");
                conn->m_pendingAuth.clear();
                // The 401 was read whole: it is the final response.
                return false;
            }
            conn->m_pendingAuth.setString(value);
            value.secureClear();
            if (saidClose)
                conn->quickCloseHttpConnection(pm, log, false);
            const StringBuffer &v = conn->m_pendingAuth;
            if (v.beginsWith("Digest ")) {
                authDone = true;
                continue;
            }
            if (v.beginsWith("Basic ")) {
                if (tls) {
                    authDone = true;
                    continue;
                }
                log.LogError("Cannot automatically choose non-secure Basic authentication for non-SSL/TLS "
                             "connections...");
                log.LogError("Set the BasicAuth property to explicitly request Basic authentication.");
                conn->m_pendingAuth.secureClear();
                restore.ok = true;
                return true;
            }
            if (v.beginsWith("NTLM ")) {
                if (!handshake) {
                    handshake = true;
                    noBody = true;
                } else {
                    authDone = true;
                    noBody = false;
                    handshake = false;
                    clearAfterUse = true;
                }
                continue;
            }
            if (v.beginsWith("Negotiate ") || v.beginsWith("Kerberos ")) {
                if (!handshake) {
                    handshake = true;
                    noBody = true;
                } else if (finished || sspiFinished) {
                    authDone = true;
                    noBody = false;
                    handshake = false;
                    clearAfterUse = true;
                }
                sspiFinished = finished;
                continue;
            }
            conn->m_pendingAuth.secureClear();
            restore.ok = true;
            return true;
        }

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
        if (!ctl.m_followRedirects || verb.equalsIgnoreCase("HEAD") || !redirect) {
            restore.ok = true;
            return true;
        }
        if (!resolved) {
            log.LogError("Failed to get redirect location.");
            return false;
        }
        result.m_wasRedirected = true;
        if (log.m_verboseLogging)
            log.LogDataSb("redirectUrl", newUrl);
        if (!conn->fireHttpRedirect(pm, original.getString(), location.getString(), newUrl.getString())) {
            log.LogError("Redirect aborted by application callback.");
            return false;
        }
        if (redirects >= kMaxFullRedirects) {
            restore.ok = true;
            return true;
        }
        if (!url.loadUrlUtf8(newUrl.getString(), log)) {
            log.LogError("Invalid redirect URL.");
            return false;
        }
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
            return false;
        conn->m_pendingAuth.setString(carried);
        carried.secureClear();
        handshake = false;
        noBody = false;
        clearAfterUse = false;
        ++redirects;
        log.LogDataLong("redirectCount", redirects);
    }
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
