// Hash map, bucket lists and the reference-counted variant; see HashMap.h. The XML form is in
// HashMapXml.cpp.
#include "foundation/HashMap.h"

#include <new>
#include <string.h>

#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/StringPair.h"
#include "system/Psdk.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// VM_ListItem

VM_ListItem::VM_ListItem() : m_magic(kMagic), m_name(nullptr), m_value(nullptr), m_next(nullptr), m_prev(nullptr)
{
}

// When the magic is wrong, the name and value pointers are left as they are and nothing is freed.
// The neighbours in the chain are not touched either, so an item that is still linked must be
// unlinked by its list before it is deleted.
VM_ListItem::~VM_ListItem()
{
    if (m_magic != kMagic) {
        Psdk::corruptObjectFound("VM_ListItem");
        return;
    }
    delete[] m_name;
    m_name = nullptr;
    VelmoraObject::deleteObject(m_value);
    m_value = nullptr;
    m_magic = 0;
}

VM_ListItem *VM_ListItem::createNewObject()
{
    return new (std::nothrow) VM_ListItem();
}

// A null name and an empty name count as equal, on either side, because strcmp cannot take null.
// An item without a name therefore matches the key "".
bool VM_ListItem::itemNameEquals(const char *s) const
{
    if (m_magic != kMagic)
        Psdk::corruptObjectFound("VM_ListItem");
    if (!m_name || !s)
        return (m_name ? m_name : "")[0] == 0 && (s ? s : "")[0] == 0;
    return strcmp(m_name, s) == 0;
}

bool VM_ListItem::itemNameEquals(const StringBuffer &s) const
{
    return itemNameEquals(s.getString());
}

// Passing the value the item already holds must not delete it, since the same pointer is stored
// again straight after. Passing null leaves the key without a value.
void VM_ListItem::replaceValue(NonRefCountedObj *v)
{
    if (m_magic != kMagic)
        Psdk::corruptObjectFound("VM_ListItem");
    if (m_value != v)
        VelmoraObject::deleteObject(m_value);
    m_value = v;
}

bool VM_ListItem::_setListObject(const char *name, NonRefCountedObj *v)
{
    // The copy is made before anything is changed, so a failed allocation leaves both the old name
    // and the old value in place and v still belongs to the caller. It also lets name point at the
    // item's current name, which is freed further down.
    char *copy = nullptr;
    if (name) {
        size_t n = strlen(name);
        copy = new (std::nothrow) char[n + 1];
        if (!copy)
            return false;
        memcpy(copy, name, n + 1);
    }
    replaceValue(v);
    delete[] m_name;
    m_name = copy;
    return true;
}

// ---------------------------------------------------------------------------------------
// VM_List

VM_List::VM_List() : m_magic(kMagic), m_count(0), m_head(nullptr), m_tail(nullptr) {}

VM_List::~VM_List()
{
    if (!checkMagic())
        return;
    clearList();
    m_magic = 0;
}

VM_List *VM_List::createNewObject()
{
    return new (std::nothrow) VM_List();
}

bool VM_List::checkMagic() const
{
    if (m_magic == kMagic)
        return true;
    Psdk::corruptObjectFound("VM_List");
    return false;
}

void VM_List::addHeadListItem(VM_ListItem *item)
{
    checkMagic();
    if (!item)
        return;
    item->_setPrev(nullptr);
    item->_setNext(m_head);
    // In an empty list the new item becomes the tail as well as the head; otherwise the tail stays
    // where it is.
    if (m_head)
        m_head->_setPrev(item);
    else
        m_tail = item;
    m_head = item;
    m_count++;
}

bool VM_List::addHeadObject(const char *name, NonRefCountedObj *v)
{
    VM_ListItem *item = VM_ListItem::createNewObject();
    if (!item)
        return false;
    // On failure the item has not taken v, so deleting the item leaves v with the caller.
    if (!item->_setListObject(name, v)) {
        delete item;
        return false;
    }
    addHeadListItem(item);
    return true;
}

