// The client handshake for SSL 3.0 to TLS 1.2: the ClientHello, the server's flight to
// ServerHelloDone with the certificate and ServerKeyExchange checks, the client key exchange
// (RSA key transport, DHE, ECDHE), ChangeCipherSpec and Finished both ways.
#include <cstring>
#include <new>

#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "pki/ClsCertChain.h"
#include "pki/VelmoraX509.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VelmoraDh.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsClientReasons.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeSignatures.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"

namespace velmora {

namespace {

// The client's flight (certificate, key exchange, verify, ChangeCipherSpec, Finished) leaves
// as one TCP segment instead of several small writes, which Nagle's algorithm would hold
// until the server's delayed ACK (some 40 ms per handshake).
class FlightCork {
public:
    explicit FlightCork(TlsEndpoint &endpoint) : m_sock(endpoint.getUnderlyingVelmoraSocket2())
    {
        if (m_sock)
            m_sock->setCork(true);
    }
    ~FlightCork() { release(); }
    // Clearing the pointer makes a second call harmless, so the flight can be released by hand and
    // the destructor then finds nothing to do. On an early return the destructor is what uncorks
    // the socket.
    void release()
    {
        if (m_sock)
            m_sock->setCork(false);
        m_sock = nullptr;
    }

private:
    VelmoraSocket *m_sock;
};

using namespace tlsclient;

bool isDottedIpv4(const char *s)
{
    int dots = 0, digits = 0;
    for (; *s; ++s) {
        if (*s == '.') {
            if (digits == 0)
                return false;
            ++dots;
            digits = 0;
        } else if (*s >= '0' && *s <= '9') {
            if (++digits > 3)
                return false;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

} // namespace

// Gathers the failure steps so that a caller needs one return statement; the result is false in
// every case. A null text logs nothing, an alert of 0 sends nothing and a reason of 0 records
// nothing. With overwrite false a reason already recorded, for example during a failed read, is
// kept, as it is nearer to the cause.
bool TlsProtocol::failHandshake(const char *text, int alert, unsigned int reason, bool overwrite,
                                TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    if (text)
        log.LogError(text);
    if (alert > 0)
        sendFatalAlert(params, alert, endpoint, log);
    if (reason && (overwrite || params.m_connectFailReason == 0))
        params.m_connectFailReason = reason;
    return false;
}

const char *TlsProtocol::getNegotiatedTlsVersionDescrip() const
{
    if (m_majorVersion != 3)
        return "NONE";
    switch (m_minorVersion) {
    case 0: return "SSL 3.0";
    case 1: return "TLS 1.0";
    case 2: return "TLS 1.1";
    case 3: return "TLS 1.2";
    case 4: return "TLS 1.3";
    default: return "NONE";
    }
}

bool TlsProtocol::clientHandshake(bool renegotiate, const char *serverName, TlsEndpoint &endpoint,
                                  _clsTls &settings, unsigned int idleMs, SocketParams &params, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "clientHandshake");
    // The new settings gain their reference before the old ones lose theirs, and the same object
    // passed again is left alone, so repeated handshakes do not pile up references.
    if (&settings != m_handshakeSettings) {
        settings.incRefCount();
        if (m_handshakeSettings)
            m_handshakeSettings->decRefCount();
        m_handshakeSettings = &settings;
    }
    StringBuffer name;
    name.append(serverName ? serverName : "");
    name.trim2();
    // "*" keeps the certificate host name and the SNI name from before. Other input replaces both,
    // with a null name treated as empty.
    if (!name.equals("*")) {
        m_certHostName.setString(name.getString());
        if (name.getSize() == 0 || isDottedIpv4(name.getString()) || name.equalsIgnoreCase("localhost") ||
            !sniNameAllowed(name.getString()))
            m_sniName.clear();
        else
            m_sniName.setString(name.getString());
    }
    if (m_sniName.getSize() != 0 && log.m_verboseSsl)
        log.LogDataSb("sniHostname", m_sniName);
    m_isServer = false;
    m_lastAlertLevel = -1;
    m_lastAlertDescrip = -1;
    // The read-back texts describe this handshake from now on: empty until it settles them.
    settings.setTlsReadBack("", "");
    // The flag is changed for the length of this handshake and put back afterwards, so one attempt
    // without TLS 1.3 does not rule it out for the next.
    const bool tls13Before = m_tls13Allowed;
    // TLS 1.3 is offered when the version range reaches it and no client certificate is set
    // (and never in a renegotiation, which TLS 1.3 does not have); "DisableTls13" in the
    // options turns it off unless "EnableTls13" is there too.
    if (renegotiate && tlsNegotiatedTls13())
        return failHandshake("TLS 1.3 connections cannot renegotiate.", 0, kReasonInternal, true, endpoint, params,
                             log);
    const bool disabled = log.m_uncommonOptions.containsSubstringNoCase("DisableTls13") &&
                          !log.m_uncommonOptions.containsSubstringNoCase("EnableTls13");
    m_tls13Allowed = !renegotiate && !disabled && settings.getClientCertChain() == nullptr &&
                     TlsVersionBounds::fromProtocolCode(settings.m_sslProtocol).tls13InRange;
    const bool ok = clientHandshake2(renegotiate, endpoint, settings, idleMs, params, log);
    // A declined renegotiation leaves the connection as it was, with nothing in progress.
    m_renegotiating = false;
    m_tls13Allowed = tls13Before;
    // The offered ticket belongs to the caller: no pointer to it outlives the handshake.
    m_pskOffer = nullptr;
    if (!ok)
        clearHandshakeMessages();
    return ok;
}

bool TlsProtocol::clientHandshake2(bool renegotiate, TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                   SocketParams &params, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "clientHandshake2");
    m_isServer = false;
    // A renegotiation runs over a completed handshake: application data may still arrive
    // (protected by the current keys) until the new keys are installed.
    if (!renegotiate)
        m_handshakeComplete = false;
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_sessionReused = false;
    clearHandshakeMessages();
    resetHandshake();
    m_renegotiating = renegotiate;
    m_pskOffer = nullptr;
    m_pskAccepted = false;
    m_tls13Ticket.clearSessionInfo();
    m_tls13ResumptionMaster.secureClear();
    m_tls13Master.secureClear();

    if (!initClientHello(false, settings, params, log))
        return failHandshake("Failed to build ClientHello", kAlertInternalError, kReasonInternal, true, endpoint,
                             params, log);
    m_helloRetrySeen = false;
    m_hrrSuite = 0;
    m_hrrCookie.clear();
    if (m_tls13Allowed) {
        // Without a TLS 1.3 suite in the offer, TLS 1.3 is not offered either.
        bool any13 = false;
        const DataBuffer &ids = m_clientHello->m_cipherSuites;
        // Identifiers are two bytes, high byte first, so the loop steps by 2 and looks at the high
        // byte: 13 01 is found, C0 2F is not. The test i + 1 < size also ends an empty list at
        // once.
        for (unsigned int i = 0; i + 1 < ids.getSize() && !any13; i += 2)
            any13 = ids.getData2()[i] == 0x13;
        m_tls13Allowed = any13;
    }
    TlsSessionInfo *saved = params.m_resumeTlsSession ? params.m_tlsSession : nullptr;
    if (saved && saved->m_tls13) {
        // A TLS 1.3 ticket is offered as a PSK (psk_dhe_ke) when it is still valid and its suite
        // is still offered; otherwise the handshake is a full one.
        if (m_tls13Allowed && saved->tls13TicketUsable() && m_clientHello->offersCipherSuite(saved->m_ticketSuite))
            m_pskOffer = saved;
        else if (log.m_verboseSsl)
            log.LogInfo("The saved TLS 1.3 ticket cannot be offered (expired or its suite not offered).");
        // A TLS 1.3 session is resumed by its ticket, so it must not reach the session-id branch
        // below or be compared with the ServerHello's id later.
        saved = nullptr;
    }
    // TLS limits a session id to 32 bytes. A session that cannot be offered is dropped here, so
    // that the later comparison with the server's id is made just for an id that was sent.
    if (saved && !saved->isEmpty() && saved->m_sessionId.getSize() <= 32) {
        m_clientHello->m_sessionId.clear();
        m_clientHello->m_sessionId.append(saved->m_sessionId);
    } else {
        saved = nullptr;
    }
    if (!sendClientHello(false, renegotiate, endpoint, idleMs, params, log))
        return failHandshake("Failed to send ClientHello", 0, kReasonSendHello, false, endpoint, params, log);

    TlsIncomingSummary summary;
    if (!readHandshakeMessages(summary, false, endpoint, idleMs, params, log))
        return failHandshake(nullptr, 0, kReasonReadHello, false, endpoint, params, log);
    if (hasWaitingHelloRequest()) {
        // One HelloRequest waiting ahead of the ServerHello is discarded and the read repeated. If
        // a ServerHello still does not follow, the server is asking for a renegotiation as well
        // and gets a warning alert, not a fatal one.
        if (TlsHandshakeMessage *m = dqHandshakeMessage(log))
            m->decRefCount();
        if (!readHandshakeMessages(summary, false, endpoint, idleMs, params, log))
            return failHandshake(nullptr, 0, kReasonReadHello, false, endpoint, params, log);
        if (nextHandshakeMessageType() != kTlsServerHello) {
            log.LogError("Has waiting HELLO_REQUEST. The server is also trying to renegotiate;");
            sendAlert(kAlertWarning, kAlertNoRenegotiation, endpoint, idleMs, params, log);
            return false;
        }
    }
    TlsServerHello *sh = dqServerHello();
    if (!sh && m_serverHello) {
        // A server that sends its whole flight in one record (NSS does): the ServerKeyExchange
        // was parsed before this point and took the ServerHello of this handshake off the
        // queue already (the messages were cleared when the handshake began).
        sh = m_serverHello;
        sh->incRefCount();
    }
    if (!sh) {
        log.LogError("Did not receive the ServerHello.");
        return false;
    }
    hold(m_serverHello, sh);
    if (sh->m_majorVersion != 3)
        return failHandshake("Unexpected major version number received from server.", kAlertUnexpectedMessage,
                             kReasonMajorVersion, true, endpoint, params, log);
    if (m_tls13Allowed && (sh->m_helloRetryRequest || sh->m_minorVersion == 4))
        return tls13ClientHandshake2(endpoint, settings, idleMs, params, log);
    // Minor version 4 gets here when TLS 1.3 was not offered. The suite is tested as well, because
    // a ServerHello could name TLS 1.2 together with a TLS 1.3 suite.
    if (sh->m_minorVersion > 3 || m_suite.isTls13())
        return failHandshake("The server chose TLS 1.3, which this handshake did not offer.",
                             kAlertIllegalParameter, kReasonVersion, true, endpoint, params, log);
    if ((int)sh->m_minorVersion < m_bounds.minMinor)
        return failHandshake("Server did not choose a high enough version of SSL/TLS.", kAlertHandshakeFailure,
                             kReasonVersion, true, endpoint, params, log);
    if (m_bounds.exactVersion && (int)sh->m_minorVersion != m_bounds.maxMinor)
        return failHandshake("Server did not choose the exact version of SSL/TLS that is required.",
                             kAlertHandshakeFailure, kReasonVersion, true, endpoint, params, log);
    m_majorVersion = sh->m_majorVersion;
    m_minorVersion = sh->m_minorVersion;
    settings.setTlsReadBack(getNegotiatedTlsVersionDescrip(), m_suite.m_name);
    log.LogData("negotiatedTlsVersion", getNegotiatedTlsVersionDescrip());
    log.LogData("cipherSuite", m_suite.m_name);

    // A server agrees to resume by echoing the offered id. The size test keeps an empty id, which
    // stands for no resumable session, from counting as a match.
    if (saved && sh->m_sessionId.getSize() != 0 && sh->m_sessionId.equals(saved->m_sessionId)) {
        if (log.m_verboseSsl)
            log.LogInfo("Server will allow for re-using the session.");
        m_sessionReused = true;
        bool notResumed = false;
        if (!finishClientHandshakeForReuse(notResumed, endpoint, idleMs, params, log))
            return false;
        if (!notResumed)
            return true;
        // The server echoed the id but did not follow with ChangeCipherSpec. A Certificate as the
        // next message means a full handshake after all; another message is a protocol error.
        if (nextHandshakeMessageType() != kTlsCertificate)
            return failHandshake("Expected the server's ChangeCipherSpec or Certificate.", kAlertUnexpectedMessage,
                                 kReasonUnexpectedMessage, true, endpoint, params, log);
        log.LogInfo("Server sent certificates.  Apparently it is not going to re-use the session.");
        m_sessionReused = false;
        // finishClientHandshakeForReuse put the saved session's certificates into this slot. They
        // have to go, or handleServerFlight would find a certificate that this handshake did not
        // deliver. The cast gives the null pointer its type.
        hold(m_serverCerts, (TlsCertificates *)nullptr);
    } else if (saved && log.m_verboseSsl) {
        log.LogInfo("Server will NOT allow for re-using the session.");
    }
    if (!handleServerFlight(endpoint, settings, idleMs, params, log))
        return false;
    return finishFullHandshake(endpoint, settings, idleMs, params, log);
}

bool TlsProtocol::buildClientCertificateMessage(SharedCertChain *chain, DataBuffer &out, LogBase &log)
{
    // Certificate: a 3-byte list length, then each DER with a 3-byte length, leaf first.
    DataBuffer list;
    // No chain gives n = 0 and an empty list, which is how a client declines: the type byte, 00 00
    // 03 and 00 00 00, seven bytes together. One DER of 500 bytes makes a list of 503, a body of
    // 506 and a message of 510 bytes.
    const int n = chain ? chain->get_NumCerts() : 0;
    for (int i = 0; i < n; ++i) {
        DataBuffer der;
        if (!chain->getCertBinary(i, der, log) || der.getSize() == 0)
            continue;
        if (!TlsHandshakeMessage::appendVector(list, 3, der))
            return false;
    }
    DataBuffer body;
    if (!TlsHandshakeMessage::appendVector(body, 3, list))
        return false;
    out.appendChar((char)kTlsCertificate);
    return TlsHandshakeMessage::appendVector(out, 3, body);
}

// For reads at points where no ChangeCipherSpec is due; the places that wait for one call
// readHandshakeMessages with true and look at the summary. A reason set during the read is kept.
bool TlsProtocol::readNext(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log)
{
    TlsIncomingSummary summary;
    if (readHandshakeMessages(summary, false, endpoint, idleMs, params, log))
        return true;
    return failHandshake(nullptr, 0, kReasonRead, false, endpoint, params, log);
}

bool TlsProtocol::takeServerCertificates(_clsTls &settings, TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    TlsCertificates *certs = dqCertificates();
    if (!certs)
        return failHandshake("Expected server certificates, but did not receive it.", kAlertUnexpectedMessage,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    // The chain is stored before it is checked, since the validator is given m_serverCerts and
    // serverLeafSpki later takes the leaf key from there. systemTrust is a local fallback that
    // serves this one call when no trust source was set.
    hold(m_serverCerts, certs);
    TlsCertValidator::Result res;
    TlsDefaultTrust systemTrust;
    TlsTrustSource &trust = m_trust ? *m_trust : systemTrust;
    if (!TlsCertValidator::checkServer(settings, m_serverCerts, m_certHostName.getString(), trust, res, log))
        return failHandshake(nullptr, res.alert, (unsigned)res.reason, true, endpoint, params, log);
    return true;
}

bool TlsProtocol::takeCertificateRequest(TlsEndpoint &endpoint, SocketParams &params, LogBase &log)
{
    TlsCertificateRequest *cr = dqServerCertReq();
    if (!cr)
        return failHandshake("Expected ServerCertificateRequest message, but did not receive it.",
                             kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params, log);
    hold(m_certRequest, cr);
    return true;
}

// Fetches the public key of certificate 0, the leaf, as DER for the key exchange. out is emptied
// first, so a missing certificate leaves no older key behind.
bool TlsProtocol::serverLeafSpki(DataBuffer &out, LogBase &log)
{
    out.clear();
    VelmoraX509 *leaf = m_serverCerts ? m_serverCerts->getCertificate(0, log) : nullptr;
    if (!leaf || !leaf->getSpkiDer(out, log)) {
        log.LogError("No server certificate public key.");
        return false;
    }
    return true;
}

// The messages have a fixed order, and the optional ones are recognised by the type at the head of
// the queue. A branch takes its message off and reads on before the next test; a message out of
// order therefore falls through to the ServerHelloDone test and fails there.
bool TlsProtocol::handleServerFlight(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                     SocketParams &params, LogBase &log)
{
    if (!readNext(endpoint, idleMs, params, log))
        return false;

    if (nextHandshakeMessageType() == kTlsCertificate) {
        LogContextExitor ctx(log, "handleServerCert");
        if (!takeServerCertificates(settings, endpoint, params, log) || !readNext(endpoint, idleMs, params, log))
            return false;
    }
    if (nextHandshakeMessageType() == kTlsCertificateStatus) {
        LogContextExitor ctx(log, "handleCertificateStatus");
        if (TlsHandshakeMessage *m = dqHandshakeMessage(log))
            m->decRefCount();
        if (log.m_verboseSsl)
            log.LogInfo("Received certificate status.");
        if (!readNext(endpoint, idleMs, params, log))
            return false;
    }
    if (nextHandshakeMessageType() == kTlsServerKeyExchange) {
        LogContextExitor ctx(log, "handleServerKeyExchange");
        TlsServerKeyExchange *ske = dqServerKeyExchange();
        if (!ske)
            return failHandshake("Expected ServerKeyExchange message, but did not receive it.",
                                 kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params, log);
        hold(m_serverKeyExchange, ske);
        if (!readNext(endpoint, idleMs, params, log))
            return false;
    }
    if (nextHandshakeMessageType() == kTlsCertificateRequest) {
        LogContextExitor ctx(log, "handleCertificateRequest");
        if (!takeCertificateRequest(endpoint, params, log) || !readNext(endpoint, idleMs, params, log))
            return false;
    }
    if (nextHandshakeMessageType() != kTlsServerHelloDone) {
        log.LogError("Expected ServerHelloDone, but did not receive it.");
        log.LogDataLong("nextHandshakeMessageType", nextHandshakeMessageType());
        return failHandshake(nullptr, kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params,
                             log);
    }
    TlsHandshakeMessage *done = dqHandshakeMessage(log);
    if (!done)
        return failHandshake("Internal ServerHelloDone error.", kAlertInternalError, kReasonUnexpectedMessage, true,
                             endpoint, params, log);
    done->decRefCount();
    // A suite that authenticates the server needs its certificate.
    if (!m_serverCerts)
        return failHandshake("The server sent no certificate.", kAlertUnexpectedMessage, kReasonUnexpectedMessage,
                             true, endpoint, params, log);
    // The key exchange the suite names must have its ServerKeyExchange, and only then.
    const bool ephemeral = m_suite.isDhe() || m_suite.isEcdhe();
    // One comparison catches both mismatches: ECDHE without the message is true against false, RSA
    // key transport with it is false against true. buildClientKeyExchange relies on this, as it
    // picks RSA when m_serverKeyExchange is null.
    if (ephemeral != (m_serverKeyExchange != nullptr))
        return failHandshake(ephemeral ? "Missing ServerKeyExchange for an ephemeral key exchange."
                                       : "Unexpected ServerKeyExchange for RSA key transport.",
                             kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params, log);
    return true;
}

// Sends the client's flight and checks the server's answer. TLS and the transcript fix the order:
// certificate, key exchange, CertificateVerify, ChangeCipherSpec, Finished. The two directions
// change keys separately, writing right after the client's ChangeCipherSpec and reading when the
// server's arrives.
bool TlsProtocol::finishFullHandshake(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                      SocketParams &params, LogBase &log)
{
    FlightCork cork(endpoint);
    // The client chain (the settings hold a SharedCertChain) answers a CertificateRequest.
    SharedCertChain *chain = static_cast<SharedCertChain *>(settings.getClientCertChain());
    const int numClientCerts = chain ? chain->get_NumCerts() : 0;
    if (log.m_verboseSsl)
        log.LogDataLong("numClientCerts", numClientCerts);
    if (!m_certRequest && log.m_verboseSsl)
        log.LogInfo("No client certificate required by the server.");
    // A request must be answered even without a certificate; an empty list tells the server there
    // is none.
    if (m_certRequest) {
        log.LogInfo(numClientCerts > 0 ? "Sending client-side certificate(s)..."
                                       : "Sending 0-length certificate (this is normal).");
        DataBuffer msg;
        // The transcript takes the message before it is cut into records and encrypted, since both
        // sides hash the unprotected handshake bytes.
        if (!buildClientCertificateMessage(chain, msg, log) || !addToTranscript(msg.getData2(), msg.getSize()) ||
            !sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log))
            return failHandshake(numClientCerts > 0 ? "Failed to send client certificate."
                                                    : "Failed to send 0-length certificate.",
                                 0, kReasonSendCert, false, endpoint, params, log);
    }

    if (!buildClientKeyExchange(settings, log)) {
        // buildClientKeyExchange sets this field to -1 at its start and to a specific alert where
        // it has one, such as for an RSA key of a refused size. Without one, internal_error is
        // sent.
        int alert = m_lastAlertSent > 0 ? m_lastAlertSent : kAlertInternalError;
        return failHandshake("Failed to build ClientKeyExchange", alert, kReasonInternal, true, endpoint, params, log);
    }
    {
        if (log.m_verboseSsl)
            log.LogInfo("Sending ClientKeyExchange...");
        DataBuffer msg;
        int kind = m_suite.isEcdhe() ? TlsClientKeyExchange::kCexEcdhe
                                     : (m_suite.isDhe() ? TlsClientKeyExchange::kCexDh : TlsClientKeyExchange::kCexRsa);
        if (!m_clientKeyExchange->buildCexMessage(m_minorVersion, kind, msg)) {
            log.LogError("Unable to build client key exchange message.");
            return failHandshake("Failed to send ClientKeyExchange", 0, kReasonSendCke, false, endpoint, params, log);
        }
        if (!addToTranscript(msg.getData2(), msg.getSize()) ||
            !sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log))
            return failHandshake("Failed to send ClientKeyExchange", 0, kReasonSendCke, false, endpoint, params, log);
        if (log.m_verboseSsl)
            log.LogInfo("Sent ClientKeyExchange message.");
    }
    // This needs the pre-master secret from buildClientKeyExchange, and it must come before the
    // CertificateVerify, whose signing call takes the master secret, and before derive_keys.
    if (!computeMasterSecret(log))
        return failHandshake(nullptr, kAlertInternalError, kReasonInternal, true, endpoint, params, log);

