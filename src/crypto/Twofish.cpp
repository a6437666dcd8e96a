// Twofish (see Twofish.h).
//
// The fixed permutations q0 and q1 are built from their 4-bit tables, and the MDS and RS
// multiplications are done over GF(2^8) with the designers' polynomials (x^8 + x^6 + x^5 +
// x^3 + 1 for MDS, x^8 + x^6 + x^3 + x^2 + 1 for RS). The fixed tables (q0, q1 and the MDS
// columns) are derived once, on first use.
#include "crypto/Twofish.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Four 4-bit substitution tables for each of the two permutations. The first index picks q0 or q1,
// the second the table in the order the TwofishTables constructor applies them. They are read only
// while the 256-entry q tables are built.
const unsigned char kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}},
};

const unsigned char kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

const unsigned char kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                 {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                 {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                 {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Shift-and-add multiplication in which poly carries the x^8 bit, so the XOR clears the overflow
// and x stays below 0x100 after every step. With poly 0x169, 0x80 times 2 shifts to 0x100 and
// reduces to 0x69. The run time depends on b.
unsigned char gfMul(unsigned char a, unsigned char b, unsigned int poly)
{
    unsigned int r = 0, x = a;
    while (b) {
        if (b & 1) r ^= x;
        b >>= 1;
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return (unsigned char)r;
}

inline unsigned char ror4(unsigned char x) { return (unsigned char)(((x >> 1) | (x << 3)) & 15); }

struct TwofishTables {
    unsigned char q[2][256];
    uint32_t mds[4][256];  // column j of MDS times y, as a little-endian word

    // Builds q before mds, though neither needs the other; both depend only on constants, so one
    // instance serves every key.
    TwofishTables()
    {
        for (int t = 0; t < 2; ++t) {
            for (int x = 0; x < 256; ++x) {
                // Two rounds of mixing the nibbles and substituting them, with the halves swapped
                // on output. For t = 0 and x = 0: a1 = b1 = 0, a2 = 8, b2 = 0xE, a3 = 6, b3 = 0xF,
                // a4 = 9, b4 = 0xA, so q[0][0] is 0xA9.
                const unsigned char a0 = (unsigned char)(x >> 4), b0 = (unsigned char)(x & 15);
                const unsigned char a1 = a0 ^ b0, b1 = (unsigned char)(a0 ^ ror4(b0) ^ ((8 * a0) & 15));
                const unsigned char a2 = kQt[t][0][a1], b2 = kQt[t][1][b1];
                const unsigned char a3 = a2 ^ b2, b3 = (unsigned char)(a2 ^ ror4(b2) ^ ((8 * a2) & 15));
                const unsigned char a4 = kQt[t][2][a3], b4 = kQt[t][3][b3];
                q[t][x] = (unsigned char)(16 * b4 + a4);
            }
        }
        for (int j = 0; j < 4; ++j) {
            for (int y = 0; y < 256; ++y) {
                uint32_t w = 0;
                // Row i lands in byte i, so one lookup gives a whole matrix column product: for j
                // = 0 and y = 1 the word is 0xEFEF5B01. XORing the four column words completes the
                // matrix multiplication.
                for (int i = 0; i < 4; ++i) w |= (uint32_t)gfMul(kMds[i][j], (unsigned char)y, 0x169) << (8 * i);
                mds[j][y] = w;
            }
        }
    }
};

const TwofishTables &tables()
{
    // A function-local static is initialized once even when several threads arrive together, and
    // is only read afterwards.
    static const TwofishTables t;
    return t;
}

// Both rotations need n from 1 to 31, because n = 0 would shift a 32-bit value by 32, which is
// undefined.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t ror(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

inline uint32_t load32(const unsigned char *p)
{
    // Assembling the word byte by byte gives the same little-endian value on every host and needs
    // no alignment of p.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void store32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

inline unsigned char byteOf(uint32_t w, int i) { return (unsigned char)(w >> (8 * i)); }

// The q-box chain of h for byte position j of x under the key words L[0..k-1] (without MDS).
unsigned char hByte(const TwofishTables &t, int j, unsigned char y, const uint32_t *L, int k)
{
    const unsigned char *q0 = t.q[0], *q1 = t.q[1];
    // Key words are consumed from the highest index down to L[0]. A 256-bit key (k = 4) passes
    // through both this step and the next, a 192-bit key only through the next, and a 128-bit key
    // goes straight to the switch.
    if (k == 4) {
        static const int first[4] = {1, 0, 0, 1};
        y = (unsigned char)(t.q[first[j]][y] ^ byteOf(L[3], j));
    }
    if (k >= 3) {
        static const int second[4] = {1, 1, 0, 0};
        y = (unsigned char)(t.q[second[j]][y] ^ byteOf(L[2], j));
    }
    switch (j) {
    case 0: return q1[q0[q0[y] ^ byteOf(L[1], 0)] ^ byteOf(L[0], 0)];
    case 1: return q0[q0[q1[y] ^ byteOf(L[1], 1)] ^ byteOf(L[0], 1)];
    case 2: return q1[q1[q0[y] ^ byteOf(L[1], 2)] ^ byteOf(L[0], 2)];
    default: return q0[q1[q1[y] ^ byteOf(L[1], 3)] ^ byteOf(L[0], 3)];
    }
}

// The h function: the q-box chains, then the MDS matrix.
uint32_t h_func(const TwofishTables &t, uint32_t x, const uint32_t *L, int k)
{
    uint32_t z = 0;
    for (int j = 0; j < 4; ++j) z ^= t.mds[j][hByte(t, j, byteOf(x, j), L, k)];
    return z;
}

} // namespace

_vmCryptTwofish::_vmCryptTwofish() : m_keyed(false)
{
    m_cryptAlgorithm = 4;
    m_cryptName.append("twofish");
    m_blockSize = 16;
    m_chunkSize = 16;
    memset(m_S, 0, sizeof(m_S));
    memset(m_K, 0, sizeof(m_K));
}

_vmCryptTwofish::~_vmCryptTwofish()
{
    DataBuffer::secureZero(m_S, sizeof(m_S));
    DataBuffer::secureZero(m_K, sizeof(m_K));
}

_vmCryptTwofish *_vmCryptTwofish::createNewObject() { return new (std::nothrow) _vmCryptTwofish(); }

// Computes the whole key schedule: m_K for whitening and rounds, m_S for the key-dependent
// lookups. A null key or a length other than 16, 24 or 32 returns false before anything is
// changed, so an earlier key stays in force.
bool _vmCryptTwofish::setKey(const unsigned char *key, unsigned int keyBytes)
{
    if (!key || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) return false;
    const TwofishTables &t = tables();
    const int k = (int)keyBytes / 8;
    uint32_t Me[4], Mo[4], S[4];
    for (int i = 0; i < k; ++i) {
        // Even-numbered key words go to Me and odd ones to Mo. With a 16-byte key, k is 2, Me
        // takes the words at bytes 0 and 8, and Mo those at 4 and 12.
        Me[i] = load32(key + 8 * i);
        Mo[i] = load32(key + 8 * i + 4);
        // S_i from the RS code over the 8 key bytes of this 64-bit word; S is used reversed.
        uint32_t s = 0;
        for (int r = 0; r < 4; ++r) {
            unsigned char acc = 0;
            for (int c = 0; c < 8; ++c) acc ^= gfMul(kRs[r][c], key[8 * i + c], 0x14D);
            s |= (uint32_t)acc << (8 * r);
        }
        S[k - 1 - i] = s;
    }
    const uint32_t rho = 0x01010101;
    // Multiplying by rho repeats the index in all four bytes; the largest, 39, gives 0x27272727
    // without a carry. The sums wrap modulo 2^32 by design.
    for (int i = 0; i < 20; ++i) {
        const uint32_t A = h_func(t, (uint32_t)(2 * i) * rho, Me, k);
        const uint32_t B = rol(h_func(t, (uint32_t)(2 * i + 1) * rho, Mo, k), 8);
        m_K[2 * i] = A + B;
        m_K[2 * i + 1] = rol(A + 2 * B, 9);
    }
    for (int j = 0; j < 4; ++j) {
        // Folds the key words S and the MDS column into one table per byte position, so a block
        // needs four lookups and three XORs where h_func would walk the full chain.
        for (int x = 0; x < 256; ++x) m_S[j][x] = t.mds[j][hByte(t, j, (unsigned char)x, S, k)];
    }
    // These locals hold key material or values derived from it, so they are wiped before the stack
    // is reused.
    DataBuffer::secureZero(Me, sizeof(Me));
    DataBuffer::secureZero(Mo, sizeof(Mo));
    DataBuffer::secureZero(S, sizeof(S));
    m_keyed = true;
    m_keySerial = newKeySerial();
    return true;
}

bool _vmCryptTwofish::_initCrypt(bool, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log)
{
    LogContextExitor lce(log, "initCrypt_twofish");
    int bits = settings.m_keyLength;
    // Rounds the requested length up to a supported one and stores it back: 160 becomes 192 and
    // then needs 24 key bytes, while anything above 192 becomes 256. Longer key material is
    // accepted, but only its first bits / 8 bytes are used.
    bits = bits > 192 ? 256 : (bits <= 128 ? 128 : 192);
    settings.m_keyLength = bits;
    if (settings.m_secretKey.getSize() < (unsigned int)bits / 8) {
        log.LogError("Not enough key material for twofish.");
        return false;
    }
    setKey(settings.m_secretKey.getData2(), (unsigned int)bits / 8);
    // Only modes 3 and 4 start the counter from the IV, and a null ctx just keys the cipher. The
    // direction argument is unnamed because both directions share one schedule.
    if (ctx && (settings.m_cipherMode == 3 || settings.m_cipherMode == 4))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 16);
    return true;
}

#define VM_TF_G0(x) (m_S[0][(x)&0xFF] ^ m_S[1][((x) >> 8) & 0xFF] ^ m_S[2][((x) >> 16) & 0xFF] ^ m_S[3][(x) >> 24])
// Equals VM_TF_G0 of x rotated left by 8, with the rotation absorbed into the choice of bytes.
#define VM_TF_G1(x) (m_S[0][(x) >> 24] ^ m_S[1][(x)&0xFF] ^ m_S[2][((x) >> 8) & 0xFF] ^ m_S[3][((x) >> 16) & 0xFF])

void _vmCryptTwofish::encryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint32_t a = load32(in) ^ m_K[0], b = load32(in + 4) ^ m_K[1];
    uint32_t c = load32(in + 8) ^ m_K[2], d = load32(in + 12) ^ m_K[3];
    // Each pass does two rounds and swaps the roles of the word pairs instead of moving them.
    // Subkeys 8 to 39 are used here, 0 to 3 before the loop and 4 to 7 after it.
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = VM_TF_G0(a), t1 = VM_TF_G1(b);
        c = ror(c ^ (t0 + t1 + m_K[2 * r + 8]), 1);
        d = rol(d, 1) ^ (t0 + 2 * t1 + m_K[2 * r + 9]);
        t0 = VM_TF_G0(c);
        t1 = VM_TF_G1(d);
        a = ror(a ^ (t0 + t1 + m_K[2 * r + 10]), 1);
        b = rol(b, 1) ^ (t0 + 2 * t1 + m_K[2 * r + 11]);
    }
    // Writing c and d first undoes the swap of the last round, and decryptOneBlock loads the words
    // in this same order. The input was fully read beforehand, so in and out may be the same
    // block.
    store32(out, c ^ m_K[4]);
    store32(out + 4, d ^ m_K[5]);
    store32(out + 8, a ^ m_K[6]);
    store32(out + 12, b ^ m_K[7]);
}

void _vmCryptTwofish::decryptOneBlock(const unsigned char *in, unsigned char *out)
{
    uint32_t c = load32(in) ^ m_K[4], d = load32(in + 4) ^ m_K[5];
    uint32_t a = load32(in + 8) ^ m_K[6], b = load32(in + 12) ^ m_K[7];
    // Runs the rounds backwards. a and b are restored first, because encryption computed them last
    // from the c and d still at hand, and each rotation is inverted on the opposite side of its
    // XOR.
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = VM_TF_G0(c), t1 = VM_TF_G1(d);
        a = rol(a, 1) ^ (t0 + t1 + m_K[2 * r + 10]);
        b = ror(b ^ (t0 + 2 * t1 + m_K[2 * r + 11]), 1);
        t0 = VM_TF_G0(a);
        t1 = VM_TF_G1(b);
        c = rol(c, 1) ^ (t0 + t1 + m_K[2 * r + 8]);
        d = ror(d ^ (t0 + 2 * t1 + m_K[2 * r + 9]), 1);
    }
    store32(out, a ^ m_K[0]);
    store32(out + 4, b ^ m_K[1]);
    store32(out + 8, c ^ m_K[2]);
    store32(out + 12, d ^ m_K[3]);
}

#undef VM_TF_G0
#undef VM_TF_G1

} // namespace velmora
