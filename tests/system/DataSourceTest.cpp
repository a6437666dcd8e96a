// Data sources and the copy loop: memory and file sources into buffer, file and recording
// outputs, with CRC-32 (checked against Python's zlib), decoders, progress and abort.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StreamTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "system/DataSource.h"
#include "system/FileSys.h"
#include "system/FileDataSource.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace streamtest;

namespace {

// Answers no to the abort checks it receives and counts them. A copy that stops in a test using it
// was therefore stopped by something else, such as the output or the log.
struct AbortCounter : ProgressEvent {
    int checks = 0;
    void pevAbortCheck(bool &abort) override
    {
        ++checks;
        abort = false;
    }
};

// Gives each file test its own temporary directory, removed afterwards, so tests can reuse plain
// file names without meeting each other's files.
class StreamFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fstest::makeTempDir();
        // After a fatal failure in SetUp gtest does not run the test body, so no test builds paths
        // from an empty directory name.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fstest::removeTree(dir); }
    std::string path(const char *name) const { return dir + "/" + name; }
    std::string dir;
};

} // namespace

TEST(DataSource, CrcOfCheckString)
{
    _vmMemoryDataSource src;
    // These nine digits are the customary check input for CRC-32, whose expected result is
    // CBF43926.
    src.initializeMemSource("123456789", 9);
    // Must be set before the copy, as the checksum is gathered while the bytes are read.
    src.m_computeCrc = true;
    DataBuffer db;
    // The output writes through a pointer to db, so db is declared first and outlives it.
    OutputDataBuffer out(&db);
    LogBase log;
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, n, nullptr, log));
    EXPECT_EQ(n, 9);
    EXPECT_EQ(src.getFinalCrc(), 0xCBF43926u);
    EXPECT_EQ(src.getFinalCrc(), 0xCBF43926u);  // repeatable
    EXPECT_EQ(src.getByteCount64(), 9);
    EXPECT_EQ(std::string((const char *)db.getData2(), db.getSize()), "123456789");

    _vmMemoryDataSource again;
    again.initializeMemSource("123456789", 9);
    uint32_t crc = 0;
    long long len = 0;
    // scanForCrc needs no m_computeCrc: it reads the source to the end and returns checksum and
    // length through its arguments.
    ASSERT_TRUE(again.scanForCrc(crc, len, nullptr, log));
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(again.getByteCount64(), 0);  // the scan does not count
}

TEST(DataSource, MemoryCopiesInChunksOf20000)
{
    // 123457 is 6 * 20000 + 3457, which gives six full chunks and one short one.
    const std::string data = randomBytes(123457, 7);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    RecordingOutput out;
    LogBase log;
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, n, nullptr, log));
    EXPECT_EQ(n, (long long)data.size());
    EXPECT_EQ(out.data, data);
    ASSERT_EQ(out.chunks.size(), 7u);
    // The bound i + 1 leaves out the last chunk, which is checked by itself.
    for (size_t i = 0; i + 1 < out.chunks.size(); ++i)
        EXPECT_EQ(out.chunks[i], 20000u);
    EXPECT_EQ(out.chunks.back(), 3457u);
    EXPECT_EQ(out.getByteCount64(), (long long)data.size());
}

TEST(DataSource, EmptyAndBaseSources)
{
    LogBase log;
    RecordingOutput out;
    // Starts at 5 so that a copy of nothing must set the count to 0 rather than leave it alone.
    long long n = 5;
    _vmMemoryDataSource empty;
    EXPECT_TRUE(empty.endOfStream());
    EXPECT_TRUE(empty.copyToOutputPM(out, n, nullptr, log));
    EXPECT_EQ(n, 0);
    // The base class treats reading as an empty stream, which succeeds, but it cannot seek or scan
    // and reports failure for both.
    _vmDataSource base;  // no data at all
    EXPECT_TRUE(base.copyToOutputPM(out, n, nullptr, log));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(base.fseekAbsolute64(0, log));
    EXPECT_FALSE(base.scanForLong(1, log));
    char b[4];
    // Preset to 9, so the read has to store 0 itself. Reaching the end counts as success with no
    // bytes.
    unsigned got = 9;
    bool end = false;
    _vmIoParams io;
    EXPECT_TRUE(empty.readSource(b, 4, got, end, io, 0, log));
    EXPECT_EQ(got, 0u);
    // Three empty operations, and no zero-length write may have reached the output.
    EXPECT_TRUE(out.chunks.empty());
}