    // The signature proves possession of the certificate's private key, so it is sent when a
    // certificate was sent. Key 0 belongs to the leaf, the first certificate of the message.
    if (m_certRequest && numClientCerts > 0) {
        if (log.m_verboseSsl)
            log.LogInfo("Sending CertificateVerify...");
        DataBuffer keyDer;
        keyDer.setSecure(true);
        bool notExportable = false;
        _vmPublicKey key;
        if (!chain->getPrivateKey2(0, keyDer, nullptr, notExportable, log) || !key.loadAnyDer(keyDer, log))
            return failHandshake("Failed to get certificate's private key for sending the CertificateVerify",
                                 kAlertInternalError, kReasonClientKey, true, endpoint, params, log);
        TlsCertificateVerify *cv = TlsCertificateVerify::createNewObject();
        DataBuffer msg;
        // The short-circuit chain keeps the order: sign the transcript up to this point, build the
        // message, then add the message itself. The signature thus does not cover itself, but the
        // client's Finished does. cv is released afterwards whether or not a step failed.
        bool ok = cv && TlsHandshakeSignatures::signClientCertificateVerify(m_minorVersion, m_transcript,
                                                                            m_masterSecret, key, m_certRequest,
                                                                            false, *cv, log) &&
                  cv->buildMessage(m_minorVersion, msg) && addToTranscript(msg.getData2(), msg.getSize()) &&
                  sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log);
        if (cv)
            cv->decRefCount();
        if (!ok)
            return failHandshake("Failed to send client certificate verify message.", 0, kReasonSendCertVerify,
                                 false, endpoint, params, log);
    }

