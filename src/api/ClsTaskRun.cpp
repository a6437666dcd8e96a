// ClsTask: running, waiting, canceling, the result readers and the application's getters.
#include <new>

#include "api/ClsTask.h"
#include "api/ThreadPool.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Holds one reference on an object until scope end.
class TaskRefPin {
public:
    // A null object is accepted; the destructor tests the same pointer, so no reference is taken
    // or released for it.
    explicit TaskRefPin(RefCountedObject *o) : m_obj(o)
    {
        if (m_obj)
            m_obj->incRefCount();
    }
    ~TaskRefPin()
    {
        if (m_obj)
            m_obj->decRefCount();
    }

private:
    RefCountedObject *m_obj;
    // A copy would release the one reference a second time, so copying is ruled out.
    TaskRefPin(const TaskRefPin &) = delete;
    TaskRefPin &operator=(const TaskRefPin &) = delete;
};

void setInvalidText(XString &out)
{
    out.setFromUtf8(ClsTask::kInvalidTaskText);
}

} // namespace

// A status for which statusLogName gives null is logged as its number, so the entry still appears.
void ClsTask::logTaskStatus(const char *name, int status, LogBase &log)
{
    const char *n = statusLogName(status);
    if (n)
        log.LogData(name, n);
    else
        log.LogDataLong(name, status);
}

// =============================================================================================
// Run, RunSynchronously, callTaskFunction

bool ClsTask::Run()
{
    if (isInCompletionCallback() || !isValidTask())
        return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Run");
    bool ok = runTask(m_log);
    logSuccessFailure(ok);
    return ok;
}

// The canceled test comes before the state test so that a canceled task gets its own message. The
// status is not changed here, and callTaskFunction later accepts a task that is either queued or
// loaded.
bool ClsTask::runTask(LogBase &log)
{
    LogContextExitor ctx(log, "runTask");
    int st = getTaskStatus();
    logTaskStatus("initialTaskStatus", st, log);
    if (isCanceled()) {
        log.LogError("This task has already been canceled.");
        return false;
    }
    if (st != kStatusLoaded) {
        log.LogError("A task can only be run when it is in the loaded state.");
        log.LogData("taskState", statusText(st));
        return false;
    }
    return _vmThreadPool::runOnPool(this, log);
}

// The function runs on the calling thread with the task's lock held until return, so the result
// readers called from other threads wait for the whole run. callTaskFunction takes the same lock
// again, which needs a lock that its own thread can re-enter.
bool ClsTask::RunSynchronously()
{
    if (isInCompletionCallback() || !isValidTask())
        return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RunSynchronously");
    int st = getTaskStatus();
    if (st != kStatusLoaded) {
        m_log.LogError("A task can only be run when it is in the loaded state.");
        m_log.LogData("taskState", statusText(st));
        logSuccessFailure(false);
        return false;
    }
    bool ok = callTaskFunction(&m_log);
    logSuccessFailure(ok);
    return ok;
}

