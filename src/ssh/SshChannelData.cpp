// Data flow over open channels (RFC 4254 sections 5.2 and 5.3): every channel message the
// reader hands over, the receive window we grant, sends within the server's window and packet
// size, the readers that wait for data or an end, and the close of a channel.
//
// Our receive window bounds what the server may send: data past it is a protocol error that
// ends the connection (section 5.2), and the window is topped up only while the channel's
// unread data stays below about two windows, so data nobody takes cannot grow without bound.
#include "ssh/SshTransport.h"

#include <atomic>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/SshMessage.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Sentinel for "no channel". As rp.m_channelNum it matches no real channel in processChannelMsg,
// so incoming data goes to each channel's own pickups and not to the caller's buffers.
const unsigned int kNoChannel = 0xFFFFFFFF;
// The window is topped up once this little of it remains.
const unsigned int kWindowLowMark = 131072;
// Limit on how long a send may sit at a zero server window. It is compared between reads that each
// have a 100 ms idle timeout, so the wait can run slightly past it.
const unsigned int kWindowWaitMs = 60000;

// Shared by all transports in the process. It is atomic because each transport runs under its own
// lock, which does not protect a counter common to them all.
std::atomic<int> s_timeoutTooSmallErrorCount(0);

// Replaces a total timeout of exactly 5 with 30000; other values pass through unchanged, including
// 0, which the readers take as no total limit. The first ten replacements in the process are
// logged, later ones happen silently.
void fixTooSmallTimeout(SshReadParams &rp, const char *msg, LogBase &log)
{
    if (rp.m_totalTimeoutMs_wf != 5)
        return;
    if (s_timeoutTooSmallErrorCount.fetch_add(1) < 10)
        log.LogError(msg);
    rp.m_totalTimeoutMs_wf = 30000;
}

// Appends src to dest and leaves src empty. Data already in dest keeps its place in front, so
// bytes stay in arrival order. Emptying src matters beyond reuse: windowTopUpDue counts what is
// left in the pickups as unread.
void moveInto(DataBuffer &src, DataBuffer &dest)
{
    if (dest.getSize() == 0)
        dest.takeData(src);
    else
        dest.append(src);
    src.clear();
}

bool containsNoCase(const StringBuffer &s, const char *needle)
{
    // Lowercases a copy, because the caller still needs the request type as the server spelled it.
    StringBuffer lower;
    lower.append(s);
    lower.toLowerCase();
    return lower.containsSubstring(needle);
}

// Fresh read parameters for a wait inside a send: any channel, poll, the caller's limits.
void initWaitParams(const SshReadParams &caller, SshReadParams &rp)
{
    // With no channel named, data that arrives during the send is kept in the channels' pickups
    // for a later readChannelData2 and is not lost to the sender.
    rp.m_channelNum = kNoChannel;
    rp.m_idleTimeoutMs = 0;
    rp.m_totalTimeoutMs_wf = caller.m_totalTimeoutMs_wf;
    rp.m_bLogDetail = caller.m_bLogDetail;
    rp.m_stderrToStdout = caller.m_stderrToStdout;
}

// One message read while a send waits for the server's window: false, with the reason logged,
// when the application aborted, the connection failed, or the server disconnected or closed
// the channel; read tells whether a message came (a timeout is not a failure here).
bool readWhileWaitingForWindow(SshTransport &t, SshReadParams &rp, bool &read, SocketParams &sp, LogBase &log)
{
    read = t.sshReadMessage(rp, sp, log);
    if (sp.spAbortCheck(log)) {
        log.LogError("aborted by user application.");
        return false;
    }
    // A read that ended in nothing but a timeout falls through and returns true with read false,
    // so the caller decides whether to go on waiting. Any other failed read stops the send.
    if (!read && !sp.hasOnlyTimeout()) {
        sp.logSocketResults("sshWindowAdjust1", log);
        return false;
    }
    if (rp.m_receivedDisconnect) {
        log.LogError("Received DISCONNECT");
        return false;
    }
    if (rp.m_receivedClose) {
        log.LogError("Received CHANNEL_CLOSE");
        return false;
    }
    return true;
}

// The channel a send goes to, checked out of the pool (null, with the reason logged).
SshChannel *chkoutSendChannel(ChannelPool &pool, unsigned int channelNum, LogBase &log)
{
    if (channelNum == kNoChannel) {
        log.LogError("No SSH channel.");
        return nullptr;
    }
    SshChannel *ch = pool.chkoutChannel(channelNum);
    if (!ch) {
        log.LogError("Channel not found.");
        log.LogDataUint32("clientChannelNum", channelNum);
    }
    return ch;
}

