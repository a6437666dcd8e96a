#include "pkcs/UnshroudedKey2.h"

#include <new>

namespace velmora {

UnshroudedKey2::UnshroudedKey2() { m_keyDer.setSecure(true); }

UnshroudedKey2::~UnshroudedKey2() { m_keyDer.secureClear(); }

UnshroudedKey2 *UnshroudedKey2::createNewObject() { return new (std::nothrow) UnshroudedKey2(); }

bool UnshroudedKey2::keyAttributesPemText(StringBuffer &out) const
{
    out.clear();
    if (m_keyAttributes.getSize() == 0 || m_keyAttributes.containsSubstring("<No Attributes>"))
        return false;
    out.append(m_keyAttributes);
    out.append("-----BEGIN ");
    out.append(m_pemLabel);
    return out.append("-----\n");
}

} // namespace velmora
