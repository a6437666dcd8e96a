// The TLS transport endpoint: raw socket or tunnel, use counting and retirement.
#include "tls/TlsEndpoint.h"

#include "foundation/XString.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// 501 checks with 20 ms between them make a reset wait about ten seconds for running uses before
// it goes ahead.
const int kResetWaitStepMs = 20;
const int kResetWaitChecks = 501;
// Tunnel reads ask for this much whatever the caller needs; recvFromTunnel keeps the surplus in
// m_leftover.
const unsigned int kTunnelReadSize = 4096;

} // namespace

TlsEndpoint::TlsEndpoint() : m_tunnel(nullptr), m_sock(nullptr), m_perfOn(false), m_resetWaitChecks(kResetWaitChecks), m_retired(nullptr) {}

// The endpoint takes its own reference to the tunnel, so the caller keeps the one it had.
TlsEndpoint::TlsEndpoint(Socket2 *tunnel) : m_tunnel(tunnel), m_sock(nullptr), m_perfOn(false), m_resetWaitChecks(kResetWaitChecks), m_retired(nullptr)
{
    if (m_tunnel)
        m_tunnel->incRefCount();
}

// Unlike a tunnel, a raw socket passes into the endpoint's ownership and is deleted with it, so
// the caller must not delete it.
TlsEndpoint::TlsEndpoint(VelmoraSocket *sock) : m_tunnel(nullptr), m_sock(sock), m_perfOn(false), m_resetWaitChecks(kResetWaitChecks), m_retired(nullptr) {}

// Resets the endpoint first, then waits without a time limit until the retired list is empty. A
// use that never ends would therefore block the destructor for good, and so would destroying the
// endpoint from a thread that still holds one with transports retired.
TlsEndpoint::~TlsEndpoint()
{
    initializeEndpoint();
    // This object itself is still in use by another thread: wait for that use to end, which
    // also frees what it retired.
    for (;;) {
        // endUse clears m_retired on another thread, so it is read under the lock. The lock is
        // released before the sleep, or that thread could not get in to finish.
        enterCriticalSection();
        const bool waiting = m_retired != nullptr;
        leaveCriticalSection();
        if (!waiting)
            break;
        Psdk::sleepMs(kResetWaitStepMs);
    }
}

// The count goes up and the pointers are copied under one lock. A reset on another thread
// therefore either sees this use or has already emptied the pointers. Each call needs one endUse,
// and the pointers may be null.
void TlsEndpoint::beginUse(VelmoraSocket *&sock, Socket2 *&tunnel)
{
    CritSecExitor cs(*this);
    incUseCount();
    sock = m_sock;
    tunnel = m_tunnel;
}

// Ends one use, and the last one frees what was retired meanwhile. The count covers the endpoint,
// not a single transport, so an old transport also waits for uses that began later on its
// successor.
void TlsEndpoint::endUse()
{
    Retired *done = nullptr;
    {
        CritSecExitor cs(*this);
        decUseCount();
        if (getUseCount() == 0) {
            // The list is taken over under the lock and freed after it, so other threads are not
            // held up while sockets are torn down.
            done = m_retired;
            m_retired = nullptr;
        }
    }
    while (done) {
        Retired *next = done->next;
        deleteTransports(done->sock, done->tunnel);
        delete done;
        done = next;
    }
}

// The socket is destroyed, while the tunnel just loses the endpoint's reference and lives on if
// others hold one. Either argument may be null.
void TlsEndpoint::deleteTransports(VelmoraSocket *sock, Socket2 *tunnel)
{
    delete sock;
    if (tunnel)
        tunnel->decRefCount();
}

// Empties the endpoint and hands both pointers to the caller, who must delete or retire them. It
// takes no lock itself, so the caller must hold it.
void TlsEndpoint::detachTransports(VelmoraSocket *&sock, Socket2 *&tunnel)
{
    sock = m_sock;
    tunnel = m_tunnel;
    m_sock = nullptr;
    VelmoraSocket::noteHandleChange();
    m_tunnel = nullptr;
    VelmoraSocket::noteHandleChange();
}

