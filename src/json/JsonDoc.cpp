// The document model: node lists, weak-reference cells, the base node and the document.
// Objects and members are in JsonObject.cpp, values in JsonValue.cpp.
#include "json/JsonDoc.h"

#include <mutex>
#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "json/JsonEmitter.h"
#include "json/JsonNodeAlloc.h"
#include "json/JsonText.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// Node lists

// Growing moves the pointers into a new block of the general heap.
bool _vmJsonNodeList::grow()
{
    uint32_t cap = capacity();
    uint32_t ncap = cap ? cap * 2 : 4;
    if (ncap <= cap || ncap > kMaxEntries)
        return false;
    void *p = _vmJsonNodeAlloc::allocHeap((size_t)ncap * sizeof(_vmJsonBase *));
    if (!p)
        return false;
    if (count)
        memcpy(p, items, (size_t)count * sizeof(_vmJsonBase *));
    _vmJsonNodeAlloc::freeBlock(items, allocClass());
    items = static_cast<_vmJsonBase **>(p);
    capCls = ncap;
    return true;
}

bool _vmJsonNodeList::appendMany(_vmJsonBase *const *src, uint32_t n, _vmJsonRegion *region)
{
    if (n == 0)
        return true;
    if ((uint64_t)count + n > kMaxEntries)
        return false;
    if (!items && region) {
        unsigned cls = 0;
        void *p = region->carve((size_t)n * sizeof(_vmJsonBase *), cls);
        if (p) {
            items = static_cast<_vmJsonBase **>(p);
            capCls = n | ((uint32_t)cls << 29);
            count = 0;
        }
    }
    while (capacity() - count < n) {
        if (!grow())
            return false;
    }
    memcpy(items + count, src, (size_t)n * sizeof(_vmJsonBase *));
    count += n;
    return true;
}

bool _vmJsonNodeList::insertAt(int i, _vmJsonBase *n)
{
    if (i < 0 || (uint32_t)i >= count)
        return append(n);
    if (count == capacity() && !grow())
        return false;
    memmove(items + i + 1, items + i, (count - (uint32_t)i) * sizeof(_vmJsonBase *));
    items[i] = n;
    count++;
    return true;
}

_vmJsonBase *_vmJsonNodeList::removeAt(int i)
{
    if (i < 0 || (uint32_t)i >= count)
        return nullptr;
    _vmJsonBase *n = items[i];
    memmove(items + i, items + i + 1, (count - (uint32_t)i - 1) * sizeof(_vmJsonBase *));
    count--;
    return n;
}

bool _vmJsonNodeList::move(int from, int to)
{
    if (count == 0 || from < 0 || (uint32_t)from >= count)
        return false;
    if (to < 0)
        to = (int)count - 1;
    if ((uint32_t)to >= count)
        return false;
    if (from == to)
        return true;
    _vmJsonBase *n = items[from];
    if (from < to)
        memmove(items + from, items + from + 1, (size_t)(to - from) * sizeof(_vmJsonBase *));
    else
        memmove(items + to + 1, items + to, (size_t)(from - to) * sizeof(_vmJsonBase *));
    items[to] = n;
    return true;
}

bool _vmJsonNodeList::swap(int i, int j)
{
    if (i < 0 || j < 0 || (uint32_t)i >= count || (uint32_t)j >= count)
        return false;
    _vmJsonBase *t = items[i];
    items[i] = items[j];
    items[j] = t;
    return true;
}

// ---------------------------------------------------------------------------------------
// Weak-reference cells: a process-wide table from node to cell (open addressing, linear
// probing), under one lock. Only nodes that an API object stands on have an entry.

namespace {

struct CellTable {
    const _vmJsonBase **keys;
    _vmWeakPtr **cells;
    size_t cap;   // a power of two, or 0
    size_t used;  // live entries and tombstones
    size_t live;  // live entries
};

std::mutex g_cellLock;
CellTable g_cells = {nullptr, nullptr, 0, 0, 0};

const _vmJsonBase *const kTombstone = reinterpret_cast<const _vmJsonBase *>(1);

size_t slotOf(const _vmJsonBase *n, size_t cap)
{
    uint64_t h = (uint64_t)(uintptr_t)n * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 20) & (cap - 1);
}

