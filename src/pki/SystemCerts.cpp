/*
 * Keeps certificates in a reference-counted in-memory repository and answers lookups for
 * certificates, private keys and issuers from it. A lookup that misses in memory typically loads
 * candidates from the trusted roots or the Windows stores into the repository, then runs the same
 * search again, so the answer comes from the repository rather than from the loader. Public
 * methods lock the object and call one another while holding that lock, so the lock has to be
 * re-enterable by the same thread. SystemCertsHolder owns one counted reference to a repository
 * and can create it up front or on first use. Hooks connect certificate holders and X.509 objects
 * back to the repository.
 */
#include "pki/SystemCerts.h"

#include <mutex>
#include <new>

#include "api/VmSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/TrustedRoots.h"
#include "pki/VelmoraX509.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/WinSmartCardProviders.h"

namespace velmora {

// Null until other code sets it; while it is null, addPfxSource fails for non-empty input just as
// it does for a PFX that cannot be parsed.
SystemCerts::PfxReaderFn SystemCerts::pfxReaderHook = nullptr;

namespace {

// Installed as CertificateHolder's hook, so one function pointer serves both for taking and for
// dropping a reference. A null repository is accepted and ignored.
void holderRepositoryRef(SystemCerts *repo, bool add)
{
    if (!repo)
        return;
    if (add)
        repo->incRefCount();
    else
        repo->decRefCount();
}

// The other certificates of a p7b join the repository the first one was loaded for.
bool addDerToRepository(SystemCerts *repo, const DataBuffer &der, LogBase &log)
{
    if (!repo || !repo->isValidSysCerts())
        return false;
    // addCertDer takes a non-const buffer, so the caller's const bytes are copied first. The true
    // returned below means the bytes were handed over, not that they parsed as a certificate.
    DataBuffer copy;
    copy.append(der);
    repo->addCertDer(copy, log);
    return true;
}

// The hooks are process-wide static pointers. call_once writes them a single time even when
// several threads create their first repository together, and the other threads wait until both
// are set.
void installHooks()
{
    static std::once_flag once;
    std::call_once(once, []() {
        CertificateHolder::repositoryRefHook = holderRepositoryRef;
        VelmoraX509::repositoryAddHook = addDerToRepository;
    });
}

// Setting that lookups test before they load from the Windows stores. With it off,
// findCertificate, for example, answers from memory alone.
bool searchStoresAllowed() { return VmSettings::m_autoSearchWinCertStores; }

} // namespace

SystemCerts::SystemCerts() : m_sysCertsMagic(kSysCertsMagic)
{
    // Both slots of each pair must start as null because the destructor deletes them whether or
    // not a store was ever opened.
    for (auto &pair : m_stores)
        pair[0] = pair[1] = nullptr;
    // The repository's Windows stores come with the key providers behind smart-card
    // certificates; every certificate object holds a repository, so its smart-card loads
    // find them.
    WinSmartCardProviders::installOnce();
}

SystemCerts::~SystemCerts()
{
    CritSecExitor lock(this);
    // Clears the marker the constructor set, before the stores are torn down.
    m_sysCertsMagic = 0;
    for (auto &pair : m_stores) {
        delete pair[0];
        delete pair[1];
        pair[0] = pair[1] = nullptr;
    }
}

// Runs the hook setup before the object exists, so a repository made here never precedes its
// hooks. Returns null when memory runs out. The holder code below calls incRefCount on the result
// to take its own reference.
SystemCerts *SystemCerts::createNewRcObject()
{
    installHooks();
    return new (std::nothrow) SystemCerts();
}

bool SystemCerts::addCertificate(Certificate *cert, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addCertificate_2");
    return m_repo.addCertificate(cert, log);
}

// Adds the certificates in order and optionally hands back a holder for one of them: the first
// with a private key, else the first certificate. For a CA without key, a leaf with key and a
// second CA, the holder is made from the leaf. An empty list succeeds and leaves the holder null.
bool SystemCerts::addPkcs12Certs(ExtPtrArray &certHolders, CertificateHolder **holderOut, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addPkcs12");
    if (holderOut)
        *holderOut = nullptr;
    int n = certHolders.getSize();
    log.LogDataLong("numCerts", n);
    Certificate *first = nullptr;
    Certificate *withKey = nullptr;
    for (int i = 0; i < n; ++i) {
        Certificate *c = CertificateHolder::getNthCert(certHolders, i, log);
        if (!c)
            continue;
        // Stops at the first failure without undoing anything: certificates added earlier in the
        // loop stay in the repository, and the holder stays null.
        if (!m_repo.addCertificate(c, log)) {
            log.LogError("Failed to add certificate.");
            return false;
        }
        if (!first)
            first = c;
        // Once a certificate with a key is found, the key test is skipped for the rest.
        if (!withKey && c->hasPrivateKey(false, log))
            withKey = c;
    }
    if (holderOut) {
        Certificate *pick = withKey ? withKey : first;
        if (pick)
            *holderOut = CertificateHolder::createFromCert(pick, log);
    }
    return true;
}

bool SystemCerts::addPfxSource(const DataBuffer &pfx, const char *password, CertificateHolder **holderOut,
                               LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addPfxSource");
    if (holderOut)
        *holderOut = nullptr;
    if (pfx.getSize() == 0)
        return false;
    ExtPtrArray holders;
    // The array owns the holders the reader puts in it, so they are released on each return path
    // below. The holder given to the caller is a separate one made by addPkcs12Certs.
    holders.setOwnsObjects(true);
    if (!pfxReaderHook || !pfxReaderHook(pfx, password, holders, log)) {
        log.LogError("Failed to load and parse PCKS12.");
        return false;
    }
    return addPkcs12Certs(holders, holderOut, log);
}

bool SystemCerts::addCertVault(CertVaultSource &vault, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addCertVault");
    int n = vault.getNumCerts();
    for (int i = 0; i < n; ++i) {
        Certificate *c = vault.getNthCert(i, log);
        // Best effort, unlike addPkcs12Certs: a missing entry or a failed add is passed over and
        // the method still reports success.
        if (c)
            m_repo.addCertificate(c, log);
    }
    return true;
}

void SystemCerts::addCertDer(DataBuffer &der, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addCertDer");
    Certificate *c = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, nullptr, log);
    if (!c)
        return;
    // Holds a reference across the add, so the decRefCount below gives up only this method's
    // claim. If the repository did not keep the certificate, that call is what lets it go.
    c->incRefCount();
    m_repo.addCertificate(c, log);
    c->decRefCount();
}

