// Certificate: the certificate the rest of the library passes around. A reference-counted
// object holding one parsed X.509 certificate (shared, VelmoraX509), the private key when one
// is known, the smart-card PIN, the PKCS#12 bag attributes, and its link to the platform's
// certificate-store record (MsCertificate) with the location of a key kept there.
//
// A new Certificate has reference count 0: the creator wraps it in a CertificateHolder (which
// owns one reference) or takes a reference itself. Every member operation checks the validity
// magic and takes the object's own lock; accessors on an object without a parsed certificate
// answer false, null or 0 without log lines.
//
// CertificateHolder is the owning handle kept by lists, repositories and chains. It holds a
// certificate, or certificate data (base64 text, bytes in any supported form, or DER) that is
// parsed once, on first use; a failed parse is not retried.
//
// Private keys and the store links are in CertificateKeys.cpp. On this platform the store
// record is the certificate-store layer's MsCertificate: records found in a store bring the
// key file beside them, a record made from the DER has no key, revocation cannot be told
// (-1) and key containers cannot be linked.
#pragma once

#include <cstdint>

#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "pubkey/PublicKey.h"
#include "pubkey/SafeBagAttributes.h"
#include "wincrypt/MsCertificate.h"

namespace velmora {

class Asn1;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class SystemCerts;
class VelmoraSysTime;

class Certificate : public RefCountedObject {
public:
    static const uint32_t kCertMagic = 0xB663FA1D;

    Certificate();
    // Copies nothing: an empty certificate, as the default constructor builds.
    Certificate(const Certificate &);
    ~Certificate() override;

    bool isValidCert() const { return m_certMagic == kCertMagic; }

    // ---- creation: each returns a new certificate with reference count 0, or null ----
    static Certificate *createNewCert();
    static Certificate *createFromVelmoraX509_2(VelmoraX509 *x, LogBase &log);
    // DER of a certificate or a p7b (the first certificate; all go to the repository).
    // keyLocation, when not null, is an MsPrivateKeyInfo copied into the key location.
    static Certificate *createFromDer2(const unsigned char *der, unsigned n, void *keyLocation, SystemCerts *repo,
                                       LogBase &log);
    static Certificate *createFromPemCertificate(const char *text, unsigned n, SystemCerts *repo, LogBase &log);
    static Certificate *createFromPemPkcs7(const char *text, unsigned n, SystemCerts *repo, LogBase &log);
    static Certificate *createFromBase64_2(const char *text, unsigned n, SystemCerts *repo, LogBase &log);
    // PEM certificate, PEM PKCS#7, base64, UTF-16LE base64 or DER, detected in that order.
    static Certificate *createFromBinary2(const char *data, unsigned n, SystemCerts *repo, LogBase &log);
    static Certificate *createFromBinaryDetectFmt(DataBuffer &data, SystemCerts *repo, LogBase &log);
    static Certificate *createFromFile2(const char *pathUtf8, SystemCerts *repo, LogBase &log);
    // From a store record, which the new certificate owns from the start (deleted with it
    // when a later step fails). silent is passed to the record's key read.
    static Certificate *createFromMsCert2(MsCertificate *ms, bool silent, LogBase &log);
    // There are no certificate contexts on this platform: null after the record's reason.
    static Certificate *createFromMsContext2(void *certContext, bool silent, LogBase &log);

    // ---- the parsed certificate ----
    // The parsed certificate (borrowed; null when none is loaded).
    VelmoraX509 *getX509Ptr();

    // ---- names ----
    bool getSubjectDN(XString &out, LogBase &log);
    bool getIssuerDN(XString &out, LogBase &log);
    bool getSubjectDN_noTags(XString &out, LogBase &log);
    bool getIssuerDN_noTags(XString &out, LogBase &log);
    bool getDN_ordered(bool reversed, bool subject, bool withTags, int style, XString &out, LogBase &log);
    // "CN", "C", "L", "O", "OU", "S"/"ST", "E", or a dotted OID.
    bool getSubjectPart(const char *part, XString &out, LogBase &log);
    bool getIssuerPart(const char *part, XString &out, LogBase &log);
    // The caller owns one reference.
    Asn1 *getSubjectDnAsn(LogBase &log);
    Asn1 *getIssuerDnAsn(LogBase &log);
    // 0: issuer Name DER, 1: subject Name DER, other: the public key DER.
    bool getPartDer(int which, DataBuffer &out, LogBase &log);
    bool isIssuerSelf(LogBase &log);

