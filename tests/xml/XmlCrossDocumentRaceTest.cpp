// Subtrees moved between two documents while other threads read through handles that stand
// inside them. A handle finds its document's lock through its node, so the node's document
// pointer changes under it; this test is run under ThreadSanitizer (make test) as well as in
// the ordinary builds.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"

using namespace xmlobjtest;

namespace {

std::string tagText(ClsXml &x)
{
    StringBuffer sb;
    x.get_Tag(sb);
    return sb.getString();
}

} // namespace

TEST(XmlCrossDocument, SubtreesMovedBetweenDocumentsUnderConcurrentReaders)
{
    XmlPtr d1 = loaded("<d1><keep1/><s1><x1><y1>one</y1></x1></s1></d1>");
    XmlPtr d2 = loaded("<d2><keep2/><s2><x2><y2>two</y2></x2></s2></d2>");
    XmlPtr s1(d1->LastChild()), s2(d2->LastChild());
    ASSERT_EQ(tagText(*s1), "s1");
    ASSERT_EQ(tagText(*s2), "s2");
    // The readers stand inside the subtrees that move.
    std::vector<XmlPtr> readers;
    readers.emplace_back(s1->FirstChild());
    readers.emplace_back(s2->FirstChild());
    readers.emplace_back(s1->FirstChild());
    readers.emplace_back(s2->FirstChild());
    const char *expect[] = {"x1", "x2", "x1", "x2"};

    std::atomic<bool> stop{false};
    std::vector<int> bad(readers.size(), 0), reads(readers.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < readers.size(); ++i) {
        threads.emplace_back([&, i] {
            ClsXml &r = *readers[i];
            while (!stop.load()) {
                if (tagText(r) != expect[i] || r.get_NumChildren() != 1)
                    ++bad[i];
                if (xmlOf(r).find(i % 2 ? "two" : "one") == std::string::npos)
                    ++bad[i];
                // The swaps move the reader's node under the other subtree's root for a while.
                XmlPtr up(r.GetParent());
                std::string parent = up ? tagText(*up) : std::string();
                if (parent != "s1" && parent != "s2")
                    ++bad[i];
                ++reads[i];
            }
        });
    }
    // Two movers: each carries its subtree into the other document and back, and swaps the
    // two subtrees' children across the documents while they stand in different ones.
    const int kRounds = 300;
    std::atomic<int> failedMoves{0};
    threads.emplace_back([&] {
        for (int k = 0; k < kRounds; ++k) {
            if (!d2->AddChildTree(*s1) || !d1->AddChildTree(*s1))
                failedMoves++;
        }
    });
    threads.emplace_back([&] {
        for (int k = 0; k < kRounds; ++k) {
            if (!d1->AddChildTree(*s2) || !d2->AddChildTree(*s2))
                failedMoves++;
            // Twice, so each subtree gets its own children back.
            s1->SwapTree(*s2);
            s1->SwapTree(*s2);
        }
    });
    threads[readers.size()].join();
    threads[readers.size() + 1].join();
    stop.store(true);
    for (size_t i = 0; i < readers.size(); ++i)
        threads[i].join();

    EXPECT_EQ(failedMoves.load(), 0);
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_GT(reads[i], 0);
        EXPECT_EQ(bad[i], 0) << "reader " << i;
    }
    EXPECT_EQ(bodyOf(*d1), "<d1><keep1/><s1><x1><y1>one</y1></x1></s1></d1>");
    EXPECT_EQ(bodyOf(*d2), "<d2><keep2/><s2><x2><y2>two</y2></x2></s2></d2>");
    EXPECT_TRUE(xmltest::treeIsConsistent(d1->getTreeNode()));
    EXPECT_TRUE(xmltest::treeIsConsistent(d2->getTreeNode()));
}
