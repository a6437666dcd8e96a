#include "pkcs/Pkcs12.h"

#include <memory>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/UnshroudedKey2.h"
#include "pki/Certificate.h"
#include "pubkey/PublicKey.h"

namespace velmora {

Pkcs12::Pkcs12() : m_legacyOrder(false)
{
    setAlgorithms("pbeWithSHAAnd3_KeyTripleDES_CBC", "aes256-cbc", "hmacWithSha256");
}

Pkcs12::~Pkcs12() { clearPkcs12(); }

void Pkcs12::setAlgorithms(const char *first, const char *second, const char *third)
{
    m_algorithm1.setString(first ? first : "");
    m_algorithm2.setString(second ? second : "");
    m_algorithm3.setString(third ? third : "");
}

void Pkcs12::clearPkcs12()
{
    m_certs.removeAllObjects();
    m_keys.removeAllObjects();
}

Certificate *Pkcs12::getPkcs12Cert(int i, LogBase &log)
{
    if (i < 0 || i >= m_certs.getSize())
        return nullptr;
    return CertificateHolder::getNthCert(m_certs, i, log);
}

bool Pkcs12::appendCertHolders(ExtPtrArray &out, LogBase &log)
{
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate *cert = CertificateHolder::getNthCert(m_certs, i, log);
        if (cert && !CertificateHolder::appendNewCertHolder(cert, out, log))
            return false;
    }
    return true;
}

UnshroudedKey2 *Pkcs12::getPrivateKey_doNotDelete(int i) const
{
    return static_cast<UnshroudedKey2 *>(m_keys.elementAt(i));
}

void Pkcs12::getAllPrivateKeys(ExtPtrArray &out)
{
    LogNull quiet;
    for (int i = 0; i < m_keys.getSize(); ++i) {
        UnshroudedKey2 *k = getPrivateKey_doNotDelete(i);
        UnshroudedKey2 *copy = k ? k->cloneKey(quiet) : nullptr;
        if (copy && !out.appendPtr(copy))
            delete copy;
    }
}

int Pkcs12::keyMatches(Certificate *cert, _vmPublicKey &key, LogBase &log)
{
    LogNull quiet;
    StringBuffer certId, keyId;
    (void)log;
    if (!cert || key.isEmpty() || !cert->getVelmoraKeyId64(certId, quiet) || !key.getVelmoraKeyId64(keyId, quiet) ||
        certId.getSize() == 0 || keyId.getSize() == 0)
        return -1;
    return certId.equals(keyId) ? 1 : 0;
}

int Pkcs12::findKeyFor(Certificate *cert, LogBase &log)
{
    for (int k = 0; k < m_keys.getSize(); ++k)
        if (keyMatches(cert, getPrivateKey_doNotDelete(k)->m_key, log) == 1)
            return k;
    return -1;
}

Certificate *Pkcs12::getPrimaryCert(Pkcs12KeyVault *vault, LogBase &log)
{
    LogContextExitor ctx(log, "getPrimaryCert");
    Certificate *first = nullptr;
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate *cert = CertificateHolder::getNthCert(m_certs, i, log);
        if (!cert)
            continue;
        if (!first)
            first = cert;
        if (cert->hasPrivateKey(false, log))
            return cert;
        if (!vault)
            continue;
        // The vault files keys under serial number and issuer CN, which two certificates
        // can share: a key found there is attached only when it is this certificate's.
        XString serial, issuerCn;
        DataBuffer der;
        der.setSecure(true);
        if (!cert->getSerialNumber(serial, log))
            continue;
        cert->getIssuerPart("CN", issuerCn, log);
        if (!vault->findPrivateKey(serial.getUtf8(), issuerCn.getUtf8(), der, log))
            continue;
        _vmPublicKey key;
        if (!key.loadAnyDer(der, log) || !key.isPrivateKey()) {
            log.LogError("The vault's private key cannot be loaded.");
            continue;
        }
        if (keyMatches(cert, key, log) != 1) {
            log.LogError("The vault's private key does not belong to the certificate.");
            continue;
        }
        if (cert->setPrivateKeyFromObj(key, log)) {
            log.LogInfo("Private key found in the certificate vault.");
            return cert;
        }
    }
    if (!first)
        log.LogError("The PFX holds no certificate.");
    return first;
}

bool Pkcs12::addCertificate(Certificate *cert, LogBase &log)
{
    if (!cert || !cert->isValidCert())
        return false;
    if (cert->hasPrivateKey(false, log) && findKeyFor(cert, log) < 0 && !addPrivateKey(cert->privateKey(), log))
        return false;
    return CertificateHolder::appendNewCertHolder(cert, m_certs, log);
}

bool Pkcs12::addPrivateKey(_vmPublicKey &key, LogBase &log)
{
    if (!key.isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    std::unique_ptr<UnshroudedKey2> k(UnshroudedKey2::createNewObject());
    if (!k || !k->m_key.copyFromPubKey(key, log) || !key.toPrivateKeyDer(k->m_keyDer, log))
        return false;
    k->m_bagAttributes.copyFrom(key.m_bagAttributes);
    k->m_pemLabel.setString("PRIVATE KEY");
    if (!m_keys.appendPtr(k.get()))
        return false;
    k.release();
    return true;
}

} // namespace velmora
