// Installing a client certificate chain: SetSslClientCertPfx, SetSslClientCertPem and
// SetSslClientCert, and the chain builders of SslCerts. The certificates and keys go into the
// object's repository; the chain runs from the certificate with the private key up through
// the issuers the repository knows (the root included unless "TlsNoClientRootCert" is in the
// UncommonOptions). The old chain is released before anything is built, so a failed call
// leaves none.
#include "foundation/LogBase.h"
#include "pkcs/CertMgr.h"
#include "pkcs/ClsCert.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/SystemCerts.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

// The chain from start through repo, wrapped for sharing (null when none can be built).
SharedCertChain *chainFrom(Certificate *start, SystemCerts &repo, LogBase &log)
{
    if (!start) {
        log.LogError("No certificate to build the client chain from.");
        return nullptr;
    }
    if (!start->hasPrivateKey(false, log))
        log.LogInfo("The client certificate has no private key here; a server that asks will not accept it.");
    const bool includeRoot = !log.m_uncommonOptions.containsSubstringNoCase("TlsNoClientRootCert");
    ClsCertChain *chain = ClsCertChain::constructCertChain(start, repo, false, includeRoot, log);
    if (!chain) {
        log.LogError("Failed to build the client certificate chain.");
        return nullptr;
    }
    SharedCertChain *shared = SharedCertChain::createWithRefcount1(chain, log);
    if (!shared)
        chain->decRefCount();
    return shared;
}

struct PfxArgs {
    XString *path;
    XString *password;
};

SharedCertChain *buildFromPfx(void *ctx, SystemCerts &repo, LogBase &log)
{
    PfxArgs *a = static_cast<PfxArgs *>(ctx);
    return SslCerts::buildSslClientCertChainPfx(*a->path, *a->password, repo, log);
}

SharedCertChain *buildFromPem(void *ctx, SystemCerts &repo, LogBase &log)
{
    PfxArgs *a = static_cast<PfxArgs *>(ctx);
    return SslCerts::buildSslClientCertChainPem(*a->path, *a->password, repo, log);
}

SharedCertChain *buildFromCert(void *ctx, SystemCerts &repo, LogBase &log)
{
    return SslCerts::buildSslClientCertChain(*static_cast<ClsCert *>(ctx), repo, log);
}

} // namespace

SharedCertChain *SslCerts::buildSslClientCertChainPfx(XString &path, XString &password, SystemCerts &repo,
                                                      LogBase &log)
{
    LogContextExitor ctx(log, "buildSslClientCertChainPfx");
    DataBuffer pfx;
    if (!pfx.loadFileX(path, log))
        return nullptr;
    CertificateHolder *holder = nullptr;
    if (!repo.addPfxSource(pfx, password.getUtf8(), &holder, log) || !holder) {
        delete holder;
        log.LogError("The PFX could not be read (wrong password or damaged data).");
        return nullptr;
    }
    SharedCertChain *chain = chainFrom(holder->getCertPtr(log), repo, log);
    delete holder;
    return chain;
}

SharedCertChain *SslCerts::buildSslClientCertChainPem(XString &pemPathOrText, XString &password, SystemCerts &repo,
                                                      LogBase &log)
{
    LogContextExitor ctx(log, "buildSslClientCertChainPem");
    CertMgr *vault = CertMgr::createRcNew_refcount1();
    if (!vault)
        return nullptr;
    CertificateHolder *holder = nullptr;
    SharedCertChain *chain = nullptr;
    if (vault->importPemFile2(pemPathOrText, password.getUtf8(), &holder, log) && holder) {
        CertMgrSource source(*vault);
        if (repo.addCertVault(source, log))
            chain = chainFrom(holder->getCertPtr(log), repo, log);
    } else {
        log.LogError("The PEM could not be read.");
    }
    delete holder;
    vault->decRefCount();
    return chain;
}

SharedCertChain *SslCerts::buildSslClientCertChain(ClsCert &cert, SystemCerts &repo, LogBase &log)
{
    LogContextExitor ctx(log, "buildSslClientCertChain");
    Certificate *c = cert.getCertificateDoNotDelete();
    SharedCertChain *chain = nullptr;
    {
        LogNull quiet;
        chain = chainFrom(c, repo, quiet);
    }
    if (!chain && c) {
        // The certificate object's own repository may know the issuers.
        if (SystemCerts *own = cert.getSystemCertsPtr())
            repo.mergeSysCerts(*own, log);
        chain = chainFrom(c, repo, log);
    }
    return chain;
}

bool _clsTls::installClientCert(const char *method, SharedCertChain *(*build)(void *, SystemCerts &, LogBase &),
                                void *ctx)
{
    CritSecExitor cs(this);
    LogContextExitor lc(*this, method);
    // A failed installation leaves no chain behind.
    setClientCertChain(nullptr);
    SystemCerts *repo = getSystemCertsPtr();
    SharedCertChain *chain = repo ? build(ctx, *repo, m_log) : nullptr;
    if (!repo)
        m_log.LogError("No certificate repository.");
    const bool ok = chain != nullptr;
    if (ok) {
        m_log.LogDataLong("numCertsInChain", chain->get_NumCerts());
        setClientCertChain(chain);
        chain->decRefCount();
        afterInstallNewClientCert(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool _clsTls::SetSslClientCertPfx(XString &path, XString &password)
{
    PfxArgs a{&path, &password};
    return installClientCert("SetSslClientCertPfx", &buildFromPfx, &a);
}

bool _clsTls::SetSslClientCertPem(XString &pemPathOrText, XString &password)
{
    PfxArgs a{&pemPathOrText, &password};
    return installClientCert("SetSslClientCertPem", &buildFromPem, &a);
}

bool _clsTls::SetSslClientCert(ClsCert &cert)
{
    // The certificate object's repository joins this one first (its issuers and keys).
    {
        CritSecExitor cs(this);
        SystemCerts *own = cert.getSystemCertsPtr();
        SystemCerts *mine = getSystemCertsPtr();
        if (own && mine && own != mine) {
            LogNull quiet;
            mine->mergeSysCerts(*own, quiet);
        }
    }
    return installClientCert("SetSslClientCert", &buildFromCert, &cert);
}

} // namespace velmora
