// TreeNode: nodes, tags, content, attributes, children and the document record.
#include "xml/TreeNode.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/StringPair.h"
#include "foundation/XString.h"
#include "system/Psdk.h"
#include "xml/TreeNodeWorkList.h"
#include "xml/XmlArena.h"

namespace velmora {

namespace {

// Shared by every thread that creates a document, so it is atomic: each TreeInfo takes its id with
// one fetch_add and no two constructors read the same value. The first document gets 100.
std::atomic<int> g_nextTreeId(100);

// Bytes a tag (or attribute name) may keep.
struct TagCharTable {
    // Indexed by an unsigned byte value, so the array covers 0 to 255 and needs no range check. A
    // plain char must be cast first, as bytes from 0x80 up can be negative.
    bool ok[256];
    TagCharTable()
    {
        // All bytes from 0x80 up are kept, so a multi-byte UTF-8 character passes whole. A space,
        // a quote, '<', '/' or '=' is dropped.
        for (int c = 0; c < 256; ++c)
            ok[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c >= 0x80 || c == '!' || c == '-' || c == '.' || c == ':' || c == '_';
    }
};
const TagCharTable g_tagChars;

// These bytes are legal inside a name but not in front. The byte table cannot express that, so
// callers test the first byte apart: "1abc" becomes "A1abc".
inline bool isBadTagStart(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Folds ASCII letters only ('A', 65, gives 97). Bytes of multi-byte UTF-8 characters come back
// unchanged, so text never changes length.
inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

// Cleans a name the way tags are cleaned and puts "A" in front of a bad first byte.
void cleanName(StringBuffer &name)
{
    // Cleaning has to come before the test of the first byte, because dropping bytes can bring a
    // bad one to the front: "$1a" is first cut to "1a" and then becomes "A1a".
    name.removeInvalidXmlTagChars();
    if (name.getSize() > 0 && isBadTagStart(name.charAt(0)))
        name.prepend("A");
}

// Compares a tag with a wanted name, honouring the "*:" prefix (local-name match).
bool tagMatchesImpl(const char *tag, const char *s, bool caseInsensitive)
{
    if (!s)
        return false;
    if (caseInsensitive ? vmStrICmp(tag, s) == 0 : strcmp(tag, s) == 0)
        return true;
    // "*:item" matches both "ns:item" and plain "item". Only the first colon splits the tag, so
    // the local name of "a:b:c" is "b:c". The literal comparison above runs first.
    if (s[0] == '*' && s[1] == ':') {
        const char *local = strchr(tag, ':');
        local = local ? local + 1 : tag;
        const char *want = s + 2;
        return caseInsensitive ? vmStrICmp(local, want) == 0 : strcmp(local, want) == 0;
    }
    return false;
}

// Appends n bytes of plain text in stored form: & < > entity-encoded.
bool appendEncoded(StringBuffer &sb, const char *p, unsigned n)
{
    // run marks the start of the bytes not yet copied, so clean stretches go out in one append.
    // For "a<b" the appends are "a", "&lt;" and "b". A failed append does not stop the loop but
    // makes the result false, and the caller must then undo what was added.
    const char *end = p + n, *run = p;
    bool ok = true;
    for (; p < end; ++p) {
        const char *esc;
        unsigned el;
        if (*p == '&') { esc = "&amp;"; el = 5; }
        else if (*p == '<') { esc = "&lt;"; el = 4; }
        else if (*p == '>') { esc = "&gt;"; el = 4; }
        else continue;
        if (p > run)
            ok &= sb.appendN(run, (unsigned)(p - run));
        ok &= sb.appendN(esc, el);
        run = p + 1;
    }
    if (end > run)
        ok &= sb.appendN(run, (unsigned)(end - run));
    return ok;
}

} // namespace

// =============================================================================================
// TreeInfo

TreeInfo::TreeInfo()
    : m_validity(TreeNode::kAlive), m_emitBom(false), m_emitCompact(false), m_root(nullptr),
      m_treeId(g_nextTreeId.fetch_add(1)), m_treeRefCount(0), m_lockWaiters(0), m_releasePending(false),
      m_wholeFree(nullptr)
{
    m_styleSheets.m_ownsObjects = true;
}

// The nodes go while the validity mark is still alive, since deleteTreeNodes does nothing on a
// dead record. That call also takes the whole-free record, so the exchange after it finds null and
// frees nothing twice.
TreeInfo::~TreeInfo()
{
    if (m_validity == TreeNode::kAlive)
        deleteTreeNodes();
    freeWholeFree(m_wholeFree.exchange(nullptr), false);
    m_styleSheets.removeAllSbs();
    m_validity = TreeNode::kDead;
}

TreeInfo *TreeInfo::createNewObject()
{
    return new (std::nothrow) TreeInfo();
}

// Reads the counter without taking an id. Another thread may create a document right afterwards,
// so the value is not reserved for the caller.
int TreeInfo::peekNextTreeId()
{
    return g_nextTreeId.load();
}

// One mutex for all documents. It guards the waiter counts, the pending-release flags and the step
// from a node to its document. As a function-local static it is built on first use, and the
// language makes that thread safe.
std::mutex &TreeInfo::pointerLock()
{
    static std::mutex m;
    return m;
}

// Call this with the pointer lock held; otherwise the node could be moved to another document
// between reading m_doc and using it.
TreeInfo *TreeInfo::liveDocOf(TreeNode *n)
{
    if (!n || !n->checkTreeNodeValidity())
        return nullptr;
    TreeInfo *d = n->m_doc;
    return (d && d->checkTreeInfoValidity()) ? d : nullptr;
}

// Call with the pointer lock held. True means that the caller was the last waiter on a document
// whose release was put off, and must delete it after dropping the lock. With two waiters and a
// release pending, the first call returns false (count 1) and the second true (count 0).
bool TreeInfo::dropWaiterLocked()
{
    if (m_lockWaiters > 0)
        m_lockWaiters--;
    return m_lockWaiters == 0 && m_releasePending;
}

// Returns the document n belongs to with its critical section held, or null when n has no live
// document. n may be moved while this thread waits, so after a wait the link is read again, and
// the loop starts over if it now leads elsewhere. The caller has to leave the critical section.
TreeInfo *TreeInfo::enterDocumentOf(TreeNode *n)
{
    for (;;) {
        TreeInfo *d = nullptr;
        {
            std::lock_guard<std::mutex> g(pointerLock());
            d = liveDocOf(n);
            if (!d)
                return nullptr;
            // Held: no move of n can be under way (it would hold this lock), nor start.
            if (d->tryEnterCriticalSection())
                return d;
            d->m_lockWaiters++;  // keeps d alive while waiting
        }
        // The wait happens without the pointer lock. Holding it here would block every thread that
        // wants to enter or release any document until this one became free.
        bool entered = d->enterCriticalSection();
        bool stays = false, deleteIt = false;
        {
            std::lock_guard<std::mutex> g(pointerLock());
            stays = entered && liveDocOf(n) == d;
            if (stays)
                d->dropWaiterLocked();  // n stands in d: d has a handle and is not released
        }
        if (stays)
            return d;
        // The section is left while this thread still counts as a waiter. Once the count is
        // dropped, another thread may delete d, and touching d would then be a use after free.
        if (entered)
            d->leaveCriticalSection();
        {
            std::lock_guard<std::mutex> g(pointerLock());
            deleteIt = d->dropWaiterLocked();
        }
        // Deletion tears down the whole tree, so it is done after the pointer lock is given back.
        if (deleteIt)
            VelmoraObject::deleteObject(d);
        if (!entered)
            return nullptr;
    }
}

// Enters the documents of two nodes together. The results are in address order, not in the order
// of a and b. If both nodes share a document, or only one has a live one, it comes back in first
// and second is null; if neither has one, both are null.
void TreeInfo::enterDocumentsOf(TreeNode *a, TreeNode *b, TreeInfo *&first, TreeInfo *&second)
{
    first = second = nullptr;
    for (;;) {
        TreeInfo *da = nullptr, *db = nullptr, *x = nullptr, *y = nullptr;
        {
            std::lock_guard<std::mutex> g(pointerLock());
            da = liveDocOf(a);
            db = liveDocOf(b);
            x = da ? da : db;
            y = (da && db && db != da) ? db : nullptr;
            // A fixed order by address keeps two threads that lock the same pair from each holding
            // one and waiting for the other. std::less is used because the language guarantees it
            // a total order on unrelated pointers, which plain < lacks.
            if (x && y && std::less<TreeInfo *>()(y, x)) {
                TreeInfo *t = x;
                x = y;
                y = t;
            }
            if (!x)
                return;
            // The try calls never block, so they may be made under the pointer lock. Success here
            // means that neither node can have moved since its document was looked up.
            if (x->tryEnterCriticalSection()) {
                if (!y || y->tryEnterCriticalSection()) {
                    first = x;
                    second = y;
                    return;
                }
                // y is busy, so x is given up again. Both are then waited for from the start, in
                // order and without the pointer lock.
                x->leaveCriticalSection();
            }
            x->m_lockWaiters++;
            if (y)
                y->m_lockWaiters++;
        }
        // Both waited for outside the pointer lock, in address order.
        bool ex = x->enterCriticalSection();
        // With no second document ey counts as entered, so the tests below need no separate case
        // for it.
        bool ey = !y || y->enterCriticalSection();
        bool stays = false, deleteX = false, deleteY = false;
        {
            std::lock_guard<std::mutex> g(pointerLock());
            // Both lookups must give the same answers as before, null ones included: if a had no
            // document at first and has one now, the pair is out of date and the loop starts
            // again.
            stays = ex && ey && liveDocOf(a) == da && liveDocOf(b) == db;
            if (stays) {
                x->dropWaiterLocked();
                if (y)
                    y->dropWaiterLocked();
            }
        }
        if (stays) {
            first = x;
            second = y;
            return;
        }
        // Everything entered is left before the waiter counts are dropped, for the same reason as
        // in enterDocumentOf: the counts are what keep x and y alive.
        if (y && ey)
            y->leaveCriticalSection();
        if (ex)
            x->leaveCriticalSection();
        {
            std::lock_guard<std::mutex> g(pointerLock());
            deleteX = x->dropWaiterLocked();
            deleteY = y && y->dropWaiterLocked();
        }
        if (deleteX)
            VelmoraObject::deleteObject(x);
        if (deleteY)
            VelmoraObject::deleteObject(y);
        // A failed enter ends the attempt with both results null; only a moved node leads to
        // another round.
        if (!ex || !ey)
            return;
    }
}

// Deletes the document with its tree, or leaves that to the last waiting thread. The caller must
// not use doc afterwards in either case.
void TreeInfo::releaseDocument(TreeInfo *doc)
{
    if (!doc || !doc->checkTreeInfoValidity())
        return;
    {
        std::lock_guard<std::mutex> g(pointerLock());
        // A waiting thread still holds a plain pointer to doc. The flag makes dropWaiterLocked
        // return true for the last one, and that thread does the deletion.
        if (doc->m_lockWaiters > 0) {
            doc->m_releasePending = true;
            return;
        }
    }
    VelmoraObject::deleteObject(doc);
}

// Takes over both arrays and the chunk references, on failure as well, so the caller must not free
// them whatever the result. The arrays must come from malloc, because they are given back with
// free.
bool TreeInfo::setWholeFree(TreeNode *root, void **chunks, size_t numChunks, TreeNode **heapNodes,
                            size_t numHeapNodes)
{
    WholeFree *w = static_cast<WholeFree *>(malloc(sizeof(WholeFree)));
    if (!w) {
        // Without a record the tree is still sound: deleteTreeNodes then deletes it node by node.
        // Only the references and arrays handed in must be given back here.
        XmlArena::dropChunkRefs(chunks, numChunks);
        free(chunks);
        free(heapNodes);
        return false;
    }
    w->root = root;
    w->chunks = chunks;
    w->numChunks = numChunks;
    w->heapNodes = heapNodes;
    w->numHeapNodes = numHeapNodes;
    // A record from an earlier call is swapped out atomically and freed, so the document holds at
    // most one.
    freeWholeFree(m_wholeFree.exchange(w), false);
    return true;
}

// chunksReleased is true when the chunks have already gone whole. Their references must not be
// dropped a second time, so only the arrays and the record are freed.
void TreeInfo::freeWholeFree(WholeFree *w, bool chunksReleased)
{
    if (!w)
        return;
    if (!chunksReleased)
        XmlArena::dropChunkRefs(w->chunks, w->numChunks);
    free(w->chunks);
    free(w->heapNodes);
    free(w);
}

namespace {
// Only a running total that orders no other memory, so relaxed access is enough.
std::atomic<long> g_wholeFreed(0);
}

long TreeInfo::wholeFreedCount()
{
    return g_wholeFreed.load(std::memory_order_relaxed);
}

// Runs before every node change that goes through checkChanging, so the usual case of no record
// costs one relaxed load. When there is one, the exchange hands it to a single caller even if two
// arrive together.
void TreeInfo::forgetWholeFree()
{
    if (m_wholeFree.load(std::memory_order_relaxed))
        freeWholeFree(m_wholeFree.exchange(nullptr), false);
}

void TreeInfo::deleteTreeNodes()
{
    if (!checkTreeInfoValidity())
        return;
    // Root and record are detached from the document before anything is deleted, so a second call
    // finds neither and frees nothing again.
    TreeNode *root = m_root;
    m_root = nullptr;
    WholeFree *w = m_wholeFree.exchange(nullptr);
    if (w && root && root == w->root && root->checkTreeNodeValidity()) {
        // Unchanged since the reader built it: every object alive in its chunks belongs to
        // the tree, and only the listed nodes hold memory elsewhere. Those are deleted one by
        // one (their arena parts counted off while the list's counts keep the chunks), then
        // the chunks go whole.
        for (size_t i = 0; i < w->numHeapNodes; ++i) {
            TreeNode *n = w->heapNodes[i];
            if (n && n->checkTreeNodeValidity())
                delete n;
        }
        XmlArena::settleReleases();
        XmlArena::releaseWholeChunks(w->chunks, w->numChunks);
        g_wholeFreed.fetch_add(1, std::memory_order_relaxed);
        freeWholeFree(w, true);
        return;
    }
    // The general path for a tree that has changed or never had a record. A record whose root no
    // longer matches is still freed afterwards, along with its chunk references.
    TreeNode::deleteSubtree(root);
    freeWholeFree(w, false);
}

void TreeNode::deleteSubtree(TreeNode *top)
{
    // Depth first without a work list: take the last child out of the current node's list and
    // descend into it; a node whose list is empty is deleted and the walk climbs back to the
    // node it came from. The parent link is re-set on the way down, so the climb never
    // depends on links that might have been changed since.
    if (!top || !top->checkTreeNodeValidity())
        return;
    XmlArena::ReleaseBatch batch;
    TreeNode *n = top;
    // Cuts the top off from any parent it had, so the climb ends with null after top is deleted
    // instead of going on into nodes outside the subtree.
    n->m_parent = nullptr;
    while (n) {
        if (n->m_children && n->m_children->getSize() > 0) {
            // Taking the last child means that no slots have to move. Each pass shortens the list,
            // so null or invalid entries are simply skipped and the loop still ends. For a root
            // with leaves a and b the order of deletion is b, a, root.
            TreeNode *c = static_cast<TreeNode *>(n->m_children->pop());
            if (c && c->checkTreeNodeValidity()) {
                c->m_parent = n;
                n = c;
            }
            continue;
        }
        // The parent must be read before the delete, because the destructor clears the link and
        // the memory goes back.
        TreeNode *up = n->m_parent;
        delete n;
        n = up;
    }
}

// Writes each style sheet followed by CR LF. A failed append makes the result false, but the
// remaining sheets are still tried.
bool TreeInfo::appendStyleInfoToString(StringBuffer &out) const
{
    int k = m_styleSheets.getSize();
    bool ok = true;
    for (int i = 0; i < k; ++i) {
        StringBuffer *sb = m_styleSheets.sbAt(i);
        if (!sb)
            continue;
        ok &= out.append(*sb);
        ok &= out.appendChar2('\r', '\n');
    }
    return ok;
}

// =============================================================================================
// Construction

TreeNode::TreeNode(const TreeNode &) : TreeNode() {}

// A node may lie in an arena or on the heap, and release takes both, so delete works on either.
// The operators are noexcept and may return null; the language then skips the constructor, and the
// new expression gives null.
void *TreeNode::operator new(size_t n) noexcept { return XmlArena::heapAlloc(n); }
void *TreeNode::operator new(size_t n, const std::nothrow_t &) noexcept { return XmlArena::heapAlloc(n); }
void TreeNode::operator delete(void *p) noexcept { XmlArena::release(p); }
void TreeNode::operator delete(void *p, const std::nothrow_t &) noexcept { XmlArena::release(p); }

// The buffer is built in raw memory from the arena or the heap, so it must be freed with
// freeContentSb and never with a plain delete. Returns null when no memory is left.
StringBuffer *TreeNode::newContentSb(XmlArena *arena)
{
    void *mem = arena ? arena->alloc(sizeof(StringBuffer)) : XmlArena::heapAlloc(sizeof(StringBuffer));
    return mem ? new (mem) StringBuffer() : nullptr;
}

bool TreeChildList::grow(TreeChildList *&list, XmlArena *arena)
{
    // Doubling from 4 slots. Small lists of a parse come from its arena; a large one gets
    // heap memory (in the arena it would take a chunk of its own and waste the current
    // one's tail).
    int old = list ? list->m_capacity : 0;
    // The largest list that may still double has 2^27 slots and grows to 2^28. The limit keeps the
    // doubled capacity well within an int.
    if (old >= (1 << 28))
        return false;
    int cap = old ? old * 2 : kFirstSlots;
    size_t bytes = sizeof(TreeChildList) + (size_t)cap * sizeof(TreeNode *);
    // With an arena, growing from 128 to 256 slots stays in it, while the step from 256 to 512
    // goes to the heap.
    void *mem = (arena && cap <= kMaxArenaSlots) ? arena->alloc(bytes) : XmlArena::heapAlloc(bytes);
    if (!mem)
        return false;
    TreeChildList *grown = new (mem) TreeChildList();
    grown->m_capacity = cap;
    if (list) {
        grown->m_count = list->m_count;
        if (list->m_count > 0)
            memcpy(grown->items(), list->items(), (size_t)list->m_count * sizeof(TreeNode *));
        // The old block is freed only after its slots are copied, and list is replaced just below.
        // Any pointer into the old block is dead from here on.
        destroy(list);
    }
    list = grown;
    return true;
}

// Inserting b at 1 into [a, c, d] moves two pointers up and gives [a, b, c, d]. An index of -3
// counts as 0, and 10 in a list of three as 3. No arena is passed, so a full list always grows
// onto the heap.
bool TreeChildList::insert(TreeChildList *&list, int i, TreeNode *n)
{
    if ((!list || list->m_count == list->m_capacity) && !grow(list, nullptr))
        return false;
    int k = list->m_count;
    if (i < 0)
        i = 0;
    if (i > k)
        i = k;
    // The slots are looked up only now because grow may have put the list in another block.
    TreeNode **it = list->items();
    if (i < k)
        memmove(it + i + 1, it + i, (size_t)(k - i) * sizeof(TreeNode *));
    it[i] = n;
    list->m_count = k + 1;
    return true;
}

// Lets other code apply the same rule for name bytes as the tag functions. The table is static: it
// is indexed by unsigned byte and must not be freed.
const bool *TreeNode::tagByteTable()
{
    return g_tagChars.ok;
}

// The counterpart of newContentSb. The destructor is called by hand because the buffer was made
// with placement new; the block then goes back to wherever it came from.
void TreeNode::freeContentSb(StringBuffer *sb)
{
    if (!sb)
        return;
    sb->~StringBuffer();
    XmlArena::release(sb);
}

// Frees what the node itself holds: tag, content, attributes and the child list. The children are
// left alone, which deleteTreeNodes relies on when it deletes just the listed nodes of a tree. To
// remove a node with everything below it, use deleteSubtree.
TreeNode::~TreeNode()
{
    if (m_validity != kAlive)
        return;
    m_validity = kDead;
    _releaseMyTag();
    dropContent();
    delete m_attrs;
    m_attrs = nullptr;
    freeChildList(m_children);  // the list does not own the child nodes
    m_children = nullptr;
    m_parent = m_next = m_prev = nullptr;
    m_doc = nullptr;
}

TreeNode *TreeNode::createNewObject()
{
    return new (std::nothrow) TreeNode();
}

// Makes a one-node tree with its own document record. From then on the document owns the root:
// deleting the document deletes the node too.
TreeNode *TreeNode::createRoot(const char *tag)
{
    TreeNode *n = createNewObject();
    if (!n)
        return nullptr;
    TreeInfo *doc = TreeInfo::createNewObject();
    // The two are not linked yet at this point, so each has to be deleted by itself. doc may be
    // null here, which delete accepts.
    if (!doc || !n->setTnTag(tag)) {
        delete doc;
        delete n;
        return nullptr;
    }
    doc->setRootNode(n);
    n->m_doc = doc;
    return n;
}

TreeNode *TreeNode::createRoot2(const char *tag, const char *content)
{
    TreeNode *n = createRoot(tag);
    if (n && content && !n->setTnContentUtf8(content)) {
        // The document already owns n and deletes it as its root. Deleting n here as well would
        // free it twice.
        delete n->m_doc;
        return nullptr;
    }
    return n;
}

// Counts the memory of this one node, not of its children. An inline tag adds nothing, and the
// child list counts by capacity, not by slots in use.
long long TreeNode::heapUsage() const
{
    long long n = 0;
    if (!m_tagInline && heapTag())
        n += (long long)strlen(heapTag()) + 1;
    if (m_contentRep && !contentFrozen())
        n += (long long)sizeof(StringBuffer) + reinterpret_cast<StringBuffer *>(m_contentRep)->heapUsage();
    else if (m_contentRep)
        n += (long long)frozenLen() + 5;
    if (m_attrs)
        n += (long long)sizeof(AttributeSet) + m_attrs->heapUsage();
    if (m_children)
        n += (long long)sizeof(TreeChildList) + (long long)m_children->getCapacity() * (long long)sizeof(void *);
    return n;
}

// Every method that changes a node's own data starts here. A change may attach heap memory that
// the whole-free record knows nothing of, and releasing the chunks whole would then leak it, so
// the record is dropped first.
bool TreeNode::checkChanging() const
{
    if (checkTreeNodeValidity()) {
        if (m_doc && m_doc->checkTreeInfoValidity())
            m_doc->forgetWholeFree();
        return true;
    }
    Psdk::badObjectFound("TreeNode");
    return false;
}

// For changes to reference counts or the document record only. These attach no memory to a node,
// so the whole-free record stays valid and fast deletion remains possible.
bool TreeNode::checkChangingDoc() const
{
    if (checkTreeNodeValidity())
        return true;
    Psdk::badObjectFound("TreeNode");
    return false;
}

// Tells whether the node needs its own delete or can simply vanish with its arena chunks. A node
// outside an arena, a heap tag, a content buffer, a child list on the heap or attributes with heap
// blocks all make it true.
bool TreeNode::holdsHeapMemory() const
{
    if (!XmlArena::inArena(this) || !m_tagInline)
        return true;
    if (m_contentRep && !contentFrozen())
        return true;  // a content buffer (its text may lie on the heap)
    if (m_children && !XmlArena::inArena(m_children))
        return true;
    return m_attrs && !m_attrs->onlyArenaBlocks();
}

bool TreeNode::hasValidDoc() const
{
    return m_doc && m_doc->checkTreeInfoValidity();
}

// 0 means that there is no valid node or document. It does not clash with a real id, because those
// count up from 100.
int TreeNode::getTreeId() const
{
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return 0;
    return m_doc->getTreeId();
}

TreeNode *TreeNode::getRoot() const
{
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return nullptr;
    return m_doc->getRootNode();
}

// =============================================================================================
// Reference counts

bool TreeNode::incTreeRefCount()
{
    if (!checkChangingDoc())
        return false;
    // Two counts move together: the node's own and the document's total over all nodes.
    // verifyRefCounts checks that they agree.
    ++m_refCount;
    if (hasValidDoc()) {
        m_doc->addToRefCount(1);
        return true;
    }
    return false;
}

bool TreeNode::decTreeRefCount()
{
    if (!checkChangingDoc())
        return false;
    bool ok = true;
    if (hasValidDoc()) {
        // Neither count goes below 0. An extra decrement is reported and makes the result false,
        // and the two counts are checked separately so that one can still be lowered when the
        // other is already 0.
        if (m_doc->getRefCount() <= 0) {
            Psdk::corruptObjectFound("TreeInfo reference count already 0");
            ok = false;
        } else {
            m_doc->addToRefCount(-1);
        }
    }
    if (m_refCount <= 0) {
        Psdk::corruptObjectFound("TreeNode reference count already 0");
        ok = false;
    } else {
        --m_refCount;
    }
    return ok;
}

int TreeNode::getTreeRefCount() const
{
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return 0;
    return m_doc->getRefCount();
}

// Adds up the counts of this node and all its descendants with a work list instead of recursion,
// so a deep tree cannot exhaust the stack. A node with count 1 and children with 2 and 0 gives 3.
int TreeNode::localRefcountSum() const
{
    if (!checkTreeNodeValidity())
        return 0;
    int sum = m_refCount;
    TreeNodeWorkList work;
    TreeNode *self = const_cast<TreeNode *>(this);
    if (!work.push(self))
        return sum;
    while (TreeNode *n = work.pop()) {
        if (n != self)
            sum += n->m_refCount;
        int k = n->getNumChildren();
        for (int i = 0; i < k; ++i) {
            TreeNode *c = n->getChild(i);
            if (c && c->checkTreeNodeValidity())
                work.push(c);
        }
    }
    return sum;
}

// Checks that the document's total equals the sum over the nodes reachable from its root. A
// referenced node that has been taken out of the tree without adjusting the total makes this
// false.
bool TreeNode::verifyRefCounts() const
{
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return false;
    TreeNode *root = m_doc->getRootNode();
    int sum = (root && root->checkTreeNodeValidity()) ? root->localRefcountSum() : 0;
    return sum == m_doc->getRefCount();
}

// =============================================================================================
// Tag

void TreeNode::_releaseMyTag()
{
    if (!m_tagInline)
        delete[] heapTag();
    // Leaves an empty inline tag, so getTag stays usable and a second call has no heap block to
    // free.
    memset(m_tag.inl, 0, sizeof(m_tag.inl));
    m_tagInline = 1;
}

bool TreeNode::storeTag(const char *tag, unsigned n)
{
    if (n <= kInlineTagMax) {
        // tag may point into this node's own tag, which _releaseMyTag is about to wipe, so the
        // bytes are set aside first. The heap branch also copies before releasing, and a failed
        // allocation there leaves the old tag in place.
        char tmp[kInlineTagMax + 1];
        memcpy(tmp, tag, n);
        tmp[n] = 0;
        _releaseMyTag();
        memcpy(m_tag.inl, tmp, n + 1);
        // Cleaning runs on the stored copy, not on the caller's text: "a b" is stored as "ab". The
        // choice between inline and heap was made by the length before cleaning, so a long tag
        // stays on the heap even if little of it remains.
        removeInvalidXmlTagChars(reinterpret_cast<unsigned char *>(m_tag.inl), n);
    } else {
        char *p = new (std::nothrow) char[n + 1];
        if (!p)
            return false;
        memcpy(p, tag, n);
        p[n] = 0;
        _releaseMyTag();
        setHeapTag(p);
        m_tagInline = 0;
        removeInvalidXmlTagChars(reinterpret_cast<unsigned char *>(p), n);
    }
    // "<!" opens a comment or declaration: a tag beginning with '!' would not read back as an
    // element (and an unclosed "comment" would swallow the rest of the document), so such a
    // tag gets "A" in front, as a bad first byte of an attribute name does.
    if (getTag()[0] == '!') {
        StringBuffer fixed("A");
        if (!fixed.append(getTag()))
            return false;
        // Recurses once at most, because the new text begins with 'A': "!x" becomes "A!x". The
        // added byte can push a tag of the full inline length onto the heap.
        return storeTag(fixed.getString(), fixed.getSize());
    }
    return true;
}

// Null counts as an empty tag. A leading digit, '-' or '.' is stored as given;
// ensureLegalTagStartChar is the call that repairs it.
bool TreeNode::setTnTag(const char *tag)
{
    if (!checkChanging())
        return false;
    if (!tag)
        tag = "";
    unsigned n = (unsigned)strlen(tag);
    return storeTag(tag, n);
}

// Works in place and returns the new length. The buffer needs room for n + 1 bytes, as the closing
// zero may land at s[n]. A zero byte ends the text early. For "a b$c" the clean run stops at 1,
// then b and c move down, giving "abc" and 3.
unsigned TreeNode::removeInvalidXmlTagChars(unsigned char *s, unsigned n)
{
    if (!s)
        return 0;
    // The clean run in front (usually the whole tag) stays where it is: read only, no byte
    // stored (a store through the byte pointer would have the table and the bounds read
    // again for every byte).
    const bool *ok = g_tagChars.ok;
    unsigned r = 0;
    while (r < n && s[r] && ok[s[r]])
        ++r;
    unsigned w = r;
    for (; r < n && s[r]; ++r)
        if (ok[s[r]])
            s[w++] = s[r];
    s[w] = 0;
    return w;
}

// An exact, case-sensitive comparison. Unlike tagMatches it gives "*:" no special meaning.
bool TreeNode::tagEquals(const char *s) const
{
    if (!checkTreeNodeValidity() || !s)
        return false;
    return strcmp(getTag(), s) == 0;
}

bool TreeNode::tagMatches(const char *s, bool caseInsensitive) const
{
    if (!checkTreeNodeValidity())
        return false;
    return tagMatchesImpl(getTag(), s, caseInsensitive);
}

void TreeNode::toLowercaseTag()
{
    if (!checkChanging())
        return;
    // Writing through the const pointer is allowed because the tag is the node's own buffer, and
    // folding keeps its length.
    for (char *p = const_cast<char *>(getTag()); *p; ++p)
        *p = (char)lowerAscii((unsigned char)*p);
}

bool TreeNode::ensureLegalTagStartChar()
{
    if (!checkChanging())
        return false;
    const char *t = getTag();
    if (!isBadTagStart(t[0]))
        return true;
    // The new tag is built in a separate buffer because t points into the tag that storeTag
    // replaces.
    StringBuffer sb("A");
    if (!sb.append(t))
        return false;
    return storeTag(sb.getString(), sb.getSize());
}

// Looks at direct children only. A failed rename does not stop the loop, so the result can be
// false with some children already renamed.
bool TreeNode::renameChildTag(const char *from, const char *to)
{
    if (!checkChanging())
        return false;
    bool ok = true;
    int k = getNumChildren();
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagEquals(from) && !c->setTnTag(to))
            ok = false;
    }
    return ok;
}

// =============================================================================================
// Content

const char *TreeNode::frozenText() const
{
    // The low bit of m_contentRep marks the packed form and is not part of the address, so it is
    // masked off. The block holds a 4-byte length, the text and a closing zero byte, which puts
    // the text at offset 4.
    return reinterpret_cast<const char *>(m_contentRep & ~(uintptr_t)1) + 4;
}

unsigned TreeNode::frozenLen() const
{
    uint32_t n;
    memcpy(&n, reinterpret_cast<const void *>(m_contentRep & ~(uintptr_t)1), 4);
    return n;
}

// The two forms are freed differently: the packed one is a raw block, while the buffer also needs
// its destructor run.
void TreeNode::dropContent()
{
    if (!m_contentRep)
        return;
    if (contentFrozen())
        XmlArena::release(reinterpret_cast<void *>(m_contentRep & ~(uintptr_t)1));
    else
        freeContentSb(reinterpret_cast<StringBuffer *>(m_contentRep));
    m_contentRep = 0;
}

// Turns packed content into a StringBuffer that can be edited. Null means no content or no memory;
// when memory runs out the packed text is untouched. On success the packed block is freed, so
// earlier pointers to the text are dead.
StringBuffer *TreeNode::thawContent(XmlArena *arena)
{
    if (!m_contentRep)
        return nullptr;
    if (!contentFrozen())
        return reinterpret_cast<StringBuffer *>(m_contentRep);
    StringBuffer *sb = newContentSb(arena);
    if (!sb)
        return nullptr;
    if (!sb->appendN(frozenText(), frozenLen())) {
        freeContentSb(sb);
        return nullptr;
    }
    dropContent();
    m_contentRep = reinterpret_cast<uintptr_t>(sb);
    return sb;
}

// Gives an editable buffer in every case, making an empty one if there is no content. Null
// therefore means only that memory ran out.
StringBuffer *TreeNode::mutableContent(XmlArena *arena)
{
    if (m_contentRep)
        return thawContent(arena);
    StringBuffer *sb = newContentSb(arena);
    m_contentRep = reinterpret_cast<uintptr_t>(sb);
    return sb;
}

void TreeNode::trimContent()
{
    if (!m_contentRep)
        return;
    if (!contentFrozen()) {
        StringBuffer *sb = reinterpret_cast<StringBuffer *>(m_contentRep);
        sb->trim2();
        if (sb->getSize() == 0)
            dropContent();
        return;
    }
    // Packed text can only shrink here, so it is edited in its own block. For "  ab " a becomes 2
    // and n becomes 4: two bytes move to the front, the zero goes to p[2], and 2 is written as the
    // length.
    char *p = const_cast<char *>(frozenText());
    unsigned n = frozenLen(), a = 0;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < n && ws(p[a]))
        ++a;
    while (n > a && ws(p[n - 1]))
        --n;
    // Text made only of white space leaves the node with no content at all, just as the buffer
    // form above does.
    if (n == a) {
        dropContent();
        return;
    }
    memmove(p, p + a, n - a);
    p[n - a] = 0;
    uint32_t len = n - a;
    memcpy(p - 4, &len, 4);
}

