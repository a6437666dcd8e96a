// Incoming records of the TLS engine: one record read at a time (with the engine's lock left
// during the blocking read), dispatched by content type; handshake records reassembled into
// the queue; the ServerHello checked against what this client offered.
#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/EccKey.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

// The endpoint and parameters of the running operation, restored at scope end.
class CurrentIo {
public:
    // The initialisers copy the old pointers before the body overwrites them, so scopes can nest:
    // readIncomingMessages opens one and processTlsRecord opens another inside it.
    CurrentIo(TlsProtocol &p, TlsEndpoint &ep, SocketParams &sp)
        : m_p(p), m_ep(p.m_curEndpoint), m_sp(p.m_curParams)
    {
        p.m_curEndpoint = &ep;
        p.m_curParams = &sp;
    }
    // Puts back what was there before, which is null for the outermost scope. After that
    // sendHandshakeAlert has no connection to write to and sends nothing itself.
    ~CurrentIo()
    {
        m_p.m_curEndpoint = m_ep;
        m_p.m_curParams = m_sp;
    }

private:
    TlsProtocol &m_p;
    TlsEndpoint *m_ep;
    SocketParams *m_sp;
};

// acceptServerHello compares both marks with the last eight bytes of the server's random. This one
// matters when TLS 1.3 was offered and the server chose minor 3 or lower.
const unsigned char kDowngradeTls12[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};
// Checked only when the server chose minor 2 or lower, and already when TLS 1.2 was the highest
// version offered.
const unsigned char kDowngradeTls11[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};

} // namespace

// Both parameter objects may be missing if their creation fails, so readIncomingMessages and
// recordVersion test the pointers before using them.
TlsProtocol::TlsProtocol()
    : m_handshakeSettings(nullptr), m_trust(nullptr), m_readParams(TlsSecurityParams::createNewObject()), m_writeParams(TlsSecurityParams::createNewObject()),
      m_ccsReceived(false), m_ccsByte(0), m_pendingOffset(0), m_appDataSink(nullptr), m_closeNotifyReceived(false),
      m_lastAlertLevel(-1), m_lastAlertDescrip(-1), m_renegotiating(false), m_handshakeComplete(false),
      m_bounds(TlsVersionBounds::fromProtocolCode(0)), m_reqMajorVersion(3), m_secureRenegotiation(false),
      m_ownEcKey(nullptr), m_curEndpoint(nullptr), m_curParams(nullptr), m_lockDepth(0)
{
    m_pendingAppData.setSecure(true);
    m_savedClientVerifyData.setSecure(true);
    m_savedServerVerifyData.setSecure(true);
    m_x25519Private.setSecure(true);
    // The arrays own what is put in them, so removeAllObjects in endParamsUse frees the retired
    // parameters. Index 0 is the read direction and index 1 the write direction, as in
    // installParams.
    m_retiredParams[0].setOwnsObjects(true);
    m_retiredParams[1].setOwnsObjects(true);
}

TlsProtocol::~TlsProtocol()
{
    delete m_readParams;
    delete m_writeParams;
    delete m_ownEcKey;
    // The settings are reference counted and may be shared, so this drops one reference, while the
    // parameters and the key above belong to this object alone and are deleted.
    if (m_handshakeSettings)
        m_handshakeSettings->decRefCount();
}

