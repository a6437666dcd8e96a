// Data outputs: the write path (encoder chunks, Adler-32 checked against Python's zlib,
// failure flag, abort), the throughput meter, the null output and owner, the memory-buffer
// output with its reroute to a file, and the file output.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "StreamTestUtil.h"
#include "compress/Adler32.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "system/DataOutput.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "system/OutputSinks.h"
#include "system/VelmoraFileTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace streamtest;

// Drives the data outputs from the shared write path down to the concrete targets: a recording
// sink, a discarding output, a memory buffer that can move to a file, and a file output. A write
// passes through the optional encoder, reaches the target, and then shows in the byte count, the
// checksum and the failure flag, which the tests read back. File results are compared using raw
// reads, so an output is deleted, closed, finished or queried first to get its bytes into the
// file. The later tests cover gathered writes, a full device, a second thread and device files.
TEST(DataOutput, NullOrEmptyWritesTouchNothing)
{
    RecordingOutput out;
    long long counter = 0;
    // The output updates a counter that the caller owns, so the counter must stay alive as long as
    // the output may write.
    out.m_rtByteCount = &counter;
    LogBase log;
    _vmIoParams io;
    EXPECT_TRUE(out.writeBytes(nullptr, 5, io, log));
    EXPECT_TRUE(out.writeBytes("abc", 0, io, log));
    EXPECT_TRUE(out.writeString(nullptr, io, log));
    EXPECT_TRUE(out.writeString("", io, log));
    EXPECT_TRUE(out.chunks.empty());
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(out.getByteCount64(), 0);
}

TEST(DataOutput, EncoderWorksOnCopiesIn2048ByteChunks)
{
    const std::string data = randomBytes(5000, 2);
    std::string caller = data;
    RecordingOutput out;
    XorTransform *enc = new XorTransform(0x11);
    out.setEncoder(enc);
    out.m_computeAdler32 = true;
    LogBase log;
    ASSERT_TRUE(out.writeBytesPM(&caller[0], (unsigned)caller.size(), nullptr, log));
    EXPECT_EQ(caller, data);  // the caller's bytes are never modified
    // 5000 bytes split into 2048 + 2048 + 904, and each encoded chunk goes to the sink as a write
    // of its own.
    ASSERT_EQ(out.chunks.size(), 3u);
    EXPECT_EQ(out.chunks[0], 2048u);
    EXPECT_EQ(out.chunks[1], 2048u);
    EXPECT_EQ(out.chunks[2], 904u);
    EXPECT_EQ(enc->sizes, (std::vector<unsigned>{2048, 2048, 904}));
    const std::string encoded = xorWith(data, 0x11);
    EXPECT_EQ(out.data, encoded);
    // Adler-32 covers the encoded bytes.
    EXPECT_EQ(out.getAdler32(), Adler32::adler32((const unsigned char *)encoded.data(), (unsigned)encoded.size()));
}

TEST(DataOutput, EncoderFailureAndSinkFailureSetTheFlag)
{
    LogBase log;
    {
        RecordingOutput out;
        XorTransform *enc = new XorTransform();
        enc->failOnCall = 2;
        out.setEncoder(enc);
        ErrLog elog;
        EXPECT_FALSE(out.writeBytesPM(randomBytes(5000, 1).data(), 5000, nullptr, elog));
        EXPECT_TRUE(elog.has("transform/encode failed."));
        // The first chunk was already delivered when the second failed to encode, so a failed
        // write can leave part of its data in the sink.
        EXPECT_EQ(out.chunks.size(), 1u);
        EXPECT_TRUE(out.failed());
    }
    {
        RecordingOutput out;
        out.failAfter = 0;
        ErrLog elog;
        EXPECT_FALSE(out.writeBytesPM("abc", 3, nullptr, elog));
        EXPECT_TRUE(elog.has("Failed to write bytes."));
        EXPECT_TRUE(out.failed());
        ErrLog quiet;
        _vmIoParams io;
        EXPECT_FALSE(out.putChar('x', io, quiet));
        EXPECT_TRUE(quiet.errors.empty());  // putChar reports through its result only
    }
}

