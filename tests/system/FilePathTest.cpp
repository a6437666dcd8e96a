// Path arithmetic: joins (with the traversal guard), root stripping, parents, dot segments.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "FsTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/VmFilePath.h"

using namespace velmora;

namespace {

// Returns a std::string copy because the XString holding the result is destroyed on return. The
// success flag travels separately through the optional pointer, so a table row can check both the
// flag and whatever text a refused join left behind.
std::string combinePath(const char *dir, const char *path, bool *ok = nullptr)
{
    XString d(dir), p(path), out;
    bool r = _vmFilePath::CombineDirAndFilepath(d, p, out);
    if (ok)
        *ok = r;
    return out.getUtf8();
}

// Gives an empty string when getcwd fails, for instance when the path does not fit in 4096 bytes.
std::string cwd()
{
    char buf[4096];
    return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

// The expected text is compared even when ok is false. Refused rows carry "", so a half-built path
// left in the output fails the test too.
struct CombineCase {
    const char *dir, *path, *expect;
    bool ok;
};

// N is deduced from the array, so a table can grow without a count to maintain. Both checks are
// EXPECT, so one failing row does not hide the rows after it.
template <size_t N>
void expectCombine(const CombineCase (&cases)[N])
{
    for (const CombineCase &c : cases) {
        bool ok = false;
        std::string got = combinePath(c.dir, c.path, &ok);
        EXPECT_EQ(ok, c.ok) << c.dir << " + " << c.path;
        EXPECT_EQ(got, c.expect) << c.dir << " + " << c.path;
    }
}

} // namespace

TEST(FilePath, CombineDirAndFilepathStaysInsideTheBase)
{
    // In "a/./b/../c.txt" the dot vanishes and ".." cancels "b", leaving "a/c.txt". What counts is
    // whether the depth below the base ever goes negative: "a/.." goes 1, 0 and is accepted as the
    // base itself, while "a/../../x.txt" goes 1, 0, -1 and is refused although it names a file
    // again at the end.
    const CombineCase cases[] = {
        {"/data", "a/b.txt", "/data/a/b.txt", true},
        {"/data/", "a\\b.txt", "/data/a/b.txt", true},
        {"C:\\data", "sub\\x.txt", "C:/data/sub/x.txt", true},
        {"/data", "/abs/x.txt", "/data/abs/x.txt", true},        // root dropped
        {"/data", "\\abs\\x.txt", "/data/abs/x.txt", true},
        {"/data", "C:\\win\\x.txt", "/data/win/x.txt", true},     // drive dropped
        {"/data", "\\\\srv\\share\\d\\x.txt", "/data/d/x.txt", true},
        {"/data", "\\\\?\\C:\\d\\x.txt", "/data/d/x.txt", true},
        {"/data", "a/./b/../c.txt", "/data/a/c.txt", true},
        {"/data", ".", "/data", true},
        {"/data", "a/..", "/data", true},
        // Traversal attempts: refused.
        {"/data", "..", "", false},
        {"/data", "../x.txt", "", false},
        {"/data", "a/../../x.txt", "", false},
        {"/data", "a\\..\\..\\x.txt", "", false},
        {"/data", "/../etc/passwd", "", false},
        {"/data", "C:..\\x", "", false},
        {"/data", "./../x", "", false},
        // Empty base: the current directory, still guarded.
        {"", "x.txt", "x.txt", true},
        {"", "a\\b\\c", "a/b/c", true},
        {"", "..", "", false},
        {"", "/etc/passwd", "etc/passwd", true},
        {"  /data  ", "x", "/data/x", true},
    };
    expectCombine(cases);
}

TEST(FilePath, SkipAbsKeepsAbsolutePaths)
{
    // An absolute second path replaces the base instead of losing its root, so the result here
    // lies outside "/data".
    XString d("/data"), p("/etc/hosts"), out;
    EXPECT_TRUE(_vmFilePath::CombineDirAndFilepathSkipAbs(d, p, out));
    EXPECT_STREQ(out.getUtf8(), "/etc/hosts");
    // A relative path gets no such exemption: climbing above the base is still refused.
    XString r("../x");
    EXPECT_FALSE(_vmFilePath::CombineDirAndFilepathSkipAbs(d, r, out));
}

// Whatever stands before the last separator of the name is discarded, so "../../etc/passwd" is
// accepted and yields "/d/passwd". When no usable name remains, as with ".." or "sub/", the call
// fails but the output still holds the base directory, unlike the empty output of a refused
// CombineDirAndFilepath. Callers therefore have to look at the return value, not at the text.
TEST(FilePath, CombineDirAndFilenameJoinsOnlyTheFinalName)
{
    struct Case {
        const char *dir, *name, *expect;
        bool ok;
    } cases[] = {
        {"C:/data", "sub/x.txt", "C:/data/x.txt", true},
        {"", "x.txt", "x.txt", true},
        {"/d/", "a\\b\\y.bin", "/d/y.bin", true},
        {"/d", "../../etc/passwd", "/d/passwd", true},
        {"/d", "..", "/d", false},
        {"/d", "sub/", "/d", false},
    };
    for (const Case &c : cases) {
        XString d(c.dir), n(c.name), out;
        EXPECT_EQ(_vmFilePath::CombineDirAndFilename(d, n, out), c.ok) << c.name;
        EXPECT_STREQ(out.getUtf8(), c.expect) << c.name;
    }
}

// The path is rewritten in place. A network path loses both server and share, so "\\srv\share"
// alone becomes empty, and "///a" ends up empty as well rather than as "a". A path that is already
// relative passes through unchanged.
TEST(FilePath, AbsoluteToRelative)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"\\\\?\\UNC\\srv\\share\\a\\b.txt", "a/b.txt"},
        {"\\\\srv\\share\\a\\b.txt", "a/b.txt"},
        {"C:\\a\\b.txt", "a/b.txt"},
        {"\\a\\b.txt", "a/b.txt"},
        {"/a", "a"}, {"///a", ""},
        {"\\\\srv\\share", ""},
        {"\\\\srv", ""},
        {"rel/x", "rel/x"},
    };
    for (const Case &c : cases) {
        XString p(c.in);
        _vmFilePath::AbsoluteToRelative(p);
        EXPECT_STREQ(p.getUtf8(), c.out) << c.in;
    }
}

