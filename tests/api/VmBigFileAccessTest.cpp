// VmBigFileAccess: ranges of a sparse file larger than 4 GiB, bounds, and closing for good.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ApiTestUtil.h"
#include "api/VmBigFileAccess.h"
#include "api/VmByteData.h"
#include "common/TestSkip.h"

namespace {

// Writes at an absolute offset without moving the file position. A short write and the error
// result -1 both differ from n and count as failure; nothing is retried.
bool pwriteAll(int fd, const char *p, size_t n, off_t at)
{
    return pwrite(fd, p, n, at) == (ssize_t)n;
}

} // namespace

TEST(VmBigFileAccess, ReadsASparseFilePastFourGiB)
{
    apitest::TempDir dir;
    std::string path = dir.file("sparse.bin");
    const long long kSize = 5LL * 1024 * 1024 * 1024;  // 5 GiB
    // Lies 12345 bytes past 4 GiB. An offset cut to 32 bits would read at 12345 instead, inside
    // the hole, and deliver zeros where the text is expected.
    const long long kFar = 4LL * 1024 * 1024 * 1024 + 12345;
    int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the holes need hardly any disk space.
    if (ftruncate(fd, (off_t)kSize) != 0) {
        close(fd);
        VM_SKIP(machine) << "the file system does not take a 5 GiB sparse file";
    }
    ASSERT_TRUE(pwriteAll(fd, "start", 5, 0));
    ASSERT_TRUE(pwriteAll(fd, "beyond-4GiB", 11, (off_t)kFar));
    ASSERT_TRUE(pwriteAll(fd, "END", 3, (off_t)(kSize - 3)));
    close(fd);

    VmBigFileAccess f;
    ASSERT_TRUE(f.openFile(path.c_str()));
    EXPECT_EQ(f.fileSize(), kSize);

    VmByteData out;
    out.appendStr("keep:");
    // readBytes appends to its target, so "keep:" must still be in front afterwards.
    ASSERT_TRUE(f.readBytes(kFar, 11, out));
    EXPECT_EQ(std::string((const char *)out.getData(), out.getSize()), "keep:beyond-4GiB");
    // The same range again (served from the last read), then a smaller one.
    ASSERT_TRUE(f.readBytes(kFar, 11, out));
    // Begins at the same offset but is shorter: exactly 6 bytes may be added, not the 11 of the
    // read before.
    ASSERT_TRUE(f.readBytes(kFar, 6, out));
    EXPECT_EQ(std::string((const char *)out.getData(), out.getSize()), "keep:beyond-4GiBbeyond-4GiBbeyond");

    VmByteData tail;
    ASSERT_TRUE(f.readBytes(kSize - 3, 3, tail));
    EXPECT_EQ(std::string((const char *)tail.getData(), 3), "END");
    VmByteData hole;
    // Ends right before the text at kFar, so the whole range is hole and reads as zeros.
    ASSERT_TRUE(f.readBytes(kFar - 100, 100, hole));
    EXPECT_EQ(hole.getSize(), 100u);
    for (unsigned i = 0; i < 100; ++i)
        EXPECT_EQ(hole.getByte(i), 0);
    VmByteData head;
    ASSERT_TRUE(f.readBytes(0, 5, head));
    EXPECT_EQ(std::string((const char *)head.getData(), 5), "start");

    // Ranges that do not lie wholly inside the file.
    VmByteData none;
    EXPECT_FALSE(f.readBytes(kSize - 2, 3, none));
    EXPECT_FALSE(f.readBytes(kSize, 1, none));
    // Only 15 more fit above this offset in 64 bits, so offset + count would overflow; the bounds
    // check has to manage without that sum.
    EXPECT_FALSE(f.readBytes(0x7FFFFFFFFFFFFFF0LL, 100, none));
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(VmBigFileAccess, BoundsAndClosing)
{
    apitest::TempDir dir;
    std::string path = dir.file("small.bin");
    std::string content;
    for (int i = 0; i < 100; ++i)
        content += (char)('a' + i % 26);
    ASSERT_TRUE(apitest::writeFile(path, content));

    VmBigFileAccess f;
    VmByteData out;
    EXPECT_FALSE(f.readBytes(0, 1, out));  // nothing open yet
    EXPECT_EQ(f.fileSize(), 0);
    EXPECT_FALSE(f.openFile(dir.file("missing.bin").c_str()));
    EXPECT_FALSE(f.openFile(dir.path().c_str()));
    EXPECT_FALSE(f.openFile(nullptr));
    // The failed attempts above did not use up the object, in contrast to closeFile below.
    ASSERT_TRUE(f.openFile(path.c_str()));
    EXPECT_EQ(f.fileSize(), 100);

    // The file has 100 bytes. 90 + 10 ends exactly at the end and is allowed; 95 + 10 is refused
    // as a whole and not cut to 5 bytes. A count of zero is refused too.
    struct Case {
        long long offset;
        int count;
        bool ok;
    } cases[] = {{95, 10, false}, {90, 10, true}, {0, 100, true}, {0, 0, false}, {-1, 5, false},
                 {10, -3, false}, {100, 1, false}, {99, 1, true}, {0, 101, false}};
    for (const Case &k : cases) {
        VmByteData d;
        EXPECT_EQ(f.readBytes(k.offset, k.count, d), k.ok) << k.offset << "+" << k.count;
        // A refused read adds nothing to the target.
        EXPECT_EQ(d.getSize(), k.ok ? (unsigned)k.count : 0u);
        if (k.ok) {
            EXPECT_EQ(std::string((const char *)d.getData(), d.getSize()),
                      content.substr((size_t)k.offset, (size_t)k.count));
        }
    }

    EXPECT_TRUE(f.closeFile());
    // The second call has nothing left to close and says so.
    EXPECT_FALSE(f.closeFile());
    EXPECT_EQ(f.fileSize(), 0);
    EXPECT_FALSE(f.readBytes(0, 1, out));
    EXPECT_FALSE(f.openFile(path.c_str()));  // closed for good
}
