// Block (compression) functions of the digest families, each over a run of whole blocks.
//
// Every family has one entry that picks the fastest implementation the CPU offers (SHA
// extensions, SIMD message schedules) and a portable one; both give identical results, and
// the tests compare them. Internal to src/crypto/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace digest {

// SHA-1 (FIPS 180-4 section 6.1.2): 64-byte blocks, five chaining words.
void sha1Blocks(uint32_t h[5], const unsigned char *p, size_t nblocks);
void sha1BlocksPortable(uint32_t h[5], const unsigned char *p, size_t nblocks);
bool sha1BlocksShaNi(uint32_t h[5], const unsigned char *p, size_t nblocks); // false: not available
void sha1BlocksAvx2(uint32_t h[5], const unsigned char *p, size_t nblocks);    // CPU checked by caller
void sha1BlocksAvx512(uint32_t h[5], const unsigned char *p, size_t nblocks);
// PBKDF2-HMAC-SHA1 iterations for several output blocks of one derivation at once. istate
// and ostate are the chaining values after the key XOR ipad and key XOR opad blocks; t[l]
// holds U1 of block l (as chaining words) on entry and U1 ^ U2 ^ ... ^ U(rounds + 1) on
// return. With the SHA extensions the blocks run interleaved (their chains are independent).
void sha1Pbkdf2Lanes(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*t)[5], unsigned lanes,
                     unsigned rounds);

// SHA-256 and SHA-224 (FIPS 180-4 section 6.2.2): 64-byte blocks, eight chaining words.
extern const uint32_t kSha256RoundConstants[64];
void sha256Blocks(uint32_t h[8], const unsigned char *p, size_t nblocks);
void sha256BlocksPortable(uint32_t h[8], const unsigned char *p, size_t nblocks);
bool sha256BlocksShaNi(uint32_t h[8], const unsigned char *p, size_t nblocks);
void sha256BlocksAvx2(uint32_t h[8], const unsigned char *p, size_t nblocks);
void sha256BlocksAvx512(uint32_t h[8], const unsigned char *p, size_t nblocks);

// SHA-512 and its truncations (FIPS 180-4 section 6.4.2): 128-byte blocks.
void sha512Blocks(uint64_t h[8], const unsigned char *p, size_t nblocks);
void sha512BlocksPortable(uint64_t h[8], const unsigned char *p, size_t nblocks);
void sha512BlocksAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks);
void sha512BlocksAvx512(uint64_t h[8], const unsigned char *p, size_t nblocks);
// The nblocks blocks at p and then the ntail blocks at tail, as one run (a message's padded
// end given apart from its body): the same result as two calls, in one set-up of the SIMD
// kernels.
void sha512BlocksTail(uint64_t h[8], const unsigned char *p, size_t nblocks, const unsigned char *tail, size_t ntail);
void sha512BlocksTailAvx2(uint64_t h[8], const unsigned char *p, size_t nblocks, const unsigned char *tail,
                          size_t ntail);
void sha512BlocksTailAvx512(uint64_t h[8], const unsigned char *p, size_t nblocks, const unsigned char *tail,
                            size_t ntail);

// MD5 (RFC 1321) and MD4 (RFC 1320): 64-byte blocks, little-endian words.
void md5Blocks(uint32_t st[4], const unsigned char *p, size_t nblocks);
void md4Blocks(uint32_t st[4], const unsigned char *p, size_t nblocks);

// Keccak-f[1600] permutation (FIPS 202 section 3.3), 24 rounds.
void keccakF1600(uint64_t st[25]);
void keccakF1600Portable(uint64_t st[25]);

} // namespace digest
} // namespace velmora