// Counts retired entries, each being one reset that found its transport still in use.
int TlsEndpoint::numRetiredTransports()
{
    CritSecExitor cs(*this);
    int n = 0;
    for (Retired *r = m_retired; r; r = r->next)
        ++n;
    return n;
}

// Empties the endpoint for a new transport. It waits for running uses, reports if they do not end
// in time, and then detaches anyway; transports still in use go to the retired list and are freed
// by the last endUse. A thread that calls this while holding a use itself waits the full time, as
// its own count never drops.
void TlsEndpoint::initializeEndpoint()
{
    // Starting at true means that with zero checks configured the endpoint counts as busy.
    bool busy = true;
    for (int i = 0; i < m_resetWaitChecks; ++i) {
        enterCriticalSection();
        busy = getUseCount() > 0;
        leaveCriticalSection();
        if (!busy)
            break;
        // Sleeping without the lock is essential, because endUse needs it to lower the count.
        Psdk::sleepMs(kResetWaitStepMs);
    }
    if (busy)
        Psdk::badObjectFound("TlsEndpoint reset while its transport is in use");

    VelmoraSocket *sock = nullptr;
    Socket2 *tunnel = nullptr;
    {
        CritSecExitor cs(*this);
        // Bytes read ahead belong to the old connection; left here they would be delivered as the
        // first data of the next one.
        m_leftover.clear();
        detachTransports(sock, tunnel);
        // The count is tested again because a use may have begun between the last check above and
        // taking this lock.
        if ((sock || tunnel) && getUseCount() > 0) {
            // A use still runs on these: the last use to end deletes them.
            Retired *r = new (std::nothrow) Retired{sock, tunnel, m_retired};
            if (r) {
                m_retired = r;
                return;
            }
            // Without memory to remember them they are leaked rather than freed under the use.
            return;
        }
    }
    // Nothing else can reach these two any more, so they are freed outside the lock.
    deleteTransports(sock, tunnel);
}

// Takes ownership of sock. The socket already held must not be passed in again, since the reset
// deletes it first. The reset runs before the lock is taken because it may have to wait for other
// threads to end their uses.
void TlsEndpoint::setVelmoraSocket(VelmoraSocket *sock)
{
    initializeEndpoint();
    CritSecExitor cs(*this);
    m_sock = sock;
    VelmoraSocket::noteHandleChange();
}

// The reset drops the old reference before the new one is taken, so the caller must hold its own
// reference to the tunnel during this call.
void TlsEndpoint::setSshTunnel(Socket2 *tunnel)
{
    initializeEndpoint();
    CritSecExitor cs(*this);
    m_tunnel = tunnel;
    VelmoraSocket::noteHandleChange();
    if (m_tunnel)
        m_tunnel->incRefCount();
}

// Passes the endpoint's reference to the caller without lowering the count: the caller must call
// decRefCount when done. Returns null when there is no tunnel.
Socket2 *TlsEndpoint::takeSshTunnel()
{
    CritSecExitor cs(*this);
    Socket2 *t = m_tunnel;
    m_tunnel = nullptr;
    VelmoraSocket::noteHandleChange();
    m_leftover.clear();
    return t;
}

bool TlsEndpoint::isInsideSshTunnel()
{
    CritSecExitor cs(*this);
    return m_tunnel != nullptr;
}

// The result is borrowed and not counted as a use, so the caller has to make sure that the tunnel
// stays in place while working with it.
SshTransport *TlsEndpoint::getSshTunnel()
{
    CritSecExitor cs(*this);
    return m_tunnel ? m_tunnel->getSshTunnel() : nullptr;
}

int TlsEndpoint::getSshChannelNum()
{
    CritSecExitor cs(*this);
    return m_tunnel ? (int)m_tunnel->getSshChannelNum() : 0;
}

void TlsEndpoint::setSshChannelNum(int n)
{
    CritSecExitor cs(*this);
    if (m_tunnel)
        m_tunnel->setSshChannelNum((unsigned int)n);
}

bool TlsEndpoint::sshOpenChannel(StringBuffer const &host, int port, SocketParams &params, LogBase &log)
{
    TransportUse use(*this);
    if (!use.tunnel || !use.tunnel->isTcpSsh()) {
        log.LogError("Cannot open SSH channel -- no SSH connection exists.");
        return false;
    }
    XString h;
    h.appendSbUtf8(host);
    // Bytes left from an earlier channel must not appear as the first data of the new one.
    m_leftover.clear();
    return use.tunnel->sshOpenChannelDefault(h, port, params, log);
}

