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
        __m128i w[4];
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * g)), byteSwap);
            } else {
                // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four words at once.
                __m128i t = Ops::sha256msg1(w[(g - 4) & 3], w[(g - 3) & 3]);
                t = _mm_add_epi32(t, _mm_alignr_epi8(w[(g - 1) & 3], w[(g - 2) & 3], 4));
                w[g & 3] = Ops::sha256msg2(t, w[(g - 1) & 3]);
            }
            __m128i wk = _mm_add_epi32(w[g & 3], _mm_loadu_si128((const __m128i *)&kSha256RoundConstants[4 * g]));
            state1 = Ops::sha256rnds2(state1, state0, wk);
            wk = _mm_shuffle_epi32(wk, 0x0E);
            state0 = Ops::sha256rnds2(state0, state1, wk);
        }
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

template <class Ops>
VELMORA_SHANI_TARGET void sha1KernelNi(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    // Whole-register byte reversal: big-endian words with W0 in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);

    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)h), 0x1B);
    __m128i e0 = _mm_set_epi32((int)h[4], 0, 0, 0);

    while (nblocks--) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        __m128i w[4];
        __m128i prevAbcd = abcd;
        for (int g = 0; g < 20; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * g)), reverse);
            } else {
                // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four words at once.
                __m128i t = Ops::sha1msg1(w[(g - 4) & 3], w[(g - 3) & 3]);
                t = _mm_xor_si128(t, w[(g - 2) & 3]);
                w[g & 3] = Ops::sha1msg2(t, w[(g - 1) & 3]);
            }
            __m128i e;
            if (g == 0) {
                e = _mm_add_epi32(e0, w[0]);
            } else {
                e = Ops::sha1nexte(prevAbcd, w[g & 3]);
            }
            prevAbcd = abcd;
            switch (g / 5) {
            case 0: abcd = Ops::template sha1rnds4<0>(abcd, e); break;
            case 1: abcd = Ops::template sha1rnds4<1>(abcd, e); break;
            case 2: abcd = Ops::template sha1rnds4<2>(abcd, e); break;
            default: abcd = Ops::template sha1rnds4<3>(abcd, e); break;
            }
        }
        e0 = Ops::sha1nexte(prevAbcd, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
        p += 64;
    }

    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128((__m128i *)h, abcd);
    h[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

} // namespace digest
} // namespace velmora

#endif
