// ChaCha20 block function: portable code and the run-time choice of kernel (see ChaChaCore.h).
#include "crypto/ChaChaCore.h"

#include <atomic>
#include <cstring>

#include "foundation/DataBuffer.h"

namespace velmora {
namespace chachacore {

namespace {

// c must stay within 1 to 31: a count of 0 would shift right by 32, which is undefined for a
// 32-bit value. The rounds pass only 16, 12, 8 and 7.
inline uint32_t rotl(uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

inline uint32_t load32(const unsigned char *p)
{
    // Assembling the word byte by byte needs no alignment and gives the same value on any host
    // byte order. The casts come before the shifts because a byte of 0x80 or more, promoted to
    // int, would overflow when shifted by 24.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void store32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// Expands to bare statements that name each argument several times, so pass plain variables and
// don't use it as the unbraced body of an if.
#define VM_CHACHA_QR(a, b, c, d) \
    a += b;                      \
    d = rotl(d ^ a, 16);         \
    c += d;                      \
    b = rotl(b ^ c, 12);         \
    a += b;                      \
    d = rotl(d ^ a, 8);          \
    c += d;                      \
    b = rotl(b ^ c, 7)

void blockWords(const uint32_t in[16], uint32_t out[16])
{
    uint32_t x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3], x4 = in[4], x5 = in[5], x6 = in[6], x7 = in[7];
    uint32_t x8 = in[8], x9 = in[9], x10 = in[10], x11 = in[11], x12 = in[12], x13 = in[13], x14 = in[14],
             x15 = in[15];
    // Each pass is two rounds, four columns and then four diagonals, so 10 passes make ChaCha20's
    // 20 rounds.
    for (int i = 0; i < 10; ++i) {
        VM_CHACHA_QR(x0, x4, x8, x12);
        VM_CHACHA_QR(x1, x5, x9, x13);
        VM_CHACHA_QR(x2, x6, x10, x14);
        VM_CHACHA_QR(x3, x7, x11, x15);
        VM_CHACHA_QR(x0, x5, x10, x15);
        VM_CHACHA_QR(x1, x6, x11, x12);
        VM_CHACHA_QR(x2, x7, x8, x13);
        VM_CHACHA_QR(x3, x4, x9, x14);
    }
    // Adding the input back keeps the rounds from being run backwards from the output to the key.
    out[0] = x0 + in[0];
    out[1] = x1 + in[1];
    out[2] = x2 + in[2];
    out[3] = x3 + in[3];
    out[4] = x4 + in[4];
    out[5] = x5 + in[5];
    out[6] = x6 + in[6];
    out[7] = x7 + in[7];
    out[8] = x8 + in[8];
    out[9] = x9 + in[9];
    out[10] = x10 + in[10];
    out[11] = x11 + in[11];
    out[12] = x12 + in[12];
    out[13] = x13 + in[13];
    out[14] = x14 + in[14];
    out[15] = x15 + in[15];
}

#undef VM_CHACHA_QR

// Treats words 12 and 13 as one 64-bit counter, low word first: with word 12 at 0xFFFFFFFF and n =
// 1, word 12 becomes 0 and word 13 grows by 1. Word 14 never receives a carry.
inline void advance(uint32_t state[16], size_t n)
{
    const uint64_t c = ((uint64_t)state[13] << 32 | state[12]) + n;
    state[12] = (uint32_t)c;
    state[13] = (uint32_t)(c >> 32);
}

std::atomic<int> g_limit(2);

int detectLevel()
{
    if (cpuHasAvx512()) return 2;
    if (cpuHasAvx2()) return 1;
    return 0;
}

int activeLevel()
{
    // Detection runs once, on the first call, and the initialization is thread-safe. The limit is
    // read again on every call, so a change applies to later xorBlocks calls.
    static const int best = detectLevel();
    const int lim = g_limit.load(std::memory_order_relaxed);
    return best < lim ? best : lim;
}

// Blocks before word 12 wraps: a batch must not cross it (the kernels do not carry).
inline bool batchFits(const uint32_t state[16], size_t n) { return (uint64_t)state[12] + n <= 0x100000000ull; }

} // namespace

void keystreamBlock(uint32_t state[16], unsigned char out[64])
{
    uint32_t w[16];
    blockWords(state, w);
    for (int i = 0; i < 16; ++i) store32(out + 4 * i, w[i]);
    advance(state, 1);
}

void xorBlocksPortable(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks)
{
    uint32_t w[16];
    for (size_t b = 0; b < nblocks; ++b) {
        blockWords(state, w);
        // Each input word is loaded before its output word is stored, which is what lets in and
        // out be the same buffer.
        for (int i = 0; i < 16; ++i) store32(out + 4 * i, load32(in + 4 * i) ^ w[i]);
        advance(state, 1);
        in += 64;
        out += 64;
    }
}

void xorBlocks(uint32_t state[16], const unsigned char *in, unsigned char *out, size_t nblocks)
{
    const int level = activeLevel();
    if (level >= 2) {
        // A batch may end exactly at the wrap: from word 12 = 0xFFFFFFF0 all 16 counters fit, and
        // advance then carries into word 13. From 0xFFFFFFF1 they don't, and the loop stops with
        // blocks left for the code below.
        while (nblocks >= 16 && batchFits(state, 16)) {
            xor16Avx512(state, in, out);
            advance(state, 16);
            in += 1024;
            out += 1024;
            nblocks -= 16;
        }
    }
    if (level >= 1) {
        // Every batch of 8 before word 12 would wrap, in one call.
        size_t batches = nblocks / 8;
        const uint64_t room = (0x100000000ull - state[12]) / 8;
        if (batches > room) batches = (size_t)room;
        if (batches) {
            xorBatchesAvx2(state, in, out, batches);
            advance(state, 8 * batches);
            in += 512 * batches;
            out += 512 * batches;
            nblocks -= 8 * batches;
        }
        // A tail of 3 to 7 blocks: one vector batch into scratch is cheaper than the blocks
        // one by one.
        if (nblocks >= 3 && batchFits(state, 8)) {
            unsigned char buf[512];
            memset(buf, 0, sizeof(buf));
            memcpy(buf, in, nblocks * 64);
            xor8Avx2(state, buf, buf);
            memcpy(out, buf, nblocks * 64);
            advance(state, nblocks);
            DataBuffer::secureZero(buf, sizeof(buf));
            return;
        }
    }
    // Also takes blocks whose counters straddle the wrap, since it carries after each one.
    xorBlocksPortable(state, in, out, nblocks);
}

int bestLevel()
{
    static const int best = detectLevel();
    return best;
}

// The limit is shared by all threads. Negative values become 0, while values above 2 are stored as
// given and restrict nothing.
void setLevelLimit(int level) { g_limit.store(level < 0 ? 0 : level); }

int levelLimit() { return g_limit.load(); }

} // namespace chachacore
} // namespace velmora
