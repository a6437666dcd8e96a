#include "pkcs/ClsTrustedRoots.h"

#include <cstring>
#include <new>

#include "api/VmSettings.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/ClsMethodFrame.h"
#include "pki/Certificate.h"
#include "pki/TrustedRoots.h"
#include "pki/VelmoraX509.h"

namespace velmora {

namespace {

const char kBeginCert[] = "-----BEGIN CERTIFICATE-----";
const char kEndCert[] = "-----END CERTIFICATE-----";

} // namespace

ClsTrustedRoots::ClsTrustedRoots()
{
    setClsObjType(kClsTrustedRoots);
    m_roots.setOwnsObjects(true);
}

ClsTrustedRoots::~ClsTrustedRoots()
{
    CritSecExitor cs(this);
    clearRoots();
}

ClsTrustedRoots *ClsTrustedRoots::createNewCls() { return new (std::nothrow) ClsTrustedRoots(); }

void ClsTrustedRoots::clearRoots()
{
    m_roots.removeAllObjects();
    m_subjects.hashClear();
}

// ---------------------------------------------------------------- settings

bool ClsTrustedRoots::get_TrustSystemCaRoots() { return VmSettings::m_trustSystemCaRoots; }
void ClsTrustedRoots::put_TrustSystemCaRoots(bool b) { VmSettings::m_trustSystemCaRoots = b; }
bool ClsTrustedRoots::get_RejectSelfSignedCerts() { return VmSettings::m_rejectSelfSignedCerts; }
void ClsTrustedRoots::put_RejectSelfSignedCerts(bool b) { VmSettings::m_rejectSelfSignedCerts = b; }

int ClsTrustedRoots::get_NumCerts()
{
    CritSecExitor cs(this);
    return m_roots.getSize();
}

// ---------------------------------------------------------------- collecting

bool ClsTrustedRoots::addTrustedRoot(XString &subjectDN, DataBuffer &der, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_subjects.hashContains(subjectDN.getUtf8()))
        return true;
    LogContextExitor ctx(log, "addTrustedRoot");
    log.LogDataX("SubjectDN", subjectDN);
    if (pm)
        pm->progressInfo("SubjectDN", subjectDN.getUtf8());
    UnparsedCert *root = new (std::nothrow) UnparsedCert();
    if (!root)
        return false;
    root->m_subjectDN.copyFromX(subjectDN);
    root->m_der.takeData(der);
    if (!m_roots.appendObject(root)) {
        delete root;
        return false;
    }
    m_subjects.hashAddKey(subjectDN.getUtf8());
    return true;
}

bool ClsTrustedRoots::addCert(ClsCert &cert, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addCert");
    Certificate *c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No certificate");
        return false;
    }
    XString dn;
    DataBuffer der;
    c->getSubjectDN_noTags(dn, log);
    log.LogDataX("subjectDN", dn);
    c->getDEREncodedCert(der);
    if (dn.isEmpty() || der.getSize() == 0)
        return false;
    return addTrustedRoot(dn, der, pm, log);
}

bool ClsTrustedRoots::loadCaCertsPem(XString &path, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadCaCertsPem");
    StringBuffer pem;
    if (!pem.loadFromFile(path, &log))
        return false;
    return addCaCertsPemText(pem, pm, log);
}

bool ClsTrustedRoots::addCaCertsPemText(const StringBuffer &pem, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    const char *p = pem.getString();
    for (;;) {
        const char *begin = strstr(p, kBeginCert);
        if (!begin)
            return true;
        const char *body = begin + sizeof(kBeginCert) - 1;
        const char *end = strstr(body, kEndCert);
        if (!end) {
            log.LogError("Found beginning of certificate without a matching end marker.");
            return true;
        }
        unsigned len = static_cast<unsigned>(end - body);
        DataBuffer der;
        if (!ContentCoding::isBase64(body, len, log) || !ContentCoding::decodeBase64ToDb(body, len, der) ||
            der.getSize() == 0) {
            log.LogError("Failed to decode the base64 of a certificate.");
            return false;
        }
        VelmoraX509Holder *x = VelmoraX509Holder::createFromDer(der.getData2(), der.getSize(), log);
        if (!x || !x->getX509Ptr()) {
            delete x;
            log.LogError("Failed to load certificate DER");
            return false;
        }
        XString dn;
        bool haveDn = x->getX509Ptr()->getDN(true, false, dn, log, 0);
        delete x;
        if (!haveDn) {
            log.LogError("Failed to get certificate DN");
            return false;
        }
        addTrustedRoot(dn, der, pm, log);
        p = end + sizeof(kEndCert) - 1;
    }
}

bool ClsTrustedRoots::AddCert(ClsCert &cert)
{
    return clsMethod(*this, "AddCert", [&](LogBase &log) { return addCert(cert, nullptr, log); });
}

