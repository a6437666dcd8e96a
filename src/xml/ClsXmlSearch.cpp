// ClsXml: tree searches, child sorting, CopyRef and signature collection (wrapping the
// TreeNode walks of TreeNodeSearch.cpp under the object's and the document's locks).
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

TreeNode *ClsXml::afterNode(const ClsXml *after) const
{
    if (!after || !after->checkXmlValidity())
        return nullptr;
    return after->m_tree;
}

bool ClsXml::searchResultToSelf(TreeNode *found)
{
    if (!found)
        return false;
    return moveTo(found);
}

ClsXml *ClsXml::searchResultToNew(TreeNode *found)
{
    if (!found || !found->checkTreeNodeValidity())
        return nullptr;
    return createFromTn(found);
}

namespace {

void trimmedUtf8(XString &x, StringBuffer &out)
{
    out.setString(x.getUtf8());
    out.trim2();
}

// An `after` object that is gone or unsound means "no after node" would restart the search
// at the top and could loop a caller forever; it finds nothing instead.
bool afterUsable(const ClsXml *after)
{
    return !after || (after->checkXmlValidity() && after->getTreeNode() && after->getTreeNode()->checkTreeNodeValidity());
}

// The object lock of an `after` handle, taken with this object's in one order (the XML
// objects' global order, as for two handles moving subtrees), so that its node stays put
// while the walk looks for it; null for none.
VelmoraCritSec *afterLock(const ClsXml *after)
{
    return after && after->checkXmlValidity() ? const_cast<ClsXml *>(after) : nullptr;
}

} // namespace

// ---- Tag search ----------------------------------------------------------------------------

ClsXml *ClsXml::searchForTag(const ClsXml *after, const char *tag)
{
    XmlDocLock objs(this, afterLock(after));
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag || !afterUsable(after))
        return nullptr;
    StringBuffer t(tag);
    t.trim2();
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToNew(m_tree->searchForTag(afterNode(after), t.getString()));
}

ClsXml *ClsXml::SearchForTag(const ClsXml *after, XString &tag)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchForTag");
    if (!assert_m_tree(m_log) || !afterUsable(after))
        return nullptr;
    StringBuffer t;
    trimmedUtf8(tag, t);
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToNew(m_tree->searchForTag(afterNode(after), t.getString()));
}

bool ClsXml::SearchForTag2(const ClsXml *after, XString &tag)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchForTag2");
    if (!assert_m_tree(m_log) || !afterUsable(after))
        return false;
    StringBuffer t;
    trimmedUtf8(tag, t);
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToSelf(m_tree->searchForTag(afterNode(after), t.getString()));
}

// ---- Attribute search ----------------------------------------------------------------------

ClsXml *ClsXml::searchForAttribute(const ClsXml *after, const char *tag, const char *attrName, bool caseSensitive,
                                   const char *pattern)
{
    XmlDocLock objs(this, afterLock(after));
    CritSecExitor cs(this);
    if (!assert_m_tree() || !afterUsable(after))
        return nullptr;
    StringBuffer t(tag ? tag : ""), a(attrName ? attrName : "");
    t.trim2();
    a.trim2();
    const char *tp = (t.getSize() == 0 || t.equals("*")) ? nullptr : t.getString();
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToNew(m_tree->searchForAttribute(afterNode(after), tp, a.getString(), caseSensitive, pattern));
}

ClsXml *ClsXml::SearchForAttribute(const ClsXml *after, XString &tag, XString &attrName, XString &pattern)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchForAttribute");
    if (!assert_m_tree(m_log))
        return nullptr;
    return searchForAttribute(after, tag.getUtf8(), attrName.getUtf8(), true, pattern.getUtf8());
}

bool ClsXml::SearchForAttribute2(const ClsXml *after, XString &tag, XString &attrName, XString &pattern)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchForAttribute2");
    if (!assert_m_tree(m_log) || !afterUsable(after))
        return false;
    StringBuffer t, a;
    trimmedUtf8(tag, t);
    trimmedUtf8(attrName, a);
    const char *tp = (t.getSize() == 0 || t.equals("*")) ? nullptr : t.getString();
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToSelf(m_tree->searchForAttribute(afterNode(after), tp, a.getString(), true, pattern.getUtf8()));
}

// ---- Content search ------------------------------------------------------------------------

ClsXml *ClsXml::searchForContent(const ClsXml *after, const char *tag, const char *pattern)
{
    XmlDocLock objs(this, afterLock(after));
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag || !afterUsable(after))
        return nullptr;
    StringBuffer t(tag);
    t.trim2();
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToNew(m_tree->searchForMatchingNode(afterNode(after), t.getString(), pattern));
}

bool ClsXml::searchForContent2(const ClsXml *after, const char *tag, const char *pattern)
{
    XmlDocLock objs(this, afterLock(after));
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag || !afterUsable(after))
        return false;
    StringBuffer t(tag);
    t.trim2();
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToSelf(m_tree->searchForMatchingNode(afterNode(after), t.getString(), pattern));
}

ClsXml *ClsXml::SearchForContent(const ClsXml *after, XString &tag, XString &pattern)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchForContent");
    if (!assert_m_tree(m_log))
        return nullptr;
    return searchForContent(after, tag.getUtf8(), pattern.getUtf8());
}

