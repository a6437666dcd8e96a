// Queries of the XML object on tags, content, attributes, children and whole subtrees.
#include <gtest/gtest.h>

#include <string>

#include "ClsXmlTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"

using namespace xmlobjtest;
using velmora::DataBuffer;

TEST(ClsXmlQuery, TagComparisonsTable)
{
    // The flags are in the order of the calls below: exact, ignoring case, then tagMatches with
    // and without case. "*:" has a meaning for tagMatches only, which is why eq and eqIc are false
    // in those rows.
    struct {
        const char *tag, *text;
        bool eq, eqIc, match, matchIc;
    } cases[] = {
        {"item", "item", true, true, true, true},
        {"item", "ITEM", false, true, false, true},
        {"item", "*:Item", false, false, false, true},
        {"ITEM", "*:Item", false, false, false, true},
        {"x:item", "*:Item", false, false, false, true},
        {"x:item", "*:item", false, false, true, true},
        {"x:item", "item", false, false, false, false},
        {"x:item", "x:item", true, true, true, true},
        {"a:b:c", "*:b:c", false, false, true, true},
        {"item", "", false, false, false, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " / " + c.text);
        XmlPtr x = newXml();
        x->put_TagUtf8(c.tag);
        EXPECT_EQ(x->tagEquals(c.text), c.eq);
        XString t(c.text);
        EXPECT_EQ(x->TagEquals(t), c.eq);
        EXPECT_EQ(x->tagEqualsIgnoreCase(c.text), c.eqIc);
        EXPECT_EQ(x->tagMatches(c.text, false), c.match);
        EXPECT_EQ(x->tagMatches(c.text, true), c.matchIc);
    }
    XmlPtr x = newXml();
    // A new object does not start with an empty tag, so null is unequal to it until the tag is
    // cleared below.
    EXPECT_FALSE(x->tagMatches(nullptr, true));
    EXPECT_FALSE(x->tagEquals(nullptr));
    x->put_TagUtf8("");
    EXPECT_TRUE(x->tagEquals(nullptr));  // null counts as ""
}

// The tag is split at the colon, and each call compares one half. The full ns:item therefore
// equals neither half, and a tag without a colon has the prefix "".
TEST(ClsXmlQuery, PrefixEquals)
{
    XmlPtr x = newXml();
    x->put_TagUtf8("ns:item");
    XString a("item"), b("ns"), c("ns:item"), e("");
    EXPECT_TRUE(x->TagUnpEquals(a));
    EXPECT_TRUE(x->TagNsEquals(b));
    EXPECT_FALSE(x->TagUnpEquals(c));
    x->put_TagUtf8("item");
    EXPECT_TRUE(x->TagNsEquals(e));
    EXPECT_TRUE(x->TagUnpEquals(a));
}

TEST(ClsXmlQuery, ContentEqualsAndMatches)
{
    XmlPtr x = loaded("<r><a>a&lt;b</a><n/><e>x</e><c><![CDATA[<&>]]></c></r>");
    XmlPtr a(x->getChild(0)), n(x->getChild(1)), e(x->getChild(2)), c(x->getChild(3));
    // The comparison uses the decoded text, so the escaped spelling from the document is not
    // equal.
    EXPECT_TRUE(a->contentEquals("a<b"));
    EXPECT_FALSE(a->contentEquals("a&lt;b"));
    EXPECT_FALSE(a->contentEquals("A<B"));
    // The last argument of ContentMatches turns case on: "A<*" fails with true and fits "a<b" with
    // false.
    XString star("*"), pat("a<*"), up("A<*");
    EXPECT_TRUE(a->ContentMatches(pat, true));
    EXPECT_FALSE(a->ContentMatches(up, true));
    EXPECT_TRUE(a->ContentMatches(up, false));
    // Never had content: equals only "", matches nothing.
    EXPECT_TRUE(n->contentEquals(""));
    EXPECT_TRUE(n->contentEquals(nullptr));
    EXPECT_FALSE(n->ContentMatches(star, true));
    // Emptied content matches '*'.
    e->put_ContentUtf8(nullptr);
    EXPECT_TRUE(e->ContentMatches(star, true));
    EXPECT_TRUE(e->contentEquals(""));
    // CDATA is compared as it is held.
    EXPECT_TRUE(c->contentEquals("<&>"));
}

