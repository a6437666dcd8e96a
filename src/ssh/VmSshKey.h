// VmSshKey: the public handle of the SSH key object (velmora::ClsSshKey), a char handle of the
// VmMultiByteBase pattern (text by the Utf8 flag). One SSH key with its comment and password:
// generated (RSA, DSA, ECDSA, Ed25519), fingerprinted, written and read as PuTTY private key
// files (read in versions 2 and 3, written as version 2), OpenSSH private keys (traditional
// PEM for RSA, DSA and EC keys, openssh-key-v1 for Ed25519), OpenSSH one-line public keys,
// RFC 4716 public key files and XML. The SSH, SFTP, socket and mail manager handles take a
// VmSshKey for public-key login.
//
// The From... methods take key text, never a file path: read a file first with LoadText.
// The encrypting writers (ToPuttyPrivateKey(true, ...), ToOpenSshPrivateKey(true, ...)) use
// Password and refuse an empty one. A failed reader leaves the object without a key.
//
// The bool methods set LastMethodSuccess to their result; a call on a handle without a valid
// object does nothing and answers false, null or empty. The lower-case text methods answer
// a string of the handle's result ring (see VmMultiByteBase.h), null when the method fails.
#pragma once

#include "../api/VmMultiByteBase.h"

class VmString;

class VmSshKey : public VmMultiByteBase {
public:
    VmSshKey();
    // A handle without an object; assignment changes nothing.
    VmSshKey(const VmSshKey &);
    VmSshKey &operator=(const VmSshKey &) { return *this; }
    ~VmSshKey() override;
    // A new heap handle (the caller deletes it), or null.
    static VmSshKey *createNew();
    // Installs impl (a velmora::ClsSshKey whose reference the handle takes over).
    void inject(void *impl);

    // ---- properties ----
    void get_Comment(VmString &out);
    const char *comment();
    void put_Comment(const char *text);
    // Password opens encrypted private key texts in the From... readers and encrypts in the
    // writers; it is kept in memory encrypted and answered in clear.
    void get_Password(VmString &out);
    const char *password();
    void put_Password(const char *text);
    // "rsa", "ecdsa", "ed25519", "dsa" or "none".
    void get_KeyType(VmString &out);
    const char *keyType();
    bool get_IsPrivateKey();
    bool get_IsRsaKey();
    bool get_IsDsaKey();
    // Keywords that change a behaviour: "DES-EDE3-CBC" makes ToOpenSshPrivateKey(true, ...)
    // encrypt traditional PEM with DES-EDE3-CBC instead of AES-128-CBC.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *options);

    // ---- generating and fingerprinting ----
    // The exponent is only logged: every key gets 65537.
    // numBits is rounded up to whole bytes and must give 512 to 8192 bits.
    bool GenerateRsaKey(int numBits, int exponent);
    // A 160-bit group (q); numBits is the size of p, rounded up to whole bytes.
    bool GenerateDsaKey(int numBits);
    // "secp256r1" / "p-256" / "nistp256", "secp384r1", "secp521r1", "secp256k1", ...
    bool GenerateEcdsaKey(const char *curveName);
    bool GenerateEd25519Key();
    // "ssh-rsa 2048 xx:xx:...", the MD5 digest as ssh-keygen -l -E md5 shows it.
    bool GenFingerprint(VmString &out);
    const char *genFingerprint();

    // ---- key texts ----
    bool ToXml(VmString &out);
    const char *toXml();
    bool FromXml(const char *text);
    bool ToPuttyPrivateKey(bool encrypt, VmString &out);
    const char *toPuttyPrivateKey(bool encrypt);
    bool FromPuttyPrivateKey(const char *text);
    bool ToOpenSshPrivateKey(bool encrypt, VmString &out);
    const char *toOpenSshPrivateKey(bool encrypt);
    bool FromOpenSshPrivateKey(const char *text);
    bool ToOpenSshPublicKey(VmString &out);
    const char *toOpenSshPublicKey();
    bool FromOpenSshPublicKey(const char *text);
    bool ToRfc4716PublicKey(VmString &out);
    const char *toRfc4716PublicKey();
    bool FromRfc4716PublicKey(const char *text);

    // ---- files ----
    bool LoadText(const char *path, VmString &out);
    const char *loadText(const char *path);
    bool SaveText(const char *text, const char *path);
};
