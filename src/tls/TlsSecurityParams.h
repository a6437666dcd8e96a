// The record layer: TLS records for SSL 3.0, TLS 1.0, 1.1, 1.2 and 1.3.
//
// One TlsSecurityParams holds everything one direction of one connection needs (the suite's
// values, keys, IVs, the sequence number and the cipher objects) and has the two record
// operations: sendRecord (protect through encryptFragment and calculateMac, then send) and
// readTlsRecord (read, decrypt, check). A protocol engine keeps four: the current read and
// write parameters and the pending ones that key derivation fills through installKeys.
//
// Wire format: content type (20 ChangeCipherSpec, 21 Alert, 22 Handshake, 23 ApplicationData),
// major 3, minor (0 SSL 3.0 .. 3 TLS 1.2; TLS 1.3 records carry 3), 2-byte length, fragment.
//
// Protection by suite mode:
//   CBC     data || MAC || padding, CBC-encrypted; the chaining value runs on from record to
//           record (SSL 3.0, TLS 1.0); TLS 1.1 and later put a random block in front of the
//           data, encrypted with it, whose ciphertext is the explicit IV of the record.
//   stream  data || MAC, ARC4.
//   GCM     TLS 1.2: nonce = 4-byte fixed IV || 8-byte explicit nonce (the sequence number),
//           sent before the ciphertext; additional data = sequence, type, version, length.
//           TLS 1.3: nonce = 12-byte IV XOR sequence; additional data = the record header.
//   ChaCha20-Poly1305  nonce = 12-byte IV XOR sequence (RFC 7905 / RFC 8446).
//   The 16-byte tag follows the ciphertext. TLS 1.3 hides the true content type as the last
//   byte of the inner plaintext, followed by any zero padding.
//
// Limits: a fragment longer than 2^14 + 2048 bytes, or a plaintext longer than 2^14, is refused
// with the record_overflow alert (22); the length field is read whole. sendRecord refuses more
// than 2^14 bytes of data.
//
// CBC records are checked in constant time: padding and MAC are verified together, the MAC
// work does not depend on the padding length, the received MAC is taken from its position
// without branching on it, and any failure gives the one bad_record_mac alert (20) with the
// one text "Invalid MAC". The pad length is bounded by the record.
//
// Threads: one parameter object serves one direction; one thread may send while another reads,
// each with its own object.
#pragma once

#include <cstdint>

#include "crypto/CryptSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/VelmoraObject.h"
#include "tls/TlsCipherSuite.h"

namespace velmora {

class LogBase;
class SocketParams;
class TlsEndpoint;
class _vmCrypt;

struct TlsRecordCodes {
    static const int kChangeCipherSpec = 20;
    static const int kAlert = 21;
    static const int kHandshake = 22;
    static const int kApplicationData = 23;
    static const int kAlertBadRecordMac = 20;
    static const int kAlertRecordOverflow = 22;
    static const int kAlertInternalError = 80;
    static const int kAlertInsufficientSecurity = 71;
    static const unsigned int kMaxPlaintext = 16384;
    static const unsigned int kMaxFragment = 16384 + 2048;
    // The fail reason left in SocketParams for an SSL 2.0 ClientHello.
    static const unsigned int kFailSsl2Hello = 125;
};

// The record just read.
class TlsRawRecord {
public:
    TlsRawRecord();
    virtual ~TlsRawRecord();
    void clear();

    int m_contentType;
    int m_majorVersion;
    int m_minorVersion;
    bool m_decrypted;
    DataBuffer m_payload;
    DataBuffer m_extra1;
    DataBuffer m_extra2;
    bool m_ssl2ClientHello;
    // The receiver's buffer, or null: the engine sets it before a read once the handshake is
    // complete, and an AEAD record of application data is then decrypted straight onto its end
    // (one copy of every byte less). m_delivered says that happened: the plaintext is the
    // bytes of m_plainTarget from m_targetStart on, and m_payload is empty. A record that
    // fails its checks leaves nothing there (what was decrypted is wiped and cut off), and a
    // TLS 1.3 record whose inner type is not application data is moved into m_payload.
    // clear() resets all three; readTlsRecord keeps the target across its own clear().
    DataBuffer *m_plainTarget;
    unsigned int m_targetStart;
    bool m_delivered;
};

// What readTlsRecord needs of the protocol engine that owns the parameters.
class TlsRecordHost {
public:
    virtual ~TlsRecordHost() {}
    // The engine's current record, filled by readTlsRecord.
    virtual TlsRawRecord &tlsCurrentRecord() = 0;
    // True once TLS 1.3 has been negotiated.
    virtual bool tlsNegotiatedTls13() = 0;
    // Sends a fatal alert with the description (which closes the connection).
    virtual void tlsSendFatalAlert(int description, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                   LogBase &log) = 0;
};

class TlsSecurityParams : public VelmoraObject {
public:
    static const uint32_t kValidity = 0xAB450092;
    static const unsigned int kOutputReserve = 16504;

    TlsSecurityParams();
    ~TlsSecurityParams() override;
    static TlsSecurityParams *createNewObject();
    bool checkObjectValidity() const { return m_validity == kValidity; }

