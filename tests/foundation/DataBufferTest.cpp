// DataBuffer storage, ownership, growth and editing.
#include "foundation/DataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using velmora::DataBuffer;
using velmora::DataBufferMemHook;

namespace {

std::string str(const DataBuffer &db)
{
    // Built from pointer and size, so zeros inside the buffer survive and take part in
    // comparisons.
    return std::string(reinterpret_cast<const char *>(db.getData2()), db.getSize());
}

void setStr(DataBuffer &db, const std::string &s)
{
    // clear keeps an owned block, so capacity from earlier use carries over; tests that depend on
    // exact capacity use makeFull instead. A failed ASSERT here leaves only this helper, and the
    // calling test goes on.
    db.clear();
    ASSERT_TRUE(db.append(s.data(), (unsigned)s.size()));
}

// A buffer of exactly `size` bytes (all 'x') in a block of exactly `size` bytes.
void makeFull(DataBuffer &db, unsigned size)
{
    // The old block has to go first, since ensureBuffer would be satisfied with a larger one. With
    // size equal to capacity, the next added byte must trigger growth, which the growth and
    // aliasing tests rely on.
    db.clearWithDeallocate();
    if (size == 0)
        return;
    ASSERT_TRUE(db.ensureBuffer(size));
    ASSERT_TRUE(db.appendCharN('x', size));
    ASSERT_EQ(db.getBufSize(), size);
    ASSERT_EQ(db.getSize(), size);
}

// Counts allocations and frees, poisons fresh blocks, can refuse allocations above a limit and
// records, for every freed block, whether it still held a marker byte.
class RecordingHook : public DataBufferMemHook {
public:
    explicit RecordingHook(unsigned char marker = 0x5A) : m_marker(marker)
    {
        // The hook is global to all buffers, so only one of these may be alive at a time. Buffers
        // whose frees should be counted must be destroyed before it, hence the inner scopes in the
        // tests.
        DataBuffer::setMemHook(this);
    }
    ~RecordingHook() override { DataBuffer::setMemHook(nullptr); }

    bool permitAlloc(unsigned n) override
    {
        // Counts refused requests as well, so m_asked can exceed m_allocs. The limit is inclusive.
        ++m_asked;
        return n <= m_limit;
    }
    void blockAllocated(unsigned char *p, unsigned n) override
    {
        ++m_allocs;
        // The fill differs from the default marker 0x5A, so bytes never written in a fresh block
        // are not mistaken for leftover secrets.
        memset(p, 0xCD, n);
        m_live[p] = n;
    }
    void blockFreeing(unsigned char *p, unsigned capacity) override
    {
        ++m_frees;
        bool marked = false;
        // Looks at the full capacity, because bytes cut off by shortening or clearing are still in
        // the block beyond the current size.
        for (unsigned i = 0; i < capacity; ++i)
            if (p[i] == m_marker)
                marked = true;
        if (marked)
            ++m_freedWithMarker;
        // Blocks that a buffer adopted were never entered here, and erasing them does nothing.
        // Whatever remains in the map at the end was allocated but not freed.
        m_live.erase(p);
    }

