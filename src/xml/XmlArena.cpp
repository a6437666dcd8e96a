// XmlArena: chunked allocation with per-chunk live counts.
#include "xml/XmlArena.h"

#include "foundation/HugePages.h"
#include "foundation/KeptChunks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// Under AddressSanitizer freed chunks are not kept: every chunk goes back at once, so the
// leak checker and the use-after-unmap faults see what the tree's objects did.
#if defined(__SANITIZE_ADDRESS__)
#define VM_XML_KEEP_CHUNKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_XML_KEEP_CHUNKS 0
#endif
#endif
#if !defined(VM_XML_KEEP_CHUNKS)
#define VM_XML_KEEP_CHUNKS 1
#endif

namespace velmora {

namespace {

// While its arena fills a chunk, the chunk's count holds this bias, so releases of objects
// made so far can never bring it to 0. Retiring the chunk replaces the bias by the number of
// objects handed out.
const long kHold = 1L << 40;
const size_t kMinChunk = 1024;
// Below the heap's mapping threshold (128 KiB) and its trimming trigger (64 KiB), see XmlArena.h.
const size_t kMaxChunk = 32u << 10;
// A large input: its tree takes hundreds of MiB, which the heap would hand back to the kernel
// when the document is freed anyway, so its chunks are mappings of their own.
const size_t kHugeChunk = (size_t)2 << 20;
const size_t kLargeInput = (size_t)8 << 20;
const size_t kPrefix = 8;

struct ArenaChunk {
    std::atomic<long> live;
    size_t size;
    bool mapped;  // a mapping of its own (freeChunkMemory unmaps it)
};

const size_t kHeader = (sizeof(ArenaChunk) + 15) & ~(size_t)15;

// Freed 2 MiB chunks kept for the next large parse (KeptChunks.h says how). A fresh mapping
// costs the kernel's allocation and clearing of its pages: more than the parse itself. The
// first 256 MiB stay resident; past them up to a quarter of the machine's memory (at least 2 GiB, at most 8 GiB) is kept and
// handed back lazily once it lies unused, so that several threads each parsing a large
// document in turn find their trees' memory again instead of faulting it in anew.
unsigned keptChunkLimit()
{
    const unsigned kLeast = 1152, kMost = 4096;
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kLeast;
    unsigned long long quarter = (unsigned long long)pages * (unsigned long long)pageSize / 4 / kHugeChunk;
    if (quarter < kLeast)
        return kLeast;
    return quarter > kMost ? kMost : (unsigned)quarter;
}

KeptChunks &keptChunkStore()
{
    static KeptChunks kept(kHugeChunk, 128, keptChunkLimit());
    return kept;
}

void dropChunk(ArenaChunk *c, long delta)
{
    if (c->live.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) {
        size_t size = c->size;
        bool mapped = c->mapped;
        c->~ArenaChunk();
        if (!mapped) {
            free(c);
            return;
        }
#if VM_XML_KEEP_CHUNKS
        if (size == kHugeChunk && keptChunkStore().keep(c))
            return;
#endif
        munmap(c, size);
    }
}

// This thread's open release batch: the chunk of the current run and the releases not yet
// applied to its count.
struct BatchState {
    ArenaChunk *chunk;
    long pending;
    int depth;
};
thread_local BatchState t_batch = {nullptr, 0, 0};

void settleBatch(BatchState &b)
{
    ArenaChunk *c = b.chunk;
    long n = b.pending;
    b.chunk = nullptr;
    b.pending = 0;
    if (c && n)
        dropChunk(c, -n);
}

} // namespace

XmlArena::ReleaseBatch::ReleaseBatch()
{
    ++t_batch.depth;
}

XmlArena::ReleaseBatch::~ReleaseBatch()
{
    BatchState &b = t_batch;
    if (--b.depth == 0)
        settleBatch(b);
}

XmlArena::XmlArena(size_t expectedBytes)
    : m_chunk(nullptr), m_next(nullptr), m_end(nullptr), m_allocated(0), m_nextSize(kMinChunk),
      m_maxSize(kMaxChunk), m_chunks(nullptr), m_numChunks(0), m_chunksCap(0), m_listFailed(false)
{
    if (expectedBytes >= kLargeInput) {
        m_nextSize = m_maxSize = kHugeChunk;
        return;
    }
    // The tree takes several times the bytes of its text; start near that, within bounds.
    size_t want = expectedBytes > kMaxChunk / 4 ? kMaxChunk : expectedBytes * 4;
    while (m_nextSize < want && m_nextSize < kMaxChunk)
        m_nextSize *= 2;
}

XmlArena::~XmlArena()
{
    retireChunk();
    dropChunkRefs(m_chunks, m_numChunks);
    free(m_chunks);
}

bool XmlArena::takeChunkList(void **&list, size_t &count)
{
    list = nullptr;
    count = 0;
    if (m_listFailed)
        return false;
    list = m_chunks;
    count = m_numChunks;
    m_chunks = nullptr;
    m_numChunks = m_chunksCap = 0;
    m_listFailed = true;  // chunks filled from now on are not in the list given away
    return true;
}

void XmlArena::dropChunkRefs(void *const *list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        dropChunk(static_cast<ArenaChunk *>(list[i]), -1);
}

void XmlArena::settleReleases()
{
    settleBatch(t_batch);
}

void XmlArena::releaseWholeChunks(void *const *list, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        ArenaChunk *c = static_cast<ArenaChunk *>(list[i]);
        dropChunk(c, -c->live.load(std::memory_order_acquire));
    }
}

