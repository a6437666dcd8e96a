// _vmPublicKey: the key holder through which the library passes one asymmetric key around
// (RSA, DSA, EC or Ed25519, public or private), together with the PKCS#12 bag attributes and
// the comment that travel with the key. It answers what it holds (type, bit length, private
// or not), writes the SSH-style fingerprint and the key-id text that matches keys to their
// certificates, loads any key DER by its structure, and offers the PEM armour that every key
// writer turns its DER into.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "pubkey/SafeBagAttributes.h"

namespace velmora {

class Asn1;
class DataBuffer;
class LogBase;
class rsa_key;
class dsa_key;
class _vmEccKey;
class _vmEd25519;
class XString;

class _vmPublicKey : public NonRefCountedObj {
public:
    // The holder's key type codes (code 4 is never used).
    enum { kNoKey = 0, kRsa = 1, kDsa = 2, kEcc = 3, kEd25519 = 5 };

    _vmPublicKey();
    ~_vmPublicKey() override;
    static _vmPublicKey *createNewObject();

    // Deletes the held key and clears the comment; the bag attributes stay.
    void clearPublicKey();
    // Empties the holder and holds a new empty key of the type code; false for other codes.
    bool initNewKey(int type);
    // Deep copy of other's key and comment; the bag attributes are copied whatever happens.
    bool copyFromPubKey(const _vmPublicKey &other, LogBase &log);

    bool isEmpty() const { return getKeyType() == kNoKey; }
    int getKeyType() const;
    bool isRsa() const { return m_rsaKey != nullptr; }
    bool isDsa() const { return m_dsaKey != nullptr; }
    bool isEcc() const { return m_eccKey != nullptr; }
    bool isEd25519() const { return m_ed25519Key != nullptr; }
    rsa_key *getRsaKey_careful() const { return m_rsaKey; }
    dsa_key *getDsaKey_careful() const { return m_dsaKey; }
    _vmEccKey *getEccKey_careful() const { return m_eccKey; }
    _vmEd25519 *getEd25519Key_careful() const { return m_ed25519Key; }
    // RSA: modulus bits; DSA: bits of p; EC: the curve's bits; Ed25519: 256; none: 0.
    int getBitLength() const;
    bool isPrivateKey() const;

    // Deep copies of the held key into a caller's key object; false when another kind is held.
    bool toRsaKey(rsa_key &out, LogBase &log) const;
    bool toDsaKey(dsa_key &out, LogBase &log) const;
    bool toEccKey(_vmEccKey &out, LogBase &log) const;

    // An Ed25519 key from 32 public and 32 private bytes; the public bytes must be the ones the
    // private seed gives (a mismatched pair is refused, the holder left empty).
    bool loadEd25519(const unsigned char *pub, const unsigned char *priv, const char *comment);
    bool loadEd25519Public(const unsigned char *pub, const char *comment);

    // "<ssh name> <bits> <md5 hex pairs>" ("ssh-ed25519", two blanks, digest for Ed25519).
    bool calc_fingerprint(StringBuffer &out, LogBase &log);
    // The text equal for a private key and the certificate carrying its public key.
    bool getVelmoraKeyId64(StringBuffer &out, LogBase &log);
    void logKeyType(LogBase &log) const;

    bool exportPemKeyAttributes(StringBuffer &out, LogBase &log);
    bool setKeyAttributes(const char *text, LogBase &log);
    // Ed25519 and EC keys: private and public key bytes as lower-case hex.
    bool toRawHex(StringBuffer &privHex, StringBuffer &pubHex, LogBase &log);

    // Loads PKCS#1, PKCS#8, SEC1, the OpenSSL DSA layout or a SubjectPublicKeyInfo, told apart
    // by structure; the holder is emptied first.
    bool loadAnyDer(const DataBuffer &der, LogBase &log);
    bool loadAnyAsn(Asn1 *root, LogBase &log);

