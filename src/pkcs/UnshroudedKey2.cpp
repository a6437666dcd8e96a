#include "pkcs/UnshroudedKey2.h"

#include <new>

namespace velmora {

UnshroudedKey2::UnshroudedKey2() { m_keyDer.setSecure(true); }

UnshroudedKey2::~UnshroudedKey2() { m_keyDer.secureClear(); }

UnshroudedKey2 *UnshroudedKey2::createNewObject() { return new (std::nothrow) UnshroudedKey2(); }

} // namespace velmora
