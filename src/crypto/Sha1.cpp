/*
 * Computes SHA-1 on two levels: functions in the digest namespace advance five chaining words over
 * whole 64-byte blocks, and _vmSha1 cuts a byte stream into such blocks. Bytes go from process
 * through feed to sha1Blocks, straight from the caller's memory where a whole block is available
 * and by way of m_block otherwise. finalize has pad close the message, then stores the chaining
 * words. The implementations sha1Blocks picks from must agree exactly, since one message may reach
 * it in several runs. The PBKDF2 functions work on chaining states directly, without an object.
 */
#include "crypto/Sha1.h"

#include <cstring>
#include <new>

#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "crypto/ShaNiKernels.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace digest {

namespace {

const uint32_t kInitH[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

} // namespace

// FIPS 180-4 section 6.1.2 with the 16-word circular schedule. The round macros rotate the
// roles of a..e instead of moving values.
void sha1BlocksPortable(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    uint32_t w[16];
    while (nblocks--) {
        const uint32_t sa = a, sb = b, sc = c, sd = d, se = e;

// Indices are taken modulo 16, so t+13, t+8 and t+2 stand for words t-3, t-8 and t-14, and w[t &
// 15] still holds word t-16 until this assignment replaces it. Round 16, for example, overwrites
// slot 0 with the rotated XOR of slots 13, 8, 2 and 0.
#define VM_SHA1_W(t) (w[(t) & 15] = rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// f has to be computed before b is rotated, because the round function takes the old b. x stores
// into w as a side effect, so it must stay expanded exactly once.
#define VM_SHA1_R(a, b, c, d, e, f, k, x)                                                                              \
    do {                                                                                                               \
        e += rotl32(a, 5) + (f) + (k) + (x);                                                                          \
        b = rotl32(b, 30);                                                                                             \
    } while (0)
#define VM_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VM_F2(b, c, d) ((b) ^ (c) ^ (d))
#define VM_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define VM_R0(a, b, c, d, e, t) VM_SHA1_R(a, b, c, d, e, VM_F1(b, c, d), 0x5A827999u, (w[t] = loadBe32(p + 4 * (t))))
#define VM_R1(a, b, c, d, e, t) VM_SHA1_R(a, b, c, d, e, VM_F1(b, c, d), 0x5A827999u, VM_SHA1_W(t))
#define VM_R2(a, b, c, d, e, t) VM_SHA1_R(a, b, c, d, e, VM_F2(b, c, d), 0x6ED9EBA1u, VM_SHA1_W(t))
#define VM_R3(a, b, c, d, e, t) VM_SHA1_R(a, b, c, d, e, VM_F3(b, c, d), 0x8F1BBCDCu, VM_SHA1_W(t))
#define VM_R4(a, b, c, d, e, t) VM_SHA1_R(a, b, c, d, e, VM_F2(b, c, d), 0xCA62C1D6u, VM_SHA1_W(t))
// Each round shifts the five roles by one name, so after five rounds they are back under their own
// names and the next group can start with a again.
#define VM_FIVE(R, t)                                                                                                  \
    R(a, b, c, d, e, (t));                                                                                             \
    R(e, a, b, c, d, (t) + 1);                                                                                         \
    R(d, e, a, b, c, (t) + 2);                                                                                         \
    R(c, d, e, a, b, (t) + 3);                                                                                         \
    R(b, c, d, e, a, (t) + 4)

        VM_FIVE(VM_R0, 0);
        VM_FIVE(VM_R0, 5);
        VM_FIVE(VM_R0, 10);
        // The first twenty rounds share one function and constant, but the block has only 16
        // words, so this group loads word 15 and then switches to the schedule.
        VM_R0(a, b, c, d, e, 15);
        VM_R1(e, a, b, c, d, 16);
        VM_R1(d, e, a, b, c, 17);
        VM_R1(c, d, e, a, b, 18);
        VM_R1(b, c, d, e, a, 19);
        VM_FIVE(VM_R2, 20);
        VM_FIVE(VM_R2, 25);
        VM_FIVE(VM_R2, 30);
        VM_FIVE(VM_R2, 35);
        VM_FIVE(VM_R3, 40);
        VM_FIVE(VM_R3, 45);
        VM_FIVE(VM_R3, 50);
        VM_FIVE(VM_R3, 55);
        VM_FIVE(VM_R4, 60);
        VM_FIVE(VM_R4, 65);
        VM_FIVE(VM_R4, 70);
        VM_FIVE(VM_R4, 75);

#undef VM_FIVE
#undef VM_R0
#undef VM_R1
#undef VM_R2
#undef VM_R3
#undef VM_R4
#undef VM_F1
#undef VM_F2
#undef VM_F3
#undef VM_SHA1_R
#undef VM_SHA1_W

        a += sa;
        b += sb;
        c += sc;
        d += sd;
        e += se;
        p += 64;
    }
    h[0] = a;
    h[1] = b;
    h[2] = c;
    h[3] = d;
    h[4] = e;
    secureZero(w, sizeof(w));
}

bool sha1BlocksShaNi(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
#ifdef VELMORA_HAVE_SHANI_KERNELS
    if (!cpuFeatures().shaNi) return false;
    sha1KernelNi<ShaNiOps>(h, p, nblocks);
    return true;
#else
    (void)h;
    (void)p;
    (void)nblocks;
    return false;
#endif
}

void sha1Blocks(uint32_t h[5], const unsigned char *p, size_t nblocks)
{
    if (nblocks == 0) return;
#if defined(__x86_64__)
    // The SHA-instruction call returns false with h untouched when it cannot run, and the next
    // choices are tried; the AVX calls return nothing and so are final.
    if (simdAllowed(SimdLevel::ShaNi) && sha1BlocksShaNi(h, p, nblocks)) return;
    if (simdAllowed(SimdLevel::Avx512)) return sha1BlocksAvx512(h, p, nblocks);
    if (simdAllowed(SimdLevel::Avx2)) return sha1BlocksAvx2(h, p, nblocks);
#endif
    sha1BlocksPortable(h, p, nblocks);
}

// The iterations one lane at a time through sha1Blocks (any CPU).
static void sha1Pbkdf2OneLane(const uint32_t istate[5], const uint32_t ostate[5], uint32_t t[5], unsigned rounds)
{
    // On entry t is both the previous HMAC output and the running XOR, so for PBKDF2 it must hold
    // U1 and rounds must be the iteration count less one: 1000 iterations take 999 rounds. istate
    // and ostate are the chaining values after the inner and outer key blocks.
    unsigned char inner[64], outer[64];
    memset(inner, 0, 64);
    inner[20] = 0x80;
    // Each hash covers one 64-byte key block plus a 20-byte digest, so the length field is 84 * 8
    // = 672 bits. The padding never changes, and the loop rewrites only the first 20 bytes of
    // either buffer.
    storeBe64(inner + 56, (64 + 20) * 8);
    memcpy(outer, inner, 64);
    for (int w = 0; w < 5; ++w) storeBe32(inner + 4 * w, t[w]);
    uint32_t s[5];
    for (unsigned r = 0; r < rounds; ++r) {
        memcpy(s, istate, sizeof(s));
        sha1Blocks(s, inner, 1);
        for (int w = 0; w < 5; ++w) storeBe32(outer + 4 * w, s[w]);
        memcpy(s, ostate, sizeof(s));
        sha1Blocks(s, outer, 1);
        for (int w = 0; w < 5; ++w) {
            storeBe32(inner + 4 * w, s[w]);
            t[w] ^= s[w];
        }
    }
    secureZero(inner, sizeof(inner));
    secureZero(outer, sizeof(outer));
    secureZero(s, sizeof(s));
}

void sha1Pbkdf2Lanes(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*t)[5], unsigned lanes,
                     unsigned rounds)
{
#ifdef VELMORA_HAVE_SHANI_KERNELS
    if (simdAllowed(SimdLevel::ShaNi) && cpuFeatures().shaNi) {
        // Two lanes keep the SHA unit busy with the state in registers (four spill and run
        // slower); an odd lane runs alone.
        for (; lanes >= 2; lanes -= 2, t += 2) sha1Pbkdf2KernelNi<ShaNiOps, 2>(istate, ostate, t, rounds);
        // t has moved past the finished pairs: with five lanes, two pairs run and t[0] is then the
        // fifth lane.
        if (lanes) sha1Pbkdf2KernelNi<ShaNiOps, 1>(istate, ostate, t, rounds);
        return;
    }
#endif
    for (unsigned l = 0; l < lanes; ++l) sha1Pbkdf2OneLane(istate, ostate, t[l], rounds);
}

} // namespace digest

