// File holders: piece sizes of reads and writes, 64-bit positions, truncation, random access
// and the signature scan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <unistd.h>

#include "FsTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/VelmoraHandle.h"

using namespace velmora;

namespace {

// Exercises file handles and the random access reader on real files in a temporary directory: a
// test writes known bytes, works on them through the class and compares the result with the source
// data or a raw read of the file. A hook, set through a static call on the handle class and not on
// one handle, records the size of each read or write request. A guard limits it to one block, so
// the calls under test must run inside that block.
class RecordingHook : public VelmoraHandleIoHook {
public:
    void readCall(unsigned n) override { reads.push_back(n); }
    void writeCall(unsigned n) override { writes.push_back(n); }
    std::vector<unsigned> reads, writes;
};

// The hook is held as a plain pointer, so the guard must go out of scope before the hook object.
// The destructor sets null rather than the previous hook, so guards must not be nested.
class HookGuard {
public:
    explicit HookGuard(VelmoraHandleIoHook *h) { VelmoraHandle::setIoHook(h); }
    ~HookGuard() { VelmoraHandle::setIoHook(nullptr); }
};

std::string pattern(size_t n)
{
    std::string s(n, 0);
    // The multiplier is odd, so each aligned run of 256 bytes holds every byte value once. The
    // shifted term moves the next run on by one: index 0 gives 0, index 256 gives 1.
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(i * 131 + (i >> 8));
    return s;
}

bool openRead(VelmoraHandle &h, const std::string &p)
{
    XString x(p.c_str());
    int cls = 0;
    return FileSys::OpenForRead3(h, x, cls, nullptr);
}

} // namespace

class HandleTest : public fstest::TempDirTest {};

