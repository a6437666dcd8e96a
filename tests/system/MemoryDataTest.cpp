// The memory-data block (memory and file modes) and its window source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StreamTestUtil.h"
#include "foundation/LogBase.h"
#include "system/MemDataSource.h"

using namespace velmora;
using namespace streamtest;

// Reads a memory-data block filled from memory and from a file, then streams parts of it through a
// window source that copies, seeks, rewinds and scans. The block must be set before a window is
// laid over it, and it has to stay alive while the source reads. Failures are checked both by
// result and by logged message.
TEST(MemoryData, MemoryModeReads)
{
    std::string data = randomBytes(100, 3);
    MemoryData md;
    // The string frees these bytes itself, so the block must not take them over.
    md.setOwnership2(false);
    md.setDataFromMemory2((unsigned char *)&data[0], 100);
    ErrLog log;
    EXPECT_EQ(md.getSize64(), 100);
    const unsigned char *p = md.getMemData64(10, 8, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, data.data() + 10, 8), 0);
    EXPECT_EQ(md.getMemData64(96, 8, log), nullptr);
    EXPECT_TRUE(log.has("Not enough bytes remaining to fulfill memory-data request."));
    EXPECT_EQ(md.getMemData64(100, 1, log), nullptr);
    EXPECT_TRUE(log.has("Address is beyond data length"));
    unsigned got = 0;
    // Unlike getMemData64, which refuses a range that runs past the end, this call gives what is
    // left: 100 - 95 = 5 bytes.
    ASSERT_NE(md.getMemDataZ64(95, 50, got, log), nullptr);
    EXPECT_EQ(got, 5u);
    unsigned v = 0;
    ASSERT_TRUE(md.getMemUint32(0, v, log));
    EXPECT_EQ(memcmp(&v, data.data(), 4), 0);
}

TEST(MemoryData, WindowSourceOverFile)
{
    std::string dir = fstest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string data = randomBytes(300000, 8);
    // With 0x50 gone from the random bytes, the signature planted at 250000 is the one match for
    // the scan.
    for (auto &c : data)
        if (c == 0x50)
            c = 0x51;
    memcpy(&data[250000], "PK\x01\x02", 4);
    std::string file = dir + "/md.bin";
    ASSERT_TRUE(fstest::writeRaw(file, data));
    LogBase log;
    MemoryData md;
    ASSERT_TRUE(md.setDataFromFileUtf8(file.c_str(), log));
    EXPECT_TRUE(md.isFileMode());
    EXPECT_EQ(md.getSize64(), (long long)data.size());

    MemDataObjSource src;
    // The window covers file offsets 1000 to 200999, so the signature lies outside it.
    src.setSource64(md, 1000, 200000);
    src.m_computeCrc = true;
    RecordingOutput out;
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, n, nullptr, log));
    EXPECT_EQ(n, 200000);
    EXPECT_TRUE(out.data == data.substr(1000, 200000));
    EXPECT_TRUE(src.endOfStream());
    src.rewindDataSource();
    EXPECT_EQ(src.getCurIdx64(), 0);
    ASSERT_TRUE(src.fseekAbsolute64(199990, log));
    char b[32];
    // The window has 200000 - 199990 = 10 bytes left, and a short read is no error.
    EXPECT_EQ(src.readBytesPM(b, 32, nullptr, log), 10u);
    // The signature search is not limited to the window: found beyond it, it reads as the end.
    src.rewindDataSource();
    EXPECT_TRUE(src.scanForLong(0x02014B50u, log));
    EXPECT_TRUE(src.endOfStream());
    fstest::removeTree(dir);

    MemoryData bad;
    ErrLog elog;
    EXPECT_FALSE(bad.setDataFromFileUtf8((dir + "/none").c_str(), elog));
    EXPECT_TRUE(elog.has("Failed to set MemoryData from file."));
}

TEST(MemoryData, WindowSourceErrors)
{
    ErrLog log;
    MemDataObjSource src;
    _vmIoParams io;
    char b[4];
    unsigned got = 0;
    bool end = false;
    EXPECT_TRUE(src._readSource(b, 4, got, end, io, 0, log));  // an empty window is at its end
    EXPECT_TRUE(end);
    MemoryData md;
    std::string data = "abcdefgh";
    md.setOwnership2(false);
    md.setDataFromMemory2((unsigned char *)&data[0], 8);
    src.setSource64(md, 2, 4);
    EXPECT_FALSE(src._readSource(nullptr, 4, got, end, io, 0, log));
    EXPECT_TRUE(log.has("Internal error: No output buffer provided."));
    // The refused call took nothing, so this read starts at the window's first byte, offset 2 of
    // the block.
    EXPECT_EQ(src.readBytesPM(b, 4, nullptr, log), 4u);
    EXPECT_EQ(std::string(b, 4), "cdef");
}
