// The fast path of the inflate engine's state 6 (see Inflate.h).
//
// Entered only with at least 32 unread input bytes, room in the output buffer (and under the
// output limit) for the longest match plus 32 bytes, and at most 62 bits held. A refill ORs one
// unaligned word into the 64-bit bit buffer (at most 7 new input bytes), which leaves at least
// 54 bits held (the buffer is kept two bits up, see InflateFastBody.inc). A pass of
// literals takes two root entries (11 bits each, one or two literals apiece) and refills; a
// match takes its literal/length code with the extra bits (at most 20 bits), refills, and takes
// the distance code with its extra bits (28), which leaves 26 bits for the next pass. Deflate64
// (16 length extra bits) refills before the distance when needed and again after it. The
// refills of a pass read at most 7 + 7 + 8 bytes, within the 32 the loop requires at the start
// of a pass. A pass writes at most four literals or one match (258 bytes; the copies write
// whole 16- or 8-byte words, at least 32 bytes for a far match, so up to 29 bytes past a match
// end), inside the 32-byte margin. The loop leaves at a symbol boundary with the bit
// buffer trimmed to the bits it counts, so the state-by-state path continues exactly where it
// stopped.
//
// The loop is compiled twice: for the baseline instruction set and, on x86-64, for BMI2 (shifts
// by a register and bit-field extracts in one micro-op each); the CPU is asked once. Each comes
// in two forms: one that tests every distance against the stream's start, for the first window
// of output, and one without the test, for the rest (see fastLoop). Whole-
// buffer decoding (setOutputBuffer) runs the same loop straight in the caller's memory: the
// output is its own history, so nothing is copied out afterwards.
#include <atomic>
#include <cstring>

#include "compress/Inflate.h"

#if defined(__x86_64__)
#define VM_INFLATE_X86 1
#include <immintrin.h>
#endif

namespace velmora {

namespace {

// The tables' roots have fixed widths (kLitLenRootBits, kDistRootBits), so the loop masks with
// constants.
struct InflateFastCtx {
    const uint32_t *lt;
    const uint32_t *dt;
    uint64_t bb;
    uint32_t bc;
    const unsigned char *in;
    const unsigned char *inLimit;
    unsigned char *out;
    unsigned char *outLimit;
    // Stream offset of base[0] minus the address of base[0] (modulo 2^64): the stream offset of
    // an output position p is (uintptr_t)p + histOff, and a distance may reach back to the
    // first byte of the stream.
    uintptr_t histOff;
};

inline uint64_t inflateLoadLE(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Stores the low byte of v at p[0] and the next at p[1].
inline void inflateStore16(unsigned char *p, uint32_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
#else
    const uint16_t h = (uint16_t)v;
    memcpy(p, &h, 2);
#endif
}

// For a match distance of 1 to 7: the word whose bytes are the pattern repeated from its start
// (src[0], src[1], ..., src[dist - 1], src[0], ...). Only the first `dist` bytes at src are read
// as data; the load may cover bytes not yet written, which are masked off.
inline uint64_t inflatePatternWord(const unsigned char *src, uint32_t dist)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    unsigned char b[8];
    for (unsigned i = 0; i < 8; ++i)
        b[i] = src[i % dist];
    uint64_t w;
    memcpy(&w, b, 8);
    return w;
#else
    if (dist == 1)
        return (uint64_t)src[0] * 0x0101010101010101ull;
    uint64_t v;
    memcpy(&v, src, 8);
    v &= (1ull << (8 * dist)) - 1;
    v |= v << (8 * dist);
    if (dist < 4)
        v |= v << (16 * dist);
    return v;
#endif
}

// Moves the output past the one or two literals of a root entry (two when it has
// kHuffPairFlag). On x86-64 a bit test and an add with carry: two micro-ops in place of a
// shift, a mask and an add, on a path taken for every literal entry.
static_assert(kHuffPairFlag == 0x8000, "the pair flag is bit 15");
#if defined(VM_INFLATE_X86) && defined(__GNUC__)
#define VM_INFLATE_ADVANCE_LITERALS(p, e) __asm__("bt $15, %k1\n\tadc $1, %0" : "+r"(p) : "r"(e) : "cc")
#else
#define VM_INFLATE_ADVANCE_LITERALS(p, e) ((p) += 1 + (((e) >> 15) & 1))
#endif

// The entry at a byte offset into a table (a masked bit buffer kept two bits up): the load then
// takes no scaled index.
inline uint32_t inflateEntryAt(const uint32_t *t, uint64_t byteOffset)
{
    uint32_t v;
    memcpy(&v, (const unsigned char *)t + byteOffset, 4);
    return v;
}

// Largest multiple of the distance (1 to 7) that fits in a word.
const unsigned char kInflatePatternStep[8] = {8, 8, 8, 6, 8, 5, 6, 7};

// The low n bits of x (n below 64).
inline uint64_t inflateLowBitsPlain(uint64_t x, uint32_t n) { return x & ((1ull << n) - 1); }

// Keeps the compiler from turning a short copy loop into a vectorised one with run-time overlap
// checks: the loops copy overlapping matches on purpose, and the checks cost a register and
// more work than the copies they guard.
#if defined(__GNUC__)
#define VM_INFLATE_OPAQUE(p) __asm__("" : "+r"(p))
#else
#define VM_INFLATE_OPAQUE(p) (void)0
#endif

// The rare ways out of the loop (links, block ends, bad codes, long matches, near matches) are
// laid out away from the straight path of literals and short far matches.
#if defined(__GNUC__)
#define VM_INFLATE_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define VM_INFLATE_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define VM_INFLATE_UNLIKELY(x) (x)
#define VM_INFLATE_LIKELY(x) (x)
#endif

namespace fastplain {
#define VM_INFLATE_LOWBITS(x, n) inflateLowBitsPlain(x, n)
#include "compress/InflateFastBody.inc"
#undef VM_INFLATE_LOWBITS
} // namespace fastplain

#ifdef VM_INFLATE_X86
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi,bmi2")
#endif
namespace fastbmi2 {
// BZHI takes the bit count from the low byte of its operand, so an entry serves as the count.
#define VM_INFLATE_LOWBITS(x, n) _bzhi_u64(x, n)
#include "compress/InflateFastBody.inc"
#undef VM_INFLATE_LOWBITS
} // namespace fastbmi2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

std::atomic<int> g_inflateCpuLimit(2);

bool inflateHaveBmi2()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return have;
}
#endif

} // namespace

