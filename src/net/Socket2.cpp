// Socket2: construction, the choice of path when connecting (direct, SOCKS, HTTP proxy),
// the TLS kind (implicit TLS, conversion to TLS and back, renegotiation), closing, the SSH
// seam, the options routed to the active layer, and listening and accepting.
#include "net/Socket2.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/XString.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "net/SocksClient.h"
#include "net/TcpSettings.h"
#include "ssh/SshTransport.h"
#include "system/Psdk.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsSettings.h"

namespace velmora {

std::atomic<long long> Socket2::m_numExistingObjects(0);

namespace {
std::atomic<int> g_nextUniqueSid(1);
} // namespace

bool _vmSendOnSocketCb::_sendOnSock_cb(SocketParams &, LogBase &)
{
    return true;
}

std::atomic<int> Socket2::s_readAheadsHoldingBytes(0);

Socket2::Socket2()
    : m_magic(kMagic), m_kind(kKindTcp), m_idleTimeoutMs(30000), m_tcpNoDelay(false), m_listening(false),
      m_viaProxy(false), m_lastPort(0), m_objectId(g_nextUniqueSid.fetch_add(1)), m_receivedCount(0)
{
    m_readAhead.trackNonEmpty(&s_readAheadsHoldingBytes);
    m_tls = new (std::nothrow) SChannelVelmora();
    m_ownTlsSettings = nullptr;
    m_sshTunnel = nullptr;
    m_sshChannel = kNoChannel;
    m_sshRefuseUnknown = false;
    ++m_numExistingObjects;
}

Socket2 *Socket2::createNewSocket2(int)
{
    Socket2 *s = new (std::nothrow) Socket2();
    if (s && (!s->m_tls || !s->m_tls->checkObjectValidity())) {
        delete s;
        return nullptr;
    }
    return s;
}

Socket2::~Socket2()
{
    if (isValidRefCounted()) {
        LogNull nullLog;
        sockClose(true, false, 60, nullLog, nullptr, false);
        SocketParams sp(nullptr);
        ensureNoTcpSsh(sp, nullLog);
    }
    delete m_tls;
    m_tls = nullptr;
    if (m_ownTlsSettings)
        m_ownTlsSettings->decRefCount();
    if (m_numExistingObjects.load() > 0)
        --m_numExistingObjects;
    m_magic = 0;
}

_clsTls &Socket2::tlsSettingsFor(_clsTcp &settings)
{
    if (_clsTls *tls = dynamic_cast<_clsTls *>(&settings))
        return *tls;
    if (!m_ownTlsSettings) {
        m_ownTlsSettings = new (std::nothrow) _clsTls();
        if (!m_ownTlsSettings) {
            // Without memory for a settings object there is nothing better than the fallback
            // of the process: a static object used by nothing else.
            static _clsTls fallback;
            return fallback;
        }
    }
    m_ownTlsSettings->copyTcpOptions(settings);
    return *m_ownTlsSettings;
}

// ---------------- Options routed to the active layer ----------------

void Socket2::setTcpNoDelay(bool on, LogBase &log)
{
    m_tcpNoDelay = on;
    if (SshTransport *t = getSshTunnel())
        t->setNoDelay(on, log);
    else if (m_kind == kKindTls)
        m_tls->setNoDelay(on, log);
    else
        m_sock.setNoDelay(on, log);
}

void Socket2::logConnectionType(LogBase &log)
{
    if (getSshTunnel())
        log.LogData("ConnectionType", m_kind == kKindTls ? "TLS inside SSH Tunnel" : "TCP inside SSH Tunnel");
    else
        log.LogData("ConnectionType", m_kind == kKindTls ? "SSL/TLS" : "Unencrypted TCP/IP");
}

bool Socket2::isSock2Connected(bool checkChannel, LogBase &log)
{
    if (SshTransport *t = getSshTunnel()) {
        if (!t->isConnected(log)) {
            if (log.m_verboseLogging)
                log.LogInfo("SSH tunnel is not connected.");
            return false;
        }
        if (!checkChannel)
            return true;
        if (log.m_verboseLogging)
            log.LogInfo("Checking SSH channel...");
        if (m_kind == kKindTls)
            return m_tls->scIsConnected(log);
        if (m_sshChannel == kNoChannel)
            return false;
        SshChannel *ch = t->m_channelPool.chkoutChannel(m_sshChannel);
        if (!ch)
            return false;
        const bool open = !ch->m_receivedClose && !ch->m_disconnected;
        t->m_channelPool.returnSshChannel(ch);
        return open;
    }
    if (m_kind == kKindTls)
        return m_tls->scIsConnected(log);
    if (m_kind != kKindTcp)
        return false;
    return m_sock.sockIsConnected(log);
}

VelmoraSocket *Socket2::getUnderlyingVelmoraSocket2()
{
    if (SshTransport *t = getSshTunnel()) {
        if (VelmoraSocket *s = t->getUnderlyingVelmoraSocket2())
            return s;
    }
    if (m_kind == kKindTls) {
        if (VelmoraSocket *s = m_tls->getUnderlyingVelmoraSocket2())
            return s;
    }
    return &m_sock;
}

bool Socket2::GetPeerName(StringBuffer &address, int &port)
{
    if (SshTransport *t = getSshTunnel())
        return t->getPeerName(address, port);
    return m_kind == kKindTls ? m_tls->GetPeerName(address, port) : m_sock.GetPeerName(address, port);
}

bool Socket2::GetSockName2(StringBuffer &address, int &port, LogBase &log)
{
    if (SshTransport *t = getSshTunnel())
        return t->getSockName2(address, port, log);
    return m_kind == kKindTls ? m_tls->GetSockName2(address, port, log) : m_sock.GetSockName2(address, port, log);
}

void Socket2::setMaxSendBandwidth(int bytesPerSec)
{
    m_sock.setMaxSendBandwidth(bytesPerSec);
    m_tls->setMaxSendBandwidth(bytesPerSec);
}

void Socket2::setMaxRecvBandwidth(int bytesPerSec)
{
    m_sock.setMaxRecvBandwidth(bytesPerSec);
    m_tls->setMaxRecvBandwidth(bytesPerSec);
}

bool Socket2::SetKeepAlive(bool on, LogBase &log)
{
    if (SshTransport *t = getSshTunnel())
        return t->setKeepAlive(on, log);
    return m_kind == kKindTls ? m_tls->SetKeepAlive(on, log) : m_sock.SetKeepAlive(on, log);
}

void Socket2::setSoSndBuf(unsigned int n, LogBase &log)
{
    if (!n)
        return;
    if (getSshTunnel()) {
        getUnderlyingVelmoraSocket2()->setSoSndBuf(n, log);
        return;
    }
    if (m_kind == kKindTls)
        m_tls->setSoSndBuf(n, log);
    else
        m_sock.setSoSndBuf(n, log);
}

void Socket2::setSoRcvBuf(unsigned int n, LogBase &log)
{
    if (!n)
        return;
    if (getSshTunnel()) {
        getUnderlyingVelmoraSocket2()->setSoRcvBuf(n, log);
        return;
    }
    if (m_kind == kKindTls)
        m_tls->setSoRcvBuf(n, log);
    else
        m_sock.setSoRcvBuf(n, log);
}

void Socket2::setBulkSendBehavior(bool enable, bool slowStart)
{
    if (m_kind == kKindTls)
        m_tls->setBulkSendBehavior(enable, slowStart);
    else
        m_sock.setBulkSendBehavior(enable, slowStart);
}

void Socket2::put_EnablePerf(bool on)
{
    if (m_kind == kKindTls)
        m_tls->put_EnablePerf(on);
    m_sock.enablePerf(on);
}

void Socket2::logSocketOptions(LogBase &log)
{
    if (getSshTunnel()) {
        getUnderlyingVelmoraSocket2()->logSocketOptions(log);
        return;
    }
    if (m_kind == kKindTls)
        m_tls->logSocketOptions(log);
    else
        m_sock.logSocketOptions(log);
}

void Socket2::beginPerformanceChunk(bool receive, LogBase &log)
{
    getUnderlyingVelmoraSocket2()->beginPerformanceChunk(receive, log);
}

void Socket2::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    getUnderlyingVelmoraSocket2()->endPerformanceChunk(receive, pm, log);
}

