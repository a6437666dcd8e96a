// The fixed handle set of the single-socket waits and the id-carrying set of the select calls.
#include "net/VelmoraFdSet.h"

#include "foundation/ExtIntArray.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/Psdk.h"

#include <errno.h>
#include <new>
#include <poll.h>
#include <string.h>

namespace velmora {

// The start time is read once and each retry works from the original limit, so repeated signals
// add no drift. With timeoutMs 1000 and signals at 300 ms and 900 ms, the next polls get 700 and
// then 100.
int vmPollResume(::pollfd *fds, unsigned long nfds, int timeoutMs)
{
    const unsigned long long start = Psdk::monotonicMs();
    int left = timeoutMs;
    for (;;) {
        int rc = poll(fds, (nfds_t)nfds, left);
        // errno has a meaning only after a negative result. Any error but EINTR goes straight to
        // the caller with errno still set.
        if (rc >= 0 || errno != EINTR)
            return rc;
        // left is still the negative value passed in, so the next poll again waits without limit.
        if (timeoutMs < 0)
            continue;
        unsigned long long spent = Psdk::monotonicMs() - start;
        // The comparison is made in 64 bits before anything is narrowed. Past it, spent is below
        // timeoutMs, so the cast fits and left is at least 1. A zero timeout that was interrupted
        // ends here as "nothing ready".
        if (spent >= (unsigned long long)timeoutMs)
            return 0;
        left = timeoutMs - (int)spent;
    }
}

unsigned int vmElapsedMs(unsigned long long start, unsigned int limit)
{
    // Comparing before narrowing keeps a very long wait from wrapping to a small number. With
    // limit 1000, 300 ms spent gives 300 and 2000 ms spent gives 1000.
    const unsigned long long spent = Psdk::monotonicMs() - start;
    return spent < limit ? (unsigned int)spent : limit;
}

// ---------------- vmFdSet ----------------

vmFdSet::vmFdSet() : m_marker(kMarker), m_count(0), m_marker2(kMarker)
{
    // m_handles stays unset: a slot has a meaning only below m_count, and Fd_Set writes it before
    // counting it.
    memset(m_ready, 0, sizeof m_ready);
    memset(m_except, 0, sizeof m_except);
}

vmFdSet::~vmFdSet()
{
    // Fd_Zero compares both words with kMarker; after this neither matches.
    m_marker = 0;
    m_marker2 = 0;
}

void vmFdSet::Fd_Zero()
{
    // The two markers stand before and after the arrays, so a write that runs past either end of
    // them tends to show here.
    if (m_marker != kMarker || m_marker2 != kMarker)
        Psdk::corruptObjectFound("vmFdSet");
    // Old handles and flags stay in the arrays, but the lookups by handle stop at m_count and no
    // longer see them.
    m_count = 0;
}

bool vmFdSet::Fd_Set(long long handle, LogBase &)
{
    if (handle < 0)
        return false;
    // One slot per handle: a second Fd_Set of the same handle changes nothing, its flags from the
    // last poll included.
    for (unsigned int i = 0; i < m_count; ++i)
        if (m_handles[i] == (int)handle)
            return true;
    if (m_count >= kMaxHandles)
        return true;
    m_handles[m_count] = (int)handle;
    // The slot may still carry flags from before an Fd_Zero; without this a new handle could look
    // ready before it was polled.
    m_ready[m_count] = 0;
    m_except[m_count] = 0;
    ++m_count;
    return true;
}

bool vmFdSet::isSet(long long handle) const
{
    for (unsigned int i = 0; i < m_count; ++i)
        if (m_handles[i] == (int)handle)
            return true;
    return false;
}

// Entry i of the poll array stands for m_handles[i], so results are copied back by position. The
// handles stay in the set and it can be polled again. With an empty set the call just waits out
// timeoutMs and returns 0.
int vmFdSet::pollSet(bool forReading, bool withExceptions, int timeoutMs)
{
    struct pollfd fds[kMaxHandles];
    for (unsigned int i = 0; i < m_count; ++i) {
        fds[i].fd = m_handles[i];
        fds[i].events = forReading ? POLLIN : POLLOUT;
        fds[i].revents = 0;
    }
    int rc = vmPollResume(fds, m_count, timeoutMs);
    // The flags of the previous poll are left as they were, so after -1 isReady and isException
    // say nothing about this call.
    if (rc < 0)
        return -1;
    int ready = 0;
    for (unsigned int i = 0; i < m_count; ++i) {
        short ev = fds[i].revents;
        // poll reports these two whether or not they were asked for; POLLNVAL means the descriptor
        // is not open.
        bool err = (ev & (POLLERR | POLLNVAL)) != 0;
        // A reader must see a peer close or an error as readable: the next recv reports it.
        bool ok = forReading ? (ev & (POLLIN | POLLHUP | POLLERR)) != 0 : (ev & POLLOUT) != 0;
        // A connect that failed shows in the exception set (POLLERR / POLLHUP without POLLOUT).
        bool ex = withExceptions && !ok && (err || (ev & POLLHUP));
        // For a writer with only POLLERR set, withExceptions decides where it shows: true gives
        // exception, not ready; false gives ready, no exception.
        if (!withExceptions && !forReading && !ok && err)
            ok = true;  // a send will report the error
        m_ready[i] = ok ? 1 : 0;
        m_except[i] = ex ? 1 : 0;
        // ex is set only when ok is not, so a handle is counted once.
        if (ok || ex)
            ++ready;
    }
    return ready;
}

// Answers from the flags of the last pollSet without polling; a handle that is not in the set is
// simply not ready.
bool vmFdSet::isReady(long long handle) const
{
    for (unsigned int i = 0; i < m_count; ++i)
        if (m_handles[i] == (int)handle)
            return m_ready[i] != 0;
    return false;
}

bool vmFdSet::isException(long long handle) const
{
    for (unsigned int i = 0; i < m_count; ++i)
        if (m_handles[i] == (int)handle)
            return m_except[i] != 0;
    return false;
}

// ---------------- VelmoraFdSet ----------------

VelmoraFdSet::VelmoraFdSet() : m_ids(nullptr), m_resultCount(0), m_regCount(0) {}

// The set owns its id list, which selectOnce may have replaced since it was first made.
VelmoraFdSet::~VelmoraFdSet()
{
    delete m_ids;
    m_ids = nullptr;
}

VelmoraFdSet *VelmoraFdSet::createNewObject()
{
    return new (std::nothrow) VelmoraFdSet();
}

// Handles and ids are dropped together because the ids are matched by position. The id list object
// is kept for the next filling.
void VelmoraFdSet::emptyAll()
{
    m_resultCount = 0;
    m_regCount = 0;
    if (m_ids)
        m_ids->clear();
}

void VelmoraFdSet::fd_Zero()
{
    emptyAll();
}

// Two lists are kept: m_registered is what gets polled, m_result is what the getters read and what
// a select narrows to the ready handles. The ids run parallel to m_result. After (7,1), (9,2),
// (7,3) the handles are 7, 9 and the ids 1, 2: a repeated handle keeps its first id.
bool VelmoraFdSet::fd_Set(long long handle, int objectId)
{
    if (handle < 0)
        return false;
    bool grew = false;
    bool present = false;
    for (unsigned int i = 0; i < m_resultCount; ++i)
        if (m_result[i] == (int)handle)
            present = true;
    if (!present && m_resultCount < kMaxHandles) {
        m_result[m_resultCount++] = (int)handle;
        grew = true;
    }
    present = false;
    for (unsigned int i = 0; i < m_regCount; ++i)
        if (m_registered[i] == (int)handle)
            present = true;
    if (!present && m_regCount < kMaxHandles)
        m_registered[m_regCount++] = (int)handle;
    // An id is added only when m_result grew; adding one for a repeated handle would shift the ids
    // behind it.
    if (grew) {
        if (!m_ids) {
            m_ids = ExtIntArray::createNewObject();
            if (!m_ids)
                return false;
        }
        if (!m_ids->append(objectId))
            return false;
    }
    return true;
}

// The id goes in first, since it is the step that can fail; a failure then leaves both handle
// arrays untouched.
bool VelmoraFdSet::fd_SetDistinct(long long handle, int objectId)
{
    if (handle < 0 || m_resultCount >= kMaxHandles || m_regCount >= kMaxHandles)
        return false;
    if (!m_ids) {
        m_ids = ExtIntArray::createNewObject();
        if (!m_ids)
            return false;
    }
    if (!m_ids->append(objectId))
        return false;
    m_result[m_resultCount++] = (int)handle;
    m_registered[m_regCount++] = (int)handle;
    return true;
}

bool VelmoraFdSet::fd_SetAll(const int *handles, const int *objectIds, unsigned int n)
{
    // Null arrays are accepted only with n 0, which leaves an empty set.
    if (m_resultCount != 0 || m_regCount != 0 || n > kMaxHandles || (n && (!handles || !objectIds)))
        return false;
    if (!m_ids) {
        m_ids = ExtIntArray::createNewObject();
        if (!m_ids)
            return false;
    }
    m_ids->clear();
    for (unsigned int i = 0; i < n; ++i) {
        // The ids are collected while the handles are checked. The counts are still 0 here, so
        // clearing the ids is all the undoing a bad handle needs.
        if (handles[i] < 0 || !m_ids->append(objectIds[i])) {
            m_ids->clear();
            return false;
        }
    }
    memcpy(m_result, handles, n * sizeof(int));
    memcpy(m_registered, handles, n * sizeof(int));
    // Equal counts and matching positions let selectOnce find each id by index instead of by a
    // scan.
    m_resultCount = m_regCount = n;
    return true;
}

bool VelmoraFdSet::isSet(long long handle) const
{
    if (handle < 0)
        return false;
    for (unsigned int i = 0; i < m_resultCount; ++i)
        if (m_result[i] == (int)handle)
            return true;
    return false;
}

long long VelmoraFdSet::getNthSocket(unsigned int i) const
{
    return i < m_resultCount ? (long long)m_result[i] : -1;
}

// -1 stands for "no such entry", so an object registered under id -1 cannot be told from a missing
// one.
int VelmoraFdSet::getNthObjectId(unsigned int i) const
{
    if (i >= m_resultCount || !m_ids || (int)i >= m_ids->getSize())
        return -1;
    return m_ids->elementAt((int)i);
}

// Polls the registered handles once. numReady is -1 on failure, 0 when nothing became ready,
// otherwise the number of ready handles now held in m_result with their ids.
bool VelmoraFdSet::selectOnce(unsigned int ms, bool forReading, bool keepOnNothing, LogBase &log, int &numReady)
{
    numReady = -1;
    if (m_regCount == 0) {
        log.LogError("No sockets exists for fdSetSelect.");
        return false;
    }
    struct pollfd *fds = new (std::nothrow) struct pollfd[m_regCount];
    if (!fds)
        return false;
    for (unsigned int i = 0; i < m_regCount; ++i) {
        fds[i].fd = m_registered[i];
        fds[i].events = forReading ? POLLIN : POLLOUT;
        fds[i].revents = 0;
    }
    int rc = vmPollResume(fds, m_regCount, (int)ms);
    if (rc < 0) {
        delete[] fds;
        log.LogError("select system call failed.");
        // A failed poll empties the set even when keepOnNothing is set, so the caller must
        // register its handles again.
        emptyAll();
        return false;
    }
    // The ready handles in registration order, each with the id registered with it (the id
    // list is parallel to the result set, which was filled in the same order).
    ExtIntArray *newIds = ExtIntArray::createNewObject();
    if (!newIds) {
        delete[] fds;
        return false;
    }
    unsigned int n = 0;
    for (unsigned int i = 0; i < m_regCount; ++i) {
        short ev = fds[i].revents;
        // An error counts as ready in both directions, so that the caller's next recv or send
        // picks it up.
        bool ok = forReading ? (ev & (POLLIN | POLLHUP | POLLERR)) != 0 : (ev & (POLLOUT | POLLERR)) != 0;
        if (!ok)
            continue;
        int id = -1;
        bool found = false;
        // Filled together, the registered handles and the id list are parallel (the handles
        // are distinct): the id sits at the same position.
        if (m_ids && m_resultCount == m_regCount && (int)m_regCount == m_ids->getSize() &&
            m_result[i] == m_registered[i]) {
            id = m_ids->elementAt((int)i);
            found = true;
        }
        // When the lists are not parallel, the id is taken from the first registered position with
        // the same handle.
        for (unsigned int j = 0; !found && j < m_regCount && m_ids; ++j)
            if (m_registered[j] == m_registered[i] && (int)j < m_ids->getSize()) {
                id = m_ids->elementAt((int)j);
                found = true;
                break;
            }
        if (found && !newIds->append(id)) {
            delete newIds;
            delete[] fds;
            return false;
        }
        // Ready descriptors are packed to the front of the same array. n is at most i, so no entry
        // is overwritten before it has been read.
        fds[n].fd = fds[i].fd;
        ++n;
    }
    numReady = (int)n;
    if (n == 0) {
        delete newIds;
        delete[] fds;
        if (!keepOnNothing)
            emptyAll();
        return true;
    }
    // Registered 5, 6, 7 with ids 10, 20, 30 and only 6 and 7 ready gives m_result 6, 7 and ids
    // 20, 30. m_registered keeps all three.
    m_resultCount = n;
    for (unsigned int i = 0; i < n; ++i)
        m_result[i] = fds[i].fd;
    delete m_ids;
    m_ids = newIds;
    delete[] fds;
    return true;
}

bool VelmoraFdSet::fdSetSelectSimpleWin32(unsigned int ms, bool forReading, LogBase &log, int &numReady)
{
    return selectOnce(ms, forReading, false, log, numReady);
}

// Waits in slices so that the application can abort between them. A true result with numReady 0
// means a time-out or an abort; both leave the set empty.
bool VelmoraFdSet::fdSetSelect(unsigned int heartbeatMs, unsigned int timeoutMs, bool forReading, bool, LogBase &log,
                               int &numReady, ProgressMonitor *pm)
{
    // A short wait, or one without a heartbeat, is a single select with no abort check.
    if (timeoutMs <= 50 || heartbeatMs == 0)
        return selectOnce(timeoutMs, forReading, false, log, numReady);
    numReady = -1;
    if (m_resultCount == 0) {
        log.LogError("No sockets exists for fdSetSelect.");
        return false;
    }
    unsigned int slice = timeoutMs < heartbeatMs ? timeoutMs : heartbeatMs;
    // The first slice is halved so the first abort check comes early: heartbeat 100 and timeout
    // 3000 give 50, then 100 each. A slice of 1 is kept, as halving would make it 0.
    if (slice != 1)
        slice /= 2;
    // The time spent is read from the monotonic clock, not summed from the slices asked for.
    const unsigned long long start = Psdk::monotonicMs();
    unsigned int elapsed = 0;
    for (;;) {
        // The set must survive an empty slice, hence keepOnNothing; it is emptied below once the
        // whole wait is over.
        bool ok = selectOnce(slice, forReading, true, log, numReady);
        // Covers both ends of the wait: -1 for a failure, above 0 for ready handles. ok tells them
        // apart.
        if (numReady != 0)
            return ok;
        elapsed = vmElapsedMs(start, timeoutMs);
        if (elapsed >= timeoutMs) {
            emptyAll();
            numReady = 0;
            return true;
        }
        if (pm && pm->abortCheck(log)) {
            log.LogError("socket set select aborted by application callback");
            numReady = 0;
            emptyAll();
            return true;
        }
        unsigned int left = timeoutMs - elapsed;
        // elapsed is below timeoutMs here, so left is at least 1, and the last slice is cut to
        // what remains.
        slice = left < heartbeatMs ? left : heartbeatMs;
    }
}

// Wraps one handle in a temporary set with a dummy id; the answer is in numReady alone. A negative
// handle is refused before numReady is written.
bool VelmoraFdSet::fdSocketWait(long long handle, unsigned int heartbeatMs, unsigned int timeoutMs, bool forReading,
                                bool flag, LogBase &log, int &numReady, ProgressMonitor *pm)
{
    VelmoraFdSet set;
    if (!set.fd_Set(handle, 1))
        return false;
    return set.fdSetSelect(heartbeatMs, timeoutMs, forReading, flag, log, numReady, pm);
}

} // namespace velmora
