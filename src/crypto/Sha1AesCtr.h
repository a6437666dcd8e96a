// SHA-1 over AES counter-mode ciphertext and its decryption in one pass, for encrypt-then-MAC
// formats whose MAC is HMAC-SHA1 of the ciphertext (WinZip AES). One SHA-1 chain waits on
// the latency of the SHA rounds while the AES units stay idle; taking each 64-byte block
// through both in the same loop lets the processor run the four AES blocks beside the SHA-1
// rounds, so the decryption comes nearly free.
//
// Internal to the library: callers keep the SHA-1 chaining value and the counter themselves
// and fall back to the separate passes when this returns false.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace aescore {
struct AesKey;
}

namespace digest {

// Compresses the nblocks 64-byte blocks at data into h (as sha1Blocks does), then replaces
// each block by itself XOR the WinZip counter key stream (as aescore::ctrLe64 with four
// counter blocks per data block; ctr comes back as the next unused counter). False, with
// nothing done, when the CPU lacks the SHA or AES instructions, they are not allowed (the
// digests' SIMD ceiling) or the key was not expanded for AES-NI.
bool sha1ThenCtrLe64(uint32_t h[5], const aescore::AesKey &k, unsigned char *ctr, unsigned char *data, size_t nblocks);

} // namespace digest
} // namespace velmora
