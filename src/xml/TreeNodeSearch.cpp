// TreeNode: breadth-first searches, content collection, child sorting, pruning, scrubbing and
// XML-DSig signature recognition over a subtree.
//
// Walk order: the start node, then its children in order, then the children of the first
// child, of the second child, and so on (level order). The walk keeps a first-in first-out
// list of the visited nodes that have children and expands them one at a time; there is no
// recursion, so depth costs nothing but the list.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"
#include "xml/TreeNodeWorkList.h"

namespace velmora {

namespace {

// Level-order iterator over a subtree. next() yields each node once; skipChildren() keeps the
// walk from going below the node last returned. Invalid nodes are passed over with their
// subtrees. failed() tells a walk cut short by memory.
class XmlBfsWalk {
public:
    // The walk holds plain pointers and owns no node. A caller must therefore not discard a node
    // that was returned or queued while the walk goes on, which is why pruneTag runs its own loop
    // instead.
    explicit XmlBfsWalk(TreeNode *start)
        : m_start(start), m_parent(nullptr), m_idx(0), m_last(nullptr), m_started(false), m_skip(false),
          m_failed(false)
    {
    }

    // For a(b(d), c) the calls yield a, b, c, d and then null. While b and c are handed out, a is
    // the current parent and b waits in the list; once a has no more children, b is taken and d
    // follows.
    TreeNode *next()
    {
        // The node returned last is queued only now, not when it was returned. That gives the
        // caller time to call skipChildren(), and leaf nodes never take up room in the list.
        if (m_last && !m_skip && m_last->getNumChildren() > 0 && !m_queue.push(m_last)) {
            m_failed = true;
            return m_last = nullptr;
        }
        // The request is cleared on each call, so it covers one node and not the rest of the walk.
        m_skip = false;
        if (!m_started) {
            m_started = true;
            // The start node has no parent entry in the walk and is returned by this special case.
            // An invalid start leaves m_last null, so nothing is queued and the walk is empty.
            m_last = (m_start && m_start->checkTreeNodeValidity()) ? m_start : nullptr;
            return m_last;
        }
        for (;;) {
            // m_parent is null until the first node has been taken from the list, so it is tested
            // before the count.
            if (m_parent && m_idx < m_parent->getNumChildren()) {
                TreeNode *c = m_parent->getChild(m_idx++);
                if (!c || !c->checkTreeNodeValidity())
                    continue;
                return m_last = c;
            }
            // The current parent is used up, so the oldest waiting node takes its place. First-in
            // first-out order is what makes the walk level by level; taking the newest one would
            // change the order.
            m_parent = m_queue.takeFirst();
            m_idx = 0;
            if (!m_parent)
                return m_last = nullptr;
        }
    }
    void skipChildren() { m_skip = true; }
    bool failed() const { return m_failed; }

private:
    TreeNode *m_start;
    // The node whose children are being handed out; m_idx is the index of the child to look at
    // next.
    TreeNode *m_parent;
    int m_idx;
    // The node returned last, whose children are still to be queued; null before the start and
    // after the end.
    TreeNode *m_last;
    bool m_started;
    bool m_skip;
    bool m_failed;
    TreeNodeWorkList m_queue;
};

// True when n is start or lies below it.
bool inSubtree(const TreeNode *start, const TreeNode *n)
{
    // Climbing the parent links costs only the depth of n, where a search downwards could visit
    // the whole subtree.
    for (; n; n = n->getParent())
        if (n == start)
            return true;
    return false;
}

// The first node of the walk from start, after `after` when given, for which test holds.
template <typename Test>
TreeNode *bfsFind(TreeNode *start, TreeNode *after, Test test)
{
    if (!start || !start->checkTreeNodeValidity())
        return nullptr;
    // An `after` outside the subtree would never be met by the walk, so no node would be tested.
    // The check gives the same null without walking.
    if (after && !inSubtree(start, after))
        return nullptr;
    // Without `after`, testing begins with the start node itself, so the start node can be the
    // result.
    bool testing = after == nullptr;
    XmlBfsWalk walk(start);
    while (TreeNode *n = walk.next()) {
        if (!testing) {
            // The walk restarts from the top on each call and passes over nodes until it meets
            // `after`. That node is not tested, so handing in the previous hit moves on to the
            // next one. With hits at the 2nd and 5th node, passing the 2nd returns the 5th.
            if (n == after)
                testing = true;
            continue;
        }
        if (test(n))
            return n;
    }
    return nullptr;
}

// Returns a negative, zero or positive value like strcmp. Only the sign has meaning, as the
// case-sensitive branch hands on whatever strcmp gives.
int compareText(const char *a, const char *b, bool caseInsensitive)
{
    // Null counts as empty text, so a node without content can be compared and sorts before one
    // with text.
    if (!a)
        a = "";
    if (!b)
        b = "";
    if (!caseInsensitive)
        return strcmp(a, b);
    for (;; ++a, ++b) {
        // Unsigned bytes keep values above 127, such as those of UTF-8 sequences, after the ASCII
        // letters; a signed char would put them first.
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        // Only A to Z are folded, by adding 32: 'B' is 66 and becomes 98, 'b'. Letters outside
        // ASCII keep their case and differ by it.
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y + 32);
        // This also settles texts of different length: for "ab" and "abc" the third step compares
        // 0 with 'c' and gives -1, so the shorter one comes first.
        if (x != y)
            return x < y ? -1 : 1;
        // The bytes are equal here, so a zero means that both texts ended together.
        if (!x)
            return 0;
    }
}

// Matches anywhere in the text and needs no separators between directives. The word must be given
// in lower case, since the directives were lowered beforehand.
bool containsWord(const StringBuffer &lowered, const char *word)
{
    return lowered.containsSubstring(word);
}

// Trim, collapse and clean a copy as the directives ask; true when anything was asked.
void scrubText(StringBuffer &s, bool trimEnds, bool trimInside, bool removeCtrl)
{
    if (trimEnds)
        s.trim2();
    if (trimInside)
        s.trimInsideSpaces();
    if (removeCtrl)
        s.removeCtrl();
}

} // namespace

