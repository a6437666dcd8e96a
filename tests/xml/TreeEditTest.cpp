// Tree editing: insertion, ordered insertion, detaching, removal, exchanging subtrees and
// moving document roots, each checked against the tree invariants; and long random edit
// sequences with handles (reference counts) that must keep every link and count consistent.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/StringPair.h"
#include "xml/TreeNode.h"
#include "XmlTestUtil.h"

using namespace velmora;
using xmltest::Doc;
using xmltest::emit;
using xmltest::parse;
using xmltest::treeIsConsistent;

namespace {

// Edits trees directly at node level and checks sibling order, links and handle counts after the
// edits. A TreeInfo stands for one document and counts its handles, which the tests imitate with
// incTreeRefCount and decTreeRefCount; Doc owns a tree for the length of a test. Moving a subtree
// must carry the counts of the handles inside it to the target document. childTags turns the child
// order into a comma-separated string, and treeIsConsistent checks the rest. The last test mixes
// all these edits at random, so it has to track which documents exist.
std::string childTags(const TreeNode *n)
{
    std::string s;
    for (int i = 0; i < n->getNumChildren(); ++i) {
        if (i)
            s += ",";
        s += n->getChild(i)->getTag();
    }
    return s;
}

// The node has no parent and no document yet. A successful insert hands it to the tree; after a
// refused one the caller still has to delete it.
TreeNode *freeNode(const char *tag)
{
    TreeNode *n = TreeNode::createNewObject();
    n->setTnTag(tag);
    return n;
}

} // namespace

TEST(TreeEdit, InsertAtClampedIndexes)
{
    Doc d(parse("<r><a/><b/></r>"));
    TreeNode *r = d.get();
    // Indexes are clamped: 99 appends z, and -5 puts f first. With f,a,b,z in place, index 2 is
    // the position of b, so m goes in before it.
    ASSERT_TRUE(r->insertNewNode(99, freeNode("z"), 0));
    ASSERT_TRUE(r->insertNewNode(-5, freeNode("f"), 0));
    ASSERT_TRUE(r->insertNewNode(2, freeNode("m"), 0));
    EXPECT_EQ("f,a,m,b,z", childTags(r));
    EXPECT_TRUE(treeIsConsistent(r));

    TreeNode *a = r->getChild(1);
    EXPECT_FALSE(r->insertNewNode(0, nullptr, 0));
    EXPECT_FALSE(r->insertNewNode(0, r, 0));
    EXPECT_FALSE(r->insertNewNode(0, a, 0));  // has a parent and a document
    EXPECT_FALSE(r->appendTreeNode(a, 0));
    TreeNode *loose = TreeNode::createNewObject();
    TreeNode *x = freeNode("x");
    // A parent without a document is refused, so neither node owns the other and both are deleted
    // by hand.
    EXPECT_FALSE(loose->insertNewNode(0, x, 0));  // the parent must belong to a document
    delete x;
    delete loose;
    EXPECT_EQ("f,a,m,b,z", childTags(r));

    ASSERT_NE(nullptr, TreeNode::createNode2i(r, 1, "i", "c"));
    EXPECT_EQ("f,i,a,m,b,z", childTags(r));
    EXPECT_TRUE(treeIsConsistent(r));
}

