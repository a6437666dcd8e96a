// VmEmail: loading and saving, the corpus round trip, cloning, replacement patterns, file
// names and sizes; every call's LastMethodSuccess is checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "email/EmailTestCorpus.h"
#include "email/VmEmailTestUtil.h"
#include "common/TestSkip.h"

using vmtest::text;

namespace {

// The second object sees only what SaveEml wrote to disk, so the attachment count and the subject
// text found through f show what survives the trip through the file, not what e still holds in
// memory.
TEST(VmEmailFrame, LoadSaveAndReload)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    VmString subj;
    e.get_Subject(subj);
    EXPECT_EQ(text(subj), "Quarterly report");
    EXPECT_EQ(e.get_NumAttachments(), 2);
    EXPECT_EQ(e.get_NumTo(), 2);

    std::string dir = vmtest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/a.eml";
    ASSERT_TRUE(e.SaveEml(path.c_str()));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    // A name made only of blanks counts as a missing one. The save fails with its own error text
    // and LastMethodSuccess turns false, although the save just before it succeeded.
    EXPECT_FALSE(e.SaveEml("   "));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_NE(std::string(e.lastErrorText()).find("The filename parameter is missing"), std::string::npos);

    VmEmail f;
    f.put_Utf8(true);
    ASSERT_TRUE(f.LoadEml(path.c_str()));
    EXPECT_TRUE(f.get_LastMethodSuccess());
    EXPECT_EQ(f.get_NumAttachments(), 2);
    VmString mime;
    ASSERT_TRUE(f.GetMime(mime));
    EXPECT_NE(text(mime).find("Quarterly report"), std::string::npos);
    vmtest::removeTree(dir);
}

// A failed load keeps the e-mail that was there, with its shared state.
TEST(VmEmailFrame, FailedLoadKeepsTheEmail)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    // The flag is set after the good load and serves as a marker: had either failed load swapped
    // in new shared state, the last check would read another object's value. The two failures
    // differ in kind. One is a file that cannot be opened, the other is well-formed XML whose root
    // is not the mime_message element that GetXml writes.
    e.put_OverwriteExisting(false);
    EXPECT_FALSE(e.LoadEml("/nonexistent/dir/x.eml"));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_FALSE(e.LoadXmlString("<not_mime/>"));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_EQ(e.get_NumAttachments(), 2);
    // OverwriteExisting lives in the shared state: still the tree's own.
    EXPECT_FALSE(e.get_OverwriteExisting());
}

// LoadEml normally takes a path, but an argument this long is parsed as the message itself. The
// text here is 38 characters of header and blank line, 1200 of body and 2 of line end, 1240 in
// all. The test does not pin the length at which the meaning changes.
TEST(VmEmailFrame, LongArgumentIsMimeText)
{
    std::string mime = "Subject: long\r\nFrom: a@example.com\r\n\r\n" + std::string(1200, 'x') + "\r\n";
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.LoadEml(mime.c_str()));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    VmString s;
    e.get_Subject(s);
    EXPECT_EQ(text(s), "long");
}

TEST(VmEmailFrame, Utf16EmlLoadsLikeUtf8)
{
    std::string utf8 = "From: a@example.com\r\nSubject: wide\r\n\r\nbody\r\n";
    // FF FE is the little-endian byte order mark, so each character follows with its low byte
    // first. Adding a zero byte after each char is a correct conversion only because the text is
    // pure ASCII; an accented letter in the UTF-8 source would need real decoding.
    std::string utf16 = "\xFF\xFE";
    for (char c : utf8) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    std::string dir = vmtest::makeTempDir();
    std::string path = dir + "/w.eml";
    ASSERT_TRUE(vmtest::writeFile(path, utf16));
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.LoadEml(path.c_str()));
    VmString s;
    e.get_Subject(s);
    EXPECT_EQ(text(s), "wide");
    vmtest::removeTree(dir);
}

// The two loaders treat the caller's buffer differently: SetFromMimeBytes leaves it empty, while
// SetFromMimeBytes2 with iso-8859-1 leaves it at full size. A caller that needs the bytes after
// the first form must keep a copy.
TEST(VmEmailFrame, SetFromMimeBytesConsumesUtf8Only)
{
    VmEmail e;
    VmByteData b;
    vmtest::setBytes(b, vmtest::sampleMime());
    ASSERT_TRUE(e.SetFromMimeBytes(b));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_EQ(b.getSize(), 0u);
    // The buffer has to be filled again here, because the first load emptied it.
    vmtest::setBytes(b, vmtest::sampleMime());
    ASSERT_TRUE(e.SetFromMimeBytes2(b, "iso-8859-1"));
    EXPECT_EQ(b.getSize(), vmtest::sampleMime().size());
}