// Compares two child slots for the sort operations (see the mode list in the header of the
// sort functions below).
class TreeNodeSorter : public VelmoraQSorter {
public:
    TreeNodeSorter() : m_caseInsensitive(true), m_ascending(true), m_attrName(nullptr), m_recordTag(nullptr) {}
    ~TreeNodeSorter() override {}
    int qsortCompare(int mode, const void *a, const void *b) override;

    bool m_caseInsensitive;
    bool m_ascending;
    // The names are borrowed from the caller of the sort function and have to stay valid only
    // while the sort runs. Modes 101, 105 and 1010 read m_attrName; modes 103 to 105 read
    // m_recordTag.
    const char *m_attrName;
    const char *m_recordTag;

private:
    static TreeNode *slotNode(const void *slot)
    {
        if (!slot)
            return nullptr;
        // The sort passes the address of an array slot, not the node, so one more dereference is
        // needed to reach the TreeNode.
        return *static_cast<TreeNode *const *>(slot);
    }
    // Reversing the sign turns the order round and leaves equal items equal.
    int directed(int cmp) const { return m_ascending ? cmp : -cmp; }
};

// The mode is the number that the sort function gave to sortExtArray; the names and flags it needs
// must be set in the sorter before the sort starts.
int TreeNodeSorter::qsortCompare(int mode, const void *a, const void *b)
{
    TreeNode *x = slotNode(a), *y = slotNode(b);
    if (!x || !y)
        return 0;
    switch (mode) {
    case 100:
        return directed(compareText(x->getTag(), y->getTag(), m_caseInsensitive));
    case 102:
        return directed(compareText(x->getContentPtr(), y->getContentPtr(), m_caseInsensitive));
    case 101: {
        StringBuffer va, vb;
        x->getAttributeValue(m_attrName, va);
        y->getAttributeValue(m_attrName, vb);
        return directed(compareText(va.getString(), vb.getString(), m_caseInsensitive));
    }
    // Values are compared as numbers, so 9 comes before 10, while mode 101 would put "10" before
    // "9" because '1' is less than '9'.
    case 1010: {
        StringBuffer va, vb;
        x->getAttributeValue(m_attrName, va);
        y->getAttributeValue(m_attrName, vb);
        int ia = va.intValue(), ib = vb.intValue();
        int cmp = ia < ib ? -1 : (ia > ib ? 1 : 0);
        // The ascending flag set means descending here.
        return m_ascending ? -cmp : cmp;
    }
    case 103:
    case 104:
    case 105: {
        // In the record modes the sorted items are the records, but the key comes from a child of
        // each, found by tag.
        TreeNode *ra = x->getChild(m_recordTag, nullptr);
        TreeNode *rb = y->getChild(m_recordTag, nullptr);
        if (!ra || !rb)
            return 0;
        if (mode == 103)
            return directed(compareText(ra->getContentPtr(), rb->getContentPtr(), m_caseInsensitive));
        // The attribute is read from the child with the record tag, not from the record itself.
        if (mode == 105) {
            StringBuffer va, vb;
            ra->getAttributeValue(m_attrName, va);
            rb->getAttributeValue(m_attrName, vb);
            return directed(compareText(va.getString(), vb.getString(), m_caseInsensitive));
        }
        // Integers compared, not subtracted: a difference of two large values would overflow.
        int ia = vm_atoi(ra->getContentPtr()), ib = vm_atoi(rb->getContentPtr());
        return directed(ia < ib ? -1 : (ia > ib ? 1 : 0));
    }
    default:
        return 0;
    }
}