    if (log.m_verboseSsl)
        log.LogInfo("Sending ChangeCipherSpec...");
    // ChangeCipherSpec still goes out under the old write parameters, because it announces the new
    // ones. Installing pendingOut earlier would protect it with keys the server does not expect
    // yet.
    if (!sendChangeCipherSpec(endpoint, idleMs, params, log))
        return failHandshake("Failed to send ChangeCipherSpec", 0, kReasonSendCcs, false, endpoint, params, log);
    log.LogInfo("Sent ChangeCipherSpec message.");

    TlsSecurityParams *pendingOut = TlsSecurityParams::createNewObject();
    TlsSecurityParams *pendingIn = TlsSecurityParams::createNewObject();
    // Both directions are derived together and start out owned here. installParams takes over what
    // it is given, so pendingOut needs no delete after that, while pendingIn stays with this
    // function until the server's ChangeCipherSpec and is deleted on the failures before it.
    if (!pendingOut || !pendingIn || !derive_keys(pendingOut, pendingIn, true, log)) {
        delete pendingOut;
        delete pendingIn;
        return failHandshake("Failed to derive keys.", 0, kReasonInternal, true, endpoint, params, log);
    }
    log.LogInfo("Derived keys.");
    installParams(m_writeParams, pendingOut);
    log.LogInfo("Installed new outgoing security params.");

