// CertMgr: the certificate vault. Certificates, their private keys and the passwords of the
// PFX and PEM sources they came from, kept in one XML document that can be saved, reloaded
// and handed to other objects, with lookup maps rebuilt from the document on every load.
//
// The document:
//   <vault>
//     <certFiles>  one <cert> per certificate added on its own  </certFiles>
//     <pfxFiles>   one <pfx> per PFX or PEM source: <encryptedPassword>, <certs> of <cert>
//   </vault>
// A <cert> holds subjectDN, issuerDN (values-only DN texts), email (lower case, optional),
// the certificate-information elements of VelmoraX509::toXmlInfo (compressedDer among
// them: the DER as base64 of raw deflate) and encryptedPrivKey (optional).
//
// Certificate key: the serial number as upper-case hex of the INTEGER's content octets (a
// leading 00 kept, "0" put in front of an odd number of digits), ":", the issuer's CN.
//
// Stored secrets (the format stored vaults rely on): AES-256-CBC, PKCS#7 padding, zero IV,
// the key PassPhrase::str2Key of the master password (MD5 of the bytes, then MD5 of their
// base64), base64 text. The scheme has no salt and no integrity check, so every decrypted
// private key is checked here: it must pass the padding check, load as a private key and
// have the public part of its certificate, else the lookup fails with the reason logged.
// The master password is held in memory only encrypted under a random key; its default is a
// process-wide setting (setDefaultMasterPassword).
//
// Adding certificates: one entry per certificate key. The same certificate a second time
// adds nothing; a certificate whose subject DN is held under another certificate key (a
// renewed certificate) is stored with its key under its own certificate key, while
// subject-DN lookups keep answering the first. A certificate held without private key that
// arrives again with its key is written again with the key, so the key is not lost.
//
// Reference counted (RefCountedObject); every operation holds the vault's re-entrant lock,
// so one vault may be shared between objects and threads. Lookups are in CertMgrFind.cpp.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/RefCountedObject.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"
#include "pkcs/Pkcs12.h"

namespace velmora {

class Certificate;
class CertificateHolder;
class ClsXml;
class LogBase;
class VelmoraX509;
class XString;

class CertMgr : public RefCountedObject, public Pkcs12KeyVault {
public:
    static const char *const kFactoryMasterPassword;

    CertMgr();
    ~CertMgr() override;
    // A new vault with reference count 1, or null when memory cannot be had.
    static CertMgr *createRcNew_refcount1();

    // The master password new vaults start with (process-wide; null restores the factory
    // default). A vault made before the change keeps its own.
    static void setDefaultMasterPassword(const char *utf8);
    static void getDefaultMasterPassword(StringBuffer &out);

    // Null changes nothing. Entries already stored keep the encryption they were made with.
    bool setMasterPassword(const char *utf8, LogBase &log);
    // The master password in clear (out is made a wiping buffer).
    bool getMasterPassword(StringBuffer &out, LogBase &log);

    bool getXml(XString &out, LogBase &log);
    bool saveXmlFile(XString &path, LogBase &log);
    // Parses the text into the document and indexes its entries; entries indexed before
    // stay findable.
    bool loadXml(XString &text, LogBase &log);
    bool loadXmlFile(const char *path, LogBase &log);

    // The number of certificates stored (each certificate key once), the order of getNthCert.
    int getNumCerts();

    // ---- adding (CertMgr.cpp) ----
    bool importCertificate(Certificate *cert, LogBase &log);
    // out (when not null) receives a new holder of the store's primary certificate, or null.
    bool importPkcs12(Pkcs12 &store, const char *password, CertificateHolder **out, bool &flag, LogBase &log);
    bool importPfxData(const DataBuffer &pfx, const char *password, CertificateHolder **out, bool &flag,
                       LogBase &log);
    bool importPfxFile2(const char *path, const char *password, CertificateHolder **out, bool &flag, LogBase &log);
    // source: PEM text (it contains "-----BEGIN") or the path of a PEM file.
    bool importPemFile2(XString &source, const char *password, CertificateHolder **out, LogBase &log);
    // candidates: UnshroudedKey2 objects whose key holders are loaded. privKeyDer, when not
    // null and not empty, is the certificate's own key.
    bool importVelmoraX509(ClsXml &parent, VelmoraX509 &x509, ExtPtrArray &candidates, DataBuffer *privKeyDer,
                           LogBase &log);
    // Appends a <pfx> with its encryptedPassword under pfxFiles; the new element (caller
    // releases it) or null.
    ClsXml *initNewPfxEntryForPem(const char *password, LogBase &log);
    void logCertsWithPrivateKeys(LogBase &log);

    // ---- indexing (CertMgr.cpp) ----
    bool hashCert(ClsXml &entry, LogBase &log);
    bool hashCert2(ClsXml &entry, StringBuffer &entryXml, LogBase &log);
    bool hashPfx(ClsXml &pfxEntry, LogBase &log);
    bool initializeHashMaps(LogBase &log);

