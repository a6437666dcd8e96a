// Record layer: parameter objects, keys, MACs and the protection of outgoing records.
#include "tls/TlsSecurityParams.h"

#include <cstring>
#include <new>

#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "system/Psdk.h"
#include "tls/TlsEndpoint.h"

namespace velmora {

// ---------------- TlsRawRecord ----------------

TlsRawRecord::TlsRawRecord()
    : m_contentType(0), m_majorVersion(0), m_minorVersion(0), m_decrypted(false), m_ssl2ClientHello(false),
      m_plainTarget(nullptr), m_targetStart(0), m_delivered(false)
{
    m_payload.setSecure(true);
}

TlsRawRecord::~TlsRawRecord() {}

// readTlsRecord calls this before each read. It also drops m_plainTarget, the buffer the receiver
// offered for direct delivery, so readTlsRecord saves that pointer first and puts it back
// afterwards. The payload is wiped rather than just emptied because it may still hold the
// plaintext of the previous record.
void TlsRawRecord::clear()
{
    m_contentType = 0;
    m_minorVersion = 0;
    m_decrypted = false;
    m_payload.secureClear();
    m_extra1.secureClear();
    m_extra2.secureClear();
    m_plainTarget = nullptr;
    m_targetStart = 0;
    m_delivered = false;
}

// ---------------- TlsSecurityParams ----------------

TlsSecurityParams::TlsSecurityParams()
    : m_validity(kValidity), m_encrypting(false), m_notStreamCipher(true), m_crypt(nullptr)
{
    TlsCipherSuites::initCipherSuite(m_suite);
    memset(m_seq, 0, sizeof(m_seq));
    m_outRecord.ensureBuffer(kOutputReserve);
    m_headerBuf.ensureBuffer(64);
    m_work.setSecure(true);
    m_macInput.setSecure(true);
    m_macKey.setSecure(true);
    m_fixedIv.setSecure(true);
    m_outRecord.setSecure(true);
}

TlsSecurityParams::~TlsSecurityParams()
{
    // If the validity mark is gone, the members can't be relied on, so the object is reported and
    // left as it is: deleting m_crypt through a damaged pointer could do more harm than the leak.
    // A normal teardown zeroes the mark at the end, so a destroyed object no longer carries it.
    if (!checkObjectValidity()) {
        Psdk::corruptObjectFound("TlsSecurityParams");
        return;
    }
    m_macKey.secureClear();
    delete m_crypt;
    m_crypt = nullptr;
    m_validity = 0;
}

TlsSecurityParams *TlsSecurityParams::createNewObject()
{
    // Returns null when memory runs out instead of throwing. The caller owns the object.
    return new (std::nothrow) TlsSecurityParams();
}

// Replaces the cipher, key, IV and MAC key of one direction. The sequence number is not touched
// here, so a caller that starts a new key epoch must also call resetSequence. On a false return
// m_encrypting stays false, and in that state encryptFragment copies data through unchanged, so
// the caller has to act on the result.
bool TlsSecurityParams::installKeys(const TlsCipherSuite &suite, const unsigned char *macKey, unsigned int macKeyLen,
                                    const unsigned char *key, unsigned int keyLen, const unsigned char *iv,
                                    unsigned int ivLen, bool forEncryption, LogBase &log)
{
    // The old cipher object goes first, and m_encrypting drops with it, so no record is handled as
    // protected while the state is half replaced. The flag is raised again as the last step, after
    // _initCrypt has succeeded.
    delete m_crypt;
    m_crypt = _vmCrypt::createNewCrypt(suite.m_cipher);
    m_encrypting = false;
    if (!m_crypt) {
        log.LogError("Unsupported cipher for TLS suite.");
        log.LogDataLong("cipherId", suite.m_cipher);
        return false;
    }
    m_suite = suite;
    m_notStreamCipher = suite.m_mode != TlsCodes::kModeStream;
    m_sym.m_cipherMode = suite.isAead() ? suite.m_mode : 0;
    m_sym.m_secretKey.secureClear();
    m_sym.m_secretKey.append(key, keyLen);
    // The length is given in bits: a 16-byte key is set as 128.
    m_sym.setKeyLength((int)keyLen * 8, suite.m_cipher);
    m_sym.setIV2(iv, ivLen);
    m_sym.m_ivLength = ivLen;
    m_fixedIv.secureClear();
    // The IV is kept a second time because the AEAD paths overwrite the one in m_sym with a fresh
    // nonce for each record, and that nonce is derived from this unchanged copy.
    m_fixedIv.append(iv, ivLen);
    m_macKey.secureClear();
    m_macKey.append(macKey, macKeyLen);
    // An explicit IV queued for the old keys is dropped, so setNextExplicitIv has to be called
    // after installKeys, not before.
    m_nextExplicitIv.clear();
    m_ctx.resetContext();
    if (m_crypt->m_blockSize > 1)
        m_ctx.loadInitialIv((int)m_crypt->m_blockSize, m_sym);
    if (!m_crypt->_initCrypt(forEncryption, m_sym, &m_ctx, log)) {
        log.LogError("Failed to initialize TLS cipher.");
        return false;
    }
    m_encrypting = true;
    return true;
}

void TlsSecurityParams::resetSequence()
{
    memset(m_seq, 0, sizeof(m_seq));
}

void TlsSecurityParams::setSequence(uint64_t seq)
{
    // Stored big-endian, the order in which the MAC, the AAD and the nonce use the bytes. For
    // example 258 (0x0102) gives m_seq[6] = 1 and m_seq[7] = 2, with the rest 0.
    for (int i = 7; i >= 0; --i) {
        m_seq[i] = (unsigned char)seq;
        seq >>= 8;
    }
}

uint64_t TlsSecurityParams::getSequence() const
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | m_seq[i];
    return v;
}