// Closes the channel but keeps the SSH connection: the tunnel is returned with the reference the
// endpoint held, and the caller must release it. The endpoint has no transport afterwards,
// whatever the close itself reported.
Socket2 *TlsEndpoint::sshCloseChannel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshTlsEndpointCloseChannel");
    Socket2 *t = takeSshTunnel();
    if (!t) {
        log.LogError("No SSH tunnel connection exists.");
        return nullptr;
    }
    t->sshCloseChannelDefault(params, log);
    return t;
}

// Closes the whole SSH connection and releases the endpoint's reference. A missing tunnel is
// logged but still gives true, since nothing is left to close.
bool TlsEndpoint::sshCloseTunnel(SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sshTlsEndpointCloseTunnel");
    Socket2 *t = takeSshTunnel();
    if (!t) {
        log.LogError("No SSH tunnel connection exists.");
        return true;
    }
    t->sshCloseTunnel(params, log);
    t->decRefCount();
    return true;
}

// ---------------- Data ----------------

bool TlsEndpoint::tlsRecvN(unsigned int count, DataBuffer &buffer, unsigned int idleMs, SocketParams &params,
                           LogBase &log, unsigned int &received)
{
    received = 0;
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    // kPollOnce is a marker passed in place of a timeout. The socket path turns it into the short
    // wait kPollOnceWaitMs, the tunnel path into a single read attempt.
    const bool pollOnce = idleMs == kPollOnce;
    bool ok = false;
    if (count == 0) {
        ok = true;
    } else if (sock) {
        // The start of this record read ahead with the fragment of the one before comes first.
        const unsigned int ahead = takeLeftover(count, buffer);
        // dst is also null when the read-ahead bytes already cover the request, so the test for
        // ahead == count has to come before the one for missing memory.
        unsigned char *dst = ahead < count ? buffer.getAppendPtr(count - ahead) : nullptr;
        received = ahead;
        if (ahead == count) {
            ok = true;
        } else if (!dst) {
            log.LogError("Out of memory for receive buffer..");
            log.LogDataUint32("numBytesRequested", count);
        } else {
            // n goes in as the number wanted and comes back as the number received. With count 100
            // and 5 bytes ahead it starts at 95; if 40 arrive before an error, received ends at 45
            // and the call returns false.
            unsigned int n = count - ahead;
            ok = sock->sockRecvN_nb(dst, n, false, pollOnce ? kPollOnceWaitMs : idleMs, params, log);
            // What arrived stays, also after a failure part-way.
            buffer.addToSize(n);
            received += n;
        }
    } else if (tunnel) {
        // recvFromTunnel returns no byte count, so the growth of the buffer gives it, including
        // bytes from m_leftover and those of a partial read.
        const unsigned int before = buffer.getSize();
        ok = recvFromTunnel(tunnel, count, buffer, pollOnce, idleMs, params, log);
        received = buffer.getSize() - before;
    } else {
        log.LogError("No connection anymore.");
    }
    return ok;
}

// Moves up to most bytes from the front of m_leftover to buffer and returns how many. With 5 held
// and 3 wanted, 3 move and 2 stay. The bytes are removed after the copy succeeded, so a failed
// append loses none.
unsigned int TlsEndpoint::takeLeftover(unsigned int most, DataBuffer &buffer)
{
    CritSecExitor cs(*this);
    const unsigned int have = m_leftover.getSize();
    if (have == 0)
        return 0;
    const unsigned int take = have < most ? have : most;
    if (!buffer.append(m_leftover.getData2(), take))
        return 0;
    m_leftover.removeChunk(0, (int)take);
    return take;
}

