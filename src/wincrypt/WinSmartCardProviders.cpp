// The smart-card layer's key providers through the Windows integration (see
// WinSmartCardProviders.h).
#include "wincrypt/WinSmartCardProviders.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pki/Certificate.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/ClsCsp.h"
#include "wincrypt/MsCng.h"

namespace velmora {

void WinSmartCardProviders::installOnce()
{
    // Made at the first call and never destroyed: a load on any thread may hold the pointer
    // until the process ends.
    static WinSmartCardProviders *providers = new (std::nothrow) WinSmartCardProviders();
    if (providers && SmartCardProviders::installed() != providers)
        SmartCardProviders::install(providers);
}

bool WinSmartCardProviders::chooseCngProvider(XString &preferred, XString &chosen, LogBase &log)
{
    return _vmMsCNG::chooseSmartcardCsp(preferred, chosen, log);
}

bool WinSmartCardProviders::chooseCapiProvider(XString &preferred, XString &chosen, LogBase &log)
{
    return CryptoSP::chooseSmartcardLegacyCsp(preferred, chosen, log);
}

Certificate *WinSmartCardProviders::cngFirstCert(const char *provider, LogBase &log)
{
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

CertificateHolder *WinSmartCardProviders::capiKeyPairCert(const char *provider, LogBase &log)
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

int WinSmartCardProviders::checkPin(Certificate &cert, LogBase &log)
{
    return _vmMsCNG::msCngCheckSmartCardPin(cert, log);
}

} // namespace velmora
