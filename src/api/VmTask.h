#pragma once

#include <cstdint>

#include "VmMultiByteBase.h"

namespace velmora {
class ClsTask;
}
class VmByteData;

/**
 * VmTask, VmTaskW, VmTaskU: the public handles of a task, with char,
 * wchar_t (UTF-32 here) and 16-bit UTF-16 text.
 *
 * Every Async method of a public object returns a new VmTask that the application owns and
 * deletes; the application starts it with Run (on the process-wide thread pool) or
 * RunSynchronously (on its own thread), polls or waits, may Cancel, and reads the result.
 * VmTaskW and VmTaskU come from the callback router: it wraps the task in a temporary handle of
 * the callback object's family for the duration of one TaskCompleted call.
 *
 * A handle holds one reference on its task. Deleting the handle while the task runs does not
 * stop the task: the pool holds its own reference, and the task (with its caller object) is
 * deleted when the worker releases it.
 *
 * VmTask checks that it holds a valid task before every call except the plain getters and
 * setters (Finished, Inert, Live, PercentDone, StatusInt, TaskId, TaskSuccess,
 * ProgressLogSize, KeepProgressLog, HeartbeatMs), which rely on the task's own check. Without
 * a valid task the bool methods answer false, GetResultInt -1, the void methods do nothing and
 * the text getters leave the string unchanged. VmTaskW and VmTaskU forward every call to the
 * task, which answers for itself.
 *
 * LastMethodSuccess (on the task): untouched by the getters, Cancel, GetResultBool and
 * GetResultInt; set true by ClearProgressLog, RemoveProgressInfo and SleepMs; set to the
 * result by Run, RunSynchronously, Wait, GetResultString, GetResultBytes, CopyResultBytes,
 * ProgressInfoName and ProgressInfoValue. The lower-case text methods return text from the
 * handle's ring of result strings (valid until the tenth following such call); the
 * getResultString, resultString, progressInfoName and progressInfoValue forms answer null
 * when the capitalised method fails.
 *
 * VmTask's texts are read (put_UserData) and returned as UTF-8 when its Utf8 flag is true and
 * in the ANSI code page otherwise; an Async method copies the flag from the handle that made
 * the task.
 *
 * Handles of other classes adopt a finished task's caller or result object with
 * LoadTaskCaller / LoadTaskResult: refTaskCaller and refTaskResult below give the object with
 * one reference added when its class identifier is the one the handle expects.
 *
 * @code
 * VmHttp http;
 * VmTask *task = http.QuickGetStrAsync("https://example.com/");   // the caller deletes it
 * if (task && task->Run()) {
 *     task->Wait(30000);                      // or poll get_Finished(), or use TaskCompleted
 *     if (task->get_TaskSuccess())
 *         printf("%s\n", task->getResultString());
 *     else
 *         printf("%s\n", task->resultErrorText());
 * }
 * delete task;
 * @endcode
 */
class VmTask : public VmMultiByteBase {
public:
    /// Tag of the constructor that makes a handle without a task (for inject).
    struct NoTask {};

    /// Holds a new task in status "empty".
    VmTask();
    /// A handle without a task, for inject.
    explicit VmTask(NoTask);
    ///@{
    /// A handle without a task; assignment changes nothing (handles are not copied).
    VmTask(const VmTask &);
    VmTask &operator=(const VmTask &) { return *this; }
    ///@}
    /// Releases the handle's reference; a queued or running task goes on (the pool holds its own).
    ~VmTask() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmTask *createNew();

    /// @cond internal
    /// Adopts task (a velmora::ClsTask*), taking over one reference the caller hands over and
    /// releasing the task held before. Nothing for null or the task already held.
    void inject(void *task);
    velmora::ClsTask *getTask() const;

    /// The caller (result) object of the handle's task when its class identifier is clsId,
    /// with one reference added for the adopting handle; else null.
    static velmora::ClsBase *refTaskCaller(VmTask &task, int clsId);
    static velmora::ClsBase *refTaskResult(VmTask &task, int clsId);
    /// @endcond

