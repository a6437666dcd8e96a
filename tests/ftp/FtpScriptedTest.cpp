// The FTP engine against the scripted loopback peer: reply grammar, login and one-time
// passwords, the nine proxy methods, data-connection edge cases and the refusals that keep
// commands, secrets and data where they belong. Every case checks the exact lines the
// engine sent (the peer's expectations) and the engine's verdict.
#include <gtest/gtest.h>

#include "FtpTestUtil.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/RefCountedObject.h"

using namespace velmora;
using namespace ftptest;

namespace {


// ---- Reply grammar ----

struct ReplyCase {
    const char *name;
    const char *reply;  // the bytes the peer sends to STAT
    // Expected return of simpleCommandUtf8. The accepted range is 200 to 299 in every row and the
    // codes used are 211 and 213, so a false can only come from the reply grammar, not from an
    // unwanted code.
    bool ok;
    // Compared only when ok is true; the failing rows carry 0 as a filler.
    int code;
    const char *lastReply;   // expected LastReply when ok
    const char *logNeedle;   // expected in the log when not ok
};

// A first line of the form 211- opens a multi-line reply, and 211 followed by a space ends it.
// Inside it, 212 followed by a space is taken as a final line with the wrong code and fails, while
// 212- is ordinary text. A first line needs a separator after the digits too: 211 alone is
// reported as having no status code. A bare LF ends a line as well as CRLF does.
const ReplyCase kReplyCases[] = {
    {"multiline211", "211-Status of server\r\n line one\r\n211 End of status\r\n", true, 211, "211 End of status",
     nullptr},
    {"mismatchFinal", "211-Status\r\n212 other\r\n", false, 0, nullptr,
     "Status code in final response line does not match the 1st response line."},
    {"otherCodeHyphenIsText", "211-Status\r\n212-still text\r\n211 End\r\n", true, 211, "211 End", nullptr},
    {"tooShort", "21\r\n", false, 0, nullptr, "Invalid 1st response line -- too short."},
    {"digitsOnly", "211\r\n", false, 0, nullptr, "Invalid 1st response line -- no status code."},
    {"noCode", "hello there\r\n", false, 0, nullptr, "Invalid 1st response line -- no status code."},
    {"bareLf", "213 12345\n", true, 213, "213 12345", nullptr},
};

// Each row gets its own client and its own peer session, so bytes left over from a malformed reply
// cannot be read as the answer in the next row.
TEST(FtpReplies, GrammarTable)
{
    NEED_PEER();
    for (const ReplyCase &rc : kReplyCases) {
        SCOPED_TRACE(rc.name);
        Client c;
        std::string tp;
        // An ASSERT failure returns from the whole test and the later rows do not run; the EXPECT
        // checks below let the loop go on. The same holds for the other table loops here.
        ASSERT_TRUE(armAndTarget(c, {{"send", "220 ok\r\n"}, {"expect", "STAT"}, {"send", rc.reply}}, tp));
        ASSERT_TRUE(c.connect()) << c.text();
        int code = 0;
        StringBuffer reply;
        bool ok = c.ftp.simpleCommandUtf8("STAT", nullptr, false, 200, 299, code, reply, c.sp, c.log);
        EXPECT_EQ(rc.ok, ok) << c.text();
        if (rc.ok) {
            EXPECT_EQ(rc.code, code);
            // The last reply is the final line alone: for the multi-line rows it is the line
            // starting with 211 and a space, without the status text before it.
            StringBuffer last;
            c.ftp.getLastReply(last);
            EXPECT_STREQ(rc.lastReply, last.getString());
        } else {
            EXPECT_NE(std::string::npos, c.text().find(rc.logNeedle)) << c.text();
        }
        c.ftp.closeControlConnection(false, c.sp, c.log);
        EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
    }
}

TEST(FtpReplies, PureFtpdGreeting)
{
    NEED_PEER();
    Client c;
    std::string tp;
    // The first line has a long run of hyphens after the code, and only the first of them is the
    // continuation mark. The lines between also hold digits such as 10:00 and 21, which must not
    // be mistaken for a status code.
    const char *greeting = "220---------- Welcome to Pure-FTPd [privsep] [TLS] ----------\r\n"
                           "220-You are user number 1 of 50 allowed.\r\n"
                           "220-Local time is now 10:00. Server port: 21.\r\n"
                           "220 You will be disconnected after 15 minutes of inactivity.\r\n";
    ASSERT_TRUE(armAndTarget(c, {{"send", greeting}}, tp));
    ASSERT_TRUE(c.connect()) << c.text();
    EXPECT_TRUE(c.ftp.m_connectVerified);
    // The needle sits in the second of four lines, so this holds only if the greeting keeps the
    // intermediate lines and not just the final one.
    EXPECT_NE(nullptr, c.ftp.get_Greeting().findSubstr("user number 1 of 50"));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    ScriptPeer::transcript(tp);
}

// The peer arms the second session itself: the engine reconnects without the test's help.
std::string armTwoSessions(const std::string &first, const std::string &second)
{
    // Writes one script holding two sessions: the first sends its text and closes, and the nested
    // "then" object describes the second. The shared counter p.n is raised once per output file,
    // so names do not collide between sessions. Only the second path is returned, so callers can
    // wait for the later transcript but do not see the first.
    ScriptPeer &p = ScriptPeer::get();
    std::string out1 = p.dir + "/r" + std::to_string(++p.n) + ".txt";
    std::string out2 = p.dir + "/r" + std::to_string(++p.n) + ".txt";
    // jsonEscape has to supply the surrounding quotes as well as escape the CR and LF, because
    // none are added here around the paths and texts.
    std::string j = "{\"out\": " + jsonEscape(out1) + ", \"steps\": [[\"send\", " + jsonEscape(first) +
                    "], [\"close\", \"\"]], \"then\": {\"out\": " + jsonEscape(out2) +
                    ", \"steps\": [[\"send\", " + jsonEscape(second) + "]]}}";
    // The script is written under a temporary name and then renamed in the same directory, so the
    // peer finds either no next.json or a complete one, never a half-written file.
    writeFile(p.dir + "/next.tmp", j);
    rename((p.dir + "/next.tmp").c_str(), (p.dir + "/next.json").c_str());
    return out2;
}

// The first block answers the retry with 220 and the connect succeeds. The second answers it with
// 221 again and the connect must fail, which shows that the retry happens once and does not loop.
TEST(FtpReplies, Greeting221RetriedOnce)
{
    NEED_PEER();
    {
        Client c;
        std::string t2 = armTwoSessions("221 Goodbye\r\n", "220 now ready\r\n");
        // armTwoSessions only prepares the peer and never sees the client, so the address has to
        // be set here; the other tests leave that to armAndTarget.
        c.target("127.0.0.1", ScriptPeer::get().port);
        EXPECT_TRUE(c.connect()) << c.text();
        EXPECT_NE(std::string::npos, c.text().find("Retrying after 221 initial response..."));
        c.ftp.closeControlConnection(false, c.sp, c.log);
        ScriptPeer::transcript(t2);
    }
    {
        Client c;
        std::string t2 = armTwoSessions("221 Goodbye\r\n", "221 Still goodbye\r\n");
        c.target("127.0.0.1", ScriptPeer::get().port);
        EXPECT_FALSE(c.connect());
        // The reason recorded when the greeting itself is refused; a failure at the AUTH step is
        // told apart by 201 in a later test.
        EXPECT_EQ(200u, c.ftp.m_connectFailReason);
        ScriptPeer::transcript(t2);
    }
}

// The 150 satisfies SITE WAIT and leaves a 226 still to come. If noop took the next reply as its
// own, it would report the 226 and every later command would be one reply behind. The engine must
// therefore read the 226 first and then send NOOP. The sleep on the peer's side means the 226 may
// not have arrived yet when noop starts, so looking only at bytes already received is not enough.
TEST(FtpReplies, LeftoverIntermediateReplySettledFirst)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 ok\r\n"},
                              {"expect", "SITE WAIT"},
                              {"send", "150 working\r\n"},
                              {"sleep", "50"},
                              {"send", "226 finished\r\n"},
                              {"expect", "NOOP"},
                              {"send", "200 NOOP ok\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    int code = 0;
    StringBuffer reply;
    // The range 100 to 199 makes the intermediate reply count as success, which is what leaves the
    // final reply unread.
    EXPECT_TRUE(c.ftp.simpleCommandUtf8("SITE", "WAIT", false, 100, 199, code, reply, c.sp, c.log));
    EXPECT_EQ(150, code);
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log)) << c.text();
    StringBuffer last;
    c.ftp.getLastReply(last);
    // Would be the 226 line if the leftover reply had been taken for the answer to NOOP.
    EXPECT_STREQ("200 NOOP ok", last.getString());
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpReplies, InfoFlashUnformatted)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(
        c, {{"send", "220 ok\r\n"}, {"expect", "SITE INFO FLASH"}, {"send", "free text without a code\r\n"}}, tp));
    ASSERT_TRUE(c.connect());
    int code = 0;
    StringBuffer reply;
    // This command is an exception to the reply grammar: text without a code, which fails for STAT
    // in the table above, is accepted here, reported as code 200 and handed back in reply.
    EXPECT_TRUE(c.ftp.simpleCommandUtf8("SITE", "INFO FLASH", false, 200, 299, code, reply, c.sp, c.log));
    EXPECT_EQ(200, code);
    EXPECT_NE(nullptr, reply.findSubstr("free text"));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

