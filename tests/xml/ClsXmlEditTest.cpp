// Editing through the XML object: new children, subtrees moved between documents, detaching
// and removing, attributes, content, pruning and style sheets.
#include <gtest/gtest.h>

#include <string>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"

using namespace xmlobjtest;

namespace {

// Starts from the root of the handle's tree rather than from its own node, so a check through any
// handle covers the whole document. A handle without a node counts as unsound.
bool sound(ClsXml &x)
{
    TreeNode *n = x.getTreeNode();
    return n && xmltest::treeIsConsistent(n->getRoot());
}

} // namespace

TEST(ClsXmlEdit, NewChildPathsTable)
{
    // Steps that already exist are walked, but the last step always adds an element: "a|b|c" on a
    // document that has that path gives a second c beside the first. A name after a comma is the
    // new tag, placed after the first sibling with the name before it; "*" puts it first, and
    // without a match it goes last. Outer blanks of a tag are dropped and an inner one becomes
    // "_".
    struct {
        const char *start;  // document
        const char *tag, *content;
        const char *body;   // compact XML afterwards
        const char *newTag; // nullptr: failure expected
    } cases[] = {
        {"<r/>", "a|b|c", "x", "<r><a><b><c>x</c></b></a></r>", "c"},
        {"<r><a><b><c>x</c></b></a></r>", "a|b|c", "y", "<r><a><b><c>x</c><c>y</c></b></a></r>", "c"},
        {"<r/>", "first name", "Jo", "<r><first_name>Jo</first_name></r>", "first_name"},
        {"<r><a/><b/></r>", "*,top", "", "<r><top/><a/><b/></r>", "top"},
        {"<r><a/><a/><b/></r>", "a,n", "", "<r><a/><n/><a/><b/></r>", "n"},
        {"<r><b/></r>", "a,n", "", "<r><b/><n/></r>", "n"},
        {"<r/>", "  t  ", "a<b", "<r><t>a&lt;b</t></r>", "t"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.tag);
        XmlPtr x = loaded(c.start);
        XString t(c.tag), v(c.content);
        XmlPtr n(x->NewChild(t, v));
        // Fatal on a mismatch, because the next checks depend on whether there is a node to look
        // at.
        ASSERT_EQ(n != nullptr, c.newTag != nullptr);
        if (n) {
            EXPECT_EQ(tagOf(*n), c.newTag);
        }
        EXPECT_EQ(bodyOf(*x), c.body);
        // Creating a nested child must not move the calling handle: it still stands on r, even
        // when the new element is three levels down.
        EXPECT_EQ(tagOf(*x), "r");
        EXPECT_TRUE(sound(*x));
    }
    // These two variants return only success, not a handle, so their result is checked through the
    // document. The second one also creates the missing step a.
    XmlPtr x = loaded("<r/>");
    XString t("n"), t2("a|i");
    EXPECT_TRUE(x->NewChildInt2(t, -42));
    XString v("v");
    EXPECT_TRUE(x->NewChild2(t2, v));
    EXPECT_EQ(bodyOf(*x), "<r><n>-42</n><a><i>v</i></a></r>");
}

TEST(ClsXmlEdit, NewChildBeforeAndAfterTable)
{
    // Out-of-range indexes are clamped. "Before" treats a negative index as 0 and anything from
    // the child count up as an append. "After" treats -1 like 0, so N lands behind a and not in
    // front of it; InsertChildTreeAfter(-1) differs and puts its node first.
    struct {
        bool before;
        int index;
        const char *order;  // tags of the children afterwards
    } cases[] = {
        {true, 0, "N a b"},  {true, 1, "a N b"},   {true, 2, "a b N"}, {true, 5, "a b N"},
        {true, -3, "N a b"}, {false, -1, "a N b"}, {false, 0, "a N b"}, {false, 1, "a b N"},
        {false, 9, "a b N"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.index));
        XmlPtr x = loaded("<r><a/><b/></r>");
        XString t("N"), v("");
        XmlPtr n(c.before ? x->NewChildBefore(c.index, t, v) : x->NewChildAfter(c.index, t, v));
        ASSERT_TRUE(n);
        // The child tags are joined with single blanks, so one string comparison checks both
        // position and count.
        std::string order;
        for (int i = 0; i < x->get_NumChildren(); ++i)
            order += std::string(i ? " " : "") + x->getChildTagPtr(i);
        EXPECT_EQ(order, c.order);
    }
    // No children: after(-1) appends.
    XmlPtr e = loaded("<r/>");
    XString t("x y"), v("1");
    XmlPtr n(e->NewChildAfter(-1, t, v));
    ASSERT_TRUE(n);
    EXPECT_EQ(bodyOf(*e), "<r><x_y>1</x_y></r>");
    // Null content is accepted here. Index 0 must put the new element ahead of x_y, which was the
    // only child.
    XmlPtr m(e->createChildAtUtf8(0, "first", nullptr));
    EXPECT_STREQ(e->getChildTagPtr(0), "first");
}

