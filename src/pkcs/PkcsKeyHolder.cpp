#include "pkcs/PkcsKeyHolder.h"

#include "foundation/LogBase.h"
#include "pubkey/PublicKey.h"

namespace velmora {

void pkcsClearKeyHolder(_vmPublicKey &key) { (void)key; }

bool pkcsLoadKeyHolder(_vmPublicKey &key, const DataBuffer &der, LogBase &log)
{
    (void)key;
    (void)der;
    log.LogError("The key holder cannot load keys yet.");
    return false;
}

} // namespace velmora