bool SystemCerts::mergeSysCerts(SystemCerts &other, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "mergeSysCerts");
    // A self merge succeeds without work, so the repository is never passed to itself as its own
    // source.
    if (&other == this)
        return true;
    return m_repo.mergeCertRepository(other.m_repo, log);
}

// Searches memory first and returns that result, hit or miss, when store searching is off.
// Otherwise it tries a store load by issuer CN and then by issuer DN, repeating the full memory
// search after each load that succeeds. With a null CN and a DN given, only the DN round runs.
Certificate *SystemCerts::findCertificate(const char *serial, const char *issuerCN, const char *issuerDN, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findCertificate");
    Certificate *c = m_repo.crpFindCert(serial, issuerCN, issuerDN, log);
    if (c || !searchStoresAllowed())
        return c;
    XString dn, dnTags;
    const char *names[] = {issuerCN, issuerDN};
    for (const char *name : names) {
        if (!name || !*name)
            continue;
        if (msAddCertBySerialAndIssuerCN_or_DN(serial, name, dn, dnTags, log)) {
            c = m_repo.crpFindCert(serial, issuerCN, issuerDN, log);
            if (c)
                return c;
        }
    }
    return nullptr;
}

VelmoraX509 *SystemCerts::findX509(const char *serial, const char *issuerCN, const char *issuerDN, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findX509");
    Certificate *c = findCertificate(serial, issuerCN, issuerDN, log);
    return c ? c->getX509Ptr() : nullptr;
}

namespace {

// An export that succeeds with zero bytes counts as no key. The certificate is written only after
// the key was obtained, so a failure leaves certDer as the caller prepared it.
bool privateKeyOf(Certificate *c, DataBuffer &keyDer, DataBuffer *certDer, bool &notExportable, LogBase &log)
{
    if (!c->getPrivateKeyAsDER(keyDer, notExportable, log) || keyDer.getSize() == 0) {
        log.LogInfo("No private key available.");
        return false;
    }
    if (certDer)
        c->getDEREncodedCert(*certDer);
    return true;
}

} // namespace

