// SHA-1, SHA-256 and SHA-512 block functions with a vectorised message schedule.
//
// The message schedule depends only on the message, not on the chaining value, so it is
// computed for two blocks at once (one block per 128-bit half of a 256-bit register) and
// interleaved with the scalar rounds of the previous pair of blocks: while the rounds, which
// are one long dependency chain, run on the scalar units, the vector units prepare the
// schedule (plus round constants) of the next pair. The rounds read W[t] + K[t] from a small
// stack buffer. The rounds use the usual strength reductions: Ch as g ^ (e & (f ^ g)) and Maj
// as b ^ ((a ^ b) & (b ^ c)) with a ^ b carried to the next round. SHA-512 differs: its
// rounds are in assembly with the state in registers; in runs of 64 blocks or more a pair's
// schedule runs beside the rounds of the pair before it, and shorter runs take one block at a
// time, each block's schedule beside its own rounds (see the SHA-512 section).
//
// This header is included only by the per-ISA translation units (ShaSimdAvx2.cpp and
// ShaSimdAvx512.cpp), after their "#pragma GCC target" line and after every other include;
// everything here has internal linkage so that no code compiled for one ISA can be picked
// for another by the linker. The including file defines VM_SIMD_ROR32(x, n) and
// VM_SIMD_ROR64(x, n) (256-bit rotates) and VM_SIMD_XOR3(a, b, c).
#pragma once

#ifndef VM_SIMD_ROR32
#error "ShaSimdKernels.h is included only by the per-ISA digest files"
#endif

#define VM_SIMD_INLINE inline __attribute__((always_inline))

namespace {

// The working variables added into the chaining state after a block.
template <typename T>
__attribute__((always_inline)) inline void addState(T st[8], T a, T b, T c, T d, T e, T f, T g, T h)
{
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
}

using velmora::digest::loadBe32;
using velmora::digest::rotl32;
using velmora::digest::rotr32;
using velmora::digest::rotr64;

// Runs schedule steps Off+G... of a pair, all indices known at compile time.
template <int Off, class S, class W, int... G>
VM_SIMD_INLINE void runSteps(S &s, W wk, std::integer_sequence<int, G...>)
{
    (s.template step<Off + G>(wk), ...);
}

// ---------------------------------------------------------------------------------------------
// SHA-256

inline __m256i sha256Sig0(__m256i x) { return VM_SIMD_XOR3(VM_SIMD_ROR32(x, 7), VM_SIMD_ROR32(x, 18), _mm256_srli_epi32(x, 3)); }
inline __m256i sha256Sig1(__m256i x) { return VM_SIMD_XOR3(VM_SIMD_ROR32(x, 17), VM_SIMD_ROR32(x, 19), _mm256_srli_epi32(x, 10)); }

// Schedule of one pair of blocks: step g (0..15) produces W[4g..4g+3] + K of both blocks.
struct Sha256PairSchedule {
    __m256i x[4];
    const unsigned char *p;
    bool two; // false: only the first block is real (its copy fills the second half)

    template <int g>
    VM_SIMD_INLINE void step(uint32_t (*wk)[64])
    {
        const __m256i byteSwap = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15,
                                                 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
        if constexpr (g < 4) {
            const __m128i lo = _mm_loadu_si128((const __m128i *)(p + 16 * g));
            const __m128i hi = two ? _mm_loadu_si128((const __m128i *)(p + 64 + 16 * g)) : lo;
            x[g] = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), byteSwap);
        } else {
            // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16]; s1 runs in two halves
            // because W[t+2] and W[t+3] need W[t] and W[t+1] of this same group.
            const __m256i w16 = x[g & 3];
            const __m256i w15 = _mm256_alignr_epi8(x[(g - 3) & 3], x[g & 3], 4);
            const __m256i w7 = _mm256_alignr_epi8(x[(g - 1) & 3], x[(g - 2) & 3], 4);
            __m256i t = _mm256_add_epi32(_mm256_add_epi32(w16, sha256Sig0(w15)), w7);
            const __m256i lowHalf = _mm256_set_epi32(0, 0, -1, -1, 0, 0, -1, -1);
            const __m256i s1a = sha256Sig1(_mm256_shuffle_epi32(x[(g - 1) & 3], 0xEE));
            t = _mm256_add_epi32(t, _mm256_and_si256(s1a, lowHalf));
            const __m256i s1b = sha256Sig1(_mm256_shuffle_epi32(t, 0x44));
            x[g & 3] = _mm256_add_epi32(t, _mm256_andnot_si256(lowHalf, s1b));
        }
        const __m256i k = _mm256_broadcastsi128_si256(
            _mm_loadu_si128((const __m128i *)&velmora::digest::kSha256RoundConstants[4 * g]));
        const __m256i s = _mm256_add_epi32(x[g & 3], k);
        _mm_store_si128((__m128i *)&wk[0][4 * g], _mm256_castsi256_si128(s));
        _mm_store_si128((__m128i *)&wk[1][4 * g], _mm256_extracti128_si256(s, 1));
    }
};

#define VM_S256_BS0(x) (rotr32((x), 2) ^ rotr32((x), 13) ^ rotr32((x), 22))
#define VM_S256_BS1(x) (rotr32((x), 6) ^ rotr32((x), 11) ^ rotr32((x), 25))
#define VM_S256_RND(a, b, c, d, e, f, g, h, t)                                                                         \
    do {                                                                                                               \
        const uint32_t t1 = h + VM_S256_BS1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + wkp[t];                              \
        d += t1;                                                                                                       \
        const uint32_t ab = a ^ b;                                                                                     \
        h = t1 + VM_S256_BS0(a) + (b ^ (ab & bc));                                                                     \
        bc = ab;                                                                                                       \
    } while (0)
#define VM_S256_EIGHT(t)                                                                                               \
    VM_S256_RND(a, b, c, d, e, f, g, h, (t));                                                                          \
    VM_S256_RND(h, a, b, c, d, e, f, g, (t) + 1);                                                                      \
    VM_S256_RND(g, h, a, b, c, d, e, f, (t) + 2);                                                                      \
    VM_S256_RND(f, g, h, a, b, c, d, e, (t) + 3);                                                                      \
    VM_S256_RND(e, f, g, h, a, b, c, d, (t) + 4);                                                                      \
    VM_S256_RND(d, e, f, g, h, a, b, c, (t) + 5);                                                                      \
    VM_S256_RND(c, d, e, f, g, h, a, b, (t) + 6);                                                                      \
    VM_S256_RND(b, c, d, e, f, g, h, a, (t) + 7)

