// _vmCryptChaCha: ChaCha20 (RFC 8439) as a stream cipher of the framework (SymCipher.h),
// cipher identifiers 12 and 444, and ChaCha20-Poly1305 (RFC 8439 section 2.8) as its AEAD
// (mode 7). Name "chacha20", block size 1, chunk size 64 (chunked input is held back to whole
// 64-byte blocks, so chunked output equals one-shot output).
//
// Keying (_initCrypt): mode 7 first sets m_initialCounter to 1. The key must be 16 or 32
// bytes ("ChaCha20 needs 256-bit or 128-bit secret key."): 32 bytes under "expand 32-byte k",
// 16 bytes repeated under "expand 16-byte k". The IV (m_ivLength bytes as set by setIV/setIV2,
// or the bytes of m_iv when no length was given) must be exactly 12 bytes ("ChaCha20 needs an
// 12-byte IV."; a longer nonce is not cut, a shorter one not zero-filled): word 12 = m_initialCounter, words 13..15 = IV bytes 0..11. The keystream
// state lives in the context (m_chachaState); the object keeps only the AEAD state.
//
// Streams: every call starts on a block boundary; a final partial block uses a fresh keystream
// block and drops its rest. After each block word 12 grows by 1, carrying into word 13.
//
// AEAD: setup keys Poly1305 from block 0 under key and nonce and feeds the additional data
// (m_aad) padded to 16; the stream calls feed the ciphertext; finalize pads, feeds both lengths
// and either leaves the tag in m_authTag (encryption) or compares it, in constant time, with
// the 16-byte m_authTag (decryption: mismatch "AEAD chacha20_poly1305 decrypt authentication
// tag not equal to the expected value.", false; only the expected tag is logged, never the
// computed one, which would let a reader of the log forge messages).
#pragma once

#include <cstdint>

#include "crypto/Poly1305.h"
#include "crypto/SymCipher.h"

namespace velmora {

class _vmCryptChaCha : public _vmCrypt {
public:
    _vmCryptChaCha();
    ~_vmCryptChaCha() override;
    static _vmCryptChaCha *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    // n 0: true; null input: false; else streamCrypt.
    bool streamEncrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                       LogBase &log) override;
    bool streamDecrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                       LogBase &log) override;
    bool aead_encrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log) override;
    bool aead_encrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log) override;
    bool aead_decrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log) override;
    bool aead_decrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log) override;

    // Appends n bytes of in XOR keystream to out (false when out cannot grow).
    bool streamCrypt(bool encrypt, _vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                     LogBase &log);
    bool aead_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);
    bool aead_finalize(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log);

    // State words 0..11 from a 16- or 32-byte key (false for other lengths).
    static bool chacha_keysetup(uint32_t *state, const unsigned char *key, unsigned int keyBytes);
    // Words 12..15: the counter and 12 nonce bytes.
    static void chacha_ivsetup(uint32_t *state, uint32_t counter, const unsigned char *nonce12);
    // The AEAD key-block state: 32-byte key, first 12 IV bytes, counter 0. False when the key
    // is not 32 bytes or the IV shorter than 12.
    bool initAeadState(_vmSymSettings &settings, uint32_t *state);
    // The block function in place (state words become the keystream block's words).
    bool blockFunction(_vmSymSettings &settings, uint32_t *state, LogBase &log);

    // The OpenSSH chacha20-poly1305 layout: 32-byte key under "expand 32-byte k", counter
    // (words 12 and 13) 0, word 14 = 0, word 15 = the sequence number in big-endian byte order.
    bool ssh_key_init(_vmCryptContext &ctx, const unsigned char *key, LogBase &log);
    bool ssh_set_iv(_vmCryptContext &ctx, unsigned int sequenceNumber, LogBase &log);

    bool m_aeadActive;
    uint64_t m_aeadCipherLen;
    _vmPoly1305 m_poly;
    int m_nonceBits;

private:
    uint64_t m_aadLen;
};

} // namespace velmora
