/*
 * Turns a byte stream into its 16-byte MD5 digest, one 64-byte block at a time. update() counts
 * the bits and passes the bytes to mdFeed64 together with m_buffer, which holds an incomplete
 * block between calls; whole blocks go through md5Blocks into m_state. final() runs the padding
 * through the same block function and then writes out the four state words. The bit count and
 * m_buffer must stay in step, because the number of buffered bytes is not stored but derived from
 * the count. The one-shot methods reset the object first, so they discard any digest in progress
 * on it.
 */
#include "crypto/Md5.h"

#include <cstring>
#include <new>

#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace digest {

// RFC 1321 section 3.4, unrolled; the constants are floor(abs(sin(i + 1)) * 2^32).
void md5Blocks(uint32_t st[4], const unsigned char *p, size_t nblocks)
{
    // The chaining words stay in locals across all blocks and return to st only after the last
    // one; with nblocks 0 the state comes back unchanged.
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    uint32_t x[16];
    while (nblocks--) {
        // MD5 reads the block as sixteen little-endian words: bytes 01 02 03 04 become 0x04030201.
        for (int i = 0; i < 16; ++i) x[i] = loadLe32(p + 4 * i);
        // Kept for the addition at the end of the block, since the 64 steps overwrite all four
        // words.
        const uint32_t sa = a, sb = b, sc = c, sd = d;
// F picks, bit by bit, y where x is 1 and z where x is 0: for x = 1, z ^ (y ^ z) leaves y. G is
// the same choice with z as the selector. Both save an operation over the and/or form in the RFC.
#define VM_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VM_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define VM_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define VM_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define X(i) x[i]
// The macro changes only its first argument. The calls rotate the argument order (a, d, c, b)
// instead of moving values between variables, so four consecutive steps update each word once, and
// each step depends on the one before it.
#define VM_MD5_STEP(f, a, b, c, d, m, t, s)                                                                           \
    do {                                                                                                               \
        a += f(b, c, d) + (m) + (t);                                                                                   \
        a = rotl32(a, s) + b;                                                                                          \
    } while (0)
        // Round 1 takes the message words in order, 0 to 15.
        VM_MD5_STEP(VM_MD5_F, a, b, c, d, X(0), 0xd76aa478u, 7);
        VM_MD5_STEP(VM_MD5_F, d, a, b, c, X(1), 0xe8c7b756u, 12);
        VM_MD5_STEP(VM_MD5_F, c, d, a, b, X(2), 0x242070dbu, 17);
        VM_MD5_STEP(VM_MD5_F, b, c, d, a, X(3), 0xc1bdceeeu, 22);
        VM_MD5_STEP(VM_MD5_F, a, b, c, d, X(4), 0xf57c0fafu, 7);
        VM_MD5_STEP(VM_MD5_F, d, a, b, c, X(5), 0x4787c62au, 12);
        VM_MD5_STEP(VM_MD5_F, c, d, a, b, X(6), 0xa8304613u, 17);
        VM_MD5_STEP(VM_MD5_F, b, c, d, a, X(7), 0xfd469501u, 22);
        VM_MD5_STEP(VM_MD5_F, a, b, c, d, X(8), 0x698098d8u, 7);
        VM_MD5_STEP(VM_MD5_F, d, a, b, c, X(9), 0x8b44f7afu, 12);
        VM_MD5_STEP(VM_MD5_F, c, d, a, b, X(10), 0xffff5bb1u, 17);
        VM_MD5_STEP(VM_MD5_F, b, c, d, a, X(11), 0x895cd7beu, 22);
        VM_MD5_STEP(VM_MD5_F, a, b, c, d, X(12), 0x6b901122u, 7);
        VM_MD5_STEP(VM_MD5_F, d, a, b, c, X(13), 0xfd987193u, 12);
        VM_MD5_STEP(VM_MD5_F, c, d, a, b, X(14), 0xa679438eu, 17);
        VM_MD5_STEP(VM_MD5_F, b, c, d, a, X(15), 0x49b40821u, 22);
        // Round 2 starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0, 5 and so on.
        VM_MD5_STEP(VM_MD5_G, a, b, c, d, X(1), 0xf61e2562u, 5);
        VM_MD5_STEP(VM_MD5_G, d, a, b, c, X(6), 0xc040b340u, 9);
        VM_MD5_STEP(VM_MD5_G, c, d, a, b, X(11), 0x265e5a51u, 14);
        VM_MD5_STEP(VM_MD5_G, b, c, d, a, X(0), 0xe9b6c7aau, 20);
        VM_MD5_STEP(VM_MD5_G, a, b, c, d, X(5), 0xd62f105du, 5);
        VM_MD5_STEP(VM_MD5_G, d, a, b, c, X(10), 0x02441453u, 9);
        VM_MD5_STEP(VM_MD5_G, c, d, a, b, X(15), 0xd8a1e681u, 14);
        VM_MD5_STEP(VM_MD5_G, b, c, d, a, X(4), 0xe7d3fbc8u, 20);
        VM_MD5_STEP(VM_MD5_G, a, b, c, d, X(9), 0x21e1cde6u, 5);
        VM_MD5_STEP(VM_MD5_G, d, a, b, c, X(14), 0xc33707d6u, 9);
        VM_MD5_STEP(VM_MD5_G, c, d, a, b, X(3), 0xf4d50d87u, 14);
        VM_MD5_STEP(VM_MD5_G, b, c, d, a, X(8), 0x455a14edu, 20);
        VM_MD5_STEP(VM_MD5_G, a, b, c, d, X(13), 0xa9e3e905u, 5);
        VM_MD5_STEP(VM_MD5_G, d, a, b, c, X(2), 0xfcefa3f8u, 9);
        VM_MD5_STEP(VM_MD5_G, c, d, a, b, X(7), 0x676f02d9u, 14);
        VM_MD5_STEP(VM_MD5_G, b, c, d, a, X(12), 0x8d2a4c8au, 20);
        // Round 3 starts at word 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
        VM_MD5_STEP(VM_MD5_H, a, b, c, d, X(5), 0xfffa3942u, 4);
        VM_MD5_STEP(VM_MD5_H, d, a, b, c, X(8), 0x8771f681u, 11);
        VM_MD5_STEP(VM_MD5_H, c, d, a, b, X(11), 0x6d9d6122u, 16);
        VM_MD5_STEP(VM_MD5_H, b, c, d, a, X(14), 0xfde5380cu, 23);
        VM_MD5_STEP(VM_MD5_H, a, b, c, d, X(1), 0xa4beea44u, 4);
        VM_MD5_STEP(VM_MD5_H, d, a, b, c, X(4), 0x4bdecfa9u, 11);
        VM_MD5_STEP(VM_MD5_H, c, d, a, b, X(7), 0xf6bb4b60u, 16);
        VM_MD5_STEP(VM_MD5_H, b, c, d, a, X(10), 0xbebfbc70u, 23);
        VM_MD5_STEP(VM_MD5_H, a, b, c, d, X(13), 0x289b7ec6u, 4);
        VM_MD5_STEP(VM_MD5_H, d, a, b, c, X(0), 0xeaa127fau, 11);
        VM_MD5_STEP(VM_MD5_H, c, d, a, b, X(3), 0xd4ef3085u, 16);
        VM_MD5_STEP(VM_MD5_H, b, c, d, a, X(6), 0x04881d05u, 23);
        VM_MD5_STEP(VM_MD5_H, a, b, c, d, X(9), 0xd9d4d039u, 4);
        VM_MD5_STEP(VM_MD5_H, d, a, b, c, X(12), 0xe6db99e5u, 11);
        VM_MD5_STEP(VM_MD5_H, c, d, a, b, X(15), 0x1fa27cf8u, 16);
        VM_MD5_STEP(VM_MD5_H, b, c, d, a, X(2), 0xc4ac5665u, 23);
        // Round 4 starts at word 0 and advances by 7 modulo 16: 0, 7, 14, 5, 12.
        VM_MD5_STEP(VM_MD5_I, a, b, c, d, X(0), 0xf4292244u, 6);
        VM_MD5_STEP(VM_MD5_I, d, a, b, c, X(7), 0x432aff97u, 10);
        VM_MD5_STEP(VM_MD5_I, c, d, a, b, X(14), 0xab9423a7u, 15);
        VM_MD5_STEP(VM_MD5_I, b, c, d, a, X(5), 0xfc93a039u, 21);
        VM_MD5_STEP(VM_MD5_I, a, b, c, d, X(12), 0x655b59c3u, 6);
        VM_MD5_STEP(VM_MD5_I, d, a, b, c, X(3), 0x8f0ccc92u, 10);
        VM_MD5_STEP(VM_MD5_I, c, d, a, b, X(10), 0xffeff47du, 15);
        VM_MD5_STEP(VM_MD5_I, b, c, d, a, X(1), 0x85845dd1u, 21);
        VM_MD5_STEP(VM_MD5_I, a, b, c, d, X(8), 0x6fa87e4fu, 6);
        VM_MD5_STEP(VM_MD5_I, d, a, b, c, X(15), 0xfe2ce6e0u, 10);
        VM_MD5_STEP(VM_MD5_I, c, d, a, b, X(6), 0xa3014314u, 15);
        VM_MD5_STEP(VM_MD5_I, b, c, d, a, X(13), 0x4e0811a1u, 21);
        VM_MD5_STEP(VM_MD5_I, a, b, c, d, X(4), 0xf7537e82u, 6);
        VM_MD5_STEP(VM_MD5_I, d, a, b, c, X(11), 0xbd3af235u, 10);
        VM_MD5_STEP(VM_MD5_I, c, d, a, b, X(2), 0x2ad7d2bbu, 15);
        VM_MD5_STEP(VM_MD5_I, b, c, d, a, X(9), 0xeb86d391u, 21);
#undef VM_MD5_STEP
#undef X
#undef VM_MD5_I
#undef VM_MD5_H
#undef VM_MD5_G
#undef VM_MD5_F
        // Adding the state from before the block keeps the compression from being run backwards;
        // the steps alone are reversible.
        a += sa;
        b += sb;
        c += sc;
        d += sd;
        p += 64;
    }
    st[0] = a;
    st[1] = b;
    st[2] = c;
    st[3] = d;
    // x still holds the last block's message words, which may be part of a password or key.
    secureZero(x, sizeof(x));
}

} // namespace digest

