// The reader's quick paths for names, end tags and attribute values (16 bytes at a time,
// a word at a time) give exactly the tree of the byte-by-byte reading: names and end tags
// at and around the 16-byte and inline-tag lengths, names with bytes the cleaning drops or
// prefixes, end tags that differ from the open tag, '&' around the 16th byte of a value, and
// texts too short for the quick paths.
#include <gtest/gtest.h>

#include <string>

#include "xml/TreeNode.h"
#include "XmlTestUtil.h"

using namespace velmora;

namespace {

// Runs a table of short documents through the parser under three option sets and compares the
// emitted text with literals kept in the table. The place of an output in the array is the mode
// number, and the test derives the parse options from that same number, so the column order and
// the flags in the parse call have to change together. The byte-by-byte result exists only as
// these literals; no second reader runs beside the tested one. As the text comes from emitting the
// tree, a change in the emitter can fail a row just as one in the reader can.
struct ReaderCase {
    // The blanks behind many of the inputs keep the last tags away from the end of the text. They
    // are not always neutral: where a value is never closed, as in a="unterminated, the value runs
    // on to the end of the text and takes the blanks with it, so they stand in the expected output
    // too and both runs of blanks must have the same length.
    const char *xml;
    // Compact output read without trimming, with trimming, and with duplicate attributes
    // prevented and names lowercased.
    const char *expected[3];
};

// The outputs fix some rules that the inputs alone don't show. An end tag closes the open element
// whatever it names: in <abc>x</abcd><d/>y the d becomes a sibling of abc, and y is the root's
// text, which is emitted before the children. A leading digit stays in a tag (9a) but gets a
// letter in front in an attribute name (1a gives A1a, and a1a when lowercased). An unquoted value
// ends at a quote, not at a blank, so f=y takes in all that follows. The hex escapes are split
// into separate literals because such an escape takes up every hex digit behind it.
const ReaderCase kCases[] = {
    {"<root><abcdefghijkl>t</abcdefghijkl><z/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><abcdefghijkl>t</abcdefghijkl><z/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijkl>t</abcdefghijkl><z/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijkl>t</abcdefghijkl><z/></root>"}},
    {"<root><abcdefghijklm>t</abcdefghijklm><z/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><abcdefghijklm>t</abcdefghijklm><z/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklm>t</abcdefghijklm><z/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklm>t</abcdefghijklm><z/></root>"}},
    {"<root><abcdefghijklmno>t</abcdefghijklmno></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmno>t</abcdefghijklmno></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmno>t</abcdefghijklmno></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmno>t</abcdefghijklmno></root>"}},
    {"<root><abcdefghijklmnop>t</abcdefghijklmnop></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmnop>t</abcdefghijklmnop></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmnop>t</abcdefghijklmnop></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmnop>t</abcdefghijklmnop></root>"}},
    {"<root><abcdefghijklmnopq>t</abcdefghijklmnopq></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmnopq>t</abcdefghijklmnopq></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmnopq>t</abcdefghijklmnopq></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abcdefghijklmnopq>t</abcdefghijklmnopq></root>"}},
    {"<root><abc>x</abcd><d/>y</root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>"}},
    {"<root><abc>x</ab><d/>y</root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>"}},
    {"<root><abc>x</abc ><d/>y</root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>"}},
    {"<root><abc>x</ABC><d/>y</root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>",
      "<?xml version=\"1.0\"?>\r\n<root>y<abc>x</abc><d/></root>"}},
    {"<root><a\"b>x</a\"b><c</c></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><ab>x</ab><c c=\"\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><ab>x</ab><c c=\"\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><ab>x</ab><c c=\"\"/></root>"}},
    {"<root><9a>x</9a><-b/><.c/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><9a>x</9a><-b/><.c/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><9a>x</9a><-b/><.c/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><9a>x</9a><-b/><.c/></root>"}},
    {"<root><e 1a=\"v\" b-c='w' d\"e=\"x\" f=y g/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><e A1a=\"v\" b-c=\"w\" de=\"x\" f=\"y g/&gt;&lt;/root&gt;                    \"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e A1a=\"v\" b-c=\"w\" de=\"x\" f=\"y g/&gt;&lt;/root&gt;                    \"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a1a=\"v\" b-c=\"w\" de=\"x\" f=\"y g/&gt;&lt;/root&gt;                    \"/></root>"}},
    {"<root><e a=\"0123456789abcd&amp;\" b=\"0123456789abcde&amp;\" c=\"0123456789abcdef&amp;\"/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><e a=\"0123456789abcd&amp;\" b=\"0123456789abcde&amp;\" c=\"0123456789abcdef&amp;\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"0123456789abcd&amp;\" b=\"0123456789abcde&amp;\" c=\"0123456789abcdef&amp;\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"0123456789abcd&amp;\" b=\"0123456789abcde&amp;\" c=\"0123456789abcdef&amp;\"/></root>"}},
    {"<root><e a=\"&amp;\" b=\"x&#xA;y\" c=\"&lt;&gt;&quot;&apos;\" d=\"&unknown;\"/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><e a=\"&amp;\" b=\"x&#xA;y\" c=\"&lt;&gt;&quot;&apos;\" d=\"&amp;unknown;\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"&amp;\" b=\"x&#xA;y\" c=\"&lt;&gt;&quot;&apos;\" d=\"&amp;unknown;\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"&amp;\" b=\"x&#xA;y\" c=\"&lt;&gt;&quot;&apos;\" d=\"&amp;unknown;\"/></root>"}},
    {"<root><e abcdefghijklmnopq=\"1\" abcdefghijklmno=\"2\" a:b_c.d-e!f=\"3\"/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><e abcdefghijklmnopq=\"1\" abcdefghijklmno=\"2\" a:b_c.d-e!f=\"3\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e abcdefghijklmnopq=\"1\" abcdefghijklmno=\"2\" a:b_c.d-e!f=\"3\"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e abcdefghijklmnopq=\"1\" abcdefghijklmno=\"2\" a:b_c.d-e!f=\"3\"/></root>"}},
    {"<root><\xc3""\xa9""l\xc3""\xa9""ment attr\xc3""\xa9""=\"\xc3""\xa9""\">x</\xc3""\xa9""l\xc3""\xa9""ment></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><\xc3""\xa9""l\xc3""\xa9""ment attr\xc3""\xa9""=\"\xc3""\xa9""\">x</\xc3""\xa9""l\xc3""\xa9""ment></root>",
      "<?xml version=\"1.0\"?>\r\n<root><\xc3""\xa9""l\xc3""\xa9""ment attr\xc3""\xa9""=\"\xc3""\xa9""\">x</\xc3""\xa9""l\xc3""\xa9""ment></root>",
      "<?xml version=\"1.0\"?>\r\n<root><\xc3""\xa9""l\xc3""\xa9""ment attr\xe3""\xa9""=\"\xc3""\xa9""\">x</\xc3""\xa9""l\xc3""\xa9""ment></root>"}},
    {"<a><b>x</b></a>",
     {"<?xml version=\"1.0\"?>\r\n<a><b>x</b></a>",
      "<?xml version=\"1.0\"?>\r\n<a><b>x</b></a>",
      "<?xml version=\"1.0\"?>\r\n<a><b>x</b></a>"}},
    {"<a b=\"&amp;\"/>",
     {"<?xml version=\"1.0\"?>\r\n<a b=\"&amp;\"/>",
      "<?xml version=\"1.0\"?>\r\n<a b=\"&amp;\"/>",
      "<?xml version=\"1.0\"?>\r\n<a b=\"&amp;\"/>"}},
    {"<root><ns:tag x:y=\"1\">t</ns:tag><_u/><a.b/></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><ns:tag x:y=\"1\">t</ns:tag><_u/><a.b/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><ns:tag x:y=\"1\">t</ns:tag><_u/><a.b/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><ns:tag x:y=\"1\">t</ns:tag><_u/><a.b/></root>"}},
    {"<root>\n  <r id=\"1\" kind=\"k1\"><name>Name 1</name><value>3.01</value><note>a &amp; b</note></r>\n</root>\n",
     {"<?xml version=\"1.0\"?>\r\n<root><r id=\"1\" kind=\"k1\"><name>Name 1</name><value>3.01</value><note>a &amp; b</note></r></root>",
      "<?xml version=\"1.0\"?>\r\n<root><r id=\"1\" kind=\"k1\"><name>Name 1</name><value>3.01</value><note>a &amp; b</note></r></root>",
      "<?xml version=\"1.0\"?>\r\n<root><r id=\"1\" kind=\"k1\"><name>Name 1</name><value>3.01</value><note>a &amp; b</note></r></root>"}},
    {"<root><e\ta\n=\r\"1\"\t/><f/ ><g / ></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><e a=\"1\"/><f/><g/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"1\"/><f/><g/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"1\"/><f/><g/></root>"}},
    {"<root><e a=\"1\"b=\"2\"c='3'>t</e></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><e a=\"1\" b=\"2\" c=\"3\">t</e></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"1\" b=\"2\" c=\"3\">t</e></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"1\" b=\"2\" c=\"3\">t</e></root>"}},
    {"<root><e a=\"unterminated></e></root>                    ",
     {"<?xml version=\"1.0\"?>\r\n<root><e a=\"unterminated&gt;&lt;/e&gt;&lt;/root&gt;                    \"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"unterminated&gt;&lt;/e&gt;&lt;/root&gt;                    \"/></root>",
      "<?xml version=\"1.0\"?>\r\n<root><e a=\"unterminated&gt;&lt;/e&gt;&lt;/root&gt;                    \"/></root>"}},
    {"<root><abc>x</abc",
     {"<?xml version=\"1.0\"?>\r\n<root><abc>x</abc></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abc>x</abc></root>",
      "<?xml version=\"1.0\"?>\r\n<root><abc>x</abc></root>"}},
};

} // namespace

