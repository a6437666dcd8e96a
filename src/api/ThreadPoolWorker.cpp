// _vmThread: one worker thread of the pool and its loop.
#include <new>

#include "api/Semaphore.h"
#include "api/TaskBase.h"
#include "api/ThreadPool.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Worker threads that a shutdown left running a task (see _vmThread::detachThread).
std::atomic<int> g_detachedWorkers{0};

// The worker thread procedure: holds a reference on its thread object for its whole run
// (taken by startThread on its behalf) and catches everything.
unsigned VmWorkerThread(void *arg)
{
    _vmThread *t = static_cast<_vmThread *>(arg);
    if (!t)
        return 0;
    try {
        // An object that fails the check is not run, but the reference taken for this thread is
        // still given back below.
        if (t->isValidThread())
            t->runThread();
    } catch (...) {
        // Nothing may escape a thread procedure.
    }
    // This may be the last reference, in which case the destructor runs on the worker thread
    // itself.
    t->decRefCount();
    return 0;
}

} // namespace

// Raised by detachThread and lowered when such a worker reaches the end of runThread.
int _vmThreadPool::getNumDetachedWorkers()
{
    return g_detachedWorkers.load();
}

_vmThread::_vmThread(int index, _vmThreadPool *pool)
    : m_magic(kMagic), m_currentTask(nullptr), m_semaphore(nullptr), m_threadIndex(index), m_exitSignal(false),
      m_exited(false), m_started(false), m_endOfLastTask(0), m_threadState(kStopped), m_detached(false), m_pool(pool)
{
}

_vmThread::~_vmThread()
{
    m_threadState.store(kDestroyed);
    {
        std::lock_guard<std::mutex> g(m_osThreadMutex);
        if (m_osThread.joinable()) {
            // Only reached when the thread's last reference goes away without a join.
            if (m_osThread.get_id() == std::this_thread::get_id())
                m_osThread.detach();
            else
                m_osThread.join();
        }
    }
    // A task still in the slot carries a reference that nobody else will release.
    _clsTaskBase *task = m_currentTask;
    m_currentTask = nullptr;
    if (task && task->isValidTaskBase())
        task->decRefCount();
    delete m_semaphore;
    m_semaphore = nullptr;
    m_magic = 0;
}

// Returns the object with one reference, which belongs to the caller, or null. The OS thread does
// not exist until startThread is called.
_vmThread *_vmThread::createNewThreadObject(int index, _vmThreadPool *pool, _vmThreadPoolLogFile &log)
{
    _vmThread *t = new (std::nothrow) _vmThread(index, pool);
    if (!t)
        return nullptr;
    t->incRefCount();
    log.logString(index, "New thread.", nullptr);
    t->m_semaphore = _vmSemaphore::createNewSemaphore(0, log);
    if (!t->m_semaphore) {
        log.logString(index, "Failed to create semaphore.", nullptr);
        t->decRefCount();
        return nullptr;
    }
    return t;
}

bool _vmThread::startThread()
{
    if (!isValidThread())
        return false;
    std::lock_guard<std::mutex> g(m_osThreadMutex);
    // A worker that has finished but was not joined is still joinable, so a second start is
    // refused until joinThread has collected it.
    if (m_osThread.joinable())
        return false;
    // Taken before the thread exists, because a fast worker could finish and drop its reference
    // before a later increment.
    incRefCount();  // the thread procedure's reference
    try {
        m_osThread = std::thread(VmWorkerThread, static_cast<void *>(this));
    } catch (...) {
        // No thread was created, so nobody else will give this reference back.
        decRefCount();
        return false;
    }
    return true;
}

// Moves the handle out under the mutex and joins after releasing it, because the worker locks the
// same mutex at the end of runThread and a join under it would never return. A second caller finds
// nothing to join, and a call from the worker itself does nothing.
void _vmThread::joinThread()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(m_osThreadMutex);
        if (m_osThread.joinable() && m_osThread.get_id() != std::this_thread::get_id())
            t = std::move(m_osThread);
    }
    if (t.joinable())
        t.join();
}

