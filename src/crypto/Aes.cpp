// _vmCryptAes2: key handling and the framework hooks over aescore.
#include "crypto/Aes.h"

#include <cstring>
#include <new>

#include "crypto/GcmKernels.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecretCipher.h"

namespace velmora {

namespace {

// The block functions of secrets in memory: one block under a 32-byte key, the schedule
// expanded and wiped per call.
bool secretEncryptBlock(const unsigned char *key32, const unsigned char *in16, unsigned char *out16)
{
    if (!key32 || !in16 || !out16) return false;
    aescore::AesKey k;
    aescore::expandKey(key32, 32, k);
    aescore::encryptBlocks(k, in16, out16, 1);
    // The schedule on the stack is key material, so it is cleared before returning.
    aescore::wipe(k);
    return true;
}

// Takes the same steps as the encrypting function with the inverse cipher; null arguments fail
// before a key is expanded.
bool secretDecryptBlock(const unsigned char *key32, const unsigned char *in16, unsigned char *out16)
{
    if (!key32 || !in16 || !out16) return false;
    aescore::AesKey k;
    aescore::expandKey(key32, 32, k);
    aescore::decryptBlocks(k, in16, out16, 1);
    aescore::wipe(k);
    return true;
}

} // namespace

// Passes both directions together, so what one function encrypts the other can decrypt.
void _vmCryptAes2::installSecretCipher() { _vmSecretCipher::installAes256(secretEncryptBlock, secretDecryptBlock); }

_vmCryptAes2::_vmCryptAes2()
{
    m_cryptAlgorithm = 2;
    m_cryptName.setString("aes");
    m_blockSize = 16;
    m_chunkSize = 16;
    const unsigned char zero[32] = {0};
    // Expanding a placeholder key fills in the round count and the hardware choice as well, so the
    // block functions never read an uninitialized schedule.
    aescore::expandKey(zero, 32, m_key);
}

_vmCryptAes2::~_vmCryptAes2() { aescore::wipe(m_key); }

_vmCryptAes2 *_vmCryptAes2::createNewObject() { return new (std::nothrow) _vmCryptAes2(); }

// Unlike _initCrypt, this neither rounds nor pads: a null key or another length returns false and
// the current key and its serial stay in place.
bool _vmCryptAes2::setRawKey(const unsigned char *key, unsigned int keyBytes)
{
    if (!key || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) return false;
    aescore::expandKey(key, keyBytes, m_key);
    m_keySerial = newKeySerial();
    return true;
}

bool _vmCryptAes2::_initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log)
{
    (void)encrypt;
    LogContextExitor lce(log, "initCrypt_aes2");
    int bits = settings.m_keyLength;
    // For example, 100 becomes 128, 129 becomes 192 and 193 becomes 256.
    bits = bits > 192 ? 256 : (bits <= 128 ? 128 : 192);
    settings.m_keyLength = bits;

    unsigned char area[32];
    // Clearing the area first supplies the padding. With 192 bits and a 10-byte secret, 24 bytes
    // are used and bytes 10 to 23 are zero; with 128 bits and a 20-byte secret, the last 4 bytes
    // are ignored.
    memset(area, 0, sizeof(area));
    unsigned n = settings.m_secretKey.getSize();
    if (n > 32) n = 32;
    if (n) memcpy(area, settings.m_secretKey.getData2(), n);
    aescore::expandKey(area, (unsigned)bits / 8, m_key);
    // Only the expanded schedule is needed from here on, so the plain copy of the key is erased.
    DataBuffer::secureZero(area, sizeof(area));
    // Both functions that replace the key, this one and setRawKey, draw a new serial after
    // expanding it.
    m_keySerial = newKeySerial();

    // Counter state is set up only for these two modes and only if a context was passed; the other
    // modes leave it untouched.
    if (ctx && (settings.m_cipherMode == 3 || settings.m_cipherMode == 4))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 16);
    return true;
}

void _vmCryptAes2::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    aescore::encryptBlocks(m_key, in, out, 1);
}

void _vmCryptAes2::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    aescore::decryptBlocks(m_key, in, out, 1);
}

bool _vmCryptAes2::cbc_encrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                               LogBase &log)
{
    // Tested before the pointer, so a null input of length zero succeeds.
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CBC encryptor");
        return false;
    }
    if (n % 16) {
        log.LogError("AES CBC input not a multiple of the cipher block size.");
        return false;
    }
    // The ciphertext is written straight into the space reserved behind the existing data. The
    // size is raised only afterwards, so the failures above leave the length of out unchanged.
    unsigned char *dst = out.getAppendPtr(n);
    if (!dst) {
        log.LogError("Unable to allocate CBC encrypt output buffer.");
        return false;
    }
    // The chaining value lives in the context, so two calls of 16 bytes give the same ciphertext
    // as one call of 32.
    aescore::cbcEncrypt(m_key, ctx.m_chainIv, in, dst, n / 16);
    out.addToSize(n);
    return true;
}

// Writes nothing, which keeps round keys out of the log.
void _vmCryptAes2::logExpandedKey(LogBase &log) { (void)log; }

bool _vmCryptAes2::bulkBlocks(BulkOp op, unsigned char *chain, const unsigned char *in, unsigned char *out,
                              size_t nblocks)
{
    // Lengths are in whole 16-byte blocks. The two ECB cases ignore chain; the others pass it on
    // as the IV or counter block, which is updated for the next call. An operation not listed
    // returns false with no block processed.
    switch (op) {
    case kBulkEcbEncrypt: aescore::encryptBlocks(m_key, in, out, nblocks); return true;
    case kBulkEcbDecrypt: aescore::decryptBlocks(m_key, in, out, nblocks); return true;
    case kBulkCbcEncrypt: aescore::cbcEncrypt(m_key, chain, in, out, nblocks); return true;
    case kBulkCbcDecrypt: aescore::cbcDecrypt(m_key, chain, in, out, nblocks); return true;
    case kBulkCfbEncrypt: aescore::cfbEncrypt(m_key, chain, in, out, nblocks); return true;
    case kBulkCfbDecrypt: aescore::cfbDecrypt(m_key, chain, in, out, nblocks); return true;
    case kBulkOfb: aescore::ofbCrypt(m_key, chain, in, out, nblocks); return true;
    case kBulkCtr128: aescore::ctr128(m_key, chain, in, out, nblocks); return true;
    case kBulkCtr32: aescore::ctr32(m_key, chain, in, out, nblocks); return true;
    }
    return false;
}

bool _vmCryptAes2::gcmBlocks(bool encrypt, _vmGcmContext &g, const unsigned char *in, unsigned char *out,
                             size_t nblocks)
{
    // False means that nothing was processed and the caller has to take another route. The
    // hardware choice comes from the key, where it was fixed at expansion.
    if (!m_key.hw || !g.m_tables || !g.m_tables->m_clmul) return false;
    gcmk::aesGcmBlocks(encrypt, m_key, *g.m_tables, g.m_Y, g.m_X, in, out, nblocks);
    // m_buf holds the keystream of the current counter between calls.
    aescore::encryptBlocks(m_key, g.m_Y, g.m_buf, 1);
    return true;
}

} // namespace velmora
