#include "pki/NameConstraints.h"

#include <cstring>
#include <new>
#include <vector>

#include "asn1/DerTlv.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"

namespace velmora {

namespace {

// GeneralName forms (the context tags of RFC 5280 section 4.2.1.6).
enum { kOtherName = 0, kRfc822 = 1, kDns = 2, kX400 = 3, kDirName = 4, kEdiParty = 5, kUri = 6, kIp = 7, kRegId = 8 };

const char *const kOidSan = "2.5.29.17";
const char *const kOidNameConstraints = "2.5.29.30";
const char *const kOidBasicConstraints = "2.5.29.19";
const char *const kOidEmailAttr = "1.2.840.113549.1.9.1";
const char *const kOidCommonName = "2.5.4.3";

// One name of a certificate: its form and its content bytes (for a directoryName the whole
// Name SEQUENCE).
struct NcName {
    int form;
    const unsigned char *p;
    unsigned n;
};

// One subtree of a nameConstraints extension.
struct NcSubtree {
    int form;
    const unsigned char *p;
    unsigned n;
};

// The names of one certificate, views into der.
struct NcCertNames {
    DataBuffer der;
    std::vector<NcName> names;
    bool readable = false;
};

// The subtrees of one nameConstraints extension, views into der.
struct NcConstraintSet {
    DataBuffer der;
    std::vector<NcSubtree> permitted;
    std::vector<NcSubtree> excluded;
};

char lower(unsigned char c) { return (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

bool equalNoCase(const unsigned char *a, unsigned an, const unsigned char *b, unsigned bn)
{
    if (an != bn)
        return false;
    for (unsigned i = 0; i < an; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The TBSCertificate's subject Name and extensions list of a certificate DER.
bool tbsParts(const DataBuffer &der, DerTlv &subject, DerTlv &exts, bool &hasExts)
{
    hasExts = false;
    DerTlv cert, tbs, el;
    if (!cert.parse(der.getData2(), der.getSize()) || !cert.isSequence() || !cert.child(0, tbs) || !tbs.isSequence())
        return false;
    if (!tbs.child(0, el))
        return false;
    if (el.is(DerTlv::kContext, 0) && !tbs.nextChild(el, el))  // version
        return false;
    // serial, signature, issuer, validity, then the subject.
    for (int i = 0; i < 4; ++i)
        if (!tbs.nextChild(el, el))
            return false;
    if (!el.isSequence())
        return false;
    subject = el;
    while (tbs.nextChild(el, el)) {
        if (el.is(DerTlv::kContext, 3)) {
            DerTlv list;
            if (!el.child(0, list) || !list.isSequence())
                return false;
            exts = list;
            hasExts = true;
        }
    }
    return true;
}

// The extnValue OCTET STRING content of the extension with the OID; false when absent.
// Malformed lists leave ok false.
bool findExtension(const DerTlv &exts, const char *oid, DerTlv &value, bool &ok)
{
    ok = true;
    DerTlv ext;
    if (!exts.child(0, ext))
        return false;
    do {
        DerTlv id, last;
        if (!ext.isSequence() || !ext.child(0, id) || !id.isUniversal(6)) {
            ok = false;
            return false;
        }
        if (!id.oidEquals(oid))
            continue;
        unsigned k = ext.numChildren();
        if (k < 2 || !ext.child(k - 1, last) || !last.isUniversal(4)) {
            ok = false;
            return false;
        }
        value = last;
        return true;
    } while (exts.nextChild(ext, ext));
    return false;
}

bool addName(NcCertNames &out, int form, const unsigned char *p, unsigned n)
{
    if ((int)out.names.size() >= NameConstraints::kMaxNames)
        return false;
    out.names.push_back(NcName{form, p, n});
    return true;
}

// Every AttributeTypeAndValue of a Name whose type is the OID, as names of a form.
bool addAttributeNames(NcCertNames &out, const DerTlv &name, const char *oid, int form, bool &any)
{
    any = false;
    DerTlv rdn;
    if (!name.child(0, rdn))
        return true;
    do {
        DerTlv ava;
        if (!rdn.isSet() || !rdn.child(0, ava))
            return false;
        do {
            DerTlv type, value;
            if (!ava.isSequence() || !ava.child(0, type) || !ava.child(1, value))
                return false;
            if (type.oidEquals(oid)) {
                any = true;
                if (!addName(out, form, value.content(), value.contentLen()))
                    return false;
            }
        } while (rdn.nextChild(ava, ava));
    } while (name.nextChild(rdn, rdn));
    return true;
}

// A common name that a TLS client could take for the host name: letters, digits, '-', '_',
// '*' and at least one '.' between labels.
bool looksLikeHostName(const unsigned char *p, unsigned n)
{
    bool dot = false;
    if (n == 0 || p[0] == '.' || p[n - 1] == '.')
        return false;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c == '.') {
            if (p[i - 1] == '.')
                return false;
            dot = true;
        } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '*')) {
            return false;
        }
    }
    return dot;
}

bool readNames(VelmoraX509 &x, bool endEntity, NcCertNames &out)
{
    x.getCertDer(out.der);
    DerTlv subject, exts;
    bool hasExts = false;
    if (!tbsParts(out.der, subject, exts, hasExts))
        return false;
    if (subject.numChildren() != 0 && !addName(out, kDirName, subject.data(), subject.size()))
        return false;
    bool anyEmail = false;
    if (!addAttributeNames(out, subject, kOidEmailAttr, kRfc822, anyEmail))
        return false;
    bool anyDns = false;
    if (hasExts) {
        DerTlv value, names, gn;
        bool ok = true;
        if (findExtension(exts, kOidSan, value, ok)) {
            if (!names.parse(value.content(), value.contentLen()) || !names.isSequence() ||
                names.size() != value.contentLen())
                return false;
            if (names.child(0, gn)) {
                do {
                    if (gn.tagClass() != DerTlv::kContext)
                        return false;
                    int form = (int)gn.tag();
                    if (form == kDirName) {
                        DerTlv inner;
                        if (!gn.child(0, inner) || !inner.isSequence())
                            return false;
                        if (!addName(out, kDirName, inner.data(), inner.size()))
                            return false;
                        continue;
                    }
                    if (form == kDns)
                        anyDns = true;
                    if (!addName(out, form, gn.content(), gn.contentLen()))
                        return false;
                } while (names.nextChild(gn, gn));
            }
        } else if (!ok) {
            return false;
        }
    }
    if (endEntity && !anyDns) {
        NcCertNames cns;
        bool anyCn = false;
        if (!addAttributeNames(cns, subject, kOidCommonName, kDns, anyCn))
            return false;
        for (const NcName &cn : cns.names)
            if (looksLikeHostName(cn.p, cn.n) && !addName(out, kDns, cn.p, cn.n))
                return false;
    }
    out.readable = true;
    return true;
}

// A dNSName constraint is a domain name ("example.com"), a suffix of one (".example.com") or
// empty (every name): labels of 1 to 63 letters, digits, '-' or '_', none empty, at most 253
// characters. Anything else ("*.example.com", "a..b", "example.com.", a space) names no
// subtree, and a constraint that names none is never guessed at.
bool validDnsConstraint(const unsigned char *p, unsigned n)
{
    if (n == 0)
        return true;
    if (p[0] == '.') {
        ++p;
        --n;
    }
    if (n == 0 || n > 253)
        return false;
    unsigned label = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
        if (++label > 63)
            return false;
    }
    return label != 0;
}

bool readSubtrees(const DerTlv &seq, std::vector<NcSubtree> &out)
{
    DerTlv st;
    if (!seq.child(0, st))
        return false;  // SIZE (1..MAX)
    do {
        DerTlv base, extra;
        if (!st.isSequence() || !st.child(0, base) || base.tagClass() != DerTlv::kContext)
            return false;
        // minimum must be 0 (DEFAULT, so absent in DER) and maximum absent.
        if (st.child(1, extra))
            return false;
        if ((int)out.size() >= NameConstraints::kMaxSubtrees)
            return false;
        int form = (int)base.tag();
        if (form == kDirName) {
            DerTlv inner;
            if (!base.child(0, inner) || !inner.isSequence())
                return false;
            out.push_back(NcSubtree{form, inner.data(), inner.size()});
        } else {
            if (form == kDns && !validDnsConstraint(base.content(), base.contentLen()))
                return false;
            out.push_back(NcSubtree{form, base.content(), base.contentLen()});
        }
    } while (seq.nextChild(st, st));
    return true;
}

// basicConstraints with cA true; false when absent, false or unreadable.
bool isCaCertificate(const DerTlv &exts)
{
    DerTlv value, seq, first;
    bool ok = true;
    if (!findExtension(exts, kOidBasicConstraints, value, ok))
        return false;
    return seq.parse(value.content(), value.contentLen()) && seq.isSequence() && seq.child(0, first) &&
           first.isUniversal(1) && first.contentLen() == 1 && first.content()[0] != 0;
}

// The constraints of a certificate: false when it has none; ok false when they cannot be read.
// notCa tells that the certificate carrying them is not a CA certificate.
bool readConstraints(VelmoraX509 &x, NcConstraintSet &out, bool &ok, bool &notCa)
{
    notCa = false;
    ok = false;
    x.getCertDer(out.der);
    DerTlv subject, exts, value, seq, part;
    bool hasExts = false;
    if (!tbsParts(out.der, subject, exts, hasExts))
        return true;  // unreadable: the caller fails the path
    if (!hasExts) {
        ok = true;
        return false;
    }
    if (!findExtension(exts, kOidNameConstraints, value, ok))
        return !ok;
    notCa = !isCaCertificate(exts);
    ok = false;
    if (!seq.parse(value.content(), value.contentLen()) || !seq.isSequence() || seq.size() != value.contentLen() ||
        !seq.child(0, part))
        return true;
    do {
        if (part.is(DerTlv::kContext, 0) && part.constructed()) {
            if (!out.permitted.empty() || !readSubtrees(part, out.permitted))
                return true;
        } else if (part.is(DerTlv::kContext, 1) && part.constructed()) {
            if (!out.excluded.empty() || !readSubtrees(part, out.excluded))
                return true;
        } else {
            return true;
        }
    } while (seq.nextChild(part, part));
    ok = true;
    return true;
}

// ---------------------------------------------------------------- matching

// "a.b.c" is within the subtree "b.c" (or ".b.c": strictly below it).
bool dnsWithin(const unsigned char *name, unsigned nn, const unsigned char *base, unsigned bn)
{
    if (bn == 0)
        return true;
    if (base[0] == '.')
        return nn > bn && equalNoCase(name + nn - bn, bn, base, bn);
    if (nn == bn)
        return equalNoCase(name, nn, base, bn);
    return nn > bn && name[nn - bn - 1] == '.' && equalNoCase(name + nn - bn, bn, base, bn);
}

// A dNSName against one subtree. For a wildcard name ("*.rest") permitted asks whether every
// name it stands for is inside, excluded whether any could be.
bool dnsMatches(const unsigned char *name, unsigned nn, const unsigned char *base, unsigned bn, bool forExclusion)
{
    if (nn >= 2 && name[0] == '*' && name[1] == '.') {
        const unsigned char *rest = name + 2;
        unsigned rn = nn - 2;
        // Every "x.rest" is inside when rest itself lies strictly below the base, or the base
        // is ".rest"'s own dot form.
        bool allInside = bn == 0 || (base[0] == '.' ? dnsWithin(rest, rn, base + 1, bn - 1) : dnsWithin(rest, rn, base, bn));
        if (!forExclusion)
            return allInside;
        // Some "x.rest" is inside when all are, or when the base lies below rest.
        const unsigned char *b = base[0] == '.' ? base + 1 : base;
        unsigned bl = base[0] == '.' ? bn - 1 : bn;
        return allInside || dnsWithin(b, bl, rest, rn);
    }
    return dnsWithin(name, nn, base, bn);
}

bool emailMatches(const unsigned char *name, unsigned nn, const unsigned char *base, unsigned bn)
{
    const unsigned char *at = nullptr;
    for (unsigned i = 0; i < nn; ++i)
        if (name[i] == '@')
            at = name + i;
    if (!at || at == name || at == name + nn - 1)
        return false;
    const unsigned char *host = at + 1;
    unsigned hn = nn - (unsigned)(host - name);
    const unsigned char *bat = (const unsigned char *)memchr(base, '@', bn);
    if (bat) {
        // One mailbox: the local part exact, the host without case.
        unsigned localLen = (unsigned)(bat - base);
        return localLen == (unsigned)(at - name) && memcmp(base, name, localLen) == 0 &&
               equalNoCase(host, hn, bat + 1, bn - localLen - 1);
    }
    if (bn == 0)
        return true;
    if (base[0] == '.')
        return hn > bn && equalNoCase(host + hn - bn, bn, base, bn);
    return equalNoCase(host, hn, base, bn);
}

// The host of a URI ("scheme://[userinfo@]host[:port]/..."); false when it has none.
bool uriHost(const unsigned char *p, unsigned n, const unsigned char *&host, unsigned &hn)
{
    unsigned i = 0;
    while (i < n && p[i] != ':' && p[i] != '/' && p[i] != '?' && p[i] != '#')
        ++i;
    if (i == 0 || i + 2 >= n || p[i] != ':' || p[i + 1] != '/' || p[i + 2] != '/')
        return false;
    unsigned start = i + 3, end = start;
    while (end < n && p[end] != '/' && p[end] != '?' && p[end] != '#')
        ++end;
    for (unsigned k = start; k < end; ++k)
        if (p[k] == '@')
            start = k + 1;
    if (start < end && p[start] == '[')
        return false;  // an IP literal host is no domain name
    unsigned stop = start;
    while (stop < end && p[stop] != ':')
        ++stop;
    host = p + start;
    hn = stop - start;
    return hn != 0;
}

// A URI against a subtree: its host equals the constraint, or for ".host" lies below it.
bool uriMatches(const unsigned char *host, unsigned hn, const unsigned char *base, unsigned bn)
{
    if (bn != 0 && base[0] == '.')
        return hn > bn && equalNoCase(host + hn - bn, bn, base, bn);
    return equalNoCase(host, hn, base, bn);
}

bool ipMatches(const unsigned char *name, unsigned nn, const unsigned char *base, unsigned bn)
{
    if (bn != 2 * nn)
        return false;
    const unsigned char *mask = base + nn;
    for (unsigned i = 0; i < nn; ++i)
        if ((name[i] & mask[i]) != (base[i] & mask[i]))
            return false;
    return true;
}

// An attribute value made comparable: string types without ASCII case, leading and trailing
// white space and runs of it inside; other types as their DER.
void normaliseValue(const DerTlv &v, StringBuffer &out)
{
    out.clear();
    unsigned t = v.tag();
    bool text = v.tagClass() == DerTlv::kUniversal && !v.constructed() &&
                (t == 12 || t == 19 || t == 20 || t == 22 || t == 26 || t == 30 || t == 28);
    if (!text) {
        out.appendChar('#');
        out.appendN((const char *)v.data(), v.size());
        return;
    }
    out.appendChar('s');
    bool space = false;
    const unsigned char *p = v.content();
    for (unsigned i = 0; i < v.contentLen(); ++i) {
        unsigned char c = p[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = out.getSize() > 1;
            continue;
        }
        if (space)
            out.appendChar(' ');
        space = false;
        out.appendChar(lower(c));
    }
}

bool avaEqual(const DerTlv &a, const DerTlv &b)
{
    DerTlv ta, va, tb, vb;
    if (!a.isSequence() || !b.isSequence() || !a.child(0, ta) || !a.child(1, va) || !b.child(0, tb) ||
        !b.child(1, vb) || !ta.isUniversal(6) || !tb.isUniversal(6))
        return false;
    if (ta.contentLen() != tb.contentLen() || memcmp(ta.content(), tb.content(), ta.contentLen()) != 0)
        return false;
    if (va.size() == vb.size() && memcmp(va.data(), vb.data(), va.size()) == 0)
        return true;
    StringBuffer na, nb;
    normaliseValue(va, na);
    normaliseValue(vb, nb);
    return na.equals(nb);
}

// Two RDNs (SETs of AttributeTypeAndValue) hold the same attributes.
bool rdnEqual(const DerTlv &a, const DerTlv &b)
{
    if (!a.isSet() || !b.isSet())
        return false;
    if (a.size() == b.size() && memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    unsigned na = a.numChildren();
    if (na != b.numChildren() || na == 0 || na > 16)
        return false;
    DerTlv x;
    if (!a.child(0, x))
        return false;
    do {
        DerTlv y;
        bool found = false;
        if (!b.child(0, y))
            return false;
        do
            found = avaEqual(x, y);
        while (!found && b.nextChild(y, y));
        if (!found)
            return false;
    } while (a.nextChild(x, x));
    return true;
}

bool dirMatches(const unsigned char *name, unsigned nn, const unsigned char *base, unsigned bn)
{
    DerTlv n, b;
    if (!n.parse(name, nn) || !b.parse(base, bn) || !n.isSequence() || !b.isSequence())
        return false;
    DerTlv rb, rn;
    if (!b.child(0, rb))
        return true;  // an empty Name is a prefix of every name
    if (!n.child(0, rn))
        return false;
    for (;;) {
        if (!rdnEqual(rn, rb))
            return false;
        if (!b.nextChild(rb, rb))
            return true;
        if (!n.nextChild(rn, rn))
            return false;
    }
}

bool formChecked(const NcName &name)
{
    const unsigned char *host = nullptr;
    unsigned hn = 0;
    switch (name.form) {
    case kDns:
    case kRfc822:
    case kDirName:
        return true;
    case kIp:
        return name.n == 4 || name.n == 16;
    case kUri:
        return uriHost(name.p, name.n, host, hn);
    default:
        return false;
    }
}

bool subtreeMatches(const NcName &name, const NcSubtree &st, bool forExclusion)
{
    switch (name.form) {
    case kDns:
        return dnsMatches(name.p, name.n, st.p, st.n, forExclusion);
    case kRfc822:
        return emailMatches(name.p, name.n, st.p, st.n);
    case kIp:
        return ipMatches(name.p, name.n, st.p, st.n);
    case kDirName:
        return dirMatches(name.p, name.n, st.p, st.n);
    case kUri: {
        const unsigned char *host = nullptr;
        unsigned hn = 0;
        return uriHost(name.p, name.n, host, hn) && uriMatches(host, hn, st.p, st.n);
    }
    default:
        return false;
    }
}

void logName(const NcName &name, LogBase &log)
{
    StringBuffer text;
    if (name.form == kDirName) {
        text.append("directoryName");
    } else if (name.form == kIp) {
        DataBuffer b;
        b.append(name.p, name.n);
        text.append("iPAddress ");
        b.encodeDB("hex", text);
    } else {
        text.append(name.form == kDns      ? "dNSName "
                    : name.form == kRfc822 ? "rfc822Name "
                    : name.form == kUri    ? "uniformResourceIdentifier "
                                           : "name ");
        for (unsigned i = 0; i < name.n && i < 256; ++i)
            text.appendChar((name.p[i] >= 0x20 && name.p[i] < 0x7f) ? (char)name.p[i] : '?');
    }
    log.LogDataSb("name", text);
}

bool nameFault(VelmoraX509 &cert, const char *text, const NcName *name, LogBase &log)
{
    log.LogError(text);
    LogNull quiet;
    XString dn;
    cert.getDN(true, true, dn, quiet, 0);
    log.LogDataX("certSubject", dn);
    if (name)
        logName(*name, log);
    return false;
}

// Why one name cannot be compared with one subtree of its form (null when it can): the work
// bound is spent, the name's form is not one checked here, or the subtree cannot be read.
const char *comparisonFault(const NcName &name, const NcSubtree &st, long &budget)
{
    if (--budget < 0)
        return "Too many names and name constraints to check.";
    if (!formChecked(name))
        return "A name form under a name constraint cannot be checked.";
    if (st.form == kIp && st.n != 8 && st.n != 32)
        return "A name constraint cannot be read.";
    return nullptr;
}

// One certificate's names against one constraint set.
bool namesHold(VelmoraX509 &cert, const NcCertNames &names, const NcConstraintSet &nc, long &budget, LogBase &log)
{
    for (const NcName &name : names.names) {
        bool permittedForm = false, covered = false;
        for (const NcSubtree &st : nc.permitted) {
            if (st.form != name.form)
                continue;
            if (const char *fault = comparisonFault(name, st, budget))
                return nameFault(cert, fault, &name, log);
            permittedForm = true;
            if (!covered && subtreeMatches(name, st, false))
                covered = true;
        }
        if (permittedForm && !covered)
            return nameFault(cert, "A name of the certificate is outside the permitted name constraints of an issuer.",
                             &name, log);
        for (const NcSubtree &st : nc.excluded) {
            if (st.form != name.form)
                continue;
            if (const char *fault = comparisonFault(name, st, budget))
                return nameFault(cert, fault, &name, log);
            if (subtreeMatches(name, st, true))
                return nameFault(cert, "A name of the certificate is inside an excluded name constraint of an issuer.",
                                 &name, log);
        }
    }
    return true;
}

bool checkChainInner(VelmoraX509 *const *chain, int n, LogBase &log)
{
    LogNull quiet;
    // The names of each certificate, read once when some constraint first needs them.
    std::vector<NcCertNames> names((size_t)n);
    std::vector<bool> read((size_t)n, false);
    long budget = NameConstraints::kMaxComparisons;
    for (int i = n - 1; i >= 0; --i) {
        if (!chain[i])
            return false;
        NcConstraintSet nc;
        bool ok = false, notCa = false;
        bool has = readConstraints(*chain[i], nc, ok, notCa);
        // Only a CA certificate may carry name constraints (RFC 5280 section 4.2.1.10): on an
        // end-entity certificate they constrain nothing and the path is refused.
        if (has && notCa)
            return nameFault(*chain[i], "A certificate that is not a CA carries name constraints.", nullptr, log);
        if (!ok)
            return nameFault(*chain[i], "The certificate's name constraints cannot be read.", nullptr, log);
        if (!has || i == 0)
            continue;
        if (nc.permitted.empty() && nc.excluded.empty())
            return nameFault(*chain[i], "The certificate's name constraints cannot be read.", nullptr, log);
        for (int j = i - 1; j >= 0; --j) {
            if (!chain[j])
                return false;
            if (j > 0 && chain[j]->isIssuerSelf(quiet))
                continue;
            if (!read[(size_t)j]) {
                read[(size_t)j] = true;
                if (!readNames(*chain[j], j == 0, names[(size_t)j]))
                    names[(size_t)j].readable = false;
            }
            if (!names[(size_t)j].readable)
                return nameFault(*chain[j], "The certificate's names cannot be read to check name constraints.",
                                 nullptr, log);
            if (!namesHold(*chain[j], names[(size_t)j], nc, budget, log)) {
                XString issuer;
                chain[i]->getDN(true, true, issuer, quiet, 0);
                log.LogDataX("constrainingCA", issuer);
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool NameConstraints::checkChain(VelmoraX509 *const *chain, int n, LogBase &log)
{
    if (!chain || n <= 0)
        return false;
    try {
        return checkChainInner(chain, n, log);
    } catch (...) {
        log.LogError("Out of memory checking name constraints.");
        return false;
    }
}

} // namespace velmora
