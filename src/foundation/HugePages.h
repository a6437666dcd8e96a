// Transparent huge-page advice, and prefaulting, for large blocks that are filled and copied
// whole.
//
// A huge page on memory that is still backed faults in a tenth of the time of its 512 small
// pages (one fault and one clearing of 2 MiB instead of 512 faults) and saves TLB misses
// later. But these machines return free memory to their host (virtio_balloon with free page
// reporting): a few seconds after it was freed, idle memory has been handed back and must be
// backed again at first touch, and a fresh huge page on such memory costs more than the small
// pages would (a process started on a machine at rest took more than twice as long to fill
// 1 GiB with the advice as without it). The kernel hands out memory freed most recently
// first, so a new block lands on backed memory when large blocks were freed a moment before.
//
// So the large blocks that are filled as they come (byte buffers and strings) are advised only as far as this process has freed large blocks within the last kWarmMs
// (adviseHugePagesIfWarm): a fresh process, or one idle for a while, takes small pages, and a
// process that reuses memory it freed just now gets huge pages on it. The freers tell of
// their large frees through noteLargeBlockFreed. Advice only: a kernel without huge pages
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

// How long memory this process freed counts as still backed. The balloon starts handing free
// memory to the host 2 s after it was freed (the kernel's reporting delay) and takes a few
// seconds for a gigabyte; the allocator hands out the pages not yet reported first. Measured
// here (1 GiB freed, then 1 GiB advised and filled after a pause): 0.09-0.12 s after up to
// 1 s, 0.28-0.41 s after 2 to 4 s, 0.80-0.98 s after 5 s and more, against 0.72 s with small
// pages.
const unsigned kWarmMs = 4000;

// A block of n bytes that goes back to the system (or to the heap) was freed. Callers note
// only large blocks (megabytes); small ones make no huge pages.
void noteLargeBlockFreed(size_t n);

// Advises the first part of [p, p + n) for huge pages, as much of it as this process freed in
// large blocks within the last kWarmMs and has not yet taken again; that much is consumed.
void adviseHugePagesIfWarm(const void *p, size_t n);

// The bytes that count as freed a moment ago (tests and benchmarks).
size_t warmFreedBytes();

// Makes the pages of [p, p + n) present and writable at once, as the first write to each
// would (MADV_POPULATE_WRITE), without touching the bytes: one call instead of a page fault
// for every 4 KiB page, which here takes about 0.5 s instead of 0.8 s a GiB, idle memory or
// not. For blocks filled piece by piece: a few pieces ahead of the writer, so that the pages
// are still in the cache when the bytes come. Does nothing on a kernel that does not know
// the advice (before Linux 5.14).
void prefaultForWrite(void *p, size_t n);
// The step in which large blocks are made present ahead of their writer.
const size_t kPrefaultStep = (size_t)1 << 20;
// memcpy into a block just allocated, made present step by step ahead of the copy.
void copyIntoFreshBlock(void *dst, const void *src, size_t n);

} // namespace velmora