bool SystemCerts::findPrivateKey(const char *serial, const char *issuerCN, const char *issuerDN, DataBuffer &keyDer,
                                 DataBuffer *certDer, bool &notExportable, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKey");
    // The outputs are reset before the search, so a caller that reuses its buffers does not see a
    // key or certificate from an earlier call when nothing matches.
    keyDer.setSecure(true);
    keyDer.secureClear();
    if (certDer)
        certDer->clear();
    notExportable = false;
    Certificate *c = findCertificate(serial, issuerCN, issuerDN, log);
    if (!c) {
        if (log.m_verboseLogging)
            log.LogInfo("Did not find matching certificate here..");
        return false;
    }
    bool ok = privateKeyOf(c, keyDer, certDer, notExportable, log);
    if (log.m_verboseLogging)
        log.LogDataLong("foundPrivateKey", ok ? 1 : 0);
    return ok;
}

Certificate *SystemCerts::findBySubjectDN2(XString &subjectDN, XString &subjectDNWithTags, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findBySubjectDN");
    if (!subjectDN.isEmpty()) {
        Certificate *c = m_repo.crpFindBySubjectDN(subjectDN.getUtf8(), log);
        if (c)
            return c;
        // The trusted roots are tried even when searching the Windows stores is switched off; only
        // the last step below depends on that setting.
        if (addFromTrustedRootsBySubjectDN_noTags(subjectDN.getUtf8(), log)) {
            c = m_repo.crpFindBySubjectDN(subjectDN.getUtf8(), log);
            if (c)
                return c;
        }
    }
    if (!subjectDNWithTags.isEmpty() && searchStoresAllowed() &&
        msAddBySubjectPart("DN", subjectDNWithTags, noExport, log))
        return m_repo.crpFindBySubjectDN(subjectDN.getUtf8(), log);
    return nullptr;
}

VelmoraX509 *SystemCerts::findBySubjectDN_x509(XString &subjectDN, XString &subjectDNWithTags, bool noExport,
                                              LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findBySubjectDN_x509");
    Certificate *c = findBySubjectDN2(subjectDN, subjectDNWithTags, noExport, log);
    return c ? c->getX509Ptr() : nullptr;
}

// Decides whether a CA certificate found by subject key identifier should give way to another with
// the same identifier from the Windows stores. The choice comes back in answer, which starts as
// the found certificate and changes only if the repeated search finds one; the return value is
// true on every path.
bool SystemCerts::checkReplaceCaCert(Certificate *found, const char *keyIdBase64, Certificate *&answer, LogBase &log)
{
    LogContextExitor ctx(log, "checkReplaceCaCert");
    answer = found;
    DataBuffer keyId, authKeyId;
    keyId.appendEncoded(keyIdBase64, "base64");
    LogNull quiet;
    found->getAuthorityKeyIdentifier(authKeyId, nullptr, quiet);
    // An authority key identifier equal to the certificate's own key identifier marks a
    // self-issued key, so it is kept. The size test stops two empty identifiers from counting as a
    // match.
    if (keyId.getSize() != 0 && keyId.equals(authKeyId))
        return true;
    XString cn;
    found->getSubjectPart("CN", cn, quiet);
    StringBuffer &s = cn.getUtf8Sb();
    // Only common names that look like a CA's go on to the store search. "Example CA" passes
    // because of the space before CA, while "ExampleCA" matches none of the four patterns and is
    // kept as found.
    if (!(s.endsWith(" CA") || s.endsWith("CA Root") || s.containsSubstring("Certification Authority") ||
          s.containsSubstring("Primary Root")))
        return true;
    log.LogDataX("xCN", cn);
    log.LogDataHexDb("subjectKeyId_hex", keyId);
    log.LogDataHexDb("authKeyId_hex", authKeyId);
    if (msAddCertBySubjectKeyId(true, keyIdBase64, log)) {
        Certificate *c = m_repo.crpFindBySubjectKeyId(keyIdBase64, log);
        if (c)
            answer = c;
    }
    return true;
}

Certificate *SystemCerts::findBySubjectKeyId(const char *keyIdBase64, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findBySubjectKeyId");
    if (!keyIdBase64 || !*keyIdBase64)
        return nullptr;
    Certificate *c = m_repo.crpFindBySubjectKeyId(keyIdBase64, log);
    if (c) {
        // Even a memory hit may cause a store load here, because checkReplaceCaCert can look for a
        // replacement.
        if (searchStoresAllowed()) {
            Certificate *answer = c;
            checkReplaceCaCert(c, keyIdBase64, answer, log);
            return answer;
        }
        return c;
    }
    if (searchStoresAllowed() && msAddCertBySubjectKeyId(false, keyIdBase64, log))
        return m_repo.crpFindBySubjectKeyId(keyIdBase64, log);
    return nullptr;
}

