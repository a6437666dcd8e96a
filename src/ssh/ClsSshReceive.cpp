// ClsSsh: reading and polling channels, reading until a condition (CLOSE, EOF, exit status)
// or until a pattern appears, taking received data out of a channel, and the quick commands.
//
// Reading only adds to a channel's stdout and stderr buffers; the Get... methods take data
// out. A channel of a dropped connection keeps its buffers and stays readable.
//
// Pattern matching: a pattern with '*' is a wildcard pattern, wrapped in '*' at both ends,
// and matches when its literal pieces appear in the data in order; a pattern without '*' is
// a literal byte string. Both honour the case-sensitive flag (ASCII letters fold). Both are
// searched incrementally: each piece is looked for from where the previous search could no
// longer have missed it, so data arriving in small pieces is not scanned again and again.
#include <string.h>

#include <new>

#include "api/ClsStringArray.h"
#include "net/TimeoutReason.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshFrame.h"
#include "ssh/SshMatcher.h"
#include "ssh/SshTransport.h"
#include "system/Psdk.h"

namespace velmora {

SshChannel *ClsSsh::chkoutAny(int channel, LogBase &log)
{
    SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutChannel((unsigned int)channel);
    if (!ch)
        log.LogError("Channel is no longer open.");
    return ch;
}

bool ClsSsh::aborted(SocketParams &sp, LogBase &log)
{
    if (sp.m_aborted)
        return true;
    if (sp.m_pm && sp.m_pm->get_Aborted(log)) {
        sp.m_aborted = true;
        return true;
    }
    return false;
}

void ClsSsh::afterReadFlags(SshReadParams &rp, LogBase &log)
{
    if (rp.m_receivedDisconnect)
        m_channels.moveAllToDisconnected();
    else if (rp.m_receivedClose)
        m_channels.checkMoveClosed(log);
}

void ClsSsh::checkCleanupChannel(SshChannel &ch, LogBase &log)
{
    if (ch.m_receivedClose && ch.m_dataPickup.getSize() == 0 && ch.m_exDataPickup.getSize() == 0)
        m_channels.checkMoveClosed(log);
}

namespace {

unsigned int buffered(const SshChannel &ch) { return ch.m_dataPickup.getSize() + ch.m_exDataPickup.getSize(); }

// Marks the channel as waited on by a reader for the scope (see SshChannel::m_readerWaiting).
struct ReaderWaiting {
    explicit ReaderWaiting(SshChannel &ch) : m_ch(ch) { m_ch.m_readerWaiting = true; }
    ~ReaderWaiting() { m_ch.m_readerWaiting = false; }
    SshChannel &m_ch;
};

bool elapsedMoreThan(unsigned int start, unsigned int ms)
{
    const unsigned int now = Psdk::getTickCount();
    return now >= start && now - start > ms;
}

// What a read until a condition (1 CLOSE, 2 EOF, 4 exit status or signal) waits for.
const char *conditionText(unsigned int condition)
{
    if (condition & 4)
        return "the exit status, EOF or close of the channel";
    if (condition & 2)
        return "EOF or close on the channel";
    return "the channel to close";
}

} // namespace

// ---------------------------------------------------------------- plain reads

int ClsSsh::ChannelRead(int channel, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelRead", ev);
    f.log.LogDataLong("channelNum", channel);
    LogContextExitor ctx(f.log, "channelRead");
    if (!checkConnected2(false, f.log))
        return -1;
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return -1;
    SshChannelReturn ret(&m_channels, ch);
    if (ch->m_receivedClose || ch->m_disconnected) {
        logChannelStatus(*ch, f.log);
        return (int)buffered(*ch);
    }
    if (ch->m_receivedEof)
        logChannelStatus(*ch, f.log);
    SshReadParams rp;
    fillReadParams(rp);
    int result;
    if (m_transport->readChannelData((unsigned int)channel, rp, f.sp, f.log)) {
        result = (int)buffered(*ch);
    } else {
        TimeoutReason::logIfTimedOut(f.sp, f.log, rp.m_idleTimeoutMs, "channel data", kReadTimeoutName);
        handleReadFailure(f.sp, rp.m_receivedDisconnect, f.log);
        result = f.sp.hasOnlyTimeout() ? -2 : -1;
    }
    if (rp.m_receivedDisconnect || rp.m_receivedClose || rp.m_channelGone) {
        afterReadFlags(rp, f.log);
        if (rp.m_channelGone)
            f.log.LogError("Channel no longer exists.");
        if (result == 0)
            result = -1;
    }
    if (f.log.m_verboseLogging) {
        f.log.LogDataUint32("dataPickupSize", ch->m_dataPickup.getSize());
        f.log.LogDataUint32("extendedDataPickupSize", ch->m_exDataPickup.getSize());
    }
    f.log.LogDataLong("retval", result);
    return result;
}

int ClsSsh::ChannelReadAndPoll(int channel, int pollTimeoutMs, ProgressEvent *ev)
{
    return ChannelReadAndPoll2(channel, pollTimeoutMs, 0, ev);
}

int ClsSsh::ChannelReadAndPoll2(int channel, int pollTimeoutMs, int maxNumBytes, ProgressEvent *ev)
{
    ClsSshFrame f(*this, maxNumBytes ? "ChannelReadAndPoll2" : "ChannelReadAndPoll", ev);
    if (maxNumBytes)
        f.log.LogDataLong("maxNumBytes", maxNumBytes);
    LogContextExitor ctx(f.log, "channelReadAndPoll");
    if (!checkConnected2(false, f.log))
        return -1;
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return -1;
    SshChannelReturn ret(&m_channels, ch);
    const unsigned int maxBytes = maxNumBytes > 0 ? (unsigned int)maxNumBytes : 0;
    unsigned int n = buffered(*ch);
    if (ch->m_receivedClose || ch->m_disconnected || ch->m_receivedEof) {
        logChannelStatus(*ch, f.log);
        f.log.LogDataLong("retval", (long)n);
        return (int)n;
    }
    // After a successful read: whether the call ends now.
    auto ended = [&](SshReadParams &rp) -> bool {
        n = buffered(*ch);
        if (rp.m_receivedDisconnect || rp.m_receivedEof || rp.m_receivedClose || rp.m_channelGone) {
            afterReadFlags(rp, f.log);
            if (rp.m_channelGone)
                f.log.LogInfo("Channel no longer exists.");
            return true;
        }
        return maxBytes && n >= maxBytes;
    };
    if (n == 0) {
        SshReadParams rp;
        fillReadParams(rp);
        rp.m_idleTimeoutMs = mapReadTimeout((unsigned int)m_idleTimeoutMs);
        if (!m_transport->readChannelData((unsigned int)channel, rp, f.sp, f.log)) {
            const bool timeout = f.sp.hasOnlyTimeout();
            handleReadFailure(f.sp, rp.m_receivedDisconnect, f.log);
            f.log.LogError(timeout ? "Initial read timed out." : "Initial read failed.");
            if (timeout)
                TimeoutReason::logTimedOut(f.log, rp.m_idleTimeoutMs, "channel data", kIdleTimeoutName);
            return timeout ? -2 : -1;
        }
        if (ended(rp))
            return (int)n;
    }
    const unsigned int start = Psdk::getTickCount();
    bool sawEnd = false;
    while (m_transport && !sawEnd) {
        if (m_readTimeoutMs != 0 && elapsedMoreThan(start, (unsigned int)m_readTimeoutMs)) {
            f.log.LogError("readTimeoutMs exceeded.");
            f.log.LogDataLong("readTimeoutMs", m_readTimeoutMs);
            TimeoutReason::logTimedOut(f.log, (unsigned int)m_readTimeoutMs, "the channel data to stop",
                                       kReadTimeoutName);
            break;
        }
        SshReadParams rp;
        fillReadParams(rp);
        rp.m_idleTimeoutMs = pollTimeoutMs > 0 ? (unsigned int)pollTimeoutMs : 0;
        if (m_transport->readChannelData((unsigned int)channel, rp, f.sp, f.log)) {
            if (ended(rp))
                return (int)n;
            if (aborted(f.sp, f.log)) {
                f.log.LogInfo("Aborted by application.");
                return (int)buffered(*ch);
            }
            continue;
        }
        const bool timeout = f.sp.hasOnlyTimeout();
        handleReadFailure(f.sp, rp.m_receivedDisconnect, f.log);
        if (timeout) {
            if (f.log.m_verboseLogging)
                f.log.LogInfo("Normal (non-failure) poll timeout...");
            break;
        }
        if (aborted(f.sp, f.log)) {
            f.log.LogInfo("Aborted by application.");
            return (int)buffered(*ch);
        }
        f.log.LogError("Failed to read channel.");
        return -1;
    }
    n = buffered(*ch);
    if (ch->m_receivedClose || ch->m_receivedEof || ch->m_disconnected) {
        logChannelStatus(*ch, f.log);
        return (int)n;
    }
    const int result = n == 0 ? -2 : (int)n;
    f.log.LogDataLong("retval", result);
    return result;
}

int ClsSsh::ChannelPoll(int channel, int pollTimeoutMs, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelPoll", ev);
    if (!checkConnected2(false, f.log))
        return -1;
    if (f.log.m_verboseLogging) {
        f.log.LogDataLong("readTimeoutMs", m_readTimeoutMs);
        f.log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
        f.log.LogDataLong("channel", channel);
    }
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return -1;
    SshChannelReturn ret(&m_channels, ch);
    if (ch->m_receivedClose || ch->m_disconnected) {
        logChannelStatus(*ch, f.log);
        f.log.LogDataLong("retval", (long)buffered(*ch));
        return (int)buffered(*ch);
    }
    if (ch->m_receivedEof)
        logChannelStatus(*ch, f.log);
    SshReadParams rp;
    fillReadParams(rp);
    rp.m_idleTimeoutMs = pollTimeoutMs > 0 ? (unsigned int)pollTimeoutMs : 0;
    int result;
    if (m_transport->readChannelData((unsigned int)channel, rp, f.sp, f.log)) {
        if (rp.m_receivedEof)
            f.log.LogInfo("Received EOF");
        else if (rp.m_receivedClose)
            f.log.LogInfo("Received Close");
        else if (rp.m_channelGone)
            f.log.LogInfo("Channel no longer exists.");
        result = (int)buffered(*ch);
    } else {
        const bool timeout = f.sp.hasOnlyTimeout();
        handleReadFailure(f.sp, rp.m_receivedDisconnect, f.log);
        if (!timeout)
            f.log.LogError("ReadChannelData Failed");
        result = timeout ? -2 : -1;
    }
    if (rp.m_receivedDisconnect || rp.m_receivedClose) {
        afterReadFlags(rp, f.log);
        if (result == 0)
            result = -1;
    }
    if (f.log.m_verboseLogging)
        f.log.LogDataLong("retval", result);
    return result;
}

int ClsSsh::WaitForChannelMessage(int pollTimeoutMs, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "WaitForChannelMessage", ev);
    put_LastMethodSuccess(false);
    if (!checkConnected2(false, f.log))
        return -2;
    f.log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
    SshReadParams rp;
    rp.m_stderrToStdout = m_stderrToStdout;
    rp.m_idleTimeoutMs = pollTimeoutMs > 0 ? (unsigned int)pollTimeoutMs : 0;
    rp.m_totalTimeoutMs_wf = (unsigned int)m_readTimeoutMs;
    unsigned int num = 0xFFFFFFFF;
    const int r = m_transport->waitForChannelData(rp, num, f.sp, f.log);
    if (r == 1 && num != 0xFFFFFFFF) {
        f.log.LogDataUint32("channelNum", num);
        put_LastMethodSuccess(true);
        return (int)num;
    }
    if (r >= 0) {
        f.log.LogError("Timeout.");
        return -1;
    }
    handleReadFailure(f.sp, rp.m_receivedDisconnect, f.log);
    f.log.LogError("Error.");
    return -2;
}

