/*
 * Turns a received Certificate body into a list of certificate objects and turns such lists back
 * into wire form. Parsing walks the body with one TlsByteReader, puts the kept entries into
 * m_certs in the order received and does not sort them; ordering is a separate call that
 * rearranges m_certs in place. The three message builders share one path: chainDers first copies
 * the DER out of the certificates, then buildFromDers frames the copies. Certificate pointers
 * handed out stay owned by m_certs, so they must not outlive the message object or be deleted by a
 * caller.
 */
#include "tls/TlsCertificates.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

TlsCertificates::TlsCertificates() : TlsHandshakeMessage(kTlsCertificate)
{
    // Makes the array free its holders when the message is destroyed. Without it, the holders
    // appended while parsing would leak.
    m_certs.setOwnsObjects(true);
}

TlsCertificates::~TlsCertificates() {}

TlsCertificates *TlsCertificates::createNewObject() { return tlsNewMessage<TlsCertificates>(); }

namespace {

// Runs only for verbose TLS logging, before the expiry test in the parse loop, so a certificate
// that is then left out still shows up in the log. A field that cannot be read is omitted and the
// others are still logged.
void logOneCertificate(VelmoraX509 &cert, LogBase &log)
{
    LogContextExitor ctx(log, "Certificate");
    XString s;
    if (cert.getDN(true, true, s, log, 0))
        log.LogDataX("certDN", s);
    s.clear();
    if (cert.get_SerialNumber(s, log))
        log.LogDataX("certSerial", s);
    s.clear();
    if (cert.get_IssuerCN(s, log))
        log.LogDataX("certIssuerCN", s);
    VelmoraSysTime validTo;
    if (cert.get_Valid_To_or_From_UTC(false, validTo, log)) {
        StringBuffer iso;
        validTo.getIso8601Timestamp(iso);
        log.LogDataSb("validTo", iso);
    }
    log.LogDataBool("certExpired", cert.isCertExpired(log));
    log.LogDataBool("selfIssued", cert.isIssuerSelf(log));
}

} // namespace

// Returns a new object the caller takes over, or null on malformed input; one bad entry rejects
// the whole message. An empty list is not an error here and gives an object with no certificates,
// so callers must check the count before relying on a leaf.
TlsCertificates *TlsCertificates::parseCertificates(const unsigned char *body, unsigned int len, bool tls13,
                                                    DataBuffer &requestContext, LogBase &log)
{
    LogContextExitor ctx(log, "processTlsCertificates");
    const bool detail = log.m_verboseSsl;
    // The smallest body is an empty list: three length bytes, plus in TLS 1.3 one byte for an
    // empty request context.
    if (!body || len < (tls13 ? 4u : 3u)) {
        log.LogError("Zero-length Certificate message");
        return nullptr;
    }
    TlsByteReader r(body, len);
    if (tls13) {
        unsigned int ctxLen = 0;
        // The result needs no test, because the length check above guarantees this byte.
        r.u8(ctxLen);
        if (detail)
            log.LogDataLong("requestContextLen", (long)ctxLen);
        if (!r.bytes(ctxLen, requestContext)) {
            log.LogError("Invalid Certificate handshake message.");
            return nullptr;
        }
    }
    unsigned int total = 0;
    // The list must fill the rest of the body exactly, so trailing bytes are refused as well as a
    // short body. For example, 00 00 05 must be followed by exactly five bytes.
    if (!r.u24(total) || total != r.remaining()) {
        log.LogError("Total certificate message length is incorrect.");
        log.LogDataLong("totalLen", (long)total);
        log.LogDataLong("msgLen", (long)len);
        return nullptr;
    }
    TlsCertificates *certs = createNewObject();
    if (!certs)
        return nullptr;
    // Releases the half-built object on the error returns below. Successful paths must clear m_obj
    // before returning, or the caller would get a released object.
    RefCountedObjectOwner owner;
    owner.m_obj = certs;
    if (total == 0) {
        log.LogInfo("Warning, no certificates were received!");
        if (detail) {
            log.LogDataLong("numCertificates", 0);
            log.LogInfo("Queueing Certificates message...");
        }
        owner.m_obj = nullptr;
        return certs;
    }
    int index = 0;
    while (r.remaining() > 0) {
        unsigned int certLen = 0;
        if (!r.u24(certLen)) {
            log.LogError("Certificate message too short (1)");
            return nullptr;
        }
        if (certLen > r.remaining()) {
            log.LogError("Certificate message too short (2)");
            return nullptr;
        }
        // Points into body, with no copy made here. The position is taken before skipping, since
        // the TLS 1.3 extensions behind the certificate are checked before it is decoded.
        const unsigned char *der = r.cur();
        r.skip(certLen);
        if (tls13) {
            unsigned int extLen = 0;
            if (!r.u16(extLen)) {
                log.LogError("Certificate message too short (3)");
                return nullptr;
            }
            if (!r.skip(extLen)) {
                log.LogError("Certificate message too short (4)");
                return nullptr;
            }
        }
        VelmoraX509Holder *holder = VelmoraX509Holder::createFromDer(der, certLen, log);
        if (!holder) {
            log.LogError("Failed to parse certificate in Certificate message.");
            return nullptr;
        }
        VelmoraX509 *cert = holder->getX509Ptr();
        if (detail)
            logOneCertificate(*cert, log);
        // index counts entries received, not entries kept, so only the first entry is exempt from
        // this test. If an expired leaf were dropped, the next certificate would move to position
        // 0 and be taken for the leaf.
        if (index > 0 && cert->isCertExpired(log)) {
            log.LogInfo("This root or intermediate root certificate is expired...");
            log.LogInfo("It may be that a newer (non-expired) certificate is already installed on the local system.");
            log.LogInfo("Velmora will try to find and use it.");
            delete holder;
        } else if (!certs->m_certs.appendObject(holder)) {
            // The array owns the holder only after a successful append, so it is freed here.
            delete holder;
            return nullptr;
        }
        ++index;
    }
    if (detail) {
        log.LogDataLong("numCertificates", certs->getNumCertificates());
        log.LogInfo("Queueing Certificates message...");
    }
    owner.m_obj = nullptr;
    return certs;
}