// The 234 and the 230 arrive in one send, before any TLS handshake. Keeping the extra bytes would
// let a clear-text 230 be read later as if it had come through TLS, so the connect has to fail
// instead of going on with the handshake.
TEST(FtpReplies, BytesWithThe234AreRefused)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(
        c, {{"send", "220 ok\r\n"}, {"expect", "AUTH TLS"}, {"send", "234 go ahead\r\n230 Logged in as root\r\n"}},
        tp));
    // Must be set before connect, because AUTH TLS is sent as part of connecting, right after the
    // greeting.
    c.ftp.m_useAuthTls = true;
    EXPECT_FALSE(c.connect());
    EXPECT_EQ(201u, c.ftp.m_connectFailReason);
    EXPECT_NE(std::string::npos, c.text().find("Bytes followed the reply to AUTH")) << c.text();
    c.ftp.closeControlConnection(false, c.sp, c.log);
    ScriptPeer::transcript(tp);
}

TEST(FtpReplies, OversizedLineClosesTheConnection)
{
    NEED_PEER();
    Client c;
    std::string tp;
    // 70000 letters exceed the 65536 byte line limit although the line is otherwise a well-formed
    // 211 reply, so only its length can make it fail.
    std::string longLine = "211 " + std::string(70000, 'a') + "\r\n";
    ASSERT_TRUE(armAndTarget(c, {{"send", "220 ok\r\n"}, {"expect", "STAT"}, {"send", longLine}}, tp));
    ASSERT_TRUE(c.connect());
    StringBuffer out;
    EXPECT_FALSE(c.ftp.stat(out, c.sp, c.log));
    // The socket has to go, since the unread rest of the line would otherwise be taken as the
    // reply to the next command.
    EXPECT_EQ(nullptr, c.ftp.controlSocket());
    EXPECT_NE(std::string::npos, c.text().find("longer than 64 KiB"));
    ScriptPeer::transcript(tp);
}

