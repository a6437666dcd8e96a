// HttpConnection: state, opening, closing, the keep-alive decision, events.
#include "http/HttpConnection.h"

#include <string.h>

#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/WaitTime.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"
#include "net/Socket2.h"
#include "net/TimeoutReason.h"
#include "system/Psdk.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

namespace velmora {

// The creator starts with one reference, which the pool keeps as its own. A tick of 0 tells the
// pool's idle check that no activity has been recorded yet.
HttpConnection::HttpConnection()
    : m_lastActivityTick(0), m_savedTlsSession(nullptr), m_readHeaderFailed(false), m_sendHeaderFailed(false), m_sendBodyFailed(false),
      m_openedNewConnection(false), m_usingConnectTunnel(true), m_closeAfterResponse(false),
      m_connMagic(kConnMagic), m_refCount(1), m_port(80), m_tls(false), m_route(kRouteDirect)
{
}

// Copies nothing from its argument. The magic value is 0, so checkValid rejects the result and
// openHttpConnection refuses to use it.
HttpConnection::HttpConnection(const HttpConnection &)
    : VelmoraObject(), _clsHttpProxyClient(), SocketDataReceiver(), m_lastActivityTick(0),
      m_savedTlsSession(nullptr), m_readHeaderFailed(false), m_sendHeaderFailed(false), m_sendBodyFailed(false),
      m_openedNewConnection(false), m_usingConnectTunnel(true), m_closeAfterResponse(false), m_connMagic(0),
      m_refCount(1), m_port(80), m_tls(false), m_route(kRouteDirect)
{
}

// Deletes a session that was not moved to the pool by saveTlsSessionInfo. Zeroing the magic value
// makes checkValid fail from here on.
HttpConnection::~HttpConnection()
{
    m_host.clear();
    if (m_savedTlsSession) {
        VelmoraObject::deleteObject(m_savedTlsSession);
        m_savedTlsSession = nullptr;
    }
    m_connMagic = 0;
    // m_sock's destructor closes any open socket.
}

// Drops one reference and destroys the connection with the last. If the pool and one exchange both
// hold it, the pool's release takes the count from 2 to 1 and the exchange can go on reading. The
// caller must not use its pointer afterwards.
void HttpConnection::releaseConnRef(HttpConnection *c)
{
    if (!c || !c->isValidObject())
        return;
    if (--c->m_refCount <= 0)
        VelmoraObject::deleteObject(c);
}

bool HttpConnection::checkValid(int calledFrom, LogBase &log)
{
    if (m_connMagic == kConnMagic && isValidObject())
        return true;
    log.LogError("Invalid HTTP connection object found.");
    log.LogDataLong("calledFrom", calledFrom);
    return false;
}

// Judged by the host name, not by asking the socket: both close methods clear m_host and
// openHttpConnection sets it. A server that has hung up is therefore not noticed here, and a
// connection not yet opened counts as non-connected.
bool HttpConnection::isNonConnectedHttp(LogBase &)
{
    return m_host.getSize() == 0;
}

void HttpConnection::normalizeHost(const char *host, bool ipv6Literal, StringBuffer &out)
{
    out.setString(host ? host : "");
    out.toLowerCase();
    out.replaceAllOccurances("http://", "");
    out.replaceAllOccurances("https://", "");
    out.removeCharOccurances('/');
    if (!ipv6Literal)
        out.chopAtFirstChar(':');
    out.trim2();
}

// One colon can be a port separator, as in "example.com:8080"; "::1" has two and counts as a
// literal. Null gives false.
bool HttpConnection::isIpv6Literal(const char *host)
{
    int colons = 0;
    for (const char *p = host; p && *p; ++p)
        colons += *p == ':';
    return colons >= 2;
}

// Without the direct-TLS flag, a TLS request goes through a tunnel, and so does a plain one when
// the method is NTLM, Digest or Negotiate or when m_httpProxyForHttp is off. With the flag the
// route is forwarding in every case. The pool's requestKey calls this too, so key and connection
// agree on the route.
int HttpConnection::chooseRoute(_clsHttpProxyClient &proxy, bool tls)
{
    bool tunnelMethod = proxy.m_httpProxyAuthMethod.equalsIgnoreCaseUtf8("ntlm") ||
                        proxy.m_httpProxyAuthMethod.equalsIgnoreCaseUtf8("digest") ||
                        proxy.m_httpProxyAuthMethod.equalsIgnoreCaseUtf8("negotiate");
    if (!proxy.m_httpProxyDirectTls && (tls || tunnelMethod || !proxy.m_httpProxyForHttp))
        return kRouteTunnel;
    return kRouteForward;
}

void HttpConnection::setSessionLogFilename(XString &path)
{
    m_sock.setSessionLogFilename(path);
}

// Keeps the bytes in m_rcvdWhileSending for later reading. It does not ask for an abort, and an
// empty block is accepted without effect.
bool HttpConnection::handleReceivedData(const unsigned char *data, unsigned int len, bool &abort, SocketParams &,
                                        LogBase &)
{
    abort = false;
    if (data && len)
        m_rcvdWhileSending.append(data, len);
    return true;
}

// ---- Open ----

bool HttpConnection::openHttpConnection(HttpControl &ctl, _clsTls &settings, StringBuffer const &host, int port,
                                        bool tls, bool ipv6Literal, SocketParams &sp, LogBase &log)
{
    // Either keeps the open socket or closes it and connects again. Host, port and TLS flag are
    // not compared with those of an open socket, so the caller must pass a connection that matches
    // the request, as findAddHttpConn returns.
    if (!checkValid(101, log))
        return false;
    LogContextExitor ctx(log, "openHttpConnection");
    sp.initFlags();
    // Cleared first, so it stays false when the socket is reused or the connect fails; it becomes
    // true at the very end of a successful open.
    m_openedNewConnection = false;

    if (m_sock.isConnectedAndWriteable(sp, log)) {
        // Bytes waiting on an idle kept connection belong to no request: it cannot be reused.
        Socket2 *s = m_sock.getSock2_careful();
        DataBufferView *pending = s ? s->rumGetBuffer() : nullptr;
        if (!pending || pending->getViewSize() == 0) {
            log.LogInfo("Using existing connection.");
            return true;
        }
        log.LogInfo("Kept connection holds unexpected bytes; opening a new one.");
    }

    // Must come before m_host is set, because closing clears it.
    quickCloseHttpConnection(sp.getPm(), log, false);
    ctl.m_usingConnectTunnel = false;
    normalizeHost(host.getString(), ipv6Literal, m_host);
    m_tls = tls;
    m_port = port;
    m_usingConnectTunnel = false;
    m_closeAfterResponse = false;
    // The connection keeps its own copy of the proxy settings. The lookup below uses it, and
    // checkCloseConnection reads the proxy host from it after the response.
    copyHttpProxyInfo(settings);

    // An unusual pairing of port and TLS is logged, and the connect goes ahead regardless.
    if (port == 80 && tls)
        log.LogError("SSL on port 80 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is for "
                     "SSL.");
    else if (port == 443 && !tls)
        log.LogError("No SSL on port 443 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is "
                     "for SSL.");

    StringBuffer proxyHost;
    int proxyPort = 0;
    getEffectiveProxy(tls, proxyHost, proxyPort, log);
    bool haveProxy = proxyHost.getSize() != 0;
    if (haveProxy) {
        log.LogInfo("Opening connection through an HTTP proxy.");
        log.LogDataSb("proxyDomain", proxyHost);
        log.LogDataLong("proxyPort", proxyPort);
    } else {
        log.LogInfo("Opening connection directly to HTTP server.");
    }
    log.LogDataSb("httpHostname", m_host);
    log.LogDataLong("httpPort", port);
    log.LogDataBool("tls", tls);

    m_route = kRouteDirect;
    // With SOCKS version 4 or 5, or a proxy port of 0, the route stays direct. requestKey applies
    // the same conditions when it builds the pool key.
    if (haveProxy && proxyPort != 0 && settings.get_SocksVersion() != 4 && settings.get_SocksVersion() != 5) {
        m_route = chooseRoute(settings, tls);
        if (m_route == kRouteTunnel) {
            if (log.m_verboseLogging)
                log.LogInfo("Using a CONNECT tunnel...");
            ctl.m_usingConnectTunnel = true;
            m_usingConnectTunnel = true;
        }
    }

    unsigned int idleMs = WaitTime::idleWaitMs(ctl.m_readTimeoutMs);
    bool ok;
    if (m_route == kRouteForward) {
        log.LogInfo("Connecting to the HTTP proxy without using a CONNECT tunnel.");
        // The socket layer connects to the proxy itself for this route (TLS only with the
        // direct-TLS flag).
        ok = m_sock.socket2Connect(m_host, port, tls, settings, idleMs, sp, log);
    } else {
        // Offers the session kept from an earlier open of this connection or handed over by the
        // pool. An empty one is not offered, so the handshake is then a full one.
        if (tls && m_savedTlsSession && !m_savedTlsSession->isEmpty()) {
            sp.m_resumeTlsSession = true;
            sp.m_tlsSession = m_savedTlsSession;
        }
        ok = m_sock.socket2Connect(m_host, port, tls, settings, idleMs, sp, log);
        // Replaces the kept session with that of this handshake, which saveTlsSessionInfo can
        // later move to the pool. If the socket supplies none, the old contents are cleared, so
        // the isEmpty test above skips them next time. A failed allocation just means no session
        // is kept.
        if (tls) {
            Socket2 *s = m_sock.getSock2_careful();
            if (s) {
                if (!m_savedTlsSession)
                    m_savedTlsSession = new (std::nothrow) TlsSessionInfo();
                if (m_savedTlsSession && !s->getSslSessionInfo(*m_savedTlsSession))
                    m_savedTlsSession->clearSessionInfo();
            }
        }
        // sp belongs to the caller and outlives this call, while the session belongs to the
        // connection. Clearing both fields leaves sp without a pointer to a session that may be
        // deleted or moved.
        sp.m_resumeTlsSession = false;
        sp.m_tlsSession = nullptr;
    }
    // A connect timeout is checked first, and the read timeout is considered only if that was not
    // the cause. A plain direct connection has no handshake after the connect, so the second check
    // is skipped for it.
    if (!ok) {
        sp.logSocketResults("connect", log);
        // The TCP connect (and name lookup) waits ConnectTimeout; the proxy's handshake and the
        // TLS handshake after it wait ReadTimeout.
        if (!TimeoutReason::logIfConnectTimedOut(sp, settings, "ConnectTimeout", log) && (tls || haveProxy))
            TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(idleMs),
                                         !tls ? "the HTTP proxy's reply"
                                              : haveProxy ? "the HTTP proxy's reply or the TLS handshake"
                                                          : "the TLS handshake",
                                         "ReadTimeout");
        // Besides closing the socket this clears m_host, so removeNonConnected will drop the
        // connection from the pool.
        quickCloseHttpConnection(sp.getPm(), log, false);
        return false;
    }

