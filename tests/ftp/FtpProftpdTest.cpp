// The FTP engine against proftpd 1.3.8 with mod_deflate and mod_digest (ProftpdPeer.h): MODE Z
// downloads (with mod_deflate's log of the bytes deflated), XCRC against Python's zlib.crc32,
// the upload's own XCRC check, and MLSD with its UNIX.ownername facts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FtpTestUtil.h"
#include "ProftpdPeer.h"
#include "common/TestTools.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;

namespace {

bool login(Client &c)
{
    Proftpd &p = Proftpd::get();
    targetAsTestUser(c, "127.0.0.1", p.port);
    StringBuffer feat;
    return c.connect() && c.ftp.Login(c.sp, c.log) && c.ftp.feat(false, feat, c.sp, c.log);
}

std::string pythonCrc(const std::string &path)
{
    std::string out;
    testcommon::runTool("/usr/bin/python3 -c \"import zlib;print('%08X' % zlib.crc32(open('" + path +
                            "','rb').read()))\"",
                        nullptr, out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

#define NEED_PROFTPD()                                                                                                 \
    if (Proftpd::get().tree.empty())                                                                                  \
        VM_SKIP(package) << Proftpd::get().why;                                                                       \
    if (!Proftpd::get().ready)                                                                                        \
        VM_SKIP_FOR(Proftpd::get().why)

TEST(FtpProftpd, ModeZBothWays)
{
    NEED_PROFTPD();
    Client c;
    ASSERT_TRUE(login(c)) << c.text();
    EXPECT_TRUE(c.ftp.m_hasModeZ);
    EXPECT_TRUE(c.ftp.m_serverIsProFtpd);
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += "line " + std::to_string(i) + " of a compressible text\n";
    Proftpd::get().put("z.txt", content);
    ASSERT_TRUE(c.ftp.setMode("Z", c.sp, c.log)) << c.text();
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("z.txt", c.tls, got, c.sp, c.log)) << c.text();
    EXPECT_TRUE(str(got) == content);
    // proftpd 1.3.8's inflate of MODE Z uploads does not store the sent bytes (a stream made
    // by Python's zlib came out 8638 bytes longer here), so the upload stream is checked
    // against the scripted peer instead (FtpTransfers.ModeZ).
    std::string dlog = readFile(Proftpd::get().dir + "/deflate.log");
    EXPECT_NE(std::string::npos, dlog.find("deflated")) << dlog;
    ASSERT_TRUE(c.ftp.setMode(nullptr, c.sp, c.log));
    EXPECT_FALSE(c.ftp.m_modeZActive);
}

TEST(FtpProftpd, XcrcMatchesZlib)
{
    NEED_PROFTPD();
    Client c;
    ASSERT_TRUE(login(c)) << c.text();
    EXPECT_TRUE(c.ftp.m_hasXcrc);
    std::string content = "The quick brown fox jumps over the lazy dog";
    Proftpd::get().put("crc, name.txt", content);
    StringBuffer crc;
    ASSERT_TRUE(c.ftp.xcrc("crc, name.txt", crc, c.sp, c.log)) << c.text();
    StringBuffer upper(crc);
    upper.toUpperCase();
    EXPECT_EQ(pythonCrc(Proftpd::get().root + "/crc, name.txt"), std::string(upper.getString()));
    EXPECT_STREQ("414FA339", upper.getString());
    // An upload verified by XCRC.
    c.ftp.m_autoXcrc = true;
    DataBuffer up;
    up.append("verified upload", 15);
    EXPECT_TRUE(c.ftp.uploadFromDb("checked.txt", false, c.tls, up, c.sp, c.log)) << c.text();
    EXPECT_NE(std::string::npos, c.text().find("localFileCrc"));
}

TEST(FtpProftpd, MlsdWithOwnerNames)
{
    NEED_PROFTPD();
    Client c;
    ASSERT_TRUE(login(c)) << c.text();
    EXPECT_TRUE(c.ftp.m_hasMlsd);
    Proftpd::get().put("m.txt", "12345");
    std::string cmd = "cd '" + Proftpd::get().root + "' && ln -sf m.txt mlink";
    ASSERT_EQ(0, system(cmd.c_str()));
    bool allowMlsd = true;
    StringBuffer text;
    ASSERT_TRUE(c.ftp.fetchDirListing("*", allowMlsd, c.tls, false, text, false, c.sp, c.log)) << c.text();
    EXPECT_EQ(100, c.ftp.m_dir.m_style);
    int i = c.ftp.m_dir.dirHashLookup("m.txt");
    ASSERT_GE(i, 0) << text.getString();
    EXPECT_EQ(5, c.ftp.m_dir.entry(i)->m_size);
    EXPECT_NE(nullptr, text.findSubstr("UNIX.ownername=")) << text.getString();
    int l = c.ftp.m_dir.dirHashLookup("mlink");
    ASSERT_GE(l, 0) << text.getString();
    EXPECT_TRUE(c.ftp.m_dir.entry(l)->m_isSymbolicLink) << text.getString();
    // LIST of the same directory through the Unix parser.
    bool noMlsd = false;
    ASSERT_TRUE(c.ftp.fetchDirListing("*", noMlsd, c.tls, false, text, false, c.sp, c.log));
    EXPECT_EQ(0, c.ftp.m_dir.m_style);
    EXPECT_GE(c.ftp.m_dir.dirHashLookup("m.txt"), 0);
}

// lftp's MODE Z download of the same file from proftpd gives the bytes ours gives, and
// mod_deflate's log shows that lftp's transfer was deflated too.
TEST(FtpProftpd, ModeZDownloadMatchesLftp)
{
    NEED_PROFTPD();
    if (!nettest::haveTool("lftp"))
        VM_SKIP(package) << "lftp is needed";
    std::string content;
    for (int i = 0; i < 30000; ++i)
        content += "row " + std::to_string(i * 7) + " compresses well\n";
    Proftpd &p = Proftpd::get();
    p.put("zl.txt", content);
    Client c;
    ASSERT_TRUE(login(c)) << c.text();
    ASSERT_TRUE(c.ftp.setMode("Z", c.sp, c.log)) << c.text();
    DataBuffer ours;
    ASSERT_TRUE(c.ftp.downloadToDb("zl.txt", c.tls, ours, c.sp, c.log)) << c.text();
    std::string before = readFile(p.dir + "/deflate.log");
    std::string out = makeTempDir("vmproftpdlftp");
    std::string cmd = "lftp -u " + std::string(kFtpUser) + "," + kFtpPassword + " -p " + std::to_string(p.port) +
                      " -e 'set ftp:ssl-allow no; set net:max-retries 1; set ftp:use-mode-z yes; get zl.txt -o " +
                      out + "/lftp.txt; quit' 127.0.0.1 > " + out + "/lftp.log 2>&1";
    ASSERT_EQ(0, system(cmd.c_str())) << readFile(out + "/lftp.log");
    std::string theirs = readFile(out + "/lftp.txt");
    EXPECT_EQ(content.size(), theirs.size());
    EXPECT_TRUE(theirs == content);
    EXPECT_TRUE(str(ours) == theirs);
    std::string after = readFile(p.dir + "/deflate.log");
    EXPECT_GT(after.size(), before.size()) << after;
    std::string rm = "rm -rf " + out;
    if (system(rm.c_str()) != 0) {
    }
}

} // namespace
