/*
 * Opens a named, read-only certificate store backed by a file or directory and searches its
 * certificates. Opening resolves the name to a canonical form, then to a source path, then to a
 * shared CertSource from the cache. The store holds on to that source, so its searches see the
 * contents as of opening, even if the cache parses the files again later. The finders choose an
 * entry through an index or by a scan in entry order, and recordOf turns it into an MsCertificate;
 * null means no match as well as unusable input.
 */
#include "wincrypt/CertificateStore.h"

#include <cstring>
#include <new>

#include "api/CertStoreSources.h"
#include "api/VmSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "wincrypt/CertSourceCache.h"
#include "wincrypt/MsCertificate.h"

namespace velmora {

namespace {

// Upper-case hex digits without separators or leading zeros ("0" for zero).
void normalizedSerial(const char *s, StringBuffer &out)
{
    // Leading zeros are dropped until the first other digit: "00:0a:1F" gives "A1F", and "0x1f"
    // gives "1F" because the x is not a hex digit.
    bool started = false;
    for (const char *p = s; p && *p; ++p) {
        char c = *p;
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            continue;
        // Only hex digits get this far, so a character from 'a' upward is a to f, and subtracting
        // 32 makes it upper case.
        if (c >= 'a')
            c = (char)(c - 32);
        if (!started && c == '0')
            continue;
        started = true;
        out.appendChar(c);
    }
    // Null, empty and all-zero input all end up as "0", so zero serials compare equal however they
    // are written.
    if (!started)
        out.appendChar('0');
}

// DN text compared without regard to case or to spaces after separators and around '='.
void normalizedDn(const char *s, StringBuffer &out)
{
    // For example "CN = Foo Bar, O=Org" becomes "CN=FOO BAR,O=ORG": spaces inside a value stay,
    // those next to the separators go.
    StringBuffer t;
    t.append(s ? s : "");
    t.trim2();
    const char *p = t.getString();
    bool skipSpace = false;
    for (; *p; ++p) {
        char c = *p;
        // The continue leaves skipSpace set, so a whole run of spaces after a separator is
        // dropped. Looking at p[1] is within bounds, since at worst it is the terminating zero.
        if (c == ' ' && (skipSpace || p[1] == '=' || p[1] == ',' || p[1] == ';'))
            continue;
        skipSpace = (c == ',' || c == ';' || c == '=' || c == '+');
        out.appendChar(c);
    }
    out.toUpperCase();
}

// Looks for the bare and the quoted form, because a value holding a comma may be written in
// quotes, as in CN="A, B".
bool dnHasCn(const StringBuffer &dn, const char *cn)
{
    StringBuffer a, b;
    a.append("CN=");
    a.append(cn);
    b.append("CN=\"");
    b.append(cn);
    b.append("\"");
    return dn.containsSubstring(a.getString()) || dn.containsSubstring(b.getString());
}

// Case and outer spaces don't matter, and some names are aliases: "E" and "EMAIL" share an OID, as
// do "S" and "ST". "DN" is not in the table, so callers must deal with it before they treat null
// as an unknown part.
const char *partOid(const char *part)
{
    static const struct {
        const char *name;
        const char *oid;
    } kParts[] = {{"CN", "2.5.4.3"},  {"E", "1.2.840.113549.1.9.1"}, {"EMAIL", "1.2.840.113549.1.9.1"},
                  {"O", "2.5.4.10"},  {"OU", "2.5.4.11"},            {"C", "2.5.4.6"},
                  {"S", "2.5.4.8"},   {"ST", "2.5.4.8"},             {"L", "2.5.4.7"},
                  {"SERIALNUMBER", "2.5.4.5"}, {"STREET", "2.5.4.9"}, {"T", "2.5.4.12"}};
    StringBuffer p;
    p.append(part ? part : "");
    p.trim2();
    for (const auto &k : kParts)
        if (p.equalsIgnoreCase(k.name))
            return k.oid;
    return nullptr;
}

bool isExpired(const CertSourceEntry &e)
{
    LogNull quiet;
    return e.x509->isCertExpired(quiet);
}

} // namespace

CertificateStore::CertificateStore() : m_localMachine(false) {}

CertificateStore::~CertificateStore() {}

CertificateStore *CertificateStore::openCertStore(bool localMachine, const wchar_t *storeName, bool readOnly,
                                                  LogBase &log)
{
    XString name;
    if (storeName)
        name.appendWideStr(storeName);
    // A null name is passed on as null and not as an empty string, so it is logged as "(null)".
    return openCertStoreUtf8(localMachine, storeName ? name.getUtf8() : nullptr, readOnly, log);
}

// The checks run in a fixed order: name, access mode, source. An unknown name opened for writing
// thus reports the name error, not the access error. The returned object is allocated with new and
// no reference to it is kept here.
CertificateStore *CertificateStore::openCertStoreUtf8(bool localMachine, const char *storeName, bool readOnly,
                                                      LogBase &log)
{
    LogContextExitor ctx(log, "openCertStore");
    log.LogData("storeName", storeName ? storeName : "(null)");
    log.LogData("storeLocation", localMachine ? "LocalMachine" : "CurrentUser");
    StringBuffer canon;
    if (!CertStoreSources::canonicalStoreName(storeName, canon)) {
        log.LogError("Failed to open certificate store: the system cannot find the file specified.");
        log.LogError("Not a system certificate store name.");
        return nullptr;
    }
    if (!readOnly) {
        log.LogError("Failed to open certificate store: access is denied.");
        log.LogError("Certificate stores are read-only on this platform.");
        return nullptr;
    }
    StringBuffer path;
    if (!CertStoreSources::getSource(localMachine, canon.getString(), path)) {
        log.LogError("Failed to open certificate store: the system cannot find the file specified.");
        log.LogError("No source is set for this certificate store.");
        return nullptr;
    }
    // A source that exists but holds no certificates still opens; numCerts is then 0 and the
    // searches find nothing.
    std::shared_ptr<const CertSource> src = CertSourceCache::get(path.getString(), log);
    if (!src) {
        log.LogError("Failed to open certificate store.");
        return nullptr;
    }
    CertificateStore *s = new (std::nothrow) CertificateStore();
    if (!s)
        return nullptr;
    s->m_name.setString(canon);
    s->m_localMachine = localMachine;
    // Shares ownership, so clearing or refreshing the cache can't free entries this store still
    // uses.
    s->m_source = src;
    log.LogDataLong("numCerts", (long)src->entries.size());
    return s;
}

CertificateStore *CertificateStore::openCurrentUserStore(bool readOnly, LogBase &log)
{
    return openCertStoreUtf8(false, "MY", readOnly, log);
}

CertificateStore *CertificateStore::openLocalMachineStore(bool readOnly, LogBase &log)
{
    return openCertStoreUtf8(true, "MY", readOnly, log);
}

bool CertificateStore::isOpen(LogBase &log) const
{
    if (m_source)
        return true;
    log.LogError("No certificate store opened.");
    return false;
}

// The store name, location and key file path go along with the DER, so the record carries where it
// came from.
MsCertificate *CertificateStore::recordOf(const CertSourceEntry &e, LogBase &log) const
{
    return MsCertificate::createFromStore(e.der, m_name.getString(), m_localMachine, e.keyPath, log);
}

MsCertificate *CertificateStore::findCertByCnAndKeyId(XString &cn, DataBuffer &keyId, bool allowSelfIssued,
                                                      LogBase &log)
{
    LogContextExitor ctx(log, "findCertByCnAndKeyId");
    if (!isOpen(log))
        return nullptr;
    std::string kid((const char *)keyId.getData2(), keyId.getSize());
    // Entries without a subject key identifier are not in this index and can't be found here, even
    // if their CN matches.
    auto range = m_source->byKeyId.equal_range(kid);
    for (auto it = range.first; it != range.second; ++it) {
        CertSourceEntry &e = *m_source->entries[it->second];
        XString dn;
        if (!e.x509->getDN(true, true, dn, log, 0) || !dnHasCn(dn.getUtf8Sb(), cn.getUtf8()))
            continue;
        // Self-issued means that the encoded subject and issuer names are byte for byte the same;
        // no signature is looked at.
        if (!allowSelfIssued && e.subjectDer == e.issuerDer) {
            if (log.m_verboseLogging || VmSettings::m_verboseCertStoreSearch)
                log.LogInfo("Skipping because cert is self-issued.");
            continue;
        }
        return recordOf(e, log);
    }
    return nullptr;
}

MsCertificate *CertificateStore::findCertByHash(DataBuffer &hash, LogBase &log)
{
    LogContextExitor ctx(log, "findCertByHash");
    if (!isOpen(log))
        return nullptr;
    std::string h((const char *)hash.getData2(), hash.getSize());
    // The length alone picks the index. The hash must be raw bytes: a SHA-1 value given as 40 hex
    // characters is refused.
    const std::map<std::string, size_t> *index = nullptr;
    if (hash.getSize() == 16)
        index = &m_source->byMd5;
    else if (hash.getSize() == 20)
        index = &m_source->bySha1;
    else {
        log.LogError("The certificate hash must be MD5 (16 bytes) or SHA-1 (20 bytes).");
        log.LogDataLong("hashLen", (long)hash.getSize());
        return nullptr;
    }
    auto it = index->find(h);
    if (it == index->end())
        return nullptr;
    return recordOf(*m_source->entries[it->second], log);
}

MsCertificate *CertificateStore::findCertBySerialAndIssuerCN(const char *serialHex, const char *issuerCnOrDn,
                                                             LogBase &log)
{
    LogContextExitor ctx(log, "findCertBySerialAndIssuerCN");
    if (!serialHex || !issuerCnOrDn || !isOpen(log))
        return nullptr;
    StringBuffer wantSerial, text, wantDn;
    normalizedSerial(serialHex, wantSerial);
    text.append(issuerCnOrDn);
    text.trim2();
    // Text with "CN=" or "OU=" in it is compared as a complete issuer DN. So "Foo" finds an issuer
    // with that CN among other parts, while "CN=Foo" needs an issuer DN that consists of just
    // that.
    bool wholeDn = text.containsSubstring("CN=") || text.containsSubstring("OU=");
    if (wholeDn)
        normalizedDn(text.getString(), wantDn);
    // There is no index by serial number, so this walks the entries and returns the first match.
    for (const auto &ep : m_source->entries) {
        CertSourceEntry &e = *ep;
        XString serial, issuer;
        StringBuffer have;
        if (!e.x509->get_SerialNumber(serial, log))
            continue;
        normalizedSerial(serial.getUtf8(), have);
        // The serial is compared first, so the issuer DN is built only for the few entries that
        // pass.
        if (!have.equals(wantSerial) || !e.x509->getDN(false, true, issuer, log, 0))
            continue;
        if (wholeDn) {
            StringBuffer haveDn;
            normalizedDn(issuer.getUtf8(), haveDn);
            if (!haveDn.equals(wantDn))
                continue;
        } else if (!dnHasCn(issuer.getUtf8Sb(), text.getString())) {
            continue;
        }
        return recordOf(e, log);
    }
    return nullptr;
}

MsCertificate *CertificateStore::findCertBySubjectExactCN(XString &cn, LogBase &log)
{
    return findCertBySubjectPart("CN", cn, true, true, log);
}

MsCertificate *CertificateStore::findCertBySubjectExactE(XString &email, LogBase &log)
{
    return findCertBySubjectPart("E", email, true, true, log);
}

// The two true arguments, here and in the exact CN and E variants, ask for an unexpired match
// first and accept an expired one if there is no other.
MsCertificate *CertificateStore::findCertBySubjectPart(const char *part, XString &value, LogBase &log)
{
    return findCertBySubjectPart(part, value, true, true, log);
}

// Expects value to be trimmed already, because only the certificate's own text is trimmed here.
// The "DN" case does not depend on that, since normalizedDn trims both sides.
bool CertificateStore::subjectPartEquals(CertSourceEntry &e, const char *part, const StringBuffer &value,
                                         LogBase &log) const
{
    StringBuffer p;
    p.append(part);
    p.trim2();
    if (p.equalsIgnoreCase("DN")) {
        XString dn;
        if (!e.x509->getDN(true, true, dn, log, 0))
            return false;
        StringBuffer a, b;
        normalizedDn(dn.getUtf8(), a);
        normalizedDn(value.getString(), b);
        return a.equals(b);
    }
    const char *oid = partOid(p.getString());
    if (!oid)
        return false;
    XString have;
    if (!e.x509->get_SubjectValue(oid, have, log))
        return false;
    StringBuffer &h = have.getUtf8Sb();
    h.trim2();
    // E-mail addresses are compared without regard to case.
    if (strcmp(oid, "1.2.840.113549.1.9.1") == 0)
        return h.equalsIgnoreCase(value);
    // Parts other than the e-mail address must match exactly, unlike the "DN" case, which ignores
    // letter case.
    return h.equals(value);
}

MsCertificate *CertificateStore::findCertBySubjectPart(const char *part, XString &value, bool unexpiredFirst,
                                                       bool allowExpired, LogBase &log)
{
    LogContextExitor ctx(log, "findCertBySubjectPart");
    if (!part || !isOpen(log))
        return nullptr;
    // An unknown part is refused before the scan. Otherwise subjectPartEquals would return false
    // for each entry and the mistake would look like a plain miss.
    if (!StringBuffer(part).equalsIgnoreCase("DN") && !partOid(part)) {
        log.LogError("Unknown subject part.");
        log.LogData("part", part);
        return nullptr;
    }
    StringBuffer want;
    want.append(value.getUtf8());
    want.trim2();
    // Many certificates lack the part asked for, so the messages from those reads are kept out of
    // the caller's log.
    LogNull quiet;
    // With both flags true the first unexpired match wins, else the first expired one. With
    // allowExpired false an expired certificate is never returned. With unexpiredFirst false and
    // allowExpired true the first match is taken, expired or not. The pointer stays valid because
    // m_source owns the entry.
    const CertSourceEntry *expiredMatch = nullptr;
    for (const auto &ep : m_source->entries) {
        CertSourceEntry &e = *ep;
        if (!subjectPartEquals(e, part, want, quiet))
            continue;
        bool expired = isExpired(e);
        if (expired && !allowExpired)
            continue;
        if (expired && unexpiredFirst) {
            if (!expiredMatch)
                expiredMatch = &e;
            continue;
        }
        return recordOf(e, log);
    }
    if (expiredMatch) {
        log.LogInfo("Only an expired certificate matches.");
        return recordOf(*expiredMatch, log);
    }
    return nullptr;
}

MsCertificate *CertificateStore::findCertBySubjectKeyId(const char *keyIdBase64, bool preferSelfSigned, LogBase &log)
{
    LogContextExitor ctx(log, "findCertBySubjectKeyId");
    if (!isOpen(log) || !keyIdBase64)
        return nullptr;
    DataBuffer kid;
    // Text that decodes to nothing is refused too, as an empty identifier can't be in the index.
    if (!kid.appendEncoded(keyIdBase64, "base64") || kid.getSize() == 0) {
        log.LogError("The subject key identifier is not base64.");
        return nullptr;
    }
    auto range = m_source->byKeyId.equal_range(std::string((const char *)kid.getData2(), kid.getSize()));
    const CertSourceEntry *first = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        const CertSourceEntry &e = *m_source->entries[it->second];
        if (!preferSelfSigned)
            return recordOf(e, log);
        // Equal authority and subject key identifiers are taken as the sign of a self-signed
        // certificate. An entry found through this index has a non-empty ski, so one without an
        // authority identifier does not pass.
        if (e.aki == e.ski)
            return recordOf(e, log);
        if (!first)
            first = &e;
    }
    // The preference is not a requirement: without a self-signed match the first certificate with
    // this key identifier is returned.
    return first ? recordOf(*first, log) : nullptr;
}

