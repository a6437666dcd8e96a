// The quick exchange of a bodiless request: one request with the disk cache and a 407
// retry (quickHttpRequest), the attempt that answers 401s and follows redirects
// (a_quickReqTry), the retry after a dead kept connection (a_quickReq) and the text form
// (a_quickReqToUtf8).
//
// Credentials and origins (RFC 9110 section 11.6.1, RFC 6265 for cookies): the object's
// credentials (Login and password, the bearer token, OAuth 1.0a, Authorization fields of the
// default header, pending Digest or NTLM values) go only to the origin (scheme, host, port)
// the call was made for; a redirected request to another origin carries none and its 401 is
// not answered. Credentials written in the request URL count for that call and its
// same-origin redirects only; those of a Location are ignored. The object's settings are
// restored after every request, so a redirect changes none of them.
//
// Methods on a redirect: a 303 is followed with GET (RFC 9110 section 15.4.4); 301, 302, 307
// and 308 keep the verb (there is no body to lose).
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/WaitTime.h"
#include "foundation/XString.h"
#include "http/ClsCache.h"
#include "http/CookieMgr.h"
#include "http/HttpCachePolicy.h"
#include "http/HttpConnPool.h"
#include "http/HttpConnection.h"
#include "http/HttpCallCredentials.h"
#include "http/HttpControl.h"
#include "http/HttpExchangeSteps.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResponseHeader.h"
#include "net/UrlObject.h"
#include "http/VelmoraSSPI.h"
#include "system/OutputDataBuffer.h"
#include "system/Psdk.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

const int kMaxRequests = 20;
const int kMaxRedirects = 16;

bool isRedirectStatus(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// The final body without its gzip coding; a body that does not decode (corrupt, or past
// MaxResponseSize once decoded) fails the exchange.
bool removeGzip(HttpConnection &conn, HttpControl &ctl, DataBuffer &body, HttpResult &result, ProgressMonitor *pm,
                LogBase &log)
{
    return conn.checkUngzipResponse(ctl, body, result, pm, log);
}

} // namespace

bool HttpConnection::quickHttpRequest(UrlObject &url, const char *verb, HttpControl &ctl, _clsTls &settings,
                                      _vmOutput &out, HttpResult &result, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "quickHttpRequest");
    QuickRequest q(*this, url, verb, ctl, settings, out, result, sp, log);
    return q.run();
}

