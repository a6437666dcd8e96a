// ZipNameIndex: the name index of the shared entry list. All lookup keys sit in one text pool
// and an open-addressing table maps each key's hash to the entry position and the key, so
// building, searching and dropping the index of an archive with hundreds of thousands of
// entries costs a few allocations, not several per entry.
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
    bool insert(const char *key, unsigned len, unsigned pos);
    // The position stored for the key, or -1.
    int find(const char *key, unsigned len) const;

private:
    struct Slot {
        uint32_t hash;
        uint32_t pos;     // kEmpty when the slot is free
        uint32_t keyOff;  // into the pool
        uint32_t keyLen;
    };
    static const uint32_t kEmpty = 0xFFFFFFFFu;

    static uint32_t hashKey(const char *key, unsigned len);
    // The slot holding the key, or the free slot where it would go; null when the table is full.
    Slot *probe(const char *key, unsigned len, uint32_t hash) const;
    bool appendToPool(const char *key, unsigned len, uint32_t &offset);

    Slot *m_slots;
    uint32_t m_mask;
    unsigned m_count;
    unsigned m_capacity;  // keys accepted
    char *m_pool;
    size_t m_poolSize;
    size_t m_poolCap;
};

} // namespace velmora
