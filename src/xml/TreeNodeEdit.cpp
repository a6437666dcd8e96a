// TreeNode structure changes: creating children and roots, inserting free nodes, moving a
// document's root under a node, ordered insertion, detaching and removing subtrees, and
// exchanging nodes or subtrees. Every change keeps the child lists, sibling links, document
// pointers and reference counts consistent; none writes to a log.
#include <cstring>
#include <new>

#include "foundation/StringPair.h"
#include "system/Psdk.h"
#include "xml/TreeNode.h"
#include "xml/TreeNodeWorkList.h"
#include "xml/XmlArena.h"

namespace velmora {

namespace {

// A free node (no document, no parent) with tag and content; null on failure.
TreeNode *makeFreeNode(const char *tag, const char *content)
{
    TreeNode *n = TreeNode::createNewObject();
    if (!n)
        return nullptr;
    if (!n->setTnTag(tag) || (content && !n->setTnContentUtf8(content))) {
        delete n;
        return nullptr;
    }
    return n;
}

} // namespace

// =============================================================================================
// Creating

TreeNode *TreeNode::appendNewChild(const char *tag, unsigned tagLen, XmlArena *arena, bool tagIsClean,
                                   bool lastKnown, TreeNode *last)
{
    TreeNode *n = arena ? new (arena->alloc(sizeof(TreeNode))) TreeNode() : new (std::nothrow) TreeNode();
    if (!n)
        return nullptr;
    if (tagIsClean && tagLen <= kInlineTagMax && (tagLen == 0 || tag[0] != '!')) {
        memcpy(n->m_tag.inl, tag, tagLen);  // the new node's inline tag is all zeros
    } else if (!n->storeTag(tag, tagLen)) {
        delete n;
        return nullptr;
    }
    if (!lastKnown) {
        int k = m_children ? m_children->getSize() : 0;
        last = k > 0 ? m_children->elementAt(k - 1) : nullptr;
    }
    if (!linkNewLastChild(n, last, arena)) {
        delete n;
        return nullptr;
    }
    return n;
}

TreeNode *TreeNode::createNode(TreeNode *parent, const char *tag)
{
    if (!parent)
        return createRoot(tag);
    if (!parent->checkChanging() || !parent->hasValidDoc())
        return nullptr;
    if (!tag)
        tag = "";
    return parent->appendNewChild(tag, (unsigned)strlen(tag));
}

TreeNode *TreeNode::createNode2(TreeNode *parent, const char *tag, const char *content)
{
    if (!tag)
        return nullptr;
    if (strchr(tag, ','))
        return createNode2_comma(parent, tag, content);
    if (!parent)
        return createRoot2(tag, content);
    TreeNode *n = createNode(parent, tag);
    if (n && content && !n->setTnContentUtf8(content)) {
        parent->removeChildByIndex(parent->getNumChildren() - 1);
        return nullptr;
    }
    return n;
}

TreeNode *TreeNode::createNode2_comma(TreeNode *parent, const char *spec, const char *content)
{
    if (!spec)
        return nullptr;
    const char *comma = strchr(spec, ',');
    if (!comma)
        return createNode2(parent, spec, content);
    StringBuffer after;
    if (!after.appendN(spec, (unsigned)(comma - spec)))
        return nullptr;
    const char *tag = comma + 1;
    if (!parent)
        return createRoot2(tag, content);
    if (!parent->checkChanging() || !parent->hasValidDoc())
        return nullptr;
    TreeNode *n = makeFreeNode(tag, content);
    if (!n)
        return nullptr;
    int index = parent->getNumChildren();
    if (after.equals("*")) {
        index = 0;
    } else {
        int k = parent->getNumChildren();
        for (int i = 0; i < k; ++i) {
            TreeNode *c = parent->getChild(i);
            if (c && c->tagMatches(after.getString(), false)) {
                index = i + 1;
                break;
            }
        }
    }
    if (!parent->insertNewNode(index, n, 0)) {
        delete n;
        return nullptr;
    }
    return n;
}

TreeNode *TreeNode::createNode2i(TreeNode *parent, int index, const char *tag, const char *content)
{
    if (!parent)
        return createRoot2(tag, content);
    if (!parent->checkChanging())
        return nullptr;
    TreeNode *n = makeFreeNode(tag, content);
    if (!n)
        return nullptr;
    if (!parent->insertNewNode(index, n, 0)) {
        delete n;
        return nullptr;
    }
    return n;
}

// =============================================================================================
// Inserting

bool TreeNode::insertNewNode(int index, TreeNode *node, int addCount, TreeInfo *from)
{
    if (!checkChanging() || !node || !node->checkTreeNodeValidity() || node == this)
        return false;
    if ((node->m_doc && node->m_doc != from) || node->m_parent || !hasValidDoc())
        return false;
    // The node must not hold this node in its own subtree (that would close a loop).
    const TreeNode *top = this;
    while (top->m_parent)
        top = top->m_parent;
    if (top == node)
        return false;
    int k = m_children ? m_children->getSize() : 0;
    if (index < 0)
        index = 0;
    if (index > k)
        index = k;
    if (!TreeChildList::insert(m_children, index, node))
        return false;
    TreeNode *prev = index > 0 ? static_cast<TreeNode *>(m_children->elementAt(index - 1)) : nullptr;
    TreeNode *next = index < k ? static_cast<TreeNode *>(m_children->elementAt(index + 1)) : nullptr;
    node->m_prev = prev;
    node->m_next = next;
    if (prev)
        prev->m_next = node;
    if (next)
        next->m_prev = node;
    node->m_parent = this;
    m_doc->addToRefCount(addCount);
    node->setInfoRecursive(m_doc);
    return true;
}

bool TreeNode::appendTreeNode(TreeNode *node, int addCount)
{
    if (!checkChanging() || !node || node->m_doc)
        return false;
    return insertNewNode(getNumChildren(), node, addCount);
}

bool TreeNode::insertChildTree(int index, TreeInfo *other)
{
    if (!checkChanging() || !other || !other->checkTreeInfoValidity() || other == m_doc)
        return false;
    TreeNode *root = other->getRootNode();
    if (!root || root == this || !root->checkTreeNodeValidity())
        return false;
    // The moved root still names other until its subtree takes this document in one step
    // (handles of other threads find their document through it: it is never seen empty); a
    // refusal changes nothing.
    if (!insertNewNode(index, root, other->getRefCount(), other))
        return false;
    other->forgetWholeFree();  // its nodes now live in this document
    other->setRootNode(nullptr);
    other->setRefCount(0);
    return true;
}

bool TreeNode::appendChildTree(TreeInfo *other)
{
    return insertChildTree(getNumChildren(), other);
}

TreeNode *TreeNode::insertAscending(const char *tag, const char *content)
{
    if (!checkChanging() || !hasValidDoc())
        return nullptr;
    if (!tag)
        tag = "";
    TreeNode *n = makeFreeNode(tag, content);
    if (!n)
        return nullptr;
    int k = getNumChildren();
    int index = k;
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        if (!c)
            continue;
        int cmp = strcmp(c->getTag(), tag);
        if (cmp > 0 || (cmp == 0 && content && strcmp(c->getContentPtr(), content) > 0)) {
            index = i;
            break;
        }
    }
    if (!insertNewNode(index, n, 0)) {
        delete n;
        return nullptr;
    }
    return n;
}

