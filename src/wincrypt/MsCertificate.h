// MsCertificate: a certificate found in a certificate store, and MsPrivateKeyInfo, the
// description of a key held by a key provider.
//
// On this platform there are no Windows certificate contexts: an MsCertificate is a record
// of the certificate DER, the store it came from (name and location) and, for a certificate
// read from a store directory, the path of its private key: a file of the same base name
// with the extension ".key", holding an unencrypted key in PEM (PKCS#8 "PRIVATE KEY", or
// the traditional "RSA PRIVATE KEY" / "EC PRIVATE KEY") or DER. The key is read with the
// PEM container's splitter and handed back as the DER found there; the key holder that will
// check and convert keys is not linked in yet.
//
// There are no key providers (CSPs, CNG key storage providers): the key-provider getters
// answer false and getMsPkInfo null. Revocation is not checked here: checkRevoked answers
// -1 ("cannot tell") rather than "not revoked".
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class SafeBagAttributes;
class VelmoraX509;

class MsPrivateKeyInfo : public NonRefCountedObj {
public:
    MsPrivateKeyInfo();
    ~MsPrivateKeyInfo() override {}

    StringBuffer m_storageProviderName;
    StringBuffer m_keyName;  // the key container name
    int m_providerType;      // 1 = PROV_RSA_FULL
    bool m_machineKeyset;
    bool m_silent;
    bool m_keyExchange;

    void copyFrom(const MsPrivateKeyInfo &other);
    // Adds the container and provider names to the bag attributes.
    bool copyToSafeBagAttributes(SafeBagAttributes &attrs, LogBase &log);
};

class MsCertificate : public NonRefCountedObj {
public:
    static MsCertificate *createNewObject();
    ~MsCertificate() override;

    // There are no certificate contexts to adopt on this platform: false with a reason.
    bool initializeCert(const void *certContext, bool addRef, LogBase &log);
    // A new record of the certificate DER (null when it is not a certificate).
    static MsCertificate *createMsCertFromDer(const unsigned char *der, unsigned n, LogBase &log);
    // A record made by a store: the DER, the store and the key file path (may be empty).
    static MsCertificate *createFromStore(const DataBuffer &der, const char *storeName, bool localMachine,
                                          const StringBuffer &keyPath, LogBase &log);

    bool getDEREncodedCert(DataBuffer &out, LogBase *log) const;
    // The parsed certificate (owned by this record; null when the DER does not parse).
    VelmoraX509 *getX509(LogBase &log);
    const StringBuffer &storeName() const { return m_storeName; }
    bool isLocalMachine() const { return m_localMachine; }
    const StringBuffer &keyFilePath() const { return m_keyPath; }

    // Null: there is no key provider location on this platform.
    MsPrivateKeyInfo *getMsPkInfo(LogBase &log);
    // The private key DER from the key file; notExportable is always left false (the file
    // is readable or not).
    bool getMsCertPrivateKeyAsDER(bool silent, DataBuffer &out, bool &notExportable, LogBase &log);
    // True when the key cannot be exported (never here); otherwise fills out with the key
    // DER when there is a readable key file.
    bool privateKeyNotExportable(DataBuffer &out, LogBase &log);
    bool msHasPrivateKey(bool silent, LogBase &log);
    // The DER is in a "ROOT" store source (trusted by the certificate bytes, not by name).
    bool isTrustedRoot(LogBase &log);
    bool isRevoked(LogBase &log);
    // -1: no revocation source on this platform (cannot tell).
    int checkRevoked(LogBase &log);
    bool linkPrivateKey_deprecated(MsPrivateKeyInfo &info, LogBase &log);

    bool hasKeyContainer(LogBase &log);
    bool getKeyContainerName(StringBuffer &out, LogBase &log);
    bool getCspName(StringBuffer &out, LogBase &log);
    bool getMachineKeyset(bool &out, LogBase &log);
    bool getSilent(bool &out, LogBase &log);

    // Reads an unencrypted private key from a key file's bytes (PEM or DER) into out.
    static bool readKeyFileBytes(const DataBuffer &bytes, DataBuffer &out, LogBase &log);

private:
    MsCertificate();
    static bool noKeyProvider(LogBase &log);

    DataBuffer m_der;
    StringBuffer m_storeName;
    bool m_localMachine;
    StringBuffer m_keyPath;
    VelmoraX509 *m_x509;
};

} // namespace velmora
