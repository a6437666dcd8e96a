// ClsFtp2: construction, the properties with their corrections, the option keywords and the
// helpers of the operation frame (busy check, progress-state and server-information logs,
// passive mode behind an HTTP proxy).
#include "ftp/ClsFtp2.h"

#include "api/ClsSecureString.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "system/Psdk.h"

namespace velmora {

ClsFtp2::ClsFtp2()
    : m_bgRunning(false), m_topLevelContexts(true), m_asyncPm(nullptr), m_lastKeepAliveTick(0), m_autoFix(true),
      m_autoFeat(true), m_autoSyst(true), m_autoOptsUtf8(true), m_allowMlsd(true), m_asyncSuccess(false), m_autoGetSizeForProgress(false),
      m_proxyMethod(0), m_proxyPort(21), m_syncCreateAllLocalDirs(true)
{
    setClsObjType(kClsFtp2);
    m_proxyPasswordKey.setSecure(true);
    // The background transfer's monitor: no event sink, a 100 ms heartbeat, the percent
    // scale the object starts with.
    m_asyncPm = ProgressMonitor::createNewObject(nullptr, 100, (unsigned)m_percentDoneScale.load(), 0);
    // An HTTP proxy is only ever used through CONNECT tunnels.
    put_HttpProxyForHttp(false);
}

ClsFtp2::~ClsFtp2()
{
    LogNull nolog;
    SocketParams sp(nullptr);
    m_ftp.closeControlConnection(false, sp, nolog);
    m_proxyPassword.secureClear();
    VelmoraObject::deleteObject(m_asyncPm);
    m_asyncPm = nullptr;
}

ClsFtp2 *ClsFtp2::createNewCls() { return new (std::nothrow) ClsFtp2(); }

void ClsFtp2::dotNetDispose()
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    LogNull nolog;
    SocketParams sp(nullptr);
    m_ftp.closeControlConnection(false, sp, nolog);
}

// ---- Properties ----

void ClsFtp2::get_Account(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_ftp.m_account);
}

void ClsFtp2::put_Account(XString &v)
{
    CritSecExitor cs(this);
    m_ftp.put_AccountUtf8(v.getUtf8());
}

void ClsFtp2::get_AsyncBytesReceivedStr(XString &out)
{
    out.clear();
    out.appendInt64(m_ftp.m_asyncBytesReceived64);
}

void ClsFtp2::get_AsyncBytesSentStr(XString &out)
{
    out.clear();
    out.appendInt64(m_ftp.m_asyncBytesSent64);
}

void ClsFtp2::get_AsyncLog(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer sb;
    m_asyncLog.getText(sb);
    sb.toCRLF();
    out.setFromSbUtf8(sb);
}

void ClsFtp2::get_CommandCharset(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_ftp.m_commandCharset);
}

void ClsFtp2::put_CommandCharset(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer s(v.getUtf8());
    s.trim2();
    s.toLowerCase();
    if (s.equals("utf8"))
        s.setString("utf-8");
    m_ftp.m_commandCharset.setString(s);
}

void ClsFtp2::get_DataProtection(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_ftp.m_dataProtection);
}

void ClsFtp2::put_DataProtection(XString &v)
{
    CritSecExitor cs(this);
    // Anything but "control", "clear" and "private" leaves the value unchanged.
    m_ftp.put_DataProtection(v.getUtf8());
}

void ClsFtp2::get_DirListingCharset(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_ftp.m_dirListingCharset);
}

void ClsFtp2::put_DirListingCharset(XString &v)
{
    CritSecExitor cs(this);
    m_ftp.m_dirListingCharset.setString(v.getUtf8());
}

void ClsFtp2::get_ForcePortIpAddress(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_ftp.m_bindListenToPortIp)
        out.appendUtf8("bind-");
    out.appendSbUtf8(m_ftp.m_forcePortIpAddress);
}

void ClsFtp2::put_ForcePortIpAddress(XString &v)
{
    CritSecExitor cs(this);
    m_ftp.put_ForcePortIpAddress(v.getUtf8());
}

void ClsFtp2::get_Greeting(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.appendAnsi(m_ftp.get_Greeting().getString());
}

void ClsFtp2::get_Hostname(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_ftp.m_hostname);
}

void ClsFtp2::put_Hostname(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer s(v.getUtf8());
    if (s.is7bit(0)) {
        s.trim2();
        s.removeCharOccurances('/');
        s.toLowerCase();
        if (s.beginsWith("ftp:"))
            s.replaceAllOccurances("ftp:", "");
    }
    m_ftp.put_Hostname(s.getString());
}

bool ClsFtp2::get_IsConnected()
{
    LogNull nolog;
    SocketParams sp(nullptr);
    return m_ftp.isConnected(false, m_bgRunning, sp, nolog);
}

void ClsFtp2::get_LastReply(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer sb;
    m_ftp.getLastReply(sb);
    out.setFromSbUtf8(sb);
}

void ClsFtp2::get_ListPattern(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer sb;
    m_ftp.m_listPattern.toSb(sb);
    out.setFromSbUtf8(sb);
}

void ClsFtp2::put_ListPattern(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer cur;
    m_ftp.m_listPattern.toSb(cur);
    if (cur.equals(v.getUtf8()))
        return;
    StringBuffer s(v.getUtf8());
    s.trim2();
    m_ftp.put_ListPatternUtf8(s.getString());
}

