// Fuzz target for the XML object's path language, searches, sorts, pruning and scrubbing:
// the input is a document and a path separated by the first NUL byte (a fixed document when
// there is none). The path is evaluated with every entry point, with and without auto-create;
// the tree must keep consistent links and counts, and every handle must be released cleanly.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

using namespace velmora;

namespace {

void checkTree(TreeNode *root)
{
    if (!root || !root->checkTreeNodeValidity() || !root->verifyRefCounts())
        abort();
    std::vector<TreeNode *> work{root};
    while (!work.empty()) {
        TreeNode *n = work.back();
        work.pop_back();
        TreeNode *prev = nullptr;
        for (int i = 0; i < n->getNumChildren(); ++i) {
            TreeNode *c = n->getChild(i);
            if (!c || c->getParent() != n || c->getPrevSibling() != prev || c->getTreeInfo() != root->getTreeInfo())
                abort();
            prev = c;
            work.push_back(c);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *p = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(memchr(p, 0, size));
    std::string xml = nul ? std::string(p, (size_t)(nul - p)) : std::string("<r><a k=\"1\">x</a><b><a>y</a></b></r>");
    std::string path = nul ? std::string(nul + 1, size - (size_t)(nul + 1 - p)) : std::string(p, size);
    path = std::string(path.c_str());  // the path ends at its first NUL

    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return 0;
    LogNull log;
    StringBuffer sb;
    sb.appendN(xml.data(), (unsigned)xml.size());
    if (!x->loadXml(sb, (size & 1) != 0, log)) {
        x->deleteSelf();
        return 0;
    }
    x->put_I((int)(size % 5));
    ClsXml *root = x->GetSelf();

    XString result;
    x->velmoraPath(path.c_str(), result, log);
    StringBuffer fin;
    {
        XmlDocLock dl(x->getTreeNode());
        x->navigatePath(path.c_str(), true, false, fin, log);
        x->navigatePath(path.c_str(), false, true, fin, log);
        StringBuffer tp(path.c_str()), last;
        x->dereferenceTagPath(x->getTreeNode(), tp, last, log);
        x->getAtTagPath(tp, log);
    }
    x->updateAttrAt(path.c_str(), (size & 2) != 0, "k", "v", log);
    ClsXml *c = x->newChild(path.c_str(), "content", &log);
    ClsXml *found = root->searchForTag(nullptr, path.c_str());
    if (found) {
        ClsXml *next = root->searchForTag(found, path.c_str());
        if (next)
            next->deleteSelf();
        found->deleteSelf();
    }
    root->sortByAttribute("k", (size & 4) != 0);
    root->sortRecordsByContent(path.c_str(), true);
    {
        XmlDocLock dl(root->getTreeNode());
        StringBuffer dir(path.c_str());
        root->getTreeNode()->scrubXml(dir, log);
        int count = 0;
        if (root->getTreeNode()->getNumChildren() > 0)
            root->getTreeNode()->getChild(0)->pruneTag(path.c_str(), count, log);
    }
    checkTree(root->getTreeNode()->getRoot());
    StringBuffer out;
    root->getXml(false, out, log);
    if (c)
        c->deleteSelf();
    root->deleteSelf();
    x->deleteSelf();
    return 0;
}