bool ClsXml::SearchForContent2(const ClsXml *after, XString &tag, XString &pattern)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchForContent2");
    if (!assert_m_tree(m_log))
        return false;
    return searchForContent2(after, tag.getUtf8(), pattern.getUtf8());
}

ClsXml *ClsXml::SearchAllForContent(const ClsXml *after, XString &pattern)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchAllForContent");
    if (!assert_m_tree(m_log) || !afterUsable(after))
        return nullptr;
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToNew(m_tree->searchAllForMatchingNode(afterNode(after), pattern.getUtf8()));
}

bool ClsXml::SearchAllForContent2(const ClsXml *after, XString &pattern)
{
    XmlDocLock objs(this, afterLock(after));
    ClsXmlApiFrame frame(*this, "SearchAllForContent2");
    if (!assert_m_tree(m_log) || !afterUsable(after))
        return false;
    XmlDocLock dl(m_tree, afterNode(after));
    return searchResultToSelf(m_tree->searchAllForMatchingNode(afterNode(after), pattern.getUtf8()));
}

// ---- CopyRef -------------------------------------------------------------------------------

bool ClsXml::copyRef(ClsXml &other)
{
    if (&other == this)
        return true;
    if (!other.checkXmlValidity())
        return false;
    // Both object locks, then both document locks, each pair in one global order.
    XmlDocLock objs(this, &other);
    TreeNode *target = other.m_tree;
    if (!target || !target->checkTreeNodeValidity())
        return false;
    TreeNode *old = m_tree;
    if (old && !old->checkTreeNodeValidity())
        old = nullptr;
    if (old == target)
        return true;
    TreeInfo *oldDoc = nullptr;
    int oldCount = 1;
    {
        XmlDocLock docs(old, target);
        target->incTreeRefCount();
        m_tree = target;
        if (old) {
            oldDoc = old->getTreeInfo();
            old->decTreeRefCount();
            if (oldDoc && oldDoc->checkTreeInfoValidity() && oldDoc != target->getTreeInfo())
                oldCount = oldDoc->getRefCount();
        }
    }
    if (oldDoc && oldCount <= 0)
        TreeInfo::releaseDocument(oldDoc);
    return true;
}

bool ClsXml::CopyRef(ClsXml &other)
{
    if (!other.checkXmlValidity())
        return false;
    XmlDocLock objs(this, &other);
    ClsXmlApiFrame frame(*this, "CopyRef");
    return copyRef(other);
}

// ---- Sorting -------------------------------------------------------------------------------

void ClsXml::SortByTag(bool ascending)
{
    ClsXmlApiFrame frame(*this, "SortByTag");
    if (!assert_m_tree(m_log))
        return;
    XmlDocLock dl(m_tree);
    m_tree->sortByTag(ascending, m_sortCaseInsensitive);
}

void ClsXml::SortByContent(bool ascending)
{
    ClsXmlApiFrame frame(*this, "SortByContent");
    if (!assert_m_tree(m_log))
        return;
    XmlDocLock dl(m_tree);
    m_tree->sortByContent(ascending, m_sortCaseInsensitive);
}

void ClsXml::sortByAttribute(const char *attr, bool ascending)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->sortByAttribute(attr, ascending, m_sortCaseInsensitive);
}

void ClsXml::SortByAttribute(XString &attr, bool ascending)
{
    ClsXmlApiFrame frame(*this, "SortByAttribute");
    if (!assert_m_tree(m_log))
        return;
    sortByAttribute(attr.getUtf8(), ascending);
}

void ClsXml::SortByAttributeInt(XString &attr, bool descending)
{
    ClsXmlApiFrame frame(*this, "SortByAttributeInt");
    if (!assert_m_tree(m_log))
        return;
    XmlDocLock dl(m_tree);
    m_tree->sortByAttributeInt(attr.getUtf8(), descending);
}

void ClsXml::sortRecordsByContent(const char *tag, bool ascending)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->sortRecordsByContent(tag, ascending, m_sortCaseInsensitive);
}

void ClsXml::SortRecordsByContent(XString &tag, bool ascending)
{
    ClsXmlApiFrame frame(*this, "SortRecordsByContent");
    if (!assert_m_tree(m_log))
        return;
    sortRecordsByContent(tag.getUtf8(), ascending);
}

void ClsXml::SortRecordsByContentInt(XString &tag, bool ascending)
{
    ClsXmlApiFrame frame(*this, "SortRecordsByContentInt");
    if (!assert_m_tree(m_log))
        return;
    XmlDocLock dl(m_tree);
    m_tree->sortRecordsByContentInt(tag.getUtf8(), ascending);
}

void ClsXml::sortRecordsByAttribute(const char *tag, const char *attr, bool ascending)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->sortRecordsByAttribute(tag, attr, ascending, m_sortCaseInsensitive);
}

void ClsXml::SortRecordsByAttribute(XString &tag, XString &attr, bool ascending)
{
    ClsXmlApiFrame frame(*this, "SortRecordsByAttribute");
    if (!assert_m_tree(m_log))
        return;
    sortRecordsByAttribute(tag.getUtf8(), attr.getUtf8(), ascending);
}

// ---- Signatures ----------------------------------------------------------------------------

void ClsXml::findSignatures(ExtPtrArrayRc &out, LogBase &log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    LogContextExitor ctx(log, "findSignatures");
    XmlDocLock dl(m_tree);
    m_tree->findSignatures(*this, out, log);
    log.LogDataLong("numSignaturesFound", out.getSize());
}

} // namespace velmora
