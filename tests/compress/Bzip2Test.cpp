// bzip2 codec against the bzip2 tool and Python's bz2 module, and the 8-byte header form with
// its checks (short header, wrong magic, length mismatch, missing stream).
#include <gtest/gtest.h>

#include <cstring>

#include "CompressTestUtil.h"
#include "compress/Bzip2.h"
#include "foundation/DataBuffer.h"
#include "common/TestSkip.h"

using namespace vmtest;
using velmora::DataBuffer;
using velmora::VelmoraBzip2;

namespace {

// Puts the bzip2 codec through its header form, bare streams, chunked calls and file forms, and
// compares the results with the input or with what outside decoders make of them. Input goes from
// Bytes into a DataBuffer through setDb, and results return through bytesOf; tool pipes the same
// bytes through a shell command. The data comes from fixed seeds, so a failure repeats on the next
// run. Tests that run bzip2 or python3 are skipped where those are missing.
Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData2(), d.getData2() + d.getSize()); }
void setDb(DataBuffer &d, const Bytes &b)
{
    d.clear();
    d.append(b.data(), (unsigned)b.size());
}

// True when the command exits with status 0 and its output could be read; a failed command leaves
// output as it was. The two temp names are the same on each call in a process, so calls must not
// overlap.
bool tool(const std::string &cmd, const Bytes &input, Bytes &output)
{
    std::string ip = tempPath("bz.in"), op = tempPath("bz.out");
    if (!writeFile(ip, input))
        return false;
    bool ok = runShell(cmd + " < " + ip + " > " + op) == 0 && readFile(op, output);
    unlink(ip.c_str());
    unlink(op.c_str());
    return ok;
}

} // namespace

TEST(Bzip2, HeaderFormRoundTripAndEmptyForm)
{
    DataBuffer in, out, back;
    TestLog log;
    ASSERT_TRUE(VelmoraBzip2::bzipWithHeader(in, out));
    // An empty input gives the header alone, four magic bytes and a zero length, with no bzip2
    // stream behind it.
    EXPECT_EQ(bytesOf(out), (Bytes{0xE1, 0xA7, 0x94, 0xB3, 0, 0, 0, 0}));
    // Old content in the output must be gone after decoding, even when the decoded length is 0.
    back.append("old", 3);
    ASSERT_TRUE(VelmoraBzip2::unBzipWithHeader(out, back, &log));
    EXPECT_EQ(back.getSize(), 0u);

    Bytes data = mixedData(700000, 5);
    setDb(in, data);
    ASSERT_TRUE(VelmoraBzip2::bzipWithHeader(in, out));
    Bytes framed = bytesOf(out);
    EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4), (Bytes{0xE1, 0xA7, 0x94, 0xB3}));
    // The length is little-endian: 700000 is 0x000AAE60, stored as 60 AE 0A 00.
    EXPECT_EQ(framed[4] | (framed[5] << 8) | (framed[6] << 16) | (framed[7] << 24), (int)data.size());
    EXPECT_EQ(Bytes(framed.begin() + 8, framed.begin() + 11), toBytes("BZh"));
    // The digit after BZh is the block size in units of 100,000 bytes, so 700,000 bytes of this
    // input need more than one block.
    EXPECT_EQ(framed[11], '3');
    ASSERT_TRUE(VelmoraBzip2::unBzipWithHeader(out, back, nullptr));
    EXPECT_EQ(bytesOf(back), data);
}

