// CertMgr: the lookups. They read only the maps and lists that indexing built; a
// certificate comes out of its entry XML (compressedDer), a private key out of the map of
// encrypted keys, decrypted under the master password and checked against its certificate.
#include <cstring>
#include <memory>

#include "crypto/EasyAes.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/CertMgr.h"
#include "pki/Certificate.h"
#include "pki/VelmoraX509.h"
#include "pubkey/PublicKey.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {
// Two kinds of key text reach the certificate map and the private key map: serial, colon and
// issuer CN, or this prefix followed by a key identifier. A private key lookup asks both maps with
// one and the same text, so an entry indexed under the prefix has to be in both for its key to be
// returned.
const char *const kSkiPrefix = "SubjectKeyId:";
} // namespace

// ---------------------------------------------------------------- private keys

bool CertMgr::decryptCheckedKey(const StringBuffer &b64, const StringBuffer &mapKey, DataBuffer &out, LogBase &log)
{
    out.setSecure(true);
    out.secureClear();
    StringBuffer entryXml;
    // The result is not tested here: without an entry entryXml stays empty, no DER can be
    // extracted from it, and the comparison with the certificate below refuses the key.
    m_certKeyToXml.hashLookupString(mapKey.getString(), entryXml);
    DataBuffer enc;
    if (!enc.appendEncoded(b64.getString(), "base64") || enc.getSize() == 0) {
        log.LogError("The stored private key is not base64.");
        return false;
    }
    StringBuffer pw;
    if (!getMasterPassword(pw, log))
        return false;
    DataBuffer raw;
    // The detailed messages of the steps below are dropped, so that a failure reaches the caller's
    // log as one plain reason.
    LogNull quiet;
    if (!EasyAes::decryptData(256, pw.getString(), raw, enc.getData2(), enc.getSize(), out, quiet)) {
        out.secureClear();
        log.LogError("The stored private key does not decrypt under the master password.");
        return false;
    }
    // The scheme carries no check value: a key is only taken when it loads and its public
    // part is the certificate's.
    _vmPublicKey key;
    StringBuffer keyId, certId;
    // Successful decryption proves little: under a wrong password the last block still ends in
    // valid padding about once in 256 times, for instance when its last byte happens to be 01.
    // Loading the bytes as a private key catches those cases, and keyId is kept for the comparison
    // below.
    if (!key.loadAnyDer(out, quiet) || !key.isPrivateKey() || !key.getVelmoraKeyId64(keyId, quiet)) {
        out.secureClear();
        log.LogError("The decrypted private key does not load: the master password is wrong.");
        return false;
    }
    DataBuffer der;
    std::unique_ptr<VelmoraX509Holder> h;
    if (extractCertDerFromXml(entryXml, der, quiet))
        h.reset(VelmoraX509Holder::createFromDer(der.getData2(), der.getSize(), quiet));
    // Both ids are computed from key material, one from the decrypted key and one from the
    // certificate, so equality shows that the two form a pair. A missing or unreadable certificate
    // counts as a mismatch.
    if (!h || !h->getX509Ptr() || !h->getX509Ptr()->getVelmoraKeyId64(certId, quiet) || !certId.equals(keyId)) {
        out.secureClear();
        log.LogError("The decrypted private key does not belong to the certificate.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Key found!");
    return true;
}

// The path shared by the lookups by serial, by subject DN, by index and by X509 object; only the
// key identifier lookup goes round it. It takes the vault's lock again although its callers hold
// it, which works because the lock is re-entrant.
bool CertMgr::findPrivateKeyInner(const char *certKey, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKeyInner");
    out.setSecure(true);
    out.secureClear();
    if (!certKey)
        return false;
    if (log.m_verboseLogging)
        log.LogData("findPrivateKey", certKey);
    StringBuffer key(certKey), b64;
    bool found = m_certKeyToPrivKey.hashLookupString(key.getString(), b64);
    // A second try covers serials given with a leading zero byte that the map does not have:
    // "00A1:Some CA" is tried first, then "A1:Some CA". Only one such byte is dropped. key itself
    // is changed, so the certificate is later fetched under the form that matched.
    if (!found && key.beginsWith("00")) {
        key.removeChunk(0, 2);
        found = m_certKeyToPrivKey.hashLookupString(key.getString(), b64);
    }
    // An empty stored value counts as no key. The message appears only in verbose logging, since a
    // certificate held without private key is a normal case.
    if (!found || b64.getSize() == 0) {
        if (log.m_verboseLogging)
            log.LogError("Key not found in hash map.");
        return false;
    }
    return decryptCheckedKey(b64, key, out, log);
}

bool CertMgr::findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKey");
    StringBuffer key;
    // The serial goes in as the caller wrote it: "0A1B" and "Some CA" give "0A1B:Some CA". Nothing
    // is normalised here; the only tolerance is the leading 00 handled in findPrivateKeyInner.
    key.append3(serialHex, ":", issuerCn);
    return findPrivateKeyInner(key.getString(), out, log);
}