void TlsProtocol::tlsClearAll()
{
    // Everything below is changed under the lock, because a read or send of another thread may be
    // between its own locked sections.
    EngineLock lock(*this);
    // The parameters are replaced, not deleted outright: a read blocked with the lock left can
    // still be using the old object. The fresh ones hold no keys yet.
    retireParams(m_readParams);
    retireParams(m_writeParams);
    clearHandshakeMessages();
    resetHandshake();
    m_record.clear();
    m_ccsReceived = false;
    m_pendingAppData.secureClear();
    m_pendingOffset = 0;
    m_closeNotifyReceived = false;
    m_lastAlertLevel = -1;
    m_lastAlertDescrip = -1;
    m_renegotiating = false;
    m_handshakeComplete = false;
    m_secureRenegotiation = false;
    m_savedClientVerifyData.secureClear();
    m_savedServerVerifyData.secureClear();
    // Major 0 keeps tlsNegotiatedTls13 false until a version is set again. Minor 0 alone would
    // look like SSL 3.0 to the key derivation.
    m_majorVersion = 0;
    m_minorVersion = 0;
    TlsCipherSuites::initCipherSuite(m_suite);
    m_sessionReused = false;
    m_isServer = false;
    m_preMasterSecret.secureClear();
    m_masterSecret.secureClear();
    m_tls13Ticket.clearSessionInfo();
    m_tls13Master.secureClear();
    m_tls13ResumptionMaster.secureClear();
    m_pskOffer = nullptr;
    m_pskAccepted = false;
}

// TLS 1.3 is held as 3.4 in the negotiated version, although its records show 3.3 on the wire.
// Before a version is set this is false.
bool TlsProtocol::tlsNegotiatedTls13() { return m_majorVersion == 3 && m_minorVersion == 4; }

void TlsProtocol::tlsSendFatalAlert(int description, TlsEndpoint &endpoint, unsigned int idleMs,
                                    SocketParams &params, LogBase &log)
{
    (void)idleMs;
    sendFatalAlert(params, description, endpoint, log);
}

// Lets the handshake code, which knows no endpoint, reach the connection: the base class handles
// the alert first, then it goes out through the endpoint of the running operation, if there is
// one.
void TlsProtocol::sendHandshakeAlert(int level, int description, LogBase &log)
{
    TlsHandshakeState::sendHandshakeAlert(level, description, log);
    if (!m_curEndpoint || !m_curParams)
        return;
    if (level == kAlertFatal)
        sendFatalAlert(*m_curParams, description, *m_curEndpoint, log);
    else
        sendAlert(level, description, *m_curEndpoint, 3000, *m_curParams, log);
}

// Gives the version to pass to the record layer for a send. Negotiated 3.4 yields 3.3 while the
// writer has no keys and 3.4 once it encrypts; 3.1 to 3.3 pass through unchanged.
void TlsProtocol::recordVersion(int &major, int &minor) const
{
    major = m_majorVersion;
    minor = m_minorVersion;
    // TLS 1.3 records carry 3.3 on the wire; with keys the record layer protects them the
    // TLS 1.3 way (inner content type, AEAD over the header) when told minor 4.
    if (minor == 4 && !(m_writeParams && m_writeParams->isEncrypting()))
        minor = 3;
}

// Replaces the parameters in the slot with keyless ones. If none can be created the slot keeps its
// old object, so it does not become null here.
void TlsProtocol::retireParams(TlsSecurityParams *&slot)
{
    TlsSecurityParams *fresh = TlsSecurityParams::createNewObject();
    if (!fresh)
        return;
    installParams(slot, fresh);
}

// Takes ownership of the new object. The slot must be the member itself, not a local copy of the
// pointer, because the direction is found by comparing its address with that of m_writeParams.
void TlsProtocol::installParams(TlsSecurityParams *&slot, TlsSecurityParams *fresh)
{
    TlsSecurityParams *old = slot;
    // The new object is in place before the old one is dealt with, so a use starting from now on
    // picks up the new one.
    slot = fresh;
    if (!old)
        return;
    // A read or send running with the lock left may still hold the old object: it waits for
    // the last of them. Should keeping it fail, it is left alone rather than freed under them.
    const int dir = &slot == &m_writeParams ? 1 : 0;
    if (m_paramsInUse[dir] == 0)
        delete old;
    else
        m_retiredParams[dir].appendObject(old);
}