// The session-log text of a CHANNEL_DATA send.
void dataDetail(unsigned int channelNum, unsigned int numBytes, StringBuffer &out)
{
    out.append("channel=");
    out.append(channelNum);
    out.append(" numBytes=");
    out.append(numBytes);
}

} // namespace

// Largest payload for one CHANNEL_DATA message. The hint is raised to at least 1024, capped by the
// server's packet size, then cut by 64 if it is larger than that. Hint 500 with server maximum
// 32768 gives 1024 - 64 = 960; hint 32768 gives 32704; a server maximum of 50 stays 50. The result
// is at least 1, so the send loop can always advance once the window is open.
unsigned int SshTransport::dataPieceSize(unsigned int maxPacketHint, unsigned int serverMaxPacket)
{
    unsigned int piece = maxPacketHint < 1024 ? 1024 : maxPacketHint;
    if (serverMaxPacket < piece)
        piece = serverMaxPacket;
    if (piece > 64)
        piece -= 64;
    return piece ? piece : 1;
}

unsigned int SshTransport::addWindow(unsigned int win, unsigned int add)
{
    // Saturates instead of wrapping. With win 0xFFFFFFF0 and add 0x20, the room left is 0xF, so
    // the result is 0xFFFFFFFF; a plain sum would wrap to 0x10 and make a huge window look nearly
    // closed.
    return add > 0xFFFFFFFFu - win ? 0xFFFFFFFFu : win + add;
}

// Appends the message's data to out, which may already hold earlier unread data, and sets n to the
// bytes this message added. If out grows from 100 to 140 bytes, n is 40; that is the amount
// charged to the receive window.
bool SshTransport::parseData(const DataBuffer &msg, unsigned int &channel, DataBuffer &out, unsigned int &n,
                             LogBase &log)
{
    unsigned int pos = 0;
    unsigned char t = 0;
    n = 0;
    if (!SshMessage::parseByte(msg, pos, t) || t != 94) {
        log.LogError("Parsing MSG_CHANNEL_DATA failed.");
        log.LogDataLong("mType", t);
        return false;
    }
    const unsigned int before = out.getSize();
    if (!SshMessage::parseUint32(msg, pos, channel) || !SshMessage::parseBinaryString(msg, pos, out, log))
        return false;
    n = out.getSize() - before;
    return true;
}

// Same contract as parseData, with the data type code read between the channel number and the
// data. It logs nothing itself; processChannelMsg reports the failure.
bool SshTransport::parseExtendedData(const DataBuffer &msg, unsigned int &channel, unsigned int &code,
                                     DataBuffer &out, unsigned int &n)
{
    LogNull nolog;
    unsigned int pos = 0;
    unsigned char t = 0;
    n = 0;
    if (!SshMessage::parseByte(msg, pos, t) || t != 95)
        return false;
    const unsigned int before = out.getSize();
    if (!SshMessage::parseUint32(msg, pos, channel) || !SshMessage::parseUint32(msg, pos, code) ||
        !SshMessage::parseBinaryString(msg, pos, out, nolog))
        return false;
    n = out.getSize() - before;
    return true;
}

// Reads the part common to all channel requests and leaves pos just after the want-reply flag. The
// caller continues from there with the fields of that request type, as processChannelMsg does for
// exit-status.
bool SshTransport::parseChannelRequest2(const DataBuffer &msg, unsigned int &pos, unsigned int &channel,
                                        StringBuffer &type, bool &wantReply)
{
    unsigned char t = 0;
    pos = 0;
    return SshMessage::parseByte(msg, pos, t) && t == 98 && SshMessage::parseUint32(msg, pos, channel) &&
           SshMessage::parseString(msg, pos, type) && SshMessage::parseBool(msg, pos, wantReply);
}

// Parses the message again from its first byte, since it keeps its own position. All three fields
// are read before the channel is touched, so a truncated message leaves the signal name, core flag
// and error text as they were.
bool SshTransport::parseExitSignal(DataBuffer &msg, SshChannel &ch, LogBase &log)
{
    LogContextExitor ctx(log, "parseExitSignal");
    unsigned int pos = 0, channel = 0;
    StringBuffer type;
    bool want = false;
    if (!parseChannelRequest2(msg, pos, channel, type, want))
        return false;
    StringBuffer name, err;
    bool core = false;
    if (!SshMessage::parseString(msg, pos, name) || !SshMessage::parseBool(msg, pos, core) ||
        !SshMessage::parseString(msg, pos, err))
        return false;
    log.LogDataUint32("channelNum", channel);
    log.LogDataSb("requestType", type);
    log.LogDataSb("signalName", name);
    log.LogDataLong("coreDumped", core ? 1 : 0);
    log.LogDataSb("errorMessage", err);
    ch.m_signalName.setString(name);
    ch.m_coreDumped = core;
    ch.m_errorMessage.setString(err);
    return true;
}

