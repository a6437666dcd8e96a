// Pkcs12: a PKCS#12 (PFX, RFC 7292) store: certificates, each with the private key that
// belongs to it when the file held one, and the list of all private keys, every item with
// its bag attributes (friendly name, local key id, CSP name).
//
// Reading (Pkcs12Read.cpp), password integrity mode only:
//   - the MAC is checked before any bag is looked at; a wrong password fails there
//     ("The PFX password is incorrect.", the flag of pkcs12FromDb raised). An empty password
//     is tried as the BMPString of "" and then as the absent password, as files made
//     "without password" use either. A PFX without MAC is read without that check;
//   - the authenticated safe's ContentInfos are Data (plain SafeContents) or EncryptedData
//     (SafeContents under a PKCS#12 PBE scheme or PBES2); EnvelopedData and the public-key
//     modes are refused;
//   - bags: key bags, shrouded key bags, certificate bags (X.509), nested SafeContents (to a
//     depth of 8); CRL, secret and unknown bags are skipped with an information line;
//   - iteration counts above Pkcs12Kdf's limit fail at once;
//   - a certificate gets the key whose local key id equals its own, when the public parts
//     agree, else the key whose public part matches its public key;
//   - a load either succeeds and replaces the store's content, or keeps nothing of the file.
//
// Writing (Pkcs12Write.cpp): a store writes back as PKCS#12 DER. With the default first
// setting the certificate SafeContents go into an EncryptedData and the key bags are
// shrouded, both with pbeWithSHAAnd3-KeyTripleDES-CBC, an 8-byte random salt and 2000
// iterations; the key Data comes before the EncryptedData (after it with the legacy order);
// the MAC is HMAC-SHA-1 with a 20-byte random salt and 2000 iterations. A first setting
// containing "pbes2" writes PBES2 with the cipher of the second setting ("aes256-cbc",
// "aes192-cbc", "aes128-cbc", "des-ede3-cbc") and the PBKDF2 PRF of the third
// ("hmacWithSha256", "hmacWithSha1", "hmacWithSha384", "hmacWithSha512"), and then a MAC
// over SHA-256. Certificates and keys are paired by a local key id: the key's own, else the
// SHA-1 digest of the certificate's DER.
//
// Certificates are Certificate objects held through CertificateHolder (one reference
// each); getPkcs12Cert and getPrimaryCert lend them. No lock of its own: the owning object
// serialises access.
//
// The reader is the certificate repository's PFX reader too (SystemCerts::pfxReaderHook,
// set when this reader is linked in), so that SystemCerts::addPfxSource parses PFX data.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class Asn1;
class Certificate;
class DataBuffer;
class LogBase;
class SafeBagAttributes;
class UnshroudedKey2;
class XString;
class _vmPublicKey;

// The private-key lookup of a certificate vault, through which getPrimaryCert finds the key
// of a certificate that came without one.
class Pkcs12KeyVault {
public:
    virtual ~Pkcs12KeyVault() {}
    // The private key DER filed for the certificate of this serial number (upper-case hex,
    // even length) and issuer common name; false when there is none.
    virtual bool findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &keyDer, LogBase &log) = 0;
};

class Pkcs12 : public NonRefCountedObj {
public:
    static const int kIterations = 2000;

    Pkcs12();
    ~Pkcs12() override;

    // The three algorithm settings (pbe scheme or "pbes2", PBES2 cipher, PBKDF2 PRF).
    void setAlgorithms(const char *first, const char *second, const char *third);
    // True: the EncryptedData of the certificates before the key Data ("LegacyOrder").
    void setLegacyOrder(bool legacy) { m_legacyOrder = legacy; }

    void clearPkcs12();

    // Makes this reader the certificate repository's PFX reader. Static initialisation does it
    // when the reader's object is linked; an object that hands PFX data to a repository calls
    // it too, so that a program linking the static library without naming the reader still
    // reads PFX files.
    static void installRepositoryReader();

    // Parses PFX bytes with the UTF-8 password (null is the empty password). badPassword is
    // raised when the MAC disagrees with the password. False with the reasons logged.
    bool pkcs12FromDb(const DataBuffer &pfx, const char *password, bool &badPassword, LogBase &log);
    // Writes the store as PKCS#12 DER protected by the password; out is replaced.
    bool pkcs12ToDb(XString &password, DataBuffer &out, LogBase &log);

    int get_NumCerts() const { return m_certs.getSize(); }
    // The i-th certificate (borrowed, carrying its private key when it has one); null for a
    // bad index.
    Certificate *getPkcs12Cert(int i, LogBase &log);
    // The first certificate that has a private key; a certificate without one gets the key
    // the vault holds for it (when a vault is given and the key's public part matches the
    // certificate); else the first certificate; null when the store holds none. Borrowed.
    Certificate *getPrimaryCert(Pkcs12KeyVault *vault, LogBase &log);
    // Appends a new holder of every certificate (in order, each with the key attached to it)
    // to out, the form in which the certificate repository takes them (addPkcs12Certs).
    bool appendCertHolders(ExtPtrArray &out, LogBase &log);

    int get_NumPrivateKeys() const { return m_keys.getSize(); }
    // Borrowed; null for a bad index.
    UnshroudedKey2 *getPrivateKey_doNotDelete(int i) const;
    // Appends a copy of every private key (each with its key holder and bag attributes);
    // the caller owns the copies.
    void getAllPrivateKeys(ExtPtrArray &out);

    // Adds a certificate (one reference taken); its attached private key joins the key list
    // unless an equal key is there already.
    bool addCertificate(Certificate *cert, LogBase &log);
    // Adds a copy of a private key with the bag attributes its holder carries.
    bool addPrivateKey(_vmPublicKey &key, LogBase &log);

private:

    // The key of the list whose public part is the certificate's, -1 when none.
    int findKeyFor(Certificate *cert, LogBase &log);
    // 1 when the key's public part is the certificate's, 0 when it is not, -1 when either
    // key id cannot be had.
    static int keyMatches(Certificate *cert, _vmPublicKey &key, LogBase &log);

    StringBuffer m_algorithm1;
    StringBuffer m_algorithm2;
    StringBuffer m_algorithm3;
    bool m_legacyOrder;
    ExtPtrArray m_certs;  // CertificateHolder
    ExtPtrArray m_keys;   // UnshroudedKey2

    Pkcs12(const Pkcs12 &) = delete;
    Pkcs12 &operator=(const Pkcs12 &) = delete;
};

} // namespace velmora