bool TreeNode::ensureContentObj()
{
    if (!checkChanging())
        return false;
    return m_contentRep != 0 || mutableContent() != nullptr;
}

// The buffer holds text in stored form: entity-encoded, or raw if the node is CDATA. Code that
// writes to it directly has to keep to that form.
StringBuffer *TreeNode::getOrCreateContentSb2()
{
    if (!checkChanging())
        return nullptr;
    return mutableContent();
}

// The set and append methods all end here, so the choice between raw and encoded text is made in
// one place. text must not point into this node's own content, since unpacking or clearing that
// content would destroy it.
bool TreeNode::storeContent(const char *text, unsigned n, bool append)
{
    StringBuffer *c = mutableContent();
    if (!c)
        return false;
    if (!append)
        c->clear();
    if (m_cdata)
        return c->appendN(text, n);
    unsigned before = c->getSize();
    if (!appendEncoded(*c, text, n)) {
        // Cuts off a half-written encoding, so a failed append leaves the earlier text as it was.
        // When replacing, before is 0 and the content ends up empty.
        c->rollback(before);
        return false;
    }
    return true;
}

// Appends the stored form: content that reads "a < b" comes out as "a &lt; b" unless the node is
// CDATA. copyDecodeContent gives the readable form.
bool TreeNode::copyExactContent(StringBuffer &out) const
{
    if (!checkTreeNodeValidity())
        return false;
    return out.appendN(contentPtr(), contentLen());
}