// =============================================================================================
// Searches

TreeNode *TreeNode::searchForTag(TreeNode *after, const char *tag)
{
    if (!tag)
        return nullptr;
    // The tag goes through tagMatches, whereas searchForMatchingNode and searchExactAttrAndContent
    // use tagEquals. Keep the two apart when changing a search.
    return bfsFind(this, after, [tag](TreeNode *n) { return n->tagMatches(tag, false); });
}

// A null tag leaves the tag unchecked and lets nodes of any name through, unlike searchForTag,
// which finds nothing without a tag.
TreeNode *TreeNode::searchForAttribute(TreeNode *after, const char *tag, const char *attrName, bool caseSensitive,
                                       const char *pattern)
{
    return bfsFind(this, after, [=](TreeNode *n) {
        // The tag is tested first, so attributes are looked at only on nodes whose tag passes.
        return (!tag || n->tagMatches(tag, false)) && n->hasMatchingAttribute(attrName, caseSensitive, pattern);
    });
}

// Both conditions must hold on the same node: its tag and its own content, not the content of a
// child.
TreeNode *TreeNode::searchForMatchingNode(TreeNode *after, const char *tag, const char *pattern)
{
    if (!tag)
        return nullptr;
    return bfsFind(this, after,
                   [=](TreeNode *n) { return n->tagEquals(tag) && n->contentMatches(pattern, true); });
}

TreeNode *TreeNode::searchAllForMatchingNode(TreeNode *after, const char *pattern)
{
    return bfsFind(this, after, [=](TreeNode *n) { return n->contentMatches(pattern, true); });
}

// Tag, attribute value and content must all fit one node. A missing tag or attribute name finds
// nothing rather than acting as a wildcard.
TreeNode *TreeNode::searchExactAttrAndContent(TreeNode *after, const char *tag, const char *attrName,
                                              const char *attrValue, const char *content)
{
    if (!tag || !attrName)
        return nullptr;
    return bfsFind(this, after, [=](TreeNode *n) {
        return n->tagEquals(tag) && n->hasAttributeWithValue(attrName, attrValue) && n->contentEquals(content, true);
    });
}

// Goes sideways through the siblings instead of down the tree, and returns the record, not the
// child that matched.
TreeNode *TreeNode::nextMatchingRecord(const char *tag, const char *pattern)
{
    if (!tag || !checkTreeNodeValidity())
        return nullptr;
    // The search includes this node. A caller that wants the record after a hit must start from
    // that hit's next sibling, or it gets the same one again.
    for (TreeNode *n = this; n; n = n->getNextSibling()) {
        TreeNode *c = n->getChild(tag, nullptr);
        if (c && c->contentMatches(pattern, true))
            return n;
    }
    return nullptr;
}

