// Growth of the memory-buffer output under a long sequence of writes: the number of blocks
// it allocates and the bytes it copies from one block to the next (the capacity of every
// block freed while growing) stay bounded, with and without an announced final size. The
// counts come from the byte buffer's allocation hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/DataOutput.h"
#include "system/IoParams.h"
#include "system/OutputDataBuffer.h"

using namespace velmora;

namespace {

struct CountingHook : DataBufferMemHook {
    unsigned allocs = 0;
    unsigned long long freedBytes = 0;
    void blockAllocated(unsigned char *, unsigned) override { ++allocs; }
    void blockFreeing(unsigned char *, unsigned capacity) override { freedBytes += capacity; }
};

struct HookScope {
    CountingHook hook;
    HookScope() { DataBuffer::setMemHook(&hook); }
    ~HookScope() { DataBuffer::setMemHook(nullptr); }
};

} // namespace

TEST(OutputGrowth, LargeWriteSequenceCopiesBoundedBytes)
{
    // 160 MiB in 256 KiB writes: past the 99 MB mark where a shrinking growth factor
    // copied the data once per 1/32 of growth.
    const unsigned kPiece = 262144;
    const unsigned long long kTotal = 160ull << 20;
    std::vector<char> piece(kPiece, 'x');
    struct Case {
        const char *name;
        bool announce;
        unsigned maxAllocs;
        double maxCopiedPerByte;
    } cases[] = {
        // Factor 1.5 from the first write: about log1.5(640) blocks, about 2 bytes copied
        // per byte written.
        {"unknown size", false, 24, 2.5},
        // The announced end is reserved by the first write that needs room.
        {"announced size", true, 1, 0.0},
    };
    for (const Case &c : cases) {
        DataBuffer target;
        unsigned allocs = 0;
        unsigned long long copied = 0;
        {
            HookScope scope;
            OutputDataBuffer out(&target);
            if (c.announce)
                out.setExpectedEnd(kTotal);
            LogBase log;
            _vmIoParams io;
            for (unsigned long long done = 0; done < kTotal; done += kPiece)
                ASSERT_TRUE(out.writeBytes(piece.data(), kPiece, io, log)) << c.name;
            allocs = scope.hook.allocs;
            copied = scope.hook.freedBytes;
        }
        EXPECT_EQ(target.getSize(), kTotal) << c.name;
        EXPECT_LE(allocs, c.maxAllocs) << c.name;
        EXPECT_LE((double)copied, c.maxCopiedPerByte * (double)kTotal) << c.name;
        // Spare capacity stays below half the data.
        EXPECT_LE(target.getBufSize(), kTotal + kTotal / 2 + 16) << c.name;
    }
}

TEST(OutputGrowth, AnnouncedEndIsAHintOnly)
{
    // Writes past the announced end are taken; a reset forgets the announcement.
    DataBuffer target;
    OutputDataBuffer out(&target);
    out.setExpectedEnd(100);
    LogBase log;
    _vmIoParams io;
    std::string a(150, 'a');
    ASSERT_TRUE(out.writeBytes(a.data(), (unsigned)a.size(), io, log));
    EXPECT_EQ(target.getSize(), 150u);
    ASSERT_TRUE(out.resetOutput(log));
    DataBuffer fresh;
    out.setBuffer_BECAREFUL(&fresh);
    ASSERT_TRUE(out.writeBytes("xy", 2, io, log));
    EXPECT_EQ(fresh.getSize(), 2u);
    EXPECT_LT(fresh.getBufSize(), 100u);
}

TEST(OutputGrowth, InPlaceFillingCountsAsWritten)
{
    LogBase log;
    _vmIoParams io;
    DataBuffer target;
    target.appendStr("head");
    OutputDataBuffer out(&target);
    DataBuffer *t = out.appendTarget(5, log);
    ASSERT_EQ(t, &target);
    EXPECT_GE(target.getBufSize(), 4u + 5u);
    t->appendStr("12345");
    ASSERT_TRUE(out.commitAppended(5, io, log));
    EXPECT_EQ(out.getByteCount64(), 5);
    EXPECT_EQ(out.ftell64(), 9);
    ASSERT_TRUE(out.writeBytes("67", 2, io, log));
    EXPECT_EQ(std::string((const char *)target.getData2(), target.getSize()), "head1234567");

    // Where a write would not simply append in memory, the bytes must go through writeBytes.
    ASSERT_TRUE(out.fseekAbsolute64(1, log));
    EXPECT_EQ(out.appendTarget(3, log), nullptr) << "index inside the data";
    ASSERT_TRUE(out.seekToEnd(log));
    EXPECT_NE(out.appendTarget(3, log), nullptr);
    out.setReroute(32, "/nonexistent-dir/never-created");
    EXPECT_EQ(out.appendTarget(20, log), nullptr) << "a reroute is due";
    EXPECT_NE(out.appendTarget(2, log), nullptr) << "below the reroute limit";
}
