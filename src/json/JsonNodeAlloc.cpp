#include "json/JsonNodeAlloc.h"

#include "foundation/HugePages.h"
#include "foundation/KeptChunks.h"

#include <mutex>
#include <new>
#include <stdlib.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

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
const size_t kChunkHead = (sizeof(_vmJsonChunk) + 15) & ~(size_t)15;

// Written by every thread that takes or gives back a chunk: on a cache line of its own, so
// that nothing the parsers read all the time shares it.
struct alignas(64) ChunkCount {
    std::atomic<long> n;
};
ChunkCount g_live{{0}};

#if VM_JSON_MAP_CHUNKS
// Freed 4 MB chunks kept for the next parse (KeptChunks.h says how): the first 256 MB stay
// resident, up to 2 GB more are handed back to the kernel lazily once they lie unused.
KeptChunks &bigChunks()
{
    // Its lock and counts are written at every take and keep: lines of their own.
    struct alignas(64) Kept {
        KeptChunks k;
    };
    static Kept kept{{_vmJsonNodeAlloc::chunkSize(_vmJsonNodeAlloc::kClasses), 64, 576}};
    return kept.k;
}

struct CachedChunk {
    CachedChunk *next;
};

std::mutex g_cacheLock;

// Freed smaller chunks (the first ones of every parse, from 4 KB to 1 MB), kept per class
// under the same lock: without them every parse of a small document would take them from the
// general heap again, which for these alignments means fresh mappings and page faults. At
// most kSmallCacheMax of each class are kept (about 21 MB in all), enough for that many
// parses at once.
const unsigned kSmallCacheMax = 16;
CachedChunk *g_smallHead[_vmJsonNodeAlloc::kClasses] = {};
unsigned g_smallCount[_vmJsonNodeAlloc::kClasses] = {};

void *takeSharedSmallChunk(unsigned cls)
{
    std::lock_guard<std::mutex> lk(g_cacheLock);
    CachedChunk *c = g_smallHead[cls - 1];
    if (c) {
        g_smallHead[cls - 1] = c->next;
        g_smallCount[cls - 1]--;
    }
    return c;
}

bool cacheSharedSmallChunk(void *mem, unsigned cls)
{
    std::lock_guard<std::mutex> lk(g_cacheLock);
    if (g_smallCount[cls - 1] >= kSmallCacheMax)
        return false;
    CachedChunk *c = static_cast<CachedChunk *>(mem);
    c->next = g_smallHead[cls - 1];
    g_smallHead[cls - 1] = c;
    g_smallCount[cls - 1]++;
    return true;
}

// Each thread keeps the smaller chunks it freed last, one of each size, and its next parse
// takes them first. Parse after parse on one thread then writes the same memory: no lock,
// no line that other threads write (the shared list's links are kept in the chunks
// themselves, so taking from it reads a line another core wrote last), and the pages are
// the ones this thread wrote last. Several threads parsing at once otherwise trade their
// chunks through the shared list at every parse. At most
// kThreadSlotsMax threads keep chunks this way (about 1.3 MB each); the others, and a
// thread past its exit, use the shared list alone. A thread's chunks go to the shared list
// when it exits.
//
// The same for the 4 MB chunk: a thread keeps the one it freed last, and its next large parse
// takes it before the shared store. Taken from the store, nearly every such chunk is one that
// another thread freed last (with eight threads parsing, 93 of 100 takes), so the parse
// writes lines that another core holds dirty or wrote back last. The chunk kept this way
// stays resident like the store's first chunks: at most kThreadSlotsMax of them (64 MB).
const unsigned kThreadSlotsMax = 16;
std::atomic<unsigned> g_slotThreads(0);

struct ThreadChunks {
    void *slot[_vmJsonNodeAlloc::kClasses];  // by class - 1; the last one a 4 MB chunk
    bool enrolled;
    bool refused;
    ~ThreadChunks();
};

thread_local ThreadChunks t_chunks = {};
// Set once t_chunks is gone: frees later in the thread's exit go to the shared list.
thread_local bool t_chunksGone = false;

