// Settings of one symmetric-cipher operation (_vmSymSettings) and the state that persists from
// one piece of data to the next (_vmCryptContext with its counter, ARC4 and GCM parts).
//
// Cipher modes (m_cipherMode): 0 CBC (default), 1 ECB, 2 CFB with full-block feedback, 3 CTR
// (the whole block as a big-endian counter), 4 no valid mode for block ciphers, 5 OFB, 6 GCM
// (16-byte block ciphers only), 7 AEAD of a stream cipher.
// Padding schemes (m_paddingScheme, CBC and ECB only): 0 PKCS#7, 1 FIPS 81 (random bytes and a
// count byte), 2 random bytes, 3 zero bytes, 4 spaces; 0 and 1 are removed after decryption.
//
// Ownership: the user owns settings and contexts (normally locals or members of a protocol
// engine). The framework reads the settings and writes only m_iv (zero extension), m_keyLength
// (rounding by _initCrypt), m_authTag and m_initialCounter.
// Key, IV and every context are wiped when freed. Contexts are not copied.
#pragma once

#include <cstdint>

#include "foundation/DataBuffer.h"

namespace velmora {

class XString;

// Cipher mode and padding numbers.
struct CipherMode {
    static const int kCbc = 0;
    static const int kEcb = 1;
    static const int kCfb = 2;
    static const int kCtr = 3;
    static const int kNoMode = 4;
    static const int kOfb = 5;
    static const int kGcm = 6;
    static const int kAead = 7;
};

struct PaddingScheme {
    static const int kPkcs7 = 0;
    static const int kFips81 = 1;
    static const int kRandom = 2;
    static const int kZeros = 3;
    static const int kSpaces = 4;
};

class _vmSymSettings {
public:
    _vmSymSettings();
    virtual ~_vmSymSettings();

    // Stores and returns the key length rounded for the cipher: AES and Twofish (2, 4) 128,
    // 192 or 256 (above 192: 256; 129..192: 192; else 128); Blowfish (3, 6) a multiple of 8
    // from 32 to 448; DES (7, 777) 56, 112 or 168; any other cipher unchanged.
    int setKeyLength(int bits, int cipherId);
    // Replaces the key with the 32-byte pass-phrase key of PassPhrase::str2Key. A null pass
    // phrase is taken as the empty one.
    void setKeyByNullTerminated(const char *passPhrase);

    // Replaces the IV: m_ivLength = n, m_iv = the n bytes zero-extended to at least 16 bytes.
    // IVs longer than 16 bytes are kept whole (GCM hashes all of them; the block modes use the
    // first block). setIV2 with a null pointer only empties the IV (m_ivLength unchanged).
    void setIV(const DataBuffer &iv);
    void setIV2(const unsigned char *iv, unsigned int n);
    // Pointer to the IV bytes after zero-extending m_iv to at least n bytes; null when n is
    // below 2 (nothing changes) or when the buffer cannot grow.
    unsigned char *getIv32(unsigned int n);
    unsigned char *getIv64(unsigned int n);

    bool isBlockCipherStreamMode() const { return m_cipherMode == 2 || m_cipherMode == 5; }
    bool isAeadMode() const { return m_cipherMode == 6 || m_cipherMode == 7; }

    // Copies key length, mode, padding, RC2 effective length, key and IV bytes (the targets
    // wiped and emptied first). IV length, AAD, tag, ChaCha20 counter and ARC4 flag are not
    // copied.
    void copySymSettings(const _vmSymSettings &other);

