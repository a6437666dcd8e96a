// Path operations, attribute queries and changes, the attribute cache and directory listings
// against OpenSSH's sshd (protocol version 3), checked with stat, readlink and inode numbers
// of the served files in pxtest's home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "SftpPathPeers.h"
#include "api/ClsDateTime.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"
#include "system/VelmoraSysTime.h"

using namespace sftptest;
using velmora::XString;

namespace {

// Adds direct looks at the served files, past the SFTP client, so a result is not confirmed by the
// code that produced it. The SESSION macro declares its variable with this type name.
struct Session : ServedSession {
    // Asks the stat tool with the given format. Without -L a symbolic link is reported as itself,
    // and shOut has already cut the newline, so results compare directly with plain strings.
    std::string statc(const std::string &fmt, const std::string &name) const
    {
        return shOut("stat -c '" + fmt + "' '" + d.path(name) + "'");
    }
    // lstat does not follow links, so a link counts as present even when its target is gone.
    bool exists(const std::string &name) const
    {
        struct stat st;
        return lstat(d.path(name).c_str(), &st) == 0;
    }
    ino_t inode(const std::string &name) const
    {
        struct stat st;
        // Gives 0 when the name is missing, which differs from the inode of a file that exists, so
        // a comparison with one fails as it should.
        return lstat(d.path(name).c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

// TZ pinned to a zone away from UTC for the scope.
struct PinnedZone {
    std::string old;
    bool had;
    PinnedZone()
    {
        const char *t = getenv("TZ");
        had = t != nullptr;
        // The text is copied because setenv may invalidate the pointer that getenv returned. The
        // flag tells an unset TZ from an empty one, which mean different things to the C library.
        if (t)
            old = t;
        setenv("TZ", "Asia/Kolkata", 1);
        // Makes the C library read the changed variable now; localtime_r is not required to do so
        // by itself.
        tzset();
    }
    ~PinnedZone()
    {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// Reads the names in the list's current order, so the sorting test can compare the outcome of Sort
// directly.
std::vector<std::string> names(velmora::ClsSFtpDir *dir)
{
    std::vector<std::string> v;
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        XString n;
        dir->GetFilename(i, n);
        v.push_back(n.getUtf8());
    }
    return v;
}

// Opens, reads and closes one served directory under the session's current filter settings. A
// failure comes back as a one-entry marker list, so it cannot pass for an empty directory. The
// order is whatever the read gave; callers sort before comparing.
std::vector<std::string> listing(Session &s, const std::string &dir)
{
    X d(s.d.path(dir)), h;
    velmora::ClsSFtpDir *r = nullptr;
    std::vector<std::string> v;
    if (!s.c->OpenDir(d, h, nullptr))
        return {"<opendir failed>"};
    r = s.c->ReadDir(h, nullptr);
    // Closed before the result is checked, so a failed read does not leave the handle open on the
    // server.
    s.c->CloseHandle(h, nullptr);
    if (!r)
        return {"<readdir failed>"};
    v = names(r);
    // The caller owns the list object returned by ReadDir, and the names have been copied out by
    // now.
    r->deleteSelf();
    return v;
}

// Splits the output of ls into lines. shOut strips the final newline, so the last name has no
// terminator and ends the loop: "a\nb" gives "a" up to the newline, then "b" with no newline
// found. Empty output gives an empty list.
std::vector<std::string> lsA(const std::string &dir)
{
    std::vector<std::string> v;
    std::string out = shOut("ls -a '" + dir + "'");
    size_t at = 0;
    while (at <= out.size() && !out.empty()) {
        size_t e = out.find('\n', at);
        v.push_back(out.substr(at, e == std::string::npos ? std::string::npos : e - at));
        if (e == std::string::npos)
            break;
        at = e + 1;
    }
    return v;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(SftpPaths, CreateRenameRemove)
{
    SESSION(s);
    X sub = s.p("sub"), sub2 = s.p("sub2");
    ASSERT_TRUE(s.c->CreateDir(sub, nullptr)) << s.c.err();
    EXPECT_EQ("directory", s.statc("%F", "sub"));
    // The inode is kept to show below that the directory was moved, not created again under the
    // new name.
    const ino_t ino = s.inode("sub");
    ASSERT_TRUE(s.c->RenameFileOrDir(sub, sub2, nullptr)) << s.c.err();
    EXPECT_FALSE(s.exists("sub"));
    EXPECT_EQ(ino, s.inode("sub2"));
    EXPECT_FALSE(s.c->CreateDir(sub2, nullptr));
    ASSERT_TRUE(s.c->RemoveDir(sub2, nullptr)) << s.c.err();
    EXPECT_FALSE(s.exists("sub2"));
    s.d.as("echo hi > f");
    X f = s.p("f");
    ASSERT_TRUE(s.c->RemoveFile(f, nullptr)) << s.c.err();
    EXPECT_FALSE(s.exists("f"));
    // The same call succeeded two lines up; now the server's refusal must come back as false.
    EXPECT_FALSE(s.c->RemoveFile(f, nullptr));
}

TEST(SftpPaths, LinksReadLinkRealPath)
{
    SESSION(s);
    s.d.as("echo x > t");
    // The target is a bare relative name and must be stored as written. OpenSSH reads the two
    // SYMLINK paths in the opposite order to the protocol draft, so readlink on "l" also proves
    // that they were sent the way this server expects.
    X target("t"), link = s.p("l");
    ASSERT_TRUE(s.c->SymLink(target, link, nullptr)) << s.c.err();
    EXPECT_EQ("t", shOut("readlink '" + s.d.path("l") + "'"));
    X out;
    ASSERT_TRUE(s.c->ReadLink(link, out, nullptr)) << s.c.err();
    EXPECT_STREQ("t", out.getUtf8());
    ASSERT_TRUE(s.c->hasExtension("hardlink@openssh.com"));
    X t = s.p("t"), h = s.p("h");
    ASSERT_TRUE(s.c->HardLink(t, h, nullptr)) << s.c.err();
    // Equal inodes and a link count of 2 show a second name for the same file; a copy would have
    // its own inode and leave the count at 1.
    EXPECT_EQ(s.inode("t"), s.inode("h"));
    EXPECT_EQ("2", s.statc("%h", "t"));
    // "." resolves against the login directory, which is pxtest's home. The second path is left
    // empty.
    X dot("."), none, abs;
    ASSERT_TRUE(s.c->RealPath(dot, none, abs, nullptr)) << s.c.err();
    EXPECT_STREQ("/home/pxtest", abs.getUtf8());
    // Here "t" is a regular file, so the system's own lookup would refuse "t/..". The expected
    // answer comes from cancelling "t" against "..", leaving the directory followed by "h".
    X rel(s.d.rel + "/t/../h");
    ASSERT_TRUE(s.c->RealPath(rel, none, abs, nullptr)) << s.c.err();
    EXPECT_EQ(s.d.path("h"), abs.getUtf8());
}

TEST(SftpPaths, OpenFsyncClose)
{
    SESSION(s);
    // The handle h is filled in by OpenFile and stays in the client's table until CloseHandle,
    // which the counts of open handles follow.
    X w = s.p("w"), a("writeOnly"), d("createTruncate"), h;
    ASSERT_TRUE(s.c->OpenFile(w, a, d, h, nullptr)) << s.c.err();
    EXPECT_EQ(1, s.c->numOpenHandles());
    EXPECT_TRUE(s.exists("w"));
    ASSERT_TRUE(s.c->hasExtension("fsync@openssh.com"));
    EXPECT_TRUE(s.c->Fsync(h, nullptr)) << s.c.err();
    // CLOSE sent behind the object's back: the server forgets the handle, the table keeps it.
    velmora::DataBuffer payload;
    // The flag marks h as a handle, not a path.
    s.c->packHandleOrFilename(h, true, payload);
    velmora::SocketParams sp(nullptr);
    unsigned int id = 0;
    ASSERT_TRUE(s.c->sendFxpPacket(false, velmora::kFxpClose, payload, id, sp, *s.c->getLogBase()));
    // The reply must be read here, matched by the id that the send filled in. Left unread, it
    // would still be waiting in the stream when CloseHandle looks for its own answer.
    ASSERT_TRUE(s.c->readStatusResponse("FXP_CLOSE", id, false, sp, *s.c->getLogBase()));
    EXPECT_EQ(1, s.c->numOpenHandles());
    // Closing it now fails on the server, and the entry still goes.
    EXPECT_FALSE(s.c->CloseHandle(h, nullptr));
    EXPECT_EQ(0, s.c->numOpenHandles());
    X empty;
    EXPECT_FALSE(s.c->CloseHandle(empty, nullptr));
    // An empty handle is turned down with a message of its own, so the caller can tell it from a
    // refusal by the server.
    EXPECT_NE(std::string::npos, s.c.err().find("handle is empty."));
}

TEST(SftpPaths, AbsolutePathIsNeverRetriedAsRelative)
{
    SESSION(s);
    const std::string name = "sftp103x-" + std::to_string(getpid());
    // The file lies in the home directory while the path asked for is "/" plus the same name,
    // directly under the root. Dropping the slash would hit this file, so it serves as bait. The
    // process id keeps parallel runs apart.
    const std::string home = "/home/pxtest/" + name;
    sshtest::sh("echo keep > '" + home + "' && chown pxtest: '" + home + "'");
    X abs("/" + name), ro("readOnly"), oe("openExisting"), h;
    EXPECT_FALSE(s.c->OpenFile(abs, ro, oe, h, nullptr));
    EXPECT_TRUE(h.isEmpty());
    // The log text shows that no second spelling was even tried, not just that none succeeded.
    EXPECT_EQ(std::string::npos, s.c.err().find("retryFilepath"));
    EXPECT_FALSE(s.c->RemoveFile(abs, nullptr));
    // Unchanged content proves that neither the open nor the removal reached the file in the home
    // directory.
    EXPECT_EQ("keep", shOut("cat '" + home + "'"));
    // A relative path may be respelled with "./" and still names the same file.
    X rel(name);
    EXPECT_TRUE(s.c->OpenFile(rel, ro, oe, h, nullptr)) << s.c.err();
    EXPECT_TRUE(s.c->CloseHandle(h, nullptr));
    EXPECT_TRUE(s.c->RemoveFile(rel, nullptr));
    // The removal is part of the check and also the cleanup, as this file lies outside the served
    // directory that the session deletes.
    EXPECT_NE(0, access(home.c_str(), F_OK));
}

TEST(SftpPaths, FileExistsAndSizes)
{
    SESSION(s);
    // truncate makes a sparse file, so a size beyond 32 bits costs almost no disk space.
    s.d.as("echo hello > f && mkdir dd && ln -s f l && truncate -s 3000000000 big");
    X f = s.p("f"), dd = s.p("dd"), l = s.p("l"), missing = s.p("missing"), big = s.p("big");
    // The results asked for here are 0 for missing, 1 for a regular file, 2 for a directory and 3
    // for a symbolic link. The flag decides whether a link is followed: "l" gives 3 without it and
    // 1, its target's kind, with it.
    EXPECT_EQ(0, s.c->FileExists(missing, true, nullptr));
    EXPECT_EQ(1, s.c->FileExists(f, true, nullptr));
    EXPECT_EQ(2, s.c->FileExists(dd, true, nullptr));
    EXPECT_EQ(3, s.c->FileExists(l, false, nullptr));
    EXPECT_EQ(1, s.c->FileExists(l, true, nullptr));
    EXPECT_EQ(6, s.c->GetFileSize64(f, true, false, nullptr));
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so this getter reports
    // failure instead of a wrapped number.
    EXPECT_EQ(-1, s.c->GetFileSize32(big, true, false, nullptr));
    XString txt;
    EXPECT_TRUE(s.c->GetFileSizeStr(big, true, false, txt, nullptr));
    EXPECT_EQ(s.statc("%s", "big"), txt.getUtf8());
    EXPECT_STREQ("3000000000", txt.getUtf8());
    EXPECT_EQ(3000000000LL, s.c->GetFileSize64(big, true, false, nullptr));
    EXPECT_FALSE(s.c->GetFileSizeStr(missing, true, false, txt, nullptr));
    // On failure the text is overwritten as well, so the size of "big" from the earlier call does
    // not linger.
    EXPECT_STREQ("-1", txt.getUtf8());
    s.c->Disconnect();
    // Without a connection the answer is -1, not 0, so that "cannot tell" is not taken for "does
    // not exist".
    EXPECT_EQ(-1, s.c->FileExists(f, true, nullptr));
}

TEST(SftpPaths, TimesPermissionsIdsAgainstStat)
{
    // Declared before the session, so the zone is in force for all of the session's work and is
    // restored after the session has gone.
    PinnedZone zone;
    SESSION(s);
    // The two touch calls set different access and modification times, so a getter that returns
    // the wrong one of the pair is caught.
    s.d.as("echo hi > f && chmod 640 f && touch -a -d @1600000000 f && touch -m -d @1610000000 f");
    X f = s.p("f");
    const long long mt = std::atoll(s.statc("%Y", "f").c_str()), at = std::atoll(s.statc("%X", "f").c_str());
    // Checks the preparation itself; if touch had not worked, the comparisons below would say
    // little.
    ASSERT_EQ(1610000000LL, mt);
    velmora::VelmoraSysTime t;
    s.c->put_UtcMode(true);
    ASSERT_TRUE(s.c->GetFileLastModified(f, true, false, t, nullptr)) << s.c.err();
    EXPECT_EQ(mt, t.toUnixTime_gmt64());
    ASSERT_TRUE(s.c->GetFileLastAccess(f, true, false, t, nullptr));
    EXPECT_EQ(at, t.toUnixTime_gmt64());
    s.c->put_UtcMode(false);
    ASSERT_TRUE(s.c->GetFileLastModified(f, true, false, t, nullptr));
    struct tm lt;
    const time_t mtt = (time_t)mt;
    // The C library's conversion is the reference. 1610000000 is 06:13:20 UTC on 7 January 2021,
    // which becomes 11:43:20 in the pinned zone.
    localtime_r(&mtt, &lt);
    EXPECT_EQ(lt.tm_hour, t.m_hour);
    EXPECT_EQ(lt.tm_min, t.m_minute);
    EXPECT_EQ(lt.tm_mday, t.m_day);
    EXPECT_TRUE(t.m_isLocal);
    XString str;
    ASSERT_TRUE(s.c->GetFileLastModifiedStr(f, true, false, str, nullptr));
    EXPECT_NE(std::string::npos, std::string(str.getUtf8()).find("+0530")) << str.getUtf8();
    // Version 3 carries no create time: the getter fails instead of answering 1970.
    EXPECT_FALSE(s.c->GetFileCreateTime(f, true, false, t, nullptr));
    // Nor an object for it: null, LastMethodSuccess false.
    EXPECT_EQ(nullptr, s.c->GetFileCreateDt(f, true, false, nullptr));
    EXPECT_FALSE(s.c->get_LastMethodSuccess());
    // stat prints octal digits, hence base 8. The mask removes the file type bits that the
    // protocol's permissions field also carries.
    EXPECT_EQ(std::strtol(s.statc("%a", "f").c_str(), nullptr, 8),
              s.c->GetFilePermissions(f, true, false, nullptr) & 07777);
    XString o, g;
    ASSERT_TRUE(s.c->GetFileOwner(f, true, false, o, nullptr));
    ASSERT_TRUE(s.c->GetFileGroup(f, true, false, g, nullptr));
    // Version 3 sends numeric ids and no names, so the owner and group texts are compared with the
    // numbers from stat.
    EXPECT_EQ(s.statc("%u", "f"), o.getUtf8());
    EXPECT_EQ(s.statc("%g", "f"), g.getUtf8());
}

TEST(SftpPaths, SettersAtVersion3)
{
    SESSION(s);
    s.d.as("echo hi > f && touch -a -d @1600000000 f && touch -m -d @1610000000 f");
    X f = s.p("f");
    velmora::VelmoraSysTime t;
    t.fromUnixTime64(false, 1620000000LL);
    ASSERT_TRUE(s.c->SetLastAccessTime(f, false, t, nullptr)) << s.c.err();
    // Version 3 sends both times together under one attribute flag, so setting one means sending
    // the other's present value with it. The second number shows that it survived.
    EXPECT_EQ("1620000000 1610000000", s.statc("%X %Y", "f"));
    t.fromUnixTime64(false, 1630000000LL);
    ASSERT_TRUE(s.c->SetLastModifiedTime(f, false, t, nullptr)) << s.c.err();
    EXPECT_EQ("1620000000 1630000000", s.statc("%X %Y", "f"));
    // A local calendar value names the same instant.
    t.fromUnixTime64(false, 1640000000LL);
    // Changes the calendar fields to local time. If they were sent without converting back, the
    // file would be off by the zone's offset.
    t.toLocalSysTime();
    ASSERT_TRUE(s.c->SetLastModifiedTime(f, false, t, nullptr)) << s.c.err();
    EXPECT_EQ("1640000000", s.statc("%Y", "f"));
    X rfc("Tue, 15 Nov 1994 08:12:31 GMT");
    ASSERT_TRUE(s.c->SetLastAccessTimeStr(f, false, rfc, nullptr)) << s.c.err();
    // 784887151 is the given date in seconds since 1970. The modification time is still the one
    // set just before.
    EXPECT_EQ("784887151 1640000000", s.statc("%X %Y", "f"));
    X bad("not a date");
    EXPECT_FALSE(s.c->SetLastAccessTimeStr(f, false, bad, nullptr));

    EXPECT_FALSE(s.c->SetCreateTime(f, false, t, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("not supported by SFTP protocol version 3"));
    // These are names, which version 3 cannot carry. The decimal ids used next are accepted, and
    // as they are the file's present ids, the change needs no special rights.
    X on("pxtest"), gn("pxtest");
    EXPECT_FALSE(s.c->SetOwnerAndGroup(f, false, on, gn, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("not supported by SFTP protocol version 3"));
    X uid(s.statc("%u", "f")), gid(s.statc("%g", "f"));
    EXPECT_TRUE(s.c->SetOwnerAndGroup(f, false, uid, gid, nullptr)) << s.c.err();

    ASSERT_TRUE(s.c->SetPermissions(f, false, 0600, nullptr)) << s.c.err();
    EXPECT_EQ("600", s.statc("%a", "f"));

    // CopyFileAttr: a local file's times.
    const std::string local = s.d.path("local");
    sshtest::sh("echo l > '" + local + "'");
    // The access time comes first in this struct, then the modification time, the same order as %X
    // %Y below.
    struct utimbuf ub = {1550000000, 1560000000};
    ASSERT_EQ(0, utime(local.c_str(), &ub));
    X lp(local);
    ASSERT_TRUE(s.c->CopyFileAttr(lp, f, false, nullptr)) << s.c.err();
    EXPECT_EQ("1550000000 1560000000", s.statc("%X %Y", "f"));
    // By handle.
    X ro("readOnly"), oe("openExisting"), h;
    // Opening without reading leaves the access time alone, so 1550000000 can still be expected
    // after the change by handle.
    ASSERT_TRUE(s.c->OpenFile(f, ro, oe, h, nullptr));
    t.fromUnixTime64(false, 1570000000LL);
    ASSERT_TRUE(s.c->SetLastModifiedTime(h, true, t, nullptr)) << s.c.err();
    EXPECT_EQ("1550000000 1570000000", s.statc("%X %Y", "f"));
    s.c->CloseHandle(h, nullptr);
}

TEST(SftpPaths, CacheHitsRingAndInvalidation)
{
    SESSION(s);
    // The dollar signs are escaped because the command sits in double quotes for an outer shell,
    // which would otherwise replace $i with nothing before the inner shell runs the loop.
    s.d.as("echo hello > f && echo x > g && for i in \\$(seq 1 21); do echo \\$i > r\\$i; done");
    s.c->put_EnableCache(true);
    X f = s.p("f"), g = s.p("g"), g2 = s.p("g2");
    EXPECT_EQ(6, s.c->GetFileSize64(f, true, false, nullptr));
    // The first query has to go to the server and fills the record; the identical second one is
    // answered from it. The log text tells the two apart, as the size is 6 either way.
    EXPECT_EQ(std::string::npos, s.c.err().find("Using cached file information."));
    EXPECT_EQ(6, s.c->GetFileSize64(f, true, false, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("Using cached file information."));
    // The follow flag is part of the key.
    EXPECT_EQ(1, s.c->FileExists(f, false, nullptr));
    EXPECT_EQ(std::string::npos, s.c.err().find("Using cached file information."));
    // SETSTAT drops the record.
    EXPECT_EQ(0644, s.c->GetFilePermissions(f, true, false, nullptr) & 0777);
    ASSERT_TRUE(s.c->SetPermissions(f, false, 0600, nullptr));
    // A record that outlived the change would still answer 0644 here.
    EXPECT_EQ(0600, s.c->GetFilePermissions(f, true, false, nullptr) & 0777);
    // Remove drops it.
    ASSERT_TRUE(s.c->RemoveFile(f, nullptr));
    EXPECT_EQ(0, s.c->FileExists(f, true, nullptr));
    // Rename drops both names.
    EXPECT_EQ(1, s.c->FileExists(g, true, nullptr));
    ASSERT_TRUE(s.c->RenameFileOrDir(g, g2, nullptr));
    EXPECT_EQ(0, s.c->FileExists(g, true, nullptr));
    EXPECT_EQ(1, s.c->FileExists(g2, true, nullptr));
    // Ring of 20: after 20 more paths the first record is gone, the newest are there.
    s.c->ClearCache();
    for (int i = 1; i <= 21; ++i) {
        X r = s.p("r" + std::to_string(i));
        EXPECT_EQ(1, s.c->FileExists(r, true, nullptr));
    }
    X r1 = s.p("r1"), r21 = s.p("r21"), r3 = s.p("r3");
    EXPECT_EQ(1, s.c->FileExists(r21, true, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("Using cached file information."));
    EXPECT_EQ(1, s.c->FileExists(r3, true, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("Using cached file information."));
    // r1 is asked for last because a miss stores a new record and pushes out another, which could
    // disturb the checks for hits.
    EXPECT_EQ(1, s.c->FileExists(r1, true, nullptr));
    EXPECT_EQ(std::string::npos, s.c.err().find("Using cached file information."));
    // Handles are never cached.
    X ro("readOnly"), oe("openExisting"), h;
    // The path r3 is still cached at this point, so a query by handle that wrongly used the cache
    // would have something to find. Both queries must go out as FSTAT; the size 2 is the digit and
    // its newline.
    ASSERT_TRUE(s.c->OpenFile(r3, ro, oe, h, nullptr));
    EXPECT_EQ(2, s.c->GetFileSize64(h, true, true, nullptr));
    EXPECT_EQ(2, s.c->GetFileSize64(h, true, true, nullptr));
    EXPECT_EQ(std::string::npos, s.c.err().find("Using cached file information."));
    EXPECT_NE(std::string::npos, s.c.err().find("Using FXP_FSTAT"));
    s.c->CloseHandle(h, nullptr);
}

TEST(SftpPaths, ReadDirMatchesLs)
{
    SESSION(s);
    // 5000 names do not fit into one reply, so the client has to keep asking until the server
    // reports the end. The empty and the one-file directory cover the other extreme.
    s.d.as("mkdir zero one many && echo 1 > one/only && cd many && seq -f 'n%05g' 1 5000 | xargs touch");
    s.c->put_IncludeDotDirs(true);
    for (const char *dir : {"zero", "one", "many"})
        EXPECT_EQ(sorted(lsA(s.d.path(dir))), sorted(listing(s, dir))) << dir;
    s.c->put_IncludeDotDirs(false);
    // An empty list means success here, since listing returns a marker entry when it fails.
    EXPECT_TRUE(listing(s, "zero").empty());
    EXPECT_EQ(std::vector<std::string>{"only"}, listing(s, "one"));
    EXPECT_EQ(5000u, listing(s, "many").size());
}

TEST(SftpPaths, ReadDirPatterns)
{
    SESSION(s);
    s.d.as("mkdir p && cd p && touch a.TXT a.doc tmp1.txt b.csv");
    struct Case {
        const char *must, *mustNot;
        bool dots;
        std::vector<std::string> expect;
    };
    // Patterns are separated by semicolons, blanks around them are ignored and case does not
    // count: "*.txt" takes a.TXT. The exclusion is applied as well, so "tmp*" removes tmp1.txt
    // from what matched. A lone ";" is a filter without a pattern and lets nothing pass, not even
    // the dot entries, while an empty text means no filter. Quotes are ordinary characters, so the
    // quoted pattern finds nothing.
    const Case cases[] = {
        {"", "", false, {"a.TXT", "a.doc", "b.csv", "tmp1.txt"}},
        {"*.txt;*.csv", "", false, {"a.TXT", "b.csv", "tmp1.txt"}},
        {"*.txt;*.csv", "tmp*", false, {"a.TXT", "b.csv"}},
        {";", "", true, {}},
        {"", "a*;b*;t*", true, {".", ".."}},
        {"\"*.doc\"", "", false, {}},
        {" *.doc ; a* ", "", false, {"a.TXT", "a.doc"}},
    };
    for (const Case &c : cases) {
        X m(c.must), n(c.mustNot);
        // The session is reused, so all three settings are written for each case; a value left
        // from the previous one would change the result.
        s.c->put_ReadDirMustMatch(m);
        s.c->put_ReadDirMustNotMatch(n);
        s.c->put_IncludeDotDirs(c.dots);
        // The expected lists are in byte order to match sorted(), which puts "a.TXT" before
        // "a.doc" because capitals come first.
        EXPECT_EQ(c.expect, sorted(listing(s, "p"))) << c.must << " / " << c.mustNot;
    }
}

TEST(SftpPaths, SortModesAndTextForm)
{
    SESSION(s);
    // Sizes 5, 1 and 3 and the three dates are chosen so that names, sizes and times each give a
    // different order. Sorting by the wrong field therefore cannot pass unnoticed.
    s.d.as("mkdir q && cd q && printf 12345 > B && touch -d @1500000000 B && printf 1 > a && touch -d @1700000000 a"
           " && printf 123 > c && touch -d @1600000000 c");
    X d(s.d.path("q")), h;
    ASSERT_TRUE(s.c->OpenDir(d, h, nullptr));
    velmora::ClsSFtpDir *dir = s.c->ReadDir(h, nullptr);
    // The list is complete once ReadDir returns; sorting and reading it need no open handle.
    s.c->CloseHandle(h, nullptr);
    ASSERT_NE(nullptr, dir);
    XString op;
    dir->get_OriginalPath(op);
    EXPECT_EQ(s.d.path("q"), op.getUtf8());
    struct Case {
        const char *field;
        bool asc;
        std::vector<std::string> expect;
    };
    // "filename" compares bytes, so B comes before a, while "nocase" puts a first. The field name
    // itself is accepted in differing case, and both "lastModified" and "lastMod" select the time.
    const Case cases[] = {
        {"filename", true, {"B", "a", "c"}},  {"filename", false, {"c", "a", "B"}},
        {"nocase", true, {"a", "B", "c"}},    {"NoCase", false, {"c", "B", "a"}},
        {"SIZE", true, {"a", "c", "B"}},      {"size", false, {"B", "c", "a"}},
        {"lastModified", true, {"B", "c", "a"}}, {"lastMod", false, {"a", "c", "B"}},
    };
    for (const Case &c : cases) {
        X f(c.field);
        dir->Sort(f, c.asc);
        EXPECT_EQ(c.expect, names(dir)) << c.field << " " << c.asc;
    }
    // The last case sorted by time, newest first, so index 0 is "a" with its single byte. The
    // object belongs to the caller and is released below.
    velmora::ClsSFtpFile *e = dir->GetFileObject(0);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, e->get_Size64()); // "a", the newest
    XString ft;
    e->get_FileType(ft);
    EXPECT_STREQ("regular", ft.getUtf8());
    velmora::VelmoraSysTime t;
    e->get_LastModifiedTime(t);
    EXPECT_EQ(1700000000LL, t.toUnixTime_gmt64());
    EXPECT_TRUE(t.m_isLocal);
    e->deleteSelf();
    // With three entries the valid indexes are 0 to 2. One past the end gives null, and a negative
    // index gives false.
    EXPECT_EQ(nullptr, dir->GetFileObject(3));
    XString n;
    EXPECT_FALSE(dir->GetFilename(-1, n));

    // serialise, unserialise, serialise
    XString t1, t2;
    ASSERT_TRUE(dir->serialize(t1, *dir->getLogBase()));
    velmora::ClsSFtpDir *copy = velmora::ClsSFtpDir::createNewCls();
    ASSERT_TRUE(copy->unserialize(t1, *copy->getLogBase()));
    ASSERT_TRUE(copy->serialize(t2, *copy->getLogBase()));
    // Equal texts show that whatever serialize writes survives the way back. The names are
    // compared as well, in order, so the sorted sequence must be kept.
    EXPECT_STREQ(t1.getUtf8(), t2.getUtf8());
    EXPECT_EQ(names(dir), names(copy));
    copy->deleteSelf();
    dir->deleteSelf();
}

TEST(SftpPaths, FilenameCharsetLatin1)
{
    SESSION(s);
    const std::string dir = s.d.path("latin");
    // Python creates the file from raw bytes so that its name holds the single byte E9, which is é
    // in Latin-1 but not valid UTF-8 on its own.
    sshtest::sh("/usr/bin/python3 -c \"import os; os.mkdir(b'" + dir +
                "'); open(b'" + dir + "/caf\\xe9', 'w').close()\" && chown -R pxtest: '" + dir + "'");
    X cs("iso-8859-1");
    // Must be set before listing, as the names are converted while the reply is read. The byte E9
    // then comes out as C3 A9 in UTF-8.
    s.c->put_FilenameCharset(cs);
    EXPECT_EQ(std::vector<std::string>{"caf\xc3\xa9"}, listing(s, "latin"));
    // Tests the opposite direction: the UTF-8 path has to be sent with the byte E9 again, or the
    // server would not find the file.
    X f(dir + "/caf\xc3\xa9");
    EXPECT_EQ(1, s.c->FileExists(f, true, nullptr));
}
