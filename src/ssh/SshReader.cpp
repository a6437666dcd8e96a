// The message reader: every wait for the server reads here. On the way it handles what the
// server may send at any time: IGNORE, DEBUG, USERAUTH_BANNER, GLOBAL_REQUEST (answered with
// REQUEST_FAILURE when a reply is wanted), DISCONNECT, and a KEXINIT with the rest of the key
// exchange it starts. Messages held back during a key exchange are read first.
//
// Channel messages (91 to 100) are applied to their channel (processChannelMsg) and handed to
// the caller with their channel number in m_lastChannelNum, also those of a channel other
// than m_channelNum.
#include "ssh/SshTransport.h"

#include <atomic>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "pubkey/SshMessage.h"
#include "system/Psdk.h"

namespace velmora {

// Warnings about a too-small total limit, at most ten per process.
static std::atomic<int> s_timeoutTooSmallCount(0);

// fetch_add returns the count before the increase, so the calls that see 0 to 9 log and the
// eleventh sees 10 and stays silent. sshReadMessage and readExpectedMessage share the counter.
static void warnTooSmall(const char *msg, LogBase &log)
{
    if (s_timeoutTooSmallCount.fetch_add(1) < 10)
        log.LogError(msg);
}

// The total limit of a read as sshRead_TooMuchTime applies it: below one second, 30 s.
static unsigned int totalWaitMs(unsigned int limit) { return limit < 1000 ? 30000 : limit; }

// The parse calls move pos from field to field: the type byte, the text, then the language tag.
// The number in the log text tells which field failed. Both outputs are cleared first, so nothing
// of an earlier banner is taken for this one.
bool SshTransport::parseBannerMsg(const DataBuffer &payload, XString &text, XString &lang, LogBase &log)
{
    unsigned int pos = 0;
    unsigned char t = 0;
    text.clear();
    lang.clear();
    if (!SshMessage::parseByte(payload, pos, t) || t != 53) {
        log.LogError("Error parsing banner message (1)");
        return false;
    }
    if (!SshMessage::parseUtf8(payload, pos, text)) {
        log.LogError("Error parsing banner message (2)");
        return false;
    }
    if (!SshMessage::parseUtf8(payload, pos, lang)) {
        log.LogError("Error parsing banner message (3)");
        return false;
    }
    return true;
}

// Reads the name and the reply flag; data specific to the request may follow and is left unread.
// wantReply starts as false, so a message that ends too early asks for no reply.
bool SshTransport::parseGlobalRequest(const DataBuffer &payload, XString &name, bool &wantReply, LogBase &log)
{
    unsigned int pos = 0;
    unsigned char t = 0;
    name.clear();
    wantReply = false;
    if (!SshMessage::parseByte(payload, pos, t) || t != 80) {
        log.LogError("Error parsing global request (1)");
        return false;
    }
    if (!SshMessage::parseUtf8(payload, pos, name)) {
        log.LogError("Error parsing global request (2)");
        return false;
    }
    if (!SshMessage::parseBool(payload, pos, wantReply)) {
        log.LogError("Error parsing global request (3)");
        return false;
    }
    return true;
}

// Reads the reason code and the description. The language tag that the protocol puts after them is
// not looked at, so a message without it still parses.
bool SshTransport::parseDisconnect(const DataBuffer &payload, unsigned int &code, StringBuffer &text, LogBase &log)
{
    unsigned int pos = 0;
    unsigned char t = 0;
    code = 0;
    text.clear();
    if (!SshMessage::parseByte(payload, pos, t) || t != 1) {
        log.LogError("Error parsing disconnect (1)");
        return false;
    }
    if (!SshMessage::parseUint32(payload, pos, code)) {
        log.LogError("Error parsing disconnect (2)");
        return false;
    }
    if (!SshMessage::parseString(payload, pos, text)) {
        log.LogError("Error parsing disconnect (3)");
        return false;
    }
    return true;
}

// A message that doesn't parse still ends the connection: just the stored reason and the session
// log depend on the parse.
void SshTransport::noteDisconnect(const DataBuffer &payload, SocketParams &sp, LogBase &log)
{
    log.LogInfo("Received DISCONNECT message");
    unsigned int code = 0;
    StringBuffer text;
    if (parseDisconnect(payload, code, text, log)) {
        m_disconnectReasonCode = code;
        m_disconnectReason.clear();
        m_disconnectReason.append(text);
        log.LogDataSb("DisconnectReason", text);
        toSessionLog("TRAN* Reason: ", text.getString(), "\r\n");
    }
    // A memory pipe has no socket to shut down.
    if (!m_memIn)
        m_endpoint.terminateEndpoint(m_idleTimeoutMs, nullptr, log, false);
    // Marks the failed read as a closed connection, which a caller can tell from a time-out.
    sp.m_closed = true;
}

// The number starts after the type byte, at offset 1: the bytes 5E 00 00 00 02 (type 94) give
// channel 2. A payload too short for it gives 0xFFFFFFFF, the value that stands for no channel.
unsigned int SshTransport::parseChannelNum(const DataBuffer &payload)
{
    unsigned int pos = 1, n = 0xFFFFFFFF;
    if (!SshMessage::parseUint32(payload, pos, n))
        return 0xFFFFFFFF;
    return n;
}

// Translates the object's idle limit into the form the reader uses, where 0 means a poll.
// kPollOnce therefore becomes 0, and the object's own 0 becomes 21600000 ms (6 hours), since
// passing it on as 0 would turn a long wait into a poll. Other values pass unchanged.
void SshTransport::setDefaultSshReadParamsTimeouts(SshReadParams &rp)
{
    if (m_idleTimeoutMs == TlsEndpoint::kPollOnce)
        rp.m_idleTimeoutMs = 0;
    else if (m_idleTimeoutMs == 0)
        rp.m_idleTimeoutMs = 21600000;
    else
        rp.m_idleTimeoutMs = m_idleTimeoutMs;
    rp.m_totalTimeoutMs_wf = m_readTimeoutMs;
    rp.m_idleTimeoutName = m_idleTimeoutName;
    rp.m_totalTimeoutName = m_readTimeoutName;
}

// The clock starts at the first call and runs on over later messages until someone sets
// m_startTick back to 0. The limit must be exceeded: with 60000, an elapsed time of 60000 ms goes
// on and 60001 ends the read. A limit of 0 would count as 30 s here, so both callers test for 0
// before calling.
bool SshTransport::sshRead_TooMuchTime(SshReadParams &rp, SocketParams &sp, LogBase &)
{
    if (rp.m_startTick == 0)
        rp.m_startTick = Psdk::getTickCount();
    const unsigned int limit = totalWaitMs(rp.m_totalTimeoutMs_wf);
    const unsigned int now = Psdk::getTickCount();
    if (now > rp.m_startTick && now - rp.m_startTick > limit) {
        sp.initFlags();
        sp.m_timedOut = true;
        return true;
    }
    return false;
}

bool SshTransport::pollDataAvailable(SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkSendIgnore(sp, log))
        return false;
    // Messages held back and bytes already taken from the socket count as data. The socket can be
    // silent while they wait, so asking it alone would miss them.
    if (m_deferredIn.getSize() || readAheadWaiting())
        return true;
    if (m_tunnel)
        return tunnelHasData();
    return m_endpoint.pollDataAvailable(sp, log);
}

