// The raw socket's waits: readable, writable (also the end of a non-blocking connect) and a
// zero-time poll, each cut into heartbeat slices with the application's abort check between.
#include "net/VelmoraSocket.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "net/VelmoraFdSet.h"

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
        elapsed += slice;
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
    unsigned int cap = 50;
    if (ProgressMonitor *pm = params.m_pm) {
        unsigned int hb = pm->heartbeatMs();
        if (hb == 0 && params.isInThreadPoolBgTask())
            hb = 66;
        cap = hb < 50 ? 50 : hb;
    }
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
        elapsed += slice;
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