void _vmThread::detachThread()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(m_osThreadMutex);
        if (!m_osThread.joinable())
            return;
        // runThread sets m_exited and reads m_detached under this same mutex. So either the worker
        // has already finished and is joined, or it will see m_detached later and lower the
        // counter exactly once.
        if (m_exited.load()) {
            // It has just finished: reclaim it normally.
            t = std::move(m_osThread);
        } else {
            m_detached.store(true);
            g_detachedWorkers.fetch_add(1);
            m_osThread.detach();
        }
    }
    if (t.joinable())
        t.join();
}

bool _vmThread::giveGreenLight(int &count)
{
    // Stays -1 on failure, so a caller can tell that no count was read.
    count = -1;
    if (!isValidThread() || !m_semaphore)
        return false;
    if (!m_semaphore->giveGreenLight(m_log))
        return false;
    count = m_semaphore->getCount();
    return true;
}

bool _vmThread::startTask(_clsTaskBase *task, int &count)
{
    count = -1;
    if (!isValidThread() || !task)
        return false;
    // A broken task object is refused without being touched; a valid one has its reference
    // released.
    if (!m_semaphore || !task->isValidTaskBase()) {
        if (task->isValidTaskBase())
            task->decRefCount();
        return false;
    }
    bool busy;
    {
        // Test and store share one lock, so two callers cannot both find the slot free.
        CritSecExitor cs(this);
        busy = (m_currentTask != nullptr);
        if (!busy)
            m_currentTask = task;
    }
    if (busy) {
        // The reference came in with the task, so a refusal gives it back here, outside the lock.
        task->decRefCount();
        m_log.logString(m_threadIndex, "Task already exists!", nullptr);
        return false;
    }
    if (!giveGreenLight(count)) {
        // The task stays with the worker, which finds it at its next wake or exit.
        m_log.logString(m_threadIndex, "Failed to give green light.", nullptr);
        return false;
    }
    return true;
}

// True from the moment startTask stores the task until the worker empties the slot, so it covers a
// task that has not begun to run.
bool _vmThread::isTaskRunning()
{
    if (!isValidThread())
        return false;
    CritSecExitor cs(this);
    return m_currentTask != nullptr;
}

bool _vmThread::isIdle()
{
    // A worker whose loop has not begun, or that is leaving, has no task either but does not count
    // as idle.
    if (!isValidThread() || m_exitSignal.load() || !m_started.load() || m_exited.load())
        return false;
    CritSecExitor cs(this);
    return m_currentTask == nullptr;
}

bool _vmThread::taskUserData(StringBuffer &out)
{
    out.clear();
    _clsTaskBase *task = nullptr;
    {
        CritSecExitor cs(this);
        task = m_currentTask;
        // The extra reference keeps the task alive after the lock is released, even if the worker
        // finishes and drops its own meanwhile.
        if (task)
            task->incRefCount();
    }
    if (!task)
        return false;
    task->getUserDataUtf8(out);
    task->decRefCount();
    return true;
}

void _vmThread::abortCurrentTask()
{
    // The worker must take this lock to empty the slot before it releases the task, so the task
    // cannot go away during the request.
    CritSecExitor cs(this);
    if (m_currentTask && m_currentTask->isValidTaskBase())
        m_currentTask->requestAbort();
}

// Empties the slot without releasing anything: the slot's reference passes to the caller.
_clsTaskBase *_vmThread::takeCurrentTask()
{
    CritSecExitor cs(this);
    _clsTaskBase *t = m_currentTask;
    m_currentTask = nullptr;
    return t;
}

void _vmThread::logLine(const char *text)
{
    if (!_vmThreadPoolLogFile::isEnabled())
        return;
    StringBuffer ud;
    bool has = taskUserData(ud);
    m_log.logString(m_threadIndex, text, has ? ud.getString() : nullptr);
}

// Goes through logLine, so the current task's user data follows in brackets: name "taskStatus",
// value "canceled" and user data "job7" give "taskStatus: canceled (job7)".
void _vmThread::logEntry(const char *name, const char *value)
{
    if (!_vmThreadPoolLogFile::isEnabled())
        return;
    StringBuffer line;
    line.append(name);
    line.append(": ");
    line.append(value ? value : "");
    logLine(line.getString());
}

