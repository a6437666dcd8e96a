// Downloads and uploads against the scripted peer: the sizes the 150 reply names (the table
// of forms, the restart adjustment and ProFTPD's remaining size), short and stalled
// transfers, ASCII line endings, MODE Z, keep-alive NOOPs, uploads answered without data and
// resumed uploads whose SIZE fails.
#include <gtest/gtest.h>

#include "FtpTestUtil.h"
#include "common/TestTools.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "ftp/FtpReplyParse.h"

using namespace velmora;
using namespace ftptest;

namespace {


struct SizeCase {
    const char *reply;
    long long size;
    bool zero, toEnd;
};

TEST(FtpRetrSize, ReplyForms)
{
    const SizeCase cases[] = {
        {"150 Opening BINARY mode data connection for f.bin (1234 bytes).", 1234, false, false},
        {"150 Opening BINARY mode data connection for f.bin (1234 Bytes)", 1234, false, false},
        {"150 Opening data connection for f.bin (0 bytes)", 0, true, false},
        {"150 12.5 kbytes to download", 12500, false, true},
        {"150 Opening ASCII mode data connection (1234)", 1234, false, false},
        {"150 Opening data connection (1,234)", 0, false, false},
        {"150 Opening data connection for FILE.TXT;3 (1234 bytes)", 0, false, true},
        {"150 File status okay; about to open data connection.", 0, false, false},
        {"125 Data connection already open; transfer starting.", 0, false, false},
        {"150 Opening _ bytes", 0, false, true},
        {"150 IMAGE retrieve of X (100 bytes)", 100, false, true},
    };
    for (const SizeCase &sc : cases) {
        SCOPED_TRACE(sc.reply);
        FtpRetrSize rs;
        ftpParseRetrReply(StringBuffer(sc.reply), false, false, false, StringBuffer(""), StringBuffer(""), rs);
        EXPECT_EQ(sc.size, rs.size);
        EXPECT_EQ(sc.zero, rs.zeroLength);
        EXPECT_EQ(sc.toEnd, rs.readToEnd);
    }
    FtpRetrSize rs;
    ftpParseRetrReply(StringBuffer("150 x (5 bytes)"), false, false, false, StringBuffer("220 EdiBasic FTP Server"),
                      StringBuffer(""), rs);
    EXPECT_TRUE(rs.readToEnd);
    ftpParseRetrReply(StringBuffer("150 x (5 bytes)"), false, true, false, StringBuffer(""), StringBuffer(""), rs);
    EXPECT_TRUE(rs.readToEnd);
}

Steps pasvRetr(const std::string &name, const std::string &reply150)
{
    return {{"pasv", ""},
            {"expect", "PASV"},
            {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
            {"expect", "RETR " + name},
            {"dataaccept", ""},
            {"send", reply150}};
}

struct DownloadCase {
    const char *name;
    const char *greeting;
    long long restartAt;
    Steps steps;  // after login
    bool ok;
    std::string data;
};

TEST(FtpTransfers, DownloadTable)
{
    NEED_PEER();
    const std::string p1234(1234, 'x');
    const DownloadCase cases[] = {
        {"announcedSize", "220 ok\r\n", 0,
         pasvRetr("f", "150 Opening BINARY mode data connection for f (1234 bytes).\r\n") +
             Steps{{"datasend", p1234}, {"send", "226 Done\r\n"}},
         true, p1234},
        {"shortTransfer", "220 ok\r\n", 0,
         pasvRetr("f", "150 Opening BINARY mode data connection for f (10 bytes).\r\n") +
             Steps{{"datasend", "12345"}, {"send", "226 Done\r\n"}},
         false, ""},
        {"restartAdjusts", "220 ok\r\n", 1000,
         Steps{{"pasv", ""}, {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
               {"expect", "REST 1000"}, {"send", "350 Restarting\r\n"}, {"expect", "RETR f"}, {"dataaccept", ""},
               {"send", "150 Opening BINARY mode data connection for f (1234 bytes).\r\n"},
               {"datasend", std::string(234, 'y')}, {"send", "226 Done\r\n"}},
         true, std::string(234, 'y')},
        {"proftpdRemainingSize", "220 ProFTPD 1.3.8 Server (x) [127.0.0.1]\r\n", 1000,
         Steps{{"pasv", ""}, {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
               {"expect", "REST 1000"}, {"send", "350 Restarting\r\n"}, {"expect", "RETR f"}, {"dataaccept", ""},
               {"send", "150 Opening BINARY mode data connection for f (234 bytes).\r\n"},
               {"datasend", std::string(234, 'z')}, {"send", "226 Done\r\n"}},
         true, std::string(234, 'z')},
        {"zeroLength", "220 ok\r\n", 0,
         pasvRetr("f", "150 Opening data connection for f (0 bytes)\r\n") +
             Steps{{"dataclose", ""}, {"send", "226 Done\r\n"}},
         true, ""},
        {"noSizeReadsToEnd", "220 ok\r\n", 0,
         pasvRetr("f", "125 Data connection already open; transfer starting.\r\n") +
             Steps{{"datasend", "free size"}, {"send", "226 Done\r\n"}},
         true, "free size"},
        {"refused550", "220 ok\r\n", 0,
         Steps{{"pasv", ""}, {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
               {"expect", "RETR f"}, {"send", "550 No such file\r\n"}},
         false, ""},
        {"stalledDataConnection", "220 ok\r\n", 0,
         pasvRetr("f", "150 Opening data connection for f (100 bytes)\r\n") +
             Steps{{"datapart", "only a little"}, {"sleep", "1500"}, {"dataclose", ""}, {"send", "426 Aborted\r\n"}},
         false, ""},
        {"hugeAnnouncedSizeIsNotAllocated", "220 ok\r\n", 0,
         pasvRetr("f", "150 Opening BINARY mode data connection for f (100000000000 bytes).\r\n") +
             Steps{{"datasend", "tiny"}, {"send", "226 Done\r\n"}},
         false, ""},
        {"retriedAfterAddressInUse", "220 ok\r\n", 0,
         Steps{{"pasv", ""}, {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
               {"expect", "RETR f"}, {"send", "425 Can't build data connection: Address already in use.\r\n"}} +
             pasvRetr("f", "150 ok (3 bytes)\r\n") + Steps{{"datasend", "abc"}, {"send", "226 Done\r\n"}},
         true, "abc"},
        {"finalError", "220 ok\r\n", 0,
         pasvRetr("f", "150 ok\r\n") + Steps{{"datasend", "abc"}, {"send", "451 Local error\r\n"}}, false, ""},
    };
    for (const DownloadCase &dc : cases) {
        SCOPED_TRACE(dc.name);
        Client c;
        std::string tp;
        ASSERT_TRUE(armAndTarget(c, loginSteps(dc.greeting) + dc.steps, tp));
        c.ftp.m_receiveTimeoutMs = 500;
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(c.ftp.Login(c.sp, c.log)) << c.text();
        if (dc.restartAt) {
            c.ftp.m_restartNext = true;
            c.ftp.m_restartPosition = dc.restartAt;
        }
        DataBuffer got;
        bool ok = c.ftp.downloadToDb("f", c.tls, got, c.sp, c.log);
        EXPECT_EQ(dc.ok, ok) << c.text();
        if (dc.ok) {
            EXPECT_TRUE(dc.data == str(got));
        }
        c.ftp.closeControlConnection(false, c.sp, c.log);
        std::string t = ScriptPeer::transcript(tp);
        EXPECT_TRUE(noMismatch(t)) << t;
    }
}

TEST(FtpTransfers, StalledTransfersEndWithLargeFileMeasures)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + pasvRetr("f", "150 Opening data connection for f (100 bytes)\r\n") +
                                 Steps{{"datapart", "a little"}, {"sleep", "1500"}, {"dataclose", ""},
                                       {"send", "426 Aborted\r\n"}},
                             tp));
    c.ftp.m_receiveTimeoutMs = 400;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    c.ftp.m_largeFileMeasures = true;
    DataBuffer got;
    EXPECT_FALSE(c.ftp.downloadToDb("f", c.tls, got, c.sp, c.log));
    EXPECT_TRUE(c.ftp.m_partialTransfer);
    EXPECT_NE(std::string::npos, c.text().find("Timeout while receiving data to output.")) << c.text();
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpTransfers, ListingsThatDidNotArriveWholeFail)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + Steps{{"pasv", ""}, {"expect", "PASV"},
                                                  {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                                  {"expect", "LIST"}, {"dataaccept", ""}, {"send", "150 here\r\n"},
                                                  {"datapart", "-rw-r--r-- 1 u g 1 Jan 1 00:00 partial\r\n"},
                                                  {"sleep", "1500"}, {"dataclose", ""}, {"send", "226 Done\r\n"}},
                             tp));
    c.ftp.m_receiveTimeoutMs = 400;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    bool allowMlsd = false;
    StringBuffer text;
    EXPECT_FALSE(c.ftp.fetchDirListing("*", allowMlsd, c.tls, false, text, false, c.sp, c.log));
    EXPECT_EQ(0, c.ftp.m_dir.size());
    EXPECT_FALSE(c.ftp.m_dirCacheFresh);
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpTransfers, ListingAnswered550IsAnEmptyDirectory)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + Steps{{"pasv", ""}, {"expect", "PASV"},
                                                  {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                                  {"expect", "LIST *.txt"}, {"send", "550 No files found.\r\n"},
                                                  {"expect", "NOOP"}, {"send", "200 ok\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    bool allowMlsd = true;
    c.ftp.m_hasMlsd = true;
    StringBuffer text;
    // "**.txt" becomes "*.txt", never sent as MLSD.
    EXPECT_TRUE(c.ftp.fetchDirListing("**.txt", allowMlsd, c.tls, false, text, false, c.sp, c.log)) << c.text();
    EXPECT_EQ(0, c.ftp.m_dir.size());
    EXPECT_TRUE(c.ftp.m_dirCacheFresh);
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpTransfers, XmlProbesOnlyPlainNames)
{
    NEED_PEER();
    Client c;
    std::string tp;
    Steps s = loginSteps() +
              Steps{{"pasv", ""}, {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                    {"expect", "NLST"}, {"dataaccept", ""}, {"send", "150 here\r\n"},
                    {"datasend", "sub\r\n../up\r\na\\b\r\n..\r\nx<&\"]]>.txt\r\n"}, {"send", "226 Done\r\n"},
                    {"expect", "CWD sub"}, {"send", "250 ok\r\n"}, {"expect", "CWD .."}, {"send", "250 ok\r\n"},
                    {"expect", "CWD x<&\"]]>.txt"}, {"send", "550 Not a directory\r\n"}, {"expect", "NOOP"},
                    {"send", "200 ok\r\n"}};
    ASSERT_TRUE(armAndTarget(c, s, tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    c.ftp.m_preferNlst = true;
    bool allowMlsd = false;
    StringBuffer xml;
    ASSERT_TRUE(c.ftp.getDirectoryAsXml("*", allowMlsd, c.tls, xml, c.sp, c.log)) << c.text();
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    std::string t = ScriptPeer::transcript(tp);
    EXPECT_TRUE(noMismatch(t)) << t;
    EXPECT_EQ(std::string::npos, t.find("CWD ../up")) << t;
    EXPECT_NE(nullptr, xml.findSubstr("<name>x&lt;&amp;&quot;]]&gt;.txt</name>")) << xml.getString();
    std::string out;
    std::string doc = xml.getString();
    EXPECT_EQ(0, testcommon::runTool("xmllint --noout -", doc, out)) << out << doc;
}

TEST(FtpTransfers, FailedFileDownloadLeavesNoEmptyFile)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + pasvRetr("f", "150 Opening data connection for f (10 bytes)\r\n") +
                                 Steps{{"dataclose", ""}, {"send", "451 Local error in processing\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    std::string local = makeTempDir("vmftpempty") + "/new.bin";
    EXPECT_FALSE(c.ftp.downloadToFile("f", local.c_str(), c.tls, c.sp, c.log));
    EXPECT_NE(0, access(local.c_str(), F_OK));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpTransfers, AsciiLineEndings)
{
    NEED_PEER();
    struct C {
        unsigned mode;
        const char *out;
    } cases[] = {{0, "a\r\nb\nc\r"}, {1, "a\r\nb\r\nc\r"}, {2, "a\nb\nc\n"}};
    for (const C &cc : cases) {
        SCOPED_TRACE(cc.mode);
        Client c;
        std::string tp;
        Steps s = Steps{{"send", "220 ok\r\n"}, {"expect", "TYPE A"}, {"send", "200 ASCII\r\n"}} +
                  pasvRetr("t.txt", "150 Opening ASCII mode data connection for t.txt (8 bytes)\r\n") +
                  Steps{{"datasend", "a\r\nb\nc\r"}, {"send", "226 Done\r\n"}};
        ASSERT_TRUE(armAndTarget(c, s, tp));
        ASSERT_TRUE(c.connect());
        c.ftp.m_binaryMode = false;
        c.ftp.m_serverTypeIsImage = true;
        c.ftp.m_crlfMode = cc.mode;
        DataBuffer got;
        ASSERT_TRUE(c.ftp.downloadToDb("t.txt", c.tls, got, c.sp, c.log)) << c.text();
        EXPECT_EQ(std::string(cc.out), str(got));
        c.ftp.closeControlConnection(false, c.sp, c.log);
        EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
    }
}

TEST(FtpTransfers, ModeZ)
{
    NEED_PEER();
    for (bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt);
        Client c;
        std::string tp;
        std::string text = std::string(5000, 'q') + "end of the compressed file\n";
        Steps s = Steps{{"send", "220 ok\r\n"}, {"expect", "MODE Z"}, {"send", "200 MODE Z ok\r\n"}} +
                  pasvRetr("z.txt", "150 Opening BINARY mode data connection for z.txt (5027 bytes)\r\n") +
                  Steps{{corrupt ? "datasendbad" : "datasendz", corrupt ? "garbage that is not deflate" : text},
                        {"send", "226 Done\r\n"}};
        ASSERT_TRUE(armAndTarget(c, s, tp));
        ASSERT_TRUE(c.connect());
        c.ftp.m_serverTypeIsImage = true;
        ASSERT_TRUE(c.ftp.setMode("Z", c.sp, c.log));
        DataBuffer got;
        bool ok = c.ftp.downloadToDb("z.txt", c.tls, got, c.sp, c.log);
        EXPECT_EQ(!corrupt, ok) << c.text();
        if (!corrupt) {
            EXPECT_TRUE(text == str(got));
        }
        c.ftp.closeControlConnection(false, c.sp, c.log);
        EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
    }
}

TEST(FtpTransfers, ModeZUploadIsOneZlibStreamOfTheSource)
{
    NEED_PEER();
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += "line " + std::to_string(i) + " of a compressible text\n";
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             Steps{{"send", "220 ok\r\n"}, {"expect", "MODE Z"}, {"send", "200 MODE Z ok\r\n"},
                                   {"pasv", ""}, {"expect", "PASV"},
                                   {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                   {"expect", "STOR z"}, {"dataaccept", ""}, {"send", "150 go\r\n"},
                                   {"datarecv", ""}, {"send", "226 ok\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    c.ftp.m_serverTypeIsImage = true;
    ASSERT_TRUE(c.ftp.setMode("Z", c.sp, c.log));
    DataBuffer up;
    up.append(content.data(), (unsigned)content.size());
    ASSERT_TRUE(c.ftp.uploadFromDb("z", false, c.tls, up, c.sp, c.log)) << c.text();
    c.ftp.closeControlConnection(false, c.sp, c.log);
    ScriptPeer::transcript(tp);
    std::string raw = readFile(tp + ".data");
    EXPECT_LT(raw.size(), content.size() / 4);
    // Python's zlib inflates what was sent back to the source.
    std::string out;
    std::string cmd = "/usr/bin/python3 -c \"import zlib,sys;sys.stdout.write(str(len(zlib.decompress(open('" + tp +
                      ".data','rb').read()))))\"";
    ASSERT_EQ(0, testcommon::runTool(cmd, nullptr, out));
    EXPECT_EQ(std::to_string(content.size()), out);
}

TEST(FtpTransfers, LargeFileMeasuresSendNoops)
{
    NEED_PEER();
    Client c;
    std::string tp;
    const long long n = 10 * 1024 * 1024;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + pasvRetr("big", "150 Opening BINARY mode data connection for big (10485760 bytes)\r\n") +
                                 Steps{{"databulk", std::to_string(n)}, {"send", "226 Done\r\n"}, {"noops", ""}},
                             tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    c.ftp.m_largeFileMeasures = true;
    c.ftp.m_noopIntervalMs = 0;  // a NOOP between every two reads
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("big", c.tls, got, c.sp, c.log)) << c.text();
    ASSERT_EQ((unsigned)n, got.getSize());
    bool pattern = true;
    for (unsigned i = 0; i < got.getSize() && pattern; i += 4099)
        pattern = got.getData2()[i] == (unsigned char)((i % 65536) % 251);
    EXPECT_TRUE(pattern);
    // The replies to the NOOPs were read: the next command gets its own reply.
    c.ftp.closeControlConnection(false, c.sp, c.log);
    std::string t = ScriptPeer::transcript(tp);
    EXPECT_NE(std::string::npos, t.find("C: NOOP")) << t;
}

TEST(FtpTransfers, UploadAnsweredWithoutData)
{
    NEED_PEER();
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        Client c;
        std::string tp;
        ASSERT_TRUE(armAndTarget(c,
                                 loginSteps() + Steps{{"pasv", ""}, {"expect", "PASV"},
                                                      {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                                      {"expect", "STOR u.bin"}, {"send", "226 Nothing needed\r\n"}},
                                 tp));
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
        DataBuffer d;
        if (!empty)
            d.append("data", 4);
        EXPECT_EQ(empty, c.ftp.uploadFromDb("u.bin", false, c.tls, d, c.sp, c.log)) << c.text();
        c.ftp.closeControlConnection(false, c.sp, c.log);
        EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
    }
}

TEST(FtpTransfers, ResumeWithoutSizeUsesTheListing)
{
    NEED_PEER();
    struct C {
        const char *name;
        const char *listing;
        bool ok;
        const char *sent;
    } cases[] = {
        {"listedWithFourBytes", "-rw-r--r-- 1 u g 4 Jan 1 00:00 r.bin\r\n", true, "456789"},
        {"notListed", "-rw-r--r-- 1 u g 4 Jan 1 00:00 other.bin\r\n", true, "0123456789"},
    };
    for (const C &cc : cases) {
        SCOPED_TRACE(cc.name);
        Client c;
        std::string tp;
        Steps s = loginSteps() +
                  Steps{{"expect", "SIZE r.bin"}, {"send", "500 SIZE not understood\r\n"}, {"pasv", ""},
                        {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                        {"expect", "LIST"}, {"dataaccept", ""}, {"send", "150 listing\r\n"},
                        {"datasend", cc.listing}, {"send", "226 Done\r\n"}, {"pasv", ""}, {"expect", "PASV"},
                        {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"}, {"expect", "APPE r.bin"},
                        {"dataaccept", ""}, {"send", "150 send\r\n"}, {"datarecv", ""}, {"send", "226 Stored\r\n"}};
        ASSERT_TRUE(armAndTarget(c, s, tp));
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
        c.ftp.m_restartNext = true;
        DataBuffer d;
        d.append("0123456789", 10);
        EXPECT_EQ(cc.ok, c.ftp.uploadFromDb("r.bin", false, c.tls, d, c.sp, c.log)) << c.text();
        c.ftp.closeControlConnection(false, c.sp, c.log);
        std::string t = ScriptPeer::transcript(tp);
        EXPECT_TRUE(noMismatch(t)) << t;
        EXPECT_NE(std::string::npos, t.find(std::string("DATA: ") + cc.sent + "\n")) << t;
    }
}

// Records the percent events and, when asked, aborts once the data has begun to arrive.
struct PercentSink : public ProgressEvent {
    void pevPercentDone(int percent, bool &abort) override
    {
        percents.push_back(percent);
        if (abortAfterFirst && percent > 0)
            abort = true;
    }
    std::vector<int> percents;
    bool abortAfterFirst = false;
};

TEST(FtpTransfers, ProgressTotalIsTheWholeFileWithTheRestartCountedAsDone)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(
        c,
        loginSteps() + Steps{{"pasv", ""}, {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                             {"expect", "REST 1000"}, {"send", "350 Restarting\r\n"}, {"expect", "RETR f"},
                             {"dataaccept", ""},
                             {"send", "150 Opening BINARY mode data connection for f (1234 bytes).\r\n"},
                             {"datasend", std::string(234, 'y')}, {"send", "226 Done\r\n"}},
        tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    PercentSink sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    SocketParams sp(&pm);
    c.ftp.m_restartNext = true;
    c.ftp.m_restartPosition = 1000;
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("f", c.tls, got, sp, c.log)) << c.text();
    EXPECT_EQ(234u, got.getSize());
    EXPECT_EQ(1234, pm.totalAmount_64());
    EXPECT_EQ(1234, pm.amountConsumed_64());
    ASSERT_FALSE(sink.percents.empty());
    // The first event already counts the 1000 bytes held locally (81 %), the last is 100 %.
    EXPECT_EQ(81, sink.percents.front());
    EXPECT_EQ(100, sink.percents.back());
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpTransfers, AbortedDownloadReadsTheFinalReplyAndFails)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + pasvRetr("f", "150 Opening data connection for f (1000000 bytes)\r\n") +
                                 Steps{{"datapart", std::string(200000, 'a')}, {"sleep", "300"}, {"dataclose", ""},
                                       {"send", "226 Transfer complete\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    PercentSink sink;
    sink.abortAfterFirst = true;
    ProgressMonitor pm(&sink, 0, 100, 0);
    SocketParams sp(&pm);
    DataBuffer got;
    EXPECT_FALSE(c.ftp.downloadToDb("f", c.tls, got, sp, c.log));
    std::string t = c.text();
    EXPECT_NE(std::string::npos, t.find("Data read aborted by application")) << t;
    EXPECT_NE(std::string::npos, t.find("this download was aborted and likely did not actually receive")) << t;
    EXPECT_TRUE(c.ftp.m_partialTransfer);
    // The final reply was read: the control connection stays in step for the next command.
    EXPECT_EQ(226, c.ftp.m_lastDownloadStatusCode);
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpTransfers, ReadingEndsAtTheAnnouncedSize)
{
    NEED_PEER();
    // The announced size is read and the data connection closed; a server that holds the
    // connection open after the file does not make the download wait for its timeout.
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + pasvRetr("f", "150 Opening data connection for f (5 bytes)\r\n") +
                                 Steps{{"datapart", "01234"}, {"sleep", "1200"}, {"dataclose", ""},
                                       {"send", "226 Done\r\n"}},
                             tp));
    c.ftp.m_receiveTimeoutMs = 800;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("f", c.tls, got, c.sp, c.log)) << c.text();
    EXPECT_EQ("01234", str(got));
    EXPECT_EQ(std::string::npos, c.text().find("Timeout while receiving")) << c.text();
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpTransfers, CloseTimeoutAfterTrouble)
{
    const struct {
        unsigned idle;
        bool trouble;
        unsigned want;
    } cases[] = {{10000, false, 10000}, {0, false, 0},     {10000, true, 3000}, {0, true, 3000},
                 {1, true, 1},          {3000, true, 3000}, {2500, true, 2500},  {3001, true, 3000}};
    for (const auto &cc : cases)
        EXPECT_EQ(cc.want, ftpCloseTimeoutMs(cc.idle, cc.trouble)) << cc.idle << " " << cc.trouble;
}

// A TLS 1.2 ServerHello that picks cipher suite 0x0000, which no client offers: the client
// gives up the handshake as a server abort (reason 103).
std::string bogusServerHello()
{
    std::string body("\x03\x03", 2);
    body += std::string(32, '\x11');
    body += std::string("\x00\x00\x00\x00", 4);  // no session id, suite 0x0000, no compression
    std::string hs = std::string(1, '\x02') + std::string(1, '\0') + std::string(1, '\0') + std::string(1, (char)body.size()) + body;
    return std::string("\x16\x03\x03", 3) + std::string(1, '\0') + std::string(1, (char)hs.size()) + hs;
}

TEST(FtpTransfers, UploadWhoseTlsHandshakeTheServerAbortsReadsTheFinalReply)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             loginSteps() + Steps{{"expect", "PBSZ 0"}, {"send", "200 PBSZ=0\r\n"},
                                                  {"expect", "PROT P"}, {"send", "200 Protection set to Private\r\n"},
                                                  {"pasv", ""}, {"expect", "PASV"},
                                                  {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                                  {"expect", "STOR busy.txt"}, {"dataaccept", ""},
                                                  {"send", "150 Ok to send data.\r\n"},
                                                  {"datapart", bogusServerHello()}, {"sleep", "200"},
                                                  {"dataclose", ""},
                                                  {"send", "550 File in use by another process.\r\n"},
                                                  {"expect", "NOOP"}, {"send", "200 NOOP ok.\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log));
    c.ftp.m_dataProtection.setString("private");
    DataBuffer data;
    data.append("some bytes", 10);
    EXPECT_FALSE(c.ftp.uploadFromDb("busy.txt", false, c.tls, data, c.sp, c.log));
    std::string t = c.text();
    EXPECT_NE(std::string::npos, t.find("An FTP server might abort the TLS handshake")) << t;
    // The refusal is the server's final reply, read so that the next command's reply is its own.
    EXPECT_EQ(550, c.ftp.m_xferFinalCode);
    EXPECT_TRUE(c.ftp.m_dataRefused);
    int code = 0;
    StringBuffer reply;
    EXPECT_TRUE(c.ftp.simpleCommandUtf8("NOOP", nullptr, false, 200, 299, code, reply, c.sp, c.log)) << c.text();
    EXPECT_EQ(200, code);
    c.ftp.closeControlConnection(false, c.sp, c.log);
    std::string tr = ScriptPeer::transcript(tp);
    EXPECT_TRUE(noMismatch(tr)) << tr;
}

} // namespace
