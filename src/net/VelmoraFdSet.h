// Socket handle sets for the waits.
//
// vmFdSet: the fixed set a single-socket wait polls (at most 512 handles, no allocation).
// VelmoraFdSet: up to 512 sockets with caller-supplied object ids, selected for reading or
// writing in heartbeat slices; after a select it holds exactly the ready handles and the ids
// that were registered with them. Both use poll(2), so handles above 1023 work. A set belongs
// to the one thread that fills, selects and reads it.
#pragma once

#include "foundation/VelmoraObject.h"

struct pollfd;

namespace velmora {

class ExtIntArray;
class LogBase;
class ProgressMonitor;

// poll(2) that survives signals: after EINTR it resumes with the time left of timeoutMs on the
// monotonic clock (a negative timeout waits without limit), so a periodic signal without
// SA_RESTART neither restarts the wait for ever nor cuts it short. Returns what poll returns.
int vmPollResume(::pollfd *fds, unsigned long nfds, int timeoutMs);
// Milliseconds since start (a Psdk::monotonicMs reading), at most limit: the time a wait
// has really spent, whatever its slices asked for.
unsigned int vmElapsedMs(unsigned long long start, unsigned int limit);

class vmFdSet : public NonRefCountedObj {
public:
    static const unsigned int kMaxHandles = 512;
    static const unsigned int kMarker = 0x3004BC8D;

    vmFdSet();
    ~vmFdSet() override;
    void Fd_Zero();
    // A negative handle is refused; a present one or a full set still answers true.
    bool Fd_Set(long long handle, LogBase &log);
    bool Fd_OutOfRange(long long) const { return false; }
    bool isSet(long long handle) const;
    unsigned int count() const { return m_count; }
    int handleAt(unsigned int i) const { return m_handles[i]; }
    // Polls the set (POLLIN or POLLOUT; withExceptions adds error reporting for connects).
    // Returns the number of ready handles, -1 on a poll failure; marks which are ready for
    // reading/writing and which report an error (exception set).
    int pollSet(bool forReading, bool withExceptions, int timeoutMs);
    bool isReady(long long handle) const;
    bool isException(long long handle) const;

private:
    unsigned int m_marker;
    unsigned int m_count;
    int m_handles[kMaxHandles];
    unsigned char m_ready[kMaxHandles];
    unsigned char m_except[kMaxHandles];
    unsigned int m_marker2;
};

class VelmoraFdSet : public NonRefCountedObj {
public:
    static const unsigned int kMaxHandles = 512;

    VelmoraFdSet();
    ~VelmoraFdSet() override;
    static VelmoraFdSet *createNewObject();

    void fd_Zero();
    bool fd_Set(long long handle, int objectId);
    // Appends a handle the caller knows is not in the set yet (no presence scans, so filling a
    // set is linear); false for a negative handle, a full set or allocation failure.
    bool fd_SetDistinct(long long handle, int objectId);
    // Fills an empty set with n distinct handles and their ids in one step; false (the set left
    // empty) when the set is not empty, n is past kMaxHandles, a handle is negative or memory
    // runs out.
    bool fd_SetAll(const int *handles, const int *objectIds, unsigned int n);
    bool isSet(long long handle) const;
    int getFdCount() const { return (int)m_resultCount; }
    long long getNthSocket(unsigned int i) const;
    int getNthObjectId(unsigned int i) const;
    bool fdSetSelectSimpleWin32(unsigned int ms, bool forReading, LogBase &log, int &numReady);
    bool fdSetSelect(unsigned int heartbeatMs, unsigned int timeoutMs, bool forReading, bool flag, LogBase &log,
                     int &numReady, ProgressMonitor *pm);
    static bool fdSocketWait(long long handle, unsigned int heartbeatMs, unsigned int timeoutMs, bool forReading,
                             bool flag, LogBase &log, int &numReady, ProgressMonitor *pm);

private:
    // One select; keepOnNothing leaves the registered handles and ids for another slice.
    bool selectOnce(unsigned int ms, bool forReading, bool keepOnNothing, LogBase &log, int &numReady);
    void emptyAll();

    ExtIntArray *m_ids;
    unsigned int m_resultCount;
    int m_result[kMaxHandles];
    unsigned int m_regCount;
    int m_registered[kMaxHandles];
};

} // namespace velmora