using namespace digest;

void MD5Transform(unsigned int *state, const unsigned char *block)
{
    // A null argument leaves the state untouched.
    if (!state || !block) return;
    md5Blocks(state, block, 1);
}

void Encode(unsigned char *out, unsigned int *in, unsigned int len)
{
    if (!out || !in) return;
    // Only whole words are written: len 10 stores in[0] and in[1] as 8 bytes and leaves the last 2
    // bytes of out alone.
    for (unsigned int i = 0, j = 0; j + 4 <= len; ++i, j += 4) storeLe32(out + j, in[i]);
}

_vmMd5::_vmMd5() { initialize(); }

_vmMd5::~_vmMd5()
{
    // State and buffer can both reveal something of a hashed secret, so they are wiped before the
    // memory is released.
    secureZero(m_state, sizeof(m_state));
    secureZero(m_buffer, sizeof(m_buffer));
}

// Returns null when memory runs out instead of throwing; the caller owns the object and must
// delete it.
_vmMd5 *_vmMd5::createNewObject() { return new (std::nothrow) _vmMd5(); }

void _vmMd5::initialize()
{
    // The starting words fixed by RFC 1321; a different value in any of them changes every digest.
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = m_count[1] = 0;
    memset(m_buffer, 0, sizeof(m_buffer));
}

