// HttpConnPool: the kept-alive connections of one client object and the TLS sessions of
// connections it closed, so a later request to the same server reuses an open connection or
// resumes a session.
//
// Matching: a request reuses a pooled connection only when everything that decides where its
// bytes go is the same: the host (case ignored) and port, the TLS flag, and the route (direct,
// CONNECT tunnel or forwarding proxy, with the proxy's and the SOCKS server's address). So an
// https request never rides on a plain connection to the same host and port. An https
// connection is reused only while the object's TLS settings are those it was made under
// (_clsTls::tlsReuseKey: verification, pins, certificate requirement, versions, ciphers, client
// certificate...): otherwise it is closed and a new one made, so a request after turning
// verification on is verified. A saved TLS session is resumed only under the same settings.
//
// Order: least recently used first while the maximum is non-zero; at the maximum a new
// connection evicts the first. A connection idle for more than its limit (90 s; 20 s for the
// cloud storage service's hosts, which drop idle connections early) is replaced; when the
// 32-bit millisecond tick wraps, the idle time restarts.
//
// Ownership: the pool holds one reference to each connection; an exchange holds its own
// (HttpConnRef), so a connection the pool drops while an exchange still reads it is destroyed
// only when that exchange lets go. At most 16 saved TLS sessions, oldest first.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"

namespace velmora {

class HttpConnection;
class HttpControl;
class LogBase;
class ProgressMonitor;
class TlsSessionInfo;
class _clsTls;

class RecentTlsSession : public VelmoraObject {
public:
    RecentTlsSession() : m_session(nullptr) {}
    ~RecentTlsSession() override;
    StringBuffer m_host;
    StringBuffer m_tlsKey;  // the TLS settings of the connection it came from
    TlsSessionInfo *m_session;
};

class HttpConnPool : public VelmoraCritSec, public VelmoraObject {
public:
    static const int kMaxTlsSessions = 16;
    static const unsigned int kIdleLimitMs = 90000;
    static const unsigned int kCloudIdleLimitMs = 20000;

    HttpConnPool();
    ~HttpConnPool() override;

    int getMaxConnections() const { return m_maxConnections; }
    void setMaxConnections(int n) { m_maxConnections = n; }
    int getNumConnections() const { return m_connections.getSize(); }
    HttpConnection *connectionAt(int i) const;
    int getNumTlsSessions() const { return m_tlsSessions.getSize(); }

    // The connection for a request (owned by the pool; null on failure). forceNew: a
    // matching kept connection is dropped and replaced (a redirect being followed).
    HttpConnection *findAddHttpConn(StringBuffer const &host, int port, bool tls, bool forceNew, HttpControl &ctl,
                                    _clsTls &settings, LogBase &log);
    void removeAllHttpConnections(bool quickDisconnect, ProgressMonitor *pm, LogBase &log);
    void removeNonConnected(LogBase &log);
    void closeConnectionForDomain(StringBuffer const &domain, _clsTls &settings, LogBase &log);
    void removeAllTlsSessions(LogBase &log);
    // The oldest saved session of the host made under the TLS settings tlsKey (null: any).
    TlsSessionInfo *grabRecentTlsSession(StringBuffer const &host, LogBase &log, const StringBuffer *tlsKey = nullptr);
    void saveTlsSessionInfo(HttpConnection &conn);
    // Given to every pooled connection (connections made later do not get it from here).
    void put_BandwidthThrottleUp(int n) { forwardBandwidth(true, n); }
    void put_BandwidthThrottleDown(int n) { forwardBandwidth(false, n); }
    void reOrder(int index);
    bool inactiveForTooLong(HttpConnection &conn);
    static void logInvalidHttpConnection(int calledFrom, LogBase &log);

    // The identity a request has for matching (see the file comment).
    static void requestKey(StringBuffer const &host, int port, bool tls, _clsTls &settings, StringBuffer &key,
                           StringBuffer &proxyPart, LogBase &log);

    XString m_sessionLogFilename;

private:
    void forwardBandwidth(bool up, int n);
    // Drops the pool's reference (the connection dies unless an exchange still holds it).
    void dropConnection(int index);
    // Removes null and invalid elements at index; true when index now holds a valid one.
    bool cleanAt(int index, LogBase &log);

    int m_maxConnections;
    ExtPtrArray m_connections;
    ExtPtrArray m_tlsSessions;
    unsigned int m_idleLimitMs;
};

} // namespace velmora
