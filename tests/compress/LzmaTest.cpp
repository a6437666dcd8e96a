// LZMA entry points against xz (the .lzma "alone" format) and 7-Zip (zip method 14).
#include <gtest/gtest.h>

#include <cstring>

#include "CompressTestUtil.h"
#include "LegacyZipUtil.h"
#include "compress/ByteSink.h"
#include "compress/ByteSource.h"
#include "compress/Lzma.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/DataBuffer.h"
#include "common/TestSkip.h"

using namespace vmtest;
using velmora::LzmaCodec;

namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, because the fatal form cannot be used in a function that
// returns a value. After a failed encode the test is marked failed and runs on with whatever bytes
// were produced.
Bytes lzmaEncode(const Bytes &in)
{
    velmora::DataBuffer out;
    TestLog log;
    EXPECT_TRUE(LzmaCodec::lzmaEncodeMem(in.data(), (unsigned)in.size(), out, log));
    return Bytes(out.getData2(), out.getData2() + out.getSize());
}

// With sizeFollows the 8-byte size is read from the stream after the properties and the size
// argument does not count, so callers pass 0. Without it, size is the expected length, or -1 for
// unknown. The output is handed over on failure too, which lets tests check how much was written.
bool lzmaDecode(const Bytes &in, bool sizeFollows, long long size, Bytes &out, TestLog &log)
{
    velmora::DataBuffer db;
    bool ok = LzmaCodec::LzmaDecodeMem(in.data(), (unsigned)in.size(), sizeFollows, size, db, nullptr, log);
    out.assign(db.getData2(), db.getData2() + db.getSize());
    return ok;
}

// Hands out the input in pieces of a fixed size (1: byte by byte).
class PieceSource : public velmora::ByteSource {
public:
    // Keeps a reference to the buffer, not a copy, so the buffer must outlive the source.
    PieceSource(const Bytes &b, unsigned piece) : m_b(b), m_piece(piece) {}
    bool readBytes(unsigned char *buf, unsigned max, unsigned &got, velmora::LogBase &) override
    {
        got = 0;
        // Tested only at the start of a read, so a piece that crosses failAt is still delivered
        // whole. With pieces of 1000 and failAt 5000, the bytes 0 to 4999 arrive and the read
        // after them fails.
        if (failAt >= 0 && m_pos >= (size_t)failAt)
            return false;
        // At the end of the input n is 0 and the call still returns true: got == 0 means end of
        // data, false means a read error.
        size_t n = m_b.size() - m_pos;
        if (n > max) n = max;
        if (n > m_piece) n = m_piece;
        memcpy(buf, m_b.data() + m_pos, n);
        m_pos += n;
        got = (unsigned)n;
        return true;
    }
    long long failAt = -1;

private:
    const Bytes &m_b;
    unsigned m_piece;
    size_t m_pos = 0;
};

// Inserts the 8-byte size after the properties: the .lzma file form.
Bytes withSizeHeader(const Bytes &stream, unsigned long long size)
{
    // The stream must hold at least the 5 property bytes. The size goes in least significant byte
    // first: 200000 (0x30D40) becomes 40 0D 03 and five zero bytes.
    Bytes r(stream.begin(), stream.begin() + 5);
    for (int i = 0; i < 8; ++i)
        r.push_back((unsigned char)(size >> (8 * i)));
    r.insert(r.end(), stream.begin() + 5, stream.end());
    return r;
}

} // namespace

TEST(Lzma, EncoderHeaderAndRoundTripSizes)
{
    for (size_t n : {0u, 1u, 100u, 70000u, 300000u}) {
        Bytes in = mixedData(n, (unsigned)n + 1);
        Bytes enc = lzmaEncode(in);
        ASSERT_GE(enc.size(), 5u);
        // The first byte packs the parameters as (pb * 5 + lp) * 9 + lc: 0x5D = 93 = (2 * 5 + 0) *
        // 9 + 3, so lc=3, lp=0, pb=2. The next four are the dictionary size, low byte first:
        // 0x01000000, 16 MiB.
        const unsigned char hdr[5] = {0x5D, 0x00, 0x00, 0x00, 0x01};
        EXPECT_EQ(0, memcmp(enc.data(), hdr, 5));
        Bytes out;
        TestLog log;
        ASSERT_TRUE(lzmaDecode(enc, false, (long long)n, out, log)) << n << log.errors << log.data;
        EXPECT_EQ(in, out);
        // Without an end marker an unknown size cannot be decoded.
        if (n > 0) {
            TestLog log2;
            EXPECT_FALSE(lzmaDecode(enc, false, -1, out, log2));
        }
    }
}

