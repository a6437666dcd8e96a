// TreeNode: tags, stored content, attributes on nodes, child lookups, the document record,
// reference counts and tree ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/StringPair.h"
#include "foundation/XString.h"
#include "system/Psdk.h"
#include "xml/TreeNode.h"
#include "XmlTestUtil.h"

using namespace velmora;
using xmltest::Doc;

TEST(TreeNodeTag, InlineAndAllocatedTags)
{
    Doc d(TreeNode::createRoot("r"));
    TreeNode *n = d.get();
    // The longest tag kept inside the node, and one byte more.
    const char *t15 = "abcdefghijkl", *t16 = "abcdefghijklm";
    // Ties the literal to the constant: the text has 12 characters, so another kInlineTagMax stops
    // the test before the address checks lose their meaning.
    ASSERT_EQ(strlen(t15), (size_t)TreeNode::kInlineTagMax);
    ASSERT_TRUE(n->setTnTag(t15));
    EXPECT_STREQ(t15, n->getTag());
    EXPECT_TRUE(n->getTag() >= reinterpret_cast<const char *>(n) &&
                n->getTag() < reinterpret_cast<const char *>(n) + sizeof(TreeNode));
    // Thirteen characters no longer fit, so getTag() must now point outside the object.
    ASSERT_TRUE(n->setTnTag(t16));
    EXPECT_STREQ(t16, n->getTag());
    EXPECT_FALSE(n->getTag() >= reinterpret_cast<const char *>(n) &&
                 n->getTag() < reinterpret_cast<const char *>(n) + sizeof(TreeNode));
    // Setting a tag from the node's own tag text.
    ASSERT_TRUE(n->setTnTag(n->getTag()));
    EXPECT_STREQ(t16, n->getTag());
    ASSERT_TRUE(n->setTnTag("my tag<1>"));
    EXPECT_STREQ("mytag1", n->getTag());
    ASSERT_TRUE(n->setTnTag(nullptr));
    EXPECT_STREQ("", n->getTag());
    ASSERT_TRUE(n->setTnTag("ns:a-b.c_d!\xC3\xA9"));
    EXPECT_STREQ("ns:a-b.c_d!\xC3\xA9", n->getTag());
    // A leading '!' would be written as "<!": it gets "A" in front (also past the inline size).
    ASSERT_TRUE(n->setTnTag("!--"));
    EXPECT_STREQ("A!--", n->getTag());
    // The leading space goes first and the '!' behind it then stands in front, so the rule works
    // on the cleaned text: 15 characters remain and the added A makes 16.
    ASSERT_TRUE(n->setTnTag(" !abcdefghijklmn"));
    EXPECT_STREQ("A!abcdefghijklmn", n->getTag());
}

TEST(TreeNodeTag, MatchingAndEditing)
{
    Doc d(TreeNode::createRoot("ds:Signature"));
    TreeNode *n = d.get();
    // tagEquals compares the whole tag, prefix included; tagMatches also takes '*' for the prefix,
    // and its second argument set to true ignores case.
    EXPECT_TRUE(n->tagEquals("ds:Signature"));
    EXPECT_FALSE(n->tagEquals("Signature"));
    EXPECT_TRUE(n->tagMatches("*:Signature", false));
    EXPECT_TRUE(n->tagMatches("*:signature", true));
    EXPECT_FALSE(n->tagMatches("*:signature", false));
    EXPECT_TRUE(n->tagMatches("DS:SIGNATURE", true));
    EXPECT_FALSE(n->tagMatches("Signature", false));
    n->toLowercaseTag();
    EXPECT_STREQ("ds:signature", n->getTag());
    // setTnTag leaves a leading digit alone; ensureLegalTagStartChar is the step that puts the A
    // in front. It answers true as well when nothing had to change, as with "ok".
    n->setTnTag("1st");
    EXPECT_TRUE(n->ensureLegalTagStartChar());
    EXPECT_STREQ("A1st", n->getTag());
    n->setTnTag("ok");
    EXPECT_TRUE(n->ensureLegalTagStartChar());
    EXPECT_STREQ("ok", n->getTag());
    unsigned char buf[] = "a b<c>d";
    // The length 7 leaves out the terminator. Four bytes are kept, and the function has to end the
    // text itself, because buf[4] held 'c' before the call.
    EXPECT_EQ(4u, TreeNode::removeInvalidXmlTagChars(buf, 7));
    EXPECT_STREQ("abcd", reinterpret_cast<char *>(buf));
    TreeNode::createNode(n, "x");
    TreeNode::createNode(n, "y");
    TreeNode::createNode(n, "x");
    EXPECT_TRUE(n->renameChildTag("x", "z"));
    EXPECT_EQ(2, n->numChildrenHavingTag("z"));
    EXPECT_EQ(0, n->numChildrenHavingTag("x"));
}

