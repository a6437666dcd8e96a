// The POP3 engine against a scripted loopback peer that replays exact server lines and checks
// the exact client lines (tests/mail/data/pop3_script_peer.py): USER/PASS, APOP (RFC 1939
// vector), APOP without a greeting timestamp (refused on plain TCP, USER/PASS over STLS), CR or
// LF in the user name or password, XOAUTH2 in one and two steps, NTLM checked by impacket, "+ " where no continuation
// is due, an IMAP greeting, the STLS retry and reply injection at STLS, a stuffed first line,
// empty lines before the terminator, LIST refused, UIDL refused, a LIST number out of range,
// a connection dropped mid-RETR, a 1 MiB status line, a LIST that never ends, raw commands.
// The peer runs once per test process, one listener per case.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "Pop3TestUtil.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "ScriptPeer.h"
#include "SmtpTestUtil.h"
#include "net/NetTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace pop3test;

namespace {

// Selects the branch of the test body. kConnect stops once the connection is up or refused, kLogin
// adds a direct pop_authenticate(), and kEnsure goes through ensure(). The remaining actions first
// need a successful ensure() and then run one mailbox operation, so their scripts begin with
// LOGIN.
enum Action { kConnect, kLogin, kEnsure, kList, kUidl, kRetr, kTop, kRaw, kStat, kNoop };

// Rows are filled by position, so a new field in the middle shifts every row. token and
// logContains are dereferenced without a null test and must be "" when unused. peerContains,
// peerNotContains and expect are tested for null, and there nullptr means not checked.
struct ScriptCase {
    const char *name;
    // A comma-separated run of [verb, argument] pairs without the enclosing brackets, which lets
    // the macros below be joined by plain literal concatenation.
    const char *script; // JSON steps
    Action action;
    // An empty token leaves the engine's OAuth2 token unset, so the user name and password decide
    // the login.
    const char *user, *password, *token;
    bool apop, spa, stls;
    const char *raw; // raw command (kRaw)
    bool ok;
    // Compared with the log as it stands right after the action, before the trailing NOOP and the
    // QUIT.
    const char *logContains;  // in the engine's log ("" = not checked)
    const char *peerContains; // in the peer's received lines
    const char *peerNotContains;
    // An empty string is a real expectation, as in retr_empty_message. For kTop the text compared
    // is the subject of the parsed header, "hi" in top_zero_lines.
    const char *expect; // kRetr/kTop: the MIME; kRaw: the reply; kList: "n=size,..."
    // 1 means the session must be in the transaction state after the action, 0 that it must not
    // be.
    int inTransactionAfter; // -1 not checked
    // The row's script must then end with the NOOP macro, or the peer has no step to answer the
    // command with.
    bool noopAfter;         // a NOOP after the action must succeed (the session is in step)
};

// Backslashes are doubled because the text is read twice: the compiler turns \\r into \r, and JSON
// turns that into the CR byte. The macro has no leading comma, so it can open a script.
#define GREET "[\"send\",\"+OK ready\\r\\n\"]"
// Already contains GREET, so a row uses one or the other at its start. Its credentials are fixed:
// rows built on it must log in as u1 with p1.
#define LOGIN GREET ",[\"expect\",\"USER u1\"],[\"send\",\"+OK\\r\\n\"],[\"expect\",\"PASS p1\"],[\"send\",\"+OK\\r\\n\"]"
// Starts with a comma, unlike the greeting macros, so it can only follow another step.
#define NOOP ",[\"expect\",\"NOOP\"],[\"send\",\"+OK\\r\\n\"]"
// The part in angle brackets is the timestamp that goes into the APOP digest. With the password
// tanstaaf it gives the digest which the apop row expects on the wire and which
// ApopDigestOfTheRfcExample computes directly.
#define APOPGREET "[\"send\",\"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\\r\\n\"]"
// base64("user=ouser\x01auth=Bearer tok123\x01\x01")
#define XO2 "dXNlcj1vdXNlcgFhdXRoPUJlYXJlciB0b2sxMjMBAQ=="

// A row's name is also the key of its port, the name of its result file and the gtest case name,
// so it must be unique and use only letters, digits and underscores. The greeting matters in the
// XOAUTH2 rows: after the plain one the token is expected on the AUTH line, after the ones naming
// Exchange it is expected only once the peer has sent "+ ". Where a login is answered with "+" in
// place of "+OK", the row expects failure, since a continuation is no success.
const ScriptCase kCases[] = {
    {"user_pass", LOGIN, kLogin, "u1", "p1", "", false, false, false, "", true, "POP3 authentication success",
     "USER u1\r\nPASS p1\r\n", nullptr, nullptr, 1, false},
    {"pass_answered_plus", GREET ",[\"expect\",\"USER u1\"],[\"send\",\"+OK\\r\\n\"],[\"expect\",\"PASS p1\"],"
                           "[\"send\",\"+ \\r\\n\"]",
     kLogin, "u1", "p1", "", false, false, false, "", false, "POP3 authentication failed", nullptr, nullptr, nullptr,
     0, false},
    {"empty_password", GREET, kLogin, "u1", "", "", false, false, false, "", false,
     "username and/or password missing", nullptr, "USER", nullptr, 0, false},
    {"imap_greeting", "[\"send\",\"* OK IMAP4rev1 ready\\r\\n\"]", kConnect, "", "", "", false, false, false, "",
     false, "This seems to be an IMAP server", nullptr, nullptr, nullptr, -1, false},
    {"apop", APOPGREET ",[\"expect\",\"APOP mrose c4cc0c11394864a8b263fe276efa78ac\"],[\"send\",\"+OK\\r\\n\"]",
     kLogin, "mrose", "tanstaaf", "", true, false, false, "", true, "APOP mrose ****", nullptr, "USER", nullptr, 1,
     false},
    {"apop_answered_plus", APOPGREET ",[\"expect\",\"APOP mrose [0-9a-f]{32}\"],[\"send\",\"+ \\r\\n\"]", kLogin,
     "mrose", "tanstaaf", "", true, false, false, "", false, "", nullptr, nullptr, nullptr, 0, false},
    // A greeting without a usable timestamp (none with "@") under UseApop on plain TCP: nothing
    // of the login is sent, since a stripped timestamp would otherwise give away the password.
    {"apop_without_at", "[\"send\",\"+OK ready <1896.697170952>\\r\\n\"]", kLogin, "mrose", "tanstaaf", "", true,
     false, false, "", false, "no APOP timestamp and the connection is not TLS", nullptr, "PASS", nullptr, 0,
     false},
    // The same greeting, then STLS: over TLS the plain login is safe and goes ahead.
    {"apop_without_stamp_over_stls", "[\"send\",\"+OK ready\\r\\n\"],[\"expect\",\"CAPA\"],"
                                     "[\"send\",\"+OK\\r\\nSTLS\\r\\n.\\r\\n\"],[\"expect\",\"STLS\"],"
                                     "[\"send\",\"+OK begin\\r\\n\"],[\"tls\",\"\"],[\"expect\",\"USER mrose\"],"
                                     "[\"send\",\"+OK\\r\\n\"],[\"expect\",\"PASS tanstaaf\"],[\"send\",\"+OK\\r\\n\"]",
     kLogin, "mrose", "tanstaaf", "", true, false, true, "", true, "USER/PASS over TLS is used", "PASS tanstaaf",
     "APOP", nullptr, 1, false},
    // CR or LF in the login settings would end USER or PASS early and start a command of its own.
    {"user_with_crlf", GREET, kLogin, "u1\r\nDELE 1", "p1", "", false, false, false, "", false,
     "contains a CR or LF character", nullptr, "USER", nullptr, 0, false},
    {"password_with_lf", GREET, kLogin, "u1", "p1\nDELE 1", "", false, false, false, "", false,
     "contains a CR or LF character", nullptr, "DELE", nullptr, 0, false},
    {"apop_password_with_cr", APOPGREET, kLogin, "mrose", "tanstaaf\rDELE 1", "", true, false, false, "", false,
     "contains a CR or LF character", nullptr, "APOP", nullptr, 0, false},
    {"xoauth2_one_step", GREET ",[\"expect\",\"AUTH XOAUTH2 " XO2 "\"],[\"send\",\"+OK\\r\\n\"]", kLogin, "ouser",
     "", "tok123", false, false, false, "", true, "AUTH XOAUTH2 ****", nullptr, nullptr, nullptr, 1, false},
    {"xoauth2_one_step_plus", GREET ",[\"expect\",\"AUTH XOAUTH2 " XO2 "\"],[\"send\",\"+ \\r\\n\"],"
                              "[\"expect\",\"\"],[\"send\",\"-ERR no\\r\\n\"]",
     kLogin, "ouser", "", "Bearer tok123", false, false, false, "", false, "", nullptr, nullptr, nullptr, 0, false},
    {"xoauth2_two_step", "[\"send\",\"+OK Microsoft Exchange POP3 server ready\\r\\n\"],[\"expect\",\"AUTH XOAUTH2\"],"
                         "[\"send\",\"+ \\r\\n\"],[\"expect\",\"" XO2 "\"],[\"send\",\"+OK\\r\\n\"]",
     kLogin, "ouser", "", "tok123", false, false, false, "", true, "<base64 string in XOAUTH2 format>", nullptr,
     nullptr, nullptr, 1, false},
    {"xoauth2_two_step_error", "[\"send\",\"+OK Exchange POP ready\\r\\n\"],[\"expect\",\"AUTH XOAUTH2\"],"
                               "[\"send\",\"+ \\r\\n\"],[\"expect\",\"" XO2 "\"],"
                               "[\"send\",\"+ eyJzdGF0dXMiOiI0MDEifQ==\\r\\n\"],[\"expect\",\"\"],"
                               "[\"send\",\"-ERR auth failed\\r\\n\"]",
     kLogin, "ouser", "", "tok123", false, false, false, "", false, "POP3 authentication failed", nullptr, nullptr,
     nullptr, 0, false},
    {"ntlm", GREET ",[\"expect\",\"AUTH NTLM\"],[\"send\",\"+ \\r\\n\"],[\"ntlm\",\"+OK welcome\\r\\n\"]", kLogin,
     "ntuser", "NtPass1", "", false, true, false, "", true, "NTLM authentication succeeded.", "NTLM:good", nullptr,
     nullptr, 1, false},
    {"ntlm_final_plus", GREET ",[\"expect\",\"AUTH NTLM\"],[\"send\",\"+ \\r\\n\"],[\"ntlm\",\"+ \\r\\n\"]", kLogin,
     "ntuser", "NtPass1", "", false, true, false, "", false, "Failed to get NTLM Type3 response", "NTLM:good",
     nullptr, nullptr, 0, false},
    {"ntlm_plus_without_space", GREET ",[\"expect\",\"AUTH NTLM\"],[\"send\",\"+\\r\\n\"]", kLogin, "ntuser",
     "NtPass1", "", false, true, false, "", false, "Failed to get AUTH NTLM response", nullptr, "T1:", nullptr, 0,
     false},
    {"requires_ssl_retry", GREET ",[\"expect\",\"USER u1\"],[\"send\",\"+OK\\r\\n\"],[\"expect\",\"PASS p1\"],"
                           "[\"send\",\"-ERR [AUTH] Plaintext authentication requires SSL\\r\\n\"],[\"next\",\"\"],"
                           GREET ",[\"expect\",\"CAPA\"],[\"send\",\"+OK\\r\\nSTLS\\r\\nUSER\\r\\n.\\r\\n\"],"
                           "[\"expect\",\"STLS\"],[\"send\",\"+OK begin\\r\\n\"],[\"tls\",\"\"],"
                           "[\"expect\",\"USER u1\"],[\"send\",\"+OK\\r\\n\"],[\"expect\",\"PASS p1\"],"
                           "[\"send\",\"+OK\\r\\n\"]",
     kEnsure, "u1", "p1", "", false, false, false, "", true, "Will retry with POP3 STLS...", nullptr, nullptr, nullptr,
     1, false},
    {"stls_reply_injection", GREET ",[\"expect\",\"CAPA\"],[\"send\",\"-ERR no\\r\\n\"],[\"expect\",\"STLS\"],"
                             "[\"send\",\"+OK begin\\r\\n+OK injected\\r\\n\"]",
     kConnect, "", "", "", false, false, true, "", false, "before the TLS handshake", nullptr, nullptr, nullptr, -1,
     false},
    {"first_line_stuffed", LOGIN ",[\"expect\",\"RETR 1\"],[\"send\",\"+OK\\r\\n..x first\\r\\nb\\r\\n..y\\r\\n.\\r\\n\"]"
                           NOOP,
     kRetr, "u1", "p1", "", false, false, false, "", true, "", nullptr, nullptr, ".x first\r\nb\r\n.y\r\n", 1, true},
    {"empty_lines_kept", LOGIN ",[\"expect\",\"RETR 1\"],[\"send\",\"+OK\\r\\nSubject: a\\r\\n\\r\\nbody\\r\\n\\r\\n\\r\\n.\\r\\n\"]",
     kRetr, "u1", "p1", "", false, false, false, "", true, "", nullptr, nullptr, "Subject: a\r\n\r\nbody\r\n\r\n\r\n",
     1, false},
    {"retr_quoted_dot_line", LOGIN ",[\"expect\",\"RETR 1\"],[\"send\",\"+OK\\r\\na\\r\\n>.\\r\\nb\\r\\n.\\r\\n\"]" NOOP,
     kRetr, "u1", "p1", "", false, false, false, "", true, "", nullptr, nullptr, "a\r\n>.\r\nb\r\n", 1, true},
    {"retr_empty_message", LOGIN ",[\"expect\",\"RETR 1\"],[\"send\",\"+OK 0 octets\\r\\n.\\r\\n\"]" NOOP, kRetr, "u1",
     "p1", "", false, false, false, "", true, "", nullptr, nullptr, "", 1, true},
    {"drop_mid_retr", LOGIN ",[\"expect\",\"RETR 1\"],[\"send\",\"+OK\\r\\nSubject: a\\r\\n\\r\\npartial>.\\r\\n\"],"
                      "[\"close\",\"\"]",
     kRetr, "u1", "p1", "", false, false, false, "", false, "Receive until matching . failed", nullptr, nullptr,
     nullptr, 0, false},
    {"top_zero_lines", LOGIN ",[\"expect\",\"TOP 1 1\"],[\"send\",\"+OK\\r\\nSubject: hi\\r\\n\\r\\nline1\\r\\n.\\r\\n\"]",
     kTop, "u1", "p1", "", false, false, false, "", true, "", nullptr, nullptr, "hi", 1, false},
    {"list_err", LOGIN ",[\"expect\",\"LIST\"],[\"send\",\"-ERR not now\\r\\n\"]" NOOP, kList, "u1", "p1", "", false,
     false, false, "", false, "Non-success POP3 response status line.", nullptr, nullptr, nullptr, 1, true},
    {"list_out_of_range", LOGIN ",[\"expect\",\"LIST\"],[\"send\",\"+OK 3 messages\\r\\n1 100\\r\\n5000000 7\\r\\n"
                          "3 300\\r\\n.\\r\\n\"]" NOOP,
     kList, "u1", "p1", "", false, false, false, "", true, "", nullptr, nullptr, "1=100,2=0,3=300,4=-1,5000000=-1", 1,
     true},
    {"list_never_ends", LOGIN ",[\"expect\",\"LIST\"],[\"send\",\"+OK\\r\\n\"],[\"endless\",\"\"]", kList, "u1", "p1",
     "", false, false, false, "", false, "exceeds its size limit", nullptr, nullptr, nullptr, 0, false},
    {"uidl_refused", LOGIN ",[\"expect\",\"UIDL\"],[\"send\",\"-ERR not supported\\r\\n\"]" NOOP, kUidl, "u1", "p1",
     "", false, false, false, "", false, "", nullptr, nullptr, nullptr, 1, true},
    {"status_line_1mib", "[\"big\",\"1048576\"]", kConnect, "", "", "", false, false, false, "", false,
     "POP3 reply line too long.", nullptr, nullptr, nullptr, 0, false},
    {"raw_list_read_whole", LOGIN ",[\"expect\",\"LIST\"],[\"send\",\"+OK 2 messages\\r\\n1 10\\r\\n2 20\\r\\n.\\r\\n\"]" NOOP,
     kRaw, "u1", "p1", "", false, false, false, "LIST", true, "", nullptr, nullptr,
     "+OK 2 messages\r\n1 10\r\n2 20\r\n.\r\n", 1, true},
    {"raw_stat", LOGIN ",[\"expect\",\"STAT\"],[\"send\",\"+OK 2 4600\\r\\n\"]" NOOP, kRaw, "u1", "p1", "", false,
     false, false, "STAT", true, "", nullptr, nullptr, "+OK 2 4600\r\n", 1, true},
    {"stat_bare_ok", LOGIN ",[\"expect\",\"STAT\"],[\"send\",\"+OK\\r\\n\"]" NOOP, kStat, "u1", "p1", "", false, false,
     false, "", false, "Failed to parse STAT response", nullptr, nullptr, nullptr, 1, true},
    {"lost_connection_leaves_session", LOGIN ",[\"close\",\"\"]", kNoop, "u1", "p1", "", false, false, false, "",
     false, "", nullptr, nullptr, nullptr, 0, false},
};

// The static is built on the first call and shared by the later cases, so a run that filters out
// the scripted cases never starts the peer.
mailtest::ScriptPeer &scriptPeer()
{
    // The whole table goes to the peer at once, whichever cases are selected. The server
    // certificate and key go with it because some scripts switch to TLS.
    static mailtest::ScriptPeer p("velmora-pop3script", VELMORA_TEST_DATA_DIR "/pop3_script_peer.py",
                                  mailtest::scenariosJson(kCases),
                                  {nettest::testPkiDir() + "/server.crt", nettest::testPkiDir() + "/server.key"});
    return p;
}

// Compares the size cache with a list such as "1=100,2=0,3=300,4=-1,5000000=-1". That one belongs
// to a LIST reply with the lines "1 100", "5000000 7" and "3 300": message 2 lies below the
// highest accepted number but had no line, so it reads 0. Message 4 lies past it and 5000000 was
// not accepted, so both read -1.
void checkSizes(Pop3 &pop, const std::string &expected)
{
    std::istringstream in(expected);
    std::string item;
    while (std::getline(in, item, ',')) {
        // Each item needs its "=". Without one, find() returns npos, npos + 1 wraps to 0, and the
        // same number would be taken as both message and size.
        size_t eq = item.find('=');
        int n = atoi(item.substr(0, eq).c_str());
        int z = atoi(item.substr(eq + 1).c_str());
        // A non-fatal check, so one run shows every wrong entry of the list.
        EXPECT_EQ(pop.lookupSize(n), z) << "message " << n;
    }
}

} // namespace

