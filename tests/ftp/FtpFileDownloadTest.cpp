// File downloads against the scripted peer: resume appending to the local file, created
// directories, shared and exclusive opens of a replaced file, the six attempts after
// "Address already in use", the local time from MDTM, what a failure leaves behind, the
// progress counters and the size fall-backs of servers that announce "(0 bytes)". Also the
// listing accessors over a served listing, checkDirCache, and uploads: APPE of a local file,
// the "PutFile" events and the second attempt of a quiet active-mode upload.
#include <gtest/gtest.h>

#include "FtpTestUtil.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "system/MemDataSource.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace ftptest;

namespace {

// Opening for output truncates, so any earlier content is replaced. Binary mode keeps the bytes as
// given, and the stream's destructor flushes and closes the file before the caller goes on.
void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// The last two numbers of a 227 reply are the high and low byte of the data port, port = P1 * 256
// + P2; 19,136 would mean 19 * 256 + 136 = 5000.
const char *const kPasvReply = "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n";

Steps pasv() { return {{"pasv", ""}, {"expect", "PASV"}, {"send", kPasvReply}}; }

// One whole passive download as the server sees it: the data connection is accepted before the 150
// goes out and the 226 follows the data. The caller words the 150 because the size it announces is
// what many tests turn on.
Steps retr(const std::string &name, const std::string &reply150, const std::string &data)
{
    return pasv() + Steps{{"expect", "RETR " + name}, {"dataaccept", ""}, {"send", reply150},
                          {"datasend", data},          {"send", "226 Done\r\n"}};
}

// The refusal comes before any "dataaccept", so no data connection is taken up. PASV is part of
// the block because each attempt has to ask for a new data port.
Steps addressInUse()
{
    return pasv() + Steps{{"expect", "RETR f"}, {"send", "425 Can't build data connection: Address already in use.\r\n"}};
}

// Runs the steps after login and one file download; the transcript's check is the caller's.
struct Session {
    Client c;
    std::string tp;
    bool ok = false;
    // Callers list only what follows the login, since loginSteps() is put in front here. The
    // timeout is set before connecting, so a client waiting for a reply the script never sends
    // fails after two seconds. False means arming, connecting or logging in failed, so callers
    // assert on it.
    bool start(const Steps &steps)
    {
        if (!armAndTarget(c, loginSteps() + steps, tp))
            return false;
        c.ftp.m_receiveTimeoutMs = 2000;
        return c.connect() && c.ftp.Login(c.sp, c.log);
    }
    // Closes the control connection before reading the transcript, so call it after the last
    // command of the test; the client cannot send anything more on this session.
    std::string finish()
    {
        c.ftp.closeControlConnection(false, c.sp, c.log);
        return ScriptPeer::transcript(tp);
    }
};

TEST(FtpFileDownload, ResumeAppendsToTheLocalFile)
{
    NEED_PEER();
    std::string local = makeTempDir("vmftpresume") + "/part.bin";
    writeFile(local, "hello ");
    Session r;
    // "hello " is 6 bytes, hence REST 6. The 150 announces the full 11 bytes although only the
    // remaining 5 are sent, so the client must not take the 6 missing ones for a short transfer.
    ASSERT_TRUE(r.start(pasv() + Steps{{"expect", "REST 6"}, {"send", "350 Restarting at 6\r\n"}, {"expect", "RETR f"},
                                       {"dataaccept", ""}, {"send", "150 Opening f (11 bytes)\r\n"},
                                       {"datasend", "world"}, {"send", "226 Done\r\n"}}));
    r.c.ftp.m_restartNext = true;
    r.c.ftp.m_restartPosition = 999;  // the local size decides, not an old position
    _vmFtp2::FileDownload opts;
    EXPECT_TRUE(r.c.ftp.downloadToFile2("f", local.c_str(), r.c.tls, opts, r.c.sp, r.c.log)) << r.c.text();
    // Counts what came over the wire in this call (5), not the resulting file size (11).
    EXPECT_EQ(5, opts.bytesReceived);
    EXPECT_EQ("hello world", readFile(local));
    // The request to resume is used up by one download; a later one starts from the beginning
    // unless the flag is set again.
    EXPECT_FALSE(r.c.ftp.m_restartNext);
    std::string t = r.finish();
    EXPECT_TRUE(noMismatch(t)) << t;
}

TEST(FtpFileDownload, ResumeOfAMissingLocalFileStartsAtZero)
{
    NEED_PEER();
    std::string local = makeTempDir("vmftpresume0") + "/new.bin";
    Session r;
    // The script has no REST step: with no local file there is nothing to resume, and the stale
    // position 100 must not be sent. A REST command would show as a mismatch in the transcript.
    ASSERT_TRUE(r.start(retr("f", "150 Opening f (3 bytes)\r\n", "abc")));
    r.c.ftp.m_restartNext = true;
    r.c.ftp.m_restartPosition = 100;
    _vmFtp2::FileDownload opts;
    EXPECT_TRUE(r.c.ftp.downloadToFile2("f", local.c_str(), r.c.tls, opts, r.c.sp, r.c.log)) << r.c.text();
    EXPECT_EQ("abc", readFile(local));
    std::string t = r.finish();
    EXPECT_TRUE(noMismatch(t)) << t;
}

TEST(FtpFileDownload, CreateDirsMakesTheMissingDirectories)
{
    NEED_PEER();
    std::string root = makeTempDir("vmftpdirs");
    for (bool createDirs : {true, false}) {
        SCOPED_TRACE(createDirs);
        // Each pass has its own subtree, so directories made by the first pass cannot help the
        // second one succeed.
        std::string local = root + (createDirs ? "/a/b/c/f.bin" : "/x/y/f.bin");
        Session r;
        ASSERT_TRUE(r.start(createDirs ? retr("f", "150 Opening f (4 bytes)\r\n", "data")
                                       : pasv() + Steps{{"expect", "RETR f"}, {"dataaccept", ""},
                                                        {"send", "150 Opening f (4 bytes)\r\n"}, {"send", "426 Aborted\r\n"}}));
        _vmFtp2::FileDownload opts;
        opts.createDirs = createDirs;
        EXPECT_EQ(createDirs, r.c.ftp.downloadToFile2("f", local.c_str(), r.c.tls, opts, r.c.sp, r.c.log))
            << r.c.text();
        if (createDirs) {
            EXPECT_EQ("data", readFile(local));
        } else {
            EXPECT_NE(0, access(local.c_str(), F_OK));
        }
        // The transcript is dropped here; the return value and the state of the local file are
        // what this test holds.
        r.finish();
    }
}

// The old file is replaced (a new file, so a holder of the old one keeps what it has), with
// or without the exclusive lock on the new one.
TEST(FtpFileDownload, SharedAndExclusiveOpensReplaceTheFile)
{
    NEED_PEER();
    std::string local = makeTempDir("vmftpshared") + "/held.bin";
    writeFile(local, "old");
    // This descriptor stays on the old file through both downloads. A flock lock belongs to the
    // file and not to its path, so the shared lock taken below does not stand in the way of an
    // exclusive lock on a new file at the same path.
    int fd = open(local.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_SH));
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        Session r;
        // The two passes send different text of the same length as "old", so neither leftover
        // content nor a matching size can make the second check pass.
        ASSERT_TRUE(r.start(retr("f", "150 Opening f (3 bytes)\r\n", shared ? "new" : "NEW")));
        _vmFtp2::FileDownload opts;
        opts.quiet = true;
        opts.sharedOpen = shared;
        EXPECT_TRUE(r.c.ftp.downloadToFile2("f", local.c_str(), r.c.tls, opts, r.c.sp, r.c.log)) << r.c.text();
        EXPECT_FALSE(opts.skipped);
        EXPECT_EQ(shared ? "new" : "NEW", readFile(local));
        std::string t = r.finish();
        EXPECT_TRUE(noMismatch(t)) << t;
    }
    // The buffer is zeroed and larger than the 3 bytes read, which leaves the terminator
    // EXPECT_STREQ needs. Reading "old" here proves that neither download wrote into the file in
    // place.
    char buf[8] = {0};
    EXPECT_EQ(3, read(fd, buf, sizeof buf));
    EXPECT_STREQ("old", buf);
    close(fd);
}

