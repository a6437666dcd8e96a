// ClsSFtp's packet layer: sending requests, reassembling and reading replies (matched to
// their request ids), STATUS replies and the read-failure rule.
#include "sftp/ClsSFtp.h"

#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

namespace velmora {

namespace {

// Replies to earlier requests that one read drops before it gives up.
const unsigned int kMaxDroppedReplies = 100000;

} // namespace

unsigned int ClsSFtp::waitMs() const
{
    if (m_idleTimeoutMs == 0)
        return 21600000;
    if (m_idleTimeoutMs == kNoWaitMarker)
        return 0;
    return m_idleTimeoutMs;
}

void ClsSFtp::fillReadParams(SshReadParams &rp)
{
    rp.m_stderrToStdout = false;
    rp.m_idleTimeoutMs = waitMs();
    rp.m_totalTimeoutMs_wf = waitMs();
    rp.m_idleTimeoutName = kIdleTimeoutName;
    rp.m_totalTimeoutName = kIdleTimeoutName;
}

void ClsSFtp::toSessionLog(const char *prefix, const char *text)
{
    if (m_transport && m_transport->m_keepSessionLog)
        m_transport->toSessionLog(prefix, text, "\r\n");
}

// ---------------------------------------------------------------- sending

bool ClsSFtp::sendFxpPacket(bool direct, unsigned char type, const DataBuffer &payload, unsigned int &reqId,
                            SocketParams &sp, LogBase &log)
{
    reqId = 0;
    SshChannelInfo info;
    if (!m_transport || m_channelNum == kNoChannel || !m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info))
        return false;
    m_packetScratch.clear();
    if (type != kFxpRead)
        toSessionLog("SFTP> Sending ", SftpPacket::fxpMsgName(type));
    if (type != kFxpInit)
        reqId = m_nextRequestId++;
    SftpPacket::frame(type, reqId, payload, m_packetScratch);

    SshReadParams rp;
    fillReadParams(rp);
    const unsigned int n = m_packetScratch.getSize();
    // One message only when the server can take it whole: OpenSSH drops channel data past its
    // window or maximum packet size and then disconnects.
    const bool fits = n <= info.m_serverWinSize &&
                      n <= SshTransport::dataPieceSize(info.m_serverMaxPacketSize, info.m_serverMaxPacketSize);
    bool ok;
    if (direct && fits)
        ok = m_transport->sendChannelData(m_channelNum, m_packetScratch.getData2(), n, rp, sp, log);
    else
        ok = m_transport->channelSendData2(m_channelNum, m_packetScratch.getData2(), n, m_maxChannelSendPacketSize,
                                           rp, sp, log);
    if (!ok) {
        toSessionLog("SFTP! ", "Send Failed.");
        handleReadFailure(sp, rp.m_receivedDisconnect, log);
    }
    return ok;
}

bool ClsSFtp::sendFxpRead(bool direct, const DataBuffer &handle, long long offset, unsigned int length,
                          unsigned int &reqId, SocketParams &sp, LogBase &log)
{
    m_readPayloadScratch.clear();
    SshMessage::pack_db(handle, m_readPayloadScratch);
    SshMessage::pack_int64(offset, m_readPayloadScratch);
    SshMessage::pack_uint32(length, m_readPayloadScratch);
    return sendFxpPacket(direct, kFxpRead, m_readPayloadScratch, reqId, sp, log);
}

unsigned int ClsSFtp::frameFxpRead(const DataBuffer &handle, long long offset, unsigned int length, DataBuffer &batch)
{
    m_readPayloadScratch.clear();
    SshMessage::pack_db(handle, m_readPayloadScratch);
    SshMessage::pack_int64(offset, m_readPayloadScratch);
    SshMessage::pack_uint32(length, m_readPayloadScratch);
    const unsigned int id = m_nextRequestId++;
    SftpPacket::frame(kFxpRead, id, m_readPayloadScratch, batch);
    return id;
}

bool ClsSFtp::sendFxpBatch(const DataBuffer &batch, SocketParams &sp, LogBase &log)
{
    SshChannelInfo info;
    if (!m_transport || m_channelNum == kNoChannel || !m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info))
        return false;
    SshReadParams rp;
    fillReadParams(rp);
    const unsigned int n = batch.getSize();
    const bool fits = n <= info.m_serverWinSize &&
                      n <= SshTransport::dataPieceSize(info.m_serverMaxPacketSize, info.m_serverMaxPacketSize);
    const bool ok = fits ? m_transport->sendChannelData(m_channelNum, batch.getData2(), n, rp, sp, log)
                         : m_transport->channelSendData2(m_channelNum, batch.getData2(), n,
                                                         m_maxChannelSendPacketSize, rp, sp, log);
    if (!ok) {
        toSessionLog("SFTP! ", "Send Failed.");
        handleReadFailure(sp, rp.m_receivedDisconnect, log);
    }
    return ok;
}

