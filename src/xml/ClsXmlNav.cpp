// ClsXml: navigation. Every target comes in two forms: the "2" form moves this handle (and
// returns whether it moved), the plain form hands out a new handle on the target (owned by
// the caller) and leaves this one where it is. Both take the object's lock and then the
// document's lock for the whole operation; a missing or unsound target gives false or null.
//
// Lookups by tag follow the tag rule of TreeNode::tagMatches (exact and case-sensitive, or
// "*:name" for any prefix); lookups by path use the path language (XmlPath.cpp).
#include <cstring>

#include "foundation/ExtIntArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

// A null source becomes an empty string, so the path lookups below can trim and measure the result
// without a null test of their own.
void trimmedCopy(const char *s, StringBuffer &out)
{
    out.setString(s ? s : "");
    out.trim2();
}

} // namespace

// ---- Moving and handing out ---------------------------------------------------------------

bool ClsXml::navMove(TreeNode *(*pick)(TreeNode *, int), int arg, LogBase *log)
{
    CritSecExitor cs(this);
    // With a null log the check runs without reporting, which lets internal callers probe a handle
    // quietly. It has to come before the document lock, which is taken through m_tree.
    if (log ? !assert_m_tree(*log) : !assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    // The picker runs under the document lock, and its result, possibly null, goes straight to
    // moveTo before that lock is released.
    return moveTo(pick(m_tree, arg));
}

// Same steps as navMove, but the picked node goes into a new handle that the caller must release,
// and m_tree stays as it was.
ClsXml *ClsXml::navNew(TreeNode *(*pick)(TreeNode *, int), int arg, LogBase *log)
{
    CritSecExitor cs(this);
    if (log ? !assert_m_tree(*log) : !assert_m_tree())
        return nullptr;
    XmlDocLock dl(m_tree);
    return searchResultToNew(pick(m_tree, arg));
}

namespace {

// Negative indices are stopped here; an index past the end is left to getChild.
TreeNode *pickChild(TreeNode *n, int i) { return i < 0 ? nullptr : n->getChild(i); }
// This picker and those below ignore the int. They carry it so that one function pointer type
// serves navMove and navNew.
TreeNode *pickFirst(TreeNode *n, int) { return n->getFirstChild(); }
TreeNode *pickLast(TreeNode *n, int) { return n->getLastChild(); }
TreeNode *pickNext(TreeNode *n, int) { return n->getNextSibling(); }
TreeNode *pickPrev(TreeNode *n, int) { return n->getPrevSibling(); }
TreeNode *pickParent(TreeNode *n, int) { return n->getParent(); }
TreeNode *pickRoot(TreeNode *n, int) { return n->getRoot(); }

} // namespace

bool ClsXml::getChild2(int i) { return navMove(pickChild, i, &m_log); }
// Passes no log, unlike getChild2 above, so a handle without a node gives null with nothing
// written to m_log.
ClsXml *ClsXml::getChild(int i) { return navNew(pickChild, i, nullptr); }
bool ClsXml::getParent2() { return navMove(pickParent, 0, &m_log); }

bool ClsXml::GetChild2(int i)
{
    ClsXmlApiFrame frame(*this, "GetChild2");
    return navMove(pickChild, i, &m_log);
}

ClsXml *ClsXml::GetChild(int i)
{
    ClsXmlApiFrame frame(*this, "GetChild");
    return navNew(pickChild, i, &m_log);
}

bool ClsXml::FirstChild2()
{
    ClsXmlApiFrame frame(*this, "FirstChild2");
    return navMove(pickFirst, 0, &m_log);
}

ClsXml *ClsXml::FirstChild()
{
    ClsXmlApiFrame frame(*this, "FirstChild");
    return navNew(pickFirst, 0, &m_log);
}

bool ClsXml::LastChild2()
{
    ClsXmlApiFrame frame(*this, "LastChild2");
    return navMove(pickLast, 0, &m_log);
}

ClsXml *ClsXml::LastChild()
{
    ClsXmlApiFrame frame(*this, "LastChild");
    return navNew(pickLast, 0, &m_log);
}

bool ClsXml::NextSibling2()
{
    ClsXmlApiFrame frame(*this, "NextSibling2");
    return navMove(pickNext, 0, &m_log);
}

ClsXml *ClsXml::NextSibling()
{
    ClsXmlApiFrame frame(*this, "NextSibling");
    return navNew(pickNext, 0, &m_log);
}

bool ClsXml::PreviousSibling2()
{
    ClsXmlApiFrame frame(*this, "PreviousSibling2");
    return navMove(pickPrev, 0, &m_log);
}

ClsXml *ClsXml::PreviousSibling()
{
    ClsXmlApiFrame frame(*this, "PreviousSibling");
    return navNew(pickPrev, 0, &m_log);
}

bool ClsXml::GetParent2()
{
    ClsXmlApiFrame frame(*this, "GetParent2");
    return navMove(pickParent, 0, &m_log);
}

ClsXml *ClsXml::GetParent()
{
    ClsXmlApiFrame frame(*this, "GetParent");
    return navNew(pickParent, 0, &m_log);
}

void ClsXml::GetRoot2()
{
    ClsXmlApiFrame frame(*this, "GetRoot2");
    // The result is dropped because the method returns void; a caller learns of a failed check
    // through the log alone.
    navMove(pickRoot, 0, &m_log);
}

ClsXml *ClsXml::GetRoot()
{
    ClsXmlApiFrame frame(*this, "GetRoot");
    return navNew(pickRoot, 0, &m_log);
}

// ---- By tag, path or content --------------------------------------------------------------

bool ClsXml::GetNthChildWithTag2(XString &tag, int n)
{
    ClsXmlApiFrame frame(*this, "GetNthChildWithTag2");
    if (!assert_m_tree(m_log))
        return false;
    const char *t = tag.getUtf8();
    // An empty tag or a negative n is refused before the document is locked. The tag is used as
    // given: it is neither trimmed nor resolved as a path, unlike in GetNthChildWithTag.
    if (!*t || n < 0)
        return false;
    XmlDocLock dl(m_tree);
    return moveTo(m_tree->getNthChildWithTag(n, t));
}

// Resolves a path from the current node. The caller must already hold the document lock and keep
// it while using the returned node, as findChild2 and findChild do. Messages from the lookup go to
// a null log, so a path that leads nowhere is not logged.
TreeNode *ClsXml::nodeAtTrimmedPath(const char *path)
{
    LogNull nolog;
    StringBuffer p;
    trimmedCopy(path, p);
    return getAtTagPath(p, nolog);
}

bool ClsXml::findChild2(const char *path)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !path)
        return false;
    XmlDocLock dl(m_tree);
    return moveTo(nodeAtTrimmedPath(path));
}

