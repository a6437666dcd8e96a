// The names of a certificate: DN text, single values, the issuer decisions and the subject
// alternative names. The rendering rules are those of DistinguishedName.
#include <cstring>

#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "asn1/DistinguishedName.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {
// Names longer than this are cut when rendered (a hostile name cannot make the text huge).
const unsigned kMaxRdns = 0xFFFF;
// The PKCS #9 emailAddress attribute, which get_SubjectE and get_IssuerE look up inside the names.
const char *const kOidEmail = "1.2.840.113549.1.9.1";
} // namespace

// The index matches a count from zero of the SEQUENCE fields of a TBSCertificate: signature 0,
// issuer 1, validity 2, subject 3. The version and the serial number are no SEQUENCEs and so do
// not shift it. This takes no lock itself; the callers here hold the certificate's lock first.
bool VelmoraX509::name(bool subject, DerTlv &out) const { return tbsSequence(subject ? 3 : 1, out); }

// Clears out before looking for the name, so a certificate without a readable name leaves it
// empty. Callers such as isIssuerSelf already hold the same lock, so the lock has to stay
// re-entrant.
bool VelmoraX509::getDN(bool subject, bool withTags, XString &out, LogBase &log, int style)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "dn_getDN");
    out.clear();
    DerTlv n;
    if (!name(subject, n))
        return false;
    return DistinguishedName::appendNameDer(n, withTags, style, false, kMaxRdns, out, log);
}

// Differs from getDN only in the order flag passed to the renderer, and in taking style before
// out.
bool VelmoraX509::getDN_reverseOrder(bool subject, bool withTags, int style, XString &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    DerTlv n;
    if (!name(subject, n))
        return false;
    return DistinguishedName::appendNameDer(n, withTags, style, true, kMaxRdns, out, log);
}

// Adds a single RDN, given as XML, to the text already in out. Unlike getDN it does not clear out,
// so a DN can be built up over several calls. It reads nothing from the certificate and therefore
// takes no lock.
bool VelmoraX509::appendToDN(ClsXml &set, bool withTags, int style, XString &out, LogBase &log)
{
    DataBuffer der;
    DerTlv e;
    if (!Der::xml_to_der(set, der, log) || !e.parse(der.getData2(), der.getSize())) {
        log.LogError("DistinguishedName: Expected set.");
        return false;
    }
    return DistinguishedName::appendRdnDer(e, withTags, style, out, log);
}

// Shared lookup behind the get_Subject and get_Issuer getters. An attribute that is absent or
// cannot be converted gives false with out empty and no error logged; only a missing name is
// logged as an error.
bool VelmoraX509::nameValue(bool subject, const char *oid, XString &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    DerTlv n, v;
    if (!name(subject, n)) {
        log.LogError(subject ? "Navigation to the certificate subject failed." : "Cannot get certificate issuer value (1)");
        return false;
    }
    StringBuffer sb;
    if (!oid || !DistinguishedName::findAttribute(n, oid, v) || !DistinguishedName::valueToUtf8(v, sb))
        return false;
    // Universal tag 30 is BMPString. The branch only logs the converted text and does not change
    // the result.
    if (subject && v.isUniversal(30) && log.m_verboseLogging)
        log.LogDataSb("bmpStr", sb);
    return out.appendUtf8(sb.getString());
}

