/*
 * A count guarded by a mutex lets waitForGreenLight sleep on a condition variable until
 * giveGreenLight has raised it, then takes one off before returning. Both need an object prepared
 * by initSemaphore, which createNewSemaphore does in one step, deleting the new object if that
 * fails. Each method tests the magic number before it touches the mutex.
 */
#include "api/Semaphore.h"

#include <chrono>
#include <new>

#include "foundation/LogBase.h"

namespace velmora {

_vmSemaphore::_vmSemaphore() : m_magic(kMagic), m_initialized(false), m_count(0) {}

_vmSemaphore::~_vmSemaphore()
{
    if (m_magic == kMagic) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_initialized = false;
        m_count = 0;
    }
    m_magic = 0;
}

_vmSemaphore *_vmSemaphore::createNewSemaphore(int initial, LogBase &log)
{
    _vmSemaphore *s = new (std::nothrow) _vmSemaphore();
    if (!s) {
        log.LogError("Failed to create semaphore.");
        return nullptr;
    }
    if (!s->initSemaphore(initial, log)) {
        delete s;
        return nullptr;
    }
    return s;
}

bool _vmSemaphore::initSemaphore(int initial, LogBase &log)
{
    if (m_magic != kMagic)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_initialized) {
        log.LogError("Failed to create semaphore.");
        return false;
    }
    m_count = (initial == 1) ? 1 : 0;
    m_initialized = true;
    return true;
}

bool _vmSemaphore::waitForGreenLight(unsigned ms, bool &timedOut, LogBase &log)
{
    timedOut = false;
    if (m_magic != kMagic)
        return false;
    std::unique_lock<std::mutex> lk(m_mutex);
    if (!m_initialized) {
        lk.unlock();
        log.LogError("No semaphore.");
        return false;
    }
    if (ms == kInfinite) {
        m_cond.wait(lk, [this] { return m_count > 0 || !m_initialized; });
    } else {
        // The deadline is fixed once, so a spurious wake-up, after which the predicate is tested
        // again, does not lengthen the wait.
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (!m_cond.wait_until(lk, deadline, [this] { return m_count > 0 || !m_initialized; })) {
            timedOut = true;
            return false;
        }
    }
    if (!m_initialized || m_count <= 0) {
        lk.unlock();
        log.LogError("Wait on semaphore failed.");
        return false;
    }
    --m_count;
    return true;
}

bool _vmSemaphore::giveGreenLight(LogBase &log)
{
    if (m_magic != kMagic)
        return false;
    // The error is only noted under the mutex and logged after it is released, so logging does not
    // hold up other threads.
    const char *err = nullptr;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_initialized)
            err = "No semaphore.";
        else if (m_count >= kMaxCount)
            err = "Release semaphore failed.";
        else
            ++m_count;
    }
    if (err) {
        log.LogError(err);
        return false;
    }
    // Notified after the unlock, so the woken thread does not run straight into a held mutex.
    m_cond.notify_one();
    return true;
}

int _vmSemaphore::getCount()
{
    if (m_magic != kMagic)
        return -1;
    std::lock_guard<std::mutex> g(m_mutex);
    return m_count;
}

} // namespace velmora
