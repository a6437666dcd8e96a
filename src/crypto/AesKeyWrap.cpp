// AES key wrap (RFC 3394, default initial value A6A6A6A6A6A6A6A6) and the one-shot AES-GCM
// calls, for callers that hold key, IV, additional data and tag as separate buffers.
//
// Failures never hand back unauthenticated bytes: a failed unwrap or GCM decryption wipes
// and empties its output; the integrity value and the tag are compared in constant time and
// never logged.
#include <cstring>

#include "crypto/Aes.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Wrapping starts its integrity register from these bytes, and unwrapping must arrive back at
// them. That comparison is the only check on the KEK and the wrapped data.
const unsigned char kDefaultIv[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

// Keys an AES object from the KEK as the framework does: m_keyLength = 8 x the KEK's byte
// count, rounded by AES, the KEK zero-extended or cut.
bool keyFromKek(_vmCryptAes2 &aes, DataBuffer &kek, bool encrypt, LogBase &log)
{
    if (kek.getSize() == 0) {
        log.LogError("The key-encryption key is empty.");
        return false;
    }
    _vmSymSettings s;
    s.m_cipherMode = 1;
    s.m_paddingScheme = 3;
    s.m_secretKey.append(kek);
    // The length is in bits: 16 bytes give 128, 32 give 256. Sizes above 1000 bytes are pinned to
    // 8000, so the multiplication cannot wrap and the cast keeps its value.
    s.m_keyLength = (int)(kek.getSize() > 1000 ? 8000 : 8 * kek.getSize());
    // The direction has to match the block call that follows: aesKeyWrap passes true and uses
    // encryptOneBlock, aesKeyUnwrap passes false and uses decryptOneBlock.
    return aes._initCrypt(encrypt, s, nullptr, log);
}

// XORs t into the 8 bytes at a as a big-endian integer. With t = 0x0102, a[7] is XORed with 02,
// a[6] with 01 and the rest with 0. XOR undoes itself, so wrap and unwrap share this function.
void xorCounter(unsigned char *a, uint64_t t)
{
    for (int k = 7; k >= 0; --k) {
        a[k] ^= (unsigned char)t;
        t >>= 8;
    }
}

void wipeAll(DataBuffer &out)
{
    out.secureClear();
}

} // namespace

// out is cleared before the inputs are read, so it must be a different buffer from kek and
// keyData. On success it is 8 bytes longer than keyData: 16 bytes give 24.
bool _vmCrypt::aesKeyWrap(DataBuffer &kek, const DataBuffer &keyData, DataBuffer &out, LogBase &log)
{
    out.clear();
    _vmCryptAes2 aes;
    if (!keyFromKek(aes, kek, true, log)) return false;
    DataBuffer data;
    data.setSecure(true);
    const unsigned m = keyData.getSize();
    if (m < 8 || m % 8 != 0) {
        log.LogError("Key data must be a multiple of 8 bytes in length.");
        log.LogDataLong("keyDataLen", (long)m);
        return false;
    }
    // Puts A in bytes 0 to 7 of out and the n key blocks behind it. Nothing is appended after
    // this, so the loops can work in place through pointers into out.
    if (!data.append(keyData) || !out.append(kDefaultIv, 8) || !out.append(data)) {
        log.LogError("Out of memory.");
        out.clear();
        return false;
    }
    const unsigned n = m / 8;
    unsigned char *A = out.getData2();
    unsigned char b[16];
    for (unsigned j = 0; j <= 5; ++j) {
        for (unsigned i = 1; i <= n; ++i) {
            unsigned char *R = out.getData2() + 8 * i;
            memcpy(b, A, 8);
            memcpy(b + 8, R, 8);
            aes.encryptOneBlock(b, b);
            memcpy(A, b, 8);
            // The step number runs from 1 to 6n without gaps: with n = 2, pass j = 0 uses 1 and 2,
            // pass j = 5 uses 11 and 12. Widening n first keeps the product from wrapping at 32
            // bits.
            xorCounter(A, (uint64_t)n * j + i);
            memcpy(R, b + 8, 8);
        }
    }
    DataBuffer::secureZero(b, sizeof(b));
    if (out.getSize() != m + 8) {
        log.LogError("Output is not the expected size.");
        log.LogDataLong("outNumBytes", (long)out.getSize());
        out.clear();
        return false;
    }
    return true;
}

