// Existence, attributes, kinds, directories, deletion (trees never followed through links),
// moving, copying, temporary names and links.
#include <gtest/gtest.h>

#include <set>

#include "FsTestUtil.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/OsRandom.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Collects each call as one line with a prefix for its kind, so that tests can search for messages
// as plain substrings. LogData("deleteFile", "/t/a") adds "D:deleteFile=/t/a" and a line feed. The
// text keeps growing until a test clears it.
class RecordingLog : public LogBase {
public:
    bool LogError(const char *t) override { text += std::string("E:") + t + "\n"; return true; }
    bool LogInfo(const char *t) override { text += std::string("I:") + t + "\n"; return true; }
    bool LogData(const char *n, const char *v) override { text += std::string("D:") + n + "=" + v + "\n"; return true; }
    bool has(const std::string &s) const { return text.find(s) != std::string::npos; }
    std::string text;
};

} // namespace

class OpsTest : public fstest::TempDirTest {};

TEST_F(OpsTest, ExistenceKindsAndAttributes)
{
    ASSERT_TRUE(fstest::writeRaw(path("f"), "x"));
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    ASSERT_EQ(symlink(path("d").c_str(), path("ld").c_str()), 0);
    ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
    // A pipe must be classified without opening it, since opening one for reading would block
    // until a writer appears.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    ASSERT_TRUE(fstest::writeRaw(path(".hidden"), "h"));
    LogNull log;
    // Links are judged as links, not by their targets: "ld" is kind 3 although it points to a
    // directory, and "dangling" exists although its target does not. A missing parent, as in
    // "missing/deeper", is a definite absence and not an unsure one.
    struct Case {
        const char *name;
        int kind;
        bool exists;
        unsigned attrs;
    } cases[] = {
        {"f", 1, true, FileSys::kAttrNormal},
        {"d", 2, true, FileSys::kAttrDirectory},
        {"ld", 3, true, FileSys::kAttrReparsePoint},
        {"dangling", 3, true, FileSys::kAttrReparsePoint},
        {"fifo", 99, true, FileSys::kAttrDevice},
        {".hidden", 1, true, FileSys::kAttrHidden},
        {"missing", 0, false, FileSys::kInvalidAttributes},
        {"missing/deeper", 0, false, FileSys::kInvalidAttributes},
    };
    for (const Case &c : cases) {
        XString p(path(c.name).c_str());
        EXPECT_EQ(FileSys::filePathType(p, false, log), c.kind) << c.name;
        // Starts as true so that the check below proves the call clears it.
        bool unsure = true;
        EXPECT_EQ(FileSys::fileExistsX(p, unsure, nullptr), c.exists) << c.name;
        EXPECT_FALSE(unsure);
        EXPECT_EQ(FileSys::win32GetFileAttributesUtf8(path(c.name).c_str()), c.attrs) << c.name;
    }
    bool failed = true;
    XString d(path("d").c_str()), f(path("f").c_str());
    EXPECT_TRUE(FileSys::IsExistingDirectory(d, failed, nullptr));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(FileSys::IsExistingDirectory(f, failed, nullptr));

    // Read-only attribute <-> owner write bit.
    EXPECT_TRUE(FileSys::setFileAttrWin32(f, FileSys::kAttrReadOnly));
    // The mask covers owner, group and others: read-only takes every write bit away, while the way
    // back is only checked for the owner's.
    EXPECT_EQ(fstest::modeOf(path("f")) & 0222, 0u);
    unsigned attrs = 0, err = 0;
    EXPECT_TRUE(FileSys::GetWin32FileAttributes(f, attrs, err, nullptr));
    EXPECT_EQ(attrs, FileSys::kAttrReadOnly);
    EXPECT_TRUE(FileSys::setFileAttrWin32(f, FileSys::kAttrNormal));
    EXPECT_NE(fstest::modeOf(path("f")) & 0200, 0u);
    XString empty;
    RecordingLog rl;
    // An empty name is refused with a message of its own.
    EXPECT_FALSE(FileSys::GetWin32FileAttributes(empty, attrs, err, &rl));
    EXPECT_TRUE(rl.has("GetAttributes: filename is empty"));
}

