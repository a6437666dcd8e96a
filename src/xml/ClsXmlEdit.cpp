// ClsXml: editing below a handle: new children, moving subtrees between documents, detaching
// and removing children, attributes, content, whole-subtree edits and style sheets.
//
// Detached subtrees become documents of their own (TreeNode::removeFromTree): the handles
// standing in them go with them, a detached subtree without handles is freed at once, and a
// document left without handles is freed once its lock has been left (never while it is
// held: the lock lives in the document).
#include <cstring>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

bool sound(const TreeNode *n)
{
    return n && n->checkTreeNodeValidity();
}

// The trimmed tag of an inserted child, spaces turned into '_' (as appendAtTagPath does).
void cleanChildTag(const char *tag, StringBuffer &out)
{
    out.setString(tag ? tag : "");
    out.trim2();
    out.replaceCharAnsi(' ', '_');
}

void decimal(int v, StringBuffer &out)
{
    out.clear();
    out.append(v);
}

// Integer addition that wraps like the decimal readers do, without signed overflow.
int addWrapping(int a, int b)
{
    return (int)((unsigned)a + (unsigned)b);
}

} // namespace

// ---- Detaching ----------------------------------------------------------------------------

bool ClsXml::detachSubtree(TreeNode *n, TreeInfo *&oldUnused)
{
    oldUnused = nullptr;
    if (!sound(n) || !n->getParent())
        return false;
    TreeInfo *old = n->getTreeInfo();
    if (!n->removeFromTree(false))
        return false;
    if (old && old->checkTreeInfoValidity() && old->getRefCount() == 0)
        oldUnused = old;
    return true;
}

// ---- New child elements -------------------------------------------------------------------

ClsXml *ClsXml::NewChild(XString &tag, XString &content)
{
    ClsXmlApiFrame frame(*this, "NewChild");
    if (!assert_m_tree(m_log))
        return nullptr;
    return newChild(tag.getUtf8(), content.getUtf8(), &m_log);
}

bool ClsXml::NewChild2(XString &tag, XString &content)
{
    ClsXmlApiFrame frame(*this, "NewChild2");
    if (!assert_m_tree(m_log))
        return false;
    return appendNewChild2(tag.getUtf8(), content.getUtf8());
}

bool ClsXml::NewChildInt2(XString &tag, int value)
{
    ClsXmlApiFrame frame(*this, "NewChildInt2");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer v;
    decimal(value, v);
    return appendNewChild2(tag.getUtf8(), v.getString());
}

ClsXml *ClsXml::createChildAtUtf8(int index, const char *tag, const char *content)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag)
        return nullptr;
    XmlDocLock dl(m_tree);
    int k = m_tree->getNumChildren();
    if (index < 0)
        index = 0;
    if (index > k)
        index = k;
    TreeNode *n = TreeNode::createNode2i(m_tree, index, tag, content ? content : "");
    return searchResultToNew(n);
}

ClsXml *ClsXml::NewChildBefore(int index, XString &tag, XString &content)
{
    ClsXmlApiFrame frame(*this, "NewChildBefore");
    if (!assert_m_tree(m_log))
        return nullptr;
    XmlDocLock dl(m_tree);
    if (index > m_tree->getNumChildren())
        return newChild(tag.getUtf8(), content.getUtf8(), &m_log);
    StringBuffer t;
    cleanChildTag(tag.getUtf8(), t);
    return createChildAtUtf8(index < 0 ? 0 : index, t.getString(), content.getUtf8());
}

ClsXml *ClsXml::NewChildAfter(int index, XString &tag, XString &content)
{
    ClsXmlApiFrame frame(*this, "NewChildAfter");
    if (!assert_m_tree(m_log))
        return nullptr;
    XmlDocLock dl(m_tree);
    if (index < m_tree->getNumChildren() - 1) {
        StringBuffer t;
        cleanChildTag(tag.getUtf8(), t);
        return createChildAtUtf8(index < 0 ? 1 : index + 1, t.getString(), content.getUtf8());
    }
    return newChild(tag.getUtf8(), content.getUtf8(), &m_log);
}

ClsXml *ClsXml::FindOrAddNewChild(XString &path)
{
    ClsXmlApiFrame frame(*this, "FindOrAddNewChild");
    if (!assert_m_tree(m_log))
        return nullptr;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtTrimmedPath(path.getUtf8());
    if (sound(n))
        return createFromTn(n);
    return newChild(path.getUtf8(), "", &m_log);
}

// ---- Moving subtrees between documents ----------------------------------------------------

