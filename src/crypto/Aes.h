// _vmCryptAes2: AES (FIPS 197), cipher identifier 2 of the framework (SymCipher.h). Name
// "aes", block size 16, chunk size 16.
//
// Key handling: m_keyLength is rounded to 128, 192 or 256 (above 192: 256; 128 or less: 128;
// else 192) and written back into the settings; the key is the first m_keyLength/8 bytes of a
// 32-byte zero area that receives the first min(32, size) bytes of m_secretKey, so short keys
// are zero-extended and long keys cut. Both schedules are built whatever the direction.
//
// The block work is done by aescore (AesCore.h): AES-NI when the CPU has it, else the
// constant-time bitsliced code; the bulk hooks let the modes and GCM run many blocks per
// call. One object holds one key; _initCrypt replaces it and cannot fail.
#pragma once

#include "crypto/AesCore.h"
#include "crypto/SymCipher.h"

namespace velmora {

class _vmCryptAes2 : public _vmCrypt {
public:
    _vmCryptAes2();
    ~_vmCryptAes2() override;
    static _vmCryptAes2 *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;
    // CBC encryption straight into the output (bytes as the generic CBC): n 0 true; null input
    // "NULL passed to CBC encryptor"; n not a multiple of 16 "AES CBC input not a multiple of
    // the cipher block size."; the chaining register becomes the last ciphertext block.
    bool cbc_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                     LogBase &log) override;
    void logExpandedKey(LogBase &log) override;
    bool bulkBlocks(BulkOp op, unsigned char *chain, const unsigned char *in, unsigned char *out,
                    size_t nblocks) override;
    bool gcmBlocks(bool encrypt, _vmGcmContext &g, const unsigned char *in, unsigned char *out,
                   size_t nblocks) override;

    // Keys the object directly from 16, 24 or 32 key bytes (other lengths: false), for users
    // that hold the key themselves (the key wrap, secrets in memory, generators).
    bool setRawKey(const unsigned char *key, unsigned int keyBytes);

    // Installs AES-256 as the block cipher of secrets in memory (foundation/SecretCipher.h).
    // Call once at start-up, before other threads store secrets; calling again is harmless.
    static void installSecretCipher();

    int rounds() const { return m_key.rounds; }
    const aescore::AesKey &expandedKey() const { return m_key; }

private:
    aescore::AesKey m_key;
};

} // namespace velmora
