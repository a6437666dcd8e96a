// Block allocation of parsed trees: objects released in any order and from other threads,
// parts of a parsed document outliving the rest, and content kept in the reader's compact
// form behaving like any other content once it is changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "xml/TreeNode.h"
#include "xml/XmlArena.h"
#include "XmlTestUtil.h"

using namespace velmora;
using xmltest::Doc;
using xmltest::parse;

TEST(XmlArena, ReleaseInAnyOrderFromAnyThread)
{
    std::vector<void *> objs;
    {
        XmlArena arena(100);
        std::mt19937 rng(7);
        for (int i = 0; i < 20000; ++i) {
            size_t n = 1 + rng() % 300;
            void *p = (i % 5 == 0) ? XmlArena::heapAlloc(n) : arena.alloc(n);
            ASSERT_NE(nullptr, p);
            ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 8);
            memset(p, 0xAB, n);
            objs.push_back(p);
        }
        std::shuffle(objs.begin(), objs.end(), rng);
        // Half released while the arena still fills its last chunk.
        for (size_t i = 0; i < objs.size() / 2; ++i)
            XmlArena::release(objs[i]);
        objs.erase(objs.begin(), objs.begin() + (long)(objs.size() / 2));
    }
    std::vector<void *> a(objs.begin(), objs.begin() + (long)(objs.size() / 2));
    std::vector<void *> b(objs.begin() + (long)(objs.size() / 2), objs.end());
    std::thread t1([&a] { for (void *p : a) XmlArena::release(p); });
    std::thread t2([&b] { for (void *p : b) XmlArena::release(p); });
    t1.join();
    t2.join();
    XmlArena::release(nullptr);
}

TEST(XmlArena, DetachedPartOutlivesItsDocument)
{
    TreeNode *r = parse("<r><keep a=\"1\">text<c>deep</c></keep><drop>x</drop></r>");
    TreeNode *keep = r->getChild(0);
    keep->incTreeRefCount();
    keep->removeFromTree(false);
    delete r->getTreeInfo();  // the rest of the parsed document goes
    EXPECT_EQ("1", xmltest::attr(keep, "a"));
    EXPECT_STREQ("text", keep->getContentPtr());
    EXPECT_STREQ("deep", keep->getChild(0)->getContentPtr());
    EXPECT_EQ("<keep a=\"1\">text<c>deep</c></keep>", xmltest::emit(keep, true, true));
    keep->decTreeRefCount();
    delete keep->getTreeInfo();
}

TEST(XmlArena, ParsedTreesOnOtherThreads)
{
    // Parsed on one thread, freed on another.
    std::vector<TreeNode *> roots;
    for (int i = 0; i < 8; ++i)
        roots.push_back(parse("<r><a k=\"v\">t" + std::to_string(i) + "</a><b/></r>"));
    std::thread t([&roots] {
        for (TreeNode *r : roots)
            delete r->getTreeInfo();
    });
    t.join();
}

TEST(XmlArenaContent, ParsedContentChangesLikeAnyOther)
{
    Doc d(parse("<r><a>x &amp; y</a><b>  pad  </b><c><![CDATA[raw <x>]]></c><e>keep</e></r>"));
    TreeNode *a = d->getChild(0), *b = d->getChild(1), *c = d->getChild(2), *e = d->getChild(3);
    EXPECT_TRUE(a->contentEquals("x & y", true));
    EXPECT_TRUE(a->contentEquals("X & Y", false));
    EXPECT_TRUE(a->contentMatches("x*", true));
    EXPECT_EQ(3u, b->getContentSize());
    ASSERT_TRUE(a->appendTnContent(" <z>"));
    EXPECT_STREQ("x &amp; y &lt;z&gt;", a->getContentPtr());
    a->setCdata(true);
    EXPECT_STREQ("x & y <z>", a->getContentPtr());
    StringBuffer *sb = b->getOrCreateContentSb2();
    ASSERT_TRUE(sb);
    EXPECT_STREQ("pad", sb->getString());
    sb->append("!");
    EXPECT_STREQ("pad!", b->getContentPtr());
    EXPECT_TRUE(c->getCdata());
    StringBuffer moved;
    ASSERT_TRUE(c->transferTnContent_sc(moved));
    EXPECT_STREQ("raw <x>", moved.getString());
    EXPECT_TRUE(c->hasContentObj());
    EXPECT_FALSE(c->hasContent());
    // Content moves between nodes in either form.
    ASSERT_TRUE(c->cloneContent(*e));
    EXPECT_STREQ("keep", c->getContentPtr());
    EXPECT_FALSE(c->getCdata());
    ASSERT_TRUE(e->swapNode(*a));
    EXPECT_STREQ("x & y <z>", e->getContentPtr());
    EXPECT_STREQ("keep", a->getContentPtr());
    ASSERT_TRUE(a->setTnContentUtf8(nullptr));
    EXPECT_TRUE(a->hasContentObj());
    EXPECT_EQ(0u, a->getContentSize());
    Doc n(parse("<n> 42 </n>"));
    EXPECT_EQ(42, n->getContentIntValue());
    Doc b64(parse("<n>QUJD</n>"));
    EXPECT_TRUE(b64->contentIsBase64());
}

TEST(XmlArenaContent, PreservedWhitespaceIsTrimmedWhenChildrenFollow)
{
    Doc d(parse("<r>\n  lead  <x/>\n</r>", false));
    EXPECT_STREQ("lead", d->getContentPtr());
    Doc only(parse("<r>\n  <x/>\n</r>", false));
    EXPECT_FALSE(only->hasContentObj());
}

// A parsed child list lies in the arena while small and moves to the heap as it grows; edits
// afterwards (inserting at the front, removing in the middle) keep order and sibling links,
// also after the rest of the document is gone.
TEST(XmlArenaChildren, ParsedListsGrowAndChangeAfterTheParse)
{
    const int kCounts[] = {1, 4, 5, 256, 257, 1000};
    for (int count : kCounts) {
        std::string xml = "<r>";
        for (int i = 0; i < count; ++i)
            xml += "<c>" + std::to_string(i) + "</c>";
        xml += "</r>";
        TreeNode *r = parse(xml);
        ASSERT_EQ(count, r->getNumChildren());
        ASSERT_NE(nullptr, TreeNode::createNode2i(r, 0, "first", "f"));
        ASSERT_NE(nullptr, TreeNode::createNode2(r, "last", "l"));
        ASSERT_TRUE(r->removeChildByIndex(1 + count / 2));
        ASSERT_EQ(count + 1, r->getNumChildren());
        EXPECT_STREQ("first", r->getChild(0)->getTag());
        EXPECT_STREQ("last", r->getLastChild()->getTag());
        TreeNode *prev = nullptr;
        int n = 0;
        for (TreeNode *c = r->getFirstChild(); c; c = c->getNextSibling(), ++n) {
            ASSERT_EQ(c, r->getChild(n));
            ASSERT_EQ(prev, c->getPrevSibling());
            ASSERT_EQ(r, c->getParent());
            prev = c;
        }
        EXPECT_EQ(count + 1, n);
        EXPECT_EQ(nullptr, r->getChild(count + 1));
        EXPECT_EQ(nullptr, r->getChild(-1));
        EXPECT_TRUE(r->removeAllChildren());
        EXPECT_EQ(0, r->getNumChildren());
        delete r->getTreeInfo();
    }
}
