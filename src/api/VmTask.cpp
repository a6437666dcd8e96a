#include "api/VmTask.h"

#include <new>

#include "api/ClsTask.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::ClsTask;
using velmora::XString;

namespace {

typedef void (ClsTask::*TaskTextGetter)(XString &);

ClsTask *asTask(void *impl) { return static_cast<ClsTask *>(impl); }

void textInto(ClsTask *t, TaskTextGetter g, VmString &out)
{
    XString *x = out.getImpl();
    if (t && x)
        (t->*g)(*x);
}

// The calls whose result becomes LastMethodSuccess.
bool resultCall(ClsTask *t, bool (ClsTask::*op)())
{
    if (!t)
        return false;
    t->put_LastMethodSuccess(false);
    bool ok = (t->*op)();
    t->put_LastMethodSuccess(ok);
    return ok;
}

bool waitCall(ClsTask *t, int ms)
{
    if (!t)
        return false;
    t->put_LastMethodSuccess(false);
    bool ok = t->Wait(ms);
    t->put_LastMethodSuccess(ok);
    return ok;
}

bool stringResult(ClsTask *t, VmString &out)
{
    XString *x = out.getImpl();
    if (!t || !x)
        return false;
    t->put_LastMethodSuccess(false);
    bool ok = t->GetResultString(*x);
    t->put_LastMethodSuccess(ok);
    return ok;
}

bool bytesResult(ClsTask *t, VmByteData &out, bool copy)
{
    velmora::DataBuffer *db = out.getImpl();
    if (!t || !db)
        return false;
    t->put_LastMethodSuccess(false);
    bool ok = copy ? t->CopyResultBytes(*db) : t->GetResultBytes(*db);
    t->put_LastMethodSuccess(ok);
    return ok;
}

bool progressInfo(ClsTask *t, int index, VmString &out, bool name)
{
    XString *x = out.getImpl();
    if (!t || !x)
        return false;
    t->put_LastMethodSuccess(false);
    bool ok = name ? t->ProgressInfoName(index, *x) : t->ProgressInfoValue(index, *x);
    t->put_LastMethodSuccess(ok);
    return ok;
}

void clearProgressLog(ClsTask *t)
{
    if (!t)
        return;
    t->put_LastMethodSuccess(true);
    t->ClearProgressLog();
}

void removeProgressInfo(ClsTask *t, int index)
{
    if (!t)
        return;
    t->put_LastMethodSuccess(true);
    t->RemoveProgressInfo(index);
}

void sleepMs(ClsTask *t, int ms)
{
    if (!t)
        return;
    t->put_LastMethodSuccess(true);
    t->SleepMs(ms);
}

} // namespace

// =============================================================================================
// VmTask

VmTask::VmTask()
{
    if (ClsTask *t = ClsTask::createNewCls())
        adoptImpl(t, t);
}

VmTask::VmTask(NoTask) {}
VmTask::VmTask(const VmTask &) : VmMultiByteBase() {}
VmTask::~VmTask() {}

VmTask *VmTask::createNew()
{
    return new (std::nothrow) VmTask();
}

void VmTask::inject(void *task)
{
    if (!task || !isValidHandle())
        return;
    ClsTask *t = asTask(task);
    adoptImpl(t, t);
}

ClsTask *VmTask::getTask() const
{
    return isValidHandle() ? asTask(m_impl) : nullptr;
}

ClsTask *VmTask::anyTask() const
{
    return getTask();
}

ClsTask *VmTask::validTask() const
{
    ClsTask *t = getTask();
    return (t && t->isValidTask()) ? t : nullptr;
}

ClsBase *VmTask::refTaskCaller(VmTask &task, int clsId)
{
    ClsTask *t = task.validTask();
    return t ? t->refCallerObject(clsId) : nullptr;
}

ClsBase *VmTask::refTaskResult(VmTask &task, int clsId)
{
    ClsTask *t = task.validTask();
    return t ? t->refResultObject(clsId) : nullptr;
}

