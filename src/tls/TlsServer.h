// The server half of the TLS engine (SSL 3.0 to TLS 1.2): the state a server connection keeps
// beside the shared handshake state, and the pure decisions of the server's handshake that need
// no connection (version choice, suite choice, the curve and signature hash of the key
// exchange, the RSA pre-master secret). TlsProtocol runs the handshake itself
// (TlsServerHandshake.cpp, TlsServerKeyExchange.cpp, TlsServerClientCerts.cpp).
//
// What the server refuses that a laxer server would take:
//   - a suite is chosen only when it fits the certificate's key (plain RSA and DHE-RSA and
//     ECDHE-RSA need an RSA key, ECDHE-ECDSA an EC key) and the negotiated version (AEAD and
//     SHA-256/SHA-384 MAC suites need TLS 1.2; no TLS 1.3 suite; no ECDHE in SSL 3.0), and an
//     ECDHE suite only when a curve is shared; an empty SslAllowedCiphers never takes RC4 or
//     single DES (a list naming them still does);
//   - the RSA pre-master secret is recovered as RFC 5246 section 7.4.7.1 says, in constant
//     time: bad padding, a wrong length and a wrong version all silently become a random
//     secret, so the handshake fails at the Finished like any other key mismatch;
//   - client certificates are verified as a chain (signatures, validity, CA flags, client use)
//     up to a trusted root, and some CA of that chain must carry a name of the acceptable list;
//   - the client's CertificateVerify must use a scheme the CertificateRequest listed, with the
//     key type of the certificate; MD5 is never listed nor accepted;
//   - no renegotiation that the client starts (CVE-2011-1473): its ClientHello is declined with
//     the warning no_renegotiation and the connection goes on; the server starts one
//     (HelloRequest) only when the client supports RFC 5746;
//   - with a session cache (TlsServerSessions.h) a session is resumed only when it fits the
//     new handshake (version, suite offered and usable, extended master secret, certificate,
//     policy), never after a failed handshake or a fatal alert, and never in a renegotiation.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringTable.h"
#include "tls/TlsCipherSuite.h"

namespace velmora {

class LogBase;
class SharedCertChain;
class TlsClientHello;
class TlsServerSessions;
class VelmoraDh;
class _vmEccKey;

// Fail reasons of the server handshake (ConnectFailReason).
struct TlsServerReasons {
    static const unsigned int kInternal = 100;
    static const unsigned int kUnexpectedMessage = 102;
    static const unsigned int kRead = 109;
    static const unsigned int kSendCcs = 114;
    static const unsigned int kBadFinished = 116;
    static const unsigned int kVersion = 117;
    static const unsigned int kServerHello = 118;
    static const unsigned int kClientHello = 119;
    static const unsigned int kSendFlight = 120;
    static const unsigned int kClientCert = 121;
    static const unsigned int kClientCertUrl = 122;
    static const unsigned int kClientKeyExchange = 123;
    static const unsigned int kCertificateVerify = 124;
};

// Server-side state of one engine.
class TlsServerState {
public:
    TlsServerState();
    ~TlsServerState();

    // Holds one reference to chain (the previous one released); null only releases.
    void setChain(SharedCertChain *chain);
    // Clears the per-connection state; the acceptable CA names stay.
    void clearConnection();
    // Drops the ephemeral key-exchange keys.
    void clearEphemeral();
    // Holds one reference to the session cache (the previous one released); null only releases.
    void setSessions(TlsServerSessions *sessions);