// True means that the message type was dealt with, even if it didn't parse or the reply failed.
// Errors travel in sp, which is why sshReadMessage looks at sp afterwards and ignores the result.
bool SshTransport::sshRead_WasExtraneous(unsigned int type, DataBuffer &payload, SshReadParams &, SocketParams &sp,
                                         LogBase &log)
{
    sp.initFlags();
    switch (type) {
    case 2: return true;
    case 4:
        if (log.m_verboseLogging)
            log.LogInfo("[SSH] Received DEBUG message");
        return true;
    case 53: {
        log.LogInfo("[SSH] Received USERAUTH_BANNER");
        XString text, lang;
        if (parseBannerMsg(payload, text, lang, log)) {
            m_authBanner.copyFromX(text);
            if (sp.m_pm && !text.isEmpty())
                sp.m_pm->progressInfo("authBanner", text.getUtf8());
        }
        return true;
    }
    case 80: {
        log.LogInfo("[SSH] Received GLOBAL_REQUEST");
        XString name;
        bool want = false;
        // Without a readable reply flag it is unknown whether an answer is due, so none is sent.
        if (!parseGlobalRequest(payload, name, want, log))
            return true;
        log.LogDataX("GlobalRequestName", name);
        log.LogDataLong("WantReply", want ? 1 : 0);
        // Replies to global requests carry no request number and are matched by order. One sent
        // for a request that wanted none would be taken as the answer to another.
        if (want) {
            DataBuffer msg;
            msg.appendChar(82);
            if (!sendMessage("SSH2_MSG_REQUEST_FAILURE", nullptr, msg, sp, log))
                log.LogError("Error sending SSH2_MSG_REQUEST_FAILURE message to server");
        }
        return true;
    }
    default: return false;
    }
}

