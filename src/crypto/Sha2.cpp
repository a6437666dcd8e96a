/*
 * Computes the SHA-2 family, plus SHA-1 as one more variant, in three layers. The digest functions
 * advance the chaining words over whole blocks and choose a SHA-instruction, AVX or portable
 * implementation; _vmSha2 buffers a stream for them, with m_variant selecting 32-bit words and
 * 64-byte blocks or 64-bit words and 128-byte blocks. The one-shot functions skip the object and
 * pad in a local buffer, so the padding rules exist twice, in FinalDigest and calcVariant_bytes,
 * and must agree. The tree hash feeds one object again and again, relying on FinalDigest to start
 * it afresh.
 */
#include "crypto/Sha2.h"

#include <cstring>
#include <new>

#include "crypto/DigestBlocks.h"
#include "crypto/Hash.h"
#include "crypto/DigestCommon.h"
#include "crypto/ShaNiKernels.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

const uint32_t _vmSha2::sm_H160[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
const uint32_t _vmSha2::sm_K160[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
// Each word is the low half of the matching sm_H384 word: 0xc1059ed8 ends 0xcbbb9d5dc1059ed8.
// SHA-224 runs the SHA-256 rounds and differs only in these starting values and in the dropped
// eighth output word.
const uint32_t _vmSha2::sm_H224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                      0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
const uint32_t _vmSha2::sm_H256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
const uint32_t _vmSha2::sm_K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
const uint64_t _vmSha2::sm_H384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                      0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                      0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
const uint64_t _vmSha2::sm_H512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                      0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                      0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
// Starting values of its own, not those of SHA-512, so a SHA-512/224 digest is not the first 28
// bytes of the SHA-512 digest of the same message; sm_H512_256 is separate for the same reason.
const uint64_t _vmSha2::sm_H512_224[8] = {0x8C3D37C819544DA2ULL, 0x73E1996689DCD4D6ULL, 0x1DFAB7AE32FF9C82ULL,
                                          0x679DD514582F9FCFULL, 0x0F6D2B697BD44DA8ULL, 0x77E36F7304C48942ULL,
                                          0x3F9D85A86A1D36C8ULL, 0x1112E6AD91D692A1ULL};
const uint64_t _vmSha2::sm_H512_256[8] = {0x22312194FC2BF72CULL, 0x9F555FA3C84C64C2ULL, 0x2393B86B6F53B151ULL,
                                          0x963877195940EABDULL, 0x96283EE2A88EFFE3ULL, 0xBE5E1E2553863992ULL,
                                          0x2B0199FC2C85B8AAULL, 0x0EB72DDC81C52CA2ULL};
// The high halves of the first 64 entries are the SHA-256 round constants; the last 16 serve
// rounds 64 to 79. sha512BlocksPortable indexes this table by round number, so the order matters.
const uint64_t _vmSha2::sm_K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

namespace digest {

// The table sha256BlocksPortable reads; it repeats sm_K256 value for value, so the two have to be
// kept equal.
const uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#define VM_S256_BSIG0(x) (rotr32((x), 2) ^ rotr32((x), 13) ^ rotr32((x), 22))
#define VM_S256_BSIG1(x) (rotr32((x), 6) ^ rotr32((x), 11) ^ rotr32((x), 25))
// The two schedule functions end in a plain shift, the two round functions above in a third
// rotation; swapping one kind for the other still compiles but gives wrong digests.
#define VM_S256_SSIG0(x) (rotr32((x), 7) ^ rotr32((x), 18) ^ ((x) >> 3))
#define VM_S256_SSIG1(x) (rotr32((x), 17) ^ rotr32((x), 19) ^ ((x) >> 10))
// Picks the bits of f where e is 1 and those of g where it is 0, with one operation fewer than (e
// & f) ^ (~e & g). With e = 1100, f = 1010 and g = 0101 the result is 1001. It fits any word size,
// and SHA-512 uses it too.
#define VM_CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
#define VM_MAJ(a, b, c) (((a) & (b)) | ((c) & ((a) | (b))))

// FIPS 180-4 section 6.2.2 with a 16-word circular schedule; the round macro rotates the roles
// of a..h.
void sha256BlocksPortable(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
    const uint32_t *K = kSha256RoundConstants;
    uint32_t w[16];
    while (nblocks--) {
        // hh stands for the eighth working word because h is the chaining array; the round macro's
        // own parameter h is given one of these locals, not the array.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
// Only two of the eight words change in a round: d becomes the next e, and h becomes the next a.
// The other six only change roles, which the argument order in VM_S256_EIGHT takes care of. x
// stores into w, so it may be expanded only once.
#define VM_S256_R(a, b, c, d, e, f, g, h, t, x)                                                                        \
    do {                                                                                                               \
        const uint32_t t1 = h + VM_S256_BSIG1(e) + VM_CH(e, f, g) + K[t] + (x);                                      \
        d += t1;                                                                                                       \
        h = t1 + VM_S256_BSIG0(a) + VM_MAJ(a, b, c);                                                                   \
    } while (0)
#define VM_S256_LOAD(t) (w[t] = loadBe32(p + 4 * (t)))
// The slot still holds word t-16, which += keeps in the sum; offsets 14, 9 and 1 modulo 16 are
// words t-2, t-7 and t-15. Round 16 thus adds to slot 0 from slots 14, 9 and 1, so rounds must run
// in order.
#define VM_S256_SCHED(t)                                                                                               \
    (w[(t) & 15] += VM_S256_SSIG1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + VM_S256_SSIG0(w[((t) + 1) & 15]))
// Eight rounds bring the roles back to their own names, so groups can follow one another and the
// additions after round 63 pair a with h[0] through hh with h[7].
#define VM_S256_EIGHT(X, t)                                                                                            \
    VM_S256_R(a, b, c, d, e, f, g, hh, (t), X((t)));                                                                   \
    VM_S256_R(hh, a, b, c, d, e, f, g, (t) + 1, X((t) + 1));                                                           \
    VM_S256_R(g, hh, a, b, c, d, e, f, (t) + 2, X((t) + 2));                                                           \
    VM_S256_R(f, g, hh, a, b, c, d, e, (t) + 3, X((t) + 3));                                                           \
    VM_S256_R(e, f, g, hh, a, b, c, d, (t) + 4, X((t) + 4));                                                           \
    VM_S256_R(d, e, f, g, hh, a, b, c, (t) + 5, X((t) + 5));                                                           \
    VM_S256_R(c, d, e, f, g, hh, a, b, (t) + 6, X((t) + 6));                                                           \
    VM_S256_R(b, c, d, e, f, g, hh, a, (t) + 7, X((t) + 7))

        VM_S256_EIGHT(VM_S256_LOAD, 0);
        VM_S256_EIGHT(VM_S256_LOAD, 8);
        VM_S256_EIGHT(VM_S256_SCHED, 16);
        VM_S256_EIGHT(VM_S256_SCHED, 24);
        VM_S256_EIGHT(VM_S256_SCHED, 32);
        VM_S256_EIGHT(VM_S256_SCHED, 40);
        VM_S256_EIGHT(VM_S256_SCHED, 48);
        VM_S256_EIGHT(VM_S256_SCHED, 56);
#undef VM_S256_EIGHT
#undef VM_S256_SCHED
#undef VM_S256_LOAD
#undef VM_S256_R
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
        p += 64;
    }
    secureZero(w, sizeof(w));
}

// Looks only at what the CPU can do; the caller applies the simdAllowed ceiling. On false h is
// unchanged, so the same blocks can go to another implementation.
bool sha256BlocksShaNi(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
#ifdef VELMORA_HAVE_SHANI_KERNELS
    if (!cpuFeatures().shaNi) return false;
    sha256KernelNi<ShaNiOps>(h, p, nblocks);
    return true;
#else
    (void)h;
    (void)p;
    (void)nblocks;
    return false;
#endif
}

void sha256Blocks(uint32_t h[8], const unsigned char *p, size_t nblocks)
{
    if (nblocks == 0) return;
#if defined(__x86_64__)
    // A declined SHA-instruction run falls through to the next choice, while the AVX functions
    // return void and are final, so simdAllowed has to be the whole condition for them.
    if (simdAllowed(SimdLevel::ShaNi) && sha256BlocksShaNi(h, p, nblocks)) return;
    if (simdAllowed(SimdLevel::Avx512)) return sha256BlocksAvx512(h, p, nblocks);
    if (simdAllowed(SimdLevel::Avx2)) return sha256BlocksAvx2(h, p, nblocks);
#endif
    sha256BlocksPortable(h, p, nblocks);
}

#define VM_S512_BSIG0(x) (rotr64((x), 28) ^ rotr64((x), 34) ^ rotr64((x), 39))
#define VM_S512_BSIG1(x) (rotr64((x), 14) ^ rotr64((x), 18) ^ rotr64((x), 41))
#define VM_S512_SSIG0(x) (rotr64((x), 1) ^ rotr64((x), 8) ^ ((x) >> 7))
#define VM_S512_SSIG1(x) (rotr64((x), 19) ^ rotr64((x), 61) ^ ((x) >> 6))

// FIPS 180-4 section 6.4.2, same structure as SHA-256 over 64-bit words and 80 rounds.
void sha512BlocksPortable(uint64_t h[8], const unsigned char *p, size_t nblocks)
{
    const uint64_t *K = _vmSha2::sm_K512;
    uint64_t w[16];
    while (nblocks--) {
        uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
#define VM_S512_R(a, b, c, d, e, f, g, h, t, x)                                                                        \
    do {                                                                                                               \
        const uint64_t t1 = h + VM_S512_BSIG1(e) + VM_CH(e, f, g) + K[t] + (x);                                      \
        d += t1;                                                                                                       \
        h = t1 + VM_S512_BSIG0(a) + VM_MAJ(a, b, c);                                                                   \
    } while (0)
#define VM_S512_LOAD(t) (w[(t) & 15] = loadBe64(p + 8 * ((t) & 15)))
#define VM_S512_SCHED(t)                                                                                               \
    (w[(t) & 15] += VM_S512_SSIG1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + VM_S512_SSIG0(w[((t) + 1) & 15]))
#define VM_S512_EIGHT(X, t)                                                                                            \
    VM_S512_R(a, b, c, d, e, f, g, hh, (t), X((t)));                                                                   \
    VM_S512_R(hh, a, b, c, d, e, f, g, (t) + 1, X((t) + 1));                                                           \
    VM_S512_R(g, hh, a, b, c, d, e, f, (t) + 2, X((t) + 2));                                                           \
    VM_S512_R(f, g, hh, a, b, c, d, e, (t) + 3, X((t) + 3));                                                           \
    VM_S512_R(e, f, g, hh, a, b, c, d, (t) + 4, X((t) + 4));                                                           \
    VM_S512_R(d, e, f, g, hh, a, b, c, (t) + 5, X((t) + 5));                                                           \
    VM_S512_R(c, d, e, f, g, hh, a, b, (t) + 6, X((t) + 6));                                                           \
    VM_S512_R(b, c, d, e, f, g, hh, a, (t) + 7, X((t) + 7))

        VM_S512_EIGHT(VM_S512_LOAD, 0);
        VM_S512_EIGHT(VM_S512_LOAD, 8);
        // Rounds 16 to 79 are four passes over the 16-word window, each replacing its words once;
        // K is indexed by the full t while w uses t & 15.
        for (int t = 16; t < 80; t += 16) {
            VM_S512_EIGHT(VM_S512_SCHED, t);
            VM_S512_EIGHT(VM_S512_SCHED, t + 8);
        }
#undef VM_S512_EIGHT
#undef VM_S512_SCHED
#undef VM_S512_LOAD
#undef VM_S512_R
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
        p += 128;
    }
    secureZero(w, sizeof(w));
}

void sha512Blocks(uint64_t h[8], const unsigned char *p, size_t nblocks)
{
    if (nblocks == 0) return;
#if defined(__x86_64__)
    if (simdAllowed(SimdLevel::Avx512)) return sha512BlocksAvx512(h, p, nblocks);
    if (simdAllowed(SimdLevel::Avx2)) return sha512BlocksAvx2(h, p, nblocks);
#endif
    sha512BlocksPortable(h, p, nblocks);
}

// Runs the body blocks and then the padded tail blocks, which lie in another buffer, as one
// continuous chain through h. The result equals two sha512Blocks calls, and either count may be
// zero on the portable path.
void sha512BlocksTail(uint64_t h[8], const unsigned char *p, size_t nblocks, const unsigned char *tail, size_t ntail)
{
#if defined(__x86_64__)
    if (simdAllowed(SimdLevel::Avx512)) return sha512BlocksTailAvx512(h, p, nblocks, tail, ntail);
    if (simdAllowed(SimdLevel::Avx2)) return sha512BlocksTailAvx2(h, p, nblocks, tail, ntail);
#endif
    if (nblocks) sha512BlocksPortable(h, p, nblocks);
    if (ntail) sha512BlocksPortable(h, tail, ntail);
}

} // namespace digest

using namespace digest;

// ---------------------------------------------------------------------------------------------
// The object

_vmSha2::_vmSha2(int variant) : m_variant(variant), m_count64(0)
{
    memset(m_h32, 0, sizeof(m_h32));
    memset(m_h64, 0, sizeof(m_h64));
    m_count128[0] = m_count128[1] = 0;
    zeroIn16(m_block, 0, sizeof(m_block));
    Reset();
}

_vmSha2::~_vmSha2()
{
    secureZero(m_h32, sizeof(m_h32));
    secureZero(m_h64, sizeof(m_h64));
    secureZero(m_block, sizeof(m_block));
}

_vmSha2 *_vmSha2::createNewObject(int variant) { return new (std::nothrow) _vmSha2(variant); }
_vmSha2 *_vmSha2::createSha160() { return createNewObject(kSha1); }
_vmSha2 *_vmSha2::createSha256() { return createNewObject(kSha256); }
_vmSha2 *_vmSha2::createSha384() { return createNewObject(kSha384); }
_vmSha2 *_vmSha2::createSha512() { return createNewObject(kSha512); }

_vmSha2 *_vmSha2::createCopy() const
{
    // The variant passed here does not matter, since the fields the constructor sets are
    // overwritten below. The copy is independent, so a shared prefix can be hashed once and
    // finished in several ways. The caller owns the returned object; null means that the
    // allocation failed.
    _vmSha2 *c = new (std::nothrow) _vmSha2(0);
    if (!c) return nullptr;
    c->m_variant = m_variant;
    memcpy(c->m_h32, m_h32, sizeof(m_h32));
    c->m_count64 = m_count64;
    memcpy(c->m_h64, m_h64, sizeof(m_h64));
    c->m_count128[0] = m_count128[0];
    c->m_count128[1] = m_count128[1];
    memcpy(c->m_block, m_block, sizeof(m_block));
    return c;
}

unsigned int _vmSha2::digestLengthOf(int variant)
{
    switch (variant) {
    case kSha1: return 20;
    case kSha224: return 28;
    case kSha256: return 32;
    case kSha384: return 48;
    case kSha512: return 64;
    case kSha512_224: return 28;
    case kSha512_256: return 32;
    // Zero doubles as the mark of an unknown variant, which isKnown and calcVariant_bytes test
    // for. A new variant needs a case here and in Reset, and a wide one also in isWide and
    // calcVariant_bytes.
    default: return 0;
    }
}

unsigned int _vmSha2::digestLength() const { return digestLengthOf(m_variant); }

bool _vmSha2::isWide() const
{
    return m_variant == kSha384 || m_variant == kSha512 || m_variant == kSha512_224 || m_variant == kSha512_256;
}

bool _vmSha2::isKnown() const { return digestLengthOf(m_variant) != 0; }

void _vmSha2::Reset()
{
    m_count64 = 0;
    m_count128[0] = m_count128[1] = 0;
    switch (m_variant) {
    // Copies only five words, the size of sm_H160; sizeof(m_h32) would read past the end of that
    // table.
    case kSha1: memcpy(m_h32, sm_H160, sizeof(sm_H160)); break;
    case kSha224: memcpy(m_h32, sm_H224, sizeof(m_h32)); break;
    case kSha256: memcpy(m_h32, sm_H256, sizeof(m_h32)); break;
    case kSha384: memcpy(m_h64, sm_H384, sizeof(m_h64)); break;
    case kSha512: memcpy(m_h64, sm_H512, sizeof(m_h64)); break;
    case kSha512_224: memcpy(m_h64, sm_H512_224, sizeof(m_h64)); break;
    case kSha512_256: memcpy(m_h64, sm_H512_256, sizeof(m_h64)); break;
    default: break;
    }
}

void _vmSha2::compress(const unsigned char *blocks, size_t n)
{
    // An unknown variant would land in the SHA-256 branch, so AddData and FinalDigest turn it away
    // before they come here.
    if (isWide())
        sha512Blocks(m_h64, blocks, n);
    else if (m_variant == kSha1)
        sha1Blocks(m_h32, blocks, n);
    else
        sha256Blocks(m_h32, blocks, n);
}

void _vmSha2::AddData(const void *data, unsigned int len)
{
    if (!data || len == 0 || !isKnown()) return;
    feed((const unsigned char *)data, len);
}

void _vmSha2::feed(const unsigned char *data, size_t len)
{
    const size_t blockLen = isWide() ? 128 : 64;
    // The number of waiting bytes is not stored but derived from the bit count, so it has to be
    // read before the count is raised. After 70 bytes the narrow count is 560, and (560 >> 3) & 63
    // gives the 6 bytes waiting.
    size_t fill;
    const uint64_t bits = (uint64_t)len << 3; // len < 2^32, so no overflow here
    if (isWide()) {
        fill = (size_t)((m_count128[0] >> 3) & 127);
        const uint64_t before = m_count128[0];
        m_count128[0] += bits;
        // An unsigned addition that wraps leaves a sum smaller than before, which signals the
        // carry into the high word.
        if (m_count128[0] < before) m_count128[1]++;
    } else {
        fill = (size_t)((m_count64 >> 3) & 63);
        m_count64 += bits;
    }
    if (fill) {
        size_t take = blockLen - fill;
        if (take > len) take = len;
        memcpy(m_block + fill, data, take);
        fill += take;
        data += take;
        len -= take;
        if (fill < blockLen) return;
        compress(m_block, 1);
    }
    // At this point nothing waits in m_block, so whole blocks go to the block function directly
    // from the caller's memory, in one run.
    const size_t whole = len / blockLen;
    if (whole) {
        compress(data, whole);
        data += whole * blockLen;
        len -= whole * blockLen;
    }
    if (len) memcpy(m_block, data, len);
}

void _vmSha2::FinalDigest(void *digestOut)
{
    unsigned char *digest = (unsigned char *)digestOut;
    if (!digest || !isKnown()) {
        // A null output or an unknown variant writes nothing but still ends the message, so data
        // fed so far is dropped.
        Reset();
        return;
    }
    if (isWide()) {
        size_t fill = (size_t)((m_count128[0] >> 3) & 127);
        m_block[fill++] = 0x80;
        // The marker has used one byte, and the 16-byte length needs offset 112 onwards. With 111
        // bytes waiting fill is now 112 and one block suffices; with 112 it is 113, so this block
        // is zero-filled and compressed and the length goes in a second.
        if (fill > 112) {
            memset(m_block + fill, 0, 128 - fill);
            compress(m_block, 1);
            fill = 0;
        }
        zeroIn16(m_block, fill, 112);
        // The length goes in after the zeroing, which may run past its end bound, and high word
        // first, so that the two words form one big-endian 128-bit number.
        storeBe64(m_block + 112, m_count128[1]);
        storeBe64(m_block + 120, m_count128[0]);
        compress(m_block, 1);
        const unsigned int outLen = digestLength();
        if (outLen == 64) {
            for (int i = 0; i < 8; ++i) storeBe64(digest + 8 * i, m_h64[i]);
        } else {
            // A shorter digest is cut from the full 64 bytes, since it need not end on a word
            // boundary: 28 bytes are three and a half 64-bit words. Writing all eight words
            // straight to digest would overrun a buffer of the variant's own length.
            unsigned char full[64];
            for (int i = 0; i < 8; ++i) storeBe64(full + 8 * i, m_h64[i]);
            memcpy(digest, full, outLen);
            secureZero(full, sizeof(full));
        }
    } else {
        size_t fill = (size_t)((m_count64 >> 3) & 63);
        m_block[fill++] = 0x80;
        if (fill > 56) {
            memset(m_block + fill, 0, 64 - fill);
            compress(m_block, 1);
            fill = 0;
        }
        zeroIn16(m_block, fill, 56); // m_block has 128 bytes
        storeBe64(m_block + 56, m_count64);
        compress(m_block, 1);
        const unsigned int words = digestLength() / 4;
        for (unsigned int i = 0; i < words; ++i) storeBe32(digest + 4 * i, m_h32[i]);
    }
    // Reset loads the starting values and zero counts, so the object is ready at once for another
    // message of the same variant.
    secureZero(m_block, sizeof(m_block));
    Reset();
}

// ---------------------------------------------------------------------------------------------
// One-shots

namespace {

// The one-shot digest is offered to the platform's CNG provider first (with a discarding
// log); when it declines the caller computes the digest itself. Only Windows has the provider:
// elsewhere the offer always declines, so it is not made (its discarding log and scratch
// buffer cost a tenth of a small message's digest).
#if defined(_WIN32)
const bool kPlatformHasCng = true;
#else
const bool kPlatformHasCng = false;
#endif

bool platformOneShot(int hashId, const unsigned char *data, unsigned int len, unsigned char *out)
{
    if (!kPlatformHasCng) return false;
    LogNull log;
    DataBuffer digest;
    // An answer of an unexpected length counts as declined, because the copy below uses the
    // returned size and the caller's buffer need hold only one digest.
    if (!_vmSha2::cngHash(hashId, data, len, digest, log) || digest.getSize() != _vmHash::hashLen(hashId))
        return false;
    memcpy(out, digest.getData2(), digest.getSize());
    return true;
}

} // namespace

// A whole message at once: the body's whole blocks straight from the caller's bytes, the rest
// and the padding (one or two blocks) from a small buffer, and for the 128-byte-block variants
// both in one run of the block function. Gives exactly what AddData and FinalDigest give, with
// no object to set up, no copy of the chaining words and, for SHA-512, one SIMD set-up instead
// of two.
bool _vmSha2::calcVariant_bytes(int variant, const unsigned char *data, unsigned int len, unsigned char *digest)
{
    const unsigned int outLen = digestLengthOf(variant);
    if (!digest || outLen == 0) return false;
    if (!data) len = 0;
    const bool wide = variant == kSha384 || variant == kSha512 || variant == kSha512_224 || variant == kSha512_256;
    const size_t blockLen = wide ? 128 : 64;
    const size_t lenField = wide ? 16 : 8;
    // For SHA-256, 200 bytes give three whole blocks and a rest of 8, whose single tail block ends
    // in the bit length 1600.
    const size_t whole = len / blockLen;
    const size_t rest = len - whole * blockLen;
    unsigned char tail[256 + 16]; // zeroIn16 may write 8 bytes after the end block
    if (rest) memcpy(tail, data + whole * blockLen, rest);
    tail[rest] = 0x80;
    // Besides the rest, the tail must hold the marker and the length field. For SHA-256, 55 + 1 +
    // 8 = 64 fits in one block and a rest of 56 takes two; for SHA-512, 111 + 1 + 16 = 128 fits
    // and 112 takes two.
    const size_t tailBlocks = rest + 1 + lenField > blockLen ? 2 : 1;
    const size_t tailLen = tailBlocks * blockLen;
    zeroIn16(tail, rest + 1, tailLen - 8); // the 128-bit length's high word is 0 here
    // Stored after the zeroing, which could otherwise overwrite it. The cast comes before the
    // shift because a length of 2^29 bytes or more would lose its top bits in 32-bit arithmetic.
    storeBe64(tail + tailLen - 8, (uint64_t)len << 3);
    if (wide) {
        uint64_t h[8];
        switch (variant) {
        case kSha384: memcpy(h, sm_H384, sizeof(h)); break;
        case kSha512_224: memcpy(h, sm_H512_224, sizeof(h)); break;
        case kSha512_256: memcpy(h, sm_H512_256, sizeof(h)); break;
        default: memcpy(h, sm_H512, sizeof(h)); break;
        }
        sha512BlocksTail(h, data, whole, tail, tailBlocks);
        unsigned char full[64];
        for (int i = 0; i < 8; ++i) storeBe64(full + 8 * i, h[i]);
        memcpy(digest, full, outLen);
        secureZero(full, sizeof(full));
        secureZero(h, sizeof(h));
    } else {
        uint32_t h[8];
        switch (variant) {
        case kSha1: memcpy(h, sm_H160, sizeof(sm_H160)); break;
        case kSha224: memcpy(h, sm_H224, sizeof(h)); break;
        default: memcpy(h, sm_H256, sizeof(h)); break;
        }
        // sha1Blocks uses only the first five words of h, and the outLen / 4 bound keeps the
        // output loop from reading the three left unset.
        void (*blocks)(uint32_t *, const unsigned char *, size_t) = variant == kSha1 ? sha1Blocks : sha256Blocks;
        if (whole) blocks(h, data, whole);
        blocks(h, tail, tailBlocks);
        for (unsigned int i = 0; i < outLen / 4; ++i) storeBe32(digest + 4 * i, h[i]);
        secureZero(h, sizeof(h));
    }
    secureZero(tail, tailLen);
    return true;
}

bool _vmSha2::calcSha256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    // Tested before the provider is asked, as platformOneShot copies to the output without a null
    // check. The number passed to it is a hash id in the numbering of cngHash and hashLen,
    // separate from the kSha256 variant.
    if (!digest) return false;
    if (platformOneShot(7, data, len, digest)) return true;
    return calcVariant_bytes(kSha256, data, len, digest);
}

bool _vmSha2::calcSha384_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return false;
    if (platformOneShot(2, data, len, digest)) return true;
    return calcVariant_bytes(kSha384, data, len, digest);
}