void TlsSecurityParams::incrementSequence()
{
    // Adds one from the last byte upwards and stops at the first byte that does not wrap to 0. An
    // ending of 00 FF becomes 01 00: the last byte wraps, the carry goes into the one before, and
    // the loop ends there. Both openRecord and protectRecord call this after the record has
    // succeeded, so a failed record does not use up a number.
    for (int i = 7; i >= 0; --i)
        if (++m_seq[i] != 0)
            break;
}

// Queues an IV for the next record that asks for one. A null or empty argument just removes what
// was queued.
void TlsSecurityParams::setNextExplicitIv(const unsigned char *iv, unsigned int n)
{
    m_nextExplicitIv.clear();
    if (iv && n)
        m_nextExplicitIv.append(iv, n);
}

bool TlsSecurityParams::takeExplicitIv(unsigned char *iv, unsigned int n, bool useSequence)
{
    // A queued IV is used once, and only if its length is exactly what the suite needs; one of
    // another length is discarded. Without it, GCM takes the sequence number, which does not
    // repeat under one key as long as the sequence is not set back, while CBC asks for random
    // bytes because its IV must be unpredictable.
    if (m_nextExplicitIv.getSize() == n) {
        memcpy(iv, m_nextExplicitIv.getData2(), n);
        m_nextExplicitIv.clear();
        return true;
    }
    m_nextExplicitIv.clear();
    if (useSequence && n == 8) {
        memcpy(iv, m_seq, 8);
        return true;
    }
    return VelmoraRand::randomBytes(n, iv);
}

// Builds the per-record nonce from four zero bytes followed by the 8-byte sequence number, XORed
// with the fixed IV. With sequence 1, only the lowest bit of the last IV byte changes. It reads 12
// bytes of m_fixedIv without checking, so callers must verify that size first.
void TlsSecurityParams::xorNonce(unsigned char *nonce) const
{
    memset(nonce, 0, 4);
    memcpy(nonce + 4, m_seq, 8);
    const unsigned char *iv = m_fixedIv.getData2();
    for (int i = 0; i < 12; ++i)
        nonce[i] ^= iv[i];
}

