// Fuzz target for navigation, queries, editing and typed values of the XML object. The input
// is a document, a NUL byte, then commands separated by '\n': the first byte of a command
// picks two of four handles (two on the document, two on a second fixed one), the second
// the operation, the rest is its text argument (a path, tag, pattern or walk state). After every
// command each handle must stand on a sound node of a document whose links and counts are
// consistent; at the end every handle is released (ASan reports leaks and double frees).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

using namespace velmora;

namespace {

// Walks the tree with an explicit stack instead of recursion, so a deeply nested document cannot
// exhaust the call stack of the checker itself. The first broken rule ends in abort, which the
// fuzzer records as a crash.
void checkTree(TreeNode *root)
{
    // A node with a parent is refused as well: callers pass the result of getRoot, so a parent
    // here means the root lookup stopped too early.
    if (!root || !root->checkTreeNodeValidity() || !root->verifyRefCounts() || root->getParent())
        abort();
    std::vector<TreeNode *> work{root};
    while (!work.empty()) {
        TreeNode *n = work.back();
        work.pop_back();
        TreeNode *prev = nullptr;
        for (int i = 0; i < n->getNumChildren(); ++i) {
            TreeNode *c = n->getChild(i);
            // prev is null for the first child, so that child must have no previous sibling; each
            // later one must link back to the child just visited. This ties index order to the
            // sibling links.
            if (!c || c->getParent() != n || c->getPrevSibling() != prev || c->getTreeInfo() != root->getTreeInfo())
                abort();
            prev = c;
            work.push_back(c);
        }
    }
}

// Takes over the caller's reference to x and releases the handle it replaces. A null x leaves the
// slot alone, so a search that finds nothing does not cost a handle.
void keep(ClsXml *&slot, ClsXml *x)
{
    if (!x)
        return;
    if (slot)
        slot->deleteSelf();
    slot = x;
}

void run(ClsXml **h, unsigned op, unsigned kind, const std::string &arg, XString &state)
{
    // Bits 0-1 of op pick a, bits 2-3 pick both b and the slot; higher bits are ignored. For 'A'
    // (0x41) a is h[1] and the slot is h[0]. Both may be the same handle, so keep can delete a,
    // which is why no case uses a after keep.
    ClsXml &a = *h[op & 3];
    ClsXml &b = *h[(op >> 2) & 3];
    ClsXml *&slot = h[(op >> 2) & 3];
    const char *s = arg.c_str();
    // Gives -2 to 4, so negative and too large indexes are tried too: an empty argument gives -2,
    // three characters give 1, six give 4.
    int n = (int)(arg.size() % 7) - 2;
    XString x, y, z;
    x.setFromUtf8(s);
    y.setFromUtf8(s);
    z.setFromUtf8("*");
    LogNull log;
    StringBuffer sb;
    DataBuffer db;
    // The remainder maps each byte value to a case: 'A' is 65 and runs case 25.
    switch (kind % 40) {
    case 0: a.FirstChild2(); break;
    case 1: a.NextSibling2(); break;
    case 2: a.PreviousSibling2(); break;
    case 3: a.GetParent2(); break;
    case 4: a.GetRoot2(); break;
    case 5: a.GetChild2(n); break;
    case 6: a.GetNthChildWithTag2(x, n); break;
    case 7: a.FindChild2(x); break;
    case 8: keep(slot, a.GetNthChildWithTag(x, n)); break;
    case 9: keep(slot, a.GetChildWithAttr(x, y, z)); break;
    case 10: keep(slot, a.FindNextRecord(x, z)); break;
    // state outlives the command, so repeated walks continue from what the last one left, unless
    // case 12 has replaced it with arbitrary text.
    case 11: a.NextInTraversal2(state); break;
    case 12: state.setFromUtf8(s); break;
    case 13: a.HasChildWithTag(x); a.NumChildrenHavingTag(x); a.TagIndex(x); break;
    case 14: a.HasChildWithTagAndContent(x, y); a.ChildContentMatches(x, z, false); break;
    case 15: a.GetChildAttrValue(x, y, z); a.GetChildContent(x, y); break;
    case 16: a.AccumulateTagContent(x, y, z); a.GetAllContent(sb, '|'); break;
    case 17: a.accumulateBase64Content(db, nullptr); break;
    case 18: keep(slot, a.NewChild(x, y)); break;
    case 19: keep(slot, a.NewChildBefore(n, x, y)); break;
    case 20: keep(slot, a.NewChildAfter(n, x, y)); break;
    case 21: keep(slot, a.FindOrAddNewChild(x)); break;
    // b may be a itself or another node of the same document, so cases 22 to 24 also try to insert
    // a tree into itself.
    case 22: a.AddChildTree(b); break;
    case 23: a.InsertChildTreeBefore(n, b); break;
    case 24: a.InsertChildTreeAfter(n, b); break;
    case 25: keep(slot, a.ExtractChildByIndex(n)); break;
    case 26: keep(slot, a.ExtractChildByName(x, y, z)); break;
    case 27: a.RemoveFromTree(); break;
    case 28: a.RemoveChild(x); break;
    case 29: a.RemoveChildByIndex(n); a.RemoveChildWithContent(x); break;
    case 30: a.AddAttribute(x, y); a.UpdateAttribute(y, x); break;
    case 31: a.AddToAttribute(x, n); a.RemoveAttribute(y); break;
    case 32: a.AppendToContent(x); a.AddToContent(n); a.AddToChildContent(x, n); break;
    case 33: a.PruneTag(x); a.PruneAttribute(y); break;
    case 34: a.AddStyleSheet(x); a.RemoveStyleSheet(y, z); break;
    case 35: a.updateChildContent(s, s); a.getChildBoolValue(s); a.getChildIntValue(s); break;
    case 36:
        sb.setString(s);
        a.serializeSb("s", sb);
        a.unserializeSb(s, sb);
        a.unserializeSb("s", sb);
        break;
    case 37:
        db.append(s, (unsigned)arg.size());
        a.serializeDb("d", db);
        a.unserializeDb(s, db);
        a.unserializeDb("d", db);
        break;
    case 38: a.transferChildContentUtf8_sc(s, sb); break;
    case 39: a.RemoveAllChildren(); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *p = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(memchr(p, 0, size));
    std::string xml = nul ? std::string(p, (size_t)(nul - p)) : std::string("<r><a k=\"1\">x</a><b><a>y</a></b></r>");
    // The NUL belongs to neither part: with 10 bytes and the NUL at index 3, the document gets 3
    // bytes and the commands 6.
    std::string cmds = nul ? std::string(nul + 1, size - (size_t)(nul + 1 - p)) : std::string(p, size);

    ClsXml *h[4] = {ClsXml::createNewCls(), nullptr, ClsXml::createNewCls(), nullptr};
    if (!h[0] || !h[2]) {
        for (ClsXml *x : h)
            if (x)
                x->deleteSelf();
        return 0;
    }
    LogNull log;
    StringBuffer sb;
    sb.appendN(xml.data(), (unsigned)xml.size());
    // The result is ignored, so the commands run whether or not the document parsed.
    h[0]->loadXml(sb, true, log);
    StringBuffer second("<s><t>1</t><t>2<u/></t><v k=\"A1\">true</v></s>");
    h[2]->loadXml(second, true, log);
    // h[0] and h[1] share one document, so an edit through one handle can move or detach the node
    // under the other.
    h[1] = h[0]->GetSelf();
    h[3] = h[2]->GetSelf();
    XString state;
    size_t pos = 0;
    int count = 0;
    // The limit of 200 bounds the time one input can take; lines too short to run count towards it
    // as well.
    while (pos < cmds.size() && count++ < 200 && h[1] && h[3]) {
        size_t e = cmds.find('\n', pos);
        if (e == std::string::npos)
            e = cmds.size();
        if (e > pos + 1) {
            unsigned op = (unsigned char)cmds[pos];
            unsigned kind = (unsigned char)cmds[pos + 1];
            std::string arg(cmds.data() + pos + 2, e - pos - 2);
            // Cuts the argument at its first NUL, so that arg.size() and the C string s in run
            // describe the same text.
            arg = std::string(arg.c_str());
            run(h, op, kind, arg, state);
            // Handles are checked from their current root, since a command may have moved any of
            // them to another tree.
            for (ClsXml *x : h)
                if (x)
                    checkTree(x->getTreeNode()->getRoot());
        }
        pos = e + 1;
    }
    for (ClsXml *x : h)
        if (x)
            x->deleteSelf();
    return 0;
}
