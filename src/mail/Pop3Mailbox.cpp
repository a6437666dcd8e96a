// Pop3 mailbox commands of a logged-in session (RFC 1939 sections 5 and 7): STAT, LIST, UIDL,
// RETR, TOP, DELE, RSET, NOOP and raw commands with the per-session caches, and the e-mail
// objects made from downloads with their "X-UIDL", "VMZ-HeaderOnly" and "VMZ-Size" fields.
#include <cstring>
#include <new>

#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraObject.h"
#include "mail/Pop3.h"
#include "net/SocketParams.h"
#include "pki/SystemCerts.h"

namespace velmora {

namespace {

const char *skipSpaces(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A decimal number without sign that fits in 31 bits; p is moved past it.
bool parseNumber(const char *&p, long long limit, long long &out)
{
    // At least one digit is required: an empty text, a sign or a letter gives false and leaves out
    // untouched.
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Checked after each digit, so v can't overflow however long the text is. With the limit
        // 2147483647, "2147483648" fails at its last digit. p then stands inside the number, so
        // callers give up on the line after false.
        if (v > limit)
            return false;
        ++p;
    }
    out = v;
    return true;
}

// Tells a finished number from one with text stuck to it: parseStatReply takes "320 octets" but
// not "320abc".
bool lineEndsHere(const char *p)
{
    return *p == 0 || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
}

// Calls fn(line) for each line of a reply, trimmed, without "+OK" status lines and the
// terminator line. Text after the last line break is not read.
template <class Fn> void forEachReplyLine(const StringBuffer &reply, Fn fn)
{
    const char *s = reply.getString();
    // The end comes from the size and not from a zero byte, and the memchr calls stay within it.
    const char *end = s + reply.getSize();
    while (s < end) {
        const char *cr = (const char *)memchr(s, '\r', (size_t)(end - s));
        const char *lf = (const char *)memchr(s, '\n', (size_t)(end - s));
        const char *brk = cr ? cr : lf;
        if (!brk)
            break;
        StringBuffer line;
        line.appendN(s, (unsigned)(brk - s));
        s = brk;
        // The whole run of breaks is skipped, so CRLF counts as one break and blank lines never
        // reach fn.
        while (s < end && (*s == '\r' || *s == '\n'))
            ++s;
        line.trim2();
        if (line.beginsWithIgnoreCase("+OK") || line.equals("."))
            continue;
        fn(line);
    }
}

} // namespace

// =============================================================================================
// STAT

bool Pop3::popStat(int &count, unsigned &size, SocketParams &sp, LogBase &log)
{
    // The outputs hold the failure values -1 and 0 until the reply has been parsed in full.
    count = -1;
    size = 0;
    StringBuffer reply;
    if (!quietCommand("STAT\r\n", reply, false, sp, log)) {
        log.LogError("Failed to get STAT response");
        return false;
    }
    // A STAT reply is one short line, so a longer one is refused before it is logged or parsed.
    if (reply.getSize() > 300) {
        log.LogError("STAT response too long");
        return false;
    }
    reply.trim2();
    log.LogDataSb("statResponse", reply);
    // Parsing goes into locals, so a bad reply leaves the cached count and size as they were.
    int c = 0;
    unsigned z = 0;
    if (!parseStatReply(reply, c, z)) {
        log.LogError("Failed to parse STAT response");
        return false;
    }
    m_statCount = c;
    m_statSize = z;
    // From now on getMailboxCount and getMailboxSize answer from the cache without a command.
    m_haveStat = true;
    count = m_statCount;
    size = m_statSize;
    return true;
}

// Reads "+OK 3 4096" as count 3 and size 4096. Text after a space is allowed, as in "+OK 3 4096
// octets", but "+OK 3" fails for want of a size. On false, count is -1 and size is 0.
bool Pop3::parseStatReply(const StringBuffer &reply, int &count, unsigned &size)
{
    count = -1;
    size = 0;
    const char *p = skipSpaces(reply.getString());
    if (!beginsOk(p))
        return false;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    p = skipSpaces(p);
    long long c = 0, z = 0;
    if (!parseNumber(p, 0x7FFFFFFF, c))
        return false;
    p = skipSpaces(p);
    // The count must fit an int, but the size may use all 32 bits of an unsigned, hence the larger
    // limit.
    if (!parseNumber(p, 0xFFFFFFFFll, z) || !lineEndsHere(p))
        return false;
    count = (int)c;
    size = (unsigned)z;
    return true;
}

// Asks the server only when no STAT result is held. -1 means failure, while 0 is a valid empty
// mailbox.
int Pop3::getMailboxCount(SocketParams &sp, LogBase &log)
{
    if (m_haveStat)
        return m_statCount;
    int count = -1;
    unsigned size = 0;
    return popStat(count, size, sp, log) ? count : -1;
}

// Failure gives 0, the same as an empty mailbox, so a caller who must tell them apart needs
// getMailboxCount.
unsigned Pop3::getMailboxSize(SocketParams &sp, LogBase &log)
{
    if (m_haveStat)
        return m_statSize;
    int count = -1;
    unsigned size = 0;
    return popStat(count, size, sp, log) ? size : 0;
}

// =============================================================================================
// LIST

bool Pop3::listAll(SocketParams &sp, LogBase &log)
{
    StringBuffer reply;
    if (!quietCommand("LIST\r\n", reply, true, sp, log))
        return false;
    return parseListAllResponse(reply, log);
}

// Rebuilds the sizes and the listed flags from a full listing. Lines that are not two numbers are
// skipped without an error, so the result is always true. "2 1200" stores size 1200 for message 2.
bool Pop3::parseListAllResponse(const StringBuffer &reply, LogBase &log)
{
    LogContextExitor ctx(log, "parseListAllResponse");
    m_sizes.clear();
    // A new listing: only the deletion marks of the session carry over.
    m_msgFlags.clear();
    // Clearing m_msgFlags wiped the deletion marks too. m_markedForDelete still has them, and they
    // are put back before the listed flags are added.
    for (int i = 0; i < m_markedForDelete.getSize(); ++i)
        setMarkFlag(m_markedForDelete.elementAt(i), true);
    forEachReplyLine(reply, [this](const StringBuffer &line) {
        const char *p = line.getString();
        long long n = 0, z = 0;
        if (!parseNumber(p, 0x7FFFFFFF, n))
            return;
        p = skipSpaces(p);
        if (!parseNumber(p, 0x7FFFFFFF, z))
            return;
        // Message numbers begin at 1 (RFC 1939 section 4).
        if (n >= 1 && n < kMaxMsgNum) {
            // The range check above bounds the index: without it, one line with a huge number from
            // the server could make the arrays grow to match.
            m_sizes.setAt((int)n, (int)z);
            setListed((int)n);
        }
    });
    m_haveSizes = true;
    return true;
}

// Updates the entry of one message. Should the server answer with the full listing instead, all
// entries are rebuilt, and true then does not prove that msgNum was among them.
bool Pop3::listOne(int msgNum, SocketParams &sp, LogBase &log)
{
    StringBuffer cmd, reply;
    cmd.append("LIST ");
    cmd.append(msgNum);
    cmd.append("\r\n");
    if (!cmdOneLineResponse(cmd, log, sp, reply))
        return false;
    // Recognises a status line such as "+OK 2 messages", which introduces a full listing. The
    // remaining lines must be read now, or the next command would take them for its own reply.
    if (reply.containsSubstring("messages")) {
        // The whole scan listing came instead of one line.
        DataBuffer rest;
        if (!readToTerminator(rest, kMaxListReply, "pop3_listOne", sp, log)) {
            // After a failed read it is unknown how much of the listing is still to come, so the
            // connection can't be used for another command.
            dropConnection(log);
            return false;
        }
        StringBuffer all;
        all.append(rest);
        appendReceived(all);
        return parseListAllResponse(all, log);
    }
    // Steps over the status word, so "+OK 2 200" is read from the "2". The number must be there,
    // but the size is stored under the msgNum that was asked for.
    const char *p = reply.getString();
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    p = skipSpaces(p);
    long long n = 0, z = 0;
    bool parsed = parseNumber(p, 0x7FFFFFFF, n);
    if (parsed) {
        p = skipSpaces(p);
        parsed = parseNumber(p, 0x7FFFFFFF, z);
    }
    // The range test guards the index into m_sizes below, since msgNum comes from the caller.
    if (!parsed || msgNum < 1 || msgNum >= kMaxMsgNum) {
        log.LogError("Failed to parse POP3 LIST response");
        reply.trim2();
        log.LogDataSb("response", reply);
        return false;
    }
    m_sizes.setAt(msgNum, (int)z);
    setListed(msgNum);
    return true;
}

// Looks in the held listing only and sends nothing. -1 means that the size is not known.
int Pop3::lookupSize(int msgNum) const
{
    if (msgNum < 0 || msgNum >= m_sizes.getSize())
        return -1;
    return m_sizes.elementAt(msgNum);
}

int Pop3::lookupSizeWithPossibleRefetch(int msgNum, SocketParams &sp, LogBase &log)
{
    int z = lookupSize(msgNum);
    if (z >= 0)
        return z;
    if (!listOne(msgNum, sp, log))
        return -1;
    // Looks again instead of assuming success, because listOne may have taken in a full listing
    // without this message. The answer is then still -1.
    return lookupSize(msgNum);
}

// Estimates the bytes to transfer, with 300 added for each message. Sizes 1000 and 5000 with a
// limit of 2000 give 1300, as the second is left out. A limit of 0 means no limit, and an unknown
// size counts as 0 plus the 300.
long long Pop3::sumSizesForProgress(int first, int last, int sizeLimit) const
{
    ExtIntArray nums;
    listedBetween(first, last, nums);
    long long sum = 0;
    for (int i = 0; i < nums.getSize(); ++i) {
        int z = lookupSize(nums.elementAt(i));
        if (z < 0)
            z = 0;
        if (sizeLimit == 0 || z <= sizeLimit)
            sum += (long long)z + 300;
    }
    return sum;
}

// Collects in rising order the numbers that are listed and not marked for deletion. An empty range
// gives an empty list and true; false means only that append failed.
bool Pop3::listedBetween(int first, int last, ExtIntArray &out) const
{
    out.clear();
    if (first < 1)
        first = 1;
    // Callers may pass kMaxMsgNum as "to the end": the range is cut to the highest number the
    // flags cover.
    int end = m_msgFlags.getSize() - 1;
    if (last < end)
        end = last;
    for (int n = first; n <= end; ++n) {
        // The test is for equality and not for the bit: a message with kFlagMarked set as well has
        // another value and is left out.
        if (m_msgFlags.elementAt(n) == kFlagListed && !out.append(n))
            return false;
    }
    return true;
}

// Returns the listed, unmarked messages only if there are as many as STAT counted. A mismatch with
// a held listing leads to one new LIST, a mismatch with a new one to failure, so the loop sends
// LIST at most once.
bool Pop3::mailboxMessages(int statCount, ExtIntArray &out, SocketParams &sp, LogBase &log)
{
    out.clear();
    bool fresh = false;
    for (;;) {
        if (!m_haveSizes || fresh) {
            if (!listAll(sp, log))
                return false;
            fresh = true;
        }
        if (!listedBetween(1, kMaxMsgNum, out)) {
            log.LogError("Out of memory.");
            return false;
        }
        if (out.getSize() == statCount)
            return true;
        // A listing fetched in this call that still disagrees can't be improved by asking again.
        if (fresh)
            break;
        // The held listing may predate a deletion that this engine did not see.
        fresh = true;
    }
    log.LogError("The POP3 server's STAT count disagrees with the messages its LIST names: nothing is "
                 "downloaded or deleted.");
    log.LogDataLong("statCount", statCount);
    log.LogDataLong("numListed", out.getSize());
    // Emptied so that a caller can't act on numbers that failed the check.
    out.clear();
    return false;
}

// Looks a UIDL up and checks the number against LIST. Without a held listing there is nothing to
// compare, and the number is returned as found. An unknown UIDL gives -1, the same as a
// disagreement.
int Pop3::listedMsgNumOfUidl(const char *uidl, LogBase &log) const
{
    int n = lookupMsgNum(uidl);
    if (n < 1 || !m_haveSizes || isListed(n))
        return n;
    log.LogError("The POP3 server's UIDL listing names a message that its LIST does not.");
    log.LogDataLong("msgNum", n);
    return -1;
}

// =============================================================================================
// UIDL

bool Pop3::parseUidlResponse(const StringBuffer &reply, StringBuffer *collect, LogBase &log)
{
    // The line feeds give an upper estimate of the entries, used to size the map before parsing.
    unsigned lfs = 0;
    for (const char *p = reply.getString(); *p; ++p)
        if (*p == '\n')
            ++lfs;
    // The new reply replaces everything held before. Both directions, number to UIDL and UIDL to
    // number, are rebuilt together so that they describe the same listing.
    m_uidls.removeAllSbs();
    delete m_uidlMap;
    // Two buckets per line and 13 more: 100 lines give 213. The sum is made in 64 bits and capped
    // before the cast to int.
    unsigned long long buckets = 2ull * lfs + 13;
    m_uidlMap = _vmHashMap::createNewObject(buckets > 0x7FFFFFF ? 0x7FFFFFF : (int)buckets);
    if (!m_uidlMap) {
        log.LogError("Failed to create UIDL map.");
        return false;
    }
    // The callback can't stop forEachReplyLine, so after a failed allocation this flag makes it
    // pass over the remaining lines.
    bool ok = true;
    forEachReplyLine(reply, [&](const StringBuffer &line) {
        const char *p = line.getString();
        long long n = 0;
        // The number must be followed by a space or tab, so "12abc" is skipped and not taken as
        // message 12. The upper bound limits the index into m_uidls.
        if (!ok || !parseNumber(p, 0x7FFFFFFF, n) || n >= kMaxMsgNum || (*p != ' ' && *p != '\t'))
            return;
        p = skipSpaces(p);
        const char *e = p;
        while (*e && *e != ' ' && *e != '\t')
            ++e;
        if (e == p)
            return;
        StringBuffer uidl;
        uidl.appendN(p, (unsigned)(e - p));
        VelmoraInt *v = VelmoraInt::createNewObject2((int)n);
        // After a successful insert the map holds v; it is deleted here only when that failed.
        // Deleting null is harmless, so one branch covers both failures.
        if (!v || !m_uidlMap->hashInsertSb(uidl, v)) {
            delete v;
            ok = false;
            return;
        }
        StringBuffer *s = new (std::nothrow) StringBuffer();
        if (!s) {
            ok = false;
            return;
        }
        s->append(uidl);
        // If the reply names a number twice, the slot already holds a string, which setAt would
        // otherwise overwrite and leak.
        delete m_uidls.sbAt((int)n);
        if (!m_uidls.setAt((int)n, s)) {
            delete s;
            ok = false;
            return;
        }
        // The optional copy holds one UIDL per line, in the server's order. On failure it may be
        // incomplete.
        if (collect) {
            collect->append(uidl);
            collect->append("\r\n");
        }
    });
    if (!ok) {
        log.LogError("Out of memory.");
        return false;
    }
    // Set only after every line went in, so a partly built listing is not reported as held by this
    // call.
    m_haveUidls = true;
    return true;
}

// Fetches the full UIDL listing. notSupported separates a server without UIDL from a broken
// exchange: fetchHeaders carries on in the first case and fails in the second.
bool Pop3::getAllUidls(bool &notSupported, StringBuffer *collect, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "pop3_getAllUidls");
    notSupported = false;
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return false;
    }
    // One refusal is remembered, so later calls report it without asking the server again.
    if (m_uidlNotSupported) {
        notSupported = true;
        return false;
    }
    StringBuffer reply;
    if (!quietCommand("UIDL\r\n", reply, true, sp, log)) {
        if (reply.beginsWithIgnoreCase("-ERR") || reply.containsSubstringNoCase("not supported")) {
            notSupported = true;
            m_uidlNotSupported = true;
        }
        return false;
    }
    return parseUidlResponse(reply, collect, log);
}