    /// Finished: canceled, aborted or completed.
    bool get_Finished();
    /// Inert: not started yet ("empty" or "loaded").
    bool get_Inert();
    /// Live: queued or running.
    bool get_Live();
    /// The task's percent done, 0 to the caller object's PercentDoneScale (100 by default), as
    /// its method last reported it.
    int get_PercentDone();
    /// StatusInt and Status: 1 "empty", 2 "loaded", 3 "queued", 4 "running", 5 "canceled" (never
    /// ran), 6 "aborted" (returned after an abort request), 7 "completed".
    ///@{
    int get_StatusInt();
    /// The status as its text ("empty", "loaded", ..., "completed").
    void get_Status(VmString &out);
    /// The status text from the handle's ring of result strings.
    const char *status();
    ///@}
    /// A number unique to the task within the process (1, 2, ... in creation order).
    int get_TaskId();
    /// The result of the task's method: true when it completed and the method succeeded (false
    /// until then, and for a canceled task).
    bool get_TaskSuccess();
    /// The number of ProgressInfo entries kept (KeepProgressLog).
    int get_ProgressLogSize();
    ///@{
    /// False by default; true keeps the ProgressInfo events of the run for ProgressInfoName and
    /// ProgressInfoValue.
    bool get_KeepProgressLog();
    void put_KeepProgressLog(bool b);
    ///@}
    ///@{
    /// Milliseconds between the heartbeat abort checks of the running method; 0 (default): none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    ///@}

    ///@{
    /// ResultType: "void", "int", "int64", "ulong", "bool", "string", "bytes" or "object".
    void get_ResultType(VmString &out);
    const char *resultType();
    ///@}
    ///@{
    /// The caller object's LastErrorText as its method left it, copied when the method returned.
    void get_ResultErrorText(VmString &out);
    const char *resultErrorText();
    ///@}
    ///@{
    /// Any text the application keeps with the task (the library does not read it). Empty by default.
    void get_UserData(VmString &out);
    const char *userData();
    void put_UserData(const char *text);
    ///@}

    /// Cancel: a queued task never runs; a running one is asked to abort (its method stops at its
    /// next progress or abort check). False when the task is not queued or running.
    bool Cancel();
    /// GetResultBool: a bool or int result as bool, for a text, bytes or object result whether
    /// there is one. GetResultInt: 0 unless the result is an int. GetResultString and the
    /// bytes getters fail for a result of another type; GetResultBytes moves the bytes out (a
    /// second call gives none), CopyResultBytes copies them.
    ///@{
    /// A bool or int result as bool; for a text, bytes or object result, whether there is one.
    bool GetResultBool();
    /// An int result; 0 unless the result is an int.
    int GetResultInt();
    /// The text result into out; false when the result is not text.
    bool GetResultString(VmString &out);
    /// The bytes result moved into out (a second call gives none); false when it is not bytes.
    bool GetResultBytes(VmByteData &out);
    /// The bytes result copied into out (the task keeps it); false when it is not bytes.
    bool CopyResultBytes(VmByteData &out);
    /// The text result from the handle's ring of result strings; null when it is not text.
    const char *getResultString();
    /// The text result from the handle's ring of result strings; null when it is not text.
    const char *resultString();
    ///@}
    /// Empties the kept ProgressInfo entries.
    void ClearProgressLog();
    /// Removes the kept ProgressInfo entry at index (0-based); nothing for an index out of range.
    void RemoveProgressInfo(int index);
    /// Sleeps on the calling thread for ms milliseconds (a convenience for polling loops).
    void SleepMs(int ms);

    /// Queues the task on the process-wide thread pool (status "queued", then "running" on a
    /// worker). False unless the task is "loaded" (a task runs once), or when called from its
    /// own TaskCompleted callback.
    bool Run();
    /// Runs the task's method on the calling thread and returns when it is done; false unless
    /// the task is "loaded". The result is read as after Run.
    bool RunSynchronously();
    /// Waits until the task has finished: false when it was never started or the wait ran out.
    /// maxWaitMs 0 waits without limit, a negative value 10 minutes.
    bool Wait(int maxWaitMs);
    /// The name and the value of the kept ProgressInfo entry at index (0-based); false for an
    /// index out of range.
    ///@{
    bool ProgressInfoName(int index, VmString &out);
    bool ProgressInfoValue(int index, VmString &out);
    const char *progressInfoName(int index);
    const char *progressInfoValue(int index);
    ///@}

private:
    /// The task when the handle and the task are valid, else null.
    velmora::ClsTask *validTask() const;
    /// The task when present (the plain getters rely on its own check).
    velmora::ClsTask *anyTask() const;
};