// The call returns true even when there is nothing to climb: "/", "file.txt" and "" come back
// unchanged. A loop that walks upwards must stop when the path no longer changes, since the return
// value does not tell it. A trailing separator does not count as a level, so "C:\a\b" and
// "C:\a\b\" both give "C:/a/".
TEST(FilePath, UpOneDirAndAbsoluteTest)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"C:\\a\\b", "C:/a/"}, {"C:\\a\\b\\", "C:/a/"}, {"/a/b", "/a/"}, {"/a", "/"},
        {"/", "/"},           {"file.txt", "file.txt"}, {"", ""},
    };
    for (const Case &c : cases) {
        XString p(c.in);
        EXPECT_TRUE(_vmFilePath::UpOneDir(p));
        EXPECT_STREQ(p.getUtf8(), c.out) << c.in;
    }
    // Leading blanks are skipped before the test, and a letter with a colon is enough without any
    // separator. Null and empty input both count as not absolute.
    EXPECT_TRUE(_vmFilePath::IsAbsolutePath("  /x"));
    EXPECT_TRUE(_vmFilePath::IsAbsolutePath("\\x"));
    EXPECT_TRUE(_vmFilePath::IsAbsolutePath("x:"));
    EXPECT_FALSE(_vmFilePath::IsAbsolutePath("x"));
    EXPECT_FALSE(_vmFilePath::IsAbsolutePath(""));
    EXPECT_FALSE(_vmFilePath::IsAbsolutePath(nullptr));
}

// Unlike the joins, canonicalizing does not refuse a climb. A surplus ".." is simply dropped, so
// "../x" becomes "x" and "/a/../.." becomes "/", both with a true result. Success here says
// nothing about staying inside some base. A trailing separator survives, and a bare "C:" gains
// one.
TEST(FilePath, CanonicalizeAndFullPath)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"C:\\a\\b\\..\\c", "C:/a/c"}, {"C:\\a\\.\\b", "C:/a/b"}, {".\\x", "x"},   {"C:", "C:/"},
        {"/a/../..", "/"},             {"a//b///c", "a/b/c"},     {"../x", "x"},   {"/a/b/", "/a/b/"},
        {"C:\\a\\..", "C:/"},
    };
    LogNull log;
    for (const Case &c : cases) {
        XString p(c.in);
        EXPECT_TRUE(_vmFilePath::canonicalizePath(p, log));
        EXPECT_STREQ(p.getUtf8(), c.out) << c.in;
    }
    // The relative name is resolved against the current directory, and "sub/.." cancels out on the
    // way.
    XString rel("sub/../name.txt"), full;
    EXPECT_TRUE(_vmFilePath::getFullPathname_x(rel, full, nullptr));
    EXPECT_EQ(std::string(full.getUtf8()), cwd() + "/name.txt");

    // "." has no name of its own, so it is resolved first and yields the last segment of the
    // current directory.
    XString dot("."), name;
    _vmFilePath::GetFinalFilenamePart(dot, name);
    std::string c = cwd();
    EXPECT_EQ(std::string(name.getUtf8()), c.substr(c.rfind('/') + 1));
    XString f("dir\\sub\\file.txt");
    _vmFilePath::GetFinalFilenamePart(f, name);
    EXPECT_STREQ(name.getUtf8(), "file.txt");
    // The separators stay as given and the last one is kept, so another name can be appended
    // directly.
    _vmFilePath::RemoveFilenamePart(f);
    EXPECT_STREQ(f.getUtf8(), "dir\\sub\\");
}