TEST(ClsXmlEdit, FindOrAddNewChild)
{
    XmlPtr x = loaded("<r><a><b>1</b></a></r>");
    XString p("a|b");
    // The whole path exists, so the existing b comes back with its content "1" and nothing is
    // added.
    XmlPtr f(x->FindOrAddNewChild(p));
    EXPECT_EQ(contentOf(*f), "1");
    EXPECT_EQ(x->get_NumChildren(), 1);
    XString q("a|c");
    // Only the missing tail is created: a is reused and c becomes its second child, so r still has
    // one child.
    XmlPtr g(x->FindOrAddNewChild(q));
    ASSERT_TRUE(g);
    EXPECT_EQ(bodyOf(*x), "<r><a><b>1</b><c/></a></r>");
}

TEST(ClsXmlEdit, AddChildTreeAcrossDocuments)
{
    XmlPtr dst = loaded("<d><x/></d>");
    XmlPtr src = loaded("<s><k>keep</k><m a='1'>moved<sub/></m></s>");
    XmlPtr m(src->getChild(1));
    XmlPtr sub(m->getChild(0));
    // The count is per document, not per node: src, m and sub are three handles into the same
    // tree.
    EXPECT_EQ(src->getTreeNode()->getTreeRefCount(), 3);
    // Moves the node instead of copying it. Handles inside the moved subtree must follow it to the
    // new document, so the counts go from 1 and 3 to 3 and 1 for dst and src.
    ASSERT_TRUE(dst->AddChildTree(*m));
    EXPECT_EQ(bodyOf(*dst), "<d><x/><m a=\"1\">moved<sub/></m></d>");
    EXPECT_EQ(bodyOf(*src), "<s><k>keep</k></s>");
    EXPECT_EQ(tagOf(*m), "m");
    EXPECT_EQ(contentOf(*m), "moved");
    // Nodes of one tree share a single tree record, so equal pointers show that the moved node was
    // re-registered with its new document.
    EXPECT_EQ(m->getTreeNode()->getTreeInfo(), dst->getTreeNode()->getTreeInfo());
    EXPECT_EQ(dst->getTreeNode()->getTreeRefCount(), 3);
    EXPECT_EQ(src->getTreeNode()->getTreeRefCount(), 1);
    EXPECT_TRUE(sound(*dst));
    EXPECT_TRUE(sound(*src));
    // Releasing the old document's last handle leaves the moved child alone.
    src.reset();
    // GetParent2 moves the handle itself to the parent. It goes from the sub element to m, which
    // also shows that the link inside the moved subtree survived.
    EXPECT_TRUE(sub->GetParent2());
    EXPECT_EQ(tagOf(*sub), "m");
    EXPECT_TRUE(sound(*dst));
}

TEST(ClsXmlEdit, AddChildTreeOfAWholeDocumentFreesItsRecord)
{
    // The other object's node is a root: its document record goes away (ASan would report
    // a leak otherwise) and the handle lives on in this document.
    XmlPtr dst = loaded("<d/>");
    XmlPtr src = loaded("<s><t/></s>");
    ASSERT_TRUE(dst->AddChildTree(*src));
    EXPECT_EQ(bodyOf(*dst), "<d><s><t/></s></d>");
    // The former root now has a parent, so the src handle can climb onto d.
    EXPECT_TRUE(src->GetParent2());
    EXPECT_EQ(tagOf(*src), "d");
    // Two handles remain on the merged document: dst, and src, which came along with its node.
    EXPECT_EQ(dst->getTreeNode()->getTreeRefCount(), 2);
}

