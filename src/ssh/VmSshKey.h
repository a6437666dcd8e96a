#pragma once

#include "../api/VmMultiByteBase.h"

class VmString;

/**
 * VmSshKey: the public handle of the SSH key object, a char handle of the
 * VmMultiByteBase pattern (text by the Utf8 flag). One SSH key with its comment and password:
 * generated (RSA, DSA, ECDSA, Ed25519), fingerprinted, written and read as PuTTY private key
 * files (read in versions 2 and 3, written as version 2), OpenSSH private keys (traditional
 * PEM for RSA, DSA and EC keys, openssh-key-v1 for Ed25519), OpenSSH one-line public keys,
 * RFC 4716 public key files and XML. The SSH, SFTP, socket and mail manager handles take a
 * VmSshKey for public-key login.
 *
 * The From... methods take key text, never a file path: read a file first with LoadText.
 * The encrypting writers (ToPuttyPrivateKey(true, ...), ToOpenSshPrivateKey(true, ...)) use
 * Password and refuse an empty one. A failed reader leaves the object without a key.
 *
 * The bool methods set LastMethodSuccess to their result; a call on a handle without a valid
 * object does nothing and answers false, null or empty. The lower-case text methods answer
 * a string of the handle's result ring (see VmMultiByteBase.h), null when the method fails.
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmString.h>
 * #include <velmora/ssh/VmSsh.h>
 * #include <velmora/ssh/VmSshKey.h>
 *
 * VmSshKey key;
 * VmString text;
 * key.put_Password("key passphrase");              // only for an encrypted key file
 * if (!key.LoadText("/home/me/.ssh/id_ed25519", text) || !key.FromOpenSshPrivateKey(text.getString())) {
 *     std::printf("%s\n", key.lastErrorText());
 *     return 1;
 * }
 * VmSsh ssh;                                       // VmSFtp::AuthenticatePk takes the key the same way
 * if (!ssh.Connect("server.example.com", 22) || !ssh.AuthenticatePk("me", key))
 *     std::printf("%s\n", ssh.lastErrorText());
 * @endcode
 */