// Backslashes become slashes, and the device name "NUL" is mapped to its POSIX counterpart.
TEST(FilePath, LongPathIsTheKernelForm)
{
    XString p("a\\b"), out;
    _vmFilePath::buildLongPath(p, out, nullptr);
    EXPECT_STREQ(out.getUtf8(), "a/b");
    XString nul("NUL");
    _vmFilePath::buildLongPath(nul, out, nullptr);
    EXPECT_STREQ(out.getUtf8(), "/dev/null");
}

TEST(FilePath, ProcessPaths)
{
    XString t;
    const char *old = getenv("TMPDIR");
    // The value is copied at once, because the setenv call below may invalidate the pointer that
    // getenv returned.
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_TRUE(FileSys::GetTemporaryPath(t));
    EXPECT_STREQ(t.getUtf8(), "/var/tmp/");
    // Without the variable the fallback is "/tmp/". Both results end in a slash, although the
    // value set above had none.
    unsetenv("TMPDIR");
    EXPECT_TRUE(FileSys::GetTemporaryPath(t));
    EXPECT_STREQ(t.getUtf8(), "/tmp/");
    // The environment belongs to the whole process, so the earlier value is put back for later
    // tests. If there was none, the variable stays unset.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    XString exe;
    EXPECT_TRUE(FileSys::GetModuleFilename(exe));
    // This ties the test to its executable: the path must contain "test_system", so renaming the
    // binary makes it fail.
    EXPECT_NE(std::string(exe.getUtf8()).find("test_system"), std::string::npos);
    XString cur;
    EXPECT_TRUE(FileSys::getCurrentDir(cur));
    EXPECT_EQ(std::string(cur.getUtf8()), cwd());
}

