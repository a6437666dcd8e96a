// ClsXml: shared documents and their release, the node check, properties, whole-object
// operations, child trees, and two-object operations run crosswise on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"

using namespace xmlobjtest;
using velmora::TreeInfo;

namespace {

// Exercises handles that share documents: tests parse a short literal, take further handles on it
// with GetSelf, createFromTn or CopyRef, run an operation, then compare compact text, tree
// identity or the handle count. docCount reads that count through the handle's node, but the
// number belongs to the whole document, so handles on different nodes of one tree agree. It needs
// an object that still has a node, since the pointer is used unchecked. Where random choices or
// thread timing leave the final trees open, the tests fall back on verifyRefCounts.
int docCount(ClsXml &x) { return x.getTreeNode()->getTreeRefCount(); }

TEST(ClsXmlLife, NewObjectIsOneUnnamedElementWithDeclaration)
{
    XmlPtr x = newXml();
    ASSERT_TRUE(x);
    EXPECT_EQ(tagOf(*x), "unnamed");
    EXPECT_EQ(x->get_ClsObjType(), 25);
    EXPECT_TRUE(x->get_EmitXmlDecl());
    EXPECT_FALSE(x->get_EmitBom());
    EXPECT_FALSE(x->get_EmitCompact());
    EXPECT_EQ(x->get_NumChildren(), 0);
    std::string s = xmlOf(*x);
    // rfind with start position 0 can match at index 0 and nowhere else, so this is a prefix test.
    EXPECT_EQ(s.rfind("<?xml", 0), 0u) << s;
    EXPECT_NE(s.find("<unnamed"), std::string::npos) << s;
    XString t;
    EXPECT_TRUE(x->_toString(t));
    EXPECT_NE(str(t).find("unnamed"), std::string::npos);
}

TEST(ClsXmlLife, HandlesShareOneDocumentUntilTheLastGoes)
{
    XmlPtr a = loaded("<r><a>1</a><b>2</b></r>");
    XmlPtr self(a->GetSelf());
    ASSERT_TRUE(self);
    EXPECT_EQ(docCount(*a), 2);
    // The handle stands on b, not on the root, yet it counts for the same document: a, self and
    // child make 3.
    XmlPtr child(a->createFromTn(a->getTreeNode()->getChild(1)));
    EXPECT_EQ(docCount(*a), 3);
    EXPECT_TRUE(xmltest::treeIsConsistent(a->getTreeNode()->getRoot()));

    // Clear on the first handle leaves the others on the old document, content intact.
    EXPECT_TRUE(a->Clear());
    // The first handle now stands on a fresh document, so the old count falls from 3 to 2, for
    // self and child.
    EXPECT_EQ(tagOf(*a), "unnamed");
    EXPECT_EQ(docCount(*self), 2);
    EXPECT_EQ(contentOf(*child), "2");
    EXPECT_EQ(tagOf(*self), "r");
    self.reset();
    // No handle stands on the root any more, but the one on b keeps the whole document alive.
    // Writing starts at the handle's node, and below the root no declaration comes first.
    EXPECT_EQ(docCount(*child), 1);
    EXPECT_EQ(xmlOf(*child), "<b>2</b>");
}

TEST(ClsXmlLife, CopyConstructorAndTakeXml)
{
    XmlPtr a = loaded("<r><c>x</c></r>");
    // A raw pointer, ended with deleteSelf below. The copy shares a's document instead of cloning
    // it, which is why a's count rises to 2.
    ClsXml *copy = new ClsXml(*a);
    EXPECT_EQ(docCount(*a), 2);
    EXPECT_EQ(tagOf(*copy), "r");

    XmlPtr b = newXml();
    EXPECT_TRUE(b->takeXml(*copy));
    EXPECT_EQ(docCount(*a), 2);  // the reference moved, no count changed
    EXPECT_EQ(tagOf(*b), "r");
    // The emptied object fails every call and says why in API methods.
    EXPECT_EQ(copy->getTreeNode(), nullptr);
    EXPECT_EQ(copy->get_NumChildren(), 0);
    XString out;
    EXPECT_FALSE(copy->GetXml(out));
    XString err;
    copy->get_LastErrorText(err);
    EXPECT_NE(str(err).find("m_tree is null."), std::string::npos) << str(err);
    // An object without a tree gives null here, so a caller of GetSelf has to check the result.
    EXPECT_EQ(copy->GetSelf(), nullptr);
    // ... until it is loaded again.
    StringBuffer sb("<again/>");
    LogNull log;
    // Loading is exempt from the tree check: it supplies the missing document itself, so an
    // emptied object can be used again.
    EXPECT_TRUE(copy->loadXml(sb, true, log));
    EXPECT_EQ(tagOf(*copy), "again");
    copy->deleteSelf();
}

// Random sequences of the handle operations over a few documents; every live document stays
// consistent (counts sum up) and ASan sees nothing leak when all handles are gone.
TEST(ClsXmlLife, RandomHandleSequencesKeepCountsAndLeakNothing)
{
    // The fixed seed repeats the same sequence in each run, so the step number of a failure can be
    // reached again.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        // Each entry owns one object and is released once, either by case 3 or by the loop that
        // ends the round.
        std::vector<ClsXml *> hs;
        for (int i = 0; i < 3; ++i) {
            XmlPtr x = loaded("<r><a><b/><c>t</c></a><a><d/></a><e/></r>");
            hs.push_back(x.release());
        }
        for (int step = 0; step < 300; ++step) {
            size_t i = rng() % hs.size();
            ClsXml *h = hs[i];
            switch (rng() % 9) {
            case 0: {
                ClsXml *s = h->GetSelf();
                if (s)
                    hs.push_back(s);
                break;
            }
            case 1:
                h->Clear();
                break;
            case 2:
                // The source may be h itself or another handle on the same document, so this also
                // covers copying a reference onto itself.
                h->CopyRef(*hs[rng() % hs.size()]);
                break;
            case 3:
                // One handle must remain, otherwise the next rng() % hs.size() would divide by
                // zero.
                if (hs.size() > 1) {
                    h->deleteSelf();
                    hs.erase(hs.begin() + (long)i);
                }
                break;
            case 4: {
                XString tag("*");
                tag.setFromUtf8(rng() % 2 ? "a" : "c");
                h->SearchForTag2(nullptr, tag);
                break;
            }
            case 5: {
                TreeNode *n = h->getTreeNode();
                // Leaf nodes are skipped because the modulo below needs at least one child.
                if (n && n->getNumChildren()) {
                    ClsXml *c = h->createFromTn(n->getChild((int)(rng() % n->getNumChildren())));
                    if (c)
                        hs.push_back(c);
                }
                break;
            }
            case 6:
                // The random partner can be h, its ancestor or its descendant. SwapTree refuses
                // those pairs, and a refusal is as valid a step as a swap, so the result is
                // ignored.
                h->SwapTree(*hs[rng() % hs.size()]);
                break;
            case 7: {
                LogNull log;
                // Moves h's node under a random handle's node. Picking h or a handle below it
                // would form a cycle and is refused.
                hs[rng() % hs.size()]->addChildTree(-1, *h, log);
                break;
            }
            case 8: {
                XString p("..|$");
                XString r;
                h->VelmoraPath(p, r);
                break;
            }
            }
            // Every handle is checked, not just h, because one operation can move other handles to
            // a different document or change their count.
            for (ClsXml *x : hs) {
                ASSERT_NE(x->getTreeNode(), nullptr);
                ASSERT_TRUE(x->getTreeNode()->verifyRefCounts()) << "step " << step;
            }
        }
        for (ClsXml *x : hs)
            x->deleteSelf();
    }
}