// Asks for the UIDL of one message and enters it in both directions. m_haveUidls is left alone,
// since one entry is no full listing.
bool Pop3::uidlOne(int msgNum, SocketParams &sp, LogBase &log)
{
    if (msgNum < 0 || msgNum >= kMaxMsgNum) {
        log.LogError("Message number out of range.");
        return false;
    }
    StringBuffer cmd, reply;
    cmd.append("UIDL ");
    cmd.append(msgNum);
    cmd.append("\r\n");
    if (!cmdOneLineResponse(cmd, log, sp, reply))
        return false;
    StringBuffer line;
    line.append(reply);
    line.trimRight2();
    // Takes "+OK 2 abc" apart by position: past the status word, past the number, and what is left
    // is "abc". If nothing is left, the reply is refused.
    const char *p = line.getString();
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    p = skipSpaces(p);
    while (*p >= '0' && *p <= '9')
        ++p;
    p = skipSpaces(p);
    if (*p == 0) {
        log.LogError("Failed to parse POP3 UIDL response");
        log.LogDataSb("response", line);
        return false;
    }
    StringBuffer uidl(p);
    if (!m_uidlMap) {
        m_uidlMap = _vmHashMap::createNewObject(100);
        if (!m_uidlMap) {
            log.LogError("Failed to create UIDL map.");
            return false;
        }
    }
    // An entry from an earlier query for the same UIDL is removed first, so that the new number
    // takes its place.
    m_uidlMap->hashDeleteSb(uidl);
    VelmoraInt *v = VelmoraInt::createNewObject2(msgNum);
    if (!v || !m_uidlMap->hashInsertSb(uidl, v)) {
        delete v;
        return false;
    }
    StringBuffer *s = new (std::nothrow) StringBuffer();
    if (!s)
        return false;
    s->append(uidl);
    // The slot owns its string, so the old one is freed before the pointer is replaced.
    delete m_uidls.sbAt(msgNum);
    if (!m_uidls.setAt(msgNum, s)) {
        delete s;
        return false;
    }
    return true;
}

