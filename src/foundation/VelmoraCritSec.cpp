#include "foundation/VelmoraCritSec.h"

#include <new>

#include "system/Psdk.h"

namespace velmora {

VelmoraCritSec::VelmoraCritSec() : m_csMagic(kMagic) {}

VelmoraCritSec::~VelmoraCritSec()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    // Entering first makes destruction wait for a thread that still holds the lock.
    m_mutex.lock();
    m_csMagic = 0;
    m_mutex.unlock();
}

VelmoraCritSec *VelmoraCritSec::createNewCritSec()
{
    return new (std::nothrow) VelmoraCritSec();
}

bool VelmoraCritSec::enterCriticalSection()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    m_mutex.lock();
    return true;
}

bool VelmoraCritSec::tryEnterCriticalSection()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    return m_mutex.try_lock();
}

void VelmoraCritSec::leaveCriticalSection()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    m_mutex.unlock();
}

CritSecExitor::CritSecExitor(VelmoraCritSec *lock) : m_magic(kMagic), m_lock(nullptr)
{
    if (lock && lock->enterCriticalSection())
        m_lock = lock;
}

CritSecExitor::CritSecExitor(VelmoraCritSec &lock) : CritSecExitor(&lock) {}

CritSecExitor::~CritSecExitor()
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (m_lock) {
        m_lock->leaveCriticalSection();
        m_lock = nullptr;
    }
}

OptThreadSafe::~OptThreadSafe()
{
    delete m_tsCritSec;
    m_tsCritSec = nullptr;
}

void OptThreadSafe::makeThreadSafe()
{
    if (!m_tsCritSec)
        m_tsCritSec = VelmoraCritSec::createNewCritSec();
}

void OptThreadSafe::tsLock()
{
    if (m_tsCritSec)
        m_tsCritSec->enterCriticalSection();
}

void OptThreadSafe::tsUnlock()
{
    if (m_tsCritSec)
        m_tsCritSec->leaveCriticalSection();
}

} // namespace velmora