// 64 rounds of one block from wkp, with schedule steps g0..g0+7 of the next pair in between
// (when 'next' is set).
template <bool next, int g0>
VM_SIMD_INLINE void sha256Block(uint32_t st[8], const uint32_t *wkp, Sha256PairSchedule &sched, uint32_t (*wkNext)[64])
{
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    uint32_t bc = b ^ c;
#define VM_S256_STEP(t, s)                                                                                             \
    VM_S256_EIGHT(t);                                                                                                  \
    if constexpr (next) sched.template step<g0 + (s)>(wkNext)
    VM_S256_STEP(0, 0);
    VM_S256_STEP(8, 1);
    VM_S256_STEP(16, 2);
    VM_S256_STEP(24, 3);
    VM_S256_STEP(32, 4);
    VM_S256_STEP(40, 5);
    VM_S256_STEP(48, 6);
    VM_S256_STEP(56, 7);
#undef VM_S256_STEP
    addState(st, a, b, c, d, e, f, g, h);
}
#undef VM_S256_EIGHT
#undef VM_S256_RND
#undef VM_S256_BS1
#undef VM_S256_BS0

inline void sha256BlocksSimd(uint32_t st[8], const unsigned char *p, size_t n)
{
    if (n == 0) return;
    alignas(32) uint32_t bufA[2][64];
    alignas(32) uint32_t bufB[2][64];
    uint32_t(*cur)[64] = bufA;
    uint32_t(*nxt)[64] = bufB;
    Sha256PairSchedule sched;
    sched.p = p;
    sched.two = n >= 2;
    runSteps<0>(sched, cur, std::make_integer_sequence<int, 16>());
    while (n >= 3) {
        // A whole pair with another pair after it: schedule the next pair meanwhile.
        sched.p = p + 128;
        sched.two = n - 2 >= 2;
        sha256Block<true, 0>(st, cur[0], sched, nxt);
        sha256Block<true, 8>(st, cur[1], sched, nxt);
        p += 128;
        n -= 2;
        uint32_t(*t)[64] = cur;
        cur = nxt;
        nxt = t;
    }
    sha256Block<false, 0>(st, cur[0], sched, nxt);
    if (n == 2) sha256Block<false, 0>(st, cur[1], sched, nxt);
    velmora::digest::secureZero(bufA, sizeof(bufA));
    velmora::digest::secureZero(bufB, sizeof(bufB));
}

// ---------------------------------------------------------------------------------------------
// SHA-512

// W[t] + K[t] of a pair of blocks, laid out as the vector schedule produces it: step g
// (t = 2g, 2g + 1) fills v[4g .. 4g + 3] with the two words of the first block and then the
// two of the second, one 256-bit store.
// The message-derived parts come first, so that one wipe of kWiped bytes clears them; the
// constants after them need none (v to k2 is 1280 bytes, as the schedule's loads expect).
struct alignas(32) Sha512PairWk {
    __m256i w[8];     // the message words of steps 0..7, then the schedule registers between blocks
    uint64_t v[160];
    uint64_t k2[160]; // K[2g], K[2g + 1] twice for each step g, set by the long path only
    static const size_t kWiped = 8 * sizeof(__m256i) + 160 * sizeof(uint64_t);
};

// The constants of Sha512PairWk::k2, built once per process. The single-block path reads them
// from here; the long path copies them beside each buffer's W + K (40 vector moves a call)
// for its overlapped steps, which address both from one base register.
inline const uint64_t *sha512K2Table()
{
    struct alignas(32) Table {
        uint64_t k2[160];
        Table()
        {
            for (int i = 0; i < 80; i += 2) {
                k2[2 * i] = k2[2 * i + 2] = velmora::_vmSha2::sm_K512[i];
                k2[2 * i + 1] = k2[2 * i + 3] = velmora::_vmSha2::sm_K512[i + 1];
            }
        }
    };
    static const Table table;
    return table.k2;
}

// Steps 0..7 of a pair's schedule: the message words of the pair (the first block at p, the
// second at p2; with no second block, p2 null, the first fills both halves) into wk.w, and
// their W + K (the constants from sha512K2Table). The other steps run beside the rounds of
// the block itself (sha512BlockAlone) or of the pair before (sha512BlockOverlap).
VM_SIMD_INLINE void sha512LoadPair(const unsigned char *p, const unsigned char *p2, Sha512PairWk &wk)
{
    const __m256i byteSwap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                             13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    const uint64_t *k2 = sha512K2Table();
    for (int g = 0; g < 8; ++g) {
        const __m128i lo = _mm_loadu_si128((const __m128i *)(p + 16 * g));
        const __m128i hi = p2 ? _mm_loadu_si128((const __m128i *)(p2 + 16 * g)) : lo;
        const __m256i x = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), byteSwap);
        _mm256_store_si256(&wk.w[g], x);
        const __m256i k = _mm256_load_si256((const __m256i *)&k2[4 * g]);
        _mm256_store_si256((__m256i *)&wk.v[4 * g], _mm256_add_epi64(x, k));
    }
}

// Byte pattern that turns each 64-bit lane from big-endian to native order (vpshufb).
alignas(32) const unsigned char kSha512ByteSwap[32] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                                       7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
// Byte pattern of a right rotation by 8 of each 64-bit lane (vpshufb), for the schedule's s0.
alignas(32) const unsigned char kSha512Rot8[32] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                                   1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};

