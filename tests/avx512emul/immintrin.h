// Stands in for the compiler's <immintrin.h> when the library's AVX-512 kernels are compiled
// for the tests of them on a processor without AVX-512: every intrinsic is SIMDe's portable
// form under its usual name, and the few this SIMDe lacks are written out below from their
// definitions in Intel's intrinsics guide (element by element, the lowest element first).
//
// Only the emulated objects of tests/CMakeLists.txt see this directory, and they are compiled
// with no AVX-512 target, so no AVX-512 instruction reaches this machine.
#pragma once

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

#ifndef __mmask16
#define __mmask16 simde__mmask16
#endif
#ifndef __mmask32
#define __mmask32 simde__mmask32
#endif
#ifndef __mmask64
#define __mmask64 simde__mmask64
#endif

namespace vm_avx512emul {

template <typename T, size_t N>
struct Lanes {
    T v[N];
};

template <typename T, size_t N, typename V>
inline Lanes<T, N> lanes(const V &x)
{
    static_assert(sizeof(V) == sizeof(T) * N, "lane count");
    Lanes<T, N> l;
    memcpy(l.v, &x, sizeof l.v);
    return l;
}

template <typename V, typename T, size_t N>
inline V vec(const Lanes<T, N> &l)
{
    static_assert(sizeof(V) == sizeof(T) * N, "lane count");
    V x;
    memcpy(&x, l.v, sizeof x);
    return x;
}

// Zero-extends each of N narrow lanes of a into a wide lane.
template <typename Wide, typename Narrow, size_t N, typename R, typename A>
inline R widen(const A &a)
{
    const Lanes<Narrow, N> in = lanes<Narrow, N>(a);
    Lanes<Wide, N> out;
    for (size_t k = 0; k < N; ++k) out.v[k] = (Wide)in.v[k];
    return vec<R>(out);
}

// Packs the lanes of a whose mask bit is set into the low lanes, the rest zero.
template <typename T, size_t N, typename M>
inline simde__m512i compressZero(M m, const simde__m512i &a)
{
    const Lanes<T, N> in = lanes<T, N>(a);
    Lanes<T, N> out = {};
    size_t j = 0;
    for (size_t k = 0; k < N; ++k)
        if ((m >> k) & 1) out.v[j++] = in.v[k];
    return vec<simde__m512i>(out);
}

// Stores the lanes of a whose mask bit is set; the memory of the others is not touched.
template <typename T, size_t N, typename M, typename V>
inline void maskStore(void *p, M m, const V &a)
{
    const Lanes<T, N> in = lanes<T, N>(a);
    unsigned char *o = (unsigned char *)p;
    for (size_t k = 0; k < N; ++k)
        if ((m >> k) & 1) memcpy(o + k * sizeof(T), &in.v[k], sizeof(T));
}

// The mask of lanes k where pred(a[k], b[k]).
template <typename T, size_t N, typename M, typename V, typename P>
inline M compareMask(const V &a, const V &b, P pred)
{
    const Lanes<T, N> x = lanes<T, N>(a), y = lanes<T, N>(b);
    M m = 0;
    for (size_t k = 0; k < N; ++k)
        if (pred(x.v[k], y.v[k])) m |= (M)((M)1 << k);
    return m;
}

} // namespace vm_avx512emul

#define VM_EMUL_LT [](auto x, auto y) { return x < y; }
#define VM_EMUL_GT [](auto x, auto y) { return x > y; }
#define VM_EMUL_EQ [](auto x, auto y) { return x == y; }
#define VM_EMUL_GE [](auto x, auto y) { return x >= y; }
#define VM_EMUL_LE [](auto x, auto y) { return x <= y; }

#ifndef _mm512_cvtepu8_epi16
#define _mm512_cvtepu8_epi16(a) (vm_avx512emul::widen<uint16_t, uint8_t, 32, simde__m512i>(a))
#endif
#ifndef _mm512_cvtepu8_epi32
#define _mm512_cvtepu8_epi32(a) (vm_avx512emul::widen<uint32_t, uint8_t, 16, simde__m512i>(a))
#endif
#ifndef _mm512_cvtepu16_epi32
#define _mm512_cvtepu16_epi32(a) (vm_avx512emul::widen<uint32_t, uint16_t, 16, simde__m512i>(a))
#endif

