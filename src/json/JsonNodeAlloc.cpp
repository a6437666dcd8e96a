#include "json/JsonNodeAlloc.h"

#include <new>
#include <stdint.h>
#include <stdlib.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

// Under AddressSanitizer every chunk comes from malloc, so that the leak checker sees the
// heap blocks that nodes point to.
#if defined(__SANITIZE_ADDRESS__)
#define VM_JSON_MAP_CHUNKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_JSON_MAP_CHUNKS 0
#endif
#endif
#if !defined(VM_JSON_MAP_CHUNKS) && defined(__linux__)
#define VM_JSON_MAP_CHUNKS 1
#endif

namespace velmora {

namespace {

// Bias held by a chunk while a region still carves from it (far above any block count).
const long long kBias = 1LL << 40;

std::atomic<long> g_liveChunks(0);

thread_local _vmJsonRegion *t_region = nullptr;

} // namespace

void _vmJsonNodeAlloc::releaseChunk(_vmJsonChunk *c, long long n)
{
    if (c->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
        bool mapped = c->mapped;
        size_t size = c->size;
        c->~_vmJsonChunk();
#if VM_JSON_MAP_CHUNKS
        if (mapped)
            munmap(c, size);
        else
#endif
            free(c);
        (void)size;
        (void)mapped;
        g_liveChunks.fetch_sub(1, std::memory_order_relaxed);
    }
}

bool _vmJsonRegion::newChunk(size_t need)
{
    retire();
    size_t size = m_nextSize;
    if (m_nextSize < kMaxChunk)
        m_nextSize *= 2;
    size_t hdr = (sizeof(_vmJsonChunk) + 7) & ~(size_t)7;
    if (size < hdr + need)
        size = hdr + need;
    void *mem = nullptr;
    bool mapped = false;
#if VM_JSON_MAP_CHUNKS
    // Large chunks come straight from the kernel, aligned to 2 MB and advised for huge pages.
    const size_t kHuge = 2u << 20;
    if (size >= kHuge) {
        size = (size + kHuge - 1) & ~(kHuge - 1);
        void *m = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            uintptr_t a = reinterpret_cast<uintptr_t>(m);
            uintptr_t b = (a + kHuge - 1) & ~(uintptr_t)(kHuge - 1);
            if (b > a)
                munmap(m, b - a);
            if (a + kHuge > b)
                munmap(reinterpret_cast<void *>(b + size), a + kHuge - b);
            mem = reinterpret_cast<void *>(b);
            mapped = true;
#if defined(MADV_HUGEPAGE)
            madvise(mem, size, MADV_HUGEPAGE);
#endif
        }
    }
#endif
    if (!mem)
        mem = malloc(size);
    if (!mem)
        return false;
    m_chunk = new (mem) _vmJsonChunk;
    m_chunk->live.store(kBias, std::memory_order_relaxed);
    m_chunk->size = size;
    m_chunk->mapped = mapped;
    g_liveChunks.fetch_add(1, std::memory_order_relaxed);
    m_next = static_cast<char *>(mem) + hdr;
    m_end = static_cast<char *>(mem) + size;
    m_carved = 0;
    return true;
}

// Stops carving from the current chunk: the bias goes, the carved blocks stay counted.
void _vmJsonRegion::retire()
{
    if (!m_chunk)
        return;
    _vmJsonChunk *c = m_chunk;
    m_chunk = nullptr;
    m_next = m_end = nullptr;
    _vmJsonNodeAlloc::releaseChunk(c, kBias - m_carved);
}

void *_vmJsonNodeAlloc::allocNode(size_t n)
{
    if (t_region)
        return t_region->carve(n);
    size_t need = ((n + 7) & ~(size_t)7) + kHeader;
    char *p = static_cast<char *>(malloc(need));
    if (!p)
        return nullptr;
    *reinterpret_cast<_vmJsonChunk **>(p) = nullptr;
    return p + kHeader;
}

void _vmJsonNodeAlloc::freeNode(void *p)
{
    if (!p)
        return;
    char *block = static_cast<char *>(p) - kHeader;
    _vmJsonChunk *c = *reinterpret_cast<_vmJsonChunk **>(block);
    if (!c) {
        free(block);
        return;
    }
    releaseChunk(c, 1);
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