// Steps 8..39 of a pair's schedule on their own (after sha512LoadPair): the first pair of a
// call with three blocks or more, whose later pairs are each scheduled beside the rounds of
// the pair before them (sha512BlockOverlap). The same operations as the assembly steps.
VM_SIMD_INLINE void sha512ScheduleRest(Sha512PairWk &wk)
{
    const __m256i rot8 = _mm256_load_si256((const __m256i *)kSha512Rot8);
    __m256i x[8];
    for (int g = 0; g < 8; ++g) x[g] = _mm256_load_si256(&wk.w[g]);
#pragma GCC unroll 32
    for (int g = 8; g < 40; ++g) {
        const __m256i w15 = _mm256_alignr_epi8(x[(g + 1) & 7], x[g & 7], 8);
        const __m256i s0 = _mm256_xor_si256(
            _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(w15, 1), _mm256_slli_epi64(w15, 63)),
                             _mm256_shuffle_epi8(w15, rot8)),
            _mm256_srli_epi64(w15, 7));
        const __m256i w7 = _mm256_alignr_epi8(x[(g + 5) & 7], x[(g + 4) & 7], 8);
        const __m256i y = x[(g + 7) & 7];
        const __m256i s1 = _mm256_xor_si256(
            _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(y, 19), _mm256_slli_epi64(y, 45)),
                             _mm256_xor_si256(_mm256_srli_epi64(y, 61), _mm256_slli_epi64(y, 3))),
            _mm256_srli_epi64(y, 6));
        x[g & 7] = _mm256_add_epi64(_mm256_add_epi64(x[g & 7], s0), _mm256_add_epi64(w7, s1));
        const __m256i k = _mm256_load_si256((const __m256i *)&wk.k2[4 * g]);
        _mm256_store_si256((__m256i *)&wk.v[4 * g], _mm256_add_epi64(x[g & 7], k));
    }
}

// One round, register-allocated, with BMI1/BMI2 (rorx, andn; both are part of the CPU check
// of every path that includes this file). The usual round is
//   t1 = h + S1(e) + Ch(e, f, g) + W[t] + K[t];  d += t1;  h = t1 + S0(a) + Maj(a, b, c)
// computed here as:
// - Ch(e, f, g) = (e & f) + (~e & g): the two halves have no bit in common, so each is added
//   to h on its own (no dependency between them);
// - Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), with a ^ b kept for the next round's b ^ c (the
//   rounds alternate the two carry registers 'bc' and 'ab', so no move is needed);
// - S0(a) is not added in its own round: it is left in 's0' and added to the next round's a
//   (this round's h) at the start of that round, off the critical path through e and d.
// The result of each round is exactly that of the usual formulas; after the last round the
// caller adds the pending s0 to a. Rounds are written in assembly because the compiler, left
// to itself, spends about three register moves a round on the two-operand forms.
// Order within the round: the longest chain runs from e through S1(e) into h and on to the
// next e (d += h), so the rotations of e come first, where the out-of-order core, which picks
// the oldest ready operation, starts them before anything else of the round; the pending s0
// completes a early too, so that S0(a) and a ^ b start as soon as the rotations of e have
// issued. (With S1 computed after Ch and the s0 add first, the same operations took about 3 %
// longer per round on the AMD EPYC of the benchmarks.)
// Count: 22 integer operations a round besides the two register moves (which the register
// renaming absorbs), the same as the usual rorx/andn form: four integer units give a floor of
// 5.5 cycles a round. Measured on the EPYC (2.8 GHz, from a chain of dependent adds): 80
// rounds with no steps about 5.9 cycles a round, a block with its schedule about 6.2, so the
// rounds are close to that floor and the vector steps beside them cost about 5 % (10-13 % in
// the host's busy periods, when the same runs also take up to 1.6 times as long).
#define VM_S512_RND1(a, b, d, e, f, g, h, off, bc, ab)                                                                 \
    "rorxq $41, %[" #e "], %[" #ab "]\n\t"                                                                             \
    "movq %[" #f "], %[t2]\n\t"                                                                                        \
    "andq %[" #e "], %[t2]\n\t"                                                                                        \
    "addq %[s0], %[" #a "]\n\t"                                                                                        \
    "rorxq $18, %[" #e "], %[s0]\n\t"                                                                                  \
    "addq " #off "(%[wk]), %[" #h "]\n\t"
#define VM_S512_RND2(a, b, d, e, f, g, h, off, bc, ab)                                                                 \
    "addq %[t2], %[" #h "]\n\t"                                                                                        \
    "andnq %[" #g "], %[" #e "], %[t2]\n\t"                                                                            \
    "xorq %[s0], %[" #ab "]\n\t"                                                                                       \
    "rorxq $14, %[" #e "], %[s0]\n\t"                                                                                  \
    "addq %[t2], %[" #h "]\n\t"                                                                                        \
    "xorq %[s0], %[" #ab "]\n\t"
#define VM_S512_RND3(a, b, d, e, f, g, h, off, bc, ab)                                                                 \
    "rorxq $39, %[" #a "], %[s0]\n\t"                                                                                  \
    "addq %[" #ab "], %[" #h "]\n\t"                                                                                   \
    "movq %[" #a "], %[" #ab "]\n\t"                                                                                   \
    "rorxq $34, %[" #a "], %[t2]\n\t"                                                                                  \
    "xorq %[" #b "], %[" #ab "]\n\t"                                                                                   \
    "addq %[" #h "], %[" #d "]\n\t"
#define VM_S512_RND4(a, b, d, e, f, g, h, off, bc, ab)                                                                 \
    "xorq %[t2], %[s0]\n\t"                                                                                            \
    "andq %[" #ab "], %[" #bc "]\n\t"                                                                                  \
    "rorxq $28, %[" #a "], %[t2]\n\t"                                                                                  \
    "xorq %[" #b "], %[" #bc "]\n\t"                                                                                   \
    "xorq %[t2], %[s0]\n\t"                                                                                            \
    "addq %[" #bc "], %[" #h "]\n\t"
#define VM_S512_RND(a, b, d, e, f, g, h, off, bc, ab)                                                                  \
    VM_S512_RND1(a, b, d, e, f, g, h, off, bc, ab)                                                                     \
    VM_S512_RND2(a, b, d, e, f, g, h, off, bc, ab)                                                                     \
    VM_S512_RND3(a, b, d, e, f, g, h, off, bc, ab)                                                                     \
    VM_S512_RND4(a, b, d, e, f, g, h, off, bc, ab)

