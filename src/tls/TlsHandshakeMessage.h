// Handshake messages of the TLS engine: the base class (a reference-counted object carrying the
// HandshakeType), the byte reader and writer helpers every parser and builder shares, and the
// two hello messages.
//
// Parsers take one message body (without the 4-byte handshake header) and return a new object
// with one reference, or null with the reason in the log; they never read outside the body.
// Builders append the whole message (type, 3-byte big-endian length, body) to a buffer.
// A parsed message rebuilds to the same bytes: extension blocks are kept as they came.
//
// Texts logged "under detailed logging" follow the log's verbose-TLS switch (m_verboseSsl).
#pragma once

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"

namespace velmora {

class LogBase;

// HandshakeType codes.
enum TlsHandshakeType {
    kTlsHelloRequest = 0,
    kTlsClientHello = 1,
    kTlsServerHello = 2,
    kTlsNewSessionTicket = 4,
    kTlsEncryptedExtensions = 8,
    kTlsCertificate = 11,
    kTlsServerKeyExchange = 12,
    kTlsCertificateRequest = 13,
    kTlsServerHelloDone = 14,
    kTlsCertificateVerify = 15,
    kTlsClientKeyExchange = 16,
    kTlsFinished = 20,
    kTlsCertificateUrl = 21,
    kTlsCertificateStatus = 22
};

// A new message object with one reference, or null when allocation fails.
template <class T> T *tlsNewMessage()
{
    T *m = new (std::nothrow) T();
    if (m)
        m->incRefCount();
    return m;
}

// Bounds-checked big-endian reader over one message body.
class TlsByteReader {
public:
    TlsByteReader(const unsigned char *p, unsigned int n) : m_p(p), m_n(p ? n : 0), m_pos(0) {}
    unsigned int remaining() const { return m_n - m_pos; }
    unsigned int pos() const { return m_pos; }
    const unsigned char *cur() const { return m_p ? m_p + m_pos : nullptr; }
    bool u8(unsigned int &v);
    bool u16(unsigned int &v);
    bool u24(unsigned int &v);
    bool u32(unsigned int &v);
    // Appends n bytes to out (false, nothing appended, when fewer remain).
    bool bytes(unsigned int n, DataBuffer &out);
    bool skip(unsigned int n);

private:
    const unsigned char *m_p;
    unsigned int m_n;
    unsigned int m_pos;
};

class TlsHandshakeMessage : public RefCountedObject {
public:
    explicit TlsHandshakeMessage(int type) : m_msgType(type) {}
    ~TlsHandshakeMessage() override {}
    // A plain message of the given type (HelloRequest, ServerHelloDone, CertificateUrl,
    // CertificateStatus) with one reference, or null.
    static TlsHandshakeMessage *createNewObject(int type);

    // The HandshakeType.
    int m_msgType;

    // Appends a plain message with an empty body (HelloRequest, ServerHelloDone).
    bool buildEmptyMessage(DataBuffer &out) const;

    // ---- Writing helpers ----
    static bool appendU16(DataBuffer &out, unsigned int v);
    static bool appendU24(DataBuffer &out, unsigned int v);
    // Appends type and a zero length; returns the offset of the header (for finishMessage).
    static unsigned int beginMessage(int type, DataBuffer &out);
    // Writes the body length (everything after the header at offset) into the header; false
    // when the body is larger than 2^24 - 1.
    static bool finishMessage(DataBuffer &out, unsigned int offset);
    // Appends a 1-, 2- or 3-byte length followed by the bytes; false when the length does not fit.
    static bool appendVector(DataBuffer &out, unsigned int lenBytes, const unsigned char *p, unsigned int n);
    static bool appendVector(DataBuffer &out, unsigned int lenBytes, const DataBuffer &data)
    {
        return appendVector(out, lenBytes, data.getData2(), data.getSize());
    }

    // Name of a message type ("ClientHello", ...), or null for an unknown code.
    static const char *messageTypeName(int type);

private:
    TlsHandshakeMessage(const TlsHandshakeMessage &) = delete;
    TlsHandshakeMessage &operator=(const TlsHandshakeMessage &) = delete;
};

// A message kept as its raw body (EncryptedExtensions, whose extensions the TLS 1.3 handshake
// reads itself).
class TlsRawHandshakeMessage : public TlsHandshakeMessage {
public:
    explicit TlsRawHandshakeMessage(int type) : TlsHandshakeMessage(type) {}
    static TlsRawHandshakeMessage *createNewObject(int type, const unsigned char *body, unsigned int len);
    bool buildMessage(DataBuffer &out) const;
    DataBuffer m_body;
};

// Walks an extension block (2-byte type, 2-byte length, data, repeated). The block itself is
// checked by the hello parsers before the walk.
class TlsExtensionWalker {
public:
    TlsExtensionWalker(const DataBuffer &block) : m_r(block.getData2(), block.getSize()) {}
    // The next extension: false at the end or when the rest is shorter than an extension
    // header; truncated is then set when an extension's length runs past the block.
    bool next(unsigned int &type, const unsigned char *&data, unsigned int &len, bool &truncated);

private:
    TlsByteReader m_r;
};

class TlsClientHello : public TlsHandshakeMessage {
public:
    TlsClientHello();
    ~TlsClientHello() override;
    static TlsClientHello *createNewObject();