// Runs as another user because root may search any directory regardless of its permission bits,
// and the case would never arise.
TEST_F(OpsTest, ExistenceUnsureWhenTheDirectoryCannotBeSearched)
{
    ASSERT_EQ(mkdir(path("locked").c_str(), 0700), 0);
    ASSERT_TRUE(fstest::writeRaw(path("locked/f"), "x"));
    // The outer directory has to be searchable for that user, so that the refusal comes from
    // "locked" and not from a level above it.
    chmod(m_dir.c_str(), 0755);
    std::string inner = path("locked/f");
    int code = fstest::runAsNobody([&]() {
        XString p(inner.c_str());
        bool unsure = false;
        bool e = FileSys::fileExistsX(p, unsure, nullptr);
        // Both flags are packed into the one number that comes back from the other user's run: 10
        // for exists, 1 for unsure.
        return (e ? 10 : 0) + (unsure ? 1 : 0);
    }, m_dir);
    if (code < 0)
        VM_SKIP(peer) << "cannot run as the user nobody with access to the test directory, needed to test unreadable directories";
    // 11 means reported as existing and unsure at once. A file that cannot be looked up counts as
    // present, so callers that need certainty must check the unsure flag.
    EXPECT_EQ(code, 11);
}

TEST_F(OpsTest, PermissionWords)
{
    ASSERT_TRUE(fstest::writeRaw(path("p"), "x"));
    ASSERT_EQ(mkdir(path("rd").c_str(), 0555), 0);
    // The mode given to mkdir is filtered by the umask, whereas chmod sets exactly 0555.
    chmod(path("rd").c_str(), 0555);
    XString p(path("p").c_str()), rd(path("rd").c_str()), none(path("none").c_str());
    bool ok = false;
    EXPECT_TRUE(FileSys::setPerm(path("p").c_str(), 0640, nullptr));
    EXPECT_EQ(FileSys::getUnixPerms(p, nullptr, ok), 0640u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(FileSys::getUnixPerms(rd, nullptr, ok), 0555u);
    // A missing file yields the default 0644 and not zero, so only the flag tells a real mode from
    // a made-up one.
    EXPECT_EQ(FileSys::getUnixPerms(none, nullptr, ok), 0644u);
    EXPECT_FALSE(ok);
    // Set-id bits from outside are never applied.
    EXPECT_TRUE(FileSys::setPerm(path("p").c_str(), 04755, nullptr));
    // 04755 is 04000, set-user-id, plus 0755. Only the second part reaches the file, and the call
    // still reports success.
    EXPECT_EQ(fstest::modeOf(path("p")), 0755u);
}

TEST_F(OpsTest, EnsureDirRecordsWhatItCreated)
{
    LogNull log;
    ASSERT_EQ(mkdir(path("a").c_str(), 0755), 0);
    // The array is made owner of the recorded entries, so they are released together with it. The
    // second array below stays empty and needs no such setting.
    ExtPtrArraySb created;
    created.setOwnsObjects(true);
    // "a" exists already, so only "a/b" and "a/b/c" are created and recorded, parent before child,
    // with "/" as separator and a "D" appended to each path.
    std::string target = path("a") + "\\b\\c";
    EXPECT_TRUE(DirAutoCreate::ensureDirUtf8_2(target.c_str(), &created, log));
    ASSERT_EQ(created.getSize(), 2);
    EXPECT_EQ(std::string(created.strAt(0)), path("a/b") + "D");
    EXPECT_EQ(std::string(created.strAt(1)), path("a/b/c") + "D");
    ExtPtrArraySb again;
    // Nothing is recorded on a repeat, because the list holds what a call created and not what it
    // found.
    EXPECT_TRUE(DirAutoCreate::ensureDirUtf8_2(target.c_str(), &again, log));
    EXPECT_EQ(again.getSize(), 0);

    StringBuffer dir;
    // A bare file name has no directory to create. The call succeeds, and dir receives the name
    // itself rather than an empty string.
    EXPECT_TRUE(DirAutoCreate::ensureFileUtf8("report.txt", dir, log));
    EXPECT_STREQ(dir.getString(), "report.txt");
    // Only the directories leading to the file are made; the file itself is left to the caller.
    EXPECT_TRUE(DirAutoCreate::ensureFileUtf8((path("x/y") + "/file.txt").c_str(), dir, log));
    EXPECT_EQ(std::string(dir.getString()), path("x/y"));
    struct stat st;
    EXPECT_EQ(stat(path("x/y").c_str(), &st), 0);
    EXPECT_FALSE(fstest::exists(path("x/y/file.txt")));

    // A file in the way.
    ASSERT_TRUE(fstest::writeRaw(path("blocker"), "x"));
    RecordingLog rl;
    EXPECT_FALSE(DirAutoCreate::ensureDirUtf8((path("blocker") + "/sub/dir").c_str(), rl));
    EXPECT_TRUE(rl.has("Cannot ensure directory existence (2)"));
}

TEST_F(OpsTest, DeleteTreeNeverFollowsLinks)
{
    // Outside the tree: must survive.
    std::string outside = path("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(fstest::writeRaw(outside + "/keep.txt", "keep"));
    // The tree with links to the outside directory and file.
    std::string tree = path("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub/deeper").c_str(), 0755), 0);
    ASSERT_TRUE(fstest::writeRaw(tree + "/a.txt", "a"));
    ASSERT_TRUE(fstest::writeRaw(tree + "/sub/deeper/b.txt", "b"));
    // One link sits at the top of the tree and the other a level deeper, so both the first
    // directory and the recursion are covered. Following either one would destroy keep.txt.
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (tree + "/sub/linkfile").c_str()), 0);
    LogNull log;
    EXPECT_TRUE(FileSys::deleteTreeUtf8(tree.c_str(), nullptr, log));
    EXPECT_FALSE(fstest::exists(tree));
    EXPECT_EQ(fstest::readRaw(outside + "/keep.txt"), "keep");

    // The directory given is itself a link: the link goes, its target stays.
    ASSERT_EQ(symlink(outside.c_str(), path("dirlink").c_str()), 0);
    EXPECT_TRUE(FileSys::deleteTreeUtf8(path("dirlink").c_str(), nullptr, log));
    EXPECT_FALSE(fstest::exists(path("dirlink")));
    EXPECT_EQ(fstest::readRaw(outside + "/keep.txt"), "keep");
    // Trailing separator on the link: still only the link.
    ASSERT_EQ(symlink(outside.c_str(), path("dirlink2").c_str()), 0);
    // With a slash at the end, the system resolves a link to the directory behind it. Passed on
    // unchanged, this name would expose the contents of "outside" to the deletion.
    EXPECT_TRUE(FileSys::deleteTreeUtf8((path("dirlink2") + "/").c_str(), nullptr, log));
    EXPECT_EQ(fstest::readRaw(outside + "/keep.txt"), "keep");

    RecordingLog rl;
    // Wildcards are refused outright, so a pattern is never expanded into several trees.
    EXPECT_FALSE(FileSys::deleteTreeUtf8((m_dir + "/x*").c_str(), nullptr, rl));
    EXPECT_TRUE(rl.has("Cannot use wildcards when deleting a directory tree."));
    // A tree that does not exist counts as deleted, so callers need no existence check first.
    EXPECT_TRUE(FileSys::deleteTreeUtf8(path("does-not-exist").c_str(), nullptr, log));
}