bool SshTransport::sendReqWindowAdjust(SshChannel &ch, SocketParams &sp, LogBase &log)
{
    // Also keeps the subtraction below from wrapping: the amount is computed only when the window
    // is under its initial size.
    if (ch.m_clientWinSize >= ch.m_clientInitialWindowSize)
        return true;
    // Restores the window to its initial size in one step. With an initial size of 1000000 and
    // 100000 left, the server is granted 900000. The amount must be taken before the next line
    // overwrites the old window.
    const unsigned int amount = ch.m_clientInitialWindowSize - ch.m_clientWinSize;
    ch.m_clientWinSize = ch.m_clientInitialWindowSize;
    DataBuffer msg;
    msg.appendChar(93);
    // The message carries the server's number for the channel, because the recipient's number goes
    // on the wire; the session log below uses ours.
    SshMessage::pack_uint32(ch.m_serverChannelNum, msg);
    SshMessage::pack_uint32(amount, msg);
    StringBuffer detail;
    if (m_keepSessionLog) {
        detail.append("channel=");
        detail.append(ch.m_clientChannelNum);
        detail.append(" amount=");
        detail.append(amount);
    }
    if (!sendMessage("WINDOW_ADJUST", detail.getString(), msg, sp, log)) {
        log.LogError("Error sending window-adjust request");
        return false;
    }
    return true;
}

// Tops the window up when it is low and the unread data of the channel is below two windows.
static bool windowTopUpDue(const SshChannel &ch)
{
    if (ch.m_clientWinSize > kWindowLowMark)
        return false;
    if (ch.m_readerWaiting)
        return true;
    // Computed in 64 bits so that neither the sum of both pickups nor the doubled window can wrap.
    // With an initial window of 200000 and the window low, 300000 unread bytes still allow a
    // top-up, while 400000 hold it back until a reader takes data.
    const unsigned long long unread = (unsigned long long)ch.m_dataPickup.getSize() + ch.m_exDataPickup.getSize();
    return unread < 2ull * ch.m_clientInitialWindowSize;
}

// Charges received bytes to the window and grants more if due. It returns true when no grant is
// needed, so false means that sending the WINDOW_ADJUST failed. The subtraction stops at 0 so it
// cannot wrap into a huge window.
bool SshTransport::adjustClientWindowSize(SshChannel &ch, unsigned int numBytes, SocketParams &sp, LogBase &log)
{
    ch.m_clientWinSize = numBytes > ch.m_clientWinSize ? 0 : ch.m_clientWinSize - numBytes;
    if (!windowTopUpDue(ch))
        return true;
    return sendReqWindowAdjust(ch, sp, log);
}

