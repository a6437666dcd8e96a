// Body getters in other charsets and quoted-printable, body replacement and placement, the
// HTML structure fix, related items by Content-Location, attachments kept for a web archive,
// the small content-field and tree accessors, the structure log, writing large bodies to an
// output in blocks, and the certificate slots.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "PyPeer.h"
#include "email/Email2.h"
#include "foundation/VelmoraLog.h"
#include "system/DataOutput.h"
#include "system/IoParams.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Builds Email2 trees in memory and compares their bodies, header fields, part order and log text
// with exact expected values. Small helpers convert between std::string and the library's buffers
// by length, so zero bytes survive. Where python3 is present, several tests also hand the written
// MIME to it as an independent reader. Each test makes its own objects; the flag m_noFormatFlowed
// is static, so the test that sets it has to put it back.
std::string str(const StringBuffer &sb)
{
    return std::string(sb.getString(), sb.getSize());
}

std::string str(const DataBuffer &d)
{
    return std::string((const char *)d.getData2(), d.getSize());
}

DataBuffer db(const std::string &s)
{
    DataBuffer d;
    d.append(s.data(), (unsigned)s.size());
    return d;
}

// The first text of a message goes in with alternative false, further versions with true; they are
// then numbered in that order. Nothing is reported back, so a failed set shows up in the caller's
// later expectations.
void setText(Email2 &e, const std::string &text, const char *type, bool alternative, LogBase &log)
{
    DataBuffer d = db(text);
    StringBuffer ct;
    ct.setString(type);
    if (alternative)
        e.addAlternativeBody(d, true, ct, nullptr, log);
    else
        e.setBody(d, true, ct, nullptr, log);
}

std::string field(Email2 &e, const char *name)
{
    StringBuffer v;
    e.getHeaderFieldUtf8(name, v);
    return str(v);
}

// Records what it is given and the largest single write.
class RecordingOutput : public _vmOutput {
public:
    // The limit is compared with what was taken before this write, so a write that starts below it
    // is accepted whole. With a limit of 100000 and 99000 bytes held, a block of 5000 brings the
    // text to 104000 and the next write is refused. A limit of 0 refuses the first write, and a
    // negative one refuses nothing.
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &, LogBase &) override
    {
        if (m_refuseAfter >= 0 && (int)m_text.size() >= m_refuseAfter)
            return false;
        m_text.append(data, n);
        if (n > m_largest)
            m_largest = n;
        return true;
    }
    std::string m_text;
    unsigned m_largest = 0;
    int m_refuseAfter = -1; // refuse every write once this much was taken

};

} // namespace

TEST(Email2Access, EffectiveAndAlternativeBodiesInCodePages)
{
    LogNull log;
    Email2 e;
    setText(e, "cafe \xd0\x9f\xd1\x80\xd0\xb8", "text/plain", false, log);
    setText(e, "<p>caf\xc3\xa9</p>", "text/html", true, log);
    ASSERT_EQ(2, e.getNumAlternatives());
    // The Cyrillic letters in UTF-8 and in Windows-1251.
    struct Case {
        // 65001 is UTF-8, and 0 is expected to give the same bytes. The three letters U+041F
        // U+0440 U+0438 become CF F0 E8 in 1251 and F0 D2 C9 in 20866.
        int codePage;
        const char *expect;
    } cases[] = {
        {0, "cafe \xd0\x9f\xd1\x80\xd0\xb8"},
        {65001, "cafe \xd0\x9f\xd1\x80\xd0\xb8"},
        {1251, "cafe \xcf\xf0\xe8"},
        {20866, "cafe \xf0\xd2\xc9"}, // KOI8-R
    };
    for (const Case &c : cases) {
        DataBuffer out;
        // The old content must be gone afterwards: getEffectiveBodyMb replaces what the buffer
        // holds. getAlternativeBodyData further down appends instead, which is why its "x" is
        // still there in front of the HTML.
        out.append("old", 3);
        ASSERT_TRUE(e.getPart(0)->getEffectiveBodyMb(&e, c.codePage, out)) << c.codePage;
        EXPECT_EQ(std::string(c.expect), str(out)) << c.codePage;
        DataBuffer alt;
        ASSERT_TRUE(e.getAlternativeBodyMb(&e, 0, alt, c.codePage));
        EXPECT_EQ(std::string(c.expect), str(alt));
    }
    DataBuffer html;
    html.append("x", 1);
    ASSERT_TRUE(e.getAlternativeBodyData(&e, 1, html));
    EXPECT_NE(std::string::npos, str(html).find("x<html>")) << str(html); // appended, structure completed
    DataBuffer none;
    // With two alternatives the valid indexes are 0 and 1; one past the end and a negative index
    // both return false.
    EXPECT_FALSE(e.getAlternativeBodyData(&e, 2, none));
    EXPECT_FALSE(e.getAlternativeBodyMb(&e, -1, none, 28591));
}

