/*
 * Decides whether an ordered certificate chain, leaf first and root last, obeys the path rules of
 * RFC 5280 at a given time. For each certificate, readFacts decodes the extensions from the DER
 * into a Facts record, and checkPathAt judges that record together with validity dates, CA status,
 * path length and name chaining. The first broken rule ends the check through fault, which logs
 * the reason and the subject. Name constraints come last, over the whole chain. Signatures are not
 * verified in these steps.
 */
#include "pki/CertPathChecks.h"

#include <cstring>

#include "asn1/DerTlv.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/VelmoraSysTime.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/NameConstraints.h"

namespace velmora {

namespace {

// The extensions RFC 5280 defines for certificates, which may be critical.
const char *const kRecognised[] = {
    "2.5.29.14",  // subjectKeyIdentifier
    "2.5.29.15",  // keyUsage
    "2.5.29.17",  // subjectAltName
    "2.5.29.18",  // issuerAltName
    "2.5.29.19",  // basicConstraints
    "2.5.29.30",  // nameConstraints
    "2.5.29.31",  // cRLDistributionPoints
    "2.5.29.32",  // certificatePolicies
    "2.5.29.33",  // policyMappings
    "2.5.29.35",  // authorityKeyIdentifier
    "2.5.29.36",  // policyConstraints
    "2.5.29.37",  // extKeyUsage
    "2.5.29.46",  // freshestCRL
    "2.5.29.54",  // inhibitAnyPolicy
};

// KeyUsage bits are numbered from the most significant one, so bit 5 is 0x80 >> 5 = 0x04.
const unsigned char kKeyCertSign = 0x04;  // bit 5 of the first KeyUsage byte

// What one certificate's extensions say. The defaults matter: readable starts false, so a
// certificate that fails to parse is refused, and pathLen -1 means no limit, while 0 is a real
// limit that allows no intermediates below. unknownCritical keeps the OID text of the first
// unrecognised critical extension.
struct Facts {
    bool readable = false;
    bool hasExtensions = false;
    bool hasBasicConstraints = false;
    bool ca = false;
    long pathLen = -1;
    bool hasKeyUsage = false;
    unsigned char keyUsage0 = 0;
    StringBuffer unknownCritical;
};

// Decodes the SEQUENCE inside the extension's OCTET STRING. Both members are optional: without the
// BOOLEAN, ca stays false, and without the INTEGER, pathLen stays -1. For example, 30 06 01 01 FF
// 02 01 00 gives ca true and pathLen 0.
bool readBasicConstraints(const DerTlv &value, Facts &f)
{
    DerTlv seq;
    if (!seq.parse(value.content(), value.contentLen()) || !seq.isSequence())
        return false;
    f.hasBasicConstraints = true;
    DerTlv b;
    if (seq.findChild(DerTlv::kUniversal, 1, 0, b) && b.contentLen() == 1)
        f.ca = b.content()[0] != 0;
    DerTlv n;
    if (seq.findChild(DerTlv::kUniversal, 2, 0, n)) {
        // Refuses empty, negative and over-long integers. Four bytes with the top bit clear reach
        // at most 0x7FFFFFFF, so the loop below cannot overflow even a 32-bit long.
        if (n.contentLen() == 0 || n.contentLen() > 4 || (n.content()[0] & 0x80))
            return false;
        long v = 0;
        for (unsigned i = 0; i < n.contentLen(); ++i)
            v = (v << 8) | n.content()[i];
        f.pathLen = v;
    }
    return true;
}

bool readKeyUsage(const DerTlv &value, Facts &f)
{
    DerTlv bits;
    if (!bits.parse(value.content(), value.contentLen()) || !bits.isUniversal(3) || bits.contentLen() < 1)
        return false;
    f.hasKeyUsage = true;
    // The first content byte of a BIT STRING counts unused bits, so the flags start at the second:
    // content 01 06 gives 0x06, which includes keyCertSign. With no flag byte the value is 0,
    // which permits nothing.
    f.keyUsage0 = bits.contentLen() > 1 ? bits.content()[1] : 0;
    return true;
}

bool recognised(const DerTlv &oid)
{
    for (const char *r : kRecognised)
        if (oid.oidEquals(r))
            return true;
    return false;
}

// Reads the extension facts straight from the certificate's DER.
void readFacts(Certificate &c, Facts &f)
{
    DataBuffer der;
    c.getDEREncodedCert(der);
    DerTlv cert, tbs, wrap, list;
    if (!cert.parse(der.getData2(), der.getSize()) || !cert.findSequence(0, tbs))
        return;
    f.readable = true;
    // Extensions sit under the explicit context tag 3. Without them the certificate is still
    // readable, and hasExtensions stays false, which the version 1 root exception in checkPathAt
    // relies on.
    if (!tbs.findChild(DerTlv::kContext, 3, 0, wrap))
        return;
    f.hasExtensions = true;
    if (!wrap.findSequence(0, list)) {
        f.readable = false;
        return;
    }
    DerTlv ext;
    if (!list.child(0, ext))
        return;
    do {
        DerTlv oid, crit, value;
        if (!ext.child(0, oid) || !oid.isUniversal(6) || !ext.findChild(DerTlv::kUniversal, 4, 0, value)) {
            f.readable = false;
            return;
        }
        // The critical flag defaults to false in DER, so a missing BOOLEAN means not critical.
        bool critical = ext.findChild(DerTlv::kUniversal, 1, 0, crit) && crit.contentLen() == 1 && crit.content()[0];
        bool ok = true;
        if (oid.oidEquals("2.5.29.19"))
            ok = readBasicConstraints(value, f);
        else if (oid.oidEquals("2.5.29.15"))
            ok = readKeyUsage(value, f);
        // One malformed extension makes the whole certificate unreadable, so that a limit it was
        // meant to set is not silently dropped.
        if (!ok) {
            f.readable = false;
            return;
        }
        if (critical && !recognised(oid) && f.unknownCritical.getSize() == 0)
            oid.oidText(f.unknownCritical);
    } while (list.nextChild(ext, ext));
}

// DN text compared without regard to ASCII case, runs of white space inside a value and white
// space around a value (next to "=" and ",").
void normalise(const char *s, StringBuffer &out)
{
    out.clear();
    bool space = false;
    for (; *s; ++s) {
        char ch = *s;
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            // White space is only remembered here and written before the next character if that
            // still needs it, so leading and trailing runs vanish: " CN = Foo   Bar , O=X" becomes
            // "cn=foo bar,o=x".
            space = out.getSize() != 0;
            continue;
        }
        unsigned n = out.getSize();
        char last = n ? out.getString()[n - 1] : 0;
        if (space && ch != ',' && ch != '=' && last != ',' && last != '=')
            out.appendChar(' ');
        space = false;
        if (ch >= 'A' && ch <= 'Z')
            ch = (char)(ch - 'A' + 'a');
        out.appendChar(ch);
    }
}

// Compares the raw DER names first and falls back to normalised text, since equal names may be
// encoded with different string types. Empty results never count as a match, so two failed reads
// do not chain.
bool namesChain(Certificate &child, Certificate &issuer, LogBase &log)
{
    DataBuffer a, b;
    child.getPartDer(0, a, log);
    issuer.getPartDer(1, b, log);
    if (a.getSize() != 0 && a.equals(b))
        return true;
    XString ia, sb;
    if (!child.getIssuerDN(ia, log) || !issuer.getSubjectDN(sb, log))
        return false;
    StringBuffer na, nb;
    normalise(ia.getUtf8(), na);
    normalise(sb.getUtf8(), nb);
    return na.getSize() != 0 && na.equals(nb);
}

// Always returns false, so a caller can log and fail in one statement.
bool fault(Certificate &c, const char *text, LogBase &log)
{
    log.LogError(text);
    XString dn;
    LogNull quiet;
    c.getSubjectDN(dn, quiet);
    log.LogDataX("certSubject", dn);
    return false;
}

} // namespace

