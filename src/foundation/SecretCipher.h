// The cipher and the random source behind secrets in memory (SecureData.h).
//
// Secrets are AES-256-CBC ciphertext (zero IV, PKCS#7 padding) under their owner's 32-byte
// key. The AES block transform is the cryptography subsystem's AES-256 unless another one is
// installed (installAes256); this file only runs the CBC chain and the padding around it.
// With the transform removed (installAes256 with nulls), storing or revealing a secret fails
// with the error "No AES-256 block cipher is installed." and nothing is held in plain text.
//
// Random bytes come from the process-wide random source (the kernel's generator for now).
// All functions are thread-safe; the installed functions must be too.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;

class _vmSecretCipher {
public:
    // One 16-byte block with a 32-byte key; false on failure.
    typedef bool (*Aes256BlockFn)(const unsigned char *key32, const unsigned char *in16, unsigned char *out16);

    // Installs (or, with nulls, removes) the AES-256 block functions. Call before other
    // threads store secrets (at start-up).
    static void installAes256(Aes256BlockFn encryptBlock, Aes256BlockFn decryptBlock);
    static bool isInstalled();

    // Clears out (wiping it) and writes the AES-256-CBC ciphertext of the n bytes, PKCS#7
    // padded: n rounded up to the next multiple of 16 (1 to 16 padding bytes). n = 0 gives an
    // empty out and succeeds; null data with n > 0 fails.
    static bool encrypt(const DataBuffer &key, const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log);
    // The inverse; out has its wipe flag set. A length that is not a positive multiple of 16,
    // a wrong key or damaged ciphertext (bad padding, checked in constant time) fails with out
    // wiped and empty.
    static bool decrypt(const DataBuffer &key, const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log);

    // Appends n bytes from the process-wide random source; false with nothing appended.
    static bool randomBytes(unsigned n, DataBuffer &out);
    // Fills p with n bytes from the process-wide random source. When the source fails, p is
    // zeroed and false is returned with the reason logged: there is no weaker fallback, so
    // random padding never turns predictable without the caller knowing. n = 0 succeeds.
    static bool fillRandom(unsigned char *p, unsigned n, LogBase &log);
};

} // namespace velmora
