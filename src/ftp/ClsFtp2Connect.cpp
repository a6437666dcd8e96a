// ClsFtp2: the connect flow (AutoFix, the FTP proxy or a direct connection, the login or
// SITE AUTH, then SYST, FEAT and OPTS UTF8 ON), disconnecting, TLS changes on the control
// channel and the server certificate.
#include "ftp/ClsFtp2.h"

#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "pkcs/ClsCert.h"
#include "system/Psdk.h"

namespace velmora {

void ClsFtp2::autoFix(LogBase &log)
{
    unsigned port = m_ftp.m_port;
    if (port == 990) {
        if (m_ftp.m_useAuthTls || m_ftp.m_useAuthSsl || !m_ftp.m_ssl) {
            log.LogInfo("AutoFix: Using implicit SSL/TLS because port is 990.");
            log.LogInfo("To prevent auto-fix, set the AutoFix property = False/0");
        }
        m_ftp.m_useAuthTls = false;
        m_ftp.m_useAuthSsl = false;
        m_ftp.m_ssl = true;
    } else if (port == 21 && m_ftp.m_ssl) {
        log.LogInfo("AutoFix: Port is 21, thefore should not be implicit SSL/TLS.");
        log.LogInfo("To prevent auto-fix, set the AutoFix property = False/0");
        m_ftp.m_ssl = false;
        // The application asked for a secured connection: keep it secured with AUTH TLS
        // rather than sending the login in the clear.
        if (!m_ftp.m_useAuthTls && !m_ftp.m_useAuthSsl) {
            log.LogInfo("AutoFix: securing the control connection with AUTH TLS instead.");
            m_ftp.m_useAuthTls = true;
        }
    }
}

bool ClsFtp2::connectFlowInner(bool doConnect, bool doLogin, ProgressEvent *ev)
{
    LogBase &log = m_log;
    if (!busyCheck(log))
        return false;
    if (doConnect)
        m_ftp.m_controlIsExplicitTls = false;
    if (m_log.m_uncommonOptions.containsSubstringNoCase("PersistDataListenSocket"))
        m_ftp.m_persistDataListenSocket =
            !m_log.m_uncommonOptions.containsSubstringNoCase("NoPersistDataListenSocket");
    logProgressState(ev, log);
    if (doConnect) {
        if (m_autoFix)
            autoFix(log);
        m_connectFailReason = 0;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());

    if (doConnect) {
        if (m_ftp.m_ssl)
            log.LogInfo("Using Implicit SSL");
        log.LogDataLong("ImplicitSsl", m_ftp.m_ssl ? 1 : 0);
        log.LogDataLong("AuthTls", m_ftp.m_useAuthTls ? 1 : 0);
        log.LogDataLong("AuthSsl", m_ftp.m_useAuthSsl ? 1 : 0);
        if (m_clientIpAddress.getSize())
            log.LogDataSb("ClientIpAddr", m_clientIpAddress);
        SocketParams csp(pmp.getPm());
        bool ok;
        if (m_proxyMethod != 0)
            ok = m_ftp.ftpProxyConnect(*this, m_proxyHostname.getUtf8(), m_proxyPort, csp, log);
        else
            ok = m_ftp.ftpConnect(*this, csp, log);
        m_connectFailReason = csp.m_connectFailReason;
        if (!ok) {
            log.LogError(m_proxyMethod != 0 ? "Failed to connect to FTP proxy." : "Failed to connect to FTP server.");
            return false;
        }
        if (!doLogin)
            return true;
    }

    StringBuffer user(m_ftp.m_username.getUtf8());
    user.trim2();
    user.toLowerCase();
    if (user.equals("site-auth")) {
        log.LogInfo("Sending SITE AUTH ");
        int code = 0;
        StringBuffer reply;
        return m_ftp.simpleCommandUtf8("SITE", "AUTH", false, 200, 299, code, reply, sp, log);
    }
    if (m_proxyMethod != 0) {
        log.LogDataLong("ProxyMethod", m_proxyMethod);
        log.LogDataX("ProxyUsername", m_proxyUsername);
        StringBuffer pw;
        pw.setSecureBuf(true);
        m_proxyPassword.getSecString(m_proxyPasswordKey, pw, log);
        if (!m_ftp.LoginProxy(m_proxyMethod, m_proxyUsername.getUtf8(), pw.getString(), sp, log)) {
            m_connectFailReason = 301;
            return false;
        }
    } else if (m_ftp.m_username.isEmpty()) {
        log.LogInfo("Skipping authentication, no username");
    } else {
        log.LogInfo("Logging in...");
        if (!m_ftp.Login(sp, log)) {
            m_connectFailReason = 301;
            m_ftp.closeControlConnection(false, sp, log);
            return false;
        }
    }
    log.LogInfo("Login successful.");

    if (m_autoSyst) {
        StringBuffer reply;
        if (m_ftp.syst(reply, sp, log)) {
            log.LogDataSb("Syst", reply);
            if (reply.containsSubstring("MVS z/OS")) {
                log.LogInfo("FEAT command not supported on this type of FTP server.");
                m_autoFeat = false;
            }
        } else {
            log.LogError("SYST command failed");
        }
    } else {
        log.LogInfo("Did not automatically send SYST command after connect.");
    }
    if (m_autoFeat) {
        StringBuffer reply;
        if (!m_ftp.feat(m_proxyMethod != 0, reply, sp, log))
            log.LogError("FEAT command failed");
    } else {
        log.LogInfo("Did not automatically send FEAT command after connect.");
    }
    if (m_autoOptsUtf8 && m_ftp.m_featUtf8) {
        log.LogInfo("Sending OPTS UTF8 ON");
        int code = 0;
        StringBuffer reply;
        if (m_ftp.simpleCommandUtf8("OPTS", "UTF8 ON", false, 200, 299, code, reply, sp, log)) {
            m_ftp.m_commandCharset.setString("utf-8");
        } else if (sp.m_aborted || sp.hasNonTimeoutError() || !m_ftp.checkConnected(log)) {
            return false;
        }
    }
    return true;
}

bool ClsFtp2::connectFlow(bool doConnect, bool doLogin, const char *ctxName, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    bool ok;
    {
        FtpEntryContext ctx(*this, ctxName);
        ok = connectFlowInner(doConnect, doLogin, ev);
        logSuccessFailure(ok);
    }
    // A server that closed the connection before any greeting is tried once more; one that
    // stayed silent until the idle time-out is not (a second wait would double the caller's).
    if (!ok && doConnect && !m_ftp.m_connectVerified && m_connectFailReason == 200 &&
        m_ftp.get_Greeting().getSize() == 0 && m_ftp.m_greetingEnd == kFtpGreetingClosed) {
        Psdk::sleepMs(500);
        FtpEntryContext ctx(*this, ctxName);
        m_log.LogInfo("Retrying the connect: the server closed the connection before its greeting.");
        ok = connectFlowInner(doConnect, doLogin, ev);
        logSuccessFailure(ok);
    }
    return ok;
}

bool ClsFtp2::Connect(ProgressEvent *ev) { return connectFlow(true, true, "Connect_Ftp2", ev); }

bool ClsFtp2::ConnectOnly(ProgressEvent *ev) { return connectFlow(true, false, "ConnectOnly_Ftp2", ev); }

bool ClsFtp2::LoginAfterConnectOnly(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    FtpEntryContext ctx(*this, "LoginAfterConnectOnly");
    bool ok = connectFlowInner(false, true, ev);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::Disconnect(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    FtpEntryContext ctx(*this, "Disconnect");
    if (!busyCheck(m_log))
        return false;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    m_ftp.closeControlConnection(true, sp, m_log);
    logSuccessFailure(true);
    return true;
}

bool ClsFtp2::ConvertToTls(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertToTls");
    if (!busyCheck(m_log))
        return false;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    bool ok = m_ftp.checkConnected(m_log) && m_ftp.authTls(*this, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::ClearControlChannel(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    FtpEntryContext ctx(*this, "ClearControlChannel");
    if (!busyCheck(m_log))
        return false;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    bool ok = m_ftp.clearControlChannel(sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsCert *ClsFtp2::GetSslServerCert()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSslServerCert");
    Socket2 *s = m_ftp.controlSocket();
    Certificate *cert = s ? s->getRemoteServerCerts(getSystemCertsPtr(), &m_log) : nullptr;
    if (!cert) {
        m_log.LogError("Failed to get remote server cert.");
        logSuccessFailure(false);
        return nullptr;
    }
    ClsCert *c = ClsCert::createFromCert(cert, m_log);
    if (!c) {
        m_log.LogError("Failed to create cert.");
    } else if (SystemCerts *repo = getSystemCertsPtr()) {
        c->setSystemCerts(repo);
    }
    logSuccessFailure(c != nullptr);
    return c;
}

} // namespace velmora
