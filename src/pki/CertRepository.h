// CertRepository: the in-memory collection of certificates that every certificate lookup goes
// through first. Each certificate is filed once under its serial-issuer key ("serial:issuer
// name", the issuer name being the issuer's CN, else its values-only DN; a self-issued
// certificate uses its own subject CN, else its subject DN) and indexed by values-only
// subject DN, subject key identifier ("SubjectKeyId:" + base64) and e-mail address; the
// issuer DN of every certificate that is not self-issued is recorded so that its issuer can
// be found by name.
//
// The certificate map owns its holders, so a certificate stays alive while an entry holds
// it; every certificate a lookup returns is borrowed from the repository.
//
// A certificate whose serial-issuer key is already taken by a certificate with a different
// public key is filed beside the stored one, under the key followed by "|" and its full
// issuer DN with attribute names: a certificate that arrives later (a peer's, say) never
// replaces one the application loaded under the same key.
//
// Lives inside SystemCerts; its lock is taken after the SystemCerts lock.
#pragma once

#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class Certificate;
class LogBase;
class StringBuffer;
class XString;
class _vmHashMap;

class CertRepository : public VelmoraCritSec {
public:
    static const uint32_t kRepoMagic = 0x66890AFF;

    CertRepository();
    ~CertRepository() override;

    bool createHashMapsIfNeeded(LogBase &log);
    bool addCertificate(Certificate *cert, LogBase &log);
    // The serial-issuer key of cert (subjectDN is its values-only subject DN) into key.
    bool constructSerialIssuerHashKey(Certificate *cert, XString &subjectDN, XString &key, LogBase &log);
    Certificate *crpFindBySerialIssuerHashKey(const char *key, LogBase &log);
    Certificate *crpFindCert(const char *serial, const char *issuerCN, const char *issuerDN, LogBase &log);
    Certificate *crpFindBySubjectDN(const char *subjectDN, LogBase &log);
    Certificate *crpFindBySubjectKeyId(const char *keyIdBase64, LogBase &log);
    // Lower-cases addr in place.
    Certificate *crpFindByEmailAddr(XString &addr, LogBase &log);
    Certificate *crpFindIssuer0(Certificate &cert, LogBase &log);
    Certificate *getNthRepositoryCert(unsigned int i, LogBase &log);
    int getNumCerts();
    bool replaceCert(const char *key, Certificate *cert, LogBase &log);
    bool mergeCertRepository(CertRepository &other, LogBase &log);
    void logCertRepository(LogBase &log);

private:
    bool insertHolder(const StringBuffer &key, Certificate *cert, const char *failText, LogBase &log);
    bool fileKeyId(Certificate *cert, LogBase &log);
    bool fileEmail(Certificate *cert, const StringBuffer &key, LogBase &log);

    uint32_t m_magic;
    ExtPtrArraySb m_keys;
    _vmHashMap *m_subjectMap;
    _vmHashMap *m_issuerMap;
    _vmHashMap *m_emailMap;
    _vmHashMap *m_certMap;

    CertRepository(const CertRepository &) = delete;
    CertRepository &operator=(const CertRepository &) = delete;
};

} // namespace velmora
