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
//    nodes of a small document pin at most a small chunk. A whole-document parse starts at
//    the chunk its text calls for (about four bytes of nodes per byte of text): a 1 MB text's
//    nodes go to one 4 MB chunk rather than to six chunks of growing size.
//  - 4 MB chunks are mapped from the kernel directly and made present in one call (no page
//    fault per page while parsing); under AddressSanitizer every chunk comes from malloc so that
//    the leak checker sees what nodes point to.
//  - A freed 4 MB chunk goes to a per-process cache (one lock, any thread) that the next
//    parse takes from before it maps anything: a fresh mapping costs the kernel's page
//    zeroing on first touch, a cached chunk is already resident. The first 256 MB are kept
//    as they are; up to 2 GB more are kept, their pages handed back lazily once they have
//    lain unused for a second (the kernel takes them only when it runs short of memory, else
//    they are reused as they are). Past that a freed chunk is unmapped. A reused chunk holds
//    old bytes (or zeros); the parser writes every field of what it carves. The smaller
//    chunks that start every parse are kept too, up to 16 of each size (about 21 MB in all),
//    so that parsing small documents one after the other does not go to the general heap
//    (and the kernel) every time.
//    Before that shared list, a thread keeps the smaller chunks it freed last (one of each
//    size, for at most 16 threads at a time), so that a thread parsing again and again
//    reuses its own memory without the lock and without the lines other cores wrote. The
//    same for the 4 MB chunks: such a thread keeps the one it freed last (outside the store's
//    bounds, resident, 64 MB at most) and its next large parse takes it first.
//  - Nodes made one by one by the editing operations come from the general heap.
//  - A whole-document parse leaves its chunks to the document (an arena): the document holds
//    one more reference on each and is recorded as the chunk's owner. While the tree is as
//    the parse left it (no edit, no weak-reference cell on a carved node), freeing it is
//    dropping those chunks, without visiting the nodes in them; the first edit gives the
//    references back, and from then on the nodes are freed one by one as before.
//  - Objects a large parse deferred (JsonDoc.h) are built later from a region the document
//    keeps for them; while the arena is held, that region's chunks join it as well, so the
//    tree is still dropped whole however much of it was built.
#pragma once

#include <atomic>
#include <stddef.h>
#include <stdint.h>

namespace velmora {

// The head of a chunk: its live-block count and its owner.
struct _vmJsonChunk {
    std::atomic<long long> live;
    const void *owner;  // the document holding the chunk as its arena, else null
    bool mapped;        // mapped from the kernel directly, else from malloc
    unsigned char cls;  // the chunk's size class
};

// The chunks a document holds for the nodes of its last whole parse (one reference each).
// `ok` goes false when a chunk could not be recorded or the parse put a node or list
// outside the region: the chunks recorded are then only held, never dropped unvisited.
struct _vmJsonArena {
    _vmJsonChunk **chunks;
    uint32_t count;
    uint32_t cap;
    bool ok;
    // Blocks of the general heap that carved nodes hold (lists too long for a chunk): freed
    // by drop, left to their nodes by release.
    void **heap;
    uint32_t nheap;
    uint32_t heapCap;

    void init()
    {
        chunks = nullptr;
        count = 0;
        cap = 0;
        ok = true;
        heap = nullptr;
        nheap = 0;
        heapCap = 0;
    }
    // True while the chunks may be dropped without visiting their nodes.
    bool droppable() const { return ok && count != 0; }
    // Records a chunk (its owner set, the caller keeps one reference for it); false when
    // memory runs out.
    bool add(_vmJsonChunk *c, const void *owner);
    // Records a heap block of a carved node; false when memory runs out.
    bool addHeap(void *p);
    // Gives the references back: chunks whose blocks have all died go.
    void release();
    // Frees every chunk outright, whatever blocks it still counts: only when all of them
    // belong to a tree that dies now.
    void drop();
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
    _vmJsonFreeBatch() : m_chunk(nullptr), m_n(0), m_skipOwner(nullptr) {}
    // While set, the free walk passes over blocks of chunks with that owner (they are
    // dropped whole afterwards).
    void skipChunksOf(const void *owner) { m_skipOwner = owner; }
    bool skips(const void *p, unsigned cls) const
    {
        return m_skipOwner && cls != 0 && _vmJsonNodeAlloc::chunkOf(p, cls)->owner == m_skipOwner;
    }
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
    const void *m_skipOwner;
};

// Bump allocation from chunks of growing size.
class _vmJsonRegion {
public:
    _vmJsonRegion()
        : m_chunk(nullptr), m_next(nullptr), m_end(nullptr), m_carved(0), m_cls(0), m_nextCls(1), m_arena(nullptr),
          m_owner(nullptr)
    {
    }
    ~_vmJsonRegion() { retire(); }

