// ClsMailMan: the bulk POP3 downloads: headers of a range of messages (GetAllHeaders,
// GetHeaders) or of UIDLs (FetchMultipleHeaders), whole e-mails or MIME of UIDLs
// (FetchMultiple, FetchMultipleMime, TransferMultipleMime), and whole e-mails of the mailbox
// with or without deleting them (CopyMail, TransferMail). MaxCount, SizeLimit, Filter and
// ImmediateDelete apply as each method says.
//
// The messages are those that the server's LIST names (Pop3::mailboxMessages), checked against
// its STAT count: a count that the listing does not bear out fails the call before any RETR,
// TOP or DELE, so that no number from the server sets how long a loop runs.
//
// A download that stops at a failed message returns what it gathered; the call then counts as
// failed (m_lastPartial, the failed message named in the log). A deleting download sends DELE
// only for a message whose e-mail went into the returned bundle: a message that the filter
// rejected, that is above SizeLimit or that failed stays on the server.
#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "mail/ClsMailMan.h"
#include "mail/MailManPopFrame.h"
#include "pki/SystemCerts.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Logs why a download stopped part-way; the public method reports the call as failed.
void logPartial(const char *what, int gathered, LogBase &log)
{
    log.LogError("The download stopped part-way: the items fetched before the failure are returned, but the call "
                 "failed.");
    log.LogData("failedItem", what);
    log.LogDataLong("numReturned", gathered);
}

void logPartialMsg(int msgNum, int gathered, LogBase &log)
{
    StringBuffer s;
    s.append("message number ");
    s.append(msgNum);
    logPartial(s.getString(), gathered, log);
}

// The loop of the UIDL-driven e-mail downloads, in list order: a UIDL not on the server is
// logged as "UidlNotFound" and skipped (partial; 20 units, stopping on an abort); fetch(n)
// answering null stops the download with what it gathered (partial). At the end of a whole
// loop the rest of the monitor's total is consumed.
template <class Fetch>
void uidlLoop(Pop3 &pop, ClsStringArray &uidls, ClsEmailBundle &bundle, ProgressMonitor *pm, bool &partial,
              LogBase &log, Fetch fetch)
{
    int count = uidls.get_Count();
    for (int i = 0; i < count; ++i) {
        XString uidl;
        uidls.GetString(i, uidl);
        int n = pop.listedMsgNumOfUidl(uidl.getUtf8(), log);
        if (n < 1) {
            log.LogDataX("UidlNotFound", uidl);
            partial = true;
            if (pm && pm->consumeProgress(20, log))
                return;
            continue;
        }
        ClsEmail *e = fetch(n);
        if (!e) {
            partial = true;
            logPartial(uidl.getUtf8(), bundle.get_MessageCount(), log);
            return;
        }
        if (!bundle.injectEmail(e))
            e->decRefCount();
    }
    if (pm)
        pm->consumeRemaining(log);
}

} // namespace

bool ClsMailMan::passesFilter(ClsEmail &email, LogBase &log)
{
    if (m_filter.getSize() == 0)
        return true;
    Email2 *e = email.get_email2_careful();
    if (!e)
        return false;
    _vmExpression expr(m_filter.getString());
    _vmEmailTermSource source(*e);
    return expr.evaluate(source, log);
}

// ---------------- Internal operations ----------------

ClsEmailBundle *ClsMailMan::fetchHeaders(int numBodyLines, int first, int last, SocketParams &sp, bool &partial,
                                         LogBase &log)
{
    LogContextExitor ctx(log, "fetchHeaders");
    if (first < 1)
        first = 1;
    if (last < first)
        last = first;
    partial = false;
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressReset((long long)(last - first + 1) * 20 + (m_pop3.get_NeedsSizes() ? 20 : 0) +
                              (m_pop3.get_NeedsUidls() ? 20 : 0),
                          log);
    PopProgressUnits units(m_pop3, 10);
    if (m_pop3.get_NeedsSizes() && !m_pop3.listAll(sp, log))
        return nullptr;
    if (m_pop3.get_NeedsUidls()) {
        bool notSupported = false;
        if (!m_pop3.getAllUidls(notSupported, nullptr, sp, log) && !notSupported)
            return nullptr;
    }
    if (m_filter.getSize())
        log.LogDataSb("filter", m_filter);
    else
        log.LogInfo("No filter applied.");
    ExtIntArray nums;
    ClsEmailBundle *bundle = m_pop3.listedBetween(first, last, nums) ? ClsEmailBundle::createNewCls() : nullptr;
    if (!bundle)
        return nullptr;
    for (int i = 0; i < nums.getSize(); ++i) {
        int n = nums.elementAt(i);
        ClsEmail *e = m_pop3.fetchSingleHeader(numBodyLines, n, sp, log);
        if (!e) {
            partial = true;
            logPartialMsg(n, bundle->get_MessageCount(), log);
            return bundle;
        }
        if (!passesFilter(*e, log) || !bundle->injectEmail(e))
            e->decRefCount();
    }
    if (pm)
        pm->consumeRemaining(log);
    return bundle;
}