// Ends one use of a direction and frees its retired objects when the last use is over. Example: a
// read is blocked, so the count for index 0 is 1; tlsClearAll parks the old reader; when the read
// returns the count drops to 0 and the old reader is freed.
void TlsProtocol::endParamsUse(bool write)
{
    const int dir = write ? 1 : 0;
    if (--m_paramsInUse[dir] == 0 && m_retiredParams[dir].getSize() > 0)
        m_retiredParams[dir].removeAllObjects();
}

bool TlsProtocol::sendRecordUnlocked(const unsigned char *data, unsigned int length, int contentType, int major,
                                     int minor, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                     LogBase &log)
{
    // The pointer is copied while the lock is held. Once it is left, installParams may change
    // m_writeParams, and this send has to finish on the object it started with.
    TlsSecurityParams *writer = m_writeParams;
    // Must stand before the LockLeaver: locals are destroyed in reverse order, so the lock is back
    // before the use count is lowered and retired objects are freed.
    ParamsInUse inUse(*this, true);
    LockLeaver unlocked(*this);
    return writer->sendRecord(data, length, contentType, major, minor, endpoint, idleMs, params, log);
}

// ---- Reading and dispatch ----

bool TlsProtocol::readIncomingMessages(bool handshake, TlsEndpoint &endpoint, unsigned int idleMs,
                                       SocketParams &params, TlsIncomingSummary &summary, LogBase &log)
{
    // readHandshakeMessages already holds the lock when it calls this, so the lock has to allow
    // nesting by the same thread.
    EngineLock lock(*this);
    LogContextExitor ctx(log, "readIncomingMessages", log.m_verboseSsl);
    if (!m_readParams) {
        log.LogError("No incoming security params.");
        return false;
    }
    CurrentIo io(*this, endpoint, params);
    // Nothing of the previous record may survive, since the dispatch below goes by the fields of
    // m_record alone.
    m_record.clear();
    // Once the handshake is complete, application data may be decrypted straight into the
    // receiver's buffer; the target is only valid for this one read.
    m_record.m_plainTarget = m_handshakeComplete ? m_appDataSink : nullptr;
    bool ok;
    {
        // Same pattern as in sendRecordUnlocked: copy the pointer under the lock, count the use,
        // then leave the lock for the blocking read. The inner braces end all this before the
        // record is dispatched.
        TlsSecurityParams *reader = m_readParams;
        ParamsInUse inUse(*this, false);
        LockLeaver unlocked(*this);
        ok = reader->readTlsRecord(*this, endpoint, idleMs, params, log);
    }
    // Reset before the result is checked, so a failed read does not leave a pointer to the
    // receiver's buffer behind either.
    m_record.m_plainTarget = nullptr;
    if (!ok)
        return false;
    // TLS 1.3 handshake records arrive with their inner type restored by the record layer, so
    // the handshake and the application-data paths dispatch alike.
    (void)handshake;
    return processTlsRecord(endpoint, params, summary, log);
}