bool TreeNode::copyDecodeContent(StringBuffer &out) const
{
    if (!checkTreeNodeValidity())
        return false;
    unsigned n = contentLen();
    if (n == 0)
        return true;
    // Only the part added here is decoded. Text already in out may hold a literal "&lt;" that must
    // stay as it is.
    unsigned from = out.getSize();
    if (!out.appendN(contentPtr(), n))
        return false;
    if (!m_cdata)
        out.decodePreDefinedXmlEntities(from);
    return true;
}

int TreeNode::getContentIntValue() const
{
    if (!checkTreeNodeValidity() || !m_contentRep)
        return 0;
    if (!contentFrozen())
        return reinterpret_cast<StringBuffer *>(m_contentRep)->intValue();
    StringBuffer tmp;
    tmp.appendN(frozenText(), frozenLen());
    return tmp.intValue();
}

bool TreeNode::contentIsBase64() const
{
    if (!checkTreeNodeValidity() || !m_contentRep)
        return false;
    if (!contentFrozen())
        return reinterpret_cast<StringBuffer *>(m_contentRep)->isBase64();
    StringBuffer tmp;
    tmp.appendN(frozenText(), frozenLen());
    return tmp.isBase64();
}

bool TreeNode::setTnContentUtf8(const char *text)
{
    if (!checkChanging())
        return false;
    // Null empties existing content but does not create any, so a node without content stays
    // without. An empty string does create an empty buffer.
    if (!text) {
        if (m_contentRep) {
            StringBuffer *c = mutableContent();
            if (!c)
                return false;
            c->clear();
        }
        return true;
    }
    return storeContent(text, (unsigned)strlen(text), false);
}

