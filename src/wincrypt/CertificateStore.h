// CertificateStore: one of the eight system certificate stores ("MY", "ROOT", "CA",
// "AddressBook", "AuthRoot", "TrustedPeople", "TrustedPublisher", "Disallowed") of the
// current user or the local machine.
//
// A store reads the source that the process-wide settings name for it
// (VmSettings::setCertStoreSource): a PEM bundle or a directory of PEM and DER files. By
// default only the local machine's "ROOT" has one, the system CA bundle; opening a store
// without a source fails as opening a missing store does. Stores are read when opened and
// never written: opening one other than read-only fails. Parsed sources are shared and
// parsed again only when their files change (CertSourceCache).
//
// Every find returns a new MsCertificate owned by the caller, or null.
#pragma once

#include <memory>

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class CertSource;
struct CertSourceEntry;
class DataBuffer;
class LogBase;
class MsCertificate;
class XString;

class CertificateStore : public NonRefCountedObj {
public:
    ~CertificateStore() override;

    // A new open store, or null after logging why (unknown name, no source, unreadable
    // source, read-only false).
    static CertificateStore *openCertStore(bool localMachine, const wchar_t *storeName, bool readOnly, LogBase &log);
    static CertificateStore *openCertStoreUtf8(bool localMachine, const char *storeName, bool readOnly, LogBase &log);
    static CertificateStore *openCurrentUserStore(bool readOnly, LogBase &log);
    static CertificateStore *openLocalMachineStore(bool readOnly, LogBase &log);

    // Subject DN contains CN=value (or CN="value") and the subject key identifier equals
    // keyId; self-issued certificates are passed over unless allowSelfIssued.
    MsCertificate *findCertByCnAndKeyId(XString &cn, DataBuffer &keyId, bool allowSelfIssued, LogBase &log);
    // By MD5 (16 bytes) or SHA-1 (20 bytes) certificate hash; other lengths fail.
    MsCertificate *findCertByHash(DataBuffer &hash, LogBase &log);
    // Serial (hex) and issuer CN; a second text holding "CN=" or "OU=" is a whole issuer DN.
    MsCertificate *findCertBySerialAndIssuerCN(const char *serialHex, const char *issuerCnOrDn, LogBase &log);
    MsCertificate *findCertBySubjectExactCN(XString &cn, LogBase &log);
    MsCertificate *findCertBySubjectExactE(XString &email, LogBase &log);
    // The subject part ("CN", "E", "O", "OU", "C", "S", "L", "SERIALNUMBER", or "DN" for
    // the whole DN) equals value; unexpired certificates first, expired ones after.
    MsCertificate *findCertBySubjectPart(const char *part, XString &value, LogBase &log);
    // As above; unexpiredFirst false takes store order, allowExpired false never returns an
    // expired certificate.
    MsCertificate *findCertBySubjectPart(const char *part, XString &value, bool unexpiredFirst, bool allowExpired,
                                         LogBase &log);
    // By subject key identifier (base64); with preferSelfSigned a certificate whose
    // authority key identifier equals its subject key identifier wins over earlier matches.
    MsCertificate *findCertBySubjectKeyId(const char *keyIdBase64, bool preferSelfSigned, LogBase &log);
    // A certificate whose subject Name DER equals the issuer Name DER of cert and, where
    // both exist, whose subject key identifier equals cert's authority key identifier
    // (unexpired ones first). Signatures are the caller's check.
    MsCertificate *findIssuer(MsCertificate &cert, LogBase &log);

    int numCertificates() const;
    MsCertificate *getNthMsCertificate(int index);
    void logCertificates(LogBase &log);

    const StringBuffer &storeName() const { return m_name; }
    bool isLocalMachine() const { return m_localMachine; }

    // True when the DER is a certificate of a "ROOT" store source.
    static bool isDerInRootSource(const DataBuffer &der, LogBase &log);

private:
    CertificateStore();
    bool isOpen(LogBase &log) const;
    MsCertificate *recordOf(const CertSourceEntry &e, LogBase &log) const;
    bool subjectPartEquals(CertSourceEntry &e, const char *part, const StringBuffer &value, LogBase &log) const;

    StringBuffer m_name;
    bool m_localMachine;
    std::shared_ptr<const CertSource> m_source;
};

} // namespace velmora