class VmSshKey : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmSshKey();
    ///@{
    /// A handle without an object; assignment changes nothing.
    VmSshKey(const VmSshKey &);
    VmSshKey &operator=(const VmSshKey &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmSshKey() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmSshKey *createNew();
    /// Installs impl (a velmora::ClsSshKey whose reference the handle takes over). For the library's own use.
    void inject(void *impl);

    // ---- properties ----
    ///@{
    /// The key's comment (e.g. "me@laptop"): read from and written into PuTTY files, OpenSSH public keys, RFC 4716
    /// files and openssh-key-v1 private keys. Default empty.
    void get_Comment(VmString &out);
    const char *comment();
    void put_Comment(const char *text);
    ///@}
    ///@{
    /// Password opens encrypted private key texts in the From... readers and encrypts in the
    /// writers; it is kept in memory encrypted and answered in clear. Default empty.
    void get_Password(VmString &out);
    const char *password();
    void put_Password(const char *text);
    ///@}
    ///@{
    /// The kind of key held: "rsa", "ecdsa", "ed25519", "dsa" or "none" (no key loaded, the default).
    void get_KeyType(VmString &out);
    const char *keyType();
    ///@}
    /// True when the object holds a private key (usable for AuthenticatePk); false for a public key or none.
    bool get_IsPrivateKey();
    /// True when the object holds an RSA key (public or private).
    bool get_IsRsaKey();
    /// True when the object holds a DSA key (public or private).
    bool get_IsDsaKey();
    ///@{
    /// Keywords that change a behaviour: "DES-EDE3-CBC" makes ToOpenSshPrivateKey(true, ...)
    /// encrypt traditional PEM with DES-EDE3-CBC instead of AES-128-CBC.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *options);
    ///@}

    // ---- generating and fingerprinting ----
    /// Replaces the key with a new RSA private key of numBits bits (rounded up to whole bytes; 512 to 8192). The
    /// exponent is only logged: every key gets 65537. Any other size, INT_MAX and negative ones included, fails
    /// with "invalid modulus size" and leaves no key.
    bool GenerateRsaKey(int numBits, int exponent);
    /// Replaces the key with a new DSA private key: a 160-bit group (q); numBits is the size of p, rounded up to
    /// whole bytes (e.g. 1024; 21 to 531 bytes, that is 161 to 4248 bits). Any other size fails with "Invalid group
    /// size / modulus size" and leaves no key. Note that current OpenSSH servers refuse DSA keys.
    bool GenerateDsaKey(int numBits);
    /// Replaces the key with a new ECDSA private key on the named curve: "secp256r1" (also "p-256", "nistp256"),
    /// "secp384r1", "secp521r1", "secp256k1", ...; false for an unknown curve name.
    bool GenerateEcdsaKey(const char *curveName);
    /// Replaces the key with a new random Ed25519 private key.
    bool GenerateEd25519Key();
    ///@{
    /// The key's MD5 fingerprint: "ssh-rsa 2048 xx:xx:...", the MD5 digest as ssh-keygen -l -E md5 shows it
    /// (lower-case hex with colons; "ssh-ed25519 256 xx:..." for an Ed25519 key). False when no key is loaded. The lower-case form answers it, or null.
    bool GenFingerprint(VmString &out);
    const char *genFingerprint();
    ///@}

    // ---- key texts ----
    ///@{
    /// The key as XML (the key's numbers in base64: RSAKeyValue for RSA, DSAKeyValue for DSA, and the library's
    /// forms for the others), with the private parts for a private key (warning: the private key in clear), else the
    /// public parts. The lower-case form answers it, or null.
    bool ToXml(VmString &out);
    const char *toXml();
    ///@}
    /// Loads a key from text: the XML of ToXml, and also any key text the other readers take (PEM, PuTTY); an
    /// encrypted one is opened with Password. On failure the object holds no key.
    bool FromXml(const char *text);
    ///@{
    /// The private key as a PuTTY .ppk file (version 2, CR LF line ends); encrypt true protects it with Password
    /// (refused when Password is empty), false writes it in clear (warning: anyone who reads the file has the key).
    /// Without a Comment the file gets a made one. False for a public key. The lower-case form answers the text, or
    /// null.
    bool ToPuttyPrivateKey(bool encrypt, VmString &out);
    const char *toPuttyPrivateKey(bool encrypt);
    ///@}
    /// Loads a PuTTY private key file's text (versions 2 and 3; an encrypted one with Password); text holding
    /// "BEGIN" (an OpenSSH private key) is read as by FromOpenSshPrivateKey. Sets Comment. On failure the object
    /// holds no key.
    bool FromPuttyPrivateKey(const char *text);
    ///@{
    /// The private key as OpenSSH text: traditional PEM ("-----BEGIN RSA PRIVATE KEY-----", DSA, EC) for RSA, DSA
    /// and ECDSA keys, the "openssh-key-v1" format for Ed25519. encrypt true protects it with Password (refused
    /// when empty): AES-128-CBC for PEM (DES-EDE3-CBC with that UncommonOptions keyword), aes256-ctr for
    /// openssh-key-v1; false writes it in clear (warning: anyone who reads it has the key). False for a public key.
    /// The lower-case form answers the text, or null.
    bool ToOpenSshPrivateKey(bool encrypt, VmString &out);
    const char *toOpenSshPrivateKey(bool encrypt);
    ///@}
    /// Loads an OpenSSH private key's text (traditional or PKCS#8 PEM, or openssh-key-v1; an encrypted one with
    /// Password). False for public-key text or text without "BEGIN"; on failure the object holds no key.
    bool FromOpenSshPrivateKey(const char *text);
    ///@{
    /// The public key as one OpenSSH line ("ssh-rsa AAAA... comment"), as in authorized_keys. The lower-case form
    /// answers it, or null.
    bool ToOpenSshPublicKey(VmString &out);
    const char *toOpenSshPublicKey();
    ///@}
    /// Loads a public key from one OpenSSH line ("ssh-ed25519 AAAA... comment"); sets Comment.
    bool FromOpenSshPublicKey(const char *text);
    ///@{
    /// The public key as an RFC 4716 file ("---- BEGIN SSH2 PUBLIC KEY ----", with a Comment header). The
    /// lower-case form answers it, or null.
    bool ToRfc4716PublicKey(VmString &out);
    const char *toRfc4716PublicKey();
    ///@}
    /// Loads a public key from RFC 4716 text; sets Comment from its Comment header.
    bool FromRfc4716PublicKey(const char *text);

    // ---- files ----
    ///@{
    /// Reads the file at path as text (ANSI code page) for a From... method; false when it cannot be read. The
    /// lower-case form answers the text, or null.
    bool LoadText(const char *path, VmString &out);
    const char *loadText(const char *path);
    ///@}
    /// Writes text to the file at path (replacing it; warning: an unencrypted private key text is written in
    /// clear).
    bool SaveText(const char *text, const char *path);
};
