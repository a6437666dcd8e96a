// ClsSshSession: the connection part shared by the SSH and SFTP objects: properties,
// connecting with its retries, authentication, host-key fingerprints and dropping the
// connection.
#include "ssh/ClsSshSession.h"

#include <new>

#include "api/ClsSecureString.h"
#include "net/VelmoraSocket.h"
#include "pubkey/PublicKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshConnectSettings.h"
#include "ssh/SshSecureLogin.h"
#include "ssh/SshSessionFrame.h"
#include "ssh/SshTransport.h"

namespace velmora {

ClsSshSession::ClsSshSession()
    : m_transport(nullptr), m_authFailReason(0), m_authenticated(false), m_keepSessionLog(false),
      m_passwordChangeRequested(false), m_enableCompression(false), m_preferRsaHostKey(true),
      m_refuseUnknownHosts(false), m_idleTimeoutMs(30000), m_disconnectCode(0)
{
    m_clientIdentifier.setFromUtf8("SSH-2.0-PuTTY_Release_0.70");
}

ClsSshSession::~ClsSshSession()
{
    // The derived objects release the transport in their own destructors; this is the last
    // guard.
    if (m_transport) {
        m_transport->decRefCount();
        m_transport = nullptr;
    }
}

// ---------------------------------------------------------------- properties

void ClsSshSession::put_SoRcvBuf(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_SoRcvBuf(n);
    if (m_transport && m_transport->getUnderlyingVelmoraSocket2() && n > 0)
        m_transport->getUnderlyingVelmoraSocket2()->setSoRcvBuf((unsigned int)n, m_log);
}

void ClsSshSession::put_SoSndBuf(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_SoSndBuf(n);
    if (m_transport && m_transport->getUnderlyingVelmoraSocket2() && n > 0)
        m_transport->getUnderlyingVelmoraSocket2()->setSoSndBuf((unsigned int)n, m_log);
}

void ClsSshSession::put_TcpNoDelay(bool b)
{
    CritSecExitor cs(this);
    m_tcpNoDelay = b;
    if (m_transport && b)
        m_transport->setNoDelay(true, m_log);
}

void ClsSshSession::get_ClientIdentifier(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_clientIdentifier);
}

void ClsSshSession::put_ClientIdentifier(XString &v)
{
    CritSecExitor cs(this);
    m_clientIdentifier.copyFromX(v);
}

void ClsSshSession::get_DisconnectReason(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_disconnectReason);
}

void ClsSshSession::get_ForceCipher(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_forceCipher);
}

void ClsSshSession::put_ForceCipher(XString &v)
{
    CritSecExitor cs(this);
    m_forceCipher.copyFromX(v);
}

void ClsSshSession::get_HostKeyAlg(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_preferRsaHostKey ? "RSA" : "DSS");
}

void ClsSshSession::put_HostKeyAlg(XString &v)
{
    CritSecExitor cs(this);
    m_preferRsaHostKey = v.containsSubstringNoCaseUtf8("RSA");
    if (m_transport)
        m_transport->m_preferRsaHostKey = m_preferRsaHostKey;
}

void ClsSshSession::get_HostKeyFingerprint(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_transport ? m_transport->m_fingerprint : m_failedHostKeyMd5);
}

void ClsSshSession::get_HostKeyFingerprintSha256(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_transport ? m_transport->m_fingerprintSha256 : m_failedHostKeySha256);
}

void ClsSshSession::put_IdleTimeoutMs(int ms)
{
    CritSecExitor cs(this);
    m_idleTimeoutMs = ms < 0 ? 0u : (unsigned int)ms;
    if (m_transport)
        m_transport->m_idleTimeoutMs = m_idleTimeoutMs;
}

void ClsSshSession::put_KeepSessionLog(bool b)
{
    CritSecExitor cs(this);
    m_keepSessionLog = b;
    if (m_transport)
        m_transport->m_keepSessionLog = b;
}

void ClsSshSession::get_KnownHostsFile(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_knownHostsFile);
}

