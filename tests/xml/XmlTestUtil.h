// Shared helpers of the XML tests: parsing and emitting shorthands, a structural invariant
// check of a whole tree, a log that records its entries, and running xmllint.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "xml/TreeNode.h"

namespace xmltest {

using velmora::StringBuffer;
using velmora::TreeInfo;
using velmora::TreeNode;

// Records every error, information and data entry as one line.
class RecordingLog : public velmora::LogBase {
public:
    bool LogError(const char *t) override { lines.push_back(std::string("E:") + (t ? t : "")); return true; }
    bool LogInfo(const char *t) override { lines.push_back(std::string("I:") + (t ? t : "")); return true; }
    bool LogData(const char *n, const char *v) override
    {
        lines.push_back(std::string("D:") + (n ? n : "") + "=" + (v ? v : ""));
        return true;
    }
    bool has(const std::string &line) const
    {
        for (const auto &l : lines)
            if (l == line)
                return true;
        return false;
    }
    bool mentions(const std::string &part) const
    {
        for (const auto &l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Owns a parsed or built document through its root and frees it at scope end.
class Doc {
public:
    explicit Doc(TreeNode *root = nullptr) : m_root(root) {}
    ~Doc() { reset(nullptr); }
    void reset(TreeNode *root)
    {
        if (m_root)
            velmora::VelmoraObject::deleteObject(m_root->getTreeInfo());
        m_root = root;
    }
    TreeNode *operator->() const { return m_root; }
    TreeNode *get() const { return m_root; }

private:
    TreeNode *m_root;
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
};

inline TreeNode *parse(const std::string &xml, bool trim = true, bool noDup = false, bool lower = false,
                       velmora::LogBase *log = nullptr)
{
    StringBuffer sb;
    sb.appendN(xml.data(), (unsigned)xml.size());
    return TreeNode::customParseString(sb, log, trim, noDup, lower);
}

inline std::string emit(TreeNode *n, bool compact = false, bool omitDecl = false)
{
    StringBuffer out;
    n->createXML(compact, out, 0, 0, omitDecl);
    return std::string(out.getString(), out.getSize());
}

inline std::string content(const TreeNode *n)
{
    return n->getContentPtr();
}

inline std::string attr(const TreeNode *n, const char *name)
{
    StringBuffer v;
    n->getAttributeValue(name, v);
    return v.getString();
}

// Checks every structural invariant below root: parent and document pointers, sibling links
// in list order, no empty child lists, reference counts summing to the document's count.
// Iterative, so it also serves the deep documents.
inline ::testing::AssertionResult treeIsConsistent(TreeNode *root)
{
    if (!root || !root->checkTreeNodeValidity())
        return ::testing::AssertionFailure() << "invalid root";
    TreeInfo *doc = root->getTreeInfo();
    if (!doc || !doc->checkTreeInfoValidity() || doc->getRootNode() != root)
        return ::testing::AssertionFailure() << "root is not its document's root";
    if (root->getParent())
        return ::testing::AssertionFailure() << "root has a parent";
    long long sum = 0;
    std::vector<TreeNode *> work{root};
    while (!work.empty()) {
        TreeNode *n = work.back();
        work.pop_back();
        sum += n->getNodeRefCount();
        if (n->getTreeInfo() != doc)
            return ::testing::AssertionFailure() << "node " << n->getTag() << " has another document";
        int k = n->getNumChildren();
        if (k == 0 && (n->getFirstChild() != nullptr))
            return ::testing::AssertionFailure() << "child access without children";
        TreeNode *prev = nullptr;
        for (int i = 0; i < k; ++i) {
            TreeNode *c = n->getChild(i);
            if (!c)
                return ::testing::AssertionFailure() << "null child";
            if (c->getParent() != n)
                return ::testing::AssertionFailure() << "wrong parent of " << c->getTag();
            if (c->getPrevSibling() != prev)
                return ::testing::AssertionFailure() << "wrong previous sibling of " << c->getTag();
            if (prev && prev->getNextSibling() != c)
                return ::testing::AssertionFailure() << "wrong next sibling";
            prev = c;
            work.push_back(c);
        }
        if (prev && prev->getNextSibling() != nullptr)
            return ::testing::AssertionFailure() << "last child has a next sibling";
    }
    if (sum != doc->getRefCount())
        return ::testing::AssertionFailure() << "reference counts: nodes " << sum << ", document "
                                             << doc->getRefCount();
    return ::testing::AssertionSuccess();
}

inline bool haveXmllint() { return access("/usr/bin/xmllint", X_OK) == 0; }

// Runs xmllint with the arguments over the text; returns its exit status, output in out.
inline int xmllint(const std::string &args, const std::string &input, std::string &out)
{
    return testcommon::runTool("/usr/bin/xmllint " + args + " -", input, out);
}

using testcommon::readFile;

inline std::string dataPath(const char *name)
{
    return std::string(VELMORA_TEST_DATA_DIR) + "/" + name;
}

} // namespace xmltest