// Applies one channel message to its channel and records in rp what happened, which is how
// readChannelData2 decides whether its wait is over. State on the channel lasts across reads,
// while the flags in rp describe the current one. The caller must hold the transport's lock,
// because windows, flags and pickups change here.
bool SshTransport::processChannelMsg(unsigned int msgType, unsigned int channelNum, DataBuffer &payload,
                                     SshReadParams &rp, SocketParams &sp, LogBase &log)
{
    sp.initFlags();
    rp.m_msgType = msgType;
    rp.m_lastChannelNum = channelNum;
    SshChannel *ch = m_channelPool.chkoutChannel(channelNum);
    if (!ch) {
        log.LogError("Internal error: The SshChannel is missing.");
        log.LogError("process channel message failed");
        log.LogDataUint32("clientChannelNum", channelNum);
        return false;
    }
    // Returns the channel on every path out, including the early returns in the request case; a
    // channel left checked out could never be deleted by the pool.
    SshChannelReturn ret(&m_channelPool, ch);
    char nb[16];
    StringBuffer line;
    const bool keep = m_keepSessionLog;
    if (keep) {
        line.append(msgTypeName((int)msgType, nb, sizeof nb));
        line.append(": channel=");
        line.append(channelNum);
    }
    bool ok = true;
    switch (msgType) {
    case 93: {
        // Position 1 skips the message type byte, which the caller has already passed in as
        // msgType.
        unsigned int pos = 1, num = 0, add = 0;
        if (!SshMessage::parseUint32(payload, pos, num) || !SshMessage::parseUint32(payload, pos, add)) {
            log.LogError("Failed to parse WINDOW_ADJUST message.");
            rp.m_protocolError = true;
            ok = false;
            break;
        }
        ch->m_serverWinSize = addWindow(ch->m_serverWinSize, add);
        if (rp.m_bLogDetail) {
            log.LogDataUint32("adjustSize", add);
            log.LogDataUint32("serverWinSize", ch->m_serverWinSize);
        }
        if (keep) {
            line.append(" numBytes=");
            line.append(add);
        }
        break;
    }
    case 94:
    case 95: {
        unsigned int num = 0, code = 0, n = 0;
        // The caller's buffers take only the data of the channel it reads; another channel's
        // data stays in that channel's pickups.
        const bool callersChannel = channelNum == rp.m_channelNum;
        DataBuffer *const dataOut = callersChannel ? rp.m_dataOut : nullptr;
        DataBuffer *const stderrOut = callersChannel ? rp.m_stderrOut : nullptr;
        DataBuffer *dest = nullptr;
        // Normal data goes to the caller's buffer or else the channel's pickup. Extended data goes
        // to the caller's stderr buffer if there is one; otherwise m_stderrToStdout chooses
        // between the normal pickup and the separate one.
        if (msgType == 94)
            dest = dataOut ? dataOut : &ch->m_dataPickup;
        else if (stderrOut)
            dest = stderrOut;
        else
            dest = rp.m_stderrToStdout ? &ch->m_dataPickup : &ch->m_exDataPickup;
        const bool parsed =
            msgType == 94 ? parseData(payload, num, *dest, n, log) : parseExtendedData(payload, num, code, *dest, n);
        if (!parsed) {
            log.LogError(msgType == 94 ? "Failed to parse CHANNEL_DATA message." : "Failed to parse EXTENDED_DATA message.");
            rp.m_protocolError = true;
            ok = false;
            break;
        }
        if (msgType == 95 && rp.m_bLogDetail)
            log.LogInfo("Received extended data.");
        if (keep) {
            line.append(" payloadSize=");
            line.append(payload.getSize());
        }
        // The size is known only after parsing, so the data is already in dest when this is
        // checked. A message that exactly fills the window is allowed: with 1000 left, 1000 bytes
        // pass and 1001 end the connection. The check must precede adjustClientWindowSize, which
        // would clamp the excess to 0 and hide it.
        if (n > ch->m_clientWinSize) {
            // RFC 4254 section 5.2: the server may not send more than the window allows.
            log.LogError("Received more channel data than the window allows.");
            log.LogDataUint32("numBytes", n);
            log.LogDataUint32("clientWinSize", ch->m_clientWinSize);
            rp.m_protocolError = true;
            ok = false;
            break;
        }
        adjustClientWindowSize(*ch, n, sp, log);
        break;
    }
    case 96:
    case 97:
        if (msgType == 96) {
            ch->m_receivedEof = true;
            rp.m_receivedEof = true;
        } else {
            ch->m_receivedClose = true;
            rp.m_receivedClose = true;
        }
        rp.m_dbReturnPayload.clear();
        rp.m_dbReturnPayload.takeData(payload);
        // RFC 4254 section 5.3 requires a CLOSE in answer to a CLOSE. A channel with m_sentClose
        // set has already sent its own, and a second one must not follow.
        if (msgType == 97 && !ch->m_sentClose)
            channelSendClose2(channelNum, sp, log);
        break;
    case 98: {
        unsigned int pos = 0, num = 0;
        StringBuffer type;
        bool want = false;
        if (!parseChannelRequest2(payload, pos, num, type, want)) {
            log.LogError("Failed to parse CHANNEL_REQUEST");
            return false;
        }
        if (rp.m_bLogDetail) {
            log.LogDataUint32("channelNum", channelNum);
            log.LogDataSb("requestType", type);
            log.LogDataLong("wantReply", want ? 1 : 0);
        }
        if (keep)
            line.appendNameValue(" requestType", type.getString());
        if (type.equals("exit-status")) {
            unsigned int status = 0;
            if (SshMessage::parseUint32(payload, pos, status)) {
                ch->m_receivedExitStatus = true;
                ch->m_exitStatus = status;
                rp.m_receivedExitStatus = true;
                log.LogDataUint32("exitStatusCode", status);
                if (keep) {
                    line.append(" statusCode=");
                    line.append(status);
                }
            }
        } else if (containsNoCase(type, "keepalive") || containsNoCase(type, "keep-alive")) {
            // Matched by substring and without regard to case, so vendor-specific keepalive names
            // are caught too. An IGNORE message is sent first, and then a failure reply if one was
            // asked for; any reply shows the server that the connection is alive.
            DataBuffer empty;
            if (!sendIgnoreMsg(empty, sp, log))
                return false;
            if (want) {
                if (!sendChannelReply(false, *ch, sp, log))
                    return false;
                toSessionLog("TRAN* ", "(this is not actually a failure, it is normal)", "\r\n");
            }
        } else if (type.equals("exit-signal")) {
            // Set before the details are parsed, so a malformed exit-signal still counts as the
            // end of the remote command for the readers.
            ch->m_receivedExitSignal = true;
            rp.m_receivedExitSignal = true;
            parseExitSignal(payload, *ch, log);
            if (keep) {
                line.appendNameValue(" signalName", ch->m_signalName.getString());
                line.append(" coreDumped=");
                line.append(ch->m_coreDumped ? 1 : 0);
                line.appendNameValue(" errorMessage", ch->m_errorMessage.getString());
            }
        } else if (want) {
            // Any other request type is refused, but only when the server asked for an answer; an
            // unrequested reply could be matched to the wrong request.
            if (!sendChannelReply(false, *ch, sp, log))
                return false;
        }
        break;
    }
    case 91:
    case 92:
    case 99:
    case 100:
        // Replies to requests this side made: open confirmation or failure, and request success or
        // failure. They are not interpreted here; the payload is left in rp for the code waiting
        // on the reply.
        rp.m_dbReturnPayload.clear();
        rp.m_dbReturnPayload.takeData(payload);
        break;
    default:
        // An unknown type is logged and otherwise ignored: ok stays true and the connection
        // remains up.
        log.LogError("Unexpected SSH channel message.");
        log.LogDataLong("messageType", (long)msgType);
        break;
    }
    if (keep)
        toSessionLog("TRAN< ", line.getString(), "\r\n");
    if (rp.m_protocolError) {
        // The connection cannot go on once the channel accounting is broken.
        closeTcpConnection(sp, log);
        sp.m_fatalError = true;
    }
    return ok;
}

