// What a later connection needs to resume a TLS session: for SSL 3.0 to TLS 1.2 the session
// id and the master secret, for TLS 1.3 the newest NewSessionTicket of the connection with the
// pre-shared key it stands for (RFC 8446 section 4.6.1); and the server certificates of the
// full handshake.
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
    bool isEmpty() const
    {
        if (m_tls13)
            return m_ticket.getSize() == 0 || m_psk.getSize() == 0;
        return m_sessionId.getSize() == 0 || m_masterSecret.getSize() != 48;
    }
    // Makes this a copy of other (the certificates shared).
    void copyFrom(const TlsSessionInfo &other);
    // TLS 1.3: keeps a ticket received now (its PSK already derived).
    void setTls13Ticket(const DataBuffer &ticket, const DataBuffer &psk, unsigned int lifetimeSeconds,
                        unsigned int ageAdd, unsigned int suiteId);
    // TLS 1.3: a ticket whose lifetime (at most 7 days, RFC 8446 section 4.6.1) has not run out.
    bool tls13TicketUsable() const;
    // TLS 1.3: obfuscated_ticket_age for an offer now: the age in ms plus the age add.
    unsigned int tls13ObfuscatedAge() const;

    DataBuffer m_sessionId;
    DataBuffer m_masterSecret;
    // TLS 1.3 ticket.
    bool m_tls13;
    DataBuffer m_ticket;
    DataBuffer m_psk;
    unsigned int m_ticketLifetime;      // seconds
    unsigned int m_ticketAgeAdd;
    unsigned int m_ticketSuite;         // the suite of the connection that received it
    long long m_ticketReceivedMs;       // steady clock; a test may move it back

private:
    TlsCertificates *m_serverCerts;

    TlsSessionInfo(const TlsSessionInfo &) = delete;
    TlsSessionInfo &operator=(const TlsSessionInfo &) = delete;
};

} // namespace velmora
