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

private:
    Pkcs5() {}
};

} // namespace velmora