/// VmTask with wchar_t (UTF-32) text: the same members, the same meanings.
class VmTaskW : public VmWideCharBase {
public:
    /// Tag of the constructor that makes a handle without a task.
    struct NoTask {};
    /// Holds a new task in status "empty".
    VmTaskW();
    /// A handle without a task, for inject.
    explicit VmTaskW(NoTask);
    ///@{
    /// A handle without a task; assignment changes nothing.
    VmTaskW(const VmTaskW &);
    VmTaskW &operator=(const VmTaskW &) { return *this; }
    ///@}
    /// Releases the handle's reference; a queued or running task goes on.
    ~VmTaskW() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmTaskW *createNew();
    /// For the library's own use: adopts (inject) or answers (getTask) the task object.
    void inject(void *task);
    /// For the library's own use: adopts (inject) or answers (getTask) the task object.
    velmora::ClsTask *getTask() const;

    /// @copydoc VmTask::get_Finished
    bool get_Finished();
    /// @copydoc VmTask::get_Inert
    bool get_Inert();
    /// @copydoc VmTask::get_Live
    bool get_Live();
    /// @copydoc VmTask::get_PercentDone
    int get_PercentDone();
    /// @copydoc VmTask::get_StatusInt
    int get_StatusInt();
    /// @copydoc VmTask::get_TaskId
    int get_TaskId();
    /// @copydoc VmTask::get_TaskSuccess
    bool get_TaskSuccess();
    /// @copydoc VmTask::get_ProgressLogSize
    int get_ProgressLogSize();
    ///@{
    /// @copydoc VmTask::get_KeepProgressLog
    bool get_KeepProgressLog();
    /// @copydoc VmTask::put_KeepProgressLog
    void put_KeepProgressLog(bool b);
    ///@}
    ///@{
    /// @copydoc VmTask::get_HeartbeatMs
    int get_HeartbeatMs();
    /// @copydoc VmTask::put_HeartbeatMs
    void put_HeartbeatMs(int ms);
    ///@}

    /// @copydoc VmTask::get_StatusInt
    void get_Status(VmString &out);
    /// @copydoc VmTask::get_ResultType
    void get_ResultType(VmString &out);
    /// @copydoc VmTask::get_ResultErrorText
    void get_ResultErrorText(VmString &out);
    /// @copydoc VmTask::get_UserData
    void get_UserData(VmString &out);
    /// @copydoc VmTask::get_Status
    const wchar_t *status();
    /// @copydoc VmTask::get_ResultType
    const wchar_t *resultType();
    /// @copydoc VmTask::get_ResultErrorText
    const wchar_t *resultErrorText();
    ///@{
    /// @copydoc VmTask::userData
    const wchar_t *userData();
    /// @copydoc VmTask::put_UserData
    void put_UserData(const wchar_t *text);
    ///@}

    /// @copydoc VmTask::Cancel
    bool Cancel();
    /// @copydoc VmTask::GetResultBool
    bool GetResultBool();
    /// @copydoc VmTask::GetResultInt
    int GetResultInt();
    /// @copydoc VmTask::ClearProgressLog
    void ClearProgressLog();
    /// @copydoc VmTask::RemoveProgressInfo
    void RemoveProgressInfo(int index);
    /// @copydoc VmTask::SleepMs
    void SleepMs(int ms);

    /// @copydoc VmTask::Run
    bool Run();
    /// @copydoc VmTask::RunSynchronously
    bool RunSynchronously();
    /// @copydoc VmTask::Wait
    bool Wait(int maxWaitMs);
    /// @copydoc VmTask::GetResultString
    bool GetResultString(VmString &out);
    /// @copydoc VmTask::GetResultBytes
    bool GetResultBytes(VmByteData &out);
    /// @copydoc VmTask::CopyResultBytes
    bool CopyResultBytes(VmByteData &out);
    /// @copydoc VmTask::ProgressInfoName
    bool ProgressInfoName(int index, VmString &out);
    /// @copydoc VmTask::ProgressInfoName
    bool ProgressInfoValue(int index, VmString &out);
    /// @copydoc VmTask::getResultString
    const wchar_t *getResultString();
    /// @copydoc VmTask::resultString
    const wchar_t *resultString();
    /// @copydoc VmTask::ProgressInfoName
    const wchar_t *progressInfoName(int index);
    /// @copydoc VmTask::ProgressInfoName
    const wchar_t *progressInfoValue(int index);
};

