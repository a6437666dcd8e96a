// The XML reader: text and whitespace rules, CDATA, attributes and declarations, prolog
// pieces, lenient handling of malformed and truncated text, entry points, charsets and depth.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ParseEngine.h"
#include "xml/TreeNode.h"
#include "XmlTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using xmltest::Doc;
using xmltest::content;
using xmltest::parse;

TEST(XmlParserText, StoredAsWritten)
{
    Doc d(parse("<a>x &amp; y &#65; &bogus; > z</a>"));
    EXPECT_STREQ("a", d->getTag());
    EXPECT_EQ("x &amp; y &#65; &bogus; > z", content(d.get()));
    StringBuffer dec;
    d->copyDecodeContent(dec);
    EXPECT_STREQ("x & y &#65; &bogus; > z", dec.getString());
}

TEST(XmlParserText, WhitespaceRules)
{
    struct Case {
        const char *xml;
        bool trim;
        const char *rootContent;  // null: no content object
    } cases[] = {
        {"<a> x <b/> y </a>", true, "x y"},
        {"<a>x <b/> y</a>", false, "x  y"},
        {"<a>  </a>", false, "  "},
        {"<a>  </a>", true, nullptr},
        {"<a>\n  <b>t</b>\n</a>", false, nullptr},
        {"<a>x<!-- c -->y</a>", true, "x y"},
        {"<a>x<!-- c -->y</a>", false, "x y"},
        {"<a>  x\t</a>", false, "  x\t"},
        {"<a>  x\t</a>", true, "x"},
    };
    for (const auto &c : cases) {
        Doc d(parse(c.xml, c.trim));
        ASSERT_TRUE(d.get()) << c.xml;
        if (!c.rootContent) {
            EXPECT_FALSE(d->hasContent()) << c.xml << " -> [" << content(d.get()) << "]";
        } else {
            EXPECT_EQ(c.rootContent, content(d.get())) << c.xml << " trim=" << c.trim;
        }
    }
    Doc d(parse("<a>\n  <b> t </b>\n</a>", false));
    EXPECT_EQ(" t ", content(d->getChild(0)));
}

TEST(XmlParserCdata, SectionsAndFollowingText)
{
    Doc d(parse("<a><![CDATA[1<2]]>tail</a>"));
    EXPECT_EQ("1<2tail", content(d.get()));
    EXPECT_TRUE(d->getCdata());

    Doc j(parse("<a>pre <![CDATA[x]]]]><![CDATA[>y]]> kept<b/>after</a>"));
    EXPECT_EQ("prex]]>y kept after", content(j.get()));
    EXPECT_TRUE(j->getCdata());

    // Text after a section in mixed content is kept; joining the CDATA content, its
    // references (and those of the text before the section) become characters.
    Doc m(parse("<d>a<![CDATA[b]]>c<x/>d</d>"));
    EXPECT_EQ("abc d", content(m.get()));
    Doc e(parse("<d>x &amp; y<![CDATA[<z>]]> &lt;w<x/>&gt;</d>", false));
    EXPECT_EQ("x & y<z> <w >", content(e.get()));  // a space where the child stood
    EXPECT_TRUE(e->getCdata());

    // Whitespace right in front of a section is not kept; whitespace inside it is.
    Doc w(parse("<a>  <![CDATA[ sp ]]></a>", false));
    EXPECT_EQ(" sp ", content(w.get()));

    // Lower-case marker is other "!" markup, passed over.
    Doc l(parse("<a>x<![cdata[y]]>z</a>"));
    EXPECT_FALSE(l->getCdata());
}

TEST(XmlParserElements, EndTagsAndExtraRoots)
{
    Doc d(parse("<a><b>1</c><d/></a><s/>"));
    EXPECT_STREQ("a", d->getTag());
    ASSERT_EQ(2, d->getNumChildren());
    EXPECT_STREQ("b", d->getChild(0)->getTag());
    EXPECT_STREQ("d", d->getChild(1)->getTag());

    Doc two(parse("<r/><s/>"));
    EXPECT_STREQ("r", two->getTag());
    EXPECT_EQ(0, two->getNumChildren());

    Doc none(parse("just text"));
    EXPECT_STREQ("empty", none->getTag());
    EXPECT_FALSE(none->hasContentObj());

    Doc sp(parse("< x a='1'>t</x>"));
    EXPECT_STREQ("x", sp->getTag());
    EXPECT_EQ("1", xmltest::attr(sp.get(), "a"));

    Doc odd(parse("<a<b c>x</a<b>"));
    EXPECT_STREQ("ab", odd->getTag());

    // A start tag read behind "< " may begin with '!'; written back as "<!..." it would open a
    // comment, so the tag gets "A" in front and the element survives a write and a read.
    Doc bang(parse("<r>< !--x/><a>kept</a></r>"));
    ASSERT_EQ(2, bang->getNumChildren());
    EXPECT_STREQ("A!--x", bang->getChild(0)->getTag());
    Doc back(parse(xmltest::emit(bang.get())));
    ASSERT_EQ(2, back->getNumChildren());
    EXPECT_EQ("kept", content(back->getChild(1)));
}

