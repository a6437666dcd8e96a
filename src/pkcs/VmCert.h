#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmCertChain;
class VmDateTime;
class VmPrivateKey;
class VmPublicKey;
class VmString;
class VmTask;
class VmXmlCertVault;

// The text properties: X(Name, lowerCaseForm) for each.
// Formats: SerialNumber is upper-case hex, two digits per byte (a leading zero restored);
// SerialDecimal the same number in decimal; Sha1Thumbprint the SHA-1 of the DER in upper-case
// hex; SubjectKeyId and AuthorityKeyId the key identifier bytes in base64 (AuthorityKeyId only
// from its keyIdentifier field); ValidFromStr and ValidToStr the UTC validity times as RFC 822
// date text. IssuerS and SubjectS are the state or province, IssuerE and SubjectE the e-mail
// attribute of the name. KeyContainerName and CspName are empty unless the certificate came
// from a certificate store record that names a key provider.
#define VMCERT_TEXT_PROPERTIES(X) \
    X(AuthorityKeyId, authorityKeyId) \
    X(CspName, cspName) \
    X(IssuerC, issuerC) \
    X(IssuerCN, issuerCN) \
    X(IssuerDN, issuerDN) \
    X(IssuerE, issuerE) \
    X(IssuerL, issuerL) \
    X(IssuerO, issuerO) \
    X(IssuerOU, issuerOU) \
    X(IssuerS, issuerS) \
    X(KeyContainerName, keyContainerName) \
    X(OcspUrl, ocspUrl) \
    X(Rfc822Name, rfc822Name) \
    X(SerialDecimal, serialDecimal) \
    X(SerialNumber, serialNumber) \
    X(Sha1Thumbprint, sha1Thumbprint) \
    X(SmartCardPin, smartCardPin) \
    X(SubjectC, subjectC) \
    X(SubjectCN, subjectCN) \
    X(SubjectDN, subjectDN) \
    X(SubjectE, subjectE) \
    X(SubjectKeyId, subjectKeyId) \
    X(SubjectL, subjectL) \
    X(SubjectO, subjectO) \
    X(SubjectOU, subjectOU) \
    X(SubjectS, subjectS) \
    X(ValidFromStr, validFromStr) \
    X(ValidToStr, validToStr)

/**
 * VmCert: the public handle of the certificate object, a char handle of the
 * VmMultiByteBase pattern (text by the Utf8 flag). It loads a certificate from a file, PEM,
 * base64, bytes, a PFX (with its private key) or the certificate stores, reads its names,
 * serial number, thumbprint, key identifiers, validity and usages, verifies its chain and finds
 * its issuer and chain.
 *
 * Text properties fill a VmString and have a lower-case form answering the text from the
 * handle's ring of ten result strings (empty text, never null, without a certificate). Bool
 * methods set LastMethodSuccess to their result; CheckRevoked, VerifySignature and
 * LoadTaskResult leave it untouched. A call on a handle without a valid object answers false,
 * -1, 0 or null.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/pkcs/VmCert.h>
 *
 * VmCert cert;
 * if (cert.LoadFromFile("server.crt"))
 *     std::printf("%s, issued by %s, valid to %s, expired: %d\n", cert.subjectCN(), cert.issuerCN(),
 *                 cert.validToStr(), cert.get_Expired());
 * else
 *     std::printf("%s\n", cert.lastErrorText());
 * @endcode
 */
