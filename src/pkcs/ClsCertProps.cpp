// The certificate object's properties, checks, issuer and chain (see ClsCert.h).
#include <new>

#include "api/ClsDateTime.h"
#include "api/VmSettings.h"
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "pkcs/ClsCert.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "system/DateParser.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

// Gives the held certificate, or null with one log line. The pointer stays the object's, so
// callers must not delete it. Methods that want a different message, or none, call
// getCertificateDoNotDelete themselves.
Certificate *ClsCert::certOrComplain(LogBase &log)
{
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert)
        log.LogError("No certificate");
    return cert;
}

// Common body of the text properties. The callback's result is dropped, since a property has no
// way to report failure; without a certificate the caller gets an empty string. Callbacks are
// plain function pointers, so a lambda that captures anything will not compile here.
void ClsCert::textProp(const char *name, XString &out, bool (*get)(Certificate &, XString &, LogBase &))
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    out.clear();
    if (Certificate *cert = certOrComplain(mlog()))
        get(*cert, out, mlog());
}

// False has two meanings: the certificate answers no, or there is no certificate. Only the log
// tells them apart.
bool ClsCert::boolProp(const char *name, bool (*get)(Certificate &, LogBase &))
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    Certificate *cert = certOrComplain(mlog());
    return cert && get(*cert, mlog());
}

// ---------------------------------------------------------------- names

