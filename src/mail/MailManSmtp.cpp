// ClsMailMan: bringing the SMTP client to a connected and authenticated state, the correction
// of inconsistent port and TLS settings (AutoFix), and the connection methods.
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/ClsMailMan.h"
#include "net/SocketParams.h"

namespace velmora {

namespace {

const char *kNoAutoFix = "To prevent auto-fix, set the AutoFix property = False/0";

// Host-name fragments of providers whose port 587 takes only explicit TLS.
const char *const kStartTls587Hosts[] = {"office365.com", "outlook.com", "gmail.com", "yahoo.com"};

} // namespace

void ClsMailMan::applyTlsConflictRule(LogBase &log)
{
    if (!(m_smtp.m_startTls && m_smtp.m_smtpSsl))
        return;
    if (m_smtp.m_port == 465) {
        m_smtp.m_startTls = false;
        log.LogInfo("Both StartTLS and SmtpSsl are set: port 465 uses implicit TLS, StartTLS is turned off.");
    } else {
        m_smtp.m_smtpSsl = false;
        log.LogInfo("Both StartTLS and SmtpSsl are set: SmtpSsl is turned off for this port.");
    }
}

void ClsMailMan::autoFixSmtpSettings(LogBase &log)
{
    if (!m_autoFix)
        return;
    int port = m_smtp.m_port;
    if (port == 110 || port == 143) {
        log.LogInfo(port == 110 ? "AutoFix: Port 110 is for POP3.  Using port 25 for SMTP."
                                : "AutoFix: Port 143 is for IMAP.  Using port 25 for SMTP.");
        log.LogInfo(kNoAutoFix);
        m_smtp.m_port = port = 25;
    }
    if (port == 25) {
        if (m_smtp.m_smtpSsl) {
            log.LogInfo("AutoFix: SMTP port 25 is typically for unencrypted or explicit SSL/TLS.");
            log.LogInfo(kNoAutoFix);
            m_smtp.m_smtpSsl = false;
            // The application asked for TLS: it stays required, now as STARTTLS.
            if (!m_smtp.m_startTls) {
                m_smtp.m_startTls = true;
                log.LogInfo("AutoFix: StartTLS is turned on so that the connection is still protected by TLS.");
            }
        }
    } else if (port == 465) {
        if (m_smtp.m_startTls || !m_smtp.m_smtpSsl) {
            log.LogInfo("AutoFix: SMTP port 465 is typically for implicit SSL/TLS.");
            log.LogInfo(kNoAutoFix);
        }
        m_smtp.m_smtpSsl = true;
        m_smtp.m_startTls = false;
    } else if (port == 587) {
        StringBuffer host(m_smtp.m_host.getUtf8());
        bool listed = false;
        for (const char *frag : kStartTls587Hosts)
            listed = listed || host.containsSubstringNoCase(frag);
        if (listed) {
            if (m_smtp.m_smtpSsl || !m_smtp.m_startTls) {
                log.LogInfo("AutoFix: SMTP port 587 requires explicit SSL/TLS for this mail server.");
                log.LogInfo(kNoAutoFix);
            }
            m_smtp.m_smtpSsl = false;
            m_smtp.m_startTls = true;
        }
    }
}

bool ClsMailMan::ensureSmtpConnection(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "ensureSmtpConnection");
    sp.initFlags();
    // The connection's bytes are not part of a send's progress total.
    PercentDoneOff off(sp.getPm());
    {
        LogContextExitor params(log, "smtpParams");
        log.LogDataX("SmtpHost", m_smtp.m_host);
        log.LogDataLong("SmtpPort", m_smtp.m_port);
        log.LogDataX("SmtpUsername", m_smtp.m_username);
        log.LogDataBool("SmtpSsl", m_smtp.m_smtpSsl);
        if (m_smtp.m_port == 443)
            log.LogError("Warning: Port 443 is the HTTPS port.  MailMan expects to be talking to an SMTP server using "
                         "the SMTP protocol, not an HTTP server using the HTTP protocol.");
        if (m_autoFix && !m_smtp.m_smtpSsl && !m_smtp.m_startTls && m_smtp.m_port == 25) {
            StringBuffer host(m_smtp.m_host.getUtf8());
            if (host.containsSubstringNoCase("gmail.com"))
                m_smtp.m_startTls = true;
        }
        log.LogDataBool("StartTLS", m_smtp.m_startTls);
        if (m_smtp.m_port == 587 && m_smtp.m_smtpSsl)
            log.LogInfo("Port 587 is the customary explicit SSL/TLS SMTP port.  For explicit SSL/TLS, set SmtpSsl "
                        "equal to 0/false, and set StartTLS equal to 1/true");
    }
    autoFixSmtpSettings(log);
    XString notify, envid, ret;
    notify.setFromSbUtf8(m_dsnNotify);
    envid.setFromSbUtf8(m_dsnEnvid);
    ret.setFromSbUtf8(m_dsnRet);
    m_smtp.setDsnParams(notify, envid, ret);
    bool ok = m_smtp.smtpConnect(*this, sp, log);
    m_connectFailReason = sp.m_connectFailReason;
    return ok;
}

