// The received-message side of TlsHandshakeState: reassembly of handshake records into
// messages, the transcript and its marks, the dispatch by message type, and the queue.
#include <cstring>

#include "foundation/LogBase.h"
#include "tls/TlsHandshakeState.h"

namespace velmora {

// Turns decrypted handshake records into typed message objects and hands them out in arrival
// order. processHandshakeRecord joins leftover bytes with the new payload, copies each complete
// message to m_transcript and passes its body to processHandshakeMessage2, whose handlers parse it
// and put the result in m_queue. The dq functions take messages off the head of that queue, and
// the caller then owns the reference. Handlers depend on earlier messages: ServerHello sets
// m_minorVersion and m_suite, which later select the parse format, so messages have to be
// processed in wire order. A false return anywhere on this path ends the processing of the record.
TlsHandshakeState::TlsHandshakeState()
    : m_markCertVerify(-1), m_markFinished(-1), m_markServerHello(-1), m_majorVersion(3), m_minorVersion(3),
      m_tls13Allowed(false), m_isServer(false), m_sessionReused(false), m_rsaPreMaster(false), m_lastAlertSent(-1),
      m_clientHello(nullptr), m_serverHello(nullptr), m_serverCerts(nullptr), m_clientCerts(nullptr),
      m_certRequest(nullptr), m_serverKeyExchange(nullptr), m_clientKeyExchange(nullptr), m_clientFinished(nullptr),
      m_serverFinished(nullptr)
{
    // m_suite gets defined contents here because handlers read it (m_keyExchange, isEcdhe) and may
    // run before setNegotiatedCipherSuite has filled it.
    TlsCipherSuites::initCipherSuite(m_suite);
    m_preMasterSecret.setSecure(true);
    m_masterSecret.setSecure(true);
    // A partial message can be a piece of any handshake message, key exchange included, so it gets
    // the same secure marking as the two secrets.
    m_partialMessage.setSecure(true);
    m_jsonPrefix.append("tls");
}

// Held messages and queued messages are separate references: dequeuing moves one out of m_queue
// into a member such as m_serverHello. Both sets therefore have to be released.
TlsHandshakeState::~TlsHandshakeState()
{
    clearHandshakeMessages();
    m_queue.removeAllObjects();
}

// Sends nothing here; it just records the description in m_lastAlertSent, which is -1 until the
// first alert. Handlers call it before they return false.
void TlsHandshakeState::sendHandshakeAlert(int level, int description, LogBase &log)
{
    (void)level;
    (void)log;
    m_lastAlertSent = description;
}

// Does nothing here. processServerKeyExchange calls it once a ServerHello is in hand, when version
// and suite are known, and before the key exchange is parsed.
void TlsHandshakeState::noteVersionAndSuiteSettled(LogBase &log) { (void)log; }

// Accepts any ServerHello here. processServerHello calls it before it copies version and suite, so
// a refusal leaves both as they were.
bool TlsHandshakeState::acceptServerHello(TlsServerHello &sh, LogBase &log)
{
    (void)sh;
    (void)log;
    return true;
}

// Empties the slots for messages already taken off the queue; queued messages stay. The casts give
// each null the pointer type of its slot.
void TlsHandshakeState::clearHandshakeMessages()
{
    hold(m_clientHello, (TlsClientHello *)nullptr);
    hold(m_serverHello, (TlsServerHello *)nullptr);
    hold(m_serverCerts, (TlsCertificates *)nullptr);
    hold(m_clientCerts, (TlsCertificates *)nullptr);
    hold(m_certRequest, (TlsCertificateRequest *)nullptr);
    hold(m_serverKeyExchange, (TlsServerKeyExchange *)nullptr);
    hold(m_clientKeyExchange, (TlsClientKeyExchange *)nullptr);
    hold(m_clientFinished, (TlsFinished *)nullptr);
    hold(m_serverFinished, (TlsFinished *)nullptr);
}

// Prepares the receiving side for another handshake. Held messages, the negotiated version, the
// suite and the secrets are left alone; clearHandshakeMessages deals with the held ones.
void TlsHandshakeState::resetHandshake()
{
    m_queue.removeAllObjects();
    m_partialMessage.secureClear();
    m_transcript.clear();
    // The marks are byte offsets into m_transcript, so they lose their meaning once it is cleared.
    // -1 says that no such message has been seen.
    m_markCertVerify = m_markFinished = m_markServerHello = -1;
}

// Adds a whole message, header included, without setting a mark. A zero length succeeds before msg
// is looked at.
bool TlsHandshakeState::addToTranscript(const unsigned char *msg, unsigned int len)
{
    return len == 0 || m_transcript.append(msg, len);
}

// ---- Reassembly ----

bool TlsHandshakeState::processHandshakeRecord(const unsigned char *payload, unsigned int len, bool ssl2ClientHello,
                                               LogBase &log)
{
    LogContextExitor ctx(log, "processHandshakeRecord");
    const bool detail = log.m_verboseSsl;
    DataBuffer data;
    data.setSecure(true);
    // Bytes left from the previous record go in front of the new payload, so a message split over
    // records is parsed from one contiguous buffer. m_partialMessage is then free to take this
    // record's own leftover.
    data.takeData(m_partialMessage);
    m_partialMessage.setSecure(true);
    if (len && !data.append(payload, len))
        return false;
    const unsigned char *p = data.getData2();
    unsigned int at = 0, n = data.getSize();
    // Four bytes are needed to read the header. at cannot pass n, because a message is consumed
    // only when msgLen fits in left - 4, so the unsigned n - at does not wrap.
    while (n - at >= 4) {
        const int type = p[at];
        // The length is 24 bits, big-endian, and excludes the header: the bytes 0B 00 01 2C mean
        // type 11 with a body of 300 bytes, 304 in total.
        const unsigned int msgLen = ((unsigned int)p[at + 1] << 16) | ((unsigned int)p[at + 2] << 8) | p[at + 3];
        const unsigned int left = n - at;
        if (detail) {
            const char *name = TlsHandshakeMessage::messageTypeName(type);
            log.LogData("handshakeMessageType", name ? name : "unknown");
            log.LogDataLong("handshakeMessageLen", (long)msgLen);
            log.LogDataLong("nBytesLeft", (long)left);
        }
        // left is at least 4 here, so the subtraction cannot wrap. The header is kept together
        // with the partial body, because the next call parses the message again from its first
        // byte.
        if (msgLen > left - 4) {
            // The rest of this message comes in the next record.
            m_partialMessage.append(p + at, left);
            if (detail)
                log.LogInfo("Partial message. (2)");
            return true;
        }
        // HelloRequest is left out of the handshake hashes by the TLS standard. With
        // ssl2ClientHello set, nothing from this record is added to the transcript here.
        if (!ssl2ClientHello && type != kTlsHelloRequest) {
            // The mark is taken before the append, so it is the offset at which the message
            // starts. CertificateVerify and Finished cover the handshake up to but not including
            // themselves, which is the first mark bytes of the transcript. If a type comes again,
            // the later offset replaces the earlier one.
            const int mark = (int)m_transcript.getSize();
            if (type == kTlsCertificateVerify)
                m_markCertVerify = mark;
            else if (type == kTlsFinished)
                m_markFinished = mark;
            else if (type == kTlsServerHello)
                m_markServerHello = mark;
            if (!m_transcript.append(p + at, msgLen + 4))
                return false;
        }
        // The message is already in the transcript when its handler runs. Messages handled earlier
        // in the same record stay queued if this one fails.
        if (!processHandshakeMessage2(type, p + at + 4, msgLen, log))
            return false;
        at += 4 + msgLen;
    }
    // Between one and three bytes are left here, too few for a header. They wait for the next
    // record.
    if (at < n) {
        m_partialMessage.append(p + at, n - at);
        if (detail)
            log.LogInfo("Partial handshake message. (1)");
    }
    return true;
}

// ---- Dispatch ----

bool TlsHandshakeState::queueMessage(TlsHandshakeMessage *msg)
{
    // Null is accepted so that handlers can pass a parser's result straight in; a failed parse
    // then becomes a false return.
    if (!msg)
        return false;
    // Success hands the caller's reference to the queue. On failure it is dropped here, so callers
    // must not release msg in either case.
    if (!m_queue.appendRefCounted(msg)) {
        msg->decRefCount();
        return false;
    }
    return true;
}

// Chooses the handler by type. body points into the record buffer of processHandshakeRecord, which
// goes away when that call returns, so a handler has to copy what it wants to keep.
bool TlsHandshakeState::processHandshakeMessage2(int type, const unsigned char *body, unsigned int len, LogBase &log)
{
    LogContextExitor ctx(log, "processHandshakeMessage");
    const bool detail = log.m_verboseSsl;
    // HelloRequest and ServerHelloDone have empty bodies by definition. For the other types this
    // check stands in front of the handlers.
    if (len == 0 && type != kTlsHelloRequest && type != kTlsServerHelloDone) {
        log.LogError("Empty handshake message.");
        log.LogDataLong("EmptyMessageType", type);
        return false;
    }
    if (detail)
        log.LogDataLong("MessageType", type);
    switch (type) {
    case kTlsHelloRequest:
    case kTlsServerHelloDone:
    case kTlsCertificateUrl:
    case kTlsCertificateStatus: {
        if (detail) {
            static const char *const texts[4] = {"Queueing HelloRequest message.", "Queueing ServerHelloDone message.",
                                                 "Queueing CertificateUrl message.",
                                                 "Queueing CertificateStatus message."};
            // Maps the type codes to the four texts: 0 to index 0, 14 to 1, 21 to 2 and the
            // remaining 22 to 3. A new case label in this group needs its own entry.
            log.LogInfo(texts[type == 0 ? 0 : type == 14 ? 1 : type == 21 ? 2 : 3]);
        }
        // The queued object carries just the type, not the body. A CertificateStatus body is
        // checked after queuing, so the message is already in the queue if that check fails.
        if (!queueMessage(TlsHandshakeMessage::createNewObject(type)))
            return false;
        if (type == kTlsCertificateStatus)
            return tlsCheckCertificateStatus(body, len, log);
        return true;
    }
    case kTlsClientHello: return processClientHello(body, len, log);
    case kTlsServerHello: return processServerHello(body, len, log);
    case kTlsNewSessionTicket: return processNewSessionTicket(body, len, log);
    case kTlsEncryptedExtensions: return processEncryptedExtensions(body, len, log);
    case kTlsCertificate: return processTlsCertificates(body, len, log);
    case kTlsServerKeyExchange: return processServerKeyExchange(body, len, log);
    case kTlsCertificateRequest: return processCertificateRequest(body, len, log);
    case kTlsCertificateVerify: return processCertificateVerify(body, len, log);
    // Minor version 0 is SSL 3.0, whose handler parses with minor 0 and without ECDHE whatever
    // m_suite says.
    case kTlsClientKeyExchange:
        return m_minorVersion == 0 ? processClientKeyExchangeSsl3(body, len, log)
                                   : processClientKeyExchange(body, len, log);
    case kTlsFinished: return processFinished(body, len, log);
    default:
        log.LogError("Unexpected handshake message type.");
        log.LogDataLong("MessageType", type);
        return false;
    }
}

bool TlsHandshakeState::processClientHello(const unsigned char *body, unsigned int len, LogBase &log)
{
    // The parser overwrites this default when another alert fits better, such as decode_error for
    // a session id longer than 32 bytes.
    int alert = kAlertIllegalParameter;
    TlsClientHello *ch = TlsClientHello::parseClientHello(body, len, log, &alert);
    if (!ch) {
        sendHandshakeAlert(kAlertFatal, alert, log);
        return false;
    }
    if (log.m_verboseSsl)
        ch->logCipherSuites(log);
    return queueMessage(ch);
}

// Copies the table row into m_suite. An unknown id leaves m_suite unchanged and returns false; the
// caller sends the alert.
bool TlsHandshakeState::setNegotiatedCipherSuite(const unsigned char *id2, LogBase &log)
{
    const TlsCipherSuite *row = TlsCipherSuites::findCipherSuite(id2);
    if (!row) {
        log.LogError("Did not find cipher suite!");
        StringBuffer hex;
        hex.appendHex(((unsigned int)id2[0] << 8) | id2[1], false, 4);
        log.LogDataSb("cipherSuiteId", hex);
        return false;
    }
    m_suite = *row;
    return true;
}

// Takes version and suite from the ServerHello before queuing it, because messages later in the
// same record are parsed by them. Until queueMessage is called this function owns the reference,
// so its failure paths release it themselves.
bool TlsHandshakeState::processServerHello(const unsigned char *body, unsigned int len, LogBase &log)
{
    TlsServerHello *sh = TlsServerHello::parseServerHello(body, len, m_tls13Allowed, log);
    if (!sh) {
        sendHandshakeAlert(kAlertFatal, kAlertIllegalParameter, log);
        return false;
    }
    if (!acceptServerHello(*sh, log)) {
        sh->decRefCount();
        return false;
    }
    m_majorVersion = sh->m_majorVersion;
    m_minorVersion = sh->m_minorVersion;
    if (!setNegotiatedCipherSuite(sh->m_cipherSuite, log)) {
        sh->decRefCount();
        sendHandshakeAlert(kAlertFatal, kAlertIllegalParameter, log);
        return false;
    }
    if (log.m_verboseSsl) {
        static const char *const names[5] = {"SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.3"};
        // The bounds keep the index inside names. Any other version is logged as a number, so 3.5
        // would appear as 35.
        if (m_majorVersion == 3 && m_minorVersion >= 0 && m_minorVersion <= 4)
            log.LogData("negotiatedTlsVersion", names[m_minorVersion]);
        else
            log.LogDataLong("negotiatedTlsVersion", m_majorVersion * 10 + m_minorVersion);
        log.LogData("negotiatedCipherSuite", m_suite.m_name);
        log.LogInfo("Queueing ServerHello message.");
        log.LogInfo("ServerHello is OK.");
    }
    return queueMessage(sh);
}

bool TlsHandshakeState::processTlsCertificates(const unsigned char *body, unsigned int len, LogBase &log)
{
    const bool tls13 = m_majorVersion == 3 && m_minorVersion == 4;
    DataBuffer ctx;
    TlsCertificates *certs = TlsCertificates::parseCertificates(body, len, tls13, ctx, log);
    if (!certs)
        return false;
    // The TLS 1.3 Certificate message begins with a request context; older versions have none, so
    // the stored one is replaced just for 1.3.
    if (tls13) {
        m_tls13CertRequestContext.clear();
        m_tls13CertRequestContext.append(ctx);
    }
    return queueMessage(certs);
}

bool TlsHandshakeState::processServerKeyExchange(const unsigned char *body, unsigned int len, LogBase &log)
{
    if (!body || len < 3) {
        LogContextExitor ctx(log, "processServerKeyExchange");
        log.LogError("Invalid ServerKeyExchange message");
        return false;
    }
    // dqServerHello looks at the head of the queue and nowhere else, so this succeeds just when
    // the ServerHello is the oldest message still waiting. The reference moves to m_serverHello
    // and stays there until clearHandshakeMessages.
    if (!m_serverHello) {
        if (log.m_verboseSsl)
            log.LogInfo("Need to get SERVER_HELLO from incoming queueu..");
        m_serverHello = dqServerHello();
        if (!m_serverHello) {
            log.LogError("No server hello received yet.");
            return false;
        }
    }
    noteVersionAndSuiteSettled(log);
    return queueMessage(
        TlsServerKeyExchange::parseServerKeyExchange(body, len, m_minorVersion, m_suite.m_keyExchange, log));
}

bool TlsHandshakeState::processCertificateRequest(const unsigned char *body, unsigned int len, LogBase &log)
{
    return queueMessage(
        TlsCertificateRequest::parseCertificateRequest(body, len, m_minorVersion, m_jsonPrefix.getString(), log));
}

bool TlsHandshakeState::processCertificateVerify(const unsigned char *body, unsigned int len, LogBase &log)
{
    return queueMessage(TlsCertificateVerify::parseCertificateVerify(body, len, m_minorVersion, log));
}

bool TlsHandshakeState::processClientKeyExchange(const unsigned char *body, unsigned int len, LogBase &log)
{
    return queueMessage(
        TlsClientKeyExchange::parseClientKeyExchange(body, len, m_minorVersion, m_suite.isEcdhe(), log));
}

bool TlsHandshakeState::processClientKeyExchangeSsl3(const unsigned char *body, unsigned int len, LogBase &log)
{
    return queueMessage(TlsClientKeyExchange::parseClientKeyExchange(body, len, 0, false, log));
}

bool TlsHandshakeState::processFinished(const unsigned char *body, unsigned int len, LogBase &log)
{
    LogContextExitor ctx(log, "processFinished");
    if (!body || len == 0) {
        log.LogError("Zero-length Finished message");
        return false;
    }
    // Bounds the length before setVerifyData takes the bytes.
    if (len > TlsFinished::kMaxVerifyData) {
        log.LogError("Finished message data is too long");
        log.LogDataLong("msgLen", (long)len);
        return false;
    }
    TlsFinished *f = TlsFinished::createNewObject();
    if (!f)
        return false;
    f->setVerifyData(body, len);
    if (log.m_verboseSsl)
        log.LogInfo("Queueing Finished message.");
    return queueMessage(f);
}

namespace {

// The check of a TLS 1.3 EncryptedExtensions body: at least 2 bytes, and a first 2-byte length
// within the rest.
bool checkLengthPrefixed(const unsigned char *body, unsigned int len, const char *invalid, const char *incomplete,
                         LogBase &log)
{
    // Has to come first: with len below 2, the unsigned len - 2 further down would wrap to a huge
    // value and let any length pass.
    if (!body || len < 2) {
        log.LogError(invalid);
        return false;
    }
    // With the bytes 00 05 in front, a body of 7 passes (5 <= 5) and one of 6 is incomplete (5 >
    // 4). Bytes after the announced length are not refused here.
    unsigned int n = ((unsigned int)body[0] << 8) | body[1];
    if (n > len - 2) {
        log.LogError(incomplete);
        return false;
    }
    return true;
}

} // namespace

bool TlsHandshakeState::processNewSessionTicket(const unsigned char *body, unsigned int len, LogBase &log)
{
    LogContextExitor ctx(log, "processNewSessionTicket");
    // Checked in the form of the negotiated version and discarded: tickets are not used for
    // resumption.
    TlsNewSessionTicket *t = TlsNewSessionTicket::parseNewSessionTicket(body, len, m_minorVersion, log);
    if (!t)
        return false;
    // Parsing serves as the format check, and its single reference is dropped because the ticket
    // is not queued.
    t->decRefCount();
    return true;
}

bool TlsHandshakeState::processEncryptedExtensions(const unsigned char *body, unsigned int len, LogBase &log)
{
    LogContextExitor ctx(log, "processEncryptedExtensions");
    // Queued as it came: the TLS 1.3 handshake checks the order and the extensions.
    return checkLengthPrefixed(body, len, "Invalid EncrytpedExtensions handshake message.",
                               "Incomplete EncrytpedExtensions handshake message.", log) &&
           queueMessage(TlsRawHandshakeMessage::createNewObject(kTlsEncryptedExtensions, body, len));
}

// ---- Queue ----

TlsHandshakeMessage *TlsHandshakeState::dqOfType(int type)
{
    // Looks at the head without removing it. Null means either an empty queue or a different type
    // at the head; nextHandshakeMessageType tells the two apart. A message of the wrong type stays
    // queued, so callers cannot skip over one.
    TlsHandshakeMessage *head = static_cast<TlsHandshakeMessage *>(m_queue.elementAt(0));
    if (!head || head->m_msgType != type)
        return nullptr;
    // The queue's reference passes to the caller, who has to release it or store it in a slot.
    return static_cast<TlsHandshakeMessage *>(m_queue.removeRefCountedAt(0));
}

// The casts in this group rely on the dispatch queuing one class for each of these type codes. A
// handler that queued another class under the same code would make them invalid.
TlsServerHello *TlsHandshakeState::dqServerHello() { return static_cast<TlsServerHello *>(dqOfType(kTlsServerHello)); }
TlsClientHello *TlsHandshakeState::dqClientHello() { return static_cast<TlsClientHello *>(dqOfType(kTlsClientHello)); }
TlsCertificates *TlsHandshakeState::dqCertificates()
{
    return static_cast<TlsCertificates *>(dqOfType(kTlsCertificate));
}
TlsServerKeyExchange *TlsHandshakeState::dqServerKeyExchange()
{
    return static_cast<TlsServerKeyExchange *>(dqOfType(kTlsServerKeyExchange));
}
TlsCertificateRequest *TlsHandshakeState::dqServerCertReq()
{
    return static_cast<TlsCertificateRequest *>(dqOfType(kTlsCertificateRequest));
}
TlsClientKeyExchange *TlsHandshakeState::dqClientKeyExchange()
{
    return static_cast<TlsClientKeyExchange *>(dqOfType(kTlsClientKeyExchange));
}
TlsCertificateVerify *TlsHandshakeState::dqCertificateVerify()
{
    return static_cast<TlsCertificateVerify *>(dqOfType(kTlsCertificateVerify));
}
TlsFinished *TlsHandshakeState::dqFinished() { return static_cast<TlsFinished *>(dqOfType(kTlsFinished)); }

// Takes the head whatever its type; the caller owns the reference and has to check m_msgType
// before casting. Null when the queue is empty.
TlsHandshakeMessage *TlsHandshakeState::dqHandshakeMessage(LogBase &log)
{
    TlsHandshakeMessage *m = static_cast<TlsHandshakeMessage *>(m_queue.removeRefCountedAt(0));
    if (m && log.m_verboseSsl)
        log.LogDataLong("DequeuedMessageType", m->m_msgType);
    return m;
}

int TlsHandshakeState::nextHandshakeMessageType()
{
    TlsHandshakeMessage *head = static_cast<TlsHandshakeMessage *>(m_queue.elementAt(0));
    // -1 stands for an empty queue because 0 is a real type, HelloRequest.
    return head ? head->m_msgType : -1;
}

} // namespace velmora
