/*
 * Gives each progress object a weak pointer to itself, which is cleared before it is released, so
 * holders find null.
 */
#include "api/VmBaseProgress.h"

#include "foundation/RefCountedObject.h"

VmProgressBase::VmProgressBase() : m_weak(velmora::_vmWeakPtr::createNewObject(this)) {}

void VmProgressBase::disconnectProgress()
{
    if (m_weak)
        m_weak->setPointer(nullptr);
}

VmProgressBase::~VmProgressBase()
{
    if (m_weak) {
        m_weak->setPointer(nullptr);
        m_weak->decRefCount();
        m_weak = nullptr;
    }
}
