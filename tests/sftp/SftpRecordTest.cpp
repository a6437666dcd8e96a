// What ClsSFtp puts on the wire for OPEN, RENAME, REALPATH and SETSTAT, as a recording
// asyncssh SFTPServer at versions 3 to 6 receives it; owners, groups and 64-bit times at
// versions 4 and 6; the size-only cache record; four empty NAME replies.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "SftpPathPeers.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SFtpFileAttr.h"
#include "system/VelmoraSysTime.h"

using namespace sftptest;
using velmora::XString;

namespace {

#define REC(v, s)                                                                                                      \
    NEED_RECORDER();                                                                                                   \
    RecSession s(v);                                                                                                   \
    ASSERT_TRUE(s.ok) << s.c.err();

void touch(const std::string &name)
{
    std::ofstream(recordingPeer().root + "/" + name) << "hello";
}

struct OpenCase {
    const char *access, *disposition;
    unsigned v3Flags;         // pflags at versions 3 and 4
    unsigned access56, flags; // desired access and flags at 5 and 6
};

const OpenCase kOpenCases[] = {
    {"writeOnly", "createTruncate", 0x1A, 0x102, 0x1},
    {"readOnly", "openExisting", 0x1, 0x81, 0x2},
    {"readWrite", "openOrCreate appendData", 0xF, 0x183, 0xB},
    {"createNew", "readOnly", 0x29, 0x81, 0x0},          // arguments swapped
    {"readWrite", "appendDataAtomic", 0x3, 0x183, 0x10}, // not the whole word appendData
    {"readWrite", "truncateExisting", 0x13, 0x183, 0x4},
    {"readOnly", "openExisting textMode noFollow", 0x1, 0x81, 0x422},
    {"anything", "openOrCreate blockRead blockWrite deleteOnClose", 0xB, 0x183, 0x8C3},
};

bool has(const std::string &line, const std::string &what) { return line.find(what) != std::string::npos; }

} // namespace

TEST(SftpRecord, OpenAccessDispositionTable)
{
    for (int v = 3; v <= 6; ++v) {
        REC(v, s);
        int i = 0;
        for (const OpenCase &c : kOpenCases) {
            const std::string name = "open" + std::to_string(v) + "_" + std::to_string(i++);
            if (c.v3Flags == 0x1 || c.v3Flags == 0x13)
                touch(name);
            recordingPeer().clearLog();
            X p("/" + name), a(c.access), d(c.disposition), h;
            s.c->OpenFile(p, a, d, h, nullptr);
            if (v < 5 && has(c.disposition, "noFollow")) {
                EXPECT_NE(std::string::npos, s.c.err().find("noFollow ignored because SFTP protocol version is too old."));
            }
            std::vector<std::string> l = recordingPeer().lines();
            ASSERT_FALSE(l.empty()) << v << " " << c.disposition;
            if (v <= 4) {
                EXPECT_TRUE(has(l[0], "\"op\": \"open\"")) << l[0];
                EXPECT_TRUE(has(l[0], "\"pflags\": " + std::to_string(c.v3Flags) + ",")) << v << " " << l[0];
            } else {
                EXPECT_TRUE(has(l[0], "\"op\": \"open56\"")) << l[0];
                EXPECT_TRUE(has(l[0], "\"access\": " + std::to_string(c.access56) + ",")) << v << " " << l[0];
                EXPECT_TRUE(has(l[0], "\"flags\": " + std::to_string(c.flags) + ",")) << v << " " << l[0];
            }
            if (!h.isEmpty()) {
                EXPECT_TRUE(s.c->CloseHandle(h, nullptr));
            }
        }
        EXPECT_EQ(0, s.c->numOpenHandles());
    }
}

TEST(SftpRecord, RenameAtVersion5CarriesFlags)
{
    REC(5, s);
    touch("ren5a");
    X a("/ren5a"), b("/ren5b");
    ASSERT_TRUE(s.c->RenameFileOrDir(a, b, nullptr)) << s.c.err();
    struct stat st;
    EXPECT_EQ(0, stat((recordingPeer().root + "/ren5b").c_str(), &st));
    EXPECT_NE(0, stat((recordingPeer().root + "/ren5a").c_str(), &st));
}

