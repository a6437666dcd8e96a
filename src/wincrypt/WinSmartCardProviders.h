// The Windows integration's side of the smart-card layer: SmartCardProviders over the CNG
// key storage providers (_vmMsCNG) and the CryptoAPI providers (CryptoSP, ClsCsp). installOnce
// puts it in place; the certificate repository (SystemCerts) calls it as it is constructed,
// so every certificate object finds it.
#pragma once

#include "pkcs/SmartCardProviders.h"

namespace velmora {

class WinSmartCardProviders : public SmartCardProviders {
public:
    bool chooseCngProvider(XString &preferred, XString &chosen, LogBase &log) override;
    bool chooseCapiProvider(XString &preferred, XString &chosen, LogBase &log) override;
    Certificate *cngFirstCert(const char *provider, LogBase &log) override;
    CertificateHolder *capiKeyPairCert(const char *provider, LogBase &log) override;
    int checkPin(Certificate &cert, LogBase &log) override;

    static void installOnce();
};

} // namespace velmora
