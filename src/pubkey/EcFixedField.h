// Constant-time arithmetic modulo an odd prime on N 64-bit limbs in Montgomery form (P-521's
// field 2^521 - 1 in radix 2^58 instead, EcFixed521.h), and the complete projective point
// formulas of Renes, Costello and Batina (2016) over it. Used by the fixed-width scalar
// multiplication of the named prime curves (EcFixed.cpp); every operation takes the same
// steps whatever the values, and reduced inputs give reduced outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <x86intrin.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Sanitizer and unoptimised builds (tests of correctness, fuzzing) neither force inlining
// nor unroll: fully inlined point formulas over nine limbs take compilers minutes there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VM_EC_CHECKED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
#define VM_EC_CHECKED_BUILD 1
#endif
#if defined(VM_EC_CHECKED_BUILD)
#define VM_EC_INLINE inline
#define VM_EC_UNROLL
#else
#define VM_EC_INLINE inline __attribute__((always_inline))
// Limb loops are short and fixed; unrolled they keep the limbs in registers.
#define VM_EC_UNROLL _Pragma("GCC unroll 16")
#endif

#include "pubkey/EcFixed521.h"

namespace velmora {
namespace ecfixed {

typedef unsigned __int128 u128;
typedef unsigned long long ull;

template <int N> struct Fe {
    uint64_t v[N];
};

template <int N> struct Field {
    uint64_t p[N];
    uint64_t n0;       // -p^-1 mod 2^64
    Fe<N> rr;          // R^2 mod p, R = 2^(64N)
    Fe<N> one;         // R mod p: 1 in Montgomery form
    // p = 2^521 - 1: values are held in radix 2^58 (EcFixed521.h), not in Montgomery form;
    // one = rr = 1, and the conversions change the radix.
    bool mersenne521;
    // p = 2^256 - 2^224 + 2^192 + 2^96 - 1 (P-256): the same Montgomery form, products and
    // inverses by the modulus's own shape (feMul<4>, feSqr<4>, feInv<4>).
    bool p256;
};

inline uint64_t maskOf(uint64_t bit) { return (uint64_t)0 - (bit & 1u); }

// r = (flag ? b : a), limb by limb.
template <int N> inline void feSelect(Fe<N> &r, const Fe<N> &a, const Fe<N> &b, uint64_t flag)
{
    const uint64_t m = maskOf(flag);
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) r.v[i] = (a.v[i] & ~m) | (b.v[i] & m);
}

template <int N> inline uint64_t feIsZero(const Fe<N> &a)
{
    uint64_t acc = 0;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) acc |= a.v[i];
    return ((acc | ((uint64_t)0 - acc)) >> 63) ^ 1u;
}

template <int N> inline uint64_t feEqual(const Fe<N> &a, const Fe<N> &b)
{
    uint64_t acc = 0;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) acc |= a.v[i] ^ b.v[i];
    return ((acc | ((uint64_t)0 - acc)) >> 63) ^ 1u;
}

// t (with carry-out `hi`) minus p when t >= p; t < 2p on entry.
template <int N> VM_EC_INLINE void reduceOnce(const Field<N> &f, const uint64_t t[N], uint64_t hi, Fe<N> &r)
{
    ull s[N];
    unsigned char b = 0;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) b = _subborrow_u64(b, t[i], f.p[i], &s[i]);
    // Keep the difference when it did not borrow, or when the sum had a carry-out.
    const uint64_t m = maskOf(hi | (uint64_t)(b ^ 1u));
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) r.v[i] = (t[i] & ~m) | (s[i] & m);
}

template <int N> VM_EC_INLINE void feAddMod(const Field<N> &f, Fe<N> &r, const Fe<N> &a, const Fe<N> &b)
{
    ull t[N];
    unsigned char c = 0;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) c = _addcarry_u64(c, a.v[i], b.v[i], &t[i]);
    uint64_t tt[N];
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) tt[i] = t[i];
    reduceOnce(f, tt, c, r);
}

template <int N> VM_EC_INLINE void feSubMod(const Field<N> &f, Fe<N> &r, const Fe<N> &a, const Fe<N> &b)
{
    ull t[N];
    unsigned char br = 0;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) br = _subborrow_u64(br, a.v[i], b.v[i], &t[i]);
    const uint64_t m = maskOf(br);
    unsigned char c = 0;
    ull o;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) {
        c = _addcarry_u64(c, t[i], f.p[i] & m, &o);
        r.v[i] = o;
    }
}

template <int N> VM_EC_INLINE void feAdd(const Field<N> &f, Fe<N> &r, const Fe<N> &a, const Fe<N> &b)
{
    feAddMod(f, r, a, b);
}

template <int N> VM_EC_INLINE void feSub(const Field<N> &f, Fe<N> &r, const Fe<N> &a, const Fe<N> &b)
{
    feSubMod(f, r, a, b);
}

// Nine limbs: P-521's field adds and subtracts in radix 2^58, every other nine-limb modulus
// (the P-521 group order) with carries modulo p. The choice is by the public modulus alone.
template <> VM_EC_INLINE void feAdd<9>(const Field<9> &f, Fe<9> &r, const Fe<9> &a, const Fe<9> &b)
{
    if (f.mersenne521)
        p521::add(r.v, a.v, b.v);
    else
        feAddMod(f, r, a, b);
}

template <> VM_EC_INLINE void feSub<9>(const Field<9> &f, Fe<9> &r, const Fe<9> &a, const Fe<9> &b)
{
    if (f.mersenne521)
        p521::sub(r.v, a.v, b.v);
    else
        feSubMod(f, r, a, b);
}