bool ClsXml::FindChild2(XString &path)
{
    ClsXmlApiFrame frame(*this, "FindChild2");
    // Checked here with m_log because the check inside findChild2 has no log to report to.
    if (!assert_m_tree(m_log))
        return false;
    return findChild2(path.getUtf8());
}

ClsXml *ClsXml::findChild(const char *path)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !path)
        return nullptr;
    XmlDocLock dl(m_tree);
    return searchResultToNew(nodeAtTrimmedPath(path));
}

ClsXml *ClsXml::FindChild(XString &path)
{
    ClsXmlApiFrame frame(*this, "FindChild");
    if (!assert_m_tree(m_log))
        return nullptr;
    return findChild(path.getUtf8());
}

// Accepts a full path and not just a tag, since it is findChild under another name.
ClsXml *ClsXml::getChildWithTagUtf8(const char *path)
{
    return findChild(path);
}

ClsXml *ClsXml::GetChildWithTag(XString &path)
{
    ClsXmlApiFrame frame(*this, "GetChildWithTag");
    if (!assert_m_tree(m_log))
        return nullptr;
    return findChild(path.getUtf8());
}

ClsXml *ClsXml::getNthChildWithTagUtf8(const char *path, int n, LogBase &log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !path)
        return nullptr;
    XmlDocLock dl(m_tree);
    StringBuffer p, last;
    trimmedCopy(path, p);
    // Splits the work in two: the leading steps of the path lead to the node at, and the final tag
    // is left in last for the counted search among the children of at.
    TreeNode *at = dereferenceTagPath(m_tree, p, last, log);
    if (!at || !at->checkTreeNodeValidity())
        return nullptr;
    // This test comes before the one on n, so with an empty path n is ignored, even when negative,
    // and the result is a handle on at itself.
    if (p.getSize() == 0)
        return createFromTn(at);
    // A path that leaves no final tag has nothing to count, so it gives null here, whereas
    // getChildWithAttr then tests the node itself.
    if (last.getSize() == 0 || n < 0)
        return nullptr;
    return searchResultToNew(at->getNthChildWithTag(n, last.getString()));
}

