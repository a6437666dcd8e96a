// KeyTextContainers: the PKCS layer's containers through which the key holder reads and writes
// its key texts: PEM text holding keys and certificates (ClsPem), PKCS#8
// EncryptedPrivateKeyInfo (Pkcs8), and the encrypted body of a traditional PEM key (PemCrypt).
// The PKCS layer stands above the key holder (its containers hold keys), so these are only
// declared here: they are defined in pkcs/KeyTextContainers.cpp and bound when the library is
// linked, which needs no start-up step.
#pragma once

namespace velmora {

class Asn1;
class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class _vmPublicKey;

class KeyTextContainers {
public:
    // Pkcs8::isEncrypted: the tree is an EncryptedPrivateKeyInfo.
    static bool pkcs8IsEncrypted(Asn1 &root, LogBase &log);
    // Pkcs8::pkcs8_decrypt: out receives the PrivateKeyInfo DER, key (when not null) the key.
    static bool pkcs8Decrypt(Asn1 &root, XString &password, DataBuffer &out, _vmPublicKey *key, int &failPoint,
                             LogBase &log);
    // Pkcs8::getPkcs8Encrypted2: the PrivateKeyInfo wrapped as an EncryptedPrivateKeyInfo.
    static bool pkcs8Encrypt(DataBuffer &pkcs8Der, XString &password, int cipherAlg, int keyBits, int ivLen,
                             DataBuffer &out, LogBase &log);
    // PemCrypt::encryptBody: DER encrypted under a traditional PEM cipher, with its headers.
    static bool pemEncryptBody(const char *cipherName, const char *password, const DataBuffer &der,
                               StringBuffer &headersOut, DataBuffer &out, LogBase &log);
    // Loads the PEM text (with the password for encrypted blocks) and gives found its first
    // valid private key (wantPrivate) or public key; false, logged ("Failed to load PEM",
    // "Failed to find a valid private key." or "... public key."), when there is none.
    static bool pemFirstKey(bool wantPrivate, XString &text, XString &password, _vmPublicKey &found, LogBase &log);
};

} // namespace velmora