bool cellTableGrow()
{
    // Doubles when mostly live; otherwise the same size again, to sweep out tombstones.
    size_t ncap = g_cells.cap < 64 ? 64 : ((g_cells.live + 1) * 4 > g_cells.cap ? g_cells.cap * 2 : g_cells.cap);
    const _vmJsonBase **nk = static_cast<const _vmJsonBase **>(calloc(ncap, sizeof(*nk)));
    _vmWeakPtr **nc = static_cast<_vmWeakPtr **>(calloc(ncap, sizeof(*nc)));
    if (!nk || !nc) {
        free(nk);
        free(nc);
        return false;
    }
    size_t used = 0;
    for (size_t i = 0; i < g_cells.cap; i++) {
        const _vmJsonBase *k = g_cells.keys[i];
        if (!k || k == kTombstone)
            continue;
        size_t j = slotOf(k, ncap);
        while (nk[j])
            j = (j + 1) & (ncap - 1);
        nk[j] = k;
        nc[j] = g_cells.cells[i];
        used++;
    }
    free(g_cells.keys);
    free(g_cells.cells);
    g_cells.keys = nk;
    g_cells.cells = nc;
    g_cells.cap = ncap;
    g_cells.used = used;
    return true;
}

// The slot holding n, or cap when there is none.
size_t cellTableFind(const _vmJsonBase *n)
{
    if (!g_cells.cap)
        return 0;
    size_t j = slotOf(n, g_cells.cap);
    for (size_t probes = 0; probes < g_cells.cap; probes++) {
        const _vmJsonBase *k = g_cells.keys[j];
        if (!k)
            break;
        if (k == n)
            return j;
        j = (j + 1) & (g_cells.cap - 1);
    }
    return g_cells.cap;
}

bool cellTableInsert(const _vmJsonBase *n, _vmWeakPtr *c)
{
    if ((g_cells.used + 1) * 2 > g_cells.cap && !cellTableGrow())
        return false;
    size_t j = slotOf(n, g_cells.cap);
    while (g_cells.keys[j] && g_cells.keys[j] != kTombstone)
        j = (j + 1) & (g_cells.cap - 1);
    if (!g_cells.keys[j])
        g_cells.used++;
    g_cells.live++;
    g_cells.keys[j] = n;
    g_cells.cells[j] = c;
    return true;
}

} // namespace

_vmWeakPtr *_vmJsonBase::acquireCell()
{
    if (allocClass() != 0)
        noteEdit();
    if (hasCell()) {
        std::lock_guard<std::mutex> g(g_cellLock);
        size_t j = cellTableFind(this);
        if (j < g_cells.cap) {
            _vmWeakPtr *c = g_cells.cells[j];
            c->incRefCount();
            return c;
        }
    }
    _vmWeakPtr *c = _vmWeakPtr::createNewObject(this);  // the node's own reference
    if (!c)
        return nullptr;
    {
        std::lock_guard<std::mutex> g(g_cellLock);
        if (!cellTableInsert(this, c)) {
            c->decRefCount();
            return nullptr;
        }
    }
    m_nodeType |= kHasCell;
    c->incRefCount();
    return c;
}

void _vmJsonBase::releaseCell()
{
    if (!hasCell())
        return;
    m_nodeType &= (uint8_t)~kHasCell;
    _vmWeakPtr *c = nullptr;
    {
        std::lock_guard<std::mutex> g(g_cellLock);
        size_t j = cellTableFind(this);
        if (j < g_cells.cap) {
            c = g_cells.cells[j];
            g_cells.keys[j] = kTombstone;
            g_cells.cells[j] = nullptr;
            g_cells.live--;
        }
    }
    if (c) {
        c->setPointer(nullptr);
        c->decRefCount();
    }
}

// ---------------------------------------------------------------------------------------
// Base node

// The sizes the parse memory is planned with (64-bit targets): a parse makes millions.
static_assert(sizeof(void *) != 8 || sizeof(_vmJsonValue) == 40, "a JSON value node is 40 bytes");
static_assert(sizeof(void *) != 8 || sizeof(_vmJsonMember) == 40, "a JSON member node is 40 bytes");
// An object carries where its text lies as well, for when it is deferred.
static_assert(sizeof(void *) != 8 || sizeof(_vmJsonObject) == 48, "a JSON object node is 48 bytes");

