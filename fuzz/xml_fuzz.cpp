// Fuzz target for the XML reader and writer: arbitrary bytes are parsed (through the charset
// detection of the byte-buffer entry point), the tree is checked for consistent links and
// counts, edited a little, written out and read again. The text written from a tree read
// back from our own output must be read back into the same text (the writer's output is
// stable under the reader). The first byte chooses the options.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "xml/TreeNode.h"

using namespace velmora;

namespace {

// Parent, document and sibling links of every node, and the reference count sum.
void checkTree(TreeNode *root)
{
    if (!root || !root->checkTreeNodeValidity() || root->getParent())
        abort();
    TreeInfo *doc = root->getTreeInfo();
    if (!doc || doc->getRootNode() != root)
        abort();
    long long sum = 0;
    std::vector<TreeNode *> work{root};
    while (!work.empty()) {
        TreeNode *n = work.back();
        work.pop_back();
        sum += n->getNodeRefCount();
        if (n->getTreeInfo() != doc)
            abort();
        TreeNode *prev = nullptr;
        for (int i = 0; i < n->getNumChildren(); ++i) {
            TreeNode *c = n->getChild(i);
            if (!c || c->getParent() != n || c->getPrevSibling() != prev)
                abort();
            if (prev && prev->getNextSibling() != c)
                abort();
            prev = c;
            work.push_back(c);
        }
        if (prev && prev->getNextSibling())
            abort();
    }
    if (sum != doc->getRefCount())
        abort();
}

void freeTree(TreeNode *root)
{
    if (root)
        VelmoraObject::deleteObject(root->getTreeInfo());
}

StringBuffer emitTree(TreeNode *root, bool compact)
{
    StringBuffer out;
    root->createXML(compact, out, 0, 0, false);
    if (out.isNonTerminated())
        abort();
    return out;
}

// A few structural edits chosen by the input bytes, each followed by the checks.
void edit(TreeNode *root, const uint8_t *data, size_t size)
{
    std::vector<TreeNode *> nodes{root};
    for (size_t i = 0; i < nodes.size() && nodes.size() < 2000; ++i)
        for (int k = 0; k < nodes[i]->getNumChildren(); ++k)
            nodes.push_back(nodes[i]->getChild(k));
    for (size_t i = 0; i + 1 < size && i < 16; i += 2) {
        TreeNode *n = nodes[data[i] % nodes.size()];
        TreeNode *m = nodes[data[i + 1] % nodes.size()];
        switch (data[i] % 5) {
        case 0: n->swapTree(*m); break;
        case 1: n->swapNode(*m); break;
        case 2: TreeNode::createNode2i(n, data[i + 1] % 4, "ins", "v&<"); break;
        case 3: n->setTnContentUtf8("c]]>d"); n->setCdata((data[i + 1] & 1) != 0); break;
        case 4: n->addAttribute2("at", 2, "x\"\t\n", 4, (data[i + 1] & 1) != 0, false); break;
        }
        checkTree(root);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    uint8_t opts = data[0];
    bool trim = opts & 1, noDup = opts & 2, lower = opts & 4, compact = opts & 8;
    DataBuffer in;
    in.append(data + 1, (unsigned)(size - 1));
    TreeNode *r1 = TreeNode::customParseDb(in, nullptr, trim, noDup, lower);
    if (!r1)
        return 0;
    checkTree(r1);
    if (opts & 16)
        edit(r1, data + 1, size - 1);
    StringBuffer out1 = emitTree(r1, compact);
    StringBuffer all;
    r1->getAllContent(all, ',');
    freeTree(r1);

    // Our own output reads back, and from the second round on it no longer changes.
    TreeNode *r2 = TreeNode::customParseString(out1, nullptr, trim, noDup, lower);
    if (!r2)
        abort();
    checkTree(r2);
    StringBuffer out2 = emitTree(r2, compact);
    freeTree(r2);
    TreeNode *r3 = TreeNode::customParseString(out2, nullptr, trim, noDup, lower);
    if (!r3)
        abort();
    checkTree(r3);
    StringBuffer out3 = emitTree(r3, compact);
    freeTree(r3);
    if (!out2.equals(out3))
        abort();
    return 0;
}