// Hanging a node below itself or one of its descendants would close a cycle in the tree, so these
// calls must fail and leave the document unchanged.
TEST(ClsXmlEdit, AddChildTreeRefusals)
{
    XmlPtr x = loaded("<r><a><b/></a></r>");
    XmlPtr a(x->getChild(0));
    XmlPtr b(a->getChild(0));
    EXPECT_FALSE(b->AddChildTree(*a));  // own parent
    EXPECT_FALSE(b->AddChildTree(*x));  // own root
    EXPECT_FALSE(a->AddChildTree(*a));  // itself
    // A second handle on the same node shows that the refusal has to compare nodes; comparing the
    // handle objects would let this case through.
    XmlPtr a2(x->getChild(0));
    EXPECT_FALSE(a->AddChildTree(*a2));  // the same node through another handle
    EXPECT_EQ(bodyOf(*x), "<r><a><b/></a></r>");
    // After takeXml the source object has no tree. It must be refused both as the node to add and
    // as the target.
    XmlPtr emptied = newXml();
    XmlPtr taker = newXml();
    ASSERT_TRUE(taker->takeXml(*emptied));
    EXPECT_FALSE(x->AddChildTree(*emptied));
    EXPECT_FALSE(emptied->AddChildTree(*x));
    EXPECT_TRUE(sound(*x));
}

TEST(ClsXmlEdit, InsertChildTreePositions)
{
    // Negative indexes mean opposite ends here: after -1 inserts first, before -1 appends. An
    // index past the end appends as well. The row with the largest int covers the case where
    // computing index + 1 would overflow.
    struct {
        bool after;
        int index;
        const char *order;
    } cases[] = {
        {true, -1, "N a b"}, {false, -1, "a b N"}, {false, 0, "N a b"}, {true, 0, "a N b"},
        {false, 1, "a N b"}, {true, 1, "a b N"},   {false, 7, "a b N"}, {true, 2147483647, "a b N"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.after) + " " + std::to_string(c.index));
        XmlPtr x = loaded("<r><a/><b/></r>");
        XmlPtr o = loaded("<N/>");
        ASSERT_TRUE(c.after ? x->InsertChildTreeAfter(c.index, *o) : x->InsertChildTreeBefore(c.index, *o));
        std::string order;
        for (int i = 0; i < x->get_NumChildren(); ++i)
            order += std::string(i ? " " : "") + x->getChildTagPtr(i);
        EXPECT_EQ(order, c.order);
        EXPECT_TRUE(sound(*x));
    }
}

TEST(ClsXmlEdit, ExtractChildByIndex)
{
    XmlPtr x = loaded("<r><a><in/></a><b/></r>");
    // The temporary XString lives until the end of the full expression, which is long enough for
    // the call. The handle on the inner element is taken before the extraction, to see whether it
    // follows.
    XmlPtr inner(x->FindChild(*std::make_unique<XString>("a|in")));
    XmlPtr a(x->ExtractChildByIndex(0));
    ASSERT_TRUE(a);
    EXPECT_EQ(tagOf(*a), "a");
    EXPECT_FALSE(a->GetParent2());
    EXPECT_EQ(x->get_NumChildren(), 1);
    // The extracted subtree becomes a document with its own record, so neither handle count
    // includes the other document's handles.
    EXPECT_NE(a->getTreeNode()->getTreeInfo(), x->getTreeNode()->getTreeInfo());
    EXPECT_EQ(a->getTreeNode()->getTreeRefCount(), 2);  // a and inner
    EXPECT_EQ(x->getTreeNode()->getTreeRefCount(), 1);
    EXPECT_TRUE(inner->GetParent2());
    EXPECT_EQ(tagOf(*inner), "a");
    // An index outside the children gives null and changes nothing; one child was left at this
    // point.
    EXPECT_EQ(x->ExtractChildByIndex(5), nullptr);
    EXPECT_EQ(x->ExtractChildByIndex(-1), nullptr);
    EXPECT_TRUE(sound(*x));
    EXPECT_TRUE(sound(*a));
}