void _vmMd5::update(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    // Must be read before the count is advanced. After 70 bytes the count is 560 bits, so 560 >> 3
    // = 70 and 70 & 63 = 6 bytes are waiting in m_buffer. The low word is enough, as only its bits
    // 3 to 8 matter.
    unsigned int fill = (m_count[0] >> 3) & 63;
    // The two halves are joined so that the carry into the high word happens by itself. len is
    // widened before the shift, because a 32-bit shift would lose the top bits from 512 MB
    // upwards.
    const uint64_t bits = (((uint64_t)m_count[1] << 32) | m_count[0]) + ((uint64_t)len << 3);
    m_count[0] = (uint32_t)bits;
    m_count[1] = (uint32_t)(bits >> 32);
    mdFeed64(m_buffer, fill, data, len, [this](const unsigned char *p, size_t n) { md5Blocks(m_state, p, n); });
}

void _vmMd5::final(unsigned char *digest)
{
    if (!digest) return;
    // The length that goes into the padding is that of the message alone, so it is taken before
    // any padding is processed.
    const uint64_t bits = ((uint64_t)m_count[1] << 32) | m_count[0];
    mdPad64(m_buffer, (m_count[0] >> 3) & 63, bits, false,
            [this](const unsigned char *p, size_t n) { md5Blocks(m_state, p, n); });
    // Written after all input has been absorbed, so digest may be the memory that was hashed, as
    // the chained hashing in Pbes.cpp relies on.
    for (int i = 0; i < 4; ++i) storeLe32(digest + 4 * i, m_state[i]);
    // Only the buffer is wiped; state and count keep their final values, so initialize() is needed
    // before the next message.
    secureZero(m_buffer, sizeof(m_buffer));
}

void _vmMd5::copyFrom(const _vmMd5 &other)
{
    // memcpy must not be given overlapping ranges, and a self-copy has nothing to do.
    if (&other == this) return;
    memcpy(m_state, other.m_state, sizeof(m_state));
    m_count[0] = other.m_count[0];
    m_count[1] = other.m_count[1];
    memcpy(m_buffer, other.m_buffer, sizeof(m_buffer));
}

void _vmMd5::digestBytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    // Returning before the reset means a null output leaves a running digest intact.
    if (!digest) return;
    initialize();
    update(data, len);
    final(digest);
}

void _vmMd5::digestData(const DataBuffer &data, unsigned char *digest)
{
    digestBytes(data.getData2(), data.getSize(), digest);
}

void _vmMd5::digestString(const StringBuffer &text, unsigned char *digest)
{
    digestBytes((const unsigned char *)text.getString(), text.getSize(), digest);
}

void _vmMd5::toLowercaseHex(const unsigned char *bytes, int n, StringBuffer &out)
{
    static const char kHex[] = "0123456789abcdef";
    // Appends without clearing out first; byte 0x4f adds "4" and then "f".
    for (int i = 0; bytes && i < n; ++i) {
        out.appendChar(kHex[bytes[i] >> 4]);
        out.appendChar(kHex[bytes[i] & 15]);
    }
}

} // namespace velmora
