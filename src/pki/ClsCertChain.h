// ClsCertChain: the certificate chain object of the API. An ordered list of certificates:
// index 0 is the certificate the chain starts from, index i+1 the issuer of index i, ending at
// a self-issued root when the chain reaches one. Built from a certificate through a shared
// repository (constructCertChain) or loaded from the "x5c" array of a JSON object.
//
// Verification (verifyCertSignatures) checks each member's signature with the next member's
// key and then the basic path checks of RFC 5280 (CertPathChecks). A root counts as trusted
// only when a trusted root with the same DER or the same public key (and subject) is held:
// a matching subject DN alone, which anyone can copy into a certificate, is not enough.
//
// SharedCertChain is a reference-counted holder of one chain, kept by the TLS engine for the
// certificates it presents.
#pragma once

#include "api/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"

namespace velmora {

class Certificate;
class ClsCert;
class ClsJsonObject;
class DataBuffer;
class LogBase;
class SystemCerts;

// A collection of trusted roots the chain asks about its root; the trusted-roots object
// implements it.
class TrustedRootSet {
public:
    virtual ~TrustedRootSet() {}
    // Appends to dersOut (DataBuffers, owned by the array) the DER of every held root whose
    // values-only subject DN equals subjectDN.
    virtual void rootsWithSubjectDN(const char *subjectDN, ExtPtrArray &dersOut, LogBase &log) = 0;
};

class ClsCertChain : public ClsBase {
public:
    ClsCertChain();
    ~ClsCertChain() override;
    static ClsCertChain *createNewCls();

    static ClsCertChain *constructCertChain(Certificate *start, SystemCerts &repo, bool mustReachRoot,
                                            bool includeRoot, LogBase &log);
    bool injectChain(ExtPtrArray &holders, LogBase &log);
    bool copyChain(ExtPtrArray &holders, LogBase &log);
    bool copyToChain(ExtPtrArray &out, LogBase &log);
    int get_NumCerts();
    Certificate *getCert_doNotDelete(int index, LogBase &log);
    // A new certificate object of the member at index (the caller owns it), or null.
    ClsCert *getCert(int index, LogBase &log);
    bool getCertBinary(int index, DataBuffer &out, LogBase &log);
    bool getPrivateKey2(int index, DataBuffer &out, Certificate **certOut, bool &notExportable, LogBase &log);
    bool getPrivateKey(int index, DataBuffer &out, LogBase &log);
    bool verifyCertSignatures(LogBase &log);
    // The root against the process-wide trusted-root list.
    bool isRootTrusted(LogBase &log);
    // Both root checks also require the members to keep their CAs' name constraints.
    bool isRootTrustedBy(TrustedRootSet &roots, LogBase &log);
    bool loadX5C(ClsJsonObject &json, LogBase &log);
    void logCertChain(LogBase &log);
    void ljdCertChain(const char *prefix, LogBase &log);

    // ---- API members ----
    int get_NumExpiredCerts();
    bool get_ReachesRoot();
    ClsCert *GetCert(int index);
    bool GetCertBinary(int index, DataBuffer &out);
    bool VerifyCertSignatures();
    bool IsRootTrusted(TrustedRootSet &roots);
    bool LoadX5C(ClsJsonObject &json);

private:
    // The last member's certificate, or null (empty chain, unparsable last member).
    Certificate *rootCert(LogBase &log);
    // The members in order keep the name constraints of their CAs (false for an empty chain).
    bool keepsNameConstraints(LogBase &log);

    ExtPtrArray m_certs;
};

class SharedCertChain : public RefCountedObject {
public:
    static SharedCertChain *createSharedCertChain();
    // Count 1, owning chain; null when memory cannot be had.
    static SharedCertChain *createWithRefcount1(ClsCertChain *chain, LogBase &log);
    ~SharedCertChain() override;

    int get_NumCerts();
    Certificate *getCert_doNotDelete(int index, LogBase &log);
    bool getCertBinary(int index, DataBuffer &out, LogBase &log);
    bool getPrivateKey(int index, DataBuffer &out, LogBase &log);
    bool getPrivateKey2(int index, DataBuffer &out, Certificate **certOut, bool &notExportable, LogBase &log);
    void logCertChain(LogBase &log);
    void ljdCertChain(const char *prefix, LogBase &log);
    ClsCertChain *chain() { return m_chain; }

private:
    SharedCertChain() : m_chain(nullptr) {}
    ClsCertChain *m_chain;
};

} // namespace velmora
