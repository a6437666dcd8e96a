// The process-wide thread pool that runs the tasks started with ClsTask::Run.
//
// Shape: one manager thread, which takes queued tasks and hands each to an idle worker, and up
// to m_threadPoolSize (100) worker threads, created on demand and stopped again once they have
// been idle for more than a minute while more than ten exist. Threads wake each other through
// counting semaphores (api/Semaphore.h) and wait in slices of 1000 ms so that they notice exit
// signals. No thread exists before the first Run.
//
// The manager looks at the waiting list on every wake, green light or time-out alike, and
// hands out as many waiting tasks as there are idle or creatable workers; so a task never
// waits for a wake-up that was lost. It also reaps at most one idle worker per wake.
//
// Life: the pool is built by the first Run (under the pool-life lock, so racing first callers
// build it once) and stopped by finalizeThreadPool, which VmSettings::cleanupMemory calls
// before anything else: it raises m_threadPoolFinalizing (every progress monitor of a pool
// task then reports abort at its next abort check), asks every running task to abort, and
// tells the manager to exit. On its way out the manager waits up to 30000 ms for running
// tasks, cancels the queued ones (status "canceled"), and joins every worker thread. The
// finalizer joins the manager and deletes the pool; a later Run builds a new pool.
//
// A worker whose task is still running after the 30000 ms (an operation that never checks
// for abort) is left to finish on its own: its thread is detached, its objects stay alive
// through their own references, and it never touches the pool again. finalizeThreadPool then
// answers false so that the clean-up keeps the process-wide tables such a task may still use.
//
// Threads are std::thread, always joined except in the case just described. The pool's lock
// guards its two lists and the thread index; it is never held while a task function runs, and
// no reference is released under it. Every process-wide flag is an atomic.
//
// The optional pool log (setThreadPoolLogPath) appends one line per event:
//   "<local time> ThreadPool: <text>[ (<extra>)]" or "<local time> Thread <n>: <text>[ (<extra>)]"
// where the time is RFC 3339 with milliseconds and no zone offset (2020-11-02T14:05:09.123)
// and the extra text of a worker's line is the UserData of the task it holds.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class _vmSemaphore;
class _clsTaskBase;
class _vmThreadPool;
class StringBuffer;
class XString;

// The pool's log: a LogBase whose error, info, XML and data entries become lines of the pool
// log file with index 0; the other LogBase operations do nothing. Nothing is written while no
// log path is set.
class _vmThreadPoolLogFile : public LogBase {
public:
    _vmThreadPoolLogFile() {}
    ~_vmThreadPoolLogFile() override {}

    // True while a log path is set (a cheap test before gathering the extra text).
    static bool isEnabled();

    void logString(int index, const char *text, const char *extra);
    void logData(int index, const char *name, const char *value);
    void logDataInt(int index, const char *name, int value);

    bool LogError(const char *text) override;
    bool LogInfo(const char *text) override;
    bool LogXml(const char *text) override;
    bool LogData(const char *name, const char *value) override;
};

// One worker thread. Reference counted: the pool's list holds one reference and the running
// thread procedure another.
class _vmThread : public RefCountedObject {
public:
    static const uint32_t kMagic = 0x9105D3BB;
    enum ThreadState { kStopped = 1, kDestroyed = 2, kRunningTask = 3, kWaiting = 4, kAwake = 5 };

    ~_vmThread() override;

    // A new thread object with its semaphore (not yet started), or null; logs "New thread."
    // under the index. The pool is the one whose semaphore the worker signals after each task.
    static _vmThread *createNewThreadObject(int index, _vmThreadPool *pool, _vmThreadPoolLogFile &log);

    bool isValidThread() const { return m_magic == kMagic; }
    // Starts the operating-system thread running the worker loop.
    bool startThread();
    // Hands the task (and the caller's reference on it) to this worker and wakes it. count
    // receives the semaphore's count after a successful green light, else -1. On false the
    // reference has been released unless the task was stored.
    bool startTask(_clsTaskBase *task, int &count);
    bool giveGreenLight(int &count);

    // Valid and holding a task.
    bool isTaskRunning();
    // Valid, started, not told to exit and without a task: ready for a new task.
    bool isIdle();
    // The current task's UserData as UTF-8 into out; false without a task.
    bool taskUserData(StringBuffer &out);
    // Asks the current task, if any, to abort.
    void abortCurrentTask();

    void setExitSignal() { m_exitSignal.store(true); }
    bool hasStarted() const { return m_started.load(); }
    bool hasExited() const { return m_exited.load(); }
    int getThreadState() const { return m_threadState.load(); }
    int getThreadIndex() const { return m_threadIndex; }
    unsigned getEndOfLastTask() const { return m_endOfLastTask.load(); }

    // Waits for the thread procedure to end and reclaims the thread (nothing when it never
    // started or was already joined or detached).
    void joinThread();
    // Lets a thread that is still running its task finish on its own.
    void detachThread();

