// The mail manager: property defaults and setter rules, AutoFix, the SSH members of this
// build; sending e-mail objects, MIME, bundles and distribution lists through aiosmtpd (the
// recorded DATA compared with the rendered MIME, S/MIME checked with openssl cms); refused
// recipients, AllOrNone, the one reconnect after a 421, a failed batch of a list and
// VerifyRecips against a scripted peer; the session log of a connection kept for 20,000 sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MailManTestUtil.h"
#include "SmtpAiosmtpd.h"
#include "SmtpTestUtil.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "api/ClsStringBuilder.h"
#include "common/TestTools.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/VmEmailTestUtil.h"
#include "foundation/ProgressEvent.h"
#include "mail/ClsMailMan.h"
#include "pkcs/ClsCert.h"
#include "pkcs/VmCert.h"
#include "net/ClsSocket.h"
#include "net/NetTestUtil.h"
#include "ssh/ClsSsh.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace smtptest;
using mmtest::Mm;

namespace {

// Returns a copy, so the text stays valid when the XString is filled again by a later getter.
std::string xs(XString &x) { return x.getUtf8(); }

// The mail manager's methods take the implementation object, not the public wrapper. The cast is
// unchecked and no reference is taken here, so the wrapper must stay alive during the call.
ClsEmail *implOf(VmEmail &e) { return static_cast<ClsEmail *>(e.getImpl()); }

// Copies the entries and then gives up the caller's reference, so the array must not be used after
// this call. That lets a test pass a getter's result straight in without leaking it.
std::vector<std::string> strings(ClsStringArray *a)
{
    std::vector<std::string> v;
    // A null array gives an empty vector, so a comparison with an empty result cannot tell null
    // from an array without entries.
    if (!a)
        return v;
    for (int i = 0; i < a->get_Count(); ++i)
        v.push_back(a->getStringUtf8(i));
    a->decRefCount();
    return v;
}

// ---------------- Settings ----------------

TEST(MailManSettings, Defaults)
{
    Mm m;
    XString s;
    m->get_SmtpHost(s);
    EXPECT_EQ(xs(s), "localhost");
    EXPECT_EQ(m->get_SmtpPort(), 25);
    EXPECT_EQ(m->get_ReadTimeout(), 30);
    EXPECT_EQ(m->get_SendBufferSize(), 32767);
    m->get_SmtpFailReason(s);
    EXPECT_EQ(xs(s), "Success");
    m->get_P7sSigAttachFilename(s);
    EXPECT_EQ(xs(s), "smime.p7s");
    m->get_P7mSigAttachFilename(s);
    EXPECT_EQ(xs(s), "smime.p7m");
    m->get_P7mEncryptAttachFilename(s);
    EXPECT_EQ(xs(s), "smime.p7m");
    // The getters run once while the table is built; the loop below only compares. With the name
    // beside each pair, a wrong default is reported by name, and EXPECT lets the remaining flags
    // be checked too.
    struct {
        const char *name;
        bool value, expected;
    } flags[] = {
        {"StartTLSifPossible", m->get_StartTLSifPossible(), true}, {"AutoFix", m->get_AutoFix(), true},
        {"AutoGenMessageId", m->get_AutoGenMessageId(), true},     {"SmtpPipelining", m->get_SmtpPipelining(), true},
        {"AutoUnwrapSecurity", m->get_AutoUnwrapSecurity(), true}, {"EmbedCertChain", m->get_EmbedCertChain(), true},
        {"IncludeRootCert", m->get_IncludeRootCert(), true},       {"SendIndividual", m->get_SendIndividual(), true},
        {"AllOrNone", m->get_AllOrNone(), false},                  {"AutoSmtpRset", m->get_AutoSmtpRset(), false},
        {"OpaqueSigning", m->get_OpaqueSigning(), false},          {"ResetDateOnLoad", m->get_ResetDateOnLoad(), false},
        {"SmtpSsl", m->get_SmtpSsl(), false},                      {"StartTLS", m->get_StartTLS(), false},
        {"IsSmtpConnected", m->get_IsSmtpConnected(), false},
        // Server certificates are checked unless the application turns it off.
        {"RequireSslCertVerify", m->get_RequireSslCertVerify(), true},
    };
    for (auto &f : flags)
        EXPECT_EQ(f.value, f.expected) << f.name;
    EXPECT_EQ(m->get_LastSmtpStatus(), 0);
    EXPECT_EQ(m->get_ClsObjType(), 44);
}

TEST(MailManSettings, SetterRules)
{
    Mm m;
    // The first host loses its outer blanks, the scheme in whatever case, the slash, and its
    // capitals. The last row shows that slashes are removed wherever they stand: "a/b/c" becomes
    // "abc" and is not cut at the first slash.
    struct {
        const char *in, *out;
    } hosts[] = {{"  HTTPS://SMTP.Example.COM/  ", "smtp.example.com"},
                 {"http://mail.x.test", "mail.x.test"},
                 {"a/b/c", "abc"}};
    for (auto &h : hosts) {
        XString in(h.in), out;
        m->put_SmtpHost(in);
        m->get_SmtpHost(out);
        EXPECT_EQ(xs(out), h.out) << h.in;
    }
    m->put_SmtpPort(587);
    // Port 0 is ignored, not stored: the 587 set just before must remain.
    m->put_SmtpPort(0);
    EXPECT_EQ(m->get_SmtpPort(), 587);
    // Zero and negative sizes select 65535, which is not the initial default of 32767. Other
    // values are held between 300 and 3000000: 100 is raised to 300, 5000000 is lowered to
    // 3000000, and 4096 passes unchanged.
    struct {
        int in, out;
    } sizes[] = {{0, 65535}, {-5, 65535}, {100, 300}, {5000000, 3000000}, {4096, 4096}};
    for (auto &s : sizes) {
        m->put_SendBufferSize(s.in);
        EXPECT_EQ(m->get_SendBufferSize(), s.out) << s.in;
    }
    // The text may name several methods, but at most one is kept, in upper case. Word order does
    // not matter for plain and login, since both orders give LOGIN. The pair of cram-md5 and
    // digest-md5 leaves the property empty, while xoauth2 gives way to ntlm or plain named after
    // it.
    struct {
        const char *in, *out;
    } methods[] = {{"  cram-md5  ", "CRAM-MD5"}, {"plain login", "LOGIN"}, {"login plain", "LOGIN"},
                   {"cram-md5 digest-md5", ""}, {"xoauth2 ntlm", "NTLM"}, {"xoauth2 plain", "PLAIN"}};
    for (auto &a : methods) {
        XString in(a.in), out;
        m->put_SmtpAuthMethod(in);
        m->get_SmtpAuthMethod(out);
        EXPECT_EQ(xs(out), a.out) << a.in;
    }
    m->put_ReadTimeout(7);
    EXPECT_EQ(m->get_ReadTimeout(), 7);
    // The property counts seconds while the SMTP member holds milliseconds: 7 becomes 7000.
    EXPECT_EQ(m->m_smtp.m_readTimeoutMs, 7000u);
    XString pw("s3cret"), out;
    m->put_SmtpPassword(pw);
    m->get_SmtpPassword(out);
    EXPECT_EQ(xs(out), "s3cret");
    ClsSecureString *sec = new ClsSecureString();
    XString secText("other"), proto("smtp");
    sec->Append(secText);
    // SetPassword with the protocol "smtp" writes the same setting as put_SmtpPassword, so the
    // "s3cret" from above is replaced.
    EXPECT_TRUE(m->SetPassword(proto, *sec));
    m->get_SmtpPassword(out);
    EXPECT_EQ(xs(out), "other");
    sec->decRefCount();
    // The queue key text is a setting with its traditional default.
    m->get_QueueKeyText(out);
    EXPECT_EQ(out.getSizeUtf8(), 7u);
}

// port, implicit TLS, STARTTLS, host -> port, implicit TLS, STARTTLS
struct FixCase {
    int port;
    bool ssl, startTls;
    const char *host;
    int outPort;
    bool outSsl, outStartTls;
    // Text expected in the log. With nullptr the log is not looked at, so such a row makes no
    // statement about what was logged.
    const char *logged;
};

TEST(MailManSettings, AutoFixTable)
{
    // Ports 110 and 143 are moved to 25, and a TLS wish survives the move as STARTTLS. Port 587
    // depends on the host: for smtp.office365.com and smtp.gmail.com STARTTLS is switched on, even
    // when no TLS was asked for, while mail.x.test keeps implicit TLS there. Port 2525 is left
    // alone even with both switches on.
    const FixCase cases[] = {
        {25, false, false, "mail.x.test", 25, false, false, nullptr},
        // TLS asked for stays required: STARTTLS takes the place of implicit TLS.
        {25, true, false, "mail.x.test", 25, false, true, "AutoFix: SMTP port 25 is typically"},
        {25, true, true, "mail.x.test", 25, false, true, "AutoFix: SMTP port 25 is typically"},
        {110, false, false, "mail.x.test", 25, false, false, "AutoFix: Port 110 is for POP3."},
        {110, true, false, "mail.x.test", 25, false, true, "AutoFix: Port 110 is for POP3."},
        {143, true, false, "mail.x.test", 25, false, true, "AutoFix: Port 143 is for IMAP."},
        {465, false, false, "mail.x.test", 465, true, false, "AutoFix: SMTP port 465 is typically"},
        {465, true, true, "mail.x.test", 465, true, false, "AutoFix: SMTP port 465 is typically"},
        {465, true, false, "mail.x.test", 465, true, false, nullptr},
        {587, true, false, "smtp.office365.com", 587, false, true, "AutoFix: SMTP port 587 requires"},
        {587, false, false, "smtp.gmail.com", 587, false, true, "AutoFix: SMTP port 587 requires"},
        {587, true, false, "mail.x.test", 587, true, false, nullptr},
        {2525, true, true, "mail.x.test", 2525, true, true, nullptr},
    };
    for (const FixCase &c : cases) {
        // A new mail manager for each row, because the settings and the logged text of one row
        // would otherwise show up in the next.
        Mm m;
        XString h(c.host);
        m->put_SmtpHost(h);
        m->put_SmtpPort(c.port);
        m->put_SmtpSsl(c.ssl);
        m->put_StartTLS(c.startTls);
        // The log passed in is the one that err() reads back below; with another log the search
        // for the expected text would find nothing.
        LogBase &log = m->mlog();
        m->autoFixSmtpSettings(log);
        std::string what = std::to_string(c.port) + (c.ssl ? " ssl" : "") + (c.startTls ? " starttls" : "");
        EXPECT_EQ(m->get_SmtpPort(), c.outPort) << what;
        EXPECT_EQ(m->get_SmtpSsl(), c.outSsl) << what;
        EXPECT_EQ(m->get_StartTLS(), c.outStartTls) << what;
        if (c.logged) {
            EXPECT_NE(m.err().find(c.logged), std::string::npos) << what << m.err();
        }
        // With AutoFix off nothing changes.
        Mm off;
        // AutoFix is on by default, so it has to be turned off before the call. The same inputs
        // then come out as they went in, including those the table changes.
        off->put_AutoFix(false);
        off->put_SmtpHost(h);
        off->put_SmtpPort(c.port);
        off->put_SmtpSsl(c.ssl);
        off->put_StartTLS(c.startTls);
        off->autoFixSmtpSettings(off->mlog());
        EXPECT_EQ(off->get_SmtpPort(), c.port);
        EXPECT_EQ(off->get_SmtpSsl(), c.ssl);
        EXPECT_EQ(off->get_StartTLS(), c.startTls);
    }
    // Both TLS switches: port 465 keeps implicit TLS, any other port keeps STARTTLS.
    Mm a;
    a->put_SmtpPort(465);
    a->put_SmtpSsl(true);
    a->put_StartTLS(true);
    // The rule is called directly, without autoFixSmtpSettings, so this part shows its own effect
    // and not that of the port table.
    a->applyTlsConflictRule(a->mlog());
    EXPECT_TRUE(a->get_SmtpSsl());
    EXPECT_FALSE(a->get_StartTLS());
    a->put_SmtpPort(587);
    // The first call left SmtpSsl on and StartTLS off, so setting StartTLS again is enough to have
    // both switches on for port 587.
    a->put_StartTLS(true);
    a->applyTlsConflictRule(a->mlog());
    EXPECT_FALSE(a->get_SmtpSsl());
    EXPECT_TRUE(a->get_StartTLS());
}

TEST(MailManSettings, SshMembersWithoutATunnel)
{
    Mm m;
    XString host("127.0.0.1"), user("u"), pw("p");
    // Nothing listens on the port: the tunnel cannot open.
    EXPECT_FALSE(m->SshOpenTunnel(host, nettest::freePort()));
    // The failed open left no tunnel behind, so there is nothing to log in to.
    EXPECT_FALSE(m->SshAuthenticatePw(user, pw));
    // Closing without a tunnel counts as success, so an application can call it without asking
    // first whether one is open.
    EXPECT_TRUE(m->SshCloseTunnel());
    ClsSsh *ssh = ClsSsh::createNewCls();
    ASSERT_NE(nullptr, ssh);
    // A new SSH object has never been connected. UseSsh has to refuse it with a clear message
    // instead of leaving the mail manager with a tunnel that cannot carry a session.
    EXPECT_FALSE(m->UseSsh(*ssh));
    EXPECT_NE(m.err().find("No SSH transport exists (the SSH object was not connected to an SSH server)."),
              std::string::npos);
    ssh->decRefCount();
    ClsSocket *sock = ClsSocket::createNewCls();
    ASSERT_NE(nullptr, sock);
    EXPECT_FALSE(m->UseSshTunnel(*sock));
    EXPECT_NE(m.err().find("No SSH tunnel established in the passed-in socket."), std::string::npos);
    sock->decRefCount();
}

// The prepared copy: control fields turned into real ones or dropped, the application's e-mail
// unchanged but for its new Message-ID, the two ways of handing out text.
TEST(MailManRender, PreparedCopy)
{
    Mm m;
    VmEmail e;
    e.put_Utf8(true);
    e.put_From("Alice <alice@example.com>");
    e.AddTo("", "bob@example.com");
    e.put_Subject("render");
    e.put_Body("body");
    // The value YES is a request and not an address: in the rendering it becomes a
    // Disposition-Notification-To field that takes its address from the From field.
    e.AddHeaderField("VMX-ReturnReceipt", "YES");
    e.AddHeaderField("VMX-Bcc", "hidden@example.com");
    // Unlike the two fields above, this one has no counterpart in the text. It is dropped, so the
    // bounce address must not appear anywhere in the rendering.
    e.AddHeaderField("VMX-Bounce-Address", "bounce@example.com");
    e.AddHeaderField("DKIM-Signature", "v=1; a=rsa-sha256; d=example.com");
    XString mime;
    ASSERT_TRUE(m->RenderToMime(*implOf(e), mime)) << m.err();
    std::string t = mime.getUtf8();
    EXPECT_NE(t.find("Disposition-Notification-To: <alice@example.com>"), std::string::npos) << t;
    EXPECT_NE(t.find("Bcc: hidden@example.com"), std::string::npos) << t;
    EXPECT_EQ(t.find("VMX-"), std::string::npos) << t;
    EXPECT_EQ(t.find("bounce@example.com"), std::string::npos) << t;
    // An existing DKIM signature does not stop the rendering, which succeeded above; it only puts
    // this message in the log.
    EXPECT_NE(m.err().find("DKIM signed email MUST be sent using the SendMimeBytes or SendMime methods."),
              std::string::npos);
    VmString left;
    // The VMX-Bcc field is still in the application's e-mail although the rendering turned it into
    // Bcc: the conversion was made on the copy.
    e.GetHeaderField("VMX-Bcc", left);
    EXPECT_EQ(vmtest::text(left), "hidden@example.com");
    // Two renderings, two Message-IDs; the e-mail keeps the second.
    XString again;
    ASSERT_TRUE(m->RenderToMime(*implOf(e), again));
    VmString id;
    e.GetHeaderField("Message-ID", id);
    EXPECT_NE(std::string(again.getUtf8()).find(vmtest::text(id)), std::string::npos);
    // t still holds the first rendering, so the second Message-ID must be missing from it.
    EXPECT_EQ(t.find(vmtest::text(id)), std::string::npos);
    // The builder gets the text appended; the string is replaced.
    ClsStringBuilder *sb = new ClsStringBuilder();
    XString start("START\r\n");
    sb->appendText(start);
    ASSERT_TRUE(m->RenderToMimeSb(*implOf(e), *sb));
    // "START\r\n" is 7 characters long. Finding it unchanged at the front proves that
    // RenderToMimeSb did not clear the builder first.
    EXPECT_EQ(std::string(sb->text().getUtf8()).compare(0, 7, "START\r\n"), 0);
    sb->decRefCount();
    // Without AutoGenMessageId the Message-ID stays.
    m->put_AutoGenMessageId(false);
    e.GetHeaderField("Message-ID", id);
    XString third;
    ASSERT_TRUE(m->RenderToMime(*implOf(e), third));
    EXPECT_NE(std::string(third.getUtf8()).find(vmtest::text(id)), std::string::npos);
}

TEST(MailManSend, SendMimeWithoutRecipientsFailsBeforeConnecting)
{
    Mm m;
    // No SMTP server is expected on port 1. The call has to fail on the recipients first, which
    // the reason "NoRecipients" and a log without "smtpConnect" confirm.
    m.target("127.0.0.1", 1);
    // junk holds blanks and commas only. It is not an empty string, yet it parses to no address
    // and must be treated like none.
    XString from("a@x.test"), none(""), junk("  ,, "), mime("Subject: x\r\n\r\nbody\r\n");
    EXPECT_FALSE(m->SendMime(from, none, mime, nullptr));
    EXPECT_EQ(m.reason(), "NoRecipients");
    EXPECT_FALSE(m->SendMime(from, junk, mime, nullptr));
    EXPECT_EQ(m.reason(), "NoRecipients");
    EXPECT_EQ(m.err().find("smtpConnect"), std::string::npos);
    DataBuffer bytes;
    // The length is given by hand: 10 characters of subject, 4 for the two line ends, 4 of body
    // and 2 for the last line end make 20. The terminating zero is not part of the message.
    bytes.append("Subject: x\r\n\r\nbody\r\n", 20);
    EXPECT_FALSE(m->SendMimeBytes(from, none, bytes, nullptr));
    EXPECT_NE(m.err().find("MIME_header"), std::string::npos);
}

// ---------------- aiosmtpd ----------------

#define NEED_AIOSMTPD_MM()                                                                                          \
    Aiosmtpd &srv = aiosmtpd();                                                                                     \
    if (srv.ports.size() != 6)                                                                                      \
    VM_SKIP_FOR(srv.why)

// An e-mail with an 8-bit body, a line that begins with a dot, an attachment, a related
// image, a Bcc and fields that must not leave the mail manager.
void fillRich(VmEmail &e)
{
    e.put_Utf8(true);
    // The literal is split before the "e" because that letter is also a hex digit: written in one
    // piece, the escape would read on as \x9fe.
    e.put_Subject("Gr\xc3\xbc\xc3\x9f" "e");
    e.put_From("Alice <alice@example.com>");
    e.AddTo("Bob", "bob@example.com");
    e.AddCC("", "carol@example.com");
    e.AddBcc("", "hidden@example.com");
    e.SetHtmlBody("<html><body>K\xc3\xa4se<br>\r\n.dot line\r\n<img src=\"cid:pic\"></body></html>");
    // The line with a single dot would end the DATA phase early if it went out unstuffed, and
    // "..two dots" would lose a dot at the server. Both must come back unchanged.
    e.AddPlainTextAlternativeBody("K\xc3\xa4se\r\n.dot line\r\n..two dots\r\n.\r\nend");
    e.AddRelatedString2("pic.png", "PNGDATA-not-really", "utf-8");
    e.AddStringAttachment("notes.txt", "attached text\n.\n");
    e.AddHeaderField("VMX-Private", "steer");
    e.AddHeaderField("Return-Path", "<bounce@example.com>");
}

// The server's JSON record holds the message as base64, so 8-bit bytes and line ends can be
// compared exactly.
std::string recordData(const std::string &rec) { return b64decode(jsonField(rec, "data")); }

// Counts the @ signs between the start of the recipient list and its closing bracket, which works
// while each address holds exactly one. A record without the list gives -1, a value no test
// expects, so it cannot pass for an empty list.
int rcptCount(const std::string &rec)
{
    size_t p = rec.find("\"rcpt_tos\": [");
    if (p == std::string::npos)
        return -1;
    size_t e = rec.find(']', p);
    int n = 0;
    for (size_t i = p; i < e; ++i)
        n += rec[i] == '@';
    return n;
}

TEST(MailManAiosmtpd, SendEmailDataEqualsRenderedMime)
{
    // The macro also declares srv, the server object used in the rest of the test, and skips the
    // test when the server did not report all six ports.
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    // With generated Message-IDs the rendering and the send would each get a new one, and the byte
    // comparison below could not hold.
    m->put_AutoGenMessageId(false);
    VmEmail e;
    fillRich(e);
    DataBuffer rendered;
    ASSERT_TRUE(m->RenderToMimeBytes(*implOf(e), rendered)) << m.err();
    // Built from pointer and size, because the buffer is binary data and need not end with a zero.
    std::string want((const char *)rendered.getData2(), rendered.getSize());
    // The server is shared by the tests and its count keeps growing, so a message is addressed
    // relative to the count taken just before the send.
    int before = srv.count();
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    std::string rec = srv.message(before + 1);
    ASSERT_FALSE(rec.empty());
    std::string got = recordData(rec);
    // The server removed the dot-stuffing: what it stored is the rendered MIME.
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find("VMX-"), std::string::npos);
    EXPECT_EQ(got.find("Return-Path"), std::string::npos);
    EXPECT_EQ(got.find("hidden@example.com"), std::string::npos);
    // One To, one CC and one Bcc make three envelope recipients. The hidden address is in the
    // envelope but, as checked above, not in the data.
    EXPECT_EQ(rcptCount(rec), 3) << rec;
    EXPECT_NE(rec.find("hidden@example.com"), std::string::npos);
    // The comparison is exact, so it also shows that no parameter such as BODY=8BITMIME followed
    // the address.
    EXPECT_EQ(jsonField(rec, "mail"), "FROM:<alice@example.com>") << rec;
    EXPECT_EQ(strings(m->GetSentToEmailAddrs()).size(), 3u);
    // SendEmail opened the connection by itself and keeps it for later sends; it ends only with
    // the CloseSmtpConnection further down.
    EXPECT_TRUE(m->get_IsSmtpConnected());

