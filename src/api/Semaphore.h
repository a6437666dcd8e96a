// _vmSemaphore: the counting semaphore with which one thread wakes another. A thread waits
// for a "green light" with a time limit; any thread may give one. The thread pool gives one to
// each worker and to its manager thread; stream buffers use one to let a reader wait for data.
//
// It is a real counting semaphore (a mutex, a condition variable and a count): every green
// light given is kept until a wait takes it, so no wake-up is ever lost, and timed waits run
// on the steady clock, unaffected by changes of the wall-clock time. A count at its ceiling
// (kMaxCount) refuses further releases with an error instead of dropping them silently.
//
// Every operation first checks the validity magic and does nothing (answering false) without
// it. Waiting threads must be gone before the semaphore is destroyed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora {

class LogBase;

class _vmSemaphore {
public:
    static const uint32_t kMagic = 0x57CBF2E1;
    // The highest number of green lights that can be outstanding.
    static const int kMaxCount = 0x7FFFFFFF;
    // A wait of this many milliseconds has no time limit.
    static const unsigned kInfinite = 0xFFFFFFFFu;

    _vmSemaphore();
    virtual ~_vmSemaphore();

    // A new initialised semaphore, or null when allocation or initialisation fails.
    static _vmSemaphore *createNewSemaphore(int initial, LogBase &log);

    // Prepares the semaphore with a count of 1 when initial is 1 and 0 for any other value.
    // False (with "Failed to create semaphore." logged) when it is already initialised.
    bool initSemaphore(int initial, LogBase &log);

    // Waits at most ms milliseconds (kInfinite: no limit) for a green light and takes it.
    // True when one was taken. A time-out answers false with timedOut set and logs nothing;
    // any other failure ("No semaphore." when not initialised) answers false with timedOut
    // clear.
    bool waitForGreenLight(unsigned ms, bool &timedOut, LogBase &log);

    // Adds one green light and wakes one waiter. False ("Release semaphore failed.") when the
    // count is at kMaxCount, and ("No semaphore.") when not initialised.
    bool giveGreenLight(LogBase &log);

    // The green lights given and not yet taken (-1 for an invalid object).
    int getCount();

    bool isValidSemaphore() const { return m_magic == kMagic; }

private:
    uint32_t m_magic;
    bool m_initialized;
    int m_count;
    std::mutex m_mutex;
    std::condition_variable m_cond;

    _vmSemaphore(const _vmSemaphore &) = delete;
    _vmSemaphore &operator=(const _vmSemaphore &) = delete;
};

} // namespace velmora
