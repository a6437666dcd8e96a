// VmEmail: attachments and related items: adding, reading, saving (against munpack), the zip
// conversions (against unzip -t), the inflate bound and the file names written.
#include <gtest/gtest.h>

#include <string>

#include "email/VmEmailTestUtil.h"
#include "common/TestSkip.h"

using vmtest::text;

namespace {

bool haveTool(const char *path) { return access(path, X_OK) == 0; }

// Text without CR and without leading or trailing line feeds.
std::string normalisedText(const std::string &in)
{
    // For example, "\r\nline one\r\nline two\r\n" becomes "line one\nline two": line feeds inside
    // the text stay.
    std::string out;
    for (char c : in)
        if (c != '\r')
            out.push_back(c);
    size_t a = out.find_first_not_of('\n'), b = out.find_last_not_of('\n');
    // Text made up of line feeds only, or empty text, has no first position; returning here keeps
    // npos out of the substr arithmetic.
    return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

TEST(VmEmailAttach, AddReadAndDrop)
{
    VmEmail e;
    e.put_Utf8(true);
    VmByteData data;
    // The length is given because the data starts with a NUL, which would end a C string at once:
    // three control bytes and "hello" make 8.
    vmtest::setBytes(data, std::string("\x00\x01\x02hello", 8));
    ASSERT_TRUE(e.AddDataAttachment("  raw.bin ", data));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    // The charset name also decides the byte order mark: "utf-8" puts EF BB BF in front of the
    // text, "no-bom-utf-8" stores the text bytes alone.
    ASSERT_TRUE(e.AddStringAttachment2("t.txt", "caf\xC3\xA9", "utf-8"));
    ASSERT_TRUE(e.AddStringAttachment2("u.txt", "caf\xC3\xA9", "no-bom-utf-8"));
    // A file that cannot be read adds nothing, so the count below stays at three.
    ASSERT_TRUE(e.AddFileAttachment2("/nonexistent/file.txt", "text") == false);
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_EQ(e.get_NumAttachments(), 3);
    VmString s;
    ASSERT_TRUE(e.GetAttachmentFilename(0, s));
    EXPECT_EQ(text(s), "raw.bin");
    VmByteData out;
    ASSERT_TRUE(e.GetAttachmentData(0, out));
    EXPECT_EQ(vmtest::bytes(out), std::string("\x00\x01\x02hello", 8));
    ASSERT_TRUE(e.GetAttachmentData(1, out));
    EXPECT_EQ(vmtest::bytes(out), "\xEF\xBB\xBF"
                                  "caf\xC3\xA9");
    ASSERT_TRUE(e.GetAttachmentData(2, out));
    EXPECT_EQ(vmtest::bytes(out), "caf\xC3\xA9");
    // The size has no separate success result, so a bad index is reported as -1.
    EXPECT_EQ(e.GetAttachmentSize(-1), -1);
    EXPECT_FALSE(e.GetAttachmentData(9, out));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_NE(std::string(e.lastErrorText()).find("Attachment index out of range."), std::string::npos);
    ASSERT_TRUE(e.GetAttachmentContentType(1, s));
    EXPECT_EQ(text(s), "text/plain");
    ASSERT_TRUE(e.DropSingleAttachment(0));
    EXPECT_EQ(e.get_NumAttachments(), 2);
    // After the drop two attachments remain, so index 5 is out of range and the call fails.
    EXPECT_FALSE(e.DropSingleAttachment(5));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    e.DropAttachments();
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_EQ(e.get_NumAttachments(), 0);
}

TEST(VmEmailAttach, AttachmentTextAndLineEnds)
{
    VmEmail e;
    e.put_Utf8(true);
    VmByteData data;
    // The line feed after "a" and the lone CR after "b" both become CRLF, and the existing CRLF is
    // not doubled. The line feed at the very start stays as it is.
    vmtest::setBytes(data, "\na\nb\rc\r\n");
    ASSERT_TRUE(e.AddDataAttachment("x.txt", data));
    VmString s;
    ASSERT_TRUE(e.GetAttachmentStringCrLf(0, "utf-8", s));
    EXPECT_EQ(text(s), "\na\r\nb\r\nc\r\n");
    // 0xE9 is e with acute in iso-8859-1; reading the attachment with that charset returns it as
    // the UTF-8 bytes C3 A9.
    vmtest::setBytes(data, "caf\xE9");
    ASSERT_TRUE(e.AddDataAttachment("l.txt", data));
    ASSERT_TRUE(e.GetAttachmentString(1, "iso-8859-1", s));
    EXPECT_EQ(text(s), "caf\xC3\xA9");
}

// SaveAllAttachments writes the same files, byte for byte, as munpack.
TEST(VmEmailAttach, SaveAllAttachmentsMatchesMunpack)
{
    if (!haveTool("/usr/bin/munpack"))
        VM_SKIP(package) << "munpack (package mpack) is not installed";
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    std::string big;
    // Since 7 is odd, every full block of 256 bytes holds each byte value once, and i >> 8 shifts
    // the pattern from block to block. This exercises the transfer encoding with NULs, line ends
    // and high bytes.
    for (int i = 0; i < 70000; ++i)
        big.push_back((char)(i * 7 + (i >> 8)));
    VmByteData data;
    vmtest::setBytes(data, big);
    ASSERT_TRUE(e.AddDataAttachment("image.png", data));
    ASSERT_TRUE(e.AddStringAttachment("readme.txt", "line one\r\nline two\r\n"));
    std::string dir = vmtest::makeTempDir(), ours = dir + "/ours", theirs = dir + "/theirs";
    // The directory "ours" does not exist yet, so the save has to create it; "theirs" is made by
    // hand before munpack changes into it.
    ASSERT_TRUE(e.SaveAllAttachments(ours.c_str()));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    std::string eml = dir + "/m.eml";
    ASSERT_TRUE(e.SaveEml(eml.c_str()));
    mkdir(theirs.c_str(), 0700);
    std::string out;
    ASSERT_EQ(testcommon::runTool("munpack -q -C " + theirs + " " + eml, nullptr, out), 0) << out;
    std::vector<std::string> mine = vmtest::listDir(ours);
    // The sample message brings two attachments, and image.png and readme.txt make four.
    ASSERT_EQ(mine.size(), 4u);
    // The loop goes over our files, so additional files written by munpack do not fail the test.
    for (const std::string &name : mine) {
        std::string a, b;
        ASSERT_TRUE(vmtest::readFile(ours + "/" + name, a));
        ASSERT_TRUE(vmtest::readFile(theirs + "/" + name, b)) << name << " missing from munpack's output";
        // The size test comes first because size() - 4 would wrap around for a shorter name and
        // make compare throw.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
            // munpack rewrites the line ends of text parts it decodes from quoted-printable.
            a = normalisedText(a);
            b = normalisedText(b);
        }
        EXPECT_EQ(a, b) << name;
    }
    vmtest::removeTree(dir);
}

TEST(VmEmailAttach, SavedNamesStayInTheDirectory)
{
    // Each pair is the name set and the name expected on disk. Slashes and backslashes both end a
    // directory part, and the rest is cleaned: in "a|b?.txt" the pipe becomes "_" and the question
    // mark leaves nothing, giving "a_b.txt".
    const char *names[][2] = {
        {"../../escape.txt", "escape.txt"},
        {"dir/sub/a|b?.txt", "a_b.txt"},
        {"C:\\Windows\\evil.txt", "evil.txt"},
        {"x:y.txt", "x_y.txt"},
    };
    for (auto &n : names) {
        VmEmail e;
        e.put_Utf8(true);
        VmByteData data;
        vmtest::setBytes(data, "content");
        ASSERT_TRUE(e.AddDataAttachment("placeholder.txt", data));
        ASSERT_TRUE(e.SetAttachmentFilename(0, n[0]));
        VmString cid;
        ASSERT_TRUE(e.AddRelatedData("r.txt", data, cid));
        ASSERT_TRUE(e.SetRelatedFilename(0, n[0]));
        // Neither "a" nor "b" exists yet, so saving must create both levels. The depth also
        // matters: from dir/a/b the name "../../escape.txt" would lead to dir/escape.txt, which is
        // checked below.
        std::string dir = vmtest::makeTempDir(), sub = dir + "/a/b";
        ASSERT_TRUE(e.SaveAttachedFile(0, sub.c_str())) << n[0];
        EXPECT_TRUE(vmtest::fileExists(sub + "/" + n[1])) << n[0];
        VmString fn;
        ASSERT_TRUE(e.GetAttachmentFilename(0, fn));
        // Saving also changes the attachment's own name to the one used on disk.
        EXPECT_EQ(text(fn), n[1]);
        std::string rdir = dir + "/rel";
        ASSERT_TRUE(e.SaveRelatedItem(0, rdir.c_str())) << n[0];
        EXPECT_TRUE(vmtest::fileExists(rdir + "/" + n[1])) << n[0];
        EXPECT_FALSE(vmtest::fileExists(dir + "/escape.txt"));
        EXPECT_FALSE(vmtest::fileExists(dir + "/a/escape.txt"));
        vmtest::removeTree(dir);
    }
}

TEST(VmEmailAttach, OverwriteExistingFalse)
{
    VmEmail e;
    e.put_Utf8(true);
    VmByteData data;
    vmtest::setBytes(data, "one");
    ASSERT_TRUE(e.AddDataAttachment("f.txt", data));
    e.put_OverwriteExisting(false);
    std::string dir = vmtest::makeTempDir();
    ASSERT_TRUE(e.SaveAttachedFile(0, dir.c_str()));
    // The file on disk already has this content, so the second save succeeds without writing
    // another.
    ASSERT_TRUE(e.SaveAttachedFile(0, dir.c_str()));
    EXPECT_EQ(vmtest::listDir(dir).size(), 1u); // same content: no second file
    // Changing the file on disk makes its content differ from the attachment's. The next save must
    // keep it and write a second file, whose name starts with "f_" and becomes the attachment's
    // name.
    ASSERT_TRUE(vmtest::writeFile(dir + "/f.txt", "different"));
    ASSERT_TRUE(e.SaveAttachedFile(0, dir.c_str()));
    EXPECT_EQ(vmtest::listDir(dir).size(), 2u);
    VmString fn;
    ASSERT_TRUE(e.GetAttachmentFilename(0, fn));
    EXPECT_NE(text(fn), "f.txt");
    EXPECT_EQ(text(fn).substr(0, 2), "f_");
    vmtest::removeTree(dir);
}

TEST(VmEmailAttach, ZipAndUnzip)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    // An empty zip name selects the default, attach.zip.
    ASSERT_TRUE(e.ZipAttachments(""));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    ASSERT_EQ(e.get_NumAttachments(), 1);
    VmString fn;
    ASSERT_TRUE(e.GetAttachmentFilename(0, fn));
    EXPECT_EQ(text(fn), "attach.zip");
    // Without unzip this check of the archive is left out, and the rest of the test still runs.
    if (haveTool("/usr/bin/unzip")) {
        std::string dir = vmtest::makeTempDir();
        ASSERT_TRUE(e.SaveAttachedFile(0, dir.c_str()));
        std::string out;
        EXPECT_EQ(testcommon::runTool("unzip -t " + dir + "/attach.zip", nullptr, out), 0) << out;
        EXPECT_NE(out.find("notes.txt"), std::string::npos);
        EXPECT_NE(out.find("data.bin"), std::string::npos);
        vmtest::removeTree(dir);
    }
    // The archive is replaced by its entries in their former order: notes.txt at index 0, data.bin
    // at index 1.
    ASSERT_TRUE(e.UnzipAttachments());
    EXPECT_TRUE(e.get_LastMethodSuccess());
    ASSERT_EQ(e.get_NumAttachments(), 2);
    VmByteData b;
    ASSERT_TRUE(e.GetAttachmentData(0, b));
    EXPECT_EQ(vmtest::bytes(b), "notes for the meeting\n");
    ASSERT_TRUE(e.GetAttachmentData(1, b));
    EXPECT_EQ(vmtest::bytes(b), std::string("\0\1\2\3\4\5\6\7\x08\x09", 10));
    // With no attachments there is nothing to convert, and both calls count as success.
    VmEmail none;
    EXPECT_TRUE(none.ZipAttachments("x.zip"));
    EXPECT_TRUE(none.UnzipAttachments());
}

