// The SMTP client against a scripted loopback peer that replays exact server lines and checks
// the exact client lines (tests/mail/data/smtp_script_peer.py): replies (multi-line, without
// text, malformed, too long), 421, 451 and 354 at the end of data, HELO after a refused EHLO,
// STARTTLS refused and reply injection at STARTTLS, pipelining, DSN, IDN recipients, PLAIN,
// CRAM-MD5 (RFC 2195) and XOAUTH2 byte for byte, command injection, AllOrNone. The peer runs
// once per test process, one listener per case.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "ScriptPeer.h"
#include "SmtpTestUtil.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace smtptest;

namespace {

// What a row does with the client before the results are checked. kVerify runs the same code as
// kSend but sets m_verifyOnly on the job; kRaw sends one fixed command, so its rows carry no
// command text of their own.
enum Action { kConnect, kSend, kAuth, kVerify, kRaw };

// One row of the table. Rows are filled by position, so a new field must be added at the same
// place in each row of kCases. Text that does not apply is given as "" because the test
// dereferences user, password, token and reason without a null check; only mustContain and
// mustNotContain may be null.
struct ScriptCase {
    // Also the key of the peer's port, the stem of the result file and the gtest parameter name,
    // so it must be unique and made of letters, digits and underscores.
    const char *name;
    // Comma-separated JSON arrays, each a verb and its argument. Most rows open with GREET; those
    // that test a broken greeting, such as bad_fourth_byte, start with their own send step
    // instead.
    const char *script;  // JSON steps after the greeting and the first EHLO line
    Action action;
    // An empty user skips the login and an empty token leaves OAuth2 unset. The password is also
    // searched for in the client's log.
    const char *user, *password, *token;
    const char *rcpts; // '|' separated
    const char *data;
    // pipelining is a permission, not a demand: many rows set it while their EHLO reply does not
    // list PIPELINING, and their scripts then expect one command at a time.
    bool dsn, allOrNone, pipelining;
    bool ok;
    const char *reason;      // expected SmtpFailReason ("" = not checked)
    const char *mustContain; // in the peer's received bytes
    const char *mustNotContain;
    // Looked at for kSend and kVerify rows. mail_421 uses -1, since there MAIL fails before a
    // recipient is tried.
    int refused;    // expected size of the refused list (-1: not checked)
    bool reconnect; // expected reconnect flag (send cases)
};

// Ends with a comma, so the row's next step must follow directly. The doubled backslashes leave
// \r\n as a JSON escape, which turns into real line ends only when the script is parsed.
#define GREET "[\"send\",\"220 peer ESMTP\\r\\n\"],[\"expect\",\"EHLO testhost\"],"
// The reply is pasted between string literals, so it must be a literal itself. No comma follows
// the last step; the row adds it. The sender has to match the reverse path that the test puts into
// the job.
#define MAILTX(rcptReply)                                                                                          \
    "[\"expect\",\"MAIL FROM:<a@x.test>\"],[\"send\",\"250 ok\\r\\n\"],[\"expect\",\"RCPT TO:<b@y.test>\"],"     \
    "[\"send\",\"" rcptReply "\\r\\n\"]"
// Stops once the message is read and leaves the final reply to the row, which is how the 451 and
// 354 rows differ from those that end in 250.
#define DATAOK "[\"expect\",\"DATA\"],[\"send\",\"354 go\\r\\n\"],[\"data\",\"\"]"

// The exact bytes carry the rules. In crlf_end_and_bare_lf, "a\nb\r.c\r\n" must arrive as
// "a\r\nb\r\n..c\r\n.\r\n": the lone LF and the lone CR each become CRLF, the dot then starts a
// line and is doubled, and no blank line is added because the text already ends in CRLF. In
// multiline the body lacks a final line end and gets one before the closing dot. The two
// long-reply rows sit on either side of the limit of 1000 lines: 999 from "many" pass, 1000 fail.
const ScriptCase kCases[] = {
    {"multiline", GREET "[\"send\",\"250-peer\\r\\n250-SIZE 100\\r\\n250 HELP\\r\\n\"]," MAILTX("250 ok") "," DATAOK
                  ",[\"send\",\"250 queued\\r\\n\"],[\"expect\",\"QUIT\"],[\"send\",\"221 bye\\r\\n\"]",
     kSend, "", "", "", "b@y.test", "Subject: t\r\n\r\n.hidden\r\nbody", false, false, true, true, "", 
     "DATA:Subject: t\r\n\r\n..hidden\r\nbody\r\n.\r\n", nullptr, 0, false},
    {"crlf_end_and_bare_lf", GREET "[\"send\",\"250 peer\\r\\n\"]," MAILTX("250 ok") "," DATAOK
                             ",[\"send\",\"250 queued\\r\\n\"]",
     kSend, "", "", "", "b@y.test", "a\nb\r.c\r\n", false, false, true, true, "", "DATA:a\r\nb\r\n..c\r\n.\r\n",
     "\r\n\r\n.\r\n", 0, false},
    {"status_line_without_text", GREET "[\"send\",\"250-peer\\r\\n250 \\r\\n\"],[\"expect\",\"QUIT\"],"
                                 "[\"send\",\"221\\r\\n\"]",
     kConnect, "", "", "", "", "", false, false, true, true, "", nullptr, nullptr, -1, false},
    {"bad_fourth_byte", "[\"send\",\"220xpeer\\r\\n\"]", kConnect, "", "", "", "", "", false, false, true, false,
     "ConnectionLost", nullptr, "EHLO", -1, false},
    {"no_status_digits", "[\"send\",\"abc peer\\r\\n\"]", kConnect, "", "", "", "", "", false, false, true, false,
     "ConnectionLost", nullptr, "EHLO", -1, false},
    {"one_mib_line", "[\"big\",\"1048576\"]", kConnect, "", "", "", "", "", false, false, true, false,
     "ConnectionLost", nullptr, "EHLO", -1, false},
    {"reply_of_1001_lines", GREET "[\"many\",\"1000\"]", kConnect, "", "", "", "", "", false, false, true, false,
     "ConnectionLost", nullptr, nullptr, -1, false},
    {"reply_of_1000_lines", GREET "[\"many\",\"999\"],[\"expect\",\"QUIT\"],[\"send\",\"221 bye\\r\\n\"]",
     kConnect, "", "", "", "", "", false, false, true, true, "", nullptr, nullptr, -1, false},
    {"verify_only", GREET "[\"send\",\"250 peer\\r\\n\"]," MAILTX("550 no such user") ",[\"expect\",\"RSET\"],"
                    "[\"send\",\"250 ok\\r\\n\"]",
     kVerify, "", "", "", "b@y.test", "x", false, false, false, true, "", nullptr, "DATA", 1, false},
    {"raw_command", GREET "[\"send\",\"250 peer\\r\\n\"],[\"expect\",\"XCMD abc\"],"
                    "[\"send\",\"250-one\\r\\n250 two\\r\\n\"]",
     kRaw, "", "", "", "", "", false, false, true, true, "", "XCMD abc\r\n", "XCMD abc\r\n\r\n", -1, false},
    {"mail_421", GREET "[\"send\",\"250 peer\\r\\n\"],[\"expect\",\"MAIL FROM:<a@x.test>\"],"
                 "[\"send\",\"421 closing\\r\\n\"],[\"expect\",\"RSET\"],[\"send\",\"250 ok\\r\\n\"]",
     kSend, "", "", "", "b@y.test", "x", false, false, true, false, "FromFailure", nullptr, "RCPT", -1, true},
    {"rcpt_421", GREET "[\"send\",\"250 peer\\r\\n\"]," MAILTX("421 closing") ",[\"expect\",\"RSET\"],"
                 "[\"send\",\"250 ok\\r\\n\"]",
     kSend, "", "", "", "b@y.test", "x", false, false, true, false, "NoValidRecipients", nullptr, "DATA", 1, true},
    {"end_of_data_451", GREET "[\"send\",\"250 peer\\r\\n\"]," MAILTX("250 ok") "," DATAOK
                        ",[\"send\",\"451 later\\r\\n\"]",
     kSend, "", "", "", "b@y.test", "x", false, false, true, false, "DataFailure", nullptr, nullptr, 0, false},
    {"end_of_data_354", GREET "[\"send\",\"250 peer\\r\\n\"]," MAILTX("250 ok") "," DATAOK
                        ",[\"send\",\"354 odd\\r\\n\"]",
     kSend, "", "", "", "b@y.test", "x", false, false, true, false, "DataFailure", nullptr, nullptr, 0, false},
    {"ehlo_500_then_helo", GREET "[\"send\",\"500 what\\r\\n\"],[\"expect\",\"HELO testhost\"],"
                           "[\"send\",\"250 hi\\r\\n\"],[\"expect\",\"QUIT\"],[\"send\",\"221 bye\\r\\n\"]",
     kConnect, "", "", "", "", "", false, false, true, true, "", "HELO testhost\r\n", nullptr, -1, false},
    {"starttls_refused_no_credentials",
     GREET "[\"send\",\"250-peer\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN LOGIN\\r\\n\"],[\"expect\",\"STARTTLS\"],"
           "[\"send\",\"454 not now\\r\\n\"],[\"expect\",\"EHLO testhost\"],"
           "[\"send\",\"250-peer\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN LOGIN\\r\\n\"],[\"expect\",\"EHLO testhost\"],"
           "[\"send\",\"250-peer\\r\\n250 STARTTLS\\r\\n\"],[\"expect\",\"STARTTLS\"],[\"send\",\"454 no\\r\\n\"]",
     kAuth, "user1", "Secret1", "", "", "", false, false, true, false, "StartTlsFailed", nullptr, "AUTH", -1, false},
    {"starttls_reply_injection",
     GREET "[\"send\",\"250-peer\\r\\n250 STARTTLS\\r\\n\"],[\"expect\",\"STARTTLS\"],"
           "[\"send\",\"220 go ahead\\r\\n250-injected\\r\\n250 AUTH PLAIN\\r\\n\"]",
     kConnect, "", "", "", "", "", false, false, true, false, "StartTlsFailed", nullptr, nullptr, -1, false},
    {"pipelining", GREET "[\"send\",\"250-peer\\r\\n250 PIPELINING\\r\\n\"],[\"lines\",\"4\"],"
                   "[\"send\",\"250 ok\\r\\n250 ok\\r\\n550 no such user\\r\\n354 go\\r\\n\"],[\"data\",\"\"],"
                   "[\"send\",\"250 queued\\r\\n\"]",
     kSend, "", "", "", "b@y.test|c@y.test", "x", true, false, true, true, "",
     "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@y.test>\r\nRCPT TO:<c@y.test>\r\nDATA\r\n", "NOTIFY", 1, false},
    {"allornone_pipelining", GREET "[\"send\",\"250-peer\\r\\n250 PIPELINING\\r\\n\"],[\"lines\",\"3\"],"
                             "[\"send\",\"250 ok\\r\\n250 ok\\r\\n550 no\\r\\n\"],[\"expect\",\"RSET\"],"
                             "[\"send\",\"250 ok\\r\\n\"]",
     kSend, "", "", "", "b@y.test|c@y.test", "x", false, true, true, false, "SomeBadRecipients", nullptr, "DATA", 1,
     false},
    {"dsn_when_listed", GREET "[\"send\",\"250-peer\\r\\n250 DSN\\r\\n\"],"
                        "[\"expect\",\"MAIL FROM:<a@x.test> RET=HDRS ENVID=E1\"],[\"send\",\"250 ok\\r\\n\"],"
                        "[\"expect\",\"RCPT TO:<b@y.test> NOTIFY=SUCCESS,FAILURE\"],[\"send\",\"250 ok\\r\\n\"],"
                        DATAOK ",[\"send\",\"250 queued\\r\\n\"]",
     kSend, "", "", "", "b@y.test", "x", true, false, true, true, "", nullptr, nullptr, 0, false},
    {"idn_domain", GREET "[\"send\",\"250 peer\\r\\n\"],[\"expect\",\"MAIL FROM:<a@x.test>\"],[\"send\",\"250 ok\\r\\n\"],"
                   "[\"expect\",\"RCPT TO:<user@xn--bcher-kva.example>\"],[\"send\",\"250 ok\\r\\n\"]," DATAOK
                   ",[\"send\",\"250 queued\\r\\n\"]",
     kSend, "", "", "", "user@b\xc3\xbc" "cher.example", "x", false, false, true, true, "", nullptr, nullptr, 0, false},
    {"injection_refused", GREET "[\"send\",\"250 peer\\r\\n\"],[\"expect\",\"MAIL FROM:<a@x.test>\"],"
                          "[\"send\",\"250 ok\\r\\n\"],[\"expect\",\"RCPT TO:<c@y.test>\"],[\"send\",\"250 ok\\r\\n\"],"
                          DATAOK ",[\"send\",\"250 queued\\r\\n\"]",
     kSend, "", "", "", "b@y.test>\r\nRCPT TO:<evil@z.test|c@y.test", "x", false, false, true, true, "", nullptr,
     "evil", 1, false},
    {"utf8_local_part_without_smtputf8", GREET "[\"send\",\"250 peer\\r\\n\"],[\"expect\",\"MAIL FROM:<a@x.test>\"],"
                                         "[\"send\",\"250 ok\\r\\n\"],[\"expect\",\"RCPT TO:<c@y.test>\"],"
                                         "[\"send\",\"250 ok\\r\\n\"]," DATAOK ",[\"send\",\"250 queued\\r\\n\"]",
     kSend, "", "", "", "j\xc3\xb6rg@y.test|c@y.test", "x", false, false, true, true, "", nullptr, "rg@", 1, false},
    {"eightbit_and_smtputf8", GREET "[\"send\",\"250-peer\\r\\n250-8BITMIME\\r\\n250 SMTPUTF8\\r\\n\"],"
                              "[\"expect\",\"MAIL FROM:<a@x.test> BODY=8BITMIME SMTPUTF8\"],[\"send\",\"250 ok\\r\\n\"],"
                              "[\"expect\",\"RCPT TO:<j\xc3\xb6rg@y.test>\"],[\"send\",\"250 ok\\r\\n\"]," DATAOK
                              ",[\"send\",\"250 queued\\r\\n\"]",
     kSend, "", "", "", "j\xc3\xb6rg@y.test", "caf\xc3\xa9", false, false, true, true, "", nullptr, nullptr, 0, false},
    {"auth_plain_bytes", GREET "[\"send\",\"250-peer\\r\\n250 AUTH PLAIN\\r\\n\"],"
                         "[\"expect\",\"AUTH PLAIN dGltAHRpbQB0YW5zdGFhZnRhbnN0YWFm\"],[\"send\",\"235 ok\\r\\n\"]",
     kAuth, "tim", "tanstaaftanstaaf", "", "", "", false, false, true, true, "", nullptr, nullptr, -1, false},
    {"auth_cram_md5_rfc2195", GREET "[\"send\",\"250-peer\\r\\n250 AUTH PLAIN CRAM-MD5\\r\\n\"],"
                              "[\"expect\",\"AUTH CRAM-MD5\"],"
                              "[\"send\",\"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\\r\\n\"],"
                              "[\"expect\",\"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\"],"
                              "[\"send\",\"235 ok\\r\\n\"]",
     kAuth, "tim", "tanstaaftanstaaf", "", "", "", false, false, true, true, "", nullptr, nullptr, -1, false},
    {"auth_xoauth2_bytes", GREET "[\"send\",\"250-peer\\r\\n250 AUTH XOAUTH2 LOGIN\\r\\n\"],"
                           "[\"expect\",\"AUTH XOAUTH2 dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRm"
                           "dDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==\"],[\"send\",\"235 ok\\r\\n\"]",
     kAuth, "someuser@example.com", "", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg", "", "", false, false, true,
     true, "", nullptr, nullptr, -1, false},
    {"xoauth2_error_challenge", GREET "[\"send\",\"250-peer\\r\\n250 AUTH XOAUTH2\\r\\n\"],"
                                "[\"expect\",\"AUTH XOAUTH2 .*\"],[\"send\",\"334 eyJzdGF0dXMiOiI0MDEifQ==\\r\\n\"],"
                                "[\"expect\",\"\"],[\"send\",\"535 bad token\\r\\n\"],[\"expect\",\"QUIT\"],"
                                "[\"send\",\"221 bye\\r\\n\"]",
     kAuth, "u@example.com", "", "tok", "", "", false, false, true, false, "AuthFailure", nullptr, nullptr, -1, false},
};

// Starts the peer on the first call and hands the same one to each later case.
mailtest::ScriptPeer &scriptPeer()
{
    // The whole table is passed over at construction, so a new row in kCases reaches the peer
    // without being registered anywhere else.
    static mailtest::ScriptPeer p("velmora-smtpscript", VELMORA_TEST_DATA_DIR "/smtp_script_peer.py",
                                  mailtest::scenariosJson(kCases));
    return p;
}

} // namespace

