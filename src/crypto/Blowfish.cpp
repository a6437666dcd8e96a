// Blowfish and the old little-endian Blowfish (see Blowfish.h).
#include "crypto/Blowfish.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// The casts come before the shifts because a byte promotes to int, where shifting a value of 0x80
// or more by 24 would overflow the sign.
inline uint32_t loadBe(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

inline void storeBe(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

inline uint32_t loadLe(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void storeLe(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

} // namespace

// Expects a local named S at the place of use and evaluates x four times, so the argument must
// have no side effects.
#define VM_BF_F(x) (((S[0][(x) >> 24] + S[1][((x) >> 16) & 0xFF]) ^ S[2][((x) >> 8) & 0xFF]) + S[3][(x)&0xFF])

// The object starts with the standard tables, which hold no key; initKey has to run before the
// block functions give keyed output.
_vmCryptBlowfish::_vmCryptBlowfish()
{
    m_cryptAlgorithm = 6;
    m_cryptName.append("blowfish2");
    m_blockSize = 8;
    m_chunkSize = 8;
    memcpy(m_P, bf_initial_P(), sizeof(m_P));
    memcpy(m_S, bf_initial_S(), sizeof(m_S));
}

_vmCryptBlowfish::~_vmCryptBlowfish()
{
    DataBuffer::secureZero(m_P, sizeof(m_P));
    DataBuffer::secureZero(m_S, sizeof(m_S));
}

_vmCryptBlowfish *_vmCryptBlowfish::createNewObject() { return new (std::nothrow) _vmCryptBlowfish(); }

// Two rounds per pass with the roles of L and R alternating, which saves the swap in each round.
// The results are stored crosswise at the end to make up for it.
void _vmCryptBlowfish::Blowfish_encipher(uint32_t *pL, uint32_t *pR) const
{
    const uint32_t(*S)[256] = m_S;
    const uint32_t *P = m_P;
    uint32_t L = *pL, R = *pR;
    for (int i = 0; i < 16; i += 2) {
        L ^= P[i];
        R ^= VM_BF_F(L);
        R ^= P[i + 1];
        L ^= VM_BF_F(R);
    }
    L ^= P[16];
    R ^= P[17];
    *pL = R;
    *pR = L;
}

// The same network with m_P applied from entry 17 down to 0; the S-box function needs no inverse.
void _vmCryptBlowfish::Blowfish_decipher(uint32_t *pL, uint32_t *pR) const
{
    const uint32_t(*S)[256] = m_S;
    const uint32_t *P = m_P;
    uint32_t L = *pL, R = *pR;
    for (int i = 17; i > 1; i -= 2) {
        L ^= P[i];
        R ^= VM_BF_F(L);
        R ^= P[i - 1];
        L ^= VM_BF_F(R);
    }
    L ^= P[1];
    R ^= P[0];
    *pL = R;
    *pR = L;
}

#undef VM_BF_F

void _vmCryptBlowfish::keySchedule(const unsigned char *key, unsigned int keyBytes)
{
    // Starting again from the standard tables keeps a new key independent of the one loaded
    // before.
    memcpy(m_P, bf_initial_P(), sizeof(m_P));
    memcpy(m_S, bf_initial_S(), sizeof(m_S));
    // A length of 0 would never meet the wrap test below, and the reads would run past the key.
    if (keyBytes < 1) keyBytes = 1;
    if (keyBytes > 64) keyBytes = 64;
    unsigned int k = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | key[k];
            // The 18 words take 72 bytes, so even a 64-byte key wraps and its first 8 bytes are
            // used twice.
            if (++k == keyBytes) k = 0;
        }
        m_P[i] ^= w;
    }
    // L and R carry over from m_P into m_S, and each encryption uses the entries already replaced,
    // so this order is part of the algorithm.
    uint32_t L = 0, R = 0;
    for (int i = 0; i < 18; i += 2) {
        Blowfish_encipher(&L, &R);
        m_P[i] = L;
        m_P[i + 1] = R;
    }
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 256; i += 2) {
            Blowfish_encipher(&L, &R);
            m_S[s][i] = L;
            m_S[s][i + 1] = R;
        }
    }
}

bool _vmCryptBlowfish::initKey(_vmSymSettings &settings, LogBase &log)
{
    LogContextExitor lce(log, "initCrypt_blowfish");
    unsigned char area[64];
    // The zero fill pads a key shorter than the configured length. With m_keyLength 128, 16 bytes
    // are used, so a 10-byte key is followed by six zeros; bytes beyond the configured length are
    // ignored.
    memset(area, 0, sizeof(area));
    unsigned int n = settings.m_secretKey.getSize();
    if (n > 64) n = 64;
    if (n) memcpy(area, settings.m_secretKey.getData2(), n);
    int L = settings.m_keyLength / 8;
    if (L < 1) L = 1;
    if (L > 64) L = 64;
    keySchedule(area, (unsigned int)L);
    DataBuffer::secureZero(area, sizeof(area));
    m_keySerial = newKeySerial();
    return true;
}

bool _vmCryptBlowfish::_initCrypt(bool, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log)
{
    initKey(settings, log);
    // The counter is loaded from the IV only for these two mode values; 8 is the block size.
    if (ctx && (settings.m_cipherMode == 3 || settings.m_cipherMode == 4))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 8);
    return true;
}

void _vmCryptBlowfish::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    // Both halves are read before anything is written, so in and out may be the same block.
    uint32_t L = loadBe(in), R = loadBe(in + 4);
    Blowfish_encipher(&L, &R);
    storeBe(out, L);
    storeBe(out + 4, R);
}

void _vmCryptBlowfish::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint32_t L = loadBe(in), R = loadBe(in + 4);
    Blowfish_decipher(&L, &R);
    storeBe(out, L);
    storeBe(out + 4, R);
}

// ---- old Blowfish ----

_vmCryptOldBlowfish::_vmCryptOldBlowfish()
{
    // The base constructor has already run and named the cipher "blowfish2", so the name is
    // cleared before the new one is appended.
    m_cryptAlgorithm = 3;
    m_cryptName.clear();
    m_cryptName.append("blowfish");
}

_vmCryptOldBlowfish *_vmCryptOldBlowfish::createNewObject() { return new (std::nothrow) _vmCryptOldBlowfish(); }

// Loads the key only and leaves the context untouched, whatever the cipher mode.
bool _vmCryptOldBlowfish::_initCrypt(bool, _vmSymSettings &settings, _vmCryptContext *, LogBase &log)
{
    return initKey(settings, log);
}

// Only the byte order of the data differs from the base class: 01 02 03 04 loads as 0x04030201,
// not 0x01020304. The key schedule is the inherited one, which still reads the key big-endian.
void _vmCryptOldBlowfish::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint32_t L = loadLe(in), R = loadLe(in + 4);
    Blowfish_encipher(&L, &R);
    storeLe(out, L);
    storeLe(out + 4, R);
}

void _vmCryptOldBlowfish::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint32_t L = loadLe(in), R = loadLe(in + 4);
    Blowfish_decipher(&L, &R);
    storeLe(out, L);
    storeLe(out + 4, R);
}

} // namespace velmora
