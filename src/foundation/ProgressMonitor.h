// ProgressMonitor: the progress of one operation (total and consumed amounts, percent-done
// scale, heartbeat period, aborted state). It decides when percent-done and abort-check events
// fire and tells every loop of every engine whether the operation is to stop.
// ProgressMonitorPtr is the per-call holder that makes a monitor only when there is a sink.
//
// The operation stops when the application's callback answers abort, when the owning object's
// AbortCurrent is set (the log's m_abortCurrent, consumed when read), when the sink's
// m_abortRequested is set (a task's Cancel), or, for pool tasks, while the thread pool shuts
// down. Percent-done events fire only when the integer percentage rises; heartbeat abort checks
// fire when HeartbeatMs passed without an event. Nothing here allocates on the hot path.
//
// A monitor is used by the one thread that runs its operation and takes no lock.
#pragma once

#include "foundation/AsyncProgressEvent.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;

class ProgressMonitor : public VelmoraObject {
public:
    ProgressMonitor();
    ProgressMonitor(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale, long long totalAmount);
    ~ProgressMonitor() override;
    static ProgressMonitor *createNewObject(ProgressEvent *sink, unsigned int heartbeatMs,
                                            unsigned int percentDoneScale, long long totalAmount);

    // Resets as the constructor would (m_withinThreadPoolBgTask keeps its value).
    void reInitialize(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale, long long totalAmount);

    // Each returns true when the operation is to stop.
    bool consumeProgress(long long amount, LogBase &log);
    bool consumeProgressA(long long amount, LogBase &log);
    void consumeProgressNoAbort(long long amount, LogBase &log);
    void consumeRemaining(LogBase &log);
    void setAmountConsumed(long long amount, bool &abort, LogBase &log);
    void progressReset(long long newTotal, LogBase &log);
    void addToTotal_32(unsigned int n) { m_totalAmount64 += n; }

    bool abortCheck(LogBase &log);
    void fireAbortCheck();
    bool get_Aborted(LogBase &log);
    void clearAbort();
    void forceAsyncAbort();

    long long amountConsumed_64() const { return m_consumed64; }
    long long amountRemaining_64() const { return m_totalAmount64 - m_consumed64; }
    long long totalAmount_64() const { return m_totalAmount64; }
    unsigned int percentConsumed64(long long consumed, long long total) const;
    unsigned int currentPercentDone() const { return percentConsumed64(m_consumed64, m_totalAmount64); }
    unsigned int percentDoneScale() const { return m_percentDoneScale; }
    unsigned int heartbeatMs() const { return m_heartbeatMs; }

    void progressInfo(const char *name, const char *value);
    void progressInfoInt(const char *name, int value);
    void progressInfoInt64(const char *name, long long value);
    void textData(const char *text);
    void binaryData(const unsigned char *data, unsigned int length);
    static void pprogressInfo(ProgressEvent *sink, const char *name, const char *value);

    ProgressEvent *getProgressEvent() const { return m_progressEvent; }
    ProgressEvent *getProgEvent_CAREFUL() const { return isValidObject() ? m_progressEvent : nullptr; }
    AsyncProgressEvent *getAsyncProgressEvent() { return &m_asyncProgressEvent; }
    bool isWithinThreadPoolBgTask() const { return m_withinThreadPoolBgTask; }
    void validateProgressCallbacks() {}

    bool m_suppressPercentDone;
    long long m_resumeOffset64;

private:
    bool usableSink() const { return m_progressEvent && m_progressEvent->isValidProgressEvent(); }
    void callPercentDone(unsigned int pct, bool &abort);
    void callAbortCheck(bool &abort);
    bool heartbeat();

    AsyncProgressEvent m_asyncProgressEvent;
    unsigned int m_lastPercentDone;
    ProgressEvent *m_progressEvent;  // never null after construction; not owned
    bool m_withinThreadPoolBgTask;
    bool m_aborted;
    unsigned int m_lastEventTickMs;
    long long m_totalAmount64;
    long long m_consumed64;
    unsigned int m_heartbeatMs;
    unsigned int m_percentDoneScale;
    unsigned int m_lastAbortCheckTickMs;
    bool m_suppressHeartbeat;
};

// Switches a monitor's percent-done counting off for one step (a connection set-up whose
// bytes are not part of the operation's total) and back to what it was at the step's end.
class PercentDoneOff {
public:
    explicit PercentDoneOff(ProgressMonitor *pm) : m_pm(pm), m_old(pm ? pm->m_suppressPercentDone : false)
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = true;
    }
    ~PercentDoneOff()
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = m_old;
    }
    PercentDoneOff(const PercentDoneOff &) = delete;
    PercentDoneOff &operator=(const PercentDoneOff &) = delete;

private:
    ProgressMonitor *m_pm;
    bool m_old;
};

class ProgressMonitorPtr {
public:
    ProgressMonitorPtr() : m_pm(nullptr) {}
    ProgressMonitorPtr(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale, long long totalAmount);
    ~ProgressMonitorPtr();
    static ProgressMonitorPtr *createNewObject(ProgressEvent *sink, unsigned int heartbeatMs,
                                               unsigned int percentDoneScale, long long totalAmount);

    ProgressMonitor *getPm();
    AsyncProgressEvent *getAsyncProgressEvent();
    void newAsyncPm_careful(unsigned int percentDoneScale, long long totalAmount);
    void reInitializePm(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale, long long totalAmount);

    void clearAbort();
    void forceAsyncAbort();
    bool get_Aborted(LogBase &log);
    bool abortCheck(LogBase &log);
    void consumeRemaining(LogBase &log);
    void progressReset(long long newTotal, LogBase &log);

private:
    ProgressMonitor *m_pm;
    ProgressMonitorPtr(const ProgressMonitorPtr &) = delete;
    ProgressMonitorPtr &operator=(const ProgressMonitorPtr &) = delete;
};

} // namespace velmora