TreeNode *TreeNode::checkInsertAscending(const char *tag, StringPair *attr)
{
    if (!checkChanging())
        return nullptr;
    TreeNode *c = getChild(tag, attr);
    if (c)
        return c;
    TreeNode *n = insertAscending(tag, nullptr);
    if (n && attr) {
        StringBuffer name(attr->getKey());
        const char *v = attr->getValue();
        n->addAttributeSb(name, v, (unsigned)strlen(v), false, false);
    }
    return n;
}

// =============================================================================================
// Detaching and removing

// child is already out of its parent's list and unlinked from its siblings. A subtree that no
// handle refers into is deleted at once; otherwise it becomes the root of a new document that
// carries the counts of the handles in it away from the old document. When that record cannot
// be created, the subtree keeps its old document pointer and count (its handles stay valid).
void TreeNode::discardDetached(TreeNode *child, TreeInfo *oldDoc, int share)
{
    if (share == 0) {
        deleteSubtree(child);
        return;
    }
    TreeInfo *nd = TreeInfo::createNewObject();
    if (!nd)
        return;
    if (oldDoc && oldDoc->checkTreeInfoValidity()) {
        if (oldDoc->getRefCount() < share) {
            Psdk::corruptObjectFound("TreeInfo reference count below the detached share");
            oldDoc->setRefCount(0);
        } else {
            oldDoc->addToRefCount(-share);
        }
    }
    nd->setRootNode(child);
    nd->setRefCount(share);
    child->setInfoRecursive(nd);
}

