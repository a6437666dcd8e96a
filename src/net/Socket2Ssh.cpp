// Socket2 over an SSH tunnel: opening and authenticating the tunnel, direct-tcpip channels
// (RFC 4254 section 7.2) through it, sharing it between connections, sending and receiving on
// the channel, and ending it.
#include "net/Socket2.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "ssh/SshTransport.h"
#include "tls/SChannelVelmora.h"

namespace velmora {

namespace {
const unsigned int kSixHoursMs = 21600000;
const unsigned int kPollOnceMs = 0xBEDA3570;
const unsigned int kConnectMaxPacket = 32768;
const unsigned int kInitialWindow = 2097152;

// The wait an SSH read or send makes for a max-wait value of the socket layer.
unsigned int sshWaitFor(unsigned int maxWaitMs, bool noWait)
{
    if (noWait || maxWaitMs == kPollOnceMs)
        return 0;
    return maxWaitMs ? maxWaitMs : kSixHoursMs;
}
} // namespace

void Socket2::setSshHostKeyCheck(XString const &knownHostsPath, bool refuseUnknown)
{
    m_sshKnownHosts.copyFromX(knownHostsPath);
    m_sshRefuseUnknown = refuseUnknown;
}

bool Socket2::sshTunnel(XString &host, int port, _clsTcp &settings, LogBase &log, SocketParams &params)
{
    LogContextExitor ctx(log, "sshTunnel");
    XString h;
    h.copyFromX(host);
    h.trim2();
    dropSshTunnel();
    SshTransport *t = SshTransport::createNewSshTransport();
    if (!t) {
        log.LogError("Failed to allocate memory for SSH transport");
        return false;
    }
    // The first reference, made with the transport, is the connection's.
    t->m_ignoreIntervalMs = 20000;
    t->m_keepSessionLog = false;
    log.LogDataUint32("tunnelIdleTimeoutMs", m_idleTimeoutMs);
    log.LogDataUint32("tunnelConnectTimeoutMs", (unsigned int)settings.get_ConnectTimeoutMs());
    t->setIdleTimeoutMs(m_idleTimeoutMs);
    t->setHostnameUtf8(h.getUtf8());
    t->m_port = port;
    // The host key is judged before any credential goes out (the known-hosts decision of the
    // key exchange).
    t->m_knownHostsPath.copyFromX(m_sshKnownHosts);
    t->m_refuseUnknownHost = m_sshRefuseUnknown;
    if (!t->sshConnect(settings, params, log)) {
        t->decRefCount();
        m_kind = kKindTcp;
        VelmoraSocket::noteHandleChange();
        return false;
    }
    if (m_tcpNoDelay)
        t->setNoDelay(true, log);
    m_sshTunnel = t;
    m_sshChannel = kNoChannel;
    m_kind = kKindSsh;
    VelmoraSocket::noteHandleChange();
    DataBuffer empty;
    return t->sendIgnoreMsg(empty, params, log);
}

bool Socket2::sshAuthenticatePw(XString &login, XString &password, LogBase &log, SocketParams &params)
{
    LogContextExitor ctx(log, "sshAuthenticatePw");
    if (!m_sshTunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    m_sshChannel = kNoChannel;
    int failReason = 0;
    bool pwChange = false;
    if (m_sshTunnel->sshAuthenticatePw(login, password, failReason, params, log, pwChange))
        return true;
    log.LogError("SSH password authentication failed.");
    if (params.m_closed || params.m_fatalError) {
        log.LogError("Socket connection lost.  Must reconnect with SSH server.");
        m_sshTunnel->decRefCount();
        m_sshTunnel = nullptr;
    }
    return false;
}

bool Socket2::sshAuthenticatePk(XString &login, const char *keyAlg, _vmPublicKey &key, LogBase &log,
                                SocketParams &params)
{
    LogContextExitor ctx(log, "sshAuthenticatePk");
    if (!m_sshTunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    m_sshChannel = kNoChannel;
    int failReason = 0;
    if (m_sshTunnel->sshAuthenticatePk(login, keyAlg, key, failReason, params, log))
        return true;
    log.LogError("SSH publickey authentication failed.");
    if (params.m_closed || params.m_fatalError) {
        log.LogError("Socket connection lost.");
        m_sshTunnel->decRefCount();
        m_sshTunnel = nullptr;
    }
    return false;
}

bool Socket2::sshOpenChannel(XString &host, int port, unsigned int maxPacketSize, SshReadParams &rp,
                             SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshOpenChannel");
    XString h;
    h.copyFromX(host);
    h.trim2();
    if (!m_sshTunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    if (m_sshChannel != kNoChannel) {
        SshChannel *old = m_sshTunnel->m_channelPool.chkoutChannel(m_sshChannel);
        if (old) {
            const bool closed = old->m_receivedClose && old->m_sentClose;
            m_sshTunnel->m_channelPool.returnSshChannel(old);
            if (!closed) {
                log.LogInfo("Closing SSH Channel. (SSH tunnel remains open.)");
                bool disconnected = false;
                m_sshTunnel->closeChannel(m_sshChannel, disconnected, rp, params, log);
            }
        }
        m_sshTunnel->m_channelPool.releaseChannel(m_sshChannel);
        m_sshChannel = kNoChannel;
    }
    SshChannel *ch = SshChannel::createNewObject();
    if (!ch) {
        log.LogError("Failed to allocated new SSH channel");
        return false;
    }
    ch->m_channelType.setString("direct-tcpip");
    ch->m_channelKind = 4;
    ch->m_clientMaxPacketSize = maxPacketSize;
    ch->m_clientInitialWindowSize = kInitialWindow;
    ch->m_directTcpHost.setString(h.getAnsi());
    ch->m_directTcpPort = (unsigned int)port;
    if (log.m_verboseLogging)
        log.LogInfo("Opening new SSH channel within SSH tunnel.");
    int msgType = 0;
    unsigned int num = kNoChannel, failCode = 0;
    StringBuffer failReason;
    bool disconnected = false;
    if (m_sshTunnel->openChannel(ch, msgType, num, failCode, failReason, rp, params, log, disconnected)) {
        m_sshChannel = num;
        log.LogDataUint32("clientChannelNum", num);
        if (log.m_verboseLogging) {
            log.LogInfo("[SSH] Direct TCP/IP channel successfully opened.");
            log.LogDataUint32("sshChannelNum", num);
        }
        return true;
    }
    m_sshChannel = kNoChannel;
    log.LogError("Failed to open direct-tcpip channel");
    log.LogDataUint32("failCode", failCode);
    log.LogDataSb("failReason", failReason);
    if (disconnected) {
        log.LogError("SSH server disconnected.");
        dropSshTunnel();
    }
    return false;
}

bool Socket2::sshCloseChannel(SshReadParams &rp, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshCloseChannel");
    if (m_kind == kKindTls && m_tls->isSsh()) {
        tunnelBackFromTls(params, log);
        return true;
    }
    if (m_sshTunnel) {
        if (m_sshChannel == kNoChannel)
            return true;
        bool disconnected = false;
        bool ok = m_sshTunnel->closeChannel(m_sshChannel, disconnected, rp, params, log);
        m_sshTunnel->m_channelPool.releaseChannel(m_sshChannel);
        m_sshChannel = kNoChannel;
        if (disconnected) {
            log.LogError("SSH server disconnected.");
            dropSshTunnel();
        }
        return ok;
    }
    log.LogError("No SSH connection exists.");
    return false;
}

void Socket2::tunnelBackFromTls(SocketParams &params, LogBase &log)
{
    ensureNoTcpSsh(params, log);
    Socket2 *inner = m_tls->takeSshTunnel();
    m_tls->scCloseSocket(log, false);
    if (inner) {
        inner->sshCloseChannelDefault(params, log);
        m_sshTunnel = inner->extractSshTunnel();
        inner->m_sshChannel = kNoChannel;
        inner->decRefCount();
    }
    m_sshChannel = kNoChannel;
    m_kind = m_sshTunnel ? kKindSsh : kKindTcp;
    VelmoraSocket::noteHandleChange();
}

bool Socket2::sshCloseTunnel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshCloseTunnel");
    if (m_kind == kKindTls && m_tls->isSsh()) {
        Socket2 *inner = m_tls->takeSshTunnel();
        m_tls->scCloseSocket(log, false);
        if (inner) {
            inner->sshCloseTunnel(params, log);
            inner->decRefCount();
        }
    }
    if (m_sshTunnel && m_sshChannel != kNoChannel) {
        SshReadParams rp;
        m_sshTunnel->setDefaultSshReadParamsTimeouts(rp);
        if (m_sshTunnel->isConnected(log)) {
            bool disconnected = false;
            m_sshTunnel->closeChannel(m_sshChannel, disconnected, rp, params, log);
        }
        m_sshTunnel->m_channelPool.releaseChannel(m_sshChannel);
    }
    ensureNoTcpSsh(params, log);
    m_kind = kKindTcp;
    VelmoraSocket::noteHandleChange();
    return true;
}

void Socket2::ensureNoTcpSsh(SocketParams &params, LogBase &log)
{
    if (m_sshTunnel) {
        if (m_sshTunnel->getRefCount() == 1) {
            m_sshTunnel->sendDisconnect(params, log);
            m_sshTunnel->forcefulClose(log);
        }
        m_sshTunnel->decRefCount();
        m_sshTunnel = nullptr;
        VelmoraSocket::noteHandleChange();
    }
    m_sshChannel = kNoChannel;
}

void Socket2::takeSshTunnel(SshTransport *transport, unsigned int channel)
{
    if (!isValidRefCounted())
        return;
    if (transport && transport == m_sshTunnel) {
        m_sshChannel = channel;
        m_kind = kKindSsh;
        transport->decRefCount();
        return;
    }
    if (m_sshTunnel)
        m_sshTunnel->decRefCount();
    m_sshTunnel = transport;
    m_sshChannel = channel;
    m_kind = transport ? kKindSsh : kKindTcp;
    VelmoraSocket::noteHandleChange();
}

void Socket2::dropSshTunnel()
{
    if (!isValidRefCounted())
        return;
    if (m_sshTunnel) {
        if (m_sshChannel != kNoChannel)
            m_sshTunnel->m_channelPool.releaseChannel(m_sshChannel);
        m_sshTunnel->decRefCount();
    }
    m_sshTunnel = nullptr;
    m_sshChannel = kNoChannel;
    m_kind = kKindTcp;
    VelmoraSocket::noteHandleChange();
}

SshTransport *Socket2::extractSshTunnel()
{
    SshTransport *t = m_sshTunnel;
    m_sshTunnel = nullptr;
    VelmoraSocket::noteHandleChange();
    return t;
}

SshTransport *Socket2::getSshTunnel()
{
    if (!isValidRefCounted())
        return nullptr;
    SshTransport *t = m_sshTunnel;
    if (!t && m_kind == kKindTls)
        t = m_tls->getEndpointSshTunnel();
    if (t && !t->isValidRefCounted())
        return nullptr;
    return t;
}

SshTransport *Socket2::sharedSshTunnel(Socket2 *conn)
{
    SshTransport *t = conn ? conn->getSshTunnel() : nullptr;
    if (t)
        t->incRefCount();
    return t;
}

Socket2 *Socket2::cloneForNewSshChannel(LogBase &log)
{
    LogContextExitor ctx(log, "cloneForNewSshChannel");
    if (!m_sshTunnel) {
        log.LogError("Not an SSH tunnel..");
        return nullptr;
    }
    if (m_kind != kKindSsh) {
        log.LogError("Not an SSH tunnel.");
        return nullptr;
    }
    Socket2 *s = createNewSocket2(0);
    if (!s)
        return nullptr;
    s->incRefCount();
    s->m_idleTimeoutMs = m_idleTimeoutMs;
    s->m_tcpNoDelay = m_tcpNoDelay;
    s->m_kind = m_kind;
    m_sshTunnel->incRefCount();
    s->m_sshTunnel = m_sshTunnel;
    s->m_sshChannel = kNoChannel;
    VelmoraSocket::noteHandleChange();
    return s;
}

unsigned int Socket2::getSshChannelNum()
{
    if (m_sshTunnel)
        return m_sshChannel;
    if (m_kind == kKindTls)
        return (unsigned int)m_tls->getSshChannelNum();
    return 0;
}

void Socket2::setSshChannelNum(unsigned int n)
{
    if (m_sshTunnel)
        m_sshChannel = n;
    else if (m_kind == kKindTls)
        m_tls->setSshChannelNum((int)n);
}

bool Socket2::isSsh()
{
    return m_sshTunnel != nullptr || (m_kind == kKindTls && m_tls && m_tls->isSsh());
}

bool Socket2::sshOpenChannelDefault(XString &host, int port, SocketParams &params, LogBase &log)
{
    if (!m_sshTunnel) {
        log.LogError("Cannot open SSH channel -- no SSH connection exists.");
        return false;
    }
    SshReadParams rp;
    m_sshTunnel->setDefaultSshReadParamsTimeouts(rp);
    if (!sshOpenChannel(host, port, kConnectMaxPacket, rp, params, log))
        return false;
    m_kind = kKindSsh;
    return true;
}

bool Socket2::sshCloseChannelDefault(SocketParams &params, LogBase &log)
{
    SshReadParams rp;
    if (m_sshTunnel)
        m_sshTunnel->setDefaultSshReadParamsTimeouts(rp);
    return sshCloseChannel(rp, params, log);
}

void Socket2::closeChannelForReuse(LogBase &)
{
    LogNull quiet;
    SocketParams sp(nullptr);
    sshCloseChannelDefault(sp, quiet);
}

bool Socket2::connectThroughSsh(StringBuffer const &host, int port, bool tls, _clsTcp &settings,
                                SocketParams &params, LogBase &log)
{
    XString h;
    h.appendSbUtf8(host);
    SshReadParams rp;
    m_sshTunnel->setDefaultSshReadParamsTimeouts(rp);
    if (!sshOpenChannel(h, port, kConnectMaxPacket, rp, params, log))
        return false;
    m_kind = kKindSsh;
    VelmoraSocket::noteHandleChange();
    if (!tls)
        return true;
    if (log.m_verboseLogging)
        log.LogInfo("Setting up SSL/TLS to run through an SSH tunnel...");
    return tlsOverChannel(host, settings, m_idleTimeoutMs, params, log);
}

bool Socket2::tlsOverChannel(StringBuffer const &host, _clsTcp &settings, unsigned int idleMs, SocketParams &params,
                             LogBase &log)
{
    Socket2 *inner = createNewSocket2(0);
    if (!inner)
        return false;
    inner->incRefCount();
    inner->takeSshTunnel(m_sshTunnel, m_sshChannel);
    inner->m_idleTimeoutMs = idleMs;
    m_sshTunnel = nullptr;
    m_sshChannel = kNoChannel;
    if (m_tcpNoDelay)
        m_tls->setNoDelay(true, log);
    // The TLS channel holds its own reference on the inner connection.
    bool ok = m_tls->establishChannelThroughSsh(host, tlsSettingsFor(settings), inner, idleMs, params, log);
    inner->decRefCount();
    m_kind = kKindTls;
    VelmoraSocket::noteHandleChange();
    if (ok)
        return true;
    VelmoraSocket::logConnectFailReason(params.m_connectFailReason, log);
    // A failed handshake ends its channel only: the tunnel comes back for the next connect.
    LogNull quiet;
    SocketParams sp(params.m_pm);
    tunnelBackFromTls(sp, quiet);
    return false;
}

// ---------------- Data on the channel ----------------

bool Socket2::sshSend(const unsigned char *data, unsigned int length, unsigned int chunkSize, bool noWait,
                      unsigned int maxWaitMs, unsigned int &sent, LogBase &log, SocketParams &params)
{
    sent = 0;
    CritSecExitor lock(m_recvLock);
    if (m_sshChannel == kNoChannel) {
        log.LogError("No SSH channel for sending.");
        params.m_closed = true;
        return false;
    }
    SshReadParams rp;
    rp.m_channelNum = m_sshChannel;
    rp.m_idleTimeoutMs = sshWaitFor(maxWaitMs, noWait);
    rp.m_totalTimeoutMs_wf = rp.m_idleTimeoutMs;
    {
        // The transport is shared with the other channels' connections: its own lock.
        CritSecExitor cs(m_sshTunnel);
        m_sshTunnel->setIdleTimeoutMs(maxWaitMs);
    }
    if (!m_sshTunnel->channelSendData2(m_sshChannel, data, length, chunkSize, rp, params, log)) {
        if (rp.m_receivedDisconnect || !m_sshTunnel->isConnected(log)) {
            log.LogError("Disconnected from SSH server.");
            params.m_closed = true;
            dropSshTunnel();
        }
        return false;
    }
    sent = length;
    return true;
}

bool Socket2::sshReceive(DataBuffer &out, unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    if (m_sshChannel == kNoChannel) {
        log.LogError("No SSH channel for reading.");
        return false;
    }
    const unsigned int before = out.getSize();
    SshReadParams rp;
    rp.m_channelNum = m_sshChannel;
    rp.m_idleTimeoutMs = sshWaitFor(maxWaitMs, false);
    rp.m_totalTimeoutMs_wf = rp.m_idleTimeoutMs;
    rp.m_dataOut = &out;
    if (maxWaitMs == kPollOnceMs && !m_sshTunnel->pollDataAvailable(params, log)) {
        SshChannel *ch = m_sshTunnel->m_channelPool.chkoutChannel(m_sshChannel);
        const bool waiting = ch && ch->m_dataPickup.getSize() != 0;
        if (ch)
            m_sshTunnel->m_channelPool.returnSshChannel(ch);
        if (!waiting)
            return true;
    }
    bool ok = m_sshTunnel->readChannelData(m_sshChannel, rp, params, log);
    m_receivedCount += out.getSize() - before;
    const bool gotData = out.getSize() != before;
    if (rp.m_receivedEof) {
        params.m_sshChannelEof = true;
        log.LogInfo("Received EOF on SSH channel.");
    }
    if (rp.m_receivedClose) {
        params.m_sshChannelClosed = true;
        log.LogInfo("Received Close on SSH channel.");
        // Only this channel ended: answer the close and keep the tunnel for the next connect.
        SshReadParams crp;
        m_sshTunnel->setDefaultSshReadParamsTimeouts(crp);
        bool disconnected = false;
        m_sshTunnel->closeChannel(m_sshChannel, disconnected, crp, params, log);
        m_sshTunnel->m_channelPool.releaseChannel(m_sshChannel);
        m_sshChannel = kNoChannel;
        if (disconnected) {
            dropSshTunnel();
            params.m_closed = true;
        }
        if (!gotData)
            params.m_closed = true;
        return gotData;
    }
    if (rp.m_receivedDisconnect || (!ok && !m_sshTunnel->isConnected(log))) {
        log.LogError("Disconnected from SSH server.");
        params.m_sshChannelClosed = true;
        params.m_closed = true;
        dropSshTunnel();
        return false;
    }
    if (rp.m_channelGone) {
        log.LogError("SSH channel no longer exists.");
        params.m_sshChannelClosed = true;
        params.m_closed = true;
        m_sshChannel = kNoChannel;
        return false;
    }
    if (!ok)
        return false;
    if (!gotData && rp.m_receivedEof) {
        params.m_closed = true;
        return false;
    }
    return true;
}

bool Socket2::sshWaitForData(unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(m_recvLock);
    DataBuffer piece;
    if (!sshReceive(piece, maxWaitMs, params, log) && piece.getSize() == 0)
        return false;
    if (piece.getSize() == 0)
        return false;
    addRumBuffered(piece.getData2(), piece.getSize());
    return true;
}

} // namespace velmora
