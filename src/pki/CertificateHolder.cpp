#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/Certificate.h"

namespace velmora {

namespace {
bool appendBytes(StringBuffer &b, const void *p, unsigned n) { return b.appendN(static_cast<const char *>(p), n); }
bool appendBytes(DataBuffer &b, const void *p, unsigned n) { return b.append(p, n); }
} // namespace

CertificateHolder::RepositoryRefFn CertificateHolder::repositoryRefHook = nullptr;

CertificateHolder::CertificateHolder()
    : m_cert(nullptr), m_base64Deposit(nullptr), m_binaryDeposit(nullptr), m_derDeposit(nullptr), m_repo(nullptr),
      m_holderMagic(kHolderMagic)
{
}

CertificateHolder::CertificateHolder(const CertificateHolder &) : CertificateHolder() {}

CertificateHolder::~CertificateHolder()
{
    clearDeposits();
    if (m_cert)
        m_cert->decRefCount();
    m_cert = nullptr;
    setRepository(nullptr);
    m_holderMagic = 0;
}

void CertificateHolder::setRepository(SystemCerts *repo)
{
    if (repo == m_repo)
        return;
    if (repo && repositoryRefHook)
        repositoryRefHook(repo, true);
    if (m_repo && repositoryRefHook)
        repositoryRefHook(m_repo, false);
    m_repo = repo;
}

void CertificateHolder::clearDeposits()
{
    delete m_base64Deposit;
    m_base64Deposit = nullptr;
    delete m_binaryDeposit;
    m_binaryDeposit = nullptr;
    delete m_derDeposit;
    m_derDeposit = nullptr;
}

CertificateHolder *CertificateHolder::holding(Certificate *cert)
{
    if (!cert)
        return nullptr;
    CertificateHolder *h = new (std::nothrow) CertificateHolder();
    if (!h) {
        if (cert->getRefCount() == 0)
            delete cert;
        return nullptr;
    }
    cert->incRefCount();
    h->m_cert = cert;
    return h;
}

CertificateHolder *CertificateHolder::createFromCert(Certificate *cert, LogBase &)
{
    if (!cert || !cert->isValidCert())
        return nullptr;
    CertificateHolder *h = new (std::nothrow) CertificateHolder();
    if (!h)
        return nullptr;
    cert->incRefCount();
    h->m_cert = cert;
    return h;
}

CertificateHolder *CertificateHolder::createFromVelmoraX509(VelmoraX509 *x, LogBase &log)
{
    return holding(Certificate::createFromVelmoraX509_2(x, log));
}

Certificate *CertificateHolder::newCertFromX509_refcount1(VelmoraX509 *x, LogBase &log)
{
    Certificate *c = Certificate::createFromVelmoraX509_2(x, log);
    if (c)
        c->incRefCount();
    return c;
}

// A new holder whose deposit (member) receives a copy of the n bytes.
template <class Buffer>
CertificateHolder *CertificateHolder::withDeposit(Buffer *CertificateHolder::*member, const void *p, unsigned n,
                                                  SystemCerts *repo)
{
    if (!p || n == 0)
        return nullptr;
    CertificateHolder *h = new (std::nothrow) CertificateHolder();
    if (!h)
        return nullptr;
    Buffer *b = new (std::nothrow) Buffer();
    h->*member = b;
    if (!b || !appendBytes(*b, p, n)) {
        delete h;
        return nullptr;
    }
    h->setRepository(repo);
    return h;
}

CertificateHolder *CertificateHolder::createFromBase64(const char *text, unsigned n, SystemCerts *repo, LogBase &)
{
    return withDeposit(&CertificateHolder::m_base64Deposit, text, n, repo);
}

CertificateHolder *CertificateHolder::createFromBinary(const char *data, unsigned n, SystemCerts *repo, LogBase &)
{
    return withDeposit(&CertificateHolder::m_binaryDeposit, data, n, repo);
}

CertificateHolder *CertificateHolder::createFromDer(const unsigned char *der, unsigned n, void *keyLocation,
                                                    LogBase &log)
{
    if (keyLocation)
        return holding(Certificate::createFromDer2(der, n, keyLocation, nullptr, log));
    return withDeposit(&CertificateHolder::m_derDeposit, der, n, nullptr);
}

CertificateHolder *CertificateHolder::createFromPem(const StringBuffer &pem, SystemCerts *repo, LogBase &log)
{
    return holding(Certificate::createFromPemCertificate(pem.getString(), pem.getSize(), repo, log));
}

CertificateHolder *CertificateHolder::createFromFile(const char *pathUtf8, SystemCerts *repo, LogBase &log)
{
    return holding(Certificate::createFromFile2(pathUtf8, repo, log));
}

CertificateHolder *CertificateHolder::createFromBinaryDetectFmt(DataBuffer &data, SystemCerts *repo, LogBase &log)
{
    return holding(Certificate::createFromBinaryDetectFmt(data, repo, log));
}

CertificateHolder *CertificateHolder::createFromMsCert(MsCertificate *ms, bool silent, LogBase &log)
{
    return holding(Certificate::createFromMsCert2(ms, silent, log));
}

CertificateHolder *CertificateHolder::createFromMsContext(void *certContext, bool silent, LogBase &log)
{
    return holding(Certificate::createFromMsContext2(certContext, silent, log));
}

bool CertificateHolder::appendNewCertHolder(Certificate *cert, ExtPtrArray &arr, LogBase &log)
{
    CertificateHolder *h = createFromCert(cert, log);
    if (!h)
        return false;
    if (!arr.appendObject(h)) {
        delete h;
        return false;
    }
    return true;
}

bool CertificateHolder::copyCertHolders(const ExtPtrArray &from, ExtPtrArray &to)
{
    int n = from.getSize();
    for (int i = 0; i < n; ++i) {
        CertificateHolder *h = static_cast<CertificateHolder *>(from.elementAt(i));
        if (!h)
            continue;
        CertificateHolder *c = h->cloneCertHolder();
        if (c && !to.appendObject(c))
            delete c;
    }
    return true;
}

Certificate *CertificateHolder::getNthCert(ExtPtrArray &arr, int n, LogBase &log)
{
    CertificateHolder *h = static_cast<CertificateHolder *>(arr.elementAt(n));
    return h ? h->getCertPtr(log) : nullptr;
}

CertificateHolder *CertificateHolder::cloneCertHolder()
{
    if (!isValidHolder())
        return nullptr;
    CertificateHolder *c = new (std::nothrow) CertificateHolder();
    if (!c)
        return nullptr;
    if (m_cert) {
        m_cert->incRefCount();
        c->m_cert = m_cert;
        return c;
    }
    c->setRepository(m_repo);
    bool ok = true;
    if (m_base64Deposit) {
        c->m_base64Deposit = new (std::nothrow) StringBuffer();
        ok = c->m_base64Deposit && c->m_base64Deposit->append(*m_base64Deposit);
    } else if (m_binaryDeposit) {
        c->m_binaryDeposit = new (std::nothrow) DataBuffer();
        ok = c->m_binaryDeposit && c->m_binaryDeposit->append(*m_binaryDeposit);
    } else if (m_derDeposit) {
        c->m_derDeposit = new (std::nothrow) DataBuffer();
        ok = c->m_derDeposit && c->m_derDeposit->append(*m_derDeposit);
    }
    if (!ok) {
        delete c;
        return nullptr;
    }
    return c;
}

Certificate *CertificateHolder::getCertPtr(LogBase &log)
{
    if (!isValidHolder())
        return nullptr;
    if (!m_cert) {
        Certificate *c = nullptr;
        if (m_base64Deposit)
            c = Certificate::createFromBase64_2(m_base64Deposit->getString(), m_base64Deposit->getSize(), m_repo, log);
        else if (m_binaryDeposit)
            c = Certificate::createFromBinary2(reinterpret_cast<const char *>(m_binaryDeposit->getData2()),
                                               m_binaryDeposit->getSize(), m_repo, log);
        else if (m_derDeposit)
            c = Certificate::createFromDer2(m_derDeposit->getData2(), m_derDeposit->getSize(), nullptr, m_repo, log);
        if (c) {
            c->incRefCount();
            m_cert = c;
        }
        // A failed parse is not retried.
        clearDeposits();
    }
    if (m_cert && !m_cert->isValidCert())
        return nullptr;
    return m_cert;
}

void CertificateHolder::setCert(Certificate *cert)
{
    if (!isValidHolder() || !cert || cert == m_cert || !cert->isValidCert())
        return;
    clearDeposits();
    cert->incRefCount();
    if (m_cert)
        m_cert->decRefCount();
    m_cert = cert;
}

} // namespace velmora