TEST_F(HandleTest, ReadsIn64KiBPieces)
{
    std::string data = pattern(150000);
    ASSERT_TRUE(fstest::writeRaw(path("f"), data));
    VelmoraHandle h;
    ASSERT_TRUE(openRead(h, path("f")));
    // Larger than the file, so the read has to run into the end and still return true with a short
    // count.
    std::vector<unsigned char> buf(200000);
    RecordingHook hook;
    unsigned nRead = 0;
    bool eof = false;
    {
        HookGuard g(&hook);
        EXPECT_TRUE(h.readBytesToBuf32(buf.data(), 200000, nRead, eof, nullptr));
    }
    EXPECT_EQ(nRead, 150000u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(memcmp(buf.data(), data.data(), data.size()), 0);
    // Each call asks for min(remaining, 65536): 65536 twice, then 65536 of which 18,928
    // arrive, then the remaining 50,000 answered by the end of the file.
    ASSERT_EQ(hook.reads.size(), 4u);
    EXPECT_EQ(hook.reads[0], 65536u);
    EXPECT_EQ(hook.reads[1], 65536u);
    EXPECT_EQ(hook.reads[2], 65536u);
    EXPECT_EQ(hook.reads[3], 200000u - 150000u);

    LogNull log;
    // Starts nonzero, so the 0 expected below must have been written by a call.
    unsigned n2 = 1;
    EXPECT_FALSE(h.readBytesToBuf32(nullptr, 10, n2, eof, &log));
    EXPECT_TRUE(h.readBytesToBuf32(buf.data(), 0, n2, eof, &log));
    EXPECT_EQ(n2, 0u);
}

TEST_F(HandleTest, WritesIn10MillionBytePieces)
{
    XString p(path("big").c_str());
    VelmoraHandle h;
    int cls = 0;
    ASSERT_TRUE(FileSys::OpenForWrite3(h, 0, p, cls, nullptr));
    // 25,000,000 splits into two full pieces of 10,000,000 and a last one of 5,000,000.
    std::string data = pattern(25000000);
    RecordingHook hook;
    long long written = 0;
    {
        HookGuard g(&hook);
        EXPECT_TRUE(h.writeFile64(data.data(), (long long)data.size(), &written, nullptr));
    }
    EXPECT_EQ(written, 25000000LL);
    ASSERT_EQ(hook.writes.size(), 3u);
    EXPECT_EQ(hook.writes[0], 10000000u);
    EXPECT_EQ(hook.writes[1], 10000000u);
    EXPECT_EQ(hook.writes[2], 5000000u);
    h.closeHandle();
    // Compared inside EXPECT_TRUE, so a mismatch does not print two 25 MB strings.
    EXPECT_TRUE(fstest::readRaw(path("big")) == data);

    LogNull log;
    EXPECT_FALSE(h.writeFile64("x", 1, nullptr, &log));  // closed
}

TEST_F(HandleTest, PositionsAndTruncationPast4GiB)
{
    XString p(path("sparse").c_str());
    VelmoraHandle h;
    int cls = 0;
    ASSERT_TRUE(FileSys::OpenForReadWrite3(h, p, false, cls, nullptr));
    EXPECT_TRUE(h.setFilePointerAbsolute(4294967295LL, nullptr));
    EXPECT_EQ(h.ftell64(nullptr), 4294967295LL);
    EXPECT_EQ(h.ftell32(nullptr), 0xFFFFFFFFu);
    // The file is still shorter than this, so truncate also extends.
    EXPECT_TRUE(h.truncate(4294967295LL, nullptr));
    EXPECT_EQ(h.fileSize64(nullptr), 4294967295LL);
    EXPECT_EQ(h.fileSize32(nullptr), 0xFFFFFFFFu);  // ambiguous low word: failure
    // The size becomes 4294967306, which is 2^32 + 10. The 32-bit call returns the low word alone,
    // hence 10.
    EXPECT_TRUE(h.truncate(4294967296LL + 10, nullptr));
    EXPECT_EQ(h.fileSize32(nullptr), 10u);
    // With true the move lands 4 bytes before the end: 4294967306 - 4 = 4294967302.
    EXPECT_TRUE(h.setFilePointerRelative(-4, nullptr, true));
    EXPECT_EQ(h.ftell64(nullptr), 4294967302LL);
    // With false the move counts from the current position: 4294967302 + 2 = 4294967304.
    EXPECT_TRUE(h.setFilePointerRelative(2, nullptr, false));
    EXPECT_EQ(h.ftell64(nullptr), 4294967304LL);
    EXPECT_TRUE(h.setFilePointerToEnd(nullptr));
    EXPECT_EQ(h.ftell64(nullptr), 4294967306LL);
    EXPECT_TRUE(h.truncate(3, nullptr));
    EXPECT_EQ(h.fileSize64(nullptr), 3LL);

    // A handle that was never opened answers -1 from the 64-bit calls and all ones from
    // fileSize32.
    VelmoraHandle none;
    EXPECT_EQ(none.ftell64(nullptr), -1LL);
    EXPECT_EQ(none.fileSize64(nullptr), -1LL);
    EXPECT_EQ(none.fileSize32(nullptr), 0xFFFFFFFFu);
    EXPECT_FALSE(none.truncate(0, nullptr));
}

TEST_F(HandleTest, FilePointerHolderWorksToo)
{
    ASSERT_TRUE(fstest::writeRaw(path("c"), "0123456789"));
    VelmoraHandle h;
    // The mode r+b allows reading and writing and keeps the existing content. The holder takes
    // over the stream, so the test closes it through h and never calls fclose.
    h.takeFp(fopen(path("c").c_str(), "r+b"));
    ASSERT_TRUE(h.isHandleOpen());
    EXPECT_EQ(h.fileSize64(nullptr), 10LL);
    EXPECT_TRUE(h.setFilePointerAbsolute(4, nullptr));
    char buf[4];
    unsigned n = 0;
    bool eof = false;
    EXPECT_TRUE(h.readBytesToBuf32(buf, 3, n, eof, nullptr));
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(h.ftell64(nullptr), 7LL);
    // A C stream needs a positioning call between a read and a following write. The content
    // checked at the end shows that AB lands at offset 7, right after the three bytes read.
    EXPECT_TRUE(h.writeFile64("AB", 2, nullptr, nullptr));
    // The file is 0123456AB9 at this point, so cutting it to 9 bytes drops the last digit.
    EXPECT_TRUE(h.truncate(9, nullptr));
    EXPECT_EQ(h.fileSize64(nullptr), 9LL);
    h.closeHandle();
    EXPECT_EQ(fstest::readRaw(path("c")), "0123456AB");
}

TEST_F(HandleTest, TakeHandleMovesAndSelfIsNoop)
{
    ASSERT_TRUE(fstest::writeRaw(path("t"), "x"));
    VelmoraHandle a, b;
    ASSERT_TRUE(openRead(a, path("t")));
    int fd = a.getFd();
    // Taking from itself must not close or forget the descriptor.
    a.takeHandle(a);
    EXPECT_EQ(a.getFd(), fd);
    // The same descriptor number moves over and the source is left empty, so one holder remains to
    // close it.
    b.takeHandle(a);
    EXPECT_FALSE(a.isHandleOpen());
    EXPECT_EQ(b.getFd(), fd);
}

TEST_F(HandleTest, RandomAccess)
{
    std::string data = pattern(1000);
    ASSERT_TRUE(fstest::writeRaw(path("ra"), data));
    FileAccess fa;
    LogNull nolog;
    EXPECT_FALSE(fa.openFileUtf8("", &nolog));
    ASSERT_TRUE(fa.openFileUtf8(path("ra").c_str(), nullptr));
    DataBuffer out;
    EXPECT_TRUE(fa.access64_1(10, 20, out, nolog));
    EXPECT_EQ(out.getSize(), 20u);
    EXPECT_EQ(memcmp(out.getData2(), data.data() + 10, 20), 0);
    EXPECT_EQ(fa.getPosition(), 30);
    EXPECT_TRUE(fa.access64_1(30, 5, out, nolog));  // no seek needed
    EXPECT_EQ(memcmp(out.getData2(), data.data() + 30, 5), 0);
    // 990 + 20 passes the end at 1000, and access64_1 fails rather than return a short block.
    EXPECT_FALSE(fa.access64_1(990, 20, out, nolog));
    bool eof = false;
    // Starting exactly at the end is a success with no bytes and eof set.
    EXPECT_TRUE(fa.access64_2(1000, 20, out, eof, nolog));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(eof);
    // This variant accepts a short result: 1000 - 995 leaves 5 of the 100 bytes asked for.
    EXPECT_TRUE(fa.accessAMAP_64(995, 100, out, nolog));
    EXPECT_EQ(out.getSize(), 5u);
    EXPECT_EQ(fa.getSize64(), 1000);
    fa.close();
    EXPECT_FALSE(fa.accessAMAP_64(0, 1, out, nolog));
}

TEST_F(HandleTest, SignatureScanAcrossFills)
{
    // End-of-central-directory signature straddling the first 20,000-byte fill.
    std::string data(50000, 'z');
    const char sig[4] = {0x50, 0x4B, 0x05, 0x06};
    // Bytes 19998 and 19999 end the first fill, and the other two signature bytes come with the
    // next one. The scan value 0x06054B50 is these four bytes read in little-endian order.
    memcpy(&data[19998], sig, 4);
    memcpy(&data[40000], sig, 4);
    ASSERT_TRUE(fstest::writeRaw(path("zip"), data));
    FileAccess fa;
    ASSERT_TRUE(fa.openFileUtf8(path("zip").c_str(), nullptr));
    // Passed in as the start of the scan and set to the offset of the match.
    long long pos = 0;
    DataBuffer out;
    ASSERT_TRUE(fa.scanForLong_64(pos, 0x06054B50u, out));
    EXPECT_EQ(pos, 19998);
    EXPECT_EQ(out.getSize(), 4u);
    // Steps past the match, since a scan from the same offset would find it again.
    pos += 1;
    // Either value may match. The first does not occur in the file, so the hit at 40000 comes from
    // the second.
    ASSERT_TRUE(fa.scanFor2Longs_64(pos, 0x11111111u, 0x06054B50u, out));
    EXPECT_EQ(pos, 40000);
    pos += 1;
    EXPECT_FALSE(fa.scanForLong_64(pos, 0x06054B50u, out));
    // Afterwards an ordinary access still reads the right bytes.
    LogNull nolog;
    EXPECT_TRUE(fa.access64_1(19998, 4, out, nolog));
    EXPECT_EQ(memcmp(out.getData2(), sig, 4), 0);
}

TEST_F(HandleTest, PositionedReadsLeaveTheOffsetAndServeThreadsAtOnce)
{
    std::string data = pattern(300000);
    ASSERT_TRUE(fstest::writeRaw(path("pr"), data));
    VelmoraHandle h;
    ASSERT_TRUE(openRead(h, path("pr")));
    ASSERT_GE(h.getFd(), 0);
    // A marker offset, checked again after the threads have finished.
    ASSERT_EQ(lseek(h.getFd(), 123, SEEK_SET), 123);
    // Readers on four threads at once, each at its own offsets, through one descriptor.
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run. The objects
        // captured by reference outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::vector<char> buf(70000);
            for (int i = 0; i < 50; ++i) {
                // Keeps each read of 70,000 bytes inside the file: an offset is at most 229,999,
                // and 229,999 + 70,000 is below 300,000.
                long long pos = (long long)((t * 7919 + i * 4099) % 230000);
                unsigned got = 0;
                bool eof = false;
                if (!h.readBytesAt(pos, buf.data(), 70000, got, eof, nullptr) || got != 70000 ||
                    memcmp(buf.data(), data.data() + pos, 70000) != 0)
                    ++bad;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(lseek(h.getFd(), 0, SEEK_CUR), 123);  // the descriptor's own offset is untouched
    // Past the end: what is there, and the end reported.
    char tail[16];
    unsigned got = 0;
    bool eof = false;
    // 300,000 - 299,995 leaves 5 bytes, so the call succeeds with a short count.
    EXPECT_TRUE(h.readBytesAt(299995, tail, 16, got, eof, nullptr));
    EXPECT_EQ(got, 5u);
    EXPECT_TRUE(eof);
    EXPECT_FALSE(h.readBytesAt(-1, tail, 1, got, eof, nullptr));
}
