// Opening channels and the channel requests that need no reply (RFC 4254 sections 5.1 and 6):
// CHANNEL_OPEN and the wait for its confirmation, the terminal-mode encoding of "pty-req"
// (section 8), "signal", "window-change", the success or failure reply to a server's request,
// and the parsers of CHANNEL_OPEN_CONFIRMATION and CHANNEL_OPEN_FAILURE.
#include "ssh/SshTransport.h"

#include "foundation/ExtIntArray.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraObject.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {

struct TtyMode {
    const char *name;
    unsigned char opcode;
};

// The 55 modes of RFC 4254 section 8.
const TtyMode kTtyModes[] = {
    {"VINTR", 1},     {"VQUIT", 2},     {"VERASE", 3},    {"VKILL", 4},     {"VEOF", 5},
    {"VEOL", 6},      {"VEOL2", 7},     {"VSTART", 8},    {"VSTOP", 9},     {"VSUSP", 10},
    {"VDSUSP", 11},   {"VREPRINT", 12}, {"VWERASE", 13},  {"VLNEXT", 14},   {"VFLUSH", 15},
    {"VSWTCH", 16},   {"VSTATUS", 17},  {"VDISCARD", 18}, {"IGNPAR", 30},   {"PARMRK", 31},
    {"INPCK", 32},    {"ISTRIP", 33},   {"INLCR", 34},    {"IGNCR", 35},    {"ICRNL", 36},
    {"IUCLC", 37},    {"IXON", 38},     {"IXANY", 39},    {"IXOFF", 40},    {"IMAXBEL", 41},
    {"ISIG", 50},     {"ICANON", 51},   {"XCASE", 52},    {"ECHO", 53},     {"ECHOE", 54},
    {"ECHOK", 55},    {"ECHONL", 56},   {"NOFLSH", 57},   {"TOSTOP", 58},   {"IEXTEN", 59},
    {"ECHOCTL", 60},  {"ECHOKE", 61},   {"PENDIN", 62},   {"OPOST", 70},    {"OLCUC", 71},
    {"ONLCR", 72},    {"OCRNL", 73},    {"ONOCR", 74},    {"ONLRET", 75},   {"CS7", 90},
    {"CS8", 91},      {"PARENB", 92},   {"PARODD", 93},   {"TTY_OP_ISPEED", 128},
    {"TTY_OP_OSPEED", 129},
};

const TtyMode *findTtyMode(const StringBuffer &name)
{
    for (const TtyMode &m : kTtyModes)
        if (name.equalsIgnoreCase(m.name))
            return &m;
    return nullptr;
}

} // namespace

// The texts of one request with a reply: send error, sent info (null: none), success info,
// failure error, unexpected-type error.
struct ChannelRequestTexts {
    const char *sendError, *sent, *success, *failure, *unexpected;
};

namespace {

using RequestTexts = ChannelRequestTexts;

const RequestTexts kPtyTexts = {"Error sending PTY request", "Sent PTY request",
                                "Received SUCCESS response to PTY request.",
                                "Received FAILURE response to PTY request.",
                                "Unexpected message type received in response to PTY request."};
const RequestTexts kShellTexts = {"Error sending shell request", "Sent shell request",
                                  "Received SUCCESS response to shell request.",
                                  "Received FAILURE response to shell request.",
                                  "Unexpected message type received in response to shell request."};
const RequestTexts kExecTexts = {"Error sending exec request", nullptr, "Received SUCCESS response to exec request.",
                                 "Received FAILURE response to exec request.",
                                 "Unexpected message type received in response to exec request."};
const RequestTexts kEnvTexts = {"Error sending env request", "Sent env request",
                                "Received SUCCESS response to env request.",
                                "Received FAILURE response to env request.",
                                "Unexpected message type received in response to env request."};
const RequestTexts kX11Texts = {"Error sending X11 forwarding request", "Sent X11 forwarding request",
                                "Received SUCCESS response to X11 forwarding request.",
                                "Received FAILURE response to X11 forwarding request.",
                                "Unexpected message type received in response to X11 forwarding request."};

// The session-log text "<request> channel=<client number>", only when the log is kept.
void channelDetail(bool keep, const char *request, unsigned int clientChannel, StringBuffer &out)
{
    if (!keep)
        return;
    out.append(request);
    out.append(" channel=");
    out.append(clientChannel);
}

// The start of a CHANNEL_REQUEST to the server's channel number.
void beginChannelRequest(unsigned int serverChannel, const char *type, bool wantReply, DataBuffer &msg)
{
    msg.appendChar(98);
    SshMessage::pack_uint32(serverChannel, msg);
    SshMessage::pack_string(type, msg);
    SshMessage::pack_bool(wantReply, msg);
}

} // namespace

