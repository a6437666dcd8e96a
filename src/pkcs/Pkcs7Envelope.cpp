// CMS EnvelopedData: building and opening.
#include "pkcs/Pkcs7.h"

#include "foundation/LogBase.h"

namespace velmora {

bool Pkcs7::loadEnvelopedData(const DerTlv &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}

bool Pkcs7::unEnvelopeEncrypted(SystemCerts &, DataBuffer &, DataBuffer &, bool &useCryptoApi, LogBase &log)
{
    useCryptoApi = false;
    log.LogError("not yet");
    return false;
}

bool Pkcs7::createPkcs7Enveloped(_vmDataSource &, long long, bool, int, int, ExtPtrArray &, int, int, bool,
                                 SystemCerts &, DataBuffer &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}

} // namespace velmora