namespace {

// The allocation class of the node whose destructor ran last on this thread: a destructor is
// directly followed by its operator delete, which cannot read the dead node.
thread_local unsigned t_deadClass = 0;

} // namespace

_vmJsonBase::~_vmJsonBase() { t_deadClass = allocClass(); }

void *_vmJsonBase::operator new(size_t n) noexcept { return _vmJsonNodeAlloc::allocHeap(n); }

void _vmJsonBase::operator delete(void *p) noexcept
{
    unsigned cls = t_deadClass;
    t_deadClass = 0;
    _vmJsonNodeAlloc::freeBlock(p, cls);
}

_vmWeakPtr *_vmJsonBase::pBaseToWeakPtr(_vmJsonBase *node)
{
    if (!node)
        return nullptr;
    if (node->nodeType() == kObject)
        return node->acquireCell();
    if (node->nodeType() == kValue) {
        if (!static_cast<_vmJsonValue *>(node)->isValidValue())
            return nullptr;
        return node->acquireCell();
    }
    return nullptr;
}

const char *_vmJsonBase::getValueType(int code)
{
    switch (code) {
    case 1: return "string";
    case 2: return "number";
    case 3: return "object";
    case 4: return "array";
    case 5: return "bool";
    case 6: return "null";
    default: return "unknown";
    }
}

void _vmJsonBase::detachChildren(_vmJsonBase *&chain, _vmJsonFreeBatch *batch)
{
    auto push = [&chain](_vmJsonBase *n) {
        if (!n)
            return;
        n->m_nextDead = chain;
        chain = n;
    };
    switch (nodeType()) {
    case kObject: {
        _vmJsonObject *o = static_cast<_vmJsonObject *>(this);
        o->dropNameIndex();
        for (uint32_t i = 0; i < o->m_members.count; i++)
            push(o->m_members.items[i]);
        if (batch)
            o->m_members.freeItems(*batch);
        else
            o->m_members.freeItems();
        break;
    }
    case kMember: {
        _vmJsonMember *m = static_cast<_vmJsonMember *>(this);
        push(m->m_value);
        m->m_value = nullptr;
        break;
    }
    case kValue: {
        _vmJsonValue *v = static_cast<_vmJsonValue *>(this);
        if (!v->liveValue())
            break;
        if (v->m_form == _vmJsonValue::kArray) {
            for (uint32_t i = 0; i < v->m_content.list.count; i++)
                push(v->m_content.list.items[i]);
            if (batch)
                v->m_content.list.freeItems(*batch);
            else
                v->m_content.list.freeItems();
            v->m_form = _vmJsonValue::kInline;
            v->m_small = 0;
            memset(v->m_content.inl, 0, sizeof(v->m_content.inl));
        } else if (v->m_form == _vmJsonValue::kObject) {
            push(v->m_content.obj);
            v->m_content.obj = nullptr;
            v->m_form = _vmJsonValue::kInline;
            v->m_small = 0;
            memset(v->m_content.inl, 0, sizeof(v->m_content.inl));
        }
        break;
    }
    case kDoc: {
        _vmJsonDoc *d = static_cast<_vmJsonDoc *>(this);
        push(d->m_root);
        d->m_root = nullptr;
        break;
    }
    default:
        break;
    }
}

void _vmJsonBase::destroyDetached(_vmJsonBase *n, _vmJsonFreeBatch &batch)
{
    switch (n->nodeType()) {
    case kObject:
        static_cast<_vmJsonObject *>(n)->dropNameIndex();
        n->releaseCell();
        break;
    case kMember:
        if (n->m_form == _vmJsonMember::kNameHeap)
            free(static_cast<_vmJsonMember *>(n)->m_name.heap);
        break;
    case kValue: {
        _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
        if (!v->liveValue())
            return;  // not a live value: leave it alone
        v->releaseCell();
        if (v->m_form == _vmJsonValue::kHeap)
            free(v->m_content.heap.p);
        v->m_objMagic = 0;
        break;
    }
    default:
        delete n;  // a document: its own destructor
        return;
    }
    n->m_objMagic = 0;
    // The node classes add nothing else that needs releasing, so their destructors are not
    // run: the block simply goes back.
    batch.freeBlock(n, n->allocClass());
}