TEST(ClsXmlProps, TagPathAndPrefixes)
{
    XmlPtr x = loaded("<root><a><b/><b><c/></b></a></root>");
    XString p;
    EXPECT_TRUE(x->get_TagPath(p));
    EXPECT_EQ(str(p), "");
    TreeNode *c = x->getTreeNode()->getChild(0)->getChild(1)->getChild(0);
    XmlPtr cx(x->createFromTn(c));
    EXPECT_TRUE(cx->get_TagPath(p));
    // The root is left out of the path. The index is zero-based among siblings of the same tag: c
    // sits in the second b, hence b[1], while a and c have no such sibling and carry no index.
    EXPECT_EQ(str(p), "a|b[1]|c");

    XmlPtr t = loaded("<ns:item/>");
    XString out, in;
    t->get_TagNsPrefix(out);
    EXPECT_EQ(str(out), "ns");
    t->get_TagUnprefixed(out);
    EXPECT_EQ(str(out), "item");
    StringBuffer nsb;
    t->getTagNamespace(nsb);
    // Unlike get_TagNsPrefix, this form keeps the colon.
    EXPECT_STREQ(nsb.getString(), "ns:");
    in.setFromUtf8("x");
    t->put_TagNsPrefix(in);
    EXPECT_EQ(tagOf(*t), "x:item");
    in.setFromUtf8("");
    t->put_TagNsPrefix(in);
    // An empty prefix takes the colon away too; otherwise ":item" would be left.
    EXPECT_EQ(tagOf(*t), "item");
    t->get_TagNsPrefix(out);
    EXPECT_EQ(str(out), "");
    in.setFromUtf8("x");
    t->put_TagNsPrefix(in);
    in.setFromUtf8("other");
    t->put_TagUnprefixed(in);
    // The part after the colon is replaced and the prefix stays: x:item becomes x:other.
    EXPECT_EQ(tagOf(*t), "x:other");
}

