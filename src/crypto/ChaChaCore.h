// The ChaCha20 block function of RFC 8439 on raw memory, with kernels for AVX2 (8 blocks at
// a time) and AVX-512 (16 blocks at a time) chosen at run time, and the portable code that
// gives the same bytes everywhere.
//
// State: 16 words as RFC 8439 lays them out (constants, key, block counter in word 12, nonce
// in words 13 to 15). After each block word 12 grows by 1, carrying into word 13 when it
// wraps. Stateless apart from the caller's state words; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace chachacore {

// out = in XOR keystream over nblocks whole 64-byte blocks; state[12..13] advance by nblocks.
// in and out may be the same buffer.
void xorBlocks(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks);
// One keystream block (64 bytes, the state words after the rounds plus the input state,
// little-endian); state[12..13] advance by 1.
void keystreamBlock(uint32_t state[16], unsigned char out[64]);

// The kernels, for tests and benchmarks: which ones the CPU runs, and a switch that limits
// xorBlocks to a level (0 portable, 1 AVX2, 2 AVX-512; the highest the CPU has is used when
// the limit is above it).
int bestLevel();
void setLevelLimit(int level);
int levelLimit();

void xorBlocksPortable(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks);
// 8 (AVX2) and 16 (AVX-512) blocks from state with counters state[12] + 0..7 / + 0..15, no
// carry into word 13 (the caller checks); the state is not changed.
void xor8Avx2(const uint32_t state[16], const unsigned char *in, unsigned char *out);
// nbatches runs of 8 blocks (counters state[12] + 0 .. 8 nbatches - 1, no carry into word 13:
// the caller checks); the state is not changed.
void xorBatchesAvx2(const uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nbatches);
void xor16Avx512(const uint32_t state[16], const unsigned char *in, unsigned char *out);
bool cpuHasAvx2();
bool cpuHasAvx512();

} // namespace chachacore
} // namespace velmora
