// Application data, alerts and closure of the TLS engine. Every record send and read runs with
// the engine's lock left, so a send on one thread and a receive on another go on together.
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "system/Psdk.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

namespace velmora {

namespace {

// Keeps the caller's buffer as the application-data sink for a scope.
class SinkScope {
public:
    // m_old copies the slot's pointer before the body overwrites it, so nested scopes each put
    // back the sink they found. The slot is held by reference and must outlive the scope, as must
    // the sink.
    SinkScope(DataBuffer *&slot, DataBuffer *sink) : m_slot(slot), m_old(slot) { slot = sink; }
    ~SinkScope() { m_slot = m_old; }

private:
    DataBuffer *&m_slot;
    DataBuffer *m_old;
};

// Raises a flag for a scope.
class FlagScope {
public:
    // Leaving the scope sets the flag to false rather than to its earlier value, so an inner scope
    // on the same flag would clear it for the outer one.
    explicit FlagScope(bool &flag) : m_flag(flag) { flag = true; }
    ~FlagScope() { m_flag = false; }

private:
    bool &m_flag;
};

} // namespace

// ---- Sending ----

bool TlsProtocol::sendApplicationData(const unsigned char *data, unsigned int count, TlsEndpoint &endpoint,
                                      unsigned int idleMs, SocketParams &params, LogBase &log)
{
    // sendApplicationData2 takes the same lock again on this thread, so EngineLock has to be
    // reentrant. Taking it here as well keeps the version that recordVersion reports in step with
    // the send.
    EngineLock lock(*this);
    int major = 3, minor = 3;
    recordVersion(major, minor);
    return sendApplicationData2(data, count, major, minor, endpoint, idleMs, params, log);
}

bool TlsProtocol::sendApplicationData2(const unsigned char *data, unsigned int count, int major, int minor,
                                       TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                       LogBase &log)
{
    EngineLock lock(*this);
    if (!m_writeParams) {
        log.LogError("No current output security params for sending application data.");
        return false;
    }
    // An empty send returns false without a log entry, so a caller with nothing to send should not
    // call at all.
    if (count == 0 || !data)
        return false;
    // TLS 1.3: a KeyUpdate the server asked for goes out before our next application data.
    if (m_tls13KeyUpdateDue && tlsNegotiatedTls13() && !tls13SendKeyUpdate(endpoint, idleMs, params, log))
        return false;
    // Sends full records while more than one record's worth remains, and leaves the last 1 to
    // kMaxAppRecord bytes to the send after the loop. With 2 * kMaxAppRecord + 1 bytes, two
    // records go out here and one byte there; with exactly kMaxAppRecord the loop is skipped, so
    // no empty record follows.
    while (count > kMaxAppRecord) {
        if (!sendRecordUnlocked(data, kMaxAppRecord, TlsRecordCodes::kApplicationData, major, minor, endpoint, idleMs,
                                params, log))
            return false;
        data += kMaxAppRecord;
        count -= kMaxAppRecord;
        // Between records, data the peer has already sent is read and handed on, so that two sides
        // that both send a lot do not block each other with full buffers. Without a receiver to
        // take the data, nothing is read here.
        if (!params.m_dataReceiver || !endpoint.pollDataAvailable(params, log))
            continue;
        DataBuffer scratch;
        bool renegotiated = false;
        // A wait of 10 ms keeps the send moving, and returning after a renegotiation avoids
        // waiting on for data that may not come. A plain timeout is no failure here: the flag is
        // cleared below so that it does not look like a timeout of the send itself.
        if (!receiveApplicationData(endpoint, scratch, 10, true, renegotiated, params, log)) {
            if (!params.m_timedOut || params.hasNonTimeoutError()) {
                log.LogError("Failed to receive TLS application data while sending.");
                return false;
            }
            params.m_timedOut = false;
        }
        if (m_closeNotifyReceived) {
            log.LogError("Aborting the TLS send because the peer sent the TLS close-notify alert.");
            return false;
        }
        if (scratch.getSize()) {
            bool abort = false;
            params.m_dataReceiver->handleReceivedData(scratch.getData2(), scratch.getSize(), abort, params, log);
            if (abort) {
                log.LogError("Aborting the TLS send..");
                return false;
            }
        }
    }
    return sendRecordUnlocked(data, count, TlsRecordCodes::kApplicationData, major, minor, endpoint, idleMs, params,
                              log);
}

// ---- Receiving ----

bool TlsProtocol::renegotiateOnRequest(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                       LogBase &log)
{
    if (!m_handshakeSettings) {
        log.LogError("Renegotiation is not available on this connection.");
        return false;
    }
    return clientHandshake(true, "*", endpoint, *m_handshakeSettings, idleMs, params, log);
}

bool TlsProtocol::receiveApplicationData(TlsEndpoint &endpoint, DataBuffer &out, unsigned int idleMs,
                                         bool returnAfterRenegotiation, bool &renegotiated, SocketParams &params,
                                         LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "receiveApplicationData", log.m_verboseSsl);
    renegotiated = false;
    // Data kept from an earlier read is delivered first, without touching the network, and ahead
    // of the close-notify test below. Bytes that arrived before the peer closed therefore still
    // reach the caller. m_pendingOffset marks how far the buffer has been consumed: with 100 bytes
    // and an offset of 40, the last 60 are appended.
    if (m_pendingOffset < m_pendingAppData.getSize()) {
        bool ok = out.append(m_pendingAppData.getData2() + m_pendingOffset,
                             m_pendingAppData.getSize() - m_pendingOffset);
        m_pendingAppData.secureClear();
        m_pendingOffset = 0;
        return ok;
    }
    // The call that first meets the close-notify returns true at the end of the loop; a later call
    // with no pending data ends here, closes the endpoint and returns false.
    if (m_closeNotifyReceived) {
        log.LogError("Already received close-notify.");
        params.m_tlsCloseNotify = true;
        endpoint.terminateEndpoint(50, params.getPm(), log, false);
        params.m_closed = true;
        return false;
    }
    SinkScope sink(m_appDataSink, &out);
    // out may already hold data from the caller, so progress is measured as growth: with 100 bytes
    // on entry, the loop goes on while the size is still 100. Records without application data
    // leave the size alone and lead to another read, each with the full idleMs.
    const unsigned int startSize = out.getSize();
    const unsigned int startTick = Psdk::getTickCount();
    while (out.getSize() == startSize) {
        TlsIncomingSummary summary;
        if (!readIncomingMessages(false, endpoint, idleMs, params, summary, log)) {
            // A pure timeout is an ordinary result for a caller that polls, so it returns false
            // without the error entries and logs just the elapsed time.
            if (!params.hasOnlyTimeout()) {
                log.LogError("Failed to receive more TLS application data.");
                params.logSocketResults("tlsApp", log);
            }
            if (params.m_timedOut)
                log.LogDataUint32("elapsedMs", Psdk::getTickCount() - startTick);
            return false;
        }
        if (summary.m_fatalAlert)
            return false;
        if (hasMoreHandshakeMessages()) {
            const int next = nextHandshakeMessageType();
            // A handshake message is acceptable here as a request to renegotiate: HelloRequest
            // when we are the client, ClientHello when we are the server. Anything else ends the
            // connection with a fatal alert.
            const bool peerAsks = (next == kTlsHelloRequest && !m_isServer) || (next == kTlsClientHello && m_isServer);
            if (!peerAsks) {
                log.LogError("Received unexpected handshake message when expecting application data..");
                resetHandshake();
                sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
                return false;
            }
            if (next == kTlsHelloRequest && (!m_secureRenegotiation || tlsNegotiatedTls13())) {
                // RFC 5746: without secure renegotiation the request is declined.
                TlsHandshakeMessage *req = dqHandshakeMessage(log);
                // The request is taken off the queue and released before going on; left there, it
                // would be found again on the next pass and declined a second time.
                if (req)
                    req->decRefCount();
                log.LogInfo("Declining renegotiation: the server does not support secure renegotiation.");
                if (!sendAlert(kAlertWarning, kAlertNoRenegotiation, endpoint, idleMs, params, log))
                    return false;
                continue;
            }
            if (next == kTlsClientHello) {
                // A server refuses every renegotiation its client starts, and the connection goes on.
                if (!serverAnswerClientHello(endpoint, idleMs, params, log))
                    return false;
                continue;
            }
            // What reaches this point is a HelloRequest to a client with secure renegotiation on a
            // version before TLS 1.3; the other cases have returned or continued. The inner block
            // ends the m_renegotiating scope before the result is looked at.
            bool ok;
            {
                FlagScope inProgress(m_renegotiating);
                if (next == kTlsHelloRequest) {
                    TlsHandshakeMessage *req = dqHandshakeMessage(log);
                    if (req)
                        req->decRefCount();
                    if (log.m_verboseSsl) {
                        log.LogInfo("Dequeued HelloRequest message.");
                        log.LogInfo("Need to re-negotiate the security parameters.");
                        log.LogInfo("Starting the handshake process again...");
                    }
                }
                params.m_resumeTlsSession = false;
                ProgressMonitor *pm = params.getPm();
                if (pm)
                    pm->progressInfo("TlsRenegotiate", "starting");
                ok = renegotiateOnRequest(endpoint, idleMs, params, log);
                if (pm)
                    pm->progressInfo("TlsRenegotiate", "finished");
            }
            // Set even when the handshake failed, so the caller has to look at the return value as
            // well. With returnAfterRenegotiation a successful call may return with nothing added
            // to out.
            renegotiated = true;
            if (!ok || returnAfterRenegotiation)
                return ok;
        }
        // A close-notify ends the wait successfully even when no data came, so true does not
        // promise that out has grown. A caller tells the end of the stream by the unchanged size.
        if (m_closeNotifyReceived) {
            if (log.m_verboseLogging) {
                log.LogInfo("Received close-notify.");
                if (out.getSize() > startSize)
                    log.LogDataUint32("szReceivedApplicationData", out.getSize() - startSize);
                else
                    log.LogInfo("Did not receive additional application data.");
            }
            return true;
        }
    }
    return true;
}