TEST(FtpFileDownload, SixAttemptsAfterAddressInUse)
{
    NEED_PEER();
    std::string dir = makeTempDir("vmftpsix");
    // The limit counts attempts, not retries. Five refusals plus the accepted transfer make six
    // RETR commands; with six refusals the sixth was the last, and a seventh attempt would find no
    // step in the script.
    struct C {
        const char *name;
        int refusals;
        bool ok;
    } cases[] = {{"fifthRetrySucceeds", 5, true}, {"sixRefusalsFail", 6, false}};
    for (const C &cc : cases) {
        SCOPED_TRACE(cc.name);
        Steps s;
        for (int i = 0; i < cc.refusals; ++i)
            s = s + addressInUse();
        if (cc.ok)
            s = s + retr("f", "150 Opening f (2 bytes)\r\n", "ok");
        Session r;
        ASSERT_TRUE(r.start(s));
        // Removes the pause between attempts, which would otherwise add up over the refused ones.
        r.c.ftp.m_retryWaitMs = 0;
        std::string local = dir + "/" + cc.name;
        _vmFtp2::FileDownload opts;
        EXPECT_EQ(cc.ok, r.c.ftp.downloadToFile2("f", local.c_str(), r.c.tls, opts, r.c.sp, r.c.log)) << r.c.text();
        EXPECT_EQ(cc.ok ? "ok" : "", readFile(local));
        // Only the failing row tests the status code; in the succeeding row both sides are 425.
        EXPECT_EQ(425, cc.ok ? 425 : r.c.ftp.m_lastDownloadStatusCode);
        std::string t = r.finish();
        EXPECT_TRUE(noMismatch(t)) << t;
    }
}

