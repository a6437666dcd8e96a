#include "pkcs/ClsPfx.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsMethodFrame.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/UnshroudedKey2.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/SystemCerts.h"

namespace velmora {

ClsPfx::ClsPfx()
{
    setClsObjType(kClsPfx);
    m_password.setSecureX(true);
    m_pkcs12.setAlgorithms("pbeWithSHAAnd3_KeyTripleDES_CBC", "aes256-cbc", "hmacWithSha256");
}

ClsPfx::~ClsPfx()
{
    CritSecExitor cs(this);
    m_pkcs12.clearPkcs12();
    m_password.secureClear();
}

ClsPfx *ClsPfx::createNewCls()
{
    ClsPfx *pfx = new (std::nothrow) ClsPfx();
    if (pfx && !pfx->getSystemCertsPtr()) {
        pfx->deleteSelf();
        return nullptr;
    }
    return pfx;
}

void ClsPfx::fileInRepository(LogBase &log)
{
    SystemCerts *repo = getSystemCertsPtr();
    if (!repo)
        return;
    // The repository's own PKCS#12 path (the one addPfxSource takes), over the store already
    // parsed: the file is not read twice, and certificates held already are not filed again.
    ExtPtrArray holders;
    holders.setOwnsObjects(true);
    if (m_pkcs12.appendCertHolders(holders, log))
        repo->addPkcs12Certs(holders, nullptr, log);
}

void ClsPfx::setAlgorithms(const char *first, const char *second, const char *third)
{
    CritSecExitor cs(this);
    m_pkcs12.setAlgorithms(first, second, third);
}

void ClsPfx::getPassword(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_password);
}

bool ClsPfx::LoadPfxBytes(DataBuffer &pfx, XString &password)
{
    return clsMethod(*this, "LoadPfxBytes", [&](LogBase &log) { return loadPfx(pfx, password, log); });
}

bool ClsPfx::LoadPfxFile(XString &path, XString &password)
{
    return clsMethod(*this, "LoadPfxFile", [&](LogBase &log) {
        DataBuffer pfx;
        return pfx.loadFileX(path, log) && loadPfx(pfx, password, log);
    });
}

bool ClsPfx::ToBinary(XString &password, DataBuffer &out)
{
    return clsMethod(*this, "ToBinary", [&](LogBase &log) { return pfxToDb(password, out, log); });
}

bool ClsPfx::ToFile(XString &password, XString &path)
{
    return clsMethod(*this, "ToFile", [&](LogBase &log) {
        DataBuffer der;
        return pfxToDb(password, der, log) && der.saveToFileUtf8(path.getUtf8(), &log);
    });
}

bool ClsPfx::AddPrivateKey(ClsPrivateKey &key)
{
    return clsMethod(*this, "AddPrivateKey", [&](LogBase &log) { return checkClsArg(key, log) && addPrivateKey(key, log); });
}

int ClsPfx::get_NumCerts()
{
    CritSecExitor cs(this);
    return m_pkcs12.get_NumCerts();
}

int ClsPfx::get_NumPrivateKeys()
{
    CritSecExitor cs(this);
    return m_pkcs12.get_NumPrivateKeys();
}

ClsPrivateKey *ClsPfx::GetPrivateKey(int i)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKey");
    ClsPrivateKey *k = getPrivateKey(i, m_log);
    logSuccessFailure(k != nullptr);
    return k;
}

bool ClsPfx::loadPfx(const DataBuffer &pfx, XString &password, LogBase &log)
{
    CritSecExitor cs(this);
    bool badPassword = false;
    // The store keeps its content when the load fails.
    if (!m_pkcs12.pkcs12FromDb(pfx, password.getUtf8(), badPassword, log))
        return false;
    m_password.secureClear();
    m_password.setSecureX(true);
    m_password.copyFromX(password);
    fileInRepository(log);
    return true;
}