    // Every chunk the region is done with goes to the arena (with one reference kept for it)
    // under that owner.
    void keepChunksIn(_vmJsonArena *arena, const void *owner)
    {
        m_arena = arena;
        m_owner = owner;
    }
    // Something of the parse went to the general heap instead: the arena's chunks can no
    // longer be dropped unvisited.
    void spilled()
    {
        if (m_arena)
            m_arena->ok = false;
    }
    // A carved node's list went to the general heap (too long for a chunk).
    void heapBlock(void *p)
    {
        if (m_arena && !m_arena->addHeap(p))
            m_arena->ok = false;
    }
    // A parse expecting about `bytes` of nodes starts with the smallest chunk that holds them
    // (at most the largest size) instead of working up from the smallest: fewer chunks per
    // parse, and a large document's nodes all in the largest chunks.
    // Before the first carve only.
    void expect(size_t bytes)
    {
        while (m_nextCls < _vmJsonNodeAlloc::kClasses && _vmJsonNodeAlloc::chunkSize(m_nextCls) < bytes)
            m_nextCls++;
    }
    // Stops carving (the current chunk goes to the arena, if any).
    void finish() { retire(); }
    // Stops carving and starts over as a new region: small chunks first, no arena.
    void reset()
    {
        retire();
        m_nextCls = 1;
        m_arena = nullptr;
        m_owner = nullptr;
    }

    // A block of n bytes (8-aligned) and its class; null when memory runs out or the block
    // would not fit the largest chunk.
    void *carve(size_t n, unsigned &cls) { return carveBlocks(n, 1, cls); }
    // The same, the block counting as `blocks` blocks (each freed on its own).
    void *carveBlocks(size_t n, unsigned blocks, unsigned &cls)
    {
        size_t need = (n + 7) & ~(size_t)7;
        // room < need, also taken for need 0: past it there is room for at least one byte,
        // so a chunk is in use (m_next is not null).
        if ((size_t)(m_end - m_next) <= need - 1 && !newChunk(need))
            return nullptr;
        cls = m_cls;
        return bump(m_next, m_carved, need, blocks);
    }

    // The carving state lent to a reading loop, which keeps it in registers rather than
    // loading and storing the region's fields for every node: the loop carves from its copy
    // (carveLent, the same blocks as carveBlocks; a member and its value are one block of
    // twice the size counted as two, and a block carved but left unused is uncounted by
    // taking one off the copy's count) and gives it back (takeBack) before anything else uses
    // the region.
    struct Lent {
        char *next;
        char *end;
        long long carved;
        unsigned cls;
    };
    Lent lend() const { return Lent{m_next, m_end, m_carved, m_cls}; }
    void takeBack(const Lent &l)
    {
        m_next = l.next;
        m_carved = l.carved;
    }
    void *carveLent(Lent &l, size_t n, unsigned blocks, unsigned &cls)
    {
        size_t need = (n + 7) & ~(size_t)7;
        if ((size_t)(l.end - l.next) <= need - 1) {
            // A new chunk (or none): through the region itself.
            takeBack(l);
            void *p = carveBlocks(n, blocks, cls);
            l = lend();
            return p;
        }
        cls = l.cls;
        return bump(l.next, l.carved, need, blocks);
    }

private:
    // The block at next, which has room for `need` bytes (so a chunk is in use and next is
    // not null), counted as `blocks` blocks.
    static char *bump(char *&next, long long &carved, size_t need, unsigned blocks)
    {
        char *p = next;
        if (!p)
            __builtin_unreachable();
        next += need;
        // Nodes are written as they are carved, one after the other: have the lines ahead on
        // their way.
        __builtin_prefetch(p + 1024, 1);
        carved += blocks;
        return p;
    }
    bool newChunk(size_t need);
    void retire();

    _vmJsonChunk *m_chunk;
    char *m_next;
    char *m_end;
    long long m_carved;
    unsigned m_cls;
    unsigned m_nextCls;
    _vmJsonArena *m_arena;
    const void *m_owner;
    _vmJsonRegion(const _vmJsonRegion &) = delete;
    _vmJsonRegion &operator=(const _vmJsonRegion &) = delete;
};

} // namespace velmora