bool VmTask::get_Finished() { ClsTask *t = anyTask(); return t && t->get_Finished(); }
bool VmTask::get_Inert() { ClsTask *t = anyTask(); return t && t->get_Inert(); }
bool VmTask::get_Live() { ClsTask *t = anyTask(); return t && t->get_Live(); }
int VmTask::get_PercentDone() { ClsTask *t = anyTask(); return t ? t->get_PercentDone() : 0; }
int VmTask::get_StatusInt() { ClsTask *t = anyTask(); return t ? t->get_StatusInt() : 0; }
int VmTask::get_TaskId() { ClsTask *t = anyTask(); return t ? t->get_TaskId() : 0; }
bool VmTask::get_TaskSuccess() { ClsTask *t = anyTask(); return t && t->get_TaskSuccess(); }
int VmTask::get_ProgressLogSize() { ClsTask *t = anyTask(); return t ? t->get_ProgressLogSize() : 0; }
bool VmTask::get_KeepProgressLog() { ClsTask *t = anyTask(); return t && t->get_KeepProgressLog(); }
void VmTask::put_KeepProgressLog(bool b) { if (ClsTask *t = anyTask()) t->put_KeepProgressLog(b); }
int VmTask::get_HeartbeatMs() { ClsTask *t = anyTask(); return t ? t->get_HeartbeatMs() : 0; }
void VmTask::put_HeartbeatMs(int ms) { if (ClsTask *t = anyTask()) t->put_HeartbeatMs(ms); }

void VmTask::get_Status(VmString &out) { textInto(validTask(), &ClsTask::get_Status, out); }
void VmTask::get_ResultType(VmString &out) { textInto(validTask(), &ClsTask::get_ResultType, out); }
void VmTask::get_ResultErrorText(VmString &out) { textInto(validTask(), &ClsTask::get_ResultErrorText, out); }
void VmTask::get_UserData(VmString &out) { textInto(validTask(), &ClsTask::get_UserData, out); }

const char *VmTask::status()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_Status(*s);
    return rtnMbString(s);
}

const char *VmTask::resultType()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_ResultType(*s);
    return rtnMbString(s);
}

const char *VmTask::resultErrorText()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_ResultErrorText(*s);
    return rtnMbString(s);
}

const char *VmTask::userData()
{
    VmString *s = nextResultString();
    if (!s)
        return nullptr;
    get_UserData(*s);
    return rtnMbString(s);
}

void VmTask::put_UserData(const char *text)
{
    ClsTask *t = validTask();
    if (!t)
        return;
    XString x;
    toXString(text, x);
    t->put_UserData(x);
}

bool VmTask::Cancel() { ClsTask *t = validTask(); return t && t->Cancel(); }
bool VmTask::GetResultBool() { ClsTask *t = validTask(); return t && t->GetResultBool(); }
int VmTask::GetResultInt() { ClsTask *t = validTask(); return t ? t->GetResultInt() : -1; }
void VmTask::ClearProgressLog() { clearProgressLog(validTask()); }
void VmTask::RemoveProgressInfo(int index) { removeProgressInfo(validTask(), index); }
void VmTask::SleepMs(int ms) { sleepMs(validTask(), ms); }

bool VmTask::Run() { return resultCall(validTask(), &ClsTask::Run); }
bool VmTask::RunSynchronously() { return resultCall(validTask(), &ClsTask::RunSynchronously); }
bool VmTask::Wait(int maxWaitMs) { return waitCall(validTask(), maxWaitMs); }
bool VmTask::GetResultString(VmString &out) { return stringResult(validTask(), out); }
bool VmTask::GetResultBytes(VmByteData &out) { return bytesResult(validTask(), out, false); }
bool VmTask::CopyResultBytes(VmByteData &out) { return bytesResult(validTask(), out, true); }
bool VmTask::ProgressInfoName(int index, VmString &out) { return progressInfo(validTask(), index, out, true); }
bool VmTask::ProgressInfoValue(int index, VmString &out) { return progressInfo(validTask(), index, out, false); }

