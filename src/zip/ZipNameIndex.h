// ZipNameIndex: the name index of the shared entry list. All lookup keys sit in one text pool,
// their offsets, lengths and entry positions in one array in insertion order, and an
// open-addressing table of 8-byte slots maps each key's hash to its place in that array. So
// building, searching and dropping the index of an archive with hundreds of thousands of
// entries costs a few allocations, not several per entry, and a lookup touches one table
// line at random (the table stays small enough to sit in cache) and then the key itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class ZipNameIndex {
public:
    ZipNameIndex();
    ~ZipNameIndex();
    ZipNameIndex(const ZipNameIndex &) = delete;
    ZipNameIndex &operator=(const ZipNameIndex &) = delete;

    // Prepares the table for count keys; false when memory ran out.
    bool init(unsigned count);
    // Adds key -> pos unless the key is already present (the first entry of a name wins).
    // False when memory ran out or the table is full (more keys than init was given).
    bool insert(const char *key, unsigned len, unsigned pos, uint32_t tag = 0);
    // Building in bulk: add stores each key (false when memory ran out or more keys come
    // than init was given), and commit then files all keys added since the last commit into
    // the table, a few slots fetched ahead so that the table's cache misses overlap (find
    // sees them from then on; insert commits first). Of keys with the same text the first
    // one added wins, as with insert.
    bool add(const char *key, unsigned len, unsigned pos, uint32_t tag = 0);
    void commit();
    // The position stored for the key, or -1. A program often looks names up in archive
    // order, so the key after the last one found is compared first (only the first key of a
    // repeated text counts, so a match there is the answer). Not safe for concurrent calls:
    // the entry list calls it under its lock.
    // With tag, the value given with the key is stored there too (the entry list keeps the
    // entry's id in it, so a lookup need not touch the entry).
    int find(const char *key, unsigned len, uint32_t *tag = nullptr) const;

private:
    struct Slot {
        uint32_t hash;
        uint32_t key;     // into m_keys; kEmpty when the slot is free
    };
    struct Key {
        uint32_t off;     // into the pool
        uint32_t len;
        uint32_t pos;     // the entry's position; kEmpty for a repeated text found by commit
        uint32_t hash;
        uint32_t tag;
    };
    static const uint32_t kEmpty = 0xFFFFFFFFu;

    static uint32_t hashKey(const char *key, unsigned len);
    // The slot holding the key, or the free slot where it would go; null when the table is full.
    Slot *probe(const char *key, unsigned len, uint32_t hash) const;
    bool appendToPool(const char *key, unsigned len, uint32_t &offset);

    Slot *m_slots;
    Key *m_keys;          // m_capacity of them, m_count used
    uint32_t m_mask;
    unsigned m_count;
    unsigned m_committed; // keys filed into the table
    unsigned m_capacity;  // keys accepted
    mutable uint32_t m_nextGuess;  // the key after the last one found
    char *m_pool;
    size_t m_poolSize;
    size_t m_poolCap;
};

} // namespace velmora
