// ClsSocket: the SSH tunnel. SshOpenTunnel (or UseSsh with a connected SSH client object) gives
// the object a tunnel; after the login every Connect opens a direct-tcpip channel through it
// (RFC 4254 section 7.2), Close ends only the channel, SshOpenChannel makes independent
// objects with channels of their own on the same tunnel, and SshCloseTunnel ends it.
#include "net/ClsSocket.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "pubkey/PublicKey.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshTransport.h"

namespace velmora {

void ClsSocket::get_SshKnownHostsFile(XString &out)
{
    CritSecExitor cs(*this);
    out.copyFromX(m_sshKnownHostsFile);
}

// The path is only stored here. sshOpenTunnel hands it to the socket, together with
// m_sshRefuseUnknownHosts, so a change takes effect at the next SshOpenTunnel and leaves an open
// tunnel as it is.
void ClsSocket::put_SshKnownHostsFile(XString &path)
{
    CritSecExitor cs(*this);
    m_sshKnownHostsFile.copyFromX(path);
}

bool ClsSocket::get_SshRefuseUnknownHosts()
{
    CritSecExitor cs(*this);
    return m_sshRefuseUnknownHosts;
}

void ClsSocket::put_SshRefuseUnknownHosts(bool b)
{
    CritSecExitor cs(*this);
    m_sshRefuseUnknownHosts = b;
}

// Shares the tunnel of an SSH client object by reference count instead of opening a new one, so no
// host name, port or login is needed here. Fails when the SSH object has no transport or its
// transport is no longer connected.
bool ClsSocket::UseSsh(ClsSsh &ssh)
{
    CritSecExitor cs(*this);
    {
        LogContextExitor ctx(*this, "UseSsh");
    }
    SshTransport *t = ssh.getSshTransport();
    if (!t || !t->isConnected(m_log)) {
        m_log.LogError("No SSH transport exists (the SSH object was not connected to an SSH server).");
        m_log.LogInfo("Failed.");
        return false;
    }
    if (!m_sock2 && !checkCreate(m_log)) {
        m_log.LogInfo("Failed.");
        return false;
    }
    // The reference is counted before the hand-over, so this socket's share in the transport does
    // not depend on how long the SSH object keeps its own.
    t->incRefCount();
    m_sock2->takeSshTunnel(t, Socket2::kNoChannel);
    // This changes a setting on the caller's SSH object, and nothing here sets it back after the
    // call.
    ssh.put_StderrToStdout(false);
    m_log.LogInfo("Success.");
    return true;
}

bool ClsSocket::SshOpenTunnel(XString &sshHostname, int sshPort, ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "SshOpenTunnel");
    if (backgroundInProgress(m_log)) {
        m_inConnect = false;
        m_lastMethodFailed = true;
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    bool ok = sshOpenTunnel(sshHostname, sshPort, params, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Connects and starts the tunnel but does not log in; SshAuthenticatePw or SshAuthenticatePk does
// that afterwards. m_inConnect is true while this runs and is cleared on each way out.
bool ClsSocket::sshOpenTunnel(XString &sshHostname, int sshPort, SocketParams &params, LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "sshOpenTunnel");
    m_lastMethodFailed = false;
    m_inConnect = true;
    m_connectFailReason = 0;
    log.LogDataX("sshHostname", sshHostname);
    log.LogDataLong("port", sshPort);
    if (!checkRecreate(false, params.getPm(), log)) {
        m_inConnect = false;
        m_lastMethodFailed = true;
        return false;
    }
    ++m_busyCount;
    Socket2 *s = m_sock2;
    s->put_IdleTimeoutMs((unsigned int)m_maxReadIdleMs);
    // The host key settings must be in place before sshTunnel, since the key exchange is where the
    // server shows its host key.
    s->setSshHostKeyCheck(m_sshKnownHostsFile, m_sshRefuseUnknownHosts);
    bool ok = s->sshTunnel(sshHostname, sshPort, *this, log, params);
    if (ok) {
        // Options are applied only to a tunnel that opened, while m_busyCount still counts this
        // call. A buffer size marked as system default is left alone.
        if (m_tcpNoDelay)
            s->setTcpNoDelay(true, log);
        if (m_keepAlive)
            s->SetKeepAlive(true, log);
        if (!m_sndBufSystemDefault)
            s->setSoSndBuf(m_soSndBuf, log);
        if (!m_rcvBufSystemDefault)
            s->setSoRcvBuf(m_soRcvBuf, log);
        s->logSocketOptions(log);
        --m_busyCount;
    } else {
        // Only the last user releases the connection. Entered with m_busyCount 0, the count goes
        // to 1 and back to 0 and the connection is released; entered with 1, it goes to 2 and back
        // to 1 and the connection is left to the outer call.
        if (--m_busyCount == 0)
            releaseConnection();
        m_lastMethodFailed = true;
        if (params.m_connectFailReason)
            m_connectFailReason = params.m_connectFailReason;
    }
    m_inConnect = false;
    return ok;
}

bool ClsSocket::SshAuthenticatePw(XString &login, XString &password, ProgressEvent *ev)
{
    password.setSecureX(true);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "SshAuthenticatePw");
    m_inSend = true;
    m_inReceive = true;
    // A false result, not a true one, is the refusal here: without a usable connection the login
    // stops before m_sock2 is dereferenced below.
    if (!noConnectionForSending(m_log)) {
        m_inReceive = false;
        logSuccessFailure(false);
        return false;
    }
    if (backgroundInProgress(m_log)) {
        m_lastMethodFailed = true;
        m_sendFailReason = 1;
        m_inSend = false;
        m_inReceive = false;
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    bool ok;
    {
        BusyScope busy(*this);
        ok = m_sock2->sshAuthenticatePw(login, password, m_log, params);
    }
    m_inSend = false;
    m_inReceive = false;
    m_lastMethodFailed = !ok;
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::SshAuthenticatePk(XString &login, ClsSshKey &key, ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "SshAuthenticatePk");
    if (!noConnectionForSending(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    if (backgroundInProgress(m_log)) {
        m_lastMethodFailed = true;
        m_sendFailReason = 1;
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    _vmPublicKey k;
    // The key is converted before the login starts, so a key object that gives no usable key fails
    // locally, without an attempt on the server.
    if (!key.toKey(k, m_log)) {
        m_lastMethodFailed = true;
        logSuccessFailure(false);
        return false;
    }
    bool ok;
    {
        BusyScope busy(*this);
        ok = m_sock2->sshAuthenticatePk(login, nullptr, k, m_log, params);
    }
    m_lastMethodFailed = !ok;
    logSuccessFailure(ok);
    return ok;
}

// On success the caller gets a new object and owns its reference; on failure the result is null.
// The state flags set here are those of this object, not of the returned one.
ClsSocket *ClsSocket::SshOpenChannel(XString &hostname, int port, bool ssl, int maxWaitMs, ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "SshOpenChannel");
    m_lastMethodFailed = false;
    m_inConnect = true;
    m_connectFailReason = 0;
    if (backgroundInProgress(m_log)) {
        m_lastMethodFailed = true;
        m_inConnect = false;
        logSuccessFailure(false);
        return nullptr;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    ClsSocket *s = clsSocketSshOpenChannel(hostname, port, ssl, maxWaitMs, params, m_log);
    logSuccessFailure(s != nullptr);
    m_inConnect = false;
    if (!s)
        m_lastMethodFailed = true;
    return s;
}

ClsSocket *ClsSocket::clsSocketSshOpenChannel(XString &hostname, int port, bool ssl, int maxWaitMs,
                                              SocketParams &params, LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "clsSocketSshOpenChannel");
    if (!m_sock2) {
        log.LogError("No SSH tunnel for creating a new channel.");
        return nullptr;
    }
    if (!m_sock2->isSsh()) {
        log.LogError("Must be an SSH tunnel to create an SSH channel.");
        return nullptr;
    }
    // The channel object starts as a copy of this one and is then given a socket of its own. The
    // order matters: connecting before dupForSshChannel would work on the socket that the copy got
    // from this object.
    ClsSocket *s = new (std::nothrow) ClsSocket(*this);
    if (!s)
        return nullptr;
    if (!s->dupForSshChannel(log)) {
        s->decRefCount();
        return nullptr;
    }
    if (!s->clsSocketConnect(hostname, port, ssl, maxWaitMs, params, log)) {
        s->decRefCount();
        return nullptr;
    }
    return s;
}

// Replaces the socket that came with the copy by a fresh one on the same tunnel. The old socket is
// let go only after the clone exists, because the clone is made from it; when cloning fails,
// m_sock2 is left untouched.
bool ClsSocket::dupForSshChannel(LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "dupForSshChannel");
    if (!m_sock2 || !m_sock2->isTcpSsh())
        return false;
    Socket2 *fresh = m_sock2->cloneForNewSshChannel(log);
    if (!fresh)
        return false;
    m_sock2->decRefCount();
    m_sock2 = fresh;
    VelmoraSocket::noteHandleChange();
    return true;
}

bool ClsSocket::SshCloseTunnel(ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "SshCloseTunnel");
    if (backgroundInProgress(m_log)) {
        m_inConnect = false;
        m_lastMethodFailed = true;
        logSuccessFailure(false);
        return false;
    }
    if (!noConnectionForSending(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    {
        BusyScope busy(*this);
        m_sock2->sshCloseTunnel(params, m_log);
    }
    // True says that there was a connection and the close was carried out; the outcome of
    // sshCloseTunnel is not evaluated.
    logSuccessFailure(true);
    return true;
}

SshTransport *ClsSocket::getSshTransport(LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "getSshTransport");
    return Socket2::sharedSshTunnel(m_sock2);
}

} // namespace velmora