TEST(DataSource, CopyExactlyN)
{
    const std::string data = randomBytes(50000, 3);
    LogBase log;
    {
        _vmMemoryDataSource src;
        src.initializeMemSource(data.data(), (unsigned)data.size());
        RecordingOutput out;
        // Zero bytes is a valid request and a negative count is an error; neither may move the
        // read position.
        EXPECT_TRUE(src.copyNToOutputPM(out, 0, nullptr, log));
        EXPECT_FALSE(src.copyNToOutputPM(out, -1, nullptr, log));
        EXPECT_EQ(src.getCurIdx64(), 0);
        // 30001 is not a multiple of the chunk size, so the last read must be cut short. The index
        // shows that nothing beyond the request was consumed.
        ASSERT_TRUE(src.copyNToOutputPM(out, 30001, nullptr, log));
        EXPECT_EQ(out.data, data.substr(0, 30001));
        EXPECT_EQ(src.getCurIdx64(), 30001);
    }
    {
        _vmMemoryDataSource src;
        src.initializeMemSource(data.data(), (unsigned)data.size());
        RecordingOutput out;
        ErrLog elog;
        // The 50000 bytes that exist are written before the shortage is found, so a false result
        // does not mean the output is untouched.
        EXPECT_FALSE(src.copyNToOutputPM(out, 60000, nullptr, elog));
        EXPECT_EQ(out.data, data);
        EXPECT_TRUE(elog.has("Data source did not contain the full amount expected."));
    }
    {
        // Through the caller's buffer, 777 bytes at a time.
        _vmMemoryDataSource src;
        src.initializeMemSource(data.data(), (unsigned)data.size());
        RecordingOutput out;
        char buf[777];
        // 10000 is 12 * 777 + 676, so the last round must ask for less than the buffer holds.
        ASSERT_TRUE(src.copyNToOutput2PM(out, 10000, buf, sizeof buf, nullptr, log));
        EXPECT_EQ(out.data, data.substr(0, 10000));
        EXPECT_EQ(out.chunks[0], 777u);
        // A null buffer of size 0 is accepted as well, so the copy cannot depend on the caller's
        // buffer.
        EXPECT_TRUE(src.copyNToOutput2PM(out, 10, nullptr, 0, nullptr, log));
    }
}

TEST(DataSource, CrcCoversUndecodedBytesOutputGetsDecoded)
{
    const std::string data = randomBytes(45000, 11);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    // The checksum is taken before the decoder runs. It therefore describes the stored bytes, and
    // comparing it with the decoded output would fail.
    src.m_computeCrc = true;
    // The source takes over the decoder, so the test does not delete it. The 45000 bytes reach it
    // in three chunks.
    src.setDecoder(new XorTransform(0x33));
    RecordingOutput out;
    LogBase log;
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, n, nullptr, log));
    EXPECT_EQ(out.data, xorWith(data, 0x33));
    EXPECT_EQ(src.getFinalCrc(), ZipCRC::getCRC((const unsigned char *)data.data(), (unsigned)data.size(), nullptr));
}

TEST(DataSource, DecoderFailureFailsTheCopyAndReads)
{
    const std::string data = randomBytes(45000, 12);
    {
        _vmMemoryDataSource src;
        src.initializeMemSource(data.data(), (unsigned)data.size());
        XorTransform *t = new XorTransform();
        // The first 20000 bytes are decoded and written, then the second call fails. One chunk in
        // the output is therefore the exact expectation.
        t->failOnCall = 2;
        src.setDecoder(t);
        RecordingOutput out;
        ErrLog log;
        long long n = 0;
        EXPECT_FALSE(src.copyToOutputPM(out, n, nullptr, log));
        EXPECT_EQ(out.chunks.size(), 1u);  // the failing chunk is not written
        EXPECT_TRUE(log.has("Failed to decode data read from source."));
    }
    {
        _vmMemoryDataSource src;
        src.initializeMemSource(data.data(), (unsigned)data.size());
        XorTransform *t = new XorTransform();
        // Failing at the first call leaves the output empty, also on the path that copies a fixed
        // number of bytes.
        t->failOnCall = 1;
        src.setDecoder(t);
        RecordingOutput out;
        LogBase log;
        EXPECT_FALSE(src.copyNToOutputPM(out, 100, nullptr, log));
        EXPECT_TRUE(out.chunks.empty());
    }
    {
        _vmMemoryDataSource src;
        src.initializeMemSource(data.data(), (unsigned)data.size());
        XorTransform *t = new XorTransform();
        t->failOnCall = 1;
        src.setDecoder(t);
        LogBase log;
        char buf[100];
        unsigned got = 0;
        // A decoding error must reach a direct reader too, not just the copy loop. It does not
        // block the source: the next read works.
        EXPECT_FALSE(src.readSourcePM(buf, 100, got, nullptr, log));
        EXPECT_EQ(src.readBytesPM(buf, 100, nullptr, log), 100u);  // the second call succeeds
    }
}

