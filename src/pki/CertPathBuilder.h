// CertPathBuilder: the search for a certification path from a certificate up to a root, shared
// by the TLS validator (the server's or a client's certificates) and the repository's chain
// builder (the certificate and chain objects, the PKCS writers), so that both take the same
// path through the same certificates. Path building as RFC 4158 describes it.
//
// From the start certificate, the source names the candidates for each certificate's issuer
// (certificates whose subject is its issuer name); a candidate counts only when its key
// verifies the certificate's signature. The candidates are tried depth first:
//  - a self-signed candidate that the source trusts as an anchor comes before the others, so a
//    cross certificate of a trusted root (the root's key under another CA) never leads the
//    path away from the root itself; the others follow in the source's order;
//  - no certificate appears twice in one path: a candidate with the subject name and public key
//    of a certificate already on the path (the same CA under another issuer, as round a ring of
//    cross-signatures) is passed over, as is a second candidate with the same DER;
//  - a self-signed certificate ends the path (requireAnchor: only a trust anchor does); a
//    self-issued certificate its own key did not sign (a CA's new key certified by its old
//    one) is an intermediate;
//  - the first complete path that the source accepts (its path rules) is taken; a path that
//    breaks them is left for the next candidate.
// Work is bounded: at most maxSignatureChecks signature checks of candidates per search (a
// candidate's own self-signature counted too), and paths of at most maxLength certificates.
//
// Log texts (errors unless noted): "The chain ends at a self-signed certificate that is not a
// trusted root." with "untrustedRoot"; "The chain of authentication is too long."; "Too many
// candidate certificate paths to try."; "issuerDN_notFound" with "Unable to build certificate
// chain to root.." when no candidate of a certificate verifies; verbose information
// "This certificate is a trusted root." and "Trying another issuer candidate.". Each step is a
// context "validatingCert" with the verbose "subjectDN".
#pragma once

namespace velmora {

class ExtPtrArray;
class LogBase;
class VelmoraX509;

// Where issuers are found and which roots are trusted (the TLS trust sources are ones).
class CertIssuerSource {
public:
    virtual ~CertIssuerSource() {}
    // Appends VelmoraX509Holder objects for every known certificate that may have issued cert
    // (its subject is cert's issuer name). Signatures are the caller's check.
    virtual void findIssuerCandidates(VelmoraX509 &cert, ExtPtrArray &out, LogBase &log) = 0;
    // True when a self-issued certificate (its own signature already verified) is trusted.
    virtual bool isTrustAnchor(VelmoraX509 &root, LogBase &log) = 0;
};

// What a search asks of the certificates it may use: the issuers and anchors, and the path
// rules. Duplicate candidates are dropped by the builder.
class CertPathSource : public CertIssuerSource {
public:
    // The path rules of a complete path (VelmoraX509Holder objects, the start first, the root
    // last); trusted tells whether the root is a trust anchor. False (reason logged) to go on
    // searching.
    virtual bool acceptPath(ExtPtrArray &path, bool trusted, LogBase &log) = 0;
};

class CertPathBuilder {
public:
    struct Options {
        bool requireAnchor = true;    // only a trust anchor ends a path
        int maxLength = 20;           // certificates of one path, the start and the root included
        int maxSignatureChecks = 64;  // candidate signature checks of one search
    };
    struct Outcome {
        bool reachedAnchor = false;   // some candidate path ended at a trust anchor
        bool reachedRoot = false;     // some candidate path ended at a self-signed certificate
        bool exhausted = false;       // the work bound was hit
        bool trustedRoot = false;     // the path taken ends at a trust anchor
    };

    // The first acceptable path from start into path (VelmoraX509Holder objects sharing the
    // certificates, start first); path is emptied first. False when no path is found.
    static bool buildPath(VelmoraX509 &start, CertPathSource &source, const Options &opt, ExtPtrArray &path,
                          Outcome &outcome, LogBase &log);

private:
    struct Search;
    static bool extend(Search &s, ExtPtrArray &path, LogBase &log);
};

} // namespace velmora