// Delivers already buffered data without touching the socket; failing that, reads messages until
// one matters to this channel. True does not always mean data: it also reports a missing channel
// (m_channelGone), a close, or a new EOF, exit status or signal, so callers must check the flags.
// False means a timeout or a failure, told apart through sp.
bool SshTransport::readChannelData2(unsigned int channelNum, bool dataOnly, SshReadParams &rp, SocketParams &sp,
                                    LogBase &log)
{
    CritSecExitor cs(this);
    SshChannel *ch = m_channelPool.chkoutChannel(channelNum);
    if (!ch) {
        log.LogInfo("Channel no longer exists.");
        rp.m_channelGone = true;
        return true;
    }
    rp.m_channelGone = false;
    SshChannelReturn ret(&m_channelPool, ch);
    // Buffered data is delivered before the close flags are looked at, so output that arrived
    // ahead of a CLOSE is not lost. This path does not copy the channel's flags into rp; a later
    // call with empty pickups reports them.
    if (rp.m_dataOut && ch->m_dataPickup.getSize()) {
        moveInto(ch->m_dataPickup, *rp.m_dataOut);
        if (rp.m_stderrOut && !dataOnly && ch->m_exDataPickup.getSize())
            moveInto(ch->m_exDataPickup, *rp.m_stderrOut);
        // Taking the data lowered the unread count, so a top-up held back earlier may now be due.
        // Without this a server stopped at a zero window could stay stopped.
        if (windowTopUpDue(*ch))
            sendReqWindowAdjust(*ch, sp, log);
        return true;
    }
    if (rp.m_stderrOut && !dataOnly && ch->m_exDataPickup.getSize()) {
        moveInto(ch->m_exDataPickup, *rp.m_stderrOut);
        if (windowTopUpDue(*ch))
            sendReqWindowAdjust(*ch, sp, log);
        return true;
    }
    rp.m_msgType = 0;
    rp.m_lastChannelNum = kNoChannel;
    if (!checkSendIgnore(sp, log)) {
        log.LogError("checkSendIgnore failed.");
        return false;
    }
    // A window left low while the unread data was large opens again once a reader took it.
    if (windowTopUpDue(*ch) && !sendReqWindowAdjust(*ch, sp, log))
        return false;
    auto copyFlags = [&]() {
        rp.m_receivedClose = ch->m_receivedClose;
        rp.m_receivedEof = ch->m_receivedEof;
        rp.m_receivedExitStatus = ch->m_receivedExitStatus;
        rp.m_receivedExitSignal = ch->m_receivedExitSignal;
    };
    copyFlags();
    // Nothing more can arrive on such a channel, so waiting on the socket would be pointless. EOF
    // alone does not return here, because an exit status or CLOSE may still follow it.
    if (ch->m_receivedClose || ch->m_disconnected)
        return true;
    // Zero means the clock has not been started. A caller that sets the tick itself, as
    // readChannelToClose does, spreads one total timeout over many calls; callStart below measures
    // this call alone.
    if (rp.m_startTick == 0)
        rp.m_startTick = Psdk::getTickCount();
    const unsigned int callStart = Psdk::getTickCount();
    sp.initFlags();
    rp.m_dbReturnPayload.clear();
    // What was known before the wait, so that only a new event ends it. After a call has reported
    // EOF, the next one waits for the CLOSE instead of returning at once for the same EOF.
    const bool hadEof = ch->m_receivedEof, hadStatus = ch->m_receivedExitStatus, hadSignal = ch->m_receivedExitSignal;
    for (;;) {
        rp.m_channelNum = channelNum;
        if (!sshReadMessage(rp, sp, log))
            return false;
        fixTooSmallTimeout(rp, "sshRp.m_totalTimeoutMs_wf is too small (5)", log);
        const unsigned int now = Psdk::getTickCount();
        // Unsigned subtraction gives the elapsed time even across a wrap of the tick counter:
        // start 0xFFFFFFF0 and now 0x10 make 0x20, or 32 ms.
        if (rp.m_totalTimeoutMs_wf != 0 && now - rp.m_startTick > rp.m_totalTimeoutMs_wf) {
            log.LogError("too much time.");
            sp.m_timedOut = true;
            return false;
        }
        copyFlags();
        const bool verbose = log.m_verboseLogging;
        if (ch->m_receivedClose) {
            if (verbose)
                log.LogInfo("Returning because of CHANNEL_CLOSE");
            return true;
        }
        if (ch->m_receivedEof && !hadEof) {
            if (verbose)
                log.LogInfo("Returning because of channel EOF");
            return true;
        }
        if (ch->m_receivedExitStatus && !hadStatus) {
            if (verbose)
                log.LogInfo("Returning because of channel exit-status");
            return true;
        }
        if (ch->m_receivedExitSignal && !hadSignal) {
            if (verbose)
                log.LogInfo("Returning because of channel exit-signal");
            return true;
        }
        // Messages for other channels, and WINDOW_ADJUST for this one, do not end the wait. When
        // reading channel 100, data for 101 goes to that channel's pickup and the loop continues.
        // With dataOnly, stderr data and channel requests do not end it either.
        if (rp.m_lastChannelNum == channelNum &&
            (rp.m_msgType == 94 || (!dataOnly && (rp.m_msgType == 95 || rp.m_msgType == 98))))
            return true;
        // An idle timeout of 0 means poll: one message was read and it was not what the caller
        // wanted, so this reports a timeout instead of blocking for another.
        if (rp.m_idleTimeoutMs == 0) {
            sp.m_timedOut = true;
            return false;
        }
        if (now < callStart) {
            sp.m_timedOut = true;
            return false;
        }
        if (rp.m_totalTimeoutMs_wf != 0 && now - callStart >= rp.m_totalTimeoutMs_wf) {
            log.LogInfo("SSH read channel timeout: Elapsed time greater than max total time allowed.");
            sp.m_timedOut = true;
            return false;
        }
        sp.initFlags();
        rp.m_dbReturnPayload.clear();
    }
}

