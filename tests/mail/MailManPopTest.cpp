// The mail manager's POP3 members through VmMailMan against dovecot: the kept-open session
// (STAT sent once), the mailbox report, the bulk downloads with MaxCount, SizeLimit, Filter and
// ImmediateDelete (checked with doveadm), UIDL fetches and deletes across a mailbox that another
// connection changed, EmailReceived with its seven arguments; the partial-download rules
// against a scripted server; AutoFix of the POP3 port and TLS settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "MailManPopTestUtil.h"
#include "ScriptPeer.h"
#include "api/VmByteData.h"
#include "api/VmStringArray.h"
#include "api/VmTask.h"
#include "email/VmEmail.h"
#include "email/VmEmailBundle.h"
#include "foundation/LogBase.h"
#include "mail/ClsMailMan.h"
#include "common/TestSkip.h"

using namespace mmpop;

namespace {

// The order is that of the server's listing, so element k - 1 belongs to message k. A failed call
// gives an empty vector, which the callers catch by checking the size.
std::vector<std::string> uidlsOf(VmMailMan &mm)
{
    std::vector<std::string> v;
    VmStringArray *a = mm.GetUidls();
    if (!a)
        return v;
    for (int i = 0; i < a->get_Count(); ++i)
        v.push_back(text(a->getString(i)));
    delete a;
    return v;
}

// A null bundle gives an empty list, and an e-mail that cannot be had leaves a "?" in its place,
// so that the later subjects keep their positions in the comparison.
std::vector<std::string> subjectsOf(VmEmailBundle *b)
{
    std::vector<std::string> v;
    for (int i = 0; b && i < b->get_MessageCount(); ++i) {
        VmEmail *e = b->GetEmail(i);
        v.push_back(e ? text(e->subject()) : "?");
        delete e;
    }
    return v;
}

// Subjects as the seeded mailboxes number them: {1, 3} gives "s1" and "s3".
std::vector<std::string> subjects(std::initializer_list<int> ks)
{
    std::vector<std::string> v;
    for (int k : ks)
        v.push_back("s" + std::to_string(k));
    return v;
}

// Both ends are included, so range(16, 25) has ten subjects.
std::vector<std::string> range(int a, int b)
{
    std::vector<std::string> v;
    for (int k = a; k <= b; ++k)
        v.push_back("s" + std::to_string(k));
    return v;
}

} // namespace

TEST(MailManPop, CheckMailSendsStatOnceAndMailboxInfoXml)
{
    NEED_DOVECOT();
    std::vector<std::string> msgs = numberedMailbox(25);
    ASSERT_TRUE(dc.seed("mm1", msgs));
    VmMailMan mm;
    setUp(mm, "mm1", dc.port);
    EXPECT_EQ(mm.CheckMail(), 25) << mm.lastErrorText();
    EXPECT_EQ(mm.CheckMail(), 25);
    // The second CheckMail must be answered from what the session already knows, without a second
    // STAT.
    EXPECT_EQ(countOf(text(mm.pop3SessionLog()), "STAT\r\n"), 1) << mm.pop3SessionLog();
    EXPECT_TRUE(mm.get_IsPop3Connected());

    std::vector<std::string> uidls = uidlsOf(mm);
    ASSERT_EQ(uidls.size(), 25u);
    // The report's size attribute is the sum of the seeded messages' byte lengths, so it is worked
    // out from the texts and not asked from the manager.
    size_t total = 0;
    for (const std::string &m : msgs)
        total += m.size();
    // The report is compared character by character: CR LF after the opening tag and after each
    // row, none after the closing tag.
    std::string expect = "<mailbox count=\"25\" size=\"" + std::to_string(total) + "\">\r\n";
    for (int k = 0; k < 25; ++k)
        expect += "<email uidl=\"" + uidls[k] + "\" size=\"" + std::to_string(msgs[k].size()) + "\" />\r\n";
    expect += "</mailbox>";
    VmString xml;
    ASSERT_TRUE(mm.GetMailboxInfoXml(xml)) << mm.lastErrorText();
    EXPECT_EQ(text(xml.getUtf8()), expect);
    EXPECT_EQ(text(mm.mailboxInfoXml()), expect);
    // Still the one STAT of the session.
    EXPECT_EQ(countOf(text(mm.pop3SessionLog()), "STAT\r\n"), 1);
    // Set to true first, so that the false read after GetMailboxSize must have been written by
    // that call, although the size it returns is right.
    mm.put_LastMethodSuccess(true);
    EXPECT_EQ(mm.GetMailboxSize(), (unsigned long)total);
    EXPECT_FALSE(mm.get_LastMethodSuccess());
    // Index 4 is message 5 in both vectors, which pairs the UIDL with the length of its own text.
    EXPECT_EQ(mm.GetSizeByUidl(uidls[4].c_str()), (int)msgs[4].size());
    EXPECT_TRUE(mm.Pop3Noop());
    EXPECT_TRUE(mm.Pop3EndSession());
    EXPECT_FALSE(mm.get_IsPop3Connected());
    EXPECT_TRUE(mm.Pop3EndSession()) << "nothing to end is not an error";
}

