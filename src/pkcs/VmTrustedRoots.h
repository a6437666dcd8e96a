// VmTrustedRoots: the public handle of the trusted-roots object (velmora::ClsTrustedRoots), a
// char handle of the VmMultiByteBase pattern. The application collects the roots it trusts
// (certificate handles, PEM files of CA certificates) and activates them as the process-wide
// trusted-root list; a certificate chain's IsRootTrusted asks the collection itself.
//
// TrustSystemCaRoots and RejectSelfSignedCerts are process-wide switches, whichever handle
// sets them. Bool methods set LastMethodSuccess to their result; a call on a handle without a
// valid object answers false, 0 or null.
#pragma once

#include "../api/VmMultiByteBase.h"

class VmCert;

class VmTrustedRoots : public VmMultiByteBase {
public:
    VmTrustedRoots();
    // Builds the base only (no implementation object).
    VmTrustedRoots(const VmTrustedRoots &);
    VmTrustedRoots &operator=(const VmTrustedRoots &) { return *this; }
    ~VmTrustedRoots() override;
    static VmTrustedRoots *createNew();

    // Adopts impl (a velmora::ClsTrustedRoots whose reference the handle takes over); null or
    // the current object is ignored.
    void inject(void *impl);
    void dispose();

    // True by default: TLS server certificate checks and a certificate's TrustedRoot also accept
    // roots of the system's "ROOT" store (the system CA bundle) besides the activated roots. False:
    // only the activated roots are trusted.
    bool get_TrustSystemCaRoots();
    void put_TrustSystemCaRoots(bool b);
    // False by default. True: a TLS connection fails when the verified server chain is the one
    // certificate alone (a self-signed server certificate), even when that certificate is trusted.
    bool get_RejectSelfSignedCerts();
    void put_RejectSelfSignedCerts(bool b);
    // The number of roots collected in this object (not the process-wide list).
    int get_NumCerts();

    bool AddCert(VmCert &cert);
    // Every certificate of a PEM file; a begin marker without its end ends the scan.
    bool LoadCaCertsPem(const char *path);
    // A new handle of the collected root at index (the caller owns it), or null.
    VmCert *GetCert(int index);
    // The collection becomes the process-wide trusted-root list.
    // Activated roots are copies: later changes to the collection need another Activate.
    bool Activate();
    // Empties the collection and the process-wide list.
    bool Deactivate();
};
