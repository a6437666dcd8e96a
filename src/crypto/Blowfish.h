// Blowfish (Schneier, 1993) as block ciphers of the framework (SymCipher.h):
//   _vmCryptBlowfish    cipher identifier 6, name "blowfish2": standard Blowfish, blocks read
//                       and written as two big-endian 32-bit halves (the published vectors);
//   _vmCryptOldBlowfish cipher identifier 3, name "blowfish": the same key schedule with the
//                       block halves read and written little-endian, kept so that data the
//                       library wrote that way stays readable; the framework runs it in ECB
//                       whatever the mode.
// Block size 8, chunk size 8.
//
// Keying (_initCrypt, log context "initCrypt_blowfish"): m_secretKey goes into a 64-byte area
// of zeros (at most its first 64 bytes); L = m_keyLength / 8, kept within 1..64, is the key
// length of the standard schedule (key bytes missing below L count as zero). Both directions
// are keyed at once; _initCrypt cannot fail. With a context and mode 3 or 4, standard
// Blowfish also sets up the context's counter from m_iv.
#pragma once

#include <cstdint>

#include "crypto/SymCipher.h"

namespace velmora {

class _vmCryptBlowfish : public _vmCrypt {
public:
    _vmCryptBlowfish();
    ~_vmCryptBlowfish() override;
    static _vmCryptBlowfish *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

    // One encryption of the word pair (the key schedule's step).
    void Blowfish_encipher(uint32_t *L, uint32_t *R) const;
    void Blowfish_decipher(uint32_t *L, uint32_t *R) const;
    // The same over a block whose halves are big-endian.
    void Blowfish_encipher_bigEndian(uint32_t *L, uint32_t *R) const { Blowfish_encipher(L, R); }

    // Keys the object from keyBytes raw bytes (1 to 64 used; the schedule's key length).
    void keySchedule(const unsigned char *key, unsigned int keyBytes);

    static const uint32_t *bf_initial_P();
    static const uint32_t (*bf_initial_S())[256];

protected:
    bool initKey(_vmSymSettings &settings, LogBase &log);

    uint32_t m_P[18];
    uint32_t m_S[4][256];
};

class _vmCryptOldBlowfish : public _vmCryptBlowfish {
public:
    _vmCryptOldBlowfish();
    ~_vmCryptOldBlowfish() override {}
    static _vmCryptOldBlowfish *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    // Halves read and written little-endian.
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;
};

} // namespace velmora
