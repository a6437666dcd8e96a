// ClsSsh: opening channels (session, direct-tcpip, custom), the channel requests of RFC 4254
// section 6 (pty, shell, exec, subsystem, env, x11, window-change, signal), sending data,
// EOF and CLOSE, caret notation, terminal modes and the channel queries.
#include "foundation/StringBuffer.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshFrame.h"
#include "ssh/SshTransport.h"

namespace velmora {

void ClsSsh::fillReadParams(SshReadParams &rp)
{
    rp.m_stderrToStdout = m_stderrToStdout;
    rp.m_idleTimeoutMs = mapReadTimeout((unsigned int)m_readTimeoutMs);
    rp.m_totalTimeoutMs_wf = (unsigned int)m_readTimeoutMs;
    rp.m_idleTimeoutName = kReadTimeoutName;
    rp.m_totalTimeoutName = kReadTimeoutName;
}

SshChannel *ClsSsh::allocateNewChannel(const char *type)
{
    SshChannel *ch = SshChannel::createNewObject();
    if (!ch)
        return nullptr;
    ch->m_channelType.setString(type);
    ch->m_channelKind = 2;
    ch->m_clientInitialWindowSize = m_channelWindowSize;
    ch->m_clientMaxPacketSize = m_maxPacketSize;
    return ch;
}

void ClsSsh::logChannelStatus(SshChannel &ch, LogBase &log)
{
    LogContextExitor ctx(log, "channelStatus");
    log.LogDataUint32("clientChannelNum", ch.m_clientChannelNum);
    log.LogDataUint32("currentWindowSize", ch.m_serverWinSize);
    log.LogDataUint32("initialWindowSize", ch.m_serverInitialWindowSize);
    if (ch.m_disconnected)
        log.LogDataLong("disconnected", 1);
    if (ch.m_receivedEof)
        log.LogDataLong("receivedEof", 1);
    if (ch.m_receivedClose)
        log.LogDataLong("receivedClose", 1);
    if (ch.m_sentEof)
        log.LogDataLong("sentEof", 1);
    if (ch.m_sentClose)
        log.LogDataLong("sentClose", 1);
    if (ch.m_receivedExitStatus) {
        log.LogDataLong("receivedExitStatus", 1);
        log.LogDataUint32("exitStatus", ch.m_exitStatus);
    }
    if (ch.m_receivedExitSignal) {
        log.LogDataLong("receivedExitSignal", 1);
        log.LogDataSb("signalName", ch.m_signalName);
        log.LogDataBool("coreDumped", ch.m_coreDumped);
        log.LogDataSb("errorMsg", ch.m_errorMessage);
    }
}

// ---------------------------------------------------------------- opening

int ClsSsh::openChannel(SshChannel *ch, SocketParams &sp, LogBase &log)
{
    SshReadParams rp;
    fillReadParams(rp);
    int msgType = 0;
    unsigned int num = 0xFFFFFFFF;
    bool disconnected = false;
    m_channelOpenFailCode = 0;
    m_channelOpenFailReason.clear();
    if (!m_transport->openChannel(ch, msgType, num, m_channelOpenFailCode, m_channelOpenFailReason, rp, sp, log,
                                  disconnected)) {
        handleReadFailure(sp, disconnected || rp.m_receivedDisconnect, log);
        return -1;
    }
    return (int)num;
}

int ClsSsh::openSessionChannel(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "openSessionChannel");
    if (!checkConnected2(false, log))
        return -1;
    SshChannel *ch = allocateNewChannel("session");
    if (!ch)
        return -1;
    const int num = openChannel(ch, sp, log);
    if (num < 0)
        return -1;
    log.LogInfo("Session channel successfully opened.");
    log.LogDataLong("channelNum", num);
    SshChannel *c = m_channels.chkoutChannel((unsigned int)num);
    if (c) {
        logChannelStatus(*c, log);
        m_channels.returnSshChannel(c);
    }
    return num;
}

int ClsSsh::OpenSessionChannel(ProgressEvent *ev)
{
    ClsSshFrame f(*this, "OpenSessionChannel", ev);
    const int num = openSessionChannel(f.sp, f.log);
    put_LastMethodSuccess(num >= 0);
    logSuccessFailure(num >= 0);
    return num;
}

