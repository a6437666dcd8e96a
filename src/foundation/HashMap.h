// The string-keyed map of the library (_vmHashMap), its buckets (VM_List of VM_ListItem, a
// doubly linked list of named objects), the variant holding reference-counted objects
// (HashMapRc), and the map's small XML form.
//
// Keys are NUL-terminated byte strings compared exactly (case-sensitive). Values are
// single-owner objects (usually StringBuffers) owned by the map: replacing or deleting an entry
// deletes its value. A key may be held without a value.
//
// Hashing: h = 5381, then h = h * 33 + byte for each byte taken as a signed 8-bit value, in
// wrapping 32-bit arithmetic; the bucket is h (unsigned) modulo the bucket count. The bucket
// count is fixed at construction (521 by default, 101 for small maps) and never grows; each
// bucket is a chain with the most recently inserted key at its head.
//
// Map order (traversal and the conversions) is bucket 0 to the last, and within a bucket from
// the newest key to the oldest.
//
// XML form (lines end with CR LF):
//   <?xml version="1.0" encoding="utf-8"?>
//   <hashtable>
//   <e><k>key</k><v>value</v></e>          one line per entry, in map order
//   </hashtable>
// Keys and values are escaped for XML 1.0: & < > " ' as the predefined entities, CR and the
// other control characters as numeric references. The reader accepts any root element whose
// child elements each hold the key in their first child element and the value in the second.
//
// Validity: a list or item with a wrong magic is reported to Psdk::corruptObjectFound and the
// operation carries on; a map with a wrong magic is reported to Psdk::badObjectFound and its
// operations return false, null or 0. No locks: the owner serialises access.
#pragma once

#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class ExtPtrArray;
class ExtPtrArraySb;
class LogBase;
class RefCountedObject;
class StringBuffer;
class XString;

class VM_ListItem {
public:
    static const uint32_t kMagic = 0x5920ABC4;

    VM_ListItem();
    virtual ~VM_ListItem();
    static VM_ListItem *createNewObject();

    VM_ListItem *getNext() const { return m_next; }
    VM_ListItem *getPrev() const { return m_prev; }
    void _setNext(VM_ListItem *p) { m_next = p; }
    void _setPrev(VM_ListItem *p) { m_prev = p; }
    // The key ("" never; null when the item has none).
    const char *getItemName() const { return m_name; }
    // The value, still owned by the item (may be null).
    NonRefCountedObj *getItemValue_DoNotDelete() const { return m_value; }
    bool itemNameEquals(const StringBuffer &s) const;
    bool itemNameEquals(const char *s) const;
    // Deletes the old value unless it is v, then holds v.
    void replaceValue(NonRefCountedObj *v);
    // As replaceValue, and the name becomes a fresh copy of name (none for null). False when
    // the copy cannot be allocated (the item is then unchanged).
    bool _setListObject(const char *name, NonRefCountedObj *v);
    bool isValidItem() const { return m_magic == kMagic; }

private:
    uint32_t m_magic;
    char *m_name;
    NonRefCountedObj *m_value;
    VM_ListItem *m_next;
    VM_ListItem *m_prev;

    VM_ListItem(const VM_ListItem &) = delete;
    VM_ListItem &operator=(const VM_ListItem &) = delete;
};

class VM_List {
public:
    static const uint32_t kMagic = 0x5920ABC4;

    VM_List();
    virtual ~VM_List();
    static VM_List *createNewObject();

    // Links item in as the new head (nothing for null).
    void addHeadListItem(VM_ListItem *item);
    // A new item holding a copy of name and v at the head; false (v not adopted) when the
    // item cannot be allocated.
    bool addHeadObject(const char *name, NonRefCountedObj *v);
    // Unlinks item (which must belong to this list) and deletes it with its value.
    void removeListItem(VM_ListItem *item);
    void clearList();
    VM_ListItem *getHeadListItem() const { return m_head; }
    bool isListEmpty() const { return m_count == 0; }
    unsigned getCount() const { return m_count; }

private:
    bool checkMagic() const;

    uint32_t m_magic;
    unsigned m_count;
    VM_ListItem *m_head;
    VM_ListItem *m_tail;

    VM_List(const VM_List &) = delete;
    VM_List &operator=(const VM_List &) = delete;
};