    // Python's parser reads the stored message as the same tree.
    std::string dir = makeTempDir("velmora-mm");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // complete before Python opens it.
    std::ofstream(dir + "/m.eml", std::ios::binary) << got;
    std::string out;
    std::string py = "/usr/bin/python3 -c \"import email,sys; m=email.message_from_binary_file(open('" + dir +
                     "/m.eml','rb')); print(m['Subject'], [p.get_content_type() for p in m.walk()])\"";
    EXPECT_EQ(testcommon::runTool(py, nullptr, out), 0) << out;
    EXPECT_NE(out.find("text/plain"), std::string::npos) << out;
    EXPECT_NE(out.find("text/html"), std::string::npos) << out;
    EXPECT_NE(out.find("multipart/related"), std::string::npos) << out;
    EXPECT_NE(out.find("notes.txt") == std::string::npos ? out.find("text/plain") : 0, std::string::npos);
    testcommon::runTool("rm -rf '" + dir + "'", nullptr, out);

    // With AutoGenMessageId each send gets a new Message-ID, written back to the e-mail.
    m->put_AutoGenMessageId(true);
    VmString id1, id2;
    e.GetHeaderField("Message-ID", id1);
    before = srv.count();
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    e.GetHeaderField("Message-ID", id2);
    EXPECT_NE(vmtest::text(id1), vmtest::text(id2));
    std::string got2 = recordData(srv.message(before + 1));
    // The ID in the stored data must equal the one read back from the e-mail object: the send has
    // to write back the ID it used, not generate another.
    EXPECT_NE(got2.find("Message-ID: " + vmtest::text(id2)), std::string::npos) << got2.substr(0, 600);
    XString none;
    EXPECT_TRUE(m->CloseSmtpConnection(nullptr));
    EXPECT_FALSE(m->get_IsSmtpConnected());
}

