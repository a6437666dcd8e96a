// ClsXml loading and saving: text is parsed and never taken for a file name, files only
// through the file methods, settings carried over a load, declarations, encoded output checked
// against iconv, byte-order marks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/TestTools.h"
#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "common/TestSkip.h"

using namespace xmlobjtest;
using velmora::DataBuffer;

namespace {

// The process id keeps test processes that run at the same time from sharing files.
std::string tempPath(const char *name)
{
    return std::string("/tmp/vmxmlobj_") + std::to_string(getpid()) + "_" + name;
}

// Binary mode matters because tests compare exact bytes. A failed ASSERT ends only this helper, so
// the calling test records the failure but carries on.
void writeFile(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

bool haveIconv() { return access("/usr/bin/iconv", X_OK) == 0; }

// Runs iconv over a file and returns its output.
std::string iconvFile(const std::string &from, const std::string &path)
{
    std::string out;
    // The output is always UTF-8, the form the tests hold text in, so it can be compared directly.
    // A failed conversion shows as a mismatch in the caller.
    testcommon::runTool("/usr/bin/iconv -f " + from + " -t utf-8 " + path, nullptr, out);
    return out;
}

// A short text that ends in ".xml" is XML text like any other: a peer's reply of "data.xml"
// must never make the library read a local file. Only the file methods read files.
TEST(XmlLoad, ShortTextEndingInXmlIsNeverOpenedAsAFile)
{
    // The trap needs a real file under the very name that is passed as text, and a current
    // directory in which that bare name resolves.
    std::string dir = tempPath("dir");
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    std::string file = dir + "/data.xml";
    writeFile(file, "<fromfile>secret</fromfile>");
    // The current directory belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // Tries a bare name, the same in capitals and a full path, each through the three methods that
    // take text or bytes.
    for (const char *name : {"data.xml", "DATA.XML", file.c_str()}) {
        XmlPtr x = newXml();
        StringBuffer sb(name);
        LogNull log;
        // Text without an element: the load fails (nothing was read) and opens no file.
        EXPECT_FALSE(x->loadXml(sb, true, log)) << name;
        // The tag is checked besides the result, because a load could report failure and still
        // have taken in the file.
        EXPECT_NE(tagOf(*x), "fromfile") << name;
        XString xs(name);
        EXPECT_FALSE(x->LoadXml(xs));
        EXPECT_NE(tagOf(*x), "fromfile");
        DataBuffer db;
        db.appendStr(name);
        EXPECT_FALSE(x->loadXmlBytes(db, true, log));
        EXPECT_NE(tagOf(*x), "fromfile");
    }

    XmlPtr f = newXml();
    // The file method ignores spaces around the path.
    XString p("  data.xml ");
    EXPECT_TRUE(f->LoadXmlFile(p));
    EXPECT_EQ(tagOf(*f), "fromfile");
    EXPECT_EQ(contentOf(*f), "secret");
    XString log;
    f->get_LastErrorText(log);
    // The log is also filled after a successful call, and it names the file that was read.
    EXPECT_NE(str(log).find("Success."), std::string::npos) << str(log);
    EXPECT_NE(str(log).find("data.xml"), std::string::npos);

    XString missing("nothere.xml");
    // A failed file load leaves the earlier document in place and replaces the log text of the
    // earlier success.
    EXPECT_FALSE(f->LoadXmlFile2(missing, false));
    EXPECT_EQ(tagOf(*f), "fromfile");  // kept
    f->get_LastErrorText(log);
    EXPECT_NE(str(log).find("Failed."), std::string::npos);

    // Leave the directory before removing it, and delete the file first, since rmdir only removes
    // an empty directory.
    ASSERT_EQ(chdir(cwd), 0);
    unlink(file.c_str());
    rmdir(dir.c_str());
}

// A load replaces the document but not the output settings of the object, and a failed load
// replaces neither.
TEST(XmlLoad, FailedLoadKeepsTheDocumentAndSettingsCarryOver)
{
    XmlPtr x = loaded("<a>1</a>");
    x->put_EmitBom(true);
    x->put_EmitCompact(true);
    x->put_EmitXmlDecl(false);
    StringBuffer empty;
    LogNull log;
    // An empty buffer counts as a failed load, so the root is still a.
    EXPECT_FALSE(x->loadXml(empty, true, log));
    EXPECT_EQ(tagOf(*x), "a");

    StringBuffer sb("<?xml version=\"1.0\" encoding=\"windows-1252\"?><b/>");
    EXPECT_TRUE(x->loadXml(sb, true, log));
    EXPECT_EQ(tagOf(*x), "b");
    // These three were set while the first document was loaded and must hold for the second one
    // too.
    EXPECT_TRUE(x->get_EmitBom());
    EXPECT_TRUE(x->get_EmitCompact());
    EXPECT_FALSE(x->get_EmitXmlDecl());
    XString e;
    // The encoding is different: it belongs to the document and comes from the declaration of the
    // new text.
    x->get_Encoding(e);
    EXPECT_EQ(str(e), "windows-1252");

    // Other handles keep the old document.
    XmlPtr other(x->GetSelf());
    StringBuffer sb2("<c/>");
    // The load gives x a new document instead of changing the old one, which stays alive for the
    // other handle on it.
    EXPECT_TRUE(x->loadXml(sb2, true, log));
    EXPECT_EQ(tagOf(*other), "b");
    EXPECT_EQ(tagOf(*x), "c");
}

// A text in which the reader finds no element yields nothing: every load form fails with a
// reason and keeps the document held before; every text with an element loads as before,
// however lenient the reading.
TEST(XmlLoad, TextWithoutAnElementFails)
{
    // The cases range from plain text, whitespace and prolog-only input to markup that is not well
    // formed. Text around the root, unclosed elements and unquoted attribute values still load,
    // since an element was found.
    struct {
        const char *text;
        const char *tag;  // null: the load fails
    } cases[] = {
        {"not xml at all", nullptr},
        {"   \r\n", nullptr},
        {"<?xml version=\"1.0\"?>", nullptr},
        {"<!-- only a comment -->", nullptr},
        {"<!DOCTYPE x>", nullptr},
        {"<", nullptr},
        {"<empty/>", "empty"},
        {"junk before <r>text</r> junk after", "r"},
        {"<r><unclosed>", "r"},
        {"<r a=1 b='2'>", "r"},
        {"<?xml version=\"1.0\"?><!-- c --><doc/>", "doc"},
    };
    // Each text goes through four ways of loading, each on its own object holding keep. The final
    // tag thus tells a kept document from a replaced one.
    for (auto &c : cases) {
        XmlPtr x = loaded("<keep/>");
        StringBuffer sb(c.text);
        XString text(c.text);
        DataBuffer db;
        db.appendStr(c.text);
        // A logger that stores its text is used here, so that the reason for the failure can be
        // read back.
        velmora::_vmLogger log;
        const bool ok1 = x->loadXml(sb, true, log);
        EXPECT_EQ(ok1, c.tag != nullptr) << c.text;
        EXPECT_EQ(tagOf(*x), c.tag ? c.tag : "keep") << c.text;
        if (!c.tag) {
            StringBuffer t;
            log.getText(t);
            EXPECT_NE(std::string(t.getString()).find("holds no XML element"), std::string::npos) << t.getString();
        }
        XmlPtr y = loaded("<keep/>");
        EXPECT_EQ(y->LoadXml(text), c.tag != nullptr) << c.text;
        EXPECT_EQ(tagOf(*y), c.tag ? c.tag : "keep") << c.text;
        XmlPtr z = loaded("<keep/>");
        EXPECT_EQ(z->loadXmlBytes(db, true, log), c.tag != nullptr) << c.text;
        EXPECT_EQ(tagOf(*z), c.tag ? c.tag : "keep") << c.text;
        // The same path serves all cases; opening it for writing empties it first, so nothing of a
        // previous text remains.
        const std::string path = tempPath("noelement.xml");
        writeFile(path, c.text);
        XmlPtr f = loaded("<keep/>");
        XString p(path.c_str());
        EXPECT_EQ(f->LoadXmlFile(p), c.tag != nullptr) << c.text;
        EXPECT_EQ(tagOf(*f), c.tag ? c.tag : "keep") << c.text;
    }
}

// Shows which outputs carry a declaration, and which methods replace the buffer they are given and
// which append to it.
TEST(XmlSave, DeclarationsAndAppendingOutputs)
{
    XmlPtr x = loaded("<?xml version=\"1.0\"?><r><c>v</c></r>");
    // This handle stands on a child, not on the root, so its output has no declaration even though
    // the document has one.
    XmlPtr c(x->createFromTn(x->getTreeNode()->getChild(0)));
    XString out("junk");
    EXPECT_TRUE(c->GetXml(out));
    EXPECT_EQ(str(out).find("<?xml"), std::string::npos);
    EXPECT_NE(str(out).find("<c>v</c>"), std::string::npos);
    XString enc;
    x->get_Encoding(enc);
    // The text declared no encoding, yet the document reports utf-8 and the declaration written
    // below names it.
    EXPECT_EQ(str(enc), "utf-8");  // read default
    EXPECT_TRUE(x->GetXml(out));
    // Finding the declaration at position 0 also proves that GetXml replaced the child's XML that
    // was still in the buffer. Calling rfind with position 0 tests for a prefix.
    EXPECT_EQ(str(out).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << str(out);
    x->put_EmitXmlDecl(false);
    EXPECT_TRUE(x->GetXml(out));
    EXPECT_EQ(str(out).find("<?xml"), std::string::npos);

    StringBuffer sb("prefix");
    LogNull log;
    EXPECT_TRUE(x->getXml(true, sb, log));
    // getXml appends, so "prefix" survives, and its first argument selects the compact form. With
    // the declaration switched off above, the root follows at once.
    EXPECT_EQ(std::string(sb.getString()), "prefix<r><c>v</c></r>");
    EXPECT_TRUE(x->getXml2(sb));
    // getXml2, by contrast, discards the earlier content and writes the indented layout.
    EXPECT_EQ(std::string(sb.getString()).rfind("<r>", 0), 0u);
    EXPECT_NE(std::string(sb.getString()).find("\n"), std::string::npos);  // indented

    DataBuffer db;
    db.appendStr("AB");
    EXPECT_TRUE(x->getXmlBytes(db, log));
    std::string bytes((const char *)db.getData2(), db.getSize());
    // getXmlBytes appends as well: the two bytes already there stay in front.
    EXPECT_EQ(bytes.rfind("AB<r>", 0), 0u) << bytes;
}

// A Latin-1 document is saved as Latin-1 bytes; iconv turns them back into the text.
TEST(XmlSave, Latin1DocumentSurvivesIconv)
{
    if (!haveIconv())
        VM_SKIP(package) << "iconv missing";
    // The literal is UTF-8 although it declares iso-8859-1: text handed to loaded is already
    // decoded, and the declaration decides only how the file is saved.
    XmlPtr x = loaded("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r a=\"\xc3\xa9t\xc3\xa9\">caf\xc3\xa9 \xc3\xbc\xc3\x9f &amp; \xc2\xa9</r>");
    std::string utf8 = xmlOf(*x, false);
    std::string path = tempPath("latin1.xml");
    XString p(path.c_str());
    ASSERT_TRUE(x->SaveXml(p));
    std::string raw = xmltest::readFile(path);
    // Each accented letter takes a single byte in Latin-1: E9, FC and DF.
    EXPECT_NE(raw.find("caf\xe9 \xfc\xdf"), std::string::npos);
    // In UTF-8 these letters would begin with the byte C3, which as Latin-1 stands for a character
    // this text does not contain. Finding it would mean the text was saved unconverted.
    EXPECT_EQ(raw.find("\xc3"), std::string::npos);
    EXPECT_EQ(iconvFile("latin1", path), utf8);
    unlink(path.c_str());
}

// Characters a narrow declared encoding cannot hold are written as character references, so a
// conforming reader (python's xml.etree here) gets the whole text back.
TEST(XmlSave, UnrepresentableCharactersBecomeReferences)
{
    // The Chinese character in the attribute and those in the content lie outside Latin-1, while
    // the accented e fits.
    XmlPtr x = loaded("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r k=\"\xe4\xb8\xad\">"
                      "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80</r>");
    std::string path = tempPath("refs.xml");
    XString p(path.c_str());
    ASSERT_TRUE(x->SaveXml(p));
    std::string raw = xmltest::readFile(path);
    // What fits stays a plain byte; the rest becomes hexadecimal references. The emoji is one
    // reference to its whole code point, 1F600, not two for a UTF-16 pair.
    EXPECT_NE(raw.find("caf\xe9 &#x4E2D;&#x6587; &#x1F600;"), std::string::npos) << raw;
    // The check with an independent reader is left out where python is not installed; the byte
    // check above holds either way.
    if (access("/usr/bin/python3", X_OK) == 0) {
        // Prints the content and the attribute k, joined by a bar. Writing to the byte stream
        // keeps the locale from changing the encoding.
        std::string cmd = "/usr/bin/python3 -c \"import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot();"
                          "sys.stdout.buffer.write((r.text+'|'+r.get('k')).encode('utf-8'))\" " + path;
        FILE *pp = popen(cmd.c_str(), "r");
        ASSERT_NE(pp, nullptr);
        std::string out;
        char buf[256];
        size_t k;
        // The output may arrive in several pieces, so reading goes on until fread returns nothing.
        while ((k = fread(buf, 1, sizeof(buf), pp)) > 0)
            out.append(buf, k);
        pclose(pp);
        EXPECT_EQ(out, "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80|\xe4\xb8\xad");
    }
    unlink(path.c_str());
}

TEST(XmlSave, ByteOrderMarksAndUnknownCharsets)
{
    std::string path = tempPath("bom.xml");
    XString p(path.c_str());
    {
        XmlPtr x = loaded("<r>\xc3\xa9</r>");
        x->put_EmitBom(true);
        ASSERT_TRUE(x->SaveXml(p));
        std::string raw = xmltest::readFile(path);
        // The three bytes of the UTF-8 mark must come first, directly before the declaration.
        EXPECT_EQ(raw.rfind("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << raw;
        x->put_EmitBom(false);
        ASSERT_TRUE(x->SaveXml(p));
        // With the setting off, saving to the same path leaves no trace of the mark from the
        // longer file.
        EXPECT_EQ(xmltest::readFile(path).rfind("<?xml", 0), 0u);
    }
    {
        XmlPtr x = loaded("<?xml version=\"1.0\" encoding=\"utf-16\"?><r>\xc3\xa9</r>");
        x->put_EmitBom(true);
        ASSERT_TRUE(x->SaveXml(p));
        std::string raw = xmltest::readFile(path);
        ASSERT_GE(raw.size(), 4u);
        // FF FE marks little-endian UTF-16. Going through unsigned char matters, since a plain
        // char may be signed and would then compare as a negative number.
        EXPECT_EQ((unsigned char)raw[0], 0xFF);
        EXPECT_EQ((unsigned char)raw[1], 0xFE);
        if (haveIconv()) {
            // iconv uses the mark to pick the byte order and drops it, so its output equals the
            // text without a mark.
            EXPECT_EQ(iconvFile("utf-16", path), xmlOf(*x, false));
        }
        // And it reads back through the file loader.
        XmlPtr back = newXml();
        XString pp(path.c_str());
        EXPECT_TRUE(back->LoadXmlFile(pp));
        EXPECT_EQ(contentOf(*back), "\xc3\xa9");
    }
    {
        XmlPtr x = loaded("<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><r>\xc3\xa9</r>");
        // A charset name that is not known does not fail the save; the text is written as UTF-8,
        // here with C3 A9 for the accented letter.
        ASSERT_TRUE(x->SaveXml(p));
        std::string raw = xmltest::readFile(path);
        EXPECT_NE(raw.find("<r>\xc3\xa9</r>"), std::string::npos);
    }
    unlink(path.c_str());
    XmlPtr x = newXml();
    // The directory does not exist, so the file cannot be created and the save must report
    // failure.
    XString bad("/nonexistent-dir-vm/x.xml");
    EXPECT_FALSE(x->SaveXml(bad));
}

TEST(XmlLoad, DecodeEntities)
{
    XmlPtr x = newXml();
    // Mixes the predefined names, a decimal reference (65 is A), a hexadecimal one (42 is B) and a
    // name from HTML that XML itself does not define.
    XString in("a &amp; &lt;b&gt; &#65;&#x42; &eacute; &quot;"), out;
    EXPECT_TRUE(x->DecodeEntities(in, out));
    EXPECT_EQ(str(out), "a & <b> AB \xc3\xa9 \"");
    XString plain("nothing here"), o2;
    EXPECT_TRUE(x->DecodeEntities(plain, o2));
    EXPECT_EQ(str(o2), "nothing here");
    // Decoding works on the argument alone: the object still has the root tag of a new document.
    EXPECT_EQ(tagOf(*x), "unnamed");

    XmlPtr donor = newXml();
    // Once donor has taken the tree from x, the call on x fails, although the same text was
    // decoded before.
    EXPECT_TRUE(donor->takeXml(*x));
    EXPECT_FALSE(x->DecodeEntities(plain, o2));
}

TEST(XmlLoad, BytesInOtherEncodings)
{
    // UTF-16LE with a byte-order mark.
    std::string s = "<r>\xe9</r>";
    DataBuffer db;
    db.appendChar(0xFF);
    db.appendChar(0xFE);
    // For code points below 256 the UTF-16 unit is the Latin-1 byte followed by a zero, so E9
    // becomes E9 00. The cast keeps that byte from being taken as negative.
    for (char c : s) {
        db.appendChar((unsigned char)c);
        db.appendChar(0);
    }
    XmlPtr x = newXml();
    LogNull log;
    // There is no declaration, so the mark is what tells the loader the encoding.
    ASSERT_TRUE(x->loadXmlBytes(db, true, log));
    EXPECT_EQ(tagOf(*x), "r");
    // Content is held as UTF-8 whatever the input was, so the single unit E9 comes back as two
    // bytes.
    EXPECT_EQ(contentOf(*x), "\xc3\xa9");
}

} // namespace