// ---------------------------------------------------------------- until a condition

bool ClsSsh::channelReceiveUntilCondition(int channel, unsigned int condition, SshReadParams &rp, SocketParams &sp,
                                          LogBase &log)
{
    LogContextExitor ctx(log, "channelReceiveUntilCondition");
    if (!checkConnected2(false, log)) {
        rp.m_receivedDisconnect = true;
        return false;
    }
    log.LogDataLong("channel", channel);
    if (log.m_verboseLogging)
        log.LogHex("bReturnOnCondition", condition);
    SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutChannel((unsigned int)channel);
    if (!ch) {
        rp.m_channelGone = true;
        log.LogError("Channel is no longer open.");
        return false;
    }
    SshChannelReturn ret(&m_channels, ch);
    rp.m_receivedClose = ch->m_receivedClose;
    rp.m_receivedEof = ch->m_receivedEof;
    rp.m_receivedExitStatus = ch->m_receivedExitStatus;
    rp.m_receivedExitSignal = ch->m_receivedExitSignal;
    if (log.m_verboseLogging) {
        LogContextExitor c2(log, "priorToReading");
        logChannelStatus(*ch, log);
        log.LogDataUint32("numBytesAvailable", buffered(*ch));
    }
    if (ch->m_receivedClose) {
        log.LogInfo("Channel already closed.");
        return true;
    }
    if (ch->m_disconnected) {
        log.LogInfo("Channel already disconnected.");
        return true;
    }
    if ((condition & 4) && (ch->m_receivedExitStatus || ch->m_receivedExitSignal)) {
        log.LogInfo("Already received exit signal or status.");
        return true;
    }
    if ((condition & 2) && ch->m_receivedEof) {
        log.LogInfo("Already received EOF.");
        return true;
    }
    ReaderWaiting waiting(*ch);
    const unsigned int start = Psdk::getTickCount();
    const unsigned int packetWait = mapReadTimeout((unsigned int)m_readTimeoutMs);
    for (;;) {
        if (m_readTimeoutMs != 0 && elapsedMoreThan(start, (unsigned int)m_readTimeoutMs)) {
            afterReadFlags(rp, log);
            log.LogError("readTimeoutMs exceeded.");
            TimeoutReason::logTimedOut(log, (unsigned int)m_readTimeoutMs, conditionText(condition), kReadTimeoutName);
            log.LogError("Failed.");
            return false;
        }
        rp.m_idleTimeoutMs = packetWait;
        rp.m_totalTimeoutMs_wf = (unsigned int)m_readTimeoutMs;
        rp.m_channelNum = (unsigned int)channel;
        rp.m_stderrToStdout = m_stderrToStdout;
        const bool ok = m_transport && m_transport->readChannelData((unsigned int)channel, rp, sp, log);
        const bool timeout = !ok && sp.hasOnlyTimeout();
        if (!ok)
            handleReadFailure(sp, rp.m_receivedDisconnect, log);
        // An abort or a broken connection ends the wait without the condition.
        if (aborted(sp, log) || (!ok && !timeout) || !m_transport) {
            afterReadFlags(rp, log);
            if (aborted(sp, log))
                log.LogError("Aborted by application.");
            log.LogError("Failed.");
            return false;
        }
        if (rp.m_receivedClose) {
            afterReadFlags(rp, log);
            return ok;
        }
        if (rp.m_receivedDisconnect || rp.m_channelGone) {
            afterReadFlags(rp, log);
            log.LogError("Failed.");
            return false;
        }
        if ((condition & 4) && (rp.m_receivedExitStatus || rp.m_receivedExitSignal)) {
            log.LogInfo("Received exit signal or status.");
            return ok;
        }
        if ((condition & 2) && rp.m_receivedEof) {
            log.LogInfo("Received EOF.");
            return ok;
        }
        if (!ok) {
            TimeoutReason::logTimedOut(log, packetWait, conditionText(condition), kReadTimeoutName);
            log.LogError("Failed.");
            return false;
        }
    }
}

