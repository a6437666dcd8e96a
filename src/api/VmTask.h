#pragma once

#include <cstdint>

#include "VmMultiByteBase.h"
#include "VmTextFamily.h"

namespace velmora {
class ClsTask;
}
class VmByteData;

/**
 * VmTask, VmTaskW, VmTaskU: the public handles of a task, with char,
 * wchar_t (UTF-32 here) and 16-bit UTF-16 text, with the same members.
 *
 * Every Async method of a public object returns a new VmTask that the application owns and
 * deletes; the application starts it with Run (on the process-wide thread pool) or
 * RunSynchronously (on its own thread), polls or waits, may Cancel, and reads the result.
 * The object arguments of the Async call (a VmBinData, VmStringBuilder, VmStream, another
 * handle) belong to the task until it has ended: the task reads and fills them without a
 * lock, so the program must not use them elsewhere meanwhile nor give one to two tasks at
 * once; it follows the progress through the progress events or the task (PercentDone,
 * Finished).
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
 * Handles of other classes adopt a finished task's caller or result object with their
 * LoadTaskCaller / LoadTaskResult methods (VmHttp::LoadTaskCaller, VmStringArray::LoadTaskResult,
 * ...), which fail when the object is not of their class.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmTask.h>
 * #include <velmora/http/VmHttp.h>
 *
 * VmHttp http;
 * VmTask *task = http.QuickGetStrAsync("https://example.com/");   // the caller deletes it
 * if (task && task->Run()) {
 *     task->Wait(30000);                      // or poll get_Finished(), or use TaskCompleted
 *     if (task->get_TaskSuccess())
 *         std::printf("%s\n", task->getResultString());
 *     else
 *         std::printf("%s\n", task->resultErrorText());
 * }
 * delete task;
 * @endcode
 */
template <class Base>
class VmTaskT : public Base {
public:
    /// The text type of the family: const char*, const wchar_t* or const char16_t*.
    typedef const typename VmTextOf<Base>::type *Text;
    /// @cond internal
    /// Tag of the constructor that makes a handle without a task (for inject).
    struct NoTask {};
    /// @endcond

    /// Holds a new task in status "empty".
    VmTaskT();
    /// @cond internal
    /// A handle without a task, for inject.
    explicit VmTaskT(NoTask);
    /// @endcond
    ///@{
    /// A handle without a task; assignment changes nothing (handles are not copied).
    VmTaskT(const VmTaskT &);
    /// Changes nothing: handles are not copied.
    VmTaskT &operator=(const VmTaskT &) { return *this; }
    ///@}
    /// Releases the handle's reference; a queued or running task goes on (the pool holds its own).
    ~VmTaskT() override;

    /// @cond internal
    /// Adopts task (a velmora::ClsTask*), taking over one reference the caller hands over and
    /// releasing the task held before. Nothing for null or the task already held.
    void inject(void *task);
    velmora::ClsTask *getTask() const;

    /// The caller object of the handle's task when its class identifier is clsId, with one
    /// reference added for the adopting handle; else null.
    static velmora::ClsBase *refTaskCaller(VmTaskT &task, int clsId);
    /// The same for the task's result object.
    static velmora::ClsBase *refTaskResult(VmTaskT &task, int clsId);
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
    Text status();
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
    /// @copydoc get_KeepProgressLog
    void put_KeepProgressLog(bool b);
    ///@}
    ///@{
    /// A number the task keeps (0 by default); the running method does not use it. The interval of
    /// the running method's heartbeat abort checks is the HeartbeatMs of the caller object (the
    /// handle whose Async method made the task), read when the method starts.
    int get_HeartbeatMs();
    /// @copydoc get_HeartbeatMs
    void put_HeartbeatMs(int ms);
    ///@}

    ///@{
    /// ResultType: "void", "int", "int64", "ulong", "bool", "string", "bytes" or "object".
    void get_ResultType(VmString &out);
    /// @copydoc get_ResultType
    Text resultType();
    ///@}
    ///@{
    /// The caller object's LastErrorText as its method left it, copied when the method returned.
    void get_ResultErrorText(VmString &out);
    /// @copydoc get_ResultErrorText
    Text resultErrorText();
    ///@}
    ///@{
    /// Any text the application keeps with the task (the library does not read it). Empty by default.
    void get_UserData(VmString &out);
    /// @copydoc get_UserData
    Text userData();
    /// @copydoc get_UserData
    void put_UserData(Text text);
    ///@}

    /// Cancel: a queued task never runs (status 5, "canceled"; TaskCompleted is not called); a
    /// running one is asked to abort: its method stops at its next progress or abort check, which
    /// comes with the next data moved or, with HeartbeatMs set on the caller object, at least that
    /// often; without it, on a server that sends nothing, the method stops when its read time-out
    /// ends. False when the task is not queued or running.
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
    Text getResultString();
    /// The text result from the handle's ring of result strings; null when it is not text.
    Text resultString();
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
    /// @copydoc ProgressInfoName
    bool ProgressInfoValue(int index, VmString &out);
    /// @copydoc ProgressInfoName
    Text progressInfoName(int index);
    /// @copydoc ProgressInfoName
    Text progressInfoValue(int index);
    ///@}

private:
    /// The task when the handle and the task are valid, else null.
    velmora::ClsTask *validTask() const;
    /// The task when present (the plain getters rely on its own check).
    velmora::ClsTask *anyTask() const;
};


extern template class VmTaskT<VmMultiByteBase>;
extern template class VmTaskT<VmWideCharBase>;
extern template class VmTaskT<VmUtf16Base>;

/// The task handle with const char* text, UTF-8 or ANSI by the Utf8 flag.
class VmTask : public VmTaskT<VmMultiByteBase> {
public:
    using VmTaskT::VmTaskT;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmTask *createNew();
};

/// VmTask with wchar_t (UTF-32) text: the same members, the same meanings.
class VmTaskW : public VmTaskT<VmWideCharBase> {
public:
    using VmTaskT::VmTaskT;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmTaskW *createNew();
};

/// VmTask with UTF-16 (char16_t) text: the same members, the same meanings.
class VmTaskU : public VmTaskT<VmUtf16Base> {
public:
    using VmTaskT::VmTaskT;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmTaskU *createNew();
};