// The return value is what the function returned, or true when the task was canceled before it
// started. Whether the method succeeded is kept apart, in m_taskSuccess. The log may be null.
bool ClsTask::callTaskFunction(LogBase *log)
{
    if (!isValidTask())
        return false;
    ClsBase *caller = m_caller;
    if (!caller || !caller->checkObjectValidity())
        return false;
    // The function or a callback may drop the last other reference to the task or its caller. The
    // pins keep both alive until after the completion event, and the caller is released before the
    // task.
    TaskRefPin pinTask(this);
    TaskRefPin pinCaller(caller);

    if (log && log->m_verboseLogging)
        log->LogInfo("About to call task function...");
    // Cleared before the early returns below, so a task that is canceled or has no function reads
    // as not successful.
    m_taskSuccess.store(false);
    if (isCanceled()) {
        if (log)
            log->LogInfo("Task already canceled.");
        return true;
    }
    if (!m_fn) {
        if (log)
            log->LogError("Internal error -- missing caller object or async function.");
        return false;
    }
    // Queued (pool) or loaded (synchronous) becomes running, unless Cancel got there first.
    if (!casTaskStatus(kStatusQueued, kStatusRunning) && !casTaskStatus(kStatusLoaded, kStatusRunning)) {
        // Both swaps fail when the status is, for example, kStatusCanceled. The function is then
        // not called and no completion event is sent.
        if (log)
            log->LogInfo("Task already canceled.");
        return true;
    }

    bool rv = false;
    // After an exception the steps below still run, so the task reaches a final status and a
    // thread in Wait does not stay there for a task that has ended.
    try {
        // The caller's calls made from the task's own callbacks are refused (HandleCall).
        ClsRunningCall running(*caller);
        rv = m_fn(caller, this);
    } catch (...) {
        // An exception from the method or the application's callbacks ends the call here.
        rv = false;
    }

    // The outcome is stored before the final status, so that whoever sees the task finished
    // also sees its outcome.
    bool success;
    {
        CritSecExitor cs(this);
        // A kBool result is itself the outcome: m_num 0 gives false and 1 gives true. For another
        // type, such as kString, the caller's last method success decides.
        success = (m_result.m_type == _vmTaskArg::kBool) ? (m_result.m_num != 0) : caller->get_LastMethodSuccess();
    }
    // Fetched into a local first, so the lock covers just the copy. The task keeps its own text,
    // and get_ResultErrorText reads that without going to the caller.
    XString errText;
    caller->get_LastErrorText(errText);
    {
        CritSecExitor cs(this);
        m_resultErrorText.copyFromX(errText);
    }
    m_taskSuccess.store(success);
    // An abort request decides the final status even when the function ran to its end, so
    // kStatusAborted can go together with a true m_taskSuccess. The flag is read after the
    // function returns; a later request no longer changes the status.
    setTaskStatus(m_progress.m_abortRequested.load() ? kStatusAborted : kStatusCompleted);

    // Sent last, so that a callback finds the final status, the outcome and the error text already
    // stored.
    m_progress.pevTaskCompleted(this);
    return rv;
}

// This sets a flag and interrupts nothing. The status stays as it is until callTaskFunction reads
// the flag after the function returns.
void ClsTask::requestAbort()
{
    if (isValidTask())
        m_progress.m_abortRequested.store(true);
}

// =============================================================================================
// Wait and Cancel

bool ClsTask::Wait(int maxWaitMs)
{
    if (isInCompletionCallback() || !isValidTask())
        return false;
    // A negative wait becomes 600000 ms, ten minutes, while 0 means no time limit because the
    // elapsed test below is skipped.
    unsigned limit = maxWaitMs < 0 ? 600000u : (unsigned)maxWaitMs;
    LogContextExitor ctx(*this, "Wait");
    int st = getTaskStatus();
    logTaskStatus("initialTaskStatus", st, m_log);
    // Such a task has not been started, so waiting could last until the limit, or forever with
    // none.
    if (st == kStatusEmpty || st == kStatusLoaded)
        return false;
    unsigned start = Psdk::getTickCount();
    while (st == kStatusQueued || st == kStatusRunning) {
        unsigned slice = 50;
        if (limit) {
            // Unsigned subtraction stays right when a 32-bit tick count wraps: start 0xFFFFFFF0
            // and now 0x10 give 32.
            unsigned elapsed = Psdk::getTickCount() - start;
            if (elapsed >= limit)
                return false;
            // The last slice is cut to the time left: with a limit of 120 and full slices the
            // waits are 50, 50 and 20 ms.
            if (limit - elapsed < slice)
                slice = limit - elapsed;
        }
        // A change from queued to running does not end the loop, since both count as unfinished.
        st = waitForStatusChange(st, slice);
    }
    logTaskStatus("endingTaskStatus", st, m_log);
    // True says that the task is no longer queued or running, not that it succeeded; a canceled
    // task gives true as well.
    return true;
}

bool ClsTask::Cancel()
{
    if (isInCompletionCallback() || !isValidTask())
        return false;
    LogContextExitor ctx(*this, "Cancel");
    logTaskStatus("currentTaskStatus", getTaskStatus(), m_log);
    // This swap competes with the one from queued to running in callTaskFunction, and one of them
    // wins. Either the function never starts, or the swap here fails and the running branch below
    // asks for an abort.
    if (casTaskStatus(kStatusQueued, kStatusCanceled)) {
        setCanceled();
        m_progress.m_abortRequested.store(true);
        return true;
    }
    // True means here that the abort was requested; the task may go on running for a while.
    if (getTaskStatus() == kStatusRunning) {
        m_progress.m_abortRequested.store(true);
        return true;
    }
    return false;
}

