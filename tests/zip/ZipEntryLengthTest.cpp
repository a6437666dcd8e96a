// The 32-bit lengths of a zip entry past 2 GiB: -1, never their low 32 bits, while the 64-bit
// and text forms give them whole. The archive's one big entry is stored and its data is a hole
// of the file (written by Python's struct, sparse: no disk is used for it).
#include <gtest/gtest.h>

#include <string>

#include "ZipTestUtil.h"
#include "common/TestSkip.h"
#include "zip/ClsZipEntry.h"

using namespace ziptest;

namespace {

class ZipEntryLengthTest : public PyZipTest {
protected:
    ZipEntryLengthTest() : PyZipTest("ziplen") {}
};

} // namespace

TEST_F(ZipEntryLengthTest, LengthsPast31BitsAreMinusOne)
{
    const std::string path = m_root + "/big.zip";
    ASSERT_TRUE(pyZip(path, R"PY(
N = 2820528450
small = b"hello"
def local(name, size, crc):
    return struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, crc, size, size, len(name), 0) + name
def central(name, size, crc, off):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, crc, size, size, len(name), 0, 0,
                       0, 0, 0, off) + name
f = open(out, "wb")
f.write(local(b"small.txt", len(small), zlib.crc32(small)) + small)
off = f.tell()
f.write(local(b"big.bin", N, 0))
f.seek(N, 1)
cd = f.tell()
c = central(b"small.txt", len(small), zlib.crc32(small), 0) + central(b"big.bin", N, 0, off)
f.write(c)
f.write(struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 2, 2, len(c), cd, 0))
f.close()
)PY"));
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr)) << errorText(*z.z);
    const struct {
        int index;
        long long length;
        int as32;
    } cases[] = {{0, 5, 5}, {1, 2820528450LL, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EntryHolder e(z->GetEntryByIndex(c.index));
        ASSERT_NE(e.e, nullptr);
        EXPECT_EQ(e->get_UncompressedLength64(), c.length);
        EXPECT_EQ(e->get_CompressedLength64(), c.length);
        EXPECT_EQ(e->get_UncompressedLength(), c.as32);
        EXPECT_EQ(e->get_CompressedLength(), c.as32);
        velmora::XString s;
        e->get_UncompressedLengthStr(s);
        EXPECT_EQ(std::string(s.getUtf8()), std::to_string(c.length));
    }
}
