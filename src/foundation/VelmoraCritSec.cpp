#include "foundation/VelmoraCritSec.h"

#include <new>

#include "foundation/RefCountedObject.h"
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

bool VelmoraCritSec::badLock()
{
    Psdk::badObjectFound(nullptr);
    return false;
}

void VelmoraCritSec::lockWaiting()
{
    if (!_vmWeakPtr::threadInDelivery()) {
        m_mutex.lock();
        return;
    }
    _vmWeakPtr::lendDeliveries();
    m_mutex.lock();
    _vmWeakPtr::reclaimDeliveries();
}

bool VelmoraCritSec::tryEnterCriticalSection()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    return m_mutex.try_lock();
}


void CritSecExitor::badExitor() { Psdk::badObjectFound(nullptr); }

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
