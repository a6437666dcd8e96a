/*
 * Computes MD4 digests with a block function that works on whole 64-byte blocks and an object that
 * keeps the chaining state, the message length in bits and the unfinished block. Updates pass
 * through the shared 64-byte feeder, and finishing uses the shared padding helper; both call back
 * into the block function. The state is then written out as 16 bytes. A new message needs
 * initialize() first, which the one-shot forms do themselves through digestBytes().
 */
#include "crypto/Md4.h"

#include <cstring>
#include <new>

#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

namespace velmora {

namespace digest {

// RFC 1320 section 3.4, unrolled.
void md4Blocks(uint32_t st[4], const unsigned char *p, size_t nblocks)
{
    // The state lives in locals across all blocks and is stored back once at the end; with nblocks
    // 0 it comes out unchanged.
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    uint32_t x[16];
    while (nblocks--) {
        for (int i = 0; i < 16; ++i) x[i] = loadLe32(p + 4 * i);
        // Kept because the 48 steps overwrite a to d, and the values from before the block are
        // added back afterwards.
        const uint32_t sa = a, sb = b, sc = c, sd = d;
// Bitwise choice: where x has a 1 the bit comes from y, elsewhere from z. For x = 0xF0, y = 0xAA,
// z = 0x55 the result is 0xA5.
#define VM_MD4_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Bitwise majority: a result bit is 1 when at least two of the three input bits are 1.
#define VM_MD4_G(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define VM_MD4_H(x, y, z) ((x) ^ (y) ^ (z))
// A step changes only its first argument. The calls rotate the variable names (a, d, c, b) instead
// of moving values, so the order of arguments in each line is part of the algorithm.
#define VM_MD4_STEP(f, a, b, c, d, m, k, s)                                                                           \
    do {                                                                                                               \
        a = rotl32(a + f(b, c, d) + (m) + (k), s);                                                                     \
    } while (0)
        // The first 16 steps take the words in message order, add no constant and repeat the
        // rotations 3, 7, 11, 19.
        VM_MD4_STEP(VM_MD4_F, a, b, c, d, x[0], 0u, 3);
        VM_MD4_STEP(VM_MD4_F, d, a, b, c, x[1], 0u, 7);
        VM_MD4_STEP(VM_MD4_F, c, d, a, b, x[2], 0u, 11);
        VM_MD4_STEP(VM_MD4_F, b, c, d, a, x[3], 0u, 19);
        VM_MD4_STEP(VM_MD4_F, a, b, c, d, x[4], 0u, 3);
        VM_MD4_STEP(VM_MD4_F, d, a, b, c, x[5], 0u, 7);
        VM_MD4_STEP(VM_MD4_F, c, d, a, b, x[6], 0u, 11);
        VM_MD4_STEP(VM_MD4_F, b, c, d, a, x[7], 0u, 19);
        VM_MD4_STEP(VM_MD4_F, a, b, c, d, x[8], 0u, 3);
        VM_MD4_STEP(VM_MD4_F, d, a, b, c, x[9], 0u, 7);
        VM_MD4_STEP(VM_MD4_F, c, d, a, b, x[10], 0u, 11);
        VM_MD4_STEP(VM_MD4_F, b, c, d, a, x[11], 0u, 19);
        VM_MD4_STEP(VM_MD4_F, a, b, c, d, x[12], 0u, 3);
        VM_MD4_STEP(VM_MD4_F, d, a, b, c, x[13], 0u, 7);
        VM_MD4_STEP(VM_MD4_F, c, d, a, b, x[14], 0u, 11);
        VM_MD4_STEP(VM_MD4_F, b, c, d, a, x[15], 0u, 19);
        // The second 16 steps go through the words with a stride of four: 0, 4, 8, 12, then 1, 5,
        // 9, 13 and so on.
        VM_MD4_STEP(VM_MD4_G, a, b, c, d, x[0], 0x5a827999u, 3);
        VM_MD4_STEP(VM_MD4_G, d, a, b, c, x[4], 0x5a827999u, 5);
        VM_MD4_STEP(VM_MD4_G, c, d, a, b, x[8], 0x5a827999u, 9);
        VM_MD4_STEP(VM_MD4_G, b, c, d, a, x[12], 0x5a827999u, 13);
        VM_MD4_STEP(VM_MD4_G, a, b, c, d, x[1], 0x5a827999u, 3);
        VM_MD4_STEP(VM_MD4_G, d, a, b, c, x[5], 0x5a827999u, 5);
        VM_MD4_STEP(VM_MD4_G, c, d, a, b, x[9], 0x5a827999u, 9);
        VM_MD4_STEP(VM_MD4_G, b, c, d, a, x[13], 0x5a827999u, 13);
        VM_MD4_STEP(VM_MD4_G, a, b, c, d, x[2], 0x5a827999u, 3);
        VM_MD4_STEP(VM_MD4_G, d, a, b, c, x[6], 0x5a827999u, 5);
        VM_MD4_STEP(VM_MD4_G, c, d, a, b, x[10], 0x5a827999u, 9);
        VM_MD4_STEP(VM_MD4_G, b, c, d, a, x[14], 0x5a827999u, 13);
        VM_MD4_STEP(VM_MD4_G, a, b, c, d, x[3], 0x5a827999u, 3);
        VM_MD4_STEP(VM_MD4_G, d, a, b, c, x[7], 0x5a827999u, 5);
        VM_MD4_STEP(VM_MD4_G, c, d, a, b, x[11], 0x5a827999u, 9);
        VM_MD4_STEP(VM_MD4_G, b, c, d, a, x[15], 0x5a827999u, 13);
        // The last 16 steps take the words in bit-reversed order of their 4-bit index: position 1
        // (0001) uses word 8 (1000), position 3 (0011) uses word 12 (1100).
        VM_MD4_STEP(VM_MD4_H, a, b, c, d, x[0], 0x6ed9eba1u, 3);
        VM_MD4_STEP(VM_MD4_H, d, a, b, c, x[8], 0x6ed9eba1u, 9);
        VM_MD4_STEP(VM_MD4_H, c, d, a, b, x[4], 0x6ed9eba1u, 11);
        VM_MD4_STEP(VM_MD4_H, b, c, d, a, x[12], 0x6ed9eba1u, 15);
        VM_MD4_STEP(VM_MD4_H, a, b, c, d, x[2], 0x6ed9eba1u, 3);
        VM_MD4_STEP(VM_MD4_H, d, a, b, c, x[10], 0x6ed9eba1u, 9);
        VM_MD4_STEP(VM_MD4_H, c, d, a, b, x[6], 0x6ed9eba1u, 11);
        VM_MD4_STEP(VM_MD4_H, b, c, d, a, x[14], 0x6ed9eba1u, 15);
        VM_MD4_STEP(VM_MD4_H, a, b, c, d, x[1], 0x6ed9eba1u, 3);
        VM_MD4_STEP(VM_MD4_H, d, a, b, c, x[9], 0x6ed9eba1u, 9);
        VM_MD4_STEP(VM_MD4_H, c, d, a, b, x[5], 0x6ed9eba1u, 11);
        VM_MD4_STEP(VM_MD4_H, b, c, d, a, x[13], 0x6ed9eba1u, 15);
        VM_MD4_STEP(VM_MD4_H, a, b, c, d, x[3], 0x6ed9eba1u, 3);
        VM_MD4_STEP(VM_MD4_H, d, a, b, c, x[11], 0x6ed9eba1u, 9);
        VM_MD4_STEP(VM_MD4_H, c, d, a, b, x[7], 0x6ed9eba1u, 11);
        VM_MD4_STEP(VM_MD4_H, b, c, d, a, x[15], 0x6ed9eba1u, 15);
#undef VM_MD4_STEP
#undef VM_MD4_H
#undef VM_MD4_G
#undef VM_MD4_F
        // The sums wrap modulo 2^32, as the algorithm requires, and are the starting state of the
        // next block.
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
    // x still holds the words of the last block, which may be password text (see hashUtf16_le).
    secureZero(x, sizeof(x));
}

} // namespace digest

using namespace digest;

_vmMd4::_vmMd4() { initialize(); }

_vmMd4::~_vmMd4()
{
    secureZero(m_state, sizeof(m_state));
    secureZero(m_buffer, sizeof(m_buffer));
}

_vmMd4 *_vmMd4::createNewObject() { return new (std::nothrow) _vmMd4(); }

void _vmMd4::initialize()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    // The count is a 64-bit number of message bits, low half in m_count[0]. The fill of m_buffer
    // is derived from it, so the count and the buffer must be reset together.
    m_count[0] = m_count[1] = 0;
    memset(m_buffer, 0, sizeof(m_buffer));
}

void _vmMd4::update(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    // Taken before the count moves on, since it is the offset at which the new data starts in
    // m_buffer. After 100 bytes the count is 800 bits, which gives 100 & 63 = 36. The low half is
    // enough because a block is 512 bits.
    unsigned int fill = (m_count[0] >> 3) & 63;
    // len is widened before the shift; in 32 bits, 536870912 bytes (2^29) would already shift to
    // zero.
    const uint64_t bits = (((uint64_t)m_count[1] << 32) | m_count[0]) + ((uint64_t)len << 3);
    m_count[0] = (uint32_t)bits;
    m_count[1] = (uint32_t)(bits >> 32);
    mdFeed64(m_buffer, fill, data, len, [this](const unsigned char *p, size_t n) { md4Blocks(m_state, p, n); });
}

void _vmMd4::final(unsigned char *digest)
{
    if (!digest) return;
    // Read before padding, so the length passed on covers the message alone.
    const uint64_t bits = ((uint64_t)m_count[1] << 32) | m_count[0];
    mdPad64(m_buffer, (m_count[0] >> 3) & 63, bits, false,
            [this](const unsigned char *p, size_t n) { md4Blocks(m_state, p, n); });
    encode(digest, m_state, 16);
    // Only the buffered bytes are wiped; the state and the count stay as they are until
    // initialize() or the destructor.
    secureZero(m_buffer, sizeof(m_buffer));
}

void _vmMd4::encode(unsigned char *out, const unsigned int *in, unsigned int len)
{
    if (!out || !in) return;
    // len counts bytes and only whole words are converted: 16 writes four words, 10 would write
    // two and leave the last 2 bytes untouched.
    for (unsigned int i = 0, j = 0; j + 4 <= len; ++i, j += 4) storeLe32(out + j, in[i]);
}

void _vmMd4::decode(unsigned int *out, const unsigned char *in, unsigned int len)
{
    if (!out || !in) return;
    for (unsigned int i = 0, j = 0; j + 4 <= len; ++i, j += 4) out[i] = loadLe32(in + j);
}

void _vmMd4::transform(unsigned int *state, const unsigned char *block)
{
    if (!state || !block) return;
    // Runs the bare block function on the caller's four state words and 64 block bytes; the
    // object's own state and count take no part.
    md4Blocks(state, block, 1);
}

void _vmMd4::digestBytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return;
    // Drops whatever was fed earlier, so a one-shot call must not be mixed into a running update()
    // sequence.
    initialize();
    update(data, len);
    final(digest);
}

bool _vmMd4::md4_db(const DataBuffer &data, DataBuffer &out)
{
    // The digest is complete in this local array before out is touched, so out may be the same
    // buffer as data.
    unsigned char d[16];
    digestBytes(data.getData2(), data.getSize(), d);
    return out.append(d, 16);
}

void _vmMd4::md4_db2(const DataBuffer &data, unsigned char *digest)
{
    if (!digest) return;
    digestBytes(data.getData2(), data.getSize(), digest);
}

bool _vmMd4::hashUtf16_le(XString &text, DataBuffer &out)
{
    DataBuffer utf16;
    // Set while the buffer is still empty, so that the flag is in force before the converted text
    // goes in.
    utf16.setSecure(true); // usually a password
    text.getUtf16_le(false, utf16);
    return md4_db(utf16, out);
}

} // namespace velmora