bool ClsMailMan::ensureSmtpAuthenticated(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "ensureSmtpAuthenticated");
    PercentDoneOff off(sp.getPm());
    if (!m_smtp.m_authMethod.isEmpty())
        log.LogDataX("SmtpAuthMethod", m_smtp.m_authMethod);
    if (m_smtp.m_authenticated) {
        if (m_smtp.isConnected2(log))
            return true;
        if (!ensureSmtpConnection(sp, log))
            return false;
    }
    if (m_smtp.m_authMethod.equalsIgnoreCaseUtf8("NONE"))
        return true;
    bool ok = m_smtp.smtpAuthenticate(*this, sp, log);
    log.updateLastJsonBool("smtpAuth.success", ok);
    return ok;
}

bool ClsMailMan::ensureSmtpSession(SocketParams &sp, LogBase &log)
{
    if (!ensureSmtpConnection(sp, log))
        return false;
    if (m_smtp.m_authenticated)
        return true;
    return ensureSmtpAuthenticated(sp, log);
}

// ---------------- Public connection methods ----------------

bool ClsMailMan::endCall(bool ok)
{
    logSuccessFailure(ok);
    m_smtp.updateFinalError(ok);
    return ok;
}

#define MM_CONN_FRAME(NAME)                                                                                         \
    CritSecExitor cs(this);                                                                                        \
    LogContextExitor ctx(*this, NAME);                                                                             \
    m_smtp.initSuccess();                                                                                          \
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);                  \
    SocketParams sp(pmp.getPm())

bool ClsMailMan::OpenSmtpConnection(ProgressEvent *ev)
{
    MM_CONN_FRAME("OpenSmtpConnection");
    bool ok = ensureSmtpSession(sp, m_log);
    if (!ok)
        m_log.LogError("Failed to connect to SMTP server");
    return endCall(ok);
}

bool ClsMailMan::SmtpConnect(ProgressEvent *ev)
{
    MM_CONN_FRAME("SmtpConnect");
    return endCall(ensureSmtpConnection(sp, m_log));
}

bool ClsMailMan::SmtpAuthenticate(ProgressEvent *ev)
{
    MM_CONN_FRAME("SmtpAuthenticate");
    return endCall(ensureSmtpAuthenticated(sp, m_log));
}

// SmtpReset and SmtpNoop: a session, then the one command.
bool ClsMailMan::sessionCommand(bool noop, ProgressEvent *ev)
{
    MM_CONN_FRAME(noop ? "SmtpNoop" : "SmtpReset");
    if (!ensureSmtpSession(sp, m_log)) {
        m_log.LogError("Failed to connect to SMTP server");
        return false;
    }
    bool ok = noop ? m_smtp.smtpNoop(sp, m_log) : m_smtp.smtpRset(sp, m_log);
    m_smtp.updateFinalError(ok);
    return ok;
}

