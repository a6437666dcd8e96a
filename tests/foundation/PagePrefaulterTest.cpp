// The prefault thread of large blocks, seen through the kernel's own account of which pages
// are present (mincore): it makes pages present ahead of the writer but never more than its
// lead ahead, it leaves every byte the writer wrote as written, and it ends at once when told,
// also while it waits for the writer. Also the memory output that uses it: a large block
// filled in place keeps every byte across its growth steps.
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/PagePrefaulter.h"
#include "system/IoParams.h"
#include "system/OutputDataBuffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace velmora;

namespace {

const size_t kMiB = (size_t)1 << 20;

// An anonymous mapping of its own, its pages present only where touched.
struct Mapping {
    explicit Mapping(size_t n) : size(n)
    {
        void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
#if defined(MADV_NOHUGEPAGE)
        if (base)
            madvise(base, n, MADV_NOHUGEPAGE);  // page counts in 4 KiB pages
#endif
    }
    ~Mapping()
    {
        if (base)
            munmap(base, size);
    }
    // Present pages of [from, to) (page-aligned offsets).
    size_t present(size_t from, size_t to) const
    {
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        const size_t pages = (to - from + page - 1) / page;
        std::unique_ptr<unsigned char[]> v(new unsigned char[pages ? pages : 1]);
        if (!pages || mincore(base + from, to - from, v.get()) != 0)
            return 0;
        size_t n = 0;
        for (size_t i = 0; i < pages; i++)
            n += v[i] & 1;
        return n * page;
    }
    unsigned char *base;
    size_t size;
};

unsigned char patternAt(size_t i) { return (unsigned char)((i * 2654435761u) >> 11); }

bool waitFor(const std::function<bool()> &done, int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(PagePrefaulter, StaysWithinItsLeadAndKeepsTheWritersBytes)
{
    const size_t kSize = 128 * kMiB;
    Mapping m(kSize);
    ASSERT_NE(m.base, nullptr);
    PagePrefaulter p;
    ASSERT_TRUE(p.start(m.base, 0, kSize));
    // Before the writer starts: pages ahead are made present, up to the lead and no further.
    ASSERT_TRUE(waitFor([&] { return m.present(0, kSize) >= PagePrefaulter::kLead; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(m.present(0, kSize), PagePrefaulter::kLead + PagePrefaulter::kStep);

    // The writer fills the block from the front in pieces; wherever it is, the thread is at
    // most a lead (and the step it is on) ahead of it.
    const size_t kPiece = 256 * 1024;
    for (size_t off = 0; off < kSize; off += kPiece) {
        for (size_t i = off; i < off + kPiece; i++)
            m.base[i] = patternAt(i);
        p.advance(off + kPiece);
        if ((off / kPiece) % 64 == 0) {
            EXPECT_LE(m.present(off + kPiece, kSize), PagePrefaulter::kLead + PagePrefaulter::kStep)
                << "writer at " << off;
        }
    }
    EXPECT_EQ(p.stop(), kSize);
    for (size_t i = 0; i < kSize; i += 4093)
        ASSERT_EQ(m.base[i], patternAt(i)) << "byte " << i;
}

TEST(PagePrefaulter, EndsAtOnceWhileWaitingAndWhenDestroyed)
{
    const size_t kSize = 96 * kMiB;
    Mapping m(kSize);
    ASSERT_NE(m.base, nullptr);
    {
        PagePrefaulter p;
        ASSERT_TRUE(p.start(m.base, 0, kSize));
        EXPECT_FALSE(p.start(m.base, 0, kSize));  // one thread at a time
        // It waits for the writer once it is a lead ahead; stop ends the wait.
        ASSERT_TRUE(waitFor([&] { return m.present(0, kSize) >= PagePrefaulter::kLead; }, 5000));
        auto t0 = std::chrono::steady_clock::now();
        const size_t reached = p.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_GE(reached, PagePrefaulter::kLead);
        EXPECT_LE(reached, PagePrefaulter::kLead + PagePrefaulter::kStep);
        EXPECT_FALSE(p.running());
        // Started again further on, and left running for the destructor to end.
        ASSERT_TRUE(p.start(m.base, 64 * kMiB, kSize));
    }
    // Nothing was written: the bytes of every page made present are zero.
    for (size_t i = 0; i < kSize; i += 4096)
        ASSERT_EQ(m.base[i], 0) << "byte " << i;
}

// A large body filled in place, without a size announced (the block grows by half each time
// it is full) and with one (the block goes to the size at once): every byte as written, and
// the appends go on across every move of the block.
TEST(OutputDataBufferPrefault, InPlaceFillKeepsEveryByteAcrossGrowth)
{
    for (bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "size announced" : "no size announced");
        const unsigned kTotal = (unsigned)(90 * kMiB) + 12345;
        DataBuffer target;
        LogNull log;
        _vmIoParams io(nullptr);
        {
            OutputDataBuffer out(&target);
            if (announced)
                out.setExpectedEnd(kTotal);
            unsigned done = 0;
            const unsigned kPiece = 262144;
            while (done < kTotal) {
                const unsigned n = kTotal - done < kPiece ? kTotal - done : kPiece;
                DataBuffer *t = out.appendTarget(n, log);
                ASSERT_NE(t, nullptr);
                ASSERT_EQ(t->getSize(), done);
                ASSERT_GE(t->getBufSize(), done + n);
                unsigned char *d = t->getData2() + done;
                for (unsigned i = 0; i < n; i++)
                    d[i] = patternAt(done + i);
                t->setDataSize_CAUTION(done + n);
                ASSERT_TRUE(out.commitAppended(n, io, log));
                done += n;
                // Now and then a piece through the copying path, as bytes already received are.
                if (done < kTotal && (done / kPiece) % 50 == 0) {
                    char piece[1000];
                    for (unsigned i = 0; i < sizeof piece; i++)
                        piece[i] = (char)patternAt(done + i);
                    const unsigned k = kTotal - done < sizeof piece ? kTotal - done : (unsigned)sizeof piece;
                    ASSERT_TRUE(out.writeBytes(piece, k, io, log));
                    done += k;
                }
            }
            out.endPrefault();
        }
        ASSERT_EQ(target.getSize(), kTotal);
        const unsigned char *d = target.getData2();
        for (unsigned i = 0; i < kTotal; i++)
            if (d[i] != patternAt(i))
                FAIL() << "byte " << i;
    }
}