// ---------------- Connecting ----------------

bool Socket2::socket2Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings, unsigned int maxWaitMs,
                             SocketParams &params, LogBase &log)
{
    if (!isValidRefCounted())
        return false;
    LogContextExitor ctx(log, "socket2Connect");
    m_idleTimeoutMs = maxWaitMs;
    m_viaProxy = false;
    m_lastHost.setString(host.getString());
    m_lastPort = port;
    clearRumBuffer();
    m_sourceBuf.clear();
    // A new connection starts plain; the TLS channel of the previous one is closed. Over an
    // SSH tunnel the previous channel is closed and the tunnel carries the new one (its own
    // TCP connection already went through the settings' proxies).
    if (isSsh()) {
        closeChannelForReuse(log);
        if (m_sshTunnel) {
            m_tcpNoDelay = settings.get_TcpNoDelay();
            bool ok = connect2(host, port, tls, settings, params, log);
            if (!ok && params.m_connectFailReason != 0)
                settings.m_connectFailReason = params.m_connectFailReason;
            return ok;
        }
    }
    if (m_kind == kKindTls) {
        m_tls->scCloseSocket(log, false);
        m_kind = kKindTcp;
        VelmoraSocket::noteHandleChange();
    }
    m_tcpNoDelay = settings.get_TcpNoDelay();
    setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    setMaxRecvBandwidth(settings.get_BandwidthThrottleDown());

    bool ok;
    int socksVersion = settings.get_SocksVersion();
    if (socksVersion == 4) {
        ok = socks4Connect(host, port, tls, settings, params, log);
    } else if (socksVersion == 5) {
        ok = socks5Connect(host, port, tls, settings, params, log);
    } else {
        StringBuffer proxyHost;
        int proxyPort = 0;
        settings.getEffectiveProxy(tls, proxyHost, proxyPort, log);
        bool haveProxy = proxyHost.getSize() != 0 && proxyPort != 0;
        XString method;
        settings.get_HttpProxyAuthMethod(method);
        method.trim2();
        StringBuffer &m = method.getUtf8Sb();
        bool tunnelMethod = m.equalsIgnoreCase("ntlm") || m.equalsIgnoreCase("digest") || m.equalsIgnoreCase("negotiate");
        bool directTls = settings.get_HttpProxyDirectTls();
        bool forHttp = settings.get_HttpProxyForHttp();
        if (haveProxy && !directTls && (tls || !forHttp || tunnelMethod)) {
            if (log.m_verboseLogging)
                log.LogInfo("Using HTTP proxy CONNECT...");
            ok = connectThroughHttpProxy(host, port, tls, settings, params, log);
        } else if (haveProxy && forHttp) {
            if (log.m_verboseLogging)
                log.LogInfo("Using HTTP proxy without CONNECT...");
            m_lastHost.setString(proxyHost.getString());
            m_lastPort = proxyPort;
            ok = connect2(proxyHost, proxyPort, tls, settings, params, log);
        } else {
            ok = connect2(host, port, tls, settings, params, log);
        }
    }
    setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    setMaxRecvBandwidth(settings.get_BandwidthThrottleDown());
    if (!ok && params.m_connectFailReason != 0)
        settings.m_connectFailReason = params.m_connectFailReason;
    return ok;
}

