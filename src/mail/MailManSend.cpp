// ClsMailMan: sending. SendEmail, SendBundle and QuickSend send e-mail objects through the
// prepared copy (MailManRender.cpp); SendMime, SendMimeBytes and SendMimeBd send MIME as it
// is; SendToDistributionList and SendMimeToList send to lists of entries in batches of 100
// BCC recipients (or one message per entry with SendIndividual); VerifyRecips runs only the
// envelope. A transaction that the server ends with 421 (or a dropped connection) during the
// envelope is run once more on a new connection after 500 ms.
#include <string.h>
#include "system/Psdk.h"

#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "mime/EmailAddress.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/ClsMailMan.h"
#include "mail/SmtpSend.h"
#include "net/SocketParams.h"

namespace velmora {

namespace {

const int kBccBatch = 100;

// The 500 ms pause before the one reconnect; false when the application aborts meanwhile.
bool reconnectPause(SocketParams &sp, LogBase &log)
{
    for (int i = 0; i < 10; ++i) {
        if (sp.spAbortCheck(log))
            return false;
        Psdk::sleepMs(50);
    }
    return !sp.spAbortCheck(log);
}

// Failures after which a distribution-list send cannot go on.
bool isStopFailure(const SocketParams &sp) { return sp.m_aborted || sp.m_timedOut || sp.m_fatalError; }

bool failedOnlyForRecipients(SmtpConnImpl &smtp)
{
    return smtp.m_failReason.equalsUtf8("NoValidRecipients") || smtp.m_failReason.equalsUtf8("SomeBadRecipients");
}

// The entries of a list object (non-empty ones).
void copyEntries(ClsStringArray &list, ExtPtrArraySb &out)
{
    for (int i = 0; i < list.get_Count(); ++i) {
        const char *s = list.getStringUtf8(i);
        if (s && *s)
            out.appendString(s);
    }
}

} // namespace

bool ClsMailMan::parseRecipients(const char *text, ExtPtrArraySb &out, LogBase &log)
{
    ExtPtrArray addrs;
    addrs.setOwnsObjects(true);
    if (!_vmEmailAddress::parseAndLoadList(text, addrs, 0, log))
        return false;
    for (int i = 0; i < addrs.getSize(); ++i) {
        _vmEmailAddress *a = static_cast<_vmEmailAddress *>(addrs.elementAt(i));
        if (a && !a->m_addr.isEmpty())
            out.appendString(a->m_addr.getUtf8());
    }
    return true;
}

bool ClsMailMan::sendWithOneRetry(SmtpSend &job, const char *abortText, SocketParams &sp, LogBase &log)
{
    bool ok = m_smtp.sendSmtpEmail(job, sp, log);
    if (ok || !job.m_reconnect)
        return ok;
    // The server ended the envelope (421 or a dropped connection): once more, on a new
    // connection, after 500 ms.
    log.LogInfo("Reconnecting to the SMTP server and retrying...");
    job.m_reconnect = false;
    if (!reconnectPause(sp, log)) {
        m_smtp.setSmtpError("Aborted");
        sp.m_aborted = true;
        log.LogError(abortText);
        return false;
    }
    m_smtp.closeSmtpConnection2();
    if (!ensureSmtpSession(sp, log))
        return false;
    job.resetForRetry();
    if (sp.m_pm && job.m_progressAmount) {
        // The second attempt counts its bytes from the start again.
        bool abort = false;
        sp.m_pm->setAmountConsumed(job.m_progressStart, abort, log);
    }
    ok = m_smtp.sendSmtpEmail(job, sp, log);
    job.m_reconnect = false;
    return ok;
}

void ClsMailMan::beginSend(bool clearLists)
{
    m_smtp.initSuccess();
    if (clearLists) {
        m_badAddrs.removeAllObjects();
        m_goodAddrs.removeAllObjects();
    }
}

void ClsMailMan::updateGoodBadAddrs(SmtpSend &job)
{
    m_badAddrs.removeAllObjects();
    m_goodAddrs.removeAllObjects();
    for (int i = 0; i < job.m_refused.getSize(); ++i)
        m_badAddrs.appendString(job.m_refused.sbAt(i)->getString());
    for (int i = 0; i < job.m_accepted.getSize(); ++i)
        m_goodAddrs.appendString(job.m_accepted.sbAt(i)->getString());
    job.m_refused.removeAllObjects();
    job.m_accepted.removeAllObjects();
}

bool ClsMailMan::sendMimeInner(SmtpSend &job, bool setProgressTotal, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendMimeInner");
    sp.initFlags();
    if (setProgressTotal && sp.m_pm) {
        // The message as it is sent (an e-mail through the assembler is rendered here, once,
        // and sent from that rendering), 80 for each RCPT, 180 for the other commands.
        long long size = job.m_writer ? (long long)heldMimeSize(log) : (long long)job.m_data.getSize();
        long long total = size + 80LL * job.m_recipients.getSize() + 180;
        if (log.m_verboseLogging)
            log.LogDataInt64("progressTotal", total);
        sp.m_pm->progressReset(total, log);
        job.m_progressAmount = (unsigned)total;
    }
    applyTlsConflictRule(log);
    if (!ensureSmtpSession(sp, log))
        return false;
    if (sp.spAbortCheck(log)) {
        m_smtp.setSmtpError("Aborted");
        sp.m_aborted = true;
        log.LogError("SMTP send aborted by application callback");
        return false;
    }
    job.m_pipeliningAllowed = job.m_pipeliningAllowed && m_smtpPipelining;
    bool ok = sendWithOneRetry(job, "SMTP send aborted by application callback", sp, log);
    updateGoodBadAddrs(job);
    return ok;
}

bool ClsMailMan::sendEmailInner(ClsEmail &email, bool setProgressTotal, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendEmailInner");
    SmtpSend job;
    job.m_pipeliningAllowed = m_smtpPipelining;
    email.getSmtpReversePath(job.m_reversePath, log);
    email.getAllRecipientAddressesA(job.m_recipients, log);
    Email2 *prepared = renderToMime_pt1(email, log);
    if (!prepared) {
        log.LogError("Failed to render to mime (1)");
        m_smtp.setSmtpError("RenderFailed");
        return false;
    }
    // The prepared e-mail is streamed to the server during DATA.
    setHeldEmail(prepared);
    job.m_writer = this;
    bool ok = sendMimeInner(job, setProgressTotal, sp, log);
    deleteHeldEmail();
    return ok;
}

// MIME given by the caller must hold something before any connection or command: an empty
// message would otherwise be found only after MAIL, RCPT and DATA have gone out.
static bool refuseEmptyMime(unsigned size, SmtpConnImpl &smtp, LogBase &log)
{
    if (size != 0)
        return false;
    smtp.setSmtpError("Failed");
    log.LogError("No MIME to send: the MIME data is empty.");
    log.LogError("Aborting before any SMTP communications.");
    return true;
}

#define MM_SEND_FRAME(NAME, CLEAR)                                                                                  \
    CritSecExitor cs(this);                                                                                        \
    LogContextExitor ctx(*this, NAME);                                                                             \
    beginSend(CLEAR);                                                                                              \
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);                  \
    SocketParams sp(pmp.getPm())

