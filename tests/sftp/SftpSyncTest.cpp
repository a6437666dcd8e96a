// Tree synchronisation against OpenSSH's internal-sftp: every mode of both directions over
// trees holding each state once, checked after the run with diff -r against the expected
// tree, the mtimes and the SyncedFiles lines, and compared with rsync's decisions for the
// same trees. Also the filters, the options, recursion off, the second run in mode 2 and the
// table of valid and invalid modes of both directions.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <time.h>

#include "SftpSyncPeers.h"
#include "foundation/ProgressEvent.h"
#include "common/TestSkip.h"

using namespace sftptest;

namespace {

typedef std::set<std::string> Names;

const Names kMissing = {"missing.txt", "empty.txt", "nest/a/b/n.txt", "both/x.txt"};

Names plus(Names a, const Names &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

Names allFiles()
{
    Names n;
    for (const TreeFile &f : treeFiles())
        n.insert(f.path);
    return n;
}

const TreeFile *fileOf(const std::string &path)
{
    for (const TreeFile &f : treeFiles())
        if (path == f.path)
            return &f;
    return nullptr;
}

// One mode run over fresh trees: src is the side read from, dst the side written to.
struct Case {
    bool upload;
    int mode;
    Names expected;          // files transferred (or, in mode 99, deleted from the remote side)
    const char *rsyncOpts;   // null: no rsync counterpart
    Names rsyncDiffers;      // files on which rsync decides the other way, by the mode's rule
};

std::vector<Case> cases()
{
    const Names all = allFiles();
    return {
        {true, 0, all, "--ignore-times", {}},
        {true, 1, kMissing, "--ignore-existing", {}},
        {true, 2, plus(kMissing, {"older.txt"}), nullptr, {}},
        // Same time, other size: rsync's --update sends it, "newer" does not.
        {true, 3, {"older.txt"}, "--existing --update", {"sizetime.txt"}},
        {true, 4, plus(kMissing, {"bigger.txt", "sizetime.txt"}), nullptr, {}},
        {true, 5, plus(kMissing, {"older.txt", "bigger.txt", "sizetime.txt"}), nullptr, {}},
        {false, 0, all, "--ignore-times", {}},
        {false, 1, kMissing, "--ignore-existing", {}},
        {false, 2, plus(kMissing, {"older.txt"}), nullptr, {}},
        {false, 3, {"older.txt"}, "--existing --update", {"sizetime.txt"}},
        {false, 5, plus(kMissing, {"bigger.txt", "sizetime.txt"}), "--size-only", {}},
        {false, 6, plus(kMissing, {"older.txt", "bigger.txt", "sizetime.txt"}), nullptr, {}},
        {false, 99, kMissing, nullptr, {}},
    };
}

std::string diffTrees(const std::string &a, const std::string &b)
{
    std::string out;
    const int rc = testcommon::runTool("diff -r '" + a + "' '" + b + "' 2>&1", nullptr, out, 60);
    return rc == 0 ? std::string() : (out.empty() ? "differ" : out);
}

} // namespace

TEST(SftpSync, ModeTablesBothWays)
{
    SYNC_RIG(r);
    const bool rsync = haveRsync();
    for (const Case &k : cases()) {
        SCOPED_TRACE(std::string(k.upload ? "upload" : "download") + " mode " + std::to_string(k.mode));
        const std::string src = k.upload ? r.local : r.remote;
        const std::string dst = k.upload ? r.remote : r.local;
        makeTrees(src, dst);
        r.own();

        // What rsync decides for the same trees.
        if (rsync && k.rsyncOpts) {
            const Names theirs = rsyncDecisions(src, dst, k.rsyncOpts);
            Names want = k.expected;
            for (const std::string &d : k.rsyncDiffers) {
                EXPECT_EQ(0u, want.count(d)) << d;
                want.insert(d);
            }
            EXPECT_EQ(want, theirs) << k.rsyncOpts;
        }

        // The expected state of the side that changes.
        const std::string expected = r.scratch + "/expected";
        sshtest::sh("rm -rf '" + expected + "'");
        Names lines;
        if (k.mode == 99) {
            sshtest::sh("cp -a '" + src + "' '" + expected + "'");
            for (const std::string &p : k.expected) {
                sshtest::sh("rm -f '" + expected + "/" + p + "'");
                lines.insert(p);
            }
        } else {
            sshtest::sh("cp -a '" + dst + "' '" + expected + "'");
            for (const std::string &p : k.expected) {
                putFile(expected + "/" + p, fileOf(p)->src, 0);
                lines.insert(p);
            }
        }
        // The upload makes every remote directory it meets; the download (SyncCreateAllLocalDirs
        // on by default) every local one; in both directions their lines end with "/".
        for (const std::string &d : srcDirs()) {
            if (k.mode != 99)
                sshtest::sh("mkdir -p '" + expected + "/" + d + "'");
            if (d != "both")
                lines.insert(d + "/");
        }

        const long long before = (long long)time(nullptr);
        const bool ok = k.upload ? r.up(k.mode) : r.down(k.mode);
        ASSERT_TRUE(ok) << r.c.err();
        EXPECT_EQ(lines, syncedLines(*r.c.s));
        EXPECT_EQ("", diffTrees(expected, k.mode == 99 ? src : dst));
        if (k.mode == 99) {
            // The local side only gained the directories; nothing was downloaded.
            EXPECT_EQ(Names({"both/y.txt", "older.txt", "newer.txt", "samesize.txt", "equal.txt", "bigger.txt",
                             "sizetime.txt"}),
                      filesBelow(dst));
            EXPECT_TRUE(exists(src + "/nest/a/b")) << "mode 99 never deletes directories";
            continue;
        }
        // Times: an upload gives the remote file the local time; a download (PreserveDate
        // off) leaves the local file with the time of its writing; untouched files keep theirs.
        for (const TreeFile &f : treeFiles()) {
            const std::string p = dst + "/" + f.path;
            if (k.expected.count(f.path)) {
                if (k.upload)
                    EXPECT_EQ(f.srcTime, mtimeOf(p)) << f.path;
                else
                    EXPECT_GE(mtimeOf(p), before) << f.path;
            } else if (f.dst) {
                EXPECT_EQ(f.dstTime, mtimeOf(p)) << f.path;
            }
        }
        // A second run in mode 2 transfers nothing.
        if (k.mode == 2) {
            ASSERT_TRUE(k.upload ? r.up(2) : r.down(2)) << r.c.err();
            EXPECT_EQ(Names(), syncedLines(*r.c.s));
            EXPECT_EQ("", diffTrees(expected, dst));
        }
    }
    if (!rsync)
        VM_SKIP(package) << "rsync is not installed: the decisions were not compared with rsync's";
}

// The base directories given with a trailing slash, and the remote one relative to the
// login directory, give the same lines.
TEST(SftpSync, RelativeRemoteBase)
{
    SYNC_RIG(r);
    makeTrees(r.local, r.remote);
    r.own();
    ASSERT_TRUE(r.up(1, true, r.served.rel + "/tree/")) << r.c.err();
    EXPECT_EQ(plus(kMissing, {"nest/", "nest/a/", "nest/a/b/"}), syncedLines(*r.c.s));
    EXPECT_EQ(fileBytes(r.local + "/nest/a/b/n.txt"), fileBytes(r.remote + "/nest/a/b/n.txt"));
}

// Each direction takes exactly the modes it defines: upload 0 to 5, download 0, 1, 2, 3, 5, 6
// and 99. Any other mode fails with "Not a valid mode" before any work, in both directions,
// and leaves both trees as they were; a valid one logs its mode line and succeeds.
TEST(SftpSync, ValidAndInvalidModesBothWays)
{
    SYNC_RIG(r);
    struct Row {
        bool upload;
        int mode;
        bool valid;
    } rows[] = {
        {true, 0, true},    {true, 1, true},    {true, 2, true},     {true, 3, true},    {true, 4, true},
        {true, 5, true},    {true, 6, false},   {true, 7, false},    {true, 42, false},  {true, 99, false},
        {true, -1, false},  {true, 100, false}, {false, 0, true},    {false, 1, true},   {false, 2, true},
        {false, 3, true},   {false, 4, false},  {false, 5, true},    {false, 6, true},   {false, 7, false},
        {false, 42, false}, {false, 99, true},  {false, -1, false},  {false, 100, false},
    };
    for (const Row &k : rows) {
        SCOPED_TRACE(std::string(k.upload ? "upload" : "download") + " mode " + std::to_string(k.mode));
        // Fresh trees: the side read from holds files the side written to lacks.
        makeTrees(k.upload ? r.local : r.remote, k.upload ? r.remote : r.local);
        r.own();
        const Names localBefore = filesBelow(r.local), remoteBefore = filesBelow(r.remote);
        const bool ok = k.upload ? r.up(k.mode) : r.down(k.mode);
        const std::string err = r.c.err();
        const bool refused = err.find("Not a valid mode") != std::string::npos;
        EXPECT_EQ(k.valid, ok) << err;
        EXPECT_EQ(!k.valid, refused) << err;
        if (k.valid) {
            EXPECT_NE(std::string::npos, err.find("mode " + std::to_string(k.mode) + ": ")) << err;
            continue;
        }
        EXPECT_EQ(Names(), syncedLines(*r.c.s));
        EXPECT_EQ(localBefore, filesBelow(r.local));
        EXPECT_EQ(remoteBefore, filesBelow(r.remote));
        EXPECT_TRUE(r.c->get_IsConnected());
    }
}

// Mode 99 against a local root that is not there fails and deletes nothing.
TEST(SftpSync, Mode99NeedsExistingLocalRoot)
{
    SYNC_RIG(r);
    makeTrees(r.remote, r.local);
    r.own();
    const Names remoteBefore = filesBelow(r.remote);
    EXPECT_FALSE(r.down(99, true, r.scratch + "/typo"));
    EXPECT_FALSE(exists(r.scratch + "/typo"));
    EXPECT_EQ(remoteBefore, filesBelow(r.remote));
    EXPECT_EQ(Names(), syncedLines(*r.c.s));
    // A local file given as the root is no directory either.
    putFile(r.scratch + "/plain", "x", kT0);
    EXPECT_FALSE(r.down(99, true, r.scratch + "/plain"));
    EXPECT_EQ(remoteBefore, filesBelow(r.remote));
}

// An empty or blank local root is refused before anything is listed or written, both ways:
// it was joined into paths below the filesystem root. The remote tree is one file of a name of
// its own, so that a download into "/" would show (and be removed again) here.
TEST(SftpSync, EmptyLocalRootIsRefused)
{
    SYNC_RIG(r);
    const std::string name = "vm-empty-root-" + std::to_string((long long)getpid()) + ".txt";
    putFile(r.remote + "/" + name, "k", kT0);
    r.own();
    for (const char *empty : {"", "  "}) {
        SCOPED_TRACE(std::string("\"") + empty + "\"");
        X rb(r.remote), lb(empty);
        for (int mode : {0, 1, 99}) {
            EXPECT_FALSE(r.c->SyncTreeDownload(rb, lb, mode, true, nullptr));
            EXPECT_NE(r.c.err().find("The local directory is empty"), std::string::npos) << r.c.err();
            EXPECT_FALSE(exists("/" + name));
            unlink(("/" + name).c_str());
        }
        EXPECT_FALSE(r.c->SyncTreeUpload(lb, rb, 0, true, nullptr));
        EXPECT_NE(r.c.err().find("The local directory is empty"), std::string::npos) << r.c.err();
    }
    EXPECT_EQ(Names{name}, filesBelow(r.remote));
    EXPECT_EQ(Names(), syncedLines(*r.c.s));
}

// Nothing below a directory that SyncMustNotMatchDir excludes reaches the server.
TEST(SftpSync, UploadLeavesOutExcludedDirectories)
{
    SYNC_RIG(r);
    sshtest::sh("rm -rf '" + r.local + "'; mkdir -p '" + r.remote + "'");
    putFile(r.local + "/keep.txt", "keep", kT0);
    putFile(r.local + "/secret/key.txt", "top secret", kT0);
    putFile(r.local + "/secret/deeper/more.txt", "more", kT0);
    putFile(r.local + "/open/secret/inner.txt", "inner", kT0);
    putFile(r.local + "/open/ok.txt", "ok", kT0);
    r.own();
    r.set(&velmora::ClsSFtp::put_SyncMustNotMatchDir, "SECRET");
    ASSERT_TRUE(r.up(0)) << r.c.err();
    EXPECT_EQ(Names({"keep.txt", "open/ok.txt"}), filesBelow(r.remote));
    EXPECT_EQ(Names({"open"}), dirsBelow(r.remote));
    EXPECT_EQ(Names({"keep.txt", "open/", "open/ok.txt"}), syncedLines(*r.c.s));
    // SyncMustMatchDir keeps only the directories it names, and their subtrees go with them.
    sshtest::sh("rm -rf '" + r.remote + "'/*");
    r.set(&velmora::ClsSFtp::put_SyncMustNotMatchDir, "");
    r.set(&velmora::ClsSFtp::put_SyncMustMatchDir, "open");
    ASSERT_TRUE(r.up(0)) << r.c.err();
    EXPECT_EQ(Names({"keep.txt", "open/ok.txt"}), filesBelow(r.remote));
}

// File filters on both directions, directory filters on the download.
TEST(SftpSync, FileAndDirectoryFilters)
{
    SYNC_RIG(r);
    makeTrees(r.local, r.remote);
    putFile(r.local + "/skip.dat", "data", kT0);
    r.own();
    r.set(&velmora::ClsSFtp::put_SyncMustMatch, " *.TXT ; *.none ");
    r.set(&velmora::ClsSFtp::put_SyncMustNotMatch, "empty*");
    ASSERT_TRUE(r.up(1)) << r.c.err();
    EXPECT_EQ(Names({"missing.txt", "nest/a/b/n.txt", "both/x.txt", "nest/", "nest/a/", "nest/a/b/"}),
              syncedLines(*r.c.s));
    EXPECT_FALSE(exists(r.remote + "/skip.dat"));
    EXPECT_FALSE(exists(r.remote + "/empty.txt"));

    makeTrees(r.remote, r.local);
    r.own();
    r.set(&velmora::ClsSFtp::put_SyncMustNotMatchDir, "a");
    ASSERT_TRUE(r.down(1)) << r.c.err();
    EXPECT_EQ(Names({"missing.txt", "both/x.txt", "nest/"}), syncedLines(*r.c.s));
    EXPECT_FALSE(exists(r.local + "/nest/a"));
}

// NoSyncDownloadEmptyFiles: empty remote files are never downloaded, yet mode 99 deletes
// them when they are missing locally.
TEST(SftpSync, NoSyncDownloadEmptyFiles)
{
    SYNC_RIG(r);
    makeTrees(r.remote, r.local);
    r.own();
    X opts("NoSyncDownloadEmptyFiles");
    r.c->put_UncommonOptions(opts);
    ASSERT_TRUE(r.down(0)) << r.c.err();
    EXPECT_FALSE(exists(r.local + "/empty.txt"));
    EXPECT_EQ(0u, syncedLines(*r.c.s).count("empty.txt"));
    EXPECT_EQ(1u, syncedLines(*r.c.s).count("missing.txt"));
    sshtest::sh("rm -f '" + r.local + "/missing.txt'");
    ASSERT_TRUE(r.down(99)) << r.c.err();
    EXPECT_EQ(Names({"empty.txt", "missing.txt"}), syncedLines(*r.c.s));
    EXPECT_FALSE(exists(r.remote + "/empty.txt"));
}

// SyncCreateAllLocalDirs off makes only the directories that receive files; on, every one
// (with recursion off: the first level).
TEST(SftpSync, CreateAllLocalDirs)
{
    SYNC_RIG(r);
    makeTrees(r.remote, r.local);
    sshtest::sh("mkdir -p '" + r.remote + "/emptydir/sub' '" + r.remote + "/filtered'");
    putFile(r.remote + "/filtered/only.dat", "x", kT0);
    r.own();
    r.set(&velmora::ClsSFtp::put_SyncMustMatch, "*.txt");
    r.c->put_SyncCreateAllLocalDirs(false);
    ASSERT_TRUE(r.down(1)) << r.c.err();
    EXPECT_EQ(kMissing, syncedLines(*r.c.s));
    EXPECT_EQ(Names({"both", "nest", "nest/a", "nest/a/b"}), dirsBelow(r.local));

    sshtest::sh("rm -rf '" + r.local + "'");
    r.c->put_SyncCreateAllLocalDirs(true);
    ASSERT_TRUE(r.down(1)) << r.c.err();
    EXPECT_EQ(plus(allFiles(), {"emptydir/", "emptydir/sub/", "filtered/", "nest/", "nest/a/", "nest/a/b/", "both/"}),
              syncedLines(*r.c.s));
    EXPECT_EQ(Names({"both", "nest", "nest/a", "nest/a/b", "emptydir", "emptydir/sub", "filtered"}),
              dirsBelow(r.local));

    // Recursion off: the files of the base and the first level of directories.
    sshtest::sh("rm -rf '" + r.local + "'");
    ASSERT_TRUE(r.down(1, false)) << r.c.err();
    EXPECT_EQ(Names({"missing.txt", "empty.txt", "older.txt", "newer.txt", "samesize.txt", "equal.txt",
                     "bigger.txt", "sizetime.txt"}),
              filesBelow(r.local));
    EXPECT_EQ(Names({"both", "nest", "emptydir", "filtered"}), dirsBelow(r.local));
}

TEST(SftpSync, UploadWithoutRecursion)
{
    SYNC_RIG(r);
    makeTrees(r.local, r.remote);
    r.own();
    ASSERT_TRUE(r.up(1, false)) << r.c.err();
    EXPECT_EQ(Names({"missing.txt", "empty.txt"}), syncedLines(*r.c.s));
    EXPECT_FALSE(exists(r.remote + "/nest"));
    EXPECT_FALSE(exists(r.remote + "/both/x.txt"));
}

// A Unix-socket node: stat reads it, open fails even for root. With UploadIgnoreLocalOpenFailures
// it is passed over; without, the run fails.
TEST(SftpSync, UploadIgnoreLocalOpenFailures)
{
    SYNC_RIG(r);
    makeTrees(r.local, r.remote);
    r.own();
    const std::string sock = r.local + "/a.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof sa.sun_path);
    memcpy(sa.sun_path, sock.c_str(), sock.size());
    ASSERT_EQ(0, bind(fd, (struct sockaddr *)&sa, sizeof sa));
    close(fd);

    EXPECT_FALSE(r.up(1));
    EXPECT_EQ(0u, syncedLines(*r.c.s).count("a.sock"));

    makeTrees(r.local, r.remote);
    ASSERT_EQ(0, bind(fd = socket(AF_UNIX, SOCK_STREAM, 0), (struct sockaddr *)&sa, sizeof sa));
    close(fd);
    r.own();
    r.set(&velmora::ClsSFtp::put_SyncDirectives, "x,uploadignorelocalopenfailures");
    ASSERT_TRUE(r.up(1)) << r.c.err();
    EXPECT_EQ(plus(kMissing, {"nest/", "nest/a/", "nest/a/b/"}), syncedLines(*r.c.s));
    EXPECT_FALSE(exists(r.remote + "/a.sock"));
}

// Missing bases, an empty local base, and a run before InitializeSftp.
TEST(SftpSync, BasesAndState)
{
    SYNC_RIG(r);
    sshtest::sh("mkdir -p '" + r.remote + "'");
    r.own();
    EXPECT_FALSE(r.up(0));
    EXPECT_NE(std::string::npos, r.c.err().find("Local root directory not accessible")) << r.c.err();
    sshtest::sh("mkdir -p '" + r.local + "'");
    EXPECT_TRUE(r.up(0)) << r.c.err();
    EXPECT_NE(std::string::npos, r.c.err().find("There is nothing to upload.")) << r.c.err();
    EXPECT_FALSE(r.up(0, true, r.served.abs + "/nothere"));
    EXPECT_NE(std::string::npos, r.c.err().find("The remote base directory does not exist.")) << r.c.err();
    X missingRemote(r.served.abs + "/nothere"), l(r.local);
    EXPECT_FALSE(r.c->SyncTreeDownload(missingRemote, l, 1, true, nullptr));
    EXPECT_NE(std::string::npos, r.c.err().find("Failed to open the remote directory.")) << r.c.err();

    Sftp fresh;
    X rr(r.remote);
    EXPECT_FALSE(fresh->SyncTreeUpload(l, rr, 0, true, nullptr));
    EXPECT_FALSE(fresh->SyncTreeDownload(rr, l, 0, true, nullptr));
    // SyncedFiles is the application's to set until the next run clears it.
    X mine("a\r\nb\r\n");
    fresh->put_SyncedFiles(mine);
    X got;
    fresh->get_SyncedFiles(got);
    EXPECT_STREQ("a\r\nb", got.getUtf8());
}

namespace {

// Records the progress-info events; when asked, requests an abort at the first event of that
// name.
struct SyncEvents : velmora::ProgressEvent {
    std::vector<std::pair<std::string, std::string>> seen;
    std::string abortAt;
    int lastPercent = -1;
    void pevPercentDone(int percent, bool &) override { lastPercent = percent; }
    void pevProgressInfo(const char *name, const char *value) override
    {
        seen.emplace_back(name, value);
        if (abortAt == name)
            m_abortRequested = true;
    }
    std::set<std::string> values(const char *name) const
    {
        std::set<std::string> v;
        for (const auto &e : seen)
            if (e.first == name)
                v.insert(e.second);
        return v;
    }
};

} // namespace

TEST(SftpSync, ProgressInfoEvents)
{
    SYNC_RIG(r);
    makeTrees(r.local, r.remote);
    r.own();
    {
        SyncEvents ev;
        X l(r.local), rr(r.remote);
        ASSERT_TRUE(r.c->SyncTreeUpload(l, rr, 1, true, &ev)) << r.c.err();
        EXPECT_EQ(Names({r.remote + "/nest", r.remote + "/nest/a", r.remote + "/nest/a/b"}),
                  ev.values("createdRemoteDir"));
        EXPECT_EQ(1u, ev.values("syncUploadFile").count("<file localPath=\"" + r.local + "/missing.txt\" remotePath=\"" +
                                                       r.remote + "/missing.txt\" />"))
            << (ev.values("syncUploadFile").empty() ? "" : *ev.values("syncUploadFile").begin());
        EXPECT_EQ(4u, ev.values("syncUploadFile").size());
        EXPECT_NE(std::string::npos, r.c.err().find("This is the total size if all files are uploaded.")) << r.c.err();
        // Skipped and uploaded files both count toward the total.
        EXPECT_EQ(100, ev.lastPercent);
    }
    makeTrees(r.remote, r.local);
    r.own();
    const struct {
        int mode;
        const char *event;
        Names files;
    } downs[] = {
        {2, "syncDownload.nonExist", {"missing.txt", "empty.txt", "nest/a/b/n.txt", "both/x.txt"}},
        {2, "syncDownload.newer", {"older.txt"}},
        {5, "syncDownload.sizeDiff", {"bigger.txt", "sizetime.txt"}},
        {0, "syncDownload.all", allFiles()},
        {99, "syncDeleteRemoteFile", {}},
    };
    for (const auto &d : downs) {
        SCOPED_TRACE(d.event);
        makeTrees(r.remote, r.local);
        r.own();
        SyncEvents ev;
        X rr(r.remote), l(r.local);
        ASSERT_TRUE(r.c->SyncTreeDownload(rr, l, d.mode, true, &ev)) << r.c.err();
        Names want;
        for (const std::string &f : d.files)
            want.insert(r.remote + "/" + f);
        if (d.mode == 99)
            for (const std::string &f : kMissing)
                want.insert(r.remote + "/" + f);
        EXPECT_EQ(want, ev.values(d.event));
        EXPECT_EQ(1u, ev.values("syncRemoteDir").count(r.remote + "/")) << r.c.err();
        EXPECT_EQ(1u, ev.values("syncCreateLocalDir").count(r.local + "/nest"));
    }
    // An abort requested before the first upload stops the run: nothing is uploaded, no
    // partial file stays.
    makeTrees(r.local, r.remote);
    r.own();
    const Names remoteBefore = filesBelow(r.remote);
    SyncEvents ev;
    ev.abortAt = "syncUploadFile";
    X l(r.local), rr(r.remote);
    EXPECT_FALSE(r.c->SyncTreeUpload(l, rr, 1, true, &ev));
    EXPECT_EQ(1u, ev.values("syncUploadFile").size());
    EXPECT_EQ(remoteBefore, filesBelow(r.remote));
}

// OpenSSH's sftp as the reference client: what a sync run uploaded it fetches back equal.
TEST(SftpSync, ReferenceClientFetchesUploadedTreeBack)
{
    SYNC_RIG(r);
    if (!nettest::haveTool("sftp"))
        VM_SKIP(package) << "sftp is not installed";
    makeTrees(r.local, r.remote);
    sshtest::sh("rm -rf '" + r.remote + "'; mkdir -p '" + r.remote + "'");
    r.own();
    ASSERT_TRUE(r.up(0)) << r.c.err();
    const std::string back = r.scratch + "/back";
    const std::string batch = r.scratch + "/batch";
    putFile(batch, "get -r " + r.served.rel + "/tree " + back + "\n", kT0);
    std::string out;
    const int rc = testcommon::runTool(
        "sftp -b '" + batch + "' -i " + keys().dir +
            "/ed25519 -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
            "-o IdentitiesOnly=yes -P " + std::to_string(sftpSshd().port) + " pxtest@127.0.0.1 2>&1",
        nullptr, out, 60);
    ASSERT_EQ(0, rc) << out;
    EXPECT_EQ("", diffTrees(r.local, back));
    EXPECT_EQ(allFiles(), filesBelow(back));
}