TEST(FtpFileDownload, LocalTimeFromMdtm)
{
    NEED_PEER();
    std::string local = makeTempDir("vmftpmdtm") + "/t.bin";
    Session r;
    ASSERT_TRUE(r.start(retr("f", "150 Opening f (1 bytes)\r\n", "x") +
                        Steps{{"expect", "MDTM f"}, {"send", "213 20200102030405\r\n"}}));
    // Set directly on the client, so the script needs no feature exchange; the MDTM step stands
    // after the 226 because the time is asked for once the data is in.
    r.c.ftp.m_hasMdtm = true;
    _vmFtp2::FileDownload opts;
    EXPECT_TRUE(r.c.ftp.downloadToFile2("f", local.c_str(), r.c.tls, opts, r.c.sp, r.c.log)) << r.c.text();
    struct stat st;
    ASSERT_EQ(0, stat(local.c_str(), &st));
    // MDTM gives YYYYMMDDhhmmss in UTC. 1577836800 is the start of 2020; one day (86400) and 3 h 4
    // min 5 s (11045) later is 1577934245. A conversion through local time would miss this on a
    // machine outside UTC.
    EXPECT_EQ(1577934245, (long long)st.st_mtime);  // 2020-01-02 03:04:05 UTC
    std::string t = r.finish();
    EXPECT_TRUE(noMismatch(t)) << t;
}

