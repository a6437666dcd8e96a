#include "pkcs/ClsCert.h"

#include <new>

#include "api/ClsBinData.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "pkcs/CertMgr.h"
#include "pkcs/ClsMethodFrame.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/Pkcs12.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"

namespace velmora {

ClsCert::ClsCert()
    : m_avoidWindowsPkAccess(false), m_holder(nullptr), m_smartCardNoDialog(false), m_cachedChain(nullptr),
      m_cachedVerified(false)
{
    setClsObjType(kClsCert);
    m_smartCardPin.setSecureX(true);
}

ClsCert::ClsCert(const ClsCert &) : ClsCert() {}

ClsCert::~ClsCert()
{
    if (checkObjectValidity())
        clearCert();
    m_smartCardPin.secureClear();
}

ClsCert *ClsCert::createNewCls()
{
    ClsCert *c = new (std::nothrow) ClsCert();
    if (!c)
        return nullptr;
    c->clearSysCerts();
    if (!c->getSystemCertsPtr()) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

ClsCert *ClsCert::createFromCert(Certificate *cert, LogBase &log)
{
    if (!cert)
        return nullptr;
    ClsCert *c = createNewCls();
    if (c && !c->setFromCertificate(cert, log)) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

ClsCert *ClsCert::createFromNewCert(Certificate *cert, LogBase &log)
{
    if (!cert)
        return nullptr;
    // Held across the creation, whose holder and repository take references of their own.
    cert->incRefCount();
    ClsCert *c = createFromCert(cert, log);
    cert->decRefCount();
    return c;
}

bool ClsCert::_toString(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    Certificate *cert = getCertificateDoNotDelete();
    StringBuffer sb;
    LogNull quiet;
    if (!cert || !cert->getEncodedCertForPem(sb, quiet))
        return false;
    return out.appendSbUtf8(sb);
}

// ---------------------------------------------------------------- internal entry points

bool ClsCert::setFromCertificate(Certificate *cert, LogBase &log)
{
    if (!cert || !injectCert(cert, log))
        return false;
    if (SystemCerts *repo = getSystemCertsPtr())
        repo->addCertificate(cert, log);
    return true;
}

bool ClsCert::injectCert(Certificate *cert, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "injectCert");
    if (!checkObjectValidity())
        return false;
    if (!cert) {
        log.LogError("certificate is null");
        return false;
    }
    // The new holder is made first: injecting the certificate already held must not free it.
    CertificateHolder *h = CertificateHolder::createFromCert(cert, log);
    if (!h)
        return false;
    clearCert();
    m_holder = h;
    return true;
}

bool ClsCert::injectCertH(CertificateHolder *holder, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "injectCertH");
    if (!checkObjectValidity())
        return false;
    if (!holder) {
        log.LogError("certificate holder is null");
        return false;
    }
    if (holder != m_holder) {
        clearCert();
        m_holder = holder;
    }
    return true;
}

ClsCert *ClsCert::cloneClsCert(LogBase &log)
{
    CritSecExitor cs(this);
    ClsCert *c = new (std::nothrow) ClsCert();
    if (!c)
        return nullptr;
    c->m_avoidWindowsPkAccess = m_avoidWindowsPkAccess;
    c->m_smartCardNoDialog = m_smartCardNoDialog;
    c->m_smartCardPin.copyFromX(m_smartCardPin);
    if (SystemCerts *repo = getSystemCertsPtr())
        c->setSystemCerts(repo);
    else
        c->clearSysCerts();
    if (Certificate *cert = getCertificateDoNotDelete())
        c->injectCert(cert, log);
    return c;
}

Certificate *ClsCert::getCertificateDoNotDelete()
{
    CritSecExitor cs(this);
    if (!m_holder)
        return nullptr;
    LogNull quiet;
    return m_holder->getCertPtr(quiet);
}

bool ClsCert::getAlias(XString &out, LogBase &)
{
    CritSecExitor cs(this);
    out.clear();
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert)
        return false;
    out.appendSbUtf8(cert->m_bagAttributes.m_friendlyName);
    return !out.isEmpty();
}

void ClsCert::clearCert()
{
    CritSecExitor cs(this);
    if (!checkObjectValidity())
        return;
    delete m_holder;
    m_holder = nullptr;
    if (m_cachedChain)
        m_cachedChain->deleteSelf();
    m_cachedChain = nullptr;
    m_cachedVerified = false;
}

void ClsCert::checkPropagateSmartCardPin(LogBase &)
{
    CritSecExitor cs(this);
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert)
        return;
    if (!m_smartCardPin.isEmpty())
        cert->setSmartCardPin(m_smartCardPin);
    cert->setSmartCardNoDialog(m_smartCardNoDialog);
}

bool ClsCert::useCertVaultSource(CertVaultSource &vault, LogBase &log)
{
    CritSecExitor cs(this);
    SystemCerts *repo = getSystemCertsPtr();
    return repo && repo->addCertVault(vault, log);
}