TEST(FtpReplies, OversizedMultiLineReplyClosesTheConnection)
{
    NEED_PEER();
    Client c;
    std::string tp;
    std::string big = "211-start\r\n";
    // Each line is 60003 bytes, below the 64 KiB line limit, so only the limit on the whole reply
    // can trigger. The leading space keeps a line from looking like the final one.
    std::string line = " " + std::string(60000, 'b') + "\r\n";
    // Starting from 11 bytes, 298 lines are added before the size passes 17 MiB, which is clear of
    // the 16 MiB limit whether or not line ends are counted.
    while (big.size() < 17u * 1024u * 1024u)
        big += line;
    big += "211 end\r\n";
    ASSERT_TRUE(armAndTarget(c, {{"send", "220 ok\r\n"}, {"expect", "STAT"}, {"send", big}}, tp));
    ASSERT_TRUE(c.connect());
    StringBuffer out;
    EXPECT_FALSE(c.ftp.stat(out, c.sp, c.log));
    EXPECT_EQ(nullptr, c.ftp.controlSocket());
    EXPECT_NE(std::string::npos, c.text().find("larger than 16 MiB"));
    ScriptPeer::transcript(tp);
}

// FEAT turns on EPSV only while the application has not chosen for itself. The reply lists EPSV in
// both rounds; m_useEpsv becomes true in the first and stays false in the second, where
// put_UseEpsv(false) was called beforehand. An explicit false is thus a choice and not the same as
// unset.
TEST(FtpReplies, FeatureDiscovery)
{
    NEED_PEER();
    struct C {
        bool setByApp;
        bool wantEpsv;
    } cases[] = {{false, true}, {true, false}};
    for (const C &fc : cases) {
        Client c;
        std::string tp;
        ASSERT_TRUE(armAndTarget(c,
                                 {{"send", "220 ok\r\n"},
                                  {"expect", "FEAT"},
                                  {"send", "211-Features:\r\n UTF8\r\n EPSV\r\n MDTM\r\n MLST type*;size*;\r\n "
                                           "REST STREAM\r\n SIZE\r\n XCRC\r\n MODE Z\r\n MFMT\r\n211 End\r\n"}},
                                 tp));
        ASSERT_TRUE(c.connect());
        // Set directly on the member and before the setter, so that the second round starts with
        // automatic choice on and the setter has to override it.
        c.ftp.m_autoSetUseEpsv = true;
        if (fc.setByApp)
            c.ftp.put_UseEpsv(false);
        StringBuffer reply;
        ASSERT_TRUE(c.ftp.feat(false, reply, c.sp, c.log));
        EXPECT_EQ(fc.wantEpsv, c.ftp.m_useEpsv);
        EXPECT_TRUE(c.ftp.m_featUtf8);
        // The UTF8 line in the reply also changes the charset used for later commands, not just
        // the feature flag.
        EXPECT_TRUE(c.ftp.m_commandCharset.equals("utf-8"));
        EXPECT_TRUE(c.ftp.m_hasMdtm && c.ftp.m_hasMlsd && c.ftp.m_hasMlst && c.ftp.m_hasRestart && c.ftp.m_hasSize &&
                    c.ftp.m_hasXcrc && c.ftp.m_hasModeZ && c.ftp.m_hasMfmt);
        c.ftp.closeControlConnection(false, c.sp, c.log);
        ScriptPeer::transcript(tp);
    }
}

// ---- Commands refused before sending ----

TEST(FtpCommands, LineBreaksInArgumentsAreNeverSent)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c, loginSteps() + Steps{{"expect", "NOOP"}, {"send", "200 ok\r\n"}}, tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.Login(c.sp, c.log)) << c.text();
    EXPECT_FALSE(c.ftp.deleteFileUtf8("a\r\nDELE b", false, c.sp, c.log));
    // The line end at the tail would be trimmed, as the next test shows; it is the LF in the
    // middle that makes this one fail, because it would split into two commands.
    EXPECT_FALSE(c.ftp.quote("NOOP\nDELE b\r\n", c.sp, c.log));
    // A lone CR is refused too, not only LF or the CRLF pair.
    EXPECT_FALSE(c.ftp.site("x\ry", c.sp, c.log));
    // Shows that the refusals left the connection open and in step: NOOP still gets its own reply.
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    std::string t = ScriptPeer::transcript(tp);
    EXPECT_TRUE(noMismatch(t)) << t;
    EXPECT_EQ(std::string::npos, t.find("DELE")) << t;
}

