// ClsCert: the certificate object of the API. It holds at most one X.509 certificate (in a
// CertificateHolder, which may keep base64 text and parse it on first use) and, through its
// SystemCertsHolder base, a certificate repository of its own in which it later finds
// issuers, chains and keys.
//
// Loading: files and bytes in any form the certificate reader detects (PEM, PEM PKCS#7,
// base64, UTF-16LE base64, DER), PEM text, base64 text, PKCS#12 data with its private key,
// and lookups in the certificate stores by thumbprint, common name, e-mail address or issuer
// and serial. Every load except SetFromEncoded starts a new empty repository, so that what
// an earlier certificate brought in (a PFX's chain, a vault) is not consulted for the new one;
// the old repository lives on in the objects that share it (clones, issuers).
//
// Properties read the held certificate (ClsCertProps.cpp). Without a certificate a property
// logs "No certificate" and answers empty text, 0 or false. VerifySignature builds the chain
// through the repository once and keeps it with its result until the certificate changes.
//
// Revoked is true only when CheckRevoked can tell that the certificate is revoked; on this
// platform no revocation source answers, so CheckRevoked gives -1 and Revoked false.
#pragma once

#include "api/ClsBase.h"
#include "foundation/XString.h"
#include "pki/SystemCerts.h"

namespace velmora {

class Certificate;
class CertificateHolder;
class CertVaultSource;
class ClsBinData;
class ClsCertChain;
class ClsDateTime;
class ClsPrivateKey;
class ClsPublicKey;
class ClsXmlCertVault;
class DataBuffer;
class LogBase;
class StringBuffer;
class VelmoraSysTime;
class _vmPublicKey;

class ClsCert : public ClsBase, public SystemCertsHolder {
public:
    ClsCert();
    // Not copied: an empty object (cloneClsCert is the copying operation).
    ClsCert(const ClsCert &);
    ClsCert &operator=(const ClsCert &) { return *this; }
    ~ClsCert() override;

    // A new object with one reference and an empty repository, or null.
    static ClsCert *createNewCls();
    // A new object holding cert (also filed in its repository); null for null or no memory.
    static ClsCert *createFromCert(Certificate *cert, LogBase &log);
    // The same for a certificate nobody owns yet (reference count 0): freed when no object
    // can be made of it.
    static ClsCert *createFromNewCert(Certificate *cert, LogBase &log);

    // The DER as base64 in 64-character CRLF lines; false without certificate.
    bool _toString(XString &out) override;

    // ---- internal entry points (the caller's log) ----
    bool setFromCertificate(Certificate *cert, LogBase &log);
    bool injectCert(Certificate *cert, LogBase &log);
    bool injectCertH(CertificateHolder *holder, LogBase &log);
    ClsCert *cloneClsCert(LogBase &log);
    // The held certificate (parsed now when text is kept), owned by the object; or null.
    Certificate *getCertificateDoNotDelete();
    bool getAlias(XString &out, LogBase &log);
    void clearCert();
    void checkPropagateSmartCardPin(LogBase &log);
    // The certificates and keys of a vault join the repository (the held certificate stays).
    bool useCertVaultSource(CertVaultSource &vault, LogBase &log);

    // ---- loading (each on the object's own log) ----
    bool LoadFromFile(XString &path);
    bool LoadPem(XString &text);
    bool LoadFromBase64(XString &text);
    bool LoadFromBinary(DataBuffer &data);
    bool LoadFromBinary2(DataBuffer &data);
    bool LoadFromBd(ClsBinData &bd);
    bool SetFromEncoded(XString &text);
    bool LoadPfxFile(XString &path, XString &password);
    bool LoadPfxData(DataBuffer &data, XString &password);
    bool LoadPfxData2(DataBuffer &data, XString &password);
    bool LoadPfxBd(ClsBinData &bd, XString &password);
    bool LoadByThumbprint(XString &hash, XString &encoding);
    bool LoadByCommonName(XString &name);
    bool LoadByEmailAddress(XString &address);
    bool LoadByIssuerAndSerialNumber(XString &issuerCN, XString &serial);
    // The vault's certificates and keys join the repository (the held certificate stays); a
    // vault object that never made its vault gives false.
    bool UseCertVault(ClsXmlCertVault &vault);

