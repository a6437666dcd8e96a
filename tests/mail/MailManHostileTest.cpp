// The mail manager against hostile scripted servers (tests/mail/data/pop3_script_peer.py and
// smtp_script_peer.py), one table of cases each, the server's log of received lines showing
// which commands arrived:
//   - POP3 numbers: a STAT count of 2,147,483,647 beside a LIST of two messages makes every
//     bulk call fail at once, with no RETR, TOP or DELE sent; a LIST with a gap is walked as
//     listed; a UIDL listing naming a message that LIST does not is refused; the mailbox
//     report walks the listing, not the STAT count;
//   - POP3 login: UseApop with a greeting that holds no timestamp sends no password on plain
//     TCP; a CR or LF in the user name or password sends no login at all;
//   - SMTP: empty MIME data fails before MAIL FROM for SendMime, SendMimeBytes, SendMimeBd and
//     SendMimeToList, on an open connection that stays usable.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "MailManPopTestUtil.h"
#include "ScriptPeer.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStringArray.h"
#include "email/VmEmailBundle.h"
#include "common/TestSkip.h"

using namespace mmpop;

namespace {

// ---------------------------------------------------------------------------------------------
// POP3

enum PopAction { kCopyMail, kTransferMail, kAllHeaders, kHeaders, kFetchMultiple, kMailboxXml, kBeginSession };

struct PopCase {
    const char *name;
    const char *script;
    PopAction action;
    const char *user, *password;
    bool apop;
    bool resultNull;      // a bundle action gives null (else a bundle, checked by numEmails)
    int numEmails;        // -1: not checked
    bool success;         // LastMethodSuccess
    const char *logHas;   // in LastErrorText ("" = not checked)
    const char *peerHas;  // in the server's received lines (nullptr = not checked)
    const char *peerNot1; // never among them
    const char *peerNot2;
};

#define HGREET "[\"send\",\"+OK ready\\r\\n\"]"
#define HLOGIN                                                                                                        \
    HGREET ",[\"expect\",\"USER u1\"],[\"send\",\"+OK\\r\\n\"],[\"expect\",\"PASS p1\"],[\"send\",\"+OK\\r\\n\"]"
#define HUGESTAT ",[\"expect\",\"STAT\"],[\"send\",\"+OK 2147483647 60\\r\\n\"]"
#define LIST2 ",[\"expect\",\"LIST\"],[\"send\",\"+OK 2 messages\\r\\n1 30\\r\\n2 30\\r\\n.\\r\\n\"]"
#define UIDL2 ",[\"expect\",\"UIDL\"],[\"send\",\"+OK\\r\\n1 a1\\r\\n2 b2\\r\\n.\\r\\n\"]"
#define RETR(n, subj) ",[\"expect\",\"RETR " #n "\"],[\"send\",\"+OK\\r\\nSubject: " subj "\\r\\n\\r\\nx\\r\\n.\\r\\n\"]"
#define HUGE_MSG "disagrees with the messages its LIST names"

const PopCase kPop[] = {
    {"copy_stat_above_list", HLOGIN HUGESTAT LIST2, kCopyMail, "u1", "p1", false, true, -1, false, HUGE_MSG,
     nullptr, "RETR", "DELE"},
    {"transfer_stat_above_list", HLOGIN HUGESTAT LIST2, kTransferMail, "u1", "p1", false, true, -1, false,
     HUGE_MSG, nullptr, "RETR", "DELE"},
    {"all_headers_stat_above_list", HLOGIN HUGESTAT LIST2, kAllHeaders, "u1", "p1", false, true, -1, false,
     HUGE_MSG, nullptr, "TOP", "RETR"},
    {"headers_stat_above_list", HLOGIN HUGESTAT LIST2, kHeaders, "u1", "p1", false, true, -1, false, HUGE_MSG,
     nullptr, "TOP", "RETR"},
    // STAT agrees with a LIST that skips number 2: messages 1 and 3 are fetched, 2 never asked.
    {"copy_list_with_gap", HLOGIN ",[\"expect\",\"STAT\"],[\"send\",\"+OK 2 60\\r\\n\"],[\"expect\",\"LIST\"],"
                           "[\"send\",\"+OK\\r\\n1 30\\r\\n3 30\\r\\n.\\r\\n\"]" ",[\"expect\",\"UIDL\"],"
                           "[\"send\",\"+OK\\r\\n1 a1\\r\\n3 c3\\r\\n.\\r\\n\"]" RETR(1, "one") RETR(3, "three"),
     kCopyMail, "u1", "p1", false, false, 2, true, "", "RETR 3", "RETR 2", "DELE"},
    // The UIDL listing names message 7, which LIST does not: that UIDL is not fetched.
    {"uidl_beyond_list", HLOGIN ",[\"expect\",\"STAT\"],[\"send\",\"+OK 2 60\\r\\n\"]" LIST2
                         ",[\"expect\",\"UIDL\"],[\"send\",\"+OK\\r\\n1 a1\\r\\n7 g7\\r\\n.\\r\\n\"]" RETR(1, "one"),
     kFetchMultiple, "u1", "p1", false, false, 1, false, "UIDL listing names a message that its LIST does not",
     "RETR 1", "RETR 7", nullptr},
    {"mailbox_xml_stat_above_list", HLOGIN HUGESTAT LIST2 UIDL2, kMailboxXml, "u1", "p1", false, false, -1, true,
     "", nullptr, "RETR", "TOP"},
    // A greeting without a timestamp (a man in the middle may have stripped it) under UseApop:
    // on plain TCP the password does not go out as PASS.
    {"apop_stamp_stripped", HGREET, kBeginSession, "u1", "p1", true, false, -1, false, "no APOP timestamp",
     nullptr, "PASS", "USER"},
    {"user_crlf_injection", HGREET, kBeginSession, "u1\r\nDELE 1", "p1", false, false, -1, false,
     "contains a CR or LF character", nullptr, "DELE", "USER"},
    {"password_crlf_injection", HGREET, kBeginSession, "u1", "p1\r\nDELE 1", false, false, -1, false,
     "contains a CR or LF character", nullptr, "DELE", "PASS"},
    {"apop_password_lf_injection",
     "[\"send\",\"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\\r\\n\"]", kBeginSession, "u1",
     "p1\nDELE 1", true, false, -1, false, "contains a CR or LF character", nullptr, "DELE", "APOP"},
};

void PrintTo(const PopCase &c, std::ostream *os) { *os << c.name; }

mailtest::ScriptPeer &popPeer()
{
    static mailtest::ScriptPeer p("velmora-mmhostile", VELMORA_TEST_DATA_DIR "/pop3_script_peer.py",
                                  mailtest::scenariosJson(kPop));
    return p;
}

} // namespace