bool TreeNode::setTnContentN(const char *text, unsigned n)
{
    if (!checkChanging())
        return false;
    if (!text)
        return setTnContentUtf8(nullptr);
    return storeContent(text, n, false);
}

bool TreeNode::setTnContentUtf8Data(const DataBuffer &data)
{
    const char *p = reinterpret_cast<const char *>(data.getData2());
    // Data without a buffer is passed as "" so that it takes the normal path and leaves an empty
    // content, not the null path that may leave none.
    return setTnContentN(p ? p : "", data.getSize());
}

bool TreeNode::appendTnContent(const char *text)
{
    if (!checkChanging())
        return false;
    if (!text || !*text)
        return true;
    // With no content yet there is nothing to append to, so the call acts as a plain set.
    return storeContent(text, (unsigned)strlen(text), m_contentRep != 0);
}

bool TreeNode::appendTnContentN(const char *text, unsigned n)
{
    if (!checkChanging())
        return false;
    if (!text || n == 0)
        return true;
    return storeContent(text, n, m_contentRep != 0);
}

// Appends the stored text to out and wipes it from the node. Entities are not decoded on the way.
bool TreeNode::transferTnContent_sc(StringBuffer &out)
{
    if (!checkChanging())
        return false;
    if (!m_contentRep)
        return true;
    bool ok = out.appendN(contentPtr(), contentLen());
    if (contentFrozen()) {
        // Wipe the block in place, then keep an empty buffer as the content.
        char *p = const_cast<char *>(frozenText());
        // The wipe has to come before dropContent, which returns the block without clearing it.
        DataBuffer::secureZero(p, frozenLen());
        StringBuffer *sb = newContentSb(nullptr);
        dropContent();
        m_contentRep = reinterpret_cast<uintptr_t>(sb);
    } else {
        reinterpret_cast<StringBuffer *>(m_contentRep)->secureClear();
    }
    return ok;
}

