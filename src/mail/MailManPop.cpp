// ClsMailMan: the POP3 settings that are more than plain fields, the correction of
// inconsistent POP3 port and TLS settings (AutoFix), the session methods (begin, end, connect,
// authenticate, verify), the mailbox counters, UIDL list and the mailbox report, NOOP, RSET
// and raw commands. The session stays open between calls (Pop3::ensureTransactionState
// reuses it while host and user are unchanged).
#include <cstring>
#include <ctime>

#include "api/ClsStringArray.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/ClsMailMan.h"
#include "mail/MailManPopFrame.h"
#include "net/SocketParams.h"
#include "pkcs/ClsCert.h"
#include "pki/SystemCerts.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

const char *kNoPopAutoFix = "To prevent auto-fix, set the AutoFix property = False/0";
const char *kNotInSession = "Not in a POP3 session, therefore there is nothing to end. (this is not an error)";

void logTimeOfDay(const char *name, LogBase &log)
{
    time_t now = time(nullptr);
    struct tm tmv;
    gmtime_r(&now, &tmv);
    char buf[32];
    vm_strftime(buf, sizeof buf, "%H:%M:%S", &tmv);
    log.LogData(name, buf);
}

} // namespace

// ---------------- Settings ----------------

void ClsMailMan::put_MailPort(int port)
{
    if (port != 0)
        m_pop3.m_port = (unsigned)port;
}

int ClsMailMan::get_Pop3SessionId()
{
    CritSecExitor cs(this);
    return m_pop3.get_Pop3SessionId();
}

bool ClsMailMan::get_Pop3SslServerCertVerified()
{
    CritSecExitor cs(this);
    return m_pop3.getRemoteServerCertVerified();
}

bool ClsMailMan::get_IsPop3Connected()
{
    CritSecExitor cs(this);
    LogNull discard;
    return m_pop3.isConnected2(discard);
}

void ClsMailMan::get_Filter(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_filter);
}

void ClsMailMan::put_Filter(XString &v)
{
    CritSecExitor cs(this);
    m_filter.setString(v.getUtf8());
}

void ClsMailMan::get_MailHost(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_pop3.getHostname());
}

void ClsMailMan::put_MailHost(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer s(v.getUtf8());
    s.trim2();
    s.toLowerCase();
    s.replaceFirstOccurance("http://", "", false);
    s.replaceFirstOccurance("https://", "", false);
    m_pop3.setHostname(s.getString());
}

void ClsMailMan::get_PopUsername(XString &out)
{
    CritSecExitor cs(this);
    out.setFromUtf8(m_pop3.getUsername());
}

void ClsMailMan::put_PopUsername(XString &v)
{
    CritSecExitor cs(this);
    m_pop3.setUsername(v.getUtf8());
}

void ClsMailMan::get_PopPassword(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    m_pop3.getPop3Password(out, m_log);
}

void ClsMailMan::put_PopPassword(XString &v)
{
    CritSecExitor cs(this);
    XString pw;
    pw.setSecureX(true);
    pw.copyFromX(v);
    pw.trim2();
    m_pop3.setPop3Password(pw, m_log);
}

void ClsMailMan::get_PopPasswordBase64(XString &out)
{
    CritSecExitor cs(this);
    XString pw;
    pw.setSecureX(true);
    m_pop3.getPop3Password(pw, m_log);
    StringBuffer b64;
    b64.setSecureBuf(true);
    const char *u = pw.getUtf8();
    b64.appendBase64((const unsigned char *)u, (unsigned)strlen(u));
    out.setSecureX(true);
    out.setFromSbUtf8(b64);
}

void ClsMailMan::put_PopPasswordBase64(XString &v)
{
    CritSecExitor cs(this);
    DataBuffer bytes;
    bytes.setSecure(true);
    StringBuffer in(v.getUtf8());
    in.setSecureBuf(true);
    in.trim2();
    if (!in.decode("base64", bytes, m_log))
        return;
    XString pw;
    pw.setSecureX(true);
    pw.setFromUtf8N((const char *)bytes.getData2(), bytes.getSize());
    m_pop3.setPop3Password(pw, m_log);
}

void ClsMailMan::get_LogMailReceivedFilename(XString &out)
{
    CritSecExitor cs(this);
    m_pop3.getPop3LogFilePath(out);
}