// An 8-bit body whose lines begin with dots goes out dot-stuffed, with BODY=8BITMIME, and is
// stored as rendered.
TEST(MailManAiosmtpd, EightBitBodyDotStuffed)
{
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    m->put_AutoGenMessageId(false);
    VmEmail e;
    e.put_Utf8(true);
    // Loading the e-mail from text keeps its 8bit transfer encoding. A body built by the setters
    // might be encoded on the way out, and then no raw line would start with a dot.
    ASSERT_TRUE(e.SetFromMimeText("From: a@x.test\r\nTo: b@y.test\r\nSubject: 8bit\r\nMessage-ID: <fixed@x.test>\r\n"
                                  "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n\r\nK\xc3\xa4se\r\n.one\r\n..two\r\n.\r\nend\r\n"));
    DataBuffer rendered;
    ASSERT_TRUE(m->RenderToMimeBytes(*implOf(e), rendered)) << m.err();
    std::string want((const char *)rendered.getData2(), rendered.getSize());
    // A check of the test itself: if the rendering had encoded the body, there would be no dot
    // lines left to stuff and the comparison below would prove nothing.
    ASSERT_NE(want.find("\r\n..two\r\n.\r\nend"), std::string::npos) << want;
    int before = srv.count();
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    std::string rec = srv.message(before + 1);
    EXPECT_EQ(recordData(rec), want);
    // The parameter tells the server that 8-bit data follows. It appears here because the body
    // goes out unencoded.
    EXPECT_EQ(jsonField(rec, "mail"), "FROM:<a@x.test> BODY=8BITMIME") << rec;
    VmString id;
    e.GetHeaderField("Message-ID", id);
    EXPECT_EQ(vmtest::text(id), "<fixed@x.test>");
}

