// ChaCha20 over 8 blocks at a time with AVX2: each of the 16 state words lives in one
// register that holds it for 8 blocks (block counters n..n+7), the rounds run on all 8 at
// once, and a transpose turns the registers back into 8 consecutive 64-byte blocks. Called
// only after the run-time CPU check (ChaChaCore.cpp).
#include <immintrin.h>

#include <cstdint>

#include "crypto/ChaChaCore.h"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace velmora {
namespace chachacore {

namespace {

// The byte-shuffle masks of the 16- and 8-bit rotations. They are read from memory at each
// use (the volatile read keeps the compiler from pinning them in two of the sixteen vector
// registers, which the eight-block rounds need for the state): a load is cheaper than the
// spills of state words the pinned masks would cause.
alignas(32) const uint8_t kRot16[32] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                        2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(32) const uint8_t kRot8[32] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
                                       3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};

inline __m256i loadMask(const uint8_t *m) { return *reinterpret_cast<const volatile __m256i *>(m); }

inline __m256i rotl16(__m256i v) { return _mm256_shuffle_epi8(v, loadMask(kRot16)); }

inline __m256i rotl8(__m256i v) { return _mm256_shuffle_epi8(v, loadMask(kRot8)); }

template <int c> inline __m256i rotl(__m256i v)
{
    return _mm256_or_si256(_mm256_slli_epi32(v, c), _mm256_srli_epi32(v, 32 - c));
}

#define VM_QR8(a, b, c, d)                      \
    a = _mm256_add_epi32(a, b);                 \
    d = rotl16(_mm256_xor_si256(d, a));         \
    c = _mm256_add_epi32(c, d);                 \
    b = rotl<12>(_mm256_xor_si256(b, c));       \
    a = _mm256_add_epi32(a, b);                 \
    d = rotl8(_mm256_xor_si256(d, a));          \
    c = _mm256_add_epi32(c, d);                 \
    b = rotl<7>(_mm256_xor_si256(b, c))

// Transposes 8 registers (word w of blocks 0..7 in register w) into 8 half-blocks: on return
// r[j] holds the 8 words of block j.
inline void transpose8(__m256i r[8])
{
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);  // blocks 0 | 4, words 0..3
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);  // blocks 1 | 5
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);  // blocks 2 | 6
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);  // blocks 3 | 7
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);  // blocks 0 | 4, words 4..7
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

} // namespace

bool cpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

void xor8Avx2(const uint32_t state[16], const unsigned char *in, unsigned char *out)
{
    __m256i x[16], s[16];
    for (int i = 0; i < 16; ++i) s[i] = _mm256_set1_epi32((int)state[i]);
    s[12] = _mm256_add_epi32(s[12], _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int i = 0; i < 16; ++i) x[i] = s[i];
    for (int r = 0; r < 10; ++r) {
        VM_QR8(x[0], x[4], x[8], x[12]);
        VM_QR8(x[1], x[5], x[9], x[13]);
        VM_QR8(x[2], x[6], x[10], x[14]);
        VM_QR8(x[3], x[7], x[11], x[15]);
        VM_QR8(x[0], x[5], x[10], x[15]);
        VM_QR8(x[1], x[6], x[11], x[12]);
        VM_QR8(x[2], x[7], x[8], x[13]);
        VM_QR8(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], s[i]);
    transpose8(x);
    transpose8(x + 8);
    for (int j = 0; j < 8; ++j) {
        const __m256i *ip = reinterpret_cast<const __m256i *>(in + 64 * j);
        __m256i *op = reinterpret_cast<__m256i *>(out + 64 * j);
        _mm256_storeu_si256(op, _mm256_xor_si256(_mm256_loadu_si256(ip), x[j]));
        _mm256_storeu_si256(op + 1, _mm256_xor_si256(_mm256_loadu_si256(ip + 1), x[8 + j]));
    }
}

#undef VM_QR8

} // namespace chachacore
} // namespace velmora

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace velmora {
namespace chachacore {
bool cpuHasAvx2() { return false; }
void xor8Avx2(const uint32_t *, const unsigned char *, unsigned char *) {}
} // namespace chachacore
} // namespace velmora

#endif