class MailManHostilePop : public ::testing::TestWithParam<PopCase> {};

TEST_P(MailManHostilePop, Case)
{
    const PopCase &c = GetParam();
    mailtest::ScriptPeer &peer = popPeer();
    if (!peer.ports.count(c.name))
        VM_SKIP_FOR("the scripted peer could not start");
    VmMailMan mm;
    mm.put_Utf8(true);
    mm.put_MailHost("127.0.0.1");
    mm.put_MailPort(peer.ports[c.name]);
    mm.put_PopUsername(c.user);
    mm.put_PopPassword(c.password);
    mm.put_UseApop(c.apop);
    mm.put_ReadTimeout(5);
    VmEmailBundle *b = nullptr;
    bool isBundle = true;
    switch (c.action) {
    case kCopyMail:
        b = mm.CopyMail();
        break;
    case kTransferMail:
        b = mm.TransferMail();
        break;
    case kAllHeaders:
        b = mm.GetAllHeaders(0);
        break;
    case kHeaders:
        b = mm.GetHeaders(0, 0, 100);
        break;
    case kFetchMultiple: {
        VmStringArray ask;
        ask.Append("a1");
        ask.Append("g7");
        b = mm.FetchMultiple(ask);
        break;
    }
    case kMailboxXml: {
        isBundle = false;
        VmString xml;
        EXPECT_TRUE(mm.GetMailboxInfoXml(xml)) << mm.lastErrorText();
        std::string x = text(xml.getString());
        EXPECT_NE(x.find("count=\"2147483647\""), std::string::npos) << x;
        EXPECT_EQ(countOf(x, "<email "), 2) << x;
        break;
    }
    case kBeginSession:
        isBundle = false;
        EXPECT_FALSE(mm.Pop3BeginSession());
        break;
    }
    std::string err = text(mm.lastErrorText());
    if (isBundle) {
        EXPECT_EQ(b == nullptr, c.resultNull) << err;
        if (b && c.numEmails >= 0) {
            EXPECT_EQ(b->get_MessageCount(), c.numEmails) << err;
        }
        if (c.action != kHeaders && c.action != kFetchMultiple) {
            EXPECT_EQ(mm.get_LastMethodSuccess(), c.success) << err;
        }
    } else {
        EXPECT_EQ(mm.get_LastMethodSuccess(), c.success) << err;
    }
    delete b;
    if (*c.logHas) {
        EXPECT_NE(err.find(c.logHas), std::string::npos) << err;
    }
    for (const char *secret : {"p1\r", "p1\n"}) {
        EXPECT_EQ(err.find(secret), std::string::npos) << err;
    }
    mm.Pop3EndSessionNoQuit();
    std::string got = smtptest::waitForFile(peer.dir + "/" + c.name + ".txt");
    ASSERT_FALSE(got.empty()) << "no result from the peer";
    EXPECT_EQ(got.rfind("OK\n", 0), 0u) << got << "\n" << err;
    if (c.peerHas) {
        EXPECT_NE(got.find(c.peerHas), std::string::npos) << got;
    }
    for (const char *never : {c.peerNot1, c.peerNot2}) {
        if (never) {
            EXPECT_EQ(got.find(never), std::string::npos) << never << " arrived:\n" << got;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MailManHostilePop, ::testing::ValuesIn(kPop),
                         [](const ::testing::TestParamInfo<PopCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// SMTP

namespace {

enum SmtpAction { kSendMime, kSendMimeBytes, kSendMimeBd, kSendMimeToList };

// The connection is opened first (EHLO), then the empty send; afterwards a NOOP shows that the
// session is still in step and QUIT ends it.
#define SMTP_OPEN_NOOP                                                                                                \
    "[\"send\",\"220 peer ESMTP\\r\\n\"],[\"expect\",\"EHLO .*\"],[\"send\",\"250 peer\\r\\n\"],"                        \
    "[\"expect\",\"NOOP\"],[\"send\",\"250 ok\\r\\n\"]"

struct SmtpCase {
    const char *name;
    const char *script;
    SmtpAction action;
};

const SmtpCase kSmtp[] = {
    {"send_mime_empty", SMTP_OPEN_NOOP, kSendMime},
    {"send_mime_bytes_empty", SMTP_OPEN_NOOP, kSendMimeBytes},
    {"send_mime_bd_empty", SMTP_OPEN_NOOP, kSendMimeBd},
    {"send_mime_to_list_empty", SMTP_OPEN_NOOP, kSendMimeToList},
};

void PrintTo(const SmtpCase &c, std::ostream *os) { *os << c.name; }

mailtest::ScriptPeer &smtpPeer()
{
    static mailtest::ScriptPeer p("velmora-mmhostilesmtp", VELMORA_TEST_DATA_DIR "/smtp_script_peer.py",
                                  mailtest::scenariosJson(kSmtp));
    return p;
}

} // namespace

class MailManHostileSmtp : public ::testing::TestWithParam<SmtpCase> {};

TEST_P(MailManHostileSmtp, EmptyMimeFailsBeforeMailFrom)
{
    const SmtpCase &c = GetParam();
    mailtest::ScriptPeer &peer = smtpPeer();
    if (!peer.ports.count(c.name))
        VM_SKIP_FOR("the scripted peer could not start");
    VmMailMan mm;
    mm.put_Utf8(true);
    mm.put_SmtpHost("127.0.0.1");
    mm.put_SmtpPort(peer.ports[c.name]);
    mm.put_ReadTimeout(5);
    ASSERT_TRUE(mm.OpenSmtpConnection()) << mm.lastErrorText();
    bool ok = true;
    switch (c.action) {
    case kSendMime:
        ok = mm.SendMime("a@x.test", "b@y.test", "");
        break;
    case kSendMimeBytes: {
        VmByteData empty;
        ok = mm.SendMimeBytes("a@x.test", "b@y.test", empty);
        break;
    }
    case kSendMimeBd: {
        VmBinData empty;
        ok = mm.SendMimeBd("a@x.test", "b@y.test", empty);
        break;
    }
    case kSendMimeToList: {
        std::string list = peer.dir + "/list.txt";
        std::ofstream(list) << "b@y.test\r\nc@y.test\r\n";
        ok = mm.SendMimeToList("a@x.test", list.c_str(), "");
        break;
    }
    }
    std::string err = text(mm.lastErrorText());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(mm.get_LastMethodSuccess());
    EXPECT_NE(err.find("No MIME to send"), std::string::npos) << err;
    EXPECT_STREQ(mm.smtpFailReason(), "Failed");
    EXPECT_TRUE(mm.SmtpNoop()) << mm.lastErrorText();
    EXPECT_TRUE(mm.CloseSmtpConnection());
    std::string got = smtptest::waitForFile(peer.dir + "/" + c.name + ".txt");
    ASSERT_FALSE(got.empty()) << "no result from the peer";
    EXPECT_EQ(got.rfind("OK\n", 0), 0u) << got << "\n" << err;
    for (const char *never : {"MAIL FROM", "RCPT", "DATA", "RSET"}) {
        EXPECT_EQ(got.find(never), std::string::npos) << never << " arrived:\n" << got;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MailManHostileSmtp, ::testing::ValuesIn(kSmtp),
                         [](const ::testing::TestParamInfo<SmtpCase> &i) { return std::string(i.param.name); });