// Two archives (one named in capitals) are both replaced by their entries; an empty entry is
// dropped and an attachment that is no zip stays.
TEST(VmEmailAttach, UnzipSeveralArchives)
{
    // a and b serve to build the two archives; e receives them with a plain attachment in between.
    VmEmail a, b, e;
    VmByteData data, zipA, zipB;
    vmtest::setBytes(data, "first");
    ASSERT_TRUE(a.AddDataAttachment("one.txt", data));
    vmtest::setBytes(data, "");
    ASSERT_TRUE(a.AddDataAttachment("empty.txt", data));
    ASSERT_TRUE(a.ZipAttachments("A.ZIP"));
    ASSERT_TRUE(a.GetAttachmentData(0, zipA));
    vmtest::setBytes(data, "second");
    ASSERT_TRUE(b.AddDataAttachment("two.txt", data));
    ASSERT_TRUE(b.ZipAttachments("b.zip"));
    ASSERT_TRUE(b.GetAttachmentData(0, zipB));
    ASSERT_TRUE(e.AddDataAttachment("A.ZIP", zipA));
    vmtest::setBytes(data, "keep");
    ASSERT_TRUE(e.AddDataAttachment("keep.txt", data));
    ASSERT_TRUE(e.AddDataAttachment("b.zip", zipB));
    ASSERT_TRUE(e.UnzipAttachments());
    EXPECT_TRUE(e.get_LastMethodSuccess());
    ASSERT_EQ(e.get_NumAttachments(), 3);
    // keep.txt moves to the front because the archives are removed and their entries go to the
    // end, in archive order. empty.txt does not come back, hence three and not four.
    const char *want[] = {"keep.txt", "one.txt", "two.txt"};
    for (int i = 0; i < 3; ++i) {
        VmString fn;
        ASSERT_TRUE(e.GetAttachmentFilename(i, fn));
        EXPECT_EQ(text(fn), want[i]);
    }
}