ClsEmailBundle *ClsMailMan::fetchHeadersByUidl(int numBodyLines, ClsStringArray &uidls, SocketParams &sp, bool &partial,
                                               LogBase &log)
{
    LogContextExitor ctx(log, "fetchHeadersByUidl");
    partial = false;
    int count = uidls.get_Count();
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressReset(
            (long long)count * 20 + (m_pop3.get_NeedsSizes() ? 20 : 0) + (m_pop3.get_NeedsUidls() ? 20 : 0), log);
    PopProgressUnits units(m_pop3, 10);
    if (m_pop3.get_NeedsSizes() && !m_pop3.listAll(sp, log))
        return nullptr;
    if (m_pop3.get_NeedsUidls()) {
        bool notSupported = false;
        if (!m_pop3.getAllUidls(notSupported, nullptr, sp, log) || notSupported)
            return nullptr;
    }
    ClsEmailBundle *bundle = ClsEmailBundle::createNewCls();
    if (bundle)
        uidlLoop(m_pop3, uidls, *bundle, pm, partial, log,
                 [&](int n) { return m_pop3.fetchSingleHeader(numBodyLines, n, sp, log); });
    return bundle;
}

ClsEmailBundle *ClsMailMan::fetchFullEmailsByUidl(ClsStringArray &uidls, SocketParams &sp, bool &partial, LogBase &log)
{
    LogContextExitor ctx(log, "fetchFullEmailsByUidl");
    partial = false;
    int count = uidls.get_Count();
    log.LogDataLong("NumEmailsToFetch", count);
    bool needUidls = m_pop3.get_NeedsUidls();
    PopProgressUnits units(m_pop3, 0);
    if (m_pop3.get_NeedsSizes()) {
        log.LogInfo("Downloading message numbers and sizes...");
        if (!m_pop3.listAll(sp, log))
            return nullptr;
    }
    if (needUidls) {
        log.LogInfo("Checking UIDLs...");
        bool notSupported = false;
        if (!m_pop3.getAllUidls(notSupported, nullptr, sp, log) || notSupported)
            return nullptr;
    }
    ProgressMonitor *pm = sp.getPm();
    long long total = needUidls ? 20 : 0, sum = 0;
    for (int i = 0; i < count; ++i) {
        XString uidl;
        uidls.GetString(i, uidl);
        int n = m_pop3.listedMsgNumOfUidl(uidl.getUtf8(), log);
        if (n < 1) {
            log.LogDataX("MissingUidl", uidl);
            continue;
        }
        int size = m_pop3.lookupSize(n);
        if (size >= 0) {
            total += size + 300;
            sum += size;
        }
    }
    log.LogDataInt64("SumOfMessageSizes", sum);
    if (pm)
        pm->progressReset(total, log);
    SystemCerts *certs = getSystemCertsPtr();
    ClsEmailBundle *bundle = certs ? ClsEmailBundle::createNewCls() : nullptr;
    if (!bundle)
        return nullptr;
    uidlLoop(m_pop3, uidls, *bundle, pm, partial, log,
             [&](int n) { return m_pop3.fetchSingleFull(n, m_autoUnwrapSecurity, *certs, sp, log); });
    return bundle;
}