// Reads the cache only. An empty stored string counts as unknown, and out is then empty.
bool Pop3::lookupUidl(int msgNum, StringBuffer &out) const
{
    out.clear();
    StringBuffer *s = m_uidls.sbAt(msgNum);
    if (!s || s->getSize() == 0)
        return false;
    out.append(*s);
    return true;
}

// Gives -1 for a null UIDL, a missing map or an unknown entry. The cast relies on the map holding
// nothing but VelmoraInt, which both places that insert keep to.
int Pop3::lookupMsgNum(const char *uidl) const
{
    if (!m_uidlMap || !uidl)
        return -1;
    VelmoraInt *v = static_cast<VelmoraInt *>(m_uidlMap->hashLookup(uidl));
    return v ? v->m_value : -1;
}

// Tries the cache first and fetches the full listing once if the UIDL is not there. refetched
// becomes true only after a successful fetch. Every failure gives -1, including a server known not
// to support UIDL.
int Pop3::lookupMsgNumWithPossibleRefetchAll(const char *uidl, bool &refetched, SocketParams &sp, LogBase &log)
{
    refetched = false;
    if (m_uidlNotSupported || !uidl)
        return -1;
    if (!m_uidlMap) {
        m_uidlMap = _vmHashMap::createNewObject(200);
        if (!m_uidlMap) {
            log.LogError("Failed to create UIDL map.");
            return -1;
        }
    }
    int n = lookupMsgNum(uidl);
    if (n >= 0)
        return n;
    bool notSupported = false;
    if (!getAllUidls(notSupported, nullptr, sp, log))
        return -1;
    refetched = true;
    n = lookupMsgNum(uidl);
    if (n < 0) {
        log.LogError("UIDL not found on POP3 server");
        log.LogData("uidl", uidl);
    }
    return n;
}

