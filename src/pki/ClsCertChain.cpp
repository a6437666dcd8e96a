#include "pki/ClsCertChain.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "pki/CertPathChecks.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pki/TrustedRoots.h"

namespace velmora {

namespace {

// The same root: equal DER, or an equal public key under an equal subject (a root re-issued
// with its key, new dates say).
bool sameRoot(Certificate &root, const DataBuffer &trustedDer, LogBase &log)
{
    DataBuffer der;
    root.getDEREncodedCert(der);
    if (der.getSize() != 0 && der.equals(trustedDer))
        return true;
    LogNull quiet;
    Certificate *t = Certificate::createFromDer2(trustedDer.getData2(), trustedDer.getSize(), nullptr, nullptr, quiet);
    if (!t)
        return false;
    t->incRefCount();
    DataBuffer a, b;
    XString sa, sb;
    root.getPublicKeyAsDER(a, quiet);
    t->getPublicKeyAsDER(b, quiet);
    root.getSubjectDN(sa, quiet);
    t->getSubjectDN(sb, quiet);
    bool same = a.getSize() != 0 && a.equals(b) && sa.getUtf8Sb().equals(sb.getUtf8Sb());
    t->decRefCount();
    if (same)
        log.LogInfo("The trusted root has the chain root's public key.");
    return same;
}

} // namespace

ClsCertChain::ClsCertChain()
{
    setClsObjType(kClsCertChain);
    m_certs.setOwnsObjects(true);
}

ClsCertChain::~ClsCertChain()
{
    CritSecExitor lock(this);
    m_certs.removeAllObjects();
}

ClsCertChain *ClsCertChain::createNewCls() { return new (std::nothrow) ClsCertChain(); }

ClsCertChain *ClsCertChain::constructCertChain(Certificate *start, SystemCerts &repo, bool mustReachRoot,
                                               bool includeRoot, LogBase &log)
{
    LogContextExitor ctx(log, "constructCertChain");
    log.LogDataBool("bMustReachRoot", mustReachRoot);
    if (!start)
        return nullptr;
    ExtPtrArray list;
    list.setOwnsObjects(true);
    bool reached = false;
    if (!repo.buildCertChain(*start, includeRoot, true, list, reached, log)) {
        log.LogError("Failed to construct certificate chain.");
        return nullptr;
    }
    log.LogDataBool("completedChainToRoot", reached);
    if (mustReachRoot && !reached) {
        log.LogError("Chain not completed to root certificate (this is not an error).");
        log.LogError("Failed to construct certificate chain.");
        return nullptr;
    }
    ClsCertChain *chain = createNewCls();
    if (!chain)
        return nullptr;
    chain->injectChain(list, log);
    log.LogDataLong("numCertsInChain", chain->m_certs.getSize());
    if (chain->m_certs.getSize() == 0) {
        log.LogError("Failed to construct certificate chain.");
        chain->deleteSelf();
        return nullptr;
    }
    return chain;
}

bool ClsCertChain::injectChain(ExtPtrArray &holders, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "injectChain");
    m_certs.removeAllObjects();
    int n = holders.getSize();
    for (int i = 0; i < n; ++i) {
        VelmoraObject *o = holders.elementAt(i);
        if (o && !m_certs.appendObject(o))
            delete o;
    }
    holders.removeAll();
    return true;
}

bool ClsCertChain::copyChain(ExtPtrArray &holders, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "copyChain");
    m_certs.removeAllObjects();
    CertificateHolder::copyCertHolders(holders, m_certs);
    return true;
}

bool ClsCertChain::copyToChain(ExtPtrArray &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "copyToChain");
    out.removeAllObjects();
    CertificateHolder::copyCertHolders(m_certs, out);
    return true;
}

int ClsCertChain::get_NumCerts()
{
    CritSecExitor lock(this);
    return m_certs.getSize();
}

Certificate *ClsCertChain::getCert_doNotDelete(int index, LogBase &log)
{
    CritSecExitor lock(this);
    if (index < 0 || index >= m_certs.getSize())
        return nullptr;
    return CertificateHolder::getNthCert(m_certs, index, log);
}

// getCert, which makes a certificate object, is defined beside ClsCert (pkcs/CertChainObjects.cpp).

bool ClsCertChain::getCertBinary(int index, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getCertBinary");
    out.clear();
    Certificate *c = getCert_doNotDelete(index, log);
    return c && c->getDEREncodedCert(out);
}

bool ClsCertChain::getPrivateKey2(int index, DataBuffer &out, Certificate **certOut, bool &notExportable,
                                  LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getPrivateKey");
    notExportable = false;
    out.setSecure(true);
    out.secureClear();
    Certificate *c = getCert_doNotDelete(index, log);
    if (!c)
        return false;
    if (c->getPrivateKeyAsDER(out, notExportable, log) && out.getSize() != 0)
        return true;
    if (!notExportable)
        return false;
    log.LogError("Unable to export the private key.");
    if (!certOut)
        return false;
    *certOut = c;
    return true;
}