bool ClsXml::childTreeApi(const char *name, int index, ClsXml &other)
{
    if (&other == this || !other.checkXmlValidity())
        return false;
    // Both object locks in their global order before the frame takes ours again, so that
    // a.AddChildTree(b) and b.AddChildTree(a) on two threads cannot deadlock.
    XmlDocLock objs(this, &other);
    ClsXmlApiFrame frame(*this, name);
    return addChildTree(index, other, m_log);
}

bool ClsXml::AddChildTree(ClsXml &other)
{
    return childTreeApi("AddChildTree", -1, other);
}

bool ClsXml::InsertChildTreeBefore(int index, ClsXml &other)
{
    return childTreeApi("InsertChildTreeBefore", index, other);
}

bool ClsXml::InsertChildTreeAfter(int index, ClsXml &other)
{
    return childTreeApi("InsertChildTreeAfter", index == 0x7FFFFFFF ? -1 : index + 1, other);
}

// ---- Detaching and removing ---------------------------------------------------------------

ClsXml *ClsXml::extractNode(TreeNode *n, TreeInfo *&oldUnused)
{
    // With the document lock held; a document left without handles is handed back to be
    // freed once that lock is left. The new handle is made first, while the node is still in
    // the locked document: no second document lock is needed, and when memory runs out
    // nothing has changed.
    oldUnused = nullptr;
    if (!sound(n))
        return nullptr;
    ClsXml *x = createFromTn(n);
    if (!x)
        return nullptr;
    if (n->getParent() && !detachSubtree(n, oldUnused)) {
        x->deleteSelf();
        return nullptr;
    }
    return x;
}

ClsXml *ClsXml::ExtractChildByIndex(int index)
{
    ClsXmlApiFrame frame(*this, "ExtractChildByIndex");
    if (!assert_m_tree(m_log))
        return nullptr;
    TreeInfo *oldUnused = nullptr;
    ClsXml *x = nullptr;
    {
        XmlDocLock dl(m_tree);
        TreeNode *c = childAt(index);
        if (c)
            x = extractNode(c, oldUnused);
    }
    if (oldUnused)
        TreeInfo::releaseDocument(oldUnused);
    return x;
}

ClsXml *ClsXml::ExtractChildByName(XString &path, XString &attr, XString &value)
{
    ClsXmlApiFrame frame(*this, "ExtractChildByName");
    if (!assert_m_tree(m_log))
        return nullptr;
    TreeInfo *oldUnused = nullptr;
    ClsXml *x = nullptr;
    {
        XmlDocLock dl(m_tree);
        LogNull nolog;
        StringBuffer p(path.getUtf8()), last, a(attr.getUtf8());
        p.trim2();
        a.trim2();
        TreeNode *at = dereferenceTagPath(m_tree, p, last, nolog);
        if (!sound(at))
            return nullptr;
        TreeNode *chosen = nullptr;
        if (last.getSize()) {
            if (a.getSize() == 0)
                chosen = at->getChild(last.getString(), nullptr);
            else
                chosen = at->searchForAttribute(nullptr, last.getString(), a.getString(), true, value.getUtf8());
        } else if (a.getSize() == 0 || at->hasAttribute(a.getString())) {
            chosen = at;
        }
        if (chosen)
            x = extractNode(chosen, oldUnused);
    }
    if (oldUnused)
        TreeInfo::releaseDocument(oldUnused);
    return x;
}

void ClsXml::RemoveFromTree()
{
    ClsXmlApiFrame frame(*this, "RemoveFromTree");
    if (!assert_m_tree(m_log))
        return;
    TreeInfo *oldUnused = nullptr;
    {
        XmlDocLock dl(m_tree);
        if (!m_tree->getParent())
            return;
        detachSubtree(m_tree, oldUnused);
    }
    if (oldUnused)
        TreeInfo::releaseDocument(oldUnused);
}

void ClsXml::RemoveChild(XString &path)
{
    ClsXmlApiFrame frame(*this, "RemoveChild");
    if (!assert_m_tree(m_log))
        return;
    TreeInfo *oldUnused = nullptr;
    {
        XmlDocLock dl(m_tree);
        LogNull nolog;
        StringBuffer p(path.getUtf8()), last;
        TreeNode *at = dereferenceTagPath(m_tree, p, last, nolog);
        if (!sound(at)) {
            m_log.LogDataSb("tagPath", p);
            m_log.LogError("No element found at tagPath");
            return;
        }
        // Removed subtrees are freed when no handle stands in them (decided under this lock),
        // else they become documents of their own. With ".." steps (or an empty path) this
        // handle may be in one of them; the document left behind is then freed when no
        // handle remains in it.
        TreeInfo *old = m_tree->getTreeInfo();
        if (last.getSize()) {
            at->removeChild(last.getString());
        } else {
            TreeNode *parent = at->getParent();
            if (!sound(parent) || !parent->removeChildByIndex(parent->indexOf(at)))
                return;
        }
        if (old && old->checkTreeInfoValidity() && old->getRefCount() == 0)
            oldUnused = old;
    }
    if (oldUnused)
        TreeInfo::releaseDocument(oldUnused);
}