// Montgomery product a*b/R mod p (coarsely integrated operand scanning).
template <int N> VM_EC_INLINE void feMulMont(const Field<N> &f, Fe<N> &r, const Fe<N> &a, const Fe<N> &b)
{
    uint64_t t[N + 2];
    VM_EC_UNROLL
    for (int i = 0; i < N + 2; ++i) t[i] = 0;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) {
        uint64_t c = 0;
        const uint64_t bi = b.v[i];
        VM_EC_UNROLL
        for (int j = 0; j < N; ++j) {
            const u128 x = (u128)a.v[j] * bi + t[j] + c;
            t[j] = (uint64_t)x;
            c = (uint64_t)(x >> 64);
        }
        u128 x = (u128)t[N] + c;
        t[N] = (uint64_t)x;
        t[N + 1] = (uint64_t)(x >> 64);
        const uint64_t m = t[0] * f.n0;
        x = (u128)m * f.p[0] + t[0];
        c = (uint64_t)(x >> 64);
        VM_EC_UNROLL
        for (int j = 1; j < N; ++j) {
            x = (u128)m * f.p[j] + t[j] + c;
            t[j - 1] = (uint64_t)x;
            c = (uint64_t)(x >> 64);
        }
        x = (u128)t[N] + c;
        t[N - 1] = (uint64_t)x;
        t[N] = t[N + 1] + (uint64_t)(x >> 64);
    }
    reduceOnce(f, t, t[N], r);
}

template <int N> VM_EC_INLINE void feMul(const Field<N> &f, Fe<N> &r, const Fe<N> &a, const Fe<N> &b)
{
    feMulMont(f, r, a, b);
}