class VmCert : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmCert();
    ///@{
    /// A handle without an object (every call on it fails or answers empty); assignment changes
    /// nothing (handles are not copied).
    VmCert(const VmCert &);
    VmCert &operator=(const VmCert &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmCert() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmCert *createNew();

    /// Adopts impl (a velmora::ClsCert whose reference the handle takes over); null or the
    /// current object is ignored.
    void inject(void *impl);
    /// Releases what the implementation object holds ahead of its destruction.
    void dispose();

    // ---- text properties ----
#define VMCERT_TEXT(Name, lower)                                                                                       \
    void get_##Name(VmString &out);                                                                                    \
    const char *lower();
    // The text fields, each documented below the class: get_X fills out, x() answers the text as a
    // result string; empty text without a certificate.
    VMCERT_TEXT_PROPERTIES(VMCERT_TEXT)
#undef VMCERT_TEXT
    /// The PIN that LoadFromSmartcard and CheckSmartCardPin present to the card; empty by default.
    void put_SmartCardPin(const char *pin);

    // ---- other properties ----
    ///@{
    /// False by default. True: a private key kept by a certificate store is never looked up or
    /// used, and PrivateKeyExportable answers false for it; keys loaded with the certificate (PFX,
    /// SetPrivateKey) are not affected.
    bool get_AvoidWindowsPkAccess();
    void put_AvoidWindowsPkAccess(bool b);
    ///@}
    /// The X.509 version field plus one (3 for a v3 certificate); 0 when the field is absent,
    /// as in a v1 certificate.
    int get_CertVersion();
    /// True when now (UTC) is after the end or before the start of the validity period, or the
    /// period cannot be read.
    bool get_Expired();
    ///@{
    /// IsRoot and SelfSigned: the issuer name equals the subject name; no signature is checked.
    bool get_IsRoot();
    bool get_SelfSigned();
    ///@}
    /// True only when CheckRevoked answers 1; no revocation source is consulted on this platform,
    /// so it is false.
    bool get_Revoked();
    /// True when this certificate is a root of the system's "ROOT" store (with
    /// VmTrustedRoots::TrustSystemCaRoots on), or the chain built from it ends in one of the
    /// activated trusted roots (the same certificate, not only its name) and keeps the roots'
    /// name constraints.
    bool get_TrustedRoot();
    /// The result of VerifySignature.
    bool get_SignatureVerified();
    ///@{
    /// The For... properties: the purpose's OID (serverAuth, clientAuth, codeSigning,
    /// emailProtection, timeStamping) is listed in the extended key usage extension; false
    /// without that extension. ForSecureEmail also accepts anyExtendedKeyUsage, and never an
    /// e-mail address in the subject alone.
    bool get_ForClientAuthentication();
    bool get_ForCodeSigning();
    bool get_ForSecureEmail();
    bool get_ForServerAuthentication();
    bool get_ForTimeStamping();
    ///@}
    ///@{
    /// HasKeyContainer, MachineKeyset and Silent describe the key-provider record of a certificate
    /// from a certificate store; false for any other certificate.
    bool get_HasKeyContainer();
    bool get_MachineKeyset();
    bool get_Silent();
    ///@}
    /// The first byte of the keyUsage extension's bits, 0 without it: 0x80 digitalSignature,
    /// 0x40 nonRepudiation, 0x20 keyEncipherment, 0x10 dataEncipherment, 0x08 keyAgreement,
    /// 0x04 keyCertSign, 0x02 cRLSign, 0x01 encipherOnly (decipherOnly is not reported).
    int get_IntendedKeyUsage();
    ///@{
    /// False by default; true asks the smart-card layer not to show a PIN dialog. Kept with the certificate; no
    /// dialog exists on this platform, so it changes nothing here.
    bool get_SmartCardNoDialog();
    void put_SmartCardNoDialog(bool b);
    ///@}
    ///@{
    /// The start and end of the validity period, in local time: the instant of the certificate's
    /// notBefore and notAfter, whatever their year (1950 to 2049 as UTCTime, 0001 to 9999 as
    /// GeneralizedTime). The notAfter 99991231235959Z of a certificate with no expiration date
    /// (RFC 5280 4.1.2.5) is year 10000 in a zone east of UTC (10000-01-01 08:59:59 at UTC+9),
    /// as the local time of that instant is; ValidToStr gives it in UTC. Without a certificate,
    /// now.
    void get_ValidFrom(velmora::SYSTEMTIME &out);
    void get_ValidTo(velmora::SYSTEMTIME &out);
    ///@}

    // ---- loading ----
    ///@{
    /// Replaces the certificate: from a file (DER or PEM), PEM text, base64 DER (LoadFromBase64 and SetFromEncoded
    /// are the same), bytes, or a PFX/PKCS#12 file or bytes opened with the password (the first certificate with a
    /// private key, and that key). False when nothing loads.
    bool LoadFromFile(const char *path);
    bool LoadPem(const char *pemText);
    bool LoadFromBase64(const char *encodedCert);
    bool SetFromEncoded(const char *encodedCert);
    bool LoadFromBinary(VmByteData &data);
    /// The bytes are borrowed for the call.
    bool LoadFromBinary2(const void *data, unsigned long length);
    bool LoadFromBd(VmBinData &certBytes);
    bool LoadPfxFile(const char *path, const char *password);
    bool LoadPfxData(VmByteData &pfxData, const char *password);
    bool LoadPfxData2(const void *data, unsigned long length, const char *password);
    bool LoadPfxBd(VmBinData &pfxData, const char *password);
    ///@}
    ///@{
    /// Loads from the certificate stores. On this platform a store reads the PEM bundle or
    /// directory named with VmSettings::setCertStoreSource; by default only the local machine's
    /// "ROOT" store has a source (the system CA bundle). LoadByThumbprint: hash is the SHA-1
    /// (20 bytes) or MD5 (16 bytes) of the DER in the named encoding ("hex", "base64", ...).
    bool LoadByThumbprint(const char *hash, const char *encoding);
    bool LoadByCommonName(const char *cn);
    bool LoadByEmailAddress(const char *emailAddress);
    bool LoadByIssuerAndSerialNumber(const char *issuerCN, const char *serialNum);
    ///@}
    /// The vault's certificates and keys serve the later issuer, chain and key lookups (a copy
    /// made now: what the vault gets later is not seen until the next call).
    bool UseCertVault(VmXmlCertVault &vault);
    /// The smart card's certificate; provider names the preferred key provider (empty:
    /// automatic). On this platform the providers are the tokens of the PKCS#11 module named
    /// with VmSettings::setSmartCardModule (by token label); without a module the load fails.
    bool LoadFromSmartcard(const char *provider);
    /// Adopts the certificate object a completed task returned.
    bool LoadTaskResult(VmTask &task);

    // ---- checks and lookups ----
    /// 1 revoked, 0 not revoked, -1 unknown. No revocation source (CRL, OCSP) is consulted on this
    /// platform: the answer is -1.
    int CheckRevoked();
    /// 1 the card accepts SmartCardPin, 0 it refuses it, -1 no check could be made.
    int CheckSmartCardPin();
    /// Builds the certificate's chain and verifies every link's signature and the path rules (as
    /// VmCertChain::VerifyCertSignatures); the result is kept (SignatureVerified) and a later call answers it
    /// again.
    bool VerifySignature();
    ///@{
    /// The hash of one part of the certificate: part is "IssuerPublicKey" (needs the issuer),
    /// "SubjectPublicKey", "IssuerDN" or "SubjectDN" (the DER of each); hashAlg names a hash
    /// ("sha1", "sha256", ...); encoding names the text form of the digest ("hex", "base64", ...).
    bool HashOf(const char *part, const char *hashAlg, const char *encoding, VmString &outStr);
    const char *hashOf(const char *part, const char *hashAlg, const char *encoding);
    ///@}
    ///@{
    /// The hash of the DER SubjectPublicKeyInfo (the key pin of RFC 7469 with "sha256" and "base64"), by hash name
    /// and text encoding.
    bool GetSpkiFingerprint(const char *hashAlg, const char *encoding, VmString &outStr);
    const char *getSpkiFingerprint(const char *hashAlg, const char *encoding);
    const char *spkiFingerprint(const char *hashAlg, const char *encoding);
    ///@}
    ///@{
    /// The extension with the OID ("2.5.29.17", ...) as ASN.1 XML; false (null) when the certificate has none.
    bool GetExtensionAsXml(const char *oid, VmString &outStr);
    const char *getExtensionAsXml(const char *oid);
    const char *extensionAsXml(const char *oid);
    ///@}
    ///@{
    /// FindIssuer, GetCertChain, GetValidFromDt and GetValidToDt answer the issuer's certificate, the
    /// chain, and the start and end of the validity period as new handles the caller deletes, or null.
    /// The date handles hold the certificate's notBefore and notAfter in UTC, year and all (9999-12-31
    /// 23:59:59 for a certificate with no expiration date); read them with GetAsUnixTime64 rather
    /// than the 32-bit Unix times, which hold 1970 to 2106 only.
    /// FindIssuer answers a handle of this same certificate when it is self-issued. GetCertChain does not require the chain to reach a root.
    VmCert *FindIssuer();
    VmCertChain *GetCertChain();
    VmDateTime *GetValidFromDt();
    VmDateTime *GetValidToDt();
    ///@}

    // ---- export (LastMethodSuccess as the bool methods) ----
    ///@{
    /// The certificate's DER: into bytes (replacing them), appended to a VmBinData, or written to a file.
    bool ExportCertDer(VmByteData &out);
    /// Appends the DER to what the object holds.
    bool ExportCertDerBd(VmBinData &out);
    bool ExportCertDerFile(const char *path);
    ///@}
    ///@{
    /// Writes the certificate as PEM (ExportCertPemFile) or DER (SaveToFile) to the file, created or replaced.
    bool ExportCertPemFile(const char *path);
    bool SaveToFile(const char *path);
    ///@}
    ///@{
    /// The certificate as PEM text, or as ASN.1 XML.
    bool ExportCertPem(VmString &out);
    const char *exportCertPem();
    bool ExportCertXml(VmString &out);
    const char *exportCertXml();
    ///@}
    ///@{
    /// The DER as base64 in 64-character CRLF lines.
    bool GetEncoded(VmString &out);
    const char *getEncoded();
    const char *encoded();
    ///@}
    ///@{
    /// Base64 of a PkiPath holding this one certificate.
    bool X509PKIPathv1(VmString &out);
    const char *x509PKIPathv1();
    ///@}
    /// Needs no certificate.
    bool PemFileToDerFile(const char *pemPath, const char *derPath);
    ///@{
    /// PKCS#12 with the attached private key: keys and certificates encrypted with
    /// pbeWithSHAAnd3-KeyTripleDES-CBC (2000 iterations), an HMAC-SHA-1 MAC. includeCertChain adds
    /// the issuers this object can find.
    bool ExportToPfxFile(const char *path, const char *password, bool includeCertChain);
    bool ExportToPfxData(const char *password, bool includeCertChain, VmByteData &out);
    bool ExportToPfxBd(const char *password, bool includeCertChain, VmBinData &out);
    ///@}

    // ---- private and public keys ----
    /// Whether a private key is attached (loaded with the certificate, set, or found in a store);
    /// LastMethodSuccess untouched.
    bool HasPrivateKey();
    /// Whether the attached private key can be exported (always for a key in memory; a store key
    /// as its record says).
    bool get_PrivateKeyExportable();
    ///@{
    /// Unencrypted PEM in the traditional form of the key attached in memory.
    bool GetPrivateKeyPem(VmString &out);
    const char *getPrivateKeyPem();
    const char *privateKeyPem();
    ///@}
    /// The key must belong to the certificate.
    bool SetPrivateKey(VmPrivateKey &key);
    /// Replaces the attached key by the PEM's key, unchecked.
    bool SetPrivateKeyPem(const char *pem);
    ///@{
    /// ExportPrivateKey and ExportPublicKey answer the certificate's private key (when it has one) and
    /// its public key as new handles the caller deletes, or null.
    VmPrivateKey *ExportPrivateKey();
    VmPublicKey *ExportPublicKey();
    ///@}
};