MsCertificate *CertificateStore::findIssuer(MsCertificate &cert, LogBase &log)
{
    LogContextExitor ctx(log, "findIssuer");
    if (!isOpen(log))
        return nullptr;
    DataBuffer der;
    if (!cert.getDEREncodedCert(der, &log))
        return nullptr;
    // A temporary source serves as the parser, which yields the issuer name and key identifier in
    // the same byte form as the entries they are compared with.
    CertSource probe;
    LogNull quiet;
    if (!probe.addCertificate(der.getData2(), der.getSize(), nullptr, quiet)) {
        log.LogError("The certificate does not parse.");
        return nullptr;
    }
    // The source started empty, so a successful add means entry 0 exists. The reference is good
    // only as long as probe is.
    const CertSourceEntry &child = *probe.entries[0];
    // The issuer is the certificate whose subject name has the same bytes as the child's issuer
    // name. A self-issued certificate that is in the store can therefore be returned as its own
    // issuer.
    auto range = m_source->bySubject.equal_range(child.issuerDer);
    const CertSourceEntry *expiredMatch = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        const CertSourceEntry &e = *m_source->entries[it->second];
        // Key identifiers rule out a candidate only when both sides have one. This separates CA
        // certificates that share a name but have different keys.
        if (!child.aki.empty() && !e.ski.empty() && child.aki != e.ski)
            continue;
        if (isExpired(e)) {
            // Remembers the first expired candidate as a fallback, while an unexpired one further
            // on still wins.
            if (!expiredMatch)
                expiredMatch = &e;
            continue;
        }
        return recordOf(e, log);
    }
    return expiredMatch ? recordOf(*expiredMatch, log) : nullptr;
}

