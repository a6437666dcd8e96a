// FoundationCrypto: the few cryptographic services the foundation needs: the default AES-256
// block transform and the random source of secrets in memory (SecretCipher.cpp), the digest
// of a LogHash entry (LogTypedEntries.cpp), and the MD5 that seeds the keyless scrambler's
// permutation (StringBufferScramble.cpp).
//
// The cryptography subsystem stands above the foundation, so these are only declared here:
// they are defined in crypto/FoundationCrypto.cpp and bound when the library is linked, which
// needs no start-up step.
#pragma once

namespace velmora {

class DataBuffer;

class FoundationCrypto {
public:
    // One 16-byte block with a 32-byte key, by the library's own AES-256; always true.
    static bool aes256EncryptBlock(const unsigned char *key32, const unsigned char *in16, unsigned char *out16);
    static bool aes256DecryptBlock(const unsigned char *key32, const unsigned char *in16, unsigned char *out16);
    // Appends n bytes from the process-wide random source; false with nothing appended.
    static bool randomBytes(unsigned n, DataBuffer &out);
    // The digest of the n bytes by the hash of that name (the library's hash names), appended
    // to out; false when the name is not one of them.
    static bool digestByName(const char *hashName, const unsigned char *p, unsigned n, DataBuffer &out);
    // The MD5 digest (16 bytes) of the n bytes.
    static void md5(const unsigned char *p, unsigned n, unsigned char *digest16);
};

} // namespace velmora