ClsStringArray *ClsMailMan::fetchFullMimeByUidl(ClsStringArray &uidls, SocketParams &sp, bool deleteAfter,
                                                bool &partial, LogBase &log)
{
    LogContextExitor ctx(log, "fetchFullMimeByUidl");
    partial = false;
    int count = uidls.get_Count();
    bool needUidls = m_pop3.get_NeedsUidls();
    long long total;
    if (!deleteAfter)
        total = needUidls ? 20 : 0;
    else
        total = (long long)(needUidls ? count : count - 1) * 20 + 20 + (m_immediateDelete ? 20 : 0);
    PopProgressUnits units(m_pop3, 0);
    if (m_pop3.get_NeedsSizes() && !m_pop3.listAll(sp, log))
        return nullptr;
    ProgressMonitor *pm = sp.getPm();
    if (pm) {
        for (int i = 0; i < count; ++i) {
            XString uidl;
            uidls.GetString(i, uidl);
            int n = m_pop3.lookupMsgNum(uidl.getUtf8());
            int size = m_pop3.isListed(n) ? m_pop3.lookupSize(n) : -1;
            if (size > 0)
                total += size + 300;
        }
        pm->progressReset(total, log);
    }
    if (needUidls) {
        units.set(10);
        bool notSupported = false;
        if (!m_pop3.getAllUidls(notSupported, nullptr, sp, log) || notSupported)
            return nullptr;
        units.set(0);
    }
    ClsStringArray *out = ClsStringArray::createNewCls();
    if (!out)
        return nullptr;
    int deleted = 0;
    for (int i = 0; i < count; ++i) {
        XString uidl;
        uidls.GetString(i, uidl);
        int n = m_pop3.listedMsgNumOfUidl(uidl.getUtf8(), log);
        if (n < 1) {
            log.LogDataX("UidlNotFound", uidl);
            partial = true;
            if (pm)
                pm->consumeProgressNoAbort(deleteAfter ? 40 : 20, log);
            continue;
        }
        DataBuffer mime;
        bool ok = m_pop3.fetchSingleMime(n, mime, sp, log);
        ok = ok && out->appendUtf8N((const char *)mime.getData2(), mime.getSize());
        if (ok && deleteAfter) {
            ok = m_pop3.markForDelete(n, sp, log);
            deleted += ok ? 1 : 0;
        }
        if (!ok) {
            partial = true;
            logPartial(uidl.getUtf8(), out->get_Count(), log);
            return out;
        }
    }
    if (deleteAfter && m_immediateDelete && deleted > 0)
        m_pop3.popQuit(sp, log);
    if (pm)
        pm->consumeRemaining(log);
    return out;
}

ClsEmailBundle *ClsMailMan::fetchFullEmails(int first, int last, SocketParams &sp, bool deleteAfter, bool &partial,
                                            LogBase &log)
{
    LogContextExitor ctx(log, "fetchFullEmails");
    partial = false;
    PopProgressUnits units(m_pop3, 0);
    if (first < 1)
        first = 1;
    if (last < first)
        last = first;
    if (m_pop3.get_NeedsSizes() && !m_pop3.listAll(sp, log))
        return nullptr;
    ExtIntArray nums;
    if (!m_pop3.listedBetween(first, last, nums)) {
        log.LogError("Out of memory.");
        return nullptr;
    }
    bool needUidls = m_pop3.get_NeedsUidls();
    long long total = m_pop3.sumSizesForProgress(first, last, m_sizeLimit);
    if (deleteAfter)
        total += (long long)nums.getSize() * 20 + (m_immediateDelete ? 20 : 0);
    total += needUidls ? 20 : 0;
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressReset(total, log);
    if (needUidls) {
        units.set(10);
        bool notSupported = false;
        if (!m_pop3.getAllUidls(notSupported, nullptr, sp, log)) {
            if (!notSupported)
                return nullptr;
            log.LogInfo("UIDL is not supported, continuing onward...");
        }
        units.set(0);
    }
    SystemCerts *certs = getSystemCertsPtr();
    ClsEmailBundle *bundle = certs ? ClsEmailBundle::createNewCls() : nullptr;
    if (!bundle)
        return nullptr;
    for (int i = 0; i < nums.getSize(); ++i) {
        int n = nums.elementAt(i);
        int size = m_pop3.lookupSize(n);
        if (m_sizeLimit != 0 && size > m_sizeLimit) {
            log.LogDataLong("aboveSizeLimit", n);
            continue;
        }
        long long before = pm ? pm->amountRemaining_64() : 0;
        ClsEmail *e = m_pop3.fetchSingleFull(n, m_autoUnwrapSecurity, *certs, sp, log);
        if (!e) {
            if (pm && pm->get_Aborted(log))
                break;
            // One new connection, and the message once more (the numbers are the server's
            // numbers of the new session).
            m_pop3.closePopConnection(pm, log);
            autoFixPopSettings(log);
            bool in = m_pop3.ensureTransactionState(*this, sp, log);
            m_connectFailReason = sp.m_connectFailReason;
            if (in)
                e = m_pop3.fetchSingleFull(n, m_autoUnwrapSecurity, *certs, sp, log);
            if (!e && pm && pm->get_Aborted(log))
                break;
        }
        if (pm && n != last && size >= 0) {
            long long extra = before - pm->amountRemaining_64() - size;
            if (extra > 0)
                pm->addToTotal_32((unsigned)extra);
        }
        if (!e) {
            partial = true;
            logPartialMsg(n, bundle->get_MessageCount(), log);
            return bundle;
        }
        bool keep = passesFilter(*e, log);
        if (!keep) {
            // Downloaded and reported, but not returned: such a message is never deleted.
            e->decRefCount();
            continue;
        }
        if (!bundle->injectEmail(e)) {
            e->decRefCount();
            partial = true;
            logPartialMsg(n, bundle->get_MessageCount(), log);
            return bundle;
        }
        if (deleteAfter && !m_pop3.markForDelete(n, sp, log)) {
            partial = true;
            logPartialMsg(n, bundle->get_MessageCount(), log);
            return bundle;
        }
    }
    if (deleteAfter && m_immediateDelete)
        m_pop3.popQuit(sp, log);
    if (pm)
        pm->consumeRemaining(log);
    return bundle;
}