void ClsFtp2::get_Password(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    m_ftp.get_FtpPassword(out);
}

void ClsFtp2::put_Password(XString &v)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "put_Password");
    m_ftp.put_FtpPassword(v.getUtf8());
}

int ClsFtp2::get_ProgressMonSize() const
{
    long long v = m_ftp.m_progressMonSize64;
    if (v < -2147483647LL - 1 || v > 2147483647LL)
        return -1;
    return (int)v;
}

void ClsFtp2::get_ProxyHostname(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_proxyHostname);
}

void ClsFtp2::put_ProxyHostname(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer s(v.getUtf8());
    s.toLowerCase();
    s.replaceAllOccurances("http://", "");
    s.replaceAllOccurances("https://", "");
    s.removeCharOccurances('/');
    m_proxyHostname.setFromSbUtf8(s);
}

void ClsFtp2::get_ProxyPassword(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    LogNull nolog;
    m_proxyPassword.getSecStringX(m_proxyPasswordKey, out, nolog);
}

void ClsFtp2::put_ProxyPassword(XString &v)
{
    CritSecExitor cs(this);
    LogNull nolog;
    m_proxyPassword.setSecString(m_proxyPasswordKey, v.getUtf8(), nolog);
}

void ClsFtp2::get_ProxyUsername(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_proxyUsername);
}

void ClsFtp2::put_ProxyUsername(XString &v)
{
    CritSecExitor cs(this);
    m_proxyUsername.copyFromX(v);
}

void ClsFtp2::put_SendBufferSize(int v)
{
    if (v <= 0)
        v = 65535;
    else if (v < 300)
        v = 300;
    else if (v > 3000000)
        v = 3000000;
    m_ftp.m_sendBufferSize = (unsigned)v;
}

void ClsFtp2::get_SessionLog(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer sb;
    m_ftp.getSessionLog(sb);
    out.setFromSbUtf8(sb);
}

bool ClsFtp2::get_SslServerCertVerified()
{
    Socket2 *s = m_ftp.controlSocket();
    return s && s->getRemoteServerCertVerified();
}

void ClsFtp2::get_SyncedFiles(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncedFiles);
    out.trim2();
}

void ClsFtp2::put_SyncedFiles(XString &v)
{
    CritSecExitor cs(this);
    m_syncedFiles.copyFromX(v);
}

void ClsFtp2::get_Username(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_ftp.m_username);
}

void ClsFtp2::put_Username(XString &v)
{
    CritSecExitor cs(this);
    m_ftp.put_UsernameUtf8(v.getUtf8());
}

bool ClsFtp2::SetOption(XString &keyword)
{
    CritSecExitor cs(this);
    if (keyword.equalsIgnoreCaseUtf8("Microsoft-TLS-1.2-Workaround")) {
        m_ftp.m_microsoftTls12Workaround = true;
        return true;
    }
    if (keyword.equalsIgnoreCaseUtf8("No-Microsoft-TLS-1.2-Workaround")) {
        m_ftp.m_microsoftTls12Workaround = false;
        return true;
    }
    return false;
}

bool ClsFtp2::SetPassword(ClsSecureString &pw)
{
    CritSecExitor cs(this);
    XString plain;
    plain.setSecureX(true);
    LogNull nolog;
    pw.getSecStringX(plain, nolog);
    m_ftp.put_FtpPassword(plain.getUtf8());
    return true;
}

void ClsFtp2::TestParse(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TestParse");
    m_ftp.testParse(text.getUtf8Sb(), m_log);
}

void ClsFtp2::SleepMs(int ms) { Psdk::sleepMs(ms); }

// ---- Frame helpers ----

bool ClsFtp2::busyCheck(LogBase &log)
{
    if (!m_bgRunning)
        return true;
    log.LogError("Asynchronous FTP operation already in progress.");
    return false;
}

void ClsFtp2::logProgressState(ProgressEvent *ev, LogBase &log)
{
    int lang = ClsBase::getProgLang();
    if ((lang >= 10 && lang <= 12) || (lang >= 14 && lang <= 16))
        return;
    LogContextExitor ctx(log, "ProgressMonitoring");
    log.LogData("enabled", ev ? "yes" : "no");
    log.LogDataLong("heartbeatMs", (long)m_heartbeatMs.load());
    log.LogDataLong("sendBufferSize", (long)m_ftp.m_sendBufferSize);
}

void ClsFtp2::logServerInfo(LogBase &log)
{
    LogContextExitor ctx(log, "ftpServerInfo");
    if (m_ftp.m_greeting.getSize())
        log.LogDataSb("greeting", m_ftp.m_greeting);
    if (m_ftp.m_featReply.getSize())
        log.LogDataSb("features", m_ftp.m_featReply);
    if (m_ftp.m_systReply.getSize())
        log.LogDataSb("syst", m_ftp.m_systReply);
}

void ClsFtp2::forcePassiveForHttpProxy(LogBase &log)
{
    if (m_ftp.m_passive || !hasHttpProxy())
        return;
    log.LogInfo("Forcing passive mode because an HTTP proxy is used.");
    m_ftp.m_passive = true;
}

} // namespace velmora
