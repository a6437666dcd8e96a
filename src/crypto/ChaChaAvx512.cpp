// ChaCha20 over 16 blocks at a time with AVX-512F: each state word in one 512-bit register
// for 16 blocks (counters n..n+15), native 32-bit rotations, and a transpose back into 16
// consecutive 64-byte blocks. Called only after the run-time CPU check (ChaChaCore.cpp).
// GCC 12's own avx512fintrin.h trips -Wuninitialized inside _mm512_rol_epi32 (its
// _mm512_undefined_epi32 placeholder); the warning is about the compiler's header, not this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#include "crypto/ChaChaCore.h"

#if defined(__x86_64__)

#if defined(VELMORA_AVX512_EMULATED)
// Built over a portable emulation of the intrinsics (the test of this file on processors
// without AVX-512): no target, so that the compiler adds no AVX-512 instruction of its own.
#elif defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

namespace velmora {
namespace chachacore {

namespace {

#define VM_QR16(a, b, c, d)                              \
    a = _mm512_add_epi32(a, b);                          \
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);    \
    c = _mm512_add_epi32(c, d);                          \
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);    \
    a = _mm512_add_epi32(a, b);                          \
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);     \
    c = _mm512_add_epi32(c, d);                          \
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7)

} // namespace

bool cpuHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}

void xor16Avx512(const uint32_t state[16], const unsigned char *in, unsigned char *out)
{
    __m512i x[16], s[16];
    for (int i = 0; i < 16; ++i) s[i] = _mm512_set1_epi32((int)state[i]);
    s[12] = _mm512_add_epi32(s[12], _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    for (int i = 0; i < 16; ++i) x[i] = s[i];
    for (int r = 0; r < 10; ++r) {
        VM_QR16(x[0], x[4], x[8], x[12]);
        VM_QR16(x[1], x[5], x[9], x[13]);
        VM_QR16(x[2], x[6], x[10], x[14]);
        VM_QR16(x[3], x[7], x[11], x[15]);
        VM_QR16(x[0], x[5], x[10], x[15]);
        VM_QR16(x[1], x[6], x[11], x[12]);
        VM_QR16(x[2], x[7], x[8], x[13]);
        VM_QR16(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) x[i] = _mm512_add_epi32(x[i], s[i]);

    // Per group g of four words (4g..4g+3): a[g][m] holds, in 128-bit lane L, those words of
    // block 4L + m.
    __m512i a[4][4];
    for (int g = 0; g < 4; ++g) {
        const __m512i t0 = _mm512_unpacklo_epi32(x[4 * g], x[4 * g + 1]);
        const __m512i t1 = _mm512_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
        const __m512i t2 = _mm512_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
        const __m512i t3 = _mm512_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
        a[g][0] = _mm512_unpacklo_epi64(t0, t2);
        a[g][1] = _mm512_unpackhi_epi64(t0, t2);
        a[g][2] = _mm512_unpacklo_epi64(t1, t3);
        a[g][3] = _mm512_unpackhi_epi64(t1, t3);
    }
    // For each m, a 4x4 transpose of 128-bit lanes gives blocks m, 4 + m, 8 + m, 12 + m.
    for (int m = 0; m < 4; ++m) {
        const __m512i p0 = _mm512_shuffle_i32x4(a[0][m], a[1][m], 0x44);
        const __m512i p1 = _mm512_shuffle_i32x4(a[0][m], a[1][m], 0xEE);
        const __m512i p2 = _mm512_shuffle_i32x4(a[2][m], a[3][m], 0x44);
        const __m512i p3 = _mm512_shuffle_i32x4(a[2][m], a[3][m], 0xEE);
        const __m512i q[4] = {_mm512_shuffle_i32x4(p0, p2, 0x88), _mm512_shuffle_i32x4(p0, p2, 0xDD),
                              _mm512_shuffle_i32x4(p1, p3, 0x88), _mm512_shuffle_i32x4(p1, p3, 0xDD)};
        for (int L = 0; L < 4; ++L) {
            const int b = 4 * L + m;
            const __m512i v = _mm512_loadu_si512(in + 64 * b);
            _mm512_storeu_si512(out + 64 * b, _mm512_xor_si512(v, q[L]));
        }
    }
}

#undef VM_QR16

} // namespace chachacore
} // namespace velmora

#if defined(VELMORA_AVX512_EMULATED)
#elif defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace velmora {
namespace chachacore {
bool cpuHasAvx512() { return false; }
void xor16Avx512(const uint32_t *, const unsigned char *, unsigned char *) {}
} // namespace chachacore
} // namespace velmora

#endif