#define NAME_PART(prop, side, part)                                                                                    \
    void ClsCert::get_##prop(XString &out)                                                                             \
    {                                                                                                                  \
        textProp(#prop, out, [](Certificate &c, XString &o, LogBase &l) { return c.get##side##Part(part, o, l); });    \
    }

// This first use makes get_IssuerC, which logs under "IssuerC" and calls getIssuerPart with "C".
// The side argument is pasted into the method name, so a new side needs a matching method in
// Certificate.
NAME_PART(IssuerC, Issuer, "C")
NAME_PART(IssuerCN, Issuer, "CN")
NAME_PART(IssuerE, Issuer, "E")
NAME_PART(IssuerL, Issuer, "L")
NAME_PART(IssuerO, Issuer, "O")
NAME_PART(IssuerOU, Issuer, "OU")
NAME_PART(IssuerS, Issuer, "S")
NAME_PART(SubjectC, Subject, "C")
NAME_PART(SubjectCN, Subject, "CN")
NAME_PART(SubjectE, Subject, "E")
NAME_PART(SubjectL, Subject, "L")
NAME_PART(SubjectO, Subject, "O")
NAME_PART(SubjectOU, Subject, "OU")
NAME_PART(SubjectS, Subject, "S")
#undef NAME_PART

void ClsCert::get_IssuerDN(XString &out)
{
    textProp("IssuerDN", out, [](Certificate &c, XString &o, LogBase &l) { return c.getIssuerDN(o, l); });
}

void ClsCert::get_SubjectDN(XString &out)
{
    textProp("SubjectDN", out, [](Certificate &c, XString &o, LogBase &l) { return c.getSubjectDN(o, l); });
}

// Gives the same name as getIssuerDn with style 0 and reversed true. In getDN_ordered the first
// argument is the reversed flag, and the second selects the subject (true) or the issuer (false).
void ClsCert::get_IssuerDnRv(XString &out)
{
    textProp("IssuerDnRv", out,
             [](Certificate &c, XString &o, LogBase &l) { return c.getDN_ordered(true, false, true, 0, o, l); });
}

void ClsCert::get_SubjectDnRv(XString &out)
{
    textProp("SubjectDnRv", out,
             [](Certificate &c, XString &o, LogBase &l) { return c.getDN_ordered(true, true, true, 0, o, l); });
}

// Unlike the properties above, this reports failure to its caller and writes to the log it is
// given, without opening a context of its own.
bool ClsCert::getIssuerDn(int style, bool reversed, XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.clear();
    Certificate *cert = certOrComplain(log);
    return cert && cert->getDN_ordered(reversed, false, true, style, out, log);
}

bool ClsCert::getSubjectDn(int style, bool reversed, XString &out, LogBase &log)
{
    CritSecExitor cs(this);
    out.clear();
    Certificate *cert = certOrComplain(log);
    return cert && cert->getDN_ordered(reversed, true, true, style, out, log);
}

// ---------------------------------------------------------------- other text properties

void ClsCert::get_SerialNumber(XString &out)
{
    textProp("SerialNumber", out, [](Certificate &c, XString &o, LogBase &l) {
        if (!c.getSerialNumber(o, l))
            return false;
        // Two digits per octet: an odd count gets its leading zero back.
        if (o.getSizeUtf8() % 2 == 1) {
            // A serial that arrives as "ABC" becomes "0ABC"; "1F2A" has an even length and never
            // gets here. The new text is built in sb first, because o has to be emptied before it
            // can take the longer form.
            StringBuffer sb("0");
            sb.append(o.getUtf8());
            o.clear();
            o.appendSbUtf8(sb);
        }
        return true;
    });
}

void ClsCert::get_SerialDecimal(XString &out)
{
    textProp("SerialDecimal", out, [](Certificate &c, XString &o, LogBase &l) { return c.getSerialDecimal(o, l); });
}

void ClsCert::get_Sha1Thumbprint(XString &out)
{
    textProp("Sha1Thumbprint", out, [](Certificate &c, XString &o, LogBase &l) {
        // The callback type wants a bool, so a plain true follows the call; textProp does not read
        // it.
        c.getSha1ThumbprintX(o, l);
        return true;
    });
}

void ClsCert::get_SubjectKeyId(XString &out)
{
    textProp("SubjectKeyId", out, [](Certificate &c, XString &o, LogBase &l) {
        StringBuffer sb;
        if (!c.getSubjectKeyIdentifier(sb, l))
            return false;
        sb.trim2();
        return o.appendSbUtf8(sb);
    });
}

void ClsCert::get_AuthorityKeyId(XString &out)
{
    textProp("AuthorityKeyId", out, [](Certificate &c, XString &o, LogBase &l) {
        // The raw identifier lands in id and is dropped. The property's value is the text that the
        // same call writes to o.
        DataBuffer id;
        return c.getAuthorityKeyIdentifier(id, &o, l);
    });
}

void ClsCert::get_OcspUrl(XString &out)
{
    textProp("OcspUrl", out, [](Certificate &c, XString &o, LogBase &l) {
        StringBuffer sb;
        return c.getOcspUrl(sb, l) && o.appendSbUtf8(sb);
    });
}

void ClsCert::get_Rfc822Name(XString &out)
{
    textProp("Rfc822Name", out, [](Certificate &c, XString &o, LogBase &l) { return c.getRfc822Name(o, l); });
}

void ClsCert::get_ValidFromStr(XString &out)
{
    VelmoraSysTime t;
    // Going through get_ValidFrom brings its repairs and its fallback along: without a certificate
    // the result is the current time as text, not an empty string.
    get_ValidFrom(t);
    out.clear();
    t.getRfc822StringX(out);
}

void ClsCert::get_ValidToStr(XString &out)
{
    VelmoraSysTime t;
    get_ValidTo(t);
    out.clear();
    t.getRfc822StringX(out);
}

// The key-provider information of the certificate's store record, or null (no message).
static MsPrivateKeyInfo *keyProviderInfo(Certificate *cert, LogBase &log)
{
    // A certificate, a store record for it and a key name that is not empty must all be there. A
    // record with an empty name counts as no information, so callers need to test only the
    // pointer.
    if (!cert || !cert->getMsCert_doNotDelete(log))
        return nullptr;
    MsPrivateKeyInfo *info = cert->getMsPkInfo(log);
    return (info && info->m_keyName.getSize() != 0) ? info : nullptr;
}

// The container name (container true) or the provider name of the key-provider information.
static bool providerText(ClsCert &obj, const char *name, bool container, XString &out)
{
    CritSecExitor cs(&obj);
    LogContextExitor ctx(obj, name);
    // Cleared before the lookup, so a false return comes with an empty string.
    out.clear();
    MsPrivateKeyInfo *info = keyProviderInfo(obj.getCertificateDoNotDelete(), obj.mlog());
    if (!info)
        return false;
    out.appendSbUtf8(container ? info->m_keyName : info->m_storageProviderName);
    obj.mlog().LogDataX("keyContainerName", out);
    return true;
}

bool ClsCert::get_KeyContainerName(XString &out) { return providerText(*this, "get_KeyContainerName", true, out); }
bool ClsCert::get_CspName(XString &out) { return providerText(*this, "get_CspName", false, out); }

// ---------------------------------------------------------------- number and bool properties

int ClsCert::get_CertVersion()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CertVersion");
    Certificate *cert = certOrComplain(mlog());
    // 0 stands for a missing certificate.
    return cert ? cert->getVersion(mlog()) : 0;
}

