// HMAC (RFC 2104, FIPS 198-1) over any hash identifier that has an algorithm (Hash.h).
//
// Block size B: 128 bytes for SHA-384 and SHA-512, the sponge rate for SHA-3 (144, 136, 104
// and 72 bytes for SHA3-224..512, as FIPS 198-1 and the NIST HMAC-SHA3 examples use), 64
// for the rest. A key longer than B is replaced by its digest. The inner digest is always
// the full digest of the hash function, so identifier 15 (SHA-1 cut to 96 bits) gives
// HMAC-SHA1-96 (RFC 2404): the full HMAC-SHA1 cut to its first 12 bytes.
//
// Results: the raw (unsigned char*) forms write the full tag, _vmHash::outputLen(id) bytes
// (20 for 15); the DataBuffer forms append _vmHash::hashLen(id) bytes. All forms return
// false, writing or appending nothing, for a null output, a negative length, a null key or
// message with a nonzero length, an identifier without an algorithm, or when memory runs out.
// Null data with length 0 is the empty message; a null key with length 0 is the empty key.
//
// No state: any number of threads may compute HMACs at once. Key blocks and the inner digest
// live on the stack and are wiped before return; the message is never copied.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;

class Hmac {
public:
    Hmac() {}
    virtual ~Hmac() {}

    // Message first, then key.
    static bool doHMAC(const unsigned char *data, int dataLen, const unsigned char *key, int keyLen, int hashId,
                       unsigned char *out);
    static bool doHMAC(const unsigned char *data, int dataLen, const unsigned char *key, int keyLen, int hashId,
                       DataBuffer &out);
    // The message is the concatenation of count pieces (a null or empty piece contributes
    // nothing), MACed where they lie.
    static bool doHMAC_pieces(const unsigned char *const *pieces, const unsigned int *lens, unsigned int count,
                              const unsigned char *key, int keyLen, int hashId, unsigned char *out);

    // Fixed-hash forms: KEY FIRST (key, key length, message, message length, output).
    static bool md5_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen, unsigned char *out);
    static bool sha1_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen, unsigned char *out);
    static bool sha256_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen,
                            unsigned char *out);
    static bool sha384_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen,
                            unsigned char *out);
    static bool sha512_hmac(const unsigned char *key, int keyLen, const unsigned char *data, int dataLen,
                            unsigned char *out);
};

} // namespace velmora