// Rounds 0..63 of a block with schedule steps 8..39 in between, one assembly
// statement: the eight schedule registers (W[2g], W[2g+1] of both blocks, step g in ymm(g & 7))
// are loaded from w on entry and stay in ymm0..ymm7 through the four turns; ymm8..ymm10 are
// the schedule's temporaries, ymm11 its byte pattern. Each turn is sixteen rounds and eight steps, a vector
// instruction after every two scalar ones, so the vector units work beside the rounds'
// dependency chains. Step g stores W + K to wk + 32 g bytes; the constants it adds come
// from the duplicated table (sha512K2Table), through 'cnt' once the registers are loaded;
// the loop ends when wk reaches 'end'.
// One schedule step (steps 8..39) in eight pieces, for interleaving with the rounds: step g
// = 8j + G updates ymm(G) (x0) from ymm(G+1), ymm(G+4), ymm(G+5), ymm(G+7) (x1, x4, x5, x7;
// indices mod 8) as W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], then stores W + K
// (K from wk + koff) to wk + woff. ymm8..ymm10 are its temporaries. In s0 the rotation by 8
// is one byte shuffle (ymm11 holds the pattern, kSha512Rot8) rather than two shifts and an
// exclusive or: with the same scalar operations, this loop took about 1.5 times the time per
// round of the loops without steps (perf samples), so the vector side, not the integer
// units, sets its pace (the EPYC of the benchmarks reports a first-generation Zen, which
// splits each 256-bit operation in two), and two operations fewer per step count: 5 %.
#define VM_S512_Y(n) "%%ymm" #n
#define VM_S512_STEP1(x0, x1)                                                                                          \
    "vpalignr $8, " VM_S512_Y(x0) ", " VM_S512_Y(x1) ", %%ymm8\n\t"                                                    \
    "vpsrlq $1, %%ymm8, %%ymm9\n\t"                                                                                    \
    "vpsllq $63, %%ymm8, %%ymm10\n\t"
#define VM_S512_STEP2()                                                                                                \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"                                                                                \
    "vpshufb %%ymm11, %%ymm8, %%ymm10\n\t"                                                                             \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"
#define VM_S512_STEP3() "vpsrlq $7, %%ymm8, %%ymm10\n\t"
#define VM_S512_STEP4(x0, x4, x5)                                                                                      \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"                                                                                \
    "vpaddq %%ymm9, " VM_S512_Y(x0) ", " VM_S512_Y(x0) "\n\t"                                                          \
    "vpalignr $8, " VM_S512_Y(x4) ", " VM_S512_Y(x5) ", %%ymm8\n\t"
#define VM_S512_STEP5(x0, x7)                                                                                          \
    "vpaddq %%ymm8, " VM_S512_Y(x0) ", " VM_S512_Y(x0) "\n\t"                                                          \
    "vpsrlq $19, " VM_S512_Y(x7) ", %%ymm9\n\t"                                                                        \
    "vpsllq $45, " VM_S512_Y(x7) ", %%ymm10\n\t"
#define VM_S512_STEP6(x7)                                                                                              \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"                                                                                \
    "vpsrlq $61, " VM_S512_Y(x7) ", %%ymm10\n\t"                                                                       \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"
#define VM_S512_STEP7(x7)                                                                                              \
    "vpsllq $3, " VM_S512_Y(x7) ", %%ymm10\n\t"                                                                        \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"                                                                                \
    "vpsrlq $6, " VM_S512_Y(x7) ", %%ymm10\n\t"
#define VM_S512_STEP8(x0, koff, woff, base)                                                                            \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"                                                                                \
    "vpaddq %%ymm9, " VM_S512_Y(x0) ", " VM_S512_Y(x0) "\n\t"                                                          \
    "vpaddq " #koff "(%[" #base "]), " VM_S512_Y(x0) ", %%ymm8\n\t"                                                    \
    "vmovdqa %%ymm8, " #woff "(%[" #base "])\n\t"
// The same with the constants from their own table (base 'cnt') and W + K to wk + woff.
#define VM_S512_STEP8K(x0, koff, woff)                                                                                 \
    "vpxor %%ymm10, %%ymm9, %%ymm9\n\t"                                                                                \
    "vpaddq %%ymm9, " VM_S512_Y(x0) ", " VM_S512_Y(x0) "\n\t"                                                          \
    "vpaddq " #koff "(%[cnt]), " VM_S512_Y(x0) ", %%ymm8\n\t"                                                          \
    "vmovdqa %%xmm8, " #woff "(%[wk])\n\t"
// Two rounds (from wk + off0, wk + off1) with one schedule step spread through them.
#define VM_S512_SCHED_TWO(a, b, c, d, e, f, g, h, off0, off1, x0, x1, x4, x5, x7, koff, woff)                          \
    VM_S512_RND1(a, b, d, e, f, g, h, off0, bcx, bcy) VM_S512_STEP1(x0, x1)                                            \
    VM_S512_RND2(a, b, d, e, f, g, h, off0, bcx, bcy) VM_S512_STEP2()                                                  \
    VM_S512_RND3(a, b, d, e, f, g, h, off0, bcx, bcy) VM_S512_STEP3()                                                  \
    VM_S512_RND4(a, b, d, e, f, g, h, off0, bcx, bcy) VM_S512_STEP4(x0, x4, x5)                                        \
    VM_S512_RND1(h, a, c, d, e, f, g, off1, bcy, bcx) VM_S512_STEP5(x0, x7)                                            \
    VM_S512_RND2(h, a, c, d, e, f, g, off1, bcy, bcx) VM_S512_STEP6(x7)                                                \
    VM_S512_RND3(h, a, c, d, e, f, g, off1, bcy, bcx) VM_S512_STEP7(x7)                                                \
    VM_S512_RND4(h, a, c, d, e, f, g, off1, bcy, bcx) VM_S512_STEP8K(x0, koff, woff)
