// ClsSFtp: construction, properties, connecting (directly, through proxies, or through an SSH
// object's connection) with its retries, authentication, disconnecting and the state checks.
#include "sftp/ClsSFtp.h"

#include <new>

#include "api/ClsSecureString.h"
#include "net/VelmoraSocket.h"
#include "pubkey/PublicKey.h"
#include "sftp/ClsSFtpFrame.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshSecureLogin.h"
#include "ssh/SshTransport.h"
#include "system/Psdk.h"

namespace velmora {

ClsSFtp::ClsSFtp()
    : m_nextRequestId(1), m_forceV3(true), m_utcMode(false), m_isCoZServer(false), m_wsFtpQuirk(false),
      m_preferRsaHostKey(true), m_includeDotDirs(false), m_passwordChangeRequested(false), m_authenticated(false),
      m_initialized(false), m_preserveDate(false), m_uploadChunkSize(32000), m_authFailReason(0),
      m_enableCompression(false), m_protocolVersion(0), m_keepSessionLog(false), m_idleTimeoutMs(30000),
      m_channelInitialWindow(2097152), m_maxChannelSendPacketSize(0), m_maxPacketSize(32768),
      m_initializeFailCode(0), m_disconnectCode(0), m_transport(nullptr), m_channelNum(kNoChannel),
      m_xferByteCount(0), m_refuseUnknownHosts(false), m_lastStatusCode(0)
{
    setClsObjType(kClsSFtp);
    m_clientIdentifier.setFromUtf8("SSH-2.0-PuTTY_Release_0.70");
    m_extNames.setOwnsObjects(true);
    m_extData.setOwnsObjects(true);
    m_readPayloadScratch.ensureBuffer(64);
}

ClsSFtp::~ClsSFtp()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        releaseTransport();
        m_extNames.removeAllSbs();
        m_extData.removeAllSbs();
    }
}

ClsSFtp *ClsSFtp::createNewCls() { return new (std::nothrow) ClsSFtp(); }

void ClsSFtp::dotNetDispose()
{
    CritSecExitor cs(this);
    releaseTransport();
    m_channelNum = kNoChannel;
    m_authenticated = m_initialized = false;
    m_extNames.removeAllSbs();
    m_extData.removeAllSbs();
    m_leftover.clear();
    m_attrCache.removeAllObjects();
    m_attrCacheIdx = 0;
}

// ---------------------------------------------------------------- properties

void ClsSFtp::put_SoRcvBuf(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_SoRcvBuf(n);
    if (m_transport && m_transport->getUnderlyingVelmoraSocket2() && n > 0)
        m_transport->getUnderlyingVelmoraSocket2()->setSoRcvBuf((unsigned int)n, m_log);
}

void ClsSFtp::put_SoSndBuf(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_SoSndBuf(n);
    if (m_transport && m_transport->getUnderlyingVelmoraSocket2() && n > 0)
        m_transport->getUnderlyingVelmoraSocket2()->setSoSndBuf((unsigned int)n, m_log);
}

void ClsSFtp::put_TcpNoDelay(bool b)
{
    CritSecExitor cs(this);
    m_tcpNoDelay = b;
    if (m_transport && b)
        m_transport->setNoDelay(true, m_log);
}

void ClsSFtp::put_BandwidthThrottleUp(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_BandwidthThrottleUp(n);
    if (m_transport)
        m_transport->setMaxSendBandwidth(n);
}

void ClsSFtp::put_BandwidthThrottleDown(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_BandwidthThrottleDown(n);
    if (m_transport)
        m_transport->setMaxRecvBandwidth(n);
}

void ClsSFtp::get_ClientIdentifier(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_clientIdentifier);
}

void ClsSFtp::put_ClientIdentifier(XString &v)
{
    CritSecExitor cs(this);
    m_clientIdentifier.copyFromX(v);
}

void ClsSFtp::get_DisconnectReason(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_disconnectReason);
}

void ClsSFtp::get_FilenameCharset(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_filenameCharset);
}

void ClsSFtp::put_FilenameCharset(XString &v)
{
    CritSecExitor cs(this);
    m_filenameCharset.copyFromX(v);
}

void ClsSFtp::get_ForceCipher(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_forceCipher);
}

void ClsSFtp::put_ForceCipher(XString &v)
{
    CritSecExitor cs(this);
    m_forceCipher.copyFromX(v);
}

void ClsSFtp::get_HostKeyAlg(XString &out)
{
    out.setFromUtf8(m_preferRsaHostKey ? "RSA" : "DSS");
}

void ClsSFtp::put_HostKeyAlg(XString &v)
{
    CritSecExitor cs(this);
    m_preferRsaHostKey = v.containsSubstringNoCaseUtf8("RSA");
    if (m_transport)
        m_transport->m_preferRsaHostKey = m_preferRsaHostKey;
}

