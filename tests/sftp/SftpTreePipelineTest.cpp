// Tree transfers of many small files against OpenSSH's internal-sftp: the trees arrive byte
// for byte with their times, SyncedFiles lists the same lines in the same order as a run that
// waits for each reply, the requests sent per file stay few (no STAT per file in mode 0, no
// READ past the end of a small file but the one that finds it), and a failing file in the
// middle of a run is reported as before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "SftpSyncPeers.h"

using namespace sftptest;

namespace {

// The sizes the tree's files cycle through: empty, one byte, one READ exactly, one byte past
// it, and several READs.
const unsigned int kSizes[] = {0, 1, 4096, 4097, 70000};

std::string bytesFor(unsigned int i, unsigned int size)
{
    std::string s(size, '\0');
    unsigned int x = i * 2654435761u + 12345;
    for (unsigned int k = 0; k < size; ++k) {
        x = x * 1103515245u + 12345;
        s[k] = (char)(x >> 16);
    }
    return s;
}

// n files below dir in nested directories (d0/, d0/e1/, ...), with distinct times.
std::vector<std::string> makeTree(const std::string &dir, unsigned int n)
{
    std::vector<std::string> rel;
    for (unsigned int i = 0; i < n; ++i) {
        std::string p;
        if (i % 3 == 1)
            p = "d" + std::to_string(i % 4) + "/";
        else if (i % 3 == 2)
            p = "d" + std::to_string(i % 4) + "/e" + std::to_string(i % 5) + "/";
        p += "f" + std::to_string(i) + ".bin";
        putFile(dir + "/" + p, bytesFor(i, kSizes[i % 5]), kT0 + (long long)i * 7);
        rel.push_back(p);
    }
    return rel;
}

// Session-log lines that name a request sent ("SFTP> Sending SSH_FXP_STAT").
size_t countSent(const std::string &log, const std::string &name)
{
    const std::string needle = "SFTP> Sending " + name + "\r";
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++n;
    return n;
}

// The remote tree below remote equals the local one: same files, bytes and mtimes.
void expectSameTree(const std::string &a, const std::string &b, const std::vector<std::string> &rel)
{
    EXPECT_EQ(filesBelow(a), filesBelow(b));
    for (const std::string &p : rel) {
        EXPECT_EQ(fileBytes(a + "/" + p), fileBytes(b + "/" + p)) << p;
        EXPECT_EQ(mtimeOf(a + "/" + p), mtimeOf(b + "/" + p)) << p;
    }
}

// The READs of a download's session log: with OpenSSH's 4-byte handles a READ is 29 bytes,
// and READs go out alone or several framed into one channel message. Nothing else a tree
// download sends here has a multiple of 29 bytes (FSTAT, READDIR and CLOSE are 17, OPEN and
// OPENDIR carry the paths of this test, 46 to 72 bytes).
size_t countReads(const std::string &log)
{
    size_t n = 0;
    std::istringstream in(log);
    const std::string mark = " numBytes=";
    for (std::string l; std::getline(in, l);) {
        const size_t at = l.find(mark);
        if (l.rfind("TRAN> CHANNEL_DATA:", 0) != 0 || at == std::string::npos)
            continue;
        const long bytes = atol(l.c_str() + at + mark.size());
        if (bytes > 0 && bytes % 29 == 0)
            n += (size_t)(bytes / 29);
    }
    return n;
}

TEST(SftpTreePipeline, ManySmallFilesBothWays)
{
    SYNC_RIG(r);
    const std::vector<std::string> rel = makeTree(r.local, 300);
    sshtest::sh("mkdir -p '" + r.remote + "'");
    ServedDir::chownToPxtest(r.served.abs);
    for (bool preserve : {false, true}) {
        SCOPED_TRACE(preserve ? "PreserveDate" : "no PreserveDate");
        sshtest::sh("rm -rf '" + r.remote + "'/*");
        r.c->put_PreserveDate(preserve);
        r.c->ClearSessionLog();
        ASSERT_TRUE(r.up(0)) << r.c.err();
        const std::string upLog = r.c.sessionLog();
        // Mode 0 uploads everything: no STAT per file.
        EXPECT_EQ(countSent(upLog, "SSH_FXP_STAT"), 0u);
        EXPECT_EQ(countSent(upLog, "SSH_FXP_OPEN"), 300u);
        EXPECT_EQ(countSent(upLog, "SSH_FXP_CLOSE"), 301u); // and the base directory's
        expectSameTree(r.local, r.remote, rel);
        const std::vector<std::string> piped = syncedInOrder(*r.c.s);

        // The same run with each WRITE waiting for its reply lists the same lines in order.
        sshtest::sh("rm -rf '" + r.remote + "'/*");
        X wait("NoUploadPreSend");
        r.c->put_SyncDirectives(wait);
        ASSERT_TRUE(r.up(0)) << r.c.err();
        X none("");
        r.c->put_SyncDirectives(none);
        EXPECT_EQ(syncedInOrder(*r.c.s), piped);
        EXPECT_EQ(piped.size(), 300u + 24u); // the files, d0..d3 and 20 d*/e* below them
        expectSameTree(r.local, r.remote, rel);
    }

    // And back: every file read to its end, no READ past it but the one that finds the end.
    const std::string back = r.scratch + "/back";
    X rb(r.remote), lb(back);
    r.c->put_PreserveDate(true);
    r.c->ClearSessionLog();
    ASSERT_TRUE(r.c->SyncTreeDownload(rb, lb, 0, true, nullptr)) << r.c.err();
    expectSameTree(r.local, back, rel);
    // The served sshd is OpenSSH: READs of kOpenSshReadSize.
    const unsigned int readSize = velmora::ClsSFtp::kOpenSshReadSize;
    size_t expectedReads = 0;
    for (unsigned int i = 0; i < 300; ++i)
        expectedReads += (kSizes[i % 5] + readSize - 1) / readSize + 1;
    EXPECT_EQ(countReads(r.c.sessionLog()), expectedReads);
}

// A remote directory the server may not write in, in the middle of the tree: the run stops
// at its first file with the same lines and SyncedFiles as a run that waits for each reply.
TEST(SftpTreePipeline, FailingFileInTheMiddle)
{
    SYNC_RIG(r);
    makeTree(r.local, 60);
    std::vector<std::string> lines[2];
    std::string logs[2];
    for (int run = 0; run < 2; ++run) {
        sshtest::sh("rm -rf '" + r.remote + "'; mkdir -p '" + r.remote + "/d2'");
        ServedDir::chownToPxtest(r.served.abs);
        sshtest::sh("chmod 555 '" + r.remote + "/d2'");
        X directives(run == 0 ? "" : "NoUploadPreSend");
        r.c->put_SyncDirectives(directives);
        EXPECT_FALSE(r.up(0));
        lines[run] = syncedInOrder(*r.c.s);
        logs[run] = r.c.err();
        EXPECT_NE(logs[run].find("Failed to upload file."), std::string::npos) << logs[run];
        EXPECT_NE(logs[run].find("localPath: " + r.local + "/d2/f10.bin"), std::string::npos) << logs[run];
        EXPECT_NE(logs[run].find("SSH_FX_PERMISSION_DENIED"), std::string::npos) << logs[run];
        sshtest::sh("chmod 755 '" + r.remote + "/d2'");
    }
    EXPECT_EQ(lines[0], lines[1]);
    // The files before the failing one are reported, the failing one and those after not.
    EXPECT_FALSE(lines[0].empty());
    for (const std::string &l : lines[0])
        EXPECT_EQ(l.find("d2/"), std::string::npos) << l;
    // The session still works after the failure.
    sshtest::sh("rm -rf '" + r.remote + "'; mkdir -p '" + r.remote + "'");
    ServedDir::chownToPxtest(r.served.abs);
    X none("");
    r.c->put_SyncDirectives(none);
    EXPECT_TRUE(r.up(0)) << r.c.err();
}

// A remote file the server may not read, in the middle of a directory: the download stops at
// it with the same lines and SyncedFiles as a run that waits for each reply, and leaves no
// local copy of it.
TEST(SftpTreePipeline, FailingDownloadInTheMiddle)
{
    SYNC_RIG(r);
    makeTree(r.remote, 60);
    ServedDir::chownToPxtest(r.served.abs);
    const std::string bad = r.remote + "/d3/f7.bin";
    sshtest::sh("chown root: '" + bad + "' && chmod 600 '" + bad + "'");
    std::vector<std::string> lines[2];
    for (int run = 0; run < 2; ++run) {
        sshtest::sh("rm -rf '" + r.local + "'");
        X directives(run == 0 ? "" : "NoUploadPreSend");
        r.c->put_SyncDirectives(directives);
        EXPECT_FALSE(r.down(0));
        lines[run] = syncedInOrder(*r.c.s);
        const std::string log = r.c.err();
        EXPECT_NE(log.find("Failed to download file."), std::string::npos) << log;
        EXPECT_NE(log.find("remotePath: " + bad), std::string::npos) << log;
        EXPECT_FALSE(exists(r.local + "/d3/f7.bin"));
        for (const std::string &l : lines[run]) {
            if (l.find('/') == std::string::npos || l.back() == '/')
                continue;
            EXPECT_EQ(fileBytes(r.local + "/" + l), fileBytes(r.remote + "/" + l)) << l;
        }
    }
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_FALSE(lines[0].empty());
    // The session still works.
    sshtest::sh("rm -f '" + bad + "'; rm -rf '" + r.local + "'");
    X none("");
    r.c->put_SyncDirectives(none);
    EXPECT_TRUE(r.down(0)) << r.c.err();
}

} // namespace
