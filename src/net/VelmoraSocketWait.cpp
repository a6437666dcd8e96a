// The raw socket's waits: readable, writable (also the end of a non-blocking connect) and a
// zero-time poll, each cut into heartbeat slices with the application's abort check between.
#include "net/VelmoraSocket.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "net/VelmoraFdSet.h"
#include "system/Psdk.h"

#include <sys/socket.h>

namespace velmora {

bool VelmoraSocket::waitReadableMsHB(unsigned int timeoutMs, SocketParams &params, LogBase &log)
{
    bool pollOnce = (timeoutMs == kPollOnce);
    unsigned int limit = pollOnce ? 1 : timeoutMs;
    params.initFlags();
    if (m_handle < 0) {
        log.LogError("Invalid socket.");
        params.m_fatalError = true;
        return false;
    }
    unsigned int hb = 0;
    if (params.m_pm && params.m_pm->heartbeatMs() != 0) {
        hb = params.m_pm->heartbeatMs();
        if (hb < 50)
            hb = 50;
    } else if (params.isInThreadPoolBgTask()) {
        hb = 66;
    }
    if (limit == 0)
        limit = kNoLimitRead;
    if (!pollOnce && !params.cutToWaitBound(limit))
        return false;

    // Time spent comes from the monotonic clock: a slice that a signal cut short, or a poll
    // that resumed after one, counts what it really took.
    const unsigned long long start = Psdk::monotonicMs();
    unsigned int elapsed = 0;
    bool first = true;
    vmFdSet set;
    for (;;) {
        unsigned int remaining = limit - elapsed;
        unsigned int slice = hb ? (remaining < hb ? remaining : hb) : (remaining < 333 ? remaining : 333);
        if (first && slice != 1)
            slice /= 2;
        if (slice > limit)
            slice = limit;
        set.Fd_Zero();
        if (!set.Fd_Set(m_handle, log)) {
            params.m_fatalError = true;
            return false;
        }
        int rc = set.pollSet(true, false, (int)slice);
        if (rc < 0)
            return false;
        if (rc > 0)
            return true;
        if (pollOnce) {
            params.m_timedOut = true;
            return false;
        }
        elapsed = vmElapsedMs(start, limit);
        if (elapsed + 1 >= limit) {
            params.m_timedOut = true;
            return false;
        }
        if (params.spAbortCheck(log)) {
            params.m_aborted = true;
            log.LogError("socket operation aborted by application");
            return false;
        }
        first = false;
    }
}

// SO_RCVLOWAT on the socket; false (logged) when the kernel refuses it.
static bool setRcvLowat(int fd, int bytes, LogBase &log)
{
    if (setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0)
        return true;
    log.LogLastErrorOS();
    log.LogDataLong("rcvLowat", bytes);
    log.LogError("Failed to set the socket's receive low-water mark.");
    return false;
}

// A server that writes one 16 KiB TLS record at a time wakes a reader that keeps up with it
// once per record; waiting for 64 KiB cuts the wake-ups (and the poll calls) by four. The mark
// holds only while at least kBatchMinToCome bytes are owed, so it never waits for bytes that
// will not come, and poll still wakes at once on the peer's FIN or an error. The cap bounds
// what a slow or stalled server can cost: 25 ms is far above the time 64 KiB takes from any
// server fast enough to gain from the batch (under 1 ms on loopback, 20 ms at 3 MB/s) and far
// below any idle timeout or heartbeat an application sets. Linux grows the receive buffer to
// twice the mark for it unless the application fixed the buffer's size (SO_RCVBUF), which is
// then left alone; it never shrinks it.
bool VelmoraSocket::waitReadableBatch(unsigned int timeoutMs, SocketParams &params, LogBase &log)
{
    unsigned int limit = timeoutMs ? timeoutMs : kNoLimitRead;
    if (timeoutMs == kPollOnce || params.m_bodyBytesToCome <= kBatchMinToCome || limit <= 2 * kBatchCapMs ||
        m_handle < 0 || !setRcvLowat(m_handle, (int)kBatchBytes, log))
        return waitReadableMsHB(timeoutMs, params, log);
    bool ok = waitReadableMsHB(kBatchCapMs, params, log);
    bool capped = !ok && params.m_timedOut && !params.m_aborted && !params.m_fatalError;
    if (!setRcvLowat(m_handle, 1, log)) {
        // A mark left set could hold up every later wait on this socket: it is not used again.
        params.initFlags();
        params.m_fatalError = true;
        m_connected = false;
        return false;
    }
    if (!capped)
        return ok;
    return waitReadableMsHB(limit - kBatchCapMs, params, log);
}

bool VelmoraSocket::waitWriteableMsHB(unsigned int timeoutMs, bool pollOnly, bool forConnect, SocketParams &params,
                                      LogBase &log)
{
    params.initFlags();
    unsigned int limit = pollOnly ? 1 : (timeoutMs == 0 ? kNoLimitWrite : timeoutMs);
    if (m_handle < 0) {
        log.LogError("invalid socket, not ready for writing.");
        params.m_fatalError = true;
        return false;
    }
    if (!pollOnly && !params.cutToWaitBound(limit))
        return false;
    unsigned int cap = 50;
    if (ProgressMonitor *pm = params.m_pm) {
        unsigned int hb = pm->heartbeatMs();
        if (hb == 0 && params.isInThreadPoolBgTask())
            hb = 66;
        cap = hb < 50 ? 50 : hb;
    }
    const unsigned long long start = Psdk::monotonicMs();
    unsigned int elapsed = 0;
    bool firstPoll = true;
    vmFdSet set;
    for (;;) {
        unsigned int slice;
        if (pollOnly && firstPoll) {
            slice = 0;
        } else {
            unsigned int remaining = limit - elapsed;
            slice = remaining < cap ? remaining : cap;
            if (slice > limit)
                slice = limit;
        }
        firstPoll = false;
        set.Fd_Zero();
        set.Fd_Set(m_handle, log);
        int rc = set.pollSet(false, forConnect, (int)slice);
        if (rc < 0) {
            // A failed wait is a failure: the caller must not go on as if the socket were ready.
            log.LogLastErrorOS();
            log.LogDataLong("socketNum", m_handle);
            log.LogDataUint32("timeoutMs", limit);
            log.LogDataBool("bPoll", pollOnly);
            log.LogDataBool("bForConnect", forConnect);
            log.LogError("Socket select for writeable returned an error;");
            params.m_fatalError = true;
            return false;
        }
        if (rc > 0) {
            if (set.isReady(m_handle))
                return true;
            if (set.isException(m_handle)) {
                log.LogInfo("Connection attempt failed.");
                log.LogDataUint32("maxWaitTimeMs", limit);
                log.LogDataUint32("totalMsWaitedSoFar", elapsed);
                return false;
            }
            log.LogDataLong("nStatus", rc);
            log.LogDataLong("socketNum", m_handle);
            log.LogDataUint32("timeoutMs", limit);
            log.LogDataBool("bPoll", pollOnly);
            log.LogDataBool("bForConnect", forConnect);
            log.LogError("Socket select for writeability returned unexpected result;");
            params.m_fatalError = true;
            return false;
        }
        if (pollOnly) {
            params.m_timedOut = true;
            return false;
        }
        elapsed = vmElapsedMs(start, limit);
        if (elapsed >= limit) {
            if (forConnect) {
                log.LogError("timeout waiting for connect to complete;");
                log.LogDataUint32("timeoutMs", limit);
            } else {
                log.LogDataLong("socketNum", m_handle);
                log.LogDataUint32("timeoutMs", limit);
                log.LogDataBool("bPoll", false);
                log.LogDataBool("bForConnect", false);
                log.LogError("socket is not ready for writing;");
            }
            params.m_timedOut = true;
            return false;
        }
        if (params.spAbortCheck(log)) {
            params.m_aborted = true;
            log.LogError("socket write aborted by application..");
            return false;
        }
    }
}

bool VelmoraSocket::pollDataAvailable(SocketParams &params, LogBase &log)
{
    params.initFlags();
    if (params.spAbortCheck(log)) {
        params.m_aborted = true;
        log.LogError("Wait for data on socket aborted by app");
        return false;
    }
    if (m_handle < 0) {
        log.LogError("Cannot wait for socket data: not connected (invalid socket)");
        params.m_fatalError = true;
        return false;
    }
    vmFdSet set;
    if (!set.Fd_Set(m_handle, log)) {
        params.m_fatalError = true;
        return false;
    }
    int rc = set.pollSet(true, false, 0);
    if (rc < 0)
        return false;
    if (rc > 0)
        return true;
    params.m_timedOut = true;
    return false;
}

bool VelmoraSocket::addToFdSet(VelmoraFdSet &set, int objectId)
{
    if (m_handle < 0)
        return false;
    return set.fd_Set(m_handle, objectId);
}

bool VelmoraSocket::isFdSet(VelmoraFdSet &set)
{
    if (m_handle < 0)
        return false;
    return set.isSet(m_handle);
}

} // namespace velmora
