#include "json/JsonNodeAlloc.h"

#include <atomic>
#include <new>
#include <stdint.h>
#include <stdlib.h>

namespace velmora {

namespace {

// Bias held by a chunk while a region still carves from it (far above any block count).
const long long kBias = 1LL << 40;
const size_t kHeader = 8;
const size_t kFirstChunk = 4096;
const size_t kMaxChunk = 1u << 20;

struct Chunk {
    std::atomic<long long> live;
    size_t size;  // bytes of the whole chunk, header included
};

std::atomic<long> g_liveChunks(0);

thread_local _vmJsonRegion *t_region = nullptr;

size_t roundUp8(size_t n) { return (n + 7) & ~(size_t)7; }

void releaseChunkRef(Chunk *c, long long n)
{
    if (c->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
        c->~Chunk();
        free(c);
        g_liveChunks.fetch_sub(1, std::memory_order_relaxed);
    }
}

} // namespace

class _vmJsonRegion {
public:
    _vmJsonRegion() : m_chunk(nullptr), m_next(nullptr), m_end(nullptr), m_carved(0), m_nextSize(kFirstChunk) {}
    ~_vmJsonRegion() { retire(); }

    void *carve(size_t need)
    {
        if ((size_t)(m_end - m_next) < need && !newChunk(need))
            return nullptr;
        char *p = m_next;
        m_next += need;
        m_carved++;
        *reinterpret_cast<Chunk **>(p) = m_chunk;
        return p + kHeader;
    }

private:
    bool newChunk(size_t need)
    {
        retire();
        size_t size = m_nextSize;
        if (m_nextSize < kMaxChunk)
            m_nextSize *= 2;
        size_t hdr = roundUp8(sizeof(Chunk));
        if (size < hdr + need)
            size = hdr + need;
        void *mem = malloc(size);
        if (!mem)
            return false;
        m_chunk = new (mem) Chunk;
        m_chunk->live.store(kBias, std::memory_order_relaxed);
        m_chunk->size = size;
        g_liveChunks.fetch_add(1, std::memory_order_relaxed);
        m_next = static_cast<char *>(mem) + hdr;
        m_end = static_cast<char *>(mem) + size;
        m_carved = 0;
        return true;
    }

    // Stops carving from the current chunk: the bias goes, the carved blocks stay counted.
    void retire()
    {
        if (!m_chunk)
            return;
        Chunk *c = m_chunk;
        m_chunk = nullptr;
        m_next = m_end = nullptr;
        releaseChunkRef(c, kBias - m_carved);
    }

    Chunk *m_chunk;
    char *m_next;
    char *m_end;
    long long m_carved;
    size_t m_nextSize;
};

void *_vmJsonNodeAlloc::allocNode(size_t n)
{
    size_t need = roundUp8(n) + kHeader;
    if (t_region)
        return t_region->carve(need);
    char *p = static_cast<char *>(malloc(need));
    if (!p)
        return nullptr;
    *reinterpret_cast<Chunk **>(p) = nullptr;
    return p + kHeader;
}

void _vmJsonNodeAlloc::freeNode(void *p)
{
    if (!p)
        return;
    char *block = static_cast<char *>(p) - kHeader;
    Chunk *c = *reinterpret_cast<Chunk **>(block);
    if (!c) {
        free(block);
        return;
    }
    releaseChunkRef(c, 1);
}

long _vmJsonNodeAlloc::liveChunks() { return g_liveChunks.load(std::memory_order_relaxed); }

_vmJsonRegionScope::_vmJsonRegionScope() : m_region(nullptr), m_prev(t_region)
{
    m_region = new (std::nothrow) _vmJsonRegion;
    // Without a region the nodes simply come from the general heap.
    if (m_region)
        t_region = m_region;
}

_vmJsonRegionScope::~_vmJsonRegionScope()
{
    t_region = m_prev;
    delete m_region;
}

} // namespace velmora