bool ClsTrustedRoots::LoadCaCertsPem(XString &path, ProgressEvent *pev)
{
    return clsMethod(*this, "LoadCaCertsPem", [&](LogBase &log) {
        ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, 0);
        return loadCaCertsPem(path, pmp.getPm(), log);
    });
}

bool ClsTrustedRoots::AddJavaKeyStore(ClsJavaKeyStore &jks, ProgressEvent *pev)
{
    return clsMethod(*this, "AddJavaKeyStore", [&](LogBase &log) {
        ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, 0);
        CritSecExitor jksLock(&jks);
        int n = jks.get_NumTrustedCerts();
        log.LogDataLong("numJksTrustedCerts", n);
        bool ok = false;
        for (int i = 0; i < n; ++i) {
            ClsCert *cert = jks.getTrustedCert(i, log);
            if (!cert)
                continue;
            ok = addCert(*cert, pmp.getPm(), log);
            cert->deleteSelf();
            if (!ok)
                break;
        }
        return ok;
    });
}

// ---------------------------------------------------------------- lookups

bool ClsTrustedRoots::containsCertWithSubjectDN(XString &subjectDN, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "containsCertWithSubjectDN");
    if (!m_subjects.hashContains(subjectDN.getUtf8()))
        return false;
    int n = m_roots.getSize();
    for (int i = 0; i < n; ++i) {
        UnparsedCert *r = static_cast<UnparsedCert *>(m_roots.elementAt(i));
        if (r && r->m_subjectDN.equalsX(subjectDN))
            return true;
    }
    return false;
}

CertificateHolder *ClsTrustedRoots::getCertificateByDN(XString &subjectDN, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertificateByDN");
    int n = m_roots.getSize();
    for (int i = 0; i < n; ++i) {
        UnparsedCert *r = static_cast<UnparsedCert *>(m_roots.elementAt(i));
        if (r && r->m_subjectDN.equalsX(subjectDN))
            return getCertificate(i, log);
    }
    return nullptr;
}

CertificateHolder *ClsTrustedRoots::getCertificate(int index, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertificate");
    UnparsedCert *r = static_cast<UnparsedCert *>(m_roots.elementAt(index));
    if (!r)
        return nullptr;
    // A DER deposit, parsed here so that bytes that are no certificate give null.
    CertificateHolder *h = CertificateHolder::createFromDer(r->m_der.getData2(), r->m_der.getSize(), nullptr, log);
    if (h && !h->getCertPtr(log)) {
        delete h;
        h = nullptr;
    }
    return h;
}

ClsCert *ClsTrustedRoots::GetCert(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCert");
    UnparsedCert *r = static_cast<UnparsedCert *>(m_roots.elementAt(index));
    if (!r) {
        m_log.LogError("Index out of range.");
        return nullptr;
    }
    return ClsCert::createFromNewCert(
        Certificate::createFromDer2(r->m_der.getData2(), r->m_der.getSize(), nullptr, nullptr, m_log), m_log);
}

void ClsTrustedRoots::rootsWithSubjectDN(const char *subjectDN, ExtPtrArray &dersOut, LogBase &log)
{
    CritSecExitor cs(this);
    XString dn;
    dn.setFromUtf8(subjectDN);
    if (!containsCertWithSubjectDN(dn, log))
        return;
    int n = m_roots.getSize();
    for (int i = 0; i < n; ++i) {
        UnparsedCert *r = static_cast<UnparsedCert *>(m_roots.elementAt(i));
        if (!r || !r->m_subjectDN.equalsX(dn))
            continue;
        DataBuffer *der = DataBuffer::createNewObject();
        if (der && der->copy(r->m_der) && dersOut.appendObject(der))
            continue;
        delete der;
    }
}

// ---------------------------------------------------------------- activation

bool ClsTrustedRoots::Activate()
{
    return clsMethod(*this, "Activate", [&](LogBase &log) {
        log.LogDataLong("numTrustedRoots", m_roots.getSize());
        bool ok = TrustedRoots::setTrustedRoots(m_roots, log);
        if (m_roots.getSize() == 0)
            TrustedRoots::m_strongValidation = true;
        return ok;
    });
}

bool ClsTrustedRoots::Deactivate()
{
    return clsMethod(*this, "Deactivate", [&](LogBase &log) {
        clearRoots();
        return TrustedRoots::setTrustedRoots(m_roots, log);
    });
}

bool ClsTrustedRoots::sysActivate(LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sysActivate");
    log.LogDataLong("numTrustedRoots", m_roots.getSize());
    return SysTrustedRoots::setTrustedRoots(m_roots, log);
}

} // namespace velmora