TEST(Email2Access, QuotedPrintableBodiesDecodeInPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    LogNull log;
    Email2 e;
    // The text holds what quoted-printable has to treat specially: a literal equals sign, the
    // non-ASCII euro sign, a line starting with a dot, and a run of 90 letters that exceeds the
    // 76-character line limit and needs a soft break.
    std::string plain = "price = 5 \xe2\x82\xac\r\n.dot line with a long tail " + std::string(90, 'z');
    setText(e, plain, "text/plain", false, log);
    setText(e, "<b>caf\xc3\xa9</b>", "text/html", true, log);
    struct Case {
        bool html;
        // Matched as a prefix of the decoded output. The HTML was completed with its missing
        // elements when it was set, so it no longer equals the fragment passed in.
        std::string expectStart;
    } cases[] = {{false, plain}, {true, "<html>"}};
    for (const Case &c : cases) {
        StringBuffer qp, unused;
        // The third argument is filled beforehand to show that the two getters leave it alone.
        unused.setString("kept");
        ASSERT_TRUE(c.html ? Email2::getHtmlBodyQP(&e, qp, unused, log)
                           : Email2::getPlainTextBodyQP(&e, qp, unused, log));
        EXPECT_EQ("kept", str(unused));
        std::string out;
        ASSERT_TRUE(vmtest::runPython("import sys,quopri\n"
                                      "sys.stdout.buffer.write(quopri.decodestring(open(sys.argv[1],'rb').read()))\n",
                                      str(qp), out));
        EXPECT_EQ(0u, out.find(c.expectStart)) << out;
    }
    // Through the first sub-part of another multipart; none on a lone image.
    Email2 mixed;
    setText(mixed, "only text", "text/plain", false, log);
    // The conversion moves the text into a sub-part, so the plain-text getter has to descend from
    // the multipart to find it. There is no HTML below, hence false from the HTML getter.
    mixed.convertToMultipartX("multipart/mixed", log);
    StringBuffer qp, unused;
    EXPECT_TRUE(Email2::getPlainTextBodyQP(&mixed, qp, unused, log));
    EXPECT_EQ("only text", str(qp));
    EXPECT_FALSE(Email2::getHtmlBodyQP(&mixed, qp, unused, log));
    EXPECT_FALSE(Email2::getHtmlBodyQP(nullptr, qp, unused, log));
}

TEST(Email2Access, ReplaceEmailBody)
{
    LogNull log;
    struct Case {
        const char *type;
        // The encoding follows from this flag and the code page: text in 936 goes to base64, text
        // in 28591 to quoted-printable, and data that isn't text to base64. Text with code page 0
        // stays at the 7bit set before the call.
        bool isText;
        int codePage;
        bool noFlowed;
        const char *expectType;
        const char *expectEncoding;
        bool expectFlowed;
    } cases[] = {
        {"TEXT/Plain ", true, 0, false, "text/plain", "7bit", true},
        {"text/plain", true, 0, true, "text/plain", "7bit", false},
        {"text/html", true, 936, false, "text/html", "base64", false},
        {"text/plain", true, 28591, false, "text/plain", "quoted-printable", true},
        {"image/png", false, 0, false, "image/png", "base64", false},
        {"", true, 0, false, "text/plain", "7bit", false}, // the media type stays, not flowed
    };
    for (const Case &c : cases) {
        Email2 e;
        e.setContentEncodingNonRecursive("7bit", log);
        // This flag is static and so affects every e-mail in the process. It is switched off again
        // straight after the call, so that later cases and tests don't lose format=flowed.
        _vmContentType::m_noFormatFlowed.store(c.noFlowed);
        DataBuffer body = db("new body");
        EXPECT_TRUE(Email2::replaceEmailBody(&e, body, c.isText, c.codePage, c.type, log));
        _vmContentType::m_noFormatFlowed.store(false);
        // The call takes the bytes out of the caller's buffer and leaves it empty, so each case
        // needs a newly filled one.
        EXPECT_EQ(0u, body.getSize());
        EXPECT_EQ("new body", str(e.m_body));
        EXPECT_STREQ(c.expectType, e.m_contentType.m_mediaType.getString()) << c.type;
        EXPECT_STREQ(c.expectEncoding, e.m_encoding.getString()) << c.type;
        EXPECT_EQ(c.expectFlowed, field(e, "Content-Type").find("format=flowed") != std::string::npos)
            << c.type << " " << field(e, "Content-Type");
    }
    DataBuffer body;
    EXPECT_FALSE(Email2::replaceEmailBody(nullptr, body, true, 0, "text/plain", log));
}

