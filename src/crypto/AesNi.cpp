// AES-NI kernels of the AES modes. Only the functions below are compiled for the AES and
// SSE4.1 instruction sets (target attributes); the rest of the library keeps the baseline
// instruction set, and aescore calls these only when the CPU reports the instructions.
//
// Parallel modes (ECB, CBC and CFB decryption, counter modes) run eight blocks at a time so
// that the AES units stay busy; chained modes (CBC and CFB encryption, OFB) run one block at
// a time.
#include "crypto/AesNiKernels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// On other targets the macro stays undefined, which #if reads as 0, so the stubs at the end of the
// file are built instead.
#define VM_HAVE_X86 1
#endif

namespace velmora {
namespace aesni {

#if VM_HAVE_X86

// Helpers that use the intrinsics need this attribute too, not just the entry points: the compiler
// rejects an AES intrinsic in a function built for the baseline set, and it inlines a helper only
// into a caller whose target covers the helper's.
#define VM_AESNI __attribute__((target("aes,sse4.1")))

bool cpuHasAesNi()
{
    // Fills the CPU data that __builtin_cpu_supports reads, which matters if this runs before the
    // program's constructors have. Calling it again does no harm.
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

bool cpuHasClmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

namespace {

// Loads nr + 1 round keys, so rk needs 15 slots for the 14 rounds of a 32-byte key. The aligned
// load faults on an address that is not a multiple of 16; the alignas(16) on the AesKey byte
// schedules satisfies it.
VM_AESNI inline void loadKeys(const unsigned char *bytes, int nr, __m128i *rk)
{
    for (int i = 0; i <= nr; ++i) rk[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(bytes + 16 * i));
}

// One block: XOR with the first key, nr - 1 full rounds, then the last round, which has no
// MixColumns and therefore its own instruction.
VM_AESNI inline __m128i enc1(__m128i x, const __m128i *rk, int nr)
{
    x = _mm_xor_si128(x, rk[0]);
    for (int r = 1; r < nr; ++r) x = _mm_aesenc_si128(x, rk[r]);
    return _mm_aesenclast_si128(x, rk[nr]);
}

// rk must come from decBytes. aesdec expects the middle round keys to have passed through
// InvMixColumns, so the encryption schedule, even in reverse order, would give wrong plaintext.
VM_AESNI inline __m128i dec1(__m128i x, const __m128i *rk, int nr)
{
    x = _mm_xor_si128(x, rk[0]);
    for (int r = 1; r < nr; ++r) x = _mm_aesdec_si128(x, rk[r]);
    return _mm_aesdeclast_si128(x, rk[nr]);
}

// Eight blocks through all rounds.
VM_AESNI inline void enc8(__m128i *b, const __m128i *rk, int nr)
{
#pragma GCC unroll 8
    // Each round instruction takes several cycles, but the eight blocks do not depend on each
    // other, so the CPU can overlap them. Unrolling the inner loops leaves straight runs of eight
    // instructions.
    for (int j = 0; j < 8; ++j) b[j] = _mm_xor_si128(b[j], rk[0]);
    for (int r = 1; r < nr; ++r) {
        const __m128i k = rk[r];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) b[j] = _mm_aesenc_si128(b[j], k);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) b[j] = _mm_aesenclast_si128(b[j], rk[nr]);
}

// Gives the same result as dec1 on each of the eight blocks, and needs the same decBytes schedule.
VM_AESNI inline void dec8(__m128i *b, const __m128i *rk, int nr)
{
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) b[j] = _mm_xor_si128(b[j], rk[0]);
    for (int r = 1; r < nr; ++r) {
        const __m128i k = rk[r];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) b[j] = _mm_aesdec_si128(b[j], k);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) b[j] = _mm_aesdeclast_si128(b[j], rk[nr]);
}

// Caller buffers and IVs may lie at any address, so ld and st use the unaligned forms, unlike
// loadKeys.
VM_AESNI inline __m128i ld(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
VM_AESNI inline void st(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

VM_AESNI inline void wipeKeys(__m128i *rk, int n)
{
    // The array is not read again after the wipe, so plain stores could be dropped as dead;
    // volatile makes the compiler keep them. Callers pass 15 to cover the whole array whatever the
    // key size.
    volatile __m128i *v = rk;
    for (int i = 0; i < n; ++i) v[i] = _mm_setzero_si128();
}

// The memcpy allows any alignment, and the byte swap is right because x86 is little-endian. Bytes
// 00 00 00 00 00 00 01 02 give 0x0102.
inline uint64_t be64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Builds the value from the highest byte down, so p[0] ends up lowest: bytes 01 02 followed by
// zeros give 0x0201.
inline uint64_t le64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void putLe64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i, v >>= 8) p[i] = (unsigned char)v;
}

inline void putBe64(unsigned char *p, uint64_t v)
{
    v = __builtin_bswap64(v);
    memcpy(p, &v, 8);
}

// The counter (hi, lo) as a big-endian block, then the counter plus one.
VM_AESNI inline __m128i ctrBlock128(uint64_t &hi, uint64_t &lo)
{
    // _mm_set_epi64x takes the upper lane first. hi goes into the lower lane because that lane is
    // stored to bytes 0 to 7, and the swaps put each half's most significant byte first in memory.
    const __m128i v = _mm_set_epi64x((long long)__builtin_bswap64(lo), (long long)__builtin_bswap64(hi));
    // lo reaches 0 only when it wraps from all ones, and that is when the carry moves into hi.
    if (++lo == 0) ++hi;
    return v;
}

} // namespace