void ClsSFtp::get_HostKeyFingerprint(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_transport)
        out.setFromSbUtf8(m_transport->m_fingerprint);
}

void ClsSFtp::put_IdleTimeoutMs(int ms)
{
    CritSecExitor cs(this);
    m_idleTimeoutMs = ms < 0 ? 0 : (unsigned int)ms;
    if (m_transport)
        m_transport->m_idleTimeoutMs = m_idleTimeoutMs;
}

void ClsSFtp::get_InitializeFailReason(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_initializeFailReason);
}

bool ClsSFtp::get_IsConnected()
{
    CritSecExitor cs(this);
    if (!m_transport)
        return false;
    LogNull nolog;
    return m_transport->isConnected(nolog);
}

void ClsSFtp::put_KeepSessionLog(bool b)
{
    CritSecExitor cs(this);
    m_keepSessionLog = b;
    if (m_transport)
        m_transport->m_keepSessionLog = b;
}

void ClsSFtp::get_KnownHostsFile(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_knownHostsFile);
}

void ClsSFtp::put_KnownHostsFile(XString &v)
{
    CritSecExitor cs(this);
    m_knownHostsFile.copyFromX(v);
}

void ClsSFtp::put_MaxPacketSize(int n)
{
    if (m_initialized)
        return;
    m_maxPacketSize = n < 256 ? 256u : (unsigned int)n;
}

void ClsSFtp::get_ServerIdentifier(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_serverIdentifier);
}

void ClsSFtp::get_SessionLog(XString &out)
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

void ClsSFtp::ClearSessionLog()
{
    CritSecExitor cs(this);
    m_savedSessionLog.clear();
    if (m_transport)
        m_transport->m_sessionLog.clear();
}

void ClsSFtp::put_UploadChunkSize(int n)
{
    if (n >= 1 && n <= 999999)
        m_uploadChunkSize = (unsigned int)n;
}

unsigned int ClsSFtp::get_XferByteCount() const
{
    return m_xferByteCount > 0xFFFFFFFFLL ? 0xFFFFFFFFu : (unsigned int)m_xferByteCount;
}

int ClsSFtp::get_NumExtensions()
{
    CritSecExitor cs(this);
    return m_extNames.getSize();
}

bool ClsSFtp::getExtensionName(int i, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    return m_extNames.getStringX(i, out);
}

bool ClsSFtp::getExtensionData(int i, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    return m_extData.getStringX(i, out);
}

bool ClsSFtp::hasExtension(const char *name)
{
    CritSecExitor cs(this);
    return m_extNames.containsString(name);
}

// ---------------------------------------------------------------- state

void ClsSFtp::saveSessionLog()
{
    if (!m_transport)
        return;
    m_savedSessionLog.clear();
    m_transport->getSessionLog(m_savedSessionLog);
}

void ClsSFtp::releaseTransport()
{
    if (!m_transport)
        return;
    m_transport->decRefCount();
    m_transport = nullptr;
    m_authenticated = m_initialized = false;
    m_channelNum = kNoChannel;
}

bool ClsSFtp::checkConnected(LogBase &log)
{
    if (m_transport)
        return true;
    log.LogError("Must first connect to the SSH server.");
    log.LogError("Call Connect (or ConnectThroughSsh), then authenticate and InitializeSftp.");
    return false;
}

bool ClsSFtp::haveOpenChannel()
{
    if (!m_transport || m_channelNum == kNoChannel)
        return false;
    SshChannelInfo info;
    return m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info);
}

bool ClsSFtp::checkChannel(LogBase &log)
{
    if (!checkConnected(log))
        return false;
    if (haveOpenChannel())
        return true;
    log.LogError("Must first have an open SFTP channel (by calling InitializeSftp).");
    return false;
}

bool ClsSFtp::checkInitialized(LogBase &log)
{
    if (m_initialized)
        return true;
    log.LogError("The InitializeSftp method must first be called successfully.");
    log.LogError("If InitializeSftp was called, make sure it returns a success status.");
    return false;
}

void ClsSFtp::sftp_disconnect(LogBase &log)
{
    if (m_transport) {
        saveSessionLog();
        m_transport->forcefulClose(log);
        releaseTransport();
    }
    m_channelNum = kNoChannel;
    m_authenticated = m_initialized = false;
}

void ClsSFtp::Disconnect()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Disconnect");
    sftp_disconnect(m_log);
}

void ClsSFtp::checkUserAbortedAndDisconnect(SocketParams &sp, LogBase &log)
{
    if (!m_transport || !sp.m_aborted)
        return;
    log.LogError("The upload was aborted by an application callback.");
    log.LogError("disconnecting..");
    log.LogError("The application must reconnect and re-authenticate after aborting.");
    sftp_disconnect(log);
}

// ---------------------------------------------------------------- connecting

