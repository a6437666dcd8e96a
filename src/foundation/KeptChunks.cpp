/*
 * Keeps freed chunks on a locked stack and lets the kernel reclaim those that lie idle. Both keep
 * and take run the ageing step before they return; no timer does it.
 */
#include "foundation/KeptChunks.h"

#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "foundation/CoarseClock.h"

namespace velmora {

KeptChunks::KeptChunks(size_t chunkSize, unsigned hot, unsigned max)
    : m_chunkSize(chunkSize), m_hot(hot), m_max(max), m_mem(new (std::nothrow) void *[max]),
      m_keptAt(new (std::nothrow) uint32_t[max]), m_count(0), m_advised(0)
{
    // Without its arrays the store has capacity 0: keep refuses every chunk and take finds none.
    if (!m_mem || !m_keptAt)
        m_max = 0;
}

KeptChunks::~KeptChunks()
{
    // The users' stores are static and outlive every document; what is still kept at exit
    // goes with the process.
    delete[] m_mem;
    delete[] m_keptAt;
}

void *KeptChunks::take()
{
    uint32_t now = coarseNowMs();
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_count == 0)
        return nullptr;
    void *mem = m_mem[--m_count];
    // The chunk taken may have been handed back already; m_advised must then shrink with the
    // stack.
    if (m_advised > m_count)
        m_advised = m_count;
    ageLocked(now);
    return mem;
}

bool KeptChunks::keep(void *mem)
{
    uint32_t now = coarseNowMs();
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_count >= m_max)
        return false;
    m_mem[m_count] = mem;
    m_keptAt[m_count] = now;
    m_count++;
    ageLocked(now);
    return true;
}

unsigned KeptChunks::count()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_count;
}

void KeptChunks::ageLocked(uint32_t now)
{
    // With 5 chunks kept and m_hot 2, just entries 0 to 2 qualify. The first comparison also keeps
    // the unsigned subtraction from wrapping.
    while (m_count > m_hot && m_advised < m_count - m_hot && now - m_keptAt[m_advised] > kIdleMs) {
#if defined(__linux__) && defined(MADV_FREE)
        madvise(m_mem[m_advised], m_chunkSize, MADV_FREE);
#endif
        m_advised++;
    }
}

} // namespace velmora