bool ClsCertChain::getPrivateKey(int index, DataBuffer &out, LogBase &log)
{
    bool notExportable = false;
    return getPrivateKey2(index, out, nullptr, notExportable, log);
}

bool ClsCertChain::verifyCertSignatures(LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "verifyCertSignatures");
    int n = m_certs.getSize();
    if (log.m_verboseLogging)
        log.LogDataLong("numCertsInChain", n);
    if (n == 0)
        return false;
    Certificate *path[SystemCerts::kMaxChainLength * 4];
    int pathLen = 0;
    for (int i = 0; i < n; ++i) {
        Certificate *c = CertificateHolder::getNthCert(m_certs, i, log);
        if (!c)
            continue;
        Certificate *issuer = i + 1 < n ? CertificateHolder::getNthCert(m_certs, i + 1, log) : nullptr;
        if (!c->verifyCertSignature(issuer, log))
            return false;
        if (pathLen < (int)(sizeof(path) / sizeof(path[0])))
            path[pathLen++] = c;
    }
    // Every signature holds: the links must also be sound as a path.
    return CertPathChecks::checkPath(path, pathLen, log);
}

bool ClsCertChain::keepsNameConstraints(LogBase &log)
{
    Certificate *path[CertPathChecks::kMaxPath];
    int n = 0;
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate *c = CertificateHolder::getNthCert(m_certs, i, log);
        if (!c)
            continue;
        if (n == CertPathChecks::kMaxPath)
            return false;
        path[n++] = c;
    }
    return n != 0 && CertPathChecks::checkNameConstraints(path, n, log);
}

Certificate *ClsCertChain::rootCert(LogBase &log)
{
    int n = m_certs.getSize();
    return n ? CertificateHolder::getNthCert(m_certs, n - 1, log) : nullptr;
}

bool ClsCertChain::isRootTrusted(LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "isRootTrusted");
    Certificate *root = rootCert(log);
    if (!root)
        return false;
    XString dn;
    if (!root->getSubjectDN_noTags(dn, log) || dn.isEmpty())
        return false;
    DataBuffer der;
    bool implicit = false;
    // Trusted because the application set no roots at all does not count here.
    if (!TrustedRoots::isTrustedRoot(dn.getUtf8(), der, implicit, log) || implicit || der.getSize() == 0)
        return false;
    // A root is trusted for this chain only when the chain keeps the name constraints.
    return sameRoot(*root, der, log) && keepsNameConstraints(log);
}

bool ClsCertChain::isRootTrustedBy(TrustedRootSet &roots, LogBase &log)
{
    CritSecExitor lock(this);
    Certificate *root = rootCert(log);
    XString dn;
    bool trusted = false;
    if (root && root->getSubjectDN_noTags(dn, log) && !dn.isEmpty()) {
        log.LogDataX("rootSubjectDN", dn);
        ExtPtrArray ders;
        ders.setOwnsObjects(true);
        roots.rootsWithSubjectDN(dn.getUtf8(), ders, log);
        for (int i = 0; i < ders.getSize() && !trusted; ++i) {
            DataBuffer *d = static_cast<DataBuffer *>(ders.elementAt(i));
            trusted = d && sameRoot(*root, *d, log);
        }
        if (trusted && !keepsNameConstraints(log))
            trusted = false;
    }
    log.LogDataLong("trusted", trusted ? 1 : 0);
    return trusted;
}

bool ClsCertChain::loadX5C(ClsJsonObject &json, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadX5C");
    // The dispose hook does nothing: loaded members go after those already held.
    dotNetDispose();
    XString arrayPath;
    arrayPath.setFromUtf8("x5c");
    int n = json.SizeOfArray(arrayPath);
    if (log.m_verboseLogging)
        log.LogDataLong("numCerts", n);
    int savedI = json.get_I();
    XString itemPath;
    itemPath.setFromUtf8("x5c[i]");
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        json.put_I(i);
        XString text;
        if (!json.StringOf(itemPath, text)) {
            log.LogError("Failed to get cert at index.");
            log.LogDataLong("index", i);
            ok = false;
            break;
        }
        StringBuffer &b64 = text.getUtf8Sb();
        CertificateHolder *h = CertificateHolder::createFromBase64(b64.getString(), b64.getSize(), nullptr, log);
        if (!h) {
            // An empty element gives no deposit: kept as a member that yields no certificate.
            h = new (std::nothrow) CertificateHolder();
        }
        if (!h || !m_certs.appendObject(h)) {
            delete h;
            log.LogError("Failed to parse cert at index.");
            log.LogDataLong("index", i);
            ok = false;
            break;
        }
        if (log.m_verboseLogging) {
            Certificate *c = h->getCertPtr(log);
            XString dn;
            if (c && c->getSubjectDN(dn, log))
                log.LogDataX("subjectDN", dn);
        }
    }
    json.put_I(savedI);
    return ok;
}

