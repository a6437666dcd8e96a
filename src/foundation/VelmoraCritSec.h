// The library's one lock class: a re-entrant mutex with a validity magic, its scope guard,
// and the optional lock of containers that may be shared between threads.
//
// The "SingleThreaded" option keyword is accepted by the API objects but has no effect on
// locking: every lock always locks. Turning locks into no-ops process-wide could leave a lock
// entered on one side of the switch and left on the other, so the switch is recorded
// (LogBase::m_singleThreaded) and nothing more.
#pragma once

#include <cstdint>
#include <mutex>

namespace velmora {

class VelmoraCritSec {
public:
    static const uint32_t kMagic = 0xCBCB2903;

    VelmoraCritSec();
    virtual ~VelmoraCritSec();
    // Null when allocation fails.
    static VelmoraCritSec *createNewCritSec();

    // Blocks until the calling thread holds the lock (re-entrant). False, without locking,
    // when the object is not a valid lock. (Inline: every public call takes a few.)
    bool enterCriticalSection()
    {
        if (m_csMagic != kMagic)
            return badLock();
        if (!m_mutex.try_lock())
            lockWaiting();
        return true;
    }
    // Takes the lock when that needs no waiting (also when this thread holds it already);
    // false otherwise and for an object that is not a valid lock.
    bool tryEnterCriticalSection();
    // Leaves the lock once. Must pair with a successful enterCriticalSection or
    // tryEnterCriticalSection.
    void leaveCriticalSection()
    {
        if (m_csMagic != kMagic) {
            badLock();
            return;
        }
        m_mutex.unlock();
    }

    bool isValidCritSec() const { return m_csMagic == kMagic; }

private:
    // Reports a lock whose magic is wrong; answers false.
    static bool badLock();
    // The blocking wait of enterCriticalSection: a thread inside the delivery of an
    // application callback lends that delivery to other threads while it waits
    // (_vmWeakPtr::enterDelivery).
    void lockWaiting();

    uint32_t m_csMagic;
    std::recursive_mutex m_mutex;

    VelmoraCritSec(const VelmoraCritSec &) = delete;
    VelmoraCritSec &operator=(const VelmoraCritSec &) = delete;
};

// Enters a lock for the span of a block. A null lock is accepted and does nothing.
class CritSecExitor {
public:
    static const uint32_t kMagic = 0x7521A004;

    CritSecExitor() : m_magic(kMagic), m_lock(nullptr) {}
    explicit CritSecExitor(VelmoraCritSec *lock) : m_magic(kMagic), m_lock(nullptr)
    {
        if (lock && lock->enterCriticalSection())
            m_lock = lock;
    }
    explicit CritSecExitor(VelmoraCritSec &lock) : CritSecExitor(&lock) {}
    ~CritSecExitor()
    {
        if (m_magic != kMagic) {
            badExitor();
            return;
        }
        if (m_lock) {
            m_lock->leaveCriticalSection();
            m_lock = nullptr;
        }
    }

private:
    static void badExitor();

    uint32_t m_magic;
    VelmoraCritSec *m_lock;  // the lock actually entered, or null

    CritSecExitor(const CritSecExitor &) = delete;
    CritSecExitor &operator=(const CritSecExitor &) = delete;
};

// Base of containers that run unlocked until an owner calls makeThreadSafe().
class OptThreadSafe {
public:
    OptThreadSafe() : m_tsCritSec(nullptr) {}
    virtual ~OptThreadSafe();
    // Creates the lock once; a second call keeps the first.
    void makeThreadSafe();
    bool isThreadSafe() const { return m_tsCritSec != nullptr; }
    void tsLock();
    void tsUnlock();

protected:
    VelmoraCritSec *m_tsCritSec;

private:
    OptThreadSafe(const OptThreadSafe &) = delete;
    OptThreadSafe &operator=(const OptThreadSafe &) = delete;
};

} // namespace velmora
