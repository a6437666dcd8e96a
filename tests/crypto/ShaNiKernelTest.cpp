// The SHA-extension kernels against the portable block functions. A software model of the
// SHA instructions (written from their definitions in the Intel SDM) drives the same kernel
// templates on every x86 machine; on a CPU with the extensions the real instructions are
// compared as well.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "crypto/ShaNiKernels.h"
#include "common/TestSkip.h"

#ifdef VELMORA_HAVE_SHANI_KERNELS

namespace {

using velmora::digest::rotl32;
using velmora::digest::rotr32;

// Lane i holds bits [32i+31 : 32i].
struct Lanes {
    uint32_t w[4];
};
// Goes through memcpy rather than a pointer cast, which keeps clear of aliasing and alignment
// trouble. On little-endian x86 w[0] is the lowest lane.
inline Lanes get(__m128i v)
{
    Lanes l;
    memcpy(l.w, &v, 16);
    return l;
}
inline __m128i put(const Lanes &l)
{
    __m128i v;
    memcpy(&v, l.w, 16);
    return v;
}

uint32_t s256Sig0(uint32_t x) { return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3); }
uint32_t s256Sig1(uint32_t x) { return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10); }

// Stands in for the intrinsics as the template argument of the kernels, so the names and operand
// order have to match what the kernels call. The state and schedule layouts below are those of the
// instructions, not a free choice.
struct EmulatedShaOps {
    static __m128i sha256rnds2(__m128i src1, __m128i src2, __m128i wk)
    {
        const Lanes s1 = get(src1), s2 = get(src2), k = get(wk);
        // src2 carries A, B, E, F and src1 carries C, D, G, H, with A and C in the top lanes.
        uint32_t a = s2.w[3], b = s2.w[2], c = s1.w[3], d = s1.w[2];
        uint32_t e = s2.w[1], f = s2.w[0], g = s1.w[1], h = s1.w[0];
        for (int i = 0; i < 2; ++i) {
            const uint32_t ch = (e & f) ^ (~e & g);
            const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const uint32_t S0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
            const uint32_t S1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
            // Only lanes 0 and 1 of wk are read, one for each of the two rounds. They already hold
            // message word plus round constant, so no constant is added here.
            const uint32_t t1 = h + S1 + ch + k.w[i];
            const uint32_t na = t1 + S0 + maj, ne = d + t1;
            h = g; g = f; f = e; e = ne;
            d = c; c = b; b = a; a = na;
        }
        Lanes r;
        // Only the new A, B, E, F are returned. After two rounds the new C, D, G, H equal the old
        // A, B, E, F, so a caller can pass its previous src2 as the next src1.
        r.w[3] = a; r.w[2] = b; r.w[1] = e; r.w[0] = f;
        return put(r);
    }
    static __m128i sha256msg1(__m128i src1, __m128i src2)
    {
        const Lanes a = get(src1), b = get(src2);
        Lanes r;
        // Adds sigma0 of the following word to W0..W3. The word after W3 is W4, which sits in the
        // lowest lane of the second operand, so this lane alone needs src2.
        r.w[3] = a.w[3] + s256Sig0(b.w[0]);
        r.w[2] = a.w[2] + s256Sig0(a.w[3]);
        r.w[1] = a.w[1] + s256Sig0(a.w[2]);
        r.w[0] = a.w[0] + s256Sig0(a.w[1]);
        return put(r);
    }
    static __m128i sha256msg2(__m128i src1, __m128i src2)
    {
        const Lanes a = get(src1), b = get(src2);
        const uint32_t w14 = b.w[2], w15 = b.w[3];
        // src1 arrives with the other schedule terms already summed. W18 and W19 depend on W16 and
        // W17 from this same call, so the four words have to be computed in this order.
        const uint32_t w16 = a.w[0] + s256Sig1(w14);
        const uint32_t w17 = a.w[1] + s256Sig1(w15);
        const uint32_t w18 = a.w[2] + s256Sig1(w16);
        const uint32_t w19 = a.w[3] + s256Sig1(w17);
        Lanes r;
        r.w[3] = w19; r.w[2] = w18; r.w[1] = w17; r.w[0] = w16;
        return put(r);
    }
    // F picks both the round function and the constant. Values 1 and 3 share the parity function
    // in the default branch but use different entries of K.
    template <int F>
    static __m128i sha1rnds4(__m128i src1, __m128i src2)
    {
        static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
        const Lanes s1 = get(src1), s2 = get(src2);
        // SHA-1 keeps A in the top lane. e starts at 0 because the caller has already added E to
        // the first message word, in the top lane of src2.
        uint32_t a = s1.w[3], b = s1.w[2], c = s1.w[1], d = s1.w[0], e = 0;
        const uint32_t w[4] = {s2.w[3], s2.w[2], s2.w[1], s2.w[0]};
        for (int i = 0; i < 4; ++i) {
            uint32_t f;
            switch (F) {
            case 0: f = (b & c) ^ (~b & d); break;
            case 2: f = (b & c) ^ (b & d) ^ (c & d); break;
            default: f = b ^ c ^ d; break;
            }
            const uint32_t na = f + rotl32(a, 5) + w[i] + e + K[F];
            e = d; d = c; c = rotl32(b, 30); b = a; a = na;
        }
        Lanes r;
        // E is not returned. After four rounds it equals the incoming A rotated left by 30, which
        // sha1nexte rebuilds from the earlier state.
        r.w[3] = a; r.w[2] = b; r.w[1] = c; r.w[0] = d;
        return put(r);
    }
    static __m128i sha1nexte(__m128i src1, __m128i src2)
    {
        const Lanes a = get(src1);
        Lanes r = get(src2);
        // Only the top lane changes, because that lane holds the first word of the next four
        // rounds, the one that takes E.
        r.w[3] += rotl32(a.w[3], 30);
        return put(r);
    }
    static __m128i sha1msg1(__m128i src1, __m128i src2)
    {
        const Lanes a = get(src1), b = get(src2);
        // The SHA-1 schedule is stored in reverse: W0 is in lane 3 and W3 in lane 0, the opposite
        // of the SHA-256 helpers above.
        const uint32_t w0 = a.w[3], w1 = a.w[2], w2 = a.w[1], w3 = a.w[0], w4 = b.w[3], w5 = b.w[2];
        Lanes r;
        r.w[3] = w2 ^ w0; r.w[2] = w3 ^ w1; r.w[1] = w4 ^ w2; r.w[0] = w5 ^ w3;
        return put(r);
    }
    static __m128i sha1msg2(__m128i src1, __m128i src2)
    {
        const Lanes a = get(src1), b = get(src2);
        const uint32_t w13 = b.w[2], w14 = b.w[1], w15 = b.w[0];
        const uint32_t w16 = rotl32(a.w[3] ^ w13, 1);
        const uint32_t w17 = rotl32(a.w[2] ^ w14, 1);
        const uint32_t w18 = rotl32(a.w[1] ^ w15, 1);
        // W19 needs W16, which was produced three lines earlier, so this lane cannot be computed
        // independently of the first.
        const uint32_t w19 = rotl32(a.w[0] ^ w16, 1);
        Lanes r;
        r.w[3] = w16; r.w[2] = w17; r.w[1] = w18; r.w[0] = w19;
        return put(r);
    }
};