    // The worker loop (the body of the thread procedure).
    void runThread();

private:
    _vmThread(int index, _vmThreadPool *pool);
    void logLine(const char *text);
    void logEntry(const char *name, const char *value);
    _clsTaskBase *takeCurrentTask();

    uint32_t m_magic;
    _vmThreadPoolLogFile m_log;
    _clsTaskBase *m_currentTask;  // one reference while set; guarded by the object's lock
    _vmSemaphore *m_semaphore;
    int m_threadIndex;
    std::atomic<bool> m_exitSignal;
    std::atomic<bool> m_exited;
    std::atomic<bool> m_started;
    std::atomic<unsigned> m_endOfLastTask;
    std::atomic<int> m_threadState;
    std::atomic<bool> m_detached;
    _vmThreadPool *m_pool;
    std::thread m_osThread;
    std::mutex m_osThreadMutex;
};

class _vmThreadPool : public VelmoraCritSec {
public:
    static const uint32_t kMagic = 0xDEFE2276;

    // ---------------- Process-wide state ----------------
    static std::atomic<_vmThreadPool *> m_threadPool;
    static std::atomic<int> m_threadPoolSize;  // 100
    static std::atomic<bool> m_threadPoolInitializing;
    static std::atomic<bool> m_threadPoolInitialized;
    static std::atomic<bool> m_threadPoolRunning;
    // Raised for the duration of finalizeThreadPool; every progress monitor of a pool task
    // reads it in its abort checks, so running tasks stop promptly.
    static std::atomic<bool> m_threadPoolFinalizing;
    static std::atomic<bool> m_threadPoolDestructing;

    // ---------------- Process-wide operations ----------------
    // Queues the task on the pool, building the pool on first use. False with the reason in
    // log ("Failed to get thread pool.", or the queueing failure).
    static bool runOnPool(_clsTaskBase *task, LogBase &log);
    // The pool, built when there is none (a pool whose manager ended by itself is replaced).
    // Null with the reason logged. The pool stays valid only while the pool-life lock is held,
    // so outside this file use runOnPool.
    static _vmThreadPool *checkCreateThreadPool(LogBase &log);
    // True (nothing logged) when no pool exists and no flag is raised; otherwise logs the
    // flags and answers false.
    static bool verifyPristineState(LogBase &log);
    // Stops the pool for the process-wide clean-up (see the header comment) and frees the pool
    // log path. True when every pool thread has been joined; false when a worker was left to
    // finish a task that did not stop.
    static bool finalizeThreadPool();
    // Sets (UTF-8 path) or, with null or "", removes the pool log file.
    static void setThreadPoolLogPath(const char *utf8Path);

    // Figures of the current pool for diagnostics and tests (0 without a pool).
    static int getNumWorkerThreads();
    static int getNumIdleWorkerThreads();
    static int getNumWaitingTasks();
    // Worker threads left running a task by a shutdown and not yet ended.
    static int getNumDetachedWorkers();

    // ---------------- The pool object ----------------
    ~_vmThreadPool() override;
    // A new pool with its semaphore (manager not started), or null ("Failed to create
    // semaphore." when the semaphore cannot be made).
    static _vmThreadPool *createNewObject(LogBase &log);
    bool isValidPool() const { return m_magic == kMagic; }

    bool startupThreadPool(LogBase &log);
    // Appends the task to the waiting list (one reference added), sets it "queued" and gives
    // the manager a green light. False for an invalid pool or task, a pool that is shutting
    // down, or an allocation failure; reasons go to log when given.
    bool queueNewTask(_clsTaskBase *task, LogBase *log);
    // Gives the manager a green light.
    bool taskFinished();

    // Thread procedures' entry points.
    void runThreadPool();
    _vmSemaphore *getPoolSemaphore() { return m_poolSemaphore; }
    _vmThreadPoolLogFile &poolLog() { return m_log; }

private:
    _vmThreadPool();
    _vmThread *createWorkerThread(LogBase &log);
    // Hands queued tasks to idle workers, starting workers up to the pool size. A worker that
    // cannot start leaves its task queued; nothing here shuts the pool down.
    bool handleNewWork(LogBase &log);
    void stopOldIdleThreads();
    void waitForTasksToFinish(unsigned limitMs);
    void shutdownThreadPool();
    // Destroys the current pool: signals and joins the manager, deletes the pool. Called with
    // the pool-life lock held.
    static void checkDestructThreadPool(LogBase &log);
    static bool isPristine();

    uint32_t m_magic;
    _vmSemaphore *m_poolSemaphore;
    std::atomic<bool> m_exitSignal;
    std::atomic<bool> m_shutdownComplete;
    std::atomic<bool> m_acceptingTasks;
    std::atomic<bool> m_managerEnded;
    bool m_announceWaits;
    int m_nextThreadIndex;
    ExtPtrArrayRc m_threads;       // _vmThread, one reference each
    ExtPtrArrayRc m_waitingTasks;  // _clsTaskBase, first in first out, one reference each
    _vmThreadPoolLogFile m_log;
    std::thread m_managerThread;

    friend class _vmThread;
};

} // namespace velmora