TEST(XmlParserAttributes, ValuesAndNames)
{
    Doc d(parse("<a x=\"&#xA;&#x9;&#xD;&#xa;&#10;&lt;&amp;lt;\" y='it&apos;s \"q\"' z = \"1\" "
                "\"w\"='2' 3d=\"n\" e  />"));
    EXPECT_EQ("\n\t\r&#xa;&#10;<&lt;", xmltest::attr(d.get(), "x"));
    EXPECT_EQ("it's \"q\"", xmltest::attr(d.get(), "y"));
    EXPECT_EQ("1", xmltest::attr(d.get(), "z"));
    EXPECT_EQ("2", xmltest::attr(d.get(), "w"));
    EXPECT_EQ("n", xmltest::attr(d.get(), "A3d"));
    EXPECT_TRUE(d->hasAttribute("e"));
    EXPECT_EQ(0, d->getNumChildren());

    // An unquoted value runs to the next quote of either kind.
    Doc u(parse("<a b=c d='e'>t</a>"));
    EXPECT_EQ("c d=", xmltest::attr(u.get(), "b"));

    Doc dup(parse("<a k=\"1\" k=\"2\"/>"));
    EXPECT_EQ(2, dup->getNumAttributes());
    Doc nodup(parse("<a k=\"1\" k=\"2\"/>", true, true));
    ASSERT_EQ(1, nodup->getNumAttributes());
    EXPECT_EQ("2", xmltest::attr(nodup.get(), "k"));
    Doc lower(parse("<a Key=\"1\"/>", true, false, true));
    EXPECT_TRUE(lower->hasAttribute("key"));
}

TEST(XmlParserProlog, DeclarationPiAndDoctype)
{
    Doc d(parse("<?xml version='1.0' encoding=\"utf-8\" standalone=\"no\"?>\n"
                "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n"
                "<!DOCTYPE r [ <!ELEMENT r ANY> <!ENTITY e \"v\"> ]>\n"
                "<?pi data?>\n<!-- c -->\n<r><?inner x?><!-- c2 --></r>"));
    TreeInfo *doc = d->getTreeInfo();
    AttributeSet &p = doc->prologAttrs();
    ASSERT_EQ(3, p.getSize());
    StringBuffer n, v;
    p.getAttribute(0, n, v);
    EXPECT_STREQ("version", n.getString());
    EXPECT_STREQ("1.0", v.getString());
    p.getAttribute(1, n, v);
    EXPECT_STREQ("encoding", n.getString());
    EXPECT_STREQ("utf-8", v.getString());
    ASSERT_EQ(1, doc->styleSheets().getSize());
    EXPECT_STREQ("<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>", doc->styleSheets().strAt(0));
    EXPECT_STREQ("<!DOCTYPE r [ <!ELEMENT r ANY> <!ENTITY e \"v\"> ]>\n", doc->doctypeText().getString());
    EXPECT_STREQ("<?pi data?>\n<?inner x?>\n", doc->piText().getString());
    EXPECT_EQ(0, d->getNumChildren());
    EXPECT_FALSE(d->hasContent());

    Doc tab(parse("<?xml\tversion=\"1.0\"?><r/>"));
    EXPECT_EQ(0, tab->getTreeInfo()->prologAttrs().getSize());
    EXPECT_STREQ("<?xml\tversion=\"1.0\"?>\n", tab->getTreeInfo()->piText().getString());

    Doc ent(parse("<?xml version=\"1.0\" note=\"a&lt;b&#x9;\"?><r/>"));
    StringBuffer note;
    ent->getTreeInfo()->prologAttrs().getAttributeValue("note", note);
    // The three forms the writer uses for TAB, LF and CR read back too.
    EXPECT_STREQ("a<b\t", note.getString());
    Doc again(parse(xmltest::emit(ent.get())));
    StringBuffer note2;
    again->getTreeInfo()->prologAttrs().getAttributeValue("note", note2);
    EXPECT_STREQ("a<b\t", note2.getString());

    // "<?" without "?>": the bytes behind it are text of the open element.
    Doc open(parse("<r>a<?b c</r>"));
    EXPECT_EQ("a b c", content(open.get()));
}