void ClsSFtp::packHandleOrFilename(XString &text, bool isHandle, DataBuffer &payload)
{
    if (isHandle) {
        DataBuffer bytes;
        bytes.appendEncoded(text.getUtf8(), "hex");
        SshMessage::pack_db(bytes, payload);
        return;
    }
    StringBuffer cs;
    cs.append(m_filenameCharset.getUtf8());
    SshMessage::pack_filename(text, cs, payload);
}

// ---------------------------------------------------------------- reading

void ClsSFtp::handleReadFailure(SocketParams &sp, bool disconnectReceived, LogBase &log)
{
    if (!m_transport) {
        log.LogError("No SSH connection...");
        return;
    }
    // The reader closes the pipe on a DISCONNECT and may report only the closed socket; the
    // reason it kept tells the two apart.
    if (!disconnectReceived && (sp.m_closed || sp.m_fatalError) && m_transport->m_disconnectReasonCode != 0)
        disconnectReceived = true;
    if (disconnectReceived) {
        m_disconnectCode = m_transport->m_disconnectReasonCode;
        m_disconnectReason.setString(m_transport->m_disconnectReason);
        dropLostConnection();
        log.LogError("Received SSH disconnect.");
        log.LogDataUint32("disconnectCode", m_disconnectCode);
        log.LogDataSb("disconnectReason", m_disconnectReason);
        return;
    }
    if (sp.m_closed || sp.m_fatalError || !m_transport->isConnected(log)) {
        log.LogError("Socket connection lost, channel closed.");
        dropLostConnection();
        return;
    }
    if (sp.m_aborted)
        log.LogError("SSH read aborted by app.");
    else if (sp.m_timedOut) {
        log.LogError("SSH read timed out (IdleTimeoutMs).");
        TimeoutReason::logIfTimedOut(sp, log, waitMs(), "the SFTP server", kIdleTimeoutName);
    }
    else
        log.LogError("SSH read failed...");
}

void ClsSFtp::checkDisconnectAfterClose(SocketParams &sp, LogBase &log)
{
    // A server that disconnects closes its channels first: the DISCONNECT right behind the
    // CLOSE tells the application why (DisconnectCode, DisconnectReason).
    if (!m_transport)
        return;
    const bool waiting = m_transport->pollDataAvailable(sp, log) ||
                         (!m_transport->isTunnelled() && m_transport->waitForDataHB(200, sp, log));
    if (!waiting)
        return;
    SshReadParams rp;
    fillReadParams(rp);
    rp.m_idleTimeoutMs = 200;
    rp.m_totalTimeoutMs_wf = 200;
    rp.m_channelNum = kNoChannel;
    const bool ok = m_transport->sshReadMessage(rp, sp, log);
    if (rp.m_receivedDisconnect || (!ok && (sp.m_closed || sp.m_fatalError)))
        handleReadFailure(sp, rp.m_receivedDisconnect, log);
}

bool ClsSFtp::readSftpPacket(DataBuffer &packet, bool &disconnectReceived, bool &eofReceived, bool &closeReceived,
                             SocketParams &sp, LogBase &log)
{
    packet.clear();
    disconnectReceived = eofReceived = closeReceived = false;
    for (;;) {
        unsigned int len = 0;
        const SftpPacket::Take t = SftpPacket::takePacket(m_leftover, packet, len);
        if (t == SftpPacket::kGotPacket)
            return true;
        if (t == SftpPacket::kTooLarge) {
            log.LogError("The announced SFTP packet length is too large; the stream cannot be resynchronised.");
            log.LogDataUint32("packetLength", len);
            toSessionLog("SFTP! ", "Packet length too large.");
            packet.append(m_leftover);
            m_leftover.clear();
            sftp_disconnect(log);
            return false;
        }
        SshChannelInfo info;
        if (!m_transport || m_channelNum == kNoChannel ||
            !m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info)) {
            log.LogError("Cannot read SFTP packets, no connection.");
            packet.append(m_leftover);
            m_leftover.clear();
            return false;
        }
        if (info.m_receivedEof || info.m_receivedClose) {
            eofReceived = info.m_receivedEof;
            closeReceived = info.m_receivedClose;
            if (eofReceived)
                log.LogError("Received EOF..");
            if (closeReceived)
                log.LogError("Received Close");
            packet.append(m_leftover);
            m_leftover.clear();
            return false;
        }
        SshReadParams rp;
        fillReadParams(rp);
        rp.m_dataOut = &m_leftover;
        rp.m_stderrOut = &m_stderrScratch;
        const bool ok = m_transport->readChannelData2(m_channelNum, false, rp, sp, log);
        disconnectReceived = rp.m_receivedDisconnect;
        if (!ok) {
            handleReadFailure(sp, rp.m_receivedDisconnect, log);
            packet.append(m_leftover);
            m_leftover.clear();
            return false;
        }
        if (SftpPacket::takePacket(m_leftover, packet, len) == SftpPacket::kGotPacket)
            return true;
        if (rp.m_receivedEof || rp.m_receivedClose || rp.m_channelGone) {
            eofReceived = rp.m_receivedEof;
            closeReceived = rp.m_receivedClose;
            if (eofReceived)
                log.LogError("Received EOF..");
            if (closeReceived)
                log.LogError("Received Close");
            if (rp.m_channelGone)
                log.LogError("Channel no longer exists.");
            packet.append(m_leftover);
            m_leftover.clear();
            if (closeReceived || rp.m_channelGone)
                checkDisconnectAfterClose(sp, log);
            disconnectReceived = m_disconnectCode != 0 && !m_transport;
            return false;
        }
        if (m_leftover.getSize() < 4 && log.m_verboseLogging)
            log.LogInfo("Received less than 4 bytes!");
    }
}

