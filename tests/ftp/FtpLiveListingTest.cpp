// Live listings and transfers of the FTP engine: one tree (spaces, UTF-8, a symbolic link, an
// old date, a sparse file over 4 GiB) listed by vsftpd (LIST; MLSD refused with 500, so the
// engine falls back) and by pyftpdlib (MLSD, UTF8 in FEAT), compared with stat; the XML forms
// checked with xmllint; a refused download leaves the local file alone; REST resume; MFMT.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <map>
#include <sstream>

#include "FtpTestUtil.h"
#include "common/TestTools.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;

namespace {


const char *const kUtf8Name = "caf\xc3\xa9 \xe2\x82\xac.txt";

// The tree in dir, owned by the FTP user.
void makeTree(const std::string &dir)
{
    writeFile(dir + "/with space.txt", "spaces\n");
    writeFile(dir + "/" + kUtf8Name, "utf8\n");
    writeFile(dir + "/old.txt", "old\n");
    writeFile(dir + "/a<b&c.txt", "xml\n");
    mkdir((dir + "/sub dir").c_str(), 0755);
    std::string cmd = "cd '" + dir + "' && ln -sf 'with space.txt' link && touch -d '2019-03-10 12:00:00 UTC' old.txt"
                      " && truncate -s 5G sparse.bin && chown -R " + kFtpUser + " . 2>/dev/null; true";
    if (system(cmd.c_str()) != 0) {
    }
}

struct Stat {
    long long size;
    long long mtime;
    bool dir;
};

std::map<std::string, Stat> statTree(const std::string &dir)
{
    std::map<std::string, Stat> m;
    const char *names[] = {"with space.txt", kUtf8Name, "old.txt", "a<b&c.txt", "sub dir", "sparse.bin"};
    for (const char *n : names) {
        struct stat st;
        if (lstat((dir + "/" + n).c_str(), &st) == 0)
            m[n] = {(long long)st.st_size, (long long)st.st_mtime, S_ISDIR(st.st_mode)};
    }
    return m;
}

long long unixOf(const VelmoraFileTime &ft)
{
    VelmoraSysTime t;
    ft.toSystemTime_gmt(t);
    return t.toUnixTime_gmt64();
}

void compareWithStat(_vmFtp2 &ftp, const std::string &dir, bool exactSeconds)
{
    std::map<std::string, Stat> want = statTree(dir);
    ASSERT_EQ(6u, want.size());
    for (auto &kv : want) {
        SCOPED_TRACE(kv.first);
        int i = ftp.m_dir.dirHashLookup(kv.first.c_str());
        ASSERT_GE(i, 0);
        vmFileInfo *fi = ftp.m_dir.entry(i);
        EXPECT_EQ(kv.second.dir, fi->m_isDirectory);
        if (!kv.second.dir) {
            EXPECT_EQ(kv.second.size, fi->m_size);
        }
        long long got = unixOf(fi->m_lastModified);
        // A listing of an old file names only the day; a recent one the minute.
        long long slack = exactSeconds ? 1 : (kv.first == "old.txt" ? 86400 : 60);
        EXPECT_LE(std::llabs(got - kv.second.mtime), slack) << got << " vs " << kv.second.mtime;
    }
    int link = ftp.m_dir.dirHashLookup("link");
    ASSERT_GE(link, 0);
    // MLSD follows symbolic links (RFC 3659 section 7.5.2); LIST shows them.
    if (!exactSeconds) {
        EXPECT_TRUE(ftp.m_dir.entry(link)->m_isSymbolicLink);
    }
}

struct Utc {
    Utc()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Logs c in to the plain vsftpd, makes the tree under its root and changes into it.
void enterVsftpdTree(Client &c, std::string &tree)
{
    std::string why;
    ASSERT_TRUE(vsftpdLogin(c, 0, why)) << why;
    tree = Vsftpd::get(0).root + "/tree";
    mkdir(tree.c_str(), 0755);
    makeTree(tree);
    ASSERT_TRUE(c.ftp.changeWorkingDirUtf8("tree", false, c.sp, c.log));
}

TEST(FtpLive, VsftpdListFallsBackFromMlsd)
{
    static Utc utc;
    Client c;
    if (!Vsftpd::get(0).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    std::string tree;
    ASSERT_NO_FATAL_FAILURE(enterVsftpdTree(c, tree));
    // vsftpd has no MLSD: announced or not, a 500 sends the engine to LIST once and for all.
    c.ftp.m_hasMlsd = true;
    bool allowMlsd = true;
    StringBuffer text;
    ASSERT_TRUE(c.ftp.fetchDirListing("*", allowMlsd, c.tls, false, text, false, c.sp, c.log)) << c.text();
    EXPECT_FALSE(allowMlsd);
    EXPECT_NE(std::string::npos, c.text().find("500 Unknown command.")) << c.text();
    EXPECT_EQ(0, c.ftp.m_dir.m_style);
    compareWithStat(c.ftp, tree, false);
    // The XML forms parse.
    StringBuffer xml;
    ASSERT_TRUE(c.ftp.getDirectoryAsXml("*", allowMlsd, c.tls, xml, c.sp, c.log));
    EXPECT_NE(nullptr, xml.findSubstr("a&lt;b&amp;c.txt"));
    std::string out;
    std::string doc = xml.getString();
    EXPECT_EQ(0, testcommon::runTool("xmllint --noout -", doc, out)) << out << doc;
    StringBuffer nx;
    ASSERT_TRUE(c.ftp.nlstXml(nullptr, c.tls, nx, c.sp, c.log));
    doc = nx.getString();
    EXPECT_EQ(0, testcommon::runTool("xmllint --noout -", doc, out)) << out << doc;
    // NLST and an absent directory.
    ASSERT_TRUE(c.ftp.fetchDirListing2("NLST", nullptr, c.tls, false, allowMlsd, text, false, c.sp, c.log));
    EXPECT_GE(c.ftp.m_dir.dirHashLookup("with space.txt"), 0);
    EXPECT_EQ(101, c.ftp.m_dir.m_style);
}

TEST(FtpLive, RefusedDownloadLeavesTheLocalFile)
{
    Client c;
    std::string why;
    if (!Vsftpd::get(0).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    ASSERT_TRUE(vsftpdLogin(c, 0, why)) << why;
    std::string local = makeTempDir("vmftplocal") + "/keep.txt";
    writeFile(local, "precious local data");
    EXPECT_FALSE(c.ftp.downloadToFile("does-not-exist.txt", local.c_str(), c.tls, c.sp, c.log));
    EXPECT_EQ("precious local data", readFile(local));
    Vsftpd::get(0).put("remote.txt", "remote data");
    EXPECT_TRUE(c.ftp.downloadToFile("remote.txt", local.c_str(), c.tls, c.sp, c.log)) << c.text();
    EXPECT_EQ("remote data", readFile(local));
}

TEST(FtpLive, RestResumesADownload)
{
    Client c;
    std::string why;
    if (!Vsftpd::get(0).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    ASSERT_TRUE(vsftpdLogin(c, 0, why)) << why;
    Vsftpd::get(0).put("rest.txt", "0123456789abcdef");
    c.ftp.m_restartNext = true;
    c.ftp.m_restartPosition = 10;
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("rest.txt", c.tls, got, c.sp, c.log)) << c.text();
    EXPECT_EQ("abcdef", str(got));
    EXPECT_FALSE(c.ftp.m_restartNext);
    // And an upload that resumes after the remote size: SIZE says 4 of 10 bytes are there.
    Vsftpd::get(0).put("resume.txt", "0123");
    c.ftp.m_restartNext = true;
    DataBuffer whole;
    whole.append("0123456789", 10);
    ASSERT_TRUE(c.ftp.uploadFromDb("resume.txt", false, c.tls, whole, c.sp, c.log)) << c.text();
    EXPECT_EQ("0123456789", readFile(Vsftpd::get(0).root + "/resume.txt"));
    EXPECT_NE(std::string::npos, Vsftpd::get(0).logText().find("\"APPE resume.txt\""));
    // A remote copy that is already whole: nothing to resume.
    c.ftp.m_restartNext = true;
    EXPECT_FALSE(c.ftp.uploadFromDb("resume.txt", false, c.tls, whole, c.sp, c.log));
    EXPECT_NE(std::string::npos, c.text().find("Already at end-of-file"));
}

bool pyLogin(Client &c)
{
    Pyftpd &p = Pyftpd::get();
    c.target("127.0.0.1", p.port);
    c.ftp.put_UsernameUtf8("fuser");
    c.ftp.put_FtpPassword("fpass");
    StringBuffer feat;
    return c.connect() && c.ftp.Login(c.sp, c.log) && c.ftp.feat(false, feat, c.sp, c.log);
}

TEST(FtpLive, PyftpdlibMlsdAndMfmt)
{
    static Utc utc;
    if (!Pyftpd::get().ready)
        VM_SKIP(peer) << "pyftpdlib cannot run here";
    Client c;
    ASSERT_TRUE(pyLogin(c)) << c.text();
    EXPECT_TRUE(c.ftp.m_hasMlsd);
    EXPECT_TRUE(c.ftp.m_featUtf8);
    EXPECT_TRUE(c.ftp.m_hasMfmt);
    std::string tree = Pyftpd::get().dir + "/tree";
    mkdir(tree.c_str(), 0755);
    makeTree(tree);
    ASSERT_TRUE(c.ftp.changeWorkingDirUtf8("tree", false, c.sp, c.log));
    bool allowMlsd = true;
    StringBuffer text;
    ASSERT_TRUE(c.ftp.fetchDirListing("*", allowMlsd, c.tls, false, text, false, c.sp, c.log)) << c.text();
    EXPECT_TRUE(allowMlsd);
    EXPECT_EQ(100, c.ftp.m_dir.m_style);
    compareWithStat(c.ftp, tree, true);
    // MFMT sets the time; MDTM reads it back.
    int set[6] = {2003, 4, 5, 6, 7, 8};
    ASSERT_TRUE(c.ftp.setRemoteFileDateTime(set, "old.txt", c.sp, c.log)) << c.text();
    int f[6] = {0};
    ASSERT_TRUE(c.ftp.getMdtm("old.txt", f, c.sp, c.log));
    EXPECT_EQ(2003, f[0]);
    EXPECT_EQ(8, f[5]);
    // And LIST of the same tree through the Unix parser.
    bool noMlsd = false;
    ASSERT_TRUE(c.ftp.fetchDirListing("*", noMlsd, c.tls, false, text, false, c.sp, c.log));
    EXPECT_EQ(0, c.ftp.m_dir.m_style);
    EXPECT_GE(c.ftp.m_dir.dirHashLookup(kUtf8Name), 0);
}

// lftp's "cls -l" of the same vsftpd directory: every name it shows is in our listing with the
// same kind (directory, link, file) and, for files, the same size.
TEST(FtpLive, VsftpdListingAgreesWithLftp)
{
    static Utc utc;
    if (!nettest::haveTool("lftp"))
        VM_SKIP(package) << "lftp is needed";
    Client c;
    if (!Vsftpd::get(0).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    Vsftpd &v = Vsftpd::get(0);
    std::string tree;
    ASSERT_NO_FATAL_FAILURE(enterVsftpdTree(c, tree));
    bool allowMlsd = false;
    StringBuffer text;
    ASSERT_TRUE(c.ftp.fetchDirListing("*", allowMlsd, c.tls, false, text, false, c.sp, c.log)) << c.text();
    std::string out = makeTempDir("vmftplftp") + "/cls.txt";
    std::string cmd = "lftp -u " + std::string(kFtpUser) + "," + kFtpPassword + " -p " + std::to_string(v.port) +
                      " -e 'set ftp:ssl-allow no; set net:max-retries 1; set ftp:use-mlsd no; cls -l tree/; quit'"
                      " 127.0.0.1 > " + out + " 2>/dev/null";
    ASSERT_EQ(0, system(cmd.c_str()));
    std::istringstream in(readFile(out));
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
        if (line.size() < 11)
            continue;
        // "perms links owner group size month day time-or-year name[ -> target]"
        std::istringstream ls(line);
        std::string perms, links, owner, group, size, mon, day, when;
        ls >> perms >> links >> owner >> group >> size >> mon >> day >> when;
        std::string name;
        std::getline(ls, name);
        name.erase(0, name.find_first_not_of(' '));
        size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos)
            name.erase(arrow);
        if (name.compare(0, 5, "tree/") == 0)
            name.erase(0, 5);
        // lftp marks the kind after the name: "/" a directory, "@" a link, "*" an executable.
        if (!name.empty() && ((perms[0] == 'd' && name.back() == '/') || (perms[0] == 'l' && name.back() == '@') ||
                              (perms[0] == '-' && name.back() == '*')))
            name.pop_back();
        SCOPED_TRACE(line);
        int i = c.ftp.m_dir.dirHashLookup(name.c_str());
        ASSERT_GE(i, 0) << name;
        vmFileInfo *fi = c.ftp.m_dir.entry(i);
        EXPECT_EQ(perms[0] == 'd', fi->m_isDirectory);
        EXPECT_EQ(perms[0] == 'l', fi->m_isSymbolicLink);
        if (perms[0] == '-') {
            EXPECT_EQ(std::stoll(size), fi->m_size);
        }
        ++compared;
    }
    EXPECT_EQ(c.ftp.m_dir.size(), compared) << readFile(out);
}

} // namespace