bool ClsCert::get_Expired()
{
    return boolProp("Expired", [](Certificate &c, LogBase &l) { return c.isCertExpired(l); });
}

bool ClsCert::get_IsRoot()
{
    LogContextExitor ctx(*this, "IsRoot");
    Certificate *cert = certOrComplain(mlog());
    return cert && cert->isIssuerSelf(mlog());
}

bool ClsCert::get_SelfSigned()
{
    LogContextExitor ctx(*this, "SelfSigned");
    Certificate *cert = certOrComplain(mlog());
    return cert && cert->isIssuerSelf(mlog());
}

bool ClsCert::get_ForServerAuthentication()
{
    return boolProp("ForServerAuthentication", [](Certificate &c, LogBase &l) { return c.forServerAuthentication(l); });
}

bool ClsCert::get_ForClientAuthentication()
{
    return boolProp("ForClientAuthentication", [](Certificate &c, LogBase &l) { return c.forClientAuthentication(l); });
}

bool ClsCert::get_ForCodeSigning()
{
    return boolProp("ForCodeSigning", [](Certificate &c, LogBase &l) { return c.forCodeSigning(l); });
}

bool ClsCert::get_ForTimeStamping()
{
    return boolProp("ForTimeStamping", [](Certificate &c, LogBase &l) { return c.forTimeStamping(l); });
}

// The certificate's own e-mail usage query: emailProtection (or anyExtendedKeyUsage) in the
// extended key usage. An e-mail address in the subject grants nothing: anyone can put one
// into a certificate that was issued for other purposes.
bool ClsCert::get_ForSecureEmail()
{
    return boolProp("ForSecureEmail", [](Certificate &c, LogBase &l) { return c.forSecureEmail(l); });
}

int ClsCert::get_IntendedKeyUsage()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IntendedKeyUsage");
    Certificate *cert = certOrComplain(mlog());
    // Only the low eight bits are passed on: 0x1A0 would come back as 0xA0, which is 160. A result
    // of 0 means that there is no certificate or that none of these bits is set.
    return cert ? (int)(cert->getIntendedKeyUsage(mlog()) & 0xFF) : 0;
}

bool ClsCert::get_HasKeyContainer()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasKeyContainer");
    Certificate *cert = certOrComplain(mlog());
    // certOrComplain has already logged a missing certificate, and keyProviderInfo accepts the
    // null quietly, so no separate test is needed.
    return keyProviderInfo(cert, mlog()) != nullptr;
}

bool ClsCert::get_MachineKeyset()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MachineKeyset");
    MsPrivateKeyInfo *info = keyProviderInfo(getCertificateDoNotDelete(), mlog());
    // Also false when there is no provider information at all; get_HasKeyContainer tells the two
    // cases apart.
    return info && info->m_machineKeyset;
}

bool ClsCert::get_Silent()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Silent");
    MsPrivateKeyInfo *info = keyProviderInfo(getCertificateDoNotDelete(), mlog());
    return info && info->m_silent;
}