void Socket2::recordProxyUse(StringBuffer const &host, int port, SocketParams &params, LogBase &log)
{
    params.m_usedProxy = true;
    params.m_proxyTargetHost.setString(host.getString());
    params.m_proxyTargetPort = (unsigned int)port;
    m_viaProxy = true;
    if (m_tcpNoDelay)
        m_sock.setNoDelay(true, log);
}

bool Socket2::connectThroughHttpProxy(StringBuffer const &host, int port, bool tls, _clsTcp &settings,
                                      SocketParams &params, LogBase &log)
{
    params.m_usedProxy = false;
    params.m_proxyTargetHost.clear();
    if (!HttpProxyClient::httpProxyConnect(tls, m_sock, host, port, m_idleTimeoutMs, settings, params, log))
        return false;
    recordProxyUse(host, port, params, log);
    if (tls && !convertToTls(host, settings, m_idleTimeoutMs, params, log)) {
        log.LogError("Failed to establish SSL/TLS channel after HTTP proxy connection.");
        m_sock.terminateConnection(false, m_idleTimeoutMs, params.m_pm, log);
        return false;
    }
    return true;
}

bool Socket2::connect2(StringBuffer const &host, int port, bool tls, _clsTcp &settings, SocketParams &params,
                       LogBase &log)
{
    if (!isValidRefCounted())
        return false;
    m_lastHost.setString(host.getString());
    m_lastPort = port;
    if (isSsh())
        closeChannelForReuse(log);
    if (m_sshTunnel)
        return connectThroughSsh(host, port, tls, settings, params, log);
    if (m_kind == kKindTls)
        m_tls->scCloseSocket(log, false);
    m_kind = kKindTcp;
    VelmoraSocket::noteHandleChange();
    if (tls) {
        bool ok = m_tls->connectImplicitSsl(host, port, tlsSettingsFor(settings), m_idleTimeoutMs, params, log);
        if (!isValidRefCounted())
            return false;
        // The channel owns the handle from here on, also after a failed handshake (the caller
        // closes it); a failed TCP connect leaves a plain, unconnected object.
        if (ok || !m_tls->isInvalidSocket())
            m_kind = kKindTls;
        VelmoraSocket::noteHandleChange();
        if (!ok)
            return false;
        if (m_tcpNoDelay)
            m_tls->setNoDelay(true, log);
        return true;
    }
    StringBuffer h;
    h.append(host);
    bool ok = m_sock.connectSocket(h, port, settings, params, log);
    if (!isValidRefCounted())
        return false;
    if (!ok) {
        VelmoraSocket::logConnectFailReason(params.m_connectFailReason, log);
        return false;
    }
    if (m_tcpNoDelay)
        m_sock.setNoDelay(true, log);
    return true;
}