// A zip whose entries inflate past the process-wide limit fails and leaves the e-mail alone.
TEST(VmEmailAttach, UnzipIsBounded)
{
    VmEmail e;
    e.put_Utf8(true);
    VmByteData data;
    vmtest::setBytes(data, std::string(200000, 'z'));
    ASSERT_TRUE(e.AddDataAttachment("zeros.bin", data));
    ASSERT_TRUE(e.ZipAttachments("bomb.zip"));
    VmByteData zipped;
    ASSERT_TRUE(e.GetAttachmentData(0, zipped));
    // 200000 equal bytes deflate to under 5000, so a bound on the archive's own size would not
    // notice what it inflates to.
    EXPECT_LT(zipped.getSize(), 5000u);
    long long old = VmEmail::getUnzipLimit();
    EXPECT_EQ(old, 1LL << 30);
    // The limit is half of what the entry inflates to. It holds for the whole process, so the
    // checks before the reset are EXPECTs, which do not leave the test early with the low limit
    // still set.
    VmEmail::setUnzipLimit(100000);
    EXPECT_FALSE(e.UnzipAttachments());
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_NE(std::string(e.lastErrorText()).find("exceeds the limit"), std::string::npos);
    // Zero restores the default of 1 << 30 bytes, 1 GiB.
    VmEmail::setUnzipLimit(0);
    EXPECT_EQ(VmEmail::getUnzipLimit(), 1LL << 30);
    ASSERT_EQ(e.get_NumAttachments(), 1);
    VmString fn;
    ASSERT_TRUE(e.GetAttachmentFilename(0, fn));
    EXPECT_EQ(text(fn), "bomb.zip");
    // The same archive now unpacks, which shows that the failed attempt left its data intact.
    ASSERT_TRUE(e.UnzipAttachments());
    EXPECT_EQ(e.GetAttachmentSize(0), 200000);
}

