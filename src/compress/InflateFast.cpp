// The fast path of the inflate engine's state 6 (see Inflate.h).
//
// Entered only with at least 32 unread input bytes and room in the output buffer (and under the
// output limit) for the longest match plus 32 bytes. Each pass refills the 64-bit bit buffer
// with one unaligned word (at most 8 input bytes), which serves three literal codes (15 bits
// each), or a literal/length code (15 bits), its extra bits (5), a distance code (15) and its
// extra bits (13): 48 of the 56 or more bits held after a refill. After one or two literals a
// second refill tops the buffer up to 48 bits before a match; deflate64's 16 length extra bits
// may take a third before the distance. Refills within a pass read at most 7 + 7 + 8 bytes, within the
// 32 the loop requires at the start of a pass. A pass writes at most two literals and a match
// (260 bytes, plus 15 bytes of copy overshoot), inside the 32-byte margin. The refill at the
// end of a pass reads 8 bytes at most 22 bytes past the pass's start, still inside the input. The loop leaves at a symbol boundary with the bit buffer trimmed to the bits it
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
    const unsigned char *const inLimit = m_inEnd - 32;

    unsigned char *const base = m_buf;
    unsigned char *out = m_buf + m_pos;
    const unsigned margin = D64 ? 65538u + 32u : 258u + 32u;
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
    if (in > inLimit || out > outLimit)
        return 0;
    // Loop invariant: at least 56 bits are held and `e` is the root entry of the next code.
    // Each pass ends with a refill and the next lookup, so the lookup's memory access overlaps
    // the copy of the current match.
    if (bc < 56)
        VM_INFLATE_REFILL();
    uint32_t e = lt[bb & lmask];
    while (in <= inLimit && out <= outLimit) {
        if (huffEntryKind(e) == kHuffLiteral) {
            // Runs of literals: after a refill the bits of three codes are always held.
            uint32_t n = huffEntryBits(e);
            bb >>= n;
            bc -= n;
            *out++ = (unsigned char)huffEntryValue(e);
            e = lt[bb & lmask];
            if (huffEntryKind(e) == kHuffLiteral) {
                n = huffEntryBits(e);
                bb >>= n;
                bc -= n;
                *out++ = (unsigned char)huffEntryValue(e);
                e = lt[bb & lmask];
                if (huffEntryKind(e) == kHuffLiteral) {
                    n = huffEntryBits(e);
                    bb >>= n;
                    bc -= n;
                    *out++ = (unsigned char)huffEntryValue(e);
                    VM_INFLATE_REFILL();
                    e = lt[bb & lmask];
                    continue;
                }
            }
            // A length and distance need up to 48 bits. The refill only adds bits above those
            // held, so the entry already looked up stays valid.
            VM_INFLATE_REFILL();
        }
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
            VM_INFLATE_REFILL();
            e = lt[bb & lmask];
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

        uint32_t d = dt[bb & dmask];
        if (huffEntryKind(d) == kHuffLink) {
            bb >>= droot;
            bc -= droot;
            d = dt[huffEntryValue(d) + (bb & ((1u << huffEntryExtra(d)) - 1))];
        }
        n = huffEntryBits(d);
        bb >>= n;
        bc -= n;
        if (huffEntryKind(d) != kHuffDistance) {
            result = 5;
            break;
        }
        x = huffEntryExtra(d);
        uint32_t dist = huffEntryValue(d) + (uint32_t)(bb & ((1ull << x) - 1));
        bb >>= x;
        bc -= x;
        if ((unsigned long long)dist > histBase + (unsigned long long)(out - base)) {
            result = 16;
            break;
        }
        VM_INFLATE_REFILL();
        e = lt[bb & lmask];

        const unsigned char *src = out - dist;
        unsigned char *const end = out + length;
        if (dist >= 16) {
            // Word copies; the last ones may write up to 15 bytes past the match, inside the
            // margin, where later output overwrites them.
            do {
                memcpy(out, src, 16);
                out += 16;
                src += 16;
            } while (out < end);
        } else if (dist >= 8) {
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
