// _vmCryptRc2: RC2 (RFC 2268) as a block cipher of the framework (SymCipher.h), cipher
// identifier 8. Name "rc2", block size 8, chunk size 8.
//
// Keying (_initCrypt, log context "initCrypt_rc2"): n = m_keyLength / 8 key bytes, raised to 1
// when 0 and cut to 128, and never more than m_secretKey holds (a short key is used as it is;
// nothing past it is read); effective key bits T1 = m_rc2EffectiveKeyLength when it lies in
// 1..1024, else 1024. The RFC 2268 expansion gives the 64 16-bit round-key words. Blocks are
// four little-endian 16-bit words, 16 mixing and 2 mashing rounds. _initCrypt cannot fail;
// with a context and mode 3 or 4 it sets up the counter from m_iv.
//
// RC2 is kept for the containers that still use it (PKCS#5 PBES1, PKCS#12); it is not a secure
// cipher.
#pragma once

#include <cstdint>

#include "crypto/SymCipher.h"

namespace velmora {

class _vmCryptRc2 : public _vmCrypt {
public:
    _vmCryptRc2();
    ~_vmCryptRc2() override;
    static _vmCryptRc2 *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

    // Expansion from the first keyBytes bytes of key (limited as in _initCrypt).
    bool rc2_prepareKey(DataBuffer &key, unsigned int keyBytes, unsigned int effectiveBits);
    // The RFC 2268 expansion over raw bytes; false for more than 128 key bytes or none.
    bool keySchedule(const unsigned char *key, unsigned int keyBytes, unsigned int effectiveBits);

    const uint16_t *expandedKey() const { return m_K; }

private:
    unsigned char m_L[128];
    uint16_t m_K[64];
};

} // namespace velmora
