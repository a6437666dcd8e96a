// SHA-1 and SHA-256 block functions over the x86 SHA extensions (SHA1RNDS4, SHA1NEXTE,
// SHA1MSG1/2, SHA256RNDS2, SHA256MSG1/2).
//
// The kernels are templates over an operations class so that they can be run with the real
// instructions (ShaNiOps below, selected at run time when CPUID reports them) and, in the
// tests, with a software model of the same instructions on machines that lack them. Both
// instantiations must match the portable block functions bit for bit.
//
// Register layouts follow the instructions' definitions: SHA-256 keeps the state as ABEF and
// CDGH (two rounds per SHA256RNDS2, the message+constant words in the low 64 bits of the
// third operand); SHA-1 keeps ABCD with A in the top lane and E alone in the top lane of a
// second register, and its message words are reversed (W0 in the top lane).
//
// Internal to src/crypto/ and its tests.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define VELMORA_HAVE_SHANI_KERNELS 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/DigestBlocks.h"

namespace velmora {
namespace digest {

#define VELMORA_SHANI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

struct ShaNiOps {
    static VELMORA_SHANI_TARGET inline __m128i sha256rnds2(__m128i cdgh, __m128i abef, __m128i wk)
    {
        return _mm_sha256rnds2_epu32(cdgh, abef, wk);
    }
    static VELMORA_SHANI_TARGET inline __m128i sha256msg1(__m128i a, __m128i b) { return _mm_sha256msg1_epu32(a, b); }
    static VELMORA_SHANI_TARGET inline __m128i sha256msg2(__m128i a, __m128i b) { return _mm_sha256msg2_epu32(a, b); }
    template <int F>
    static VELMORA_SHANI_TARGET inline __m128i sha1rnds4(__m128i abcd, __m128i e) { return _mm_sha1rnds4_epu32(abcd, e, F); }
    static VELMORA_SHANI_TARGET inline __m128i sha1nexte(__m128i a, __m128i b) { return _mm_sha1nexte_epu32(a, b); }
    static VELMORA_SHANI_TARGET inline __m128i sha1msg1(__m128i a, __m128i b) { return _mm_sha1msg1_epu32(a, b); }
    static VELMORA_SHANI_TARGET inline __m128i sha1msg2(__m128i a, __m128i b) { return _mm_sha1msg2_epu32(a, b); }
};

// The kernels below are straight-line: each group of four rounds is a template step with its
// group number fixed at compile time, so the round function, which message register holds
// which words and which schedule work is due are all settled by the compiler, and the four
// message registers stay in xmm registers. The schedule work for later groups is interleaved
// with the rounds of the current one (the usual order for these instructions), which keeps it
// off the rounds' dependency chain.
#define VELMORA_SHANI_STEP VELMORA_SHANI_TARGET __attribute__((always_inline)) inline

// Four message registers; slot I holds the words of the groups G with G % 4 == I.
struct ShaNiMessage {
    __m128i m0, m1, m2, m3;
    template <int I> VELMORA_SHANI_STEP __m128i &at()
    {
        if constexpr ((I & 3) == 0)
            return m0;
        else if constexpr ((I & 3) == 1)
            return m1;
        else if constexpr ((I & 3) == 2)
            return m2;
        else
            return m3;
    }
};

// Rounds 4G to 4G+3 of SHA-256, with the schedule work due at this point: the words of group
// G+1 finished (from G-1 and G), and the first half of those of group G+3 started.
template <class Ops, int G>
VELMORA_SHANI_STEP void sha256Group(__m128i &state0, __m128i &state1, ShaNiMessage &m, const unsigned char *p,
                                    __m128i byteSwap)
{
    if constexpr (G < 4)
        m.at<G>() = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * G)), byteSwap);
    __m128i wk = _mm_add_epi32(m.at<G>(), _mm_loadu_si128((const __m128i *)&kSha256RoundConstants[4 * G]));
    state1 = Ops::sha256rnds2(state1, state0, wk);
    if constexpr (G >= 3 && G <= 14) {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] for the words of group G+1.
        m.at<G + 1>() = _mm_add_epi32(m.at<G + 1>(), _mm_alignr_epi8(m.at<G>(), m.at<G - 1>(), 4));
        m.at<G + 1>() = Ops::sha256msg2(m.at<G + 1>(), m.at<G>());
    }
    wk = _mm_shuffle_epi32(wk, 0x0E);
    state0 = Ops::sha256rnds2(state0, state1, wk);
    if constexpr (G >= 1 && G <= 12)
        m.at<G - 1>() = Ops::sha256msg1(m.at<G - 1>(), m.at<G>());
}