    // Loads the keys of one direction (from the key block or the TLS 1.3 key schedule):
    // copies the suite row, makes the cipher object, keys it for encryption or decryption and
    // switches protection on. iv: the fixed IV (the 4-byte GCM salt of TLS 1.2, the 12-byte
    // IV of TLS 1.3 and of ChaCha20-Poly1305, the initial CBC chaining value otherwise).
    bool installKeys(const TlsCipherSuite &suite, const unsigned char *macKey, unsigned int macKeyLen,
                     const unsigned char *key, unsigned int keyLen, const unsigned char *iv, unsigned int ivLen,
                     bool forEncryption, LogBase &log);
    // Restarts the sequence number at 0 (when installed as current read or write parameters).
    void resetSequence();
    void setSequence(uint64_t seq);
    uint64_t getSequence() const;
    bool isEncrypting() const { return m_encrypting; }
    const TlsCipherSuite &suite() const { return m_suite; }

    // ---- Sending ----
    bool sendRecord(const unsigned char *data, unsigned int length, int contentType, int major, int minor,
                    TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params, LogBase &log);
    // Appends the protected fragment to out (after the header already there); inOutLen gets
    // the fragment length.
    bool encryptFragment(int contentType, int major, int minor, const unsigned char *data, unsigned int &inOutLen,
                         DataBuffer &out, LogBase &log);
    // The whole record (header and protected fragment) into out, which is emptied first;
    // the sequence number advances. What sendRecord sends.
    bool protectRecord(const unsigned char *data, unsigned int length, int contentType, int major, int minor,
                       DataBuffer &out, LogBase &log);
    // The random first block (CBC, TLS 1.1 and later: the plaintext of the explicit IV) or
    // the explicit nonce (GCM, TLS 1.2) of the next record only, instead of random bytes or
    // the sequence number. For reproducing records.
    void setNextExplicitIv(const unsigned char *iv, unsigned int n);

    // Record MAC over sequence, type, (version,) length and data into mac; the MAC length in
    // bytes, 0 when the suite has none.
    unsigned int calculateMac(bool sending, int contentType, int major, int minor, const unsigned char *data,
                              unsigned int length, unsigned char *mac);

    // ---- Receiving ----
    // A read that failed because the peer closed TCP: marks the parameters' truncation flag.
    static void noteCut(bool midRecord, SocketParams &params, LogBase &log);
    bool readTlsRecord(TlsRecordHost &host, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                       LogBase &log);
    // The checks of a 5-byte header: type, version and length out; false with alert set to
    // the alert to send (0: none) for an SSL 2.0 ClientHello (71) or an overlong fragment (22).
    static bool parseRecordHeader(const unsigned char *header, TlsRawRecord &rec, unsigned int &length,
                                  int &alert, LogBase &log);
    // Decrypts and checks the fragment in rec.m_payload in place, advancing the sequence
    // number. tls13: TLS 1.3 is negotiated. On failure alert is the alert to send (0: none)
    // and nothing of the record is left in the payload.
    bool openRecord(TlsRawRecord &rec, bool tls13, int &alert, LogBase &log);

private:
    void incrementSequence();
    // 12-byte nonce: (4 zero bytes || sequence) XOR the 12-byte fixed IV.
    void xorNonce(unsigned char *nonce) const;
    // Sequence (8 bytes), type, major, minor and 2-byte length: the MAC input header and the
    // additional data of TLS 1.2.
    void sequenceHeader(int contentType, int major, int minor, unsigned int length, unsigned char *out13) const;
    // Additional data of TLS 1.2: sequence, type, version, length.
    void tls12Aad(int contentType, int major, int minor, unsigned int length);
    void tls13Aad(int contentType, int major, int minor, unsigned int length);
    bool sealAead(bool tls13, int contentType, int major, int minor, const unsigned char *data, unsigned int len,
                  DataBuffer &out, LogBase &log);
    bool sealBlockOrStream(bool tls13, int contentType, int major, int minor, const unsigned char *data,
                           unsigned int len, DataBuffer &out, LogBase &log);
    bool openAead(TlsRawRecord &rec, bool tls13, int &alert, LogBase &log);
    bool openCbc(TlsRawRecord &rec, int &alert, LogBase &log);
    bool openStream(TlsRawRecord &rec, int &alert, LogBase &log);
    // The MAC check of a CBC record after decryption, constant-time in the padding.
    bool checkCbcPaddingAndMac(TlsRawRecord &rec, unsigned int ivSkip, unsigned int &dataLen);
    unsigned int macLength() const;
    // Takes the explicit IV of the next record (override or random) into iv.
    bool takeExplicitIv(unsigned char *iv, unsigned int n, bool useSequence);
    // Removes the TLS 1.3 padding and content type from the plaintext at buf[start..end) and
    // gives rec that type; false for an all-zero plaintext or a type outside 20..23.
    bool unpadTls13(DataBuffer &buf, unsigned int start, TlsRawRecord &rec, const char *badTypeText, LogBase &log);
    // The plaintext length of an opened record (delivered to the target or in the payload).
    static unsigned int openedLength(const TlsRawRecord &rec);
    // Wipes what a record put onto the target and cuts it off again.
    static void withdrawDelivered(TlsRawRecord &rec);

    DataBuffer m_outRecord;
    DataBuffer m_nonce;
    DataBuffer m_work;
    DataBuffer m_macInput;
    DataBuffer m_headerBuf;
    uint32_t m_validity;
    bool m_encrypting;
    bool m_notStreamCipher;
    TlsCipherSuite m_suite;
    DataBuffer m_fixedIv;
    unsigned char m_seq[8];
    _vmCryptContext m_ctx;
    _vmSymSettings m_sym;
    _vmCrypt *m_crypt;
    DataBuffer m_macKey;
    DataBuffer m_nextExplicitIv;

    TlsSecurityParams(const TlsSecurityParams &) = delete;
    TlsSecurityParams &operator=(const TlsSecurityParams &) = delete;
};

} // namespace velmora