ClsXml *ClsXml::GetNthChildWithTag(XString &path, int n)
{
    ClsXmlApiFrame frame(*this, "GetNthChildWithTag");
    if (!assert_m_tree(m_log))
        return nullptr;
    return getNthChildWithTagUtf8(path.getUtf8(), n, m_log);
}

ClsXml *ClsXml::getChildWithContent(const char *content)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !content)
        return nullptr;
    XmlDocLock dl(m_tree);
    // Index 0 asks for the first match. The content is passed on untrimmed.
    return searchResultToNew(m_tree->getNthChildWithContent(0, content));
}

ClsXml *ClsXml::GetChildWithContent(XString &content)
{
    ClsXmlApiFrame frame(*this, "GetChildWithContent");
    if (!assert_m_tree(m_log))
        return nullptr;
    return getChildWithContent(content.getUtf8());
}

ClsXml *ClsXml::getChildWithAttr(const char *path, const char *attr, const char *value, LogBase &log)
{
    (void)log;
    CritSecExitor cs(this);
    if (!assert_m_tree() || !path || !attr)
        return nullptr;
    // A null value is searched for as an empty one, while a null path or attribute name has
    // already failed above.
    if (!value)
        value = "";
    XmlDocLock dl(m_tree);
    LogNull nolog;
    StringBuffer p, last;
    trimmedCopy(path, p);
    TreeNode *at = dereferenceTagPath(m_tree, p, last, nolog);
    if (!at || !at->checkTreeNodeValidity())
        return nullptr;
    // With a final tag, the children of at carrying that tag are searched for the attribute;
    // without one, at itself must carry it.
    if (last.getSize())
        return searchResultToNew(at->getChildWithAttr(last.getString(), attr, value));
    // The path named the node itself (it ended in an index step, or was empty).
    if (!at->hasAttributeWithValue(attr, value))
        return nullptr;
    return createFromTn(at);
}

ClsXml *ClsXml::GetChildWithAttr(XString &path, XString &attr, XString &value)
{
    ClsXmlApiFrame frame(*this, "GetChildWithAttr");
    if (!assert_m_tree(m_log))
        return nullptr;
    return getChildWithAttr(path.getUtf8(), attr.getUtf8(), value.getUtf8(), m_log);
}

ClsXml *ClsXml::GetChildExact(XString &tag, XString &content)
{
    ClsXmlApiFrame frame(*this, "GetChildExact");
    if (!assert_m_tree(m_log))
        return nullptr;
    XmlDocLock dl(m_tree);
    // Takes a plain tag relative to the current node, not a path, and asks for the first child
    // matching both tag and content.
    return searchResultToNew(m_tree->getNthChildExact(0, tag.getUtf8(), content.getUtf8()));
}

ClsXml *ClsXml::FindNextRecord(XString &path, XString &pattern)
{
    ClsXmlApiFrame frame(*this, "FindNextRecord");
    if (!assert_m_tree(m_log))
        return nullptr;
    XmlDocLock dl(m_tree);
    LogNull nolog;
    StringBuffer p, last;
    trimmedCopy(path.getUtf8(), p);
    TreeNode *at = dereferenceTagPath(m_tree, p, last, nolog);
    // The search needs a tag for the records, so a path that leaves last empty gives null. The
    // pattern is handed on untrimmed, and this handle does not move.
    if (!at || !at->checkTreeNodeValidity() || last.getSize() == 0)
        return nullptr;
    return searchResultToNew(at->nextMatchingRecord(last.getString(), pattern.getUtf8()));
}

