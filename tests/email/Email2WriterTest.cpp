// The MIME writer's per-part rules, cloning, sizes and send cost, security results, the
// reply/forward header clean-up and generated file names.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <set>
#include <string>

#include "PyPeer.h"
#include "email/Email2.h"
#include "foundation/VelmoraLog.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Returns the whole message, taking the length from getSize so that zero bytes do not cut it
// short. A failed assembly is reported through EXPECT, so the caller still gets what was written
// and its own checks run on.
std::string write(Email2 &e, LogBase &log, bool eightBitToQp = false, const char *prefix = nullptr)
{
    StringBuffer out;
    EXPECT_TRUE(e.assembleMimeBody2(out, false, prefix, log, 0, eightBitToQp, false));
    return std::string(out.getString(), out.getSize());
}

// Stores the text as the main body, or adds it as a further alternative. The tests call it with
// alt false first; a later call with alt true leaves a multipart root with the two texts as its
// parts.
void body(Email2 &e, const std::string &text, const char *type, bool alt, LogBase &log)
{
    DataBuffer d;
    d.append(text.data(), (unsigned)text.size());
    StringBuffer ct;
    ct.setString(type);
    if (alt)
        e.addAlternativeBody(d, true, ct, nullptr, log);
    else
        e.setBody(d, true, ct, nullptr, log);
}

} // namespace

TEST(Email2Writer, AlternativeEnclosureHasNoTransferEncoding)
{
    LogNull log;
    Email2 e;
    body(e, "plain", "text/plain", false, log);
    body(e, "<p>html</p>", "text/html", true, log);
    // Put on the multipart root by hand, so that its absence below shows the writer dropping it.
    e.m_header.replaceMimeFieldUtf8("Content-Transfer-Encoding", "7bit", log);
    std::string m = write(e, log);
    // The first blank line ends the root header. The search stays inside that range because the
    // parts below may have transfer encodings of their own.
    size_t end = m.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, end);
    EXPECT_EQ(std::string::npos, m.substr(0, end).find("Content-Transfer-Encoding")) << m;
    EXPECT_NE(std::string::npos, m.find("multipart/alternative"));
}

