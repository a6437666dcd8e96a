// ClsJavaKeyStore: a Java keystore (JKS or JCEKS, as keytool writes them) read for its
// trusted certificates. A load checks the store's integrity digest with the store password
// before anything else (JksReader), so trusted certificates come only from a file that the
// password vouches for. Private-key and secret-key entries are recognised, counted and
// their aliases kept; their keys are not opened.
//
// A load either succeeds and replaces what the object held, or keeps the previous content.
#pragma once

#include "api/ClsBase.h"
#include "foundation/ExtPtrArray.h"

namespace velmora {

class Certificate;
class ClsCert;
class DataBuffer;
class JksEntry;
class XString;

class ClsJavaKeyStore : public ClsBase {
public:
    ClsJavaKeyStore();
    ~ClsJavaKeyStore() override;
    static ClsJavaKeyStore *createNewCls();

    // Methods with the prologue on the object's own log.
    bool LoadBinary(XString &password, DataBuffer &data);
    bool LoadFile(XString &password, XString &path);

    // The load itself, on the caller's log.
    bool loadJksBinary(XString &password, const DataBuffer &data, LogBase &log);
    void clearKeyStore();

    bool get_IsJceks() const { return m_isJceks; }
    int get_NumTrustedCerts() const { return numOf(2); }
    int get_NumPrivateKeys() const { return numOf(1); }
    int get_NumSecretKeys() const { return numOf(3); }

    // The n-th trusted certificate's stored bytes and alias; false for a bad index.
    bool getTrustedCertDer(int n, DataBuffer &out);
    bool getTrustedCertAlias(int n, XString &out);
    // Aliases of the n-th private-key or secret-key entry.
    bool getPrivateKeyAlias(int n, XString &out);
    bool getSecretKeyAlias(int n, XString &out);
    // A new certificate (reference count 0) of the n-th trusted certificate; null for a bad
    // index or bytes that are not a certificate.
    Certificate *getTrustedCertificate(int n, LogBase &log);
    // A new certificate object (one reference, released with deleteSelf) holding the n-th
    // trusted certificate; null as getTrustedCertificate.
    ClsCert *getTrustedCert(int n, LogBase &log);

private:
    int numOf(int kind) const;
    JksEntry *nthOf(int kind, int n) const;

    ExtPtrArray m_entries;  // JksEntry
    bool m_isJceks;
};

} // namespace velmora
