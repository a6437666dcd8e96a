// The TLS server's session cache for session-id resumption (SSL 3.0 to TLS 1.2, RFC 5246
// sections 7.3 and 7.4.1.2): a bounded, thread-safe table shared by the connections one
// listening object accepts.
//
// A full handshake that completes stores its session under the random 32-byte id the server
// sent in its ServerHello. A later ClientHello that offers a stored id gets the abbreviated
// handshake when the session still fits (see TlsServerSession::fits): same version, the suite
// still offered and usable, the same extended-master-secret use, the same server certificate
// and the same server policy (protocol setting, allowed ciphers, acceptable CA names).
//
// Entries live for a lifetime (300 s by default) and the table holds a bounded number of them
// (1000 by default; the oldest goes first when it is full). A session is removed once its
// connection ends with a fatal alert or a resumption of it fails. Master secrets are wiped when
// an entry is dropped, expired, evicted or replaced, and when the cache goes.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"

namespace velmora {

// One resumable session.
class TlsServerSession {
public:
    TlsServerSession();
    ~TlsServerSession();
    TlsServerSession(const TlsServerSession &src);
    TlsServerSession &operator=(const TlsServerSession &src);

    // Wipes the master secret and empties every field.
    void clear();
    // True when a ClientHello of the given version, extended-master-secret use, server
    // certificate and policy may resume this session.
    bool fits(int minor, bool extendedMasterSecret, const DataBuffer &serverCertId, const StringBuffer &policy) const;

    DataBuffer m_id;              // the session id (1 to 32 bytes)
    DataBuffer m_masterSecret;    // 48 bytes, wiped
    int m_minor;                  // 0 SSL 3.0 ... 3 TLS 1.2
    unsigned int m_suiteId;
    unsigned char m_compression;  // always 0 (null)
    bool m_extendedMasterSecret;
    DataBuffer m_clientCerts;     // the client's Certificate message (empty: none was sent)
    DataBuffer m_serverCertId;    // SHA-256 of the server certificate's DER
    StringBuffer m_policy;        // the server policy the session was made under
    uint64_t m_created;           // cache clock seconds
};

class TlsServerSessions : public RefCountedObject {
public:
    static const unsigned int kDefaultLifetimeSeconds = 300;
    static const unsigned int kDefaultMaxEntries = 1000;
    static const unsigned int kIdSize = 32;

    TlsServerSessions();
    ~TlsServerSessions() override;
    // Null when memory runs out. The caller takes the first reference.
    static TlsServerSessions *createNewObject();

    // Lifetime in seconds (0 keeps nothing); a shorter one applies to stored entries too.
    void setLifetimeSeconds(unsigned int seconds);
    unsigned int getLifetimeSeconds();
    // Bound on the number of entries (0 keeps nothing); a lower bound evicts the oldest now.
    void setMaxEntries(unsigned int n);
    unsigned int getMaxEntries();
    unsigned int numEntries();

    // Stores a copy of the session (an entry of the same id is replaced). False for an id that
    // is empty or longer than 32 bytes, a master secret that is not 48 bytes, or a cache that
    // keeps nothing.
    bool store(const TlsServerSession &session);
    // Copies the live entry of id into out (true); an expired entry is removed and not found.
    bool lookup(const unsigned char *id, unsigned int len, TlsServerSession &out);
    // Removes the entry of id (nothing when there is none).
    void remove(const unsigned char *id, unsigned int len);
    // Removes every entry.
    void clearSessions();

    // Moves this cache's clock forward (for tests of expiry).
    void advanceClock(unsigned int seconds);

private:
    typedef std::list<std::unique_ptr<TlsServerSession>> Entries;

    uint64_t now() const;
    // Drops expired entries (from the oldest on) and then the oldest until at most keep remain.
    void trim(unsigned int keep);
    void eraseEntry(Entries::iterator it);

    Entries m_entries;                                         // oldest first
    std::unordered_map<std::string, Entries::iterator> m_byId;
    unsigned int m_lifetime;
    unsigned int m_maxEntries;
    uint64_t m_clockOffset;

    TlsServerSessions(const TlsServerSessions &) = delete;
    TlsServerSessions &operator=(const TlsServerSessions &) = delete;
};

} // namespace velmora
