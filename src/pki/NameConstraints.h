// NameConstraints: the name constraints of RFC 5280 section 4.2.1.10 over a certificate path,
// as section 6.1 applies them.
//
// chain[0] is the end-entity certificate, chain[n-1] the root (or the last certificate found).
// The nameConstraints extension of every CA certificate chain[i] (i >= 1, the root included, as
// OpenSSL also does) constrains each certificate below it, chain[0] to chain[i-1], except
// self-issued certificates other than chain[0] (section 6.1.3 (b) and (c)). The names of a
// certificate are its subject (a directoryName; an empty subject has none), every
// subjectAltName entry, each emailAddress attribute of the subject (as an rfc822Name) and, for
// chain[0] when it carries no dNSName, a subject common name that looks like a host name (as a
// dNSName, because TLS host-name matching falls back to it). Only CA certificates carry the
// extension (section 4.2.1.10): a certificate of the path that has it without basicConstraints
// cA, the end-entity certificate included, fails the path.
//
// Name forms checked:
//  - dNSName: "example.com" covers itself and every name made by adding labels on the left
//    ("a.example.com", never "badexample.com"); ".example.com" covers the added-label names
//    only; "" covers every name. ASCII case is ignored. A dNSName constraint that is not such
//    a name or suffix (labels of letters, digits, '-' and '_'; no empty label, no wildcard,
//    no trailing full stop) cannot be read. A wildcard name "*.b.c" counts as
//    inside a subtree only when all it stands for is, and as inside an excluded subtree when
//    any name it stands for could be.
//  - rfc822Name: "user@host" one mailbox, "host" every mailbox at that host, ".host" every
//    mailbox at a host below it (the domain part without ASCII case, the local part exact).
//  - iPAddress: 8 (IPv4) or 32 (IPv6) octets of address and mask; an address matches when
//    its masked bits equal the constraint's.
//  - directoryName: the constraint's RDNs are the first RDNs of the name (attribute values
//    compared without ASCII case and runs of white space).
//  - uniformResourceIdentifier: the host of "scheme://host..." equals the constraint, or for
//    ".host" lies below it; a URI without such a host cannot be checked.
// A permitted form holds a name of that form when one subtree of the form covers it (forms
// without permitted subtrees are not restricted); an excluded subtree covering the name fails
// it. A name of another form (otherName, ediPartyName, ...) under subtrees of its own form, a subtree
// with minimum other than 0 or with a maximum, or a name or constraint that cannot be read
// fails the path: a constraint is never passed without being checked.
//
// Work is bounded: at most kMaxNames names per certificate, kMaxSubtrees subtrees per
// extension and kMaxComparisons name-to-subtree comparisons per path; beyond them the path
// fails.
#pragma once

namespace velmora {

class LogBase;
class VelmoraX509;

class NameConstraints {
public:
    static const int kMaxNames = 1024;
    static const int kMaxSubtrees = 1024;
    static const long kMaxComparisons = 1L << 20;

    // True when every constraint of the path holds (also when no certificate has any); else
    // the reason is logged as an error with "certSubject" and the name ("name") that failed.
    static bool checkChain(VelmoraX509 *const *chain, int n, LogBase &log);
};

} // namespace velmora
