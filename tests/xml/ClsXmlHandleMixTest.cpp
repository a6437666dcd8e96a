// Handles of several documents under a long random mix of navigation and editing: after
// every step each handle stands on a sound node of a consistent document (reference counts
// summing up), and releasing everything in any order frees every document (ASan builds
// report what is left or freed twice).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"

using namespace xmlobjtest;

namespace {

const char *kDocs[] = {
    "<a><b><c/><d>x</d></b><e/><f><g><h/></g></f></a>",
    "<p><q/><q><r/></q><s>t</s></p>",
    "<z/>",
};

// Holds eight handles in numbered slots. One generator drives every choice, so a seed fixes the
// whole sequence of operations. step() needs a non-empty m_h, so it must not run after
// releaseAll().
class HandleMix {
public:
    explicit HandleMix(unsigned seed) : m_rng(seed)
    {
        for (int i = 0; i < 8; ++i)
            m_h.push_back(loaded(kDocs[i % 3]));
    }

    // Gives 0 to n - 1. n must be positive, since n = 0 would divide by zero.
    int pick(int n) { return (int)(m_rng() % (unsigned)n); }

    void step()
    {
        // i and j may be equal, so an object is also passed to itself in the tree-moving calls.
        int i = pick((int)m_h.size()), j = pick((int)m_h.size());
        ClsXml &a = *m_h[i];
        ClsXml &b = *m_h[j];
        XString t, v;
        switch (pick(17)) {
        case 0: a.FirstChild2(); break;
        case 1: a.NextSibling2(); break;
        case 2: a.GetParent2(); break;
        case 3: a.GetRoot2(); break;
        // pick(4) - 1 runs from -1 to 2, so a negative index is tried along with ones that may lie
        // past the last child.
        case 4: a.GetChild2(pick(4) - 1); break;
        // The new handle exists before slot j lets go of its old one. When i == j this destroys a
        // itself, so nothing may use a after replace().
        case 5: replace(j, a.FirstChild()); break;
        case 6: replace(j, a.GetParent()); break;
        case 7:
            t.setFromUtf8(pick(2) ? "n" : "m|k");
            replace(j, a.NewChild(t, v));
            break;
        // The bool result adds 1 for a move that succeeded; a refused move is a normal outcome
        // here and adds 0.
        case 8: m_moves += a.AddChildTree(b); break;
        case 9: m_moves += a.InsertChildTreeBefore(pick(3), b); break;
        case 10: m_moves += a.InsertChildTreeAfter(pick(3) - 1, b); break;
        case 11: m_extracts += replace(j, a.ExtractChildByIndex(pick(3))); break;
        case 12: a.RemoveFromTree(); break;
        case 13:
            t.setFromUtf8(pick(2) ? "q" : "");
            a.RemoveChild(t);
            break;
        case 14: a.RemoveChildByIndex(pick(3)); break;
        // The state belongs to the slot and survives between steps, so a walk can resume with a
        // state that edits or a replaced handle have made stale.
        case 15: a.NextInTraversal2(m_state[i]); break;
        case 16: {
            int k = pick(4);
            if (k == 0) {
                a.RemoveAllChildren();
            } else if (k == 1) {
                a.Clear();
            } else {
                LogNull log;
                StringBuffer sb(kDocs[pick(2)]);
                a.loadXml(sb, true, log);
            }
            break;
        }
        }
    }

    ::testing::AssertionResult consistent()
    {
        for (size_t k = 0; k < m_h.size(); ++k) {
            // The node is checked before getRoot() follows its links. Handles that share a
            // document check the same tree again.
            TreeNode *n = m_h[k]->getTreeNode();
            if (!n || !n->checkTreeNodeValidity())
                return ::testing::AssertionFailure() << "handle " << k << " has no sound node";
            ::testing::AssertionResult r = xmltest::treeIsConsistent(n->getRoot());
            if (!r)
                return r << " (handle " << k << ")";
        }
        return ::testing::AssertionSuccess();
    }

