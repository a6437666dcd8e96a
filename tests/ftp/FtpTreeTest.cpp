// Tree operations of the FTP object: the plan and done-list texts, the listed-name check, and
// against vsftpd the upload modes (compared with lftp's mirror -R --dry-run on the same
// trees), previews that change nothing, the time-precision alignment, plans with commas that
// are cut short and resumed, tree downloads and their modes, DirTreeXml against find and
// xmllint, deletion, the pattern transfers, lost+found and the skip answers of the events.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "FtpObjectLiveHelpers.h"
#include "FtpPlanFuzzChecks.h"
#include "FtpTestUtil.h"
#include "FtpTreeHelpers.h"
#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "ftp/ClsFtp2.h"
#include "ftp/FtpPlan.h"
#include "common/FuzzReplay.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;
using namespace ftptreetest;

namespace {

// SyncedFiles (or SyncPreview) as a set of lines.
std::set<std::string> lines(const std::string &text)
{
    // The result is a set, so order and repeats are lost and tests can compare it with an expected
    // set. Lines end at CRLF and empty ones are dropped. The last line needs no terminator: in
    // "a.txt\r\nb.txt" the first end is 5, the search from 7 finds nothing, and end becomes the
    // size, 12.
    std::set<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            out.insert(text.substr(pos, end - pos));
        // After an unterminated last line this goes past the size (12 + 2 = 14 in a 12-byte text),
        // which ends the loop. The position is not used again.
        pos = end + 2;
    }
    return out;
}

// The text as the object gives it, neither split nor sorted. Tests compare it directly where
// nothing or a single file is expected; a single name comes without a line end. For several files
// it goes through lines(), so that the order of the walk does not matter.
std::string synced(Obj &o)
{
    XString t;
    o.f.get_SyncedFiles(t);
    return S(t);
}

// The vsftpd protocol log from a byte offset on.
std::string vsLogFrom(size_t from)
{
    std::string l = readFile(Vsftpd::get(0).dir + "/log");
    // The check keeps substr from throwing when the offset lies beyond the end of the log; the
    // answer is then simply that nothing was logged.
    return from < l.size() ? l.substr(from) : "";
}
// Take this offset just before the call under test and give it to vsLogFrom afterwards. The server
// and its log are shared by the tests, so a search of the whole log would also find commands of
// the login and of earlier tests.
size_t vsLogSize() { return readFile(Vsftpd::get(0).dir + "/log").size(); }

bool hasCommand(const std::string &log, const char *cmd)
{
    // The opening quote anchors the match to the start of a logged command, so the same letters
    // inside a path or a longer word do not count. The command is looked for both with an argument
    // (quote, CWD, space) and alone (quote, CWD, quote).
    return log.find(std::string("\"") + cmd + " ") != std::string::npos ||
           log.find(std::string("\"") + cmd + "\"") != std::string::npos;
}

// An event sink that answers skip for chosen paths and records what it saw.
struct Events : ProgressEvent {
    // Each set is matched against the exact text of the event's path, and the forms differ. Upload
    // files are named by their full local path and upload directories by their full remote path.
    // Download and delete events use paths that begin with "/" at the directory where the walk
    // started, such as "/keep.txt".
    std::set<std::string> skipVerifyUpload, skipBeginUpload, skipVerifyDownload, skipBeginDownload, skipDeleteFile,
        skipDeleteDir;
    // Events in the order they came, each as a two-letter tag, a space and the path. Tests pick a
    // kind by its three-character prefix and cut it off with substr(3).
    std::vector<std::string> seen;
    // Not owned, and must outlive the run. While it is null no abort is raised and uploads stays
    // 0, because the counter is stepped only behind the null check; count the "EU " entries of
    // seen instead.
    ClsFtp2 *abortAfterUploads = nullptr;
    int uploadsBeforeAbort = 0;
    int uploads = 0;
    void pevFtpVerifyUploadDir(const char *p, bool &skip) override
    {
        seen.push_back(std::string("VU ") + p);
        // The answer is written both ways, so whatever value skip had on entry is replaced.
        skip = skipVerifyUpload.count(p) != 0;
    }
    void pevFtpBeginUpload(const char *p, bool &skip) override
    {
        seen.push_back(std::string("BU ") + p);
        skip = skipBeginUpload.count(p) != 0;
    }
    void pevFtpEndUpload(const char *p, long long) override
    {
        seen.push_back(std::string("EU ") + p);
        // The test is for equality, so the flag is raised once, as the chosen upload ends: with
        // uploadsBeforeAbort 2 the first end makes uploads 1 and the second sets the flag. Nothing
        // here lowers it again; the test must do so before it uses the object for another run.
        if (abortAfterUploads && ++uploads == uploadsBeforeAbort)
            abortAfterUploads->mlog().m_abortCurrent = true;
    }
    void pevFtpVerifyDownloadDir(const char *p, bool &skip) override
    {
        seen.push_back(std::string("VD ") + p);
        skip = skipVerifyDownload.count(p) != 0;
    }
    void pevFtpBeginDownload(const char *p, bool &skip) override
    {
        seen.push_back(std::string("BD ") + p);
        skip = skipBeginDownload.count(p) != 0;
    }
    void pevFtpEndDownload(const char *p, long long) override { seen.push_back(std::string("ED ") + p); }
    void pevFtpVerifyDeleteFile(const char *p, bool &skip) override
    {
        seen.push_back(std::string("DF ") + p);
        skip = skipDeleteFile.count(p) != 0;
    }
    void pevFtpVerifyDeleteDir(const char *p, bool &skip) override
    {
        seen.push_back(std::string("DD ") + p);
        skip = skipDeleteDir.count(p) != 0;
    }
};

// This expands to a declaration of why_ and an if statement, so it fits once in a scope and cannot
// be the body of an if without braces. The semicolon after its use completes the skip statement.
#define TREE_LOGIN(o, remote)                                                                                        \
    std::string why_;                                                                                                \
    if (!loginTo(o, remote, why_))                                                                                   \
    VM_SKIP_FOR(why_)

// A minute boundary a day ago: vsftpd lists it as "Mon dd hh:mm".
long long dayAgoMinute()
{
    // Seconds are cut off so that a listing to the minute loses nothing: 1700000000 has remainder
    // 20 and becomes 1699999980. A file given this time has the same time on disk and in the
    // listing, and offsets such as 30 or 60 seconds have an exact meaning.
    long long t = (long long)time(nullptr) - 86400;
    return t - t % 60;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Plan and done-list texts

TEST(FtpPlanText, EscapeSplitAndDoneList)
{
    StringBuffer esc;
    // Commas separate the fields of a put line, so those inside a path get a backslash in front.
    // splitPutLine, checked below, takes it away again.
    FtpPlan::escapeField(StringBuffer("/l/a,b,c.txt"), esc);
    EXPECT_STREQ(esc.getString(), "/l/a\\,b\\,c.txt");

    struct SplitCase {
        const char *rest;
        bool ok;
        const char *local, *remote;
    };
    // A line counts as good only when both fields come out non-empty, but the outputs are filled
    // in either case and are checked for the bad lines too. An unescaped comma ends a field and
    // anything after a second one is ignored, so "a,b,c" gives a and b. A backslash at the very
    // end stays as a plain character.
    const SplitCase cases[] = {
        {"/l/a\\,b.txt,a\\,b.txt", true, "/l/a,b.txt", "a,b.txt"},
        {"/l/x.txt,x.txt", true, "/l/x.txt", "x.txt"},
        {"/l/x.txt", false, "/l/x.txt", ""},
        {",x", false, "", "x"},
        {"/l/x,", false, "/l/x", ""},
        {"a,b,c", true, "a", "b"},
        {"a\\", false, "a\\", ""},
        {"", false, "", ""},
    };
    for (const SplitCase &c : cases) {
        StringBuffer l, r;
        EXPECT_EQ(FtpPlan::splitPutLine(c.rest, l, r), c.ok) << c.rest;
        EXPECT_STREQ(l.getString(), c.local) << c.rest;
        EXPECT_STREQ(r.getString(), c.remote) << c.rest;
    }

    std::vector<StringBuffer> ls;
    // The text has an empty line in the middle and no line end after the last entry. The empty
    // line keeps its place, at index 2, and the last entry is still returned, which makes four.
    FtpPlan::splitLines(StringBuffer("c,/a\r\np,x,y\r\n\r\nd,/a/b"), ls);
    ASSERT_EQ(ls.size(), 4u);
    EXPECT_STREQ(ls[0].getString(), "c,/a");
    EXPECT_STREQ(ls[2].getString(), "");
    EXPECT_STREQ(ls[3].getString(), "d,/a/b");

    DataBuffer done;
    // Three things a done list may hold: a UTF-8 byte order mark, which would otherwise stick to
    // the first entry, a line ended by LF alone, and backslashes, which are read as "/". The entry
    // d,\x\y is therefore found as d,/x/y.
    std::string text = "\xEF\xBB\xBFp,/l/a/,b,a/,b\r\nd,\\x\\y\nc,/z\r\n";
    done.append(text.data(), (unsigned)text.size());
    std::unordered_set<std::string> set;
    FtpPlan::readDoneList(done, set);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.count("p,/l/a/,b,a/,b"));
    EXPECT_TRUE(set.count("d,/x/y"));
    EXPECT_TRUE(set.count("c,/z"));
    StringBuffer df;
    // A plan line must be brought to the form readDoneList yields before it is looked up. All its
    // backslashes become "/", those that escape commas included, so "/l/a\,b" turns into
    // "/l/a/,b". That looks odd but is the same on both sides, and so the lookup succeeds.
    FtpPlan::doneForm(StringBuffer("p,/l/a\\,b,a\\,b"), df);
    EXPECT_TRUE(set.count(df.getString()));
}