// =============================================================================================
// DELE, RSET, NOOP, raw commands

void Pop3::setMarkFlag(int msgNum, bool on)
{
    // A number beyond any listing (DeleteByMsgnum takes any number) is only in the list.
    if (msgNum < 1 || msgNum >= kMaxMsgNum)
        return;
    int f = m_msgFlags.elementAt(msgNum);
    // Only the mark bit changes. The listed bit survives, so a message unmarked by rset shows up
    // in listedBetween again without a new LIST.
    m_msgFlags.setAt(msgNum, on ? (f | kFlagMarked) : (f & ~kFlagMarked));
}

// Numbers within range are answered from the flags without a search; others have no flag and are
// looked up in the list. setMarkFlag uses the same bounds, and the two must stay alike.
bool Pop3::alreadyMarkedForDelete(int msgNum) const
{
    if (msgNum >= 1 && msgNum < kMaxMsgNum)
        return (m_msgFlags.elementAt(msgNum) & kFlagMarked) != 0;
    return m_markedForDelete.firstOccurance(msgNum) >= 0;
}

// Sends DELE and records the mark once the server has agreed. The message is removed when the
// session ends with QUIT, and rset can take the mark back until then.
bool Pop3::markForDelete(int msgNum, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "markForDelete");
    if (alreadyMarkedForDelete(msgNum)) {
        log.LogError("Message already marked for delete");
        log.LogDataLong("msgNum", msgNum);
        return false;
    }
    ProgressMonitor *pm = sp.getPm();
    bool saved = turnOffPercentComplete(pm);
    StringBuffer cmd, reply;
    cmd.append("DELE ");
    cmd.append(msgNum);
    cmd.append("\r\n");
    bool ok = cmdOneLineResponse(cmd, log, sp, reply);
    restorePercentComplete(saved, pm);
    if (!ok) {
        log.LogInfo("message may not have been successfully marked for delete");
        return false;
    }
    log.LogInfo("message successfully marked for delete");
    // The mark goes in two places: the list survives a new listing and drives rset, while the flag
    // gives the quick test.
    m_markedForDelete.append(msgNum);
    setMarkFlag(msgNum, true);
    return true;
}