bool SystemCerts::findPrivateKeyBySubjectKeyId(const char *keyIdBase64, DataBuffer &keyDer, DataBuffer *certDer,
                                               bool &notExportable, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKeyBySubjectKeyId");
    keyDer.setSecure(true);
    keyDer.secureClear();
    if (certDer)
        certDer->clear();
    notExportable = false;
    // A null or empty key identifier makes this lookup return null, so the method then returns
    // false with the outputs already cleared.
    Certificate *c = findBySubjectKeyId(keyIdBase64, log);
    return c && privateKeyOf(c, keyDer, certDer, notExportable, log);
}

Certificate *SystemCerts::findByEmailAddr(const char *addr, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findByEmailAddr");
    XString a;
    // A null address becomes an empty one, and the lowercased form is used for both the memory and
    // the store search.
    a.setFromUtf8(addr ? addr : "");
    a.toLowerCase();
    XString probe;
    probe.setFromUtf8(a.getUtf8());
    Certificate *c = m_repo.crpFindByEmailAddr(probe, log);
    if (c || !searchStoresAllowed())
        return c;
    if (!msAddByEmail(a.getUtf8(), noExport, log))
        return nullptr;
    // Set afresh so that the second search does not depend on what the first one left in the
    // probe.
    probe.setFromUtf8(a.getUtf8());
    return m_repo.crpFindByEmailAddr(probe, log);
}

bool SystemCerts::addFromTrustedRootsBySubjectDN_noTags(const char *subjectDN, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addFromTrustedRootsBySubjectDN");
    if (!subjectDN || !*subjectDN)
        return false;
    if (log.m_verboseLogging)
        log.LogData("subjectDN", subjectDN);
    DataBuffer der;
    bool implicit = false;
    // A hit with no bytes counts as a miss. The buffer is then cleared before the system roots are
    // asked, so nothing from the first source can mix with the second.
    if (!(TrustedRoots::isTrustedRoot(subjectDN, der, implicit, log) && der.getSize() != 0)) {
        der.clear();
        if (!(SysTrustedRoots::getTrustedRootDer(subjectDN, der, log) && der.getSize() != 0))
            return false;
    }
    Certificate *c = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, nullptr, log);
    if (!c)
        return false;
    c->incRefCount();
    bool ok = m_repo.addCertificate(c, log);
    c->decRefCount();
    return ok;
}

namespace {

// True when issuer's key verifies cert's signature: the link alone, no trust decision.
bool signedBy(Certificate &cert, Certificate *issuer)
{
    VelmoraX509 *x = cert.getX509Ptr();
    VelmoraX509 *ix = issuer ? issuer->getX509Ptr() : nullptr;
    LogNull quiet;
    // A certificate is never accepted as its own issuer here, and a missing issuer or X.509 object
    // gives false rather than an error.
    return x && ix && issuer != &cert && x->verifyCertSignature2(ix, false, quiet);
}

} // namespace