TEST(TreeNodeContent, StoredFormAndDecoding)
{
    Doc d(TreeNode::createRoot("a"));
    TreeNode *n = d.get();
    EXPECT_FALSE(n->hasContentObj());
    // A node without a content object compares equal to null and to empty text, yet the pattern
    // "*" does not match it.
    EXPECT_TRUE(n->contentEquals(nullptr, true));
    EXPECT_TRUE(n->contentEquals("", true));
    EXPECT_FALSE(n->contentEquals("x", true));
    EXPECT_FALSE(n->contentMatches("*", true));
    ASSERT_TRUE(n->setTnContentUtf8("a<b & c"));
    EXPECT_STREQ("a&lt;b &amp; c", n->getContentPtr());
    StringBuffer out;
    n->copyDecodeContent(out);
    EXPECT_STREQ("a<b & c", out.getString());
    // Comparisons take plain text, not the stored form. True means that case matters here, the
    // reverse of the flag of tagMatches.
    EXPECT_TRUE(n->contentEquals("a<b & c", true));
    EXPECT_TRUE(n->contentEquals("A<B & C", false));
    EXPECT_TRUE(n->contentMatches("a<b*", true));
    // Text that looks like an entity is still text: its '&' is stored as &amp;, so one decoding
    // gives back the same characters that were set.
    ASSERT_TRUE(n->setTnContentUtf8("&#65; &quot;"));
    out.clear();
    n->copyDecodeContent(out);
    // Only the three encoded bytes were stored encoded: &#65; stays, &quot; decodes.
    EXPECT_STREQ("&amp;#65; &amp;quot;", n->getContentPtr());
    EXPECT_STREQ("&#65; &quot;", out.getString());
    // Just the added piece is encoded. Encoding the whole text again would turn the earlier &amp;
    // into &amp;amp;.
    ASSERT_TRUE(n->appendTnContent(" <x>"));
    EXPECT_STREQ("&amp;#65; &amp;quot; &lt;x&gt;", n->getContentPtr());
    ASSERT_TRUE(n->setTnContentUtf8(nullptr));
    EXPECT_TRUE(n->hasContentObj());
    EXPECT_FALSE(n->hasContent());
    ASSERT_TRUE(n->setTnContentN("12345", 3));
    EXPECT_EQ(123, n->getContentIntValue());
    // A null pointer and a zero count both mean nothing to add: the calls succeed and the content
    // stays 123.
    EXPECT_TRUE(n->appendTnContentN(nullptr, 4));
    EXPECT_TRUE(n->appendTnContentN("9", 0));
    EXPECT_STREQ("123", n->getContentPtr());
    ASSERT_TRUE(n->setTnContentUtf8("QUJD"));
    EXPECT_TRUE(n->contentIsBase64());
}

TEST(TreeNodeContent, CdataFlagTogglesStoredForm)
{
    Doc d(TreeNode::createRoot("a"));
    TreeNode *n = d.get();
    ASSERT_TRUE(n->setTnContentUtf8("x & y"));
    EXPECT_STREQ("x &amp; y", n->getContentPtr());
    // The flag changes the stored text too: it is decoded when the flag goes on, takes further
    // text raw, and is encoded as a whole when the flag goes off, so " <raw>" ends as &lt;raw&gt;.
    n->setCdata(true);
    EXPECT_STREQ("x & y", n->getContentPtr());
    EXPECT_TRUE(n->getCdata());
    ASSERT_TRUE(n->appendTnContent(" <raw>"));
    EXPECT_STREQ("x & y <raw>", n->getContentPtr());
    EXPECT_TRUE(n->contentEquals("x & y <raw>", true));
    n->setCdata(false);
    EXPECT_STREQ("x &amp; y &lt;raw&gt;", n->getContentPtr());
}