    // The verify data covers the transcript as it stands, so it is built before the Finished
    // message is added. Adding the message matters for the other direction, because in a full
    // handshake the server's Finished covers the client's.
    if (!buildFinished(true, log)) {
        delete pendingIn;
        return failHandshake("Failed to build client Finished message", 0, kReasonInternal, true, endpoint, params,
                             log);
    }
    log.LogInfo("Sending FINISHED message..");
    {
        DataBuffer msg;
        if (!m_clientFinished->buildFinishedMessage(msg, log) || !addToTranscript(msg.getData2(), msg.getSize()) ||
            !sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log)) {
            delete pendingIn;
            return failHandshake("Failed to send client Finished message.", 0, kReasonSendFinished, false, endpoint,
                                 params, log);
        }
    }
    log.LogInfo("Sent FINISHED message..");
    // The flight has to leave before the wait for the server begins; with the cork still in place
    // its last part could be held back while both sides wait.
    cork.release();
    // In a full handshake the server changes keys after it has seen the client's Finished, so a
    // ChangeCipherSpec noted earlier is out of order and ends the handshake.
    if (m_ccsReceived) {
        delete pendingIn;
        return failHandshake("Should not have received the ChangeCipherSpec yet...", kAlertUnexpectedMessage,
                             kReasonInternal, true, endpoint, params, log);
    }

    TlsIncomingSummary summary;
    if (!readHandshakeMessages(summary, true, endpoint, idleMs, params, log)) {
        delete pendingIn;
        return failHandshake(nullptr, 0, kReasonRead, false, endpoint, params, log);
    }
    if (!summary.m_changeCipherSpec) {
        delete pendingIn;
        return failHandshake("Did not receive the expected ChangeCipherSpec (3)", kAlertUnexpectedMessage,
                             kReasonUnexpectedMessage, true, endpoint, params, log);
    }
    // The server's Finished is the first message under the new keys, so they must be in place
    // before the next read. pendingIn is handed over here, and the later failures do not delete
    // it.
    installParams(m_readParams, pendingIn);
    if (!readNext(endpoint, idleMs, params, log))
        return false;
    if (nextHandshakeMessageType() != kTlsFinished) {
        log.LogError("Expected FINISHED message from server, but received something else.");
        log.LogDataLong("handshakeMessageType", nextHandshakeMessageType());
        return failHandshake(nullptr, kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params,
                             log);
    }
    if (log.m_verboseSsl)
        log.LogInfo("Dequeue the FINISHED message...");
    TlsFinished *fin = dqFinished();
    if (!fin)
        return failHandshake("Bad FINISHED message from server.", kAlertUnexpectedMessage, kReasonUnexpectedMessage,
                             true, endpoint, params, log);
    hold(m_serverFinished, fin);
    // A match shows that both ends hold the same master secret and saw the same messages, which is
    // why completion is recorded after this check and not before.
    if (!checkPeerFinished(*fin, false, log))
        return failHandshake("Verify data in Server FINISHED message is invalid (2).", kAlertHandshakeFailure,
                             kReasonBadFinished, true, endpoint, params, log);
    if (log.m_verboseSsl)
        log.LogInfo("Handshake completed successfully.");
    m_handshakeComplete = true;
    m_renegotiating = false;
    if (hasMoreHandshakeMessages())
        logHandshakeQueue(log);
    saveSecureRenegInfo(true, log);
    return true;
}

