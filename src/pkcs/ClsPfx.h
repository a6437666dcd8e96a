// ClsPfx: the PFX object. It collects certificates with their private keys (and the chains
// of those certificates), reads PFX files, and writes them as PKCS#12 with the algorithms of
// its store: by default certificates in a 3DES EncryptedData, shrouded 3DES key bags and a
// SHA-1 MAC; with "pbes2" as the first algorithm setting, PBES2 (AES-256-CBC, PBKDF2 with
// HMAC-SHA-256) and a SHA-256 MAC. "LegacyOrder" in UncommonOptions writes the certificate
// EncryptedData before the key Data.
//
// Through its SystemCertsHolder base the object holds a certificate repository: the
// certificates of a loaded PFX, and those added, are filed there too, so that the objects
// given this one find them (issuers, keys by serial and issuer).
//
// The password of the last successful load is kept (in a buffer wiped when freed) for
// getPassword. A load either succeeds and replaces the content or keeps it.
#pragma once

#include "api/ClsBase.h"
#include "foundation/XString.h"
#include "pkcs/Pkcs12.h"
#include "pki/SystemCerts.h"

namespace velmora {

class Certificate;
class ClsCert;
class ClsPrivateKey;
class DataBuffer;
class ExtPtrArray;

class ClsPfx : public ClsBase, public SystemCertsHolder {
public:
    ClsPfx();
    ~ClsPfx() override;
    // A new PFX object whose store has the algorithm settings
    // "pbeWithSHAAnd3_KeyTripleDES_CBC", "aes256-cbc", "hmacWithSha256" and a repository;
    // null on failure.
    static ClsPfx *createNewCls();

    // ---- methods with the prologue on the object's own log ----
    bool LoadPfxBytes(DataBuffer &pfx, XString &password);
    bool LoadPfxFile(XString &path, XString &password);
    bool ToBinary(XString &password, DataBuffer &out);
    bool ToFile(XString &password, XString &path);
    bool AddPrivateKey(ClsPrivateKey &key);
    int get_NumCerts();
    int get_NumPrivateKeys();
    // A new private-key object of the i-th key; null for a bad index.
    ClsPrivateKey *GetPrivateKey(int i);

    // ---- on the caller's log ----
    bool loadPfx(const DataBuffer &pfx, XString &password, LogBase &log);
    // Clears out and writes the PFX as PKCS#12 DER protected by the password.
    bool pfxToDb(XString &password, DataBuffer &out, LogBase &log);
    // Puts the certificate and its private key into the PFX, followed by the certificates of
    // chain (CertificateHolder objects, the certificate itself among them or not) without
    // keys. False, nothing added, when the certificate has no private key to export.
    bool addCertWithChain(Certificate &cert, ExtPtrArray *chain, LogBase &log);
    // Puts the certificate object's certificate, or its chain (built with mustReachRoot),
    // into the PFX with the private key the object exports. False when the chain or the
    // private key cannot be had.
    bool addCert(ClsCert &cert, bool includeCertChain, bool mustReachRoot, LogBase &log);
    bool addPrivateKey(ClsPrivateKey &key, LogBase &log);
    // The three algorithm settings of the store (see Pkcs12::setAlgorithms).
    void setAlgorithms(const char *first, const char *second, const char *third);
    ClsPrivateKey *getPrivateKey(int i, LogBase &log);

    void getPassword(XString &out);
    // The parsed store (use under the object's lock).
    Pkcs12 &getPkcs12_careful() { return m_pkcs12; }

private:
    // True when a certificate of the same DER is in the store already.
    bool holdsCert(Certificate &cert, LogBase &log);
    bool addOneCert(Certificate &cert, LogBase &log);
    // Files the store's certificates in the repository.
    void fileInRepository(LogBase &log);

    Pkcs12 m_pkcs12;
    XString m_password;
};

} // namespace velmora
