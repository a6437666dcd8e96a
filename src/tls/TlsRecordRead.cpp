// Record layer: reading, decrypting and checking incoming records.
//
// The CBC check follows the constant-time construction used against padding-oracle and
// Lucky Thirteen timing attacks: the padding is checked over the last 256 bytes with masks,
// a bad padding is treated as a padding of 0 (so the MAC is still computed, over the longest
// possible data), the hash work of the MAC is padded with dummy compression blocks to what the
// longest data would need, and the received MAC is copied out of the record by a scan that
// does not branch on its position.
#include "tls/TlsSecurityParams.h"

#include <cstring>

#include "crypto/Hash.h"
#include "crypto/SymCipher.h"
#include "foundation/ConstantTime.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "tls/TlsEndpoint.h"

namespace velmora {

namespace {

// Masks: all ones for true, 0 for false. Arguments stay below 2^31.
inline unsigned int ctMsb(unsigned int x) { return 0u - (x >> 31); }
inline unsigned int ctLt(unsigned int a, unsigned int b) { return ctMsb(a ^ ((a ^ b) | ((a - b) ^ b))); }
inline unsigned int ctGe(unsigned int a, unsigned int b) { return ~ctLt(a, b); }
inline unsigned int ctIsZero(unsigned int x) { return ctMsb(~x & (x - 1)); }
inline unsigned int ctEq(unsigned int a, unsigned int b) { return ctIsZero(a ^ b); }

const unsigned char kZeroBlock[128] = {0};

// Hash compression calls for a message of len bytes (block length B, length field of
// lenBytes bytes).
unsigned int hashBlocks(unsigned int len, unsigned int B, unsigned int lenBytes)
{
    return (len + 1 + lenBytes + B - 1) / B;
}

void versionText(int major, int minor, StringBuffer &out)
{
    if (major == 3 && minor >= 0 && minor <= 4) {
        static const char *const kNames[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.3"};
        out.append(kNames[minor]);
        return;
    }
    out.append("v");
    out.append(major);
    out.append(".");
    out.append(minor);
}

void logRecordHeader(const TlsRawRecord &rec, unsigned int length, LogBase &log)
{
    if (!log.m_verboseSsl || rec.m_contentType == TlsRecordCodes::kApplicationData)
        return;
    StringBuffer s;
    versionText(rec.m_majorVersion, rec.m_minorVersion, s);
    s.append(", ");
    switch (rec.m_contentType) {
    case TlsRecordCodes::kChangeCipherSpec: s.append("ChangeCipherSpec"); break;
    case TlsRecordCodes::kAlert: s.append("Alert"); break;
    case TlsRecordCodes::kHandshake: s.append("Handshake"); break;
    default:
        s.append("ct=");
        s.append(rec.m_contentType);
        break;
    }
    s.append(", sz=");
    s.append((int)length);
    log.LogInfo(s.getString());
}

void logInvalidMac(unsigned int macLen, unsigned int payloadLen, LogBase &log)
{
    log.LogError("Invalid MAC");
    log.LogDataUint32("macLen", macLen);
    log.LogDataUint32("macLen2", macLen);
    log.LogDataUint32("dbMacSize", payloadLen);
}

// Before protection starts (the peer's first records) a header whose major version is not 3 is
// no TLS at all: typically a plain-text greeting ("220 ..." of an FTP or SMTP port that expects
// AUTH TLS or STARTTLS; every printable second byte is 0x20 or more), which would otherwise be
// read as a record of thousands of bytes and waited for until the idle timeout. An SSL 2.0
// ClientHello (top bit set) is left to the header checks, and a TLS header of an unknown
// content type to the caller's (unexpected_message).
bool refuseClearText(const unsigned char *h, LogBase &log)
{
    if ((h[0] & 0x80) || h[1] == 3)
        return false;
    log.LogError("The peer answered in clear text, not TLS.");
    StringBuffer text;
    for (int i = 0; i < 5; ++i)
        text.appendChar((h[i] >= 0x20 && h[i] < 0x7f) ? (char)h[i] : '.');
    log.LogDataSb("clearTextStart", text);
    return true;
}

} // namespace

bool TlsSecurityParams::parseRecordHeader(const unsigned char *h, TlsRawRecord &rec, unsigned int &length, int &alert,
                                          LogBase &log)
{
    alert = 0;
    length = 0;
    if ((h[0] & 0x80) && h[2] == 1) {
        rec.m_ssl2ClientHello = true;
        log.LogInfo("Received SSL 2.0 ClientHello.");
        log.LogError("Cannot accept SSL 2.0 connections.");
        alert = TlsRecordCodes::kAlertInsufficientSecurity;
        return false;
    }
    rec.m_contentType = h[0];
    rec.m_majorVersion = h[1];
    rec.m_minorVersion = h[2];
    length = ((unsigned int)h[3] << 8) | h[4];
    logRecordHeader(rec, length, log);
    if (length > TlsRecordCodes::kMaxFragment) {
        log.LogError("TLS record too long.");
        log.LogDataUint32("recordLength", length);
        alert = TlsRecordCodes::kAlertRecordOverflow;
        return false;
    }
    return true;
}

void TlsSecurityParams::noteCut(bool midRecord, SocketParams &params, LogBase &log)
{
    // A TCP end is a clean end only after the peer's close_notify, which the caller checks
    // before it reads; here the peer closed first, so what was sent may be incomplete. The
    // bytes of an incomplete record are never delivered.
    if (!params.m_closed || params.m_timedOut)
        return;
    params.m_tlsTruncated = true;
    log.LogError(midRecord ? "The TLS connection was cut in the middle of a record."
                           : "The TLS connection was cut: the peer closed it without close_notify.");
}

bool TlsSecurityParams::readTlsRecord(TlsRecordHost &host, TlsEndpoint &endpoint, unsigned int idleMs,
                                      SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "readTlsRecord", log.m_verboseSsl);
    TlsRawRecord &rec = host.tlsCurrentRecord();
    DataBuffer *const target = rec.m_plainTarget;
    rec.clear();
    rec.m_plainTarget = target;
    m_headerBuf.clear();
    unsigned int got = 0;
    bool ok = endpoint.tlsRecvN(5, m_headerBuf, idleMs, params, log, got);
    if (!ok || m_headerBuf.getSize() < 5) {
        noteCut(got != 0, params, log);
        if (!params.hasOnlyTimeout()) {
            log.LogError("Failed to read beginning of SSL/TLS record.");
            log.LogDataBool("b", ok);
            log.LogDataUint32("dbSize", m_headerBuf.getSize());
            log.LogDataUint32("nReadNBytes", got);
            log.LogDataUint32("idleTimeoutMs", idleMs);
        }
        return false;
    }
    if (!m_encrypting && refuseClearText(m_headerBuf.getData2(), log))
        return false;
    unsigned int length = 0;
    int alert = 0;
    if (!parseRecordHeader(m_headerBuf.getData2(), rec, length, alert, log)) {
        if (rec.m_ssl2ClientHello)
            params.m_connectFailReason = TlsRecordCodes::kFailSsl2Hello;
        if (alert)
            host.tlsSendFatalAlert(alert, endpoint, idleMs, params, log);
        return false;
    }
    // While protected application data streams in, the next record's header comes with this
    // record's fragment when it has already arrived (one receive per record, not two).
    const bool lookAhead = m_encrypting && rec.m_contentType == TlsRecordCodes::kApplicationData;
    if (!(lookAhead ? endpoint.tlsRecvWithNextHeader(length, rec.m_payload, idleMs, params, log, got)
                    : endpoint.tlsRecvN(length, rec.m_payload, idleMs, params, log, got))) {
        noteCut(true, params, log);
        log.LogError("Failed to read TLS record (2)");
        log.LogDataLong("tlsRec_msg", rec.m_contentType);
        log.LogDataUint32("msgLen", length);
        log.LogDataUint32("nReadNBytes", got);
        log.LogDataBool("status", false);
        rec.m_payload.secureClear();
        return false;
    }
    if (!openRecord(rec, host.tlsNegotiatedTls13(), alert, log)) {
        if (alert)
            host.tlsSendFatalAlert(alert, endpoint, idleMs, params, log);
        return false;
    }
    return true;
}

bool TlsSecurityParams::openRecord(TlsRawRecord &rec, bool tls13, int &alert, LogBase &log)
{
    alert = 0;
    // A ChangeCipherSpec under TLS 1.3 is a compatibility record: taken as it is.
    if (tls13 && rec.m_contentType == TlsRecordCodes::kChangeCipherSpec)
        return true;
    if (rec.m_payload.getSize() > TlsRecordCodes::kMaxFragment) {
        log.LogError("TLS record too long.");
        alert = TlsRecordCodes::kAlertRecordOverflow;
        rec.m_payload.secureClear();
        return false;
    }
    unsigned int prefix = 0;
    bool ok = true;
    if (m_encrypting && m_crypt) {
        log.pushVerboseLogging(log.m_verboseSsl);
        if (m_suite.isAead()) {
            ok = openAead(rec, tls13, alert, log);
        } else if (m_suite.m_mode == TlsCodes::kModeCbc) {
            ok = openCbc(rec, alert, log);
            if (rec.m_majorVersion == 3 && rec.m_minorVersion >= 2)
                prefix = (unsigned int)m_suite.m_recordIvLen;
        } else {
            ok = openStream(rec, alert, log);
        }
        log.popVerboseLogging();
        if (ok)
            rec.m_decrypted = true;
    }
    if (ok && openedLength(rec) > TlsRecordCodes::kMaxPlaintext + prefix) {
        log.LogError("TLS record plaintext too long.");
        log.LogDataUint32("plaintextLen", openedLength(rec) - prefix);
        alert = TlsRecordCodes::kAlertRecordOverflow;
        ok = false;
    }
    if (!ok) {
        withdrawDelivered(rec);
        rec.m_payload.secureClear();
        return false;
    }
    incrementSequence();
    return true;
}

unsigned int TlsSecurityParams::openedLength(const TlsRawRecord &rec)
{
    return rec.m_delivered ? rec.m_plainTarget->getSize() - rec.m_targetStart : rec.m_payload.getSize();
}

void TlsSecurityParams::withdrawDelivered(TlsRawRecord &rec)
{
    if (!rec.m_delivered)
        return;
    DataBuffer &t = *rec.m_plainTarget;
    const unsigned int added = t.getSize() - rec.m_targetStart;
    DataBuffer::secureZero(t.getData2() + rec.m_targetStart, added);
    t.shorten(added);
    rec.m_delivered = false;
}

bool TlsSecurityParams::unpadTls13(DataBuffer &buf, unsigned int start, TlsRawRecord &rec, const char *badTypeText,
                                   LogBase &log)
{
    const unsigned char *p = buf.getData2() + start;
    unsigned int n = buf.getSize() - start;
    while (n && p[n - 1] == 0)
        --n;
    const int type = n ? p[n - 1] : 0;
    if (type < TlsRecordCodes::kChangeCipherSpec || type > TlsRecordCodes::kApplicationData) {
        log.LogError(badTypeText);
        log.LogDataLong("actualContentType", type);
        return false;
    }
    buf.shorten(buf.getSize() - start - (n - 1));
    rec.m_contentType = type;
    rec.m_majorVersion = 3;
    rec.m_minorVersion = 4;
    return true;
}

bool TlsSecurityParams::openAead(TlsRawRecord &rec, bool tls13, int &alert, LogBase &log)
{
    const bool gcm = m_suite.m_mode == TlsCodes::kModeGcm;
    const unsigned int n = rec.m_payload.getSize();
    const unsigned char *p = rec.m_payload.getData2();
    unsigned char nonce[12];
    const unsigned char *ct = p;
    unsigned int ctLen = 0;
    alert = TlsRecordCodes::kAlertBadRecordMac;
    if (gcm) {
        const unsigned int minLen = tls13 ? 16 : 24;
        if (n < minLen) {
            log.LogError("GCM fragment not large enough.");
            log.LogDataUint32("tlsMsgLen", n);
            return false;
        }
        if (tls13) {
            if (m_fixedIv.getSize() != 12) {
                log.LogError("m_fixedIv for TLS 1.3 GCM should be 12 bytes");
                alert = 0;
                return false;
            }
            xorNonce(nonce);
            tls13Aad(rec.m_contentType, rec.m_majorVersion, rec.m_minorVersion, n);
            ctLen = n - 16;
        } else {
            if (m_fixedIv.getSize() != 4) {
                log.LogError("GCM fixed IV not equal to 4.");
                return false;
            }
            memcpy(nonce, m_fixedIv.getData2(), 4);
            memcpy(nonce + 4, p, 8);
            tls12Aad(rec.m_contentType, rec.m_majorVersion, rec.m_minorVersion, n - 24);
            ct = p + 8;
            ctLen = n - 24;
        }
    } else {
        if (n <= 15) {
            log.LogError("AEAD fragment not large enough.");
            log.LogDataUint32("tlsMsgLen", n);
            return false;
        }
        if (m_fixedIv.getSize() != 12) {
            log.LogError("m_fixedIv should be 12 bytes");
            alert = 0;
            return false;
        }
        xorNonce(nonce);
        if (tls13)
            tls13Aad(rec.m_contentType, rec.m_majorVersion, rec.m_minorVersion, n);
        else
            tls12Aad(rec.m_contentType, rec.m_majorVersion, rec.m_minorVersion, n - 16);
        ctLen = n - 16;
    }
    m_sym.setIV2(nonce, 12);
    m_sym.m_ivLength = 12;
    m_sym.m_authTag.clear();
    m_sym.m_authTag.append(p + n - 16, 16);
    if (gcm) {
        if (!m_crypt->gcm_decrypt_setup(m_ctx, m_sym, log)) {
            log.LogError("GCM decrypt setup failed.");
            return false;
        }
    } else if (!m_crypt->_initCrypt(false, m_sym, &m_ctx, log) || !m_crypt->aead_decrypt_setup(m_ctx, m_sym, log)) {
        log.LogError("AEAD decrypt setup failed.");
        return false;
    }
    // Application data goes straight onto the receiver's buffer when the engine gave one
    // (openRecord takes it back again when the record fails); everything else into the work
    // buffer, which holds only the ciphertext of the record before (no need to wipe it).
    const bool direct = rec.m_plainTarget && rec.m_contentType == TlsRecordCodes::kApplicationData;
    if (direct) {
        rec.m_targetStart = rec.m_plainTarget->getSize();
        rec.m_delivered = true;
    }
    m_work.clear();
    DataBuffer &plain = direct ? *rec.m_plainTarget : m_work;
    if (!m_crypt->decryptSegment(&m_ctx, m_sym, ct, ctLen, plain, log)) {
        log.LogError("Failed to decrypt SSL/TLS record.");
        m_work.secureClear();
        return false;
    }
    if (gcm ? !m_crypt->gcm_decrypt_finalize(m_ctx, m_sym, log) : !m_crypt->aead_decrypt_finalize(m_ctx, m_sym, log)) {
        log.LogError(gcm ? "GCM decrypt finalize failed." : "AEAD decrypt finalize failed.");
        m_work.secureClear();
        return false;
    }
    const char *badType = gcm ? "Invalid TLS 1.3 actual content type.." : "Invalid TLS 1.3 actual content type.";
    if (direct) {
        // The ciphertext is of no further use.
        rec.m_payload.clear();
        if (tls13 && !unpadTls13(plain, rec.m_targetStart, rec, badType, log))
            return false;
        if (rec.m_contentType != TlsRecordCodes::kApplicationData) {
            // A TLS 1.3 handshake message or alert: the engine reads it from the payload.
            const unsigned int start = rec.m_targetStart;
            const bool moved = rec.m_payload.append(plain.getData2() + start, plain.getSize() - start);
            withdrawDelivered(rec);
            if (!moved)
                return false;
        }
        alert = 0;
        return true;
    }
    // The plaintext becomes the payload; the work buffer keeps the ciphertext.
    rec.m_payload.swapData(m_work);
    m_work.clear();
    if (tls13 && !unpadTls13(rec.m_payload, 0, rec, badType, log))
        return false;
    alert = 0;
    return true;
}

bool TlsSecurityParams::openStream(TlsRawRecord &rec, int &alert, LogBase &log)
{
    alert = TlsRecordCodes::kAlertBadRecordMac;
    m_work.clear();
    const unsigned int n = rec.m_payload.getSize();
    if (!m_crypt->decryptSegment(&m_ctx, m_sym, rec.m_payload.getData2(), n, m_work, log) || m_work.getSize() != n) {
        log.LogError("Failed to decrypt SSL/TLS record.");
        m_work.secureClear();
        return false;
    }
    const unsigned int macLen = macLength();
    if (macLen) {
        if (n < macLen) {
            log.LogError("SSL/TLS record shorter than MAC length!");
            m_work.secureClear();
            return false;
        }
        unsigned char mac[48];
        const unsigned int dataLen = n - macLen;
        calculateMac(false, rec.m_contentType, rec.m_majorVersion, rec.m_minorVersion, m_work.getData2(), dataLen,
                     mac);
        const bool same = constantTimeEqual(mac, m_work.getData2() + dataLen, macLen);
        DataBuffer::secureZero(mac, sizeof(mac));
        if (!same) {
            logInvalidMac(macLen, n, log);
            m_work.secureClear();
            return false;
        }
        m_work.shorten(macLen);
    }
    rec.m_payload.swapData(m_work);
    m_work.clear();
    alert = 0;
    return true;
}

bool TlsSecurityParams::openCbc(TlsRawRecord &rec, int &alert, LogBase &log)
{
    alert = TlsRecordCodes::kAlertBadRecordMac;
    const unsigned int b = m_crypt->m_blockSize;
    const unsigned int n = rec.m_payload.getSize();
    if (b < 2 || n == 0 || n % b != 0) {
        log.LogError("Failed to decrypt SSL/TLS record.");
        log.LogDataUint32("tlsMsgLen", n);
        return false;
    }
    m_work.clear();
    if (!m_crypt->decryptSegment(&m_ctx, m_sym, rec.m_payload.getData2(), n, m_work, log) || m_work.getSize() != n) {
        log.LogError("Failed to decrypt SSL/TLS record.");
        m_work.secureClear();
        return false;
    }
    const unsigned int macLen = macLength();
    const unsigned int ivSkip =
        (rec.m_majorVersion == 3 && rec.m_minorVersion >= 2) ? (unsigned int)m_suite.m_recordIvLen : 0;
    if (n < ivSkip + macLen + 1) {
        log.LogError("SSL/TLS record shorter than MAC length!");
        log.LogDataUint32("tlsMsgSize", n);
        log.LogDataUint32("cipherSuiteRecordIvLen", ivSkip);
        m_work.secureClear();
        return false;
    }
    unsigned int dataLen = 0;
    if (!checkCbcPaddingAndMac(rec, ivSkip, dataLen)) {
        // Padding and MAC failures are one failure, reported alike.
        logInvalidMac(macLen, n, log);
        m_work.secureClear();
        return false;
    }
    // The explicit IV stays in front; the message layer drops it.
    m_work.shorten(n - (ivSkip + dataLen));
    rec.m_payload.swapData(m_work);
    m_work.clear();
    alert = 0;
    return true;
}

bool TlsSecurityParams::checkCbcPaddingAndMac(TlsRawRecord &rec, unsigned int ivSkip, unsigned int &dataLen)
{
    const unsigned char *p = m_work.getData2();
    const unsigned int n = m_work.getSize();
    const unsigned int macLen = macLength();
    const unsigned int bs = m_crypt->m_blockSize;
    const bool ssl3 = rec.m_majorVersion == 3 && rec.m_minorVersion == 0;

    unsigned int pad = p[n - 1];
    unsigned int good = ctGe(n, pad + 1 + macLen + ivSkip);
    if (ssl3) {
        // SSL 3.0 padding is arbitrary bytes, shorter than a block.
        good &= ctLt(pad, bs);
    } else {
        const unsigned int toCheck = n < 256 ? n : 256;
        for (unsigned int i = 0; i < toCheck; ++i) {
            const unsigned int inPad = ctGe(pad, i);
            good &= ~(inPad & ~ctIsZero((unsigned int)(p[n - 1 - i] ^ pad)));
        }
    }
    // A bad padding counts as none: the MAC is checked all the same, over the longest data.
    pad &= good;
    dataLen = n - ivSkip - macLen - pad - 1;
    const unsigned int maxData = n - ivSkip - macLen - 1;

    unsigned char computed[48];
    calculateMac(false, rec.m_contentType, rec.m_majorVersion, rec.m_minorVersion, p + ivSkip, dataLen, computed);

    // Equal hash work whatever the padding: dummy compression blocks up to the longest case.
    const int hashId = m_suite.m_macHash;
    const unsigned int B = _vmDigestCtx::blockLen(hashId);
    const unsigned int lenBytes = hashId == 2 ? 16 : 8;
    const unsigned int prefix = ssl3 ? 11 : 13;
    const unsigned int extra = hashBlocks(prefix + maxData, B, lenBytes) - hashBlocks(prefix + dataLen, B, lenBytes);
    _vmDigestCtx dummy;
    dummy.init(hashId);
    for (unsigned int i = 0; i < extra; ++i)
        dummy.update(kZeroBlock, B);
    unsigned char sink[64];
    dummy.final(sink);

    // Copy the received MAC out of the record without branching on where it starts.
    const unsigned int macStart = ivSkip + dataLen;
    const unsigned int macEnd = macStart + macLen;
    const unsigned int window = macLen + 256;
    const unsigned int scanStart = n > window ? n - window : 0;
    unsigned char rotated[48];
    memset(rotated, 0, sizeof(rotated));
    unsigned int inMac = 0, rotateOffset = 0, j = 0;
    for (unsigned int i = scanStart; i < n; ++i) {
        const unsigned int started = ctEq(i, macStart);
        const unsigned int notEnded = ctLt(i, macEnd);
        inMac |= started;
        inMac &= notEnded;
        rotateOffset |= j & started;
        rotated[j] |= (unsigned char)(p[i] & inMac);
        ++j;
        j &= ctLt(j, macLen);
    }
    unsigned char received[48];
    memset(received, 0, sizeof(received));
    for (unsigned int i = 0; i < macLen; ++i) {
        unsigned int src = rotateOffset + i;
        src -= macLen & ctGe(src, macLen);
        for (unsigned int k = 0; k < macLen; ++k)
            received[i] |= (unsigned char)(rotated[k] & ctEq(k, src));
    }
    unsigned int diff = 0;
    for (unsigned int i = 0; i < macLen; ++i)
        diff |= (unsigned int)(computed[i] ^ received[i]);
    good &= ctIsZero(diff);
    DataBuffer::secureZero(computed, sizeof(computed));
    DataBuffer::secureZero(received, sizeof(received));
    DataBuffer::secureZero(rotated, sizeof(rotated));
    DataBuffer::secureZero(sink, sizeof(sink));
    return good != 0;
}

} // namespace velmora