bool CertMgr::findPrivateKeyBySubjectKeyId(const char *keyId, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKeyBySubjectKeyId");
    out.setSecure(true);
    out.secureClear();
    StringBuffer key, b64;
    key.append2(kSkiPrefix, keyId);
    if (log.m_verboseLogging)
        log.LogDataSb("findPrivateKeyBySubjectId", key);
    if (!m_certKeyToPrivKey.hashLookupString(key.getString(), b64) || b64.getSize() == 0) {
        if (log.m_verboseLogging)
            log.LogError("Key not found in hash map. (using subjectKeyId)");
        return false;
    }
    // The prefixed text is passed on as the map key, so the certificate to check against is looked
    // up by key identifier as well.
    return decryptCheckedKey(b64, key, out, log);
}

bool CertMgr::findPrivateKeyBySubjectDN(const char *dn, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKeyBySubjectDN");
    out.setSecure(true);
    out.secureClear();
    StringBuffer certKey;
    // The DN is matched as text in the form used by the index, without reordering or trimming. It
    // leads to one certificate key, so a key stored under another certificate key with the same
    // subject is not reached this way.
    if (!dn || !m_dnToCertKey.hashLookupString(dn, certKey))
        return false;
    return findPrivateKeyInner(certKey.getString(), out, log);
}

bool CertMgr::findPrivateKeyX509(VelmoraX509 &x509, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKeyX509");
    XString serial, issuerCn;
    if (!x509.get_SerialNumber(serial, log))
        return false;
    // The result is ignored on purpose of the key format: an issuer without a CN simply gives a
    // key that ends in the colon, such as "A1:".
    x509.get_IssuerCN(issuerCn, log);
    return findPrivateKey(serial.getUtf8(), issuerCn.getUtf8(), out, log);
}

// ---------------------------------------------------------------- entry XML and DER

bool CertMgr::findCert(const char *serialHex, const char *issuerCn, StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findCertA");
    out.clear();
    StringBuffer key;
    key.append3(serialHex, ":", issuerCn);
    if (log.m_verboseLogging)
        log.LogDataSb("findCert", key);
    // The exact key goes first, so a serial stored with its leading 00 wins over one stored
    // without it; the shortened form is tried only after a miss.
    if (m_certKeyToXml.hashLookupString(key.getString(), out))
        return true;
    if (!key.beginsWith("00"))
        return false;
    key.removeChunk(0, 2);
    return m_certKeyToXml.hashLookupString(key.getString(), out);
}

bool CertMgr::findCertBySubjectKeyId(const char *keyId, StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer key;
    key.append2(kSkiPrefix, keyId);
    if (log.m_verboseLogging)
        log.LogDataSb("findCertBySubjectKeyId", key);
    return m_certKeyToXml.hashLookupString(key.getString(), out);
}

// The return value says whether out holds bytes at the end, and out is left untouched when nothing
// could be extracted. Callers therefore pass an empty buffer or, like findBySubjectDN_der, compare
// the size before and after.
bool CertMgr::extractCertDerFromXml(const StringBuffer &entryXml, DataBuffer &out, LogBase &log)
{
    static const char kStart[] = "<compressedDer>";
    static const char kEnd[] = "</compressedDer>";
    const char *s = strstr(entryXml.getString(), kStart);
    const char *e = s ? strstr(s, kEnd) : nullptr;
    if (!s || !e)
        return out.getSize() != 0;
    StringBuffer snippet;
    // The distance e - s covers the start tag and the content, and the end tag is added to it.
    // With 100 characters of base64 that is 15 + 100 + 16 = 131, a complete small element that
    // parses without the rest of the entry.
    snippet.appendN(s, (unsigned)(e - s) + (unsigned)strlen(kEnd));
    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return out.getSize() != 0;
    XString noPassword;
    DataBuffer der;
    if (x->loadXml(snippet, true, log) && x->getBinaryContent(true, false, noPassword, der, log))
        out.takeData(der);
    // The element is a raw pointer released by hand, so no return may be placed between its
    // creation and this call.
    x->deleteSelf();
    return out.getSize() != 0;
}

bool CertMgr::findCertDer(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer xml;
    return findCert(serialHex, issuerCn, xml, log) && extractCertDerFromXml(xml, out, log);
}

