// VmCertChain: the public handle of a certificate chain (ClsCertChain). A chain comes from a
// certificate (the certificate handle's chain methods) or from the "x5c" array of a JSON
// object, and answers how many certificates it holds, how many have expired, whether it
// reaches a self-issued root, whether its links verify and whether a trusted-roots object
// holds its root.
#pragma once

#include "api/VmMultiByteBase.h"

class VmCert;
class VmJsonObject;
class VmTrustedRoots;

class VmCertChain : public VmMultiByteBase {
public:
    VmCertChain();
    VmCertChain(const VmCertChain &);
    VmCertChain &operator=(const VmCertChain &) { return *this; }
    ~VmCertChain() override;
    static VmCertChain *createNew();

    // Replaces the implementation object with impl (a ClsCertChain, whose reference the
    // handle takes over); the old one is released unless it is the same.
    void inject(void *impl);
    void dispose();

    int get_NumCerts();
    int get_NumExpiredCerts();
    bool get_ReachesRoot();
    // A new handle of the member at index (the caller owns it), or null.
    VmCert *GetCert(int index);
    bool VerifyCertSignatures();
    // Whether the trusted-roots object holds the chain's root (the same certificate, not only
    // its name); LastMethodSuccess untouched.
    bool IsRootTrusted(VmTrustedRoots &trustedRoots);
    bool LoadX5C(VmJsonObject &jsonObject);
};
