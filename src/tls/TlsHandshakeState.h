// The handshake half of the TLS engine's state for SSL 3.0 to TLS 1.2: the messages of the
// current handshake, the queue of received messages with its dispatch by type, the reassembly
// of handshake messages from records (a message split across records, several messages in one
// record), the transcript with its marks, and the key derivation: pre-master to master secret
// (with the extended master secret of RFC 7627), key block, and the verify data of the
// Finished messages.
//
// The engine (TlsProtocol) derives from this class: it owns the records, the endpoint and the
// settings, and overrides sendHandshakeAlert to send the alerts asked for here.
//
// Version numbers are major 3 with minor 0 SSL 3.0, 1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2, 4 TLS 1.3.
// Secrets live in wiped buffers; every temporary holding key material is wiped.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsKeyExchangeMessages.h"

namespace velmora {

class TlsSecurityParams;

// The key block split into its parts, in key-block order.
struct TlsKeyMaterial {
    TlsKeyMaterial();
    ~TlsKeyMaterial();
    void clear();

    DataBuffer m_clientMacKey;
    DataBuffer m_serverMacKey;
    DataBuffer m_clientKey;
    DataBuffer m_serverKey;
    DataBuffer m_clientIv;
    DataBuffer m_serverIv;
};

class TlsHandshakeState {
public:
    // Alert levels and the descriptions used here.
    enum { kAlertWarning = 1, kAlertFatal = 2 };
    enum { kAlertUnexpectedMessage = 10, kAlertIllegalParameter = 47, kAlertDecodeError = 50,
           kAlertInternalError = 80 };

    TlsHandshakeState();
    virtual ~TlsHandshakeState();

    // Sends an alert to the peer. This class only records the last one asked for.
    virtual void sendHandshakeAlert(int level, int description, LogBase &log);
    // Called once the version and suite are settled (at a received ServerKeyExchange): the
    // engine sets the settings' TlsVersion and TlsCipherSuite read-back texts. Nothing here.
    virtual void noteVersionAndSuiteSettled(LogBase &log);
    // Called for every parsed ServerHello before it is taken: the engine checks the server's
    // choice against its offer (and sends its own alert when it refuses). Base: true.
    virtual bool acceptServerHello(TlsServerHello &sh, LogBase &log);

    // ---- PRFs of the negotiated version ----
    // TLS 1.0/1.1 PRF, or the TLS 1.2 PRF when the negotiated minor is 3 or more.
    bool tls1_prf(const unsigned char *secret, unsigned int secretLen, const char *label, const unsigned char *seed,
                  unsigned int seedLen, unsigned char *out, unsigned int outLen) const;
    // TLS 1.2 PRF with SHA-384 when the suite's PRF hash is 2, else SHA-256.
    bool tls12_prf(const unsigned char *secret, unsigned int secretLen, const char *label, const unsigned char *seed,
                   unsigned int seedLen, unsigned char *out, unsigned int outLen) const;

    // ---- Key derivation ----
    // Pre-master to master secret (48 bytes in m_masterSecret); wipes the pre-master secret.
    bool computeMasterSecret(LogBase &log);
    // Hash of the whole transcript for the extended master secret: TLS 1.2 SHA-256 or
    // SHA-384, TLS 1.0/1.1 MD5 || SHA-1, SSL 3.0 the Finished hash with "CLNT" or "SRVR".
    bool computeSessionHash(bool isClient, DataBuffer &out, LogBase &log);
    // The key block of the master secret and the randoms, split by the suite's lengths
    // (context "derive_keys"; missing randoms send alert 80, a missing master secret alert 47).
    bool computeKeyMaterial(TlsKeyMaterial &out, LogBase &log);
    // The key block installed into the two pending parameter sets: pendingOut becomes this
    // side's write parameters at its ChangeCipherSpec, pendingIn its read parameters at the
    // peer's. isClient: this side is the client (it writes with the client's values). Both
    // sets must exist; the key block is wiped afterwards.
    bool derive_keys(TlsSecurityParams *pendingOut, TlsSecurityParams *pendingIn, bool isClient, LogBase &log);

    // Verify data of one Finished. whole: over the whole transcript (this side's own Finished);
    // otherwise up to the mark before the peer's Finished. isClient: the Finished is the
    // client's. out needs 36 bytes (SSL 3.0) or the suite's verify-data length. Each fails
    // without a 48-byte master secret.
    bool calc_verify_sslv3(bool whole, bool isClient, LogBase &log, unsigned char *out, unsigned int &outLen);
    bool calc_verify_tls1(bool whole, bool isClient, LogBase &log, unsigned char *out, unsigned int &outLen);
    bool calc_verify_tls12(bool whole, bool isClient, LogBase &log, unsigned char *out, unsigned int &outLen);
    // Picks one of the three by version (context "calc_finished"): no output sends alert 80,
    // a master secret that is not 48 bytes logs "Master secret is not ready." and sends 47.
    bool calc_verify(bool whole, bool isClient, LogBase &log, unsigned char *out, unsigned int &outLen);
    // This side's Finished over the whole transcript, into a new client or server TlsFinished.
    bool buildFinished(bool isClient, LogBase &log);
    // The client or server TlsFinished from saved verify data (1 to 36 bytes).
    bool buildFinishedForResume(bool isClient, const DataBuffer &verifyData, LogBase &log);
    // True when the received Finished carries the expected verify data (compared in constant
    // time); isClient: the received Finished is the client's.
    bool checkPeerFinished(const TlsFinished &received, bool isClient, LogBase &log);

