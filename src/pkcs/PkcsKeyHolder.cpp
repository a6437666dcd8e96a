#include "pkcs/PkcsKeyHolder.h"

#include "foundation/LogBase.h"
#include "pki/VelmoraX509.h"
#include "pubkey/PublicKey.h"

namespace velmora {

// Certificates compute their key id through the holder, so that DSA keys get one and a key
// and its certificate always agree. Set once, when this file's object is linked.
static bool installKeyIdHook()
{
    VelmoraX509::keyIdHook = _vmPublicKey::spkiKeyId;
    return true;
}
static const bool s_keyIdHookInstalled = installKeyIdHook();

void pkcsClearKeyHolder(_vmPublicKey &key) { key.clearPublicKey(); }

bool pkcsLoadKeyHolder(_vmPublicKey &key, const DataBuffer &der, LogBase &log)
{
    (void)s_keyIdHookInstalled;
    _vmPublicKey loaded;
    if (!loaded.loadAnyDer(der, log)) return false;
    // The bag attributes the container gave the holder stay with it.
    SafeBagAttributes keep;
    keep.copyFrom(key.m_bagAttributes);
    if (!key.copyFromPubKey(loaded, log)) return false;
    key.m_bagAttributes.copyFrom(keep);
    return true;
}

} // namespace velmora
