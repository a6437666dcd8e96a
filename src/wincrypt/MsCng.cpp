#include "wincrypt/MsCng.h"

#include "crypto/Sha2.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

const char *_vmMsCNG::kNotAvailable = "CNG is not available on this platform.";
const char *_vmMsLegacyCrypto::kNotAvailable = "CryptoAPI is not available on this platform.";

namespace {

void logPreferred(XString &preferred, XString &chosen, LogBase &log)
{
    preferred.getUtf8Sb().trim2();
    chosen.clear();
    log.LogData("preferredCsp", preferred.getUtf8());
}

bool legacyFails(const char *call, LogBase &log)
{
    LogContextExitor ctx(log, call);
    log.LogError(_vmMsLegacyCrypto::kNotAvailable);
    return false;
}

} // namespace

bool _vmMsCNG::msCngHash(int hashId, const unsigned char *, unsigned int, DataBuffer &, LogBase &log)
{
    if (hashId != 1 && hashId != 2 && hashId != 3 && hashId != 7)
        return false;
    log.LogError(kNotAvailable);
    return false;
}

// The SHA-2 one-shots ask here first (declared in crypto/Sha2.h).
bool _vmSha2::cngHash(int hashId, const unsigned char *data, unsigned int len, DataBuffer &out, LogBase &log)
{
    return _vmMsCNG::msCngHash(hashId, data, len, out, log);
}

void *_vmMsCNG::msCngHashAlgHandle(int hashId, LogBase &log)
{
    if (hashId != 1 && hashId != 2 && hashId != 3 && hashId != 7) {
        log.LogError("Hash algorithm not supported by CNG.");
        log.LogDataLong("hashId", hashId);
        return nullptr;
    }
    log.LogError("BCryptOpenAlgorithmProvider failed.");
    log.LogError(kNotAvailable);
    return nullptr;
}

void _vmMsCNG::msCngDestroyHashAlg(void *) {}

bool _vmMsCNG::chooseSmartcardCsp(XString &preferred, XString &chosen, LogBase &log)
{
    LogContextExitor ctx(log, "chooseSmartcardCsp");
    logPreferred(preferred, chosen, log);
    log.LogError("Unable to get list of CNG storage providers on this system.");
    return false;
}

int _vmMsCNG::msCngCheckSmartCardPin(Certificate &, LogBase &log)
{
    LogContextExitor ctx(log, "msCngCheckSmartCardPin");
    log.LogError("Unable to load NCrypt: there is no CNG key storage on this platform.");
    return -1;
}

CertificateStore *_vmMsCNG::msCngGetSmartcardCertStore(bool, const char *provider, LogBase &log)
{
    LogContextExitor ctx(log, "msCngGetSmartcardCertStore");
    log.LogData("provider", provider ? provider : "");
    log.LogError("NCryptOpenStorageProvider failed.");
    log.LogError(kNotAvailable);
    return nullptr;
}

bool _vmMsCNG::msCngSignWithCert(Certificate &, bool, bool, int, int, const unsigned char *, unsigned int,
                                 DataBuffer &, LogBase &log)
{
    LogContextExitor ctx(log, "msCngSignWithCert");
    log.LogError("The certificate's private key is not held by a CNG key storage provider.");
    log.LogError(kNotAvailable);
    return false;
}

bool CryptoSP::getLegacyProviders(ExtPtrArraySb &, LogBase &log)
{
    if (log.m_uncommonOptions.containsSubstring("PreferCNG"))
        log.LogError("Unable to get list of CNG storage providers on this system.");
    else
        log.LogError("Unable to get list of CSP's on this system.");
    return false;
}

bool CryptoSP::chooseSmartcardLegacyCsp(XString &preferred, XString &chosen, LogBase &log)
{
    LogContextExitor ctx(log, "chooseSmartcardLegacyCsp");
    logPreferred(preferred, chosen, log);
    log.LogError("Unable to get list of CSP's on this system.");
    return false;
}

bool _vmMsLegacyCrypto::msLegacyCalcSslCertVerify(Certificate &, const unsigned char *, unsigned int, int,
                                                  DataBuffer &, LogBase &log)
{
    return legacyFails("msLegacyCalcSslCertVerify", log);
}

bool _vmMsLegacyCrypto::msLegacyEncrypt(int, int, const unsigned char *, unsigned int, DataBuffer &, ExtPtrArray &,
                                        LogBase &log)
{
    return legacyFails("msLegacyEncrypt", log);
}

bool _vmMsLegacyCrypto::msLegacyDecrypt(DataBuffer &, DataBuffer &, ExtPtrArray &, LogBase &log)
{
    return legacyFails("msLegacyDecrypt", log);
}

bool _vmMsLegacyCrypto::msLegacyVerifySignature(DataBuffer &, DataBuffer &, ExtPtrArray &, LogBase &log)
{
    return legacyFails("msLegacyVerifySignature", log);
}

bool _vmMsLegacyCrypto::msLegacyVerifyDetachedSignature(DataBuffer &, const unsigned char *, unsigned int,
                                                        ExtPtrArray &, LogBase &log)
{
    return legacyFails("msLegacyVerifyDetachedSignature", log);
}

int _vmMsLegacyCrypto::CertVerifyRevocation(Certificate &, LogBase &log)
{
    LogContextExitor ctx(log, "CertVerifyRevocation");
    log.LogError("crypt32 is not available on this platform: revocation status is unknown.");
    return -1;
}

} // namespace velmora