TEST(ClsXmlEdit, ExtractChildByNameTable)
{
    const char *doc = "<r><rec id='1'>one</rec><rec id='A2'>two</rec><g><rec id='A3'>three</rec></g>"
                      "<list><rec id='x'>l0</rec><rec>l1</rec></list></r>";
    // The root has four children: two rec, g and list. childrenLeft is 3 only when a direct child
    // was taken; "A3" sits inside g, so the root keeps 4. The value may hold a wildcard: "A*"
    // skips id 1 and takes A2. With an indexed last step the attribute only has to be present:
    // rec[0] has an id and is taken although "zz" doesn't match, while rec[1] has none and gives
    // null.
    struct {
        const char *path, *attr, *value, *content;
        int childrenLeft;  // of the root afterwards
    } cases[] = {
        {"rec", "", "", "one", 3},
        {"rec", "id", "A*", "two", 3},
        {" rec ", " id ", "A3", "three", 4},  // the reached node's whole subtree is searched
        {"g|rec", "id", "A3", "three", 4},
        {"list|rec[1]", "", "", "l1", 4},
        {"list|rec[1]", "id", "", nullptr, 4},
        {"list|rec[0]", "id", "zz", "l0", 4},  // without a last step only the name counts
        {"nosuch|rec", "", "", nullptr, 4},
        {"rec", "id", "B*", nullptr, 4},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + "/" + c.attr + "/" + c.value);
        XmlPtr x = loaded(doc);
        XString p(c.path), a(c.attr), v(c.value);
        XmlPtr e(x->ExtractChildByName(p, a, v));
        // Null content in a row stands for "nothing found", so one column drives both the null
        // check and the content check.
        EXPECT_EQ(e != nullptr, c.content != nullptr);
        if (e) {
            EXPECT_EQ(contentOf(*e), c.content);
            // The result has to be the root of its own document, with no link left to the old
            // parent.
            EXPECT_FALSE(e->GetParent2());
            EXPECT_TRUE(sound(*e));
        }
        EXPECT_EQ(x->get_NumChildren(), c.childrenLeft);
        EXPECT_TRUE(sound(*x));
    }
}

TEST(ClsXmlEdit, ExtractingThisNodeMovesTheHandleWithIt)
{
    // An empty path chooses this node itself; the old document keeps its other handle.
    XmlPtr root = loaded("<r><a k='1'/></r>");
    XmlPtr a(root->getChild(0));
    XString p(""), k("k"), v("");
    // The node has the attribute k, which is enough here even though its value is "1" and the
    // value passed is empty. Afterwards e and a stand on the same node in the new document, hence
    // a count of 2, and root alone keeps the old one.
    XmlPtr e(a->ExtractChildByName(p, k, v));
    ASSERT_TRUE(e);
    EXPECT_EQ(root->get_NumChildren(), 0);
    EXPECT_EQ(e->getTreeNode(), a->getTreeNode());
    EXPECT_EQ(a->getTreeNode()->getTreeRefCount(), 2);
    // The only handle of a document leaves it through '..': the old document is freed.
    XmlPtr solo = loaded("<r><a><b/></a></r>");
    // findChild2 moves solo itself down to b, so no handle stays behind on the root.
    ASSERT_TRUE(solo->findChild2("a|b"));
    // The path climbs from b to a to r and then comes back down, so it ends on the very node the
    // calling handle stands on.
    XString up("..|..|a|b"), none("");
    XmlPtr b2(solo->ExtractChildByName(up, none, none));
    ASSERT_TRUE(b2);
    EXPECT_EQ(tagOf(*b2), "b");
    // solo left with the node and b2 was created for it, so the new document has two handles.
    EXPECT_EQ(solo->getTreeNode()->getTreeRefCount(), 2);
    EXPECT_TRUE(sound(*solo));
}