bool _vmSha2::calcSha512_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return false;
    if (platformOneShot(3, data, len, digest)) return true;
    return calcVariant_bytes(kSha512, data, len, digest);
}

bool _vmSha2::calcSha224_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    return calcVariant_bytes(kSha224, data, len, digest);
}

bool _vmSha2::calcSha512_224_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    return calcVariant_bytes(kSha512_224, data, len, digest);
}

bool _vmSha2::calcSha512_256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    return calcVariant_bytes(kSha512_256, data, len, digest);
}

bool _vmSha2::calcSha256(const DataBuffer &data, unsigned char *digest)
{
    return calcSha256_bytes(data.getData2(), data.getSize(), digest);
}

bool _vmSha2::calcSha384(const DataBuffer &data, unsigned char *digest)
{
    return calcSha384_bytes(data.getData2(), data.getSize(), digest);
}

bool _vmSha2::calcSha512(const DataBuffer &data, unsigned char *digest)
{
    return calcSha512_bytes(data.getData2(), data.getSize(), digest);
}

// ---------------------------------------------------------------------------------------------
// SHA-256 tree hash

bool _vmSha2::glacier_tree_hashes_combine(const unsigned char *leaves, unsigned int len, unsigned char *digest)
{
    // leaves is a run of 32-byte SHA-256 digests, so an empty list or a partial entry is refused.
    if (!leaves || !digest || len == 0 || (len % 32) != 0) return false;
    size_t count = len / 32;
    if (count == 1) {
        memcpy(digest, leaves, 32);
        return true;
    }
    // The first level is built from the caller's list into a buffer of half its size;
    // later levels are built in place (level entry i is written after entries 2i and 2i+1
    // have been read).
    const size_t firstCount = (count + 1) / 2;
    // Five leaves need three entries here, and the levels then shrink to two and one, so no later
    // level outgrows the buffer.
    unsigned char *level = new (std::nothrow) unsigned char[firstCount * 32];
    if (!level) return false;
    const unsigned char *src = leaves;
    _vmSha2 sha(kSha256);
    while (count > 1) {
        const size_t next = (count + 1) / 2;
        for (size_t i = 0; i < next; ++i) {
            unsigned char node[32];
            if (2 * i + 1 < count) {
                sha.AddData(src + 64 * i, 64);
                sha.FinalDigest(node);
            } else {
                // An entry without a partner moves up unchanged instead of being hashed. With five
                // leaves A to E the levels are AB, CD, E, then ABCD, E, then the root over both.
                memcpy(node, src + 64 * i, 32);
            }
            memcpy(level + 32 * i, node, 32);
        }
        src = level;
        count = next;
    }
    memcpy(digest, level, 32);
    delete[] level;
    return true;
}