TEST(Lzma, OurStreamDecodesWithXz)
{
    if (!haveTool("xz"))
        VM_SKIP(package) << "xz missing";
    Bytes in = mixedData(200000, 7);
    // xz expects the 13-byte header of a .lzma file, while the encoder writes only the 5 property
    // bytes, so the size has to be put in between.
    Bytes file = withSizeHeader(lzmaEncode(in), in.size());
    std::string p = tempPath("ours.lzma"), q = tempPath("ours.out");
    ASSERT_TRUE(writeFile(p, file));
    ASSERT_EQ(0, runShell("xz --format=lzma -d -c " + p + " > " + q));
    Bytes back;
    ASSERT_TRUE(readFile(q, back));
    EXPECT_EQ(in, back);
    remove(p.c_str());
    remove(q.c_str());
}

TEST(Lzma, XzStreamsDecodeWholeAndInPieces)
{
    if (!haveTool("xz"))
        VM_SKIP(package) << "xz missing";
    // The option strings vary lc, lp and pb, and so the properties byte. The 4 KiB dictionary is
    // far smaller than its 80000 bytes of input, so the decoder's window has to wrap many times.
    struct Case {
        size_t n;
        const char *opts;
    } cases[] = {{0, "-6"}, {1, "-0"}, {5000, "--lzma1=preset=1,lc=0,lp=2,pb=0"}, {150000, "-9"},
                 {80000, "--lzma1=dict=4KiB,lc=4,lp=0,pb=4"}};
    for (const Case &c : cases) {
        Bytes in = mixedData(c.n, (unsigned)c.n + 3);
        std::string p = tempPath("in.bin"), q = tempPath("in.lzma");
        ASSERT_TRUE(writeFileAny(p, in));
        ASSERT_EQ(0, runShell(std::string("xz --format=lzma ") + c.opts + " -c " + p + " > " + q));
        Bytes file;
        ASSERT_TRUE(readFile(q, file));
        // xz writes an unknown size (all ones) and an end marker.
        Bytes out;
        TestLog log;
        ASSERT_TRUE(lzmaDecode(file, true, 0, out, log)) << c.opts << log.errors << log.data;
        EXPECT_EQ(in, out) << c.opts;
        // With pieces of 1 even the 13 header bytes arrive one per read, so the decoder must
        // gather them over several calls.
        for (unsigned piece : {1u, 7u, 65535u}) {
            PieceSource src(file, piece);
            VecSink sink;
            TestLog l2;
            ASSERT_TRUE(LzmaCodec::LzmaDecode(sink, src, true, 0, nullptr, l2)) << piece;
            EXPECT_EQ(in, sink.bytes);
        }
        // Cut short: fails with "input ran out" (8).
        if (file.size() > 20) {
            // Dropping 8 bytes cuts into the end marker, so the stream cannot pass for complete.
            // The size check above leaves at least 21 - 8 = 13 bytes, a whole header, so the
            // failure comes from the data and not from the header.
            Bytes cut(file.begin(), file.end() - 8);
            TestLog l3;
            EXPECT_FALSE(lzmaDecode(cut, true, 0, out, l3));
            EXPECT_TRUE(l3.hasData("LzmaError=8")) << l3.data;
        }
        remove(p.c_str());
        remove(q.c_str());
    }
}

