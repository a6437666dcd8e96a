// VmTask, VmTaskW, VmTaskU: the public handles of a task (velmora::ClsTask), with char,
// wchar_t (UTF-32 here) and 16-bit UTF-16 text.
//
// Every Async method of a public object returns a new VmTask that the application owns and
// deletes; the application starts it with Run (on the process-wide thread pool) or
// RunSynchronously (on its own thread), polls or waits, may Cancel, and reads the result.
// VmTaskW and VmTaskU come from the callback router: it wraps the task in a temporary handle of
// the callback object's family for the duration of one TaskCompleted call.
//
// A handle holds one reference on its task. Deleting the handle while the task runs does not
// stop the task: the pool holds its own reference, and the task (with its caller object) is
// deleted when the worker releases it.
//
// VmTask checks that it holds a valid task before every call except the plain getters and
// setters (Finished, Inert, Live, PercentDone, StatusInt, TaskId, TaskSuccess,
// ProgressLogSize, KeepProgressLog, HeartbeatMs), which rely on the task's own check. Without
// a valid task the bool methods answer false, GetResultInt -1, the void methods do nothing and
// the text getters leave the string unchanged. VmTaskW and VmTaskU forward every call to the
// task, which answers for itself.
//
// LastMethodSuccess (on the task): untouched by the getters, Cancel, GetResultBool and
// GetResultInt; set true by ClearProgressLog, RemoveProgressInfo and SleepMs; set to the
// result by Run, RunSynchronously, Wait, GetResultString, GetResultBytes, CopyResultBytes,
// ProgressInfoName and ProgressInfoValue. The lower-case text methods return text from the
// handle's ring of result strings (valid until the tenth following such call); the
// getResultString, resultString, progressInfoName and progressInfoValue forms answer null
// when the capitalised method fails.
//
// VmTask's texts are read (put_UserData) and returned as UTF-8 when its Utf8 flag is true and
// in the ANSI code page otherwise; an Async method copies the flag from the handle that made
// the task.
//
// Handles of other classes adopt a finished task's caller or result object with
// LoadTaskCaller / LoadTaskResult: refTaskCaller and refTaskResult below give the object with
// one reference added when its class identifier is the one the handle expects.
#pragma once

#include <cstdint>

#include "VmMultiByteBase.h"

namespace velmora {
class ClsTask;
}
class VmByteData;

class VmTask : public VmMultiByteBase {
public:
    // Tag of the constructor that makes a handle without a task (for inject).
    struct NoTask {};

    // Holds a new task in status "empty".
    VmTask();
    explicit VmTask(NoTask);
    // A handle without a task; assignment changes nothing.
    VmTask(const VmTask &);
    VmTask &operator=(const VmTask &) { return *this; }
    ~VmTask() override;
    // Null when allocation fails.
    static VmTask *createNew();

    // Adopts task (a velmora::ClsTask*), taking over one reference the caller hands over and
    // releasing the task held before. Nothing for null or the task already held.
    void inject(void *task);
    velmora::ClsTask *getTask() const;

    // The caller (result) object of the handle's task when its class identifier is clsId,
    // with one reference added for the adopting handle; else null.
    static velmora::ClsBase *refTaskCaller(VmTask &task, int clsId);
    static velmora::ClsBase *refTaskResult(VmTask &task, int clsId);

    // Finished: canceled, aborted or completed. Inert: not started yet ("empty" or "loaded").
    // Live: queued or running.
    bool get_Finished();
    bool get_Inert();
    bool get_Live();
    int get_PercentDone();
    // StatusInt and Status: 1 "empty", 2 "loaded", 3 "queued", 4 "running", 5 "canceled" (never
    // ran), 6 "aborted" (returned after an abort request), 7 "completed".
    int get_StatusInt();
    int get_TaskId();
    bool get_TaskSuccess();
    int get_ProgressLogSize();
    // False by default; true keeps the ProgressInfo events of the run for ProgressInfoName and
    // ProgressInfoValue.
    bool get_KeepProgressLog();
    void put_KeepProgressLog(bool b);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);

    void get_Status(VmString &out);
    // ResultType: "void", "int", "int64", "ulong", "bool", "string", "bytes" or "object".
    void get_ResultType(VmString &out);
    void get_ResultErrorText(VmString &out);
    void get_UserData(VmString &out);
    const char *status();
    const char *resultType();
    const char *resultErrorText();
    const char *userData();
    void put_UserData(const char *text);

    // Cancel: a queued task never runs; a running one is asked to abort (its method stops at its
    // next progress or abort check). False when the task is not queued or running.
    bool Cancel();
    // GetResultBool: a bool or int result as bool, for a text, bytes or object result whether
    // there is one. GetResultInt: 0 unless the result is an int. GetResultString and the
    // bytes getters fail for a result of another type; GetResultBytes moves the bytes out (a
    // second call gives none), CopyResultBytes copies them.
    bool GetResultBool();
    int GetResultInt();
    void ClearProgressLog();
    void RemoveProgressInfo(int index);
    void SleepMs(int ms);

    bool Run();
    bool RunSynchronously();
    // Waits until the task has finished: false when it was never started or the wait ran out.
    // maxWaitMs 0 waits without limit, a negative value 10 minutes.
    bool Wait(int maxWaitMs);
    bool GetResultString(VmString &out);
    bool GetResultBytes(VmByteData &out);
    bool CopyResultBytes(VmByteData &out);
    bool ProgressInfoName(int index, VmString &out);
    bool ProgressInfoValue(int index, VmString &out);
    const char *getResultString();
    const char *resultString();
    const char *progressInfoName(int index);
    const char *progressInfoValue(int index);