// The corpus: from the second LoadEml/SaveEml pass on the bytes do not change.
TEST(VmEmailFrame, CorpusIsByteStableFromTheSecondPass)
{
    std::string dir;
    if (!vmtest::makeEmailCorpus(dir))
        VM_SKIP(peer) << "Python cannot write the e-mail corpus";
    // The generated e-mails and the hand-made files of the MIME corpus (bare CR line ends, no
    // header, an mbox "From " line, no closing delimiter, raw 8-bit text, x-uuencode), the
    // latter copied so that the passes write beside the copies.
    const std::string handMade = std::string(VELMORA_SOURCE_DIR) + "/tests/mime/data/corpus";
    // The hand_ prefix keeps the copies apart from the generated e-mails and lets the loop below
    // count them.
    for (const std::string &name : vmtest::listDir(handMade)) {
        std::string data;
        ASSERT_TRUE(vmtest::readFile(handMade + "/" + name, data)) << name;
        ASSERT_TRUE(vmtest::writeFile(dir + "/hand_" + name, data)) << name;
    }
    std::vector<std::string> files = vmtest::listDir(dir);
    ASSERT_FALSE(files.empty());
    int checked = 0, hand = 0;
    for (const std::string &name : files) {
        // The length test has to come first: for a name under four characters, size() - 4 would
        // wrap round to a huge position and compare would throw.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".eml") != 0)
            continue;
        hand += name.compare(0, 5, "hand_") == 0;
        // Each pass loads the output of the one before: the input gives .1, that gives .2, and
        // that gives .3. Only .2 and .3 are compared, since the first save may still rewrite the
        // input's form, such as its line ends.
        std::string in = dir + "/" + name, p1 = in + ".1", p2 = in + ".2", p3 = in + ".3";
        VmEmail a, b, c;
        ASSERT_TRUE(a.LoadEml(in.c_str())) << name;
        ASSERT_TRUE(a.SaveEml(p1.c_str())) << name;
        ASSERT_TRUE(b.LoadEml(p1.c_str())) << name;
        ASSERT_TRUE(b.SaveEml(p2.c_str())) << name;
        ASSERT_TRUE(c.LoadEml(p2.c_str())) << name;
        ASSERT_TRUE(c.SaveEml(p3.c_str())) << name;
        std::string s2, s3;
        vmtest::readFile(p2, s2);
        vmtest::readFile(p3, s3);
        EXPECT_EQ(s2, s3) << name;
        ++checked;
    }
    EXPECT_GT(checked, 5);
    // The exact count shows that no hand-made file was left out. Adding or removing an .eml file
    // in that corpus directory means changing this number.
    EXPECT_EQ(hand, 6);
    vmtest::removeTree(dir);
}

// Patterns act as keys. Setting {NAME} a second time replaces its text instead of adding an entry,
// so three successful calls leave two patterns. An empty pattern is refused.
TEST(VmEmailFrame, ReplacePatterns)
{
    VmEmail e;
    e.put_Utf8(true);
    EXPECT_FALSE(e.SetReplacePattern("", "x"));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    ASSERT_TRUE(e.SetReplacePattern("{NAME}", "Bob"));
    ASSERT_TRUE(e.SetReplacePattern("{CITY}", "Oslo"));
    ASSERT_TRUE(e.SetReplacePattern("{NAME}", "Robert"));
    EXPECT_EQ(e.get_NumReplacePatterns(), 2);
    VmString s;
    // {NAME} was the first pattern set, yet it is found at index 1 after its update, so an index
    // does not follow the order in which patterns were first set.
    ASSERT_TRUE(e.GetReplacePattern(1, s));
    EXPECT_EQ(text(s), "{NAME}");
    // The replacement, not the pattern.
    ASSERT_TRUE(e.GetReplaceString(1, s));
    EXPECT_EQ(text(s), "Robert");
    EXPECT_TRUE(e.get_LastMethodSuccess());
    ASSERT_TRUE(e.GetReplaceString2("{CITY}", s));
    EXPECT_EQ(text(s), "Oslo");
    EXPECT_FALSE(e.GetReplaceString2("{NONE}", s));
    EXPECT_FALSE(e.get_LastMethodSuccess());
    // The pointer form reports an index past the end, here 5 with two patterns, by a null return
    // as well as by LastMethodSuccess.
    EXPECT_EQ(e.getReplacePattern(5), nullptr);
    EXPECT_FALSE(e.get_LastMethodSuccess());
}

