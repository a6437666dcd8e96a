// rsa_key: one RSA key, public or private, as the eight numbers of PKCS#1, with the
// encodings the rest of the library reads and writes: PKCS#1 RSAPublicKey and RSAPrivateKey
// DER, PKCS#8 PrivateKeyInfo and SubjectPublicKeyInfo DER, PEM, the two XML forms and JWK.
//
// A private key carries all eight numbers (the private operation always runs by the Chinese
// remainder theorem); a public key only n and e. The private flag is the only record of which
// kind the key is. Buffers that receive private DER are wiped and marked secret; the numbers
// wipe their digits when released.
//
// The key also keeps the blinding pair of its private operation (r^e mod n and r^-1 mod n),
// squared between uses so that each signature is blinded without a fresh inversion. The pair
// has a lock of its own, so two threads may sign with one key; writing the key while another
// thread uses it is not allowed (the objects that own keys serialise their calls).
#pragma once

#include "foundation/VelmoraCritSec.h"
#include "pubkey/KeyBase.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class Asn1;
class ClsXml;
class ClsJsonObject;

class rsa_key : public _vmKeyBase {
public:
    rsa_key();
    ~rsa_key() override;
    static rsa_key *createNewObject();

    void clearRsaKey();
    bool copyFromRsaKey(const rsa_key &src);

    // The stored length when not 0, else the bit count of n.
    int get_ModulusBitLen() const;
    void set_ModulusBitLen(int bits) { m_modulusBitLen = bits; }
    // ceil(modulus bits / 8).
    unsigned get_ModulusByteLen() const;
    bool isPrivateKey() const { return m_isPrivate == 1; }

    // ---- writers ----
    bool toRsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPkcs1PublicKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log);
    bool toRsaPrivateKeyPem(bool pkcs1, StringBuffer &out, LogBase &log);
    bool toRsaPublicKeyPem(bool pkcs1, StringBuffer &out, LogBase &log);
    bool toRsaPrivateKeyXml(StringBuffer &out, LogBase &log);
    bool toRsaPublicKeyXml(StringBuffer &out, LogBase &log);
    bool toRsaPrivateKeyJwk(StringBuffer &out, LogBase &log);
    bool toRsaPublicKeyJwk(StringBuffer &out, bool membersSorted, LogBase &log);

    // ---- readers (each clears the key first, except loadRsaPkcs1Asn) ----
    bool loadRsaDer(const DataBuffer &der, LogBase &log);
    bool loadAnyAsn(Asn1 *root, LogBase &log);
    bool loadRsaPkcs1Asn(Asn1 *node, LogBase &log);
    bool loadRsaPkcs8Asn(Asn1 *root, LogBase &log);
    bool loadAnyXml(ClsXml &xml, LogBase &log);
    bool loadAnyJwk(ClsJsonObject &jwk, LogBase &log);

    int m_modulusBitLen;
    int m_isPrivate;
    mp_int e, n, d, p, q, dP, dQ, qInv;

    // ---- blinding state of the private operation (Rsa2::exptmod) ----
    VelmoraCritSec m_blindLock;
    bool m_blindReady;
    mp_int m_blindA;     // r^e mod n
    mp_int m_blindAinv;  // r^-1 mod n
    // Montgomery constants of n for the public operation, valid while n equals m_montN.
    bool m_montReady;
    unsigned long long m_montRho;
    mp_int m_montN;
    mp_int m_montRR;  // R^2 mod n
    void resetBlinding();

private:
    rsa_key(const rsa_key &) = delete;
    rsa_key &operator=(const rsa_key &) = delete;
};

} // namespace velmora
