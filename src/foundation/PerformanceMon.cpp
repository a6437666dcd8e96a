#include "foundation/PerformanceMon.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "system/Psdk.h"

namespace velmora {

PerformanceMon::PerformanceMon(int direction)
    : m_finishedMs(0), m_finishedBytes(0), m_chunkStart(Psdk::getTickCount()), m_chunkBytes(0), m_lastCheck(0),
      m_lastByteCount(0), m_lastRate(0), m_minInterval(kMinIntervalMs), m_direction(direction)
{
}

void PerformanceMon::reset()
{
    m_finishedMs = m_finishedBytes = m_chunkBytes = 0;
    m_lastByteCount = m_lastRate = 0;
    m_lastCheck = 0;
    m_chunkStart = Psdk::getTickCount();
}

void PerformanceMon::resetPerformanceMon(LogBase &)
{
    reset();
}

void PerformanceMon::beginPerformanceChunk(LogBase &)
{
    m_lastCheck = 0;
    m_chunkBytes = 0;
    m_chunkStart = Psdk::getTickCount();
}

bool PerformanceMon::computeRate(unsigned int elapsed, long long &total, long long &rate) const
{
    total = m_finishedBytes + m_chunkBytes;
    long long ms = m_finishedMs + (long long)elapsed;
    if (ms <= 0)
        ms = 1;
    rate = total * 1000 / ms;
    return rate >= 0 && rate <= 4294967295LL;
}

void PerformanceMon::checkFireEvent(bool force, ProgressEvent *ev, LogBase &log)
{
    if (!ev)
        return;
    unsigned int now = Psdk::getTickCount();
    unsigned int elapsed;
    if (force) {
        m_lastCheck = now;
        elapsed = now - m_chunkStart;
    } else {
        if (now < m_chunkStart || now < m_lastCheck) {
            resetPerformanceMon(log);
            return;
        }
        if (now - m_lastCheck < m_minInterval)
            return;
        m_lastCheck = now;
        if (now == m_chunkStart)
            return;
        elapsed = now - m_chunkStart;
    }
    long long total, rate;
    if (!computeRate(elapsed, total, rate))
        return;
    if (total != m_lastByteCount || rate != m_lastRate) {
        if (ev->isValidProgressEvent()) {
            if (m_direction == 1) {
                ev->pevSendRate(total, (unsigned int)rate);
                ev->_progressInfoInt64("SendByteCount", total);
                ev->_progressInfoUInt32("SendBytesPerSec", (unsigned int)rate);
            } else {
                ev->pevReceiveRate(total, (unsigned int)rate);
                ev->_progressInfoInt64("RcvByteCount", total);
                ev->_progressInfoUInt32("RcvBytesPerSec", (unsigned int)rate);
            }
        }
    }
    m_lastByteCount = total;
    m_lastRate = rate;
}

void PerformanceMon::updateLastCallbackInfo()
{
    unsigned int now = Psdk::getTickCount();
    if (now < m_chunkStart || now < m_lastCheck) {
        reset();
        return;
    }
    if (now == m_chunkStart)
        return;
    long long total, rate;
    if (computeRate(now - m_chunkStart, total, rate)) {
        m_lastByteCount = total;
        m_lastRate = rate;
    }
}

void PerformanceMon::updatePerformance32(unsigned int n, ProgressMonitor *pm, LogBase &log)
{
    if (n == 0)
        return;
    m_chunkBytes += n;
    ProgressEvent *ev = pm ? pm->getProgEvent_CAREFUL() : nullptr;
    if (ev)
        checkFireEvent(false, ev, log);
    else
        updateLastCallbackInfo();
}

void PerformanceMon::updatePerformance32_2(unsigned int a, unsigned int b, ProgressMonitor *pm, LogBase &log)
{
    if (a == 0 || b == 0)
        return;
    unsigned long long n = (unsigned long long)a * b;
    // Counted in pieces that fit the 32-bit update.
    while (n > 0xFFFFFFFFULL) {
        m_chunkBytes += 0xFFFFFFFFLL;
        n -= 0xFFFFFFFFULL;
    }
    updatePerformance32((unsigned int)n, pm, log);
}

void PerformanceMon::forcePerfUpdate(ProgressMonitor *pm, LogBase &log)
{
    ProgressEvent *ev = pm ? pm->getProgEvent_CAREFUL() : nullptr;
    if (ev)
        checkFireEvent(true, ev, log);
}

void PerformanceMon::endPerformanceChunk(ProgressMonitor *pm, LogBase &log)
{
    ProgressEvent *ev = pm ? pm->getProgEvent_CAREFUL() : nullptr;
    if (!ev)
        return;
    checkFireEvent(true, ev, log);
    unsigned int now = Psdk::getTickCount();
    if (now < m_chunkStart || now < m_lastCheck) {
        reset();
        return;
    }
    m_lastCheck = 0;
    m_finishedMs += (long long)(now - m_chunkStart);
    m_chunkStart = now;
    m_finishedBytes += m_chunkBytes;
    m_chunkBytes = 0;
}

} // namespace velmora