bool ClsSFtp::parsePacket(const DataBuffer &packet, unsigned char &type, unsigned int &reqId, LogBase &log)
{
    const bool ok = SftpPacket::typeAndId(packet, type, reqId);
    if (packet.getSize() > 8) {
        toSessionLog("SFTP< Received ", SftpPacket::fxpMsgName(type));
        return ok;
    }
    log.LogDataUint32("msgSize", packet.getSize());
    if (packet.getSize()) {
        StringBuffer hex;
        hex.appendHexDataNoWS(packet.getData2(), packet.getSize(), false);
        log.LogDataSb("msgBytes", hex);
    }
    log.LogError("Incoming message size is too small.");
    toSessionLog("SFTP! ", "Incoming message size is too small.");
    if (packet.getSize() > 4)
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
    return false;
}

bool ClsSFtp::readPacket2a(DataBuffer &packet, unsigned char &type, bool &disconnectReceived, bool &eofReceived,
                           bool &closeReceived, unsigned int &reqId, SocketParams &sp, LogBase &log)
{
    type = 0;
    reqId = 0;
    if (readSftpPacket(packet, disconnectReceived, eofReceived, closeReceived, sp, log))
        return parsePacket(packet, type, reqId, log);
    log.LogError("Failed to read expected SFTP packet.");
    toSessionLog("SFTP! ", "Failed to read expected SFTP packet.");
    if ((eofReceived || closeReceived) && packet.getSize()) {
        unsigned char t = 0;
        unsigned int id = 0;
        parsePacket(packet, t, id, log);
    }
    return false;
}

bool ClsSFtp::readReply(unsigned int reqId, DataBuffer &packet, unsigned char &type, SocketParams &sp, LogBase &log)
{
    for (unsigned int dropped = 0; dropped <= kMaxDroppedReplies; ++dropped) {
        bool disc = false, eof = false, closed = false;
        unsigned int id = 0;
        if (!readPacket2a(packet, type, disc, eof, closed, id, sp, log))
            return false;
        if (id == reqId)
            return true;
        if ((int)(reqId - id) > 0) {
            // A reply to a request that an earlier call gave up on (an aborted transfer).
            log.LogInfo("Dropping a reply to an earlier request.");
            log.LogDataUint32("requestId", id);
            log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
            toSessionLog("SFTP! ", "Dropped a reply to an earlier request.");
            continue;
        }
        log.LogError("Received a reply to a request not yet sent.");
        log.LogDataUint32("requestId", id);
        log.LogDataUint32("expectedRequestId", reqId);
        return false;
    }
    log.LogError("Too many replies to earlier requests.");
    return false;
}

// ---------------------------------------------------------------- STATUS

void ClsSFtp::logStatusResponse2(const char *requestName, const DataBuffer &packet, LogBase &log)
{
    LogContextExitor ctx(log, "StatusResponseFromServer");
    log.LogData("Request", requestName);
    unsigned int code = 0;
    StringBuffer msg;
    SftpPacket::parseStatus(packet, code, msg);
    LogContextExitor ctx2(log, "InformationReceivedFromServer");
    log.LogDataUint32("StatusCode", code);
    SftpPacket::logFxStatus(code, log);
    log.LogDataSb("StatusMessage", msg);
}

bool ClsSFtp::readStatusResponse2(const char *requestName, unsigned int reqId, XString &message, SocketParams &sp,
                                  LogBase &log, bool logFailure)
{
    message.clear();
    m_lastStatusCode = 0;
    DataBuffer packet;
    unsigned char type = 0;
    if (!readReply(reqId, packet, type, sp, log)) {
        log.LogError("Failed to read expected status response, disconnecting...");
        sftp_disconnect(log);
        return false;
    }
    if (type != kFxpStatus) {
        log.LogError("Expected status response.");
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
        return false;
    }
    unsigned int code = 0;
    StringBuffer msg;
    if (!SftpPacket::parseStatus(packet, code, msg)) {
        log.LogError("Failed to parse status response.");
        return false;
    }
    m_lastStatusCode = code;
    message.setFromSbUtf8(msg);
    if (code == 0)
        return true;
    if (logFailure)
        logStatusResponse2(requestName, packet, log);
    return false;
}

bool ClsSFtp::readStatusResponse(const char *requestName, unsigned int reqId, bool quiet, SocketParams &sp,
                                 LogBase &log)
{
    XString msg;
    return readStatusResponse2(requestName, reqId, msg, sp, log, !quiet || log.m_verboseLogging);
}

} // namespace velmora