bool SshTransport::sendRequestWithReply(SshChannelInfo &info, DataBuffer &msg, const char *detail,
                                        const ChannelRequestTexts &texts, SshReadParams &rp, SocketParams &sp, LogBase &log,
                                        bool &disconnected)
{
    disconnected = false;
    if (!sendMessage("CHANNEL_REQUEST", detail, msg, sp, log)) {
        log.LogError(texts.sendError);
        disconnected = sp.m_closed || sp.m_fatalError;
        return false;
    }
    if (texts.sent)
        log.LogInfo(texts.sent);
    ackNextReplyPromptly();
    for (;;) {
        rp.m_channelNum = info.m_clientChannelNum;
        const bool read = readExpectedMessage(rp, true, sp, log);
        disconnected = rp.m_receivedDisconnect;
        if (!read) {
            log.LogError(disconnected ? "Disconnected from SSH server." : "Error reading channel response.");
            return false;
        }
        const unsigned int t = rp.m_msgType;
        // Replies to this channel only; a request from the server is read past.
        if (isChannelSpecificMsg((int)t) && rp.m_lastChannelNum != info.m_clientChannelNum)
            continue;
        if (t == 99) {
            log.LogInfo(texts.success);
            return true;
        }
        if (t == 100) {
            log.LogError(texts.failure);
            return false;
        }
        // Window, data, EOF, CLOSE and requests were applied to the channel by the reader.
        if (t >= 93 && t <= 98)
            continue;
        char nb[16];
        log.LogError(texts.unexpected);
        log.LogData("messageType", msgTypeName((int)t, nb, sizeof nb));
        return false;
    }
}

bool SshTransport::sendReqPty(SshChannelInfo &info, XString &terminalType, long widthChars, long heightRows,
                              long widthPixels, long heightPixels, ExtPtrArraySb &modeNames, ExtIntArray &modeValues,
                              SshReadParams &rp, SocketParams &sp, LogBase &log, bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqPty");
    sp.initFlags();
    DataBuffer msg;
    beginChannelRequest(info.m_serverChannelNum, "pty-req", true, msg);
    SshMessage::pack_string(terminalType.getUtf8(), msg);
    for (long v : {widthChars, heightRows, widthPixels, heightPixels})
        SshMessage::pack_uint32((unsigned)v, msg);
    DataBuffer modes;
    encodeTerminalModes(modeNames, modeValues, modes);
    SshMessage::pack_db(modes, msg);
    StringBuffer detail;
    channelDetail(m_keepSessionLog, "pty-req", info.m_clientChannelNum, detail);
    return sendRequestWithReply(info, msg, detail.getString(), kPtyTexts, rp, sp, log, disconnected);
}

bool SshTransport::sendReqShell(SshChannelInfo &info, SshReadParams &rp, SocketParams &sp, LogBase &log,
                                bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqShell");
    sp.initFlags();
    DataBuffer msg;
    beginChannelRequest(info.m_serverChannelNum, "shell", true, msg);
    StringBuffer detail;
    channelDetail(m_keepSessionLog, "shell", info.m_clientChannelNum, detail);
    return sendRequestWithReply(info, msg, detail.getString(), kShellTexts, rp, sp, log, disconnected);
}

bool SshTransport::sendReqExec(SshChannelInfo &info, DataBuffer &command, SshReadParams &rp, SocketParams &sp,
                               LogBase &log, bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqExec");
    sp.initFlags();
    // The command ends at its first zero byte.
    unsigned int n = 0;
    const unsigned char *p = command.getData2();
    while (n < command.getSize() && p[n] != 0)
        ++n;
    log.LogDataQP2("commandQP", p, n);
    DataBuffer msg;
    beginChannelRequest(info.m_serverChannelNum, "exec", true, msg);
    SshMessage::pack_bytes(p, n, msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        StringBuffer cmd;
        cmd.appendN((const char *)p, n);
        channelDetail(true, "exec", info.m_clientChannelNum, detail);
        detail.append(" ");
        detail.appendNameValue("command", cmd.getString());
    }
    return sendRequestWithReply(info, msg, detail.getString(), kExecTexts, rp, sp, log, disconnected);
}

