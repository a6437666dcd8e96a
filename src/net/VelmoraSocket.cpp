// The raw socket: construction, options, creation and binding, connecting by name or address
// within a time limit, and the address texts and error reports.
#include "net/VelmoraSocket.h"

#include "api/VmSettings.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/HostnameResolve.h"
#include "net/SocketErrors.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "system/Psdk.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

// Shared by all sockets of the process, hence atomic. connectSocket sets it when an IPv4-first
// attempt succeeded after the IPv6-first ones had failed, and later connects then begin with IPv4.
std::atomic<bool> VelmoraSocket::m_discoveredOnlyIpv4{false};

namespace {
// fetch_add gives sockets built at the same time on several threads different ids.
std::atomic<int> g_nextSocketObjectId{1};
}

_vmSockBulkSendBehavior::_vmSockBulkSendBehavior()
    : m_enabled(false), m_bytesSent(0), m_startTick(0), m_rateTick(0), m_wouldBlockCount(0), m_slowStart(false)
{
}

// Matches a fragment anywhere in the name and in any case, so "mybucket.s3.AmazonAWS.com" counts.
// A null host needs no slow start.
bool _vmSockBulkSendBehavior::domainNeedsSlowStart(const char *host)
{
    static const char *const kFragments[] = {"amazonaws.com", "googleapis.com", "blob.core.windows.net",
                                             "dropboxapi.com", "backblazeb2.com", "digitaloceanspaces.com",
                                             "wasabisys.com"};
    if (!host)
        return false;
    StringBuffer h;
    h.append(host);
    for (const char *f : kFragments)
        if (h.containsSubstringNoCase(f))
            return true;
    return false;
}

// ---------------- Construction ----------------

std::atomic<unsigned int> VelmoraSocket::s_handleEpoch(0);

// Starts without a descriptor. The buffer sizes are copied from VmSettings now, so a later change
// of the settings does not reach this object; they take effect once a socket is created.
VelmoraSocket::VelmoraSocket()
    : m_validMarker(kValidMarker), m_sending(false), m_receiving(false), m_closing(false),
      m_sndBufSize((unsigned int)VmSettings::m_socketSendBufSize), m_rcvBufSize((unsigned int)VmSettings::m_socketRecvBufSize),
      m_recvMeter(0), m_sendMeter(1), m_connected(false), m_listening(false), m_finSent(false), m_handle(-1),
      m_family(AF_INET), m_objectId(g_nextSocketObjectId.fetch_add(1)), m_boundIpv6(false), m_perfOn(false), m_accepted(false)
{
    checkStartupWSA();
}

// Takes over an open, connected descriptor: this object now owns it and the destructor ends the
// connection. The buffer sizes are recorded but not applied to the descriptor here.
VelmoraSocket::VelmoraSocket(int handle, int family)
    : m_validMarker(kValidMarker), m_sending(false), m_receiving(false), m_closing(false),
      m_sndBufSize((unsigned int)VmSettings::m_socketSendBufSize), m_rcvBufSize((unsigned int)VmSettings::m_socketRecvBufSize),
      m_recvMeter(0), m_sendMeter(1), m_connected(true), m_listening(false), m_finSent(false), m_handle(handle),
      m_family(family), m_objectId(g_nextSocketObjectId.fetch_add(1)), m_boundIpv6(false), m_perfOn(false), m_accepted(false)
{
    // In this file each change of m_handle after construction is followed by this call as well;
    // keep that when adding a place that sets it.
    noteHandleChange();
}

VelmoraSocket::~VelmoraSocket()
{
    // A socket still open is ended through terminateConnection rather than just closed. The caller
    // has no log to hand in here, so a null log takes the messages.
    if (m_handle >= 0) {
        LogNull nullLog;
        terminateConnection(false, 10, nullptr, nullLog);
    }
    // The marker is cleared after the connection has ended, because methods such as
    // connectSocketInner refuse to work once it no longer matches.
    m_validMarker = 0;
    noteHandleChange();
}

bool VelmoraSocket::checkStartupWSA()
{
    // POSIX sockets need no start-up. A peer that closes while we write must give an error
    // (EPIPE), never SIGPIPE: sends pass MSG_NOSIGNAL.
    return true;
}

// Counts the object with its inline members and, of the heap memory, that of the remote address
// text.
long long VelmoraSocket::memoryUsage() const
{
    return (long long)sizeof(*this) + m_remoteAddr.heapUsage();
}

bool VelmoraSocket::assertSocketExists(LogBase &log)
{
    if (m_handle >= 0)
        return true;
    log.LogError("No socket exists..");
    return false;
}

// Closes at once, with no orderly shutdown. Setting m_handle to -1 makes a second call harmless;
// closing the same number twice could hit a descriptor opened elsewhere in between. The remote
// address is kept for later reports.
void VelmoraSocket::closeHandle()
{
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    noteHandleChange();
    m_connected = false;
    m_listening = false;
}

// ---------------- Options ----------------

void VelmoraSocket::put_sockSndBufSize(unsigned int n, LogBase &log)
{
    // An unchanged size costs no system call.
    if (n == m_sndBufSize)
        return;
    // The size is stored even when there is no socket yet; createSocketOfFamily applies it later.
    // 0 is stored but not applied, which leaves the system's own size in force.
    m_sndBufSize = n;
    if (n != 0)
        checkSetSndBufSize(log);
}

