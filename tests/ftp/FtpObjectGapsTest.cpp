// The FTP object's create and access times in their FILETIME, date-object and RFC 822 forms
// (an MLSD listing with create facts), parseFilePattern, text uploads in four charsets
// compared byte for byte with iconv, and the byte counters and percent done of a MODE Z
// upload.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include "FtpApiTestUtil.h"
#include "common/TestTools.h"
#include "api/ClsDateTime.h"
#include "ftp/ClsFtp2.h"
#include "system/VelmoraFileTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;
using namespace ftpapitest;

namespace {

// Puts the whole process in US Eastern time for the lifetime of the object and then restores the
// former TZ. It must exist before any local time is formatted, because the expected strings carry
// the offset -0500.
struct EasternZone {
    std::string was;
    bool had;
    EasternZone()
    {
        // The value is copied into was before setenv runs, since changing the environment can
        // invalidate the pointer getenv returned. had tells an unset TZ from an empty one, so the
        // destructor can restore either exactly.
        const char *tz = getenv("TZ");
        had = tz != nullptr;
        was = tz ? tz : "";
        setenv("TZ", "EST5EDT", 1);
        // The C library may keep its old zone rules until tzset reads TZ again.
        tzset();
    }
    ~EasternZone()
    {
        if (had)
            setenv("TZ", was.c_str(), 1);
        else
            unsetenv("TZ");
        // Needed after both branches; otherwise later tests in this process could still convert
        // with the Eastern rules.
        tzset();
    }
};

// modify 2020-01-02 03:04:05 UTC, create 2019-01-01 00:00:00 UTC (1546300800).
const char *const kMlsd = "type=file;size=5;modify=20200102030405;create=20190101000000; a.txt\r\n"
                          "type=file;size=7;modify=20210304050607; b.txt\r\n";
// Both lines of kMlsd are in UTC, as MLSD facts are. The modify fact of a.txt, 20200102030405, is
// midnight of 2 January 2020 (1577923200) plus 3 h 4 min 5 s (11045), which gives 1577934245.
const long long kCreateA = 1546300800LL;
const long long kModifyA = 1577934245LL;
const long long kModifyB = 1614834367LL;

// The listing is built so that one entry has a create fact and the other has none, and neither has
// an access fact. Index 0 is a.txt and index 1 is b.txt, in the order the peer sends them.
TEST(FtpObjectTimes, CreateAndAccessTimesInEveryForm)
{
    EasternZone zone;
    Obj o;
    if (!atPeer(o))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    o.f.put_AutoFeat(true);
    // The 227 reply carries the data port as two numbers, high byte first: 195,80 would mean 195 *
    // 256 + 80 = 50000. The script offers a single data connection and then waits for QUIT, so
    // every getter below has to be answered from one listing.
    std::vector<std::string> t =
        armChain({loginSteps() + Steps{{"expect", "FEAT"},
                                       {"send", "211-Features:\r\n MLST type*;size*;modify*;create*;\r\n211 End\r\n"},
                                       {"pasv", ""},
                                       {"read", ""},
                                       {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                       {"read", ""},
                                       {"dataaccept", ""},
                                       {"send", "150 Here\r\n"},
                                       {"datasend", kMlsd},
                                       {"send", "226 Done\r\n"},
                                       {"expect", "QUIT"},
                                       {"send", "221 Bye\r\n"}}});
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    // The first call that needs the directory, and so the one that makes the engine fetch the
    // listing.
    ASSERT_EQ(2, o.f.GetDirCount(nullptr)) << o.log();

    VelmoraFileTime ft;
    ASSERT_TRUE(o.f.GetCreateFTime(0, ft, nullptr)) << o.log();
    EXPECT_EQ(kCreateA, ft.toUnixTime32());
    ASSERT_TRUE(o.f.GetLastAccessFTime(0, ft, nullptr));
    EXPECT_EQ(kModifyA, ft.toUnixTime32()) << "without an access fact the access time is the modification time";
    ASSERT_TRUE(o.f.GetCreateFTime(1, ft, nullptr));
    EXPECT_EQ(kModifyB, ft.toUnixTime32()) << "without a create fact the create time is the modification time";
    // Two entries make 0 and 1 the valid indexes, so 2 is the first one past the end.
    EXPECT_FALSE(o.f.GetCreateFTime(2, ft, nullptr));
    EXPECT_TRUE(has(o.log(), "GetCreateFTime")) << o.log();

    // The strings are the UTC facts moved back five hours. Midnight of 1 January 2019 becomes
    // 19:00 on 31 December 2018, and 05:06:07 on 4 March 2021 becomes 00:06:07 the same day, still
    // in standard time.
    struct StrCase {
        const char *what;
        std::function<bool(XString &)> get;
        const char *expected;
    } strs[] = {
        {"GetCreateTimeStr", [&](XString &x) { return o.f.GetCreateTimeStr(0, x, nullptr); },
         "Mon, 31 Dec 2018 19:00:00 -0500"},
        {"GetLastAccessTimeStr", [&](XString &x) { return o.f.GetLastAccessTimeStr(0, x, nullptr); },
         "Wed, 01 Jan 2020 22:04:05 -0500"},
        {"GetCreateTimeByNameStr",
         [&](XString &x) {
             XS n("a.txt");
             return o.f.GetCreateTimeByNameStr(n, x, nullptr);
         },
         "Mon, 31 Dec 2018 19:00:00 -0500"},
        {"GetLastAccessTimeByNameStr",
         [&](XString &x) {
             XS n("b.txt");
             return o.f.GetLastAccessTimeByNameStr(n, x, nullptr);
         },
         "Thu, 04 Mar 2021 00:06:07 -0500"},
    };
    for (StrCase &c : strs) {
        XString x;
        // Text already in the output shows that a getter replaces the content and does not append
        // to it.
        x.appendUtf8("stale");
        ASSERT_TRUE(c.get(x)) << c.what << o.log();
        EXPECT_EQ(c.expected, S(x)) << c.what;
    }
    XString x;
    x.appendUtf8("stale");
    XS missing("nope.txt");
    EXPECT_FALSE(o.f.GetCreateTimeByNameStr(missing, x, nullptr));
    EXPECT_EQ("", S(x)) << "cleared on failure";
    EXPECT_TRUE(has(o.log(), "Failed to get directory information (11)")) << o.log();

    XS na("a.txt");
    // The four date objects are created while this table is built, so all the calls are made
    // before the first check.
    struct DtCase {
        const char *what;
        ClsDateTime *dt;
        long long expected;
    } dts[] = {
        {"GetCreateDt", o.f.GetCreateDt(0, nullptr), kCreateA},
        {"GetLastAccessDt", o.f.GetLastAccessDt(1, nullptr), kModifyB},
        {"GetCreateDtByName", o.f.GetCreateDtByName(na, nullptr), kCreateA},
        {"GetLastAccessDtByName", o.f.GetLastAccessDtByName(na, nullptr), kModifyA},
    };
    for (DtCase &c : dts) {
        ASSERT_TRUE(c.dt) << c.what;
        // Called with false it yields UTC seconds, so the Eastern zone in force here does not
        // shift the result.
        EXPECT_EQ(c.expected, c.dt->GetAsUnixTime64(false)) << c.what;
        // The caller owns a reference to each returned object and drops it here, after the last
        // use.
        c.dt->decRefCount();
    }
    EXPECT_EQ(nullptr, o.f.GetCreateDt(9, nullptr));
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t[0]);
    // The read steps of the script name no command, so this check is what proves the listing was
    // requested with MLSD.
    EXPECT_TRUE(has(tr, "C: MLSD")) << tr;
}

TEST(FtpObjectPatterns, ParseFilePattern)
{
    std::string dir = makeTempDir("vmftppat");
    mkdir((dir + "/sub").c_str(), 0755);
    // Only an existing directory is taken whole, with "*" as its pattern. Otherwise the last path
    // component becomes the pattern, with or without a wildcard: neither one.bin nor missing
    // exists on disk.
    struct Case {
        std::string path, dir, pattern;
    } cases[] = {
        {dir + "/sub", dir + "/sub", "*"},
        {dir + "/sub/*.txt", dir + "/sub", "*.txt"},
        {dir + "/sub/one.bin", dir + "/sub", "one.bin"},
        {dir + "/missing", dir, "missing"},
        {dir + "/su*", dir, "su*"},
    };
    for (Case &c : cases) {
        XS path(c.path);
        XString d, p;
        // The old content must be gone afterwards, since the comparison is with the directory
        // alone.
        d.appendUtf8("old");
        ClsFtp2::parseFilePattern(path, d, p);
        EXPECT_EQ(c.dir, S(d)) << c.path;
        EXPECT_EQ(c.pattern, S(p)) << c.path;
    }
    // A relative path is taken from the current directory.
    char cwd[4096];
    // The current directory belongs to the whole process. It is saved here and restored right
    // after the parse, before the results are checked and before the temporary directory is
    // removed.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.c_str()));
    XS rel("sub/*.log");
    XString d, p;
    ClsFtp2::parseFilePattern(rel, d, p);
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(dir + "/sub", S(d));
    EXPECT_EQ("*.log", S(p));
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(0, system(rm.c_str()));
}

// Text uploads and downloads in four charsets, byte for byte against iconv's conversion.
TEST(FtpObjectCharsets, TextMatchesIconv)
{
    Obj o;
    VS_OR_SKIP(o, 0);
    if (!nettest::haveTool("iconv"))
        VM_SKIP(package) << "iconv is not installed";
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    std::string dir = makeTempDir("vmftpcs");
    // Each text holds only characters its charset can represent, or iconv would fail. The UTF-16LE
    // text includes a character of four UTF-8 bytes, which takes a surrogate pair, two 16-bit
    // units, in the upload.
    struct Case {
        const char *charset;  // ours
        const char *iconv;    // iconv's name
        std::string text;     // UTF-8
    } cases[] = {
        {"utf-8", "UTF-8", "na\xc3\xafve caf\xc3\xa9 \xe2\x82\xac 1\r\n"},
        {"iso-8859-1", "ISO-8859-1", "na\xc3\xafve caf\xc3\xa9 \xc3\x9f\r\n"},
        {"shift_jis", "SHIFT_JIS", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\r\n"},
        {"utf-16le", "UTF-16LE", "\xce\xb1\xce\xb2\xce\xb3 \xf0\x9f\x98\x80 text\r\n"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.charset);
        writeFile(dir + "/in.txt", c.text);
        std::string expected;
        ASSERT_EQ(0, testcommon::runTool(std::string("iconv -f UTF-8 -t ") + c.iconv + " " + dir + "/in.txt", nullptr, expected));
        // Guards against an iconv run that succeeds but prints nothing, which would leave no bytes
        // to compare with.
        ASSERT_FALSE(expected.empty());
        std::string name = std::string("cs-") + c.charset + ".txt";
        XS remote(name), text(c.text), cs(c.charset);
        ASSERT_TRUE(o.f.PutFileFromTextData(remote, text, cs, nullptr)) << o.log();
        // Comparing inside EXPECT_TRUE keeps a failure from printing the raw bytes, which for
        // UTF-16LE contain zeros.
        EXPECT_TRUE(readFile(Vsftpd::get(0).root + "/" + name) == expected);
        // And back: the server's bytes (written by iconv) read as the same text.
        writeFile(Vsftpd::get(0).root + "/back-" + name, expected);
        // The download reads a file that iconv produced, not the one just uploaded, so an encoding
        // error cannot be hidden by a matching decoding error.
        XS back("back-" + name);
        XString got;
        ASSERT_TRUE(o.f.GetRemoteFileTextC(back, cs, got, nullptr)) << o.log();
        EXPECT_EQ(c.text, S(got));
    }
    o.f.Disconnect(nullptr);
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(0, system(rm.c_str()));
}

// A MODE Z upload keeps the byte counters and the percent done of the file bytes, also while
// it runs.
TEST(FtpObjectModeZ, UploadCountsTheFileBytes)
{
    Obj o;
    if (!atPeer(o))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    // One control session carries both uploads. MODE Z is expected once and stays in force for the
    // second STOR, and the steps must match the order of the calls below.
    std::vector<std::string> t = armChain({loginSteps() + Steps{{"expect", "MODE Z"},
                                                                {"send", "200 MODE Z ok\r\n"},
                                                                {"pasv", ""},
                                                                {"expect", "PASV"},
                                                                {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                                                {"expect", "STOR z.bin"},
                                                                {"dataaccept", ""},
                                                                {"send", "150 go\r\n"},
                                                                {"datarecv", ""},
                                                                {"send", "226 ok\r\n"},
                                                                // The second upload stalls for a
                                                                // second before it is read.
                                                                {"pasv", ""},
                                                                {"expect", "PASV"},
                                                                {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                                                {"expect", "STOR z2.bin"},
                                                                {"dataaccept", ""},
                                                                {"send", "150 go\r\n"},
                                                                {"sleep", "1000"},
                                                                {"datarecv", ""},
                                                                {"send", "226 ok\r\n"},
                                                                {"expect", "QUIT"},
                                                                {"send", "221 Bye\r\n"}}});
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    ASSERT_TRUE(o.f.SetModeZ(nullptr)) << o.log();
    std::string path = makeTempDir("vmftpz") + "/z.bin";
    std::string content;
    // Since 7 and 13 share no factor, the letters run through a to m in a cycle of 13 (a, h, b,
    // ...). Such data compresses strongly, so a counter of compressed bytes would end far below
    // 300000.
    for (int i = 0; i < 300000; ++i)
        content += (char)('a' + (i * 7) % 13);
    writeFile(path, content);
    XS local(path), remote("z.bin");
    ASSERT_TRUE(o.f.PutFile(local, remote, nullptr)) << o.log();
    EXPECT_EQ((long long)content.size(), o.f.get_AsyncBytesSent64());
    EXPECT_EQ(100, o.f.get_AsyncPercentDone());

    // While a MODE Z upload runs (in the background, held up by the server), the percent done
    // and the byte count stand between the start and the end.
    std::string noise(8 << 20, '\0');
    // A fixed seed gives the same bytes in each run, and unsigned overflow simply wraps. The bytes
    // come from bits 23 to 30, because the low bits of such a generator repeat after short cycles.
    // The result hardly compresses, so close to 8 MiB must go over the wire and the transfer
    // cannot finish while the peer sleeps.
    unsigned x = 12345;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 23);
    }
    std::string path2 = path + "2";
    writeFile(path2, noise);
    XS local2(path2), remote2("z2.bin");
    // Returns while the transfer is still running, which lets the loop below watch its progress.
    ASSERT_TRUE(o.f.AsyncPutFileStart(local2, remote2)) << o.log();
    int midPercent = -1;
    long long midBytes = -1;
    // The poll ends at the first sample strictly between start and end, or when the transfer
    // finishes. In the second case both values stay -1 and the checks after it fail instead of the
    // loop waiting on.
    EXPECT_TRUE(waitFor([&] {
        int p = o.f.get_AsyncPercentDone();
        long long b = o.f.get_AsyncBytesSent64();
        if (!o.f.get_AsyncFinished() && p > 0 && p < 100) {
            midPercent = p;
            midBytes = b;
            return true;
        }
        return o.f.get_AsyncFinished();
    }));
    EXPECT_GT(midPercent, 0);
    EXPECT_LT(midPercent, 100);
    EXPECT_GT(midBytes, 0);
    EXPECT_LT(midBytes, (long long)noise.size());
    // The outcome and the final counters are settled only once the background task has finished,
    // so they are read after this wait.
    ASSERT_TRUE(waitFor([&] { return o.f.get_AsyncFinished(); }));
    XString alog;
    o.f.get_AsyncLog(alog);
    EXPECT_TRUE(o.f.get_AsyncSuccess()) << S(alog);
    // The count belongs to this upload alone: 8388608, not 8688608 with the 300000 bytes of the
    // first one added.
    EXPECT_EQ((long long)noise.size(), o.f.get_AsyncBytesSent64());
    EXPECT_EQ(100, o.f.get_AsyncPercentDone());
    o.f.Disconnect(nullptr);
    // Read after Disconnect, so that the closing QUIT and its reply are part of the exchange being
    // checked.
    std::string tr = ScriptPeer::transcript(t[0]);
    EXPECT_TRUE(noMismatch(tr)) << tr;
}

} // namespace
