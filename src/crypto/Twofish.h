// _vmCryptTwofish: Twofish (Schneier, Kelsey, Whiting, Wagner, Hall, Ferguson, 1998) as a block
// cipher of the framework (SymCipher.h), cipher identifier 4. Name "twofish", block size 16,
// chunk size 16; usable in GCM.
//
// Keying (_initCrypt, log context "initCrypt_twofish"): m_keyLength rounded to 128, 192 or 256
// bits (as for AES); m_secretKey must hold at least that many bytes, else LogError "Not enough
// key material for twofish." and false (the object stays unkeyed). The key schedule is the
// designers' "full keying": the 40 round subkeys and the four key-dependent S-boxes fused with
// the MDS matrix into 4 x 256-word tables, so that each g function is four table lookups.
// Blocks are four little-endian 32-bit words; 16 rounds with input and output whitening. With
// a context and mode 3 or 4, _initCrypt sets up the counter from m_iv.
#pragma once

#include <cstdint>

#include "crypto/SymCipher.h"

namespace velmora {

class _vmCryptTwofish : public _vmCrypt {
public:
    _vmCryptTwofish();
    ~_vmCryptTwofish() override;
    static _vmCryptTwofish *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

    // Keys the object from 16, 24 or 32 raw bytes (false for other lengths).
    bool setKey(const unsigned char *key, unsigned int keyBytes);
    bool isKeyed() const { return m_keyed; }

private:
    uint32_t m_S[4][256];
    uint32_t m_K[40];
    bool m_keyed;
};

} // namespace velmora