// A differing output is only recorded, so one run reports every failing row and mode, while a null
// root ends the whole test at that row. Each mode parses the input afresh, so no tree built under
// one option set can influence the next.
TEST(XmlReaderQuickPaths, SameTreeAsByteByByte)
{
    for (const ReaderCase &c : kCases) {
        // The mode is also the index into expected, so this bound must equal that array's size. A
        // fourth option set needs a wider array, a further string in each row and its own flag in
        // the parse call.
        for (int mode = 0; mode < 3; ++mode) {
            // Mode 0 leaves all three flags false, mode 1 sets only the trimming, and mode 2 sets
            // the last two together, without trimming. A difference seen only in mode 2 can
            // therefore come from either of its two options.
            TreeNode *root = xmltest::parse(c.xml, mode == 1, mode == 2, mode == 2);
            // This has to be a fatal check, since the lines below use root. The input is added to
            // the message because no trace scope names the row.
            ASSERT_TRUE(root != nullptr) << c.xml;
            // With false as its last argument emit writes the XML declaration and a line break
            // first, which is why each expected string starts with them; the message carries the
            // mode, as the same input is checked three times.
            EXPECT_EQ(c.expected[mode], xmltest::emit(root, true, false)) << "mode " << mode << ": " << c.xml;
            // The root is held here as a raw pointer and not in a Doc, so the document has to be
            // released by hand, through its TreeInfo and not through the node. A failed comparison
            // above doesn't skip this line; the fatal check does, but only when there is no tree
            // to free.
            VelmoraObject::deleteObject(root->getTreeInfo());
        }
    }
}