bool cpuCanRunKernelShell()
{
    // The kernels' own shuffles and blends need SSSE3 and SSE4.1.
    const auto &f = velmora::digest::cpuFeatures();
    return f.ssse3 && f.sse41;
}

std::vector<unsigned char> randomBlocks(size_t nblocks, unsigned seed)
{
    // std::mt19937 yields the same sequence for a given seed on every platform, so a failing block
    // count can be reproduced.
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(nblocks * 64);
    for (auto &b : v) b = (unsigned char)rng();
    return v;
}

TEST(ShaNiKernel, Sha256ModelMatchesPortable)
{
    if (!cpuCanRunKernelShell()) VM_SKIP(machine) << "no SSE4.1";
    for (size_t n : {1u, 2u, 7u, 33u}) {
        const auto data = randomBlocks(n, 77 + (unsigned)n);
        uint32_t a[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        uint32_t b[8];
        memcpy(b, a, sizeof(a));
        velmora::digest::sha256BlocksPortable(a, data.data(), n);
        velmora::digest::sha256KernelNi<EmulatedShaOps>(b, data.data(), n);
        EXPECT_EQ(0, memcmp(a, b, sizeof(a))) << n << " blocks";
    }
}

TEST(ShaNiKernel, Sha1ModelMatchesPortable)
{
    if (!cpuCanRunKernelShell()) VM_SKIP(machine) << "no SSE4.1";
    for (size_t n : {1u, 2u, 7u, 33u}) {
        const auto data = randomBlocks(n, 99 + (unsigned)n);
        uint32_t a[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        uint32_t b[5];
        memcpy(b, a, sizeof(a));
        velmora::digest::sha1BlocksPortable(a, data.data(), n);
        velmora::digest::sha1KernelNi<EmulatedShaOps>(b, data.data(), n);
        EXPECT_EQ(0, memcmp(a, b, sizeof(a))) << n << " blocks";
    }
}

// The PBKDF2 iterations one lane at a time from their definition: digest || padding into the
// portable block function, inner then outer state, XORed into T.
void pbkdf2Reference(const uint32_t is[5], const uint32_t os[5], uint32_t t[5], unsigned rounds)
{
    uint32_t u[5];
    // t enters holding the first HMAC output U1 and doubles as the start of the running XOR. With
    // rounds == 0 the loop is skipped and t stays as it was.
    memcpy(u, t, sizeof(u));
    for (unsigned r = 0; r < rounds; ++r) {
        // The inner state must come first: u then holds the inner digest, which becomes the
        // message of the outer pass.
        for (const uint32_t *state : {is, os}) {
            unsigned char block[64] = {0};
            for (int w = 0; w < 5; ++w)
                for (int b = 0; b < 4; ++b) block[4 * w + b] = (unsigned char)(u[w] >> (24 - 8 * b));
            // The padding marker follows directly after the 20 digest bytes.
            block[20] = 0x80;
            // The length counts the 64-byte key pad already absorbed into the state plus the
            // 20-byte digest: 84 * 8 = 672 = 0x02A0, so byte 62 is 0x02 and byte 63 is 0xA0.
            block[62] = (unsigned char)((84 * 8) >> 8);
            block[63] = (unsigned char)(84 * 8);
            // The state may be loaded into u only after the block has been built, because u was
            // the message until here.
            memcpy(u, state, sizeof(u));
            velmora::digest::sha1BlocksPortable(u, block, 1);
        }
        for (int w = 0; w < 5; ++w) t[w] ^= u[w];
    }
}

template <int L> void checkPbkdf2Lanes(unsigned rounds)
{
    std::mt19937 rng(rounds * 7 + L);
    uint32_t is[5], os[5], t[L][5], ref[L][5];
    for (int w = 0; w < 5; ++w) {
        is[w] = rng();
        os[w] = rng();
        // Both copies start from identical random words. The lanes share the inner and outer
        // states but differ in t, so a kernel that mixed up its lanes would be noticed.
        for (int l = 0; l < L; ++l) t[l][w] = ref[l][w] = rng();
    }
    for (int l = 0; l < L; ++l) pbkdf2Reference(is, os, ref[l], rounds);
    velmora::digest::sha1Pbkdf2KernelNi<EmulatedShaOps, L>(is, os, t, rounds);
    EXPECT_EQ(0, memcmp(t, ref, sizeof(t))) << L << " lanes, " << rounds << " rounds";
}

TEST(ShaNiKernel, Sha1Pbkdf2LanesModelMatchesDefinition)
{
    if (!cpuCanRunKernelShell()) VM_SKIP(machine) << "no SSE4.1";
    for (unsigned rounds : {0u, 1u, 2u, 9u}) {
        checkPbkdf2Lanes<1>(rounds);
        checkPbkdf2Lanes<2>(rounds);
    }
}

// The dispatching entry, with the extensions and with the portable ceiling, over 1 to 5
// lanes (an odd lane runs alone on the extensions).
TEST(ShaNiKernel, Sha1Pbkdf2LanesEveryPathMatchesDefinition)
{
    for (bool portable : {false, true}) {
        velmora::digest::setPortableOnly(portable);
        for (unsigned lanes = 1; lanes <= 5; ++lanes) {
            // The arrays have room for the largest lane count, but only the first lanes rows are
            // filled. The comparison below is therefore limited to 20 * lanes bytes.
            uint32_t is[5], os[5], t[5][5], ref[5][5];
            std::mt19937 rng(lanes);
            for (int w = 0; w < 5; ++w) {
                is[w] = rng();
                os[w] = rng();
                for (unsigned l = 0; l < lanes; ++l) t[l][w] = ref[l][w] = rng();
            }
            for (unsigned l = 0; l < lanes; ++l) pbkdf2Reference(is, os, ref[l], 13);
            velmora::digest::sha1Pbkdf2Lanes(is, os, t, lanes, 13);
            EXPECT_EQ(0, memcmp(t, ref, sizeof(uint32_t) * 5 * lanes)) << lanes << " lanes, portable " << portable;
        }
    }
    // The loop ends with the portable setting on, and that setting outlives the test, so it has to
    // be cleared for whatever runs next.
    velmora::digest::setPortableOnly(false);
}

TEST(ShaNiKernel, RealInstructionsMatchPortable)
{
    if (!velmora::digest::cpuFeatures().shaNi) VM_SKIP(machine) << "this CPU has no SHA extensions";
    const auto data = randomBlocks(50, 5);
    // The block functions must work from any chaining value, so arbitrary small words serve as
    // well as the standard initial state.
    uint32_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
    memcpy(b, a, sizeof(a));
    velmora::digest::sha256BlocksPortable(a, data.data(), 50);
    ASSERT_TRUE(velmora::digest::sha256BlocksShaNi(b, data.data(), 50));
    EXPECT_EQ(0, memcmp(a, b, sizeof(a)));
    uint32_t c[5] = {9, 8, 7, 6, 5}, d[5];
    memcpy(d, c, sizeof(c));
    velmora::digest::sha1BlocksPortable(c, data.data(), 50);
    ASSERT_TRUE(velmora::digest::sha1BlocksShaNi(d, data.data(), 50));
    EXPECT_EQ(0, memcmp(c, d, sizeof(c)));
}

} // namespace

#endif