// CheckRevoked gives -1 when there is no certificate. That and every other value except 1 become
// false here, so false does not prove that the certificate is still good. Callers who need the
// difference should use CheckRevoked.
bool ClsCert::get_Revoked()
{
    // True only on a definite answer from a revocation source.
    return CheckRevoked() == 1;
}

// Asks in up to two steps. If the setting for system roots is on, the system's verdict on this
// certificate comes first, and a yes settles it. With the setting off, or after a no, a chain is
// built from the object's certificate source and its root is checked.
bool ClsCert::get_TrustedRoot()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TrustedRoot");
    LogBase &log = mlog();
    Certificate *cert = getCertificateDoNotDelete();
    bool trusted = false;
    if (cert) {
        if (VmSettings::m_trustSystemCaRoots && cert->isTrustedRootMs(log))
            trusted = true;
        else if (SystemCerts *repo = getSystemCertsPtr()) {
            if (ClsCertChain *chain = ClsCertChain::constructCertChain(cert, *repo, true, true, log)) {
                trusted = chain->isRootTrusted(log);
                // This chain serves one question and is given back at once. It never becomes
                // m_cachedChain, which VerifySignature fills.
                chain->deleteSelf();
            }
        }
    }
    log.LogDataLong("isTrustedRoot", trusted ? 1 : 0);
    return trusted;
}

// Reading this property can build a chain and verify its signatures. Later reads use the result
// that VerifySignature keeps.
bool ClsCert::get_SignatureVerified() { return VerifySignature(); }

void ClsCert::timeProp(const char *name, bool from, VelmoraSysTime &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert) {
        mlog().LogError("No certificate, returning current date/time.");
        // The method returns no result, so out must be filled in this case too. Only the log shows
        // that the time is not the certificate's.
        out.getCurrentGmt();
    } else if (from) {
        cert->getValidFrom(out, mlog());
    } else {
        cert->getValidTo(out, mlog());
    }
    // The certificate's own year, whatever it is (1950, 9999): only impossible fields are
    // repaired, and the day of week is that of the date.
    _vmDateParser::checkFixCertTime(out);
}

void ClsCert::get_ValidFrom(VelmoraSysTime &out) { timeProp("get_ValidFrom", true, out); }
void ClsCert::get_ValidTo(VelmoraSysTime &out) { timeProp("ValidTo", false, out); }

// The caller owns the returned object. Null comes only from a failed creation; without a
// certificate the object holds the current time supplied by timeProp.
ClsDateTime *ClsCert::timeObject(const char *name, bool from)
{
    ClsDateTime *dt = ClsDateTime::createNewCls();
    if (!dt)
        return nullptr;
    VelmoraSysTime t;
    timeProp(name, from, t);
    dt->setFromVelmoraSysTime(t);
    return dt;
}

ClsDateTime *ClsCert::GetValidFromDt() { return timeObject("GetValidFromDt", true); }
ClsDateTime *ClsCert::GetValidToDt() { return timeObject("GetValidToDt", false); }

// ---------------------------------------------------------------- checks

int ClsCert::CheckRevoked()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CheckRevoked");
    Certificate *cert = getCertificateDoNotDelete();
    // No certificate gives -1 without a message. Any other result is passed on just as
    // checkRevokedMs returned it, and 1 is the value that get_Revoked takes as revoked.
    if (!cert)
        return -1;
    int r = cert->checkRevokedMs(mlog());
    mlog().LogDataLong("revokedResult", r);
    return r;
}

