// Local file lists and tree sizes; sizes checked against du(1) and find(1).
#include <gtest/gtest.h>

#include <string>

#include "DirTestUtil.h"
#include "FsTestUtil.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/XString.h"
#include "system/FileList.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

class TreeSizeTest : public fstest::TempDirTest {
protected:
    bool size(const std::string &dir, bool recurse, FileMatchingSpec &spec, long long &bytes, unsigned &files,
              unsigned &dirs, _vmTreeSizeCb *cb = nullptr, ProgressEvent *ev = nullptr, unsigned hb = 0,
              bool *abortedOut = nullptr)
    {
        XString d(dir.c_str());
        bool aborted = true;
        _vmLogger log;
        bool ok = _vmFileList::treeSize(d, recurse, spec, bytes, files, dirs, cb, ev, hb, aborted, log);
        if (abortedOut)
            *abortedOut = aborted;
        return ok;
    }
    void smallTree()
    {
        fstest::writeRaw(path("a"), std::string(10, 'a'));
        fstest::writeRaw(path("b"), std::string(20, 'b'));
        mkdir(path("sub").c_str(), 0755);
        fstest::writeRaw(path("sub/c"), std::string(5, 'c'));
    }
};

struct CountingEvent : ProgressEvent {
    int checks = 0;
    bool abortAt = false;
    void pevAbortCheck(bool &abort) override
    {
        ++checks;
        abort = abortAt;
    }
};

struct StopCb : _vmTreeSizeCb {
    int calls = 0;
    bool _treeSize_cb(LogBase &) override { return ++calls < 2; }
};

unsigned g_fakeTick = 0;
unsigned fakeTick() { return g_fakeTick += 1000; }

} // namespace

TEST_F(TreeSizeTest, SmallTreeAndFilters)
{
    smallTree();
    FileMatchingSpec spec;
    long long bytes = -1;
    unsigned files = 9, dirs = 9;
    ASSERT_TRUE(size(m_dir, true, spec, bytes, files, dirs));
    EXPECT_EQ(bytes, 35);
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(dirs, 1u);
    ASSERT_TRUE(size(m_dir, false, spec, bytes, files, dirs));
    EXPECT_EQ(bytes, 30);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(dirs, 0u);

    FileMatchingSpec noSub;
    noSub.m_mustNotMatchDir.setFromUtf8("sub");
    ASSERT_TRUE(size(m_dir, true, noSub, bytes, files, dirs));
    EXPECT_EQ(bytes, 30);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(dirs, 0u);

    // A missing directory is nothing, not an error.
    ASSERT_TRUE(size(path("none"), true, spec, bytes, files, dirs));
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(files, 0u);
}

TEST_F(TreeSizeTest, HeartbeatAndCallback)
{
    smallTree();
    FileMatchingSpec spec;
    long long bytes;
    unsigned files, dirs;
    CountingEvent ev;
    Psdk::setTickSourceForTesting(fakeTick);
    ASSERT_TRUE(size(m_dir, true, spec, bytes, files, dirs, nullptr, &ev, 0));
    EXPECT_EQ(ev.checks, 0);  // a heartbeat of 0 never asks
    ASSERT_TRUE(size(m_dir, true, spec, bytes, files, dirs, nullptr, &ev, 10));
    EXPECT_GT(ev.checks, 0);
    ev.abortAt = true;
    bool aborted = false;
    EXPECT_FALSE(size(m_dir, true, spec, bytes, files, dirs, nullptr, &ev, 10, &aborted));
    EXPECT_TRUE(aborted);
    Psdk::setTickSourceForTesting(nullptr);

    StopCb cb;
    aborted = true;
    EXPECT_FALSE(size(m_dir, true, spec, bytes, files, dirs, &cb, nullptr, 0, &aborted));
    EXPECT_FALSE(aborted);
    EXPECT_EQ(cb.calls, 2);
}