// =============================================================================================
// Collections

bool TreeNode::accumulateTagContent(const char *tag, StringBuffer &out, const char *skipTags)
{
    if (!checkTreeNodeValidity())
        return false;
    StringBuffer want(tag ? tag : "");
    want.trim2();
    // An empty or missing tag, or "*", collects the content of all nodes. The trim before it lets
    // " * " count as "*".
    bool all = want.getSize() == 0 || want.equals("*");
    ExtPtrArraySb skip;
    // The list owns the pieces that split creates, so they are freed with it on return.
    skip.m_ownsObjects = true;
    if (skipTags && *skipTags) {
        StringBuffer st(skipTags);
        st.split(skip, '|', false, false);
    }
    // The flag follows the pieces added by this call, not whether out is empty. Text already in
    // out is therefore not parted from the first new piece by a space.
    bool first = true;
    XmlBfsWalk walk(this);
    while (TreeNode *n = walk.next()) {
        if ((all || n->tagEquals(want.getString())) && n->getContentSize() > 0) {
            if (!first)
                out.appendChar(' ');
            first = false;
            n->copyDecodeContent(out);
        }
        // The skip test comes after the content was taken, so a skipped node still gives its own
        // text and only the nodes below it are left out.
        for (int i = 0; i < skip.getSize(); ++i) {
            StringBuffer *s = skip.sbAt(i);
            if (s && n->tagEquals(s->getString())) {
                walk.skipChildren();
                break;
            }
        }
    }
    return !walk.failed();
}

// Appends the decoded bytes of the nodes in walk order. On a false return, out keeps what was
// appended before the failure.
bool TreeNode::accumulateBase64Content(DataBuffer &out, ExtPtrArray *parts)
{
    if (!checkTreeNodeValidity())
        return false;
    XmlBfsWalk walk(this);
    while (TreeNode *n = walk.next()) {
        unsigned len = n->getContentSize();
        if (len == 0)
            continue;
        StringBuffer text;
        if (!n->copyExactContent(text))
            return false;
        // Eight or more characters are taken as base64 without looking at the attributes. Only
        // shorter content can be an index into parts, so "12" with src="ext" means the thirteenth
        // element, while without that attribute it is decoded.
        if (len >= 8) {
            if (!out.appendEncoded(text.getString(), "base64"))
                return false;
            continue;
        }
        if (parts && n->hasAttributeWithValue("src", "ext")) {
            int idx = text.intValue();
            // An index outside the list, or an empty slot, adds nothing and does not fail the
            // call. Elements of parts must be DataBuffer objects, as the cast does not check them.
            VelmoraObject *o = (idx >= 0 && idx < parts->getSize()) ? parts->elementAt(idx) : nullptr;
            if (o && !out.append(*static_cast<DataBuffer *>(o)))
                return false;
            continue;
        }
        if (!out.appendEncoded(text.getString(), "base64"))
            return false;
    }
    return !walk.failed();
}

// =============================================================================================
// XML-DSig

bool TreeNode::isXmlDSig(LogBase &log)
{
    (void)log;
    if (!checkTreeNodeValidity())
        return false;
    const char *tag = getTag();
    StringBuffer prefix;
    // Accepts "Signature" alone or behind a prefix, with exact case. For "ds:Signature" the colon
    // is at index 2, the prefix becomes "ds" and the child names become "ds:SignedInfo" and
    // "ds:SignatureValue".
    if (strcmp(tag, "Signature") != 0) {
        const char *c = strchr(tag, ':');
        if (!c || strcmp(c + 1, "Signature") != 0)
            return false;
        prefix.appendN(tag, (unsigned)(c - tag));
    }
    StringBuffer si, sv;
    if (prefix.getSize()) {
        si.append2(prefix.getString(), ":");
        sv.append2(prefix.getString(), ":");
    }
    si.append("SignedInfo");
    sv.append("SignatureValue");
    // The children may also stand without the prefix, and each of the two is judged on its own.
    bool hasInfo = getChild(si.getString(), nullptr) || getChild("SignedInfo", nullptr);
    bool hasValue = getChild(sv.getString(), nullptr) || getChild("SignatureValue", nullptr);
    return hasInfo && hasValue;
}