// One entry that cannot be removed must not stop the rest. The result is false, yet everything
// else that can be deleted is gone.
TEST_F(OpsTest, DeleteTreeKeepsWhatItCannotRemove)
{
    std::string tree = path("t");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    // Deleting a file takes write permission on its directory. "stuck" stays writable for its
    // owner alone, so the other user cannot remove "f", while "free" sits directly in the tree
    // that is opened to all below.
    ASSERT_EQ(mkdir((tree + "/stuck").c_str(), 0755), 0);
    ASSERT_TRUE(fstest::writeRaw(tree + "/stuck/f", "x"));
    ASSERT_TRUE(fstest::writeRaw(tree + "/free", "y"));
    chmod(m_dir.c_str(), 0777);
    chmod(tree.c_str(), 0777);
    std::string t = tree;
    int code = fstest::runAsNobody([&]() {
        LogNull log;
        return FileSys::deleteTreeUtf8(t.c_str(), nullptr, log) ? 1 : 0;
    }, m_dir);
    if (code < 0)
        VM_SKIP(peer) << "cannot run as the user nobody with access to the test directory, needed to test undeletable entries";
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fstest::exists(tree + "/free"));
    EXPECT_TRUE(fstest::exists(tree + "/stuck/f"));
}

TEST_F(OpsTest, DeleteFilesAndMatching)
{
    ASSERT_TRUE(fstest::writeRaw(path("one.txt"), "1"));
    ASSERT_TRUE(fstest::writeRaw(path("two.bin"), "2"));
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    // A read-only file can still be deleted, since its own permission bits do not decide that.
    chmod(path("one.txt").c_str(), 0444);
    XString one(path("one.txt").c_str());
    EXPECT_TRUE(FileSys::deleteFileWin32(one, nullptr));
    EXPECT_FALSE(fstest::exists(path("one.txt")));
    EXPECT_TRUE(FileSys::deleteFileWin32(one, nullptr));  // already gone

    RecordingLog rl;
    // Only patterns ending in "*.*" are accepted. "*.txt" deletes nothing and leaves a message
    // instead.
    FileSys::deleteMatchingUtf8((m_dir + "/*.txt").c_str(), false, rl);
    EXPECT_TRUE(rl.has("expected wildcarded path ending in *.*"));
    // Cleared so that the next check cannot be met by text from the call before.
    rl.text.clear();
    // With the flag set to true the call only logs what it would delete. The name is reported with
    // "/" although the pattern used a backslash.
    FileSys::deleteMatchingUtf8((m_dir + "\\*.*").c_str(), true, rl);
    EXPECT_TRUE(rl.has("D:deleteFile=" + path("two.bin")));
    EXPECT_TRUE(fstest::exists(path("two.bin")));
    LogNull log;
    // The real run removes the files and leaves subdirectories alone, so "sub" needs the separate
    // deleteDir call.
    FileSys::deleteMatchingUtf8((m_dir + "/*.*").c_str(), false, log);
    EXPECT_FALSE(fstest::exists(path("two.bin")));
    EXPECT_TRUE(fstest::exists(path("sub")));
    XString sub(path("sub").c_str());
    EXPECT_TRUE(FileSys::deleteDir(sub, nullptr));
    // As with files, deleting a directory that is already gone succeeds.
    EXPECT_TRUE(FileSys::deleteDir(sub, nullptr));
}