// Nine limbs: P-521's field multiplies in radix 2^58, the group order in Montgomery form.
template <> VM_EC_INLINE void feMul<9>(const Field<9> &f, Fe<9> &r, const Fe<9> &a, const Fe<9> &b)
{
    if (f.mersenne521)
        p521::mul(r.v, a.v, b.v);
    else
        feMulMont(f, r, a, b);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four limbs, the size of every 256-bit curve, have a product in assembly: MULX with the two
// carry chains of ADCX and ADOX, one row of a*b[i] and one reduction row per limb of b.
// The field's p and n0 lie side by side, so the reduction reads n0 at p + 32. Callers check
// that the processor has BMI2 and ADX (ecFixedCpuOk) before any of this runs.
#define VM_EC_HAVE_MONT4 1
// The products tell the compiler which limbs they read, so that values elsewhere stay in
// registers across them. Unoptimised builds have too few free registers for those extra
// operands' addresses: there the products clobber all memory instead.
#if defined(VM_EC_CHECKED_BUILD)
#define VM_EC_READS(n, p)
#define VM_EC_CLOBBERS "rdx", "cc", "memory"
#else
#define VM_EC_READS(n, p) , "m"(*(const uint64_t(*)[n])(p))
#define VM_EC_CLOBBERS "rdx", "cc"
#endif
// One row of a four-limb product: T0..T5 += b[I] * a[0..3], with the two carry chains of
// ADCX and ADOX run side by side and closed into T5.
#define VM_ROW_MULACC(I, T0, T1, T2, T3, T4, T5) \
    "movq " #I "*8(%[b]), %%rdx\n\t" \
    "xorl %k[l], %k[l]\n\t" \
    "mulxq 0(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T0 "]\n\t" \
    "adoxq %[h], %[" #T1 "]\n\t" \
    "mulxq 8(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T1 "]\n\t" \
    "adoxq %[h], %[" #T2 "]\n\t" \
    "mulxq 16(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T2 "]\n\t" \
    "adoxq %[h], %[" #T3 "]\n\t" \
    "mulxq 24(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T3 "]\n\t" \
    "adoxq %[h], %[" #T4 "]\n\t" \
    "adcxq %[z], %[" #T4 "]\n\t" \
    "adoxq %[z], %[" #T5 "]\n\t" \
    "adcxq %[z], %[" #T5 "]\n\t"

#define VM_MONT4_ROW(I, T0, T1, T2, T3, T4, T5) \
    VM_ROW_MULACC(I, T0, T1, T2, T3, T4, T5) \
    "movq %[" #T0 "], %%rdx\n\t" \
    "imulq 32(%[p]), %%rdx\n\t" \
    "xorl %k[l], %k[l]\n\t" \
    "mulxq 0(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T0 "]\n\t" \
    "adoxq %[h], %[" #T1 "]\n\t" \
    "mulxq 8(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T1 "]\n\t" \
    "adoxq %[h], %[" #T2 "]\n\t" \
    "mulxq 16(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T2 "]\n\t" \
    "adoxq %[h], %[" #T3 "]\n\t" \
    "mulxq 24(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T3 "]\n\t" \
    "adoxq %[h], %[" #T4 "]\n\t" \
    "adcxq %[z], %[" #T4 "]\n\t" \
    "adoxq %[z], %[" #T5 "]\n\t" \
    "adcxq %[z], %[" #T5 "]\n\t"

// r = a*b/R mod p, fully reduced: the last step subtracts p when the value (below 2p) is at
// least p, the borrow out of the carry word picking the limbs.
VM_EC_INLINE void mont4(const uint64_t *pn0, uint64_t r[4], const uint64_t *a, const uint64_t *b)
{
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, l, h;
    const uint64_t z = 0;
    __asm__(VM_MONT4_ROW(0, t0, t1, t2, t3, t4, t5)
            VM_MONT4_ROW(1, t1, t2, t3, t4, t5, t0)
            VM_MONT4_ROW(2, t2, t3, t4, t5, t0, t1)
            VM_MONT4_ROW(3, t3, t4, t5, t0, t1, t2)
            "movq %[t4], %[l]\n\t"
            "subq 0(%[p]), %[l]\n\t"
            "movq %[t5], %[h]\n\t"
            "sbbq 8(%[p]), %[h]\n\t"
            "movq %[t0], %[t3]\n\t"
            "sbbq 16(%[p]), %[t3]\n\t"
            "movq %[t1], %%rdx\n\t"
            "sbbq 24(%[p]), %%rdx\n\t"
            "sbbq $0, %[t2]\n\t"
            "cmovaeq %[l], %[t4]\n\t"
            "cmovaeq %[h], %[t5]\n\t"
            "cmovaeq %[t3], %[t0]\n\t"
            "cmovaeq %%rdx, %[t1]\n\t"
            : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [t4] "+&r"(t4), [t5] "+&r"(t5),
              [l] "=&r"(l), [h] "=&r"(h)
            : [a] "r"(a), [b] "r"(b), [p] "r"(pn0), [z] "r"(z) VM_EC_READS(4, a) VM_EC_READS(4, b) VM_EC_READS(5, pn0)
            : VM_EC_CLOBBERS);
    r[0] = t4; r[1] = t5; r[2] = t0; r[3] = t1;
}

// P-256's Montgomery product. Its lowest limb is all ones, so -p^-1 mod 2^64 is 1 and the
// factor m of each reduction row is the row's low limb itself; adding
// m*p = m*2^256 - m*2^224 + m*2^192 + m*2^96 - m clears that limb (m - m = 0, carry m), puts
// m*2^32 at limb 1 (the carry m plus m*(2^32 - 1)), nothing at limb 2 and m*p3 at limb 3: one
// MULX and two shifts in place of four products.
#define VM_P256_REDUCE(T0, T1, T2, T3, T4, T5) \
    "movq %[" #T0 "], %%rdx\n\t" \
    "movq %%rdx, %[l]\n\t" \
    "shlq $32, %[l]\n\t" \
    "movq %%rdx, %[h]\n\t" \
    "shrq $32, %[h]\n\t" \
    "addq %[l], %[" #T1 "]\n\t" \
    "adcq %[h], %[" #T2 "]\n\t" \
    "mulxq %[p3], %[l], %[h]\n\t" \
    "adcq %[l], %[" #T3 "]\n\t" \
    "adcq %[h], %[" #T4 "]\n\t" \
    "adcq $0, %[" #T5 "]\n\t" \
    "xorl %k[" #T0 "], %k[" #T0 "]\n\t"

#define VM_P256_ROW(I, T0, T1, T2, T3, T4, T5) \
    VM_ROW_MULACC(I, T0, T1, T2, T3, T4, T5) \
    VM_P256_REDUCE(T0, T1, T2, T3, T4, T5)

const uint64_t kP256P1 = 0xffffffffull, kP256P3 = 0xffffffff00000001ull;

// The last step of both P-256 products: the value (carry C, limbs L0..L3) below 2p minus p
// when it is at least p, by a subtraction whose borrow out of the carry word picks the
// limbs (CMOV, no branch). S0..S3 are free registers.
#define VM_P256_FINAL(C, L0, L1, L2, L3, S0, S1, S2, S3) \
    "movq %[" #L0 "], %" S0 "\n\t" \
    "subq $-1, %" S0 "\n\t" \
    "movq %[" #L1 "], %" S1 "\n\t" \
    "sbbq %[p1], %" S1 "\n\t" \
    "movq %[" #L2 "], %" S2 "\n\t" \
    "sbbq $0, %" S2 "\n\t" \
    "movq %[" #L3 "], %" S3 "\n\t" \
    "sbbq %[p3], %" S3 "\n\t" \
    "sbbq $0, %[" #C "]\n\t" \
    "cmovaeq %" S0 ", %[" #L0 "]\n\t" \
    "cmovaeq %" S1 ", %[" #L1 "]\n\t" \
    "cmovaeq %" S2 ", %[" #L2 "]\n\t" \
    "cmovaeq %" S3 ", %[" #L3 "]\n\t"

// r = a*b/2^256 mod p, fully reduced.
VM_EC_INLINE void p256MontMul(uint64_t r[4], const uint64_t *a, const uint64_t *b)
{
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, l, h;
    const uint64_t z = 0;
    __asm__(VM_P256_ROW(0, t0, t1, t2, t3, t4, t5)
            VM_P256_ROW(1, t1, t2, t3, t4, t5, t0)
            VM_P256_ROW(2, t2, t3, t4, t5, t0, t1)
            VM_P256_ROW(3, t3, t4, t5, t0, t1, t2)
            VM_P256_FINAL(t2, t4, t5, t0, t1, "[l]", "[h]", "[t3]", "%rdx")
            : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [t4] "+&r"(t4), [t5] "+&r"(t5),
              [l] "=&r"(l), [h] "=&r"(h)
            : [a] "r"(a), [b] "r"(b), [p3] "r"(kP256P3), [z] "r"(z), [p1] "m"(kP256P1) VM_EC_READS(4, a)
                  VM_EC_READS(4, b)
            : VM_EC_CLOBBERS);
    r[0] = t4; r[1] = t5; r[2] = t0; r[3] = t1;
}

// The square a*a/2^256 mod p, fully reduced: the six cross products once, doubled, plus the
// four squares, then four reduction rows over the low half and the high half added.
VM_EC_INLINE void p256MontSqr(uint64_t r[4], const uint64_t *a)
{
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, l, h;
    const uint64_t z = 0;
    __asm__(
        // Cross products a0a1 a0a2 a0a3 a1a2 a1a3 a2a3 into t1..t6.
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %[t1], %[t2]\n\t"
        "mulxq 16(%[a]), %[l], %[t3]\n\t"
        "addq %[l], %[t2]\n\t"
        "mulxq 24(%[a]), %[l], %[t4]\n\t"
        "adcq %[l], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "xorl %k[t5], %k[t5]\n\t"
        "mulxq 16(%[a]), %[l], %[h]\n\t"
        "adcxq %[l], %[t3]\n\t"
        "adoxq %[h], %[t4]\n\t"
        "mulxq 24(%[a]), %[l], %[h]\n\t"
        "adcxq %[l], %[t4]\n\t"
        "adoxq %[h], %[t5]\n\t"
        "adcxq %[z], %[t5]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %[l], %[t6]\n\t"
        "addq %[l], %[t5]\n\t"
        "adcq $0, %[t6]\n\t"
        // Doubled into t1..t7 (t7 the bit shifted out), then the squares added.
        "xorl %k[t7], %k[t7]\n\t"
        "addq %[t1], %[t1]\n\t"
        "adcq %[t2], %[t2]\n\t"
        "adcq %[t3], %[t3]\n\t"
        "adcq %[t4], %[t4]\n\t"
        "adcq %[t5], %[t5]\n\t"
        "adcq %[t6], %[t6]\n\t"
        "adcq $0, %[t7]\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[h]\n\t"
        "addq %[h], %[t1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[l], %[h]\n\t"
        "adcq %[l], %[t2]\n\t"
        "adcq %[h], %[t3]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[l], %[h]\n\t"
        "adcq %[l], %[t4]\n\t"
        "adcq %[h], %[t5]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[l], %[h]\n\t"
        "adcq %[l], %[t6]\n\t"
        "adcq %[h], %[t7]\n\t"
        // Four reduction rows on t0..t3, each row's carry kept in the limb it clears (the
        // cleared limb is four places below where the carry belongs), then the high half.
        "movq %[t0], %%rdx\n\t"
        "movq %%rdx, %[l]\n\t"
        "shlq $32, %[l]\n\t"
        "movq %%rdx, %[h]\n\t"
        "shrq $32, %[h]\n\t"
        "addq %[l], %[t1]\n\t"
        "adcq %[h], %[t2]\n\t"
        "mulxq %[p3], %[l], %[h]\n\t"
        "adcq %[l], %[t3]\n\t"
        "adcq $0, %[h]\n\t"
        "movq %[h], %[t0]\n\t"
        "movq %[t1], %%rdx\n\t"
        "movq %%rdx, %[l]\n\t"
        "shlq $32, %[l]\n\t"
        "movq %%rdx, %[h]\n\t"
        "shrq $32, %[h]\n\t"
        "addq %[l], %[t2]\n\t"
        "adcq %[h], %[t3]\n\t"
        "mulxq %[p3], %[l], %[h]\n\t"
        "adcq %[l], %[t0]\n\t"
        "adcq $0, %[h]\n\t"
        "movq %[h], %[t1]\n\t"
        "movq %[t2], %%rdx\n\t"
        "movq %%rdx, %[l]\n\t"
        "shlq $32, %[l]\n\t"
        "movq %%rdx, %[h]\n\t"
        "shrq $32, %[h]\n\t"
        "addq %[l], %[t3]\n\t"
        "adcq %[h], %[t0]\n\t"
        "mulxq %[p3], %[l], %[h]\n\t"
        "adcq %[l], %[t1]\n\t"
        "adcq $0, %[h]\n\t"
        "movq %[h], %[t2]\n\t"
        "movq %[t3], %%rdx\n\t"
        "movq %%rdx, %[l]\n\t"
        "shlq $32, %[l]\n\t"
        "movq %%rdx, %[h]\n\t"
        "shrq $32, %[h]\n\t"
        "addq %[l], %[t0]\n\t"
        "adcq %[h], %[t1]\n\t"
        "mulxq %[p3], %[l], %[h]\n\t"
        "adcq %[l], %[t2]\n\t"
        "adcq $0, %[h]\n\t"
        "movq %[h], %[t3]\n\t"
        // The reduced low half (t0..t3) plus the high half (t4..t7).
        "xorl %k[l], %k[l]\n\t"
        "addq %[t4], %[t0]\n\t"
        "adcq %[t5], %[t1]\n\t"
        "adcq %[t6], %[t2]\n\t"
        "adcq %[t7], %[t3]\n\t"
        "adcq $0, %[l]\n\t"
        VM_P256_FINAL(l, t0, t1, t2, t3, "[t4]", "[t5]", "[t6]", "[t7]")
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [l] "=&r"(l), [h] "=&r"(h)
        : [a] "r"(a), [p3] "m"(kP256P3), [z] "m"(z), [p1] "m"(kP256P1) VM_EC_READS(4, a)
        : VM_EC_CLOBBERS);
    r[0] = t0; r[1] = t1; r[2] = t2; r[3] = t3;
}

template <> VM_EC_INLINE void feMul<4>(const Field<4> &f, Fe<4> &r, const Fe<4> &a, const Fe<4> &b)
{
    static_assert(offsetof(Field<4>, n0) == 32, "n0 follows p");
    if (f.p256) {
        p256MontMul(r.v, a.v, b.v);
        return;
    }
    mont4(f.p, r.v, a.v, b.v);
}

// Six limbs (P-384, brainpoolP384r1) need fourteen registers: only where the compiler keeps
// no frame pointer and no sanitizer takes registers of its own.
#if !defined(VM_EC_CHECKED_BUILD)
#define VM_MONT6_ROW(I, T0, T1, T2, T3, T4, T5, T6, T7) \
    "movq " #I "*8(%[b]), %%rdx\n\t" \
    "xorl %k[l], %k[l]\n\t" \
    "mulxq 0(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T0 "]\n\t" \
    "adoxq %[h], %[" #T1 "]\n\t" \
    "mulxq 8(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T1 "]\n\t" \
    "adoxq %[h], %[" #T2 "]\n\t" \
    "mulxq 16(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T2 "]\n\t" \
    "adoxq %[h], %[" #T3 "]\n\t" \
    "mulxq 24(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T3 "]\n\t" \
    "adoxq %[h], %[" #T4 "]\n\t" \
    "mulxq 32(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T4 "]\n\t" \
    "adoxq %[h], %[" #T5 "]\n\t" \
    "mulxq 40(%[a]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T5 "]\n\t" \
    "adoxq %[h], %[" #T6 "]\n\t" \
    "adcxq %[z], %[" #T6 "]\n\t" \
    "adoxq %[z], %[" #T7 "]\n\t" \
    "adcxq %[z], %[" #T7 "]\n\t" \
    "movq %[" #T0 "], %%rdx\n\t" \
    "imulq 48(%[p]), %%rdx\n\t" \
    "xorl %k[l], %k[l]\n\t" \
    "mulxq 0(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T0 "]\n\t" \
    "adoxq %[h], %[" #T1 "]\n\t" \
    "mulxq 8(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T1 "]\n\t" \
    "adoxq %[h], %[" #T2 "]\n\t" \
    "mulxq 16(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T2 "]\n\t" \
    "adoxq %[h], %[" #T3 "]\n\t" \
    "mulxq 24(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T3 "]\n\t" \
    "adoxq %[h], %[" #T4 "]\n\t" \
    "mulxq 32(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T4 "]\n\t" \
    "adoxq %[h], %[" #T5 "]\n\t" \
    "mulxq 40(%[p]), %[l], %[h]\n\t" \
    "adcxq %[l], %[" #T5 "]\n\t" \
    "adoxq %[h], %[" #T6 "]\n\t" \
    "adcxq %[z], %[" #T6 "]\n\t" \
    "adoxq %[z], %[" #T7 "]\n\t" \
    "adcxq %[z], %[" #T7 "]\n\t"