bool ClsSFtp::Connect(XString &host, int port, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "Connect", ev);
    m_serverIdentifier.clear();
    m_leftover.clear();
    bool ok = false;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ok = connectOnce(nullptr, host, port, f.sp, f.log);
        if (ok || attempt == 4 || f.sp.m_aborted)
            break;
        StringBuffer err;
        f.log.getText(err);
        const bool retry = (err.containsSubstring("Mocana SSH") && err.containsSubstring("Invalid PKCS v1.5 PS separator")) ||
                           (err.containsSubstring("mod_sftp") && err.containsSubstring("Invalid r/s in DSA signature validation"));
        if (!retry)
            break;
        Psdk::sleepMs(500);
    }
    if (ok && m_transport)
        m_serverIdentifier.setFromSbUtf8(m_transport->m_serverVersion);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::ConnectThroughSsh(ClsSsh &ssh, XString &host, int port, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "ConnectThroughSsh", ev);
    m_leftover.clear();
    bool ok = false;
    // The SSH object's lock is held while its transport is taken, so that it cannot be
    // released in between; the tunnelled transport holds its own reference from then on.
    CritSecExitor ssh_cs(&ssh);
    if (!ssh.getSshTransport() || !ssh.get_IsConnected()) {
        f.log.LogError("The SSH object to tunnel through is not connected.");
    } else {
        ok = connectOnce(&ssh, host, port, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::connectOnce(ClsSsh *ssh, XString &host, int port, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "Connect_SFtp");
    log.clearLastJsonData();
    if (port == 0)
        port = 22;
    bool kexHint = false, ignoreHint = false;
    if (connectInner(ssh, host, port, kexHint, ignoreHint, sp, log))
        return true;
    if (!ssh && !m_preferRsaHostKey && kexHint && !sp.m_aborted) {
        log.LogInfo("Retrying with the RSA host key algorithm preferred...");
        m_preferRsaHostKey = true;
        return connectInner(ssh, host, port, kexHint, ignoreHint, sp, log);
    }
    if (m_enableCompression && ignoreHint && !sp.m_aborted) {
        log.LogInfo("Retrying without compression...");
        m_enableCompression = false;
        return connectInner(ssh, host, port, kexHint, ignoreHint, sp, log);
    }
    return false;
}

bool ClsSFtp::connectInner(ClsSsh *ssh, XString &hostIn, int port, bool &kexHint, bool &ignoreHint, SocketParams &sp,
                           LogBase &log)
{
    kexHint = ignoreHint = false;
    log.LogDataX("hostname", hostIn);
    log.LogDataLong("port", port);
    m_isCoZServer = m_wsFtpQuirk = false;
    if (ssh && log.m_verboseLogging)
        log.LogInfo("Connecting through SSH...");
    if (port == 21) {
        LogContextExitor w(log, "warning");
        log.LogError("SFTP is a subsystem of SSH and requires connecting to an SSH server.");
        log.LogError("Connecting to an FTP server is incorrect.");
        log.LogError("The FTP protocol is unrelated to SSH.");
    }
    XString host;
    host.copyFromX(hostIn);
    if (host.beginsWithUtf8("sftp://", true)) {
        XString rest;
        host.getSubstring(7, (int)host.getNumChars() - 7, rest);
        host.copyFromX(rest);
    }
    host.replaceFirstOccuranceUtf8("ftp://", "", false);

    if (m_transport) {
        saveSessionLog();
        releaseTransport();
    }
    m_initializeFailCode = 0;
    m_initializeFailReason.clear();
    m_disconnectCode = 0;
    m_disconnectReason.clear();
    m_authenticated = m_initialized = false;
    m_channelNum = kNoChannel;
    m_leftover.clear();

    SshTransport *t = SshTransport::createNewSshTransport();
    if (!t) {
        log.LogError("Failed to allocate memory for SSH transport");
        return false;
    }
    m_transport = t;
    t->m_allowCompression = m_enableCompression;
    if (ssh && !t->useTransportTunnel(ssh->getSshTransport())) {
        releaseTransport();
        return false;
    }
    t->m_keepSessionLog = m_keepSessionLog;
    t->m_idleTimeoutMs = m_idleTimeoutMs;
    t->m_preferRsaHostKey = m_preferRsaHostKey;
    XString uncommon;
    get_UncommonOptions(uncommon);
    if (uncommon.containsSubstringUtf8("KEX_DH_GEX_REQUEST_OLD"))
        t->m_useOldGexRequest = true;
    t->setStringPropUtf8("forcecipher", m_forceCipher.getUtf8());
    t->setHostnameUtf8(host.getUtf8());
    t->m_port = port;
    t->setStringPropUtf8("clientversion", m_clientIdentifier.getUtf8());
    if (m_bandwidthThrottleDown)
        t->setMaxRecvBandwidth((int)m_bandwidthThrottleDown);
    if (m_bandwidthThrottleUp)
        t->setMaxSendBandwidth((int)m_bandwidthThrottleUp);
    t->m_knownHostsPath.copyFromX(m_knownHostsFile);
    t->m_refuseUnknownHost = m_refuseUnknownHosts;

    bool ok;
    if (ssh) {
        SshReadParams rp;
        fillReadParams(rp);
        bool retryGex = false, retryComp = false;
        ok = t->sshOpenChannel(host, port, rp, sp, log) && t->sshSetupConnection(*this, retryGex, retryComp, sp, log);
    } else {
        ok = t->sshConnect(*this, sp, log);
    }
    if (!ok) {
        if (!ssh && t->m_lostConnectionDuringKex && !m_preferRsaHostKey)
            kexHint = true;
        saveSessionLog();
        t->forcefulClose(log);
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
    DataBuffer empty;
    ok = t->sendIgnoreMsg(empty, sp, log);
    if (!t->isConnected(log)) {
        log.LogError("Lost connection after sending IGNORE.");
        ignoreHint = true;
        saveSessionLog();
        releaseTransport();
        return false;
    }
    return ok;
}

// ---------------------------------------------------------------- authentication

void ClsSFtp::checkLostDuringAuth(SocketParams &sp, LogBase &log)
{
    if (!m_transport || !(sp.m_closed || sp.m_fatalError || !m_transport->isConnected(log)))
        return;
    m_disconnectCode = m_transport->m_disconnectReasonCode;
    m_disconnectReason.setString(m_transport->m_disconnectReason);
    log.LogError("Socket connection lost.");
    saveSessionLog();
    releaseTransport();
}

bool ClsSFtp::authenticatePw(XString &login, XString &password, SocketParams &sp, LogBase &log)
{
    login.setSecureX(true);
    password.setSecureX(true);
    m_passwordChangeRequested = false;
    if (log.m_verboseLogging)
        log.LogDataX("login", login);
    if (!checkConnected(log)) {
        m_authFailReason = 1;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        return false;
    }
    log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
    const bool ok =
        m_transport->sshAuthenticatePw(login, password, m_authFailReason, sp, log, m_passwordChangeRequested);
    if (ok)
        m_authenticated = true;
    else
        checkLostDuringAuth(sp, log);
    return ok;
}

bool ClsSFtp::AuthenticatePw(XString &login, XString &password, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "AuthenticatePw", ev);
    const bool ok = authenticatePw(login, password, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::AuthenticateSecPw(ClsSecureString &login, ClsSecureString &password, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "AuthenticateSecPw", ev);
    bool extracted = false;
    const bool ok = withSecureLogin(login, password, extracted, f.log, [&](XString &l, XString &p) {
        return authenticatePw(l, p, f.sp, f.log);
    });
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::authenticatePwPk(XString &login, XString *password, ClsSshKey &key, SocketParams &sp, LogBase &log)
{
    if (password)
        password->setSecureX(true);
    if (!checkConnected(log)) {
        m_authFailReason = 1;
        return false;
    }
    _vmPublicKey k;
    if (!key.toKey(k, log)) {
        m_authFailReason = 2;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        return false;
    }
    if (password)
        m_passwordChangeRequested = false;
    log.LogDataX("login", login);
    if (!key.requirePrivateKey(log)) {
        m_authFailReason = 2;
        return false;
    }
    log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
    const bool ok =
        m_transport->sshAuthenticatePk(login, password ? password->getUtf8() : nullptr, k, m_authFailReason, sp, log);
    if (ok)
        m_authenticated = true;
    else
        checkLostDuringAuth(sp, log);
    return ok;
}

bool ClsSFtp::AuthenticatePk(XString &login, ClsSshKey &key, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "AuthenticatePk", ev);
    const bool ok = authenticatePwPk(login, nullptr, key, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::AuthenticatePwPk(XString &login, XString &password, ClsSshKey &key, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "AuthenticatePwPk", ev);
    LogContextExitor ctx(f.log, "authenticatePwPk");
    const bool ok = authenticatePwPk(login, &password, key, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::AuthenticateSecPwPk(ClsSecureString &login, ClsSecureString &password, ClsSshKey &key,
                                  ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "AuthenticateSecPwPk", ev);
    LogContextExitor ctx(f.log, "authenticatePwPk");
    bool extracted = false;
    const bool ok = withSecureLogin(login, password, extracted, f.log, [&](XString &l, XString &p) {
        return authenticatePwPk(l, &p, key, f.sp, f.log);
    });
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::SendIgnore(ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SendIgnore", ev);
    bool ok = false;
    if (!checkConnected(f.log)) {
        m_authFailReason = 1;
    } else {
        DataBuffer empty;
        ok = m_transport->sendIgnoreMsg(empty, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