TEST(Bzip2, HeaderFormChecks)
{
    Bytes data = mixedData(50000, 6);
    DataBuffer in, framed, out;
    setDb(in, data);
    ASSERT_TRUE(VelmoraBzip2::bzipWithHeader(in, framed));
    Bytes f = bytesOf(framed);
    TestLog log;
    // Short inputs.
    for (size_t n = 0; n < 8; ++n) {
        DataBuffer s;
        // Prefixes of 0 to 7 bytes end inside the header. From 4 bytes on the magic is whole and
        // just the length is cut, which must fail as well.
        s.append(f.data(), (unsigned)n);
        EXPECT_FALSE(VelmoraBzip2::unBzipWithHeader(s, out, &log)) << n;
    }
    // Wrong magic leaves the output untouched.
    Bytes bad = f;
    bad[0] ^= 1;
    DataBuffer b, keep;
    setDb(b, bad);
    keep.append("keep", 4);
    EXPECT_FALSE(VelmoraBzip2::unBzipWithHeader(b, keep, &log));
    EXPECT_EQ(bytesOf(keep), toBytes("keep"));
    // Declared length smaller or larger than the real data.
    for (int delta : {-1, +1, -100, +100}) {
        Bytes m = f;
        // A negative delta wraps when converted to unsigned, and the sum still comes out right:
        // 50000 - 1 is 49999, stored by the loop below as 4F C3 00 00.
        uint32_t len = (uint32_t)data.size() + delta;
        for (int i = 0; i < 4; ++i)
            m[4 + i] = (unsigned char)(len >> (8 * i));
        setDb(b, m);
        TestLog l;
        // The stream is intact here, so the refusal has to come from comparing the declared length
        // with the decoded one.
        EXPECT_FALSE(VelmoraBzip2::unBzipWithHeader(b, out, &l)) << delta;
    }
    // A length with no stream after the header.
    setDb(b, Bytes(f.begin(), f.begin() + 8));
    // The header still declares 50000 bytes; in the empty form, length 0 needs no stream.
    EXPECT_FALSE(VelmoraBzip2::unBzipWithHeader(b, out, &log));
    // A truncated stream.
    setDb(b, Bytes(f.begin(), f.end() - 10));
    // A bzip2 stream ends with 80 bits of end marker and combined CRC plus padding to a byte, so
    // losing 10 bytes leaves at most 7 bits of that trailer.
    EXPECT_FALSE(VelmoraBzip2::unBzipWithHeader(b, out, &log));
    // A length above the caller's bound.
    setDb(b, f);
    // The bound is inclusive: 1000 refuses the 50000-byte payload, while a bound of exactly 50000
    // accepts it.
    EXPECT_FALSE(VelmoraBzip2::unBzipWithHeaderMax(b, out, 1000, &log));
    EXPECT_TRUE(VelmoraBzip2::unBzipWithHeaderMax(b, out, (unsigned)data.size(), &log));
}

TEST(Bzip2, OurStreamPassesTheToolAndPython)
{
    if (!haveTool("bzip2") || !haveTool("python3"))
        VM_SKIP(package) << "bzip2 or python3 missing";
    Bytes data = mixedData(900000, 9);
    DataBuffer in, out;
    setDb(in, data);
    VelmoraBzip2 bz;
    TestLog log;
    ASSERT_TRUE(bz.bzipNoHeader(in, out, log, nullptr));
    Bytes c = bytesOf(out), back;
    std::string p = tempPath("t.bz2");
    ASSERT_TRUE(writeFile(p, c));
    EXPECT_EQ(runShell("bzip2 -t " + p), 0);
    unlink(p.c_str());
    ASSERT_TRUE(tool("bzip2 -dc", c, back));
    EXPECT_EQ(back, data);
    // bz2.decompress raises on a bad stream, which makes python exit with a non-zero status and
    // tool return false.
    ASSERT_TRUE(tool("/usr/bin/python3 -c \"import bz2,sys; sys.stdout.buffer.write(bz2.decompress(sys.stdin.buffer.read()))\"",
                     c, back));
    EXPECT_EQ(back, data);
}

