// The server handshake for SSL 3.0 to TLS 1.2: the ClientHello with the RFC 5746 checks, the
// version, the ServerHello and the first flight, the client's flight (certificate, key
// exchange, verify, ChangeCipherSpec, Finished), the server's ChangeCipherSpec and Finished,
// the abbreviated handshake of a resumed session, and renegotiation started by either side.
#include <new>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "pki/ClsCertChain.h"
#include "pubkey/PublicKey.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

namespace velmora {

namespace {

// Not a real suite but a signal a client puts in its cipher suite list when it retries with a
// lower version. svrChooseProtocolVersion looks for it.
const unsigned int kFallbackScsv = 0x5600;
const int kAlertInappropriateFallback = 86;

// The server's flight leaves as one TCP segment rather than several small writes.
class ServerCork {
public:
    // Corks the socket for the lifetime of the object, so the enclosing block decides which writes
    // are gathered. An endpoint with no socket makes both ends a no-op.
    explicit ServerCork(TlsEndpoint &endpoint) : m_sock(endpoint.getUnderlyingVelmoraSocket2())
    {
        if (m_sock)
            m_sock->setCork(true);
    }
    // Runs on early returns too. A return value is computed before locals are destroyed, so
    // whatever a failHandshake call in the return statement writes is still corked and is released
    // here.
    ~ServerCork()
    {
        if (m_sock)
            m_sock->setCork(false);
    }

private:
    // Borrowed: no reference is taken, so the socket has to outlive the cork.
    VelmoraSocket *m_sock;
};

} // namespace

// ---- Server state members ----

void TlsProtocol::addAcceptedCA(const char *dn)
{
    // Null counts as empty, and a name that is blank after trimming is dropped. That matters
    // because a nonzero count in this table makes a client certificate mandatory in
    // serverHandshake2.
    EngineLock lock(*this);
    StringBuffer s;
    s.append(dn ? dn : "");
    s.trim2();
    if (s.getSize() != 0)
        m_server.m_acceptableCAs.appendToTable(false, s);
}

int TlsProtocol::getNumAcceptedCAs()
{
    EngineLock lock(*this);
    // A client that holds a CertificateRequest reports the names the server sent; otherwise the
    // answer is the list configured here. getAcceptedCA makes the same choice, so its indexes
    // match this count.
    if (!m_isServer && m_certRequest)
        return m_certRequest->m_caNames.numStrings();
    return m_server.m_acceptableCAs.numStrings();
}

bool TlsProtocol::getAcceptedCA(int index, StringBuffer &out)
{
    EngineLock lock(*this);
    out.clear();
    // Tested before the cast to unsigned, which would turn -1 into 4294967295.
    if (index < 0)
        return false;
    if (!m_isServer && m_certRequest)
        return m_certRequest->m_caNames.getStringUtf8((unsigned)index, out);
    return m_server.m_acceptableCAs.getStringUtf8((unsigned)index, out);
}

int TlsProtocol::get_NumReceivedClientCerts()
{
    EngineLock lock(*this);
    return m_isServer && m_clientCerts ? m_clientCerts->getNumCertificates() : 0;
}

VelmoraX509 *TlsProtocol::getReceivedClientCert(int index, LogBase &log)
{
    EngineLock lock(*this);
    if (!m_isServer || !m_clientCerts)
        return nullptr;
    return m_clientCerts->getCertificate(index, log);
}

// Forgets what belongs to one connection so that the object can serve another. The certificate
// chain, the accepted CA names and the session cache stay.
void TlsProtocol::clearServerConnection()
{
    EngineLock lock(*this);
    m_server.clearConnection();
    clearHandshakeMessages();
    resetHandshake();
    m_handshakeComplete = false;
    // With this flag off and the saved verify data wiped, serverRenegotiate refuses until a new
    // handshake has set them again.
    m_secureRenegotiation = false;
    m_savedClientVerifyData.secureClear();
    m_savedServerVerifyData.secureClear();
}

// Loads the key of certificate 0 in the chain. The caller gets a usable private key or false with
// the reason logged.
bool TlsProtocol::serverPrivateKey(_vmPublicKey &key, LogBase &log)
{
    SharedCertChain *chain = m_server.m_chain;
    if (!chain || chain->get_NumCerts() == 0) {
        log.LogError("No server cert chain.");
        return false;
    }
    DataBuffer der;
    // Marked secure before the key bytes are written into it.
    der.setSecure(true);
    bool notExportable = false;
    if (!chain->getPrivateKey2(0, der, nullptr, notExportable, log) || der.getSize() == 0) {
        log.LogError("Server certificate does not have a private key.");
        return false;
    }
    // Loading alone is not enough, since DER that holds just a public key could load as well.
    if (!key.loadAnyDer(der, log) || !key.isPrivateKey()) {
        log.LogError("Invalid private key DER.");
        return false;
    }
    return true;
}

void TlsProtocol::svrLoadCertKeyType(LogBase &log)
{
    // The type is worked out once and kept. 0 stands for unknown, so after a failed load or an
    // unsupported key the next call tries again.
    if (m_server.m_certKeyType != 0)
        return;
    _vmPublicKey key;
    if (serverPrivateKey(key, log))
        m_server.m_certKeyType = key.isRsa()   ? TlsCodes::kCertRsa
                                 : key.isEcc() ? TlsCodes::kCertEcdsa
                                 : key.isDsa() ? TlsCodes::kCertDsa
                                               : 0;
}

// ---- The handshake ----

bool TlsProtocol::serverHandshake(bool renegotiation, bool clientStarted, _clsTls &settings, TlsEndpoint &endpoint,
                                  unsigned int idleMs, SocketParams &params, SharedCertChain *chain, LogBase &log)
{
    // serverRenegotiate already holds this lock when it calls here, so EngineLock has to allow
    // nested locking by one thread.
    EngineLock lock(*this);
    LogContextExitor ctx(log, "serverHandshake");
    // A null chain means "keep the current one", which is what serverRenegotiate passes.
    if (chain)
        m_server.setChain(chain);
    if (!m_server.m_chain || m_server.m_chain->get_NumCerts() == 0) {
        log.LogError("No server certificate has been specified.");
        params.m_connectFailReason = TlsServerReasons::kInternal;
        return false;
    }
    // The settings are kept with a reference so that a later renegotiation can use them. That
    // renegotiation passes this same object back in, and the test then leaves the count alone.
    if (&settings != m_handshakeSettings) {
        settings.incRefCount();
        if (m_handshakeSettings)
            m_handshakeSettings->decRefCount();
        m_handshakeSettings = &settings;
    }
    // Cleared first so that a handshake that fails early doesn't leave the previous version and
    // cipher suite on show.
    settings.setTlsReadBack("", "");
    m_bounds = TlsVersionBounds::applyProtocolCode(settings.m_sslProtocol, m_jsonPrefix, log);
    if (log.m_uncommonOptions.containsSubstringNoCase("TLS_NO_"))
        m_switches.applyUncommonOptions(log.m_uncommonOptions);
    m_isServer = true;
    // This path speaks at most TLS 1.2, so 1.3 is switched off for its duration and the earlier
    // value restored below. From here on there must be no return before that restore.
    const bool tls13Before = m_tls13Allowed;
    m_tls13Allowed = false;
    if (!renegotiation) {
        m_lastAlertLevel = -1;
        m_lastAlertDescrip = -1;
    }
    const bool ok = serverHandshake2(renegotiation, clientStarted, settings, endpoint, idleMs, params, log);
    m_tls13Allowed = tls13Before;
    m_renegotiating = false;
    // The ephemeral DH or ECDHE key serves one handshake only and goes on success and failure
    // alike.
    m_server.clearEphemeral();
    if (!ok) {
        // No session of a connection whose handshake failed is resumed.
        svrForgetSessions();
        // Done only on failure: after a success the held messages stay, which is how
        // getReceivedClientCert can still answer.
        clearHandshakeMessages();
    }
    m_transcript.secureClear();
    return ok;
}

// Server-started renegotiation. Both refusals come before anything is sent or changed, so the
// running connection is untouched by them.
bool TlsProtocol::serverRenegotiate(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "serverRenegotiate");
    if (!m_isServer || !m_handshakeComplete || !m_handshakeSettings) {
        log.LogError("No completed server handshake to renegotiate.");
        return false;
    }
    // Without RFC 5746 there is no verify data in the new ClientHello to tie it to this
    // connection.
    if (!m_secureRenegotiation) {
        log.LogError("The client does not support secure renegotiation (RFC 5746); not renegotiating.");
        return false;
    }
    return serverHandshake(true, false, *m_handshakeSettings, endpoint, idleMs, params, nullptr, log);
}