// Reads count bytes and, in the same socket reads, whatever has arrived of the next record's
// header. This saves a separate read for that header when records follow closely. The caller sees
// just count bytes; the surplus waits in m_leftover for the next tlsRecvN.
bool TlsEndpoint::tlsRecvWithNextHeader(unsigned int count, DataBuffer &buffer, unsigned int idleMs,
                                        SocketParams &params, LogBase &log, unsigned int &received)
{
    received = 0;
    {
        TransportUse use(*this);
        // Existing leftover has to be delivered before anything new from the socket. tlsRecvN does
        // that and tlsRecvSome does not, so this case takes the plain path.
        if (!use.sock || count == 0 || leftoverSize() != 0)
            return tlsRecvN(count, buffer, idleMs, params, log, received);
    }
    const unsigned int before = buffer.getSize();
    const bool ok = tlsRecvSome(count, count + kRecordHeaderLen, buffer, idleMs, params, log, received);
    if (received > count) {
        // Only bytes that had already arrived: never waited for.
        const unsigned int extra = received - count;
        CritSecExitor cs(*this);
        // The surplus is the tail of buffer and has to be copied before shorten cuts it off. With
        // count 100 and 103 bytes received, 3 move to m_leftover.
        if (!m_leftover.append(buffer.getData2() + before + count, extra)) {
            log.LogError("Out of memory for receive buffer..");
            return false;
        }
        buffer.shorten(extra);
        received = count;
    }
    return ok;
}

// Hands over the bytes read ahead, appended to what out already holds. After this the endpoint no
// longer delivers them.
void TlsEndpoint::takeAllLeftover(DataBuffer &out)
{
    CritSecExitor cs(*this);
    out.append(m_leftover);
    m_leftover.clear();
}

// Waits until at least least bytes have arrived and accepts up to most. On a raw socket it ignores
// m_leftover, so a caller must first make sure that is empty. Without a raw socket it reads
// exactly least bytes through tlsRecvN.
bool TlsEndpoint::tlsRecvSome(unsigned int least, unsigned int most, DataBuffer &buffer, unsigned int idleMs,
                              SocketParams &params, LogBase &log, unsigned int &received)
{
    received = 0;
    if (most < least)
        most = least;
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    if (!sock || least == 0)
        return tlsRecvN(least, buffer, idleMs, params, log, received);
    unsigned char *dst = buffer.getAppendPtr(most);
    if (!dst) {
        log.LogError("Out of memory for receive buffer..");
        log.LogDataUint32("numBytesRequested", most);
        return false;
    }
    const unsigned int idle = idleMs == kPollOnce ? kPollOnceWaitMs : idleMs;
    bool ok = true;
    while (ok && received < least) {
        // Each read asks for all the remaining room, not just what is missing to least, and this
        // is how bytes beyond least get in. The pointer stays good because buffer is not resized
        // inside the loop.
        unsigned int n = most - received;
        ok = sock->sockRecv_nb(dst + received, n, false, idle, params, log);
        received += n;
    }
    // The bytes were written into reserved space and count as content from here on. This happens
    // after a failure too, so a partial read is not lost.
    buffer.addToSize(received);
    return ok;
}

// Reads from the tunnel alone; an endpoint with a raw socket gets the "No connection" error here.
bool TlsEndpoint::ReadN_ssh(unsigned int count, DataBuffer &buffer, bool pollOnce, unsigned int idleMs,
                            SocketParams &params, LogBase &log)
{
    TransportUse use(*this);
    Socket2 *tunnel = use.tunnel;
    bool ok = false;
    if (tunnel)
        ok = recvFromTunnel(tunnel, count, buffer, pollOnce, idleMs, params, log);
    else
        log.LogError("No connection anymore.");
    return ok;
}

