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
//    nodes have died. Chunks grow from 4 KB to 1 MB per parse, so a few long-lived nodes of a
//    small document pin at most a small chunk.
//  - Outside a parse (nodes made one by one by editing operations) the general heap is used.
//
// _vmJsonRegionScope installs a region for the current thread for the span of a scope (the
// parser uses one per call); scopes nest, the inner one wins.
#pragma once

#include <stddef.h>

namespace velmora {

class _vmJsonRegion;

class _vmJsonNodeAlloc {
public:
    // A block for a node of n bytes (8-aligned); null when memory runs out.
    static void *allocNode(size_t n);
    // Frees a block obtained from allocNode (null is ignored).
    static void freeNode(void *p);
    // Chunks currently alive (tests).
    static long liveChunks();
};

class _vmJsonRegionScope {
public:
    _vmJsonRegionScope();
    ~_vmJsonRegionScope();

private:
    _vmJsonRegion *m_region;
    _vmJsonRegion *m_prev;
    _vmJsonRegionScope(const _vmJsonRegionScope &) = delete;
    _vmJsonRegionScope &operator=(const _vmJsonRegionScope &) = delete;
};

} // namespace velmora
