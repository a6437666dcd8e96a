// ClsMailMan: fetching, sizing and deleting single POP3 messages. A fetch by UIDL whose
// message number or size cannot be had is retried once over a new connection (the server's
// list may have changed since the session began); a failed RETR is not retried. Deletions are
// DELE marks that the server carries out at QUIT: with ImmediateDelete the deleting methods
// (not DeleteByMsgnum) end the session with QUIT.
#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "mail/ClsMailMan.h"
#include "mail/MailManPopFrame.h"
#include "pki/SystemCerts.h"

namespace velmora {

namespace {

const char *kNoUidlHelp = "The e-mail has no X-UIDL field: only e-mails downloaded by POP3 (and their headers) carry "
                          "the UIDL that names them on the server.";

// The e-mail's UIDL (its "X-UIDL" field), trimmed.
void uidlOf(ClsEmail &email, StringBuffer &out)
{
    out.clear();
    email.get_UidlUtf8(out);
    out.trim2();
}

} // namespace

ClsEmail *ClsMailMan::fetchSingleByUidlUtf8(const char *uidl, ProgressEvent *ev, LogBase &log)
{
    log.LogData("uidl", uidl);
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);
    SocketParams sp(pmp.getPm());
    ProgressMonitor *pm = sp.getPm();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        autoFixPopSettings(log);
        bool ok = m_pop3.ensureTransactionState(*this, sp, log);
        m_connectFailReason = sp.m_connectFailReason;
        if (!ok) {
            log.LogError("Failed to ensure transaction state.");
            return nullptr;
        }
        int n = m_pop3.lookupMsgNum(uidl);
        PopProgressUnits units(m_pop3, 0);
        if (n < 1) {
            bool refetched = false;
            n = m_pop3.lookupMsgNumWithPossibleRefetchAll(uidl, refetched, sp, log);
        }
        if (n < 1) {
            if (attempt == 1) {
                m_pop3.closePopConnection(pm, log);
                continue;
            }
            log.LogError("Failed to get message number by UIDL");
            return nullptr;
        }
        int size = m_pop3.lookupSize(n);
        if (size < 0) {
            if (!m_pop3.listOne(n, sp, log)) {
                if (attempt == 1) {
                    m_pop3.closePopConnection(pm, log);
                    continue;
                }
                log.LogError("Failed to get message size.");
                log.LogDataLong("msgNum", n);
                return nullptr;
            }
            size = m_pop3.lookupSize(n);
            if (size < 0) {
                log.LogError("Failed to lookup message size (2)");
                log.LogDataLong("msgNum", n);
                return nullptr;
            }
        }
        if (pm)
            pm->progressReset(size ? size : 200, log);
        SystemCerts *certs = getSystemCertsPtr();
        ClsEmail *e = certs ? m_pop3.fetchSingleFull(n, m_autoUnwrapSecurity, *certs, sp, log) : nullptr;
        if (e && pm)
            pm->consumeRemaining(log);
        logSuccessFailure2(e != nullptr, log);
        return e;
    }
    return nullptr;
}

ClsEmail *ClsMailMan::FetchEmail(XString &uidl, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchEmail");
    return fetchSingleByUidlUtf8(uidl.getUtf8(), ev, m_log);
}

ClsEmail *ClsMailMan::GetFullEmail(ClsEmail &email, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFullEmail");
    if (!email.checkObjectValidity()) {
        m_log.LogError("The e-mail argument is not a valid object.");
        logSuccessFailure(false);
        return nullptr;
    }
    CritSecExitor csEmail(&email);
    m_log.LogData("popHostname", m_pop3.getHostname());
    StringBuffer uidl;
    uidlOf(email, uidl);
    if (uidl.getSize() == 0) {
        m_log.LogError("No X-UIDL header found");
        m_log.LogInfo(kNoUidlHelp);
        logSuccessFailure(false);
        return nullptr;
    }
    ClsEmail *e = fetchSingleByUidlUtf8(uidl.getString(), ev, m_log);
    logSuccessFailure(e != nullptr);
    return e;
}

ClsEmail *ClsMailMan::FetchByMsgnum(int msgNum, ProgressEvent *ev)
{
    MM_POP_FRAME("FetchByMsgnum");
    if (!m_pop3.inTransactionState()) {
        m_log.LogError("Must have a POP3 session already established.");
        popResult(false);
        return nullptr;
    }
    m_log.LogDataLong("msgnum", msgNum);
    ProgressMonitor *pm = sp.getPm();
    PopProgressUnits units(m_pop3, 0);
    int size = m_pop3.lookupSize(msgNum);
    bool listed = true;
    if (size < 0) {
        listed = m_pop3.listOne(msgNum, sp, m_log);
        size = m_pop3.lookupSize(msgNum);
        if (listed && size < 0) {
            m_log.LogError("Failed to get message size..");
            m_log.LogDataLong("msgNum", msgNum);
            popResult(false);
            return nullptr;
        }
    }
    if (pm)
        pm->progressReset(size > 0 ? size : (listed ? 200 : 0), m_log);
    SystemCerts *certs = getSystemCertsPtr();
    ClsEmail *e = certs ? m_pop3.fetchSingleFull(msgNum, m_autoUnwrapSecurity, *certs, sp, m_log) : nullptr;
    popResult(e != nullptr);
    return e;
}