// Frees the nodes in [items, items + count) with everything under them, depth first in the
// order the parser carved them (so memory is read front to back), without writing to a node
// it does not free. A node's block is given back only after what it leads to has been read
// out of it, and a list's block only after its last entry (the batch holds the chunk counts
// back in any case until it moves on to another chunk). listCls is the class of the list's
// own block, kNoBlock for an array of the caller's. Should the walk's own stack fail to grow,
// the entries it has not reached go onto `rest` (nothing is lost; the caller frees them in
// turn).
void _vmJsonBase::freeSubtrees(_vmJsonBase **items, uint32_t count, unsigned listCls, _vmJsonFreeBatch &batch,
                               _vmJsonBase *&rest)
{
    if (listCls != kNoBlock && batch.skips(items, listCls))
        return;
    FreeFrame local[64];
    FreeFrame *frames = local;
    uint32_t cap = 64, nf = 0;
    frames[nf++] = FreeFrame{items, 0, count, listCls};
    while (nf) {
        FreeFrame &f = frames[nf - 1];
        if (f.next == f.count) {
            if (f.cls != kNoBlock)
                batch.freeBlock(f.items, f.cls);
            nf--;
            continue;
        }
        // A list lies after the nodes it holds (it is carved when its container closes):
        // its next line is fetched while this entry's subtree is walked.
        __builtin_prefetch(f.items + f.next + 8);
        _vmJsonBase *n = f.items[f.next++];
        // Down a line of single children (member, value, object) to a list or a leaf.
        while (n) {
            if (batch.skips(n, n->allocClass())) {
                n = nullptr;  // dropped with its chunk, and so is everything under it
                continue;
            }
            // The parser carved the nodes in this very order: what comes next lies just ahead.
            __builtin_prefetch(reinterpret_cast<const char *>(n) + 512);
            _vmJsonBase *child = nullptr;
            _vmJsonBase **listItems = nullptr;
            uint32_t listCount = 0;
            unsigned listBlockCls = 0;
            switch (n->nodeType()) {
            case kObject: {
                _vmJsonObject *o = static_cast<_vmJsonObject *>(n);
                o->dropNameIndex();
                n->releaseCell();
                listItems = o->m_members.items;
                listCount = o->m_members.count;
                listBlockCls = o->m_members.allocClass();
                break;
            }
            case kMember: {
                _vmJsonMember *m = static_cast<_vmJsonMember *>(n);
                if (n->m_form == _vmJsonMember::kNameHeap)
                    free(m->m_name.heap);
                child = m->m_value;
                break;
            }
            case kValue: {
                _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
                if (!v->liveValue()) {
                    n = nullptr;  // not a live value: leave it alone
                    continue;
                }
                n->releaseCell();
                if (v->m_form == _vmJsonValue::kHeap) {
                    free(v->m_content.heap.p);
                } else if (v->m_form == _vmJsonValue::kArray) {
                    listItems = v->m_content.list.items;
                    listCount = v->m_content.list.count;
                    listBlockCls = v->m_content.list.allocClass();
                } else if (v->m_form == _vmJsonValue::kObject) {
                    child = v->m_content.obj;
                }
                break;
            }
            default: {
                // A document inside a tree: its own destructor.
                _vmJsonBase *d = n;
                n = nullptr;
                delete d;
                continue;
            }
            }
            n->m_objMagic = 0;
            batch.freeBlock(n, n->allocClass());
            n = child;
            if (!listItems || batch.skips(listItems, listBlockCls))
                continue;
            if (nf == cap) {
                FreeFrame *grown = static_cast<FreeFrame *>(malloc((size_t)cap * 2 * sizeof(FreeFrame)));
                if (!grown) {
                    queueUnvisited(FreeFrame{listItems, 0, listCount, listBlockCls}, rest, batch);
                    continue;
                }
                memcpy(grown, frames, (size_t)nf * sizeof(FreeFrame));
                if (frames != local)
                    free(frames);
                frames = grown;
                cap *= 2;
            }
            __builtin_prefetch(listItems);
            frames[nf++] = FreeFrame{listItems, 0, listCount, listBlockCls};
        }
    }
    if (frames != local)
        free(frames);
}