TEST_F(OpsTest, MoveAndCopy)
{
    ASSERT_TRUE(fstest::writeRaw(path("a"), "AAA"));
    ASSERT_TRUE(fstest::writeRaw(path("b"), "BBB"));
    // This mode follows the content through the whole test: "a" moves to "c", "c" replaces "b",
    // and "b" is copied to "d", where 0600 is checked at the end.
    chmod(path("a").c_str(), 0600);
    XString a(path("a").c_str()), b(path("b").c_str()), c(path("c").c_str());
    LogNull log;
    // The plain move never overwrites. Both files stay as they were, so the same source can be
    // moved again below.
    EXPECT_FALSE(FileSys::moveFileWin32(a, b, &log));  // target exists
    EXPECT_EQ(fstest::readRaw(path("b")), "BBB");
    EXPECT_TRUE(FileSys::moveFileWin32(a, c, &log));
    EXPECT_FALSE(fstest::exists(path("a")));
    EXPECT_TRUE(FileSys::moveFileReplaceExisting(c, b, &log));
    EXPECT_EQ(fstest::readRaw(path("b")), "AAA");

    XString d(path("d").c_str());
    // The third argument means fail if the target exists: true works while "d" is missing and is
    // refused the second time, false overwrites.
    EXPECT_TRUE(FileSys::copyFileWin32(b, d, true, &log));
    EXPECT_EQ(fstest::readRaw(path("d")), "AAA");
    EXPECT_EQ(fstest::modeOf(path("d")), 0600u);
    EXPECT_FALSE(FileSys::copyFileWin32(b, d, true, &log));
    EXPECT_TRUE(FileSys::copyFileWin32(b, d, false, &log));
    struct stat s1, s2;
    stat(path("b").c_str(), &s1);
    stat(path("d").c_str(), &s2);
    // The copy takes over the modification time of its source, compared here in whole seconds.
    EXPECT_EQ(s1.st_mtim.tv_sec, s2.st_mtim.tv_sec);
}