TEST(XmlParserLenient, TruncatedDocumentsLoadAndLog)
{
    struct Case {
        const char *xml;
        const char *where;
        int children;
    } cases[] = {
        {"<r><a>x</a><b>y", "element content", 2},
        {"<r><a k=\"unterminated", "an attribute value", 1},
        {"<r><a>x</a><!-- open", "a comment", 1},
        {"<r><![CDATA[abc", "a CDATA section", 0},
        {"<r><a>x</a></r", "an end tag", 1},
        {"<r><a>x</a><bcd", "a start tag", 1},
        {"<r><a k='v'", "a start tag", 1},
        {"<!DOCTYPE r [ <!ELEMENT", "the document type declaration", 0},
    };
    for (const auto &c : cases) {
        xmltest::RecordingLog log;
        Doc d(parse(c.xml, true, false, false, &log));
        ASSERT_TRUE(d.get()) << c.xml;
        EXPECT_TRUE(log.has("E:XML document is truncated")) << c.xml;
        EXPECT_TRUE(log.has(std::string("D:endedInside=") + c.where)) << c.xml;
        EXPECT_EQ(c.children, d->getNumChildren()) << c.xml;
        EXPECT_TRUE(xmltest::treeIsConsistent(d.get()));
    }
    xmltest::RecordingLog log;
    Doc cd(parse("<r><![CDATA[abc", true, false, false, &log));
    EXPECT_EQ("abc", content(cd.get()));
    EXPECT_TRUE(log.has("D:openElement=r"));

    xmltest::RecordingLog quiet;
    Doc whole(parse("<r><a/></r>trailing <junk", true, false, false, &quiet));
    EXPECT_TRUE(quiet.lines.empty());
}

TEST(XmlParserEntryPoints, StringBufferFileAndEngine)
{
    StringBuffer empty;
    EXPECT_EQ(nullptr, TreeNode::customParseString(empty, nullptr, true, false, false));
    DataBuffer db;
    Doc e(TreeNode::customParseDb(db, nullptr, true, false, false));
    ASSERT_TRUE(e.get());
    EXPECT_STREQ("empty", e->getTag());

    db.appendStr("<a>1</a>");
    db.appendChar(0);
    db.appendStr("<ignored/>");
    Doc b(TreeNode::customParseDb(db, nullptr, true, false, false));
    EXPECT_EQ("1", content(b.get()));

    ParseEngine pe("<x y=\"z\"/>rest");
    Doc p(TreeNode::customParse(pe, nullptr, true, false, false));
    EXPECT_EQ("z", xmltest::attr(p.get(), "y"));
    EXPECT_EQ(10, pe.getPos());

    ParseEngine decl(" version=\"1.0\" encoding='x' ?> tail");
    AttributeSet *set = TreeNode::parsePrologLineAttr(decl, nullptr, nullptr);
    ASSERT_TRUE(set);
    EXPECT_EQ(2, set->getSize());
    delete set;
    ParseEngine nothing("?>");
    EXPECT_EQ(nullptr, TreeNode::parsePrologLineAttr(nothing, nullptr, nullptr));

    xmltest::RecordingLog log;
    EXPECT_EQ(nullptr, TreeNode::customParseFile("/nonexistent/dir/f.xml", &log, true, false, false));
    EXPECT_TRUE(log.mentions("Failed to open"));
}

namespace {

std::string utf16(const std::string &ascii, bool bigEndian, bool bom)
{
    std::string s;
    if (bom)
        s += bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (unsigned char c : ascii) {
        if (bigEndian) {
            s += '\0';
            s += (char)c;
        } else {
            s += (char)c;
            s += '\0';
        }
    }
    return s;
}

std::string utf32(const std::string &ascii, bool bigEndian)
{
    std::string s = bigEndian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
    for (unsigned char c : ascii) {
        std::string unit(4, '\0');
        unit[bigEndian ? 3 : 0] = (char)c;
        s += unit;
    }
    return s;
}

std::string writeTemp(const std::string &bytes)
{
    char path[] = "/tmp/vmxmlfileXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ((ssize_t)bytes.size(), write(fd, bytes.data(), bytes.size()));
    close(fd);
    return path;
}

} // namespace