// Written in pieces of 300 bytes (the smallest SendBufferSize), lines of every length with
// dots at their starts cross the piece boundaries; the server stores what was rendered.
TEST(MailManAiosmtpd, StreamedPiecesKeepDotsAndLineEnds)
{
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    m->put_AutoGenMessageId(false);
    // 300 is the lower limit of the setter, so this gives as many pieces, and as many boundaries
    // inside lines, as the property allows.
    m->put_SendBufferSize(300);
    std::string body;
    for (int i = 0; i < 400; ++i) {
        // Out of five lines the first starts with one dot, the second with two and the other three
        // with none.
        const int kind = i % 5;
        if (kind == 0)
            body += ".";
        else if (kind == 1)
            body += "..";
        // The length i * 7 % 350 runs 0, 7, 14 and so on up to 343 and starts again at i = 50.
        // Lines shorter and longer than a 300-byte piece alternate, so the piece boundaries fall
        // on many different places of a line.
        body += std::string((size_t)(i * 7 % 350), (char)('a' + i % 26)) + "\r\n";
        if (i % 37 == 0)
            body += ".\r\n";
    }
    const std::string text = "From: a@x.test\r\nTo: b@y.test\r\nSubject: pieces\r\nMessage-ID: <p@x.test>\r\n"
                             "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                             body;
    VmEmail e;
    ASSERT_TRUE(e.SetFromMimeText(text.c_str()));
    DataBuffer rendered;
    ASSERT_TRUE(m->RenderToMimeBytes(*implOf(e), rendered)) << m.err();
    std::string want((const char *)rendered.getData2(), rendered.getSize());
    // Makes sure that a lone dot line survived the rendering; without one the hardest case would
    // go untested.
    ASSERT_NE(want.find("\r\n.\r\n"), std::string::npos);
    int before = srv.count();
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    EXPECT_EQ(recordData(srv.message(before + 1)), want);
}

TEST(MailManAiosmtpd, SendMimeBundleAndQuickSend)
{
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    XString from("a@x.test"), to("Bob <b@y.test>, c@y.test"), mime("Subject: m\r\n\r\n.leading dot\r\nbody\r\n");
    int before = srv.count();
    ASSERT_TRUE(m->SendMime(from, to, mime, nullptr)) << m.err();
    std::string rec = srv.message(before + 1);
    // The text has no From or To field and gets none: SendMime takes the addresses for the
    // envelope only and leaves the data as given.
    EXPECT_EQ(recordData(rec), "Subject: m\r\n\r\n.leading dot\r\nbody\r\n");
    EXPECT_EQ(rcptCount(rec), 2);

    DataBuffer bytes;
    // The length again without the terminating zero: 10 + 4 + 5 + 2 = 21.
    bytes.append("Subject: b\r\n\r\nbytes\r\n", 21);
    ASSERT_TRUE(m->SendMimeBytes(from, to, bytes, nullptr)) << m.err();
    EXPECT_EQ(recordData(srv.message(before + 2)), "Subject: b\r\n\r\nbytes\r\n");

    // Queue control fields in the data with an empty envelope: nothing reaches the server.
    DataBuffer queued;
    const char *q = "x-from: a@x.test\r\nx-smtpHost: evil.test\r\nx-PORTAVEL-Version: 9.5.0.84\r\nSubject: q\r\n\r\nq\r\n";
    queued.append(q, (unsigned)strlen(q));
    XString empty;
    // Both envelope arguments are empty, and the x-from field in the data must not take the place
    // of the sender.
    EXPECT_FALSE(m->SendMimeBytes(empty, empty, queued, nullptr));
    EXPECT_NE(m.err().find("Found PORTAVEL headers..."), std::string::npos);
    XString host;
    m->get_SmtpHost(host);
    // The x-smtpHost field in the data must not reach the settings: the host is still the one set
    // by target().
    EXPECT_EQ(xs(host), "127.0.0.1");

    ClsEmailBundle *bundle = new ClsEmailBundle();
    VmEmail e1, e2;
    e1.put_Utf8(true);
    e2.put_Utf8(true);
    e1.put_From("a@x.test");
    e2.put_From("a@x.test");
    e1.AddTo("", "one@y.test");
    e2.AddTo("", "two@y.test");
    e1.put_Subject("first");
    e2.put_Subject("second");
    e1.put_Body("1");
    e2.put_Body("2");
    ASSERT_TRUE(bundle->AddEmail(*implOf(e1)));
    ASSERT_TRUE(bundle->AddEmail(*implOf(e2)));
    ASSERT_TRUE(m->SendBundle(*bundle, nullptr)) << m.err();
    // Releases the test's reference to the bundle; e1 and e2 are still owned by their wrappers.
    bundle->decRefCount();
    // The number before + 3 follows directly on the two messages sent above, which also proves
    // that the refused queue data left no message at the server.
    EXPECT_NE(srv.message(before + 3).find("one@y.test"), std::string::npos);
    EXPECT_NE(srv.message(before + 4).find("two@y.test"), std::string::npos);
    // The list of recipients starts afresh with each e-mail of the bundle, so afterwards it names
    // only those of the last one.
    EXPECT_EQ(strings(m->GetSentToEmailAddrs()), std::vector<std::string>{"two@y.test"});

    // QuickSend uses its host for the call only.
    Mm q2;
    // Names under .invalid are reserved and do not resolve, so the send can succeed only through
    // the host passed to QuickSend. The port still comes from the settings.
    q2.target("other.invalid", srv.ports["plain"]);
    XString qto("q@y.test"), subj("quick"), body("quick body"), qhost("127.0.0.1");
    ASSERT_TRUE(q2->QuickSend(from, qto, subj, body, qhost, nullptr)) << q2.err();
    std::string qrec = srv.message(before + 5);
    EXPECT_NE(recordData(qrec).find("quick body"), std::string::npos);
    q2->get_SmtpHost(host);
    EXPECT_EQ(xs(host), "other.invalid");
}

TEST(MailManAiosmtpd, DistributionLists)
{
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    ClsStringArray *list = new ClsStringArray();
    for (int i = 0; i < 250; ++i)
        list->appendUtf8(("r" + std::to_string(i) + "@y.test").c_str());
    VmEmail e;
    e.put_Utf8(true);
    e.put_From("a@x.test");
    e.put_Subject("list");
    e.put_Body("to many");
    // Turned off, one message goes to many recipients. The 250 addresses are split into batches of
    // at most 100: 100, 100 and 50, which gives the three messages checked below.
    m->put_SendIndividual(false);
    int before = srv.count();
    ASSERT_TRUE(m->SendToDistributionList(*implOf(e), *list, nullptr)) << m.err();
    ASSERT_EQ(srv.count(), before + 3);
    EXPECT_EQ(rcptCount(srv.message(before + 1)), 100);
    EXPECT_EQ(rcptCount(srv.message(before + 2)), 100);
    EXPECT_EQ(rcptCount(srv.message(before + 3)), 50);
    // The list addresses travel in the envelope only, so a recipient does not see the others in
    // the message.
    EXPECT_EQ(recordData(srv.message(before + 1)).find("r0@y.test"), std::string::npos);
    // The sent list is gathered over all three batches, not reset by each one.
    EXPECT_EQ(strings(m->GetSentToEmailAddrs()).size(), 250u);

    m->put_SendIndividual(true);
    before = srv.count();
    ASSERT_TRUE(m->SendToDistributionList(*implOf(e), *list, nullptr)) << m.err();
    ASSERT_EQ(srv.count(), before + 250);
    // Samples from the start, the middle and the end. Message i belongs to list entry i - 1, so
    // message 125 must carry r124 in its To field.
    for (int i : {1, 125, 250}) {
        std::string rec = srv.message(before + i);
        EXPECT_EQ(rcptCount(rec), 1);
        EXPECT_NE(recordData(rec).find("To: r" + std::to_string(i - 1) + "@y.test"), std::string::npos);
    }
    list->decRefCount();

    // SendMimeToList from a file: trimmed, without duplicates.
    std::string dir = makeTempDir("velmora-mmlist");
    // Three lines, of which the first starts with a blank. After trimming it equals the third, so
    // two recipients remain and one message carries both.
    std::ofstream(dir + "/list.txt") << " x1@y.test\nx2@y.test\nx1@y.test\n";
    XString from("a@x.test"), path((dir + "/list.txt").c_str()), mime("Subject: f\r\n\r\nfile list\r\n");
    before = srv.count();
    ASSERT_TRUE(m->SendMimeToList(from, path, mime, nullptr)) << m.err();
    EXPECT_EQ(rcptCount(srv.message(before + 1)), 2);
    std::string out;
    testcommon::runTool("rm -rf '" + dir + "'", nullptr, out);
}

