// CertPathChecks: the basic path checks of RFC 5280 section 6.1 over a chain whose signatures
// are checked separately. For chain[0] (the certificate the chain starts from) up to
// chain[n-1] (its root when the chain reaches one):
//  - every certificate is within its validity period and carries no critical extension this
//    library does not recognise;
//  - every issuer (chain[1] and up) has basicConstraints with cA true (a version 1 self-issued
//    root without extensions is accepted as a CA), and keyCertSign when it has a key usage;
//  - the pathLenConstraint of every issuer holds: no more non-self-issued intermediates
//    below it than it allows;
//  - the issuer name of each certificate matches the subject name of the next (byte-equal,
//    else equal when compared without regard to ASCII case and runs of white space).
//  - the name constraints of every CA hold for the certificates below it (NameConstraints).
// Certificate policies are recognised but not enforced.
#pragma once

namespace velmora {

class Certificate;
class LogBase;
class VelmoraSysTime;

class CertPathChecks {
public:
    // True when the chain passes; otherwise the first fault is logged as an error with the
    // subject of the certificate it concerns ("certSubject") and false.
    static bool checkPath(Certificate *const *chain, int n, LogBase &log);
    static bool checkPathAt(Certificate *const *chain, int n, const VelmoraSysTime &nowUtc, LogBase &log);
    // The name constraints alone (NameConstraints::checkChain over the same order).
    static bool checkNameConstraints(Certificate *const *chain, int n, LogBase &log);
    // The longest path these checks take.
    static const int kMaxPath = 256;
};

} // namespace velmora