bool TreeNode::cloneContent(TreeNode &src)
{
    if (!checkChanging() || !src.checkTreeNodeValidity())
        return false;
    if (&src == this)
        return true;
    // The flag goes along with the text because it says how the stored bytes are to be read. The
    // text can then be copied as it is, without decoding and encoding it again.
    m_cdata = src.m_cdata;
    if (!src.m_contentRep) {
        dropContent();
        return true;
    }
    StringBuffer copy;
    if (!copy.appendN(src.contentPtr(), src.contentLen()))
        return false;
    StringBuffer *c = mutableContent();
    if (!c)
        return false;
    c->takeSb(copy);
    return true;
}

// Changing the flag also converts the stored text, so the content reads the same before and after:
// "a&lt;b" becomes "a<b" when switched on, and the reverse when switched off. Without text only
// the flag changes.
void TreeNode::setCdata(bool b)
{
    if (!checkChanging())
        return;
    bool was = m_cdata != 0;
    if (b == was)
        return;
    if (contentLen() > 0) {
        // Encoding can make the text longer, which a packed block has no room for, so the content
        // is unpacked first.
        StringBuffer *c = thawContent();
        if (!c)
            return;
        if (b) {
            c->decodePreDefinedXmlEntities(0);
        } else if (!c->encodePreDefinedXmlEntities(0)) {
            return;  // out of memory: leave content and flag unchanged
        }
    }
    m_cdata = b ? 1 : 0;
}