// ---- Alerts ----

const char *TlsProtocol::alertName(int description)
{
    switch (description) {
    case 0: return "close notify";
    case 10: return "unexpected message";
    case 20: return "bad record mac";
    case 21: return "decryption failed";
    case 22: return "record overflow";
    case 30: return "decompression failure";
    case 40: return "handshake failure";
    case 42: return "bad certificate";
    case 43: return "unsupported certificate";
    case 44: return "certificate revoked";
    case 45: return "certificate expired";
    case 46: return "certificate unknown";
    case 47: return "illegal parameter";
    case 48: return "unknown certificate authority";
    case 49: return "access denied";
    case 50: return "decode error";
    case 51: return "decrypt error";
    case 60: return "export restriction";
    case 70: return "protocol version";
    case 71: return "insufficient security";
    case 80: return "internal error";
    case 86: return "inappropriate fallback";
    case 90: return "user canceled";
    case 100: return "no renegotiation";
    case 109: return "missing extension";
    case 110: return "unsupported extension";
    case 112: return "SNI unrecognized name";
    case 116: return "certificate required";
    default: return nullptr;
    }
}

// A close notify is part of a normal shutdown and is logged in verbose mode alone. Levels and
// descriptions without a known name are logged as numbers, so an unusual alert can still be
// identified.
void TlsProtocol::logAlert(int level, int description, LogBase &log)
{
    if (description == 0 && !log.m_verboseLogging)
        return;
    LogContextExitor ctx(log, "TlsAlert");
    if (level == kAlertWarning)
        log.LogData("level", "warning");
    else if (level == kAlertFatal)
        log.LogData("level", "fatal");
    else
        log.LogDataLong("level", level);
    const char *name = alertName(description);
    if (name)
        log.LogData("descrip", name);
    else
        log.LogDataLong("descrip", description);
}

