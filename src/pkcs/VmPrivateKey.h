#pragma once

#include "../api/VmMultiByteBase.h"

namespace velmora {
class ClsPrivateKey;
class ClsPublicKey;
} // namespace velmora

class VmBinData;
class VmString;

// The members of both key handles, written once; Cls is the implementation class.
/**
 * VmPrivateKey and VmPublicKey: the public handles of the key objects,
 * char handles of the VmMultiByteBase pattern (text by the Utf8 flag).
 * Through them keys reach the certificate, e-mail and HTTP objects.
 *
 * LoadAnyFormat takes key text or bytes of any form in a VmBinData (PEM, encrypted PEM,
 * PKCS#1, PKCS#8, encrypted PKCS#8, SEC1, SubjectPublicKeyInfo, XML, JWK, OpenSSH) with an
 * optional password (null or empty for none); LoadAnyFormatFile reads the same from a file.
 * A failed load keeps the key held before. The getters give the key as PEM (PKCS#8 "PRIVATE
 * KEY", SubjectPublicKeyInfo "PUBLIC KEY"), DER (a private key as openssl pkey writes it:
 * PKCS#1 for RSA, SEC1 for EC, PKCS#8 for Ed25519; a public key as SubjectPublicKeyInfo)
 * and XML. A VmPublicKey loaded from a
 * private key keeps only its public part.
 *
 * The bool methods set LastMethodSuccess to their result; a call on a handle without a valid
 * object does nothing and answers false, 0 or null.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/pkcs/VmPrivateKey.h>
 *
 * const char *passphrase = "";                             // "" (or null) for a key without one
 * VmPrivateKey key;
 * if (key.LoadAnyFormatFile("id_ed25519", passphrase))
 *     std::printf("%s key, %d bits\n", key.keyType(), key.get_BitLength());   // ed25519 key, 256 bits
 * else
 *     std::printf("%s\n", key.lastErrorText());
 * @endcode
 */
template <class Cls>
class VmKeyT : public VmMultiByteBase {
public:
    /// @cond internal
    /// Installs impl (a Cls whose reference the handle takes over), releasing the one held.
    void inject(void *impl);
    /// @endcond

    ///@{
    /// Replaces the key with one read from bytes or text in any of the key forms (VmPrivateKey's page lists
    /// them; LoadAnyFormatFile: from a file); the password opens an encrypted form. False, keeping the key
    /// held before, when nothing loads.
    bool LoadAnyFormat(VmBinData &keyData, const char *password);
    /// @copydoc LoadAnyFormat
    bool LoadAnyFormatFile(const char *path, const char *password);
    ///@}
    ///@{
    /// The key as PEM text (GetPem, getPem), DER bytes (GetDer) or XML (GetXml, getXml), in the forms
    /// VmPrivateKey's page gives. For a private key they give the secret key unencrypted: protect
    /// what they write (no getter here encrypts it).
    bool GetPem(VmString &out);
    /// @copydoc GetPem
    const char *getPem();
    /// @copydoc GetPem
    bool GetDer(VmBinData &out);
    /// @copydoc GetPem
    bool GetXml(VmString &out);
    /// @copydoc GetPem
    const char *getXml();
    ///@}
    /// The key size in bits (the RSA or DSA modulus, the curve's size; 256 for Ed25519); 0 without a key.
    int get_BitLength();
    ///@{
    /// "rsa", "dsa", "ecc", "ed25519" or "empty".
    void get_KeyType(VmString &out);
    /// @copydoc get_KeyType
    const char *keyType();
    ///@}

protected:
    /// With a new implementation object (none when memory ran out).
    VmKeyT();
    /// Without an object.
    explicit VmKeyT(bool);
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmKeyT() override;
};

extern template class VmKeyT<velmora::ClsPrivateKey>;
extern template class VmKeyT<velmora::ClsPublicKey>;

/// A private key: RSA, DSA, ECDSA (P-256, P-384, P-521, secp256k1, Brainpool) or Ed25519.
class VmPrivateKey : public VmKeyT<velmora::ClsPrivateKey> {
public:
    /// Creates the handle and an empty key.
    VmPrivateKey() {}
    ///@{
    /// A handle without an object; assignment changes nothing.
    VmPrivateKey(const VmPrivateKey &) : VmKeyT(false) {}
    /// Changes nothing: handles are not copied.
    VmPrivateKey &operator=(const VmPrivateKey &) { return *this; }
    ///@}
    /// A new heap handle (the caller deletes it), or null.
    static VmPrivateKey *createNew();
};

/// A public key of the same kinds (or the public part of a private key). Its members load, export
/// and describe the key as VmPrivateKey's do (see that page for the forms they read and write).
class VmPublicKey : public VmKeyT<velmora::ClsPublicKey> {
public:
    /// Creates the handle and an empty key.
    VmPublicKey() {}
    ///@{
    /// A handle without an object; assignment changes nothing.
    VmPublicKey(const VmPublicKey &) : VmKeyT(false) {}
    /// Changes nothing: handles are not copied.
    VmPublicKey &operator=(const VmPublicKey &) { return *this; }
    ///@}
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmPublicKey *createNew();
};