// Takes the ClientHello off the queue and answers with a no_renegotiation warning, after which the
// connection goes on under its current keys. A true result means the alert was sent, not that
// anything was renegotiated.
bool TlsProtocol::serverAnswerClientHello(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                          LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "serverAnswerClientHello");
    // Each renegotiation costs the server a full key exchange and the client next to nothing
    // (CVE-2011-1473), so none that the client starts is run, with or without RFC 5746.
    TlsHandshakeMessage *hello = dqHandshakeMessage(log);
    if (hello)
        hello->decRefCount();
    // Nothing of the declined hello may stay in the transcript, because a later handshake hashes
    // the transcript for its Finished messages.
    m_transcript.secureClear();
    log.LogInfo(m_secureRenegotiation ? "Declining renegotiation: the server does not renegotiate at the client's request."
                                      : "Declining renegotiation: the client does not support secure renegotiation.");
    return sendAlert(kAlertWarning, kAlertNoRenegotiation, endpoint, idleMs, params, log);
}

// Runs the handshake in strict message order and returns at the first failure. It leaves the
// transcript, the ephemeral keys and the session clean-up to serverHandshake, so it should be
// entered only from there.
bool TlsProtocol::serverHandshake2(bool renegotiation, bool clientStarted, _clsTls &settings, TlsEndpoint &endpoint,
                                   unsigned int idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "serverHandshake2");
    const bool detail = log.m_verboseSsl;
    // 1. A fresh handshake state; a queued ClientHello (client-started renegotiation) stays.
    clearHandshakeMessages();
    // A ChangeCipherSpec seen in an earlier handshake must not satisfy step 12 of this one.
    m_ccsReceived = false;
    m_sessionReused = false;
    m_renegotiating = renegotiation;
    // During a renegotiation the flag stays set, since the connection remains established under
    // the old keys.
    if (!renegotiation)
        m_handshakeComplete = false;
    const bool helloWaiting = nextHandshakeMessageType() == kTlsClientHello;
    // Skipped when a ClientHello is already queued, because the reset would take away the message
    // that step 3 is about to read.
    if (!helloWaiting)
        resetHandshake();
    if (detail)
        log.LogDataBool("bInitialHandshake", !renegotiation);

    // 2. A server-started renegotiation asks with a HelloRequest.
    if (renegotiation && !clientStarted) {
        if (detail)
            log.LogInfo("Sending HelloRequest...");
        // Sent without addToTranscript, unlike the flights below: TLS leaves HelloRequest out of
        // the handshake hashes, and counting it would make the two sides' Finished values differ.
        DataBuffer req;
        TlsHandshakeMessage hr(kTlsHelloRequest);
        if (!hr.buildEmptyMessage(req) ||
            !sendHandshakeMessages(req.getData2(), req.getSize(), endpoint, idleMs, params, log))
            return failHandshake("Failed to send HelloRequest.", 0, TlsServerReasons::kSendFlight, false, endpoint,
                                 params, log);
    }

    // 3 to 5. ClientHello, version, ServerHello.
    if (!svrReadClientHello(renegotiation, endpoint, idleMs, params, log))
        return failHandshake("Failed to receive ClientHello.", 0, TlsServerReasons::kClientHello, false, endpoint,
                             params, log);
    // The helper has already passed its specific alert to failHandshake. This outer call gives
    // alert 0 and supplies the kVersion reason.
    if (!svrChooseProtocolVersion(renegotiation, endpoint, params, log))
        return failHandshake("Unable to agree on a TLS protocol version.", 0, TlsServerReasons::kVersion, false,
                             endpoint, params, log);
    {
        int alert = 0;
        if (!buildServerHello(settings, alert, log))
            return failHandshake(nullptr, alert, TlsServerReasons::kServerHello, false, endpoint, params, log);
    }
    // Only now are the version and suite both known. In a resumed handshake they are reported from
    // here too, before the branch below.
    settings.setTlsReadBack(getNegotiatedTlsVersionDescrip(), m_suite.m_name);
    log.LogData("negotiatedTlsVersion", getNegotiatedTlsVersionDescrip());
    log.LogData("cipherSuite", m_suite.m_name);
    // 6. A resumed session goes on with the abbreviated handshake.
    if (m_sessionReused)
        return svrResumeHandshake(endpoint, idleMs, params, log);

    // 7. The first flight.
    {
        // The block ends the cork before the server starts to wait; a flight still held back while
        // reading would delay the client's answer.
        ServerCork cork(endpoint);
        DataBuffer flight;
        flight.setSecure(true);
        if (!compileToServerHelloDone(flight, log))
            return failHandshake(nullptr, kAlertInternalError, TlsServerReasons::kInternal, false, endpoint, params,
                                 log);
        // The transcript gets exactly the bytes that are sent, and gets them before any reply is
        // read, so its order matches the client's.
        if (!addToTranscript(flight.getData2(), flight.getSize()) ||
            !sendHandshakeMessages(flight.getData2(), flight.getSize(), endpoint, idleMs, params, log))
            return failHandshake("Failed to send the server's first flight.", 0, TlsServerReasons::kSendFlight,
                                 false, endpoint, params, log);
        flight.secureClear();
    }
    if (detail)
        log.LogInfo("Sent handshake messages up to and including ServerHelloDone.");

    // 8. The client's flight: Certificate or CertificateUrl first when it has them.
    if (!readNext(endpoint, idleMs, params, log))
        return false;
    // Records that a Certificate message came and was accepted, which step 9 needs. A
    // CertificateUrl does not set it.
    bool gotCertMessage = false;
    if (nextHandshakeMessageType() == kTlsCertificate) {
        LogContextExitor c2(log, "handleClientCert");
        int alert = 0;
        gotCertMessage = true;
        if (!svrProcessCertificate(alert, log))
            return failHandshake(nullptr, alert, TlsServerReasons::kClientCert, true, endpoint, params, log);
        // Brings in the next message, so that step 10 can look at the queue without reading.
        if (!readNext(endpoint, idleMs, params, log))
            return false;
    } else if (nextHandshakeMessageType() == kTlsCertificateUrl) {
        LogContextExitor c2(log, "handleClientCertUrl");
        // The URL message is taken off the queue and released without being followed. If the
        // server listed acceptable CAs, step 9 then refuses the client.
        TlsHandshakeMessage *url = dqHandshakeMessage(log);
        if (url)
            url->decRefCount();
        if (detail)
            log.LogInfo("Logging received client certificate URL....");
        if (!readNext(endpoint, idleMs, params, log))
            return false;
    }
    // 9. A server that asked for a certificate needs one.
    if (m_server.m_acceptableCAs.numStrings() > 0 && !gotCertMessage)
        return failHandshake("The server requires a valid client cert, but the client provided none.",
                             kAlertHandshakeFailure, TlsServerReasons::kClientCert, true, endpoint, params, log);

    // 10. ClientKeyExchange.
    if (nextHandshakeMessageType() != kTlsClientKeyExchange)
        return failHandshake("Expected to receive the ClientKeyExchange message.", kAlertUnexpectedMessage,
                             TlsServerReasons::kUnexpectedMessage, true, endpoint, params, log);
    {
        int alert = 0;
        if (!svrProcessClientKeyExchange(alert, log))
            return failHandshake(nullptr, alert, TlsServerReasons::kClientKeyExchange, true, endpoint, params, log);
    }

    // 11. CertificateVerify after a non-empty client Certificate.
    TlsIncomingSummary summary;
    // A client that presented no certificate has no key to prove, so it goes straight on to
    // ChangeCipherSpec.
    if (m_clientCerts && m_clientCerts->getNumCertificates() > 0) {
        // Reads only when the queue is empty. This read may also take in the ChangeCipherSpec,
        // which is why step 12 looks at m_ccsReceived and the summary before reading again.
        if (!hasMoreHandshakeMessages() &&
            !readHandshakeMessages(summary, true, endpoint, idleMs, params, log))
            return failHandshake(nullptr, 0, TlsServerReasons::kRead, false, endpoint, params, log);
        if (nextHandshakeMessageType() != kTlsCertificateVerify)
            return failHandshake("Expected the client's CertificateVerify.", kAlertUnexpectedMessage,
                                 TlsServerReasons::kUnexpectedMessage, true, endpoint, params, log);
        int alert = 0;
        if (!svrProcessCertificateVerify(alert, log))
            return failHandshake(nullptr, alert, TlsServerReasons::kCertificateVerify, true, endpoint, params, log);
    }

    // 12. ChangeCipherSpec and nothing before it.
    if (hasMoreHandshakeMessages()) {
        // A handshake message still queued here would come between the key exchange and the
        // ChangeCipherSpec, where none is allowed.
        logHandshakeQueue(log);
        return failHandshake("Did not receive the expected ChangeCipherSpec", kAlertUnexpectedMessage,
                             TlsServerReasons::kUnexpectedMessage, true, endpoint, params, log);
    }
    // Reading again after the ChangeCipherSpec has arrived would run into the client's Finished,
    // which is encrypted with keys not installed until step 13.
    if (!m_ccsReceived && !summary.m_changeCipherSpec) {
        if (!readHandshakeMessages(summary, true, endpoint, idleMs, params, log))
            return failHandshake(nullptr, 0, TlsServerReasons::kRead, false, endpoint, params, log);
    }
    // Tested again because the read above can return without a ChangeCipherSpec, or with a
    // handshake message as well.
    if (!m_ccsReceived || hasMoreHandshakeMessages())
        return failHandshake("Did not receive the expected ChangeCipherSpec", kAlertUnexpectedMessage,
                             TlsServerReasons::kUnexpectedMessage, true, endpoint, params, log);
    if (detail)
        log.LogInfo("ChangeCipherSpec has been received.");

    // 13. Keys; the client's records are read with the new ones from here.
    TlsSecurityParams *pendingOut = TlsSecurityParams::createNewObject();
    TlsSecurityParams *pendingIn = TlsSecurityParams::createNewObject();
    // Both directions are derived together, but they are installed at different moments. Until
    // installed, each object belongs to this function, and every early return has to delete it;
    // deleting null is harmless.
    if (!pendingOut || !pendingIn || !derive_keys(pendingOut, pendingIn, false, log)) {
        delete pendingOut;
        delete pendingIn;
        return failHandshake("Failed to derive keys.", 0, TlsServerReasons::kInternal, true, endpoint, params, log);
    }
    if (detail)
        log.LogInfo("Derived keys.");
    // The client's Finished is the first record under the new keys, so they must be in place
    // before the next read. pendingIn now belongs to m_readParams, and the failure paths below
    // delete only pendingOut.
    installParams(m_readParams, pendingIn);
    if (detail)
        log.LogInfo("Installed new incoming security params.");

    // 14. The client's Finished.
    TlsIncomingSummary finSummary;
    if (!readHandshakeMessages(finSummary, false, endpoint, idleMs, params, log)) {
        delete pendingOut;
        return failHandshake("Failed to read the HANDSHAKE_FINISHED message.", 0, TlsServerReasons::kRead, false,
                             endpoint, params, log);
    }
    if (nextHandshakeMessageType() != kTlsFinished) {
        delete pendingOut;
        log.LogError("Expected FINISHED message from client, but received something else.");
        log.LogDataLong("handshakeMessageType", nextHandshakeMessageType());
        return failHandshake(nullptr, kAlertUnexpectedMessage, TlsServerReasons::kUnexpectedMessage, true, endpoint,
                             params, log);
    }
    TlsFinished *fin = dqFinished();
    hold(m_clientFinished, fin);
    // This is the proof that the client holds the same keys and saw the same messages. In a full
    // handshake it has to pass before the server sends its own ChangeCipherSpec and Finished.
    if (!fin || !checkPeerFinished(*fin, true, log)) {
        delete pendingOut;
        return failHandshake("Verify data in client FINISHED message is invalid.", kAlertHandshakeFailure,
                             TlsServerReasons::kBadFinished, true, endpoint, params, log);
    }

    // 15. The server's ChangeCipherSpec and Finished.
    ServerCork cork(endpoint);
    if (detail)
        log.LogInfo("Sending ChangeCipherSpec...");
    if (!sendChangeCipherSpec(endpoint, idleMs, params, log)) {
        delete pendingOut;
        return failHandshake("Failed to send ChangeCipherSpec", 0, TlsServerReasons::kSendCcs, false, endpoint,
                             params, log);
    }
    if (detail)
        log.LogInfo("Sent ChangeCipherSpec message.");
    // Must follow the send above: the ChangeCipherSpec still goes out under the old keys, the
    // Finished under the new. pendingOut now belongs to m_writeParams, so the returns below no
    // longer delete it.
    installParams(m_writeParams, pendingOut);
    if (detail)
        log.LogInfo("Installed new outgoing security params.");
    // Built only after the client's Finished has been read, because the server's verify data in a
    // full handshake covers that message too.
    if (!buildFinished(false, log))
        return failHandshake("Failed to build server Finished message", 0, TlsServerReasons::kInternal, true,
                             endpoint, params, log);
    DataBuffer msg;
    if (detail)
        log.LogInfo("Sending FINISHED message..");
    if (!m_serverFinished->buildFinishedMessage(msg, log) || !addToTranscript(msg.getData2(), msg.getSize()) ||
        !sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log))
        return failHandshake("Failed to send server Finished message.", 0, TlsServerReasons::kSendCcs, false,
                             endpoint, params, log);
    if (detail) {
        log.LogInfo("Sent FINISHED message..");
        log.LogInfo("Handshake completed successfully.");
    }

    // 16. Done; the verify data binds a later renegotiation (RFC 5746), and the session is
    // kept for resumption.
    m_handshakeComplete = true;
    m_renegotiating = false;
    saveSecureRenegInfo(false, log);
    // Reached only when both Finished messages are done, so a session from an incomplete handshake
    // is not stored.
    svrStoreSession(settings, log);
    return true;
}

