#include "foundation/ProgressMonitor.h"

#include <cstdio>
#include <new>

#include "foundation/FrameServices.h"
#include "foundation/GuardedCall.h"
#include "foundation/LogBase.h"
#include "system/Psdk.h"

namespace velmora {

namespace {
unsigned int clampScale(unsigned int scale)
{
    if (scale < 10)
        return 100;
    return scale > 100000 ? 100000 : scale;
}

} // namespace

ProgressMonitor::ProgressMonitor()
    : m_suppressPercentDone(false), m_resumeOffset64(0), m_lastPercentDone(0), m_progressEvent(&m_asyncProgressEvent),
      m_withinThreadPoolBgTask(true), m_aborted(false), m_lastEventTickMs(Psdk::getTickCount()), m_totalAmount64(100),
      m_consumed64(0), m_heartbeatMs(0), m_percentDoneScale(100), m_lastAbortCheckTickMs(0), m_suppressHeartbeat(false)
{
}

ProgressMonitor::ProgressMonitor(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale,
                                 long long totalAmount)
    : m_suppressPercentDone(false), m_resumeOffset64(0), m_lastPercentDone(0),
      m_progressEvent(sink ? sink : &m_asyncProgressEvent), m_withinThreadPoolBgTask(false), m_aborted(false),
      m_lastEventTickMs(Psdk::getTickCount()), m_totalAmount64(totalAmount < 0 ? 0 : totalAmount), m_consumed64(0),
      m_heartbeatMs(heartbeatMs), m_percentDoneScale(clampScale(percentDoneScale)), m_lastAbortCheckTickMs(0),
      m_suppressHeartbeat(false)
{
    m_withinThreadPoolBgTask = m_progressEvent->isAsyncProgressEvent();
}

ProgressMonitor::~ProgressMonitor()
{
    m_progressEvent = nullptr;
}

ProgressMonitor *ProgressMonitor::createNewObject(ProgressEvent *sink, unsigned int heartbeatMs,
                                                  unsigned int percentDoneScale, long long totalAmount)
{
    return new (std::nothrow) ProgressMonitor(sink, heartbeatMs, percentDoneScale, totalAmount);
}

void ProgressMonitor::reInitialize(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale,
                                   long long totalAmount)
{
    m_progressEvent = sink ? sink : &m_asyncProgressEvent;
    m_heartbeatMs = heartbeatMs;
    m_percentDoneScale = clampScale(percentDoneScale);
    m_totalAmount64 = totalAmount < 0 ? 0 : totalAmount;
    m_consumed64 = 0;
    m_resumeOffset64 = 0;
    m_lastPercentDone = 0;
    m_aborted = false;
    m_suppressPercentDone = false;
    m_suppressHeartbeat = false;
    m_lastEventTickMs = Psdk::getTickCount();
    m_lastAbortCheckTickMs = 0;
}

unsigned int ProgressMonitor::percentConsumed64(long long consumed, long long total) const
{
    if (!isValidObject())
        return 0;
    if (total <= 0)
        return m_percentDoneScale;
    while (total > 1000000) {
        total /= 10;
        consumed /= 10;
    }
    if (consumed <= 0 || total <= 0)
        return 0;
    return (unsigned int)((consumed * (long long)m_percentDoneScale) / total);
}

void ProgressMonitor::callPercentDone(unsigned int pct, bool &abort)
{
    abort = false;
    if (!usableSink())
        return;
    ProgressEvent *sink = m_progressEvent;
    vmGuardedCall([&] { sink->pevPercentDone((int)pct, abort); });
}

void ProgressMonitor::callAbortCheck(bool &abort)
{
    abort = false;
    if (!usableSink())
        return;
    ProgressEvent *sink = m_progressEvent;
    bool answer = false;
    vmGuardedCall([&] { sink->pevAbortCheck(answer); });
    abort = answer;
}

// The heartbeat of consumeProgress: an abort check when no event was delivered for more
// than m_heartbeatMs. Returns the callback's answer.
bool ProgressMonitor::heartbeat()
{
    if (m_suppressHeartbeat || m_heartbeatMs == 0)
        return false;
    unsigned int now = Psdk::getTickCount();
    if (now - m_lastEventTickMs <= m_heartbeatMs)
        return false;
    m_lastAbortCheckTickMs = now;
    m_lastEventTickMs = now;
    bool abort = false;
    callAbortCheck(abort);
    return abort;
}

bool ProgressMonitor::consumeProgress(long long amount, LogBase &)
{
    if (!isValidObject())
        return false;
    if (amount < 0)
        amount = 0;
    bool abort = false;
    if (!m_suppressPercentDone && m_totalAmount64 > 0) {
        unsigned int before = currentPercentDone();
        m_consumed64 += amount;
        if (m_consumed64 > m_totalAmount64)
            m_consumed64 = m_totalAmount64;
        unsigned int now = currentPercentDone();
        if (now > before && now > m_lastPercentDone) {
            m_lastEventTickMs = Psdk::getTickCount();
            m_lastPercentDone = now;
            callPercentDone(now, abort);
            if (abort)
                m_aborted = true;
            return m_aborted;
        }
    }
    if (heartbeat())
        m_aborted = true;
    return m_aborted;
}

bool ProgressMonitor::consumeProgressA(long long amount, LogBase &log)
{
    bool saved = m_suppressPercentDone;
    m_suppressPercentDone = false;
    bool r = consumeProgress(amount, log);
    m_suppressPercentDone = saved;
    return r;
}

void ProgressMonitor::consumeProgressNoAbort(long long amount, LogBase &log)
{
    if (m_suppressPercentDone || amount < 0)
        return;
    bool saved = m_suppressHeartbeat;
    m_suppressHeartbeat = true;
    consumeProgress(amount, log);
    m_suppressHeartbeat = saved;
}

void ProgressMonitor::consumeRemaining(LogBase &log)
{
    long long rest = m_totalAmount64 - m_consumed64;
    if (rest <= 0 || m_suppressPercentDone)
        return;
    bool saved = m_suppressHeartbeat;
    m_suppressHeartbeat = true;
    consumeProgress(rest, log);
    m_suppressHeartbeat = saved;
}

void ProgressMonitor::setAmountConsumed(long long amount, bool &abort, LogBase &)
{
    abort = false;
    if (amount < 0)
        amount = 0;
    if (m_totalAmount64 <= 0) {
        m_consumed64 = amount < m_totalAmount64 ? amount : m_totalAmount64;
        return;
    }
    unsigned int before = currentPercentDone();
    m_consumed64 = amount < m_totalAmount64 ? amount : m_totalAmount64;
    unsigned int now = currentPercentDone();
    if (usableSink() && now > before && now > m_lastPercentDone) {
        m_lastPercentDone = now;
        callPercentDone(now, abort);
        if (abort)
            m_aborted = true;
    }
}

void ProgressMonitor::progressReset(long long newTotal, LogBase &log)
{
    m_consumed64 = 0;
    m_aborted = false;
    m_lastPercentDone = 0;
    m_totalAmount64 = newTotal < 0 ? 0 : newTotal;
    if (m_resumeOffset64 != 0) {
        if (newTotal < 0)
            m_resumeOffset64 = 0;
        else if (newTotal < m_resumeOffset64)
            m_resumeOffset64 = newTotal;
        bool abort = false;
        setAmountConsumed(m_resumeOffset64, abort, log);
    }
}

bool ProgressMonitor::abortCheck(LogBase &log)
{
    if (!isValidObject())
        return false;
    if (FrameServices::threadPoolFinalizing() && m_withinThreadPoolBgTask) {
        log.LogInfo("Aborting async method call because the thread pool is being finalized.");
        return true;
    }
    if (log.m_abortCurrent) {
        m_aborted = true;
        log.m_abortCurrent = false;
        return true;
    }
    if (m_aborted)
        return true;
    if (!m_progressEvent)
        return false;
    if (m_progressEvent->m_abortRequested)
        return true;
    if (m_heartbeatMs == 0)
        return false;
    unsigned int now = Psdk::getTickCount();
    if (now <= m_lastAbortCheckTickMs) {
        // Also recovers from the tick counter's wrap-around.
        m_lastAbortCheckTickMs = now;
        return false;
    }
    if (now - m_lastAbortCheckTickMs < m_heartbeatMs)
        return false;
    fireAbortCheck();
    return m_aborted;
}

void ProgressMonitor::fireAbortCheck()
{
    unsigned int now = Psdk::getTickCount();
    m_lastAbortCheckTickMs = now;
    m_lastEventTickMs = now;
    if (m_aborted)
        return;
    bool abort = false;
    callAbortCheck(abort);
    if (abort)
        m_aborted = true;
}

bool ProgressMonitor::get_Aborted(LogBase &log)
{
    if (!isValidObject()) {
        log.LogError("Invalid ProgressMonitor Object!");
        return true;
    }
    if (log.m_abortCurrent) {
        m_aborted = true;
        log.m_abortCurrent = false;
        return true;
    }
    return m_aborted;
}

void ProgressMonitor::clearAbort()
{
    m_aborted = false;
    m_asyncProgressEvent.m_abortRequested = false;
}

void ProgressMonitor::forceAsyncAbort()
{
    m_asyncProgressEvent.m_abortRequested = true;
}

void ProgressMonitor::progressInfo(const char *name, const char *value)
{
    if (name && value && isValidObject() && usableSink()) {
        ProgressEvent *sink = m_progressEvent;
        vmGuardedCall([&] { sink->pevProgressInfo(name, value); });
    }
}

void ProgressMonitor::progressInfoInt(const char *name, int value)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", value);
    progressInfo(name, buf);
}