// Completes a resumed session, where the server changes keys and sends Finished first. There are
// three outcomes: false for a failure, true with notResumed set when the server sent something
// other than ChangeCipherSpec and the caller goes on with a full handshake, and true with
// notResumed clear for a completed handshake.
bool TlsProtocol::finishClientHandshakeForReuse(bool &notResumed, TlsEndpoint &endpoint, unsigned int idleMs,
                                                SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "finishClientHandshakeForReuse");
    notResumed = false;
    TlsSessionInfo *saved = params.m_tlsSession;
    if (!saved)
        return failHandshake("No session info.", 0, kReasonInternal, true, endpoint, params, log);
    // A resumed handshake brings no Certificate message, so the chain saved with the session takes
    // its place.
    hold(m_serverCerts, saved->getServerCerts());
    TlsIncomingSummary summary;
    // The ChangeCipherSpec may have come in along with the ServerHello. Waiting for another would
    // then stall, so the flag is looked at first.
    if (!m_ccsReceived) {
        if (!readHandshakeMessages(summary, true, endpoint, idleMs, params, log))
            return failHandshake(nullptr, 0, kReasonRead, false, endpoint, params, log);
        if (!summary.m_changeCipherSpec) {
            notResumed = true;
            return true;
        }
    }
    m_masterSecret.secureClear();
    m_masterSecret.setSecure(true);
    // The saved master secret replaces the key exchange. The record keys still differ from those
    // of the earlier connection, as TLS mixes the new hello randoms into their derivation.
    m_masterSecret.append(saved->m_masterSecret);
    TlsSecurityParams *pendingOut = TlsSecurityParams::createNewObject();
    TlsSecurityParams *pendingIn = TlsSecurityParams::createNewObject();
    if (!pendingOut || !pendingIn || !derive_keys(pendingOut, pendingIn, true, log)) {
        delete pendingOut;
        delete pendingIn;
        return failHandshake("Failed to derive keys.", kAlertInternalError, kReasonInternal, true, endpoint, params,
                             log);
    }
    if (log.m_verboseSsl)
        log.LogInfo("Derived keys.");
    // The read keys go in first, the reverse of the full handshake, since the server's Finished is
    // next. From here until it is installed, pendingOut is the one to delete on failure.
    installParams(m_readParams, pendingIn);

    if (!readNext(endpoint, idleMs, params, log)) {
        delete pendingOut;
        return false;
    }
    if (nextHandshakeMessageType() != kTlsFinished) {
        delete pendingOut;
        log.LogError("Expected FINISHED message from server, but received something else.");
        log.LogDataLong("handshakeMessageType", nextHandshakeMessageType());
        return failHandshake(nullptr, kAlertUnexpectedMessage, kReasonUnexpectedMessage, true, endpoint, params,
                             log);
    }
    if (log.m_verboseSsl)
        log.LogInfo("Dequeue the FINISHED message...");
    TlsFinished *fin = dqFinished();
    if (!fin) {
        delete pendingOut;
        return failHandshake("Bad FINISHED message from server.", kAlertUnexpectedMessage, kReasonUnexpectedMessage,
                             true, endpoint, params, log);
    }
    hold(m_serverFinished, fin);
    if (!checkPeerFinished(*fin, false, log)) {
        delete pendingOut;
        return failHandshake("Verify data in Server FINISHED message is invalid (1).", kAlertHandshakeFailure,
                             kReasonBadFinished, true, endpoint, params, log);
    }
    if (log.m_verboseSsl) {
        log.LogInfo("Server's FINISHED verify data is OK.");
        log.LogInfo("Sending ChangeCipherSpec...");
    }
    FlightCork cork(endpoint);
    if (!sendChangeCipherSpec(endpoint, idleMs, params, log)) {
        delete pendingOut;
        return failHandshake("Failed to send ChangeCipherSpec", 0, kReasonSendCcs, false, endpoint, params, log);
    }
    log.LogInfo("Sent ChangeCipherSpec message.");
    installParams(m_writeParams, pendingOut);
    log.LogInfo("Installed new outgoing security params.");
    // In a resumed handshake the client's verify data covers the server's Finished too, so this
    // cannot be moved ahead of reading that message.
    if (!buildFinished(true, log))
        return failHandshake("Failed to build client Finished message", 0, kReasonInternal, true, endpoint, params,
                             log);
    log.LogInfo("Sending FINISHED message..");
    DataBuffer msg;
    if (!m_clientFinished->buildFinishedMessage(msg, log) || !addToTranscript(msg.getData2(), msg.getSize()) ||
        !sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log))
        return failHandshake("Failed to send client Finished message.", 0, kReasonSendFinished, false, endpoint,
                             params, log);
    log.LogInfo("Sent FINISHED message..");
    log.LogInfo("Handshake completed successfully.");
    m_handshakeComplete = true;
    m_renegotiating = false;
    saveSecureRenegInfo(true, log);
    return true;
}