void ClsXml::removeChild(const char *tag)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag)
        return;
    XmlDocLock dl(m_tree);
    m_tree->removeChild(tag);
}

void ClsXml::RemoveChildByIndex(int index)
{
    ClsXmlApiFrame frame(*this, "RemoveChildByIndex");
    if (!assert_m_tree(m_log) || index < 0)
        return;
    XmlDocLock dl(m_tree);
    m_tree->removeChildByIndex(index);
}

void ClsXml::RemoveChildWithContent(XString &content)
{
    ClsXmlApiFrame frame(*this, "RemoveChildWithContent");
    if (!assert_m_tree(m_log))
        return;
    XmlDocLock dl(m_tree);
    m_tree->removeChildWithContent(content.getUtf8());
}

void ClsXml::removeAllChildren()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->removeAllChildren();
}

void ClsXml::RemoveAllChildren()
{
    ClsXmlApiFrame frame(*this, "RemoveAllChildren");
    if (!assert_m_tree(m_log))
        return;
    removeAllChildren();
}

// ---- Attributes ---------------------------------------------------------------------------

bool ClsXml::addAttribute(const char *name, const char *value)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    if (!name)
        return true;
    if (!value)
        value = "";
    StringBuffer nm(name);
    nm.trim2();
    XmlDocLock dl(m_tree);
    m_tree->addAttributeSb(nm, value, (unsigned)strlen(value), false, false);
    return true;
}

bool ClsXml::AddAttribute(XString &name, XString &value)
{
    ClsXmlApiFrame frame(*this, "AddAttribute");
    if (!assert_m_tree(m_log))
        return false;
    return addAttribute(name.getUtf8(), value.getUtf8());
}

bool ClsXml::addAttributeInt(const char *name, int value)
{
    StringBuffer v;
    decimal(value, v);
    return addAttribute(name, v.getString());
}

bool ClsXml::AddAttributeInt(XString &name, int value)
{
    StringBuffer v;
    decimal(value, v);
    XString xv;
    xv.setFromUtf8(v.getString());
    return AddAttribute(name, xv);
}

bool ClsXml::updateAttribute(const char *name, const char *value, LogBase &log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !name)
        return false;
    if (!value)
        value = "";
    // The name is not trimmed or otherwise changed, but bytes that cannot stand in a name
    // (quotes, '=', '<', '>', white space, ...) are dropped: the writer puts names out as they
    // are, so such a name would break the document or smuggle in markup.
    StringBuffer nm(name);
    nm.removeInvalidXmlTagChars();
    if (nm.getSize() == 0) {
        log.LogError("Invalid attribute name.");
        return false;
    }
    XmlDocLock dl(m_tree);
    return m_tree->updateAttribute2(nm.getString(), nm.getSize(), value, (unsigned)strlen(value), false, false);
}

bool ClsXml::UpdateAttribute(XString &name, XString &value)
{
    ClsXmlApiFrame frame(*this, "UpdateAttribute");
    if (!assert_m_tree(m_log))
        return false;
    return updateAttribute(name.getUtf8(), value.getUtf8(), m_log);
}

bool ClsXml::updateAttributeInt(const char *name, int value, LogBase &log)
{
    StringBuffer v;
    decimal(value, v);
    return updateAttribute(name, v.getString(), log);
}

bool ClsXml::UpdateAttributeInt(XString &name, int value)
{
    ClsXmlApiFrame frame(*this, "UpdateAttributeInt");
    if (!assert_m_tree(m_log))
        return false;
    if (name.isEmpty())
        return false;
    updateAttributeInt(name.getUtf8(), value, m_log);
    return true;
}

bool ClsXml::AddOrUpdateAttribute(XString &name, XString &value)
{
    ClsXmlApiFrame frame(*this, "AddOrUpdateAttribute");
    if (!assert_m_tree(m_log))
        return false;
    // One document lock over the test and the change (the twins take it again).
    XmlDocLock dl(m_tree);
    if (m_tree->hasAttribute(name.getUtf8()))
        return updateAttribute(name.getUtf8(), value.getUtf8(), m_log);
    return addAttribute(name.getUtf8(), value.getUtf8());
}

bool ClsXml::AddOrUpdateAttributeI(XString &name, int value)
{
    StringBuffer v;
    decimal(value, v);
    XString xv;
    xv.setFromUtf8(v.getString());
    return AddOrUpdateAttribute(name, xv);
}