VM_EC_INLINE void mont6(const uint64_t *pn0, uint64_t r[7], const uint64_t *a, const uint64_t *b)
{
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t6 = 0, t7 = 0, l, h;
    const uint64_t z = 0;
    __asm__(VM_MONT6_ROW(0, t0, t1, t2, t3, t4, t5, t6, t7)
            VM_MONT6_ROW(1, t1, t2, t3, t4, t5, t6, t7, t0)
            VM_MONT6_ROW(2, t2, t3, t4, t5, t6, t7, t0, t1)
            VM_MONT6_ROW(3, t3, t4, t5, t6, t7, t0, t1, t2)
            VM_MONT6_ROW(4, t4, t5, t6, t7, t0, t1, t2, t3)
            VM_MONT6_ROW(5, t5, t6, t7, t0, t1, t2, t3, t4)
            : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [t4] "+&r"(t4), [t5] "+&r"(t5), [t6] "+&r"(t6), [t7] "+&r"(t7),
              [l] "=&r"(l), [h] "=&r"(h)
            : [a] "r"(a), [b] "r"(b), [p] "r"(pn0), [z] "m"(z)
            : "rdx", "cc", "memory");
    r[0] = t6; r[1] = t7; r[2] = t0; r[3] = t1; r[4] = t2; r[5] = t3; r[6] = t4;
}