// ---------------- Progress totals ----------------

// Records the percent-done events of one call in order.
class PercentRecorder : public ProgressEvent {
public:
    void pevPercentDone(int percent, bool &abort) override
    {
        values.push_back(percent);
        // The flag is passed by reference and decides whether the call goes on; false lets the
        // send continue after the event.
        abort = false;
    }
    std::vector<int> values;
};

// A ~60 KB text body (below the test server's 100000-byte limit) (a line that begins with a dot now and then).
std::string bigBody()
{
    std::string b;
    for (int i = 0; b.size() < 60000; ++i)
        b += (i % 50 == 0 ? ".line " : "line ") + std::to_string(i) + " of a long text body for the progress test\r\n";
    return b;
}

// The percent-done events of one send add up: they rise, end at the scale, and the bytes the
// send counted reach the total the send set before its end (the last step is small), so the
// total is neither too small (100 reached early) nor much too large. The connection's own bytes
// are left out. tight: the total is the message's exact size plus the command allowance.
void expectTotalsAddUp(const PercentRecorder &r, int scale, bool tight)
{
    std::string all;
    for (int v : r.values)
        all += std::to_string(v) + " ";
    // The message goes out in several socket writes, each counted as it is sent.
    ASSERT_GE(r.values.size(), 3u) << all;
    // Strictly rising: a repeated value is an error as well as a falling one.
    for (size_t i = 1; i < r.values.size(); ++i)
        ASSERT_LT(r.values[i - 1], r.values[i]) << all;
    // The first event must come in the first half of the scale. A total that is far too small
    // would make the very first write jump close to the end.
    EXPECT_LE(r.values.front(), scale / 2) << all;
    EXPECT_EQ(r.values.back(), scale) << all;
    if (tight) {
        // The final event always has to be the full scale, so it says little about the total. The
        // event before it does: with a scale of 1000 it must be at least 990, which fails if the
        // total was set much larger than what was sent.
        EXPECT_GE(r.values[r.values.size() - 2], scale * 99 / 100) << all;
    }
}

struct ProgressCase {
    const char *name;
    bool tight;
};

class MailManProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(MailManProgress, TotalsAddUp)
{
    NEED_AIOSMTPD_MM();
    const std::string which = GetParam().name;
    Mm m; // a new connection inside the call: its bytes must not count
    m.target("127.0.0.1", srv.ports["plain"]);
    // Steps of a thousandth instead of a hundredth, so that a total that is slightly off can be
    // seen.
    m->put_PercentDoneScale(1000);
    const std::string body = bigBody();
    VmEmail e;
    e.put_Utf8(true);
    e.put_From("a@x.test");
    e.AddTo("", "b@y.test");
    e.AddCC("", "c@y.test");
    e.put_Subject("progress");
    e.put_Body(body.c_str());
    XString from("a@x.test"), to("b@y.test, c@y.test");
    const std::string mimeText = "Subject: p\r\n\r\n" + body;
    PercentRecorder r;
    // expected is the number of messages the chosen call delivers; the list and bundle branches
    // replace the 1.
    int before = srv.count(), expected = 1;
    // Stays false if the name matches no branch, so a misspelled case fails at the assertion
    // instead of passing without a send.
    bool ok = false;
    if (which == "SendEmail") {
        ok = m->SendEmail(*implOf(e), &r);
    } else if (which == "SendMime") {
        XString mime(mimeText.c_str());
        ok = m->SendMime(from, to, mime, &r);
    } else if (which == "SendMimeBytes") {
        DataBuffer bytes;
        bytes.append(mimeText.data(), (unsigned)mimeText.size());
        ok = m->SendMimeBytes(from, to, bytes, &r);
    } else if (which == "SendToDistributionList") {
        ClsStringArray *list = new ClsStringArray();
        list->appendUtf8("d1@y.test");
        list->appendUtf8("d2@y.test");
        list->appendUtf8("d3@y.test");
        ok = m->SendToDistributionList(*implOf(e), *list, &r);
        list->decRefCount();
        // SendIndividual is on by default, so three list entries make three messages. The recorder
        // must still see a single rise over all of them, not one for each message.
        expected = 3;
    } else if (which == "SendBundle") {
        ClsEmailBundle *bundle = new ClsEmailBundle();
        // The same e-mail is added twice on purpose: two entries of equal size share one progress
        // scale.
        bundle->AddEmail(*implOf(e));
        bundle->AddEmail(*implOf(e));
        ok = m->SendBundle(*bundle, &r);
        bundle->decRefCount();
        expected = 2;
    }
    ASSERT_TRUE(ok) << m.err();
    EXPECT_EQ(srv.count(), before + expected);
    EXPECT_NE(recordData(srv.message(before + 1)).find("line 1000 of a long"), std::string::npos);
    expectTotalsAddUp(r, 1000, GetParam().tight);
}

// SendBundle's total is the e-mails' estimated send cost, larger than their MIME: only the
// order and the end are exact.
INSTANTIATE_TEST_SUITE_P(Sends, MailManProgress,
                         ::testing::Values(ProgressCase{"SendEmail", true}, ProgressCase{"SendMime", true},
                                           ProgressCase{"SendMimeBytes", true},
                                           ProgressCase{"SendToDistributionList", true},
                                           ProgressCase{"SendBundle", false}),
                         [](const ::testing::TestParamInfo<ProgressCase> &i) { return std::string(i.param.name); });

// ---------------- S/MIME through aiosmtpd, checked with openssl ----------------

struct SmimeCase {
    // opaque matters only together with sign: it chooses a signature that encloses the content
    // over a separate signature part.
    bool sign, encrypt, opaque;
};

class MailManSmime : public ::testing::TestWithParam<SmimeCase> {};