bool SshTransport::sendReqSetEnv(SshChannelInfo &info, XString &name, XString &value, SshReadParams &rp,
                                 SocketParams &sp, LogBase &log, bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqSetEnv");
    sp.initFlags();
    DataBuffer msg;
    beginChannelRequest(info.m_serverChannelNum, "env", true, msg);
    SshMessage::pack_string(name.getUtf8(), msg);
    SshMessage::pack_string(value.getUtf8(), msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        detail.append("env ");
        detail.append(name.getUtf8());
        detail.append("=");
        detail.append(value.getUtf8());
    }
    return sendRequestWithReply(info, msg, detail.getString(), kEnvTexts, rp, sp, log, disconnected);
}

bool SshTransport::sendReqX11Forwarding(SshChannelInfo &info, bool singleConnection, XString &authProtocol,
                                        XString &authCookie, long screenNumber, SshReadParams &rp, SocketParams &sp,
                                        LogBase &log, bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqX11Forwarding");
    sp.initFlags();
    DataBuffer msg;
    beginChannelRequest(info.m_serverChannelNum, "x11-req", true, msg);
    SshMessage::pack_bool(singleConnection, msg);
    SshMessage::pack_string(authProtocol.getUtf8(), msg);
    SshMessage::pack_string(authCookie.getUtf8(), msg);
    SshMessage::pack_uint32((unsigned)screenNumber, msg);
    StringBuffer detail;
    channelDetail(m_keepSessionLog, "x11-req", info.m_clientChannelNum, detail);
    return sendRequestWithReply(info, msg, detail.getString(), kX11Texts, rp, sp, log, disconnected);
}

bool SshTransport::sendReqSubsystem(SshChannelInfo &info, XString &name, SshReadParams &rp, SocketParams &sp,
                                    LogBase &log, bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqSubsystem");
    sp.initFlags();
    disconnected = false;
    log.LogDataX("subsystemName", name);
    DataBuffer msg;
    beginChannelRequest(info.m_serverChannelNum, "subsystem", true, msg);
    SshMessage::pack_string(name.getAnsi(), msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        detail.append("subsystem ");
        detail.appendNameValue("name", name.getAnsi());
    }
    if (!sendMessage("CHANNEL_REQUEST", detail.getString(), msg, sp, log)) {
        log.LogError("Error sending subsystem request");
        return false;
    }
    log.LogInfo("Sent subsystem request");
    ackNextReplyPromptly();
    rp.m_channelNum = info.m_clientChannelNum;
    bool read = readExpectedMessage(rp, true, sp, log);
    disconnected = rp.m_receivedDisconnect;
    while (read && rp.m_msgType >= 93 && rp.m_msgType <= 98) {
        read = readExpectedMessage(rp, true, sp, log);
        disconnected = rp.m_receivedDisconnect;
        if (!read) {
            log.LogError("Error reading channel response..");
            return false;
        }
    }
    if (!read) {
        log.LogError(disconnected ? "Disconnected from SSH server." : "Error reading channel response.");
        return false;
    }
    if (rp.m_msgType == 99) {
        log.LogInfo("Received SUCCESS response to subsystem request.");
        return true;
    }
    if (rp.m_msgType == 100) {
        log.LogError("Received FAILURE response to subsystem request.");
        return false;
    }
    char nb[16];
    log.LogError("Unexpected message type received in response to subsystem request.");
    log.LogData("messageType", msgTypeName((int)rp.m_msgType, nb, sizeof nb));
    return false;
}

unsigned int SshTransport::numTtyModes() { return sizeof kTtyModes / sizeof kTtyModes[0]; }

bool SshTransport::isValidTtyMode(const StringBuffer &name) { return findTtyMode(name) != nullptr; }

