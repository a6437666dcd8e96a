#include "pkcs/UnshroudedKey2.h"

#include <new>

namespace velmora {

UnshroudedKey2::UnshroudedKey2() { m_keyDer.setSecure(true); }

UnshroudedKey2::~UnshroudedKey2() { m_keyDer.secureClear(); }

UnshroudedKey2 *UnshroudedKey2::createNewObject() { return new (std::nothrow) UnshroudedKey2(); }

UnshroudedKey2 *UnshroudedKey2::cloneKey(LogBase &log) const
{
    UnshroudedKey2 *k = createNewObject();
    if (!k)
        return nullptr;
    k->m_keyDer.append(m_keyDer);
    k->m_pemLabel.append(m_pemLabel);
    k->m_keyAttributes.append(m_keyAttributes);
    k->m_bagAttributes.copyFrom(m_bagAttributes);
    if (!m_key.isEmpty() && !k->m_key.copyFromPubKey(m_key, log)) {
        delete k;
        return nullptr;
    }
    k->m_key.m_bagAttributes.copyFrom(m_key.m_bagAttributes);
    return k;
}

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
