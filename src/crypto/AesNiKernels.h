// AES-NI kernels (AesNi.cpp). Each function is compiled for the AES and SSE4.1 instruction
// sets through target attributes; callers make sure the CPU has them
// (aescore::hardwareAvailable). Same contracts as the aescore functions of the same names.
// Internal to src/crypto/.
#pragma once

#include <cstddef>

#include "crypto/AesCore.h"

namespace velmora {
namespace aesni {

bool cpuHasAesNi();
bool cpuHasClmul();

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

} // namespace aesni
} // namespace velmora