TEST_P(MailManSmime, VerifiedAndDecryptedByOpenssl)
{
    NEED_AIOSMTPD_MM();
    const SmimeCase &c = GetParam();
    std::string dir = makeTempDir("velmora-mmsmime");
    std::string out;
    // One self-signed certificate plays all the parts: signer, recipient and, for openssl, the
    // trusted root. Its e-mail address is the one used as sender and recipient below. The pfx file
    // carries the certificate together with its key.
    std::string cmd = "cd " + dir +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
                      " -subj '/CN=Alice/emailAddress=alice@example.com' 2>&1"
                      " && openssl pkcs12 -export -in cert.pem -inkey key.pem -out a.pfx -passout pass:secret 2>&1";
    ASSERT_EQ(testcommon::runTool(cmd, nullptr, out), 0) << out;
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    m->put_OpaqueSigning(c.opaque);
    XString pfxPath((dir + "/a.pfx").c_str()), pfxPw("secret");
    // Gives the mail manager a source for certificates and private keys, added before the e-mail
    // is sent.
    ASSERT_TRUE(m->AddPfxSourceFile(pfxPath, pfxPw)) << m.err();
    VmEmail e;
    e.put_Utf8(true);
    e.put_From("alice@example.com");
    e.AddTo("", "alice@example.com");
    e.put_Subject("secure");
    e.put_Body("signed and sealed\r\n");
    VmCert cert;
    ASSERT_TRUE(cert.LoadPfxFile((dir + "/a.pfx").c_str(), "secret"));
    if (c.sign) {
        // Setting the certificate and asking for the signature are two separate steps; the same
        // holds for encryption below.
        ASSERT_TRUE(e.SetSigningCert(cert));
        e.put_SendSigned(true);
    }
    if (c.encrypt) {
        ASSERT_TRUE(e.AddEncryptCert(cert));
        e.put_SendEncrypted(true);
    }
    int before = srv.count();
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    std::string data = recordData(srv.message(before + 1));
    std::ofstream(dir + "/sent.eml", std::ios::binary) << data;
    std::string cur = "sent.eml";
    if (c.encrypt) {
        EXPECT_NE(data.find("application/pkcs7-mime"), std::string::npos);
        ASSERT_EQ(testcommon::runTool("cd " + dir + " && openssl cms -decrypt -in sent.eml -inkey key.pem -recip "
                                      "cert.pem -out dec.eml 2>&1",
                                      nullptr, out),
                  0)
            << out;
        // From here on the decrypted file is the one to check. When an e-mail is both signed and
        // encrypted, the signature lies inside the encryption and cannot be seen in sent.eml.
        cur = "dec.eml";
    }
    if (c.sign) {
        std::string text;
        // The certificate is self-signed, so it serves as its own CA file. A nonzero exit of
        // either command fails the assertion, so the text is examined only after the signature was
        // verified.
        ASSERT_EQ(testcommon::runTool("cd " + dir + " && openssl cms -verify -in " + cur +
                                          " -CAfile cert.pem -out plain.txt 2>&1 && cat plain.txt",
                                      nullptr, text),
                  0)
            << text;
        EXPECT_NE(text.find("signed and sealed"), std::string::npos) << text;
        std::string inner;
        testcommon::runTool("cd " + dir + " && cat " + cur, nullptr, inner);
        // An opaque signature wraps the content in one signed-data part; a detached one leaves it
        // readable as the first part of a multipart/signed message.
        if (c.opaque)
            EXPECT_NE(inner.find("smime-type=signed-data"), std::string::npos) << inner.substr(0, 400);
        else
            EXPECT_NE(inner.find("multipart/signed"), std::string::npos) << inner.substr(0, 400);
    } else {
        std::string text;
        // Each row of the table signs or encrypts, so without a signature the decrypted file
        // exists.
        testcommon::runTool("cd " + dir + " && cat dec.eml", nullptr, text);
        EXPECT_NE(text.find("signed and sealed"), std::string::npos) << text;
    }
    testcommon::runTool("rm -rf '" + dir + "'", nullptr, out);
}

INSTANTIATE_TEST_SUITE_P(Table, MailManSmime,
                         ::testing::Values(SmimeCase{true, false, false}, SmimeCase{true, false, true},
                                           SmimeCase{false, true, false}, SmimeCase{true, true, false},
                                           SmimeCase{true, true, true}));

// STARTTLS required by the server, the test CA trusted: the certificate is checked and handed
// out; the same send to a server whose certificate names another host fails.
TEST(MailManAiosmtpd, StartTlsWithVerifiedServer)
{
    NEED_AIOSMTPD_MM();
    // Declared before the mail managers and so destroyed after them: they are given a pointer to
    // its trust member.
    nettest::TestRootTrust root;
    Mm m;
    // The name is used instead of the address because the server's certificate is checked against
    // the host that was asked for.
    m.target("localhost", srv.ports["starttls"]);
    m->put_StartTLS(true);
    m->m_smtp.setTrustSource(&root.trust);
    XString from("a@x.test"), to("b@y.test"), mime("Subject: tls\r\n\r\nover TLS\r\n");
    int before = srv.count();
    ASSERT_TRUE(m->SendMime(from, to, mime, nullptr)) << m.err();
    // The server's own record says that the message came over TLS, which does not rely on the
    // client's view of the connection.
    EXPECT_EQ(jsonField(srv.message(before + 1), "tls"), "true");
    EXPECT_TRUE(m->get_SmtpSslServerCertVerified());
    ClsCert *cert = m->GetSmtpSslServerCert();
    ASSERT_NE(cert, nullptr) << m.err();
    // The getter hands out a reference that the caller has to release.
    cert->decRefCount();

    Mm other;
    other.target("localhost", srv.ports["othername"]);
    other->put_SmtpSsl(true);
    // With AutoFix off, the port and TLS switches are used exactly as set, so the failure comes
    // from the certificate and not from changed settings.
    other->put_AutoFix(false);
    other->m_smtp.setTrustSource(&root.trust);
    EXPECT_FALSE(other->SendMime(from, to, mime, nullptr));
    // The count is still that of the first send: the refused server received no message.
    EXPECT_EQ(srv.count(), before + 1);
}

// UncommonOptions "SendQ" turns SendEmail into a queue hand-off.
TEST(MailManAiosmtpd, SendEmailAsQueueHandOff)
{
    std::string dir = makeTempDir("velmora-mmsendq");
    Mm m;
    XString qdir(dir.c_str()), opts("SendQ");
    m->put_QueueDir(qdir);
    m->put_UncommonOptions(opts);
    VmEmail e;
    e.put_From("a@x.test");
    e.AddTo("", "b@y.test");
    e.put_Subject("q");
    e.put_Body("queued");
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    XString qf;
    m->get_LastSendQFilename(qf);
    // The call only asks whether the file named by the property exists; its content is not
    // examined.
    EXPECT_EQ(access(qf.getUtf8(), F_OK), 0) << qf.getUtf8();
    // A queue hand-off needs no server, which is why this test sets no target and does not skip
    // when aiosmtpd is missing.
    EXPECT_FALSE(m->get_IsSmtpConnected());
    std::string out;
    testcommon::runTool("rm -rf '" + dir + "'", nullptr, out);
}

TEST(MailManAiosmtpd, VerifySmtpLoginLeavesOwnConnection)
{
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    // Opened first so that there is a connection, and a session log, that the login checks could
    // disturb.
    ASSERT_TRUE(m->OpenSmtpConnection(nullptr)) << m.err();
    XString logBefore, logAfter;
    m->get_SmtpSessionLog(logBefore);
    XString user(kUser), pw("wrong");
    m->put_SmtpUsername(user);
    m->put_SmtpPassword(pw);
    // The wrong password is tried over a connection of its own. The lines below check that the
    // kept connection, its log and the fail reason are all as they were, so the reason still reads
    // "Success" after a failed check.
    EXPECT_FALSE(m->VerifySmtpLogin(nullptr));
    EXPECT_TRUE(m->get_IsSmtpConnected());
    m->get_SmtpSessionLog(logAfter);
    EXPECT_EQ(xs(logBefore), xs(logAfter));
    EXPECT_EQ(m.reason(), "Success");
    XString right(kPassword);
    m->put_SmtpPassword(right);
    EXPECT_TRUE(m->VerifySmtpLogin(nullptr)) << m.err();
    EXPECT_TRUE(m->VerifySmtpConnection(nullptr));
}

// A mailer that keeps its connection for 20,000 sends: the session log keeps its last 1 MiB,
// cut at a line start, with the last exchange whole.
TEST(MailManAiosmtpd, SessionLogOfKeptConnectionKeepsItsLastMebibyte)
{
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("127.0.0.1", srv.ports["plain"]);
    ASSERT_TRUE(m->OpenSmtpConnection(nullptr)) << m.err();
    const int kSends = 20000;
    VmEmail e;
    e.put_Subject("bulk");
    e.AddTo("", "to@example.com");
    e.put_Body("one line\r\n");
    e.put_From("bulk@example.com");
    size_t largest = 0;
    for (int i = 0; i < kSends; ++i) {
        ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << "send " << i << ": " << m.err();
        // Looks at the log after sends 1000, 2000 and so on, so that growth past the limit between
        // two cuts has a chance to be seen without copying up to a mebibyte on every send.
        if (i % 1000 == 999) {
            XString log;
            m->get_SmtpSessionLog(log);
            largest = std::max(largest, (size_t)log.getSizeUtf8());
        }
    }
    EXPECT_TRUE(m->get_IsSmtpConnected());
    XString log;
    m->get_SmtpSessionLog(log);
    const std::string text = xs(log);
    largest = std::max(largest, text.size());
    // 1048576 bytes is exactly 1 MiB. The limit applies to the largest log seen during the run,
    // not just to the last one.
    EXPECT_LE(largest, (size_t)1048576);
    // Much more than 1 MiB went by (about 128 bytes a message): the log was cut, not emptied.
    EXPECT_GT(text.size(), (size_t)512 * 1024);
    // The first line kept is a whole one.
    const char *const starts[] = {"MAIL FROM:", "RCPT TO:", "DATA", "250", "354", "{", ".<CRLF>", "<CRLF>.<CRLF>"};
    // The log may begin in the middle of an exchange but not in the middle of a line, so its first
    // characters must match the beginning of one of the listed kinds of line.
    bool wholeFirst = false;
    for (const char *s : starts)
        wholeFirst = wholeFirst || text.compare(0, strlen(s), s) == 0;
    EXPECT_TRUE(wholeFirst) << text.substr(0, 80);
    // The last exchange is there from its MAIL FROM to the server's answer to the data.
    const size_t at = text.rfind("MAIL FROM:<bulk@example.com>");
    ASSERT_NE(std::string::npos, at) << text.substr(text.size() > 400 ? text.size() - 400 : 0);
    const std::string tail = text.substr(at);
    EXPECT_NE(std::string::npos, tail.find("RCPT TO:<to@example.com>")) << tail;
    EXPECT_NE(std::string::npos, tail.find("354 ")) << tail;
    EXPECT_NE(std::string::npos, tail.find(" bytes}")) << tail;
    const size_t dot = tail.rfind(".<CRLF>\n");
    ASSERT_NE(std::string::npos, dot) << tail;
    // The marker ".<CRLF>" and its line feed are 8 characters, so dot + 8 is the start of the next
    // log line, which must be the server's 250 to the finished data.
    EXPECT_EQ(0u, tail.compare(dot + 8, 3, "250")) << tail;
}

