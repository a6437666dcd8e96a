/*
 * Computes the RIPEMD digests of 128, 160, 256 and 320 bits. Each compression function runs a left
 * and a right line of rounds over one 64-byte block, sharing the tables and round templates, and
 * adds the result into the chaining words. The classes wrap these functions as streaming hashes:
 * initialize, process as often as needed, then finalize, with m_h, m_block, m_fill and m_count
 * carrying the state between calls. After finalize, initialize must run before another message is
 * hashed. The one-shot methods make that whole sequence themselves and so discard a hash in
 * progress on the same object.
 */
#include "crypto/Ripemd.h"

#include <cstring>
#include <new>

#include "crypto/DigestCommon.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace digest {

namespace {

// Message word order of the left and right lines, five rounds of sixteen steps.
const unsigned char kRL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 7,  4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2, 14, 11, 8,  3,  10, 14, 4,  9, 15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3, 7, 15, 14, 5,  6,  2,  4,  0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Each group of sixteen is a permutation of 0..15, so a round uses each message word once. Round r
// starts at index 16 * r, which does not line up with the source rows: round 1 starts at the
// seventeenth value, 6. The four-round forms read only the first 64 entries.
const unsigned char kRR[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7, 0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1, 2, 15, 5,  1,  3,  7,  14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2, 13, 9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Rotation amounts of the left and right lines.
const unsigned char kSL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
// Read at the same index as kRR, so the two tables must stay in step. The amounts lie in 5..15, so
// a rotation by 0 or 32 does not arise.
const unsigned char kSR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

// Shared by both forms; the four-round lines stop before the fifth constant.
const uint32_t kKL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
// Right-line constants of the five-round (160/320) and four-round (128/256) forms.
const uint32_t kKR5[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};
// A separate table is needed because the last right-hand round adds zero in both forms, and that
// is round 3 here but round 4 in kKR5.
const uint32_t kKR4[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The bitwise function of a round. In case 1 the bits of x choose between y and z, in case 3 the
// bits of z choose between x and y. The default stands for index 4, which only the five-round
// forms reach.
inline uint32_t fr(unsigned int j, uint32_t x, uint32_t y, uint32_t z)
{
    switch (j) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// The 16 steps of one round of a five-round line, the five registers renamed per step.
template <bool Right>
inline void round5(unsigned int round, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e, const uint32_t *x)
{
    // The right line takes the functions in reverse order: in round 0 the left line uses function
    // 0 and the right line function 4.
    const unsigned int fj = Right ? 4 - round : round;
    const uint32_t k = Right ? kKR5[round] : kKL[round];
    const unsigned char *r = Right ? kRR : kRL;
    const unsigned char *s = Right ? kSR : kSL;
    // i runs over the whole 80-entry tables, so round 2 covers steps 32 to 47.
    for (unsigned int i = 16 * round; i < 16 * round + 16; ++i) {
        // t must be computed before the registers move, since it needs the old a and e. The values
        // themselves are shifted along, so after sixteen steps each variable again holds the
        // register it is named for, and callers can swap or add registers by name between rounds.
        uint32_t t = rotl32(a + fr(fj, b, c, d) + x[r[i]] + k, s[i]) + e;
        a = e;
        e = d;
        d = rotl32(c, 10);
        c = b;
        b = t;
    }
}

// The four-register counterpart of round5: no e is added after the rotation, and c moves to d
// without the extra rotation by 10. With 3 - round the right line starts at function 3 and ends at
// function 0.
template <bool Right>
inline void round4(unsigned int round, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, const uint32_t *x)
{
    const unsigned int fj = Right ? 3 - round : round;
    const uint32_t k = Right ? kKR4[round] : kKL[round];
    const unsigned char *r = Right ? kRR : kRL;
    const unsigned char *s = Right ? kSR : kSL;
    for (unsigned int i = 16 * round; i < 16 * round + 16; ++i) {
        uint32_t t = rotl32(a + fr(fj, b, c, d) + x[r[i]] + k, s[i]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
}

// Reads exactly 64 bytes as little-endian words: the bytes 01 02 00 00 become 0x00000201.
inline void loadBlock(uint32_t x[16], const unsigned char *block)
{
    for (int i = 0; i < 16; ++i) x[i] = loadLe32(block + 4 * i);
}

} // namespace

// Both lines start from the same chaining value and run independently over the same words; they
// meet only in the final sums.
void ripemd160Compress(uint32_t h[5], const unsigned char *block)
{
    uint32_t x[16];
    loadBlock(x, block);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (unsigned int r = 0; r < 5; ++r) {
        round5<false>(r, al, bl, cl, dl, el, x);
        round5<true>(r, ar, br, cr, dr, er, x);
    }
    // Each new word adds an old chaining word, a left register and a right register, every one
    // taken from a different position. The new h[0] waits in t because the old h[0] is still
    // needed for h[4]; storing it at once would corrupt that sum.
    const uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + er;
    h[2] = h[3] + el + ar;
    h[3] = h[4] + al + br;
    h[4] = h[0] + bl + cr;
    h[0] = t;
    // x is a copy of the message block, so it is wiped before the stack frame is given up.
    secureZero(x, sizeof(x));
}

// Same scheme as ripemd160Compress with four registers and four rounds, so the crosswise sums wrap
// around after h[3].
void ripemd128Compress(uint32_t h[4], const unsigned char *block)
{
    uint32_t x[16];
    loadBlock(x, block);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3];
    uint32_t ar = al, br = bl, cr = cl, dr = dl;
    for (unsigned int r = 0; r < 4; ++r) {
        round4<false>(r, al, bl, cl, dl, x);
        round4<true>(r, ar, br, cr, dr, x);
    }
    // Held back until h[3] has used the old h[0].
    const uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + ar;
    h[2] = h[3] + al + br;
    h[3] = h[0] + bl + cr;
    h[0] = t;
    secureZero(x, sizeof(x));
}

// The double-width forms keep both lines as separate chaining values and exchange one
// register between the lines after each round: A, B, C, D after rounds 1 to 4 (256-bit);
// B, D, A, C, E after rounds 1 to 5 (320-bit).
void ripemd256Compress(uint32_t h[8], const unsigned char *block)
{
    uint32_t x[16];
    loadBlock(x, block);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3];
    uint32_t ar = h[4], br = h[5], cr = h[6], dr = h[7];
    uint32_t t;
    round4<false>(0, al, bl, cl, dl, x);
    round4<true>(0, ar, br, cr, dr, x);
    // After this exchange the left line continues with the right line's a and the other way round.
    // Without the exchanges the two halves would never influence each other.
    t = al; al = ar; ar = t;
    round4<false>(1, al, bl, cl, dl, x);
    round4<true>(1, ar, br, cr, dr, x);
    t = bl; bl = br; br = t;
    round4<false>(2, al, bl, cl, dl, x);
    round4<true>(2, ar, br, cr, dr, x);
    t = cl; cl = cr; cr = t;
    round4<false>(3, al, bl, cl, dl, x);
    round4<true>(3, ar, br, cr, dr, x);
    // The exchange after the last round still counts, because it decides which half each d is
    // added to.
    t = dl; dl = dr; dr = t;
    // Each register is added to its own chaining word, with no crosswise mixing, so the left line
    // feeds h[0..3] and the right line h[4..7].
    h[0] += al; h[1] += bl; h[2] += cl; h[3] += dl;
    h[4] += ar; h[5] += br; h[6] += cr; h[7] += dr;
    secureZero(x, sizeof(x));
}

// Runs the five-round lines from separate halves of h: the left from h[0..4], the right from
// h[5..9].
void ripemd320Compress(uint32_t h[10], const unsigned char *block)
{
    uint32_t x[16];
    loadBlock(x, block);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    uint32_t ar = h[5], br = h[6], cr = h[7], dr = h[8], er = h[9];
    uint32_t t;
    round5<false>(0, al, bl, cl, dl, el, x);
    round5<true>(0, ar, br, cr, dr, er, x);
    // The order of exchanges b, d, a, c, e is part of the algorithm; swapping another register
    // here changes the digest.
    t = bl; bl = br; br = t;
    round5<false>(1, al, bl, cl, dl, el, x);
    round5<true>(1, ar, br, cr, dr, er, x);
    t = dl; dl = dr; dr = t;
    round5<false>(2, al, bl, cl, dl, el, x);
    round5<true>(2, ar, br, cr, dr, er, x);
    t = al; al = ar; ar = t;
    round5<false>(3, al, bl, cl, dl, el, x);
    round5<true>(3, ar, br, cr, dr, er, x);
    t = cl; cl = cr; cr = t;
    round5<false>(4, al, bl, cl, dl, el, x);
    round5<true>(4, ar, br, cr, dr, er, x);
    t = el; el = er; er = t;
    // Has to follow the final exchange of e, so that h[4] receives the right line's value and h[9]
    // the left line's.
    h[0] += al; h[1] += bl; h[2] += cl; h[3] += dl; h[4] += el;
    h[5] += ar; h[6] += br; h[7] += cr; h[8] += dr; h[9] += er;
    secureZero(x, sizeof(x));
}

} // namespace digest

using namespace digest;

namespace {

// The initialize methods copy sizeof(m_h) bytes, so a shorter state takes a prefix: four words for
// the 128-bit form, five for the 160-bit form, all ten for the 320-bit form. The 256-bit form
// cannot use a prefix, since its fifth word is 0x76543210 and not 0xC3D2E1F0.
const uint32_t kInit[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                            0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
// RIPEMD-256's second line starts from the second line's first four values.
const uint32_t kInit256[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                              0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};

} // namespace

// A new object is ready for process without a separate initialize.
Ripemd128::Ripemd128() { initialize(); }

Ripemd128::~Ripemd128()
{
    secureZero(m_h, sizeof(m_h));
    secureZero(m_block, sizeof(m_block));
    m_count = 0;
    m_fill = 0;
}

// Null when memory cannot be had; otherwise the caller owns the object.
Ripemd128 *Ripemd128::createNewObject() { return new (std::nothrow) Ripemd128(); }

// Drops any hash in progress. finalize resets only m_fill itself, so the chaining words and the
// bit count start afresh only here.
void Ripemd128::initialize()
{
    memcpy(m_h, kInit, sizeof(m_h));
    m_count = 0;
    m_fill = 0;
    memset(m_block, 0, sizeof(m_block));
}

// Compresses whatever m_block holds and leaves m_count and m_fill alone. process and finalize do
// not go through it; they call the compression function directly.
void Ripemd128::compress() { ripemd128Compress(m_h, m_block); }

void Ripemd128::process(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    // The count is in bits, so 3 bytes add 24. Widening before the shift matters: 0x20000000 bytes
    // are 0x100000000 bits, which 32 bits would cut to 0.
    m_count += (uint64_t)len << 3;
    // The lambda receives n consecutive blocks starting at p and must handle them in order, since
    // each compression builds on the m_h left by the one before.
    mdFeed64(m_block, m_fill, data, len, [this](const unsigned char *p, size_t n) {
        for (size_t i = 0; i < n; ++i) ripemd128Compress(m_h, p + 64 * i);
    });
}

void Ripemd128::finalize(unsigned char *digest)
{
    // Returns before any padding, so a null digest leaves the running hash unchanged.
    if (!digest) return;
    // Padding needs the total bit count, so this must come after the last process call.
    mdPad64(m_block, m_fill, m_count, false, [this](const unsigned char *p, size_t) { ripemd128Compress(m_h, p); });
    m_fill = 0;
    // Writes 16 bytes, each chaining word with its low byte first.
    for (unsigned int i = 0; i < 4; ++i) storeLe32(digest + 4 * i, m_h[i]);
}

// A null data pointer or a zero len makes process do nothing, and the digest is then that of the
// empty message.
void Ripemd128::ripemd128_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return;
    initialize();
    process(data, len);
    finalize(digest);
}

Ripemd160::Ripemd160() { initialize(); }

Ripemd160::~Ripemd160()
{
    secureZero(m_h, sizeof(m_h));
    secureZero(m_block, sizeof(m_block));
    m_count = 0;
    m_fill = 0;
}

Ripemd160 *Ripemd160::createNewObject() { return new (std::nothrow) Ripemd160(); }

void Ripemd160::initialize()
{
    memcpy(m_h, kInit, sizeof(m_h));
    m_count = 0;
    m_fill = 0;
    memset(m_block, 0, sizeof(m_block));
}

void Ripemd160::compress() { ripemd160Compress(m_h, m_block); }

void Ripemd160::process(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    m_count += (uint64_t)len << 3;
    mdFeed64(m_block, m_fill, data, len, [this](const unsigned char *p, size_t n) {
        for (size_t i = 0; i < n; ++i) ripemd160Compress(m_h, p + 64 * i);
    });
}

// digest must have room for 20 bytes. m_h keeps the final chaining words afterwards, so further
// process calls would not start a new message.
void Ripemd160::finalize(unsigned char *digest)
{
    if (!digest) return;
    mdPad64(m_block, m_fill, m_count, false, [this](const unsigned char *p, size_t) { ripemd160Compress(m_h, p); });
    m_fill = 0;
    for (unsigned int i = 0; i < 5; ++i) storeLe32(digest + 4 * i, m_h[i]);
}

// The null check comes first, so such a call does not reset a hash in progress.
void Ripemd160::ripemd160_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return;
    initialize();
    process(data, len);
    finalize(digest);
}

Ripemd256::Ripemd256() { initialize(); }

Ripemd256::~Ripemd256()
{
    secureZero(m_h, sizeof(m_h));
    secureZero(m_block, sizeof(m_block));
    m_count = 0;
    m_fill = 0;
}

Ripemd256 *Ripemd256::createNewObject() { return new (std::nothrow) Ripemd256(); }

void Ripemd256::initialize()
{
    // Loads both halves, with different starting values for the two lines.
    memcpy(m_h, kInit256, sizeof(m_h));
    m_count = 0;
    m_fill = 0;
    memset(m_block, 0, sizeof(m_block));
}

void Ripemd256::compress() { ripemd256Compress(m_h, m_block); }

void Ripemd256::process(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    m_count += (uint64_t)len << 3;
    mdFeed64(m_block, m_fill, data, len, [this](const unsigned char *p, size_t n) {
        for (size_t i = 0; i < n; ++i) ripemd256Compress(m_h, p + 64 * i);
    });
}

// Writes 32 bytes: the left line's four words, then the right line's.
void Ripemd256::finalize(unsigned char *digest)
{
    if (!digest) return;
    mdPad64(m_block, m_fill, m_count, false, [this](const unsigned char *p, size_t) { ripemd256Compress(m_h, p); });
    m_fill = 0;
    for (unsigned int i = 0; i < 8; ++i) storeLe32(digest + 4 * i, m_h[i]);
}

void Ripemd256::ripemd256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return;
    initialize();
    process(data, len);
    finalize(digest);
}

