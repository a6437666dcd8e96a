// The server's session cache, and the engine's use of it: the session id of a full handshake,
// the lookup of the id a ClientHello offers and whether the cached session fits, and the
// storing and forgetting of sessions. The abbreviated handshake itself is in
// TlsServerHandshake.cpp.
#include "tls/TlsServerSessions.h"

#include <chrono>
#include <cstring>
#include <new>

#include "crypto/Random.h"
#include "crypto/Sha2.h"
#include "foundation/LogBase.h"
#include "pki/ClsCertChain.h"
#include "tls/TlsProtocol.h"

namespace velmora {

// ---- TlsServerSession ----

TlsServerSession::TlsServerSession()
    : m_minor(0), m_suiteId(0), m_compression(0), m_extendedMasterSecret(false), m_created(0)
{
    // Marked before any secret is written, so that the master secret is held in a secure buffer
    // from its first byte.
    m_masterSecret.setSecure(true);
}

TlsServerSession::~TlsServerSession() { clear(); }

// Going through the default constructor sets the plain fields and marks the secret buffer secure
// before the assignment copies into it.
TlsServerSession::TlsServerSession(const TlsServerSession &src) : TlsServerSession() { *this = src; }

TlsServerSession &TlsServerSession::operator=(const TlsServerSession &src)
{
    // Without this test, clear() would wipe the source of a self-assignment before it was copied.
    if (&src == this)
        return *this;
    clear();
    // A stored session is written once and kept: each field is held at its own size, not in
    // a buffer's first growth step (which would make about 60 kB of a 120-byte record).
    m_id.copyData(src.m_id.getData2(), src.m_id.getSize());
    m_masterSecret.copyData(src.m_masterSecret.getData2(), src.m_masterSecret.getSize());
    m_minor = src.m_minor;
    m_suiteId = src.m_suiteId;
    m_compression = src.m_compression;
    m_extendedMasterSecret = src.m_extendedMasterSecret;
    m_clientCerts.copyData(src.m_clientCerts.getData2(), src.m_clientCerts.getSize());
    m_serverCertId.copyData(src.m_serverCertId.getData2(), src.m_serverCertId.getSize());
    m_policy.setString(src.m_policy);
    m_policy.minimizeMemoryUsage();
    m_created = src.m_created;
    return *this;
}

// Wipes the master secret with secureClear, while the other fields are simply reset. The
// destructor and lookup rely on it to leave nothing of a former session behind.
void TlsServerSession::clear()
{
    m_id.clear();
    m_masterSecret.secureClear();
    m_minor = 0;
    m_suiteId = 0;
    m_compression = 0;
    m_extendedMasterSecret = false;
    m_clientCerts.clear();
    m_serverCertId.clear();
    m_policy.clear();
    m_created = 0;
}

// Version and extended master secret flag must be equal, not merely compatible, and an empty
// certificate id matches nothing. The suite and the client certificates are checked by
// svrTryResume.
bool TlsServerSession::fits(int minor, bool extendedMasterSecret, const DataBuffer &serverCertId,
                            const StringBuffer &policy) const
{
    return m_masterSecret.getSize() == 48 && m_minor == minor && m_extendedMasterSecret == extendedMasterSecret &&
           m_compression == 0 && serverCertId.getSize() != 0 && m_serverCertId.equals(serverCertId) &&
           m_policy.equals(policy);
}

// ---- TlsServerSessions ----

TlsServerSessions::TlsServerSessions()
    : m_lifetime(kDefaultLifetimeSeconds), m_maxEntries(kDefaultMaxEntries), m_clockOffset(0)
{
}

TlsServerSessions::~TlsServerSessions() { clearSessions(); }

TlsServerSessions *TlsServerSessions::createNewObject() { return new (std::nothrow) TlsServerSessions(); }

// The steady clock does not follow changes of the system time, so setting the machine's clock
// neither expires sessions nor prolongs them. The offset is added to whole seconds.
uint64_t TlsServerSessions::now() const
{
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return (uint64_t)std::chrono::duration_cast<std::chrono::seconds>(t).count() + m_clockOffset;
}

// A shorter lifetime takes effect at once on the stored sessions. Zero drops them all, because an
// age of 0 already reaches it, and store then refuses new ones.
void TlsServerSessions::setLifetimeSeconds(unsigned int seconds)
{
    CritSecExitor lock(this);
    m_lifetime = seconds;
    trim(m_maxEntries);
}

unsigned int TlsServerSessions::getLifetimeSeconds()
{
    CritSecExitor lock(this);
    return m_lifetime;
}

// Lowering the limit evicts the oldest sessions immediately; 0 empties the cache and turns storing
// off.
void TlsServerSessions::setMaxEntries(unsigned int n)
{
    CritSecExitor lock(this);
    m_maxEntries = n;
    trim(m_maxEntries);
}

unsigned int TlsServerSessions::getMaxEntries()
{
    CritSecExitor lock(this);
    return m_maxEntries;
}

// Expired sessions are removed first, so they are not counted.
unsigned int TlsServerSessions::numEntries()
{
    CritSecExitor lock(this);
    trim(m_maxEntries);
    return (unsigned int)m_entries.size();
}

// Moves the cache's time forward. Nothing is removed here; sessions that have thereby expired go
// at the next trim or when they are looked up.
void TlsServerSessions::advanceClock(unsigned int seconds)
{
    CritSecExitor lock(this);
    m_clockOffset += seconds;
}

// Removes an entry from both the index and the list; the caller must hold the lock. The iterator
// comes by value because callers pass the one stored in the index, whose node is erased here
// before the list entry.
void TlsServerSessions::eraseEntry(Entries::iterator it)
{
    const std::string key((const char *)(*it)->m_id.getData2(), (*it)->m_id.getSize());
    m_byId.erase(key);
    m_entries.erase(it);   // the entry's destructor wipes its secret
}

// The caller must hold the lock. Age is handled first, then the count, oldest first. With a
// lifetime of 300, a session created at 1000 goes once the clock reaches 1300.
void TlsServerSessions::trim(unsigned int keep)
{
    const uint64_t t = now();
    // Entries are stored in time order, so the expired ones lead.
    while (!m_entries.empty() && t - m_entries.front()->m_created >= m_lifetime)
        eraseEntry(m_entries.begin());
    while (m_entries.size() > keep)
        eraseEntry(m_entries.begin());
}

bool TlsServerSessions::store(const TlsServerSession &session)
{
    if (session.m_id.getSize() == 0 || session.m_id.getSize() > kIdSize || session.m_masterSecret.getSize() != 48)
        return false;
    // The copy is allocated and filled before the lock is taken, which keeps that work out of the
    // locked section, and the unique_ptr frees it on the early returns.
    std::unique_ptr<TlsServerSession> copy(new (std::nothrow) TlsServerSession());
    if (!copy)
        return false;
    *copy = session;
    // The assignment reports no failure, so a copy that ran out of memory is noticed by its sizes.
    if (copy->m_masterSecret.getSize() != 48 || copy->m_id.getSize() != session.m_id.getSize())
        return false;
    CritSecExitor lock(this);
    // Refusing a limit of 0 also keeps m_maxEntries - 1 below from wrapping round to a huge count.
    if (m_maxEntries == 0 || m_lifetime == 0)
        return false;
    const std::string key((const char *)session.m_id.getData2(), session.m_id.getSize());
    // An older session under the same id must leave the list too. Otherwise its later eviction
    // would erase the index key that by then belongs to the new one.
    auto old = m_byId.find(key);
    if (old != m_byId.end())
        eraseEntry(old->second);
    // Makes room for one more: with a limit of 100, at most 99 stay before the push.
    trim(m_maxEntries - 1);
    // Stamped under the lock just before the entry goes to the back, which keeps the list in the
    // time order that trim depends on.
    copy->m_created = now();
    m_entries.push_back(std::move(copy));
    // The index holds iterators into m_entries, so that container must keep them valid while other
    // entries are added and removed.
    m_byId[key] = std::prev(m_entries.end());
    return true;
}

// Gives the caller a copy, which stays usable after the lock is released even if the entry is
// evicted. On a miss, out is left empty.
bool TlsServerSessions::lookup(const unsigned char *id, unsigned int len, TlsServerSession &out)
{
    out.clear();
    if (!id || len == 0 || len > kIdSize)
        return false;
    CritSecExitor lock(this);
    auto found = m_byId.find(std::string((const char *)id, len));
    if (found == m_byId.end())
        return false;
    const TlsServerSession &s = **found->second;
    // Since lookup does not trim, it checks the age itself. A hit does not renew m_created, so the
    // lifetime runs from the time of storing.
    if (now() - s.m_created >= m_lifetime) {
        eraseEntry(found->second);
        return false;
    }
    out = s;
    // An incomplete copy of the secret counts as a miss.
    return out.m_masterSecret.getSize() == 48;
}

void TlsServerSessions::remove(const unsigned char *id, unsigned int len)
{
    if (!id || len == 0 || len > kIdSize)
        return;
    CritSecExitor lock(this);
    auto found = m_byId.find(std::string((const char *)id, len));
    if (found != m_byId.end())
        eraseEntry(found->second);
}

void TlsServerSessions::clearSessions()
{
    CritSecExitor lock(this);
    // The index goes first because its iterators point into the list.
    m_byId.clear();
    m_entries.clear();
}

// ---- The engine's use of the cache ----

void TlsServerState::setSessions(TlsServerSessions *sessions)
{
    if (sessions == m_sessions)
        return;
    // The new cache is referenced before the old one is released. A null argument just detaches
    // the present cache.
    if (sessions)
        sessions->incRefCount();
    if (m_sessions)
        m_sessions->decRefCount();
    m_sessions = sessions;
}

void TlsProtocol::setServerSessions(TlsServerSessions *sessions)
{
    EngineLock lock(*this);
    m_server.setSessions(sessions);
}

// The returned pointer adds no reference for the caller. It is null when there is no cache and
// none was asked for, or when creating one failed.
TlsServerSessions *TlsProtocol::getServerSessions(bool create)
{
    EngineLock lock(*this);
    if (!m_server.m_sessions && create) {
        // A new cache has no reference yet: the engine's becomes the only one.
        if (TlsServerSessions *made = TlsServerSessions::createNewObject())
            m_server.setSessions(made);
    }
    return m_server.m_sessions;
}

// Builds the text that a session's stored policy must equal: protocol, cipher list, then one line
// for each acceptable CA, so two CAs give four lines if the settings hold no line breaks. Trimming
// and lower case make spelling differences in the cipher list harmless, but a different order
// still prevents resumption.
void TlsProtocol::svrSessionPolicy(_clsTls &settings, StringBuffer &out)
{
    out.clear();
    out.append(settings.m_sslProtocol);
    out.appendChar('\n');
    StringBuffer ciphers;
    ciphers.append(settings.allowedCiphersSb());
    ciphers.trim2();
    ciphers.toLowerCase();
    out.append(ciphers);
    const int n = m_server.m_acceptableCAs.numStrings();
    for (int i = 0; i < n; ++i) {
        StringBuffer name;
        m_server.m_acceptableCAs.getStringUtf8((unsigned)i, name);
        out.appendChar('\n');
        out.append(name);
    }
}

// The id is the SHA-256 of the first certificate in the chain. Once 32 bytes are there they are
// reused, so a change of the chain shows only after m_certId has been cleared.
bool TlsProtocol::svrServerCertId(LogBase &log)
{
    if (m_server.m_certId.getSize() == 32)
        return true;
    m_server.m_certId.clear();
    DataBuffer der;
    SharedCertChain *chain = m_server.m_chain;
    unsigned char digest[32];
    if (!chain || chain->get_NumCerts() == 0 || !chain->getCertBinary(0, der, log) || der.getSize() == 0 ||
        !_vmSha2::calcSha256(der, digest))
        return false;
    return m_server.m_certId.append(digest, 32);
}

// Returns the suite of the session to resume, or null to ask for a full handshake; a null result
// is not an error. m_sessionReused is set last, after everything that can fail.
const TlsCipherSuite *TlsProtocol::svrTryResume(_clsTls &settings, LogBase &log)
{
    TlsServerSessions *cache = m_server.m_sessions;
    // A renegotiation always runs a full handshake.
    if (!cache || m_renegotiating || !m_clientHello || m_clientHello->m_sessionId.getSize() == 0)
        return nullptr;
    const DataBuffer &offered = m_clientHello->m_sessionId;
    TlsServerSession s;
    if (!cache->lookup(offered.getData2(), offered.getSize(), s)) {
        if (log.m_verboseSsl)
            log.LogInfo("The session the client offers is not in the session cache.");
        return nullptr;
    }
    // The same condition by which buildServerHello answers the extension, so the session is
    // compared with what this handshake would negotiate.
    const bool ems = m_clientHello->m_clientSentExtendedMasterSecret && m_minorVersion >= 1;
    StringBuffer policy;
    svrSessionPolicy(settings, policy);
    const TlsCipherSuite *row = TlsCipherSuites::findById(s.m_suiteId);
    // The session was made with this very certificate, so its key fits the suite's key
    // exchange; the key is not loaded again to learn its type.
    const int keyType = !row                                         ? 0
                        : row->m_keyExchange == TlsCodes::kKxEcdheEcdsa ? TlsCodes::kCertEcdsa
                                                                        : TlsCodes::kCertRsa;
    // The order matters: svrServerCertId fills the m_certId that the next test reads, and row is
    // tested before it is dereferenced. When acceptable CAs are set, a session without client
    // certificates is refused, as resuming it would skip the certificate request.
    const bool fits = svrServerCertId(log) && s.fits(m_minorVersion, ems, m_server.m_certId, policy) && row &&
                      m_clientHello->offersCipherSuite(row->m_id) &&
                      TlsServerChoice::suiteFits(*row, *m_clientHello, m_minorVersion, m_switches, keyType) &&
                      (m_server.m_acceptableCAs.numStrings() == 0 || s.m_clientCerts.getSize() != 0);
    if (!fits) {
        log.LogInfo("The cached session does not fit this handshake; running a full handshake.");
        return nullptr;
    }
    // Zero means the type is not known yet; a type already determined is kept.
    if (m_server.m_certKeyType == 0)
        m_server.m_certKeyType = keyType;
    TlsCertificates *certs = nullptr;
    // svrStoreSession saved a whole Certificate message. Its first 4 bytes are the handshake
    // header, type and 3-byte length, and the parser is given just the body.
    if (s.m_clientCerts.getSize() > 4) {
        DataBuffer context;
        LogNull quiet;
        certs = TlsCertificates::parseCertificates(s.m_clientCerts.getData2() + 4, s.m_clientCerts.getSize() - 4,
                                                   false, context, quiet);
        if (!certs)
            return nullptr;
    }
    // The resumed connection takes over the client certificates of the original handshake, or null
    // if there were none, since the client does not send them again.
    hold(m_clientCerts, certs);
    m_masterSecret.secureClear();
    m_masterSecret.setSecure(true);
    if (!m_masterSecret.append(s.m_masterSecret))
        return nullptr;
    m_sessionReused = true;
    if (log.m_verboseSsl)
        log.LogInfo("Resuming the session the client offers.");
    return row;
}

// Repeating the client's id is what tells it that the session is resumed. Without a cache the id
// stays empty, which says that this session cannot be resumed.
bool TlsProtocol::svrSetSessionId(TlsServerHello &sh, LogBase &log)
{
    sh.m_sessionId.clear();
    if (m_sessionReused && m_clientHello)
        return sh.m_sessionId.append(m_clientHello->m_sessionId);
    if (!m_server.m_sessions)
        return true;
    if (!VelmoraRand::randomBytes(TlsServerSessions::kIdSize, sh.m_sessionId)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    return true;
}

// Saves the outcome of a full handshake, so m_masterSecret must already be final. Failing to save
// is no error for the connection; the session simply cannot be resumed.
void TlsProtocol::svrStoreSession(_clsTls &settings, LogBase &log)
{
    TlsServerSessions *cache = m_server.m_sessions;
    if (!m_serverHello)
        return;
    // Recorded ahead of the early return below, so that svrForgetSessions can also find a session
    // that was resumed and not stored again.
    m_server.m_sessionId.clear();
    m_server.m_sessionId.append(m_serverHello->m_sessionId);
    if (!cache || m_sessionReused || m_serverHello->m_sessionId.getSize() == 0)
        return;
    TlsServerSession s;
    s.m_id.append(m_serverHello->m_sessionId);
    s.m_masterSecret.append(m_masterSecret);
    s.m_minor = m_minorVersion;
    s.m_suiteId = m_suite.m_id;
    s.m_compression = m_serverHello->m_compressionMethod;
    s.m_extendedMasterSecret = m_serverHello->m_extendedMasterSecret;
    // If the client's certificates cannot be saved, nothing is stored, because a resumed session
    // would otherwise lose the client's identity.
    if (m_clientCerts && m_clientCerts->getNumCertificates() > 0) {
        DataBuffer noContext;
        if (!m_clientCerts->buildMessage(false, noContext, s.m_clientCerts))
            return;
    }
    if (!svrServerCertId(log))
        return;
    s.m_serverCertId.append(m_server.m_certId);
    svrSessionPolicy(settings, s.m_policy);
    if (cache->store(s) && log.m_verboseSsl)
        log.LogInfo("Stored the session for resumption.");
}

void TlsProtocol::svrForgetSessions()
{
    TlsServerSessions *cache = m_server.m_sessions;
    if (!cache)
        return;
    // The two ids can differ: in a renegotiation the new ServerHello may have its own id while
    // m_sessionId still names the last completed session. Empty or unknown ids are ignored by
    // remove.
    cache->remove(m_server.m_sessionId.getData2(), m_server.m_sessionId.getSize());
    if (m_serverHello)
        cache->remove(m_serverHello->m_sessionId.getData2(), m_serverHello->m_sessionId.getSize());
}

} // namespace velmora