template <> VM_EC_INLINE void feMul<6>(const Field<6> &f, Fe<6> &r, const Fe<6> &a, const Fe<6> &b)
{
    static_assert(offsetof(Field<6>, n0) == 48, "n0 follows p");
    uint64_t t[7];
    mont6(f.p, t, a.v, b.v);
    reduceOnce(f, t, t[6], r);
}
#endif
#endif

#if defined(VM_EC_HAVE_MONT4)
// BMI2 (MULX) and ADX (ADCX/ADOX): bits 8 and 19 of EBX in CPUID leaf 7.
inline bool ecFixedProbeCpu()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d) || a < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return ((b >> 8) & 1u) && ((b >> 19) & 1u);
}
#endif

inline bool ecFixedCpuOk()
{
#if defined(VM_EC_HAVE_MONT4)
    static const bool ok = ecFixedProbeCpu();
    return ok;
#else
    return true;
#endif
}

template <int N> VM_EC_INLINE void feSqr(const Field<N> &f, Fe<N> &r, const Fe<N> &a) { feMul(f, r, a, a); }

#if defined(VM_EC_HAVE_MONT4)
template <> VM_EC_INLINE void feSqr<4>(const Field<4> &f, Fe<4> &r, const Fe<4> &a)
{
    if (f.p256) {
        p256MontSqr(r.v, a.v);
        return;
    }
    mont4(f.p, r.v, a.v, a.v);
}
#endif

template <> VM_EC_INLINE void feSqr<9>(const Field<9> &f, Fe<9> &r, const Fe<9> &a)
{
    if (f.mersenne521)
        p521::sqr(r.v, a.v);
    else
        feMulMont(f, r, a, a);
}

// m - 2 for an odd modulus m of n limbs, borrowing through the limbs (the lowest may be 1,
// as on P-224).
inline void minusTwo(uint64_t *e, const uint64_t *m, int n)
{
    uint64_t borrow = 2;
    for (int i = 0; i < n; ++i) {
        e[i] = m[i] - borrow;
        borrow = e[i] > m[i] ? 1 : 0;
    }
}

// acc = x^e for an exponent e of n limbs, by sliding windows of up to five bits over the odd
// powers odd[i] = x^(2i+1); sqr(t) and mul(t, u) square and multiply in place. The exponent
// is public (a modulus less two), so the sequence of steps depends on it alone and never on x.
template <class T, class Sqr, class Mul>
void windowPow(T &acc, const uint64_t *e, int n, const T odd[16], const T &one, Sqr sqr, Mul mul)
{
    auto bit = [e](int i) { return (unsigned)(e[i >> 6] >> (i & 63)) & 1u; };
    acc = one;
    bool started = false;
    int i = 64 * n - 1;
    while (i >= 0 && !bit(i)) --i;
    while (i >= 0) {
        if (!bit(i)) {
            sqr(acc);
            --i;
            continue;
        }
        int j = i - 4 < 0 ? 0 : i - 4;
        while (!bit(j)) ++j;
        unsigned val = 0;
        for (int b = i; b >= j; --b) val = (val << 1) | bit(b);
        if (started) {
            for (int b = i; b >= j; --b) sqr(acc);
            mul(acc, odd[val >> 1]);
        } else {
            acc = odd[val >> 1];
            started = true;
        }
        i = j - 1;
    }
}