// Several certificates may carry the issuer's name (a re-keyed CA, a cross certificate, a
// decoy), so a hit by key identifier or by name is taken only when its key verifies the
// signature; otherwise the one of that name whose key does (findVerifiedIssuer, the check
// the chain search makes of its candidates). When no key verifies it (an unsupported
// algorithm, a damaged signature) the first hit is answered as before: key identifier, then
// name.
Certificate *SystemCerts::sysCertsFindIssuer(Certificate &cert, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sysCertsFindIssuer");
    // A self-issued certificate has no separate issuer to find, so null here means the end of the
    // chain, not a failed search.
    if (cert.isIssuerSelf(log)) {
        if (log.m_verboseLogging)
            log.LogInfo("This is a self-signed cert.");
        return nullptr;
    }
    Certificate *byKeyId = nullptr;
    DataBuffer aki;
    XString akiB64;
    if (cert.getAuthorityKeyIdentifier(aki, &akiB64, log) && aki.getSize() != 0) {
        if (log.m_verboseLogging) {
            log.LogDataHexDb("dbAuthKeyId", aki);
            log.LogDataX("dbAuthKeyId_base64", akiB64);
        }
        byKeyId = findBySubjectKeyId(akiB64.getUtf8(), log);
        // A key identifier hit that does not verify is not dropped: byKeyId keeps it as the
        // fallback for the last line.
        if (byKeyId && signedBy(cert, byKeyId))
            return byKeyId;
    }
    // The name search widens step by step: memory, then the trusted roots, then msAddIssuer. Each
    // later source is tried only while byName is still null, and each successful load is followed
    // by the same memory search.
    Certificate *byName = m_repo.crpFindIssuer0(cert, log);
    if (!byName) {
        XString issuerDN;
        cert.getIssuerDN_noTags(issuerDN, log);
        if (log.m_verboseLogging)
            log.LogDataX("issuerDN", issuerDN);
        if (addFromTrustedRootsBySubjectDN_noTags(issuerDN.getUtf8(), log))
            byName = m_repo.crpFindIssuer0(cert, log);
    }
    if (!byName && msAddIssuer(cert, noExport, log))
        byName = m_repo.crpFindIssuer0(cert, log);
    if (!byName && !byKeyId) {
        if (log.m_verboseLogging)
            log.LogError("Did not find issuer in MS certificate stores.");
        return nullptr;
    }
    // When both searches found the same certificate its signature check has already failed, so it
    // is not repeated.
    if (byName && byName != byKeyId && signedBy(cert, byName))
        return byName;
    // Suppose a CA was re-keyed and both its certificates share one name: if the name search
    // returned the one with the wrong key, this step can still find the other.
    if (Certificate *c = findVerifiedIssuer(cert, false, log)) {
        if (log.m_verboseLogging)
            log.LogInfo("Issuer found by its verified signature.");
        return c;
    }
    return byKeyId ? byKeyId : byName;
}

void SystemCerts::logInMemoryRepository(LogBase &log) { m_repo.logCertRepository(log); }

// ---------------------------------------------------------------- SystemCertsHolder

SystemCertsHolder::SystemCertsHolder() : m_sysCerts(SystemCerts::createNewRcObject()), m_onFirstUse(false)
{
    // The holder takes its own reference, which its destructor or a later replacement gives back.
    // The pointer is null if creation failed.
    if (SystemCerts *sc = m_sysCerts.load())
        sc->incRefCount();
}

SystemCertsHolder::SystemCertsHolder(MadeOnFirstUse) : m_sysCerts(nullptr), m_onFirstUse(true) {}

SystemCertsHolder::~SystemCertsHolder()
{
    // Exchanging with null takes the pointer out of the holder before the reference is dropped.
    if (SystemCerts *sc = m_sysCerts.exchange(nullptr))
        sc->decRefCount();
}

// Several threads may each build a repository, but only one gets installed. The reference is taken
// before the exchange, so other threads never see a repository the holder has not yet counted.
SystemCerts *SystemCertsHolder::makeOnFirstUse()
{
    SystemCerts *sc = SystemCerts::createNewRcObject();
    if (!sc)
        return nullptr;
    sc->incRefCount();
    SystemCerts *expected = nullptr;
    if (m_sysCerts.compare_exchange_strong(expected, sc, std::memory_order_acq_rel))
        return sc;
    // Another thread made it first.
    sc->decRefCount();
    // The failed exchange has written the winner's pointer into expected, so each thread returns
    // the same installed repository.
    return expected;
}

void SystemCertsHolder::setSystemCerts(SystemCerts *sc)
{
    SystemCerts *old = m_sysCerts.load();
    if (!sc || sc == old)
        return;
    // The new repository is counted before it is stored and the old one released only after it has
    // been replaced. A null argument leaves the current repository in place; clearSysCerts is the
    // way to empty a holder.
    sc->incRefCount();
    m_sysCerts.store(sc);
    if (old)
        old->decRefCount();
}

void SystemCertsHolder::clearSysCerts()
{
    // Installs a fresh, empty repository instead of emptying the old one, so others who hold a
    // reference to the old one keep its certificates. If creation fails the holder is left with
    // null.
    SystemCerts *sc = SystemCerts::createNewRcObject();
    if (sc)
        sc->incRefCount();
    if (SystemCerts *old = m_sysCerts.exchange(sc))
        old->decRefCount();
}

bool SystemCertsHolder::mergeSysCerts(SystemCertsHolder &other, LogBase &log)
{
    if (&other == this)
        return true;
    SystemCerts *mine = getSystemCertsPtr();
    SystemCerts *theirs = other.getSystemCertsPtr();
    // A missing repository on either side means there is nothing to merge, which is reported as
    // success.
    if (!mine || !theirs)
        return true;
    return mine->mergeSysCerts(*theirs, log);
}

} // namespace velmora
