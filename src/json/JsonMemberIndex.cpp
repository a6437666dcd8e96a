// The name index of large JSON objects: member lookup by name in constant expected time, so
// that finding, updating and building objects of many members stays linear overall.
//
// An object of kIndexMin members or more gets, on its first lookup, a hash table (open
// addressing, linear probing) from the stored name to the position of the first member of
// that name. Members appended later are added on the next lookup (the index remembers how
// many it has seen); every other change of the member list (insertion before the end,
// removal, move, swap, reload) and every rename drops the index, and the next lookup builds
// it again. A found position is checked against the member's name before it is returned.
//
// Indexes are kept in a process-wide table keyed by the object (under one lock), like the
// weak-reference cells: objects stay small, and only the few large ones pay for an index.
// A flag bit in the object says whether it has one, so that small objects never touch the
// table. Lookups run under the table's lock, so that two threads may read one large object
// (objects on different nodes of one document are not excluded from each other); changes of
// a document still need the document to themselves, as the model requires.
#include <mutex>
#include <stdlib.h>
#include <string.h>

#include "json/JsonDoc.h"

namespace velmora {

namespace {

struct JsonNameIndex {
    uint32_t *slots;   // position + 1, 0 for an empty slot
    uint32_t mask;     // slot count - 1 (a power of two minus one)
    uint32_t used;     // slots in use
    uint32_t indexed;  // members [0, indexed) have been added
};

uint64_t nameHash(const char *p, unsigned n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    uint64_t t = 0;
    if (n)
        memcpy(&t, p, n);
    h = (h ^ t) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

void freeIndex(JsonNameIndex *ix)
{
    if (!ix)
        return;
    free(ix->slots);
    free(ix);
}

// ---- the table from object to index ----

struct JsonIndexTable {
    const _vmJsonObject **keys;
    JsonNameIndex **vals;
    size_t cap;   // a power of two, or 0
    size_t used;  // live entries and tombstones
};

std::mutex g_indexLock;
JsonIndexTable g_indexes = {nullptr, nullptr, 0, 0};
const _vmJsonObject *const kTomb = reinterpret_cast<const _vmJsonObject *>(uintptr_t(1));

size_t ptrHash(const void *p)
{
    uint64_t x = (uint64_t)(uintptr_t)p;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return (size_t)x;
}

size_t tableFind(const _vmJsonObject *key)
{
    if (!g_indexes.cap)
        return 0;
    size_t m = g_indexes.cap - 1;
    for (size_t j = ptrHash(key) & m, k = 0; k < g_indexes.cap; j = (j + 1) & m, k++) {
        const _vmJsonObject *kk = g_indexes.keys[j];
        if (!kk)
            return g_indexes.cap;
        if (kk == key)
            return j;
    }
    return g_indexes.cap;
}

bool tableInsert(const _vmJsonObject *key, JsonNameIndex *val)
{
    if ((g_indexes.used + 1) * 2 > g_indexes.cap) {
        size_t live = 0;
        for (size_t j = 0; j < g_indexes.cap; j++)
            if (g_indexes.keys[j] && g_indexes.keys[j] != kTomb)
                live++;
        size_t nc = 16;
        while (nc < (live + 1) * 4)
            nc *= 2;
        const _vmJsonObject **nk = static_cast<const _vmJsonObject **>(calloc(nc, sizeof(*nk)));
        JsonNameIndex **nv = static_cast<JsonNameIndex **>(calloc(nc, sizeof(*nv)));
        if (!nk || !nv) {
            free(nk);
            free(nv);
            return false;
        }
        for (size_t j = 0; j < g_indexes.cap; j++) {
            const _vmJsonObject *k = g_indexes.keys[j];
            if (!k || k == kTomb)
                continue;
            size_t t = ptrHash(k) & (nc - 1);
            while (nk[t])
                t = (t + 1) & (nc - 1);
            nk[t] = k;
            nv[t] = g_indexes.vals[j];
        }
        free(g_indexes.keys);
        free(g_indexes.vals);
        g_indexes.keys = nk;
        g_indexes.vals = nv;
        g_indexes.cap = nc;
        g_indexes.used = live;
    }
    size_t m = g_indexes.cap - 1;
    size_t j = ptrHash(key) & m;
    while (g_indexes.keys[j] && g_indexes.keys[j] != kTomb)
        j = (j + 1) & m;
    if (!g_indexes.keys[j])
        g_indexes.used++;
    g_indexes.keys[j] = key;
    g_indexes.vals[j] = val;
    return true;
}

// ---- the index itself ----

inline bool memberName(const _vmJsonNodeList &l, uint32_t pos, const char *&p, unsigned &n)
{
    const _vmJsonMember *m = static_cast<const _vmJsonMember *>(l.items[pos]);
    return m && m->getNameRaw(p, n);
}

// Places position pos unless a member of the same name is there already (the first one
// wins). The table must have a free slot.
void placeName(JsonNameIndex &ix, const _vmJsonNodeList &l, uint32_t pos)
{
    const char *p;
    unsigned n;
    if (!memberName(l, pos, p, n))
        return;
    for (uint32_t j = (uint32_t)nameHash(p, n) & ix.mask;; j = (j + 1) & ix.mask) {
        uint32_t s = ix.slots[j];
        if (!s) {
            ix.slots[j] = pos + 1;
            ix.used++;
            return;
        }
        const char *q;
        unsigned qn;
        if (memberName(l, s - 1, q, qn) && qn == n && (n == 0 || memcmp(p, q, n) == 0))
            return;
    }
}

// Makes room for `want` names (load at most one half), re-placing those present.
bool reserve(JsonNameIndex &ix, const _vmJsonNodeList &l, uint32_t want)
{
    uint64_t need = (uint64_t)want * 2;
    if (need <= (uint64_t)ix.mask + 1 && ix.slots)
        return true;
    uint64_t nc = 64;
    while (nc < need)
        nc *= 2;
    if (nc > 0x80000000ull)
        return false;
    uint32_t *ns = static_cast<uint32_t *>(calloc((size_t)nc, sizeof(uint32_t)));
    if (!ns)
        return false;
    uint32_t *old = ix.slots;
    uint32_t oldCap = old ? ix.mask + 1 : 0;
    ix.slots = ns;
    ix.mask = (uint32_t)(nc - 1);
    ix.used = 0;
    for (uint32_t j = 0; j < oldCap; j++) {
        uint32_t s = old[j];
        if (!s)
            continue;
        const char *p;
        unsigned n;
        if (!memberName(l, s - 1, p, n))
            continue;
        uint32_t t = (uint32_t)nameHash(p, n) & ix.mask;
        while (ix.slots[t])
            t = (t + 1) & ix.mask;
        ix.slots[t] = s;
        ix.used++;
    }
    free(old);
    return true;
}

// Removes the object's index from the table (the caller holds the table's lock) and
// returns it for freeing.
JsonNameIndex *detachIndexLocked(const _vmJsonObject *o)
{
    size_t j = tableFind(o);
    if (j >= g_indexes.cap)
        return nullptr;
    JsonNameIndex *ix = g_indexes.vals[j];
    g_indexes.keys[j] = kTomb;
    g_indexes.vals[j] = nullptr;
    return ix;
}

} // namespace

void _vmJsonObject::dropNameIndexSlow()
{
    JsonNameIndex *ix;
    {
        std::lock_guard<std::mutex> g(g_indexLock);
        m_form &= (uint8_t)~kHasNameIndex;
        ix = detachIndexLocked(this);
    }
    freeIndex(ix);
}

// The whole lookup runs under the table's lock: objects standing on different nodes of one
// document may read through the same large object from two threads, and a lookup may extend
// the index it reads.
bool _vmJsonObject::indexedLookup(const char *name, unsigned n, int &pos) const
{
    noteEdit();
    _vmJsonObject *self = const_cast<_vmJsonObject *>(this);
    std::lock_guard<std::mutex> g(g_indexLock);
    JsonNameIndex *ix = nullptr;
    if (m_form & kHasNameIndex) {
        size_t j = tableFind(this);
        if (j < g_indexes.cap)
            ix = g_indexes.vals[j];
    }
    if (ix && ix->indexed > m_members.count) {
        // Shrunk behind the index's back: start again.
        self->m_form &= (uint8_t)~kHasNameIndex;
        freeIndex(detachIndexLocked(this));
        ix = nullptr;
    }
    if (!ix) {
        ix = static_cast<JsonNameIndex *>(calloc(1, sizeof(JsonNameIndex)));
        if (!ix)
            return false;
        if (!tableInsert(this, ix)) {
            free(ix);
            return false;
        }
        self->m_form |= kHasNameIndex;
    }
    if (ix->indexed < m_members.count) {
        if (!reserve(*ix, m_members, m_members.count)) {
            self->m_form &= (uint8_t)~kHasNameIndex;
            freeIndex(detachIndexLocked(this));
            return false;
        }
        for (uint32_t k = ix->indexed; k < m_members.count; k++)
            placeName(*ix, m_members, k);
        ix->indexed = m_members.count;
    }
    pos = -1;
    for (uint32_t j = (uint32_t)nameHash(name, n) & ix->mask;; j = (j + 1) & ix->mask) {
        uint32_t s = ix->slots[j];
        if (!s)
            return true;
        const char *q;
        unsigned qn;
        if (memberName(m_members, s - 1, q, qn) && qn == n && (n == 0 || memcmp(name, q, n) == 0)) {
            pos = (int)(s - 1);
            return true;
        }
    }
}

} // namespace velmora
