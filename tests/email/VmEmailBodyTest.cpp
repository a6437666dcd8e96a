// VmEmail: body readers and setters, alternatives, inline images and the unpack operations.
#include <gtest/gtest.h>

#include <string>

#include "email/VmEmailTestUtil.h"

using vmtest::text;

namespace {

TEST(VmEmailBody, ReadersOfTheSample)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    VmString s;
    ASSERT_TRUE(e.GetPlainTextBody(s));
    EXPECT_EQ(text(s), "Hello Bob.");
    ASSERT_TRUE(e.GetHtmlBody(s));
    EXPECT_NE(text(s).find("<p>Hello Bob.</p>"), std::string::npos);
    EXPECT_TRUE(e.HasPlainTextBody());
    EXPECT_TRUE(e.HasHtmlBody());
    EXPECT_EQ(e.get_NumAlternatives(), 2);
    ASSERT_TRUE(e.GetAlternativeContentType(1, s));
    EXPECT_EQ(text(s), "text/html");
    EXPECT_FALSE(e.GetAlternativeBody(5, s));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    e.get_Body(s);
    EXPECT_NE(text(s).find("<html>"), std::string::npos);
    EXPECT_EQ(e.GetNumPartsOfType("text/plain", false, true), 1);
    EXPECT_EQ(e.GetNumPartsOfType("text/plain", false, false), 2);
    // Breadth first: the attachment under the root comes before the alternative's body.
    ASSERT_TRUE(e.GetNthTextPartOfType(0, "text/plain", false, false, s));
    EXPECT_EQ(text(s), "notes for the meeting\n");
    VmByteData mb;
    ASSERT_TRUE(e.GetMbHtmlBody("iso-8859-1", mb));
    EXPECT_NE(vmtest::bytes(mb).find("iso-8859-1"), std::string::npos);
}

TEST(VmEmailBody, HtmlOnlyAndPlainOnly)
{
    VmEmail h;
    h.put_Utf8(true);
    ASSERT_TRUE(h.SetFromMimeText("Content-Type: text/html\r\nSubject: h\r\n\r\n<html><body>x</body></html>\r\n"));
    VmString s;
    ASSERT_TRUE(h.GetHtmlBody(s));
    EXPECT_FALSE(h.GetPlainTextBody(s));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_NE(std::string(h.lastErrorText()).find("Did not find alternative based on content-type"), std::string::npos);

    VmEmail p;
    p.put_Utf8(true);
    p.put_Body("plain text here");
    EXPECT_TRUE(p.get_LastMethodSuccess());
    ASSERT_TRUE(p.GetPlainTextBody(s));
    EXPECT_EQ(text(s), "plain text here");
    p.AppendToBody(" and more");
    p.get_Body(s);
    EXPECT_EQ(text(s), "plain text here and more");
    p.put_Body("<HTML><BODY>now html</BODY></HTML>");
    EXPECT_TRUE(p.HasHtmlBody());
}

