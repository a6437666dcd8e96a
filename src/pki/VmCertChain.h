#pragma once

#include "../api/VmMultiByteBase.h"

class VmCert;
class VmJsonObject;
class VmTrustedRoots;

/**
 * VmCertChain: the public handle of a certificate chain. A chain comes from a
 * certificate (the certificate handle's chain methods) or from the "x5c" array of a JSON
 * object, and answers how many certificates it holds, how many have expired, whether it
 * reaches a self-issued root, whether its links verify and whether a trusted-roots object
 * holds its root.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/pkcs/VmCert.h>
 * #include <velmora/pki/VmCertChain.h>
 *
 * VmCert cert;
 * if (cert.LoadFromFile("server.pem")) {
 *     VmCertChain *chain = cert.GetCertChain();   // the caller deletes it
 *     if (chain) {
 *         std::printf("%d certificates, reaches a root: %d, links verify: %d\n", chain->get_NumCerts(),
 *                     chain->get_ReachesRoot(), chain->VerifyCertSignatures());
 *         delete chain;
 *     }
 * }
 * @endcode
 */
class VmCertChain : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmCertChain();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmCertChain(const VmCertChain &);
    VmCertChain &operator=(const VmCertChain &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmCertChain() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmCertChain *createNew();

    /// Replaces the implementation object with impl (a ClsCertChain, whose reference the
    /// handle takes over); the old one is released unless it is the same.
    void inject(void *impl);
    /// Does nothing: the object keeps what it holds until the handle is destroyed.
    void dispose();

    /// Index 0 is the certificate the chain starts from, index i+1 the issuer of index i.
    int get_NumCerts();
    /// Members whose validity period does not include now (UTC).
    int get_NumExpiredCerts();
    /// True when the last member's issuer name equals its subject name; nothing is verified and
    /// the root need not be trusted.
    bool get_ReachesRoot();
    /// A new handle of the member at index (the caller owns it), or null.
    VmCert *GetCert(int index);
    /// Each member's signature with the next member's key, then the path rules of RFC 5280
    /// (validity, unknown critical extensions, basic constraints and path length, key usage,
    /// name chaining, name constraints; policies are not enforced). A self-signed last member
    /// must also be a trusted anchor: listed in the trusted roots (VmTrustedRoots, with the
    /// listed root's key), or, while no trusted roots are set and
    /// VmSettings::m_trustSystemCaRoots is on (the default), one of the system's CA
    /// certificates; any other self-signed root fails with "This is not a trusted root
    /// certificate." A chain whose last member is not self-signed fails too.
    bool VerifyCertSignatures();
    /// Whether the trusted-roots object holds the chain's root (the same certificate, not only
    /// its name); LastMethodSuccess untouched.
    bool IsRootTrusted(VmTrustedRoots &trustedRoots);
    /// The base64 DER certificates of the object's top-level "x5c" array, appended after the
    /// members already held. An element that is not a string stops the load with false; one
    /// that does not decode as a certificate is kept as an empty member (counted in NumCerts,
    /// GetCert answers null for it) and does not fail the load.
    bool LoadX5C(VmJsonObject &jsonObject);
};
