// The reader's inline steps for the usual element (a child built in place with its tag copied
// in two masked words, attributes gathered and handed over without library calls, short texts
// copied in overlapping words, an end tag that matches closing the element at once) give the
// tree the general steps give: every tag length around the inline limit, every text and value
// length around the 4-, 8- and 16-byte copies, with the text's end close behind (where the
// 16-byte steps may not read) or far off, attribute names that get "A" in front, values with
// '&', more attributes than the gathering arrays first hold, and documents that hold heap
// memory besides their arena (freed as a whole without leaks). The loop that reads the usual
// content leaves every other step (joined text, CDATA, comments, instructions, long or
// unclean tags, end tags naming another element, the last bytes of the text) to the general
// steps and takes over again behind them.
#include <gtest/gtest.h>

#include <string>

#include "xml/TreeNode.h"
#include "XmlTestUtil.h"

using namespace velmora;
using xmltest::Doc;

namespace {

std::string letters(size_t n, char first = 'a')
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (char)(first + (int)(i % 26));
    return s;
}

std::string attrName(const TreeNode *n, int i)
{
    StringBuffer sb;
    EXPECT_TRUE(n->getAttributeName(i, sb));
    return sb.getString();
}

std::string attrValue(const TreeNode *n, int i)
{
    StringBuffer sb;
    EXPECT_TRUE(n->getAttributeValue(i, sb));
    return sb.getString();
}

} // namespace

TEST(XmlReaderInlinePaths, TagsTextsAndValuesOfEveryShortLength)
{
    // pad 0: the document ends right behind the last tag; 40: far off.
    for (int pad : {0, 40}) {
        for (size_t tl = 1; tl <= 17; ++tl) {
            for (size_t xl = 0; xl <= 20; ++xl) {
                const std::string tag = letters(tl), text = letters(xl, 'A'), value = letters(xl, 'k');
                const std::string xml = "<r><" + tag + ">" + text + "</" + tag + "><" + tag + " v=\"" + value +
                                        "\"/><x" + tag + "/></r>" + std::string((size_t)pad, ' ');
                for (bool trim : {false, true}) {
                    SCOPED_TRACE(xml + (trim ? " trim" : ""));
                    Doc d(xmltest::parse(xml, trim));
                    ASSERT_NE(d.get(), nullptr);
                    ASSERT_TRUE(xmltest::treeIsConsistent(d.get()));
                    ASSERT_EQ(d->getNumChildren(), 3);
                    TreeNode *a = d->getChild(0), *b = d->getChild(1), *c = d->getChild(2);
                    EXPECT_EQ(std::string(a->getTag()), tag);
                    EXPECT_EQ(xmltest::content(a), text);
                    EXPECT_EQ(a->hasContentObj(), xl > 0);
                    EXPECT_EQ(std::string(b->getTag()), tag);
                    ASSERT_EQ(b->getNumAttributes(), 1);
                    EXPECT_EQ(attrName(b, 0), "v");
                    EXPECT_EQ(attrValue(b, 0), value);
                    EXPECT_EQ(std::string(c->getTag()), "x" + tag);
                    EXPECT_EQ(a->getNextSibling(), b);
                    EXPECT_EQ(c->getPrevSibling(), b);
                }
            }
        }
    }
}