    // DER, encrypted PKCS#8 (with the password) or a raw EC private key (32, 48, 66 bytes).
    bool loadAnyDerPw(const DataBuffer &der, XString &password, LogBase &log);
    // PEM text through the PEM container: the first valid private key when wantPrivate,
    // else the first valid public key. loadPem2 keeps the held key when nothing loads.
    bool loadPem(bool wantPrivate, XString &text, LogBase &log);
    bool loadPem2(bool wantPrivate, XString &password, XString &text, LogBase &log);
    // The key of traditional encrypted PEM: MD5(P || salt) || MD5(D1 || P || salt), 32 bytes,
    // from the first 8 bytes of the DEK-Info IV.
    static bool openSshPasswordToSecretKey(XString &password, DataBuffer &key, DataBuffer &iv, LogBase &log);
    bool loadAnyXml(const StringBuffer &xml, LogBase &log);
    bool loadAnyJwk(const StringBuffer &json, LogBase &log);
    // Key text of any form, told apart by its markers. Text is never taken as a file path.
    bool loadAnyString(bool wantPrivate, XString &text, LogBase &log);
    bool loadAnyStringPw(bool wantPrivate, XString &text, XString &password, LogBase &log);
    // File contents, text or binary.
    bool loadAnyFormat(bool wantPrivate, DataBuffer &data, LogBase &log);
    bool loadAnyOptionalPw(bool wantPrivate, DataBuffer &data, XString &password, LogBase &log);
    bool loadEccPublicRaw(DataBuffer &point, LogBase &log);
    // An OpenSSH one-line public key ("<type> <base64 blob> [comment]"); the blob decides the
    // key type. comment receives the first word of the third field.
    bool loadOpenSshPublicKey(XString &text, XString &comment, LogBase &log);
    // An RFC 4716 public key ("---- BEGIN SSH2 PUBLIC KEY ----", headers with backslash
    // continuations, base64 body); comment receives the Comment headers' values.
    bool loadRfc4716PublicKey(XString &text, XString &comment, LogBase &log);
    // The SSH public-key blob (string type, then the key's numbers or bytes).
    bool loadSshPublicKeyBlob(const DataBuffer &blob, LogBase &log);
    // OpenSSH's private key file (the bytes inside "OPENSSH PRIVATE KEY" armour), appended to
    // out. cipherName is lower-cased and trimmed; "none", "3des-cbc", "aes128/192/256-cbc",
    // "aes128/192/256-ctr" and "chacha20-poly1305@openssh.com" are written, anything else is
    // replaced by "aes256-ctr". Encrypted files derive key and IV with bcrypt_pbkdf (16 rounds).
    bool toOpenSshKeyV1(DataBuffer &out, StringBuffer &cipherName, XString &password, LogBase &log);
    // The same armoured as ssh-keygen writes it: "-----BEGIN OPENSSH PRIVATE KEY-----", base64
    // in lines of 70 characters, LF line ends (OpenSSH refuses CR LF in this armour). Appends.
    bool toOpenSshPrivateKeyPem(StringBuffer &out, StringBuffer &cipherName, XString &password, LogBase &log);
    // Reads such a file (all the ciphers above and AES-GCM); the check values, the tags of the
    // AEAD ciphers, the padding and the public key in the clear are checked. The file's
    // comment goes to m_keyComment.
    bool loadOpenSshKeyV1(DataBuffer &data, XString &password, LogBase &log);
    // Key and IV lengths of an OpenSSH cipher name; false (lengths untouched) for other names.
    static bool getKeyIvLens(const StringBuffer &name, unsigned &keyLen, unsigned &ivLen, LogBase &log);
    // The digest inside a DER DigestInfo (exactly one element, nothing after it).
    static bool unpackCertVerifyAsn(DataBuffer &der, DataBuffer &digest, LogBase &log);

    // The SubjectPublicKeyInfo DER of the held key (public part of a private key too).
    bool toPublicKeyDer(DataBuffer &out, LogBase &log);
    // The PKCS#8 PrivateKeyInfo DER of a held private key.
    bool toPrivateKeyDer(DataBuffer &out, LogBase &log);

