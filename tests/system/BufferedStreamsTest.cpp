// The buffered writer and reader over recording outputs and memory sources.
#include <gtest/gtest.h>

#include <string>

#include "StreamTestUtil.h"
#include "foundation/LogBase.h"
#include "system/BufferedStreams.h"
#include "system/MemDataSource.h"

using namespace velmora;
using namespace streamtest;

TEST(BufferedOutput, StagingMovesAndFlushThreshold)
{
    RecordingOutput target;
    BufferedOutput bo;
    bo.put_Output(&target);
    _vmIoParams io;
    LogBase log;
    std::string want;
    for (int i = 0; i < 1024 * 3; ++i) {
        ASSERT_TRUE(bo.putChar('a' + i % 26, io, log));
        want += (char)('a' + i % 26);
    }
    EXPECT_TRUE(target.chunks.empty());  // 3,072 bytes: below the 4,000-byte threshold
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(bo.putChar('0' + i % 10, io, log));
        want += (char)('0' + i % 10);
    }
    ASSERT_EQ(target.chunks.size(), 1u);  // the fourth move passed the threshold
    EXPECT_EQ(target.chunks[0], 4096u);
    ASSERT_TRUE(bo.putChar('!', io, log));
    want += '!';
    ASSERT_TRUE(bo.flush(io, log));
    EXPECT_EQ(target.data, want);
    EXPECT_EQ(bo.getTotal(), (long long)want.size());
}

TEST(BufferedOutput, Fwrite2AndErrors)
{
    RecordingOutput target;
    BufferedOutput bo;
    bo.put_Output(&target);
    _vmIoParams io;
    LogBase log;
    const std::string data = randomBytes(10000, 3);
    EXPECT_EQ(bo.fwrite2(data.data(), 0, 10, io, log), 0u);
    EXPECT_EQ(bo.fwrite2(data.data(), 10, 0, io, log), 0u);
    EXPECT_EQ(bo.getTotal(), 0);
    EXPECT_EQ(bo.fwrite2(data.data(), 100, 100, io, log), 100u);
    ASSERT_TRUE(bo.flush(io, log));
    EXPECT_EQ(target.data, data);

    // A refusing target: the writes still report success, flush and putChar report the error.
    RecordingOutput refusing;
    refusing.failAfter = 0;
    bo.put_Output(&refusing);
    EXPECT_TRUE(bo.writeBytesPM(data.data(), 5000, nullptr, log));
    EXPECT_TRUE(bo.hasError());
    EXPECT_FALSE(bo.putChar('x', io, log));
    EXPECT_FALSE(bo.flush(io, log));
    bo.put_Output(&target);  // a new target clears the flag
    EXPECT_FALSE(bo.hasError());
}

TEST(BufferedOutput, FlushWithoutTargetKeepsTheBytes)
{
    BufferedOutput bo;
    _vmIoParams io;
    LogBase log;
    ASSERT_TRUE(bo.writeBytesPM("held bytes", 10, nullptr, log));
    EXPECT_FALSE(bo.flush(io, log));
    EXPECT_EQ(bo.heldBytes(), 10u);
    RecordingOutput target;
    bo.put_Output(&target);
    ASSERT_TRUE(bo.flush(io, log));
    EXPECT_EQ(target.data, "held bytes");
}

TEST(BufferedOutput, FinishAndDestructionWriteWhatIsHeld)
{
    RecordingOutput target;
    LogBase log;
    {
        BufferedOutput bo;
        bo.put_Output(&target);
        ASSERT_TRUE(bo.writeBytesPM("abc", 3, nullptr, log));
        ASSERT_TRUE(bo.finishOutputPM(nullptr, log));
        EXPECT_EQ(target.data, "abc");
        ASSERT_TRUE(bo.writeBytesPM("def", 3, nullptr, log));
    }
    EXPECT_EQ(target.data, "abcdef");
}

TEST(BufferedSource, GetCharAndBlocks)
{
    const std::string data = randomBytes(10123, 4);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    src.m_computeCrc = true;
    BufferedSource bs;
    bs.put_DataSource(&src);
    _vmIoParams io;
    LogBase log;
    std::string got;
    int c;
    while ((c = bs.getChar(log, io)) >= 0)
        got += (char)c;
    EXPECT_EQ(got, data);
    EXPECT_TRUE(bs.atEnd());
    EXPECT_FALSE(bs.hasError());
    EXPECT_EQ(bs.getCharCount(), (long long)data.size());
    EXPECT_EQ(src.getFinalCrc(), ZipCRC::getCRC((const unsigned char *)data.data(), (unsigned)data.size(), nullptr));
}

TEST(BufferedSource, LargeReadBypassesTheBuffer)
{
    const std::string data = randomBytes(20000, 5);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    BufferedSource bs;
    bs.put_BufSize(100);
    bs.put_DataSource(&src);
    _vmIoParams io;
    LogBase log;
    ASSERT_TRUE(bs.fillBuffer(log, nullptr));
    EXPECT_EQ(bs.bufferedBytes(), 100u);
    std::string out(10000, '\0');
    unsigned n = 0;
    bool end = false;
    ASSERT_TRUE(bs.readSource2(&out[0], 10000, n, end, io, log));
    EXPECT_EQ(n, 10000u);
    EXPECT_EQ(out, data.substr(0, 10000));
    EXPECT_EQ(bs.bufferedBytes(), 0u);
    EXPECT_EQ(src.getCurIdx64(), 10000);
}

TEST(BufferedSource, NoSource)
{
    BufferedSource bs;
    _vmIoParams io;
    LogBase log;
    EXPECT_EQ(bs.getChar(log, io), -1);
    EXPECT_TRUE(bs.atEnd());
    EXPECT_TRUE(bs.hasError());
    char b[4];
    unsigned n = 9;
    bool end = false;
    EXPECT_FALSE(bs.readSource2(b, 4, n, end, io, log));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(bs.readSource2(nullptr, 4, n, end, io, log));
}