TEST(TreeNodeContent, CloneTransferAndAllContent)
{
    Doc d(TreeNode::createRoot("r"));
    TreeNode *r = d.get();
    TreeNode::createNode2(r, "a", "x");
    TreeNode::createNode(r, "b");
    TreeNode *c = TreeNode::createNode2(r, "c", "y");
    TreeNode::createNode2(c, "d", "z&w");
    StringBuffer all;
    // Five contents are joined with the separator: nothing for r, x, nothing for b, y, then d's
    // text, decoded. The empty ones keep their place, hence the comma in front and the double one.
    ASSERT_TRUE(r->getAllContent(all, ','));
    EXPECT_STREQ(",x,,y,z&w", all.getString());
    TreeNode *b = r->getChild(1);
    b->cloneContent(*c);
    EXPECT_STREQ("y", b->getContentPtr());
    c->setCdata(true);
    TreeNode *a = r->getChild(0);
    a->cloneContent(*r);  // r has no content: a's content goes
    EXPECT_FALSE(a->hasContentObj());
    StringBuffer moved;
    ASSERT_TRUE(b->transferTnContent_sc(moved));
    EXPECT_STREQ("y", moved.getString());
    EXPECT_FALSE(b->hasContent());
}

TEST(TreeNodeAttributes, CleaningAndLookups)
{
    Doc d(TreeNode::createRoot("r"));
    TreeNode *n = d.get();
    StringBuffer keep("unchanged");
    EXPECT_FALSE(n->getAttributeValue(0, keep));
    EXPECT_STREQ("unchanged", keep.getString());
    // Names are cleaned much as tags are: a leading digit gets A in front, a space is dropped.
    // "<>" leaves no name at all, so that attribute is skipped although the call answers true, and
    // 2 are counted.
    ASSERT_TRUE(n->addAttribute2("1st", 3, "v", 1, false, false));
    ASSERT_TRUE(n->addAttribute2("a b", 3, "w", 1, false, false));
    ASSERT_TRUE(n->addAttribute2("<>", 2, "dropped", 7, false, false));
    EXPECT_EQ(2, n->getNumAttributes());
    EXPECT_EQ("v", xmltest::attr(n, "A1st"));
    EXPECT_EQ("w", xmltest::attr(n, "ab"));
    EXPECT_TRUE(n->hasAttributeWithValue("ab", "w"));
    StringPair p("ab", "w");
    EXPECT_TRUE(n->hasAttributeWithValue(p));
    // An updated attribute ends up last: A1st stood at 0, before ab, and is found at 1 afterwards.
    ASSERT_TRUE(n->updateAttribute2("A1st", 4, "new", 3, false, false));
    StringBuffer name, value;
    ASSERT_TRUE(n->getAttributePair(1, name, value));
    EXPECT_STREQ("A1st", name.getString());
    EXPECT_STREQ("new", value.getString());
    EXPECT_TRUE(n->hasMatchingAttribute("A1ST", false, "n*"));
    EXPECT_TRUE(n->removeAttribute("ab"));
    EXPECT_EQ(1, n->getNumAttributes());

    TreeNode *c = TreeNode::createNode(n, "c");
    ASSERT_TRUE(c->copyAttributes(*n));
    EXPECT_EQ("new", xmltest::attr(c, "A1st"));
    // Copying from itself must not clear the source before reading it; the one attribute survives.
    EXPECT_TRUE(c->copyAttributes(*c));
    EXPECT_EQ(1, c->getNumAttributes());
    c->removeAllAttributes();
    EXPECT_EQ(0, c->getNumAttributes());
}

