// TlsCertValidator: pins, chain, path rules, host name and requirement of a server's
// certificates; TlsDefaultTrust: the issuers and anchors a client trusts without a repository.
#include "tls/TlsCertValidator.h"

#include <arpa/inet.h>

#include <cstring>

#include "api/VmSettings.h"
#include "asn1/DerTlv.h"
#include "asn1/DistinguishedName.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringTable.h"
#include "foundation/XString.h"
#include "pki/CertPathBuilder.h"
#include "pki/Certificate.h"
#include "pki/NameConstraints.h"
#include "pki/SystemCerts.h"
#include "pki/TrustedRoots.h"
#include "pki/VelmoraX509.h"
#include "system/VelmoraSysTime.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsSettings.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/MsCertificate.h"

namespace velmora {

namespace {

// Decides whether a TLS peer's certificates are acceptable, and reports a refusal through a reason
// and, on most paths, an alert in Result. For a server, checkServer runs the pin check, then path
// building with the host name check, then the configured requirement, stopping at the first
// failure. Path building goes through CertPathBuilder, which calls back into TlsPathSource for
// issuers and anchors and into checkPath to judge a finished path. Issuers come from the received
// list first, then from a TlsTrustSource, either TlsDefaultTrust or TlsRepositoryTrust. Client
// certificates take the same route with clientUse set, and must also chain to an authority the
// server named.
const char *const kOidKeyUsage = "2.5.29.15";
const char *const kOidSan = "2.5.29.17";
const char *const kOidBasicConstraints = "2.5.29.19";
const char *const kOidExtKeyUsage = "2.5.29.37";
const char *const kOidServerAuth = "1.3.6.1.5.5.7.3.1";
const char *const kOidClientAuth = "1.3.6.1.5.5.7.3.2";

// Extensions whose meaning is enforced here (or that restrict nothing a TLS client checks);
// any other extension marked critical fails the certificate, as RFC 5280 asks.
const char *const kKnownCritical[] = {
    "2.5.29.14",  // subjectKeyIdentifier
    "2.5.29.15",  // keyUsage
    "2.5.29.17",  // subjectAltName
    "2.5.29.18",  // issuerAltName
    "2.5.29.19",  // basicConstraints
    "2.5.29.30",  // nameConstraints (NameConstraints)
    "2.5.29.32",  // certificatePolicies (no policy is required by a TLS client)
    "2.5.29.35",  // authorityKeyIdentifier
    "2.5.29.37",  // extKeyUsage
};

VelmoraX509 *nth(ExtPtrArray &arr, int i) { return VelmoraX509Holder::getNthX509(arr, i); }

// The [3] extensions SEQUENCE of a certificate's DER; false when it has none (or the DER
// cannot be walked, which the caller treats as a fault).
bool extensionsOf(const DataBuffer &der, DerTlv &exts, bool &malformed)
{
    // Preset to true so that the early return below reports a fault. It is cleared once the
    // tbsCertificate has been reached, and set again if the [3] wrapper does not hold a SEQUENCE.
    // A plain false with malformed cleared therefore means a certificate without extensions, which
    // is legal.
    malformed = true;
    DerTlv cert, tbs, wrapper;
    if (!cert.parse(der.getData2(), der.getSize()) || !cert.isSequence() || !cert.child(0, tbs) || !tbs.isSequence())
        return false;
    malformed = false;
    if (!tbs.findChild(DerTlv::kContext, 3, 0, wrapper))
        return false;
    if (!wrapper.child(0, exts) || !exts.isSequence()) {
        malformed = true;
        return false;
    }
    return true;
}

// Fails on a critical extension that is not enforced.
bool criticalExtensionsKnown(VelmoraX509 &cert, LogBase &log)
{
    DataBuffer der;
    cert.getCertDer(der);
    DerTlv exts;
    bool malformed = false;
    // No extensions at all means nothing critical to refuse, so that case passes. A certificate
    // that cannot be walked fails here without a log line of its own; checkPath adds the subject.
    if (!extensionsOf(der, exts, malformed))
        return !malformed;
    unsigned n = exts.numChildren();
    for (unsigned i = 0; i < n; ++i) {
        DerTlv ext, oid, second;
        if (!exts.child(i, ext) || !ext.isSequence() || !ext.child(0, oid))
            return false;
        // The critical flag is a BOOLEAN that defaults to FALSE and is normally left out, in which
        // case the second child is already the OCTET STRING with the value. The tag test tells the
        // two apart, so a missing flag reads as not critical.
        bool critical = ext.child(1, second) && second.isUniversal(1) && second.contentLen() == 1 &&
                        second.content()[0] != 0;
        if (!critical)
            continue;
        bool known = false;
        for (const char *k : kKnownCritical)
            known = known || oid.oidEquals(k);
        // The OID is logged so that a refused certificate can be traced to the extension. Adding
        // an OID to kKnownCritical makes this loop accept it, so its rules must be enforced
        // elsewhere first.
        if (!known) {
            StringBuffer text;
            oid.oidText(text);
            log.LogError("The certificate has an unsupported critical extension.");
            log.LogDataSb("extensionOid", text);
            return false;
        }
    }
    return true;
}

// The fields of a certificate's DER the strict checks look at.
struct TlsStrictFacts {
    // Set as the last step of readStrictFacts, so any early return leaves it false. The other
    // fields may be partly filled by then, which is why checkPath tests this one before it looks
    // at them.
    bool readable = false;
    int version = 1;                 // 1, 2 or 3
    bool duplicateExtension = false;
    bool explicitCurve = false;      // an EC key with specified (not named) curve parameters
    // OID of the first repeated extension found, kept for the log; it has a value only when
    // duplicateExtension is set.
    StringBuffer duplicateOid;
};

// Walks the tbsCertificate field by field in its fixed ASN.1 order, moving one cursor from sibling
// to sibling. It reports facts and refuses nothing itself; checkPath decides what each fact means
// for a certificate's place in the chain.
void readStrictFacts(VelmoraX509 &cert, TlsStrictFacts &f)
{
    DataBuffer der;
    cert.getCertDer(der);
    DerTlv c, tbs, el;
    if (!c.parse(der.getData2(), der.getSize()) || !c.isSequence() || !c.child(0, tbs) || !tbs.isSequence() ||
        !tbs.child(0, el))
        return;
    // The [0] version field is left out of a version 1 certificate, since that is its default. In
    // that case el already stands on the serial number and version keeps its initial 1.
    if (el.is(DerTlv::kContext, 0)) {
        DerTlv v;
        // The encoded version is one less than the version number: content 2 gives version 3.
        // Anything but a one-byte INTEGER from 0 to 2 leaves the certificate unreadable.
        if (!el.child(0, v) || !v.isUniversal(2) || v.contentLen() != 1 || v.content()[0] > 2)
            return;
        f.version = v.content()[0] + 1;
        if (!tbs.nextChild(el, el))
            return;
    }
    // serial, signature, issuer, validity, subject, then the SubjectPublicKeyInfo.
    for (int i = 0; i < 5; ++i)
        if (!tbs.nextChild(el, el))
            return;
    // The cursor started on the serial number, so five steps (signature, issuer, validity,
    // subject, key) have brought it to the SubjectPublicKeyInfo. Whether or not a version field
    // was present, the count is the same because that field was stepped over above.
    DerTlv alg, algOid, params;
    if (!el.isSequence() || !el.child(0, alg) || !alg.isSequence() || !alg.child(0, algOid))
        return;
    // For the EC public key algorithm the parameters must be an OBJECT IDENTIFIER, which names a
    // curve. A SEQUENCE that spells the curve out sets the flag, and so do missing parameters.
    if (algOid.oidEquals("1.2.840.10045.2.1") && (!alg.child(1, params) || !params.isUniversal(6)))
        f.explicitCurve = true;
    while (tbs.nextChild(el, el)) {
        // The optional unique identifiers [1] and [2] may stand between the key and the
        // extensions; they are stepped over.
        if (!el.is(DerTlv::kContext, 3))
            continue;
        DerTlv list, ext, oid;
        // An extensions field that is present but empty, or is not a SEQUENCE, counts as
        // unreadable, so the certificate is refused rather than treated as having none.
        if (!el.child(0, list) || !list.isSequence() || !list.child(0, ext))
            return;
        // Extensions are few: every pair is compared.
        unsigned n = 0;
        do {
            DerTlv other, otherOid;
            // n counts the extensions seen so far, this one included. The limit of 256 bounds the
            // pairwise comparison, whose cost grows with the square of the count; a longer list
            // leaves readable false.
            if (!ext.isSequence() || !ext.child(0, oid) || !oid.isUniversal(6) || ++n > 256)
                return;
            if (list.child(0, other)) {
                // Compares the current extension with the n - 1 before it, restarting from the
                // first child each time. For the third extension n is 3, so k runs over 1 and 2
                // and the first two are compared; the first extension is compared with nothing.
                for (unsigned k = 1; k < n; ++k) {
                    if (other.child(0, otherOid) && otherOid.size() == oid.size() &&
                        memcmp(otherOid.data(), oid.data(), oid.size()) == 0 && !f.duplicateExtension) {
                        f.duplicateExtension = true;
                        oid.oidText(f.duplicateOid);
                    }
                    if (!list.nextChild(other, other))
                        break;
                }
            }
        } while (list.nextChild(ext, ext));
    }
    f.readable = true;
}

// The leaf's subjectAltName entries are well formed for host-name matching: no dNSName with a
// leading full stop (a constraint form, never a host), no iPAddress other than 4 or 16 octets
// (an address with a mask is a constraint form too).
bool leafNamesWellFormed(VelmoraX509 &cert, LogBase &log)
{
    DataBuffer v;
    LogNull quiet;
    // A leaf without the extension is well formed as far as this check goes; matchesHostName later
    // decides what stands in for the names. The quiet log keeps that ordinary case from being
    // reported.
    if (!cert.getExtensionDerDataByOid(kOidSan, v, quiet))
        return true;
    DerTlv names, gn;
    if (!names.parse(v.getData2(), v.getSize()) || !names.isSequence()) {
        log.LogError("The server certificate's subject alternative names cannot be read.");
        return false;
    }
    if (!names.child(0, gn))
        return true;
    do {
        if (gn.is(DerTlv::kContext, 2) && gn.contentLen() != 0 && gn.content()[0] == '.') {
            log.LogError("The server certificate has a DNS name with a leading full stop.");
            return false;
        }
        if (gn.is(DerTlv::kContext, 7) && gn.contentLen() != 4 && gn.contentLen() != 16) {
            log.LogError("The server certificate has an IP address entry that is not one address.");
            return false;
        }
    } while (names.nextChild(gn, gn));
    return true;
}

// basicConstraints: present, cA, and the path length (-1 when absent).
bool basicConstraints(VelmoraX509 &cert, bool &isCa, int &pathLen, LogBase &log)
{
    // The outputs get their defaults before anything can return, so callers may read them even
    // when the extension is absent. An extension that is present but not a SEQUENCE returns true
    // with isCa false, and checkPath then refuses it as an issuer.
    isCa = false;
    pathLen = -1;
    DataBuffer v;
    if (!cert.getExtensionDerDataByOid(kOidBasicConstraints, v, log))
        return false;
    DerTlv seq, f;
    if (!seq.parse(v.getData2(), v.getSize()) || !seq.isSequence())
        return true;
    // Both members are optional, so the index moves on only when the cA BOOLEAN was there. Without
    // it the same position is tested for the path length.
    unsigned at = 0;
    if (seq.child(at, f) && f.isUniversal(1)) {
        isCa = f.contentLen() == 1 && f.content()[0] != 0;
        ++at;
    }
    if (seq.child(at, f) && f.isUniversal(2) && f.contentLen() >= 1 && f.contentLen() <= 2 &&
        (f.content()[0] & 0x80) == 0) {
        // Big-endian value of one or two bytes. Content 00 80 gives 128; the leading zero byte is
        // how DER keeps such a number from reading as negative.
        pathLen = 0;
        for (unsigned i = 0; i < f.contentLen(); ++i)
            pathLen = (pathLen << 8) | f.content()[i];
    }
    return true;
}

// keyUsage bits as a 16-bit value (bit 0x8000 digitalSignature ... 0x0080 decipherOnly);
// false when the certificate has none.
bool keyUsageBits(VelmoraX509 &cert, unsigned &bits, LogBase &log)
{
    bits = 0;
    DataBuffer v;
    if (!cert.getExtensionDerDataByOid(kOidKeyUsage, v, log))
        return false;
    DerTlv bs;
    // The first content byte of a BIT STRING is the count of unused bits, so the usage bits start
    // at index 1. Content 05 A0 gives 0xA000, that is digitalSignature and keyEncipherment. When
    // the value cannot be read bits stays 0 while the result is true, so checkPath sees a
    // certificate that permits nothing.
    if (bs.parse(v.getData2(), v.getSize()) && bs.isUniversal(3) && bs.contentLen() >= 2) {
        bits = (unsigned)bs.content()[1] << 8;
        if (bs.contentLen() >= 3)
            bits |= bs.content()[2];
    }
    return true;
}

// extKeyUsage: false when absent; serverAuth tells whether the purpose (TLS server use unless
// another OID is given) is listed.
bool extKeyUsage(VelmoraX509 &cert, bool &serverAuth, LogBase &log, const char *purpose = kOidServerAuth)
{
    serverAuth = false;
    DataBuffer v;
    if (!cert.getExtensionDerDataByOid(kOidExtKeyUsage, v, log))
        return false;
    DerTlv seq, oid;
    // A present but unreadable list leaves serverAuth false with a true result, which checkPath
    // treats as a purpose not allowed. The listed OIDs are compared with the given purpose alone,
    // so a list holding just the anyExtendedKeyUsage OID does not satisfy it.
    if (seq.parse(v.getData2(), v.getSize()) && seq.isSequence()) {
        unsigned n = seq.numChildren();
        for (unsigned i = 0; i < n; ++i)
            if (seq.child(i, oid) && oid.oidEquals(purpose))
                serverAuth = true;
    }
    return true;
}

// Two certificates are the same when their whole encodings are equal. An empty encoding equals
// nothing, so two certificates that yield no DER do not pass as identical.
bool sameDer(VelmoraX509 &a, VelmoraX509 &b)
{
    DataBuffer da, db;
    a.getCertDer(da);
    b.getCertDer(db);
    return da.getSize() != 0 && da.equals(db);
}

// The subject of candidate is the issuer of cert (DN compared as text with tags).
bool namesIssuer(VelmoraX509 &cert, VelmoraX509 &candidate, LogBase &log)
{
    XString issuer, subject;
    return cert.getDN(false, true, issuer, log, 0) && candidate.getDN(true, true, subject, log, 0) &&
           issuer.getUtf8Sb().equals(subject.getUtf8Sb());
}

// Maps ASCII letters only and does not depend on the locale, as DNS names need; other bytes stay
// as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool equalsNoCase(const char *a, unsigned an, const char *b, unsigned bn)
{
    if (an != bn)
        return false;
    for (unsigned i = 0; i < an; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A host name as compared: without one trailing full stop; false when empty or holding an
// empty label.
bool normalHost(const char *host, unsigned &len)
{
    // The length is returned instead of a shortened string, so callers must use len and not the
    // terminator. For "example.com." len becomes 11 and the text still holds the final full stop.
    len = (unsigned)strlen(host);
    if (len && host[len - 1] == '.')
        --len;
    if (len == 0 || host[0] == '.')
        return false;
    for (unsigned i = 1; i < len; ++i)
        if (host[i] == '.' && host[i - 1] == '.')
            return false;
    return true;
}

// The bytes of an IP literal (4 or 16), or 0 when the text is not one.
unsigned parseIpLiteral(const char *host, unsigned char out[16])
{
    StringBuffer text(host);
    // An IPv6 literal taken from a URL carries brackets, which inet_pton does not accept, so
    // "[::1]" is tried as "::1" and gives 16 bytes.
    if (text.getSize() >= 2 && text.getString()[0] == '[' && text.lastChar() == ']') {
        StringBuffer inner;
        inner.appendN(text.getString() + 1, text.getSize() - 2);
        text.setString(inner);
    }
    if (inet_pton(AF_INET, text.getString(), out) == 1)
        return 4;
    if (inet_pton(AF_INET6, text.getString(), out) == 1)
        return 16;
    return 0;
}

} // namespace

// ------------------------------------------------------------------ TlsDefaultTrust

TlsDefaultTrust::TlsDefaultTrust() : m_useSystemTrust(true)
{
    // Both lists own the holders put in by addDer, so they are freed with this object.
    m_certs.setOwnsObjects(true);
    m_anchors.setOwnsObjects(true);
}

TlsDefaultTrust::~TlsDefaultTrust() {}

static bool addDer(ExtPtrArray &arr, const DataBuffer &der, LogBase &log)
{
    VelmoraX509Holder *h = VelmoraX509Holder::createFromDer(der.getData2(), der.getSize(), log);
    if (!h) {
        log.LogError("Not a certificate.");
        return false;
    }
    // The array owns the holder only once it has been appended, so a failed append must free it
    // here.
    if (!arr.appendObject(h)) {
        delete h;
        return false;
    }
    return true;
}

// Adds a certificate that may serve as a link in a path but is not trusted by itself. To make one
// an anchor, use addAnchorDer, whose list is the one isTrustAnchor compares with.
bool TlsDefaultTrust::addCertificateDer(const DataBuffer &der, LogBase &log) { return addDer(m_certs, der, log); }

bool TlsDefaultTrust::addAnchorDer(const DataBuffer &der, LogBase &log) { return addDer(m_anchors, der, log); }

// Collects possible issuers by name from four places in turn: the added certificates, the added
// anchors, the application's trusted roots and the system root store. The last two are consulted
// only while m_useSystemTrust is set. A name match is just a candidate; signatures and trust are
// settled by the path search.
void TlsDefaultTrust::findIssuerCandidates(VelmoraX509 &cert, ExtPtrArray &out, LogBase &log)
{
    ExtPtrArray *lists[] = {&m_certs, &m_anchors};
    for (ExtPtrArray *list : lists)
        for (int i = 0; i < list->getSize(); ++i) {
            VelmoraX509 *c = nth(*list, i);
            if (c && namesIssuer(cert, *c, log))
                VelmoraX509Holder::appendNewX509Holder(c, out, log);
        }
    if (!m_useSystemTrust)
        return;

    // The application's trusted roots, by the issuer's values-only DN.
    XString issuerDn;
    DataBuffer rootDer;
    bool implicit = true;
    // isTrustedRoot also reports through implicit; the root is added only when that flag comes
    // back false and DER was delivered. The flag starts as true, so a call that leaves it
    // untouched adds nothing.
    if (cert.getDN(false, false, issuerDn, log, 0) &&
        TrustedRoots::isTrustedRoot(issuerDn.getUtf8(), rootDer, implicit, log) && !implicit &&
        rootDer.getSize() != 0) {
        if (log.m_verboseLogging)
            log.LogInfo("Found issuer in TrustedRoots.");
        addDer(out, rootDer, log);
    }

    // The system root store.
    if (!VmSettings::m_trustSystemCaRoots)
        return;
    LogNull quiet;
    CertificateStore *store = CertificateStore::openCertStoreUtf8(true, "ROOT", true, quiet);
    if (!store)
        return;
    DataBuffer der;
    cert.getCertDer(der);
    MsCertificate *ms = MsCertificate::createMsCertFromDer(der.getData2(), der.getSize(), quiet);
    // The store lookup works on its own certificate type, so the certificate is rebuilt from its
    // DER first. If that fails, no lookup takes place and found stays null.
    MsCertificate *found = ms ? store->findIssuer(*ms, quiet) : nullptr;
    DataBuffer foundDer;
    if (found && found->getDEREncodedCert(foundDer, nullptr)) {
        if (log.m_verboseLogging)
            log.LogInfo("Found issuer in the system root store.");
        addDer(out, foundDer, log);
    }
    // The three objects belong to this function. Deleting a null pointer is harmless, so the paths
    // without a match need no branch; the store goes last, after the certificates used with it.
    delete found;
    delete ms;
    delete store;
}

// Explicitly added anchors are matched by their full encoding, so a different certificate with the
// same name or key is not an anchor. They count even when system trust is switched off, which is
// how a client can be limited to its own anchors.
bool TlsDefaultTrust::isTrustAnchor(VelmoraX509 &root, LogBase &log)
{
    for (int i = 0; i < m_anchors.getSize(); ++i) {
        VelmoraX509 *a = nth(m_anchors, i);
        if (a && sameDer(*a, root))
            return true;
    }
    if (!m_useSystemTrust)
        return false;
    // The trusted-root lists and the system store decide for a self-issued certificate.
    return root.verifyCertSignature(nullptr, log);
}

// ------------------------------------------------------------------ TlsRepositoryTrust

TlsRepositoryTrust::TlsRepositoryTrust(SystemCerts *repo) : m_repo(repo)
{
    // A reference is held for the life of this object and given back in the destructor. The
    // repository may be null; the source then offers no candidates.
    if (m_repo)
        m_repo->incRefCount();
}

TlsRepositoryTrust::~TlsRepositoryTrust()
{
    if (m_repo)
        m_repo->decRefCount();
    m_repo = nullptr;
}

void TlsRepositoryTrust::findIssuerCandidates(VelmoraX509 &cert, ExtPtrArray &out, LogBase &log)
{
    if (!m_repo)
        return;
    // The repository works with Certificate objects, so the certificate is wrapped for the call.
    // The wrapper comes with one reference, which is released at the end of the function; an early
    // return added in between would leak it.
    Certificate *c = CertificateHolder::newCertFromX509_refcount1(&cert, log);
    if (!c)
        return;
    // The repository's candidates, as its own chain builder takes them.
    ExtPtrArray found;
    found.setOwnsObjects(true);
    m_repo->findIssuerCandidates(*c, found, log);
    LogNull quiet;
    for (int i = 0; i < found.getSize(); ++i) {
        Certificate *issuer = CertificateHolder::getNthCert(found, i, quiet);
        VelmoraX509 *x = issuer ? issuer->getX509Ptr() : nullptr;
        // Repository results are filtered again with the same name rule as the other sources, so
        // the path search sees candidates of one kind wherever they came from.
        if (x && namesIssuer(cert, *x, log))
            VelmoraX509Holder::appendNewX509Holder(x, out, log);
    }
    c->decRefCount();
}

// The repository supplies issuers but has no say here: being stored in it does not by itself make
// a certificate an anchor.
bool TlsRepositoryTrust::isTrustAnchor(VelmoraX509 &root, LogBase &log) { return root.verifyCertSignature(nullptr, log); }

// ------------------------------------------------------------------ TlsCertValidator

bool TlsCertValidator::checkPinSet(TlsCertificates *certs, XString &pinSet, Result &res, LogBase &log)
{
    // Clears any earlier outcome, so a caller that reuses one Result does not read a stale reason.
    res = Result();
    StringBuffer trimmed(pinSet.getUtf8());
    trimmed.trim2();
    if (trimmed.getSize() == 0) {
        if (log.m_verboseSsl)
            log.LogInfo("The TlsPinSet is empty.");
        // No pins configured means no restriction, so this passes even when the server sent no
        // certificate. White space alone counts as empty.
        return true;
    }
    if (log.m_verboseSsl)
        log.LogDataX("tlsPinSet", pinSet);
    VelmoraX509 *leaf = certs ? nth(certs->m_certs, 0) : nullptr;
    if (!leaf) {
        log.LogError("No server certificate.");
        res.reason = kReasonNoCertForPins;
        res.alert = kAlertHandshakeFailure;
        return false;
    }
    // Pins are held against the leaf alone, the first certificate of the received list. Pinning
    // the key of an intermediate or root therefore does not match.
    if (!leaf->matchesPinSet(pinSet, log)) {
        log.LogError("Server certificate does not match any SPKI fingerprints in the TlsPinSet");
        res.reason = kReasonPinMismatch;
        res.alert = kAlertHandshakeFailure;
        return false;
    }
    return true;
}

namespace {

// The TLS view of a path search: issuers from the received list first, then from the trust
// source; a path is taken when it passes the TLS path rules.
class TlsPathSource : public CertPathSource {
public:
    TlsPathSource(TlsCertificates &certs, TlsTrustSource &trust, const VelmoraSysTime &now, bool clientUse)
        : m_certs(certs), m_trust(trust), m_now(now), m_clientUse(clientUse)
    {
    }
    void findIssuerCandidates(VelmoraX509 &cert, ExtPtrArray &out, LogBase &log) override
    {
        // Starts at 1 because entry 0 is the peer's own certificate, which is not offered as an
        // issuer. The pointer test also keeps a received certificate from being offered as its own
        // issuer.
        for (int i = 1; i < m_certs.m_certs.getSize(); ++i) {
            VelmoraX509 *c = nth(m_certs.m_certs, i);
            if (c && c != &cert && namesIssuer(cert, *c, log))
                VelmoraX509Holder::appendNewX509Holder(c, out, log);
        }
        m_trust.findIssuerCandidates(cert, out, log);
    }
    bool isTrustAnchor(VelmoraX509 &root, LogBase &log) override { return m_trust.isTrustAnchor(root, log); }
    // Lets the path rules take part in the search: a path that fails them is turned down while the
    // builder is still running, instead of being checked after the search has ended.
    bool acceptPath(ExtPtrArray &path, bool, LogBase &log) override
    {
        return TlsCertValidator::checkPath(path, m_now, log, m_clientUse);
    }

private:
    // The references are not owned. The lists, the trust source and the time must outlive this
    // object, which buildChain ensures by using it within a single call.
    TlsCertificates &m_certs;
    TlsTrustSource &m_trust;
    const VelmoraSysTime &m_now;
    bool m_clientUse;
};

} // namespace

bool TlsCertValidator::buildChain(TlsCertificates &certs, TlsTrustSource &trust, const VelmoraSysTime &now,
                                  bool clientUse, ExtPtrArray &chain, bool &reachedAnchor, LogBase &log)
{
    reachedAnchor = false;
    // The chain is an output and is emptied first, so a failure before the search leaves no
    // entries from an earlier use.
    chain.removeAllObjects();
    VelmoraX509 *leaf = nth(certs.m_certs, 0);
    if (!leaf)
        return false;
    TlsPathSource source(certs, trust, now, clientUse);
    CertPathBuilder::Options opt;
    // A path must end at a trust anchor to succeed. The two limits below bound the length of a
    // path and the number of signature checks, so a large set of received certificates cannot make
    // the search run on without end.
    opt.requireAnchor = true;
    opt.maxLength = kMaxChain;
    opt.maxSignatureChecks = kMaxSignatureChecks;
    CertPathBuilder::Outcome outcome;
    bool ok = CertPathBuilder::buildPath(*leaf, source, opt, chain, outcome, log);
    // Copied on failure too: the callers choose between the bad certificate and unknown CA alerts
    // by it.
    reachedAnchor = outcome.reachedAnchor;
    return ok;
}

// Applies the TLS rules to a finished path, ordered from the leaf at index 0 to the anchor at the
// end. Rules on validity, extensions and purpose hold for each certificate; the leaf then has its
// own key usage rules and leaves the loop body early, while the others must qualify as issuers.
// Name constraints come last because they need the whole path. Signatures are not checked here.
bool TlsCertValidator::checkPath(ExtPtrArray &chain, const VelmoraSysTime &now, LogBase &log, bool clientUse)
{
    int n = chain.getSize();
    for (int i = 0; i < n; ++i) {
        VelmoraX509 *c = nth(chain, i);
        XString dn;
        c->getDN(true, true, dn, log, 0);
        if (c->isCertExpiredAt(now, log)) {
            log.LogError("A certificate of the chain is outside its validity period.");
            log.LogDataX("expiredCert", dn);
            return false;
        }
        if (!criticalExtensionsKnown(*c, log)) {
            log.LogDataX("certSubject", dn);
            return false;
        }
        TlsStrictFacts facts;
        readStrictFacts(*c, facts);
        if (!facts.readable) {
            log.LogError("A certificate of the chain cannot be read.");
            log.LogDataX("certSubject", dn);
            return false;
        }
        if (facts.duplicateExtension) {
            log.LogError("A certificate of the chain has the same extension twice.");
            log.LogDataSb("extensionOid", facts.duplicateOid);
            log.LogDataX("certSubject", dn);
            return false;
        }
        if (facts.explicitCurve) {
            log.LogError("A certificate of the chain has an EC key with explicit curve parameters.");
            log.LogDataX("certSubject", dn);
            return false;
        }
        // The leaf and the last certificate are exempt, so in a chain of three just index 1 is
        // tested. An old version 1 root can pass this step, though as an issuer it must still meet
        // the basicConstraints rule below.
        if (i > 0 && i < n - 1 && facts.version < 3) {
            log.LogError("An intermediate certificate of the chain is not a version 3 certificate.");
            log.LogDataX("certSubject", dn);
            return false;
        }
        // A client certificate is not matched against a host name, so the form of its names is not
        // examined.
        if (i == 0 && !clientUse && !leafNamesWellFormed(*c, log)) {
            log.LogDataX("certSubject", dn);
            return false;
        }
        bool serverAuth = false;
        // Applied to the issuers as well as the leaf: a CA whose extended key usage lists other
        // purposes cannot stand above a TLS certificate. A certificate without the extension is
        // not restricted.
        if (extKeyUsage(*c, serverAuth, log, clientUse ? kOidClientAuth : kOidServerAuth) && !serverAuth) {
            log.LogError(clientUse ? "The certificate's extended key usage does not allow TLS client authentication."
                                   : "The certificate's extended key usage does not allow TLS server authentication.");
            log.LogDataX("certSubject", dn);
            return false;
        }
        unsigned ku = 0;
        bool hasKu = keyUsageBits(*c, ku, log);
        // With n equal to 1 the leaf is its own anchor, and self-signed certificates often carry
        // the CA flag, so the rule applies only when something else issued it. 0x0400 is the
        // keyCertSign bit.
        if (i == 0 && n > 1) {
            // An end-entity certificate issued by a CA may not be a CA itself.
            bool leafCa = false;
            int leafPathLen = -1;
            if ((basicConstraints(*c, leafCa, leafPathLen, log) && leafCa) || (hasKu && (ku & 0x0400) != 0)) {
                log.LogError(clientUse ? "The client certificate is a CA certificate (cA or keyCertSign)."
                                       : "The server certificate is a CA certificate (cA or keyCertSign).");
                log.LogDataX("certSubject", dn);
                return false;
            }
        }
        if (i == 0) {
            // A client signs its CertificateVerify (digitalSignature); for a server
            // digitalSignature, keyEncipherment or keyAgreement serve one key exchange or another.
            if (clientUse && hasKu && (ku & 0x8000) == 0) {
                log.LogError("The client certificate's key usage does not allow signing.");
                log.LogDataX("certSubject", dn);
                return false;
            }
            // 0xA800 is 0x8000 digitalSignature, 0x2000 keyEncipherment and 0x0800 keyAgreement;
            // one of them is enough. A certificate without the extension passes, as the absence of
            // key usage restricts nothing.
            if (hasKu && (ku & 0xA800) == 0) {
                log.LogError("The server certificate's key usage does not allow TLS server use.");
                log.LogDataX("certSubject", dn);
                return false;
            }
            continue;
        }
        bool isCa = false;
        int pathLen = -1;
        // An absent extension fails as well as a cleared cA flag, and this includes the root at
        // the end of the path.
        if (!basicConstraints(*c, isCa, pathLen, log) || !isCa) {
            log.LogError("An issuer of the chain is not a certification authority.");
            log.LogDataX("certSubject", dn);
            return false;
        }
        if (hasKu && (ku & 0x0400) == 0) {
            log.LogError("An issuer of the chain may not sign certificates (no keyCertSign).");
            log.LogDataX("certSubject", dn);
            return false;
        }
        if (pathLen >= 0) {
            // Intermediates below this issuer, not counting the leaf nor self-issued ones.
            int below = 0;
            // With leaf, A, B and root at 0 to 3, the root has A and B below it, so below is 2 and
            // a path length of 1 refuses the chain. For A at index 1 the loop does not run, so a
            // path length of 0 is met there.
            for (int j = 1; j < i; ++j)
                if (!nth(chain, j)->isIssuerSelf(log))
                    ++below;
            if (below > pathLen) {
                log.LogError("The path length constraint of an issuer is exceeded.");
                log.LogDataX("certSubject", dn);
                log.LogDataLong("pathLenConstraint", pathLen);
                return false;
            }
        }
    }
    // The name constraints of every CA over the certificates below it.
    VelmoraX509 *path[kMaxChain + 1];
    // Must come before the copy below: path has room for kMaxChain + 1 entries and n comes from
    // the caller's array.
    if (n > kMaxChain + 1)
        return false;
    for (int i = 0; i < n; ++i)
        path[i] = nth(chain, i);
    if (!NameConstraints::checkChain(path, n, log))
        return false;
    if (log.m_verboseLogging)
        log.LogInfo("All certificate signatures verified.");
    return true;
}

// Builds a path to a trust anchor for the server's leaf, then applies the self-signed setting and
// the host name check. A null atUtc means the present time; passing a time judges validity as of
// that moment.
bool TlsCertValidator::validateServerCerts(TlsCertificates *certs, const char *hostName, TlsTrustSource &trust,
                                           const VelmoraSysTime *atUtc, Result &res, LogBase &log)
{
    LogContextExitor ctx(log, "validateCerts");
    res = Result();
    if (!certs || certs->getNumCertificates() == 0 || !nth(certs->m_certs, 0)) {
        log.LogError("No server certificate is available.");
        res.reason = kReasonNoServerCert;
        res.alert = kAlertCertificateUnknown;
        return false;
    }
    VelmoraSysTime now;
    if (atUtc)
        now.copyFrom(*atUtc);
    else
        now.getCurrentGmt();

    // Set ahead of the steps below, so their failures need to fill in just the alert. It must be
    // cleared again before success is returned.
    res.reason = kReasonValidation;
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reachedAnchor = false;
    if (!buildChain(*certs, trust, now, false, chain, reachedAnchor, log)) {
        // A path that reached a trusted root but broke a path rule is a bad certificate; no
        // path to a trusted root at all is an unknown CA.
        log.LogError("SSL server certificate verification failed.");
        res.alert = reachedAnchor ? kAlertBadCertificate : kAlertUnknownCa;
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataLong("chainLength", chain.getSize());
    // A chain of one means the leaf itself was accepted as the anchor, which is what self-signed
    // means here. The setting overrides that trust.
    if (VmSettings::m_rejectSelfSignedCerts && chain.getSize() == 1) {
        log.LogError("Rejecting self-signed SSL/TLS server certificate because TrustedRoots.RejectSelfSigned is true.");
        res.alert = kAlertBadCertificate;
        return false;
    }
    // The name is compared only when the caller gives a non-empty one. The chain comes first, so a
    // host name mismatch is reported only for a certificate that is already trusted.
    if (hostName && *hostName && !matchesHostName(*nth(chain, 0), hostName, log)) {
        log.LogError("The server certificate does not match the host name.");
        log.LogData("hostName", hostName);
        log.LogError("SSL server certificate verification failed.");
        res.alert = kAlertBadCertificate;
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Server certificate is verified.");
    res.reason = 0;
    return true;
}

// Compares a host with one name of a certificate, ignoring ASCII case and one trailing full stop
// on either side. A wildcard stands for exactly one whole label on the left; partial forms such as
// "w*.example.com" match nothing.
bool TlsCertValidator::matchesDnsPattern(const char *pattern, unsigned patternLen, const char *host)
{
    unsigned hostLen = 0;
    if (!pattern || !host || !normalHost(host, hostLen))
        return false;
    if (patternLen && pattern[patternLen - 1] == '.')
        --patternLen;
    // The pattern comes with a length and need not end in a zero byte. One inside it is refused,
    // so the name cannot read as a shorter one wherever it is handled as a C string.
    if (patternLen == 0 || memchr(pattern, 0, patternLen))
        return false;
    const char *star = (const char *)memchr(pattern, '*', patternLen);
    if (!star)
        return equalsNoCase(pattern, patternLen, host, hostLen);
    // Only "*." as the whole first label, one star, and two labels after it.
    if (star != pattern || patternLen < 2 || pattern[1] != '.' || memchr(pattern + 1, '*', patternLen - 1))
        return false;
    const char *rest = pattern + 1;  // ".example.com"
    unsigned restLen = patternLen - 1;
    // Two labels must follow the star: for "*.com" rest is ".com" and no further full stop is
    // found, so it is refused. The second test catches "*.com..", which still ends in a full stop
    // after one was removed.
    if (!memchr(rest + 1, '.', restLen - 1) || rest[restLen - 1] == '.')
        return false;
    const char *dot = (const char *)memchr(host, '.', hostLen);
    if (!dot || dot == host)
        return false;
    unsigned tailLen = hostLen - (unsigned)(dot - host);
    return equalsNoCase(dot, tailLen, rest, restLen);
}

bool TlsCertValidator::matchesHostName(VelmoraX509 &cert, const char *hostName, LogBase &log)
{
    LogContextExitor ctx(log, "matchHostName");
    unsigned char ip[16];
    // A non-zero length marks the host as an address, and from then on only iPAddress entries can
    // match; DNS names and the common name are left out.
    unsigned ipLen = parseIpLiteral(hostName, ip);

    bool anyDns = false;
    DataBuffer v;
    if (cert.getExtensionDerDataByOid(kOidSan, v, log)) {
        DerTlv names, gn;
        if (!names.parse(v.getData2(), v.getSize()) || !names.isSequence()) {
            // A name list that cannot be read matches nothing (and never lets the CN stand in).
            log.LogError("The certificate's subject alternative names cannot be read.");
            return false;
        }
        {
            unsigned n = names.numChildren();
            for (unsigned i = 0; i < n; ++i) {
                if (!names.child(i, gn) || gn.tagClass() != DerTlv::kContext)
                    continue;
                if (gn.tag() == 2 && !gn.constructed()) {
                    // Noted even when the name does not match, because the presence of a DNS name
                    // rules out the common name below.
                    anyDns = true;
                    if (!ipLen && matchesDnsPattern((const char *)gn.content(), gn.contentLen(), hostName)) {
                        if (log.m_verboseLogging)
                            log.LogInfo("The host name matches a DNS name of the certificate.");
                        return true;
                    }
                } else if (gn.tag() == 7 && !gn.constructed() && ipLen && gn.contentLen() == ipLen &&
                           memcmp(gn.content(), ip, ipLen) == 0) {
                    if (log.m_verboseLogging)
                        log.LogInfo("The IP address matches an IP address of the certificate.");
                    return true;
                }
            }
        }
    }
    // The common name is a fallback for certificates with no DNS names at all. A list holding,
    // say, just e-mail names still allows it, but it is not used for an address.
    if (ipLen || anyDns)
        return false;
    // No DNS name in the certificate: its common name stands for the host name.
    XString cn;
    if (cert.get_SubjectCN(cn, log) && cn.getSizeUtf8() != 0) {
        StringBuffer &s = cn.getUtf8Sb_rw();
        if (matchesDnsPattern(s.getString(), s.getSize(), hostName))
            return true;
    }
    return false;
}

// Matches a requirement value, not a host name: "*" may stand anywhere, covers full stops too, and
// may be empty. Letters are compared with case. Use matchesDnsPattern for host names, where a
// wildcard is held to one label.
bool TlsCertValidator::matchesWildcardDomain(const char *value, const char *pattern)
{
    if (!pattern || !value)
        return false;
    // Iterative glob with one backtrack point: "*" stands for any run of characters.
    const char *v = value, *p = pattern, *starP = nullptr, *starV = nullptr;
    while (*v) {
        // The star is tested before equal characters, so one in the pattern stays a wildcard even
        // when the value holds a star at that place. Its position and the current value position
        // become the place to return to.
        if (*p == '*') {
            starP = p++;
            starV = v;
        } else if (*p && *p == *v) {
            ++p;
            ++v;
        } else if (starP) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // With "a.b.com" and "*.com" the star first tries nothing, then "a", where "." fits
            // but "b" is not "c", and ends up covering "a.b". Going back to the latest star is
            // enough, as earlier ones need not change.
            p = starP + 1;
            v = ++starV;
        } else {
            break;
        }
    }
    if (!*v) {
        // The value is used up, so what is left of the pattern must be stars, each standing for
        // nothing.
        while (*p == '*')
            ++p;
        if (!*p)
            return true;
    }
    // Lets "*.example.com" match the bare "example.com", which the glob refuses because it needs
    // the full stop.
    return pattern[0] == '*' && pattern[1] == '.' && strcmp(value, pattern + 2) == 0;
}

bool TlsCertValidator::checkRequirement(TlsCertificates *certs, XString &name, XString &value, Result &res,
                                        LogBase &log)
{
    LogContextExitor ctx(log, "checkServerCertRequirement");
    res = Result();
    VelmoraX509 *leaf = certs ? nth(certs->m_certs, 0) : nullptr;
    if (!leaf) {
        log.LogError("No server cert.");
        res.reason = kReasonNoServerCert;
        return false;
    }
    // Both halves are needed to state a requirement; with either one empty there is nothing to
    // check. The test for a leaf comes first, so a missing certificate fails even then.
    if (name.isEmpty() || value.isEmpty())
        return true;
    log.LogDataX("reqName", name);
    log.LogDataX("reqValue", value);
    const char *pattern = value.getUtf8();
    XString got;
    bool read = false, match = false;
    const char *logName = nullptr;
    StringBuffer nm(name.getUtf8());
    if (nm.equalsIgnoreCase("SAN")) {
        logName = "SAN";
        read = leaf->getRfc822Name(got, log);
        if (read) {
            // Each comma-separated name on its own.
            const char *p = got.getUtf8();
            // Stops at the first name that fits. For "a.com, b.com" the pieces are "a.com" and "
            // b.com", and trimming removes the space so that the pattern can match from the first
            // character.
            while (*p && !match) {
                const char *comma = strchr(p, ',');
                StringBuffer one;
                one.appendN(p, comma ? (unsigned)(comma - p) : (unsigned)strlen(p));
                one.trim2();
                if (matchesWildcardDomain(one.getString(), pattern)) {
                    match = true;
                    log.LogDataSb("sanMatched", one);
                }
                // After the last name p moves to the terminating zero, which ends the loop.
                p = comma ? comma + 1 : p + strlen(p);
            }
        }
    } else if (nm.equalsIgnoreCase("SubjectDN") || nm.equalsIgnoreCase("IssuerDN")) {
        bool subject = nm.equalsIgnoreCase("SubjectDN");
        logName = subject ? "subjectDN" : "issuerDN";
        read = leaf->getDN(subject, true, got, log, 0);
    } else if (nm.equalsIgnoreCase("SubjectCN")) {
        logName = "subjectCN";
        read = leaf->get_SubjectCN(got, log);
    } else if (nm.equalsIgnoreCase("IssuerCN")) {
        logName = "issuerCN";
        read = leaf->get_IssuerCN(got, log);
    } else {
        log.LogInfo("SSL server cert matches the requirement.");
        return true;
    }
    // A value that cannot be read counts as a failed requirement, not as a missing one.
    if (!read) {
        log.LogError(nm.equalsIgnoreCase("SAN") ? "Failed to get SAN (Subject Alternative Name)"
                                                : "Failed to get the certificate value of the requirement");
        res.reason = kReasonRequirement;
        return false;
    }
    // The alternative names were already compared one by one above; the other values are compared
    // as a whole, so a pattern for a full DN usually needs stars around the part of interest.
    if (!nm.equalsIgnoreCase("SAN"))
        match = matchesWildcardDomain(got.getUtf8(), pattern);
    if (!match) {
        log.LogDataX(logName, got);
        log.LogError("SSL server requirement does not match.");
        res.reason = kReasonRequirement;
        return false;
    }
    log.LogInfo("SSL server cert matches the requirement.");
    return true;
}

// Runs the server checks in order and stops at the first failure. Each step resets res on entry,
// so it describes the last step that ran. The pins and the requirement are checked whether or not
// RequireSslCertVerify is set, while path and host name depend on it.
bool TlsCertValidator::checkServer(_clsTls &settings, TlsCertificates *certs, const char *hostName,
                                   TlsTrustSource &trust, Result &res, LogBase &log)
{
    XString pins, reqName, reqValue;
    settings.get_TlsPinSet(pins);
    if (!checkPinSet(certs, pins, res, log))
        return false;
    if (!settings.get_RequireSslCertVerify()) {
        if (log.m_verboseLogging) {
            log.LogInfo("Not verifying server certificate...");
            log.LogInfo("Set the RequireSslCertVerify property to enable verification.");
        }
    } else if (!validateServerCerts(certs, hostName, trust, nullptr, res, log)) {
        return false;
    }
    reqName.copyFromX(settings.m_certReqName);
    reqValue.copyFromX(settings.m_certReqValue);
    return checkRequirement(certs, reqName, reqValue, res, log);
}


// Checks a client's certificate on the server side: a path valid for client use must reach an
// anchor, and an issuer in it must be in acceptableCAs. The leaf does not count as an issuer, so a
// chain of one is refused, and so is any chain when the list is empty.
bool TlsCertValidator::validateClientCerts(TlsCertificates *certs, _vmStringTable &acceptableCAs,
                                           TlsTrustSource &trust, Result &res, LogBase &log)
{
    LogContextExitor ctx(log, "validateClientCerts");
    res = Result();
    res.reason = kReasonClientCert;
    // The preset reason and alert describe a failure, so each refusal below changes only what
    // differs, and the one successful return must clear them.
    res.alert = kAlertBadCertificate;
    if (!certs || certs->getNumCertificates() == 0 || !nth(certs->m_certs, 0)) {
        log.LogError("The server requires a valid client certificate, but the client provided none.");
        res.alert = kAlertHandshakeFailure;
        return false;
    }
    VelmoraSysTime now;
    now.getCurrentGmt();
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reachedAnchor = false;
    if (!buildChain(*certs, trust, now, true, chain, reachedAnchor, log)) {
        res.alert = reachedAnchor ? kAlertBadCertificate : kAlertUnknownCa;
        return false;
    }
    // Some certification authority of the verified chain must be one the server named.
    for (int i = 1; i < chain.getSize(); ++i) {
        XString dn;
        StringBuffer key;
        // Names are compared through keys made by the same function on both sides, not as raw
        // text. An issuer whose name gives no key is passed over, and the search goes on with the
        // next one.
        if (!nth(chain, i)->getDN(true, true, dn, log, 0) ||
            !DistinguishedName::toVmCanonHashKey(dn.getUtf8(), key, log))
            continue;
        for (int j = 0; j < acceptableCAs.numStrings(); ++j) {
            StringBuffer name, nameKey;
            if (acceptableCAs.getStringUtf8((unsigned)j, name) &&
                DistinguishedName::toVmCanonHashKey(name.getString(), nameKey, log) && nameKey.equals(key)) {
                if (log.m_verboseSsl)
                    log.LogDataX("acceptableCA", dn);
                // Removes the preset failure values before success is reported.
                res = Result();
                return true;
            }
        }
    }
    log.LogError("The client certificate was not issued by an acceptable certificate authority.");
    res.alert = kAlertUnknownCa;
    return false;
}

} // namespace velmora
