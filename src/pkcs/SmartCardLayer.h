// SmartCardLayer: what the certificate object's smart-card loads ask of the platform's key
// providers, in one replaceable place. The system layer goes to the key-provider code of the
// Windows integration (CNG key storage providers and CryptoAPI providers) through the
// SmartCardProviders service that the Windows integration installs, which on this
// platform has no providers: every choice and load declines with its reason in the log and the
// PIN check answers -1. When the application names a PKCS#11 module
// (VmSettings::setSmartCardModule), its tokens take the place of the CNG key storage
// providers (Pkcs11Token): token labels are the provider names, the CNG path loads a token's
// first certificate and the PIN check logs in to the token. The CryptoAPI path has no
// counterpart there. A test installs a layer of its own.
//
// The CryptoAPI path asks the default key container for its key-pair certificate with the
// exchange key or the signature key; the kind that worked last is remembered process-wide and
// tried first (an atomic value: loads on any thread may change it).
#pragma once

#include <atomic>

namespace velmora {

class Certificate;
class CertificateHolder;
class LogBase;
class XString;

class SmartCardLayer {
public:
    virtual ~SmartCardLayer() {}

    // The provider for the (trimmed) preferred name: empty text picks a smart-card vendor's
    // provider or the default of the interface. False when none can be chosen.
    virtual bool chooseCngProvider(XString &preferred, XString &chosen, LogBase &log);
    virtual bool chooseCapiProvider(XString &preferred, XString &chosen, LogBase &log);
    // The first certificate of the card's store through the CNG provider, with its key link:
    // a new certificate nobody owns yet (reference count 0), or null.
    virtual Certificate *cngFirstCert(const char *provider, LogBase &log);
    // The key-pair certificate of the provider's default key container for one key kind
    // (exchange or signature): a new holder the caller owns, or null.
    virtual CertificateHolder *capiKeyPairCert(const char *provider, bool exchangeKey, LogBase &log);
    // 1 the card accepts the PIN held with the certificate, 0 it refuses it, -1 no check.
    virtual int checkPin(Certificate &cert, LogBase &log);

    // The layer in use (the system layer unless another is installed).
    static SmartCardLayer &current();
    // Installs layer (not owned; null restores the system layer).
    static void install(SmartCardLayer *layer);

    // The CryptoAPI path with the remembered key kind first, then the other ("retry with
    // opposite choice..."); the kind that worked is remembered.
    static CertificateHolder *capiLoadCert(const char *provider, LogBase &log);
    static std::atomic<bool> m_capiExchangeKeyFirst;
};

} // namespace velmora