TEST(FtpFileDownload, WhatAFailureLeavesBehind)
{
    NEED_PEER();
    std::string dir = makeTempDir("vmftpfail");
    // Ten bytes are announced and five sent, yet the server ends with a 226. The download must
    // fail on the byte count, whatever the final reply claims.
    const Steps shortData = pasv() + Steps{{"expect", "RETR f"}, {"dataaccept", ""},
                                           {"send", "150 Opening f (10 bytes)\r\n"}, {"datasend", "12345"},
                                           {"send", "226 Done\r\n"}};
    // Refused before the data connection is accepted, so there is never any content for a local
    // file.
    const Steps refused = pasv() + Steps{{"expect", "RETR f"}, {"send", "550 No such file\r\n"}};
    // deleteOnFailure covers only what the failed download itself wrote: "refusedKeepsOldCopy"
    // sets it and the earlier file must still survive, because a refused RETR never gets as far as
    // replacing it.
    struct C {
        const char *name;
        Steps steps;
        bool deleteOnFailure;
        const char *before;  // null: no local file before
        const char *after;   // null: no local file after
    } cases[] = {
        {"partialKept", shortData, false, nullptr, "12345"},
        {"partialDeleted", shortData, true, nullptr, nullptr},
        {"refusedKeepsOldCopy", refused, true, "old copy", "old copy"},
        {"refusedCreatesNothing", refused, false, nullptr, nullptr},
    };
    for (const C &cc : cases) {
        SCOPED_TRACE(cc.name);
        // One file name per case, so a partial file kept by one row cannot be seen by the next.
        std::string local = dir + "/" + cc.name;
        if (cc.before)
            writeFile(local, cc.before);
        Session r;
        ASSERT_TRUE(r.start(cc.steps));
        _vmFtp2::FileDownload opts;
        opts.deleteOnFailure = cc.deleteOnFailure;
        EXPECT_FALSE(r.c.ftp.downloadToFile2("f", local.c_str(), r.c.tls, opts, r.c.sp, r.c.log));
        if (cc.after) {
            EXPECT_EQ(cc.after, readFile(local));
        } else {
            EXPECT_NE(0, access(local.c_str(), F_OK));
        }
        std::string t = r.finish();
        EXPECT_TRUE(noMismatch(t)) << t;
    }
}

TEST(FtpFileDownload, ProgressCounters)
{
    NEED_PEER();
    // The size does not fit in 16 bits, and it equals the size in the 150 reply, which serves as
    // the total: 70000 of 70000 gives 100 percent.
    const std::string data(70000, 'p');
    Session r;
    ASSERT_TRUE(r.start(retr("f", "150 Opening f (70000 bytes)\r\n", data)));
    DataBuffer got;
    EXPECT_TRUE(r.c.ftp.downloadToDb("f", r.c.tls, got, r.c.sp, r.c.log)) << r.c.text();
    EXPECT_EQ(70000, r.c.ftp.m_asyncBytesReceived64);
    EXPECT_EQ(100u, r.c.ftp.m_asyncPercentDone);
    r.finish();
}

// Servers whose 150 reply always says "(0 bytes)": the size comes from ProgressMonSize64 or
// a SIZE found earlier instead, and the data is read.
TEST(FtpFileDownload, ZeroByteAnnouncementsIgnored)
{
    NEED_PEER();
    // A knownSize of -1 means no SIZE was found earlier. "Cway" servers are read to the end with
    // or without a known size; the "UNKNOWN" type needs a progress size to distrust the zero; an
    // ordinary UNIX server is believed even when a progress size of 5 is set.
    struct C {
        const char *name;
        const char *syst;
        long long progressMonSize;
        long long knownSize;
        bool dataSent;
        const char *expect;
    } cases[] = {
        {"cwayReadsToTheEnd", "215 UNIX Cway", 0, -1, true, "abcde"},
        {"cwayWithKnownSize", "215 UNIX Cway", 0, 5, true, "abcde"},
        {"unknownWithProgressSize", "215 UNKNOWN Type: L8", 5, -1, true, "abcde"},
        {"unknownWithoutProgressSizeIsEmpty", "215 UNKNOWN Type: L8", 0, -1, false, ""},
        {"plainZeroIsEmpty", "215 UNIX Type: L8", 5, -1, false, ""},
    };
    for (const C &cc : cases) {
        SCOPED_TRACE(cc.name);
        Steps s = pasv() + Steps{{"expect", "RETR f"}, {"dataaccept", ""}, {"send", "150 Opening f (0 bytes)\r\n"}};
        // Where the zero is believed, the peer closes the data connection without sending a byte
        // and still reports success, so an empty result counts as a successful download.
        if (cc.dataSent)
            s = s + Steps{{"datasend", "abcde"}, {"send", "226 Done\r\n"}};
        else
            s = s + Steps{{"dataclose", ""}, {"send", "226 Done\r\n"}};
        Session r;
        ASSERT_TRUE(r.start(s));
        // These are set by hand after the login, so the script needs no SYST or SIZE steps.
        r.c.ftp.m_systReply.setString(cc.syst);
        r.c.ftp.m_progressMonSize64 = cc.progressMonSize;
        r.c.ftp.m_knownRemoteSize = cc.knownSize;
        DataBuffer got;
        EXPECT_TRUE(r.c.ftp.downloadToDb("f", r.c.tls, got, r.c.sp, r.c.log)) << r.c.text();
        EXPECT_EQ(std::string(cc.expect), str(got));
        std::string t = r.finish();
        EXPECT_TRUE(noMismatch(t)) << t;
    }
}