    SharedCertChain *m_chain;          // the server certificate chain, first has the private key
    int m_certKeyType;                 // TlsCodes::kCertRsa / kCertEcdsa / kCertDsa, 0 unknown
    _vmStringTable m_acceptableCAs;    // distinguished-name texts (trimmed, no empty ones)
    VelmoraDh *m_dh;                   // DHE state of the running handshake
    _vmEccKey *m_ecKey;                // ECDHE key of the running handshake
    unsigned int m_namedCurve;         // the ECDHE curve (23, 24, 25 or 22)
    TlsServerSessions *m_sessions;     // the session cache shared with other connections, or null
    DataBuffer m_sessionId;            // the session of the last completed handshake (stored or resumed)
    DataBuffer m_certId;               // SHA-256 of the server certificate (made when first needed)

private:
    TlsServerState(const TlsServerState &) = delete;
    TlsServerState &operator=(const TlsServerState &) = delete;
};

// The decisions of the server handshake that depend only on the ClientHello and the settings.
class TlsServerChoice {
public:
    // Version: the client's legacy version against the bounds. True with the chosen minor
    // (never above maxMinor nor TLS 1.2); a major version above 3 counts as newer than all we
    // speak; false when the client is too old for minMinor (or its major is below 3).
    static bool chooseMinor(int clientMajor, int clientMinor, int minMinor, int maxMinor, bool exactVersion,
                            int &minor);
    // Version from a supported_versions body (RFC 8446 section 4.2.1, which then decides in
    // place of the legacy version): the highest 3.x listed within the bounds (with
    // exactVersion: maxMinor listed). clientTop gets the highest 3.x listed (4 for TLS 1.3),
    // -1 for none. False when no listed version can be used, or the body is malformed.
    static bool chooseListedMinor(const unsigned char *list, unsigned int len, int minMinor, int maxMinor,
                                  bool exactVersion, int &minor, int &clientTop);

    // Suite: from the server's SslAllowedCiphers (empty: the default walk; "all" adds RC4 and
    // single DES to it; "best-practices" also drops 3DES; else a word list, upper-cased in
    // place), among the suites the client offered, fitting the key type, the negotiated minor,
    // the switches and the client's curves, by the server's preference whatever the client's
    // order: forward-secret AEAD suites first, then forward-secret CBC, static RSA last (its
    // AEAD suites before the others), each in table order (for the default walk and within
    // each word). Null with "Unable to select
    // suitable cipher suite." when none fits.
    static const TlsCipherSuite *chooseSuite(StringBuffer &allowedCiphers, const TlsClientHello &ch, int minor,
                                             const TlsSuiteSwitches &switches, int certKeyType, LogBase &log);
    // Whether one row may be used for this key type, version, switches and ClientHello.
    static bool suiteFits(const TlsCipherSuite &row, const TlsClientHello &ch, int minor,
                          const TlsSuiteSwitches &switches, int certKeyType);

    // The ECDHE curve: the first of secp256r1, secp384r1, secp521r1, secp256k1 the client
    // listed; secp256r1 when it sent no supported_groups at all (RFC 4492 section 4); 0 none.
    static unsigned int chooseCurve(const TlsClientHello &ch);
    // True when the ClientHello carries an extension of this type.
    static bool hasExtension(const TlsClientHello &ch, unsigned int type);
    // TLS 1.2 hash byte for a signature of kind sigByte (1 RSA, 3 ECDSA): the first of
    // SHA-256, SHA-384, SHA-512, SHA-1 that the client's signature_algorithms lists; SHA-1
    // when it sent none (RFC 5246 section 7.4.1.4.1). 0 when it lists none of them.
    static unsigned char chooseSignatureHash(const TlsClientHello &ch, unsigned char sigByte);

    // RFC 5246 section 7.4.7.1 in constant time: block is the k-byte RSA decryption of the
    // encrypted pre-master secret (blockOk false when it could not be had), random 48 random
    // bytes. out becomes the 48-byte secret of the block when its PKCS#1 v1.5 type 2 padding
    // is right, the secret is 48 bytes and starts with the client's version; otherwise the
    // client's version and random[2..47]. No branch depends on the block's content.
    static void rsaPremasterSecret(const unsigned char *block, unsigned int k, bool blockOk, unsigned char verMajor,
                                   unsigned char verMinor, const unsigned char *random, unsigned char *out);
};

} // namespace velmora
