// The XML writer: the layout byte for byte, compact form, prolog pieces, CDATA splitting,
// escaping, and fixtures checked against xmllint (well-formedness and canonical form).
#include <gtest/gtest.h>

#include <string>

#include "foundation/LogBase.h"
#include "xml/TreeNode.h"
#include "XmlTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using xmltest::Doc;
using xmltest::emit;
using xmltest::parse;

namespace {

// The layout example: root r (attribute a=1, text t) with children b (x), c (empty) and d,
// which holds e (y).
TreeNode *layoutExample()
{
    // The content goes in with the root, before its children, and the expected text has it
    // directly after the start tag.
    TreeNode *r = TreeNode::createRoot2("r", "t");
    // The last number is the byte length of the value, so the string is passed with an explicit
    // size.
    r->addAttribute2("a", 1, "1", 1, false, false);
    r->setDocEncoding("utf-8");
    TreeNode::createNode2(r, "b", "x");
    TreeNode::createNode(r, "c");
    TreeNode *d = TreeNode::createNode(r, "d");
    TreeNode::createNode2(d, "e", "y");
    return r;
}

} // namespace

// Fixes the exact bytes of the three output forms, so a change of line ending, indent width or
// trailing newline shows up here.
TEST(XmlEmitter, LayoutIsByteExact)
{
    Doc r(layoutExample());
    // In the full layout lines end in CRLF and each level adds four spaces. Text follows its start
    // tag directly, so the root reads "t" and then a line break. An end tag gets its own line when
    // the element has children, as with d, but stays on the same line after plain text, as with b.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<r a=\"1\">t\r\n"
              "    <b>x</b>\r\n"
              "    <c/>\r\n"
              "    <d>\r\n"
              "        <e>y</e>\r\n"
              "    </d>\r\n"
              "</r>\r\n",
              emit(r.get()));
    // Compact form drops the layout whitespace and the final CRLF, yet the declaration still ends
    // in CRLF.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<r a=\"1\">t<b>x</b><c/><d><e>y</e></d></r>",
              emit(r.get(), true));
    // The third argument of emit leaves out the declaration.
    EXPECT_EQ("<r a=\"1\">t<b>x</b><c/><d><e>y</e></d></r>", emit(r.get(), true, true));
    // A subtree on its own starts with CRLF unless compact.
    TreeNode *d = r->getChild(2);
    // Indentation counts from the node being written: e lies two levels below the root but gets
    // four spaces, not eight.
    EXPECT_EQ("\r\n<d>\r\n    <e>y</e>\r\n</d>\r\n", emit(d));
    EXPECT_EQ("<d><e>y</e></d>", emit(d, true));
    // Read back, the text is the same again.
    Doc again(parse(emit(r.get())));
    // This holds because reading trims the CRLF and spaces that the layout put after "t"; if they
    // stayed in the content, the second text would grow.
    EXPECT_EQ(emit(r.get()), emit(again.get()));
}

// Covers nodes that have little or nothing to write: no prolog data, empty content, an empty tag
// name, and a node that is in no tree.
TEST(XmlEmitter, EmptyElementsAndTags)
{
    Doc r(TreeNode::createRoot("r"));
    // Without any pseudo-attribute the declaration still names the version.
    EXPECT_EQ("<?xml version=\"1.0\"?>\r\n<r/>\r\n", emit(r.get()));
    // Writing the version did not store it: the document still has no prolog attributes after the
    // emit.
    EXPECT_EQ(0, r->getTreeInfo()->prologAttrs().getSize());
    r->ensureDocVersion();
    TreeNode *a = TreeNode::createNode(r.get(), "a");
    // Empty content is written like no content at all, as a self-closed tag.
    a->setTnContentUtf8("");
    // An element cannot be written without a name, so an empty tag comes out as "nothing".
    TreeNode::createNode(r.get(), "");
    EXPECT_EQ("<?xml version=\"1.0\"?>\r\n<r>\r\n    <a/>\r\n    <nothing/>\r\n</r>\r\n", emit(r.get()));
    // A node that was never put in a tree has no document to write. createXML then returns false
    // and leaves the buffer untouched, and the node is deleted directly.
    TreeNode *free = TreeNode::createNewObject();
    free->setTnTag("f");
    StringBuffer out;
    EXPECT_FALSE(free->createXML(false, out, 0, 0, false));
    EXPECT_EQ(0u, out.getSize());
    delete free;
}