TEST(DataOutput, IntegersAreLittleEndian)
{
    RecordingOutput out;
    LogBase log;
    ASSERT_TRUE(out.writeLittleEndianUInt16PM(0x0102, nullptr, log));
    ASSERT_TRUE(out.writeLittleEndianUInt32PM(0x03040506u, nullptr, log));
    ASSERT_TRUE(out.writeLittleEndianInt64PM(0x0708090A0B0C0D0Ell, nullptr, log));
    // The low byte comes first, so 0x0102 is written as 02 01. The three values take 2 + 4 + 8 =
    // 14 bytes.
    EXPECT_EQ(out.data, std::string("\x02\x01\x06\x05\x04\x03\x0E\x0D\x0C\x0B\x0A\x09\x08\x07", 14));
    EXPECT_EQ(out.getByteCount64(), 14);
}

TEST(DataOutput, AbortRequestStopsTheWrite)
{
    RecordingOutput out;
    ProgressMonitor pm(nullptr, 0, 100, 0);
    ErrLog log;
    log.m_abortCurrent = true;
    // The request is already set before the write, yet the sink still gets the bytes. A result of
    // false therefore does not mean that nothing was written, and repeating the call could write
    // the data twice.
    EXPECT_FALSE(out.writeBytesPM("abc", 3, &pm, log));
    EXPECT_EQ(out.data, "abc");  // what reached the sink stays written
    EXPECT_TRUE(log.has("Output aborted by application callback."));
    EXPECT_TRUE(out.failed());
}

TEST(DataOutput, PercentDoneCell)
{
    RecordingOutput out;
    long long counter = 0;
    // The percentage starts at a value that is not 0, so that the reset by rtPerfMonBegin can be
    // seen.
    unsigned rate = 0, pct = 77;
    out.m_rtByteCount = &counter;
    out.m_rtBytesPerSec = &rate;
    out.m_rtPercentDone = &pct;
    LogBase log;
    out.rtPerfMonBegin(nullptr, log);
    EXPECT_EQ(pct, 0u);
    out.m_rtStartTick -= 1000;  // one second ago
    // A total of 0 stands for an unknown size: the percentage stays 0 and nothing is divided by
    // it.
    out.m_rtExpectedTotal = 0;
    out.rtPerfMonUpdate(100, nullptr, log);
    EXPECT_EQ(pct, 0u);
    out.m_rtExpectedTotal = 3000000000ll;
    // The 100 bytes of the update bring the count to 1500000000, exactly half of the total. The
    // total is above 2147483647, so the percentage has to be right beyond the signed 32-bit range.
    counter = 1500000000ll - 100;
    out.rtPerfMonUpdate(100, nullptr, log);
    EXPECT_EQ(pct, 50u);
    EXPECT_GT(rate, 0u);
}

TEST(DataOutput, NullOutputAndOwner)
{
    LogBase log;
    OutputNull n;
    ASSERT_TRUE(n.writeBytesPM(randomBytes(10, 1).data(), 10, nullptr, log));
    ASSERT_TRUE(n.writeBytesPM(randomBytes(20, 1).data(), 20, nullptr, log));
    // The bytes are discarded but still counted: 10 + 20 = 30.
    EXPECT_EQ(n.ftell64(), 30);
    EXPECT_TRUE(n.resetOutput(log));
    EXPECT_EQ(n.ftell64(), 0);

    OutputOwner a(new OutputNull());
    OutputOwner b(a);  // a copy is empty
    EXPECT_EQ(b.m_output, nullptr);
    // Assignment follows the same rule as copying, so one output never ends up with two owners.
    b = a;
    EXPECT_EQ(b.m_output, nullptr);
}

