// The entry list's name index: one key pool, the key array, and a linear-probing table kept at
// most three-quarters full.
#include "zip/ZipNameIndex.h"

#include <cstring>
#include <new>

namespace velmora {

ZipNameIndex::ZipNameIndex()
    : m_slots(nullptr), m_keys(nullptr), m_mask(0), m_count(0), m_committed(0), m_capacity(0), m_nextGuess(0), m_pool(nullptr),
      m_poolSize(0), m_poolCap(0)
{
}

ZipNameIndex::~ZipNameIndex()
{
    delete[] m_slots;
    delete[] m_keys;
    delete[] m_pool;
}

bool ZipNameIndex::init(unsigned count)
{
    delete[] m_slots;
    delete[] m_keys;
    m_slots = nullptr;
    m_keys = nullptr;
    m_count = 0;
    m_committed = 0;
    m_capacity = 0;
    m_nextGuess = 0;
    m_poolSize = 0;
    if (count > 0x3FFFFFFFu)
        return false;
    uint32_t size = 64;
    while (size - size / 4 < count)
        size <<= 1;
    m_slots = new (std::nothrow) Slot[size];
    m_keys = new (std::nothrow) Key[count ? count : 1];
    if (!m_slots || !m_keys) {
        delete[] m_slots;
        delete[] m_keys;
        m_slots = nullptr;
        m_keys = nullptr;
        return false;
    }
    for (uint32_t i = 0; i < size; ++i)
        m_slots[i].key = kEmpty;
    m_mask = size - 1;
    m_capacity = count;
    return true;
}

uint32_t ZipNameIndex::hashKey(const char *key, unsigned len)
{
    // FNV-1a, then a final mix so that the low bits used for the slot depend on every byte.
    uint32_t h = 2166136261u;
    for (unsigned i = 0; i < len; ++i) {
        h ^= (unsigned char)key[i];
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

ZipNameIndex::Slot *ZipNameIndex::probe(const char *key, unsigned len, uint32_t hash) const
{
    if (!m_slots)
        return nullptr;
    for (uint32_t i = hash & m_mask, n = 0; n <= m_mask; i = (i + 1) & m_mask, ++n) {
        Slot &s = m_slots[i];
        if (s.key == kEmpty)
            return &s;
        if (s.hash == hash) {
            const Key &k = m_keys[s.key];
            if (k.len == len && memcmp(m_pool + k.off, key, len) == 0)
                return &s;
        }
    }
    return nullptr;
}

bool ZipNameIndex::appendToPool(const char *key, unsigned len, uint32_t &offset)
{
    if (m_poolSize + len > 0xFFFFFFFFu)
        return false;
    if (m_poolSize + len > m_poolCap) {
        size_t cap = m_poolCap ? m_poolCap * 2 : 4096;
        while (cap < m_poolSize + len)
            cap *= 2;
        char *grown = new (std::nothrow) char[cap];
        if (!grown)
            return false;
        if (m_poolSize)
            memcpy(grown, m_pool, m_poolSize);
        delete[] m_pool;
        m_pool = grown;
        m_poolCap = cap;
    }
    if (len)
        memcpy(m_pool + m_poolSize, key, len);
    offset = (uint32_t)m_poolSize;
    m_poolSize += len;
    return true;
}

bool ZipNameIndex::insert(const char *key, unsigned len, unsigned pos, uint32_t tag)
{
    commit();
    uint32_t hash = hashKey(key, len);
    Slot *s = probe(key, len, hash);
    if (!s)
        return false;
    if (s->key != kEmpty)
        return true;
    uint32_t offset = 0;
    if (m_count >= m_capacity || pos > 0x7FFFFFFFu || !appendToPool(key, len, offset))
        return false;
    Key &k = m_keys[m_count];
    k.off = offset;
    k.len = len;
    k.pos = pos;
    k.hash = hash;
    k.tag = tag;
    s->hash = hash;
    s->key = m_count++;
    m_committed = m_count;
    return true;
}

bool ZipNameIndex::add(const char *key, unsigned len, unsigned pos, uint32_t tag)
{
    uint32_t offset = 0;
    if (!m_slots || m_count >= m_capacity || pos > 0x7FFFFFFFu || !appendToPool(key, len, offset))
        return false;
    Key &k = m_keys[m_count++];
    k.off = offset;
    k.len = len;
    k.pos = pos;
    k.hash = hashKey(key, len);
    k.tag = tag;
    return true;
}

void ZipNameIndex::commit()
{
    const unsigned kAhead = 8;
    for (unsigned i = m_committed; i < m_count; ++i) {
        if (i + kAhead < m_count)
            __builtin_prefetch(&m_slots[m_keys[i + kAhead].hash & m_mask], 1);
        Key &k = m_keys[i];
        Slot *s = probe(m_pool + k.off, k.len, k.hash);
        if (!s) {
            k.pos = kEmpty;  // cannot happen below three-quarters load; kept out of reach
            continue;
        }
        if (s->key != kEmpty) {
            k.pos = kEmpty;  // a repeated text: the first key keeps it
            continue;
        }
        s->hash = k.hash;
        s->key = i;
    }
    m_committed = m_count;
}

int ZipNameIndex::find(const char *key, unsigned len, uint32_t *tag) const
{
    if (m_nextGuess < m_committed) {
        const Key &g = m_keys[m_nextGuess];
        if (g.pos != kEmpty && g.len == len && memcmp(m_pool + g.off, key, len) == 0) {
            m_nextGuess++;
            if (tag)
                *tag = g.tag;
            return (int)g.pos;
        }
    }
    const Slot *s = probe(key, len, hashKey(key, len));
    if (!s || s->key == kEmpty)
        return -1;
    m_nextGuess = s->key + 1;
    if (tag)
        *tag = m_keys[s->key].tag;
    return (int)m_keys[s->key].pos;
}

} // namespace velmora
