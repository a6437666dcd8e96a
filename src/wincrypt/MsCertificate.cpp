#include "wincrypt/MsCertificate.h"

#include <new>

#include "asn1/DerTlv.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "pkcs/PemSplitter.h"
#include "pubkey/SafeBagAttributes.h"
#include "pki/VelmoraX509.h"
#include "wincrypt/CertificateStore.h"

namespace velmora {

// ---------------------------------------------------------------------------------------------
// MsPrivateKeyInfo

MsPrivateKeyInfo::MsPrivateKeyInfo()
    : m_providerType(1), m_machineKeyset(false), m_silent(false), m_keyExchange(true)
{
}

void MsPrivateKeyInfo::copyFrom(const MsPrivateKeyInfo &other)
{
    if (&other == this)
        return;
    m_storageProviderName.setString(other.m_storageProviderName);
    m_keyName.setString(other.m_keyName);
    m_providerType = other.m_providerType;
    m_machineKeyset = other.m_machineKeyset;
    m_silent = other.m_silent;
    m_keyExchange = other.m_keyExchange;
}

bool MsPrivateKeyInfo::copyToSafeBagAttributes(SafeBagAttributes &attrs, LogBase &)
{
    attrs.m_keyContainerName.setString(m_keyName);
    attrs.m_providerName.setString(m_storageProviderName);
    return true;
}

// ---------------------------------------------------------------------------------------------
// MsCertificate

MsCertificate::MsCertificate() : m_localMachine(false), m_x509(nullptr) {}

MsCertificate::~MsCertificate()
{
    if (m_x509)
        m_x509->decRefCount();
    m_x509 = nullptr;
}

MsCertificate *MsCertificate::createNewObject() { return new (std::nothrow) MsCertificate(); }

bool MsCertificate::initializeCert(const void *, bool, LogBase &log)
{
    log.LogError("There are no Windows certificate contexts on this platform.");
    return false;
}

MsCertificate *MsCertificate::createMsCertFromDer(const unsigned char *der, unsigned n, LogBase &log)
{
    StringBuffer noKey;
    DataBuffer d;
    if (!der || n == 0 || !d.append(der, n)) {
        log.LogError("No certificate DER.");
        return nullptr;
    }
    return createFromStore(d, "", false, noKey, log);
}

MsCertificate *MsCertificate::createFromStore(const DataBuffer &der, const char *storeName, bool localMachine,
                                              const StringBuffer &keyPath, LogBase &log)
{
    MsCertificate *c = createNewObject();
    if (!c)
        return nullptr;
    c->m_der.append(der);
    c->m_storeName.append(storeName ? storeName : "");
    c->m_localMachine = localMachine;
    c->m_keyPath.setString(keyPath);
    if (!c->getX509(log)) {
        log.LogError("Failed to create a certificate from DER.");
        delete c;
        return nullptr;
    }
    return c;
}

bool MsCertificate::getDEREncodedCert(DataBuffer &out, LogBase *) const
{
    if (m_der.getSize() == 0)
        return false;
    return out.append(m_der);
}

VelmoraX509 *MsCertificate::getX509(LogBase &log)
{
    if (m_x509)
        return m_x509;
    VelmoraX509 *x = VelmoraX509::createNewX509();
    if (!x)
        return nullptr;
    x->incRefCount();
    if (!x->loadX509Der(m_der, log)) {
        x->decRefCount();
        return nullptr;
    }
    m_x509 = x;
    return m_x509;
}

MsPrivateKeyInfo *MsCertificate::getMsPkInfo(LogBase &log)
{
    noKeyProvider(log);
    return nullptr;
}

bool MsCertificate::readKeyFileBytes(const DataBuffer &bytes, DataBuffer &out, LogBase &log)
{
    if (bytes.containsSubstring("-----BEGIN ", 0)) {
        ExtPtrArray items;
        items.m_ownsObjects = true;
        if (!PemSplitter::splitPem((const char *)bytes.getData2(), bytes.getSize(), items, log))
            return false;
        for (int i = 0; i < items.getSize(); ++i) {
            PemItem *it = (PemItem *)items.elementAt(i);
            if (!it)
                continue;
            if (it->m_label.equals("ENCRYPTED PRIVATE KEY") || it->m_headers.containsSubstring("ENCRYPTED")) {
                log.LogError("The key file holds an encrypted private key; only unencrypted keys are read.");
                return false;
            }
            if (it->m_label.equals("PRIVATE KEY") || it->m_label.equals("RSA PRIVATE KEY") ||
                it->m_label.equals("EC PRIVATE KEY") || it->m_label.equals("DSA PRIVATE KEY"))
                return out.append(it->m_der);
        }
        log.LogError("The key file holds no private key.");
        return false;
    }
    // DER: one complete SEQUENCE (PKCS#8 or a traditional key).
    DerTlv seq;
    if (!seq.parse(bytes.getData2(), bytes.getSize()) || !seq.isSequence() || seq.size() != bytes.getSize()) {
        log.LogError("The key file is neither PEM nor a DER private key.");
        return false;
    }
    return out.append(bytes);
}

bool MsCertificate::getMsCertPrivateKeyAsDER(bool, DataBuffer &out, bool &notExportable, LogBase &log)
{
    LogContextExitor ctx(log, "getMsCertPrivateKeyAsDER");
    notExportable = false;
    if (m_keyPath.getSize() == 0) {
        log.LogError("The certificate has no private key file.");
        return false;
    }
    DataBuffer bytes;
    if (!bytes.loadFileUtf8(m_keyPath.getString(), &log)) {
        log.LogError("Unable to read the private key file.");
        return false;
    }
    DataBuffer der;
    bool ok = readKeyFileBytes(bytes, der, log);
    bytes.secureClear();
    if (ok)
        ok = out.append(der);
    der.secureClear();
    return ok;
}

bool MsCertificate::privateKeyNotExportable(DataBuffer &out, LogBase &log)
{
    bool notExportable = false;
    getMsCertPrivateKeyAsDER(true, out, notExportable, log);
    return notExportable;
}

bool MsCertificate::msHasPrivateKey(bool, LogBase &log)
{
    DataBuffer der;
    bool notExportable = false;
    LogNull quiet;
    bool ok = m_keyPath.getSize() != 0 && getMsCertPrivateKeyAsDER(true, der, notExportable, quiet);
    der.secureClear();
    if (!ok && log.m_verboseLogging)
        log.LogInfo("The certificate has no readable private key file.");
    return ok;
}

bool MsCertificate::isTrustedRoot(LogBase &log) { return CertificateStore::isDerInRootSource(m_der, log); }

bool MsCertificate::isRevoked(LogBase &) { return false; }

int MsCertificate::checkRevoked(LogBase &log)
{
    log.LogError("No revocation source is available: revocation status is unknown.");
    return -1;
}

bool MsCertificate::linkPrivateKey_deprecated(MsPrivateKeyInfo &, LogBase &log) { return noKeyProvider(log); }

bool MsCertificate::noKeyProvider(LogBase &log)
{
    log.LogError("There are no key providers (CSP or CNG) on this platform.");
    return false;
}

bool MsCertificate::hasKeyContainer(LogBase &) { return false; }
bool MsCertificate::getKeyContainerName(StringBuffer &, LogBase &log) { return noKeyProvider(log); }
bool MsCertificate::getCspName(StringBuffer &, LogBase &log) { return noKeyProvider(log); }
bool MsCertificate::getMachineKeyset(bool &, LogBase &log) { return noKeyProvider(log); }
bool MsCertificate::getSilent(bool &, LogBase &log) { return noKeyProvider(log); }

} // namespace velmora
