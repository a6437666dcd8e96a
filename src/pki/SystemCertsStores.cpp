// The certificate-store searches of SystemCerts: which stores exist, when they are opened, the
// order each search visits them in (each store name means its current-user store, then its
// local-machine store), and how a found store record enters the repository.
#include <functional>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/MsCertificate.h"

namespace velmora {

namespace {

typedef SystemCerts S;

const char *const kStoreNames[S::kNumStoreIds] = {"MY",   "ADDRESSBOOK",           "CA",
                                                   "ROOT", "CertificationAuthority", "AuthRoot",
                                                   "TrustedPeople", "TrustedPublisher"};
// The names the store contexts are logged under.
const char *const kContextNames[S::kNumStoreIds] = {"MY",   "ADDRESSBOOK",      "CA",
                                                     "ROOT", "IntermediateRoot", "ThirdPartyRoot",
                                                     "TrustedPeople", "TrustedPublisher"};

const S::StoreId kAllStores[] = {S::kMy,   S::kAddressBook,            S::kCa,       S::kRoot,
                                 S::kCertificationAuthority, S::kAuthRoot, S::kTrustedPeople, S::kTrustedPublisher};
const S::StoreId kIssuerStores[] = {S::kCa, S::kRoot, S::kMy, S::kAddressBook, S::kCertificationAuthority,
                                    S::kAuthRoot, S::kTrustedPeople, S::kTrustedPublisher};
const S::StoreId kKeyIdStores[] = {S::kMy,   S::kAddressBook,            S::kCa,      S::kTrustedPeople,
                                   S::kTrustedPublisher, S::kRoot, S::kCertificationAuthority, S::kAuthRoot};
const S::StoreId kRootStores[] = {S::kRoot, S::kCertificationAuthority, S::kAuthRoot};
const S::StoreId kSubjectPartStores[] = {S::kMy,       S::kCa,          S::kRoot,           S::kCertificationAuthority,
                                         S::kAuthRoot, S::kTrustedPeople, S::kTrustedPublisher};
const S::StoreId kEmailStores[] = {S::kMy, S::kAddressBook};

template <size_t N>
int count(const S::StoreId (&)[N])
{
    return (int)N;
}

} // namespace

void SystemCerts::openOnDemand(StoreId id, LogBase &log)
{
    LogNull quiet;
    // A store that cannot be opened is skipped now and tried again by the next search.
    LogBase &openLog = log.m_verboseLogging ? log : static_cast<LogBase &>(quiet);
    for (int lm = 0; lm < 2; ++lm) {
        if (m_stores[id][lm])
            continue;
        if (id == kMy)
            m_stores[id][lm] = lm ? CertificateStore::openLocalMachineStore(true, openLog)
                                  : CertificateStore::openCurrentUserStore(true, openLog);
        else
            m_stores[id][lm] = CertificateStore::openCertStoreUtf8(lm == 1, kStoreNames[id], true, openLog);
    }
}

// The current-user slot opens the pair; the local-machine slot is then only read, so a store
// that failed to open is tried once per visit.
CertificateStore *SystemCerts::store(StoreId id, bool localMachine, LogBase &log)
{
    if (!localMachine)
        openOnDemand(id, log);
    return m_stores[id][localMachine ? 1 : 0];
}

int SystemCerts::numOpenStores()
{
    CritSecExitor lock(this);
    int n = 0;
    for (auto &pair : m_stores)
        n += (pair[0] != nullptr) + (pair[1] != nullptr);
    return n;
}

namespace {

// Visits the stores of order in turn; find answers a new record or null. The first hit ends
// the visit.
typedef std::function<MsCertificate *(CertificateStore &, S::StoreId, bool)> StoreFind;

} // namespace

// (a member so that it reaches the slots)
static MsCertificate *visitStores(SystemCerts &sc, const S::StoreId *order, int n, const StoreFind &find,
                                  CertificateStore *(SystemCerts::*storeOf)(S::StoreId, bool, LogBase &), LogBase &log)
{
    for (int i = 0; i < n; ++i) {
        // The pair is opened (where not open yet) just before it is first visited.
        for (int lm = 0; lm < 2; ++lm) {
            CertificateStore *st = (sc.*storeOf)(order[i], lm == 1, log);
            if (!st)
                continue;
            if (MsCertificate *ms = find(*st, order[i], lm == 1))
                return ms;
        }
    }
    return nullptr;
}

#define VISIT(order, fn) visitStores(*this, order, count(order), fn, &SystemCerts::store, log)

MsCertificate *SystemCerts::msFindMsCertBySerialAndIssuerCN(const char *serial, const char *issuerCnOrDn,
                                                            LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msFindMsCertBySerialAndIssuerCN");
    if (log.m_verboseLogging) {
        log.LogData("certSerialNumber", serial ? serial : "");
        log.LogData("certIssuerCN", issuerCnOrDn ? issuerCnOrDn : "");
    }
    if (!serial || !*serial)
        return nullptr;
    return VISIT(kAllStores, [&](CertificateStore &st, S::StoreId, bool) {
        return st.findCertBySerialAndIssuerCN(serial, issuerCnOrDn ? issuerCnOrDn : "", log);
    });
}

bool SystemCerts::msAddCertBySerialAndIssuerCN_or_DN(const char *serial, const char *issuerCnOrDn, XString &subjectDN,
                                                     XString &subjectDNWithTags, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msAddCertBySerialAndIssuerCN");
    subjectDN.clear();
    subjectDNWithTags.clear();
    if (!serial || !*serial)
        return false;
    MsCertificate *ms = VISIT(kAllStores, [&](CertificateStore &st, S::StoreId, bool) {
        return st.findCertBySerialAndIssuerCN(serial, issuerCnOrDn ? issuerCnOrDn : "", log);
    });
    return ms && msAddCert(ms, true, subjectDN, subjectDNWithTags, log);
}

Certificate *SystemCerts::msFindAddByHash(DataBuffer &hash, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msFindAddByHash");
    MsCertificate *ms = VISIT(kAllStores, [&](CertificateStore &st, S::StoreId, bool) {
        return st.findCertByHash(hash, log);
    });
    return ms ? Certificate::createFromMsCert2(ms, true, log) : nullptr;
}

bool SystemCerts::msAddCertBySubjectKeyId(bool rootsOnly, const char *keyIdBase64, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msFindCertBySubjectKeyId");
    if (log.m_verboseLogging)
        log.LogData("subjectKeyId", keyIdBase64 ? keyIdBase64 : "");
    if (!keyIdBase64 || !*keyIdBase64)
        return false;
    auto find = [&](CertificateStore &st, S::StoreId id, bool) {
        bool preferSelfSigned = id != kMy && id != kAddressBook;
        return st.findCertBySubjectKeyId(keyIdBase64, preferSelfSigned, log);
    };
    MsCertificate *ms = rootsOnly ? VISIT(kRootStores, find) : VISIT(kKeyIdStores, find);
    return ms && addFound(ms, true, log);
}

bool SystemCerts::msAddIssuer2(Certificate &cert, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msAddIssuer2");
    MsCertificate *own = cert.getMsCert_doNotDelete(log);
    if (!own)
        return false;
    if (log.m_verboseLogging) {
        XString dn;
        cert.getSubjectDN(dn, log);
        log.LogDataX("FindIssuerForCertDN", dn);
    }
    MsCertificate *ms = VISIT(kIssuerStores, [&](CertificateStore &st, S::StoreId, bool) {
        return st.findIssuer(*own, log);
    });
    return addFoundIssuer(ms, noExport, log);
}

bool SystemCerts::msAddIssuer1(Certificate &cert, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msAddIssuer1");
    if (!cert.getMsCert_doNotDelete(log))
        return false;
    DataBuffer aki;
    cert.getAuthorityKeyIdentifier(aki, nullptr, log);
    XString cn;
    cert.getIssuerPart("CN", cn, log);
    if (log.m_verboseLogging) {
        log.LogDataHexDb("authorityKeyIdentifier", aki);
        log.LogDataX("issuerCN", cn);
    }
    MsCertificate *ms = VISIT(kIssuerStores, [&](CertificateStore &st, S::StoreId id, bool) {
        return st.findCertByCnAndKeyId(cn, aki, id == kRoot || id == kMy, log);
    });
    return addFoundIssuer(ms, noExport, log);
}

bool SystemCerts::msAddIssuer(Certificate &cert, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msFindIssuer");
    bool ok = msAddIssuer2(cert, noExport, log) || msAddIssuer1(cert, noExport, log);
    if (log.m_verboseLogging)
        log.LogDataLong("success", ok ? 1 : 0);
    return ok;
}

bool SystemCerts::msAddByCN(XString &cn, bool noExport, XString &subjectDN, XString &subjectDNWithTags, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msFindByCommonName");
    subjectDN.clear();
    subjectDNWithTags.clear();
    MsCertificate *ms = VISIT(kAllStores, [&](CertificateStore &st, S::StoreId id, bool lm) -> MsCertificate * {
        // checkAddCert: one context per store, in verbose mode only.
        StringBuffer name;
        name.append(lm ? "LocalMachine_" : "CurrentUser_");
        name.append(kContextNames[id]);
        LogContextExitor storeCtx(log, name.getString(), log.m_verboseLogging);
        MsCertificate *found = st.findCertBySubjectExactCN(cn, log);
        if (found)
            log.LogInfo("found certificate.");
        return found;
    });
    return ms && msAddCert(ms, noExport, subjectDN, subjectDNWithTags, log);
}

bool SystemCerts::msAddBySubjectPart(const char *part, XString &value, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msAddBySubjectPart");
    LogNull quiet;
    LogBase &storeLog = log.m_verboseLogging ? log : static_cast<LogBase &>(quiet);
    MsCertificate *ms = visitStores(
        *this, kSubjectPartStores, count(kSubjectPartStores),
        [&](CertificateStore &st, S::StoreId, bool) { return st.findCertBySubjectPart(part, value, storeLog); },
        &SystemCerts::store, storeLog);
    return ms && addFound(ms, noExport, storeLog);
}

bool SystemCerts::msAddByEmail(const char *addr, bool noExport, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msFindByEmail");
    if (!addr || !*addr)
        return false;
    XString email;
    email.setFromUtf8(addr);
    MsCertificate *ms = VISIT(kEmailStores, [&](CertificateStore &st, S::StoreId, bool lm) -> MsCertificate * {
        MsCertificate *found = st.findCertBySubjectExactE(email, log);
        if (found && !lm) {
            LogNull quiet;
            if (VelmoraX509 *x = found->getX509(quiet)) {
                XString dn;
                x->getDN(true, true, dn, quiet, 0);
                log.LogDataX("subjectDN", dn);
            }
        }
        return found;
    });
    return ms && addFound(ms, noExport, log);
}

bool SystemCerts::addFound(MsCertificate *ms, bool noExport, LogBase &log)
{
    XString dn, dnTags;
    return msAddCert(ms, noExport, dn, dnTags, log);
}

bool SystemCerts::addFoundIssuer(MsCertificate *ms, bool noExport, LogBase &log)
{
    if (!ms) {
        if (log.m_verboseLogging)
            log.LogInfo("Did not find the issuer certificate.");
        return false;
    }
    return addFound(ms, noExport, log);
}

bool SystemCerts::msAddCert(MsCertificate *ms, bool noExport, XString &subjectDN, XString &subjectDNWithTags,
                            LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "msAddCert");
    if (!ms) {
        log.LogError("no msCert");
        return false;
    }
    subjectDN.clear();
    subjectDNWithTags.clear();
    CertificateHolder *h = CertificateHolder::createFromMsCert(ms, noExport, log);
    Certificate *c = h ? h->getCertPtr(log) : nullptr;
    if (!c) {
        log.LogError("no pHolder");
        delete h;
        return false;
    }
    c->getSubjectDN_noTags(subjectDN, log);
    c->getSubjectDN(subjectDNWithTags, log);
    bool ok = addCertificate(c, log);
    delete h;
    return ok;
}

} // namespace velmora