TEST(TreeNodeChildren, LookupsAndIndexes)
{
    // Children by index: a, ns:b, a, c. The two a differ in k and in content, which lets the
    // lookups below tell them apart.
    Doc d(xmltest::parse("<r><a k=\"1\">x</a><ns:b>y</ns:b><a k=\"2\">z</a><c/></r>"));
    TreeNode *r = d.get();
    ASSERT_EQ(4, r->getNumChildren());
    TreeNode *a2 = r->getChild(2);
    EXPECT_EQ(2, a2->getMyIndex());
    EXPECT_EQ(2, r->indexOf(a2));
    EXPECT_EQ(-1, r->indexOf(r));
    EXPECT_EQ(nullptr, r->getChild(4));
    EXPECT_EQ(nullptr, r->getChild(-1));
    EXPECT_EQ(r->getChild(1), r->getChild("*:b", nullptr));
    EXPECT_TRUE(r->hasChildWithTag("ns:b"));
    StringPair k2("k", "2");
    EXPECT_EQ(a2, r->getChild("a", &k2));
    EXPECT_EQ(a2, r->getChildWithAttr("a", "k", "2*"));
    // Counted from zero among the a children alone, so 1 means the second a, whose place among the
    // four children is 2.
    EXPECT_EQ(a2, r->getNthChildWithTag(1, "a"));
    EXPECT_EQ(2, r->getIndexOfNthChildWithTag(1, "a"));
    EXPECT_EQ(-1, r->getIndexOfNthChildWithTag(2, "a"));
    EXPECT_EQ(2, r->numChildrenHavingTag("a"));
    EXPECT_EQ(a2, r->getNthChildExact(0, "a", "z"));
    EXPECT_EQ(r->getChild(3), r->getNthChildExact(0, "c", nullptr));
    EXPECT_EQ(r->getChild(1), r->getNthChildWithContent(0, "y"));
    EXPECT_TRUE(r->hasChildWithContent("x"));
    EXPECT_TRUE(r->hasChildWithTagAndContent("a", "z"));
    // The prefix belongs to the tag: b does not find ns:b without "*:".
    EXPECT_FALSE(r->hasChildWithTagAndContent("b", "y"));
    EXPECT_TRUE(r->isPredecessor(a2));
    EXPECT_FALSE(a2->isPredecessor(r));
    EXPECT_FALSE(r->isPredecessor(r));
    EXPECT_EQ(0, r->getMyIndex());
    EXPECT_EQ(r, a2->getRoot());
}

TEST(TreeNodeDocument, DeclarationValues)
{
    Doc d(TreeNode::createRoot("r"));
    TreeNode *r = d.get();
    StringBuffer v;
    // Starts as true, so that the false checked below has to come from the call.
    bool found = true;
    r->getDocEncoding(v, found);
    EXPECT_FALSE(found);
    ASSERT_TRUE(r->checkSetDocEncoding("utf-8"));
    // Sets an encoding when there is none yet; this second call succeeds but utf-8 stays.
    // setDocEncoding below does replace it.
    ASSERT_TRUE(r->checkSetDocEncoding("iso-8859-1"));
    ASSERT_TRUE(r->setDocStandalone("yes"));
    r->getDocEncoding(v, found);
    EXPECT_TRUE(found);
    EXPECT_STREQ("utf-8", v.getString());
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<r/>\r\n", xmltest::emit(r));
    ASSERT_TRUE(r->setDocEncoding("windows-1252"));
    // standalone is always written last.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>\r\n<r/>\r\n",
              xmltest::emit(r));
    ASSERT_TRUE(r->setDocStandalone(nullptr));
    r->getDocStandalone(v, found);
    EXPECT_FALSE(found);
    r->setEmitBom(true);
    r->setEmitCompact(true);
    EXPECT_TRUE(r->getEmitBom());
    EXPECT_TRUE(r->getEmitCompact());

    // A node made this way belongs to no document: the setting is refused and readings answer 0,
    // false or null. No document frees it, so it is deleted by hand.
    TreeNode *free = TreeNode::createNewObject();
    EXPECT_FALSE(free->setDocEncoding("x"));
    EXPECT_FALSE(free->getEmitBom());
    EXPECT_EQ(0, free->getTreeId());
    EXPECT_EQ(nullptr, free->getRoot());
    delete free;
}