bool VelmoraX509::get_SubjectValue(const char *oid, XString &out, LogBase &log) { return nameValue(true, oid, out, log); }
bool VelmoraX509::get_IssuerValue(const char *oid, XString &out, LogBase &log) { return nameValue(false, oid, out, log); }
bool VelmoraX509::get_SubjectC(XString &out, LogBase &log) { return nameValue(true, "2.5.4.6", out, log); }
bool VelmoraX509::get_SubjectS(XString &out, LogBase &log) { return nameValue(true, "2.5.4.8", out, log); }
bool VelmoraX509::get_SubjectL(XString &out, LogBase &log) { return nameValue(true, "2.5.4.7", out, log); }
bool VelmoraX509::get_SubjectO(XString &out, LogBase &log) { return nameValue(true, "2.5.4.10", out, log); }
bool VelmoraX509::get_SubjectOU(XString &out, LogBase &log) { return nameValue(true, "2.5.4.11", out, log); }
bool VelmoraX509::get_SubjectCN(XString &out, LogBase &log) { return nameValue(true, "2.5.4.3", out, log); }
bool VelmoraX509::get_SubjectE(XString &out, LogBase &log) { return nameValue(true, kOidEmail, out, log); }
bool VelmoraX509::get_IssuerC(XString &out, LogBase &log) { return nameValue(false, "2.5.4.6", out, log); }
bool VelmoraX509::get_IssuerS(XString &out, LogBase &log) { return nameValue(false, "2.5.4.8", out, log); }
bool VelmoraX509::get_IssuerL(XString &out, LogBase &log) { return nameValue(false, "2.5.4.7", out, log); }
bool VelmoraX509::get_IssuerO(XString &out, LogBase &log) { return nameValue(false, "2.5.4.10", out, log); }
bool VelmoraX509::get_IssuerOU(XString &out, LogBase &log) { return nameValue(false, "2.5.4.11", out, log); }
bool VelmoraX509::get_IssuerCN(XString &out, LogBase &log) { return nameValue(false, "2.5.4.3", out, log); }
bool VelmoraX509::get_IssuerE(XString &out, LogBase &log) { return nameValue(false, kOidEmail, out, log); }
bool VelmoraX509::get_IssuerSerial(XString &out, LogBase &log) { return nameValue(false, "2.5.4.5", out, log); }

// Returns a newly decoded tree that the caller has to release, or null when the name is not found.
Asn1 *VelmoraX509::getDnAsn(bool subject, LogBase &log)
{
    CritSecExitor lock(this);
    DerTlv n;
    if (!name(subject, n))
        return nullptr;
    unsigned consumed = 0;
    return Asn1::DecodeToAsn(n.data(), n.size(), consumed, log);
}

// Compares the two rendered DNs as exact text and checks no signature; isSelfSigned adds that
// step. One lock spans both reads, so both names belong to the same certificate state.
bool VelmoraX509::isIssuerSelf(LogBase &log)
{
    CritSecExitor lock(this);
    XString issuer, subject;
    if (!getDN(false, false, issuer, log, 0) || !getDN(true, false, subject, log, 0))
        return false;
    return issuer.getUtf8Sb().equals(subject.getUtf8Sb());
}

bool VelmoraX509::isIssuedBy(VelmoraX509 &issuer, LogBase &log)
{
    // This certificate's fields are read under its own lock, and the issuer's under the
    // issuer's, never both at once: two threads asking in opposite directions must not
    // wait for each other.
    StringBuffer aki;
    XString issuerSerial, cn;
    bool haveAki, haveSerial;
    {
        CritSecExitor lock(this);
        haveAki = getAuthorityKeyIdentifier(aki, log);
        haveSerial = get_IssuerSerial(issuerSerial, log);
        get_IssuerCN(cn, log);
    }
    StringBuffer ski;
    // When both key identifiers are present they decide alone: a mismatch is final and the names
    // are not consulted.
    if (haveAki && issuer.getSubjectKeyIdentifier(ski, log)) {
        aki.trim2();
        ski.trim2();
        return aki.equals(ski);
    }
    if (haveSerial) {
        XString serial;
        issuer.get_SerialNumber(serial, log);
        if (!issuerSerial.getUtf8Sb().equals(serial.getUtf8Sb()))
            return false;
    }
    XString subjectCn;
    issuer.get_SubjectCN(subjectCn, log);
    return cn.getUtf8Sb().equals(subjectCn.getUtf8Sb());
}

bool VelmoraX509::matchesIssuerCnAndSerial(const char *cn, const char *serialHex, LogBase &log)
{
    CritSecExitor lock(this);
    StringBuffer want;
    // A null serial counts as empty text. The wanted serial is normalised first and then compared
    // without regard to case, so 0a1f matches 0A1F.
    want.append(serialHex ? serialHex : "");
    want.canonicalizeHexString();
    XString serial;
    if (!get_SerialNumber(serial, log) || !serial.getUtf8Sb().equalsIgnoreCase(want))
        return false;
    XString issuerCn;
    get_IssuerCN(issuerCn, log);
    // The CN, unlike the serial, must match in case. A null cn matches only when the issuer CN is
    // empty or absent.
    return issuerCn.getUtf8Sb().equals(cn ? cn : "");
}

