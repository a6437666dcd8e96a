// The AES block cipher (FIPS 197) on raw memory: key expansion and bulk block operations in
// the modes the framework needs. Internal to src/crypto/; the framework class is
// _vmCryptAes2 (Aes.h).
//
// Two implementations give identical bytes:
//  - AES-NI (AesNi.cpp, compiled with target attributes only for those functions), chosen at
//    run time when the CPU has the AES and SSE4.1 instructions;
//  - a portable, constant-time bitsliced implementation (AesCore.cpp): four blocks at a time
//    in eight 64-bit bit planes, the S-box as a Boolean circuit, no table lookups indexed by
//    key or data, so its timing does not depend on secrets.
// setHardwareAllowed(false) forces the portable code (tests compare the two).
//
// Block counts are counts of 16-byte blocks. `in` and `out` may be the same buffer (exact
// aliasing); partially overlapping buffers are not supported.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace aescore {

// An expanded key. Everything here is derived from the key and is wiped by wipe().
struct AesKey {
    // FIPS 197 key schedule: 4*(rounds+1) words, big-endian words of the key bytes.
    uint32_t encWords[60];
    // Round keys of the equivalent inverse cipher (reverse order, InvMixColumns applied to
    // every round key but the first and the last).
    uint32_t decWords[60];
    // The same schedules as bytes, one 16-byte round key after another (AES-NI order).
    alignas(16) unsigned char encBytes[15 * 16];
    alignas(16) unsigned char decBytes[15 * 16];
    // Bitsliced encryption round keys for the portable code (8 planes per round key, each
    // plane the 16 key bits of one bit position, repeated for the four block lanes).
    uint64_t sliced[15][8];
    int rounds;     // 10, 12 or 14; 0 when not keyed
    bool hw;        // AES-NI is used for this key
};

// Expands a 16-, 24- or 32-byte key (keyBytes must be 16, 24 or 32). Constant time.
void expandKey(const unsigned char *key, unsigned keyBytes, AesKey &k);
// Overwrites the whole key structure with zeros in a way the compiler keeps.
void wipe(AesKey &k);

// True when the CPU offers AES-NI (and hardware use is allowed).
bool hardwareAvailable();
// True when the CPU also has PCLMULQDQ (carry-less multiply) for GHASH.
bool clmulAvailable();
// Test hook: false forces the portable implementations from the next expandKey on (and
// for GHASH at once). Process-wide; tests set it while no other thread uses AES.
void setHardwareAllowed(bool allowed);
bool hardwareAllowed();

// ECB: each block on its own.
void encryptBlocks(const AesKey &k, const unsigned char *in, unsigned char *out, size_t nblocks);
void decryptBlocks(const AesKey &k, const unsigned char *in, unsigned char *out, size_t nblocks);

// CBC; iv (16 bytes) is the chaining value on entry and the last ciphertext block on return.
void cbcEncrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t nblocks);
void cbcDecrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t nblocks);

// CFB with full-block (128-bit) feedback; iv becomes the last ciphertext block.
void cfbEncrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t nblocks);
void cfbDecrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t nblocks);

// OFB; iv becomes the last output block of the cipher.
void ofbCrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t nblocks);

// Counter modes: out = in xor E(counter), counter incremented after each block. ctr128
// increments the whole block as one big-endian integer (SSH, SP 800-38A); ctr32 only its
// last four bytes, modulo 2^32 (GCM). ctr is updated to the next unused counter value.
void ctr128(const AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out, size_t nblocks);
void ctr32(const AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out, size_t nblocks);
// The WinZip AES counter: the first 8 bytes of the block are a little-endian integer
// (incremented modulo 2^64, the carry never reaching the last 8 bytes, which are left as they
// are). Same contract as ctr128: ctr is the value for the first block and comes back as the
// next unused one.
void ctrLe64(const AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out, size_t nblocks);

// ---- internals shared with the tests and the hardware file ----

// Portable entries (always available).
void encryptBlocksPortable(const AesKey &k, const unsigned char *in, unsigned char *out, size_t nblocks);
void decryptBlocksPortable(const AesKey &k, const unsigned char *in, unsigned char *out, size_t nblocks);
// The S-box of one byte through the constant-time circuit (tests check it against the
// definition).
unsigned char sboxCt(unsigned char x);
unsigned char invSboxCt(unsigned char x);

} // namespace aescore
} // namespace velmora
