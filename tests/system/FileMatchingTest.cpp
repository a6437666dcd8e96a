// File matching, the directory search and the breadth-first file lister, checked against
// find(1) on generated trees.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/file.h>
#include <vector>

#include "DirTestUtil.h"
#include "FsTestUtil.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "foundation/StringArrays.h"
#include "foundation/XString.h"
#include "system/FileList2.h"
#include "system/FileMatchingSpec.h"
#include "system/FileSys.h"
#include "system/FindFile.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Builds small directory trees in a temporary directory, lists them, and compares the results with
// find(1), lstat or fixed expectations. One wrapper does a whole listing: it sets up the list,
// rebuilds the pattern arrays of the spec, runs the search and copies the entries into parallel
// vectors. Pattern text in a spec takes effect through those arrays, so tests rebuild them after
// changing it or leave that to the wrapper. This helper returns a logger's text, which the failure
// tests search for the expected message.
std::string logText(_vmLogger &log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

// True means the name is filtered out. The spec must have been rebuilt since its lists were last
// changed.
bool skipFile(FileMatchingSpec &s, const char *name)
{
    StringBuffer n(name);
    LogNull log;
    return s.skipFile(n, log);
}

// Runs a listing and collects (relative path, is-directory) in list order.
struct Listed {
    std::vector<std::string> rel;
    std::vector<std::string> names;
    std::vector<std::string> full;
    std::vector<bool> dir;
    bool ok = false;
};

// A max of 0 sets no limit: the comparison with find passes 0 and expects the whole tree. A null
// spec means a fresh one with empty lists. The caller's spec is changed here, because its arrays
// are rebuilt, so patterns can be set and the spec passed on directly.
Listed listTree(const std::string &base, const char *pattern, bool recurse, bool hidden, FileMatchingSpec *specIn = nullptr,
                ExtPtrArrayXs *excluded = nullptr, int max = 0)
{
    Listed r;
    _vmFileList2 list;
    XString b(base.c_str());
    list.setBaseDir(b);
    list.setPatternUtf8(pattern);
    list.put_Recurse(recurse);
    list.put_IncludeHidden(hidden);
    FileMatchingSpec localSpec;
    FileMatchingSpec &spec = specIn ? *specIn : localSpec;
    spec.rebuildMustMatchArrays();
    ExtPtrArrayXs none;
    LogNull log;
    r.ok = list.addFilesMax(max, spec, excluded ? *excluded : none, nullptr, log);
    // The getters read the entry at the list's current position, so reset must come first and the
    // position moves on only after all values of the entry are taken.
    for (list.reset(); list.hasMoreFiles(); list.advanceFileListPosition()) {
        XString x;
        list.getRelativeFilenameUtf8(x);
        r.rel.push_back(x.getUtf8());
        list.getFilenameUtf8(x);
        r.names.push_back(x.getUtf8());
        list.getFullFilenameUtf8(x);
        r.full.push_back(x.getUtf8());
        r.dir.push_back(list.isDirectory());
    }
    return r;
}

class FileListTest : public fstest::TempDirTest {};

} // namespace

