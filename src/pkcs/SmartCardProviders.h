// The platform's key providers as the smart-card layer sees them: CNG key storage providers
// and CryptoAPI providers. The certificate object stands below the Windows cryptography
// integration in the subsystem stack, so the service is declared here and the Windows
// integration implements and installs it (WinSmartCardProviders); the certificate repository
// that every certificate object holds installs it as it is constructed. Without it every
// choice and load declines with the reason logged and the PIN check answers -1.
#pragma once

namespace velmora {

class Certificate;
class CertificateHolder;
class LogBase;
class XString;

class SmartCardProviders {
public:
    virtual ~SmartCardProviders() {}

    // The provider for the (trimmed) preferred name; false when none can be chosen.
    virtual bool chooseCngProvider(XString &preferred, XString &chosen, LogBase &log) = 0;
    virtual bool chooseCapiProvider(XString &preferred, XString &chosen, LogBase &log) = 0;
    // The first certificate of the card's store through the CNG provider, with its key link:
    // a new certificate nobody owns yet (reference count 0), or null.
    virtual Certificate *cngFirstCert(const char *provider, LogBase &log) = 0;
    // The key-pair certificate of the provider's default key container: a new holder the
    // caller owns, or null.
    virtual CertificateHolder *capiKeyPairCert(const char *provider, LogBase &log) = 0;
    // 1 the key accepts the PIN held with the certificate, 0 it refuses it, -1 no check.
    virtual int checkPin(Certificate &cert, LogBase &log) = 0;

    // The installed service, or null. install keeps the pointer (not owned; it must live until
    // the process ends).
    static SmartCardProviders *installed();
    static void install(SmartCardProviders *providers);
};

} // namespace velmora