bool TlsProtocol::getSslSessionInfo(TlsSessionInfo &info)
{
    EngineLock lock(*this);
    // Clearing first means that a false result leaves info empty and not with an older session.
    info.clearSessionInfo();
    // A TLS 1.3 session is resumed with the newest ticket the server sent (none yet: false).
    if (tlsNegotiatedTls13()) {
        if (m_tls13Ticket.isEmpty())
            return false;
        info.copyFrom(m_tls13Ticket);
        return true;
    }
    if (!m_serverHello)
        return false;
    // These are what a later handshake needs to resume: the certificates the server will not send
    // again, the master secret to derive keys from and the id to offer.
    info.setServerCerts(m_serverCerts);
    info.m_masterSecret.append(m_masterSecret);
    info.m_sessionId.append(m_serverHello->m_sessionId);
    return true;
}

void TlsProtocol::saveSecureRenegInfo(bool isClient, LogBase &log)
{
    LogContextExitor ctx(log, "saveSecureRenegInfo", log.m_verboseSsl);
    // The reset comes first, so a missing hello leaves secure renegotiation off and no verify data
    // from an earlier handshake.
    m_secureRenegotiation = false;
    m_savedClientVerifyData.secureClear();
    m_savedServerVerifyData.secureClear();
    if (!m_serverHello) {
        log.LogError("Server hello message is missing.");
        return;
    }
    if (!m_clientHello) {
        log.LogError("Client hello message is missing.");
        return;
    }
    (void)isClient;   // the server role keeps what its ClientHello said
    // RFC 5746 binds a renegotiation to the previous handshake through the verify data of both
    // Finished messages, so the two are kept with the flag from the ServerHello. A missing one is
    // logged and leaves its buffer empty.
    m_secureRenegotiation = m_serverHello->m_renegotiationInfo;
    if (m_clientFinished)
        m_savedClientVerifyData.append(m_clientFinished->m_verifyData, m_clientFinished->m_verifyDataLen);
    else
        log.LogInfo("No client_finished message available.");
    if (m_serverFinished)
        m_savedServerVerifyData.append(m_serverFinished->m_verifyData, m_serverFinished->m_verifyDataLen);
    else
        log.LogInfo("No server_finished message available.");
}