TEST(ClsXmlEdit, RemoveFromTree)
{
    XmlPtr x = loaded("<r><a><b/></a><c/></r>");
    XmlPtr a(x->getChild(0));
    // The node is detached, not destroyed: a stays valid and now heads a document that still holds
    // b.
    a->RemoveFromTree();
    EXPECT_EQ(bodyOf(*x), "<r><c/></r>");
    EXPECT_EQ(bodyOf(*a), "<a><b/></a>");
    EXPECT_FALSE(a->GetParent2());
    x->RemoveFromTree();  // a root: nothing
    EXPECT_EQ(bodyOf(*x), "<r><c/></r>");
    // The last handle leaves its document: that document is freed (ASan checks).
    XmlPtr y = loaded("<r><a/></r>");
    // This moves the only handle from r to a, so removing a leaves nothing that refers to the old
    // document.
    ASSERT_TRUE(y->FirstChild2());
    y->RemoveFromTree();
    EXPECT_EQ(bodyOf(*y), "<a/>");
    EXPECT_TRUE(sound(*y));
}

TEST(ClsXmlEdit, RemoveChildTable)
{
    const char *doc = "<r xmlns:p='u'><a/><p:a/><b><c/><c/><d/></b><a/></r>";
    // A plain tag removes each matching direct child: "a" takes both a elements but not p:a, while
    // "*:a" takes all three. An index narrows this to one element, so c[1] removes only the second
    // c. A message is logged when a step or an index leads nowhere; a last tag that matches no
    // child, such as "zz", is silent.
    struct {
        const char *path;
        const char *body;
        bool logged;
    } cases[] = {
        {"a", "<r xmlns:p=\"u\"><p:a/><b><c/><c/><d/></b></r>", false},
        {"*:a", "<r xmlns:p=\"u\"><b><c/><c/><d/></b></r>", false},
        {"b|c", "<r xmlns:p=\"u\"><a/><p:a/><b><d/></b><a/></r>", false},
        {"b|c[1]", "<r xmlns:p=\"u\"><a/><p:a/><b><c/><d/></b><a/></r>", false},
        {"nosuch|c", "<r xmlns:p=\"u\"><a/><p:a/><b><c/><c/><d/></b><a/></r>", true},
        {"b[3]", "<r xmlns:p=\"u\"><a/><p:a/><b><c/><c/><d/></b><a/></r>", true},
        {"zz", "<r xmlns:p=\"u\"><a/><p:a/><b><c/><c/><d/></b><a/></r>", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        XmlPtr x = loaded(doc);
        XString p(c.path);
        x->RemoveChild(p);
        EXPECT_EQ(bodyOf(*x), c.body);
        XString err;
        x->get_LastErrorText(err);
        // Both sides are booleans: the message has to appear in the rows marked as logged and be
        // absent in the others.
        EXPECT_EQ(str(err).find("No element found at tagPath") != std::string::npos, c.logged);
        EXPECT_TRUE(sound(*x));
    }
    // A handle inside a removed child keeps it alive as a document of its own.
    XmlPtr x = loaded(doc);
    XmlPtr d(x->FindChild(*std::make_unique<XString>("b|d")));
    XString p("b");
    x->RemoveChild(p);
    // d climbs from its own element to b, which is now a root, so the next line can print all that
    // was kept alive.
    EXPECT_TRUE(d->GetParent2());
    EXPECT_EQ(bodyOf(*d), "<b><c/><c/><d/></b>");
    EXPECT_TRUE(sound(*d));
}

TEST(ClsXmlEdit, RemoveChildAboveThisHandle)
{
    // The only handle of a document removes its own ancestor (".." steps): it keeps the
    // removed subtree, and the document left without handles is freed (ASan checks).
    struct {
        const char *path;
        const char *kept;  // the XML this handle's document holds afterwards
    } cases[] = {
        {"..|..|a", "<a><b/></a>"},   // children tagged a of the root
        {"..", "<a><b/></a>"},        // a one-step path is a tag, not ".."; nothing found
        {"..|..|[0]", "<a><b/></a>"}, // the root's first child itself
        {"", "<b/>"},                 // this node itself
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        XmlPtr x = loaded("<r><a><b/></a><z/></r>");
        // Puts the single handle on b, two levels down, so that each ".." step in the paths climbs
        // above it.
        ASSERT_TRUE(x->findChild2("a|b"));
        XString p(c.path);
        x->RemoveChild(p);
        XmlPtr top(x->GetRoot());
        // The one-step path matches no child tag, so the complete document is expected here.
        if (std::string(c.path) == "..") {
            EXPECT_EQ(bodyOf(*top), "<r><a><b/></a><z/></r>");
        } else {
            EXPECT_EQ(bodyOf(*top), c.kept);
        }
        EXPECT_TRUE(sound(*x));
        // GetRoot returned a separate handle, so x must still be on b, whichever tree b now
        // belongs to.
        EXPECT_EQ(tagOf(*x), "b");
    }
}

TEST(ClsXmlEdit, RemoveByIndexContentAndAll)
{
    XmlPtr x = loaded("<r><a>1</a><b>2</b><c>1</c><d>a&lt;</d></r>");
    x->RemoveChildByIndex(1);
    // Indexes past the end and below zero are ignored without touching the children.
    x->RemoveChildByIndex(9);
    x->RemoveChildByIndex(-1);
    EXPECT_EQ(bodyOf(*x), "<r><a>1</a><c>1</c><d>a&lt;</d></r>");
    XString one("1"), lt("a<");
    // Removes each child whose content matches, not just the first: a and c both hold "1".
    x->RemoveChildWithContent(one);
    EXPECT_EQ(bodyOf(*x), "<r><d>a&lt;</d></r>");
    // The comparison uses decoded text: the argument "a<" matches content written as "a&lt;" in
    // the document.
    x->RemoveChildWithContent(lt);
    EXPECT_EQ(x->get_NumChildren(), 0);
    XmlPtr y = loaded("<r><a/><p:a xmlns:p='u'/><b/></r>");
    y->removeChild("*:a");
    EXPECT_EQ(bodyOf(*y), "<r><b/></r>");
    y->RemoveAllChildren();
    EXPECT_EQ(bodyOf(*y), "<r/>");
}

TEST(ClsXmlEdit, AttributesTable)
{
    // The steps build on each other, as they all act on one element, so their order matters.
    // Adding never replaces, which gives two k attributes; updating leaves one, at the end of the
    // list. Adding a number takes a missing attribute as 0: n becomes 5, then 10, and k goes from
    // 4 to -2. Names are cleaned first: "2nd" gets a leading A, and blanks, quotes and "=" are
    // dropped, so a name can't smuggle in a second attribute.
    struct {
        const char *op;  // a add, u update, o add-or-update, r remove, t add-to
        const char *name, *value;
        const char *attrs;  // the element afterwards
    } steps[] = {
        {"a", "2nd", "v", "<e A2nd=\"v\"/>"},
        {"a", " k ", "1", "<e A2nd=\"v\" k=\"1\"/>"},
        {"a", "k", "2", "<e A2nd=\"v\" k=\"1\" k=\"2\"/>"},
        {"u", "A2nd", "w", "<e k=\"1\" k=\"2\" A2nd=\"w\"/>"},
        {"u", "k", "3", "<e A2nd=\"w\" k=\"3\"/>"},
        {"o", "k", "4", "<e A2nd=\"w\" k=\"4\"/>"},
        {"o", "new", "n", "<e A2nd=\"w\" k=\"4\" new=\"n\"/>"},
        {"t", "n", "5", "<e A2nd=\"w\" k=\"4\" new=\"n\" n=\"5\"/>"},
        {"t", "n", "5", "<e A2nd=\"w\" k=\"4\" new=\"n\" n=\"10\"/>"},
        {"t", "k", "-6", "<e A2nd=\"w\" new=\"n\" n=\"10\" k=\"-2\"/>"},
        {"r", " new ", "", "<e A2nd=\"w\" n=\"10\" k=\"-2\"/>"},
        {"a", "x y", "q&\"<", "<e A2nd=\"w\" n=\"10\" k=\"-2\" xy=\"q&amp;&quot;&lt;\"/>"},
        {"u", "bad=\"1\" onload", "z", "<e A2nd=\"w\" n=\"10\" k=\"-2\" xy=\"q&amp;&quot;&lt;\" bad1onload=\"z\"/>"},
    };
    XmlPtr x = loaded("<e/>");
    for (auto &s : steps) {
        SCOPED_TRACE(std::string(s.op) + " " + s.name);
        XString n(s.name), v(s.value);
        switch (s.op[0]) {
        case 'a': EXPECT_TRUE(x->AddAttribute(n, v)); break;
        case 'u': EXPECT_TRUE(x->UpdateAttribute(n, v)); break;
        case 'o': EXPECT_TRUE(x->AddOrUpdateAttribute(n, v)); break;
        case 'r': EXPECT_TRUE(x->RemoveAttribute(n)); break;
        case 't': EXPECT_TRUE(x->AddToAttribute(n, atoi(s.value))); break;
        }
        EXPECT_EQ(bodyOf(*x), s.attrs);
    }
    LogNull log;
    // A null name fails, and so does one that has no usable character left after cleaning.
    EXPECT_FALSE(x->updateAttribute(nullptr, "v", log));
    EXPECT_FALSE(x->updateAttribute("\"=<>", "v", log));
    XString empty("");
    EXPECT_FALSE(x->UpdateAttributeInt(empty, 1));
    XString k("k");
    EXPECT_TRUE(x->UpdateAttributeInt(k, 9));
    // Adds a second k beside the 9. The update after it must win over both, so the value read back
    // is 2.
    EXPECT_TRUE(x->AddAttributeInt(k, 1));
    EXPECT_TRUE(x->AddOrUpdateAttributeI(k, 2));
    EXPECT_EQ(x->getAttrValueInt("k"), 2);
    // A null value is stored as an empty one; the attribute still exists.
    EXPECT_TRUE(x->addAttribute("nul", nullptr));
    EXPECT_TRUE(x->hasAttrWithValue("nul", ""));
    EXPECT_TRUE(x->RemoveAllAttributes());
    EXPECT_EQ(bodyOf(*x), "<e/>");
}

TEST(ClsXmlEdit, ContentEdits)
{
    XmlPtr x = loaded("<r>7<n>40</n></r>");
    XString more("<&");
    // The text is encoded before it is appended, so the stored form differs from the decoded
    // content that contentOf returns.
    EXPECT_TRUE(x->AppendToContent(more));
    EXPECT_EQ(contentOf(*x), "7<&");
    EXPECT_EQ(std::string(x->getContentPtr_careful()), "7&lt;&amp;");
    // Only the leading number of the content counts: "7<&" is read as 7, and the sum 10 replaces
    // the whole text, including the appended characters.
    EXPECT_TRUE(x->AddToContent(3));
    EXPECT_EQ(contentOf(*x), "10");
    XString n("n"), m("m");
    EXPECT_TRUE(x->AddToChildContent(n, 2));
    // There is no m child yet, so one is created and counted from 0, giving -5.
    EXPECT_TRUE(x->AddToChildContent(m, -5));
    EXPECT_EQ(bodyOf(*x), "<r>10<n>42</n><m>-5</m></r>");
    x->put_ContentUtf8("2147483647");
    EXPECT_TRUE(x->AddToContent(1));  // wraps instead of overflowing
    EXPECT_EQ(contentOf(*x), "-2147483648");
}

TEST(ClsXmlEdit, PruneAndScrub)
{
    XmlPtr x = loaded("<r a='1'><x a='2'><x/></x><y a='3'/><x/></r>");
    XString a("a"), t("x");
    EXPECT_EQ(x->PruneAttribute(a), 3);
    // The document has three x elements, but the nested one goes away with its parent and isn't
    // counted separately, so the result is 2.
    EXPECT_EQ(x->PruneTag(t), 2);
    EXPECT_EQ(bodyOf(*x), "<r><y/></r>");
    XmlPtr s = loaded("<R><T>  a  </T></R>");
    // Scrub takes its directives as one comma-separated list and applies them to the whole
    // subtree: both tags become lower case and the blanks around "a" are trimmed.
    XString d("lowercasetags,contenttrimends");
    s->Scrub(d);
    EXPECT_EQ(bodyOf(*s), "<r><t>a</t></r>");
}

TEST(ClsXmlEdit, PruneTagOfThisNodeItself)
{
    // The node carries the tag itself: it leaves its parent, this handle goes with it, and
    // the document that had no other handle is freed (ASan checks).
    XmlPtr x = loaded("<r><a><a/><b/></a></r>");
    ASSERT_TRUE(x->FirstChild2());
    XString t("a");
    // The count is 1 because the pruned node leaves as a whole: the a nested inside it stays, as
    // the printed document shows.
    EXPECT_EQ(x->PruneTag(t), 1);
    EXPECT_FALSE(x->GetParent2());
    EXPECT_EQ(bodyOf(*x), "<a><a/><b/></a>");
    EXPECT_TRUE(sound(*x));
    // With a second handle the old document lives on without the pruned node.
    XmlPtr y = loaded("<r><a/><c/></r>");
    XmlPtr a(y->FirstChild());
    EXPECT_EQ(a->PruneTag(t), 1);
    EXPECT_EQ(bodyOf(*y), "<r><c/></r>");
    EXPECT_TRUE(sound(*y));
    EXPECT_TRUE(sound(*a));
}

TEST(ClsXmlEdit, StyleSheetsTable)
{
    // An empty name or value matches anything: "href" alone removes all three sheets, and "b.css"
    // alone is looked for in any attribute. In each row removed and left add up to the three
    // sheets added.
    struct {
        const char *attr, *value;
        int removed;
        int left;
    } cases[] = {
        {"", "", 3, 0}, {"href", "a.xsl", 2, 1}, {"href", "", 3, 0},
        {"", "b.css", 1, 2}, {"type", "x", 0, 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        XmlPtr x = loaded("<r/>");
        // The first two sheets carry the same data in different attribute order, and the first has
        // blanks around it. Both must match href "a.xsl", so attributes are compared, not raw
        // text.
        XString s1("  <?xml-stylesheet href=\"a.xsl\" type=\"text/xsl\"?>  ");
        XString s2("<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>");
        XString s3("<?xml-stylesheet href=\"b.css\"?>");
        x->AddStyleSheet(s1);
        x->AddStyleSheet(s2);
        x->AddStyleSheet(s3);
        XString a(c.attr), v(c.value);
        EXPECT_EQ(x->RemoveStyleSheet(a, v), c.removed);
        std::string out = xmlOf(*x);
        int count = 0;
        // Each remaining sheet contains the name once, so counting its occurrences in the output
        // counts the sheets.
        for (size_t p = out.find("xml-stylesheet"); p != std::string::npos; p = out.find("xml-stylesheet", p + 1))
            ++count;
        EXPECT_EQ(count, c.left);
    }
    XmlPtr x = loaded("<r/>");
    XString s("  <?xml-stylesheet href=\"a.xsl\"?> ");
    x->AddStyleSheet(s);
    // The blanks around the instruction are trimmed, and it gets a line of its own between the XML
    // declaration and the root element.
    EXPECT_NE(xmlOf(*x).find("?>\r\n<?xml-stylesheet href=\"a.xsl\"?>\r\n<r"), std::string::npos);
}

TEST(ClsXmlEdit, FailedCheck)
{
    XmlPtr x = loaded("<r/>");
    XmlPtr y = newXml();
    // Takes the tree away from x, which leaves a live object without a node. The calls below must
    // then report failure in their own way: null, false, -1 for the style sheets and 0 for
    // pruning.
    ASSERT_TRUE(y->takeXml(*x));
    XString t("a"), v("b");
    EXPECT_EQ(x->NewChild(t, v), nullptr);
    EXPECT_FALSE(x->AddAttribute(t, v));
    EXPECT_EQ(x->RemoveStyleSheet(t, v), -1);
    EXPECT_EQ(x->createChildAtUtf8(0, "a", ""), nullptr);
    EXPECT_FALSE(x->UpdateAttributeInt(t, 1));
    XString err;
    // The error text is read straight after a failed call, before later calls can change it.
    x->get_LastErrorText(err);
    EXPECT_NE(str(err).find("m_tree is null."), std::string::npos);
    EXPECT_EQ(x->PruneTag(t), 0);
    EXPECT_FALSE(x->AddChildTree(*y));
    EXPECT_FALSE(y->AddChildTree(*x));
}
