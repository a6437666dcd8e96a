#include "tls/TlsSessionInfo.h"

#include "tls/TlsCertificates.h"

namespace velmora {

TlsSessionInfo::TlsSessionInfo() : m_serverCerts(nullptr)
{
    m_sessionId.setSecure(true);
    m_masterSecret.setSecure(true);
    m_sessionId.ensureBuffer(128);
    m_masterSecret.ensureBuffer(64);
}

TlsSessionInfo::~TlsSessionInfo() { clearSessionInfo(); }

void TlsSessionInfo::clearSessionInfo()
{
    m_sessionId.secureClear();
    m_masterSecret.secureClear();
    setServerCerts(nullptr);
}

TlsCertificates *TlsSessionInfo::getServerCerts()
{
    if (m_serverCerts)
        m_serverCerts->incRefCount();
    return m_serverCerts;
}

void TlsSessionInfo::setServerCerts(TlsCertificates *certs)
{
    if (certs)
        certs->incRefCount();
    if (m_serverCerts)
        m_serverCerts->decRefCount();
    m_serverCerts = certs;
}

} // namespace velmora