    // A TLS 1.3 CertificateVerify signature over content (64 blanks, the context string, a zero
    // byte, the transcript hash) with the held public key. sigKind 3 with hash 7, 2 or 3 is
    // RSA-PSS (rsa_pss_rsae / rsa_pss_pss); sigKind 1 with hash 7, 2 or 3 is ECDSA on the
    // curve TLS 1.3 binds to that hash (P-256, P-384, P-521), and with hash 7 under an Ed25519
    // key is ed25519. Nothing else verifies: no PKCS#1 v1.5, no SHA-1. valid says whether the
    // signature holds; false means the check could not be made.
    bool verifyTls13Signature(int sigKind, int hashAlg, DataBuffer &content, DataBuffer &signature, bool &valid,
                              LogBase &log);
    // The same from the SignatureScheme code itself (0x0804, 0x0403, 0x0807, ...).
    bool verifyTls13Scheme(unsigned scheme, DataBuffer &content, DataBuffer &signature, bool &valid, LogBase &log);

    // ---- saving; pkcs1 asks for the algorithm's traditional form ----
    bool toPubKeyDer(bool pkcs1, DataBuffer &out, LogBase &log);
    bool toPrivKeyDer(bool pkcs1, DataBuffer &out, LogBase &log);
    bool toDer(bool pkcs1, DataBuffer &out, LogBase &log);
    // PEM writers append to out.
    bool toPublicKeyPem(bool pkcs1, StringBuffer &out, LogBase &log);
    bool toPrivateKeyPem(bool pkcs1, StringBuffer &out, LogBase &log);
    bool toPem(bool pkcs1, StringBuffer &out, LogBase &log);
    // Traditional OpenSSL encryption (DES-EDE3-CBC, DEK-Info) of an RSA or DSA key with pkcs1.
    bool toPrivateKeyEncryptedPem(bool pkcs1, XString &password, int cipherAlg, int keyBits, int ivLen,
                                  StringBuffer &out, LogBase &log);
    // The traditional form (PKCS#1, the OpenSSL DSA layout, SEC1) of an RSA, DSA or EC private
    // key, encrypted under a PemCrypt cipher ("AES-128-CBC", "DES-EDE3-CBC", ...) with a
    // random IV: "RSA PRIVATE KEY", "DSA PRIVATE KEY" or "EC PRIVATE KEY" armour with the
    // Proc-Type and DEK-Info lines, CR LF line ends. Appends.
    bool toTraditionalEncryptedPem(const char *cipherName, XString &password, StringBuffer &out, LogBase &log);
    bool toPubKeyXml(StringBuffer &out, LogBase &log);
    bool toPrivKeyXml(StringBuffer &out, LogBase &log);
    bool toXml(StringBuffer &out, LogBase &log);
    bool toPubKeyJwk(bool thumbprintForm, StringBuffer &out, LogBase &log);
    bool toPrivKeyJwk(StringBuffer &out, LogBase &log);

    // Key id of a SubjectPublicKeyInfo DER: loads it into a scratch holder and asks it.
    static bool spkiKeyId(const DataBuffer &spkiDer, StringBuffer &out, LogBase &log);

    // Appends "-----BEGIN <label>-----", the base64 of the DER in lines of 64 characters
    // and "-----END <label>-----", each line ended by CR LF; text already in out is first
    // ended by CR LF. Always true; no log context.
    static bool derToPem(const char *label, DataBuffer &der, StringBuffer &out, LogBase &log);

    SafeBagAttributes m_bagAttributes;
    StringBuffer m_keyComment;

private:
    rsa_key *m_rsaKey;
    dsa_key *m_dsaKey;
    _vmEccKey *m_eccKey;
    _vmEd25519 *m_ed25519Key;

    bool loadDispatchOid(Asn1 *root, Asn1 *oidNode, LogBase &log);

    _vmPublicKey(const _vmPublicKey &) = delete;
    _vmPublicKey &operator=(const _vmPublicKey &) = delete;
};

} // namespace velmora
