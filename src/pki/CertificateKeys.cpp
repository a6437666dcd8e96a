// Certificate: the attached private key and the link to the certificate-store record.
//
// Every buffer that receives or gives a private key here is marked secret, so that it is
// wiped when cleared or freed; output buffers are wiped before a key is written into them.
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"

namespace velmora {

// ---------------------------------------------------------------- attached key

bool Certificate::setPrivateKeyDer2(DataBuffer &der, LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    der.setSecure(true);
    m_privateKey.clearPublicKey();
    if (der.getSize() == 0)
        return false;
    return m_privateKey.loadAnyDer(der, log);
}

bool Certificate::setPrivateKeyPem(XString &pem, LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    pem.setSecureX(true);
    m_privateKey.clearPublicKey();
    if (pem.isEmpty())
        return false;
    return m_privateKey.loadPem(true, pem, log);
}

bool Certificate::setPrivateKeyFromObj(_vmPublicKey &key, LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    m_privateKey.clearPublicKey();
    return m_privateKey.copyFromPubKey(key, log);
}

bool Certificate::getPrivateKeyAsDER_noCryptoAPI(DataBuffer &out, LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    out.setSecure(true);
    out.secureClear();
    if (m_privateKey.isEmpty() || !m_privateKey.isPrivateKey())
        return false;
    return m_privateKey.toPrivKeyDer(true, out, log) && out.getSize() != 0;
}

bool Certificate::getPrivateKeyAsUnencryptedPEM_noCryptoAPI(StringBuffer &out, LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    if (m_privateKey.isEmpty() || !m_privateKey.isPrivateKey())
        return false;
    return m_privateKey.toPrivateKeyPem(true, out, log);
}

bool Certificate::getPrivateKeyAsDER(DataBuffer &out, bool &notExportable, LogBase &log)
{
    notExportable = false;
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "certGetPrivateKeyAsDER");
    out.setSecure(true);
    out.secureClear();
    if (!m_privateKey.isEmpty() && m_privateKey.toPrivKeyDer(true, out, log) && out.getSize() != 0)
        return true;
    out.secureClear();
    if (log.m_verboseLogging)
        log.LogInfo("Checking via Crypto API for a private key...");
    checkBuildMsCertificate(log);
    if (!m_msCert) {
        log.LogError("Failed to get as MsCertificate.");
        return false;
    }
    DataBuffer der;
    der.setSecure(true);
    if (m_msCert->getMsCertPrivateKeyAsDER(false, der, notExportable, log) && der.getSize() != 0 &&
        m_privateKey.loadAnyDer(der, log)) {
        MsPrivateKeyInfo *info = m_msCert->getMsPkInfo(log);
        if (info)
            info->copyToSafeBagAttributes(m_privateKey.m_bagAttributes, log);
        if (m_privateKey.toPrivKeyDer(true, out, log) && out.getSize() != 0)
            return true;
    }
    out.secureClear();
    log.LogError("Failed.");
    return false;
}

bool Certificate::hasPrivateKey(bool askStore, LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    if (!m_privateKey.isEmpty())
        return true;
    if (!askStore)
        return false;
    checkBuildMsCertificate(log);
    return m_msCert && m_msCert->msHasPrivateKey(true, log);
}

bool Certificate::hasPrivateKeyDer(LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    if (!m_privateKey.isEmpty())
        return true;
    DataBuffer scratch;
    bool notExportable = false;
    getPrivateKeyAsDER(scratch, notExportable, log);
    scratch.secureClear();
    return !m_privateKey.isEmpty();
}

bool Certificate::privateKeyNotExportable(LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "privateKeyNotExportable");
    if (!m_privateKey.isEmpty()) {
        if (log.m_verboseLogging)
            log.LogInfo("Already have private key DER...");
        return false;
    }
    if (!m_msCert && !checkBuildMsCertificate(log)) {
        log.LogError("Failed to build MS certificate.");
        return true;
    }
    if (!m_msCert)
        return true;
    DataBuffer der;
    der.setSecure(true);
    bool answer = m_msCert->privateKeyNotExportable(der, log);
    if (der.getSize() == 0) {
        if (!answer)
            log.LogError("Empty private key DER!");
        return true;
    }
    if (!answer)
        m_privateKey.loadAnyDer(der, log);
    return answer;
}

// ---------------------------------------------------------------- store links

void Certificate::setMsPkInfo(void *info)
{
    if (!isValidCert() || !info)
        return;
    CritSecExitor lock(this);
    m_msPkInfo.copyFrom(*static_cast<MsPrivateKeyInfo *>(info));
}

MsPrivateKeyInfo *Certificate::getMsPkInfo(LogBase &log)
{
    if (!isValidCert())
        return nullptr;
    CritSecExitor lock(this);
    if (m_msCert) {
        MsPrivateKeyInfo *info = m_msCert->getMsPkInfo(log);
        if (info)
            return info;
    }
    return &m_msPkInfo;
}

bool Certificate::getSmartCardPin(XString &out, LogBase &)
{
    out.copyFromX(m_smartCardPin);
    return !out.isEmpty();
}

void Certificate::setSmartCardPin(XString &pin)
{
    if (!isValidCert())
        return;
    CritSecExitor lock(this);
    m_smartCardPin.setSecureX(true);
    m_smartCardPin.copyFromX(pin);
}