void ClsSshSession::put_KnownHostsFile(XString &v)
{
    CritSecExitor cs(this);
    m_knownHostsFile.copyFromX(v);
}

void ClsSshSession::get_ServerIdentifier(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_serverIdentifier);
}

void ClsSshSession::get_SessionLog(XString &out)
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

void ClsSshSession::get_UserAuthBanner(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_userAuthBanner);
}

void ClsSshSession::put_UserAuthBanner(XString &v)
{
    CritSecExitor cs(this);
    m_userAuthBanner.copyFromX(v);
}

bool ClsSshSession::transportConnected()
{
    if (!m_transport)
        return false;
    LogNull nolog;
    return m_transport->isConnected(nolog);
}

void ClsSshSession::saveSessionLog()
{
    CritSecExitor cs(this);
    if (!m_transport)
        return;
    m_savedSessionLog.clear();
    m_transport->getSessionLog(m_savedSessionLog);
}

void ClsSshSession::logFrameLines(LogBase &log)
{
    if (m_transport)
        log.LogDataSb("SshVersion", m_transport->m_serverVersion);
}

// ---------------------------------------------------------------- dropping the connection

void ClsSshSession::releaseTransport()
{
    if (m_transport) {
        // A connection ended by a refused key re-exchange goes on naming the key it had
        // accepted, not the one refused, nor none.
        if (m_transport->m_rekeyHostKeyRefused) {
            m_failedHostKeyMd5.setString(m_transport->m_fingerprint);
            m_failedHostKeySha256.setString(m_transport->m_fingerprintSha256);
        }
        m_transport->decRefCount();
        m_transport = nullptr;
    }
    m_authenticated = false;
    transportReleased();
}

void ClsSshSession::closeConnection(LogBase &log)
{
    if (m_transport) {
        saveSessionLog();
        m_transport->forcefulClose(log);
    }
    releaseTransport();
}

void ClsSshSession::dropLostConnection()
{
    saveSessionLog();
    releaseTransport();
}

void ClsSshSession::copyDisconnectInfo()
{
    if (!m_transport)
        return;
    m_disconnectCode = m_transport->m_disconnectReasonCode;
    m_disconnectReason.setString(m_transport->m_disconnectReason);
}

void ClsSshSession::checkLostDuringAuth(SocketParams &sp, LogBase &log)
{
    if (!m_transport || !(sp.m_closed || sp.m_fatalError || !m_transport->isConnected(log)))
        return;
    copyDisconnectInfo();
    log.LogError("Socket connection lost.");
    dropLostConnection();
}

// ---------------------------------------------------------------- connecting

bool ClsSshSession::connectWithRetries(ClsSshSession *tunnel, XString &host, int port, SocketParams &sp,
                                       LogBase &log)
{
    bool kexHint = false, ignoreHint = false;
    if (connectAttempt(tunnel, host, port, kexHint, ignoreHint, sp, log))
        return true;
    if (!m_preferRsaHostKey && kexHint && !sp.m_aborted) {
        log.LogInfo("Retrying with the RSA host key algorithm preferred...");
        m_preferRsaHostKey = true;
        return connectAttempt(tunnel, host, port, kexHint, ignoreHint, sp, log);
    }
    if (m_enableCompression && ignoreHint && !sp.m_aborted) {
        log.LogInfo("Retrying without compression...");
        m_enableCompression = false;
        return connectAttempt(tunnel, host, port, kexHint, ignoreHint, sp, log);
    }
    return false;
}

void ClsSshSession::fillConnectSettings(XString &host, int port, SshConnectSettings &s, LogBase &log)
{
    s.host.setString(host.getUtf8());
    s.port = port;
    s.clientVersion.setString(m_clientIdentifier.getUtf8());
    s.forceCipher.setString(m_forceCipher.getUtf8());
    s.preferRsaHostKey = m_preferRsaHostKey;
    s.allowCompression = m_enableCompression;
    XString uncommon;
    get_UncommonOptions(uncommon);
    s.useOldGexRequest = uncommon.containsSubstringUtf8("KEX_DH_GEX_REQUEST_OLD");
    s.keepSessionLog = m_keepSessionLog;
    s.idleTimeoutMs = m_idleTimeoutMs;
    s.connectTimeoutName = "ConnectTimeoutMs";
    s.idleTimeoutName = kIdleTimeoutName;
    s.knownHostsPath.copyFromX(m_knownHostsFile);
    s.refuseUnknownHost = m_refuseUnknownHosts;
    s.tcpNoDelay = m_tcpNoDelay;
    s.soRcvBuf = m_soRcvBuf;
    s.soSndBuf = m_soSndBuf;
    addConnectSettings(s, log);
}