bool ClsMailMan::SendEmail(ClsEmail &email, ProgressEvent *ev)
{
    {
        XString opts;
        get_UncommonOptions(opts);
        StringBuffer o(opts.getUtf8());
        if (o.containsSubstringNoCase("SendQ")) {
            CritSecExitor cs(this);
            LogContextExitor ctx(*this, "SendQ");
            if (!checkClsArg(email, m_log))
                return false;
            bool ok = sendQ(email, nullptr, m_log);
            logSuccessFailure(ok);
            return ok;
        }
    }
    MM_SEND_FRAME("SendEmail", true);
    if (!email.checkObjectValidity()) {
        m_smtp.setSmtpError("InternalFailure");
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor csEmail(&email);
    bool ok;
    StringBuffer listPath;
    if (email.getHeaderFieldUtf8("VMX-FileDistList", listPath) && listPath.getSize() > 0) {
        ClsStringArray *list = new (std::nothrow) ClsStringArray();
        ok = list && list->loadFromFileUtf8(listPath.getString(), m_log);
        if (ok) {
            email.removeHeaderField("VMX-FileDistList");
            ExtPtrArraySb entries;
            entries.setOwnsObjects(true);
            copyEntries(*list, entries);
            ok = sendToDL(entries, email, sp, m_log);
            XString name("VMX-FileDistList"), value;
            value.setFromSbUtf8(listPath);
            email.AddHeaderField(name, value);
        } else {
            m_smtp.setSmtpError("Failed");
        }
        if (list)
            list->decRefCount();
    } else {
        ok = sendEmailInner(email, true, sp, m_log);
    }
    if (ok && sp.m_pm)
        sp.m_pm->consumeRemaining(m_log);
    return endCall(ok);
}

bool ClsMailMan::SendBundle(ClsEmailBundle &bundle, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendBundle");
    beginSend(true);
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);
    SocketParams sp(pmp.getPm());
    if (!checkClsArg(bundle, m_log)) {
        m_smtp.setSmtpError("InternalFailure");
        return false;
    }
    int n = bundle.get_MessageCount();
    m_log.LogDataLong("MessageCount", n);
    if (sp.m_pm) {
        long long total = 200;
        for (int i = 0; i < n; ++i) {
            ClsEmail *e = bundle.getEmailReference(i, m_log);
            if (e) {
                total += e->getSendCost();
                e->decRefCount();
            }
        }
        sp.m_pm->progressReset(total, m_log);
    }
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        LogContextExitor one(m_log, "sendEmail");
        m_log.LogDataLong("emailIndexInBundle", i);
        ClsEmail *e = bundle.getEmailReference(i, m_log);
        if (!e) {
            m_smtp.setSmtpError("InternalFailure");
            ok = false;
            break;
        }
        {
            CritSecExitor csEmail(e);
            ok = sendEmailInner(*e, false, sp, m_log);
        }
        e->decRefCount();
    }
    if (ok && sp.m_pm)
        sp.m_pm->consumeRemaining(m_log);
    return endCall(ok);
}