// Reads one message for whichever channel it belongs to: 1 when one was read, 0 on a plain
// timeout, -1 on failure. Since no channel is named in rp, the data waits in its channel's pickup,
// and the caller fetches it with readChannelData2 using the returned number.
int SshTransport::waitForChannelData(SshReadParams &rp, unsigned int &channelNum, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "waitForChannelData");
    channelNum = kNoChannel;
    rp.m_lastChannelNum = kNoChannel;
    rp.m_channelNum = kNoChannel;
    if (sshReadMessage(rp, sp, log)) {
        channelNum = rp.m_lastChannelNum;
        return 1;
    }
    return sp.hasOnlyTimeout() ? 0 : -1;
}

// Blocks until the server reopens a zero window. ch must stay checked out by the caller; its
// m_serverWinSize is raised by processChannelMsg while messages are read here. After kWindowWaitMs
// without an adjustment the connection is closed, not just the send abandoned.
bool SshTransport::readUntilRcvWindowAdjust(SshChannel &ch, SshReadParams &caller, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readUntilRcvWindowAdjust");
    const unsigned int start = Psdk::getTickCount();
    while (ch.m_serverWinSize == 0) {
        SshReadParams rp;
        initWaitParams(caller, rp);
        rp.m_idleTimeoutMs = 100;
        bool read = false;
        if (!readWhileWaitingForWindow(*this, rp, read, sp, log))
            return false;
        // Tested before the time limit, so an adjustment that arrives in the last read still
        // counts.
        if (ch.m_serverWinSize)
            break;
        if (Psdk::getTickCount() - start > kWindowWaitMs) {
            closeTcpConnection(sp, log);
            log.LogError("No WINDOW_ADJUST seems to be coming...");
            return false;
        }
    }
    return true;
}