TEST_F(TreeSizeTest, AgreesWithDuAndFind)
{
    if (!dirtest::haveTool("du") || !dirtest::haveTool("find"))
        VM_SKIP(package) << "du or find missing";
    for (unsigned seed : {7u, 8u, 9u}) {
        std::string root = path("r" + std::to_string(seed));
        mkdir(root.c_str(), 0755);
        dirtest::makeTree(root, seed, 15, 80);
        bool ok = false;
        // du counts the directories' own sizes too: take them off again.
        long long du = std::stoll(dirtest::runCapture("du -s -b --apparent-size '" + root + "' | cut -f1", ok));
        ASSERT_TRUE(ok);
        long long dirBytes = 0;
        for (const std::string &l : dirtest::lines(dirtest::runCapture("find '" + root + "' -type d -printf '%s\\n'", ok)))
            dirBytes += std::stoll(l);
        size_t nFiles = dirtest::findRel(root, "-type f", ok).size();
        size_t nDirs = dirtest::findRel(root, "-type d", ok).size();

        FileMatchingSpec spec;
        long long bytes;
        unsigned files, dirs;
        ASSERT_TRUE(size(root, true, spec, bytes, files, dirs));
        EXPECT_EQ(bytes, du - dirBytes);
        EXPECT_EQ(files, nFiles);
        EXPECT_EQ(dirs, nDirs);

        // Only *.log files, with find's answer.
        FileMatchingSpec logs;
        logs.m_mustMatch.setFromUtf8("*.log");
        long long logBytes = 0;
        for (const std::string &l :
             dirtest::lines(dirtest::runCapture("find '" + root + "' -type f -iname '*.log' -printf '%s\\n'", ok)))
            logBytes += std::stoll(l);
        ASSERT_TRUE(size(root, true, logs, bytes, files, dirs));
        EXPECT_EQ(bytes, logBytes);
    }
}

TEST_F(TreeSizeTest, FileListEntries)
{
    mkdir(path("data").c_str(), 0755);
    mkdir(path("data/sub").c_str(), 0755);
    fstest::writeRaw(path("data/a.txt"), "1");
    fstest::writeRaw(path("data/b.doc"), "2");
    fstest::writeRaw(path("data/sub/c.txt"), "3");

    _vmFileList fl;
    _vmLogger log;
    XString pat((m_dir + "/data/*.txt").c_str());
    EXPECT_EQ(fl.appendFiles_2(pat, true, log), 2);
    ASSERT_EQ(fl.get_Count(), 2);
    XString disk, arch;
    ASSERT_TRUE(fl.get_DiskPath(0, disk));
    ASSERT_TRUE(fl.get_ArchivePath(0, arch));
    EXPECT_STREQ(disk.getUtf8(), (m_dir + "/data/a.txt").c_str());
    EXPECT_STREQ(arch.getUtf8(), "a.txt");
    ASSERT_TRUE(fl.get_ArchivePath(1, arch));
    EXPECT_STREQ(arch.getUtf8(), "sub/c.txt");
    EXPECT_FALSE(fl.get_DiskPath(2, disk));

    // With a pattern that keeps directories: the subdirectory is an entry.
    _vmFileList all;
    XString star((m_dir + "/data/*").c_str());
    EXPECT_EQ(all.appendFiles_2(star, true, log), 4);
    bool sawDir = false;
    for (unsigned i = 0; i < 4; ++i)
        sawDir = sawDir || all.get_IsDirectory(i);
    EXPECT_TRUE(sawDir);

    // The path of a directory: one directory entry.
    _vmFileList dirOnly;
    XString d((m_dir + "/data").c_str());
    EXPECT_EQ(dirOnly.appendFiles_2(d, true, log), 1);
    EXPECT_TRUE(dirOnly.get_IsDirectory(0));
    EXPECT_TRUE(dirOnly.get_IsOnDisk(0));

    _vmFileList one;
    XString f((m_dir + "/data/b.doc").c_str());
    EXPECT_EQ(one.appendFiles_2(f, true, log), 1);
    EXPECT_TRUE(one.appendFile(f, log));
    XString missing((m_dir + "/nope.txt").c_str());
    EXPECT_FALSE(one.appendFile(missing, log));
    StringBuffer t;
    log.getText(t);
    EXPECT_TRUE(t.containsSubstring("File or directory not found"));
    XString virt("virtual/dir");
    EXPECT_TRUE(one.appendDirEntry(virt, log));
    EXPECT_FALSE(one.get_IsOnDisk(2));
    EXPECT_TRUE(one.get_IsDirectory(2));
    XString from("b."), to("B_");
    one.stringReplace(from, to);
    one.get_ArchivePath(0, arch);
    EXPECT_STREQ(arch.getUtf8(), "B_doc");

    // Relative patterns come from the append-from directory.
    _vmFileList rel;
    XString base((m_dir + "/data").c_str());
    rel.put_AppendFromDir(base);
    XString relPat("sub/*.txt");
    EXPECT_EQ(rel.appendFiles_2(relPat, false, log), 1);
    ExtPtrArraySb out;
    out.setOwnsObjects(true);
    XString any("*");
    ASSERT_TRUE(rel.getFilesInDirectory_3(any, out, log));
    EXPECT_EQ(out.getSize(), 2);
}