TEST(FileMatchingSpecTest, IncludeExcludeLists)
{
    FileMatchingSpec s;
    s.m_mustMatch.setFromUtf8("*.txt;*.log");
    s.rebuildMustMatchArrays();
    // The pattern *.txt accepts a.TXT, so case is ignored; c.doc fits neither piece and is
    // skipped.
    EXPECT_FALSE(skipFile(s, "a.TXT"));
    EXPECT_FALSE(skipFile(s, "b.log"));
    EXPECT_TRUE(skipFile(s, "c.doc"));
    s.m_mustNotMatch.setFromUtf8("b*");
    s.rebuildMustMatchArrays();
    // b.log fits both *.log and b*, and the exclusion wins. a.TXT does not fit b* and still
    // passes.
    EXPECT_TRUE(skipFile(s, "b.log"));
    EXPECT_FALSE(skipFile(s, "a.TXT"));

    // '?' stands for itself in these lists.
    FileMatchingSpec q;
    q.m_mustMatch.setFromUtf8("a?c");
    q.rebuildMustMatchArrays();
    EXPECT_TRUE(skipFile(q, "abc"));
    EXPECT_FALSE(skipFile(q, "a?c"));

    // Only separators and blanks: empty patterns that match nothing, so everything is skipped.
    FileMatchingSpec e;
    e.m_mustMatch.setFromUtf8(" ; ");
    e.rebuildMustMatchArrays();
    EXPECT_TRUE(skipFile(e, "anything"));

    // A quoted piece keeps its ';' (and its quotes, as the splitter leaves them); directory
    // lists are separate from the file lists.
    FileMatchingSpec d;
    d.m_mustNotMatchDir.setFromUtf8("\"a;b\";tmp*");
    d.rebuildMustMatchArrays();
    StringBuffer n1("\"a;b\""), n2("TMP2"), n3("keep");
    LogNull log;
    // The list splits into two patterns, the quoted a;b and tmp*. The second accepts TMP2, so
    // directory names are matched without regard to case too.
    EXPECT_TRUE(d.skipDirectory(n1, log));
    EXPECT_TRUE(d.skipDirectory(n2, log));
    EXPECT_FALSE(d.skipDirectory(n3, log));
    EXPECT_FALSE(skipFile(d, "tmp1"));

    FileMatchingSpec c;
    c.copyFileMatchingSpec(d);
    EXPECT_STREQ(c.m_mustNotMatchDir.getUtf8(), "\"a;b\";tmp*");
    // The copy takes the pattern text but not the arrays built from it, so a copied spec needs its
    // own rebuild before the patterns apply.
    EXPECT_EQ(c.m_mustNotMatchDirArr.getSize(), 0);
}