VelmoraX509 *TlsCertificates::getCertificate(int index, LogBase &log)
{
    VelmoraX509 *c = VelmoraX509Holder::getNthX509(m_certs, index);
    if (!c)
        log.LogError("Certificate not available in TlsCertificates object.");
    return c;
}

void TlsCertificates::logCerts(LogBase &log)
{
    LogContextExitor ctx(log, "certificates");
    for (int i = 0; i < m_certs.getSize(); ++i) {
        VelmoraX509 *c = VelmoraX509Holder::getNthX509(m_certs, i);
        if (!c)
            continue;
        LogContextExitor one(log, "certificate");
        XString s;
        if (c->get_SubjectCN(s, log))
            log.LogDataX("CN", s);
        s.clear();
        if (c->get_SerialNumber(s, log))
            log.LogDataX("SerialNumber", s);
        s.clear();
        if (c->get_IssuerCN(s, log))
            log.LogDataX("IssuerCN", s);
        StringBuffer id;
        if (c->getAuthorityKeyIdentifier(id, log) && id.getSize())
            log.LogDataSb("AuthorityKeyIdentifier", id);
        id.clear();
        if (c->getSubjectKeyIdentifier(id, log) && id.getSize())
            log.LogDataSb("SubjectKeyIdentifier", id);
    }
}

// Works forward from position 0, leaving a certificate alone when its neighbour already issued it.
// For example, leaf, root, intermediate: the root did not issue the leaf, so the intermediate
// moves from 2 to 1, giving leaf, intermediate, root. When no issuer is found the order stays as
// it is, and nothing is removed.
void TlsCertificates::sortCertificates(LogBase &log)
{
    (void)log;
    // Failed issuer trials are normal while searching, so their messages are kept out of the
    // caller's log.
    LogNull quiet;
    int n = m_certs.getSize();
    // steps rises together with i, so only the first 25 positions get their issuer placed.
    for (int i = 0, steps = 0; i < n && steps < 25; ++i, ++steps) {
        VelmoraX509 *cert = VelmoraX509Holder::getNthX509(m_certs, i);
        if (!cert)
            continue;
        if (i + 1 < n) {
            VelmoraX509 *next = VelmoraX509Holder::getNthX509(m_certs, i + 1);
            if (next && cert->isIssuedBy(*next, quiet))
                continue;
        } else if (cert->isIssuerSelf(quiet)) {
            continue;
        }
        if (cert->isIssuerSelf(quiet))
            continue;
        // Certificates before this one are already placed; the issuer is looked for after it.
        for (int j = i + 2; j < n; ++j) {
            VelmoraX509 *cand = VelmoraX509Holder::getNthX509(m_certs, j);
            if (cand && cert->isIssuedBy(*cand, quiet)) {
                m_certs.movePtr(j, i + 1);
                break;
            }
        }
    }
}

