// ClsPrivateKey and ClsPublicKey: the key objects behind VmPrivateKey and VmPublicKey. Each
// holds one key in a key holder (_vmPublicKey): RSA, DSA, EC or Ed25519. A private-key
// object holds only private keys; a public-key object holds the public part of whatever key
// it is given.
//
// Loading takes key text or bytes of any form the key holder reads (PEM, encrypted PEM,
// PKCS#1, PKCS#8 and encrypted PKCS#8, SEC1, SubjectPublicKeyInfo, XML, JWK, OpenSSH), with
// an optional password. A load that fails keeps the key held before. A private key is given
// as DER in the form openssl pkey writes (PKCS#1 for RSA, SEC1 for EC, the OpenSSL layout for
// DSA, PKCS#8 for Ed25519), as PKCS#8 PEM, and as XML; a public key as SubjectPublicKeyInfo
// DER and PEM, and as XML. DER of a private key goes into buffers that are wiped when freed.
#pragma once

#include "api/ClsBase.h"
#include "pubkey/PublicKey.h"

namespace velmora {

class DataBuffer;
class StringBuffer;
class XString;

// What both key objects share: the holder, the loaders with the prologue, and what the held
// key is.
class ClsKeyObject : public ClsBase {
public:
    // ---- methods with the prologue on the object's own log ----
    bool LoadAnyFormat(DataBuffer &data, XString &password);
    bool LoadAnyFormatFile(XString &path, XString &password);
    int get_BitLength();
    // "rsa", "dsa", "ecc", "ed25519" or "empty".
    void get_KeyType(XString &out);

    // Key text or bytes of any form with an optional password; false (key kept) when they
    // give no key this object can hold.
    virtual bool loadAnyFormat(DataBuffer &data, XString &password, LogBase &log) = 0;

    // Borrowed: the holder itself (use under the object's lock).
    _vmPublicKey &keyHolder() { return m_key; }

protected:
    ClsKeyObject() {}
    ~ClsKeyObject() override;
    _vmPublicKey m_key;
};

class ClsPrivateKey : public ClsKeyObject {
public:
    ClsPrivateKey();
    ~ClsPrivateKey() override;
    // A new object with an empty key holder; null when memory runs out.
    static ClsPrivateKey *createNewCls();

    // ---- methods with the prologue on the object's own log ----
    bool GetPem(XString &out);
    bool GetDer(DataBuffer &out);
    bool GetXml(XString &out);

    // ---- on the caller's log ----
    bool loadAnyFormat(DataBuffer &data, XString &password, LogBase &log) override;
    // Copies a private key from a holder; false (key kept) for an empty or public-only one.
    bool loadFromHolder(const _vmPublicKey &key, LogBase &log);
    // Loads private-key DER (PKCS#1, SEC1, DSA, PKCS#8).
    bool loadPrivateKeyDer(const DataBuffer &der, LogBase &log);
    // True when the given key's public part equals the public part of the held key.
    bool matchesPubKey(_vmPublicKey &key, LogBase &log);
    // Copies the held key into a holder; false when the object holds no key.
    bool toPrivateKey(_vmPublicKey &out, LogBase &log);
    // The private key's DER (the forms above); out is replaced and marked to be wiped when
    // freed.
    bool getPrivateKeyDer(DataBuffer &out, LogBase &log);
    // The key as XML text (the key holder's private-key XML); out is replaced.
    bool getXml(StringBuffer &out, LogBase &log);
    bool getXml(XString &out, LogBase &log);
    // Unencrypted PKCS#8 PEM ("PRIVATE KEY"); out is replaced.
    bool getPkcs8Pem(StringBuffer &out, LogBase &log);

private:
    bool hasKey(LogBase &log) const;
};

class ClsPublicKey : public ClsKeyObject {
public:
    ClsPublicKey();
    ~ClsPublicKey() override;
    static ClsPublicKey *createNewCls();

    // ---- methods with the prologue on the object's own log ----
    bool GetPem(XString &out);
    bool GetDer(DataBuffer &out);
    bool GetXml(XString &out);

    // ---- on the caller's log ----
    // Any public-key DER form (PKCS#1, SubjectPublicKeyInfo, ...); a private-key DER gives
    // its public part. False (key kept) when the DER is not a key.
    bool loadAnyDer(DataBuffer &der, LogBase &log);
    bool loadAnyFormat(DataBuffer &data, XString &password, LogBase &log) override;
    bool loadFromHolder(const _vmPublicKey &key, LogBase &log);
    // Copies the held key into a holder; false when the object holds no key.
    bool toPublicKey(_vmPublicKey &out, LogBase &log);
    bool getPublicKeyDer(DataBuffer &out, LogBase &log);

private:
    bool hasKey(LogBase &log) const;
    // Keeps only the public part of what the holder took.
    bool takePublicPart(_vmPublicKey &loaded, LogBase &log);
};

// The key holder's type as text: "rsa", "dsa", "ecc", "ed25519" or "empty".
const char *keyTypeName(const _vmPublicKey &key);

} // namespace velmora
