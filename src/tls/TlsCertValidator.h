// The client's tests of a server's certificates: the public-key pins, the chain to a trust
// anchor with the path rules of RFC 5280 and the TLS server use of the leaf, the host name
// (RFC 6125), and the application's certificate requirement.
//
// The validator works on the certificate list as received (a TlsCertificates message, leaf
// first) and can be called on its own: given the list, the settings, the host name and the
// trust sources it gives the decision, with the connect-failure reason and the alert to send.
//
// Path building (CertPathBuilder, shared with the certificate objects): from the leaf, the
// candidates for each certificate's issuer come from the received list, then from the trust
// source (the certificates the application made known, the trusted-root lists, the system root
// store); a candidate counts only when its key verifies the certificate's signature. A
// candidate the trust source trusts as an anchor is tried first, the others depth first in
// that order; no CA (subject name and key) comes twice in one path, so a ring of
// cross-signatures is not gone round; the first path that ends at a trust anchor and passes
// the path rules is taken, so a cross-signed root or an expired alternative does not hide a
// valid path. A self-issued certificate its own key did not sign (key rollover) is an
// intermediate. At most kMaxSignatureChecks candidate signatures are checked per validation.
// A self-signed server certificate passes only when it is itself trusted.
//
// Path rules (RFC 5280 section 6.1): every member within its validity period at both ends,
// readable, without a critical extension this library does not enforce, without an extension
// twice, without an EC key on explicit curve parameters; every issuer a CA (basicConstraints
// cA), allowed to sign certificates (keyCertSign when it has a key usage), within its path
// length, and an intermediate a version 3 certificate; the name constraints of every CA
// (NameConstraints); the leaf, when a CA issued it, not a CA (cA or keyCertSign), its key
// usage and extended key usage, when present, allowing TLS server use (an issuer's extended
// key usage, when present, too), and no subjectAltName dNSName with a leading full stop nor an
// iPAddress with a mask. With VmSettings::m_rejectSelfSignedCerts on, a chain of one
// self-signed certificate fails even when that certificate is trusted.
//
// Host names: an IP literal (IPv4, or IPv6 with or without brackets) is compared with the
// iPAddress entries of the subject alternative names only; a DNS name with the dNSName entries,
// and with the subject's common names only when there is no dNSName entry. A wildcard is the
// whole left-most label of a pattern with at least two labels after it, and stands for one
// non-empty label; names compare without ASCII case and without one trailing full stop.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "pki/CertPathBuilder.h"

namespace velmora {

class DataBuffer;
class LogBase;
class SystemCerts;
class TlsCertificates;
class VelmoraSysTime;
class VelmoraX509;
class XString;
class _clsTls;
class _vmStringTable;

// Where the validator finds issuers the peer did not send, and which roots it trusts.
class TlsTrustSource : public CertIssuerSource {};

// The default source: certificates and anchors given to it, then the process-wide trusted-root
// lists and, with VmSettings::m_trustSystemCaRoots on, the local machine's "ROOT" store (the
// system CA bundle).
class TlsDefaultTrust : public TlsTrustSource {
public:
    TlsDefaultTrust();
    ~TlsDefaultTrust() override;

    // A certificate made known for chain building (an intermediate); never trusted for itself.
    bool addCertificateDer(const DataBuffer &der, LogBase &log);
    // A root trusted by this source alone (its DER must equal the chain's root).
    bool addAnchorDer(const DataBuffer &der, LogBase &log);
    // Off: only the anchors given here are trusted (no trusted-root lists, no stores).
    void setUseSystemTrust(bool b) { m_useSystemTrust = b; }

    void findIssuerCandidates(VelmoraX509 &cert, ExtPtrArray &out, LogBase &log) override;
    bool isTrustAnchor(VelmoraX509 &root, LogBase &log) override;

private:
    ExtPtrArray m_certs;    // VelmoraX509Holder, owned
    ExtPtrArray m_anchors;  // VelmoraX509Holder, owned
    bool m_useSystemTrust;
};

// The object's certificate repository as the trust source: issuers as its own chain builder
// finds them (SystemCerts::findIssuerCandidates: a trusted root that signed the certificate,
// the signer of a self-issued intermediate, its search by key identifier, name, trusted-root
// lists and certificate stores, the other certificates of the issuer's name); anchors as the default source
// decides them (the trusted-root lists, the system root store), never a certificate only
// because the repository holds it.
class TlsRepositoryTrust : public TlsTrustSource {
public:
    // The repository gets one reference for the life of this object (null: finds nothing).
    explicit TlsRepositoryTrust(SystemCerts *repo);
    ~TlsRepositoryTrust() override;

