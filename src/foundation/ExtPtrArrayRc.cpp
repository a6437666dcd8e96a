// ExtPtrArrayRc: reference-counted objects held through one RefCountedObjectOwner each.
#include "foundation/ExtPtrArray.h"

#include "foundation/RefCountedObject.h"

#include <new>

namespace velmora {

namespace {

// Holds the array's optional lock for one scope.
class TsGuard {
public:
    explicit TsGuard(OptThreadSafe &ts) : m_ts(ts) { m_ts.tsLock(); }
    ~TsGuard() { m_ts.tsUnlock(); }

private:
    OptThreadSafe &m_ts;
    TsGuard(const TsGuard &) = delete;
    TsGuard &operator=(const TsGuard &) = delete;
};

RefCountedObjectOwner *holderAt(const ExtPtrArray &a, int i)
{
    return static_cast<RefCountedObjectOwner *>(a.elementAt(i));
}

} // namespace

ExtPtrArrayRc::ExtPtrArrayRc()
{
    m_array.m_ownsObjects = true;
}

ExtPtrArrayRc::~ExtPtrArrayRc()
{
    removeAllObjects();
}

ExtPtrArrayRc *ExtPtrArrayRc::createNewObject()
{
    return new (std::nothrow) ExtPtrArrayRc();
}

bool ExtPtrArrayRc::appendRefCounted(RefCountedObject *o)
{
    if (!o)
        return false;
    RefCountedObjectOwner *h = RefCountedObjectOwner::createRcOwner(o);
    if (!h)
        return false;
    bool ok;
    {
        TsGuard g(*this);
        ok = m_array.appendPtr(h);
    }
    if (!ok) {
        h->m_obj = nullptr; // the caller keeps its reference
        VelmoraObject::deleteObject(h);
    }
    return ok;
}

RefCountedObject *ExtPtrArrayRc::elementAt(int i)
{
    TsGuard g(*this);
    RefCountedObjectOwner *h = holderAt(m_array, i);
    return h ? h->m_obj : nullptr;
}

RefCountedObject *ExtPtrArrayRc::removeRefCountedAt(int i)
{
    VelmoraObject *o;
    {
        TsGuard g(*this);
        o = m_array.removeAt(i);
    }
    if (!o)
        return nullptr;
    RefCountedObjectOwner *h = static_cast<RefCountedObjectOwner *>(o);
    RefCountedObject *obj = h->m_obj;
    h->m_obj = nullptr; // the reference goes to the caller
    VelmoraObject::deleteObject(h);
    return obj;
}

RefCountedObject *ExtPtrArrayRc::replaceRefCountedAt(int i, RefCountedObject *o)
{
    if (i < 0)
        return nullptr;
    TsGuard g(*this);
    if (i < m_array.getSize()) {
        RefCountedObjectOwner *h = holderAt(m_array, i);
        if (h) {
            RefCountedObject *former = h->m_obj;
            h->m_obj = o;
            return former;
        }
    }
    RefCountedObjectOwner *h = RefCountedObjectOwner::createRcOwner(o);
    if (!h || !m_array.setAt(i, h)) {
        if (h) {
            h->m_obj = nullptr;
            VelmoraObject::deleteObject(h);
        }
        if (o)
            o->decRefCount();
        return nullptr;
    }
    return nullptr;
}

bool ExtPtrArrayRc::transferTo(ExtPtrArrayRc &dst)
{
    if (&dst == this)
        return true;
    TsGuard g(*this);
    return dst.m_array.transferPtrs(m_array);
}

void ExtPtrArrayRc::trimNulls()
{
    TsGuard g(*this);
    m_array.trimNulls();
}

void ExtPtrArrayRc::removeAllObjects()
{
    ExtPtrArray doomed;
    doomed.m_ownsObjects = true;
    {
        TsGuard g(*this);
        doomed.transferPtrs(m_array);
        // Whatever could not be moved is released under the lock rather than leaked.
        m_array.removeAllObjects();
    }
    doomed.removeAllObjects();
}

} // namespace velmora
