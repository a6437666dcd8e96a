// Memory of the JSON tree nodes.
//
// A parse creates millions of small nodes that nearly always die together (when the
// document is reloaded or freed). Allocating each from the general heap costs more than the
// parse itself, so the parser carves its nodes and their member/element arrays from large
// chunks (a "region"):
//
//  - A chunk of S bytes is aligned to S, and S is one of six sizes (4 KB, 16 KB, 64 KB,
//    256 KB, 1 MB, 4 MB, the size class 1 to 6). Whoever holds a block keeps its class (a node
//    in 3 bits of its type byte, an array in its capacity field); class 0 means a block of
//    the general heap. So no block carries a header, and the chunk of a block is its address
//    rounded down to S.
//  - A chunk counts its live blocks. The count starts with a large bias while the region still
//    carves from it, so that early frees never reach zero; when the region moves on (or the
//    parse ends) the bias is taken off again, less the blocks actually carved. The free that
//    brings the count to zero releases the chunk. Counting is atomic, so a block may be freed
//    on any thread.
//  - Blocks inside a chunk are never reused: a chunk's memory comes back only when all of its
//    blocks have died. Chunks grow by four per step within one parse, so a few long-lived
//    nodes of a small document pin at most a small chunk.
//  - 4 MB chunks are mapped from the kernel directly and advised for transparent huge pages
//    (one page fault per 2 MB); under AddressSanitizer every chunk comes from malloc so that
//    the leak checker sees what nodes point to.
//  - A freed 4 MB chunk goes to a per-process cache (one lock, any thread) that the next
//    parse takes from before it maps anything: a fresh mapping costs the kernel's page
//    zeroing on first touch, a cached chunk is already resident. The first 256 MB are kept
//    as they are; up to 2 GB more are kept with their pages handed back lazily (the kernel
//    takes them only when it runs short of memory, else they are reused as they are). Past
//    that a freed chunk is unmapped. A reused chunk holds old bytes (or zeros); the parser
//    writes every field of what it carves. The smaller chunks that start every parse are
//    kept too, up to 16 of each size (about 21 MB in all), so that parsing small documents
//    one after the other does not go to the general heap (and the kernel) every time.
//  - Nodes made one by one by the editing operations come from the general heap.
#pragma once

#include <atomic>
#include <stddef.h>
#include <stdint.h>

namespace velmora {

// The head of a chunk: its live-block count.
struct _vmJsonChunk {
    std::atomic<long long> live;
    bool mapped;        // mapped from the kernel directly, else from malloc
    unsigned char cls;  // the chunk's size class
};

class _vmJsonNodeAlloc {
public:
    static const unsigned kClasses = 6;

    static size_t chunkSize(unsigned cls) { return (size_t)4096 << (2 * (cls - 1)); }
    static _vmJsonChunk *chunkOf(const void *p, unsigned cls)
    {
        return reinterpret_cast<_vmJsonChunk *>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t)(chunkSize(cls) - 1));
    }
    // A block of the general heap (class 0); null when memory runs out.
    static void *allocHeap(size_t n);
    // Frees a block of the given class (null is ignored).
    static void freeBlock(void *p, unsigned cls);
    // Drops n block references of a chunk; the last one frees it.
    static void releaseChunk(_vmJsonChunk *c, long long n);
    // Chunks currently alive, and freed 4 MB chunks kept for reuse and their bound (tests).
    static long liveChunks();
    static long cachedChunks();
    static long cachedChunksMax();
};

// Frees many blocks, counting consecutive blocks of one chunk together (one atomic update
// per run instead of one per block).
class _vmJsonFreeBatch {
public:
    _vmJsonFreeBatch() : m_chunk(nullptr), m_n(0) {}
    ~_vmJsonFreeBatch() { flush(); }
    void freeBlock(void *p, unsigned cls)
    {
        if (!p)
            return;
        if (cls == 0) {
            _vmJsonNodeAlloc::freeBlock(p, 0);
            return;
        }
        _vmJsonChunk *c = _vmJsonNodeAlloc::chunkOf(p, cls);
        if (c != m_chunk) {
            flush();
            m_chunk = c;
        }
        m_n++;
    }
    void flush()
    {
        if (m_chunk)
            _vmJsonNodeAlloc::releaseChunk(m_chunk, m_n);
        m_chunk = nullptr;
        m_n = 0;
    }

private:
    _vmJsonChunk *m_chunk;
    long long m_n;
};

// Bump allocation from chunks of growing size.
class _vmJsonRegion {
public:
    _vmJsonRegion() : m_chunk(nullptr), m_next(nullptr), m_end(nullptr), m_carved(0), m_cls(0), m_nextCls(1) {}
    ~_vmJsonRegion() { retire(); }

    // A block of n bytes (8-aligned) and its class; null when memory runs out or the block
    // would not fit the largest chunk.
    void *carve(size_t n, unsigned &cls)
    {
        size_t need = (n + 7) & ~(size_t)7;
        if ((size_t)(m_end - m_next) < need && !newChunk(need))
            return nullptr;
        char *p = m_next;
        m_next += need;
        // Nodes are written as they are carved, one after the other: have the lines ahead on
        // their way.
        __builtin_prefetch(p + 1024, 1);
        m_carved++;
        cls = m_cls;
        return p;
    }

private:
    bool newChunk(size_t need);
    void retire();

    _vmJsonChunk *m_chunk;
    char *m_next;
    char *m_end;
    long long m_carved;
    unsigned m_cls;
    unsigned m_nextCls;
    _vmJsonRegion(const _vmJsonRegion &) = delete;
    _vmJsonRegion &operator=(const _vmJsonRegion &) = delete;
};

} // namespace velmora