TEST(DataSource, DecoderOwnership)
{
    // Declared outside the inner scopes because the transform writes to it from its destructor.
    bool deleted = false;
    XorTransform *t = new XorTransform();
    t->deleted = &deleted;
    {
        _vmMemoryDataSource src;
        src.setDecoder(t);
        // Replacing a decoder deletes the old one, so without a check for the same pointer this
        // would leave the source holding a deleted object.
        src.setDecoder(t);  // same object: kept
        EXPECT_FALSE(deleted);
        // Gives the decoder up without deleting it, so t survives the end of src and can be handed
        // to the next source.
        src.dropDecoder();
    }
    EXPECT_FALSE(deleted);
    {
        _vmMemoryDataSource src;
        src.setDecoder(t);
        // Setting null deletes the decoder at once, while src is still alive. t must not be used
        // after this line.
        src.setDecoder(nullptr);
        EXPECT_TRUE(deleted);
    }
}

TEST(DataSource, AbortStopsLongCopyAtNextChunk)
{
    const std::string data = randomBytes(1000000, 5);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    AbortCounter sink;
    ProgressMonitor pm(&sink, 0, 100, (long long)data.size());
    ErrLog log;
    RecordingOutput out;
    // The output asks for an abort during its third write, through the same log that the copy was
    // given.
    out.abortAfter = 3;
    out.abortLog = &log;
    long long n = 0;
    EXPECT_FALSE(src.copyToOutputPM(out, n, &pm, log));
    // The output's own abort check of the third write stops it; nothing further is read.
    EXPECT_EQ(out.chunks.size(), 3u);
    // Three chunks of 20000: the third was written before the abort took effect, so it is part of
    // the count even though the copy fails.
    EXPECT_EQ(n, 60000);
    // The request made through the log must also end up in the monitor, where callers further out
    // can see it.
    EXPECT_TRUE(pm.get_Aborted(log));
}

TEST(DataSource, ProgressSwitchOnReportsEveryByte)
{
    const std::string data = randomBytes(200000, 6);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    // Progress is counted when this switch is on. The next test leaves it at its default and gets
    // 0 from the same kind of copy.
    src.m_reportProgress = true;
    AbortCounter sink;
    ProgressMonitor pm(&sink, 0, 100, (long long)data.size());
    ErrLog log;
    RecordingOutput out;
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, n, &pm, log));
    EXPECT_EQ(pm.amountConsumed_64(), (long long)data.size());
}

TEST(DataSource, ProgressSwitchOffMakesOnlyAbortChecks)
{
    const std::string data = randomBytes(100000, 8);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    AbortCounter sink;
    ProgressMonitor pm(&sink, 0, 100, (long long)data.size());
    LogBase log;
    RecordingOutput out;
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, n, &pm, log));
    // Passing a monitor is not enough to have bytes counted, which lets a caller do its own
    // counting without doubling the amount.
    EXPECT_EQ(pm.amountConsumed_64(), 0);
}

TEST(DataSource, ScanForCrcAfterAbortFails)
{
    const std::string data = randomBytes(100000, 9);
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned)data.size());
    ProgressMonitor pm(nullptr, 0, 100, 0);
    LogBase log;
    // The request is already pending when the scan starts, so it must stop before the first byte.
    // len goes from -1 to 0, showing that it was reset.
    log.m_abortCurrent = true;
    uint32_t crc = 1;
    long long len = -1;
    EXPECT_FALSE(src.scanForCrc(crc, len, &pm, log));
    EXPECT_EQ(len, 0);
}

