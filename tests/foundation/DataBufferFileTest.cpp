// DataBuffer files: whole files, chunks, the cache header-plus-body layout byte for byte,
// secure loads, and the receive-ahead view.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/FsTestUtil.h"

using namespace velmora;

namespace {

// Gathers every logged line into one string, with E: before errors and D: before name=value pairs,
// so a test can search for a message without fixing its place or the text around it.
class RecordingLog : public LogBase {
public:
    bool LogError(const char *t) override { text += std::string("E:") + t + "\n"; return true; }
    bool LogData(const char *n, const char *v) override { text += std::string("D:") + n + "=" + v + "\n"; return true; }
    bool has(const std::string &s) const { return text.find(s) != std::string::npos; }
    std::string text;
};

// Records every block freed while installed, with whether it was all zeros.
class WipeWatch : public DataBufferMemHook {
public:
    void blockFreeing(unsigned char *p, unsigned cap) override
    {
        // Scans the whole capacity, not just the bytes in use, so data left behind after a buffer
        // shrank still counts as a dirty free.
        bool zero = true;
        for (unsigned i = 0; i < cap; ++i)
            zero = zero && p[i] == 0;
        if (!zero)
            dirtyFrees++;
        frees++;
    }
    int frees = 0, dirtyFrees = 0;
};

// The cache entry layout: H, version 1, the marker, reserved, expiry, tag length, tag, 0.
std::string cacheHeader(const std::string &etag, double expiry)
{
    std::string h;
    // The fixed part is 4 length + 2 version + 2 marker + 2 reserved + 8 expiry + 2 tag length + 1
    // closing zero = 21 bytes. H counts itself, so it is also the file offset where the body
    // starts.
    unsigned H = 21 + (unsigned)etag.size();
    // Lowest byte first: H = 24 is stored as 18 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        h.push_back((char)((H >> (8 * i)) & 0xFF));
    h.push_back(1);
    h.push_back(0);
    h.push_back((char)0x9A);
    h.push_back((char)0xFE);
    h.push_back(0);
    h.push_back(0);
    unsigned char d[8];
    memcpy(d, &expiry, 8);  // the test host is little-endian (x86-64)
    h.append((const char *)d, 8);
    h.push_back((char)(etag.size() & 0xFF));
    h.push_back((char)(etag.size() >> 8));
    h += etag;
    h.push_back(0);
    return h;
}

} // namespace

class DbFileTest : public fstest::TempDirTest {};