    // A size of 0 leaves the socket's buffer as it is.
    if (settings.get_SoRcvBuf() != 0)
        m_sock.setSoRcvBuf((unsigned int)settings.get_SoRcvBuf(), log);
    if (settings.get_SoSndBuf() != 0)
        m_sock.setSoSndBuf((unsigned int)settings.get_SoSndBuf(), log);
    m_sock.SetKeepAlive(true, log);
    // This changes the caller's settings object as well; the next line applies the option to the
    // socket.
    settings.put_TcpNoDelay(true);
    m_sock.SetTcpNoDelay(true, log);
    m_sock.put_EnablePerf(true);
    if (log.m_verboseLogging)
        m_sock.logSocketOptions(log);
    m_openedNewConnection = true;
    log.LogInfo(tls ? "HTTPS secure channel established." : "HTTP connection succeeded.");
    return true;
}

// ---- Close ----

void HttpConnection::cleanCloseHttpConnection(bool b, unsigned int timeoutMs, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "cleanCloseHttpConnection");
    m_sock.sockClose(b, true, timeoutMs, log, pm, false);
    m_host.clear();
}

// Without force the socket gets a short wait of 10 ms, with force none. The connection object
// stays usable: openHttpConnection can connect it again.
void HttpConnection::quickCloseHttpConnection(ProgressMonitor *pm, LogBase &log, bool force)
{
    LogContextExitor ctx(log, "quickCloseHttpConnection");
    m_sock.sockClose(true, !force, force ? 0 : 10, log, pm, force);
    m_host.clear();
}