    // ClientHello parse (a server receiving it). Failures: "Zero-length ClientHello",
    // "ClientHello too short (1)." .. "(6).", "ClientHello extensions length too long.",
    // "ClientHello extensions length too short.", "Specific ClientHello extension length too long.",
    // and what RFC 5246 forbids: "ClientHello session id longer than 32 bytes." (decode_error)
    // and "ClientHello carries two extensions of one type." (illegal_parameter). alert, when
    // given, gets the alert to send for a failure (illegal_parameter unless named).
    static TlsClientHello *parseClientHello(const unsigned char *body, unsigned int len, LogBase &log,
                                            int *alert = nullptr);
    // Appends the message: version, random, session id, suites, compression methods and, when
    // m_hasExtensions, the extension block.
    bool buildClientHelloMessage(DataBuffer &out) const;
    // Appends one extension to the extension block (and sets m_hasExtensions).
    bool addExtension(unsigned int type, const unsigned char *data, unsigned int len);
    // True when the 2-byte identifier is in the offered list.
    bool offersCipherSuite(unsigned int id) const;
    // Logs the offered list in a context "clientHelloCipherSuites" (table names only).
    void logCipherSuites(LogBase &log) const;

    unsigned char m_majorVersion;
    unsigned char m_minorVersion;
    DataBuffer m_random;               // 32 bytes
    DataBuffer m_sessionId;
    DataBuffer m_cipherSuites;         // 2-byte big-endian identifiers
    DataBuffer m_compressionMethods;
    bool m_hasExtensions;
    DataBuffer m_extensions;           // the extension block without its length
    bool m_clientSentSecp256r1;
    bool m_clientSentSecp384r1;
    bool m_clientSentSecp521r1;
    bool m_clientSentSecp256k1;
    bool m_clientSentStatusRequest;
    bool m_clientSentRenegotiationInfo;
    bool m_clientSentSignatureAlgorithms;
    bool m_clientSentEmptyRenegotiationScsv;
    bool m_clientSentExtendedMasterSecret;
    DataBuffer m_renegotiatedConnection;
};

class TlsServerHello : public TlsHandshakeMessage {
public:
    TlsServerHello();
    ~TlsServerHello() override;
    static TlsServerHello *createNewObject();

    // ServerHello parse (a client receiving it). tls13Allowed lets a HelloRetryRequest random
    // and supported_versions be recognised. Failures: "Zero-length ServerHello",
    // "ServerHello too short (1)." .. "(4).", "ServerHello extensions length too long.",
    // "ServerHello extensions length too short.", "Specific ServerHello extension length too
    // long.", "ServerHello too long.".
    static TlsServerHello *parseServerHello(const unsigned char *body, unsigned int len, bool tls13Allowed,
                                            LogBase &log);
    bool buildServerHelloMessage(DataBuffer &out) const;
    bool addExtension(unsigned int type, const unsigned char *data, unsigned int len);
    bool cipherSuiteEquals(const unsigned char *id2) const;
    unsigned int cipherSuiteId() const { return ((unsigned int)m_cipherSuite[0] << 8) | m_cipherSuite[1]; }

    // The random of a HelloRetryRequest (RFC 8446 section 4.1.3).
    static const unsigned char kHelloRetryRandom[32];

    unsigned char m_majorVersion;      // negotiated (supported_versions wins over the legacy field)
    unsigned char m_minorVersion;
    unsigned char m_legacyMajor;       // the legacy_version field as sent
    unsigned char m_legacyMinor;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    unsigned char m_cipherSuite[2];
    unsigned char m_compressionMethod;
    bool m_extendedMasterSecret;
    bool m_helloRetryRequest;
    bool m_renegotiationInfo;
    DataBuffer m_renegotiatedConnection;
    bool m_hasExtensions;
    DataBuffer m_extensions;           // raw extension data, without its length
};

} // namespace velmora