private:
    // The task when the handle and the task are valid, else null.
    velmora::ClsTask *validTask() const;
    // The task when present (the plain getters rely on its own check).
    velmora::ClsTask *anyTask() const;
};

class VmTaskW : public VmWideCharBase {
public:
    struct NoTask {};
    VmTaskW();
    explicit VmTaskW(NoTask);
    VmTaskW(const VmTaskW &);
    VmTaskW &operator=(const VmTaskW &) { return *this; }
    ~VmTaskW() override;
    static VmTaskW *createNew();
    void inject(void *task);
    velmora::ClsTask *getTask() const;

    bool get_Finished();
    bool get_Inert();
    bool get_Live();
    int get_PercentDone();
    int get_StatusInt();
    int get_TaskId();
    bool get_TaskSuccess();
    int get_ProgressLogSize();
    bool get_KeepProgressLog();
    void put_KeepProgressLog(bool b);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);

    void get_Status(VmString &out);
    void get_ResultType(VmString &out);
    void get_ResultErrorText(VmString &out);
    void get_UserData(VmString &out);
    const wchar_t *status();
    const wchar_t *resultType();
    const wchar_t *resultErrorText();
    const wchar_t *userData();
    void put_UserData(const wchar_t *text);

    bool Cancel();
    bool GetResultBool();
    int GetResultInt();
    void ClearProgressLog();
    void RemoveProgressInfo(int index);
    void SleepMs(int ms);

    bool Run();
    bool RunSynchronously();
    bool Wait(int maxWaitMs);
    bool GetResultString(VmString &out);
    bool GetResultBytes(VmByteData &out);
    bool CopyResultBytes(VmByteData &out);
    bool ProgressInfoName(int index, VmString &out);
    bool ProgressInfoValue(int index, VmString &out);
    const wchar_t *getResultString();
    const wchar_t *resultString();
    const wchar_t *progressInfoName(int index);
    const wchar_t *progressInfoValue(int index);
};

class VmTaskU : public VmUtf16Base {
public:
    struct NoTask {};
    VmTaskU();
    explicit VmTaskU(NoTask);
    VmTaskU(const VmTaskU &);
    VmTaskU &operator=(const VmTaskU &) { return *this; }
    ~VmTaskU() override;
    static VmTaskU *createNew();
    void inject(void *task);
    velmora::ClsTask *getTask() const;

    bool get_Finished();
    bool get_Inert();
    bool get_Live();
    int get_PercentDone();
    int get_StatusInt();
    int get_TaskId();
    bool get_TaskSuccess();
    int get_ProgressLogSize();
    bool get_KeepProgressLog();
    void put_KeepProgressLog(bool b);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);

    void get_Status(VmString &out);
    void get_ResultType(VmString &out);
    void get_ResultErrorText(VmString &out);
    void get_UserData(VmString &out);
    const char16_t *status();
    const char16_t *resultType();
    const char16_t *resultErrorText();
    const char16_t *userData();
    void put_UserData(const char16_t *text);

    bool Cancel();
    bool GetResultBool();
    int GetResultInt();
    void ClearProgressLog();
    void RemoveProgressInfo(int index);
    void SleepMs(int ms);

    bool Run();
    bool RunSynchronously();
    bool Wait(int maxWaitMs);
    bool GetResultString(VmString &out);
    bool GetResultBytes(VmByteData &out);
    bool CopyResultBytes(VmByteData &out);
    bool ProgressInfoName(int index, VmString &out);
    bool ProgressInfoValue(int index, VmString &out);
    const char16_t *getResultString();
    const char16_t *resultString();
    const char16_t *progressInfoName(int index);
    const char16_t *progressInfoValue(int index);
};