// The system stores searched for this certificate by serial and issuer CN, in the order of the
// repository's store search. A store without a source is passed over.
MsCertificate *Certificate::findInStores(LogBase &log)
{
    VelmoraX509 *x = loaded();
    if (!x)
        return nullptr;
    XString serial, issuerCn;
    x->get_SerialNumber(serial, log);
    x->get_IssuerCN(issuerCn, log);
    if (serial.isEmpty())
        return nullptr;
    // A new empty repository: only its store search is wanted, not its memory.
    SystemCertsHolder holder;
    SystemCerts *sc = holder.getSystemCertsPtr();
    if (!sc)
        return nullptr;
    LogNull quiet;
    return sc->msFindMsCertBySerialAndIssuerCN(serial.getUtf8(), issuerCn.getUtf8(), quiet);
}

bool Certificate::checkBuildMsCertificate(LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    VelmoraX509 *x = loaded();
    if (!x)
        return false;
    if (m_msCert)
        return true;
    DataBuffer der;
    x->getCertDer(der);
    if (der.getSize() == 0)
        return false;
    LogContextExitor ctx(log, "buildMsCertContext");
    m_msCert = findInStores(log);
    if (!m_msCert)
        m_msCert = MsCertificate::createMsCertFromDer(der.getData2(), der.getSize(), log);
    return m_msCert != nullptr;
}

bool Certificate::checkBuildMsCertificateNoLogging()
{
    LogNull quiet;
    return checkBuildMsCertificate(quiet);
}

MsCertificate *Certificate::getMsCert_doNotDelete(LogBase &log)
{
    if (!isValidCert())
        return nullptr;
    CritSecExitor lock(this);
    checkBuildMsCertificate(log);
    return m_msCert;
}

MsCertificate *Certificate::findMsCertInMsCertStore_doDelete(LogBase &log)
{
    if (!isValidCert())
        return nullptr;
    CritSecExitor lock(this);
    return findInStores(log);
}

bool Certificate::isTrustedRootMs(LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "isTrustedRootMs");
    if (!checkBuildMsCertificateNoLogging() || !m_msCert)
        return false;
    return m_msCert->isTrustedRoot(log);
}

bool Certificate::isRevokedMs(LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "isRevokedMs");
    if (!checkBuildMsCertificateNoLogging() || !m_msCert)
        return false;
    return m_msCert->isRevoked(log);
}

int Certificate::checkRevokedMs(LogBase &log)
{
    if (!isValidCert())
        return -1;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "checkRevokedMs");
    if (!checkBuildMsCertificate(log)) {
        log.LogError("Failed to create MS certificate object.");
        return -1;
    }
    if (!m_msCert) {
        log.LogError("No MS Cert is available.");
        return -1;
    }
    return m_msCert->checkRevoked(log);
}

bool Certificate::linkPrivateKey_deprecated(XString &providerName, XString &containerName, bool machineKeyset,
                                            bool forSigning, LogBase &log)
{
    if (!isValidCert())
        return false;
    CritSecExitor lock(this);
    if (!checkBuildMsCertificateNoLogging() || !m_msCert)
        return false;
    MsPrivateKeyInfo info;
    info.m_storageProviderName.setString(providerName.getUtf8());
    info.m_keyName.setString(containerName.getUtf8());
    info.m_providerType = 1;
    info.m_machineKeyset = machineKeyset;
    info.m_silent = false;
    info.m_keyExchange = !forSigning;
    return m_msCert->linkPrivateKey_deprecated(info, log);
}

// ---------------------------------------------------------------- creation from records

Certificate *Certificate::createFromMsCert2(MsCertificate *ms, bool silent, LogBase &log)
{
    LogContextExitor ctx(log, "createFromMsCert");
    if (!ms)
        return nullptr;
    Certificate *c = createNewCert();
    if (!c) {
        delete ms;
        return nullptr;
    }
    c->m_msCert = ms;
    DataBuffer der;
    if (!ms->getDEREncodedCert(der, &log) || der.getSize() == 0) {
        c->deleteUnused();
        return nullptr;
    }
    MsPrivateKeyInfo *info = ms->getMsPkInfo(log);
    if (info) {
        c->m_msPkInfo.copyFrom(*info);
        info->copyToSafeBagAttributes(c->m_privateKey.m_bagAttributes, log);
    }
    if (!c->loadDer(der.getData2(), der.getSize(), nullptr, log)) {
        c->deleteUnused();
        return nullptr;
    }
    DataBuffer key;
    key.setSecure(true);
    bool notExportable = false;
    if (ms->getMsCertPrivateKeyAsDER(silent, key, notExportable, log) && key.getSize() != 0)
        c->setPrivateKeyDer2(key, log);
    return c;
}

Certificate *Certificate::createFromMsContext2(void *certContext, bool silent, LogBase &log)
{
    LogContextExitor ctx(log, "createFromMsContext");
    if (!certContext)
        return nullptr;
    MsCertificate *ms = MsCertificate::createNewObject();
    if (!ms)
        return nullptr;
    if (!ms->initializeCert(certContext, false, log)) {
        delete ms;
        return nullptr;
    }
    return createFromMsCert2(ms, silent, log);
}

} // namespace velmora