    // ---- Transcript ----
    // Adds a message this side sent (header included).
    bool addToTranscript(const unsigned char *msg, unsigned int len);
    // The transcript length before the peer's CertificateVerify, Finished, ServerHello (-1: none).
    int m_markCertVerify;
    int m_markFinished;
    int m_markServerHello;
    DataBuffer m_transcript;

    // ---- Receiving ----
    // One handshake record's payload (decrypted, explicit IV already dropped): joined with a
    // partial message left from the last record, cut into messages, each added to the
    // transcript (not HelloRequest, nor an SSL 2.0 ClientHello) and dispatched; a trailing
    // part of a message is kept for the next record.
    bool processHandshakeRecord(const unsigned char *payload, unsigned int len, bool ssl2ClientHello, LogBase &log);
    // Parses one message by type and queues it.
    bool processHandshakeMessage2(int type, const unsigned char *body, unsigned int len, LogBase &log);
    bool processClientHello(const unsigned char *body, unsigned int len, LogBase &log);
    bool processServerHello(const unsigned char *body, unsigned int len, LogBase &log);
    bool processTlsCertificates(const unsigned char *body, unsigned int len, LogBase &log);
    bool processServerKeyExchange(const unsigned char *body, unsigned int len, LogBase &log);
    bool processCertificateRequest(const unsigned char *body, unsigned int len, LogBase &log);
    bool processCertificateVerify(const unsigned char *body, unsigned int len, LogBase &log);
    bool processClientKeyExchange(const unsigned char *body, unsigned int len, LogBase &log);
    bool processClientKeyExchangeSsl3(const unsigned char *body, unsigned int len, LogBase &log);
    bool processFinished(const unsigned char *body, unsigned int len, LogBase &log);
    bool processNewSessionTicket(const unsigned char *body, unsigned int len, LogBase &log);
    bool processEncryptedExtensions(const unsigned char *body, unsigned int len, LogBase &log);
    // Makes the row of a 2-byte identifier the current suite ("Did not find cipher suite!").
    bool setNegotiatedCipherSuite(const unsigned char *id2, LogBase &log);

    // ---- Queue (the dequeued reference passes to the caller) ----
    TlsServerHello *dqServerHello();
    TlsClientHello *dqClientHello();
    TlsCertificates *dqCertificates();
    TlsServerKeyExchange *dqServerKeyExchange();
    TlsCertificateRequest *dqServerCertReq();
    TlsClientKeyExchange *dqClientKeyExchange();
    TlsCertificateVerify *dqCertificateVerify();
    TlsFinished *dqFinished();
    TlsHandshakeMessage *dqHandshakeMessage(LogBase &log);
    int nextHandshakeMessageType();
    bool hasMoreHandshakeMessages() { return m_queue.getSize() > 0; }
    // True while part of a message waits for the next record.
    bool hasPartialMessage() const { return m_partialMessage.getSize() != 0; }
    bool hasWaitingHelloRequest() { return nextHandshakeMessageType() == kTlsHelloRequest; }
    int numQueuedMessages() { return m_queue.getSize(); }
    // Releases the messages of the current handshake held by the engine (not the queue).
    void clearHandshakeMessages();
    // Empties the queue, the partial message and the transcript with its marks.
    void resetHandshake();

    // ---- Engine state ----
    int m_majorVersion;                 // negotiated
    int m_minorVersion;
    TlsCipherSuite m_suite;             // current suite (the empty row until one is chosen)
    bool m_tls13Allowed;
    bool m_isServer;
    bool m_sessionReused;
    bool m_rsaPreMaster;                // the pre-master secret came by RSA key transport
    DataBuffer m_preMasterSecret;
    DataBuffer m_masterSecret;
    DataBuffer m_tls13CertRequestContext;   // from a TLS 1.3 Certificate message
    StringBuffer m_jsonPrefix;          // prefix of the JSON result facts ("tls")
    int m_lastAlertSent;                // description of the last alert asked for, -1 none

    // Messages of the current handshake taken off the queue or built (one reference each).
    TlsClientHello *m_clientHello;
    TlsServerHello *m_serverHello;
    TlsCertificates *m_serverCerts;
    TlsCertificates *m_clientCerts;
    TlsCertificateRequest *m_certRequest;
    TlsServerKeyExchange *m_serverKeyExchange;
    TlsClientKeyExchange *m_clientKeyExchange;
    TlsFinished *m_clientFinished;
    TlsFinished *m_serverFinished;

    // Holds one reference: releases the old one first.
    template <class T> static void hold(T *&slot, T *msg)
    {
        if (slot)
            slot->decRefCount();
        slot = msg;
    }

private:
    bool queueMessage(TlsHandshakeMessage *msg);
    TlsHandshakeMessage *dqOfType(int type);
    // The transcript bytes a verify covers.
    unsigned int verifiedLength(bool whole) const;

    ExtPtrArrayRc m_queue;
    DataBuffer m_partialMessage;

    TlsHandshakeState(const TlsHandshakeState &) = delete;
    TlsHandshakeState &operator=(const TlsHandshakeState &) = delete;
};

} // namespace velmora