int CertificateStore::numCertificates() const { return m_source ? (int)m_source->entries.size() : 0; }

MsCertificate *CertificateStore::getNthMsCertificate(int index)
{
    // The index counts from 0 in entry order. Negative values are refused before the cast, which
    // would turn them into huge unsigned numbers.
    if (!m_source || index < 0 || (size_t)index >= m_source->entries.size())
        return nullptr;
    LogNull quiet;
    return recordOf(*m_source->entries[(size_t)index], quiet);
}

void CertificateStore::logCertificates(LogBase &log)
{
    LogContextExitor ctx(log, "certificates");
    if (!isOpen(log))
        return;
    for (const auto &ep : m_source->entries) {
        XString dn;
        if (ep->x509->getDN(true, true, dn, log, 0))
            log.LogData("subjectDN", dn.getUtf8());
    }
}

// Works without an open store: it goes through the configured ROOT sources and compares the
// complete encoding, so a certificate with the same name and key but other bytes does not count.
bool CertificateStore::isDerInRootSource(const DataBuffer &der, LogBase &log)
{
    StringBuffer lines;
    if (CertStoreSources::rootSources(lines) == 0 || der.getSize() == 0)
        return false;
    const char *p = lines.getString();
    // Takes one path per line, with or without a final newline: "a\nb" and "a\nb\n" both give "a"
    // and "b". An empty line gives an empty path, for which the cache returns null.
    while (*p) {
        const char *nl = strchr(p, '\n');
        StringBuffer path;
        path.appendN(p, nl ? (unsigned)(nl - p) : (unsigned)strlen(p));
        p = nl ? nl + 1 : p + strlen(p);
        // A source that can't be read is passed over without a message, and the next one is tried.
        LogNull quiet;
        // Going through the cache on each call means that changed root files are noticed without a
        // restart.
        std::shared_ptr<const CertSource> src = CertSourceCache::get(path.getString(), quiet);
        if (src && src->containsDer(der))
            return true;
    }
    if (log.m_verboseLogging)
        log.LogInfo("The certificate is not in a ROOT store source.");
    return false;
}

} // namespace velmora
