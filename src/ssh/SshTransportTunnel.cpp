// The byte pipe of a transport that runs over a "direct-tcpip" channel of another SSH
// connection (RFC 4254 section 7.2): the inner connection's packets are the outer channel's
// data. Sends go out as CHANNEL_DATA of the outer transport; reads take the outer channel's
// data, waiting on the outer connection as long as the inner read may wait. The outer
// transport is held by one reference until the pipe closes.
//
// Lock order: the inner transport's lock, then the outer one's (the outer transport never
// calls into a transport that tunnels through it).
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "ssh/SshTransport.h"
#include "system/Psdk.h"

namespace velmora {

namespace {
const unsigned int kNoChannel = 0xFFFFFFFF;
const unsigned int kTunnelMaxPacket = 4096;
} // namespace

bool SshTransport::useTransportTunnel(SshTransport *outer)
{
    if (!outer || outer == this)
        return false;
    CritSecExitor cs(this);
    LogNull nolog;
    tunnelClose(nolog);
    outer->incRefCount();
    m_tunnel = outer;
    m_tunnelChannel = kNoChannel;
    m_tunnelIn.clear();
    m_tunnelInPos = 0;
    return true;
}

bool SshTransport::sshOpenChannel(XString &host, int port, SshReadParams &rp, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sshOpenChannel");
    if (!m_tunnel) {
        log.LogError("Cannot open SSH channel -- no SSH connection exists.");
        return false;
    }
    if (m_tunnelChannel != kNoChannel) {
        m_tunnel->channelSendClose2(m_tunnelChannel, sp, log);
        m_tunnel->m_channelPool.releaseChannel(m_tunnelChannel);
        m_tunnelChannel = kNoChannel;
    }
    SshChannel *ch = SshChannel::createNewObject();
    if (!ch)
        return false;
    ch->m_channelType.setString("direct-tcpip");
    ch->m_channelKind = 4;
    ch->m_clientInitialWindowSize = 2097152;
    ch->m_clientMaxPacketSize = kTunnelMaxPacket;
    ch->m_directTcpHost.setString(host.getAnsi());
    ch->m_directTcpPort = (unsigned int)port;
    int msgType = 0;
    unsigned int num = kNoChannel, code = 0;
    StringBuffer why;
    bool disconnected = false;
    if (!m_tunnel->openChannel(ch, msgType, num, code, why, rp, sp, log, disconnected)) {
        log.LogError("The outer SSH connection refused the direct-tcpip channel.");
        if (code) {
            log.LogDataUint32("reasonCode", code);
            log.LogDataSb("reason", why);
        }
        return false;
    }
    m_tunnelChannel = num;
    m_tunnelIn.clear();
    m_tunnelInPos = 0;
    log.LogDataUint32("tunnelChannel", num);
    return true;
}

bool SshTransport::tunnelSend(const unsigned char *p, unsigned int n, SocketParams &sp, LogBase &log)
{
    if (m_tunnelChannel == kNoChannel) {
        log.LogError("No SSH tunnel channel is open.");
        sp.m_closed = true;
        return false;
    }
    SshReadParams rp;
    m_tunnel->setDefaultSshReadParamsTimeouts(rp);
    if (!m_tunnel->channelSendData2(m_tunnelChannel, p, n, kTunnelMaxPacket * 8, rp, sp, log)) {
        if (!sp.hasOnlyTimeout())
            sp.m_closed = true;
        return false;
    }
    return true;
}

bool SshTransport::tunnelHasData()
{
    if (m_tunnelInPos < m_tunnelIn.getSize())
        return true;
    if (m_tunnelChannel == kNoChannel)
        return false;
    SshChannel *ch = m_tunnel->m_channelPool.chkoutChannel(m_tunnelChannel);
    if (!ch)
        return false;
    const bool has = ch->m_dataPickup.getSize() != 0;
    m_tunnel->m_channelPool.returnSshChannel(ch);
    return has;
}

bool SshTransport::tunnelRecv(unsigned int n, DataBuffer &out, bool poll, unsigned int timeoutMs, SocketParams &sp,
                              LogBase &log)
{
    if (m_tunnelChannel == kNoChannel) {
        sp.m_closed = true;
        return false;
    }
    const unsigned int start = Psdk::getTickCount();
    for (;;) {
        const unsigned int avail = m_tunnelIn.getSize() - m_tunnelInPos;
        if (avail >= n) {
            out.append(m_tunnelIn.getData2() + m_tunnelInPos, n);
            m_tunnelInPos += n;
            if (m_tunnelInPos == m_tunnelIn.getSize()) {
                m_tunnelIn.clear();
                m_tunnelInPos = 0;
            }
            return true;
        }
        const unsigned int elapsed = Psdk::getTickCount() - start;
        unsigned int wait;
        if (poll && avail == 0) {
            wait = 0;
        } else {
            if (timeoutMs && elapsed >= timeoutMs) {
                sp.m_timedOut = true;
                return false;
            }
            wait = timeoutMs ? timeoutMs - elapsed : 21600000;
        }
        SshReadParams rp;
        rp.m_idleTimeoutMs = wait;
        rp.m_totalTimeoutMs_wf = wait;
        rp.m_dataOut = &m_tunnelIn;
        sp.initFlags();
        if (!m_tunnel->readChannelData2(m_tunnelChannel, true, rp, sp, log)) {
            if (!sp.hasOnlyTimeout())
                sp.m_closed = true;
            return false;
        }
        if (m_tunnelIn.getSize() - m_tunnelInPos > avail)
            continue;
        if (rp.m_channelGone || rp.m_receivedClose || rp.m_receivedEof) {
            log.LogError("The SSH tunnel channel was closed.");
            sp.m_closed = true;
            return false;
        }
        if (poll && avail == 0) {
            sp.m_timedOut = true;
            return false;
        }
    }
}

bool SshTransport::tunnelConnected(LogBase &log)
{
    if (m_tunnelChannel == kNoChannel || !m_tunnel->isConnected(log))
        return false;
    SshChannel *ch = m_tunnel->m_channelPool.chkoutChannel(m_tunnelChannel);
    if (!ch)
        return false;
    const bool open = !ch->m_receivedClose && !ch->m_receivedEof && !ch->m_disconnected && !ch->m_sentClose;
    m_tunnel->m_channelPool.returnSshChannel(ch);
    return open;
}

void SshTransport::tunnelClose(LogBase &log)
{
    if (!m_tunnel)
        return;
    SshTransport *outer = m_tunnel;
    m_tunnel = nullptr;
    if (m_tunnelChannel != kNoChannel) {
        SocketParams sp(nullptr);
        if (outer->isConnected(log))
            outer->channelSendClose2(m_tunnelChannel, sp, log);
        outer->m_channelPool.releaseChannel(m_tunnelChannel);
    }
    m_tunnelChannel = kNoChannel;
    m_tunnelIn.clear();
    m_tunnelInPos = 0;
    outer->decRefCount();
}

} // namespace velmora