using namespace digest;

_vmSha1::_vmSha1() { initialize(); }

_vmSha1::~_vmSha1()
{
    secureZero(m_h, sizeof(m_h));
    secureZero(m_block, sizeof(m_block));
    m_bitCount = 0;
    m_fill = 0;
}

_vmSha1 *_vmSha1::createNewObject() { return new (std::nothrow) _vmSha1(); }

void _vmSha1::initialize()
{
    m_bitCount = 0;
    memcpy(m_h, kInitH, sizeof(m_h));
    m_fill = 0;
    memset(m_block, 0, sizeof(m_block));
}

void _vmSha1::process(const unsigned char *data, unsigned int len)
{
    if (!data || len == 0) return;
    feed(data, len);
}

void _vmSha1::feed(const unsigned char *data, size_t len)
{
    m_bitCount += (uint64_t)len << 3;
    if (m_fill) {
        // m_fill is below 64 between calls. With 10 bytes waiting and 100 arriving, 54 complete
        // the block, and the other 46 are too few for a whole block and become the new m_fill.
        size_t take = 64 - m_fill;
        if (take > len) take = len;
        memcpy(m_block + m_fill, data, take);
        m_fill += (uint32_t)take;
        data += take;
        len -= take;
        if (m_fill < 64) return;
        sha1Blocks(m_h, m_block, 1);
        m_fill = 0;
    }
    const size_t whole = len / 64;
    if (whole) {
        sha1Blocks(m_h, data, whole);
        data += whole * 64;
        len -= whole * 64;
    }
    if (len) {
        memcpy(m_block, data, len);
        m_fill = (uint32_t)len;
    }
}

