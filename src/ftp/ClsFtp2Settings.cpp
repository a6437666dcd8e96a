// ClsFtp2: settings found by trial. DetermineSettings tries a fixed set of port, data-mode
// and TLS combinations (connect, log in, list, disconnect) and reports each as one XML line;
// DetermineProxyMethod tries the FTP proxy login methods until one is accepted.
//
// DetermineSettings runs its TLS trials before the non-secure ones and runs the non-secure
// ones only when no TLS trial worked: a trial logs in, so a non-secure trial sends the
// password in the clear, which is only worth it when nothing secured reaches the server.
// The report keeps the fixed order of its lines; a non-secure trial that was not needed
// reports "NotRun".
#include "ftp/ClsFtp2.h"

#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"

namespace velmora {

namespace {

// One trial of DetermineSettings.
struct SettingsTrial {
    // Doubles as the name of the log context that settingsTrial opens around the trial.
    const char *name;
    unsigned port;
    bool passive;
    bool authTls;
    bool authSsl;
    // TLS from the first byte of the control connection, with no AUTH command before it; used here
    // for ports 990 and 21.
    bool ssl;
    bool useHostAddr;  // PassiveUseHostAddr for this trial only
    bool ccc;          // CCC after the login
    bool noEpsv;       // UseEpsv off after the connect
    bool nonSecure;    // sends the login in the clear
    // The complete opening element of the report line. DetermineSettings adds the outcome word and
    // the closing tag, so the port, mode and type written here must agree with the fields above.
    const char *tag;
};

// The report order. Trials 2, 12, 13 and 14 run only under a condition (see runsWhen).
const SettingsTrial kTrials[14] = {
    {"NonSecure_Passive", 21, true, false, false, false, false, false, false, true,
     "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\">"},
    {"NonSecure_Passive_UseHostAddr", 21, true, false, false, false, true, false, false, true,
     "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\" useHostAddr=\"true\">"},
    {"NonSecure_Active", 21, false, false, false, false, false, false, false, true,
     "<result port=\"21\" mode=\"active\" connectType=\"nonsecure\">"},
    {"AuthTls_Passive", 21, true, true, false, false, false, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"auth tls\" ccc=\"false\">"},
    {"AuthTls_Active", 21, false, true, false, false, false, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"false\">"},
    {"ImplicitSSL_Passive_Port990", 990, true, false, false, true, false, false, false, false,
     "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Active_Port990", 990, false, false, false, true, false, false, false, false,
     "<result port=\"990\" mode=\"active\" connectType=\"implicit ssl\">"},
    {"AuthSsl_Passive", 21, true, false, true, false, false, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"auth ssl\">"},
    {"AuthSsl_Active", 21, false, false, true, false, false, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\">"},
    {"AuthTls_Active_CCC", 21, false, true, false, false, false, true, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"true\">"},
    {"AuthSsl_Active_CCC", 21, false, false, true, false, false, true, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\" ccc=\"true\">"},
    {"ImplicitSSL_Passive_Port21", 21, true, false, false, true, false, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Active_Port21", 21, false, false, false, true, false, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Passive_Port990_NoEpsv", 990, true, false, false, true, false, false, true, false,
     "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\" useEpsv=\"0\">"},
};

// kNotTried has to stay 0: DetermineSettings relies on the zero-initialised array meaning "not
// tried". The last value differs from it in the report, where kNotTried gives no line at all and
// kNotRun gives a line with "NotRun".
enum TrialOutcome { kNotTried = 0, kSucceeded, kFailed, kNotRun };

// Whether trial i (0-based) runs, given the outcomes so far.
bool runsWhen(int i, const TrialOutcome (&out)[14])
{
    // The cases are 0-based, so case 1 is the second trial of the table. A condition reads
    // outcomes of earlier entries, which therefore have to be filled in before the call.
    switch (i) {
    // Tests for kFailed and not for "did not succeed": a first trial that was marked kNotRun does
    // not start this one.
    case 1: return out[0] == kFailed;
    // Implicit TLS on port 21 is worth a login only after the same data mode failed on port 990;
    // entry 11 pairs with 5 and entry 12 with 6.
    case 11: return out[5] == kFailed;
    case 12: return out[6] == kFailed;
    // The last resort: one success among the 13 other trials rules it out. Entries still at
    // kNotTried do not count as success, so the caller must have finished all the others first.
    case 13:
        for (int k = 0; k < 13; ++k)
            if (out[k] == kSucceeded)
                return false;
        return true;
    default: return true;
    }
}

} // namespace

// Opens the log context of an entry method in one of two ways. With m_topLevelContexts set it goes
// through enterContextBase of the object; with the flag cleared, as during the trials below, it
// enters a context on the current log, so that the entry nests under the running trial.
FtpEntryContext::FtpEntryContext(ClsFtp2 &obj, const char *name) : m_log(&obj.m_log)
{
    if (obj.m_topLevelContexts)
        obj.enterContextBase(name);
    else
        m_log->EnterContext(name, true);
}

// Leaves one context whichever way the constructor entered it, so changing m_topLevelContexts
// during the object's lifetime does not upset the pairing.
FtpEntryContext::~FtpEntryContext() { m_log->LeaveContext(); }

// Runs one table entry from connect to disconnect and returns whether every step worked. It
// overwrites the engine's settings and leaves them so; DetermineSettings saves them before the
// first trial and restores them after the last. It also needs m_keepSessionLog switched on by that
// caller to have a session to log.
bool ClsFtp2::settingsTrial(int i, SocketParams &sp, LogBase &log)
{
    (void)sp;
    const SettingsTrial &t = kTrials[i];
    LogContextExitor ctx(log, t.name);
    // Port, mode and the three TLS flags are assigned in every trial, true or false, so nothing of
    // the previous trial remains in them.
    m_ftp.put_Port(t.port);
    m_ftp.m_passive = t.passive;
    m_ftp.m_useAuthTls = t.authTls;
    m_ftp.m_useAuthSsl = t.authSsl;
    m_ftp.m_ssl = t.ssl;
    if (t.useHostAddr)
        m_ftp.m_passiveUseHostAddr = true;
    bool ok = Connect(nullptr);
    // A refused CCC fails the trial as a whole, and the listing is then skipped.
    if (ok && t.ccc && !ClearControlChannel(nullptr))
        ok = false;
    if (ok) {
        if (t.noEpsv)
            m_ftp.put_UseEpsv(false);
        // The login alone says nothing about the data mode. The listing needs a data connection,
        // so it is the step that tells passive from active.
        XString pattern, listing;
        pattern.appendUtf8("*");
        ok = GetTextDirListing(pattern, listing, nullptr);
    }
    // Runs after a failure too, so that the next trial starts with its own connection.
    Disconnect(nullptr);
    if (t.useHostAddr)
        m_ftp.m_passiveUseHostAddr = false;
    StringBuffer session;
    // The session log is copied into the trial's context and then cleared, so each trial shows
    // just its own exchange with the server.
    m_ftp.getSessionLog(session);
    log.LogDataSb("sessionLog", session);
    m_ftp.clearSessionLog();
    log.LogData("result", ok ? "Success" : "Failed");
    return ok;
}

// Tries the table and writes the XML report. The return value says that the trials were carried
// out, not that one worked: with 14 failures it is still true, and the caller has to read the
// report. False comes from the busy check alone, and the report is then empty.
bool ClsFtp2::DetermineSettings(XString &report, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    FtpEntryContext ctx(*this, "DetermineSettings");
    report.clear();
    if (!busyCheck(m_log))
        return false;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    // The trials need the engine's single control connection, so a session the caller had open
    // ends here and is not reopened afterwards.
    m_ftp.closeControlConnection(false, sp, m_log);

    // What the trials change, put back at the end.
    const bool passive = m_ftp.m_passive, authTls = m_ftp.m_useAuthTls, authSsl = m_ftp.m_useAuthSsl;
    const bool ssl = m_ftp.m_ssl, hostAddr = m_ftp.m_passiveUseHostAddr, keepLog = m_ftp.m_keepSessionLog;
    const bool autoFixWas = m_autoFix;
    const unsigned port = m_ftp.m_port, idle = m_ftp.m_idleTimeoutMs;
    const unsigned readSecs = m_ftp.m_receiveTimeoutMs / 1000;
    const int connectSecs = get_ConnectTimeout();
    StringBuffer savedSession;
    // Each trial clears the session log, so the caller's text is set aside here and put back with
    // the other settings.
    m_ftp.getSessionLog(savedSession);
    m_ftp.clearSessionLog();

    m_ftp.m_keepSessionLog = true;
    // Four seconds each for reading, connecting and idling, in place of the caller's limits: a
    // port that never answers would otherwise hold up the whole series for the full timeout, once
    // per trial.
    m_ftp.m_receiveTimeoutMs = 4000;
    put_ConnectTimeout(4);
    m_ftp.m_idleTimeoutMs = 4000;
    m_autoFix = false;
    m_ftp.m_passiveUseHostAddr = false;
    m_topLevelContexts = false;

    // Value-initialised, so each entry starts as kNotTried.
    TrialOutcome outcome[14] = {};
    // The TLS trials first, in report order.
    bool anySecure = false;
    // Covers entries 3 to 12. The ascending order matters: entries 11 and 12 look at the outcomes
    // of 5 and 6, which are set by then. Entry 13 is held back because it depends on the
    // non-secure trials as well.
    for (int i = 0; i < 14; ++i) {
        if (kTrials[i].nonSecure || i == 13 || !runsWhen(i, outcome))
            continue;
        outcome[i] = settingsTrial(i, sp, m_log) ? kSucceeded : kFailed;
        anySecure = anySecure || outcome[i] == kSucceeded;
    }
    // The non-secure trials only when no TLS trial reached the server.
    if (anySecure)
        m_log.LogInfo("A TLS trial succeeded: the non-secure trials are not run.");
    for (int i = 0; i < 3; ++i) {
        if (anySecure) {
            // Entry 1 is conditional and stays kNotTried, so it gets no line, just as when it is
            // passed over because entry 0 succeeded. The two unconditional entries are reported as
            // "NotRun".
            if (i != 1)
                outcome[i] = kNotRun;
            continue;
        }
        if (runsWhen(i, outcome))
            outcome[i] = settingsTrial(i, sp, m_log) ? kSucceeded : kFailed;
    }
    // Comes after both loops because its condition reads all 13 other outcomes. After a secure
    // success it is false at once.
    if (runsWhen(13, outcome))
        outcome[13] = settingsTrial(13, sp, m_log) ? kSucceeded : kFailed;

    StringBuffer xml;
    xml.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FtpSettingsReport>\r\n");
    for (int i = 0; i < 14; ++i) {
        // For example, if AuthTls_Passive alone succeeds, entries 5 and 6 have failed and so 11
        // and 12 were tried; entries 0 and 2 read "NotRun", 1 and 13 are left out, and the report
        // has 12 lines.
        if (outcome[i] == kNotTried)
            continue;
        xml.append(kTrials[i].tag);
        xml.append(outcome[i] == kSucceeded ? "Success" : outcome[i] == kFailed ? "Failed" : "NotRun");
        xml.append("</result>\r\n");
    }
    xml.append("</FtpSettingsReport>\r\n");
    report.setFromSbUtf8(xml);

    // A setting that a trial or the preparation above changes needs its counterpart in this block,
    // or the caller's next connection runs with the value of the last trial.
    m_ftp.m_passive = passive;
    m_ftp.put_Port(port);
    m_ftp.m_useAuthTls = authTls;
    m_ftp.m_useAuthSsl = authSsl;
    m_ftp.m_ssl = ssl;
    m_ftp.m_passiveUseHostAddr = hostAddr;
    m_ftp.m_receiveTimeoutMs = readSecs * 1000;
    put_ConnectTimeout(connectSecs);
    m_ftp.m_idleTimeoutMs = idle;
    m_ftp.m_keepSessionLog = keepLog;
    m_autoFix = autoFixWas;
    m_ftp.m_sessionLog.setString(savedSession);
    m_topLevelContexts = true;
    logSuccessFailure(true);
    return true;
}

// Returns the accepted method (1 to 8), 0 when the proxy refused all of them, or -1 when the
// object is busy, the proxy cannot be reached or the application aborts. On success m_proxyMethod
// holds the accepted method too, since it is set before each attempt.
int ClsFtp2::DetermineProxyMethod(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DetermineProxyMethod");
    if (!busyCheck(m_log))
        return -1;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    StringBuffer pw;
    // Marked before the password is written into it.
    pw.setSecureBuf(true);
    m_proxyPassword.getSecString(m_proxyPasswordKey, pw, m_log);
    m_ftp.closeControlConnection(false, sp, m_log);
    m_topLevelContexts = false;

    static const int kOrder[8] = {3, 1, 2, 4, 5, 6, 7, 8};
    int result = 0;
    for (int m : kOrder) {
        m_proxyMethod = m;
        char name[16] = "ProxyMethod_0";
        // Index 12 is the "0" at the end of the name, so method 3 logs as "ProxyMethod_3". This
        // works for one-digit methods only.
        name[12] = (char)('0' + m);
        LogContextExitor mctx(m_log, name);
        SocketParams csp(pmp.getPm());
        // Each method gets a new connection, so a refused login cannot affect the next attempt.
        // Failing to connect says nothing about the method and would repeat for the others, so it
        // ends the search.
        if (!m_ftp.ftpProxyConnect(*this, m_proxyHostname.getUtf8(), m_proxyPort, csp, m_log)) {
            m_log.LogError("Failed to connect to FTP proxy.");
            result = -1;
            break;
        }
        bool ok = m_ftp.LoginProxy(m, m_proxyUsername.getUtf8(), pw.getString(), sp, m_log);
        bool aborted = sp.m_aborted || (pmp.getPm() && pmp.getPm()->get_Aborted(m_log));
        m_ftp.closeControlConnection(false, sp, m_log);
        // Checked before the login result: an abort gives -1 even if the proxy has just accepted
        // the method.
        if (aborted) {
            result = -1;
            break;
        }
        if (ok) {
            result = m;
            break;
        }
    }
    m_topLevelContexts = true;
    m_log.LogDataLong("proxyMethod", result);
    logSuccessFailure(result > 0);
    return result;
}

} // namespace velmora
