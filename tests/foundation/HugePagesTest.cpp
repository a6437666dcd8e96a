// Huge-page advice of large byte buffers and strings, as the kernel records it (the "hg" flag
// of the mapping in /proc/self/smaps): none for a block in a process that freed no large
// block a moment ago, advice on as much of a new block as was freed just before, and none
// again once that memory has lain freed for longer than it stays backed.
#include "foundation/DataBuffer.h"
#include "foundation/HugePages.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>

using namespace velmora;

namespace {

const size_t kMiB = (size_t)1 << 20;

// Whether the mapping holding address p carries the huge-page advice; -1 when not found.
int advisedAt(const void *p)
{
    FILE *f = fopen("/proc/self/smaps", "r");
    if (!f)
        return -1;
    char line[1024];
    bool inMapping = false;
    int advised = -1;
    const uintptr_t a = (uintptr_t)p;
    while (fgets(line, sizeof line, f)) {
        unsigned long lo, hi;
        if (sscanf(line, "%lx-%lx ", &lo, &hi) == 2) {
            inMapping = a >= lo && a < hi;
            continue;
        }
        if (inMapping && strncmp(line, "VmFlags:", 8) == 0) {
            advised = strstr(line, " hg") ? 1 : 0;
            break;
        }
    }
    fclose(f);
    return advised;
}

// The first address of a whole 2 MiB page at or past p + offset.
const void *wholePageAt(const void *p, size_t offset)
{
    const uintptr_t page = (uintptr_t)2 * kMiB;
    return (const void *)(((uintptr_t)p + offset + page - 1) & ~(page - 1));
}

// Waits until nothing counts as freed a moment ago (other tests of this program may have
// freed large blocks just before).
void waitUntilCold()
{
    for (int i = 0; i < 100 && warmFreedBytes() != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(kWarmMs / 40));
}

// One kind of large block: made with a capacity of n bytes, its first byte, and freed.
struct Kind {
    const char *name;
    std::function<void *(size_t)> make;
    std::function<const void *(void *)> data;
    std::function<void(void *)> drop;
};

const Kind kKinds[] = {
    {"DataBuffer",
     [](size_t n) -> void * {
         auto *b = new DataBuffer;
         if (!b->ensureBuffer((unsigned)n)) {
             delete b;
             return nullptr;
         }
         return b;
     },
     [](void *b) -> const void * { return static_cast<DataBuffer *>(b)->getData2(); },
     [](void *b) { delete static_cast<DataBuffer *>(b); }},
    {"StringBuffer",
     [](size_t n) -> void * {
         auto *s = new StringBuffer;
         if (!s->expectNumBytes((unsigned)n)) {
             delete s;
             return nullptr;
         }
         return s;
     },
     [](void *s) -> const void * { return static_cast<StringBuffer *>(s)->getString(); },
     [](void *s) { delete static_cast<StringBuffer *>(s); }},
};

} // namespace

TEST(HugePageAdvice, OnlyAsMuchAsWasFreedAMomentAgo)
{
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", R_OK) != 0)
        VM_SKIP(machine) << "this kernel has no transparent huge pages";
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        waitUntilCold();
        ASSERT_EQ(warmFreedBytes(), 0u);

        // A process that freed nothing large a moment ago: small pages.
        void *first = k.make(64 * kMiB);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(advisedAt(wholePageAt(k.data(first), 0)), 0);
        k.drop(first);
        EXPECT_GE(warmFreedBytes(), 64 * kMiB);

        // Right after: the next large block is advised as far as the freed memory reaches.
        void *second = k.make(96 * kMiB);
        ASSERT_NE(second, nullptr);
        const void *d = k.data(second);
        EXPECT_EQ(advisedAt(wholePageAt(d, 0)), 1);
        EXPECT_EQ(advisedAt(wholePageAt(d, 40 * kMiB)), 1);
        EXPECT_EQ(advisedAt(wholePageAt(d, 70 * kMiB)), 0);
        EXPECT_EQ(warmFreedBytes(), 0u);
        k.drop(second);

        // Once the freed memory has lain longer than it stays backed: small pages again.
        std::this_thread::sleep_for(std::chrono::milliseconds(kWarmMs + 300));
        EXPECT_EQ(warmFreedBytes(), 0u);
        void *third = k.make(40 * kMiB);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(advisedAt(wholePageAt(k.data(third), 0)), 0);
        k.drop(third);
    }
}

TEST(HugePageAdvice, SmallFreesAreNotCounted)
{
    waitUntilCold();
    ASSERT_EQ(warmFreedBytes(), 0u);
    {
        DataBuffer small;
        ASSERT_TRUE(small.ensureBuffer((unsigned)(4 * kMiB)));
        StringBuffer s;
        ASSERT_TRUE(s.expectNumBytes((unsigned)(4 * kMiB)));
    }
    EXPECT_EQ(warmFreedBytes(), 0u);
}

// Prefaulting makes pages present (the kernel's count: mincore) and leaves the bytes as they
// are: those written before stay, the others read zero.
TEST(HugePageAdvice, PrefaultingMakesPagesPresentAndKeepsTheBytes)
{
    const size_t kSize = 8 * kMiB, kPage = 4096;
    void *m = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    unsigned char *p = (unsigned char *)m;
    for (size_t i = 0; i < kSize / 2; i += kPage)
        p[i] = (unsigned char)(i / kPage + 1);
    prefaultForWrite(p + 1, kSize - 2);  // an unaligned range takes every page it touches
    unsigned char present[kSize / kPage];
    ASSERT_EQ(mincore(p, kSize, present), 0);
    size_t n = 0;
    for (size_t i = 0; i < kSize / kPage; i++)
        n += present[i] & 1;
    EXPECT_EQ(n, kSize / kPage);
    for (size_t i = 0; i < kSize; i += kPage)
        ASSERT_EQ(p[i], i < kSize / 2 ? (unsigned char)(i / kPage + 1) : 0) << "byte " << i;
    munmap(m, kSize);
}
