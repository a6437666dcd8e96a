#include "pkcs/SmartCardLayer.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "foundation/DataBuffer.h"
#include "pkcs/ClsCert.h"
#include "pkcs/Pkcs11Token.h"
#include "pki/Certificate.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/ClsCsp.h"
#include "wincrypt/MsCng.h"

namespace velmora {

namespace {

SmartCardLayer g_systemLayer;
std::atomic<SmartCardLayer *> g_layer{nullptr};

} // namespace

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
    return _vmMsCNG::chooseSmartcardCsp(preferred, chosen, log);
}

bool SmartCardLayer::chooseCapiProvider(XString &preferred, XString &chosen, LogBase &log)
{
    return CryptoSP::chooseSmartcardLegacyCsp(preferred, chosen, log);
}

Certificate *SmartCardLayer::cngFirstCert(const char *provider, LogBase &log)
{
    if (Pkcs11Token::moduleConfigured()) {
        DataBuffer der;
        if (!Pkcs11Token::firstCertDer(provider, der, log))
            return nullptr;
        return Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, nullptr, log);
    }
    CertificateStore *store = _vmMsCNG::msCngGetSmartcardCertStore(true, provider, log);
    if (!store)
        return nullptr;
    store->logCertificates(log);
    Certificate *cert = nullptr;
    if (store->numCertificates() > 0)
        cert = Certificate::createFromMsCert2(store->getNthMsCertificate(0), false, log);
    delete store;
    return cert;
}

CertificateHolder *SmartCardLayer::capiKeyPairCert(const char *provider, bool, LogBase &log)
{
    ClsCsp *csp = ClsCsp::createNewCls();
    ClsCert *tmp = ClsCert::createNewCls();
    CertificateHolder *h = nullptr;
    if (csp && tmp) {
        XString name;
        name.setFromUtf8(provider);
        csp->put_ProviderName(name);
        if (csp->loadSmartcardCert(*tmp, log))
            if (Certificate *cert = tmp->getCertificateDoNotDelete())
                h = CertificateHolder::createFromCert(cert, log);
    }
    if (tmp)
        tmp->deleteSelf();
    if (csp)
        csp->deleteSelf();
    return h;
}

int SmartCardLayer::checkPin(Certificate &cert, LogBase &log)
{
    if (!Pkcs11Token::moduleConfigured())
        return _vmMsCNG::msCngCheckSmartCardPin(cert, log);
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
