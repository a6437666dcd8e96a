#include "foundation/RefCountedObject.h"

#include <new>

#include "system/Psdk.h"

namespace velmora {

RefCountedObject::RefCountedObject() : m_refCount(0), m_rcMagic(kMagic) {}

RefCountedObject::~RefCountedObject()
{
    if (m_rcMagic == kMagic && m_refCount.load() == 0)
        m_rcMagic = 0;
    else
        Psdk::badObjectFound(nullptr);
}

void RefCountedObject::incRefCount()
{
    if (m_rcMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

int RefCountedObject::decRefCountBase(unsigned int n)
{
    if (m_rcMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return 0;
    }
    if (n == 0)
        return m_refCount.load(std::memory_order_acquire);
    if (n > 10000) {
        Psdk::badObjectFound(nullptr);
        return m_refCount.load(std::memory_order_acquire);
    }
    int cur = m_refCount.load(std::memory_order_acquire);
    for (;;) {
        if (cur <= 0) {
            Psdk::badObjectFound(nullptr);
            return 0;
        }
        int next = ((int)n < cur) ? cur - (int)n : 0;
        if (m_refCount.compare_exchange_weak(cur, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
            if (next > 0)
                return next;
            // Only the thread whose exchange reached zero gets here.
            delete this;
            return 0;
        }
    }
}

int RefCountedObject::getRefCount() const
{
    if (m_rcMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return 0;
    }
    return m_refCount.load(std::memory_order_acquire);
}

RefCountedObjectOwner::RefCountedObjectOwner(RefCountedObject *obj) : m_obj(obj)
{
    if (!obj)
        return;
    // incRefCount reports a bad magic and adds nothing.
    obj->incRefCount();
}

RefCountedObjectOwner::~RefCountedObjectOwner()
{
    // A held object means a held reference (a bad magic is reported by the release).
    if (m_obj)
        m_obj->decRefCountBase(1);
    m_obj = nullptr;
}

RefCountedObjectOwner *RefCountedObjectOwner::createRcOwner(RefCountedObject *obj)
{
    RefCountedObjectOwner *o = new (std::nothrow) RefCountedObjectOwner();
    if (o)
        o->m_obj = obj;
    return o;
}

UseCountedObject::~UseCountedObject()
{
    if (m_useCount != 0) {
        Psdk::badObjectFound(nullptr);
        m_useCount = 0;
    }
}

void UseCountedObject::incUseCount()
{
    CritSecExitor cs(this);
    m_useCount++;
}

void UseCountedObject::decUseCount()
{
    CritSecExitor cs(this);
    if (m_useCount > 0)
        m_useCount--;
}

int UseCountedObject::getUseCount()
{
    CritSecExitor cs(this);
    return m_useCount;
}

UseCountedObjectOwner::~UseCountedObjectOwner()
{
    if (m_obj)
        m_obj->decUseCount();
    m_obj = nullptr;
}

_vmWeakPtr *_vmWeakPtr::createNewObject(void *target)
{
    _vmWeakPtr *p = new (std::nothrow) _vmWeakPtr(target);
    if (p)
        p->incRefCount();
    return p;
}

_vmWeakPtr::~_vmWeakPtr()
{
    CritSecExitor cs(this);
    m_target = nullptr;
}

void *_vmWeakPtr::lockPointer()
{
    if (!enterCriticalSection())
        return nullptr;
    void *t = m_target;
    if (!t)
        leaveCriticalSection();
    return t;
}

void _vmWeakPtr::unlockPointer()
{
    leaveCriticalSection();
}

namespace {

// The deliveries the calling thread is inside, innermost last; a cell entered again by the
// same thread (an event raised from inside a callback) appears once per entry. Deeper
// nestings than the stack holds are not expected; enterDelivery refuses them.
const int kMaxDeliveries = 32;
thread_local _vmWeakPtr *t_deliveries[kMaxDeliveries];
thread_local int t_numDeliveries = 0;

int ownDeliveries(const _vmWeakPtr *w)
{
    int n = 0;
    for (int i = 0; i < t_numDeliveries; ++i)
        if (t_deliveries[i] == w)
            ++n;
    return n;
}

// Calls f once for each cell this thread is inside a delivery of, outermost first.
template <class F>
void eachOwnCell(F f)
{
    for (int i = 0; i < t_numDeliveries; ++i) {
        bool first = true;
        for (int j = 0; j < i && first; ++j)
            first = t_deliveries[j] != t_deliveries[i];
        if (first)
            f(t_deliveries[i]);
    }
}

} // namespace

void _vmWeakPtr::setPointer(void *target)
{
    if (!target) {
        // The dying target waits for the deliveries of other threads (its own, when it dies
        // inside one of its callbacks, cannot end first), and starts no new one meanwhile. It
        // waits without the cell's lock: a callback may be waiting for that lock.
        std::unique_lock<std::mutex> g(m_gateMutex);
        m_closing = true;
        int own = ownDeliveries(this) ? 1 : 0;
        m_gateCv.wait(g, [&] { return m_inside <= own; });
    }
    CritSecExitor cs(this);
    std::lock_guard<std::mutex> g(m_gateMutex);
    m_target = target;
    m_closing = target == nullptr;
}

void *_vmWeakPtr::enterDelivery()
{
    if (t_numDeliveries >= kMaxDeliveries)
        return nullptr;
    std::unique_lock<std::mutex> g(m_gateMutex);
    if (!ownDeliveries(this)) {
        m_gateCv.wait(g, [&] { return m_running == 0; });
        if (!m_target || m_closing)
            return nullptr;
        ++m_inside;
        ++m_running;
    } else if (!m_target) {
        return nullptr;
    }
    t_deliveries[t_numDeliveries++] = this;
    return m_target;
}

void _vmWeakPtr::leaveDelivery()
{
    if (t_numDeliveries <= 0 || t_deliveries[t_numDeliveries - 1] != this)
        return;
    --t_numDeliveries;
    if (ownDeliveries(this))
        return;
    std::lock_guard<std::mutex> g(m_gateMutex);
    --m_inside;
    --m_running;
    m_gateCv.notify_all();
}

bool _vmWeakPtr::threadInDelivery()
{
    return t_numDeliveries > 0;
}

void _vmWeakPtr::lendDeliveries()
{
    eachOwnCell([](_vmWeakPtr *w) {
        std::lock_guard<std::mutex> g(w->m_gateMutex);
        --w->m_running;
        w->m_gateCv.notify_all();
    });
}

void _vmWeakPtr::reclaimDeliveries()
{
    eachOwnCell([](_vmWeakPtr *w) {
        std::unique_lock<std::mutex> g(w->m_gateMutex);
        w->m_gateCv.wait(g, [&] { return w->m_running == 0; });
        ++w->m_running;
    });
}

} // namespace velmora
