// InitializeSftp: the "session" channel, the "sftp" subsystem, SSH_FXP_INIT and
// SSH_FXP_VERSION (draft-ietf-secsh-filexfer-13 section 4.3), and the server peculiarities
// learned on the way.
#include "sftp/ClsSFtp.h"

#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SftpPacket.h"
#include "ssh/SshChannel.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

namespace velmora {

namespace {

// Restores the log's verbose flag on every way out.
struct VerboseScope {
    explicit VerboseScope(LogBase &log) : m_log(log), m_was(log.m_verboseLogging) { log.m_verboseLogging = true; }
    ~VerboseScope() { m_log.m_verboseLogging = m_was; }
    LogBase &m_log;
    bool m_was;
};

} // namespace

bool ClsSFtp::InitializeSftp(ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "InitializeSftp", ev);
    f.log.clearLastJsonData();
    bool sawEof = false;
    const bool ok = initializeSftp(f.sp, sawEof, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::initializeSftp(SocketParams &sp, bool &sawEof, LogBase &log)
{
    LogContextExitor ctx(log, "initSftp");
    sawEof = false;
    if (m_transport)
        log.LogDataSb("sshServerVersion", m_transport->m_serverVersion);
    if (!checkConnected(log))
        return false;
    if (!m_authenticated) {
        log.LogError("Not yet authenticated.  Call AuthenticatePw or AuthenticatePk prior to calling InitialilzeSftp.  "
                     "Make sure the authenticate method returns a success status.");
        return false;
    }
    if (m_initialized && m_channelNum != kNoChannel) {
        log.LogError("InitializeSftp was already called once for this connection.");
        return false;
    }
    m_initialized = false;
    // A new session starts with no extensions: the lists describe this server only.
    m_extNames.removeAllSbs();
    m_extData.removeAllSbs();
    m_leftover.clear();
    m_stderrScratch.clear();
    const StringBuffer &sv = m_transport->m_serverVersion;
    if (sv.containsSubstring("VShell_3")) {
        log.LogInfo("Using 32K max download chunk size because of old VShell server limitations.");
        if (m_maxPacketSize > 32768)
            m_maxPacketSize = 32768;
    } else if (sv.containsSubstring("comForte")) {
        log.LogInfo("Using 24K max download chunk size...");
        if (m_maxPacketSize > 24576)
            m_maxPacketSize = 24576;
    }
    VerboseScope verbose(log);

    // ---- the channel
    SshChannel *ch = SshChannel::createNewObject();
    if (!ch)
        return false;
    ch->m_channelType.setString("session");
    ch->m_channelKind = 2;
    ch->m_clientInitialWindowSize = m_channelInitialWindow;
    ch->m_clientMaxPacketSize = m_maxPacketSize;
    SshReadParams rp;
    fillReadParams(rp);
    int msgType = 0;
    unsigned int num = kNoChannel;
    bool disc = false;
    m_initializeFailCode = 0;
    m_initializeFailReason.clear();
    if (!m_transport->openChannel(ch, msgType, num, m_initializeFailCode, m_initializeFailReason, rp, sp, log, disc)) {
        handleReadFailure(sp, disc || rp.m_receivedDisconnect, log);
        log.LogError("Failed.");
        return false;
    }
    m_channelNum = num;
    log.LogInfo("Session channel successfully opened.");
    log.LogDataUint32("channelNum", num);
    SshChannelInfo info;
    if (!m_transport->m_channelPool.getOpenChannelInfo2(num, info)) {
        log.LogError("Channel no longer exists?");
        return false;
    }
    m_maxChannelSendPacketSize = info.m_serverMaxPacketSize;
    log.LogDataUint32("maxChannelSendPacketSize", m_maxChannelSendPacketSize);

    // ---- the subsystem
    XString name;
    name.setFromUtf8("sftp");
    SshReadParams rp2;
    fillReadParams(rp2);
    disc = false;
    if (!m_transport->sendReqSubsystem(info, name, rp2, sp, log, disc)) {
        handleReadFailure(sp, disc || rp2.m_receivedDisconnect, log);
        log.LogError("Failed.");
        return false;
    }

    // ---- INIT
    unsigned int offer = 6;
    if (m_forceV3) {
        offer = 3;
        log.LogInfo("Using SFTP v3 because of ForceV3 property.");
    } else if (sv.containsSubstring("SSH-2.0-VShell_0") || sv.containsSubstring("SSH-2.0-VShell_1") ||
               sv.containsSubstring("SSH-2.0-VShell_2") || sv.containsSubstring("mod_sftp") ||
               sv.containsSubstring("SSH-2.0-Maverick_SSHD")) {
        offer = 3;
        log.LogInfo("Using SFTP v3 for VShell, mod_sftp, and Maverick servers...");
    }
    log.LogDataUint32("highestAcceptableSftpProtocolVersion", offer);
    DataBuffer payload;
    SshMessage::pack_uint32(offer, payload);
    unsigned int unusedId = 0;
    if (!sendFxpPacket(true, kFxpInit, payload, unusedId, sp, log)) {
        log.LogError("Failed to send FXP_INIT");
        return false;
    }
    log.LogInfo("Sent FXP_INIT");
    log.LogDataUint32("channelNum", m_channelNum);

    // ---- VERSION
    DataBuffer packet;
    bool eof = false, closed = false;
    disc = false;
    if (!readSftpPacket(packet, disc, eof, closed, sp, log)) {
        log.LogError("Failed to receive FXP_INIT reply");
        sawEof = eof;
        sftp_disconnect(log);
        return false;
    }
    if (packet.getSize() < 9 || packet.byteAt(4) != kFxpVersion) {
        log.LogError("The reply to SSH_FXP_INIT is not SSH_FXP_VERSION.");
        log.LogData("fxpMsgType", SftpPacket::fxpMsgName(packet.getSize() > 4 ? packet.byteAt(4) : 0));
        if (packet.byteAt(4) == kFxpStatus) {
            unsigned int code = 0;
            StringBuffer msg;
            if (SftpPacket::parseStatus(packet, code, msg)) {
                SftpPacket::logFxStatus(code, log);
                log.LogDataSb("StatusMessage", msg);
            }
        }
        return false;
    }
    toSessionLog("SFTP< Received ", "SSH_FXP_VERSION");
    unsigned int version = 0;
    if (!SftpPacket::parseVersion(packet, version, m_extNames, m_extData, log)) {
        log.LogError("Out of memory reading the server's extensions.");
        return false;
    }
    if (version < 3) {
        log.LogDataUint32("protocolVersionFromServer", version);
        log.LogInfo("Server indicated a version less than 3.  Forcing version to 3.");
        version = 3;
    } else if (version > offer) {
        // draft-ietf-secsh-filexfer-13 section 4.3: the lower of the two versions is used.
        log.LogDataUint32("protocolVersionFromServer", version);
        log.LogInfo("Server indicated a version above the one offered; using the offered version.");
        version = offer;
    }
    m_protocolVersion = version;
    log.LogDataUint32("fxpVersion", version);

    for (int i = 0; i < m_extNames.getSize(); ++i) {
        const StringBuffer *n = m_extNames.sbAt(i);
        if (!n)
            continue;
        if (n->containsSubstringNoCase("Co:Z")) {
            log.LogInfo("The server is detected to be a Co:Z SFTP server.");
            m_isCoZServer = m_wsFtpQuirk = true;
        } else if (n->containsSubstring("SSH-2.0-WS_FTP-SSH_8") || n->containsSubstring("SSH-2.0-WS_FTP-SSH_7")) {
            m_wsFtpQuirk = true;
        }
        if (n->equalsIgnoreCase("filename-charset")) {
            const StringBuffer *d = m_extData.sbAt(i);
            m_filenameCharset.setFromUtf8(d ? d->getString() : "");
        }
    }

    if (m_stderrScratch.getSize()) {
        StringBuffer qp;
        ContentCoding cc;
        cc.encodeQuotedPrintable(m_stderrScratch.getData2(), m_stderrScratch.getSize(), qp);
        log.LogDataSb("extendedDataReceived", qp);
        m_stderrScratch.clear();
    }
    m_initialized = true;
    return true;
}

} // namespace velmora