// Appends exactly count bytes on success: first from m_leftover, then from tunnel reads, with any
// surplus put back into m_leftover. On failure the bytes that did arrive stay in buffer, and
// tlsRecvN counts them from there.
bool TlsEndpoint::recvFromTunnel(Socket2 *tunnel, unsigned int count, DataBuffer &buffer, bool pollOnce,
                                 unsigned int idleMs, SocketParams &params, LogBase &log)
{
    const unsigned int start = buffer.getSize();
    // Compares by subtraction because start + count + 1024 could wrap. With start 0 and count
    // 0xFFFFFC00 the sum would be 0 and a tiny buffer would look large enough.
    if (count > 0xFFFFFFFFu - start - 1024 || !buffer.ensureBuffer(start + count + 1024)) {
        log.LogError("Out of memory for receive buffer..");
        log.LogDataUint32("numBytesRequested", count);
        return false;
    }
    ProgressMonitor *pm = params.getPm();

    // Leftover first.
    unsigned int missing = count;
    {
        CritSecExitor cs(*this);
        const unsigned int have = m_leftover.getSize();
        // With 10 bytes held and 4 wanted, 4 are delivered and 6 stay, and the tunnel is not
        // touched.
        if (have > missing) {
            buffer.append(m_leftover.getData2(), missing);
            m_leftover.removeChunk(0, (int)missing);
            if (pm)
                pm->consumeProgressNoAbort(missing, log);
            return true;
        }
        if (have) {
            buffer.append(m_leftover);
            m_leftover.clear();
            if (have == missing) {
                if (pm)
                    pm->consumeProgressNoAbort(have, log);
                return true;
            }
            missing -= have;
        }
    }
    // Reached with nothing missing when count is 0 and no leftover exists; going on would wait for
    // data that nobody asked for.
    if (missing == 0)
        return true;

    const unsigned int waitMs = pollOnce ? kPollOnce : idleMs;
    for (;;) {
        const unsigned int before = buffer.getSize();
        bool ok = tunnel->receiveBytes2a(buffer, kTunnelReadSize, waitMs, params, log);
        // A read can succeed without delivering a byte. A waiting caller then tries again, with an
        // abort check before each attempt; a polling caller stops at once.
        while (ok && buffer.getSize() == before) {
            if (pollOnce) {
                // Nothing there on a single poll: a timeout, not a reason to spin.
                params.m_timedOut = true;
                ok = false;
                break;
            }
            if (params.spAbortCheck(log)) {
                params.m_aborted = true;
                ok = false;
                break;
            }
            ok = tunnel->receiveBytes2a(buffer, kTunnelReadSize, waitMs, params, log);
        }
        if (!ok) {
            params.logSocketResults("readN_ssh", log);
            log.LogDataUint32("idleTimeoutMs_wf", idleMs);
            return false;
        }
        const unsigned int got = buffer.getSize() - before;
        if (got >= missing) {
            // The surplus sits at the end of buffer: with 100 missing and 4096 received, 3996
            // bytes move to m_leftover. That was drained before the first read, so appending keeps
            // the stream in order. The lock is taken for this step and not during the blocking
            // read.
            const unsigned int excess = got - missing;
            if (excess) {
                CritSecExitor cs(*this);
                m_leftover.append(buffer.getData2() + buffer.getSize() - excess, excess);
                buffer.shorten(excess);
            }
            return true;
        }
        missing -= got;
    }
}

bool TlsEndpoint::tlsRecvN_nb(unsigned char *dst, unsigned int &inOutLen, bool pollOnce, unsigned int idleMs,
                              SocketParams &params, LogBase &log)
{
    // inOutLen is the wanted length on entry and the received length on return, also after a
    // failure. A request for 0 bytes succeeds without needing a connection.
    if (inOutLen == 0)
        return true;
    if (!dst) {
        inOutLen = 0;
        return false;
    }
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = false;
    if (sock) {
        ok = sock->sockRecvN_nb(dst, inOutLen, pollOnce, idleMs, params, log);
    } else if (tunnel) {
        // A tunnel read needs a DataBuffer, so the bytes pass through m_scratch on their way to
        // dst. It is a shared member used without the lock, so one thread at a time may read this
        // way.
        m_scratch.clear();
        ok = recvFromTunnel(tunnel, inOutLen, m_scratch, pollOnce, idleMs, params, log);
        unsigned int n = m_scratch.getSize();
        // Limits the copy to the room the caller gave at dst.
        if (n > inOutLen)
            n = inOutLen;
        memcpy(dst, m_scratch.getData2(), n);
        inOutLen = n;
        // m_scratch outlives this call, so the received data is wiped from it.
        m_scratch.secureClear();
    } else {
        inOutLen = 0;
        log.LogError("No connection anymore.");
    }
    return ok;
}