class _vmHashMap : public NonRefCountedObj {
public:
    static const uint32_t kMapMagic = 0x6119A407;
    static const unsigned kDefaultBuckets = 521;
    static const unsigned kSmallBuckets = 101;

    _vmHashMap();
    // n = 0: 521 buckets; 1 to 100: 101; above 100: n.
    explicit _vmHashMap(int n);
    ~_vmHashMap() override;
    // Null when the object or its bucket array cannot be allocated.
    static _vmHashMap *createNewObject(int n);

    // The bucket of a key for a bucket count (exposed for tests and diagnostics).
    static unsigned bucketOf(const char *key, unsigned numBuckets);
    unsigned getNumBuckets() const { return m_numBuckets; }
    unsigned getNumEntries() const { return m_numEntries; }
    bool isValidMap() const { return m_mapMagic == kMapMagic; }

    // Inserts or replaces (the old value is deleted unless it is v). On success the map owns
    // v; on failure (null key, no bucket array, allocation failure) the caller keeps it.
    bool hashInsertSb(const StringBuffer &key, NonRefCountedObj *v);
    bool hashInsert(const char *key, NonRefCountedObj *v);
    // A new StringBuffer copy of value (null gives an empty one).
    bool hashInsertString(const char *key, const char *value);
    // The key without a value (an existing value is deleted).
    bool hashAddKey(const char *key);

    // The value, still owned by the map; null when absent or valueless.
    NonRefCountedObj *hashLookupSb(const StringBuffer &key) const;
    NonRefCountedObj *hashLookup(const char *key) const;
    // Empties out and appends the StringBuffer value; false when absent, valueless or null.
    bool hashLookupString(const char *key, StringBuffer &out) const;
    // Present with or without a value (a null key is looked up as "").
    bool hashContainsSb(const StringBuffer &key) const;
    bool hashContains(const char *key) const;
    // Removes the entry and deletes its value; false when absent.
    bool hashDeleteSb(const StringBuffer &key);
    bool hashDelete(const char *key);
    // Deletes every entry; the bucket lists stay.
    void hashClear();
    // fn once per entry in map order.
    void hashTraverse(void (*fn)(const char *key, NonRefCountedObj *value));

    // Appends new copies of every key and StringBuffer value in map order; false at the first
    // entry without a value (what was appended stays) or on allocation failure.
    bool toParallelArrays(ExtPtrArraySb &keys, ExtPtrArraySb &values) const;
    // Appends a new StringPair per entry in map order; false as above.
    bool toStringPairArray(ExtPtrArray &pairs) const;

    // Appends the XML form; false only for an invalid map or a missing bucket array.
    bool toXmlSb(XString &out, LogBase &log) const;
    // Adds the entries of an XML form (an existing key gets the new value; empty keys are
    // skipped). False, with the reason logged and nothing added, when the text is not
    // well-formed XML or the map is invalid.
    bool fromXmlSb(XString &xml, LogBase &log);

private:
    bool init(int n);
    VM_ListItem *findItem(const char *key, unsigned bucket) const;
    bool checkMap() const;

    uint32_t m_mapMagic;
    unsigned m_numBuckets;
    VM_List **m_buckets;
    unsigned m_numEntries;
};

// A map whose values are reference-counted objects, each held through one reference.
class HashMapRc : public VelmoraObject {
public:
    HashMapRc();
    explicit HashMapRc(int numBuckets);
    ~HashMapRc() override;

    // Takes over one reference the caller holds; false (the caller keeps its reference) for
    // a null key or object or on allocation failure. A replaced object is released.
    bool hashInsert(const char *key, RefCountedObject *o);
    bool hashInsertSb(const StringBuffer &key, RefCountedObject *o);
    // The object without adding a reference; null when absent.
    RefCountedObject *hashLookupSb(const StringBuffer &key) const;
    RefCountedObject *hashLookup(const char *key) const;
    bool hashContains(const char *key) const { return m_map.hashContains(key); }
    // Removes the entry and releases its reference.
    bool hashDeleteSb(const StringBuffer &key) { return m_map.hashDeleteSb(key); }
    void hashClear() { m_map.hashClear(); }
    unsigned numObjectsContained() const { return m_map.getNumEntries(); }

private:
    _vmHashMap m_map;
};

} // namespace velmora
