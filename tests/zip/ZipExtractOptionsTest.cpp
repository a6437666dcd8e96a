// The extraction switches of the archive object: newer only, no overwrite, matching with and
// without a wildcard, into one directory, clearing read-only, and the caller's events (veto
// and abort).
#include <gtest/gtest.h>

#include <utime.h>

#include "ZipTestUtil.h"
#include "foundation/ProgressEvent.h"
#include "common/TestSkip.h"

using namespace ziptest;

namespace {

class Events : public velmora::ProgressEvent {
public:
    void pevToBeUnzipped(const char *path, long long, long long, bool, bool &exclude) override
    {
        exclude = veto == path;
    }
    void pevSkippedForUnzip(const char *path, long long, long long, bool) override { skipped += std::string(path) + ";"; }
    void pevFileUnzipped(const char *path, long long, long long, bool, bool &abort) override
    {
        done += std::string(path) + ";";
        abort = abortAfterFirst;
    }
    std::string veto, skipped, done;
    bool abortAfterFirst = false;
};

class ZipExtractOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/python3", X_OK) != 0)
            VM_SKIP(package) << "Debian's python3 not installed";
        m_root = makeTempDir("opts");
        m_zip = m_root + "/o.zip";
        writeText(m_root + "/m.py",
                  "import zipfile, sys\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                  "for n in ['a/one.txt', 'b/one.txt', 'b/two.TXT', 'c.dat']:\n"
                  "    zi = zipfile.ZipInfo(n, (2015, 6, 7, 8, 9, 10))\n"
                  "    z.writestr(zi, n.encode())\n"
                  "zi = zipfile.ZipInfo('ro.txt', (2015, 6, 7, 8, 9, 10))\n"
                  "zi.external_attr = 0x21\n"
                  "z.writestr(zi, b'read only')\n"
                  "z.close()\n");
        ASSERT_EQ(0, run("/usr/bin/python3 " + m_root + "/m.py " + m_zip));
        m_out = m_root + "/out";
    }
    void TearDown() override
    {
        if (!m_root.empty())
            run("chmod -R u+w " + m_root + "; rm -rf " + m_root);
    }
    std::string m_root, m_zip, m_out;
};

TEST_F(ZipExtractOptionsTest, MatchingIntoAndCounts)
{
    ZipHolder z;
    XS p(m_zip), dir(m_out), pat("*.txt"), exact("B/ONE.TXT");
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    EXPECT_EQ(4, z->UnzipMatching(dir, pat, false, nullptr));  // case ignored: two.TXT matches
    EXPECT_FALSE(exists(m_out + "/c.dat"));
    run("rm -rf " + m_out);
    EXPECT_EQ(1, z->UnzipMatching(dir, exact, false, nullptr));
    EXPECT_TRUE(exists(m_out + "/b/one.txt"));
    run("rm -rf " + m_out);
    EXPECT_EQ(5, z->UnzipInto(dir, nullptr));
    EXPECT_TRUE(exists(m_out + "/one.txt"));
    EXPECT_TRUE(exists(m_out + "/two.TXT"));
    EXPECT_FALSE(exists(m_out + "/a"));
    XS empty("");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(m_root.c_str()));
    XS cdat("c.dat");
    EXPECT_EQ(1, z->UnzipMatching(empty, cdat, false, nullptr));  // "" is the current directory
    EXPECT_TRUE(exists(m_root + "/c.dat"));
    ASSERT_EQ(0, chdir(cwd));
}

TEST_F(ZipExtractOptionsTest, ReadOnlyIsKeptOrCleared)
{
    ZipHolder z;
    XS p(m_zip), dir(m_out), name("ro.txt");
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    ASSERT_EQ(1, z->UnzipMatching(dir, name, false, nullptr));
    struct stat st;
    ASSERT_EQ(0, stat((m_out + "/ro.txt").c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0222);
    run("chmod -R u+w " + m_out + "; rm -rf " + m_out);
    z->putBoolSetting("ClearReadOnlyAttr", true);
    ASSERT_EQ(1, z->UnzipMatching(dir, name, false, nullptr));
    ASSERT_EQ(0, stat((m_out + "/ro.txt").c_str(), &st));
    EXPECT_NE(0u, st.st_mode & 0200);
}

TEST_F(ZipExtractOptionsTest, NewerOnlyAndNoOverwrite)
{
    ZipHolder z;
    XS p(m_zip), dir(m_out);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    ASSERT_EQ(5, z->Unzip(dir, nullptr));
    // a/one.txt becomes newer than the entry; c.dat older.
    writeText(m_out + "/a/one.txt", "local edit");
    writeText(m_out + "/c.dat", "old local");
    struct utimbuf old = {1000000000, 1000000000};
    utime((m_out + "/c.dat").c_str(), &old);
    Events ev;
    // Only c.dat: the other files carry the entries' own times (not older) or are newer.
    EXPECT_EQ(1, z->UnzipNewer(dir, &ev));
    EXPECT_NE(std::string::npos, ev.skipped.find("a/one.txt"));
    Bytes b;
    readFile(m_out + "/a/one.txt", b);
    EXPECT_EQ("local edit", std::string(b.begin(), b.end()));
    readFile(m_out + "/c.dat", b);
    EXPECT_EQ("c.dat", std::string(b.begin(), b.end()));
    z->putBoolSetting("OverwriteExisting", false);
    Events ev2;
    EXPECT_EQ(0, z->Unzip(dir, &ev2));
    EXPECT_NE(std::string::npos, ev2.skipped.find("b/two.TXT"));
}

TEST_F(ZipExtractOptionsTest, CallbackVetoAndAbort)
{
    ZipHolder z;
    XS p(m_zip), dir(m_out);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    Events veto;
    veto.veto = "c.dat";
    EXPECT_EQ(4, z->Unzip(dir, &veto));
    EXPECT_FALSE(exists(m_out + "/c.dat"));
    run("rm -rf " + m_out);
    Events stop;
    stop.abortAfterFirst = true;
    EXPECT_EQ(1, z->Unzip(dir, &stop));
    EXPECT_EQ("a/one.txt;", stop.done);
}

} // namespace

namespace {

class PercentEvents : public velmora::ProgressEvent {
public:
    void pevPercentDone(int pct, bool &abort) override
    {
        last = pct;
        ++calls;
        abort = false;
    }
    int last = -1, calls = 0;
};

TEST_F(ZipExtractOptionsTest, ExtractionReportsPercentDone)
{
    ZipHolder z;
    XS p(m_zip), dir(m_out);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    PercentEvents ev;
    EXPECT_EQ(5, z->Unzip(dir, &ev));
    EXPECT_GT(ev.calls, 0);
    EXPECT_EQ(100, ev.last);
}

} // namespace