void ProgressMonitor::progressInfoInt64(const char *name, long long value)
{
    char buf[24];
    snprintf(buf, sizeof(buf), "%lld", value);
    progressInfo(name, buf);
}

void ProgressMonitor::textData(const char *text)
{
    if (text && isValidObject() && usableSink()) {
        ProgressEvent *sink = m_progressEvent;
        vmGuardedCall([&] { sink->pevTextData(text); });
    }
}

void ProgressMonitor::binaryData(const unsigned char *data, unsigned int length)
{
    if (data && length && isValidObject() && usableSink()) {
        ProgressEvent *sink = m_progressEvent;
        vmGuardedCall([&] { sink->pevBinaryData(data, length); });
    }
}

void ProgressMonitor::pprogressInfo(ProgressEvent *sink, const char *name, const char *value)
{
    if (sink && name && value && sink->isValidProgressEvent())
        vmGuardedCall([&] { sink->pevProgressInfo(name, value); });
}

ProgressMonitorPtr::ProgressMonitorPtr(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale,
                                       long long totalAmount)
    : m_pm(nullptr)
{
    if (sink)
        m_pm = ProgressMonitor::createNewObject(sink, heartbeatMs, percentDoneScale, totalAmount);
}

ProgressMonitorPtr::~ProgressMonitorPtr()
{
    VelmoraObject::deleteObject(m_pm);
    m_pm = nullptr;
}

