// ClsSsh: construction, properties, connecting (directly or through another SSH object) with
// its two retries, authentication, disconnecting, the connection check and the rule that
// drops the connection after a DISCONNECT or a lost socket.
#include "ssh/ClsSsh.h"

#include <new>

#include "api/ClsSecureString.h"
#include "net/VelmoraSocket.h"
#include "pubkey/PublicKey.h"
#include "ssh/ClsSshFrame.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshSecureLogin.h"
#include "ssh/SshTransport.h"

namespace velmora {

ClsSsh::ClsSsh()
    : m_transport(nullptr), m_authFailReason(0), m_authenticated(false), m_keepSessionLog(false),
      m_passwordChangeRequested(false), m_stderrToStdout(true), m_stripColorCodes(true), m_idleTimeoutMs(30000),
      m_readTimeoutMs(0), m_channelWindowSize(2097152), m_maxPacketSize(8192), m_enableCompression(false),
      m_useBareLf(false), m_channelOpenFailCode(0), m_disconnectCode(0), m_caretControl(false),
      m_preferRsaHostKey(true), m_refuseUnknownHosts(false)
{
    setClsObjType(kClsSsh);
    m_tcpNoDelay = true;
    m_reqExecCharset.setFromUtf8("ANSI");
    m_clientIdentifier.setFromUtf8("SSH-2.0-PuTTY_Release_0.70");
    m_ttyModeNames.setOwnsObjects(true);
    m_ttyModeNames.appendString("ERASE");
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

void ClsSsh::put_SoRcvBuf(int n)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SoRcvBuf");
    _clsTcp::put_SoRcvBuf(n);
    if (m_transport && m_transport->getUnderlyingVelmoraSocket2() && n > 0)
        m_transport->getUnderlyingVelmoraSocket2()->setSoRcvBuf((unsigned int)n, m_log);
}

void ClsSsh::put_SoSndBuf(int n)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SoSndBuf");
    _clsTcp::put_SoSndBuf(n);
    if (m_transport && m_transport->getUnderlyingVelmoraSocket2() && n > 0)
        m_transport->getUnderlyingVelmoraSocket2()->setSoSndBuf((unsigned int)n, m_log);
}

void ClsSsh::put_TcpNoDelay(bool b)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TcpNoDelay");
    m_tcpNoDelay = b;
    if (m_transport && b)
        m_transport->setNoDelay(true, m_log);
}

void ClsSsh::get_ChannelOpenFailReason(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_channelOpenFailReason);
}

void ClsSsh::get_ClientIdentifier(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_clientIdentifier);
}

void ClsSsh::put_ClientIdentifier(XString &v)
{
    CritSecExitor cs(this);
    m_clientIdentifier.copyFromX(v);
}

void ClsSsh::get_DisconnectReason(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_disconnectReason);
}

void ClsSsh::get_ForceCipher(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_forceCipher);
}

void ClsSsh::put_ForceCipher(XString &v)
{
    CritSecExitor cs(this);
    m_forceCipher.copyFromX(v);
}

void ClsSsh::get_HostKeyAlg(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_preferRsaHostKey ? "RSA" : "DSS");
}

void ClsSsh::put_HostKeyAlg(XString &v)
{
    CritSecExitor cs(this);
    m_preferRsaHostKey = v.containsSubstringNoCaseUtf8("RSA");
    if (m_transport)
        m_transport->m_preferRsaHostKey = m_preferRsaHostKey;
}

void ClsSsh::get_HostKeyFingerprint(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_transport)
        out.setFromSbUtf8(m_transport->m_fingerprint);
}

void ClsSsh::get_HostKeyFingerprintSha256(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_transport)
        out.setFromSbUtf8(m_transport->m_fingerprintSha256);
}

void ClsSsh::put_IdleTimeoutMs(int ms)
{
    CritSecExitor cs(this);
    m_idleTimeoutMs = ms < 0 ? 0 : ms;
    if (m_transport)
        m_transport->m_idleTimeoutMs = (unsigned int)m_idleTimeoutMs;
}