// Applies the AES S-box to each byte of w. aesenclast also shifts rows and XORs a key, but all
// four columns hold the same word, so the shift changes nothing, and the key is zero. Any lane
// then holds the answer; the lowest is returned.
VM_AESNI uint32_t subWord(uint32_t w)
{
    const __m128i s = _mm_aesenclast_si128(_mm_set1_epi32((int)w), _mm_setzero_si128());
    return (uint32_t)_mm_cvtsi128_si32(s);
}

// Builds the schedule that dec1 and dec8 need: the encryption keys in reverse order, with
// InvMixColumns applied to all but the outer two. With 10 rounds, d[0] is e[10], d[1] is the
// transformed e[9] and d[10] is e[0]. Both pointers must be 16-byte aligned.
VM_AESNI void inverseRoundKeys(const unsigned char *encBytes, int rounds, unsigned char *decBytes)
{
    const __m128i *e = reinterpret_cast<const __m128i *>(encBytes);
    __m128i *d = reinterpret_cast<__m128i *>(decBytes);
    _mm_store_si128(d, _mm_load_si128(e + rounds));
    for (int r = 1; r < rounds; ++r) _mm_store_si128(d + r, _mm_aesimc_si128(_mm_load_si128(e + rounds - r)));
    _mm_store_si128(d + rounds, _mm_load_si128(e));
}

VM_AESNI void encryptBlocks(const aescore::AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    __m128i rk[15];
    loadKeys(k.encBytes, k.rounds, rk);
    while (n >= 8) {
        __m128i b[8];
        // All eight blocks are loaded before any is stored, so out may equal in. For n = 19 this
        // loop runs twice and the single-block loop handles the remaining three.
        for (int j = 0; j < 8; ++j) b[j] = ld(in + 16 * j);
        enc8(b, rk, k.rounds);
        for (int j = 0; j < 8; ++j) st(out + 16 * j, b[j]);
        in += 128;
        out += 128;
        n -= 8;
    }
    for (; n; --n, in += 16, out += 16) st(out, enc1(ld(in), rk, k.rounds));
    wipeKeys(rk, 15);
}

VM_AESNI void decryptBlocks(const aescore::AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    __m128i rk[15];
    loadKeys(k.decBytes, k.rounds, rk);
    while (n >= 8) {
        __m128i b[8];
        for (int j = 0; j < 8; ++j) b[j] = ld(in + 16 * j);
        dec8(b, rk, k.rounds);
        for (int j = 0; j < 8; ++j) st(out + 16 * j, b[j]);
        in += 128;
        out += 128;
        n -= 8;
    }
    for (; n; --n, in += 16, out += 16) st(out, dec1(ld(in), rk, k.rounds));
    wipeKeys(rk, 15);
}

VM_AESNI void cbcEncrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                         size_t n)
{
    __m128i rk[15];
    loadKeys(k.encBytes, k.rounds, rk);
    __m128i c = ld(iv);
    for (; n; --n, in += 16, out += 16) {
        // Each block's input needs the ciphertext before it, so blocks cannot be batched here.
        // With n = 0 the loop is skipped and iv is written back unchanged.
        c = enc1(_mm_xor_si128(c, ld(in)), rk, k.rounds);
        st(out, c);
    }
    st(iv, c);
    wipeKeys(rk, 15);
}