Ripemd320::Ripemd320() { initialize(); }

Ripemd320::~Ripemd320()
{
    secureZero(m_h, sizeof(m_h));
    secureZero(m_block, sizeof(m_block));
    m_count = 0;
    m_fill = 0;
}

Ripemd320 *Ripemd320::createNewObject() { return new (std::nothrow) Ripemd320(); }

void Ripemd320::initialize()
{
    // Takes the whole of kInit: words 0 to 4 start the left line, words 5 to 9 the right.
    memcpy(m_h, kInit, sizeof(m_h));
    m_count = 0;
    m_fill = 0;
    memset(m_block, 0, sizeof(m_block));
}

void Ripemd320::compress() { ripemd320Compress(m_h, m_block); }

void Ripemd320::process(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    m_count += (uint64_t)len << 3;
    mdFeed64(m_block, m_fill, data, len, [this](const unsigned char *p, size_t n) {
        for (size_t i = 0; i < n; ++i) ripemd320Compress(m_h, p + 64 * i);
    });
}

// Writes 40 bytes, so a buffer sized for the 160-bit digest is too small.
void Ripemd320::finalize(unsigned char *digest)
{
    if (!digest) return;
    mdPad64(m_block, m_fill, m_count, false, [this](const unsigned char *p, size_t) { ripemd320Compress(m_h, p); });
    m_fill = 0;
    for (unsigned int i = 0; i < 10; ++i) storeLe32(digest + 4 * i, m_h[i]);
}

