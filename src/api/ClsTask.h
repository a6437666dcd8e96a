// ClsTask: one asynchronous call of a long-running method of an implementation object.
//
// Every public Async method builds a task instead of doing the work: it names the
// implementation object (the caller object), a thunk for the method, the method's arguments
// and the progress sink that relays events to the application's callback object, and returns
// the task in a VmTask. The application starts it with Run (on the process-wide pool, see
// api/ThreadPool.h) or RunSynchronously (on its own thread), polls it or waits for it, may
// cancel it, and reads its typed result.
//
// Building a task (the order the Async methods follow):
//   1. ClsTask::createNewCls()                       status "empty"
//   2. setAppProgressEvent(router)                   the task owns the router
//   3. push...Arg(...) once per argument             in parameter order
//   4. setTaskFunction(callerObject, fn_xxx_yyy)     status "loaded"
// A thunk fn_<object>_<method>(ClsBase *caller, ClsTask *task) checks both objects, reads its
// arguments by index, calls the synchronous method with getTaskProgressEvent() as its progress
// sink, stores the method's success in the caller's LastMethodSuccess (as the handle does after
// a synchronous call) and the outcome with exactly one result setter; it answers false only
// when its objects or arguments are missing. TaskSuccess is the stored bool for a bool result,
// else the caller's LastMethodSuccess.
//
// Arguments and results (_vmTaskArg type codes / ResultType texts):
//   0 "void" (result only), 1 "int", 2 "int64", 3 "ulong", 4 "bool", 5 "string" (XString,
//   owned), 6 "bytes" (DataBuffer, owned), 7 "object" (_clsBaseHolder with one reference).
//
// References: a new task has one reference, taken over by its VmTask. The pool's queue adds
// one while the task waits, which passes to the worker and is released after the function
// returns; the callback router holds one while it delivers TaskCompleted. The task holds one
// on its caller object, one on each object argument and one on an object result, so all of
// them outlive their handles while the task exists.
//
// Order at the end of a run: the result, TaskSuccess and ResultErrorText are stored first,
// then the final status (6 "aborted" or 7 "completed") is set, then TaskCompleted is fired.
// So a thread that sees the task finished (Wait, Finished, Status) also sees its outcome.
//
// Concurrency: the status, the canceled flag, TaskSuccess and the completion-callback flag are
// atomics; Wait, Cancel and the status getters take no lock (Cancel is safe against a worker
// starting the task at the same moment: exactly one of them wins). Run, RunSynchronously (for
// its whole run), the result setters and readers, ResultErrorText and UserData take the
// task's lock. Inside the application's TaskCompleted handler Run, RunSynchronously, Wait and
// Cancel of the same task return false at once on the handler's thread (other threads are not
// affected: their Wait returns true, the task being finished).
//
// A task whose validity magic is broken answers: StatusInt 6, Finished true, TaskId and
// PercentDone 0, false from the bool operations, null objects, and "Invalid task object" from
// the text getters; GetResultString answers false.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "api/TaskBase.h"
#include "foundation/AsyncProgressEvent.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"

namespace velmora {

class DataBuffer;
class ClsTask;
class _clsBaseHolder;

// One typed argument of a task, or its result. Types 5, 6 and 7 own their value.
class _vmTaskArg : public VelmoraObject {
public:
    enum ArgType { kVoid = 0, kInt = 1, kInt64 = 2, kULong = 3, kBool = 4, kString = 5, kBytes = 6, kObject = 7 };

    _vmTaskArg() : m_type(kVoid), m_num(0), m_ptr(nullptr) {}
    ~_vmTaskArg() override { clearValue(); }
    static _vmTaskArg *createNewObject();

    // Deletes an owned value; the type becomes 0.
    void clearValue();
    // The ResultType text of a type code ("void" for unknown codes).
    static const char *typeName(int type);

    int m_type;
    long long m_num;     // types 1 to 4
    VelmoraObject *m_ptr;  // types 5 (XString), 6 (DataBuffer), 7 (_clsBaseHolder); may be null
};

typedef bool (*VmTaskFunction)(ClsBase *caller, ClsTask *task);

class ClsTask : public _clsTaskBase {
public:
    ClsTask();
    ~ClsTask() override;
    // A new task in status 1 "empty"; null when allocation fails.
    static ClsTask *createNewCls();

    // Both magics intact.
    bool isValidTask() const { return isValidTaskBase(); }

    // ---------------- Building ----------------
    // The task's sink takes ownership of ev (a previous, different one is deleted).
    bool setAppProgressEvent(ProgressEvent *ev);
    // The sink that thunks pass to the synchronous method.
    ProgressEvent *getTaskProgressEvent() { return &m_progress; }
    AsyncProgressEvent &progressSink() { return m_progress; }

    // Each appends one argument; false (nothing appended) when allocation fails.
    bool pushStringArg(const char *text, bool utf8);
    bool pushStringArgW(const wchar_t *text);
    bool pushStringArgU(const uint16_t *text);
    // Adopts s (deleted by the task); false for null (and when it cannot be stored, s is
    // deleted).
    bool pushXStringArg(XString *s);
    // Moves the bytes out of data, which is left empty.
    bool pushBinaryArg(DataBuffer &data);
    bool pushBinaryArg_copy(DataBuffer &data);
    // Holds one added reference on obj; false for null or an invalid object.
    bool pushObjectArg(ClsBase *obj);
    bool pushIntArg(int v);
    bool pushULongArg(unsigned long v);
    bool pushBoolArg(bool v);
    bool pushInt64Arg(long long v);

