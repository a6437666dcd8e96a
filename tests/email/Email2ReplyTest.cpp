// Replies and forwards of e-mails, the delivery-status data of a report written by Python's
// email package, and the lookups over the part tree.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "EmailTestCorpus.h"
#include "common/TestFiles.h"
#include "email/Email2.h"

using namespace velmora;
using namespace vmtest;

namespace {

// Returns "-" when there is no plain-text body, so the tables can tell a missing body from an
// empty one.
std::string plainOf(Email2 &e)
{
    StringBuffer sb;
    return e.getPlainTextBodyUtf8(sb) ? std::string(sb.getString(), sb.getSize()) : "-";
}

// The HTML counterpart of plainOf, with the same "-" for a missing body.
std::string htmlOf(Email2 &e)
{
    StringBuffer sb;
    return e.getHtmlBodyUtf8(sb) ? std::string(sb.getString(), sb.getSize()) : "-";
}

// An empty result does not tell a missing field from an empty one; checks for absence use
// hasHeaderField instead.
std::string field(Email2 &e, const char *name)
{
    StringBuffer sb;
    e.getHeaderFieldUtf8(name, sb);
    return sb.getString();
}

// Joins the addresses of one kind with bare commas, in stored order. No recipients give an empty
// string, which the tables use for "none".
std::string recips(Email2 &e, int kind)
{
    std::string s;
    for (int i = 0; i < e.getNumRecipients(kind); ++i) {
        StringBuffer a;
        e.getRecipientAddrUtf8(kind, i, a);
        s += std::string(i ? "," : "") + a.getString();
    }
    return s;
}

// Ends without a blank line, so that a test can append content fields and a body. It mixes fields
// that a reply quotes, fields that it must drop, and markup characters in the name and the subject
// that need escaping in HTML.
const char kHead[] = "From: \"Eve <script>alert(1)</script>\" <eve@example.com>\r\n"
                     "To: \"Bob & Co\" <bob@example.org>\r\nCc: carl@example.net\r\nBcc: hidden@example.net\r\n"
                     "Subject: Plans <b>now</b>\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n"
                     "Received: from mx by mx\r\nDKIM-Signature: v=1; a=rsa-sha256\r\nX-Spam: yes\r\n"
                     "VMX-Bounce-Address: eve@example.com\r\nvmx-imap-uid: 12\r\nMIME-Version: 1.0\r\n";

// Starts with its own Content-Type line and closes the header with the blank line, so it is meant
// to be joined directly to kHead.
const char kAlternative[] =
    "Content-Type: multipart/alternative; boundary=\"aa\"\r\n\r\n"
    "--aa\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHello plain\r\n"
    "--aa\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<html><body>Hello html</body></html>\r\n--aa--\r\n";

} // namespace