template <class Ops, int... G>
VELMORA_SHANI_STEP void sha256Rounds(__m128i &state0, __m128i &state1, ShaNiMessage &m, const unsigned char *p,
                                     __m128i byteSwap, std::integer_sequence<int, G...>)
{
    (sha256Group<Ops, G>(state0, state1, m, p, byteSwap), ...);
}

template <class Ops>
VELMORA_SHANI_TARGET void sha256KernelNi(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
    // Big-endian words of the block, four to a register.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    __m128i tmp = _mm_loadu_si128((const __m128i *)&h[0]);   // D C B A
    __m128i state1 = _mm_loadu_si128((const __m128i *)&h[4]); // H G F E
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                     // C D A B
    state1 = _mm_shuffle_epi32(state1, 0x1B);               // E F G H
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);       // A B E F
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);            // C D G H

    while (nblocks--) {
        const __m128i abefSave = state0;
        const __m128i cdghSave = state1;
        ShaNiMessage m;
        sha256Rounds<Ops>(state0, state1, m, p, byteSwap, std::make_integer_sequence<int, 16>());
        state0 = _mm_add_epi32(state0, abefSave);
        state1 = _mm_add_epi32(state1, cdghSave);
        p += 64;
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);          // F E B A
    state1 = _mm_shuffle_epi32(state1, 0xB1);       // D C H G
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);    // D C B A
    state1 = _mm_alignr_epi8(state1, tmp, 8);       // H G F E
    _mm_storeu_si128((__m128i *)&h[0], state0);
    _mm_storeu_si128((__m128i *)&h[4], state1);
}

// Rounds 4G to 4G+3 of SHA-1. E for the group comes from the ABCD of two groups back
// (sha1nexte), held alternately in e0 (even groups) and e1 (odd ones). The schedule work due:
// the words of group G+1 finished, the XOR for group G+2 and the first step for group G+3.
// With Load false the four message registers already hold the block's first sixteen words.
template <class Ops, int G, bool Load = true>
VELMORA_SHANI_STEP void sha1Group(__m128i &abcd, __m128i &e0, __m128i &e1, ShaNiMessage &m, const unsigned char *p,
                                  __m128i reverse)
{
    __m128i &eNow = (G & 1) ? e1 : e0;
    __m128i &eNext = (G & 1) ? e0 : e1;
    if constexpr (Load && G < 4)
        m.at<G>() = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * G)), reverse);
    if constexpr (G == 0)
        eNow = _mm_add_epi32(eNow, m.at<0>());
    else
        eNow = Ops::sha1nexte(eNow, m.at<G>());
    eNext = abcd;
    // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four words at once.
    if constexpr (G >= 3 && G <= 18)
        m.at<G + 1>() = Ops::sha1msg2(m.at<G + 1>(), m.at<G>());
    abcd = Ops::template sha1rnds4<G / 5>(abcd, eNow);
    if constexpr (G >= 1 && G <= 16)
        m.at<G - 1>() = Ops::sha1msg1(m.at<G - 1>(), m.at<G>());
    if constexpr (G >= 2 && G <= 17)
        m.at<G - 2>() = _mm_xor_si128(m.at<G - 2>(), m.at<G>());
}

template <class Ops, int... G>
VELMORA_SHANI_STEP void sha1Rounds(__m128i &abcd, __m128i &e0, __m128i &e1, ShaNiMessage &m, const unsigned char *p,
                                   __m128i reverse, std::integer_sequence<int, G...>)
{
    (sha1Group<Ops, G>(abcd, e0, e1, m, p, reverse), ...);
}