TEST(FtpCommands, QuoteSendsTheTrimmedLine)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c, {{"send", "220 ok\r\n"}, {"expect", "SITE HELP"}, {"send", "214 help\r\n"}}, tp));
    ASSERT_TRUE(c.connect());
    EXPECT_TRUE(c.ftp.quote("  SITE HELP  \r\n", c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

// After a 550 to DELE, RMD or RNTO the script goes straight to the next command, so a second try
// without the slash would be a mismatch. For those commands a relative name could hit a different
// entry in the working directory. CWD /d is tried again as CWD d and succeeds.
TEST(FtpCommands, SlashRetryOnlyForCwdAndMkd)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 ok\r\n"},
                              {"expect", "DELE /x"},
                              {"send", "550 No such file\r\n"},
                              {"expect", "RMD /d"},
                              {"send", "550 No such dir\r\n"},
                              {"expect", "RNFR a"},
                              {"send", "350 Ready\r\n"},
                              {"expect", "RNTO /b"},
                              {"send", "550 No\r\n"},
                              {"expect", "CWD /d"},
                              {"send", "550 No\r\n"},
                              {"expect", "CWD d"},
                              {"send", "250 ok\r\n"},
                              {"expect", "MKD /m"},
                              {"send", "550 Directory already exists\r\n"},
                              {"expect", "NOOP"},
                              {"send", "200 ok\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    EXPECT_FALSE(c.ftp.deleteFileUtf8("/x", false, c.sp, c.log));
    EXPECT_FALSE(c.ftp.removeRemoteDirUtf8("/d", c.sp, c.log));
    EXPECT_FALSE(c.ftp.renameFileUtf8("a", "/b", c.sp, c.log));
    EXPECT_TRUE(c.ftp.changeWorkingDirUtf8("/d", false, c.sp, c.log));
    // A 550 whose text says the directory already exists counts as success, so NOOP comes next and
    // no second MKD is sent.
    EXPECT_TRUE(c.ftp.createRemoteDirUtf8("/m", c.sp, c.log));
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

// A 550 for a name with non-ASCII letters leads to one more SIZE with the name encoded in the
// other charset. The script takes that second line with a plain read, because its bytes depend on
// the code page picked by the converter.
TEST(FtpCommands, SizeRetriedInTheOtherCharset)
{
    NEED_PEER();
    // "файл" in UTF-8, then in the ANSI code page the converter picks for it.
    const std::string utf8 = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb";
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 ok\r\n"},
                              {"expect", "SIZE " + utf8},
                              {"send", "550 Could not get file size.\r\n"},
                              {"read", ""},
                              {"send", "213 42\r\n"},
                              {"expect", "SIZE plain.txt"},
                              {"send", "550 No\r\n"},
                              {"expect", "NOOP"},
                              {"send", "200 ok\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    c.ftp.m_commandCharset.setString("utf-8");
    StringBuffer size;
    EXPECT_TRUE(c.ftp.sizeCmd(utf8.c_str(), true, size, c.sp, c.log)) << c.text();
    EXPECT_STREQ("42", size.getString());
    // The other charset is used for the retry only; the configured one must be back afterwards, or
    // later commands would go out in the wrong encoding.
    EXPECT_TRUE(c.ftp.m_commandCharset.equals("utf-8"));
    // An ASCII name has the same bytes in both charsets, so a retry would repeat the same command.
    // The first 550 is final and the next line the peer sees is NOOP.
    EXPECT_FALSE(c.ftp.sizeCmd("plain.txt", true, size, c.sp, c.log));
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

// The first call tries MDTM with a time, gets the 550 and moves to SITE UTIME. The method that
// worked is remembered, so the second call sends SITE UTIME at once without another MDTM. The six
// numbers are zero-padded into 14 digits: 2024, 1, 2, 3, 4, 5 gives 20240102030405.
TEST(FtpCommands, SetTimeFallsBackToSiteUtime)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 ok\r\n"},
                              {"expect", "MDTM 20240102030405 f.txt"},
                              {"send", "550 Can't check for file existence\r\n"},
                              {"expect", "SITE UTIME 20240102030405 f.txt"},
                              {"send", "200 UTIME ok\r\n"},
                              {"expect", "SITE UTIME 20250102030405 g.txt"},
                              {"send", "200 UTIME ok\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    int t1[6] = {2024, 1, 2, 3, 4, 5};
    int t2[6] = {2025, 1, 2, 3, 4, 5};
    EXPECT_TRUE(c.ftp.setRemoteFileDateTime(t1, "f.txt", c.sp, c.log)) << c.text();
    // The value 2 stands for SITE UTIME once it has succeeded; the second call relies on it.
    EXPECT_EQ(2u, c.ftp.m_setTimeMethod);
    EXPECT_TRUE(c.ftp.setRemoteFileDateTime(t2, "g.txt", c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

// SIZE sends a name with spaces unquoted, while XCRC puts its argument in quotes, so the comma in
// a,b stays part of the name. The values are cut out of the reply text after the code, so a good
// code alone does not make the call succeed.
TEST(FtpCommands, ValuesOfSizePwdMdtmXcrc)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 ok\r\n"},
                              {"expect", "SIZE a b.txt"},
                              {"send", "213 4097\r\n"},
                              {"expect", "PWD"},
                              {"send", "257 \"/home/with space/q\"\"x\" is the current directory\r\n"},
                              {"expect", "MDTM a"},
                              {"send", "213 20231224183000.123\r\n"},
                              {"expect", "XCRC \"a,b\""},
                              {"send", "250 1A2B3C4D\r\n"},
                              {"expect", "PWD"},
                              {"send", "257 no quotes here\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    StringBuffer v;
    EXPECT_TRUE(c.ftp.sizeCmd("a b.txt", true, v, c.sp, c.log));
    EXPECT_STREQ("4097", v.getString());
    EXPECT_TRUE(c.ftp.pwd(false, v, c.sp, c.log));
    // The path lies between the outer quotes, and a doubled quote inside stands for one: q""x
    // becomes q"x. Spaces are kept.
    EXPECT_STREQ("/home/with space/q\"x", v.getString());
    int f[6] = {0};
    EXPECT_TRUE(c.ftp.getMdtm("a", f, c.sp, c.log));
    // The reply 20231224183000.123 splits into year, month, day, hour, minute and second, so index
    // 4 is the minute, 30. The fraction after the dot must not upset the parsing.
    EXPECT_EQ(2023, f[0]);
    EXPECT_EQ(30, f[4]);
    EXPECT_TRUE(c.ftp.xcrc("a,b", v, c.sp, c.log));
    EXPECT_STREQ("1A2B3C4D", v.getString());
    // The code 257 is right but there is no quoted path to extract, so the call fails.
    EXPECT_FALSE(c.ftp.pwd(false, v, c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

// ---- Login ----

struct OtpCase {
    // The algorithm name placed in the server's challenge; it selects the hash used for the
    // answer.
    const char *word;
    // The complete line the peer waits for: the 64-bit result as four groups of four upper-case
    // hex digits separated by spaces.
    const char *expectedPass;
};

// RFC 2289 appendix C: pass phrase "This is a test.", seed "TeSt", count 0.
const OtpCase kOtpCases[] = {
    {"otp-md4", "PASS D185 4218 EBBB 0B51"},
    {"otp-md5", "PASS 9E87 6134 D904 99DD"},
    {"otp-sha1", "PASS BB9E 6AE1 979D 8FF4"},
};

TEST(FtpLogin, OneTimePasswordVectors)
{
    NEED_PEER();
    for (const OtpCase &oc : kOtpCases) {
        SCOPED_TRACE(oc.word);
        Client c;
        std::string tp;
        // The text must contain both the otp word and skey to be treated as a challenge; the
        // dialogue table below has a reply without skey that gets the plain password.
        std::string challenge = std::string("331 Response to ") + oc.word + " 0 TeSt required for skey.\r\n";
        ASSERT_TRUE(armAndTarget(c,
                                 {{"send", "220 ok\r\n"},
                                  {"expect", "USER u"},
                                  {"send", challenge},
                                  {"expect", oc.expectedPass},
                                  {"send", "230 ok\r\n"},
                                  {"expect", "TYPE I"},
                                  {"send", "200 ok\r\n"}},
                                 tp));
        // The pass phrase goes in through the ordinary password setter. It must never be sent
        // itself: the script accepts only the computed response after PASS.
        c.ftp.put_FtpPassword("This is a test.");
        ASSERT_TRUE(c.connect());
        EXPECT_TRUE(c.ftp.Login(c.sp, c.log)) << c.text();
        c.ftp.closeControlConnection(false, c.sp, c.log);
        std::string t = ScriptPeer::transcript(tp);
        EXPECT_TRUE(noMismatch(t)) << t;
    }
}

struct LoginCase {
    const char *name;
    Steps steps;
    // Expected both as the return value of Login and as m_loginVerified afterwards, so a failed
    // login may not leave the flag set.
    bool ok;
};

TEST(FtpLogin, DialogueTable)
{
    NEED_PEER();
    const LoginCase cases[] = {
        {"acctAfter332",
         {{"send", "220 ok\r\n"}, {"expect", "USER u"}, {"send", "331 pw\r\n"}, {"expect", "PASS p"},
          {"send", "332 account\r\n"}, {"expect", "ACCT acc"}, {"send", "230 ok\r\n"}, {"expect", "TYPE I"},
          {"send", "200 ok\r\n"}},
         true},
        {"230AtUser", {{"send", "220 ok\r\n"}, {"expect", "USER u"}, {"send", "230 ok\r\n"}, {"expect", "TYPE I"},
                       {"send", "200 ok\r\n"}},
         true},
        {"500ToType",
         {{"send", "220 ok\r\n"}, {"expect", "USER u"}, {"send", "331 pw\r\n"}, {"expect", "PASS p"},
          {"send", "230 ok\r\n"}, {"expect", "TYPE I"}, {"send", "500 TYPE not understood\r\n"}},
         true},
        {"530ToPass", {{"send", "220 ok\r\n"}, {"expect", "USER u"}, {"send", "331 pw\r\n"}, {"expect", "PASS p"},
                       {"send", "530 Login incorrect\r\n"}},
         false},
        {"otpWithoutSkeyIsPlain",
         {{"send", "220 ok\r\n"}, {"expect", "USER u"}, {"send", "331 otp-md5 499 ke1234\r\n"}, {"expect", "PASS p"},
          {"send", "230 ok\r\n"}, {"expect", "TYPE I"}, {"send", "200 ok\r\n"}},
         true},
    };
    for (const LoginCase &lc : cases) {
        SCOPED_TRACE(lc.name);
        Client c;
        std::string tp;
        ASSERT_TRUE(armAndTarget(c, lc.steps, tp));
        // Set in every row but expected on the wire only in the one where the server answers 332,
        // so an ACCT sent unasked would be a mismatch.
        c.ftp.put_AccountUtf8("acc");
        ASSERT_TRUE(c.connect());
        EXPECT_EQ(lc.ok, c.ftp.Login(c.sp, c.log)) << c.text();
        EXPECT_EQ(lc.ok, c.ftp.m_loginVerified);
        c.ftp.closeControlConnection(false, c.sp, c.log);
        std::string t = ScriptPeer::transcript(tp);
        EXPECT_TRUE(noMismatch(t)) << t;
    }
}

// Records every information event (FtpCmdSent, FtpCmdResp).
struct RecordingSink : public ProgressEvent {
    // Appends one name=value line per event, which lets the test search for a whole pair such as
    // FtpCmdSent=PASS ****. Both pointers are turned into strings directly and must not be null.
    void pevProgressInfo(const char *name, const char *value) override
    {
        seen += std::string(name) + "=" + value + "\n";
    }
    std::string seen;
};

// Follows the password and the account through four outputs at once: the log, the session log, the
// progress events and the debug file. The script takes both secret lines with a plain read, and
// the password is then checked in the transcript.
TEST(FtpLogin, SecretsAreMaskedEverywhere)
{
    NEED_PEER();
    const std::string pw = "p\xc3\xa4sswort-\xe2\x82\xac-9";  // non-ASCII UTF-8
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 ok\r\n"},
                              {"expect", "USER u"},
                              {"send", "331 pw\r\n"},
                              {"read", ""},
                              {"send", "332 account\r\n"},
                              {"read", ""},
                              {"send", "230 ok\r\n"},
                              {"expect", "TYPE I"},
                              {"send", "200 ok\r\n"}},
                             tp));
    std::string debugPath = ScriptPeer::get().dir + "/debug.log";
    c.log.put_DebugLogFilePathUtf8(debugPath.c_str());
    c.log.m_verboseLogging = true;
    c.ftp.m_keepSessionLog = true;
    c.ftp.put_FtpPassword(pw.c_str());
    c.ftp.put_AccountUtf8("secret-acct");
    // Sends the password as UTF-8, which the later comparison with the raw bytes of pw depends on.
    c.ftp.m_commandCharset.setString("utf-8");
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    // These parameters carry the monitor and so the sink. They replace c.sp for the calls that
    // talk to the server, which is why ftpConnect is called directly here instead of the client's
    // connect helper.
    SocketParams sp(&pm);
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, sp, c.log));
    ASSERT_TRUE(c.ftp.Login(sp, c.log)) << c.text();
    c.ftp.closeControlConnection(false, sp, c.log);
    std::string t = ScriptPeer::transcript(tp);
    EXPECT_NE(std::string::npos, t.find("C: PASS " + pw)) << "the server must get the password";
    StringBuffer session;
    c.ftp.getSessionLog(session);
    // The peer's transcript is left out on purpose, because it must contain the real password.
    std::string all = c.text() + "\n" + session.getString() + "\n" + sink.seen + "\n" + readFile(debugPath);
    // Looks for the ASCII run between the two non-ASCII letters. It survives a change of charset
    // or an escaping of the other bytes, so a leak is found even when the password was logged in
    // another encoding.
    EXPECT_EQ(std::string::npos, all.find("sswort")) << all;
    EXPECT_EQ(std::string::npos, all.find("secret-acct")) << all;
    // Catches the first non-ASCII letter written as quoted-printable, a form that a search for the
    // raw bytes would miss.
    EXPECT_EQ(std::string::npos, all.find("=C3=A4")) << "no quoted-printable password";
    EXPECT_NE(std::string::npos, sink.seen.find("FtpCmdSent=PASS ****"));
    EXPECT_NE(std::string::npos, sink.seen.find("FtpCmdSent=ACCT ****"));
    EXPECT_NE(std::string::npos, std::string(session.getString()).find("ACCT ****"));
}

// ---- Proxy methods ----

struct ProxyCase {
    int method;
    Steps dialogue;  // after the greeting, before TYPE I
};

TEST(FtpProxy, NineMethodsTable)
{
    NEED_PEER();
    // Builds one complete USER and PASS exchange. Methods that log in to the proxy first and then
    // to the real server use it twice.
    auto up = [](const std::string &user, const std::string &pass) {
        return Steps{{"expect", "USER " + user}, {"send", "331 pw\r\n"}, {"expect", "PASS " + pass},
                     {"send", "230 ok\r\n"}};
    };
    const std::string H = "real.example";
    // The proxy login is pu and pw, the real one u and p. The target port 2100 is named in methods
    // 2, 3, 4, 7 and 8; methods 1, 5, 6 and 9 have no place for it. Method 4 puts both users into
    // one USER line and delivers the proxy password as ACCT after a 332. Method 8 joins both users
    // and both passwords with an at sign.
    const ProxyCase cases[] = {
        {1, up("pu", "pw") + Steps{{"expect", "SITE " + H}, {"send", "200 ok\r\n"}} + up("u", "p")},
        {2, up("u@" + H + ":2100", "p")},
        {3, up("pu", "pw") + up("u@" + H + ":2100", "p")},
        {4, Steps{{"expect", "USER u@" + H + ":2100 pu"}, {"send", "331 pw\r\n"}, {"expect", "PASS p"},
                  {"send", "332 acct\r\n"}, {"expect", "ACCT pw"}, {"send", "230 ok\r\n"}}},
        {5, up("pu", "pw") + Steps{{"expect", "OPEN " + H}, {"send", "220 connected\r\n"}} + up("u", "p")},
        {6, Steps{{"expect", "USER pu@" + H}, {"send", "331 pw\r\n"}, {"expect", "PASS"}, {"send", "230 ok\r\n"}} +
                up("u", "p")},
        {7, up("pu", "pw") + Steps{{"expect", "SITE " + H + ":2100"}, {"send", "200 ok\r\n"}} + up("u", "p")},
        {8, up("u@pu@" + H + ":2100", "p@pw")},
        {9, up("pu", "pw") + up("u", "p")},
    };
    for (const ProxyCase &pc : cases) {
        SCOPED_TRACE(pc.method);
        Client c;
        std::string tp;
        Steps steps = Steps{{"send", "220 proxy ready\r\n"}} + pc.dialogue +
                      Steps{{"expect", "TYPE I"}, {"send", "200 ok\r\n"}};
        ASSERT_TRUE(armAndTarget(c, steps, tp));
        // Must follow armAndTarget, which points the client at the peer. From here on the target
        // is the real server, whose name appears only inside commands, while the socket goes to
        // the proxy address given in the next call.
        c.target(H.c_str(), 2100);
        ASSERT_TRUE(c.ftp.ftpProxyConnect(c.tls, "127.0.0.1", ScriptPeer::get().port, c.sp, c.log)) << c.text();
        EXPECT_TRUE(c.ftp.LoginProxy(pc.method, "pu", "pw", c.sp, c.log)) << c.text();
        c.ftp.closeControlConnection(false, c.sp, c.log);
        std::string t = ScriptPeer::transcript(tp);
        EXPECT_TRUE(noMismatch(t)) << t;
    }
}

TEST(FtpProxy, Port21IsNotNamed)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 proxy\r\n"}, {"expect", "USER u@h.example"}, {"send", "230 ok\r\n"},
                              {"expect", "TYPE I"}, {"send", "200 ok\r\n"}},
                             tp));
    c.target("h.example", 21);
    ASSERT_TRUE(c.ftp.ftpProxyConnect(c.tls, "127.0.0.1", ScriptPeer::get().port, c.sp, c.log));
    EXPECT_TRUE(c.ftp.LoginProxy(2, "", "", c.sp, c.log));
    // Methods run from 1 to 9; 10 is refused, and the script has no step left for anything it
    // might send.
    EXPECT_FALSE(c.ftp.LoginProxy(10, "", "", c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    EXPECT_TRUE(noMismatch(ScriptPeer::transcript(tp)));
}

TEST(FtpProxy, AuthTlsIsSentToTheProxyAndItsRefusalFails)
{
    NEED_PEER();
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c, {{"send", "220 proxy\r\n"}, {"expect", "AUTH TLS"}, {"send", "500 no AUTH here\r\n"}},
                             tp));
    c.ftp.m_useAuthTls = true;
    EXPECT_FALSE(c.ftp.ftpProxyConnect(c.tls, "127.0.0.1", ScriptPeer::get().port, c.sp, c.log));
    // Called although the connect failed: the credentials must not go to the proxy in clear after
    // it refused AUTH TLS. The search for USER below confirms that nothing was sent.
    EXPECT_FALSE(c.ftp.LoginProxy(2, "pu", "pw", c.sp, c.log));
    std::string t = ScriptPeer::transcript(tp);
    EXPECT_TRUE(noMismatch(t)) << t;
    EXPECT_EQ(std::string::npos, t.find("USER")) << t;
}

// ---- Data connections ----

struct DataCase {
    const char *name;
    bool passive;
    // Only matters when passive is true: EPSV is then tried before PASV.
    bool epsv;
    Steps steps;  // after login and the LIST command's data setup
    bool ok;
    // Null in the rows that must fail, where there is nothing to compare.
    const char *data;  // expected listing
};

// The pasv step comes before the reply because the reply needs the listening port. {P1} and {P2}
// are its high and low byte: 195 and 80 would mean 195 * 256 + 80 = 50000. The varying reply text
// is the only difference between the rows that use this helper alone.
Steps listOverPasv(const std::string &pasvReply)
{
    return {{"pasv", ""},          {"expect", "PASV"},          {"send", pasvReply},
            {"expect", "LIST"},    {"dataaccept", ""},          {"send", "150 Here it comes\r\n"},
            {"datasend", "line1\r\n"}, {"send", "226 Done\r\n"}};
}

// In the passive rows the six numbers may stand in parentheses, after Mode or after an equals
// sign, but 300 is no valid byte and fails before LIST is sent. EPSV accepts any delimiter, yet
// needs a port between them. A 500 to EPSV leads to PASV, and a PASV reply asking for EPSV leads
// back once; after that the engine gives up instead of switching forever.
TEST(FtpData, EdgeCaseTable)
{
    NEED_PEER();
    // In the active rows the engine has to watch the control connection while it waits for the
    // data connection. A 150 may arrive first and must not end the wait, whereas a 550 must end
    // it, since no data connection will follow. A 421 to PORT switches to passive mode, and a 421
    // to PASV about a socket is answered by sending PASV again.
    const DataCase cases[] = {
        {"pasvParen", true, false, listOverPasv("227 Entering Passive Mode (127,0,0,1,{P1},{P2}).\r\n"), true,
         "line1\r\n"},
        {"pasvAfterMode", true, false, listOverPasv("227 Entering Passive Mode 127,0,0,1,{P1},{P2}\r\n"), true,
         "line1\r\n"},
        {"pasvBare", true, false, listOverPasv("227 =127,0,0,1,{P1},{P2}\r\n"), true, "line1\r\n"},
        {"pasvNumberOver255", true, false,
         {{"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,1,300,2)\r\n"}}, false, nullptr},
        {"epsvOtherDelimiter", true, true,
         {{"pasv", ""}, {"expect", "EPSV"}, {"send", "229 Entering Extended Passive Mode (!!!{PORT}!)\r\n"},
          {"expect", "LIST"}, {"dataaccept", ""}, {"send", "150 ok\r\n"}, {"datasend", "e\r\n"},
          {"send", "226 Done\r\n"}},
         true, "e\r\n"},
        {"epsvOnlyDelimiters", true, true, {{"expect", "EPSV"}, {"send", "229 Extended (|||)\r\n"}}, false, nullptr},
        {"epsv500ThenPasv", true, true,
         Steps{{"expect", "EPSV"}, {"send", "500 EPSV not understood\r\n"}} +
             listOverPasv("227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"),
         true, "line1\r\n"},
        {"alternationBounded", true, true,
         {{"expect", "EPSV"}, {"send", "500 EPSV not understood\r\n"}, {"expect", "PASV"},
          {"send", "500 Please use EPSV instead\r\n"}, {"expect", "EPSV"}, {"send", "500 EPSV not understood\r\n"}},
         false, nullptr},
        {"couldNotCreateSocket", true, false,
         Steps{{"expect", "PASV"}, {"send", "421 Could not create socket.\r\n"}} +
             listOverPasv("227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"),
         true, "line1\r\n"},
        {"pasvOtherHostNotUsed", true, false,
         {{"recorder", "127.0.0.2"}, {"expect", "PASV"}, {"send", "227 Entering Passive Mode (127,0,0,2,{R1},{R2})\r\n"}},
         false, nullptr},
        {"portOnlyToRetry", false, false,
         {{"read", ""}, {"send", "500 I won't open a connection to 10.9.9.9 (only to 127.0.0.1)\r\n"},
          {"read", ""}, {"send", "200 PORT ok\r\n"}, {"expect", "LIST"}, {"dataconnect", ""},
          {"send", "150 ok\r\n"}, {"datasend", "act\r\n"}, {"send", "226 Done\r\n"}},
         true, "act\r\n"},
        {"port421FallsBackToPassive", false, false,
         Steps{{"read", ""}, {"send", "421 No active mode\r\n"}} +
             listOverPasv("227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"),
         true, "line1\r\n"},
        {"reply150WhileAccepting", false, false,
         {{"read", ""}, {"send", "200 PORT ok\r\n"}, {"expect", "LIST"}, {"send", "150 Opening data\r\n"},
          {"sleep", "150"}, {"dataconnect", ""}, {"datasend", "late\r\n"}, {"send", "226 Done\r\n"}},
         true, "late\r\n"},
        {"strayConnectorRefused", false, false,
         {{"read", ""}, {"send", "200 PORT ok\r\n"}, {"expect", "LIST"}, {"strayconnect", ""},
          {"dataconnect", ""}, {"send", "150 ok\r\n"}, {"datasend", "real\r\n"}, {"send", "226 Done\r\n"}},
         true, "real\r\n"},
        {"550WhileAccepting", false, false,
         {{"read", ""}, {"send", "200 PORT ok\r\n"}, {"expect", "LIST"}, {"send", "550 No such directory\r\n"}},
         false, nullptr},
    };
    for (const DataCase &dc : cases) {
        SCOPED_TRACE(dc.name);
        Client c;
        std::string tp;
        ASSERT_TRUE(armAndTarget(c, loginSteps() + dc.steps, tp));
        // Both modes are fixed before connecting; the engine may still change them itself during
        // the listing, as the fallback rows show.
        c.ftp.m_passive = dc.passive;
        c.ftp.put_UseEpsv(dc.epsv);
        ASSERT_TRUE(c.connect());
        ASSERT_TRUE(c.ftp.Login(c.sp, c.log)) << c.text();
        DataBuffer got;
        bool ok = c.ftp.fetchListing("LIST", nullptr, c.tls, got, c.sp, c.log);
        EXPECT_EQ(dc.ok, ok) << c.text();
        if (dc.ok && dc.data) {
            // The buffer is compared by its size, as it is not treated as a terminated string.
            EXPECT_EQ(std::string(dc.data), std::string((const char *)got.getData2(), got.getSize()));
        }
        c.ftp.closeControlConnection(false, c.sp, c.log);
        std::string t = ScriptPeer::transcript(tp);
        EXPECT_TRUE(noMismatch(t)) << t;
        if (std::string(dc.name) == "pasvOtherHostNotUsed") {
            EXPECT_NE(std::string::npos, t.find("RECORDER 0")) << t;
        }
        if (std::string(dc.name) == "strayConnectorRefused") {
            // The first connection to the listening port is not the server's. It has to be closed
            // and the wait resumed, so that the listing comes from the second one.
            EXPECT_NE(std::string::npos, t.find("STRAY closed=1")) << t;
        }
        if (std::string(dc.name) == "portOnlyToRetry") {
            size_t a = t.find("C: PORT 127,0,0,1,");
            // Has to stop the test here: if nothing were found, a + 1 would wrap round to 0 and
            // the next search would start from the beginning.
            ASSERT_NE(std::string::npos, a) << t;
            // Two PORT commands show that the address in the "only to" hint was used for a second
            // try; the search starts one past the first hit so as not to find it again.
            EXPECT_NE(std::string::npos, t.find("C: PORT 127,0,0,1,", a + 1)) << t;
        }
        if (std::string(dc.name) == "port421FallsBackToPassive") {
            // The fallback stays in force for later transfers on this object, so active mode is
            // not tried again each time.
            EXPECT_TRUE(c.ftp.m_passive);
        }
    }
}

TEST(FtpData, PrivateProtectionRefusesClearData)
{
    NEED_PEER();
    // Over a plain control connection "private" still asks for PROT P; a refusal fails.
    Client c;
    std::string tp;
    ASSERT_TRUE(armAndTarget(c,
                             {{"send", "220 ok\r\n"}, {"expect", "PBSZ 0"}, {"send", "200 ok\r\n"},
                              {"expect", "PROT P"}, {"send", "536 PROT P not supported\r\n"}},
                             tp));
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.ftp.put_DataProtection("private"));
    bool protect = false;
    // The refused PROT P has to surface as a failure. Returning true with protect still false
    // would let the caller go on with an unprotected data connection.
    EXPECT_FALSE(c.ftp.checkSendPbszProtp(false, protect, c.sp, c.log));
    c.ftp.closeControlConnection(false, c.sp, c.log);
    std::string t = ScriptPeer::transcript(tp);
    EXPECT_TRUE(noMismatch(t)) << t;
    // Nor may the engine ask for clear data itself once private protection has been refused.
    EXPECT_EQ(std::string::npos, t.find("PROT C")) << t;
}

} // namespace