// Handles the one record in m_record. True means the record was accepted, not that a handshake
// message is complete: a message may still lack fragments from later records.
bool TlsProtocol::processTlsRecord(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary,
                                   LogBase &log)
{
    LogContextExitor ctx(log, "processTlsRecord", log.m_verboseSsl);
    CurrentIo io(*this, endpoint, params);
    switch (m_record.m_contentType) {
    case TlsRecordCodes::kChangeCipherSpec:
        if (!processChangeCipherSpec(endpoint, params, log))
            return false;
        // Set only after the record passed its checks; readHandshakeMessages relies on this flag
        // to judge whether the ChangeCipherSpec came at a permitted point.
        summary.m_changeCipherSpec = true;
        return true;
    case TlsRecordCodes::kAlert: return processAlert(endpoint, params, summary, log);
    case TlsRecordCodes::kHandshake: return processHandshakeRecord(endpoint, params, summary, log);
    case TlsRecordCodes::kApplicationData:
        if (!m_handshakeComplete) {
            // Plaintext injected before the peer's Finished would be taken as if protected.
            log.LogError("Received application data before the handshake completed.");
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            return false;
        }
        // The record layer already wrote the plaintext into m_plainTarget, so copying the payload
        // too would have no purpose.
        if (m_record.m_delivered)
            return true;
        if (m_appDataSink)
            return getTlsMsgContent(endpoint, params, *m_appDataSink, log);
        // The buffer is emptied only when all of it has been consumed. With 100 bytes and offset
        // 100 both restart at 0; with offset 40 the new data goes behind the 60 unread bytes.
        if (m_pendingOffset >= m_pendingAppData.getSize()) {
            m_pendingAppData.clear();
            m_pendingOffset = 0;
        }
        return getTlsMsgContent(endpoint, params, m_pendingAppData, log);
    default:
        log.LogError("Invalid TLS record type.");
        log.LogDataLong("contentType", m_record.m_contentType);
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        return false;
    }
}

// Moves the record's content to the end of out, without the explicit IV, and uses up m_payload.
// Each content type that needs its body goes through here, so the IV rule lives in one place.
bool TlsProtocol::getTlsMsgContent(TlsEndpoint &endpoint, SocketParams &params, DataBuffer &out, LogBase &log)
{
    unsigned int skip = 0;
    const TlsCipherSuite &s = m_readParams ? m_readParams->suite() : m_suite;
    // Only decrypted CBC records from TLS 1.1 on start with an IV of their own; TLS 1.0 has none
    // and AEAD suites are excluded. With a record IV of 16, a payload of 48 bytes yields 32 bytes
    // of content.
    if (m_record.m_decrypted && m_record.m_majorVersion == 3 && m_record.m_minorVersion >= 2 &&
        s.m_recordIvLen != 0 && !s.isAead())
        skip = (unsigned int)s.m_recordIvLen;
    DataBuffer &pl = m_record.m_payload;
    // Needed before the subtraction below: the sizes are unsigned, so a payload of 10 with a skip
    // of 16 would wrap to a huge length.
    if (pl.getSize() < skip) {
        log.LogError("Received ecrypted TLS record smaller than the record IV len.");
        sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
        return false;
    }
    // The whole buffer can be handed over only if there is no IV to drop and out holds nothing
    // that must be kept.
    if (skip == 0 && out.getSize() == 0) {
        out.takeData(pl);
        return true;
    }
    // A payload that is just the IV is a valid empty record and succeeds without an append. The
    // payload is wiped whether or not the append worked.
    bool ok = pl.getSize() == skip || out.append(pl.getData2() + skip, pl.getSize() - skip);
    pl.secureClear();
    return ok;
}

bool TlsProtocol::processChangeCipherSpec(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    // During a renegotiation the record is protected: a CBC record of TLS 1.1 and later still
    // carries its explicit IV here.
    DataBuffer body;
    if (!getTlsMsgContent(endpoint, params, body, log))
        return false;
    // The message is a single byte. This test also guarantees that the byte read further down
    // exists.
    if (body.getSize() != 1) {
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        log.LogError("Unexpected messages size when processing ChangeCipherSpec.");
        return false;
    }
    // TLS 1.3 takes only the compatibility record in the clear, and only during the handshake.
    if (tlsNegotiatedTls13() && (m_record.m_decrypted || m_handshakeComplete)) {
        log.LogError("Unexpected ChangeCipherSpec under TLS 1.3.");
        sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
        return false;
    }
    // Only the arrival is recorded; no read keys are switched in this method.
    m_ccsReceived = true;
    m_ccsByte = body.getData2()[0];
    if (log.m_verboseSsl)
        log.LogDataLong("ccsProtocolType", m_ccsByte);
    return true;
}