bool CertPathChecks::checkPath(Certificate *const *chain, int n, LogBase &log)
{
    // One clock reading serves the whole chain, so all certificates are judged at the same moment.
    VelmoraSysTime now;
    now.getCurrentGmt();
    return checkPathAt(chain, n, now, log);
}

bool CertPathChecks::checkPathAt(Certificate *const *chain, int n, const VelmoraSysTime &nowUtc, LogBase &log)
{
    LogContextExitor ctx(log, "checkCertPath");
    if (!chain || n <= 0)
        return false;
    LogNull quiet;
    // Non-self-issued intermediates between the leaf and the certificate being looked at.
    long intermediates = 0;
    for (int i = 0; i < n; ++i) {
        Certificate *c = chain[i];
        if (!c)
            return false;
        VelmoraX509 *x = c->getX509Ptr();
        if (!x)
            return fault(*c, "The certificate could not be read.", log);
        if (x->isCertExpiredAt(nowUtc, quiet))
            return fault(*c, "The certificate is expired or not yet valid.", log);
        Facts f;
        readFacts(*c, f);
        if (!f.readable)
            return fault(*c, "The certificate extensions could not be read.", log);
        // RFC 5280 requires refusal here: a critical extension that is not understood may restrict
        // the certificate in ways these checks would miss.
        if (f.unknownCritical.getSize() != 0) {
            log.LogDataSb("criticalExtension", f.unknownCritical);
            return fault(*c, "The certificate has an unrecognised critical extension.", log);
        }
        bool selfIssued = c->isIssuerSelf(quiet);
        if (i > 0) {
            // Version 1 certificates cannot carry basicConstraints, so a self-issued one without
            // extensions is accepted as an issuer, but only in the last position.
            bool v1Root = i == n - 1 && selfIssued && !f.hasExtensions;
            if (!v1Root && !(f.hasBasicConstraints && f.ca))
                return fault(*c, "The issuer is not a CA certificate (basicConstraints cA is not true).", log);
            // Key usage restricts only when present; an issuer without the extension passes.
            if (f.hasKeyUsage && !(f.keyUsage0 & kKeyCertSign))
                return fault(*c, "The issuer's key usage does not allow certificate signing.", log);
            // Tested before this certificate is counted, so it never counts itself. In leaf, A, B,
            // root, with neither A nor B self-issued, the count is 0 at A, 1 at B and 2 at the
            // root, so a pathLen of 0 on B fails, as does 1 on the root.
            if (f.pathLen >= 0 && intermediates > f.pathLen)
                return fault(*c, "The issuer's path length constraint is exceeded.", log);
            if (!selfIssued)
                ++intermediates;
        }
        if (i + 1 < n && !namesChain(*c, *chain[i + 1], quiet))
            return fault(*c, "The issuer name does not match the subject of the issuing certificate.", log);
    }
    return checkNameConstraints(chain, n, log);
}

bool CertPathChecks::checkNameConstraints(Certificate *const *chain, int n, LogBase &log)
{
    if (!chain || n <= 0)
        return false;
    VelmoraX509 *xs[kMaxPath];
    // Must come before the loop, which fills a fixed array of kMaxPath entries.
    if (n > kMaxPath) {
        log.LogError("The certificate path is too long to check.");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        xs[i] = chain[i] ? chain[i]->getX509Ptr() : nullptr;
        if (!xs[i])
            return false;
    }
    return NameConstraints::checkChain(xs, n, log);
}

} // namespace velmora