// For a fatal alert on a server the sessions are forgotten before the check for write parameters,
// so they are dropped even when the alert itself cannot be sent.
bool TlsProtocol::sendAlert(int level, int description, TlsEndpoint &endpoint, unsigned int idleMs,
                            SocketParams &params, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "sendAlert");
    if (log.m_verboseSsl)
        logAlert(level, description, log);
    // A connection that ends with a fatal alert is not resumed (RFC 5246 section 7.2.2).
    if (level == kAlertFatal && m_isServer)
        svrForgetSessions();
    if (!m_writeParams) {
        log.LogError("No current output security params.");
        return false;
    }
    // Short timeouts are raised to three seconds, while 0 is passed on unchanged: the 300 from
    // sendFatalAlert becomes 3000, 5000 stays 5000.
    if (idleMs != 0 && idleMs < 3000)
        idleMs = 3000;
    const unsigned char body[2] = {(unsigned char)level, (unsigned char)description};
    int major = 3, minor = 1;
    recordVersion(major, minor);
    return sendRecordUnlocked(body, 2, TlsRecordCodes::kAlert, major, minor, endpoint, idleMs, params, log);
}

// Sends the alert and then terminates the endpoint whether or not the send worked; the result
// reports the alert alone. Callers still have to return their own failure, and must not use the
// connection afterwards.
bool TlsProtocol::sendFatalAlert(SocketParams &params, int description, TlsEndpoint &endpoint, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "sendFatalAlert");
    TlsHandshakeState::sendHandshakeAlert(kAlertFatal, description, log);
    // Turns off the delaying of small writes, so that the tiny alert record is not held back to be
    // joined with later data just before the connection is closed.
    endpoint.setNoDelay(true, log);
    const bool ok = sendAlert(kAlertFatal, description, endpoint, 300, params, log);
    if (endpoint.tlsIsConnected(log))
        log.LogInfo("Closing connection after sending fatal TLS alert.");
    endpoint.terminateEndpoint(300, params.getPm(), log, false);
    return ok;
}

