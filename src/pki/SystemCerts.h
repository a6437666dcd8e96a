// SystemCerts: the certificate repository that objects share. A reference-counted object
// owning one in-memory CertRepository and, behind it, the process-wide trusted-root lists and
// the certificate stores (current user and local machine, opened read-only on first need and
// kept open). Lookups try memory first; what is found elsewhere is added to memory and looked
// up again, so the repository grows into a cache of everything that was needed.
//
// Certificates returned by lookups are borrowed from the repository. Chains come back as new
// CertificateHolder objects appended to the caller's array.
//
// Chain building (buildCertChain) searches for a path to a self-signed root with
// CertPathBuilder, the search the TLS validator uses (at most 32 certificates): the candidates
// for each issuer are findIssuerCandidates's, one counts only when its key verifies the
// signature, a trusted root is tried before the other certificates of its name (a cross
// certificate of that root, a re-keyed or decoy CA of the same name), and no CA comes twice in
// one path. A path to a trusted root is looked for first; when signatures are not to be
// verified (skipVerify: the chain object, the PKCS writers) a path to any self-signed root
// follows. Unless the caller skips verification, the root must be trusted and the completed
// path is checked as RFC 5280 section 6.1 asks (CertPathChecks): issuers are CAs allowed to
// sign certificates, path lengths hold, every certificate is within its validity period, no
// unrecognised critical extension, each issuer name matches the subject of the certificate
// above it, and the name constraints hold. Without verification the name constraints are
// still checked: a path that breaks them is not built. When no path reaches a root, the
// chain follows one issuer per step as the repository's search names it (stopping when an
// issuer is already on the path) and ends below the root.
//
// SystemCertsHolder is the small owner through which objects hold one.
//
// The store searches are in SystemCertsStores.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/RefCountedObject.h"
#include "pki/CertRepository.h"

namespace velmora {

class Certificate;
class CertificateHolder;
class CertificateStore;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class MsCertificate;
class VelmoraX509;
class XString;

// A source of certificates the repository can take in whole: the certificate vault
// implements it.
class CertVaultSource {
public:
    virtual ~CertVaultSource() {}
    virtual int getNumCerts() = 0;
    // The nth certificate (borrowed), or null.
    virtual Certificate *getNthCert(int index, LogBase &log) = 0;
};

class SystemCerts : public RefCountedObject {
public:
    static const uint32_t kSysCertsMagic = 0x522B9CF2;
    // The most certificates a chain holds.
    static const int kMaxChainLength = 32;

    // Parses PKCS#12 data with a password into certificate holders (each certificate with
    // its private key attached where the file pairs one); the PKCS#12 reader fills it in.
    typedef bool (*PfxReaderFn)(const DataBuffer &pfx, const char *password, ExtPtrArray &holdersOut,
                                LogBase &log);
    static PfxReaderFn pfxReaderHook;

    static SystemCerts *createNewRcObject();
    ~SystemCerts() override;
    bool isValidSysCerts() const { return m_sysCertsMagic == kSysCertsMagic; }

    bool addCertificate(Certificate *cert, LogBase &log);
    // The certificates of a parsed PKCS#12, in order. holderOut (optional) receives a holder
    // of the first certificate carrying a private key, else of the first certificate.
    bool addPkcs12Certs(ExtPtrArray &certHolders, CertificateHolder **holderOut, LogBase &log);
    bool addPfxSource(const DataBuffer &pfx, const char *password, CertificateHolder **holderOut, LogBase &log);
    bool addCertVault(CertVaultSource &vault, LogBase &log);
    void addCertDer(DataBuffer &der, LogBase &log);
    bool mergeSysCerts(SystemCerts &other, LogBase &log);

    Certificate *findCertificate(const char *serial, const char *issuerCN, const char *issuerDN, LogBase &log);
    VelmoraX509 *findX509(const char *serial, const char *issuerCN, const char *issuerDN, LogBase &log);
    bool findPrivateKey(const char *serial, const char *issuerCN, const char *issuerDN, DataBuffer &keyDer,
                        DataBuffer *certDer, bool &notExportable, LogBase &log);
    // subjectDN is values-only; subjectDNWithTags is the same DN for the store search.
    Certificate *findBySubjectDN2(XString &subjectDN, XString &subjectDNWithTags, bool noExport, LogBase &log);
    VelmoraX509 *findBySubjectDN_x509(XString &subjectDN, XString &subjectDNWithTags, bool noExport, LogBase &log);
    Certificate *findBySubjectKeyId(const char *keyIdBase64, LogBase &log);
    bool findPrivateKeyBySubjectKeyId(const char *keyIdBase64, DataBuffer &keyDer, DataBuffer *certDer,
                                      bool &notExportable, LogBase &log);
    Certificate *findByEmailAddr(const char *addr, bool noExport, LogBase &log);
    bool addFromTrustedRootsBySubjectDN_noTags(const char *subjectDN, LogBase &log);
    Certificate *sysCertsFindIssuer(Certificate &cert, bool noExport, LogBase &log);
    // For a self-issued certificate that is not self-signed: a repository certificate with
    // its issuer's name whose key verifies its signature (borrowed), or null.
    Certificate *findSelfIssuedIssuer(Certificate &cert, LogBase &log);
    // A certificate named as cert's issuer whose key verifies cert's signature (borrowed), from
    // the repository and the trusted-root list; trustedOnly: only the trusted root of that name.
    Certificate *findVerifiedIssuer(Certificate &cert, bool trustedOnly, LogBase &log);
    bool buildCertChain(Certificate &start, bool includeRoot, bool skipVerify, ExtPtrArray &chain, bool &reachedRoot,
                        LogBase &log);
    // The certificates that may have issued cert (CertificateHolder objects appended to out):
    // the trusted root of its issuer's name that signed it, the signer of a self-issued
    // intermediate, what sysCertsFindIssuer finds (which may bring certificates in from the
    // trusted-root lists and the stores), then up to kMaxIssuerCandidates other certificates of
    // that name in memory. Signatures are the caller's check.
    void findIssuerCandidates(Certificate &cert, ExtPtrArray &out, LogBase &log);
    static const int kMaxIssuerCandidates = 16;
    void logInMemoryRepository(LogBase &log);
    CertRepository &repository() { return m_repo; }

