/*
 * Decides at run time which accelerated block functions the digests may use, and holds the shared
 * wipe for secret memory. The CPU is probed once, on the first call of cpuFeatures; simdAllowed
 * then combines that fixed result with the adjustable ceiling. On processors other than x86 the
 * probe leaves every feature false, so just the portable level is allowed.
 */
#include "crypto/DigestCommon.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace velmora {
namespace digest {

void secureZero(void *p, size_t n)
{
    if (p && n) explicit_bzero(p, n);
}

namespace {

CpuFeatures probeCpu()
{
    CpuFeatures f;
    memset(&f, 0, sizeof(f));
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return f;
    const unsigned maxLeaf = a;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    f.ssse3 = (c >> 9) & 1;
    f.sse41 = (c >> 19) & 1;
    const bool osxsave = (c >> 27) & 1;
    const bool avx = (c >> 28) & 1;
    bool ymmEnabled = false, zmmEnabled = false;
    if (osxsave && avx) {
        unsigned lo, hi;
        // XGETBV raises an invalid-opcode fault unless the OS has enabled XSAVE, so it runs only
        // after the OSXSAVE bit was seen.
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        ymmEnabled = (lo & 0x06) == 0x06; // XMM and YMM state saved by the OS
        zmmEnabled = (lo & 0xE6) == 0xE6; // and the opmask and ZMM states
    }
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        // The AVX2 level also uses BMI1 (andn) and BMI2 (rorx) in its scalar code.
        f.bmi2 = ((b >> 8) & 1) && ((b >> 3) & 1);
        f.avx2 = ymmEnabled && ((b >> 5) & 1) && f.bmi2;
        f.avx512vl = zmmEnabled && f.avx2 && ((b >> 16) & 1) && ((b >> 31) & 1);
        f.shaNi = ((b >> 29) & 1) && f.sse41 && f.ssse3;
    }
#endif
    return f;
}

SimdLevel g_ceiling = SimdLevel::ShaNi;

} // namespace

const CpuFeatures &cpuFeatures()
{
    static const CpuFeatures features = probeCpu();
    return features;
}

void setSimdCeiling(SimdLevel ceiling) { g_ceiling = ceiling; }
SimdLevel simdCeiling() { return g_ceiling; }
void setPortableOnly(bool portable) { g_ceiling = portable ? SimdLevel::Portable : SimdLevel::ShaNi; }
bool portableOnly() { return g_ceiling == SimdLevel::Portable; }

bool simdAllowed(SimdLevel level)
{
    // Levels compare by number, so a ceiling of Avx2 (1) rules out ShaNi (3) even on a CPU that
    // has it.
    if ((int)level > (int)g_ceiling) return false;
    const CpuFeatures &f = cpuFeatures();
    switch (level) {
    case SimdLevel::Portable: return true;
    case SimdLevel::Avx2: return f.avx2;
    case SimdLevel::Avx512: return f.avx512vl;
    case SimdLevel::ShaNi: return f.shaNi;
    }
    return false;
}

} // namespace digest
} // namespace velmora