// Holds no state: each case makes its own client, and only the scripted peer is shared.
class Pop3Scripted : public ::testing::TestWithParam<ScriptCase> {};

// Runs one row in a fixed order: set the options, perform the action, check log, result and
// session state, look for leaked secrets, end the connection, and only then read what the peer
// recorded. The client's own view and the peer's view must both match the row.
TEST_P(Pop3Scripted, Case)
{
    const ScriptCase &c = GetParam();
    mailtest::ScriptPeer &peer = scriptPeer();
    // Tested with count() because the indexing further down would insert a missing name instead of
    // reporting it.
    if (peer.ports.count(c.name) == 0)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer could not start";
    std::string resultFile = peer.dir + "/" + c.name + ".txt";
    // A result left from an earlier run would satisfy the wait at the end at once. Failure is
    // ignored, since usually there is no such file.
    unlink(resultFile.c_str());
    Client cl("127.0.0.1", peer.ports[c.name]);
    cl.login(c.user, c.password);
    if (*c.token)
        cl.pop.m_oauth2AccessToken.setFromUtf8(c.token);
    // The options are set before connecting because STLS is part of the connect:
    // stls_reply_injection uses kConnect and still expects the STLS exchange.
    cl.pop.m_useApop = c.apop;
    cl.pop.m_spa = c.spa;
    cl.pop.m_stls = c.stls;
    SocketParams sp(nullptr);
    bool ok = false;
    std::string got;
    if (c.action == kConnect) {
        ok = cl.connect();
    } else if (c.action == kLogin) {
        StringBuffer last;
        // The && keeps the login from running without a connection. Calling pop_authenticate()
        // directly shows the outcome of a single login; the second attempt over STLS is exercised
        // through kEnsure.
        ok = cl.connect() && cl.pop.pop_authenticate(last, sp, cl.log);
    } else if (c.action == kEnsure) {
        ok = cl.ensure();
        // The kEnsure row starts with stls off, so a success with the option now on shows that the
        // login went through the STLS retry. A failed ensure() is left to the common check of ok
        // below.
        EXPECT_TRUE(!ok || cl.pop.m_stls);
    } else {
        // Fatal, because a failed login would make every later check fail for the same reason.
        ASSERT_TRUE(cl.ensure()) << cl.logText();
        if (c.action == kList) {
            ok = cl.pop.listAll(sp, cl.log);
        } else if (c.action == kUidl) {
            // Starts as false so that the check below proves the call set it. That check is
            // unconditional, so this branch fits only rows whose UIDL is refused.
            bool notSupported = false;
            ok = cl.pop.getAllUidls(notSupported, nullptr, sp, cl.log);
            EXPECT_TRUE(notSupported);
            // Starts as true to show that the lookup clears it. The script holds one UIDL step, so
            // a second UIDL on the wire would break the exchange before the NOOP.
            bool refetched = true;
            EXPECT_EQ(cl.pop.lookupMsgNumWithPossibleRefetchAll("abc", refetched, sp, cl.log), -1);
            EXPECT_FALSE(refetched);
        } else if (c.action == kRetr) {
            DataBuffer mime;
            ok = cl.pop.fetchSingleMime(1, mime, sp, cl.log);
            // Assigned with its length, so the comparison covers every byte, including trailing
            // empty lines.
            got.assign((const char *)mime.getData2(), mime.getSize());
        } else if (c.action == kTop) {
            // Asks for 0 body lines of message 1, yet the row's script expects "TOP 1 1": the
            // engine requests one line even when none is wanted.
            ClsEmail *e = cl.pop.fetchSingleHeader(0, 1, sp, cl.log);
            ok = e != nullptr;
            if (e) {
                Email2 *tree = e->get_email2_careful();
                StringBuffer subject, headerOnly;
                tree->getSubjectUtf8(subject);
                // The scripted message has only a Subject field, so this one is added by the
                // engine to mark an e-mail without its full body.
                tree->getHeaderFieldUtf8("VMZ-HeaderOnly", headerOnly);
                got = subject.getString();
                EXPECT_STREQ(headerOnly.getString(), "true");
                EXPECT_EQ(tree->getIdOnServer(), 1);
                // The caller owns the returned e-mail and releases it here, after the last use of
                // tree.
                e->deleteSelf();
            }
        } else if (c.action == kRaw) {
            XString cmd(c.raw), reply;
            ok = cl.pop.sendRawCommand(cmd, "", reply, sp, cl.log);
            // The reply holds the status line and, for LIST, the body with its closing "." line.
            // Had any of it stayed unread, the NOOP that follows would take it for its own answer.
            got = reply.getUtf8();
        } else if (c.action == kStat) {
            int count = 0;
            unsigned size = 0;
            // A bare "+OK" carries no numbers, so the call must fail, but the row still expects
            // the session to stay usable.
            ok = cl.pop.popStat(count, size, sp, cl.log);
        } else if (c.action == kNoop) {
            // In its row the peer closes right after the login, so this command is the first to
            // notice the loss and must also end the transaction state.
            ok = cl.pop.noop(sp, cl.log);
        }
    }
    // Taken before the trailing NOOP, so the text checks below see only what led up to and came
    // from the action.
    std::string log = cl.logText();
    EXPECT_EQ(ok, c.ok) << log;
    if (*c.logContains) {
        EXPECT_NE(log.find(c.logContains), std::string::npos) << log;
    }
    if (c.expect) {
        // LIST yields no text to compare; its result is the size cache inside the engine.
        if (c.action == kList)
            checkSizes(cl.pop, c.expect);
        else
            EXPECT_EQ(got, c.expect);
    }
    if (c.inTransactionAfter >= 0) {
        EXPECT_EQ(cl.pop.inTransactionState(), c.inTransactionAfter == 1) << log;
    }
    if (c.noopAfter) {
        // Leftover bytes of an earlier reply would be read as the answer here. This catches a
        // parser that stops too early, or one that drops the rest of a refused command.
        EXPECT_TRUE(cl.pop.noop(sp, cl.log)) << cl.logText();
    }
    // Secrets never reach the log or the session log.
    std::string session = cl.sessionLog();
    // Every secret is looked for in every case, whichever login was used. "p1" carries the CR that
    // ends a PASS line, since two characters alone could turn up in harmless text. The APOP digest
    // and the base64 form are listed too: the first allows password guessing, the second decodes
    // straight to the token.
    for (const char *secret : {"p1\r", "tanstaaf", "c4cc0c11394864a8b263fe276efa78ac", XO2, "tok123", "NtPass1"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
        EXPECT_EQ(session.find(secret), std::string::npos) << secret << "\n" << session;
    }
    // QUIT is sent only while the session is in the transaction state; otherwise the socket is
    // just closed. Either way the connection ends before the wait below, so a peer still expecting
    // input sees the end of it.
    if (cl.pop.inTransactionState())
        cl.quit();
    else
        cl.pop.closePopSocket();
    std::string result = smtptest::waitForFile(resultFile);
    ASSERT_FALSE(result.empty()) << "no result from the peer";
    // rfind() with position 0 tests only the start of the text. The first line is the peer's
    // verdict on the script, and the lines it received follow.
    EXPECT_EQ(result.rfind("OK\n", 0), 0u) << result << "\n" << log;
    if (c.peerContains) {
        EXPECT_NE(result.find(c.peerContains), std::string::npos) << result;
    }
    // Shows that something was never sent, which the client's log cannot prove: in user_with_crlf
    // no USER may reach the peer at all.
    if (c.peerNotContains) {
        EXPECT_EQ(result.find(c.peerNotContains), std::string::npos) << result;
    }
}

// Without the name function gtest would number the cases, and a failure would not say which row it
// came from.
INSTANTIATE_TEST_SUITE_P(Table, Pop3Scripted, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase> &i) { return std::string(i.param.name); });