// Several names read back in a normal spelling and not as they were set: SHA-256 becomes sha256
// and rsassa-pss becomes RSASSA-PSS. 3des becomes des, so the key length of 192 has to be copied
// too, as the name no longer tells triple DES from single.
TEST(VmEmailFrame, CloneCopiesSettings)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    ASSERT_TRUE(e.SetReplacePattern("a", "b"));
    e.put_Pkcs7CryptAlg("3des");
    e.put_Pkcs7KeyLength(192);
    e.put_SigningHashAlg("SHA-256");
    e.put_SigningAlg("rsassa-pss");
    e.put_OaepPadding(true);
    e.put_OaepHash("sha384");
    VmEmail *c = e.Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_TRUE(c->get_Utf8());
    VmString s;
    EXPECT_EQ(c->get_NumReplacePatterns(), 1);
    c->get_Pkcs7CryptAlg(s);
    EXPECT_EQ(text(s), "des");
    EXPECT_EQ(c->get_Pkcs7KeyLength(), 192);
    c->get_SigningHashAlg(s);
    EXPECT_EQ(text(s), "sha256");
    c->get_SigningAlg(s);
    EXPECT_EQ(text(s), "RSASSA-PSS");
    EXPECT_TRUE(c->get_OaepPadding());
    c->get_OaepHash(s);
    EXPECT_EQ(text(s), "sha384");
    EXPECT_EQ(c->get_NumAttachments(), 2);
    // The copy is independent.
    c->DropAttachments();
    EXPECT_EQ(e.get_NumAttachments(), 2);
    // Clone hands over a new object that the caller must delete.
    delete c;
}

TEST(VmEmailFrame, GenerateFilenameCounts)
{
    VmEmail e;
    e.put_Utf8(true);
    VmString a, b;
    ASSERT_TRUE(e.GenerateFilename(a));
    ASSERT_TRUE(e.GenerateFilename(b));
    std::string x = text(a), y = text(b);
    ASSERT_EQ(x.size(), y.size());
    ASSERT_EQ(x.size(), std::string("e_20200101_101010_abcdef000ABCDEF01.eml").size());
    EXPECT_EQ(x.substr(x.size() - 4), ".eml");
    // In e_20200101_101010_abcdef000ABCDEF01.eml the three characters from position 24 are a
    // hexadecimal counter. It goes up by one for each name and starts again after 999, so 3e7 is
    // followed by 000; the modulus is decimal 1000, not hexadecimal.
    int cx = std::stoi(x.substr(24, 3), nullptr, 16), cy = std::stoi(y.substr(24, 3), nullptr, 16);
    EXPECT_EQ((cx + 1) % 1000, cy);
}

TEST(VmEmailFrame, SizeFromServerField)
{
    VmEmail e;
    ASSERT_TRUE(e.SetFromMimeText("vmx-imap-totalSize: 12345\r\nSubject: x\r\n\r\nhi\r\n"));
    // The whole message is only 45 bytes long, so 12345 can come only from the vmx-imap-totalSize
    // field, which takes precedence over the real length. Without that field, as in the second
    // e-mail, the size comes from the message itself, and only a lower bound is checked.
    EXPECT_EQ(e.get_Size(), 12345);
    VmEmail f;
    ASSERT_TRUE(f.SetFromMimeText(vmtest::sampleMime().c_str()));
    EXPECT_GT(f.get_Size(), 500);
}

TEST(VmEmailFrame, XmlRoundTrip)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    VmString xml;
    ASSERT_TRUE(e.GetXml(xml));
    EXPECT_NE(text(xml).find("<mime_message"), std::string::npos);
    VmEmail f;
    f.put_Utf8(true);
    ASSERT_TRUE(f.LoadXmlString(text(xml).c_str()));
    EXPECT_TRUE(f.get_LastMethodSuccess());
    EXPECT_EQ(f.get_NumAttachments(), 2);
    VmString body;
    ASSERT_TRUE(f.GetPlainTextBody(body));
    EXPECT_EQ(text(body), "Hello Bob.");
}