// Appends to out, which may already hold data, so positions are kept as offsets from its current
// end. requestContext must not be null when tls13 is set and is ignored otherwise. After a false
// return out can hold a partial message that must not be sent.
bool TlsCertificates::buildFromDers(ExtPtrArray &ders, bool tls13, const DataBuffer *requestContext, DataBuffer &out,
                                    LogBase &log)
{
    unsigned int off = beginMessage(kTlsCertificate, out);
    bool ok = true;
    if (tls13)
        ok = appendVector(out, 1, *requestContext);
    unsigned int listOff = out.getSize();
    // Reserves the three-byte list length, filled in below once the entries are written.
    ok = ok && appendU24(out, 0);
    for (int i = 0; ok && i < ders.getSize(); ++i) {
        DataBuffer *der = static_cast<DataBuffer *>(ders.elementAt(i));
        if (!der)
            continue;
        ok = appendVector(out, 3, *der);
        // An empty extension block; the TLS 1.3 form needs these two bytes after each certificate,
        // and parseCertificates reads them.
        if (ok && tls13)
            ok = appendU16(out, 0);
    }
    if (!ok)
        return false;
    // The length excludes its own three bytes. One 1000-byte certificate gives 1003 (00 03 EB), or
    // 1005 in TLS 1.3 with the extension length.
    unsigned int listLen = out.getSize() - listOff - 3;
    if (listLen > 0xFFFFFF)
        return false;
    // Fetched only now, because appending may move the buffer's storage.
    unsigned char *p = out.getData2() + listOff;
    p[0] = (unsigned char)(listLen >> 16);
    p[1] = (unsigned char)(listLen >> 8);
    p[2] = (unsigned char)listLen;
    if (!finishMessage(out, off))
        return false;
    if (log.m_verboseSsl)
        log.LogHex("CertificateSize", out.getSize() - off);
    return true;
}

namespace {

// DER copies of the chain's certificates in order, skipping those that cannot be had.
void chainDers(ExtPtrArray *chain, ExtPtrArray &ders, LogBase &log)
{
    // The copies belong to ders and are freed with it, independently of the chain.
    ders.setOwnsObjects(true);
    if (!chain) {
        if (log.m_verboseSsl)
            log.LogInfo("The client cert chain is NULL.");
        return;
    }
    for (int i = 0; i < chain->getSize(); ++i) {
        VelmoraX509 *c = VelmoraX509Holder::getNthX509(*chain, i);
        if (!c)
            continue;
        DataBuffer *der = DataBuffer::createNewObject();
        if (!der)
            continue;
        c->getCertDer(*der);
        // An empty buffer means the DER was not available. ders takes ownership only when the
        // append succeeds, so otherwise the copy is deleted here.
        if (der->getSize() == 0 || !ders.appendObject(der))
            delete der;
    }
}

} // namespace

// A null chain still yields a complete message, with a list length of zero.
bool TlsCertificates::buildCertificatesMessage(ExtPtrArray *chain, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "buildCertificatesMessage");
    ExtPtrArray ders;
    chainDers(chain, ders, log);
    if (log.m_verboseSsl || log.m_verboseLogging)
        log.LogDataLong("numCerts", ders.getSize());
    return buildFromDers(ders, false, nullptr, out, log);
}

bool TlsCertificates::buildCertificatesMessage13(ExtPtrArray *chain, const DataBuffer *requestContext, DataBuffer &out,
                                                 LogBase &log)
{
    LogContextExitor ctx(log, "buildCertificatesMessage13");
    // Only null is refused. An empty context is valid and is written as a single zero length byte.
    if (!requestContext) {
        log.LogError("Did not previously receive a CertificateRequest handshake message.");
        return false;
    }
    ExtPtrArray ders;
    chainDers(chain, ders, log);
    if (log.m_verboseSsl || log.m_verboseLogging)
        log.LogDataLong("numCerts", ders.getSize());
    return buildFromDers(ders, true, requestContext, out, log);
}

bool TlsCertificates::buildMessage(bool tls13, const DataBuffer &requestContext, DataBuffer &out) const
{
    LogNull quiet;
    ExtPtrArray ders;
    // The cast is needed because chainDers takes a non-const array; it only reads the chain.
    chainDers(const_cast<ExtPtrArray *>(&m_certs), ders, quiet);
    return buildFromDers(ders, tls13, &requestContext, out, quiet);
}

} // namespace velmora