class SmtpScripted : public ::testing::TestWithParam<ScriptCase> {};

// Runs one row in two halves: first the client's own view (return value, reason, refused list,
// log), then, after the connection is closed, the peer's verdict and the bytes it received.
TEST_P(SmtpScripted, Case)
{
    const ScriptCase &c = GetParam();
    mailtest::ScriptPeer &peer = scriptPeer();
    // Asked with count first, because operator[] further down would insert a missing name with
    // port 0.
    if (peer.ports.count(c.name) == 0)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer could not start";
    std::string resultFile = peer.dir + "/" + c.name + ".txt";
    // waitForFile returns the first file it can open, so a result left by an earlier run of the
    // same case, as with a repeated test, would be taken for this one.
    unlink(resultFile.c_str());
    Client cl(peer.ports[c.name]);
    // The Client constructor turns this off. The STARTTLS rows need it, and the others are
    // unaffected because their EHLO replies do not list STARTTLS.
    cl.smtp.m_startTlsIfPossible = true;
    if (*c.user)
        cl.login(c.user, c.password);
    // The XOAUTH2 rows set a user with an empty password plus a token. In auth_xoauth2_bytes the
    // server offers LOGIN too, and the token must decide the choice.
    if (*c.token)
        cl.smtp.m_oauth2AccessToken.setFromUtf8(c.token);
    // Setting the parameters does not mean they are sent. The pipelining row sets them against a
    // server without DSN and forbids NOTIFY in the received bytes; dsn_when_listed expects them on
    // MAIL and RCPT.
    if (c.dsn) {
        XString notify("SUCCESS,FAILURE"), envid("E1"), ret("HDRS");
        cl.smtp.setDsnParams(notify, envid, ret);
    }
    // Changes what may be pipelined: allornone_pipelining expects three lines (MAIL and two RCPT)
    // with DATA held back, then RSET after the 550. Without the flag, the pipelining row sends
    // DATA as a fourth line and succeeds with one recipient refused.
    cl.smtp.m_allOrNone = c.allOrNone;
    bool ok = false;
    // Declared outside the branches because its refused list and reconnect flag are read after the
    // action.
    SmtpSend job;
    if (c.action == kConnect) {
        ok = cl.connect();
    } else if (c.action == kRaw) {
        // The command already ends in CRLF; the row's mustNotContain checks that no second line
        // end is added.
        XString cmd("XCMD abc\r\n"), reply;
        SocketParams sp(nullptr);
        ok = cl.connect() && cl.smtp.smtpRawCommand(cmd, "utf-8", false, reply, sp, cl.log);
        // The reply comes back whole, with both lines, their status codes and line ends.
        EXPECT_STREQ(reply.getUtf8(), "250-one\r\n250 two\r\n");
    } else if (c.action == kAuth) {
        // In starttls_refused_no_credentials the server offers AUTH again after refusing STARTTLS,
        // and no AUTH may be sent over the clear connection. In the CRAM-MD5 row PLAIN is offered
        // as well, and CRAM-MD5 must be picked.
        ok = cl.connectAndAuth();
    } else {
        job.m_reversePath.append("a@x.test");
        std::string r = c.rcpts;
        size_t p = 0;
        while (p <= r.size()) {
            size_t bar = r.find('|', p);
            job.addRecipient(r.substr(p, bar == std::string::npos ? std::string::npos : bar - p).c_str());
            if (bar == std::string::npos)
                break;
            p = bar + 1;
        }
        job.m_data.append(c.data, (unsigned)strlen(c.data));
        job.m_pipeliningAllowed = c.pipelining;
        // With this set, verify_only expects RSET straight after the RCPT reply and no DATA. The
        // call succeeds even though the recipient got 550, which shows up in the refused list
        // instead.
        job.m_verifyOnly = c.action == kVerify;
        ok = cl.connectAndAuth() && cl.send(job);
    }
    // Taken before quit, which writes to the same log, so the failure messages show the action
    // alone.
    std::string log = cl.logText();
    EXPECT_EQ(ok, c.ok) << log;
    if (*c.reason) {
        EXPECT_EQ(cl.reason(), c.reason) << log;
    }
    if (c.action == kSend || c.action == kVerify) {
        if (c.refused >= 0) {
            EXPECT_EQ(job.m_refused.getSize(), c.refused);
        }
        // True in the two 421 rows, where the server announces that it is closing; a 451 or 354
        // after the data leaves it false.
        EXPECT_EQ(job.m_reconnect, c.reconnect);
    }
    if (c.password[0]) {
        EXPECT_EQ(log.find(c.password), std::string::npos) << log;
    }
    // Must come before the wait for the result, since several scripts still expect QUIT as a later
    // step. Nothing is sent if the connection is already gone.
    cl.quit();
    std::string result = waitForFile(resultFile);
    ASSERT_FALSE(result.empty()) << "no result from the peer";
    // rfind with position 0 can match only at the very start, so this is a prefix test: the file
    // opens with the verdict line.
    EXPECT_EQ(result.rfind("OK\n", 0), 0u) << result << "\n" << log;
    if (c.mustContain) {
        EXPECT_NE(result.find(c.mustContain), std::string::npos) << result;
    }
    if (c.mustNotContain) {
        EXPECT_EQ(result.find(c.mustNotContain), std::string::npos) << result;
    }
}

// Uses the row's name in the test name, so one case can be picked with a filter such as
// Table/SmtpScripted.Case/mail_421.
INSTANTIATE_TEST_SUITE_P(Table, SmtpScripted, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase> &i) { return std::string(i.param.name); });

// Calls the digest code directly, without a connection, for a short password and for one longer
// than the 64-byte block of MD5, which HMAC replaces by its hash before use.
TEST(SmtpAuth, CramMd5HashesLongPasswords)
{
    XString user("tim"), pw("tanstaaftanstaaf");
    DataBuffer ch;
    // The challenge in its decoded form; over the wire it travels in base64.
    ch.appendStr("<1896.697170952@postoffice.reston.mci.net>");
    StringBuffer out;
    _vmCramMD5::generateData(user, pw, ch, out);
    EXPECT_STREQ(out.getString(), "tim b913a602c7eda7a495b4e6e7334d3890");
    // 70 characters pass the 64-byte limit. The same output buffer is used again, so the
    // comparison also requires the new result to replace the old one.
    XString longPw(std::string(70, 'p').c_str());
    _vmCramMD5::generateData(user, longPw, ch, out);
    EXPECT_STREQ(out.getString(), "tim 6a147577636fbaed537556f4f93218ff");
}