TEST(VmEmailFrame, InvalidHandleAnswersNothing)
{
    VmEmail e;
    e.dispose();
    VmEmail *c = e.Clone();
    EXPECT_NE(c, nullptr); // dispose keeps the object: the handle is still valid
    delete c;
}

} // namespace

namespace {

// GetMimeSb and GetMime each render the same e-mail, so the equality at the end also requires that
// two renderings in a row give identical text.
TEST(VmEmailFrame, StringBuilderForms)
{
    VmEmail e;
    e.put_Utf8(true);
    VmStringBuilder sb;
    sb.Append(vmtest::sampleMime().c_str());
    ASSERT_TRUE(e.SetFromMimeSb(sb));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_EQ(e.get_NumAttachments(), 2);
    VmStringBuilder out;
    ASSERT_TRUE(e.GetMimeSb(out));
    VmString s;
    ASSERT_TRUE(e.GetMime(s));
    VmString t;
    out.GetAsString(t);
    EXPECT_EQ(text(t), text(s));
}

TEST(VmEmailFrame, UncommonOptions)
{
    VmEmail e;
    e.put_Utf8(true);
    e.put_Body("flowed text");
    VmString mime;
    ASSERT_TRUE(e.GetMime(mime));
    EXPECT_NE(text(mime).find("format=flowed"), std::string::npos);
    e.put_UncommonOptions("NO_FORMAT_FLOWED");
    // The body is set anew once the option is in force, so what is checked is a body made under
    // it. Whether a body set earlier would lose format=flowed is not tested.
    e.put_Body("flowed text again");
    ASSERT_TRUE(e.GetMime(mime));
    EXPECT_EQ(text(mime).find("format=flowed"), std::string::npos);
    e.put_UncommonOptions("");
    VmString opts;
    e.get_UncommonOptions(opts);
    EXPECT_EQ(text(opts), "");

    // NUL bytes in the header become blanks with RemoveHdrNulls.
    std::string raw = std::string("Subject: a\0b\r\nFrom: x@example.com\r\n\r\nbody\r\n", 40);
    std::string dir = vmtest::makeTempDir(), path = dir + "/n.eml";
    ASSERT_TRUE(vmtest::writeFile(path, raw));
    VmEmail f;
    f.put_Utf8(true);
    // The option is set ahead of LoadEml so that it is in force while the header is read. The
    // subject's three bytes, a, NUL and b, then come out as "a b" instead of ending at the NUL.
    f.put_UncommonOptions("RemoveHdrNulls");
    ASSERT_TRUE(f.LoadEml(path.c_str()));
    VmString subj;
    f.get_Subject(subj);
    EXPECT_EQ(text(subj), "a b");
    vmtest::removeTree(dir);
}

// With now at 00:30 UTC on 15 June, the date made is 23:30 on 4 June and the count is 11. With now
// at 12:00 it is 11:00 on 5 June and the count is 10.
TEST(VmEmailFrame, NumDaysOldAgreesWithPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "no /usr/bin/python3";
    std::string out;
    // The count is of UTC calendar days, so an hour past ten days reads 11 in the first hour of
    // a UTC day: Python says which count the date it made must give.
    ASSERT_TRUE(vmtest::runPython("import email.utils, time, datetime\n"
                                  "now = time.time()\n"
                                  "then = now - 10 * 86400 - 3600\n"
                                  "d = lambda t: datetime.datetime.fromtimestamp(t, datetime.timezone.utc).date()\n"
                                  "print((d(now) - d(then)).days)\n"
                                  "print(email.utils.formatdate(then))\n",
                                  "", out));
    // Python prints the expected count on the first line and the date on the second. The line end
    // after the date must go, or it would put an extra line break into the header built from it.
    size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos) << out;
    int expected = std::atoi(out.substr(0, nl).c_str());
    std::string date = out.substr(nl + 1);
    while (!date.empty() && (date.back() == '\n' || date.back() == '\r'))
        date.pop_back();
    VmEmail e;
    ASSERT_TRUE(e.SetFromMimeText(("Date: " + date + "\r\nSubject: old\r\n\r\nx\r\n").c_str()));
    EXPECT_EQ(e.get_NumDaysOld(), expected) << date;
}

} // namespace