bool TreeNode::contentEquals(const char *s, bool caseSensitive) const
{
    if (!checkTreeNodeValidity())
        return false;
    // No content equals both null and the empty string.
    if (!m_contentRep)
        return !s || !*s;
    if (!s)
        s = "";
    StringBuffer enc;
    // The wanted text is encoded instead of decoding the content, so the comparison runs on the
    // stored bytes: "a<b" is looked for as "a&lt;b". CDATA content is stored raw and needs no
    // encoding.
    if (!m_cdata && vmContainsXmlEnt3(s)) {
        if (!appendEncoded(enc, s, (unsigned)strlen(s)))
            return false;
        s = enc.getString();
    }
    unsigned n = contentLen();
    // Equal lengths are required first, so the comparisons below never read past either text.
    if (strlen(s) != n)
        return false;
    const char *c = contentPtr();
    if (caseSensitive)
        return memcmp(c, s, n) == 0;
    for (unsigned i = 0; i < n; ++i)
        if (lowerAscii((unsigned char)c[i]) != lowerAscii((unsigned char)s[i]))
            return false;
    return true;
}

// A node without content matches no pattern, not even "*". As in contentEquals, the pattern is put
// into stored form first.
bool TreeNode::contentMatches(const char *pattern, bool caseSensitive) const
{
    if (!checkTreeNodeValidity() || !m_contentRep || !pattern)
        return false;
    StringBuffer enc;
    if (!m_cdata && vmContainsXmlEnt3(pattern)) {
        if (!appendEncoded(enc, pattern, (unsigned)strlen(pattern)))
            return false;
        pattern = enc.getString();
    }
    return wildcardMatch(contentPtr(), pattern, caseSensitive);
}

