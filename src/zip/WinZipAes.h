// WinZipAes: the WinZip AES entry encryption (AE-1 and AE-2 read alike, AE-2 written). The
// stored data of an entry is a salt (8, 12 or 16 bytes for 128, 192 or 256-bit keys), a
// 2-byte password verifier, the compressed data enciphered with AES in counter mode, and a
// 10-byte authentication code: HMAC-SHA1 of the enciphered bytes, truncated.
//
// Keys: PBKDF2-HMAC-SHA1 of the password (its ANSI bytes, at most 128) and the salt, 1000
// iterations, giving the AES key, the MAC key (each the key length) and the 2-byte verifier.
// The counter is a 16-byte block whose first 8 bytes count up as a little-endian integer,
// starting at 1; whole blocks go through the multi-block AES counter kernel in place, only a
// trailing partial block keeps its key stream for the next call (the state carries across
// calls, so pieces of any size give the same bytes). Decryption takes whole 64-byte blocks
// through the MAC and the cipher in one pass where the CPU has the SHA and AES instructions.
//
// Secrets are never logged: verbose logging records lengths and the mode only.
//
// It plugs into data sources (decoder) and outputs (encoder) as a DataTransform.
#pragma once

#include <cstdint>

#include "crypto/AesCore.h"
#include "crypto/Sha1.h"
#include "foundation/VelmoraObject.h"
#include "system/DataTransform.h"

namespace velmora {

class LogBase;
class ProgressMonitor;
class XString;
class _vmDataSource;
class _vmOutput;

// Incremental HMAC-SHA1 for keys of at most 64 bytes.
class ZipAesHmac_Context {
public:
    ZipAesHmac_Context();
    virtual ~ZipAesHmac_Context();
    void initialize();
    void copyFrom(const ZipAesHmac_Context &other);

    unsigned char m_keyBlock[64];
    _vmSha1 m_sha1;
    unsigned m_keyBytes;
};

void ZipAes_hmac_sha1_begin(ZipAesHmac_Context &ctx);
void ZipAes_hmac_sha1_key(const unsigned char *key, unsigned len, ZipAesHmac_Context &ctx);
void ZipAes_hmac_sha1_data(const unsigned char *data, unsigned len, ZipAesHmac_Context &ctx);
unsigned ZipAes_hmac_sha1_end(unsigned char *out, unsigned outLen, ZipAesHmac_Context &ctx);
void ZipAes_hmac_sha1(const unsigned char *key, unsigned keyLen, const unsigned char *data, unsigned dataLen,
                      unsigned char *out, unsigned outLen);
// PBKDF2 with HMAC-SHA1 (RFC 2898); false only when the derivation cannot run.
bool ZipAes_derive_key(const unsigned char *pwd, unsigned pwdLen, const unsigned char *salt, unsigned saltLen,
                       unsigned iterations, unsigned char *key, unsigned keyLen, LogBase &log, bool verbose);

class WinZipAes : public DataTransform, public VelmoraObject {
public:
    static const unsigned kMacLen = 10;
    static const unsigned kMaxPassword = 128;

    WinZipAes();
    ~WinZipAes() override;
    static WinZipAes *createNewObject();

    // Salt length for a key length in bits (192: 12, 256: 16, otherwise 8).
    static unsigned saltLenForKeyLength(int keyLength);
    // The mode 1, 2 or 3 for a key length (anything but 192 and 256 is 128).
    static int modeForKeyLength(int keyLength);

    bool wzEncryptInit(XString &password, unsigned keyLength, _vmOutput &out, ProgressMonitor *pm, LogBase &log);
    bool wzEncryptFinalize(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose);
    bool wzDecryptInit(_vmDataSource &src, XString &password, int keyLength, ProgressMonitor *pm, LogBase &log,
                       bool &badPassword);
    bool wzDecryptFinalize(const unsigned char *storedMac, LogBase &log, bool verbose);
    static bool VerifyPassword(const unsigned char *data, unsigned len, XString &password, int mode, LogBase &log,
                               bool &badPassword);

    // Derives the keys (mode 1, 2, 3 or 128, 192, 256) and readies the cipher.
    bool fcrypt_init(int mode, const unsigned char *pwd, unsigned pwdLen, const unsigned char *salt,
                     unsigned char *verifier, LogBase &log);
    void fcrypt_encrypt(unsigned char *data, unsigned n);
    void fcrypt_decrypt(unsigned char *data, unsigned n);
    // The 10-byte authentication code; returns 10.
    unsigned fcrypt_end(unsigned char *mac);

    bool _transformEncode(unsigned char *data, unsigned n, LogBase &log) override;
    bool _transformDecode(unsigned char *data, unsigned n, LogBase &log) override;

private:
    // The password's ANSI bytes (false, nothing logged, when it has none or is too long).
    static bool passwordBytes(XString &password, const unsigned char *&p, unsigned &n, LogBase &log);
    void ctrXor(unsigned char *data, unsigned n);
    void wipeState();

    aescore::AesKey m_key;
    unsigned char m_counter[16];  // the counter of the next key stream block
    unsigned char m_keystream[16];
    unsigned m_pos;
    unsigned m_pwdLen;
    int m_mode;
    ZipAesHmac_Context m_hmac;
};

} // namespace velmora
