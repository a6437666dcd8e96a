// ClsPem: the PEM container behind VmPem. It reads PEM text into its items, each kept with
// its label and attributes:
//   - private keys (any label containing "PRIVATE KEY"): traditional "DEK-Info" blocks are
//     decrypted with the password (PemCrypt), encrypted PKCS#8 with the password (Pkcs8);
//     each key is kept as its decrypted DER (UnshroudedKey2) with its bag attributes and
//     "Key Attributes" text; "OPENSSH PRIVATE KEY" blocks, and decrypted bodies that begin
//     with "openssh-key-v1", are kept as they are for the key holder;
//   - public keys ("PUBLIC KEY", "RSA PUBLIC KEY"), certificates ("CERTIFICATE", "X509
//     CERTIFICATE", "TRUSTED CERTIFICATE"), CSRs ("CERTIFICATE REQUEST", "NEW CERTIFICATE
//     REQUEST"), CRLs ("X509 CRL") and PKCS#7 ("PKCS7", "CMS", "PKCS #7 SIGNED DATA");
//   - any other block under "other".
// Every body except the OpenSSH ones must be one DER element. A load that fails keeps
// nothing of that text. The password is never logged; its copies are wiped.
#pragma once

#include "api/ClsBase.h"
#include "foundation/ExtPtrArray.h"

namespace velmora {

class ClsCert;
class ClsPrivateKey;
class PemItem;
class ProgressMonitor;
class UnshroudedKey2;
class XString;
class _vmPublicKey;

class ClsPem : public ClsBase {
public:
    enum ItemKind { kPublicKey = 0, kCert = 1, kCsr = 2, kCrl = 3, kPkcs7 = 4, kOpenSsh = 5, kOther = 6, kNumKinds = 7 };

    ClsPem();
    ~ClsPem() override;
    static ClsPem *createNewCls();

    // Reads the PEM text; false (nothing kept) when it cannot be read or a private key
    // cannot be decrypted.
    bool loadPem(XString &text, XString &password, ProgressMonitor *pm, LogBase &log);
    void clearPem();

    int get_NumPrivateKeys() const { return m_privateKeys.getSize(); }
    int get_NumCerts() const { return numItems(kCert); }
    int get_NumPublicKeys() const { return numItems(kPublicKey); }
    int get_NumCsrs() const { return numItems(kCsr); }
    int get_NumCrls() const { return numItems(kCrl); }
    int numItems(int kind) const;

    // Borrowed; null for a bad index.
    UnshroudedKey2 *getPrivateKey_doNotDelete(int i) const;
    PemItem *getItem_doNotDelete(int kind, int i) const;

    // Copies the first private (public) key into the holder, emptying it first; false,
    // holder untouched, when there is no such key or the holder refuses it.
    bool getFirstValidPrivateKey(_vmPublicKey &key, LogBase &log);
    bool getFirstValidPublicKey(_vmPublicKey &key, LogBase &log);
    // A new private-key object of the i-th private key (released with decRefCount); null
    // for a bad index or a key that does not load.
    ClsPrivateKey *getClsPrivateKey(int i, LogBase &log);
    // A new certificate object (released with decRefCount) of the i-th certificate; null for
    // a bad index or a body that is not a certificate.
    ClsCert *getCert(int i, LogBase &log);

    // The kind of a block label, -1 for a private key.
    static int labelKind(const StringBuffer &label);

private:
    bool takePrivateKey(PemItem &item, XString &password, ExtPtrArray &keys, ExtPtrArray *items, LogBase &log);

    ExtPtrArray m_privateKeys;
    ExtPtrArray m_items[kNumKinds];
};

} // namespace velmora
