// dsa_key: one DSA key, public or private (FIPS 186), with the forms it is read and written
// in: the OpenSSL six-INTEGER private key, PKCS#8 PrivateKeyInfo, SubjectPublicKeyInfo, PEM and
// the DSAKeyValue / DSAPublicKey XML.
//
// groupSize, the size of q in bytes, always follows q: every reader sets it from the q it read,
// so the per-signature secret is sized for the real group. The PKCS#8 private value is written
// as a DER INTEGER inside the OCTET STRING (RFC 5958 / OpenSSL); the reader takes that form
// and also the bare big-endian bytes that earlier versions wrote. A private key read from any
// form must have 0 < x < q and y = g^x mod p.
#pragma once

#include "pubkey/KeyBase.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

class Asn1;
class ClsXml;
class DataBuffer;
class LogBase;
class StringBuffer;

class dsa_key : public _vmKeyBase {
public:
    dsa_key();
    ~dsa_key() override;
    static dsa_key *createNewObject();

    void clearDsaKey();
    bool copyFromDsaKey(const dsa_key &src);
    int get_ModulusBitLen() const;
    bool isPrivateKey() const { return keyType == 1; }
    // groupSize from the bit count of q (20 when q is not set).
    void setGroupSizeFromQ();

    bool loadAnyAsn(Asn1 *root, LogBase &log);
    bool loadDsaDer(const DataBuffer &der, LogBase &log);
    bool loadDsaPkcs1Asn(Asn1 *root, LogBase &log);
    bool loadDsaPkcs8Asn(Asn1 *root, LogBase &log);
    // The first PEM block of the text ("DSA PRIVATE KEY", "PRIVATE KEY" or "PUBLIC KEY").
    bool loadDsaPem(const char *pem, LogBase &log);
    bool toDsaPkcs1PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toDsaPkcs8PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toDsaPkcs8PublicKeyDer(DataBuffer &out, LogBase &log);
    bool toDsaPrivateKeyPem(bool pkcs1, StringBuffer &out, LogBase &log);
    bool toDsaPublicKeyPem(StringBuffer &out, LogBase &log);
    bool toDsaKeyXml(bool isPrivate, StringBuffer &out, LogBase &log);
    // <root><P>..</P><Q>..</Q><G>..</G><Y>..</Y>[<X>..</X>]</root>, each the base64 of the
    // number's minimal big-endian bytes; withX on a public key fails with "Not a private key.".
    bool numbersToXml(const char *root, bool withX, StringBuffer &out, LogBase &log);
    bool loadAnyXml(ClsXml &xml, LogBase &log);

    int keyType;
    int groupSize;
    mp_int p, q, g, y, x;

private:
    // After a private key is read: 0 < x < q and y = g^x mod p (computing y when it is zero).
    // The parameters in range (p >= 3, q >= 2, 2 <= g < p) and, for a public key, 1 < y < p;
    // false with the reason logged.
    bool checkPublic(LogBase &log);
    bool checkPrivate(LogBase &log);
};

} // namespace velmora