TEST(XmlParserCharsets, FilesAndBuffersAreBroughtToUtf8)
{
    struct Case {
        std::string bytes;
        const char *label;
    } cases[] = {
        {utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"b\">t</r>", false, true), "utf-16le bom"},
        {utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"b\">t</r>", true, true), "utf-16be bom"},
        {utf16("<r a=\"b\">t</r>", false, false), "utf-16le zeros"},
        {"\xEF\xBB\xBF<r a=\"b\">t</r>", "utf-8 bom"},
        {utf32("<r a=\"b\">t</r>", false), "utf-32le bom"},
        {utf32("<r a=\"b\">t</r>", true), "utf-32be bom"},
    };
    for (const auto &c : cases) {
        std::string path = writeTemp(c.bytes);
        xmltest::RecordingLog log;
        Doc d(TreeNode::customParseFile(path.c_str(), &log, true, false, false));
        unlink(path.c_str());
        ASSERT_TRUE(d.get()) << c.label;
        EXPECT_STREQ("r", d->getTag()) << c.label;
        EXPECT_EQ("t", content(d.get())) << c.label;
        EXPECT_EQ("b", xmltest::attr(d.get(), "a")) << c.label;

        DataBuffer db;
        db.append(c.bytes.data(), (unsigned)c.bytes.size());
        Doc m(TreeNode::customParseDb(db, nullptr, true, false, false));
        EXPECT_EQ("t", content(m.get())) << c.label;
        EXPECT_EQ(c.bytes.size(), db.getSize()) << "caller's buffer unchanged";
    }
    // UTF-16 with a character beyond the BMP and one from Latin-1.
    std::string u = utf16("<r>", false, true);
    u += std::string("\xE9\x00\x3D\xD8\x00\xDE", 6);  // U+00E9, U+1F600
    u += utf16("</r>", false, false);
    DataBuffer db;
    db.append(u.data(), (unsigned)u.size());
    Doc m(TreeNode::customParseDb(db, nullptr, true, false, false));
    EXPECT_EQ("\xC3\xA9\xF0\x9F\x98\x80", content(m.get()));

    // Declared ISO-8859-1: the bytes are converted, the declaration keeps its name.
    std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"\xFC\">caf\xE9</r>";
    std::string path = writeTemp(latin);
    Doc l(TreeNode::customParseFile(path.c_str(), nullptr, true, false, false));
    unlink(path.c_str());
    ASSERT_TRUE(l.get());
    EXPECT_EQ("caf\xC3\xA9", content(l.get()));
    EXPECT_EQ("\xC3\xBC", xmltest::attr(l.get(), "n"));
    StringBuffer enc;
    bool found;
    l->getDocEncoding(enc, found);
    EXPECT_STREQ("ISO-8859-1", enc.getString());

    // A charset the converter does not know leaves the bytes as they are, with a note.
    xmltest::RecordingLog log;
    DataBuffer sj;
    sj.appendStr("<?xml version=\"1.0\" encoding=\"x-unknown-thing\"?><r>ok</r>");
    Doc k(TreeNode::customParseDb(sj, &log, true, false, false));
    EXPECT_EQ("ok", content(k.get()));
}

TEST(XmlParserDepth, DeepNestingParsesEmitsAndFrees)
{
    const int depth = 200000;
    std::string xml;
    xml.reserve(depth * 8);
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    xml += "deep";
    for (int i = 0; i < depth; ++i)
        xml += "</e>";
    Doc d(parse(xml));
    ASSERT_TRUE(d.get());
    TreeNode *n = d.get();
    int levels = 1;
    while (n->getNumChildren() == 1) {
        n = n->getChild(0);
        ++levels;
    }
    EXPECT_EQ(depth, levels);
    EXPECT_EQ("deep", content(n));
    std::string compact = xmltest::emit(d.get(), true, true);
    EXPECT_EQ(xml, compact);
    std::string indented = xmltest::emit(d.get(), false, true);
    EXPECT_GT(indented.size(), compact.size());
    Doc again(parse(indented));
    EXPECT_EQ(xml, xmltest::emit(again.get(), true, true));
    EXPECT_TRUE(xmltest::treeIsConsistent(d.get()));
    StringBuffer all;
    EXPECT_TRUE(d->getAllContent(all, ' '));
    EXPECT_EQ((unsigned)(depth - 1 + 4), all.getSize());
    // Unclosed: every level stays open and the log says so.
    xmltest::RecordingLog log;
    Doc cut(parse(xml.substr(0, depth * 3), true, false, false, &log));
    EXPECT_TRUE(log.has("E:XML document is truncated"));
}