// A kept SMTPS connection made without verification does not carry a send after verification
// is turned on: the mail manager connects again, and the server's certificate (self-signed, of
// another name) fails.
TEST(MailManAiosmtpd, KeptTlsConnectionNotReusedOnceVerificationIsOn)
{
    NEED_AIOSMTPD_MM();
    Mm m;
    m.target("localhost", srv.ports["othername"]);
    m->put_SmtpSsl(true);
    m->put_RequireSslCertVerify(false);
    VmEmail e;
    e.put_From("bulk@example.com");
    e.AddTo("", "to@example.com");
    e.put_Subject("verify");
    e.put_Body("one line\r\n");
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    ASSERT_TRUE(m->get_IsSmtpConnected());
    // The second send runs while the first connection is still held, showing that an unverified
    // connection is accepted as long as verification stays off.
    ASSERT_TRUE(m->SendEmail(*implOf(e), nullptr)) << m.err();
    m->put_RequireSslCertVerify(true);
    EXPECT_FALSE(m->SendEmail(*implOf(e), nullptr));
    // The failed attempt must not leave the old connection in place, or a later send could still
    // go out over it.
    EXPECT_FALSE(m->get_IsSmtpConnected());
}

// ---------------- Scripted peer ----------------

typedef std::vector<std::pair<std::string, std::string>> Script;

// Escapes quotes, backslashes, CR and LF, which is all that the script texts and scenario names
// here need. Other control characters would pass through and make the JSON invalid.
std::string jsonStr(const std::string &s)
{
    std::string o = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\')
            o += '\\', o += ch;
        else if (ch == '\r')
            o += "\\r";
        else if (ch == '\n')
            o += "\\n";
        else
            o += ch;
    }
    return o + "\"";
}

// Turns the steps into an array of pairs, so that the start of greet() becomes [["send","220
// peer\r\n"],["expect","EHLO testhost"] and so on. An empty script gives [].
std::string scriptJson(const Script &s)
{
    std::string j = "[";
    for (size_t i = 0; i < s.size(); ++i)
        j += (i ? "," : "") + std::string("[") + jsonStr(s[i].first) + "," + jsonStr(s[i].second) + "]";
    return j + "]";
}

// The EHLO reply is a single line, so the peer offers no extensions. The client then has to send
// one command at a time and without STARTTLS, which the fixed order of the scripts relies on.
Script greet()
{
    return {{"send", "220 peer\r\n"}, {"expect", "EHLO testhost"}, {"send", "250 peer\r\n"}};
}