bool TreeNode::findSignatures(ClsXml &factory, ExtPtrArrayRc &out, LogBase &log)
{
    LogContextExitor ctx(log, "findSignatures");
    if (!checkTreeNodeValidity())
        return false;
    XmlBfsWalk walk(this);
    while (TreeNode *n = walk.next()) {
        // The walk goes on below a recognised signature too, so one nested inside another is also
        // collected, after the outer one.
        if (!n->isXmlDSig(log))
            continue;
        ClsXml *x = factory.createFromTn(n);
        if (!x)
            return false;
        // Once appended, the object is held by out. If the append fails it still belongs to this
        // function and must be released here.
        if (!out.appendRefCounted(x)) {
            x->deleteSelf();
            return false;
        }
    }
    return !walk.failed();
}

// =============================================================================================
// Pruning and scrubbing

bool TreeNode::pruneTag(const char *tag, int &count, LogBase &log)
{
    (void)log;
    if (!checkChanging() || !tag)
        return false;
    // The document object is itself the lock. It is held until the function returns, so the whole
    // search and removal run under it.
    CritSecExitor lock(hasValidDoc() ? static_cast<VelmoraCritSec *>(m_doc) : nullptr);
    // When the start node itself matches, it goes with its whole subtree, so there is no need to
    // look below it.
    if (tagEquals(tag)) {
        ++count;
        if (m_parent)
            m_parent->detachAndDiscard(this);
        return true;
    }
    TreeNodeWorkList parents;
    if (getNumChildren() > 0 && !parents.push(this))
        return false;
    while (TreeNode *p = parents.takeFirst()) {
        int i = 0;
        // The child count is read anew on each turn because removals shrink it.
        while (i < p->getNumChildren()) {
            TreeNode *c = p->getChild(i);
            if (!c || !c->checkTreeNodeValidity()) {
                ++i;
                continue;
            }
            if (c->tagEquals(tag)) {
                // After a removal i stays where it is, since the next child has moved into the
                // slot. With children a, x, b and tag x, i is 1 when x goes, and b is then looked
                // at as child 1.
                if (p->detachAndDiscard(c)) {
                    ++count;
                    continue;
                }
                ++i;
                continue;
            }
            // Only children that stay are queued, so the list never holds a discarded node.
            if (c->getNumChildren() > 0 && !parents.push(c))
                return false;
            ++i;
        }
    }
    return true;
}

bool TreeNode::pruneAttribute(const char *name, int &count, LogBase &log)
{
    (void)log;
    if (!checkChanging() || !name)
        return false;
    CritSecExitor lock(hasValidDoc() ? static_cast<VelmoraCritSec *>(m_doc) : nullptr);
    XmlBfsWalk walk(this);
    while (TreeNode *n = walk.next()) {
        // The count rises at most once per node. Removing attributes leaves the child lists alone,
        // so the ordinary walk can be used here.
        if (n->m_attrs && n->m_attrs->removeAttribute(name))
            ++count;
    }
    return !walk.failed();
}

bool TreeNode::scrubXml(const StringBuffer &directives, LogBase &log)
{
    (void)log;
    if (!checkChanging())
        return false;
    // The directives are lowered in a copy, as the caller's text is const; this makes their case
    // irrelevant.
    StringBuffer d(directives);
    d.toLowerCase();
    bool cTrimEnds = containsWord(d, "contenttrimends");
    bool cTrimInside = containsWord(d, "contenttriminside");
    bool removeCtrl = containsWord(d, "removectrl");
    bool aTrimEnds = containsWord(d, "attrtrimends");
    bool aTrimInside = containsWord(d, "attrtriminside");
    bool lowerAttrs = containsWord(d, "lowercaseattrs");
    bool lowerTags = containsWord(d, "lowercasetags");
    CritSecExitor lock(hasValidDoc() ? static_cast<VelmoraCritSec *>(m_doc) : nullptr);
    XmlBfsWalk walk(this);
    while (TreeNode *n = walk.next()) {
        if (n->hasContentObj() && (cTrimEnds || cTrimInside || removeCtrl)) {
            // The content is edited in place through the buffer that thawContent returns.
            StringBuffer *c = n->thawContent();
            if (c)
                scrubText(*c, cTrimEnds, cTrimInside, removeCtrl);
        }
        if ((aTrimEnds || aTrimInside) && n->m_attrs) {
            int k = n->m_attrs->getSize();
            for (int i = 0; i < k; ++i) {
                const char *p = nullptr;
                unsigned len = 0;
                if (!n->m_attrs->getValuePtr(i, p, len))
                    continue;
                // The value comes as a pointer and a length, so it is copied by length into a
                // buffer of its own before scrubbing.
                StringBuffer v;
                v.appendN(p, len);
                scrubText(v, aTrimEnds, aTrimInside, removeCtrl);
                if (v.getSize() != len)
                    n->m_attrs->replaceAttrSmallerValue(i, v);
            }
        }
        if (lowerAttrs && n->m_attrs)
            n->m_attrs->toLowercaseNames();
        if (lowerTags)
            n->toLowercaseTag();
    }
    return !walk.failed();
}