// otherName entries of GeneralNames as XML text: <SubjectAltName> with a <name type="oid"
// oid="..."> per entry, holding the decoded OCTET STRING of the value when it is one.
bool VelmoraX509::generalNamesXmlDer(const DerTlv &names, XString &out, LogBase &log)
{
    ClsXml *doc = ClsXml::createNewCls();
    if (!doc)
        return false;
    doc->put_TagUtf8("SubjectAltName");
    DerTlv gn;
    if (names.child(0, gn)) {
        do {
            DerTlv oid;
            StringBuffer oidText;
            // In a do-while, continue jumps to the loop condition, so nextChild still advances
            // past an entry that has no OID.
            if (!gn.findChild(DerTlv::kUniversal, 6, 0, oid) || !oid.oidText(oidText))
                continue;
            StringBuffer text;
            DerTlv cs, octets;
            // The value sits in a [0] wrapper. If it holds something other than an OCTET STRING,
            // such as a UTF8String, the element is still written with its oid but with empty text.
            if (gn.findChild(DerTlv::kContext, 0, 0, cs) && cs.findChild(DerTlv::kUniversal, 4, 0, octets))
                text.appendN(reinterpret_cast<const char *>(octets.content()), octets.contentLen());
            ClsXml *child = doc->newChild("name", text.getString(), &log);
            if (child) {
                child->addAttribute("type", "oid");
                child->addAttribute("oid", oidText.getString());
                child->deleteSelf();
            }
        } while (names.nextChild(gn, gn));
    }
    bool ok = doc->GetXml(out);
    doc->deleteSelf();
    return ok;
}

bool VelmoraX509::generalizedNamesXml(ClsXml &generalNames, XString &out, LogBase &log)
{
    DataBuffer der;
    DerTlv names;
    if (!Der::xml_to_der(generalNames, der, log) || !names.parse(der.getData2(), der.getSize()))
        return false;
    return generalNamesXmlDer(names, out, log);
}

// The kind of the first entries decides the result. An otherName in first place gives XML for the
// whole list; otherwise an email in first or second place wins; otherwise the DNS names are
// joined. For DNS a, email x the result is x; for DNS a, DNS b, email x it is "a,b".
bool VelmoraX509::getRfc822Name(XString &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getRfc822Name");
    out.clear();
    DerTlv v, names, first, second;
    if (!extension("2.5.29.17", v))
        return false;
    // The extension's content is itself DER, a SEQUENCE of GeneralName; an empty SEQUENCE fails
    // here because it has no first child.
    if (!names.parse(v.content(), v.contentLen()) || !names.isSequence() || !names.child(0, first)) {
        log.LogError("Unexpected SubjectAltName");
        return false;
    }
    if (first.is(DerTlv::kContext, 0))
        return generalNamesXmlDer(names, out, log);
    bool hasSecond = names.nextChild(first, second);
    // Context tag 1 is rfc822Name and tag 2, tested below, is dNSName.
    const DerTlv *email = first.is(DerTlv::kContext, 1) ? &first
                          : (hasSecond && second.is(DerTlv::kContext, 1)) ? &second
                                                                          : nullptr;
    if (email) {
        StringBuffer sb;
        sb.appendN(reinterpret_cast<const char *>(email->content()), email->contentLen());
        out.appendUtf8(sb.getString());
        return true;
    }
    StringBuffer dns;
    DerTlv gn = first;
    do {
        if (!gn.is(DerTlv::kContext, 2) || gn.contentLen() == 0)
            continue;
        // The comma is written only once dns holds text, and empty names are skipped above, so the
        // list has no leading comma or blank item.
        if (dns.getSize())
            dns.appendChar(',');
        dns.appendN(reinterpret_cast<const char *>(gn.content()), gn.contentLen());
    } while (names.nextChild(gn, gn));
    // Reached, for example, when the extension lists only IP addresses; the XML dump shows what it
    // held.
    if (dns.getSize() == 0) {
        log.LogError("Unexpected SubjectAltName");
        logAsXml("SubjectAltNameXml", v.content(), v.contentLen(), log);
        return false;
    }
    return out.appendUtf8(dns.getString());
}

bool VelmoraX509::getEmailAddress(XString &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    get_SubjectE(out, log);
    // The getter's result can be ignored because a failed lookup leaves out empty. The fallback
    // has the result forms of getRfc822Name, so a true return can also carry DNS names or XML
    // text.
    if (out.isEmpty())
        return getRfc822Name(out, log);
    return true;
}

} // namespace velmora
