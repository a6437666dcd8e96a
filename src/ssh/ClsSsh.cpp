// ClsSsh: construction, this object's properties, its hooks into the shared connection part
// (ClsSshSession), connecting (directly or through another SSH object), keyboard-interactive
// authentication, disconnecting, the connection check and the rule that drops the connection
// after a DISCONNECT or a lost socket.
#include "ssh/ClsSsh.h"

#include <new>

#include "net/VelmoraSocket.h"
#include "ssh/ClsSshFrame.h"
#include "ssh/SshConnectSettings.h"
#include "ssh/SshTransport.h"

namespace velmora {

ClsSsh::ClsSsh()
    : m_stderrToStdout(true), m_stripColorCodes(true), m_readTimeoutMs(0), m_channelWindowSize(2097152),
      m_maxPacketSize(8192), m_useBareLf(false), m_channelOpenFailCode(0), m_caretControl(false)
{
    setClsObjType(kClsSsh);
    m_dialect.attemptContext = "connectInner";
    m_dialect.passwordContext = "authenticatePw";
    m_dialect.dropLostAfterIgnore = false;
    m_tcpNoDelay = true;
    m_reqExecCharset.setFromUtf8("ANSI");
    m_ttyModeNames.setOwnsObjects(true);
    // The one default mode: the erase character DEL (^?), under its RFC 4254 name so that the
    // encoder sends it (opcode 3).
    m_ttyModeNames.appendString("VERASE");
    m_ttyModeValues.append(127);
}

ClsSsh::~ClsSsh()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        releaseTransport();
        m_ttyModeNames.removeAllSbs();
    }
}

ClsSsh *ClsSsh::createNewCls() { return new (std::nothrow) ClsSsh(); }

void ClsSsh::dotNetDispose()
{
    CritSecExitor cs(this);
    releaseTransport();
    m_channels.disposeAll();
    m_ttyModeNames.removeAllSbs();
    m_ttyModeValues.clear();
    m_quickCmdChannels.clear();
}

unsigned int ClsSsh::mapReadTimeout(unsigned int ms)
{
    if (ms == 0)
        return 21600000;
    if (ms == TlsEndpoint::kPollOnce)
        return 0;
    return ms;
}

// ---------------------------------------------------------------- properties

// The socket settings open a log context of their own (which clears LastErrorText).
void ClsSsh::put_SoRcvBuf(int n)
{
    LogContextExitor ctx(*this, "SoRcvBuf");
    ClsSshSession::put_SoRcvBuf(n);
}

void ClsSsh::put_SoSndBuf(int n)
{
    LogContextExitor ctx(*this, "SoSndBuf");
    ClsSshSession::put_SoSndBuf(n);
}

void ClsSsh::put_TcpNoDelay(bool b)
{
    LogContextExitor ctx(*this, "TcpNoDelay");
    ClsSshSession::put_TcpNoDelay(b);
}

void ClsSsh::get_ChannelOpenFailReason(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_channelOpenFailReason);
}

int ClsSsh::get_NumOpenChannels()
{
    CritSecExitor cs(this);
    if (!m_transport)
        return 0;
    m_channels.checkMoveClosed(m_log);
    return m_channels.numOpenChannels();
}

void ClsSsh::put_ReadTimeoutMs(int ms)
{
    m_readTimeoutMs = ms < 0 ? 0 : ms;
    if (m_transport)
        m_transport->m_readTimeoutMs = (unsigned int)m_readTimeoutMs;
}

void ClsSsh::get_ReqExecCharset(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_reqExecCharset);
}

void ClsSsh::put_ReqExecCharset(XString &v)
{
    CritSecExitor cs(this);
    m_reqExecCharset.copyFromX(v);
}

void ClsSsh::logServerInfo(LogBase &log)
{
    CritSecExitor cs(this);
    if (m_transport)
        log.LogDataSb("serverVersion", m_transport->m_serverVersion);
    else
        log.LogInfo("No SSH connection.");
}

// ---------------------------------------------------------------- hooks of the connection part

void ClsSsh::beginConnectAttempt(XString &hostIn, XString &host, int port, bool, LogBase &log)
{
    host.copyFromX(hostIn);
    if (host.beginsWithUtf8("sftp://", true)) {
        XString rest;
        host.getSubstring(7, (int)host.getNumChars() - 7, rest);
        host.copyFromX(rest);
    }
    log.LogDataX("hostname", host);
    log.LogDataLong("port", port);
    m_channelOpenFailCode = 0;
    m_channelOpenFailReason.clear();
}

void ClsSsh::transportCreated(SshTransport &t) { m_channels.initWithSshTranport(&t); }

void ClsSsh::addConnectSettings(SshConnectSettings &s, LogBase &log)
{
    s.readTimeoutMs = (unsigned int)m_readTimeoutMs;
    s.readTimeoutName = kReadTimeoutName;
    if (log.m_verboseLogging)
        log.LogDataBool("preferRsaHostKeyAlgorithm", m_preferRsaHostKey);
}

void ClsSsh::tunnelReadParams(SshReadParams &rp)
{
    rp.m_stderrToStdout = true;
    rp.m_idleTimeoutMs = mapReadTimeout((unsigned int)m_readTimeoutMs);
    rp.m_totalTimeoutMs_wf = m_idleTimeoutMs;
    rp.m_idleTimeoutName = kReadTimeoutName;
    rp.m_totalTimeoutName = kIdleTimeoutName;
}

