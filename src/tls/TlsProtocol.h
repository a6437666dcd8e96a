// The TLS engine of one connection, client or server: the handshake state of
// TlsHandshakeState plus what travels on the wire around it.
//
//   TlsIncoming.cpp      reading one record at a time and dispatching it by content type,
//                        the ChangeCipherSpec, handshake reassembly into the queue, and the
//                        client's checks of the server's choice in the ServerHello.
//   TlsAlerts.cpp        application data out and in, alerts sent and received, close_notify.
//   TlsClientHelloOut.cpp  the ClientHello: version, random, suites, the extensions in their
//                        fixed order, TLS 1.3 key shares, and the send.
//   Tls13ClientHandshake.cpp  the TLS 1.3 client handshake after the ServerHello (key schedule
//                        in Tls13KeySchedule, key shares in Tls13KeyShare);
//                        Tls13PostHandshake.cpp its NewSessionTicket and KeyUpdate messages.
//   TlsServer*.cpp       the server side through TLS 1.2: the ClientHello's parsing, version and
//                        suite choice, keys, client certificates and the session cache.
//
// The handshake flows (full handshake, resumption, renegotiation) build on these members.
//
// Locking: the engine is a re-entrant lock, taken by every operation through EngineLock and left
// entirely (all levels) around every blocking record read and record send, so one thread may
// send while another receives.
//
// Checks the engine makes of a server that the old behaviour left out:
//   - the ServerHello's suite must be one we offered, its version within the range we
//     offered, its compression method null, and its random free of the RFC 8446 downgrade
//     marks that apply to what we offered: each failure is the fatal alert illegal_parameter;
//   - RFC 5746: a server that chooses TLS 1.2 or below must send renegotiation_info, empty in a
//     first handshake and carrying both saved verify data in a renegotiation (handshake_failure
//     otherwise); a HelloRequest from a server without secure renegotiation is declined with
//     the warning no_renegotiation;
//   - application data before the first handshake completes is the fatal alert
//     unexpected_message.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "tls/Tls13KeyShare.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsHandshakeState.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsServer.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

namespace velmora {

class _clsTls;
class _vmEccKey;
class TlsServerSessions;
class TlsSessionInfo;
class TlsTrustSource;
class LogBase;
class SharedCertChain;
class SocketParams;
class TlsEndpoint;
class TlsServerKeyExchange;
class TlsNewSessionTicket;
class VelmoraX509;
class _vmPublicKey;

// What one or more record reads produced.
struct TlsIncomingSummary {
    TlsIncomingSummary() : m_changeCipherSpec(false), m_fatalAlert(false), m_warningAlert(false), m_closeNotify(false) {}
    bool m_changeCipherSpec;
    bool m_fatalAlert;
    bool m_warningAlert;
    bool m_closeNotify;
};

class TlsProtocol : public VelmoraCritSec, public TlsHandshakeState, public TlsRecordHost {
public:
    // Alert descriptions used by the engine beyond those of TlsHandshakeState.
    enum { kAlertCloseNotify = 0, kAlertHandshakeFailure = 40, kAlertProtocolVersion = 70, kAlertUserCanceled = 90,
           kAlertNoRenegotiation = 100 };
    // The largest application-data fragment sent in one record.
    static const unsigned int kMaxAppRecord = 16384;
    // Records a bounded close_notify wait still reads once its time is up.
    static const int kMaxLateRecords = 16;

    TlsProtocol();
    ~TlsProtocol() override;

    // ---- TlsRecordHost ----
    TlsRawRecord &tlsCurrentRecord() override { return m_record; }
    bool tlsNegotiatedTls13() override;
    void tlsSendFatalAlert(int description, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                           LogBase &log) override;
    // Alerts asked for by the message parsers go to the endpoint of the running read.
    void sendHandshakeAlert(int level, int description, LogBase &log) override;
    // The client's checks of the server's choice (see the top of this file).
    bool acceptServerHello(TlsServerHello &sh, LogBase &log) override;

