// AES (FIPS 197): constant-time key expansion, the portable bitsliced block functions, and the
// run-time choice between them and the AES-NI kernels.
//
// Bitsliced layout: four blocks (64 bytes) are held as eight 64-bit planes; bit L of plane b is
// bit b of byte L of the 64 input bytes, so lanes 16*blk .. 16*blk+15 are the bytes of block
// blk in their FIPS 197 order (byte 4*c + r is row r of column c). SubBytes is the Boyar-
// Peralta circuit over the planes; ShiftRows and MixColumns move bits between lanes with
// shifts and masks. Nothing indexes memory by key or data.
#include "crypto/AesCore.h"

#include <atomic>
#include <cstring>

#include "crypto/AesNiKernels.h"

namespace velmora {
namespace aescore {

namespace {

// Implements AES twice behind one set of entry points: kernels using AES-NI, and portable code
// that runs four blocks at once as bit planes. expandKey makes the choice, records it in the key
// and prepares the round keys that path needs; the block and mode functions then follow the key's
// flag alone. The portable modes all go through cryptUpTo4, which converts bytes to planes, runs
// the rounds and converts back. IV and counter buffers are updated in place, so a message can be
// split over calls at block boundaries. This process-wide switch affects only keys expanded after
// it changes.
std::atomic<bool> g_hwAllowed(true);

inline uint64_t load64le(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Swapping on big-endian machines keeps byte L of the input at bits 8L to 8L+7, which the
    // plane layout depends on.
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void store64le(unsigned char *p, uint64_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, 8);
}

inline uint32_t load32be(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

inline void store32be(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// 8x8 bit-matrix transpose: bit 8r+c becomes bit 8c+r.
inline uint64_t transposeBits8(uint64_t x)
{
    uint64_t t;
    // Three masked swaps across the diagonal: single bits, then 2x2 groups, then 4x4 groups. For x
    // = 2 the first step gives t = 2 and x = 2 ^ 2 ^ 256 = 256, so bit 1 (row 0, column 1) has
    // moved to bit 8.
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x = x ^ t ^ (t << 28);
    return x;
}

// 8x8 byte-matrix transpose over eight words: byte b of w[i] becomes byte i of w[b].
inline void transposeBytes8(uint64_t w[8])
{
    // Exchanges 4-byte halves between words four apart, then 2-byte groups between words two
    // apart, then single bytes between neighbours. Byte 1 of w[0], for instance, ends up as byte 0
    // of w[1] in the last step.
    for (int i = 0; i < 4; ++i) {
        const uint64_t a = w[i], c = w[i + 4];
        w[i] = (a & 0x00000000FFFFFFFFULL) | (c << 32);
        w[i + 4] = (a >> 32) | (c & 0xFFFFFFFF00000000ULL);
    }
    for (int g = 0; g < 8; g += 4) {
        for (int i = g; i < g + 2; ++i) {
            const uint64_t a = w[i], c = w[i + 2];
            w[i] = (a & 0x0000FFFF0000FFFFULL) | ((c << 16) & 0xFFFF0000FFFF0000ULL);
            w[i + 2] = ((a >> 16) & 0x0000FFFF0000FFFFULL) | (c & 0xFFFF0000FFFF0000ULL);
        }
    }
    for (int i = 0; i < 8; i += 2) {
        const uint64_t a = w[i], c = w[i + 1];
        w[i] = (a & 0x00FF00FF00FF00FFULL) | ((c << 8) & 0xFF00FF00FF00FF00ULL);
        w[i + 1] = ((a >> 8) & 0x00FF00FF00FF00FFULL) | (c & 0xFF00FF00FF00FF00ULL);
    }
}

// 64 bytes to planes and back.
inline void toPlanes(const unsigned char *bytes64, uint64_t q[8])
{
    // The bit transpose puts bit b of eight neighbouring bytes into byte b of their word; the byte
    // transpose then collects byte b of all eight words in q[b]. Input byte 9 with value 0x04 thus
    // sets bit 9 of q[2].
    for (int i = 0; i < 8; ++i) q[i] = transposeBits8(load64le(bytes64 + 8 * i));
    transposeBytes8(q);
}

// Both transposes are their own inverses, so applying them in the opposite order undoes toPlanes.
// The planes in q are overwritten on the way.
inline void fromPlanes(uint64_t q[8], unsigned char *bytes64)
{
    transposeBytes8(q);
    for (int i = 0; i < 8; ++i) store64le(bytes64 + 8 * i, transposeBits8(q[i]));
}

// SubBytes on every lane: the S-box circuit of Boyar and Peralta (top linear layer, shared
// non-linear core, bottom linear layer). x0 is the most significant bit.
inline void subBytes(uint64_t q[8])
{
    // Planes are numbered from the least significant bit, the circuit from the most significant,
    // hence the reversed order here and when the results are stored.
    const uint64_t x0 = q[7], x1 = q[6], x2 = q[5], x3 = q[4], x4 = q[3], x5 = q[2], x6 = q[1], x7 = q[0];

    // Linear part: only XORs, preparing the sums of input bits that the AND gates below share.
    const uint64_t y14 = x3 ^ x5;
    const uint64_t y13 = x0 ^ x6;
    const uint64_t y9 = x0 ^ x3;
    const uint64_t y8 = x0 ^ x5;
    const uint64_t t0 = x1 ^ x2;
    const uint64_t y1 = t0 ^ x7;
    const uint64_t y4 = y1 ^ x3;
    const uint64_t y12 = y13 ^ y14;
    const uint64_t y2 = y1 ^ x0;
    const uint64_t y5 = y1 ^ x6;
    const uint64_t y3 = y5 ^ y8;
    const uint64_t t1 = x4 ^ y12;
    const uint64_t y15 = t1 ^ x5;
    const uint64_t y20 = t1 ^ x1;
    const uint64_t y6 = y15 ^ x7;
    const uint64_t y10 = y15 ^ t0;
    const uint64_t y11 = y20 ^ y9;
    const uint64_t y7 = x7 ^ y11;
    const uint64_t y17 = y10 ^ y11;
    const uint64_t y19 = y10 ^ y8;
    const uint64_t y16 = t0 ^ y11;
    const uint64_t y21 = y13 ^ y16;
    const uint64_t y18 = x0 ^ y16;

    // First layer of AND gates; it reduces each byte to the four bits t21 to t24.
    const uint64_t t2 = y12 & y15;
    const uint64_t t3 = y3 & y6;
    const uint64_t t4 = t3 ^ t2;
    const uint64_t t5 = y4 & x7;
    const uint64_t t6 = t5 ^ t2;
    const uint64_t t7 = y13 & y16;
    const uint64_t t8 = y5 & y1;
    const uint64_t t9 = t8 ^ t7;
    const uint64_t t10 = y2 & y7;
    const uint64_t t11 = t10 ^ t7;
    const uint64_t t12 = y9 & y11;
    const uint64_t t13 = y14 & y17;
    const uint64_t t14 = t13 ^ t12;
    const uint64_t t15 = y8 & y10;
    const uint64_t t16 = t15 ^ t12;
    const uint64_t t17 = t4 ^ t14;
    const uint64_t t18 = t6 ^ t16;
    const uint64_t t19 = t9 ^ t14;
    const uint64_t t20 = t11 ^ t16;
    const uint64_t t21 = t17 ^ y20;
    const uint64_t t22 = t18 ^ y19;
    const uint64_t t23 = t19 ^ y21;
    const uint64_t t24 = t20 ^ y18;

    // Inverts that 4-bit value in the smaller field. The result is t29, t33, t37 and t40, and zero
    // maps to zero as the S-box requires.
    const uint64_t t25 = t21 ^ t22;
    const uint64_t t26 = t21 & t23;
    const uint64_t t27 = t24 ^ t26;
    const uint64_t t28 = t25 & t27;
    const uint64_t t29 = t28 ^ t22;
    const uint64_t t30 = t23 ^ t24;
    const uint64_t t31 = t22 ^ t26;
    const uint64_t t32 = t31 & t30;
    const uint64_t t33 = t32 ^ t24;
    const uint64_t t34 = t23 ^ t33;
    const uint64_t t35 = t27 ^ t33;
    const uint64_t t36 = t24 & t35;
    const uint64_t t37 = t36 ^ t34;
    const uint64_t t38 = t27 ^ t36;
    const uint64_t t39 = t29 & t38;
    const uint64_t t40 = t25 ^ t39;

    // Multiplies the small inverse back with the prepared input sums, giving the products z0 to
    // z17.
    const uint64_t t41 = t40 ^ t37;
    const uint64_t t42 = t29 ^ t33;
    const uint64_t t43 = t29 ^ t40;
    const uint64_t t44 = t33 ^ t37;
    const uint64_t t45 = t42 ^ t41;
    const uint64_t z0 = t44 & y15;
    const uint64_t z1 = t37 & y6;
    const uint64_t z2 = t33 & x7;
    const uint64_t z3 = t43 & y16;
    const uint64_t z4 = t40 & y1;
    const uint64_t z5 = t29 & y7;
    const uint64_t z6 = t42 & y11;
    const uint64_t z7 = t45 & y17;
    const uint64_t z8 = t41 & y10;
    const uint64_t z9 = t44 & y12;
    const uint64_t z10 = t37 & y3;
    const uint64_t z11 = t33 & y4;
    const uint64_t z12 = t43 & y13;
    const uint64_t z13 = t40 & y5;
    const uint64_t z14 = t29 & y2;
    const uint64_t z15 = t42 & y9;
    const uint64_t z16 = t45 & y14;
    const uint64_t z17 = t41 & y8;

    // Combines the products by XOR into the output bits. The inversions in s1, s2, s6 and s7 add
    // the S-box constant 0x63, so an input byte of 0 becomes 0x63.
    const uint64_t t46 = z15 ^ z16;
    const uint64_t t47 = z10 ^ z11;
    const uint64_t t48 = z5 ^ z13;
    const uint64_t t49 = z9 ^ z10;
    const uint64_t t50 = z2 ^ z12;
    const uint64_t t51 = z2 ^ z5;
    const uint64_t t52 = z7 ^ z8;
    const uint64_t t53 = z0 ^ z3;
    const uint64_t t54 = z6 ^ z7;
    const uint64_t t55 = z16 ^ z17;
    const uint64_t t56 = z12 ^ t48;
    const uint64_t t57 = t50 ^ t53;
    const uint64_t t58 = z4 ^ t46;
    const uint64_t t59 = z3 ^ t54;
    const uint64_t t60 = t46 ^ t57;
    const uint64_t t61 = z14 ^ t57;
    const uint64_t t62 = t52 ^ t58;
    const uint64_t t63 = t49 ^ t58;
    const uint64_t t64 = z4 ^ t59;
    const uint64_t t65 = t61 ^ t62;
    const uint64_t t66 = z1 ^ t63;
    const uint64_t s0 = t59 ^ t63;
    const uint64_t s6 = t56 ^ ~t62;
    const uint64_t s7 = t48 ^ ~t60;
    const uint64_t t67 = t64 ^ t65;
    const uint64_t s3 = t53 ^ t66;
    const uint64_t s4 = t51 ^ t66;
    const uint64_t s5 = t47 ^ t65;
    const uint64_t s1 = t64 ^ ~s3;
    const uint64_t s2 = t55 ^ ~t67;

    q[7] = s0;
    q[6] = s1;
    q[5] = s2;
    q[4] = s3;
    q[3] = s4;
    q[2] = s5;
    q[1] = s6;
    q[0] = s7;
}

// The inverse of the S-box's affine step, b = rotl(s,1) ^ rotl(s,3) ^ rotl(s,6) ^ 0x05, on
// the planes (a rotation of the bits of a byte is a renumbering of the planes).
inline void invAffine(uint64_t q[8])
{
    // A separate array is needed because each result plane reads three source planes, some of
    // which would already be overwritten.
    uint64_t r[8];
    for (int i = 0; i < 8; ++i) r[i] = q[(i + 7) & 7] ^ q[(i + 5) & 7] ^ q[(i + 2) & 7];
    // Inverting planes 0 and 2 adds the constant 0x05. As a check, byte 0x63 gives 0xC6 ^ 0x1B ^
    // 0xD8 = 0x05, and the constant turns that into 0.
    r[0] = ~r[0];
    r[2] = ~r[2];
    for (int i = 0; i < 8; ++i) q[i] = r[i];
}

// InvSubBytes = invAffine, then the S-box, then invAffine (the S-box is the affine map after
// the field inverse, so undoing the affine map on both sides leaves the inverse S-box).
inline void invSubBytes(uint64_t q[8])
{
    invAffine(q);
    subBytes(q);
    invAffine(q);
}

// Multiplying a 16-bit lane mask by this repeats it for each of the four blocks.
const uint64_t kRep = 0x0001000100010001ULL;

inline uint64_t shiftRowsPlane(uint64_t x)
{
    // Byte r of column c comes from column c + r (mod 4), four lanes per column. In row 1, lanes
    // 1, 5 and 9 come from four lanes up (mask 0x0222) and lane 13 wraps round to lane 1 (mask
    // 0x2000). Masking after the shift drops bits that crossed in from a neighbouring block.
    return (x & (0x1111 * kRep)) | ((x >> 4) & (0x0222 * kRep)) | ((x << 12) & (0x2000 * kRep)) |
           ((x >> 8) & (0x0044 * kRep)) | ((x << 8) & (0x4400 * kRep)) | ((x >> 12) & (0x0008 * kRep)) |
           ((x << 4) & (0x8880 * kRep));
}

inline uint64_t invShiftRowsPlane(uint64_t x)
{
    // The same moves in the opposite direction: row 1 goes up by four lanes with lane 13 wrapping
    // to lane 1, row 2 is its own inverse, and row 3 goes down by four with lane 3 wrapping to
    // lane 15.
    return (x & (0x1111 * kRep)) | ((x << 4) & (0x2220 * kRep)) | ((x >> 12) & (0x0002 * kRep)) |
           ((x << 8) & (0x4400 * kRep)) | ((x >> 8) & (0x0044 * kRep)) | ((x << 12) & (0x8000 * kRep)) |
           ((x >> 4) & (0x0888 * kRep));
}

// Lane r of a column takes lane r+1 (mod 4) / r+2 (mod 4) of the same column.
inline uint64_t rotRows1(uint64_t x)
{
    // A column is one group of four bits, so this rotates each hexadecimal digit: lanes 1 to 3
    // move down by one and lane 0 wraps to lane 3.
    return ((x >> 1) & 0x7777777777777777ULL) | ((x << 3) & 0x8888888888888888ULL);
}

inline uint64_t rotRows2(uint64_t x)
{
    return ((x >> 2) & 0x3333333333333333ULL) | ((x << 2) & 0xCCCCCCCCCCCCCCCCULL);
}

// Multiplication by x (xtime) in GF(2^8) with the AES polynomial 0x11B, on the planes.
inline void xtimePlanes(const uint64_t t[8], uint64_t o[8])
{
    // The top bit shifted out is reduced by 0x1B, whose bits 0, 1, 3 and 4 are where t[7] is
    // added. The arrays must be distinct, since o[0] is written before t[0] is read.
    o[0] = t[7];
    o[1] = t[0] ^ t[7];
    o[2] = t[1];
    o[3] = t[2] ^ t[7];
    o[4] = t[3] ^ t[7];
    o[5] = t[4];
    o[6] = t[5];
    o[7] = t[6];
}

// out_r = 2 a_r ^ 3 a_{r+1} ^ a_{r+2} ^ a_{r+3} = xtime(t) ^ a_{r+1} ^ rot2(t), t = a_r ^ a_{r+1}.
inline void mixColumns(uint64_t q[8])
{
    uint64_t s1[8], t[8], x[8];
    for (int i = 0; i < 8; ++i) {
        s1[i] = rotRows1(q[i]);
        t[i] = q[i] ^ s1[i];
    }
    xtimePlanes(t, x);
    // For a column DB 13 53 45, row 0 has t = C8, xtime(t) = 8B, and 8B ^ 13 ^ (53 ^ 45) = 8E.
    for (int i = 0; i < 8; ++i) q[i] = x[i] ^ s1[i] ^ rotRows2(t[i]);
}

// InvMixColumns = MixColumns after a_r ^= 4 (a_r ^ a_{r+2}).
inline void invMixColumns(uint64_t q[8])
{
    uint64_t w[8], x1[8], x2[8];
    // The pre-step turns a_r into 5 a_r ^ 4 a_{r+2}. MixColumns then yields the inverse
    // coefficients: 2*5 ^ 4 = 14, 3*5 ^ 4 = 11, 2*4 ^ 5 = 13 and 3*4 ^ 5 = 9, with products taken
    // in the field.
    for (int i = 0; i < 8; ++i) w[i] = q[i] ^ rotRows2(q[i]);
    xtimePlanes(w, x1);
    xtimePlanes(x1, x2);
    for (int i = 0; i < 8; ++i) q[i] ^= x2[i];
    mixColumns(q);
}

inline void addRoundKey(uint64_t q[8], const uint64_t rk[8])
{
    for (int i = 0; i < 8; ++i) q[i] ^= rk[i];
}

// Encrypts the four blocks held in q under one key. The last round stands outside the loop because
// it has no MixColumns; round keys 0 to k.rounds are used, one more than there are rounds.
void encrypt4(const AesKey &k, uint64_t q[8])
{
    addRoundKey(q, k.sliced[0]);
    for (int r = 1; r < k.rounds; ++r) {
        subBytes(q);
        for (int i = 0; i < 8; ++i) q[i] = shiftRowsPlane(q[i]);
        mixColumns(q);
        addRoundKey(q, k.sliced[r]);
    }
    subBytes(q);
    for (int i = 0; i < 8; ++i) q[i] = shiftRowsPlane(q[i]);
    addRoundKey(q, k.sliced[k.rounds]);
}

// Undoes encrypt4 step by step with the same round keys in reverse order. Because the round key is
// added before invMixColumns, the plain encryption keys fit here and the transformed decryption
// schedule is not read.
void decrypt4(const AesKey &k, uint64_t q[8])
{
    addRoundKey(q, k.sliced[k.rounds]);
    for (int r = k.rounds - 1; r > 0; --r) {
        for (int i = 0; i < 8; ++i) q[i] = invShiftRowsPlane(q[i]);
        invSubBytes(q);
        addRoundKey(q, k.sliced[r]);
        invMixColumns(q);
    }
    for (int i = 0; i < 8; ++i) q[i] = invShiftRowsPlane(q[i]);
    invSubBytes(q);
    addRoundKey(q, k.sliced[0]);
}

// Up to four blocks through the bitsliced rounds.
void cryptUpTo4(const AesKey &k, bool encrypt, const unsigned char *in, unsigned char *out, size_t n)
{
    unsigned char buf[64];
    uint64_t q[8];
    // n must be 1 to 4. A full group skips the copy, while a shorter one is padded with zero lanes
    // whose results are dropped; one block costs as much as four. All input is in q before output
    // is written, so in and out may be the same buffer.
    if (n == 4) {
        toPlanes(in, q);
    } else {
        memset(buf, 0, sizeof(buf));
        memcpy(buf, in, n * 16);
        toPlanes(buf, q);
    }
    if (encrypt)
        encrypt4(k, q);
    else
        decrypt4(k, q);
    if (n == 4) {
        fromPlanes(q, out);
    } else {
        fromPlanes(q, buf);
        memcpy(out, buf, n * 16);
    }
    memset(buf, 0, sizeof(buf));
}

// Bytes of a 32-bit word through the circuit (lanes 0..3), for the key schedule.
uint32_t subWord(uint32_t w)
{
    uint64_t q[8];
    for (int b = 0; b < 8; ++b) {
        uint64_t v = 0;
        // Byte j of the word goes to lane j and its bit b to plane b. The other lanes are
        // substituted too, but are not read back.
        for (int j = 0; j < 4; ++j) v |= (uint64_t)((w >> (8 * j + b)) & 1) << j;
        q[b] = v;
    }
    subBytes(q);
    uint32_t r = 0;
    for (int b = 0; b < 8; ++b)
        for (int j = 0; j < 4; ++j) r |= (uint32_t)((q[b] >> j) & 1) << (8 * j + b);
    return r;
}

inline uint32_t xtimeByte(uint32_t b)
{
    // Subtracting the top bit from zero gives a mask of all ones or all zeros, so no branch
    // depends on the value. 0x80 becomes 0x1B and 0x57 becomes 0xAE. The argument must not exceed
    // 0xFF.
    return ((b << 1) ^ (0x1B & (0u - (b >> 7)))) & 0xFF;
}

// InvMixColumns of one column word (row 0 in the high byte), without tables.
uint32_t invMixColumnWord(uint32_t w)
{
    uint32_t a[4], x2[4], x4[4], x8[4];
    for (int r = 0; r < 4; ++r) {
        // Keeps a, 2a, 4a and 8a for each byte, so the products below need only XOR; 14a, for
        // example, is 8a ^ 4a ^ 2a.
        a[r] = (w >> (24 - 8 * r)) & 0xFF;
        x2[r] = xtimeByte(a[r]);
        x4[r] = xtimeByte(x2[r]);
        x8[r] = xtimeByte(x4[r]);
    }
    uint32_t out = 0;
    for (int r = 0; r < 4; ++r) {
        const int r1 = (r + 1) & 3, r2 = (r + 2) & 3, r3 = (r + 3) & 3;
        const uint32_t e = x8[r] ^ x4[r] ^ x2[r];           // 14 a_r
        const uint32_t b = x8[r1] ^ x2[r1] ^ a[r1];         // 11 a_{r+1}
        const uint32_t d = x8[r2] ^ x4[r2] ^ a[r2];         // 13 a_{r+2}
        const uint32_t n = x8[r3] ^ a[r3];                  //  9 a_{r+3}
        out |= (e ^ b ^ d ^ n) << (24 - 8 * r);
    }
    return out;
}

inline void xor16(unsigned char *d, const unsigned char *a, const unsigned char *b)
{
    for (int i = 0; i < 16; ++i) d[i] = (unsigned char)(a[i] ^ b[i]);
}

inline void incBe128(unsigned char *c)
{
    // The carry moves toward byte 0 and stops at the first byte that does not wrap: a tail of 00
    // FF becomes 01 00, and a counter of all FF returns to zero.
    for (int i = 15; i >= 0; --i)
        if (++c[i] != 0) break;
}

inline void incBe32(unsigned char *c)
{
    // Only bytes 12 to 15 count. FFFFFFFF wraps to zero with no carry into the first 12 bytes.
    uint32_t v = load32be(c + 12) + 1;
    store32be(c + 12, v);
}

// Portable modes over the bitsliced core.

void cbcEncryptPortable(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    unsigned char x[16];
    for (size_t i = 0; i < n; ++i) {
        // Each block needs the previous ciphertext, so only one of the four lanes can do useful
        // work per pass. The ciphertext is built in iv, which therefore holds the right chaining
        // value for the next block or call.
        xor16(x, in + 16 * i, iv);
        cryptUpTo4(k, true, x, iv, 1);
        memcpy(out + 16 * i, iv, 16);
    }
    memset(x, 0, sizeof(x));
}

// Decryption can use all four lanes, because the chaining values are ciphertext blocks that are
// already known.
void cbcDecryptPortable(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    unsigned char c[64], p[64];
    while (n) {
        const size_t m = n < 4 ? n : 4;
        // The ciphertext is copied first, since decrypting in place overwrites in while its blocks
        // are still needed as chaining values.
        memcpy(c, in, m * 16);
        cryptUpTo4(k, false, c, p, m);
        xor16(out, p, iv);
        for (size_t j = 1; j < m; ++j) xor16(out + 16 * j, p + 16 * j, c + 16 * (j - 1));
        memcpy(iv, c + 16 * (m - 1), 16);
        in += 16 * m;
        out += 16 * m;
        n -= m;
    }
    memset(p, 0, sizeof(p));
}

// Works on whole 16-byte segments. As each ciphertext block is the next cipher input, blocks are
// processed one at a time.
void cfbEncryptPortable(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    unsigned char ks[16];
    for (size_t i = 0; i < n; ++i) {
        cryptUpTo4(k, true, iv, ks, 1);
        xor16(iv, ks, in + 16 * i);
        memcpy(out + 16 * i, iv, 16);
    }
    memset(ks, 0, sizeof(ks));
}

// Uses the forward cipher, like CFB encryption. The cipher inputs are the IV followed by the
// ciphertext blocks before the last, all known in advance, so up to four run together.
void cfbDecryptPortable(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    unsigned char x[64], ks[64];
    while (n) {
        const size_t m = n < 4 ? n : 4;
        memcpy(x, iv, 16);
        memcpy(x + 16, in, (m - 1) * 16);
        // The old IV is already in x, so the register can take the last ciphertext block; this
        // must happen before the output is written, which may overwrite it.
        memcpy(iv, in + 16 * (m - 1), 16);
        cryptUpTo4(k, true, x, ks, m);
        for (size_t j = 0; j < m; ++j) xor16(out + 16 * j, ks + 16 * j, in + 16 * j);
        in += 16 * m;
        out += 16 * m;
        n -= m;
    }
    memset(ks, 0, sizeof(ks));
}

// The register is encrypted onto itself and is the keystream, independent of the data, so the same
// function encrypts and decrypts.
void ofbPortable(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        cryptUpTo4(k, true, iv, iv, 1);
        xor16(out + 16 * i, in + 16 * i, iv);
    }
}

// The counter layouts of the counter modes.
enum class CtrKind { Be32, Be128, Le64 };

// Counts in bytes 0 to 7 with the lowest byte first; a full count wraps to zero without touching
// bytes 8 to 15.
void incLe64(unsigned char *ctr)
{
    for (int i = 0; i < 8; ++i)
        if (++ctr[i] != 0)
            break;
}

// Generates keystream for up to four counter values per pass, so five blocks take a pass of four
// and one of one. The counter is copied before it is advanced: the first block uses the value
// passed in, and on return ctr holds the next unused value.
void ctrPortable(const AesKey &k, unsigned char *ctr, CtrKind kind, const unsigned char *in, unsigned char *out,
                 size_t n)
{
    unsigned char cb[64], ks[64];
    while (n) {
        const size_t m = n < 4 ? n : 4;
        for (size_t j = 0; j < m; ++j) {
            memcpy(cb + 16 * j, ctr, 16);
            if (kind == CtrKind::Be128)
                incBe128(ctr);
            else if (kind == CtrKind::Be32)
                incBe32(ctr);
            else
                incLe64(ctr);
        }
        cryptUpTo4(k, true, cb, ks, m);
        for (size_t j = 0; j < m; ++j) xor16(out + 16 * j, in + 16 * j, ks + 16 * j);
        in += 16 * m;
        out += 16 * m;
        n -= m;
    }
    memset(ks, 0, sizeof(ks));
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool hardwareAvailable()
{
    // The processor is asked once, on the first call, while the switch is read each time. Relaxed
    // order is enough because the flag guards no other data.
    static const bool cpu = aesni::cpuHasAesNi();
    return cpu && g_hwAllowed.load(std::memory_order_relaxed);
}

bool clmulAvailable()
{
    // Needs the AES instructions as well as carry-less multiplication, so true here implies the
    // processor half of hardwareAvailable.
    static const bool cpu = aesni::cpuHasAesNi() && aesni::cpuHasClmul();
    return cpu && g_hwAllowed.load(std::memory_order_relaxed);
}

// Keys that are already expanded keep the path recorded in them.
void setHardwareAllowed(bool allowed) { g_hwAllowed.store(allowed, std::memory_order_relaxed); }

bool hardwareAllowed() { return g_hwAllowed.load(std::memory_order_relaxed); }

void wipe(AesKey &k)
{
    // Writing through a volatile pointer keeps the compiler from dropping the stores when the key
    // is not used again. The round count is cleared too, so the key must be expanded again before
    // use.
    volatile unsigned char *p = reinterpret_cast<volatile unsigned char *>(&k);
    for (size_t i = 0; i < sizeof(AesKey); ++i) p[i] = 0;
}

void expandKey(const unsigned char *key, unsigned keyBytes, AesKey &k)
{
    static const uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                       0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};
    const bool hw = hardwareAvailable();
    k.hw = hw;
    // Lengths other than 24 and 32 are treated as 16, so callers have to check the length
    // themselves. 4, 6 or 8 key words give 10, 12 or 14 rounds and 44, 52 or 60 schedule words.
    const unsigned nk = keyBytes == 32 ? 8 : (keyBytes == 24 ? 6 : 4);
    k.rounds = (int)nk + 6;
    const unsigned total = 4 * (unsigned)(k.rounds + 1);
    for (unsigned i = 0; i < nk; ++i) k.encWords[i] = load32be(key + 4 * i);
    for (unsigned i = nk; i < total; ++i) {
        uint32_t t = k.encWords[i - 1];
        // Every nk-th word is rotated, substituted and given a round constant. Only 256-bit keys
        // (nk = 8) get the extra substitution halfway, at words 12, 20 and so on.
        const bool rot = i % nk == 0, sub = rot || (nk > 6 && i % nk == 4);
        if (rot) t = (t << 8) | (t >> 24);
        // The S-box acts on each byte alone, so the byte order of the word does not matter.
        if (sub) t = hw ? aesni::subWord(t) : subWord(t);
        // The constant sits in the high byte because words are loaded big-endian. The highest
        // index is reached with a 128-bit key, where word 40 uses entry 9, the last one.
        if (rot) t ^= kRcon[i / nk - 1];
        k.encWords[i] = k.encWords[i - nk] ^ t;
    }
    // Shorter schedules are zero-filled, so nothing from a previous longer key stays behind.
    for (unsigned i = total; i < 60; ++i) k.encWords[i] = 0;
    for (unsigned i = 0; i < 60; ++i) store32be(k.encBytes + 4 * i, k.encWords[i]);

    // Equivalent inverse cipher.
    const int nr = k.rounds;
    if (hw) {
        memset(k.decBytes, 0, sizeof(k.decBytes));
        aesni::inverseRoundKeys(k.encBytes, nr, k.decBytes);
        for (unsigned i = 0; i < 60; ++i) k.decWords[i] = load32be(k.decBytes + 4 * i);
    } else {
        // The decryption schedule runs backwards: its first and last round keys are the last and
        // first encryption keys unchanged, and those between pass through InvMixColumns.
        for (int c = 0; c < 4; ++c) {
            k.decWords[c] = k.encWords[4 * nr + c];
            k.decWords[4 * nr + c] = k.encWords[c];
        }
        for (int r = 1; r < nr; ++r)
            for (int c = 0; c < 4; ++c) k.decWords[4 * r + c] = invMixColumnWord(k.encWords[4 * (nr - r) + c]);
        for (unsigned i = total; i < 60; ++i) k.decWords[i] = 0;
        for (unsigned i = 0; i < 60; ++i) store32be(k.decBytes + 4 * i, k.decWords[i]);
    }

    // Bitsliced round keys for the portable code: each round key repeated in the four lanes.
    if (hw) {
        // A key expanded for hardware carries no bitsliced round keys, so it must not be passed to
        // the Portable functions directly.
        memset(k.sliced, 0, sizeof(k.sliced));
    } else {
        unsigned char rep[64];
        for (int r = 0; r <= nr; ++r) {
            // The four lanes hold four different blocks under one key, so each needs its own copy
            // of the round key.
            for (int j = 0; j < 4; ++j) memcpy(rep + 16 * j, k.encBytes + 16 * r, 16);
            toPlanes(rep, k.sliced[r]);
        }
        for (int r = nr + 1; r < 15; ++r) memset(k.sliced[r], 0, sizeof(k.sliced[r]));
        memset(rep, 0, sizeof(rep));
    }
}

unsigned char sboxCt(unsigned char x)
{
    // The zero bytes of the word are substituted as well, and the mask discards them.
    return (unsigned char)(subWord(x) & 0xFF);
}

// Runs the value through lane 0 only. The inversions in the circuit set bits in the unused lanes,
// which is why each plane is masked with 1 when the byte is put together.
unsigned char invSboxCt(unsigned char x)
{
    uint64_t q[8];
    for (int b = 0; b < 8; ++b) q[b] = (x >> b) & 1;
    invSubBytes(q);
    unsigned r = 0;
    for (int b = 0; b < 8; ++b) r |= (unsigned)(q[b] & 1) << b;
    return (unsigned char)r;
}

// Splits the input into groups of up to four, so six blocks take a pass of four and a pass of two.
// It needs a key expanded with hw false, and n = 0 writes nothing.
void encryptBlocksPortable(const AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    while (n) {
        const size_t m = n < 4 ? n : 4;
        cryptUpTo4(k, true, in, out, m);
        in += 16 * m;
        out += 16 * m;
        n -= m;
    }
}

// Same grouping and the same condition on the key as for encryption.
void decryptBlocksPortable(const AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    while (n) {
        const size_t m = n < 4 ? n : 4;
        cryptUpTo4(k, false, in, out, m);
        in += 16 * m;
        out += 16 * m;
        n -= m;
    }
}

// Dispatches on the flag stored in the key, not on the current switch, so the path always matches
// the round keys that were prepared. The mode functions below do the same.
void encryptBlocks(const AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::encryptBlocks(k, in, out, n);
    else
        encryptBlocksPortable(k, in, out, n);
}

void decryptBlocks(const AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::decryptBlocks(k, in, out, n);
    else
        decryptBlocksPortable(k, in, out, n);
}

// On the portable path iv ends as the last ciphertext block, and with n = 0 it is left unchanged.
void cbcEncrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::cbcEncrypt(k, iv, in, out, n);
    else
        cbcEncryptPortable(k, iv, in, out, n);
}

void cbcDecrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::cbcDecrypt(k, iv, in, out, n);
    else
        cbcDecryptPortable(k, iv, in, out, n);
}

void cfbEncrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::cfbEncrypt(k, iv, in, out, n);
    else
        cfbEncryptPortable(k, iv, in, out, n);
}

void cfbDecrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::cfbDecrypt(k, iv, in, out, n);
    else
        cfbDecryptPortable(k, iv, in, out, n);
}

// Serves both directions, since the data is only combined by XOR with the keystream.
void ofbCrypt(const AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::ofbCrypt(k, iv, in, out, n);
    else
        ofbPortable(k, iv, in, out, n);
}

// All 16 bytes form the counter, so a carry can reach byte 0, unlike in ctr32.
void ctr128(const AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::ctr128(k, ctr, in, out, n);
    else
        ctrPortable(k, ctr, CtrKind::Be128, in, out, n);
}

// Only the last four bytes count, so the first twelve stay fixed over the whole message.
void ctr32(const AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::ctr32(k, ctr, in, out, n);
    else
        ctrPortable(k, ctr, CtrKind::Be32, in, out, n);
}

// The counter is the first eight bytes in little-endian order; the last eight stay as the caller
// set them.
void ctrLe64(const AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out, size_t n)
{
    if (k.hw)
        aesni::ctrLe64(k, ctr, in, out, n);
    else
        ctrPortable(k, ctr, CtrKind::Le64, in, out, n);
}

} // namespace aescore
} // namespace velmora