namespace {
// Every child list agrees with the sibling links and the parent links, all the way down.
void expectLinksConsistent(TreeNode *n, std::string &tags)
{
    tags += n->getTag();
    tags += '(';
    TreeNode *prev = nullptr;
    for (int i = 0; i < n->getNumChildren(); ++i) {
        TreeNode *c = n->getChild(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getParent(), n);
        EXPECT_EQ(c->getPrevSibling(), prev) << c->getTag();
        if (prev) {
            EXPECT_EQ(prev->getNextSibling(), c) << prev->getTag();
        }
        expectLinksConsistent(c, tags);
        prev = c;
    }
    if (prev) {
        EXPECT_EQ(prev->getNextSibling(), nullptr) << prev->getTag();
    }
    tags += ')';
}
} // namespace

// The reader links each new child behind the element closed last; nesting, empty-element tags,
// end tags that name another element and text between them must all give the same lists.
TEST(XmlParserElements, SiblingLinksFollowTheChildLists)
{
    struct Case {
        const char *xml, *shape;
    } cases[] = {
        {"<r><a/><b><c/><d>t</d></b><e/></r>", "r(a()b(c()d())e())"},
        {"<r><a><b><c/></b></a><x/><y><z/></y></r>", "r(a(b(c()))x()y(z()))"},
        {"<r>t<a>u</a>v<b/>w<c></c></r>", "r(a()b()c())"},
        {"<r><a><b></a><c/></r>", "r(a(b()c()))"},  // end tags close the current element, whatever they name
        {"<r><a/><a/><a><a/></a></r>", "r(a()a()a(a()))"},
    };
    for (const auto &c : cases) {
        Doc d(parse(c.xml));
        ASSERT_TRUE(d.get()) << c.xml;
        std::string shape;
        expectLinksConsistent(d.get(), shape);
        EXPECT_EQ(shape, c.shape) << c.xml;
    }
}

// A document type declaration is one unit through its closing '>': markup inside a quoted
// entity value, quotes holding '>' or ']', comments and processing instructions in the
// internal subset do not end it early or unbalance it. The document after it is read.
TEST(XmlParserDoctype, InternalSubsetIsOneUnit)
{
    struct Case {
        const char *xml;
        const char *doctype;  // the stored declaration
    } cases[] = {
        {"<!DOCTYPE d [<!ENTITY e \"<foo/&#62;\">]><d>x</d>", "<!DOCTYPE d [<!ENTITY e \"<foo/&#62;\">]>"},
        {"<!DOCTYPE d [<!ENTITY e '>]>'>]><d>x</d>", "<!DOCTYPE d [<!ENTITY e '>]>'>]>"},
        {"<!DOCTYPE d SYSTEM \"a>b.dtd\"><d>x</d>", "<!DOCTYPE d SYSTEM \"a>b.dtd\">"},
        {"<!DOCTYPE d [<!-- a \" quote > -->\n<?pi ] > ?><!ELEMENT d (#PCDATA)>]><d>x</d>",
         "<!DOCTYPE d [<!-- a \" quote > -->\n<?pi ] > ?><!ELEMENT d (#PCDATA)>]>"},
        {"<!DOCTYPE d [<!ATTLIST d a CDATA \"<\">]>\n<d>x</d>", "<!DOCTYPE d [<!ATTLIST d a CDATA \"<\">]>"},
        // A quote that is no literal (not after whitespace) is text of the declaration.
        {"<!DOCTYPE don't>\n<d b=\"'\">x</d>", "<!DOCTYPE don't>"},
        // Still lenient: an unclosed quote falls back to counting '<' and '>', and that
        // declaration is passed over, not kept.
        {"<!DOCTYPE d [<!ENTITY e \"x>]><d>x</d>", ""},
    };
    for (const Case &c : cases) {
        Doc d(parse(c.xml));
        ASSERT_TRUE(d.get()) << c.xml;
        EXPECT_STREQ("d", d->getTag()) << c.xml;
        EXPECT_EQ("x", content(d.get())) << c.xml;
        EXPECT_EQ(*c.doctype ? std::string(c.doctype) + "\n" : std::string(), d->getTreeInfo()->doctypeText().getString())
            << c.xml;
    }
}

