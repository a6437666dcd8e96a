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

void _vmWeakPtr::setPointer(void *target)
{
    CritSecExitor cs(this);
    m_target = target;
}

} // namespace velmora
