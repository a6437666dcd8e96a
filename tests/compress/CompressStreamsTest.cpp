// The codecs over data sources and outputs: the CRC-32 check value through a source's running
// CRC, inflate and deflate (raw and zlib) between a memory source and a buffer output with
// zlib as the peer, the bytes after a stream left readable, truncated and corrupted streams
// refused, a file-to-file gzip round trip checked by `gzip -t` / `gzip -dc`, and bzip2 streams.
#include <gtest/gtest.h>

#include <cstring>

#include "CompressTestUtil.h"
#include "compress/Bzip2.h"
#include "compress/Crc32.h"
#include "compress/Deflate.h"
#include "compress/Gzip.h"
#include "compress/Inflate.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"
#include "system/FileDataSource.h"
#include "system/IoParams.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "system/VelmoraFileTime.h"
#include "common/TestSkip.h"

using namespace vmtest;
using namespace velmora;

namespace {

// Runs inflate, deflate, gzip and bzip2 between data sources and outputs, where the other tests
// work on plain buffers. Bytes flow from a memory or file source through a codec into an output,
// and the tests read the result from the DataBuffer or file behind it. zlib or the gzip tool makes
// or checks most of the deflate and gzip streams, so the codec is not judged by itself alone. A
// call whose error text is checked gets its own log, which keeps earlier messages out.
Bytes dbBytes(const DataBuffer &db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }

// A memory source over a copy of the bytes (kept alive by the fixture's vector).
struct MemSrc {
    // The source is given the address of the member, not of b, because callers pass temporaries
    // such as toBytes(...) that end with the declaration.
    explicit MemSrc(const Bytes &b) : bytes(b) { src.initializeMemSource((const char *)bytes.data(), (unsigned)bytes.size()); }
    // Declared before src, so it is destroyed after it and the memory src was given outlives src.
    Bytes bytes;
    _vmMemoryDataSource src;
};

// Reads on from wherever the codec left the source. A read error just ends the loop, so the caller
// sees it as missing bytes in its comparison.
Bytes restOf(_vmDataSource &src)
{
    Bytes rest;
    _vmIoParams io;
    TestLog log;
    char buf[64];
    for (;;) {
        unsigned n = 0;
        bool end = false;
        if (!src.readSource(buf, sizeof(buf), n, end, io, 0, log))
            break;
        // Stored before end is tested, since one read may deliver the last bytes and set end
        // together.
        rest.insert(rest.end(), buf, buf + n);
        if (end || n == 0)
            break;
    }
    return rest;
}

} // namespace

TEST(CompressStreams, CrcCheckValueThroughASourceRunningCrc)
{
    MemSrc m(toBytes("123456789"));
    // Set before the first read, because the CRC is built up from the bytes as they pass through
    // the source.
    m.src.m_computeCrc = true;
    OutputNull out;
    _vmIoParams io;
    TestLog log;
    long long copied = 0;
    ASSERT_TRUE(m.src.copyToOutput(out, copied, io, 0, log));
    EXPECT_EQ(copied, 9);
    EXPECT_EQ(m.src.getFinalCrc(), 0xCBF43926u);

    // The same bytes read in pieces of one and four bytes.
    MemSrc p(toBytes("123456789"));
    p.src.m_computeCrc = true;
    char b[4];
    unsigned n = 0;
    bool end = false;
    // One byte and then fours split the input as 1 + 4 + 4, so the CRC has to continue across
    // reads. The loop also stops on an empty read, in case end is not reported along with the last
    // bytes.
    ASSERT_TRUE(p.src.readSource(b, 1, n, end, io, 0, log));
    while (!end && p.src.readSource(b, 4, n, end, io, 0, log) && n) {
    }
    EXPECT_EQ(p.src.getFinalCrc(), 0xCBF43926u);

    // And a file source.
    std::string path = tempPath("crc_check.txt");
    ASSERT_TRUE(writeFile(path, toBytes("123456789")));
    _vmFileDataSource f;
    ASSERT_TRUE(f.openDataSourceFileUtf8(path.c_str(), log));
    f.m_computeCrc = true;
    OutputNull out2;
    ASSERT_TRUE(f.copyToOutput(out2, copied, io, 0, log));
    EXPECT_EQ(f.getFinalCrc(), 0xCBF43926u);
    remove(path.c_str());
}

TEST(CompressStreams, InflateFromSourceLeavesTheBytesAfterTheStream)
{
    Bytes data = mixedData(400000, 31);
    for (int zlib = 0; zlib < 2; ++zlib) {
        for (int level : {1, 6, 9}) {
            // Window bits 15 make a zlib stream with header and Adler-32 trailer; -15 makes bare
            // deflate data with neither. The flag passed to inflateFromSource has to match.
            Bytes c = zlibCompress(data, level, zlib ? 15 : -15);
            Bytes withTail = c;
            Bytes tail = toBytes("AFTER-THE-STREAM");
            withTail.insert(withTail.end(), tail.begin(), tail.end());
            MemSrc m(withTail);
            DataBuffer db;
            OutputDataBuffer out(&db);
            _vmIoParams io;
            TestLog log;
            ASSERT_TRUE(VelmoraDeflate::inflateFromSource(zlib, m.src, out, false, io, 0, log)) << log.errors;
            EXPECT_EQ(dbBytes(db), data);
            // The same source object is read again, so input the decoder fetched beyond the stream
            // must have been given back. One byte too many or too few changes the 16-byte tail.
            EXPECT_EQ(restOf(m.src), tail);
        }
    }
}

