// Keys from passwords: PBKDF1 and PBKDF2 (RFC 8018 sections 5.1 and 5.2) as static operations
// of Pkcs5 (never instantiated).
//
// Passwords are bytes: the NUL-terminated forms use the string's bytes as they are (the
// caller chooses the encoding; null is the empty password). Hash names are resolved by
// _vmHash::hashId ("sha1", "sha256", "sha384", "sha512", "md5", "md2", "md4", the RIPEMD
// and SHA-3 names; a null or blank name is SHA-1). A name that names no hash algorithm is an
// error ("Unsupported hash algorithm for key derivation."), never a silent SHA-1.
//
// PBKDF2 with HMAC-SHA-1, -SHA-256, -SHA-384 and -SHA-512 runs on precomputed inner and outer
// pad states: two compression-function calls per iteration. Every other hash runs the one-shot
// HMAC per iteration. Both give the same bytes.
//
// Results replace out (wiped first). Intermediate key material is wiped. No state: any
// number of threads may derive keys at once.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;

class Pkcs5 {
public:
    virtual ~Pkcs5() {}

    // T = H(password || salt), then iterations - 1 more times T = H(T) (iterations below 2
    // hash once); out = the first keyLen bytes of T. A keyLen above the digest length or
    // below 0 fails ("PBKDF1 key length exceeds the hash output length." / "Invalid key
    // length.").
    static bool Pbkdf1(const char *password, const char *hashName, DataBuffer &salt, int iterations, int keyLen,
                       DataBuffer &out, LogBase &log);

    // PBKDF2 with HMAC over the named hash keyed with the password; exactly keyLen bytes. An
    // iteration count below 1 acts as 1; keyLen 0 gives an empty key; a negative keyLen fails.
    static bool Pbkdf2(const char *password, const char *hashName, DataBuffer &salt, int iterations, int keyLen,
                       DataBuffer &out, LogBase &log);
    static bool Pbkdf2_bin(DataBuffer &password, const char *hashName, DataBuffer &salt, int iterations, int keyLen,
                           DataBuffer &out, LogBase &log);

    // Appends PBKDF2 block number blockIndex (1-based): hashLen(hashId) bytes, or keyLen when
    // that is smaller. False for a hash without an algorithm or when memory runs out.
    static bool the_F(const unsigned char *password, unsigned int passwordLen, const unsigned char *salt,
                      unsigned int saltLen, unsigned int iterations, unsigned int blockIndex, int hashId,
                      unsigned int keyLen, DataBuffer &out);

    // The derivation on raw memory by hash identifier; out receives keyLen bytes.
    // pbkdf2Reference runs the one-shot HMAC per iteration for every hash (the tests compare
    // it with the fast path).
    static bool pbkdf2Raw(const unsigned char *password, unsigned int passwordLen, const unsigned char *salt,
                          unsigned int saltLen, unsigned int iterations, int hashId, unsigned int keyLen,
                          unsigned char *out);
    static bool pbkdf2Reference(const unsigned char *password, unsigned int passwordLen, const unsigned char *salt,
                                unsigned int saltLen, unsigned int iterations, int hashId, unsigned int keyLen,
                                unsigned char *out);

    // ---- password-based encryption schemes (Pbes.cpp) ----
    // Passwords are used byte for byte (callers pass the ANSI form); out is cleared first, so
    // it is empty after any failure before the cipher runs. A wrong password is not detected
    // by a scheme: with PKCS#7 padding that does not check out, decryption fails.

    // PBES1 (RFC 8018 section 6.1): 16 bytes of PBKDF1 with the named hash give the key
    // (bytes 0..7) and IV (8..15); DES (7) or RC2 (8, 64 effective bits) in CBC with PKCS#7
    // padding. Any other cipher is an error ("Encryption algorithm ID is invalid for PBES1
    // encrypt/decrypt"). keyBits of the decryption has no effect.
    static bool Pbes1Encrypt(const char *password, const char *hashName, int cipherId, DataBuffer &salt,
                             int iterations, const DataBuffer &in, DataBuffer &out, LogBase &log);
    static bool Pbes1Decrypt(const char *password, const char *hashName, int cipherId, int keyBits,
                             DataBuffer &salt, int iterations, const DataBuffer &in, DataBuffer &out, LogBase &log);
    // PBES2 (RFC 8018 section 6.2): key = PBKDF2(password, HMAC-hashName, salt, iterations,
    // keyBits / 8); cipher id 333 is AES key wrap (RFC 3394) under that key (the IV unused);
    // any other id is a cipher of the factory in CBC with PKCS#7 padding and the given IV and
    // RC2 effective bits. An id without a cipher, and the "none" cipher (5), are errors
    // ("Encryption algorithm ID is invalid for PBES2 encrypt/decrypt").
    static bool Pbes2Encrypt(const char *password, const char *hashName, int cipherId, int keyBits,
                             int rc2EffectiveBits, DataBuffer &salt, int iterations, DataBuffer &iv,
                             const DataBuffer &in, DataBuffer &out, LogBase &log);
    static bool Pbes2Decrypt(const char *password, const char *hashName, int cipherId, int keyBits,
                             int rc2EffectiveBits, DataBuffer &salt, int iterations, DataBuffer &iv,
                             const DataBuffer &in, DataBuffer &out, LogBase &log);
    // The Java "PBEWithMD5AndTripleDES" scheme of JCEKS keystore keys: an 8-byte salt ("Salt
    // must be 8 bytes."), rearranged as Java does when its halves are equal; each half is
    // hashed iterations times as d = MD5(d || password), giving key (24 bytes) and IV (8);
    // three-key triple DES in CBC with PKCS#7 padding. An iteration count below 1 is an error.
    static bool PBEWithMD5AndTripleDES_crypt(bool encrypt, const char *password, DataBuffer &salt, int iterations,
                                             DataBuffer &in, DataBuffer &out, LogBase &log);

private:
    Pkcs5() {}
};

} // namespace velmora