TEST(Lzma, SevenZipZipEntriesDecode)
{
    if (!haveTool("7zz"))
        VM_SKIP(package) << "7zz missing";
    for (const char *opt : {"-mm=LZMA", "-mm=LZMA:d=64k:lc=1:pb=0", "-mm=LZMA:eos"}) {
        std::string dir = tempPath("lzmazip");
        // Starts from an empty directory for each option, because "7zz a" would otherwise update
        // the t.zip of the round before.
        runShell("rm -rf " + dir + " && mkdir -p " + dir);
        Bytes a = mixedData(120000, 11), b;
        for (int i = 0; i < 200; ++i)
            for (char ch : std::string("short text, repeated. "))
                b.push_back((unsigned char)ch);
        ASSERT_TRUE(writeFile(dir + "/a.bin", a));
        ASSERT_TRUE(writeFile(dir + "/b.txt", b));
        std::string zip = dir + "/t.zip";
        // Run from inside the directory so that the entries are stored as plain "a.bin" and
        // "b.txt"; the comparison below picks the expected bytes by that name.
        ASSERT_EQ(0, runShell("cd " + dir + " && 7zz a -tzip " + opt + " t.zip a.bin b.txt >/dev/null"));
        Bytes zb;
        ASSERT_TRUE(readFile(zip, zb));
        std::vector<ZipEntryInfo> entries;
        ASSERT_TRUE(readZipEntries(zb, entries));
        ASSERT_EQ(2u, entries.size());
        for (const ZipEntryInfo &e : entries) {
            ASSERT_EQ(14u, e.method) << opt;
            // Zip method 14: version (2), properties size (2), then the LZMA properties and data.
            ASSERT_GE(e.data.size(), 9u);
            EXPECT_EQ(5u, zipLe(e.data, 2, 2));
            // Skips the version and properties size fields, 4 bytes, so the stream starts at the 5
            // property bytes as lzmaDecode expects.
            Bytes stream(e.data.begin() + 4, e.data.end());
            Bytes out;
            TestLog log;
            ASSERT_TRUE(lzmaDecode(stream, false, e.size, out, log)) << opt << log.errors << log.data;
            EXPECT_EQ(e.name == "a.bin" ? a : b, out);
            if (e.flags & 2) { // end marker present: an unknown size decodes as well
                TestLog l2;
                ASSERT_TRUE(lzmaDecode(stream, false, -1, out, l2)) << l2.data;
                EXPECT_EQ(e.name == "a.bin" ? a : b, out);
            }
        }
        runShell("rm -rf " + dir);
    }
}

