// The AVX-512 kernels of ChaCha20, Poly1305 and the SHA digests, built a second time over a
// portable emulation of their instructions (tests/avx512emul/, in the namespace
// velmora_avx512emul), against the portable code: so they are checked on every x86-64
// processor, not only on the ones with AVX-512 (where the level tests run them natively too).
// Poly1305's kernel is checked against a radix 2^26 reference written out here, itself
// checked against the library's scalar MAC.
#if defined(VELMORA_AVX512_EMULATED_TESTS)

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/ChaChaCore.h"
#include "crypto/DigestBlocks.h"
#include "crypto/Poly1305.h"

// The emulated builds (their declarations are those of ChaChaCore.h, Poly1305Simd.h and
// DigestBlocks.h, in the other namespace; a signature that drifts fails to link).
namespace velmora_avx512emul {
namespace chachacore {
void xor16Avx512(const uint32_t state[16], const unsigned char *in, unsigned char *out);
}
namespace polysimd {
void blocksAvx512(uint64_t h[3], const uint32_t pow[][5], const unsigned char *m, size_t ngroups);
}
namespace digest {
void sha1BlocksAvx512(uint32_t h[5], const unsigned char *p, size_t nblocks);
void sha256BlocksAvx512(uint32_t h[8], const unsigned char *p, size_t nblocks);
void sha512BlocksAvx512(uint64_t h[8], const unsigned char *p, size_t nblocks);
} // namespace digest
} // namespace velmora_avx512emul

namespace emul = velmora_avx512emul;

namespace {

std::vector<unsigned char> randomBytes(std::mt19937 &rng, size_t n)
{
    std::vector<unsigned char> v(n);
    for (auto &b : v) b = (unsigned char)rng();
    return v;
}

// Counters at the start, at random and at the last run of 16 that fits before word 12 wraps
// (the kernel does not carry; its caller keeps a batch from crossing the wrap).
TEST(Avx512Emulated, ChaCha20SixteenBlocksMatchThePortableCode)
{
    std::mt19937 rng(8439);
    const uint32_t counters[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFF0u};
    for (int round = 0; round < 48; ++round) {
        uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
        for (int i = 4; i < 16; ++i) state[i] = (uint32_t)rng();
        state[12] = round < 4 ? counters[round] : (uint32_t)rng() % 0xFFFFFFF0u;
        const std::vector<unsigned char> in = randomBytes(rng, 1024);
        uint32_t st[16];
        memcpy(st, state, sizeof st);
        std::vector<unsigned char> want(1024), got(1024);
        velmora::chachacore::xorBlocksPortable(st, in.data(), want.data(), 16);
        emul::chachacore::xor16Avx512(state, in.data(), got.data());
        ASSERT_EQ(got, want) << "round " << round << ", counter " << state[12];
        // In place, as the record layer calls it.
        std::vector<unsigned char> inPlace = in;
        emul::chachacore::xor16Avx512(state, inPlace.data(), inPlace.data());
        ASSERT_EQ(inPlace, want) << "in place, round " << round;
    }
}

// Poly1305 modulo 2^130 - 5 in five limbs of 26 bits, one block at a time.
struct Limbs {
    uint64_t l[5];
};

const uint64_t kMask26 = 0x3FFFFFF;

Limbs fromWide(const uint64_t h[3])
{
    return {{h[0] & kMask26, (h[0] >> 26) & kMask26, ((h[0] >> 52) | (h[1] << 12)) & kMask26, (h[1] >> 14) & kMask26,
             (h[1] >> 40) | (h[2] << 24)}};
}

uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

Limbs fromBlock(const unsigned char *p, uint64_t hibit)
{
    const uint64_t t0 = le32(p), t1 = le32(p + 4), t2 = le32(p + 8), t3 = le32(p + 12);
    return {{t0 & kMask26, ((t0 >> 26) | (t1 << 6)) & kMask26, ((t1 >> 20) | (t2 << 12)) & kMask26,
             ((t2 >> 14) | (t3 << 18)) & kMask26, (t3 >> 8) | (hibit << 24)}};
}

void carry(Limbs &h)
{
    uint64_t c = 0;
    for (int i = 0; i < 5; ++i) {
        h.l[i] += c;
        c = h.l[i] >> 26;
        h.l[i] &= kMask26;
    }
    h.l[0] += c * 5;
    c = h.l[0] >> 26;
    h.l[0] &= kMask26;
    h.l[1] += c;
}

Limbs mulMod(const Limbs &h, const Limbs &r)
{
    const uint64_t *a = h.l, *b = r.l;
    const uint64_t s1 = b[1] * 5, s2 = b[2] * 5, s3 = b[3] * 5, s4 = b[4] * 5;
    Limbs d = {{a[0] * b[0] + a[1] * s4 + a[2] * s3 + a[3] * s2 + a[4] * s1,
                a[0] * b[1] + a[1] * b[0] + a[2] * s4 + a[3] * s3 + a[4] * s2,
                a[0] * b[2] + a[1] * b[1] + a[2] * b[0] + a[3] * s4 + a[4] * s3,
                a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0] + a[4] * s4,
                a[0] * b[4] + a[1] * b[3] + a[2] * b[2] + a[3] * b[1] + a[4] * b[0]}};
    carry(d);
    return d;
}