VM_AESNI void cbcDecrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                         size_t n)
{
    __m128i rk[15];
    loadKeys(k.decBytes, k.rounds, rk);
    __m128i prev = ld(iv);
    while (n >= 8) {
        __m128i c[8], b[8];
        // c keeps the ciphertext because the stores below overwrite it when out equals in, and
        // every block but the first is XORed with its predecessor's ciphertext. c[7] then chains
        // into the next batch.
        for (int j = 0; j < 8; ++j) b[j] = c[j] = ld(in + 16 * j);
        dec8(b, rk, k.rounds);
        st(out, _mm_xor_si128(b[0], prev));
        for (int j = 1; j < 8; ++j) st(out + 16 * j, _mm_xor_si128(b[j], c[j - 1]));
        prev = c[7];
        in += 128;
        out += 128;
        n -= 8;
    }
    for (; n; --n, in += 16, out += 16) {
        const __m128i c = ld(in);
        st(out, _mm_xor_si128(dec1(c, rk, k.rounds), prev));
        prev = c;
    }
    st(iv, prev);
    wipeKeys(rk, 15);
}

VM_AESNI void cfbEncrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                         size_t n)
{
    __m128i rk[15];
    loadKeys(k.encBytes, k.rounds, rk);
    __m128i r = ld(iv);
    for (; n; --n, in += 16, out += 16) {
        r = _mm_xor_si128(enc1(r, rk, k.rounds), ld(in));
        st(out, r);
    }
    st(iv, r);
    wipeKeys(rk, 15);
}

VM_AESNI void cfbDecrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                         size_t n)
{
    __m128i rk[15];
    // CFB runs the cipher forwards in both directions, so decryption also loads the encryption
    // schedule.
    loadKeys(k.encBytes, k.rounds, rk);
    __m128i prev = ld(iv);
    while (n >= 8) {
        __m128i c[8], b[8];
        for (int j = 0; j < 8; ++j) c[j] = ld(in + 16 * j);
        // The cipher inputs are the ciphertexts shifted by one: the chaining value, then c[0] to
        // c[6]. All are known beforehand, which lets decryption run eight at a time where
        // cfbEncrypt cannot.
        b[0] = prev;
        for (int j = 1; j < 8; ++j) b[j] = c[j - 1];
        enc8(b, rk, k.rounds);
        for (int j = 0; j < 8; ++j) st(out + 16 * j, _mm_xor_si128(b[j], c[j]));
        prev = c[7];
        in += 128;
        out += 128;
        n -= 8;
    }
    for (; n; --n, in += 16, out += 16) {
        const __m128i c = ld(in);
        st(out, _mm_xor_si128(enc1(prev, rk, k.rounds), c));
        prev = c;
    }
    st(iv, prev);
    wipeKeys(rk, 15);
}

VM_AESNI void ofbCrypt(const aescore::AesKey &k, unsigned char *iv, const unsigned char *in, unsigned char *out,
                       size_t n)
{
    __m128i rk[15];
    loadKeys(k.encBytes, k.rounds, rk);
    __m128i o = ld(iv);
    for (; n; --n, in += 16, out += 16) {
        // The cipher is fed its own output and never the data, so the same call encrypts and
        // decrypts. It also makes each block wait for the one before.
        o = enc1(o, rk, k.rounds);
        st(out, _mm_xor_si128(o, ld(in)));
    }
    st(iv, o);
    wipeKeys(rk, 15);
}

// Counter mode over whole blocks: eight counter blocks at a time through the interleaved
// rounds, then one at a time. Counter gives the blocks: next8 fills eight and advances by
// eight, next1 gives one and advances by one.
template <class Counter>
VM_AESNI inline void ctrBlocks(const aescore::AesKey &k, Counter &c, const unsigned char *in, unsigned char *out,
                               size_t n)
{
    __m128i rk[15];
    loadKeys(k.encBytes, k.rounds, rk);
    while (n >= 8) {
        __m128i b[8];
        // The counter object is taken by reference and ends at the first unused value, which the
        // ctr functions write back to the caller. A partial batch draws from next1, so n = 9
        // advances it by 8 and then by 1.
        c.next8(b);
        enc8(b, rk, k.rounds);
        for (int j = 0; j < 8; ++j) st(out + 16 * j, _mm_xor_si128(b[j], ld(in + 16 * j)));
        in += 128;
        out += 128;
        n -= 8;
    }
    for (; n; --n, in += 16, out += 16) st(out, _mm_xor_si128(enc1(c.next1(), rk, k.rounds), ld(in)));
    wipeKeys(rk, 15);
}

// The whole 128-bit block is a big-endian counter.
struct Counter128 {
    uint64_t hi, lo;
    VM_AESNI void next8(__m128i *b)
    {
        // The batch adds at most 7, so a low byte up to 0xF8 ends at 0xFF at most. From 0xF9 the
        // eighth block would carry into the next byte, so the slower path builds each block
        // separately.
        if ((lo & 0xFF) <= 0xF8) {
            // No carry out of the last byte within the batch: add to that byte in place.
            b[0] = _mm_set_epi64x((long long)__builtin_bswap64(lo), (long long)__builtin_bswap64(hi));
            // In the byte-swapped block the lowest counter byte is the top byte of the upper lane,
            // hence the shift by 56.
            for (int j = 1; j < 8; ++j) b[j] = _mm_add_epi64(b[0], _mm_set_epi64x((long long)j << 56, 0));
            lo += 8;
            // A batch starting at 0xF8 passes the test above, yet adding 8 can still wrap lo to 0.
            // A result below 8 reveals that, and the carry goes to hi.
            if (lo < 8) ++hi;
        } else {
            for (int j = 0; j < 8; ++j) b[j] = ctrBlock128(hi, lo);
        }
    }
    VM_AESNI __m128i next1() { return ctrBlock128(hi, lo); }
};

