// _vmKeyBase: the key attributes shared by the four key classes.
#include "pubkey/KeyBase.h"

namespace velmora {

_vmKeyBase::_vmKeyBase() {}

_vmKeyBase::~_vmKeyBase() {}

void _vmKeyBase::clearKeyBase() { m_keyAttributes.clear(); }

void _vmKeyBase::copyFromKeyBase(const _vmKeyBase &src)
{
    if (&src != this) m_keyAttributes.setString(src.m_keyAttributes);
}

} // namespace velmora