// found tells an unknown UIDL from a DELE that failed, as both return false.
bool Pop3::markForDeleteByUidl(const char *uidl, bool &found, SocketParams &sp, LogBase &log)
{
    bool refetched = false;
    int n = lookupMsgNumWithPossibleRefetchAll(uidl, refetched, sp, log);
    found = n >= 0;
    if (!found)
        return false;
    return markForDelete(n, sp, log);
}

bool Pop3::rset(SocketParams &sp, LogBase &log)
{
    StringBuffer cmd("RSET\r\n"), reply;
    if (!cmdOneLineResponse(cmd, log, sp, reply))
        return false;
    // The flags are cleared first, because the list that names them is emptied next. If the server
    // refuses RSET, neither is touched.
    for (int i = 0; i < m_markedForDelete.getSize(); ++i)
        setMarkFlag(m_markedForDelete.elementAt(i), false);
    m_markedForDelete.clear();
    return true;
}

bool Pop3::noop(SocketParams &sp, LogBase &log)
{
    StringBuffer cmd("NOOP\r\n"), reply;
    return cmdOneLineResponse(cmd, log, sp, reply);
}

bool Pop3::multiLineRawCommand(const StringBuffer &cmd) const
{
    // RFC 1939: CAPA, LIST and UIDL without argument, RETR and TOP answer in several lines.
    StringBuffer c;
    c.append(cmd);
    c.trim2();
    // The whole command must match, so "LIST" counts as multi-line but "LIST 3" does not. A wrong
    // answer here would leave reply lines unread, or wait for a terminator that never comes.
    if (c.equalsIgnoreCase("CAPA") || c.equalsIgnoreCase("UIDL") || c.equalsIgnoreCase("LIST"))
        return true;
    return c.beginsWithIgnoreCase("RETR ") || c.beginsWithIgnoreCase("TOP ");
}