bool ClsPfx::pfxToDb(XString &password, DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "pfxToDb");
    out.clear();
    // The option is the object's own or that of the caller whose log this is.
    m_pkcs12.setLegacyOrder(m_log.m_uncommonOptions.containsSubstringNoCase("LegacyOrder") ||
                            log.m_uncommonOptions.containsSubstringNoCase("LegacyOrder"));
    return m_pkcs12.pkcs12ToDb(password, out, log);
}

bool ClsPfx::holdsCert(Certificate &cert, LogBase &log)
{
    DataBuffer der, other;
    if (!cert.getDEREncodedCert(der))
        return false;
    for (int i = 0; i < m_pkcs12.get_NumCerts(); ++i) {
        Certificate *c = m_pkcs12.getPkcs12Cert(i, log);
        other.clear();
        if (c && c->getDEREncodedCert(other) && other.equals(der))
            return true;
    }
    return false;
}

bool ClsPfx::addOneCert(Certificate &cert, LogBase &log)
{
    if (holdsCert(cert, log))
        return true;
    return m_pkcs12.addCertificate(&cert, log);
}

bool ClsPfx::addCertWithChain(Certificate &cert, ExtPtrArray *chain, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addCertWithChain");
    if (!cert.isValidCert())
        return false;
    if (!cert.hasPrivateKey(false, log) || cert.privateKeyNotExportable(log)) {
        log.LogError("The certificate has no exportable private key.");
        return false;
    }
    // Every member of the chain must be at hand before anything is added.
    const int n = chain ? chain->getSize() : 0;
    for (int i = 0; i < n; ++i) {
        CertificateHolder *h = static_cast<CertificateHolder *>(chain->elementAt(i));
        if (!h || !h->getCertPtr(log)) {
            log.LogError("A certificate of the chain cannot be had.");
            return false;
        }
    }
    if (!addOneCert(cert, log))
        return false;
    bool ok = true;
    for (int i = 0; ok && i < n; ++i)
        ok = addOneCert(*static_cast<CertificateHolder *>(chain->elementAt(i))->getCertPtr(log), log);
    fileInRepository(log);
    return ok;
}

bool ClsPfx::addCert(ClsCert &cert, bool includeCertChain, bool mustReachRoot, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addCert");
    Certificate *c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No certificate");
        return false;
    }
    // The export also attaches a key that a store hands out, so that the certificate carries it.
    ClsPrivateKey *key = cert.exportPrivateKey(log);
    if (!key)
        return false;
    key->deleteSelf();
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    if (includeCertChain) {
        ClsCertChain *cc = cert.getCertChain(mustReachRoot, log);
        if (!cc) {
            log.LogError("The certificate chain cannot be had.");
            return false;
        }
        bool copied = cc->copyToChain(chain, log);
        cc->deleteSelf();
        if (!copied)
            return false;
    }
    return addCertWithChain(*c, includeCertChain ? &chain : nullptr, log);
}

bool ClsPfx::addPrivateKey(ClsPrivateKey &key, LogBase &log)
{
    CritSecExitor cs(this);
    _vmPublicKey k;
    return key.toPrivateKey(k, log) && m_pkcs12.addPrivateKey(k, log);
}

ClsPrivateKey *ClsPfx::getPrivateKey(int i, LogBase &log)
{
    CritSecExitor cs(this);
    UnshroudedKey2 *u = m_pkcs12.getPrivateKey_doNotDelete(i);
    if (!u) {
        log.LogError("No private key at this index.");
        return nullptr;
    }
    ClsPrivateKey *k = ClsPrivateKey::createNewCls();
    if (!k)
        return nullptr;
    bool ok = u->m_key.isEmpty() ? k->loadPrivateKeyDer(u->m_keyDer, log) : k->loadFromHolder(u->m_key, log);
    if (!ok) {
        k->deleteSelf();
        return nullptr;
    }
    return k;
}

} // namespace velmora
