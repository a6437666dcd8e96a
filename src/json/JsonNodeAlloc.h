// Memory of the JSON tree nodes.
//
// A parse creates millions of small nodes that nearly always die together (when the
// document is reloaded or freed). Allocating each from the general heap costs more than the
// parse itself, so while a parse runs its nodes are carved from large chunks ("regions"):
//
//  - Every node block carries an 8-byte header word in front of it: the chunk it was carved
//    from, or null for a block from the general heap.
//  - A chunk counts its live blocks. The count starts with a large bias while the chunk is
//    the one a parse carves from, so that early frees never reach zero; when the parse moves
//    on (or ends) the bias is taken off again, less the blocks actually carved. The free that
//    brings the count to zero releases the chunk. Counting is atomic, so a node may be freed
//    on any thread.
//  - Blocks inside a chunk are never reused: a chunk's memory comes back only when all of its
//    nodes have died. Chunks grow from 4 KB to 4 MB per parse, so a few long-lived nodes of a
//    small document pin at most a small chunk.
//  - Outside a parse (nodes made one by one by editing operations) the general heap is used.
//
// _vmJsonRegionScope installs a region for the current thread for the span of a scope (the
// parser uses one per call); scopes nest, the inner one wins.
#pragma once

#include <atomic>
#include <stddef.h>

namespace velmora {

// A chunk of a parse region: its live-block count, then the blocks.
struct _vmJsonChunk {
    std::atomic<long long> live;
    size_t size;   // bytes of the whole chunk, header included
    bool mapped;   // mapped from the kernel directly (huge-page sized), else from malloc
};

class _vmJsonNodeAlloc {
public:
    static const size_t kHeader = 8;

    // A block for a node of n bytes (8-aligned); null when memory runs out. Inside a region
    // scope the block is carved from the thread's region.
    static void *allocNode(size_t n);
    // Frees a block obtained from allocNode or a region (null is ignored).
    static void freeNode(void *p);
    // Chunks currently alive (tests).
    static long liveChunks();
    // Drops n block references of a chunk; the last one frees it.
    static void releaseChunk(_vmJsonChunk *c, long long n);
    static _vmJsonChunk *chunkOf(void *p) { return *reinterpret_cast<_vmJsonChunk **>(static_cast<char *>(p) - kHeader); }
};

// Frees many blocks, counting consecutive blocks of one chunk together (one atomic update
// per run instead of one per block).
class _vmJsonFreeBatch {
public:
    _vmJsonFreeBatch() : m_chunk(nullptr), m_n(0) {}
    ~_vmJsonFreeBatch() { flush(); }
    void freeNode(void *p)
    {
        if (!p)
            return;
        _vmJsonChunk *c = _vmJsonNodeAlloc::chunkOf(p);
        if (!c) {
            _vmJsonNodeAlloc::freeNode(p);
            return;
        }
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

// Bump allocation from chunks that grow from 4 KB to 4 MB (chunks from 2 MB on are advised
// to the kernel for transparent huge pages: one page fault per 2 MB).
class _vmJsonRegion {
public:
    _vmJsonRegion() : m_chunk(nullptr), m_next(nullptr), m_end(nullptr), m_carved(0), m_nextSize(kFirstChunk) {}
    ~_vmJsonRegion() { retire(); }

    // A block of n bytes (8-aligned) with its header; null when memory runs out.
    void *carve(size_t n)
    {
        size_t need = ((n + 7) & ~(size_t)7) + _vmJsonNodeAlloc::kHeader;
        if ((size_t)(m_end - m_next) < need && !newChunk(need))
            return nullptr;
        char *p = m_next;
        m_next += need;
        m_carved++;
        *reinterpret_cast<_vmJsonChunk **>(p) = m_chunk;
        return p + _vmJsonNodeAlloc::kHeader;
    }

private:
    static const size_t kFirstChunk = 4096;
    static const size_t kMaxChunk = 4u << 20;
    bool newChunk(size_t need);
    void retire();

    _vmJsonChunk *m_chunk;
    char *m_next;
    char *m_end;
    long long m_carved;
    size_t m_nextSize;
    _vmJsonRegion(const _vmJsonRegion &) = delete;
    _vmJsonRegion &operator=(const _vmJsonRegion &) = delete;
};

class _vmJsonRegionScope {
public:
    _vmJsonRegionScope();
    ~_vmJsonRegionScope();
    // The region of this scope; null when it could not be made (the general heap is used).
    _vmJsonRegion *region() const { return m_region; }

private:
    _vmJsonRegion *m_region;
    _vmJsonRegion *m_prev;
    _vmJsonRegionScope(const _vmJsonRegionScope &) = delete;
    _vmJsonRegionScope &operator=(const _vmJsonRegionScope &) = delete;
};

} // namespace velmora