void ClsMailMan::put_LogMailReceivedFilename(XString &v)
{
    CritSecExitor cs(this);
    m_pop3.setPop3LogFilePath(v);
}

void ClsMailMan::get_Pop3SessionLog(XString &out)
{
    CritSecExitor cs(this);
    m_pop3.get_SessionLog(out);
}

void ClsMailMan::ClearPop3SessionLog()
{
    CritSecExitor cs(this);
    m_pop3.clearSessionLog();
}

// ---------------- AutoFix ----------------

void ClsMailMan::autoFixPopSettings(LogBase &log)
{
    if (!m_autoFix)
        return;
    auto say = [&log](const char *text) {
        log.LogInfo(text);
        log.LogInfo(kNoPopAutoFix);
    };
    auto resolveConflict = [&]() {
        if (!(m_pop3.m_stls && m_pop3.m_ssl))
            return;
        log.LogInfo("AutoFix: Application is requesting both implicit and explicit SSL/TLS.  Must choose one...");
        log.LogInfo("(The Pop3Stls property is for explicit SSL/TLS.  The PopSsl property is for implicit SSL/TLS.)");
        if (m_pop3.m_port == 995) {
            log.LogInfo("AutoFix: Port 995 is for POP3 implicit SSL/TLS.  Turning off Pop3Stls.");
            m_pop3.m_stls = false;
        } else {
            log.LogInfo("AutoFix: Choosing Pop3Stls for this non-standard POP3 port.");
            m_pop3.m_ssl = false;
        }
        log.LogInfo(kNoPopAutoFix);
    };
    if (m_pop3.m_port == 25) {
        say("AutoFix: Port 25 is the standard SMTP port.  Using standard POP3 port 110.");
        m_pop3.m_port = 110;
    } else if (m_pop3.m_port == 143) {
        say("AutoFix: Port 143 is the standard IMAP port.  Using standard POP3 port 110.");
        m_pop3.m_port = 110;
    } else if (m_pop3.m_port == 993) {
        say("AutoFix: Port 993 is for IMAP using implicit SSL/TLS.  Using POP3 port 995.");
        m_pop3.m_port = 995;
    }
    if (m_pop3.m_port == 110) {
        if (m_pop3.m_ssl) {
            say("AutoFix: Port 110 is for unencrypted POP3 or explicit SSL/TLS.");
            m_pop3.m_ssl = false;
            // The application asked for TLS: it stays required, now as STLS, so the login
            // never goes out in clear.
            if (!m_pop3.m_stls) {
                m_pop3.m_stls = true;
                log.LogInfo("AutoFix: Pop3Stls is turned on so that the connection is still protected by TLS.");
            }
        }
    } else if (m_pop3.m_port == 995) {
        if (!m_pop3.m_ssl) {
            say("AutoFix: Port 995 is the standard implicit SSL/TLS POP3 port.");
            m_pop3.m_ssl = true;
        }
        resolveConflict();
    } else {
        resolveConflict();
    }
}

bool ClsMailMan::ensurePopSession(SocketParams &sp, LogBase &log)
{
    autoFixPopSettings(log);
    bool ok = m_pop3.ensureTransactionState(*this, sp, log);
    m_connectFailReason = sp.m_connectFailReason;
    return ok;
}

// ---------------- Session ----------------

bool ClsMailMan::Pop3BeginSession(ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3BeginSession");
    return popResult(ensurePopSession(sp, m_log));
}

bool ClsMailMan::Pop3EndSession(ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3EndSession");
    if (!m_pop3.inTransactionState()) {
        m_log.LogInfo(kNotInSession);
        return popResult(true);
    }
    bool ok = m_pop3.popQuit(sp, m_log);
    if (!ok)
        m_log.LogError("Failed to send QUIT");
    return popResult(ok);
}

bool ClsMailMan::Pop3EndSessionNoQuit(ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3EndSessionNoQuit");
    if (!m_pop3.inTransactionState()) {
        m_log.LogInfo(kNotInSession);
        return popResult(true);
    }
    m_log.LogInfo("Closing POP3 connection.  If an SSH tunnel exists, it remains open.");
    m_pop3.closePopConnection(sp.getPm(), m_log);
    return popResult(true);
}

bool ClsMailMan::Pop3Connect(ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3Connect");
    m_smtp.m_failReason.setFromUtf8("Success");
    autoFixPopSettings(m_log);
    bool ok = m_pop3.openPopConnection(*this, sp, m_log);
    m_connectFailReason = sp.m_connectFailReason;
    if (!ok)
        m_smtp.m_failReason.setFromUtf8("Failed");
    return popResult(ok);
}