TEST(Email2Access, ReplaceOrAddNonMultipartPlacement)
{
    LogNull log;
    struct Case {
        const char *type;
        bool htmlFirst;
        int expectIndex; // -1: last
    } cases[] = {
        {"text/plain", false, 0}, {"text/html", true, 0}, {"text/html", false, -1}, {"text/calendar", true, -1},
    };
    for (const Case &c : cases) {
        Email2 root;
        std::unique_ptr<Email2> enc(Email2::createEmptyMultipart(*root.getCommon(), "multipart/alternative", log));
        ASSERT_TRUE(enc);
        DataBuffer a = db("a"), b = db("b");
        Email2 *first = nullptr;
        // The two parts put in first have types that no case uses. The first call of each case
        // therefore adds a third part, and the second call finds that part by its type and
        // replaces its body.
        ASSERT_TRUE(root.replaceOrAddNonMultipart(enc.get(), false, a, true, "text/enriched", &first, log));
        ASSERT_TRUE(root.replaceOrAddNonMultipart(enc.get(), false, b, true, "text/richtext", nullptr, log));
        DataBuffer body = db("new");
        Email2 *out = nullptr;
        ASSERT_TRUE(root.replaceOrAddNonMultipart(enc.get(), c.htmlFirst, body, true, c.type, &out, log));
        ASSERT_EQ(3, enc->getNumParts());
        // Of three parts the last has index 2. text/html lands at 0 with htmlFirst and at 2
        // without it, text/plain goes first without the flag, and text/calendar goes last even
        // with it.
        int at = c.expectIndex < 0 ? 2 : c.expectIndex;
        EXPECT_EQ(out, enc->getPart(at)) << c.type << c.htmlFirst;
        // The same type again replaces the body of that part.
        DataBuffer again = db("again");
        Email2 *out2 = nullptr;
        ASSERT_TRUE(root.replaceOrAddNonMultipart(enc.get(), c.htmlFirst, again, true, c.type, &out2, log));
        EXPECT_EQ(out, out2);
        EXPECT_EQ(3, enc->getNumParts());
        EXPECT_EQ("again", str(out->m_body));
    }
    DataBuffer body = db("x");
    Email2 root;
    // The pointer starts out non-null to show that a refused call resets it to null, so a caller
    // can't mistake a stale part for the result.
    Email2 *out = &root;
    EXPECT_FALSE(root.replaceOrAddNonMultipart(nullptr, false, body, true, "text/plain", &out, log));
    EXPECT_EQ(nullptr, out);
}