TEST(FtpPlanText, FuzzSeedsReplay) { vmtest::replayFuzzSeeds("ftpplan", vmfuzz::checkFtpPlan, 5000, 4411); }

TEST(FtpTreeNames, UnsafeListedNames)
{
    LogNull log;
    // Refused are the empty name, the two names for the directory itself and its parent, and names
    // with either kind of slash, wherever it stands. Joined to a local or remote directory, such a
    // name could lead out of it.
    const char *bad[] = {"", ".", "..", "../x", "a/b", "a\\b", "/etc"};
    for (const char *n : bad)
        EXPECT_TRUE(ClsFtp2::unsafeListedName(StringBuffer(n), log)) << n;
    // The length is given explicitly because a C string would end at the zero byte and the test
    // would see only the harmless name "a".
    StringBuffer nul;
    nul.appendN("a\0b", 3);
    EXPECT_TRUE(ClsFtp2::unsafeListedName(nul, log));
    // Dots matter only when "." or ".." is the whole name, so "..a", "a.." and "..." pass. Spaces
    // and UTF-8 bytes are no reason to refuse a name either.
    const char *good[] = {"a", "...", "..a", "a..", "x y.txt", "\xC3\xA9t\xC3\xA9"};
    for (const char *n : good)
        EXPECT_FALSE(ClsFtp2::unsafeListedName(StringBuffer(n), log)) << n;
}

// ---------------------------------------------------------------------------------------------
// Upload direction against vsftpd