TEST(TreeEdit, CreateAfterNamedSiblingAndAscending)
{
    Doc d(parse("<r><a/><ns:b/><c/></r>"));
    TreeNode *r = d.get();
    // The text before the comma chooses the sibling to insert after. "*" means the front, "*:b"
    // matches b under whatever prefix and so finds ns:b, and a name that is not found, or no comma
    // at all, appends.
    ASSERT_TRUE(TreeNode::createNode2(r, "*,first", nullptr));
    ASSERT_TRUE(TreeNode::createNode2(r, "*:b,afterb", "t"));
    ASSERT_TRUE(TreeNode::createNode2_comma(r, "missing,last", nullptr));
    ASSERT_TRUE(TreeNode::createNode2_comma(r, "plain", nullptr));
    EXPECT_EQ("first,a,ns:b,afterb,c,last,plain", childTags(r));
    EXPECT_STREQ("t", r->getChild(3)->getContentPtr());
    EXPECT_EQ(nullptr, TreeNode::createNode2(r, nullptr, "x"));
    EXPECT_TRUE(treeIsConsistent(r));

    Doc s(parse("<r><a/><c/></r>"));
    ASSERT_TRUE(s->insertAscending("b", nullptr));
    ASSERT_TRUE(s->insertAscending("d", nullptr));
    // Tags compare by byte value, so the capital A sorts before a.
    ASSERT_TRUE(s->insertAscending("A", nullptr));
    EXPECT_EQ("A,a,b,c,d", childTags(s.get()));
    // With equal tags the content decides the order: 2, then 1 before it, then another 2, then 3
    // at the end. A duplicate is kept, not merged.
    Doc v(TreeNode::createRoot("r"));
    v->insertAscending("k", "2");
    v->insertAscending("k", "1");
    v->insertAscending("k", "2");
    v->insertAscending("k", "3");
    std::string order;
    for (int i = 0; i < v->getNumChildren(); ++i)
        order += v->getChild(i)->getContentPtr();
    EXPECT_EQ("1223", order);

    StringPair id("id", "7");
    // The first call creates bb between b and c with the attribute. The second finds a child with
    // the same tag and attribute and returns that node, so the child list does not grow.
    TreeNode *made = s->checkInsertAscending("bb", &id);
    ASSERT_TRUE(made);
    EXPECT_EQ("7", xmltest::attr(made, "id"));
    EXPECT_EQ(made, s->checkInsertAscending("bb", &id));
    EXPECT_EQ("A,a,b,bb,c,d", childTags(s.get()));
    EXPECT_TRUE(treeIsConsistent(s.get()));
}

TEST(TreeEdit, DetachMovesHandleCounts)
{
    Doc d(parse("<r><a><b/></a><c/></r>"));
    TreeNode *r = d.get();
    TreeNode *a = r->getChild(0), *b = a->getChild(0), *c = r->getChild(1);
    EXPECT_EQ(nullptr, r->removeFromTree(true));  // a root stays put
    // Two handles on one document, one outside the subtree to be detached and one inside it.
    r->incTreeRefCount();
    b->incTreeRefCount();
    int oldId = r->getTreeId();
    TreeInfo *old = a->removeFromTree(true);
    // The old document is returned because r's handle still uses it. The count of 2 splits: 1
    // stays, and 1 goes with b to the new document rooted at a.
    EXPECT_EQ(r->getTreeInfo(), old);
    EXPECT_EQ(1, old->getRefCount());
    EXPECT_EQ(1, a->getTreeRefCount());
    EXPECT_NE(oldId, a->getTreeId());
    EXPECT_EQ(nullptr, a->getParent());
    // The links are cut on both sides: a forgets its sibling, and c no longer points back at a.
    EXPECT_EQ(nullptr, a->getNextSibling());
    EXPECT_EQ(nullptr, c->getPrevSibling());
    EXPECT_EQ("c", childTags(r));
    EXPECT_TRUE(treeIsConsistent(r));
    EXPECT_TRUE(treeIsConsistent(a));
    // The detached document lives while its handle does.
    Doc detached(a);
    b->decTreeRefCount();

    // The last child goes: the list goes with it and r is an empty element again.
    ASSERT_TRUE(r->removeChildByIndex(0));
    EXPECT_EQ(0, r->getNumChildren());
    // Without children the element is written in its short form, with no empty list left to show.
    EXPECT_EQ("<r/>", emit(r, true, true));
    r->decTreeRefCount();
}

TEST(TreeEdit, DetachDeletesUnusedOldDocument)
{
    // Held by a raw pointer because the detach below deletes this document; an owner would free it
    // a second time. Neither r nor b may be touched after that.
    TreeNode *r = parse("<r><a/><b/></r>");
    TreeNode *a = r->getChild(0);
    a->incTreeRefCount();
    // Null has two meanings: here the old document was deleted, while on a root it means that
    // nothing was detached.
    EXPECT_EQ(nullptr, a->removeFromTree(true));  // old document had no handle: deleted
    EXPECT_TRUE(treeIsConsistent(a));
    a->decTreeRefCount();
    // The owner takes over a once it is the root of its own document; dropping the last count did
    // not free it.
    Doc owner(a);
}