// The HTML gets its missing elements and a meta tag naming the e-mail charset; Python reads the
// written part back in that charset.
TEST(Email2Access, HtmlStructureCompletedAndCharsetAgrees)
{
    LogNull log;
    struct Case {
        const char *html;
        // 28591 is ISO-8859-1, 20127 is US-ASCII and 65001 is UTF-8. ASCII-only HTML under 20127
        // stays a bare fragment with no meta tag. A meta tag that already names the right charset
        // is kept as it is, while one naming another charset is replaced.
        int codePage;
        bool expectMeta;       // a meta tag naming the e-mail charset
        const char *mustHave;  // in the stored body
        const char *mustNotHave;
    } cases[] = {
        {"<p>caf\xc3\xa9</p>", 28591, true, "<html><head>", nullptr},
        {"<html><head><meta charset=\"utf-8\"></head><body>caf\xc3\xa9</body></html>", 28591, true, "</body>",
         "utf-8"},
        {"<p>plain ascii</p>", 20127, false, "<p>plain ascii</p>", "<html>"},
        {"<html><head><meta charset=\"iso-8859-1\"></head><body>x</body></html>", 28591, false,
         "<meta charset=\"iso-8859-1\">", nullptr},
        {"<body>caf\xc3\xa9</body>", 65001, true, "</head><body>", nullptr},
    };
    for (const Case &c : cases) {
        Email2 e;
        e.use_codepage(c.codePage);
        DataBuffer html = db(c.html);
        ASSERT_TRUE(e.prepHtmlBody(html, log));
        std::string s = str(html);
        // The inserted tag is written with capitals, as in META and Content-Type, so the meta
        // check and mustNotHave search a lower-case copy and their strings must be lower-case.
        // mustHave is searched in the original text and must match its case.
        StringBuffer lower;
        lower.setString(s.c_str());
        lower.toLowerCase();
        std::string l = str(lower);
        EXPECT_EQ(c.expectMeta, l.find(std::string("content-type\" content=\"text/html;charset=") +
                                       e.get_charset_name()) != std::string::npos)
            << s;
        EXPECT_NE(std::string::npos, s.find(c.mustHave)) << s;
        if (c.mustNotHave) {
            EXPECT_EQ(std::string::npos, l.find(c.mustNotHave)) << s;
        }
    }
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    Email2 e;
    e.use_codepage(28591);
    setText(e, "<p>caf\xc3\xa9</p>", "text/html", false, log);
    StringBuffer mime;
    ASSERT_TRUE(e.getMimeSb3(mime, nullptr, log));
    std::string out;
    // Python decodes the part from Latin-1, where the accented letter is the single byte E9, and
    // prints it as UTF-8. The expected text therefore has C3 A9 again, although the message
    // carries one byte.
    ASSERT_TRUE(vmtest::runPython("import sys,email\n"
                                  "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                                  "print(m.get_content_charset()); print(m.get_payload(decode=True).decode('latin-1'))\n",
                                  str(mime), out));
    EXPECT_EQ(0u, out.find("iso-8859-1\n<html><head>")) << out;
    EXPECT_NE(std::string::npos, out.find("caf\xc3\xa9</p></body></html>")) << out;

    // The writer completes a body that was stored without going through the body setter.
    e.m_body.clear();
    // The bytes put straight into m_body are UTF-8, and the fragment ends with a meta tag naming
    // utf-8. The writer has to convert the letters to the e-mail's charset, drop that tag and
    // build the structure around the rest.
    const char *stored = "<p>d\xc3\xa9j\xc3\xa0</p><meta charset=\"utf-8\">";
    e.m_body.append(stored, (unsigned)strlen(stored));
    mime.clear();
    ASSERT_TRUE(e.getMimeSb3(mime, nullptr, log));
    ASSERT_TRUE(vmtest::runPython("import sys,email\n"
                                  "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                                  "print(m.get_payload(decode=True).decode('latin-1'))\n",
                                  str(mime), out));
    // The old meta tag is gone from the end, and one naming iso-8859-1 stands in the head. The
    // final line feed comes from Python's print, not from the message.
    EXPECT_EQ("<html><head><META http-equiv=\"Content-Type\" content=\"text/html;charset=iso-8859-1\"></head>"
              "<body><p>d\xc3\xa9j\xc3\xa0</p></body></html>\n",
              out);
}

TEST(Email2Access, RelatedFromFileNoCid)
{
    VelmoraLog log;
    char path[] = "/tmp/vm_related_XXXXXX.png";
    // The 4 is the length of ".png", which mkstemps must leave in place behind the six characters
    // it fills in.
    int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    // The length is given because the data contains a zero byte; without it the string would end
    // after the first 8 bytes. The 12 bytes come back below as 89504e470d0a1a0a0001022e.
    std::string bytes("\x89PNG\r\n\x1a\n\0\x01\x02.", 12);
    ASSERT_EQ((ssize_t)bytes.size(), write(fd, bytes.data(), bytes.size()));
    close(fd);
    Email2 e;
    std::unique_ptr<Email2> item(Email2::createRelatedFromFileNoCid(*e.getCommon(), path, "images/logo.png", log));
    // The file is deleted before the part is looked at, so the body must already have been read
    // into memory and can't be loaded later from the path.
    unlink(path);
    ASSERT_TRUE(item);
    EXPECT_STREQ("image/png", item->m_contentType.m_mediaType.getString());
    EXPECT_STREQ("base64", item->m_encoding.getString());
    // Location and filename come from the name passed in, not from the temporary path. HTML refers
    // to the part by this location, so it gets no Content-ID.
    EXPECT_EQ("images/logo.png", field(*item, "Content-Location"));
    EXPECT_EQ("inline; filename=\"images/logo.png\"", field(*item, "Content-Disposition"));
    EXPECT_FALSE(item->hasHeaderField("Content-ID"));
    EXPECT_EQ(bytes, str(item->m_body));
    if (vmtest::havePython()) {
        setText(e, "<img src=\"images/logo.png\">", "text/html", false, log);
        // release() gives the part over to the message, so item is null from here on and must not
        // be used.
        e.addRelatedContent(item.release(), log);
        StringBuffer mime;
        ASSERT_TRUE(e.getMimeSb3(mime, nullptr, log));
        std::string out;
        ASSERT_TRUE(vmtest::runPython("import sys,email\n"
                                      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                                      "for p in m.walk():\n"
                                      "  if p['Content-Location']: print(p['Content-Location'], p.get_content_type(),"
                                      " p.get_payload(decode=True).hex())\n",
                                      str(mime), out));
        EXPECT_EQ("images/logo.png image/png 89504e470d0a1a0a0001022e\n", out);
    }
    VelmoraLog missing;
    EXPECT_EQ(nullptr, Email2::createRelatedFromFileNoCid(*e.getCommon(), "/nonexistent/x.png", "x.png", missing));
    StringBuffer t;
    missing.getText(t);
    EXPECT_NE(std::string::npos, str(t).find("File does not exist, or cannot open file.")) << str(t);
}