    // ---- fields ----
    bool getSerialNumber(XString &out, LogBase &log);
    bool getSerialDecimal(XString &out, LogBase &log);
    bool getIssuerSerial(XString &out, LogBase &log);
    int getVersion(LogBase &log);
    void getValidFrom(VelmoraSysTime &out, LogBase &log);
    void getValidTo(VelmoraSysTime &out, LogBase &log);
    bool isCertExpired(LogBase &log);
    bool getRfc822Name(XString &out, LogBase &log);
    bool getEmailAddress(XString &out, LogBase &log);
    bool getSubjectKeyIdentifier(StringBuffer &out, LogBase &log);
    // The keyIdentifier of the authority key identifier; text (when given) its base64.
    bool getAuthorityKeyIdentifier(DataBuffer &out, XString *base64, LogBase &log);
    bool getVelmoraKeyId64(StringBuffer &out, LogBase &log);
    bool getSpkiFingerprint(XString &hashName, XString &encoding, XString &out, LogBase &log);
    bool getExtensionXml(const char *oid, StringBuffer &out, LogBase &log);
    // The first byte of the KeyUsage bits (0x80 digitalSignature ... 0x01 encipherOnly).
    unsigned getIntendedKeyUsage(LogBase &log);
    bool toXml(XString &out, LogBase &log);
    bool getDEREncodedCert(DataBuffer &out);
    unsigned getDEREncodedCertSize();
    bool getSha1Thumbprint(DataBuffer &out, LogBase &log);
    void getSha1ThumbprintX(XString &out, LogBase &log);
    bool getPublicKeyAsDER(DataBuffer &out, LogBase &log);
    bool getPublicKeyAsPkcs8DER(DataBuffer &out, LogBase &log);
    bool getCertPublicKey(_vmPublicKey &out, LogBase &log);
    // 1 RSA, 2 EC, 3 DSA, 4 Ed25519, 0 otherwise (not the key holder's codes).
    int getCertKeyType(LogBase &log);

    // ---- extended key usage ----
    bool forSecureEmail(LogBase &log);
    bool forServerAuthentication(LogBase &log);
    bool forClientAuthentication(LogBase &log);
    bool forCodeSigning(LogBase &log);
    bool forTimeStamping(LogBase &log);
    bool getOcspUrl(StringBuffer &out, LogBase &log);

    // ---- exports ----
    bool getEncodedCertForPem(StringBuffer &out, LogBase &log);
    bool getPem(StringBuffer &out, LogBase &log);
    bool getX509PKIPathv1(StringBuffer &out, LogBase &log);
    bool saveCert(XString &pathUtf8, LogBase &log);

    // The signature against the issuer (null: only a self-issued certificate verifies).
    bool verifyCertSignature(Certificate *issuer, LogBase &log);

    // ---- private key (CertificateKeys.cpp) ----
    bool setPrivateKeyDer2(DataBuffer &der, LogBase &log);
    bool setPrivateKeyPem(XString &pem, LogBase &log);
    bool setPrivateKeyFromObj(_vmPublicKey &key, LogBase &log);
    // The attached key in its traditional DER form (PKCS#1, SEC 1, the DSA sequence, or the
    // Ed25519 key); never asks the store.
    bool getPrivateKeyAsDER_noCryptoAPI(DataBuffer &out, LogBase &log);
    bool getPrivateKeyAsUnencryptedPEM_noCryptoAPI(StringBuffer &out, LogBase &log);
    // The attached key, else the key of the store record.
    bool getPrivateKeyAsDER(DataBuffer &out, bool &notExportable, LogBase &log);
    bool hasPrivateKey(bool askStore, LogBase &log);
    bool hasPrivateKeyDer(LogBase &log);
    bool privateKeyNotExportable(LogBase &log);
    // The attached key itself (borrowed; empty when none is attached).
    _vmPublicKey &privateKey() { return m_privateKey; }

    // ---- store links (CertificateKeys.cpp) ----
    void setMsPkInfo(void *info);
    MsPrivateKeyInfo *getMsPkInfo(LogBase &log);
    bool getSmartCardPin(XString &out, LogBase &log);
    void setSmartCardPin(XString &pin);
    bool getSmartCardNoDialog() const { return m_smartCardNoDialog; }
    void setSmartCardNoDialog(bool b) { m_smartCardNoDialog = b; }
    // Makes sure the store record exists: found in the stores by serial and issuer CN, else
    // made from the DER (without key).
    bool checkBuildMsCertificate(LogBase &log);
    bool checkBuildMsCertificateNoLogging();
    MsCertificate *getMsCert_doNotDelete(LogBase &log);
    // A new record of this certificate found in the stores (the caller deletes it), or null.
    MsCertificate *findMsCertInMsCertStore_doDelete(LogBase &log);
    bool isTrustedRootMs(LogBase &log);
    bool isRevokedMs(LogBase &log);
    int checkRevokedMs(LogBase &log);
    bool linkPrivateKey_deprecated(XString &providerName, XString &containerName, bool machineKeyset,
                                   bool forSigning, LogBase &log);