TEST(TreeEdit, RemovingChildrenKeepsReferencedSubtrees)
{
    Doc d(parse("<r><x/><y><x><z/></x></y><x><z/></x><w>k</w><x/></r>"));
    TreeNode *r = d.get();
    // The handle is placed deep inside the second of the three direct x children, the one at index
    // 2.
    TreeNode *keptZ = r->getChild(2)->getChild(0);
    keptZ->incTreeRefCount();
    // Direct children alone are matched, and all of them: three x elements go, while the x inside
    // y stays.
    ASSERT_TRUE(r->removeChild("x"));
    EXPECT_EQ("y,w", childTags(r));
    EXPECT_TRUE(treeIsConsistent(r));
    // The removed x holding a handle lives on as a document of its own.
    TreeNode *keptRoot = keptZ->getRoot();
    ASSERT_TRUE(keptRoot);
    EXPECT_STREQ("x", keptRoot->getTag());
    // The handle's count moved along with the subtree, so r's document is left with none.
    EXPECT_EQ(1, keptRoot->getTreeRefCount());
    EXPECT_TRUE(treeIsConsistent(keptRoot));
    keptZ->decTreeRefCount();
    Doc keptOwner(keptRoot);

    ASSERT_TRUE(r->removeChildWithContent("k"));
    EXPECT_EQ("y", childTags(r));
    // Null matches nothing and still succeeds. It does not mean "without content", or the empty y
    // would have been removed.
    EXPECT_TRUE(r->removeChildWithContent(nullptr));
    EXPECT_EQ("y", childTags(r));
    ASSERT_TRUE(r->removeAllChildren());
    EXPECT_EQ(0, r->getNumChildren());
    EXPECT_TRUE(treeIsConsistent(r));
    // A count of zero does not make removal delete the tree it works on, so r can still be read.
    EXPECT_EQ(0, r->getTreeRefCount());
    // A tree without handles survives removals from itself.
    EXPECT_STREQ("r", r->getTag());
}

TEST(TreeEdit, RemoveAllChildrenOfAWideNodeIsLinear)
{
    Doc d(TreeNode::createRoot("r"));
    for (int i = 0; i < 200000; ++i)
        TreeNode::createNode(d.get(), (i % 2) ? "odd" : "even");
    // Every second child goes, so the removed ones form no single run. No time is measured: if
    // each removal shifted or searched the rest, 100000 removals would show as a very long run.
    ASSERT_TRUE(d->removeChild("odd"));
    EXPECT_EQ(100000, d->getNumChildren());
    EXPECT_TRUE(treeIsConsistent(d.get()));
    ASSERT_TRUE(d->removeAllChildren());
    EXPECT_EQ(0, d->getNumChildren());
}

TEST(TreeEdit, SwapNodeAndTree)
{
    Doc d(parse("<r><p a=\"1\">pc<c1/><c2/></p><q>qc</q></r>"));
    TreeNode *r = d.get();
    TreeNode *p = r->getChild(0), *q = r->getChild(1);
    TreeNode *c1 = p->getChild(0);
    c1->incTreeRefCount();
    r->incTreeRefCount();
    // p and q keep their places under r and exchange tag, content, attributes and children. The
    // pointer p therefore shows "q" afterwards, and c1 hangs below q.
    ASSERT_TRUE(p->swapTree(*q));
    EXPECT_STREQ("q", p->getTag());
    EXPECT_STREQ("qc", p->getContentPtr());
    EXPECT_EQ(0, p->getNumChildren());
    EXPECT_STREQ("p", q->getTag());
    EXPECT_EQ("1", xmltest::attr(q, "a"));
    EXPECT_EQ("c1,c2", childTags(q));
    EXPECT_EQ(q, c1->getParent());
    EXPECT_TRUE(treeIsConsistent(r));
    // Exchanging the children of a node with those of its own ancestor would put a node below
    // itself.
    EXPECT_FALSE(r->swapTree(*q));  // ancestor and descendant
    EXPECT_FALSE(c1->swapTree(*r));
    // At this level a swap with itself counts as done, while ClsXml::SwapTree returns false for
    // it.
    EXPECT_TRUE(q->swapTree(*q));

    // Across documents the handle counts move with the children.
    Doc o(parse("<o><k/></o>"));
    // c1 and its handle pass to o's document, so the count of 2 in r's document splits into 1 and
    // 1, and k arrives under q.
    ASSERT_TRUE(q->swapTree(*o.get()));
    EXPECT_EQ(1, o->getTreeRefCount());
    EXPECT_EQ(1, r->getTreeRefCount());
    EXPECT_EQ("c1,c2", childTags(o.get()));
    EXPECT_EQ("k", childTags(q));
    EXPECT_TRUE(treeIsConsistent(r));
    EXPECT_TRUE(treeIsConsistent(o.get()));
    c1->decTreeRefCount();
    r->decTreeRefCount();

    // swapNode exchanges tag, content and attributes. q gets its old tag back from p but keeps k,
    // the child it received from o.
    ASSERT_TRUE(p->swapNode(*q));
    EXPECT_STREQ("q", q->getTag());
    EXPECT_EQ(1, q->getNumChildren());  // children stay with their node
    EXPECT_TRUE(treeIsConsistent(r));
}