bool ClsMailMan::FetchMimeByMsgnum(int msgNum, DataBuffer &mime, ProgressEvent *ev)
{
    MM_POP_FRAME("FetchMimeByMsgnum");
    mime.clear();
    if (!m_pop3.inTransactionState()) {
        m_log.LogError("Must have a POP3 session already established.");
        return popResult(false);
    }
    m_log.LogDataLong("msgnum", msgNum);
    ProgressMonitor *pm = sp.getPm();
    PopProgressUnits units(m_pop3, 0);
    int size = m_pop3.lookupSize(msgNum);
    if (size < 0) {
        bool listed = m_pop3.listOne(msgNum, sp, m_log);
        size = m_pop3.lookupSize(msgNum);
        if (listed && size < 0) {
            m_log.LogError("Failed to get message size...");
            m_log.LogDataLong("msgNum", msgNum);
            return popResult(false);
        }
    }
    if (pm)
        pm->progressReset(size > 0 ? size : 0, m_log);
    return popResult(m_pop3.fetchSingleMime(msgNum, mime, sp, m_log));
}

namespace {

bool aborted(ProgressMonitor *pm, LogBase &log) { return pm && pm->get_Aborted(log); }

} // namespace

// The body of FetchMime and FetchMimeBd (no reconnecting retry).
static bool fetchMimeByUidl(ClsMailMan &mm, Pop3 &pop, XString &uidl, DataBuffer &mime, SocketParams &sp, LogBase &log)
{
    mime.clear();
    log.LogDataX("uidl", uidl);
    if (!mm.ensurePopSession(sp, log)) {
        log.LogError("Failed to ensure transaction state.");
        return false;
    }
    ProgressMonitor *pm = sp.getPm();
    if (aborted(pm, log))
        return false;
    int n = pop.lookupMsgNum(uidl.getUtf8());
    if (n < 1) {
        bool refetched = false;
        n = pop.lookupMsgNumWithPossibleRefetchAll(uidl.getUtf8(), refetched, sp, log);
        if (refetched && aborted(pm, log))
            return false;
        if (n < 1) {
            log.LogError("Failed to get message number by UIDL");
            return false;
        }
    }
    PopProgressUnits units(pop, 0);
    int size = pop.lookupSize(n);
    if (size < 0) {
        if (!pop.listOne(n, sp, log) || aborted(pm, log))
            return false;
        size = pop.lookupSize(n);
        if (size < 0) {
            log.LogError("Failed to lookup message size (1)");
            log.LogDataLong("msgNum", n);
            return false;
        }
    }
    if (pm)
        pm->progressReset(size ? size : 200, log);
    if (!pop.fetchSingleMime(n, mime, sp, log))
        return false;
    if (pm)
        pm->consumeRemaining(log);
    return true;
}

bool ClsMailMan::FetchMime(XString &uidl, DataBuffer &mime, ProgressEvent *ev)
{
    MM_POP_FRAME("FetchMime");
    return popResult(fetchMimeByUidl(*this, m_pop3, uidl, mime, sp, m_log));
}

bool ClsMailMan::FetchMimeBd(XString &uidl, ClsBinData &bd, ProgressEvent *ev)
{
    MM_POP_FRAME("FetchMimeBd");
    DataBuffer mime;
    bool ok = fetchMimeByUidl(*this, m_pop3, uidl, mime, sp, m_log);
    if (ok) {
        CritSecExitor csBd(&bd);
        bd.bytes().clear();
        ok = bd.bytes().append(mime);
    }
    return popResult(ok);
}

ClsEmail *ClsMailMan::FetchSingleHeader(int numBodyLines, int msgNum, ProgressEvent *ev)
{
    MM_POP_FRAME("FetchSingleHeader");
    if (!ensurePopSession(sp, m_log)) {
        popResult(false);
        return nullptr;
    }
    m_log.LogDataLong("msgNum", msgNum);
    ProgressMonitor *pm = sp.getPm();
    bool haveSize = m_pop3.lookupSize(msgNum) >= 0;
    StringBuffer cachedUidl;
    bool haveUidl = m_pop3.lookupUidl(msgNum, cachedUidl);
    if (pm)
        pm->progressReset(20 + (haveUidl ? 0 : 20) + (haveSize ? 0 : 20), m_log);
    PopProgressUnits units(m_pop3, 10);
    ClsEmail *e = nullptr;
    if ((haveSize || m_pop3.listOne(msgNum, sp, m_log)) && (haveUidl || m_pop3.uidlOne(msgNum, sp, m_log)))
        e = m_pop3.fetchSingleHeader(numBodyLines, msgNum, sp, m_log);
    if (e && pm)
        pm->consumeRemaining(m_log);
    popResult(e != nullptr);
    return e;
}

