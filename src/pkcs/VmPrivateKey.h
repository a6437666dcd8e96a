// VmPrivateKey and VmPublicKey: the public handles of the key objects (velmora::ClsPrivateKey,
// velmora::ClsPublicKey), char handles of the VmMultiByteBase pattern (text by the Utf8 flag).
// Through them keys reach the certificate, e-mail and HTTP objects.
//
// LoadAnyFormat takes key text or bytes of any form in a VmBinData (PEM, encrypted PEM,
// PKCS#1, PKCS#8, encrypted PKCS#8, SEC1, SubjectPublicKeyInfo, XML, JWK, OpenSSH) with an
// optional password (null or empty for none); LoadAnyFormatFile reads the same from a file.
// A failed load keeps the key held before. The getters give the key as PEM (PKCS#8 "PRIVATE
// KEY", SubjectPublicKeyInfo "PUBLIC KEY"), DER (a private key as openssl pkey writes it:
// PKCS#1 for RSA, SEC1 for EC, PKCS#8 for Ed25519; a public key as SubjectPublicKeyInfo)
// and XML. A VmPublicKey loaded from a
// private key keeps only its public part.
//
// The bool methods set LastMethodSuccess to their result; a call on a handle without a valid
// object does nothing and answers false, 0 or null.
#pragma once

#include "../api/VmMultiByteBase.h"

namespace velmora {
class ClsPrivateKey;
class ClsPublicKey;
} // namespace velmora

class VmBinData;
class VmString;

// The members of both key handles, written once; Cls is the implementation class.
template <class Cls>
class VmKeyT : public VmMultiByteBase {
public:
    // Installs impl (a Cls whose reference the handle takes over), releasing the one held.
    void inject(void *impl);

    bool LoadAnyFormat(VmBinData &keyData, const char *password);
    bool LoadAnyFormatFile(const char *path, const char *password);
    // For a private key GetPem, GetDer and GetXml give the secret key unencrypted: protect what
    // they write (no getter here encrypts it).
    bool GetPem(VmString &out);
    const char *getPem();
    bool GetDer(VmBinData &out);
    bool GetXml(VmString &out);
    const char *getXml();
    int get_BitLength();
    // "rsa", "dsa", "ecc", "ed25519" or "empty".
    void get_KeyType(VmString &out);
    const char *keyType();

protected:
    // With a new implementation object (none when memory ran out).
    VmKeyT();
    // Without an object.
    explicit VmKeyT(bool);
    ~VmKeyT() override;
};

extern template class VmKeyT<velmora::ClsPrivateKey>;
extern template class VmKeyT<velmora::ClsPublicKey>;

class VmPrivateKey : public VmKeyT<velmora::ClsPrivateKey> {
public:
    VmPrivateKey() {}
    // A handle without an object; assignment changes nothing.
    VmPrivateKey(const VmPrivateKey &) : VmKeyT(false) {}
    VmPrivateKey &operator=(const VmPrivateKey &) { return *this; }
    // A new heap handle (the caller deletes it), or null.
    static VmPrivateKey *createNew();
};

class VmPublicKey : public VmKeyT<velmora::ClsPublicKey> {
public:
    VmPublicKey() {}
    VmPublicKey(const VmPublicKey &) : VmKeyT(false) {}
    VmPublicKey &operator=(const VmPublicKey &) { return *this; }
    static VmPublicKey *createNew();
};