// a^(p-2) = 1/a (0 for 0).
template <int N> void feInvPow(const Field<N> &f, Fe<N> &r, const Fe<N> &a)
{
    uint64_t e[N];
    minusTwo(e, f.p, N);
    Fe<N> odd[16], a2;
    odd[0] = a;
    feSqr(f, a2, a);
    for (int i = 1; i < 16; ++i) feMul(f, odd[i], odd[i - 1], a2);
    windowPow(r, e, N, odd, f.one, [&f](Fe<N> &t) { feSqr(f, t, t); },
              [&f](Fe<N> &t, const Fe<N> &u) { feMul(f, t, t, u); });
}

// 1/k modulo the Montgomery58 modulus for 0 < k < m (plain saturated limbs in and out):
// k^(m-2) in Montgomery form on radix-2^58 limbs.
inline void montInverse58(const p521::Mont58 &f, uint64_t out[9], const uint64_t k[9])
{
    uint64_t m[9], e[9];
    p521::to64(m, f.m);
    minusTwo(e, m, 9);
    Fe<9> x, a2, odd[16], one, acc;
    p521::from64(x.v, k);
    p521::montMul(f, odd[0].v, x.v, f.rr);
    p521::montSqr(f, a2.v, odd[0].v);
    for (int i = 1; i < 16; ++i) p521::montMul(f, odd[i].v, odd[i - 1].v, a2.v);
    std::memcpy(one.v, f.one, sizeof one.v);
    windowPow(acc, e, 9, odd, one, [&f](Fe<9> &t) { p521::montSqr(f, t.v, t.v); },
              [&f](Fe<9> &t, const Fe<9> &u) { p521::montMul(f, t.v, t.v, u.v); });
    // Out of Montgomery form: times 1.
    std::memset(&one, 0, sizeof one);
    one.v[0] = 1;
    p521::montMul(f, x.v, acc.v, one.v);
    p521::to64(out, x.v);
    std::memset(&x, 0, sizeof x);
    std::memset(&acc, 0, sizeof acc);
    std::memset(odd, 0, sizeof odd);
    std::memset(&a2, 0, sizeof a2);
}

template <int N> void feInv(const Field<N> &f, Fe<N> &r, const Fe<N> &a) { feInvPow(f, r, a); }

// a^(p-2) on P-256 by an addition chain: p - 2 is 32 ones, 31 zeros, a one, 96 zeros, 94 ones,
// a zero and a one, so the runs of ones 2^k - 1 are built once (255 squares, 12 products).
inline void feInvP256(const Field<4> &f, Fe<4> &r, const Fe<4> &a)
{
    // out = t^(2^n) * m: n squares, then one product.
    auto sqrMul = [&f](Fe<4> &out, Fe<4> t, int n, const Fe<4> &m) {
        for (int i = 0; i < n; ++i) feSqr(f, t, t);
        feMul(f, out, t, m);
    };
    Fe<4> x2, x3, x6, x12, x15, x30, x32, t;
    sqrMul(x2, a, 1, a);
    sqrMul(x3, x2, 1, a);
    sqrMul(x6, x3, 3, x3);
    sqrMul(x12, x6, 6, x6);
    sqrMul(x15, x12, 3, x3);
    sqrMul(x30, x15, 15, x15);
    sqrMul(x32, x30, 2, x2);
    sqrMul(t, x32, 32, a);
    sqrMul(t, t, 96 + 32, x32);
    sqrMul(t, t, 32, x32);
    sqrMul(t, t, 30, x30);
    sqrMul(r, t, 2, a);
}

template <> inline void feInv<4>(const Field<4> &f, Fe<4> &r, const Fe<4> &a)
{
    if (f.p256)
        feInvP256(f, r, a);
    else
        feInvPow(f, r, a);
}

// P-521's field inverts by its own addition chain.
template <> inline void feInv<9>(const Field<9> &f, Fe<9> &r, const Fe<9> &a)
{
    if (f.mersenne521)
        p521::inv(r.v, a.v);
    else
        feInvPow(f, r, a);
}

// The working form of a value below p (Montgomery form, or radix 2^58 for P-521), and back
// to the plain limbs below p.
template <int N> inline void toMont(const Field<N> &f, Fe<N> &r, const Fe<N> &a) { feMul(f, r, a, f.rr); }

template <int N> inline void fromMont(const Field<N> &f, Fe<N> &r, const Fe<N> &a)
{
    Fe<N> one;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) one.v[i] = 0;
    one.v[0] = 1;
    feMul(f, r, a, one);
}

template <> inline void toMont<9>(const Field<9> &f, Fe<9> &r, const Fe<9> &a)
{
    if (f.mersenne521) {
        Fe<9> t;
        p521::from64(t.v, a.v);
        r = t;
    } else {
        feMul(f, r, a, f.rr);
    }
}

template <> inline void fromMont<9>(const Field<9> &f, Fe<9> &r, const Fe<9> &a)
{
    if (f.mersenne521) {
        Fe<9> t;
        p521::canon(t.v, a.v);
        p521::to64(r.v, t.v);
    } else {
        Fe<9> one;
        for (int i = 0; i < 9; ++i) one.v[i] = 0;
        one.v[0] = 1;
        feMul(f, r, a, one);
    }
}

// Whether a working-form value is 0 modulo p (P-521's lazy form has more than one 0).
template <int N> inline uint64_t feIsZeroMod(const Field<N> &, const Fe<N> &a) { return feIsZero(a); }

template <> inline uint64_t feIsZeroMod<9>(const Field<9> &f, const Fe<9> &a)
{
    if (!f.mersenne521) return feIsZero(a);
    Fe<9> t;
    p521::canon(t.v, a.v);
    return feIsZero(t);
}

