#include "foundation/VelmoraObject.h"

#include <atomic>
#include <cstring>
#include <new>

#include "system/Psdk.h"

namespace velmora {

namespace {
// The id counter. Atomic so that objects made on different threads never share an id.
std::atomic<long long> g_nextId{100};
} // namespace

void VelmoraObject::deleteObject(VelmoraObject *p)
{
    if (!p)
        return;
    if (p->m_objMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    delete p;
}

NonRefCountedObj *NonRefCountedObj::_createNewNRF()
{
    return new (std::nothrow) NonRefCountedObj();
}

VelmoraObjectWithId::VelmoraObjectWithId()
{
    long long id = g_nextId.fetch_add(1, std::memory_order_relaxed);
    m_objectId = (id == 0) ? 1 : id;
}

VelmoraInt *VelmoraInt::createNewObject() { return new (std::nothrow) VelmoraInt(); }
VelmoraInt *VelmoraInt::createNewObject2(int v) { return new (std::nothrow) VelmoraInt(v); }

// VelmoraQSorter::qsortCompare is defined with the byte-string comparisons
// (StringBufferCompare.cpp).

bool _vmHeap::ValidateAllHeaps() { return true; }
bool _vmHeap::ValidateHeap(void *) { return true; }

} // namespace velmora