int ClsSsh::OpenDirectTcpIpChannel(XString &host, int port, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "OpenDirectTcpIpChannel", ev);
    put_LastMethodSuccess(false);
    f.log.LogDataX("hostname", host);
    f.log.LogDataLong("port", port);
    if (!checkConnected2(true, f.log))
        return -1;
    SshChannel *ch = allocateNewChannel("direct-tcpip");
    if (!ch)
        return -1;
    ch->m_directTcpHost.setString(host.getAnsi());
    ch->m_directTcpPort = (unsigned int)port;
    const int num = openChannel(ch, f.sp, f.log);
    if (num >= 0) {
        f.log.LogInfo("Direct TCP/IP channel successfully opened.");
        f.log.LogDataLong("channelNum", num);
    }
    put_LastMethodSuccess(num >= 0);
    logSuccessFailure(num >= 0);
    return num;
}

int ClsSsh::OpenCustomChannel(XString &channelType, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "OpenCustomChannel", ev);
    put_LastMethodSuccess(false);
    f.log.LogDataX("ChannelType", channelType);
    if (!checkConnected2(true, f.log))
        return -1;
    SshChannel *ch = allocateNewChannel(channelType.getUtf8());
    if (!ch)
        return -1;
    const int num = openChannel(ch, f.sp, f.log);
    if (num >= 0) {
        f.log.LogInfo("Custom channel successfully opened.");
        f.log.LogDataLong("channelNum", num);
    }
    put_LastMethodSuccess(num >= 0);
    logSuccessFailure(num >= 0);
    return num;
}

// ---------------------------------------------------------------- requests

namespace {

// The snapshot of an open channel that has not received CLOSE, or false with the reason.
bool openInfo(ChannelPool2 &pool, int channel, SshChannelInfo &info, LogBase &log)
{
    if (channel < 0 || !pool.getOpenChannelInfo2((unsigned int)channel, info) || info.m_receivedClose) {
        log.LogError("The channel is not open.");
        return false;
    }
    return true;
}

} // namespace