// Field constants from p (little-endian limbs, odd, below R).
template <int N> void fieldInit(Field<N> &f, const uint64_t p[N])
{
    std::memcpy(f.p, p, sizeof f.p);
    // Newton iteration for p^-1 mod 2^64 (each step doubles the correct low bits).
    uint64_t inv = p[0];
    VM_EC_UNROLL
    for (int i = 0; i < 6; ++i) inv *= 2 - p[0] * inv;
    f.n0 = (uint64_t)0 - inv;
    Fe<N> x;
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) x.v[i] = 0;
    x.v[0] = 1;
    bool mersenne = N == 9 && p[N - 1] == 0x1ffu;
    for (int i = 0; i + 1 < N; ++i) mersenne = mersenne && p[i] == ~(uint64_t)0;
    f.mersenne521 = mersenne;
    f.p256 = N == 4 && p[0] == ~(uint64_t)0 && p[1] == 0xffffffffu && p[2] == 0 && p[N - 1] == 0xffffffff00000001ull;
    if (mersenne) {
        // No Montgomery form: 1 is 1 and the conversions multiply by 1.
        f.one = x;
        f.rr = x;
        return;
    }
    // 1, doubled 64N times modulo p, is R mod p; doubled 64N more times it is R^2 mod p.
    VM_EC_UNROLL
    for (int i = 0; i < 64 * N; ++i) feAdd(f, x, x, x);
    f.one = x;
    VM_EC_UNROLL
    for (int i = 0; i < 64 * N; ++i) feAdd(f, x, x, x);
    f.rr = x;
}

template <int N> struct Pt {
    Fe<N> x, y, z;
};

// Curve constants in Montgomery form: a, b and 3b; aMinus3 and aZero select the cheaper
// formulas.
template <int N> struct CurveConsts {
    Field<N> f;
    Fe<N> a, b, b3;
    bool aMinus3;
    bool aZero;
};

template <int N> inline void ptSelect(Pt<N> &r, const Pt<N> &a, const Pt<N> &b, uint64_t flag)
{
    feSelect(r.x, a.x, b.x, flag);
    feSelect(r.y, a.y, b.y, flag);
    feSelect(r.z, a.z, b.z, flag);
}

template <int N> inline void ptIdentity(const CurveConsts<N> &cc, Pt<N> &r)
{
    VM_EC_UNROLL
    for (int i = 0; i < N; ++i) r.x.v[i] = r.z.v[i] = 0;
    r.y = cc.f.one;
}

// The start every complete addition shares: XX = X1X2, YY = Y1Y2, ZZ = Z1Z2 and the cross
// sums xy = X1Y2 + X2Y1, yz = Y1Z2 + Y2Z1, xz = X1Z2 + X2Z1, each with one product
// ((X1 + Y1)(X2 + Y2) - XX - YY and so on).
template <int N>
VM_EC_INLINE void addPrefix(const Field<N> &f, const Pt<N> &p, const Pt<N> &q, Fe<N> &xx, Fe<N> &yy, Fe<N> &zz,
                            Fe<N> &xy, Fe<N> &yz, Fe<N> &xz)
{
    Fe<N> a, b;
    feMul(f, xx, p.x, q.x);
    feMul(f, yy, p.y, q.y);
    feMul(f, zz, p.z, q.z);
    feAdd(f, a, p.x, p.y);
    feAdd(f, b, q.x, q.y);
    feMul(f, xy, a, b);
    feAdd(f, a, xx, yy);
    feSub(f, xy, xy, a);
    feAdd(f, a, p.y, p.z);
    feAdd(f, b, q.y, q.z);
    feMul(f, yz, a, b);
    feAdd(f, a, yy, zz);
    feSub(f, yz, yz, a);
    feAdd(f, a, p.x, p.z);
    feAdd(f, b, q.x, q.z);
    feMul(f, xz, a, b);
    feAdd(f, a, xx, zz);
    feSub(f, xz, xz, a);
}

// Complete addition, a = -3 (the paper's algorithm 4).
template <int N> void ptAddM3(const CurveConsts<N> &cc, Pt<N> &out, const Pt<N> &p, const Pt<N> &q)
{
    const Field<N> &f = cc.f;
    Fe<N> t0, t1, t2, t3, t4, X3, Y3, Z3;
    addPrefix(f, p, q, t0, t1, t2, t3, t4, Y3);
    feMul(f, Z3, cc.b, t2);
    feSub(f, X3, Y3, Z3);
    feAdd(f, Z3, X3, X3);
    feAdd(f, X3, X3, Z3);
    feSub(f, Z3, t1, X3);
    feAdd(f, X3, t1, X3);
    feMul(f, Y3, cc.b, Y3);
    feAdd(f, t1, t2, t2);
    feAdd(f, t2, t1, t2);
    feSub(f, Y3, Y3, t2);
    feSub(f, Y3, Y3, t0);
    feAdd(f, t1, Y3, Y3);
    feAdd(f, Y3, t1, Y3);
    feAdd(f, t1, t0, t0);
    feAdd(f, t0, t1, t0);
    feSub(f, t0, t0, t2);
    feMul(f, t1, t4, Y3);
    feMul(f, t2, t0, Y3);
    feMul(f, Y3, X3, Z3);
    feAdd(f, Y3, Y3, t2);
    feMul(f, X3, t3, X3);
    feSub(f, X3, X3, t1);
    feMul(f, Z3, t4, Z3);
    feMul(f, t1, t3, t0);
    feAdd(f, Z3, Z3, t1);
    out.x = X3;
    out.y = Y3;
    out.z = Z3;
}