bool _vmCrypt::aesKeyUnwrap(DataBuffer &kek, const DataBuffer &wrapped, DataBuffer &out, LogBase &log)
{
    wipeAll(out);
    _vmCryptAes2 aes;
    if (!keyFromKek(aes, kek, false, log)) return false;
    const unsigned w = wrapped.getSize();
    // The smallest input is A plus one 8-byte block; 24 bytes give n = 2.
    if (w < 16 || w % 8 != 0) {
        log.LogError("Key data must be a multiple of 8 bytes in length.");
        log.LogDataLong("keyDataLen", (long)w);
        return false;
    }
    const unsigned n = w / 8 - 1;
    unsigned char A[8];
    memcpy(A, wrapped.getData2(), 8);
    if (!out.append(wrapped.getData2() + 8, 8 * n)) {
        log.LogError("Out of memory.");
        return false;
    }
    unsigned char b[16];
    // Runs the wrap steps backwards, from 6n down to 1. The counter is XORed in before decrypting
    // because wrapping XORed it after encrypting.
    for (int j = 5; j >= 0; --j) {
        for (unsigned i = n; i >= 1; --i) {
            // out holds no A here, so block i starts at 8 * (i - 1), not at 8 * i as in
            // aesKeyWrap.
            unsigned char *R = out.getData2() + 8 * (i - 1);
            memcpy(b, A, 8);
            xorCounter(b, (uint64_t)n * (unsigned)j + i);
            memcpy(b + 8, R, 8);
            aes.decryptOneBlock(b, b);
            memcpy(A, b, 8);
            memcpy(R, b + 8, 8);
        }
    }
    DataBuffer::secureZero(b, sizeof(b));
    if (out.getSize() != 8 * n) {
        log.LogError("Output is not the expected size.");
        log.LogDataLong("outNumBytes", (long)out.getSize());
        wipeAll(out);
        return false;
    }
    // A wrong KEK and altered wrapped data both end in a mismatch here, so the message cannot tell
    // them apart. out already holds the decrypted blocks by now.
    const bool same = constantTimeEqual(A, kDefaultIv, 8);
    DataBuffer::secureZero(A, sizeof(A));
    if (!same) {
        log.LogError("KEK is not the correct key.");
        wipeAll(out);
        return false;
    }
    return true;
}

bool _vmCrypt::aesGcmEncrypt(DataBuffer &key, DataBuffer &iv, DataBuffer &aad, DataBuffer &in, DataBuffer &out,
                             DataBuffer &tag, LogBase &log)
{
    out.clear();
    tag.clear();
    _vmCryptAes2 aes;
    _vmSymSettings s;
    _vmCryptContext ctx;
    s.m_cipherMode = 6;
    s.m_paddingScheme = 3;
    s.m_keyLength = (int)(key.getSize() > 1000 ? 8000 : 8 * key.getSize());
    s.m_secretKey.append(key);
    s.setIV(iv);
    s.m_aad.append(aad);
    aes._initCrypt(true, s, &ctx, log);
    if (!aes.gcm_encrypt_setup(ctx, s, log)) {
        log.LogError("gcm_encrypt_setup failed.");
        return false;
    }
    if (!aes.encryptSegment(&ctx, s, in.getData2(), in.getSize(), out, log)) {
        log.LogError("AES GCM encryption failed.");
        out.clear();
        return false;
    }
    if (!aes.gcm_encrypt_finalize(ctx, s, log)) {
        log.LogError("AES GCM encrypt finalize failed.");
        out.clear();
        return false;
    }
    // The tag is taken from the settings object, so this has to come after gcm_encrypt_finalize.
    return tag.append(s.m_authTag);
}

bool _vmCrypt::aesGcmDecrypt(DataBuffer &key, DataBuffer &iv, DataBuffer &aad, DataBuffer &in,
                             DataBuffer &expectedTag, DataBuffer &out, LogBase &log)
{
    LogContextExitor lce(log, "aesGcmDecrypt");
    out.secureClear();
    if (expectedTag.getSize() == 0) {
        log.LogError("Expected auth tag is empty.");
        return false;
    }
    _vmCryptAes2 aes;
    _vmSymSettings s;
    _vmCryptContext ctx;
    s.m_cipherMode = 6;
    s.m_paddingScheme = 3;
    s.m_keyLength = (int)(key.getSize() > 1000 ? 8000 : 8 * key.getSize());
    s.m_secretKey.append(key);
    s.setIV(iv);
    s.m_aad.append(aad);
    // The expected tag travels in the settings and must be in place before the decryption calls
    // below.
    s.m_authTag.append(expectedTag);
    aes._initCrypt(false, s, &ctx, log);
    if (!aes.gcm_decrypt_setup(ctx, s, log)) {
        log.LogError("gcm_decrypt_setup failed.");
        return false;
    }
    if (!aes.decryptSegment(&ctx, s, in.getData2(), in.getSize(), out, log)) {
        log.LogError("AES GCM decryption failed.");
        out.secureClear();
        return false;
    }
    // decryptSegment has already written plaintext to out, but it counts as authenticated only
    // once this call succeeds; until then it must not be used.
    if (!aes.gcm_decrypt_finalize(ctx, s, log)) {
        log.LogError("AES GCM decrypt finalize failed.");
        out.secureClear();
        return false;
    }
    return true;
}

} // namespace velmora