namespace {

std::string withoutWhitespace(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// Element by element: the same tags and children, and the same characters of decoded text in
// the same order (the reader's whitespace rules are its own).
void expectSameText(TreeNode *ours, TreeNode *ref, const std::string &where)
{
    ASSERT_STREQ(ref->getTag(), ours->getTag()) << where;
    StringBuffer a, b;
    ours->copyDecodeContent(a);
    ref->copyDecodeContent(b);
    EXPECT_EQ(withoutWhitespace(b.getString()), withoutWhitespace(a.getString())) << where << "/" << ours->getTag();
    ASSERT_EQ(ref->getNumChildren(), ours->getNumChildren()) << where << "/" << ours->getTag();
    for (int i = 0; i < ours->getNumChildren(); ++i)
        expectSameText(ours->getChild(i), ref->getChild(i), where + "/" + ours->getTag());
}

} // namespace

// Mixed content with CDATA sections, and documents with internal subsets, read as xmllint
// reads them: each fixture is compared with xmllint's own rewrite of it without CDATA
// sections (--nocdata merges each section into the text around it), read by this reader.
TEST(XmlParserCdata, MixedContentAgreesWithXmllint)
{
    if (!xmltest::haveXmllint())
        VM_SKIP(package) << "xmllint not installed";
    const char *fixtures[] = {
        "<d>a<![CDATA[b]]>c<x/>d</d>",
        "<d>x &amp; y<![CDATA[<z> & ]]> &lt;w<x>in<![CDATA[1]]>2</x>&gt;tail</d>",
        "<r><p>one <b>two</b> three<![CDATA[ four ]]>five <i>six</i><![CDATA[seven]]></p>\n  <q/>end</r>",
        "<r>\n  <s><![CDATA[a]]>\n    <t>b</t>\n    c<![CDATA[d]]>e\n  </s>\n</r>",
        "<!DOCTYPE d [<!ENTITY e \"<foo/&#62;\">]><d>x<![CDATA[y]]>z</d>",
        "<!DOCTYPE r [\n <!ELEMENT r ANY>\n <!ENTITY a '>]>'>\n <!-- ] -->\n]>\n<r>t<![CDATA[u]]>v<k>w</k></r>",
        "<?xml version=\"1.0\"?>\n<r><![CDATA[]]>after empty<e/>&quot;q&apos;</r>",
    };
    for (const char *f : fixtures) {
        std::string merged;
        ASSERT_EQ(0, xmltest::xmllint("--nocdata", f, merged)) << "xmllint refuses fixture " << f;
        ASSERT_EQ(std::string::npos, merged.find("CDATA")) << merged;
        for (bool trim : {true, false}) {
            Doc ours(parse(f, trim));
            Doc ref(parse(merged, trim));
            ASSERT_TRUE(ours.get() && ref.get());
            expectSameText(ours.get(), ref.get(), std::string(f) + (trim ? " (trim)" : ""));
        }
    }
}

// Real documents of this system that hold CDATA sections in mixed content (GSettings schemas)
// or internal subsets (iso-codes), read as xmllint reads them (see above).
TEST(XmlParserCdata, SystemFilesAgreeWithXmllint)
{
    if (!xmltest::haveXmllint())
        VM_SKIP(package) << "xmllint not installed";
    std::vector<std::string> files;
    for (const char *dir : {"/usr/share/glib-2.0/schemas", "/usr/share/xml/iso-codes"}) {
        std::string list;
        std::string cmd = std::string("grep -lE 'CDATA|<!DOCTYPE' ") + dir + "/*.xml 2>/dev/null | head -12";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            continue;
        char line[4096];
        while (fgets(line, sizeof line, p)) {
            std::string f(line);
            while (!f.empty() && (f.back() == '\n' || f.back() == '\r'))
                f.pop_back();
            if (!f.empty())
                files.push_back(f);
        }
        pclose(p);
    }
    if (files.empty())
        VM_SKIP(package) << "no GSettings schemas or iso-codes files here";
    for (const std::string &f : files) {
        std::string text = xmltest::readFile(f);
        if (text.empty())
            continue;
        std::string merged;
        if (xmltest::xmllint("--nocdata", text, merged) != 0)
            continue;  // not well-formed for xmllint: nothing to compare with
        Doc ours(parse(text, false));
        Doc ref(parse(merged, false));
        ASSERT_TRUE(ours.get() && ref.get()) << f;
        EXPECT_STRNE("empty", ours->getTag()) << f;
        expectSameText(ours.get(), ref.get(), f);
    }
}
