#include "pkcs/ClsJavaKeyStore.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/JksReader.h"
#include "pki/Certificate.h"

namespace velmora {

namespace {

void deleteEntries(ExtPtrArray &a)
{
    while (a.getSize())
        delete a.removeAt(a.getSize() - 1);
}

} // namespace

ClsJavaKeyStore::ClsJavaKeyStore() : m_isJceks(false) { setClsObjType(kClsJavaKeyStore); }

ClsJavaKeyStore::~ClsJavaKeyStore()
{
    CritSecExitor cs(this);
    deleteEntries(m_entries);
}

ClsJavaKeyStore *ClsJavaKeyStore::createNewCls() { return new (std::nothrow) ClsJavaKeyStore(); }

void ClsJavaKeyStore::clearKeyStore()
{
    CritSecExitor cs(this);
    deleteEntries(m_entries);
    m_isJceks = false;
}

bool ClsJavaKeyStore::LoadBinary(XString &password, DataBuffer &data)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBinary");
    bool ok = loadJksBinary(password, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::LoadFile(XString &password, XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFile");
    DataBuffer data;
    bool ok = data.loadFileX(path, m_log) && loadJksBinary(password, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::loadJksBinary(XString &password, const DataBuffer &data, LogBase &log)
{
    CritSecExitor cs(this);
    ExtPtrArray entries;
    bool jceks = false;
    if (!JksReader::readKeyStore(data, password, entries, jceks, log))
        return false;
    deleteEntries(m_entries);
    while (entries.getSize()) {
        VelmoraObject *e = entries.removeAt(0);
        if (!m_entries.appendPtr(e)) {
            delete e;
            deleteEntries(entries);
            deleteEntries(m_entries);
            log.LogError("Out of memory.");
            return false;
        }
    }
    m_isJceks = jceks;
    log.LogDataLong("numTrustedCerts", get_NumTrustedCerts());
    log.LogDataLong("numPrivateKeys", get_NumPrivateKeys());
    log.LogDataLong("numSecretKeys", get_NumSecretKeys());
    return true;
}

int ClsJavaKeyStore::numOf(int kind) const
{
    int count = 0;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        const JksEntry *e = static_cast<const JksEntry *>(m_entries.elementAt(i));
        if (e && e->m_kind == kind)
            ++count;
    }
    return count;
}

JksEntry *ClsJavaKeyStore::nthOf(int kind, int n) const
{
    for (int i = 0; n >= 0 && i < m_entries.getSize(); ++i) {
        JksEntry *e = static_cast<JksEntry *>(m_entries.elementAt(i));
        if (e && e->m_kind == kind && n-- == 0)
            return e;
    }
    return nullptr;
}

bool ClsJavaKeyStore::getTrustedCertDer(int n, DataBuffer &out)
{
    CritSecExitor cs(this);
    JksEntry *e = nthOf(JksEntry::kTrustedCert, n);
    return e && out.copy(e->m_certDer);
}

bool ClsJavaKeyStore::getTrustedCertAlias(int n, XString &out)
{
    CritSecExitor cs(this);
    JksEntry *e = nthOf(JksEntry::kTrustedCert, n);
    return e && out.setFromUtf8(e->m_alias.getString());
}

bool ClsJavaKeyStore::getPrivateKeyAlias(int n, XString &out)
{
    CritSecExitor cs(this);
    JksEntry *e = nthOf(JksEntry::kPrivateKey, n);
    return e && out.setFromUtf8(e->m_alias.getString());
}

bool ClsJavaKeyStore::getSecretKeyAlias(int n, XString &out)
{
    CritSecExitor cs(this);
    JksEntry *e = nthOf(JksEntry::kSecretKey, n);
    return e && out.setFromUtf8(e->m_alias.getString());
}

Certificate *ClsJavaKeyStore::getTrustedCertificate(int n, LogBase &log)
{
    CritSecExitor cs(this);
    JksEntry *e = nthOf(JksEntry::kTrustedCert, n);
    if (!e) {
        log.LogError("No trusted certificate at this index.");
        return nullptr;
    }
    if (!e->m_certType.equals("X.509")) {
        log.LogDataSb("unsupportedCertType", e->m_certType);
        return nullptr;
    }
    return Certificate::createFromDer2(e->m_certDer.getData2(), e->m_certDer.getSize(), nullptr, nullptr, log);
}

ClsCert *ClsJavaKeyStore::getTrustedCert(int n, LogBase &log)
{
    CritSecExitor cs(this);
    return ClsCert::createFromNewCert(getTrustedCertificate(n, log), log);
}

} // namespace velmora