bool Pop3::sendRawCommand(XString &command, const char *charset, XString &reply, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendRawCommand");
    reply.clear();
    StringBuffer cs;
    cs.append(charset ? charset : "");
    cs.trim2();
    if (cs.getSize() == 0)
        cs.append("ansi");
    DataBuffer bytes;
    command.getConverted(cs.getString(), bytes);
    StringBuffer cmd;
    cmd.append(bytes);
    // A line end given by the caller is accepted and replaced by the one added below. A break
    // inside the text is refused, since it would send a second command whose reply nobody reads.
    cmd.trimTrailingCRLFs();
    if (cmd.getSize() == 0 || cmd.containsSubstring("\r") || cmd.containsSubstring("\n")) {
        log.LogError("A raw command is one line of text.");
        return false;
    }
    bool multi = multiLineRawCommand(cmd);
    cmd.append("\r\n");
    ProgressMonitor *pm = sp.getPm();
    bool saved = turnOffPercentComplete(pm);
    StringBuffer text;
    bool ok = sendCommand(cmd, log, sp, nullptr);
    if (ok) {
        if (multi) {
            // Listings get the list limit. RETR and TOP carry message text of unknown length and
            // get the larger transfer cap instead.
            unsigned cap = kMaxListReply;
            if (cmd.beginsWithIgnoreCase("RETR ") || cmd.beginsWithIgnoreCase("TOP "))
                cap = kMaxUnknownTransfer;
            ok = getMultiLineResponse(text, log, sp, cap);
        } else {
            ok = getOneLineResponse(text, log, sp, true);
        }
    }
    restorePercentComplete(saved, pm);
    // Filled only on success; after a failure the caller's reply stays empty.
    if (ok)
        reply.appendAnsi(text.getString());
    return ok;
}

// =============================================================================================
// Downloads

bool Pop3::retrInner2(int msgNum, bool headerOnly, int numBodyLines, DataBuffer &out, SocketParams &sp,
                      LogBase &log)
{
    out.clear();
    // Checked before anything is sent, because a server refuses to deliver a message marked as
    // deleted.
    if (alreadyMarkedForDelete(msgNum)) {
        log.LogError("Message already marked for delete.");
        log.LogDataLong("msgNum", msgNum);
        return false;
    }
    StringBuffer cmd, status;
    if (headerOnly) {
        cmd.append("TOP ");
        cmd.append(msgNum);
        cmd.append(" ");
        // Values below 1 are sent as 1: message 5 with 0 lines becomes "TOP 5 1".
        cmd.append(numBodyLines >= 1 ? numBodyLines : 1);
    } else {
        cmd.append("RETR ");
        cmd.append(msgNum);
    }
    cmd.append("\r\n");
    // The transfer is kept as the server sent it: only the terminator and the dot-stuffing
    // are removed later (RFC 1939 section 3), empty lines before the terminator included.
    return cmdRetrResponse(msgNum, cmd, log, sp, status, out);
}

// Resolves the UIDL to a number and downloads by that. found is true even when the download then
// fails, so the caller can tell the two failures apart.
bool Pop3::retrInner(const char *uidl, bool headerOnly, int numBodyLines, bool &found, DataBuffer &out,
                     SocketParams &sp, LogBase &log)
{
    out.clear();
    log.LogData("uidl", uidl ? uidl : "");
    bool refetched = false;
    int n = lookupMsgNumWithPossibleRefetchAll(uidl, refetched, sp, log);
    found = n >= 0;
    if (!found)
        return false;
    return retrInner2(n, headerOnly, numBodyLines, out, sp, log);
}

void Pop3::processRawPopMime(DataBuffer &data)
{
    Email2::unstuffPop3Transfer(data);
}

// Returns the message as plain MIME bytes, with the transfer framing taken off in place. The paths
// that build e-mail objects hand the raw transfer to createFromPop3 and must not call
// processRawPopMime first, or a line could lose a dot that belongs to it.
bool Pop3::fetchSingleMime(int msgNum, DataBuffer &mime, SocketParams &sp, LogBase &log)
{
    mime.clear();
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return false;
    }
    if (!retrInner2(msgNum, false, 0, mime, sp, log)) {
        log.LogDataLong("FailedMsgNum", msgNum);
        return false;
    }
    processRawPopMime(mime);
    return true;
}

