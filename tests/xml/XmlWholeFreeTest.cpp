// A parsed document that nobody changed is freed by whole arena chunks, after deleting one by
// one only the nodes that hold heap memory: every kind of such memory a parse can leave must
// be freed (the leak checker of the sanitizer build sees a miss), and a document that was
// changed, or gave a part of itself to another document, is freed node by node so that the
// part lives on.
#include <gtest/gtest.h>

#include <string>

#include "xml/TreeNode.h"
#include "xml/VmXml.h"
#include "xml/XmlArena.h"
#include "XmlTestUtil.h"

using namespace velmora;
using xmltest::parse;

namespace {

void freeDoc(TreeNode *root)
{
    if (root)
        VelmoraObject::deleteObject(root->getTreeInfo());
}

std::string manyChildren(int n)
{
    std::string s = "<r>";
    for (int i = 0; i < n; ++i)
        s += "<c>" + std::to_string(i) + "</c>";
    return s + "</r>";
}

// Large enough for 2 MiB chunks, with every kind of heap memory in some records.
std::string bigMixedDoc()
{
    std::string s = "<rootTagLongerThanTwelve>";
    for (int i = 0; s.size() < ((size_t)8 << 20) + 4096; ++i) {
        if (i % 1000 == 0)
            s += "<recordWithALongTag a=\"1\">one<x/>two<![CDATA[three]]></recordWithALongTag>";
        else
            s += "<rec id=\"" + std::to_string(i) + "\"><n>v" + std::to_string(i) + "</n></rec>";
    }
    return s + "</rootTagLongerThanTwelve>";
}

struct Case {
    const char *name;
    std::string xml;
    bool trim, noDup, lower;
};

} // namespace

// Documents whose parse leaves heap memory in the tree, each freed whole.
TEST(XmlWholeFree, UnchangedDocumentsWithHeapMemoryAreFreedWhole)
{
    const Case cases[] = {
        {"plain", "<r a=\"1\"><b>x</b><c/></r>", true, false, false},
        {"long tags", "<aTagLongerThanTwelveBytes><anotherLongTagName>t</anotherLongTagName></aTagLongerThanTwelveBytes>", true, false, false},
        {"content in pieces", "<r>one<b/>two<c/>three</r>", true, false, false},
        {"preserved whitespace", "<r>\n  lead  <x/>\n  tail </r>", false, false, false},
        {"cdata after text", "<r>text<![CDATA[raw <x>]]><![CDATA[more]]></r>", true, false, false},
        {"duplicate-free attributes", "<r a=\"1\" a=\"2\" b=\"3\"><c d=\"4\"/></r>", true, true, false},
        {"lower-case attributes", "<r A=\"1\" Bc=\"2\"><c D=\"4\"/></r>", true, false, true},
        {"many attributes", "<r a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\"/>", true, false, false},
        {"child list on the heap", manyChildren(300), true, false, false},
        {"truncated inside content", "<r><b>one<c/>two", true, false, false},
        {"truncated in a start tag", "<r><bLongerThanTwelveBytes a=\"1", true, false, false},
        {"no element", "just text", true, false, false},
        {"empty root", "<r/>", true, false, false},
        // A text too long for the shared chunks gets a chunk of its own, which this one fills
        // exactly (64 KiB); the text behind the child makes the content a buffer, so that
        // chunk's only object dies during the parse while the chunk is still listed.
        {"chunk emptied during the parse", "<r>" + std::string(65491, 'x') + "<c/>tail</r>", true, false, false},
        {"large", bigMixedDoc(), true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TreeNode *r = parse(c.xml, c.trim, c.noDup, c.lower);
        ASSERT_TRUE(r != nullptr);
        std::string first = xmltest::emit(r, true, false);
        long before = TreeInfo::wholeFreedCount();
        freeDoc(r);
        EXPECT_EQ(before + 1, TreeInfo::wholeFreedCount());
        // The chunks went back (or to the cache) in one piece; the next parse reads the same.
        TreeNode *again = parse(c.xml, c.trim, c.noDup, c.lower);
        ASSERT_TRUE(again != nullptr);
        EXPECT_EQ(first, xmltest::emit(again, true, false));
        freeDoc(again);
    }
}

// Each change keeps the document from being freed whole; what moved out stays readable.
TEST(XmlWholeFree, ChangedDocumentsAreFreedNodeByNode)
{
    const std::string xml = "<r><a k=\"v\">text<b>deep</b></a><c>x</c></r>";
    long whole = TreeInfo::wholeFreedCount();

    // A detached subtree with a handle on it.
    TreeNode *r = parse(xml);
    TreeNode *a = r->getChild(0);
    a->incTreeRefCount();
    ASSERT_TRUE(a->removeFromTree(false) != nullptr);
    freeDoc(r);
    EXPECT_EQ("<a k=\"v\">text<b>deep</b></a>", xmltest::emit(a, true, true));
    a->decTreeRefCount();
    freeDoc(a);

    // Nodes of two documents that traded tag, content and attributes.
    TreeNode *r1 = parse(xml), *r2 = parse("<s><t q=\"w\">other</t></s>");
    ASSERT_TRUE(r1->getChild(0)->swapNode(*r2->getChild(0)));
    freeDoc(r1);
    EXPECT_EQ("<s><a k=\"v\">text</a></s>", xmltest::emit(r2, true, true));
    freeDoc(r2);

    // A whole parsed document moved under a node of another.
    TreeNode *host = parse("<host/>"), *guest = parse(xml);
    TreeInfo *guestDoc = guest->getTreeInfo();
    ASSERT_TRUE(host->appendChildTree(guestDoc));
    VelmoraObject::deleteObject(guestDoc);
    EXPECT_EQ("<host>" + xml + "</host>", xmltest::emit(host, true, true));
    freeDoc(host);

    // Content, tags and attributes set after the parse (heap memory the parse did not list).
    TreeNode *e = parse(xml);
    ASSERT_TRUE(e->getChild(1)->setTnContentUtf8("a longer content set after the parse"));
    ASSERT_TRUE(e->getChild(1)->setTnTag("aTagLongerThanTwelveBytes"));
    ASSERT_TRUE(e->getChild(0)->addAttribute2("n", 1, "1", 1, false, false));
    ASSERT_NE(nullptr, TreeNode::createNode2(e, "added", "new"));
    freeDoc(e);

    EXPECT_EQ(whole, TreeInfo::wholeFreedCount());
}

// Loading through the public handle and deleting it is the common way: the document goes
// whole; a handle that changed it frees it node by node.
TEST(XmlWholeFree, ThroughTheHandle)
{
    long whole = TreeInfo::wholeFreedCount();
    VmXml *x = new VmXml;
    ASSERT_TRUE(x->LoadXml("<r a=\"1\"><b>x</b><c/></r>"));
    x->put_EmitCompact(true);
    ASSERT_TRUE(x->FirstChild2());
    EXPECT_STREQ("b", x->tag());
    delete x;
    EXPECT_EQ(whole + 1, TreeInfo::wholeFreedCount());

    x = new VmXml;
    ASSERT_TRUE(x->LoadXml("<r a=\"1\"><b>x</b><c/></r>"));
    x->put_Content("changed");
    delete x;
    EXPECT_EQ(whole + 1, TreeInfo::wholeFreedCount());
}