TEST(Lzma, HeaderErrors)
{
    Bytes out;
    {
        TestLog log;
        // Three of the five property bytes.
        Bytes s = {0x5D, 0, 0};
        EXPECT_FALSE(lzmaDecode(s, false, 10, out, log));
        EXPECT_TRUE(log.hasError("Failed to read LZMA properties bytes."));
    }
    {
        TestLog log;
        // Complete properties but only 3 of the 8 size bytes. The size argument of 10 must not
        // step in for the missing field.
        Bytes s = {0x5D, 0, 0, 1, 0, 1, 2, 3};
        EXPECT_FALSE(lzmaDecode(s, true, 10, out, log));
        EXPECT_TRUE(log.hasError("Failed to read LZMA uncompressed size bytes."));
    }
    {
        TestLog log;
        // 225 is the first invalid properties byte: the largest valid one is (4 * 5 + 4) * 9 + 8 =
        // 224.
        Bytes s = {225, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        EXPECT_FALSE(lzmaDecode(s, false, 10, out, log));
        EXPECT_TRUE(log.hasError("Failed to allocate for LZMA decoding."));
    }
}

TEST(Lzma, DictionaryFromUntrustedDataIsCapped)
{
    Bytes in = mixedData(3000, 5);
    Bytes enc = lzmaEncode(in);
    // Declare a 4 GiB - 1 dictionary: with the known size only what the size needs is used.
    Bytes big = enc;
    // Bytes 1 to 4 are the dictionary size. Changing them leaves the compressed data valid, since
    // no match can reach back further than the 3000 bytes of output.
    big[1] = big[2] = big[3] = big[4] = 0xFF;
    Bytes out;
    TestLog log;
    ASSERT_TRUE(lzmaDecode(big, false, (long long)in.size(), out, log)) << log.errors;
    EXPECT_EQ(in, out);
    // Unknown size with a dictionary above the limit: refused before allocating.
    TestLog l2;
    EXPECT_FALSE(lzmaDecode(big, false, -1, out, l2));
    EXPECT_TRUE(l2.hasError("LZMA dictionary size exceeds the decoder's limit."));
    // An explicit limit below a known size that the dictionary would need.
    Bytes large = mixedData(100000, 9);
    Bytes enc2 = lzmaEncode(large);
    velmora::MemoryByteSource src(enc2.data(), (unsigned)enc2.size());
    VecSink sink;
    TestLog l3;
    // The header declares 16 MiB, but the known size needs only 100000 bytes; that is still above
    // the limit of 65536, so the decode is refused.
    EXPECT_FALSE(LzmaCodec::LzmaDecodeLimited(sink, src, false, (long long)large.size(), 65536, nullptr, l3));
    EXPECT_TRUE(l3.hasError("exceeds the decoder's limit"));
    // A declared dictionary below 4096 still decodes (the SDK uses 4096).
    Bytes tiny = enc;
    // Declares 16 bytes. Matches may reach back almost 3000 bytes, which works only because the
    // window is really 4096.
    tiny[1] = 0x10;
    tiny[2] = tiny[3] = tiny[4] = 0;
    TestLog l4;
    ASSERT_TRUE(lzmaDecode(tiny, false, (long long)in.size(), out, l4)) << l4.data;
    EXPECT_EQ(in, out);
}

TEST(Lzma, FailuresOfSourceAndSink)
{
    Bytes in = mixedData(100000, 13);
    Bytes enc = lzmaEncode(in);
    {
        PieceSource src(enc, 1000);
        src.failAt = 5000;
        VecSink sink;
        TestLog log;
        EXPECT_FALSE(LzmaCodec::LzmaDecode(sink, src, false, (long long)in.size(), nullptr, log));
        // A failing source gives the same code, 8, as input that ends too early; a failing sink,
        // below, gives 9.
        EXPECT_TRUE(log.hasData("LzmaError=8"));
    }
    {
        velmora::MemoryByteSource src(enc.data(), (unsigned)enc.size());
        VecSink sink;
        sink.failAfter = 1000;
        TestLog log;
        EXPECT_FALSE(LzmaCodec::LzmaDecode(sink, src, false, (long long)in.size(), nullptr, log));
        EXPECT_TRUE(log.hasData("LzmaError=9"));
    }
    {
        PieceSource src(in, 4096);
        src.failAt = 8192;
        VecSink sink;
        TestLog log;
        EXPECT_FALSE(LzmaCodec::lzmaEncode(src, sink, -1, log));
    }
    {
        velmora::MemoryByteSource src(in.data(), (unsigned)in.size());
        VecSink sink;
        sink.failAfter = 100;
        TestLog log;
        EXPECT_FALSE(LzmaCodec::lzmaEncode(src, sink, -1, log));
    }
    // Corrupt data: a flipped byte fails or at least never overruns (known size bounds it).
    Bytes bad = enc;
    // Offset 40 lies well past the 5 header bytes, so the damage hits the compressed data and not
    // the properties.
    bad[40] ^= 0x55;
    Bytes out;
    TestLog log;
    bool ok = lzmaDecode(bad, false, (long long)in.size(), out, log);
    EXPECT_LE(out.size(), in.size());
    // A raw LZMA stream carries no checksum, so damaged data may decode to wrong bytes and still
    // succeed. Only the length is checked then.
    if (ok) {
        EXPECT_EQ(in.size(), out.size());
    }
}

TEST(Lzma, AbortFromTheProgressMonitor)
{
    Bytes in = mixedData(200000, 17);
    Bytes enc = lzmaEncode(in);
    velmora::ProgressMonitor pm(nullptr, 0, 100, 0);
    TestLog log;
    log.m_abortCurrent = true;
    velmora::MemoryByteSource src(enc.data(), (unsigned)enc.size());
    VecSink sink;
    EXPECT_FALSE(LzmaCodec::LzmaDecode(sink, src, false, (long long)in.size(), &pm, log));
    EXPECT_TRUE(log.hasError("Aborted by application callback."));
    // An abort must stay distinguishable from a decoding failure, so no LzmaError code may be
    // logged beside it.
    EXPECT_FALSE(log.hasData("LzmaError"));
}