void TlsSecurityParams::sequenceHeader(int contentType, int major, int minor, unsigned int length,
                                       unsigned char *out13) const
{
    // The same 13 bytes serve as the TLS 1.2 AAD and as the start of the HMAC input. The length is
    // that of the plaintext, without explicit nonce, tag, MAC or padding, in two big-endian bytes:
    // 300 becomes 01 2C.
    memcpy(out13, m_seq, 8);
    out13[8] = (unsigned char)contentType;
    out13[9] = (unsigned char)major;
    out13[10] = (unsigned char)minor;
    out13[11] = (unsigned char)(length >> 8);
    out13[12] = (unsigned char)length;
}

void TlsSecurityParams::tls12Aad(int contentType, int major, int minor, unsigned int length)
{
    unsigned char aad[13];
    sequenceHeader(contentType, major, minor, length, aad);
    m_sym.m_aad.clear();
    m_sym.m_aad.append(aad, 13);
}

void TlsSecurityParams::tls13Aad(int contentType, int major, int minor, unsigned int length)
{
    // These five bytes must equal the record header as it is sent, so the length here, unlike in
    // tls12Aad, is that of the whole protected fragment, including the type byte and the tag.
    const unsigned char aad[5] = {(unsigned char)contentType, (unsigned char)major, (unsigned char)minor,
                                  (unsigned char)(length >> 8), (unsigned char)length};
    m_sym.m_aad.clear();
    m_sym.m_aad.append(aad, 5);
}

unsigned int TlsSecurityParams::macLength() const
{
    // A result of 0 means the suite has no separate MAC, and callers then skip it. The largest
    // value, 48, is what the MAC buffers in the seal and open methods are sized for, so a longer
    // hash would need larger buffers there.
    switch (m_suite.m_macHash) {
    case 1: return 20;
    case 7: return 32;
    case 2: return 48;
    case 5: return 16;
    default: return 0;
    }
}

// Writes the MAC to mac, which needs room for macLength() bytes, and returns its length, or 0 if
// there is none or it could not be computed. It reads the current m_seq, so it must run before
// incrementSequence moves on to the next record.
unsigned int TlsSecurityParams::calculateMac(bool, int contentType, int major, int minor, const unsigned char *data,
                                             unsigned int length, unsigned char *mac)
{
    const int hashId = m_suite.m_macHash;
    const unsigned int macLen = macLength();
    if (!macLen)
        return 0;
    if (minor == 0 && major == 3) {
        // SSL 3.0: hash(key || pad2 || hash(key || pad1 || seq || type || length || data)).
        unsigned int padLen = 0, keyLen = 0;
        if (hashId == 1) {
            padLen = 40;
            keyLen = 20;
        } else if (hashId == 5) {
            padLen = 48;
            keyLen = 16;
        } else {
            return 0;
        }
        if (m_macKey.getSize() < keyLen)
            return 0;
        unsigned char pad[48];
        const unsigned char hdr[3] = {(unsigned char)contentType, (unsigned char)(length >> 8), (unsigned char)length};
        // Twenty bytes are enough here: the checks above let through just the two hashes whose MAC
        // is 20 or 16 bytes long.
        unsigned char inner[20];
        _vmDigestCtx h;
        h.init(hashId);
        h.update(m_macKey.getData2(), keyLen);
        memset(pad, 0x36, padLen);
        h.update(pad, padLen);
        h.update(m_seq, 8);
        h.update(hdr, 3);
        h.update(data, length);
        h.final(inner);
        _vmDigestCtx o;
        o.init(hashId);
        o.update(m_macKey.getData2(), keyLen);
        memset(pad, 0x5C, padLen);
        o.update(pad, padLen);
        o.update(inner, macLen);
        o.final(mac);
        DataBuffer::secureZero(inner, sizeof(inner));
        return macLen;
    }
    unsigned char hdr[13];
    sequenceHeader(contentType, major, minor, length, hdr);
    const unsigned char *pieces[2] = {hdr, data};
    const unsigned int lens[2] = {13, length};
    // SHA-384 takes the whole key buffer; the others their fixed key length.
    unsigned int keyLen = hashId == 2 ? m_macKey.getSize() : macLen;
    // Never reads past the key that was installed, even if it is shorter than the hash length.
    if (keyLen > m_macKey.getSize())
        keyLen = m_macKey.getSize();
    if (!Hmac::doHMAC_pieces(pieces, lens, 2, m_macKey.getData2(), (int)keyLen, hashId, mac))
        return 0;
    return macLen;
}

