// The certificate object's smart-card loads and PIN check. Two interfaces can reach a card's
// certificate, CNG key storage providers and CryptoAPI providers; the object tries the one
// that worked last first and falls back on the other. Which one goes first is process-wide
// and atomic: a failed CNG path makes the next load (of any object, on any thread) start with
// CryptoAPI, a failed CryptoAPI path makes it start with CNG. The providers themselves are
// reached through SmartCardLayer.
#include <atomic>

#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/SmartCardLayer.h"
#include "pki/Certificate.h"

namespace velmora {

namespace {

std::atomic<bool> g_loadCertUsingCngFirst{true};

const char kCngDefault[] = "Microsoft Smart Card Key Storage Provider";
const char kCapiDefault[] = "Microsoft Base Smart Card Crypto Provider";

} // namespace

bool ClsCert::loadCertUsingCngFirst() { return g_loadCertUsingCngFirst.load(); }
void ClsCert::setLoadCertUsingCngFirst(bool b) { g_loadCertUsingCngFirst.store(b); }

bool ClsCert::loadFromSmartcard_cng(XString &provider, LogBase &log)
{
    LogContextExitor ctx(log, "loadFromSmartcard_cng");
    XString name;
    name.copyFromX(provider);
    if (name.equalsUtf8(kCapiDefault))
        name.setFromUtf8(kCngDefault);
    log.LogDataX("provider", name);
    Certificate *cert = SmartCardLayer::current().cngFirstCert(name.getUtf8(), log);
    if (!cert) {
        g_loadCertUsingCngFirst.store(false);
        return false;
    }
    // Held across the injection: the holder and the repository take their own references.
    cert->incRefCount();
    bool ok = injectCert(cert, log);
    if (ok)
        if (SystemCerts *repo = getSystemCertsPtr())
            repo->addCertificate(cert, log);
    cert->decRefCount();
    if (!ok)
        g_loadCertUsingCngFirst.store(false);
    return ok;
}

bool ClsCert::loadFromSmartcard_capi(XString &provider, LogBase &log)
{
    LogContextExitor ctx(log, "loadFromSmartcard_capi");
    log.LogDataX("provider", provider);
    CertificateHolder *h = SmartCardLayer::capiLoadCert(provider.getUtf8(), log);
    if (!h || !injectCertH(h, log)) {
        delete h;
        g_loadCertUsingCngFirst.store(true);
        return false;
    }
    return true;
}

bool ClsCert::LoadFromSmartcard(XString &provider)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromSmartcard");
    LogBase &log = mlog();
    SmartCardLayer &layer = SmartCardLayer::current();
    XString preferred;
    preferred.copyFromX(provider);
    preferred.trim2();
    XString chosen;
    bool ok = false;
    if (g_loadCertUsingCngFirst.load()) {
        if (layer.chooseCngProvider(preferred, chosen, log))
            ok = loadFromSmartcard_cng(chosen, log);
        // A YubiHSM provider has no CryptoAPI counterpart to retry with.
        if (!ok && !chosen.beginsWithUtf8("YubiHSM", false)) {
            log.LogError("Unable to load the cert on the smartcard using MS CNG.  Retrying with CryptoAPI...");
            chosen.clear();
            if (layer.chooseCapiProvider(preferred, chosen, log))
                ok = loadFromSmartcard_capi(chosen, log);
        }
    } else {
        if (layer.chooseCapiProvider(preferred, chosen, log))
            ok = loadFromSmartcard_capi(chosen, log);
        if (!ok) {
            log.LogError("Unable to load the cert on the smartcard using CryptoAPI.  Retrying with MS CNG...");
            chosen.clear();
            if (layer.chooseCngProvider(preferred, chosen, log))
                ok = loadFromSmartcard_cng(chosen, log);
        }
    }
    if (ok)
        checkPropagateSmartCardPin(log);
    return ok;
}

int ClsCert::CheckSmartCardPin()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CheckSmartCardPin");
    if (!m_holder) {
        mlog().LogError("No certificate has yet been loaded.");
        return -1;
    }
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert) {
        mlog().LogError("No certificate is loaded yet.");
        return -1;
    }
    return SmartCardLayer::current().checkPin(*cert, mlog());
}

} // namespace velmora