// The list is the declaration's helper: undefined here, so that no program that includes the
// header is left with it (VmCert.cpp, which defines the members from the same list, keeps it with
// VMCERT_KEEP_LIST).
#ifndef VMCERT_KEEP_LIST
#undef VMCERT_TEXT_PROPERTIES
#endif

// The text fields of VmCert, declared by VMCERT_TEXT_PROPERTIES: get_X fills out, x() answers the
// same text as a result string (empty text without a certificate).
/// @fn VmCert::get_AuthorityKeyId(VmString &out)
/// The key identifier of the authority-key-identifier extension (its keyIdentifier field), in base64; empty when
/// absent.
/// @fn VmCert::authorityKeyId()
/// The key identifier of the authority-key-identifier extension, in base64, as a result string.
/// @fn VmCert::get_CspName(VmString &out)
/// The key provider named by the certificate-store record the certificate came from; empty for any other certificate.
/// @fn VmCert::cspName()
/// The key provider named by the certificate-store record the certificate came from, as a result string.
/// @fn VmCert::get_IssuerC(VmString &out)
/// The issuer's country (C); empty when the name has none.
/// @fn VmCert::issuerC()
/// The issuer's country (C), as a result string.
/// @fn VmCert::get_IssuerCN(VmString &out)
/// The issuer's common name (CN); empty when the name has none.
/// @fn VmCert::issuerCN()
/// The issuer's common name (CN), as a result string.
/// @fn VmCert::get_IssuerDN(VmString &out)
/// The issuer's whole distinguished name as text.
/// @fn VmCert::issuerDN()
/// The issuer's whole distinguished name as text, as a result string.
/// @fn VmCert::get_IssuerE(VmString &out)
/// The issuer's e-mail address attribute (E); empty when the name has none.
/// @fn VmCert::issuerE()
/// The issuer's e-mail address attribute (E), as a result string.
/// @fn VmCert::get_IssuerL(VmString &out)
/// The issuer's locality (L); empty when the name has none.
/// @fn VmCert::issuerL()
/// The issuer's locality (L), as a result string.
/// @fn VmCert::get_IssuerO(VmString &out)
/// The issuer's organisation (O); empty when the name has none.
/// @fn VmCert::issuerO()
/// The issuer's organisation (O), as a result string.
/// @fn VmCert::get_IssuerOU(VmString &out)
/// The issuer's organisational unit (OU); empty when the name has none.
/// @fn VmCert::issuerOU()
/// The issuer's organisational unit (OU), as a result string.
/// @fn VmCert::get_IssuerS(VmString &out)
/// The issuer's state or province (S); empty when the name has none.
/// @fn VmCert::issuerS()
/// The issuer's state or province (S), as a result string.
/// @fn VmCert::get_KeyContainerName(VmString &out)
/// The key container named by the certificate-store record the certificate came from; empty for any other certificate.
/// @fn VmCert::keyContainerName()
/// The key container named by the certificate-store record the certificate came from, as a result string.
/// @fn VmCert::get_OcspUrl(VmString &out)
/// The OCSP responder URL of the authority-information-access extension; empty when absent.
/// @fn VmCert::ocspUrl()
/// The OCSP responder URL of the authority-information-access extension, as a result string.
/// @fn VmCert::get_Rfc822Name(VmString &out)
/// The e-mail address of the subject-alternative-name extension; empty when absent.
/// @fn VmCert::rfc822Name()
/// The e-mail address of the subject-alternative-name extension, as a result string.
/// @fn VmCert::get_SerialDecimal(VmString &out)
/// The serial number in decimal.
/// @fn VmCert::serialDecimal()
/// The serial number in decimal, as a result string.
/// @fn VmCert::get_SerialNumber(VmString &out)
/// The serial number in upper-case hex, two digits per byte.
/// @fn VmCert::serialNumber()
/// The serial number in upper-case hex, two digits per byte, as a result string.
/// @fn VmCert::get_Sha1Thumbprint(VmString &out)
/// The SHA-1 digest of the certificate's DER, in upper-case hex.
/// @fn VmCert::sha1Thumbprint()
/// The SHA-1 digest of the certificate's DER, in upper-case hex, as a result string.
/// @fn VmCert::get_SmartCardPin(VmString &out)
/// The PIN set with put_SmartCardPin, which LoadFromSmartcard and CheckSmartCardPin present to the card.
/// @fn VmCert::smartCardPin()
/// The PIN set with put_SmartCardPin, as a result string.
/// @fn VmCert::get_SubjectC(VmString &out)
/// The subject's country (C); empty when the name has none.
/// @fn VmCert::subjectC()
/// The subject's country (C), as a result string.
/// @fn VmCert::get_SubjectCN(VmString &out)
/// The subject's common name (CN); empty when the name has none.
/// @fn VmCert::subjectCN()
/// The subject's common name (CN), as a result string.
/// @fn VmCert::get_SubjectDN(VmString &out)
/// The subject's whole distinguished name as text.
/// @fn VmCert::subjectDN()
/// The subject's whole distinguished name as text, as a result string.
/// @fn VmCert::get_SubjectE(VmString &out)
/// The subject's e-mail address attribute (E); empty when the name has none.
/// @fn VmCert::subjectE()
/// The subject's e-mail address attribute (E), as a result string.
/// @fn VmCert::get_SubjectKeyId(VmString &out)
/// The key identifier of the subject-key-identifier extension, in base64; empty when absent.
/// @fn VmCert::subjectKeyId()
/// The key identifier of the subject-key-identifier extension, in base64, as a result string.
/// @fn VmCert::get_SubjectL(VmString &out)
/// The subject's locality (L); empty when the name has none.
/// @fn VmCert::subjectL()
/// The subject's locality (L), as a result string.
/// @fn VmCert::get_SubjectO(VmString &out)
/// The subject's organisation (O); empty when the name has none.
/// @fn VmCert::subjectO()
/// The subject's organisation (O), as a result string.
/// @fn VmCert::get_SubjectOU(VmString &out)
/// The subject's organisational unit (OU); empty when the name has none.
/// @fn VmCert::subjectOU()
/// The subject's organisational unit (OU), as a result string.
/// @fn VmCert::get_SubjectS(VmString &out)
/// The subject's state or province (S); empty when the name has none.
/// @fn VmCert::subjectS()
/// The subject's state or province (S), as a result string.
/// @fn VmCert::get_ValidFromStr(VmString &out)
/// The start of the validity period as RFC 822 date text in UTC, with the day name of that date
/// ("Sun, 01 Jan 1950 00:00:00 GMT" for the UTCTime 500101000000Z).
/// @fn VmCert::validFromStr()
/// The start of the validity period as RFC 822 date text in UTC, as a result string.
/// @fn VmCert::get_ValidToStr(VmString &out)
/// The end of the validity period as RFC 822 date text in UTC, with the day name of that date
/// ("Fri, 31 Dec 9999 23:59:59 GMT" for a certificate with no expiration date).
/// @fn VmCert::validToStr()
/// The end of the validity period as RFC 822 date text in UTC, as a result string.