bool ClsCert::VerifySignature()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifySignature");
    LogBase &log = mlog();
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return false;
    // The presence of the chain, not the value of m_cachedVerified, marks the answer as known. A
    // failed verification is therefore remembered as well and returned without a new check.
    if (m_cachedChain) {
        log.LogInfo("Cert chain previously built and signatures previously verified.  Using the cached result.");
        return m_cachedVerified;
    }
    SystemCerts *repo = getSystemCertsPtr();
    if (!repo) {
        log.LogError("Internal error.");
        return false;
    }
    ClsCertChain *chain = ClsCertChain::constructCertChain(cert, *repo, true, true, log);
    bool ok = false;
    // Only a chain that could be built is remembered. If construction fails, nothing is cached,
    // and the next call tries again, which may succeed once more certificates are known.
    if (chain) {
        ok = chain->verifyCertSignatures(log);
        // The object keeps the chain, so there is no deleteSelf here as in get_TrustedRoot. Chain
        // and result are stored together under the lock, so a later call cannot find one without
        // the other.
        m_cachedChain = chain;
        m_cachedVerified = ok;
    }
    log.LogDataLong("signaturesVerified", ok ? 1 : 0);
    return ok;
}

// Fetches the DER of the chosen part, hashes it and encodes the digest as text. have carries the
// outcome through all the steps: a part name that matches no branch leaves it false, and the
// method fails with out empty.
bool ClsCert::HashOf(XString &part, XString &hashAlg, XString &encoding, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HashOf");
    LogBase &log = mlog();
    out.clear();
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert) {
        log.LogError("No cert loaded.");
        return false;
    }
    DataBuffer der;
    bool have = false;
    // Part names are matched without regard to case. The issuer's key needs the issuer's
    // certificate first. A self-issued certificate counts as its own issuer, so "IssuerPublicKey"
    // and "SubjectPublicKey" then give the same digest.
    if (part.equalsIgnoreCaseUtf8("IssuerPublicKey")) {
        Certificate *issuer = findIssuerCertificate(cert, log);
        if (!issuer)
            log.LogError("Failed to get issuer cert.");
        else
            have = issuer->getPublicKeyAsDER(der, log);
    } else if (part.equalsIgnoreCaseUtf8("SubjectPublicKey")) {
        have = cert->getPublicKeyAsDER(der, log);
    } else if (part.equalsIgnoreCaseUtf8("IssuerDN")) {
        // The index selects the name: 0 stands for the issuer, 1 for the subject in the next
        // branch.
        have = cert->getPartDer(0, der, log);
    } else if (part.equalsIgnoreCaseUtf8("SubjectDN")) {
        have = cert->getPartDer(1, der, log);
    }
    if (have) {
        DataBuffer digest;
        StringBuffer sb;
        // The steps stop at the first failure, so out gets text only when both the hash and its
        // encoding have succeeded. hashId turns the algorithm's name into the number that doHash
        // takes.
        have = _vmHash::doHash(der.getData2(), der.getSize(), _vmHash::hashId(hashAlg.getUtf8()), digest) &&
               digest.encodeDB(encoding.getUtf8(), sb) && out.appendSbUtf8(sb);
    }
    logSuccessFailure(have);
    return have;
}