// ---- Sending ----

bool TlsProtocol::sendHandshakeMessages(const unsigned char *data, unsigned int len, TlsEndpoint &endpoint,
                                        unsigned int idleMs, SocketParams &params, LogBase &log)
{
    // The handshake functions call this with the engine lock held, so the lock has to be
    // re-entrant. Holding it across the loop keeps the fragments of one message together.
    EngineLock lock(*this);
    if (!m_writeParams) {
        log.LogError("No current output security params.");
        return false;
    }
    // Zero passes through unchanged, while 1 to 2999 ms are raised to 3000.
    if (idleMs != 0 && idleMs < 3000)
        idleMs = 3000;
    int major = 3, minor = 1;
    recordVersion(major, minor);
    // A message longer than a record is cut into pieces. At TLS's limit of 16384 bytes, 40000
    // bytes go out as 16384, 16384 and 7232. A length of 0 sends nothing and returns true.
    while (len > 0) {
        const unsigned int n = len > TlsRecordCodes::kMaxPlaintext ? TlsRecordCodes::kMaxPlaintext : len;
        if (!sendRecordUnlocked(data, n, TlsRecordCodes::kHandshake, major, minor, endpoint, idleMs, params, log))
            return false;
        data += n;
        len -= n;
    }
    return true;
}

bool TlsProtocol::sendChangeCipherSpec(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                       LogBase &log)
{
    EngineLock lock(*this);
    if (!m_writeParams) {
        log.LogError("No current output security params.");
        return false;
    }
    if (idleMs != 0 && idleMs < 3000)
        idleMs = 3000;
    int major = 3, minor = 1;
    recordVersion(major, minor);
    // The message is the single byte 1 in a record type of its own. It is no handshake message,
    // which is why the callers do not add it to the transcript.
    const unsigned char one = 1;
    return sendRecordUnlocked(&one, 1, TlsRecordCodes::kChangeCipherSpec, major, minor, endpoint, idleMs, params,
                              log);
}

// ---- ClientKeyExchange ----

bool TlsProtocol::buildClientKeyExchange(_clsTls &settings, LogBase &log)
{
    LogContextExitor ctx(log, "buildClientKeyExchange");
    m_lastAlertSent = -1;
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    TlsClientKeyExchange *cke = TlsClientKeyExchange::createNewObject();
    if (!cke)
        return false;
    hold(m_clientKeyExchange, cke);
    DataBuffer spki;
    if (!serverLeafSpki(spki, log))
        return false;
    if (!m_serverKeyExchange)
        return buildClientKeyExchangeRsa(settings, spki, log);

    int alert = 0;
    const DataBuffer &cr = m_clientHello->m_random;
    const DataBuffer &sr = m_serverHello->m_random;
    // The signature covers both randoms along with the server's parameters, which ties the
    // ServerKeyExchange to this handshake. Both tests come before the parameters are used to
    // compute a secret.
    if (!TlsHandshakeSignatures::checkDhePrime(*m_serverKeyExchange, alert, log) ||
        !TlsHandshakeSignatures::verifyServerKeyExchange(m_minorVersion, cr, sr, *m_serverKeyExchange, spki, nullptr,
                                                         0, &settings, alert, log)) {
        m_lastAlertSent = alert;
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Verified server key exchange.");
    return m_serverKeyExchange->m_isEcdhe ? buildClientKeyExchangeEcdhe(log) : buildClientKeyExchangeDh(log);
}

bool TlsProtocol::buildClientKeyExchangeRsa(_clsTls &settings, DataBuffer &spki, LogBase &log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeRsa", log.m_verboseSsl);
    m_preMasterSecret.secureClear();
    m_preMasterSecret.setSecure(true);
    // The pre-master secret starts with the version offered in the ClientHello, not the negotiated
    // one, which lets the server notice a forced downgrade. Two version bytes and 46 random bytes
    // make the required 48; an offer of TLS 1.2 begins with 03 03.
    m_preMasterSecret.appendChar((char)m_clientHello->m_majorVersion);
    m_preMasterSecret.appendChar((char)m_clientHello->m_minorVersion);
    if (!VelmoraRand::randomBytes2(46, m_preMasterSecret, log) || m_preMasterSecret.getSize() != 48)
        return false;
    m_rsaPreMaster = true;
    _vmPublicKey key;
    if (!key.loadAnyDer(spki, log)) {
        log.LogError("Invalid public key DER.");
        return false;
    }
    rsa_key *rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Expected an RSA key here..");
        return false;
    }
    // The settings' rule on RSA sizes is applied before the secret is encrypted to the key. The
    // alert set here replaces the internal_error that finishFullHandshake would send otherwise.
    if (!settings.verifyRsaKeySize(key.getBitLength(), log)) {
        log.LogError("RSA key size is not correct.");
        m_lastAlertSent = TlsHandshakeSignatures::kAlertInsufficientSecurity;
        return false;
    }
    DataBuffer &out = m_clientKeyExchange->m_exchangeKeys;
    out.clear();
    if (!Rsa2::padAndEncrypt(m_preMasterSecret.getData2(), 48, nullptr, 0, 0, 0, 1, *rsa, 0, true, out, log)) {
        log.LogError("Failed to encrypt with server certificate's public key.");
        return false;
    }
    if (log.m_verboseSsl)
        log.LogInfo("Encrypted pre-master secret with server certificate RSA public key is OK.");
    return true;
}