TEST_F(DbFileTest, WholeFilesAndChunks)
{
    LogNull log;
    ASSERT_TRUE(fstest::writeRaw(path("empty"), ""));
    ASSERT_TRUE(fstest::writeRaw(path("ten"), "0123456789"));
    DataBuffer db;
    // Old contents make the next check meaningful: loading an empty file succeeds and must replace
    // these four bytes with nothing.
    db.append("junk", 4);
    EXPECT_TRUE(db.loadFileUtf8(path("empty").c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_TRUE(db.loadFileUtf8(path("ten").c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 10u);
    // A whole-file load reserves 32 bytes beyond the data, 10 + 32 = 42, and the loop below checks
    // that this spare part is zeroed.
    EXPECT_EQ(db.getBufSize(), 42u);
    for (unsigned i = 10; i < 42; ++i)
        EXPECT_EQ(db.getData2()[i], 0) << i;
    RecordingLog rl;
    // The buffer still holds the ten bytes of the previous load, so size 0 afterwards shows that a
    // failed open drops the old data too.
    EXPECT_FALSE(db.loadFileUtf8(path("missing").c_str(), &rl));
    EXPECT_TRUE(rl.has("Failed to open for read."));
    EXPECT_EQ(db.getSize(), 0u);

    // A count running past the end is cut to what is there: 100 bytes asked from offset 5 of 10
    // gives 5. Unlike the whole-file load, a chunk gets no spare capacity.
    EXPECT_TRUE(db.loadFileChunk(path("ten").c_str(), 5, 100, log));
    EXPECT_EQ(std::string((const char *)db.getData2(), db.getSize()), "56789");
    EXPECT_EQ(db.getBufSize(), 5u);
    EXPECT_TRUE(db.loadFileChunk(path("ten").c_str(), 0, 3, log));
    EXPECT_EQ(std::string((const char *)db.getData2(), db.getSize()), "012");
    // Refused arguments: a start at the end of the file, a negative start, a zero count and a null
    // path. A start equal to the file size is an error here, not an empty read.
    EXPECT_FALSE(db.loadFileChunk(path("ten").c_str(), 10, 1, log));
    EXPECT_FALSE(db.loadFileChunk(path("ten").c_str(), -1, 1, log));
    EXPECT_FALSE(db.loadFileChunk(path("ten").c_str(), 0, 0, log));
    EXPECT_FALSE(db.loadFileChunk(nullptr, 0, 1, log));

    DataBuffer out;
    // The length is passed explicitly because the data has a zero in the middle; saving must write
    // all seven bytes instead of stopping at it.
    out.append("abc\0def", 7);
    EXPECT_TRUE(out.saveToFileUtf8(path("saved").c_str(), nullptr));
    EXPECT_EQ(fstest::readRaw(path("saved")), std::string("abc\0def", 7));
}

TEST_F(DbFileTest, CacheLayoutByteForByte)
{
    // Empty entity tag: H = 21; three-byte tag: H = 24 with the tag at 20..22 and 0 at 23.
    EXPECT_EQ(cacheHeader("", 0.0).size(), 21u);
    std::string h3 = cacheHeader("abc", 45000.5);
    ASSERT_EQ(h3.size(), 24u);
    EXPECT_EQ(h3.substr(20, 3), "abc");
    EXPECT_EQ(h3[23], 0);
    std::string body = "cached body bytes";
    XString p(path("entry").c_str());
    ASSERT_TRUE(FileSys::writeFileWithHeaderX(p, h3.data(), (unsigned)h3.size(), body.data(), (unsigned)body.size(),
                                              nullptr));
    EXPECT_EQ(fstest::readRaw(path("entry")), h3 + body);

    DataBuffer b, hdr;
    // The length field is consumed and not handed out, so hdr receives H - 4 = 20 bytes and the
    // body buffer the remaining 17.
    ASSERT_TRUE(b.loadFileWithHeaderUtf8(path("entry").c_str(), hdr, 8000, nullptr));
    EXPECT_EQ(std::string((const char *)b.getData2(), b.getSize()), body);
    EXPECT_EQ(b.getBufSize(), body.size() + 4);
    ASSERT_EQ(hdr.getSize(), 20u);
    // Header offset k is file offset 4 + k.
    EXPECT_EQ(hdr.getData2()[0], 1);
    EXPECT_EQ(hdr.getData2()[2], 0x9A);
    EXPECT_EQ(hdr.getData2()[3], 0xFE);
    // Copied out with memcpy because offset 6 need not be aligned for a double. 45000.5 has an
    // exact binary form, so comparing with EXPECT_EQ is sound.
    double exp = 0;
    memcpy(&exp, hdr.getData2() + 6, 8);
    EXPECT_EQ(exp, 45000.5);
    // The low byte of the tag length sits at file offset 18, header offset 14, and the tag follows
    // two bytes later at 16.
    EXPECT_EQ(hdr.getData2()[14], 3);
    EXPECT_EQ(std::string((const char *)hdr.getData2() + 16, 3), "abc");

    DataBuffer only;
    ASSERT_TRUE(only.loadHeaderUtf8(path("entry").c_str(), 8000, nullptr));
    EXPECT_EQ(only.getSize(), 24u);  // H bytes after the length field
    // Offset 20 in this buffer is file offset 24, where the body begins. Callers of loadHeaderUtf8
    // therefore see four body bytes after the header, which loadFileWithHeaderUtf8 does not put
    // into hdr.
    EXPECT_EQ(std::string((const char *)only.getData2() + 20, 4), "cach");
}

TEST_F(DbFileTest, HeaderReadersRejectBadFiles)
{
    // Length field 20 in a 50-byte file: 16 header bytes and a 30-byte body.
    std::string f(50, 'x');
    f[0] = 20;
    f[1] = f[2] = f[3] = 0;
    ASSERT_TRUE(fstest::writeRaw(path("f50"), f));
    DataBuffer b, hdr;
    ASSERT_TRUE(b.loadFileWithHeaderUtf8(path("f50").c_str(), hdr, 8000, nullptr));
    EXPECT_EQ(hdr.getSize(), 16u);
    EXPECT_EQ(b.getSize(), 30u);
    DataBuffer only;
    ASSERT_TRUE(only.loadHeaderUtf8(path("f50").c_str(), 8000, nullptr));
    EXPECT_EQ(only.getSize(), 20u);

    // The lengths are explicit because the bytes contain zeros. In the last case the field says
    // 16, so 12 more header bytes are due but only 4 follow. The first three fail on the length
    // value alone, and the three-byte file cannot even hold the field.
    struct Case {
        std::string bytes;
        const char *msg;
    } cases[] = {
        {std::string("\x04\0\0\0abcd", 8), "Invalid header size"},
        {std::string("\x41\x1F\0\0abcd", 8), "Invalid header size"},  // 8001 > 8000
        {std::string("\xFF\xFF\xFF\xFF", 4), "Invalid header size"},
        {std::string("abc", 3), "File is empty or too small"},
        {std::string("\x10\0\0\0abcd", 8), "Failed to read the entire header"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(fstest::writeRaw(path("bad"), c.bytes));
        RecordingLog rl;
        // The two outputs behave differently on failure: keep must retain its old bytes, while b,
        // which enters the first round with 30 bytes from the load above, must come out empty.
        DataBuffer keep;
        keep.append("old", 3);
        EXPECT_FALSE(b.loadFileWithHeaderUtf8(path("bad").c_str(), keep, 8000, &rl)) << c.msg;
        EXPECT_TRUE(rl.has(c.msg)) << rl.text;
        EXPECT_EQ(keep.getSize(), 3u);  // the header is replaced only on success
        EXPECT_EQ(b.getSize(), 0u);
    }
    RecordingLog rl;
    ASSERT_TRUE(fstest::writeRaw(path("small"), "abc"));
    EXPECT_FALSE(only.loadHeaderUtf8(path("small").c_str(), 8000, &rl));
    EXPECT_TRUE(rl.has("File is empty or too small"));
}

TEST_F(DbFileTest, SecureLoadsAreWipedWhenFreed)
{
    // Filled with a non-zero byte so that any block freed without wiping is certain to be counted
    // as dirty.
    std::string secret(5000, 'S');
    ASSERT_TRUE(fstest::writeRaw(path("secret"), secret));
    WipeWatch watch;
    DataBuffer::setMemHook(&watch);
    {
        // The buffers live in an inner scope so that their destructors run while the hook is still
        // installed; otherwise the last frees would go unseen.
        DataBuffer db;
        db.setSecure(true);
        ASSERT_TRUE(db.loadFileUtf8(path("secret").c_str(), nullptr));
        ASSERT_TRUE(db.loadFileUtf8(path("secret").c_str(), nullptr));  // frees the first load
        DataBuffer chunk;
        chunk.setSecure(true);
        LogNull nolog;
        ASSERT_TRUE(chunk.loadFileChunk(path("secret").c_str(), 100, 1000, nolog));
        // No setSecure call is made on this string, yet the blocks it frees are held to the same
        // all-zero check.
        XBurnAfterUsing xs;
        ASSERT_TRUE(xs.readFile(path("secret").c_str(), "utf-8", nullptr));
        EXPECT_EQ(xs.getSizeUtf8(), 5000u);
    }
    DataBuffer::setMemHook(nullptr);
    // Guards against an empty pass: with no frees reported, the dirty count would be zero as well.
    EXPECT_GT(watch.frees, 2);
    EXPECT_EQ(watch.dirtyFrees, 0);
}

TEST(DataBufferView, AppendConsumeAndCompact)
{
    DataBufferView v;
    std::string data(30000, 0);
    // The period of 253 does not divide 20,000, so the byte at offset 20,000 is 13 rather than 0,
    // and a compaction that kept the wrong part would show up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i % 253);
    ASSERT_TRUE(v.append((const unsigned char *)data.data(), 30000));
    EXPECT_TRUE(v.append(nullptr, 5));
    v.addToViewIdx(19000);  // below the threshold: nothing moves
    EXPECT_EQ(v.getViewIdx(), 19000u);
    EXPECT_EQ(v.getBufferSize(), 30000u);
    EXPECT_EQ(v.getViewSize(), 11000u);
    v.addToViewIdx(1000);  // 20,000 consumed of 30,000: compacted
    EXPECT_EQ(v.getViewIdx(), 0u);
    EXPECT_EQ(v.getBufferSize(), 10000u);
    EXPECT_EQ(memcmp(v.getViewData(), data.data() + 20000, 10000), 0);

    DataBuffer out;
    // Asking for one byte more than is unread fails as a whole and consumes nothing: the next take
    // still starts at byte 20,000. A null destination below is refused in the same way.
    EXPECT_FALSE(v.takeNBytes(10001, out));
    EXPECT_TRUE(v.takeNBytes(4, out));
    EXPECT_EQ(memcmp(out.getData2(), data.data() + 20000, 4), 0);
    unsigned char dst[8];
    EXPECT_FALSE(v.takeNBytesP(4, nullptr));
    EXPECT_TRUE(v.takeNBytesP(8, dst));
    EXPECT_EQ(memcmp(dst, data.data() + 20004, 8), 0);
    DataBuffer peek;
    EXPECT_TRUE(peek.appendView(v));
    EXPECT_EQ(peek.getSize(), 10000u - 12);
    EXPECT_EQ(v.getViewSize(), 10000u - 12);  // not consumed
    // Consuming everything resets the index and empties the buffer, after which the data pointer
    // is null, so callers must check the size before reading.
    v.addToViewIdx(v.getViewSize());
    EXPECT_EQ(v.getViewSize(), 0u);
    EXPECT_EQ(v.getViewIdx(), 0u);
    EXPECT_EQ(v.getBufferSize(), 0u);
    EXPECT_EQ(v.getViewData(), nullptr);

    DataBufferView a, b;
    // Once the first byte is consumed, the unread part is "axbx". Replacing gives "a-b-", and
    // takeView moves just those four bytes and leaves the source empty.
    a.append((const unsigned char *)"xaxbx", 5);
    a.addToViewIdx(1);
    a.replaceChar('x', '-');
    b.takeView(a);
    EXPECT_EQ(a.getViewSize(), 0u);
    EXPECT_EQ(b.getViewSize(), 4u);
    EXPECT_EQ(std::string((const char *)b.getViewData(), 4), "a-b-");
}

TEST(DataBufferView, LargeThresholds)
{
    DataBufferView v;
    std::string big(300000, 'b');
    v.append((const unsigned char *)big.data(), (unsigned)big.size());
    // Here 199,000 consumed bytes do not trigger a move, although 20,000 were enough in a
    // 30,000-byte buffer. One more byte does, leaving 300,000 - 199,001 = 100,999.
    v.addToViewIdx(199000);
    EXPECT_EQ(v.getViewIdx(), 199000u);
    v.addToViewIdx(1);
    EXPECT_EQ(v.getViewIdx(), 0u);
    EXPECT_EQ(v.getBufferSize(), 100999u);
}

TEST(DataBufferView, ProducerAndConsumerThreads)
{
    DataBufferView v;
    // A multiple of the 1,000-byte chunk, so the producer stops exactly on the total after 2,000
    // appends. The consumer relies on this to finish.
    const unsigned kTotal = 2000000;
    std::thread producer([&]() {
        unsigned char chunk[1000];
        for (unsigned sent = 0; sent < kTotal; sent += sizeof(chunk)) {
            for (unsigned i = 0; i < sizeof(chunk); ++i)
                chunk[i] = (unsigned char)((sent + i) % 251);
            v.append(chunk, sizeof(chunk));
        }
    });
    unsigned got = 0;
    bool ordered = true;
    while (got < kTotal) {
        unsigned char b[300];
        // The last request shrinks to what is left: 2,000,000 is 6,666 takes of 300 plus one of
        // 200. Asking for 300 there would fail forever.
        unsigned want = kTotal - got < 300 ? kTotal - got : 300;
        // A take yields all the wanted bytes or none, so got advances only on success and the
        // pattern check keeps its place in the stream.
        if (v.takeNBytesP(want, b)) {
            for (unsigned i = 0; i < want; ++i)
                ordered = ordered && b[i] == (unsigned char)((got + i) % 251);
            got += want;
        } else {
            std::this_thread::yield();
        }
    }
    // The thread must be joined before it goes out of scope, or its destructor would end the
    // program.
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(v.getViewSize(), 0u);
}

TEST(BufferSet, PiecesAndSharedBuffer)
{
    _vmBufferSet set;
    EXPECT_EQ(set.m_count, 0u);
    set.addPiece("ab", 2);
    set.addPiece(nullptr, 5);
    set.addPiece("cde", 3);
    EXPECT_EQ(set.totalLength(), 5u);
    // Starts at the current count, so it fills just the free slots; the next piece must then be
    // refused.
    for (unsigned i = set.m_count; i < _vmBufferSet::kMaxPieces; ++i)
        EXPECT_TRUE(set.addPiece("x", 1));
    EXPECT_FALSE(set.addPiece("x", 1));

    rcDataBuffer *rc = rcDataBuffer::createNewObject();
    ASSERT_NE(rc, nullptr);
    rc->m_data.append("shared", 6);
    // A new object starts with one reference, so this makes two, and the pointer must not be used
    // after the second decrement.
    rc->incRefCount();
    EXPECT_EQ(rc->getRefCount(), 2);
    rc->decRefCount();
    rc->decRefCount();  // deleted here
}

// Random small files: the header readers either load consistent parts or fail cleanly.
TEST_F(DbFileTest, HeaderReadersSurviveRandomFiles)
{
    // A fixed seed repeats the same 300 files on each run. The shift drops the low bits, which
    // have short cycles in a generator of this kind.
    unsigned seed = 777;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int iter = 0; iter < 300; ++iter) {
        std::string f(next() % 64, 0);
        for (char &c : f)
            c = (char)next();
        if (f.size() >= 4 && (iter % 2) == 0) {
            f[0] = (char)(next() % 70);  // small lengths, often plausible
            f[1] = f[2] = f[3] = 0;
        }
        ASSERT_TRUE(fstest::writeRaw(path("r"), f));
        DataBuffer body, hdr, only;
        LogNull log;
        if (body.loadFileWithHeaderUtf8(path("r").c_str(), hdr, 8000, &log)) {
            // Two bytes are enough to rebuild H, because a successful load means it was at most
            // 8000 and the upper two bytes are zero.
            unsigned H = (unsigned char)f[0] | ((unsigned char)f[1] << 8);
            EXPECT_EQ(hdr.getSize(), H - 4);
            EXPECT_EQ(body.getSize(), f.size() - H);
        } else {
            EXPECT_EQ(body.getSize(), 0u);
        }
        if (only.loadHeaderUtf8(path("r").c_str(), 8000, &log)) {
            // Whatever the length field claims, the reported size may not exceed the bytes that
            // follow the four-byte field.
            EXPECT_LE(only.getSize() + 4, f.size());
        }
    }
}