bool ClsMailMan::Pop3Authenticate(ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3Authenticate");
    m_smtp.m_failReason.setFromUtf8("Success");
    StringBuffer lastReply;
    bool ok = m_pop3.pop_authenticate(lastReply, sp, m_log);
    if (!ok)
        m_smtp.m_failReason.setFromUtf8("Failed");
    return popResult(ok);
}

bool ClsMailMan::VerifyPopConnection(ProgressEvent *ev)
{
    MM_POP_FRAME("VerifyPopConnection");
    m_log.LogDataLong("idleTimeoutMs", (long)m_pop3.m_readTimeoutMs);
    m_log.LogDataLong("connectTimeoutMs", (long)get_ConnectTimeoutMs());
    if (m_pop3.inTransactionState() && m_pop3.hasMarkedForDelete())
        m_log.LogInfo("Messages marked for deletion in the existing POP3 session will not be deleted.");
    bool ok = m_pop3.openPopConnection(*this, sp, m_log);
    m_connectFailReason = sp.m_connectFailReason;
    return popResult(ok);
}

bool ClsMailMan::VerifyPopLogin(ProgressEvent *ev)
{
    MM_POP_FRAME("VerifyPopLogin");
    m_log.LogDataLong("idleTimeoutMs", (long)m_pop3.m_readTimeoutMs);
    m_log.LogDataLong("connectTimeoutMs", (long)get_ConnectTimeoutMs());
    if (m_pop3.inTransactionState() && m_pop3.hasMarkedForDelete())
        m_log.LogInfo("Messages marked for deletion in the existing POP3 session will not be deleted.");
    unsigned start = Psdk::getTickCount();
    logTimeOfDay("Timestamp-1", m_log);
    m_pop3.closePopConnection(sp.getPm(), m_log);
    logTimeOfDay("Timestamp-2", m_log);
    bool ok = ensurePopSession(sp, m_log);
    logTimeOfDay("Timestamp-3", m_log);
    m_log.LogElapsedMs("verifyPopLogin", start);
    return popResult(ok);
}

// ---------------- Mailbox ----------------

int ClsMailMan::CheckMail(ProgressEvent *ev)
{
    MM_POP_FRAME("CheckMail");
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Not in transaction state");
        popResult(false);
        return -1;
    }
    int n = m_pop3.getMailboxCount(sp, m_log);
    popResult(n >= 0);
    return n;
}

int ClsMailMan::GetMailboxCount(ProgressEvent *ev)
{
    MM_POP_FRAME("GetMailboxCount");
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Not in transaction state");
        return -1;
    }
    return m_pop3.getMailboxCount(sp, m_log);
}

unsigned ClsMailMan::GetMailboxSize(ProgressEvent *ev)
{
    MM_POP_FRAME("GetMailboxSize");
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Not in transaction state");
        return 0;
    }
    return m_pop3.getMailboxSize(sp, m_log);
}

ClsStringArray *ClsMailMan::GetUidls(ProgressEvent *ev)
{
    MM_POP_FRAME("GetUidls");
    if (!ensurePopSession(sp, m_log)) {
        popResult(false);
        return nullptr;
    }
    StringBuffer collected;
    bool notSupported = false;
    if (!m_pop3.getAllUidls(notSupported, &collected, sp, m_log) || notSupported) {
        popResult(false);
        return nullptr;
    }
    ClsStringArray *arr = ClsStringArray::createNewCls();
    if (!arr) {
        popResult(false);
        return nullptr;
    }
    arr->put_Unique(true);
    XString text;
    text.setFromSbUtf8(collected);
    if (!arr->LoadFromText(text)) {
        m_log.LogError("Failed to load response into StringArray.");
        arr->decRefCount();
        popResult(false);
        return nullptr;
    }
    popResult(true);
    return arr;
}