    // ---- Incoming records ----
    // Reads one record with the current read parameters and dispatches it. handshake: a
    // handshake is running (the record layer restores the inner type of TLS 1.3 records).
    bool readIncomingMessages(bool handshake, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                              TlsIncomingSummary &summary, LogBase &log);
    bool processTlsRecord(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary, LogBase &log);
    // Moves the record payload to out, dropping the explicit IV of a CBC record under TLS 1.1+.
    bool getTlsMsgContent(TlsEndpoint &endpoint, SocketParams &params, DataBuffer &out, LogBase &log);
    bool processChangeCipherSpec(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool processHandshakeRecord(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary,
                                LogBase &log);
    // Reads until a handshake message is queued (or, when allowCcs, a ChangeCipherSpec came).
    bool readHandshakeMessages(TlsIncomingSummary &summary, bool allowCcs, TlsEndpoint &endpoint,
                               unsigned int idleMs, SocketParams &params, LogBase &log);
    static void logHandshakeMessageType(const char *tag, int type, LogBase &log);
    void logHandshakeQueue(LogBase &log);

    // ---- Application data, alerts and closure ----
    bool sendApplicationData(const unsigned char *data, unsigned int count, TlsEndpoint &endpoint,
                             unsigned int idleMs, SocketParams &params, LogBase &log);
    bool sendApplicationData2(const unsigned char *data, unsigned int count, int major, int minor,
                              TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    bool receiveApplicationData(TlsEndpoint &endpoint, DataBuffer &out, unsigned int idleMs,
                                bool returnAfterRenegotiation, bool &renegotiated, SocketParams &params,
                                LogBase &log);
    bool sendAlert(int level, int description, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                   LogBase &log);
    bool sendFatalAlert(SocketParams &params, int description, TlsEndpoint &endpoint, LogBase &log);
    bool processAlert(TlsEndpoint &endpoint, SocketParams &params, TlsIncomingSummary &summary, LogBase &log);
    static void logAlert(int level, int description, LogBase &log);
    // Name of an alert description ("close notify", ...) or null.
    static const char *alertName(int description);
    bool sendCloseNotify(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // Reads until the peer's close_notify. bounded: idleMs limits the whole wait (0: what has
    // arrived already), else it is the idle time of each read.
    bool readCloseNotify(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log,
                         bool bounded = false);
    // Runs a renegotiation the server asked for with a HelloRequest: a client handshake with
    // the settings of the last one (fails when no client handshake ran).
    virtual bool renegotiateOnRequest(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                      LogBase &log);

    // ---- ClientHello ----
    // A new ClientHello (the previous one released): version, random, session id, null
    // compression and the offered suites from the settings.
    bool initClientHello(bool secondHello, _clsTls &settings, SocketParams &params, LogBase &log);
    bool sendClientHello(bool secondHello, bool renegotiate, TlsEndpoint &endpoint, unsigned int idleMs,
                         SocketParams &params, LogBase &log);
    // The message bytes of m_clientHello with the extensions (appended to out).
    bool buildClientHelloMessage(bool secondHello, bool renegotiate, DataBuffer &out, LogBase &log);
    // Makes the key pair(s) and appends the key_share extension body to out.
    bool gen_key_shares(bool x25519, bool secp256r1, DataBuffer &out, LogBase &log);
    // A new X25519 key pair from 32 random bytes.
    static bool newX25519Pair(unsigned char *pub, unsigned char *priv, LogBase &log);
    static void logHelloExtension(unsigned int type, unsigned int len, LogBase &log);
    static const char *helloExtensionName(unsigned int type);
    // A hello random: 4-byte big-endian time in seconds, then 28 random bytes.
    static bool createRandom(DataBuffer &out, LogBase &log);
    // False for a name that may not go into server_name (RFC 6066): IPv4 and IPv6 literals.
    static bool sniNameAllowed(const char *name);

    // ---- Client handshake, SSL 3.0 to TLS 1.2 (TlsClientHandshake.cpp) ----
    // Prepares and runs a full client handshake over a connected endpoint. serverName: the
    // host the certificate must name and the SNI name ("*" keeps the current SNI name; an
    // address or "localhost" sends none). On failure the reason is in the parameters'
    // m_connectFailReason and the alert has gone to the server.
    bool clientHandshake(bool renegotiate, const char *serverName, TlsEndpoint &endpoint, _clsTls &settings,
                         unsigned int idleMs, SocketParams &params, LogBase &log);
    bool clientHandshake2(bool renegotiate, TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                          SocketParams &params, LogBase &log);
    // The ClientKeyExchange for the suite: RSA key transport, DHE or ECDHE (X25519, P-256,
    // P-384, P-521); the pre-master secret is left in m_preMasterSecret.
    bool buildClientKeyExchange(_clsTls &settings, LogBase &log);
    // Handshake bytes as records of type 22 (at most 16384 bytes each) with the current
    // write parameters.
    bool sendHandshakeMessages(const unsigned char *data, unsigned int len, TlsEndpoint &endpoint,
                               unsigned int idleMs, SocketParams &params, LogBase &log);
    bool sendChangeCipherSpec(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // "SSL 3.0" ... "TLS 1.3", or "NONE" before a version is negotiated.
    const char *getNegotiatedTlsVersionDescrip() const;
    bool sessionWasReused() const { return m_sessionReused; }
    // Stores what a later connection needs to resume this session (false without a ServerHello).
    bool getSslSessionInfo(TlsSessionInfo &info);
    // RFC 5746: keeps both Finished verify data and whether the server supports it.
    void saveSecureRenegInfo(bool isClient, LogBase &log);
    // Forgets the connection: both directions back to the null cipher, the handshake, its
    // messages and secrets, pending data, alerts and the close_notify state. The settings
    // copy and the trust source stay for the next connection.
    void tlsClearAll();

    // The settings of the last client handshake (one reference), for a renegotiation the
    // server asks for.
    _clsTls *m_handshakeSettings;
    // Where the server certificate's issuers and anchors come from (not owned); null uses the
    // trusted-root lists and the system store.
    TlsTrustSource *m_trust;
    // The host name the server certificate is checked against (the name given to clientHandshake).
    StringBuffer m_certHostName;

    // ---- Server handshake, SSL 3.0 to TLS 1.2 (TlsServer*.cpp; the rules in TlsServer.h) ----
    // The server handshake over an accepted endpoint. renegotiation: over a completed
    // handshake; clientStarted: the client's ClientHello is already queued (otherwise a
    // renegotiation starts with a HelloRequest). chain: the server chain (a reference is
    // kept; null keeps the one held). On failure the reason is in the parameters'
    // m_connectFailReason and the alert has gone to the client.
    bool serverHandshake(bool renegotiation, bool clientStarted, _clsTls &settings, TlsEndpoint &endpoint,
                         unsigned int idleMs, SocketParams &params, SharedCertChain *chain, LogBase &log);
    // A renegotiation the server starts over a completed handshake; refused (false, the
    // connection left as it is) when the client does not support RFC 5746.
    bool serverRenegotiate(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // A ClientHello that arrived over a completed handshake (a client-started renegotiation)
    // is refused: taken off the queue and answered with the warning no_renegotiation; the
    // connection goes on with its keys.
    bool serverAnswerClientHello(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // The server certificate's key type (TlsCodes::kCert*); 0 takes it from the chain's key.
    void setServerCertKeyType(int keyType) { m_server.m_certKeyType = keyType; }
    int getServerCertKeyType() const { return m_server.m_certKeyType; }
    // Acceptable CA names (trimmed; empty ones ignored). A client engine that received a
    // CertificateRequest reports that request's names instead.
    void addAcceptedCA(const char *dn);
    int getNumAcceptedCAs();
    bool getAcceptedCA(int index, StringBuffer &out);
    // The client certificates of the last handshake (the certificate is owned by the engine).
    int get_NumReceivedClientCerts();
    VelmoraX509 *getReceivedClientCert(int index, LogBase &log);
    // Clears the server state of a finished connection, keeping the acceptable CA names.
    void clearServerConnection();
    // The session cache the server handshake stores sessions in and resumes them from (one
    // reference is held; null keeps no sessions: the ServerHello's session id stays empty).
    void setServerSessions(TlsServerSessions *sessions);
    // The cache held (no reference added); create makes one when none is held.
    TlsServerSessions *getServerSessions(bool create);

    // Steps of the server handshake.
    bool serverHandshake2(bool renegotiation, bool clientStarted, _clsTls &settings, TlsEndpoint &endpoint,
                          unsigned int idleMs, SocketParams &params, LogBase &log);
    bool svrReadClientHello(bool renegotiation, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                            LogBase &log);
    bool svrChooseProtocolVersion(bool renegotiation, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool buildServerHello(_clsTls &settings, int &alert, LogBase &log);
    bool compileToServerHelloDone(DataBuffer &out, LogBase &log);
    bool addServerDheEx(DataBuffer &out, LogBase &log);
    bool addServerEcDheEx(DataBuffer &out, LogBase &log);
    // Signs ske's parameters with the server key and appends the message.
    bool signServerKeyExchange(TlsServerKeyExchange &ske, DataBuffer &out, LogBase &log);
    bool addCertificateRequest(DataBuffer &out, LogBase &log);
    // Each sets alert (0: none) on failure.
    bool svrProcessCertificate(int &alert, LogBase &log);
    bool svrProcessClientKeyExchange(int &alert, LogBase &log);
    bool svrProcessCertificateVerify(int &alert, LogBase &log);
    // The private key of the chain's first certificate ("No server cert chain." without one).
    bool serverPrivateKey(_vmPublicKey &key, LogBase &log);
    // The certificate's key type from that key, unless it is known already.
    void svrLoadCertKeyType(LogBase &log);
    // Session resumption (TlsServerSessions.cpp). svrTryResume: the cached session of the
    // ClientHello's id when it fits this handshake (its suite's row; m_sessionReused, the master
    // secret and the client certificates taken), else null. svrResumeHandshake: the rest of
    // the abbreviated handshake after the ServerHello is built. svrStoreSession: a completed
    // full handshake's session into the cache. svrForgetSessions: the connection's sessions
    // out of the cache (a fatal alert or a failed handshake).
    const TlsCipherSuite *svrTryResume(_clsTls &settings, LogBase &log);
    bool svrSetSessionId(TlsServerHello &sh, LogBase &log);
    bool svrResumeHandshake(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    void svrStoreSession(_clsTls &settings, LogBase &log);
    void svrForgetSessions();
    // What a resumed session must have been made under: protocol setting, allowed ciphers and
    // acceptable CA names.
    void svrSessionPolicy(_clsTls &settings, StringBuffer &out);
    // SHA-256 of the server certificate into m_server.m_certId (false without one).
    bool svrServerCertId(LogBase &log);
    // The extended master secret's session hash covers the transcript up to the
    // ClientKeyExchange; a CertificateVerify read in the same record is left out meanwhile.
    bool computeServerMasterSecret(LogBase &log);

    TlsServerState m_server;

    // ---- State ----
    TlsSecurityParams *m_readParams;      // current (never null: the null cipher at first)
    TlsSecurityParams *m_writeParams;
    TlsRawRecord m_record;
    bool m_ccsReceived;
    unsigned char m_ccsByte;
    DataBuffer m_pendingAppData;          // arrived while no receive ran
    unsigned int m_pendingOffset;
    DataBuffer *m_appDataSink;            // the caller's buffer during a receive
    bool m_closeNotifyReceived;
    int m_lastAlertLevel;                 // last alert received (-1: none)
    int m_lastAlertDescrip;
    bool m_renegotiating;
    bool m_handshakeComplete;             // set by the handshake flow once the peer's Finished checked out

    // Offer state the ServerHello is checked against.
    TlsVersionBounds m_bounds;
    int m_reqMajorVersion;
    TlsSuiteSwitches m_switches;
    StringBuffer m_sniName;
    StringBuffer m_alpnProtocol;
    // RFC 5746: the completed handshake had the server's renegotiation_info, and its verify data.
    bool m_secureRenegotiation;
    DataBuffer m_savedClientVerifyData;
    DataBuffer m_savedServerVerifyData;

    // Own TLS 1.3 key shares.
    DataBuffer m_x25519Public;
    DataBuffer m_x25519Private;
    _vmEccKey *m_ownEcKey;

    // The endpoint and parameters of the running operation (for alerts asked for by parsers).
    TlsEndpoint *m_curEndpoint;
    SocketParams *m_curParams;

    // The group a HelloRetryRequest's key_share names (0: none).
    static unsigned int helloRetryGroup(const TlsServerHello &sh);
    // The body of the first extension of the type in an extension block.
    static bool findHelloExtension(const DataBuffer &block, unsigned int type, const unsigned char *&data,
                                   unsigned int &len);

    // ---- TLS 1.3 client (Tls13ClientHandshake.cpp, Tls13PostHandshake.cpp) ----
    // Continues a client handshake whose ServerHello (in m_serverHello) is a HelloRetryRequest
    // or selects TLS 1.3: the second ClientHello, the shared secret, the handshake keys, the
    // encrypted flight, both Finished messages and the application keys.
    bool tls13ClientHandshake2(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs, SocketParams &params,
                               LogBase &log);
    bool tls13HelloRetry(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs, SocketParams &params,
                         LogBase &log);
    // The encrypted part: EncryptedExtensions, optional CertificateRequest, Certificate,
    // CertificateVerify, Finished; then the client's flight and the application keys.
    bool tls13_client_handshake(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs, SocketParams &params,
                                LogBase &log);
    // Its steps: the server's Certificate and CertificateVerify (left out when our ticket was
    // taken), then from the server's Finished to the application keys.
    bool tls13ServerAuthentication(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs,
                                   SocketParams &params, LogBase &log);
    bool tls13FinishClientHandshake(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // Reads until a handshake message is queued, dropping middlebox-compatibility
    // ChangeCipherSpec records; a failure gives reason 109.
    bool tls13ReadHandshake(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // The (EC)DHE secret of our share and the server's (into m_preMasterSecret).
    bool computeTls13SharedSecret(TlsServerHello &sh, LogBase &log);
    // Keys and IVs of the current traffic secrets installed as the read and/or write parameters.
    bool installTls13KeysAndIvs(bool read, bool write, LogBase &log);
    bool tls13ProcessFinished(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool tls13SendFinished(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // Master secret and application traffic secrets from the transcript through the server Finished.
    bool tls13UpdateTrafficKeys(LogBase &log);
    // The server's Certificate from the queue, checked by the settings (pins, chain, name,
    // requirement); and the CertificateRequest from the queue. Both shared with TLS 1.2.
    bool takeServerCertificates(_clsTls &settings, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    bool takeCertificateRequest(TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    // A failed message order: logs what came and what was expected, alert 10, reason 102.
    bool tls13_handshake_error(int expectedType, TlsEndpoint &endpoint, SocketParams &params, LogBase &log);
    // The schemes of our ClientHello's signature_algorithms that TLS 1.3 allows (at most max).
    int tls13OfferedSchemes(uint16_t *out, int max) const;
    // Makes our share of the group and appends the key_share extension body to out.
    bool gen_key_share_group(unsigned int group, const DataBuffer *privateKey, DataBuffer &out, LogBase &log);
    // The handshake messages of one record after a TLS 1.3 handshake: NewSessionTicket
    // (dropped) and KeyUpdate; anything else is unexpected.
    bool tls13PostHandshakeRecord(const unsigned char *data, unsigned int len, TlsEndpoint &endpoint,
                                  SocketParams &params, LogBase &log);
    bool tls13ProcessKeyUpdate(const unsigned char *body, unsigned int len, TlsEndpoint &endpoint,
                               SocketParams &params, LogBase &log);
    // Sends our KeyUpdate (update_not_requested) and moves to the next write keys.
    bool tls13SendKeyUpdate(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);

    unsigned int m_tls13ShareGroup = 0;   // the group of our current key share
    unsigned int m_hrrSuite = 0;          // the suite a HelloRetryRequest chose (0: none came)
    DataBuffer m_hrrCookie;               // cookie extension body of the HelloRetryRequest, echoed
    bool m_helloRetrySeen = false;
    DataBuffer m_tls13ClientTraffic;      // current traffic secrets (handshake, then application)
    DataBuffer m_tls13ServerTraffic;
    DataBuffer m_tls13PostPartial;        // a post-handshake message split across records
    bool m_tls13KeyUpdateDue = false;     // the server asked for our KeyUpdate
    Tls13TestSeam *m_tls13Seam = nullptr; // fixed randoms and keys for tests (not owned)

    // ---- TLS 1.3 resumption (RFC 8446 sections 2.2, 4.2.11, 4.6.1) ----
    // The newest NewSessionTicket of this connection, with the PSK it stands for.
    TlsSessionInfo m_tls13Ticket;
    DataBuffer m_tls13Master;             // the master secret, kept until our Finished
    DataBuffer m_tls13ResumptionMaster;   // resumption_master_secret of the completed handshake
    // The ticket the running client handshake offers (the caller's, not owned), and whether the
    // server accepted it.
    const TlsSessionInfo *m_pskOffer = nullptr;
    bool m_pskAccepted = false;
    // The PRF hash of the offered ticket's suite (0: none offered).
    int pskOfferHash() const;
    // Appends the pre_shared_key extension (always the last one) to the ClientHello being built
    // with its binder over the transcript so far and the hello up to the binders; out holds the
    // hello message, which is rebuilt.
    bool addPskOffer(TlsClientHello &ch, DataBuffer &out, LogBase &log);
    // The resumption_master_secret once our Finished is in the transcript.
    bool tls13DeriveResumptionMaster(LogBase &log);
    // A NewSessionTicket received: kept (replacing the older one) with its PSK.
    void keepTls13Ticket(const TlsNewSessionTicket &t, LogBase &log);

    // Holds the engine's lock for a scope, counting how deep this thread holds it.
    class EngineLock {
    public:
        explicit EngineLock(TlsProtocol &p) : m_p(p)
        {
            m_p.enterCriticalSection();
            ++m_p.m_lockDepth;
        }
        ~EngineLock()
        {
            --m_p.m_lockDepth;
            m_p.leaveCriticalSection();
        }

    private:
        TlsProtocol &m_p;
    };

    // Marks a record read (write false) or send that runs with the lock left, so that the
    // parameter set it uses is not freed under it. Made and ended with the lock held: declared
    // before the LockLeaver of the same scope.
    class ParamsInUse {
    public:
        ParamsInUse(TlsProtocol &p, bool write) : m_p(p), m_write(write) { ++m_p.m_paramsInUse[write ? 1 : 0]; }
        ~ParamsInUse() { m_p.endParamsUse(m_write); }

    private:
        TlsProtocol &m_p;
        bool m_write;
    };
    // Replaced parameter sets kept for records still in flight (both directions).
    int numRetiredParams() const { return m_retiredParams[0].getSize() + m_retiredParams[1].getSize(); }

    // Leaves the engine's lock entirely (every level this thread holds) for a blocking read or
    // send, and takes it again to the same depth at scope end.
    class LockLeaver {
    public:
        explicit LockLeaver(TlsProtocol &p) : m_p(p), m_depth(p.m_lockDepth)
        {
            m_p.m_lockDepth = 0;
            for (int i = 0; i < m_depth; ++i)
                m_p.leaveCriticalSection();
        }
        ~LockLeaver()
        {
            for (int i = 0; i < m_depth; ++i)
                m_p.enterCriticalSection();
            m_p.m_lockDepth = m_depth;
        }

    private:
        TlsProtocol &m_p;
        int m_depth;
    };

private:
    // The record version of what this side sends now (TLS 1.3 records carry 3.3).
    void recordVersion(int &major, int &minor) const;
    bool checkRenegotiationInfo(const TlsServerHello &sh, LogBase &log);
    bool failServerChoice(int alert, unsigned int reason, const char *text, LogBase &log);
    // Logs text, sends the fatal alert (0: none), sets the fail reason (only when unset unless
    // overwrite) and answers false.
    bool failHandshake(const char *text, int alert, unsigned int reason, bool overwrite, TlsEndpoint &endpoint,
                       SocketParams &params, LogBase &log);
    bool handleServerFlight(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs, SocketParams &params,
                            LogBase &log);
    bool finishFullHandshake(TlsEndpoint &endpoint, _clsTls &settings, unsigned int idleMs, SocketParams &params,
                             LogBase &log);
    // The abbreviated handshake of a resumed session; notResumed: the server went on with a
    // full handshake after all.
    bool finishClientHandshakeForReuse(bool &notResumed, TlsEndpoint &endpoint, unsigned int idleMs,
                                       SocketParams &params, LogBase &log);
    bool buildClientKeyExchangeRsa(_clsTls &settings, DataBuffer &spki, LogBase &log);
    bool buildClientKeyExchangeDh(LogBase &log);
    bool buildClientKeyExchangeEcdhe(LogBase &log);
    bool serverLeafSpki(DataBuffer &out, LogBase &log);
    // Reads until a handshake message is queued (no ChangeCipherSpec); a failure gives reason 109.
    bool readNext(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // The Certificate message of the client chain (empty without one).
    static bool buildClientCertificateMessage(SharedCertChain *chain, DataBuffer &out, LogBase &log);
    // Replaces a current parameter set by a fresh null one. The old one is freed at once when
    // no record of its direction is being read or sent with the lock left; otherwise it is kept
    // until the last of those ends (a send on another thread may still use it).
    void retireParams(TlsSecurityParams *&slot);
    // Makes fresh (keys installed) the current set of slot, retiring the old one.
    void installParams(TlsSecurityParams *&slot, TlsSecurityParams *fresh);
    // Ends one record read (write false) or send that ran with the lock left; the last one of
    // its direction frees the sets retired meanwhile.
    void endParamsUse(bool write);
    // One record sent through the current write parameters with the lock left (taken again
    // after), the set marked in use meanwhile. Called with the lock held.
    bool sendRecordUnlocked(const unsigned char *data, unsigned int length, int contentType, int major, int minor,
                            TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);

    // Replaced parameter sets still in use, by direction (0 read, 1 write), and the number of
    // record reads and sends running with the lock left in each direction.
    ExtPtrArray m_retiredParams[2];
    int m_paramsInUse[2] = {0, 0};
    // Levels of the lock the holding thread has taken through EngineLock.
    int m_lockDepth;

    TlsProtocol(const TlsProtocol &) = delete;
    TlsProtocol &operator=(const TlsProtocol &) = delete;
};

} // namespace velmora
