/*
 * Keeps certificates in one hash map of holders and lets them be found by serial and issuer,
 * subject, key identifier, e-mail address or issuer. addCertificate builds the serial-issuer key
 * and files the holder under it; the subject and e-mail maps store only that key, so their lookups
 * take two steps, name to key and key to certificate. The issuer map goes from key to issuer DN,
 * which the subject map then resolves. The maps are created on first use. Methods that take the
 * lock call one another, so it must be re-entrant.
 */
#include "pki/CertRepository.h"

#include <new>

#include "asn1/DistinguishedName.h"
#include "foundation/DataBuffer.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"

namespace velmora {

namespace {

const int kMapBuckets = 400;
const char *const kKeyIdPrefix = "SubjectKeyId:";

// The key of a certificate filed beside another with the same serial-issuer key: that key,
// "|" and the issuer DN with attribute names, as lookups by serial and issuer DN give it.
void qualifiedKey(const StringBuffer &key, XString &issuerDN, StringBuffer &out)
{
    // With key "0A:CA1" and an issuer DN whose text is D, out becomes "0A:CA1|D". crpFindCert
    // builds the same form from its suffix, so the two must change together.
    out.clear();
    out.append(key);
    out.append("|");
    out.append(issuerDN.getUtf8());
}

// The prefix keeps these keys apart from the serial-issuer keys, which live in the same map. A
// certificate without an identifier is normal, so the attempt is not logged and the answer is just
// false.
bool keyIdKey(Certificate *cert, StringBuffer &out)
{
    LogNull quiet;
    StringBuffer ski;
    if (!cert->getSubjectKeyIdentifier(ski, quiet))
        return false;
    ski.trim2();
    // An empty identifier would give the bare prefix as key, and unrelated certificates would then
    // share one entry.
    if (ski.getSize() == 0)
        return false;
    out.clear();
    out.append(kKeyIdPrefix);
    out.append(ski);
    return true;
}

// Compares the encoded key bytes. An empty key counts as different even from another empty one, so
// two certificates whose keys cannot be read are not taken for the same.
bool samePublicKey(Certificate *a, Certificate *b, LogBase &log)
{
    DataBuffer ka, kb;
    a->getPublicKeyAsDER(ka, log);
    b->getPublicKeyAsDER(kb, log);
    return ka.getSize() != 0 && ka.equals(kb);
}

} // namespace

CertRepository::CertRepository()
    : m_magic(kRepoMagic), m_subjectMap(nullptr), m_issuerMap(nullptr), m_emailMap(nullptr), m_certMap(nullptr)
{
    m_keys.setOwnsObjects(true);
}

CertRepository::~CertRepository()
{
    CritSecExitor lock(this);
    delete m_subjectMap;
    delete m_issuerMap;
    delete m_emailMap;
    delete m_certMap;
    m_subjectMap = m_issuerMap = m_emailMap = m_certMap = nullptr;
    m_keys.removeAllObjects();
    m_magic = 0;
}

// Can be called any number of times: maps that exist are kept, and after a failure the next call
// tries again only for those still null. True means all four can be used.
bool CertRepository::createHashMapsIfNeeded(LogBase &log)
{
    _vmHashMap **maps[] = {&m_subjectMap, &m_issuerMap, &m_emailMap, &m_certMap};
    bool ok = true;
    for (_vmHashMap **m : maps) {
        if (*m)
            continue;
        *m = _vmHashMap::createNewObject(kMapBuckets);
        if (!*m) {
            log.LogError("Failed to create cert repository hash map.");
            ok = false;
        }
    }
    return ok;
}

// Serial "0A" with issuer CN "Root" gives "0A:Root". Lookups must spell the key the same way, so
// the order CN first, then DN, is part of the format. When no issuer DN can be had, key is left
// holding the serial and colon, so callers have to go by the result.
bool CertRepository::constructSerialIssuerHashKey(Certificate *cert, XString &subjectDN, XString &key, LogBase &log)
{
    key.clear();
    if (!cert)
        return false;
    LogContextExitor ctx(log, "constructSerialIssuerHashKey");
    XString serial;
    if (!cert->getSerialNumber(serial, log) || serial.isEmpty()) {
        log.LogError("Certificate has no serial number.");
        return false;
    }
    key.appendUtf8(serial.getUtf8());
    key.appendUtf8(":");
    XString name;
    if (cert->isIssuerSelf(log)) {
        if (cert->getSubjectPart("CN", name, log) && !name.isEmpty()) {
            if (log.m_verboseLogging)
                log.LogInfo("using subjectCN for self-issued certificate.");
            key.appendUtf8(name.getUtf8());
        } else {
            if (log.m_verboseLogging)
                log.LogInfo("using issuerDN for self-issued certificate.");
            key.appendUtf8(subjectDN.getUtf8());
        }
        return true;
    }
    if (cert->getIssuerPart("CN", name, log) && !name.isEmpty()) {
        key.appendUtf8(name.getUtf8());
        return true;
    }
    XString issuerDN;
    if (!cert->getIssuerDN_noTags(issuerDN, log) || issuerDN.isEmpty()) {
        log.LogError("No Issuer DN.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("using issuerDN because no issuerCN exists. (this is not an error)");
    key.appendUtf8(issuerDN.getUtf8());
    return true;
}

// The map takes over the holder only when the insert succeeds. Until then it belongs to this
// method, which deletes it on failure; that delete does nothing when no holder could be created.
bool CertRepository::insertHolder(const StringBuffer &key, Certificate *cert, const char *failText, LogBase &log)
{
    CertificateHolder *h = CertificateHolder::createFromCert(cert, log);
    if (!h || !m_certMap->hashInsertSb(key, h)) {
        log.LogError(failText);
        delete h;
        return false;
    }
    return true;
}

// The latest certificate with a given identifier wins, unlike the subject and e-mail entries,
// where the first one stays. Having no identifier counts as success.
bool CertRepository::fileKeyId(Certificate *cert, LogBase &log)
{
    StringBuffer skiKey;
    if (!keyIdKey(cert, skiKey))
        return true;
    if (log.m_verboseLogging)
        log.LogDataSb("skiHashKey", skiKey);
    if (m_certMap->hashContainsSb(skiKey)) {
        if (log.m_verboseLogging)
            log.LogInfo("The cert hash map already contains this skiHashKey...");
        // The old entry goes before the new one is inserted, so one identifier has one holder.
        m_certMap->hashDeleteSb(skiKey);
    }
    return insertHolder(skiKey, cert, "hashInsert-2 failed.", log);
}

bool CertRepository::fileEmail(Certificate *cert, const StringBuffer &key, LogBase &log)
{
    LogNull quiet;
    XString email;
    if (!cert->getEmailAddress(email, quiet) || email.isEmpty())
        return true;
    if (!m_emailMap->hashContains(email.getUtf8()) && !m_emailMap->hashInsertString(email.getUtf8(), key.getString())) {
        log.LogError("hashInsert-5 failed.");
        return false;
    }
    StringBuffer lower;
    lower.append(email.getUtf8());
    lower.toLowerCase();
    if (!lower.equals(email.getUtf8()) && !m_emailMap->hashContainsSb(lower) &&
        !m_emailMap->hashInsertString(lower.getString(), key.getString())) {
        log.LogError("hashInsert-5a failed.");
        return false;
    }
    return true;
}

// Finds the slot for the certificate, fills it or reuses what is there, then adds the index
// entries that point to it. Adding a certificate that is already stored succeeds. When a step
// fails, the entries made before it stay in place.
bool CertRepository::addCertificate(Certificate *cert, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addCertificate_3");
    if (!createHashMapsIfNeeded(log))
        return false;
    if (!cert) {
        log.LogError("no pcert!");
        return false;
    }
    XString subjectDN;
    if (!cert->getSubjectDN_noTags(subjectDN, log)) {
        log.LogError("Failed to get subject DN");
        return false;
    }
    XString keyX;
    if (!constructSerialIssuerHashKey(cert, subjectDN, keyX, log) || keyX.isEmpty())
        return false;
    StringBuffer key;
    key.append(keyX.getUtf8());

    bool filed = false;
    CertificateHolder *stored = static_cast<CertificateHolder *>(m_certMap->hashLookupSb(key));
    Certificate *storedCert = stored ? stored->getCertPtr(log) : nullptr;
    // The same serial and issuer name with the same public key means a certificate already stored;
    // with another key it is a different certificate and needs a slot of its own.
    if (storedCert && !samePublicKey(storedCert, cert, log)) {
        log.LogError("Warning: Certificates found having the same issuer:serialNum but with a different public keys!");
        log.LogDataSb("hashKey", key);
        // Filed beside the stored certificate under a key that adds the full issuer DN; the
        // stored one keeps its place.
        XString issuerDN;
        cert->getIssuerDN(issuerDN, log);
        StringBuffer beside;
        qualifiedKey(key, issuerDN, beside);
        CertificateHolder *other = static_cast<CertificateHolder *>(m_certMap->hashLookupSb(beside));
        Certificate *otherCert = other ? other->getCertPtr(log) : nullptr;
        // The full issuer DN is taken too, by a certificate with yet another key. The new one is
        // left out and the stored ones stay, which still counts as success.
        if (otherCert && !samePublicKey(otherCert, cert, log))
            return true;
        // From here on the qualified slot stands in for the plain one, so the subject, issuer and
        // e-mail entries below lead to this certificate and not to its neighbour.
        key.setString(beside);
        stored = other;
        storedCert = otherCert;
    }
    if (storedCert) {
        // A stored certificate is not exchanged for its duplicate. It gains the private key if it
        // had none, so pointers handed out earlier see the key as well.
        if (!storedCert->hasPrivateKey(false, log) && cert->hasPrivateKey(false, log)) {
            log.LogInfo("Adding the private key to the cached cert.");
            storedCert->setPrivateKeyFromObj(cert->privateKey(), log);
        }
        filed = true;
    }
    if (!filed && !stored) {
        if (log.m_verboseLogging)
            log.LogDataSb("certHashEntryB", key);
        if (!insertHolder(key, cert, "hashInsert-1 failed.", log))
            return false;
    }
    // The key identifier names the certificate object the repository keeps: for one already
    // stored that is the stored object, so the entry never holds the last reference to an
    // object that a lookup answered earlier (a trusted root added again from its DER).
    if (!fileKeyId(storedCert ? storedCert : cert, log))
        return false;
    // The first certificate filed under a subject DN keeps the name; a later one with the same
    // subject is still found by serial or key identifier.
    if (!m_subjectMap->hashContains(subjectDN.getUtf8()) &&
        !m_subjectMap->hashInsertString(subjectDN.getUtf8(), key.getString())) {
        log.LogError("hashInsert-3 failed.");
        return false;
    }
    if (!m_keys.appendString(key.getString()))
        return false;
    // A self-issued certificate gets no issuer entry, because crpFindIssuer0 turns it away before
    // it looks here.
    if (!cert->isIssuerSelf(log) && !m_issuerMap->hashContainsSb(key)) {
        XString issuerDN;
        if (!cert->getIssuerDN_noTags(issuerDN, log)) {
            log.LogError("getIssuerName failed.");
            return false;
        }
        if (!m_issuerMap->hashInsertString(key.getString(), issuerDN.getUtf8())) {
            log.LogError("hashInsert-4 failed.");
            return false;
        }
    }
    return fileEmail(cert, key, log);
}

// Takes no lock itself; the finders in this class call it while holding theirs.
Certificate *CertRepository::crpFindBySerialIssuerHashKey(const char *key, LogBase &log)
{
    if (!key || !m_certMap)
        return nullptr;
    CertificateHolder *h = static_cast<CertificateHolder *>(m_certMap->hashLookup(key));
    // DER puts a zero byte before a serial whose top bit is set, and some callers keep it while
    // others drop it. "0080AB:Root" that is not found is tried again as "80AB:Root".
    if (!h && key[0] == '0' && key[1] == '0')
        h = static_cast<CertificateHolder *>(m_certMap->hashLookup(key + 2));
    return h ? h->getCertPtr(log) : nullptr;
}

// Tries the issuer CN, then the whole issuer DN as the name, then the CN taken out of that DN.
// This mirrors the choices of constructSerialIssuerHashKey, since the caller may not know which
// name the key was built from.
Certificate *CertRepository::crpFindCert(const char *serial, const char *issuerCN, const char *issuerDN, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findCertB");
    if (!createHashMapsIfNeeded(log)) {
        log.LogError("Failed to create hash maps.");
        return nullptr;
    }
    if (!serial)
        return nullptr;
    // The key of serial and name, plain and with "00" in front.
    auto tryName = [&](const char *name, const char *suffix) -> Certificate * {
        StringBuffer k;
        k.append(serial);
        k.append(":");
        k.append(name);
        if (suffix) {
            k.append("|");
            k.append(suffix);
        }
        Certificate *c = crpFindBySerialIssuerHashKey(k.getString(), log);
        if (c)
            return c;
        // Covers the opposite case: a caller's "80AB" finds a certificate filed as "0080AB".
        StringBuffer z;
        z.append("00");
        z.append(k);
        return crpFindBySerialIssuerHashKey(z.getString(), log);
    };
    if (issuerCN && *issuerCN) {
        if (Certificate *c = tryName(issuerCN, nullptr))
            return c;
    }
    if (issuerDN && *issuerDN) {
        if (Certificate *c = tryName(issuerDN, nullptr))
            return c;
        StringBuffer cn;
        LogNull quiet;
        if (!DistinguishedName::getDnPart(issuerDN, "CN", cn, quiet))
            return nullptr;
        cn.trim2();
        log.LogDataSb("sbCN", cn);
        if (cn.getSize() == 0)
            return nullptr;
        // A certificate filed beside another under the same serial and CN is told apart by
        // its whole issuer DN, which the caller gave.
        if (Certificate *c = tryName(cn.getString(), issuerDN))
            return c;
        // The plain key comes last, because a certificate that met no collision was filed without
        // the DN suffix.
        return tryName(cn.getString(), nullptr);
    }
    return nullptr;
}

Certificate *CertRepository::crpFindBySubjectDN(const char *subjectDN, LogBase &log)
{
    CritSecExitor lock(this);
    if (!subjectDN || !m_subjectMap)
        return nullptr;
    StringBuffer key;
    if (!m_subjectMap->hashLookupString(subjectDN, key))
        return nullptr;
    return crpFindBySerialIssuerHashKey(key.getString(), log);
}

// The text must be spelled as the certificate reports its identifier, trimmed: it is compared as a
// string and not decoded.
Certificate *CertRepository::crpFindBySubjectKeyId(const char *keyIdBase64, LogBase &log)
{
    CritSecExitor lock(this);
    if (!keyIdBase64 || !m_certMap)
        return nullptr;
    StringBuffer key;
    key.append(kKeyIdPrefix);
    key.append(keyIdBase64);
    if (log.m_verboseLogging)
        log.LogDataSb("findCertBySubjectKeyId", key);
    CertificateHolder *h = static_cast<CertificateHolder *>(m_certMap->hashLookupSb(key));
    return h ? h->getCertPtr(log) : nullptr;
}

Certificate *CertRepository::crpFindByEmailAddr(XString &addr, LogBase &log)
{
    CritSecExitor lock(this);
    addr.toLowerCase();
    if (addr.isEmpty() || !m_emailMap)
        return nullptr;
    StringBuffer key;
    if (!m_emailMap->hashLookupString(addr.getUtf8(), key))
        return nullptr;
    return crpFindBySerialIssuerHashKey(key.getString(), log);
}

// Reads the issuer DN from the entry made when the certificate was added, so it answers null for
// one that was never filed, even if its issuer is here. It also answers null for a self-issued
// certificate, which has no other issuer to find.
Certificate *CertRepository::crpFindIssuer0(Certificate &cert, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "certReposFindIssuer");
    if (cert.isIssuerSelf(log))
        return nullptr;
    if (!createHashMapsIfNeeded(log)) {
        log.LogError("Failed to create internal hash maps.");
        return nullptr;
    }
    XString subjectDN;
    if (!cert.getSubjectDN_noTags(subjectDN, log)) {
        log.LogError("Failed to get subject DN");
        return nullptr;
    }
    XString key;
    if (!constructSerialIssuerHashKey(&cert, subjectDN, key, log))
        return nullptr;
    StringBuffer issuerDN;
    if (!m_issuerMap->hashLookupString(key.getUtf8(), issuerDN) || issuerDN.getSize() == 0) {
        // The certificate may have been filed beside another under its qualified key.
        XString dn;
        StringBuffer beside;
        cert.getIssuerDN(dn, log);
        qualifiedKey(key.getUtf8Sb(), dn, beside);
        if (!m_issuerMap->hashLookupString(beside.getString(), issuerDN) || issuerDN.getSize() == 0) {
            if (log.m_verboseLogging)
                log.LogError("Not found in the in-memory cert repository.");
            return nullptr;
        }
    }
    if (log.m_verboseLogging)
        log.LogDataSb("issuerN", issuerDN);
    Certificate *issuer = crpFindBySubjectDN(issuerDN.getString(), log);
    if (!issuer && log.m_verboseLogging)
        log.LogError("Did not find issuer certificate.");
    return issuer;
}

Certificate *CertRepository::getNthRepositoryCert(unsigned int i, LogBase &log)
{
    CritSecExitor lock(this);
    const char *key = m_keys.strAt((int)i);
    return key ? crpFindBySerialIssuerHashKey(key, log) : nullptr;
}

int CertRepository::getNumCerts() { return m_keys.getSize(); }

// Exchanges the certificate inside the holder found under key. The index entries are not rebuilt,
// so the new certificate is reached through the names under which the old one was filed. Takes no
// lock.
bool CertRepository::replaceCert(const char *key, Certificate *cert, LogBase &)
{
    if (!cert || !key || !m_certMap)
        return false;
    CertificateHolder *h = static_cast<CertificateHolder *>(m_certMap->hashLookup(key));
    if (!h && key[0] == '0' && key[1] == '0')
        h = static_cast<CertificateHolder *>(m_certMap->hashLookup(key + 2));
    if (!h)
        return false;
    h->setCert(cert);
    return true;
}

// Holds this repository's lock throughout and the other's only while a certificate is fetched. The
// count is read once at the start. The first certificate that cannot be added ends the merge, and
// those added before it stay.
bool CertRepository::mergeCertRepository(CertRepository &other, LogBase &log)
{
    CritSecExitor lock(this);
    if (&other == this)
        return true;
    int n;
    {
        CritSecExitor otherLock(&other);
        n = other.getNumCerts();
    }
    for (int i = 0; i < n; ++i) {
        Certificate *c;
        {
            CritSecExitor otherLock(&other);
            c = other.getNthRepositoryCert((unsigned)i, log);
            // This reference keeps the certificate alive once the other repository's lock is
            // released; it is given back after the add, whether or not that worked.
            if (c)
                c->incRefCount();
        }
        if (!c)
            continue;
        bool ok = addCertificate(c, log);
        c->decRefCount();
        if (!ok)
            return false;
    }
    return true;
}

void CertRepository::logCertRepository(LogBase &log)
{
    LogContextExitor ctx(log, "certRepository");
    int n = m_keys.getSize();
    if (n == 0) {
        log.LogInfo("empty");
        return;
    }
    for (int i = 0; i < n; ++i)
        log.LogData("cert", m_keys.strAt(i));
}

} // namespace velmora
