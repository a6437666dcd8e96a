// Freed 2 MiB tree chunks of large documents are kept and reused by later parses, on any
// thread: a document freed on one thread while others parse must never hand out memory still
// in use (run under ThreadSanitizer as well), a part of a document that outlives the rest
// keeps its chunk out of reuse, and every reparse reads exactly as the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/FreeElsewhere.h"
#include "xml/TreeNode.h"
#include "xml/XmlArena.h"
#include "XmlTestUtil.h"

using namespace velmora;
using xmltest::parse;

namespace {

// Past the input size (8 MiB) whose tree is built in 2 MiB chunks, the ones kept for reuse.
std::string bigDoc(int salt)
{
    std::string s = "<?xml version=\"1.0\"?>\n<rows salt=\"" + std::to_string(salt) + "\">";
    for (int i = 0; s.size() < ((size_t)8 << 20) + 4096; i++)
        s += "<row id=\"" + std::to_string(i * 7 + salt) + "\" k='v" + std::to_string(i % 5) + "'><name>n" +
             std::to_string(i) + " &amp; m</name><v>" + std::to_string(i * 3) + "</v><e/></row>\n";
    s += "</rows>";
    return s;
}

std::string emitCompact(TreeNode *root)
{
    if (!root)
        return "<parse failed>";
    return xmltest::emit(root, true, false);
}

void freeDoc(TreeNode *root)
{
    if (root)
        VelmoraObject::deleteObject(root->getTreeInfo());
}

} // namespace

TEST(XmlChunkReuse, FreedChunksServeTheNextParse)
{
    std::string text = bigDoc(1);
    TreeNode *first = parse(text);
    ASSERT_TRUE(first != nullptr);
    std::string expected = emitCompact(first);
    long before = XmlArena::keptChunks();
    freeDoc(first);
    long kept = XmlArena::keptChunks();
    EXPECT_LE(kept, XmlArena::keptChunksMax());
    if (XmlArena::keptChunksMax() > 0) {
        EXPECT_GT(kept, before);
    } else {
        EXPECT_EQ(0, kept);  // nothing is kept under AddressSanitizer
    }
    // The same parse again, from the kept chunks where there are any: the same tree.
    TreeNode *again = parse(text);
    ASSERT_TRUE(again != nullptr);
    if (kept > 0) {
        EXPECT_LT(XmlArena::keptChunks(), kept);
    }
    EXPECT_EQ(expected, emitCompact(again));
    freeDoc(again);
    XmlArena::dropKeptChunks();
    EXPECT_EQ(0, XmlArena::keptChunks());
}

// A record detached from a large document (a handle on it) keeps its chunk alive when the
// rest goes; the parses that follow reuse the other chunks and must not overwrite it.
TEST(XmlChunkReuse, DetachedRecordKeepsItsChunk)
{
    TreeNode *r = parse(bigDoc(2));
    ASSERT_TRUE(r != nullptr);
    TreeNode *rec = r->getChild(r->getNumChildren() / 2);
    ASSERT_TRUE(rec != nullptr);
    std::string expected = xmltest::emit(rec, true, true);
    rec->incTreeRefCount();
    ASSERT_TRUE(rec->removeFromTree(false) != nullptr);
    freeDoc(r);
    for (int i = 0; i < 3; i++) {
        TreeNode *other = parse(bigDoc(3 + i));
        ASSERT_TRUE(other != nullptr);
        EXPECT_EQ(expected, xmltest::emit(rec, true, true));
        freeDoc(other);
    }
    rec->decTreeRefCount();
    delete rec->getTreeInfo();
}

// Parsers hand their documents to one freeing thread; each checks its document reads right
// before handing it over, while the freer returns other documents' chunks to the cache.
TEST(XmlChunkReuse, FreeOnOneThreadWhileOthersParse)
{
    const int kParsers = 2;
    const int kDocsEach = 3;
    const size_t kMaxQueued = 2;  // bounds the documents alive at once
    std::vector<std::string> texts, expected;
    for (int t = 0; t < kParsers; t++) {
        texts.push_back(bigDoc(t + 10));
        TreeNode *d = parse(texts.back());
        ASSERT_TRUE(d != nullptr);
        expected.push_back(emitCompact(d));
        freeDoc(d);
    }

    int mismatches = vmtest::freeElsewhereWhileParsing<TreeNode>(
        kParsers, kDocsEach, kMaxQueued, [&](int t) { return parse(texts[t]); },
        [&](int t, TreeNode *d) { return emitCompact(d) == expected[t]; }, freeDoc);
    EXPECT_EQ(0, mismatches);
    EXPECT_LE(XmlArena::keptChunks(), XmlArena::keptChunksMax());
}
