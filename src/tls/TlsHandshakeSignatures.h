// The signatures of the handshake: the ServerKeyExchange signature over the two randoms and
// the key exchange parameters (SSL 3.0 to TLS 1.2), the TLS 1.3 server CertificateVerify over
// the transcript hash, the client's CertificateVerify (made and checked), and the size of a
// server's DHE group.
//
// TLS 1.2 (RFC 5246, RFC 8446 section 4.2.3 for the 0x08xx schemes): the signature's two
// algorithm bytes must name a scheme the client offered, with a known hash (never MD5) and a
// signature kind (never anonymous, byte 0) that matches the server certificate's key; RSA
// uses PKCS#1 v1.5 with a DigestInfo of that hash, or PSS for the rsa_pss_rsae schemes.
// Before TLS 1.2 an RSA signature covers MD5 || SHA-1 of the data (36 bytes, no DigestInfo)
// and a DSA or ECDSA signature its SHA-1 (RFC 2246 section 7.4.3, RFC 4492 section 5.4).
//
// Each check answers true for a valid signature; otherwise the reason is logged and alert
// holds the fatal alert to send (illegal_parameter for a scheme not offered or not usable,
// decrypt_error for a signature that does not verify, insufficient_security for a weak key
// or group, internal_error when nothing could be checked).
#pragma once

#include <cstdint>

namespace velmora {

class DataBuffer;
class LogBase;
class TlsCertificateRequest;
class TlsCertificateVerify;
class TlsServerKeyExchange;
class _clsTls;
class _vmPublicKey;

class TlsHandshakeSignatures {
public:
    enum { kAlertIllegalParameter = 47, kAlertDecodeError = 50, kAlertDecryptError = 51,
           kAlertInsufficientSecurity = 71, kAlertInternalError = 80 };
    // The smallest DHE prime accepted from a server, in bits.
    static const int kMinDhePrimeBits = 2048;

    // The TLS 1.2 schemes the client offers in signature_algorithms, most preferred first
    // (SHA-256 first, no MD5, SHA-1 last).
    static const uint16_t *offeredSchemes(int &count);
    static bool isOffered(unsigned scheme, const uint16_t *offered, int count);

    // The hash of client random || server random || params: MD5 || SHA-1 below TLS 1.2
    // (minor < 3), else the hash hashId (library hash ids; MD5 and unknown ids refused).
    static bool composeVerifyData(int minor, int hashId, const DataBuffer &clientRandom,
                                  const DataBuffer &serverRandom, const DataBuffer &params, DataBuffer &out,
                                  LogBase &log);

    // The ServerKeyExchange signature, checked with the server certificate's public key
    // (its SubjectPublicKeyInfo DER). offered null means offeredSchemes(). settings, when
    // given, checks an RSA key's size against the minimum.
    static bool verifyServerKeyExchange(int minor, const DataBuffer &clientRandom, const DataBuffer &serverRandom,
                                        const TlsServerKeyExchange &ske, const DataBuffer &serverSpki,
                                        const uint16_t *offered, int numOffered, _clsTls *settings, int &alert,
                                        LogBase &log);

    // A DHE ServerKeyExchange's prime must have at least kMinDhePrimeBits bits; an ECDHE
    // one passes.
    static bool checkDhePrime(const TlsServerKeyExchange &ske, int &alert, LogBase &log);

    // The TLS 1.3 CertificateVerify: 64 spaces, the context text, a zero byte and the
    // transcript hash, signed with the scheme (which must be offered).
    static bool verifyTls13CertificateVerify(const char *contextText, const DataBuffer &transcriptHash,
                                             unsigned scheme, const DataBuffer &signature,
                                             const DataBuffer &serverSpki, const uint16_t *offered, int numOffered,
                                             int &alert, LogBase &log);

    // ---- client certificates ----
    // The client's pair from a TLS 1.2 CertificateRequest for its key kind: SHA-256, then
    // SHA-384, SHA-512 and SHA-1, never MD5; forceSha1 takes only SHA-1. False when the
    // request lists none of them.
    static bool chooseSigAndHash(const TlsCertificateRequest &cr, bool ecdsaKey, bool forceSha1,
                                 unsigned char &hashByte, unsigned char &sigByte);
    // The hash a CertificateVerify signs: the transcript's hash hashId in TLS 1.2, MD5 || SHA-1
    // in TLS 1.0 and 1.1, the padded SSL 3.0 form with the master secret (48 bytes) in SSL 3.0.
    static bool certVerifyHash(int minor, const DataBuffer &transcript, int hashId, const DataBuffer &masterSecret,
                               DataBuffer &out, LogBase &log);
    // The client's CertificateVerify with an RSA private key (PKCS#1 v1.5; in TLS 1.2 with a
    // DigestInfo of the pair chooseSigAndHash picks from the request).
    static bool signClientCertificateVerify(int minor, const DataBuffer &transcript, const DataBuffer &masterSecret,
                                            _vmPublicKey &privateKey, const TlsCertificateRequest *cr,
                                            bool forceSha1, TlsCertificateVerify &out, LogBase &log);
    // A server's check of a client's CertificateVerify against the client certificate's key;
    // in TLS 1.2 the pair must be one of the request (null: one of offeredSchemes).
    static bool verifyClientCertificateVerify(int minor, const DataBuffer &transcript,
                                              const DataBuffer &masterSecret, const TlsCertificateVerify &cv,
                                              const DataBuffer &clientSpki, const TlsCertificateRequest *requested,
                                              int &alert, LogBase &log);

    // The library hash id of a TLS 1.2 hash byte (2 SHA-1, 4 SHA-256, 5 SHA-384, 6 SHA-512);
    // 0 for MD5 (1), none (0) and anything unknown.
    static int hashIdOfTlsByte(unsigned hashByte);

private:
    // One handshake signature over data (hashed by the scheme; before TLS 1.2 by oldHash36 when
    // given, else MD5 || SHA-1 of the data).
    static bool checkSignature(int minor, unsigned char hashByte, unsigned char sigByte, _vmPublicKey &key,
                               const DataBuffer &data, const DataBuffer *oldHash36, const DataBuffer &signature,
                               const uint16_t *offered, int numOffered, _clsTls *settings, int &alert, LogBase &log);
    static bool loadServerKey(const DataBuffer &spki, _vmPublicKey &key, int &alert, LogBase &log);
};

} // namespace velmora
