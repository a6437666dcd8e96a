/*
 * Computes MD2 digests over input that arrives in pieces of any size. Bytes collect in a 16-byte
 * block; each full block is mixed into the state and, separately, into a running checksum.
 * Finishing adds padding and then feeds the checksum through the same mixing as one more block.
 * The one-shot forms reset the object first, so they discard any digest in progress.
 */
#include "crypto/Md2.h"

#include <cstring>
#include <new>

#include "crypto/DigestCommon.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

using namespace digest;

const unsigned char _vmMd2::PI_SUBST[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

_vmMd2::_vmMd2() { initialize(); }

_vmMd2::~_vmMd2()
{
    secureZero(m_checksum, sizeof(m_checksum));
    secureZero(m_x, sizeof(m_x));
    secureZero(m_buf, sizeof(m_buf));
    m_fill = 0;
}

_vmMd2 *_vmMd2::createNewObject() { return new (std::nothrow) _vmMd2(); }

void _vmMd2::initialize()
{
    memset(m_checksum, 0, sizeof(m_checksum));
    memset(m_x, 0, sizeof(m_x));
    memset(m_buf, 0, sizeof(m_buf));
    m_fill = 0;
}

// Each checksum byte depends on the one computed just before it. The chain starts from the last
// byte left by the previous block, which is zero for the first block, so the order of blocks
// matters.
void _vmMd2::update_chksum()
{
    unsigned char l = m_checksum[15];
    for (int j = 0; j < 16; ++j) {
        m_checksum[j] ^= PI_SUBST[m_buf[j] ^ l];
        l = m_checksum[j];
    }
}

void _vmMd2::compress()
{
    // The first third of m_x carries the digest state between blocks; the other two thirds are
    // rebuilt here. The XOR needs the old state, so it has to happen before the rounds change m_x.
    for (int j = 0; j < 16; ++j) {
        m_x[16 + j] = m_buf[j];
        m_x[32 + j] = (unsigned char)(m_buf[j] ^ m_x[j]);
    }
    // t runs on through all 48 bytes and from one round into the next; resetting it per round
    // would change the digest.
    unsigned int t = 0;
    for (unsigned int round = 0; round < 18; ++round) {
        for (int k = 0; k < 48; ++k) {
            m_x[k] ^= PI_SUBST[t];
            t = m_x[k];
        }
        // The mask keeps t a valid table index: 255 + 17 = 272 becomes 16.
        t = (t + round) & 0xFF;
    }
}

void _vmMd2::process(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    while (len) {
        // With 10 bytes waiting and 30 arriving, the takes are 6, 16 and 8: two blocks are
        // compressed and 8 bytes stay in m_buf.
        unsigned int take = 16 - m_fill;
        if (take > len) take = len;
        memcpy(m_buf + m_fill, data, take);
        m_fill += take;
        data += take;
        len -= take;
        // A full block is consumed at once, so m_fill is 0..15 between calls and the padding
        // always has room for at least one byte.
        if (m_fill == 16) {
            compress();
            update_chksum();
            m_fill = 0;
        }
    }
}

void _vmMd2::finalize(unsigned char *digest)
{
    if (!digest) return;
    // With 3 bytes waiting, 13 bytes of value 13 are added; with none waiting, a whole block of
    // sixteen 16s is added.
    const unsigned int n = 16 - m_fill;
    memset(m_buf + m_fill, (int)n, n);
    compress();
    update_chksum();
    // The checksum must already include the padded block when it is copied. Its own block goes
    // through compress() only and is not folded back into the checksum.
    memcpy(m_buf, m_checksum, 16);
    compress();
    m_fill = 0;
    memcpy(digest, m_x, 16);
}

void _vmMd2::md2_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return;
    initialize();
    // Null or empty data returns from process() at once, leaving finalize() to digest just the
    // padding and the checksum.
    process(data, len);
    finalize(digest);
}

void _vmMd2::md2_db(const DataBuffer &data, unsigned char *digest) { md2_bytes(data.getData2(), data.getSize(), digest); }

void _vmMd2::md2_sb(const StringBuffer &text, unsigned char *digest)
{
    md2_bytes((const unsigned char *)text.getString(), text.getSize(), digest);
}

} // namespace velmora