#define VM_S512_LOAD_WORDS(n) "vbroadcasti128 " #n "*16(%[cnt]), %%ymm" #n "\n\tvpshufb %[bswap], %%ymm" #n ", %%ymm" #n "\n\t"
#define VM_S512_SCHEDULED_ROUNDS_ASM                                                                                 \
    VM_S512_LOAD_WORDS(0) VM_S512_LOAD_WORDS(1) VM_S512_LOAD_WORDS(2) VM_S512_LOAD_WORDS(3)                            \
    VM_S512_LOAD_WORDS(4) VM_S512_LOAD_WORDS(5) VM_S512_LOAD_WORDS(6) VM_S512_LOAD_WORDS(7)                            \
    "vmovdqa %[rot8], %%ymm11\n\t"                                                                                     \
    "movq %[ktab], %[cnt]\n\t"                                                                                         \
    ".p2align 5\n\t"                                                                                                   \
    "1:\n\t"                                                                                                           \
    VM_S512_SCHED_TWO(a, b, c, d, e, f, g, h, 0, 8, 0, 1, 4, 5, 7, 0, 128)                                             \
    VM_S512_SCHED_TWO(g, h, a, b, c, d, e, f, 16, 24, 1, 2, 5, 6, 0, 32, 144)                                          \
    VM_S512_SCHED_TWO(e, f, g, h, a, b, c, d, 32, 40, 2, 3, 6, 7, 1, 64, 160)                                          \
    VM_S512_SCHED_TWO(c, d, e, f, g, h, a, b, 48, 56, 3, 4, 7, 0, 2, 96, 176)                                          \
    VM_S512_SCHED_TWO(a, b, c, d, e, f, g, h, 64, 72, 4, 5, 0, 1, 3, 128, 192)                                         \
    VM_S512_SCHED_TWO(g, h, a, b, c, d, e, f, 80, 88, 5, 6, 1, 2, 4, 160, 208)                                         \
    VM_S512_SCHED_TWO(e, f, g, h, a, b, c, d, 96, 104, 6, 7, 2, 3, 5, 192, 224)                                        \
    VM_S512_SCHED_TWO(c, d, e, f, g, h, a, b, 112, 120, 7, 0, 3, 4, 6, 224, 240)                                       \
    "addq $128, %[wk]\n\t"                                                                                             \
    "addq $256, %[cnt]\n\t"                                                                                            \
    "cmpq %[end], %[wk]\n\t"                                                                                           \
    "jne 1b\n\t"                                                                                                       \
    VM_S512_PLAIN_SIXTEEN(16)

// Rounds from W + K at wk without schedule steps, 'cnt' turns of sixteen rounds, one assembly
// statement (the blocks of the long path's last pair, with no next pair to schedule). As
// two-round statements in a C loop, the compiler kept the loop's end on the stack and moved
// the carry registers at each turn (about 200 instructions per eight rounds against 195).
#define VM_S512_PLAIN_TWO(a, b, c, d, e, f, g, h, off0, off1)                                                          \
    VM_S512_RND(a, b, d, e, f, g, h, off0, bcx, bcy) VM_S512_RND(h, a, c, d, e, f, g, off1, bcy, bcx)
// Sixteen rounds, round 2k from wk + k * S bytes and round 2k + 1 eight bytes after it (S is
// 32 where both blocks of a pair are interleaved, 16 for a block alone).
#define VM_S512_PLAIN_SIXTEEN(S)                                                                                       \
    VM_S512_PLAIN_TWO(a, b, c, d, e, f, g, h, 0, 8)                                                                    \
    VM_S512_PLAIN_TWO(g, h, a, b, c, d, e, f, 1 * S, 1 * S + 8)                                                        \
    VM_S512_PLAIN_TWO(e, f, g, h, a, b, c, d, 2 * S, 2 * S + 8)                                                        \
    VM_S512_PLAIN_TWO(c, d, e, f, g, h, a, b, 3 * S, 3 * S + 8)                                                        \
    VM_S512_PLAIN_TWO(a, b, c, d, e, f, g, h, 4 * S, 4 * S + 8)                                                        \
    VM_S512_PLAIN_TWO(g, h, a, b, c, d, e, f, 5 * S, 5 * S + 8)                                                        \
    VM_S512_PLAIN_TWO(e, f, g, h, a, b, c, d, 6 * S, 6 * S + 8)                                                        \
    VM_S512_PLAIN_TWO(c, d, e, f, g, h, a, b, 7 * S, 7 * S + 8)
#define VM_S512_PLAIN_ROUNDS_ASM                                                                                       \
    ".p2align 5\n\t"                                                                                                   \
    "1:\n\t"                                                                                                           \
    VM_S512_PLAIN_SIXTEEN(32)                                                                                          \
    "addq $256, %[wk]\n\t"                                                                                             \
    "decq %[cnt]\n\t"                                                                                                  \
    "jnz 1b\n\t"
#define VM_S512_PLAIN_ROUNDS(turns)                                                                                    \
    do {                                                                                                               \
        uint64_t cnt = (turns);                                                                                        \
        __asm__ volatile(VM_S512_PLAIN_ROUNDS_ASM                                                                      \
                         : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [e] "+r"(e), [f] "+r"(f), [g] "+r"(g), \
                           [h] "+r"(h), [s0] "+r"(s0), [bcx] "+r"(bcx), [bcy] "+r"(bcy), [t2] "=&r"(t2),             \
                           [wk] "+r"(wkp), [cnt] "+r"(cnt)                                                           \
                         :                                                                                             \
                         : "cc", "memory");                                                                            \
    } while (0)

// Four rounds with one schedule step of the next pair spread through them (the step's W + K
// goes to the other buffer, base 'wn'; its constants sit 1280 bytes after that buffer's W + K).
#define VM_S512_SCHED_FOUR(a, b, c, d, e, f, g, h, off0, off1, off2, off3, x0, x1, x4, x5, x7, woff)                   \
    VM_S512_RND1(a, b, d, e, f, g, h, off0, bcx, bcy)                                                                  \
    VM_S512_RND2(a, b, d, e, f, g, h, off0, bcx, bcy) VM_S512_STEP1(x0, x1)                                            \
    VM_S512_RND3(a, b, d, e, f, g, h, off0, bcx, bcy)                                                                  \
    VM_S512_RND4(a, b, d, e, f, g, h, off0, bcx, bcy) VM_S512_STEP2()                                                  \
    VM_S512_RND1(h, a, c, d, e, f, g, off1, bcy, bcx)                                                                  \
    VM_S512_RND2(h, a, c, d, e, f, g, off1, bcy, bcx) VM_S512_STEP3()                                                  \
    VM_S512_RND3(h, a, c, d, e, f, g, off1, bcy, bcx)                                                                  \
    VM_S512_RND4(h, a, c, d, e, f, g, off1, bcy, bcx) VM_S512_STEP4(x0, x4, x5)                                        \
    VM_S512_RND1(g, h, b, c, d, e, f, off2, bcx, bcy)                                                                  \
    VM_S512_RND2(g, h, b, c, d, e, f, off2, bcx, bcy) VM_S512_STEP5(x0, x7)                                            \
    VM_S512_RND3(g, h, b, c, d, e, f, off2, bcx, bcy)                                                                  \
    VM_S512_RND4(g, h, b, c, d, e, f, off2, bcx, bcy) VM_S512_STEP6(x7)                                                \
    VM_S512_RND1(f, g, a, b, c, d, e, off3, bcy, bcx)                                                                  \
    VM_S512_RND2(f, g, a, b, c, d, e, off3, bcy, bcx) VM_S512_STEP7(x7)                                                \
    VM_S512_RND3(f, g, a, b, c, d, e, off3, bcy, bcx)                                                                  \
    VM_S512_RND4(f, g, a, b, c, d, e, off3, bcy, bcx) VM_S512_STEP8(x0, 1280 + woff, woff, wn)