TEST(SftpRecord, RealPathComposeOnlyAtVersion6)
{
    mkdir((recordingPeer().root + "/rp").c_str(), 0755);
    for (int v : {4, 5, 6}) {
        REC(v, s);
        recordingPeer().clearLog();
        X p("/rp"), c("sub"), out;
        ASSERT_TRUE(s.c->RealPath(p, c, out, nullptr)) << v << s.c.err();
        EXPECT_EQ(v == 6 ? "/rp/sub" : "/rp", std::string(out.getUtf8())) << v;
        EXPECT_TRUE(has(recordingPeer().last(), v == 6 ? "\"path\": \"/rp/sub\"" : "\"path\": \"/rp\"")) << v;
    }
}

TEST(SftpRecord, SetPermissionsAtVersion6)
{
    REC(6, s);
    touch("perm6");
    recordingPeer().clearLog();
    X p("/perm6");
    ASSERT_TRUE(s.c->SetPermissions(p, false, 0755, nullptr)) << s.c.err();
    const std::string l = recordingPeer().last();
    EXPECT_TRUE(has(l, "\"type\": 5,")) << l;
    EXPECT_TRUE(has(l, "\"perm\": 493,")) << l;
    EXPECT_TRUE(has(l, "\"owner\": null")) << l; // flags 0x4 alone
    EXPECT_TRUE(has(l, "\"mtime\": null")) << l;
    struct stat st;
    ASSERT_EQ(0, stat((recordingPeer().root + "/perm6").c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
}

TEST(SftpRecord, CreateTimeAtVersion6)
{
    REC(6, s);
    touch("crt6");
    recordingPeer().clearLog();
    X p("/crt6");
    velmora::VelmoraSysTime t;
    t.fromUnixTime64(false, 1234567890LL);
    s.c->SetCreateTime(p, false, t, nullptr);
    const std::string l = recordingPeer().last();
    EXPECT_TRUE(has(l, "\"crtime\": 1234567890}")) << l;
    EXPECT_TRUE(has(l, "\"mtime\": null")) << l;
    EXPECT_TRUE(has(l, "\"atime\": null")) << l;
}

TEST(SftpRecord, OwnerGroupAndTimesAtVersions4And6)
{
    touch("own");
    struct stat st;
    ASSERT_EQ(0, stat((recordingPeer().root + "/own").c_str(), &st));
    const std::string user = shOut("id -un " + std::to_string(st.st_uid)),
                      group = shOut("getent group " + std::to_string(st.st_gid) + " | cut -d: -f1");
    for (int v : {4, 6}) {
        REC(v, s);
        ASSERT_EQ(0, stat((recordingPeer().root + "/own").c_str(), &st));
        X p("/own"), o, g;
        ASSERT_TRUE(s.c->GetFileOwner(p, true, false, o, nullptr)) << s.c.err();
        ASSERT_TRUE(s.c->GetFileGroup(p, true, false, g, nullptr)) << s.c.err();
        EXPECT_EQ(user, o.getUtf8()) << v;
        EXPECT_EQ(group, g.getUtf8()) << v;
        s.c->put_UtcMode(true);
        velmora::VelmoraSysTime t;
        ASSERT_TRUE(s.c->GetFileLastModified(p, true, false, t, nullptr)) << s.c.err();
        EXPECT_EQ((long long)st.st_mtime, t.toUnixTime_gmt64()) << v;
        // Setting the modification time at 4 and later sends it alone.
        velmora::VelmoraSysTime nt;
        nt.fromUnixTime64(false, 1500000000LL + v);
        ASSERT_TRUE(s.c->SetLastModifiedTime(p, false, nt, nullptr)) << s.c.err();
        struct stat st2;
        ASSERT_EQ(0, stat((recordingPeer().root + "/own").c_str(), &st2));
        EXPECT_EQ(1500000000LL + v, (long long)st2.st_mtime);
        nt.fromUnixTime64(false, 1400000000LL + v);
        ASSERT_TRUE(s.c->SetLastAccessTime(p, false, nt, nullptr)) << s.c.err();
        ASSERT_EQ(0, stat((recordingPeer().root + "/own").c_str(), &st2));
        EXPECT_EQ(1400000000LL + v, (long long)st2.st_atime);
        EXPECT_EQ(1500000000LL + v, (long long)st2.st_mtime);
    }
}

TEST(SftpRecord, SizeOnlyRecordAnswersOnlySizeQueries)
{
    REC(4, s);
    touch("sizeonly");
    s.c->put_EnableCache(true);
    X p("/sizeonly");
    velmora::SocketParams sp(nullptr);
    bool owned = true;
    velmora::SFtpFileAttr *a = s.c->fetchAttributes(false, p, true, false, true, owned, sp, *s.c->getLogBase());
    ASSERT_NE(nullptr, a);
    EXPECT_FALSE(owned);
    EXPECT_EQ(5, a->m_size);
    s.c->put_UtcMode(true);
    velmora::VelmoraSysTime t;
    ASSERT_TRUE(s.c->GetFileLastModified(p, true, false, t, nullptr)) << s.c.err();
    EXPECT_EQ(std::string::npos, s.c.err().find("Using cached file information."));
    EXPECT_GT(t.m_year, 2000);
    // The full record now answers from the cache.
    ASSERT_TRUE(s.c->GetFileLastModified(p, true, false, t, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("Using cached file information."));
}

TEST(SftpRecord, FourEmptyNameRepliesEndTheListing)
{
    NEED_RECORDER();
    Sftp c;
    ASSERT_TRUE(c.connect(recordingPeer().p->port) && c.password("emptynames", "x") && c->InitializeSftp(nullptr))
        << c.err();
    X d("/x"), h;
    ASSERT_TRUE(c->OpenDir(d, h, nullptr)) << c.err();
    velmora::ClsSFtpDir *dir = c->ReadDir(h, nullptr);
    ASSERT_NE(nullptr, dir) << c.err();
    EXPECT_EQ(2, dir->get_NumFilesAndDirs());
    XString n;
    EXPECT_TRUE(dir->GetFilename(1, n));
    EXPECT_STREQ("b.txt", n.getUtf8());
    dir->get_OriginalPath(n);
    EXPECT_STREQ("/x", n.getUtf8());
    dir->deleteSelf();
}

namespace {

std::vector<std::string> removesOf(int port, const std::vector<std::string> &paths)
{
    Sftp c;
    std::vector<std::string> got;
    if (!(c.connect(port) && c.password("remove", "x") && c->InitializeSftp(nullptr)))
        return {"<no session>"};
    for (const std::string &p : paths) {
        recordingPeer().clearLog();
        X x(p);
        EXPECT_FALSE(c->RemoveFile(x, nullptr));
        std::string all;
        for (const std::string &l : recordingPeer().lines()) {
            const size_t a = l.find("\"path\": \"") + 9;
            all += (all.empty() ? "" : " ") + l.substr(a, l.find('"', a) - a);
        }
        got.push_back(all);
    }
    return got;
}

} // namespace

// A retried remove may respell a path but never name another file.
TEST(SftpRecord, RemoveRetriesKeepTheSameFile)
{
    NEED_RECORDER();
    EXPECT_EQ((std::vector<std::string>{"/x", "x ./x", "./x", "/a/b"}),
              removesOf(recordingPeer().p->port, {"/x", "x", "./x", "/a/b"}));
    // GlobalScape: backslashes become slashes; no "/" is put before a relative path.
    EXPECT_EQ((std::vector<std::string>{"a\\\\b a/b", "x", "\\\\r /r"}),
              removesOf(recordingPeer().gsPort, {"a\\b", "x", "\\r"}));
}

#include "SftpNameFuzzChecks.h"
#include "common/FuzzReplay.h"

// The listing fuzz seeds through the target's check, then deterministic mutations of them.
TEST(SftpListingFuzz, SeedsAndMutations)
{
    vmtest::replayFuzzSeeds("sftpname", vmfuzz::checkSftpNameInput, 5000, 103);
}