TEST(ClsXmlProps, EncodingStandaloneDocTypeContent)
{
    XmlPtr x = loaded("<a>12abc</a>");
    XString e;
    x->get_Encoding(e);
    EXPECT_EQ(str(e), "utf-8");
    XString in(" iso-8859-1 />");
    x->put_Encoding(in);
    x->get_Encoding(e);
    // The setter strips the leading blank and the trailing " />", so such leftovers do not reach
    // the declaration.
    EXPECT_EQ(str(e), "iso-8859-1");
    EXPECT_FALSE(x->get_Standalone());
    x->put_Standalone(true);
    EXPECT_TRUE(x->get_Standalone());
    EXPECT_NE(xmlOf(*x).find("standalone=\"yes\""), std::string::npos);

    // Leading digits are read up to the first other character: "12abc" gives 12, and "abc" gives
    // 0.
    EXPECT_EQ(x->get_ContentInt(), 12);
    x->put_ContentUtf8("abc");
    EXPECT_EQ(x->get_ContentInt(), 0);
    x->put_ContentInt(-7);
    EXPECT_EQ(contentOf(*x), "-7");
    x->put_ContentUtf8("a<b & c");
    EXPECT_EQ(contentOf(*x), "a<b & c");
    // Content is held escaped: get_Content turns it back, this pointer shows the stored form. The
    // 7 characters of "a<b & c" grow by 3 for the less-than sign and by 4 for the ampersand,
    // giving the size of 14 below.
    EXPECT_STREQ(x->getContentPtr_careful(), "a&lt;b &amp; c");
    EXPECT_EQ(x->getContentSize(), 14);

    XmlPtr empty = loaded("<a><b/></a>");
    // The old text shows that get_Content replaces the buffer even when the element has no
    // content.
    StringBuffer sb("junk");
    EXPECT_TRUE(empty->get_Content(sb));
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_FALSE(empty->get_IsBase64());
    empty->put_ContentUtf8("SGVsbG8=");
    EXPECT_TRUE(empty->get_IsBase64());

    XString dt("<!DOCTYPE a>");
    empty->put_DocType(dt);
    XString got("x");
    empty->get_DocType(got);
    EXPECT_EQ(str(got), "<!DOCTYPE a>");
    EXPECT_NE(empty->get_TreeId(), x->get_TreeId());
}