TEST(TreeEdit, MoveAnotherDocumentsRoot)
{
    Doc d(parse("<r><a/></r>"));
    TreeNode *other = parse("<o><i/></o>");
    TreeInfo *otherDoc = other->getTreeInfo();
    other->getChild(0)->incTreeRefCount();
    // A document cannot be inserted into itself, as its root would land below itself.
    EXPECT_FALSE(d->insertChildTree(0, d->getTreeInfo()));
    ASSERT_TRUE(d->insertChildTree(0, otherDoc));
    // The root node itself was moved, not copied, so other stays valid and the emptied TreeInfo
    // has nothing left to free but itself. Deleting it is the caller's job.
    EXPECT_EQ(nullptr, otherDoc->getRootNode());
    delete otherDoc;
    EXPECT_EQ("o,a", childTags(d.get()));
    // The handle on i, which the other document counted, is now counted here.
    EXPECT_EQ(1, d->getTreeRefCount());
    EXPECT_EQ(d->getTreeInfo(), other->getChild(0)->getTreeInfo());
    EXPECT_TRUE(treeIsConsistent(d.get()));
    other->getChild(0)->decTreeRefCount();

    TreeNode *third = parse("<t/>");
    TreeInfo *thirdDoc = third->getTreeInfo();
    // The target can be a node below the root: t goes under a, the second child after the earlier
    // insert.
    ASSERT_TRUE(d->getChild(1)->appendChildTree(thirdDoc));
    delete thirdDoc;
    EXPECT_EQ("t", childTags(d->getChild(1)));
    EXPECT_TRUE(treeIsConsistent(d.get()));
}