bool ClsSsh::ChannelReceiveToClose(int channel, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelReceiveToClose", ev);
    SshReadParams rp;
    const bool ok = channelReceiveUntilCondition(channel, 1, rp, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- until a pattern

bool ClsSsh::prepareMatcher(XString &pattern, XString &charset, bool caseSensitive, SshMatcher &m, LogBase &log)
{
    XString cs;
    cs.copyFromX(charset);
    StringBuffer name;
    name.append(cs.getUtf8());
    name.trim2();
    name.toLowerCase();
    if (name.getSize() == 0)
        name.append("ansi");
    else if (name.equals("unicode")) {
        name.clear();
        name.append("utf-8");
    }
    XString charsetName;
    charsetName.setFromSbUtf8(name);
    DataBuffer bytes;
    if (!prepInputString2(charsetName, pattern, bytes, false, false, log))
        return false;
    m.caseSensitive = caseSensitive;
    m.wildcard = bytes.containsChar('*');
    if (m.wildcard) {
        if (!bytes.beginsWith((const unsigned char *)"*", 1))
            bytes.prepend("*", 1);
        if (!bytes.endsWithStr("*"))
            bytes.appendChar('*');
    }
    m.bytes.takeData(bytes);
    m.split();
    return true;
}

bool ClsSsh::receiveUntilMatch(int channel, SshMatcher *const *matchers, int numMatchers, SocketParams &sp,
                               LogBase &log)
{
    SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutChannel((unsigned int)channel);
    if (!ch) {
        log.LogError("Channel is no longer open.");
        return false;
    }
    SshChannelReturn ret(&m_channels, ch);
    ReaderWaiting waiting(*ch);
    const unsigned int start = Psdk::getTickCount();
    bool sawEnd = false;
    for (;;) {
        if (m_readTimeoutMs != 0 && elapsedMoreThan(start, (unsigned int)m_readTimeoutMs)) {
            log.LogError("readTimeoutMs exceeded.");
            log.LogDataLong("readTimeoutMs", m_readTimeoutMs);
            TimeoutReason::logTimedOut(log, (unsigned int)m_readTimeoutMs, "the expected text on the channel",
                                       kReadTimeoutName);
            return false;
        }
        for (int i = 0; i < numMatchers; ++i) {
            if (matchers[i]->search(ch->m_dataPickup, 0) || matchers[i]->search(ch->m_exDataPickup, 1)) {
                log.LogDataLong("matchedPattern", i);
                return true;
            }
        }
        // Nothing buffered matches: a channel that will send no more data cannot match later.
        // An exit status is not such an end: data may still follow it until EOF.
        if (sawEnd || ch->m_receivedEof || ch->m_receivedClose || ch->m_disconnected || !m_transport) {
            log.LogDataUint32("numBytesAvailable", buffered(*ch));
            logChannelStatus(*ch, log);
            return false;
        }
        SshReadParams rp;
        fillReadParams(rp);
        const bool ok = m_transport->readChannelData((unsigned int)channel, rp, sp, log);
        if (!ok || aborted(sp, log)) {
            if (!ok)
                TimeoutReason::logIfTimedOut(sp, log, rp.m_idleTimeoutMs, "the expected text on the channel",
                                             kReadTimeoutName);
            handleReadFailure(sp, rp.m_receivedDisconnect, log);
            afterReadFlags(rp, log);
            if (aborted(sp, log)) {
                log.LogError("Aborted by application.");
                // What arrived with the last read may hold the match.
                for (int i = 0; i < numMatchers; ++i)
                    if (matchers[i]->search(ch->m_dataPickup, 0) || matchers[i]->search(ch->m_exDataPickup, 1))
                        return true;
            }
            return false;
        }
        if (rp.m_receivedDisconnect || rp.m_receivedClose || rp.m_receivedEof || rp.m_channelGone) {
            afterReadFlags(rp, log);
            sawEnd = true;
        }
    }
}

bool ClsSsh::ChannelReceiveUntilMatch(int channel, XString &pattern, XString &charset, bool caseSensitive,
                                      ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelReceiveUntilMatch", ev);
    LogContextExitor ctx(f.log, "channelReceiveUntilMatch");
    bool ok = false;
    if (checkConnected2(false, f.log)) {
        f.log.LogDataLong("channel", channel);
        f.log.LogDataX("matchPattern", pattern);
        f.log.LogDataX("charset", charset);
        f.log.LogDataBool("caseSensitive", caseSensitive);
        SshMatcher m;
        if (prepareMatcher(pattern, charset, caseSensitive, m, f.log)) {
            SshMatcher *list[1] = {&m};
            ok = receiveUntilMatch(channel, list, 1, f.sp, f.log);
        }
        if (!ok)
            f.log.LogError("Failed to receive until match.");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelReceiveUntilMatchN(int channel, ClsStringArray &patterns, XString &charset, bool caseSensitive,
                                       ProgressEvent *ev)
{
    ClsSshFrame f(*this, "ChannelReceiveUntilMatchN", ev);
    const int count = patterns.get_Count();
    if (count <= 0) {
        f.log.LogError("No patterns in string array object.");
        logSuccessFailure(false);
        return false;
    }
    if (!checkConnected2(false, f.log))
        return false;
    f.log.LogDataLong("channel", channel);
    f.log.LogDataBool("caseSensitive", caseSensitive);
    f.log.LogDataX("charset", charset);
    // Each pattern keeps its own kind: a literal stays literal beside a wildcard pattern.
    SshMatcher *list[64];
    const int n = count < 64 ? count : 64;
    if (count > 64)
        f.log.LogInfo("Only the first 64 patterns are used.");
    int made = 0;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        list[i] = new (std::nothrow) SshMatcher();
        if (!list[i]) {
            ok = false;
            break;
        }
        ++made;
        XString p;
        p.setFromUtf8(patterns.getStringUtf8(i));
        f.log.LogDataX("pattern", p);
        ok = prepareMatcher(p, charset, caseSensitive, *list[i], f.log);
    }
    if (ok)
        ok = receiveUntilMatch(channel, list, n, f.sp, f.log);
    for (int i = 0; i < made; ++i)
        delete list[i];
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- taking received data

bool ClsSsh::GetReceivedData(int channel, DataBuffer &out)
{
    ClsSshLocalFrame f(*this, "GetReceivedData");
    LogContextExitor ctx(f.log, "getReceivedData");
    out.clear();
    SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutChannel((unsigned int)channel);
    if (!ch) {
        f.log.LogDataLong("channel", channel);
        f.log.LogError("Channel is no longer open.");
        logSuccessFailure(false);
        return false;
    }
    SshChannelReturn ret(&m_channels, ch);
    out.takeData(ch->m_dataPickup);
    if (f.log.m_verboseLogging)
        f.log.LogDataUint32("numBytes", out.getSize());
    checkCleanupChannel(*ch, f.log);
    return true;
}

bool ClsSsh::GetReceivedDataN(int channel, int count, DataBuffer &out)
{
    ClsSshLocalFrame f(*this, "GetReceivedDataN");
    out.clear();
    f.log.LogDataLong("channel", channel);
    f.log.LogDataLong("numBytes", count);
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channels, ch);
    const unsigned int avail = ch->m_dataPickup.getSize();
    f.log.LogDataUint32("numBytesAvailable", avail);
    const unsigned int want = count < 0 ? 0 : (unsigned int)count;
    if (want >= avail) {
        out.takeData(ch->m_dataPickup);
    } else {
        out.append(ch->m_dataPickup.getData2(), want);
        ch->m_dataPickup.removeHead(want);
    }
    checkCleanupChannel(*ch, f.log);
    return true;
}

int ClsSsh::GetReceivedNumBytes(int channel)
{
    ClsSshLocalFrame f(*this, "GetReceivedNumBytes");
    f.log.LogDataLong("channel", channel);
    return getReceivedNumBytes(channel, f.log);
}

bool ClsSsh::GetReceivedText(int channel, XString &charset, XString &out)
{
    ClsSshLocalFrame f(*this, "GetReceivedText");
    out.clear();
    if (f.log.m_verboseLogging) {
        f.log.LogDataLong("channel", channel);
        f.log.LogDataX("charset", charset);
    }
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channels, ch);
    if (m_stripColorCodes)
        ch->m_dataPickup.stripTerminalColorCodes();
    if (f.log.m_verboseLogging)
        f.log.LogDataUint32("numBytes", ch->m_dataPickup.getSize());
    out.takeFromEncodingDb(ch->m_dataPickup, charset.getUtf8());
    ch->m_dataPickup.clear();
    checkCleanupChannel(*ch, f.log);
    return true;
}

bool ClsSsh::GetReceivedTextS(int channel, XString &substr, XString &charset, XString &out)
{
    ClsSshLocalFrame f(*this, "GetReceivedTextS");
    out.clear();
    if (f.log.m_verboseLogging) {
        f.log.LogDataLong("channel", channel);
        f.log.LogDataX("substr", substr);
        f.log.LogDataX("charset", charset);
    }
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channels, ch);
    DataBuffer sub;
    if (!prepInputString2(charset, substr, sub, false, false, f.log))
        return false;
    if (m_stripColorCodes)
        ch->m_dataPickup.stripTerminalColorCodes();
    if (sub.getSize() == 0) {
        f.log.LogError("Invalid substring or charset.");
        return false;
    }
    const unsigned char *hit = DataBuffer::findBytes2(ch->m_dataPickup.getData2(), ch->m_dataPickup.getSize(),
                                                      sub.getData2(), sub.getSize());
    if (hit) {
        const unsigned int end = (unsigned int)(hit - ch->m_dataPickup.getData2()) + sub.getSize();
        DataBuffer head;
        head.append(ch->m_dataPickup.getData2(), end);
        ch->m_dataPickup.removeHead(end);
        out.takeFromEncodingDb(head, charset.getUtf8());
        checkCleanupChannel(*ch, f.log);
    }
    return true;
}

bool ClsSsh::PeekReceivedText(int channel, XString &charset, XString &out)
{
    ClsSshLocalFrame f(*this, "PeekReceivedText");
    out.clear();
    f.log.LogDataLong("channel", channel);
    f.log.LogDataX("charset", charset);
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channels, ch);
    f.log.LogDataUint32("numBytes", ch->m_dataPickup.getSize());
    out.appendFromEncodingDb(ch->m_dataPickup, charset.getUtf8());
    return true;
}

