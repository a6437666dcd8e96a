// ClsSsh: moving exactly N bytes between a channel and a data source or output, for the
// objects that run their own traffic over this connection. The public methods do not call
// these.
#include "foundation/DataBuffer.h"
#include "foundation/Int32Size.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshFrame.h"
#include "ssh/SshTransport.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"

namespace velmora {

bool ClsSsh::channelSendNFromSource(int channel, _vmDataSource &src, long long count, SocketParams &sp,
                                    LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "channelSendNFromSource");
    bool ok = false;
    do {
        if (!m_transport || !m_transport->isConnected(log)) {
            log.LogError("Unable to connect.");
            break;
        }
        SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutOpenChannel2((unsigned int)channel);
        if (!ch) {
            log.LogError("Unable to find the open channel.");
            break;
        }
        const bool closed = ch->m_receivedClose;
        const unsigned int chunk = ch->m_serverMaxPacketSize ? ch->m_serverMaxPacketSize : 8192;
        m_channels.returnSshChannel(ch);
        if (closed) {
            log.LogError("Already received CLOSE on this channel.");
            break;
        }
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        DataBuffer buf;
        if (!buf.ensureBuffer(chunk + 16))
            break;
        long long remaining = count;
        ok = true;
        while (remaining > 0 && ok) {
            const unsigned int want = remaining < (long long)chunk ? (unsigned int)remaining : chunk;
            unsigned int got = 0;
            bool end = false;
            if (!src.readSource((char *)buf.getData2(), want, got, end, sp, (unsigned int)m_idleTimeoutMs, log)) {
                log.LogError("Failed to read more bytes from the source.");
                ok = false;
                break;
            }
            if (got == 0) {
                log.LogError(end ? "Reached end of file prematurely." : "Received 0 bytes?");
                ok = false;
                break;
            }
            if (got > want) {
                log.LogError("Sent too many bytes?");
                ok = false;
                break;
            }
            SshReadParams rp;
            fillReadParams(rp);
            if (!m_transport->channelSendData2((unsigned int)channel, buf.getData2(), got, chunk, rp, sp, log)) {
                log.LogError("Failed to send channel data.");
                handleReadFailure(sp, rp.m_receivedDisconnect, log);
                ok = false;
                break;
            }
            remaining -= got;
            if (end && remaining > 0) {
                log.LogError("Reached end of file prematurely.");
                ok = false;
            }
        }
    } while (false);
    if (!ok)
        log.LogError("channelSendNFromSource failed.");
    return ok;
}

bool ClsSsh::channelReadNToOutput(int channel, long long count, _vmOutput &out, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "channelReadNToOutput");
    if (!checkConnected2(false, log))
        return false;
    SshChannel *ch = chkoutAny(channel, log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channels, ch);
    long long remaining = count < 0 ? 0 : count;
    // What is already buffered, up to the count.
    auto drain = [&](DataBuffer &from) -> bool {
        const unsigned int n =
            (long long)from.getSize() <= remaining ? from.getSize() : (unsigned int)remaining;
        if (n == 0)
            return true;
        if (!out.writeUBytes(from.getData2(), n, sp, log))
            return false;
        from.removeHead(n);
        remaining -= n;
        return true;
    };
    if (!drain(ch->m_dataPickup))
        return false;
    while (remaining > 0 && !ch->m_receivedClose && !ch->m_disconnected && m_transport) {
        DataBuffer piece;
        SshReadParams rp;
        fillReadParams(rp);
        rp.m_idleTimeoutMs = mapReadTimeout((unsigned int)m_idleTimeoutMs);
        rp.m_dataOut = &piece;
        const bool ok = m_transport->readChannelData((unsigned int)channel, rp, sp, log);
        if (!drain(piece))
            return false;
        // Bytes beyond the count go back in front of anything that arrived meanwhile.
        if (piece.getSize())
            ch->m_dataPickup.prepend(piece.getData2(), piece.getSize());
        if (!ok) {
            handleReadFailure(sp, rp.m_receivedDisconnect, log);
            break;
        }
        if (rp.m_receivedDisconnect || rp.m_receivedClose || rp.m_channelGone) {
            afterReadFlags(rp, log);
            break;
        }
    }
    return remaining == 0;
}

bool ClsSsh::receivedDataContainsChar(int channel, unsigned char c)
{
    CritSecExitor cs(this);
    SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutChannel((unsigned int)channel);
    if (!ch)
        return false;
    const bool has = ch->m_dataPickup.containsChar((char)c);
    m_channels.returnSshChannel(ch);
    return has;
}

int ClsSsh::getReceivedNumBytes(int channel, LogBase &log)
{
    CritSecExitor cs(this);
    SshChannel *ch = chkoutAny(channel, log);
    if (!ch)
        return -1;
    const int n = int32OrMinusOne(ch->m_dataPickup.getSize());
    m_channels.returnSshChannel(ch);
    return n;
}

} // namespace velmora