TEST_F(OpsTest, TemporaryNamesAreCreatedAtomically)
{
    LogNull log;
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        StringBuffer out;
        ASSERT_TRUE(FileSys::GetTempFilename3Utf8("report.txt", m_dir.c_str(), out, log));
        std::string n = out.getString();
        // The name is built as base, underscore, 8 random characters, extension. "/report_" has 8
        // characters, so the random part starts 8 after the directory, as in
        // "report_K3Q9ZB0A.txt".
        ASSERT_EQ(n.substr(0, m_dir.size() + 8), m_dir + "/report_");
        std::string rnd = n.substr(m_dir.size() + 8, 8);
        for (char ch : rnd)
            EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) << n;
        EXPECT_EQ(n.substr(n.size() - 4), ".txt");
        struct stat st;
        // lstat does not follow links, so a link in place of the file would be noticed. The file
        // exists as soon as the name is returned, which keeps another process from taking the name
        // in between.
        ASSERT_EQ(lstat(n.c_str(), &st), 0);  // created, a regular empty file
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        names.insert(n);
    }
    EXPECT_EQ(names.size(), 50u);
    XString base, dir(m_dir.c_str()), out;
    // An empty base name falls back to "x" and the extension ".tmp".
    ASSERT_TRUE(FileSys::GetTempFilename3(base, dir, out, log));
    std::string n = out.getUtf8();
    EXPECT_EQ(n.substr(m_dir.size(), 3), "/x_");
    EXPECT_EQ(n.substr(n.size() - 4), ".tmp");
    // A base name cannot lead the file out of the directory.
    StringBuffer esc;
    // Only the last segment of the base name is used, so the directories in front of it are
    // dropped.
    ASSERT_TRUE(FileSys::GetTempFilename3Utf8("../../evil.txt", m_dir.c_str(), esc, log));
    EXPECT_EQ(std::string(esc.getString()).substr(0, m_dir.size() + 6), m_dir + "/evil_");

    // No random bytes, no name.
    _vmOsRandom::setFailForTesting(true);
    StringBuffer none;
    // The checks made while the failure switch is on are EXPECT on purpose: an ASSERT would leave
    // the test early with the switch still set, and later tests in the process would get no random
    // bytes.
    EXPECT_FALSE(FileSys::GetTempFilename3Utf8("a.b", m_dir.c_str(), none, log));
    EXPECT_FALSE(FileSys::AppendRandomStr(none));
    _vmOsRandom::setFailForTesting(false);
    // Neither failed call left partial text in the buffer.
    EXPECT_EQ(none.getSize(), 0u);

    XString outPath, bn("data");
    // Creates the unique file and writes the content in one call; the generated name is only known
    // through outPath.
    EXPECT_TRUE(FileSys::WriteTempFile(dir, bn, "payload", 7, outPath, nullptr));
    EXPECT_EQ(fstest::readRaw(outPath.getUtf8()), "payload");
}

