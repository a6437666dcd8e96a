/*
 * Turns handshake message bodies into reference-counted message objects and writes such objects
 * back out as handshake messages. A parser reads the body in wire order, copies the fields into a
 * new object and returns that object, or null when the body does not fit the expected layout. The
 * negotiated minor version selects the layout: 0 is SSL 3.0, 3 is TLS 1.2 and 4 is TLS 1.3, so a
 * parser and its builder have to branch on it in the same way. Builders start with beginMessage,
 * append the fields in the same order and end with finishMessage, passing on the first append
 * failure as false.
 */
#include "tls/TlsKeyExchangeMessages.h"

#include <cstring>
#include <new>

#include "asn1/DerTlv.h"
#include "asn1/DistinguishedName.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "tls/TlsCipherSuite.h"

namespace velmora {

namespace {

// Doubles as the list of accepted curves: parseServerKeyExchange rejects an id for which this
// returns null, so adding a case here also makes the parser accept that curve.
const char *curveName(unsigned int id)
{
    switch (id) {
    case 23: return "secp256r1";
    case 24: return "secp384r1";
    case 25: return "secp521r1";
    case 29: return "x25519";
    default: return nullptr;
    }
}

} // namespace

// ---- TlsServerKeyExchange ----

TlsServerKeyExchange::TlsServerKeyExchange()
    : TlsHandshakeMessage(kTlsServerKeyExchange), m_isEcdhe(false), m_namedCurve(0), m_ecPointLen(0), m_hashAlg(0),
      m_sigAlg(0)
{
    m_dhP.setSecure(true);
    m_dhG.setSecure(true);
    m_dhYs.setSecure(true);
    memset(m_ecPoint, 0, sizeof(m_ecPoint));
}

TlsServerKeyExchange::~TlsServerKeyExchange() {}

TlsServerKeyExchange *TlsServerKeyExchange::createNewObject() { return tlsNewMessage<TlsServerKeyExchange>(); }

// Reads the part after the key exchange parameters, so r must already stand just past them. The
// signature has to take up exactly the rest of the body. With minor 3 and 260 bytes left, two go
// to the algorithm ids and two to the length, which must then be 256.
bool TlsServerKeyExchange::parseSignature(TlsByteReader &r, int minor, TlsServerKeyExchange &ske, bool ecdhe,
                                          LogBase &log)
{
    const bool detail = log.m_verboseSsl;
    // Before TLS 1.2 the message carries no algorithm ids, so both fields keep the 0 set by the
    // constructor.
    if (minor >= 3) {
        unsigned int h = 0, s = 0;
        if (!r.u8(h) || !r.u8(s)) {
            log.LogError("ServerKeyExchange message too short");
            return false;
        }
        ske.m_hashAlg = (unsigned char)h;
        ske.m_sigAlg = (unsigned char)s;
        if (detail) {
            log.LogDataLong("selectHashAlg", (long)h);
            log.LogDataLong("selectSignAlg", (long)s);
        }
    }
    unsigned int sigLen = 0;
    if (!r.u16(sigLen)) {
        log.LogError("ServerKeyExchange message too short");
        return false;
    }
    if (detail)
        log.LogDataLong("signatureLen", (long)sigLen);
    // Demanding equality rejects a truncated signature as well as extra bytes behind it.
    if (sigLen != r.remaining()) {
        log.LogError(ecdhe ? "Invalid ECDHE signature length." : "Invalid signature length.");
        log.LogDataLong("msgLen", (long)(r.pos() + r.remaining()));
        if (ecdhe)
            log.LogDataLong("sigLen", (long)sigLen);
        return false;
    }
    return r.bytes(sigLen, ske.m_signature);
}

// Handles both forms of the message: the DHE form is three length-prefixed integers, the ECDHE
// form a curve id and a point. Either way the parsed parameters are also kept as raw bytes, and
// parseSignature reads what follows. The caller receives the new object, or null on failure.
TlsServerKeyExchange *TlsServerKeyExchange::parseServerKeyExchange(const unsigned char *body, unsigned int len,
                                                                   int minor, int keyExchange, LogBase &log)
{
    LogContextExitor ctx(log, "processServerKeyExchange");
    // Three bytes is only a lower bound that lets the first fixed-size reads succeed; later reads
    // are checked one by one.
    if (!body || len < 3) {
        log.LogError("Invalid ServerKeyExchange message");
        return nullptr;
    }
    const bool ecdhe = keyExchange == TlsCodes::kKxEcdheRsa || keyExchange == TlsCodes::kKxEcdheEcdsa;
    const bool dhe = keyExchange == TlsCodes::kKxDheRsa || keyExchange == TlsCodes::kKxDheDss;
    // Other key exchange kinds, such as plain RSA, do not use this message, so receiving it under
    // them is an error.
    if (!ecdhe && !dhe) {
        log.LogError("Unexpected ServerKeyExchange message.");
        return nullptr;
    }
    TlsServerKeyExchange *ske = createNewObject();
    if (!ske)
        return nullptr;
    // The owner holds the object while parsing can still fail, so the early returns below need no
    // release of their own.
    RefCountedObjectOwner owner;
    owner.m_obj = ske;
    const bool detail = log.m_verboseSsl;
    TlsByteReader r(body, len);
    if (dhe) {
        // The order of this array is the wire order p, g, Ys. The two name tables are indexed in
        // step with it, so all three have to change together.
        DataBuffer *parts[3] = {&ske->m_dhP, &ske->m_dhG, &ske->m_dhYs};
        static const char *const lenNames[3] = {"dh_p_len", "dh_g_len", "dh_Ys_len"};
        static const char *const valNames[3] = {"dh_p", "dh_g", "dh_Ys"};
        for (int i = 0; i < 3; ++i) {
            unsigned int n = 0;
            if (!r.u16(n) || !r.bytes(n, *parts[i])) {
                log.LogError("ServerKeyExchange message too short");
                return nullptr;
            }
            if (detail) {
                log.LogDataLong(lenNames[i], (long)n);
                log.LogDataHexDb(valNames[i], *parts[i]);
            }
        }
    } else {
        // processEcDheKx
        unsigned int curveType = 0, curve = 0, pointLen = 0;
        // The result needs no check because the length test above guarantees at least three bytes.
        r.u8(curveType);
        if (detail)
            log.LogDataLong("curveType", (long)curveType);
        // Type 3 is named_curve, where a two-byte id stands for the whole curve; explicit curve
        // parameters are refused.
        if (curveType != 3) {
            log.LogError("Unsupported curve type.");
            return nullptr;
        }
        if (!r.u16(curve)) {
            log.LogError("ServerKeyExchange message too short");
            return nullptr;
        }
        const char *name = curveName(curve);
        // Logged before the rejection below, so an unsupported curve still shows up in a verbose
        // log by its number.
        if (detail) {
            if (name)
                log.LogData("namedCurve", name);
            else
                log.LogDataLong("namedCurve", (long)curve);
        }
        if (!name) {
            log.LogError("Unsupported named curve.");
            return nullptr;
        }
        ske->m_namedCurve = curve;
        // The length comes from one byte, so it is at most 255 and always fits m_ecPoint. The
        // comparison with remaining() is what allows the memcpy below to read straight from
        // r.cur().
        if (!r.u8(pointLen) || pointLen > r.remaining()) {
            log.LogError("ServerKeyExchange message too short");
            return nullptr;
        }
        if (detail)
            log.LogDataLong("ecPointLen", (long)pointLen);
        ske->m_ecPointLen = pointLen;
        if (pointLen)
            memcpy(ske->m_ecPoint, r.cur(), pointLen);
        r.skip(pointLen);
        ske->m_isEcdhe = true;
    }
    // At this point r.pos() counts exactly the parameter bytes, so this must run before
    // parseSignature moves the reader. For an ECDHE body with a 65-byte point that is 1 + 2 + 1 +
    // 65 = 69 bytes. They are kept verbatim because the signature covers the bytes as sent.
    ske->m_signedParams.append(body, r.pos());
    if (!parseSignature(r, minor, *ske, ecdhe, log))
        return nullptr;
    if (detail)
        log.LogInfo("Queueing ServerKeyExchange message.");
    // Clearing the owner passes the reference to the caller; without it the object would be
    // released on return.
    owner.m_obj = nullptr;
    return ske;
}

// Replays m_signedParams rather than encoding the separate DH or EC fields, so changing m_dhP or
// m_ecPoint alone has no effect on the output. The algorithm bytes appear under the same minor >=
// 3 condition that parseSignature uses.
bool TlsServerKeyExchange::buildMessage(int minor, DataBuffer &out) const
{
    unsigned int off = beginMessage(kTlsServerKeyExchange, out);
    bool ok = out.append(m_signedParams);
    if (ok && minor >= 3)
        ok = out.appendChar2(m_hashAlg, m_sigAlg);
    return ok && appendVector(out, 2, m_signature) && finishMessage(out, off);
}

// ---- TlsCertificateRequest ----

TlsCertificateRequest::TlsCertificateRequest()
    : TlsHandshakeMessage(kTlsCertificateRequest), m_numCertTypes(0), m_numSigAndHash(0)
{
    memset(m_certTypes, 0, sizeof(m_certTypes));
    memset(m_sigAlgs, 0, sizeof(m_sigAlgs));
    memset(m_hashAlgs, 0, sizeof(m_hashAlgs));
}

TlsCertificateRequest::~TlsCertificateRequest() {}

TlsCertificateRequest *TlsCertificateRequest::createNewObject() { return tlsNewMessage<TlsCertificateRequest>(); }

// Writes a readable name for a certificate type; an unlisted value is written as its number, so
// the JSON entry is never blank.
void TlsCertificateRequest::certTypeName(unsigned int type, StringBuffer &out)
{
    switch (type) {
    case 1: out.append("RSA Sign"); break;
    case 2: out.append("DSS Sign"); break;
    case 3: out.append("RSA Fixed DH"); break;
    case 4: out.append("DSS Fixed DH"); break;
    case 64: out.append("ECDSA Sign"); break;
    default: out.append(type); break;
    }
}

// The names are indexed by the TLS 1.2 signature code, so their order is fixed: 1 gives rsa and 3
// gives ecdsa. Codes from 4 up are written as numbers.
void TlsCertificateRequest::sigAlgName(unsigned int sig, StringBuffer &out)
{
    static const char *const names[4] = {"anonymous", "rsa", "dsa", "ecdsa"};
    if (sig < 4)
        out.append(names[sig]);
    else
        out.append(sig);
}

// Works like sigAlgName, with the TLS 1.2 hash code as index: 4 gives sha256, while 8 is written
// as the number 8.
void TlsCertificateRequest::hashAlgName(unsigned int hash, StringBuffer &out)
{
    static const char *const names[7] = {"none", "md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
    if (hash < 7)
        out.append(names[hash]);
    else
        out.append(hash);
}

namespace {

// The message text is the same for every caller, so loc is what tells in the log which check
// failed. Keep the numbers distinct when adding a check.
void crTooShort(int loc, LogBase &log)
{
    log.LogError("CertificateRequest message too short");
    log.LogDataLong("tooShortLoc", loc);
}

// Builds a JSON member name for one array element, for example allowedCertTypes[2] for base
// allowedCertTypes and i = 2. The buffer is cleared first, so one buffer can serve a whole loop.
void indexedName(const char *base, int i, StringBuffer &out)
{
    out.clear();
    out.append(base);
    out.appendChar('[');
    out.append(i);
    out.appendChar(']');
}

} // namespace

// Parses two unrelated layouts. For TLS 1.3 it keeps the context and the extensions as raw bytes
// and returns early. Before that it reads certificate types, then for TLS 1.2 the algorithm pairs,
// then the CA names, and records each item as a JSON fact while it goes. Facts recorded before a
// later failure are not taken back.
TlsCertificateRequest *TlsCertificateRequest::parseCertificateRequest(const unsigned char *body, unsigned int len,
                                                                      int minor, const char *jsonPrefix, LogBase &log)
{
    LogContextExitor ctx(log, "processCertificateRequest");
    if (!body || len < 3) {
        log.LogError("Invalid CertificateRequest message");
        return nullptr;
    }
    TlsCertificateRequest *cr = createNewObject();
    if (!cr)
        return nullptr;
    RefCountedObjectOwner owner;
    owner.m_obj = cr;
    const bool detail = log.m_verboseSsl;
    StringBuffer prefix;
    prefix.append(jsonPrefix ? jsonPrefix : "");
    prefix.append(".certificateRequest");
    TlsByteReader r(body, len);
    unsigned int n = 0;

    // The TLS 1.3 form has a one-byte-length context and a two-byte-length extension block.
    // Neither is decoded here and no JSON facts are written for them.
    if (minor >= 4) {
        if (!r.u8(n) || !r.bytes(n, cr->m_requestContext)) {
            crTooShort(111, log);
            return nullptr;
        }
        if (!r.u16(n) || !r.bytes(n, cr->m_extensions)) {
            crTooShort(112, log);
            return nullptr;
        }
        owner.m_obj = nullptr;
        return cr;
    }

    StringBuffer name, value;
    r.u8(n);
    if (detail)
        log.LogDataLong("NumCertificateTypes", (long)n);
    // Checking the whole count once is what lets the loop read r.cur()[0] without a test for each
    // byte.
    if (n > r.remaining()) {
        crTooShort(1, log);
        return nullptr;
    }
    for (unsigned int i = 0; i < n; ++i) {
        unsigned int t = r.cur()[0];
        r.skip(1);
        indexedName("allowedCertTypes", (int)i, name);
        value.clear();
        certTypeName(t, value);
        log.updateLastJsonData(prefix, name.getString(), value.getString());
        if (detail)
            log.LogDataSb("certType", value);
        // Types beyond kMaxCertTypes are still logged and written as JSON facts, but not stored,
        // so buildMessage does not repeat them. The bound protects the fixed array.
        if (cr->m_numCertTypes < kMaxCertTypes)
            cr->m_certTypes[cr->m_numCertTypes++] = (unsigned char)t;
    }

    // Only TLS 1.2 has this list. In TLS 1.0 and 1.1 the CA list follows the certificate types
    // directly, so reading it there would take the CA length for the list length.
    if (minor == 3) {
        unsigned int listLen = 0;
        if (!r.u16(listLen)) {
            crTooShort(22, log);
            return nullptr;
        }
        if (listLen > r.remaining()) {
            crTooShort(23, log);
            return nullptr;
        }
        // The reader moves past the whole list at once while p stays at its start. The CA list is
        // therefore found at the right place however many pairs the loop handles.
        const unsigned char *p = r.cur();
        r.skip(listLen);
        // Pairs past the first 32 are ignored.
        for (unsigned int i = 0; i + 1 < listLen; i += 2) {
            // The wire order is hash first, then signature, while the JSON text puts the signature
            // first: the bytes 4, 1 become "rsa,sha256".
            unsigned int hash = p[i], sig = p[i + 1];
            int idx = (int)(i / 2);
            if (detail) {
                LogContextExitor pair(log, "signatureAndHashAlgorithm");
                log.LogDataLong("hashAlg", (long)hash);
                log.LogDataLong("sigAlg", (long)sig);
            }
            indexedName("serverSupportedSigAlgs", idx, name);
            value.clear();
            sigAlgName(sig, value);
            value.appendChar(',');
            hashAlgName(hash, value);
            log.updateLastJsonData(prefix, name.getString(), value.getString());
            // The two arrays share one index and one count, so both entries are written before the
            // count goes up.
            if (cr->m_numSigAndHash < kMaxSigAndHash) {
                cr->m_hashAlgs[cr->m_numSigAndHash] = (unsigned char)hash;
                cr->m_sigAlgs[cr->m_numSigAndHash] = (unsigned char)sig;
                cr->m_numSigAndHash++;
            }
        }
    }

    unsigned int caLen = 0;
    if (!r.u16(caLen)) {
        crTooShort(2, log);
        return nullptr;
    }
    // The CA list is the last field, so its length must match the rest of the body exactly. A zero
    // length with nothing left is valid and yields no names.
    if (caLen != r.remaining()) {
        log.LogError("CertificateRequest message too short");
        log.LogDataLong("totalLen", (long)caLen);
        log.LogDataLong("msgLen", (long)len);
        return nullptr;
    }
    // The list is copied whole, with its inner length prefixes, before the loop consumes it;
    // buildMessage later sends these bytes back unchanged.
    cr->m_caNamesDer.append(r.cur(), caLen);
    int count = 0;
    // Each entry is a two-byte length followed by one DER name. Both lengths are checked against
    // what is left, so an entry cannot reach past the end of the list.
    while (r.remaining() > 0) {
        unsigned int dnLen = 0;
        if (!r.u16(dnLen)) {
            crTooShort(3, log);
            return nullptr;
        }
        if (dnLen > r.remaining()) {
            crTooShort(4, log);
            return nullptr;
        }
        DerTlv dn;
        XString text;
        // The DER element must be a SEQUENCE that fills its entry exactly. An entry of 50 bytes
        // holding a 48-byte element is rejected, because dn.size() differs from dnLen.
        if (!dn.parse(r.cur(), dnLen) || dn.size() != dnLen || !dn.isSequence() ||
            !DistinguishedName::appendNameDer(dn, true, 0, false, 101, text, log)) {
            log.LogError("Invalid DistinguishedName DER");
            return nullptr;
        }
        r.skip(dnLen);
        StringBuffer utf8;
        utf8.append(text.getUtf8());
        if (!cr->m_caNames.appendToTable(true, utf8)) {
            crTooShort(5, log);
            return nullptr;
        }
        if (detail)
            log.LogDataSb("DistinguishedName", utf8);
        // count grows only after a name has been stored, so the JSON index matches the position in
        // m_caNames.
        indexedName("acceptableCertAuthDNs", count, name);
        log.updateLastJsonData(prefix, name.getString(), utf8.getString());
        ++count;
    }
    if (detail) {
        log.LogDataLong("NumDistinguishedNames", count);
        log.LogInfo("CertificateRequest message is OK.");
        log.LogInfo("Queueing CertificateRequest message.");
    }
    owner.m_obj = nullptr;
    return cr;
}

// Mirrors the parser's three layouts. Before TLS 1.3 the types and pairs come from the bounded
// arrays, while the CA names come from the saved DER, so editing m_caNames does not change the
// output.
bool TlsCertificateRequest::buildMessage(int minor, DataBuffer &out) const
{
    unsigned int off = beginMessage(kTlsCertificateRequest, out);
    bool ok = true;
    if (minor >= 4) {
        ok = appendVector(out, 1, m_requestContext) && appendVector(out, 2, m_extensions);
        return ok && finishMessage(out, off);
    }
    ok = appendVector(out, 1, m_certTypes, (unsigned int)m_numCertTypes);
    if (ok && minor == 3) {
        // The length prefix counts bytes, not pairs: 3 pairs give 6.
        ok = appendU16(out, (unsigned int)m_numSigAndHash * 2);
        for (int i = 0; ok && i < m_numSigAndHash; ++i)
            ok = out.appendChar2(m_hashAlgs[i], m_sigAlgs[i]);
    }
    return ok && appendVector(out, 2, m_caNamesDer) && finishMessage(out, off);
}

// ---- TlsCertificateVerify ----

TlsCertificateVerify::TlsCertificateVerify() : TlsHandshakeMessage(kTlsCertificateVerify), m_hashAlg(0), m_sigAlg(0) {}

TlsCertificateVerify *TlsCertificateVerify::createNewObject() { return tlsNewMessage<TlsCertificateVerify>(); }

// Extracts the signature and, from TLS 1.2 on, its algorithm ids. Nothing is verified
// cryptographically here; the caller gets only the parsed fields.
TlsCertificateVerify *TlsCertificateVerify::parseCertificateVerify(const unsigned char *body, unsigned int len,
                                                                   int minor, LogBase &log)
{
    LogContextExitor ctx(log, "processCertificateVerify");
    if (!body || len == 0) {
        log.LogError("Zero-length CertificateVerify message");
        return nullptr;
    }
    const bool detail = log.m_verboseSsl;
    if (detail)
        log.LogDataLong("certificateVerifyMsgLen", (long)len);
    TlsCertificateVerify *cv = createNewObject();
    if (!cv)
        return nullptr;
    RefCountedObjectOwner owner;
    owner.m_obj = cv;
    TlsByteReader r(body, len);
    unsigned int sigLen = 0;
    if (minor >= 3) {
        // Four bytes cover the two ids and the signature length, which is why the three reads
        // below ignore their results.
        if (len < 4) {
            log.LogError("Certificate verify message too short (a)");
            return nullptr;
        }
        unsigned int h = 0, s = 0;
        r.u8(h);
        r.u8(s);
        cv->m_hashAlg = (unsigned char)h;
        cv->m_sigAlg = (unsigned char)s;
        if (detail) {
            log.LogDataLong("certVerifyHashAlg", (long)h);
            log.LogDataLong("certVerifySigAlg", (long)s);
        }
        r.u16(sigLen);
        if (detail)
            log.LogDataLong("signatureLen", (long)sigLen);
        // For a 260-byte body the ids and the length take 4 bytes, so the length must say 256.
        if (sigLen != r.remaining()) {
            log.LogError("Invalid certificate verify signature length.");
            return nullptr;
        }
    } else {
        // A one-byte body fails in u16 itself, so the comparison never runs with an unread length.
        if (!r.u16(sigLen) || sigLen != r.remaining()) {
            log.LogError("Invalid signature length -- does not match message length + 2.");
            return nullptr;
        }
    }
    r.bytes(sigLen, cv->m_signature);
    if (detail)
        log.LogInfo("Queueing CertificateVerify message.");
    owner.m_obj = nullptr;
    return cv;
}

bool TlsCertificateVerify::buildMessage(int minor, DataBuffer &out) const
{
    unsigned int off = beginMessage(kTlsCertificateVerify, out);
    bool ok = true;
    if (minor >= 3)
        ok = out.appendChar2(m_hashAlg, m_sigAlg);
    return ok && appendVector(out, 2, m_signature) && finishMessage(out, off);
}

// ---- TlsClientKeyExchange ----

TlsClientKeyExchange::TlsClientKeyExchange() : TlsHandshakeMessage(kTlsClientKeyExchange)
{
    m_exchangeKeys.setSecure(true);
}

TlsClientKeyExchange::~TlsClientKeyExchange() {}

TlsClientKeyExchange *TlsClientKeyExchange::createNewObject() { return tlsNewMessage<TlsClientKeyExchange>(); }

// Keeps the exchange value without its length prefix, so buildCexMessage can add a prefix again.
// There is a single failure point after creation, so the reference is dropped directly instead of
// through an owner.
TlsClientKeyExchange *TlsClientKeyExchange::parseClientKeyExchange(const unsigned char *body, unsigned int len,
                                                                   int minor, bool ecdhe, LogBase &log)
{
    if (!body || len < 2) {
        log.LogError("Zero-length ClientKeyExchange message");
        return nullptr;
    }
    const bool detail = log.m_verboseSsl;
    if (detail)
        log.LogDataLong("ClientKeyExchangeMsgLen", (long)len);
    TlsClientKeyExchange *cke = createNewObject();
    if (!cke)
        return nullptr;
    // The subtraction below cannot wrap, since skip is at most 2 and len at least 2. An ECDHE body
    // of 66 bytes gives skip 1 and a 65-byte point.
    unsigned int skip = minor == 0 ? 0 : (ecdhe ? 1 : 2);
    // A failed append counts as an error only when there were bytes to copy; a body made up of the
    // prefix alone gives an empty value.
    if (!cke->m_exchangeKeys.append(body + skip, len - skip) && len > skip) {
        cke->decRefCount();
        return nullptr;
    }
    if (detail) {
        log.LogInfo(ecdhe ? "Queueing ClientKeyExchange ECDHE message." : "Queueing ClientKeyExchange message.");
        log.LogDataLong("exchangeKeysLen", (long)cke->m_exchangeKeys.getSize());
    }
    return cke;
}

// Every kind except kCexEcdhe gets the two-byte length. In SSL 3.0 the kind is ignored.
bool TlsClientKeyExchange::buildCexMessage(int minor, int kind, DataBuffer &out) const
{
    unsigned int off = beginMessage(kTlsClientKeyExchange, out);
    bool ok;
    if (minor == 0)
        ok = out.append(m_exchangeKeys);
    else
        ok = appendVector(out, kind == kCexEcdhe ? 1 : 2, m_exchangeKeys);
    return ok && finishMessage(out, off);
}

// ---- TlsFinished ----

TlsFinished::TlsFinished() : TlsHandshakeMessage(kTlsFinished), m_verifyDataLen(0)
{
    memset(m_verifyData, 0, sizeof(m_verifyData));
}

// The verify data sits in a plain array, so it has to be wiped explicitly.
TlsFinished::~TlsFinished() { DataBuffer::secureZero(m_verifyData, sizeof(m_verifyData)); }

TlsFinished *TlsFinished::createNewObject() { return tlsNewMessage<TlsFinished>(); }

// A refused call leaves the earlier data and length as they were. Only the first n bytes count
// afterwards, so a shorter value may follow a longer one.
bool TlsFinished::setVerifyData(const unsigned char *p, unsigned int n)
{
    if (!p || n == 0 || n > kMaxVerifyData)
        return false;
    memcpy(m_verifyData, p, n);
    m_verifyDataLen = n;
    return true;
}

// The length of the verify data is not stored in the body; a receiver has to take it from the
// handshake header.
bool TlsFinished::buildFinishedMessage(DataBuffer &out, LogBase &log) const
{
    (void)log;
    unsigned int off = beginMessage(kTlsFinished, out);
    return out.append(m_verifyData, m_verifyDataLen) && finishMessage(out, off);
}

// ---- TlsNewSessionTicket ----

TlsNewSessionTicket::TlsNewSessionTicket() : TlsHandshakeMessage(kTlsNewSessionTicket), m_lifetime(0), m_ageAdd(0)
{
    m_ticket.setSecure(true);
}

TlsNewSessionTicket::~TlsNewSessionTicket() {}

TlsNewSessionTicket *TlsNewSessionTicket::createNewObject() { return tlsNewMessage<TlsNewSessionTicket>(); }

// Each step runs only while ok holds, so the first short read stops the chain and the single test
// at the end reports it. The variable n is reused as the length of each field in turn.
TlsNewSessionTicket *TlsNewSessionTicket::parseNewSessionTicket(const unsigned char *body, unsigned int len, int minor,
                                                                LogBase &log)
{
    TlsNewSessionTicket *t = createNewObject();
    if (!t)
        return nullptr;
    RefCountedObjectOwner owner;
    owner.m_obj = t;
    TlsByteReader r(body, len);
    unsigned int n = 0;
    bool ok = r.u32(t->m_lifetime);
    if (ok && minor >= 4)
        ok = r.u32(t->m_ageAdd) && r.u8(n) && r.bytes(n, t->m_nonce);
    ok = ok && r.u16(n) && r.bytes(n, t->m_ticket);
    if (ok && minor >= 4)
        ok = r.u16(n) && r.bytes(n, t->m_extensions);
    // Leftover bytes are an error too. Below TLS 1.3 a 100-byte ticket needs a body of exactly 4 +
    // 2 + 100 = 106 bytes.
    if (!ok || r.remaining() != 0) {
        log.LogError("Invalid NewSessionTicket handshake message.");
        return nullptr;
    }
    owner.m_obj = nullptr;
    return t;
}

// Writes the fields in the order parseNewSessionTicket reads them; the age add, nonce and
// extensions appear only from minor 4 on.
bool TlsNewSessionTicket::buildMessage(int minor, DataBuffer &out) const
{
    unsigned int off = beginMessage(kTlsNewSessionTicket, out);
    bool ok = out.appendUint32_be(m_lifetime);
    if (ok && minor >= 4)
        ok = out.appendUint32_be(m_ageAdd) && appendVector(out, 1, m_nonce);
    ok = ok && appendVector(out, 2, m_ticket);
    if (ok && minor >= 4)
        ok = appendVector(out, 2, m_extensions);
    return ok && finishMessage(out, off);
}

// ---- CertificateStatus ----

bool tlsCheckCertificateStatus(const unsigned char *body, unsigned int len, LogBase &log)
{
    // Three bytes guarantee that body[0] exists; the response length behind it is not read.
    if (!body || len < 3) {
        log.LogError("Invalid CertificateStatus message");
        return false;
    }
    if (body[0] != 1) {
        log.LogError("Unrecognized CerticateStatusType");
        log.LogDataLong("statusType", body[0]);
        return false;
    }
    return true;
}

} // namespace velmora