TEST(EmailReply, ReplyAndForwardTable)
{
    // The quoted header for text bodies, with the values exactly as they arrived. The Bcc
    // recipient is not listed in it.
    const std::string textBlock = "-----Original Message-----\r\nFrom: \"Eve <script>alert(1)</script>\" "
                                  "<eve@example.com>\r\nSent: Tue, 02 Jan 2024 10:00:00 +0000\r\nTo: \"Bob & Co\" "
                                  "<bob@example.org>\r\nCC: carl@example.net\r\nSubject: Plans <b>now</b>\r\n\r\n";
    // The same block for HTML bodies: line breaks become <br>, and the characters &, <, > and the
    // double quote are escaped. "Bob & Co" in quotes becomes &quot;Bob &amp; Co&quot;, so the
    // script tag in the sender's name stays plain text.
    const std::string htmlBlock = "<p>-----Original Message-----<br>From: &quot;Eve &lt;script&gt;alert(1)&lt;/"
                                  "script&gt;&quot; &lt;eve@example.com&gt;<br>Sent: Tue, 02 Jan 2024 10:00:00 "
                                  "+0000<br>To: &quot;Bob &amp; Co&quot; &lt;bob@example.org&gt;<br>CC: "
                                  "carl@example.net<br>Subject: Plans &lt;b&gt;now&lt;/b&gt;<p>";
    // Plain and html hold the whole expected body, with "-" for a body that must not exist. An
    // empty "to" stands for a forward, which has no recipient yet.
    struct Case {
        const char *name;
        std::string mime;
        bool reply;
        const char *subject;
        std::string plain;
        std::string html;
        const char *to;
    };
    // "Hello plain" has no line break at its end because, in MIME, the break before a boundary
    // line belongs to the boundary. A single-part body such as "Just text" keeps its own.
    const Case cases[] = {
        {"alternative reply", std::string(kHead) + kAlternative, true, "RE: Plans <b>now</b>",
         textBlock + "Hello plain", htmlBlock + "<html><body>Hello html</body></html>", "eve@example.com"},
        {"alternative forward", std::string(kHead) + kAlternative, false, "FW: Plans <b>now</b>",
         textBlock + "Hello plain", htmlBlock + "<html><body>Hello html</body></html>", ""},
        {"plain reply", std::string(kHead) + "Content-Type: text/plain\r\n\r\nJust text\r\n", true,
         "RE: Plans <b>now</b>", textBlock + "Just text\r\n", "-", "eve@example.com"},
        // A plain-text body that is really HTML gets the HTML block and no text block.
        {"html in plain", std::string(kHead) + "Content-Type: text/plain\r\n\r\n<html><body>x</body></html>\r\n",
         true, "RE: Plans <b>now</b>", htmlBlock + "<html><body>x</body></html>\r\n", "-", "eve@example.com"},
        // Reply-To names where the answer goes.
        {"reply-to", std::string(kHead) + "Reply-To: Lists <list@example.org>, owner@example.org\r\n"
                                          "Content-Type: text/plain\r\n\r\nJust text\r\n",
         true, "RE: Plans <b>now</b>", textBlock + "Just text\r\n", "-", "list@example.org,owner@example.org"},
    };
    for (const Case &c : cases) {
        LogNull log;
        std::unique_ptr<Email2> e(loadEmail(c.mime, log));
        ASSERT_TRUE(e) << c.name;
        if (c.reply)
            e->convertToReply(log);
        else
            e->convertToForward(log);
        EXPECT_EQ(field(*e, "Subject"), c.subject) << c.name;
        EXPECT_EQ(plainOf(*e), c.plain) << c.name;
        EXPECT_EQ(htmlOf(*e), c.html) << c.name;
        EXPECT_EQ(recips(*e, Email2::kTo), c.to) << c.name;
        // The old copies are cleared for replies as well as forwards; in a reply the recipients
        // come from From or Reply-To only.
        EXPECT_EQ(recips(*e, Email2::kCc), "") << c.name;
        EXPECT_EQ(recips(*e, Email2::kBcc), "") << c.name;
        for (const char *gone : {"Received", "DKIM-Signature", "X-Spam", "VMX-Bounce-Address", "vmx-imap-uid", "From",
                                 "Reply-To"})
            EXPECT_FALSE(e->hasHeaderField(gone)) << c.name << " " << gone;
        // kHead has no X-Priority, so this value does not come from the original message, while
        // its X-Spam field is gone.
        EXPECT_EQ(field(*e, "X-Priority"), "3 (Normal)") << c.name;
        EXPECT_EQ(field(*e, "MIME-Version"), "1.0") << c.name;
        EXPECT_NE(field(*e, "Message-ID"), "") << c.name;
        // The old date lives on in the "Sent:" line of the quoted block and must not stay in the
        // header.
        EXPECT_NE(field(*e, "Date"), "Tue, 02 Jan 2024 10:00:00 +0000") << c.name;
        // The sender is cleared too, so whoever sends the reply has to set one.
        StringBuffer from;
        e->getFromAddrUtf8(from);
        EXPECT_EQ(from.getSize(), 0u) << c.name;
    }

    // A reply to a reply carries the prefix twice.
    LogNull log;
    std::unique_ptr<Email2> e(loadEmail(std::string(kHead) + kAlternative, log));
    ASSERT_TRUE(e);
    e->convertToReply(log);
    // The first reply left From empty. The second reply takes its recipient from From, so a sender
    // is set here, and Bob then turns up as the To address.
    e->setFromFullUtf8("Bob <bob@example.org>", log);
    e->convertToReply(log);
    EXPECT_EQ(field(*e, "Subject"), "RE: RE: Plans <b>now</b>");
    EXPECT_EQ(recips(*e, Email2::kTo), "bob@example.org");

    // Without any text body an empty one is added.
    std::unique_ptr<Email2> img(loadEmail(std::string(kHead) + "Content-Type: image/png\r\n\r\nPNG\r\n", log));
    ASSERT_TRUE(img);
    img->convertToForward(log);
    EXPECT_EQ(field(*img, "Subject"), "FW: Plans <b>now</b>");
    EXPECT_TRUE(img->hasPlainTextBody());
}