bool CertMgr::findCertDerBySubjectKeyId(const char *keyId, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer xml;
    return findCertBySubjectKeyId(keyId, xml, log) && extractCertDerFromXml(xml, out, log);
}

bool CertMgr::findBySubjectDN_der(const char *dn, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    StringBuffer certKey, xml;
    if (!dn || !m_dnToCertKey.hashLookupString(dn, certKey))
        return false;
    // An unknown DN fails silently above, but a DN that names a certificate key without an entry
    // means the maps disagree, and that is logged as an error.
    if (!m_certKeyToXml.hashLookupString(certKey.getString(), xml)) {
        log.LogError("Failed to find certificate in hashmap");
        log.LogDataSb("key", certKey);
        return false;
    }
    unsigned before = out.getSize();
    extractCertDerFromXml(xml, out, log);
    if (out.getSize() == before) {
        log.LogError("Certificate XML did not contain compressed DER.");
        return false;
    }
    return true;
}

bool CertMgr::findBySubjectDN_der2(const char *dn, DataBuffer &derOut, DataBuffer &keyOut, LogBase &log)
{
    CritSecExitor lock(this);
    derOut.clear();
    keyOut.setSecure(true);
    keyOut.secureClear();
    if (!findBySubjectDN_der(dn, derOut, log))
        return false;
    // The private key is optional: the result is ignored, and an empty keyOut tells the caller
    // that there is none or that it failed its checks.
    findPrivateKeyBySubjectDN(dn, keyOut, log);
    return true;
}

// Takes no lock itself; its callers hold the vault's lock while they use the index and the key it
// yields.
bool CertMgr::nthCertKey(int index, StringBuffer &out)
{
    out.clear();
    if (index < 0 || index >= m_certKeyOrder.getSize())
        return false;
    return m_certKeyOrder.getStringSb(index, out);
}

bool CertMgr::getNthCertDer(int index, DataBuffer &derOut, DataBuffer &keyOut, LogBase &log)
{
    CritSecExitor lock(this);
    derOut.clear();
    keyOut.setSecure(true);
    keyOut.secureClear();
    StringBuffer certKey, xml;
    if (!nthCertKey(index, certKey) || !m_certKeyToXml.hashLookupString(certKey.getString(), xml) ||
        !extractCertDerFromXml(xml, derOut, log))
        return false;
    findPrivateKeyInner(certKey.getString(), keyOut, log);
    return true;
}

// Goes one step up the chain: the subject DN gives the issuer's DN, which is then looked up as a
// subject. If "Leaf" was issued by "Root", asking for "Leaf" returns the certificate of "Root",
// provided the vault holds it.
bool CertMgr::findIssuerBySubjectDN_der(const char *dn, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    StringBuffer issuerDn;
    if (!dn || !m_dnToIssuerDn.hashLookupString(dn, issuerDn))
        return false;
    return findBySubjectDN_der(issuerDn.getString(), out, log);
}

bool CertMgr::findIssuerDer(Certificate &cert, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    XString dn;
    // Only the subject DN is taken from cert; the issuer's name comes from the index. A
    // certificate whose subject is not indexed in this vault therefore finds no issuer, even when
    // the issuer is stored.
    if (!cert.getSubjectDN_noTags(dn, log))
        return false;
    return findIssuerBySubjectDN_der(dn.getUtf8(), out, log);
}

// ---------------------------------------------------------------- certificates

CertificateHolder *CertMgr::returnFromDer(DataBuffer &der, const char *certKey, LogBase &log)
{
    CritSecExitor lock(this);
    std::unique_ptr<CertificateHolder> h(CertificateHolder::createFromDer(der.getData2(), der.getSize(), nullptr, log));
    Certificate *cert = h ? h->getCertPtr(log) : nullptr;
    if (!cert)
        return nullptr;
    DataBuffer key;
    key.setSecure(true);
    // A missing or refused private key does not fail the call; the holder is then returned with
    // the certificate alone. A null certKey skips the key lookup altogether.
    if (certKey && findPrivateKeyInner(certKey, key, log))
        cert->setPrivateKeyDer2(key, log);
    return h.release();
}

CertificateHolder *CertMgr::findCertByEmailAddress(XString &address, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findCertByEmailAddress");
    if (address.isEmpty())
        return nullptr;
    address.toLowerCase();
    StringBuffer certKey, xml;
    if (!m_emailToCertKey.hashLookupString(address.getUtf8(), certKey))
        return nullptr;
    if (!m_certKeyToXml.hashLookupString(certKey.getString(), xml)) {
        log.LogError("Failed to find certificate in hashmap");
        log.LogDataSb("key", certKey);
        return nullptr;
    }
    DataBuffer der;
    if (!extractCertDerFromXml(xml, der, log)) {
        log.LogError("Failed to extract cert DER from XML.");
        return nullptr;
    }
    return returnFromDer(der, certKey.getString(), log);
}