// The short form has no certificates and no key exchange, and the order of the Finished messages
// is reversed: the server sends its own first, then checks the client's. buildServerHello must
// have run already, since m_serverHello is sent from here.
bool TlsProtocol::svrResumeHandshake(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "svrResumeHandshake");
    const bool detail = log.m_verboseSsl;
    // The keys come from the cached master secret and the two new randoms.
    TlsSecurityParams *pendingOut = TlsSecurityParams::createNewObject();
    TlsSecurityParams *pendingIn = TlsSecurityParams::createNewObject();
    if (!pendingOut || !pendingIn || !derive_keys(pendingOut, pendingIn, false, log)) {
        delete pendingOut;
        delete pendingIn;
        return failHandshake("Failed to derive keys.", kAlertInternalError, TlsServerReasons::kInternal, true,
                             endpoint, params, log);
    }
    // ServerHello, ChangeCipherSpec and Finished leave together.
    {
        ServerCork cork(endpoint);
        DataBuffer hello;
        // In the full handshake the ServerHello travels inside the first flight; here it is built,
        // recorded and sent alone. It must be in the transcript before buildFinished runs below.
        if (!m_serverHello->buildServerHelloMessage(hello) || !addToTranscript(hello.getData2(), hello.getSize()) ||
            !sendHandshakeMessages(hello.getData2(), hello.getSize(), endpoint, idleMs, params, log)) {
            delete pendingOut;
            delete pendingIn;
            return failHandshake("Failed to send ServerHello.", 0, TlsServerReasons::kSendFlight, false, endpoint,
                                 params, log);
        }
        if (!sendChangeCipherSpec(endpoint, idleMs, params, log)) {
            delete pendingOut;
            delete pendingIn;
            return failHandshake("Failed to send ChangeCipherSpec", 0, TlsServerReasons::kSendCcs, false, endpoint,
                                 params, log);
        }
        // From here m_writeParams owns pendingOut, so later failures delete only pendingIn.
        installParams(m_writeParams, pendingOut);
        DataBuffer msg;
        // The server's Finished joins the transcript as it is sent, because the client's Finished,
        // which comes second here, covers it.
        if (!buildFinished(false, log) || !m_serverFinished->buildFinishedMessage(msg, log) ||
            !addToTranscript(msg.getData2(), msg.getSize()) ||
            !sendHandshakeMessages(msg.getData2(), msg.getSize(), endpoint, idleMs, params, log)) {
            delete pendingIn;
            return failHandshake("Failed to send server Finished message.", 0, TlsServerReasons::kSendCcs, false,
                                 endpoint, params, log);
        }
    }
    if (detail)
        log.LogInfo("Sent ServerHello, ChangeCipherSpec and Finished for the resumed session.");

    // The client's ChangeCipherSpec, with nothing before it, then its Finished.
    TlsIncomingSummary summary;
    // Skipped if the ChangeCipherSpec is already in, as the next record would then be the
    // encrypted Finished.
    if (!m_ccsReceived && !readHandshakeMessages(summary, true, endpoint, idleMs, params, log)) {
        delete pendingIn;
        return failHandshake(nullptr, 0, TlsServerReasons::kRead, false, endpoint, params, log);
    }
    if (!m_ccsReceived || hasMoreHandshakeMessages()) {
        delete pendingIn;
        return failHandshake("Did not receive the expected ChangeCipherSpec", kAlertUnexpectedMessage,
                             TlsServerReasons::kUnexpectedMessage, true, endpoint, params, log);
    }
    // Installed between the ChangeCipherSpec and the Finished that needs it. Both parameter
    // objects now have owners, and the returns below have nothing to delete.
    installParams(m_readParams, pendingIn);
    TlsIncomingSummary finSummary;
    if (!readHandshakeMessages(finSummary, false, endpoint, idleMs, params, log))
        return failHandshake("Failed to read the HANDSHAKE_FINISHED message.", 0, TlsServerReasons::kRead, false,
                             endpoint, params, log);
    if (nextHandshakeMessageType() != kTlsFinished) {
        log.LogError("Expected FINISHED message from client, but received something else.");
        log.LogDataLong("handshakeMessageType", nextHandshakeMessageType());
        return failHandshake(nullptr, kAlertUnexpectedMessage, TlsServerReasons::kUnexpectedMessage, true, endpoint,
                             params, log);
    }
    TlsFinished *fin = dqFinished();
    hold(m_clientFinished, fin);
    if (!fin || !checkPeerFinished(*fin, true, log))
        return failHandshake("Verify data in client FINISHED message is invalid.", kAlertHandshakeFailure,
                             TlsServerReasons::kBadFinished, true, endpoint, params, log);
    if (detail)
        log.LogInfo("Handshake completed successfully (session resumed).");
    m_handshakeComplete = true;
    m_renegotiating = false;
    saveSecureRenegInfo(false, log);
    // The connection takes on the id of the session it resumed. The clear comes first because
    // append would add to the old id. svrStoreSession is not called on this path.
    m_server.m_sessionId.clear();
    m_server.m_sessionId.append(m_serverHello->m_sessionId);
    return true;
}