    // The certificate key of a serial (hex) and issuer common name.
    static void buildCertKey(const char *serialHex, const char *issuerCn, StringBuffer &out);

    // ---- private keys (CertMgrFind.cpp): out is cleared and set to wipe ----
    bool findPrivateKeyInner(const char *certKey, DataBuffer &out, LogBase &log);
    bool findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log) override;
    bool findPrivateKeyBySubjectKeyId(const char *keyId, DataBuffer &out, LogBase &log);
    bool findPrivateKeyBySubjectDN(const char *dn, DataBuffer &out, LogBase &log);
    bool findPrivateKeyX509(VelmoraX509 &x509, DataBuffer &out, LogBase &log);

    // ---- certificates as entry XML or DER (CertMgrFind.cpp) ----
    bool findCert(const char *serialHex, const char *issuerCn, StringBuffer &out, LogBase &log);
    bool findCertBySubjectKeyId(const char *keyId, StringBuffer &out, LogBase &log);
    static bool extractCertDerFromXml(const StringBuffer &entryXml, DataBuffer &out, LogBase &log);
    bool findCertDer(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log);
    bool findCertDerBySubjectKeyId(const char *keyId, DataBuffer &out, LogBase &log);
    bool findBySubjectDN_der(const char *dn, DataBuffer &out, LogBase &log);
    bool findBySubjectDN_der2(const char *dn, DataBuffer &derOut, DataBuffer &keyOut, LogBase &log);
    bool getNthCertDer(int index, DataBuffer &derOut, DataBuffer &keyOut, LogBase &log);
    bool findIssuerBySubjectDN_der(const char *dn, DataBuffer &out, LogBase &log);
    bool findIssuerDer(Certificate &cert, DataBuffer &out, LogBase &log);

    // ---- certificates as new holders the caller owns; null when not found ----
    CertificateHolder *returnFromDer(DataBuffer &der, const char *certKey, LogBase &log);
    // The address is lower-cased in place.
    CertificateHolder *findCertByEmailAddress(XString &address, LogBase &log);
    CertificateHolder *findBySubjectDN(const char *dn, LogBase &log);
    CertificateHolder *getNthCert(int index, LogBase &log);
    CertificateHolder *findIssuer(Certificate &cert, LogBase &log);
    CertificateHolder *findBySubjectPart_iter(const char *part, XString &value, LogBase &log);
    CertificateHolder *findBySerial_iter(XString &serial, LogBase &log);
    CertificateHolder *findByThumbprint_iter(XString &thumbprint, LogBase &log);

private:
    // AES-256 under the master password; the text forms are base64.
    bool encryptSecret(const DataBuffer &plain, StringBuffer &b64, LogBase &log);
    bool encryptPassword(const char *password, StringBuffer &b64, LogBase &log);
    // Decrypts a stored key and checks it against the certificate filed under the same map key.
    bool decryptCheckedKey(const StringBuffer &b64, const StringBuffer &mapKey, DataBuffer &out, LogBase &log);
    // The key DER to store for a certificate: its own, else the first matching candidate.
    bool keyDerFor(VelmoraX509 &x509, ExtPtrArray &candidates, DataBuffer *privKeyDer, DataBuffer &out,
                   LogBase &log);
    // The entry key of the n-th stored certificate.
    bool nthCertKey(int index, StringBuffer &out);
    // The first certificate in vault order that the predicate accepts.
    CertificateHolder *firstMatching(bool (*accept)(Certificate &, void *, LogBase &), void *ctx, LogBase &log);
    void buildEmptyDocument();

    DataBuffer m_protectKey;
    ClsXml *m_vaultXml;
    ExtPtrArraySb m_subjectDns;
    ExtPtrArraySb m_certKeyOrder;
    _vmHashMap m_dnToCertKey;
    _vmHashMap m_dnToIssuerDn;
    _vmHashMap m_emailToCertKey;
    _vmHashMap m_certKeyToXml;
    _vmHashMap m_certKeyToPrivKey;
    vmSecureString m_masterPassword;

    CertMgr(const CertMgr &) = delete;
    CertMgr &operator=(const CertMgr &) = delete;
};

// Holds at most one vault reference.
class CertMgrHolder : public VelmoraObject {
public:
    CertMgrHolder() : m_certMgr(nullptr) {}
    ~CertMgrHolder() override;
    // The held vault, created (reference count 1) on first use; null when memory runs out.
    CertMgr *getCreateCertMgr();
    CertMgr *getCertMgrPtr() { return m_certMgr; }
    // Takes a reference to mgr and releases the one held (null or the same vault: nothing).
    void setCertMgr(CertMgr *mgr);

private:
    CertMgr *m_certMgr;

    CertMgrHolder(const CertMgrHolder &) = delete;
    CertMgrHolder &operator=(const CertMgrHolder &) = delete;
};

} // namespace velmora
