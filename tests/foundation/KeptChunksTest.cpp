// The store of freed chunks: last kept is first taken, never more than its capacity, bytes
// of kept chunks left as they are, and chunks past the hot ones handed back to the kernel
// only once they have lain unused (seen in the kernel's own count of lazily freed memory).
#include "foundation/KeptChunks.h"
#include "common/TestSkip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

using velmora::KeptChunks;

namespace {

const size_t kChunk = 256 * 1024;

// Chunks of their own mappings, each between inaccessible guard pages so that the kernel
// does not merge neighbours into one mapping (the smaps figures are per mapping).
class GuardedChunks {
public:
    explicit GuardedChunks(int n) : m_n(n)
    {
        m_base = mmap(nullptr, span() * n + kGuard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_base == MAP_FAILED)
            m_base = nullptr;
    }
    ~GuardedChunks()
    {
        if (m_base)
            munmap(m_base, span() * m_n + kGuard);
    }
    void *chunk(int i, unsigned char fill)
    {
        if (!m_base)
            return nullptr;
        void *p = static_cast<char *>(m_base) + kGuard + span() * i;
        if (mprotect(p, kChunk, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        memset(p, fill, kChunk);
        return p;
    }

private:
    static const size_t kGuard = 4096;
    static size_t span() { return kChunk + kGuard; }
    void *m_base;
    int m_n;
};

// The LazyFree figure (kB) the kernel gives for the mapping that starts at p; -1 when the
// mapping or the field is not found.
long lazyFreeKb(const void *p)
{
    FILE *f = fopen("/proc/self/smaps", "r");
    if (!f)
        return -1;
    char line[512];
    bool inMapping = false;
    long kb = -1;
    while (fgets(line, sizeof line, f)) {
        unsigned long lo, hi;
        if (sscanf(line, "%lx-%lx ", &lo, &hi) == 2) {
            inMapping = (lo == (unsigned long)p);
            continue;
        }
        if (inMapping && sscanf(line, "LazyFree: %ld kB", &kb) == 1)
            break;
    }
    fclose(f);
    return kb;
}

} // namespace

TEST(KeptChunks, LastKeptIsFirstTakenUpToCapacity)
{
    KeptChunks kept(kChunk, 1, 3);
    GuardedChunks g(4);
    std::vector<void *> maps;
    for (int i = 0; i < 4; i++)
        maps.push_back(g.chunk(i, (unsigned char)(0x10 + i)));
    ASSERT_TRUE(maps[0] && maps[1] && maps[2] && maps[3]);
    ASSERT_TRUE(kept.keep(maps[0]));
    ASSERT_TRUE(kept.keep(maps[1]));
    ASSERT_TRUE(kept.keep(maps[2]));
    EXPECT_FALSE(kept.keep(maps[3]));
    EXPECT_EQ(kept.count(), 3u);
    EXPECT_EQ(kept.take(), maps[2]);
    EXPECT_EQ(kept.take(), maps[1]);
    EXPECT_TRUE(kept.keep(maps[3]));
    EXPECT_EQ(kept.take(), maps[3]);
    EXPECT_EQ(kept.take(), maps[0]);
    EXPECT_EQ(kept.take(), nullptr);
    // Nothing was written into a chunk while it was kept.
    for (int i = 0; i < 4; i++) {
        const unsigned char *b = static_cast<const unsigned char *>(maps[i]);
        EXPECT_EQ(b[0], 0x10 + i);
        EXPECT_EQ(b[kChunk - 1], 0x10 + i);
    }
}

TEST(KeptChunks, OnlyChunksPastTheHotOnesAreHandedBackAndOnlyOnceIdle)
{
#if !defined(MADV_FREE)
    VM_SKIP(machine) << "no lazy freeing on this system";
#else
    KeptChunks kept(kChunk, 1, 4);
    GuardedChunks g(3);
    void *a = g.chunk(0, 1), *b = g.chunk(1, 2), *c = g.chunk(2, 3);
    ASSERT_TRUE(a && b && c);
    if (lazyFreeKb(a) < 0)
        VM_SKIP(machine) << "the kernel does not report lazily freed memory";
    ASSERT_TRUE(kept.keep(a));
    ASSERT_TRUE(kept.keep(b));
    EXPECT_EQ(lazyFreeKb(a), 0) << "a chunk just kept stays resident";
    std::this_thread::sleep_for(std::chrono::milliseconds(KeptChunks::kIdleMs + 200));
    // Keeping another chunk looks at the idle ones: a and b are past the one hot chunk once
    // c is on top, the newest (c) stays.
    ASSERT_TRUE(kept.keep(c));
    // The kernel marks lazily freed pages in per-processor batches, so the last few pages
    // of a call may not be counted yet when smaps is read.
    EXPECT_GT(lazyFreeKb(a), (long)(kChunk / 1024 / 2));
    EXPECT_GT(lazyFreeKb(b), (long)(kChunk / 1024 / 2));
    EXPECT_EQ(lazyFreeKb(c), 0);
    // Taken again, a handed-back chunk is usable as it is.
    EXPECT_EQ(kept.take(), c);
    EXPECT_EQ(kept.take(), b);
    memset(b, 7, kChunk);
    EXPECT_EQ(static_cast<unsigned char *>(b)[kChunk - 1], 7);
    EXPECT_EQ(kept.take(), a);
#endif
}
