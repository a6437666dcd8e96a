#pragma once

#include "../api/VmMultiByteBase.h"

class VmBinData;
class VmPrivateKey;

/**
 * VmRsa: the public handle of the RSA object, a char handle of the
 * VmMultiByteBase pattern. It signs a hash of data with an imported private key:
 * RSASSA-PKCS1-v1_5 over the named hash ("sha256", "sha1", "sha384", ...), big-endian, or
 * byte-reversed when LittleEndian is true. Signing without a key fails with
 * "No signature key." in LastErrorText; ImportPrivateKeyObj refuses a key that is not RSA.
 *
 * The bool methods set LastMethodSuccess to their result; a call on a handle without a valid
 * object does nothing and answers false or 0.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmBinData.h>
 * #include <velmora/pkcs/VmPrivateKey.h>
 * #include <velmora/pkcs/VmRsa.h>
 *
 * VmPrivateKey key;
 * VmRsa rsa;
 * VmBinData data, sig;
 * if (key.LoadAnyFormatFile("key.pem", "") && rsa.ImportPrivateKeyObj(key)) {
 *     data.AppendString("message", "utf-8");
 *     if (rsa.HashAndSign("sha256", data, sig))
 *         std::printf("%s\n", sig.getEncoded("base64"));   // PKCS#1 v1.5 signature
 * }
 * @endcode
 */
class VmRsa : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmRsa();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmRsa(const VmRsa &);
    VmRsa &operator=(const VmRsa &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmRsa() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmRsa *createNew();
    /// Installs impl (a velmora::ClsRsa whose reference the handle takes over).
    void inject(void *impl);

    /// Takes a copy of the private key for signing; false for a key that is not RSA.
    bool ImportPrivateKeyObj(VmPrivateKey &key);
    ///@{
    /// False by default: signatures are big-endian as PKCS #1 writes them.
    bool get_LittleEndian();
    void put_LittleEndian(bool b);
    ///@}
    /// The modulus size of the imported key in bits; 0 without an RSA key.
    int get_NumBits();
    /// The signature of the named hash of data's bytes, replacing sigOut's bytes.
    bool HashAndSign(const char *hashName, VmBinData &data, VmBinData &sigOut);
};