void XmlArena::retireChunk()
{
    if (!m_chunk)
        return;
    ArenaChunk *c = static_cast<ArenaChunk *>(m_chunk);
    m_chunk = nullptr;
    m_next = m_end = nullptr;
    long allocated = m_allocated;
    m_allocated = 0;
    dropChunk(c, allocated - kHold);
}

// A chunk of 2 MiB and more (the chunks of a large input, or one made for one large object)
// is a mapping of its own, aligned to 2 MiB and made present at once. Smaller chunks come
// from the heap.
static void *allocChunkMemory(size_t size, bool &mapped)
{
    mapped = false;
    if (size < kHugeChunk)
        return malloc(size);
    size = (size + kHugeChunk - 1) & ~(kHugeChunk - 1);
#if VM_XML_KEEP_CHUNKS
    if (size == kHugeChunk) {
        void *kept = keptChunkStore().take();
        if (kept) {
            mapped = true;
            return kept;
        }
    }
#endif
    size_t span = size + kHugeChunk;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kHugeChunk - 1) & ~(uintptr_t)(kHugeChunk - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (start + span > aligned + size)
        munmap(reinterpret_cast<void *>(aligned + size), start + span - (aligned + size));
    void *mem = reinterpret_cast<void *>(aligned);
    // The tree fills the chunk from its start at once: its pages are made present in one call
    // rather than by a page fault each (HugePages.h). No huge pages: on memory idle for a
    // while (a program's first large parse) they cost more than they save.
    prefaultForWrite(mem, size);
    mapped = true;
    return mem;
}

bool XmlArena::newChunk(size_t need)
{
    size_t size = m_nextSize;
    while (size < need + kHeader)
        size *= 2;
    if (size >= kHugeChunk)
        size = (size + kHugeChunk - 1) & ~(kHugeChunk - 1);
    bool mapped = false;
    void *mem = allocChunkMemory(size, mapped);
    if (!mem)
        return false;
    if (!m_listFailed && m_numChunks == m_chunksCap) {
        size_t cap = m_chunksCap ? m_chunksCap * 2 : 16;
        void *grown = realloc(m_chunks, cap * sizeof(void *));
        if (grown) {
            m_chunks = static_cast<void **>(grown);
            m_chunksCap = cap;
        } else {
            // No whole free for this parse: the listed chunks are counted by their objects
            // alone from here on.
            m_listFailed = true;
            dropChunkRefs(m_chunks, m_numChunks);
            free(m_chunks);
            m_chunks = nullptr;
            m_numChunks = m_chunksCap = 0;
        }
    }
    retireChunk();
    ArenaChunk *c = new (mem) ArenaChunk;
    c->live.store(m_listFailed ? kHold : kHold + 1, std::memory_order_relaxed);
    c->size = size;
    c->mapped = mapped;
    m_chunk = c;
    if (!m_listFailed)
        m_chunks[m_numChunks++] = c;
    m_next = static_cast<char *>(mem) + kHeader;
    m_end = static_cast<char *>(mem) + size;
    if (m_nextSize < m_maxSize)
        m_nextSize *= 2;
    return true;
}

void *XmlArena::allocSlow(size_t need)
{
    if (!newChunk(need))
        return nullptr;
    char *p = m_next;
    m_next += need;
    ++m_allocated;
    *reinterpret_cast<void **>(p) = m_chunk;
    return p + kPrefix;
}

long XmlArena::keptChunks()
{
    return (long)keptChunkStore().count();
}

long XmlArena::keptChunksMax()
{
    return VM_XML_KEEP_CHUNKS ? (long)keptChunkStore().capacity() : 0;
}

void XmlArena::dropKeptChunks()
{
    while (void *mem = keptChunkStore().take())
        munmap(mem, kHugeChunk);
}

void *XmlArena::heapAlloc(size_t n)
{
    char *p = static_cast<char *>(malloc(kPrefix + n));
    if (!p)
        return nullptr;
    *reinterpret_cast<void **>(p) = nullptr;
    return p + kPrefix;
}

void XmlArena::release(void *p)
{
    if (!p)
        return;
    char *base = static_cast<char *>(p) - kPrefix;
    void *chunk = *reinterpret_cast<void **>(base);
    if (!chunk) {
        free(base);
        return;
    }
    ArenaChunk *c = static_cast<ArenaChunk *>(chunk);
    BatchState &b = t_batch;
    if (b.depth > 0) {
        if (c != b.chunk) {
            settleBatch(b);
            b.chunk = c;
        }
        ++b.pending;
        return;
    }
    dropChunk(c, -1);
}

} // namespace velmora