// ---------------- Public methods ----------------

#define MM_BULK_FRAME(NAME)                                                                                            \
    MM_POP_FRAME(NAME);                                                                                                \
    m_lastPartial = false

ClsEmailBundle *ClsMailMan::GetAllHeaders(int numBodyLines, ProgressEvent *ev)
{
    MM_BULK_FRAME("GetAllHeaders");
    m_log.LogDataLong("numBodyLines", numBodyLines);
    unsigned t0 = Psdk::getTickCount();
    if (!ensurePopSession(sp, m_log)) {
        m_log.LogError("Failed to ensure transaction state.");
        popResult(false);
        return nullptr;
    }
    m_log.LogElapsedMs("ensureTransactionState", t0);
    t0 = Psdk::getTickCount();
    int count = 0;
    unsigned size = 0;
    if (!m_pop3.popStat(count, size, sp, m_log)) {
        popResult(false);
        return nullptr;
    }
    m_log.LogElapsedMs("getNumMessages", t0);
    m_log.LogDataLong("numMessagesOnPopServer", count);
    m_log.LogDataLong("maxCountProperty", m_maxCount);
    if (count == 0) {
        ClsEmailBundle *empty = ClsEmailBundle::createNewCls();
        popResult(empty != nullptr);
        return empty;
    }
    ExtIntArray nums;
    if (!m_pop3.mailboxMessages(count, nums, sp, m_log)) {
        popResult(false);
        return nullptr;
    }
    int last = (m_maxCount != 0 && m_maxCount < count) ? m_maxCount : count;
    t0 = Psdk::getTickCount();
    ClsEmailBundle *b = fetchHeaders(numBodyLines, nums.elementAt(0), nums.elementAt(last - 1), sp, m_lastPartial,
                                     m_log);
    m_log.LogElapsedMs("fetchHeaders", t0);
    popResult(b != nullptr && !m_lastPartial);
    return b;
}

// The session and the STAT that every bulk download sends first; count gets the messages.
static bool sessionAndStat(ClsMailMan &mm, int &count, SocketParams &sp, LogBase &log)
{
    if (!mm.ensurePopSession(sp, log)) {
        log.LogError("Failed to ensure transaction state.");
        return false;
    }
    unsigned size = 0;
    return mm.m_pop3.popStat(count, size, sp, log);
}

// The same, then the listed messages (nums, ascending, as many as count) for a range download.
static bool sessionStatAndList(ClsMailMan &mm, int &count, ExtIntArray &nums, SocketParams &sp, LogBase &log)
{
    return sessionAndStat(mm, count, sp, log) && (count <= 0 || mm.m_pop3.mailboxMessages(count, nums, sp, log));
}

