// ClsRsa: the RSA object behind VmRsa, signing a hash of data with an imported private key.
// Signatures are RSASSA-PKCS1-v1_5 over the DigestInfo of the named hash (any name the hash
// name reader knows, "sha256", "SHA-1", ...), in the usual big-endian byte order, or
// byte-reversed when LittleEndian is true (the CryptoAPI order).
#pragma once

#include "api/ClsBase.h"
#include "pubkey/PublicKey.h"

namespace velmora {

class ClsPrivateKey;
class DataBuffer;
class XString;

class ClsRsa : public ClsBase {
public:
    ClsRsa();
    ~ClsRsa() override;
    static ClsRsa *createNewCls();

    // Takes a copy of the key object's RSA key; false, key kept, for a key that is not RSA.
    bool ImportPrivateKeyObj(ClsPrivateKey &key);
    bool get_LittleEndian();
    void put_LittleEndian(bool b);
    // hashAndSign with the prologue on the object's own log.
    bool HashAndSign(XString &hashName, DataBuffer &data, DataBuffer &outSig);

    // The signature of the named hash of data into outSig (replaced); "No signature key."
    // when no private key is imported.
    bool hashAndSign(const char *hashName, DataBuffer &data, DataBuffer &outSig, LogBase &log);
    bool importPrivateKey(ClsPrivateKey &key, LogBase &log);
    int get_NumBits();

private:
    _vmPublicKey m_key;
    bool m_littleEndian;
};

} // namespace velmora