bool TlsProtocol::processHandshakeRecord(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary,
                                         LogBase &log)
{
    (void)summary;
    DataBuffer payload;
    // Handshake messages can carry secret material, so the buffer is marked before the content is
    // moved in.
    payload.setSecure(true);
    if (!getTlsMsgContent(endpoint, params, payload, log))
        return false;
    // On a client whose TLS 1.3 handshake is done, messages such as new tickets or key updates
    // have their own handler and do not enter the handshake queue.
    if (!m_isServer && m_handshakeComplete && tlsNegotiatedTls13())
        return tls13PostHandshakeRecord(payload.getData2(), payload.getSize(), endpoint, params, log);
    return TlsHandshakeState::processHandshakeRecord(payload.getData2(), payload.getSize(),
                                                     m_record.m_ssl2ClientHello, log);
}

bool TlsProtocol::readHandshakeMessages(TlsIncomingSummary &summary, bool allowCcs, TlsEndpoint &endpoint,
                                        unsigned int idleMs, SocketParams &params, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "readHandshakeMessages");
    // The summary belongs to the caller and can already hold a ChangeCipherSpec from an earlier
    // call. Reading again would then wait for a record that has already come.
    if (allowCcs && summary.m_changeCipherSpec)
        return true;
    for (;;) {
        // The queue is looked at before each read, because one record can carry several messages
        // and a read could block although the next message is already here. A record with only a
        // fragment makes the loop go round again.
        if (hasMoreHandshakeMessages())
            return true;
        if (!readIncomingMessages(true, endpoint, idleMs, params, summary, log))
            return false;
        if (summary.m_fatalAlert) {
            log.LogError("Aborting handshake because of fatal alert.");
            return false;
        }
        // A refusal arrives as a mere warning, but no handshake messages will follow it, so
        // waiting on would be pointless. Other warnings let the loop continue.
        if (summary.m_warningAlert && m_renegotiating && m_lastAlertDescrip == kAlertNoRenegotiation) {
            log.LogError("The server declined the renegotiation.");
            return false;
        }
        // True can thus mean a queued message or a ChangeCipherSpec; the caller tells them apart
        // by the summary and the queue.
        if (allowCcs && summary.m_changeCipherSpec)
            return true;
        if (!hasMoreHandshakeMessages() && summary.m_changeCipherSpec) {
            log.LogError("Sending fatal alert because we received a ChangeCipherSpec before more handshake "
                         "messages..");
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            return false;
        }
    }
}

void TlsProtocol::logHandshakeMessageType(const char *tag, int type, LogBase &log)
{
    const char *name = TlsHandshakeMessage::messageTypeName(type);
    if (name) {
        log.LogData(tag, name);
        return;
    }
    // An unknown type is not fatal here. It is logged by its low byte in hex, so type 99 appears
    // as 63.
    log.LogError("Invalid code for handshake message.");
    StringBuffer hex;
    hex.appendHex((unsigned int)type & 0xFF, false, 2);
    log.LogDataSb("code", hex);
}

void TlsProtocol::logHandshakeQueue(LogBase &log)
{
    LogContextExitor ctx(log, "handshakeQueue");
    log.LogDataLong("numQueued", numQueuedMessages());
    const int next = nextHandshakeMessageType();
    // A negative type means that there is no next message to name.
    if (next >= 0)
        logHandshakeMessageType("nextMessage", next, log);
}

// ---- The server's choice ----

bool TlsProtocol::failServerChoice(int alert, unsigned int reason, const char *text, LogBase &log)
{
    // Common exit of the ServerHello checks. It returns false in each case, so a check can log,
    // alert and fail in one return statement.
    log.LogError(text);
    SocketParams *params = m_curParams;
    sendHandshakeAlert(kAlertFatal, alert, log);
    // Written after the alert has gone out, so this reason is the one that stands whatever the
    // sending did to the parameters.
    if (params)
        params->m_connectFailReason = reason;
    return false;
}