void InflateState::limitCpuFeatures(int level)
{
#ifdef VM_INFLATE_X86
    g_inflateCpuLimit.store(level, std::memory_order_relaxed);
#else
    (void)level;
#endif
}

int InflateState::decodeFast()
{
    InflateFastCtx c;
    c.lt = m_litTable->entries;
    c.dt = m_distTable->entries;
    c.bb = m_bitBuf;
    c.bc = (uint32_t)m_bitCount;
    c.in = m_in;
    c.inLimit = m_inEnd - 32;
    c.out = m_buf + m_pos;
    const unsigned margin = m_deflate64 ? 65538u + 32u : 258u + 32u;
    unsigned long long endPos = m_bufSize - margin;
    if (m_outputLimit) {
        unsigned long long lim = m_outputLimit - m_bufBase - margin; // caller checked it is >= m_pos
        if (lim < endPos)
            endPos = lim;
    }
    c.outLimit = m_buf + endPos;
    c.histOff = (uintptr_t)m_bufBase - (uintptr_t)m_buf;
    if (c.in > c.inLimit || c.out > c.outLimit)
        return 0;

    // Whether a distance may reach before the buffer's first byte (see fastLoop).
    const bool nearStart = m_pos < (m_deflate64 ? 65536u : 32768u);
    int r;
#ifdef VM_INFLATE_X86
    if (inflateHaveBmi2() && g_inflateCpuLimit.load(std::memory_order_relaxed) >= 2)
        r = fastbmi2::runFastLoop(c, m_deflate64, nearStart);
    else
#endif
        r = fastplain::runFastLoop(c, m_deflate64, nearStart);

    m_in = c.in;
    m_pos = (unsigned long long)(c.out - m_buf);
    m_bitCount = (int)c.bc;
    m_bitBuf = c.bc ? (c.bb & (~0ull >> (64 - c.bc))) : 0;
    return r;
}

} // namespace velmora