// ---------------- Sending ----------------

bool TlsSecurityParams::sealAead(bool tls13, int contentType, int major, int minor, const unsigned char *data,
                                 unsigned int len, DataBuffer &out, LogBase &log)
{
    unsigned char nonce[12];
    const bool gcm = m_suite.m_mode == TlsCodes::kModeGcm;
    unsigned char explicitNonce[8];
    if (gcm) {
        // The two parts must fill the 12-byte nonce: under TLS 1.2 that is 4 fixed bytes plus 8
        // explicit ones.
        if (m_suite.m_recordIvLen + m_suite.m_fixedIvLen != 12) {
            log.LogError("Nonce length not correct for GCM mode.");
            return false;
        }
        if (tls13) {
            if (m_fixedIv.getSize() != 12) {
                log.LogError("WriteIV is not the correct length for TLS 1.3 GCM mode.");
                log.LogDataUint32("fixedIV_len", m_fixedIv.getSize());
                return false;
            }
            xorNonce(nonce);
        } else {
            if (m_fixedIv.getSize() != 4) {
                log.LogError("WriteIV is not the correct length for GCM mode.");
                log.LogDataUint32("fixedIV_len", m_fixedIv.getSize());
                return false;
            }
            if (!takeExplicitIv(explicitNonce, 8, true))
                return false;
            memcpy(nonce, m_fixedIv.getData2(), 4);
            memcpy(nonce + 4, explicitNonce, 8);
        }
    } else {
        if (m_fixedIv.getSize() != 12) {
            log.LogError("m_fixedIv should be 12 bytes");
            return false;
        }
        xorNonce(nonce);
    }
    // The AAD covers the length of the finished fragment, which is therefore computed ahead: data,
    // 1 type byte and a 16-byte tag. 100 bytes of data give 117, the value protectRecord later
    // writes into the header. TLS 1.2 authenticates the plain length, 100.
    if (tls13)
        tls13Aad(TlsRecordCodes::kApplicationData, 3, 3, len + 17);
    else
        tls12Aad(contentType, major, minor, len);
    // The nonce and the AAD must be in m_sym before the setup calls below, which take their input
    // from it.
    m_sym.setIV2(nonce, 12);
    m_sym.m_ivLength = 12;

    bool ok;
    if (gcm) {
        ok = m_crypt->gcm_encrypt_setup(m_ctx, m_sym, log);
        if (!ok) {
            log.LogError("TLS gcm_encrypt_setup failed.");
            return false;
        }
        // The explicit nonce travels unencrypted before the ciphertext, and openAead reads it from
        // the first 8 bytes. TLS 1.3 sends none, since both sides derive the nonce from the
        // sequence number.
        if (!tls13)
            out.append(explicitNonce, 8);
    } else {
        // A new nonce means a new keystream: rekey the stream state, then the Poly1305 key.
        ok = m_crypt->_initCrypt(true, m_sym, &m_ctx, log) && m_crypt->aead_encrypt_setup(m_ctx, m_sym, log);
        if (!ok) {
            log.LogError("TLS aead_encrypt_setup failed.");
            return false;
        }
    }
    if (tls13) {
        // The inner plaintext is data || true type. ChaCha20 starts each call on a keystream
        // block boundary, so the whole 64-byte blocks of data go through as they are and only
        // the rest, with the type byte, is copied; GCM takes the inner plaintext in one piece.
        const unsigned int direct = gcm ? 0 : len - len % 64;
        // For 150 bytes under ChaCha20, direct is 128; the remaining 22 bytes and the type byte
        // make a second call of 23. Splitting anywhere but at a multiple of 64 would put the
        // second part at the wrong keystream position.
        ok = direct == 0 || m_crypt->encryptSegment(&m_ctx, m_sym, data, direct, out, log);
        if (ok) {
            m_work.secureClear();
            m_work.append(data + direct, len - direct);
            const unsigned char type = (unsigned char)contentType;
            m_work.append(&type, 1);
            ok = m_crypt->encryptSegment(&m_ctx, m_sym, m_work.getData2(), m_work.getSize(), out, log);
            m_work.secureClear();
        }
    } else {
        ok = m_crypt->encryptSegment(&m_ctx, m_sym, data, len, out, log);
    }
    if (!ok) {
        log.LogError("Failed to encrypt TLS fragment.");
        return false;
    }
    if (gcm ? !m_crypt->gcm_encrypt_finalize(m_ctx, m_sym, log) : !m_crypt->aead_encrypt_finalize(m_ctx, m_sym, log)) {
        log.LogError(gcm ? "TLS gcm_encrypt_finalize failed." : "TLS aead_encrypt_finalize failed.");
        return false;
    }
    // The tag goes last and must be exactly 16 bytes, because openAead takes the final 16 bytes of
    // the fragment as the tag.
    if (m_sym.m_authTag.getSize() != 16) {
        log.LogError(gcm ? "GCM auth tag is not 16 bytes." : "AEAD auth tag is not 16 bytes.");
        return false;
    }
    return out.append(m_sym.m_authTag);
}