bool TlsProtocol::findHelloExtension(const DataBuffer &block, unsigned int wanted, const unsigned char *&data,
                                     unsigned int &len)
{
    TlsExtensionWalker w(block);
    unsigned int type = 0;
    bool truncated = false;
    // Stops at the first extension of the wanted type. After a false result data and len may still
    // describe the last one visited, so they count only when the result is true.
    while (w.next(type, data, len, truncated))
        if (type == wanted)
            return true;
    return false;
}

unsigned int TlsProtocol::helloRetryGroup(const TlsServerHello &sh)
{
    const unsigned char *d = nullptr;
    unsigned int n = 0;
    // In a retry request the key_share extension (51) holds only a group number, high byte first:
    // 00 1D gives 29, which is x25519. Zero tells the caller that no group was named.
    if (!findHelloExtension(sh.m_extensions, 51, d, n) || n < 2)
        return 0;
    return ((unsigned int)d[0] << 8) | d[1];
}

bool TlsProtocol::checkRenegotiationInfo(const TlsServerHello &sh, LogBase &log)
{
    const unsigned char *d = nullptr;
    unsigned int n = 0;
    if (!findHelloExtension(sh.m_extensions, 0xFF01, d, n))
        return failServerChoice(kAlertHandshakeFailure, 103,
                                "The server does not support secure renegotiation (no renegotiation_info).", log);
    // These are the Finished values saved from the previous handshake; they tie a renegotiation to
    // the connection it runs on.
    const unsigned int cn = m_savedClientVerifyData.getSize(), sn = m_savedServerVerifyData.getSize();
    if (!m_renegotiating) {
        // In a first handshake the extension must be one length byte of zero. The length is tested
        // first so that d[0] is read only if it exists.
        if (n != 1 || d[0] != 0)
            return failServerChoice(kAlertHandshakeFailure, 103,
                                    "The server's renegotiation_info is not empty in a first handshake.", log);
        return true;
    }
    // Layout: one length byte, the client's value, then the server's. With 12 bytes each, n must
    // be 25 and d[0] 24. The sizes are compared before the contents so memcmp stays inside the
    // extension, and the test for more than 0 refuses an empty extension when nothing was saved.
    const bool match = n == 1 + cn + sn && d[0] == cn + sn && cn + sn > 0 &&
                       memcmp(d + 1, m_savedClientVerifyData.getData2(), cn) == 0 &&
                       memcmp(d + 1 + cn, m_savedServerVerifyData.getData2(), sn) == 0;
    if (!match)
        return failServerChoice(kAlertHandshakeFailure, 103,
                                "The server's renegotiation_info does not carry the verify data of the "
                                "previous handshake.",
                                log);
    return true;
}

