#include "pkcs/SmartCardLayer.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "foundation/DataBuffer.h"
#include "pkcs/Pkcs11Token.h"
#include "pkcs/SmartCardProviders.h"
#include "pki/Certificate.h"

namespace velmora {

namespace {

SmartCardLayer g_systemLayer;
std::atomic<SmartCardLayer *> g_layer{nullptr};
std::atomic<SmartCardProviders *> g_providers{nullptr};

// The platform's key providers, or null with the reason logged.
SmartCardProviders *platformProviders(LogBase &log)
{
    SmartCardProviders *p = g_providers.load();
    if (!p)
        log.LogError("No key providers of the platform are installed.");
    return p;
}

} // namespace

SmartCardProviders *SmartCardProviders::installed() { return g_providers.load(); }

void SmartCardProviders::install(SmartCardProviders *providers) { g_providers.store(providers); }

std::atomic<bool> SmartCardLayer::m_capiExchangeKeyFirst{true};

SmartCardLayer &SmartCardLayer::current()
{
    SmartCardLayer *l = g_layer.load();
    return l ? *l : g_systemLayer;
}

void SmartCardLayer::install(SmartCardLayer *layer) { g_layer.store(layer); }

// With a PKCS#11 module the tokens stand where the key storage providers stand.
bool SmartCardLayer::chooseCngProvider(XString &preferred, XString &chosen, LogBase &log)
{
    if (Pkcs11Token::moduleConfigured())
        return Pkcs11Token::chooseToken(preferred, chosen, log);
    SmartCardProviders *p = platformProviders(log);
    return p && p->chooseCngProvider(preferred, chosen, log);
}

bool SmartCardLayer::chooseCapiProvider(XString &preferred, XString &chosen, LogBase &log)
{
    SmartCardProviders *p = platformProviders(log);
    return p && p->chooseCapiProvider(preferred, chosen, log);
}

Certificate *SmartCardLayer::cngFirstCert(const char *provider, LogBase &log)
{
    if (Pkcs11Token::moduleConfigured()) {
        DataBuffer der;
        if (!Pkcs11Token::firstCertDer(provider, der, log))
            return nullptr;
        return Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, nullptr, log);
    }
    SmartCardProviders *p = platformProviders(log);
    return p ? p->cngFirstCert(provider, log) : nullptr;
}

CertificateHolder *SmartCardLayer::capiKeyPairCert(const char *provider, bool, LogBase &log)
{
    SmartCardProviders *p = platformProviders(log);
    return p ? p->capiKeyPairCert(provider, log) : nullptr;
}

int SmartCardLayer::checkPin(Certificate &cert, LogBase &log)
{
    if (!Pkcs11Token::moduleConfigured()) {
        SmartCardProviders *p = platformProviders(log);
        return p ? p->checkPin(cert, log) : -1;
    }
    DataBuffer der;
    XString pin;
    pin.setSecureX(true);
    if (!cert.getDEREncodedCert(der))
        return -1;
    cert.getSmartCardPin(pin, log);
    return Pkcs11Token::checkPin(der, pin, log);
}

CertificateHolder *SmartCardLayer::capiLoadCert(const char *provider, LogBase &log)
{
    SmartCardLayer &layer = current();
    bool exchangeFirst = m_capiExchangeKeyFirst.load();
    CertificateHolder *h = layer.capiKeyPairCert(provider, exchangeFirst, log);
    if (!h) {
        log.LogInfo("retry with opposite choice...");
        h = layer.capiKeyPairCert(provider, !exchangeFirst, log);
        if (h)
            m_capiExchangeKeyFirst.store(!exchangeFirst);
    }
    if (!h)
        log.LogError("Unable to get the key provider certificate.");
    return h;
}

} // namespace velmora
