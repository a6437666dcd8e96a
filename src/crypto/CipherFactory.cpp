// Cipher objects from identifiers and names.
//
// The identifiers that have a cipher here: 2 AES and 5 none. The other ciphers of the
// library (Blowfish 3/6, Twofish 4, DES 7/777, RC2 8, ARC4 9, ChaCha20 12/444) are added to
// the switch below as they are built; until then their identifiers make nothing.
#include <new>

#include "crypto/Aes.h"
#include "crypto/HashAlgorithms.h"
#include "crypto/SymCipher.h"
#include "foundation/LogBase.h"

namespace velmora {

_vmCrypt *_vmCrypt::createNewCrypt(int id)
{
    _vmCrypt *c = nullptr;
    switch (id) {
    case 2: c = new (std::nothrow) _vmCryptAes2(); break;
    case 5: c = new (std::nothrow) _vmCryptNone(); break;
    default: return nullptr;
    }
    if (c) c->m_cryptAlgorithm = id;
    return c;
}

int _vmCrypt::cipherIdFromName(const char *name, LogBase &log)
{
    bool known = false;
    const int id = CryptDefs::encryptAlg_strToInt(name, &known);
    if (!known) {
        log.LogError("Unknown symmetric cipher name.");
        log.LogData("cipherName", name ? name : "(null)");
        return 0;
    }
    return id;
}

_vmCrypt *_vmCrypt::createNewCryptByName(const char *name, LogBase &log)
{
    const int id = cipherIdFromName(name, log);
    if (id == 0) return nullptr;
    _vmCrypt *c = createNewCrypt(id);
    if (!c) {
        log.LogError("No cipher object for this algorithm.");
        log.LogDataLong("cipherId", id);
    }
    return c;
}

} // namespace velmora