// Calls the building blocks of the writer one at a time on the same buffer, to show that each
// appends and what its return value means.
TEST(XmlEmitter, PiecesOnTheirOwn)
{
    Doc r(parse("<r><a k=\"v\"/><b><![CDATA[x]]></b></r>"));
    StringBuffer out("pre:");
    // True means the element is already complete: a has neither content nor children, so its tag
    // closes itself and no closeTag call may follow. Level 2 gives eight spaces.
    EXPECT_TRUE(r->getChild(0)->openTag(false, out, 2));
    // False means the element stays open, so content and an end tag are still due. In compact form
    // the level adds no spaces.
    EXPECT_FALSE(r->getChild(1)->openTag(true, out, 2));
    EXPECT_TRUE(r->getChild(1)->outputContent(out));
    // False reports that there was no content to write; nothing is added to the buffer.
    EXPECT_FALSE(r->getChild(0)->outputContent(out));
    r->getChild(1)->closeTag(false, out, 1);
    // The four spaces before the end tag come from closeTag at level 1. It indents whatever
    // precedes it, so the caller decides when that is wanted.
    EXPECT_STREQ("pre:        <a k=\"v\"/>\r\n<b><![CDATA[x]]>    </b>\r\n", out.getString());
    StringBuffer sheets;
    LogNull log;
    r->addStyleSheet("<?xml-stylesheet href=\"a\"?>", log);
    EXPECT_TRUE(r->getTreeInfo()->appendStyleInfoToString(sheets));
    EXPECT_STREQ("<?xml-stylesheet href=\"a\"?>\r\n", sheets.getString());
}

// Indentation is capped at 50 levels of four spaces, 200 in all, so very deep documents do not
// grow by ever longer runs of spaces.
TEST(XmlEmitter, IndentationStopsAtLevelFifty)
{
    Doc r(TreeNode::createRoot("l0"));
    TreeNode *n = r.get();
    // Each pass hangs the new element under the previous one, so the number in the tag is also its
    // depth.
    for (int i = 1; i <= 52; ++i)
        n = TreeNode::createNode(n, ("l" + std::to_string(i)).c_str());
    n->setTnContentUtf8("z");
    std::string x = emit(r.get(), false, true);
    // Level 49 is the last one below the cap: 49 * 4 = 196. Level 50 reaches 200, and levels 51
    // and 52 stay there.
    EXPECT_NE(std::string::npos, x.find("\r\n" + std::string(196, ' ') + "<l49>"));
    EXPECT_NE(std::string::npos, x.find("\r\n" + std::string(200, ' ') + "<l50>"));
    EXPECT_NE(std::string::npos, x.find("\r\n" + std::string(200, ' ') + "<l51>"));
    EXPECT_NE(std::string::npos, x.find("\r\n" + std::string(200, ' ') + "<l52>z</l52>\r\n"));
    // No longer run of spaces may occur anywhere, which covers the end tags too.
    EXPECT_EQ(std::string::npos, x.find(std::string(201, ' ')));
}

// The declaration is written in the fixed order version, encoding, standalone, however the input
// ordered it, and the other pieces follow in their places before the root.
TEST(XmlEmitter, PrologPieces)
{
    Doc d(parse("<?xml standalone=\"yes\" version=\"1.0\" encoding=\"utf-8\"?>"
                "<?xml-stylesheet href=\"s\"?><!DOCTYPE r><?pi x?><r/>"));
    // The document type and the processing instruction are stored with a trailing LF. The full
    // layout adds CRLF to that, hence the "\n\r\n".
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
              "<?xml-stylesheet href=\"s\"?>\r\n"
              "<!DOCTYPE r>\n\r\n"
              "<?pi x?>\n\r\n"
              "<r/>\r\n",
              emit(d.get()));
    // In compact form only the stored LF remains after these two, while the declaration and the
    // style sheet keep their CRLF.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
              "<?xml-stylesheet href=\"s\"?>\r\n"
              "<!DOCTYPE r>\n<?pi x?>\n<r/>",
              emit(d.get(), true));
    // Read again, the document type text is stored once more with a single LF.
    Doc again(parse(emit(d.get())));
    // The added CRLF must not end up in the stored text, or each round of writing and reading
    // would add a line break.
    EXPECT_STREQ("<!DOCTYPE r>\n", again->getTreeInfo()->doctypeText().getString());
    EXPECT_STREQ("<?pi x?>\n", again->getTreeInfo()->piText().getString());
}

// A CDATA section ends at the first "]]>", so content holding that sequence has to be spread over
// several sections.
TEST(XmlEmitter, CdataWithTerminatorIsSplit)
{
    Doc r(TreeNode::createRoot("r"));
    r->setCdata(true);
    r->setTnContentUtf8("a]]>b]]>]]>c");
    std::string x = emit(r.get(), true, true);
    // The cut falls between "]]" and ">": the first section holds "a]]", the next starts with
    // ">b". Neither half contains the terminator, even where two terminators stand side by side.
    EXPECT_EQ("<r><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]]]><![CDATA[>c]]></r>", x);
    Doc back(parse(x));
    // The reader joins the adjacent sections again into one content, still marked as CDATA.
    EXPECT_TRUE(back->getCdata());
    EXPECT_STREQ("a]]>b]]>]]>c", back->getContentPtr());
    TreeNode *plain = TreeNode::createNode(r.get(), "p");
    plain->setCdata(true);
    // An opening marker inside a section has no meaning in XML, so it is written as it stands.
    plain->setTnContentUtf8("x < y <![CDATA[");
    EXPECT_EQ("<p><![CDATA[x < y <![CDATA[]]></p>", emit(plain, true));
    if (xmltest::haveXmllint()) {
        std::string out;
        EXPECT_EQ(0, xmltest::xmllint("--noout", emit(r.get()), out));
    }
}