Email2 *Pop3::treeFromTransfer(DataBuffer &transfer, bool autoUnwrap, SystemCerts *certs, LogBase &log)
{
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c)
        return nullptr;
    // The tree holds the only lasting reference to the new state.
    c->incRefCount();
    Email2 *tree = Email2::createFromPop3(*c, transfer, autoUnwrap, certs, log);
    // Gives up this function's own reference. If no tree was made, nothing else holds the state
    // and it is released here.
    c->decRefCount();
    return tree;
}

ClsEmail *Pop3::createEmailObject(DataBuffer &transfer, bool autoUnwrap, SystemCerts *certs, LogBase &log)
{
    Email2 *tree = treeFromTransfer(transfer, autoUnwrap, certs, log);
    return tree ? ClsEmail::createNewClsEm(tree) : nullptr;
}

ClsEmail *Pop3::headerEmail(DataBuffer &transfer, int msgNum, LogBase &log)
{
    SystemCerts *certs = SystemCerts::createNewRcObject();
    if (!certs)
        return nullptr;
    // The reference keeps the certificate store alive during the call; the matching decRefCount
    // lets it go whether or not an e-mail was made.
    certs->incRefCount();
    ClsEmail *e = rawMimeToEmail(transfer, true, msgNum, false, certs, log);
    certs->decRefCount();
    return e;
}

// Builds the e-mail and corrects the fields that the program itself relies on. A message could
// arrive with such fields of its own, so they are removed or overwritten from what this session
// knows.
ClsEmail *Pop3::rawMimeToEmail(DataBuffer &transfer, bool headerOnly, int msgNum, bool autoUnwrap,
                               SystemCerts *certs, LogBase &log)
{
    LogContextExitor ctx(log, "rawMimeToEmail");
    Email2 *tree = treeFromTransfer(transfer, autoUnwrap, certs, log);
    if (!tree)
        return nullptr;
    // "VMX-" fields steer the mail manager's sending (a distribution-list file, extra Bcc
    // recipients): a downloaded message never brings its own.
    tree->removeFieldsBeginningWith("VMX-");
    if (headerOnly)
        tree->setHeaderField("VMZ-HeaderOnly", "true", log);
    else
        tree->removeHeaderField("VMZ-HeaderOnly", log);
    tree->setIdOnServer(msgNum);
    // A header download does not show the size of the whole message, so it is taken from the
    // listing. Without a known size above 0 no field is set.
    if (headerOnly) {
        int size = lookupSize(msgNum);
        if (size > 0) {
            StringBuffer z;
            z.append(size);
            tree->setHeaderField("VMZ-Size", z.getString(), log);
        }
    }
    StringBuffer cached, own;
    if (lookupUidl(msgNum, cached)) {
        tree->getUidlUtf8(own);
        // The server's UIDL wins over an X-UIDL field that came with the message; an equal one is
        // left as it is.
        if (!own.equals(cached))
            tree->setHeaderField("X-UIDL", cached.getString(), log);
    }
    return ClsEmail::createNewClsEm(tree);
}

// Reports one downloaded message to the application. Without a monitor, an event object or an
// e-mail tree it does nothing, so callers need no checks for these. The strings passed are locals
// and end with this call.
void Pop3::fireEmailReceived(ClsEmail &email, ProgressMonitor *pm, LogBase &log)
{
    if (!pm)
        return;
    ProgressEvent *ev = pm->getProgEvent_CAREFUL();
    Email2 *e = email.get_email2_careful();
    if (!ev || !e)
        return;
    StringBuffer subject, fromAddr, fromName, returnPath, date, uidl;
    e->getSubjectUtf8(subject);
    e->getFromAddrUtf8(fromAddr);
    e->getFromNameUtf8(fromName);
    e->getHeaderFieldUtf8("return-path", returnPath);
    e->getHeaderFieldUtf8("date", date);
    e->getUidlUtf8(uidl);
    (void)log;
    ev->pevEmailReceived(subject.getString(), fromAddr.getString(), fromName.getString(), returnPath.getString(),
                         date.getString(), uidl.getString(), (int)e->getEmailSize());
}