// Sends any amount of data in pieces that fit both the server's window and its packet size,
// reading incoming messages between pieces. With 50000 bytes, pieces of 32704 and a window of
// 40000, it sends 32704, then the 7296 the window still allows, then waits for an adjustment
// before the last 10000. Empty input succeeds without sending anything.
bool SshTransport::channelSendData2(unsigned int channelNum, const unsigned char *data, unsigned int numBytes,
                                    unsigned int maxPacketHint, SshReadParams &rp, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "channelSendData2");
    SshChannel *ch = chkoutSendChannel(m_channelPool, channelNum, log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channelPool, ch);
    rp.m_channelNum = channelNum;
    if (!data || numBytes == 0)
        return true;
    const unsigned int piece = dataPieceSize(maxPacketHint, ch->m_serverMaxPacketSize);
    StringBuffer detail;
    if (m_keepSessionLog)
        dataDetail(channelNum, numBytes, detail);
    unsigned int remaining = numBytes;
    DataBuffer msg;
    while (remaining) {
        // A low window forces the check below on this pass, so waiting adjustments are read before
        // the window runs out. With a larger window the check comes after every 17 packets, once
        // the counter exceeds 16.
        if (ch->m_serverWinSize <= 8199)
            m_dataPacketsSinceRead = 17;
        if (m_dataPacketsSinceRead > 16) {
            LogContextExitor wctx(log, "winAdjustCheck");
            bool waiting = pollDataAvailable(sp, log);
            if (!waiting && sp.hasNonTimeoutError()) {
                sp.logSocketResults("lowWindowSizeCheck", log);
                return false;
            }
            m_dataPacketsSinceRead = 0;
            // Takes in everything already waiting, not just one message, since the adjustment may
            // be queued behind other traffic. A read that only times out ends the draining without
            // failing the send.
            while (waiting) {
                SshReadParams wp;
                initWaitParams(rp, wp);
                bool read = false;
                if (!readWhileWaitingForWindow(*this, wp, read, sp, log))
                    return false;
                if (!read)
                    break;
                waiting = pollDataAvailable(sp, log);
                if (!waiting && sp.hasNonTimeoutError()) {
                    sp.logSocketResults("lowWindowSizeCheck", log);
                    return false;
                }
            }
        }
        // The window as it stands after the messages read above.
        unsigned int n = piece;
        if (ch->m_serverWinSize < n)
            n = ch->m_serverWinSize;
        if (remaining < n)
            n = remaining;
        // The piece size is at least 1 and data remains, so n is 0 only when the window is empty.
        if (n == 0) {
            if (ch->m_serverWinSize != 0)
                continue;
            if (!readUntilRcvWindowAdjust(*ch, rp, sp, log))
                return false;
            // Makes the next pass poll again, so further adjustments already queued are counted
            // before the next piece is sized.
            m_dataPacketsSinceRead = 17;
            continue;
        }
        msg.clear();
        msg.appendChar(94);
        SshMessage::pack_uint32(ch->m_serverChannelNum, msg);
        SshMessage::pack_bytes(data + (numBytes - remaining), n, msg);
        unsigned int packetLen = 0;
        if (!sendMessageInOnePacket("CHANNEL_DATA", detail.getString(), msg, packetLen, sp, log)) {
            log.LogError("Error sending data");
            return false;
        }
        ++m_dataPacketsSinceRead;
        remaining -= n;
        // Charged only after the packet was sent. n was capped by this window, so the subtraction
        // cannot go below zero.
        ch->m_serverWinSize -= n;
    }
    return true;
}

// Sends a small message at once as a single CHANNEL_DATA and hands anything too large for the
// window or packet size to channelSendData2. With a server maximum of 32768, up to 32704 bytes go
// directly if the window has room for them.
bool SshTransport::sendChannelData(unsigned int channelNum, const unsigned char *data, unsigned int numBytes,
                                   SshReadParams &rp, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendChannelData");
    SshChannel *ch = chkoutSendChannel(m_channelPool, channelNum, log);
    if (!ch)
        return false;
    SshChannelReturn ret(&m_channelPool, ch);
    if (!data || numBytes == 0)
        return true;
    // Data past the server's window would be dropped by the server: a message that does not
    // fit goes through the windowed sender, which waits for space.
    if (numBytes > ch->m_serverWinSize || numBytes > dataPieceSize(ch->m_serverMaxPacketSize, ch->m_serverMaxPacketSize))
        return channelSendData2(channelNum, data, numBytes, ch->m_serverMaxPacketSize, rp, sp, log);
    StringBuffer detail;
    if (m_keepSessionLog)
        dataDetail(channelNum, numBytes, detail);
    DataBuffer msg;
    msg.appendChar(94);
    SshMessage::pack_uint32(ch->m_serverChannelNum, msg);
    SshMessage::pack_bytes(data, numBytes, msg);
    if (!sendMessage("CHANNEL_DATA", detail.getString(), msg, sp, log)) {
        log.LogError("Error sending data");
        return false;
    }
    ch->m_serverWinSize -= numBytes;
    return true;
}