// Strict attachments go unless the HTML names their Content-ID; nested mixed enclosures too.
TEST(Email2Access, DropAttachmentsForTempMht)
{
    VelmoraLog log;
    Email2 e;
    setText(e, "<img src=\"cid:keep-me@x\">", "text/html", false, log);
    StringBuffer outType;
    ASSERT_TRUE(e.addDataAttachmentUtf8("a.pdf", nullptr, 0, db("pdf"), outType, log));
    ASSERT_TRUE(e.addDataAttachmentUtf8("b.zip", nullptr, 0, db("zip"), outType, log));
    ASSERT_TRUE(e.addDataAttachmentUtf8("c.bin", nullptr, 0, db("bin"), outType, log));
    // The text body is part 0 once attachments are added, so index 2 is b.zip. The HTML names the
    // same identifier without the angle brackets, and the match has to allow for that.
    e.getPart(2)->setContentId("<keep-me@x>", log);
    Email2 *inner = Email2::createEmptyMultipart(*e.getCommon(), "multipart/mixed", log);
    ASSERT_TRUE(inner);
    // Index -1 appends at the end. With the inner enclosure added the same way, the message has
    // the text, three attachments and the enclosure: five parts.
    inner->insertSubPartAtIndex(Email2::createAttachmentFromDataUtf8(*e.getCommon(), "d.pdf", nullptr,
                                                                     (const unsigned char *)"d", 1, log),
                                -1);
    e.insertSubPartAtIndex(inner, -1);
    ASSERT_EQ(5, e.getNumParts());
    e.dropAttachmentsForTempMht("<img src=\"cid:keep-me@x\">", log);
    ASSERT_EQ(3, e.getNumParts()); // the text body, the kept attachment, the inner enclosure
    EXPECT_STREQ("b.zip", e.getPart(1)->m_filename.getString());
    // The nested enclosure loses its d.pdf but is itself kept, so an empty multipart can remain in
    // the tree.
    EXPECT_EQ(0, e.getPart(2)->getNumParts());
    EXPECT_STREQ("text/html", e.getPart(0)->m_contentType.m_mediaType.getString());
    StringBuffer t;
    log.getText(t);
    EXPECT_NE(std::string::npos, str(t).find("Not removing attachment because Content-ID is found in HTML body."));
    EXPECT_NE(std::string::npos, str(t).find("removingStrictAttachment"));
}