// Decides after a response whether the connection may be kept. A forced close comes first, then
// the header fields, then the HTTP version. If nothing asks for a close, the socket stays open for
// the next request.
void HttpConnection::checkCloseConnection(bool forceClose, HttpControl &ctl, HttpResult &result,
                                          ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "checkCloseConnection");
    if (forceClose || m_closeAfterResponse) {
        // The request to close applies to one response, so it is reset before the connection can
        // be opened again.
        m_closeAfterResponse = false;
        quickCloseHttpConnection(pm, log, false);
        return;
    }
    StringBuffer value;
    HttpResponseHeader &rh = result.m_responseHeader;
    bool have = rh.getHeaderFieldUtf8("connection", value);
    // Proxy-Connection is consulted only when Connection is absent and a proxy host is set.
    if (!have && m_httpProxyHostname.getSizeUtf8() != 0)
        rh.getHeaderFieldUtf8("proxy-connection", value);
    value.trim2();
    // The field is a list (RFC 9110 section 7.6.1); "close" anywhere in it ends the connection.
    // An HTTP/1.0 response ends it too unless "keep-alive" is in the list (RFC 9112 section
    // 9.3): such a server closes after the response, and a request sent on the connection
    // before its close arrives would be lost.
    bool close = false, keepAlive = false;
    if (value.getSize()) {
        StringBuffer lower(value.getString());
        lower.toLowerCase();
        const char *p = lower.getString();
        // Splits the value at commas and trims blanks around each item. "Keep-Alive, Close" gives
        // "keep-alive" (10 characters) and "close" (5), setting both flags. Comparing the length
        // as well keeps "closed" from matching "close", and an empty item matches neither.
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == ',')
                ++p;
            const char *e = p;
            while (*e && *e != ',')
                ++e;
            const char *t = e;
            while (t > p && (t[-1] == ' ' || t[-1] == '\t'))
                --t;
            if (t - p == 5 && strncmp(p, "close", 5) == 0)
                close = true;
            if (t - p == 10 && strncmp(p, "keep-alive", 10) == 0)
                keepAlive = true;
            p = e;
        }
    }
    if (!close && !keepAlive && rh.isHttp10()) {
        log.LogInfo("HTTP/1.0 response without keep-alive: closing the connection.");
        quickCloseHttpConnection(pm, log, false);
        return;
    }
    // Close wins when both words are present, because the HTTP/1.0 case above requires close to be
    // false. This path passes the wait derived from the read timeout instead of the 10 ms of a
    // quick close.
    if (close) {
        log.LogInfo("Response includes connection:close header (or proxy-connection:close header)");
        if (pm)
            pm->progressInfo("HttpInfo", "Connection:close header is present (or proxy-connection:close header)");
        cleanCloseHttpConnection(true, WaitTime::idleWaitMs(ctl.m_readTimeoutMs), pm, log);
    }
}