TEST(EmailReport, DeliveryStatusFromPythonReport)
{
    std::string dir;
    // Writes the sample messages and passes back their directory through the argument; the test
    // removes it at the end.
    ASSERT_TRUE(makeEmailCorpus(dir));
    std::string data = testcommon::readFile(dir + "/report.eml");
    ASSERT_FALSE(data.empty());
    LogNull log;
    std::unique_ptr<Email2> e(loadEmail(data, log));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isMultipartReport());
    // A name to ask for and the exact value expected, with the type prefix such as "dns;" still in
    // place.
    struct F {
        const char *name;
        const char *value;
    };
    // The first value of each name across the per-message and per-recipient groups.
    const F fields[] = {{"Reporting-MTA", "dns; mx.example.org"},
                        {"final-recipient", "RFC822; gone@example.org"},
                        {"Action", "failed"},
                        {"Status", "5.1.1"},
                        {"Diagnostic-Code", "smtp; 550 5.1.1 user unknown"}};
    for (const F &f : fields) {
        StringBuffer v;
        EXPECT_TRUE(e->getDeliveryStatusInfo(f.name, v, log)) << f.name;
        EXPECT_STREQ(v.getString(), f.value) << f.name;
    }
    StringBuffer none;
    EXPECT_FALSE(e->getDeliveryStatusInfo("X-Not-There", none, log));
    ExtPtrArraySb finals;
    // The call fills the array with string objects, and with this flag the array frees them.
    finals.setOwnsObjects(true);
    ASSERT_TRUE(e->getDsnFinalRecipients(finals, log));
    // An ASSERT, because the two strAt calls below need both entries.
    ASSERT_EQ(finals.getSize(), 2);
    // "RFC822;" goes; the lower-case form stays.
    EXPECT_STREQ(finals.strAt(0), "gone@example.org");
    EXPECT_STREQ(finals.strAt(1), "rfc822; other@example.org");

    // An ordinary message without a report. The lookup must return false and log why, so the log
    // is captured here.
    std::unique_ptr<Email2> plain(loadEmail("Content-Type: text/plain\r\n\r\nno report\r\n", log));
    LogBaseCapture cap;
    StringBuffer v;
    EXPECT_FALSE(plain->getDeliveryStatusInfo("Status", v, cap.log()));
    EXPECT_NE(cap.text().find("No message/delivery-status MIME part found (1)"), std::string::npos);
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(EmailLookups, NthPartFileNamesAndPaths)
{
    LogNull log;
    std::unique_ptr<Email2> single(loadEmail("Content-Type: text/plain\r\n\r\nx\r\n", log));
    // Starts at -1, a value no count can have, so the check below shows that the call really wrote
    // it.
    int count = -1;
    // An index far past the end is a way to count: nothing is returned, but the counter ends up
    // with the number of matching parts. The message itself counts as a part, so a single-part
    // e-mail gives 1.
    EXPECT_EQ(single->getNthPartOfType(99999, "text/plain", false, false, count, log), nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(single->getNthPartOfType(0, "text/plain", false, false, count, log), single.get());

    // Two png parts, one inline without a name and one attached with paths in both names, and a
    // gif with no name at all. The doubled backslashes reach the parser as quoted pairs, so the
    // name reads C:\dir\sub\two.png.
    std::string mixed = "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n"
                        "a\r\n--m\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\n\r\nP1\r\n--m\r\n"
                        "Content-Type: image/png; name=\"C:\\\\dir\\\\sub\\\\two.png\"\r\nContent-Disposition: "
                        "attachment; filename=\"../../etc/two.png\"\r\n\r\nP2\r\n--m\r\nContent-Type: image/gif\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\nR0lG\r\n--m--\r\n";
    std::unique_ptr<Email2> m(loadEmail(mixed, log));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getNthPartOfType(99999, "image/png", false, false, count, log), nullptr);
    EXPECT_EQ(count, 2);
    // Each flag on its own cuts the two png parts down to one; one of them is inline and the other
    // is an attachment.
    m->getNthPartOfType(99999, "image/png", true, false, count, log);
    EXPECT_EQ(count, 1);
    m->getNthPartOfType(99999, "image/png", false, true, count, log);
    EXPECT_EQ(count, 1);
    Email2 *second = m->getNthPartOfType(1, "image/png", false, false, count, log);
    ASSERT_TRUE(second);
    StringBuffer name;
    second->getFilenameUtf8(name, log);
    // Before the clean-up the name is returned just as the sender wrote it, directories included,
    // so a caller must not use it as a path.
    EXPECT_STREQ(name.getString(), "../../etc/two.png");
    // Cuts both names down to the last component, the filename with its forward slashes and the
    // name attribute with its backslashes. The node stays in place, so the pointer "second" can
    // still be used.
    m->removeAttachmentPaths(log);
    name.clear();
    second->getFilenameUtf8(name, log);
    EXPECT_STREQ(name.getString(), "two.png");
    EXPECT_STREQ(second->m_contentType.m_ctName.getString(), "two.png");
    Email2 *gif = m->getNthPartOfType(0, "image/gif", false, false, count, log);
    ASSERT_TRUE(gif);
    name.clear();
    gif->getFilenameUtf8(name, log);
    // A part without any name gets a made-up one, with the suffix taken from its type: image/gif
    // gives .gif.
    EXPECT_STREQ(name.getString(), "attachedFile.gif");
}