// Access by position and access by name report a miss in different ways. A name asked for past the
// end succeeds with empty text, while a value asked for past the end fails.
TEST(ClsXmlQuery, AttributesTable)
{
    XmlPtr x = loaded("<r id='7x' name='Ann' id2=''/>");
    XString out;
    EXPECT_TRUE(x->GetAttributeName(1, out));
    EXPECT_EQ(str(out), "name");
    out.setFromUtf8("junk");
    EXPECT_TRUE(x->GetAttributeName(5, out));  // no such attribute: true, empty
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(x->GetAttributeName(-1, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(x->GetAttributeValue(1, out));
    EXPECT_EQ(str(out), "Ann");
    EXPECT_FALSE(x->GetAttributeValue(5, out));
    EXPECT_FALSE(x->GetAttributeValue(-1, out));
    // The leading digits count, so "7x" gives 7. Text without digits and a missing attribute both
    // give 0, so a 0 does not tell whether the attribute exists.
    EXPECT_EQ(x->GetAttributeValueInt(0), 7);
    EXPECT_EQ(x->GetAttributeValueInt(1), 0);
    EXPECT_EQ(x->GetAttributeValueInt(9), 0);

    // Blanks around the name are ignored by these four calls, but case counts. id2 shows that an
    // attribute with an empty value is still present: the result is true and the text empty.
    struct {
        const char *name;
        bool has;
        const char *value;
        int ival;
    } cases[] = {
        {"id", true, "7x", 7}, {" id ", true, "7x", 7}, {"name", true, "Ann", 0},
        {"id2", true, "", 0},  {"nosuch", false, "", 0}, {"ID", false, "", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb;
        EXPECT_EQ(x->getAttrValue(c.name, sb), c.has);
        EXPECT_EQ(std::string(sb.getString()), c.value);
        EXPECT_EQ(x->getAttrValueInt(c.name), c.ival);
        XString nm(c.name), v;
        EXPECT_EQ(x->GetAttrValue(nm, v), c.has);
        EXPECT_EQ(x->GetAttrValueInt(nm), c.ival);
    }
    XString id("id"), sp(" id"), v7("7x"), v8("7");
    EXPECT_TRUE(x->HasAttribute(id));
    EXPECT_FALSE(x->HasAttribute(sp));  // exact name
    EXPECT_TRUE(x->HasAttrWithValue(id, v7));
    EXPECT_FALSE(x->HasAttrWithValue(id, v8));
    // A null value stands for "", which is what id2 holds. An empty name, in contrast, finds
    // nothing.
    EXPECT_TRUE(x->hasAttrWithValue("id2", nullptr));
    EXPECT_FALSE(x->hasAttrWithValue("", ""));
}

TEST(ClsXmlQuery, ChildrenByTagAndPathTable)
{
    const char *doc = "<r xmlns:p='u'><list><rec>0</rec><rec>1</rec><x>y</x><rec>2</rec><rec>3</rec>"
                      "<p:rec>4</p:rec></list><list><rec>other</rec></list><solo>s</solo></r>";
    // A step before the last goes to its first match only, and the last step is counted. list|rec
    // gives 4: p:rec needs "*:", and the rec in the second list is reached through list[1]. With
    // an index in the last step the count is 1 or 0.
    struct {
        const char *path;
        bool has;
        int count;
    } cases[] = {
        {"list", true, 2},
        {"list|rec", true, 4},
        {"list|*:rec", true, 5},
        {"list|rec[3]", true, 1},
        {"list|rec[4]", false, 0},
        {"list|nosuch", false, 0},
        {"nosuch|rec", false, 0},
        {"  solo ", true, 1},
        {"list[1]|rec", true, 1},
        {"rec", false, 0},
    };
    XmlPtr x = loaded(doc);
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        XString p(c.path);
        EXPECT_EQ(x->HasChildWithTag(p), c.has);
        EXPECT_EQ(x->NumChildrenHavingTag(p), c.count);
        LogNull log;
        EXPECT_EQ(x->numChildrenHavingTagUtf8(c.path, log), c.count);
    }
    EXPECT_TRUE(x->hasChildWithTag("solo"));
    EXPECT_FALSE(x->hasChildWithTag("list|rec"));  // not a path
    EXPECT_FALSE(x->hasChildWithTag(nullptr));

    // Without an index, one fitting child among those with the tag is enough: "1" is the second
    // rec. With an index just that child is compared, so rec[1] has "1" but not "0".
    struct {
        const char *path, *content;
        bool has;
    } tc[] = {
        {"list|rec", "1", true},  {"list|rec", "9", false}, {"list|rec[1]", "1", true},
        {"list|rec[1]", "0", false}, {"list|*:rec", "4", false},  // exact tag here
        {"list|p:rec", "4", true}, {"solo", "s", true},       {"nosuch|a", "", false},
    };
    for (auto &c : tc) {
        SCOPED_TRACE(std::string(c.path) + " " + c.content);
        XString p(c.path), v(c.content);
        EXPECT_EQ(x->HasChildWithTagAndContent(p, v), c.has);
    }
    XString s("s"), no("0");
    EXPECT_TRUE(x->HasChildWithContent(s));
    EXPECT_FALSE(x->HasChildWithContent(no));  // only direct children
    // The path is trimmed, while the content must be equal including case. A missing child is not
    // the same as an empty one, so nosuch fails even for "".
    EXPECT_TRUE(x->childContentEquals(" solo ", "s"));
    EXPECT_FALSE(x->childContentEquals("solo", "S"));
    EXPECT_FALSE(x->childContentEquals("nosuch", ""));
    // rec[2] is the third rec, whose content is "2"; the x between the recs does not shift the
    // index.
    XString p("list|rec[2]"), pat("2*");
    EXPECT_TRUE(x->ChildContentMatches(p, pat, true));
    pat.setFromUtf8("3*");
    EXPECT_FALSE(x->ChildContentMatches(p, pat, true));
}

TEST(ClsXmlQuery, TagIndexTable)
{
    XmlPtr x = loaded("<r><rec/><rec/><rec/><b/><list><q/><rec/></list></r>");
    struct {
        // The index given back is the position among all children, not among those with the same
        // tag. b gives 3 although it is the only b, and list|rec gives 1 because q comes first.
        // rec[3] gives -1, even though a child 3 exists.
        const char *path;
        int index;
    } cases[] = {{"rec[2]", 2}, {"rec", 0}, {"b", 3}, {"nosuch", -1}, {"list|rec", 1}, {"rec[3]", -1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        XString p(c.path);
        EXPECT_EQ(x->TagIndex(p), c.index);
    }
}

TEST(ClsXmlQuery, ChildrenByPosition)
{
    XmlPtr x = loaded("<r><a k='1' m='2'>x&amp;y</a><b/></r>");
    int n = x->get_NumChildren();
    XString out;
    EXPECT_TRUE(x->GetChildTag(1, out));
    EXPECT_EQ(str(out), "b");
    // The leftover text shows that a failed call empties out instead of leaving old data for the
    // caller to mistake for a result.
    out.setFromUtf8("junk");
    EXPECT_FALSE(x->GetChildTag(n, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(x->GetChildTagByIndex(-1, out));
    EXPECT_STREQ(x->getChildTagPtr(0), "a");
    // The pointer forms answer an index out of range with "" rather than null, so the result can
    // be used as a string directly.
    EXPECT_STREQ(x->getChildTagPtr(7), "");
    // This form gives the text as stored, entities included. GetChildContent below decodes the
    // same child to x&y.
    EXPECT_STREQ(x->getChildContentPtr_careful(0), "x&amp;y");
    EXPECT_STREQ(x->getChildContentPtr_careful(-3), "");
    EXPECT_TRUE(x->GetChildContent(0, out));
    EXPECT_EQ(str(out), "x&y");
    EXPECT_TRUE(x->GetChildContentByIndex(1, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(x->GetChildContentByIndex(2, out));
    // getChildContentByIndex appends to the buffer, so "pre:" survives. GetChildAttributeByIndex
    // replaces what is there, so just "2" is left.
    StringBuffer sb("pre:");
    EXPECT_TRUE(x->getChildContentByIndex(0, sb));
    EXPECT_STREQ(sb.getString(), "pre:x&y");
    EXPECT_TRUE(x->GetChildAttributeByIndex(0, 1, sb));
    EXPECT_STREQ(sb.getString(), "2");
    // Three different misses: an attribute past the last, a child without attributes, and a child
    // that does not exist.
    EXPECT_FALSE(x->GetChildAttributeByIndex(0, 2, sb));
    EXPECT_FALSE(x->GetChildAttributeByIndex(1, 0, sb));
    EXPECT_FALSE(x->GetChildAttributeByIndex(5, 0, sb));
}

TEST(ClsXmlQuery, ChildAttributesAndContentByPath)
{
    XmlPtr x = loaded("<r xmlns:p='u'><p:a k='v' j='w'><b z='1'>bb</b></p:a><c>&lt;c&gt;</c></r>");
    // The buffer is replaced on success and emptied on failure, so old text does not survive a
    // miss.
    StringBuffer sb("junk");
    EXPECT_TRUE(x->getChildAttrValue("*:a", "j", sb));
    EXPECT_STREQ(sb.getString(), "w");
    EXPECT_FALSE(x->getChildAttrValue("*:a", "nosuch", sb));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_FALSE(x->getChildAttrValue(nullptr, "k", sb));
    EXPECT_FALSE(x->getChildAttrValue("c", nullptr, sb));
    // The same lookup, but with the position of the attribute in place of its name.
    EXPECT_TRUE(x->getChildAttributeValue("p:a", 0, sb));
    EXPECT_STREQ(sb.getString(), "v");
    EXPECT_FALSE(x->getChildAttributeValue("p:a", 2, sb));

    XString p("p:a|b"), a("z"), out;
    EXPECT_TRUE(x->GetChildAttrValue(p, a, out));
    EXPECT_EQ(str(out), "1");
    // b itself has no k, so the lookup fails: attributes of the parent are not considered. The
    // next path climbs to that parent and finds it.
    a.setFromUtf8("k");
    EXPECT_FALSE(x->GetChildAttrValue(p, a, out));
    p.setFromUtf8("/T/b|..");  // path language: the parent of the first b below
    EXPECT_TRUE(x->GetChildAttrValue(p, a, out));
    EXPECT_EQ(str(out), "v");

    StringBuffer c("keep ");
    // The last argument chooses between appending, which keeps "keep ", and replacing. The failed
    // call with false leaves the buffer empty.
    EXPECT_TRUE(x->getChildContentUtf8("c", c, true));
    EXPECT_STREQ(c.getString(), "keep <c>");
    EXPECT_TRUE(x->getChildContentUtf8("p:a|b", c, false));
    EXPECT_STREQ(c.getString(), "bb");
    EXPECT_FALSE(x->getChildContentUtf8("nosuch", c, false));
    EXPECT_EQ(c.getSize(), 0u);
    XString path("c"), text("x=");
    EXPECT_TRUE(x->GetChildContent(path, out));
    EXPECT_EQ(str(out), "<c>");
    EXPECT_TRUE(x->GetChildContentSb(path, text));
    EXPECT_EQ(str(text), "x=<c>");
    // Nothing is created by a read.
    path.setFromUtf8("new|child");
    EXPECT_FALSE(x->GetChildContent(path, out));
    EXPECT_EQ(x->get_NumChildren(), 2);

    // The search covers the whole subtree: b lies two levels down and is found by its bare tag,
    // without a path.
    XString tag("b");
    EXPECT_TRUE(x->TagContent(tag, out));
    EXPECT_EQ(str(out), "bb");
    tag.setFromUtf8("r");  // this node is included
    EXPECT_TRUE(x->TagContent(tag, out));
    EXPECT_EQ(str(out), "");
    tag.setFromUtf8("zz");
    EXPECT_FALSE(x->TagContent(tag, out));
}

TEST(ClsXmlQuery, AllContentAndAccumulation)
{
    XmlPtr x = loaded("<root>r<a>a</a><b>b</b></root>");
    StringBuffer sb;
    // The separator follows the content of each node in document order, and a node without content
    // still adds one. The second document shows it: r and n are empty and give two commas, then m
    // gives "1,".
    EXPECT_TRUE(x->GetAllContent(sb, '|'));
    EXPECT_STREQ(sb.getString(), "r|a|b|");
    XmlPtr y = loaded("<r><n/><m>1</m></r>");
    sb.clear();
    EXPECT_TRUE(y->GetAllContent(sb, ','));
    EXPECT_STREQ(sb.getString(), ",,1,");

    XmlPtr t = loaded("<doc>  top\ttext <skip>own   text<in>hidden</in><in2><deep>gone</deep></in2></skip>"
                      "<p>one\r\n  two</p><q> last </q></doc>",
                      false);
    // Runs of white space become one blank and the ends are trimmed. skip leaves out what lies
    // below an element with that tag but keeps the element's own text, so "own text" stays while
    // "hidden" goes. Children come before anything deeper: "hidden" and "gone" follow "last".
    // Several skip tags are joined with '|'.
    struct {
        const char *tag, *skip, *expected;
    } cases[] = {
        {"*", "skip", "top text own text one two last"},
        {"", "", "top text own text one two last hidden gone"},
        {"p", "", "one two"},
        {" p ", "", "one two"},
        {"in", "skip", ""},
        {"in", "", "hidden"},
        {"*", "skip|p", "top text own text one two last"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + "/" + c.skip);
        XString tag(c.tag), skip(c.skip), out("junk");
        EXPECT_TRUE(t->AccumulateTagContent(tag, skip, out));
        EXPECT_EQ(str(out), c.expected);
    }
    StringBuffer acc;
    // in2 lies below skip and is gone already, so naming it as well changes nothing.
    EXPECT_TRUE(t->accumulateContent(acc, "skip|in2"));
    EXPECT_STREQ(acc.getString(), "top text own text one two last");
}

TEST(ClsXmlQuery, Base64Accumulation)
{
    // "Hello, " "world" split over elements, one short piece from the external parts.
    XmlPtr x = loaded("<d><p>SGVsbG8sIA==</p><p src='ext'>0</p><p>d29ybGQ=</p><p src='ext'>5</p></d>");
    velmora::ExtPtrArray parts;
    // Set before ext is added: the test never deletes ext and leaves that to the array.
    parts.m_ownsObjects = true;
    DataBuffer *ext = new DataBuffer();
    ext->append("[x]", 3);
    parts.appendObject(ext);
    DataBuffer out;
    EXPECT_TRUE(x->accumulateBase64Content(out, &parts));
    // The length is given because the result is binary data and need not end in a zero byte.
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "Hello, [x]world");
}

TEST(ClsXmlQuery, FailedCheckGivesEmptyResults)
{
    XmlPtr x = loaded("<r a='1'><c>t</c></r>");
    XmlPtr y = newXml();
    // Leaves x without a tree, so the queries below must fall back to their own empty values: -1
    // for an index, 0 for a count, "" for a pointer and false elsewhere.
    ASSERT_TRUE(y->takeXml(*x));
    XString s("c"), out;
    EXPECT_EQ(x->TagIndex(s), -1);
    EXPECT_EQ(x->NumChildrenHavingTag(s), 0);
    EXPECT_FALSE(x->HasChildWithTag(s));
    EXPECT_FALSE(x->GetChildContent(s, out));
    EXPECT_STREQ(x->getChildTagPtr(0), "");
    EXPECT_FALSE(x->tagMatches("r", false));
    StringBuffer sb;
    EXPECT_FALSE(x->getAttributeName(0, sb));
    EXPECT_FALSE(x->GetAllContent(sb, '|'));
    XString err;
    x->get_LastErrorText(err);
    EXPECT_NE(str(err).find("m_tree is null."), std::string::npos);
}