bool TlsProtocol::acceptServerHello(TlsServerHello &sh, LogBase &log)
{
    LogContextExitor ctx(log, "checkServerHello", log.m_verboseSsl);
    // Only a client has an offer to compare with. The version is settled first, since the checks
    // on suite, downgrade mark and renegotiation all depend on it.
    if (m_isServer)
        return true;
    if (!m_clientHello)
        return failServerChoice(kAlertUnexpectedMessage, 102, "Received a ServerHello without a ClientHello.", log);
    const int major = sh.m_majorVersion, minor = sh.m_minorVersion;
    if (major != 3) {
        log.LogDataLong("serverMajorVersion", major);
        return failServerChoice(kAlertIllegalParameter, 105, "The server chose an unexpected major version.", log);
    }
    const bool offered13 = m_tls13Allowed;
    // TLS 1.3 is judged apart from m_bounds. A server choosing it names it in an extension and
    // keeps 3.3 in the old version field, hence the test of m_legacyMinor.
    bool versionOk = minor == 4 ? (offered13 && sh.m_legacyMinor == 3) : m_bounds.acceptsMinor(minor);
    // A renegotiation must stay on the version already in use, even if the bounds would allow
    // another.
    if (m_renegotiating && minor != m_minorVersion)
        versionOk = false;
    if (!versionOk) {
        log.LogDataLong("serverMinorVersion", minor);
        log.LogDataLong("minAcceptedMinor", m_bounds.minMinor);
        log.LogDataLong("maxOfferedMinor", offered13 ? 4 : m_bounds.maxMinor);
        // Separates too old from not offered. With a lowest minor of 3, a server choosing 1 gets
        // protocol_version and the name TLS 1.0; one choosing 5 gets illegal_parameter.
        if (minor >= 0 && minor < m_bounds.minMinor && !m_renegotiating) {
            // Below what the settings allow (TLS 1.0 and 1.1 need an SslProtocol naming them):
            // RFC 8446 section 4.2.1 answers with protocol_version.
            static const char *const names[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1"};
            StringBuffer text;
            text.append("The server chose ");
            text.append(minor <= 2 ? names[minor] : "an older version");
            text.append(", a version the SslProtocol setting does not allow.");
            log.LogData("serverTlsVersion", minor <= 2 ? names[minor] : "unknown");
            return failServerChoice(kAlertProtocolVersion, 107, text.getString(), log);
        }
        return failServerChoice(kAlertIllegalParameter, 107, "The server chose a version we did not offer.", log);
    }
    const unsigned int id = sh.cipherSuiteId();
    const TlsCipherSuite *row = TlsCipherSuites::findById(id);
    // 0x00FF is the renegotiation signalling value. A client may list it among its suites, yet it
    // is no cipher that a server could choose, so it is refused separately.
    if (!row || id == 0x00FF || !m_clientHello->offersCipherSuite(id)) {
        StringBuffer hex;
        hex.appendHex(id, false, 4);
        log.LogDataSb("cipherSuiteId", hex);
        return failServerChoice(kAlertIllegalParameter, 103, "The server chose a cipher suite we did not offer.",
                                log);
    }
    // AEAD suites and those with a SHA-256 or SHA-384 MAC (7 and 2) exist only from TLS 1.2 on.
    // TLS 1.3 suites must come with minor 4 and all others without it.
    const bool tls12Only = row->isAead() || row->m_macHash == 7 || row->m_macHash == 2;
    if (row->isTls13() != (minor == 4) || (minor < 3 && tls12Only)) {
        log.LogData("cipherSuite", row->m_name);
        return failServerChoice(kAlertIllegalParameter, 103,
                                "The server chose a cipher suite that does not belong to the version.", log);
    }
    if (sh.m_compressionMethod != 0) {
        log.LogDataLong("compressionMethod", sh.m_compressionMethod);
        return failServerChoice(kAlertIllegalParameter, 103, "The server chose a compression method we did not offer.",
                                log);
    }
    // Bytes 24 to 31 of the random, so it must be 32 bytes long at this point.
    const unsigned char *tail = sh.m_random.getData2() + 24;
    // A server that supports a newer version but was led to an older one marks its random.
    // Offering 1.3 and getting 1.2 with the first mark fails, as does offering up to 1.2 and
    // getting 1.1 with the second.
    if ((offered13 && minor <= 3 && memcmp(tail, kDowngradeTls12, 8) == 0) ||
        ((offered13 || m_bounds.maxMinor >= 3) && minor <= 2 && memcmp(tail, kDowngradeTls11, 8) == 0))
        return failServerChoice(kAlertIllegalParameter, 103,
                                "The server's random carries a downgrade mark: a newer version was prevented.", log);
    // TLS 1.3 has no renegotiation, and a retry request is followed by another ServerHello, so
    // neither needs renegotiation_info and m_secureRenegotiation stays as it was.
    if (sh.m_helloRetryRequest || minor == 4)
        return true;
    if (!checkRenegotiationInfo(sh, log))
        return false;
    m_secureRenegotiation = true;
    return true;
}

} // namespace velmora
