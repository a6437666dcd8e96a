// ClsSshKey: the SSH key object behind VmSshKey. One key (RSA, DSA, EC or Ed25519, public or
// private) in a key holder, with a comment and a password, generated, fingerprinted, and
// written and read as the files SSH tools use:
//   - PuTTY private key files: read in versions 2 and 3 (plain, aes256-cbc), written as
//     version 2 (PuttyKeyFile);
//   - OpenSSH private keys: traditional PEM ("RSA PRIVATE KEY", "DSA PRIVATE KEY",
//     "EC PRIVATE KEY", optionally encrypted with Proc-Type and DEK-Info, AES-128-CBC or, with
//     "DES-EDE3-CBC" in UncommonOptions, DES-EDE3-CBC) for RSA, DSA and EC keys, and the
//     openssh-key-v1 envelope ("OPENSSH PRIVATE KEY", aes256-ctr with bcrypt when encrypted,
//     the comment inside) for Ed25519 keys; every PEM form and openssh-key-v1 is read;
//   - OpenSSH one-line public keys ("<type> <base64 blob> <comment>");
//   - RFC 4716 public key files ("---- BEGIN SSH2 PUBLIC KEY ----", a quoted Comment header);
//   - the key holder's XML form.
// The file formats live below this object (PuttyKeyFile, the key holder's OpenSSH, PEM and
// RFC 4716 readers and writers); this object adds the password, the comment and the method
// frame. Text handed to a reader is never taken as a file path: LoadText reads files.
//
// Every text written ends its lines with CR LF and splits base64 into 64-character lines,
// except the one-line public key (no line end) and the openssh-key-v1 armour (LF, 70
// characters, as ssh-keygen writes it and the only form ssh-keygen reads). An encrypting
// writer refuses an empty password ("A password is required for encryption.").
//
// A reader that fails leaves the object without a key (never the previous key) and, for the
// readers that carry a comment, with an empty comment. Every method takes the object's lock
// for its whole run; the upper-case methods open a log context of their own name and end
// with "Success." or "Failed.".
#pragma once

#include "api/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"

namespace velmora {

class LogBase;
class StringBuffer;

class ClsSshKey : public ClsBase {
public:
    ClsSshKey();
    ~ClsSshKey() override;
    // A new empty key object (one reference, the caller's), or null.
    static ClsSshKey *createNewCls();

    // ---------------- Properties ----------------
    void get_Comment(XString &out);
    void put_Comment(XString &text);
    // The output is a wiping string; empty when no password is set.
    void get_Password(XString &out);
    // The argument is switched to wiping mode; its text is held encrypted.
    void put_Password(XString &text);
    // "rsa", "ecdsa", "ed25519", "dsa" or "none".
    void get_KeyType(XString &out);
    bool get_IsPrivateKey();
    // True when the object holds a private key; otherwise false with "The SSH key object did
    // not contain a loaded private key." (no key) or "Requires a private key, not a public
    // key." logged. For the clients that log in with the key.
    bool requirePrivateKey(LogBase &log);
    bool get_IsRsaKey();
    bool get_IsDsaKey();

    // ---------------- Generators (the comment stays) ----------------
    // numBits 512..8192, rounded up to whole bytes; the exponent is only logged: every key
    // gets 65537.
    bool GenerateRsaKey(int numBits, int exponent);
    // A 160-bit q and a p of numBits rounded up to whole bytes.
    bool GenerateDsaKey(int numBits);
    // A curve name of the key holder in any case: "secp256r1", "p-256", "prime256v1",
    // "nistp256", "secp384r1", "secp521r1", "secp256k1", the Brainpool names, ...
    bool GenerateEcdsaKey(XString &curveName);
    bool GenerateEd25519Key();

    // "<ssh type> <bits> <md5 hex pairs>"; Ed25519: "ssh-ed25519", two blanks, the digest.
    // The digest is the one ssh-keygen -l -E md5 shows (MD5 of the SSH public key blob).
    bool GenFingerprint(XString &out);

    // ---------------- Files ----------------
    bool ToXml(XString &out);
    bool FromXml(XString &text);
    bool ToPuttyPrivateKey(bool encrypt, XString &out);
    bool FromPuttyPrivateKey(XString &text);
    bool ToOpenSshPrivateKey(bool encrypt, XString &out);
    bool FromOpenSshPrivateKey(XString &text);
    bool ToOpenSshPublicKey(XString &out);
    bool FromOpenSshPublicKey(XString &text);
    bool ToRfc4716PublicKey(XString &out);
    bool FromRfc4716PublicKey(XString &text);
    // The whole file as text in the ANSI code page.
    bool LoadText(XString &path, XString &out);
    // The text in the ANSI code page, no byte-order mark; the file is created or replaced.
    bool SaveText(XString &text, XString &path);

    // ---------------- Internal, on the caller's log ----------------
    // The PuTTY reader (PuttyKeyFile); re-entrant, touches only its arguments.
    static bool fromPuttyPrivateKey(XString &text, XString &password, _vmPublicKey &key, XString &comment,
                                    LogBase &log);
    bool fromOpenSshPrivateKey(XString &text, LogBase &log);
    bool fromOpenSshPublicKey(XString &text, LogBase &log);
    bool fromRfc4716PublicKey(XString &text, LogBase &log);
    // Deep copy of the key (and its comment) into dest, under the object's lock; false when
    // no key is held or the copy fails.
    bool toKey(_vmPublicKey &dest, LogBase &log);
    // A key of any kind is held.
    bool hasPublicKeyLoaded();

private:
    // The decrypted password into a wiping string.
    void password(XString &out, LogBase &log);
    // The start of the private key writers: false (notPrivate logged) without a private key;
    // with encrypt, pw receives the password and an empty one is refused.
    bool privateWriterStart(bool encrypt, const char *notPrivate, XString &pw, LogBase &log);
    // Reads a PuTTY file with the object's password into the key and the comment.
    bool readPutty(XString &text, LogBase &log);
    // The SSH public key blob of the held key and its type string.
    bool publicBlob(DataBuffer &blob, StringBuffer &type, LogBase &log);
    // The held key's SSH public key blob is one the blob reader takes (a key read from other
    // text, such as DER, passes the same checks as one read from a blob: its own RFC 4716 and
    // OpenSSH texts then read back).
    bool blobReadsBack(LogBase &log);
    // Empties the key after a failed reader (and the comment when clearComment).
    bool failedRead(bool clearComment);

    _vmPublicKey m_key;
    XString m_comment;
    vmSecureString m_password;
    DataBuffer m_passwordKey;

    ClsSshKey(const ClsSshKey &) = delete;
    ClsSshKey &operator=(const ClsSshKey &) = delete;
};

} // namespace velmora