bool ClsMailMan::QuickSend(XString &from, XString &to, XString &subject, XString &body, XString &smtpHost,
                           ProgressEvent *ev)
{
    MM_SEND_FRAME("QuickSend", false);
    ClsEmail *email = ClsEmail::createNewCls();
    if (!email) {
        m_smtp.setSmtpError("InternalFailure");
        logSuccessFailure(false);
        return false;
    }
    email->put_Subject(subject);
    email->put_Body(body);
    email->AddMultipleTo(to);
    email->put_From(from);
    // The given host serves this call only.
    XString savedHost;
    savedHost.copyFromX(m_smtp.m_host);
    put_SmtpHost(smtpHost);
    bool ok = sendEmailInner(*email, true, sp, m_log);
    m_smtp.m_host.copyFromX(savedHost);
    email->decRefCount();
    if (ok && sp.m_pm)
        sp.m_pm->consumeRemaining(m_log);
    return endCall(ok);
}

bool ClsMailMan::SendMime(XString &from, XString &recipients, XString &mime, ProgressEvent *ev)
{
    MM_SEND_FRAME("SendMime", true);
    bool ok = false;
    SmtpSend job;
    if (recipients.isEmpty()) {
        m_smtp.setSmtpError("NoRecipients");
        m_log.LogError("No email recipients");
    } else if (!parseRecipients(recipients.getUtf8(), job.m_recipients, m_log) || job.m_recipients.getSize() == 0) {
        m_smtp.setSmtpError("NoRecipients");
        m_log.LogError("No valid email recipients");
    } else if (!refuseEmptyMime(mime.getSizeUtf8(), m_smtp, m_log)) {
        job.m_pipeliningAllowed = m_smtpPipelining;
        job.m_reversePath.setString(from.getUtf8());
        job.m_data.append(mime.getUtf8(), mime.getSizeUtf8());
        ok = sendMimeInner(job, true, sp, m_log);
        if (ok && sp.m_pm)
            sp.m_pm->consumeRemaining(m_log);
    }
    return endCall(ok);
}