    // ---- settings ----
    bool get_AvoidWindowsPkAccess() { return m_avoidWindowsPkAccess; }
    void put_AvoidWindowsPkAccess(bool b) { m_avoidWindowsPkAccess = b; }
    // The PIN and no-dialog flag stay with the object and go to every certificate it loads
    // (also to the one held when they are set).
    bool get_SmartCardNoDialog();
    void put_SmartCardNoDialog(bool b);
    void get_SmartCardPin(XString &out);
    void put_SmartCardPin(XString &pin);

    // ---- smart cards (ClsCertSmartCard.cpp) ----
    // The card's certificate through CNG or CryptoAPI, the interface that worked last first;
    // provider is the preferred provider's name (empty: automatic). A failed load keeps the
    // certificate held before.
    bool LoadFromSmartcard(XString &provider);
    // 1 the card accepts the PIN, 0 it refuses it, -1 no check could be made.
    int CheckSmartCardPin();
    bool loadFromSmartcard_cng(XString &provider, LogBase &log);
    bool loadFromSmartcard_capi(XString &provider, LogBase &log);
    // Which interface the next smart-card load of any object tries first (process-wide).
    static bool loadCertUsingCngFirst();
    static void setLoadCertUsingCngFirst(bool b);

    // ---- text properties (ClsCertProps.cpp) ----
    void get_IssuerC(XString &out);
    void get_IssuerCN(XString &out);
    void get_IssuerE(XString &out);
    void get_IssuerL(XString &out);
    void get_IssuerO(XString &out);
    void get_IssuerOU(XString &out);
    void get_IssuerS(XString &out);
    void get_SubjectC(XString &out);
    void get_SubjectCN(XString &out);
    void get_SubjectE(XString &out);
    void get_SubjectL(XString &out);
    void get_SubjectO(XString &out);
    void get_SubjectOU(XString &out);
    void get_SubjectS(XString &out);
    void get_IssuerDN(XString &out);
    void get_SubjectDN(XString &out);
    void get_IssuerDnRv(XString &out);
    void get_SubjectDnRv(XString &out);
    void get_SerialNumber(XString &out);
    void get_SerialDecimal(XString &out);
    void get_Sha1Thumbprint(XString &out);
    void get_SubjectKeyId(XString &out);
    void get_AuthorityKeyId(XString &out);
    void get_OcspUrl(XString &out);
    void get_Rfc822Name(XString &out);
    void get_ValidFromStr(XString &out);
    void get_ValidToStr(XString &out);
    bool get_KeyContainerName(XString &out);
    bool get_CspName(XString &out);

    // ---- number and bool properties ----
    int get_CertVersion();
    bool get_Expired();
    bool get_IsRoot();
    bool get_SelfSigned();
    bool get_ForServerAuthentication();
    bool get_ForClientAuthentication();
    bool get_ForCodeSigning();
    bool get_ForSecureEmail();
    bool get_ForTimeStamping();
    int get_IntendedKeyUsage();
    bool get_HasKeyContainer();
    bool get_MachineKeyset();
    bool get_Silent();
    bool get_Revoked();
    bool get_TrustedRoot();
    bool get_SignatureVerified();
    // UTC; the current time without certificate.
    void get_ValidFrom(VelmoraSysTime &out);
    void get_ValidTo(VelmoraSysTime &out);

    // ---- checks and lookups ----
    int CheckRevoked();
    bool VerifySignature();
    bool HashOf(XString &part, XString &hashAlg, XString &encoding, XString &out);
    bool GetSpkiFingerprint(XString &hashAlg, XString &encoding, XString &out);
    bool GetExtensionAsXml(XString &oid, XString &out);
    // New objects owned by the caller (FindIssuer of a self-issued certificate: this object
    // with one more reference), or null.
    ClsCert *FindIssuer();
    ClsCertChain *GetCertChain();
    ClsDateTime *GetValidFromDt();
    ClsDateTime *GetValidToDt();

