// GHASH with PCLMULQDQ and the fused AES-GCM loop (AES-NI and PCLMULQDQ). Compiled for those
// instruction sets through target attributes on these functions only; callers check the CPU
// (aescore::clmulAvailable, AesKey::hw).
//
// Blocks are byte-reversed into registers, so a register read as a 128-bit integer is the
// big-endian integer of the block: the representation of GhashPortable.cpp, reduced the same
// way. Eight blocks are multiplied by H^8 .. H^1, summed unreduced (Karatsuba halves kept
// apart) and reduced once.
#include "crypto/GcmKernels.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VM_HAVE_X86 1
#endif

namespace velmora {
namespace gcmk {

#if VM_HAVE_X86

// The kernels twice: legacy SSE encoding, and VEX encoding for CPUs with AVX (three-operand
// forms, fewer register copies). Same code, same results.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("aes,pclmul,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("aes,pclmul,sse4.1")
#endif
namespace sse {
#include "crypto/GcmClmulBody.inc"
} // namespace sse
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("aes,pclmul,sse4.1,avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("aes,pclmul,sse4.1,avx")
#endif
namespace avx {
#include "crypto/GcmClmulBody.inc"
} // namespace avx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {
std::atomic<bool> g_vexAllowed(true);

bool useAvx()
{
    static const bool v = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return v && g_vexAllowed.load(std::memory_order_relaxed);
}
} // namespace

void setVexAllowed(bool allowed) { g_vexAllowed.store(allowed, std::memory_order_relaxed); }

void clmulBuildPowers(const unsigned char H[16], _vmGcmContextTables &t)
{
    if (useAvx())
        avx::buildPowers(H, t);
    else
        sse::buildPowers(H, t);
}

void ghashClmul(const _vmGcmContextTables &t, unsigned char X[16], const unsigned char *data, size_t n)
{
    if (useAvx())
        avx::ghash(t, X, data, n);
    else
        sse::ghash(t, X, data, n);
}

void aesGcmBlocks(bool encrypt, const aescore::AesKey &k, const _vmGcmContextTables &t, unsigned char Y[16],
                  unsigned char X[16], const unsigned char *in, unsigned char *out, size_t n)
{
    if (useAvx())
        avx::aesGcm(encrypt, k, t, Y, X, in, out, n);
    else
        sse::aesGcm(encrypt, k, t, Y, X, in, out, n);
}

#else

void setVexAllowed(bool) {}
void clmulBuildPowers(const unsigned char *, _vmGcmContextTables &) {}
void ghashClmul(const _vmGcmContextTables &, unsigned char *, const unsigned char *, size_t) {}
void aesGcmBlocks(bool, const aescore::AesKey &, const _vmGcmContextTables &, unsigned char *, unsigned char *,
                  const unsigned char *, unsigned char *, size_t)
{
}

#endif

} // namespace gcmk
} // namespace velmora
