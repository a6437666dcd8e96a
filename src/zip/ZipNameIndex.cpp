// The entry list's name index: one key pool and a linear-probing table kept at most half full.
#include "zip/ZipNameIndex.h"

#include <cstring>
#include <new>

namespace velmora {

ZipNameIndex::ZipNameIndex()
    : m_slots(nullptr), m_mask(0), m_count(0), m_capacity(0), m_pool(nullptr), m_poolSize(0), m_poolCap(0)
{
}

ZipNameIndex::~ZipNameIndex()
{
    delete[] m_slots;
    delete[] m_pool;
}

bool ZipNameIndex::init(unsigned count)
{
    delete[] m_slots;
    m_slots = nullptr;
    m_count = 0;
    m_poolSize = 0;
    if (count > 0x3FFFFFFFu)
        return false;
    uint32_t size = 64;
    while (size < 2u * count)
        size <<= 1;
    m_slots = new (std::nothrow) Slot[size];
    if (!m_slots)
        return false;
    for (uint32_t i = 0; i < size; ++i)
        m_slots[i].pos = kEmpty;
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
        if (s.pos == kEmpty)
            return &s;
        if (s.hash == hash && s.keyLen == len && memcmp(m_pool + s.keyOff, key, len) == 0)
            return &s;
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

bool ZipNameIndex::insert(const char *key, unsigned len, unsigned pos)
{
    uint32_t hash = hashKey(key, len);
    Slot *s = probe(key, len, hash);
    if (!s)
        return false;
    if (s->pos != kEmpty)
        return true;
    uint32_t offset = 0;
    if (m_count >= m_capacity || pos == kEmpty || !appendToPool(key, len, offset))
        return false;
    s->hash = hash;
    s->pos = pos;
    s->keyOff = offset;
    s->keyLen = len;
    ++m_count;
    return true;
}

int ZipNameIndex::find(const char *key, unsigned len) const
{
    const Slot *s = probe(key, len, hashKey(key, len));
    return s && s->pos != kEmpty ? (int)s->pos : -1;
}

} // namespace velmora