    // The PKCS#12 bag attributes of the certificate (filled and read by the PFX code).
    SafeBagAttributes m_bagAttributes;

private:
    // The parsed certificate when one is loaded (DER present), else null.
    VelmoraX509 *loaded();
    bool loadDer(const unsigned char *der, unsigned n, SystemCerts *repo, LogBase &log);
    static bool loadPublicKey(VelmoraX509 &x, _vmPublicKey &key, LogBase &log);
    bool partOf(bool subject, const char *part, XString &out, LogBase &log);
    bool hasExtendedKeyUsage(const char *oidElement, LogBase &log);
    // Finds the store record by serial and issuer CN (a new record, or null).
    MsCertificate *findInStores(LogBase &log);
    // Deletes itself when the count is 0 (a certificate that failed to load).
    void deleteUnused();

    uint32_t m_certMagic;
    VelmoraX509Holder m_x509;
    XString m_smartCardPin;
    bool m_smartCardNoDialog;
    _vmPublicKey m_privateKey;
    MsCertificate *m_msCert;
    MsPrivateKeyInfo m_msPkInfo;
};

class CertificateHolder : public NonRefCountedObj {
public:
    static const uint32_t kHolderMagic = 0xFF56A1CD;

    CertificateHolder();
    // Builds an empty holder; cloneCertHolder is the copying operation.
    CertificateHolder(const CertificateHolder &);
    ~CertificateHolder() override;

    bool isValidHolder() const { return m_holderMagic == kHolderMagic; }

    // Takes (add true) or releases one reference to a repository; filled in when the first
    // repository is created (before that no holder can be given one).
    typedef void (*RepositoryRefFn)(SystemCerts *repo, bool add);
    static RepositoryRefFn repositoryRefHook;

    static CertificateHolder *createFromCert(Certificate *cert, LogBase &log);
    static CertificateHolder *createFromVelmoraX509(VelmoraX509 *x, LogBase &log);
    // Not a holder: a new certificate sharing x, with one reference owned by the caller.
    static Certificate *newCertFromX509_refcount1(VelmoraX509 *x, LogBase &log);
    // Deposits, parsed on first use (the repository gets one reference).
    static CertificateHolder *createFromBase64(const char *text, unsigned n, SystemCerts *repo, LogBase &log);
    static CertificateHolder *createFromBinary(const char *data, unsigned n, SystemCerts *repo, LogBase &log);
    // With a key location: parsed now; without: a DER deposit.
    static CertificateHolder *createFromDer(const unsigned char *der, unsigned n, void *keyLocation, LogBase &log);
    // Parsed now.
    static CertificateHolder *createFromPem(const StringBuffer &pem, SystemCerts *repo, LogBase &log);
    static CertificateHolder *createFromFile(const char *pathUtf8, SystemCerts *repo, LogBase &log);
    static CertificateHolder *createFromBinaryDetectFmt(DataBuffer &data, SystemCerts *repo, LogBase &log);
    static CertificateHolder *createFromMsCert(MsCertificate *ms, bool silent, LogBase &log);
    static CertificateHolder *createFromMsContext(void *certContext, bool silent, LogBase &log);

    static bool appendNewCertHolder(Certificate *cert, ExtPtrArray &arr, LogBase &log);
    static bool copyCertHolders(const ExtPtrArray &from, ExtPtrArray &to);
    static Certificate *getNthCert(ExtPtrArray &arr, int n, LogBase &log);

    CertificateHolder *cloneCertHolder();
    // The certificate, parsing the deposit on first use; no new reference.
    Certificate *getCertPtr(LogBase &log);
    void setCert(Certificate *cert);
    void clearDeposits();

private:
    static CertificateHolder *holding(Certificate *cert);
    template <class Buffer>
    static CertificateHolder *withDeposit(Buffer *CertificateHolder::*member, const void *p, unsigned n,
                                          SystemCerts *repo);
    void setRepository(SystemCerts *repo);

    Certificate *m_cert;
    StringBuffer *m_base64Deposit;
    DataBuffer *m_binaryDeposit;
    DataBuffer *m_derDeposit;
    SystemCerts *m_repo;
    uint32_t m_holderMagic;
};

} // namespace velmora