bool ClsMailMan::GetMailboxInfoXml(XString &xml, ProgressEvent *ev)
{
    MM_POP_FRAME("GetMailboxInfoXml");
    if (!ensurePopSession(sp, m_log))
        return false;
    ProgressMonitor *pm = sp.getPm();
    if (pm) {
        long long total = 0;
        total += m_pop3.get_NeedsUidls() ? 20 : 0;
        total += m_pop3.get_NeedsSizes() ? 20 : 0;
        total += m_pop3.get_NeedsStats() ? 20 : 0;
        pm->progressReset(total, m_log);
    }
    PopProgressUnits units(m_pop3, 10);
    int count = 0;
    unsigned size = 0;
    if (m_pop3.get_NeedsStats()) {
        if (!m_pop3.popStat(count, size, sp, m_log)) {
            m_log.LogError("Failed to get mailbox stats");
            return false;
        }
    } else {
        count = m_pop3.getMailboxCount(sp, m_log);
        size = m_pop3.getMailboxSize(sp, m_log);
    }
    if (m_pop3.get_NeedsSizes() && !m_pop3.listAll(sp, m_log)) {
        m_log.LogError("Failed to get messsage sizes");
        return false;
    }
    if (m_pop3.get_NeedsUidls()) {
        bool notSupported = false;
        if (!m_pop3.getAllUidls(notSupported, nullptr, sp, m_log) && !notSupported) {
            m_log.LogError("Failed to get UIDLs");
            return false;
        }
    }
    StringBuffer out;
    out.append("<mailbox count=\"");
    out.append(count);
    out.append("\" size=\"");
    out.append(size);
    out.append("\">\r\n");
    // The listed messages only: a STAT count far above the listing must not set the walk.
    ExtIntArray nums;
    if (!m_pop3.listedBetween(1, count, nums)) {
        m_log.LogError("Out of memory.");
        return false;
    }
    for (int i = 0; i < nums.getSize(); ++i) {
        int n = nums.elementAt(i);
        int msgSize = m_pop3.lookupSize(n);
        StringBuffer uidl;
        if (msgSize == -1 || !m_pop3.lookupUidl(n, uidl))
            continue;
        uidl.encodeAllXmlSpecial();
        out.append("<email uidl=\"");
        out.append(uidl);
        out.append("\" size=\"");
        out.append(msgSize);
        out.append("\" />\r\n");
    }
    out.append("</mailbox>");
    xml.setFromSbUtf8(out);
    if (pm)
        pm->consumeRemaining(m_log);
    return true;
}

int ClsMailMan::GetSizeByUidl(XString &uidl, ProgressEvent *ev)
{
    MM_POP_FRAME("GetSizeByUidl");
    if (!ensurePopSession(sp, m_log))
        return 0;
    m_log.LogDataX("uidl", uidl);
    bool refetched = false;
    int n = m_pop3.lookupMsgNumWithPossibleRefetchAll(uidl.getUtf8(), refetched, sp, m_log);
    if (n < 1) {
        m_log.LogError("Failed to lookup message number.");
        return 0;
    }
    int size = m_pop3.lookupSizeWithPossibleRefetch(n, sp, m_log);
    return size < 0 ? 0 : size;
}

int ClsMailMan::GetSizeBySeqNum(int msgNum, ProgressEvent *ev)
{
    MM_POP_FRAME("GetSizeBySeqNum");
    if (!ensurePopSession(sp, m_log) || msgNum < 0)
        return 0;
    int size = m_pop3.lookupSizeWithPossibleRefetch(msgNum, sp, m_log);
    return size < 0 ? 0 : size;
}

bool ClsMailMan::Pop3Noop(ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3Noop");
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Not in transaction state");
        return popResult(false);
    }
    return popResult(m_pop3.noop(sp, m_log));
}

bool ClsMailMan::Pop3Reset(ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3Reset");
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Not in transaction state");
        return false;
    }
    return m_pop3.rset(sp, m_log);
}

bool ClsMailMan::Pop3SendRawCommand(XString &command, XString &charset, XString &reply, ProgressEvent *ev)
{
    MM_POP_FRAME("Pop3SendRawCommand");
    reply.clear();
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Not in transaction state");
        return false;
    }
    m_log.LogDataX("rawCommand", command);
    return m_pop3.sendRawCommand(command, charset.getUtf8(), reply, sp, m_log);
}

ClsCert *ClsMailMan::GetPop3SslServerCert()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPop3SslServerCert");
    Certificate *c = m_pop3.getRemoteServerCert(getSystemCertsPtr(), m_log);
    ClsCert *out = c ? ClsCert::createFromCert(c, m_log) : nullptr;
    if (!c)
        m_log.LogError("There is no TLS connection to a POP3 server.");
    logSuccessFailure(out != nullptr);
    return out;
}

} // namespace velmora
