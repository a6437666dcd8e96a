// ClsSocket: connecting, name lookup, closing, TLS conversion both ways, renegotiation and the
// HTTP GET request text.
#include "net/ClsSocket.h"

#include "net/HostnameResolve.h"
#include "pkcs/ClsCert.h"

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/UrlObject.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsSessionInfo.h"
#include "system/Psdk.h"
#include "tls/SChannelVelmora.h"

namespace velmora {

namespace {

bool looksLikeUrl(XString &s)
{
    return s.beginsWithUtf8("https://", false) || s.beginsWithUtf8("http://", false) ||
           s.beginsWithUtf8("wss://", false) || s.beginsWithUtf8("ws://", false);
}

} // namespace

bool ClsSocket::Connect(XString &hostname, int port, bool ssl, int maxWaitMs, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->Connect(hostname, port, ssl, maxWaitMs, ev);
    LogContextExitor ctx(*this, "Connect_Socket");
    // A background operation of the object refuses the connect (checked before the lock too,
    // which a background receive holds while it waits for data). A background connect writes
    // the fail reason itself, so it is not written here then.
    if (backgroundInProgress(m_log)) {
        if (!m_bgConnect.inProgress)
            m_connectFailReason = 98;
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor cs(*this);
    if (backgroundInProgress(m_log)) {
        m_connectFailReason = 98;
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    if (port == 0)
        m_log.LogError("Warning: Trying to connect to port 0 will likely cause the error: WSAEADDRNOTAVAIL Cannot "
                       "assign requested address");
    if (maxWaitMs >= 1 && maxWaitMs <= 99)
        maxWaitMs = 100;
    bool ok = clsSocketConnect(hostname, port, ssl, maxWaitMs, params, m_log);
    if (ok && m_sock2)
        m_sock2->put_EnablePerf(true);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::clsSocketConnect(XString &hostnameIn, int port, bool ssl, int maxWaitMs, SocketParams &params,
                                 LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "clsSocketConnect");
    m_lastMethodFailed = false;
    m_inConnect = true;
    m_connectFailReason = 0;
    XString hostname;
    hostname.copyFromX(hostnameIn);
    bool ok = false;
    for (;;) {
        if (looksLikeUrl(hostname)) {
            log.LogError("The 1st arg SHOULD be a hostname (i.e. a domain name or IP address).  It should NOT be a "
                         "URL.");
            log.LogDataX("arg1", hostname);
            UrlObject url;
            if (!url.loadUrlUtf8(hostname.getUtf8(), log)) {
                log.LogError("Sorry, unable to parse the malformed URL that was passed in arg1.");
                m_connectFailReason = 8;
                break;
            }
            hostname.setFromUtf8(url.m_host.getString());
            log.LogDataX("extractedHostname", hostname);
        }
        log.LogDataX("hostname", hostname);
        log.LogDataLong("port", port);
        log.LogDataBool("tls", ssl);
        log.LogDataLong("maxWaitMs", maxWaitMs);
        if (!checkRecreate(true, params.getPm(), log)) {
            m_connectFailReason = 5;
            break;
        }
        if (!m_sock2)
            break;
        BusyScope busy(*this);
        Socket2 *s = m_sock2;
        s->put_IdleTimeoutMs((unsigned int)m_maxReadIdleMs);
        m_connectTimeoutMs = maxWaitMs;
        if (!m_tlsSession.isEmpty() && hostname.equalsIgnoreCaseUtf8(m_lastHost.getUtf8())) {
            params.m_resumeTlsSession = true;
            params.m_tlsSession = &m_tlsSession;
        }
        if (!s->isValidRefCounted()) {
            m_sock2 = nullptr;
            VelmoraSocket::noteHandleChange();
            break;
        }
        if (log.m_verboseLogging)
            log.LogDataLong("maxReadIdleMs", m_maxReadIdleMs);
        StringBuffer host;
        host.append(hostname.getUtf8());
        // A connection kept over an SSH tunnel outlives settings changes: the trust anchors
        // of this connect are the object's current ones.
        if (m_trust && s->getTlsChannel())
            s->getTlsChannel()->setTrustSource(m_trust);
        // maxWaitMs bounds the whole connect, the TLS handshake included: a peer that accepts
        // and never speaks must not hold it for MaxReadIdleMs (without a limit by default).
        if (ssl && maxWaitMs > 0)
            params.boundWaits((unsigned int)maxWaitMs);
        ok = s->socket2Connect(host, port, ssl, *this, (unsigned int)m_maxReadIdleMs, params, log);
        if (!ok && ssl)
            logTlsConnectTimedOut(maxWaitMs, params, log);
        params.endWaitBound();
        if (ok) {
            if (m_tcpNoDelay)
                s->setTcpNoDelay(true, log);
            if (m_keepAlive)
                s->SetKeepAlive(true, log);
            m_lastHost.copyFromX(hostname);
            if (ssl)
                s->getSslSessionInfo(m_tlsSession);
            if (!m_sndBufSystemDefault)
                s->setSoSndBuf(m_soSndBuf, log);
            if (!m_rcvBufSystemDefault)
                s->setSoRcvBuf(m_soRcvBuf, log);
            s->logSocketOptions(log);
        }
        break;
    }
    if (!ok) {
        // A refused channel leaves the tunnel usable for the next connect.
        if (m_busyCount == 0 && !(m_sock2 && m_sock2->isSsh()))
            releaseConnection();
        m_lastMethodFailed = true;
        if (m_connectFailReason == 0)
            m_connectFailReason = params.m_connectFailReason;
    }
    m_inConnect = false;
    return ok;
}

void ClsSocket::logTlsConnectTimedOut(int maxWaitMs, SocketParams &params, LogBase &log)
{
    // A DNS or TCP connect time-out is told by the connect layer.
    if (params.m_timeoutLogged || params.m_connectFailReason == 3 || params.m_connectFailReason == 6)
        return;
    // Connect's own limit when it was used up (the handshake's failure path may have waited
    // again since, clearing the flag), else the read idle limit that cut one wait.
    const bool boundPassed = maxWaitMs > 0 && params.boundedWaitMs(1) == 0;
    if (!boundPassed && !params.m_timedOut)
        return;
    if (boundPassed)
        TimeoutReason::logTimedOut(log, (unsigned int)maxWaitMs, "the TLS handshake", "maxWaitMs");
    else
        TimeoutReason::logTimedOut(log, TimeoutReason::effectiveReadWaitMs(m_maxReadIdleMs > 0 ? (unsigned int)m_maxReadIdleMs : 0u),
                                   "the TLS handshake", "MaxReadIdleMs");
    params.m_timeoutLogged = true;
}

bool ClsSocket::DnsLookup(XString &hostname, int maxWaitMs, XString &outAddress, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->DnsLookup(hostname, maxWaitMs, outAddress, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_inDnsLookup = true;
    LogContextExitor ctx(*this, "DnsLookup");
    outAddress.clear();
    bool ok = false;
    if (checkCreate(m_log)) {
        m_log.LogDataX("domain", hostname);
        m_log.LogDataLong("maxWaitMs", maxWaitMs);
        ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
        SocketParams params(pmp.getPm());
        BusyScope busy(*this);
        StringBuffer host;
        host.append(hostname.getUtf8());
        ok = m_sock2->getUnderlyingVelmoraSocket2()->dnsLookup(host, (unsigned int)maxWaitMs, params, m_log,
                                                               outAddress);
        if (!ok) {
            --m_busyCount;
            checkDeleteDisconnected(params, m_log);
            ++m_busyCount;
        }
    }
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    m_inDnsLookup = false;
    return ok;
}

void ClsSocket::checkDeleteDisconnected(SocketParams &params, LogBase &log)
{
    CritSecExitor cs(*this);
    if (m_busyCount != 0 || !m_sock2 || m_sock2->isSsh())
        return;
    if (params.m_closed || !m_sock2->isSock2Connected(true, log))
        releaseConnection();
}

bool ClsSocket::Close(int maxWaitMs, ProgressEvent *ev)
{
    {
        // On a set: closes the selected member and removes it from the set.
        SelectedMember sel(*this);
        if (sel) {
            bool ok = sel->Close(maxWaitMs, ev);
            CritSecExitor cs(*this);
            for (int i = 0; m_setMembers && i < m_setMembers->getSize(); ++i)
                if (m_setMembers->elementAt(i) == sel.get()) {
                    removeMemberAt(i);
                    break;
                }
            return ok;
        }
    }
    // While an accept waits (holding the lock), Close refuses at once instead of waiting.
    bool expected = false;
    if (!m_methodBusy.compare_exchange_strong(expected, true))
        return false;
    struct BusyReset {
        std::atomic<bool> &f;
        ~BusyReset() { f = false; }
    } busyReset{m_methodBusy};
    // Close stops the running background connect, accept, send and receive without waiting.
    m_bgConnect.pm->forceAsyncAbort();
    m_bgAccept.pm->forceAsyncAbort();
    m_bgSend.pm->forceAsyncAbort();
    m_bgReceive.pm->forceAsyncAbort();
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_inClose = true;
    LogContextExitor ctx(*this, "Close");
    if (m_sock2) {
        ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
        {
            BusyScope busy(*this);
            // A TLS 1.3 server's tickets arrive after the handshake: the newest one read by now
            // is what the next connect to the same host offers.
            TlsSessionInfo fresh;
            if (m_sock2->getSslSessionInfo(fresh) && fresh.m_tls13)
                m_tlsSession.copyFrom(fresh);
            m_sock2->sockClose(true, true, (unsigned int)maxWaitMs, m_log, pmp.getPm(), false);
        }
        if (m_sock2->isSsh())
            m_log.LogInfo("The SSH tunnel remains open for new tunneled connections...");
        else
            releaseConnection();
        m_listenPort = 0;
        m_listenBacklog = 0;
    } else {
        m_log.LogError("No connection to close");
    }
    m_inClose = false;
    return true;
}

bool ClsSocket::forceClose(int maxWaitMs, LogBase &log)
{
    CritSecExitor cs(*this);
    m_inClose = true;
    if (m_sock2) {
        BusyScope busy(*this);
        m_sock2->sockClose(true, true, (unsigned int)maxWaitMs, log, nullptr, false);
    }
    m_listenPort = 0;
    m_listenBacklog = 0;
    m_inClose = false;
    return true;
}

bool ClsSocket::ConvertToSsl(ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ConvertToSsl(ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ConvertToSsl");
    m_inReceive = true;
    bool ok = false;
    // A background connect, accept, send or receive refuses the conversion (reason 1).
    if (backgroundInProgress(m_log)) {
        m_receiveFailReason = 1;
        m_lastMethodFailed = true;
        m_inReceive = false;
        return false;
    }
    if (!noConnectionForReceiving(m_log)) {
        m_inReceive = false;
        return false;
    }
    if (!m_sock2->isSock2Connected(true, m_log)) {
        m_log.LogError("No connection is established (2)");
        m_receiveFailReason = 2;
    } else {
        ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
        SocketParams params(pmp.getPm());
        // The server is checked against a name: the SNI setting, else the host connected to.
        XString sni;
        get_SniHostname(sni);
        StringBuffer host;
        host.append(sni.isEmpty() ? m_lastHost.getUtf8() : sni.getUtf8());
        {
            BusyScope busy(*this);
            if (m_trust)
                m_sock2->getTlsChannel()->setTrustSource(m_trust);
            ok = m_sock2->convertToTls(host, *this, (unsigned int)m_maxSendIdleMs, params, m_log);
        }
        setReceiveFailReason(params);
    }
    m_inReceive = false;
    return finishTransfer(ok, false);
}

bool ClsSocket::ConvertFromSsl(ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ConvertFromSsl(ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ConvertFromSsl");
    m_inReceive = true;
    bool ok = false;
    if (backgroundInProgress(m_log)) {
        m_receiveFailReason = 1;
        m_lastMethodFailed = true;
        m_inReceive = false;
        return false;
    }
    if (!m_sock2) {
        m_log.LogError("No connection is established");
    } else {
        ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
        SocketParams params(pmp.getPm());
        BusyScope busy(*this);
        ok = m_sock2->convertFromTls((unsigned int)m_maxReadIdleMs, params, m_log);
    }
    m_inReceive = false;
    return finishTransfer(ok, false);
}

bool ClsSocket::TlsRenegotiate(ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->TlsRenegotiate(ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    LogContextExitor ctx(*this, "TlsRenegotiate");
    if (backgroundInProgress(m_log)) {
        m_lastMethodFailed = true;
        m_sendFailReason = 1;
        return false;
    }
    if (!noConnectionForSending(m_log))
        return false;
    if (anotherReader(m_log))
        return false;
    if (anotherWriter(m_log))
        return false;
    m_inReceive = true;
    m_inSend = true;
    if (m_keepSessionLog)
        sessionLog("Renegotiate", (const unsigned char *)"-", 1);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    bool ok;
    {
        BusyScope busy(*this);
        ok = m_sock2->tlsRenegotiate(*this, (unsigned int)m_maxSendIdleMs, m_log, params);
    }
    setSendFailReason(params);
    if (!ok)
        checkDeleteDisconnected(params, m_log);
    m_inReceive = false;
    m_inSend = false;
    return finishTransfer(ok, true);
}

bool ClsSocket::isTlsConnection(LogBase &)
{
    CritSecExitor cs(*this);
    return m_sock2 && m_sock2->isTls();
}

bool ClsSocket::getLastConnectedHost(StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(*this);
    if (!m_sock2)
        return false;
    m_sock2->getLastHost(out);
    return out.getSize() != 0;
}

ClsCert *ClsSocket::GetSslServerCert()
{
    SelectedMember sel(*this);
    if (sel)
        return sel->GetSslServerCert();
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "GetSslServerCert");
    if (!m_sock2) {
        m_log.LogError("No socket, must call InitSslServer first.");
        m_lastMethodFailed = true;
        return nullptr;
    }
    BusyScope busy(*this);
    Certificate *cert = m_sock2->getRemoteServerCerts(nullptr, &m_log);
    ClsCert *c = cert ? ClsCert::createFromCert(cert, m_log) : nullptr;
    m_lastMethodFailed = c == nullptr;
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert *ClsSocket::GetMyCert()
{
    SelectedMember sel(*this);
    if (sel)
        return sel->GetMyCert();
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "GetMyCert");
    if (!m_sock2) {
        m_log.LogError("No socket.");
        m_lastMethodFailed = true;
        return nullptr;
    }
    BusyScope busy(*this);
    SChannelVelmora *tls = m_sock2->getTlsChannel();
    Certificate *cert = tls ? tls->getMySslServerCert(m_log) : nullptr;
    ClsCert *c = cert ? ClsCert::createFromCert(cert, m_log) : nullptr;
    m_lastMethodFailed = c == nullptr;
    logSuccessFailure(c != nullptr);
    return c;
}

bool ClsSocket::SendWakeOnLan(XString &macAddress, int port, XString &broadcastAddress)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "SendWakeOnLan");
    return VelmoraSocket::SendWakeOnLan(macAddress.getUtf8(), port, broadcastAddress.getUtf8(), "", m_log);
}

bool ClsSocket::SendWakeOnLan2(XString &macAddress, int port, XString &broadcastAddress, XString &password)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "SendWakeOnLan2");
    return VelmoraSocket::SendWakeOnLan(macAddress.getUtf8(), port, broadcastAddress.getUtf8(), password.getUtf8(),
                                        m_log);
}

void ClsSocket::DnsCacheClear()
{
    LogContextExitor ctx(*this, "DnsCacheClear");
    DnsCache::dnsCacheClear();
}

void ClsSocket::get_MyIpAddress(XString &out)
{
    out.clear();
    StringBuffer address;
    LogNull nullLog;
    if (VelmoraSocket::GetMyIp(address, nullLog))
        out.appendUtf8(address.getString());
}

void ClsSocket::ResetPerf(bool receive)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "ResetPerf");
    if (m_sock2)
        m_sock2->getUnderlyingVelmoraSocket2()->resetPerformanceMon(receive, m_log);
}


bool ClsSocket::BuildHttpGetRequest(XString &url, XString &outRequest)
{
    LogContextExitor ctx(*this, "BuildHttpGetRequest");
    m_lastMethodFailed = false;
    outRequest.clear();
    UrlObject u;
    bool ok = u.loadUrlUtf8(url.getUtf8(), m_log);
    if (ok) {
        StringBuffer req;
        req.append("GET PATHNAME HTTP/1.1\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                   "Connection: keep-alive\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.3; WOW64; rv:49.0) "
                   "Gecko/20100101 Firefox/49.0\r\nAccept-Language: en-us,en;q=0.5\r\nHost: HOSTNAME\r\n\r\n");
        StringBuffer path;
        path.append(u.m_path);
        if (u.m_query.getSize()) {
            path.append("?");
            path.append(u.m_query);
        }
        // The host first: a path may itself contain the other placeholder word.
        req.replaceFirstOccurance("HOSTNAME", u.m_host.getString(), false);
        req.replaceFirstOccurance("PATHNAME", path.getString(), false);
        outRequest.appendUtf8(req.getString());
    }
    m_lastMethodFailed = !ok;
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