// Leaves the ClientHello in m_clientHello for the version and suite choice. Every failure except a
// failed read has already gone through failHandshake when this returns false.
bool TlsProtocol::svrReadClientHello(bool renegotiation, TlsEndpoint &endpoint, unsigned int idleMs,
                                     SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "svrReadClientHello");
    // A ClientHello that is already queued is used as it is; reading again would wait for a
    // message the client has no reason to send.
    if (nextHandshakeMessageType() != kTlsClientHello) {
        TlsIncomingSummary summary;
        if (!readHandshakeMessages(summary, true, endpoint, idleMs, params, log))
            return false;
        if (summary.m_changeCipherSpec && !hasMoreHandshakeMessages())
            return failHandshake("Received ChangeCipherSpec while trying to read ClientHello.",
                                 kAlertUnexpectedMessage, TlsServerReasons::kUnexpectedMessage, false, endpoint,
                                 params, log);
    }
    TlsClientHello *ch = dqClientHello();
    if (!ch)
        return failHandshake("Expected ClientHello but did not receive it.", kAlertUnexpectedMessage,
                             TlsServerReasons::kUnexpectedMessage, false, endpoint, params, log);
    // Held before the checks, so a refused hello has an owner and the returns below need not
    // release it.
    hold(m_clientHello, ch);

    const bool sentInfo = ch->m_clientSentRenegotiationInfo;
    if (renegotiation) {
        // RFC 5746 3.7: the renegotiation ClientHello carries the client's last verify data.
        if (!sentInfo || ch->m_clientSentEmptyRenegotiationScsv) {
            // The signalling suite belongs to initial handshakes only, so it is refused here even
            // when the extension is present as well.
            log.LogError(sentInfo ? "The renegotiation ClientHello carries TLS_EMPTY_RENEGOTIATION_INFO_SCSV."
                                  : "Client does not support the secure renegotiation_info extension.");
            return failHandshake(nullptr, kAlertHandshakeFailure, 0, false, endpoint, params, log);
        }
        // Equality ties the new handshake to the connection's last one: the client must repeat its
        // own Finished value, 12 bytes in TLS 1.0 to 1.2. A different length fails just as
        // different bytes do.
        if (!ch->m_renegotiatedConnection.equals(m_savedClientVerifyData)) {
            log.LogError("Client renegotiation verify data does not match.");
            log.LogDataLong("receivedVerifyDataSize", (long)ch->m_renegotiatedConnection.getSize());
            return failHandshake(nullptr, kAlertHandshakeFailure, 0, false, endpoint, params, log);
        }
        if (log.m_verboseSsl)
            log.LogInfo("Client renegotiation verify data is correct.");
    } else {
        // RFC 5746 3.6: an initial handshake's renegotiated_connection is empty.
        if (sentInfo && ch->m_renegotiatedConnection.getSize() != 0)
            return failHandshake("The client's renegotiation_info is not empty in an initial handshake.",
                                 kAlertHandshakeFailure, 0, false, endpoint, params, log);
        // Only logged, so older clients can still connect. What they lose is renegotiation, which
        // serverRenegotiate refuses while m_secureRenegotiation is off.
        if (!sentInfo && !ch->m_clientSentEmptyRenegotiationScsv)
            log.LogInfo("Client does not support the secure renegotiation_info extension.");
    }
    return true;
}