TEST(OutputDataBuffer, AppendsSeeksAndOverwrites)
{
    LogBase log;
    DataBuffer db;
    db.append("0123456789", 10);
    // The output starts at the end of what the buffer already holds, so the first write appends
    // and gives 12 bytes.
    OutputDataBuffer out(&db);
    ASSERT_TRUE(out.writeBytesPM("AB", 2, nullptr, log));
    EXPECT_EQ(db.getSize(), 12u);
    // Seeking past the end is allowed. The next write fills the gap, offsets 12 to 19, with zero
    // bytes and ends at 20 + 5 = 25.
    ASSERT_TRUE(out.fseekAbsolute64(20, log));
    ASSERT_TRUE(out.writeBytesPM("XXXXX", 5, nullptr, log));
    ASSERT_EQ(db.getSize(), 25u);
    for (unsigned i = 12; i < 20; ++i)
        EXPECT_EQ(db.byteAt(i), 0) << i;
    ASSERT_TRUE(out.fseekAbsolute64(2, log));
    ASSERT_TRUE(out.writeBytesPM("abc", 3, nullptr, log));
    EXPECT_EQ(db.getSize(), 25u);
    EXPECT_EQ(std::string((const char *)db.getData2(), 6), "01abc5");
    // The position follows the last write, 2 + 3 = 5, and not the end of the buffer.
    EXPECT_EQ(out.ftell64(), 5);
    // Overlapping the end: part overwrites, the rest appends.
    ASSERT_TRUE(out.fseekAbsolute64(23, log));
    // Starting at 23 of 25 bytes, two bytes overwrite and two append, which gives 27.
    ASSERT_TRUE(out.writeBytesPM("1234", 4, nullptr, log));
    EXPECT_EQ(db.getSize(), 27u);
    // 5000000000 does not fit in 32 unsigned bits, whose largest value is 4294967295, so the seek
    // is refused and not cut to a smaller offset.
    EXPECT_FALSE(out.fseekAbsolute64(5000000000ll, log));
    EXPECT_TRUE(out.seekToEnd(log));
    EXPECT_EQ(out.ftell64(), 27);
    // The reset empties the target buffer itself, including the bytes it held before the output
    // was attached.
    EXPECT_TRUE(out.resetOutput(log));
    EXPECT_EQ(db.getSize(), 0u);
}

TEST(OutputDataBuffer, NoTargetFails)
{
    LogBase log;
    OutputDataBuffer out;
    EXPECT_FALSE(out.writeBytesPM("a", 1, nullptr, log));
    // The write did not provide a buffer by itself; asking for one is a separate call, which still
    // succeeds after the failed write.
    EXPECT_TRUE(out.ensureBuffer(10));
    EXPECT_EQ(out.ftell64(), 0);
}

TEST(OutputDataBuffer, ReroutesToFileWhenLarge)
{
    std::string dir = fstest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/reroute.bin";
    const std::string data = randomBytes(1200, 4);
    LogBase log;
    DataBuffer db;
    {
        OutputDataBuffer out(&db);
        // The first 600 bytes stay below the limit of 1000 and remain in memory. The second write
        // would make 1200, so the output switches to the file.
        out.setReroute(1000, file.c_str());
        ASSERT_TRUE(out.writeBytesPM(data.data(), 600, nullptr, log));
        EXPECT_FALSE(out.wasRerouted());
        ASSERT_TRUE(out.writeBytesPM(data.data() + 600, 600, nullptr, log));
        EXPECT_TRUE(out.wasRerouted());
        // The bytes gathered in memory moved to the file too, which is why the file holds all 1200
        // at the end and the buffer none.
        EXPECT_EQ(db.getSize(), 0u);
        DataBuffer already;
        EXPECT_TRUE(out.getDataAlreadyWritten(already));
        EXPECT_EQ(already.getSize(), 0u);
        // Closes the file before the raw read below compares its contents.
        out.closeRerouted();
    }
    EXPECT_EQ(fstest::readRaw(file), data);
    fstest::removeTree(dir);
}

TEST(OutputDataBuffer, LargeWritesGrowGeometrically)
{
    LogBase log;
    DataBuffer db;
    OutputDataBuffer out(&db);
    const std::string piece = randomBytes(4096, 9);
    std::string all;
    unsigned reallocs = 0, lastCap = 0;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(out.writeBytesPM(piece.data(), (unsigned)piece.size(), nullptr, log));
        all += piece;
        // A changed capacity is taken as the sign of a new block.
        if (db.getBufSize() != lastCap) {
            ++reallocs;
            lastCap = db.getBufSize();
        }
    }
    ASSERT_EQ(db.getSize(), all.size());
    EXPECT_EQ(memcmp(db.getData2(), all.data(), all.size()), 0);
    // 2000 writes of 4096 bytes make 8192000 bytes. Growing by a fixed step of one write would
    // change the capacity about 2000 times.
    EXPECT_LT(reallocs, 40u);
}