// The result says whether the alert was read and understood, not whether the connection survives:
// a fatal alert also returns true. Callers must therefore test summary.m_fatalAlert, as
// receiveApplicationData and readCloseNotify do.
bool TlsProtocol::processAlert(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary,
                               LogBase &log)
{
    LogContextExitor ctx(log, "processAlert");
    DataBuffer body;
    if (!getTlsMsgContent(endpoint, params, body, log))
        return false;
    if (body.getSize() < 2) {
        // An alert is exactly a level and a description.
        log.LogError("Alert record too short.");
        log.LogDataUint32("alertLen", body.getSize());
        sendFatalAlert(params, kAlertDecodeError, endpoint, log);
        summary.m_fatalAlert = true;
        return false;
    }
    const int level = body.getData2()[0], description = body.getData2()[1];
    m_lastAlertLevel = level;
    m_lastAlertDescrip = description;
    logAlert(level, description, log);
    // m_closeNotifyReceived lasts beyond this call: it stops the send loop, ends a receive and is
    // what readCloseNotify waits for. The summary covers just the current read.
    if (description == kAlertCloseNotify) {
        m_closeNotifyReceived = true;
        params.m_tlsCloseNotify = true;
        summary.m_closeNotify = true;
    }
    // TLS 1.3 (RFC 8446 section 6): every alert but close_notify and user_canceled is fatal,
    // whatever level it claims.
    const bool fatal = level == kAlertFatal || (tlsNegotiatedTls13() && description != kAlertCloseNotify &&
                                                description != kAlertUserCanceled);
    // Level 1 with description 40 (handshake failure) is fatal under TLS 1.3 but a warning before
    // it, while level 1 with description 0 (close notify) is a warning in both. A fatal alert
    // closes the endpoint and retires the parameters of both directions.
    if (fatal) {
        if (m_isServer)
            svrForgetSessions();
        if (endpoint.tlsIsConnected(log))
            log.LogInfo("Closing connection in response to fatal SSL/TLS alert.");
        endpoint.terminateEndpoint(300, params.getPm(), log, false);
        retireParams(m_readParams);
        retireParams(m_writeParams);
        summary.m_fatalAlert = true;
    } else {
        summary.m_warningAlert = true;
    }
    return true;
}

// ---- Closure ----

bool TlsProtocol::sendCloseNotify(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log)
{
    // Announces the end of our data but neither closes the endpoint nor waits for the peer's
    // answer; readCloseNotify does the waiting.
    EngineLock lock(*this);
    LogContextExitor ctx(log, "sendCloseNotify");
    endpoint.setNoDelay(true, log);
    return sendAlert(kAlertWarning, kAlertCloseNotify, endpoint, idleMs, params, log);
}

// Returns true at once when the close-notify has already been seen. Unbounded, each read gets the
// full idleMs, so a peer that keeps sending can prolong the wait; bounded, the reads share one
// budget.
bool TlsProtocol::readCloseNotify(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log,
                                  bool bounded)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "readCloseNotify");
    // Data that still arrives goes to the pending data for the next receive.
    SinkScope sink(m_appDataSink, nullptr);
    // The elapsed time is an unsigned difference, which stays right when the tick counter wraps: a
    // start of 0xFFFFFFF0 and a current value of 0x10 give 0x20, that is 32 ms.
    const unsigned int startTick = Psdk::getTickCount();
    int lateRecords = 0;
    while (!m_closeNotifyReceived) {
        unsigned int waitMs = idleMs;
        if (bounded) {
            // The whole wait is at most idleMs, however much the peer still sends; past it (and
            // at once for 0) only records that have already arrived are read, a few at most.
            const unsigned int elapsed = Psdk::getTickCount() - startTick;
            // With idleMs 500, a record handled at 200 ms leaves 300 ms for the next read; from
            // 500 ms on the loop just polls. Testing elapsed >= idleMs first also keeps the
            // subtraction below from wrapping to a huge wait.
            if (idleMs == 0 || elapsed >= idleMs) {
                // The counter rises before the comparison, so kMaxLateRecords late reads are
                // allowed and the next attempt fails without polling. This ends the loop even when
                // a peer always has another record ready.
                if (++lateRecords > kMaxLateRecords || !endpoint.pollDataAvailable(params, log)) {
                    log.LogError("No close-notify within the time given.");
                    return false;
                }
                waitMs = TlsEndpoint::kPollOnce;
            } else {
                waitMs = idleMs - elapsed;
            }
        }
        TlsIncomingSummary summary;
        // The fatal flag is tested apart from the result because processAlert reports a fatal
        // alert as a successful read. A timeout counts as a failure here too, since no
        // close-notify came.
        if (!readIncomingMessages(false, endpoint, waitMs, params, summary, log) || summary.m_fatalAlert) {
            log.LogError("Failed to read TLS close-notify");
            return false;
        }
    }
    return true;
}

} // namespace velmora