// Picks the highest version both sides accept and stores it only when every check has passed. With
// bounds 1 to 3, a client offering 3.2 gets minor 2.
bool TlsProtocol::svrChooseProtocolVersion(bool renegotiation, TlsEndpoint &endpoint, SocketParams &params,
                                           LogBase &log)
{
    LogContextExitor ctx(log, "svrChooseProtocolVersion");
    if (!m_clientHello)
        return failHandshake("No ClientHello available.", kAlertInternalError, 0, false, endpoint, params, log);
    const int major = m_clientHello->m_majorVersion;
    // Starts as the legacy version field and ends up as the client's highest version, which the
    // fallback check below depends on.
    int clientMinor = m_clientHello->m_minorVersion;
    if (major < 3) {
        log.LogDataLong("clientMajorVersion", major);
        return failHandshake("Unexpected SSL/TLS major version number.", kAlertHandshakeFailure, 0, false, endpoint,
                             params, log);
    }
    int minor = -1;
    const unsigned char *listed = nullptr;
    unsigned int listedLen = 0;
    bool agreed;
    // For a list of 04 03 04 03 03 and a maximum of 3, the highest listed version is 4 and the
    // chosen one 3. clientMinor becomes 4, whatever the legacy field said.
    if (m_clientHello->m_hasExtensions && findHelloExtension(m_clientHello->m_extensions, 43, listed, listedLen)) {
        // supported_versions decides instead of the legacy version (a TLS 1.3-only client
        // lists nothing this server speaks).
        agreed = TlsServerChoice::chooseListedMinor(listed, listedLen, m_bounds.minMinor, m_bounds.maxMinor,
                                                    m_bounds.exactVersion, minor, clientMinor);
        if (!agreed)
            log.LogError("The client's supported_versions lists no version this server speaks.");
    } else {
        agreed = TlsServerChoice::chooseMinor(major, clientMinor, m_bounds.minMinor, m_bounds.maxMinor,
                                              m_bounds.exactVersion, minor);
        // chooseMinor raises only its own copy of the value. Without this line, a 4.0 client that
        // offers the fallback signal would count as minor 0 and be refused below.
        if (major > 3)
            clientMinor = 0xFF;
    }
    if (!agreed) {
        log.LogError("Server requires higher TLS version than what client can accept.");
        log.LogDataLong(m_bounds.exactVersion ? "reqMinorVersion" : "minMinorVersion",
                        m_bounds.exactVersion ? m_bounds.maxMinor : m_bounds.minMinor);
        log.LogDataLong("clientMaxMinorVersion", clientMinor);
        // RFC 5246 appendix E.1: a version the server will not speak is protocol_version.
        return failHandshake(nullptr, kAlertProtocolVersion, 0, false, endpoint, params, log);
    }
    // RFC 7507: a fallback retry below what both sides support is refused.
    const int ourMax = m_bounds.maxMinor > 3 ? 3 : m_bounds.maxMinor;
    // Example: a client retrying at 3.2 with the signal, against a maximum of 3, is refused
    // because 2 < 3. At 3.3 the signal has no effect.
    if (m_clientHello->offersCipherSuite(kFallbackScsv) && clientMinor < ourMax)
        return failHandshake("The client signals a version fallback below what this server supports.",
                             kAlertInappropriateFallback, 0, false, endpoint, params, log);
    // m_minorVersion still holds the running connection's version here, so this comparison has to
    // come before the assignment below.
    if (renegotiation && minor != m_minorVersion)
        return failHandshake("A renegotiation may not change the protocol version.", kAlertHandshakeFailure, 0,
                             false, endpoint, params, log);
    m_majorVersion = 3;
    m_minorVersion = minor;
    return true;
}

} // namespace velmora
