/*
 * Keeps what is needed to resume a session, with m_tls13 telling whether that is an id and master
 * secret or a TLS 1.3 ticket and PSK. setTls13Ticket stamps the ticket with steady-clock time, and
 * the two ticket queries measure its age from that stamp. Copying and destruction go through
 * clearSessionInfo, which wipes the secrets and drops the certificate reference. No lock is taken
 * here.
 */
#include "tls/TlsSessionInfo.h"

#include <chrono>

#include "tls/TlsCertificates.h"

namespace velmora {

namespace {

long long steadyMs()
{
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TlsSessionInfo::TlsSessionInfo()
    : m_tls13(false), m_ticketLifetime(0), m_ticketAgeAdd(0), m_ticketSuite(0), m_ticketReceivedMs(0),
      m_serverCerts(nullptr)
{
    m_sessionId.setSecure(true);
    m_masterSecret.setSecure(true);
    m_psk.setSecure(true);
    m_sessionId.ensureBuffer(128);
    m_masterSecret.ensureBuffer(64);
}

TlsSessionInfo::~TlsSessionInfo() { clearSessionInfo(); }

void TlsSessionInfo::clearSessionInfo()
{
    m_sessionId.secureClear();
    m_masterSecret.secureClear();
    m_tls13 = false;
    m_ticket.clear();
    m_psk.secureClear();
    m_ticketLifetime = 0;
    m_ticketAgeAdd = 0;
    m_ticketSuite = 0;
    m_ticketReceivedMs = 0;
    setServerCerts(nullptr);
}

void TlsSessionInfo::copyFrom(const TlsSessionInfo &other)
{
    // Without this return, a self-copy would wipe its own source in clearSessionInfo.
    if (&other == this)
        return;
    clearSessionInfo();
    m_sessionId.append(other.m_sessionId);
    m_masterSecret.append(other.m_masterSecret);
    m_tls13 = other.m_tls13;
    m_ticket.append(other.m_ticket);
    m_psk.append(other.m_psk);
    m_ticketLifetime = other.m_ticketLifetime;
    m_ticketAgeAdd = other.m_ticketAgeAdd;
    m_ticketSuite = other.m_ticketSuite;
    m_ticketReceivedMs = other.m_ticketReceivedMs;
    setServerCerts(other.m_serverCerts);
}

// The arguments must not be this object's own m_ticket or m_psk, since those are cleared before
// the append.
void TlsSessionInfo::setTls13Ticket(const DataBuffer &ticket, const DataBuffer &psk, unsigned int lifetimeSeconds,
                                    unsigned int ageAdd, unsigned int suiteId)
{
    m_tls13 = true;
    m_sessionId.secureClear();
    m_masterSecret.secureClear();
    m_ticket.clear();
    m_ticket.append(ticket);
    m_psk.secureClear();
    m_psk.append(psk);
    m_ticketLifetime = lifetimeSeconds;
    m_ticketAgeAdd = ageAdd;
    m_ticketSuite = suiteId;
    m_ticketReceivedMs = steadyMs();
}

bool TlsSessionInfo::tls13TicketUsable() const
{
    if (!m_tls13 || isEmpty())
        return false;
    const unsigned int lifetime = m_ticketLifetime > 604800 ? 604800 : m_ticketLifetime;
    const long long age = steadyMs() - m_ticketReceivedMs;
    // A lifetime of 7200 s is usable up to an age of 7199999 ms; a lifetime of 0 is never usable,
    // and neither is a stamp that lies in the future.
    return age >= 0 && age < (long long)lifetime * 1000;
}

unsigned int TlsSessionInfo::tls13ObfuscatedAge() const
{
    const long long age = steadyMs() - m_ticketReceivedMs;
    // The sum wraps modulo 2^32: age 2 with an age add of 4294967295 gives 1.
    return (unsigned int)(age < 0 ? 0 : age) + m_ticketAgeAdd;
}

TlsCertificates *TlsSessionInfo::getServerCerts()
{
    if (m_serverCerts)
        m_serverCerts->incRefCount();
    return m_serverCerts;
}

void TlsSessionInfo::setServerCerts(TlsCertificates *certs)
{
    // The new reference comes first, so setting the object already held cannot free it in between.
    if (certs)
        certs->incRefCount();
    if (m_serverCerts)
        m_serverCerts->decRefCount();
    m_serverCerts = certs;
}

} // namespace velmora