// Reads until there is a message the caller has to see, and handles the rest inside the loop. The
// results in rp are reset first, so they describe this call alone. False covers time-out, abort,
// disconnect and protocol errors; sp and the flags in rp tell them apart.
bool SshTransport::sshReadMessage(SshReadParams &rp, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    sp.initFlags();
    rp.m_receivedEof = rp.m_receivedClose = rp.m_receivedDisconnect = false;
    rp.m_msgType = 0;
    rp.m_lastChannelNum = 0xFFFFFFFF;
    if (rp.m_bLogDetail && rp.m_dbReturnPayload.getSize())
        log.LogInfo("m_dbReturnPayload is non-empty.");
    rp.m_dbReturnPayload.clear();
    if (rp.m_startTick == 0)
        rp.m_startTick = Psdk::getTickCount();
    DataBuffer payload;
    payload.ensureBuffer(65800);
    for (;;) {
        rp.m_msgType = 0;
        if (rp.m_totalTimeoutMs_wf == 5) {
            warnTooSmall("sshRp.m_totalTimeoutMs_wf is too small (1)", log);
            rp.m_totalTimeoutMs_wf = 30000;
        }
        // The total limit is applied here when a channel is set. For reads without a channel,
        // readExpectedMessage applies it around this call.
        if (rp.m_channelNum != 0xFFFFFFFF && rp.m_totalTimeoutMs_wf != 0 && sshRead_TooMuchTime(rp, sp, log))
            return false;
        if (!popDeferred(payload)) {
            const bool poll = rp.m_idleTimeoutMs == 0;
            if (!readRawPacket(payload, poll, poll ? TlsEndpoint::kPollOnceWaitMs : rp.m_idleTimeoutMs, sp, log)) {
                // A bare time-out is not logged here, because for a poll it is an ordinary
                // outcome. readExpectedMessage hands it to TimeoutReason.
                if (!sp.hasOnlyTimeout())
                    sp.logSocketResults("sshReadMessage", log);
                return false;
            }
        }
        // Checked after each message, so a server that keeps sending messages the loop handles
        // itself can't hold up an abort.
        if (sp.spAbortCheck(log)) {
            log.LogError("Aborted by app.");
            return false;
        }
        // An empty payload has no type byte to act on.
        if (payload.getSize() == 0)
            continue;
        ++rp.m_numMessagesRead;
        const unsigned int t = msgType(payload);
        char nb[16];
        if (!isChannelSpecificMsg((int)t))
            toSessionLog("TRAN< ", msgTypeName((int)t, nb, sizeof(nb)), "\r\n");
        switch (t) {
        case 20:
            log.LogInfo("Received KEXINIT from server...");
            if (!rekeyStart(payload, rp, sp, log)) {
                log.LogError("rekeyStart failed.");
                return false;
            }
            continue;
        // Type 31 has two meanings: the group in a group exchange, or the server's reply in the
        // other key exchanges. m_awaitingGexGroup tells which one is due.
        case 31:
            if (m_awaitingGexGroup ? !rekeyKexDhGexGroup(payload, rp, sp, log)
                                   : !rekeyKexDhReply(payload, rp, sp, log)) {
                log.LogError(m_awaitingGexGroup ? "rekeyKexDhGexGroup failed." : "rekeyKexDhReply failed.");
                return false;
            }
            continue;
        case 33:
            if (!rekeyKexDhReply(payload, rp, sp, log)) {
                log.LogError("rekeyKexDhReply failed.");
                return false;
            }
            continue;
        case 21:
            if (!rekeyNewKeys(payload, rp, sp, log)) {
                log.LogError("rekeyNewKeys failed.");
                return false;
            }
            // After an exchange begun by the server, reading simply goes on. When the flag is
            // false, the caller is waiting for the end of the exchange: it gets true with
            // m_msgType still 0, and the flag returns to its resting value, true.
            if (m_serverInitiatedKex)
                continue;
            m_serverInitiatedKex = true;
            return true;
        case 2:
        case 4:
        case 53:
        case 80:
            sshRead_WasExtraneous(t, payload, rp, sp, log);
            if (sp.hasAnyError())
                return false;
            continue;
        case 1:
            rp.m_receivedDisconnect = true;
            noteDisconnect(payload, sp, log);
            return false;
        default: break;
        }
        rp.m_msgType = t;
        if (!isChannelSpecificMsg((int)t)) {
            rp.m_dbReturnPayload.append(payload);
            return true;
        }
        rp.m_lastChannelNum = parseChannelNum(payload);
        if (log.m_verboseLogging && !rp.m_bLogDetail)
            log.LogDataUint32("channelNum", rp.m_lastChannelNum);
        // Open replies go to the waiting open (its channel is not in the pool yet); every other
        // channel message is applied to its channel's pool entry, whichever channel the caller
        // waits on, and the caller sees its type and channel number.
        if (t == 91 || t == 92 || !processChannelMsg(t, rp.m_lastChannelNum, payload, rp, sp, log)) {
            // False from processChannelMsg is not an error by itself. Without a protocol or socket
            // error, the message goes to the caller with its whole payload.
            if (rp.m_protocolError || sp.hasNonTimeoutError())
                return false;
            // Set again because processChannelMsg was given rp and may have changed it.
            rp.m_msgType = t;
            rp.m_lastChannelNum = parseChannelNum(payload);
            rp.m_dbReturnPayload.append(payload);
        }
        return true;
    }
}

