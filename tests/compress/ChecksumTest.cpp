// CRC-32 and Adler-32 against the published check value and zlib's implementations, over
// buffers fed whole and in pieces, at every alignment, and over files.
#include <gtest/gtest.h>

#include <cstring>

#include "CompressTestUtil.h"
#include "compress/Adler32.h"
#include "compress/Crc32.h"

using namespace vmtest;
using velmora::Adler32;
using velmora::ZipCRC;

// Checks ZipCRC and Adler32 against zlib's crc32 and adler32, with a few fixed values beside them.
// The same bytes go in by different routes: in one call, in pieces, continued from an earlier
// result, or from a file, and the results must agree. Vector code tends to go wrong at block edges
// and odd addresses, so lengths and offsets are chosen around those. The last test lowers a static
// limit on both classes and puts it back at the end.
TEST(Crc32, CheckValue)
{
    const unsigned char *s = (const unsigned char *)"123456789";
    EXPECT_EQ(ZipCRC::getCRC(s, 9, nullptr), 0xCBF43926u);
    ZipCRC c;
    for (int i = 0; i < 9; ++i)
        c.moreData(s + i, 1);
    EXPECT_EQ(c.endStream(), 0xCBF43926u);
    EXPECT_EQ(c.endStream(), 0xCBF43926u); // repeatable
    // The CRC of no bytes is 0, both in one call and from an object that was never fed.
    EXPECT_EQ(ZipCRC::getCRC(s, 0, nullptr), 0u);
    EXPECT_EQ(ZipCRC().endStream(), 0u);
    // Entry 1 tells the bit order of the table: the reflected CRC-32 table has 0x77073096 there,
    // the unreflected one 0x04C11DB7.
    EXPECT_EQ(ZipCRC::crcTable()[1], 0x77073096u);
}

TEST(Crc32, AgreesWithZlibAtEveryLengthAndAlignment)
{
    Bytes data = mixedData(70000, 1);
    // Offsets 0 to 15 reach each position within a 16-byte unit. The furthest read ends at 15 +
    // 65537 = 65552, inside the 70000 bytes.
    for (unsigned off = 0; off < 16; ++off) {
        for (unsigned len : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 1000u, 4096u, 65537u}) {
            uint32_t ref = (uint32_t)crc32(0, data.data() + off, len);
            EXPECT_EQ(ZipCRC::getCRC(data.data() + off, len, nullptr), ref) << off << " " << len;
        }
    }
    std::mt19937 rng(5);
    // The generator runs on from pass to pass, so each of the 200 passes cuts the data at
    // different places.
    for (int i = 0; i < 200; ++i) {
        ZipCRC c;
        size_t pos = 0;
        while (pos < data.size()) {
            size_t n = 1 + rng() % 3000;
            if (n > data.size() - pos)
                n = data.size() - pos;
            c.moreData(data.data() + pos, (unsigned)n);
            pos += n;
            // Only the first pass asks for the CRC midway, after each piece once more than 1000
            // bytes are in; the others ask at the end.
            if (i == 0 && pos > 1000) {
                // More data after endStream continues the same CRC.
                EXPECT_EQ(c.endStream(), (uint32_t)crc32(0, data.data(), (uInt)pos));
            }
        }
        ASSERT_EQ(c.endStream(), (uint32_t)crc32(0, data.data(), (uInt)data.size()));
    }
    uint32_t part = ZipCRC::getCRC(data.data(), 1000, nullptr);
    // crc32Update continues from a finished CRC, as zlib's crc32 does: 1000 bytes and then 5000
    // give the CRC of the first 6000.
    EXPECT_EQ(ZipCRC::crc32Update(part, data.data() + 1000, 5000), (uint32_t)crc32(0, data.data(), 6000));
}

TEST(Crc32, BinaryDetection)
{
    // Starts at a value that is neither answer, so a call that failed to write the flag would
    // show.
    unsigned short bin = 7;
    Bytes text = toBytes("plain text line\r\n");
    ZipCRC::getCRC(text.data(), (unsigned)text.size(), &bin);
    EXPECT_EQ(bin, 0);
    Bytes b(100, 0x01);
    ZipCRC::getCRC(b.data(), (unsigned)b.size(), &bin);
    EXPECT_EQ(bin, 1);
    bin = 9;
    ZipCRC::getCRC(b.data(), 0, &bin);
    EXPECT_EQ(bin, 9); // untouched for no bytes
}

TEST(Crc32, FileCrc)
{
    std::string p = tempPath("crc.txt");
    ASSERT_TRUE(writeFile(p, toBytes("123456789")));
    TestLog log;
    EXPECT_EQ(ZipCRC::fileCRCUtf8(p.c_str(), log), 0xCBF43926u);
    Bytes big = mixedData(300000, 2);
    ASSERT_TRUE(writeFile(p, big));
    EXPECT_EQ(ZipCRC::fileCRCUtf8(p.c_str(), log), (uint32_t)crc32(0, big.data(), (uInt)big.size()));
    unlink(p.c_str());
    // A file that cannot be opened gives 0, the same as the CRC of no bytes, so the log is what
    // tells the two apart.
    EXPECT_EQ(ZipCRC::fileCRCUtf8(p.c_str(), log), 0u);
    EXPECT_TRUE(log.hasError("Failed to open file."));
}