bool TlsProtocol::buildClientKeyExchangeDh(LogBase &log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeDh", log.m_verboseSsl);
    TlsServerKeyExchange &ske = *m_serverKeyExchange;
    VelmoraDh dh;
    VelmoraBignum f;
    // The steps depend on one another: the server's p and g set up the group, create_E makes the
    // client's value, and find_K combines it with the server's value f. The size passed is in
    // bits: a Ys of 256 bytes gives 2048.
    if (!dh.replacePG_ssl(ske.m_dhP, ske.m_dhG, log) || !dh.create_E(ske.m_dhYs.getSize() * 8, log) ||
        !f.bignum_from_bytes(ske.m_dhYs.getData2(), ske.m_dhYs.getSize()) || !dh.find_K(f, log)) {
        log.LogError("DH key exchange failed.");
        m_lastAlertSent = TlsHandshakeSignatures::kAlertIllegalParameter;
        return false;
    }
    DataBuffer &out = m_clientKeyExchange->m_exchangeKeys;
    out.clear();
    m_preMasterSecret.secureClear();
    m_preMasterSecret.setSecure(true);
    // The public value and the shared secret without leading zero bytes (RFC 5246 8.1.2).
    if (!dh.m_e.bignum_to_bytes(out) || !dh.m_k.bignum_to_bytes(m_preMasterSecret))
        return false;
    m_rsaPreMaster = false;
    return true;
}

bool TlsProtocol::buildClientKeyExchangeEcdhe(LogBase &log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeECDHE", log.m_verboseSsl);
    TlsServerKeyExchange &ske = *m_serverKeyExchange;
    DataBuffer &out = m_clientKeyExchange->m_exchangeKeys;
    out.clear();
    m_preMasterSecret.secureClear();
    m_preMasterSecret.setSecure(true);
    m_rsaPreMaster = false;
    // 29 is x25519. It is handled apart from the named curves because its public keys are plain
    // 32-byte strings, and curveIdToName ends at 25.
    if (ske.m_namedCurve == 29) {
        unsigned char pub[32], priv[32], secret[32];
        // The length is checked here because genSharedSecret is given the point without a length.
        if (ske.m_ecPointLen != 32) {
            log.LogError("Server's x25519 public key is missing or not valid.");
            m_lastAlertSent = TlsHandshakeSignatures::kAlertIllegalParameter;
            return false;
        }
        bool ok = newX25519Pair(pub, priv, log) &&
                  _vmCurve25519b::genSharedSecret(priv, ske.m_ecPoint, secret, log);
        memset(priv, 0, sizeof(priv));
        if (ok)
            ok = m_preMasterSecret.append(secret, 32) && out.append(pub, 32);
        memset(secret, 0, sizeof(secret));
        if (!ok) {
            log.LogError("Invalid shared secret.");
            m_lastAlertSent = TlsHandshakeSignatures::kAlertIllegalParameter;
        }
        return ok;
    }
    StringBuffer curve;
    // The server's identifier picks the curve, for example 23 for "secp256r1". The client's key
    // must be made on that same curve, or the two cannot agree on a secret.
    if (!TlsCipherSuites::curveIdToName((int)ske.m_namedCurve, curve)) {
        log.LogError("Unsupported ECDHE curve.");
        log.LogDataLong("namedCurveId", (long)ske.m_namedCurve);
        m_lastAlertSent = TlsHandshakeSignatures::kAlertIllegalParameter;
        return false;
    }
    if (log.m_verboseSsl)
        log.LogDataSb("namedCurve", curve);
    _vmEccKey own, peer;
    _vmPrngR250 prng;
    if (!own.generateNewKey(curve, prng, log)) {
        log.LogError("Failed to generate new ECC key.");
        return false;
    }
    if (!own.exportEccPoint(out, log))
        return false;
    StringBuffer oid;
    own.getCurveOid(oid);
    // The peer key takes its curve from the client's new key by way of the OID, which puts both on
    // one curve before the server's point is read. A point that is refused is answered with
    // illegal_parameter.
    if (!peer.loadCurveByOid(oid, log) || !peer.setPublicPointOctets(ske.m_ecPoint, ske.m_ecPointLen, log)) {
        log.LogError("Failed to load server's ECDH public key.");
        m_lastAlertSent = TlsHandshakeSignatures::kAlertIllegalParameter;
        return false;
    }
    if (!own.sharedSecret(peer, m_preMasterSecret, log)) {
        log.LogError("Invalid shared secret.");
        m_lastAlertSent = TlsHandshakeSignatures::kAlertIllegalParameter;
        return false;
    }
    return true;
}

} // namespace velmora