TEST(CompressStreams, InflateFromSourceRefusesTruncatedAndCorruptStreams)
{
    Bytes data = mixedData(100000, 32);
    Bytes c = zlibCompress(data, 6, 15);
    {
        // The last 20 bytes are the 4-byte Adler-32 and 16 bytes of deflate data, so the input
        // runs out before the compressed data ends.
        MemSrc m(Bytes(c.begin(), c.end() - 20));
        DataBuffer db;
        OutputDataBuffer out(&db);
        TestLog log;
        EXPECT_FALSE(VelmoraDeflate::inflateFromSourcePM(true, m.src, out, false, nullptr, log));
        EXPECT_TRUE(log.hasError("ended before the end")) << log.errors;
    }
    {
        Bytes bad = c;
        // The deflate data stays whole, so all of it decodes and the mismatch can be found only at
        // the final comparison.
        bad[bad.size() - 1] ^= 0x01; // the Adler-32 trailer
        MemSrc m(bad);
        DataBuffer db;
        OutputDataBuffer out(&db);
        TestLog log;
        EXPECT_FALSE(VelmoraDeflate::inflateFromSourcePM(true, m.src, out, false, nullptr, log));
        EXPECT_TRUE(log.hasError("Adler")) << log.errors;
    }
    {
        // 78 9C is a valid zlib header. The low three bits of the next byte, FF, then mean a final
        // block of type 3, which deflate reserves, so the very first block is refused.
        MemSrc m(toBytes("\x78\x9c\xff\xff\xff\xff"));
        DataBuffer db;
        OutputDataBuffer out(&db);
        TestLog log;
        EXPECT_FALSE(VelmoraDeflate::inflateFromSourcePM(true, m.src, out, false, nullptr, log));
    }
}

TEST(CompressStreams, DeflateFromSourceDecodesWithZlib)
{
    Bytes data = mixedData(300000, 33);
    for (int zlib = 0; zlib < 2; ++zlib) {
        // Level 0 is stored blocks without compression, which takes a different block format from
        // the other levels.
        for (int level : {0, 1, 6, 9}) {
            MemSrc m(data);
            DataBuffer db;
            OutputDataBuffer out(&db);
            _vmIoParams io;
            TestLog log;
            ASSERT_TRUE(VelmoraDeflate::deflateFromSource(zlib, m.src, out, level, false, io, 0, log)) << log.errors;
            Bytes back;
            ASSERT_TRUE(zlibDecompress(dbBytes(db), zlib ? 15 : -15, back)) << zlib << " " << level;
            EXPECT_EQ(back, data);
        }
    }
    // An empty source gives a valid empty stream.
    MemSrc empty(Bytes{});
    DataBuffer db;
    OutputDataBuffer out(&db);
    _vmIoParams io;
    TestLog log;
    ASSERT_TRUE(VelmoraDeflate::deflateFromSource(true, empty.src, out, 6, false, io, 0, log));
    Bytes back;
    // zlibDecompress is false for an incomplete stream, so an output of zero bytes would not pass;
    // there must be a header, an end and a trailer.
    ASSERT_TRUE(zlibDecompress(dbBytes(db), 15, back));
    EXPECT_TRUE(back.empty());
}

