// _vmEd25519: an RFC 8032 Ed25519 key pair (32 public bytes, 32-byte private seed), or an RFC
// 7748 X25519 key pair (the same two 32-byte values, the private one the X25519 scalar), with
// every form such a key is read and written in: SubjectPublicKeyInfo and PKCS#8 versions 1 and
// 2 (RFC 8410), PEM, XML, JWK (RFC 8037, key type OKP), raw hex and an SSH-style fingerprint.
//
// Every reader makes sure that a stored public key belongs to the private key: a private key
// is always kept with the public key derived from it, and a form that carries both fails when
// they differ (a signature made over a wrong public key would reveal the private scalar).
// The private seed is wiped whenever it is cleared and before it is freed. The reader of a
// private key logs its size, never its bytes.
#pragma once

#include "foundation/DataBuffer.h"
#include "pubkey/KeyBase.h"

namespace velmora {

class Asn1;
class ClsXml;
class ClsJsonObject;
class LogBase;
class StringBuffer;

class _vmEd25519 : public _vmKeyBase {
public:
    _vmEd25519();
    ~_vmEd25519() override;
    static _vmEd25519 *createNewObject();

    void clearEdKey();
    bool copyFromEdKey(_vmEd25519 &other);
    bool isPrivateKey() const { return privateKey.getSize() != 0; }
    // An X25519 (key agreement) key rather than an Ed25519 (signature) key.
    bool isX25519() const { return m_x25519; }
    // Sets a private key from its 32 bytes and derives the public key.
    bool setPrivateSeed(const unsigned char *seed32, bool x25519, LogBase &log);
    bool setPublicOnly(const unsigned char *pub32, bool x25519, LogBase &log);

    // Both keys as lower-case hex, private first; always true.
    bool toRawHex(StringBuffer &privHex, StringBuffer &pubHex, LogBase &log);
    // "ssh-ed25519", two blanks, and the MD5 of the 32 public bytes as colon-joined hex pairs.
    bool calc_fingerprint(StringBuffer &out);

    bool toEd25519PublicKeyDer(DataBuffer &out, LogBase &log);
    bool toEd25519PrivateKeyDer(DataBuffer &out, LogBase &log);
    bool toEd25519Pkcs8PrivateKeyDer(bool v2, const char *comment, DataBuffer &out, LogBase &log);
    bool toEd25519PrivateKeyPem(bool pkcs1, const char *comment, StringBuffer &out, LogBase &log);
    bool toEd25519PublicKeyPem(StringBuffer &out, LogBase &log);

    // SubjectPublicKeyInfo or PKCS#8 (versions 1 and 2). The comment receives the first
    // attribute value of a version-2 key.
    bool loadEd25519Asn(Asn1 *root, StringBuffer &comment, LogBase &log);
    bool loadEd25519Der(const DataBuffer &der, StringBuffer &comment, LogBase &log);
    // The first "-----BEGIN ...-----" block of the text ("PRIVATE KEY" or "PUBLIC KEY").
    bool loadEd25519Pem(const char *pem, StringBuffer &comment, LogBase &log);

    bool toEd25519PublicKeyXml(StringBuffer &out, LogBase &log);
    bool toEd25519PrivateKeyXml(StringBuffer &out, LogBase &log);
    bool loadEd25519Xml(ClsXml &xml, LogBase &log);

    bool toEd25519PublicKeyJwk(StringBuffer &out, bool thumbprintForm, LogBase &log);
    bool toEd25519PrivateKeyJwk(StringBuffer &out, LogBase &log);
    bool loadAnyJwk(ClsJsonObject &jwk, LogBase &log);

    DataBuffer publicKey;
    DataBuffer privateKey;

private:
    bool m_x25519;
    const char *curveName() const { return m_x25519 ? "X25519" : "Ed25519"; }
    const char *oid() const { return m_x25519 ? "1.3.101.110" : "1.3.101.112"; }
    bool derivePublic(DataBuffer &out) const;
};

} // namespace velmora