void ClsSshSession::takeConnectOutcome(const SshConnectOutcome &o, bool setUp)
{
    if (!setUp) {
        // The key the server presented in the failed attempt (a refused host key among
        // others), so that the application can show what it refused.
        m_failedHostKeyMd5.setString(o.fingerprint);
        m_failedHostKeySha256.setString(o.fingerprintSha256);
        return;
    }
    m_serverIdentifier.setFromSbUtf8(o.serverVersion);
    m_enableCompression = o.compressionNegotiated();
    m_preferRsaHostKey = o.preferRsaHostKey;
}

bool ClsSshSession::connectAttempt(ClsSshSession *tunnel, XString &hostIn, int port, bool &kexHint,
                                   bool &ignoreHint, SocketParams &sp, LogBase &log)
{
    const char *ctxName = m_dialect.attemptContext;
    LogContextExitor ctx(log, ctxName ? ctxName : "", ctxName != nullptr);
    kexHint = ignoreHint = false;
    XString host;
    beginConnectAttempt(hostIn, host, port, tunnel != nullptr, log);

    if (m_transport)
        saveSessionLog();
    releaseTransport();
    m_serverIdentifier.clear();
    m_disconnectCode = 0;
    m_disconnectReason.clear();
    m_failedHostKeyMd5.clear();
    m_failedHostKeySha256.clear();

    SshTransport *t = SshTransport::createNewSshTransport();
    if (!t) {
        log.LogError("Failed to allocate memory for SSH transport");
        return false;
    }
    m_transport = t;
    transportCreated(*t);
    if (tunnel && !t->useTransportTunnel(tunnel->m_transport)) {
        releaseTransport();
        return false;
    }
    // One settings value, filled the same way for every path, goes to the transport.
    SshConnectSettings settings;
    fillConnectSettings(host, port, settings, log);
    t->applyConnectSettings(settings);

    bool ok;
    if (tunnel) {
        SshReadParams rp;
        tunnelReadParams(rp);
        ok = t->sshConnectTunnelled(*this, rp, sp, log);
    } else {
        ok = t->sshConnect(*this, sp, log);
    }
    // And what the transport reached comes back as one value, on every path.
    SshConnectOutcome outcome;
    t->getConnectOutcome(outcome);
    takeConnectOutcome(outcome, ok);
    if (!ok) {
        if (!tunnel && outcome.lostConnectionDuringKex && !m_preferRsaHostKey)
            kexHint = true;
        closeConnection(log);
        return false;
    }

    t->applySocketSettings(settings, log);
    connectionSetUp(*t, log);
    DataBuffer empty;
    ok = t->sendIgnoreMsg(empty, sp, log);
    if (!t->isConnected(log)) {
        log.LogError("Lost connection after sending IGNORE.");
        ignoreHint = true;
        m_serverIdentifier.clear();
        if (m_dialect.dropLostAfterIgnore) {
            takeConnectOutcome(outcome, false);
            dropLostConnection();
        }
        return false;
    }
    return ok;
}

bool ClsSshSession::connectThrough(ClsSshSession &other, XString &host, int port, SocketParams &sp, LogBase &log)
{
    // The other object's lock is held while its transport is taken, so that it cannot be
    // released in between; the new transport holds its own reference from then on.
    CritSecExitor other_cs(&other);
    if (!other.m_transport || !other.transportConnected()) {
        log.LogError("The SSH object to tunnel through is not connected.");
        return false;
    }
    return connectSession(&other, host, port, sp, log);
}