TEST(DataSource, MemorySourceSeeksSkipsAndScans)
{
    LogBase log;
    _vmIoParams io;
    const char data[] = "0123456789";
    _vmMemoryDataSource src;
    src.initializeMemSource(data, 10);
    // Seeking beyond the end is not an error for a memory source: 50 is cut to the size, 10.
    // discard64 treats 100 the same way.
    EXPECT_TRUE(src.fseekAbsolute64(50, log));
    EXPECT_EQ(src.getCurIdx64(), 10);
    EXPECT_TRUE(src.endOfStream());
    src.rewindDataSource();
    EXPECT_TRUE(src.discard64(100, io, log));
    EXPECT_TRUE(src.endOfStream());
    src.rewindDataSource();
    EXPECT_TRUE(src.scanForLong(0x36353433u, log));  // "3456" little-endian
    // The match starts at index 3 and the position ends just after its four bytes, so reading goes
    // on behind the signature.
    EXPECT_EQ(src.getCurIdx64(), 7);
    EXPECT_FALSE(src.scanForLong(0x41414141u, log));
    // A failed scan uses up the rest of the source, so a caller has to seek back before trying
    // another value.
    EXPECT_EQ(src.getCurIdx64(), 10);

    // _readSourceDb: maxBytes 0 means 1,024 bytes.
    std::string big = randomBytes(3000, 1);
    _vmMemoryDataSource s2;
    s2.initializeMemSource(big.data(), (unsigned)big.size());
    DataBuffer db;
    bool end = false;
    ASSERT_TRUE(s2._readSourceDb(db, end, io, 0, 0, log));
    EXPECT_EQ(db.getSize(), 1024u);

    // Zero-copy: the source's own block read whole.
    _vmMemoryDataSource s3;
    char *own = new char[4];
    memcpy(own, "abcd", 4);
    // The source takes over the new[] block, so the test does not free it.
    s3.initializeWithOwnership(own, 4);
    unsigned got = 0;
    // Destination and source are the same memory here. The read must report the 4 bytes and the
    // end without treating its own block as a separate buffer.
    ASSERT_TRUE(s3._readSource(own, 4, got, end, io, 0, log));
    EXPECT_EQ(got, 4u);
    EXPECT_TRUE(end);

    // Taking a DataBuffer's bytes.
    DataBuffer take;
    take.append("xyz", 3);
    _vmMemoryDataSource s4;
    // Moves the bytes out and leaves the DataBuffer empty, so the data has one owner.
    s4.takeDataBuffer(take);
    EXPECT_EQ(take.getSize(), 0u);
    char b[8];
    // Eight bytes are asked for and three exist: a short count marks the end, not an error.
    EXPECT_EQ(s4.readBytesPM(b, 8, nullptr, log), 3u);
    EXPECT_EQ(std::string(b, 3), "xyz");
}

TEST_F(StreamFiles, FileToFileCopyMatchesCmpAndPythonChecksums)
{
    // The sizes cover an empty file, one byte, both sides of the 20000-byte chunk, and lengths
    // that need many chunks.
    struct Case { size_t size; unsigned seed; } cases[] = {{0, 1}, {1, 2}, {19999, 3}, {20000, 4}, {20001, 5},
                                                           {65536 * 3 + 17, 6}, {1500000, 7}};
    for (const Case &c : cases) {
        std::string in = path("in.bin"), out = path("out.bin");
        ASSERT_TRUE(fstest::writeRaw(in, randomBytes(c.size, c.seed)));
        LogBase log;
        _vmFileDataSource src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(in.c_str(), log));
        src.m_computeCrc = true;
        OutputFile *of = OutputFile::createFileUtf8(out.c_str(), log);
        ASSERT_NE(of, nullptr);
        of->m_computeAdler32 = true;
        long long n = 0;
        ASSERT_TRUE(src.copyToOutputPM(*of, n, nullptr, log));
        EXPECT_EQ(n, (long long)c.size);
        EXPECT_EQ(of->getWrittenCount(), (long long)c.size);
        // Fetched now because the output object is deleted before cmp reads the file.
        uint32_t adler = of->getAdler32();
        delete of;
        bool ok = false;
        // With -s cmp prints nothing, so the answer comes from its exit status through ok.
        runCapture("cmp -s '" + in + "' '" + out + "'", ok);
        EXPECT_TRUE(ok) << c.size;
        if (havePython()) {
            unsigned long pcrc = 0, padler = 0;
            ASSERT_TRUE(pythonChecksums(in, pcrc, padler));
            EXPECT_EQ(src.getFinalCrc(), (uint32_t)pcrc) << c.size;
            EXPECT_EQ(adler, (uint32_t)padler) << c.size;
            uint32_t crc = 0;
            long long len = 0;
            // The copy left the source at its end; without the rewind the scan would find no
            // bytes.
            src.rewindDataSource();
            ASSERT_TRUE(src.scanForCrc(crc, len, nullptr, log));
            EXPECT_EQ(crc, (uint32_t)pcrc);
            EXPECT_EQ(len, (long long)c.size);
        }
    }
}

