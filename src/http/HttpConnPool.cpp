// HttpConnPool: handing out, expiring and discarding kept-alive connections; saved TLS
// sessions.
#include "http/HttpConnPool.h"

#include "foundation/LogBase.h"
#include "http/HttpConnection.h"
#include "system/Psdk.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {
// Hosts of the cloud storage service close idle connections after about 20 s.
const char *const kCloudHostFragment = "amazonaws.com";
} // namespace

// Deletes the session only if it is still attached. grabRecentTlsSession sets m_session to null
// before deleting the entry, so a session handed to a caller survives its entry.
RecentTlsSession::~RecentTlsSession()
{
    if (m_session)
        VelmoraObject::deleteObject(m_session);
    m_session = nullptr;
}

// m_tlsSessions owns its entries, so removeAllObjects deletes them. m_connections is not set up
// that way: its elements are counted references and must go through dropConnection.
HttpConnPool::HttpConnPool() : m_maxConnections(10), m_idleLimitMs(kIdleLimitMs)
{
    m_tlsSessions.setOwnsObjects(true);
}

// Gives up the pool's reference to each connection, working from the end of the list. A connection
// that an exchange still holds outlives the pool.
HttpConnPool::~HttpConnPool()
{
    CritSecExitor lock(this);
    while (m_connections.getSize())
        dropConnection(m_connections.getSize() - 1);
    m_tlsSessions.removeAllObjects();
}

HttpConnection *HttpConnPool::connectionAt(int i) const
{
    return static_cast<HttpConnection *>(m_connections.elementAt(i));
}

void HttpConnPool::logInvalidHttpConnection(int calledFrom, LogBase &log)
{
    log.LogError("Invalid HTTP connection object found.");
    log.LogDataLong("calledFrom", calledFrom);
    Psdk::badObjectFound(nullptr);
}

// Takes the element out of the list before releasing it, so the list holds no pointer to a
// connection that this release may destroy. The caller must pass a valid index; a null element is
// harmless because releaseConnRef ignores null.
void HttpConnPool::dropConnection(int index)
{
    HttpConnection *c = static_cast<HttpConnection *>(m_connections.removeAt(index));
    HttpConnection::releaseConnRef(c);
}

// Serves as the loop condition of the scans below. Removing an element shifts the next one into
// the same index, so the loop tests that index again: with [A, null, B], cleanAt(1) removes the
// null and returns true with B at index 1. False means the end of the list was reached.
bool HttpConnPool::cleanAt(int index, LogBase &log)
{
    while (index < m_connections.getSize()) {
        HttpConnection *c = connectionAt(index);
        if (c && c->isValidConn())
            return true;
        if (c)
            logInvalidHttpConnection(100, log);
        // A corrupt element is dropped from the list, never destroyed.
        m_connections.removeAt(index);
    }
    return false;
}

// Builds the text that findAddHttpConn compares. For host "Example.com", port 443, TLS and no
// proxy it is "r", the direct route's number, then "|tls|example.com:443|". A part left out of
// this text cannot keep two requests apart, so any new setting that changes where bytes go belongs
// here.
void HttpConnPool::requestKey(StringBuffer const &host, int port, bool tls, _clsTls &settings, StringBuffer &key,
                              StringBuffer &proxyPart, LogBase &log)
{
    StringBuffer h;
    HttpConnection::normalizeHost(host.getString(), HttpConnection::isIpv6Literal(host.getString()), h);
    int route = HttpConnection::kRouteDirect;
    StringBuffer proxyHost;
    int proxyPort = 0;
    proxyPart.clear();
    // With SOCKS the route stays direct and the HTTP proxy is not looked up, matching the test in
    // openHttpConnection. The SOCKS user is part of the key too, for example "s5|gate:1080|bob",
    // so two users do not share a connection.
    if (settings.get_SocksVersion() == 4 || settings.get_SocksVersion() == 5) {
        StringBuffer socksHost, socksUser;
        settings.getSocksHostnameAnsi(socksHost);
        settings.getSocksUsernameAnsi(socksUser);
        socksHost.toLowerCase();
        proxyPart.append("s");
        proxyPart.append(settings.get_SocksVersion());
        proxyPart.append3("|", socksHost.getString(), ":");
        proxyPart.append(settings.get_SocksPort());
        proxyPart.append2("|", socksUser.getString());
    } else {
        settings.getEffectiveProxy(tls, proxyHost, proxyPort, log);
        // A proxy with port 0 counts as no proxy, again as in openHttpConnection. The two
        // conditions must stay alike, or the key would describe a route the connection does not
        // take.
        if (proxyHost.getSize() && proxyPort != 0) {
            route = HttpConnection::chooseRoute(settings, tls);
            proxyHost.toLowerCase();
            proxyPart.append3("p|", proxyHost.getString(), ":");
            proxyPart.append(proxyPort);
        }
    }
    key.clear();
    key.append("r");
    key.append(route);
    key.append(tls ? "|tls|" : "|tcp|");
    key.append(h);
    key.append(":");
    key.append(port);
    key.append("|");
    key.append(proxyPart);
}