ClsEmail *ClsMailMan::FetchSingleHeaderByUidl(int numBodyLines, XString &uidl, ProgressEvent *ev)
{
    MM_POP_FRAME("FetchSingleHeaderByUidl");
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Failed to ensure transaction state.");
        popResult(false);
        return nullptr;
    }
    m_log.LogDataX("uidl", uidl);
    ProgressMonitor *pm = sp.getPm();
    int n = m_pop3.lookupMsgNum(uidl.getUtf8());
    if (pm)
        pm->progressReset(n >= 1 ? 20 : 40, m_log);
    PopProgressUnits units(m_pop3, 10);
    if (n < 1) {
        bool refetched = false;
        n = m_pop3.lookupMsgNumWithPossibleRefetchAll(uidl.getUtf8(), refetched, sp, m_log);
    }
    if (n < 1) {
        m_log.LogError("Failed to get message number by UIDL");
        popResult(false);
        return nullptr;
    }
    ClsEmail *e = nullptr;
    if (m_pop3.lookupSize(n) < 0 && pm)
        pm->addToTotal_32(20);
    if (m_pop3.lookupSize(n) >= 0 || m_pop3.listOne(n, sp, m_log))
        e = m_pop3.fetchSingleHeader(numBodyLines, n, sp, m_log);
    if (e && pm)
        pm->consumeRemaining(m_log);
    popResult(e != nullptr);
    return e;
}

// ---------------- Deleting ----------------

bool ClsMailMan::DeleteByMsgnum(int msgNum, ProgressEvent *ev)
{
    MM_POP_FRAME("DeleteByMsgnum");
    if (!m_pop3.inTransactionState()) {
        m_log.LogError("Must have a POP3 session already established.");
        return popResult(false);
    }
    m_log.LogDataLong("msgnum", msgNum);
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressReset(msgNum < 0 ? 40 : 20, m_log);
    PopProgressUnits units(m_pop3, 10);
    bool ok = m_pop3.markForDelete(msgNum, sp, m_log);
    if (ok && pm)
        pm->consumeRemaining(m_log);
    return popResult(ok);
}

// With ImmediateDelete the session ends with QUIT, whose result is the call's.
static bool quitIfImmediate(bool immediate, Pop3 &pop, SocketParams &sp, LogBase &log)
{
    return !immediate || pop.popQuit(sp, log);
}

bool ClsMailMan::DeleteByUidl(XString &uidl, ProgressEvent *ev)
{
    MM_POP_FRAME("DeleteByUidl");
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Failed to ensure transaction state.");
        return popResult(false);
    }
    m_log.LogDataX("uidl", uidl);
    ProgressMonitor *pm = sp.getPm();
    int n = m_pop3.lookupMsgNum(uidl.getUtf8());
    if (pm)
        pm->progressReset((n >= 1 ? 40 : 60) - (m_immediateDelete ? 0 : 20), m_log);
    PopProgressUnits units(m_pop3, 10);
    if (n < 1) {
        bool refetched = false;
        n = m_pop3.lookupMsgNumWithPossibleRefetchAll(uidl.getUtf8(), refetched, sp, m_log);
    }
    if (n < 1) {
        m_log.LogError("Failed to get message number by UIDL");
        return popResult(false);
    }
    bool ok = m_pop3.markForDelete(n, sp, m_log) && quitIfImmediate(m_immediateDelete, m_pop3, sp, m_log);
    if (ok && pm)
        pm->consumeRemaining(m_log);
    return popResult(ok);
}