TEST(Email2Writer, LineBreaksAndEncodings)
{
    LogNull log;
    // The 7bit text has a bare LF, a bare CR and a CR LF; each comes out as one CR LF, and the
    // correct pair is not doubled. Base64 leaves the bytes alone: 61 0A 62 gives YQpi, so the LF
    // inside stays a LF and the CR LF ends the encoded line.
    struct Case {
        const char *encoding;
        const char *text;
        const char *expectBody;
    } cases[] = {
        {"7bit", "a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd"},
        {"8bit", "x\ny", "x\r\ny"},
        {"base64", "a\nb", "YQpi\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        Email2 e;
        body(e, c.text, "text/plain", false, log);
        e.setContentEncodingNonRecursive(c.encoding, log);
        std::string m = write(e, log);
        EXPECT_EQ(c.expectBody, m.substr(m.find("\r\n\r\n") + 4)) << m;
    }
}

TEST(Email2Writer, EightBitBecomesQuotedPrintableOnlyOutsideAttachedMessages)
{
    LogNull log;
    Email2 e;
    body(e, "caf\xc3\xa9", "text/plain", false, log);
    e.setContentEncodingNonRecursive("8bit", log);
    std::string m = write(e, log, true);
    EXPECT_NE(std::string::npos, m.find("Content-Transfer-Encoding: quoted-printable")) << m;

    Email2 f;
    DataBuffer inner;
    inner.append("Subject: x\r\nContent-Transfer-Encoding: 8bit\r\n\r\nbody\r\n", 54);
    f.attachMessage(inner, log);
    Email2 *msg = f.getPart(f.getNumParts() - 1);
    ASSERT_TRUE(msg && msg->isAttachedMessage());
    // The header field and m_encoding are set together, so the part's header text and its stored
    // encoding agree before writing.
    msg->m_header.replaceMimeFieldUtf8("Content-Transfer-Encoding", "8bit", log);
    msg->m_encoding.setString("8bit");
    std::string n = write(f, log, true);
    // Type and encoding are searched as one string, because the inner message has an 8bit field of
    // its own that would match alone.
    EXPECT_NE(std::string::npos, n.find("message/rfc822\r\nContent-Transfer-Encoding: 8bit")) << n;
}

// An HTML body declaring utf-8 in an iso-8859-1 e-mail is written in iso-8859-1 with a meta
// tag naming it.
TEST(Email2Writer, HtmlMetaTagFollowsTheCharset)
{
    LogNull log;
    Email2 e;
    body(e, "<html><head><meta charset=\"utf-8\"></head><body>caf\xc3\xa9</body></html>", "text/html", false,
         log);
    e.getCommon()->m_charset.setByCodePage(28591);
    // 8bit leaves the converted byte visible: the UTF-8 pair C3 A9 must become the single byte E9,
    // which quoted-printable or base64 would hide from the search below.
    e.setContentEncodingNonRecursive("8bit", log);
    std::string m = write(e, log);
    EXPECT_NE(std::string::npos, m.find("charset=iso-8859-1")) << m;
    EXPECT_NE(std::string::npos, m.find("caf\xe9</body>")) << m;
    EXPECT_EQ(std::string::npos, m.find("charset=\"utf-8\"")) << m;
}

TEST(Email2Writer, UnconvertibleTextIsWrittenAsUtf8)
{
    LogNull log;
    Email2 e;
    // The literal is split after \x9f because a hex escape takes in the hex digits that follow it,
    // and the "e" would count as one.
    body(e, "Gr\xc3\xbc\xc3\x9f" "e", "text/plain", false, log);
    EXPECT_EQ(28591, e.get_charset_codepage());
    // A later body that the chosen charset cannot hold.
    e.m_body.clear();
    // Writing to m_body directly bypasses setBody, so code page 28591 (iso-8859-1) stays chosen.
    // The six bytes are two Japanese characters in UTF-8.
    e.m_body.append("\xe6\x97\xa5\xe6\x9c\xac", 6);
    std::string m = write(e, log);
    EXPECT_NE(std::string::npos, m.find("charset=utf-8")) << m;
    // The switch to utf-8 applies to the written text alone; the e-mail keeps its own code page.
    EXPECT_EQ(28591, e.get_charset_codepage());
}

TEST(Email2Writer, PrefixDropsPrivateFields)
{
    LogNull log;
    Email2 e;
    e.setHeaderField("VMX-Bounce-Address", "b@x.org", log);
    // Lower case on purpose: the prefix "VMX-" has to match whatever the case of the field name.
    e.setHeaderField("vmx-imap-uid", "12", log);
    e.setHeaderField("Subject", "s", log);
    std::string m = write(e, log, false, "VMX-");
    EXPECT_EQ(std::string::npos, m.find("VMX-Bounce")) << m;
    EXPECT_EQ(std::string::npos, m.find("vmx-imap")) << m;
    EXPECT_NE(std::string::npos, m.find("Subject: s"));
}

TEST(Email2Writer, CloneHasItsOwnSharedState)
{
    LogNull log;
    Email2 e;
    e.addRecipient(Email2::kTo, "Bob", "bob@example.com", log);
    body(e, "plain", "text/plain", false, log);
    body(e, "<p>x</p>", "text/html", true, log);
    std::unique_ptr<Email2> c(e.clone_v3(false, log));
    ASSERT_TRUE(c);
    // Equal output means the multipart boundary was carried over too, since it is part of the
    // text.
    EXPECT_EQ(write(e, log), write(*c, log));
    EXPECT_EQ(1, c->getNumRecipients(Email2::kTo));
    // A code page change in the clone must not reach the source, which it would if both used one
    // common object.
    c->use_codepage(65001);
    EXPECT_NE(65001, e.get_charset_codepage());
    EXPECT_NE(e.getCommon(), c->getCommon());
}

TEST(Email2Writer, SizeAndSendCost)
{
    LogNull log;
    Email2 e;
    body(e, "plain", "text/plain", false, log);
    body(e, "<p>x</p>", "text/html", true, log);
    unsigned plain = e.getSendCost();
    e.setSendSigned(true);
    // Root and its two parts each add 2000.
    EXPECT_EQ(plain + 3 * 2000, e.getSendCost());
    // Signing is switched off again so that the cost of encryption alone is compared with the
    // plain cost.
    e.setSendSigned(false);
    e.setSendEncrypted(true);
    EXPECT_GT(e.getSendCost(), plain);
    EXPECT_GT(e.getEmailSize(), 0u);
    e.setHeaderField("VMZ-HeaderOnly", "1", log);
    // With these two fields set, the size comes from the VMZ-Size value and not from the content
    // held in memory.
    e.setHeaderField("VMZ-Size", "123456", log);
    EXPECT_EQ(123456u, e.getEmailSize());
}

TEST(Email2Writer, SecurityResultsAccumulate)
{
    Email2 e;
    // With false as the first argument the call does not mark the e-mail as signed, although both
    // counts are 1.
    e.accumulateSecurityInfo(false, true, true, 1, 1);
    EXPECT_FALSE(e.getReceivedSigned());
    e.accumulateSecurityInfo(true, true, true, 1, 0);
    EXPECT_TRUE(e.getCommon()->m_allSigsValid);
    EXPECT_TRUE(e.getReceivedSigned());
    EXPECT_FALSE(e.getReceivedEncrypted());
    // One invalid result clears m_allSigsValid for good measure of the whole e-mail, even after a
    // valid one; m_allDecrypted is tracked apart and stays true.
    e.accumulateSecurityInfo(true, false, true, 1, 1);
    EXPECT_FALSE(e.getCommon()->m_allSigsValid);
    EXPECT_TRUE(e.getCommon()->m_allDecrypted);
    EXPECT_EQ(2, e.getCommon()->m_numSigned);
}

TEST(Email2Writer, ReplyForwardCleanup)
{
    LogNull log;
    Email2 e;
    e.setHeaderField("Subject", "s", log);
    e.setFromFullUtf8("a@x.org", log);
    // Added twice under one name, so the check below also fails if the clean-up stops after the
    // first match.
    e.addHeaderField2_a("Received", "from a", false, log);
    e.addHeaderField2_a("Received", "from b", false, log);
    e.setHeaderField("X-Mailer", "m", log);
    e.setHeaderField("DKIM-Signature", "v=1", log);
    e.removeHdrsForwRepl(log);
    EXPECT_FALSE(e.hasHeaderField("Received"));
    EXPECT_FALSE(e.hasHeaderField("X-Mailer"));
    EXPECT_FALSE(e.hasHeaderField("X-Priority"));
    EXPECT_FALSE(e.hasHeaderField("DKIM-Signature"));
    EXPECT_FALSE(e.hasHeaderField("VMX-Bounce-Address"));
    EXPECT_TRUE(e.hasHeaderField("Subject"));
    EXPECT_TRUE(e.hasHeaderField("From"));
    // No Message-ID was set above, yet the e-mail must have one after the clean-up.
    EXPECT_TRUE(e.hasHeaderField("Message-ID"));
}

TEST(Email2Writer, GeneratedFileNames)
{
    VelmoraSysTime t;
    // Single-digit values show the zero padding: month 3, day 7 and 04:05:09 become
    // 20260307_040509.
    t.m_year = 2026;
    t.m_month = 3;
    t.m_day = 7;
    t.m_hour = 4;
    t.m_minute = 5;
    t.m_second = 9;
    std::set<std::string> seen;
    std::string first;
    for (int i = 0; i < 1001; ++i) {
        StringBuffer n;
        Email2::genEmailFilename2(t, n);
        std::string s = n.getString();
        // ASSERT, because the substr calls below need the full length: 18 characters of prefix and
        // time, 17 that vary, of which 24 to 26 are the counter, and 4 for ".eml".
        ASSERT_EQ(39u, s.size()) << s;
        EXPECT_EQ("e_20260307_040509_", s.substr(0, 18));
        EXPECT_EQ(".eml", s.substr(35));
        seen.insert(s);
        if (i == 0)
            first = s.substr(24, 3);
        if (i == 1000) {
            // 1001 names later the counter has gone round once.
            EXPECT_EQ(first, s.substr(24, 3));
        }
    }
    // Names 0 and 1000 share both time and counter, so the remaining characters must tell them
    // apart.
    EXPECT_EQ(1001u, seen.size());
}

// Encoded words: B for the charsets in the list, Q (commas encoded) for the others; Python's
// decoder reads them back.
TEST(Email2Writer, EncodedWords)
{
    struct Case {
        const char *charset;
        const char *text;
        const char *prefix;
    } cases[] = {
        {"Big5", "abc", "=?Big5?B?"},
        {"iso-8859-1", "a, b", "=?iso-8859-1?Q?"},
        {"utf-8", "\xef\xbb\xbf" "caf\xc3\xa9", "=?utf-8?Q?"},
        {"", "x", "=?utf-8?Q?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        StringBuffer out;
        EXPECT_TRUE(Email2::qbEncodeData(c.text, (unsigned)strlen(c.text), c.charset, out));
        EXPECT_TRUE(out.beginsWith(c.prefix)) << out.getString();
        EXPECT_TRUE(out.endsWith("?=")) << out.getString();
        // A raw comma inside the word could be taken for the separator of an address list.
        EXPECT_EQ(nullptr, strchr(out.getString() + strlen(c.prefix), ',')) << out.getString();
    }
    StringBuffer none;
    // A text that is nothing but a UTF-8 byte order mark gives no output at all, not an empty
    // encoded word.
    Email2::qbEncodeData("\xef\xbb\xbf", 3, "utf-8", none);
    EXPECT_EQ(0u, none.getSize());
    StringBuffer word;
    // 14 is the length in bytes, not characters: the three non-ASCII letters take two bytes each.
    Email2::qEncodeData("Gr\xc3\xbc\xc3\x9f" "e, K\xc3\xb6ln", 14, "utf-8", word);
    std::string script = "import sys,email.header\nw=open(sys.argv[1]).read()\n"
                         "print(str(email.header.make_header(email.header.decode_header(w))),end='')\n";
    std::string back;
    if (vmtest::havePython()) {
        ASSERT_TRUE(vmtest::runPython(script, word.getString(), back));
        EXPECT_EQ("Gr\xc3\xbc\xc3\x9f" "e, K\xc3\xb6ln", back);
    }
}

TEST(Email2Writer, RecipientListsCopiedAndJoined)
{
    LogNull log;
    Email2 a;
    a.addRecipient(Email2::kTo, "One", "one@example.com", log);
    // The same address as the first but in capitals. The joined list has it once, in the spelling
    // met first, so three recipients give two entries.
    a.addRecipient(Email2::kBcc, "", "ONE@example.com", log);
    a.addRecipient(Email2::kCc, "", "two@old.example", log);
    ExtPtrArraySb out;
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    pairs.appendStringPair("old.example", "new.example");
    ASSERT_TRUE(a.getAllRecipientAddressesA(out, &pairs, log));
    ASSERT_EQ(2, out.getSize());
    EXPECT_STREQ("one@example.com", out.strAt(0));
    EXPECT_STREQ("two@new.example", out.strAt(1));
    out.removeAllObjects();
    Email2 b;
    b.addRecipient(Email2::kTo, "", "first@example.com", log);
    // Copying appends: b keeps its own To recipient and gains one. The Bcc entry is copied
    // although its address is also in To, so duplicates are not dropped here.
    b.copyRecipients(a, log);
    EXPECT_EQ(2, b.getNumRecipients(Email2::kTo));
    EXPECT_EQ(1, b.getNumRecipients(Email2::kCc));
    EXPECT_EQ(1, b.getNumRecipients(Email2::kBcc));
    StringBuffer to;
    b.getHeaderFieldUtf8("To", to);
    EXPECT_NE(nullptr, strstr(to.getString(), "first@example.com"));
    EXPECT_NE(nullptr, strstr(to.getString(), "one@example.com"));
    b.setFromFullUtf8("\"Doe, Jane\" <jane@example.com>", log);
    StringBuffer from;
    b.getFromFullUtf8(from, log);
    EXPECT_STREQ("\"Doe, Jane\" <jane@example.com>", from.getString());
}

TEST(Email2Writer, BodyInItsTransferEncoding)
{
    LogNull log;
    Email2 e;
    e.m_body.append("a\0b", 3);
    // 7bit cannot carry the zero byte in the body, so base64 is used in spite of this setting: 61
    // 00 62 gives YQBi.
    e.setContentEncodingNonRecursive("7bit", log);
    StringBuffer out;
    e.getMimeBodyEncodedUtf8(out, log);
    EXPECT_STREQ("YQBi\r\n", out.getString());
}

TEST(Email2Writer, CopyAndReplace)
{
    LogNull log;
    Email2 a;
    a.setHeaderField("Subject", "Hello NAME", log);
    a.setFromFullUtf8("NAME <name@example.com>", log);
    a.addRecipient(Email2::kTo, "NAME", "to@example.com", log);
    body(a, "Dear NAME,\r\n", "text/plain", false, log);
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    pairs.appendStringPair("NAME", "Ann");
    std::unique_ptr<Email2> c(a.cloneAndReplace_v3(false, pairs, log));
    ASSERT_TRUE(c);
    StringBuffer subj, from, to;
    c->getSubjectUtf8(subj);
    EXPECT_STREQ("Hello Ann", subj.getString());
    c->getFromNameUtf8(from);
    EXPECT_STREQ("Ann", from.getString());
    c->getRecipientNameUtf8(Email2::kTo, 0, to);
    EXPECT_STREQ("Ann", to.getString());
    EXPECT_NE(nullptr, c->m_body.findBytes((const unsigned char *)"Dear Ann", 8));
    // The replacement works on the copy; the source keeps its text.
    EXPECT_NE(nullptr, a.m_body.findBytes((const unsigned char *)"Dear NAME", 9));

    Email2 b;
    b.copyHeader(a, log);
    StringBuffer s2;
    b.getSubjectUtf8(s2);
    EXPECT_STREQ("Hello NAME", s2.getString());
    EXPECT_EQ(1, b.getNumRecipients(Email2::kTo));
    StringBuffer full;
    EXPECT_TRUE(b.getRecipientFullUtf8(Email2::kTo, 0, full, log));
    EXPECT_STREQ("NAME <to@example.com>", full.getString());

    Email2 signedPart;
    MimeHeader h;
    h.replaceMimeFieldUtf8("Subject", "S", log);
    h.replaceMimeFieldUtf8("Disposition-Notification-To", "x@y.z", log);
    h.replaceMimeFieldUtf8("Content-Disposition", "inline", log);
    // The subject is copied, but the receipt request and the Content- field describing the
    // source's own body are left behind.
    EXPECT_TRUE(signedPart.copyHeadersForMultipartSigned(h, log));
    EXPECT_TRUE(signedPart.hasHeaderField("Subject"));
    EXPECT_FALSE(signedPart.hasHeaderField("Disposition-Notification-To"));
    EXPECT_FALSE(signedPart.hasHeaderField("Content-Disposition"));
    // A real log instead of LogNull, because the error texts are read back below. The e-mail has
    // no parts, so index 0 is already out of range.
    VelmoraLog vlog;
    EXPECT_FALSE(signedPart.setAttachmentHeader(0, "X-A", "1", vlog));
    EXPECT_FALSE(signedPart.setRelatedHeader(0, "X-A", "1", vlog));
    StringBuffer t;
    vlog.getText(t);
    EXPECT_NE(nullptr, strstr(t.getString(), "Failed to find attachment sub-part."));
    EXPECT_NE(nullptr, strstr(t.getString(), "Failed to find related sub-part."));
}

TEST(Email2Writer, TextBodyFixUpsAndCalendar)
{
    LogNull log;
    Email2 e;
    e.m_body.clear();
    // A UTF-16 little-endian byte order mark, then "h" and "i" in two bytes each. The fix-up drops
    // the mark and leaves the two bytes of UTF-8 "hi".
    e.m_body.append("\xff\xfeh\0i\0", 6);
    e.checkFixEmailTextBody(log);
    EXPECT_EQ(std::string("hi"), std::string((const char *)e.m_body.getData2(), e.m_body.getSize()));
    e.setContentTypeUtf8("text/html", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    // The type says HTML but the file name ends in .PDF; the fix-up goes by the extension,
    // whatever its case.
    e.setContentDispositionUtf8("attachment", "doc.PDF", log);
    e.checkFixNotReallyHtml();
    EXPECT_TRUE(e.equalsContentType("application/pdf"));

    Email2 m;
    body(m, "plain", "text/plain", false, log);
    DataBuffer ics;
    ics.append("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", 32);
    // The part is created on m's common object, so both share one state, and is then handed to m;
    // the test does not delete it.
    Email2 *cal = Email2::createCalendarAlternativeUtf8(*m.getCommon(), ics, "REQUEST", 0, log);
    ASSERT_TRUE(m.addReplaceAlternative(cal, "text/calendar", log));
    m.setContentEncodingRecursive("8bit", log);
    EXPECT_STREQ("8bit", m.getPart(0)->m_encoding.getString());
    EXPECT_STREQ("8bit", m.getPart(1)->m_encoding.getString());
    if (!vmtest::havePython()) {
        vmtest::leaveOut(vmtest::SkipKind::package, "Python's reading of the parts", "python3 is not installed");
        return;
    }
    // Prints the type and method of each node. The multipart and plain lines have no method, which
    // leaves the space at the end of those lines.
    std::string script = "import sys,email,email.policy\n"
                         "m=email.message_from_bytes(open(sys.argv[1],'rb').read(),policy=email.policy.default)\n"
                         "for p in m.walk():\n print(p.get_content_type(), p.get_param('method') or '')\n";
    std::string out;
    ASSERT_TRUE(vmtest::runPython(script, write(m, log), out));
    EXPECT_EQ("multipart/alternative \ntext/plain \ntext/calendar REQUEST\n", out);
}