bool Socket2::socks4Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings, SocketParams &params,
                            LogBase &log)
{
    LogContextExitor ctx(log, "socks4Connect");
    params.m_usedProxy = false;
    params.m_proxyTargetHost.clear();
    StringBuffer address;
    if (!SocksClient::socks4Connect(m_sock, host, port, m_idleTimeoutMs, settings, address, params, log))
        return false;
    recordProxyUse(host, port, params, log);
    if (tls && !convertToTls(host, settings, m_idleTimeoutMs, params, log)) {
        log.LogError("Failed to establish SSL/TLS channel after SOCKS4 connection.");
        return false;
    }
    return true;
}

bool Socket2::socks5Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings, SocketParams &params,
                            LogBase &log)
{
    LogContextExitor ctx(log, "socks5Connect");
    params.m_usedProxy = false;
    params.m_proxyTargetHost.clear();
    StringBuffer bound;
    int boundPort = 0;
    if (!SocksClient::socks5Connect(m_sock, host, port, m_idleTimeoutMs, settings, bound, boundPort, params, log))
        return false;
    recordProxyUse(host, port, params, log);
    if (tls && !convertToTls(host, settings, m_idleTimeoutMs, params, log)) {
        log.LogError("Failed to establish SSL/TLS channel after SOCKS5 connection.");
        m_sock.terminateConnection(false, m_idleTimeoutMs, params.m_pm, log);
        return false;
    }
    return true;
}

bool Socket2::convertToTls(StringBuffer const &host, _clsTcp &settings, unsigned int maxWaitMs, SocketParams &params,
                           LogBase &log)
{
    if (m_kind == kKindTls) {
        log.LogError("The connection is already TLS.");
        return false;
    }
    if (m_sshTunnel) {
        log.LogInfo("Setting up SSL/TLS to run through an SSH tunnel...");
        return tlsOverChannel(host, settings, maxWaitMs, params, log);
    }
    const bool hadSocket = !m_sock.isInvalidSocket();
    bool ok = m_tls->convertToTls(host, tlsSettingsFor(settings), m_sock, maxWaitMs, params, log);
    // Once the handle moved into the channel the connection is TLS (also after a failed
    // handshake, so that closing reaches the handle).
    if (ok || (hadSocket && m_sock.isInvalidSocket()))
        m_kind = kKindTls;
    VelmoraSocket::noteHandleChange();
    if (ok && m_tcpNoDelay)
        m_tls->setNoDelay(true, log);
    return ok;
}