bool ClsSsh::GetReceivedStderr(int channel, DataBuffer &out)
{
    ClsSshLocalFrame f(*this, "GetReceivedStderr");
    out.clear();
    f.log.LogDataLong("channel", channel);
    SshChannel *ch = channel < 0 ? nullptr : m_channels.chkoutChannel((unsigned int)channel);
    if (!ch) {
        f.log.LogInfo("Channel is no longer open.");
        return true;
    }
    SshChannelReturn ret(&m_channels, ch);
    out.takeData(ch->m_exDataPickup);
    checkCleanupChannel(*ch, f.log);
    return true;
}

bool ClsSsh::GetReceivedStderrText(int channel, XString &charset, XString &out)
{
    ClsSshLocalFrame f(*this, "GetReceivedStderrText");
    out.clear();
    f.log.LogDataLong("channel", channel);
    f.log.LogDataX("charset", charset);
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channels, ch);
    f.log.LogDataUint32("numBytes", ch->m_exDataPickup.getSize());
    out.takeFromEncodingDb(ch->m_exDataPickup, charset.getUtf8());
    ch->m_exDataPickup.clear();
    checkCleanupChannel(*ch, f.log);
    return true;
}

namespace {

// A flag of a channel by its number; false with the reason for an unknown channel.
template <class Read>
bool channelFlag(ChannelPool2 &pool, int channel, LogBase &log, Read read)
{
    SshChannel *ch = channel < 0 ? nullptr : pool.chkoutChannel((unsigned int)channel);
    if (!ch) {
        log.LogError("Channel is no longer open.");
        log.LogDataLong("channel", channel);
        return false;
    }
    const bool b = read(*ch);
    pool.returnSshChannel(ch);
    return b;
}

} // namespace

