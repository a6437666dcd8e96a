// CertPathBuilder: the depth-first search for a certification path, with its loop rule, the
// trust anchors tried first and the work bound.
#include "pki/CertPathBuilder.h"

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"

namespace velmora {

namespace {

VelmoraX509 *nth(ExtPtrArray &arr, int i) { return VelmoraX509Holder::getNthX509(arr, i); }

bool sameDer(VelmoraX509 &a, VelmoraX509 &b)
{
    if (&a == &b)
        return true;
    DataBuffer da, db;
    a.getCertDer(da);
    b.getCertDer(db);
    return da.getSize() != 0 && da.equals(db);
}

// The same CA: the same subject name and the same public key (RFC 4158 section 5.2), whoever
// signed the certificate.
bool sameSubjectAndKey(VelmoraX509 &a, VelmoraX509 &b)
{
    if (sameDer(a, b))
        return true;
    LogNull quiet;
    XString sa, sb;
    DataBuffer ka, kb;
    return a.getDN(true, true, sa, quiet, 0) && b.getDN(true, true, sb, quiet, 0) &&
           sa.getUtf8Sb().equals(sb.getUtf8Sb()) && a.getSpkiDer(ka, quiet) && b.getSpkiDer(kb, quiet) &&
           ka.getSize() != 0 && ka.equals(kb);
}

bool onPath(ExtPtrArray &path, VelmoraX509 &c)
{
    for (int j = 0; j < path.getSize(); ++j) {
        VelmoraX509 *p = nth(path, j);
        if (p && sameSubjectAndKey(*p, c))
            return true;
    }
    return false;
}

} // namespace

struct CertPathBuilder::Search {
    CertPathSource &source;
    const Options &opt;
    Outcome &outcome;
    int signatureChecksLeft;

    // Counts one signature check; false (logged once) when the bound is spent.
    bool spend(LogBase &log)
    {
        if (--signatureChecksLeft >= 0)
            return true;
        if (!outcome.exhausted)
            log.LogError("Too many candidate certificate paths to try.");
        outcome.exhausted = true;
        return false;
    }
};

bool CertPathBuilder::buildPath(VelmoraX509 &start, CertPathSource &source, const Options &opt, ExtPtrArray &path,
                                Outcome &outcome, LogBase &log)
{
    outcome = Outcome();
    path.removeAllObjects();
    if (!VelmoraX509Holder::appendNewX509Holder(&start, path, log))
        return false;
    Search s{source, opt, outcome, opt.maxSignatureChecks};
    if (extend(s, path, log))
        return true;
    path.removeAllObjects();
    return false;
}

bool CertPathBuilder::extend(Search &s, ExtPtrArray &path, LogBase &log)
{
    VelmoraX509 *cur = nth(path, path.getSize() - 1);
    if (!cur)
        return false;
    LogContextExitor ctx(log, "validatingCert");
    XString dn;
    cur->getDN(true, true, dn, log, 0);
    if (log.m_verboseLogging)
        log.LogDataX("subjectDN", dn);
    LogNull quiet;

    // A self-signed certificate ends the path. A self-issued one its own key did not sign goes
    // on to its issuer.
    if (cur->isIssuerSelf(quiet) && cur->isSelfSigned(quiet)) {
        s.outcome.reachedRoot = true;
        bool trusted = s.source.isTrustAnchor(*cur, log);
        if (!trusted && s.opt.requireAnchor) {
            log.LogError("The chain ends at a self-signed certificate that is not a trusted root.");
            log.LogDataX("untrustedRoot", dn);
            return false;
        }
        if (trusted) {
            if (log.m_verboseLogging)
                log.LogInfo("This certificate is a trusted root.");
            s.outcome.reachedAnchor = true;
        }
        if (!s.source.acceptPath(path, trusted, log))
            return false;
        s.outcome.trustedRoot = trusted;
        return true;
    }
    if (path.getSize() >= s.opt.maxLength) {
        log.LogError("The chain of authentication is too long.");
        return false;
    }

    ExtPtrArray candidates;
    candidates.setOwnsObjects(true);
    s.source.findIssuerCandidates(*cur, candidates, log);

    // Drop what cannot extend this path: null slots, repeats of an earlier candidate, and the
    // certificates (by subject and key) already on it.
    for (int i = 0; i < candidates.getSize(); ++i) {
        VelmoraX509 *c = nth(candidates, i);
        bool drop = !c || onPath(path, *c);
        for (int j = 0; j < i && !drop; ++j)
            drop = nth(candidates, j) && sameDer(*nth(candidates, j), *c);
        if (drop) {
            delete candidates.removeAt(i);
            --i;
        }
    }
    // Trust anchors first, in the source's order, then the rest in the source's order.
    int anchors = 0;
    for (int i = 0; i < candidates.getSize(); ++i) {
        VelmoraX509 *c = nth(candidates, i);
        if (!c->isIssuerSelf(quiet))
            continue;
        if (!s.spend(log))
            return false;
        if (c->isSelfSigned(quiet) && s.source.isTrustAnchor(*c, quiet))
            candidates.movePtr(i, anchors++);
    }

    bool anySigner = false;
    for (int i = 0; i < candidates.getSize(); ++i) {
        VelmoraX509 *c = nth(candidates, i);
        if (!s.spend(log))
            return false;
        LogNull sigQuiet;
        if (!cur->verifyCertSignature(c, log.m_verboseLogging ? log : (LogBase &)sigQuiet))
            continue;
        anySigner = true;
        if (!VelmoraX509Holder::appendNewX509Holder(c, path, log))
            return false;
        if (extend(s, path, log))
            return true;
        delete path.pop();
        if (s.outcome.exhausted)
            return false;
        if (log.m_verboseLogging)
            log.LogInfo("Trying another issuer candidate.");
    }
    if (!anySigner) {
        XString issuerDn;
        cur->getDN(false, true, issuerDn, log, 0);
        log.LogDataX("issuerDN_notFound", issuerDn);
        log.LogError("Unable to build certificate chain to root..");
    }
    return false;
}

} // namespace velmora