TEST(OutputFile, ModesResetAndTimes)
{
    std::string dir = fstest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/f.txt";
    ASSERT_TRUE(fstest::writeRaw(file, "old contents"));
    LogBase log;
    {
        // Append mode keeps what is there.
        OutputFile *o = OutputFile::openForAppendUtf8(file.c_str(), log);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->writeStringPM("+more", nullptr, log));
        delete o;
        EXPECT_EQ(fstest::readRaw(file), "old contents+more");
    }
    {
        // Mode 2 positions at the end.
        OutputFile *o = OutputFile::openExistingUtf8(file.c_str(), log);
        ASSERT_NE(o, nullptr);
        // "old contents" has 12 bytes and "+more" has 5, so the end is at 17.
        EXPECT_EQ(o->ftell64(), 17);
        EXPECT_TRUE(o->resetOutput(log));  // nothing written yet: untouched
        EXPECT_EQ(o->fileSizeViaHandle64(&log), 17);
        ASSERT_TRUE(o->writeStringPM("!", nullptr, log));
        // Once something has been written, the reset cuts the whole file to 0, including the 17
        // bytes that were there when it was opened.
        ASSERT_TRUE(o->resetOutput(log));
        EXPECT_EQ(o->fileSizeViaHandle64(&log), 0);
        ASSERT_TRUE(o->writeStringPM("fresh", nullptr, log));
        ASSERT_TRUE(o->truncate(3, log));
        delete o;
        EXPECT_EQ(fstest::readRaw(file), "fre");
    }
    {
        bool ok = false;
        int ec = 0;
        // The parent directory does not exist. The constructor reports this through ok and ec and
        // leaves an object whose handle is not open.
        OutputFile o((dir + "/nodir/x.txt").c_str(), 1, ok, ec, log);
        EXPECT_FALSE(ok);
        EXPECT_NE(ec, 0);
        EXPECT_FALSE(o.isHandleOpen());
    }
    {
        ErrLog elog;
        OutputFile o;
        VelmoraFileTime t;
        // This output was never opened and so has no path; the failure shows in the log.
        o.setFileTimeUtc(t, &elog);
        EXPECT_TRUE(elog.has("Cannot set file time because output file path is empty. (1a)"));
    }
    fstest::removeTree(dir);
}

TEST(DataOutput, StandsInForTheCodecSinks)
{
    RecordingOutput out;
    out.m_computeAdler32 = true;
    _vmIoParams io;
    LogBase log;
    _vmOutputByteSink bs(out, io);
    ByteSink &b = bs;
    ASSERT_TRUE(b.sinkBytes((const unsigned char *)"abc", 3, log));
    _vmOutputEncSink es(out, io, log);
    {
        EncBlockWriter<16> w(es);
        for (int i = 0; i < 40; ++i)
            w.put((unsigned char)('0' + i % 10));
        // 40 bytes fill two blocks of 16 and leave 8, which reach the output with this flush.
        // Together with "abc" that makes 43.
        ASSERT_TRUE(w.flush());
    }
    EXPECT_EQ(out.data.size(), 43u);
    EXPECT_EQ(out.getAdler32(), Adler32::adler32((const unsigned char *)out.data.data(), 43));
    RecordingOutput refusing;
    refusing.failAfter = 0;
    _vmOutputByteSink rb(refusing, io);
    // The refusal of the output behind the adapter must come back through the sink's own result,
    // or a codec would go on as if its data had been stored.
    EXPECT_FALSE(rb.sinkBytes((const unsigned char *)"x", 1, log));
}

TEST(OutputFile, CoalescedWritesReachTheFileBeforeAnyQuery)
{
    std::string dir = fstest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/c.bin";
    LogBase log;
    OutputFile *o = OutputFile::createFileUtf8(file.c_str(), log);
    ASSERT_NE(o, nullptr);
    o->setWriteCoalescing(true, log);
    const std::string data = randomBytes(300000, 12);
    std::string want;
    for (size_t off = 0; off < data.size(); off += 7000) {
        std::string piece = data.substr(off, 7000);
        ASSERT_TRUE(o->writeBytesPM(piece.data(), (unsigned)piece.size(), nullptr, log));
        want += piece;
        // This is the eleventh piece, so 77000 bytes have been written. The size query has to come
        // before the raw read: it brings the gathered bytes into the file, while a read by path
        // knows nothing of them.
        if (off == 70000) {
            EXPECT_EQ(o->fileSizeViaHandle64(&log), (long long)want.size());
            EXPECT_EQ(fstest::readRaw(file), want);
        }
    }
    // The position includes bytes that are still gathered and not yet in the file.
    EXPECT_EQ(o->ftell64(), (long long)data.size());
    ASSERT_TRUE(o->finishOutputPM(nullptr, log));
    EXPECT_EQ(fstest::readRaw(file), data);
    delete o;
    fstest::removeTree(dir);
}

