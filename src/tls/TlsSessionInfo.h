// What a later connection needs to resume a TLS session (SSL 3.0 to TLS 1.2 session ids):
// the session id, the master secret and the server certificates of the full handshake.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class TlsCertificates;

class TlsSessionInfo : public VelmoraObject {
public:
    TlsSessionInfo();
    ~TlsSessionInfo() override;

    // Wipes the id and the secret and releases the certificates.
    void clearSessionInfo();
    // The certificates with one added reference (the caller releases it), or null.
    TlsCertificates *getServerCerts();
    // Holds certs (one added reference), releasing the one held before.
    void setServerCerts(TlsCertificates *certs);
    bool isEmpty() const { return m_sessionId.getSize() == 0 || m_masterSecret.getSize() != 48; }

    DataBuffer m_sessionId;
    DataBuffer m_masterSecret;

private:
    TlsCertificates *m_serverCerts;

    TlsSessionInfo(const TlsSessionInfo &) = delete;
    TlsSessionInfo &operator=(const TlsSessionInfo &) = delete;
};

} // namespace velmora