// One 64-byte block through the 80 rounds, added into the state (abcd, e0).
template <class Ops>
VELMORA_SHANI_STEP void sha1Block(__m128i &abcd, __m128i &e0, const unsigned char *p, __m128i reverse)
{
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i e1;
    ShaNiMessage m;
    sha1Rounds<Ops>(abcd, e0, e1, m, p, reverse, std::make_integer_sequence<int, 20>());
    // Group 19 is odd: e0 now holds the ABCD from before it, which gives the final E.
    e0 = Ops::sha1nexte(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
}

template <class Ops>
VELMORA_SHANI_TARGET void sha1KernelNi(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    // Whole-register byte reversal: big-endian words with W0 in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);

    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)h), 0x1B);
    __m128i e0 = _mm_set_epi32((int)h[4], 0, 0, 0);

    while (nblocks--) {
        sha1Block<Ops>(abcd, e0, p, reverse);
        p += 64;
    }

    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128((__m128i *)h, abcd);
    h[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

// ---- PBKDF2-HMAC-SHA1 over several output blocks at once ----
//
// Every iteration of PBKDF2 with HMAC-SHA1 is two compressions whose message is the previous
// digest followed by fixed padding (20 bytes of a 64-byte block after the pad block, so the
// bit length is 672). One chain of compressions waits on the latency of SHA1RNDS4; the
// output blocks of one derivation are independent chains, so L of them run interleaved,
// group by group, which keeps the SHA unit busy. The digest never leaves the registers: its
// ABCD register (A in the top lane) is exactly the first message register, and E (top lane,
// the other lanes zero) with the 0x80 padding word is the second.

template <class Ops, int G, int L>
VELMORA_SHANI_STEP void sha1GroupLanes(__m128i (&abcd)[L], __m128i (&e0)[L], __m128i (&e1)[L], ShaNiMessage (&m)[L])
{
    const __m128i unused = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l)
        sha1Group<Ops, G, false>(abcd[l], e0[l], e1[l], m[l], nullptr, unused);
}

template <class Ops, int L, int... G>
VELMORA_SHANI_STEP void sha1RoundsLanes(__m128i (&abcd)[L], __m128i (&e0)[L], __m128i (&e1)[L], ShaNiMessage (&m)[L],
                                        std::integer_sequence<int, G...>)
{
    (sha1GroupLanes<Ops, G, L>(abcd, e0, e1, m), ...);
}

// One compression per lane from the chaining value (sAbcd, sE) over the message "digest of
// the lane || padding"; the digest (abcd, e) is replaced by the result.
template <class Ops, int L>
VELMORA_SHANI_STEP void sha1CompressDigestLanes(__m128i (&abcd)[L], __m128i (&e)[L], __m128i sAbcd, __m128i sE)
{
    const __m128i pad = _mm_set_epi32(0, (int)0x80000000u, 0, 0);
    const __m128i bits = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);
    ShaNiMessage m[L];
    __m128i e0[L], e1[L];
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
        m[l].m0 = abcd[l];
        m[l].m1 = _mm_or_si128(e[l], pad);
        m[l].m2 = _mm_setzero_si128();
        m[l].m3 = bits;
        abcd[l] = sAbcd;
        e0[l] = sE;
    }
    sha1RoundsLanes<Ops, L>(abcd, e0, e1, m, std::make_integer_sequence<int, 20>());
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
        e[l] = Ops::sha1nexte(e0[l], sE);
        abcd[l] = _mm_add_epi32(abcd[l], sAbcd);
    }
}

// istate / ostate: the chaining values after the key XOR ipad and XOR opad blocks. t[l]
// holds U1 of lane l as chaining words on entry and T = U1 ^ ... ^ U(rounds + 1) on return.
template <class Ops, int L>
VELMORA_SHANI_TARGET void sha1Pbkdf2KernelNi(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*t)[5],
                                             unsigned rounds)
{
    const __m128i iAbcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)istate), 0x1B);
    const __m128i iE = _mm_set_epi32((int)istate[4], 0, 0, 0);
    const __m128i oAbcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)ostate), 0x1B);
    const __m128i oE = _mm_set_epi32((int)ostate[4], 0, 0, 0);
    __m128i abcd[L], e[L], tAbcd[L], tE[L];
    for (int l = 0; l < L; ++l) {
        abcd[l] = tAbcd[l] = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)t[l]), 0x1B);
        e[l] = tE[l] = _mm_set_epi32((int)t[l][4], 0, 0, 0);
    }
    for (unsigned r = 0; r < rounds; ++r) {
        sha1CompressDigestLanes<Ops, L>(abcd, e, iAbcd, iE);
        sha1CompressDigestLanes<Ops, L>(abcd, e, oAbcd, oE);
#pragma GCC unroll 4
        for (int l = 0; l < L; ++l) {
            tAbcd[l] = _mm_xor_si128(tAbcd[l], abcd[l]);
            tE[l] = _mm_xor_si128(tE[l], e[l]);
        }
    }
    for (int l = 0; l < L; ++l) {
        _mm_storeu_si128((__m128i *)t[l], _mm_shuffle_epi32(tAbcd[l], 0x1B));
        t[l][4] = (uint32_t)_mm_extract_epi32(tE[l], 3);
    }
}

#undef VELMORA_SHANI_STEP

} // namespace digest
} // namespace velmora

#endif
