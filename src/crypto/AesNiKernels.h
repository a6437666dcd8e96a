// AES-NI kernels (AesNi.cpp). Each function is compiled for the AES and SSE4.1 instruction
// sets through target attributes; callers make sure the CPU has them
// (aescore::hardwareAvailable). Same contracts as the aescore functions of the same names.
// Internal to src/crypto/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/AesCore.h"

namespace velmora {
namespace aesni {

bool cpuHasAesNi();
bool cpuHasClmul();

// Key schedule support: SubWord of a word (S-box on each byte, through AESENCLAST on a state
// whose four columns are the word, which ShiftRows leaves unchanged), and the round keys of
// the equivalent inverse cipher (AESIMC on the inner round keys, order reversed).
uint32_t subWord(uint32_t w);
void inverseRoundKeys(const unsigned char *encBytes, int rounds, unsigned char *decBytes);

void encryptBlocks(const aescore::AesKey &k, const unsigned char *in, unsigned char *out, size_t nblocks);
void decryptBlocks(const aescore::AesKey &k, const unsigned char *in, unsigned char *out, size_t nblocks);
void cbcEncrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                size_t nblocks);
void cbcDecrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                size_t nblocks);
void cfbEncrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                size_t nblocks);
void cfbDecrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                size_t nblocks);
void ofbCrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
              size_t nblocks);
void ctr128(const aescore::AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out,
            size_t nblocks);
void ctr32(const aescore::AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out,
           size_t nblocks);
void ctrLe64(const aescore::AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out,
             size_t nblocks);

} // namespace aesni
} // namespace velmora
