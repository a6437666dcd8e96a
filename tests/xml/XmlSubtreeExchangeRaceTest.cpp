// Two documents exchange subtrees with AddChildTree on two threads, in opposite directions at
// once, while a third thread reads both documents and a fourth empties their roots with
// RemoveAllChildren and walks them with GetChild and NumChildren. Moving a node reads and
// writes its parent, its document and that document's count; all of it must happen under the
// locks of both documents (taken in one order, so the opposite moves cannot deadlock), and the
// removals write the same parent fields under the source document's lock. Run under
// ThreadSanitizer (make test) as well as in the ordinary builds. At the end every subtree is
// put back home: each is found exactly once, whole, and both trees are consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"

using namespace xmlobjtest;

namespace {

const int kSubtrees = 4;
const int kRounds = 10;
const int kMovesPerRound = 60;

// "<a><a0><a0leaf/></a0>...</a>"
std::string docText(const char *name)
{
    std::string s = std::string("<") + name + ">";
    for (int i = 0; i < kSubtrees; ++i) {
        const std::string t = name + std::to_string(i);
        s += "<" + t + "><" + t + "leaf/></" + t + ">";
    }
    return s + "</" + name + ">";
}

// The tags of the root's children, each expected once, each with its one leaf.
void expectHome(ClsXml &root, const char *name)
{
    std::multiset<std::string> tags;
    const int n = root.get_NumChildren();
    for (int i = 0; i < n; ++i) {
        XmlPtr c(root.GetChild(i));
        ASSERT_TRUE(c);
        tags.insert(tagOf(*c));
        EXPECT_EQ(c->get_NumChildren(), 1) << tagOf(*c);
        XmlPtr leaf(c->GetChild(0));
        ASSERT_TRUE(leaf);
        EXPECT_EQ(tagOf(*leaf), tagOf(*c) + "leaf");
    }
    std::multiset<std::string> expect;
    for (int i = 0; i < kSubtrees; ++i)
        expect.insert(name + std::to_string(i));
    EXPECT_EQ(tags, expect);
}

} // namespace

TEST(XmlSubtreeExchange, MovesBothWaysWithRemovalsAndReaders)
{
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        XmlPtr a = loaded(docText("a"));
        XmlPtr b = loaded(docText("b"));
        // Handles on the movable subtrees, by home document.
        std::vector<XmlPtr> fromA, fromB;
        for (int i = 0; i < kSubtrees; ++i) {
            fromA.emplace_back(a->GetChild(i));
            fromB.emplace_back(b->GetChild(i));
            ASSERT_TRUE(fromA.back() && fromB.back());
        }
        std::atomic<bool> stop{false};
        // The movers start once the reader and the remover run, so the four overlap.
        std::atomic<int> started{0};
        auto waitForOthers = [&] {
            while (started.load() < 2)
                std::this_thread::yield();
        };
        std::vector<std::thread> movers, others;
        // A's subtrees go to B and back while B's go to A and back: both directions at once.
        movers.emplace_back([&] {
            waitForOthers();
            for (int k = 0; k < kMovesPerRound; ++k) {
                ClsXml &s = *fromA[k % kSubtrees];
                b->AddChildTree(s);
                a->AddChildTree(s);
            }
        });
        movers.emplace_back([&] {
            waitForOthers();
            for (int k = 0; k < kMovesPerRound; ++k) {
                ClsXml &s = *fromB[k % kSubtrees];
                a->AddChildTree(s);
                b->AddChildTree(s);
            }
        });
        // A reader of both documents and of the moving subtrees.
        others.emplace_back([&] {
            started++;
            while (!stop.load()) {
                for (ClsXml *d : {a.get(), b.get()}) {
                    xmlOf(*d);
                    d->get_NumChildren();
                }
                for (int i = 0; i < kSubtrees; ++i) {
                    XmlPtr up(fromA[i]->GetParent());
                    XmlPtr leaf(fromB[i]->GetChild(0));
                    if (leaf) tagOf(*leaf);
                }
            }
        });
        // Empties both roots (detaching whatever subtrees stand there) and walks the nodes.
        others.emplace_back([&] {
            started++;
            while (!stop.load()) {
                for (ClsXml *d : {a.get(), b.get()}) {
                    d->RemoveAllChildren();
                    XmlPtr first(d->GetChild(0));
                    if (first) first->get_NumChildren();
                }
                for (int i = 0; i < kSubtrees; ++i) {
                    fromA[i]->get_NumChildren();
                    XmlPtr leaf(fromB[i]->GetChild(0));
                }
            }
        });
        for (std::thread &t : movers)
            t.join();
        stop.store(true);
        for (std::thread &t : others)
            t.join();

        // Home again: whether a subtree was left in the other document or detached by the
        // removals, AddChildTree brings it back; nothing is lost and nothing doubled.
        for (int i = 0; i < kSubtrees; ++i) {
            ASSERT_TRUE(a->AddChildTree(*fromA[i]));
            ASSERT_TRUE(b->AddChildTree(*fromB[i]));
        }
        expectHome(*a, "a");
        expectHome(*b, "b");
        EXPECT_TRUE(xmltest::treeIsConsistent(a->getTreeNode()));
        EXPECT_TRUE(xmltest::treeIsConsistent(b->getTreeNode()));
    }
}

