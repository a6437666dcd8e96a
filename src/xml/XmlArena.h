// XmlArena: block allocation of the XML tree's small objects (nodes, content buffers,
// attribute sets).
//
// A parse creates millions of small objects in one pass and a document is usually freed as a
// whole, so the reader takes them from large blocks ("chunks") in creation order instead of
// one heap allocation each: allocation is a pointer bump, the objects of one document lie
// together in memory (the emitter and the free walk read them in order), and freeing an
// object is one atomic decrement.
//
// Every object allocated here carries an 8-byte prefix in front of it: the chunk it lies in,
// or null for an object that came from the ordinary heap (heapAlloc). release() reads the
// prefix, so objects of both kinds are freed the same way, from any thread, in any order. A
// chunk is returned to the heap when the arena that filled it has let go of it and its last
// object has been released; the objects of one chunk all belong to the one parse that made
// them, so a chunk outlives its document only while a detached part of that document lives.
//
// An XmlArena object is used by one thread (the parser's). Chunks grow from a size suited to
// the input up to 32 KiB (an object larger than that gets a chunk of its own). Chunks that
// small come from the heap's free lists rather than from fresh mappings: the memory a freed
// document gave back serves the next parse without new page faults, each of which has the
// kernel clear a page first. An input of 8 MiB and more builds a tree of hundreds of MiB,
// which the heap would return to the kernel on freeing anyway: its chunks are 2 MiB mappings
// of their own, made present in one call when mapped (no page fault per page while
// parsing). When their last object goes they are kept for the next large parse, on whatever
// thread it runs (a process-wide cache of bounded size, see XmlArena.cpp), else unmapped.
// Allocation failure returns null.
#pragma once

#include <stddef.h>

namespace velmora {

class XmlArena {
public:
    // expectedBytes: a hint for the first chunk's size (the parser passes its input length).
    explicit XmlArena(size_t expectedBytes);
    ~XmlArena();

    // n bytes, 8-byte aligned, from the current chunk (a new chunk when it is full); null on
    // failure.
    void *alloc(size_t n)
    {
        size_t need = 8 + ((n + 7) & ~(size_t)7);
        if ((size_t)(m_end - m_next) < need)
            return allocSlow(need);
        char *p = m_next;
        m_next += need;
        ++m_allocated;
        *reinterpret_cast<void **>(p) = m_chunk;
        return p + 8;
    }

    // n bytes from the ordinary heap with the same prefix; null on failure.
    static void *heapAlloc(size_t n);
    // Whether an object of alloc or heapAlloc lies in a chunk (false for heap objects).
    static bool inArena(const void *p)
    {
        return *reinterpret_cast<void *const *>(static_cast<const char *>(p) - 8) != nullptr;
    }
    // Frees an object from alloc or heapAlloc; nothing for null.
    static void release(void *p);

    // Freeing a parsed document as a whole. The arena lists every chunk it fills, and the
    // list holds one count on each of them, so that no listed chunk is freed (or reused by
    // another parse) while the list exists, even when all of its objects die during the
    // parse. The reader hands the list to the document (takeChunkList: an array of count
    // entries to free with free(), or false when the list could not be kept). Whoever holds
    // the list ends with exactly one of: dropChunkRefs (the list's counts go; the chunks live
    // on while their objects do), or, when every object still alive in the chunks belongs to
    // the document and those that hold heap memory have been deleted, releaseWholeChunks,
    // which frees each chunk at once, whatever its count, without visiting its objects.
    bool takeChunkList(void **&list, size_t &count);
    static void dropChunkRefs(void *const *list, size_t count);
    static void releaseWholeChunks(void *const *list, size_t count);
    // Applies this thread's releases still pending in an open ReleaseBatch (the batch stays
    // open).
    static void settleReleases();

    // Freed 2 MiB chunks kept for reuse, and their bound (0 when nothing is kept, as under
    // AddressSanitizer).
    static long keptChunks();
    static long keptChunksMax();
    // Returns every kept chunk to the kernel (for measurements that must not reuse them).
    static void dropKeptChunks();

    // While a ReleaseBatch lives, this thread's releases of arena objects are counted per run
    // of objects from the same chunk and settled with one atomic update per run (when the run
    // ends and when the outermost batch ends) instead of one per object. Freeing a whole tree
    // releases its objects in runs of hundreds. A chunk is returned to the heap no earlier than
    // before, only possibly later (at the end of the batch). Batches nest.
    class ReleaseBatch {
    public:
        ReleaseBatch();
        ~ReleaseBatch();
        ReleaseBatch(const ReleaseBatch &) = delete;
        ReleaseBatch &operator=(const ReleaseBatch &) = delete;
    };

private:
    void *allocSlow(size_t need);
    bool newChunk(size_t need);
    void retireChunk();

    void *m_chunk;      // current chunk (its header)
    char *m_next;       // next free byte
    char *m_end;        // end of the current chunk
    long m_allocated;   // objects handed out from the current chunk
    size_t m_nextSize;  // size of the next chunk
    size_t m_maxSize;   // the size chunks grow to
    void **m_chunks;    // every chunk filled so far (heap array), null once given away
    size_t m_numChunks;
    size_t m_chunksCap;
    bool m_listFailed;  // a chunk could not be listed (the list was dropped), or it was given away

    XmlArena(const XmlArena &) = delete;
    XmlArena &operator=(const XmlArena &) = delete;
};

} // namespace velmora