// Random sequences of every editing operation over a few documents, with handles standing on
// random nodes. After each step every document must be consistent; at the end the handles are
// released and every document freed (ASan and valgrind see any leak or stale pointer).
TEST(TreeEdit, RandomEditSequencesStayConsistent)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        std::vector<TreeNode *> roots;
        // A node may appear more than once; each entry stands for one count and is given back by
        // one decrement.
        std::vector<TreeNode *> handles;  // one reference each
        for (int k = 0; k < 3; ++k)
            roots.push_back(TreeNode::createRoot(("root" + std::to_string(k)).c_str()));
        auto allNodes = [&](TreeNode *root) {
            // Walks with an explicit work list instead of recursion. v starts with the root, so
            // pick has at least one node to choose from and its modulo is valid.
            std::vector<TreeNode *> v{root}, work{root};
            while (!work.empty()) {
                TreeNode *n = work.back();
                work.pop_back();
                for (int i = 0; i < n->getNumChildren(); ++i) {
                    v.push_back(n->getChild(i));
                    work.push_back(n->getChild(i));
                }
            }
            return v;
        };
        auto pick = [&](TreeNode *root) {
            auto v = allNodes(root);
            return v[rng() % v.size()];
        };
        // Removes roots whose documents were merged away or replaced.
        auto refreshRoots = [&]() {
            // Adds the root of each handle whose document is not listed yet. A removal can split
            // off a subtree that holds a handle, and the handle is then the one way left to find
            // that new document. Each root enters live once, however many handles lead to it.
            std::vector<TreeNode *> live;
            for (TreeNode *h : handles) {
                TreeNode *rt = h->getRoot();
                bool seen = false;
                for (TreeNode *x : live)
                    seen |= x == rt;
                for (TreeNode *x : roots)
                    seen |= x == rt;
                if (!seen)
                    live.push_back(rt);
            }
            for (TreeNode *x : live)
                roots.push_back(x);
        };
        for (int step = 0; step < 300; ++step) {
            TreeNode *root = roots[rng() % roots.size()];
            TreeNode *n = pick(root);
            const char *tags[] = {"a", "b", "c", "ns:d"};
            const char *tag = tags[rng() % 4];
            switch (rng() % 12) {
            case 0: TreeNode::createNode(n, tag); break;
            // The index runs from -1 to 3, so it also lands before the front and past the end.
            case 1: TreeNode::createNode2i(n, (int)(rng() % 5) - 1, tag, "txt"); break;
            case 2: n->insertAscending(tag, (rng() % 2) ? "v" : nullptr); break;
            case 3: n->removeChild(tag); break;
            case 4: n->removeChildByIndex((int)(rng() % 3)); break;
            case 5: {
                TreeNode *m = pick(roots[rng() % roots.size()]);
                // m may be n itself, a relative or a node of another document. A refused pair
                // leaves the trees as they were, so the result is not needed.
                n->swapTree(*m);
                break;
            }
            case 6: {
                // Detach a subtree that holds a handle; it becomes a document of its own.
                if (n->getParent()) {
                    // The handle is counted before the detach, so that it moves along and the new
                    // document starts with a count of 1.
                    n->incTreeRefCount();
                    handles.push_back(n);
                    // Passes false where the tests above pass true: the old root stays in roots
                    // and is used again even if its document has no handle left.
                    n->removeFromTree(false);
                    roots.push_back(n);
                }
                break;
            }
            case 7: {
                n->incTreeRefCount();
                handles.push_back(n);
                break;
            }
            case 8: {
                if (!handles.empty()) {
                    size_t i = rng() % handles.size();
                    TreeNode *h = handles[i];
                    handles.erase(handles.begin() + (long)i);
                    // Even at zero the document stays, and its root remains in roots until the
                    // round ends.
                    h->decTreeRefCount();
                }
                break;
            }
            case 9: {
                // Move another document's root under n.
                TreeNode *other = roots[rng() % roots.size()];
                // The source must be the root of a different document, because appendChildTree
                // moves a whole document.
                if (other->getTreeInfo() != n->getTreeInfo() && other->getParent() == nullptr) {
                    TreeInfo *od = other->getTreeInfo();
                    if (n->appendChildTree(od)) {
                        for (size_t i = 0; i < roots.size(); ++i)
                            if (roots[i] == other)
                                roots.erase(roots.begin() + (long)i);
                        // The root now hangs under n, so it leaves the list first, and then the
                        // emptied record is freed.
                        delete od;
                    }
                }
                break;
            }
            case 10: n->removeAllChildren(); break;
            case 11: n->swapNode(*pick(root)); break;
            }
            // Roots that are no longer roots of their document are dropped from the list.
            std::vector<TreeNode *> keep;
            // A former root that now has a parent belongs to another listed document; keeping it
            // would check that tree twice from the wrong node.
            for (TreeNode *x : roots) {
                bool dup = false;
                for (TreeNode *y : keep)
                    dup |= y == x;
                if (!dup && x->getParent() == nullptr)
                    keep.push_back(x);
            }
            roots.swap(keep);
            // Runs after the filter, so the handles' roots are compared with the cleaned list.
            refreshRoots();
            for (TreeNode *x : roots)
                ASSERT_TRUE(treeIsConsistent(x)) << "round " << round << " step " << step;
        }
        // Release the handles, then free every document that is left.
        for (TreeNode *h : handles)
            h->decTreeRefCount();
        // Documents are gathered before the first delete: deleting one frees its nodes, and
        // reading getTreeInfo from a freed node would follow a stale pointer. The duplicate test
        // keeps a document from being deleted twice.
        std::vector<TreeInfo *> docs;
        for (TreeNode *x : roots) {
            bool dup = false;
            for (TreeInfo *d : docs)
                dup |= d == x->getTreeInfo();
            if (!dup)
                docs.push_back(x->getTreeInfo());
        }
        for (TreeInfo *d : docs) {
            // Each count taken in the round was given back above, so a remainder would mean that
            // an edit lost or doubled one on the way between documents.
            EXPECT_EQ(0, d->getRefCount());
            delete d;
        }
    }
}