TEST(Bzip2, DecodesToolAndPythonOutput)
{
    if (!haveTool("bzip2") || !haveTool("python3"))
        VM_SKIP(package) << "bzip2 or python3 missing";
    Bytes data = mixedData(600000, 10);
    // The encoders use block sizes of 100,000, 900,000 and 400,000 bytes, so the 600000 input
    // bytes take several blocks in the first and third stream and one block in the second.
    std::vector<std::string> cmds = {"bzip2 -1 -c", "bzip2 -9 -c",
                                     "/usr/bin/python3 -c \"import bz2,sys; sys.stdout.buffer.write(bz2.compress(sys.stdin.buffer.read(), 4))\""};
    for (const std::string &cmd : cmds) {
        Bytes c;
        ASSERT_TRUE(tool(cmd, data, c)) << cmd;
        DataBuffer in, out;
        setDb(in, c);
        VelmoraBzip2 bz;
        TestLog log;
        ASSERT_TRUE(bz.unBzipNoHeader(in, out, log, nullptr)) << cmd << log.errors;
        EXPECT_EQ(bytesOf(out), data);
        // Chunked through the streaming calls.
        VelmoraBzip2 s;
        DataBuffer o2;
        std::mt19937 rng(1);
        size_t pos = std::min(c.size(), (size_t)100);
        DataBuffer chunk;
        setDb(chunk, Bytes(c.begin(), c.begin() + pos));
        ASSERT_TRUE(s.BeginDecompress(chunk, o2, log, nullptr));
        while (pos < c.size()) {
            // Pieces of 1 to 30000 bytes end at arbitrary places in the stream, so the decoder has
            // to carry its state from call to call. The output is appended to o2 across the calls.
            size_t n = std::min(c.size() - pos, (size_t)(1 + rng() % 30000));
            setDb(chunk, Bytes(c.begin() + pos, c.begin() + pos + n));
            ASSERT_TRUE(s.MoreDecompress(chunk, o2, log, nullptr));
            pos += n;
        }
        // Success here means the end marker was seen; a stream cut short is refused at this call,
        // as StreamingCompression shows.
        ASSERT_TRUE(s.EndDecompress(o2, log, nullptr));
        EXPECT_EQ(bytesOf(o2), data);
    }
}

TEST(Bzip2, CorruptTruncatedAndConcatenatedStreams)
{
    Bytes data = mixedData(200000, 11);
    DataBuffer in, out;
    setDb(in, data);
    VelmoraBzip2 bz;
    TestLog log;
    ASSERT_TRUE(bz.bzipNoHeader(in, out, log, nullptr));
    Bytes c = bytesOf(out);

    DataBuffer t, o;
    setDb(t, Bytes(c.begin(), c.begin() + c.size() / 2));
    // A log for this call alone, so the message found in it cannot stem from an earlier step.
    TestLog lt;
    EXPECT_FALSE(bz.unBzipNoHeader(t, o, lt, nullptr));
    EXPECT_TRUE(lt.hasError("ended before the end"));

    Bytes bad = c;
    bad[c.size() / 3] ^= 0x55;
    setDb(t, bad);
    TestLog lb;
    o.clear();
    EXPECT_FALSE(bz.unBzipNoHeader(t, o, lb, nullptr));
    EXPECT_TRUE(lb.hasError("Failed to Bzip2 decompress data"));
    // Matching stops at the minus sign, so any negative code passes; which one appears may depend
    // on where the damage is noticed.
    EXPECT_TRUE(lb.hasData("BzipErrorCode=-"));

    Bytes two = c;
    two.insert(two.end(), c.begin(), c.end());
    velmora::NullByteSink ns;
    unsigned consumed = 0;
    // Decoding stops at the end of the first stream: consumed is the size of one copy, and the
    // sink counts the data once, not twice.
    ASSERT_TRUE(VelmoraBzip2::decompressMem(two.data(), (unsigned)two.size(), ns, 0, &consumed, log));
    EXPECT_EQ(consumed, c.size());
    EXPECT_EQ(ns.m_count, data.size());

    // Empty in, empty out, both ways.
    DataBuffer e, eo;
    // The same bz object has just failed two decodes, so this also shows that it stays usable
    // after an error.
    EXPECT_TRUE(bz.bzipNoHeader(e, eo, log, nullptr));
    EXPECT_TRUE(bz.unBzipNoHeader(e, eo, log, nullptr));
    EXPECT_EQ(eo.getSize(), 0u);
}