void VelmoraSocket::put_sockRcvBufSize(unsigned int n, LogBase &log)
{
    if (n == m_rcvBufSize)
        return;
    m_rcvBufSize = n;
    if (n != 0)
        checkSetRcvBufSize(log);
}

// Applies the stored size when it lies between 4096 and 8388608 and rounds it down to a multiple
// of 4096: 10000 becomes 8192. A size outside the range, or a missing socket, changes nothing.
void VelmoraSocket::checkSetSndBufSize(LogBase &log)
{
    if (m_handle < 0 || m_sndBufSize < 4096 || m_sndBufSize > 8388608)
        return;
    m_sndBufSize = m_sndBufSize / 4096 * 4096;
    if (log.m_verboseLogging) {
        log.LogInfo("Setting SO_SNDBUF size");
        log.LogDataUint32("sendBufSize", m_sndBufSize);
    }
    int v = (int)m_sndBufSize;
    // The result is not checked: a size the system refuses leaves its previous one in force, and
    // the connection works either way.
    setsockopt(m_handle, SOL_SOCKET, SO_SNDBUF, &v, sizeof v);
}

// The receive side of checkSetSndBufSize, with the same range and rounding.
void VelmoraSocket::checkSetRcvBufSize(LogBase &log)
{
    if (m_handle < 0 || m_rcvBufSize < 4096 || m_rcvBufSize > 8388608)
        return;
    m_rcvBufSize = m_rcvBufSize / 4096 * 4096;
    if (log.m_verboseLogging) {
        log.LogInfo("Setting SO_RCVBUF size");
        log.LogDataUint32("recvBufSize", m_rcvBufSize);
    }
    int v = (int)m_rcvBufSize;
    setsockopt(m_handle, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
}

void VelmoraSocket::checkSetBufSizes(LogBase &log)
{
    checkSetRcvBufSize(log);
    checkSetSndBufSize(log);
}

// Unlike put_sockSndBufSize this clamps a large request instead of storing it as given: 10000000
// becomes 8388608. A request below 4096 is ignored and the old size stays.
void VelmoraSocket::setSoSndBuf(unsigned int n, LogBase &log)
{
    if (m_validMarker != kValidMarker) {
        log.LogError("Internal error: Socket object already deleted.");
        return;
    }
    // The comparison is with the rounded size, so asking for 10000 twice sets 8192 twice, to no
    // ill effect.
    if (n == m_sndBufSize || n < 4096)
        return;
    m_sndBufSize = (n > 8388608 ? 8388608 : n) / 4096 * 4096;
    checkSetSndBufSize(log);
}

// Clamps and rounds like setSoSndBuf, for the receive buffer.
void VelmoraSocket::setSoRcvBuf(unsigned int n, LogBase &log)
{
    if (n == m_rcvBufSize || n < 4096)
        return;
    m_rcvBufSize = (n > 8388608 ? 8388608 : n) / 4096 * 4096;
    checkSetRcvBufSize(log);
}

// With on, small writes leave at once; with off, the system may hold them back to join them while
// earlier data is unacknowledged.
void VelmoraSocket::setNoDelay(bool on, LogBase &log)
{
    if (m_handle < 0)
        return;
    if (log.m_verboseLogging)
        log.LogInfo(on ? "Turning on TCP_NODELAY." : "Turning off TCP_NODELAY.");
    int v = on ? 1 : 0;
    setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

// While on, the system holds back partly filled segments; turning it off sends what is pending. A
// caller that corks must therefore uncork at the end of its message, or the tail is delayed.
void VelmoraSocket::setCork(bool on)
{
    if (m_handle < 0)
        return;
    int v = on ? 1 : 0;
    setsockopt(m_handle, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
}

// The system can leave this mode by itself, so one call does not last for the whole connection;
// repeat it where prompt acknowledgements matter.
void VelmoraSocket::setQuickAck()
{
#ifdef TCP_QUICKACK
    if (m_handle < 0)
        return;
    int v = 1;
    setsockopt(m_handle, IPPROTO_TCP, TCP_QUICKACK, &v, sizeof v);
#endif
}

// True means that there was a socket, not that the system accepted the options.
bool VelmoraSocket::SetKeepAlive(bool on, LogBase &)
{
    if (m_handle < 0)
        return false;
    int v = on ? 1 : 0;
    // The times are set before probing is switched on, so it starts with them. The number of
    // probes stays the system's: with 9, a silent peer is given up after about 119 + 9 * 29 = 380
    // seconds.
    if (on) {
        int idle = 119;  // seconds before the first probe
        int intvl = 29;  // seconds between probes
        setsockopt(m_handle, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        setsockopt(m_handle, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
    }
    setsockopt(m_handle, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v);
    return true;
}

// Sets no option; the result tells only whether there is a socket.
bool VelmoraSocket::SetExclusiveAddr(bool, LogBase &)
{
    return m_handle >= 0;
}

// Matters for a bind that follows, so call it after the socket is created and before it is bound.
void VelmoraSocket::put_SoReuseAddr(bool on)
{
    if (m_handle < 0)
        return;
    int v = on ? 1 : 0;
    setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v);
}

void VelmoraSocket::setNonBlocking()
{
    if (m_handle < 0)
        return;
    // The current flags are read first so that O_NONBLOCK is added to them; writing it alone would
    // drop the others. If they cannot be read, nothing is changed.
    int fl = fcntl(m_handle, F_GETFL, 0);
    if (fl >= 0)
        fcntl(m_handle, F_SETFL, fl | O_NONBLOCK);
}

void VelmoraSocket::logSocketOptions(LogBase &log)
{
    if (m_handle < 0)
        return;
    LogContextExitor ctx(log, "socketOptions");
    struct Opt {
        int level;
        int name;
        const char *text;
    };
    const Opt opts[] = {{SOL_SOCKET, SO_SNDBUF, "SO_SNDBUF"},
                        {SOL_SOCKET, SO_RCVBUF, "SO_RCVBUF"},
                        {IPPROTO_TCP, TCP_NODELAY, "TCP_NODELAY"},
                        {SOL_SOCKET, SO_KEEPALIVE, "SO_KEEPALIVE"}};
    // Logs what the system reports, which may differ from what was asked for: Linux doubles buffer
    // sizes, so 8192 set reads back as 16384. An option that cannot be read is left out.
    for (const Opt &o : opts) {
        int v = 0;
        socklen_t len = sizeof v;
        if (getsockopt(m_handle, o.level, o.name, &v, &len) == 0)
            log.LogDataLong(o.text, v);
    }
}

// ---------------- Creation and binding ----------------

bool VelmoraSocket::bindClientAddress(_clsTcp &tcp, int family, const char *logName, LogBase &log)
{
    // With neither a local address nor a port configured there is nothing to bind, and the system
    // picks both at connect time. A port alone binds on all local addresses.
    if (tcp.m_clientIpAddress.getSize() == 0 && tcp.m_clientPort == 0)
        return true;
    log.LogDataSb(logName, tcp.m_clientIpAddress);
    if (tcp.m_clientPort != 0)
        log.LogDataUint32("bindPort", tcp.m_clientPort);
    bool inUse = false;
    unsigned short port = (unsigned short)(tcp.m_clientPort & 0xFFFF);
    bool ok = family == AF_INET6 ? bind_ipv6(port, tcp.m_clientIpAddress.getString(), inUse, log)
                                 : bind_ipv4(port, tcp.m_clientIpAddress.getString(), inUse, log);
    if (!ok) {
        log.LogError("Failed to bind to local IP address");
        // The unbound socket is not kept: connecting with it would leave from an address the
        // application did not choose.
        closeHandle();
        return false;
    }
    return true;
}

// The order matters: the old socket is closed, the new one made, its buffers sized, and only then
// is it bound. On false no usable descriptor is left in m_handle.
bool VelmoraSocket::createSocketOfFamily(int family, _clsTcp &tcp, LogBase &log, bool bind, const char *ctxName)
{
    LogContextExitor ctx(log, ctxName, log.m_verboseLogging);
    // m_handle is overwritten below, so a descriptor still held would be lost without this.
    ensureSocketClosed();
    if (family == AF_INET6)
        log.LogInfo("Creating IPv6 socket...");
    // SOCK_CLOEXEC keeps the connection from being inherited by a program the process starts.
    m_handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    noteHandleChange();
    if (m_handle < 0 && errno == EINVAL) {
        log.LogInfo("Retry with IPPROTO_TCP explicitly specified...");
        m_handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        noteHandleChange();
    }
    m_family = family;
    // Saved before the log calls below can change errno; createFailReason reads it later. It is 0
    // when the socket was made, also if the bind then fails.
    m_createErrno = m_handle < 0 ? errno : 0;
    if (m_handle < 0) {
        reportSocketError2(SocketErrors::lastError(), nullptr, log);
        log.LogError(family == AF_INET6 ? "Failed to create TCP socket (AF_INET6 / SOCK_STREAM)"
                                        : "Failed to create TCP socket (AF_INET / SOCK_STREAM)");
        return false;
    }
    // The sizes are set before the connect because the receive window scale is agreed in the
    // handshake; a larger buffer set later may not be used fully.
    if (!tcp.m_sndBufSystemDefault)
        checkSetSndBufSize(log);
    if (!tcp.m_rcvBufSystemDefault)
        checkSetRcvBufSize(log);
    if (bind)
        return bindClientAddress(tcp, family, family == AF_INET6 ? "bindIpAddr2" : "bindIpAddr1", log);
    return true;
}

bool VelmoraSocket::createSocket_ipv4(_clsTcp &tcp, LogBase &log, bool bind)
{
    return createSocketOfFamily(AF_INET, tcp, log, bind, "createSocket_ipv4");
}

bool VelmoraSocket::createSocket_ipv6(_clsTcp &tcp, LogBase &log, bool bind)
{
    return createSocketOfFamily(AF_INET6, tcp, log, bind, "createSocket_ipv6");
}

// Makes the socket from a resolver entry, so the entry decides the family, type and protocol.
bool VelmoraSocket::createSocket_ipv6_or_ipv4(_clsTcp &tcp, const struct addrinfo *ai, LogBase &log, bool bind)
{
    LogContextExitor ctx(log, "createSocket", log.m_verboseLogging);
    if (!ai) {
        log.LogError("NULL pointer passed to createSocket_ipv6");
        return false;
    }
    ensureSocketClosed();
    m_handle = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    noteHandleChange();
    // If the entry's own type and protocol are refused, a plain TCP socket of its family is tried.
    // When that fails too, it is the errno of this second try that gets recorded.
    if (m_handle < 0)
        m_handle = ::socket(ai->ai_family == AF_INET6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    noteHandleChange();
    m_family = ai->ai_family;
    m_createErrno = m_handle < 0 ? errno : 0;
    if (m_handle < 0) {
        log.LogDataLong("ai_family", ai->ai_family);
        log.LogDataLong("ai_socktype", ai->ai_socktype);
        log.LogDataLong("ai_protocol", ai->ai_protocol);
        reportSocketError(nullptr, log);
        return false;
    }
    if (!tcp.m_sndBufSystemDefault)
        checkSetSndBufSize(log);
    if (!tcp.m_rcvBufSystemDefault)
        checkSetRcvBufSize(log);
    // Keep-alive is turned on here; createSocketOfFamily does not do it.
    SetKeepAlive(true, log);
    if (bind)
        return bindClientAddress(tcp, m_family, "bindIpAddr3", log);
    return true;
}

// The common end of both bind methods. addressInUse becomes true only for an address already in
// use, so that a caller can tell that case from other failures.
bool VelmoraSocket::bindSysCall2(const void *address, unsigned int length, bool &addressInUse, LogBase &log)
{
    addressInUse = false;
    if (!address || length == 0) {
        log.LogError("Invalid name passed to bindSysCall.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataHex("bindSockAddr", (const unsigned char *)address, length);
    if (::bind(m_handle, (const struct sockaddr *)address, (socklen_t)length) != 0) {
        // Read before any logging, which could overwrite errno.
        int code = SocketErrors::lastError();
        if (code == VMSOCK_EADDRINUSE)
            addressInUse = true;
        if (code == VMSOCK_EACCES)
            log.LogError("It may be that another process on this same computer is already listening on the same port.");
        reportSocketError2(code, nullptr, log);
        log.LogError("Socket bind failed.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Socket bind successful.");
    return true;
}

bool VelmoraSocket::bind_ipv4(unsigned short port, const char *address, bool &addressInUse, LogBase &log)
{
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // No address means all local IPv4 interfaces. Both branches give network byte order, as the
    // structure requires.
    sa.sin_addr.s_addr = (address && *address) ? inet_addr(address) : htonl(INADDR_ANY);
    if (!bindSysCall2(&sa, sizeof sa, addressInUse, log))
        return false;
    // Records the family of the last bind that worked; a failed one leaves it alone.
    m_boundIpv6 = false;
    return true;
}

bool VelmoraSocket::bind_ipv6(unsigned short port, const char *address, bool &addressInUse, LogBase &log)
{
    addressInUse = false;
    struct sockaddr_in6 sa;
    memset(&sa, 0, sizeof sa);
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    if (address && *address) {
        // Text that is not an IPv6 address ends here, before any bind, instead of falling back to
        // all interfaces.
        if (!inet_pton6(address, sa.sin6_addr.s6_addr)) {
            log.LogError("Invalid IPv6 address");
            log.LogData("ipv6Addr", address);
            return false;
        }
    } else {
        sa.sin6_addr = in6addr_any;
    }
    if (!bindSysCall2(&sa, sizeof sa, addressInUse, log))
        return false;
    m_boundIpv6 = true;
    return true;
}

// For callers that do not need to know whether the address was taken: that flag is dropped and the
// reason is only logged.
bool VelmoraSocket::bindToPort2(bool ipv6, unsigned short port, const char *address, LogBase &log)
{
    bool inUse = false;
    return ipv6 ? bind_ipv6(port, address, inUse, log) : bind_ipv4(port, address, inUse, log);
}

// ---------------- Connecting ----------------

bool VelmoraSocket::normalizeConnectHostname(StringBuffer &host, SocketParams &params, LogBase &log)
{
    host.trim2();
    host.replaceFirstOccurance("ftp://", "", false);
    host.replaceFirstOccurance("http://", "", false);
    host.replaceFirstOccurance("https://", "", false);
    // Slashes are deleted, not cut at, so the text must hold no path: "h/x" would become "hx".
    host.removeCharOccurances('/');
    host.trim2();
    // A bracketed IPv6 address as written in URLs, "[::1]", becomes "::1", the form the address
    // parsers take.
    if (host.containsChar(':') && !host.containsChar('.') && host.beginsWith("[")) {
        host.removeCharOccurances('[');
        host.removeCharOccurances(']');
    }
    if (host.equalsIgnoreCase("localhost")) {
        host.clear();
        host.append("127.0.0.1");
    }
    if (host.getSize() == 0) {
        // Reason 1 also tells connectSocket not to try again, as another attempt would meet the
        // same empty name.
        params.m_connectFailReason = 1;
        log.LogError("Cannot connect, hostname is zero length");
        return false;
    }
    return true;
}

bool VelmoraSocket::connectSocket(StringBuffer &hostIn, int port, _clsTcp &tcp, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "connectSocket");
    if (log.m_verboseLogging) {
        log.LogDataSb("domainOrIpAddress", hostIn);
        log.LogDataLong("port", port);
        log.LogDataLong("connectTimeoutMs", tcp.m_connectTimeoutMs);
    }
    params.m_connectFailReason = 0;
    if (params.m_pm) {
        StringBuffer hp;
        hp.append(hostIn);
        hp.appendChar(':');
        hp.append(port);
        params.m_pm->progressInfo("SocketConnect", hp.getString());
    }
    bool ok = false;
    StringBuffer trimmed;
    trimmed.append(hostIn);
    trimmed.trim2();
    if (trimmed.equalsIgnoreCase("localhost")) {
        ok = connectLocalhost(port, tcp, params, log);
    } else if (trimmed.equals("127.0.0.1")) {
        ok = connectSocket2_ipv4(hostIn, port, tcp, params, log);
    } else {
        bool cacheHit = false;
        ok = false;
        bool tried = false;
        if (m_discoveredOnlyIpv4.load() && tcp.m_preferIpv6) {
            // The preference is switched off for one attempt by changing the caller's settings
            // object, so it must be put back right after, whatever the result.
            tcp.m_preferIpv6 = false;
            ok = connectSocket2_ipv6(hostIn, port, tcp, true, 0, cacheHit, params, log);
            tcp.m_preferIpv6 = true;
            tried = true;
        }
        (void)tried;
        // The regular attempt, also made when the IPv4-first one failed. An empty host name or an
        // abort is final and skips it.
        if (!ok && params.m_connectFailReason != 1 && !params.m_aborted) {
            ok = connectSocket2_ipv6(hostIn, port, tcp, true, 0, cacheHit, params, log);
            // Outcomes that another attempt would not improve: success, a used-up time limit, an
            // abort or an empty name.
            bool stop = ok || params.m_timedOut || params.m_aborted || params.m_connectFailReason == 1;
            if (!stop && cacheHit) {
                // The address came from the cache and may be out of date, so the name is looked up
                // afresh before giving up.
                ok = connectSocket2_ipv6(hostIn, port, tcp, false, 0, cacheHit, params, log);
                // After the fresh lookup failed too, only an IPv6 preference with time not run out
                // leaves something to try: the IPv4-first attempt below.
                if (!ok && !(tcp.m_preferIpv6 && !params.m_timedOut))
                    stop = true;
                if (ok)
                    stop = true;
            } else if (!stop && !tcp.m_preferIpv6) {
                // Without the preference IPv4 was already looked for first, so there is no other
                // order to try.
                stop = true;
            }
            if (!stop) {
                tcp.m_preferIpv6 = false;
                // Example: IPv6 is preferred, the host has both kinds of address and its IPv6
                // route is dead. The first attempt fails with reason 7, this one takes the IPv4
                // address, and its success makes later connects begin with IPv4.
                ok = connectSocket2_ipv6(hostIn, port, tcp, false, 0, cacheHit, params, log);
                tcp.m_preferIpv6 = true;
                if (ok)
                    m_discoveredOnlyIpv4.store(true);
            }
        }
    }
    if (!ok) {
        if (params.m_connectFailReason != 0)
            logConnectFailReason(params.m_connectFailReason, log);
        return false;
    }
    // Connecting can call back into the application through the progress monitor, so the marker is
    // looked at again before the object is changed.
    if (m_validMarker != kValidMarker)
        return false;
    m_finSent = false;
    if (params.m_pm) {
        StringBuffer hp;
        hp.append(hostIn);
        hp.appendChar(':');
        hp.append(port);
        params.m_pm->progressInfo("SocketConnected", hp.getString());
    }
    return true;
}

bool VelmoraSocket::connectLocalhost(int port, _clsTcp &tcp, SocketParams &params, LogBase &log)
{
    // The system may map localhost to either loopback or to both: try both, as curl does.
    const char *order[2] = {"127.0.0.1", "::1"};
    if (tcp.m_preferIpv6) {
        order[0] = "::1";
        order[1] = "127.0.0.1";
    }
    bool ok = false;
    unsigned int firstReason = 0;
    for (int i = 0; i < 2 && !ok; ++i) {
        // A second loopback is tried only after a plain failure; a time-out or an abort ends the
        // connect.
        if (i == 1) {
            if (params.m_timedOut || params.m_aborted)
                break;
            // Kept because the next attempt overwrites the reason in params.
            firstReason = params.m_connectFailReason;
            log.LogInfo("Trying the other loopback address for localhost...");
        }
        StringBuffer addr;
        addr.append(order[i]);
        bool cacheHit = false;
        // The IPv6 literal goes through the general path with the cache off: it is an address
        // already and needs no lookup.
        ok = addr.containsChar(':') ? connectSocket2_ipv6(addr, port, tcp, false, 0, cacheHit, params, log)
                                    : connectSocket2_ipv4(addr, port, tcp, params, log);
    }
    // A system without the second family (its socket cannot be made: internal error) keeps the
    // reason of the first attempt, e.g. 7 when nothing listens on 127.0.0.1.
    if (!ok && firstReason != 0 && params.m_connectFailReason == 5)
        params.m_connectFailReason = firstReason;
    return ok;
}

// Connects over either family: it resolves the host, picks one address by the preference, creates
// a socket for it and connects. The other addresses of the list are not tried here; connectSocket
// makes a further attempt by calling again with other settings.
bool VelmoraSocket::connectSocket2_ipv6(StringBuffer &hostIn, int port, _clsTcp &tcp, bool useDnsCache, int hintsKind,
                                        bool &cacheHit, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "connect_ipv6_or_ipv4");
    cacheHit = false;
    params.initFlags();
    m_remoteAddr.clear();
    StringBuffer host;
    host.append(hostIn);
    if (!normalizeConnectHostname(host, params, log)) {
        log.LogError("Failed to normalize hostname.");
        params.m_connectFailed = true;
        return false;
    }
    if (useDnsCache) {
        StringBuffer cached;
        if (HostnameResolve::dnsCacheLookup(host, cached)) {
            cacheHit = true;
            // The cached text is an address, so it takes the numeric branch below and no lookup is
            // made. cacheHit lets connectSocket retry without the cache if the address fails.
            host.clear();
            host.append(cached);
        }
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as a number, so no service name has to be looked up.
    hints.ai_flags = AI_NUMERICSERV;
    if (hintsKind == 1)
        hints.ai_flags |= AI_ALL | AI_V4MAPPED;
    else if (hintsKind == 2) {
        hints.ai_flags |= AI_V4MAPPED;
        hints.ai_family = AF_INET6;
    }
    unsigned char tmp[16];
    struct addrinfo *list = nullptr;
    // The parsed bytes in tmp are not used; the two tests only decide between the numeric branch
    // and a lookup.
    bool numeric4 = inet_pton4(host.getString(), tmp);
    bool numeric6 = !numeric4 && inet_pton6(host.getString(), tmp);
    if (numeric4 || numeric6) {
        if (log.m_verboseLogging) {
            log.LogInfo(numeric4 ? "This is an IPV4 numeric address." : "This is an IPV6 numeric address.");
            log.LogInfo("Domain to IP address resolution not needed.");
        }
        // The list is still built by getAddressInfo, so both branches end with the same kind of
        // list, but this flag keeps a numeric host from being sent to a name server.
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = numeric4 ? AF_INET : AF_INET6;
        if (!getAddressInfo(host.getString(), port, &hints, log, &list)) {
            log.LogError("getAddressInfo failed.");
            params.m_connectFailReason = 2;
            params.m_connectFailed = true;
            return false;
        }
    } else {
        if (log.m_verboseLogging)
            log.LogInfo("Multi-threaded domain to IP address resolution");
        HostnameResolveIpv6 *r = new (std::nothrow) HostnameResolveIpv6();
        if (!r) {
            params.m_connectFailReason = 5;
            params.m_connectFailed = true;
            return false;
        }
        // The resolver is reference counted: this reference keeps it alive through the lookup and
        // is given back after the list is taken.
        r->incRefCount();
        bool aborted = false, timedOut = false;
        // The lookup is bounded by the connect limit, like the connect itself.
        unsigned int limit = tcp.m_connectTimeoutMs > 0 ? (unsigned int)tcp.m_connectTimeoutMs : kNoLimitWrite;
        bool ok = r->resolveHostname6(host, port, limit, log, params.m_pm, hints.ai_family, hints.ai_flags,
                                      hints.ai_protocol, hints.ai_socktype, aborted, timedOut);
        if (ok)
            list = r->takeList();
        r->decRefCount();
        if (!ok) {
            params.m_connectFailed = true;
            params.m_aborted = aborted;
            params.m_timedOut = timedOut;
            // An abort is looked at first: 4 for an abort, 3 for a time-out of the lookup, 2 for a
            // name that could not be resolved.
            params.m_connectFailReason = aborted ? 4 : (timedOut ? 3 : 2);
            log.LogError("Domain to IP address resolution failed.");
            return false;
        }
    }
    if (!list) {
        log.LogError("No address info result list.");
        params.m_connectFailReason = 2;
        params.m_connectFailed = true;
        return false;
    }
    const struct addrinfo *ai = nullptr;
    if (tcp.m_preferIpv6) {
        if (log.m_verboseLogging)
            log.LogInfo("The application prefers IPv6 over IPv4. Looking for IPv6 addresses first...");
        ai = findIpAddrInfo(list, AF_INET6, log);
        // The preference is no demand: a host with only IPv4 addresses is still reached.
        if (!ai)
            ai = findIpAddrInfo(list, AF_INET, log);
    } else {
        ai = findIpAddrInfo(list, AF_INET, log);
        if (!ai) {
            if (log.m_verboseLogging)
                log.LogInfo("No IPv4 address found, checking for IPv6...");
            ai = findIpAddrInfo(list, AF_INET6, log);
        }
    }
    if (!ai) {
        log.LogError("No IPv4 or IPv6 addresses found.");
        params.m_connectFailReason = 2;
        params.m_connectFailed = true;
        freeaddrinfo(list);
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo(ai->ai_family == AF_INET6 ? "connecting to IPV6 address..." : "connecting to IPV4 address...");
    // The address bytes sit at different places in the two socket address structures, so the
    // family must choose the cast.
    const void *addrBytes = ai->ai_family == AF_INET6 ? (const void *)&((const struct sockaddr_in6 *)ai->ai_addr)->sin6_addr
                                                      : (const void *)&((const struct sockaddr_in *)ai->ai_addr)->sin_addr;
    vm_inet_ntop(ai->ai_family, addrBytes, m_remoteAddr);
    if (log.m_verboseLogging)
        log.LogDataSb("ipAddress", m_remoteAddr);
    // Stored before the connect is tried, so a cached address is not proof that the host can be
    // reached. The key is the normalized name, the same form the lookup above uses.
    DnsCache::dnsCacheInsert(host, m_remoteAddr);
    bool ok = false;
    if (!createSocket_ipv6_or_ipv4(tcp, ai, log, true) || m_handle < 0) {
        // A failed bind ends here too; m_createErrno is then 0 and the reason becomes 5.
        params.m_connectFailReason = createFailReason();
        params.m_connectFailed = true;
        log.LogError("Failed to create socket for connecting.");
    } else {
        ok = connectSocketInner(tcp, ai->ai_addr, (unsigned int)ai->ai_addrlen, params, log);
    }
    // Freed only now, since ai and the address handed to connectSocketInner point into the list.
    freeaddrinfo(list);
    return ok;
}

bool VelmoraSocket::connectSocket2_ipv4(StringBuffer &hostIn, int port, _clsTcp &tcp, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "connect_ipv4");
    if (log.m_verboseLogging) {
        log.LogDataSb("hostname", hostIn);
        log.LogDataLong("port", port);
        log.LogDataLong("connectTimeoutMs", tcp.m_connectTimeoutMs);
    }
    params.initFlags();
    m_remoteAddr.clear();
    StringBuffer host;
    host.append(hostIn);
    if (!normalizeConnectHostname(host, params, log)) {
        params.m_connectFailed = true;
        return false;
    }
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)port);
    unsigned char b[4];
    if (inet_pton4(host.getString(), b)) {
        memcpy(&sa.sin_addr, b, 4);
        m_remoteAddr.append(host);
    } else {
        StringBuffer addr;
        unsigned int ipv4 = 0;
        bool aborted = false, timedOut = false;
        unsigned int limit = tcp.m_connectTimeoutMs > 0 ? (unsigned int)tcp.m_connectTimeoutMs : kNoLimitWrite;
        bool ok = domainLookup_ipv4(host, limit, log, params.m_pm, addr, ipv4, aborted, timedOut);
        params.m_aborted = aborted;
        params.m_timedOut = timedOut;
        m_remoteAddr.append(addr);
        // A lookup that claims success but brings no address is treated as a failed one; otherwise
        // the connect would go to 0.0.0.0.
        if (!ok || addr.getSize() == 0 || ipv4 == 0) {
            params.m_connectFailed = true;
            log.LogError("Cannot get host by name..");
            log.LogDataSb("hostname", host);
            params.m_connectFailReason = aborted ? 4 : (timedOut ? 3 : 2);
            return false;
        }
        // Copied without conversion, so domainLookup_ipv4 has to deliver it in network byte order.
        sa.sin_addr.s_addr = ipv4;
        if (log.m_verboseLogging)
            log.LogDataSb("connectToIpAddress", addr);
    }
    if (!createSocket_ipv4(tcp, log, true) || m_handle < 0) {
        params.m_connectFailReason = createFailReason();
        params.m_connectFailed = true;
        log.LogError("Cannot connect, invalid socket");
        return false;
    }
    return connectSocketInner(tcp, &sa, sizeof sa, params, log);
}

// Starts the connect without blocking and waits for it in a way that heeds the time limit and an
// abort. After a failed connect the descriptor is closed, so an attempt that follows must create a
// new socket. The socket stays non-blocking after success.
bool VelmoraSocket::connectSocketInner(_clsTcp &tcp, const void *address, unsigned int length, SocketParams &params,
                                       LogBase &log)
{
    LogContextExitor ctx(log, "connect", log.m_verboseLogging);
    if (m_validMarker != kValidMarker)
        return false;
    if (m_handle < 0) {
        params.m_connectFailReason = 5;
        params.m_connectFailed = true;
        log.LogError("Cannot connect, invalid socket");
        return false;
    }
    // Without this, connect itself would block for as long as the system likes, past the limit and
    // deaf to an abort.
    setNonBlocking();
    int rc = ::connect(m_handle, (const struct sockaddr *)address, (socklen_t)length);
    if (rc != 0) {
        int code = SocketErrors::lastError();
        // A connect under way is expected as this code; any other is a final refusal. A connect
        // that completes at once returns 0 and skips the waiting.
        if (code != VMSOCK_EWOULDBLOCK) {
            params.m_connectFailReason = 7;
            params.m_connectFailed = true;
            reportSocketError2(code, &params, log);
            closeHandle();
            return false;
        }
        unsigned int limit = tcp.m_connectTimeoutMs > 0 ? (unsigned int)tcp.m_connectTimeoutMs : kNoLimitWrite;
        if (log.m_verboseLogging) {
            log.LogInfo("Waiting for the connect to complete...");
            log.LogDataUint32("connectTimeoutMs", limit);
        }
        if (!waitWriteableMsHB(limit, false, true, params, log)) {
            // Abort comes before time-out, and what is neither counts as rejected: 4, 6 or 7.
            // Reason 6 is the connect running out of time, where 3 is the lookup.
            params.m_connectFailReason = params.m_aborted ? 4 : (params.m_timedOut ? 6 : 7);
            params.m_connectFailed = true;
            params.logSocketResults("failedWaitToConnect", log);
            // The platform's own reason for a refused or unreachable peer.
            int soErr = 0;
            socklen_t len = sizeof soErr;
            // Asked before closeHandle, as the socket holds the answer. After a plain time-out it
            // is usually 0 and nothing more is reported.
            if (getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr != 0)
                reportSocketError2(SocketErrors::fromErrno(soErr), &params, log);
            closeHandle();
            return false;
        }
        int soErr = 0;
        socklen_t len = sizeof soErr;
        // A socket that became writable does not prove a connection: a refused connect can end the
        // wait as well. SO_ERROR holds the real outcome.
        if (getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) {
            // Without the socket's own verdict the connect cannot be called a success.
            log.LogError("Failed to get SO_ERROR on socket.");
            reportSocketError(&params, log);
            params.m_connectFailReason = 7;
            params.m_connectFailed = true;
            params.m_fatalError = true;
            closeHandle();
            return false;
        }
        if (soErr != 0) {
            log.LogError("getsockopt indicates an error.");
            reportSocketError2(SocketErrors::fromErrno(soErr), &params, log);
            params.m_connectFailReason = 7;
            params.m_connectFailed = true;
            closeHandle();
            return false;
        }
    }
    // Reached both by an immediate connect and by one that was waited for. m_accepted goes false
    // because this side opened the connection.
    m_connected = true;
    m_accepted = false;
    m_finSent = false;
    if (log.m_verboseLogging) {
        StringBuffer ip;
        int p = 0;
        if (GetSockName2(ip, p, log)) {
            log.LogDataSb("myIP", ip);
            log.LogDataLong("myPort", p);
        }
    }
    // Both meters start afresh, so the rates of an earlier connection of this object do not mix
    // with the new one.
    m_recvMeter.resetPerformanceMon(log);
    m_sendMeter.resetPerformanceMon(log);
    if (log.m_verboseLogging)
        log.LogInfo("socket connect successful.");
    return true;
}

// Returns an entry inside the list, not a copy, so it is valid only until the list is freed; null
// when the family has no fitting entry.
const struct addrinfo *VelmoraSocket::findIpAddrInfo(const struct addrinfo *list, int family, LogBase &log)
{
    if (!list) {
        log.LogError("addrInfo is null");
        return nullptr;
    }
    // The passes go from strict to loose, each over the whole list: an exact stream and TCP entry
    // further down wins over an earlier one that leaves its type at 0. Within a pass the
    // resolver's order holds.
    for (int pass = 1; pass <= 4; ++pass) {
        for (const struct addrinfo *ai = list; ai; ai = ai->ai_next) {
            if (ai->ai_family != family)
                continue;
            bool streamOnly = ai->ai_socktype == SOCK_STREAM;
            bool streamOrZero = streamOnly || ai->ai_socktype == 0;
            bool tcp = ai->ai_protocol == IPPROTO_TCP;
            bool match = (pass == 1 && streamOnly && tcp) || (pass == 2 && streamOrZero && tcp) ||
                         (pass == 3 && streamOnly) || (pass == 4 && streamOrZero);
            if (match)
                return ai;
        }
    }
    return nullptr;
}

// ---------------- Errors ----------------

void VelmoraSocket::reportSocketError2(int code, SocketParams *params, LogBase &log)
{
    SocketErrors::report(code, params, log);
}

// Fetches the last error itself and returns it, so it must be called right after the failed call;
// reportSocketError2 is for a code already saved.
int VelmoraSocket::reportSocketError(SocketParams *params, LogBase &log)
{
    int code = SocketErrors::lastError();
    SocketErrors::report(code, params, log);
    return code;
}

int VelmoraSocket::getLastSockErr()
{
    return SocketErrors::lastError();
}

void VelmoraSocket::logSocketError(LogBase &log)
{
    // Taken before the log call, which could change errno, because the test below needs it.
    int code = SocketErrors::lastError();
    log.LogLastErrorOS();
    // A connection the peer has reset is of no further use, so the descriptor is closed here;
    // callers must expect m_handle to be -1 afterwards.
    if (code == VMSOCK_ECONNRESET)
        closeHandle();
}

bool VelmoraSocket::recvWouldBlock(int code)
{
    return code == VMSOCK_EWOULDBLOCK;
}

unsigned int VelmoraSocket::createFailReason() const
{
    // EMFILE is the process's limit on open descriptors and ENFILE the system's. They get their
    // own reason, 9, since closing sockets or raising the limit helps; other causes are 5.
    return m_createErrno == EMFILE || m_createErrno == ENFILE ? 9 : 5;
}

// Turns the reason number into log text. Reasons 1 to 7 and 9 are set by the connect methods
// above; a number without a case is logged as it is, so a new reason still shows up.
void VelmoraSocket::logConnectFailReason(unsigned int reason, LogBase &log)
{
    switch (reason) {
    case 1: log.LogData("ConnectFailReason", "Empty hostname"); break;
    case 2: log.LogData("ConnectFailReason", "DNS lookup failed"); break;
    case 3: log.LogData("ConnectFailReason", "DNS timeout"); break;
    case 4: log.LogData("ConnectFailReason", "App aborted in event callback"); break;
    case 5: log.LogData("ConnectFailReason", "Internal error"); break;
    case 6:
        log.LogData("ConnectFailReason", "Timeout");
        log.LogError("A few possible causes for a connection timeout are:");
        log.LogError("- The remote host is not reachable (perhaps a firewall is blocking the connection on the remote end).");
        log.LogError("- Your ISP is blocking the outbound connection (this is common for SMTP port 25).");
        log.LogError("- If your timeout is too short, then maybe the server is just too slow to accept the connection.");
        break;
    case 7:
        log.LogData("ConnectFailReason", "Connection rejected");
        log.LogError("A few possible causes for a connection being rejected are:");
        log.LogError("- A firewall (software or hardware), such as Windows Firewall, is blocking the connection .");
        log.LogError("- Nothing is listening at the remote host:port");
        break;
    case 9: log.LogData("ConnectFailReason", "No socket descriptor left"); break;
    case 104: log.LogData("ConnectFailReason", "No server certificate"); break;
    case 106: log.LogData("ConnectFailReason", "Server certificate validation failed"); break;
    case 108: log.LogData("ConnectFailReason", "App-defined server certificate requirements failure"); break;
    default: log.LogDataUint32("ConnectFailReason", reason); break;
    }
}

} // namespace velmora