TEST(Email2Access, ContentFieldSetters)
{
    LogNull log;
    Email2 e;
    e.setContentTypeUtf8("multipart/signed", nullptr, "application/pkcs7-signature", nullptr, 0, "b1", nullptr,
                         nullptr, log);
    e.setMicalg("  sha-256 ", log);
    EXPECT_NE(std::string::npos, field(e, "Content-Type").find("micalg=sha-256")) << field(e, "Content-Type");
    Email2 r;
    r.setContentTypeUtf8("multipart/related", nullptr, nullptr, nullptr, 0, "b2", nullptr, nullptr, log);
    // For multipart/related and for the package type below, the subtype goes into the type
    // parameter of Content-Type, trimmed and in lower case; the media type itself stays.
    r.setContentSubtype(" TEXT/HTML ", log);
    EXPECT_STREQ("text/html", r.m_contentType.m_typeParam.getString());
    Email2 p;
    p.setContentTypeUtf8("application/x-package", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    p.setContentSubtype("Text/Plain", log);
    EXPECT_NE(std::string::npos, field(p, "Content-Type").find("type=\"text/plain\"")) << field(p, "Content-Type");

    struct Case {
        // The rows run in order on one e-mail, each starting from what the row before left. The
        // first changes just the disposition and keeps "a b.txt"; the second changes just the name
        // and trims it; the third keeps "c.pdf"; the last removes the filename parameter because
        // the name is empty. Reordering the rows changes the expected values.
        const char *disposition; // null: set the filename instead
        const char *filename;
        const char *expect;
    } cases[] = {
        {"attachment", nullptr, "attachment; filename=\"a b.txt\""},
        {nullptr, " c.pdf ", "attachment; filename=\"c.pdf\""},
        {"inline", nullptr, "inline; filename=\"c.pdf\""},
        {nullptr, "", "inline"},
    };
    Email2 a;
    a.setContentDispositionUtf8("inline", "a b.txt", log);
    for (const Case &c : cases) {
        if (c.disposition)
            a.setContentDisposition1(c.disposition, log);
        else
            a.setFilenameUtf8(c.filename, log);
        EXPECT_EQ(c.expect, field(a, "Content-Disposition"));
    }
}

TEST(Email2Access, ExtensionTable)
{
    StringBuffer t;
    t.setString("x:");
    // The type is appended to the buffer, so the "x:" stays in front. Looking up by extension is
    // case-sensitive and "Pdf" adds nothing, while the reverse lookup below accepts a type in any
    // case.
    Email2::getTypeFromExtension("pdf", t);
    EXPECT_EQ("x:application/pdf", str(t));
    StringBuffer none;
    Email2::getTypeFromExtension("Pdf", none);
    Email2::getTypeFromExtension("no-such-ext", none);
    Email2::getTypeFromExtension(nullptr, none);
    EXPECT_EQ(0u, none.getSize());
    StringBuffer ext;
    EXPECT_TRUE(Email2::getExtensionFromType("Application/PDF", ext));
    EXPECT_EQ("pdf", str(ext));
    EXPECT_FALSE(Email2::getExtensionFromType("application/x-no-such-type", ext));
    EXPECT_FALSE(Email2::getExtensionFromType(nullptr, ext));
}

TEST(Email2Access, TreeSwapsAndReplace)
{
    VelmoraLog log;
    log.m_verboseLogging = true;
    Email2 a, b;
    setText(a, "one", "text/plain", false, log);
    a.convertToMultipartX("multipart/mixed", log);
    b.setContentTypeUtf8("multipart/alternative", nullptr, nullptr, nullptr, 0, "bb", nullptr, nullptr, log);
    std::string aHeader = field(a, "Content-Type");
    // This exchanges just the lists of sub-parts. Between this call and the next, a is still typed
    // as mixed without any part, and b as alternative with one.
    a.swapChildren(b);
    EXPECT_EQ(0, a.getNumParts());
    ASSERT_EQ(1, b.getNumParts());
    EXPECT_EQ("one", str(b.getPart(0)->m_body));
    // Just the parsed content type changes sides. The header field text stays with its old owner,
    // so for a the two now disagree: alternative in m_contentType, mixed in the field.
    a.swapContentType(b);
    EXPECT_STREQ("multipart/alternative", a.m_contentType.m_mediaType.getString());
    EXPECT_STREQ("multipart/mixed", b.m_contentType.m_mediaType.getString());
    EXPECT_EQ(aHeader, field(a, "Content-Type")); // fields untouched

    // replacePartAt doesn't delete the part it displaces, so the test takes charge of the old one
    // beforehand; without this it would leak. The new part belongs to b afterwards.
    std::unique_ptr<Email2> old(b.getPart(0));
    Email2 *fresh = Email2::createNewObject0(*b.getCommon());
    ASSERT_TRUE(b.replacePartAt(0, fresh));
    EXPECT_EQ(fresh, b.getPart(0));
    EXPECT_EQ(1, b.getNumParts());
    EXPECT_TRUE(old->isValidEmail()); // not deleted
    EXPECT_FALSE(b.replacePartAt(1, fresh));
    EXPECT_FALSE(b.replacePartAt(0, nullptr));

    // The search includes the object it starts from: after the swap b itself is the mixed
    // multipart.
    EXPECT_EQ(&b, b.findMultipartEnclosure(Email2::kMixed, 0, log));
    EXPECT_EQ(nullptr, b.findMultipartEnclosure(Email2::kDigest, 0, log));
    StringBuffer t;
    log.getText(t);
    EXPECT_NE(std::string::npos, str(t).find("multipart/mixed"));
    EXPECT_NE(std::string::npos, str(t).find("No such multipart enclosure found."));
}

TEST(Email2Access, LogEmailStructure)
{
    VelmoraLog log;
    Email2 e;
    e.setHeaderField("Subject", "Structure", log);
    e.setFromFullUtf8("Alice <alice@example.org>", log);
    setText(e, "body", "text/plain", false, log);
    StringBuffer outType;
    e.addDataAttachmentUtf8("r.pdf", nullptr, 0, db("12345"), outType, log);
    VelmoraLog out;
    StringBuffer scratch;
    e.logEmailStructure(scratch, out);
    StringBuffer t;
    out.getText(t);
    std::string s = str(t);
    // The log writes media types with an underscore in place of the slash. multipart_mixed is
    // expected because adding the attachment wrapped the text body in a new multipart.
    for (const char *want : {"multipart_mixed", "text_plain", "application_pdf", "Structure", "alice@example.org",
                             "r.pdf", "bodySize", "base64"})
        EXPECT_NE(std::string::npos, s.find(want)) << want << "\n" << s;
}

// Large bodies reach the output in blocks, and the text is the same as written into a buffer.
TEST(Email2Access, LargeBodiesStreamInBlocks)
{
    LogNull log;
    std::string text;
    // Every seventh round adds a line with a lone dot, and the others end with a line starting
    // with one, so dot stuffing has work to do all through the text. The result is about 810000
    // bytes.
    for (int i = 0; i < 30000; ++i)
        text += (i % 7 == 0) ? ".\r\n" : "line with caf\xc3\xa9 and a dot\r\n.x\r\n";
    std::string binary;
    unsigned x = 7;
    for (int i = 0; i < 600000; ++i) {
        // A fixed seed gives the same bytes in every run. Bits 16 to 23 are used because the low
        // bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        binary.push_back((char)(x >> 16));
    }
    struct Case {
        const char *encoding;
        bool stuff;
    } cases[] = {
        {"quoted-printable", false}, {"quoted-printable", true}, {"8bit", false}, {"8bit", true},
    };
    for (const Case &c : cases) {
        Email2 e;
        setText(e, text, "text/plain", false, log);
        StringBuffer outType;
        ASSERT_TRUE(e.addDataAttachmentUtf8("big.bin", nullptr, 0, db(binary), outType, log));
        e.getPart(0)->setContentEncodingNonRecursive(c.encoding, log);
        StringBuffer whole;
        // The reference is built from the same object that is then streamed, so boundary and
        // header fields agree and the two results can be compared byte for byte.
        ASSERT_TRUE(e.assembleMimeBody2(whole, c.stuff, nullptr, log, 0, false, false));
        RecordingOutput output;
        _vmIoParams io;
        ASSERT_TRUE(e.writeMimeToOutput(output, io, c.stuff, nullptr, log));
        EXPECT_TRUE(str(whole) == output.m_text) << c.encoding << c.stuff;
        if (!c.stuff) {
            // The text alone is about 810000 bytes and the attachment takes at least 800000 in
            // base64, so passing either body on in one write would exceed this limit.
            EXPECT_LT(output.m_largest, 200000u) << c.encoding;
        }
        // Stuffed output has extra dots at line starts, which a MIME parser would read as content,
        // so Python gets the unstuffed form alone.
        if (c.stuff || !vmtest::havePython())
            continue;
        std::string out;
        ASSERT_TRUE(vmtest::runPython("import sys,email,hashlib\n"
                                      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                                      "for p in m.get_payload(): print(hashlib.sha256(p.get_payload(decode=True))"
                                      ".hexdigest())\n",
                                      output.m_text, out));
        // The text goes out in the e-mail's charset (iso-8859-1 suffices for it); Python's
        // parser gives text lines back with LF.
        EXPECT_STREQ("iso-8859-1", e.get_charset_name());
        std::string expect;
        // Text and binary travel in one file, split at a marker whose length of 7 is given because
        // it starts with a zero byte. The text holds no zero byte, so the first split falls
        // between the two. The expected text is converted to the e-mail's charset and to LF before
        // it is hashed.
        ASSERT_TRUE(vmtest::runPython("import sys,hashlib\n"
                                      "d=open(sys.argv[1],'rb').read().split(b'\\0SPLIT\\0')\n"
                                      "t=d[0].decode('utf-8').encode('iso-8859-1').replace(b'\\r\\n',b'\\n')\n"
                                      "print(hashlib.sha256(t).hexdigest()); print(hashlib.sha256(d[1]).hexdigest())\n",
                                      text + std::string("\0SPLIT\0", 7) + binary, expect));
        EXPECT_EQ(expect, out) << c.encoding;
    }
}

// An output that stops taking bytes in the middle of a large body fails the write.
TEST(Email2Access, RefusedWriteInsideLargeBodyFails)
{
    LogNull log;
    for (const char *encoding : {"base64", "quoted-printable", "binary"}) {
        Email2 e;
        StringBuffer outType;
        ASSERT_TRUE(e.addDataAttachmentUtf8("big.bin", nullptr, 0, db(std::string(300000, 'a')), outType, log));
        e.getPart(0)->setContentEncodingNonRecursive(encoding, log);
        RecordingOutput output;
        output.m_refuseAfter = 100000;
        _vmIoParams io;
        EXPECT_FALSE(e.writeMimeToOutput(output, io, false, nullptr, log)) << encoding;
        // A body handed over in one piece would have been taken whole, since the refusal depends
        // on earlier bytes; staying below 300000 shows that the write stopped partway.
        EXPECT_LT(output.m_text.size(), 300000u) << encoding;
    }
}

TEST(Email2Access, CertificateSlotsHoldDerBytes)
{
    LogNull log;
    Email2 e;
    DataBuffer der, got;
    EXPECT_FALSE(e.getSigningCert(got));
    EXPECT_FALSE(e.setSigningCert(der)); // empty bytes refused
    // The length is explicit because the fourth byte is zero. The slots store bytes without
    // parsing them, which is why short strings such as "r1" serve as certificates below.
    der.append("\x30\x82\x01\x00signer", 10);
    ASSERT_TRUE(e.setSigningCert(der));
    ASSERT_TRUE(e.getSigningCert(got));
    EXPECT_EQ(str(der), str(got));
    EXPECT_TRUE(e.getCommon()->m_certs.hasSigningCert());

    ASSERT_TRUE(e.addEncryptCert(db("r1")));
    ASSERT_TRUE(e.addEncryptCert(db("r2")));
    EXPECT_EQ(2, e.getCommon()->m_certs.numEncryptCerts());
    // addEncryptCert extends the list, whereas setEncryptCert empties it first, so the count goes
    // from 2 to 1 and "r3" is the one left.
    ASSERT_TRUE(e.setEncryptCert(db("r3")));
    EXPECT_EQ(1, e.getCommon()->m_certs.numEncryptCerts());
    // got still holds the signing certificate here; the comparison with "r3" shows that the getter
    // replaces the buffer's content instead of appending.
    ASSERT_TRUE(e.getEncryptCert(got));
    EXPECT_EQ("r3", str(got));

    ASSERT_TRUE(e.addSignedBy(db("s1")));
    ASSERT_TRUE(e.addEncryptedBy(db("e1")));
    EXPECT_EQ(1, e.getNumSignedBy());
    EXPECT_EQ(1, e.getNumEncryptedBy());
    ASSERT_TRUE(e.getSignedBy(0, got));
    EXPECT_EQ("s1", str(got));
    EXPECT_FALSE(e.getSignedBy(1, got));
    EXPECT_FALSE(e.getEncryptedBy(-1, got));

    // A clone carries copies; clearing the source leaves them.
    std::unique_ptr<Email2> copy(e.clone_v3(false, log));
    ASSERT_TRUE(copy);
    e.clearEncryptCerts();
    // The certificates are reached through getCommon(), so the clone must have a common object of
    // its own; if it shared this one, clearing it would empty the clone too.
    e.getCommon()->m_certs.clear();
    EXPECT_FALSE(e.getEncryptCert(got));
    EXPECT_FALSE(e.getSigningCert(got));
    ASSERT_TRUE(copy->getEncryptCert(got));
    EXPECT_EQ("r3", str(got));
    ASSERT_TRUE(copy->getSigningCert(got));
    EXPECT_EQ(str(der), str(got));
    ASSERT_TRUE(copy->getEncryptedBy(0, got));
    EXPECT_EQ("e1", str(got));
}