bool ClsCert::UseCertVault(ClsXmlCertVault &vault)
{
    return clsMethod(*this, "UseCertVault", [&](LogBase &log) {
        CertMgr *mgr = vault.getCertMgr();
        if (!mgr) {
            log.LogError("The vault object holds no vault.");
            return false;
        }
        CertMgrSource source(*mgr);
        return useCertVaultSource(source, log);
    });
}

void ClsCert::get_SmartCardPin(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_smartCardPin);
}

void ClsCert::put_SmartCardPin(XString &pin)
{
    CritSecExitor cs(this);
    m_smartCardPin.secureClear();
    m_smartCardPin.copyFromX(pin);
    if (Certificate *cert = getCertificateDoNotDelete())
        cert->setSmartCardPin(m_smartCardPin);
}

bool ClsCert::get_SmartCardNoDialog()
{
    CritSecExitor cs(this);
    return m_smartCardNoDialog;
}

void ClsCert::put_SmartCardNoDialog(bool b)
{
    CritSecExitor cs(this);
    m_smartCardNoDialog = b;
    if (Certificate *cert = getCertificateDoNotDelete())
        cert->setSmartCardNoDialog(b);
}

// ---------------------------------------------------------------- loading

void ClsCert::startReplacingLoad()
{
    clearCert();
    if (getSystemCertsPtr())
        clearSysCerts();
}

bool ClsCert::finishDataLoad(CertificateHolder *holder, LogBase &log)
{
    if (!holder)
        return false;
    Certificate *cert = holder->getCertPtr(log);
    SystemCerts *repo = getSystemCertsPtr();
    if (!cert || (repo && !repo->addCertificate(cert, log))) {
        delete holder;
        return false;
    }
    m_holder = holder;
    checkPropagateSmartCardPin(log);
    return true;
}

bool ClsCert::loadFromBinary(DataBuffer &data, LogBase &log)
{
    LogContextExitor ctx(log, "loadFromBinary");
    startReplacingLoad();
    Certificate *cert = Certificate::createFromBinary2(reinterpret_cast<const char *>(data.getData2()),
                                                       data.getSize(), getSystemCertsPtr(), log);
    if (!cert)
        return false;
    CertificateHolder *h = CertificateHolder::createFromCert(cert, log);
    if (!h) {
        // Not yet owned by anyone: one reference taken and given back frees it.
        cert->incRefCount();
        cert->decRefCount();
        return false;
    }
    return finishDataLoad(h, log);
}

bool ClsCert::loadPem(XString &text, LogBase &log)
{
    startReplacingLoad();
    StringBuffer pem(text.getUtf8());
    return finishDataLoad(CertificateHolder::createFromPem(pem, getSystemCertsPtr(), log), log);
}

bool ClsCert::loadFromBase64(XString &text, LogBase &log)
{
    startReplacingLoad();
    const char *s = text.getUtf8();
    return finishDataLoad(CertificateHolder::createFromBase64(s, text.getSizeUtf8(), getSystemCertsPtr(), log), log);
}

bool ClsCert::LoadFromFile(XString &path)
{
    return clsMethod(*this, "LoadFromFile", [&](LogBase &log) {
        log.LogDataX("path", path);
        DataBuffer data;
        if (!data.loadFileUtf8(path.getUtf8(), &log)) {
            startReplacingLoad();
            return false;
        }
        return loadFromBinary(data, log);
    });
}

bool ClsCert::LoadPem(XString &text)
{
    return clsMethod(*this, "LoadPem", [&](LogBase &log) { return loadPem(text, log); });
}

bool ClsCert::LoadFromBase64(XString &text)
{
    if (text.containsSubstringUtf8("BEGIN CERTIFICATE"))
        return LoadPem(text);
    return clsMethod(*this, "LoadFromBase64", [&](LogBase &log) { return loadFromBase64(text, log); });
}

bool ClsCert::LoadFromBinary(DataBuffer &data)
{
    return clsMethod(*this, "LoadFromBinary", [&](LogBase &log) { return loadFromBinary(data, log); });
}

bool ClsCert::LoadFromBinary2(DataBuffer &data)
{
    return clsMethod(*this, "LoadFromBinary", [&](LogBase &log) { return loadFromBinary(data, log); });
}

bool ClsCert::LoadFromBd(ClsBinData &bd)
{
    return clsMethod(*this, "LoadFromBd", [&](LogBase &log) {
        CritSecExitor bdLock(&bd);
        return loadFromBinary(bd.bytes(), log);
    });
}

bool ClsCert::SetFromEncoded(XString &text)
{
    return clsMethod(*this, "SetFromEncoded", [&](LogBase &log) {
        clearCert();
        if (!getSystemCertsPtr())
            clearSysCerts();
        const char *s = text.getUtf8();
        CertificateHolder *h = text.containsSubstringUtf8("BEGIN CERTIFICATE")
                                   ? CertificateHolder::createFromPem(StringBuffer(s), getSystemCertsPtr(), log)
                                   : CertificateHolder::createFromBase64(s, text.getSizeUtf8(), getSystemCertsPtr(), log);
        if (!h)
            return false;
        Certificate *cert = h->getCertPtr(log);
        SystemCerts *repo = getSystemCertsPtr();
        if (!cert || (repo && !repo->addCertificate(cert, log))) {
            delete h;
            return false;
        }
        m_holder = h;
        return true;
    });
}