TEST(TreeNodeDocument, StyleSheets)
{
    Doc d(TreeNode::createRoot("r"));
    TreeNode *r = d.get();
    LogNull log;
    // Space around the instruction is trimmed, as the output shows, and the order of adding is
    // kept.
    ASSERT_TRUE(r->addStyleSheet("  <?xml-stylesheet type=\"t\" href=\"a\"?>\n", log));
    ASSERT_TRUE(r->addStyleSheet("<?xml-stylesheet type=\"u\" href=\"b\"?>", log));
    ASSERT_TRUE(r->addStyleSheet("<?xml-stylesheet type=\"t\" href=\"c\"?>", log));
    EXPECT_FALSE(r->addStyleSheet(nullptr, log));
    std::string x = xmltest::emit(r, false, true);
    EXPECT_EQ("<?xml-stylesheet type=\"t\" href=\"a\"?>\r\n<?xml-stylesheet type=\"u\" href=\"b\"?>\r\n"
              "<?xml-stylesheet type=\"t\" href=\"c\"?>\r\n<r/>\r\n",
              x);
    XString name("type"), value("t"), star("*");
    // Name and value must both match: the first and third sheets have type t, the second has u.
    EXPECT_EQ(2, r->removeStyleSheet(name, value, log));
    EXPECT_EQ(1, r->getTreeInfo()->styleSheets().getSize());
    EXPECT_EQ(1, r->removeStyleSheet(star, star, log));
    EXPECT_EQ(0, r->removeStyleSheet(star, star, log));
    TreeNode *free = TreeNode::createNewObject();
    // -1 tells a node without a document from a document that has no matching sheet, which gives
    // 0.
    EXPECT_EQ(-1, free->removeStyleSheet(star, star, log));
    delete free;
}

TEST(TreeNodeCounts, ReferenceCountsAndTreeIds)
{
    // Reading the next id does not use it up. The equalities below hold only while no other tree
    // is made between these lines.
    int first = TreeInfo::peekNextTreeId();
    Doc d1(TreeNode::createRoot("a"));
    Doc d2(TreeNode::createRoot("b"));
    EXPECT_GE(first, 100);
    EXPECT_EQ(first, d1->getTreeId());
    EXPECT_EQ(first + 1, d2->getTreeId());

    TreeNode *r = d1.get();
    TreeNode *c = TreeNode::createNode(r, "c");
    // Counts go up on the node and on its tree together: after one reference on c and one on r the
    // tree holds 2, the sum over r's subtree is 2 and over c's is 1.
    EXPECT_TRUE(c->incTreeRefCount());
    EXPECT_TRUE(r->incTreeRefCount());
    EXPECT_EQ(2, r->getTreeRefCount());
    EXPECT_EQ(2, r->localRefcountSum());
    EXPECT_EQ(1, c->localRefcountSum());
    EXPECT_TRUE(r->verifyRefCounts());
    EXPECT_TRUE(c->decTreeRefCount());
    EXPECT_TRUE(r->decTreeRefCount());
    unsigned before = Psdk::corruptObjectCount();
    // One release too many is refused and recorded as a corrupt object; the counts stay at 0
    // instead of going below.
    EXPECT_FALSE(r->decTreeRefCount());
    EXPECT_GT(Psdk::corruptObjectCount(), before);
    EXPECT_EQ(0, r->getNodeRefCount());
    EXPECT_EQ(0, r->getTreeRefCount());
    EXPECT_TRUE(xmltest::treeIsConsistent(r));
}

TEST(TreeNodeValidity, CopyIsEmptyAndDeadNodesRefuse)
{
    Doc d(TreeNode::createRoot2("a", "text"));
    // Copying a node takes neither tag nor content, in construction and in assignment, so two
    // nodes do not come to own one text.
    TreeNode copy(*d.get());
    EXPECT_STREQ("", copy.getTag());
    EXPECT_FALSE(copy.hasContentObj());
    copy = *d.get();
    EXPECT_STREQ("", copy.getTag());
    EXPECT_TRUE(d->checkTreeNodeValidity());
    EXPECT_STREQ("text", d->getContentPtr());
}
