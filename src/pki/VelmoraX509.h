// VelmoraX509: one parsed X.509 certificate.
//
// The certificate is kept as the DER bytes it was loaded from and read on demand through
// DER views of those bytes: every field is found at its fixed position in the TBSCertificate
// (version [0], serial, signature algorithm, issuer, validity, subject, SubjectPublicKeyInfo,
// extensions [3]) when it is asked for, so a load costs one structural check of the encoding
// and nothing else. A BER input (indefinite lengths) is re-encoded to DER once for the views;
// the certificate DER stays the bytes given. The ASN.1 XML form of the certificate is made
// only when asked for (getXml, saveXml).
//
// A p7b (PKCS#7 ContentInfo holding SignedData) loads as its first certificate; every
// certificate keeps its own DER bytes, so signatures over them still verify. The other
// certificates go to a repository through repositoryAddHook when one is given.
//
// Validity: a notBefore or notAfter that cannot be parsed makes the date getters fail, and
// the certificate then counts as expired.
//
// Names (VelmoraX509Names.cpp): DN text in the styles 0 to 3, single values, the issuer
// decisions and the subject alternative names.
#pragma once

#include "asn1/DerTlv.h"
#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"

namespace velmora {

class Asn1;
class CertificateStore;
class ClsXml;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class SystemCerts;
class VelmoraSysTime;
class XString;

class VelmoraX509 : public RefCountedObject {
public:
    // Adds one certificate DER to a repository (filled in when the first repository is
    // created).
    typedef bool (*RepositoryAddFn)(SystemCerts *repo, const DataBuffer &der, LogBase &log);
    static RepositoryAddFn repositoryAddHook;
    // Key-id text of a SubjectPublicKeyInfo DER; the key holder replaces the built-in
    // computation when it is linked. Built in: RSA, the modulus as base64 of its magnitude;
    // EC, the point's x and y so written, joined by a comma; Ed25519, the 32 key bytes as
    // base64. Other keys (DSA among them) give false until then.
    typedef bool (*KeyIdFn)(const DataBuffer &spkiDer, StringBuffer &out, LogBase &log);
    static KeyIdFn keyIdHook;
    static bool builtinKeyId(const DataBuffer &spkiDer, StringBuffer &out, LogBase &log);

    static VelmoraX509 *createNewX509();
    ~VelmoraX509() override;

    bool loadX509DerAlt(const unsigned char *p, unsigned n, SystemCerts *repo, LogBase &log);
    bool loadX509Der(DataBuffer &der, LogBase &log);
    void getCertDer(DataBuffer &out);
    unsigned getCertDerSize();
    bool getXml(XString &out, LogBase &log);
    bool saveXml(XString &path, LogBase &log);

    bool get_Version(XString &out, LogBase &log);
    bool get_SerialNumber(XString &out, LogBase &log);
    bool get_SubjectSerial(XString &out, LogBase &log);
    bool get_SignatureAlgorithm(XString &out, LogBase &log);
    bool get_Signature(XString &out, LogBase &log);
    bool get_SignatureValue(DataBuffer &out, LogBase &log);
    bool get_PublicKeyAlgorithm(XString &out, LogBase &log);
    bool get_PublicKey(DataBuffer &out, LogBase &log);
    bool get_PublicKeyXml(StringBuffer &out, LogBase &log);
    // Appends the SubjectPublicKeyInfo DER.
    bool getSpkiDer(DataBuffer &out, LogBase &log);
    bool getSpkiFingerprint(const StringBuffer &hashName, const StringBuffer &encoding, XString &out, LogBase &log);
    bool get_Valid_To_or_From_UTC(bool notBefore, VelmoraSysTime &out, LogBase &log);
    bool isCertExpired(LogBase &log);
    // The same decision at a given UTC time.
    bool isCertExpiredAt(const VelmoraSysTime &nowUtc, LogBase &log);
    bool getExtensionDerDataByOid(const char *oid, DataBuffer &out, LogBase &log);
    bool getExtensionAsnXmlByOid(const char *oid, StringBuffer &out, LogBase &log);
    bool getSubjectKeyIdentifier(StringBuffer &out, LogBase &log);
    bool getAuthorityKeyIdentifier(StringBuffer &out, LogBase &log);
    void get_Sha1Thumbprint(DataBuffer &out, LogBase &log);
    void get_Sha1ThumbprintX(XString &out, LogBase &log);
    bool getCertHash(int hashId, DataBuffer &out, LogBase &log);
    bool getVelmoraKeyId64(StringBuffer &out, LogBase &log);

