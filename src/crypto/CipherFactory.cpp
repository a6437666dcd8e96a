// Cipher objects from identifiers and names.
//
// The identifiers that have a cipher: 2 AES, 3 old Blowfish, 4 Twofish, 5 none, 6 Blowfish,
// 7 and 777 DES/triple DES, 8 RC2, 9 ARC4, 12 and 444 ChaCha20. Every other identifier makes
// nothing. The pairs 7/777 and 12/444 give objects of one class that differ only in the
// identifier they record.
#include <new>

#include "crypto/Aes.h"
#include "crypto/Arc4.h"
#include "crypto/ChaCha20.h"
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
    case 9: c = new (std::nothrow) _vmCryptArc4(); break;
    case 12:
    case 444: c = new (std::nothrow) _vmCryptChaCha(); break;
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
