// A process-wide store of freed memory chunks of one size, kept for the next user so that a
// new large document does not pay the kernel again for fresh pages (a page fault per page or
// huge page, the kernel's clearing of it and, when memory is fragmented, compaction to build
// a huge page). The parsers' arenas keep their big chunks here.
//
// The last chunk kept is the first taken again. The first `hot` chunks kept stay resident as
// they are. Chunks past them stay resident too while they are in use from one burst to the
// next; one that has lain unused for more than a second is handed back to the kernel lazily
// (MADV_FREE): its pages stay mapped and are reused as they are unless the system runs short
// of memory and takes them. That check is made whenever a chunk is kept or taken, so a burst
// of large documents pins nothing the system needs for long, and parsing them one burst after
// another does not pay for handing the pages back and taking them again every time. Past
// `max` chunks a freed chunk is not kept (the caller unmaps it).
//
// The store lists its chunks in an array of its own and never writes into a kept chunk: a
// write would mark a lazily freed page dirty again, and the kernel keeps dirty pages. A
// chunk taken again holds old bytes, or zeros where the kernel took a page: its user writes
// every byte before reading it. One lock, taken once per chunk, so it does not contend; any
// thread may keep or take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace velmora {

class KeptChunks {
public:
    // Chunks of chunkSize bytes (page-aligned mappings); at most max kept, hot of them never
    // handed back. The arrays live as long as the object (the users make it once, static).
    KeptChunks(size_t chunkSize, unsigned hot, unsigned max);
    ~KeptChunks();

    // A kept chunk, or null.
    void *take();
    // Keeps a freed chunk; false when the store is full (the caller frees it).
    bool keep(void *mem);
    unsigned count();
    unsigned capacity() const { return m_max; }

    // How long a chunk past the hot ones lies unused before it is handed back.
    static const uint32_t kIdleMs = 1000;

private:
    // Hands back, under the lock, the oldest chunks past the hot ones that have lain unused
    // for longer than kIdleMs.
    void ageLocked(uint32_t nowMs);

    std::mutex m_lock;
    size_t m_chunkSize;
    unsigned m_hot;
    unsigned m_max;
    // A stack: m_mem[0] is the chunk kept longest ago. Entries only come and go at the top,
    // so the times are in order from the bottom and the handed-back chunks are the bottom
    // m_advised entries.
    void **m_mem;
    uint32_t *m_keptAt;  // coarse monotonic milliseconds when each entry was kept
    unsigned m_count;
    unsigned m_advised;

    KeptChunks(const KeptChunks &) = delete;
    KeptChunks &operator=(const KeptChunks &) = delete;
};

} // namespace velmora