// Relies on m_fill being below 64, so that the 0x80 has room. With 55 bytes waiting the marker
// makes 56 and the length fits in the same block; with 56 it makes 57 and a second block is
// needed.
void _vmSha1::pad()
{
    const uint64_t bits = m_bitCount;
    m_block[m_fill++] = 0x80;
    if (m_fill > 56) {
        memset(m_block + m_fill, 0, 64 - m_fill);
        sha1Blocks(m_h, m_block, 1);
        m_fill = 0;
    }
    memset(m_block + m_fill, 0, 56 - m_fill);
    storeBe64(m_block + 56, bits);
    sha1Blocks(m_h, m_block, 1);
    m_fill = 0;
}

void _vmSha1::finalize(unsigned char *digest) { finalize(digest, false); }

void _vmSha1::finalize(unsigned char *digest, bool fold)
{
    if (!digest) return;
    pad();
    if (fold) {
        m_h[0] ^= m_h[2] ^ m_h[4];
        m_h[1] ^= m_h[3];
        storeLe32(digest, m_h[0]);
        storeLe32(digest + 4, m_h[1]);
        return;
    }
    for (int i = 0; i < 5; ++i) storeBe32(digest + 4 * i, m_h[i]);
}

void _vmSha1::copyFrom(const _vmSha1 &other)
{
    if (&other == this) return;
    m_bitCount = other.m_bitCount;
    memcpy(m_h, other.m_h, sizeof(m_h));
    m_fill = other.m_fill;
    memcpy(m_block, other.m_block, sizeof(m_block));
}

void _vmSha1::sha1_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return;
    _vmSha1 s;
    s.process(data, len);
    s.finalize(digest);
}

void _vmSha1::sha1_db(const DataBuffer &data, unsigned char *digest)
{
    sha1_bytes(data.getData2(), data.getSize(), digest);
}

void _vmSha1::sha1_sb(const StringBuffer &text, unsigned char *digest)
{
    sha1_bytes((const unsigned char *)text.getString(), text.getSize(), digest);
}

bool _vmSha1::sha1_db(const DataBuffer &data, DataBuffer &out)
{
    // The digest is complete before out grows, so data and out may be the same buffer.
    unsigned char d[20];
    sha1_bytes(data.getData2(), data.getSize(), d);
    return out.append(d, 20);
}

} // namespace velmora