/// VmTask with UTF-16 (char16_t) text: the same members, the same meanings.
class VmTaskU : public VmUtf16Base {
public:
    /// Tag of the constructor that makes a handle without a task.
    struct NoTask {};
    /// Holds a new task in status "empty".
    VmTaskU();
    /// A handle without a task, for inject.
    explicit VmTaskU(NoTask);
    ///@{
    /// A handle without a task; assignment changes nothing.
    VmTaskU(const VmTaskU &);
    VmTaskU &operator=(const VmTaskU &) { return *this; }
    ///@}
    /// Releases the handle's reference; a queued or running task goes on.
    ~VmTaskU() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmTaskU *createNew();
    /// For the library's own use: adopts (inject) or answers (getTask) the task object.
    void inject(void *task);
    /// For the library's own use: adopts (inject) or answers (getTask) the task object.
    velmora::ClsTask *getTask() const;

    /// @copydoc VmTask::get_Finished
    bool get_Finished();
    /// @copydoc VmTask::get_Inert
    bool get_Inert();
    /// @copydoc VmTask::get_Live
    bool get_Live();
    /// @copydoc VmTask::get_PercentDone
    int get_PercentDone();
    /// @copydoc VmTask::get_StatusInt
    int get_StatusInt();
    /// @copydoc VmTask::get_TaskId
    int get_TaskId();
    /// @copydoc VmTask::get_TaskSuccess
    bool get_TaskSuccess();
    /// @copydoc VmTask::get_ProgressLogSize
    int get_ProgressLogSize();
    ///@{
    /// @copydoc VmTask::get_KeepProgressLog
    bool get_KeepProgressLog();
    /// @copydoc VmTask::put_KeepProgressLog
    void put_KeepProgressLog(bool b);
    ///@}
    ///@{
    /// @copydoc VmTask::get_HeartbeatMs
    int get_HeartbeatMs();
    /// @copydoc VmTask::put_HeartbeatMs
    void put_HeartbeatMs(int ms);
    ///@}

    /// @copydoc VmTask::get_StatusInt
    void get_Status(VmString &out);
    /// @copydoc VmTask::get_ResultType
    void get_ResultType(VmString &out);
    /// @copydoc VmTask::get_ResultErrorText
    void get_ResultErrorText(VmString &out);
    /// @copydoc VmTask::get_UserData
    void get_UserData(VmString &out);
    /// @copydoc VmTask::get_Status
    const char16_t *status();
    /// @copydoc VmTask::get_ResultType
    const char16_t *resultType();
    /// @copydoc VmTask::get_ResultErrorText
    const char16_t *resultErrorText();
    ///@{
    /// @copydoc VmTask::userData
    const char16_t *userData();
    /// @copydoc VmTask::put_UserData
    void put_UserData(const char16_t *text);
    ///@}

    /// @copydoc VmTask::Cancel
    bool Cancel();
    /// @copydoc VmTask::GetResultBool
    bool GetResultBool();
    /// @copydoc VmTask::GetResultInt
    int GetResultInt();
    /// @copydoc VmTask::ClearProgressLog
    void ClearProgressLog();
    /// @copydoc VmTask::RemoveProgressInfo
    void RemoveProgressInfo(int index);
    /// @copydoc VmTask::SleepMs
    void SleepMs(int ms);

    /// @copydoc VmTask::Run
    bool Run();
    /// @copydoc VmTask::RunSynchronously
    bool RunSynchronously();
    /// @copydoc VmTask::Wait
    bool Wait(int maxWaitMs);
    /// @copydoc VmTask::GetResultString
    bool GetResultString(VmString &out);
    /// @copydoc VmTask::GetResultBytes
    bool GetResultBytes(VmByteData &out);
    /// @copydoc VmTask::CopyResultBytes
    bool CopyResultBytes(VmByteData &out);
    /// @copydoc VmTask::ProgressInfoName
    bool ProgressInfoName(int index, VmString &out);
    /// @copydoc VmTask::ProgressInfoName
    bool ProgressInfoValue(int index, VmString &out);
    /// @copydoc VmTask::getResultString
    const char16_t *getResultString();
    /// @copydoc VmTask::resultString
    const char16_t *resultString();
    /// @copydoc VmTask::ProgressInfoName
    const char16_t *progressInfoName(int index);
    /// @copydoc VmTask::ProgressInfoName
    const char16_t *progressInfoValue(int index);
};