    // Sets the caller object (one reference taken on it; the previous one released) and the
    // thunk. Status 2 "loaded" with a caller, 1 "empty" without. Refused (false) unless the
    // status is 1 or 2: the caller of a queued or running task never changes.
    bool setTaskFunction(ClsBase *caller, VmTaskFunction fn);

    // ---------------- Argument getters (for thunks) ----------------
    int getArgType(int index);
    // out cleared, then the argument's copy; false unless it exists, is a string and holds text.
    bool getStringArg(unsigned index, XString &out);
    int getIntArg(unsigned index);
    unsigned long getULongArg(unsigned index);
    long long getInt64Arg(unsigned index);
    bool getBoolArg(unsigned index);
    // out cleared, then the bytes moved into it (a second read yields nothing).
    bool getBinaryArg(unsigned index, DataBuffer &out);
    // The held object (no reference added), or null.
    ClsBase *getObjectArg(unsigned index);
    int getNumArgs() { return m_args.getSize(); }

    // ---------------- Result setters (for thunks; each replaces the result) ----------------
    void setBoolStatusResult(bool b);
    void setBoolResult(bool b);
    void setIntStatusResult(int v);
    void setIntResult(int v);
    void setULongResult(unsigned long v);
    void setInt64Result(long long v);
    // Type 5; a copy of the text when success is true, no value otherwise.
    void setStringResult(bool success, XString &text);
    // Type 6; the bytes are moved into the result whatever success says.
    void setBinaryResult(bool success, DataBuffer &data);
    // Type 7. Takes over one reference that the caller owns (the reference a producing method
    // handed out with its new object); null stores no value. No reference is added.
    void setObjectResult(ClsBase *obj);

    // ---------------- Operations for the application ----------------
    bool Run();
    bool RunSynchronously();
    // maxWaitMs < 0: ten minutes; 0: no limit. True once the task is neither queued nor
    // running; false for a task never started, at the limit, or inside TaskCompleted.
    bool Wait(int maxWaitMs);
    bool Cancel();
    void SleepMs(int ms) { _clsTaskBase::SleepMs(ms); }

    void get_Status(XString &out);
    int get_StatusInt();
    int get_TaskId();
    bool get_TaskSuccess();
    int get_PercentDone();
    bool get_Inert();
    bool get_Live();
    bool get_Finished();
    void get_ResultType(XString &out);
    void get_ResultErrorText(XString &out);
    void get_UserData(XString &out);
    void put_UserData(XString &text);

    bool GetResultBool();
    int GetResultInt();
    bool GetResultString(XString &out);
    bool GetResultBytes(DataBuffer &out);
    bool CopyResultBytes(DataBuffer &out);
    // The object when its class identifier is clsId, else null; no reference added.
    ClsBase *GetResultObject(unsigned clsId);
    ClsBase *GetCallerObject(unsigned clsId);
    // As the two above, with one reference added for the caller (who releases it). For the
    // handles' LoadTaskResult and LoadTaskCaller.
    ClsBase *refResultObject(int clsId);
    ClsBase *refCallerObject(int clsId);

    bool get_KeepProgressLog();
    void put_KeepProgressLog(bool b);
    int get_ProgressLogSize();
    bool ProgressInfoName(int index, XString &out);
    bool ProgressInfoValue(int index, XString &out);
    void RemoveProgressInfo(int index);
    void ClearProgressLog();

    // Logs name with the status's log name (a number outside 1 to 7).
    static void logTaskStatus(const char *name, int status, LogBase &log);

    // ---------------- For the pool and the callback router ----------------
    // Queues the task on the pool (the body of Run).
    bool runTask(LogBase &log);
    bool callTaskFunction(LogBase *log) override;
    void requestAbort() override;
    // True on the thread that runs the application's TaskCompleted handler for this task,
    // while it runs; other threads keep full use of the task meanwhile.
    bool isInCompletionCallback() const { return m_completionThread.load() == std::this_thread::get_id(); }
    // Raised (true) and lowered (false) by the callback router around the handler, on the
    // thread that calls the handler.
    void setInCompletionCallback(bool b)
    {
        m_completionThread.store(b ? std::this_thread::get_id() : std::thread::id());
    }

    static const char *const kInvalidTaskText;  // "Invalid task object"

private:
    _vmTaskArg *argAt(unsigned index);
    bool appendArg(_vmTaskArg *a);
    void setNumResult(int type, long long v);
    void setPtrResult(int type, VelmoraObject *p);
    // The result-reader prologue: clears the log, opens the context, logs the version.
    void readerPrologue(const char *name);

    ClsBase *m_caller;
    VmTaskFunction m_fn;
    ExtPtrArray m_args;  // _vmTaskArg, owned
    _vmTaskArg m_result;
    XString m_resultErrorText;
    std::atomic<bool> m_taskSuccess;
    AsyncProgressEvent m_progress;
    std::atomic<std::thread::id> m_completionThread;
};

} // namespace velmora