TEST(FtpListingCache, IndexGettersAndCombiningMarks)
{
    NEED_PEER();
    // "cafe" + U+0301 (decomposed) is listed; the cache holds the precomposed "caf\xC3\xA9".
    const std::string listing = "-rw-r--r--   1 alice staff      1234 Jan  1  2020 cafe\xCC\x81.txt\r\n"
                                "lrwxrwxrwx   1 bob   users         4 Jan  1  2020 link -> cafe\r\n"
                                "drwxr-xr-x   2 alice staff      4096 Jan  1  2020 sub\r\n";
    Session r;
    ASSERT_TRUE(r.start(pasv() + Steps{{"expect", "LIST"}, {"dataaccept", ""}, {"send", "150 listing\r\n"},
                                       {"datasend", listing}, {"send", "226 Done\r\n"}}));
    // Must be set before the listing is fetched, since the names are converted when it is read
    // into the cache.
    r.c.ftp.m_dirListingCharset.setString("utf-8");
    bool allowMlsd = true;
    StringBuffer text;
    ASSERT_TRUE(r.c.ftp.checkDirCache(allowMlsd, r.c.tls, false, r.c.sp, r.c.log, text)) << r.c.text();
    // Fresh now: a second call sends nothing (the script holds no second LIST).
    ASSERT_TRUE(r.c.ftp.checkDirCache(allowMlsd, r.c.tls, false, r.c.sp, r.c.log, text));
    // Indexes follow the order of the listing: 0 is the file, 1 the link, 2 the directory. The
    // checks below rely on it.
    ASSERT_EQ(3, r.c.ftp.getNumFilesAndDirs());
    StringBuffer sb;
    // The listed "e" plus CC 81 (three bytes) comes back as the single character C3 A9 (two
    // bytes), so callers can look names up in the usual composed form.
    EXPECT_TRUE(r.c.ftp.getFilenameUtf8(0, sb));
    EXPECT_STREQ("caf\xC3\xA9.txt", sb.getString());
    EXPECT_EQ(0, r.c.ftp.findFilenameUtf8("caf\xC3\xA9.txt", true));
    // With false the case is ignored. The accented letter is lower case in both names, so only the
    // ASCII letters differ here.
    EXPECT_EQ(0, r.c.ftp.findFilenameUtf8("CAF\xC3\xA9.TXT", false));
    EXPECT_EQ(-1, r.c.ftp.findFilenameUtf8("sub", true));  // directories are not files
    EXPECT_EQ(1234, r.c.ftp.getFileSizeByName64Utf8("caf\xC3\xA9.txt"));
    EXPECT_EQ(-1, r.c.ftp.getFileSizeByName64Utf8("missing"));
    EXPECT_TRUE(r.c.ftp.getOwner(0, sb));
    EXPECT_STREQ("alice", sb.getString());
    EXPECT_TRUE(r.c.ftp.getGroup(1, sb));
    EXPECT_STREQ("users", sb.getString());
    EXPECT_TRUE(r.c.ftp.getPermissions(0, sb));
    EXPECT_STREQ("-rw-r--r--", sb.getString());
    EXPECT_TRUE(r.c.ftp.getPermType(0, sb));
    EXPECT_STREQ("unix", sb.getString());
    EXPECT_TRUE(r.c.ftp.isSymbolicLink(1, r.c.log));
    EXPECT_FALSE(r.c.ftp.isSymbolicLink(0, r.c.log));
    EXPECT_TRUE(r.c.ftp.isDirectory(2));
    EXPECT_EQ(1234, r.c.ftp.getFileSize64(0));
    EXPECT_EQ(1234u, r.c.ftp.getFileSize32(0));
    r.c.ftp.getFileSizeStr(0, sb);
    EXPECT_STREQ("1234", sb.getString());
    VelmoraFileTime ft;
    EXPECT_TRUE(r.c.ftp.getLastModifiedGmtTime(0, ft, r.c.log));
    VelmoraSysTime st;
    EXPECT_TRUE(r.c.ftp.getLastModifiedLocalSysTime(0, st, r.c.log));
    EXPECT_EQ(2020, st.m_year);
    EXPECT_TRUE(r.c.ftp.getLastModifiedLocalSysTimeByNameUtf8("sub", st, r.c.log));

    // Bad indexes: the documented results, outputs as the table says.
    sb.setString("keep");
    // Three entries make 3 the first index past the end. The getters differ on a bad index: this
    // one leaves the output alone, getOwner empties it and getFileSizeStr writes "0".
    EXPECT_FALSE(r.c.ftp.getFilenameUtf8(3, sb));
    EXPECT_STREQ("keep", sb.getString());
    EXPECT_FALSE(r.c.ftp.getOwner(-1, sb));
    EXPECT_EQ(0u, sb.getSize());
    r.c.ftp.getFileSizeStr(99, sb);
    EXPECT_STREQ("0", sb.getString());
    // A bad index gives 0 while an unknown name gives -1 above, so a 0 from this call alone does
    // not tell an empty file from a wrong index.
    EXPECT_EQ(0, r.c.ftp.getFileSize64(99));
    EXPECT_FALSE(r.c.ftp.isSymbolicLink(99, r.c.log));
    EXPECT_FALSE(r.c.ftp.getLastModifiedGmtTime(99, ft, r.c.log));
    EXPECT_FALSE(r.c.ftp.getCreateLocalSysTime(99, st));
    EXPECT_FALSE(r.c.ftp.getLastModifiedLocalSysTimeByNameUtf8("missing", st, r.c.log));
    std::string t = r.finish();
    EXPECT_TRUE(noMismatch(t)) << t;
}

