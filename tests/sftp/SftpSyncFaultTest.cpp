// Tree synchronisation against an asyncssh SFTPServer subclass that misbehaves on purpose:
// listed names that would lead outside the local root, a READ and a WRITE that fail in
// mid-file, and attribute records without times.
#include <gtest/gtest.h>

#include "SftpSyncPeers.h"

using namespace sftptest;

namespace {

typedef std::set<std::string> Names;

struct FaultRig {
    std::string scratch, root;
    FaultRig(const char *dir)
    {
        char t[] = "/tmp/sftpsyncf.XXXXXX";
        if (mkdtemp(t))
            scratch = t;
        root = syncPeer().root + "/" + dir;
        sshtest::sh("rm -rf '" + root + "'; mkdir -p '" + root + "'");
    }
    ~FaultRig()
    {
        if (!scratch.empty())
            sshtest::sh("rm -rf '" + scratch + "'");
        sshtest::sh("rm -rf '" + root + "'");
    }
};

bool login(Sftp &s, const char *user)
{
    return s.connect(syncPeer().port()) && s.password(user, "x") && s->InitializeSftp(nullptr);
}

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + seed) % 251);
    return s;
}

} // namespace

// "..", "../x", "a/b", "a\b" and "a<NUL>b" from the server never become local paths; "."
// and ".." (IncludeDotDirs) are not descended into.
TEST(SftpSyncFault, ServerNamesStayInsideTheLocalRoot)
{
    NEED_SYNC_PEER();
    FaultRig rig("names");
    putFile(rig.root + "/good.txt", "good", kT0);
    sshtest::sh("mkdir -p '" + rig.root + "/sub'");
    putFile(rig.root + "/sub/inner.txt", "inner", kT0);
    Sftp s;
    ASSERT_TRUE(login(s, "names")) << s.err();
    s->put_IncludeDotDirs(true);
    const std::string outer = rig.scratch + "/outer", local = outer + "/local";
    sshtest::sh("mkdir -p '" + local + "'");
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        X remote("/names"), l(local);
        ASSERT_TRUE(s->SyncTreeDownload(remote, l, mode, true, nullptr)) << s.err();
        EXPECT_EQ(Names({"good.txt", "sub/", "sub/inner.txt"}), syncedLines(*s.s));
        EXPECT_EQ(Names({"local/good.txt", "local/sub/inner.txt"}), filesBelow(outer));
        EXPECT_EQ(Names({"local", "local/sub"}), dirsBelow(outer));
        EXPECT_NE(std::string::npos, s.err().find("Passing over a remote entry whose name is not a plain file name."));
        EXPECT_FALSE(exists(rig.scratch + "/x"));
        EXPECT_FALSE(exists(outer + "/x"));
        sshtest::sh("rm -rf '" + local + "'/*");
    }
    // Mode 99 deletes nothing by those names either.
    X remote("/names"), l(local);
    putFile(local + "/good.txt", "good", kT0);
    s->put_SyncCreateAllLocalDirs(false);
    ASSERT_TRUE(s->SyncTreeDownload(remote, l, 99, false, nullptr)) << s.err();
    EXPECT_EQ(Names(), syncedLines(*s.s));
    EXPECT_TRUE(exists(rig.root + "/good.txt"));
}

