// Deflate64 (zip method 9) entries written by 7-Zip: a committed archive whose stream reaches
// back more than 32 KB and copies runs longer than 258 bytes, and fresh archives made at test
// time when the tool is present. Checked against the entry's CRC-32 and size.
#include <gtest/gtest.h>

#include "CompressTestUtil.h"
#include "compress/Crc32.h"
#include "compress/Deflate.h"
#include "compress/Inflate.h"
#include "common/TestSkip.h"

using namespace vmtest;
using velmora::InflateState;
using velmora::VelmoraDeflate;

namespace {

// Takes the first entry out of a zip archive and decodes its Deflate64 data under three feeding
// patterns, comparing the result with the size and CRC-32 in the entry's header. firstEntry fills
// a ZipEntry from the archive bytes, and checkEntry then works from that struct alone. Both tests
// follow that order, then run the one-shot decoder on the same entry data.
struct ZipEntry {
    unsigned method = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
    Bytes data;
};

uint32_t le32(const unsigned char *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
unsigned le16(const unsigned char *p) { return p[0] | (p[1] << 8); }

// Works from the local file header, so the sizes and CRC must be stored there and not after the
// data.
bool firstEntry(const Bytes &zip, ZipEntry &e)
{
    if (zip.size() < 30 || le32(zip.data()) != 0x04034B50)
        return false;
    e.method = le16(&zip[8]);
    e.crc = le32(&zip[14]);
    uint32_t csize = le32(&zip[18]);
    e.size = le32(&zip[22]);
    // The name and extra field follow the 30 fixed bytes. An 8-character name without an extra
    // field puts the data at offset 38.
    size_t off = 30 + le16(&zip[26]) + le16(&zip[28]);
    if (off + csize > zip.size())
        return false;
    e.data.assign(zip.begin() + off, zip.begin() + off + csize);
    return true;
}

void checkEntry(const ZipEntry &e)
{
    ASSERT_EQ(e.method, 9u);
    for (int mode = 0; mode < 3; ++mode) {
        InflateState st;
        st.setWindowSize(65536);
        st.setRawDeflate();
        VecSink sink;
        TestLog log;
        std::mt19937 rng(mode);
        size_t pos = 0;
        while (pos < e.data.size()) {
            // Mode 0 feeds everything at once, mode 1 single bytes, mode 2 random pieces of 1 to
            // 4000 bytes, so a code or copy can be split at a call boundary.
            size_t n = mode == 0 ? e.data.size() : mode == 1 ? 1 : 1 + rng() % 4000;
            n = std::min(n, e.data.size() - pos);
            unsigned lo = 0;
            ASSERT_TRUE(st.inflateBlock(e.data.data() + pos, (unsigned)n, lo, sink, log)) << log.errors;
            pos += n;
        }
        ASSERT_TRUE(st.isFinished());
        ASSERT_EQ(sink.bytes.size(), e.size);
        EXPECT_EQ(velmora::ZipCRC::getCRC(sink.bytes.data(), (unsigned)sink.bytes.size(), nullptr), e.crc);
    }
}

} // namespace

TEST(Deflate64, CommittedSevenZipEntry)
{
    Bytes zip;
    ASSERT_TRUE(readFile(std::string(VELMORA_TEST_DATA_DIR) + "/deflate64.zip", zip));
    ZipEntry e;
    ASSERT_TRUE(firstEntry(zip, e));
    checkEntry(e);
    // The stream needs the 64 KB window: as plain deflate it does not decode.
    VecSink sink;
    TestLog log;
    EXPECT_FALSE(VelmoraDeflate::inflateMem(false, e.data.data(), (unsigned)e.data.size(), sink, false, 0, nullptr, log));
}

TEST(Deflate64, FreshSevenZipEntries)
{
    const char *tool = haveTool("7zz") ? "7zz" : haveTool("7z") ? "7z" : nullptr;
    if (!tool)
        VM_SKIP(package) << "7-Zip missing";
    for (unsigned seed : {1u, 2u}) {
        Bytes data = mixedData(400000, seed);
        Bytes block(data.begin(), data.begin() + 30000);
        // A run of 60000 equal bytes invites copies longer than plain deflate's limit of 258.
        data.insert(data.end(), 60000, 'q');
        data.insert(data.end(), block.begin(), block.end());
        std::string src = tempPath("d64src.bin"), zip = tempPath("d64.zip");
        ASSERT_TRUE(writeFile(src, data));
        // 7-Zip's "a" command updates an existing archive, so a leftover file could change which
        // entry comes first.
        unlink(zip.c_str());
        ASSERT_EQ(runShell(std::string(tool) + " a -tzip -mm=Deflate64 -mx=" + (seed == 1 ? "9" : "5") + " " + zip +
                           " " + src + " > /dev/null"),
                  0);
        Bytes z;
        ASSERT_TRUE(readFile(zip, z));
        ZipEntry e;
        ASSERT_TRUE(firstEntry(z, e));
        checkEntry(e);
        VecSink sink;
        TestLog log;
        // checkEntry compares a checksum; here the output is held against the source bytes
        // themselves.
        ASSERT_TRUE(VelmoraDeflate::inflateMem(false, e.data.data(), (unsigned)e.data.size(), sink, true, 0, nullptr, log));
        EXPECT_EQ(sink.bytes, data);
        unlink(src.c_str());
        unlink(zip.c_str());
    }
}