bool _vmSha2::glacier_tree_hash_raw(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    if (!digest) return false;
    // Input that fits in one leaf has its plain SHA-256 as the tree hash, which covers the empty
    // message too; null data is refused here only for longer lengths.
    if (len <= kTreeLeafSize) return calcSha256_bytes(data, len, digest);
    if (!data) return false;
    // Rounds up, so one byte more than a leaf gives two leaves, the second a single byte long.
    // Widening len first keeps the addition from wrapping at 32 bits where size_t is wider.
    const size_t leaves = ((size_t)len + kTreeLeafSize - 1) / kTreeLeafSize;
    unsigned char *list = new (std::nothrow) unsigned char[leaves * 32];
    if (!list) return false;
    _vmSha2 sha(kSha256);
    size_t off = 0;
    for (size_t i = 0; i < leaves; ++i) {
        size_t n = (size_t)len - off;
        if (n > kTreeLeafSize) n = kTreeLeafSize;
        sha.AddData(data + off, (unsigned int)n);
        // FinalDigest also resets sha, so the next leaf starts a message of its own.
        sha.FinalDigest(list + 32 * i);
        off += n;
    }
    const bool ok = glacier_tree_hashes_combine(list, (unsigned int)(leaves * 32), digest);
    delete[] list;
    return ok;
}

} // namespace velmora