// Reads one byte at a time so that nothing after the line feed is taken from the connection. The
// line feed, and a carriage return before it, stay in buffer. On a false return buffer holds the
// part of the line read so far.
bool TlsEndpoint::readToNextEndOfLine(DataBuffer &buffer, unsigned int idleMs, LogBase &log, SocketParams &params)
{
    params.initFlags();
    ProgressMonitor *pm = params.getPm();
    for (;;) {
        if (pm && pm->abortCheck(log))
            return false;
        unsigned int got = 0;
        if (!tlsRecvN(1, buffer, idleMs, params, log, got))
            return false;
        if (buffer.getSize() && buffer.getData2()[buffer.getSize() - 1] == 10)
            return true;
    }
}

bool TlsEndpoint::tlsSendBytes(DataBuffer &data, unsigned int chunkSize, bool noWait, unsigned int idleMs,
                               unsigned int &sent, LogBase &log, SocketParams &params)
{
    // Set before anything can fail, so a call without a connection reports 0 bytes sent.
    sent = 0;
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = false;
    if (sock)
        ok = sock->tcpSendBytes(data, chunkSize, false, noWait, idleMs, sent, log, params);
    else if (tunnel)
        ok = tunnel->s2_SendBytes(data, chunkSize, noWait, idleMs, sent, log, params);
    else
        log.LogError("No socket connection.");
    return ok;
}

bool TlsEndpoint::tlsSendBytes2(const unsigned char *data, unsigned int count, unsigned int chunkSize, bool noWait,
                                unsigned int idleMs, unsigned int &sent, LogBase &log, SocketParams &params)
{
    sent = 0;
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = false;
    if (sock)
        ok = sock->sockSend(data, count, chunkSize, false, noWait, idleMs, sent, log, params);
    else if (tunnel)
        ok = tunnel->s2_SendBytes2(data, count, chunkSize, noWait, idleMs, sent, log, params);
    else
        log.LogError("No socket connection.");
    return ok;
}

unsigned int TlsEndpoint::leftoverSize()
{
    CritSecExitor cs(*this);
    return m_leftover.getSize();
}

bool TlsEndpoint::pollDataAvailable(SocketParams &params, LogBase &log)
{
    // Read-ahead bytes count as available data. The socket can be silent while they are waiting,
    // and asking it alone would leave a reader idle with data at hand. waitForDataHB checks them
    // first for the same reason.
    if (leftoverSize())
        return true;
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = false;
    if (sock)
        ok = sock->pollDataAvailable(params, log);
    else if (tunnel)
        ok = tunnel->pollDataAvailable(params, log);
    return ok;
}

bool TlsEndpoint::waitForDataHB(unsigned int waitMs, SocketParams &params, LogBase &log)
{
    if (leftoverSize())
        return true;
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = false;
    if (sock)
        ok = sock->waitReadableMsHB(waitMs, params, log);
    else if (tunnel)
        ok = tunnel->waitForDataHB(waitMs, params, log);
    return ok;
}

// Ends the sending direction of a raw socket. With a tunnel or no transport it does nothing, and
// the result is true in each case.
bool TlsEndpoint::sendFinOnly(LogBase &log)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    if (sock)
        sock->sendFinOnly(log);
    return true;
}

// Closes the connection but keeps the transport object in place; setting a new transport or
// destroying the endpoint releases it. drain affects just the raw socket path.
void TlsEndpoint::terminateEndpoint(unsigned int lingerMs, ProgressMonitor *pm, LogBase &log, bool drain)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    if (sock)
        sock->terminateConnection(!drain, lingerMs, pm, log);
    else if (tunnel)
        tunnel->sockClose(true, false, lingerMs, log, pm, false);
    {
        CritSecExitor cs(*this);
        m_leftover.clear();
    }
}

// ---------------- Pass-through ----------------

bool TlsEndpoint::GetSockName2(StringBuffer &address, int &port, LogBase &log)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    // The setters empty the endpoint before they install a transport, so normally at most one of
    // the two pointers is set and the order of these tests makes no difference.
    bool ok = tunnel ? tunnel->GetSockName2(address, port, log) : sock ? sock->GetSockName2(address, port, log) : false;
    return ok;
}

bool TlsEndpoint::GetPeerName(StringBuffer &address, int &port)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = tunnel ? tunnel->GetPeerName(address, port) : sock ? sock->GetPeerName(address, port) : false;
    return ok;
}

