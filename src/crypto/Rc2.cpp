// RC2 (see Rc2.h).
#include "crypto/Rc2.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// PITABLE of RFC 2268: a permutation of 0..255 derived from the digits of pi.
const unsigned char kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// The cast drops what the int shift pushes past bit 15: 0x8001 rotated by 1 gives 0x10002 | 1, cut
// to 0x0003.
inline uint16_t rol16(uint16_t v, int s) { return (uint16_t)((v << s) | (v >> (16 - s))); }
inline uint16_t ror16(uint16_t v, int s) { return (uint16_t)((v >> s) | (v << (16 - s))); }

} // namespace

_vmCryptRc2::_vmCryptRc2()
{
    m_cryptAlgorithm = 8;
    m_cryptName.append("rc2");
    m_blockSize = 8;
    m_chunkSize = 8;
    memset(m_L, 0, sizeof(m_L));
    memset(m_K, 0, sizeof(m_K));
}

_vmCryptRc2::~_vmCryptRc2()
{
    // Both arrays are key material: m_L keeps the expanded bytes after keySchedule returns.
    DataBuffer::secureZero(m_L, sizeof(m_L));
    DataBuffer::secureZero(m_K, sizeof(m_K));
}

_vmCryptRc2 *_vmCryptRc2::createNewObject() { return new (std::nothrow) _vmCryptRc2(); }

// Stretches the key upward over m_L, limits it to T1 bits, then rebuilds the table downward from
// what is left. A refused key leaves the previous schedule in place.
bool _vmCryptRc2::keySchedule(const unsigned char *key, unsigned int n, unsigned int T1)
{
    if (!key || n == 0 || n > 128) return false;
    if (T1 < 1 || T1 > 1024) T1 = 1024;
    unsigned char *L = m_L;
    memcpy(L, key, n);
    for (unsigned int i = n; i < 128; ++i) L[i] = kPiTable[(L[i - 1] + L[i - n]) & 0xFF];
    // T8 is the number of bytes that hold T1 bits, TM the mask for the topmost of them: T1 = 63
    // gives 8 and 0xFF >> 1 = 0x7F, T1 = 40 gives 5 and 0xFF.
    const unsigned int T8 = (T1 + 7) / 8;
    const unsigned int TM = 0xFFu >> (8 * T8 - T1);
    // Only the last T8 bytes carry over from the first pass. The bytes below are recomputed from
    // them, downward, since each needs its upper neighbour and the byte T8 places up. With T1 =
    // 1024 the loop does not run.
    L[128 - T8] = kPiTable[L[128 - T8] & TM];
    for (int i = 127 - (int)T8; i >= 0; --i) L[i] = kPiTable[L[i + 1] ^ L[i + T8]];
    for (int i = 0; i < 64; ++i) m_K[i] = (uint16_t)(L[2 * i] | (L[2 * i + 1] << 8));
    return true;
}

bool _vmCryptRc2::rc2_prepareKey(DataBuffer &key, unsigned int keyBytes, unsigned int effectiveBits)
{
    if (keyBytes == 0) keyBytes = 1;
    if (keyBytes > 128) keyBytes = 128;
    const unsigned int have = key.getSize();
    // keySchedule refuses a length of 0, so an empty key is expanded as one zero byte.
    if (have == 0) {
        const unsigned char zero = 0;
        return keySchedule(&zero, 1, effectiveBits);
    }
    return keySchedule(key.getData2(), keyBytes < have ? keyBytes : have, effectiveBits);
}

// The direction flag is ignored because both directions read the same 64 words, encryption upward
// and decryption downward.
bool _vmCryptRc2::_initCrypt(bool, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log)
{
    LogContextExitor lce(log, "initCrypt_rc2");
    const int bits = settings.m_keyLength;
    rc2_prepareKey(settings.m_secretKey, bits > 0 ? (unsigned int)bits / 8 : 0, settings.m_rc2EffectiveKeyLength);
    m_keySerial = newKeySerial();
    if (ctx && (settings.m_cipherMode == 3 || settings.m_cipherMode == 4))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 8);
    return true;
}