    void findIssuerCandidates(VelmoraX509 &cert, ExtPtrArray &out, LogBase &log) override;
    bool isTrustAnchor(VelmoraX509 &root, LogBase &log) override;

private:
    SystemCerts *m_repo;

    TlsRepositoryTrust(const TlsRepositoryTrust &) = delete;
    TlsRepositoryTrust &operator=(const TlsRepositoryTrust &) = delete;
};

class TlsCertValidator {
public:
    // Connect-failure reasons.
    enum {
        kReasonNoCertForPins = 102,
        kReasonNoServerCert = 104,
        kReasonValidation = 106,
        kReasonRequirement = 108,
        kReasonPinMismatch = 126,
        kReasonClientCert = 121
    };
    // Alert descriptions sent on a failure.
    enum { kAlertHandshakeFailure = 40, kAlertBadCertificate = 42, kAlertUnsupportedCertificate = 43,
           kAlertCertificateExpired = 45, kAlertCertificateUnknown = 46, kAlertUnknownCa = 48 };
    // The most certificates a completed chain holds.
    static const int kMaxChain = 20;

    // Outcome of one check: the reason for ConnectFailReason and the alert, both 0 on success.
    struct Result {
        int reason = 0;
        int alert = 0;
    };

    // The pin test: an empty pin set passes; otherwise the leaf's SubjectPublicKeyInfo
    // fingerprint must be one of the pins (reasons 102 and 126, alert handshake_failure).
    static bool checkPinSet(TlsCertificates *certs, XString &pinSet, Result &res, LogBase &log);

    // The chain test and the host name. hostName null or empty checks no name; atUtc null
    // means now. Reasons 104 (no certificate) and 106.
    static bool validateServerCerts(TlsCertificates *certs, const char *hostName, TlsTrustSource &trust,
                                    const VelmoraSysTime *atUtc, Result &res, LogBase &log);

    // The requirement test (name "SAN", "SubjectDN", "IssuerDN", "SubjectCN" or "IssuerCN"
    // against a wildcard pattern); an empty name or value passes. Reasons 104 and 108.
    static bool checkRequirement(TlsCertificates *certs, XString &name, XString &value, Result &res, LogBase &log);

    // All tests a client runs after the server's Certificate message, by the settings: pins,
    // then with RequireSslCertVerify the chain and host name, then the requirement.
    static bool checkServer(_clsTls &settings, TlsCertificates *certs, const char *hostName, TlsTrustSource &trust,
                            Result &res, LogBase &log);

    // A server's check of a client's certificates: the chain to a trusted root as for a server
    // (signatures, validity, CA flags, path length) with TLS client use for the leaf, and some
    // CA of that chain named in acceptableCAs (distinguished-name texts). Reason 121; alerts
    // handshake_failure (no certificate), unknown_ca or bad_certificate.
    static bool validateClientCerts(TlsCertificates *certs, _vmStringTable &acceptableCAs, TlsTrustSource &trust,
                                    Result &res, LogBase &log);

    // The host name (or IP literal) against the certificate's names, as described above.
    static bool matchesHostName(VelmoraX509 &cert, const char *hostName, LogBase &log);
    // One DNS pattern of a certificate against a host name (RFC 6125 rules above).
    static bool matchesDnsPattern(const char *pattern, unsigned patternLen, const char *host);
    // The requirement match: "*" stands for any run of characters (case kept); a pattern
    // "*.domain" also accepts the bare domain.
    static bool matchesWildcardDomain(const char *value, const char *pattern);

    // The most issuer candidates whose signature a path search checks.
    static const int kMaxSignatureChecks = 64;

private:
    // The first path from the leaf to a trusted anchor that passes checkPath, into chain
    // (VelmoraX509Holder objects). reachedAnchor tells whether any candidate path got to a
    // trusted anchor (so a failure is a path fault rather than an unknown issuer).
    static bool buildChain(TlsCertificates &certs, TlsTrustSource &trust, const VelmoraSysTime &now, bool clientUse,
                           ExtPtrArray &chain, bool &reachedAnchor, LogBase &log);

public:
    // The path rules above over a complete chain (VelmoraX509Holder, leaf first, root last).
    static bool checkPath(ExtPtrArray &chain, const VelmoraSysTime &now, LogBase &log, bool clientUse = false);
};

} // namespace velmora