TEST(Adler32, AgreesWithZlib)
{
    // 1 is the Adler-32 starting value, so no data, even with a null pointer, returns it
    // unchanged.
    EXPECT_EQ(Adler32::adler32(nullptr, 0), 1u);
    EXPECT_EQ(Adler32::adler32((const unsigned char *)"Wikipedia", 9), 0x11E60398u);
    Bytes data(100000, 0xFF); // worst case for the deferred reduction
    EXPECT_EQ(Adler32::adler32(data.data(), (unsigned)data.size()), (uint32_t)adler32(1, data.data(), (uInt)data.size()));
    Bytes mixed = mixedData(100000, 3);
    std::mt19937 rng(1);
    uint32_t a = 1;
    size_t pos = 0;
    while (pos < mixed.size()) {
        // A piece can be 0 to 6999 bytes, so empty updates must leave the value alone. Some pieces
        // exceed 5552, the most bytes zlib sums before it reduces.
        size_t n = rng() % 7000;
        if (n > mixed.size() - pos)
            n = mixed.size() - pos;
        a = Adler32::update_adler32(a, mixed.data() + pos, (unsigned)n);
        pos += n;
    }
    EXPECT_EQ(a, (uint32_t)adler32(1, mixed.data(), (uInt)mixed.size()));
}

TEST(Adler32, EveryRunBoundaryAndAlignment)
{
    Bytes ff(300000, 0xFF);
    Bytes mixed = mixedData(300000, 8);
    for (const Bytes *d : {&ff, &mixed}) {
        for (unsigned off = 0; off < 4; ++off) {
            for (unsigned len : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 5535u, 5536u, 5537u, 5552u, 5553u, 11104u, 11105u,
                                 299990u}) {
                // 0xFFF0FFF0 is 65520 * 65537, which is -16 modulo 65521, so odd offsets start
                // from 65505: low sum 65505, high sum 0.
                uint32_t start = (off & 1) ? 0xFFF0FFF0u % 65521u : 1u; // a non-trivial running value too
                ASSERT_EQ(Adler32::update_adler32(start, d->data() + off, len),
                          (uint32_t)adler32(start, d->data() + off, len))
                    << off << " " << len;
            }
        }
    }
}

// Every kernel the CPU can run (capped in turn: all, the baseline vector code, the portable
// code) against zlib, over lengths around the kernels' block and run sizes, a run long enough
// for the prefetching loops, all-0xFF bytes (the largest lane sums) and odd start values.
TEST(Checksums, EveryKernelAgreesWithZlib)
{
    Bytes ff(700000, 0xFF);
    Bytes mixed = mixedData(700000, 21);
    const unsigned lens[] = {64u, 127u, 128u, 129u, 255u, 256u, 1000u, 8191u, 8192u, 8193u, 16447u, 65536u, 262144u,
                             262145u, 699990u};
    for (int level = 2; level >= 0; --level) {
        ZipCRC::limitCpuFeatures(level);
        Adler32::limitCpuFeatures(level);
        for (const Bytes *d : {&ff, &mixed}) {
            // Offset 3 is unaligned for any vector width. With it the longest run ends at 699993,
            // inside the 700000 bytes.
            for (unsigned off : {0u, 3u}) {
                for (unsigned len : lens) {
                    const unsigned char *p = d->data() + off;
                    ASSERT_EQ(ZipCRC::getCRC(p, len, nullptr), (uint32_t)crc32(0, p, len)) << level << " " << len;
                    ASSERT_EQ(ZipCRC::crc32Update(0x12345678u, p, len), (uint32_t)crc32(0x12345678u, p, len));
                    // In 0xFFF0FFF0 both halves are 65520, the largest reduced value for the
                    // modulus 65521. Together with 0xFF bytes this pushes the sums highest before
                    // a reduction.
                    for (uint32_t start : {1u, 0xFFF0FFF0u}) {
                        ASSERT_EQ(Adler32::update_adler32(start, p, len), (uint32_t)adler32(start, p, len))
                            << level << " " << len;
                    }
                }
            }
        }
        // Nine bytes are fewer than any length above, so this covers very short input under each
        // limit.
        const unsigned char check[] = "123456789";
        EXPECT_EQ(ZipCRC::getCRC(check, 9, nullptr), 0xCBF43926u);
    }
    // The limit is static and outlives this test, so the full level is set again for tests that
    // run later in the process.
    ZipCRC::limitCpuFeatures(2);
    Adler32::limitCpuFeatures(2);
}
