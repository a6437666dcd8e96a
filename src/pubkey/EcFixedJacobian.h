// Jacobian coordinates (x = X/Z^2, y = Y/Z^3) over the fixed-width fields of EcFixedField.h,
// for the base-point product of curves with a = -3 whose table sums never meet an
// exceptional case (EcFixed.cpp shows why for P-256): the addition of an affine table entry
// takes eight products and three squares, against twelve products and two by b for the
// complete projective addition. Constant time: the same steps whatever the values.
#pragma once

#include "pubkey/EcFixedField.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {
namespace ecfixed {

// An affine point in the field's working form (a table entry).
template <int N> struct AffinePt {
    Fe<N> x, y;
};

// out = p + q for a Jacobian p and an affine q, p != +-q and p not the identity (the caller
// selects around those cases): U2 = X2*Z1^2, S2 = Y2*Z1^3, H = U2 - X1, R = S2 - Y1,
// X3 = R^2 - H^3 - 2*X1*H^2, Y3 = R*(X1*H^2 - X3) - Y1*H^3, Z3 = Z1*H.
template <int N> VM_EC_INLINE void jacAddAffine(const Field<N> &f, Pt<N> &out, const Pt<N> &p, const AffinePt<N> &q)
{
    Fe<N> zz, zzz, u2, s2, h, r, hh, hhh, v, t;
    feSqr(f, zz, p.z);
    feMul(f, zzz, zz, p.z);
    feMul(f, u2, zz, q.x);
    feMul(f, s2, zzz, q.y);
    feSub(f, h, u2, p.x);
    feSub(f, r, s2, p.y);
    feMul(f, out.z, p.z, h);
    feSqr(f, hh, h);
    feMul(f, hhh, hh, h);
    feMul(f, v, hh, p.x);
    feSqr(f, t, r);
    feSub(f, t, t, hhh);
    feSub(f, t, t, v);
    feSub(f, out.x, t, v);
    feSub(f, t, v, out.x);
    feMul(f, t, r, t);
    feMul(f, hhh, p.y, hhh);
    feSub(f, out.y, t, hhh);
}

// The row's entry for a digit magnitude mag (1..count), read by scanning every entry: the
// memory touched never depends on mag. mag = 0 gives zeros.
template <int N> VM_EC_INLINE void scanRow(AffinePt<N> &out, const AffinePt<N> *row, int count, uint64_t mag)
{
#if defined(__SSE2__)
    static_assert(sizeof(AffinePt<N>) == 16 * N, "two coordinates of N limbs");
    __m128i acc[N];
    VM_EC_UNROLL
    for (int l = 0; l < N; ++l) acc[l] = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        const uint64_t d = (uint64_t)(i + 1) ^ mag;
        const uint64_t hit = ((d | ((uint64_t)0 - d)) >> 63) ^ 1u;
        const __m128i m = _mm_set1_epi64x((long long)((uint64_t)0 - hit));
        const __m128i *e = (const __m128i *)(const void *)&row[i];
        VM_EC_UNROLL
        for (int l = 0; l < N; ++l) acc[l] = _mm_or_si128(acc[l], _mm_and_si128(m, _mm_loadu_si128(e + l)));
    }
    __m128i *o = (__m128i *)(void *)&out;
    VM_EC_UNROLL
    for (int l = 0; l < N; ++l) _mm_storeu_si128(o + l, acc[l]);
#else
    std::memset(&out, 0, sizeof out);
    for (int i = 0; i < count; ++i) {
        const uint64_t d = (uint64_t)(i + 1) ^ mag;
        const uint64_t hit = ((d | ((uint64_t)0 - d)) >> 63) ^ 1u;
        const uint64_t m = (uint64_t)0 - hit;
        for (int l = 0; l < N; ++l) {
            out.x.v[l] |= row[i].x.v[l] & m;
            out.y.v[l] |= row[i].y.v[l] & m;
        }
    }
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VM_EC_HAVE_AVX2_SCAN 1
// The same scan for four-limb entries in 256-bit registers (a whole coordinate each), where
// the processor has AVX2 (scanRowAvx2Ok).
__attribute__((target("avx2"))) inline void scanRow4Avx2(AffinePt<4> &out, const AffinePt<4> *row, int count,
                                                          uint64_t mag)
{
    static_assert(sizeof(AffinePt<4>) == 64, "two coordinates of four limbs");
    __m256i ax = _mm256_setzero_si256(), ay = _mm256_setzero_si256();
    const __m256i want = _mm256_set1_epi64x((long long)mag), step = _mm256_set1_epi64x(1);
    __m256i idx = step;
    for (int i = 0; i < count; ++i) {
        const __m256i hit = _mm256_cmpeq_epi64(idx, want);
        const __m256i *e = (const __m256i *)(const void *)&row[i];
        ax = _mm256_or_si256(ax, _mm256_and_si256(hit, _mm256_loadu_si256(e)));
        ay = _mm256_or_si256(ay, _mm256_and_si256(hit, _mm256_loadu_si256(e + 1)));
        idx = _mm256_add_epi64(idx, step);
    }
    _mm256_storeu_si256((__m256i *)(void *)&out.x, ax);
    _mm256_storeu_si256((__m256i *)(void *)&out.y, ay);
}

inline bool scanRowAvx2Ok()
{
    static const bool ok = __builtin_cpu_supports("avx2") != 0;
    return ok;
}
#endif

// A Jacobian point into affine form (x, y) in the working form; the identity (Z = 0) gives
// zeros. One inversion.
template <int N> void jacToAffine(const Field<N> &f, const Pt<N> &p, Fe<N> &x, Fe<N> &y)
{
    Fe<N> zi, zi2;
    feInv(f, zi, p.z);
    feSqr(f, zi2, zi);
    feMul(f, x, p.x, zi2);
    feMul(f, zi2, zi2, zi);
    feMul(f, y, p.y, zi2);
}

} // namespace ecfixed
} // namespace velmora