bool ClsSshSession::connectSession(ClsSshSession *tunnel, XString &host, int port, SocketParams &sp, LogBase &log)
{
    return connectWithRetries(tunnel, host, port, sp, log);
}

// ---------------------------------------------------------------- authentication

bool ClsSshSession::readyForLogin(LogBase &log)
{
    if (!checkSessionConnected(log)) {
        m_authFailReason = 1;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        return false;
    }
    m_userAuthBanner.clear();
    return true;
}

bool ClsSshSession::finishLogin(bool ok, SocketParams &sp, LogBase &log)
{
    if (m_transport)
        m_userAuthBanner.copyFromX(m_transport->m_authBanner);
    if (ok)
        m_authenticated = true;
    else
        checkLostDuringAuth(sp, log);
    return ok;
}

bool ClsSshSession::passwordLogin(XString &login, XString &password, SocketParams &sp, LogBase &log)
{
    const char *ctxName = m_dialect.passwordContext;
    LogContextExitor ctx(log, ctxName ? ctxName : "", ctxName != nullptr);
    login.setSecureX(true);
    password.setSecureX(true);
    m_passwordChangeRequested = false;
    logLogin(login, false, log);
    if (!readyForLogin(log))
        return false;
    beforeAuthExchange(log);
    const bool ok =
        m_transport->sshAuthenticatePw(login, password, m_authFailReason, sp, log, m_passwordChangeRequested);
    return finishLogin(ok, sp, log);
}

bool ClsSshSession::keyLogin(XString &login, XString *password, ClsSshKey &key, SocketParams &sp, LogBase &log)
{
    if (password) {
        password->setSecureX(true);
        m_passwordChangeRequested = false;
    }
    if (!readyForLogin(log))
        return false;
    logLogin(login, true, log);
    _vmPublicKey k;
    if (!key.requirePrivateKey(log) || !key.toKey(k, log)) {
        m_authFailReason = 2;
        return false;
    }
    beforeAuthExchange(log);
    const bool ok =
        m_transport->sshAuthenticatePk(login, password ? password->getUtf8() : nullptr, k, m_authFailReason, sp, log);
    return finishLogin(ok, sp, log);
}

bool ClsSshSession::AuthenticatePw(XString &login, XString &password, ProgressEvent *ev)
{
    SshSessionFrame f(*this, "AuthenticatePw", ev);
    const bool ok = passwordLogin(login, password, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshSession::AuthenticateSecPw(ClsSecureString &login, ClsSecureString &password, ProgressEvent *ev)
{
    SshSessionFrame f(*this, "AuthenticateSecPw", ev);
    bool extracted = false;
    const bool ok = withSecureLogin(login, password, extracted, f.log, [&](XString &l, XString &p) {
        return passwordLogin(l, p, f.sp, f.log);
    });
    if (!extracted)
        m_authFailReason = 2;
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshSession::AuthenticatePk(XString &login, ClsSshKey &key, ProgressEvent *ev)
{
    SshSessionFrame f(*this, "AuthenticatePk", ev);
    const bool ok = keyLogin(login, nullptr, key, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshSession::AuthenticatePwPk(XString &login, XString &password, ClsSshKey &key, ProgressEvent *ev)
{
    SshSessionFrame f(*this, "AuthenticatePwPk", ev);
    LogContextExitor ctx(f.log, "authenticatePwPk");
    const bool ok = keyLogin(login, &password, key, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshSession::AuthenticateSecPwPk(ClsSecureString &login, ClsSecureString &password, ClsSshKey &key,
                                        ProgressEvent *ev)
{
    SshSessionFrame f(*this, "AuthenticateSecPwPk", ev);
    LogContextExitor ctx(f.log, "authenticatePwPk");
    bool extracted = false;
    const bool ok = withSecureLogin(login, password, extracted, f.log, [&](XString &l, XString &p) {
        return keyLogin(l, &p, key, f.sp, f.log);
    });
    if (!extracted)
        m_authFailReason = 2;
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