// Reads and discards the channel's remaining output until the server's CLOSE arrives; only that
// returns true. disconnected separates a server DISCONNECT from other failures. The start tick is
// set once, so the total timeout covers the whole wait and not each message.
bool SshTransport::readChannelToClose(unsigned int channelNum, SshReadParams &rp, SocketParams &sp, LogBase &log,
                                      bool &disconnected)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "readChannelToClose");
    sp.initFlags();
    disconnected = false;
    rp.m_channelNum = channelNum;
    rp.m_startTick = Psdk::getTickCount();
    DataBuffer scratch;
    DataBuffer *const savedOut = rp.m_dataOut, *const savedErr = rp.m_stderrOut;
    // Puts the caller's buffers back on every return. rp would otherwise keep pointing at scratch,
    // which is gone once this method ends.
    struct Restore {
        SshReadParams &rp;
        DataBuffer *out, *err;
        ~Restore()
        {
            rp.m_dataOut = out;
            rp.m_stderrOut = err;
        }
    } restore{rp, savedOut, savedErr};
    for (;;) {
        fixTooSmallTimeout(rp, "sshRp.m_totalTimeoutMs_wf is too small (3)", log);
        if (rp.m_totalTimeoutMs_wf != 0 && Psdk::getTickCount() - rp.m_startTick > rp.m_totalTimeoutMs_wf)
            return false;
        // Emptied each round so that a long output does not pile up. Since the data never stays in
        // the pickups, it does not hold back the window top-ups that let the server finish.
        scratch.clear();
        rp.m_dataOut = &scratch;
        rp.m_stderrOut = &scratch;
        // Cleared each round because readChannelData2 leaves these flags alone when it delivers
        // buffered data; a stale value could be taken for a CLOSE.
        rp.m_receivedEof = rp.m_receivedClose = false;
        rp.m_lastChannelNum = kNoChannel;
        rp.m_numMessagesRead = 0;
        const bool read = readChannelData2(channelNum, false, rp, sp, log);
        if (rp.m_receivedDisconnect) {
            disconnected = true;
            log.LogError("disconnected.");
            return false;
        }
        // Must come before the test of the read result, because readChannelData2 returns true for
        // a channel that no longer exists.
        if (rp.m_channelGone) {
            log.LogError("Channel no longer exists.");
            return false;
        }
        if (!read) {
            if (sp.hasOnlyTimeout())
                return false;
            log.LogError("readChannelData failed.");
            if (sp.hasAnyError())
                sp.logSocketResults("readChannelData", log);
            if (sp.m_aborted)
                log.LogError("Aborted by app.");
            return false;
        }
        if (rp.m_receivedClose)
            return true;
    }
}

// Sends our CLOSE and waits for the server's unless it has already come. A channel whose CLOSE was
// sent earlier returns true at once, without waiting for the answer.
bool SshTransport::closeChannel(unsigned int channelNum, bool &disconnected, SshReadParams &rp, SocketParams &sp,
                                LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "closeChannel");
    disconnected = false;
    SshChannel *ch = m_channelPool.chkoutChannel(channelNum);
    if (!ch) {
        log.LogError("Channel not found.");
        log.LogDataUint32("clientChannelNum", channelNum);
        return false;
    }
    // The flag is copied and the channel returned right away, so no pointer is held across the
    // send and the wait below, which look the channel up by number again.
    const bool sentClose = ch->m_sentClose;
    m_channelPool.returnSshChannel(ch);
    if (sentClose) {
        log.LogError("CHANNEL_CLOSE already sent for this channel.");
        log.LogDataUint32("clientChannelNum", channelNum);
        return true;
    }
    rp.m_channelNum = channelNum;
    bool ok = true;
    if (!channelSendClose2(channelNum, sp, log)) {
        log.LogError("Failed to send channel CLOSE.");
        ok = false;
    } else {
        ch = m_channelPool.chkoutChannel(channelNum);
        // A channel that is no longer in the pool counts as closed, leaving nothing to wait for.
        const bool haveClose = !ch || ch->m_receivedClose;
        if (ch)
            m_channelPool.returnSshChannel(ch);
        if (!haveClose && !readChannelToClose(channelNum, rp, sp, log, disconnected)) {
            log.LogError("Failed to readToClose.");
            ok = false;
        }
    }
    // Runs after a failed close as well. The channel was returned before this point, because the
    // pool does not delete one that is still checked out.
    m_channelPool.checkMoveClosed(log);
    return ok;
}

} // namespace velmora