TEST(XmlSubtreeExchange, OppositeMovesOfWholeDocumentsDoNotDeadlock)
{
    // Each thread moves the other document's subtree under its own root and back, so at any
    // moment the two threads may want the same two document locks in opposite roles.
    XmlPtr a = loaded("<a><sa><x/></sa></a>");
    XmlPtr b = loaded("<b><sb><y/></sb></b>");
    XmlPtr sa(a->GetChild(0)), sb(b->GetChild(0));
    ASSERT_TRUE(sa && sb);
    std::atomic<int> failed{0};
    std::thread t1([&] {
        for (int k = 0; k < 400; ++k)
            if (!b->AddChildTree(*sa) || !a->AddChildTree(*sa)) failed++;
    });
    std::thread t2([&] {
        for (int k = 0; k < 400; ++k)
            if (!a->AddChildTree(*sb) || !b->AddChildTree(*sb)) failed++;
    });
    t1.join();
    t2.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(bodyOf(*a), "<a><sa><x/></sa></a>");
    EXPECT_EQ(bodyOf(*b), "<b><sb><y/></sb></b>");
    EXPECT_TRUE(xmltest::treeIsConsistent(a->getTreeNode()));
    EXPECT_TRUE(xmltest::treeIsConsistent(b->getTreeNode()));
}

TEST(XmlSubtreeExchange, SearchAfterAHandleWhoseSubtreeMoves)
{
    // The `after` handle stands in a subtree that moves between the documents and is removed
    // from them; the searches look for it (its parents) under its own document's lock.
    XmlPtr a = loaded("<a><t/><t/></a>");
    XmlPtr b = loaded("<b><s><u><t/></u><t/></s></b>");
    XmlPtr s(b->GetChild(0));
    XmlPtr h(s->GetChild(0));
    ASSERT_TRUE(s && h);
    XString tag;
    tag.setFromUtf8("t");
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::thread searcher([&] {
        started++;
        while (!stop.load()) {
            XmlPtr inA(a->SearchForTag(h.get(), tag));
            XmlPtr inB(b->SearchForTag(h.get(), tag));
            XmlPtr inS(s->SearchForTag(h.get(), tag));
            // Within its own subtree the walk goes on after h.
            if (inS) tagOf(*inS);
        }
    });
    std::thread remover([&] {
        started++;
        while (!stop.load()) {
            b->RemoveAllChildren();
            a->RemoveAllChildren();
        }
    });
    std::thread mover([&] {
        while (started.load() < 2)
            std::this_thread::yield();
        for (int k = 0; k < 300; ++k) {
            a->AddChildTree(*s);
            b->AddChildTree(*s);
        }
    });
    mover.join();
    stop.store(true);
    searcher.join();
    remover.join();
    ASSERT_TRUE(b->AddChildTree(*s));
    EXPECT_EQ(bodyOf(*b), "<b><s><u><t/></u><t/></s></b>");
    XmlPtr next(s->SearchForTag(h.get(), tag));
    ASSERT_TRUE(next);
    XmlPtr up(next->GetParent());
    EXPECT_EQ(tagOf(*up), "s"); // breadth first: s's own t comes before u's
    EXPECT_TRUE(xmltest::treeIsConsistent(b->getTreeNode()));
}