bool ClsXml::AddToAttribute(XString &name, int amount)
{
    ClsXmlApiFrame frame(*this, "AddToAttribute");
    if (!assert_m_tree(m_log))
        return false;
    const char *nm = name.getUtf8();
    XmlDocLock dl(m_tree);
    StringBuffer v, nv;
    if (m_tree->hasAttribute(nm) && m_tree->getAttributeValue(nm, v)) {
        decimal(addWrapping(v.intValue(), amount), nv);
        return updateAttribute(nm, nv.getString(), m_log);
    }
    decimal(amount, nv);
    return addAttribute(nm, nv.getString());
}

bool ClsXml::removeAttribute(const char *name)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    if (!name)
        return true;
    StringBuffer nm(name);
    nm.trim2();
    XmlDocLock dl(m_tree);
    m_tree->removeAttribute(nm.getString());
    return true;
}

bool ClsXml::RemoveAttribute(XString &name)
{
    ClsXmlApiFrame frame(*this, "RemoveAttribute");
    if (!assert_m_tree(m_log))
        return false;
    return removeAttribute(name.getUtf8());
}

bool ClsXml::RemoveAllAttributes()
{
    ClsXmlApiFrame frame(*this, "RemoveAllAttributes");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    m_tree->removeAllAttributes();
    return true;
}

// ---- Content ------------------------------------------------------------------------------

bool ClsXml::AppendToContent(XString &text)
{
    ClsXmlApiFrame frame(*this, "AppendToContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->appendTnContent(text.getUtf8());
}

bool ClsXml::AddToContent(int amount)
{
    ClsXmlApiFrame frame(*this, "AddToContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer v;
    decimal(addWrapping(m_tree->getContentIntValue(), amount), v);
    return m_tree->setTnContentUtf8(v.getString());
}

bool ClsXml::AddToChildContent(XString &tag, int amount)
{
    ClsXmlApiFrame frame(*this, "AddToChildContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer v;
    TreeNode *c = m_tree->getChild(tag.getUtf8(), nullptr);
    if (sound(c)) {
        decimal(addWrapping(c->getContentIntValue(), amount), v);
        return c->setTnContentUtf8(v.getString());
    }
    decimal(amount, v);
    return appendNewChild2(tag.getUtf8(), v.getString());
}

// ---- Whole-subtree edits ------------------------------------------------------------------

void ClsXml::Scrub(XString &directives)
{
    ClsXmlApiFrame frame(*this, "Scrub");
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    StringBuffer d(directives.getUtf8());
    m_tree->scrubXml(d, m_log);
}

int ClsXml::PruneAttribute(XString &name)
{
    ClsXmlApiFrame frame(*this, "PruneAttribute");
    if (!assert_m_tree())
        return 0;
    XmlDocLock dl(m_tree);
    int count = 0;
    m_tree->pruneAttribute(name.getUtf8(), count, m_log);
    return count;
}

int ClsXml::PruneTag(XString &tag)
{
    ClsXmlApiFrame frame(*this, "PruneTag");
    if (!assert_m_tree())
        return 0;
    int count = 0;
    TreeInfo *oldUnused = nullptr;
    {
        XmlDocLock dl(m_tree);
        // This node itself may carry the tag: it then leaves its parent with its subtree
        // (and this handle), and the document left behind is freed when no handle remains.
        TreeInfo *old = m_tree->getTreeInfo();
        m_tree->pruneTag(tag.getUtf8(), count, m_log);
        if (old && old->checkTreeInfoValidity() && old->getRefCount() == 0 && old != m_tree->getTreeInfo())
            oldUnused = old;
    }
    if (oldUnused)
        TreeInfo::releaseDocument(oldUnused);
    return count;
}

// ---- Style sheets -------------------------------------------------------------------------

void ClsXml::AddStyleSheet(XString &text)
{
    ClsXmlApiFrame frame(*this, "AddStyleSheet");
    if (!assert_m_tree(m_log))
        return;
    XmlDocLock dl(m_tree);
    m_tree->addStyleSheet(text.getUtf8(), m_log);
}

int ClsXml::RemoveStyleSheet(XString &attr, XString &value)
{
    ClsXmlApiFrame frame(*this, "RemoveStyleSheet");
    if (!assert_m_tree(m_log))
        return -1;
    // The tree's form takes "*" for a part left out.
    XString a, v;
    a.setFromUtf8(attr.isEmpty() ? "*" : attr.getUtf8());
    v.setFromUtf8(value.isEmpty() ? "*" : value.getUtf8());
    XmlDocLock dl(m_tree);
    return m_tree->removeStyleSheet(a, v, m_log);
}

} // namespace velmora