bool ClsSsh::get_IsConnected()
{
    if (!m_transport)
        return false;
    LogNull nolog;
    return m_transport->isConnected(nolog);
}

void ClsSsh::put_KeepSessionLog(bool b)
{
    CritSecExitor cs(this);
    m_keepSessionLog = b;
    if (m_transport)
        m_transport->m_keepSessionLog = b;
}

void ClsSsh::get_KnownHostsFile(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_knownHostsFile);
}

void ClsSsh::put_KnownHostsFile(XString &v)
{
    CritSecExitor cs(this);
    m_knownHostsFile.copyFromX(v);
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

void ClsSsh::get_ServerIdentifier(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_serverIdentifier);
}

void ClsSsh::get_SessionLog(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_transport) {
        StringBuffer sb;
        m_transport->getSessionLog(sb);
        out.setFromSbUtf8(sb);
    } else {
        out.setFromSbUtf8(m_savedSessionLog);
    }
}

void ClsSsh::get_UserAuthBanner(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_userAuthBanner);
}

void ClsSsh::put_UserAuthBanner(XString &v)
{
    CritSecExitor cs(this);
    m_userAuthBanner.copyFromX(v);
}

void ClsSsh::saveSessionLog()
{
    CritSecExitor cs(this);
    if (!m_transport)
        return;
    m_savedSessionLog.clear();
    m_transport->getSessionLog(m_savedSessionLog);
}

void ClsSsh::logServerInfo(LogBase &log)
{
    CritSecExitor cs(this);
    if (m_transport)
        log.LogDataSb("serverVersion", m_transport->m_serverVersion);
    else
        log.LogInfo("No SSH connection.");
}

// ---------------------------------------------------------------- connection state

void ClsSsh::releaseTransport()
{
    if (!m_transport)
        return;
    m_transport->decRefCount();
    m_transport = nullptr;
}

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

void ClsSsh::copyDisconnectInfo()
{
    if (!m_transport)
        return;
    m_disconnectCode = m_transport->m_disconnectReasonCode;
    m_disconnectReason.clear();
    m_disconnectReason.append(m_transport->m_disconnectReason);
}

void ClsSsh::afterLostConnection(SocketParams &, LogBase &)
{
    saveSessionLog();
    m_channels.moveAllToDisconnected();
    releaseTransport();
    m_authenticated = false;
}

void ClsSsh::checkLostDuringAuth(SocketParams &sp, LogBase &log)
{
    if (!m_transport || !(sp.m_closed || sp.m_fatalError || !m_transport->isConnected(log)))
        return;
    copyDisconnectInfo();
    log.LogError("Socket connection lost.");
    afterLostConnection(sp, log);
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
    afterLostConnection(sp, log);
}

