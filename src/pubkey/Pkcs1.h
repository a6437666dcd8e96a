// Pkcs1: the message encodings of PKCS#1 (RFC 8017) around the raw RSA primitive: the v1.5
// block types 1 (signatures) and 2 (encryption), OAEP with MGF1 and a label, and PSS with
// MGF1. Byte strings only: every function takes the modulus size in bits. k, the modulus
// length in bytes, is ceil(modBits / 8); the PSS encoded length is ceil((modBits - 1) / 8).
//
// Hash algorithms are the shared hash ids; random bytes come from the process random source.
// No state, no locks.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;

class Pkcs1 {
public:
    Pkcs1() {}
    ~Pkcs1() {}

    // 00 BT PS 00 M in k bytes: PS is 0xFF for type 1, random non-zero bytes for type 2 (the
    // encoding fails when the random source does). Messages up to k - 11 bytes.
    static bool v1_5_encode(const unsigned char *msg, unsigned msgLen, int blockType, unsigned modBits,
                            DataBuffer &out, LogBase &log);
    // Checks the block against the expected type (a block that lost its leading 0x00 in the
    // integer conversion is read as if it were there) and appends the message to out. Every
    // bad block gets the one failure "Invalid PKCS v1.5 padding", found without an early exit.
    static bool v1_5_decode(const unsigned char *block, unsigned blockLen, int blockType, unsigned modBits,
                            DataBuffer &out, bool &ok, bool &spare, LogBase &log);
    static bool mgf1(int hashId, const unsigned char *seed, unsigned seedLen, unsigned maskLen, DataBuffer &out,
                     LogBase &log);
    static bool oaep_encode(const unsigned char *msg, unsigned msgLen, const unsigned char *label, unsigned labelLen,
                            unsigned modBits, int hashId, int mgfHashId, DataBuffer &out, LogBase &log);
    static bool oaep_decode(const unsigned char *block, unsigned blockLen, const unsigned char *label,
                            unsigned labelLen, unsigned modBits, int hashId, int mgfHashId, DataBuffer &out,
                            LogBase &log);
    // The emLen-byte EMSA-PSS block of a message hash; saltLen negative picks the digest
    // length (or less when it does not fit), larger requests are cut to what fits.
    static bool pss_encode(const unsigned char *mHash, unsigned hLen, int hashId, int saltLen, unsigned modBits,
                           DataBuffer &out, LogBase &log);
    // True when the block verifies against the hash; MGF1 with the given hash first, then
    // with the message hash, SHA-256 and SHA-1. Any salt length verifies.
    static bool pss_decode(const unsigned char *mHash, unsigned hLen, int hashId, const unsigned char *em,
                           unsigned emLen, int mgfHashId, unsigned modBits, bool &verified, LogBase &log);
    static unsigned pss_selectSaltLen(int hashId, unsigned modBits);
    // ceil((modBits - 1) / 8).
    static unsigned pss_emLen(unsigned modBits) { return modBits ? (modBits - 1 + 7) / 8 : 0; }

private:
    static bool pssDecodeOne(const unsigned char *mHash, unsigned hLen, int hashId, const unsigned char *em,
                             unsigned emLen, int mgfHashId, unsigned modBits, bool &verified, bool &mismatch,
                             LogBase &log);
};

} // namespace velmora