TEST_F(OpsTest, RandomStrIsUniform)
{
    int counts[36] = {0};
    for (int i = 0; i < 4500; ++i) {
        StringBuffer sb;
        ASSERT_TRUE(FileSys::AppendRandomStr(sb));
        ASSERT_EQ(sb.getSize(), 8u);
        for (unsigned k = 0; k < 8; ++k) {
            char ch = sb.charAt(k);
            // Letters map to 0 to 25 and digits to 26 to 35, so "7" becomes 33. The range is
            // asserted before the value is used as an index.
            int idx = (ch >= 'A' && ch <= 'Z') ? ch - 'A' : ch - '0' + 26;
            ASSERT_TRUE(idx >= 0 && idx < 36);
            counts[idx]++;
        }
    }
    // 36,000 draws: 1000 expected per character; a generous band.
    for (int c : counts) {
        // The standard deviation of each count is about 31, so the limits lie more than six
        // deviations from 1000 and a fair generator practically never fails by chance.
        EXPECT_GT(c, 800);
        EXPECT_LT(c, 1200);
    }
}

TEST_F(OpsTest, SymbolicLinks)
{
    ASSERT_TRUE(fstest::writeRaw(path("target.txt"), "t"));
    LogNull log;
    XString target(path("target.txt").c_str()), link(path("link").c_str()), out;
    EXPECT_TRUE(FileSys::symlinkCreate(target, link, log));
    char buf[4096];
    // readlink does not terminate the text, so one byte is held back for the zero added below.
    ssize_t n = readlink(path("link").c_str(), buf, sizeof(buf) - 1);
    ASSERT_GT(n, 0);
    buf[n] = 0;
    EXPECT_EQ(std::string(buf), path("target.txt"));
    EXPECT_TRUE(FileSys::symlinkTarget(link, out, log));
    char real[4096];
    // The target comes back fully resolved, so it is compared with realpath. The two texts would
    // differ from the plain path if the temporary directory itself lay behind a link.
    ASSERT_NE(realpath(path("target.txt").c_str(), real), nullptr);
    EXPECT_STREQ(out.getUtf8(), real);
    XString missing(path("nothing").c_str()), l2(path("l2").c_str());
    RecordingLog rl;
    // The system would accept a link to nothing, as the first test shows, but symlinkCreate checks
    // the target first and refuses.
    EXPECT_FALSE(FileSys::symlinkCreate(missing, l2, rl));
    EXPECT_TRUE(rl.has("Failed to get target file attributes."));
}

TEST_F(OpsTest, DirectoryHandles)
{
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    ASSERT_TRUE(fstest::writeRaw(path("f"), "x"));
    XString d(path("d").c_str()), f(path("f").c_str()), missing(path("m/n").c_str());
    int cls = -1;
    // The returned handle belongs to the caller, who has to delete it; failure is reported as
    // null.
    VelmoraHandle *h = FileSys::openDirForReadWin32(d, cls, nullptr);
    ASSERT_NE(h, nullptr);
    delete h;
    // Opening as a directory rejects a regular file, whereas getReadOnlyFileOrDirHandle below
    // accepts both kinds.
    EXPECT_EQ(FileSys::openDirForReadWin32(f, cls, nullptr), nullptr);
    EXPECT_EQ(FileSys::openDirForReadWin32(missing, cls, nullptr), nullptr);
    // A path whose parent is missing is reported as class 2.
    EXPECT_EQ(cls, 2);
    h = FileSys::getReadOnlyFileOrDirHandle(d, nullptr);
    ASSERT_NE(h, nullptr);
    delete h;
    h = FileSys::getReadOnlyFileOrDirHandle(f, nullptr);
    ASSERT_NE(h, nullptr);
    delete h;
    XString here(m_dir.c_str());
    // The current directory is shared by the whole process. It is saved here and restored at the
    // end, so that later tests do not run inside this test's temporary directory.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    EXPECT_TRUE(FileSys::setCurrentDir(here));
    XString cur;
    FileSys::getCurrentDir(cur);
    char real[4096];
    // The system reports the current directory with links resolved, so m_dir has to be resolved
    // before the comparison.
    ASSERT_NE(realpath(m_dir.c_str(), real), nullptr);
    EXPECT_STREQ(cur.getUtf8(), real);
    ASSERT_EQ(chdir(old), 0);
}