void SshTransport::encodeTerminalModes(const ExtPtrArraySb &names, const ExtIntArray &values, DataBuffer &out)
{
    out.clear();
    for (int i = 0; i < names.getSize(); ++i) {
        StringBuffer *name = names.sbAt(i);
        if (!name || name->getSize() == 0)
            continue;
        const TtyMode *m = findTtyMode(*name);
        if (!m)
            continue;
        out.appendChar(m->opcode);
        SshMessage::pack_uint32((unsigned)(i < values.getSize() ? values.elementAt(i) : 0), out);
    }
    out.appendChar(0);
}

bool SshTransport::sendReqSignal(int, int serverChannelNum, XString &signalName, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqSignal");
    DataBuffer msg;
    msg.appendChar(98);
    SshMessage::pack_uint32((unsigned)serverChannelNum, msg);
    SshMessage::pack_string("signal", msg);
    SshMessage::pack_bool(false, msg);
    SshMessage::pack_string(signalName.getAnsi(), msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        detail.append("signal ");
        detail.appendNameValue("name", signalName.getAnsi());
    }
    if (!sendMessage("CHANNEL_REQUEST", detail.getString(), msg, sp, log)) {
        log.LogError("Error sending signal");
        return false;
    }
    log.LogInfo("Sent signal...");
    return true;
}

bool SshTransport::sendReqWindowChange(int, int serverChannelNum, int widthChars, int heightRows, int widthPixels,
                                       int heightPixels, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqWindowChange");
    DataBuffer msg;
    msg.appendChar(98);
    SshMessage::pack_uint32((unsigned)serverChannelNum, msg);
    SshMessage::pack_string("window-change", msg);
    SshMessage::pack_bool(false, msg);
    for (int v : {widthChars, heightRows, widthPixels, heightPixels})
        SshMessage::pack_uint32((unsigned)v, msg);
    if (!sendMessage("CHANNEL_REQUEST: window-change", nullptr, msg, sp, log)) {
        log.LogError("Error sending window-change request");
        return false;
    }
    log.LogInfo("Sent window-change request");
    return true;
}

bool SshTransport::sendChannelReply(bool success, SshChannel &channel, SocketParams &sp, LogBase &log)
{
    DataBuffer msg;
    msg.appendChar(success ? 99 : 100);
    SshMessage::pack_uint32(channel.m_serverChannelNum, msg);
    if (!sendMessage(success ? "CHANNEL_SUCCESS" : "CHANNEL_FAILURE", nullptr, msg, sp, log)) {
        log.LogError("Error sending channel reply message");
        return false;
    }
    return true;
}

bool SshTransport::parseChannelOpenSuccess(const DataBuffer &msg, SshChannel &channel, LogBase &log)
{
    // All five fields are read before the channel changes: a confirmation cut short leaves the
    // channel as it was, and the open fails.
    unsigned int pos = 0;
    unsigned char t = 0;
    unsigned int recipient = 0, sender = 0, window = 0, maxPacket = 0;
    const char *error = nullptr;
    if (!SshMessage::parseByte(msg, pos, t) || t != 91)
        error = "Error parsing channel open response (1)";
    else if (!SshMessage::parseUint32(msg, pos, recipient))
        error = "Error parsing channel open response (2)";
    else if (!SshMessage::parseUint32(msg, pos, sender))
        error = "Error parsing channel open response (3)";
    else if (!SshMessage::parseUint32(msg, pos, window))
        error = "Error parsing channel open response (4)";
    else if (!SshMessage::parseUint32(msg, pos, maxPacket))
        error = "Error parsing channel open response (5)";
    if (error) {
        log.LogError(error);
        return false;
    }
    channel.m_serverChannelNum = sender;
    channel.m_serverInitialWindowSize = window;
    channel.m_serverWinSize = window;
    channel.m_serverMaxPacketSize = maxPacket;
    return true;
}

bool SshTransport::parseChannelOpenFailure(const DataBuffer &msg, unsigned int &reasonCode,
                                           StringBuffer &description, LogBase &log)
{
    unsigned int pos = 0;
    unsigned char t = 0;
    unsigned int recipient = 0;
    reasonCode = 0;
    description.clear();
    if (!SshMessage::parseByte(msg, pos, t) || t != 92) {
        log.LogError("Error parsing channel open failure (1)");
        return false;
    }
    if (!SshMessage::parseUint32(msg, pos, recipient)) {
        log.LogError("Error parsing channel open failure (2)");
        return false;
    }
    if (!SshMessage::parseUint32(msg, pos, reasonCode)) {
        log.LogError("Error parsing channel open failure (3)");
        return false;
    }
    if (!SshMessage::parseString(msg, pos, description)) {
        log.LogError("Error parsing channel open failure (4)");
        return false;
    }
    return true;
}