// A READ that fails in mid-file: the partial local file is removed and the log names it; a
// later mode 2 run downloads the file whole.
TEST(SftpSyncFault, FailedDownloadLeavesNoPartialFile)
{
    NEED_SYNC_PEER();
    FaultRig rig("dl");
    const std::string big = pattern(100000, 3);
    putFile(rig.root + "/big.bin", big, kT0 + 50);
    putFile(rig.root + "/small.txt", "small", kT0);
    const std::string local = rig.scratch + "/local";
    // An older local copy: mode 2 takes the remote one as newer.
    putFile(local + "/big.bin", "old local copy", kT0);
    X remote("/dl"), l(local);
    {
        Sftp s;
        ASSERT_TRUE(login(s, "failread")) << s.err();
        EXPECT_FALSE(s->SyncTreeDownload(remote, l, 2, true, nullptr));
        EXPECT_FALSE(exists(local + "/big.bin")) << s.err();
        EXPECT_NE(std::string::npos, s.err().find("Removed the partly downloaded local file.")) << s.err();
        EXPECT_NE(std::string::npos, s.err().find(local + "/big.bin")) << s.err();
        EXPECT_EQ(0u, syncedLines(*s.s).count("big.bin"));
    }
    Sftp s;
    ASSERT_TRUE(login(s, "ok")) << s.err();
    ASSERT_TRUE(s->SyncTreeDownload(remote, l, 2, true, nullptr)) << s.err();
    EXPECT_EQ(1u, syncedLines(*s.s).count("big.bin"));
    EXPECT_TRUE(fileBytes(local + "/big.bin") == big);
    EXPECT_EQ("small", fileBytes(local + "/small.txt"));
}

// A WRITE answered NO_SPACE in mid-file: the partial remote file is removed (REMOVE on the
// same connection) and the log names it; a later mode 2 run uploads the file whole.
TEST(SftpSyncFault, FailedUploadLeavesNoPartialFile)
{
    NEED_SYNC_PEER();
    FaultRig rig("ul");
    const std::string big = pattern(100000, 5);
    const std::string local = rig.scratch + "/local";
    putFile(local + "/big.bin", big, kT0 + 50);
    putFile(local + "/small.txt", "small", kT0);
    X remote("/ul"), l(local);
    {
        Sftp s;
        ASSERT_TRUE(login(s, "failwrite")) << s.err();
        EXPECT_FALSE(s->SyncTreeUpload(l, remote, 2, true, nullptr));
        EXPECT_FALSE(exists(rig.root + "/big.bin")) << s.err();
        EXPECT_NE(std::string::npos, s.err().find("Removed the partly uploaded remote file.")) << s.err();
        EXPECT_NE(std::string::npos, s.err().find("/ul/big.bin")) << s.err();
        EXPECT_EQ(0u, syncedLines(*s.s).count("big.bin"));
    }
    Sftp s;
    ASSERT_TRUE(login(s, "ok")) << s.err();
    ASSERT_TRUE(s->SyncTreeUpload(l, remote, 2, true, nullptr)) << s.err();
    EXPECT_EQ(1u, syncedLines(*s.s).count("big.bin"));
    EXPECT_TRUE(fileBytes(rig.root + "/big.bin") == big);
    EXPECT_EQ(kT0 + 50, mtimeOf(rig.root + "/big.bin"));
}

// Entries without a modification time are not newer: modes 2, 3 and 6 leave the local file
// alone; with the times present mode 3 takes the newer remote file.
TEST(SftpSyncFault, EntryWithoutTimeIsNotNewer)
{
    NEED_SYNC_PEER();
    FaultRig rig("nt");
    putFile(rig.root + "/f.txt", "remote", kT0 + 1000);
    const std::string local = rig.scratch + "/local";
    putFile(local + "/f.txt", "LOCAL!", kT0);
    X remote("/nt"), l(local);
    {
        Sftp s;
        ASSERT_TRUE(login(s, "notimes")) << s.err();
        for (int mode : {2, 3, 6}) {
            SCOPED_TRACE(mode);
            ASSERT_TRUE(s->SyncTreeDownload(remote, l, mode, true, nullptr)) << s.err();
            EXPECT_EQ(Names(), syncedLines(*s.s));
            EXPECT_EQ("LOCAL!", fileBytes(local + "/f.txt"));
            EXPECT_EQ(kT0, mtimeOf(local + "/f.txt"));
        }
    }
    Sftp s;
    ASSERT_TRUE(login(s, "ok")) << s.err();
    ASSERT_TRUE(s->SyncTreeDownload(remote, l, 3, true, nullptr)) << s.err();
    EXPECT_EQ(Names({"f.txt"}), syncedLines(*s.s));
    EXPECT_EQ("remote", fileBytes(local + "/f.txt"));
}