    // ---- store searches (SystemCertsStores.cpp); each answers whether it found (and added) one ----
    MsCertificate *msFindMsCertBySerialAndIssuerCN(const char *serial, const char *issuerCnOrDn, LogBase &log);
    bool msAddCertBySerialAndIssuerCN_or_DN(const char *serial, const char *issuerCnOrDn, XString &subjectDN,
                                            XString &subjectDNWithTags, LogBase &log);
    // A new certificate (owned by the caller), not added to the repository.
    Certificate *msFindAddByHash(DataBuffer &hash, LogBase &log);
    bool msAddCertBySubjectKeyId(bool rootsOnly, const char *keyIdBase64, LogBase &log);
    bool msAddIssuer2(Certificate &cert, bool noExport, LogBase &log);
    bool msAddIssuer1(Certificate &cert, bool noExport, LogBase &log);
    bool msAddIssuer(Certificate &cert, bool noExport, LogBase &log);
    bool msAddByCN(XString &cn, bool noExport, XString &subjectDN, XString &subjectDNWithTags, LogBase &log);
    bool msAddBySubjectPart(const char *part, XString &value, bool noExport, LogBase &log);
    bool msAddByEmail(const char *addr, bool noExport, LogBase &log);
    bool msAddCert(MsCertificate *ms, bool noExport, XString &subjectDN, XString &subjectDNWithTags, LogBase &log);
    // Stores opened so far (for tests and logs).
    int numOpenStores();

    // Store slots, in the order of kStoreNames.
    enum StoreId {
        kMy,
        kAddressBook,
        kCa,
        kRoot,
        kCertificationAuthority,
        kAuthRoot,
        kTrustedPeople,
        kTrustedPublisher,
        kNumStoreIds
    };

private:
    SystemCerts();
    bool checkReplaceCaCert(Certificate *found, const char *keyIdBase64, Certificate *&answer, LogBase &log);
    bool verifyLink(Certificate &cert, Certificate *issuer, LogBase &log);
    // One issuer per step as sysCertsFindIssuer names it, as far as it goes (the chain of a
    // certificate no path search completes).
    bool followIssuers(Certificate &start, bool includeRoot, bool skipVerify, ExtPtrArray &chain, bool &reachedRoot,
                       LogBase &log);
    // The store pair of id, opened on demand: slot 0 current user, slot 1 local machine.
    CertificateStore *store(StoreId id, bool localMachine, LogBase &log);
    void openOnDemand(StoreId id, LogBase &log);
    // msAddCert of a found record when its subject DNs are not wanted; the issuer form logs a
    // miss (null record) in verbose mode.
    bool addFound(MsCertificate *ms, bool noExport, LogBase &log);
    bool addFoundIssuer(MsCertificate *ms, bool noExport, LogBase &log);

    uint32_t m_sysCertsMagic;
    CertRepository m_repo;
    CertificateStore *m_stores[kNumStoreIds][2];
};

class SystemCertsHolder {
public:
    SystemCertsHolder();
    // A holder whose repository is made at the first call that needs it, for objects made in
    // large numbers that seldom use one. Every member below makes it first, so a caller sees
    // the same repository as from an eager holder.
    struct MadeOnFirstUse {};
    explicit SystemCertsHolder(MadeOnFirstUse);
    virtual ~SystemCertsHolder();

    void setSystemCerts(SystemCerts *sc);
    SystemCerts *getSystemCertsPtr()
    {
        SystemCerts *sc = m_sysCerts.load(std::memory_order_acquire);
        return sc || !m_onFirstUse ? sc : makeOnFirstUse();
    }
    void clearSysCerts();
    bool mergeSysCerts(SystemCertsHolder &other, LogBase &log);

private:
    // The lazy holder's repository, made once even when two threads ask at the same time.
    SystemCerts *makeOnFirstUse();

    std::atomic<SystemCerts *> m_sysCerts;
    bool m_onFirstUse;

    SystemCertsHolder(const SystemCertsHolder &) = delete;
    SystemCertsHolder &operator=(const SystemCertsHolder &) = delete;
};

} // namespace velmora