TEST(FtpUpload, AppendFromLocalFileSendsAppe)
{
    NEED_PEER();
    std::string local = makeTempDir("vmftpappe") + "/up.bin";
    writeFile(local, "appended bytes");
    Session r;
    // The upload goes out as APPE instead of STOR, and the 226 is sent only after the peer has
    // taken in the data.
    ASSERT_TRUE(r.start(pasv() + Steps{{"expect", "APPE r.bin"}, {"dataaccept", ""}, {"send", "150 send\r\n"},
                                       {"datarecv", ""}, {"send", "226 Stored\r\n"}}));
    EXPECT_TRUE(r.c.ftp.appendFromLocalFile("r.bin", local.c_str(), r.c.tls, r.c.sp, r.c.log)) << r.c.text();
    std::string t = r.finish();
    EXPECT_TRUE(noMismatch(t)) << t;
    EXPECT_NE(std::string::npos, t.find("DATA: appended bytes\n")) << t;
    EXPECT_NE(std::string::npos, r.c.text().find("localFileSize2"));
}

// Collects the values of "PutFile" events, one per line in order of arrival. Events with other
// names are dropped, so they cannot disturb an exact comparison.
struct InfoSink : public ProgressEvent {
    void pevProgressInfo(const char *name, const char *value) override
    {
        if (std::string(name) == "PutFile")
            seen += std::string(value) + "\n";
    }
    std::string seen;
};