// Downloads a whole message by number and returns null on any failure. The event is fired only
// once the object exists.
ClsEmail *Pop3::fetchSingleFull(int msgNum, bool autoUnwrap, SystemCerts &certs, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "fetchSingleFull");
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return nullptr;
    }
    DataBuffer transfer;
    if (!retrInner2(msgNum, false, 0, transfer, sp, log)) {
        log.LogError("Failed to fetch POP3 email");
        log.LogDataLong("msgNum", msgNum);
        return nullptr;
    }
    ClsEmail *e = rawMimeToEmail(transfer, false, msgNum, autoUnwrap, &certs, log);
    if (e)
        fireEmailReceived(*e, sp.getPm(), log);
    return e;
}

ClsEmail *Pop3::fetchSingleHeader(int numBodyLines, int msgNum, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "fetchSingleHeader");
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return nullptr;
    }
    ProgressMonitor *pm = sp.getPm();
    // Percent reporting is off during the transfer only and is restored before the result is
    // checked, so both outcomes leave it as it was.
    bool saved = turnOffPercentComplete(pm);
    DataBuffer transfer;
    bool ok = retrInner2(msgNum, true, numBodyLines, transfer, sp, log);
    restorePercentComplete(saved, pm);
    if (!ok) {
        log.LogDataLong("FailedMsgNum", msgNum);
        return nullptr;
    }
    ClsEmail *e = headerEmail(transfer, msgNum, log);
    if (e)
        fireEmailReceived(*e, pm, log);
    return e;
}

// Returns the headers of a range, or of the whole mailbox, as one bundle. It is all or nothing:
// one failed message discards the bundle and gives null. An empty mailbox gives an empty bundle.
ClsEmailBundle *Pop3::fetchHeaders(int numBodyLines, bool allHeaders, int first, int last, SocketParams &sp,
                                   LogBase &log)
{
    log.LogDataLong("numBodyLines", numBodyLines);
    log.LogDataBool("allHeaders", allHeaders);
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return nullptr;
    }
    int count = getMailboxCount(sp, log);
    if (count < 0)
        return nullptr;
    // The bounds are fitted to the mailbox: with 10 messages, 4 to 20 becomes 4 to 10, and 8 to 3
    // becomes 3 to 3. With none, last ends up as 0, which is harmless because the function returns
    // before the range is used.
    if (last < 1)
        last = 1;
    if (last > count)
        last = count;
    if (first < 1)
        first = 1;
    int start = allHeaders ? 1 : (first < last ? first : last);
    int end = allHeaders ? count : last;
    ClsEmailBundle *bundle = ClsEmailBundle::createNewCls();
    if (!bundle)
        return nullptr;
    if (count == 0) {
        log.LogInfo("The mailbox is empty");
        return bundle;
    }
    log.LogDataLong("startNum", start);
    log.LogDataLong("endNum", end);
    ProgressMonitor *pm = sp.getPm();
    // Ten units for sending and ten for receiving make the 20 per command counted in the total
    // below. Five messages with both listings needed come to 140. The units are set back to 0
    // after the loop.
    m_sendProgressUnits = m_recvProgressUnits = 10;
    if (pm) {
        long long total = (long long)(end - start + 1) * 20;
        if (get_NeedsUidls())
            total += 20;
        if (get_NeedsSizes())
            total += 20;
        pm->progressReset(total, log);
    }
    bool ok = true;
    if (get_NeedsUidls()) {
        bool notSupported = false;
        // A server without UIDL is no reason to stop: the headers are then fetched without UIDLs.
        // Other failures end the operation.
        if (!getAllUidls(notSupported, nullptr, sp, log) && !notSupported)
            ok = false;
    }
    // The numbers come from the listing (checked against STAT), never from the count alone.
    ExtIntArray all, nums;
    // The order matters: mailboxMessages may fetch a new LIST, and listedBetween then reads the
    // flags that it set. "all" serves only the comparison with STAT.
    ok = ok && mailboxMessages(count, all, sp, log) && listedBetween(start, end, nums);
    for (int i = 0; ok && i < nums.getSize(); ++i) {
        int n = nums.elementAt(i);
        DataBuffer transfer;
        ClsEmail *e = nullptr;
        if (retrInner2(n, true, numBodyLines, transfer, sp, log))
            e = headerEmail(transfer, n, log);
        if (!e) {
            log.LogDataLong("FailedMsgNum", n);
            ok = false;
            break;
        }
        fireEmailReceived(*e, pm, log);
        // A refused e-mail is not held by the bundle, so it is deleted here. Clearing ok also ends
        // the loop.
        if (!bundle->injectEmail(e)) {
            e->deleteSelf();
            ok = false;
        }
    }
    // Runs after a failure as well, and uses up the units of messages that were skipped or not
    // reached.
    if (pm)
        pm->consumeRemaining(log);
    m_sendProgressUnits = m_recvProgressUnits = 0;
    if (!ok) {
        bundle->deleteSelf();
        return nullptr;
    }
    return bundle;
}

} // namespace velmora