// Needs no peer: both helpers are static, so the digest can be checked apart from the login that
// uses it.
TEST(Pop3Login, ApopDigestOfTheRfcExample)
{
    StringBuffer greeting("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"), stamp, hex;
    ASSERT_TRUE(Pop3::apopTimestamp(greeting, stamp));
    Pop3::apopDigest(stamp, "tanstaaf", hex);
    EXPECT_STREQ(hex.getString(), "c4cc0c11394864a8b263fe276efa78ac");
    // The angle brackets are there but the "@" is missing, so this must not count as a timestamp.
    // Accepting it would produce a digest over text the server never meant as a challenge.
    StringBuffer noAt("+OK ready <1896.697170952>");
    EXPECT_FALSE(Pop3::apopTimestamp(noAt, stamp));
}

// "tok123" and "Bearer tok123" must give the same response, so a caller may pass either form. The
// prefix is matched by case: "bearer tok123" is not recognised and gives a different response.
TEST(Pop3Login, Xoauth2BearerNotDoubled)
{
    StringBuffer a, b, c;
    Pop3::xoauth2InitialResponse("ouser", "tok123", a);
    Pop3::xoauth2InitialResponse("ouser", "Bearer tok123", b);
    Pop3::xoauth2InitialResponse("ouser", "bearer tok123", c);
    EXPECT_STREQ(a.getString(), XO2);
    EXPECT_STREQ(b.getString(), XO2);
    EXPECT_STRNE(c.getString(), XO2);
}