// Wraps sshReadMessage with the total limit, which spans the messages skipped on the way: with a
// limit of 60000, a window adjustment every 10 s still ends the wait after about a minute. A total
// of 0 means no such limit.
bool SshTransport::readExpectedMessage(SshReadParams &rp, bool skipWindowAdjust, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    rp.m_msgType = 0;
    if (rp.m_startTick == 0)
        rp.m_startTick = Psdk::getTickCount();
    for (;;) {
        if (rp.m_totalTimeoutMs_wf == 5) {
            warnTooSmall("sshRp.m_totalTimeoutMs_wf is too small (2)", log);
            rp.m_totalTimeoutMs_wf = 30000;
        }
        if (rp.m_totalTimeoutMs_wf != 0 && sshRead_TooMuchTime(rp, sp, log)) {
            if (log.m_verboseLogging) {
                log.LogError("Too much time elapsed waiting for response.");
                log.LogDataUint32("totalTimeoutMs", rp.m_totalTimeoutMs_wf);
            }
            // Reports the limit that was applied: a setting of 500 is logged as 30000.
            TimeoutReason::logIfTimedOut(sp, log, totalWaitMs(rp.m_totalTimeoutMs_wf), "the server's reply",
                                         rp.m_totalTimeoutName);
            return false;
        }
        if (!sshReadMessage(rp, sp, log) || sp.hasAnyError()) {
            // A packet wait of 0 is a poll.
            TimeoutReason::logIfTimedOut(sp, log, rp.m_idleTimeoutMs, "the server's reply", rp.m_idleTimeoutName);
            return false;
        }
        // A skipped window adjustment has already been offered to its channel by sshReadMessage,
        // so dropping it here just spares the caller a wake-up.
        if (!skipWindowAdjust || rp.m_msgType != 93)
            return true;
    }
}

} // namespace velmora