CertificateHolder *CertMgr::findBySubjectDN(const char *dn, LogBase &log)
{
    CritSecExitor lock(this);
    StringBuffer certKey;
    DataBuffer der;
    // The DN is resolved here as well as inside findBySubjectDN_der because the certificate key is
    // needed afterwards to attach the private key. The lock held across both makes them agree.
    if (!dn || !m_dnToCertKey.hashLookupString(dn, certKey) || !findBySubjectDN_der(dn, der, log))
        return nullptr;
    return returnFromDer(der, certKey.getString(), log);
}

CertificateHolder *CertMgr::getNthCert(int index, LogBase &log)
{
    CritSecExitor lock(this);
    StringBuffer certKey, xml;
    DataBuffer der;
    if (!nthCertKey(index, certKey) || !m_certKeyToXml.hashLookupString(certKey.getString(), xml) ||
        !extractCertDerFromXml(xml, der, log))
        return nullptr;
    return returnFromDer(der, certKey.getString(), log);
}

CertificateHolder *CertMgr::findIssuer(Certificate &cert, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findIssuer");
    DataBuffer der;
    if (!findIssuerDer(cert, der, log))
        return nullptr;
    // The holder is built directly instead of through returnFromDer, so an issuer comes back
    // without its private key even when the vault has it.
    std::unique_ptr<CertificateHolder> h(CertificateHolder::createFromDer(der.getData2(), der.getSize(), nullptr, log));
    if (!h || !h->getCertPtr(log))
        return nullptr;
    return h.release();
}

// A linear search that rebuilds each certificate from its entry, and getNthCert also decrypts and
// checks its private key, so the cost grows with the vault. The caller must hold the lock, or the
// indexes could shift during the loop.
CertificateHolder *CertMgr::firstMatching(bool (*accept)(Certificate &, void *, LogBase &), void *ctx, LogBase &log)
{
    int n = getNumCerts();
    for (int i = 0; i < n; ++i) {
        CertificateHolder *h = getNthCert(i, log);
        Certificate *c = h ? h->getCertPtr(log) : nullptr;
        if (c && accept(*c, ctx, log))
            return h;
        // Rejected holders are freed here, while the accepted one leaves the loop above and
        // belongs to the caller.
        delete h;
    }
    return nullptr;
}

namespace {
// Carries two arguments through the single ctx pointer. Both members are borrowed and need to live
// only as long as the search.
struct PartQuery {
    const char *part;
    XString *value;
};

bool subjectPartEquals(Certificate &c, void *ctx, LogBase &log)
{
    PartQuery *q = static_cast<PartQuery *>(ctx);
    XString v;
    return c.getSubjectPart(q->part, v, log) && v.equalsX(*q->value);
}

bool serialEquals(Certificate &c, void *ctx, LogBase &log)
{
    XString v;
    // This compares with the certificate's own serial text, without the second try for a leading
    // 00 that the map lookups make.
    return c.getSerialNumber(v, log) && v.equalsX(*static_cast<XString *>(ctx));
}

bool thumbprintEquals(Certificate &c, void *ctx, LogBase &log)
{
    XString v;
    c.getSha1ThumbprintX(v, log);
    // ctx must be a StringBuffer here, unlike the XString of serialEquals. The empty test keeps a
    // certificate that yields no thumbprint from matching an empty query.
    return !v.isEmpty() && v.getUtf8Sb().equalsIgnoreCase(*static_cast<StringBuffer *>(ctx));
}
} // namespace

CertificateHolder *CertMgr::findBySubjectPart_iter(const char *part, XString &value, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findBySubjectPart_iter");
    PartQuery q = {part, &value};
    return part ? firstMatching(subjectPartEquals, &q, log) : nullptr;
}

CertificateHolder *CertMgr::findBySerial_iter(XString &serial, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findBySerial_iter");
    return firstMatching(serialEquals, &serial, log);
}

CertificateHolder *CertMgr::findByThumbprint_iter(XString &thumbprint, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findByThumbprint_iter");
    StringBuffer t(thumbprint.getUtf8());
    t.trim2();
    StringBuffer compact;
    // Thumbprints are often copied with blanks between the bytes: "AB CD 12" becomes "ABCD12"
    // before the comparison, which ignores case.
    for (unsigned i = 0; i < t.getSize(); ++i)
        if (t.charAt(i) != ' ')
            compact.appendChar(t.charAt(i));
    compact.canonicalizeHexString();
    return firstMatching(thumbprintEquals, &compact, log);
}

} // namespace velmora
