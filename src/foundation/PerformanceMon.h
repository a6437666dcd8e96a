// PerformanceMon: the throughput meter of a transfer in one direction. The owner adds byte
// counts as data moves; the meter fires the send-rate or receive-rate event (with two
// progress-information values) at most every 400 ms, only when the count or the rate
// changed, and keeps the last rate for the owner's rate properties.
//
// Tick differences are unsigned 32-bit milliseconds; a counter that goes backwards (the
// 49.7-day wrap) resets the meter instead of producing a rate. No lock: the owner's call
// serialises use.
#pragma once

namespace velmora {

class LogBase;
class ProgressEvent;
class ProgressMonitor;

class PerformanceMon {
public:
    static const unsigned int kMinIntervalMs = 400;

    // direction 1 = send; anything else = receive.
    explicit PerformanceMon(int direction = 0);
    virtual ~PerformanceMon() {}

    void setDirection(int d) { m_direction = d; }
    void resetPerformanceMon(LogBase &log);
    void beginPerformanceChunk(LogBase &log);
    void updatePerformance32(unsigned int n, ProgressMonitor *pm, LogBase &log);
    void updatePerformance32_2(unsigned int a, unsigned int b, ProgressMonitor *pm, LogBase &log);
    void checkFireEvent(bool force, ProgressEvent *ev, LogBase &log);
    void forcePerfUpdate(ProgressMonitor *pm, LogBase &log);
    void endPerformanceChunk(ProgressMonitor *pm, LogBase &log);
    void updateLastCallbackInfo();

    long long lastRate() const { return m_lastRate; }
    long long lastByteCount() const { return m_lastByteCount; }

private:
    void reset();
    // Bytes per second over the finished chunks plus elapsed ms of the current one; false when
    // the rate does not fit in 32 bits.
    bool computeRate(unsigned int elapsed, long long &total, long long &rate) const;

    long long m_finishedMs;
    long long m_finishedBytes;
    unsigned int m_chunkStart;
    long long m_chunkBytes;
    unsigned int m_lastCheck;
    long long m_lastByteCount;
    long long m_lastRate;
    unsigned int m_minInterval;
    int m_direction;
};

} // namespace velmora