// The value below 2^130 - 5 that h stands for.
Limbs reduced(Limbs h)
{
    // Every limb below 2^26: h is below 2^130, so at most one p is left to take off.
    for (;;) {
        bool wide = false;
        for (uint64_t v : h.l) wide |= v > kMask26;
        if (!wide) break;
        carry(h);
    }
    Limbs g;   // h + 5 - 2^130, kept when it is not negative
    uint64_t c = 5;
    for (int i = 0; i < 5; ++i) {
        c += h.l[i];
        g.l[i] = c & kMask26;
        c >>= 26;
    }
    return c ? g : h;
}

void put128(const Limbs &h, unsigned char out[16])
{
    const uint64_t lo = h.l[0] | h.l[1] << 26 | h.l[2] << 52;
    const uint64_t hi = h.l[2] >> 12 | h.l[3] << 14 | h.l[4] << 40;
    for (int i = 0; i < 8; ++i) {
        out[i] = (unsigned char)(lo >> (8 * i));
        out[8 + i] = (unsigned char)(hi >> (8 * i));
    }
}

// tag = (h + s) mod 2^128.
void tagOf(const Limbs &h, const unsigned char s[16], unsigned char tag[16])
{
    unsigned char hb[16];
    put128(reduced(h), hb);
    unsigned c = 0;
    for (int i = 0; i < 16; ++i) {
        c += (unsigned)hb[i] + s[i];
        tag[i] = (unsigned char)c;
        c >>= 8;
    }
}

