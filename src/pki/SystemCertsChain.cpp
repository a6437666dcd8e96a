// SystemCerts: chain building. The path search is CertPathBuilder's (the one the TLS validator
// uses), over the issuers this repository knows; when it finds no path to a root, the chain
// follows the one issuer per step that the repository's search names, as far as it goes.
#include "pki/SystemCerts.h"

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/CertPathBuilder.h"
#include "pki/CertPathChecks.h"
#include "pki/Certificate.h"
#include "pki/TrustedRoots.h"
#include "pki/VelmoraX509.h"

namespace velmora {

bool SystemCerts::verifyLink(Certificate &cert, Certificate *issuer, LogBase &log)
{
    bool ok;
    if (log.m_verboseLogging) {
        ok = cert.verifyCertSignature(issuer, log);
    } else {
        LogNull quiet;
        ok = cert.verifyCertSignature(issuer, quiet);
        if (!ok)
            cert.verifyCertSignature(issuer, log);
    }
    if (ok)
        log.LogInfo("Certificate signature verified.");
    else
        log.LogError("Certificate signature verification failed.");
    return ok;
}

namespace {

bool appendHolder(Certificate *c, ExtPtrArray &chain, LogBase &log)
{
    return CertificateHolder::appendNewCertHolder(c, chain, log);
}

bool sameCertDer(Certificate &a, Certificate &b)
{
    if (&a == &b)
        return true;
    DataBuffer da, db;
    a.getDEREncodedCert(da);
    b.getDEREncodedCert(db);
    return da.getSize() != 0 && da.equals(db);
}

// The most repository certificates tried as the issuer of one self-issued intermediate.
const int kMaxSelfIssuedTries = 16;

} // namespace

Certificate *SystemCerts::findVerifiedIssuer(Certificate &cert, bool trustedOnly, LogBase &log)
{
    CritSecExitor lock(this);
    VelmoraX509 *x = cert.getX509Ptr();
    LogNull quiet;
    XString issuerDn, issuerNoTags;
    if (!x || !cert.getIssuerDN(issuerDn, quiet) || !cert.getIssuerDN_noTags(issuerNoTags, quiet))
        return nullptr;
    // The signer may be a trusted root not yet in the repository.
    DataBuffer trustedDer;
    bool implicit = true;
    bool trusted = TrustedRoots::isTrustedRoot(issuerNoTags.getUtf8(), trustedDer, implicit, quiet) && !implicit &&
                   trustedDer.getSize() != 0;
    if (trustedOnly && !trusted)
        return nullptr;
    if (trusted)
        addFromTrustedRootsBySubjectDN_noTags(issuerNoTags.getUtf8(), quiet);
    int tries = 0;
    int n = m_repo.getNumCerts();
    for (int i = 0; i < n && tries < kMaxSelfIssuedTries; ++i) {
        Certificate *c = m_repo.getNthRepositoryCert((unsigned)i, quiet);
        VelmoraX509 *cx = c ? c->getX509Ptr() : nullptr;
        XString subject;
        if (!cx || sameCertDer(*c, cert) || !c->getSubjectDN(subject, quiet) ||
            !subject.getUtf8Sb().equals(issuerDn.getUtf8Sb()))
            continue;
        if (trustedOnly) {
            DataBuffer der;
            c->getDEREncodedCert(der);
            if (!der.equals(trustedDer))
                continue;
        }
        ++tries;
        if (x->verifyCertSignature2(cx, false, quiet))
            return c;
    }
    if (log.m_verboseLogging && tries)
        log.LogDataLong("issuerCandidatesRefused", tries);
    return nullptr;
}

Certificate *SystemCerts::findSelfIssuedIssuer(Certificate &cert, LogBase &log)
{
    VelmoraX509 *x = cert.getX509Ptr();
    LogNull quiet;
    // A self-signed certificate is a root: it has no other issuer to look for.
    if (!x || x->isSelfSigned(quiet))
        return nullptr;
    Certificate *c = findVerifiedIssuer(cert, false, log);
    if (c)
        log.LogInfo("Found the issuer of a self-issued intermediate certificate.");
    return c;
}

bool SystemCerts::followIssuers(Certificate &start, bool includeRoot, bool skipVerify, ExtPtrArray &chain,
                                bool &reachedRoot, LogBase &log)
{
    reachedRoot = false;
    // Every certificate of the path, the root included even when it is not appended, for
    // the path checks.
    Certificate *path[kMaxChainLength + 1];
    int pathLen = 0;
    int counted = 0;
    Certificate *cur = &start;
    bool complete = false;
    for (;;) {
        path[pathLen++] = cur;
        // A self-issued certificate that its own key did not sign (a CA's new key certified
        // by its old one) is an intermediate when the certificate that signed it is known.
        Certificate *selfIssuedIssuer = cur->isIssuerSelf(log) ? findSelfIssuedIssuer(*cur, log) : nullptr;
        if (!selfIssuedIssuer && cur->isIssuerSelf(log)) {
            if (!skipVerify && !verifyLink(*cur, nullptr, log))
                return false;
            if (includeRoot && !appendHolder(cur, chain, log))
                return false;
            complete = true;
            break;
        }
        // A trusted root that signed this certificate comes first, so a cross certificate of
        // that root (its key under another CA) does not lead the path away from it.
        Certificate *issuer = selfIssuedIssuer ? selfIssuedIssuer : findVerifiedIssuer(*cur, true, log);
        if (issuer) {
            if (log.m_verboseLogging)
                log.LogInfo("Issuer found by its verified signature.");
        } else if (log.m_verboseLogging) {
            issuer = sysCertsFindIssuer(*cur, true, log);
        } else {
            LogNull quiet;
            issuer = sysCertsFindIssuer(*cur, true, quiet);
        }
        if (!issuer) {
            if (!appendHolder(cur, chain, log))
                return false;
            break;
        }
        if (!skipVerify && !verifyLink(*cur, issuer, log))
            return false;
        if (!appendHolder(cur, chain, log))
            return false;
        XString next;
        issuer->getSubjectDN(next, log);
        log.LogDataX("nextCertDN", next);
        // A loop: the issuer is already on the path (the same certificate; a self-issued
        // intermediate shares its subject with its issuer).
        bool loop = false;
        for (int i = 0; i < pathLen && !loop; ++i)
            loop = sameCertDer(*path[i], *issuer);
        if (loop) {
            log.LogError("Detected an infinite certificate issuer loop.");
            return false;
        }
        if (++counted >= kMaxChainLength) {
            log.LogError("Aborting because cert chain is too long.");
            return false;
        }
        cur = issuer;
    }
    if (!skipVerify && !CertPathChecks::checkPath(path, pathLen, log))
        return false;
    // Without the signature checks the path must still keep its CAs' name constraints: a
    // chain that breaks them is no chain of these certificates.
    if (skipVerify && !CertPathChecks::checkNameConstraints(path, pathLen, log))
        return false;
    if (log.m_verboseLogging)
        log.LogDataLong("finalCertChainSize", chain.getSize());
    if (complete) {
        log.LogInfo("Certificate chain completed to root.");
        reachedRoot = true;
    } else {
        log.LogInfo("Unable to build certificate chain to root.");
    }
    return true;
}


namespace {

// The repository's certificates as a path source. Every certificate handed to the search is
// kept here with its Certificate, so the path found maps back to the repository's objects
// (their private keys and Windows links included).
class RepositoryPathSource : public CertPathSource {
public:
    RepositoryPathSource(SystemCerts &repo, Certificate &start, bool skipVerify)
        : m_repo(repo), m_skipVerify(skipVerify)
    {
        m_known.setOwnsObjects(true);
        LogNull quiet;
        CertificateHolder::appendNewCertHolder(&start, m_known, quiet);
    }
    // The Certificate of a VelmoraX509 the search was given (borrowed), or null.
    Certificate *certOf(VelmoraX509 *x)
    {
        LogNull quiet;
        for (int i = 0; x && i < m_known.getSize(); ++i) {
            Certificate *c = CertificateHolder::getNthCert(m_known, i, quiet);
            if (c && c->getX509Ptr() == x)
                return c;
        }
        return nullptr;
    }
    void findIssuerCandidates(VelmoraX509 &cert, ExtPtrArray &out, LogBase &log) override
    {
        Certificate *c = certOf(&cert);
        if (!c)
            return;
        ExtPtrArray found;
        found.setOwnsObjects(true);
        m_repo.findIssuerCandidates(*c, found, log);
        LogNull quiet;
        for (int i = 0; i < found.getSize(); ++i) {
            Certificate *f = CertificateHolder::getNthCert(found, i, quiet);
            VelmoraX509 *x = f ? f->getX509Ptr() : nullptr;
            if (!x)
                continue;
            if (!certOf(x))
                CertificateHolder::appendNewCertHolder(f, m_known, quiet);
            VelmoraX509Holder::appendNewX509Holder(x, out, quiet);
        }
    }
    // The root step of the signature check: an explicit anchor (the trusted-root list, or with
    // TrustSystemCaRoots a "ROOT" store certificate).
    bool isTrustAnchor(VelmoraX509 &root, LogBase &log) override
    {
        LogNull quiet;
        return root.verifyCertSignature(nullptr, log.m_verboseLogging ? log : (LogBase &)quiet);
    }
    bool acceptPath(ExtPtrArray &path, bool, LogBase &log) override
    {
        Certificate *certs[SystemCerts::kMaxChainLength + 1];
        int n = path.getSize();
        if (n > SystemCerts::kMaxChainLength + 1)
            return false;
        for (int i = 0; i < n; ++i)
            if (!(certs[i] = certOf(VelmoraX509Holder::getNthX509(path, i))))
                return false;
        // Without the signature checks the path must still keep its CAs' name constraints.
        return m_skipVerify ? CertPathChecks::checkNameConstraints(certs, n, log)
                            : CertPathChecks::checkPath(certs, n, log);
    }

private:
    SystemCerts &m_repo;
    bool m_skipVerify;
    ExtPtrArray m_known;  // CertificateHolder, owned
};

} // namespace

void SystemCerts::findIssuerCandidates(Certificate &cert, ExtPtrArray &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogNull quiet;
    VelmoraX509 *x = cert.getX509Ptr();
    if (!x)
        return;
    // The trusted root of the issuer's name that signed it; for a self-issued intermediate the
    // certificate that signed it; then what the repository's search (key identifier, name,
    // trusted-root lists, certificate stores) brings in.
    Certificate *first[3] = {findVerifiedIssuer(cert, true, quiet),
                             cert.isIssuerSelf(quiet) ? findSelfIssuedIssuer(cert, quiet) : nullptr,
                             log.m_verboseLogging ? sysCertsFindIssuer(cert, true, log)
                                                  : sysCertsFindIssuer(cert, true, quiet)};
    for (Certificate *c : first)
        if (c && c != &cert)
            CertificateHolder::appendNewCertHolder(c, out, quiet);
    // Then every other certificate of the issuer's name in memory (a re-keyed CA, a cross
    // certificate, a decoy): their signatures decide.
    XString issuerDn;
    if (!cert.getIssuerDN(issuerDn, quiet))
        return;
    int n = m_repo.getNumCerts();
    int added = 0;
    for (int i = 0; i < n && added < kMaxIssuerCandidates; ++i) {
        Certificate *c = m_repo.getNthRepositoryCert((unsigned)i, quiet);
        XString subject;
        if (!c || c == &cert || !c->getSubjectDN(subject, quiet) || !subject.getUtf8Sb().equals(issuerDn.getUtf8Sb()))
            continue;
        bool listed = false;
        for (Certificate *f : first)
            listed = listed || f == c;
        if (!listed && CertificateHolder::appendNewCertHolder(c, out, quiet))
            ++added;
    }
}

bool SystemCerts::buildCertChain(Certificate &start, bool includeRoot, bool skipVerify, ExtPtrArray &chain,
                                 bool &reachedRoot, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "buildCertChain");
    reachedRoot = false;
    XString dn;
    start.getSubjectDN(dn, log);
    log.LogDataX("startCertDN", dn);
    if (log.m_verboseLogging)
        log.LogDataLong("initialCertChainSize", chain.getSize());
    VelmoraX509 *x = start.getX509Ptr();
    if (x) {
        // A path to a trusted root first; without signature checks (the chain object's own
        // builds) a path to any self-signed root when none is trusted.
        RepositoryPathSource source(*this, start, skipVerify);
        ExtPtrArray path;
        path.setOwnsObjects(true);
        CertPathBuilder::Options opt;
        opt.maxLength = kMaxChainLength;
        CertPathBuilder::Outcome outcome;
        bool found = false;
        for (int pass = 0; pass < (skipVerify ? 2 : 1) && !found; ++pass) {
            opt.requireAnchor = pass == 0;
            LogNull quiet;
            found = CertPathBuilder::buildPath(*x, source, opt, path, outcome,
                                               log.m_verboseLogging ? log : (LogBase &)quiet);
        }
        if (found) {
            int n = path.getSize();
            for (int i = 0; i < n; ++i) {
                if (i == n - 1 && !includeRoot)
                    break;
                Certificate *c = source.certOf(VelmoraX509Holder::getNthX509(path, i));
                if (!c || !CertificateHolder::appendNewCertHolder(c, chain, log))
                    return false;
                // The search verified each link (the root's own signature with it).
                if (!skipVerify)
                    log.LogInfo("Certificate signature verified.");
                if (i > 0) {
                    XString next;
                    c->getSubjectDN(next, log);
                    log.LogDataX("nextCertDN", next);
                }
            }
            if (log.m_verboseLogging)
                log.LogDataLong("finalCertChainSize", chain.getSize());
            log.LogInfo("Certificate chain completed to root.");
            reachedRoot = true;
            return true;
        }
    }
    // No path to a root: the chain goes as far as the repository's issuers go.
    return followIssuers(start, includeRoot, skipVerify, chain, reachedRoot, log);
}

} // namespace velmora
