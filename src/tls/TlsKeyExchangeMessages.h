// The key-exchange and authentication messages of the handshake: ServerKeyExchange (DHE and
// ECDHE), CertificateRequest (TLS 1.0 to 1.2 and TLS 1.3 forms), CertificateVerify,
// ClientKeyExchange, Finished and NewSessionTicket, each with its parser and builder, and the
// check of a CertificateStatus body.
#pragma once

#include "foundation/StringTable.h"
#include "tls/TlsHandshakeMessage.h"

namespace velmora {

class StringBuffer;

class TlsServerKeyExchange : public TlsHandshakeMessage {
public:
    TlsServerKeyExchange();
    ~TlsServerKeyExchange() override;
    static TlsServerKeyExchange *createNewObject();

    // Parses a ServerKeyExchange body for the suite's key exchange kind (TlsCodes: 3 or 5 DHE,
    // 8 or 10 ECDHE) under the negotiated minor version (3 adds the hash and signature bytes).
    static TlsServerKeyExchange *parseServerKeyExchange(const unsigned char *body, unsigned int len, int minor,
                                                        int keyExchange, LogBase &log);
    // Appends the message: the signed parameters, the TLS 1.2 algorithm bytes, the signature.
    bool buildMessage(int minor, DataBuffer &out) const;

    DataBuffer m_signedParams;     // the bytes the signature covers (after the two randoms)
    DataBuffer m_dhP;
    DataBuffer m_dhG;
    DataBuffer m_dhYs;
    bool m_isEcdhe;
    unsigned int m_namedCurve;
    unsigned int m_ecPointLen;
    unsigned char m_ecPoint[255];
    unsigned char m_hashAlg;
    unsigned char m_sigAlg;
    DataBuffer m_signature;

private:
    static bool parseSignature(TlsByteReader &r, int minor, TlsServerKeyExchange &ske, bool ecdhe, LogBase &log);
};

class TlsCertificateRequest : public TlsHandshakeMessage {
public:
    static const int kMaxCertTypes = 4;
    static const int kMaxSigAndHash = 32;

    TlsCertificateRequest();
    ~TlsCertificateRequest() override;
    static TlsCertificateRequest *createNewObject();

    // processCertificateRequest: parses a body under the negotiated minor (4 is the TLS 1.3
    // form). The JSON facts go under jsonPrefix + ".certificateRequest".
    static TlsCertificateRequest *parseCertificateRequest(const unsigned char *body, unsigned int len, int minor,
                                                          const char *jsonPrefix, LogBase &log);
    // Appends the message from the kept fields (the CA names from their DER forms).
    bool buildMessage(int minor, DataBuffer &out) const;

    int m_numCertTypes;
    unsigned char m_certTypes[kMaxCertTypes];
    int m_numSigAndHash;
    unsigned char m_sigAlgs[kMaxSigAndHash];
    unsigned char m_hashAlgs[kMaxSigAndHash];
    // The acceptable CA names as distinguished-name text, and the DER list they came from
    // (each a 2-byte length and the DER).
    _vmStringTable m_caNames;
    DataBuffer m_caNamesDer;
    // TLS 1.3.
    DataBuffer m_requestContext;
    DataBuffer m_extensions;

    // Names used in the logs and JSON facts.
    static void certTypeName(unsigned int type, StringBuffer &out);
    static void sigAlgName(unsigned int sig, StringBuffer &out);
    static void hashAlgName(unsigned int hash, StringBuffer &out);
};

class TlsCertificateVerify : public TlsHandshakeMessage {
public:
    TlsCertificateVerify();
    ~TlsCertificateVerify() override {}
    static TlsCertificateVerify *createNewObject();

    // Parses a body: from TLS 1.2 on a SignatureAndHashAlgorithm (2 bytes) precedes the
    // 2-byte-length signature, which must fill the rest.
    static TlsCertificateVerify *parseCertificateVerify(const unsigned char *body, unsigned int len, int minor,
                                                        LogBase &log);
    bool buildMessage(int minor, DataBuffer &out) const;

    unsigned char m_hashAlg;
    unsigned char m_sigAlg;
    DataBuffer m_signature;
};

class TlsClientKeyExchange : public TlsHandshakeMessage {
public:
    // Exchange kinds of buildCexMessage.
    enum { kCexRsa = 1, kCexDh = 2, kCexEcdhe = 3 };

    TlsClientKeyExchange();
    ~TlsClientKeyExchange() override;
    static TlsClientKeyExchange *createNewObject();

    // Received by a server: in SSL 3.0 (minor 0) the whole body is the value; otherwise a
    // 1-byte (ECDHE) or 2-byte length prefix is skipped.
    static TlsClientKeyExchange *parseClientKeyExchange(const unsigned char *body, unsigned int len, int minor,
                                                        bool ecdhe, LogBase &log);
    // Appends the message: the value alone in SSL 3.0, otherwise with a 1-byte length
    // (ECDHE point) or a 2-byte length (RSA-encrypted pre-master secret, DH value).
    bool buildCexMessage(int minor, int kind, DataBuffer &out) const;

    DataBuffer m_exchangeKeys;
};

class TlsFinished : public TlsHandshakeMessage {
public:
    static const unsigned int kMaxVerifyData = 64;

    TlsFinished();
    ~TlsFinished() override;
    static TlsFinished *createNewObject();

    // Sets the verify data (1 to 64 bytes); false otherwise.
    bool setVerifyData(const unsigned char *p, unsigned int n);
    // Appends type 20, the 3-byte length and the verify data.
    bool buildFinishedMessage(DataBuffer &out, LogBase &log) const;

    unsigned char m_verifyData[kMaxVerifyData];
    unsigned int m_verifyDataLen;
};

class TlsNewSessionTicket : public TlsHandshakeMessage {
public:
    TlsNewSessionTicket();
    ~TlsNewSessionTicket() override;
    static TlsNewSessionTicket *createNewObject();

    // RFC 5077 form (lifetime hint, 2-byte-length ticket) below TLS 1.3; with minor 4 the
    // RFC 8446 form (lifetime, age add, nonce, ticket, extensions).
    static TlsNewSessionTicket *parseNewSessionTicket(const unsigned char *body, unsigned int len, int minor,
                                                      LogBase &log);
    bool buildMessage(int minor, DataBuffer &out) const;

    unsigned int m_lifetime;
    unsigned int m_ageAdd;
    DataBuffer m_nonce;
    DataBuffer m_ticket;
    DataBuffer m_extensions;
};

// processCertificateStatus: a body of at least 3 bytes with status type 1 (OCSP). The
// response itself is not examined.
bool tlsCheckCertificateStatus(const unsigned char *body, unsigned int len, LogBase &log);

} // namespace velmora