bool Socket2::convertFromTls(unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "convertFromTls");
    if (m_kind != kKindTls) {
        log.LogError("Not a TLS connection.");
        return false;
    }
    CritSecExitor sendLock(m_sendLock);
    CritSecExitor recvLock(m_recvLock);
    if (m_tls->isSsh()) {
        // TLS over SSH falls back to the channel under it; no close-notify is sent.
        Socket2 *inner = m_tls->takeSshTunnel();
        if (!inner) {
            log.LogError("No underlyng SSH tunnel found.");
            return false;
        }
        if (m_sshTunnel)
            m_sshTunnel->decRefCount();
        m_sshTunnel = inner->extractSshTunnel();
        m_sshChannel = inner->m_sshChannel;
        inner->m_sshChannel = kNoChannel;
        inner->decRefCount();
        m_kind = kKindSsh;
        VelmoraSocket::noteHandleChange();
        return true;
    }
    if (m_tls->sendCloseNotify(maxWaitMs, params, log)) {
        // The peer answers with its close_notify; application data before it is kept.
        m_tls->readCloseNotify(maxWaitMs, params, log);
    }
    DataBuffer leftover;
    bool ok = m_tls->takeBackRawSocket(m_sock, leftover, log);
    m_kind = kKindTcp;
    VelmoraSocket::noteHandleChange();
    if (leftover.getSize())
        addRumBuffered(leftover.getData2(), leftover.getSize());
    if (!ok || m_sock.isInvalidSocket()) {
        log.LogError("Socket is invalid after converting from TLS.");
        return false;
    }
    return true;
}

bool Socket2::tlsRenegotiate(_clsTcp &settings, unsigned int maxWaitMs, LogBase &log, SocketParams &params)
{
    LogContextExitor ctx(log, "socket2_tlsRenegotiate");
    if (getSshTunnel()) {
        log.LogError("No TLS renegotiation supported within an SSH tunnel.");
        return false;
    }
    if (m_kind != kKindTls) {
        log.LogError("This is not a TLS connection.");
        return false;
    }
    bool ok;
    {
        CritSecExitor sendLock(m_sendLock);
        CritSecExitor recvLock(m_recvLock);
        ok = m_tls->tlsRenegotiate(tlsSettingsFor(settings), maxWaitMs, log, params);
    }
    if (ok && params.m_pm && params.m_pm->abortCheck(log)) {
        log.LogError("Socket SendBytes2 aborted by application.");
        return false;
    }
    return ok;
}

bool Socket2::isTlsRenegotiateInProgress()
{
    return m_kind == kKindTls && m_tls->isRenegotiateInProgress();
}

bool Socket2::checkWaitForTlsRenegotiate(unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    if (!isTlsRenegotiateInProgress())
        return true;
    unsigned int remaining = maxWaitMs == 0xBEDA3570 ? 0 : (maxWaitMs == 0 ? 21600000 : maxWaitMs);
    while (m_tls->isRenegotiateInProgress()) {
        unsigned int step = remaining < 10 ? remaining : 10;
        Psdk::sleepMs(step);
        remaining -= step;
        if (remaining == 0) {
            log.LogError("Timeout waiting for another thread to finish renegotiation.");
            return false;
        }
        if (params.spAbortCheck(log)) {
            params.m_aborted = true;
            log.LogError("Application aborted while waiting for another thread to finish renegotiation.");
            return false;
        }
    }
    return true;
}

bool Socket2::getSslSessionInfo(TlsSessionInfo &info)
{
    return m_kind == kKindTls && m_tls->getSslSessionInfo(info);
}

Certificate *Socket2::getRemoteServerCerts(SystemCerts *repo, LogBase *log)
{
    if (m_kind != kKindTls) {
        if (log && log->m_verboseLogging)
            log->LogInfo("Connection is not SSL/TLS.");
        return nullptr;
    }
    return m_tls->getRemoteServerCerts(repo, log);
}

bool Socket2::getRemoteServerCertVerified()
{
    return m_kind == kKindTls && m_tls->getRemoteServerCertVerified();
}

// ---------------- Closing ----------------