TreeInfo *TreeNode::removeFromTree(bool deleteOldWhenUnused)
{
    if (!checkChanging() || !m_parent)
        return nullptr;
    TreeInfo *old = m_doc;
    if (!old || !old->checkTreeInfoValidity()) {
        Psdk::badObjectFound("TreeNode::removeFromTree document");
        return nullptr;
    }
    TreeNode *parent = m_parent;
    // Read under the old document's lock: once it is left, the last handle in that document
    // may be released on another thread and the document freed with it.
    bool oldUnused = false;
    {
        CritSecExitor lock(static_cast<VelmoraCritSec *>(old));
        int idx = parent->indexOf(this);
        if (idx < 0) {
            Psdk::corruptObjectFound("TreeNode not in its parent's child list");
            return nullptr;
        }
        // Create the new record before changing anything, so a failure leaves the tree intact.
        TreeInfo *nd = TreeInfo::createNewObject();
        if (!nd)
            return nullptr;
        if (m_prev)
            m_prev->m_next = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
        parent->m_children->removeAt(idx);
        if (parent->m_children->getSize() == 0) {
            freeChildList(parent->m_children);
            parent->m_children = nullptr;
        }
        int share = localRefcountSum();
        m_parent = m_prev = m_next = nullptr;
        nd->setRootNode(this);
        nd->setRefCount(share);
        setInfoRecursive(nd);
        if (old->getRefCount() < share) {
            Psdk::corruptObjectFound("TreeInfo reference count below the detached share");
            old->setRefCount(0);
        } else {
            old->addToRefCount(-share);
        }
        oldUnused = old->getRefCount() == 0;
    }
    if (deleteOldWhenUnused && oldUnused) {
        TreeInfo::releaseDocument(old);
        return nullptr;
    }
    return old;
}

bool TreeNode::detachAndDiscard(TreeNode *child)
{
    if (!child || !child->checkTreeNodeValidity() || child->m_parent != this)
        return false;
    int idx = indexOf(child);
    if (idx < 0)
        return false;
    if (child->m_prev)
        child->m_prev->m_next = child->m_next;
    if (child->m_next)
        child->m_next->m_prev = child->m_prev;
    m_children->removeAt(idx);
    if (m_children->getSize() == 0) {
        freeChildList(m_children);
        m_children = nullptr;
    }
    int share = child->localRefcountSum();
    child->m_parent = child->m_prev = child->m_next = nullptr;
    discardDetached(child, m_doc, share);
    return true;
}

// Removes every child for which remove(child) holds, in one pass over the list: the kept
// children close up in order and their sibling links are rebuilt. Linear however many
// children go.
template <typename Pred>
bool TreeNode::removeChildrenIf(Pred remove)
{
    if (!m_children)
        return true;
    int k = m_children->getSize();
    int w = 0;
    bool any = false;
    for (int i = 0; i < k; ++i) {
        TreeNode *c = static_cast<TreeNode *>(m_children->elementAt(i));
        if (c && remove(c)) {
            any = true;
            int share = c->localRefcountSum();
            c->m_parent = c->m_prev = c->m_next = nullptr;
            discardDetached(c, m_doc, share);
            continue;
        }
        m_children->setAt(w++, c);
    }
    if (!any)
        return true;
    // The tail slots still point at removed (possibly freed) children: clear them before
    // shortening the list, which would otherwise look at them.
    for (int i = w; i < k; ++i)
        m_children->zeroAt(i);
    while (m_children->getSize() > w)
        m_children->pop();
    if (w == 0) {
        freeChildList(m_children);
        m_children = nullptr;
    } else {
        rebuildChildrenSiblingList();
    }
    return true;
}

bool TreeNode::removeChild(const char *tag)
{
    if (!checkChanging())
        return false;
    if (!tag)
        return true;
    CritSecExitor lock(hasValidDoc() ? static_cast<VelmoraCritSec *>(m_doc) : nullptr);
    return removeChildrenIf([tag](TreeNode *c) { return c->tagMatches(tag, false); });
}

