// DES and triple DES (see Des.h).
//
// The round function is table-driven: the expansion E is a rotation and eight 6-bit windows
// of the right half, and each window, XORed with its round-key group, indexes a table that
// holds the S-box output already moved by the permutation P. The initial and final
// permutations run as eight byte-indexed table lookups. The tables are derived from the
// standard's S-boxes and permutations once, on first use.
#include "crypto/Des.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Encrypts and decrypts single 8-byte blocks with DES or three-stage triple DES. A key is first
// expanded into the object's round keys, and a flag set with it decides which of the two forms
// later blocks take. Each block is loaded as a big-endian word, permuted, split into halves, run
// through 16 or 48 rounds and permuted back. Round keys belong to each object, while the lookup
// tables built from the constants below are one read-only set for all objects. A key must be set
// before the first block.
const unsigned char kS[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11,
     9, 5, 3, 8, 4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7,
     5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10,
     6, 9, 11, 5, 0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2,
     11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14,
     12, 11, 15, 1, 13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7,
     4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12,
     1, 10, 14, 9, 10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8,
     9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10,
     3, 9, 8, 6, 4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13,
     6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14,
     0, 11, 3, 8, 9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10,
     11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12,
     2, 15, 8, 6, 1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7,
     9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11,
     0, 14, 9, 2, 7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13,
     15, 12, 9, 0, 3, 5, 6, 11},
};

// Bit positions count from 1 at the most significant bit, as the standard writes them.
const unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Entry k names the input bit that becomes output bit k + 1: the leading 16 moves bit 16 of the
// S-box output to bit 1.
const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries fill the half C and the other 28 fill D. No multiple of 8 occurs, which is
// why parity bits have no effect.
const unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Positions run over C and D joined: the first 24 entries lie in 1..28 and so draw on C, the last
// 24 lie in 29..56 and draw on D.
const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so after the last round both 28-bit halves are back at their starting
// position.
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

struct DesTables {
    uint32_t sp[8][64];    // S-box g at window value x, moved by P
    uint64_t ip[8][256];   // initial permutation by input byte
    uint64_t fp[8][256];   // final permutation by input byte

    DesTables()
    {
        // The ip and fp entries are built up by OR and need a zero start. Clearing the whole
        // object is possible because it holds nothing but integer arrays.
        memset(this, 0, sizeof(*this));
        for (int g = 0; g < 8; ++g) {
            for (int x = 0; x < 64; ++x) {
                // The outer two bits of the window choose the row and the inner four the column.
                // For x = 27 (011011) that is row 1, column 13, where the first box holds 5.
                const int row = ((x >> 4) & 2) | (x & 1);
                const int col = (x >> 1) & 15;
                // Box 0 fills the top four bits and box 7 the lowest four, so the 5 of the example
                // becomes 0x50000000 before P is applied.
                const uint32_t s = (uint32_t)kS[g][row * 16 + col] << (28 - 4 * g);
                uint32_t p = 0;
                for (int k = 0; k < 32; ++k)
                    if (s & (1u << (32 - kP[k]))) p |= 1u << (31 - k);
                sp[g][x] = p;
            }
        }
        unsigned char fpPos[64];
        // Inverts kIP by swapping position and value: kIP[39] is 1, so fpPos[0] becomes 40.
        for (int k = 0; k < 64; ++k) fpPos[kIP[k] - 1] = (unsigned char)(k + 1);  // FP = IP^-1
        for (int k = 0; k < 64; ++k) {
            const int bi = kIP[k] - 1, bf = fpPos[k] - 1;
            for (int v = 0; v < 256; ++v) {
                // Finds the byte and the mask of the input bit that feeds output bit k + 1. For k
                // = 0, bi is 57, so byte 7 with mask 0x40 sets the top output bit.
                if (v & (0x80 >> (bi % 8))) ip[bi / 8][v] |= 1ull << (63 - k);
                if (v & (0x80 >> (bf % 8))) fp[bf / 8][v] |= 1ull << (63 - k);
            }
        }
    }
};