// Uses R, K and j of the enclosing function. Bits set in R[a] select from R[b], clear bits from
// R[c]. It expands to several statements, so it must not be the body of an unbraced if or loop.
#define VM_RC2_MIX(i, a, b, c, s)                                                          \
    R[i] = (uint16_t)(R[i] + K[j] + (R[a] & R[b]) + ((uint16_t)~R[a] & R[c]));             \
    ++j;                                                                                   \
    R[i] = rol16(R[i], s)

// Undoes VM_RC2_MIX in reverse order: rotate back first, then subtract the same sum, which needs
// the other three registers at their values from encryption.
#define VM_RC2_RMIX(i, a, b, c, s)                                                         \
    R[i] = ror16(R[i], s);                                                                 \
    R[i] = (uint16_t)(R[i] - K[j] - (R[a] & R[b]) - ((uint16_t)~R[a] & R[c]));             \
    --j

// The whole block is loaded before output is written, so in and out may be the same buffer.
void _vmCryptRc2::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint16_t R[4];
    for (int i = 0; i < 4; ++i) R[i] = (uint16_t)(in[2 * i] | (in[2 * i + 1] << 8));
    const uint16_t *K = m_K;
    int j = 0;
    for (int round = 0; round < 16; ++round) {
        VM_RC2_MIX(0, 3, 2, 1, 1);
        VM_RC2_MIX(1, 0, 3, 2, 2);
        VM_RC2_MIX(2, 1, 0, 3, 3);
        VM_RC2_MIX(3, 2, 1, 0, 5);
        // Mashing follows the fifth and eleventh mixing rounds, splitting them 5, 6, 5. The low
        // six bits of a register pick the key word, and R[1] already sees the new R[0].
        if (round == 4 || round == 10) {
            R[0] = (uint16_t)(R[0] + K[R[3] & 63]);
            R[1] = (uint16_t)(R[1] + K[R[0] & 63]);
            R[2] = (uint16_t)(R[2] + K[R[1] & 63]);
            R[3] = (uint16_t)(R[3] + K[R[2] & 63]);
        }
    }
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = (unsigned char)R[i];
        out[2 * i + 1] = (unsigned char)(R[i] >> 8);
    }
}

void _vmCryptRc2::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint16_t R[4];
    for (int i = 0; i < 4; ++i) R[i] = (uint16_t)(in[2 * i] | (in[2 * i + 1] << 8));
    const uint16_t *K = m_K;
    // The key words are consumed from 63 down to 0, four per round.
    int j = 63;
    for (int round = 15; round >= 0; --round) {
        VM_RC2_RMIX(3, 2, 1, 0, 5);
        VM_RC2_RMIX(2, 1, 0, 3, 3);
        VM_RC2_RMIX(1, 0, 3, 2, 2);
        VM_RC2_RMIX(0, 3, 2, 1, 1);
        // Counting down, rounds 15 to 11 are undone before the mash that followed round 10, and
        // rounds 10 to 5 before the one that followed round 4.
        if (round == 5 || round == 11) {
            // R[3] was mashed last, so it is restored first; R[0] needs the restored R[3].
            R[3] = (uint16_t)(R[3] - K[R[2] & 63]);
            R[2] = (uint16_t)(R[2] - K[R[1] & 63]);
            R[1] = (uint16_t)(R[1] - K[R[0] & 63]);
            R[0] = (uint16_t)(R[0] - K[R[3] & 63]);
        }
    }
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = (unsigned char)R[i];
        out[2 * i + 1] = (unsigned char)(R[i] >> 8);
    }
}

#undef VM_RC2_MIX
#undef VM_RC2_RMIX

} // namespace velmora