TEST_F(StreamFiles, FileIntoBufferAndMemoryIntoFile)
{
    const std::string data = randomBytes(250001, 21);
    std::string in = path("a.bin"), out = path("b.bin");
    ASSERT_TRUE(fstest::writeRaw(in, data));
    LogBase log;
    _vmFileDataSource src;
    ASSERT_TRUE(src.openDataSourceFileUtf8(in.c_str(), log));
    EXPECT_EQ(src.getFileSize64(&log), (long long)data.size());
    DataBuffer db;
    OutputDataBuffer odb(&db);
    long long n = 0;
    ASSERT_TRUE(src.copyToOutputPM(odb, n, nullptr, log));
    ASSERT_EQ(db.getSize(), data.size());
    EXPECT_EQ(memcmp(db.getData2(), data.data(), data.size()), 0);

    _vmMemoryDataSource msrc;
    msrc.initializeMemSource(data.data(), (unsigned)data.size());
    bool ok = false;
    int ec = 0;
    // The constructor cannot return a result, so success comes back through ok and the error code
    // through ec. ok has to be checked before the object is used.
    OutputFile of(out.c_str(), 1, ok, ec, log);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(msrc.copyToOutputPM(of, n, nullptr, log));
    // Closed before the file is read back for the comparison.
    of.closeHandle();
    EXPECT_EQ(fstest::readRaw(out), data);
}

TEST_F(StreamFiles, FileSourceSeeksDiscardsAndScans)
{
    std::string data = randomBytes(50000, 31);
    // A signature straddling the 20,000-byte read boundary.
    const unsigned char sig[4] = {0x50, 0x4B, 0x05, 0x06};
    // Removes the signature's first byte from the random data, so the planted copy is the sole
    // match and the second scan must fail.
    for (auto &c : data)
        if (c == 0x50)
            c = 0x51;
    // Two bytes fall before offset 20000 and two after it. A scan that looked at each block
    // separately would miss the match.
    memcpy(&data[19998], sig, 4);
    std::string in = path("s.bin");
    ASSERT_TRUE(fstest::writeRaw(in, data));
    LogBase log;
    _vmIoParams io;
    _vmFileDataSource src;
    ASSERT_TRUE(src.openDataSourceFileUtf8(in.c_str(), log));
    // The value is the four bytes read as a little-endian number. 19998 + 4 gives the position
    // 20002 just after them.
    ASSERT_TRUE(src.scanForLong(0x06054B50u, log));
    EXPECT_EQ(src.getCurIdx64(), 20002);
    EXPECT_FALSE(src.scanForLong(0x06054B50u, log));
    EXPECT_TRUE(src.endOfStream());
    // A backward relative seek after the end: reading delivers bytes again.
    ASSERT_TRUE(src.fseekRelative64(-100, log));
    // The end state must be cleared by seeking back, or the following read would return nothing.
    EXPECT_FALSE(src.endOfStream());
    char buf[200];
    EXPECT_EQ(src.readBytesPM(buf, 200, nullptr, log), 100u);
    EXPECT_EQ(std::string(buf, 100), data.substr(data.size() - 100));
    // Discarding moves without reading.
    src.rewindDataSource();
    ASSERT_TRUE(src.discard64(1000, io, log));
    EXPECT_EQ(src.getCurIdx64(), 1000);
    // Just the 100 bytes read above are counted. Scanning, seeking and discarding add nothing, and
    // rewinding does not reset the count.
    EXPECT_EQ(src.getByteCount64(), 100);
    // maxBytes 0 reads one byte.
    DataBuffer db;
    bool end = false;
    // The default differs by source type: a memory source reads 1,024 bytes for the same argument.
    ASSERT_TRUE(src._readSourceDb(db, end, io, 0, 0, log));
    EXPECT_EQ(db.getSize(), 1u);
    // Also proves that the discard stopped exactly at offset 1000.
    EXPECT_EQ((char)db.byteAt(0), data[1000]);
    unsigned perms = 0;
    EXPECT_TRUE(src.getUnixModePerms(perms, log));
    // Only permission bits are returned, without the file type bits that a full mode value
    // contains.
    EXPECT_EQ(perms, 0644u);
}