TEST(ClsXmlWhole, CopySwapNodeSwapTree)
{
    XmlPtr a = loaded("<a k=\"1\">ta<x/></a>");
    XmlPtr b = loaded("<b j=\"2\"><![CDATA[tb]]><y/><z/></b>");
    a->Copy(*b);
    EXPECT_EQ(tagOf(*a), "b");
    EXPECT_TRUE(a->get_Cdata());
    EXPECT_EQ(contentOf(*a), "tb");
    // One attribute, not two: k was replaced by j rather than joined by it.
    EXPECT_EQ(a->get_NumAttributes(), 1);
    EXPECT_EQ(a->get_NumChildren(), 1);  // children untouched

    EXPECT_FALSE(a->SwapNode(*a));
    EXPECT_FALSE(a->SwapTree(*a));

    XmlPtr c = loaded("<c><c1><c2/></c1></c>");
    XmlPtr c2(c->createFromTn(c->getTreeNode()->getChild(0)->getChild(0)));
    XmlPtr csame(c->GetSelf());
    std::string before = xmlOf(*c);
    EXPECT_FALSE(c->SwapTree(*c2));  // ancestor and descendant
    EXPECT_FALSE(c2->SwapTree(*c));
    // csame is a different object on the same node, so comparing object addresses would not be
    // enough to refuse this.
    EXPECT_FALSE(c->SwapTree(*csame));  // the same node
    EXPECT_EQ(xmlOf(*c), before);

    // Across two documents: subtrees and the handles inside them change documents.
    XmlPtr p = loaded("<p><p1/><p2/></p>");
    XmlPtr q = loaded("<q><q1/></q>");
    XmlPtr inP(p->createFromTn(p->getTreeNode()->getChild(1)));
    EXPECT_EQ(docCount(*p), 2);
    // Both objects stay on their nodes while the nodes exchange what they hold. The handle on p2
    // follows its node, so p's document drops from 2 handles to 1 and q's rises from 1 to 2.
    EXPECT_TRUE(p->SwapTree(*q));
    EXPECT_EQ(bodyOf(*p), "<q><q1/></q>");  // tag, content, attributes and children trade places
    EXPECT_EQ(bodyOf(*q), "<p><p1/><p2/></p>");
    EXPECT_EQ(docCount(*p), 1);
    EXPECT_EQ(docCount(*q), 2);
    EXPECT_EQ(inP->getTreeNode()->getTreeInfo(), q->getTreeNode()->getTreeInfo());
    EXPECT_TRUE(p->getTreeNode()->verifyRefCounts());
    EXPECT_TRUE(q->getTreeNode()->verifyRefCounts());
}

TEST(ClsXmlChildren, AddChildTreeMovesHandlesAndRefusesCycles)
{
    XmlPtr a = loaded("<a><a1/></a>");
    XmlPtr b = loaded("<b><b1><b2/></b1></b>");
    XmlPtr b1(b->createFromTn(b->getTreeNode()->getChild(0)));
    XmlPtr b2(b->createFromTn(b1->getTreeNode()->getChild(0)));
    LogNull log;

    EXPECT_FALSE(b1->addChildTree(-1, *b1, log));
    EXPECT_FALSE(b2->addChildTree(-1, *b1, log));  // below its own descendant
    EXPECT_FALSE(b2->addChildTree(-1, *b, log));
    EXPECT_EQ(bodyOf(*b), "<b><b1><b2/></b1></b>");

    // Index 0 puts b1 before a1. The handles on b1 and b2 go along: a's document counts 1 + 2 = 3,
    // and b's keeps 1.
    EXPECT_TRUE(a->addChildTree(0, *b1, log));
    EXPECT_EQ(bodyOf(*a), "<a><b1><b2/></b1><a1/></a>");
    EXPECT_EQ(b1->getTreeNode()->getTreeInfo(), a->getTreeNode()->getTreeInfo());
    EXPECT_EQ(b2->getTreeNode()->getTreeInfo(), a->getTreeNode()->getTreeInfo());
    EXPECT_EQ(docCount(*a), 3);
    EXPECT_EQ(docCount(*b), 1);
    EXPECT_EQ(b->get_NumChildren(), 0);

    // A whole other document (its root) moves and its empty record is freed.
    XmlPtr c = loaded("<c/>");
    EXPECT_TRUE(a->addChildTree(-1, *c, log));
    EXPECT_EQ(a->get_NumChildren(), 3);
    // The count grows by c's own handle, 3 + 1, and the children are now b1, a1 and c.
    EXPECT_EQ(docCount(*a), 4);
    EXPECT_TRUE(a->getTreeNode()->verifyRefCounts());
}