TEST(XmlReaderInlinePaths, AttributeNamesValuesAndCounts)
{
    struct Case {
        const char *xml;
        const char *names[4];
        const char *values[4];
    };
    const Case cases[] = {
        {"<r a1=\"x\" 9z=\"y\" -q='z' .d=w\"/>                ", {"a1", "A9z", "A-q", "A.d"}, {"x", "y", "z", "w"}},
        {"<r a=\"1 &amp; 2\" b=\"&lt;&gt;\" c=\"0123456789abcde&amp;\" d=\"&#xA;\"/>                ",
         {"a", "b", "c", "d"},
         {"1 & 2", "<>", "0123456789abcde&", "\n"}},
        {"<r a\"b=\"1\" c<d=\"2\" e=\"\" f/>                ", {"ab", "cd", "e", "f"}, {"1", "2", "", ""}},
        {"<r abcdefghijklmnopqrst=\"0123456789abcdefghijk\" b=\"1\"/>", {"abcdefghijklmnopqrst", "b"}, {"0123456789abcdefghijk", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        Doc d(xmltest::parse(c.xml, false));
        ASSERT_NE(d.get(), nullptr);
        int k = 0;
        while (k < 4 && c.names[k])
            ++k;
        ASSERT_EQ(d->getNumAttributes(), k);
        for (int i = 0; i < k; ++i) {
            EXPECT_EQ(attrName(d.get(), i), c.names[i]);
            EXPECT_EQ(attrValue(d.get(), i), c.values[i]);
        }
    }

    // More attributes, and more attribute text, than the gathering arrays first hold; the
    // arrays are reused by the next start tag.
    std::string xml = "<r><e";
    for (int i = 0; i < 40; ++i)
        xml += " n" + std::to_string(i) + "=\"" + letters((size_t)(i % 23)) + "\"";
    xml += "/><f g=\"h\"/></r>";
    for (bool trim : {false, true}) {
        Doc d(xmltest::parse(xml, trim));
        ASSERT_NE(d.get(), nullptr);
        TreeNode *e = d->getChild(0), *f = d->getChild(1);
        ASSERT_EQ(e->getNumAttributes(), 40);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(attrName(e, i), "n" + std::to_string(i));
            EXPECT_EQ(attrValue(e, i), letters((size_t)(i % 23)));
        }
        ASSERT_EQ(f->getNumAttributes(), 1);
        EXPECT_EQ(attrName(f, 0), "g");
        EXPECT_EQ(attrValue(f, 0), "h");
    }
}

TEST(XmlReaderInlinePaths, HeapHoldingElementsAmongArenaOnesAreFreed)
{
    // Long tags (allocated), content in two pieces (a buffer), a child list past the arena's
    // size, and attribute sets built one by one under the options, beside usual elements.
    std::string xml = "<root><averyverylongtagname a=\"1\">x<i/>y</averyverylongtagname><many>";
    for (int i = 0; i < 300; ++i)
        xml += "<c k=\"" + std::to_string(i) + "\">t</c>";
    xml += "</many><s>a<![CDATA[b]]>c</s><plain>p</plain></root>";
    for (int opt = 0; opt < 4; ++opt) {
        SCOPED_TRACE(opt);
        const long before = TreeInfo::wholeFreedCount();
        {
            Doc d(xmltest::parse(xml, (opt & 1) != 0, (opt & 2) != 0, (opt & 2) != 0));
            ASSERT_NE(d.get(), nullptr);
            ASSERT_TRUE(xmltest::treeIsConsistent(d.get()));
            ASSERT_EQ(d->getNumChildren(), 4);
            EXPECT_EQ(std::string(d->getChild(0)->getTag()), "averyverylongtagname");
            EXPECT_EQ(d->getChild(1)->getNumChildren(), 300);
            EXPECT_EQ(xmltest::attr(d->getChild(1)->getChild(299), "k"), "299");
            EXPECT_EQ(xmltest::content(d->getChild(3)), "p");
        }
        EXPECT_EQ(TreeInfo::wholeFreedCount(), before + 1);
    }
}

TEST(XmlReaderInlinePaths, ChildListsAroundTheFirstBlockStayEditable)
{
    // A parent's first child list is taken in place with four slots; lists of 1-9 children
    // (the first block, and one and two doublings) are read in order, then grow, shrink and
    // reorder through the editing steps (heap blocks replacing the arena's) and are freed
    // with the document.
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        std::string xml = "<r><p>";
        for (int i = 0; i < n; ++i)
            xml += "<c i=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "</c>";
        xml += "</p><q/></r>";
        Doc d(xmltest::parse(xml));
        ASSERT_NE(d.get(), nullptr);
        ASSERT_EQ(d->getNumChildren(), 2);
        TreeNode *p = d->getChild(0);
        ASSERT_EQ(p->getNumChildren(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(xmltest::attr(p->getChild(i), "i"), std::to_string(i));
            EXPECT_EQ(xmltest::content(p->getChild(i)), "t" + std::to_string(i));
            EXPECT_EQ(p->getChild(i)->getParent(), p);
        }
        EXPECT_EQ(d->getChild(1)->getNumChildren(), 0);
        ASSERT_NE(TreeNode::createNode2i(p, 0, "first", "f"), nullptr);
        ASSERT_NE(TreeNode::createNode2(p, "last", "l"), nullptr);
        ASSERT_TRUE(p->removeChildByIndex(1));  // the parsed c i="0"
        ASSERT_TRUE(xmltest::treeIsConsistent(d.get()));
        ASSERT_EQ(p->getNumChildren(), n + 1);
        EXPECT_EQ(std::string(p->getChild(0)->getTag()), "first");
        EXPECT_EQ(std::string(p->getChild(n)->getTag()), "last");
        if (n > 1) {
            EXPECT_EQ(xmltest::attr(p->getChild(1), "i"), "1");
        }
        StringBuffer out;
        ASSERT_TRUE(d->createXML(true, out, 0, 0, true));
        std::string want = "<r><p><first>f</first>";
        for (int i = 1; i < n; ++i)
            want += "<c i=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "</c>";
        want += "<last>l</last></p><q/></r>";
        EXPECT_EQ(std::string(out.getString()), want);
    }
}

TEST(XmlReaderInlinePaths, ContentLoopAndGeneralStepsTakeTurns)
{
    // Each document, its compact output without trimming, and with trimming. Complete
    // documents are read as they stand and with 40 spaces behind them (every tag then lies far
    // enough from the end for the quick loop); cut-off ones only as they stand.
    struct Case {
        const char *xml;
        const char *kept;
        const char *trimmed;
    };
    const Case cases[] = {
        {"<r>one <b>two</b> three <i>four</i>five</r>",
         "<r>one  three  five<b>two</b><i>four</i></r>",
         "<r>one three five<b>two</b><i>four</i></r>"},
        {"<r>\n  <a>x</a>\n  <b> y </b>\n  \n</r>",
         "<r><a>x</a><b> y </b></r>",
         "<r><a>x</a><b>y</b></r>"},
        {"<r><a>  </a><b>\t</b><c>\n<![CDATA[d]]></c></r>",
         "<r><a>  </a><b>\t</b><c><![CDATA[d]]></c></r>",
         "<r><a/><b/><c><![CDATA[d]]></c></r>"},
        {"<r>text <![CDATA[1<2]]> tail <![CDATA[more]]>\n<x/>after</r>",
         "<r><![CDATA[text 1<2 tail more\n after]]><x/></r>",
         "<r><![CDATA[text1<2 tail more after]]><x/></r>"},
        {"<r><a>x<!-- note --> y</a><?pi data?><b>z</b></r>",
         "<?pi data?>\n<r><a>x y</a><b>z</b></r>",
         "<?pi data?>\n<r><a>x y</a><b>z</b></r>"},
        {"<r><averyverylongtagname><inner>v</inner></averyverylongtagname><abcdefghijklm a=\"1\"/><s/></r>",
         "<r><averyverylongtagname><inner>v</inner></averyverylongtagname><abcdefghijklm a=\"1\"/><s/></r>",
         "<r><averyverylongtagname><inner>v</inner></averyverylongtagname><abcdefghijklm a=\"1\"/><s/></r>"},
        {"<r><a>1</b><c>2</c></r>",
         "<r><a>1</a><c>2</c></r>",
         "<r><a>1</a><c>2</c></r>"},
        {"<r>< a>sp</a><a\n k=\"v\">nl</a><a/ ><a k='&lt;&amp;'/></r>",
         "<r><a>sp</a><a k=\"v\">nl</a><a/><a k=\"&lt;&amp;\"/></r>",
         "<r><a>sp</a><a k=\"v\">nl</a><a/><a k=\"&lt;&amp;\"/></r>"},
        {"<r><p>x</p><q>y</q></r>",
         "<r><p>x</p><q>y</q></r>",
         "<r><p>x</p><q>y</q></r>"},
        {"<r><p>x</p><q>y</q>",
         "<r><p>x</p><q>y</q></r>",
         "<r><p>x</p><q>y</q></r>"},
        {"<r><p>x</p><q>y",
         "<r><p>x</p><q>y</q></r>",
         "<r><p>x</p><q>y</q></r>"},
        {"<r><p k=\"v\">x</p><q k=\"",
         "<r><p k=\"v\">x</p><q k=\"\"/></r>",
         "<r><p k=\"v\">x</p><q k=\"\"/></r>"},
        {"<r><a:b.c-d>1</a:b.c-d><_e>2</_e><fé>3</fé><g!h>4</g!h></r>",
         "<r><a:b.c-d>1</a:b.c-d><_e>2</_e><fé>3</fé><g!h>4</g!h></r>",
         "<r><a:b.c-d>1</a:b.c-d><_e>2</_e><fé>3</fé><g!h>4</g!h></r>"},
        {"<r><a>x</a>\n<b>y</b>tail\n</r>",
         "<r>tail<a>x</a><b>y</b></r>",
         "<r>tail<a>x</a><b>y</b></r>"},
    };
    for (const Case &c : cases) {
        const std::string xml = c.xml;
        const bool complete = xml.size() >= 4 && xml.compare(xml.size() - 4, 4, "</r>") == 0;
        for (int pad : {0, 40}) {
            if (pad && !complete)
                continue;
            for (bool trim : {false, true}) {
                const std::string in = xml + std::string((size_t)pad, ' ');
                SCOPED_TRACE(in + (trim ? " trim" : ""));
                Doc d(xmltest::parse(in, trim));
                ASSERT_NE(d.get(), nullptr);
                ASSERT_TRUE(xmltest::treeIsConsistent(d.get()));
                StringBuffer out;
                ASSERT_TRUE(d->createXML(true, out, 0, 0, true));
                EXPECT_EQ(std::string(out.getString()), trim ? c.trimmed : c.kept);
            }
        }
    }
}
