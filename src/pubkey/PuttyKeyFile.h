// PuttyKeyFile: PuTTY's private key files (.ppk), versions 2 and 3, read into and written
// from a key holder. The SSH key object reads PuTTY files through fromPuttyPrivateKey; the
// key holder's sniffers do too. It lives with the key holder, one of whose key forms it reads
// and writes; the SSH client includes it from here.
//
// Layout: "PuTTY-User-Key-File-<v>: <algorithm>", "Encryption: none|aes256-cbc", "Comment:",
// "Public-Lines: <n>" and n lines of the base64 SSH public-key blob; for an encrypted version 3
// file "Key-Derivation: Argon2id|Argon2i|Argon2d", "Argon2-Memory", "Argon2-Passes",
// "Argon2-Parallelism", "Argon2-Salt" (hex); "Private-Lines: <n>" and the base64 private blob
// (padded to 16 bytes when encrypted); "Private-MAC:" in hex over the algorithm, encryption,
// comment, public blob and padded private blob (each as an SSH string).
// Version 2 derives the AES-256-CBC key from SHA-1 of the passphrase (IV zero) and MACs with
// HMAC-SHA-1 under SHA-1("putty-private-key-file-mac-key" || passphrase); version 3 takes
// key, IV and HMAC-SHA-256 key (32 + 16 + 32 bytes) from Argon2, and an empty MAC key when
// the file is not encrypted.
#pragma once

namespace velmora {

class LogBase;
class StringBuffer;
class XString;
class _vmPublicKey;

class PuttyKeyFile {
public:
    // Empties the holder and loads the file's key, checking its MAC (a wrong passphrase fails
    // there); comment receives the file's comment.
    static bool fromPuttyPrivateKey(XString &text, XString &password, _vmPublicKey &key, XString &comment,
                                    LogBase &log);
    // Appends the file text of the held private key (LF line ends). An empty password writes an
    // unencrypted file; version is 2 or 3 (version 3 encrypts with Argon2id, 8192 KiB, 13
    // passes, one lane and a random 16-byte salt).
    static bool toPuttyPrivateKey(_vmPublicKey &key, int version, XString &password, XString &comment,
                                  StringBuffer &out, LogBase &log);

    // Guards for the Argon2 parameters read from a file.
    static const unsigned kMaxArgonMemoryKiB = 1u << 20;
    static const unsigned kMaxArgonPasses = 1000;
};

} // namespace velmora