bool HttpConnection::QuickRequest::run()
{
    return runSteps(*this, {&QuickRequest::begin, &QuickRequest::answerFromCache, &QuickRequest::exchange,
                            &QuickRequest::keepInCache, &QuickRequest::bodyFromCache}) != StepEnd::fail;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::begin()
{
    pm = sp.m_pm;
    sp.initFlags();
    isGet = vmStrICmp(verb, "GET") == 0;
    isHead = vmStrICmp(verb, "HEAD") == 0;
    log.LogData("httpVerb", verb);
    log.LogDataSb("url", url.m_fullText);
    result.clearHttpResult();
    conn.m_readHeaderFailed = false;
    conn.m_sendHeaderFailed = false;
    ctl.m_renderedRequest.clear();
    if (pm) {
        StringBuffer info(verb);
        info.append(",");
        info.append(url.m_fullText);
        pm->progressInfo("HttpRequestBegin", info.getString());
    }
    StringBuffer lower(url.m_fullText);
    lower.toLowerCase();
    if (lower.containsSubstring("about:blank")) {
        log.LogInfo("Skipping about:blank");
        return StepEnd::succeed;
    }
    if (ctl.m_maxUrlLen > 0 && url.m_fullText.getSize() > (unsigned)ctl.m_maxUrlLen) {
        log.LogError("URL is longer than the maximum allowed length.");
        log.LogDataLong("maxUrlLen", ctl.m_maxUrlLen);
        return StepEnd::fail;
    }
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::answerFromCache()
{
    memOut = dynamic_cast<OutputDataBuffer *>(&out);
    key = url.m_fullText.getString();
    if (!isGet || !ctl.m_cacheControl.m_fetchFromCache || ctl.m_renderOnly)
        return StepEnd::next;
    bool expired = false;
    if (!HttpCachePolicy::checkHttpCache(key, ctl, cachedHeader, cachedBody, expired, etag, lastModified, expiry,
                                         log))
        return StepEnd::next;
    if (expired) {
        // Revalidation needs a validator: the ETag, else the stored Last-Modified.
        conditional = etag.getSize() > 0 || lastModified.getSize() > 0;
        return StepEnd::next;
    }
    if (pm)
        pm->progressInfo("HttpCacheHit", "Returning page from cache.");
    result.m_lastWasCacheHit = true;
    result.setLastRequestHeader(cachedHeader);
    result.m_responseHeader.setRhFromCachedResponseHeader(cachedHeader.getString(), log);
    conn.checkUngzipResponse(ctl, cachedBody, result, pm, log);
    if (!out.writeDb(cachedBody, sp, log)) {
        log.LogError("Failed to write cached response body to output.");
        return StepEnd::fail;
    }
    result.m_lastWasCacheHit = true;
    return StepEnd::succeed;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::exchange()
{
    for (;;) {
        StepEnd e =
            runSteps(*this, {&QuickRequest::openConnection, &QuickRequest::sendRequest, &QuickRequest::readResponse});
        if (e != StepEnd::next)
            return e;
        bool again = false;
        e = prepareProxyRetry(again);
        if (e != StepEnd::next || !again)
            return e;
    }
}

HttpConnection::StepEnd HttpConnection::QuickRequest::openConnection()
{
    if (ctl.m_renderOnly)
        return StepEnd::next;
    sp.m_proxyResponseHeader.clear();
    if (!conn.openHttpConnection(ctl, settings, url.m_host, url.m_port, url.m_ssl, url.m_ipv6, sp, log)) {
        if (sp.m_connectFailReason == 50 && sp.m_proxyResponseHeader.getSize()) {
            LogNull quiet;
            result.m_responseHeader.setRhFromStr(sp.m_proxyResponseHeader.getString(), quiet);
        }
        return StepEnd::fail;
    }
    if (pm && pm->abortCheck(log))
        return StepEnd::fail;
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::sendRequest()
{
    StringBuffer header;
    StringBuffer path;
    path.setString(url.m_path);
    bool proxied = conn.getRoute() == kRouteForward;
    if (!HttpRequestBuilder::buildQuickRequest(
            url.m_fullText.getString(), url.m_host, url.m_ipv6, url.m_ssl, url.m_port, verb, path.getString(),
            url.m_query.getSize() ? url.m_query.getString() : nullptr, ctl, proxied ? &settings : nullptr,
            conn.m_pendingAuth.getSize() ? conn.m_pendingAuth.getString() : nullptr, result, conditional, etag,
            lastModified.getSize() ? lastModified.getString() : nullptr, header, log, pm)) {
        log.LogError("Failed to build request header.");
        return StepEnd::fail;
    }
    if (log.m_verboseLogging) {
        LogContextExitor hc(log, "quickRequestHeader");
        HttpRequestBuilder::logRequestHeader(log, "requestHeader", header);
    }
    if (ctl.m_renderOnly) {
        ctl.m_renderedRequest.setString(header);
        return StepEnd::succeed;
    }
    conn.fireHttpBeginSend(pm);
    if (!conn.sendRequestHeader(header, WaitTime::idleWaitMs(ctl.m_readTimeoutMs), sp, settings, log)) {
        conn.fireHttpEndSend(false, pm);
        conn.m_sendHeaderFailed = true;
        return StepEnd::fail;
    }
    conn.fireHttpEndSend(true, pm);
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::readResponse()
{
    if (!conn.receiveResponseHeader(ctl, "Begin reading response", result, sp, log))
        return StepEnd::fail;
    cookiesSaved = CookieMgr::saveResponseCookies(ctl, result.m_responseHeader, url.m_host.getString(),
                                                  url.m_path.getString(), log, pm);
    int status = result.m_responseHeader.getStatusCode();
    if (status < 300 && !conn.checkRequiredContentType(ctl, result, pm, log)) {
        conn.quickCloseHttpConnection(pm, log, false);
        return StepEnd::fail;
    }
    logResponseStatus(result, pm, log);
    if (status == 401) {
        log.LogInfo("Hint: If using an access token and it previously succeeded, it may be that the token expired "
                    "and needs to be refreshed.");
        log.LogInfo("Hint: In this case, your application can check for a 401 response and try to auto-recover "
                    "by refreshing the access token (no user interaction required), and then re-try the "
                    "request.");
    }
    if (!isHead && !conn.readResponseBody(ctl, result, &conn.m_rcvdWhileSending, out, false, sp, log)) {
        conn.fireHttpEndReceive(false, pm);
        log.LogError("Failed to read response body.");
        conn.quickCloseHttpConnection(pm, log, false);
        return StepEnd::fail;
    }
    conn.fireHttpEndReceive(true, pm);
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::prepareProxyRetry(bool &again)
{
    again = false;
    if (result.m_responseHeader.getStatusCode() != 407 || proxy407Done)
        return StepEnd::next;
    if (!conn.learnProxyAuthMethod(result, settings, "proxyAuthMethodRequired2", log))
        return StepEnd::next;
    proxy407Done = true;
    log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method.");
    result.clearHttpResult();
    if (!out.resetOutput(log))
        return StepEnd::fail;
    conn.quickCloseHttpConnection(pm, log, false);
    again = true;
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::keepInCache()
{
    int status = result.m_responseHeader.getStatusCode();
    if (isGet && ctl.m_cacheControl.m_updateCache && (!cookiesSaved || ctl.m_allowCookieResponseCaching) &&
        (status == 200 || status == 204) && memOut) {
        DataBuffer *buf = memOut->getBuffer_BECAREFUL();
        if (!buf) {
            log.LogInfo("Not caching because the output is already a file.");
        } else {
            HttpCachePolicy::updateNewCache(ctl, result, *buf, key, log);
        }
    }
    conn.checkCloseConnection(false, ctl, result, pm, log);
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::QuickRequest::bodyFromCache()
{
    if (!conditional || result.m_responseHeader.getStatusCode() != 304)
        return StepEnd::succeed;
    LogContextExitor bc(log, "bodyFromCache");
    log.LogInfo("Updating cache entry with new expiration.");
    double newExpiry = 0.0;
    HttpCachePolicy::calcExpireAfter304(ctl, result.m_responseHeader, cachedHeader.getString(), newExpiry, log);
    result.m_responseHeader.setRhFromCachedResponseHeader(cachedHeader.getString(), log);
    if (!out.resetOutput(log) || !out.writeDb(cachedBody, sp, log)) {
        log.LogError("Failed to write cached response body to output.");
        return StepEnd::fail;
    }
    ClsCache *cache = ctl.getCache();
    if (cache)
        cache->updateExpiration(key, newExpiry, log);
    StringBuffer when;
    HttpCachePolicy::oleToRfc822(newExpiry, when);
    log.LogDataSb("newExpiration", when);
    result.m_lastWasCacheHit = true;
    return StepEnd::succeed;
}

bool HttpConnection::answerChallenge(UrlObject &url, const char *verb, HttpResult &result, HttpControl &ctl,
                                     VelmoraSSPI &sspi, AuthRounds &rounds, bool basicOverTls, const char *failTag,
                                     ProgressMonitor *pm, LogBase &log)
{
    StringBuffer uri;
    url.getPathWithExtra(uri);
    bool finished = false;
    StringBuffer value;
    if (!computeAuthorization(uri.getString(), verb, url.m_host.getString(), result, ctl, rounds.handshake, &sspi,
                              finished, value, pm, log)) {
        log.LogError(failTag);
        m_pendingAuth.clear();
        return false;
    }
    m_pendingAuth.setString(value);
    if (value.beginsWith("Digest ")) {
        rounds.authDone = true;
        return true;
    }
    if (value.beginsWith("NTLM ")) {
        if (!rounds.handshake)
            rounds.handshake = true;
        else
            rounds.authDone = true;
        return true;
    }
    if (value.beginsWith("Negotiate ") || value.beginsWith("Kerberos ")) {
        if (!rounds.handshake)
            rounds.handshake = true;
        else if (finished || rounds.sspiFinished)
            rounds.authDone = true;
        rounds.sspiFinished = finished;
        return true;
    }
    if (basicOverTls && value.beginsWith("Basic ")) {
        if (url.m_ssl) {
            rounds.authDone = true;
            return true;
        }
        log.LogError("Cannot automatically choose non-secure Basic authentication for non-SSL/TLS "
                     "connections..");
        log.LogError("Set the BasicAuth property to explicitly request Basic authentication");
    }
    m_pendingAuth.secureClear();
    return false;
}

bool HttpConnection::a_quickReqTry(HttpConnection *connIn, HttpConnPool &pool, UrlObject &url, const char *verbIn,
                                   HttpControl &ctl, _clsTls &settings, DataBuffer &body, HttpResult &result,
                                   SocketParams &sp, LogBase &log, _vmOutput *sink)
{
    LogContextExitor ctx(log, "a_quickReq");
    if (!connIn)
        return false;
    ProgressMonitor *pm = sp.m_pm;
    if (pm && ctl.m_resumePoint > 0)
        pm->m_resumeOffset64 = ctl.m_resumePoint;

    VelmoraSSPI sspi;
    AuthRounds rounds;
    int redirects = 0;
    StringBuffer verb(verbIn);

    HttpOrigin origin;
    origin.take(url);
    StringBuffer urlLogin(url.m_login), urlPassword(url.m_password);

    HttpConnection *conn = connIn;
    HttpAttemptConnRef attemptRef(conn);
    conn->m_pendingAuth.clear();
    // The end of the exchange: the final body without its gzip coding (a sink removes the
    // coding itself).
    auto finish = [&]() { return sink || removeGzip(*conn, ctl, body, result, pm, log); };

    for (int round = 0; round < kMaxRequests; ++round) {
        bool sameOrigin = origin.same(url);
        HttpCallCredentials creds(ctl, !sameOrigin, urlLogin, urlPassword, log);
        if (!sameOrigin) {
            conn->m_pendingAuth.clear();
            rounds.authDone = true;
        }
        body.clear();
        OutputDataBuffer mem(&body);
        if (sink && !sink->resetOutput(log))
            return false;
        _vmOutput &out = sink ? *sink : mem;
        bool ok = conn->quickHttpRequest(url, verb.getString(), ctl, settings, out, result, sp, log);
        conn->m_lastActivityTick = Psdk::getTickCount();
        if (!ok)
            return false;
        if (rounds.handshake)
            conn->m_pendingAuth.clear();
        int status = result.m_responseHeader.getStatusCode();

        if (status == 401 && !rounds.authDone) {
            if (conn->answerChallenge(url, verb.getString(), result, ctl, sspi, rounds, true,
                                      "computeAuthorization failed (3).", pm, log))
                continue;
            return finish();
        }

        StringBuffer newUrl, location;
        bool redirect = isRedirectStatus(status);
        bool resolved = false;
        if (redirect) {
            resolved = result.getRedirectUrl(url.m_fullText, location, newUrl, log);
            if (resolved)
                result.m_finalRedirectUrl.setString(newUrl);
        }
        if (!ctl.m_followRedirects || vmStrICmp(verb.getString(), "HEAD") == 0 || !redirect) {
            return finish();
        }
        if (!resolved) {
            log.LogError("Failed to get redirect URL.");
            return false;
        }
        result.m_wasRedirected = true;
        if (!conn->fireHttpRedirect(pm, url.m_fullText.getString(), location.getString(), newUrl.getString())) {
            log.LogError("Redirect aborted by application callback.");
            return false;
        }
        if (redirects >= kMaxRedirects) {
            log.LogError("Redirect count is greater than 16, no longer following redirects.");
            log.LogDataLong("redirectCount", redirects + 1);
            return finish();
        }
        result.clearHttpResult();
        StringBuffer fromHost(url.m_host);
        if (!url.loadUrlUtf8(newUrl.getString(), log)) {
            log.LogError("Redirect URL is invalid.");
            return false;
        }
        // A Location's user information is not used as credentials.
        url.m_login.clear();
        url.m_password.secureClear();
        if (!fromHost.equalsIgnoreCase(url.m_host))
            log.LogInfo("Redirecting to a different host...");
        if (status == 303)
            verb.setString("GET");
        if (!switchForRedirect(conn, pool, url.m_host, url.m_port, url.m_ssl, ctl, settings, log))
            return false;
        conn->m_pendingAuth.clear();
        rounds.handshake = false;
        ++redirects;
    }
    return finish();
}

bool HttpConnection::a_quickReq(HttpConnPool &pool, UrlObject &url, const char *verb, HttpControl &ctl,
                                _clsTls &settings, DataBuffer &body, HttpResult &result, SocketParams &sp, LogBase &log,
                                _vmOutput *sink)
{
    HttpConnRef self(this);
    // The retry starts again from the URL the call was made for.
    StringBuffer first(url.m_fullText), login(url.m_login), password(url.m_password);
    if (a_quickReqTry(this, pool, url, verb, ctl, settings, body, result, sp, log, sink))
        return true;
    if (m_openedNewConnection || !(m_readHeaderFailed || m_sendHeaderFailed))
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered3");
    if (!url.loadUrlUtf8(first.getString(), log))
        return false;
    url.m_login.setString(login);
    url.m_password.setString(password);
    password.secureClear();
    return a_quickReqTry(this, pool, url, verb, ctl, settings, body, result, sp, log, sink);
}

bool HttpConnection::a_quickReqToUtf8(HttpConnPool &pool, UrlObject &url, const char *verb, HttpControl &ctl,
                                      _clsTls &settings, StringBuffer &text, HttpResult &result, SocketParams &sp,
                                      LogBase &log)
{
    text.clear();
    DataBuffer body;
    bool ok = a_quickReq(pool, url, verb, ctl, settings, body, result, sp, log);
    cvRespBodyToUf8_careful(body, result, text, log);
    return ok;
}

} // namespace velmora
