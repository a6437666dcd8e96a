// Per-call socket parameters: result flags, abort checks and their log lines.
#include "net/SocketParams.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/Psdk.h"

namespace velmora {

// Records how a socket operation ended and answers questions about it, such as whether a time-out
// was the only trouble. The flags are cleared before an operation and read after it. A separate
// bound, started once, shortens each later wait to the time left and turns an expired bound into a
// time-out flag. Abort requests come from the log or from the progress monitor.
bool SocketDataReceiver::handleReceivedData(const unsigned char *, unsigned int, bool &abort, SocketParams &,
                                            LogBase &)
{
    abort = false;
    return true;
}

SocketParams::SocketParams(ProgressMonitor *pm)
    : _vmIoParams(pm), m_connKind(1), m_dataReceiver(nullptr), m_receiveWhileSending(0), m_bodyBytesToCome(0),
      m_timedOut(false),
      m_aborted(false), m_fatalError(false), m_closed(false), m_sendWouldBlock(false), m_sshChannelClosed(false),
      m_sshChannelEof(false), m_tlsCloseNotify(false), m_tlsTruncated(false), m_resumeTlsSession(false), m_tlsSession(nullptr),
      m_socketError(0), m_connectFailReason(0), m_connectFailed(false), m_timeoutLogged(false), m_usedProxy(false), m_proxyTargetPort(0),
      m_waitBounded(false), m_waitStartMs(0), m_waitBoundMs(0)
{
    m_socketMarker = true;
}

// The session, receiver and monitor pointers are only dropped, not deleted: this object does not
// own them.
SocketParams::~SocketParams()
{
    initFlags();
    m_tlsCloseNotify = false;
    m_resumeTlsSession = false;
    m_usedProxy = false;
    m_tlsSession = nullptr;
    m_dataReceiver = nullptr;
    m_pm = nullptr;
}

// Leaves the wait bound alone, so an operation made of several steps can clear its flags between
// them without gaining more time.
void SocketParams::initFlags()
{
    m_timedOut = false;
    m_aborted = false;
    m_fatalError = false;
    m_closed = false;
    m_tlsTruncated = false;
    m_sendWouldBlock = false;
    m_sshChannelClosed = false;
    m_sshChannelEof = false;
    m_socketError = 0;
    m_connectFailReason = 0;
    m_connectFailed = false;
    m_timeoutLogged = false;
}

void SocketParams::boundWaits(unsigned int ms)
{
    m_waitBounded = true;
    m_waitStartMs = Psdk::monotonicMs();
    m_waitBoundMs = ms;
}

unsigned int SocketParams::boundedWaitMs(unsigned int limit) const
{
    if (!m_waitBounded)
        return limit;
    const unsigned long long spent = Psdk::monotonicMs() - m_waitStartMs;
    // Comparing before the cast ensures that the narrowed value fits and the subtraction cannot
    // wrap. With a bound of 5000 and 4200 spent, 800 is left, so a limit of 2000 becomes 800 and
    // one of 300 stays 300.
    const unsigned int left = spent >= m_waitBoundMs ? 0u : m_waitBoundMs - (unsigned int)spent;
    return left < limit ? left : limit;
}

bool SocketParams::cutToWaitBound(unsigned int &limit)
{
    limit = boundedWaitMs(limit);
    if (limit != 0)
        return true;
    m_timedOut = true;
    return false;
}

bool SocketParams::hasAnyError() const
{
    return m_timedOut || hasNonTimeoutError();
}

// A truncated TLS stream, a blocked send and the SSH channel flags do not count here; callers must
// test those themselves.
bool SocketParams::hasNonTimeoutError() const
{
    return m_aborted || m_fatalError || m_closed || m_connectFailed;
}

bool SocketParams::hasOnlyTimeout() const
{
    return m_timedOut && !hasNonTimeoutError();
}

// Only reads the log's pending abort, leaving it for iop_wasAborted to consume.
bool SocketParams::spAbortCheck(LogBase &log)
{
    if (log.m_abortCurrent.load())
        return true;
    if (m_pm)
        return m_pm->abortCheck(log);
    return false;
}

bool SocketParams::isInThreadPoolBgTask() const
{
    return m_pm ? m_pm->isWithinThreadPoolBgTask() : false;
}

bool SocketParams::iop_wasAborted(LogBase &log)
{
    // The exchange takes the pending abort in one atomic step, so it is consumed once; m_aborted
    // then keeps the answer true until the flags are cleared.
    if (log.m_abortCurrent.exchange(false))
        m_aborted = true;
    return m_aborted;
}

// Flags are independent, so one operation can log several lines, in table order.
void SocketParams::logSocketResults(const char *name, LogBase &log) const
{
    struct Line {
        bool set;
        const char *text;
    };
    const Line lines[] = {
        {m_timedOut, "Socket operation timeout."},
        {m_aborted, "Socket operation aborted by application."},
        {m_closed, "Socket connection closed."},
        {m_tlsTruncated, "TLS connection cut without close_notify."},
        {m_fatalError, "Socket fatal error."},
        {m_sshChannelEof, "SSH channel EOF."},
        {m_sshChannelClosed, "SSH channel closed."},
        {m_sendWouldBlock, "Socket send would block on poll."},
    };
    for (const Line &l : lines)
        if (l.set)
            log.LogData(name, l.text);
}

} // namespace velmora