// ---- Events ----

void HttpConnection::fireHttpBeginSend(ProgressMonitor *pm)
{
    // With no monitor, or a monitor without an event object, nothing is fired; the three methods
    // that follow work the same way.
    if (ProgressEvent *ev = pm ? pm->getProgEvent_CAREFUL() : nullptr)
        ev->pevHttpBeginSend();
}

void HttpConnection::fireHttpEndSend(bool success, ProgressMonitor *pm)
{
    if (ProgressEvent *ev = pm ? pm->getProgEvent_CAREFUL() : nullptr)
        ev->pevHttpEndSend(success);
}

void HttpConnection::fireHttpBeginReceive(ProgressMonitor *pm)
{
    if (ProgressEvent *ev = pm ? pm->getProgEvent_CAREFUL() : nullptr)
        ev->pevHttpBeginReceive();
}

void HttpConnection::fireHttpEndReceive(bool success, ProgressMonitor *pm)
{
    if (ProgressEvent *ev = pm ? pm->getProgEvent_CAREFUL() : nullptr)
        ev->pevHttpEndReceive(success);
}

// True means the redirect may be followed. Without a monitor, a location or a new URL there is no
// one to ask or nothing to report, so the answer is true. The progress text is sent even when no
// event object is set.
bool HttpConnection::fireHttpRedirect(ProgressMonitor *pm, const char *fromUrl, const char *location,
                                      const char *newUrl)
{
    if (!pm || !location || !newUrl)
        return true;
    pm->progressInfo("HttpRedirect", location);
    ProgressEvent *ev = pm->getProgEvent_CAREFUL();
    if (!ev)
        return true;
    // Stays false unless the handler sets it, so a handler that ignores the argument lets the
    // redirect proceed.
    bool abort = false;
    ev->pevHttpRedirect(fromUrl ? fromUrl : "", newUrl, abort);
    return !abort;
}

} // namespace velmora