bool ClsMailMan::sendMimeBytes(XString &from, XString &recipients, DataBuffer &mime, SocketParams &sp, LogBase &log)
{
    if (from.isEmpty() && recipients.isEmpty()) {
        unsigned n = mime.getSize() < 200000 ? mime.getSize() : 200000;
        if (DataBuffer::findBytes2(mime.getData2(), n, (const unsigned char *)"x-PORTAVEL-Version", 18)) {
            log.LogInfo("Found PORTAVEL headers...");
            return portavel_send(mime, sp, log);
        }
    }
    if (recipients.isEmpty()) {
        m_smtp.setSmtpError("NoRecipients");
        log.LogError("No SMTP recipients..");
        log.LogError("You have not added any TO, CC, or BCC recipients.  Make sure to call email.AddTo, AddCC, or "
                     "AddBcc at least once.");
        log.LogError("There is no point in trying to send an email if there are no recipients.");
        log.LogError("Aborting before any SMTP communications.");
        StringBuffer header;
        header.appendN((const char *)mime.getData2(), mime.getSize() < 20000 ? mime.getSize() : 20000);
        header.toCRLF();
        int end = header.indexOf("\r\n\r\n");
        if (end >= 0)
            header.shorten(header.getSize() - (unsigned)end);
        log.LogDataSb("MIME_header", header);
        return false;
    }
    applyTlsConflictRule(log);
    m_badAddrs.removeAllObjects();
    m_goodAddrs.removeAllObjects();
    SmtpSend job;
    if (!parseRecipients(recipients.getUtf8(), job.m_recipients, log) || job.m_recipients.getSize() == 0) {
        m_smtp.setSmtpError("NoRecipients");
        log.LogError("No valid SMTP recipients");
        return false;
    }
    if (refuseEmptyMime(mime.getSize(), m_smtp, log))
        return false;
    bool stop = false;
    if (sp.m_pm) {
        // 200 taken at once, then the message, 80 for each RCPT and 180 for the other commands.
        long long total = 200 + (long long)mime.getSize() + 80LL * job.m_recipients.getSize() + 180;
        sp.m_pm->progressReset(total, log);
        job.m_progressAmount = (unsigned)total;
        job.m_progressStart = 200;
        stop = sp.m_pm->consumeProgress(200, log);
    }
    if (stop || sp.spAbortCheck(log)) {
        m_smtp.setSmtpError("Aborted");
        log.LogError("Mail sending aborted by application");
        return false;
    }
    if (!ensureSmtpSession(sp, log))
        return false;
    job.m_pipeliningAllowed = m_smtpPipelining;
    job.m_reversePath.setString(from.getUtf8());
    job.m_data.append(mime);
    bool ok = sendWithOneRetry(job, "Mail sending aborted by application", sp, log);
    if (!ok && sp.m_aborted)
        return false;
    if (ok && sp.m_pm)
        sp.m_pm->consumeRemaining(log);
    updateGoodBadAddrs(job);
    m_smtp.updateFinalError(ok);
    return ok;
}