TEST(ClsXmlChildren, NewChildFollowsTagPaths)
{
    XmlPtr x = loaded("<r><first/></r>");
    XmlPtr n(x->newChild("new item", "v", nullptr));
    ASSERT_TRUE(n);
    // A blank cannot stand in an XML name, so it is stored as an underscore.
    EXPECT_EQ(tagOf(*n), "new_item");
    EXPECT_EQ(contentOf(*n), "v");
    XmlPtr m(x->newChild("a|b", "1", nullptr));
    // Steps before the last are reused when present, but the last is created each time: one a,
    // holding two b elements.
    XmlPtr m2(x->newChild("a|b", "2", nullptr));
    EXPECT_EQ(bodyOf(*x), "<r><first/><new_item>v</new_item><a><b>1</b><b>2</b></a></r>");
    // The part before the comma names the sibling to insert after, and "*" means ahead of all. The
    // children then start with zero, first, one, which is why index 2 is read for "one".
    EXPECT_TRUE(x->appendNewChild2("*,zero", ""));
    EXPECT_TRUE(x->appendNewChild2("first,one", "1"));
    // The temporary handle lives until the end of the full expression, long enough for tagOf to
    // copy the tag into a string.
    EXPECT_EQ(tagOf(*XmlPtr(x->createFromTn(x->getTreeNode()->getChild(0)))), "zero");
    EXPECT_EQ(tagOf(*XmlPtr(x->createFromTn(x->getTreeNode()->getChild(2)))), "one");
}

// Two-object operations called crosswise from two threads (a.f(b) and b.f(a)) must finish:
// both take the two object locks and the two document locks in one global order.
TEST(ClsXmlLocks, CrosswiseTwoObjectOperationsDoNotDeadlock)
{
    XmlPtr a = loaded("<a><a1/><a2/></a>");
    XmlPtr b = loaded("<b><b1/></b>");
    XmlPtr a1(a->createFromTn(a->getTreeNode()->getChild(0)));
    XmlPtr b1(b->createFromTn(b->getTreeNode()->getChild(0)));
    std::atomic<int> done{0};
    // x and y are the root handles, xc and yc handles on their first children. The second thread
    // gets each pair reversed, so the two threads request the same locks from opposite sides.
    auto worker = [&](ClsXml &x, ClsXml &y, ClsXml &xc, ClsXml &yc) {
        LogNull log;
        for (int i = 0; i < 3000; ++i) {
            xc.SwapTree(yc);
            xc.SwapNode(yc);
            xc.Copy(yc);
            // tmp belongs to this thread alone, but moving it from y's document to x's and back
            // changes both shared counts while the other thread does the same.
            XmlPtr tmp(y.GetSelf());
            tmp->CopyRef(x);
            tmp->CopyRef(y);
            x.getTreeNode();
        }
        done++;
    };
    std::thread t1(worker, std::ref(*a), std::ref(*b), std::ref(*a1), std::ref(*b1));
    std::thread t2(worker, std::ref(*b), std::ref(*a), std::ref(*b1), std::ref(*a1));
    // A deadlock would show as a join that does not return, since there is no timeout.
    t1.join();
    t2.join();
    EXPECT_EQ(done.load(), 2);
    // The final tags and children depend on how the threads interleaved, so just the counts are
    // checked, after both threads have ended.
    EXPECT_TRUE(a->getTreeNode()->verifyRefCounts());
    EXPECT_TRUE(b->getTreeNode()->verifyRefCounts());
}

} // namespace