void _vmJsonBase::queueUnvisited(const FreeFrame &f, _vmJsonBase *&chain, _vmJsonFreeBatch &batch)
{
    for (uint32_t i = f.next; i < f.count; i++) {
        _vmJsonBase *n = f.items[i];
        if (n) {
            n->m_nextDead = chain;
            chain = n;
        }
    }
    if (f.cls != kNoBlock)
        batch.freeBlock(f.items, f.cls);
}

void _vmJsonBase::deleteChildren(const _vmJsonDoc *skipOwner)
{
    if (nodeType() == kDoc)
        static_cast<_vmJsonDoc *>(this)->freeRoot();  // the tree, its arena's chunks whole
    _vmJsonFreeBatch batch;
    batch.skipChunksOf(skipOwner);
    _vmJsonBase *chain = nullptr;
    // A container's own list is walked in place; its other children (a member's value, an
    // object holder's object, a document's root) go through the chain.
    _vmJsonNodeList list;
    list.init();
    if (nodeType() == kObject) {
        _vmJsonObject *o = static_cast<_vmJsonObject *>(this);
        o->dropNameIndex();
        list = o->m_members;
        o->m_members.init();
    } else if (nodeType() == kValue && static_cast<_vmJsonValue *>(this)->liveValue() &&
               static_cast<_vmJsonValue *>(this)->m_form == _vmJsonValue::kArray) {
        _vmJsonValue *v = static_cast<_vmJsonValue *>(this);
        list = v->m_content.list;
        v->m_form = _vmJsonValue::kInline;
        v->m_small = 0;
        memset(v->m_content.inl, 0, sizeof(v->m_content.inl));
    } else {
        detachChildren(chain, &batch);
    }
    if (list.items)
        freeSubtrees(list.items, list.count, list.allocClass(), batch, chain);
    while (chain) {
        _vmJsonBase *one[1] = {chain};
        chain = chain->m_nextDead;
        freeSubtrees(one, 1, kNoBlock, batch, chain);
    }
}

void _vmJsonBase::deleteTree(_vmJsonBase *node)
{
    if (!node || !node->isValidObject())
        return;
    node->deleteChildren();
    _vmJsonFreeBatch batch;
    destroyDetached(node, batch);
}

// ---------------------------------------------------------------------------------------
// Document

_vmJsonDoc::_vmJsonDoc() : _vmJsonBase(kDoc, nullptr), m_root(nullptr), m_arenaHeld(false) { m_arena.init(); }

_vmJsonDoc *_vmJsonDoc::createNewObject() { return new _vmJsonDoc(); }

_vmJsonDoc::~_vmJsonDoc()
{
    deleteChildren();
    m_text.clearWithDeallocate();
}

void _vmJsonDoc::freeRoot()
{
    _vmJsonObject *r = m_root;
    m_root = nullptr;
    // The deferred objects' last chunk joins the arena (or, without one, counts only its
    // blocks) before the tree goes.
    m_more.reset();
    bool held = m_arenaHeld.exchange(false, std::memory_order_acq_rel);
    if (held && r && m_arena.droppable() && r->allocClass() == 0 && r->isValidObject()) {
        // Only the nodes made outside the parse region (the root, a wrapped array's member
        // and value) are visited; everything carved lies in the arena's chunks.
        r->deleteChildren(this);
        {
            _vmJsonFreeBatch batch;
            destroyDetached(r, batch);
        }
        m_arena.drop();
        return;
    }
    deleteTree(r);
    m_arena.release();
}

void _vmJsonDoc::releaseArena()
{
    std::lock_guard<std::mutex> g(m_moreLock);
    m_more.finish();
    m_more.keepChunksIn(nullptr, nullptr);
    m_arena.release();
}

bool _vmJsonDoc::initEmpty()
{
    freeRoot();
    m_text.clearWithDeallocate();
    m_root = _vmJsonObject::createNewObject(this);
    return m_root != nullptr;
}

bool _vmJsonDoc::getStringEncoded(const _vmJsonLoc &loc, StringBuffer &out) const
{
    const char *p = locPtr(loc);
    if (!p)
        return false;
    return out.appendN(p, loc.length);
}

bool _vmJsonDoc::getStringDecoded(const _vmJsonLoc &loc, StringBuffer &out) const
{
    const char *p = locPtr(loc);
    if (!p)
        return false;
    return _vmJsonText::decode(p, loc.length, out);
}

} // namespace velmora
