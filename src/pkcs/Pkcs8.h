// Pkcs8: encrypted PKCS#8 private keys (RFC 5208 EncryptedPrivateKeyInfo, RFC 5958).
//
// Decryption understands:
//   - PBES2 (1.2.840.113549.1.5.13) with PBKDF2 over HMAC-SHA-1, -SHA-224, -SHA-256,
//     -SHA-384 or -SHA-512 and AES-128/192/256-CBC, DES-EDE3-CBC, DES-CBC or RC2-CBC;
//   - PBES1 (pbeWithMD2/MD5/SHA1AndDES-CBC and ...AndRC2-CBC, 1.2.840.113549.1.5.1/3/4/6/10/11);
//   - the PKCS#12 PBE schemes of shrouded key bags (1.2.840.113549.1.12.1.1 to .6: RC4-128,
//     RC4-40, 3-key and 2-key triple DES, RC2-128, RC2-40) with the PKCS#12 key derivation
//     over the BMPString of the password.
// Encryption writes PBES2 and the PKCS#12 block-cipher schemes. PBES1/PBES2 passwords are
// the password's bytes in the ANSI code page (UTF-8 under code page 65001), the PKCS#12
// schemes its BMPString, as OpenSSL does. Iteration counts above the limit of Pkcs12Kdf fail before any derivation runs.
// Passwords are never logged; every copy lives in a buffer wiped when freed.
#pragma once

namespace velmora {

class Asn1;
class DataBuffer;
class LogBase;
class XString;
class _vmPublicKey;

class Pkcs8 {
public:
    // The RC2 effective key bits of an RC2-CBC parameter version and back (RFC 8018
    // appendix B.2.3: 160 is 40 bits, 120 is 64, 58 is 128, 256 and above stand for
    // themselves; anything else reads as 32).
    static int rc2BitsFromVersion(long version);
    static long rc2VersionFromBits(int bits);

    // Steps that pkcs8_decrypt reports in failPoint.
    enum FailPoint {
        kFailNone = 0,
        kFailNotEncrypted = 1,  // not an EncryptedPrivateKeyInfo
        kFailAlgorithm = 2,     // encryption algorithm unknown or its parameters malformed
        kFailDecrypt = 3,       // decryption failed (wrong password, bad padding, limits)
        kFailNotKeyInfo = 4,    // the plaintext is no PrivateKeyInfo
        kFailKeyHolder = 5      // the key holder refused the PrivateKeyInfo
    };

    // Wraps a PrivateKeyInfo as a PBES2 EncryptedPrivateKeyInfo: random 8-byte salt, PBKDF2
    // with HMAC-SHA-1 and 2048 iterations, and for cipherAlg 2 AES-CBC of keyBits (128, 192
    // or 256), for 8 RC2-CBC of keyBits (40 to 1024, the key length written into the PBKDF2
    // parameters), otherwise triple-DES-CBC. The IV is random, of the cipher's block length
    // (an ivLen other than that is logged and replaced). Replaces out; false on failure.
    static bool getPkcs8Encrypted2(DataBuffer &pkcs8Der, XString &password, int cipherAlg, int keyBits, int ivLen,
                                   DataBuffer &out, LogBase &log);

    // True when the tree is an EncryptedPrivateKeyInfo: two or three elements, a SEQUENCE
    // (the algorithm) followed by an OCTET STRING (the encrypted data), or the OID
    // 1.2.840.113549.1.7.1 followed by a SEQUENCE and an OCTET STRING. A
    // SubjectPublicKeyInfo or a certificate is no EncryptedPrivateKeyInfo.
    static bool isEncrypted(Asn1 &root, LogBase &log);

    // Decrypts the EncryptedPrivateKeyInfo with the password: out receives the
    // PrivateKeyInfo DER (empty after a failure). When key is not null it is emptied first
    // and then given the PrivateKeyInfo. On failure failPoint holds the FailPoint of the
    // step that failed.
    static bool pkcs8_decrypt(Asn1 &root, XString &password, DataBuffer &out, _vmPublicKey *key, int &failPoint,
                              LogBase &log);
    // The same over DER bytes.
    static bool pkcs8_decryptDer(const DataBuffer &der, XString &password, DataBuffer &out, int &failPoint,
                                 LogBase &log);

    // Decrypts the encrypted octets under the algorithm node (the AlgorithmIdentifier of an
    // EncryptedPrivateKeyInfo or of a shrouded key bag). Replaces out.
    static bool decryptWithAlgId(Asn1 &algId, const DataBuffer &encrypted, XString &password, DataBuffer &out,
                                 LogBase &log);
    // The same; nullPassword gives the PKCS#12 schemes the absent password (no BMP bytes)
    // instead of the BMPString of the password, as PKCS#12 files made "without password"
    // need. PBES1 and PBES2 see no difference for an empty password.
    static bool decryptWithAlgId2(Asn1 &algId, const DataBuffer &encrypted, XString &password, bool nullPassword,
                                  DataBuffer &out, LogBase &log);

    // Encrypts plain under PBES2: random 8-byte salt and IV, PBKDF2 over the password's ANSI
    // bytes with HMAC over prfHash ("sha1", "sha224", "sha256", "sha384", "sha512"; the PRF
    // is written only when it is not the default SHA-1) and the count, and the cipher as
    // getPkcs8Encrypted2 chooses it. algIdOut receives the AlgorithmIdentifier (one
    // reference for the caller), out the ciphertext; false (nothing given) on failure.
    static bool encryptPbes2(const DataBuffer &plain, XString &password, int cipherAlg, int keyBits,
                             const char *prfHash, int iterations, Asn1 *&algIdOut, DataBuffer &out, LogBase &log);
    // Encrypts plain under a PKCS#12 PBE scheme (the last arc of 1.2.840.113549.1.12.1.n:
    // 3 three-key triple DES, 4 two-key triple DES, 5 RC2-128, 6 RC2-40) with a random salt
    // of saltLen bytes; results as encryptPbes2.
    static bool encryptPkcs12Pbe(int scheme, const DataBuffer &plain, XString &password, int iterations,
                                 unsigned saltLen, Asn1 *&algIdOut, DataBuffer &out, LogBase &log);

private:
    Pkcs8() {}
};

} // namespace velmora