bool ClsMailMan::SmtpReset(ProgressEvent *ev) { return sessionCommand(false, ev); }

bool ClsMailMan::SmtpNoop(ProgressEvent *ev) { return sessionCommand(true, ev); }

bool ClsMailMan::SmtpSendRawCommand(XString &command, XString &charset, bool base64, XString &reply,
                                    ProgressEvent *ev)
{
    MM_CONN_FRAME("SmtpSendRawCommand");
    reply.clear();
    if (!ensureSmtpSession(sp, m_log)) {
        m_log.LogError("Failed to connect to SMTP server");
        return false;
    }
    bool ok = m_smtp.smtpRawCommand(command, charset.getUtf8(), base64, reply, sp, m_log);
    m_log.LogDataLong("smtpStatus", m_smtp.m_lastSmtpStatus);
    m_log.LogDataX("smtpResponse", reply);
    logSuccessFailure(ok);
    m_smtp.updateFinalError(ok);
    return ok;
}

bool ClsMailMan::CloseSmtpConnection(ProgressEvent *ev)
{
    MM_CONN_FRAME("CloseSmtpConnection");
    if (m_smtp.isConnected2(m_log))
        m_smtp.smtpQuit(sp, m_log);
    m_smtp.closeSmtpConnection(sp, m_log);
    return true;
}

bool ClsMailMan::verifySmtp(bool login, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, login ? "VerifySmtpLogin" : "VerifySmtpConnection");
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);
    SocketParams sp(pmp.getPm());
    autoFixSmtpSettings(m_log);
    // A separate client: the object's own connection, reason, status and log stay as they are.
    SmtpConnImpl *tmp = new (std::nothrow) SmtpConnImpl();
    if (!tmp) {
        logSuccessFailure(false);
        return false;
    }
    tmp->m_readTimeoutMs = m_smtp.m_readTimeoutMs;
    tmp->m_allOrNone = m_smtp.m_allOrNone;
    tmp->m_smtpSsl = m_smtp.m_smtpSsl;
    tmp->m_startTls = m_smtp.m_startTls;
    tmp->m_startTlsIfPossible = m_smtp.m_startTlsIfPossible;
    tmp->m_port = m_smtp.m_port;
    tmp->m_host.copyFromX(m_smtp.m_host);
    if (login) {
        tmp->m_username.copyFromX(m_smtp.m_username);
        XString pw;
        pw.setSecureX(true);
        m_smtp.getSmtpPasswordX(pw, m_log);
        tmp->setSmtpPasswordX(pw, m_log);
        tmp->m_oauth2AccessToken.setSecureX(true);
        tmp->m_oauth2AccessToken.copyFromX(m_smtp.m_oauth2AccessToken);
        tmp->m_loginDomain.copyFromX(m_smtp.m_loginDomain);
        tmp->m_authMethod.copyFromX(m_smtp.m_authMethod);
    }
    if (!m_smtp.m_heloHostname.isEmpty())
        tmp->m_heloHostname.copyFromX(m_smtp.m_heloHostname);
    bool ok = tmp->smtpConnectAndAuthenticate(!login, *this, sp, m_log);
    if (!ok)
        sp.logSocketResults("initSmtp", m_log);
    logSuccessFailure(ok);
    delete tmp;
    return ok;
}

bool ClsMailMan::VerifySmtpConnection(ProgressEvent *ev) { return verifySmtp(false, ev); }

bool ClsMailMan::VerifySmtpLogin(ProgressEvent *ev) { return verifySmtp(true, ev); }

bool ClsMailMan::IsSmtpDsnCapable(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsSmtpDsnCapable");
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);
    SocketParams sp(pmp.getPm());
    autoFixSmtpSettings(m_log);
    if (!m_smtp.smtpConnectAndAuthenticate(true, *this, sp, m_log))
        return false;
    return m_smtp.m_dsnOffered;
}

void ClsMailMan::ClearSmtpSessionLog()
{
    CritSecExitor cs(this);
    m_smtp.clearSessionLog();
}

} // namespace velmora