bool TlsEndpoint::tlsIsConnected(LogBase &log)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = tunnel ? tunnel->isSock2Connected(true, log) : sock ? sock->sockIsConnected(log) : false;
    return ok;
}

bool TlsEndpoint::isInvalidSocket()
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    // Without any transport there is no valid socket.
    bool invalid = true;
    // A tunnel has no handle of its own to test, so the socket that carries it is asked.
    if (tunnel)
        invalid = tunnel->getUnderlyingVelmoraSocket2()->isInvalidSocket();
    else if (sock)
        invalid = sock->isInvalidSocket();
    return invalid;
}

bool TlsEndpoint::SetKeepAlive(bool on, LogBase &log)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = tunnel ? tunnel->SetKeepAlive(on, log) : sock ? sock->SetKeepAlive(on, log) : false;
    return ok;
}

void TlsEndpoint::setNoDelay(bool on, LogBase &log)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    if (tunnel)
        tunnel->setTcpNoDelay(on, log);
    else if (sock)
        sock->setNoDelay(on, log);
}

bool TlsEndpoint::assertSocketExists(LogBase &log)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    bool ok = false;
    if (tunnel)
        ok = tunnel->getUnderlyingVelmoraSocket2()->assertSocketExists(log);
    else if (sock)
        ok = sock->assertSocketExists(log);
    return ok;
}

bool TlsEndpoint::get_EnablePerf()
{
    CritSecExitor cs(*this);
    return m_sock ? m_perfOn : false;
}

// Without a raw socket the request is dropped, not remembered for a later one.
void TlsEndpoint::put_EnablePerf(bool on)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    if (sock) {
        sock->enablePerf(on);
        CritSecExitor cs(*this);
        m_perfOn = on;
    }
}

// The limit goes straight to the current transport and the endpoint keeps no copy, so it has to be
// set again after a new transport is installed.
void TlsEndpoint::setMaxRecvBandwidth(int bytesPerSec)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    if (sock)
        sock->setMaxRecvBandwidth(bytesPerSec);
    else if (tunnel)
        tunnel->setMaxRecvBandwidth(bytesPerSec);
}

void TlsEndpoint::setMaxSendBandwidth(int bytesPerSec)
{
    TransportUse use(*this);
    VelmoraSocket *sock = use.sock;
    Socket2 *tunnel = use.tunnel;
    if (sock)
        sock->setMaxSendBandwidth(bytesPerSec);
    else if (tunnel)
        tunnel->setMaxSendBandwidth(bytesPerSec);
}

// ---------------- Raw socket access ----------------

VelmoraSocket *TlsEndpoint::getUnderlyingVelmoraSocket2()
{
    CritSecExitor cs(*this);
    if (m_sock)
        return m_sock;
    if (m_tunnel)
        return m_tunnel->getUnderlyingVelmoraSocket2();
    // With no transport at all an unconnected socket is created and kept, so that options can be
    // set before connecting. The endpoint owns it, and the returned pointer is not counted as a
    // use; getSocketRef gives a counted one.
    m_sock = new (std::nothrow) VelmoraSocket();
    VelmoraSocket::noteHandleChange();
    return m_sock;
}

// Returns the underlying socket, creating it if needed, and counts a use so that a reset cannot
// free it meanwhile. The count goes up under the same lock that guards the lookup, which the inner
// call enters a second time. Call releaseSocketRef once for a non-null result and not at all for
// null.
VelmoraSocket *TlsEndpoint::getSocketRef()
{
    CritSecExitor cs(*this);
    VelmoraSocket *s = getUnderlyingVelmoraSocket2();
    if (s)
        incUseCount();
    return s;
}

// May free retired transports when this was the last use, so the socket must not be touched
// afterwards. A surplus call would cancel another thread's use.
void TlsEndpoint::releaseSocketRef()
{
    endUse();
}

// Like getSocketRef, but it neither creates a socket nor looks through a tunnel: null means that
// no raw socket is set, and no use was counted.
VelmoraSocket *TlsEndpoint::getMSockRef()
{
    CritSecExitor cs(*this);
    if (!m_sock)
        return nullptr;
    incUseCount();
    return m_sock;
}

} // namespace velmora
