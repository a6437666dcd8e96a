// The deflate codec: our compressed output decoded by zlib and by Python's zlib module, zlib's
// output decoded by us through the DataBuffer entry points, the packet-compression stream
// decoded continuously by a streaming zlib decoder, and the framing checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "CompressTestUtil.h"
#include "compress/Deflate.h"
#include "foundation/DataBuffer.h"
#include "foundation/ProgressMonitor.h"
#include "common/TestSkip.h"

using namespace vmtest;
using velmora::DataBuffer;
using velmora::VelmoraDeflate;

namespace {

// Runs the deflate codec against zlib in both directions, with raw and zlib framing, through its
// one-shot, streaming and file entry points. Test data comes from seeded generators, so a failure
// repeats with the same bytes. The streaming tests keep one codec object across a begin call,
// further calls and an end call, and also check that a further call without a live stream is
// refused. The helpers copy between byte vectors and DataBuffer; the buffer made by dbOf belongs
// to the caller, which is why the tests put it in a unique_ptr.
DataBuffer *dbOf(const Bytes &b)
{
    DataBuffer *d = new DataBuffer();
    d->append(b.data(), (unsigned)b.size());
    return d;
}

Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData2(), d.getData2() + d.getSize()); }

} // namespace

TEST(Deflate, OneShotOutputDecodesWithZlibAtEveryLevel)
{
    Bytes data = mixedData(200000, 21);
    DataBuffer in;
    in.append(data.data(), (unsigned)data.size());
    // zlib's own levels run from -1 (its default) to 9, so level 10 checks that a value past that
    // range still gives a valid stream.
    for (int level = -1; level <= 10; ++level) {
        for (int zlib = 0; zlib < 2; ++zlib) {
            DataBuffer out;
            TestLog log;
            ASSERT_TRUE(VelmoraDeflate::deflateDb(zlib, in, out, level, false, nullptr, log));
            Bytes c = bytesOf(out);
            if (zlib) {
                // 0x78 announces deflate with a 32 KB window, and 0x9C makes the pair divisible by
                // 31 as the format demands: 0x789C is 30876, or 31 * 996. The same pair is
                // expected at each level tried.
                ASSERT_EQ(c[0], 0x78);
                ASSERT_EQ(c[1], 0x9C);
            }
            Bytes back;
            // zlib takes the framing from the sign of the window bits: 15 expects header and
            // trailer, -15 a bare deflate stream.
            ASSERT_TRUE(zlibDecompress(c, zlib ? 15 : -15, back)) << level;
            ASSERT_EQ(back, data);
            // And through our own decoder.
            DataBuffer dec;
            ASSERT_TRUE(VelmoraDeflate::inflateDbPM(zlib, out, dec, false, nullptr, log));
            ASSERT_EQ(bytesOf(dec), data);
        }
    }
}