// Rounds from wk, 32 a turn, with eight steps of the next pair a turn (W + K to wn onwards),
// until wk reaches 'end'; the schedule registers ymm0..ymm7 are loaded by the caller.
#define VM_S512_OVERLAP_ROUNDS_ASM                                                                                     \
    "vmovdqa %[rot8], %%ymm11\n\t"                                                                                     \
    ".p2align 5\n\t"                                                                                                   \
    "1:\n\t"                                                                                                           \
    VM_S512_SCHED_FOUR(a, b, c, d, e, f, g, h, 0, 8, 32, 40, 0, 1, 4, 5, 7, 0)                                         \
    VM_S512_SCHED_FOUR(e, f, g, h, a, b, c, d, 64, 72, 96, 104, 1, 2, 5, 6, 0, 32)                                     \
    VM_S512_SCHED_FOUR(a, b, c, d, e, f, g, h, 128, 136, 160, 168, 2, 3, 6, 7, 1, 64)                                  \
    VM_S512_SCHED_FOUR(e, f, g, h, a, b, c, d, 192, 200, 224, 232, 3, 4, 7, 0, 2, 96)                                  \
    VM_S512_SCHED_FOUR(a, b, c, d, e, f, g, h, 256, 264, 288, 296, 4, 5, 0, 1, 3, 128)                                 \
    VM_S512_SCHED_FOUR(e, f, g, h, a, b, c, d, 320, 328, 352, 360, 5, 6, 1, 2, 4, 160)                                 \
    VM_S512_SCHED_FOUR(a, b, c, d, e, f, g, h, 384, 392, 416, 424, 6, 7, 2, 3, 5, 192)                                 \
    VM_S512_SCHED_FOUR(e, f, g, h, a, b, c, d, 448, 456, 480, 488, 7, 0, 3, 4, 6, 224)                                 \
    "addq $512, %[wk]\n\t"                                                                                             \
    "addq $256, %[wn]\n\t"                                                                                             \
    "cmpq %[end], %[wk]\n\t"                                                                                           \
    "jne 1b\n\t"
// W + K of one block, W[t] + K[t] at v[t]: all of it message-derived, wiped after each call.
struct alignas(32) Sha512AloneWk {
    uint64_t v[80];
};

// One block by itself: its whole schedule runs beside its own rounds 0..63, computed in both
// halves of the vector registers (the block's words in each; only the low half is stored).
// Runs below 64 blocks go through here one block at a time rather than as pairs of blocks
// whose second block reads the schedule computed beside the first block's rounds: the rounds
// of such a second block, with no vector work beside them, took longer than a block's rounds
// with its schedule (on the AMD EPYC of the benchmarks, per message: one block 150 ns more,
// the second of a pair 213 ns more), so the pairs' saving of half the schedule was a loss.
// Measured again with the pair's constants from the shared table (no copy per call) and each
// step's W + K of both blocks stored whole: 1 KiB messages 7-8 % slower than one block at a
// time. Timed on their own, 80 rounds with no steps took about 5 % less than a block here and
// a pair's first block about the same; it is the alternation of the two loops, block after
// block, that costs. The loop is also sensitive to its code size: the four turns unrolled
// (no loop branch) made 1 KiB messages 7-13 % slower. Within the spread of the measurement
// (about 1 %, what two copies of this same code placed apart in one program differ by):
// rounds 64..79 as an eight-round loop run twice, the loop aligned to 64 bytes, and steps
// 0..7 added to their constants inside the assembly instead of by the C loop below.
// Only W + K goes to memory, 640 bytes (the assembly loads the message words from the block
// itself), so that the wipe after a short message is small too. Left uninstrumented by
// AddressSanitizer for the reason given at sha512BlockOverlap (its memory operands name
// locals).
__attribute__((noinline, no_sanitize_address)) void sha512BlockAlone(uint64_t st[8], const unsigned char *p, Sha512AloneWk &wk)
{
    const __m256i byteSwap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                             13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    const uint64_t *k2 = sha512K2Table();
    for (int g = 0; g < 8; ++g) {
        const __m256i x = _mm256_shuffle_epi8(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(p + 16 * g))),
                                              byteSwap);
        const __m256i k = _mm256_load_si256((const __m256i *)&k2[4 * g]);
        _mm_store_si128((__m128i *)&wk.v[2 * g], _mm256_castsi256_si128(_mm256_add_epi64(x, k)));
    }
    uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    uint64_t bcx = b ^ c, bcy, s0 = 0, t2; // bcy is written before it is read
    // Rounds 0..63 with steps 8..39 of the schedule, sixteen rounds and eight steps per turn,
    // then rounds 64..79. cnt is first the block's address (the assembly loads the message
    // words into ymm0..ymm7 itself, both halves), then walks the constants of step 8 onwards.
    uint64_t *wkp = wk.v;
    uint64_t cnt = (uint64_t)(uintptr_t)p;
    const uint64_t *ktab = k2 + 32;
    const uint64_t *end = wk.v + 64;
    __asm__ volatile(VM_S512_SCHEDULED_ROUNDS_ASM
                     : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [e] "+r"(e), [f] "+r"(f), [g] "+r"(g),
                       [h] "+r"(h), [s0] "+r"(s0), [bcx] "+r"(bcx), [bcy] "=&r"(bcy), [t2] "=&r"(t2),
                       [wk] "+r"(wkp), [cnt] "+r"(cnt)
                     : [rot8] "m"(kSha512Rot8), [bswap] "m"(kSha512ByteSwap), [ktab] "m"(ktab), [end] "m"(end)
                     : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                       "xmm9", "xmm10", "xmm11");
    a += s0;
    addState(st, a, b, c, d, e, f, g, h);
}