    unsigned char m_marker;
    unsigned m_limit = 0xFFFFFFFFu;
    int m_asked = 0;
    int m_allocs = 0;
    int m_frees = 0;
    int m_freedWithMarker = 0;
    std::map<unsigned char *, unsigned> m_live;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Growth figures

TEST(DataBufferGrowth, SingleByteAppendsFollowTheSmallStepTable)
{
    struct Row { unsigned size; unsigned cap; };
    // The step added to a full buffer depends on its size: 64 up to 63 bytes, 256 up to 255, 1,024
    // up to 1,023, then 10,000. So size 64 gives 64 + 256 = 320, and 1,024 gives 11,024.
    const Row rows[] = {
        {0, 64},      {10, 74},     {63, 127},    {64, 320},    {255, 511},
        {256, 1280},  {1023, 2047}, {1024, 11024}, {5000, 15000},
        // Large buffers take the bulk step, so byte-at-a-time building stays linear.
        {99999, 109999}, {100000, 200000}, {1000000, 2000000},
    };
    for (const Row &r : rows) {
        DataBuffer db;
        makeFull(db, r.size);
        ASSERT_TRUE(db.appendChar('y'));
        EXPECT_EQ(db.getBufSize(), r.cap) << "size " << r.size;
        EXPECT_EQ(db.getSize(), r.size + 1);
        EXPECT_EQ(db.lastByte(), 'y');
    }
    // Two bytes at once follow the same rule; push_back is appendChar.
    DataBuffer db;
    // The step is chosen from the size before the append: 255 is still in the 256 band, so 255 +
    // 256 = 511.
    makeFull(db, 255);
    ASSERT_TRUE(db.appendChar2('a', 'b'));
    EXPECT_EQ(db.getBufSize(), 511u);
    DataBuffer pb;
    ASSERT_TRUE(pb.push_back(7));
    EXPECT_EQ(pb.getBufSize(), 64u);
}

TEST(DataBufferGrowth, BulkAppendsFollowTheStepTable)
{
    struct Row { unsigned size; unsigned n; unsigned cap; };
    // The new capacity is the size plus the larger of the step and n. From empty, 10 bytes take
    // the 20,000 step, while 30,000 bytes get exactly 30,000. At 60,000 the step is 50,000, so
    // adding 70,000 gives 130,000.
    const Row rows[] = {
        {0, 10, 20000},
        {0, 30000, 30000},
        {49999, 1, 69999},
        {60000, 1, 110000},
        {60000, 70000, 130000},
        {100000, 1, 200000},
        {999999, 1, 1099999},
        {1000000, 1, 2000000},
        {2000000, 1, 4000000},
        {3000000, 1, 6000000},
        {4000000, 1, 8000000},
        {7999999, 1, 11999999},
        {8000000, 1, 16000000},
        // From 12 MB on the capacity doubles to a power of two (geometric growth).
        {12000000, 1, 1u << 25},
        {23999999, 1, 1u << 26},
        {30000000, 1, 1u << 26},
        {1u << 25, 1, 1u << 26},
    };
    const unsigned char one = 'z';
    for (const Row &r : rows) {
        DataBuffer db;
        makeFull(db, r.size);
        std::vector<unsigned char> src(r.n, one);
        ASSERT_TRUE(db.append(src.data(), r.n));
        EXPECT_EQ(db.getBufSize(), r.cap) << "size " << r.size << " n " << r.n;
        EXPECT_EQ(db.getSize(), r.size + r.n);
    }
}

TEST(DataBufferGrowth, LargeGrowthIsGeometric)
{
    // Reallocations needed to grow to 4 GB one byte past capacity at a time: a linear step of
    // 12 MB would need more than 300.
    unsigned long long cap = 0;
    int steps = 0;
    while (cap < 0xF0000000ull) {
        unsigned long long size = cap;
        // bulkStep is pure arithmetic, so growth up to 4 GB can be simulated without allocating.
        // cap is 64 bits wide so that adding the step cannot wrap.
        unsigned long long inc = DataBuffer::bulkStep((unsigned)size);
        // Keeps the loop moving if a step were ever zero; the step count would then fail the test
        // instead of hanging it.
        if (inc < 1)
            inc = 1;
        cap = size + inc;
        ++steps;
    }
    EXPECT_LT(steps, 30);
    EXPECT_EQ(DataBuffer::bulkStep(0), 20000u);
    // From 12 MB on: to the power of two at or above twice the size, capped at 32 bits.
    EXPECT_EQ(DataBuffer::bulkStep(12000000), (1u << 25) - 12000000u);
    EXPECT_EQ(DataBuffer::bulkStep(100000000), (1u << 28) - 100000000u);
    EXPECT_EQ(DataBuffer::bulkStep(1u << 28), 1u << 28);
    // Twice this size no longer fits in 32 bits, so the target becomes 0xFFFFFFFF and the step is
    // whatever is left to reach it. The same holds for 0xF0000000.
    EXPECT_EQ(DataBuffer::bulkStep(0x80000000u), 0x7FFFFFFFu);
    EXPECT_EQ(DataBuffer::bulkStep(0xF0000000u), 0x0FFFFFFFu);
}

TEST(DataBufferGrowth, AppendCharNAddsTenThousandSpare)
{
    DataBuffer db;
    ASSERT_TRUE(db.appendCharN('a', 5));
    // The capacity is the needed size plus 10,000, here 5 + 10,000, not a figure from the step
    // tables.
    EXPECT_EQ(db.getBufSize(), 10005u);
    EXPECT_EQ(str(db), "aaaaa");
    ASSERT_TRUE(db.appendCharN('b', 0));
    EXPECT_EQ(db.getSize(), 5u);
}

TEST(DataBufferGrowth, FailedLargeAllocationFallsBackToNeedPlus400)
{
    RecordingHook hook;
    // The first attempt asks for 20,000 bytes and is refused; the second asks for 10 + 400 = 410,
    // which is within the limit.
    hook.m_limit = 1000;
    DataBuffer db;
    ASSERT_TRUE(db.append("0123456789", 10));
    EXPECT_EQ(db.getBufSize(), 410u);
    EXPECT_EQ(str(db), "0123456789");

    // When the step gives no more than need + 400, there is no second attempt.
    DataBuffer big;
    std::vector<unsigned char> src(2000, 1);
    // No block that can hold 2,000 bytes fits under the limit of 1,000, so the append fails and
    // the buffer stays without a block.
    EXPECT_FALSE(big.append(src.data(), 2000));
    EXPECT_EQ(big.getSize(), 0u);
    EXPECT_EQ(big.getData2(), nullptr);
}

TEST(DataBufferGrowth, AllocationFailureLeavesTheBufferUnchanged)
{
    DataBuffer db;
    ASSERT_TRUE(db.append("abc", 3));
    const unsigned char *before = db.getData2();
    unsigned cap = db.getBufSize();
    {
        // Installed after the first block exists, so that only growth is refused. Each call below
        // needs more than cap bytes: for example 3 + 20,000 does not fit in the 20,000 the first
        // append reserved.
        RecordingHook hook;
        hook.m_limit = 0;
        std::vector<unsigned char> src(cap, 'q');
        EXPECT_FALSE(db.append(src.data(), cap));
        EXPECT_FALSE(db.appendCharN('q', cap));
        EXPECT_FALSE(db.ensureBuffer(cap + 1));
        EXPECT_FALSE(db.reallocate(cap + 1));
        EXPECT_EQ(db.getAppendPtr(cap), nullptr);
    }
    EXPECT_EQ(db.getData2(), before);
    EXPECT_EQ(db.getBufSize(), cap);
    EXPECT_EQ(str(db), "abc");
}

TEST(DataBufferGrowth, SizeOverflowFailsWithoutTouchingMemory)
{
    static unsigned char small[16];
    DataBuffer db;
    // The size is 16 short of 2^32, so adding 20 would wrap to 4 in 32 bits. The sum has to be
    // checked before any copy; a wrapped value would look as if it fitted.
    db.borrowData(small, 0xFFFFFFF0u); // claims a huge size; never read here
    EXPECT_FALSE(db.append("0123456789abcdefghij", 20));
    EXPECT_FALSE(db.appendCharN('a', 20));
    EXPECT_EQ(db.getSize(), 0xFFFFFFF0u);
    db.clear();
    EXPECT_EQ(db.getData2(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Ownership

TEST(DataBufferOwnership, BorrowedBlockIsEditedInPlaceAndCopiedOnGrowth)
{
    RecordingHook hook;
    unsigned char foreign[10];
    memcpy(foreign, "abcabcabca", 10);
    {
        DataBuffer db;
        // Borrowed memory stays the caller's: it does not count as heap use, edits that keep the
        // size write straight into it, and it must outlive the borrowing.
        db.borrowData(foreign, 10);
        EXPECT_TRUE(db.isBorrowed());
        EXPECT_EQ(db.heapUsage(), 0);
        db.replaceChar('a', 'x');
        EXPECT_EQ(db.getData2(), foreign);
        EXPECT_EQ(memcmp(foreign, "xbcxbcxbcx", 10), 0);

        // The block is full at 10 bytes, so growth makes an owned one of 10 + 64 = 74. From here
        // on the buffer's changes no longer reach the caller's array.
        ASSERT_TRUE(db.appendChar('!'));
        EXPECT_NE(db.getData2(), foreign);
        EXPECT_FALSE(db.isBorrowed());
        EXPECT_EQ(db.getBufSize(), 74u);
        EXPECT_EQ(str(db), "xbcxbcxbcx!");
        EXPECT_EQ(memcmp(foreign, "xbcxbcxbcx", 10), 0);
        EXPECT_EQ(hook.m_allocs, 1);
    }
    // Only the new block was freed (freeing the stack array would also trip ASan).
    EXPECT_EQ(hook.m_frees, 1);
    EXPECT_TRUE(hook.m_live.empty());
}

TEST(DataBufferOwnership, ClearForgetsABorrowedBlock)
{
    unsigned char foreign[4] = {1, 2, 3, 4};
    DataBuffer db;
    db.borrowData(foreign, 4);
    db.clear();
    EXPECT_EQ(db.getData2(), nullptr);
    EXPECT_EQ(db.getBufSize(), 0u);
    EXPECT_FALSE(db.isBorrowed());
    // Borrowed again because the first clear already dropped it. clear keeps an owned block for
    // reuse but lets go of a borrowed one, so here both clears end the same way.
    db.borrowData(foreign, 4);
    db.clearWithDeallocate();
    EXPECT_EQ(db.getData2(), nullptr);
    EXPECT_FALSE(db.isBorrowed());
}

TEST(DataBufferOwnership, TakeAdoptsWithoutCopyingAndRemoveHandsBack)
{
    RecordingHook hook;
    // Allocated with new[] because ownership passes to the buffer. No allocation is reported to
    // the hook, since the block did not come from the buffer's own growth.
    unsigned char *p = new unsigned char[8];
    memcpy(p, "12345678", 8);
    DataBuffer db;
    db.takeData(p, 8);
    EXPECT_EQ(db.getData2(), p);
    EXPECT_EQ(db.getBufSize(), 8u);
    EXPECT_FALSE(db.isBorrowed());
    EXPECT_EQ(hook.m_allocs, 0);

    // Ownership returns to the caller, who must now release the block with delete[]; the buffer is
    // left empty.
    unsigned char *back = db.removeData();
    EXPECT_EQ(back, p);
    EXPECT_EQ(db.getData2(), nullptr);
    EXPECT_EQ(db.getSize(), 0u);
    delete[] back;

    unsigned char *q = new unsigned char[16];
    // This form separates the bytes in use from the block size: 5 used of 16.
    db.takeData2(q, 5, 16);
    EXPECT_EQ(db.getSize(), 5u);
    EXPECT_EQ(db.getBufSize(), 16u);
    // Forgets the block without freeing it, so the test must delete q itself. That is why the hook
    // reports no frees at all.
    db.dropData();
    EXPECT_EQ(db.getData2(), nullptr);
    delete[] q;
    EXPECT_EQ(hook.m_frees, 0);
}

TEST(DataBufferOwnership, MoveBetweenBuffersNeverCopies)
{
    RecordingHook hook;
    DataBuffer a, b;
    setStr(a, "hello");
    const unsigned char *blk = a.getData2();
    // setStr has already allocated for a, so the count is noted here and the move is compared with
    // it.
    int allocs = hook.m_allocs;
    b.takeData(a);
    EXPECT_EQ(b.getData2(), blk);
    EXPECT_EQ(str(b), "hello");
    EXPECT_EQ(a.getData2(), nullptr);
    EXPECT_EQ(a.getSize(), 0u);
    EXPECT_EQ(hook.m_allocs, allocs);

    // An empty source: the destination is only cleared, the source keeps its block.
    DataBuffer empty;
    // Gives the source a block but no bytes. takeData looks at the size, so nothing is transferred
    // and both buffers keep their own blocks.
    ASSERT_TRUE(empty.ensureBuffer(32));
    const unsigned char *emptyBlk = empty.getData2();
    b.takeData(empty);
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_EQ(b.getData2(), blk); // own block kept by clear
    EXPECT_EQ(empty.getData2(), emptyBlk);

    b.takeDataPtr(nullptr);
    EXPECT_EQ(b.getSize(), 0u);
}

TEST(DataBufferOwnership, TakeKeepingBlockGivesTheSourceOurFormerBlock)
{
    DataBuffer dst, src;
    setStr(dst, "old");
    setStr(src, "new data");
    const unsigned char *dstBlk = dst.getData2();
    const unsigned char *srcBlk = src.getData2();
    unsigned dstCap = dst.getBufSize();
    // The blocks change places: dst gets the data, and src gets dst's old block with size 0 and
    // its full capacity, so a source that is refilled repeatedly need not allocate each time.
    dst.takeData_kb(src);
    EXPECT_EQ(dst.getData2(), srcBlk);
    EXPECT_EQ(str(dst), "new data");
    EXPECT_EQ(src.getData2(), dstBlk);
    EXPECT_EQ(src.getSize(), 0u);
    EXPECT_EQ(src.getBufSize(), dstCap);

    // A borrowed former block is not handed on.
    unsigned char foreign[3] = {1, 2, 3};
    DataBuffer d2, s2;
    d2.borrowData(foreign, 3);
    setStr(s2, "x");
    // The old block belongs to someone else, so the source ends with no block instead of a pointer
    // it does not own.
    d2.takeData_kb(s2);
    EXPECT_EQ(s2.getData2(), nullptr);
    EXPECT_EQ(str(d2), "x");
}

TEST(DataBufferOwnership, SwapExchangesEverythingIncludingTheWipeFlag)
{
    unsigned char foreign[2] = {'f', 'g'};
    DataBuffer a, b;
    setStr(a, "abc");
    a.m_secure = true;
    b.borrowData(foreign, 2);
    const unsigned char *ablk = a.getData2();
    // The wipe flag travels with the block. If it stayed behind, the secret would sit in a buffer
    // that frees it without wiping.
    a.swapData(b);
    EXPECT_EQ(a.getData2(), foreign);
    EXPECT_TRUE(a.isBorrowed());
    EXPECT_FALSE(a.m_secure);
    EXPECT_EQ(b.getData2(), ablk);
    EXPECT_TRUE(b.m_secure);
    EXPECT_EQ(str(b), "abc");
}

TEST(DataBufferOwnership, CopiesAreIndependent)
{
    DataBuffer a;
    // Reserved first so that capacity and size differ: clear keeps the block, and the 7 bytes
    // stored next fit in it. The copies can then be checked for taking over the capacity of 100.
    ASSERT_TRUE(a.ensureBuffer(100));
    setStr(a, "copy me");
    a.m_secure = true;
    DataBuffer b(a);
    EXPECT_EQ(str(b), "copy me");
    EXPECT_EQ(b.getBufSize(), 100u);
    EXPECT_TRUE(b.m_secure);
    EXPECT_NE(b.getData2(), a.getData2());

    DataBuffer c;
    ASSERT_TRUE(c.copy(a));
    EXPECT_EQ(str(c), "copy me");
    EXPECT_EQ(c.getBufSize(), 100u);
    // copy carries over contents and capacity but not the wipe flag, unlike the copy constructor
    // above. A caller copying secrets this way must set the flag on the destination.
    EXPECT_FALSE(c.m_secure);
    ASSERT_TRUE(c.copy(c));
    EXPECT_EQ(str(c), "copy me");

    // copyData sizes the block exactly: the earlier capacity of 100 becomes 3, so the next append
    // has to grow.
    ASSERT_TRUE(c.copyData("xyz", 3));
    EXPECT_EQ(c.getBufSize(), 3u);
    EXPECT_EQ(str(c), "xyz");

    DataBuffer empty;
    DataBuffer d(empty);
    EXPECT_EQ(d.getData2(), nullptr);

    DataBuffer *h = DataBuffer::createNewObject();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->checkValidityDb());
    delete h;
}

TEST(DataBufferOwnership, PrepForStringTakeLeavesOneTerminatingNul)
{
    struct Row { std::string in; std::string out; };
    // A run of zeros at the end shrinks to one, a missing terminator is added, and zeros inside
    // the data stay. An empty buffer gains a single zero.
    const Row rows[] = {
        {std::string("ab\0\0\0", 5), std::string("ab\0", 3)},
        {"ab", std::string("ab\0", 3)},
        {"", std::string("\0", 1)},
        {std::string("\0\0", 2), std::string("\0", 1)},
        {std::string("a\0b", 3), std::string("a\0b\0", 4)},
    };
    for (const Row &r : rows) {
        DataBuffer db;
        // Skipping the call for the empty row leaves the buffer without any block, so preparing it
        // has to allocate one.
        if (!r.in.empty())
            setStr(db, r.in);
        ASSERT_TRUE(db.prepForSbTake());
        EXPECT_EQ(str(db), r.out);
    }
}

// ---------------------------------------------------------------------------------------------
// Wipe on free

TEST(DataBufferWipe, SecureBuffersAreZeroedBeforeEveryFree)
{
    RecordingHook hook(0x5A);
    {
        DataBuffer db;
        db.m_secure = true;
        std::vector<unsigned char> secret(1000, 0x5A);
        // Many reallocations: single bytes, then bulk.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(db.appendChar(0x5A));
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(db.append(secret.data(), (unsigned)secret.size()));
        // From here on each call may move the data to another block: inserting, prepending,
        // reserving, shrinking and an explicit resize. Each such move must wipe the block it
        // leaves.
        ASSERT_TRUE(db.insertAt(5, secret.data(), 100));
        ASSERT_TRUE(db.prepend(secret.data(), 1000));
        ASSERT_TRUE(db.ensureBuffer(db.getSize() + 50000));
        db.minimizeMemoryUsage();
        ASSERT_TRUE(db.reallocate(db.getSize() + 100000));
        // Bytes cut off the size are wiped too when the block goes.
        db.shorten(1000);
        db.removeHead(10);
        EXPECT_GT(hook.m_frees, 5);
    }
    {
        DataBuffer db;
        db.m_secure = true;
        ASSERT_TRUE(db.append("\x5A\x5A\x5A", 3));
        db.clear(); // keeps the block: wiped when destroyed
    }
    {
        DataBuffer db;
        db.m_secure = true;
        ASSERT_TRUE(db.append("\x5A\x5A", 2));
        ASSERT_TRUE(db.copyData("other", 5));
        ASSERT_TRUE(db.append("\x5A", 1));
        db.clearWithDeallocate();
        ASSERT_TRUE(db.append("\x5A", 1));
        // Allocated by the test, not by the buffer. It is filled with the marker only after being
        // handed over, and the next append outgrows its 4 bytes, so an adopted block must be wiped
        // like any other.
        unsigned char *adopted = new unsigned char[4];
        db.takeData(adopted, 4); // frees the previous block
        memset(adopted, 0x5A, 4);
        ASSERT_TRUE(db.append("\x5A\x5A\x5A\x5A\x5A\x5A", 6));
        // The result is built in a new block. The old one holds 4 + 6 = 10 marker bytes, which
        // explains the count, and must be wiped when it goes.
        ASSERT_EQ(db.replaceAllOccurances((const unsigned char *)"\x5A", 1,
                                          (const unsigned char *)"\x5A\x5A", 2),
                  10u);
    }
    EXPECT_GT(hook.m_frees, 10);
    EXPECT_EQ(hook.m_freedWithMarker, 0);
    EXPECT_TRUE(hook.m_live.empty());
}

TEST(DataBufferWipe, MovedSecretsStayWipedOnFree)
{
    RecordingHook hook(0x5A);
    {
        DataBuffer secret, plain;
        secret.m_secure = true;
        ASSERT_TRUE(secret.append("\x5A\x5A\x5A", 3));
        plain.takeData(secret);
        // The destination was not secure before the move. It has to become so, or the secret would
        // be freed in plain form at the end of this scope.
        EXPECT_TRUE(plain.m_secure);
    }
    {
        DataBuffer secret, plain;
        secret.m_secure = true;
        ASSERT_TRUE(secret.append("\x5A\x5A", 2));
        ASSERT_TRUE(plain.append("p", 1));
        // plain gets secret's former block; secret gets plain's former block back.
        secret.takeData_kb(plain);
        // plain is not secure in this scope, so its block keeps this byte when freed.
        ASSERT_TRUE(plain.append("\x5A", 1));
    }
    // The hook counts blocks, not bytes. The one counted is plain's in the second scope; the first
    // scope must add none.
    EXPECT_EQ(hook.m_freedWithMarker, 1); // only the non-secure buffer's own marker byte
}

TEST(DataBufferWipe, PlainBuffersAreNotWipedAndTheHookSeesIt)
{
    RecordingHook hook(0x5A);
    {
        DataBuffer db;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(db.appendChar(0x5A));
    }
    // One hundred single bytes use two blocks, 64 and then 64 + 256 = 320: the first is freed on
    // growth, the second by the destructor. Both still show the marker, which proves that the hook
    // would notice a missed wipe in the tests above.
    EXPECT_EQ(hook.m_frees, 2);
    EXPECT_EQ(hook.m_freedWithMarker, 2);
}

TEST(DataBufferWipe, SecureClearZeroesBytesInUse)
{
    DataBuffer db;
    setStr(db, "secret");
    // The pointer remains valid after secureClear because the block is kept, so the zeroed bytes
    // can be read directly. The buffer is not marked secure here: the wipe comes from the call
    // itself.
    unsigned char *p = db.getData2();
    db.secureClear();
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(db.getData2(), p);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p[i], 0);
    setStr(db, "again");
    db.secureClearWithDeallocate();
    EXPECT_EQ(db.getData2(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Self-append and aliasing

TEST(DataBufferAliasing, AppendingOwnBytesWorksWithAndWithoutGrowth)
{
    DataBuffer db;
    makeFull(db, 5); // full: the next append must grow and free the old block
    // The source points into the block being replaced, so its bytes must be copied before the old
    // block is freed.
    ASSERT_TRUE(db.append(db.getData2(), db.getSize()));
    EXPECT_EQ(str(db), "xxxxxxxxxx");

    setStr(db, "abc");
    ASSERT_TRUE(db.append(db)); // room to spare, no growth
    EXPECT_EQ(str(db), "abcabc");

    makeFull(db, 4);
    db.getData2()[0] = 'a';
    ASSERT_TRUE(db.appendRange(db, 0, 2));
    EXPECT_EQ(str(db), "axxxax");

    makeFull(db, 3);
    // The bytes "1xx" are appended backwards as "xx1". Reading must stop at the original three
    // bytes and not run on into what is being written.
    db.getData2()[0] = '1';
    ASSERT_TRUE(db.appendReverse(db.getData2(), 3, true));
    EXPECT_EQ(str(db), "1xxxx1");

    makeFull(db, 3);
    db.getData2()[0] = 'p';
    // Making room at the front shifts the very bytes that are being prepended, so the source has
    // to be located again or saved first.
    ASSERT_TRUE(db.prepend(db.getData2(), 3));
    EXPECT_EQ(str(db), "pxxpxx");
    ASSERT_TRUE(db.prepend(db.getData2() + 3, 3)); // fits, no growth
    EXPECT_EQ(str(db), "pxxpxxpxx");

    setStr(db, "0123456789");
    // The source "567" lies behind the insertion point and moves by three while the gap opens. A
    // plain copy from the old address would pick up the wrong bytes.
    ASSERT_TRUE(db.insertAt(2, db.getData2() + 5, 3));
    EXPECT_EQ(str(db), "0156723456789");

    setStr(db, "keep");
    ASSERT_TRUE(db.copyData(db.getData2() + 1, 2));
    EXPECT_EQ(str(db), "ee");

    makeFull(db, 2);
    db.getData2()[1] = 0;
    // Skipping applies to the incoming bytes only: the zero already in the buffer stays, and just
    // the 'x' is added.
    ASSERT_TRUE(db.appendSkipNulls(db.getData2(), 2));
    EXPECT_EQ(str(db), std::string("x\0x", 3));

    setStr(db, "aXa");
    // Both pattern and replacement point into the buffer being changed, so their bytes must stay
    // readable until the last match is done.
    EXPECT_EQ(db.replaceAllOccurances(db.getData2(), 1, db.getData2() + 1, 1), 2u);
    EXPECT_EQ(str(db), "XXX");

    DataBuffer a;
    setStr(a, "AB");
    DataBuffer k;
    setStr(k, "  ");
    // The output is also the first operand. Each space is 0x20, which flips the case bit, so "AB"
    // becomes "ab".
    ASSERT_TRUE(a.exclusiveOr(a, k));
    EXPECT_EQ(str(a), "ab");
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST(DataBufferEdit, AppendFamily)
{
    DataBuffer db;
    // A null source or a zero length counts as success and does nothing: not even a first block is
    // allocated.
    EXPECT_TRUE(db.append(nullptr, 5));
    EXPECT_TRUE(db.append("x", 0));
    EXPECT_TRUE(db.appendStr(nullptr));
    EXPECT_EQ(db.getData2(), nullptr);
    ASSERT_TRUE(db.appendStr("ab"));
    ASSERT_TRUE(db.appendSkipNulls((const unsigned char *)"c\0d\0", 4));
    // The last argument turns the reversal on: "123" arrives as "321", while "45" below, with
    // false, goes in unchanged.
    ASSERT_TRUE(db.appendReverse("123", 3, true));
    ASSERT_TRUE(db.appendReverse("45", 2, false));
    ASSERT_TRUE(db.appendUtf16_le((const unsigned char *)"z\0", 2));
    EXPECT_EQ(str(db), std::string("abcd32145z\0", 11));

    DataBuffer src;
    setStr(src, "0123456789");
    DataBuffer r;
    // A start at the end of the source fails, but a range that merely runs past it is cut short: 7
    // with 100 gives three bytes. appendRange2 is strict and rejects 7 + 4 because it exceeds 10.
    EXPECT_FALSE(r.appendRange(src, 10, 1));
    ASSERT_TRUE(r.appendRange(src, 7, 100));
    EXPECT_EQ(str(r), "789");
    EXPECT_FALSE(r.appendRange2(src, 7, 4));
    ASSERT_TRUE(r.appendRange2(src, 0, 2));
    EXPECT_EQ(str(r), "78901");
}

TEST(DataBufferEdit, NullTerminatedWideUnits)
{
    DataBuffer db;
    // The second and third bytes are both zero but belong to different units. The end must be
    // sought in whole pairs, so the copy runs through the pair at offset 4 and includes it: 6
    // bytes.
    const unsigned char u16[] = {'a', 0, 0, 'b', 0, 0, 'x', 'x'};
    ASSERT_TRUE(db.appendNullTerminatedUtf16_xe(u16));
    EXPECT_EQ(str(db), std::string("a\0\0b\0\0", 6));
    db.clear();
    // A null source is treated as an empty string: the terminator alone is written, two bytes here
    // and four in the 32-bit form.
    ASSERT_TRUE(db.appendNullTerminatedUtf16_xe(nullptr));
    EXPECT_EQ(str(db), std::string("\0\0", 2));
    db.clear();
    const unsigned char u32[] = {'a', 0, 0, 0, 0, 0, 0, 0, 'x'};
    ASSERT_TRUE(db.appendNullTerminatedUtf32_xe(u32));
    EXPECT_EQ(db.getSize(), 8u);
    db.clear();
    ASSERT_TRUE(db.appendNullTerminatedUtf32_xe(nullptr));
    EXPECT_EQ(str(db), std::string(4, '\0'));
}

TEST(DataBufferEdit, PrependAndInsert)
{
    DataBuffer db;
    ASSERT_TRUE(db.prepend("tail", 4));
    EXPECT_EQ(db.getBufSize(), 4u); // exact growth
    ASSERT_TRUE(db.prepend("head-", 5));
    EXPECT_EQ(db.getBufSize(), 9u);
    EXPECT_EQ(str(db), "head-tail");
    ASSERT_TRUE(db.insertAt(4, "!!", 2));
    EXPECT_EQ(str(db), "head!!-tail");
    ASSERT_TRUE(db.insertAt(0, "<", 1));
    // A position beyond the end is taken as the end, so this adds the final character instead of
    // failing.
    ASSERT_TRUE(db.insertAt(1000, ">", 1));
    EXPECT_EQ(str(db), "<head!!-tail>");
}

TEST(DataBufferEdit, RemoveChunkCases)
{
    struct Row { int start; int n; bool ok; const char *out; };
    // Only a negative start is an error. A start past the end, or a count of zero or less,
    // succeeds without change, and a count that reaches too far is cut at the end.
    const Row rows[] = {
        {2, 100, true, "01"},
        {20, 5, true, "0123456789"},
        {-1, 2, false, "0123456789"},
        {3, 0, true, "0123456789"},
        {3, -4, true, "0123456789"},
        {3, 2, true, "01256789"},
        {0, 10, true, ""},
        {9, 1, true, "012345678"},
    };
    for (const Row &r : rows) {
        DataBuffer db;
        setStr(db, "0123456789");
        EXPECT_EQ(db.removeChunk(r.start, r.n), r.ok) << r.start << "," << r.n;
        EXPECT_EQ(str(db), r.out) << r.start << "," << r.n;
    }
}

TEST(DataBufferEdit, SizingOperations)
{
    DataBuffer db;
    // Growing fills the new bytes with zeros, so no leftovers of the block become visible.
    ASSERT_TRUE(db.resize(5));
    EXPECT_EQ(str(db), std::string(5, '\0'));
    ASSERT_TRUE(db.resize(2));
    EXPECT_EQ(db.getSize(), 2u);

    setStr(db, "abcd");
    // Returns the size that remains, and shortening by more than is there stops at 0 instead of
    // wrapping.
    EXPECT_EQ(db.shorten(10), 0u);
    setStr(db, "abcd");
    EXPECT_EQ(db.shorten(1), 3u);

    setStr(db, "abcdef");
    db.removeHead(2);
    EXPECT_EQ(str(db), "cdef");
    // The argument is how many bytes at the end to keep, not how many to remove: "cdef" with 3
    // becomes "def".
    db.slideTailToFront(3);
    EXPECT_EQ(str(db), "def");
    db.slideTailToFront(3); // not below the size: nothing
    EXPECT_EQ(str(db), "def");
    db.removeHead(3);
    EXPECT_EQ(db.getSize(), 0u);

    DataBuffer ap;
    // Reserves room but leaves the size alone. The caller writes through the pointer and then
    // commits with addToSize; without that step the bytes would not count.
    unsigned char *w = ap.getAppendPtr(10);
    ASSERT_NE(w, nullptr);
    EXPECT_GE(ap.getBufSize(), 11u);
    memcpy(w, "0123456789", 10);
    EXPECT_TRUE(ap.addToSize(10));
    EXPECT_EQ(str(ap), "0123456789");
    // Ten bytes are in use, so adding the full capacity would pass the end of the block and is
    // refused. setDataSize_CAUTION below cuts an excessive size down to the capacity instead.
    EXPECT_FALSE(ap.addToSize(ap.getBufSize()));
    ap.setDataSize_CAUTION(0xFFFFFFFFu);
    EXPECT_EQ(ap.getSize(), ap.getBufSize());
    ap.setDataSize_CAUTION(3);
    EXPECT_EQ(str(ap), "012");

    DataBuffer s4;
    // An empty buffer still returns a usable pointer, because four bytes are allocated on demand
    // while the size stays 0. A second call reuses them.
    unsigned char *p4 = s4.getDataSafe4();
    ASSERT_NE(p4, nullptr);
    EXPECT_EQ(s4.getBufSize(), 4u);
    EXPECT_EQ(s4.getSize(), 0u);
    EXPECT_EQ(s4.getDataSafe4(), p4);

    DataBuffer m;
    setStr(m, "0123456789");
    EXPECT_EQ(m.getBufSize(), 20000u);
    // The argument is a threshold: a capacity of 20,000 is below 30,000 and is left alone. With
    // 100 the block shrinks to the 10 bytes in use plus 4.
    m.minimizeMemoryUsage2(30000);
    EXPECT_EQ(m.getBufSize(), 20000u);
    m.minimizeMemoryUsage2(100);
    EXPECT_EQ(m.getBufSize(), 14u);
    m.minimizeMemoryUsage();
    EXPECT_EQ(m.getBufSize(), 14u);
    EXPECT_FALSE(m.reallocate(5)); // below the size: refused
    EXPECT_FALSE(m.reallocate(0));
    EXPECT_EQ(str(m), "0123456789");
    EXPECT_TRUE(m.ensureBuffer(0));
    EXPECT_TRUE(m.ensureBuffer(14));
    // ensureBuffer grows to exactly the requested size, with no step added, so repeated small
    // requests would reallocate each time.
    EXPECT_TRUE(m.ensureBuffer(50));
    EXPECT_EQ(m.getBufSize(), 50u);
    EXPECT_EQ(m.memoryUsage(), (long long)sizeof(DataBuffer) + 50);

    // Zeroes the contents but keeps the size, unlike clear, so the ten bytes are still there as
    // zeros.
    m.clearBuffer();
    EXPECT_EQ(m.getSize(), 10u);
    EXPECT_EQ(str(m), std::string(10, '\0'));
}

TEST(DataBufferEdit, ReversingAndSwapping)
{
    struct Row { const char *in; const char *rev; const char *s21; const char *s4321; };
    // byteSwap21 exchanges pairs and leaves an odd last byte in place: "abc" gives "bac".
    // byteSwap4321 reverses groups of four and also reverses a shorter group at the end, so
    // "abcdefg" gives "dcba" and then "gfe".
    const Row rows[] = {
        {"", "", "", ""},
        {"a", "a", "a", "a"},
        {"ab", "ba", "ba", "ba"},
        {"abc", "cba", "bac", "cba"},
        {"abcd", "dcba", "badc", "dcba"},
        {"abcdef", "fedcba", "badcfe", "dcbafe"},
        {"abcdefg", "gfedcba", "badcfeg", "dcbagfe"},
        {"abcde", "edcba", "badce", "dcbae"},
    };
    for (const Row &r : rows) {
        DataBuffer a, b, c;
        setStr(a, r.in);
        setStr(b, r.in);
        setStr(c, r.in);
        a.reverseBytes();
        b.byteSwap21();
        c.byteSwap4321();
        EXPECT_EQ(str(a), r.rev) << r.in;
        EXPECT_EQ(str(b), r.s21) << r.in;
        EXPECT_EQ(str(c), r.s4321) << r.in;
    }
}

TEST(DataBufferEdit, ExclusiveOr)
{
    DataBuffer a, b, out;
    setStr(a, "\x0F\xF0\x55");
    setStr(b, "\xFF\xFF\x55");
    ASSERT_TRUE(out.exclusiveOr(a, b));
    // The last pair of equal bytes cancels to zero, so the expected value needs an explicit
    // length.
    EXPECT_EQ(str(out), std::string("\xF0\x0F\x00", 3));
    DataBuffer shortOne;
    setStr(shortOne, "x");
    // Operands of different length are refused instead of repeating the shorter one. Two empty
    // operands are fine and leave an empty result.
    EXPECT_FALSE(out.exclusiveOr(a, shortOne));
    DataBuffer e1, e2;
    ASSERT_TRUE(out.exclusiveOr(e1, e2));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(DataBufferEdit, ReplaceAllOccurrences)
{
    struct Row { const char *in; const char *pat; const char *rep; unsigned count; const char *out; };
    // Matches are taken from left to right without overlap: "aaaaa" holds "aa" at 0 and 2, and the
    // last byte remains. Inserted text is not searched again, or replacing "x" with "xx" would
    // never end.
    const Row rows[] = {
        {"aaaaa", "aa", "b", 2, "bba"},
        {"abcabc", "bc", "", 2, "aa"},
        {"abc", "x", "y", 0, "abc"},
        {"ab", "abc", "y", 0, "ab"},
        {"hello world", "o", "0000", 2, "hell0000 w0000rld"},
        {"xx", "x", "xx", 2, "xxxx"},
    };
    for (const Row &r : rows) {
        DataBuffer db;
        setStr(db, r.in);
        const unsigned char *before = db.getData2();
        unsigned n = db.replaceAllOccurances((const unsigned char *)r.pat, (unsigned)strlen(r.pat),
                                             (const unsigned char *)r.rep, (unsigned)strlen(r.rep));
        EXPECT_EQ(n, r.count) << r.in;
        EXPECT_EQ(str(db), r.out) << r.in;
        // With no match nothing is rebuilt, so pointers into the buffer stay valid; after a match
        // they must be fetched again.
        if (r.count == 0) {
            EXPECT_EQ(db.getData2(), before);
        }
    }
    DataBuffer db;
    EXPECT_EQ(db.replaceAllOccurances((const unsigned char *)"a", 1, nullptr, 0), 0u);
    setStr(db, "a");
    EXPECT_EQ(db.replaceAllOccurances(nullptr, 0, nullptr, 0), 0u);

    // A borrowed block is forgotten, never freed, when the result is built.
    unsigned char foreign[3] = {'a', 'b', 'a'};
    DataBuffer br;
    br.borrowData(foreign, 3);
    EXPECT_EQ(br.replaceAllOccurances((const unsigned char *)"a", 1, (const unsigned char *)"c", 1), 2u);
    EXPECT_EQ(str(br), "cbc");
    EXPECT_FALSE(br.isBorrowed());
    // The caller's array is unchanged, because the result goes to a new block. replaceChar
    // differs: it writes into borrowed memory.
    EXPECT_EQ(foreign[0], 'a');
}

// ---------------------------------------------------------------------------------------------
// Searching and comparing

TEST(DataBufferSearch, FindAndCompare)
{
    DataBuffer db, other, empty;
    setStr(db, "find the needle in the haystack");
    setStr(other, "find the needle in the haystack");
    EXPECT_TRUE(db.equals(other));
    EXPECT_TRUE(empty.equals(DataBuffer()));
    EXPECT_FALSE(db.equals(empty));
    // The lengths decide first: a null pointer with length 0 equals an empty buffer, and with
    // length 3 it simply differs.
    EXPECT_TRUE(empty.equals2(nullptr, 0));
    EXPECT_FALSE(empty.equals2(nullptr, 3));
    EXPECT_TRUE(db.equals2((const unsigned char *)"find the needle in the haystack", 31));

    EXPECT_EQ(db.findByte('n'), db.getData2() + 2);
    EXPECT_EQ(db.findByte('Z'), nullptr);
    EXPECT_TRUE(db.containsChar('y'));
    EXPECT_EQ(db.findBytes((const unsigned char *)"needle", 6), db.getData2() + 9);
    EXPECT_EQ(db.findBytes((const unsigned char *)"x", 0), db.getData2());
    EXPECT_EQ(db.findBytes((const unsigned char *)"x", -1), nullptr);
    std::string longer(40, 'f');
    EXPECT_EQ(db.findBytes((const unsigned char *)longer.data(), 40), nullptr);
    // Starts as true so that the failing search has to reset it. The returned 0 is also a possible
    // position, so only the flag tells whether there was a match.
    bool found = true;
    EXPECT_EQ(db.findBytesIdx((const unsigned char *)"zzz", 3, found), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(db.findBytesIdx((const unsigned char *)"the", 3, found), 5u);
    EXPECT_TRUE(found);

    EXPECT_TRUE(db.beginsWith((const unsigned char *)"find", 4));
    EXPECT_FALSE(db.beginsWith((const unsigned char *)"fine", 4));
    EXPECT_TRUE(db.beginsWith(nullptr, 0));
    // A zero-length prefix matches a buffer with data but not an empty one, so callers cannot
    // treat it as true in every case.
    EXPECT_FALSE(empty.beginsWith(nullptr, 0));
    EXPECT_TRUE(db.endsWithStr("stack"));
    EXPECT_TRUE(db.endsWithStr(""));
    EXPECT_FALSE(db.endsWithStr(nullptr));
    EXPECT_FALSE(db.endsWithStr("stick"));

    unsigned idx = 99;
    // The search starts at 6 and so skips the "the" at 5. A window of 0 means to the end, and idx
    // is counted from the start of the buffer, not from 6.
    EXPECT_TRUE(db.containsSubstring2("the", 6, 0, idx));
    EXPECT_EQ(idx, 19u);
    EXPECT_FALSE(db.containsSubstring2("the", 6, 15, idx)); // "the" at 19..21 is outside 6..20
    EXPECT_TRUE(db.containsSubstring2("the", 6, 16, idx));
    EXPECT_FALSE(db.containsSubstring2("the", 31, 0, idx));
    EXPECT_TRUE(db.containsSubstring("hay", 0));
    EXPECT_FALSE(db.containsSubstring("hay", 10));

    // A segment is cut at the end of the data: from 30 only one of 31 bytes is left. A requested
    // length of 0 means the whole rest, 31 - 10 = 21.
    EXPECT_EQ(db.calcSegmentSize(31, 5), 0u);
    EXPECT_EQ(db.calcSegmentSize(1, 5), 5u);
    EXPECT_EQ(db.calcSegmentSize(30, 5), 1u);
    EXPECT_EQ(db.calcSegmentSize(10, 0), 21u);

    // "ab" at the start is a partial match that fails on the third byte; the search must go on and
    // find the full match at 3.
    const unsigned char hay[] = "abcabd";
    EXPECT_EQ(DataBuffer::findBytes2(hay, 6, (const unsigned char *)"abd", 3), hay + 3);
    EXPECT_EQ(DataBuffer::findBytes2(hay, 6, (const unsigned char *)"abe", 3), nullptr);
    EXPECT_EQ(DataBuffer::findBytes2(hay, 2, (const unsigned char *)"abc", 3), nullptr);
}

TEST(DataBufferSearch, AccessorsStayInRange)
{
    DataBuffer db;
    // Out-of-range reads give 0 or a null pointer. A returned 0 can also be a real byte, so
    // callers that need to know must compare with the size.
    EXPECT_EQ(db.byteAt(0), 0);
    EXPECT_EQ(db.firstByte(), 0);
    EXPECT_EQ(db.lastByte(), 0);
    EXPECT_EQ(db.getDataAt2(0), nullptr);
    EXPECT_TRUE(db.empty());
    setStr(db, "xyz");
    EXPECT_EQ(db.byteAt(1), 'y');
    EXPECT_EQ(db.byteAt(3), 0);
    EXPECT_EQ(db.firstByte(), 'x');
    EXPECT_EQ(db.lastByte(), 'z');
    EXPECT_EQ(db.getDataAt2(2), db.getData2() + 2);
    EXPECT_EQ(db.getDataAt2(3), nullptr);
    // getBufAt is bounded by the capacity of 20,000, while getDataAt2 is bounded by the 3 bytes in
    // use, so the former can point at bytes that hold no data.
    EXPECT_EQ(db.getBufAt(19999), db.getData2() + 19999);
    EXPECT_EQ(db.getBufAt(20000), nullptr);
    EXPECT_EQ(db.heapUsage(), 20000);
}

// ---------------------------------------------------------------------------------------------
// Hand-over with StringBuffer

#include "foundation/StringBuffer.h"

TEST(DataBufferStrings, TakeStringMovesTheHeapBlock)
{
    velmora::StringBuffer sb;
    // Long enough that the string keeps its text in a heap block instead of inline, which is what
    // allows the block to be moved.
    std::string text(300, 'k');
    ASSERT_TRUE(sb.append(text.c_str()));
    // Pointer and capacity are noted before the move, because the string is reset by it.
    // Afterwards it must still be usable and return an empty text, not a null pointer.
    const char *blk = sb.getString();
    unsigned cap = sb.getCapacity();
    DataBuffer db;
    ASSERT_TRUE(db.takeString(sb));
    EXPECT_EQ(reinterpret_cast<const char *>(db.getData2()), blk);
    EXPECT_EQ(db.getSize(), 300u);
    EXPECT_EQ(db.getBufSize(), cap);
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_STREQ(sb.getString(), "");

    // An inline string arrives as a fresh copy.
    velmora::StringBuffer small("abc");
    ASSERT_TRUE(db.takeString(small));
    EXPECT_EQ(str(db), "abc");
    EXPECT_EQ(small.getSize(), 0u);

    // A secure string's bytes stay wiped-on-free.
    velmora::StringBuffer secret;
    secret.setSecureBuf(true);
    ASSERT_TRUE(secret.append("pw"));
    DataBuffer s2;
    ASSERT_TRUE(s2.takeString(secret));
    // The flag has to follow the bytes into the buffer, which from now on is the one that frees
    // them.
    EXPECT_TRUE(s2.m_secure);
}

TEST(DataBufferStrings, AppendStringBytes)
{
    velmora::StringBuffer sb;
    // The counted append puts a zero inside the string. Appending the string to the buffer must go
    // by its size, or everything after the zero would be lost.
    ASSERT_TRUE(sb.appendN("a\0b", 3));
    DataBuffer db;
    ASSERT_TRUE(db.append(sb));
    EXPECT_EQ(str(db), std::string("a\0b", 3));
    velmora::StringBuffer empty;
    ASSERT_TRUE(db.append(empty));
    EXPECT_EQ(db.getSize(), 3u);
}