TEST_F(StreamFiles, FileSourceOpenFailureFlags)
{
    ErrLog log;
    _vmFileDataSource src;
    EXPECT_FALSE(src.openDataSourceFileUtf8(path("missing.bin").c_str(), log));
    EXPECT_TRUE(src.m_openFailedNotFound);
    EXPECT_FALSE(src.m_openFailedAccess);
    EXPECT_TRUE(log.has("Failed to open file data source."));
    // The object is reused after a failed open. A missing directory must be reported as not found
    // as well, like a missing file.
    EXPECT_FALSE(src.openDataSourceFileUtf8(path("nodir/missing.bin").c_str(), log));
    EXPECT_TRUE(src.m_openFailedNotFound);
    // With no file open the source is at its end and its size is -1, but a read fails, unlike a
    // read from an empty memory source.
    EXPECT_TRUE(src.endOfStream());
    EXPECT_EQ(src.getFileSize64(nullptr), -1);
    char b[4];
    unsigned got = 0;
    bool end = false;
    _vmIoParams io;
    EXPECT_FALSE(src._readSource(b, 4, got, end, io, 0, log));
}

TEST_F(StreamFiles, HashFileAgreesWithSha256sum)
{
    const std::string data = randomBytes(70001, 44);
    std::string in = path("h.bin");
    ASSERT_TRUE(fstest::writeRaw(in, data));
    bool ok = false;
    // sha256sum prints 64 hex digits followed by the file name, so the rest is cut off.
    std::string want = runCapture("sha256sum '" + in + "'", ok).substr(0, 64);
    if (!ok)
        VM_SKIP(package) << "sha256sum missing";
    LogBase log;
    DataBuffer digest;
    ProgressMonitor pm(nullptr, 0, 100, 0);
    // Hash number 7 has to match SHA-256 here. The monitor receives the full file size without any
    // switch being set.
    ASSERT_TRUE(FileSys::hashFile(7, in.c_str(), digest, &pm, log));
    StringBuffer hex;
    digest.toHexString(hex);
    // sha256sum prints lowercase digits, so the case is brought into line before comparing.
    hex.toLowerCase();
    EXPECT_EQ(std::string(hex.getString()), want);
    EXPECT_EQ(pm.amountConsumed_64(), (long long)data.size());
    EXPECT_FALSE(FileSys::hashFile(7, path("none").c_str(), digest, nullptr, log));
}

TEST(IoParams, PlainParametersAndStreamEndpointDefaults)
{
    LogBase log;
    _vmIoParams io;
    EXPECT_FALSE(io.iop_endOfStream());
    EXPECT_FALSE(io.iop_hasAnyError());
    EXPECT_FALSE(io.iop_timedOut());
    EXPECT_FALSE(io.isSocketParams());
    log.m_abortCurrent = true;
    EXPECT_TRUE(io.iop_wasAborted(log));  // one request stops one operation
    EXPECT_FALSE(io.iop_wasAborted(log));
    ProgressMonitor pm(nullptr, 0, 100, 0);
    _vmIoParams withPm(&pm);
    // Confirms that the request used up above is gone, so the next positive answer comes from the
    // new one.
    EXPECT_FALSE(withPm.iop_wasAborted(log));
    log.m_abortCurrent = true;
    EXPECT_TRUE(withPm.iop_wasAborted(log));
    // The log's request is used up by the check, but the monitor keeps a lasting record of it.
    EXPECT_TRUE(pm.get_Aborted(log));

    // The base endpoint moves no data, so reads and writes fail, yet it reports itself connected
    // and ready. A derived class that forgets an override gets these answers.
    _vmStreamIo *sio = new _vmStreamIo();
    DataBuffer db;
    EXPECT_FALSE(sio->sio_writeBytes((const unsigned char *)"a", 1, 0, io, log));
    EXPECT_FALSE(sio->sio_receiveBytes(db, 10, 0, io, log));
    EXPECT_TRUE(sio->sio_canRead());
    EXPECT_TRUE(sio->sio_canWrite());
    EXPECT_FALSE(sio->sio_dataAvailable());
    EXPECT_TRUE(sio->sio_atEof());
    EXPECT_TRUE(sio->sio_isConnected());
    EXPECT_EQ(sio->sio_getSourceSize(), -1);
    // There is no delete: the object is released through its reference count, so sio must not be
    // used after the last line.
    sio->incRefCount();
    sio->decRefCount();
}