TEST(OutputFile, CopyIntoAFullDeviceFails)
{
    // /dev/full can be opened for writing, but each write to it fails as if the disk had no space.
    if (access("/dev/full", W_OK) != 0)
        VM_SKIP(machine) << "no /dev/full";
    LogBase log;
    OutputFile *o = OutputFile::openForAppendUtf8("/dev/full", log);
    if (!o)
        VM_SKIP(machine) << "devices are not opened as files here";
    const std::string data = randomBytes(50000, 13);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    long long n = 0;
    ErrLog elog;
    // The chunks are gathered for the copy; the failure of the gathered write fails the copy.
    EXPECT_FALSE(src.copyToOutputPM(*o, n, nullptr, elog));
    EXPECT_TRUE(elog.has("Failed to write data to output."));
    EXPECT_TRUE(o->failed());
    // Without the copy loop, write-through: the write itself fails.
    EXPECT_FALSE(o->writeBytesPM(data.data(), 100, nullptr, elog));
    delete o;
}

TEST(OutputFile, QueriesFromAnotherThreadDuringACopy)
{
    std::string dir = fstest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/t.bin";
    const std::string data = randomBytes(4000000, 21);
    LogBase log;
    OutputFile *o = OutputFile::createFileUtf8(file.c_str(), log);
    ASSERT_NE(o, nullptr);
    // Only this flag is atomic. The two plain variables below are written by the watcher and read
    // here after the join, which puts those accesses in order.
    std::atomic<bool> done{false};
    long long lastSize = 0;
    bool sizesGrow = true;
    std::thread watcher([&]() {
        LogNull wlog;
        while (!done.load()) {
            long long s = o->fileSizeViaHandle64(&wlog);
            // Equal sizes are fine, since the watcher may ask twice between two writes, but a
            // smaller one would mean that a query disturbed the copy.
            if (s < lastSize)
                sizesGrow = false;
            lastSize = s;
            VelmoraFileTime t;
            t.fromUnixTime32(1700000000u, 0);
            o->setFileTimeUtc(t, &wlog);
        }
    });
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    long long n = 0;
    // The result is kept and checked after the join, because leaving the test with the thread
    // still joinable would end the whole program.
    bool ok = src.copyToOutputPM(*o, n, nullptr, log);
    // Must be set before the join, as the watcher loops until it sees it.
    done = true;
    watcher.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sizesGrow);
    // The watcher uses the output up to its last round, so the delete has to wait for the join.
    delete o;
    EXPECT_TRUE(fstest::readRaw(file) == data);
    fstest::removeTree(dir);
}

// A new file output over something that is not a plain file writes into it and leaves it in
// place: deleting and recreating /dev/null would replace the device with a plain file for every
// program on the machine. A plain file and a link are still replaced by a new file.
TEST(OutputFile, NewOutputOverADeviceKeepsTheDevice)
{
    LogNull log;
    _vmIoParams io(nullptr);
    struct stat st;
    for (int mode = 0; mode < 3; ++mode) {
        OutputFile *f = mode == 0   ? OutputFile::createFileUtf8("/dev/null", log)
                        : mode == 1 ? OutputFile::openExistingUtf8("/dev/null", log)
                                    : OutputFile::openForAppendUtf8("/dev/null", log);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_TRUE(f->writeBytes("abc", 3, io, log));
        delete f;
        // Checked after the delete, so that a replacement made on closing would be noticed as well
        // as one made on opening.
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "mode " << mode << " replaced /dev/null";
    }
    int cls = 0;
    // A further way to open for writing, with a signature of its own, has to keep the device too.
    OutputFile *w = OutputFile::openForWriteUtf8("/dev/null", false, cls, log);
    ASSERT_NE(w, nullptr);
    delete w;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