TEST(VmEmailBody, SettersAndAlternatives)
{
    VmEmail e;
    e.put_Utf8(true);
    e.SetTextBody("text body", "  text/plain; charset=us-ascii ");
    VmString s;
    ASSERT_TRUE(e.GetPlainTextBody(s));
    EXPECT_EQ(text(s), "text body");
    ASSERT_TRUE(e.AddHtmlAlternativeBody("<html><body>h</body></html>"));
    EXPECT_EQ(e.get_NumAlternatives(), 2);
    e.RemoveHtmlAlternative();
    EXPECT_FALSE(e.HasHtmlBody());
    VmByteData latin;
    vmtest::setBytes(latin, "caf\xE9");
    ASSERT_TRUE(e.SetMbPlainTextBody("iso-8859-1", latin));
    ASSERT_TRUE(e.GetPlainTextBody(s));
    EXPECT_EQ(text(s), "caf\xC3\xA9");
    VmByteData out;
    ASSERT_TRUE(e.GetMbPlainTextBody("iso-8859-1", out));
    EXPECT_EQ(vmtest::bytes(out), "caf\xE9");
    ASSERT_TRUE(e.GetMbPlainTextBody("no-such-charset", out));
    EXPECT_EQ(vmtest::bytes(out), "caf\xC3\xA9");
    ASSERT_TRUE(e.AddiCalendarAlternativeBody("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "REQUEST"));
    ASSERT_TRUE(e.GetAlternativeBodyByContentType("text/calendar", s));
    EXPECT_NE(text(s).find("BEGIN:VCALENDAR"), std::string::npos);
}

TEST(VmEmailBody, ConvertInlineImages)
{
    // "iVBORw0KGgo=" is the PNG signature.
    std::string html = "<html><body><img src=\"data:image/png;base64,iVBORw0KGgo=\"><img "
                       "src=\"data:image/jpg;base64,/9j/4AAQ\"><img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                       "</body></html>";
    VmEmail e;
    e.put_Utf8(true);
    e.SetHtmlBody(html.c_str());
    ASSERT_TRUE(e.ConvertInlineImages());
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_EQ(e.get_NumRelatedItems(), 2);
    VmString s;
    ASSERT_TRUE(e.GetHtmlBody(s));
    EXPECT_EQ(text(s).find("data:image"), std::string::npos);
    EXPECT_NE(text(s).find("cid:"), std::string::npos);
    VmByteData png;
    ASSERT_TRUE(e.GetRelatedData(0, png));
    EXPECT_EQ(vmtest::bytes(png), "\x89PNG\r\n\x1a\n");
    ASSERT_TRUE(e.GetRelatedFilename(1, s));
    EXPECT_EQ(text(s).substr(text(s).size() - 5), ".jpeg");
    ASSERT_TRUE(e.GetRelatedContentType(1, s));
    EXPECT_EQ(text(s), "image/jpeg");

    VmEmail plain;
    plain.SetHtmlBody("<html><body>no images</body></html>");
    EXPECT_TRUE(plain.ConvertInlineImages());
    EXPECT_EQ(plain.get_NumRelatedItems(), 0);
}

// The unpackers of a plain-text e-mail; cleanFiles needs a prefix.
TEST(VmEmailBody, Unpacking)
{
    std::string dir = vmtest::makeTempDir();
    ASSERT_TRUE(vmtest::writeFile(dir + "/keep.txt", "keep"));
    VmEmail e;
    e.put_Utf8(true);
    e.put_Body("a < b & c");
    EXPECT_FALSE(e.AspUnpack("", dir.c_str(), "/url/", true));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_TRUE(vmtest::fileExists(dir + "/keep.txt"));
    ASSERT_TRUE(vmtest::writeFile(dir + "/pre_old.html", "old"));
    ASSERT_TRUE(e.AspUnpack("pre_", dir.c_str(), "/url/", true));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_TRUE(vmtest::fileExists(dir + "/keep.txt"));
    EXPECT_FALSE(vmtest::fileExists(dir + "/pre_old.html"));
    std::string page;
    ASSERT_TRUE(vmtest::readFile(dir + "/pre_Email.html", page));
    EXPECT_NE(page.find("<pre>a &lt; b &amp; c</pre>"), std::string::npos);
    VmByteData out;
    ASSERT_TRUE(e.AspUnpack2("p_", dir.c_str(), "", false, out));
    EXPECT_EQ(vmtest::bytes(out), "<pre>a &lt; b &amp; c</pre>");

    VmEmail h;
    h.SetHtmlBody("<html><body>x</body></html>");
    EXPECT_TRUE(h.UnpackHtml(dir.c_str(), "x.html", "parts"));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_TRUE(vmtest::fileExists(dir + "/x.html"));
    vmtest::removeTree(dir);
}

TEST(VmEmailBody, TempMhtOfPlainText)
{
    VmEmail e;
    e.put_Utf8(true);
    e.put_Body("line");
    std::string dir = vmtest::makeTempDir();
    std::string path = dir + "/t.mht";
    VmString out;
    ASSERT_TRUE(e.CreateTempMht(path.c_str(), out));
    EXPECT_EQ(text(out), path);
    std::string mht;
    ASSERT_TRUE(vmtest::readFile(path, mht));
    EXPECT_NE(mht.find("<pre>line</pre>"), std::string::npos);
    EXPECT_NE(mht.find("text/html"), std::string::npos);
    vmtest::removeTree(dir);
}

} // namespace

namespace {

struct PlainCase {
    const char *name;
    const char *mime;
    bool ok;
    const char *plain;
};

TEST(VmEmailBody, PlainTextFinderTable)
{
    const PlainCase cases[] = {
        {"two plain parts joined",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\n"
         "Content-Type: text/plain\r\n\r\ntwo\r\n--b--\r\n",
         true, "one\r\ntwo"},
        {"second part an attachment",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\n"
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\ntwo\r\n--b--\r\n",
         true, "one"},
        {"report's first part",
         "Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\n\r\nhuman\r\n--b\r\nContent-Type: message/delivery-status\r\n\r\n"
         "Status: 5.0.0\r\n--b--\r\n",
         true, "human"},
        {"no content type", "Subject: x\r\n\r\nbare\nlines\r\n", true, "bare\r\nlines\r\n"},
        {"html only", "Content-Type: text/html\r\n\r\n<p>x</p>\r\n", false, nullptr},
    };
    for (const PlainCase &c : cases) {
        VmEmail e;
        e.put_Utf8(true);
        ASSERT_TRUE(e.SetFromMimeText(c.mime)) << c.name;
        VmString s;
        EXPECT_EQ(e.GetPlainTextBody(s), c.ok) << c.name;
        EXPECT_EQ(e.get_LastMethodSuccess(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(text(s), c.plain) << c.name;
        }
    }
}

TEST(VmEmailBody, CharsetChangeRewritesTheMetaTag)
{
    VmEmail e;
    e.put_Utf8(true);
    e.SetHtmlBody("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
                  "<body>caf\xC3\xA9</body></html>");
    e.put_Charset("iso-8859-1");
    VmString cs, html;
    e.get_Charset(cs);
    EXPECT_EQ(text(cs), "iso-8859-1");
    ASSERT_TRUE(e.GetHtmlBody(html));
    EXPECT_NE(text(html).find("charset=iso-8859-1"), std::string::npos) << text(html);
    EXPECT_EQ(text(html).find("charset=utf-8"), std::string::npos) << text(html);
}

TEST(VmEmailBody, TextBodyTypesAndTopPartCounting)
{
    VmEmail e;
    e.put_Utf8(true);
    e.SetTextBody("<p>x</p>", "TEXT/HTML; charset=utf-8");
    EXPECT_TRUE(e.HasHtmlBody());
    VmEmail f;
    f.put_Utf8(true);
    f.SetTextBody("plain", "");
    EXPECT_NE(std::string(f.lastErrorText()).find("Using default text/plain content-type."), std::string::npos);
    EXPECT_EQ(f.GetNumPartsOfType("text/plain", true, true), 1);
    EXPECT_EQ(f.GetNumPartsOfType("text/html", false, false), 0);
}

} // namespace