    int m_cipherMode;
    int m_paddingScheme;
    int m_keyLength;
    DataBuffer m_secretKey;
    unsigned int m_ivLength;
    DataBuffer m_iv;
    DataBuffer m_aad;
    DataBuffer m_authTag;
    int m_initialCounter;
    unsigned int m_rc2EffectiveKeyLength;
    bool m_arc4Drop1536;

private:
    _vmSymSettings(const _vmSymSettings &) = delete;
    _vmSymSettings &operator=(const _vmSymSettings &) = delete;
};

// Counter-mode state: the counter block, its encryption, and the next keystream byte to use
// (0: a new keystream block is due).
class CtrModeContext {
public:
    CtrModeContext();
    virtual ~CtrModeContext();
    // Copies the first min(ivLen, 32) IV bytes to the start of the counter (the rest keeps its
    // bytes), zeroes the keystream and the position. A null IV or ivLen 0 only zeroes those.
    void initCtrContext(const unsigned char *iv, unsigned int ivLen, unsigned int blockSize);
    void resetCtrModeContext();

    unsigned char m_ctrBlock[32];
    unsigned char m_ctrKeystream[32];
    unsigned int m_ctrPos;
};

// ARC4 state for the stream cipher: the permutation as 32-bit words and the indexes.
class _vmArc4Context {
public:
    _vmArc4Context();
    virtual ~_vmArc4Context();
    void resetArcModeContext();

    uint32_t m_S[256];
    uint32_t m_i;
    uint32_t m_j;
};

// GCM key material derived from the hash subkey H: built once per key and kept while the
// context serves messages under the same key (see Gcm.cpp).
class _vmGcmContextTables {
public:
    _vmGcmContextTables();
    virtual ~_vmGcmContextTables();
    void wipe();

    // Serial of the cipher key the material was built for (0: none).
    uint64_t m_keySerial;
    // H as two big-endian 64-bit halves (portable constant-time GHASH).
    uint64_t m_h[2];
    // H^1 .. H^8 in the carry-less-multiply form (byte-reversed), and for each power the xor
    // of its halves (Karatsuba).
    alignas(16) unsigned char m_hPow[8][16];
    alignas(16) unsigned char m_hKar[8][16];
    bool m_clmul;
};

// GCM state of one message (SP 800-38D), fed incrementally.
class _vmGcmContext {
public:
    _vmGcmContext();
    virtual ~_vmGcmContext();
    // Allocates the key-material object when missing; false when memory runs out.
    bool ensureTables();
    void wipeState();

    unsigned char m_H[16];   // hash subkey E(K, 0^128)
    unsigned char m_X[16];   // GHASH accumulator
    unsigned char m_Y[16];   // current counter block
    unsigned char m_Y0[16];  // pre-counter block J0
    unsigned char m_buf[16]; // IV bytes of an incomplete block (phase 0), else E(K, Y)
    int m_ivMode;            // the IV is not exactly 12 bytes (J0 is hashed)
    int m_phase;             // 0 IV, 1 additional data, 2 text
    int m_bufLen;            // bytes used in the current block (0..16)
    uint64_t m_aadBits;      // IV bits in phase 0, then AAD bits
    uint64_t m_textBits;
    _vmGcmContextTables *m_tables;

private:
    _vmGcmContext(const _vmGcmContext &) = delete;
    _vmGcmContext &operator=(const _vmGcmContext &) = delete;
};

class _vmCryptContext {
public:
    _vmCryptContext();
    virtual ~_vmCryptContext();

    // Copies the first block of the IV into the chaining register: 16 bytes for block size
    // 16, 8 bytes (the rest unchanged) for block size 8, nothing otherwise.
    void loadInitialIv(int blockSize, _vmSymSettings &settings);
    // Zeroes the chaining register, empties m_pending, resets the ARC4 and counter state.
    // The GCM state is not touched.
    void resetContext();

    unsigned char m_chainIv[16];
    DataBuffer m_pending;
    _vmArc4Context m_arc4;
    uint32_t m_chachaState[16];
    CtrModeContext m_ctr;
    _vmGcmContext m_gcm;

private:
    _vmCryptContext(const _vmCryptContext &) = delete;
    _vmCryptContext &operator=(const _vmCryptContext &) = delete;
};

} // namespace velmora
