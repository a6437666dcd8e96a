// PagePrefaulter: makes the pages of a large block present on a thread of its own, a bounded
// lead ahead of a writer that fills the block from its front (an HTTP body received into
// memory). Each fresh 4 KiB page costs the kernel an allocation, a clearing and its
// accounting (about 0.5 s a GiB on these machines, whether the memory was idle or not); done
// here, that work runs beside the writer's own (the copy of the bytes from the socket)
// instead of inside it. Pages are made present without their bytes being touched
// (prefaultForWrite), so a page the writer has already filled is left as it is, and where the
// writer overtakes the thread it takes the page faults itself, as without a prefaulter.
//
// The thread keeps at most kLead bytes ahead of what the writer reports (advance): memory is
// taken at the pace of the data, and a transfer that fails early holds little more than it
// wrote. stop() ends and joins the thread; the owner calls it before the block is freed or
// moved (the destructor calls it too). One writer thread drives an instance; not copied.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace velmora {

class PagePrefaulter {
public:
    // How far ahead of the writer the thread goes, and its step.
    static constexpr size_t kLead = (size_t)32 << 20;
    static constexpr size_t kStep = (size_t)1 << 20;

    PagePrefaulter();
    ~PagePrefaulter();

    // Starts the thread on the bytes [from, end) of block, the writer being at from. False,
    // with nothing started, when a thread is already running or none can be had.
    bool start(unsigned char *block, size_t from, size_t end);
    // The writer has filled the block up to offset written.
    void advance(size_t written);
    // Ends the thread (at once: the step it is on is finished), waits for it and answers the
    // offset up to which the pages were made present (the start when none runs).
    size_t stop();
    bool running() const { return m_thread.joinable(); }
    const unsigned char *block() const { return m_block; }

private:
    void run();

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    unsigned char *m_block;
    size_t m_end;
    std::atomic<size_t> m_written;
    // The offset the thread waits for the writer to reach before it goes on (0: not waiting).
    // It and m_written are sequentially consistent, so that a writer passing the mark while
    // the thread goes to sleep always wakes it.
    std::atomic<size_t> m_waitingFor;
    std::atomic<bool> m_stop;
    // The offset up to which the thread has made the pages present.
    std::atomic<size_t> m_reached;

    PagePrefaulter(const PagePrefaulter &) = delete;
    PagePrefaulter &operator=(const PagePrefaulter &) = delete;
};

} // namespace velmora