bool ClsSsh::ChannelReceivedClose(int channel)
{
    ClsSshLocalFrame f(*this, "ChannelReceivedClose");
    LogContextExitor ctx(f.log, "channelReceivedClose");
    return channelFlag(m_channels, channel, f.log, [](SshChannel &c) { return c.m_receivedClose; });
}

bool ClsSsh::ChannelReceivedEof(int channel)
{
    ClsSshLocalFrame f(*this, "ChannelReceivedEof");
    LogContextExitor ctx(f.log, "channelReceivedEof");
    const bool b = channelFlag(m_channels, channel, f.log, [](SshChannel &c) { return c.m_receivedEof; });
    if (f.log.m_verboseLogging)
        f.log.LogDataBool("receivedEof", b);
    return b;
}

bool ClsSsh::ChannelReceivedExitStatus(int channel)
{
    ClsSshLocalFrame f(*this, "ChannelReceivedExitStatus");
    f.log.LogDataLong("channel", channel);
    const bool b = channelFlag(m_channels, channel, f.log, [](SshChannel &c) { return c.m_receivedExitStatus; });
    f.log.LogDataBool("receivedExitStatus", b);
    return b;
}

int ClsSsh::GetChannelExitStatus(int channel)
{
    ClsSshLocalFrame f(*this, "GetChannelExitStatus");
    f.log.LogDataLong("channel", channel);
    SshChannel *ch = chkoutAny(channel, f.log);
    if (!ch)
        return 0;
    int status = 0;
    if (!ch->m_receivedExitStatus)
        f.log.LogError("Exit status has not yet been received.");
    else
        status = (int)ch->m_exitStatus;
    m_channels.returnSshChannel(ch);
    f.log.LogDataLong("exitStatus", status);
    return status;
}