const char *VmTask::getResultString()
{
    VmString *s = nextResultString();
    if (!s || !GetResultString(*s))
        return nullptr;
    return rtnMbString(s);
}

const char *VmTask::resultString() { return getResultString(); }

const char *VmTask::progressInfoName(int index)
{
    VmString *s = nextResultString();
    if (!s || !ProgressInfoName(index, *s))
        return nullptr;
    return rtnMbString(s);
}

const char *VmTask::progressInfoValue(int index)
{
    VmString *s = nextResultString();
    if (!s || !ProgressInfoValue(index, *s))
        return nullptr;
    return rtnMbString(s);
}

// =============================================================================================
// VmTaskW and VmTaskU: the same calls, forwarded without the handle's validity check. The
// two classes differ only in their text type, so their bodies are generated from one list.

#define VM_TASK_FORWARDERS(Cls, Base, Ch, rtn)                                                                  \
    Cls::Cls()                                                                                             \
    {                                                                                                      \
        if (ClsTask *t = ClsTask::createNewCls())                                                          \
            adoptImpl(t, t);                                                                               \
    }                                                                                                      \
    Cls::Cls(NoTask) {}                                                                                    \
    Cls::Cls(const Cls &) : Base() {}                                                                      \
    Cls::~Cls() {}                                                                                         \
    Cls *Cls::createNew() { return new (std::nothrow) Cls(); }                                             \
    void Cls::inject(void *task)                                                                           \
    {                                                                                                      \
        if (!task)                                                                                         \
            return;                                                                                        \
        ClsTask *t = asTask(task);                                                                         \
        adoptImpl(t, t);                                                                                   \
    }                                                                                                      \
    ClsTask *Cls::getTask() const { return asTask(m_impl); }                                               \
    bool Cls::get_Finished() { ClsTask *t = getTask(); return t && t->get_Finished(); }                    \
    bool Cls::get_Inert() { ClsTask *t = getTask(); return t && t->get_Inert(); }                          \
    bool Cls::get_Live() { ClsTask *t = getTask(); return t && t->get_Live(); }                            \
    int Cls::get_PercentDone() { ClsTask *t = getTask(); return t ? t->get_PercentDone() : 0; }            \
    int Cls::get_StatusInt() { ClsTask *t = getTask(); return t ? t->get_StatusInt() : 0; }                \
    int Cls::get_TaskId() { ClsTask *t = getTask(); return t ? t->get_TaskId() : 0; }                      \
    bool Cls::get_TaskSuccess() { ClsTask *t = getTask(); return t && t->get_TaskSuccess(); }              \
    int Cls::get_ProgressLogSize() { ClsTask *t = getTask(); return t ? t->get_ProgressLogSize() : 0; }    \
    bool Cls::get_KeepProgressLog() { ClsTask *t = getTask(); return t && t->get_KeepProgressLog(); }      \
    void Cls::put_KeepProgressLog(bool b) { if (ClsTask *t = getTask()) t->put_KeepProgressLog(b); }       \
    int Cls::get_HeartbeatMs() { ClsTask *t = getTask(); return t ? t->get_HeartbeatMs() : 0; }            \
    void Cls::put_HeartbeatMs(int ms) { if (ClsTask *t = getTask()) t->put_HeartbeatMs(ms); }              \
    void Cls::get_Status(VmString &out) { textInto(getTask(), &ClsTask::get_Status, out); }                \
    void Cls::get_ResultType(VmString &out) { textInto(getTask(), &ClsTask::get_ResultType, out); }        \
    void Cls::get_ResultErrorText(VmString &out) { textInto(getTask(), &ClsTask::get_ResultErrorText, out); } \
    void Cls::get_UserData(VmString &out) { textInto(getTask(), &ClsTask::get_UserData, out); }            \
    const Ch *Cls::status()                                                                                \
    {                                                                                                      \
        VmString *s = nextResultString();                                                                  \
        if (!s)                                                                                            \
            return nullptr;                                                                                \
        get_Status(*s);                                                                                    \
        return rtn(s);                                                                                     \
    }                                                                                                      \
    const Ch *Cls::resultType()                                                                            \
    {                                                                                                      \
        VmString *s = nextResultString();                                                                  \
        if (!s)                                                                                            \
            return nullptr;                                                                                \
        get_ResultType(*s);                                                                                \
        return rtn(s);                                                                                     \
    }                                                                                                      \
    const Ch *Cls::resultErrorText()                                                                       \
    {                                                                                                      \
        VmString *s = nextResultString();                                                                  \
        if (!s)                                                                                            \
            return nullptr;                                                                                \
        get_ResultErrorText(*s);                                                                           \
        return rtn(s);                                                                                     \
    }                                                                                                      \
    const Ch *Cls::userData()                                                                              \
    {                                                                                                      \
        VmString *s = nextResultString();                                                                  \
        if (!s)                                                                                            \
            return nullptr;                                                                                \
        get_UserData(*s);                                                                                  \
        return rtn(s);                                                                                     \
    }                                                                                                      \
    void Cls::put_UserData(const Ch *text)                                                                 \
    {                                                                                                      \
        ClsTask *t = getTask();                                                                            \
        if (!t)                                                                                            \
            return;                                                                                        \
        XString x;                                                                                         \
        toXString(text, x);                                                                                \
        t->put_UserData(x);                                                                                \
    }                                                                                                      \
    bool Cls::Cancel() { ClsTask *t = getTask(); return t && t->Cancel(); }                                \
    bool Cls::GetResultBool() { ClsTask *t = getTask(); return t && t->GetResultBool(); }                  \
    int Cls::GetResultInt() { ClsTask *t = getTask(); return t ? t->GetResultInt() : -1; }                 \
    void Cls::ClearProgressLog() { clearProgressLog(getTask()); }                                          \
    void Cls::RemoveProgressInfo(int index) { removeProgressInfo(getTask(), index); }                      \
    void Cls::SleepMs(int ms) { sleepMs(getTask(), ms); }                                                  \
    bool Cls::Run() { return resultCall(getTask(), &ClsTask::Run); }                                       \
    bool Cls::RunSynchronously() { return resultCall(getTask(), &ClsTask::RunSynchronously); }             \
    bool Cls::Wait(int maxWaitMs) { return waitCall(getTask(), maxWaitMs); }                               \
    bool Cls::GetResultString(VmString &out) { return stringResult(getTask(), out); }                      \
    bool Cls::GetResultBytes(VmByteData &out) { return bytesResult(getTask(), out, false); }               \
    bool Cls::CopyResultBytes(VmByteData &out) { return bytesResult(getTask(), out, true); }               \
    bool Cls::ProgressInfoName(int index, VmString &out) { return progressInfo(getTask(), index, out, true); } \
    bool Cls::ProgressInfoValue(int index, VmString &out) { return progressInfo(getTask(), index, out, false); } \
    const Ch *Cls::getResultString()                                                                       \
    {                                                                                                      \
        VmString *s = nextResultString();                                                                  \
        if (!s || !GetResultString(*s))                                                                    \
            return nullptr;                                                                                \
        return rtn(s);                                                                                     \
    }                                                                                                      \
    const Ch *Cls::resultString() { return getResultString(); }                                            \
    const Ch *Cls::progressInfoName(int index)                                                             \
    {                                                                                                      \
        VmString *s = nextResultString();                                                                  \
        if (!s || !ProgressInfoName(index, *s))                                                            \
            return nullptr;                                                                                \
        return rtn(s);                                                                                     \
    }                                                                                                      \
    const Ch *Cls::progressInfoValue(int index)                                                            \
    {                                                                                                      \
        VmString *s = nextResultString();                                                                  \
        if (!s || !ProgressInfoValue(index, *s))                                                           \
            return nullptr;                                                                                \
        return rtn(s);                                                                                     \
    }

VM_TASK_FORWARDERS(VmTaskW, VmWideCharBase, wchar_t, rtnWideString)
VM_TASK_FORWARDERS(VmTaskU, VmUtf16Base, char16_t, rtnUtf16)
#undef VM_TASK_FORWARDERS
