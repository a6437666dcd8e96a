// Transparent huge-page advice for large blocks that are filled and copied whole: the whole
// 2 MiB pages inside [p, p + n) are advised, which cuts the page faults of first touch (and
// the TLB misses of the copies) several hundredfold. Advice only: a kernel without huge pages
// ignores it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace velmora {

inline void adviseHugePages(const void *p, size_t n)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t(2) << 20;
    uintptr_t begin = ((uintptr_t)p + huge - 1) & ~(huge - 1);
    uintptr_t end = ((uintptr_t)p + n) & ~(huge - 1);
    if (end > begin)
        madvise((void *)begin, end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

} // namespace velmora