// A function-local static is built on the first call, and C++ guarantees that concurrent first
// callers wait until it is complete.
const DesTables &tables()
{
    static const DesTables t;
    return t;
}

// A permutation moves each bit independently, so the contributions of the eight bytes can be
// looked up separately and joined by OR. Byte 0 is the most significant one, matching loadBe64.
inline uint64_t permute(const uint64_t t[8][256], uint64_t x)
{
    uint64_t r = 0;
    for (int j = 0; j < 8; ++j) r |= t[j][(x >> (56 - 8 * j)) & 0xFF];
    return r;
}

inline uint64_t loadBe64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

inline void storeBe64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}

// The 16 rounds on the halves after IP (no IP/FP), with the round keys in the given order.
inline void rounds(const DesTables &t, const unsigned char ks[16][8], bool decrypt, uint32_t &L, uint32_t &R)
{
    // Decryption is the same network with the round keys taken from last to first.
    for (int r = 0; r < 16; ++r) {
        const unsigned char *k = ks[decrypt ? 15 - r : r];
        // 34-bit string R32 R1 .. R32 R1: window g is bits 4g .. 4g + 5.
        const uint64_t v = ((uint64_t)(R & 1) << 33) | ((uint64_t)R << 1) | (R >> 31);
        uint32_t f = 0;
        // Neighbouring windows share two bits, hence steps of 4 with a 6-bit mask. For R = 1, v is
        // 0x200000002: window 0 reads 0x20, window 7 reads 2 and the rest read 0. The boxes fill
        // disjoint output bits, so OR joins them.
        for (int g = 0; g < 8; ++g) f |= t.sp[g][((v >> (28 - 4 * g)) & 0x3F) ^ k[g]];
        const uint32_t n = L ^ f;
        L = R;
        R = n;
    }
    // Undo the last exchange.
    const uint32_t tmp = L;
    // With the halves in this order, the result can go straight into another call, which
    // des3_crypt relies on between its stages.
    L = R;
    R = tmp;
}

} // namespace

_vmCryptDes::_vmCryptDes() : m_triple(false)
{
    m_cryptAlgorithm = 7;
    m_cryptName.append("des");
    m_blockSize = 8;
    m_chunkSize = 8;
    memset(m_ks, 0, sizeof(m_ks));
}

// The round keys consist of bits of the DES key, so they are wiped like the key itself.
_vmCryptDes::~_vmCryptDes() { DataBuffer::secureZero(m_ks, sizeof(m_ks)); }

_vmCryptDes *_vmCryptDes::createNewObject() { return new (std::nothrow) _vmCryptDes(); }

void _vmCryptDes::des_main_ks(const unsigned char key[8], unsigned char ks[16][8])
{
    const uint64_t k = loadBe64(key);
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        // Table positions count from 1 at the top bit, so position 57 is read with a shift of 7.
        c = (c << 1) | (uint32_t)((k >> (64 - kPC1[i])) & 1);
        d = (d << 1) | (uint32_t)((k >> (64 - kPC1[28 + i])) & 1);
    }
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < kShifts[r]; ++s) {
            // Rotates within 28 bits: the top bit, bit 27, returns at bit 0, and the mask drops
            // what moved into bit 28.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const uint64_t cd = ((uint64_t)c << 28) | d;  // bit 1 = bit 55 of cd
        for (int g = 0; g < 8; ++g) {
            unsigned char w = 0;
            // Collects six bits, first one highest, in the same bit order as the windows in
            // rounds, so the two can be XORed directly.
            for (int b = 0; b < 6; ++b) w = (unsigned char)((w << 1) | ((cd >> (56 - kPC2[6 * g + b])) & 1));
            ks[r][g] = w;
        }
    }
}

void _vmCryptDes::setDesKey(const unsigned char key[8])
{
    des_main_ks(key, m_ks[0]);
    m_triple = false;
}