namespace {

// The mode-table trees, with src the side that sends: a (src newer, same size), b (missing
// at dst), c (src older, same size), d (src older, other size), sub/e (directory missing at
// dst). The remote directory itself stays: the session is in it.
void buildModeTrees(const std::string &src, const std::string &dst, const std::string &local,
                    const std::string &remote, long long t0)
{
    sh("rm -rf '" + local + "' && mkdir -p '" + local + "' && find '" + remote + "' -mindepth 1 -delete");
    // The sending side writes capitals and the receiving side small letters, so the bytes show
    // which side a file came from even where the sizes agree. The sizes are chosen with the times:
    // a and c have 4 bytes on both sides and differ only in time, while d has 6 against 2.
    mkfile(src + "/a.txt", "AAAA", t0 + 3600);
    mkfile(src + "/b.txt", "BB", t0);
    mkfile(src + "/c.txt", "CCCC", t0 - 3600);
    mkfile(src + "/d.txt", "DDDDDD", t0 - 3600);
    mkfile(src + "/sub/e.txt", "EEE", t0);
    mkfile(dst + "/a.txt", "aaaa", t0);
    mkfile(dst + "/c.txt", "cccc", t0);
    mkfile(dst + "/d.txt", "dd", t0);
}

void buildUploadTrees(const std::string &local, const std::string &remote, long long t0)
{
    // Here the local side sends. The change of owner must come after the build, since the mode
    // runs overwrite files on the server as the FTP user.
    buildModeTrees(local, remote, local, remote, t0);
    giveToFtpUser(remote);
}

// A row of a mode table, used for downloads as well as uploads. The paths in expected are relative
// to the tree's root; an empty list means that nothing is transferred, and empty lftp options mean
// that lftp is not asked.
struct UploadMode {
    int mode;
    const char *expected;  // files uploaded (comma list)
    const char *lftpOpts;  // the matching lftp option(s); "|" unites two runs
};

// The modes differ in what they make of a file present on both sides. Mode 2 takes a for its time
// and leaves d, which is older although its size differs. Mode 4 goes by size and takes d but not
// a. Mode 3 is the only one that leaves out the missing files b and sub/e.
const UploadMode kUploadModes[] = {
    {0, "a.txt,b.txt,c.txt,d.txt,sub/e.txt", "--transfer-all"},
    {1, "b.txt,sub/e.txt", "--only-missing"},
    {2, "a.txt,b.txt,sub/e.txt", "--only-newer"},
    {3, "a.txt", "--only-existing --only-newer"},
    {4, "b.txt,d.txt,sub/e.txt", "--ignore-time"},
    // Mode 5 is the union of the newer and the size rules (lftp has no single option for it).
    {5, "a.txt,b.txt,d.txt,sub/e.txt", "--only-newer|--ignore-time"},
};

std::set<std::string> splitComma(const std::string &s)
{
    std::set<std::string> out;
    size_t pos = 0;
    // The check for an empty string makes "" give an empty set instead of a set holding one empty
    // name, which the download row without files relies on. Since pos may equal the size, a comma
    // at the end would add an empty name.
    while (pos <= s.size() && !s.empty()) {
        size_t e = s.find(',', pos);
        out.insert(s.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
        if (e == std::string::npos)
            break;
        pos = e + 1;
    }
    return out;
}

// The union of lftp's decisions over the options separated by "|" (extra added to each).
std::set<std::string> lftpUnion(const std::string &opts, const std::string &extra, const std::string &local,
                                const std::string &remote, bool reverse, int port = 0,
                                const std::string &user = kFtpUser, const std::string &password = kFtpPassword)
{
    // One lftp run is made for each part: "--only-newer|--ignore-time" has its bar at 12, so the
    // second part starts at 13. Options without a bar, or empty ones, give a single run. The
    // result holds base names, and lastLftpOutput keeps only the last run's text.
    std::set<std::string> out;
    size_t pos = 0;
    while (pos <= opts.size()) {
        size_t bar = opts.find('|', pos);
        std::string one = opts.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        std::set<std::string> d = lftpDecisions(one + extra, local, remote, reverse, port, user, password);
        out.insert(d.begin(), d.end());
        if (bar == std::string::npos)
            break;
        pos = bar + 1;
    }
    return out;
}

// lftpDecisions reports base names only, so the expected paths are cut down the same way:
// sub/e.txt becomes e.txt. A path without a slash stays whole, because npos + 1 is 0. This works
// as long as no two files of a tree share a base name.
std::set<std::string> baseNames(const std::set<std::string> &paths)
{
    std::set<std::string> out;
    for (const std::string &p : paths)
        out.insert(p.substr(p.find_last_of('/') + 1));
    return out;
}

} // namespace

TEST(FtpTreeVsftpd, SyncRemoteTreeModeTable)
{
    std::string remote = freshRemoteDir("upmodes");
    std::string local = makeTempDir("vmftpupl");
    Obj o;
    TREE_LOGIN(o, remote);
    long long t0 = dayAgoMinute();
    bool haveLftp = nettest::haveTool("lftp");
    for (const UploadMode &m : kUploadModes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        // The trees are built anew for each mode because the run before has changed the server's
        // side. One login serves all rounds, which is possible because the build empties the
        // remote directory without removing it.
        buildUploadTrees(local, remote, t0);
        std::set<std::string> expected = splitComma(m.expected);
        if (haveLftp) {
            // lftp must be asked before the object runs. It only does a dry run, so both decide on
            // the same trees; after the synchronisation there would be nothing left for it to
            // find.
            EXPECT_EQ(join(lftpUnion(m.lftpOpts, "", local, remote, true)), join(baseNames(expected)))
                << "lftp " << m.lftpOpts << "\n" << lastLftpOutput();
        }
        XS lr(local);
        ASSERT_TRUE(o.f.SyncRemoteTree(lr, m.mode, nullptr)) << o.log();
        EXPECT_EQ(join(lines(synced(o))), join(expected));
        // Uploaded files hold the local bytes; the others kept the server's.
        for (const char *f : {"a.txt", "b.txt", "c.txt", "d.txt", "sub/e.txt"}) {
            std::string r = readFile(remote + "/" + f);
            if (expected.count(f))
                EXPECT_EQ(r, readFile(local + "/" + f)) << f;
            else
                EXPECT_NE(r, readFile(local + "/" + f)) << f;
        }
        // Only mode 0 makes the sides equal: it sends every local file, and the server has no file
        // that the local tree lacks. diff prints nothing for equal trees and succeeds, so "same"
        // is the whole output.
        if (m.mode == 0) {
            EXPECT_EQ(shOut("diff -r '" + local + "' '" + remote + "' && echo same"), "same\n");
        }
    }
    sh("rm -rf '" + local + "'");
}

TEST(FtpTreeVsftpd, PreviewSendsNoMkdAndEntersNoMissingDirectory)
{
    std::string remote = freshRemoteDir("preview");
    std::string local = makeTempDir("vmftpprev");
    buildUploadTrees(local, remote, dayAgoMinute());
    Obj o;
    TREE_LOGIN(o, remote);
    // Taken after the login, so that the login's own CWD is not counted against the preview.
    size_t from = vsLogSize();
    Events ev;
    XS lr(local);
    // The third argument asks for descent into subdirectories and the fourth for a preview. Mode 2
    // is a telling choice, because sub/e.txt lies in a directory the server lacks and a real run
    // would have to create and enter it.
    ASSERT_TRUE(o.f.SyncRemoteTree2(lr, 2, true, true, &ev)) << o.log();
    std::string log = vsLogFrom(from);
    EXPECT_FALSE(hasCommand(log, "MKD")) << log;
    EXPECT_FALSE(hasCommand(log, "STOR")) << log;
    EXPECT_EQ(log.find("/sub"), std::string::npos) << "no CWD into the missing directory: " << log;
    XString pv;
    o.f.get_SyncPreview(pv);
    // The preview names files by their full local path, while SyncedFiles, as the mode tables
    // show, gives paths relative to the root.
    EXPECT_EQ(join(lines(S(pv))), join({local + "/a.txt", local + "/b.txt", local + "/sub/e.txt"}));
    EXPECT_EQ(findTree(remote, 'd'), "");
    EXPECT_EQ(synced(o), "");
    // The events of a preview: BeginUpload and EndUpload for each listed file.
    int begins = 0, ends = 0;
    for (const std::string &s : ev.seen) {
        begins += s.rfind("BU ", 0) == 0;
        ends += s.rfind("EU ", 0) == 0;
    }
    EXPECT_EQ(begins, 3);
    EXPECT_EQ(ends, 3);
    sh("rm -rf '" + local + "'");
}

TEST(FtpTreeVsftpd, TimePrecisionAlignment)
{
    // vsftpd lists a recent file to the minute and an old one by date alone.
    std::string remote = freshRemoteDir("precision");
    std::string local = makeTempDir("vmftpprec");
    long long minute = dayAgoMinute();
    long long oldDay = minute - 400LL * 86400;
    // Starting at midnight gives the offsets below a clear meaning: 5 hours later is still the
    // same day, and 86400 + 60 seconds later is one minute into the next.
    oldDay -= oldDay % 86400;  // midnight UTC, 400 days ago
    struct Row {
        const char *name;
        long long remoteTime, localTime;
        bool uploaded;
    };
    // Local and remote files all have 5 bytes, so time alone decides. The local time is brought to
    // the precision of the listing before the comparison: minute + 30 falls back to the listed
    // minute and is not newer, minute + 60 is. In the date-only rows the same holds for days.
    const Row rows[] = {
        {"same_minute.txt", minute, minute + 30, false},  // seconds dropped: not newer
        {"next_minute.txt", minute, minute + 60, true},
        {"older.txt", minute, minute - 60, false},
        {"same_day.txt", oldDay, oldDay + 5 * 3600, false},  // date only: the day is compared
        {"next_day.txt", oldDay, oldDay + 86400 + 60, true},
    };
    for (const Row &r : rows) {
        mkfile(local + "/" + r.name, "12345", r.localTime);
        mkfile(remote + "/" + r.name, "abcde", r.remoteTime);
    }
    giveToFtpUser(remote);
    Obj o;
    TREE_LOGIN(o, remote);
    XS lr(local);
    ASSERT_TRUE(o.f.SyncRemoteTree(lr, 2, nullptr)) << o.log();
    std::set<std::string> got = lines(synced(o));
    for (const Row &r : rows)
        EXPECT_EQ(got.count(r.name) != 0, r.uploaded) << r.name;

    // The oldest date: mode 2 skips a file older than it even when the server lacks it;
    // mode 5 uploads a file whose size differs whatever the oldest date says.
    buildUploadTrees(local, remote, minute);
    XS oldest("Mon, 01 Jan 2035 00:00:00 +0000"), junk("not a date");
    o.f.SetOldestDateStr(oldest);
    o.f.SetOldestDateStr(junk);  // leaves the earlier date in force
    // Files the server lacks are uploaded whatever the oldest date says.
    ASSERT_TRUE(o.f.SyncRemoteTree(lr, 2, nullptr)) << o.log();
    // All the times of the tree lie before the date set above. a.txt, which mode 2 would send as
    // newer, is held back, while b.txt and sub/e.txt are sent because the server lacks them. The
    // result also shows that the unreadable date text did not clear the earlier one.
    EXPECT_EQ(join(lines(synced(o))), "b.txt,sub/e.txt");
    buildUploadTrees(local, remote, minute);
    ASSERT_TRUE(o.f.SyncRemoteTree(lr, 5, nullptr)) << o.log();
    // Against the plain mode 5 row only a.txt is gone. The oldest date switches off the rule for
    // newer files, but d.txt still goes for its size and the other two because they are missing.
    EXPECT_EQ(join(lines(synced(o))), "b.txt,d.txt,sub/e.txt");
    sh("rm -rf '" + local + "'");
}

TEST(FtpTreeVsftpd, LocalRootMissingFailsBeforeAnyCommand)
{
    std::string remote = freshRemoteDir("noroot");
    Obj o;
    TREE_LOGIN(o, remote);
    XS lr("/nonexistent/vmftp/root");
    EXPECT_FALSE(o.f.SyncRemoteTree(lr, 0, nullptr));
    EXPECT_NE(o.log().find("Directory not accessible. Check to make sure the local directory exists."),
              std::string::npos);
    // SyncDeleteRemote with a missing local root deletes nothing and creates nothing.
    mkfile(remote + "/keep.txt", "k");
    // keep.txt has no local counterpart, so it is just what a deleting run would remove if it took
    // the missing root for an empty one.
    giveToFtpUser(remote);
    EXPECT_FALSE(o.f.SyncDeleteRemote(lr, nullptr));
    EXPECT_EQ(findTree(remote), "keep.txt\n");
    // Nor do the download syncs in mode 99, which delete what the local side lacks: a missing
    // root is not made into an empty one that would have every remote file deleted.
    EXPECT_FALSE(o.f.SyncLocalTree(lr, 99, nullptr));
    EXPECT_NE(o.log().find("The local root directory does not exist; nothing is deleted on the server."),
              std::string::npos) << o.log();
    EXPECT_FALSE(o.f.SyncLocalDir(lr, 99, nullptr));
    EXPECT_EQ(findTree(remote), "keep.txt\n");
    struct stat st;
    // None of the four calls may create the root on the local side either.
    EXPECT_NE(stat("/nonexistent/vmftp/root", &st), 0);
}

// An empty (or blank, or null) local directory is refused before any command: it never
// means the filesystem root. The remote file has a name of its own, so that a download into
// "/" would show as a file there.
TEST(FtpTreeVsftpd, EmptyLocalDirectoryIsRefusedBeforeAnyCommand)
{
    std::string remote = freshRemoteDir("emptyroot");
    // The process id makes it very unlikely that a file of this name is already in "/", where one
    // would look like a stray download.
    const std::string name = "vm-empty-root-" + std::to_string((long long)getpid()) + ".txt";
    mkfile(remote + "/" + name, "k");
    giveToFtpUser(remote);
    Obj o;
    TREE_LOGIN(o, remote);
    // Every run is expected to return false, which lets methods with different parameters share
    // one loop. The calls all use the same logged-in object, one after another.
    struct Call {
        const char *method;
        std::function<bool(ClsFtp2 &, XString &)> run;
    };
    // The download side first: were the check missing, the uploads would put files of "/" on
    // the server for a download to write back.
    const Call calls[] = {
        {"DownloadTree", [](ClsFtp2 &f, XString &d) { return f.DownloadTree(d, nullptr); }},
        {"SyncLocalTree", [](ClsFtp2 &f, XString &d) { return f.SyncLocalTree(d, 0, nullptr); }},
        {"SyncLocalDir", [](ClsFtp2 &f, XString &d) { return f.SyncLocalDir(d, 0, nullptr); }},
        {"PutTree", [](ClsFtp2 &f, XString &d) { return f.PutTree(d, nullptr); }},
        {"SyncRemoteTree", [](ClsFtp2 &f, XString &d) { return f.SyncRemoteTree(d, 0, nullptr); }},
        {"SyncRemoteTree2", [](ClsFtp2 &f, XString &d) { return f.SyncRemoteTree2(d, 0, true, false, nullptr); }},
        {"CreatePlan",
         [](ClsFtp2 &f, XString &d) {
             // The result is true if the call succeeds or if it leaves text in the plan, so the
             // false expected by the loop covers both: the call must fail and produce no plan.
             XString plan;
             bool ok = f.CreatePlan(d, plan, nullptr);
             return ok || !plan.isEmpty();
         }},
    };
    for (const Call &c : calls) {
        for (const char *dir : {"", "  "}) {
            SCOPED_TRACE(std::string(c.method) + " \"" + dir + "\"");
            const size_t before = vsLogSize();
            XString d(dir);
            EXPECT_FALSE(c.run(o.f, d));
            EXPECT_NE(o.log().find("The local directory is empty"), std::string::npos) << o.log();
            // Only the part of the log written since this call began. The CWD of the login lies
            // before the offset and would otherwise break the check below.
            const std::string sent = readFile(Vsftpd::get(0).dir + "/log").substr(before);
            for (const char *cmd : {"STOR", "RETR", "LIST", "NLST", "MLSD", "MKD", "CWD"})
                EXPECT_FALSE(hasCommand(sent, cmd)) << cmd << "\n" << sent;
            struct stat st;
            EXPECT_NE(stat(("/" + name).c_str(), &st), 0);
            // Clears away a stray download, so that one failing call does not make the calls after
            // it fail too.
            unlink(("/" + name).c_str());
        }
    }
    EXPECT_EQ(findTree(remote), name + "\n");
}

TEST(FtpTreeVsftpd, PlanWithCommasAbortedAndResumed)
{
    std::string remote = freshRemoteDir("plan");
    std::string local = makeTempDir("vmftpplan");
    // There are commas in a file name at the top, in a directory name and in a file name below it,
    // so that both the escaped and the unescaped path forms of the plan are used.
    mkfile(local + "/x,y.txt", "xy");
    mkfile(local + "/a.txt", "a");
    mkfile(local + "/sub,dir/z,1.txt", "z1");
    mkfile(local + "/sub,dir/z2.txt", "z2");
    mkfile(local + "/sub,dir/deep/w.txt", "w");
    giveToFtpUser(remote);
    Obj o;
    TREE_LOGIN(o, remote);
    XS lr(local);
    XString plan;
    ASSERT_TRUE(o.f.CreatePlan(lr, plan, nullptr)) << o.log();
    std::string p = S(plan);
    // The plan is a list of CRLF-ended steps: "c," enters a directory, "d," creates one and "p,"
    // sends a file. The first directory to enter is the one the session was in when the plan was
    // made.
    EXPECT_NE(p.find("c," + remote + "\r\n"), std::string::npos) << p;
    // A put line has two fields, the full local path and the name in the directory just entered,
    // so commas inside either are escaped.
    EXPECT_NE(p.find("p," + local + "/x\\,y.txt,x\\,y.txt\r\n"), std::string::npos) << p;
    // A directory line has a single path that runs to the end of the line, so its comma is written
    // as it stands.
    EXPECT_NE(p.find("d," + remote + "/sub,dir\r\n"), std::string::npos) << p;
    EXPECT_NE(p.find("c," + remote + "/sub,dir\r\n"), std::string::npos) << p;
    EXPECT_EQ(findTree(remote), "") << "a plan run sends nothing";

    // The done list lies beside the local tree, not in it, or the diff of the two trees would
    // report it as an extra file. It is removed first because entries left in it would make
    // PutPlan pass over steps that were never done.
    std::string doneList = local + ".done";
    sh("rm -f '" + doneList + "'");
    XS dl(doneList);
    Events ev;
    ev.abortAfterUploads = &o.f;
    ev.uploadsBeforeAbort = 2;
    EXPECT_FALSE(o.f.PutPlan(plan, dl, &ev));
    // The flag raised by the event sink stays set after the aborted run. Without this line the
    // resumed run would find itself aborted as well.
    o.f.mlog().m_abortCurrent = false;
    EXPECT_EQ(ev.uploads, 2);
    std::string firstDone = readFile(doneList);
    // The done list is on disk although the run was cut short, and it records directory changes as
    // well as uploads. The second run builds on it.
    EXPECT_NE(firstDone.find("c," + remote + "\r\n"), std::string::npos);

    Events ev2;
    ASSERT_TRUE(o.f.PutPlan(plan, dl, &ev2)) << o.log();
    EXPECT_EQ(shOut("diff -r '" + local + "' '" + remote + "' && echo same"), "same\n");
    // Resumed: the first run's completed uploads were not sent again.
    int resumedUploads = 0;
    for (const std::string &s : ev2.seen)
        resumedUploads += s.rfind("EU ", 0) == 0;
    // The plan has five files, and at least the first upload is on record by the time of the
    // abort. The bound of 4 leaves room for the second file, whose end event raised the abort, to
    // be sent again.
    EXPECT_LE(resumedUploads, 5 - 1);

    // A complete second run sends only CWD commands.
    size_t from = vsLogSize();
    ASSERT_TRUE(o.f.PutPlan(plan, dl, nullptr)) << o.log();
    std::string log = vsLogFrom(from);
    // Directory changes are carried out even when the done list has them, since the remote names
    // of the put lines depend on the directory the session is in. Uploads and MKD are passed over,
    // so no data connection is opened.
    EXPECT_TRUE(hasCommand(log, "CWD")) << log;
    for (const char *c : {"STOR", "MKD", "PASV", "EPSV", "PORT", "LIST"})
        EXPECT_FALSE(hasCommand(log, c)) << c << "\n" << log;
    sh("rm -rf '" + local + "' '" + doneList + "'");
}

TEST(FtpTreeVsftpd, UploadSkipAnswers)
{
    std::string remote = freshRemoteDir("upskip");
    std::string local = makeTempDir("vmftpupskip");
    mkfile(local + "/a.txt", "a");
    mkfile(local + "/b.txt", "b");
    mkfile(local + "/s1/c.txt", "c");
    mkfile(local + "/s2/d.txt", "d");
    giveToFtpUser(remote);
    Obj o;
    TREE_LOGIN(o, remote);
    Events ev;
    // BeginUpload and EndUpload name the local file as the application can open it ("/").
    std::string b = local + "/b.txt";
    // The key must be the full local path. A remote or relative name would match no BeginUpload
    // event, and b.txt would be sent.
    ev.skipBeginUpload.insert(b);
    // A directory skipped both when it would be created and when it would be entered.
    ev.skipVerifyUpload.insert(remote + "/s2");
    XS lr(local);
    // With a progress object the tree is measured first.
    o.f.put_AutoGetSizeForProgress(true);
    ASSERT_TRUE(o.f.PutTree(lr, &ev)) << o.log();
    EXPECT_NE(o.log().find("TotalSizeInBytes"), std::string::npos);
    // Skipping a directory drops everything below it: s2 is not created and d.txt is not sent.
    EXPECT_EQ(findTree(remote), "a.txt\ns1/c.txt\n");
    EXPECT_EQ(findTree(remote, 'd'), "s1\n");
    std::set<std::string> ends;
    for (const std::string &s : ev.seen)
        if (s.rfind("EU ", 0) == 0) {
            ends.insert(s.substr(3));
            // The pointer is moved past the three characters of the tag, so that the path is
            // opened exactly as the event gave it.
            EXPECT_EQ(access(s.c_str() + 3, R_OK), 0) << s;
        }
    EXPECT_EQ(join(ends), join(std::set<std::string>{local + "/a.txt", local + "/s1/c.txt"}));
    sh("rm -rf '" + local + "'");
}

// ---------------------------------------------------------------------------------------------
// Download direction against vsftpd

namespace {

// The download-mode trees (the server sends), with lost+found/x on the server (never entered).
void buildDownloadTrees(const std::string &local, const std::string &remote, long long t0)
{
    // The first two arguments are swapped against the upload build: the server's side sends and
    // the local side receives. The last two still say which directory is which, since only the
    // local root may be removed and made again.
    buildModeTrees(remote, local, local, remote, t0);
    mkfile(remote + "/lost+found/x.txt", "X", t0);
    giveToFtpUser(remote);
}

// The numbers do not mean the same as for uploads. Download mode 5 goes by size, as upload mode 4
// does, mode 6 joins the newer and the size rules, and mode 4 transfers nothing here. In the row
// for 99 the list names the remote files to be deleted.
const UploadMode kDownloadModes[] = {
    {0, "a.txt,b.txt,c.txt,d.txt,sub/e.txt", "--transfer-all"},
    {1, "b.txt,sub/e.txt", "--only-missing"},
    {2, "a.txt,b.txt,sub/e.txt", "--only-newer"},
    {3, "a.txt", "--only-existing --only-newer"},
    {4, "", ""},
    {5, "b.txt,d.txt,sub/e.txt", "--ignore-time"},
    {6, "a.txt,b.txt,d.txt,sub/e.txt", "--only-newer|--ignore-time"},
    {99, "b.txt,sub/e.txt", ""},
};

} // namespace

namespace {

// The download mode table on one server: remote is the served directory on disk, ftpPath the
// same directory as the server names it (for lftp), with port and login for lftp.
void downloadModeTable(Obj &o, const std::string &remote, const std::string &ftpPath, int port,
                       const std::string &user, const std::string &password)
{
    std::string local = makeTempDir("vmftpdown");
    long long t0 = dayAgoMinute();
    bool haveLftp = nettest::haveTool("lftp");
    for (const UploadMode &m : kDownloadModes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        buildDownloadTrees(local, remote, t0);
        std::set<std::string> expected = splitComma(m.expected);
        if (haveLftp && m.lftpOpts[0]) {
            // lftp would go into lost+found and offer x.txt, which the object does not do. The
            // directory is therefore excluded to make the two decisions comparable.
            EXPECT_EQ(join(lftpUnion(m.lftpOpts, " -x lost\\+found/", local, ftpPath, false, port, user, password)),
                      join(baseNames(expected)))
                << "lftp " << m.lftpOpts << "\n" << lastLftpOutput();
        }
        XS lr(local);
        // This row runs SyncDeleteRemote, not SyncLocalTree. It transfers nothing, so the
        // comparisons of content and time further down do not apply and the round ends early.
        if (m.mode == 99) {
            // Deletes the remote files that have no local counterpart; directories stay.
            ASSERT_TRUE(o.f.SyncDeleteRemote(lr, nullptr)) << o.log();
            // After a deleting run SyncedFiles lists what was deleted on the server.
            EXPECT_EQ(join(lines(synced(o))), join(expected));
            // b.txt and sub/e.txt go because the local side lacks them. lost+found/x.txt is
            // lacking there too but stays, because the walk does not enter that directory; sub
            // stays although it is now empty.
            EXPECT_EQ(findTree(remote), "a.txt\nc.txt\nd.txt\nlost+found/x.txt\n");
            EXPECT_EQ(findTree(remote, 'd'), "lost+found\nsub\n");
            continue;
        }
        ASSERT_TRUE(o.f.SyncLocalTree(lr, m.mode, nullptr)) << o.log();
        EXPECT_EQ(join(lines(synced(o))), join(expected));
        for (const char *f : {"a.txt", "b.txt", "c.txt", "d.txt", "sub/e.txt"}) {
            std::string l = readFile(local + "/" + f);
            if (expected.count(f)) {
                EXPECT_EQ(l, readFile(remote + "/" + f)) << f;
                // The listed time (the times are on minute boundaries).
                EXPECT_EQ(mtimeOf(local + "/" + f), mtimeOf(remote + "/" + f)) << f;
            } else {
                EXPECT_NE(l, readFile(remote + "/" + f)) << f;
            }
        }
        struct stat st;
        EXPECT_NE(stat((local + "/lost+found").c_str(), &st), 0) << "lost+found is never entered";
        if (m.mode == 0) {
            EXPECT_EQ(shOut("diff -r -x lost+found '" + local + "' '" + remote + "' && echo same"), "same\n");
            // A second mode 2 run finds every file in place.
            ASSERT_TRUE(o.f.SyncLocalTree(lr, 2, nullptr)) << o.log();
            // The files just brought carry the listed times, and an equal time is not newer, so
            // nothing is left to fetch.
            EXPECT_EQ(synced(o), "");
        }
    }
    sh("rm -rf '" + local + "'");
}

} // namespace

TEST(FtpTreeVsftpd, SyncLocalTreeModeTable)
{
    std::string remote = freshRemoteDir("downmodes");
    Obj o;
    TREE_LOGIN(o, remote);
    // The plain vsftpd names directories by their path on disk, so the same string serves for both
    // views.
    downloadModeTable(o, remote, remote, Vsftpd::get(0).port, kFtpUser, kFtpPassword);
}

TEST(FtpTreePyftpd, SyncLocalTreeModeTableWithSeconds)
{
    Pyftpd &py = Pyftpd::get();
    if (!py.ready)
        VM_SKIP(peer) << "pyftpdlib cannot run here";
    std::string remote = py.dir + "/downmodes";
    sh("rm -rf '" + remote + "' && mkdir -p '" + remote + "'");
    Obj o;
    XS h("127.0.0.1"), u("fuser"), pw("fpass"), rd("/downmodes");
    o.f.put_Hostname(h);
    o.f.put_Port(py.port);
    o.f.put_Username(u);
    o.f.put_Password(pw);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    ASSERT_TRUE(o.f.ChangeRemoteDir(rd, nullptr)) << o.log();
    // This server shows its own directory as "/", so the disk path and the path given to lftp
    // differ. Mixing them up would make either the local checks or lftp look in the wrong place.
    downloadModeTable(o, remote, "/downmodes", py.port, "fuser", "fpass");
    sh("rm -rf '" + remote + "'");
}

TEST(FtpTreeVsftpd, DirTreeXmlMatchesFind)
{
    std::string remote = freshRemoteDir("xmltree");
    // These names hold characters that XML text or attributes must escape. The file contents are
    // 1, 2, 3 and 4 bytes long, so a size in the XML points to one file of the walk.
    mkfile(remote + "/a & b.txt", "1");
    mkfile(remote + "/q\"uote<.txt", "22");
    mkfile(remote + "/d1/x.txt", "333");
    mkfile(remote + "/d1/d2/y.txt", "4444");
    sh("mkdir -p '" + remote + "/empty'");
    mkfile(remote + "/lost+found/z.txt", "z");
    giveToFtpUser(remote);
    Obj o;
    TREE_LOGIN(o, remote);
    XString xml;
    ASSERT_TRUE(o.f.DirTreeXml(xml, nullptr)) << o.log();
    std::string x = S(xml);
    // The XML gets a temporary directory of its own, outside the tree being compared. The last
    // line of the test removes that directory by cutting the file name off this path.
    std::string path = makeTempDir("vmftpxml") + "/tree.xml";
    writeFile(path, x);
    if (nettest::haveTool("xmllint")) {
        EXPECT_EQ(sh("xmllint --noout '" + path + "'"), 0) << x;
    }
    // Every file that find shows (outside lost+found) is a file element, under its directories.
    std::string files = findTree(remote);
    size_t pos = 0;
    int count = 0;
    while (pos < files.size()) {
        size_t e = files.find('\n', pos);
        std::string f = files.substr(pos, e - pos);
        pos = e + 1;
        if (f.rfind("lost+found", 0) == 0)
            continue;
        std::string base = f.substr(f.find_last_of('/') + 1);
        std::string escaped;
        // The expected name is escaped by the same rules as the document: "a & b.txt" is looked
        // for as "a &amp; b.txt". Each character is replaced once, so the "&" of a new entity is
        // not escaped again.
        for (char c : base)
            escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
        EXPECT_NE(x.find(">" + escaped + "</file>"), std::string::npos) << f << "\n" << x << o.log();
        ++count;
    }
    // Guards against a loop that checked nothing, as would happen if find printed no files. The
    // four are the two at the top, d1/x.txt and d1/d2/y.txt.
    EXPECT_EQ(count, 4);
    EXPECT_NE(x.find("<dir name=\"empty\"/>"), std::string::npos) << x;
    EXPECT_NE(x.find("<dir name=\"d2\">"), std::string::npos) << x;
    EXPECT_NE(x.find("<dir name=\"lost+found\""), std::string::npos) << x;
    EXPECT_EQ(x.find("z.txt"), std::string::npos) << "lost+found is not entered";
    // The listing times as RFC 822 text.
    XString when;
    XS name("a & b.txt");
    EXPECT_TRUE(o.f.GetCreateTimeByNameStr(name, when, nullptr)) << o.log();
    EXPECT_NE(S(when).find(" GMT"), std::string::npos) << S(when);
    EXPECT_TRUE(o.f.GetLastAccessTimeByNameStr(name, when, nullptr)) << o.log();
    // 999 lies beyond the listing and -1, further down, before it. Both must fail and also empty
    // the output, which still holds the time from the successful call above.
    EXPECT_FALSE(o.f.GetCreateTimeStr(999, when, nullptr));
    EXPECT_EQ(S(when), "");
    EXPECT_FALSE(o.f.GetLastAccessTimeStr(-1, when, nullptr));
    EXPECT_EQ(S(when), "");
    EXPECT_NE(x.find("<file sz=\"4\" dt=\""), std::string::npos) << x;
    sh("rm -rf '" + path.substr(0, path.rfind('/')) + "'");
}

TEST(FtpTreeVsftpd, DeleteTreeMatchingAndPatternTransfers)
{
    std::string remote = freshRemoteDir("deltree");
    mkfile(remote + "/a.txt", "a");
    mkfile(remote + "/b.log", "b");
    mkfile(remote + "/c.log", "c");
    mkfile(remote + "/keep.txt", "k");
    mkfile(remote + "/d1/x.txt", "x");
    mkfile(remote + "/keepdir/y.txt", "y");
    mkfile(remote + "/d1/d2/z.txt", "z");
    giveToFtpUser(remote);
    Obj o;
    TREE_LOGIN(o, remote);

    XS logs("*.log");
    // The return value is the number of files deleted. Only the two log files match; the text
    // files and the subdirectories stay.
    EXPECT_EQ(o.f.DeleteMatching(logs, nullptr), 2) << o.log();
    EXPECT_EQ(findTree(remote), "a.txt\nd1/d2/z.txt\nd1/x.txt\nkeep.txt\nkeepdir/y.txt\n");

    std::string local = makeTempDir("vmftpmget");
    XS txt("*.txt"), ld(local);
    // The pattern is applied to the current directory alone: d1/x.txt and keepdir/y.txt would
    // match it but are not fetched.
    EXPECT_EQ(o.f.MGetFiles(txt, ld, nullptr), 2) << o.log();
    EXPECT_EQ(findTree(local), "a.txt\nkeep.txt\n");

    mkfile(local + "/up1.dat", "1");
    mkfile(local + "/up2.dat", "22");
    // The local directory and the wildcard come as one argument. The two text files downloaded
    // into the same directory do not match and are not sent again.
    XS dat(local + "/*.dat");
    EXPECT_EQ(o.f.MPutFiles(dat, nullptr), 2) << o.log();
    EXPECT_EQ(readFile(remote + "/up2.dat"), "22");

    Events ev;
    // "/" stands for the directory in which DeleteTree starts, not for the server's root, so
    // keep.txt is named without the path of the remote directory.
    ev.skipDeleteFile.insert("/keep.txt");
    ev.skipDeleteDir.insert("/keepdir");
    ASSERT_TRUE(o.f.DeleteTree(&ev)) << o.log();
    // Refusing the deletion of keepdir saves its contents too. Everything else goes, including the
    // nested d1/d2 and the two uploaded .dat files, while the starting directory itself remains.
    EXPECT_EQ(findTree(remote), "keep.txt\nkeepdir/y.txt\n");
    EXPECT_EQ(findTree(remote, 'd'), "keepdir\n");
    sh("rm -rf '" + local + "'");
}

TEST(FtpTreeVsftpd, DownloadSkipAnswers)
{
    std::string remote = freshRemoteDir("downskip");
    mkfile(remote + "/a.txt", "a");
    mkfile(remote + "/b.txt", "b");
    mkfile(remote + "/s1/c.txt", "c");
    mkfile(remote + "/s2/d.txt", "d");
    giveToFtpUser(remote);
    std::string local = makeTempDir("vmftpdskip");
    Obj o;
    TREE_LOGIN(o, remote);
    Events ev;
    ev.skipBeginDownload.insert("/b.txt");
    ev.skipVerifyDownload.insert("/s2");
    XS lr(local);
    ASSERT_TRUE(o.f.DownloadTree(lr, &ev)) << o.log();
    EXPECT_EQ(findTree(local), "a.txt\ns1/c.txt\n");
    sh("rm -rf '" + local + "'");
}

// ---------------------------------------------------------------------------------------------
// Against the scripted peer: hostile listed names, a download cut in the middle of a file

namespace {

// Arms the peer with the steps and points the object at it; call it before Connect. It returns
// false when the peer cannot run. Keep tpath, which is needed to read the transcript after the
// session.
bool scriptedTarget(Obj &o, const Steps &steps, std::string &tpath)
{
    ScriptPeer &p = ScriptPeer::get();
    if (!p.ready)
        return false;
    tpath = p.arm(steps);
    XS h("127.0.0.1"), u("");
    o.f.put_Hostname(h);
    o.f.put_Port(p.port);
    o.f.put_Username(u);
    // With SYST and FEAT switched off the object sends neither on its own, so the scripts do not
    // have to expect them.
    o.f.put_AutoSyst(false);
    o.f.put_AutoFeat(false);
    return true;
}

// These steps go last in a script. The test must call Disconnect before it reads the transcript,
// since that is what sends the QUIT.
Steps quitSteps() { return {{"expect", "QUIT"}, {"send", "221 Bye\r\n"}}; }

Steps pasvThen(const std::string &cmd, const std::string &reply150)
{
    // The transfer up to the 150 reply; the caller adds the data steps and the 226. The
    // placeholders in the 227 reply stand for the two bytes of the data port, high byte first:
    // port 50000 would be 195,80.
    return {{"pasv", ""},   {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
            {"expect", cmd}, {"dataaccept", ""}, {"send", reply150}};
}

} // namespace

// One listing format with the raw text the peer sends for it. Whatever the format, ok.txt must be
// the only entry that is acted on.
struct HostileCase {
    const char *name;
    const char *command;  // the listing command the object sends
    std::string listing;
};

TEST(FtpTreeScripted, HostileListedNamesStayInTheTree)
{
    // Each listing starts with one good name, followed by names that climb to a parent, start at
    // the root, contain a backslash or stand for the directory itself. They occur as files and,
    // where the format tells, as directories, because the two take different paths through the
    // walk.
    const HostileCase cases[] = {
        {"LIST", "LIST",
         "-rw-r--r--    1 u g  5 Jan 01 10:00 ok.txt\r\n"
         "-rw-r--r--    1 u g  5 Jan 01 10:00 ../evil.txt\r\n"
         "-rw-r--r--    1 u g  5 Jan 01 10:00 a\\b.txt\r\n"
         "drwxr-xr-x    2 u g  5 Jan 01 10:00 ..\r\n"
         "drwxr-xr-x    2 u g  5 Jan 01 10:00 .\r\n"
         "drwxr-xr-x    2 u g  5 Jan 01 10:00 ../../up\r\n"},
        {"MLSD", "MLSD",
         "type=file;size=5;modify=20240101100000; ok.txt\r\n"
         "type=file;size=5;modify=20240101100000; ../evil.txt\r\n"
         "type=file;size=5;modify=20240101100000; /etc/evil\r\n"
         "type=dir;modify=20240101100000; ..\r\ntype=pdir;modify=20240101100000; ..\r\n"
         "type=dir;modify=20240101100000; a/../..\r\ntype=file;size=1;modify=20240101100000; x\\..\\y\r\n"},
        {"NLST", "NLST", "ok.txt\r\n../evil.txt\r\n..\r\n.\r\nsub/../../x\r\n/etc/passwd\r\n"},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        Obj o;
        std::string t;
        // The script is itself a check. After the listing it allows a single RETR, of ok.txt, and
        // then QUIT, so any command sent for another entry shows up as a mismatch in the
        // transcript.
        Steps s = Steps{{"send", "220 hi\r\n"}, {"expect", "TYPE I"}, {"send", "200 ok\r\n"}} +
                  pasvThen(c.command, "150 Here\r\n") + Steps{{"datasend", c.listing}, {"send", "226 Done\r\n"}} +
                  pasvThen("RETR ok.txt", "150 Opening BINARY mode data connection for ok.txt (5 bytes).\r\n") +
                  Steps{{"datasend", "hello"}, {"send", "226 Done\r\n"}} + quitSteps();
        if (!scriptedTarget(o, s, t))
            VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
        if (std::string(c.command) == "NLST")
            o.f.put_PreferNlst(true);
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        // The object learns of no features because FEAT is switched off, so the flag that selects
        // MLSD is set by hand once the connection stands.
        if (std::string(c.command) == "MLSD")
            o.f.engine().m_hasMlsd = true;
        std::string top = makeTempDir("vmftphostile");
        // The download goes one level below the temporary directory. A file written for
        // "../evil.txt" would then land in top, where the findTree check below sees it.
        XS lr(top + "/root");
        EXPECT_TRUE(o.f.DownloadTree(lr, nullptr)) << o.log();
        // The log is copied before Disconnect is called, so that the message looked for below
        // comes from the download.
        std::string l = o.log();
        o.f.Disconnect(nullptr);
        std::string tr = ScriptPeer::transcript(t);
        EXPECT_TRUE(noMismatch(tr)) << tr;
        EXPECT_EQ(tr.find("CWD"), std::string::npos) << tr;
        EXPECT_EQ(tr.find("RETR ."), std::string::npos) << tr;
        EXPECT_EQ(tr.find("RETR /"), std::string::npos) << tr;
        EXPECT_NE(l.find("Passing over a listed name that could leave the directory."), std::string::npos) << l;
        EXPECT_EQ(findTree(top), "root/ok.txt\n");
        EXPECT_EQ(readFile(top + "/root/ok.txt"), "hello");
        sh("rm -rf '" + top + "'");
    }
}

TEST(FtpTreeScripted, DeleteTreeDeletesNoListedNameOutsideTheTree)
{
    Obj o;
    std::string t;
    std::string listing = "-rw-r--r--    1 u g  5 Jan 01 10:00 ok.txt\r\n"
                          "-rw-r--r--    1 u g  5 Jan 01 10:00 ../evil.txt\r\n"
                          "drwxr-xr-x    2 u g  5 Jan 01 10:00 ..\r\n"
                          "drwxr-xr-x    2 u g  5 Jan 01 10:00 ../../up\r\n";
    // After the listing the script allows one DELE and then QUIT. The call still has to return
    // true: names passed over are not a failure of the deletion.
    Steps s = Steps{{"send", "220 hi\r\n"}, {"expect", "TYPE I"}, {"send", "200 ok\r\n"}} +
              pasvThen("LIST", "150 Here\r\n") +
              Steps{{"datasend", listing}, {"send", "226 Done\r\n"}, {"expect", "DELE ok.txt"}, {"send", "250 ok\r\n"}} +
              quitSteps();
    if (!scriptedTarget(o, s, t))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    EXPECT_TRUE(o.f.DeleteTree(nullptr)) << o.log();
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_TRUE(noMismatch(tr)) << tr;
    for (const char *c : {"CWD", "RMD", "DELE ../"})
        EXPECT_EQ(tr.find(c), std::string::npos) << c << "\n" << tr;
}

// A tree download cut in the middle of a file leaves no partial file, so that the next
// synchronisation (mode 1: missing files; mode 2: missing or newer) brings the file whole.
TEST(FtpTreeScripted, CutDownloadRepairedByNextSync)
{
    std::string listing = "-rw-r--r--    1 u g  10 Jan 01 10:00 big.txt\r\n";
    for (int mode : {1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        std::string top = makeTempDir("vmftpcut");
        XS lr(top);
        {
            // The first session has an object and a script of its own in this block and is gone
            // before the second begins, so the next run can go only by what is on the local disk.
            Obj o;
            std::string t;
            // The peer sends 5 of the 10 bytes it announced, then closes the data connection and
            // the control connection without a 226.
            Steps s = Steps{{"send", "220 hi\r\n"}, {"expect", "TYPE I"}, {"send", "200 ok\r\n"}} +
                      pasvThen("LIST", "150 Here\r\n") + Steps{{"datasend", listing}, {"send", "226 Done\r\n"}} +
                      pasvThen("RETR big.txt", "150 Opening BINARY mode data connection for big.txt (10 bytes).\r\n") +
                      Steps{{"datapart", "01234"}, {"dataclose", ""}, {"close", ""}};
            if (!scriptedTarget(o, s, t))
                VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
            ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
            EXPECT_FALSE(o.f.DownloadTree(lr, nullptr));
            ScriptPeer::transcript(t);
            // A partial file left here would keep the next run from repairing it: mode 1 would
            // find the name present, and mode 2 might find a local time that is not older than the
            // server's.
            EXPECT_EQ(findTree(top), "") << "the partial file is removed";
        }
        Obj o;
        std::string t;
        Steps s = Steps{{"send", "220 hi\r\n"}, {"expect", "TYPE I"}, {"send", "200 ok\r\n"}} +
                  pasvThen("LIST", "150 Here\r\n") + Steps{{"datasend", listing}, {"send", "226 Done\r\n"}} +
                  pasvThen("RETR big.txt", "150 Opening BINARY mode data connection for big.txt (10 bytes).\r\n") +
                  Steps{{"datasend", "0123456789"}, {"send", "226 Done\r\n"}} + quitSteps();
        if (!scriptedTarget(o, s, t))
            VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        EXPECT_TRUE(o.f.SyncLocalTree(lr, mode, nullptr)) << o.log();
        o.f.Disconnect(nullptr);
        std::string tr = ScriptPeer::transcript(t);
        EXPECT_TRUE(noMismatch(tr)) << tr;
        EXPECT_EQ(readFile(top + "/big.txt"), "0123456789");
        // The file is also reported as synced, which shows that the second run fetched it and did
        // not merely find it in place.
        EXPECT_EQ(synced(o), "big.txt");
        sh("rm -rf '" + top + "'");
    }
}

// ---------------------------------------------------------------------------------------------
// pyftpdlib: MLSD with seconds

TEST(FtpTreePyftpd, SyncRemoteTreeModeTableWithSeconds)
{
    Pyftpd &py = Pyftpd::get();
    if (!py.ready)
        VM_SKIP(peer) << "pyftpdlib cannot run here";
    std::string remote = py.dir + "/upmodes";
    sh("rm -rf '" + remote + "' && mkdir -p '" + remote + "'");
    std::string local = makeTempDir("vmftppyup");
    Obj o;
    XS h("127.0.0.1"), u("fuser"), pw("fpass"), rd("/upmodes");
    o.f.put_Hostname(h);
    o.f.put_Port(py.port);
    o.f.put_Username(u);
    o.f.put_Password(pw);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    ASSERT_TRUE(o.f.ChangeRemoteDir(rd, nullptr)) << o.log();
    long long t0 = dayAgoMinute();
    bool haveLftp = nettest::haveTool("lftp");
    for (const UploadMode &m : kUploadModes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        buildUploadTrees(local, remote, t0);
        std::set<std::string> expected = splitComma(m.expected);
        if (haveLftp) {
            // lftp needs the path as the server shows it, /upmodes, while the trees are built
            // through the path on disk.
            EXPECT_EQ(join(lftpUnion(m.lftpOpts, "", local, "/upmodes", true, py.port, "fuser", "fpass")),
                      join(baseNames(expected)))
                << "lftp " << m.lftpOpts << "\n" << lastLftpOutput();
        }
        XS lr(local);
        ASSERT_TRUE(o.f.SyncRemoteTree(lr, m.mode, nullptr)) << o.log();
        EXPECT_EQ(join(lines(synced(o))), join(expected));
    }
    // MLSD gives seconds: a local file 30 s newer than the server's is newer.
    sh("find '" + remote + "' -mindepth 1 -delete && rm -rf '" + local + "' && mkdir -p '" + local + "'");
    // The sizes are equal, so only the 30 seconds decide. In the vsftpd test the same difference
    // disappears in a listing to the minute and the file is not sent; here the seconds are listed
    // and it is. s0.txt, with equal times, is the counter-check.
    mkfile(local + "/s30.txt", "12345", t0 + 30);
    mkfile(remote + "/s30.txt", "abcde", t0);
    mkfile(local + "/s0.txt", "12345", t0);
    mkfile(remote + "/s0.txt", "abcde", t0);
    XS lr(local);
    ASSERT_TRUE(o.f.SyncRemoteTree(lr, 2, nullptr)) << o.log();
    EXPECT_EQ(join(lines(synced(o))), "s30.txt");
    sh("rm -rf '" + local + "' '" + remote + "'");
}

// An upload the server refuses does not end the walk and is not listed as synced.
TEST(FtpTreeVsftpd, RefusedUploadIsNotSynced)
{
    std::string remote = freshRemoteDir("refused");
    std::string local = makeTempDir("vmftprefused");
    mkfile(local + "/a.txt", "a");
    mkfile(local + "/b.txt", "b");
    mkfile(local + "/c.txt", "c");
    giveToFtpUser(remote);
    // b.txt on the server belongs to root and cannot be written: vsftpd answers 553.
    mkfile(remote + "/b.txt", "old");
    // Together with root as owner this keeps the FTP user from writing the file. b.txt is made
    // only after the directory was given to that user; the other way round the change of owner
    // would have taken it in.
    sh("chmod 0444 '" + remote + "/b.txt'");
    Obj o;
    TREE_LOGIN(o, remote);
    XS lr(local);
    // The call returns true although one file was refused, so a caller has to look at SyncedFiles
    // to learn which files arrived.
    ASSERT_TRUE(o.f.PutTree(lr, nullptr)) << o.log();
    EXPECT_EQ(join(lines(synced(o))), "a.txt,c.txt");
    EXPECT_EQ(readFile(remote + "/b.txt"), "old");
    EXPECT_EQ(readFile(remote + "/c.txt"), "c");
    sh("rm -rf '" + local + "'");
}

// Without descent only the top directory is synchronised, both ways.
TEST(FtpTreeVsftpd, NonRecursiveRuns)
{
    std::string remote = freshRemoteDir("flat");
    std::string local = makeTempDir("vmftpflat");
    long long t0 = dayAgoMinute();
    Obj o;
    TREE_LOGIN(o, remote);
    buildUploadTrees(local, remote, t0);
    XS lr(local);
    // Mode 1 would also send sub/e.txt, so its absence, and that of the directory sub, is due to
    // the third argument alone.
    ASSERT_TRUE(o.f.SyncRemoteTree2(lr, 1, false, false, nullptr)) << o.log();
    EXPECT_EQ(join(lines(synced(o))), "b.txt");
    EXPECT_EQ(findTree(remote, 'd'), "");
    // The same two directories now change roles and the server sends. SyncLocalDir is the
    // counterpart of SyncLocalTree that stays at the top.
    buildDownloadTrees(local, remote, t0);
    ASSERT_TRUE(o.f.SyncLocalDir(lr, 1, nullptr)) << o.log();
    EXPECT_EQ(join(lines(synced(o))), "b.txt");
    EXPECT_EQ(findTree(local, 'd'), "");
    sh("rm -rf '" + local + "'");
}

// MGetFiles writes only into its local directory; "?" and the other characters a local name
// cannot hold become "_".
TEST(FtpTreeScripted, MGetFilesKeepsToTheLocalDirectory)
{
    Obj o;
    std::string t;
    std::string listing = "-rw-r--r--    1 u g  5 Jan 01 10:00 ok?.txt\r\n"
                          "-rw-r--r--    1 u g  5 Jan 01 10:00 ../evil.txt\r\n"
                          "-rw-r--r--    1 u g  5 Jan 01 10:00 ..\r\n";
    // The name goes to the server exactly as listed, with its "?". Only the local file name is
    // changed, so the script expects RETR ok?.txt while the test looks for ok_.txt.
    Steps s = Steps{{"send", "220 hi\r\n"}, {"expect", "TYPE I"}, {"send", "200 ok\r\n"}} +
              pasvThen("LIST", "150 Here\r\n") + Steps{{"datasend", listing}, {"send", "226 Done\r\n"}} +
              pasvThen("RETR ok?.txt", "150 Opening BINARY mode data connection for ok?.txt (5 bytes).\r\n") +
              Steps{{"datasend", "hello"}, {"send", "226 Done\r\n"}} + quitSteps();
    if (!scriptedTarget(o, s, t))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    std::string top = makeTempDir("vmftpmgetx");
    // The target lies one level below top, so a file written to the parent would appear in the
    // listing checked at the end.
    sh("mkdir -p '" + top + "/in'");
    XS pat("*"), ld(top + "/in");
    EXPECT_EQ(o.f.MGetFiles(pat, ld, nullptr), 1) << o.log();
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_TRUE(noMismatch(tr)) << tr;
    EXPECT_EQ(findTree(top), "in/ok_.txt\n");
    sh("rm -rf '" + top + "'");
}

// A download refused with 550 and "no access" is passed over and the walk goes on; the same
// refusal without that text stops it.
TEST(FtpTreeScripted, RefusedDownloadSkipIndication)
{
    struct Case {
        const char *reply;
        bool passedOver;
    };
    // Both replies have the code 550, so the difference in outcome comes from the text alone.
    const Case cases[] = {{"550 no access to this file\r\n", true}, {"550 Permission denied\r\n", false}};
    std::string listing = "-rw-r--r--    1 u g  5 Jan 01 10:00 a.txt\r\n"
                          "-rw-r--r--    1 u g  5 Jan 01 10:00 b.txt\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        Obj o;
        std::string t;
        // pasvThen does not fit here, because it accepts the data connection and sends a 150. In
        // this script the refusal is the direct answer to RETR and no data connection is accepted.
        Steps s = Steps{{"send", "220 hi\r\n"}, {"expect", "TYPE I"}, {"send", "200 ok\r\n"}} +
                  pasvThen("LIST", "150 Here\r\n") + Steps{{"datasend", listing}, {"send", "226 Done\r\n"}} +
                  Steps{{"pasv", ""},
                        {"expect", "PASV"},
                        {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                        {"expect", "RETR a.txt"},
                        {"send", c.reply}};
        // Only the tolerated refusal is followed by a request for b.txt. In the other case QUIT
        // must come next, so a walk that went on would show up as a mismatch.
        if (c.passedOver)
            s = s + pasvThen("RETR b.txt", "150 Opening BINARY mode data connection for b.txt (5 bytes).\r\n") +
                Steps{{"datasend", "bbbbb"}, {"send", "226 Done\r\n"}};
        s = s + quitSteps();
        if (!scriptedTarget(o, s, t))
            VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        std::string top = makeTempDir("vmftpnoacc");
        // The local file is there beforehand with other content, and mode 0 asks for it all the
        // same. This shows that the refused transfer neither empties nor removes it.
        mkfile(top + "/a.txt", "keep");
        XS lr(top);
        EXPECT_EQ(o.f.SyncLocalTree(lr, 0, nullptr), c.passedOver) << o.log();
        EXPECT_EQ(synced(o), c.passedOver ? "b.txt" : "");
        o.f.Disconnect(nullptr);
        std::string tr = ScriptPeer::transcript(t);
        EXPECT_TRUE(noMismatch(tr)) << tr;
        EXPECT_EQ(readFile(top + "/a.txt"), "keep") << "a refused download leaves the local file as it was";
        EXPECT_EQ(findTree(top), c.passedOver ? "a.txt\nb.txt\n" : "a.txt\n");
        sh("rm -rf '" + top + "'");
    }
}

// The synchronisation filters: file and directory patterns, both directions, and MPutFiles
// of a directory named without a wildcard.
TEST(FtpTreeVsftpd, SyncFilters)
{
    std::string remote = freshRemoteDir("filters");
    std::string local = makeTempDir("vmftpfilt");
    mkfile(local + "/a.txt", "a");
    mkfile(local + "/b.log", "b");
    mkfile(local + "/keep/c.txt", "c");
    mkfile(local + "/skipme/d.txt", "d");
    mkfile(local + "/keep/skipme2/e.txt", "e");
    giveToFtpUser(remote);
    Obj o;
    TREE_LOGIN(o, remote);
    XS mm("*.txt"), mnmDir("skip*"), none("");
    // The file pattern does not apply to directories: keep does not match "*.txt" but is entered.
    // The directory pattern works at every level, so keep/skipme2 is left out like skipme at the
    // top.
    o.f.put_SyncMustMatch(mm);
    o.f.put_SyncMustNotMatchDir(mnmDir);
    XS lr(local);
    ASSERT_TRUE(o.f.PutTree(lr, nullptr)) << o.log();
    EXPECT_EQ(findTree(remote), "a.txt\nkeep/c.txt\n");

    // Download with an exclude pattern (case folded) into a fresh root.
    o.f.put_SyncMustMatch(none);
    o.f.put_SyncMustNotMatchDir(none);
    XS mnm("A.TXT");
    // The upload filters are cleared before this one is set, because they stay on the object and
    // would go on limiting the download. The server's file is a.txt, so the capitals show that
    // case is ignored.
    o.f.put_SyncMustNotMatch(mnm);
    std::string down = makeTempDir("vmftpfiltdown");
    XS dr(down);
    ASSERT_TRUE(o.f.DownloadTree(dr, nullptr)) << o.log();
    EXPECT_EQ(findTree(down), "keep/c.txt\n");

    // MPutFiles of a directory (no wildcard) honours SyncMustMatch.
    o.f.put_SyncMustNotMatch(none);
    XS dat("*.log");
    o.f.put_SyncMustMatch(dat);
    XS dirOnly(local);
    // The return value counts the files sent. Of the files in the local tree only b.log passes the
    // pattern, and the server keeps the two files sent earlier.
    EXPECT_EQ(o.f.MPutFiles(dirOnly, nullptr), 1) << o.log();
    EXPECT_EQ(findTree(remote), "a.txt\nb.log\nkeep/c.txt\n");
    sh("rm -rf '" + local + "' '" + down + "'");
}

// A WS_FTP server: the walk moves with relative paths (MKD and CWD of the part below the
// directory it is in) and stays in the last directory entered.
TEST(FtpTreeScripted, WsFtpRelativePaths)
{
    Obj o;
    std::string t;
    // The greeting is what makes the object change its ways, and the PWD gives it a starting
    // directory. The order is fixed: the file at the top, then MKD and CWD with the bare name
    // "sub", then the file in it, and QUIT without a CWD back.
    Steps s = Steps{{"send", "220 WS_FTP Server 8.0 ready\r\n"},
                    {"expect", "PWD"},
                    {"send", "257 \"/home\" is current\r\n"},
                    {"expect", "TYPE I"},
                    {"send", "200 ok\r\n"}} +
              pasvThen("STOR a.txt", "150 Send it\r\n") +
              Steps{{"datarecv", ""}, {"send", "226 Stored\r\n"}, {"expect", "MKD sub"}, {"send", "257 made\r\n"},
                    {"expect", "CWD sub"}, {"send", "250 ok\r\n"}} +
              pasvThen("STOR b.txt", "150 Send it\r\n") + Steps{{"datarecv", ""}, {"send", "226 Stored\r\n"}} +
              quitSteps();
    if (!scriptedTarget(o, s, t))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    std::string local = makeTempDir("vmftpwsftp");
    mkfile(local + "/a.txt", "a");
    mkfile(local + "/sub/b.txt", "bb");
    XS lr(local);
    EXPECT_TRUE(o.f.PutTree(lr, nullptr)) << o.log();
    EXPECT_NE(o.log().find("Detected WS_FTP server, using relative paths.."), std::string::npos);
    // The list is still relative to the root of the tree, although the second STOR named only
    // b.txt.
    EXPECT_EQ(join(lines(synced(o))), "a.txt,sub/b.txt");
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_TRUE(noMismatch(tr)) << tr;
    sh("rm -rf '" + local + "'");
}

// The oldest date on download: mode 2 passes over a file older than it even when it is
// missing locally; mode 5 still downloads a file whose size differs.
TEST(FtpTreeVsftpd, OldestDateOnDownload)
{
    std::string remote = freshRemoteDir("oldestdown");
    std::string local = makeTempDir("vmftpoldest");
    long long t0 = dayAgoMinute();
    Obj o;
    TREE_LOGIN(o, remote);
    XS oldest("Mon, 01 Jan 2035 00:00:00 +0000");
    o.f.SetOldestDateStr(oldest);
    XS lr(local);
    buildDownloadTrees(local, remote, t0);
    ASSERT_TRUE(o.f.SyncLocalTree(lr, 2, nullptr)) << o.log();
    // Every file on the server is older than the date, so a.txt is not taken as newer and b.txt
    // and sub/e.txt are not taken as missing. Uploads differ here: in mode 2 they still send files
    // that the server lacks.
    EXPECT_EQ(synced(o), "");
    buildDownloadTrees(local, remote, t0);
    ASSERT_TRUE(o.f.SyncLocalTree(lr, 5, nullptr)) << o.log();
    // d.txt differs in size, 6 bytes against 2, and that rule does not look at the date. The
    // missing files, which mode 5 would normally bring too, are held back by it.
    EXPECT_EQ(join(lines(synced(o))), "d.txt");
    sh("rm -rf '" + local + "'");
}

// The preview of every upload mode lists what the mode would send and changes nothing.
TEST(FtpTreeVsftpd, PreviewModeTable)
{
    std::string remote = freshRemoteDir("previewmodes");
    std::string local = makeTempDir("vmftpprevmodes");
    long long t0 = dayAgoMinute();
    Obj o;
    TREE_LOGIN(o, remote);
    for (const UploadMode &m : kUploadModes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        buildUploadTrees(local, remote, t0);
        // A snapshot of the names together with the content of a.txt and d.txt, which several of
        // the modes would overwrite. Comparing names alone would miss a file replaced in place.
        std::string before = findTree(remote) + readFile(remote + "/a.txt") + readFile(remote + "/d.txt");
        size_t from = vsLogSize();
        XS lr(local);
        ASSERT_TRUE(o.f.SyncRemoteTree2(lr, m.mode, true, true, nullptr)) << o.log();
        // The table holds paths relative to the root, while the preview gives full local paths, so
        // the root is put in front of each.
        std::set<std::string> want;
        for (const std::string &f : splitComma(m.expected))
            want.insert(local + "/" + f);
        XString pv;
        o.f.get_SyncPreview(pv);
        EXPECT_EQ(join(lines(S(pv))), join(want));
        EXPECT_EQ(synced(o), "");
        EXPECT_EQ(findTree(remote) + readFile(remote + "/a.txt") + readFile(remote + "/d.txt"), before);
        std::string log = vsLogFrom(from);
        for (const char *c : {"STOR", "MKD", "DELE", "RMD"})
            EXPECT_FALSE(hasCommand(log, c)) << c << "\n" << log;
    }
    sh("rm -rf '" + local + "'");
}