// Random relative paths from hostile pieces: whatever is accepted stays below the base and
// holds no "." or ".." segment; what is refused is exactly what climbs above the base.
TEST(FilePath, CombineNeverEscapesRandomPaths)
{
    // Pieces are glued together without separators, so two "." can form a ".." and a drive or
    // long-path prefix can turn up in the middle of a path.
    const char *pieces[] = {"a", "b", "..", ".", "/", "\\", "C:", "//", "\\\\?\\", "x y", "\xC3\xA9"};
    // The fixed seed and the local generator give the same 20000 paths on every run, so a failure
    // can be reproduced.
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // cycles. The result lies in 0 to 32767.
        return (seed >> 16) & 0x7FFF;
    };
    for (int iter = 0; iter < 20000; ++iter) {
        std::string p;
        int n = 1 + (int)(next() % 8);
        for (int i = 0; i < n; ++i)
            p += pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
        bool ok = false;
        std::string out = combinePath("/base/dir", p.c_str(), &ok);
        if (!ok) {
            EXPECT_TRUE(out.empty());
            // A refusal needs a reason: the input must contain "..", whether as one piece or as
            // two adjacent dots.
            EXPECT_NE(p.find(".."), std::string::npos) << p;
            continue;
        }
        // The slash in the prefix matters, since "/base/dirx" would otherwise pass as being below
        // the base. ASSERT is used because the cutting below relies on this prefix.
        ASSERT_TRUE(out == "/base/dir" || out.rfind("/base/dir/", 0) == 0) << p << " -> " << out;
        // "/base/dir" has 9 characters, so position 10 is the first one after the slash:
        // "/base/dir/a/b" leaves "a/b". When the result is the base itself, rest is empty and the
        // loop is skipped.
        std::string rest = out.size() > 9 ? out.substr(10) : "";
        size_t start = 0;
        // Using <= lets a trailing slash yield one last empty segment, which then fails the check:
        // "a/" splits into "a" and "".
        while (start <= rest.size() && !rest.empty()) {
            size_t slash = rest.find('/', start);
            std::string seg = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            EXPECT_FALSE(seg.empty() || seg == "." || seg == "..") << p << " -> " << out;
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
}

// The guard judges the name that is opened: bytes that the open or the directory creation
// removes (CR, LF, blanks at the ends, a leading UTF-8 mark) must not hide a "..".
TEST(FilePath, CombineRefusesNamesThatALaterStepTurnsIntoTraversal)
{
    // Removing the line feed from ".\n./x" gives "../x", so the join has to refuse it. In "a/../"
    // plus the mark plus "../x", cancelling "a/.." moves the mark to the front, where dropping it
    // uncovers the climb. With a base in front, leading blanks are no longer at the start of the
    // full name, hence the empty base in those rows. The literal before "file.txt" is split
    // because "f" is a hex digit and would otherwise be read as part of the escape.
    const CombineCase cases[] = {
        {"/data", ".\n./x", "", false},
        {"/data", "..\r/x", "", false},
        {"/data", "\r\n../x", "", false},
        {"/data", "a/.\r\n./../x", "", false},
        {"/data", ".\r.\\x", "", false},
        {"/data", "a/..\n", "/data", true},       // CR/LF removed: "a/.." is the base itself
        {"/data", "a\r\nb.txt", "/data/ab.txt", true},  // what the open would create anyway
        {"/data", "x/.. ", "", false},            // trimmed at the end into "x/.."
        {"", " ../x", "", false},                 // trimmed at the start into "../x"
        {"", "\t/etc/passwd", "", false},         // trimmed into an absolute path
        {"", "a/../\xEF\xBB\xBF../x", "", false}, // the UTF-8 mark is dropped from the start
        {"", "\xEF\xBB\xBF" "file.txt", "file.txt", true},
        {"/data", "file.txt ", "/data/file.txt ", true},
        {"/data", "C\r:\\x", "/data/x", true},
        {"/data", "\\\\?\\UNC\\srv\\share\\..\\..\\x", "", false},
    };
    expectCombine(cases);
    XString d("/data"), out;
    // The same hidden dots must not pass as a final name either. The output falls back to the
    // base, as for a plain "..".
    for (const char *name : {"..\r", "\n..", ".\r.", ".. "}) {
        XString n(name);
        EXPECT_FALSE(_vmFilePath::CombineDirAndFilename(d, n, out)) << name;
        EXPECT_STREQ(out.getUtf8(), "/data") << name;
    }
}

// End to end: a joined name written through the file layer lands below the base, or the join
// fails and nothing is written anywhere. Run as an unprivileged user where the test can.
TEST(FilePath, JoinedNamesWrittenThroughTheFileLayerStayBelowTheBase)
{
    std::string top = fstest::makeTempDir();
    ASSERT_FALSE(top.empty());
    // The base sits two levels below top, so a name that climbs one or two levels still lands
    // inside the temporary tree, where it can be detected and removed.
    std::string base = top + "/base/inner";
    LogNull log;
    ASSERT_TRUE(DirAutoCreate::ensureDirUtf8(base.c_str(), log));
    // All three levels are opened to everyone so that the unprivileged user could write there.
    // Otherwise a denied write would look like a refused join.
    chmod(top.c_str(), 0777);
    chmod((top + "/base").c_str(), 0777);
    chmod(base.c_str(), 0777);
    auto writeAll = [&]() {
        const char *names[] = {".\n./x", "..\r/x", "\r../x", "a/.\n./../x", "..\r\n/x"};
        LogNull lg;
        for (const char *name : names) {
            XString d(base.c_str()), p(name), out;
            // Parent directories and the file are created only after an accepted join, so a
            // refusal leaves the disk untouched.
            if (_vmFilePath::CombineDirAndFilepath(d, p, out)) {
                StringBuffer dir;
                if (DirAutoCreate::ensureFileUtf8(out.getUtf8(), dir, lg))
                    FileSys::writeFileX(out, "pwned", 5, &lg);
            }
        }
        return 0;
    };
    // A negative result means the switch of user was not possible, so the writes are tried as the
    // current user instead.
    if (fstest::runAsNobody(writeAll, base) < 0)
        writeAll();
    EXPECT_FALSE(fstest::exists(top + "/base/x"));
    EXPECT_FALSE(fstest::exists(top + "/x"));
    fstest::removeTree(top);
}