const char *SshTransport::channelOpenReasonMeaning(unsigned int code)
{
    switch (code) {
    case 1: return "Server says it is administratively prohibited.";
    case 2: return "Server says the connect failed (no further details provided by the server).";
    case 3: return "Server says it is an unknown channel type.";
    case 4: return "Server says it has a resource shortage.";
    default: return nullptr;
    }
}

bool SshTransport::openChannel(SshChannel *channel, int &msgType, unsigned int &clientChannelNum,
                               unsigned int &reasonCode, StringBuffer &failReason, SshReadParams &rp,
                               SocketParams &sp, LogBase &log, bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sshTransportOpenChannel");
    msgType = 0;
    clientChannelNum = 0xFFFFFFFFu;
    reasonCode = 0;
    failReason.clear();
    disconnected = false;
    if (!channel)
        return false;
    // The call owns the channel until the open is confirmed.
    ObjectOwner owner(channel);
    // A server answers a CHANNEL_OPEN before the login with UNIMPLEMENTED or a disconnect
    // (RFC 4252 section 5.1); nothing is sent, so the session can still authenticate.
    if (!m_userAuthDone) {
        log.LogError("The SSH session is not authenticated yet: authenticate before opening a channel.");
        return false;
    }
    if (channel->m_channelKind == 1 && m_serverVersion.containsSubstring("Globalscape") &&
        !m_channelPool.channelExists(0, log))
        channel->m_clientChannelNum = 0;
    else
        channel->m_clientChannelNum = SshChannel::nextClientChannelNum();

    DataBuffer msg;
    msg.appendChar(90);
    SshMessage::pack_sb(channel->m_channelType, msg);
    SshMessage::pack_uint32(channel->m_clientChannelNum, msg);
    SshMessage::pack_uint32(channel->m_clientInitialWindowSize, msg);
    SshMessage::pack_uint32(channel->m_clientMaxPacketSize, msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        detail.append(channel->m_channelType);
        detail.append(" channel=");
        detail.append(channel->m_clientChannelNum);
    }
    if (channel->m_channelType.equals("x11")) {
        SshMessage::pack_sb(channel->m_x11Address, msg);
        SshMessage::pack_uint32(channel->m_x11Port, msg);
        if (m_keepSessionLog) {
            detail.appendNameValue("x11_address", channel->m_x11Address.getString());
            detail.append("x11_port=");
            detail.append(channel->m_x11Port);
        }
    } else if (channel->m_channelType.equals("direct-tcpip")) {
        StringBuffer origIp;
        int origPort = 0;
        m_endpoint.GetSockName2(origIp, origPort, log);
        SshMessage::pack_sb(channel->m_directTcpHost, msg);
        SshMessage::pack_uint32(channel->m_directTcpPort, msg);
        SshMessage::pack_sb(origIp, msg);
        SshMessage::pack_uint32((unsigned)origPort, msg);
        if (log.m_verboseLogging) {
            log.LogDataSb("directTcpHost", channel->m_directTcpHost);
            log.LogDataUint32("directTcpPort", channel->m_directTcpPort);
            log.LogDataSb("originatorIP", origIp);
            log.LogDataLong("originatorPort", origPort);
        }
        if (m_keepSessionLog) {
            detail.appendNameValue("tcp_host", channel->m_directTcpHost.getString());
            detail.append("tcp_port=");
            detail.append(channel->m_directTcpPort);
        }
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("channelType", channel->m_channelType);
        log.LogDataUint32("clientChannel", channel->m_clientChannelNum);
        log.LogDataUint32("clientInitialWindowSize", channel->m_clientInitialWindowSize);
        log.LogDataUint32("clientMaxPacketSize", channel->m_clientMaxPacketSize);
    }
    if (!sendMessage("CHANNEL_OPEN", detail.getString(), msg, sp, log)) {
        log.LogError("Error sending open channel request");
        return false;
    }
    log.LogInfo("Sent open channel request");
    ackNextReplyPromptly();

    bool toldExtraneous = false;
    for (;;) {
        rp.m_channelNum = channel->m_clientChannelNum;
        if (!readExpectedMessage(rp, true, sp, log)) {
            disconnected = rp.m_receivedDisconnect;
            log.LogError("Error reading channel response.");
            return false;
        }
        msgType = (int)rp.m_msgType;
        const bool forThis = isChannelSpecificMsg(msgType) && rp.m_lastChannelNum == channel->m_clientChannelNum;
        if (!forThis) {
            // A message of another open channel was applied to that channel by the reader.
            if (isChannelSpecificMsg(msgType) && msgType != 91 && msgType != 92)
                continue;
            if (channel->m_channelKind == 1) {
                if (!toldExtraneous)
                    log.LogInfo("Received extraneous reply to open channel request (InitializeSFtp), reading "
                                "again for the correct reply...");
                toldExtraneous = true;
                continue;
            }
            log.LogError("Message for another channel arrived when expecting a CHANNEL_OPEN response.");
            return false;
        }
        if (msgType >= 93 && msgType <= 98)
            continue;
        if (msgType == 91) {
            // A confirmation that cannot be read fails the open: the channel never enters
            // the pool with half its numbers.
            if (!parseChannelOpenSuccess(rp.m_dbReturnPayload, *channel, log))
                return false;
            log.LogDataUint32("ClientChannelNum", channel->m_clientChannelNum);
            log.LogDataUint32("ServerChannelNum", channel->m_serverChannelNum);
            log.LogDataUint32("ServerInitialWindowSize", channel->m_serverInitialWindowSize);
            log.LogDataUint32("serverMaxPacketSize", channel->m_serverMaxPacketSize);
            clientChannelNum = channel->m_clientChannelNum;
            m_channelPool.insertNewChannel(static_cast<SshChannel *>(owner.release()));
            return true;
        }
        if (msgType == 92) {
            if (parseChannelOpenFailure(rp.m_dbReturnPayload, reasonCode, failReason, log)) {
                log.LogDataUint32("reasonCode", reasonCode);
                log.LogDataSb("errorDescrip", failReason);
                if (const char *meaning = channelOpenReasonMeaning(reasonCode))
                    log.LogData("reasonCodeMeaning", meaning);
            }
            return false;
        }
        char nb[16];
        log.LogError("Unexpected message type received in response to open channel request.");
        log.LogData("messageType", msgTypeName(msgType, nb, sizeof nb));
        return false;
    }
}

