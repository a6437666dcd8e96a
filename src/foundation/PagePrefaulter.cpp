/*
 * Runs a thread that makes a block's pages present in steps ahead of the writer filling it. The
 * writer calls start, reports progress through advance and ends with stop; run sleeps whenever it
 * is a full lead ahead. Progress passes through atomics, and the mutex serves only sleeping and
 * waking.
 */
#include "foundation/PagePrefaulter.h"

#include "foundation/HugePages.h"

#include <system_error>

namespace velmora {

PagePrefaulter::PagePrefaulter()
    : m_block(nullptr), m_end(0), m_written(0), m_waitingFor(0), m_stop(false), m_reached(0)
{
}

PagePrefaulter::~PagePrefaulter() { stop(); }

bool PagePrefaulter::start(unsigned char *block, size_t from, size_t end)
{
    // A thread that has finished its block still counts as running until stop has joined it.
    if (running() || !block || end <= from)
        return false;
    m_block = block;
    m_end = end;
    m_written.store(from, std::memory_order_relaxed);
    m_waitingFor.store(0, std::memory_order_relaxed);
    m_stop.store(false);
    m_reached.store(from);
    try {
        m_thread = std::thread(&PagePrefaulter::run, this);
    } catch (const std::system_error &) {
        // No thread to be had: the writer takes its page faults itself.
        m_block = nullptr;
        return false;
    }
    return true;
}

void PagePrefaulter::advance(size_t written)
{
    m_written.store(written, std::memory_order_seq_cst);
    const size_t waiting = m_waitingFor.load(std::memory_order_seq_cst);
    if (waiting && written >= waiting) {
        // Taking the lock means the thread is either already waiting or has yet to test its
        // condition, so the notification cannot fall between the two.
        std::lock_guard<std::mutex> lk(m_lock);
        m_wake.notify_one();
    }
}

size_t PagePrefaulter::stop()
{
    if (!m_thread.joinable())
        return m_reached.load();
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_stop.store(true);
        m_wake.notify_one();
    }
    m_thread.join();
    m_block = nullptr;
    return m_reached.load();
}

void PagePrefaulter::run()
{
    size_t next = m_written.load(std::memory_order_seq_cst);
    while (next < m_end) {
        size_t written = m_written.load(std::memory_order_seq_cst);
        if (next < written)
            next = written;  // the writer got there first: its pages are present
        if (next >= m_end)
            break;
        if (next >= written + kLead) {
            // Far enough ahead: wait until the writer has come within the lead again.
            std::unique_lock<std::mutex> lk(m_lock);
            // With next at 40 MiB and the writer at 8 MiB the mark is 9 MiB: waking after a whole
            // step of progress avoids a wake-up for each small write.
            m_waitingFor.store(next - kLead + kStep, std::memory_order_seq_cst);
            m_wake.wait(lk, [&] {
                return m_stop.load() || m_written.load(std::memory_order_seq_cst) + kLead > next;
            });
            m_waitingFor.store(0, std::memory_order_relaxed);
            if (m_stop.load())
                return;
            continue;
        }
        if (m_stop.load())
            return;
        // The last piece is cut to what is left, so nothing beyond m_end is touched.
        const size_t piece = m_end - next < kStep ? m_end - next : kStep;
        prefaultForWrite(m_block + next, piece);
        next += piece;
        m_reached.store(next);
    }
}

} // namespace velmora
