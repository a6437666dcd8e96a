// GHASH with PCLMULQDQ and the fused AES-GCM loop (AES-NI and PCLMULQDQ). Compiled for those
// instruction sets through target attributes on these functions only; callers check the CPU
// (aescore::clmulAvailable, AesKey::hw).
//
// Blocks are byte-reversed into registers, so a register read as a 128-bit integer is the
// big-endian integer of the block: the representation of GhashPortable.cpp, reduced the same
// way. Eight blocks are multiplied by H^8 .. H^1, summed unreduced (Karatsuba halves kept
// apart) and reduced once.
#include "crypto/GcmKernels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VM_HAVE_X86 1
#endif

namespace velmora {
namespace gcmk {

#if VM_HAVE_X86

#define VM_CLMUL __attribute__((target("pclmul,sse4.1")))
#define VM_AESCLMUL __attribute__((target("aes,pclmul,sse4.1")))

namespace {

VM_CLMUL inline __m128i bswapMask() { return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

VM_CLMUL inline __m128i loadRev(const unsigned char *p, __m128i m)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), m);
}

VM_CLMUL inline void storeRev(unsigned char *p, __m128i v, __m128i m)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_shuffle_epi8(v, m));
}

// Unreduced product accumulators: lo = sum a0*b0, hi = sum a1*b1, mid = sum (a0^a1)(b0^b1).
struct Acc {
    __m128i lo, hi, mid;
};

VM_CLMUL inline void accInit(Acc &a)
{
    a.lo = _mm_setzero_si128();
    a.hi = _mm_setzero_si128();
    a.mid = _mm_setzero_si128();
}

// x times the power h (with kar = h.lo ^ h.hi in the low lane).
VM_CLMUL inline void accMul(Acc &a, __m128i x, __m128i h, __m128i kar)
{
    a.lo = _mm_xor_si128(a.lo, _mm_clmulepi64_si128(x, h, 0x00));
    a.hi = _mm_xor_si128(a.hi, _mm_clmulepi64_si128(x, h, 0x11));
    const __m128i xk = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E));
    a.mid = _mm_xor_si128(a.mid, _mm_clmulepi64_si128(xk, kar, 0x00));
}

// Reduction of the accumulated 256-bit product to one field element.
VM_CLMUL inline __m128i accReduce(const Acc &a)
{
    const __m128i mid = _mm_xor_si128(a.mid, _mm_xor_si128(a.lo, a.hi));
    __m128i lo = _mm_xor_si128(a.lo, _mm_slli_si128(mid, 8));
    __m128i hi = _mm_xor_si128(a.hi, _mm_srli_si128(mid, 8));
    // 256-bit shift left by one.
    const __m128i loCarry = _mm_srli_epi64(lo, 63);
    const __m128i hiCarry = _mm_srli_epi64(hi, 63);
    lo = _mm_or_si128(_mm_slli_epi64(lo, 1), _mm_slli_si128(loCarry, 8));
    hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(hi, 1), _mm_slli_si128(hiCarry, 8)), _mm_srli_si128(loCarry, 8));
    // Fold lo into hi: T = lo ^ (bits of lo's low word shifted out, into the high word).
    const __m128i s = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(lo, 63), _mm_slli_epi64(lo, 62)),
                                    _mm_slli_epi64(lo, 57));
    const __m128i t = _mm_xor_si128(lo, _mm_slli_si128(s, 8));
    const __m128i c = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(t, 63), _mm_slli_epi64(t, 62)),
                                    _mm_slli_epi64(t, 57));
    __m128i r = _mm_xor_si128(t, _mm_srli_epi64(t, 1));
    r = _mm_xor_si128(r, _mm_srli_epi64(t, 2));
    r = _mm_xor_si128(r, _mm_srli_epi64(t, 7));
    r = _mm_xor_si128(r, _mm_srli_si128(c, 8));
    return _mm_xor_si128(hi, r);
}

VM_CLMUL inline __m128i karOf(__m128i h) { return _mm_xor_si128(h, _mm_shuffle_epi32(h, 0x4E)); }

VM_CLMUL inline __m128i gfmul(__m128i a, __m128i h)
{
    Acc acc;
    accInit(acc);
    accMul(acc, a, h, karOf(h));
    return accReduce(acc);
}

struct Powers {
    __m128i h[8];   // h[i] = H^(i+1)
    __m128i k[8];
};

VM_CLMUL inline void loadPowers(const _vmGcmContextTables &t, Powers &p)
{
    for (int i = 0; i < 8; ++i) {
        p.h[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(t.m_hPow[i]));
        p.k[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(t.m_hKar[i]));
    }
}

// x = (x ^ c[0])·H^8 ^ c[1]·H^7 ^ ... ^ c[7]·H.
VM_CLMUL inline __m128i ghash8(__m128i x, const __m128i *c, const Powers &p)
{
    Acc acc;
    accInit(acc);
    accMul(acc, _mm_xor_si128(x, c[0]), p.h[7], p.k[7]);
    for (int j = 1; j < 8; ++j) accMul(acc, c[j], p.h[7 - j], p.k[7 - j]);
    return accReduce(acc);
}