void ClsSsh::disconnect(LogBase &log)
{
    LogContextExitor ctx(log, "disconnect");
    if (m_transport) {
        saveSessionLog();
        m_transport->forcefulClose(log);
    }
    m_channels.moveAllToDisconnected();
    releaseTransport();
    m_authenticated = false;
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
    m_serverIdentifier.clear();
    if (f.log.m_verboseLogging) {
        f.log.LogDataLong("idleTimeoutMs", m_idleTimeoutMs);
        f.log.LogDataLong("connectTimeoutMs", m_connectTimeoutMs);
    }
    const bool ok = connectInner(nullptr, host, port == 0 ? 22 : port, f.sp, f.log);
    if (ok && m_transport)
        m_serverIdentifier.setFromSbUtf8(m_transport->m_serverVersion);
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
        // The other object's lock is held while its transport is taken, so that it cannot be
        // released in between; the new transport holds its own reference from then on.
        CritSecExitor other_cs(&other);
        if (!other.m_transport || !other.get_IsConnected()) {
            f.log.LogError("The SSH object to tunnel through is not connected.");
        } else {
            ok = connectInner(&other, host, port, f.sp, f.log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::connectInner(ClsSsh *tunnel, XString &host, int port, SocketParams &sp, LogBase &log)
{
    bool kexHint = false, ignoreHint = false;
    if (connectInner2(tunnel, host, port, kexHint, ignoreHint, sp, log))
        return true;
    if (!m_preferRsaHostKey && kexHint && !sp.m_aborted) {
        log.LogInfo("Retrying with the RSA host key algorithm preferred...");
        m_preferRsaHostKey = true;
        return connectInner2(tunnel, host, port, kexHint, ignoreHint, sp, log);
    }
    if (m_enableCompression && ignoreHint && !sp.m_aborted) {
        log.LogInfo("Retrying without compression...");
        m_enableCompression = false;
        return connectInner2(tunnel, host, port, kexHint, ignoreHint, sp, log);
    }
    return false;
}

bool ClsSsh::connectInner2(ClsSsh *tunnel, XString &hostIn, int port, bool &kexHint, bool &ignoreHint,
                           SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "connectInner");
    kexHint = ignoreHint = false;
    m_authenticated = false;
    XString host;
    host.copyFromX(hostIn);
    if (host.beginsWithUtf8("sftp://", true)) {
        XString rest;
        host.getSubstring(7, (int)host.getNumChars() - 7, rest);
        host.copyFromX(rest);
    }
    log.LogDataX("hostname", host);
    log.LogDataLong("port", port);

    releaseTransport();
    m_channels.moveAllToDisconnected();
    m_channelOpenFailCode = 0;
    m_channelOpenFailReason.clear();
    m_disconnectCode = 0;
    m_disconnectReason.clear();

    SshTransport *t = SshTransport::createNewSshTransport();
    if (!t)
        return false;
    m_transport = t;
    t->m_allowCompression = m_enableCompression;
    m_channels.initWithSshTranport(t);
    if (tunnel && !t->useTransportTunnel(tunnel->m_transport)) {
        m_channels.moveAllToDisconnected();
        releaseTransport();
        return false;
    }
    t->m_keepSessionLog = m_keepSessionLog;
    t->m_idleTimeoutMs = (unsigned int)m_idleTimeoutMs;
    t->m_readTimeoutMs = (unsigned int)m_readTimeoutMs;
    t->m_preferRsaHostKey = m_preferRsaHostKey;
    if (log.m_verboseLogging)
        log.LogDataBool("preferRsaHostKeyAlgorithm", m_preferRsaHostKey);
    t->setHostnameUtf8(host.getUtf8());
    t->m_port = port;
    t->setStringPropUtf8("forcecipher", m_forceCipher.getUtf8());
    t->setStringPropUtf8("clientversion", m_clientIdentifier.getUtf8());
    XString uncommon;
    get_UncommonOptions(uncommon);
    if (uncommon.containsSubstringUtf8("KEX_DH_GEX_REQUEST_OLD"))
        t->m_useOldGexRequest = true;
    t->m_knownHostsPath.copyFromX(m_knownHostsFile);
    t->m_refuseUnknownHost = m_refuseUnknownHosts;

    bool ok;
    if (tunnel) {
        SshReadParams rp;
        rp.m_stderrToStdout = true;
        rp.m_idleTimeoutMs = mapReadTimeout((unsigned int)m_readTimeoutMs);
        rp.m_totalTimeoutMs_wf = (unsigned int)m_idleTimeoutMs;
        bool retryGex = false, retryComp = false;
        ok = t->sshOpenChannel(host, port, rp, sp, log) && t->sshSetupConnection(*this, retryGex, retryComp, sp, log);
    } else {
        ok = t->sshConnect(*this, sp, log);
    }
    if (!ok) {
        if (!tunnel && t->m_lostConnectionDuringKex && !m_preferRsaHostKey)
            kexHint = true;
        saveSessionLog();
        t->forcefulClose(log);
        m_channels.moveAllToDisconnected();
        releaseTransport();
        return false;
    }

    m_enableCompression = t->m_allowCompression;
    m_preferRsaHostKey = t->m_preferRsaHostKey;
    if (m_tcpNoDelay)
        t->setNoDelay(true, log);
    if (VelmoraSocket *s = t->getUnderlyingVelmoraSocket2()) {
        if (m_soRcvBuf)
            s->setSoRcvBuf(m_soRcvBuf, log);
        if (m_soSndBuf)
            s->setSoSndBuf(m_soSndBuf, log);
    }
    if (t->m_serverVersion.containsSubstring("SSH-2.0-Cisco-1.")) {
        log.LogInfo("Cisco SSH server requires commands sent with bare-LF line endings (not CRLF line endings).");
        m_useBareLf = true;
    } else {
        m_useBareLf = false;
    }
    DataBuffer empty;
    ok = t->sendIgnoreMsg(empty, sp, log);
    if (!t->isConnected(log)) {
        log.LogError("Lost connection after sending IGNORE.");
        ignoreHint = true;
        return false;
    }
    return ok;
}

// ---------------------------------------------------------------- authentication

namespace {

// The transport's banner into the object's property.
void takeBanner(SshTransport *t, XString &banner)
{
    if (t)
        banner.copyFromX(t->m_authBanner);
}

} // namespace

bool ClsSsh::authenticatePw(XString &login, XString &password, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "authenticatePw");
    password.setSecureX(true);
    if (log.m_verboseLogging)
        log.LogBracketed("login", login.getUtf8());
    m_passwordChangeRequested = false;
    if (!checkConnected2(false, log)) {
        m_authFailReason = 1;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        return false;
    }
    m_userAuthBanner.clear();
    const bool ok =
        m_transport->sshAuthenticatePw(login, password, m_authFailReason, sp, log, m_passwordChangeRequested);
    takeBanner(m_transport, m_userAuthBanner);
    if (ok)
        m_authenticated = true;
    else
        checkLostDuringAuth(sp, log);
    return ok;
}

bool ClsSsh::AuthenticatePw(XString &login, XString &password, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "AuthenticatePw", ev);
    const bool ok = authenticatePw(login, password, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticateSecPw(ClsSecureString &login, ClsSecureString &password, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "AuthenticateSecPw", ev);
    bool extracted = false;
    const bool ok = withSecureLogin(login, password, extracted, f.log, [&](XString &l, XString &p) {
        return authenticatePw(l, p, f.sp, f.log);
    });
    if (!extracted)
        m_authFailReason = 2;
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::authenticatePwPk(XString &login, XString *password, ClsSshKey &key, SocketParams &sp, LogBase &log)
{
    if (password) {
        password->setSecureX(true);
        m_passwordChangeRequested = false;
    }
    if (!checkConnected2(true, log)) {
        m_authFailReason = 1;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        return false;
    }
    m_userAuthBanner.clear();
    if (!key.requirePrivateKey(log)) {
        m_authFailReason = 2;
        return false;
    }
    _vmPublicKey k;
    if (!key.toKey(k, log)) {
        m_authFailReason = 2;
        return false;
    }
    const bool ok =
        m_transport->sshAuthenticatePk(login, password ? password->getUtf8() : nullptr, k, m_authFailReason, sp, log);
    takeBanner(m_transport, m_userAuthBanner);
    if (ok)
        m_authenticated = true;
    else
        checkLostDuringAuth(sp, log);
    return ok;
}

bool ClsSsh::AuthenticatePk(XString &login, ClsSshKey &key, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "AuthenticatePk", ev);
    const bool ok = authenticatePwPk(login, nullptr, key, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticatePwPk(XString &login, XString &password, ClsSshKey &key, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "AuthenticatePwPk", ev);
    LogContextExitor ctx(f.log, "authenticatePwPk");
    const bool ok = authenticatePwPk(login, &password, key, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticateSecPwPk(ClsSecureString &login, ClsSecureString &password, ClsSshKey &key,
                                 ProgressEvent *ev)
{
    ClsSshFrame f(*this, "AuthenticateSecPwPk", ev);
    LogContextExitor ctx(f.log, "authenticatePwPk");
    bool extracted = false;
    const bool ok = withSecureLogin(login, password, extracted, f.log, [&](XString &l, XString &p) {
        return authenticatePwPk(l, &p, key, f.sp, f.log);
    });
    if (!extracted)
        m_authFailReason = 2;
    logSuccessFailure(ok);
    return ok;
}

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
        afterLostConnection(f.sp, f.log);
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
            takeBanner(m_transport, m_userAuthBanner);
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