// ---------------------------------------------------------------- PFX

bool ClsCert::loadPfxData(DataBuffer &data, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "loadPfxData");
    password.setSecureX(true);
    if (!getSystemCertsPtr()) {
        log.LogError("No sysCerts.");
        return false;
    }
    clearSysCerts();
    SystemCerts *repo = getSystemCertsPtr();
    Pkcs12::installRepositoryReader();
    CertificateHolder *primary = nullptr;
    if (!repo || (!repo->addPfxSource(data, password.getUtf8(), &primary, log) && !primary) || !primary) {
        delete primary;
        log.LogError("No primary certificate found.");
        return false;
    }
    Certificate *cert = primary->getCertPtr(log);
    bool injected = cert && injectCert(cert, log);
    delete primary;
    if (!injected) {
        log.LogError("No primary certificate found.");
        return false;
    }
    if (!verifyPublicMatchesPrivate(log))
        return false;
    checkPropagateSmartCardPin(log);
    return true;
}

bool ClsCert::LoadPfxFile(XString &path, XString &password)
{
    return clsMethod(*this, "LoadPfxFile", [&](LogBase &log) {
        log.LogData("class", "Cert");
        log.LogDataX("pfxPath", path);
        DataBuffer data;
        if (!data.loadFileUtf8(path.getUtf8(), &log))
            return false;
        return loadPfxData(data, password, log);
    });
}

bool ClsCert::LoadPfxData(DataBuffer &data, XString &password)
{
    return clsMethod(*this, "LoadPfxData", [&](LogBase &log) { return loadPfxData(data, password, log); });
}

bool ClsCert::LoadPfxData2(DataBuffer &data, XString &password)
{
    return clsMethod(*this, "LoadPfxData2", [&](LogBase &log) { return loadPfxData(data, password, log); });
}

bool ClsCert::LoadPfxBd(ClsBinData &bd, XString &password)
{
    return clsMethod(*this, "LoadPfxBd", [&](LogBase &log) {
        CritSecExitor bdLock(&bd);
        return loadPfxData(bd.bytes(), password, log);
    });
}

// ---------------------------------------------------------------- store lookups

bool ClsCert::LoadByThumbprint(XString &hash, XString &encoding)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadByThumbprint");
    LogBase &log = mlog();
    log.LogDataX("hash", hash);
    log.LogDataX("encoding", encoding);
    DataBuffer digest;
    digest.appendEncoded(hash.getUtf8(), encoding.getUtf8());
    if (digest.getSize() != 16 && digest.getSize() != 20) {
        log.LogError("Hash must be 16 bytes (md5) or 20 bytes (sha1)");
        return false;
    }
    startReplacingLoad();
    SystemCerts *repo = getSystemCertsPtr();
    Certificate *found = repo ? repo->msFindAddByHash(digest, log) : nullptr;
    bool ok = false;
    if (!found) {
        log.LogError("Failed to find certificate.");
    } else {
        // The found certificate is owned by no one yet; the holder takes the first reference.
        m_holder = CertificateHolder::createFromCert(found, log);
        if (!m_holder) {
            found->incRefCount();
            found->decRefCount();
        }
        ok = m_holder != nullptr;
        if (ok)
            checkPropagateSmartCardPin(log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadByCommonName(XString &name)
{
    return clsMethod(*this, "LoadByCommonName", [&](LogBase &log) {
        log.LogDataX("commonName", name);
        startReplacingLoad();
        SystemCerts *repo = getSystemCertsPtr();
        XString dn, dnWithTags;
        Certificate *found = nullptr;
        if (repo && repo->msAddByCN(name, m_avoidWindowsPkAccess, dn, dnWithTags, log))
            found = repo->findBySubjectDN2(dn, dnWithTags, m_avoidWindowsPkAccess, log);
        if (!found || !injectCert(found, log)) {
            log.LogError("Failed to find certificate.");
            return false;
        }
        checkPropagateSmartCardPin(log);
        return true;
    });
}

bool ClsCert::LoadByEmailAddress(XString &address)
{
    return clsMethod(*this, "LoadByEmailAddress", [&](LogBase &log) {
        log.LogDataX("emailAddress", address);
        startReplacingLoad();
        SystemCerts *repo = getSystemCertsPtr();
        Certificate *found = repo ? repo->findByEmailAddr(address.getUtf8(), true, log) : nullptr;
        if (!found || !injectCert(found, log))
            return false;
        checkPropagateSmartCardPin(log);
        return true;
    });
}

bool ClsCert::LoadByIssuerAndSerialNumber(XString &issuerCN, XString &serial)
{
    return clsMethod(*this, "LoadByIssuerAndSerialNumber", [&](LogBase &log) {
        startReplacingLoad();
        SystemCerts *repo = getSystemCertsPtr();
        Certificate *found = repo ? repo->findCertificate(serial.getUtf8(), issuerCN.getUtf8(), nullptr, log) : nullptr;
        if (!found || !injectCert(found, log))
            return false;
        checkPropagateSmartCardPin(log);
        return true;
    });
}

} // namespace velmora
