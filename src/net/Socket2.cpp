// Socket2: construction, the choice of path when connecting (direct, SOCKS, HTTP proxy),
// closing, the TLS and SSH seams, and listening and accepting.
#include "net/Socket2.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/TcpSettings.h"

namespace velmora {

std::atomic<long long> Socket2::m_numExistingObjects(0);

namespace {
std::atomic<int> g_nextUniqueSid(1);
} // namespace

bool _vmSendOnSocketCb::_sendOnSock_cb(SocketParams &, LogBase &)
{
    return true;
}

Socket2::Socket2()
    : m_magic(kMagic), m_kind(kKindTcp), m_idleTimeoutMs(30000), m_tcpNoDelay(false), m_listening(false),
      m_viaProxy(false), m_lastPort(0), m_objectId(g_nextUniqueSid.fetch_add(1)), m_receivedCount(0)
{
    ++m_numExistingObjects;
}

Socket2 *Socket2::createNewSocket2(int)
{
    return new (std::nothrow) Socket2();
}

Socket2::~Socket2()
{
    if (isValidRefCounted()) {
        LogNull nullLog;
        sockClose(true, false, 60, nullLog, nullptr, false);
    }
    if (m_numExistingObjects.load() > 0)
        --m_numExistingObjects;
    m_magic = 0;
}

bool Socket2::tlsUnavailable(LogBase &log)
{
    log.LogError("SSL/TLS is not available: this build has no TLS channel.");
    return false;
}

void Socket2::setTcpNoDelay(bool on, LogBase &log)
{
    m_tcpNoDelay = on;
    m_sock.setNoDelay(on, log);
}

void Socket2::logConnectionType(LogBase &log)
{
    log.LogData("ConnectionType", m_kind == kKindTls ? "SSL/TLS" : "Unencrypted TCP/IP");
}

bool Socket2::isSock2Connected(bool, LogBase &log)
{
    if (m_kind != kKindTcp)
        return false;
    return m_sock.sockIsConnected(log);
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
    m_kind = kKindTcp;
    if (tls)
        return tlsUnavailable(log);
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

bool Socket2::convertToTls(StringBuffer const &, _clsTcp &, unsigned int, SocketParams &params, LogBase &log)
{
    params.initFlags();
    return tlsUnavailable(log);
}

bool Socket2::convertFromTls(unsigned int, SocketParams &, LogBase &log)
{
    LogContextExitor ctx(log, "convertFromTls");
    if (m_kind != kKindTls) {
        log.LogError("Not a TLS connection.");
        return false;
    }
    return tlsUnavailable(log);
}

// ---------------- SSH seams ----------------

bool Socket2::sshTunnel(XString &, int, _clsTcp &, LogBase &log, SocketParams &)
{
    LogContextExitor ctx(log, "sshTunnel");
    m_kind = kKindTcp;
    log.LogError("SSH tunnels are not available: this build has no SSH transport.");
    return false;
}

bool Socket2::sshOpenChannel(XString &, int, bool, _clsTcp &, SocketParams &, LogBase &log)
{
    LogContextExitor ctx(log, "sshOpenChannel");
    log.LogError("No SSH connection exists.");
    return false;
}

// ---------------- Closing ----------------

void Socket2::sockClose(bool, bool, unsigned int maxWaitMs, LogBase &log, ProgressMonitor *pm, bool abrupt)
{
    m_listening = false;
    m_sock.terminateConnection(abrupt, maxWaitMs, pm, log);
}

void Socket2::sockCloseNoLogging(bool forceClose, bool sendCloseNotify, unsigned int maxWaitMs, ProgressMonitor *pm)
{
    LogNull nullLog;
    sockClose(forceClose, sendCloseNotify, maxWaitMs > 100 ? 100 : maxWaitMs, nullLog, pm, false);
}

void Socket2::forcefulClose2(LogBase &log)
{
    m_sock.terminateConnection(false, 100, nullptr, log);
}

// ---------------- Listening and accepting ----------------

bool Socket2::bindAndListen(_clsTcp &settings, int &port, int backlog, SocketParams &params, LogBase &log)
{
    if (m_kind == kKindTls) {
        m_listening = tlsUnavailable(log);
        return false;
    }
    m_listening = m_sock.listenOnPort(settings, port, backlog, params, log);
    return m_listening;
}

Socket2 *Socket2::acceptNextConnectionHB(bool tlsServer, _clsTcp &, bool rawFlag, unsigned int maxWaitMs,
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
        tlsUnavailable(log);
        return nullptr;
    }
    Socket2 *conn = createNewSocket2(0);
    if (!conn)
        return nullptr;
    conn->incRefCount();
    conn->m_kind = kKindTcp;
    if (!m_sock.acceptNextConnection(conn->m_sock, rawFlag, maxWaitMs, params, log)) {
        conn->decRefCount();
        return nullptr;
    }
    if (m_tcpNoDelay)
        conn->setTcpNoDelay(true, log);
    return conn;
}

} // namespace velmora
