// The fast path of the inflate engine's state 6 (see Inflate.h).
//
// Entered only with at least 16 unread input bytes and room in the output buffer (and under the
// output limit) for the longest match plus 16 bytes. Each pass refills the 64-bit bit buffer
// with one unaligned word (at most 8 input bytes), which serves a literal/length code (15 bits),
// its extra bits (5), a distance code (15) and its extra bits (13): 48 of the 56 or more bits
// held after a refill. Deflate64's 16 length extra bits take a second refill before the
// distance. The loop leaves at a symbol boundary with the bit buffer trimmed to the bits it
// counts, so the state-by-state path continues exactly where it stopped.
#include <cstring>

#include "compress/Inflate.h"

namespace velmora {

namespace {

inline uint64_t loadWordLE(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

} // namespace

// Refill: OR the next word above the bits held and count the whole bytes that now fit. Bits
// loaded above the count are the true next input bits, so OR-ing them again on the next refill
// changes nothing.
#define VM_INFLATE_REFILL()                                                                                            \
    do {                                                                                                               \
        bb |= loadWordLE(in) << bc;                                                                                    \
        in += (63 - bc) >> 3;                                                                                          \
        bc |= 56;                                                                                                      \
    } while (0)

template <bool D64> int InflateState::decodeFastT()
{
    const uint32_t *const lt = m_litTable->entries;
    const uint32_t lmask = m_litTable->rootMask;
    const uint32_t lroot = m_litTable->rootBits;
    const uint32_t *const dt = m_distTable->entries;
    const uint32_t dmask = m_distTable->rootMask;
    const uint32_t droot = m_distTable->rootBits;

    uint64_t bb = m_bitBuf;
    uint32_t bc = (uint32_t)m_bitCount;
    const unsigned char *in = m_in;
    const unsigned char *const inLimit = m_inEnd - 16;

    unsigned char *const base = m_buf;
    unsigned char *out = m_buf + m_pos;
    const unsigned margin = D64 ? 65538u + 16u : 258u + 16u;
    unsigned long long endPos = m_bufSize - margin;
    if (m_outputLimit) {
        unsigned long long lim = m_outputLimit - m_bufBase - margin; // caller checked it is >= m_pos
        if (lim < endPos)
            endPos = lim;
    }
    unsigned char *const outLimit = m_buf + endPos;
    // Distances may reach back to the first byte of the stream.
    const unsigned long long histBase = m_bufBase;

    int result = 0;
    while (in <= inLimit && out <= outLimit) {
        if (bc < 56)
            VM_INFLATE_REFILL();
        uint32_t e = lt[bb & lmask];
        if (huffEntryKind(e) == kHuffLink) {
            bb >>= lroot;
            bc -= lroot;
            e = lt[huffEntryValue(e) + (bb & ((1u << huffEntryExtra(e)) - 1))];
        }
        uint32_t n = huffEntryBits(e);
        bb >>= n;
        bc -= n;
        uint32_t kind = huffEntryKind(e);
        if (kind == kHuffLiteral) {
            *out++ = (unsigned char)huffEntryValue(e);
            // A second literal often follows; take it without another pass when its bits are
            // already held.
            if (bc >= 15) {
                uint32_t e2 = lt[bb & lmask];
                if (huffEntryKind(e2) == kHuffLiteral) {
                    uint32_t n2 = huffEntryBits(e2);
                    bb >>= n2;
                    bc -= n2;
                    *out++ = (unsigned char)huffEntryValue(e2);
                }
            }
            continue;
        }
        if (kind != kHuffLength) {
            result = (kind == kHuffEndOfBlock) ? -1 : 3;
            break;
        }
        uint32_t x = huffEntryExtra(e);
        uint32_t length = huffEntryValue(e) + (uint32_t)(bb & ((1ull << x) - 1));
        bb >>= x;
        bc -= x;
        if (D64 && bc < 32)
            VM_INFLATE_REFILL();

        e = dt[bb & dmask];
        if (huffEntryKind(e) == kHuffLink) {
            bb >>= droot;
            bc -= droot;
            e = dt[huffEntryValue(e) + (bb & ((1u << huffEntryExtra(e)) - 1))];
        }
        n = huffEntryBits(e);
        bb >>= n;
        bc -= n;
        if (huffEntryKind(e) != kHuffDistance) {
            result = 5;
            break;
        }
        x = huffEntryExtra(e);
        uint32_t dist = huffEntryValue(e) + (uint32_t)(bb & ((1ull << x) - 1));
        bb >>= x;
        bc -= x;
        if ((unsigned long long)dist > histBase + (unsigned long long)(out - base)) {
            result = 16;
            break;
        }

        const unsigned char *src = out - dist;
        unsigned char *const end = out + length;
        if (dist >= 8) {
            // Word copies; the last one may write up to 7 bytes past the match, inside the
            // margin, where later output overwrites them.
            do {
                memcpy(out, src, 8);
                out += 8;
                src += 8;
            } while (out < end);
        } else if (dist == 1) {
            memset(out, *src, length);
        } else {
            for (uint32_t i = 0; i < length; ++i)
                out[i] = src[i];
        }
        out = end;
    }

    m_in = in;
    m_pos = (unsigned long long)(out - base);
    m_bitCount = (int)bc;
    m_bitBuf = bc ? (bb & (~0ull >> (64 - bc))) : 0;
    return result;
}

int InflateState::decodeFast()
{
    return m_deflate64 ? decodeFastT<true>() : decodeFastT<false>();
}

} // namespace velmora