VM_CLMUL inline void wipePowers(Powers &p)
{
    volatile __m128i *v = p.h;
    for (int i = 0; i < 16; ++i) v[i] = _mm_setzero_si128();
}

} // namespace

VM_CLMUL void clmulBuildPowers(const unsigned char H[16], _vmGcmContextTables &t)
{
    const __m128i m = bswapMask();
    const __m128i h = loadRev(H, m);
    __m128i p = h;
    for (int i = 0; i < 8; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i *>(t.m_hPow[i]), p);
        _mm_store_si128(reinterpret_cast<__m128i *>(t.m_hKar[i]), karOf(p));
        p = gfmul(p, h);
    }
}

VM_CLMUL void ghashClmul(const _vmGcmContextTables &t, unsigned char X[16], const unsigned char *data, size_t n)
{
    const __m128i m = bswapMask();
    Powers p;
    loadPowers(t, p);
    __m128i x = loadRev(X, m);
    while (n >= 8) {
        __m128i c[8];
        for (int j = 0; j < 8; ++j) c[j] = loadRev(data + 16 * j, m);
        x = ghash8(x, c, p);
        data += 128;
        n -= 8;
    }
    for (; n; --n, data += 16) x = gfmul(_mm_xor_si128(x, loadRev(data, m)), p.h[0]);
    storeRev(X, x, m);
    wipePowers(p);
}

VM_AESCLMUL void aesGcmBlocks(bool encrypt, const aescore::AesKey &k, const _vmGcmContextTables &t,
                              unsigned char Y[16], unsigned char X[16], const unsigned char *in, unsigned char *out,
                              size_t n)
{
    const __m128i m = bswapMask();
    const int nr = k.rounds;
    __m128i rk[15];
    for (int i = 0; i <= nr; ++i) rk[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(k.encBytes + 16 * i));
    Powers p;
    loadPowers(t, p);
    __m128i x = loadRev(X, m);
    const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Y));
    uint32_t ctr;
    memcpy(&ctr, Y + 12, 4);
    ctr = __builtin_bswap32(ctr);

    // Ciphertext of the previous batch still to be hashed (encryption).
    __m128i pending[8];
    bool havePending = false;

    while (n >= 8) {
        __m128i b[8], c[8];
        for (int j = 0; j < 8; ++j) b[j] = _mm_insert_epi32(base, (int)__builtin_bswap32(ctr + (uint32_t)j), 3);
        ctr += 8;
        const __m128i *hashIn = nullptr;
        if (!encrypt) {
            for (int j = 0; j < 8; ++j) c[j] = loadRev(in + 16 * j, m);
            hashIn = c;
        } else if (havePending) {
            hashIn = pending;
        }
        // AES rounds with the hashing of one batch woven in.
        Acc acc;
        accInit(acc);
        for (int j = 0; j < 8; ++j) b[j] = _mm_xor_si128(b[j], rk[0]);
        for (int r = 1; r < nr; ++r) {
            const __m128i key = rk[r];
            for (int j = 0; j < 8; ++j) b[j] = _mm_aesenc_si128(b[j], key);
            if (hashIn && r <= 8) {
                const int j = r - 1;
                const __m128i v = j == 0 ? _mm_xor_si128(x, hashIn[0]) : hashIn[j];
                accMul(acc, v, p.h[7 - j], p.k[7 - j]);
            }
        }
        for (int j = 0; j < 8; ++j) b[j] = _mm_aesenclast_si128(b[j], rk[nr]);
        if (hashIn) x = accReduce(acc);
        for (int j = 0; j < 8; ++j) {
            const __m128i o = _mm_xor_si128(b[j], _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * j)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * j), o);
            if (encrypt) pending[j] = _mm_shuffle_epi8(o, m);
        }
        if (encrypt) havePending = true;
        in += 128;
        out += 128;
        n -= 8;
    }
    if (havePending) x = ghash8(x, pending, p);
    for (; n; --n, in += 16, out += 16) {
        __m128i b = _mm_insert_epi32(base, (int)__builtin_bswap32(ctr++), 3);
        b = _mm_xor_si128(b, rk[0]);
        for (int r = 1; r < nr; ++r) b = _mm_aesenc_si128(b, rk[r]);
        b = _mm_aesenclast_si128(b, rk[nr]);
        const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i o = _mm_xor_si128(b, i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), o);
        x = gfmul(_mm_xor_si128(x, _mm_shuffle_epi8(encrypt ? o : i, m)), p.h[0]);
    }
    storeRev(X, x, m);
    ctr = __builtin_bswap32(ctr);
    memcpy(Y + 12, &ctr, 4);
    volatile __m128i *v = rk;
    for (int i = 0; i < 15; ++i) v[i] = _mm_setzero_si128();
    wipePowers(p);
}

#else

void clmulBuildPowers(const unsigned char *, _vmGcmContextTables &) {}
void ghashClmul(const _vmGcmContextTables &, unsigned char *, const unsigned char *, size_t) {}
void aesGcmBlocks(bool, const aescore::AesKey &, const _vmGcmContextTables &, unsigned char *, unsigned char *,
                  const unsigned char *, unsigned char *, size_t)
{
}

#endif

} // namespace gcmk
} // namespace velmora