// Lays out the block as explicit IV (if used), data, MAC and, for CBC, padding, then encrypts it
// in one call. This is MAC-then-encrypt, the order that openCbc and openStream undo.
bool TlsSecurityParams::sealBlockOrStream(bool tls13, int contentType, int major, int minor,
                                          const unsigned char *data, unsigned int len, DataBuffer &out, LogBase &log)
{
    const bool explicitIv = major == 3 && minor >= 2 && m_suite.m_recordIvLen != 0 &&
                            m_suite.m_mode == TlsCodes::kModeCbc;
    DataBuffer &block = m_work;
    block.secureClear();
    if (explicitIv) {
        // TLS 1.1 and later: a random first block, encrypted with the rest. Its ciphertext is
        // the unpredictable IV of the data blocks; the receiver decrypts and drops it.
        unsigned char iv[16];
        const unsigned int ivLen = (unsigned int)m_suite.m_recordIvLen;
        if (ivLen > sizeof(iv) || !takeExplicitIv(iv, ivLen, false)) {
            log.LogError("Failed to generate random bytes.");
            return false;
        }
        block.append(iv, ivLen);
    }
    block.append(data, len);
    if (tls13) {
        const unsigned char type = (unsigned char)contentType;
        block.append(&type, 1);
    }
    unsigned char mac[48];
    // The MAC covers the data alone, not the explicit IV in front of it; the receiver likewise
    // skips the IV before checking.
    const unsigned int macLen = calculateMac(true, contentType, major, minor, data, len, mac);
    block.append(mac, macLen);
    DataBuffer::secureZero(mac, sizeof(mac));

    if (m_notStreamCipher && m_suite.m_mode == TlsCodes::kModeCbc) {
        const unsigned int b = m_crypt->m_blockSize;
        // The upper limit also keeps the padding inside pad[17].
        if (b < 2 || b > 16) {
            log.LogError("Failed to encrypt TLS fragment");
            return false;
        }
        // p is the padding length without the length byte itself, and all p + 1 bytes carry the
        // value p. With b = 16 and 52 bytes so far, 53 % 16 is 5, so p is 11 and twelve bytes of
        // 11 bring the total to 64. With 63 bytes the remainder is 0 and p equals b; a single 0
        // byte then completes the block instead of 17 bytes.
        const unsigned int p = b - ((block.getSize() + 1) % b);
        unsigned char pad[17];
        if (p == b) {
            pad[0] = 0;
            block.append(pad, 1);
        } else {
            memset(pad, (int)p, p + 1);
            block.append(pad, p + 1);
        }
    }
    if (!m_crypt->encryptSegment(&m_ctx, m_sym, block.getData2(), block.getSize(), out, log)) {
        log.LogError("Failed to encrypt TLS fragment");
        block.secureClear();
        return false;
    }
    block.secureClear();
    return true;
}