// Waits for a light, runs the task in the slot, empties the slot and starts again until the exit
// signal is set. The slot's reference is released here after a run, a refusal or an exit.
void _vmThread::runThread()
{
    logLine("Thread loop starting...");
    m_started.store(true);
    if (!m_semaphore) {
        m_threadState.store(kStopped);
        m_exited.store(true);
        return;
    }
    while (!m_exitSignal.load()) {
        logLine("Waiting for green light...");
        m_threadState.store(kWaiting);
        bool timedOut = false;
        bool lit = m_semaphore->waitForGreenLight(1000, timedOut, m_log);
        m_threadState.store(kAwake);
        if (!lit) {
            // The timeout brings the loop back to its test of the exit signal even if no light is
            // ever given; any other failed wait ends the worker.
            if (timedOut)
                continue;
            m_exitSignal.store(true);
            break;
        }
        // The light may have been given just to wake the worker for its exit; a task in the slot
        // is then canceled below the loop.
        if (m_exitSignal.load())
            break;

        _clsTaskBase *task;
        {
            CritSecExitor cs(this);
            // Only read, not taken: the task stays in the slot while it runs, so that
            // isTaskRunning, taskUserData and abortCurrentTask can find it.
            task = m_currentTask;
        }
        if (!task) {
            logLine("Received green light, but there is nothing to do...");
            continue;
        }
        if (!task->isValidTaskBase()) {
            // A broken object is never touched again, not even to release it.
            takeCurrentTask();
            continue;
        }
        int st = task->getTaskStatus();
        if (st != _clsTaskBase::kStatusQueued || task->isCanceled()) {
            const char *txt = _clsTaskBase::statusText(st);
            logEntry("cannotRunTaskInState", txt ? txt : "");
            // A task canceled while it waited may still show as queued, so its final status is set
            // here before it is let go.
            if (task->isCanceled() && st != _clsTaskBase::kStatusCanceled)
                task->setTaskStatus(_clsTaskBase::kStatusCanceled);
            takeCurrentTask();
            task->decRefCount();
            continue;
        }

        logLine("Calling task function...");
        m_threadState.store(kRunningTask);
        task->callTaskFunction(nullptr);
        const char *txt = _clsTaskBase::statusText(task->getTaskStatus());
        logEntry("taskStatus", txt ? txt : "");
        // The end time is recorded before the worker shows as idle, so that an idle worker
        // never carries the end time of an older task (the manager's reaping reads both).
        unsigned now = Psdk::getTickCount();
        // 0 is the value a new worker starts with, so a tick count of exactly 0 is stored as 1.
        m_endOfLastTask.store(now ? now : 1);
        // The slot is emptied before the release, so no other thread can pick up a pointer to a
        // task that is being freed.
        takeCurrentTask();
        task->decRefCount();

        if (m_exitSignal.load())
            break;
        m_threadState.store(kAwake);
        // Tells the manager a worker is free, for a task that waits for one.
        if (m_pool)
            m_pool->m_poolSemaphore->giveGreenLight(m_log);
    }

    logLine("Noticed exit-thread signal.");
    // Picks up a task that was stored but never run, for example when startTask could not give the
    // light or the exit signal came first.
    _clsTaskBase *task = takeCurrentTask();
    if (task && task->isValidTaskBase()) {
        m_log.logString(m_threadIndex, "Canceled task because thread has been told to exit.", nullptr);
        task->setCanceled();
        task->setTaskStatus(_clsTaskBase::kStatusCanceled);
        task->decRefCount();
    }
    m_threadState.store(kStopped);
    logLine("Exiting thread procedure.");
    // Held until the function returns, so detachThread sees this worker either as still running or
    // as finished, never in between.
    std::lock_guard<std::mutex> g(m_osThreadMutex);
    m_exited.store(true);
    if (m_detached.load())
        g_detachedWorkers.fetch_sub(1);
}

} // namespace velmora