TEST(CompressStreams, GzipFileToFileRoundTrip)
{
    if (!haveTool("gzip"))
        VM_SKIP(package) << "gzip missing";
    Bytes data = mixedData(500000, 34);
    std::string inPath = tempPath("gzs_in.bin");
    std::string gzPath = tempPath("gzs_out.gz");
    std::string backPath = tempPath("gzs_back.bin");
    ASSERT_TRUE(writeFile(inPath, data));
    TestLog log;
    _vmIoParams io;
    {
        _vmFileDataSource src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(inPath.c_str(), log));
        OutputFile *out = OutputFile::createFileUtf8(gzPath.c_str(), log);
        ASSERT_NE(out, nullptr);
        XString name;
        name.appendUtf8("gzs_in.bin");
        XString comment;
        DataBuffer extra;
        VelmoraFileTime t;
        t.fromUnixTime32(1700000000u, 0);
        bool ok = Gzip::gzipSource(src, 9, *out, name, true, t, extra, comment, io, log);
        // Deleted before the assertion, because ASSERT_TRUE returns from the test on failure and
        // would leak the output. The gzip tool also reads this file next.
        delete out;
        ASSERT_TRUE(ok) << log.errors;
    }
    EXPECT_EQ(runShell("gzip -t " + gzPath), 0);
    // The shell reports the status of cmp, the last command in the pipe. A failing gzip is
    // therefore seen through differing bytes here, and directly in the test above.
    EXPECT_EQ(runShell("gzip -dc " + gzPath + " | cmp -s - " + inPath), 0);
    {
        _vmFileDataSource src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(gzPath.c_str(), log));
        OutputFile *out = OutputFile::createFileUtf8(backPath.c_str(), log);
        ASSERT_NE(out, nullptr);
        bool ok = Gzip::unGzipSource(src, *out, io, log, 0);
        delete out;
        ASSERT_TRUE(ok) << log.errors;
    }
    Bytes back;
    ASSERT_TRUE(readFile(backPath, back));
    EXPECT_EQ(back, data);

    // A member made by gzip itself (with a file name), and a corrupted CRC refused.
    ASSERT_EQ(runShell("gzip -c -6 " + inPath + " > " + gzPath), 0);
    Bytes gz;
    ASSERT_TRUE(readFile(gzPath, gz));
    {
        MemSrc m(gz);
        DataBuffer db;
        OutputDataBuffer out(&db);
        ASSERT_TRUE(Gzip::unGzipSource(m.src, out, io, log, 0)) << log.errors;
        EXPECT_EQ(dbBytes(db), data);
    }
    // A gzip member ends with a 4-byte CRC and a 4-byte length, so the sixth byte from the end is
    // the third byte of the CRC. Data and length stay correct.
    gz[gz.size() - 6] ^= 0x40;
    {
        MemSrc m(gz);
        DataBuffer db;
        OutputDataBuffer out(&db);
        TestLog l2;
        EXPECT_FALSE(Gzip::unGzipSource(m.src, out, io, l2, 0));
        EXPECT_TRUE(l2.hasError("CRC")) << l2.errors;
    }
    remove(inPath.c_str());
    remove(gzPath.c_str());
    remove(backPath.c_str());
}

TEST(CompressStreams, GzipSourceToDbAndConsumeHeader)
{
    Bytes data = mixedData(70000, 35);
    MemSrc m(data);
    DataBuffer db;
    _vmIoParams io;
    TestLog log;
    ASSERT_TRUE(Gzip::gzipSourceToDb(m.src, 6, db, io, log));
    Bytes gz = dbBytes(db);
    Bytes back;
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    ASSERT_TRUE(zlibDecompress(gz, 15 + 16, back));
    EXPECT_EQ(back, data);
    MemSrc h(gz);
    // 10 is the size of a gzip header without optional fields, so gzipSourceToDb wrote no name,
    // comment or extra data. A refused header gives 0.
    EXPECT_EQ(Gzip::consumeGzipHeader(h.src, 0, io, log), 10u);
    MemSrc bad(toBytes("\x1f\x8c\x08\x00\x00\x00\x00\x00\x00\x03"));
    EXPECT_EQ(Gzip::consumeGzipHeader(bad.src, 0, io, log), 0u);
    MemSrc cut(toBytes("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03name-without-end"));
    EXPECT_EQ(Gzip::consumeGzipHeader(cut.src, 0, io, log), 0u);
}

TEST(CompressStreams, Bzip2StreamsRoundTrip)
{
    Bytes data = mixedData(250000, 36);
    MemSrc m(data);
    DataBuffer db;
    OutputDataBuffer out(&db);
    TestLog log;
    VelmoraBzip2 bz;
    ASSERT_TRUE(bz.CompressStream(m.src, out, log, nullptr)) << log.errors;
    Bytes c = dbBytes(db);
    // Stops the test if the stream is too short, before c[0] and c[1] are read.
    ASSERT_GT(c.size(), 10u);
    EXPECT_EQ(c[0], 'B');
    EXPECT_EQ(c[1], 'Z');
    VecSink check;
    // The stream is decoded by the memory decoder first and by DecompressStream below, so an error
    // in one stream direction cannot be hidden by a matching error in the other.
    ASSERT_TRUE(VelmoraBzip2::decompressMem(c.data(), (unsigned)c.size(), check, 0, nullptr, log));
    EXPECT_EQ(check.bytes, data);

    MemSrc cm(c);
    DataBuffer db2;
    OutputDataBuffer out2(&db2);
    VelmoraBzip2 bz2;
    ASSERT_TRUE(bz2.DecompressStream(cm.src, out2, log, nullptr)) << log.errors;
    EXPECT_EQ(dbBytes(db2), data);

    MemSrc cut(Bytes(c.begin(), c.begin() + c.size() / 2));
    DataBuffer db3;
    OutputDataBuffer out3(&db3);
    VelmoraBzip2 bz3;
    TestLog l3;
    // Half a stream must end in failure, even if part of the data was already written to the
    // output.
    EXPECT_FALSE(bz3.DecompressStream(cut.src, out3, l3, nullptr));
}
