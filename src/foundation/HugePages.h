// Transparent huge-page advice for large blocks that are filled and copied whole: the whole
// 2 MiB pages inside [p, p + n) are advised, which cuts the page faults of first touch (and
// the TLB misses of the copies) several hundredfold. Advice only: a kernel without huge pages
// ignores it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace velmora {

// Gives the advice to the whole pages of the given size inside [p, p + n) (page a power of
// two); a block holding no whole page gets none.
inline void adviseWholePages(const void *p, size_t n, uintptr_t page, int advice)
{
#if defined(__linux__)
    uintptr_t begin = ((uintptr_t)p + page - 1) & ~(page - 1);
    uintptr_t end = ((uintptr_t)p + n) & ~(page - 1);
    if (end > begin)
        madvise((void *)begin, end - begin, advice);
#else
    (void)p;
    (void)n;
    (void)page;
    (void)advice;
#endif
}

inline void adviseHugePages(const void *p, size_t n)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    adviseWholePages(p, n, uintptr_t(2) << 20, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

} // namespace velmora