// Complete addition for any a (algorithm 1).
template <int N> void ptAddA(const CurveConsts<N> &cc, Pt<N> &out, const Pt<N> &p, const Pt<N> &q)
{
    const Field<N> &f = cc.f;
    Fe<N> t0, t1, t2, t3, t4, t5, X3, Y3, Z3;
    addPrefix(f, p, q, t0, t1, t2, t3, t5, t4);
    feMul(f, Z3, cc.a, t4);
    feMul(f, X3, cc.b3, t2);
    feAdd(f, Z3, X3, Z3);
    feSub(f, X3, t1, Z3);
    feAdd(f, Z3, t1, Z3);
    feMul(f, Y3, X3, Z3);
    feAdd(f, t1, t0, t0);
    feAdd(f, t1, t1, t0);
    feMul(f, t2, cc.a, t2);
    feMul(f, t4, cc.b3, t4);
    feAdd(f, t1, t1, t2);
    feSub(f, t2, t0, t2);
    feMul(f, t2, cc.a, t2);
    feAdd(f, t4, t4, t2);
    feMul(f, t0, t1, t4);
    feAdd(f, Y3, Y3, t0);
    feMul(f, t0, t5, t4);
    feMul(f, X3, t3, X3);
    feSub(f, X3, X3, t0);
    feMul(f, t0, t3, t1);
    feMul(f, Z3, t5, Z3);
    feAdd(f, Z3, Z3, t0);
    out.x = X3;
    out.y = Y3;
    out.z = Z3;
}

// Complete addition, a = 0 (algorithm 7): 12 products and two by 3b.
template <int N> void ptAddA0(const CurveConsts<N> &cc, Pt<N> &out, const Pt<N> &p, const Pt<N> &q)
{
    const Field<N> &f = cc.f;
    Fe<N> t0, t1, t2, t3, t4, X3, Y3, Z3;
    addPrefix(f, p, q, t0, t1, t2, t3, t4, Y3);
    feAdd(f, X3, t0, t0);
    feAdd(f, t0, X3, t0);
    feMul(f, t2, cc.b3, t2);
    feAdd(f, Z3, t1, t2);
    feSub(f, t1, t1, t2);
    feMul(f, Y3, cc.b3, Y3);
    feMul(f, X3, t4, Y3);
    feMul(f, t2, t3, t1);
    feSub(f, X3, t2, X3);
    feMul(f, Y3, Y3, t0);
    feMul(f, t1, t1, Z3);
    feAdd(f, Y3, t1, Y3);
    feMul(f, t0, t0, t3);
    feMul(f, Z3, Z3, t4);
    feAdd(f, Z3, Z3, t0);
    out.x = X3;
    out.y = Y3;
    out.z = Z3;
}

template <int N> inline void ptAdd(const CurveConsts<N> &cc, Pt<N> &out, const Pt<N> &p, const Pt<N> &q)
{
    if (cc.aMinus3)
        ptAddM3(cc, out, p, q);
    else if (cc.aZero)
        ptAddA0(cc, out, p, q);
    else
        ptAddA(cc, out, p, q);
}

// Complete doubling, a = 0 (algorithm 9): six products, two squares and one product by 3b;
// the identity maps to itself.
template <int N> void ptDblA0(const CurveConsts<N> &cc, Pt<N> &out, const Pt<N> &p)
{
    const Field<N> &f = cc.f;
    Fe<N> t0, t1, t2, X3, Y3, Z3;
    feSqr(f, t0, p.y);
    feAdd(f, Z3, t0, t0);
    feAdd(f, Z3, Z3, Z3);
    feAdd(f, Z3, Z3, Z3);
    feMul(f, t1, p.y, p.z);
    feSqr(f, t2, p.z);
    feMul(f, t2, cc.b3, t2);
    feMul(f, X3, t2, Z3);
    feAdd(f, Y3, t0, t2);
    feMul(f, Z3, t1, Z3);
    feAdd(f, t1, t2, t2);
    feAdd(f, t2, t1, t2);
    feSub(f, t0, t0, t2);
    feMul(f, Y3, t0, Y3);
    feAdd(f, Y3, X3, Y3);
    feMul(f, t1, p.x, p.y);
    feMul(f, X3, t0, t1);
    feAdd(f, X3, X3, X3);
    out.x = X3;
    out.y = Y3;
    out.z = Z3;
}

// Doubling by the projective formula of Bernstein and Lange (7M + 3S for a = -3, one more
// square and a product by a otherwise; B = 2XR is the paper's (X + R)^2 - XX - RR), cheaper
// than the complete one for a != 0. It is exact for every point but the identity (no point
// of order two exists on these prime-order curves), which it would turn into (0:0:0): the
// identity is kept by a constant-time selection.
template <int N> void ptDbl(const CurveConsts<N> &cc, Pt<N> &out, const Pt<N> &p)
{
    const Field<N> &f = cc.f;
    Fe<N> w, s, ss, sss, R, RR, B, h, t, X3, Y3;
    if (cc.aZero) {
        ptDblA0(cc, out, p);
        return;
    }
    if (cc.aMinus3) {
        // w = 3 * (X - Z) * (X + Z): one product in place of two squares.
        feSub(f, t, p.x, p.z);
        feAdd(f, w, p.x, p.z);
        feMul(f, t, t, w);
        feAdd(f, w, t, t);
        feAdd(f, w, w, t);
    } else {
        Fe<N> xx, zz;
        feSqr(f, xx, p.x);
        feSqr(f, zz, p.z);
        feMul(f, w, cc.a, zz);
        feAdd(f, w, w, xx);
        feAdd(f, w, w, xx);
        feAdd(f, w, w, xx);
    }
    feMul(f, s, p.y, p.z);
    feAdd(f, s, s, s);
    feSqr(f, ss, s);
    feMul(f, sss, s, ss);
    feMul(f, R, p.y, s);
    feSqr(f, RR, R);
    feMul(f, B, p.x, R);
    feAdd(f, B, B, B);
    feSqr(f, h, w);
    feSub(f, h, h, B);
    feSub(f, h, h, B);
    feMul(f, X3, h, s);
    feSub(f, t, B, h);
    feMul(f, Y3, w, t);
    feSub(f, Y3, Y3, RR);
    feSub(f, Y3, Y3, RR);
    const uint64_t inf = feIsZeroMod(f, p.z);
    Pt<N> r, id;
    r.x = X3;
    r.y = Y3;
    r.z = sss;
    ptIdentity(cc, id);
    ptSelect(out, r, id, inf);
}

} // namespace ecfixed
} // namespace velmora
