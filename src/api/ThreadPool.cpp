// _vmThreadPool: the pool's process-wide life (creation, finalizing), queueing, the manager
// thread and shutdown. The worker threads are in ThreadPoolWorker.cpp, the log file in
// ThreadPoolLog.cpp.
#include "api/ThreadPool.h"

#include <new>

#include "api/Semaphore.h"
#include "api/TaskBase.h"
#include "system/Psdk.h"

namespace velmora {

std::atomic<_vmThreadPool *> _vmThreadPool::m_threadPool{nullptr};
std::atomic<int> _vmThreadPool::m_threadPoolSize{100};
std::atomic<bool> _vmThreadPool::m_threadPoolInitializing{false};
std::atomic<bool> _vmThreadPool::m_threadPoolInitialized{false};
std::atomic<bool> _vmThreadPool::m_threadPoolRunning{false};
std::atomic<bool> _vmThreadPool::m_threadPoolFinalizing{false};
std::atomic<bool> _vmThreadPool::m_threadPoolDestructing{false};

namespace {

// Serialises building, replacing and deleting the pool, and queueing onto it: a pool pointer
// obtained under this lock stays valid until the lock is left.
std::recursive_mutex &poolLifeLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The manager thread procedure.
unsigned ThreadPoolThread(void *arg)
{
    _vmThreadPool *pool = static_cast<_vmThreadPool *>(arg);
    if (!pool)
        return 0;
    _vmThreadPool::m_threadPoolRunning.store(true);
    try {
        if (pool->isValidPool())
            pool->runThreadPool();
    } catch (...) {
        // Nothing may escape a thread procedure.
    }
    _vmThreadPool::m_threadPoolRunning.store(false);
    return 0;
}

const unsigned kWaitSliceMs = 1000;
const unsigned kTaskFinishLimitMs = 30000;
const unsigned kIdleReapMs = 60000;
const int kKeepIdleThreads = 10;

} // namespace

// =============================================================================================
// Process-wide life

bool _vmThreadPool::isPristine()
{
    return !m_threadPoolInitialized.load() && !m_threadPoolInitializing.load() && !m_threadPoolFinalizing.load() &&
           !m_threadPoolDestructing.load() && !m_threadPoolRunning.load() && m_threadPool.load() == nullptr;
}

bool _vmThreadPool::verifyPristineState(LogBase &log)
{
    if (isPristine())
        return true;
    LogContextExitor ctx(log, "verifyPristineState");
    log.LogDataBool("threadPoolInitialized", m_threadPoolInitialized.load());
    log.LogDataBool("threadPoolInitializing", m_threadPoolInitializing.load());
    log.LogDataBool("threadPoolFinalizing", m_threadPoolFinalizing.load());
    log.LogDataBool("threadPoolDestructing", m_threadPoolDestructing.load());
    log.LogDataBool("threadPoolRunning", m_threadPoolRunning.load());
    log.LogDataBool("threadPoolExists", m_threadPool.load() != nullptr);
    return false;
}

_vmThreadPool *_vmThreadPool::checkCreateThreadPool(LogBase &log)
{
    std::lock_guard<std::recursive_mutex> life(poolLifeLock());
    if (m_threadPoolFinalizing.load()) {
        log.LogError("The thread pool must be in the pristine state to be created.");
        verifyPristineState(log);
        return nullptr;
    }
    _vmThreadPool *pool = m_threadPool.load();
    if (pool) {
        if (!pool->m_managerEnded.load() && !pool->m_exitSignal.load())
            return pool;
        // The manager ended by itself (a failure inside the pool): replace the pool.
        checkDestructThreadPool(log);
    }
    if (!isPristine()) {
        log.LogError("The thread pool must be in the pristine state to be created.");
        verifyPristineState(log);
        return nullptr;
    }
    m_threadPoolInitializing.store(true);
    pool = createNewObject(log);
    if (!pool) {
        m_threadPoolInitializing.store(false);
        return nullptr;
    }
    bool started;
    {
        LogContextExitor ctx(log, "startupThreadPool");
        started = pool->startupThreadPool(log);
    }
    if (!started) {
        delete pool;
        m_threadPool.store(nullptr);
        m_threadPoolInitialized.store(false);
        m_threadPoolInitializing.store(false);
        m_threadPoolDestructing.store(false);
        log.LogError("Failed to start threadPool thread.");
        return nullptr;
    }
    m_threadPool.store(pool);
    m_threadPoolInitialized.store(true);
    m_threadPoolInitializing.store(false);
    return pool;
}

bool _vmThreadPool::runOnPool(_clsTaskBase *task, LogBase &log)
{
    std::lock_guard<std::recursive_mutex> life(poolLifeLock());
    _vmThreadPool *pool = checkCreateThreadPool(log);
    if (!pool) {
        log.LogError("Failed to get thread pool.");
        return false;
    }
    return pool->queueNewTask(task, &log);
}

void _vmThreadPool::checkDestructThreadPool(LogBase &)
{
    if (m_threadPoolDestructing.exchange(true))
        return;
    _vmThreadPool *pool = m_threadPool.exchange(nullptr);
    if (pool && pool->isValidPool()) {
        pool->m_exitSignal.store(true);
        pool->m_poolSemaphore->giveGreenLight(pool->m_log);
        // The manager's own shutdown is bounded (30 s for running tasks, then every worker is
        // joined or, when stuck in its task, detached), so this join is bounded too.
        if (pool->m_managerThread.joinable())
            pool->m_managerThread.join();
        delete pool;
    }
    m_threadPoolInitialized.store(false);
    m_threadPoolInitializing.store(false);
    m_threadPoolDestructing.store(false);
}

bool _vmThreadPool::finalizeThreadPool()
{
    _vmThreadPool *pool;
    {
        std::lock_guard<std::recursive_mutex> life(poolLifeLock());
        if (isPristine()) {
            setThreadPoolLogPath(nullptr);
            return getNumDetachedWorkers() == 0;
        }
        // From here on only this call can reach the pool; Run fails until it is done.
        pool = m_threadPool.exchange(nullptr);
        m_threadPoolDestructing.store(true);
        if (pool && pool->isValidPool()) {
            CritSecExitor cs(pool);
            pool->m_acceptingTasks.store(false);
            pool->m_exitSignal.store(true);
            // Running tasks are asked to abort before the finalizing flag stops their
            // operations, so that they end "aborted" rather than "completed" with a failure.
            for (int i = 0; i < pool->m_threads.getSize(); ++i) {
                _vmThread *t = static_cast<_vmThread *>(pool->m_threads.elementAt(i));
                if (t)
                    t->abortCurrentTask();
            }
            pool->m_poolSemaphore->giveGreenLight(pool->m_log);
        }
        m_threadPoolFinalizing.store(true);
    }
    // The manager notices the signal within one wait slice and shuts the pool down on its way
    // out (waiting for running tasks, joining the workers, canceling queued tasks). The join
    // runs without the life lock, so that a Run from a task's callback fails at once instead
    // of waiting for the shutdown.
    if (pool && pool->isValidPool()) {
        if (pool->m_managerThread.joinable())
            pool->m_managerThread.join();
        delete pool;
    }
    {
        std::lock_guard<std::recursive_mutex> life(poolLifeLock());
        setThreadPoolLogPath(nullptr);
        m_threadPoolInitialized.store(false);
        m_threadPoolInitializing.store(false);
        m_threadPoolDestructing.store(false);
        m_threadPoolFinalizing.store(false);
    }
    return getNumDetachedWorkers() == 0;
}

int _vmThreadPool::getNumWorkerThreads()
{
    std::lock_guard<std::recursive_mutex> life(poolLifeLock());
    _vmThreadPool *pool = m_threadPool.load();
    if (!pool || !pool->isValidPool())
        return 0;
    CritSecExitor cs(pool);
    return pool->m_threads.getSize();
}

int _vmThreadPool::getNumIdleWorkerThreads()
{
    std::lock_guard<std::recursive_mutex> life(poolLifeLock());
    _vmThreadPool *pool = m_threadPool.load();
    if (!pool || !pool->isValidPool())
        return 0;
    CritSecExitor cs(pool);
    int n = 0;
    for (int i = 0; i < pool->m_threads.getSize(); ++i) {
        _vmThread *t = static_cast<_vmThread *>(pool->m_threads.elementAt(i));
        if (t && t->isIdle())
            ++n;
    }
    return n;
}

int _vmThreadPool::getNumWaitingTasks()
{
    std::lock_guard<std::recursive_mutex> life(poolLifeLock());
    _vmThreadPool *pool = m_threadPool.load();
    if (!pool || !pool->isValidPool())
        return 0;
    CritSecExitor cs(pool);
    return pool->m_waitingTasks.getSize();
}

// =============================================================================================
// The pool object

_vmThreadPool::_vmThreadPool()
    : m_magic(kMagic), m_poolSemaphore(nullptr), m_exitSignal(false), m_shutdownComplete(false), m_acceptingTasks(true),
      m_managerEnded(false), m_announceWaits(true), m_nextThreadIndex(1)
{
}

_vmThreadPool::~_vmThreadPool()
{
    m_threadPoolDestructing.store(true);
    if (m_managerThread.joinable()) {
        // Only when the manager could not be started properly; it must not outlive the pool.
        m_exitSignal.store(true);
        if (m_poolSemaphore)
            m_poolSemaphore->giveGreenLight(m_log);
        m_managerThread.join();
    }
    // Workers still listed (a manager that never ran its shutdown): stop and join them.
    for (int i = 0; i < m_threads.getSize(); ++i) {
        _vmThread *t = static_cast<_vmThread *>(m_threads.elementAt(i));
        if (t) {
            int c;
            t->setExitSignal();
            t->giveGreenLight(c);
        }
    }
    for (int i = 0; i < m_threads.getSize(); ++i) {
        _vmThread *t = static_cast<_vmThread *>(m_threads.elementAt(i));
        if (!t)
            continue;
        if (t->isTaskRunning())
            t->detachThread();
        else
            t->joinThread();
    }
    m_threads.removeAllObjects();
    m_waitingTasks.removeAllObjects();
    delete m_poolSemaphore;
    m_poolSemaphore = nullptr;
    m_magic = 0;
}

_vmThreadPool *_vmThreadPool::createNewObject(LogBase &log)
{
    _vmThreadPool *p = new (std::nothrow) _vmThreadPool();
    if (!p)
        return nullptr;
    p->m_poolSemaphore = _vmSemaphore::createNewSemaphore(0, log);
    if (!p->m_poolSemaphore) {
        log.LogError("Failed to create semaphore.");
        delete p;
        return nullptr;
    }
    return p;
}

bool _vmThreadPool::startupThreadPool(LogBase &log)
{
    if (!isValidPool())
        return false;
    try {
        m_managerThread = std::thread(ThreadPoolThread, static_cast<void *>(this));
    } catch (...) {
        log.LogError("Failed to create the thread pool's manager thread.");
        return false;
    }
    return true;
}

bool _vmThreadPool::queueNewTask(_clsTaskBase *task, LogBase *log)
{
    if (!isValidPool() || !task || !task->isValidTaskBase())
        return false;
    if (!m_poolSemaphore) {
        if (log)
            log->LogError("No semaphore for queueing task on thread pool.");
        return false;
    }
    CritSecExitor cs(this);
    if (!m_acceptingTasks.load() || m_exitSignal.load()) {
        if (log)
            log->LogError("The thread pool is shutting down.");
        return false;
    }
    task->incRefCount();
    if (!m_waitingTasks.appendRefCounted(task)) {
        task->decRefCount();
        if (log)
            log->LogError("Failed to add the task to the thread pool's queue.");
        return false;
    }
    task->setTaskStatus(_clsTaskBase::kStatusQueued);
    if (!m_poolSemaphore->giveGreenLight(log ? *log : m_log)) {
        // The task stays queued: the manager also looks at the queue on its time-outs.
        if (log)
            log->LogError("Failed to give the green light to the thread pool thread.");
        return false;
    }
    return true;
}

bool _vmThreadPool::taskFinished()
{
    if (!isValidPool() || !m_poolSemaphore)
        return false;
    return m_poolSemaphore->giveGreenLight(m_log);
}

// =============================================================================================
// The manager thread

void _vmThreadPool::runThreadPool()
{
    m_log.logString(0, "---- Starting threadPool thread ----", nullptr);
    m_log.logDataInt(0, "threadPoolSize", m_threadPoolSize.load());
    if (!m_poolSemaphore) {
        m_log.logString(0, "Error: No semaphore.", nullptr);
        m_managerEnded.store(true);
        return;
    }
    bool announce = true;
    while (!m_exitSignal.load()) {
        if (announce && m_announceWaits)
            m_log.logString(0, "waiting for green light...", nullptr);
        bool timedOut = false;
        bool lit = m_poolSemaphore->waitForGreenLight(kWaitSliceMs, timedOut, m_log);
        if (m_exitSignal.load()) {
            m_log.logString(0, "noticed shutdown signal...", nullptr);
            break;
        }
        if (!lit && !timedOut) {
            m_log.logString(0, "failed to wait for green light...", nullptr);
            break;
        }
        if (timedOut)
            m_announceWaits = false;
        announce = lit;
        // Every wake, green light or time-out, looks at the queue.
        if (!handleNewWork(m_log)) {
            m_log.logString(0, "error returned from handling new work...", nullptr);
            break;
        }
        stopOldIdleThreads();
    }
    m_log.logString(0, "---- Exiting threadPool thread ----", nullptr);
    shutdownThreadPool();
    m_managerEnded.store(true);
}

_vmThread *_vmThreadPool::createWorkerThread(LogBase &log)
{
    m_log.logString(0, "Creating worker thread...", nullptr);
    int index = m_nextThreadIndex++;
    _vmThread *t = _vmThread::createNewThreadObject(index, this, m_log);
    if (!t) {
        m_log.logString(0, "Failed to create worker thread object.", nullptr);
        return nullptr;
    }
    if (!t->startThread()) {
        m_log.logString(0, "Failed to start worker thread.", nullptr);
        t->decRefCount();
        m_log.logString(0, "Worker thread did not start.", nullptr);
        log.LogError("Worker thread did not start.");
        return nullptr;
    }
    m_log.logString(0, "Waiting for worker thread to start...", nullptr);
    for (int i = 0; i < 1000 && !t->hasStarted(); ++i)
        Psdk::sleepMs(1);
    m_log.logString(0, "Worker thread started.", nullptr);
    return t;
}

bool _vmThreadPool::handleNewWork(LogBase &log)
{
    for (;;) {
        _vmThread *worker = nullptr;
        RefCountedObject *taskObj = nullptr;
        {
            CritSecExitor cs(this);
            // Once the pool is told to exit nothing more is handed out: the shutdown cancels
            // what still waits.
            if (m_waitingTasks.getSize() == 0 || m_exitSignal.load())
                return true;
            int n = m_threads.getSize();
            for (int i = 0; i < n && !worker; ++i) {
                _vmThread *t = static_cast<_vmThread *>(m_threads.elementAt(i));
                if (t && t->isIdle())
                    worker = t;
            }
            if (worker) {
                m_log.logString(0, "found idle thread.", nullptr);
            } else if (n < m_threadPoolSize.load()) {
                // A worker that cannot be made now (no memory or address space for its stack)
                // leaves the task queued: a running worker takes it when it finishes, or a
                // later wake of the manager (each slice, each green light) starts one then.
                // The pool itself stays up; only the process-wide clean-up shuts it down.
                worker = createWorkerThread(log);
                if (!worker) {
                    m_log.logString(0, "failed to create worker thread.", nullptr);
                    return true;
                }
                if (!m_threads.appendRefCounted(worker)) {
                    int c;
                    worker->setExitSignal();
                    worker->giveGreenLight(c);
                    worker->joinThread();
                    worker->decRefCount();
                    return true;
                }
            } else {
                m_log.logString(0, "max number of thread already running.", nullptr);
                m_log.logDataInt(0, "threadPoolSize", m_threadPoolSize.load());
                return true;
            }
            // The list keeps its reference on the worker; the task's reference passes here.
            taskObj = m_waitingTasks.removeRefCountedAt(0);
        }
        if (!taskObj)
            continue;
        _clsTaskBase *task = static_cast<_clsTaskBase *>(static_cast<ClsBase *>(taskObj));
        if (!task->isValidTaskBase()) {
            m_log.logString(0, "Internal error: invalid task object.", nullptr);
            continue;
        }
        if (task->isCanceled()) {
            m_log.logString(0, "Task is already canceled, discarding it.", nullptr);
            task->decRefCount();
            continue;
        }
        m_log.logString(0, "Starting a new task...", nullptr);
        int count;
        if (!worker->startTask(task, count))
            m_log.logString(0, "Failed to start task.", nullptr);
    }
}

void _vmThreadPool::stopOldIdleThreads()
{
    _vmThread *victim = nullptr;
    int left = 0;
    {
        CritSecExitor cs(this);
        int n = m_threads.getSize();
        int idx = -1;
        for (int i = n - 1; i >= 0; --i) {
            _vmThread *t = static_cast<_vmThread *>(m_threads.elementAt(i));
            if (t && !t->isTaskRunning()) {
                idx = i;
                victim = t;
                break;
            }
        }
        if (!victim)
            return;
        unsigned end = victim->getEndOfLastTask();
        unsigned now = Psdk::getTickCount();
        if (end == 0 || (unsigned)(now - end) <= kIdleReapMs || n <= kKeepIdleThreads || !victim->isIdle()) {
            victim = nullptr;
            return;
        }
        m_log.logString(0, "Stopping a thread that has been idle for too long...", nullptr);
        int c;
        victim->setExitSignal();
        victim->giveGreenLight(c);
        left = n - 1;
        m_log.logDataInt(0, "numThreadsLeft", left);
        m_threads.removeRefCountedAt(idx);  // the reference passes here
    }
    // An idle worker ends at once on its green light.
    victim->joinThread();
    victim->decRefCount();
}

void _vmThreadPool::waitForTasksToFinish(unsigned limitMs)
{
    {
        CritSecExitor cs(this);
        m_log.logString(0, "Waiting for existing tasks to finish...", nullptr);
        m_log.logDataInt(0, "numExistingThreads", m_threads.getSize());
    }
    unsigned start = Psdk::getTickCount();
    for (;;) {
        _vmThread *t = nullptr;
        int busy = 0;
        {
            CritSecExitor cs(this);
            for (int i = m_threads.getSize() - 1; i >= 0; --i) {
                _vmThread *w = static_cast<_vmThread *>(m_threads.elementAt(i));
                if (w && w->isTaskRunning()) {
                    if (!t)
                        t = w;
                    ++busy;
                }
            }
        }
        if (!busy)
            return;
        if (t && _vmThreadPoolLogFile::isEnabled()) {
            m_log.logDataInt(0, "threadIndex", t->getThreadIndex());
            m_log.logDataInt(0, "threadState", t->getThreadState());
        }
        if ((unsigned)(Psdk::getTickCount() - start) > limitMs)
            return;
        Psdk::sleepMs(50);
    }
}

void _vmThreadPool::shutdownThreadPool()
{
    {
        CritSecExitor cs(this);
        m_acceptingTasks.store(false);
        m_log.logString(0, "Shutting down thread pool...", nullptr);
        m_log.logDataInt(0, "numExistingThreads", m_threads.getSize());
        for (int i = 0; i < m_threads.getSize(); ++i) {
            _vmThread *t = static_cast<_vmThread *>(m_threads.elementAt(i));
            if (t) {
                int c;
                t->setExitSignal();
                t->giveGreenLight(c);
            }
        }
    }
    waitForTasksToFinish(kTaskFinishLimitMs);

    // The workers leave the list; each is joined, or detached when its task still runs.
    ExtPtrArrayRc workers;
    {
        CritSecExitor cs(this);
        m_threads.transferTo(workers);
    }
    for (int i = 0; i < workers.getSize(); ++i) {
        _vmThread *t = static_cast<_vmThread *>(workers.elementAt(i));
        if (!t)
            continue;
        if (t->isTaskRunning()) {
            m_log.logDataInt(0, "leftRunningThreadIndex", t->getThreadIndex());
            t->detachThread();
        } else {
            t->joinThread();
        }
    }
    workers.removeAllObjects();

    // Tasks still waiting are canceled.
    ExtPtrArrayRc waiting;
    {
        CritSecExitor cs(this);
        if (m_waitingTasks.getSize() > 0) {
            m_log.logString(0, "Canceling waiting tasks...", nullptr);
            m_log.logDataInt(0, "numWaitingTasks", m_waitingTasks.getSize());
        }
        m_waitingTasks.transferTo(waiting);
    }
    while (waiting.getSize() > 0) {
        RefCountedObject *o = waiting.removeRefCountedAt(0);
        if (!o)
            continue;
        _clsTaskBase *task = static_cast<_clsTaskBase *>(static_cast<ClsBase *>(o));
        if (task->isValidTaskBase()) {
            task->setCanceled();
            task->setTaskStatus(_clsTaskBase::kStatusCanceled);
        }
        o->decRefCount();
    }
    Psdk::sleepMs(10);
    m_log.logString(0, "Thread pool shutdown complete.", nullptr);
    m_shutdownComplete.store(true);
}

} // namespace velmora