// Tells whether a kept connection has passed its idle limit. A tick of 0 means no activity was
// recorded, and such a connection does not expire. With the 90000 ms limit, an idle time of
// exactly 90000 still passes and 90001 is too long.
bool HttpConnPool::inactiveForTooLong(HttpConnection &conn)
{
    if (conn.m_lastActivityTick == 0)
        return false;
    unsigned int limit = conn.m_poolHost.containsSubstring(kCloudHostFragment) ? kCloudIdleLimitMs : m_idleLimitMs;
    unsigned int now = Psdk::getTickCount();
    if (now <= conn.m_lastActivityTick) {
        // The counter wrapped: the idle time starts again.
        conn.m_lastActivityTick = now;
        return false;
    }
    return now - conn.m_lastActivityTick > limit;
}

// Moves the element to the end, the most recently used place: [A, B, C] with index 0 becomes [B,
// C, A]. The same pointer goes back in, so the reference count does not change. An index out of
// range, or already last, does nothing.
void HttpConnPool::reOrder(int index)
{
    if (m_maxConnections == 0 || index < 0 || index >= m_connections.getSize() - 1)
        return;
    VelmoraObject *o = m_connections.removeAt(index);
    m_connections.appendPtr(o);
}

// Scans for the first connection with the same key and either returns it or drops it and makes a
// new one. The returned pointer carries no reference of its own, so a caller that uses it beyond
// the pool's hold must take one. The connection may not be open yet; openHttpConnection does that.
HttpConnection *HttpConnPool::findAddHttpConn(StringBuffer const &host, int port, bool tls, bool forceNew,
                                              HttpControl &, _clsTls &settings, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findAddHttpConn");
    StringBuffer key, proxyPart, tlsKey;
    requestKey(host, port, tls, settings, key, proxyPart, log);
    // Stays empty for a plain connection, where TLS settings play no part in matching.
    if (tls)
        settings.tlsReuseKey(tlsKey);

    for (int i = 0; cleanAt(i, log); ++i) {
        HttpConnection *c = connectionAt(i);
        if (!c->m_poolKey.equalsIgnoreCase(key))
            continue;
        const bool tlsChanged = tls && !c->m_tlsKey.equals(tlsKey);
        if (tlsChanged)
            log.LogInfo("The TLS settings changed since the kept connection was made: connecting again.");
        if (forceNew || tlsChanged || inactiveForTooLong(*c)) {
            // The exchange that followed a redirect may still hold this one: its own
            // reference keeps it alive until it ends.
            dropConnection(i);
            break;
        }
        // After this call index i no longer refers to c, so the code goes on with the pointer.
        reOrder(i);
        c->m_lastActivityTick = Psdk::getTickCount();
        return c;
    }

    // Evicts the least recently used connection when the list is full. If the loop above has just
    // dropped a match, the count is already one lower: with a maximum of 10 and 10 kept, 9 remain
    // and nothing else is evicted. A maximum of 0 means no limit.
    if (m_maxConnections != 0 && m_connections.getSize() >= m_maxConnections && m_connections.getSize() > 0)
        dropConnection(0);

    HttpConnection *c = new (std::nothrow) HttpConnection();
    if (!c || !c->isValidConn()) {
        logInvalidHttpConnection(1001, log);
        if (c)
            HttpConnection::releaseConnRef(c);
        return nullptr;
    }
    c->m_poolKey.setString(key.getString());
    c->m_tlsKey.setString(tlsKey);
    HttpConnection::normalizeHost(host.getString(), HttpConnection::isIpv6Literal(host.getString()), c->m_poolHost);
    // The new connection starts with one reference, which the list takes over. If the append
    // fails, that reference is released here and the connection is destroyed.
    if (!m_connections.appendPtr(c)) {
        HttpConnection::releaseConnRef(c);
        return nullptr;
    }
    // Done after the append has succeeded, because grabRecentTlsSession removes the session from
    // the saved list and a failed append would lose it. The connection owns the session from here
    // on.
    if (tls) {
        TlsSessionInfo *s = grabRecentTlsSession(c->m_poolHost, log, &tlsKey);
        if (s) {
            if (c->m_savedTlsSession)
                VelmoraObject::deleteObject(c->m_savedTlsSession);
            c->m_savedTlsSession = s;
        }
    }
    c->m_lastActivityTick = Psdk::getTickCount();
    return c;
}

// Moves the session out of the connection into the saved list; the connection's pointer is cleared
// so that its destructor does not delete it as well. A connection without a session is left alone.
void HttpConnPool::saveTlsSessionInfo(HttpConnection &conn)
{
    CritSecExitor lock(this);
    TlsSessionInfo *s = conn.m_savedTlsSession;
    if (!s)
        return;
    conn.m_savedTlsSession = nullptr;
    RecentTlsSession *r = new (std::nothrow) RecentTlsSession();
    if (!r) {
        VelmoraObject::deleteObject(s);
        return;
    }
    // m_poolHost is preferred because closing a connection clears its own host but not this one,
    // and it is the name findAddHttpConn searches by.
    r->m_host.setString(conn.m_poolHost.getSize() ? conn.m_poolHost.getString() : conn.getHostSb().getString());
    r->m_tlsKey.setString(conn.m_tlsKey);
    r->m_session = s;
    if (!m_tlsSessions.appendPtr(r)) {
        VelmoraObject::deleteObject(r);
        return;
    }
    // The oldest entry is at index 0, so saving a 17th session deletes the first.
    while (m_tlsSessions.getSize() > kMaxTlsSessions)
        VelmoraObject::deleteObject(m_tlsSessions.removeAt(0));
}