void VM_List::removeListItem(VM_ListItem *item)
{
    checkMagic();
    if (!item || m_count == 0)
        return;
    // Both neighbours are read before the item is deleted. A missing neighbour means the item was
    // at that end of the chain, so the head or tail moves instead; removing a sole item sets both
    // to null.
    VM_ListItem *prev = item->getPrev();
    VM_ListItem *next = item->getNext();
    if (prev)
        prev->_setNext(next);
    else
        m_head = next;
    if (next)
        next->_setPrev(prev);
    else
        m_tail = prev;
    m_count--;
    delete item;
}

void VM_List::clearList()
{
    checkMagic();
    VM_ListItem *p = m_head;
    while (p) {
        // The next pointer has to be fetched first, because it lives in the item being deleted.
        VM_ListItem *next = p->getNext();
        delete p;
        p = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

// ---------------------------------------------------------------------------------------
// _vmHashMap

_vmHashMap::_vmHashMap() : m_mapMagic(kMapMagic), m_numBuckets(0), m_buckets(nullptr), m_numEntries(0)
{
    init(0);
}

_vmHashMap::_vmHashMap(int n) : m_mapMagic(kMapMagic), m_numBuckets(0), m_buckets(nullptr), m_numEntries(0)
{
    init(n);
}

// A negative count is treated like 0. If the array cannot be allocated, m_buckets stays null and
// checkMap then turns operations away. The constructors cannot report this, which is why
// createNewObject looks at m_buckets itself.
bool _vmHashMap::init(int n)
{
    if (n <= 0)
        m_numBuckets = kDefaultBuckets;
    else if (n <= 100)
        m_numBuckets = kSmallBuckets;
    else
        m_numBuckets = (unsigned)n;
    m_buckets = new (std::nothrow) VM_List *[m_numBuckets];
    if (!m_buckets)
        return false;
    // A null slot means that no key has reached that bucket yet. Its list is created by the first
    // insert that needs it.
    memset(m_buckets, 0, sizeof(VM_List *) * m_numBuckets);
    return true;
}

_vmHashMap::~_vmHashMap()
{
    if (m_mapMagic != kMapMagic) {
        Psdk::badObjectFound("_vmHashMap");
        return;
    }
    if (m_buckets) {
        for (unsigned i = 0; i < m_numBuckets; i++)
            delete m_buckets[i];
        delete[] m_buckets;
        m_buckets = nullptr;
    }
    m_numEntries = 0;
    m_mapMagic = 0;
}

_vmHashMap *_vmHashMap::createNewObject(int n)
{
    _vmHashMap *m = new (std::nothrow) _vmHashMap(n);
    if (m && !m->m_buckets) {
        delete m;
        return nullptr;
    }
    return m;
}

// For "a" the hash is 5381 * 33 + 97 = 177670, which gives bucket 9 of 521 or bucket 11 of 101.
// The cast through signed char gives the same result whether plain char is signed or not: byte
// 0xE9 adds -23, wrapped to 32 bits. A null key hashes like "", and a bucket count of 0 yields 0
// instead of dividing by zero.
unsigned _vmHashMap::bucketOf(const char *key, unsigned numBuckets)
{
    uint32_t h = 5381;
    if (key)
        for (const char *p = key; *p; p++)
            h = h * 33u + (uint32_t)(int32_t)(signed char)*p;
    return numBuckets ? h % numBuckets : 0;
}

// A wrong magic is reported, while a missing bucket array just gives false. Callers must get true
// from here before they index m_buckets or take a remainder by m_numBuckets.
bool _vmHashMap::checkMap() const
{
    if (m_mapMagic != kMapMagic) {
        Psdk::badObjectFound("_vmHashMap");
        return false;
    }
    return m_buckets != nullptr;
}

// Walks one chain from its head, comparing whole names, since different keys can share a bucket.
// The bucket must come from bucketOf with this map's own count, or the key will be missed.
VM_ListItem *_vmHashMap::findItem(const char *key, unsigned bucket) const
{
    VM_List *list = m_buckets[bucket];
    if (!list)
        return nullptr;
    for (VM_ListItem *p = list->getHeadListItem(); p; p = p->getNext())
        if (p->itemNameEquals(key))
            return p;
    return nullptr;
}

bool _vmHashMap::hashInsert(const char *key, NonRefCountedObj *v)
{
    if (!key || !checkMap())
        return false;
    unsigned b = bucketOf(key, m_numBuckets);
    VM_ListItem *item = findItem(key, b);
    // An existing key keeps its place in the chain and the entry count does not change; just the
    // value is swapped.
    if (item) {
        item->replaceValue(v);
        return true;
    }
    if (!m_buckets[b]) {
        m_buckets[b] = VM_List::createNewObject();
        if (!m_buckets[b])
            return false;
    }
    // If this fails, a list created just above stays in the bucket, empty. Lookups and traversal
    // treat it like a null slot, and a later insert reuses it.
    if (!m_buckets[b]->addHeadObject(key, v))
        return false;
    m_numEntries++;
    return true;
}

bool _vmHashMap::hashInsertSb(const StringBuffer &key, NonRefCountedObj *v)
{
    return hashInsert(key.getString(), v);
}

bool _vmHashMap::hashInsertString(const char *key, const char *value)
{
    // Checked before the copy is allocated, so a call that is bound to fail allocates nothing.
    if (!key || !checkMap())
        return false;
    StringBuffer *sb = StringBuffer::createNewSB(value ? value : "");
    if (!sb)
        return false;
    // The map takes the buffer on success only, so on failure it has to be freed here.
    if (!hashInsert(key, sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

bool _vmHashMap::hashAddKey(const char *key)
{
    return hashInsert(key, nullptr);
}

NonRefCountedObj *_vmHashMap::hashLookup(const char *key) const
{
    if (!key || !checkMap())
        return nullptr;
    VM_ListItem *item = findItem(key, bucketOf(key, m_numBuckets));
    return item ? item->getItemValue_DoNotDelete() : nullptr;
}

NonRefCountedObj *_vmHashMap::hashLookupSb(const StringBuffer &key) const
{
    return hashLookup(key.getString());
}

bool _vmHashMap::hashLookupString(const char *key, StringBuffer &out) const
{
    // Cleared before the lookup, so a failed lookup leaves no earlier text behind. The cast gives
    // null for an absent key, a key without a value and a value of another type alike, and all
    // three return false.
    out.clear();
    StringBuffer *sb = dynamic_cast<StringBuffer *>(hashLookup(key));
    if (!sb)
        return false;
    return out.append(*sb);
}

bool _vmHashMap::hashContains(const char *key) const
{
    if (!checkMap())
        return false;
    if (!key)
        key = "";
    // Searches for the item instead of calling hashLookup, which returns null both for an absent
    // key and for a key held without a value.
    return findItem(key, bucketOf(key, m_numBuckets)) != nullptr;
}

bool _vmHashMap::hashContainsSb(const StringBuffer &key) const
{
    return hashContains(key.getString());
}

bool _vmHashMap::hashDelete(const char *key)
{
    if (!key || !checkMap())
        return false;
    unsigned b = bucketOf(key, m_numBuckets);
    VM_ListItem *item = findItem(key, b);
    if (!item)
        return false;
    // The list exists, because findItem has just found an item in it. The key may be the item's
    // own name, as it is not read again after this call frees it.
    m_buckets[b]->removeListItem(item);
    if (m_numEntries > 0)
        m_numEntries--;
    return true;
}

bool _vmHashMap::hashDeleteSb(const StringBuffer &key)
{
    return hashDelete(key.getString());
}

void _vmHashMap::hashClear()
{
    if (!checkMap())
        return;
    for (unsigned i = 0; i < m_numBuckets; i++)
        if (m_buckets[i])
            m_buckets[i]->clearList();
    m_numEntries = 0;
}

// The next pointer is read after fn returns, so fn must not delete the entry it was given or clear
// the map. The key and value passed to fn still belong to the map.
void _vmHashMap::hashTraverse(void (*fn)(const char *key, NonRefCountedObj *value))
{
    if (!fn || !checkMap())
        return;
    for (unsigned i = 0; i < m_numBuckets; i++) {
        if (!m_buckets[i])
            continue;
        for (VM_ListItem *p = m_buckets[i]->getHeadListItem(); p; p = p->getNext())
            fn(p->getItemName() ? p->getItemName() : "", p->getItemValue_DoNotDelete());
    }
}

bool _vmHashMap::toParallelArrays(ExtPtrArraySb &keys, ExtPtrArraySb &values) const
{
    if (!checkMap())
        return false;
    for (unsigned i = 0; i < m_numBuckets; i++) {
        if (!m_buckets[i])
            continue;
        for (VM_ListItem *p = m_buckets[i]->getHeadListItem(); p; p = p->getNext()) {
            StringBuffer *v = dynamic_cast<StringBuffer *>(p->getItemValue_DoNotDelete());
            // A value that is not a StringBuffer ends the conversion in the same way as a missing
            // one.
            if (!v)
                return false;
            StringBuffer *kc = StringBuffer::createNewSB(p->getItemName() ? p->getItemName() : "");
            StringBuffer *vc = StringBuffer::createNewSB(*v);
            if (!kc || !vc || !keys.appendSb(kc)) {
                StringBuffer::deleteSb(kc);
                StringBuffer::deleteSb(vc);
                return false;
            }
            // By now keys has taken the key copy, so just the value copy is left to free.
            if (!values.appendSb(vc)) {
                StringBuffer::deleteSb(vc);
                return false;
            }
        }
    }
    return true;
}

bool _vmHashMap::toStringPairArray(ExtPtrArray &pairs) const
{
    if (!checkMap())
        return false;
    for (unsigned i = 0; i < m_numBuckets; i++) {
        if (!m_buckets[i])
            continue;
        for (VM_ListItem *p = m_buckets[i]->getHeadListItem(); p; p = p->getNext()) {
            StringBuffer *v = dynamic_cast<StringBuffer *>(p->getItemValue_DoNotDelete());
            if (!v)
                return false;
            if (!pairs.appendStringPair(p->getItemName(), v->getString()))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// HashMapRc

HashMapRc::HashMapRc() {}
HashMapRc::HashMapRc(int numBuckets) : m_map(numBuckets) {}
HashMapRc::~HashMapRc() {}

// The map stores a NonRefCountedObj, so the object is wrapped in a RefCountedObjectOwner that
// carries the one reference. Each insert makes a new holder, so inserting an object again under
// its own key deletes the old holder and the reference it carried. The caller must therefore hold
// a further reference for that second insert.
bool HashMapRc::hashInsert(const char *key, RefCountedObject *o)
{
    if (!key || !o)
        return false;
    RefCountedObjectOwner *holder = RefCountedObjectOwner::createRcOwner(o);
    if (!holder)
        return false;
    if (!m_map.hashInsert(key, holder)) {
        holder->m_obj = nullptr;  // the caller keeps its reference
        delete holder;
        return false;
    }
    return true;
}

bool HashMapRc::hashInsertSb(const StringBuffer &key, RefCountedObject *o)
{
    return hashInsert(key.getString(), o);
}

RefCountedObject *HashMapRc::hashLookup(const char *key) const
{
    // Unwraps the holder made by hashInsert. The pointer stays usable only while the entry, or
    // some other reference, keeps the object alive, so a caller that wants it for longer must add
    // its own reference.
    RefCountedObjectOwner *h = dynamic_cast<RefCountedObjectOwner *>(m_map.hashLookup(key));
    return h ? h->m_obj : nullptr;
}

RefCountedObject *HashMapRc::hashLookupSb(const StringBuffer &key) const
{
    return hashLookup(key.getString());
}

} // namespace velmora
