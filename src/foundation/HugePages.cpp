// The process-wide account of large blocks freed a moment ago, and prefaulting (HugePages.h
// says why).
#include "foundation/HugePages.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/CoarseClock.h"

namespace velmora {

namespace {

// Bytes freed since the account was last empty, and when the latest of them was freed. A
// burst of frees keeps the whole burst warm until kWarmMs after its last free: the blocks of
// one burst are reported to the host together. Large frees are rare (one per block of
// megabytes), so one lock serves.
struct WarmAccount {
    std::mutex lock;
    size_t bytes = 0;
    uint32_t lastFreedMs = 0;

    // Empties the account when its latest free is too old; call with the lock held.
    void age(uint32_t now)
    {
        if (bytes && now - lastFreedMs > kWarmMs)
            bytes = 0;
    }
};

WarmAccount &account()
{
    static WarmAccount a;
    return a;
}

} // namespace

void noteLargeBlockFreed(size_t n)
{
    if (n == 0)
        return;
    const uint32_t now = coarseNowMs();
    WarmAccount &a = account();
    std::lock_guard<std::mutex> lk(a.lock);
    a.age(now);
    a.bytes = n > SIZE_MAX - a.bytes ? SIZE_MAX : a.bytes + n;
    a.lastFreedMs = now;
}

void adviseHugePagesIfWarm(const void *p, size_t n)
{
    const size_t kPage = (size_t)2 << 20;
    if (!p || n < kPage)
        return;
    size_t warm;
    {
        const uint32_t now = coarseNowMs();
        WarmAccount &a = account();
        std::lock_guard<std::mutex> lk(a.lock);
        a.age(now);
        warm = a.bytes < n ? a.bytes : n;
        a.bytes -= warm;
    }
    // The block is filled from its start: the warm memory the kernel hands out first goes
    // there.
    if (warm >= kPage)
        adviseHugePages(p, warm);
}

size_t warmFreedBytes()
{
    const uint32_t now = coarseNowMs();
    WarmAccount &a = account();
    std::lock_guard<std::mutex> lk(a.lock);
    a.age(now);
    return a.bytes;
}

void prefaultForWrite(void *p, size_t n)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Set once a kernel has refused the advice as unknown; the page faults then do the work.
    static std::atomic<bool> refused{false};
    if (!p || n == 0 || refused.load(std::memory_order_relaxed))
        return;
    const uintptr_t page = 4096;
    const uintptr_t begin = (uintptr_t)p & ~(page - 1);
    const uintptr_t end = ((uintptr_t)p + n + page - 1) & ~(page - 1);
    if (madvise((void *)begin, end - begin, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        refused.store(true, std::memory_order_relaxed);
#else
    (void)p;
    (void)n;
#endif
}

void copyIntoFreshBlock(void *dst, const void *src, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dst);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    while (n) {
        const size_t piece = n < kPrefaultStep ? n : kPrefaultStep;
        prefaultForWrite(d, piece);
        memcpy(d, s, piece);
        d += piece;
        s += piece;
        n -= piece;
    }
}

} // namespace velmora
