// _vmCryptDes: DES (FIPS 46-3) and triple DES in EDE form (NIST SP 800-67) as a block cipher of
// the framework (SymCipher.h), cipher identifiers 7 and 777. Name "des", block size 8, chunk
// size 8.
//
// Key selection (des_prepareKey, from m_secretKey and m_keyLength): fewer than 112 bits:
// single DES with the first 8 key bytes; 112 to 167 bits: two-key triple DES (K1, K2 = the
// first 16 bytes, K3 = K1); 168 bits or more: three-key triple DES with the first 24 bytes.
// A key shorter than the bytes needed is zero-extended on a copy (m_secretKey is never
// changed). Parity bits are ignored. Triple DES encrypts E(K3, D(K2, E(K1, x))); both
// directions are keyed at once. _initCrypt (log context "initCrypt_des") cannot fail; with a
// context and mode 3 or 4 it sets up the counter from m_iv.
//
// DES and two-key triple DES are kept for the protocols and files that still use them (NTLM,
// old key files, PKCS#5 PBES1); they are not secure ciphers.
#pragma once

#include <cstdint>

#include "crypto/SymCipher.h"

namespace velmora {

class _vmCryptDes : public _vmCrypt {
public:
    _vmCryptDes();
    ~_vmCryptDes() override;
    static _vmCryptDes *createNewObject();

    bool _initCrypt(bool encrypt, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log) override;
    void encryptOneBlock(const unsigned char *in, unsigned char *out) override;
    void decryptOneBlock(const unsigned char *in, unsigned char *out) override;

    // Builds the single or triple schedules for keyBits (rules above).
    bool des_prepareKey(DataBuffer &key, int keyBits, LogBase &log);
    void setDesKey(const unsigned char key[8]);
    void setDes3_2keys(const unsigned char key[16]);
    void setDes3_3keys(const unsigned char key[24]);
    // The 16 round keys of one DES key, 8 six-bit groups each, in encryption order.
    static void des_main_ks(const unsigned char key[8], unsigned char ks[16][8]);
    // One DES (or EDE triple DES) block over the keyed schedules.
    void des_crypt(bool encrypt, const unsigned char *in, unsigned char *out) const;
    void des3_crypt(bool encrypt, const unsigned char *in, unsigned char *out) const;

    bool isTriple() const { return m_triple; }

private:
    bool m_triple;
    unsigned char m_ks[3][16][8];
};

} // namespace velmora
