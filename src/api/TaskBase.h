// _clsTaskBase: the part of a task that the thread pool sees: an implementation object with a
// task identifier, the application's user data, a status, a canceled flag and the one virtual
// operation that runs the task. ClsTask (api/ClsTask.h) derives from it.
//
// Statuses (Status text / log name):
//   1 "empty"     TASK_STATUS_EMPTY       built, no function yet
//   2 "loaded"    TASK_STATUS_LOADED      caller object and function set; may be run once
//   3 "queued"    TASK_STATUS_QUEUED      waiting in the pool
//   4 "running"   TASK_STATUS_RUNNING     its function runs
//   5 "canceled"  TASK_STATUS_CANCELED    canceled before it ran; its function never runs
//   6 "aborted"   TASK_STATUS_ABORTED     its function returned after an abort request
//   7 "completed" TASK_STATUS_COMPLETED   its function returned
//
// Concurrency: the status and the canceled flag are atomics, read without any lock by the
// pool, by Wait and by the status getters. Transitions that more than one thread may attempt
// (queued -> running by a worker against queued -> canceled by Cancel) go through
// casTaskStatus, so exactly one of them wins. Every change of the status wakes the threads in
// waitForStatusChange. UserData is guarded by the object's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "api/ClsBase.h"
#include "foundation/XString.h"

namespace velmora {

class StringBuffer;

class _clsTaskBase : public ClsBase {
public:
    static const uint32_t kTaskMagic = 0xB92A11CE;

    enum TaskStatus {
        kStatusEmpty = 1,
        kStatusLoaded = 2,
        kStatusQueued = 3,
        kStatusRunning = 4,
        kStatusCanceled = 5,
        kStatusAborted = 6,
        kStatusCompleted = 7
    };

    // Status 1 "empty", a fresh non-negative TaskId, empty UserData, not canceled.
    _clsTaskBase();
    ~_clsTaskBase() override;

    // Both magics (the task's and ClsBase's) intact.
    bool isValidTaskBase() const { return m_taskMagic == kTaskMagic && checkObjectValidity(); }

    int getTaskStatus() const { return m_status.load(); }
    // Sets the status (1 to 7; other values are ignored) and wakes status waiters.
    void setTaskStatus(int status);
    // Sets the status to `to` only when it is `from`; true when it did.
    bool casTaskStatus(int from, int to);
    // Waits up to ms milliseconds for the status to differ from `seen`; the current status.
    int waitForStatusChange(int seen, unsigned ms);

    bool isCanceled() const { return m_canceled.load(); }
    void setCanceled() { m_canceled.store(true); }

    // The text and the log name of a status; null outside 1 to 7.
    static const char *statusText(int status);
    static const char *statusLogName(int status);

    int get_TaskId() const { return m_taskId; }
    // The application's free text, copied under the object's lock.
    void getUserData(XString &out);
    void setUserData(XString &text);
    // The user data as UTF-8 into out (for the pool log).
    void getUserDataUtf8(StringBuffer &out);

    // Runs the task; this base does nothing and answers false. The pool's workers call it with
    // no log.
    virtual bool callTaskFunction(LogBase *log);

    // Asks a running task to stop at its next abort check; the base does nothing.
    virtual void requestAbort() {}

    static void SleepMs(int ms);

protected:
    uint32_t m_taskMagic;

private:
    int m_taskId;
    XString m_userData;
    std::atomic<int> m_status;
    std::atomic<bool> m_canceled;
    std::mutex m_statusMutex;
    std::condition_variable m_statusCond;
};

} // namespace velmora
