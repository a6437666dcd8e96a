// The e-mail object's HTML unpack methods over an HTML e-mail with inline images, through the
// MHT unpacker: UnpackHtml, AspUnpack and AspUnpack2.
#include <gtest/gtest.h>

#include <string>

#include "MhtTestUtil.h"
#include "email/VmEmail.h"


namespace {

// The length is given because the bytes contain NULs, at which a plain C string would end: 8 of
// signature, 4 of length and 8 of text make 20. The tests compare bytes and never decode the
// picture.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-one", 20);
const std::string kGif("GIF89a\x01\x00\x01\x00two", 13);

// An HTML e-mail whose two images are related items referred to by Content-ID.
void buildEmail(VmEmail &e)
{
    e.put_Utf8(true);
    e.put_Subject("inline images");
    VmByteData png, gif;
    vmtest::setBytes(png, kPng);
    vmtest::setBytes(gif, kGif);
    VmString cid1, cid2;
    // ASSERT_TRUE returns from the enclosing function, so this helper has to return void. The call
    // fills in the Content-ID, which is why the HTML can be put together only afterwards.
    ASSERT_TRUE(e.AddRelatedData("logo.png", png, cid1));
    ASSERT_TRUE(e.AddRelatedData("pic.gif", gif, cid2));
    std::string html = "<html><head><title>m</title></head><body><img src=\"cid:" + vmtest::text(cid1) +
                       "\"><img src=\"cid:" + vmtest::text(cid2) + "\"><p>hello</p></body></html>";
    e.SetHtmlBody(html.c_str());
}

// The outcome of the read is dropped here; the callers' comparisons with the expected content are
// the check.
std::string slurp(const std::string &path)
{
    std::string s;
    testcommon::readFile(path, s);
    return s;
}

TEST(EmailUnpack, UnpackHtmlWritesPartsAndPage)
{
    VmEmail e;
    buildEmail(e);
    std::string dir = vmtest::makeTempDir();
    // The page goes into the directory itself and the images into its img subdirectory, so the
    // references are relative to the page.
    ASSERT_TRUE(e.UnpackHtml(dir.c_str(), "mail.html", "img")) << e.lastErrorText();
    EXPECT_EQ(slurp(dir + "/img/logo.png"), kPng);
    EXPECT_EQ(slurp(dir + "/img/pic.gif"), kGif);
    std::string html = slurp(dir + "/mail.html");
    EXPECT_NE(html.find("src=\"img/logo.png\""), std::string::npos) << html;
    EXPECT_NE(html.find("src=\"img/pic.gif\""), std::string::npos);
    EXPECT_EQ(html.find("cid:"), std::string::npos);

    // Without relative paths the page refers to the parts by their full paths.
    std::string dir2 = vmtest::makeTempDir();
    // The same e-mail is unpacked again, into a fresh directory so that files of the first run
    // cannot satisfy the checks.
    e.put_UnpackUseRelPaths(false);
    ASSERT_TRUE(e.UnpackHtml(dir2.c_str(), "mail.html", "img"));
    html = slurp(dir2 + "/mail.html");
    EXPECT_NE(html.find("src=\"" + dir2 + "/img/logo.png\""), std::string::npos) << html;
    EXPECT_EQ(slurp(dir2 + "/img/logo.png"), kPng);
    vmtest::removeTree(dir);
    vmtest::removeTree(dir2);
}

TEST(EmailUnpack, AspUnpackAndAspUnpack2)
{
    VmEmail e;
    buildEmail(e);
    std::string dir = vmtest::makeTempDir();
    // The prefix goes in front of each file name, the page included (m1_Email.html). The URL has
    // no final slash here and one is added; the AspUnpack2 call below passes one that ends in a
    // slash, which must not be doubled.
    ASSERT_TRUE(e.AspUnpack("m1_", dir.c_str(), "/web/img", false)) << e.lastErrorText();
    EXPECT_EQ(slurp(dir + "/m1_logo.png"), kPng);
    std::string page = slurp(dir + "/m1_Email.html");
    EXPECT_NE(page.find("src=\"/web/img/m1_logo.png\""), std::string::npos) << page;
    EXPECT_NE(page.find("<head"), std::string::npos);

    VmByteData out;
    // Hands the HTML back in out instead of writing a page, and without the head and body tags.
    ASSERT_TRUE(e.AspUnpack2("m2_", dir.c_str(), "http://h.test/i/", false, out));
    std::string body = vmtest::bytes(out);
    EXPECT_EQ(body.find("<head"), std::string::npos);
    EXPECT_EQ(body.find("<body"), std::string::npos);
    EXPECT_NE(body.find("<p>hello</p>"), std::string::npos);
    EXPECT_NE(body.find("src=\"http://h.test/i/m2_pic.gif\""), std::string::npos) << body;
    EXPECT_FALSE(vmtest::fileExists(dir + "/m2_Email.html"));
    EXPECT_EQ(slurp(dir + "/m2_pic.gif"), kGif);

    // cleanFiles removes the files of that prefix first.
    ASSERT_TRUE(e.AspUnpack2("m1_", dir.c_str(), "", true, out));
    // The page came from the AspUnpack call above and AspUnpack2 writes none, so it stays gone,
    // while the logo is written anew after the cleaning.
    EXPECT_FALSE(vmtest::fileExists(dir + "/m1_Email.html"));
    EXPECT_TRUE(vmtest::fileExists(dir + "/m1_logo.png"));
    vmtest::removeTree(dir);
}

// A related item whose file name tries to leave the directory lands inside it.
TEST(EmailUnpack, HostileRelatedNameStaysInside)
{
    VmEmail e;
    e.put_Utf8(true);
    VmByteData data;
    vmtest::setBytes(data, "evil");
    VmString cid;
    ASSERT_TRUE(e.AddRelatedData("../../escape.txt", data, cid));
    std::string html = "<html><body><img src=\"cid:" + vmtest::text(cid) + "\"></body></html>";
    e.SetHtmlBody(html.c_str());
    std::string base = vmtest::makeTempDir();
    // Two levels below base, so "../../escape.txt" would land in base itself, where the directory
    // listing would show it.
    std::string dir = base + "/a/b";
    e.UnpackHtml(dir.c_str(), "m.html", "");
    EXPECT_EQ(vmtest::listDir(base), std::vector<std::string>{"a"});
    EXPECT_EQ(vmtest::listDir(base + "/a"), std::vector<std::string>{"b"});
    // The file is kept under its last name component, not dropped.
    EXPECT_EQ(slurp(dir + "/escape.txt"), "evil");
    vmtest::removeTree(base);
}

} // namespace