TEST(Bzip2, StreamingCompression)
{
    if (!haveTool("bzip2"))
        VM_SKIP(package) << "bzip2 missing";
    Bytes data = mixedData(800000, 12);
    VelmoraBzip2 bz;
    DataBuffer out;
    TestLog log;
    DataBuffer none;
    // Before BeginCompress, zero bytes are accepted as nothing to do, while real data is an error.
    // Neither call may leave bytes in out, because the stream decoded below starts at its front.
    EXPECT_TRUE(bz.MoreCompress(nullptr, 0, out, log, nullptr));
    EXPECT_FALSE(bz.MoreCompress(data.data(), 10, out, log, nullptr));
    EXPECT_TRUE(log.hasError("Bzip2 compression stream not initialized."));
    ASSERT_TRUE(bz.BeginCompress(data.data(), 5000, out, log, nullptr));
    size_t pos = 5000;
    std::mt19937 rng(4);
    while (pos < data.size()) {
        // The piece size can be 0 here, so an empty MoreCompress in the middle of a stream must
        // succeed too; the loop then draws again.
        size_t n = std::min(data.size() - pos, (size_t)(rng() % 100000));
        ASSERT_TRUE(bz.MoreCompress(data.data() + pos, (unsigned)n, out, log, nullptr));
        pos += n;
    }
    ASSERT_TRUE(bz.EndCompress(out, log, nullptr));
    EXPECT_EQ(bz.streamState(), 0);
    Bytes back;
    ASSERT_TRUE(tool("bzip2 -dc", bytesOf(out), back));
    EXPECT_EQ(back, data);
    // End of a decompression that never saw its end marker fails.
    VelmoraBzip2 d;
    DataBuffer part, o;
    Bytes c = bytesOf(out);
    setDb(part, Bytes(c.begin(), c.begin() + c.size() - 5));
    // The missing 5 bytes hold the stream's final CRC. Begin still succeeds, since more input
    // could follow, and the loss shows up when End is called.
    ASSERT_TRUE(d.BeginDecompress(part, o, log, nullptr));
    EXPECT_FALSE(d.EndDecompress(o, log, nullptr));
    VelmoraBzip2 never;
    TestLog ln;
    // End without a Begin fails cleanly and logs a code, instead of passing as an empty stream.
    EXPECT_FALSE(never.EndDecompress(o, ln, nullptr));
    EXPECT_TRUE(ln.hasData("BzipErrorCode=-2"));
}

TEST(Bzip2, FileForms)
{
    if (!haveTool("bzip2"))
        VM_SKIP(package) << "bzip2 missing";
    Bytes data = mixedData(450000, 13);
    std::string src = tempPath("bzsrc"), bz2 = tempPath("bzsrc.bz2"), back = tempPath("bzsrc.back");
    ASSERT_TRUE(writeFile(src, data));
    VelmoraBzip2 bz;
    TestLog log;
    ASSERT_TRUE(bz.CompressFileNoHeader(src.c_str(), bz2.c_str(), log, nullptr)) << log.errors;
    EXPECT_EQ(runShell("bzip2 -t " + bz2), 0);
    ASSERT_TRUE(bz.DecompressFileNoHeader(bz2.c_str(), back.c_str(), log, nullptr)) << log.errors;
    Bytes b;
    ASSERT_TRUE(readFile(back, b));
    EXPECT_EQ(b, data);
    // A file made by the tool.
    ASSERT_EQ(runShell("bzip2 -9 -c " + src + " > " + bz2), 0);
    // back already holds the first result, so equality also requires that the file is replaced and
    // not appended to.
    ASSERT_TRUE(bz.DecompressFileNoHeader(bz2.c_str(), back.c_str(), log, nullptr));
    ASSERT_TRUE(readFile(back, b));
    EXPECT_EQ(b, data);
    EXPECT_FALSE(bz.CompressFileNoHeader((src + ".missing").c_str(), bz2.c_str(), log, nullptr));
    for (const std::string &p : {src, bz2, back})
        unlink(p.c_str());
}