ThreadChunks::~ThreadChunks()
{
    for (unsigned i = 0; i + 1 < _vmJsonNodeAlloc::kClasses; i++)
        if (slot[i] && !cacheSharedSmallChunk(slot[i], i + 1))
            free(slot[i]);
    void *big = slot[_vmJsonNodeAlloc::kClasses - 1];
    if (big && !bigChunks().keep(big))
        munmap(big, _vmJsonNodeAlloc::chunkSize(_vmJsonNodeAlloc::kClasses));
    if (enrolled)
        g_slotThreads.fetch_sub(1, std::memory_order_relaxed);
    t_chunksGone = true;
}

// This thread's slots, null when it keeps none.
ThreadChunks *threadChunks()
{
    if (t_chunksGone)
        return nullptr;
    ThreadChunks &t = t_chunks;
    if (t.enrolled)
        return &t;
    if (t.refused)
        return nullptr;
    unsigned n = g_slotThreads.load(std::memory_order_relaxed);
    while (n < kThreadSlotsMax)
        if (g_slotThreads.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
            t.enrolled = true;
            return &t;
        }
    t.refused = true;
    return nullptr;
}

// The chunk of class cls this thread kept, taken out of its slot; null when none.
void *takeOwnChunk(unsigned cls)
{
    ThreadChunks *t = threadChunks();
    void *mem = t ? t->slot[cls - 1] : nullptr;
    if (mem)
        t->slot[cls - 1] = nullptr;
    return mem;
}

// Keeps mem in this thread's slot of class cls; false when the thread keeps none or the
// slot is taken.
bool keepOwnChunk(void *mem, unsigned cls)
{
    ThreadChunks *t = threadChunks();
    if (!t || t->slot[cls - 1])
        return false;
    t->slot[cls - 1] = mem;
    return true;
}

void *takeSmallChunk(unsigned cls)
{
    void *mem = takeOwnChunk(cls);
    return mem ? mem : takeSharedSmallChunk(cls);
}

void *takeBigChunk()
{
    void *mem = takeOwnChunk(_vmJsonNodeAlloc::kClasses);
    return mem ? mem : bigChunks().take();
}

bool keepBigChunk(void *mem) { return keepOwnChunk(mem, _vmJsonNodeAlloc::kClasses) || bigChunks().keep(mem); }

bool cacheSmallChunk(void *mem, unsigned cls) { return keepOwnChunk(mem, cls) || cacheSharedSmallChunk(mem, cls); }
#endif

} // namespace

void *_vmJsonNodeAlloc::allocHeap(size_t n) { return malloc(n ? n : 1); }

void _vmJsonNodeAlloc::freeBlock(void *p, unsigned cls)
{
    if (!p)
        return;
    if (cls == 0)
        free(p);
    else
        releaseChunk(chunkOf(p, cls), 1);
}