// A conforming reader turns a literal tab, LF or CR in an attribute value into a space, so these
// must be written as character references to survive.
TEST(XmlEmitter, AttributeValuesSurviveAWriteAndARead)
{
    Doc r(TreeNode::createRoot("r"));
    const char *v = "tab\there\nline\r\"q\" 'a' <&>";
    r->addAttribute2("v", 1, v, (unsigned)strlen(v), false, false);
    std::string x = emit(r.get(), true, true);
    EXPECT_EQ("<r v=\"tab&#x9;here&#xA;line&#xD;&quot;q&quot; &apos;a&apos; &lt;&amp;&gt;\"/>", x);
    Doc back(parse(x));
    EXPECT_EQ(v, xmltest::attr(back.get(), "v"));
}

// ---------------------------------------------------------------------------------------------
// Fixtures against xmllint

namespace {

// Canonical text with the whitespace that the reader drops taken out: every text run between
// two tags loses whitespace at both ends.
std::string trimTextRuns(const std::string &c14n)
{
    // For example, "<r>\n  <a> x </a>\n</r>" becomes "<r><a>x</a></r>": tags are copied unchanged
    // and only the text between them is trimmed.
    std::string out;
    size_t i = 0;
    while (i < c14n.size()) {
        size_t lt = c14n.find('<', i);
        std::string text = c14n.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
        size_t a = text.find_first_not_of(" \t\r\n");
        size_t b = text.find_last_not_of(" \t\r\n");
        // A run of nothing but whitespace has no first other character and disappears entirely.
        if (a != std::string::npos)
            out += text.substr(a, b - a + 1);
        if (lt == std::string::npos)
            break;
        size_t gt = c14n.find('>', lt);
        // A tag without an end is copied as it is, so a damaged text still shows up as a
        // difference.
        if (gt == std::string::npos) {
            out += c14n.substr(lt);
            break;
        }
        out += c14n.substr(lt, gt - lt + 1);
        i = gt + 1;
    }
    return out;
}

struct Fixture {
    const char *file;
    bool c14n;  // comment-free and without mixed content: canonical forms must agree
};

// mixed.xml is checked for well-formedness only; its whitespace next to text cannot be compared
// after trimming.
const Fixture kFixtures[] = {
    {"records.xml", true}, {"prolog.xml", true}, {"attrs.xml", true}, {"cdata.xml", true},
    {"deep.xml", true},    {"latin1.xml", true}, {"utf16.xml", true}, {"mixed.xml", false},
};

} // namespace

TEST(XmlEmitterFixtures, OutputIsWellFormedAndCanonicallyEqual)
{
    if (!xmltest::haveXmllint())
        VM_SKIP(package) << "xmllint not installed";
    for (const auto &f : kFixtures) {
        std::string path = xmltest::dataPath(f.file);
        for (int mode = 0; mode < 4; ++mode) {
            // The two low bits of mode give the four combinations: 0 neither, 1 trim, 2 compact, 3
            // both.
            bool trim = mode & 1, compact = mode & 2;
            Doc d(TreeNode::customParseFile(path.c_str(), nullptr, trim, false, false));
            ASSERT_TRUE(d.get()) << f.file;
            ASSERT_TRUE(xmltest::treeIsConsistent(d.get()));
            // The text is UTF-8 now, whatever the file was: declare it so, as a saver does.
            d->setDocEncoding("utf-8");
            std::string ours = emit(d.get(), compact);
            std::string out;
            EXPECT_EQ(0, xmltest::xmllint("--noout", ours, out)) << f.file << " mode " << mode << "\n" << ours;
            if (!f.c14n)
                continue;
            std::string canonOurs, canonInput;
            // Canonical form evens out quoting, attribute order, empty-element syntax and
            // encoding, so the remaining differences lie in the data, or in whitespace that
            // trimTextRuns removes.
            ASSERT_EQ(0, xmltest::xmllint("--c14n", ours, canonOurs)) << f.file;
            ASSERT_EQ(0, xmltest::xmllint("--c14n", xmltest::readFile(path), canonInput)) << f.file;
            EXPECT_EQ(trimTextRuns(canonInput), trimTextRuns(canonOurs)) << f.file << " mode " << mode;
        }
    }
}

// The first output may differ from the file in layout, but reading and writing it once more must
// change nothing. This needs no xmllint, so it runs everywhere.
TEST(XmlEmitterFixtures, SecondRoundIsStable)
{
    for (const auto &f : kFixtures) {
        std::string path = xmltest::dataPath(f.file);
        Doc d(TreeNode::customParseFile(path.c_str(), nullptr, true, false, false));
        ASSERT_TRUE(d.get());
        std::string first = emit(d.get());
        Doc d2(parse(first));
        std::string second = emit(d2.get());
        EXPECT_EQ(first, second) << f.file;
    }
}