TEST(FtpUpload, PutFileEventsAroundTheClose)
{
    NEED_PEER();
    Session r;
    ASSERT_TRUE(r.start(pasv() + Steps{{"expect", "STOR u.bin"}, {"dataaccept", ""}, {"send", "150 send\r\n"},
                                       {"datarecv", ""}, {"send", "226 Stored\r\n"}}));
    InfoSink sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    // Used for the upload in place of r.c.sp, which is how the events reach the sink. The sink and
    // the monitor are declared first and so outlive the parameters that point to them.
    SocketParams sp(&pm);
    DataBuffer d;
    d.append("event data", 10);
    EXPECT_TRUE(r.c.ftp.uploadFromDb("u.bin", false, r.c.tls, d, sp, r.c.log)) << r.c.text();
    // Exact equality fixes the order and the number of events: the data connection is closed
    // first, as that marks the end of the file for the server, and only then is the final reply
    // awaited.
    EXPECT_EQ("Closing data connection.\nReading final reply.\n", sink.seen);
    std::string t = r.finish();
    EXPECT_TRUE(noMismatch(t)) << t;
}

// A bulk (quiet) upload in active mode whose STOR the server refuses before it connects is
// tried once more; an ordinary call fails at once, and a second refusal fails too.
TEST(FtpUpload, QuietActiveUploadTriesOnceMore)
{
    NEED_PEER();
    // The PORT command is taken with a plain "read" because its argument carries a port chosen at
    // run time. The server answers the STOR without a "dataconnect", so no byte of the source has
    // been sent when the second attempt begins.
    const Steps refused = {{"read", ""}, {"send", "200 PORT ok\r\n"}, {"expect", "STOR u.bin"},
                           {"send", "425 Can't open data connection.\r\n"}};
    const Steps accepted = {{"read", ""},          {"send", "200 PORT ok\r\n"}, {"expect", "STOR u.bin"},
                            {"dataconnect", ""},   {"send", "150 ok\r\n"},      {"datarecv", ""},
                            {"send", "226 Stored\r\n"}};
    // "quietTwiceRefused" sets the limit: a third attempt would find no step in the script.
    // "notQuietFails" has a single refusal, so any retry there would show as a mismatch.
    struct C {
        const char *name;
        bool quiet;
        Steps steps;
        bool ok;
    } cases[] = {
        {"quietRetried", true, refused + accepted, true},
        {"quietTwiceRefused", true, refused + refused, false},
        {"notQuietFails", false, refused, false},
    };
    for (const C &cc : cases) {
        SCOPED_TRACE(cc.name);
        Session r;
        // Written out instead of calling r.start(), because active mode and the EPSV setting have
        // to be in place between arming the peer and connecting.
        ASSERT_TRUE(armAndTarget(r.c, loginSteps() + cc.steps, r.tp));
        r.c.ftp.m_passive = false;
        r.c.ftp.put_UseEpsv(false);
        ASSERT_TRUE(r.c.connect());
        ASSERT_TRUE(r.c.ftp.Login(r.c.sp, r.c.log));
        // A new source for each case, so every upload starts at its first byte; 10 is the length
        // of "quiet data", given again as the size to upload.
        _vmMemoryDataSource src;
        src.initializeMemSource("quiet data", 10);
        EXPECT_EQ(cc.ok, r.c.ftp.uploadFromSource("u.bin", false, r.c.tls, src, 10, cc.quiet, r.c.sp, r.c.log))
            << r.c.text();
        std::string t = r.finish();
        EXPECT_TRUE(noMismatch(t)) << t;
        // After a retry the full text must have arrived, which shows that the refused attempt used
        // up nothing of the source.
        if (cc.ok) {
            EXPECT_NE(std::string::npos, t.find("DATA: quiet data\n")) << t;
        }
    }
}

} // namespace