    // ---- signature (VelmoraX509Verify.cpp) ----
    // The signature was made with the issuer's key (null issuer: only a self-issued
    // certificate, checked with its own key); a self-issued certificate must also be a trusted
    // anchor: the public key of the root listed under its DN in the application's
    // trusted-root list, or, with no list set and VmSettings::m_trustSystemCaRoots on, a
    // certificate of a "ROOT" store.
    bool verifyCertSignature(VelmoraX509 *issuer, LogBase &log);
    // The signature alone: anchorStep false leaves out the trusted-anchor step of a
    // self-issued certificate checked with its own key. A self-issued certificate checked with
    // another certificate's key (a self-issued intermediate) never takes that step.
    bool verifyCertSignature2(VelmoraX509 *issuer, bool anchorStep, LogBase &log);
    // Self-issued and its signature verifies with its own key (trusted or not).
    bool isSelfSigned(LogBase &log);

    // ---- information XML, pin sets, root stores (VelmoraX509Info.cpp) ----
    // Adds the information elements as children of the element.
    bool toXmlInfo(ClsXml &parent, LogBase &log);
    // "hash, encoding, pin, pin, ...": whether the SubjectPublicKeyInfo fingerprint is a pin.
    bool matchesPinSet(XString &pinSet, LogBase &log);
    bool isFoundInTrustedCaRootsStore(CertificateStore &store, LogBase &log);
    bool isFoundInAnyTrustedCaRootsStore(LogBase &log);

    // ---- names (VelmoraX509Names.cpp) ----
    bool getDN(bool subject, bool withTags, XString &out, LogBase &log, int style);
    bool getDN_reverseOrder(bool subject, bool withTags, int style, XString &out, LogBase &log);
    static bool appendToDN(ClsXml &set, bool withTags, int style, XString &out, LogBase &log);
    bool get_SubjectValue(const char *oid, XString &out, LogBase &log);
    bool get_IssuerValue(const char *oid, XString &out, LogBase &log);
    bool get_SubjectC(XString &out, LogBase &log);
    bool get_SubjectS(XString &out, LogBase &log);
    bool get_SubjectL(XString &out, LogBase &log);
    bool get_SubjectO(XString &out, LogBase &log);
    bool get_SubjectOU(XString &out, LogBase &log);
    bool get_SubjectCN(XString &out, LogBase &log);
    bool get_SubjectE(XString &out, LogBase &log);
    bool get_IssuerC(XString &out, LogBase &log);
    bool get_IssuerS(XString &out, LogBase &log);
    bool get_IssuerL(XString &out, LogBase &log);
    bool get_IssuerO(XString &out, LogBase &log);
    bool get_IssuerOU(XString &out, LogBase &log);
    bool get_IssuerCN(XString &out, LogBase &log);
    bool get_IssuerE(XString &out, LogBase &log);
    bool get_IssuerSerial(XString &out, LogBase &log);
    Asn1 *getDnAsn(bool subject, LogBase &log);
    bool isIssuerSelf(LogBase &log);
    bool isIssuedBy(VelmoraX509 &issuer, LogBase &log);
    bool matchesIssuerCnAndSerial(const char *cn, const char *serialHex, LogBase &log);
    bool getRfc822Name(XString &out, LogBase &log);
    static bool generalizedNamesXml(ClsXml &generalNames, XString &out, LogBase &log);
    bool getEmailAddress(XString &out, LogBase &log);

private:
    VelmoraX509();
    void clearAll();
    bool loadCertBytes(const unsigned char *p, unsigned n, LogBase &log);
    bool tbs(DerTlv &out) const;
    bool tbsSequence(unsigned nth, DerTlv &out) const;
    bool name(bool subject, DerTlv &out) const;
    bool extension(const char *oid, DerTlv &extnValue) const;
    bool validityTime(bool notBefore, VelmoraSysTime &out, LogBase &log);
    bool nameValue(bool subject, const char *oid, XString &out, LogBase &log);
    bool isTrustedAnchor(XString &subjectDn, LogBase &log);
    // Logs the ASN.1 XML form of the DER under the tag.
    static void logAsXml(const char *tag, const unsigned char *p, unsigned n, LogBase &log);
    static bool generalNamesXmlDer(const DerTlv &names, XString &out, LogBase &log);

    DataBuffer m_pubKeyCache;
    DataBuffer m_spkiCache;
    DataBuffer m_certDer;
    // The DER the views walk: m_certDer itself, or its DER re-encoding for BER input.
    DataBuffer m_walkDer;
    bool m_walkIsCopy;
    DerTlv m_root;
    ClsXml *m_xml;
};

class VelmoraX509Holder : public NonRefCountedObj {
public:
    VelmoraX509Holder();
    ~VelmoraX509Holder() override;

    void setX509(VelmoraX509 *x);
    VelmoraX509 *getX509Ptr() { return m_x509; }

    static VelmoraX509Holder *createFromX509(VelmoraX509 *x, LogBase &log);
    static bool appendNewX509Holder(VelmoraX509 *x, ExtPtrArray &arr, LogBase &log);
    static VelmoraX509Holder *createFromDer(const unsigned char *p, unsigned n, LogBase &log);
    static VelmoraX509 *getNthX509(ExtPtrArray &arr, int n);
    static VelmoraX509 *getX509FromArray(ExtPtrArray &arr, unsigned n);

private:
    VelmoraX509 *m_x509;
};

} // namespace velmora