void ClsCertChain::logCertChain(LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "certChain");
    int n = m_certs.getSize();
    if (n == 0) {
        log.LogInfo("The certificate chain is empty..");
        return;
    }
    for (int i = 0; i < n; ++i) {
        Certificate *c = CertificateHolder::getNthCert(m_certs, i, log);
        XString dn;
        if (c)
            c->getSubjectDN(dn, log);
        log.LogDataX("subjectDN", dn);
    }
}

void ClsCertChain::ljdCertChain(const char *prefix, LogBase &log)
{
    CritSecExitor lock(this);
    int n = m_certs.getSize();
    LogNull quiet;
    for (int i = 0; i < n; ++i) {
        Certificate *c = CertificateHolder::getNthCert(m_certs, i, quiet);
        if (!c)
            continue;
        StringBuffer path;
        path.append(prefix ? prefix : "");
        path.append(".clientCertChain[");
        path.append(i);
        path.append("]");
        XString cn, serial;
        c->getSubjectPart("CN", cn, quiet);
        c->getSerialNumber(serial, quiet);
        log.updateLastJsonData(path, "subject", cn.getUtf8());
        log.updateLastJsonData(path, "serial", serial.getUtf8());
    }
}

// ---------------------------------------------------------------- API members

int ClsCertChain::get_NumExpiredCerts()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "NumExpiredCerts");
    int n = m_certs.getSize();
    int expired = 0;
    for (int i = 0; i < n; ++i) {
        Certificate *c = CertificateHolder::getNthCert(m_certs, i, m_log);
        if (c && c->isCertExpired(m_log))
            ++expired;
    }
    return expired;
}

bool ClsCertChain::get_ReachesRoot()
{
    CritSecExitor lock(this);
    LogNull quiet;
    Certificate *root = rootCert(quiet);
    return root && root->isIssuerSelf(quiet);
}

ClsCert *ClsCertChain::GetCert(int index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(*this, "GetCert");
    ClsCert *c = getCert(index, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

bool ClsCertChain::GetCertBinary(int index, DataBuffer &out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(*this, "GetCertBinary");
    bool ok = getCertBinary(index, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertChain::VerifyCertSignatures()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(*this, "VerifyCertSignatures");
    bool ok = verifyCertSignatures(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertChain::IsRootTrusted(TrustedRootSet &roots)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(*this, "IsRootTrusted");
    return isRootTrustedBy(roots, m_log);
}

bool ClsCertChain::LoadX5C(ClsJsonObject &json)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(*this, "LoadX5C");
    bool ok = loadX5C(json, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- SharedCertChain

SharedCertChain *SharedCertChain::createSharedCertChain() { return new (std::nothrow) SharedCertChain(); }

SharedCertChain *SharedCertChain::createWithRefcount1(ClsCertChain *chain, LogBase &)
{
    SharedCertChain *s = new (std::nothrow) SharedCertChain();
    if (!s)
        return nullptr;
    s->m_chain = chain;
    s->incRefCount();
    return s;
}

SharedCertChain::~SharedCertChain()
{
    CritSecExitor lock(this);
    if (m_chain)
        m_chain->deleteSelf();
    m_chain = nullptr;
}

int SharedCertChain::get_NumCerts()
{
    CritSecExitor lock(this);
    return m_chain ? m_chain->get_NumCerts() : 0;
}

Certificate *SharedCertChain::getCert_doNotDelete(int index, LogBase &log)
{
    CritSecExitor lock(this);
    return m_chain ? m_chain->getCert_doNotDelete(index, log) : nullptr;
}

bool SharedCertChain::getCertBinary(int index, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    return m_chain && m_chain->getCertBinary(index, out, log);
}

bool SharedCertChain::getPrivateKey(int index, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    return m_chain && m_chain->getPrivateKey(index, out, log);
}

bool SharedCertChain::getPrivateKey2(int index, DataBuffer &out, Certificate **certOut, bool &notExportable,
                                     LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_chain) {
        notExportable = false;
        return false;
    }
    return m_chain->getPrivateKey2(index, out, certOut, notExportable, log);
}

void SharedCertChain::logCertChain(LogBase &log)
{
    CritSecExitor lock(this);
    if (m_chain)
        m_chain->logCertChain(log);
    else
        log.LogInfo("The certificate chain is empty.");
}

void SharedCertChain::ljdCertChain(const char *prefix, LogBase &log)
{
    CritSecExitor lock(this);
    if (m_chain)
        m_chain->ljdCertChain(prefix, log);
}

} // namespace velmora