void _vmJsonNodeAlloc::releaseChunk(_vmJsonChunk *c, long long n)
{
    if (c->live.fetch_sub(n, std::memory_order_acq_rel) != n)
        return;
    bool mapped = c->mapped;
    unsigned cls = c->cls;
    c->~_vmJsonChunk();
#if VM_JSON_MAP_CHUNKS
    if (mapped) {
        if (!keepBigChunk(c))
            munmap(c, chunkSize(kClasses));
        g_live.n.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    if (cls >= 1 && cls < kClasses && cacheSmallChunk(c, cls)) {
        g_live.n.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
#endif
    (void)mapped;
    (void)cls;
    free(c);
    g_live.n.fetch_sub(1, std::memory_order_relaxed);
}

long _vmJsonNodeAlloc::liveChunks() { return g_live.n.load(std::memory_order_relaxed); }

long _vmJsonNodeAlloc::cachedChunks()
{
#if VM_JSON_MAP_CHUNKS
    return (long)bigChunks().count();
#else
    return 0;
#endif
}

long _vmJsonNodeAlloc::cachedChunksMax()
{
#if VM_JSON_MAP_CHUNKS
    return (long)bigChunks().capacity();
#else
    return 0;
#endif
}

bool _vmJsonRegion::newChunk(size_t need)
{
    retire();
    unsigned cls = m_nextCls;
    while (cls < _vmJsonNodeAlloc::kClasses && _vmJsonNodeAlloc::chunkSize(cls) < kChunkHead + need)
        cls++;
    size_t size = _vmJsonNodeAlloc::chunkSize(cls);
    if (size < kChunkHead + need)
        return false;  // larger than the largest chunk: the caller uses the general heap
    if (m_nextCls < _vmJsonNodeAlloc::kClasses)
        m_nextCls++;
    void *mem = nullptr;
    bool mapped = false;
#if VM_JSON_MAP_CHUNKS
    if (cls == _vmJsonNodeAlloc::kClasses) {
        mem = takeBigChunk();
        mapped = mem != nullptr;
    }
    if (cls == _vmJsonNodeAlloc::kClasses && !mem) {
        // Map twice the size and keep the aligned middle.
        void *m = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            uintptr_t a = reinterpret_cast<uintptr_t>(m);
            uintptr_t b = (a + size - 1) & ~(uintptr_t)(size - 1);
            if (b > a)
                munmap(m, b - a);
            if (a + size > b)
                munmap(reinterpret_cast<void *>(b + size), a + size - b);
            mem = reinterpret_cast<void *>(b);
            mapped = true;
            // The nodes fill the chunk from its start at once: its pages are made present in one
            // call rather than by a page fault each (HugePages.h). No huge pages: on memory
            // idle for a while (a program's first large parse) they cost more than they save.
            prefaultForWrite(mem, size);
        }
    }
    if (cls < _vmJsonNodeAlloc::kClasses)
        mem = takeSmallChunk(cls);
#endif
    if (!mem)
        mem = aligned_alloc(size, size);
    if (!mem)
        return false;
    m_chunk = new (mem) _vmJsonChunk;
    m_chunk->live.store(kBias, std::memory_order_relaxed);
    m_chunk->owner = nullptr;
    m_chunk->mapped = mapped;
    m_chunk->cls = (unsigned char)cls;
    g_live.n.fetch_add(1, std::memory_order_relaxed);
    m_next = static_cast<char *>(mem) + kChunkHead;
    m_end = static_cast<char *>(mem) + size;
    m_carved = 0;
    m_cls = cls;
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
    m_cls = 0;
    if (m_arena && m_arena->add(c, m_owner)) {
        _vmJsonNodeAlloc::releaseChunk(c, kBias - m_carved - 1);
        return;
    }
    if (m_arena)
        m_arena->ok = false;
    _vmJsonNodeAlloc::releaseChunk(c, kBias - m_carved);
}

namespace {

// Room for one more entry in a realloc'd pointer array (capacity doubling from `first`).
template <class T>
bool roomForOne(T **&items, uint32_t count, uint32_t &cap, uint32_t first)
{
    if (count < cap)
        return true;
    uint32_t ncap = cap ? cap * 2 : first;
    void *p = ncap > cap ? realloc(items, (size_t)ncap * sizeof(*items)) : nullptr;
    if (!p)
        return false;
    items = static_cast<T **>(p);
    cap = ncap;
    return true;
}

} // namespace

bool _vmJsonArena::add(_vmJsonChunk *c, const void *owner)
{
    if (!roomForOne(chunks, count, cap, 16))
        return false;
    c->owner = owner;
    chunks[count++] = c;
    return true;
}

bool _vmJsonArena::addHeap(void *p)
{
    if (!roomForOne(heap, nheap, heapCap, 4))
        return false;
    heap[nheap++] = p;
    return true;
}

void _vmJsonArena::release()
{
    for (uint32_t i = 0; i < count; i++) {
        chunks[i]->owner = nullptr;
        _vmJsonNodeAlloc::releaseChunk(chunks[i], 1);
    }
    free(chunks);
    free(heap);
    init();
}

void _vmJsonArena::drop()
{
    for (uint32_t i = 0; i < count; i++) {
        _vmJsonChunk *c = chunks[i];
        c->owner = nullptr;
        // Nothing else holds a block of the chunk any more: the count is taken whole.
        _vmJsonNodeAlloc::releaseChunk(c, c->live.load(std::memory_order_acquire));
    }
    for (uint32_t i = 0; i < nheap; i++)
        _vmJsonNodeAlloc::freeBlock(heap[i], 0);
    free(chunks);
    free(heap);
    init();
}

} // namespace velmora