// One request with a reply: the connection check, the snapshot, the transport call, the
// read-failure rule. send runs the transport request.
template <class Send>
static bool channelRequest(ClsSsh &self, ClsSshFrame &f, int channel, bool connected, ChannelPool2 &pool, Send send)
{
    (void)self;
    if (!connected)
        return false;
    f.log.LogDataLong("channel", channel);
    SshChannelInfo info;
    if (!openInfo(pool, channel, info, f.log)) {
        self.logSuccessFailure(false);
        return false;
    }
    const bool ok = send(info);
    self.logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::sendReqPty(int channel, XString &termType, int w, int h, int wp, int hp, SocketParams &sp,
                        LogBase &log)
{
    SshChannelInfo info;
    if (!openInfo(m_channels, channel, info, log))
        return false;
    SshReadParams rp;
    fillReadParams(rp);
    bool disc = false;
    const bool ok =
        m_transport->sendReqPty(info, termType, w, h, wp, hp, m_ttyModeNames, m_ttyModeValues, rp, sp, log, disc);
    if (!ok)
        handleReadFailure(sp, disc || rp.m_receivedDisconnect, log);
    return ok;
}

bool ClsSsh::SendReqPty(int channel, XString &termType, int widthChars, int heightRows, int widthPixels,
                        int heightPixels, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqPty", ev);
    if (!checkConnected2(false, f.log))
        return false;
    f.log.LogDataLong("channel", channel);
    f.log.LogDataX("termEnvVar", termType);
    if ((termType.isEmpty() || termType.equalsIgnoreCaseUtf8("dumb")) &&
        m_transport->m_serverVersion.containsSubstring("FlowSsh: WinSSHD")) {
        f.log.LogInfo("WinSSHD has a bug with 'dumb' or empty termEnvVar");
        f.log.LogInfo("The correct behavior is to NOT send the PTY request.");
        f.log.LogInfo("Returning SUCCESS because this was skipped.");
        return true;
    }
    const bool ok = sendReqPty(channel, termType, widthChars, heightRows, widthPixels, heightPixels, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::sendReqShell(int channel, SocketParams &sp, LogBase &log)
{
    SshChannelInfo info;
    if (!openInfo(m_channels, channel, info, log))
        return false;
    SshReadParams rp;
    fillReadParams(rp);
    bool disc = false;
    const bool ok = m_transport->sendReqShell(info, rp, sp, log, disc);
    if (!ok)
        handleReadFailure(sp, disc || rp.m_receivedDisconnect, log);
    return ok;
}

bool ClsSsh::SendReqShell(int channel, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqShell", ev);
    if (!checkConnected2(false, f.log))
        return false;
    f.log.LogDataLong("channel", channel);
    const bool ok = sendReqShell(channel, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::sendReqExec(int channel, XString &command, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendReqExec");
    log.LogDataX("command", command);
    log.LogDataX("reqExecCharset", m_reqExecCharset);
    log.LogDataLong("channel", channel);
    SshChannelInfo info;
    if (!openInfo(m_channels, channel, info, log))
        return false;
    DataBuffer bytes;
    if (!prepInputString2(m_reqExecCharset, command, bytes, false, false, log))
        return false;
    if (!translateCaretControl(bytes))
        return false;
    SshReadParams rp;
    fillReadParams(rp);
    bool disc = false;
    const bool ok = m_transport->sendReqExec(info, bytes, rp, sp, log, disc);
    if (!ok)
        handleReadFailure(sp, disc || rp.m_receivedDisconnect, log);
    return ok;
}

bool ClsSsh::SendReqExec(int channel, XString &command, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqExec", ev);
    if (!checkConnected2(false, f.log))
        return false;
    const bool ok = sendReqExec(channel, command, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqSubsystem(int channel, XString &name, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqSubsystem", ev);
    f.log.LogDataX("subsystem", name);
    return channelRequest(*this, f, channel, checkConnected2(false, f.log), m_channels, [&](SshChannelInfo &info) {
        SshReadParams rp;
        fillReadParams(rp);
        bool disc = false;
        const bool ok = m_transport->sendReqSubsystem(info, name, rp, f.sp, f.log, disc);
        if (!ok)
            handleReadFailure(f.sp, disc || rp.m_receivedDisconnect, f.log);
        return ok;
    });
}

bool ClsSsh::SendReqSetEnv(int channel, XString &name, XString &value, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqSetEnv", ev);
    LogContextExitor ctx(f.log, "sendReqSetEnv");
    f.log.LogDataX("envVarName", name);
    f.log.LogDataX("envVarValue", value);
    return channelRequest(*this, f, channel, checkConnected2(false, f.log), m_channels, [&](SshChannelInfo &info) {
        SshReadParams rp;
        fillReadParams(rp);
        bool disc = false;
        const bool ok = m_transport->sendReqSetEnv(info, name, value, rp, f.sp, f.log, disc);
        if (!ok)
            handleReadFailure(f.sp, disc || rp.m_receivedDisconnect, f.log);
        return ok;
    });
}

bool ClsSsh::SendReqX11Forwarding(int channel, bool singleConnection, XString &authProt, XString &authCookie,
                                  int screenNum, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqX11Forwarding", ev);
    return channelRequest(*this, f, channel, checkConnected2(false, f.log), m_channels, [&](SshChannelInfo &info) {
        SshReadParams rp;
        fillReadParams(rp);
        bool disc = false;
        const bool ok = m_transport->sendReqX11Forwarding(info, singleConnection, authProt, authCookie, screenNum, rp,
                                                          f.sp, f.log, disc);
        if (!ok)
            handleReadFailure(f.sp, disc || rp.m_receivedDisconnect, f.log);
        return ok;
    });
}

bool ClsSsh::SendReqWindowChange(int channel, int widthChars, int heightRows, int widthPixels, int heightPixels,
                                 ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqWindowChange", ev);
    if (!checkConnected2(true, f.log))
        return false;
    f.log.LogDataLong("channel", channel);
    SshChannelInfo info;
    if (channel < 0 || !m_channels.getOpenChannelInfo2((unsigned int)channel, info)) {
        f.log.LogError("Channel not found");
        logSuccessFailure(false);
        return false;
    }
    const bool ok = m_transport->sendReqWindowChange(channel, (int)info.m_serverChannelNum, widthChars, heightRows,
                                                     widthPixels, heightPixels, f.sp, f.log);
    if (!ok)
        handleReadFailure(f.sp, false, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqSignal(int channel, XString &signalName, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendReqSignal", ev);
    if (!checkConnected2(true, f.log))
        return false;
    f.log.LogDataX("signal", signalName);
    XString name;
    name.copyFromX(signalName);
    if (name.beginsWithUtf8("SIG", true))
        name.replaceAllOccurancesUtf8("SIG", "", false);
    SshChannelInfo info;
    if (channel < 0 || !m_channels.getOpenChannelInfo2((unsigned int)channel, info)) {
        f.log.LogError("Channel not found");
        logSuccessFailure(false);
        return false;
    }
    const bool ok = m_transport->sendReqSignal(channel, (int)info.m_serverChannelNum, name, f.sp, f.log);
    if (!ok)
        handleReadFailure(f.sp, false, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqXonXoff(int, bool, ProgressEvent *)
{
    // The xon-xoff request is a server-to-client notice (RFC 4254 section 6.8): nothing is sent.
    ClsSshLocalFrame f(*this, "SendReqXonXoff");
    logSuccessFailure(false);
    return false;
}

// ---------------------------------------------------------------- sending

bool ClsSsh::channelSendBytes(int channel, const DataBuffer &bytes, SocketParams &sp, LogBase &log)
{
    SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutOpenChannel2((unsigned int)channel);
    if (!ch) {
        log.LogError("The channel is not open.");
        return false;
    }
    if (ch->m_receivedClose) {
        log.LogError("Already received CLOSE on this channel.");
        m_channels.returnSshChannel(ch);
        return false;
    }
    const unsigned int serverMax = ch->m_serverMaxPacketSize;
    m_channels.returnSshChannel(ch);
    SshReadParams rp;
    fillReadParams(rp);
    const bool ok =
        m_transport->channelSendData2((unsigned int)channel, bytes.getData2(), bytes.getSize(), serverMax, rp, sp, log);
    if (!ok) {
        log.LogError("channelSendData failed.");
        handleReadFailure(sp, rp.m_receivedDisconnect, log);
    }
    return ok;
}

bool ClsSsh::ChannelSendData(int channel, DataBuffer &data, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelSendData", ev, data.getSize());
    LogContextExitor ctx(f.log, "channelSendData");
    bool ok = false;
    if (checkConnected2(false, f.log)) {
        if (f.log.m_verboseLogging)
            f.log.LogDataLong("channel", channel);
        ok = channelSendBytes(channel, data, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelSendString(int channel, XString &text, XString &charset, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelSendString", ev);
    bool ok = false;
    if (checkConnected2(false, f.log)) {
        XString t;
        t.copyFromX(text);
        if (m_useBareLf) {
            f.log.LogInfo("Using bare-LF line endings.");
            t.replaceAllOccurancesUtf8("\r\n", "\n", false);
        }
        if (f.log.m_verboseLogging)
            f.log.LogDataX("charset", charset);
        DataBuffer bytes;
        if (prepInputString2(charset, t, bytes, false, false, f.log) && translateCaretControl(bytes)) {
            f.log.LogDataUint32("byteCount", bytes.getSize());
            f.log.LogDataLong("channel", channel);
            ok = channelSendBytes(channel, bytes, f.sp, f.log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelSendEof(int channel, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelSendEof", ev);
    bool ok = false;
    if (checkConnected2(false, f.log)) {
        f.log.LogDataLong("channelNum", channel);
        ok = channel >= 0 && m_transport->channelSendEof((unsigned int)channel, f.sp, f.log);
        if (!ok)
            handleReadFailure(f.sp, false, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelSendClose(int channel, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelSendClose", ev);
    LogContextExitor ctx(f.log, "channelSendClose");
    bool ok = false;
    if (checkConnected2(false, f.log)) {
        if (f.log.m_verboseLogging)
            f.log.LogDataLong("channelNum", channel);
        SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutChannel((unsigned int)channel);
        if (!ch) {
            f.log.LogError("Channel not found");
            f.log.LogDataLong("channelNum", channel);
        } else {
            const bool sent = ch->m_sentClose;
            m_channels.returnSshChannel(ch);
            if (sent) {
                f.log.LogInfo("This channel is already closed.");
                ok = true;
            } else {
                ok = m_transport->channelSendClose2((unsigned int)channel, f.sp, f.log);
                if (!ok)
                    handleReadFailure(f.sp, false, f.log);
            }
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- caret notation

bool ClsSsh::translateCaretControl(DataBuffer &data)
{
    if (!m_caretControl || data.getSize() < 2)
        return true;
    const unsigned char *p = data.getData2();
    const unsigned int n = data.getSize();
    DataBuffer out;
    if (!out.ensureBuffer(n))
        return false;
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '^' && i + 1 < n) {
            const unsigned char b = p[i + 1];
            int code = -1;
            if (b == 0x40)
                code = 0;
            else if (b >= 0x41 && b <= 0x5A)
                code = b - 0x40;
            else if (b >= 0x5B && b <= 0x5F)
                code = 0x1B + (b - 0x5B);
            else if (b == 0x3F)
                code = 0x7F;
            if (code >= 0) {
                out.appendChar((unsigned char)code);
                ++i;
                continue;
            }
        }
        out.appendChar(c);
    }
    data.takeData(out);
    return true;
}

// ---------------------------------------------------------------- terminal modes

bool ClsSsh::SetTtyMode(XString &name, int value)
{
    ClsSshLocalFrame f(*this, "SetTtyMode");
    f.log.LogDataX("TtyModeName", name);
    f.log.LogDataLong("TtyModeValue", value);
    StringBuffer n;
    n.append(name.getUtf8());
    n.trim2();
    n.toUpperCase();
    if (!SshTransport::isValidTtyMode(n)) {
        f.log.LogError("Not a valid TTY mode name");
        return false;
    }
    for (int i = 0; i < m_ttyModeNames.getSize(); ++i) {
        StringBuffer *sb = m_ttyModeNames.sbAt(i);
        if (sb && sb->equalsIgnoreCase(n.getString())) {
            m_ttyModeValues.setAt(i, value);
            return true;
        }
    }
    return m_ttyModeNames.appendString(n.getString()) && m_ttyModeValues.append(value);
}

void ClsSsh::ClearTtyModes()
{
    ClsSshLocalFrame f(*this, "ClearTtyModes");
    m_ttyModeNames.removeAllSbs();
    m_ttyModeValues.clear();
}

// ---------------------------------------------------------------- channel queries

int ClsSsh::GetChannelNumber(int index)
{
    ClsSshLocalFrame f(*this, "GetChannelNumber");
    if (!m_transport)
        return -1;
    SshChannel *ch = m_channels.chkoutNthOpenChannel(index);
    if (!ch)
        return -1;
    const int num = (int)ch->m_clientChannelNum;
    m_channels.returnSshChannel(ch);
    return num;
}

bool ClsSsh::GetChannelType(int index, XString &out)
{
    ClsSshLocalFrame f(*this, "GetChannelType");
    out.clear();
    if (!m_transport)
        return false;
    SshChannel *ch = m_channels.chkoutNthOpenChannel(index);
    if (!ch)
        return false;
    out.setFromSbUtf8(ch->m_channelType);
    m_channels.returnSshChannel(ch);
    return true;
}

bool ClsSsh::ChannelIsOpen(int channel)
{
    ClsSshLocalFrame f(*this, "ChannelIsOpen");
    return channel >= 0 && m_channels.isChannelOpen((unsigned int)channel, f.log);
}

void ClsSsh::ChannelRelease(int channel)
{
    ClsSshLocalFrame f(*this, "ChannelRelease");
    f.log.LogDataLong("channel", channel);
    const bool found = channel >= 0 && m_channels.releaseChannel((unsigned int)channel);
    f.log.LogDataBool("channelFound", found);
}

} // namespace velmora
