// ClsTrustedRoots: the trusted-roots object. An application collects the root certificates it
// trusts (from certificate objects, PEM files of CA certificates and the trusted entries of
// Java keystores) and activates them: the collection then becomes the process-wide
// application trusted-root list (TrustedRoots) that the TLS engine and the certificate
// object's TrustedRoot consult. Until then the collection is the object's own; destroying the
// object leaves an activated list as it is (the list keeps copies).
//
// Roots are kept unparsed (values-only subject DN and DER); a subject DN is collected once.
// The two settings properties read and write the process-wide switches of VmSettings.
//
// A chain asks the object about its root (TrustedRootSet): by DN, and the chain then compares
// the DER or the public key, so a copied name alone is not trusted.
//
// Activating an empty collection makes an empty application list trust nothing for the rest
// of the process (TrustedRoots::m_strongValidation, never lowered again).
#pragma once

#include "api/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "pki/ClsCertChain.h"

namespace velmora {

class CertificateHolder;
class ClsCert;
class ClsJavaKeyStore;
class DataBuffer;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class StringBuffer;
class XString;

class ClsTrustedRoots : public ClsBase, public TrustedRootSet {
public:
    ClsTrustedRoots();
    ~ClsTrustedRoots() override;
    static ClsTrustedRoots *createNewCls();

    // ---- settings (process-wide, no lock) ----
    bool get_TrustSystemCaRoots();
    void put_TrustSystemCaRoots(bool b);
    bool get_RejectSelfSignedCerts();
    void put_RejectSelfSignedCerts(bool b);

    // ---- API members (each on the object's own log) ----
    int get_NumCerts();
    bool AddCert(ClsCert &cert);
    bool LoadCaCertsPem(XString &path, ProgressEvent *pev);
    bool AddJavaKeyStore(ClsJavaKeyStore &jks, ProgressEvent *pev);
    // A new certificate object of the root at index (the caller owns it), or null.
    ClsCert *GetCert(int index);
    bool Activate();
    bool Deactivate();

    // ---- internal (the caller's log) ----
    // Collects one root; der is taken over (the caller's buffer is left empty). A DN held
    // already answers true and adds nothing.
    bool addTrustedRoot(XString &subjectDN, DataBuffer &der, ProgressMonitor *pm, LogBase &log);
    bool addCert(ClsCert &cert, ProgressMonitor *pm, LogBase &log);
    bool loadCaCertsPem(XString &path, ProgressMonitor *pm, LogBase &log);
    // The scan of loadCaCertsPem over PEM text: every certificate block is collected; a begin
    // marker without its end ends the scan with true, a block that is not base64 of a
    // certificate ends it with false (what came before stays collected).
    bool addCaCertsPemText(const StringBuffer &pem, ProgressMonitor *pm, LogBase &log);
    bool containsCertWithSubjectDN(XString &subjectDN, LogBase &log);
    // New holders the caller owns, or null.
    CertificateHolder *getCertificateByDN(XString &subjectDN, LogBase &log);
    CertificateHolder *getCertificate(int index, LogBase &log);
    // Makes the collection the system trusted-root list (no public member calls it).
    bool sysActivate(LogBase &log);

    // TrustedRootSet
    void rootsWithSubjectDN(const char *subjectDN, ExtPtrArray &dersOut, LogBase &log) override;

private:
    void clearRoots();

    ExtPtrArray m_roots;  // UnparsedCert, owned
    _vmHashMap m_subjects;  // keys only
};

} // namespace velmora