void ClsSsh::connectionSetUp(SshTransport &t, LogBase &log)
{
    if (t.m_serverVersion.containsSubstring("SSH-2.0-Cisco-1.")) {
        log.LogInfo("Cisco SSH server requires commands sent with bare-LF line endings (not CRLF line endings).");
        m_useBareLf = true;
    } else {
        m_useBareLf = false;
    }
}

// The channels of a dropped connection stay readable in the pool's disconnected list.
void ClsSsh::transportReleased() { m_channels.moveAllToDisconnected(); }

void ClsSsh::logLogin(XString &login, bool withKey, LogBase &log)
{
    if (!withKey && log.m_verboseLogging)
        log.LogBracketed("login", login.getUtf8());
}

// ---------------------------------------------------------------- connection state

bool ClsSsh::checkConnected2(bool, LogBase &log)
{
    if (m_transport) {
        if (m_transport->isConnected(log))
            return true;
        log.LogError("No longer connected to the SSH server.");
        return false;
    }
    log.LogError("Must first connect to the SSH server.");
    log.LogError("If the connection was inactive for a long period of time, the SSH server may have disconnected.");
    log.LogError("The lost connection is discovered when the client tries to send a message.");
    log.LogError("One preventative option is to periodically call SendIgnore to keep the connection active.");
    log.LogError(
        "An application can also check the IsConnected property and re-connect/re-authenticate/etc. to auto-recover.");
    return false;
}

void ClsSsh::handleReadFailure(SocketParams &sp, bool receivedDisconnect, LogBase &log)
{
    if (!m_transport)
        return;
    if (receivedDisconnect) {
        log.LogInfo("Received SSH disconnect!");
        copyDisconnectInfo();
        log.LogDataUint32("disconnectCode", m_disconnectCode);
        log.LogDataSb("disconnectReason", m_disconnectReason);
    } else if (sp.m_closed || sp.m_fatalError || !m_transport->isConnected(log)) {
        log.LogError("Socket connection lost, all channels closed.");
    } else {
        return;
    }
    dropLostConnection();
}

void ClsSsh::disconnect(LogBase &log)
{
    LogContextExitor ctx(log, "disconnect");
    closeConnection(log);
}

void ClsSsh::Disconnect()
{
    ClsSshLocalFrame f(*this, "Disconnect");
    disconnect(f.log);
}

// ---------------------------------------------------------------- connecting

bool ClsSsh::Connect(XString &host, int port, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "Connect_Ssh", ev);
    if (f.log.m_verboseLogging) {
        f.log.LogDataLong("idleTimeoutMs", m_idleTimeoutMs);
        f.log.LogDataLong("connectTimeoutMs", m_connectTimeoutMs);
    }
    const bool ok = connectWithRetries(nullptr, host, port == 0 ? 22 : port, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ConnectThroughSsh(ClsSsh &other, XString &host, int port, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ConnectThroughSsh_Ssh", ev);
    bool ok = false;
    if (&other == this) {
        f.log.LogError("An SSH object cannot tunnel through itself.");
    } else {
        ok = connectThrough(other, host, port, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- authentication

bool ClsSsh::GetAuthMethods(XString &out, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "GetAuthMethods", ev);
    out.clear();
    if (!checkConnected2(false, f.log)) {
        m_authFailReason = 1;
        return false;
    }
    StringBuffer methods;
    const bool ok = m_transport->getAuthMethods(f.sp, methods, f.log);
    if (ok)
        out.setFromSbUtf8(methods);
    if (!ok && (f.sp.m_closed || f.sp.m_fatalError)) {
        copyDisconnectInfo();
        dropLostConnection();
    } else {
        disconnect(f.log);
    }
    return ok;
}

bool ClsSsh::StartKeyboardAuth(XString &login, XString &xmlOut, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "StartKeyboardAuth", ev);
    xmlOut.clear();
    m_userAuthBanner.clear();
    f.log.LogDataX("username", login);
    bool ok = false;
    if (checkConnected2(true, f.log)) {
        if (m_authenticated) {
            f.log.LogError("Already authenticated.");
        } else {
            ok = m_transport->startKeyboardAuth(login, xmlOut, f.sp, f.log);
            if (f.log.m_verboseLogging && !xmlOut.isEmpty())
                f.log.LogDataX("xmlOut", xmlOut);
            if (m_transport)
                m_userAuthBanner.copyFromX(m_transport->m_authBanner);
            if (!ok)
                checkLostDuringAuth(f.sp, f.log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ContinueKeyboardAuth(XString &response, XString &xmlOut, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ContinueKeyboardAuth", ev);
    response.setSecureX(true);
    xmlOut.clear();
    bool ok = false;
    if (checkConnected2(true, f.log)) {
        ok = m_transport->continueKeyboardAuth(response, xmlOut, f.sp, f.log);
        if (!ok)
            checkLostDuringAuth(f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ReKey(ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ReKey", ev);
    bool ok = false;
    if (checkConnected2(true, f.log)) {
        ok = m_transport->reKey(f.sp, f.log);
        if (!ok)
            checkLostDuringAuth(f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendIgnore(ProgressEvent *ev)
{
    ClsSshFrame f(*this, "SendIgnore", ev);
    bool ok = false;
    if (checkConnected2(true, f.log)) {
        DataBuffer empty;
        ok = m_transport->sendIgnoreMsg(empty, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