ProgressMonitorPtr *ProgressMonitorPtr::createNewObject(ProgressEvent *sink, unsigned int heartbeatMs,
                                                        unsigned int percentDoneScale, long long totalAmount)
{
    return new (std::nothrow) ProgressMonitorPtr(sink, heartbeatMs, percentDoneScale, totalAmount);
}

ProgressMonitor *ProgressMonitorPtr::getPm()
{
    if (m_pm && !m_pm->isValidObject())
        m_pm = nullptr;
    return m_pm;
}

AsyncProgressEvent *ProgressMonitorPtr::getAsyncProgressEvent()
{
    ProgressMonitor *pm = getPm();
    return pm ? pm->getAsyncProgressEvent() : nullptr;
}

void ProgressMonitorPtr::newAsyncPm_careful(unsigned int percentDoneScale, long long totalAmount)
{
    VelmoraObject::deleteObject(m_pm);
    m_pm = ProgressMonitor::createNewObject(nullptr, 100, percentDoneScale, totalAmount);
}

void ProgressMonitorPtr::reInitializePm(ProgressEvent *sink, unsigned int heartbeatMs, unsigned int percentDoneScale,
                                        long long totalAmount)
{
    if (ProgressMonitor *pm = getPm())
        pm->reInitialize(sink, heartbeatMs, percentDoneScale, totalAmount);
}

void ProgressMonitorPtr::clearAbort()
{
    if (ProgressMonitor *pm = getPm())
        pm->clearAbort();
}

void ProgressMonitorPtr::forceAsyncAbort()
{
    if (ProgressMonitor *pm = getPm())
        pm->forceAsyncAbort();
}

bool ProgressMonitorPtr::get_Aborted(LogBase &log)
{
    if (m_pm)
        return m_pm->get_Aborted(log);
    bool a = log.m_abortCurrent;
    log.m_abortCurrent = false;
    return a;
}

bool ProgressMonitorPtr::abortCheck(LogBase &log)
{
    if (m_pm) {
        if (!m_pm->isValidObject()) {
            log.LogError("Invalid ProgressMonitor Object!");
            return true;
        }
        return m_pm->abortCheck(log);
    }
    bool a = log.m_abortCurrent;
    log.m_abortCurrent = false;
    return a;
}

void ProgressMonitorPtr::consumeRemaining(LogBase &log)
{
    if (ProgressMonitor *pm = getPm())
        pm->consumeRemaining(log);
}

void ProgressMonitorPtr::progressReset(long long newTotal, LogBase &log)
{
    if (ProgressMonitor *pm = getPm())
        pm->progressReset(newTotal, log);
}

} // namespace velmora