VM_AESNI void ctr128(const aescore::AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out,
                     size_t n)
{
    Counter128 c{be64(ctr), be64(ctr + 8)};
    ctrBlocks(k, c, in, out, n);
    putBe64(ctr, c.hi);
    putBe64(ctr + 8, c.lo);
}

// The last 32 bits are a big-endian counter; the first 96 bits stay.
struct Counter32 {
    __m128i base;
    uint32_t c;
    VM_AESNI void next8(__m128i *b)
    {
        if ((c & 0xFF) <= 0xF8) {
            // Lane 3 is bytes 12 to 15 of the block, so whatever base holds there is replaced.
            // _mm_insert_epi32 is an SSE4.1 instruction.
            b[0] = _mm_insert_epi32(base, (int)__builtin_bswap32(c), 3);
            for (int j = 1; j < 8; ++j) b[j] = _mm_add_epi32(b[0], _mm_set_epi32(j << 24, 0, 0, 0));
        } else {
            // c + j wraps at 32 bits, so after 0xFFFFFFFF comes 0 and no carry reaches the other
            // 12 bytes.
            for (int j = 0; j < 8; ++j) b[j] = _mm_insert_epi32(base, (int)__builtin_bswap32(c + (uint32_t)j), 3);
        }
        c += 8;
    }
    VM_AESNI __m128i next1() { return _mm_insert_epi32(base, (int)__builtin_bswap32(c++), 3); }
};

VM_AESNI void ctr32(const aescore::AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out,
                    size_t n)
{
    uint32_t c;
    memcpy(&c, ctr + 12, 4);
    Counter32 cc{ld(ctr), __builtin_bswap32(c)};
    ctrBlocks(k, cc, in, out, n);
    c = __builtin_bswap32(cc.c);
    // Only the last four bytes are written back; the first 12 keep the caller's values.
    memcpy(ctr + 12, &c, 4);
}

// The counter occupies the low 64-bit lane as it lies in memory (little-endian); the high
// lane is fixed.
struct CounterLe64 {
    uint64_t c, upper;
    VM_AESNI void next8(__m128i *b)
    {
        // No byte swap is needed, since the lane order matches the little-endian counter in
        // memory. The addition wraps at 64 bits without touching upper.
        for (int j = 0; j < 8; ++j) b[j] = _mm_set_epi64x((long long)upper, (long long)(c + (uint64_t)j));
        c += 8;
    }
    VM_AESNI __m128i next1() { return _mm_set_epi64x((long long)upper, (long long)c++); }
};

VM_AESNI void ctrLe64(const aescore::AesKey &k, unsigned char *ctr, const unsigned char *in, unsigned char *out,
                      size_t n)
{
    CounterLe64 c{le64(ctr), 0};
    // The last 8 bytes are copied as they lie, not read as a number, so they appear unchanged in
    // every block. Only the counter half is stored back to ctr.
    memcpy(&c.upper, ctr + 8, 8);
    ctrBlocks(k, c, in, out, n);
    putLe64(ctr, c.c);
}

#else // not x86: the portable code always runs.

bool cpuHasAesNi() { return false; }
bool cpuHasClmul() { return false; }
uint32_t subWord(uint32_t) { return 0; }
void inverseRoundKeys(const unsigned char *, int, unsigned char *) {}
// The block functions can still give real results here, by way of the portable code.
void encryptBlocks(const aescore::AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    aescore::encryptBlocksPortable(k, in, out, n);
}
void decryptBlocks(const aescore::AesKey &k, const unsigned char *in, unsigned char *out, size_t n)
{
    aescore::decryptBlocksPortable(k, in, out, n);
}
// These stubs leave both iv and out untouched, so callers must go by cpuHasAesNi, which returns
// false on this branch.
void cbcEncrypt(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void cbcDecrypt(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void cfbEncrypt(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void cfbDecrypt(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void ofbCrypt(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void ctr128(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void ctr32(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}
void ctrLe64(const aescore::AesKey &, unsigned char *, const unsigned char *, unsigned char *, size_t) {}

#endif

} // namespace aesni
} // namespace velmora