// ---------------------------------------------------------------- quick commands

bool ClsSsh::QuickCommand(XString &command, XString &charset, XString &out, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "QuickCommand", ev);
    out.clear();
    const int num = openSessionChannel(f.sp, f.log);
    if (num < 0) {
        logSuccessFailure(false);
        return false;
    }
    f.log.LogDataLong("channel", num);
    if (!sendReqExec(num, command, f.sp, f.log)) {
        logSuccessFailure(false);
        return false;
    }
    // The output is collected as it arrives, so that the channel's window keeps opening
    // however much the command writes.
    DataBuffer collected;
    DataBuffer *const errOut = m_stderrToStdout ? &collected : nullptr;
    SshReadParams rp;
    rp.m_dataOut = &collected;
    rp.m_stderrOut = errOut;
    bool ok = channelReceiveUntilCondition(num, 7, rp, f.sp, f.log);
    if (ok && !rp.m_receivedEof && !rp.m_receivedClose) {
        f.log.LogInfo("Waiting for EOF...");
        SshReadParams rp2;
        rp2.m_dataOut = &collected;
        rp2.m_stderrOut = errOut;
        ok = channelReceiveUntilCondition(num, 3, rp2, f.sp, f.log);
    }
    f.log.LogDataX("charset", charset);
    SshChannel *ch = m_channels.chkoutChannel((unsigned int)num);
    if (ch) {
        collected.append(ch->m_dataPickup);
        ch->m_dataPickup.clear();
        // The whole output has been taken: a channel with no stderr left to read holds
        // nothing more, so it is released here (a handle that runs many commands would
        // otherwise keep one record per command for as long as it lives).
        const bool drained = ch->m_exDataPickup.getSize() == 0;
        m_channels.returnSshChannel(ch);
        if (drained)
            m_channels.releaseChannel((unsigned int)num);
        m_channels.checkMoveClosed(f.log);
    }
    f.log.LogDataUint32("numOutputBytes", collected.getSize());
    out.takeFromEncodingDb(collected, charset.getUtf8());
    logSuccessFailure(ok);
    return ok;
}