// Goes through the subtree level by level, putting sep after each node's decoded text, empty text
// included. For a with children b and c, and d below b, a ',' gives "a,b,c,d".
bool TreeNode::getAllContent(StringBuffer &out, char sep) const
{
    if (!checkTreeNodeValidity())
        return false;
    TreeNodeWorkList queue;
    bool ok = queue.push(const_cast<TreeNode *>(this));
    while (TreeNode *n = queue.takeFirst()) {
        ok &= n->copyDecodeContent(out);
        ok &= out.appendChar(sep);
        int k = n->getNumChildren();
        for (int i = 0; i < k; ++i) {
            TreeNode *c = n->getChild(i);
            if (c && c->checkTreeNodeValidity())
                ok &= queue.push(c);
        }
    }
    // Removes the separator written after the last node.
    out.shorten(1);
    return ok;
}

// =============================================================================================
// Attributes

bool TreeNode::getAttributeName(int i, StringBuffer &out) const
{
    if (!checkTreeNodeValidity() || !m_attrs)
        return false;
    return m_attrs->getAttributeName(i, out);
}

bool TreeNode::getAttributeValue(int i, StringBuffer &out) const
{
    if (!checkTreeNodeValidity() || !m_attrs)
        return false;
    return m_attrs->getAttributeValue(i, out);
}

bool TreeNode::getAttributePair(int i, StringBuffer &name, StringBuffer &value) const
{
    if (!checkTreeNodeValidity() || !m_attrs)
        return false;
    return m_attrs->getAttribute(i, name, value);
}

bool TreeNode::getAttributeValue(const char *name, StringBuffer &out) const
{
    if (!checkTreeNodeValidity() || !m_attrs)
        return false;
    return m_attrs->getAttributeValue(name, out);
}

bool TreeNode::hasAttribute(const char *name) const
{
    return checkTreeNodeValidity() && m_attrs && m_attrs->hasAttribute(name);
}

bool TreeNode::hasAttributeWithValue(const char *name, const char *value) const
{
    return checkTreeNodeValidity() && m_attrs && m_attrs->hasAttrWithValue(name, value);
}

bool TreeNode::hasAttributeWithValue(StringPair &pair) const
{
    return hasAttributeWithValue(pair.getKey(), pair.getValue());
}

bool TreeNode::hasMatchingAttribute(const char *name, bool caseSensitive, const char *pattern) const
{
    return checkTreeNodeValidity() && m_attrs && m_attrs->hasMatchingAttribute(name, caseSensitive, pattern);
}

bool TreeNode::addAttribute2(const char *name, unsigned nameLen, const char *value, unsigned valueLen,
                             bool preventDuplicates, bool lowercaseNames)
{
    if (!checkChanging())
        return false;
    // An empty name is ignored and counts as success; nothing is created for it.
    if (!name || nameLen == 0)
        return true;
    StringBuffer nm;
    if (!nm.appendN(name, nameLen))
        return false;
    return addAttributeSb(nm, value, valueLen, preventDuplicates, lowercaseNames);
}

// Cleans name in place, so the caller's buffer holds the cleaned name afterwards.
bool TreeNode::addAttributeSb(StringBuffer &name, const char *value, unsigned valueLen,
                              bool preventDuplicates, bool lowercaseNames)
{
    if (!checkChanging())
        return false;
    cleanName(name);
    // A name with nothing left after cleaning cannot be written as XML: it is not added.
    if (name.getSize() == 0)
        return true;
    // The two options take effect only when this call creates the attribute set. A set that
    // already exists keeps the options it has.
    if (!m_attrs) {
        m_attrs = AttributeSet::createNewObject();
        if (!m_attrs)
            return false;
        m_attrs->setPreventDuplicates(preventDuplicates);
        m_attrs->setLowercaseNames(lowercaseNames);
    }
    return m_attrs->addAttributeSb(name, value, value ? valueLen : 0);
}

bool TreeNode::updateAttribute2(const char *name, unsigned nameLen, const char *value, unsigned valueLen,
                                bool preventDuplicates, bool lowercaseNames)
{
    if (!checkChanging())
        return false;
    if (!name || nameLen == 0)
        return true;
    if (!m_attrs) {
        m_attrs = AttributeSet::createNewObject();
        if (!m_attrs)
            return false;
        m_attrs->setPreventDuplicates(preventDuplicates);
        m_attrs->setLowercaseNames(lowercaseNames);
    }
    StringBuffer nm;
    if (!nm.appendN(name, nameLen))
        return false;
    // The result is ignored because the attribute may not exist yet; the call then simply adds it.
    m_attrs->removeAttribute(nm.getString());
    return m_attrs->addAttribute2(nm.getString(), nm.getSize(), value, value ? valueLen : 0);
}

bool TreeNode::removeAttribute(const char *name)
{
    if (!checkChanging() || !m_attrs)
        return false;
    return m_attrs->removeAttribute(name);
}

void TreeNode::removeAllAttributes()
{
    if (checkChanging() && m_attrs)
        m_attrs->clear();
}

bool TreeNode::copyAttributes(TreeNode &src)
{
    if (!checkChanging() || !src.checkTreeNodeValidity())
        return false;
    // Without this test the next step would clear the very attributes that are to be copied.
    if (&src == this)
        return true;
    removeAllAttributes();
    int k = src.getNumAttributes();
    bool ok = true;
    StringBuffer name, value;
    for (int i = 0; i < k; ++i) {
        if (!src.m_attrs->getAttribute(i, name, value))
            continue;
        // Names that are empty or only white space are left out. The trimmed copy serves for this
        // test alone; the name itself is passed on unchanged.
        StringBuffer trimmed(name.getString());
        trimmed.trim2();
        if (trimmed.getSize() == 0)
            continue;
        ok &= addAttributeSb(name, value.getString(), value.getSize(), false, false);
    }
    return ok;
}

// =============================================================================================
// Children and siblings

TreeNode *TreeNode::getChild(int i) const
{
    if (!checkTreeNodeValidity() || !m_children)
        return nullptr;
    return static_cast<TreeNode *>(m_children->elementAt(i));
}

// A linear search by address that gives -1 when child is not in the list.
int TreeNode::indexOf(const TreeNode *child) const
{
    if (!checkTreeNodeValidity() || !m_children || !child)
        return -1;
    int k = m_children->getSize();
    for (int i = 0; i < k; ++i)
        if (m_children->elementAt(i) == child)
            return i;
    return -1;
}

// A root, and a node its parent does not list, also give 0, so 0 alone does not prove that the
// node is a first child.
int TreeNode::getMyIndex() const
{
    if (!checkTreeNodeValidity() || !m_parent)
        return 0;
    int i = m_parent->indexOf(this);
    return i < 0 ? 0 : i;
}

// True when this node is a proper ancestor of n. It climbs from n by parent links, so the cost
// depends on the depth of n and not on the size of the tree.
bool TreeNode::isPredecessor(const TreeNode *n) const
{
    if (!checkTreeNodeValidity() || !n || n == this)
        return false;
    for (const TreeNode *p = n->m_parent; p; p = p->m_parent)
        if (p == this)
            return true;
    return false;
}

bool TreeNode::isAncestorOrSelf(const TreeNode *n) const
{
    return n == this || isPredecessor(n);
}

