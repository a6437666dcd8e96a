#include "api/TaskBase.h"

#include <chrono>

#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// The process-wide task identifier counter: 1, 2, 3, ... kept non-negative.
std::atomic<unsigned> g_taskIdCounter{0};

int nextTaskId()
{
    unsigned v = g_taskIdCounter.fetch_add(1) + 1;
    int id = (int)(v & 0x7FFFFFFFu);
    return id;
}

const char *const kStatusText[8] = {nullptr, "empty", "loaded", "queued", "running", "canceled", "aborted", "completed"};
const char *const kStatusLog[8] = {nullptr,
                                   "TASK_STATUS_EMPTY",
                                   "TASK_STATUS_LOADED",
                                   "TASK_STATUS_QUEUED",
                                   "TASK_STATUS_RUNNING",
                                   "TASK_STATUS_CANCELED",
                                   "TASK_STATUS_ABORTED",
                                   "TASK_STATUS_COMPLETED"};

} // namespace

_clsTaskBase::_clsTaskBase() : m_taskMagic(kTaskMagic), m_taskId(nextTaskId()), m_status(kStatusEmpty), m_canceled(false)
{
}

_clsTaskBase::~_clsTaskBase()
{
    m_taskMagic = 0;
    m_userData.clear();
}

const char *_clsTaskBase::statusText(int status)
{
    return (status >= 1 && status <= 7) ? kStatusText[status] : nullptr;
}

const char *_clsTaskBase::statusLogName(int status)
{
    return (status >= 1 && status <= 7) ? kStatusLog[status] : nullptr;
}

void _clsTaskBase::setTaskStatus(int status)
{
    if (status < 1 || status > 7)
        return;
    {
        std::lock_guard<std::mutex> g(m_statusMutex);
        m_status.store(status);
    }
    m_statusCond.notify_all();
}

bool _clsTaskBase::casTaskStatus(int from, int to)
{
    if (to < 1 || to > 7)
        return false;
    bool changed;
    {
        std::lock_guard<std::mutex> g(m_statusMutex);
        int expected = from;
        changed = m_status.compare_exchange_strong(expected, to);
    }
    if (changed)
        m_statusCond.notify_all();
    return changed;
}

int _clsTaskBase::waitForStatusChange(int seen, unsigned ms)
{
    std::unique_lock<std::mutex> lk(m_statusMutex);
    m_statusCond.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_status.load() != seen; });
    return m_status.load();
}

void _clsTaskBase::getUserData(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_userData);
}

void _clsTaskBase::setUserData(XString &text)
{
    CritSecExitor cs(this);
    m_userData.copyFromX(text);
}

void _clsTaskBase::getUserDataUtf8(StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    out.append(m_userData.getUtf8());
}

bool _clsTaskBase::callTaskFunction(LogBase *)
{
    return false;
}

void _clsTaskBase::SleepMs(int ms)
{
    Psdk::sleepMs(ms);
}

} // namespace velmora
