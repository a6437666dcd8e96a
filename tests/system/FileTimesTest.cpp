// File times by holder and by path.
#include <gtest/gtest.h>

#include <ctime>

#include "FsTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

using namespace velmora;

// Sets a file's times by path and by open handle, then reads them back through the file layer and,
// for the path case, through stat as well. The steps share one scratch file and run in order: the
// handle calls overwrite what the path calls set. A directory and the failing calls come last.
class FileTimesTest : public fstest::TempDirTest {};

TEST_F(FileTimesTest, SetAndReadBack)
{
    ASSERT_TRUE(fstest::writeRaw(path("f"), "x"));
    XString p(path("f").c_str());
    VelmoraFileTime t;
    t.m_unixTime = 1234567890;  // 2009-02-13 23:31:30 UTC
    LogNull log;
    EXPECT_TRUE(FileSys::setFileTimeGmt(p, t, &log));
    struct stat st;
    ASSERT_EQ(stat(path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_EQ(st.st_atime, 1234567890);

    VelmoraFileTime m, a, c;
    EXPECT_TRUE(FileSys::GetFileLastModTimeGmt(p, m, nullptr));
    EXPECT_EQ(m.m_unixTime, 1234567890);
    EXPECT_TRUE(FileSys::GetFileLastAccessGmt(p, a, nullptr));
    EXPECT_EQ(a.m_unixTime, 1234567890);
    EXPECT_EQ(FileSys::fileLastModUnix32(p, nullptr), 1234567890u);
    // Creation: the birth time where recorded (about now), else the modification time.
    EXPECT_TRUE(FileSys::GetFileCreateTimeGmt(p, c, nullptr));
    long long now = (long long)time(nullptr);
    // A birth time passes when it is not in the future and less than 600 seconds old.
    EXPECT_TRUE(c.m_unixTime == 1234567890 || (c.m_unixTime <= now && c.m_unixTime > now - 600));

    VelmoraHandle h;
    int cls = 0;
    ASSERT_TRUE(FileSys::OpenForReadWrite3(h, p, false, cls, nullptr));
    VelmoraFileTime m2, a2;
    m2.m_unixTime = 2000000000;  // 2033-05-18
    a2.m_unixTime = 4102444800LL;  // 2100-01-01, beyond 32-bit signed seconds
    // The second argument comes back as the access time. The first and third are the same value,
    // so m3 reads 2000000000 whichever of them set it.
    EXPECT_TRUE(h.setFileTimeByHandle3(m2, a2, m2, nullptr));
    VelmoraFileTime c3, a3, m3;
    EXPECT_TRUE(h.getFileTime(c3, a3, m3));
    EXPECT_EQ(m3.m_unixTime, 2000000000);
    EXPECT_EQ(a3.m_unixTime, 4102444800LL);
    VelmoraSysTime st2;
    EXPECT_TRUE(h.getFileLastModSysTime(st2, nullptr));
    EXPECT_EQ(st2.m_year, 2033);

    // A directory works by path.
    XString d(m_dir.c_str());
    EXPECT_TRUE(FileSys::setFileTimeGmt(d, t, nullptr));
    EXPECT_TRUE(FileSys::GetFileLastModTimeGmt(d, m, nullptr));
    EXPECT_EQ(m.m_unixTime, 1234567890);

    // Failures are reported.
    XString missing(path("missing").c_str());
    EXPECT_FALSE(FileSys::setFileTimeGmt(missing, t, nullptr));
    EXPECT_FALSE(FileSys::GetFileLastModTimeGmt(missing, m, nullptr));
    // Failure comes back as 0, which is also the value of a file dated 1970-01-01 00:00:00 UTC.
    EXPECT_EQ(FileSys::fileLastModUnix32(missing, nullptr), 0u);
    VelmoraHandle closed;
    EXPECT_FALSE(closed.setFileTimeByHandle(t, &log));
    EXPECT_FALSE(closed.getFileLastModTime(m, nullptr));
}