    // ---- export (ClsCertExport.cpp) ----
    bool ExportCertDer(DataBuffer &out);
    bool ExportCertDerBd(ClsBinData &bd);
    bool ExportCertDerFile(XString &path);
    bool SaveToFile(XString &path);
    bool ExportCertPem(XString &out);
    bool ExportCertPemFile(XString &path);
    bool ExportCertXml(XString &out);
    bool GetEncoded(XString &out);
    bool X509PKIPathv1(XString &out);
    // The DER of a PEM file (path in the ANSI code page) written to a file; no certificate
    // needed.
    bool PemFileToDerFile(XString &pemPath, XString &derPath);
    // The bytes of the first PEM block of text (trimmed in place): the base64 after the BEGIN
    // line and, when there are header lines, after the first empty line. False for text that
    // does not begin with "---" or holds no base64.
    static bool pemTextToDer(StringBuffer &text, DataBuffer &der, LogBase &log);
    bool ExportToPfxFile(XString &path, XString &password, bool includeCertChain);
    bool ExportToPfxData(XString &password, bool includeCertChain, DataBuffer &out);
    bool ExportToPfxBd(XString &password, bool includeCertChain, ClsBinData &bd);

    // ---- private and public keys (new objects owned by the caller, or null) ----
    ClsPublicKey *ExportPublicKey();
    ClsPrivateKey *ExportPrivateKey();
    bool GetPrivateKeyPem(XString &out);
    bool SetPrivateKey(ClsPrivateKey &key);
    bool SetPrivateKeyPem(XString &pem);
    bool LinkPrivateKey(XString &keyContainer, bool machineKeyset, bool forSigning);
    bool HasPrivateKey();
    bool get_PrivateKeyExportable();

    // ---- export and keys on the caller's log ----
    // Appends the DER; true when the buffer grew.
    bool exportCertDer(DataBuffer &out, LogBase &log);
    bool hasPrivateKey(LogBase &log);
    bool privateKeyExportable(LogBase &log);
    ClsPrivateKey *exportPrivateKey(LogBase &log);
    ClsPublicKey *exportPublicKey(LogBase &log);
    bool setPrivateKey(ClsPrivateKey &key, LogBase &log);
    bool exportToPfx(DataBuffer &out, XString &password, bool includeCertChain, LogBase &log);
    // The key's public half equals the certificate's public key (either DER form).
    bool verifyKeyMatches(_vmPublicKey &key, LogBase &log);

    // ---- internal lookups ----
    Certificate *findIssuerCertificate(Certificate *cert, LogBase &log);
    ClsCert *findClsCertIssuer(LogBase &log);
    ClsCert *findClsCertIssuer2(SystemCerts *repo, LogBase &log);
    ClsCertChain *getCertChain(bool mustReachRoot, LogBase &log);
    bool getIssuerDn(int style, bool reversed, XString &out, LogBase &log);
    bool getSubjectDn(int style, bool reversed, XString &out, LogBase &log);

private:
    // Steps (a) and (b) of every replacing load: the holder and cached chain go, and a new
    // empty repository takes the place of the old.
    void startReplacingLoad();
    // The holder of a data load, filed in the repository; false (object left empty) when
    // holder is null or filing fails.
    bool finishDataLoad(CertificateHolder *holder, LogBase &log);
    bool loadFromBinary(DataBuffer &data, LogBase &log);
    bool loadPem(XString &text, LogBase &log);
    bool loadFromBase64(XString &text, LogBase &log);
    bool loadPfxData(DataBuffer &data, XString &password, LogBase &log);
    // The public half of the attached private key equals the certificate's key.
    bool verifyPublicMatchesPrivate(LogBase &log);
    // A property's frame: lock, context, the certificate or "No certificate".
    Certificate *certOrComplain(LogBase &log);
    void textProp(const char *name, XString &out, bool (*get)(Certificate &, XString &, LogBase &));
    // An export's frame without success line: lock, context, out cleared, the certificate.
    bool textExport(const char *name, XString &out, bool (*get)(Certificate &, StringBuffer &, LogBase &));
    bool boolProp(const char *name, bool (*get)(Certificate &, LogBase &));
    void timeProp(const char *name, bool from, VelmoraSysTime &out);
    ClsDateTime *timeObject(const char *name, bool from);
    ClsCert *issuerObject(Certificate *issuer, SystemCerts *repo);

    bool m_avoidWindowsPkAccess;
    CertificateHolder *m_holder;
    bool m_smartCardNoDialog;
    XString m_smartCardPin;
    ClsCertChain *m_cachedChain;
    bool m_cachedVerified;
};

} // namespace velmora