void Ripemd320::ripemd320_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return;
    initialize();
    process(data, len);
    finalize(digest);
}

// Like the other buffer and text forms below, a complete one-shot hash that resets the object
// first, so it cannot be used to append to a running one.
void Ripemd128::ripemd128_db(const DataBuffer &data, unsigned char *digest)
{
    ripemd128_bytes(data.getData2(), data.getSize(), digest);
}

// Hashes the stored bytes as they are, with no character set conversion here.
void Ripemd128::ripemd128_sb(const StringBuffer &text, unsigned char *digest)
{
    ripemd128_bytes((const unsigned char *)text.getString(), text.getSize(), digest);
}

void Ripemd160::ripemd160_db(const DataBuffer &data, unsigned char *digest)
{
    ripemd160_bytes(data.getData2(), data.getSize(), digest);
}

void Ripemd160::ripemd160_sb(const StringBuffer &text, unsigned char *digest)
{
    ripemd160_bytes((const unsigned char *)text.getString(), text.getSize(), digest);
}

void Ripemd256::ripemd256_db(const DataBuffer &data, unsigned char *digest)
{
    ripemd256_bytes(data.getData2(), data.getSize(), digest);
}

void Ripemd256::ripemd256_sb(const StringBuffer &text, unsigned char *digest)
{
    ripemd256_bytes((const unsigned char *)text.getString(), text.getSize(), digest);
}

void Ripemd320::ripemd320_db(const DataBuffer &data, unsigned char *digest)
{
    ripemd320_bytes(data.getData2(), data.getSize(), digest);
}

// The digest is raw bytes, 40 of them, even though the input is text.
void Ripemd320::ripemd320_sb(const StringBuffer &text, unsigned char *digest)
{
    ripemd320_bytes((const unsigned char *)text.getString(), text.getSize(), digest);
}

} // namespace velmora