// One leading dot is removed from each line that starts with one, the first line included, and the
// closing "." line is dropped. In the third case ".." becomes "." and "...b" becomes "..b", while
// the final "." disappears. Empty lines before the terminator and a line such as ">." belong to
// the message and stay.
TEST(Pop3Mailbox, UnstuffingKeepsEverythingButTheStuffing)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {".\r\n", ""},
        {"..x\r\nb\r\n.\r\n", ".x\r\nb\r\n"},
        {"a\r\n..\r\n...b\r\n.\r\n", "a\r\n.\r\n..b\r\n"},
        {"a\r\n\r\n\r\n.\r\n", "a\r\n\r\n\r\n"},
        {"a\r\n>.\r\n", "a\r\n>.\r\n"},
    };
    for (auto &t : cases) {
        DataBuffer d;
        d.append(t.in, (unsigned)strlen(t.in));
        Pop3::processRawPopMime(d);
        // Built from pointer and size, so the check does not depend on the buffer ending in a zero
        // byte.
        EXPECT_EQ(std::string((const char *)d.getData2(), d.getSize()), t.out) << t.in;
    }
}

// A failed tunnel must leave the object as if it had never been tried: no socket, no tunnel flag,
// and a close that still reports success.
TEST(Pop3Session, SshTunnelToNothingFails)
{
    Pop3 pop;
    _vmLogger log;
    SocketParams sp(nullptr);
    // Reference counted, so it lives on the heap and is released with decRefCount() at the end,
    // not with delete.
    _clsTls &tls = *new _clsTls();
    // Bounds the test's running time should the refused connection not be reported at once.
    tls.put_ConnectTimeoutMs(3000);
    XString host("127.0.0.1");
    // Nothing listens on the port: no tunnel, no connection left behind.
    EXPECT_FALSE(pop.sshTunnel(host, nettest::freePort(), tls, log, sp));
    EXPECT_TRUE(pop.isNullSocketPtr());
    EXPECT_FALSE(pop.isSshTunnel());
    EXPECT_TRUE(pop.sshCloseTunnel(sp, log));
    tls.decRefCount();
}

// With neither a host name nor a socket, both opening and sending must fail cleanly and leave the
// object outside the transaction state.
TEST(Pop3Session, NoHostAndNoConnection)
{
    Pop3 pop;
    _vmLogger log;
    SocketParams sp(nullptr);
    _clsTls &tls = *new _clsTls();
    EXPECT_FALSE(pop.openPopConnection(tls, sp, log));
    // The command brings its own CRLF, as this call takes a complete line.
    StringBuffer cmd("NOOP\r\n"), reply;
    EXPECT_FALSE(pop.cmdOneLineResponse(cmd, log, sp, reply));
    EXPECT_FALSE(pop.inTransactionState());
    StringBuffer text;
    log.getText(text);
    // Two separate messages are expected, one from each failed call, so each must have failed for
    // its own reason.
    EXPECT_TRUE(text.containsSubstring("No POP3 hostname specified for connect."));
    EXPECT_TRUE(text.containsSubstring("no connection."));
    tls.decRefCount();
}
