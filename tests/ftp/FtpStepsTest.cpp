// Steps of the long routines reached directly, without a server: the byte count a download
// must reach from the RETR reply (FtpTransferRun::sizeFromReply), the choice per file of a
// tree download (FtpDownloadDir::chooseFile) and the replace-or-append choice of a file
// download (_vmFtp2::chooseLocalAppend).
#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>

#include "FtpObjectLiveHelpers.h"
#include "FtpTestUtil.h"
#include "ftp/ClsFtp2.h"
#include "ftp/FtpDownloadDir.h"
#include "ftp/FtpTransferRun.h"
#include "system/FileMatchingSpec.h"

using namespace velmora;
using namespace ftptest;

namespace {

struct SizeCase {
    const char *name;
    const char *reply;
    long long restartAt;    // REST sent before RETR (0: none)
    bool proFtpd;           // the greeting named ProFTPD
    long long knownSize;    // a size learned by SIZE (-1: none)
    long long expected;     // byte count the data must reach
    long long progressTotal;
    bool readToEnd;
};

class FtpSizeFromReply : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FtpSizeFromReply, SetsTheCountsOfTheDownload)
{
    const SizeCase &tc = GetParam();
    Client c;
    c.ftp.m_serverIsProFtpd = tc.proFtpd;
    c.ftp.m_knownRemoteSize = tc.knownSize;
    _vmFtp2::TransferIo io;
    io.restartAt = tc.restartAt;
    FtpTransferRun run(c.ftp, "RETR", "f.bin", 2, c.tls, io, c.sp, c.log);
    run.m_reply.setString(tc.reply);
    run.m_restartSent = tc.restartAt > 0;
    run.m_restartOffset = tc.restartAt;
    run.sizeFromReply();
    EXPECT_EQ(tc.expected, run.m_expected);
    EXPECT_EQ(tc.progressTotal, run.m_progressTotal);
    EXPECT_EQ(tc.expected, run.m_meterTotal);
    EXPECT_EQ(tc.readToEnd, run.m_readToEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpSizeFromReply,
    ::testing::Values(
        SizeCase{"Announced", "150 Opening BINARY mode data connection for f.bin (1073741824 bytes).", 0, false, -1,
                 1073741824LL, 1073741824LL, false},
        // A restart offset leaves the rest of the file to come, but the progress counts it whole.
        SizeCase{"Restarted", "150 Opening BINARY mode data connection for f.bin (1000 bytes).", 400, false, -1, 600,
                 1000, false},
        // ProFTPD announces the bytes still to come after REST, not the file's size.
        SizeCase{"RestartedProFtpd", "150 Opening BINARY mode data connection for f.bin (1000 bytes).", 400, true,
                 -1, 1000, 1000, false},
        SizeCase{"SizeFromSizeCommand", "150 Here comes the data.", 0, false, 5000, 5000, 5000, false},
        SizeCase{"NoSizeKnown", "150 Here comes the data.", 0, false, -1, 0, 0, false},
        SizeCase{"UnderscoreBytesReadsToEnd", "150 Opening data connection (_ bytes).", 0, false, 5000, 0, 0, true}),
    [](const ::testing::TestParamInfo<SizeCase> &i) { return std::string(i.param.name); });

struct ChooseCase {
    const char *name;
    int mode;
    bool localExists;
    long long remoteSize; // the local file holds 10 bytes
    int remoteAgeS;       // remote modification time relative to the local file's
    bool chosen;
};

class FtpChooseFile : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(FtpChooseFile, FollowsTheSyncMode)
{
    const ChooseCase &tc = GetParam();
    std::string dir = makeTempDir("vmftpchoose");
    std::string local = dir + "/f.txt";
    if (tc.localExists)
        writeFile(local, "0123456789");
    ftpobjtest::Obj o;
    XString root;
    root.appendUtf8((dir + "/").c_str());
    FileMatchingSpec spec;
    LogNull log;
    FtpDownloadDir level(o.f, root, "", tc.mode, false, spec, nullptr, nullptr, log);
    FtpListedEntry e;
    e.name.setString("f.txt");
    e.size = tc.remoteSize;
    e.hasTime = true;
    e.modified.m_unixTime = (long long)time(nullptr) + tc.remoteAgeS;
    StringBuffer remotePath("f.txt"), localPath(local.c_str());
    XString localX;
    localX.appendUtf8(local.c_str());
    EXPECT_EQ(tc.chosen, level.chooseFile(e, remotePath, localPath, localX));
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(0, system(rm.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpChooseFile,
                         ::testing::Values(ChooseCase{"AllDownloadsExisting", 0, true, 10, 0, true},
                                           ChooseCase{"MissingOnlyTakesMissing", 1, false, 10, 0, true},
                                           ChooseCase{"MissingOnlySkipsExisting", 1, true, 10, 0, false},
                                           ChooseCase{"NewerTakesNewer", 2, true, 10, 3600, true},
                                           ChooseCase{"NewerSkipsOlder", 2, true, 10, -3600, false},
                                           ChooseCase{"OnlyNewerSkipsMissing", 3, false, 10, 3600, false},
                                           ChooseCase{"SizeTakesOtherSize", 5, true, 11, 0, true},
                                           ChooseCase{"SizeSkipsSameSize", 5, true, 10, 0, false},
                                           ChooseCase{"DeleteTakesMissingLocal", 99, false, 10, 0, true},
                                           ChooseCase{"DeleteKeepsExistingLocal", 99, true, 10, 0, false}),
                         [](const ::testing::TestParamInfo<ChooseCase> &i) { return std::string(i.param.name); });

} // namespace

// Resume appends only to a local file that holds bytes; its size becomes the restart offset.
TEST(FtpFileDownloadSteps, ChooseLocalAppend)
{
    std::string dir = makeTempDir("vmftpappend");
    std::string full = dir + "/full.bin", empty = dir + "/empty.bin", missing = dir + "/missing.bin";
    writeFile(full, std::string(1234, 'x'));
    writeFile(empty, "");
    Client c;
    c.ftp.m_restartNext = true;
    EXPECT_TRUE(c.ftp.chooseLocalAppend(full.c_str(), true, c.log));
    EXPECT_TRUE(c.ftp.m_restartNext);
    EXPECT_EQ(1234, c.ftp.m_restartPosition);

    EXPECT_FALSE(c.ftp.chooseLocalAppend(empty.c_str(), true, c.log));
    EXPECT_FALSE(c.ftp.m_restartNext);

    c.ftp.m_restartNext = true;
    c.ftp.m_restartPosition = 99;
    EXPECT_FALSE(c.ftp.chooseLocalAppend(missing.c_str(), true, c.log));
    EXPECT_FALSE(c.ftp.m_restartNext);
    EXPECT_EQ(0, c.ftp.m_restartPosition);

    // Without a resume the file is replaced.
    EXPECT_FALSE(c.ftp.chooseLocalAppend(full.c_str(), true, c.log));
    EXPECT_NE(std::string::npos, c.text().find("Replacing existing local file"));
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(0, system(rm.c_str()));
}