int ClsSsh::QuickCmdSend(XString &command, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "QuickCmdSend", ev);
    const int num = openSessionChannel(f.sp, f.log);
    if (num < 0) {
        logSuccessFailure(false);
        return -1;
    }
    f.log.LogDataLong("channel", num);
    if (!sendReqExec(num, command, f.sp, f.log)) {
        logSuccessFailure(false);
        return -1;
    }
    for (int i = m_quickCmdChannels.getSize() - 1; i >= 0; --i)
        if (m_quickCmdChannels.elementAt(i) == num)
            m_quickCmdChannels.deleteAt(i);
    m_quickCmdChannels.append(num);
    if (SshChannel *ch = m_channels.chkoutChannel((unsigned int)num)) {
        ch->m_keepUntilReported = true;
        m_channels.returnSshChannel(ch);
    }
    logSuccessFailure(true);
    return num;
}

int ClsSsh::QuickCmdCheck(int pollTimeoutMs, ProgressEvent *ev)
{
    ClsSshFrame f(*this, "QuickCmdCheck", ev);
    if (m_quickCmdChannels.getSize() == 0) {
        f.log.LogError("No quick command channels exist.");
        return -2;
    }
    for (int i = m_quickCmdChannels.getSize() - 1; i >= 0; --i) {
        const int num = m_quickCmdChannels.elementAt(i);
        if (!m_channels.channelExists((unsigned int)num, f.log)) {
            f.log.LogError("Quick command channel does not exist.");
            f.log.LogDataLong("clientChannelNum", num);
            m_quickCmdChannels.deleteAt(i);
        }
    }
    if (m_quickCmdChannels.getSize() == 0) {
        f.log.LogError("No quick command channels exist..");
        return -2;
    }
    auto finished = [&]() -> int {
        unsigned int done = 0;
        if (!m_channels.findClosedOrDisonnectedInSet(m_quickCmdChannels, done))
            return -1;
        f.log.LogDataUint32("finishedChannelNum", done);
        if (SshChannel *ch = m_channels.chkoutChannel(done)) {
            ch->m_keepUntilReported = false;
            m_channels.returnSshChannel(ch);
        }
        for (int i = m_quickCmdChannels.getSize() - 1; i >= 0; --i)
            if ((unsigned int)m_quickCmdChannels.elementAt(i) == done)
                m_quickCmdChannels.deleteAt(i);
        f.log.LogDataLong("retval", (long)done);
        return (int)done;
    };
    int r = finished();
    if (r >= 0)
        return r;
    if (pollTimeoutMs != 0 && m_transport) {
        f.log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
        SshReadParams rp;
        rp.m_stderrToStdout = m_stderrToStdout;
        rp.m_idleTimeoutMs = pollTimeoutMs > 0 ? (unsigned int)pollTimeoutMs : 0;
        rp.m_totalTimeoutMs_wf = (unsigned int)m_readTimeoutMs;
        unsigned int num = 0xFFFFFFFF;
        const int w = m_transport->waitForChannelData(rp, num, f.sp, f.log);
        if (f.log.m_verboseLogging) {
            f.log.LogDataLong("waitForChannelData_retval", w);
            f.log.LogDataUint32("channelNum", num);
        }
        if (w == 1) {
            // Closed channels are not moved aside here: one without output would be gone
            // before it is reported.
            if (rp.m_receivedDisconnect)
                m_channels.moveAllToDisconnected();
            r = finished();
            if (r >= 0)
                return r;
        } else if (w < 0) {
            handleReadFailure(f.sp, rp.m_receivedDisconnect, f.log);
            return -2;
        }
    }
    f.log.LogDataLong("retval", -1);
    return -1;
}

int ClsSsh::QuickShell(ProgressEvent *ev)
{
    ClsSshFrame f(*this, "QuickShell", ev);
    const int num = openSessionChannel(f.sp, f.log);
    bool ok = num >= 0;
    if (ok) {
        f.log.LogDataLong("channel", num);
        if (!m_transport->m_serverVersion.containsSubstring("FlowSsh: WinSSHD")) {
            XString term;
            term.setFromUtf8("dumb");
            ok = sendReqPty(num, term, 80, 24, 0, 0, f.sp, f.log);
        }
        ok = ok && m_transport && sendReqShell(num, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok ? num : -1;
}

} // namespace velmora