bool ClsCert::GetSpkiFingerprint(XString &hashAlg, XString &encoding, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSpkiFingerprint");
    LogBase &log = mlog();
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return false;
    if (get_VerboseLogging()) {
        log.LogDataX("hashAlg", hashAlg);
        log.LogDataX("encoding", encoding);
    }
    bool ok = cert->getSpkiFingerprint(hashAlg, encoding, out, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::GetExtensionAsXml(XString &oid, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetExtensionAsXml");
    LogBase &log = mlog();
    out.clear();
    log.LogDataX("oid", oid);
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return false;
    StringBuffer xml;
    // The XML is collected in a local buffer and reaches out only if getExtensionXml succeeds;
    // otherwise out stays empty.
    bool ok = cert->getExtensionXml(oid.getUtf8(), xml, log) && out.appendSbUtf8(xml);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------- issuer and chain

Certificate *ClsCert::findIssuerCertificate(Certificate *cert, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findIssuerCertificate");
    if (!cert) {
        log.LogError("No certificate");
        return nullptr;
    }
    // Tested ahead of the search, so a self-issued certificate gets its answer even when the
    // object has no certificate source. The returned pointer is then the argument itself, which
    // callers must not delete.
    if (cert->isIssuerSelf(log))
        return cert;
    SystemCerts *repo = getSystemCertsPtr();
    // Null has two causes here: no certificate source, or a search that found nothing.
    return repo ? repo->sysCertsFindIssuer(*cert, m_avoidWindowsPkAccess, log) : nullptr;
}

// Wraps an issuer in a new object that the caller owns. Null is accepted and handed back, so
// callers can pass a search result straight in without testing it.
ClsCert *ClsCert::issuerObject(Certificate *issuer, SystemCerts *repo)
{
    if (!issuer)
        return nullptr;
    ClsCert *c = new (std::nothrow) ClsCert();
    if (!c)
        return nullptr;
    // The new object takes over this one's access setting and the given certificate source, so
    // repeated FindIssuer calls can walk up the chain under the same rule and in the same place.
    c->m_avoidWindowsPkAccess = m_avoidWindowsPkAccess;
    c->setSystemCerts(repo);
    LogNull quiet;
    // An object that could not take the certificate is given back, and quiet drops the messages,
    // so callers see only the null.
    if (!c->injectCert(issuer, quiet)) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

ClsCert *ClsCert::findClsCertIssuer(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findIssuer");
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return nullptr;
    // findIssuerCertificate makes this test too, but there it would return the same Certificate,
    // and issuerObject would wrap it in a second ClsCert. Testing here lets the object return
    // itself.
    if (cert->isIssuerSelf(log)) {
        // Callers release what they receive, whether it is new or this object. Without the extra
        // count, that release would use up a reference that belongs to someone else.
        incRefCount();
        return this;
    }
    return issuerObject(findIssuerCertificate(cert, log), getSystemCertsPtr());
}

ClsCert *ClsCert::findClsCertIssuer2(SystemCerts *repo, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findIssuer2");
    Certificate *cert = getCertificateDoNotDelete();
    if (!cert) {
        mlog().LogError("No certificate");
        return nullptr;
    }
    if (cert->isIssuerSelf(log)) {
        incRefCount();
        return this;
    }
    // A null repo ends the search, but only after the self-issued case, which needs no source.
    if (!repo)
        return nullptr;
    // If repo is the object's own source, searching it here would only repeat what
    // findClsCertIssuer does below. A different repo goes first, and an issuer found there keeps
    // it as its source; if it has no match, the object's own source is searched.
    if (repo != getSystemCertsPtr()) {
        if (Certificate *issuer = repo->sysCertsFindIssuer(*cert, m_avoidWindowsPkAccess, log))
            return issuerObject(issuer, repo);
    }
    return findClsCertIssuer(log);
}

ClsCert *ClsCert::FindIssuer()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindIssuer");
    if (!getCertificateDoNotDelete()) {
        mlog().LogError("No certificate");
        return nullptr;
    }
    ClsCert *issuer = findClsCertIssuer(mlog());
    logSuccessFailure(issuer != nullptr);
    return issuer;
}

// Builds a new chain on each call and leaves it to the caller; the one kept by VerifySignature is
// not handed out. VerifySignature and get_TrustedRoot pass true where mustReachRoot goes, while
// GetCertChain passes false.
ClsCertChain *ClsCert::getCertChain(bool mustReachRoot, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertChain");
    Certificate *cert = certOrComplain(log);
    if (!cert)
        return nullptr;
    SystemCerts *repo = getSystemCertsPtr();
    if (!repo) {
        log.LogError("No system certs.");
        return nullptr;
    }
    return ClsCertChain::constructCertChain(cert, *repo, mustReachRoot, true, log);
}

ClsCertChain *ClsCert::GetCertChain()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCertChain");
    if (!getCertificateDoNotDelete()) {
        mlog().LogError("No certificate");
        return nullptr;
    }
    ClsCertChain *chain = getCertChain(false, mlog());
    logSuccessFailure(chain != nullptr);
    return chain;
}

} // namespace velmora
