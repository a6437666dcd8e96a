// GHASH (SP 800-38D) and the fused AES-GCM block loop. Internal to src/crypto/; the GCM mode
// itself (phases, IV and AAD handling, tags) is Gcm.cpp.
//
// Two GHASH implementations give identical results:
//  - carry-less multiply (GcmClmul.cpp, PCLMULQDQ through target attributes): H^1..H^8 are
//    precomputed once per key and eight blocks are folded per reduction; with AES-NI the
//    counter-mode encryption and the hashing run in one loop;
//  - portable constant time (GhashPortable.cpp): 64-bit integer multiplications with the
//    operands spread out so that carries never mix bits; no tables indexed by secrets.
// Blocks are the 16-byte GCM blocks in their wire order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/AesCore.h"
#include "crypto/CryptSettings.h"

namespace velmora {
namespace gcmk {

// Builds the key material for H into t (both forms when the CPU allows) and records serial.
void buildTables(const unsigned char H[16], uint64_t serial, _vmGcmContextTables &t);

// X = (...((X ^ B1)·H ^ B2)·H ... ^ Bn)·H over n whole blocks.
void ghashBlocks(const _vmGcmContextTables &t, unsigned char X[16], const unsigned char *data, size_t nblocks);
// X = X·H (one multiplication).
void multH(const _vmGcmContextTables &t, unsigned char X[16]);

// The product of two blocks in GF(2^128), bit by bit as SP 800-38D Algorithm 1 states it,
// with masks instead of branches (reference for the tests; not used on the data path).
void gfMulBitwise(const unsigned char *a, const unsigned char *b, unsigned char *out);

// Portable constant-time X = X·H for H as two big-endian halves.
void gfMulPortable(const uint64_t h[2], unsigned char X[16]);

// Carry-less-multiply kernels (only when the CPU has PCLMULQDQ).
void clmulBuildPowers(const unsigned char H[16], _vmGcmContextTables &t);
void ghashClmul(const _vmGcmContextTables &t, unsigned char X[16], const unsigned char *data, size_t nblocks);

// Test hook: false makes the carry-less-multiply kernels use their SSE build even where the
// CPU has AVX (both builds give the same results).
void setVexAllowed(bool allowed);

// AES-GCM over whole blocks (AES-NI and PCLMULQDQ): for each block the keystream is E(Y),
// then Y's last 32 bits are incremented; the ciphertext (output when encrypting, input when
// decrypting) is folded into X. in and out may be the same buffer.
void aesGcmBlocks(bool encrypt, const aescore::AesKey &k, const _vmGcmContextTables &t, unsigned char Y[16],
                  unsigned char X[16], const unsigned char *in, unsigned char *out, size_t nblocks);

} // namespace gcmk
} // namespace velmora