// Removes the matching entry and passes its session to the caller, who must delete it or store it
// with an owner. One saved session is thus handed out once.
TlsSessionInfo *HttpConnPool::grabRecentTlsSession(StringBuffer const &host, LogBase &, const StringBuffer *tlsKey)
{
    CritSecExitor lock(this);
    for (int i = 0; i < m_tlsSessions.getSize(); ++i) {
        RecentTlsSession *r = static_cast<RecentTlsSession *>(m_tlsSessions.elementAt(i));
        if (!r || !r->m_host.equalsIgnoreCase(host) || (tlsKey && !r->m_tlsKey.equals(*tlsKey)))
            continue;
        m_tlsSessions.removeAt(i);
        TlsSessionInfo *s = r->m_session;
        r->m_session = nullptr;
        VelmoraObject::deleteObject(r);
        return s;
    }
    return nullptr;
}

void HttpConnPool::removeAllTlsSessions(LogBase &)
{
    CritSecExitor lock(this);
    m_tlsSessions.removeAllObjects();
}

// Closes and drops from the front until the list is empty. Each pass removes one element, valid or
// not, so the loop ends.
void HttpConnPool::removeAllHttpConnections(bool quickDisconnect, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "removeAllHttpConnections");
    if (log.m_verboseLogging) {
        log.LogDataBool("quickDisconnect", quickDisconnect);
        log.LogDataLong("numExistingConnections", m_connections.getSize());
    }
    unsigned int start = Psdk::getTickCount();
    while (m_connections.getSize()) {
        HttpConnection *c = connectionAt(0);
        if (c && c->isValidConn()) {
            LogContextExitor cctx(log, "connection");
            if (log.m_verboseLogging) {
                StringBuffer h("[");
                h.append(c->getHostSb());
                h.append("]");
                log.LogDataSb("hostname", h);
                log.LogDataLong("port", c->getPort());
            }
            // Saved before the connection is dropped, since its destructor deletes a session it
            // still holds.
            saveTlsSessionInfo(*c);
            c->quickCloseHttpConnection(pm, log, quickDisconnect);
            dropConnection(0);
        } else {
            if (c)
                logInvalidHttpConnection(100, log);
            m_connections.removeAt(0);
        }
    }
    if (log.m_verboseLogging) {
        unsigned int now = Psdk::getTickCount();
        // The time is left out if the tick counter wrapped during the closing.
        if (now >= start)
            log.LogDataUint32("timeToCloseAllConnections", now - start);
    }
}

void HttpConnPool::removeNonConnected(LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "removeNonConnected");
    // The index advances only past a connection that is kept; after a drop the next one already
    // sits at i.
    for (int i = 0; cleanAt(i, log);) {
        HttpConnection *c = connectionAt(i);
        if (c->isNonConnectedHttp(log)) {
            saveTlsSessionInfo(*c);
            dropConnection(i);
        } else {
            ++i;
        }
    }
}

// Closes at most one connection, the first that matches. Without a proxy the match is on the
// normalized host alone, whatever the port or TLS flag.
void HttpConnPool::closeConnectionForDomain(StringBuffer const &domain, _clsTls &settings, LogBase &log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "closeConnectionForDomain");
    log.LogDataSb("domain", domain);
    StringBuffer proxyHost;
    int proxyPort = 0;
    settings.getEffectiveProxy(false, proxyHost, proxyPort, log);
    StringBuffer proxyPart;
    if (proxyHost.getSize()) {
        proxyHost.toLowerCase();
        proxyPart.append3("p|", proxyHost.getString(), ":");
        proxyPart.append(proxyPort);
    }
    StringBuffer d;
    HttpConnection::normalizeHost(domain.getString(), HttpConnection::isIpv6Literal(domain.getString()), d);
    for (int i = 0; cleanAt(i, log); ++i) {
        HttpConnection *c = connectionAt(i);
        bool match = proxyPart.getSize() ? c->m_poolKey.containsSubstring(proxyPart.getString())
                                         : c->m_poolHost.equalsIgnoreCase(d);
        if (match) {
            c->quickCloseHttpConnection(nullptr, log, false);
            dropConnection(i);
            return;
        }
    }
}

// Invalid elements are skipped but left in the list; the scans that use cleanAt remove them.
void HttpConnPool::forwardBandwidth(bool up, int n)
{
    CritSecExitor lock(this);
    for (int i = 0; i < m_connections.getSize(); ++i) {
        HttpConnection *c = connectionAt(i);
        if (!c || !c->isValidConn())
            continue;
        if (up)
            c->put_BandwidthThrottleUp(n);
        else
            c->put_BandwidthThrottleDown(n);
    }
}

} // namespace velmora