TEST(Deflate, EmptyInput)
{
    DataBuffer in, out;
    TestLog log;
    ASSERT_TRUE(VelmoraDeflate::deflateDb(true, in, out, 6, false, nullptr, log));
    // After the two header bytes, 03 00 is a final fixed-Huffman block holding just its end code.
    // The last four bytes are the Adler-32 of no data, which is 1, stored high byte first.
    EXPECT_EQ(bytesOf(out), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    DataBuffer raw;
    ASSERT_TRUE(VelmoraDeflate::deflateDb(false, in, raw, 6, false, nullptr, log));
    EXPECT_EQ(bytesOf(raw), (Bytes{0x03, 0x00}));
    DataBuffer dec;
    ASSERT_TRUE(VelmoraDeflate::inflateDbPM(true, out, dec, false, nullptr, log));
    EXPECT_EQ(dec.getSize(), 0u);
}

TEST(Deflate, PythonZlibAcceptsOurOutput)
{
    if (!haveTool("python3"))
        VM_SKIP(package) << "python3 missing";
    Bytes data = mixedData(100000, 4);
    DataBuffer in, out;
    in.append(data.data(), (unsigned)data.size());
    TestLog log;
    ASSERT_TRUE(VelmoraDeflate::deflateDb(true, in, out, 9, false, nullptr, log));
    std::string cpath = tempPath("py.z"), dpath = tempPath("py.raw");
    ASSERT_TRUE(writeFile(cpath, bytesOf(out)));
    ASSERT_TRUE(writeFile(dpath, data));
    std::string cmd = "/usr/bin/python3 -c \"import zlib,sys; c=open(sys.argv[1],'rb').read(); "
                      "d=open(sys.argv[2],'rb').read(); sys.exit(0 if zlib.decompress(c)==d else 1)\" " +
                      cpath + " " + dpath;
    // Python exits with 0 only when the bytes match; an exception from decompress gives a non-zero
    // status too, so both kinds of failure show up here.
    EXPECT_EQ(runShell(cmd), 0);
    unlink(cpath.c_str());
    unlink(dpath.c_str());
}

TEST(Deflate, DecodingAppendsAndChecksTheFraming)
{
    Bytes data = mixedData(30000, 8);
    Bytes z = zlibCompress(data, 6, 15);
    DataBuffer out;
    // Existing content shows whether the decoder appends to the output buffer or replaces it.
    out.append("keep", 4);
    std::unique_ptr<DataBuffer> in(dbOf(z));
    TestLog log;
    ASSERT_TRUE(VelmoraDeflate::inflateDbPM(true, *in, out, false, nullptr, log));
    Bytes expect = toBytes("keep");
    expect.insert(expect.end(), data.begin(), data.end());
    EXPECT_EQ(bytesOf(out), expect);

    // Last Adler byte missing: the stream is incomplete.
    Bytes cut(z.begin(), z.end() - 1);
    std::unique_ptr<DataBuffer> c(dbOf(cut));
    DataBuffer o2;
    TestLog log2;
    EXPECT_FALSE(VelmoraDeflate::inflateDbPM(true, *c, o2, false, nullptr, log2));
    EXPECT_TRUE(log2.hasError("ended before the end"));

    // Wrong Adler value.
    Bytes bad = z;
    ASSERT_FALSE(bad.empty());
    // The final byte is the low byte of the Adler-32. The compressed data stays intact and decodes
    // fully, so the failure has to come from the checksum comparison.
    bad.data()[bad.size() - 1] ^= 1;
    std::unique_ptr<DataBuffer> b(dbOf(bad));
    DataBuffer o3;
    TestLog log3;
    EXPECT_FALSE(VelmoraDeflate::inflateDbPM(true, *b, o3, false, nullptr, log3));
    EXPECT_TRUE(log3.hasError("Computed and received Adler checksums do NOT match."));

    // A raw stream missing its final block fails instead of passing for complete.
    Bytes raw = zlibCompress(data, 6, -15);
    // Raw deflate has no trailer, so the final-block flag is the one sign that the stream is
    // complete.
    Bytes rawCut(raw.begin(), raw.begin() + raw.size() / 2);
    std::unique_ptr<DataBuffer> rc(dbOf(rawCut));
    DataBuffer o4;
    TestLog log4;
    EXPECT_FALSE(VelmoraDeflate::inflateDbPM(false, *rc, o4, false, nullptr, log4));
    EXPECT_GT(o4.getSize(), 0u); // what was decoded stays

    // Output bound.
    DataBuffer o5;
    TestLog log5;
    // The intact stream from above decodes to 30000 bytes, well past the bound of 1000.
    EXPECT_FALSE(VelmoraDeflate::inflateDbMax(true, *in, o5, false, 1000, log5));
    EXPECT_TRUE(log5.hasData("decodeErrNum=17"));
}

TEST(Deflate, StreamingRawCompression)
{
    Bytes data = mixedData(250000, 12);
    VelmoraDeflate d;
    d.setLevel(9);
    DataBuffer out;
    TestLog log;
    // The first 1000 bytes go in with the begin call, so the loop below must start at offset 1000.
    ASSERT_TRUE(d.BeginCompress(data.data(), 1000, out, log, nullptr));
    size_t pos = 1000;
    std::mt19937 rng(3);
    while (pos < data.size()) {
        // The remainder can be 0, so MoreCompress also has to accept an empty piece; the loop then
        // just draws again.
        size_t n = std::min(data.size() - pos, (size_t)(rng() % 70000));
        ASSERT_TRUE(d.MoreCompress(data.data() + pos, (unsigned)n, out, log, nullptr));
        pos += n;
    }
    ASSERT_TRUE(d.EndCompress(out, log, nullptr));
    Bytes back;
    ASSERT_TRUE(zlibDecompress(bytesOf(out), -15, back));
    EXPECT_EQ(back, data);
    DataBuffer more;
    // EndCompress closes the stream, and the object refuses more data until a new begin call.
    EXPECT_FALSE(d.MoreCompress(data.data(), 10, more, log, nullptr));
    EXPECT_TRUE(log.hasError("Deflate not initialized."));
}

TEST(Deflate, PacketStreamChunksEndOnFullFlushAndDecodeContinuously)
{
    VelmoraDeflate d;
    DataBuffer out;
    TestLog log;
    ASSERT_TRUE(d.zlibStartCompress(out, log));
    z_stream zs{};
    // One zlib decoder lives through the whole loop, because later chunks may refer back to data
    // from earlier ones.
    ASSERT_EQ(inflateInit2(&zs, 15), Z_OK);
    Bytes all, decoded;
    std::mt19937 rng(17);
    size_t consumed = 0;
    for (int i = 0; i < 40; ++i) {
        // Every fifth chunk is tiny, 1 to 63 bytes; the others run up to 90000 bytes.
        size_t n = (i % 5 == 0) ? 1 + rng() % 63 : 1 + rng() % 90000;
        Bytes chunk = mixedData(n, (unsigned)i + 100);
        all.insert(all.end(), chunk.begin(), chunk.end());
        std::unique_ptr<DataBuffer> in(dbOf(chunk));
        // The flag is true for chunks 3, 10, 17 and so on, and the ending checked below must be
        // the same either way. The output buffer is never cleared, so it holds the stream from its
        // first byte.
        ASSERT_TRUE(d.zlibMoreCompress(*in, i % 7 == 3, out, log, nullptr));
        Bytes c = bytesOf(out);
        ASSERT_GE(c.size(), 4u);
        // A flush ends with an empty stored block, whose length 0000 and complement FFFF are these
        // four bytes. They leave the stream on a byte boundary, so the receiver can decode up to
        // here without waiting for more.
        ASSERT_EQ(Bytes(c.end() - 4, c.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
        // The receiver decodes everything sent so far.
        zs.next_in = c.data() + consumed;
        zs.avail_in = (uInt)(c.size() - consumed);
        unsigned char buf[65536];
        // A full output buffer may mean that zlib still holds decoded bytes, so the loop goes on
        // even after the input has run out.
        do {
            zs.next_out = buf;
            zs.avail_out = sizeof(buf);
            int r = inflate(&zs, Z_SYNC_FLUSH);
            // Z_BUF_ERROR just says that no progress was possible, for instance when the last
            // round filled the buffer exactly. Z_STREAM_END would fail here, since the stream must
            // stay open until endCompressZlib.
            ASSERT_TRUE(r == Z_OK || r == Z_BUF_ERROR) << r;
            decoded.insert(decoded.end(), buf, buf + (sizeof(buf) - zs.avail_out));
        } while (zs.avail_in || zs.avail_out == 0);
        consumed = c.size();
        ASSERT_EQ(decoded, all) << "chunk " << i;
    }
    inflateEnd(&zs);
    ASSERT_TRUE(d.endCompressZlib(out, log, nullptr));
    Bytes back;
    ASSERT_TRUE(zlibDecompress(bytesOf(out), 15, back));
    EXPECT_EQ(back, all);
    // Our own streaming decoder, fed in odd pieces, agrees and checks the trailer.
    VelmoraDeflate r;
    DataBuffer dec;
    Bytes c = bytesOf(out);
    // Seven bytes cover the 2-byte zlib header and the first five bytes of compressed data, so
    // decoding starts in the middle of a block.
    ASSERT_TRUE(r.beginDecompress2(true, c.data(), 7, dec, log, nullptr));
    size_t pos = 7;
    while (pos < c.size()) {
        size_t n = std::min(c.size() - pos, (size_t)(rng() % 5000));
        ASSERT_TRUE(r.moreDecompress2(c.data() + pos, (unsigned)n, dec, log, nullptr));
        pos += n;
    }
    EXPECT_TRUE(r.decompressFinished());
    EXPECT_EQ(bytesOf(dec), all);
}

TEST(Deflate, StreamingDecompressionComparesTheAdlerTrailer)
{
    Bytes data = mixedData(10000, 1);
    Bytes z = zlibCompress(data, 6, 15);
    z.back() ^= 0x40;
    VelmoraDeflate d;
    DataBuffer out;
    TestLog log;
    // Holding back the last two bytes leaves the trailer half read. There is nothing to compare
    // yet, so this call succeeds and the next one has to report the mismatch.
    ASSERT_TRUE(d.beginDecompress2(true, z.data(), (unsigned)z.size() - 2, out, log, nullptr));
    EXPECT_FALSE(d.moreDecompress2(z.data() + z.size() - 2, 2, out, log, nullptr));
    EXPECT_TRUE(log.hasError("Computed and received Adler checksums do NOT match."));
    VelmoraDeflate none;
    // This object never had a begin call, so it has no decoder to pass the bytes to.
    EXPECT_FALSE(none.moreDecompress2(z.data(), 4, out, log, nullptr));
    EXPECT_TRUE(log.hasError("Inflator not initialized."));
}

TEST(Deflate, FileForms)
{
    Bytes data = mixedData(300000, 55);
    std::string src = tempPath("df.src"), z = tempPath("df.z"), back = tempPath("df.back"), code = tempPath("df.c");
    ASSERT_TRUE(writeFile(src, data));
    TestLog log;
    // Raw runs first and zlib second, so the file left in z has zlib framing. The cut-file check
    // below relies on that when it passes true.
    for (int zlib = 0; zlib < 2; ++zlib) {
        ASSERT_TRUE(VelmoraDeflate::deflateFileUtf8(zlib, src.c_str(), z.c_str(), 9, false, nullptr, log)) << log.errors;
        Bytes c, b;
        ASSERT_TRUE(readFile(z, c));
        ASSERT_TRUE(zlibDecompress(c, zlib ? 15 : -15, b));
        EXPECT_EQ(b, data);
        ASSERT_TRUE(VelmoraDeflate::inflateFileUtf8(zlib, z.c_str(), back.c_str(), false, nullptr, log)) << log.errors;
        ASSERT_TRUE(readFile(back, b));
        EXPECT_EQ(b, data);
    }
    // A cut file fails and leaves no output.
    Bytes c;
    ASSERT_TRUE(readFile(z, c));
    c.resize(c.size() / 2);
    ASSERT_TRUE(writeFile(z, c));
    // The loop left a good output file under this name; without removing it, the access check
    // could not tell whether the failed call wrote one.
    unlink(back.c_str());
    EXPECT_FALSE(VelmoraDeflate::inflateFileUtf8(true, z.c_str(), back.c_str(), false, nullptr, log));
    EXPECT_NE(access(back.c_str(), F_OK), 0);

    // The build-time source form: arrays of decimal bytes that decode back to the input.
    ASSERT_TRUE(VelmoraDeflate::createCodeBinary(src.c_str(), code.c_str()));
    Bytes text;
    ASSERT_TRUE(readFile(code, text));
    std::string s(text.begin(), text.end());
    EXPECT_EQ(s.find("\tstatic unsigned char g_saPayload_0[] = {\n"), 0u);
    EXPECT_NE(s.find("static int g_saCount = "), std::string::npos);
    Bytes decoded;
    size_t pos = 0;
    // The pattern includes the opening brace and newline, so the g_saCount line is not taken for
    // an array. Each match moves pos past its four characters, and the arrays are joined in file
    // order.
    while ((pos = s.find("= {\n", pos)) != std::string::npos) {
        pos += 4;
        size_t end = s.find("};", pos);
        const char *p = s.c_str() + pos;
        while (p < s.c_str() + end) {
            char *q;
            long v = strtol(p, &q, 10);
            // strtol consumes nothing at a comma or brace, so the scan steps over one character.
            // For "12,7" it reads 12, skips the comma, then reads 7.
            if (q == p) {
                ++p;
                continue;
            }
            decoded.push_back((unsigned char)v);
            p = q;
        }
    }
    Bytes plain;
    // The joined arrays form one raw deflate stream, hence the negative window bits.
    ASSERT_TRUE(zlibDecompress(decoded, -15, plain));
    EXPECT_EQ(plain, data);
    for (const std::string &p : {src, z, back, code})
        unlink(p.c_str());
}

TEST(Deflate, AbortThroughTheProgressMonitor)
{
    Bytes data = mixedData(400000, 66);
    DataBuffer in;
    in.append(data.data(), (unsigned)data.size());
    struct Case {
        int which;
        const char *msg;
    } cases[] = {{0, "Deflate file aborted by application"},
                 {1, "Deflate aborted by application (1)"},
                 {2, "Inflate aborted by application."}};
    DataBuffer z;
    TestLog zl;
    // Compressed without a monitor and with its own log, so the inflate case has valid input and
    // the abort is the reason it fails.
    ASSERT_TRUE(VelmoraDeflate::deflateDb(false, in, z, 1, false, nullptr, zl));
    for (const Case &c : cases) {
        velmora::ProgressMonitor pm;
        TestLog log;
        // The request is already pending when the operation starts, so the call under test must
        // notice it itself.
        log.m_abortCurrent = true; // the application's AbortCurrent
        DataBuffer out;
        bool ok = true;
        if (c.which == 0) {
            ok = VelmoraDeflate::deflateDb(false, in, out, 6, false, &pm, log);
        } else if (c.which == 1) {
            VelmoraDeflate d;
            // The abort must surface in the begin call; no further call is made on this object.
            ok = d.BeginCompress(in, out, log, &pm);
        } else {
            ok = VelmoraDeflate::inflateDbPM(false, z, out, false, &pm, log);
        }
        EXPECT_FALSE(ok) << c.msg;
        EXPECT_TRUE(log.hasError(c.msg)) << log.errors;
    }
}