// ---- Depth-first walk ---------------------------------------------------------------------

namespace {

// The walk's position: decimal integers separated by '|'. Anything that is not a digit or a
// '-' separates too, so a foreign text still reads as some list of indices.
bool readWalkState(const char *s, ExtIntArray &out)
{
    while (*s) {
        // Skips whatever cannot start a number, so "3x12" reads as 3 and 12.
        while (*s && *s != '-' && (*s < '0' || *s > '9'))
            ++s;
        if (!*s)
            break;
        // A minus sign with no digit after it still yields a value, 0: "--5" reads as 0 and then
        // -5.
        bool neg = *s == '-';
        if (neg)
            ++s;
        long long v = 0;
        while (*s >= '0' && *s <= '9') {
            // Accumulation stops once v reaches 2^31, which keeps it far below the long long
            // limit, but the remaining digits are still consumed so that they are not read as
            // another number.
            if (v < 0x80000000LL)
                v = v * 10 + (*s - '0');
            ++s;
        }
        // Clamping to 2147483647 makes both v and -v fit an int.
        if (v > 0x7FFFFFFFLL)
            v = 0x7FFFFFFFLL;
        if (!out.append((int)(neg ? -v : v)))
            return false;
    }
    // Text without digits or minus signs also succeeds, with an empty list.
    return true;
}

bool writeWalkState(const ExtIntArray &list, StringBuffer &out)
{
    out.clear();
    return list.toDelimited(out, '|');
}

} // namespace

// Moves the handle one step in a preorder walk below the starting node. The last value in the
// state is the next child to try at the current node; those before it are the indices taken on the
// way down. If R has children A and B, and A has child A1, the calls give A with "0|0", A1 with
// "0|0|0", B with "1|0", then false with an empty state and the handle back on R. The caller must
// not move the handle between calls, because the indices are relative to it.
bool ClsXml::nextInTraversal2(XString &state, LogBase &log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer text(state.getUtf8());
    text.trim2();
    if (text.getSize() == 0) {
        // A starting node without children ends the walk at once; the handle stays put.
        if (m_tree->getNumChildren() == 0)
            return false;
        state.setFromUtf8("0|0");
        return moveTo(m_tree->getChild(0));
    }
    ExtIntArray list;
    if (!readWalkState(text.getString(), list))
        return false;
    StringBuffer out;
    // Each round either descends (and returns) or removes one value, so the loop ends within
    // as many rounds as the state has values.
    while (list.getSize() > 0) {
        int last = list.getSize() - 1;
        int d = list.elementAt(last);
        // A negative index from a foreign state passes this test too, and is turned into a null
        // target below instead of reaching getChild.
        if (d < m_tree->getNumChildren()) {
            if (!list.append(0) || !writeWalkState(list, out) || !state.setFromSbUtf8(out))
                return false;
            return moveTo(d < 0 ? nullptr : m_tree->getChild(d));
        }
        list.pop();
        // No level is left above, so the walk is complete. Clearing the state tells the end apart
        // from the failures below, which leave it unchanged, and makes a further call start
        // afresh.
        if (list.getSize() == 0) {
            state.clear();
            return false;
        }
        last = list.getSize() - 1;
        int up = list.elementAt(last);
        // Climbing means the child just finished is done, so the parent's index advances by one.
        // The largest int is kept as it is because adding 1 would overflow.
        list.setAt(last, up == 0x7FFFFFFF ? up : up + 1);
        TreeNode *parent = m_tree->getParent();
        // The state has more levels than there are ancestors above the handle, so it does not
        // belong to this position.
        if (!parent) {
            log.LogInfo("cannot move up from root.");
            return false;
        }
        if (!moveTo(parent))
            return false;
    }
    // Reached when the state text held no values at all, since a list that runs empty inside the
    // loop returns there.
    state.clear();
    return false;
}

bool ClsXml::NextInTraversal2(XString &state)
{
    ClsXmlApiFrame frame(*this, "NextInTraversal2");
    if (!assert_m_tree())
        return false;
    return nextInTraversal2(state, m_log);
}

} // namespace velmora