void Socket2::sockClose(bool forceClose, bool sendCloseNotify, unsigned int maxWaitMs, LogBase &log,
                        ProgressMonitor *pm, bool abrupt)
{
    m_listening = false;
    if (isSsh()) {
        // Only the channel closes; the tunnel stays for the next connect.
        SocketParams sp(pm);
        SshReadParams rp;
        if (m_sshTunnel)
            m_sshTunnel->setDefaultSshReadParamsTimeouts(rp);
        sshCloseChannel(rp, sp, log);
        return;
    }
    if (m_kind == kKindTls) {
        if (abrupt) {
            m_tls->scCloseSocket(log, true);
        } else {
            m_tls->shutdownChannel(forceClose, sendCloseNotify, maxWaitMs, log, pm);
            if (!forceClose)
                m_tls->scCloseSocket(log, false);
        }
        return;
    }
    m_sock.terminateConnection(abrupt, maxWaitMs, pm, log);
}

void Socket2::sockCloseNoLogging(bool forceClose, bool sendCloseNotify, unsigned int maxWaitMs, ProgressMonitor *pm)
{
    LogNull nullLog;
    sockClose(forceClose, sendCloseNotify, maxWaitMs > 100 ? 100 : maxWaitMs, nullLog, pm, false);
}

void Socket2::forcefulClose2(LogBase &log)
{
    if (isSsh()) {
        closeChannelForReuse(log);
        return;
    }
    if (m_kind == kKindTls)
        m_tls->scCloseSocket(log, false);
    else
        m_sock.terminateConnection(false, 100, nullptr, log);
}

// ---------------- Listening and accepting ----------------

bool Socket2::bindAndListen(_clsTcp &settings, int &port, int backlog, SocketParams &params, LogBase &log)
{
    // A TLS server listens on a plain connection that holds the server certificate; accepting
    // runs the handshake on each new connection. A connection that already carries TLS has
    // its handle inside the channel, where accepting would not find it.
    if (m_sshTunnel) {
        log.LogError("Cannot bind and listen on an SSH connection.");
        m_listening = false;
        return false;
    }
    if (m_kind == kKindTls) {
        log.LogError("A connection that is already TLS cannot listen; listen on a plain connection with a server certificate.");
        m_listening = false;
        return false;
    }
    m_listening = m_sock.listenOnPort(settings, port, backlog, params, log);
    return m_listening;
}

Socket2 *Socket2::acceptNextConnectionHB(bool tlsServer, _clsTcp &settings, bool rawFlag, unsigned int maxWaitMs,
                                         SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "acceptNextConnectionHB");
    params.initFlags();
    if (maxWaitMs >= 1 && maxWaitMs <= 99) {
        log.LogDataUint32("maxAcceptWaitMs", maxWaitMs);
        log.LogInfo("Warning: The max time to wait for the connection to be accepted seems very small.");
        log.LogInfo("The timeout related properties having names ending in \"Ms\", such as IdleTimeoutMs, have "
                    "values in milliseconds, NOT seconds.");
    }
    {
        LogContextExitor c2(log, "waitForIncoming");
        if (!waitForDataHB(maxWaitMs, params, log))
            return nullptr;
    }
    if (tlsServer) {
        // The listener's channel holds the server chain (InitializeServer) and the acceptable
        // CA names; the new connection's channel accepts and runs the server handshake.
        if (!m_tls || !m_tls->getServerChain()) {
            log.LogError("No server certificate has been specified.");
            return nullptr;
        }
        Socket2 *conn = createNewSocket2(0);
        if (!conn)
            return nullptr;
        conn->incRefCount();
        conn->m_kind = kKindTls;
        VelmoraSocket::noteHandleChange();
        conn->m_idleTimeoutMs = m_idleTimeoutMs;
        if (!conn->m_tls || !conn->m_tls->scAcceptConnection(tlsSettingsFor(settings), m_sock, *m_tls,
                                                             m_idleTimeoutMs ? m_idleTimeoutMs : maxWaitMs, params,
                                                             log)) {
            conn->decRefCount();
            return nullptr;
        }
        if (m_tcpNoDelay)
            conn->setTcpNoDelay(true, log);
        return conn;
    }
    Socket2 *conn = createNewSocket2(0);
    if (!conn)
        return nullptr;
    conn->incRefCount();
    conn->m_kind = kKindTcp;
    VelmoraSocket::noteHandleChange();
    if (!m_sock.acceptNextConnection(conn->m_sock, rawFlag, maxWaitMs, params, log)) {
        conn->decRefCount();
        return nullptr;
    }
    if (m_tcpNoDelay)
        conn->setTcpNoDelay(true, log);
    return conn;
}

} // namespace velmora