// Returns the first matching child. tag may use the "*:" form, and a null attr accepts any
// attributes.
TreeNode *TreeNode::getChild(const char *tag, StringPair *attr) const
{
    int k = getNumChildren();
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagMatches(tag, false) && (!attr || c->hasAttributeWithValue(*attr)))
            return c;
    }
    return nullptr;
}

bool TreeNode::hasChildWithTag(const char *tag) const
{
    return getChild(tag, nullptr) != nullptr;
}

TreeNode *TreeNode::getChildWithAttr(const char *tag, const char *attrName, const char *pattern) const
{
    int k = getNumChildren();
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagMatches(tag, false) && c->hasMatchingAttribute(attrName, true, pattern))
            return c;
    }
    return nullptr;
}

int TreeNode::getIndexOfNthChildWithTag(int n, const char *tag) const
{
    if (n < 0)
        return -1;
    int k = getNumChildren();
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        // The count goes down only for matching children, because && skips the rest otherwise.
        // With tags x, y, x and n = 1, the first x takes n to 0, y is passed over, and index 2 is
        // returned.
        if (c && c->tagMatches(tag, false) && n-- == 0)
            return i;
    }
    return -1;
}

TreeNode *TreeNode::getNthChildWithTag(int n, const char *tag) const
{
    int i = getIndexOfNthChildWithTag(n, tag);
    return i < 0 ? nullptr : getChild(i);
}

int TreeNode::numChildrenHavingTag(const char *tag) const
{
    int count = 0;
    int k = getNumChildren();
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagMatches(tag, false))
            ++count;
    }
    return count;
}

// Compares the tag exactly, without "*:", and the content with case. Null content asks for a child
// whose content is empty or absent.
TreeNode *TreeNode::getNthChildExact(int n, const char *tag, const char *content) const
{
    if (n < 0 || !tag)
        return nullptr;
    if (!content)
        content = "";
    int k = getNumChildren();
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        if (c && c->tagEquals(tag) && c->contentEquals(content, true) && n-- == 0)
            return c;
    }
    return nullptr;
}

TreeNode *TreeNode::getNthChildWithContent(int n, const char *content) const
{
    if (n < 0)
        return nullptr;
    int k = getNumChildren();
    for (int i = 0; i < k; ++i) {
        TreeNode *c = getChild(i);
        if (c && c->contentEquals(content, true) && n-- == 0)
            return c;
    }
    return nullptr;
}

bool TreeNode::hasChildWithContent(const char *content) const
{
    return getNthChildWithContent(0, content) != nullptr;
}

bool TreeNode::hasChildWithTagAndContent(const char *tag, const char *content) const
{
    return getNthChildExact(0, tag, content) != nullptr;
}

// =============================================================================================
// Document record

bool TreeNode::ensureDocVersion()
{
    if (!checkChangingDoc() || !hasValidDoc())
        return false;
    // XML requires a version in the declaration, ahead of encoding and standalone. The setters
    // call this first so that it is in place before they add their own entry.
    AttributeSet &p = m_doc->prologAttrs();
    if (!p.hasAttribute("version"))
        return p.addAttribute2("version", 7, "1.0", 3);
    return true;
}

// Replaces the encoding named in the declaration; null removes it. Only the declaration changes,
// not the text of the nodes.
bool TreeNode::setDocEncoding(const char *enc)
{
    if (!ensureDocVersion())
        return false;
    AttributeSet &p = m_doc->prologAttrs();
    p.removeAttribute("encoding");
    if (!enc)
        return true;
    return p.addAttribute2("encoding", 8, enc, (unsigned)strlen(enc));
}

bool TreeNode::setDocStandalone(const char *value)
{
    if (!ensureDocVersion())
        return false;
    AttributeSet &p = m_doc->prologAttrs();
    p.removeAttribute("standalone");
    if (!value)
        return true;
    return p.addAttribute2("standalone", 10, value, (unsigned)strlen(value));
}

bool TreeNode::getDocEncoding(StringBuffer &out, bool &found) const
{
    found = false;
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return false;
    found = m_doc->prologAttrs().getAttributeValue("encoding", out);
    return found;
}

bool TreeNode::getDocStandalone(StringBuffer &out, bool &found) const
{
    found = false;
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return false;
    found = m_doc->prologAttrs().getAttributeValue("standalone", out);
    return found;
}

// Sets the encoding only if the declaration names none, so one that is already there is kept.
bool TreeNode::checkSetDocEncoding(const char *enc)
{
    if (!checkChangingDoc() || !hasValidDoc())
        return false;
    if (m_doc->prologAttrs().hasAttribute("encoding"))
        return true;
    return setDocEncoding(enc);
}

void TreeNode::setEmitBom(bool b)
{
    if (checkChangingDoc() && hasValidDoc())
        m_doc->m_emitBom = b;
}

bool TreeNode::getEmitBom() const
{
    return checkTreeNodeValidity() && hasValidDoc() && m_doc->m_emitBom;
}

void TreeNode::setEmitCompact(bool b)
{
    if (checkChangingDoc() && hasValidDoc())
        m_doc->m_emitCompact = b;
}

bool TreeNode::getEmitCompact() const
{
    return checkTreeNodeValidity() && hasValidDoc() && m_doc->m_emitCompact;
}

bool TreeNode::addStyleSheet(const char *text, LogBase &log)
{
    (void)log;
    if (!checkChangingDoc() || !hasValidDoc() || !text)
        return false;
    StringBuffer *sb = StringBuffer::createNewSB(text);
    if (!sb)
        return false;
    sb->trim2();
    // On success the document's list holds the string and it must not be freed here. If the append
    // fails, it still belongs to this method and is deleted.
    if (!m_doc->styleSheets().appendSb(sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

// Returns how many sheets were removed, 0 if none matched, and -1 without a valid document. "*"
// for the name or the value accepts anything there.
int TreeNode::removeStyleSheet(XString &attrName, XString &attrValue, LogBase &log)
{
    (void)log;
    if (!checkChangingDoc() || !hasValidDoc())
        return -1;
    ExtPtrArraySb &sheets = m_doc->styleSheets();
    int k = sheets.getSize();
    if (k == 0)
        return 0;
    bool anyName = attrName.equalsUtf8("*");
    bool anyValue = attrValue.equalsUtf8("*");
    StringBuffer find;
    if (!anyName)
        find.append(attrName.getUtf8());
    // The search text is built from the parts given: name type and value text/xsl look for
    // type="text/xsl", any name looks for ="text/xsl", and any value looks for type= alone.
    find.appendChar('=');
    if (!anyValue) {
        find.appendChar('"');
        find.append(attrValue.getUtf8());
        find.appendChar('"');
    }
    int removed = 0;
    // Runs from the end so that a removal moves only slots already visited and no sheet is
    // skipped.
    for (int i = k - 1; i >= 0; --i) {
        StringBuffer *sb = sheets.sbAt(i);
        if (!sb)
            continue;
        if ((anyName && anyValue) || sb->containsSubstring(find.getString())) {
            sheets.removeAt(i);
            StringBuffer::deleteSb(sb);
            ++removed;
        }
    }
    return removed;
}

} // namespace velmora