// =============================================================================================
// Getters

void ClsTask::get_Status(XString &out)
{
    if (!isValidTask()) {
        setInvalidText(out);
        return;
    }
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "Status");
    logVelmoraVersion(m_log);
    const char *t = statusText(getTaskStatus());
    out.setFromUtf8(t ? t : "");
}

int ClsTask::get_StatusInt()
{
    // An invalid task reports a final status, in line with get_Finished, so a loop that polls for
    // the end does not run forever.
    return isValidTask() ? getTaskStatus() : kStatusAborted;
}

int ClsTask::get_TaskId()
{
    return isValidTask() ? _clsTaskBase::get_TaskId() : 0;
}

bool ClsTask::get_TaskSuccess()
{
    return isValidTask() && m_taskSuccess.load();
}

int ClsTask::get_PercentDone()
{
    return isValidTask() ? (int)m_progress.getLastPercentDone() : 0;
}

bool ClsTask::get_Inert()
{
    if (!isValidTask())
        return false;
    // The status is read once, so both comparisons see the same value even if another thread
    // changes it in between. get_Live and get_Finished do the same.
    int st = getTaskStatus();
    return st == kStatusEmpty || st == kStatusLoaded;
}

bool ClsTask::get_Live()
{
    if (!isValidTask())
        return false;
    int st = getTaskStatus();
    return st == kStatusQueued || st == kStatusRunning;
}

bool ClsTask::get_Finished()
{
    if (!isValidTask())
        return true;
    int st = getTaskStatus();
    return st == kStatusCanceled || st == kStatusAborted || st == kStatusCompleted;
}

void ClsTask::get_ResultType(XString &out)
{
    if (!isValidTask()) {
        setInvalidText(out);
        return;
    }
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "ResultType");
    logVelmoraVersion(m_log);
    int type;
    {
        CritSecExitor cs(this);
        type = m_result.m_type;
    }
    out.setFromUtf8(_vmTaskArg::typeName(type));
}

void ClsTask::get_ResultErrorText(XString &out)
{
    if (!isValidTask()) {
        setInvalidText(out);
        return;
    }
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "ResultErrorText");
    logVelmoraVersion(m_log);
    // callTaskFunction writes this text under the same lock, so the copy cannot meet a
    // half-written one.
    CritSecExitor cs(this);
    out.copyFromX(m_resultErrorText);
}

void ClsTask::get_UserData(XString &out)
{
    if (!isValidTask()) {
        setInvalidText(out);
        return;
    }
    getUserData(out);
}

void ClsTask::put_UserData(XString &text)
{
    if (isValidTask())
        setUserData(text);
}

// =============================================================================================
// Result readers: each takes the lock, clears the log, opens its context and logs the version.

bool ClsTask::GetResultBool()
{
    if (!isValidTask())
        return false;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetResultBool");
    logVelmoraVersion(m_log);
    // A number is true when it is not zero, so -1 gives true. For the pointer types the presence
    // of a value counts, not its content: an empty string object still gives true.
    switch (m_result.m_type) {
    case _vmTaskArg::kInt:
    case _vmTaskArg::kBool: return m_result.m_num != 0;
    case _vmTaskArg::kString:
    case _vmTaskArg::kBytes:
    case _vmTaskArg::kObject: return m_result.m_ptr != nullptr;
    default: return false;
    }
}

int ClsTask::GetResultInt()
{
    if (!isValidTask())
        return 0;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetResultInt");
    logVelmoraVersion(m_log);
    // There is no conversion from other types: a kBool result of 1 reads as 0 here.
    return m_result.m_type == _vmTaskArg::kInt ? (int)m_result.m_num : 0;
}

bool ClsTask::GetResultString(XString &out)
{
    out.clear();
    if (!isValidTask())
        return false;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetResultString");
    logVelmoraVersion(m_log);
    // The type tag is what makes the cast below valid, so it must be tested before m_ptr is used.
    if (m_result.m_type != _vmTaskArg::kString || !m_result.m_ptr)
        return false;
    return out.copyFromX(*static_cast<XString *>(m_result.m_ptr));
}