bool ClsMailMan::DeleteEmail(ClsEmail &email, ProgressEvent *ev)
{
    MM_POP_FRAME("DeleteEmail");
    if (!email.checkObjectValidity()) {
        m_log.LogError("The e-mail argument is not a valid object.");
        return popResult(false);
    }
    CritSecExitor csEmail(&email);
    StringBuffer uidl;
    uidlOf(email, uidl);
    if (uidl.getSize() == 0) {
        m_log.LogError("No X-UIDL header found");
        m_log.LogInfo(kNoUidlHelp);
        Email2 *e2 = email.get_email2_careful();
        StringBuffer msgId;
        if (e2 && e2->getHeaderFieldUtf8("Message-ID", msgId))
            m_log.LogDataSb("Message-ID", msgId);
        return popResult(false);
    }
    m_log.LogDataSb("uidl", uidl);
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Failed to ensure transaction state.");
        return popResult(false);
    }
    int n = m_pop3.lookupMsgNum(uidl.getString());
    m_log.LogDataLong("msgNum", n);
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressReset((n >= 1 ? 40 : 60) - (m_immediateDelete ? 0 : 20), m_log);
    PopProgressUnits units(m_pop3, 10);
    if (n < 1) {
        bool notSupported = false;
        if (!m_pop3.getAllUidls(notSupported, nullptr, sp, m_log) || notSupported) {
            m_log.LogError("Failed to get message number by UIDL");
            return popResult(false);
        }
        n = m_pop3.lookupMsgNum(uidl.getString());
        if (n < 1) {
            m_log.LogInfo("Nothing to delete, that UIDL is not in the mailbox.");
            return popResult(true);
        }
    }
    bool ok = m_pop3.markForDelete(n, sp, m_log);
    if (ok && m_immediateDelete)
        m_log.LogInfo("ImmediateDelete is true, sending QUIT command to end session.");
    ok = ok && quitIfImmediate(m_immediateDelete, m_pop3, sp, m_log);
    if (ok && pm)
        pm->consumeRemaining(m_log);
    return popResult(ok);
}

// DeleteMultiple and DeleteBundle: DELE for each UIDL of the list that the server has.
// An empty entry stands for an e-mail without UIDL (it costs its 20 units, nothing is sent).
static bool deleteUidls(ClsMailMan &mm, Pop3 &pop, ExtPtrArraySb &uidls, SocketParams &sp, LogBase &log)
{
    if (!mm.ensurePopSession(sp, log)) {
        log.LogError("Failed to ensure transaction state.");
        return false;
    }
    ProgressMonitor *pm = sp.getPm();
    bool needList = pop.get_NeedsUidls();
    if (pm)
        pm->progressReset((long long)uidls.getSize() * 20 + (needList ? 20 : 0) + (mm.m_immediateDelete ? 20 : 0), log);
    PopProgressUnits units(pop, 10);
    if (needList) {
        bool notSupported = false;
        if (!pop.getAllUidls(notSupported, nullptr, sp, log) && !notSupported)
            return false;
    }
    for (int i = 0; i < uidls.getSize(); ++i) {
        StringBuffer *u = uidls.sbAt(i);
        if (!u || u->getSize() == 0) {
            if (pm && pm->consumeProgress(20, log))
                return false;
            continue;
        }
        int n = pop.lookupMsgNum(u->getString());
        if (n < 1) {
            log.LogDataSb("uidlNotOnServer", *u);
            if (pm && pm->consumeProgress(20, log))
                return false;
            continue;
        }
        if (!pop.markForDelete(n, sp, log))
            return false;
    }
    bool ok = quitIfImmediate(mm.m_immediateDelete, pop, sp, log);
    if (ok && pm)
        pm->consumeRemaining(log);
    return ok;
}

bool ClsMailMan::DeleteMultiple(ClsStringArray &uidls, ProgressEvent *ev)
{
    MM_POP_FRAME("DeleteMultiple");
    if (!uidls.checkObjectValidity()) {
        m_log.LogError("The string array argument is not a valid object.");
        return popResult(false);
    }
    ExtPtrArraySb list;
    list.setOwnsObjects(true);
    int count = uidls.get_Count();
    for (int i = 0; i < count; ++i) {
        XString u;
        uidls.GetString(i, u);
        list.appendString(u.getUtf8());
    }
    return popResult(deleteUidls(*this, m_pop3, list, sp, m_log));
}

bool ClsMailMan::DeleteBundle(ClsEmailBundle &bundle, ProgressEvent *ev)
{
    MM_POP_FRAME("DeleteBundle");
    if (!bundle.checkObjectValidity()) {
        m_log.LogError("The bundle argument is not a valid object.");
        return popResult(false);
    }
    ExtPtrArraySb list;
    list.setOwnsObjects(true);
    int count = bundle.get_MessageCount();
    for (int i = 0; i < count; ++i) {
        StringBuffer uidl;
        ClsEmail *e = bundle.getEmailReference(i, m_log);
        if (e) {
            uidlOf(*e, uidl);
            if (uidl.getSize() == 0) {
                Email2 *e2 = e->get_email2_careful();
                StringBuffer msgId;
                if (e2 && e2->getHeaderFieldUtf8("message-id", msgId)) {
                    m_log.LogDataSb("noUidlForMsgId", msgId);
                } else {
                    m_log.LogError("No X-UIDL header found");
                    m_log.LogInfo(kNoUidlHelp);
                }
            }
            e->decRefCount();
        }
        list.appendString(uidl.getString());
    }
    return popResult(deleteUidls(*this, m_pop3, list, sp, m_log));
}

} // namespace velmora