TEST(VmEmailAttach, RelatedItems)
{
    VmEmail e;
    e.put_Utf8(true);
    e.SetHtmlBody("<html><body><img src=\"cid:x\"></body></html>");
    VmByteData data;
    vmtest::setBytes(data, "a\nb\r\nc\rd");
    VmString cid;
    // The call creates the Content-ID and returns it in cid without angle brackets, the form a
    // "cid:" link in the HTML uses.
    ASSERT_TRUE(e.AddRelatedData("pic.txt", data, cid));
    EXPECT_FALSE(text(cid).empty());
    EXPECT_EQ(text(cid).find('<'), std::string::npos);
    EXPECT_EQ(e.get_NumRelatedItems(), 1);
    VmString s;
    ASSERT_TRUE(e.GetRelatedContentID(0, s));
    EXPECT_EQ(text(s), text(cid));
    ASSERT_TRUE(e.GetRelatedStringCrLf(0, "utf-8", s));
    // The lone line feed becomes CRLF, but the lone CR before "d" stays, unlike in
    // GetAttachmentStringCrLf above, where a lone CR is converted.
    EXPECT_EQ(text(s), "a\r\nb\r\nc\rd");
    EXPECT_FALSE(e.GetRelatedFilename(3, s));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    e.DropRelatedItems();
    EXPECT_EQ(e.get_NumRelatedItems(), 0);
}

TEST(VmEmailAttach, AttachedMessages)
{
    VmEmail e;
    e.put_Utf8(true);
    VmByteData inner;
    vmtest::setBytes(inner, "From: x@example.com\r\nSubject: inner one\r\n\r\ninner body\r\n");
    ASSERT_TRUE(e.AttachMessage(inner));
    EXPECT_EQ(e.get_NumAttachedMessages(), 1);
    // The caller owns the returned e-mail and deletes it below. An index without an attached
    // message gives null and clears the success flag.
    VmEmail *m = e.GetAttachedMessage(0);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(e.get_LastMethodSuccess());
    VmString s;
    m->get_Subject(s);
    EXPECT_EQ(text(s), "inner one");
    delete m;
    EXPECT_EQ(e.GetAttachedMessage(3), nullptr);
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_EQ(e.GetDigest(10001), nullptr);
}

} // namespace