TEST(FindFileTest, SystemNameMatching)
{
    // Here *.* accepts a name without a dot, data.* accepts data itself, and ? takes exactly one
    // character, even one of two UTF-8 bytes. The literal with that character is split because the
    // following c is a hex digit and would be read into the escape. The last row makes a matcher
    // that retries every star blindly do a great deal of work before it fails.
    struct Case {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"a.txt", "*.*", true},     {"noext", "*.*", true},       {".hidden", "*.*", true},
        {"A.TXT", "*.txt", true},   {"a.txt.bak", "*.txt", false}, {"x.html", "*.htm", false},
        {"abc", "a?c", true},       {"ac", "a?c", false},         {"a\xC3\xA9" "c", "a?c", true},
        {"data", "data.*", true},   {"data.bin", "data.*", true}, {"database", "data.*", false},
        {"Report 1.doc", "report*", true}, {"abab", "*ab", true}, {"", "*", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_vmFindFile::systemNameMatch(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    EXPECT_FALSE(_vmFindFile::systemNameMatch(nullptr, "*"));
}

TEST_F(FileListTest, IteratorListsEveryEntrySorted)
{
    fstest::writeRaw(path("b.txt"), "12345");
    fstest::writeRaw(path(".h"), "");
    mkdir(path("adir").c_str(), 0755);
    _vmFileIterator it;
    XString d(m_dir.c_str());
    LogNull log;
    ASSERT_TRUE(it.openDirectory(d, log));
    std::vector<std::string> names;
    std::vector<unsigned> attrs;
    while (!it.noMoreDirEntries()) {
        XString n;
        it.getFfFilename(n, log);
        names.push_back(n.getUtf8());
        attrs.push_back(it.getAttributes());
        if (names.back() == "b.txt") {
            EXPECT_EQ(it.getFileSize64(), 5);
            struct stat st;
            ASSERT_EQ(stat(path("b.txt").c_str(), &st), 0);
            VelmoraFileTime ft;
            it.getLastWriteTime(ft);
            EXPECT_EQ(ft.m_unixTime, (long long)st.st_mtime);
        }
        it.advanceToNext(log);
    }
    // The iterator also returns the entries . and .., and names sort by byte value, which puts the
    // dot before letters.
    ASSERT_EQ(names, (std::vector<std::string>{".", "..", ".h", "adir", "b.txt"}));
    // The indexes follow the sorted names: bit 0x2 is set for the dot file, 0x10 for the
    // directory, and the plain file has 0x80 and no other bit.
    EXPECT_TRUE(attrs[2] & 0x2);
    EXPECT_TRUE(attrs[3] & 0x10);
    EXPECT_EQ(attrs[4], 0x80u);

    // A missing directory: false, error 3, the system error and the path in the log.
    _vmFindFile ff;
    XString missing((m_dir + "/nope/*").c_str());
    _vmLogger lg;
    EXPECT_FALSE(ff.ffOpenDir2(missing, lg));
    EXPECT_EQ(ff.getLastError(), 3u);
    EXPECT_NE(logText(lg).find("ffWin32OpenDir_longPath"), std::string::npos);
    bool m = false;
    EXPECT_FALSE(ff.ffNextDirEntry2(m, lg));
    EXPECT_NE(logText(lg).find("Directory handle not yet open."), std::string::npos);
}

TEST_F(FileListTest, RecursiveListingAgreesWithFind)
{
    if (!dirtest::haveTool("find"))
        VM_SKIP(package) << "find missing";
    for (unsigned seed : {1u, 2u, 3u}) {
        std::string root = path("t" + std::to_string(seed));
        mkdir(root.c_str(), 0755);
        dirtest::makeTree(root, seed);
        bool ok = false;
        std::set<std::string> expect = dirtest::findRel(root, "", ok);
        ASSERT_TRUE(ok);
        Listed r = listTree(root, "*", true, true);
        ASSERT_TRUE(r.ok);
        std::set<std::string> got(r.rel.begin(), r.rel.end());
        // A set hides repeated paths, so the sizes are compared to show that no entry was listed
        // twice.
        EXPECT_EQ(got.size(), r.rel.size()) << "duplicates";
        EXPECT_EQ(got, expect);
        // Breadth first: a directory's entries never come before those of a shallower one.
        for (size_t i = 1; i < r.rel.size(); ++i)
            EXPECT_LE(dirtest::depthOf(r.rel[i - 1]), dirtest::depthOf(r.rel[i])) << r.rel[i];
        for (size_t i = 0; i < r.rel.size(); ++i) {
            EXPECT_EQ(r.full[i], root + "/" + r.rel[i]);
            struct stat st;
            ASSERT_EQ(lstat(r.full[i].c_str(), &st), 0);
            EXPECT_EQ(r.dir[i], S_ISDIR(st.st_mode)) << r.rel[i];
        }

        // Files only with the pattern *.txt (case-insensitive), against find -iname.
        std::set<std::string> txt = dirtest::findRel(root, "-type f -iname '*.txt'", ok);
        ASSERT_TRUE(ok);
        // The pattern filters what is listed, not where the search goes: makeTree gives no
        // directory a .txt name, yet the files below them are expected. Any directory entries are
        // left out of the comparison.
        Listed t = listTree(root, "*.txt", true, true);
        ASSERT_TRUE(t.ok);
        std::set<std::string> gotTxt;
        for (size_t i = 0; i < t.rel.size(); ++i)
            if (!t.dir[i]) {
                gotTxt.insert(t.rel[i]);
            }
        EXPECT_EQ(gotTxt, txt);

        // Hidden entries left out: hidden files vanish, hidden directories are still entered.
        std::set<std::string> visible =
            dirtest::findRel(root, "-type f -not -name '.*'", ok);
        Listed h = listTree(root, "*", true, false);
        std::set<std::string> gotVisible;
        for (size_t i = 0; i < h.rel.size(); ++i) {
            // The rule applies to the last part of the path: .hidden_d3/x_7.txt would be a proper
            // result, and find's -name tests the last part as well.
            EXPECT_NE(h.names[i][0], '.') << h.rel[i];
            if (!h.dir[i])
                gotVisible.insert(h.rel[i]);
        }
        EXPECT_EQ(gotVisible, visible);

        // mustMatch "*.txt;*.log" against find's two patterns; excluded directories are
        // neither listed nor entered.
        FileMatchingSpec spec;
        spec.m_mustMatch.setFromUtf8("*.txt;*.log");
        spec.m_mustNotMatchDir.setFromUtf8("gamma*");
        std::set<std::string> tl = dirtest::findRel(
            root, "-type d -iname 'gamma*' -prune -o -type f \\( -iname '*.txt' -o -iname '*.log' \\)", ok);
        ASSERT_TRUE(ok);
        // A file called gamma one_5.txt must still be listed, since the gamma* exclusion is for
        // directories alone.
        Listed s = listTree(root, "*", true, true, &spec);
        std::set<std::string> gotTl;
        for (size_t i = 0; i < s.rel.size(); ++i) {
            if (!s.dir[i])
                gotTl.insert(s.rel[i]);
            else
                EXPECT_NE(s.names[i].rfind("gamma", 0), 0u) << s.rel[i];
        }
        // find prints the pruned directories themselves; drop them.
        for (auto it = tl.begin(); it != tl.end();) {
            struct stat st;
            if (lstat((root + "/" + *it).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                it = tl.erase(it);
            else
                ++it;
        }
        EXPECT_EQ(gotTl, tl);
    }
}

TEST_F(FileListTest, NamesFiltersAndLimits)
{
    mkdir(path("sub").c_str(), 0755);
    mkdir(path(".hid").c_str(), 0755);
    mkdir(path("skipme").c_str(), 0755);
    fstest::writeRaw(path("x.htm"), "a");
    fstest::writeRaw(path("x.html"), "b");
    fstest::writeRaw(path("sub/a.txt"), "c");
    fstest::writeRaw(path(".hid/in.txt"), "d");
    fstest::writeRaw(path("skipme/no.txt"), "e");

    Listed r = listTree(m_dir, "*.htm", false, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rel, (std::vector<std::string>{"x.htm"}));

    ExtPtrArrayXs excluded;
    excluded.setOwnsObjects(true);
    excluded.appendUtf8("SKIPME");
    Listed t = listTree(m_dir, "*.txt", true, false, nullptr, &excluded);
    ASSERT_TRUE(t.ok);
    std::set<std::string> got(t.rel.begin(), t.rel.end());
    // in.txt has no leading dot of its own, so it is listed although .hid is hidden. SKIPME
    // removes skipme without regard to case. The directories that were entered are not listed,
    // because their names do not fit *.txt.
    EXPECT_EQ(got, (std::set<std::string>{"sub/a.txt", ".hid/in.txt"}));
    for (size_t i = 0; i < t.rel.size(); ++i)
        if (t.rel[i] == "sub/a.txt") {
            EXPECT_EQ(t.names[i], "a.txt");
        }

    Listed m = listTree(m_dir, "*", true, true, nullptr, nullptr, 2);
    EXPECT_TRUE(m.ok);
    // The tree has eight entries. Reaching the limit ends the listing as a success, so a true
    // result does not mean that the list is complete.
    EXPECT_EQ(m.rel.size(), 2u);

    // One directory: sorted full paths; an empty directory succeeds with nothing.
    FileMatchingSpec spec;
    spec.rebuildMustMatchArrays();
    ExtPtrArraySb out;
    out.setOwnsObjects(true);
    XString dir(m_dir.c_str()), star("*");
    _vmLogger log;
    // This call returns files only, two of the five entries in the base directory.
    // getDirsInDirectory below returns the other three, .hid included.
    ASSERT_TRUE(_vmFileList2::getFilesInDirectory(dir, star, spec, out, log));
    ASSERT_EQ(out.getSize(), 2);
    EXPECT_EQ(std::string(out.strAt(0)), m_dir + "/x.htm");
    EXPECT_EQ(std::string(out.strAt(1)), m_dir + "/x.html");
    ExtPtrArraySb dirs;
    dirs.setOwnsObjects(true);
    ASSERT_TRUE(_vmFileList2::getDirsInDirectory(dir, star, spec, dirs, log));
    ASSERT_EQ(dirs.getSize(), 3);
    EXPECT_EQ(std::string(dirs.strAt(0)), m_dir + "/.hid");
    EXPECT_EQ(std::string(dirs.strAt(2)), m_dir + "/sub");
    ExtPtrArraySb none;
    none.setOwnsObjects(true);
    XString sub(path("sub").c_str());
    EXPECT_TRUE(_vmFileList2::getDirsInDirectory(sub, star, spec, none, log));
    EXPECT_EQ(none.getSize(), 0);
}

TEST_F(FileListTest, SymbolicLinksAreNeverFollowed)
{
    mkdir(path("d").c_str(), 0755);
    fstest::writeRaw(path("d/f.txt"), "abc");
    ASSERT_EQ(symlink("..", path("d/up").c_str()), 0);
    // Both links lead back to the base directory, one by a relative and one by an absolute path.
    // Following either would list d/up/d/up and so on without end.
    ASSERT_EQ(symlink(m_dir.c_str(), path("d/loop").c_str()), 0);
    Listed r = listTree(m_dir, "*", true, true);
    ASSERT_TRUE(r.ok);
    std::set<std::string> got(r.rel.begin(), r.rel.end());
    EXPECT_EQ(got, (std::set<std::string>{"d", "d/f.txt", "d/up", "d/loop"}));
    for (size_t i = 0; i < r.rel.size(); ++i)
        if (r.rel[i] == "d/up") {
            // A link to a directory is reported as not being a directory, so a caller that
            // descends by this flag stays out of it.
            EXPECT_FALSE(r.dir[i]);
        }
}

TEST_F(FileListTest, UnlistableSubdirectory)
{
    mkdir(path("open").c_str(), 0755);
    // Mode 0700 lets only the owner list this directory, and the child below runs as another user.
    mkdir(path("closed").c_str(), 0700);
    fstest::writeRaw(path("open/a"), "x");
    // The child must be able to enter and list the base itself, or the failure would come from
    // there and not from the closed directory.
    chmod(m_dir.c_str(), 0755);
    std::string base = m_dir;
    int rc = fstest::runAsNobody(
        [base]() {
            // Without the ignore option the listing must fail and log the sub-directory message;
            // with it the listing must succeed. The outcome is returned as a number because the
            // check runs in a child: 1 is a wrong result, 2 a missing message.
            for (bool ignore : {false, true}) {
                _vmFileList2 list;
                XString b(base.c_str());
                list.setBaseDir(b);
                list.put_Recurse(true);
                list.put_IgnoreAccessDenied(ignore);
                FileMatchingSpec spec;
                spec.rebuildMustMatchArrays();
                ExtPtrArrayXs none;
                _vmLogger log;
                bool ok = list.addFiles(spec, none, nullptr, log);
                StringBuffer t;
                log.getText(t);
                if (ignore != ok)
                    return 1;
                if (!ignore && !t.containsSubstring("FindFirst on sub-directory failed."))
                    return 2;
            }
            return 0;
        },
        base);
    // A negative value means that the child could not be run, which is kept apart from the
    // lambda's own codes.
    if (rc < 0)
        VM_SKIP(machine) << "needs root to run a child as another user";
    EXPECT_EQ(rc, 0);
}

TEST_F(FileListTest, FileInfo)
{
    fstest::writeRaw(path("f.bin"), std::string(1234, 'z'));
    vmFileInfo fi;
    _vmLogger log;
    ASSERT_TRUE(fi.loadFileInfoUtf8(path("f.bin").c_str(), &log));
    EXPECT_EQ(fi.m_size, 1234);
    EXPECT_FALSE(fi.m_isDirectory);
    struct stat st;
    stat(path("f.bin").c_str(), &st);
    EXPECT_EQ(fi.m_lastModified.m_unixTime, (long long)st.st_mtime);
    unsigned short dd = 0, dt = 0;
    fi.getLocalDOSDateTimeForZip(dd, dt, nullptr);
    EXPECT_GE(dd >> 9, 40);  // 2020 or later

    // The same object is loaded again, so the 1234 left from the file must be replaced by 0 for a
    // directory.
    ASSERT_TRUE(fi.loadFileInfoUtf8(m_dir.c_str(), &log));
    EXPECT_TRUE(fi.m_isDirectory);
    EXPECT_EQ(fi.m_size, 0);

    EXPECT_FALSE(fi.loadFileInfoUtf8(path("missing").c_str(), &log));
    EXPECT_TRUE(fi.m_doesNotExist);
    EXPECT_NE(logText(log).find("File does not exist."), std::string::npos);
    EXPECT_FALSE(fi.loadFileInfoUtf8(nullptr, &log));

    // Held exclusively by another holder: the access-error flag.
    XString p(path("f.bin").c_str());
    int errClass = 0;
    VelmoraHandle *h = FileSys::openFileWin32(p, true, false, true, false, false, false, errClass, log);
    ASSERT_NE(h, nullptr);
    vmFileInfo f2;
    EXPECT_FALSE(f2.loadFileInfoX(p, nullptr));
    EXPECT_TRUE(f2.m_accessError);
    // The file exists but cannot be opened, so only the access flag is set and a caller can tell
    // this from a missing file. The handle is deleted after these checks because the file must
    // stay held while they run.
    EXPECT_FALSE(f2.m_doesNotExist);
    VelmoraObject::deleteObject(h);
}