// Truncates each 32-bit lane to its low 16 bits.
inline simde__m256i vmEmulCvtepi32Epi16(const simde__m512i &a)
{
    const vm_avx512emul::Lanes<uint32_t, 16> in = vm_avx512emul::lanes<uint32_t, 16>(a);
    vm_avx512emul::Lanes<uint16_t, 16> out;
    for (size_t k = 0; k < 16; ++k) out.v[k] = (uint16_t)in.v[k];
    return vm_avx512emul::vec<simde__m256i>(out);
}
#ifndef _mm512_cvtepi32_epi16
#define _mm512_cvtepi32_epi16(a) vmEmulCvtepi32Epi16(a)
#endif

#ifndef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8(m, a) (vm_avx512emul::compressZero<uint8_t, 64>((uint64_t)(m), (a)))
#endif
#ifndef _mm512_maskz_compress_epi16
#define _mm512_maskz_compress_epi16(m, a) (vm_avx512emul::compressZero<uint16_t, 32>((uint32_t)(m), (a)))
#endif

#ifndef _mm512_mask_storeu_epi8
#define _mm512_mask_storeu_epi8(p, m, a) (vm_avx512emul::maskStore<uint8_t, 64>((p), (uint64_t)(m), (a)))
#endif
#ifndef _mm512_mask_storeu_epi16
#define _mm512_mask_storeu_epi16(p, m, a) (vm_avx512emul::maskStore<uint16_t, 32>((p), (uint32_t)(m), (a)))
#endif
#ifndef _mm256_mask_storeu_epi16
#define _mm256_mask_storeu_epi16(p, m, a) (vm_avx512emul::maskStore<uint16_t, 16>((p), (uint32_t)(m), (a)))
#endif

#ifndef _mm512_cmplt_epu32_mask
#define _mm512_cmplt_epu32_mask(a, b) (vm_avx512emul::compareMask<uint32_t, 16, uint16_t>((a), (b), VM_EMUL_LT))
#endif
#ifndef _mm_cmpeq_epi8_mask
#define _mm_cmpeq_epi8_mask(a, b) (vm_avx512emul::compareMask<uint8_t, 16, uint16_t>((a), (b), VM_EMUL_EQ))
#endif
#ifndef _mm_cmplt_epu8_mask
#define _mm_cmplt_epu8_mask(a, b) (vm_avx512emul::compareMask<uint8_t, 16, uint16_t>((a), (b), VM_EMUL_LT))
#endif
#ifndef _mm_cmpgt_epu8_mask
#define _mm_cmpgt_epu8_mask(a, b) (vm_avx512emul::compareMask<uint8_t, 16, uint16_t>((a), (b), VM_EMUL_GT))
#endif

#ifndef _mm_cmpge_epu8_mask
#define _mm_cmpge_epu8_mask(a, b) (vm_avx512emul::compareMask<uint8_t, 16, uint16_t>((a), (b), VM_EMUL_GE))
#endif
#ifndef _mm_cmple_epu8_mask
#define _mm_cmple_epu8_mask(a, b) (vm_avx512emul::compareMask<uint8_t, 16, uint16_t>((a), (b), VM_EMUL_LE))
#endif
#ifndef _mm256_cmpge_epu16_mask
#define _mm256_cmpge_epu16_mask(a, b) (vm_avx512emul::compareMask<uint16_t, 16, uint16_t>((a), (b), VM_EMUL_GE))
#endif
#ifndef _mm256_cmple_epu16_mask
#define _mm256_cmple_epu16_mask(a, b) (vm_avx512emul::compareMask<uint16_t, 16, uint16_t>((a), (b), VM_EMUL_LE))
#endif

// The sum of the eight 64-bit lanes, modulo 2^64.
inline long long vmEmulReduceAddEpi64(const simde__m512i &a)
{
    const vm_avx512emul::Lanes<uint64_t, 8> in = vm_avx512emul::lanes<uint64_t, 8>(a);
    uint64_t s = 0;
    for (size_t k = 0; k < 8; ++k) s += in.v[k];
    return (long long)s;
}
#ifndef _mm512_reduce_add_epi64
#define _mm512_reduce_add_epi64(a) vmEmulReduceAddEpi64(a)
#endif