// CHANNEL_EOF (96) or CHANNEL_CLOSE (97) for an open channel. A channel that is not open fails
// the EOF and counts as already closed for the CLOSE.
bool SshTransport::sendEofOrClose(unsigned int channelNum, bool close, SocketParams &sp, LogBase &log)
{
    SshChannel *ch = m_channelPool.chkoutOpenChannel2(channelNum);
    if (!ch) {
        log.LogError("Open channel not found");
        log.LogDataUint32("clientChannelNum", channelNum);
        if (close)
            m_channelPool.logChannels(log);
        return close;
    }
    bool &sent = close ? ch->m_sentClose : ch->m_sentEof;
    if (sent) {
        log.LogError(close ? "Warning: Already sent CLOSE on this channel..."
                           : "Warning: Already sent EOF on this channel...");
        log.LogDataUint32("clientChannelNum", channelNum);
    }
    DataBuffer msg;
    msg.appendChar(close ? 97 : 96);
    SshMessage::pack_uint32(ch->m_serverChannelNum, msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        detail.append("channel=");
        detail.append(channelNum);
    }
    const bool ok = sendMessage(close ? "CHANNEL_CLOSE" : "CHANNEL_EOF", detail.getString(), msg, sp, log);
    if (ok) {
        sent = true;
        log.LogInfo(close ? "Sent SSH Channel CLOSE" : "Sent SSH Channel EOF");
    } else {
        log.LogError(close ? "Error sending CLOSE" : "Error sending EOF");
    }
    m_channelPool.returnSshChannel(ch);
    return ok;
}

bool SshTransport::channelSendEof(unsigned int channelNum, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "channelSendEof");
    return sendEofOrClose(channelNum, false, sp, log);
}

bool SshTransport::channelSendClose2(unsigned int channelNum, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "channelSendClose");
    return sendEofOrClose(channelNum, true, sp, log);
}

} // namespace velmora