ClsEmailBundle *ClsMailMan::GetHeaders(int numBodyLines, int fromIndex, int toIndex, ProgressEvent *ev)
{
    MM_BULK_FRAME("GetHeaders");
    m_log.LogData("popHostname", m_pop3.getHostname());
    int count = 0;
    ExtIntArray nums;
    if (!sessionStatAndList(*this, count, nums, sp, m_log))
        return nullptr;
    if (count <= 0)
        return ClsEmailBundle::createNewCls();
    // The indexes count the listed messages from 0.
    if (fromIndex > count - 1)
        fromIndex = count - 1;
    if (fromIndex < 0)
        fromIndex = 0;
    if (toIndex > count - 1)
        toIndex = count - 1;
    int last = toIndex > fromIndex ? toIndex : fromIndex;
    return fetchHeaders(numBodyLines, nums.elementAt(fromIndex), nums.elementAt(last), sp, m_lastPartial, m_log);
}

ClsEmailBundle *ClsMailMan::FetchMultipleHeaders(ClsStringArray &uidls, int numBodyLines, ProgressEvent *ev)
{
    MM_BULK_FRAME("FetchMultipleHeaders");
    int count = 0;
    ClsEmailBundle *b = sessionAndStat(*this, count, sp, m_log)
                            ? fetchHeadersByUidl(numBodyLines, uidls, sp, m_lastPartial, m_log)
                            : nullptr;
    popResult(b != nullptr && !m_lastPartial);
    return b;
}

ClsEmailBundle *ClsMailMan::FetchMultiple(ClsStringArray &uidls, ProgressEvent *ev)
{
    MM_BULK_FRAME("FetchMultiple");
    int count = 0;
    return sessionAndStat(*this, count, sp, m_log) ? fetchFullEmailsByUidl(uidls, sp, m_lastPartial, m_log) : nullptr;
}

// FetchMultipleMime and TransferMultipleMime.
static ClsStringArray *mimeOfUidls(ClsMailMan &mm, ClsStringArray &uidls, bool deleteAfter, SocketParams &sp,
                                   LogBase &log)
{
    int count = 0;
    ClsStringArray *a = sessionAndStat(mm, count, sp, log)
                            ? mm.fetchFullMimeByUidl(uidls, sp, deleteAfter, mm.m_lastPartial, log)
                            : nullptr;
    ClsBase::logSuccessFailure2(a != nullptr && !mm.m_lastPartial, log);
    return a;
}

ClsStringArray *ClsMailMan::FetchMultipleMime(ClsStringArray &uidls, ProgressEvent *ev)
{
    MM_BULK_FRAME("FetchMultipleMime");
    return mimeOfUidls(*this, uidls, false, sp, m_log);
}

ClsStringArray *ClsMailMan::TransferMultipleMime(ClsStringArray &uidls, ProgressEvent *ev)
{
    MM_BULK_FRAME("TransferMultipleMime");
    return mimeOfUidls(*this, uidls, true, sp, m_log);
}

// CopyMail and TransferMail: STAT, the range by MaxCount, the download.
static ClsEmailBundle *downloadMailbox(ClsMailMan &mm, bool deleteAfter, SocketParams &sp, LogBase &log)
{
    int count = 0;
    ExtIntArray nums;
    if (!sessionStatAndList(mm, count, nums, sp, log))
        return nullptr;
    if (!deleteAfter)
        log.LogDataLong("numMessages", count);
    if (count <= 0)
        return ClsEmailBundle::createNewCls();
    int first = 0;
    if (mm.m_maxCount != 0 && mm.m_maxCount < count) {
        log.LogInfo("Downloading last N messages according to MaxCount");
        log.LogDataLong("maxCount", mm.m_maxCount);
        first = count - mm.m_maxCount;
    }
    return mm.fetchFullEmails(nums.elementAt(first), nums.elementAt(count - 1), sp, deleteAfter, mm.m_lastPartial,
                              log);
}

ClsEmailBundle *ClsMailMan::CopyMail(ProgressEvent *ev)
{
    MM_BULK_FRAME("CopyMail");
    m_log.LogData("popHostname", m_pop3.getHostname());
    ClsEmailBundle *b = downloadMailbox(*this, false, sp, m_log);
    popResult(b != nullptr && !m_lastPartial);
    return b;
}

ClsEmailBundle *ClsMailMan::TransferMail(ProgressEvent *ev)
{
    MM_BULK_FRAME("TransferMail");
    return downloadMailbox(*this, true, sp, m_log);
}

} // namespace velmora