// One block's 80 rounds from wk (a pair's first block at v, its second at v + 2) with 16 steps
// of the next pair's schedule beside rounds 0..63 (one step every four rounds), their W + K
// to wn onwards; the schedule registers come from w and go back to it. Not inlined, so that
// both blocks of a pair run the same copy of the loop. The assembly takes fourteen general
// registers; AddressSanitizer would move the locals that its memory operands name to a frame
// reached through one more, so the function is left uninstrumented (the assembly's own loads
// and stores are never instrumented anyway).
__attribute__((noinline, no_sanitize_address)) void sha512BlockOverlap(uint64_t st[8], const uint64_t *wk, uint64_t *wn,
                                                                      __m256i *w)
{
    uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    uint64_t bcx = b ^ c, bcy = 0, s0 = 0, t2;
    const uint64_t *wkp = wk;
    uint64_t *wnp = wn;
    const uint64_t *end = wk + 128;
    __asm__ volatile("movq %[wsched], %[t2]\n\t"
                     "vmovdqa 0(%[t2]), %%ymm0\n\t"
                     "vmovdqa 32(%[t2]), %%ymm1\n\t"
                     "vmovdqa 64(%[t2]), %%ymm2\n\t"
                     "vmovdqa 96(%[t2]), %%ymm3\n\t"
                     "vmovdqa 128(%[t2]), %%ymm4\n\t"
                     "vmovdqa 160(%[t2]), %%ymm5\n\t"
                     "vmovdqa 192(%[t2]), %%ymm6\n\t"
                     "vmovdqa 224(%[t2]), %%ymm7\n\t"
                     VM_S512_OVERLAP_ROUNDS_ASM
                     VM_S512_PLAIN_SIXTEEN(32)
                     "movq %[wsched], %[t2]\n\t"
                     "vmovdqa %%ymm0, 0(%[t2])\n\t"
                     "vmovdqa %%ymm1, 32(%[t2])\n\t"
                     "vmovdqa %%ymm2, 64(%[t2])\n\t"
                     "vmovdqa %%ymm3, 96(%[t2])\n\t"
                     "vmovdqa %%ymm4, 128(%[t2])\n\t"
                     "vmovdqa %%ymm5, 160(%[t2])\n\t"
                     "vmovdqa %%ymm6, 192(%[t2])\n\t"
                     "vmovdqa %%ymm7, 224(%[t2])\n\t"
                     : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [e] "+r"(e), [f] "+r"(f), [g] "+r"(g),
                       [h] "+r"(h), [s0] "+r"(s0), [bcx] "+r"(bcx), [bcy] "+r"(bcy), [t2] "=&r"(t2),
                       [wk] "+r"(wkp), [wn] "+r"(wnp)
                     : [rot8] "m"(kSha512Rot8), [end] "m"(end), [wsched] "m"(w)
                     : "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                       "xmm9", "xmm10", "xmm11");
    a += s0;
    addState(st, a, b, c, d, e, f, g, h);
}

// One block's 80 rounds from wk, with nothing to schedule beside them.
__attribute__((noinline)) void sha512BlockPlain(uint64_t st[8], const uint64_t *wk)
{
    uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    uint64_t bcx = b ^ c, bcy = 0, s0 = 0, t2;
    const uint64_t *wkp = wk;
    VM_S512_PLAIN_ROUNDS(5);
    a += s0;
    addState(st, a, b, c, d, e, f, g, h);
}
#undef VM_S512_SCHEDULED_ROUNDS_ASM
#undef VM_S512_LOAD_WORDS
#undef VM_S512_OVERLAP_ROUNDS_ASM
#undef VM_S512_SCHED_FOUR
#undef VM_S512_PLAIN_ROUNDS
#undef VM_S512_PLAIN_ROUNDS_ASM
#undef VM_S512_PLAIN_TWO
#undef VM_S512_PLAIN_SIXTEEN
#undef VM_S512_SCHED_TWO
#undef VM_S512_STEP1
#undef VM_S512_STEP2
#undef VM_S512_STEP3
#undef VM_S512_STEP4
#undef VM_S512_STEP5
#undef VM_S512_STEP6
#undef VM_S512_STEP7
#undef VM_S512_STEP8
#undef VM_S512_STEP8K
#undef VM_S512_Y
#undef VM_S512_RND1
#undef VM_S512_RND2
#undef VM_S512_RND3
#undef VM_S512_RND4
#undef VM_S512_RND

// The n blocks at p followed by the tn blocks at tail (a message's padded end, so that a
// whole short message is one call: one set-up and one wipe).
inline void sha512BlocksSimdTail(uint64_t st[8], const unsigned char *p, size_t n, const unsigned char *tail,
                                 size_t tn)
{
    if (n + tn == 0) return;
    if (n < 64) {
        Sha512AloneWk wk;
        // Below 64 blocks one block at a time (sha512BlockAlone says why): the long path's
        // second buffer and the first pair's schedule on its own cost more than its
        // spreading saves (measured: 8 blocks 9 % slower that way, 64 blocks the same).
        for (size_t i = 0; i < n; ++i) sha512BlockAlone(st, p + 128 * i, wk);
        for (size_t i = 0; i < tn; ++i) sha512BlockAlone(st, tail + 128 * i, wk);
        velmora::digest::secureZero(&wk, sizeof(wk));
        return;
    }
    Sha512PairWk wk;
    // 64 blocks or more: each pair's schedule is computed beside the rounds of the pair
    // before it, into the other buffer (the first pair's on its own), one step every four
    // rounds over 128 of the 160 rounds instead of one every two over 64. The loop with the
    // steps of the pair's own first block still took 1.39 times the time per round of the
    // rounds without steps (perf samples); spread this thin, the rounds with steps take 1.1
    // times, and a pair about 6 % less time in all.
    Sha512PairWk wk2;
    memcpy(wk.k2, sha512K2Table(), sizeof(wk.k2));
    memcpy(wk2.k2, wk.k2, sizeof(wk.k2));
    Sha512PairWk *cur = &wk, *nxt = &wk2;
    sha512LoadPair(p, p + 128, *cur);
    sha512ScheduleRest(*cur);
    for (; n > 2; n -= 2, p += 256) {
        // This pair's rounds with the next pair's steps 8..23 beside the first block's and
        // steps 24..39 beside the second's (steps 0..7 are its message words, loaded first).
        sha512LoadPair(p + 256, n - 2 >= 2 ? p + 384 : nullptr, *nxt);
        sha512BlockOverlap(st, cur->v, nxt->v + 32, nxt->w);
        sha512BlockOverlap(st, cur->v + 2, nxt->v + 96, nxt->w);
        Sha512PairWk *t = cur;
        cur = nxt;
        nxt = t;
    }
    sha512BlockPlain(st, cur->v);
    if (n == 2) sha512BlockPlain(st, cur->v + 2);
    velmora::digest::secureZero(&wk, Sha512PairWk::kWiped);
    velmora::digest::secureZero(&wk2, Sha512PairWk::kWiped);
    if (tn) sha512BlocksSimdTail(st, tail, tn, nullptr, 0);
}

inline void sha512BlocksSimd(uint64_t st[8], const unsigned char *p, size_t n)
{
    sha512BlocksSimdTail(st, p, n, nullptr, 0);
}


// ---------------------------------------------------------------------------------------------
// SHA-1

inline __m256i rotl1x32(__m256i x) { return VM_SIMD_ROR32(x, 31); }
inline __m256i rotl2x32(__m256i x) { return VM_SIMD_ROR32(x, 30); }

// Step g (0..19) produces W[4g..4g+3] + K of both blocks.
struct Sha1PairSchedule {
    __m256i x[4];
    const unsigned char *p;
    bool two;

    template <int g>
    VM_SIMD_INLINE void step(uint32_t (*wk)[80])
    {
        constexpr uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
        if constexpr (g < 4) {
            const __m256i byteSwap = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13,
                                                     14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
            const __m128i lo = _mm_loadu_si128((const __m128i *)(p + 16 * g));
            const __m128i hi = two ? _mm_loadu_si128((const __m128i *)(p + 64 + 16 * g)) : lo;
            x[g] = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), byteSwap);
        } else {
            // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]). The last word of the group
            // needs W[t] of this same group: it is computed with 0 in its place and then
            // corrected by rotl1(W[t]) = rotl2(the first word's pre-rotation value).
            const __m256i w16 = x[g & 3];
            const __m256i w14 = _mm256_alignr_epi8(x[(g - 3) & 3], x[g & 3], 8);
            const __m256i w8 = x[(g - 2) & 3];
            const __m256i w3 = _mm256_srli_si256(x[(g - 1) & 3], 4);
            const __m256i t = _mm256_xor_si256(VM_SIMD_XOR3(w16, w14, w8), w3);
            const __m256i fix = rotl2x32(_mm256_slli_si256(t, 12));
            x[g & 3] = _mm256_xor_si256(rotl1x32(t), fix);
        }
        const __m256i s = _mm256_add_epi32(x[g & 3], _mm256_set1_epi32((int)K[g / 5]));
        _mm_store_si128((__m128i *)&wk[0][4 * g], _mm256_castsi256_si128(s));
        _mm_store_si128((__m128i *)&wk[1][4 * g], _mm256_extracti128_si256(s, 1));
    }
};