void _vmCryptDes::setDes3_2keys(const unsigned char key[16])
{
    des_main_ks(key, m_ks[0]);
    des_main_ks(key + 8, m_ks[1]);
    // K3 = K1 is stored as a full third schedule, so des3_crypt needs no special case for two
    // keys.
    memcpy(m_ks[2], m_ks[0], sizeof(m_ks[0]));
    m_triple = true;
}

void _vmCryptDes::setDes3_3keys(const unsigned char key[24])
{
    des_main_ks(key, m_ks[0]);
    des_main_ks(key + 8, m_ks[1]);
    des_main_ks(key + 16, m_ks[2]);
    m_triple = true;
}

// The form follows keyBits, not the size of the key. An 8-byte key with keyBits 128 is keyed as
// two-key triple DES whose second key is all zero bytes.
bool _vmCryptDes::des_prepareKey(DataBuffer &key, int keyBits, LogBase &)
{
    unsigned char area[24];
    memset(area, 0, sizeof(area));
    unsigned int n = key.getSize();
    // Caps the copy at the size of area; key bytes after the 24th are ignored.
    if (n > 24) n = 24;
    if (n) memcpy(area, key.getData2(), n);
    if (keyBits < 112)
        setDesKey(area);
    else if (keyBits < 168)
        setDes3_2keys(area);
    else
        setDes3_3keys(area);
    DataBuffer::secureZero(area, sizeof(area));
    // Each keying takes a new serial, so material remembered under an earlier serial can be told
    // from that of the present key.
    m_keySerial = newKeySerial();
    return true;
}

// The encrypt flag is unused because one set of round keys serves both directions.
bool _vmCryptDes::_initCrypt(bool, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log)
{
    LogContextExitor lce(log, "initCrypt_des");
    des_prepareKey(settings.m_secretKey, settings.m_keyLength, log);
    if (ctx && (settings.m_cipherMode == 3 || settings.m_cipherMode == 4))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 8);
    return true;
}

// The whole input is read before anything is written, so in and out may be the same block.
void _vmCryptDes::des_crypt(bool encrypt, const unsigned char *in, unsigned char *out) const
{
    const DesTables &t = tables();
    const uint64_t x = permute(t.ip, loadBe64(in));
    uint32_t L = (uint32_t)(x >> 32), R = (uint32_t)x;
    rounds(t, m_ks[0], !encrypt, L, R);
    storeBe64(out, permute(t.fp, ((uint64_t)L << 32) | R));
}

void _vmCryptDes::des3_crypt(bool encrypt, const unsigned char *in, unsigned char *out) const
{
    const DesTables &t = tables();
    const uint64_t x = permute(t.ip, loadBe64(in));
    uint32_t L = (uint32_t)(x >> 32), R = (uint32_t)x;
    // FP followed by IP between the stages cancels out, so the halves pass straight on.
    if (encrypt) {
        // The flag passed to rounds is the direction of that stage, so the middle stage runs
        // opposite to the outer two. With K1 = K2 the first two stages cancel, leaving single DES
        // under K3.
        rounds(t, m_ks[0], false, L, R);
        rounds(t, m_ks[1], true, L, R);
        rounds(t, m_ks[2], false, L, R);
    } else {
        // Undoes the stages in reverse order, each with its direction flipped.
        rounds(t, m_ks[2], true, L, R);
        rounds(t, m_ks[1], false, L, R);
        rounds(t, m_ks[0], true, L, R);
    }
    storeBe64(out, permute(t.fp, ((uint64_t)L << 32) | R));
}

void _vmCryptDes::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    if (m_triple)
        des3_crypt(true, in, out);
    else
        des_crypt(true, in, out);
}

void _vmCryptDes::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    if (m_triple)
        des3_crypt(false, in, out);
    else
        des_crypt(false, in, out);
}

} // namespace velmora
