#pragma once

#include "../api/VmMultiByteBase.h"

class VmCert;

/**
 * VmTrustedRoots: the public handle of the trusted-roots object, a
 * char handle of the VmMultiByteBase pattern. The application collects the roots it trusts
 * (certificate handles, PEM files of CA certificates) and activates them as the process-wide
 * trusted-root list; a certificate chain's IsRootTrusted asks the collection itself.
 *
 * TrustSystemCaRoots and RejectSelfSignedCerts are process-wide switches, whichever handle
 * sets them. Bool methods set LastMethodSuccess to their result; a call on a handle without a
 * valid object answers false, 0 or null.
 *
 * Trusting a private CA (process-wide: every TLS connection of every object then trusts it):
 * @code
 * #include <cstdio>
 * #include <velmora/pkcs/VmTrustedRoots.h>
 *
 * VmTrustedRoots roots;
 * roots.put_TrustSystemCaRoots(false);   // only the roots activated here, not the system bundle
 * if (!roots.LoadCaCertsPem("/etc/myapp/private-ca.pem") || !roots.Activate())
 *     std::fprintf(stderr, "%s\n", roots.lastErrorText());
 * @endcode
 */
class VmTrustedRoots : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmTrustedRoots();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmTrustedRoots(const VmTrustedRoots &);
    VmTrustedRoots &operator=(const VmTrustedRoots &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmTrustedRoots() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmTrustedRoots *createNew();

    /// Adopts impl (a velmora::ClsTrustedRoots whose reference the handle takes over); null or
    /// the current object is ignored.
    void inject(void *impl);
    /// Does nothing: the object keeps what it holds until the handle is destroyed.
    void dispose();

    ///@{
    /// True by default: TLS server certificate checks and a certificate's TrustedRoot also accept
    /// roots of the system's "ROOT" store (the system CA bundle) besides the activated roots. False:
    /// only the activated roots are trusted.
    bool get_TrustSystemCaRoots();
    void put_TrustSystemCaRoots(bool b);
    ///@}
    ///@{
    /// False by default. True: a TLS connection fails when the verified server chain is the one
    /// certificate alone (a self-signed server certificate), even when that certificate is trusted.
    bool get_RejectSelfSignedCerts();
    void put_RejectSelfSignedCerts(bool b);
    ///@}
    /// The number of roots collected in this object (not the process-wide list).
    int get_NumCerts();

    /// Adds the certificate to the collection (by its subject name and DER form); false when the
    /// handle holds no certificate. Activate makes the collection the process-wide list.
    bool AddCert(VmCert &cert);
    /// Every certificate of a PEM file; a begin marker without its end ends the scan.
    bool LoadCaCertsPem(const char *path);
    /// A new handle of the collected root at index (the caller owns it), or null.
    VmCert *GetCert(int index);
    /// The collection becomes the process-wide trusted-root list.
    /// Activated roots are copies: later changes to the collection need another Activate.
    bool Activate();
    /// Empties the collection and the process-wide list.
    bool Deactivate();
};