bool ClsTask::GetResultBytes(DataBuffer &out)
{
    out.clear();
    if (!isValidTask())
        return false;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetResultBytes");
    logVelmoraVersion(m_log);
    if (m_result.m_type != _vmTaskArg::kBytes)
        return false;
    // A kBytes result with a null pointer is a success with empty output, whereas GetResultString
    // fails on a null pointer.
    if (m_result.m_ptr)
        out.takeData(*static_cast<DataBuffer *>(m_result.m_ptr));
    return true;
}

bool ClsTask::CopyResultBytes(DataBuffer &out)
{
    out.clear();
    if (!isValidTask())
        return false;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "CopyResultBytes");
    logVelmoraVersion(m_log);
    if (m_result.m_type != _vmTaskArg::kBytes)
        return false;
    DataBuffer *d = static_cast<DataBuffer *>(m_result.m_ptr);
    // A null or empty result skips the append and still succeeds.
    if (d && d->getSize() && !out.append(*d))
        return false;
    return true;
}

ClsBase *ClsTask::GetResultObject(unsigned clsId)
{
    if (!isValidTask())
        return nullptr;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetResultObject");
    logVelmoraVersion(m_log);
    if (m_result.m_type != _vmTaskArg::kObject || !m_result.m_ptr)
        return nullptr;
    ClsBase *o = static_cast<_clsBaseHolder *>(m_result.m_ptr)->getClsBasePtr();
    // The class must match the one asked for, so that the receiver does not use the pointer as
    // another type. No reference is added; refResultObject does that.
    if (!o || !o->checkObjectValidity() || (unsigned)o->get_ClsObjType() != clsId)
        return nullptr;
    return o;
}

ClsBase *ClsTask::GetCallerObject(unsigned clsId)
{
    if (!isValidTask())
        return nullptr;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetCallerObject");
    logVelmoraVersion(m_log);
    ClsBase *o = m_caller;
    if (!o || !o->checkObjectValidity() || (unsigned)o->get_ClsObjType() != clsId)
        return nullptr;
    return o;
}

ClsBase *ClsTask::refResultObject(int clsId)
{
    // A negative identifier is refused before the cast, where -1 would become 4294967295.
    if (!isValidTask() || clsId < 0)
        return nullptr;
    // Held across the lookup and the added reference, so the result cannot be replaced between
    // them by code that takes this lock. Whoever receives a non-null pointer owns one reference
    // and must release it.
    CritSecExitor cs(this);
    ClsBase *o = GetResultObject((unsigned)clsId);
    if (o)
        o->incRefCount();
    return o;
}

ClsBase *ClsTask::refCallerObject(int clsId)
{
    if (!isValidTask() || clsId < 0)
        return nullptr;
    CritSecExitor cs(this);
    // As in refResultObject, the reference is added under the lock and belongs to the receiver.
    ClsBase *o = GetCallerObject((unsigned)clsId);
    if (o)
        o->incRefCount();
    return o;
}

// =============================================================================================
// Progress log

bool ClsTask::get_KeepProgressLog()
{
    return isValidTask() && m_progress.getKeepProgressLog();
}

void ClsTask::put_KeepProgressLog(bool b)
{
    if (isValidTask())
        m_progress.setKeepProgressLog(b);
}

int ClsTask::get_ProgressLogSize()
{
    return isValidTask() ? m_progress.getNumPiEvents() : 0;
}

bool ClsTask::ProgressInfoName(int index, XString &out)
{
    out.clear();
    if (!isValidTask()) {
        // Here the call fails with text in the output, while a failed lookup of the index below
        // leaves it empty.
        setInvalidText(out);
        return false;
    }
    StringBuffer sb;
    bool ok = m_progress.getPiEventName(index, sb);
    if (ok)
        out.setFromSbUtf8(sb);
    return ok;
}

bool ClsTask::ProgressInfoValue(int index, XString &out)
{
    out.clear();
    if (!isValidTask()) {
        setInvalidText(out);
        return false;
    }
    StringBuffer sb;
    bool ok = m_progress.getPiEventValue(index, sb);
    if (ok)
        out.setFromSbUtf8(sb);
    return ok;
}

void ClsTask::RemoveProgressInfo(int index)
{
    if (isValidTask())
        m_progress.removePiEvent(index);
}

void ClsTask::ClearProgressLog()
{
    if (isValidTask())
        m_progress.clearPiEvents();
}

} // namespace velmora