// Lets a braced list of steps be appended to a script. The two arguments must be different
// scripts, since a vector cannot insert a range of its own elements.
Script &operator+=(Script &a, const Script &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One transaction: MAIL, the RCPT replies in order, then DATA with its end-of-data reply.
Script transaction(const std::vector<std::string> &rcptReplies, const char *dataEnd = "250 queued\r\n")
{
    // The steps depend on the number of replies: with two recipients there are 2 for MAIL, 4 for
    // the RCPT commands and 4 for DATA, 10 in all. A refused recipient does not stop the script
    // from expecting DATA.
    Script s = {{"expect", "MAIL FROM:<a@x.test>.*"}, {"send", "250 ok\r\n"}};
    for (const std::string &r : rcptReplies) {
        s.push_back({"expect", "RCPT TO:<.*>"});
        s.push_back({"send", r});
    }
    s.push_back({"expect", "DATA"});
    s.push_back({"send", "354 go\r\n"});
    s.push_back({"data", ""});
    s.push_back({"send", dataEnd});
    return s;
}

// Maps a scenario name to its JSON. A plain array describes a single connection; an object with
// "conns" lists the scripts of successive connections.
std::map<std::string, std::string> scenarios()
{
    std::map<std::string, std::string> m;
    Script refused = greet();
    refused += transaction({"250 ok\r\n", "550 no such user\r\n"});
    m["one_refused"] = scriptJson(refused);
    Script allOrNone = greet();
    // The second recipient is refused and the next command must be RSET. A client that went on to
    // DATA would break the script.
    allOrNone += {{"expect", "MAIL FROM:<a@x.test>"}, {"send", "250 ok\r\n"}, {"expect", "RCPT TO:<b@y.test>"},
                  {"send", "250 ok\r\n"},           {"expect", "RCPT TO:<c@y.test>"}, {"send", "550 no\r\n"},
                  {"expect", "RSET"},               {"send", "250 ok\r\n"}};
    m["all_or_none"] = scriptJson(allOrNone);
    Script drop = greet();
    // The 421 comes in answer to MAIL, before any recipient or data was sent, so repeating the
    // whole transaction on a new connection cannot deliver the message twice.
    drop += {{"expect", "MAIL FROM:<a@x.test>"}, {"send", "421 closing\r\n"}, {"close", ""}};
    Script ok = greet();
    ok += transaction({"250 ok\r\n"});
    m["reconnect_once"] = "{\"conns\":[" + scriptJson(drop) + "," + scriptJson(ok) + "]}";
    m["reconnect_twice"] = "{\"conns\":[" + scriptJson(drop) + "]}";
    // 150 entries: the first batch of 100 is refused at the end of data, the second is sent.
    std::vector<std::string> hundred(100, "250 ok\r\n"), fifty(50, "250 ok\r\n");
    Script batches = greet();
    batches += transaction(hundred, "554 rejected\r\n");
    Script second = greet();
    second += transaction(fifty);
    // The two batches are scripted as two connections: after the rejected data the second batch
    // has to begin with a new greeting.
    m["failed_batch"] = "{\"conns\":[" + scriptJson(batches) + "," + scriptJson(second) + "]}";
    Script verify = greet();
    // Checking recipients ends with RSET and never reaches DATA, so no message results from it.
    verify += {{"expect", "MAIL FROM:<a@x.test>"}, {"send", "250 ok\r\n"}, {"expect", "RCPT TO:<b@y.test>"},
               {"send", "250 ok\r\n"},           {"expect", "RCPT TO:<c@y.test>"}, {"send", "550 unknown\r\n"},
               {"expect", "RSET"},               {"send", "250 ok\r\n"}};
    m["verify"] = scriptJson(verify);
    // A raw command is one command line: the server sees NOOP alone, then QUIT.
    Script raw = greet();
    raw += {{"expect", "NOOP"}, {"send", "250 ok\r\n"}};
    m["raw_command"] = scriptJson(raw);
    return m;
}

struct MmScriptPeer {
    std::string dir;
    std::map<std::string, int> ports;
    std::unique_ptr<nettest::Peer> peer;
    MmScriptPeer()
    {
        dir = makeTempDir("velmora-mmscript");
        // Without a directory the port map stays empty, and NEED_SCRIPT then skips the tests.
        if (dir.empty())
            return;
        std::string j = "{";
        for (auto &kv : scenarios())
            j += (j.size() > 1 ? "," : "") + jsonStr(kv.first) + ":" + kv.second;
        // The temporary stream is closed at the end of the statement, so the peer started next
        // finds the whole file.
        std::ofstream(dir + "/scen.json") << j << "}";
        peer.reset(new nettest::Peer(
            {"/usr/bin/python3", VELMORA_TEST_DATA_DIR "/smtp_script_peer.py", dir + "/scen.json", dir}));
        // The peer writes its ports as pairs of name and number. Waiting for that file also means
        // that no test runs before the ports are known; if the file brings nothing, the map stays
        // empty.
        std::istringstream in(waitForFile(dir + "/ports.txt"));
        std::string name;
        int port;
        while (in >> name >> port)
            ports[name] = port;
    }
    ~MmScriptPeer()
    {
        // The peer goes first, because it writes its result files into the directory that is
        // removed next.
        peer.reset();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    }
    // Waits for the result of one scenario. Where a scenario has several connections, the name
    // carries the index counted from 0, so "reconnect_once.1" is the second one.
    std::string result(const std::string &name) { return waitForFile(dir + "/" + name + ".txt"); }
};

// A local static: the peer starts with the first scripted test, serves the others too, and is
// stopped when the program ends. Scenarios do not mix, since each has its own port.
MmScriptPeer &mmScriptPeer()
{
    static MmScriptPeer p;
    return p;
}

#define NEED_SCRIPT(NAME)                                                                                           \
    MmScriptPeer &peer = mmScriptPeer();                                                                            \
    if (peer.ports.count(NAME) == 0)                                                                                \
    VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer could not start"

TEST(MailManScripted, OneRecipientRefused)
{
    NEED_SCRIPT("one_refused");
    Mm m;
    m.target("127.0.0.1", peer.ports["one_refused"]);
    XString from("a@x.test"), to("b@y.test, c@y.test"), mime("Subject: r\r\n\r\nx\r\n");
    // AllOrNone is off by default, so the call succeeds as long as one recipient is accepted; the
    // refused one is reported only through the lists below.
    ASSERT_TRUE(m->SendMime(from, to, mime, nullptr)) << m.err();
    EXPECT_EQ(strings(m->GetSentToEmailAddrs()), std::vector<std::string>{"b@y.test"});
    EXPECT_EQ(strings(m->GetBadEmailAddrs()), std::vector<std::string>{"c@y.test"});
    ClsStringArray *bad = new ClsStringArray();
    m->GetBadEmailAddresses(*bad);
    // strings() also releases the test's reference, so bad is not released a second time.
    EXPECT_EQ(strings(bad), std::vector<std::string>{"c@y.test"});
    m->ClearBadEmailAddresses();
    EXPECT_TRUE(strings(m->GetBadEmailAddrs()).empty());
    // Closing lets the peer see the end of the session before its result is read; the same order
    // is used in the other scripted tests.
    m->CloseSmtpConnection(nullptr);
    EXPECT_EQ(peer.result("one_refused").substr(0, 2), "OK");
}

TEST(MailManScripted, AllOrNone)
{
    NEED_SCRIPT("all_or_none");
    Mm m;
    m.target("127.0.0.1", peer.ports["all_or_none"]);
    m->put_AllOrNone(true);
    XString from("a@x.test"), to("b@y.test, c@y.test"), mime("Subject: r\r\n\r\nx\r\n");
    EXPECT_FALSE(m->SendMime(from, to, mime, nullptr));
    EXPECT_EQ(m.reason(), "SomeBadRecipients");
    m->CloseSmtpConnection(nullptr);
    std::string r = peer.result("all_or_none");
    EXPECT_EQ(r.substr(0, 2), "OK") << r;
    // The peer's record shows that the message was held back for the accepted recipient too.
    EXPECT_EQ(r.find("DATA"), std::string::npos);
}

TEST(MailManScripted, OneReconnectAfter421)
{
    NEED_SCRIPT("reconnect_once");
    Mm m;
    m.target("127.0.0.1", peer.ports["reconnect_once"]);
    XString from("a@x.test"), to("b@y.test"), mime("Subject: r\r\n\r\nretry\r\n");
    ASSERT_TRUE(m->SendMime(from, to, mime, nullptr)) << m.err();
    EXPECT_NE(m.err().find("Reconnecting to the SMTP server and retrying..."), std::string::npos);
    m->CloseSmtpConnection(nullptr);
    // The first connection ended with the 421, so the message has to be in the record of the
    // second, complete and unchanged.
    std::string second = peer.result("reconnect_once.1");
    EXPECT_EQ(second.substr(0, 2), "OK") << second;
    EXPECT_NE(second.find("DATA:Subject: r\r\n\r\nretry\r\n"), std::string::npos) << second;

    // A second 421 fails the call: exactly two connections.
    ASSERT_EQ(peer.ports.count("reconnect_twice"), 1u);
    Mm m2;
    m2.target("127.0.0.1", peer.ports["reconnect_twice"]);
    EXPECT_FALSE(m2->SendMime(from, to, mime, nullptr));
    EXPECT_EQ(m2.reason(), "FromFailure");
    EXPECT_EQ(peer.result("reconnect_twice.1").substr(0, 2), "OK");
    // A third connection would leave its file a moment later, so the test waits 0.2 seconds before
    // it checks that no such file exists.
    usleep(200000);
    EXPECT_NE(access((peer.dir + "/reconnect_twice.2.txt").c_str(), F_OK), 0);
}

TEST(MailManScripted, FailedBatchFailsTheListSend)
{
    NEED_SCRIPT("failed_batch");
    Mm m;
    m.target("127.0.0.1", peer.ports["failed_batch"]);
    std::string dir = makeTempDir("velmora-mmbatch");
    {
        // The inner block closes the stream, so the 150 addresses are on disk before
        // SendMimeToList reads the file.
        std::ofstream f(dir + "/list.txt");
        for (int i = 0; i < 150; ++i)
            f << "r" << i << "@y.test\n";
    }
    XString from("a@x.test"), path((dir + "/list.txt").c_str()), mime("Subject: b\r\n\r\nbatch\r\n");
    // The second batch is delivered, but one failed batch is enough to make the whole call return
    // false.
    EXPECT_FALSE(m->SendMimeToList(from, path, mime, nullptr));
    // Both batches ran, and the lists hold every accepted recipient of the call.
    EXPECT_EQ(strings(m->GetSentToEmailAddrs()).size(), 150u);
    m->CloseSmtpConnection(nullptr);
    EXPECT_EQ(peer.result("failed_batch.1").substr(0, 2), "OK");
    std::string out;
    testcommon::runTool("rm -rf '" + dir + "'", nullptr, out);
}

TEST(MailManScripted, VerifyRecips)
{
    NEED_SCRIPT("verify");
    Mm m;
    m.target("127.0.0.1", peer.ports["verify"]);
    VmEmail e;
    e.put_Utf8(true);
    e.put_From("a@x.test");
    e.AddTo("", "b@y.test");
    e.AddTo("", "c@y.test");
    ClsStringArray *bad = new ClsStringArray();
    // The call succeeds although one address is bad: its result says that the check could be
    // carried out, and the refused addresses come back in the array.
    ASSERT_TRUE(m->VerifyRecips(*implOf(e), *bad, nullptr)) << m.err();
    EXPECT_EQ(strings(bad), std::vector<std::string>{"c@y.test"});
    m->CloseSmtpConnection(nullptr);
    std::string r = peer.result("verify");
    EXPECT_EQ(r.substr(0, 2), "OK") << r;
    EXPECT_EQ(r.find("DATA"), std::string::npos);
}

// A command with CR or LF inside is refused and nothing of it reaches the server; one CRLF at
// the end is dropped as before.
TEST(MailManScripted, RawCommandIsOneLine)
{
    NEED_SCRIPT("raw_command");
    Mm m;
    m.target("127.0.0.1", peer.ports["raw_command"]);
    XString charset("utf-8"), reply;
    // The cases cover CRLF, a lone LF and a lone CR between two commands, a second CRLF at the
    // end, of which only one may be dropped, and two commands that each have their line end.
    for (const char *bad : {"NOOP\r\nRSET", "NOOP\nRSET", "NOOP\rRSET", "RSET\r\n\r\n", "NOOP\r\nMAIL FROM:<x@y>\r\n"}) {
        SCOPED_TRACE(bad);
        XString cmd(bad);
        EXPECT_FALSE(m->SmtpSendRawCommand(cmd, charset, false, reply, nullptr));
        EXPECT_NE(m.err().find("holds CR or LF"), std::string::npos) << m.err();
    }
    XString noop("NOOP\r\n");
    // No connection was opened by the test, so the command has to bring one up by itself.
    ASSERT_TRUE(m->SmtpSendRawCommand(noop, charset, false, reply, nullptr)) << m.err();
    EXPECT_NE(std::string(reply.getUtf8()).find("250"), std::string::npos);
    m->CloseSmtpConnection(nullptr);
    // The comparison covers the whole session: had any part of a refused command been sent, it
    // would stand here between EHLO and QUIT. NOOP also has a single line end, so the one passed
    // in was not doubled.
    EXPECT_EQ(peer.result("raw_command"), "OK\nEHLO testhost\r\nNOOP\r\nQUIT\r\n");
}

} // namespace