// A kept POP3S session does not carry a call after a TLS setting changed: the mail manager
// connects again under the new one (a pin the server's key does not match fails the
// connection), and under the settings it was made under it goes on.
TEST(MailManPop, KeptTlsSessionNotReusedOnceTlsSettingsChange)
{
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm19", numberedMailbox(2)));
    VmMailMan mm;
    setUp(mm, "mm19", dc.sslPort);
    mm.put_PopSsl(true);
    // Certificate verification is off, yet the pin set below still has to be honoured: the two
    // checks are separate.
    mm.put_RequireSslCertVerify(false);
    EXPECT_EQ(mm.CheckMail(), 2) << mm.lastErrorText();
    EXPECT_EQ(mm.CheckMail(), 2);
    EXPECT_EQ(countOf(text(mm.pop3SessionLog()), "STAT\r\n"), 1) << mm.pop3SessionLog();
    mm.put_TlsPinSet("sha256, base64, AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    // A session carried over in spite of the new pin set would answer 2 here, as it did just
    // before.
    EXPECT_EQ(mm.CheckMail(), -1);
    EXPECT_EQ(126, mm.get_ConnectFailReason()) << mm.lastErrorText();
    mm.put_TlsPinSet("");
    // With the pin set cleared the same manager must work again, so the refused connection may not
    // leave it in a failed state.
    EXPECT_EQ(mm.CheckMail(), 2) << mm.lastErrorText();
    EXPECT_TRUE(mm.Pop3EndSession());
}

TEST(MailManPop, MaxCountRangesAndGetHeaders)
{
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm7", numberedMailbox(25)));
    VmMailMan mm;
    setUp(mm, "mm7", dc.port);
    mm.put_MaxCount(10);
    VmEmailBundle *h = mm.GetAllHeaders(1);
    ASSERT_NE(h, nullptr) << mm.lastErrorText();
    EXPECT_TRUE(mm.get_LastMethodSuccess());
    // With MaxCount 10 the headers are taken from the start of the mailbox, messages 1 to 10,
    // while CopyMail below takes the newest ten: 25 - 10 + 1 = 16, so 16 to 25.
    EXPECT_EQ(subjectsOf(h), range(1, 10));
    delete h;
    VmEmailBundle *c = mm.CopyMail();
    ASSERT_NE(c, nullptr) << mm.lastErrorText();
    EXPECT_TRUE(mm.get_LastMethodSuccess());
    EXPECT_EQ(subjectsOf(c), range(16, 25));
    // Whole e-mails: the body is there.
    VmEmail *last = c->GetEmail(9);
    ASSERT_NE(last, nullptr);
    // Message 25 has a line made of one repeated letter: (25 + 49) % 26 is 22, which is w, so 98
    // of them must be in the body. Headers alone would not hold it.
    EXPECT_NE(text(last->body()).find(std::string(98, (char)('a' + (25 + 49) % 26))), std::string::npos);
    delete last;
    delete c;
    // Put back so that the limit of 10 has no part in the ranges below.
    mm.put_MaxCount(0);
    // These indexes count from 0, so 5 is message 6. An end before the start gives the start
    // message alone; in the next call a range beyond the mailbox, 30 to 40, comes down to the last
    // message.
    VmEmailBundle *g = mm.GetHeaders(0, 5, 2);
    ASSERT_NE(g, nullptr) << mm.lastErrorText();
    EXPECT_EQ(subjectsOf(g), subjects({6}));
    delete g;
    g = mm.GetHeaders(0, 30, 40);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(subjectsOf(g), subjects({25}));
    delete g;
    // Unlike the indexes of GetHeaders, this message number counts from 1: 3 gives s3.
    VmEmail *one = mm.FetchSingleHeader(0, 3);
    ASSERT_NE(one, nullptr) << mm.lastErrorText();
    EXPECT_EQ(text(one->subject()), "s3");
    EXPECT_FALSE(text(one->uidl()).empty());
    delete one;
    // None of the calls above may delete from the server, though ImmediateDelete has its default
    // value.
    EXPECT_EQ(dc.countMessages("mm7"), 25);
}

namespace {

// Each case has a mailbox user of its own, because the transfer really removes messages and the
// counts start from 25.
struct TransferCase {
    const char *user;
    bool immediateDelete;
};

} // namespace

class MailManTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(MailManTransfer, SizeLimitFilterAndDeletes)
{
    NEED_DOVECOT();
    const TransferCase &c = GetParam();
    std::vector<std::string> msgs = numberedMailbox(25);
    ASSERT_TRUE(dc.seed(c.user, msgs));
    VmMailMan mm;
    setUp(mm, c.user, dc.port);
    Received rec;
    mm.put_EventCallbackObject(&rec);
    mm.put_ImmediateDelete(c.immediateDelete);
    // The limit is exactly the size of message 20, and 20 downloads are expected below, so a
    // message of just the limit's size still passes.
    mm.put_SizeLimit((int)msgs[19].size()); // messages 21..25 are larger
    // The pattern matches s1 and s10 to s19, eleven subjects. s20 is downloaded but dropped, and
    // s21 to s25 are already out by size.
    mm.put_Filter("subject like \"s1*\"");
    VmEmailBundle *b = mm.TransferMail();
    ASSERT_NE(b, nullptr) << mm.lastErrorText();
    EXPECT_TRUE(mm.get_LastMethodSuccess()) << mm.lastErrorText();
    EXPECT_EQ(subjectsOf(b), subjects({1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    delete b;
    // Every downloaded e-mail was reported, also those the filter dropped; none above the limit.
    EXPECT_EQ(rec.calls.size(), 20u);
    std::string log = text(mm.pop3SessionLog());
    // A DELE goes out for the 11 messages returned, not for the 9 that were downloaded and then
    // filtered out, so 25 - 11 = 14 stay in the mailbox.
    EXPECT_EQ(countOf(log, "DELE "), 11) << log;
    // The size limit has to act before the download: message 21 is not even asked for.
    EXPECT_EQ(countOf(log, "RETR 21\r\n"), 0);
    if (c.immediateDelete) {
        // POP3 carries out DELE marks when the session ends with QUIT, so ImmediateDelete has to
        // close the session for the count to fall to 14 at once.
        EXPECT_FALSE(mm.get_IsPop3Connected());
        EXPECT_EQ(dc.countMessages(c.user), 14);
    } else {
        EXPECT_TRUE(mm.get_IsPop3Connected());
        EXPECT_EQ(dc.countMessages(c.user), 25) << "marks wait for the end of the session";
        // Ending the session in the regular way is what turns the 11 marks into deletions.
        EXPECT_TRUE(mm.Pop3EndSession());
        EXPECT_EQ(dc.countMessages(c.user), 14);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MailManTransfer,
                         ::testing::Values(TransferCase{"mm2", true}, TransferCase{"mm3", false}));

TEST(MailManPop, UidlFetchesAcrossAChangedMailbox)
{
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm4", numberedMailbox(5)));
    VmMailMan a;
    setUp(a, "mm4", dc.port);
    // This puts the five UIDLs into the session of a; the mailbox is then changed behind it.
    std::vector<std::string> before = uidlsOf(a);
    ASSERT_EQ(before.size(), 5u) << a.lastErrorText();

    // FetchMultiple with a UIDL that is not on the server: the others come back, and the call
    // reports that it did not get everything it was asked for.
    VmStringArray ask;
    // The unknown UIDL stands between two good ones, so getting 1 and 3 shows that the fetch goes
    // on after the miss.
    ask.Append(before[0].c_str());
    ask.Append("no-such-uidl");
    ask.Append(before[2].c_str());
    VmEmailBundle *b = a.FetchMultiple(ask);
    ASSERT_NE(b, nullptr) << a.lastErrorText();
    EXPECT_EQ(subjectsOf(b), subjects({1, 3}));
    EXPECT_FALSE(a.get_LastMethodSuccess());
    EXPECT_NE(text(a.lastErrorText()).find("UidlNotFound"), std::string::npos);
    delete b;

    // A message arrives; a second connection sees it, this session's list does not.
    ASSERT_TRUE(dc.seed("mm4", {numbered(6)}));
    VmMailMan other;
    // This session starts after the sixth message was delivered and therefore lists it.
    setUp(other, "mm4", dc.port);
    std::vector<std::string> after = uidlsOf(other);
    ASSERT_EQ(after.size(), 6u);
    // The new message's UIDL is the one that was not in the first listing.
    std::string fresh;
    for (const std::string &u : after)
        if (std::find(before.begin(), before.end(), u) == before.end())
            fresh = u;
    ASSERT_FALSE(fresh.empty());
    // The list of a does not hold this UIDL, so looking in that list alone would not find the
    // message; the call has to get it all the same and count as a success.
    VmEmail *e = a.FetchEmail(fresh.c_str());
    ASSERT_NE(e, nullptr) << a.lastErrorText();
    EXPECT_TRUE(a.get_LastMethodSuccess());
    EXPECT_EQ(text(e->subject()), "s6");
    EXPECT_EQ(text(e->uidl()), fresh);
    delete e;

    // The other connection deletes message 1; this one then finds nothing to delete.
    VmEmail *first = a.FetchEmail(before[0].c_str());
    ASSERT_NE(first, nullptr) << a.lastErrorText();
    ASSERT_TRUE(other.DeleteByUidl(before[0].c_str())) << other.lastErrorText();
    EXPECT_FALSE(other.get_IsPop3Connected()) << "ImmediateDelete ends the session";
    // The session of a is closed first, so the delete that follows works on a new one, in which
    // message 1 no longer exists.
    ASSERT_TRUE(a.Pop3EndSession());
    // The two delete calls differ on a message that is already gone: DeleteEmail succeeds with a
    // note in the log, while DeleteByUidl returns false.
    EXPECT_TRUE(a.DeleteEmail(*first)) << a.lastErrorText();
    EXPECT_NE(text(a.lastErrorText()).find("Nothing to delete, that UIDL is not in the mailbox."), std::string::npos);
    EXPECT_FALSE(a.DeleteByUidl(before[0].c_str()));
    delete first;
    // 5 seeded, 1 delivered later, 1 deleted by the other connection: 5 again.
    EXPECT_EQ(dc.countMessages("mm4"), 5);

    // DeleteByUidl without ImmediateDelete marks; ending without QUIT keeps the message.
    a.put_ImmediateDelete(false);
    ASSERT_TRUE(a.DeleteByUidl(before[1].c_str())) << a.lastErrorText();
    EXPECT_TRUE(a.get_IsPop3Connected());
    // Leaving without QUIT makes the server forget the mark, so the next count is still 5.
    EXPECT_TRUE(a.Pop3EndSessionNoQuit());
    EXPECT_EQ(dc.countMessages("mm4"), 5);
}

TEST(MailManPop, FetchByMsgnumNeedsASession)
{
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm5", numberedMailbox(2)));
    VmMailMan mm;
    setUp(mm, "mm5", dc.port);
    // A message number has a meaning only within one POP3 session, so the call does not log in by
    // itself but fails with the message checked below.
    EXPECT_EQ(mm.FetchByMsgnum(1), nullptr);
    EXPECT_NE(text(mm.lastErrorText()).find("Must have a POP3 session already established."), std::string::npos);
    ASSERT_TRUE(mm.Pop3BeginSession()) << mm.lastErrorText();
    VmEmail *e = mm.FetchByMsgnum(2);
    ASSERT_NE(e, nullptr) << mm.lastErrorText();
    EXPECT_EQ(text(e->subject()), "s2");
    delete e;
    VmByteData mime;
    ASSERT_TRUE(mm.FetchMimeByMsgnum(1, mime));
    // The MIME bytes must be exactly those of the seeded message, with nothing added or changed on
    // the way.
    EXPECT_EQ(std::string((const char *)mime.getData(), mime.getSize()), numbered(1));
}

TEST(MailManPop, EmailReceivedSevenArgumentsAlsoFromTheTaskThread)
{
    NEED_DOVECOT();
    ASSERT_TRUE(dc.seed("mm6", numberedMailbox(3)));
    VmMailMan mm;
    setUp(mm, "mm6", dc.port);
    Received rec;
    mm.put_EventCallbackObject(&rec);
    std::vector<std::string> uidls = uidlsOf(mm);
    ASSERT_EQ(uidls.size(), 3u);
    VmEmailBundle *b = mm.CopyMail();
    ASSERT_NE(b, nullptr) << mm.lastErrorText();
    std::vector<int> sizes;
    for (int i = 0; i < b->get_MessageCount(); ++i) {
        VmEmail *e = b->GetEmail(i);
        // Noted while the bundle is still there, for comparison with the sizes in the callbacks.
        // The -1 for a missing e-mail cannot match a real size.
        sizes.push_back(e ? e->get_Size() : -1);
        delete e;
    }
    delete b;
    ASSERT_EQ(rec.calls.size(), 3u);
    // The callbacks are expected in mailbox order, so call k - 1 belongs to message k.
    for (int k = 1; k <= 3; ++k) {
        const Received::Call &c = rec.calls[k - 1];
        EXPECT_EQ(c.subject, "s" + std::to_string(k));
        EXPECT_EQ(c.fromAddr, "sender" + std::to_string(k) + "@x.test");
        EXPECT_EQ(c.fromName, "Sender " + std::to_string(k));
        // The return path is reported with its angle brackets, while fromAddr above comes without
        // them.
        EXPECT_EQ(c.returnPath, "<bounce" + std::to_string(k) + "@x.test>");
        EXPECT_NE(c.date.find("01 Jan 2001"), std::string::npos) << c.date;
        EXPECT_EQ(c.uidl, uidls[k - 1]);
        // The size as the e-mail object reports it.
        EXPECT_EQ(c.size, sizes[k - 1]);
        // The equality above would also hold if both sizes were 0; this lower bound of half the
        // raw length rules that out.
        EXPECT_GT(c.size, (int)numbered(k).size() / 2);
        // In a synchronous call the callback runs on the caller's own thread; the task below must
        // run it on another one.
        EXPECT_EQ(c.thread, std::this_thread::get_id());
    }
    // Emptied so that the count of 1 further down is that of the task alone.
    rec.calls.clear();
    VmTask *t = mm.FetchEmailAsync(uidls[1].c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    // The recorded calls are read only after the task has ended, because its thread writes to the
    // same vector.
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_TRUE(t->get_TaskSuccess()) << t->resultErrorText();
    VmEmail e;
    // The e-mail is taken out of the task here, before the task is deleted.
    ASSERT_TRUE(e.LoadTaskResult(*t));
    EXPECT_EQ(text(e.subject()), "s2");
    delete t;
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].subject, "s2");
    EXPECT_NE(rec.calls[0].thread, std::this_thread::get_id());
}

// ---------------- AutoFix ----------------

namespace {

// The first three values are set on the manager and the next three are what it must read back. An
// empty logged means that the log is not checked.
struct AutoFixCase {
    int port;
    bool ssl, stls;
    int portAfter;
    bool sslAfter, stlsAfter;
    const char *logged;
};

// No row ends with both TLS forms on. Port 995 goes with implicit TLS, and 993 is turned into it
// even when no TLS was asked for. Port 25 with PopSsl first becomes 110, and then TLS takes the
// STLS form there, as in the first row. A port with no standard meaning, 2110, is kept, and STLS
// wins when both are set.
const AutoFixCase kAutoFix[] = {
    // The application asked for TLS on port 110: it stays, as STLS.
    {110, true, false, 110, false, true, "Pop3Stls is turned on"},
    {110, true, true, 110, false, true, "Port 110 is for unencrypted POP3 or explicit SSL/TLS."},
    {110, false, false, 110, false, false, ""},
    {993, false, false, 995, true, false, "Port 993 is for IMAP using implicit SSL/TLS.  Using POP3 port 995."},
    {995, false, true, 995, true, false, "Port 995 is for POP3 implicit SSL/TLS.  Turning off Pop3Stls."},
    {25, true, false, 110, false, true, "Port 25 is the standard SMTP port.  Using standard POP3 port 110."},
    {143, false, false, 110, false, false, "Port 143 is the standard IMAP port."},
    {2110, true, true, 2110, false, true, "Choosing Pop3Stls for this non-standard POP3 port."},
};

} // namespace

class MailManAutoFix : public ::testing::TestWithParam<AutoFixCase> {};

TEST_P(MailManAutoFix, PortAndTlsReadBack)
{
    const AutoFixCase &c = GetParam();
    VmMailMan mm;
    mm.put_MailPort(c.port);
    mm.put_PopSsl(c.ssl);
    mm.put_Pop3Stls(c.stls);
    // The fix-up is called directly on the implementation object, so the table can be checked
    // without a connection.
    auto *impl = static_cast<velmora::ClsMailMan *>(mm.getImpl());
    velmora::LogNull quiet;
    velmora::_vmLogger log;
    impl->autoFixPopSettings(log);
    EXPECT_EQ(mm.get_MailPort(), c.portAfter);
    EXPECT_EQ(mm.get_PopSsl(), c.sslAfter);
    EXPECT_EQ(mm.get_Pop3Stls(), c.stlsAfter);
    velmora::StringBuffer t;
    log.getText(t);
    if (*c.logged) {
        EXPECT_NE(std::string(t.getString()).find(c.logged), std::string::npos) << t.getString();
    }
    // AutoFix off changes nothing.
    mm.put_AutoFix(false);
    // The three inputs are set again because the first call has already rewritten them; otherwise
    // the second check would start from corrected values.
    mm.put_MailPort(c.port);
    mm.put_PopSsl(c.ssl);
    mm.put_Pop3Stls(c.stls);
    impl->autoFixPopSettings(quiet);
    EXPECT_EQ(mm.get_MailPort(), c.port);
    EXPECT_EQ(mm.get_PopSsl(), c.ssl);
}

INSTANTIATE_TEST_SUITE_P(Ports, MailManAutoFix, ::testing::ValuesIn(kAutoFix));

TEST(MailManPop, SettingsReadBack)
{
    VmMailMan mm;
    mm.put_Utf8(true);
    mm.put_MailHost("  HTTPS://Mail.Example.COM ");
    // Blanks around the name and the scheme in front of it are removed, and the host is put in
    // lower case.
    EXPECT_EQ(text(mm.mailHost()), "mail.example.com");
    mm.put_PopPassword("  sekret  ");
    EXPECT_EQ(text(mm.popPassword()), "sekret");
    // The Base64 form is made from the trimmed password, so the blanks are missing there too.
    EXPECT_EQ(text(mm.popPasswordBase64()), "c2VrcmV0");
    mm.put_PopPasswordBase64("b3RoZXI=");
    // Both properties are views of one stored password: setting the Base64 form changes the plain
    // one.
    EXPECT_EQ(text(mm.popPassword()), "other");
    mm.put_MailPort(0);
    // Port 0 does not stay as set but reads back as the POP3 default.
    EXPECT_EQ(mm.get_MailPort(), 110);
    mm.put_ReadTimeout(7);
    EXPECT_EQ(mm.get_ReadTimeout(), 7);
    EXPECT_TRUE(mm.get_ImmediateDelete());
    EXPECT_EQ(mm.GetMailboxCount(), -1) << "no server";
}

// ---------------- Partial downloads against a scripted server ----------------

namespace {

// The scripts are JSON steps joined as adjacent string literals. The pieces from PSTAT on begin
// with a comma, while PGREET and PLOGIN do not, so they can open a script or follow a "next" step
// that brings its own comma.
#define PGREET "[\"send\",\"+OK ready\\r\\n\"]"
#define PLOGIN                                                                                                         \
    PGREET ",[\"expect\",\"USER u1\"],[\"send\",\"+OK\\r\\n\"],[\"expect\",\"PASS p1\"],[\"send\",\"+OK\\r\\n\"]"
// The numbers fit the LIST reply below: 3 messages of 30 bytes make 90. The two have to be changed
// together.
#define PSTAT ",[\"expect\",\"STAT\"],[\"send\",\"+OK 3 90\\r\\n\"]"
#define PLIST ",[\"expect\",\"LIST\"],[\"send\",\"+OK\\r\\n1 30\\r\\n2 30\\r\\n3 30\\r\\n.\\r\\n\"]"
#define PUIDL ",[\"expect\",\"UIDL\"],[\"send\",\"+OK\\r\\n1 a1\\r\\n2 b2\\r\\n3 c3\\r\\n.\\r\\n\"]"
#define PRETR1 ",[\"expect\",\"RETR 1\"],[\"send\",\"+OK\\r\\nSubject: one\\r\\n\\r\\nx\\r\\n.\\r\\n\"]"
#define PRETR2ERR ",[\"expect\",\"RETR 2\"],[\"send\",\"-ERR gone\\r\\n\"]"

// The name is also the key of the peer's port and the name of its result file.
struct PartialCase {
    const char *name;
    const char *script;
};

// In the transfer script DELE 1 comes right after RETR 1 and before RETR 2, so each message is
// marked as soon as it is fetched. RETR 2 is refused again after the new login, which is why that
// call fails, while in copy_reconnect the second try works.
const PartialCase kPartial[] = {
    {"fetch_multiple", PLOGIN PSTAT PLIST PUIDL PRETR1 PRETR2ERR},
    {"transfer", PLOGIN PSTAT PLIST PUIDL PRETR1 ",[\"expect\",\"DELE 1\"],[\"send\",\"+OK\\r\\n\"]" PRETR2ERR
                                                 ",[\"next\",\"\"]," PLOGIN PRETR2ERR},
    // RETR 2 fails once: a new connection, and the download goes on there.
    {"copy_reconnect", PLOGIN PSTAT PLIST PUIDL PRETR1 PRETR2ERR
     ",[\"next\",\"\"]," PLOGIN
     ",[\"expect\",\"RETR 2\"],[\"send\",\"+OK\\r\\nSubject: two\\r\\n\\r\\ny\\r\\n.\\r\\n\"]"
     ",[\"expect\",\"RETR 3\"],[\"send\",\"+OK\\r\\nSubject: three\\r\\n\\r\\nz\\r\\n.\\r\\n\"]"},
};

// One peer serves the three scripts and lives until the program ends. A case whose name has no
// entry in ports has to be skipped.
mailtest::ScriptPeer &partialPeer()
{
    static mailtest::ScriptPeer p("velmora-mmpartial", VELMORA_TEST_DATA_DIR "/pop3_script_peer.py",
                                  mailtest::scenariosJson(kPartial));
    return p;
}

} // namespace

TEST(MailManPartial, FetchMultipleReturnsWhatItGotAndFails)
{
    mailtest::ScriptPeer &peer = partialPeer();
    if (!peer.ports.count("fetch_multiple"))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer could not start";
    VmMailMan mm;
    mm.put_Utf8(true);
    mm.put_MailHost("127.0.0.1");
    mm.put_MailPort(peer.ports["fetch_multiple"]);
    mm.put_PopUsername("u1");
    mm.put_PopPassword("p1");
    mm.put_ReadTimeout(5);
    VmStringArray ask;
    ask.Append("a1");
    ask.Append("b2");
    ask.Append("c3");
    VmEmailBundle *b = mm.FetchMultiple(ask);
    ASSERT_NE(b, nullptr) << mm.lastErrorText();
    // The call keeps what it got: a1 came before the refusal of b2, so the bundle has one e-mail
    // although the call as a whole counts as failed.
    EXPECT_EQ(b->get_MessageCount(), 1);
    EXPECT_FALSE(mm.get_LastMethodSuccess());
    std::string err = text(mm.lastErrorText());
    EXPECT_NE(err.find("failedItem"), std::string::npos) << err;
    // The log must name the UIDL that failed, so that a caller can tell which message to ask for
    // again.
    EXPECT_NE(err.find("b2"), std::string::npos);
    delete b;
}

TEST(MailManPartial, TransferMailDeletesOnlyWhatItReturns)
{
    mailtest::ScriptPeer &peer = partialPeer();
    if (!peer.ports.count("transfer"))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer could not start";
    std::string result = peer.dir + "/transfer.txt";
    VmMailMan mm;
    mm.put_Utf8(true);
    mm.put_MailHost("127.0.0.1");
    mm.put_MailPort(peer.ports["transfer"]);
    mm.put_PopUsername("u1");
    mm.put_PopPassword("p1");
    mm.put_ReadTimeout(5);
    VmEmailBundle *b = mm.TransferMail();
    ASSERT_NE(b, nullptr) << mm.lastErrorText();
    // Message 1 was fetched and marked before the failure, so it must be handed back; dropping the
    // bundle here would lose a message already marked for deletion.
    EXPECT_EQ(subjectsOf(b), std::vector<std::string>{"one"});
    EXPECT_FALSE(mm.get_LastMethodSuccess());
    EXPECT_NE(text(mm.lastErrorText()).find("message number 2"), std::string::npos) << mm.lastErrorText();
    delete b;
    // The script has no step for a QUIT, so the session is ended without one before the peer's
    // result is read.
    EXPECT_TRUE(mm.Pop3EndSessionNoQuit());
    std::string got = smtptest::waitForFile(result);
    // Message 2 was not returned to the caller, so it must not be marked for deletion either.
    EXPECT_EQ(got.find("DELE 2"), std::string::npos) << got;
    EXPECT_EQ(got.find("QUIT"), std::string::npos) << got;
}

TEST(MailManPartial, CopyMailReconnectsOnceAndGoesOn)
{
    mailtest::ScriptPeer &peer = partialPeer();
    if (!peer.ports.count("copy_reconnect"))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer could not start";
    VmMailMan mm;
    mm.put_Utf8(true);
    mm.put_MailHost("127.0.0.1");
    mm.put_MailPort(peer.ports["copy_reconnect"]);
    mm.put_PopUsername("u1");
    mm.put_PopPassword("p1");
    mm.put_ReadTimeout(5);
    VmEmailBundle *b = mm.CopyMail();
    ASSERT_NE(b, nullptr) << mm.lastErrorText();
    // Message 1 appears once: after the new login the script expects RETR 2 straight away, so
    // neither the listing nor the first message is fetched again.
    EXPECT_EQ(subjectsOf(b), (std::vector<std::string>{"one", "two", "three"}));
    // A failure that the second connection made good does not count against the call, unlike the
    // transfer above.
    EXPECT_TRUE(mm.get_LastMethodSuccess()) << mm.lastErrorText();
    delete b;
    EXPECT_TRUE(mm.Pop3EndSessionNoQuit());
    std::string got = smtptest::waitForFile(peer.dir + "/copy_reconnect.txt");
    EXPECT_EQ(got.substr(0, 2), "OK") << got;
}
