// bcrypt (Provos and Mazieres, "A Future-Adaptable Password Scheme", 1999) in its textual
// "$2a$"/"$2b$"/"$2y$" form (the three revisions hash alike; the one a salt or hash text
// names is the one written), and OpenSSH's bcrypt_pbkdf, which keys "openssh-key-v1" private keys.
// Both run on the expensive Blowfish key schedule (EksBlowfish) held in the object, starting
// from the standard Blowfish tables.
//
// Hash text (60 characters with a revision letter, 59 without): "$2", the revision letter,
// "$", the cost as two digits, "$", 22 characters of salt (16 bytes), 31 characters of hash
// (the first 23 of the 24 hash bytes), in the bcrypt base64 alphabet
// "./A-Za-z0-9" without padding. The key is the password's bytes plus a terminating zero when
// there is a revision letter, consumed cyclically 72 bytes per expansion, so bytes after the
// 72nd never change the hash.
//
// Failures are LogError lines and false with the output emptied. One object is used by one
// thread at a time; the key schedule state is wiped when the object is destroyed.
#pragma once

#include <cstdint>

#include "foundation/StringBuffer.h"

namespace velmora {

class DataBuffer;
class LogBase;

class _vmBcrypt {
public:
    _vmBcrypt();
    virtual ~_vmBcrypt();

    // out is replaced by "$2a$", the cost in two digits, "$" and 22 characters of random
    // salt. The cost is checked later, by the hashing. False when no random bytes can be had.
    bool genSalt(int cost, StringBuffer &out, LogBase &log);
    // genSalt, then bcrypt2.
    bool bcrypt(const char *password, int cost, StringBuffer &out, LogBase &log);
    // out is replaced by the hash text of the password under the version, cost and salt of
    // saltText (a full hash text serves too: only its first 29 characters are read).
    bool bcrypt2(const char *password, const char *saltText, StringBuffer &out, LogBase &log);
    // Verifies a password against a hash text in constant time over the text.
    bool verify(const char *password, const char *hashText, LogBase &log);
    // out is replaced by the 24 raw hash bytes. Cost 4..31 and a 16-byte salt are required.
    bool do_bcrypt(const unsigned char *salt, unsigned int saltLen, const unsigned char *key, unsigned int keyLen,
                   int cost, DataBuffer &out, LogBase &log);

    // OpenSSH bcrypt_pbkdf: out is replaced by keyLen bytes. Needs rounds >= 1,
    // 1 <= saltLen <= 1048576, passwordLen >= 1 and 1 <= keyLen <= 1024; else false.
    bool bcryptPbkdf(const char *password, unsigned int passwordLen, const unsigned char *salt, unsigned int saltLen,
                     unsigned int rounds, unsigned int keyLen, DataBuffer &out, LogBase &log);
    // OpenSSH bcrypt_hash: 32 bytes from the two 64-byte SHA-512 digests.
    void bcryptHash(const unsigned char *sha2pass, const unsigned char *sha2salt, unsigned char *out);

private:
    void bf_initKey();
    void bf_keyCipher(const unsigned char *key, unsigned int keyLen);
    void bf_eksKey(const unsigned char *salt, unsigned int saltLen, const unsigned char *key, unsigned int keyLen);
    void bf_encipher(uint32_t &l, uint32_t &r) const;
    void blf_enc(uint32_t *words, unsigned int blocks) const;
    static uint32_t nextWord(const unsigned char *data, unsigned int len, unsigned int &pos);

    uint32_t m_P[18];
    uint32_t m_S[4][256];
    StringBuffer m_prefix;
};

} // namespace velmora