// =============================================================================================
// Sorting
//
// Modes: 100 tag, 101 attribute value, 102 content, 103 records by content, 104 records by
// integer content, 105 records by attribute value, 1010 integer attribute value.

void TreeNode::sortByTag(bool ascending, bool caseInsensitive)
{
    if (!checkChanging() || !m_children)
        return;
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    m_children->sortExtArray(100, s);
    // Sorting reorders only the child array. The sibling links must be rebuilt afterwards, or a
    // walk by getNextSibling, as in nextMatchingRecord, would still follow the old order. The same
    // holds for the other sort functions.
    rebuildChildrenSiblingList();
}

void TreeNode::sortByContent(bool ascending, bool caseInsensitive)
{
    if (!checkChanging() || !m_children)
        return;
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    m_children->sortExtArray(102, s);
    rebuildChildrenSiblingList();
}

void TreeNode::sortByAttribute(const char *attr, bool ascending, bool caseInsensitive)
{
    if (!checkChanging() || !m_children || !attr)
        return;
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    s.m_attrName = attr;
    m_children->sortExtArray(101, s);
    rebuildChildrenSiblingList();
}

void TreeNode::sortByAttributeInt(const char *attr, bool descending)
{
    if (!checkChanging() || !m_children || !attr)
        return;
    TreeNodeSorter s;
    // Mode 1010 reads the flag the other way round, so descending is stored unchanged. For 3 and
    // 10 with descending true, the comparison gives -1, is turned to 1, and 10 comes first.
    s.m_ascending = descending;
    s.m_attrName = attr;
    m_children->sortExtArray(1010, s);
    rebuildChildrenSiblingList();
}

void TreeNode::sortRecordsByContent(const char *tag, bool ascending, bool caseInsensitive)
{
    if (!checkChanging() || !m_children || !tag)
        return;
    TreeNodeSorter s;
    s.m_ascending = ascending;
    // The flags act on the key inside each record; the records move as a whole with everything
    // below them.
    s.m_caseInsensitive = caseInsensitive;
    s.m_recordTag = tag;
    m_children->sortExtArray(103, s);
    rebuildChildrenSiblingList();
}

void TreeNode::sortRecordsByContentInt(const char *tag, bool ascending)
{
    if (!checkChanging() || !m_children || !tag)
        return;
    // No case flag is set, since mode 104 compares integers and does not read it.
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_recordTag = tag;
    m_children->sortExtArray(104, s);
    rebuildChildrenSiblingList();
}

void TreeNode::sortRecordsByAttribute(const char *tag, const char *attr, bool ascending, bool caseInsensitive)
{
    if (!checkChanging() || !m_children || !tag || !attr)
        return;
    TreeNodeSorter s;
    s.m_ascending = ascending;
    s.m_caseInsensitive = caseInsensitive;
    // Two names are needed: the tag picks the child inside each record, and the attribute is then
    // read from that child.
    s.m_recordTag = tag;
    s.m_attrName = attr;
    m_children->sortExtArray(105, s);
    rebuildChildrenSiblingList();
}

} // namespace velmora