bool TreeNode::removeChildWithContent(const char *content)
{
    if (!checkChanging())
        return false;
    if (!content)
        return true;
    CritSecExitor lock(hasValidDoc() ? static_cast<VelmoraCritSec *>(m_doc) : nullptr);
    return removeChildrenIf([content](TreeNode *c) {
        return c->contentEquals(content, true);
    });
}

bool TreeNode::removeAllChildren()
{
    if (!checkChanging())
        return false;
    CritSecExitor lock(hasValidDoc() ? static_cast<VelmoraCritSec *>(m_doc) : nullptr);
    return removeChildrenIf([](TreeNode *) { return true; });
}

bool TreeNode::removeChildByIndex(int i)
{
    if (!checkChanging())
        return false;
    TreeNode *c = getChild(i);
    if (!c)
        return false;
    CritSecExitor lock(hasValidDoc() ? static_cast<VelmoraCritSec *>(m_doc) : nullptr);
    return detachAndDiscard(c);
}

// =============================================================================================
// Exchanging

bool TreeNode::swapNode(TreeNode &other)
{
    if (!checkChanging() || !other.checkChanging())
        return false;
    if (&other == this)
        return true;
    char tagTmp[sizeof(m_tag)];
    memcpy(tagTmp, &m_tag, sizeof(m_tag));
    memcpy(&m_tag, &other.m_tag, sizeof(m_tag));
    memcpy(&other.m_tag, tagTmp, sizeof(m_tag));
    unsigned char b = m_tagInline;
    m_tagInline = other.m_tagInline;
    other.m_tagInline = b;
    b = m_cdata;
    m_cdata = other.m_cdata;
    other.m_cdata = b;
    uintptr_t c = m_contentRep;
    m_contentRep = other.m_contentRep;
    other.m_contentRep = c;
    AttributeSet *a = m_attrs;
    m_attrs = other.m_attrs;
    other.m_attrs = a;
    return true;
}

bool TreeNode::swapTree(TreeNode &other)
{
    if (!checkChanging() || !other.checkChanging())
        return false;
    if (&other == this)
        return true;
    // Exchanging a node's children with those of its own ancestor or descendant would make a
    // node its own descendant: refused.
    if (isPredecessor(&other) || other.isPredecessor(this))
        return false;
    swapNode(other);
    TreeChildList *mine = m_children;
    m_children = other.m_children;
    other.m_children = mine;
    int shareIn = 0, shareOut = 0;
    for (int i = 0; i < getNumChildren(); ++i) {
        TreeNode *c = getChild(i);
        if (!c)
            continue;
        c->m_parent = this;
        shareIn += c->localRefcountSum();
    }
    for (int i = 0; i < other.getNumChildren(); ++i) {
        TreeNode *c = other.getChild(i);
        if (!c)
            continue;
        c->m_parent = &other;
        shareOut += c->localRefcountSum();
    }
    setInfoRecursive(m_doc);
    other.setInfoRecursive(other.m_doc);
    if (other.hasValidDoc())
        other.m_doc->addToRefCount(shareOut - shareIn);
    if (hasValidDoc())
        m_doc->addToRefCount(shareIn - shareOut);
    return true;
}

void TreeNode::setInfoRecursive(TreeInfo *doc)
{
    if (!checkChanging())
        return;
    // Handles of other threads find their document through these pointers: the whole subtree
    // changes at once for them.
    std::lock_guard<std::mutex> g(TreeInfo::pointerLock());
    TreeNodeWorkList work;
    m_doc = doc;
    if (!m_children)
        return;
    work.push(this);
    while (TreeNode *n = work.pop()) {
        int k = n->getNumChildren();
        for (int i = 0; i < k; ++i) {
            TreeNode *c = n->getChild(i);
            if (!c)
                continue;
            c->m_doc = doc;
            if (c->m_children && !work.push(c))
                return;
        }
    }
}

void TreeNode::rebuildChildrenSiblingList()
{
    if (!checkChanging() || !m_children)
        return;
    int k = m_children->getSize();
    TreeNode *prev = nullptr;
    for (int i = 0; i < k; ++i) {
        TreeNode *c = static_cast<TreeNode *>(m_children->elementAt(i));
        if (!c)
            continue;
        c->m_prev = prev;
        c->m_next = nullptr;
        if (prev)
            prev->m_next = c;
        prev = c;
    }
}

} // namespace velmora