bool ClsMailMan::SendMimeBytes(XString &from, XString &recipients, DataBuffer &mime, ProgressEvent *ev)
{
    MM_SEND_FRAME("SendMimeBytes", false);
    bool ok = sendMimeBytes(from, recipients, mime, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SendMimeBd(XString &from, XString &recipients, ClsBinData &mime, ProgressEvent *ev)
{
    MM_SEND_FRAME("SendMimeBd", false);
    if (!checkClsArg(mime, m_log))
        return false;
    CritSecExitor csBd(&mime);
    bool ok = sendMimeBytes(from, recipients, mime.bytes(), sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::sendToDL(ExtPtrArraySb &list, ClsEmail &email, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendToDL");
    if (list.getSize() == 0) {
        log.LogInfo("The distribution list is empty");
        return true;
    }
    email.ClearTo();
    email.ClearCC();
    email.ClearBcc();
    if (sp.m_pm) {
        // The total from one rendering with the first entry as the To.
        XString first;
        first.setFromUtf8(list.sbAt(0)->getString());
        email.AddMultipleTo(first);
        StringBuffer mime;
        if (!renderToMime(email, mime, log)) {
            log.LogError("Failed to render email object to MIME (0)");
            m_smtp.setSmtpError("RenderFailed");
            return false;
        }
        email.ClearTo();
        const long long size = mime.getSize(), entries = list.getSize();
        const long long total = m_sendIndividual ? entries * (size + 260)
                                                 : 80 * entries + ((entries + kBccBatch - 1) / kBccBatch) * (size + 180);
        log.LogDataInt64("progressTotal", total);
        sp.m_pm->progressReset(total, log);
    }
    bool savedAllOrNone = m_smtp.m_allOrNone;
    m_smtp.m_allOrNone = false;
    SmtpSend all; // the recipients of every message of the call
    bool ok = true;
    // Renders the e-mail as it stands and sends it to its recipients.
    auto sendOne = [&](const char *what, const char *failText) -> bool {
        StringBuffer mime;
        if (!renderToMime(email, mime, log)) {
            log.LogError("Failed to render email object to MIME");
            m_smtp.setSmtpError("RenderFailed");
            return false;
        }
        SmtpSend job;
        job.m_pipeliningAllowed = m_smtpPipelining;
        email.getSmtpReversePath(job.m_reversePath, log);
        email.getAllRecipientAddressesA(job.m_recipients, log);
        job.m_data.takeString(mime);
        bool r = sendMimeInner(job, false, sp, log);
        // sendMimeInner published this message's lists: gather them.
        for (int i = 0; i < m_badAddrs.getSize(); ++i)
            all.m_refused.appendString(m_badAddrs.sbAt(i)->getString());
        for (int i = 0; i < m_goodAddrs.getSize(); ++i)
            all.m_accepted.appendString(m_goodAddrs.sbAt(i)->getString());
        if (!r && isStopFailure(sp)) {
            sp.logSocketResults(what, log);
            log.LogError(failText);
        }
        return r;
    };
    if (m_sendIndividual) {
        for (int i = 0; i < list.getSize(); ++i) {
            email.ClearTo();
            email.ClearCC();
            email.ClearBcc();
            XString entry;
            entry.setFromUtf8(list.sbAt(i)->getString());
            email.AddMultipleTo(entry);
            ok = sendOne("sendToDistList", "Failed to send to email address in distribution list.");
            if (!ok && !isStopFailure(sp) && m_smtp.m_failReason.equalsUtf8("NoValidRecipients"))
                continue;
            if (!ok)
                break;
        }
    } else {
        int inBatch = 0;
        for (int i = 0; i < list.getSize() && ok; ++i) {
            XString name, addr;
            addr.setFromUtf8(list.sbAt(i)->getString());
            email.AddBcc(name, addr);
            ++inBatch;
            bool last = i + 1 == list.getSize();
            if (inBatch == kBccBatch || last) {
                ok = sendOne("sendToDistListBcc", "Failed to send to email address in distribution list (BCC)");
                inBatch = 0;
                if (!last) {
                    email.ClearTo();
                    email.ClearCC();
                    email.ClearBcc();
                }
                if (!ok && !isStopFailure(sp) && failedOnlyForRecipients(m_smtp))
                    ok = true;
            }
        }
    }
    updateGoodBadAddrs(all);
    m_smtp.m_allOrNone = savedAllOrNone;
    return ok;
}

bool ClsMailMan::SendToDistributionList(ClsEmail &email, ClsStringArray &list, ProgressEvent *ev)
{
    MM_SEND_FRAME("SendToDistributionList", true);
    if (!checkClsArg(email, m_log) || !checkClsArg(list, m_log)) {
        m_smtp.setSmtpError("InternalFailure");
        return false;
    }
    CritSecExitor csEmail(&email);
    autoFixSmtpSettings(m_log);
    bool ok = false;
    ExtPtrArraySb entries;
    entries.setOwnsObjects(true);
    copyEntries(list, entries);
    if (entries.getSize() == 0) {
        m_smtp.setSmtpError("Failed");
        m_log.LogError("Distribution list is empty.");
    } else {
        ok = sendToDL(entries, email, sp, m_log);
        if (ok && sp.m_pm)
            sp.m_pm->consumeRemaining(m_log);
    }
    return endCall(ok);
}

bool ClsMailMan::sendMimeToDL(ExtPtrArraySb &list, XString &from, DataBuffer &mime, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendMimeToDL");
    if (list.getSize() == 0) {
        log.LogInfo("The distribution list is empty.");
        return true;
    }
    SmtpSend job;
    job.m_pipeliningAllowed = m_smtpPipelining;
    job.m_reversePath.setString(from.getUtf8());
    job.m_data.append(mime);
    bool ok = true, anyFailed = false;
    for (int i = 0; i < list.getSize(); ++i) {
        job.addRecipient(list.sbAt(i)->getString());
        bool last = i + 1 == list.getSize();
        if (job.m_recipients.getSize() < kBccBatch && !last)
            continue;
        job.m_reconnect = false;
        job.m_numAccepted = 0;
        job.m_numRcptSent = 0;
        ok = m_smtp.sendSmtpEmail(job, sp, log);
        job.m_recipients.removeAllObjects();
        if (!ok && isStopFailure(sp)) {
            sp.logSocketResults("sendMimeToDistList", log);
            return false;
        }
        // A batch that failed for another reason than refused recipients fails the call; the
        // lists still hold every recipient of the call.
        if (!ok && !failedOnlyForRecipients(m_smtp)) {
            anyFailed = true;
            if (!m_smtp.isConnected2(log) && !ensureSmtpSession(sp, log))
                break;
        }
    }
    updateGoodBadAddrs(job);
    if (anyFailed) {
        m_smtp.setSmtpError("Failed");
        log.LogError("A batch of the distribution list could not be sent.");
        return false;
    }
    return ok;
}

bool ClsMailMan::SendMimeToList(XString &from, XString &distListFile, XString &mime, ProgressEvent *ev)
{
    MM_SEND_FRAME("SendMimeToList", true);
    applyTlsConflictRule(m_log);
    ClsStringArray *list = new (std::nothrow) ClsStringArray();
    if (!list) {
        m_smtp.setSmtpError("Failed");
        return false;
    }
    list->put_Trim(true);
    list->put_Unique(true);
    bool ok = list->loadFromFileUtf8(distListFile.getUtf8(), m_log);
    if (ok && refuseEmptyMime(mime.getSizeUtf8(), m_smtp, m_log)) {
        list->decRefCount();
        return endCall(false);
    }
    if (!ok) {
        m_smtp.setSmtpError("Failed");
        list->decRefCount();
        logSuccessFailure(false);
        return false;
    }
    if (!ensureSmtpSession(sp, m_log)) {
        list->decRefCount();
        return false;
    }
    DataBuffer bytes;
    const char *ansi = mime.getAnsi();
    bytes.append(ansi, (unsigned)strlen(ansi));
    ExtPtrArraySb entries;
    entries.setOwnsObjects(true);
    copyEntries(*list, entries);
    if (sp.m_pm) {
        const long long n = entries.getSize();
        const long long total = 80 * n + ((n + kBccBatch - 1) / kBccBatch) * ((long long)bytes.getSize() + 180);
        m_log.LogDataInt64("progressTotal", total);
        sp.m_pm->progressReset(total, m_log);
    }
    ok = sendMimeToDL(entries, from, bytes, sp, m_log);
    list->decRefCount();
    return endCall(ok);
}

bool ClsMailMan::VerifyRecips(ClsEmail &email, ClsStringArray &badAddrs, ProgressEvent *ev)
{
    MM_SEND_FRAME("VerifyRecipients", false);
    if (!checkClsArg(email, m_log) || !checkClsArg(badAddrs, m_log))
        return false;
    CritSecExitor csEmail(&email);
    badAddrs.Clear();
    if (!ensureSmtpSession(sp, m_log)) {
        m_log.LogError("Failed to connect to SMTP server.");
        logSuccessFailure(false);
        return false;
    }
    SmtpSend job;
    job.m_verifyOnly = true;
    job.m_pipeliningAllowed = m_smtpPipelining;
    email.getSmtpReversePath(job.m_reversePath, m_log);
    email.getAllRecipientAddressesA(job.m_recipients, m_log);
    bool ok = m_smtp.sendSmtpEmail(job, sp, m_log);
    updateGoodBadAddrs(job);
    for (int i = 0; i < m_badAddrs.getSize(); ++i)
        badAddrs.appendUtf8(m_badAddrs.sbAt(i)->getString());
    logSuccessFailure(ok);
    return ok;
}

void ClsMailMan::ClearBadEmailAddresses()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearBadEmailAddresses");
    m_badAddrs.removeAllObjects();
}

void ClsMailMan::GetBadEmailAddresses(ClsStringArray &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBadEmailAddresses");
    out.put_Unique(true);
    for (int i = 0; i < m_badAddrs.getSize(); ++i)
        out.appendUtf8(m_badAddrs.sbAt(i)->getString());
}

static ClsStringArray *listCopy(const ExtPtrArraySb &from)
{
    ClsStringArray *a = new (std::nothrow) ClsStringArray();
    if (!a)
        return nullptr;
    a->put_Unique(true);
    for (int i = 0; i < from.getSize(); ++i)
        a->appendUtf8(from.sbAt(i)->getString());
    return a;
}

ClsStringArray *ClsMailMan::GetBadEmailAddrs()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBadEmailAddrs");
    return listCopy(m_badAddrs);
}

ClsStringArray *ClsMailMan::GetSentToEmailAddrs()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSentToEmailAddrs");
    return listCopy(m_goodAddrs);
}

} // namespace velmora
