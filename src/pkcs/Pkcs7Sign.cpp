// CMS SignedData: building.
#include "pkcs/Pkcs7.h"

#include "foundation/LogBase.h"

namespace velmora {

bool Pkcs7::createPkcs7Signature(_vmDataSource &, bool, bool, int, bool, bool, _clsCades &, ExtPtrArray &,
                                 SystemCerts &, DataBuffer &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}

} // namespace velmora