    void releaseAll()
    {
        // A random slot goes each time, so the last handle on a document need not be the first one
        // made or stand on the root.
        while (!m_h.empty()) {
            size_t k = (size_t)pick((int)m_h.size());
            m_h.erase(m_h.begin() + (long)k);
        }
    }

    int m_moves = 0;
    int m_extracts = 0;

private:
    // Takes ownership of x. On null the slot keeps its old handle, and the false result keeps
    // m_extracts from counting.
    bool replace(int slot, ClsXml *x)
    {
        if (x)
            m_h[(size_t)slot].reset(x);
        return x != nullptr;
    }

    std::mt19937 m_rng;
    std::vector<XmlPtr> m_h;
    // Indexed by slot, so its size must match the number of handles the constructor makes.
    XString m_state[8];
};

} // namespace

TEST(ClsXmlHandleMix, RandomNavigationAndEditingKeepsCountsSound)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        HandleMix mix(seed);
        for (int s = 0; s < 400; ++s) {
            mix.step();
            ASSERT_TRUE(mix.consistent()) << "after step " << s;
        }
        // Guards against a mix in which the moving calls are refused throughout and the checks
        // pass for want of work.
        EXPECT_GT(mix.m_moves, 5);
        EXPECT_GT(mix.m_extracts, 0);
        mix.releaseAll();
    }
}

TEST(ClsXmlHandleMix, CrosswiseChildTreeMovesDoNotDeadlock)
{
    for (int round = 0; round < 200; ++round) {
        XmlPtr a = loaded("<a><a1/></a>");
        XmlPtr b = loaded("<b><b1/></b>");
        bool ra = false, rb = false;
        // If t1 wins, b lies below a, so putting a under b would make a cycle and is refused. Each
        // flag is written by one thread and read after the joins.
        std::thread t1([&] { ra = a->AddChildTree(*b); });
        std::thread t2([&] { rb = round % 2 ? b->InsertChildTreeBefore(0, *a) : b->AddChildTree(*a); });
        t1.join();
        t2.join();
        // Whichever ran first made the other an ancestor of its argument.
        EXPECT_NE(ra, rb);
        EXPECT_TRUE(xmltest::treeIsConsistent(a->getTreeNode()->getRoot()));
        EXPECT_EQ(a->getTreeNode()->getTreeInfo(), b->getTreeNode()->getTreeInfo());
    }
}

TEST(ClsXmlHandleMix, WalkersAndAnEditorShareOneDocument)
{
    std::string doc = "<r>";
    for (int i = 0; i < 30; ++i)
        doc += "<n><a/><b><c/></b></n>";
    doc += "</r>";
    // The walkers walk below the first n, the editor adds and removes children of the last.
    XmlPtr root = loaded(doc);
    std::vector<XmlPtr> walkers;
    for (int i = 0; i < 3; ++i)
        walkers.emplace_back(root->FirstChild());
    XmlPtr editor(root->LastChild());
    std::vector<std::thread> threads;
    std::vector<int> visited(3, 0);
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round) {
                XString state;
                // The false result that ends a walk leaves the handle back on its start, so the
                // next round begins at the same n.
                while (walkers[(size_t)i]->NextInTraversal2(state))
                    ++visited[(size_t)i];
            }
        });
    }
    threads.emplace_back([&] {
        XString tag("tmp|x"), content("1"), rm("tmp");
        for (int k = 0; k < 200; ++k) {
            // c is still held while the odd rounds remove tmp, so the removal runs with a live
            // handle from NewChild.
            XmlPtr c(editor->NewChild(tag, content));
            if (k % 2)
                editor->RemoveChild(rm);
        }
        editor->RemoveChild(rm);
    });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 3; ++i) {
        // Below the first n lie a, b and c, so 200 rounds give 600 visits.
        EXPECT_EQ(visited[(size_t)i], 200 * 3);
        EXPECT_EQ(tagOf(*walkers[(size_t)i]), "n");
    }
    EXPECT_EQ(root->get_NumChildren(), 30);
    EXPECT_EQ(editor->get_NumChildren(), 2);
    EXPECT_TRUE(xmltest::treeIsConsistent(root->getTreeNode()));
}