// Keys with random r, with every bit clamping leaves (the largest limbs), and with r = 1;
// accumulators from zero, random and at the largest partly reduced value the library keeps;
// messages of 1 to 9 groups of 8 blocks, random and all 0xFF (the largest limbs again).
TEST(Avx512Emulated, Poly1305EightLanesMatchBlockByBlock)
{
    std::mt19937 rng(1305);
    for (int round = 0; round < 60; ++round) {
        std::vector<unsigned char> key = randomBytes(rng, 32);
        if (round % 6 == 1) memset(key.data(), 0xFF, 16);
        if (round % 6 == 2) {
            memset(key.data(), 0, 16);
            key[0] = 1;
        }
        const size_t groups = 1 + (size_t)round % 9;
        std::vector<unsigned char> msg = randomBytes(rng, 16 * 8 * groups);
        if (round % 5 == 3) memset(msg.data(), 0xFF, msg.size());

        // r as the library clamps it, and its powers r^1 .. r^8 as the kernel reads them.
        unsigned char rb[16];
        memcpy(rb, key.data(), 16);
        for (int i : {3, 7, 11, 15}) rb[i] &= 15;
        for (int i : {4, 8, 12}) rb[i] &= 252;
        const Limbs r = fromBlock(rb, 0);
        uint32_t pow[8][5];
        Limbs p = r;
        for (int k = 0; k < 8; ++k) {
            if (k) p = mulMod(p, r);
            const Limbs q = reduced(p);
            for (int i = 0; i < 5; ++i) pow[k][i] = (uint32_t)q.l[i];
        }

        uint64_t h[3] = {0, 0, 0};
        if (round % 3 == 1) {
            h[0] = ((uint64_t)rng() << 32) | rng();
            h[1] = ((uint64_t)rng() << 32) | rng();
            h[2] = rng() % 4;
        }
        if (round % 3 == 2) {
            h[0] = h[1] = ~0ull;
            h[2] = 7;
        }
        Limbs want = fromWide(h);
        for (size_t b = 0; b < 8 * groups; ++b) {
            const Limbs m = fromBlock(msg.data() + 16 * b, 1);
            for (int i = 0; i < 5; ++i) want.l[i] += m.l[i];
            want = mulMod(want, r);
        }
        emul::polysimd::blocksAvx512(h, pow, msg.data(), groups);
        const Limbs a = reduced(fromWide(h)), e = reduced(want);
        ASSERT_EQ(0, memcmp(a.l, e.l, sizeof a.l)) << "round " << round << ", " << groups << " groups";

        // The reference itself, from a zero accumulator, against the library's scalar MAC.
        if (round % 3 == 0) {
            const int limit = velmora::_vmPoly1305::simdLimit();
            velmora::_vmPoly1305::setSimdLimit(0);
            velmora::_vmPoly1305 mac;
            unsigned char tag[16], ref[16];
            ASSERT_TRUE(mac.poly1305_init(key.data()));
            ASSERT_TRUE(mac.poly1305_update(msg.data(), (unsigned)msg.size()));
            ASSERT_TRUE(mac.poly1305_final(tag));
            velmora::_vmPoly1305::setSimdLimit(limit);
            tagOf(want, key.data() + 16, ref);
            ASSERT_EQ(0, memcmp(tag, ref, 16)) << "reference, round " << round;
        }
    }
}

// One to 70 blocks (single blocks, the pairs the vector schedule takes, odd counts, and the
// long-call path SHA-512 takes from 64 blocks on), from random chaining values.
TEST(Avx512Emulated, ShaBlocksMatchThePortableCode)
{
    std::mt19937 rng(180);
    for (size_t n = 1; n <= 70; ++n) {
        const std::vector<unsigned char> msg = randomBytes(rng, 128 * n);
        uint32_t a1[5], b1[5], a256[8], b256[8];
        uint64_t a512[8], b512[8];
        for (int i = 0; i < 8; ++i) {
            a256[i] = b256[i] = (uint32_t)rng();
            a512[i] = b512[i] = ((uint64_t)rng() << 32) | rng();
            if (i < 5) a1[i] = b1[i] = (uint32_t)rng();
        }
        velmora::digest::sha1BlocksPortable(a1, msg.data(), 2 * n);
        emul::digest::sha1BlocksAvx512(b1, msg.data(), 2 * n);
        EXPECT_EQ(0, memcmp(a1, b1, sizeof a1)) << "SHA-1, " << 2 * n << " blocks";
        velmora::digest::sha256BlocksPortable(a256, msg.data(), 2 * n);
        emul::digest::sha256BlocksAvx512(b256, msg.data(), 2 * n);
        EXPECT_EQ(0, memcmp(a256, b256, sizeof a256)) << "SHA-256, " << 2 * n << " blocks";
        velmora::digest::sha256BlocksPortable(a256, msg.data(), 2 * n - 1);
        emul::digest::sha256BlocksAvx512(b256, msg.data(), 2 * n - 1);
        EXPECT_EQ(0, memcmp(a256, b256, sizeof a256)) << "SHA-256, " << 2 * n - 1 << " blocks";
        velmora::digest::sha512BlocksPortable(a512, msg.data(), n);
        emul::digest::sha512BlocksAvx512(b512, msg.data(), n);
        EXPECT_EQ(0, memcmp(a512, b512, sizeof a512)) << "SHA-512, " << n << " blocks";
    }
}

} // namespace

#endif