#define VM_S1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VM_S1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define VM_S1_F3(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))
#define VM_S1_RND(F, a, b, c, d, e, t)                                                                                 \
    do {                                                                                                               \
        e += wkp[t] + F(b, c, d);                                                                                      \
        e += rotl32(a, 5);                                                                                             \
        b = rotl32(b, 30);                                                                                             \
    } while (0)
#define VM_S1_FIVE(F, t)                                                                                               \
    VM_S1_RND(F, a, b, c, d, e, (t));                                                                                  \
    VM_S1_RND(F, e, a, b, c, d, (t) + 1);                                                                              \
    VM_S1_RND(F, d, e, a, b, c, (t) + 2);                                                                              \
    VM_S1_RND(F, c, d, e, a, b, (t) + 3);                                                                              \
    VM_S1_RND(F, b, c, d, e, a, (t) + 4)

// 80 rounds of one block; schedule steps g0..g0+9 of the next pair go in between (two steps
// every ten rounds, one every five).
template <bool next, int g0>
VM_SIMD_INLINE void sha1Block(uint32_t st[5], const uint32_t *wkp, Sha1PairSchedule &sched, uint32_t (*wkNext)[80])
{
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
#define VM_S1_STEP(F, t, s)                                                                                            \
    VM_S1_FIVE(F, t);                                                                                                  \
    VM_S1_FIVE(F, (t) + 5);                                                                                            \
    if constexpr (next) {                                                                                              \
        sched.template step<g0 + 2 * (s)>(wkNext);                                                                     \
        sched.template step<g0 + 2 * (s) + 1>(wkNext);                                                                 \
    }
    VM_S1_STEP(VM_S1_F1, 0, 0)
    VM_S1_STEP(VM_S1_F1, 10, 1)
    VM_S1_STEP(VM_S1_F2, 20, 2)
    VM_S1_STEP(VM_S1_F2, 30, 3)
    VM_S1_STEP(VM_S1_F3, 40, 4)
    VM_S1_FIVE(VM_S1_F3, 50);
    VM_S1_FIVE(VM_S1_F3, 55);
    VM_S1_FIVE(VM_S1_F2, 60);
    VM_S1_FIVE(VM_S1_F2, 65);
    VM_S1_FIVE(VM_S1_F2, 70);
    VM_S1_FIVE(VM_S1_F2, 75);
#undef VM_S1_STEP
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
}
#undef VM_S1_FIVE
#undef VM_S1_RND
#undef VM_S1_F3
#undef VM_S1_F2
#undef VM_S1_F1

inline void sha1BlocksSimd(uint32_t st[5], const unsigned char *p, size_t n)
{
    if (n == 0) return;
    alignas(32) uint32_t bufA[2][80];
    alignas(32) uint32_t bufB[2][80];
    uint32_t(*cur)[80] = bufA;
    uint32_t(*nxt)[80] = bufB;
    Sha1PairSchedule sched;
    sched.p = p;
    sched.two = n >= 2;
    runSteps<0>(sched, cur, std::make_integer_sequence<int, 20>());
    while (n >= 3) {
        // A whole pair with another pair after it: schedule the next pair meanwhile.
        sched.p = p + 128;
        sched.two = n - 2 >= 2;
        sha1Block<true, 0>(st, cur[0], sched, nxt);
        sha1Block<true, 10>(st, cur[1], sched, nxt);
        p += 128;
        n -= 2;
        uint32_t(*t)[80] = cur;
        cur = nxt;
        nxt = t;
    }
    sha1Block<false, 0>(st, cur[0], sched, nxt);
    if (n == 2) sha1Block<false, 0>(st, cur[1], sched, nxt);
    velmora::digest::secureZero(bufA, sizeof(bufA));
    velmora::digest::secureZero(bufB, sizeof(bufB));
}

} // namespace
