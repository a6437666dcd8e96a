// The directory tree walker: breadth-first order checked exactly against find(1)'s tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "../system/DirTestUtil.h"
#include "../system/FsTestUtil.h"
#include "api/ClsDirTree.h"
#include "foundation/XString.h"

using namespace velmora;

namespace {

struct Walked {
    std::vector<std::string> rel;
    std::vector<bool> dir;
};

Walked walk(ClsDirTree &t)
{
    Walked w;
    for (bool more = t.BeginIterate(); more; more = t.AdvancePosition()) {
        XString rel;
        t.get_RelativePath(rel);
        w.rel.push_back(rel.getUtf8());
        w.dir.push_back(t.get_IsDirectory());
        if (w.rel.size() > 100000)
            break;
    }
    return w;
}

std::string parentOf(const std::string &rel)
{
    size_t p = rel.rfind('/');
    return p == std::string::npos ? std::string() : rel.substr(0, p);
}

class DirTreeTest : public fstest::TempDirTest {
protected:
    ClsDirTree *make(const std::string &base)
    {
        ClsDirTree *t = ClsDirTree::createNewCls();
        XString b(base.c_str());
        t->put_BaseDir(b);
        return t;
    }
};

} // namespace

TEST_F(DirTreeTest, BreadthFirstAgainstFind)
{
    dirtest::makeTree(m_dir, 42, 20, 70);
    ASSERT_EQ(symlink(".", path("selfloop").c_str()), 0);
    ClsDirTree *t = make(m_dir);
    Walked w = walk(*t);
    bool ok = false;
    std::set<std::string> expect = dirtest::findRel(m_dir, "", ok);
    ASSERT_TRUE(ok);
    std::set<std::string> got(w.rel.begin(), w.rel.end());
    EXPECT_EQ(got.size(), w.rel.size());
    EXPECT_EQ(got, expect);

    // Exact breadth-first order: each directory's entries form one block, and the blocks
    // come in the order in which their directories were returned (the base first).
    std::vector<std::string> blockOrder;
    for (const std::string &r : w.rel) {
        std::string p = parentOf(r);
        if (blockOrder.empty() || blockOrder.back() != p)
            blockOrder.push_back(p);
    }
    std::set<std::string> seenBlocks(blockOrder.begin(), blockOrder.end());
    EXPECT_EQ(seenBlocks.size(), blockOrder.size()) << "a directory's entries are split";
    std::vector<std::string> dirOrder{""};
    for (size_t i = 0; i < w.rel.size(); ++i) {
        if (w.dir[i])
            dirOrder.push_back(w.rel[i]);
    }
    std::vector<std::string> nonEmpty;
    for (const std::string &d : dirOrder) {
        if (seenBlocks.count(d))
            nonEmpty.push_back(d);
    }
    EXPECT_EQ(blockOrder, nonEmpty);
    EXPECT_TRUE(t->get_DoneIterating());
    t->deleteSelf();
}

TEST_F(DirTreeTest, PathsSizesAndRestart)
{
    mkdir(path("sub").c_str(), 0755);
    mkdir(path("sub/deeper").c_str(), 0755);
    fstest::writeRaw(path("sub/a.txt"), "hello");
    int fd = open(path("big").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5000000000LL), 0);
    close(fd);

    ClsDirTree *t = make(m_dir);
    bool sawA = false, sawBig = false;
    for (bool more = t->BeginIterate(); more; more = t->AdvancePosition()) {
        XString rel, full, unc;
        t->get_RelativePath(rel);
        t->get_FullPath(full);
        t->get_FullUncPath(unc);
        if (std::string(rel.getUtf8()) == "sub/a.txt") {
            sawA = true;
            EXPECT_STREQ(full.getUtf8(), path("sub/a.txt").c_str());
            EXPECT_STREQ(unc.getUtf8(), path("sub/a.txt").c_str());
            EXPECT_EQ(t->get_FileSize64(), 5);
            EXPECT_EQ(t->get_FileSize32(), 5);
            EXPECT_FALSE(t->get_IsDirectory());
        }
        if (std::string(rel.getUtf8()) == "big") {
            sawBig = true;
            EXPECT_EQ(t->get_FileSize64(), 5000000000LL);
            EXPECT_EQ(t->get_FileSize32(), 0);
        }
    }
    EXPECT_TRUE(sawA);
    EXPECT_TRUE(sawBig);
    XString none;
    t->get_FullPath(none);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(t->get_FileSize64(), 0);

    // Restart in the middle of a walk: the same first entry again.
    ASSERT_TRUE(t->BeginIterate());
    XString first;
    t->get_RelativePath(first);
    ASSERT_TRUE(t->AdvancePosition());
    ASSERT_TRUE(t->BeginIterate());
    XString again;
    t->get_RelativePath(again);
    EXPECT_STREQ(first.getUtf8(), again.getUtf8());

    // Without recurse: only the base directory's entries, directories among them.
    t->put_Recurse(false);
    Walked w = walk(*t);
    EXPECT_EQ(std::set<std::string>(w.rel.begin(), w.rel.end()), (std::set<std::string>{"big", "sub"}));
    t->deleteSelf();
}

TEST_F(DirTreeTest, MissingAndEmptyBase)
{
    ClsDirTree *t = make(path("missing"));
    EXPECT_FALSE(t->BeginIterate());
    EXPECT_TRUE(t->get_DoneIterating());
    XString text;
    t->get_LastErrorText(text);
    EXPECT_TRUE(text.containsSubstringUtf8("osErrorInfo")) << text.getUtf8();
    t->deleteSelf();

    ClsDirTree *e = make(m_dir);
    EXPECT_FALSE(e->BeginIterate());
    EXPECT_TRUE(e->get_DoneIterating());
    XString b;
    e->get_BaseDir(b);
    EXPECT_STREQ(b.getUtf8(), m_dir.c_str());
    e->deleteSelf();
}