// Appends the protected form of data to out, after what is already there. inOutLen goes in as the
// plaintext length and comes back as the number of bytes added: 100 becomes 124 for TLS 1.2 GCM (8
// + 100 + 16). If sealing fails, out is cut back to its former size and inOutLen is 0.
bool TlsSecurityParams::encryptFragment(int contentType, int major, int minor, const unsigned char *data,
                                        unsigned int &inOutLen, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "encryptFragment", log.m_verboseSsl);
    if (!data) {
        log.LogError("Nothing to TLS encrypt.");
        return false;
    }
    const unsigned int start = out.getSize();
    if (!m_encrypting || !m_crypt) {
        bool ok = out.append(data, inOutLen);
        inOutLen = out.getSize() - start;
        return ok;
    }
    const bool tls13 = major == 3 && minor == 4;
    log.pushVerboseLogging(log.m_verboseSsl);
    bool ok = m_suite.isAead() ? sealAead(tls13, contentType, major, minor, data, inOutLen, out, log)
                               : sealBlockOrStream(tls13, contentType, major, minor, data, inOutLen, out, log);
    log.popVerboseLogging();
    if (!ok) {
        out.shorten(out.getSize() - start);
        inOutLen = 0;
        return false;
    }
    inOutLen = out.getSize() - start;
    return true;
}

bool TlsSecurityParams::protectRecord(const unsigned char *data, unsigned int length, int contentType, int major,
                                      int minor, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (length > TlsRecordCodes::kMaxPlaintext) {
        log.LogError("TLS record plaintext too long.");
        log.LogDataUint32("length", length);
        return false;
    }
    unsigned char hdr[5] = {(unsigned char)contentType, (unsigned char)major, (unsigned char)minor, 0, 0};
    const bool tls13 = major == 3 && minor == 4;
    // A protected TLS 1.3 record shows application data and version 3.3 on the outside; the true
    // content type travels encrypted after the data.
    if (tls13 && m_encrypting) {
        hdr[0] = TlsRecordCodes::kApplicationData;
        hdr[2] = 3;
    }
    out.append(hdr, 5);
    unsigned int n = length;
    static const unsigned char kEmpty[1] = {0};
    // encryptFragment refuses a null pointer, so an empty record gets a dummy address to pass,
    // while null with a nonzero length still fails.
    if (!encryptFragment(contentType, major, minor, data ? data : (length ? nullptr : kEmpty), n, out, log))
        return false;
    // The length is known only after sealing, so the header went out with zeros and is filled in
    // now. The pointer is fetched after the appends because the buffer may have grown and moved.
    unsigned char *p = out.getData2();
    p[3] = (unsigned char)(n >> 8);
    p[4] = (unsigned char)n;
    // Comes last, since the nonce, AAD and MAC of this record all used the old value. Unprotected
    // records are counted too.
    incrementSequence();
    return true;
}

bool TlsSecurityParams::sendRecord(const unsigned char *data, unsigned int length, int contentType, int major,
                                   int minor, TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                   LogBase &log)
{
    if (!protectRecord(data, length, contentType, major, minor, m_outRecord, log)) {
        m_outRecord.secureClear();
        return false;
    }
    unsigned int sent = 0;
    const unsigned int size = m_outRecord.getSize();
    bool ok = endpoint.tlsSendBytes(m_outRecord, 0, false, idleMs, sent, log, params);
    // Even an empty record has its 5-byte header, so nothing sent is a failure whatever the
    // endpoint returned. A partial send is one as well: the peer is left in the middle of a record
    // and the sequence number has already advanced, so sending the same data again would produce a
    // different record, not the missing rest.
    if (sent == 0) {
        log.LogError("Failed to send TLS message.");
        ok = false;
    } else if (sent < size) {
        log.LogDataUint32("tlsRecSize", size);
        log.LogDataUint32("numBytesSent", sent);
        log.LogDataUint32("idleTimeoutMs", idleMs);
        log.LogError("Failed to send entire TLS message.");
        ok = false;
    }
    m_outRecord.clear();
    return ok;
}

} // namespace velmora
