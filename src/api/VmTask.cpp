#include "api/VmTask.h"

#include <new>

#include "api/ClsTask.h"
#include "api/HandleCall.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

using velmora::ClsBase;
using velmora::ClsTask;

namespace {

ClsTask *asTask(void *impl) { return static_cast<ClsTask *>(impl); }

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

bool VmTask::get_Finished() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_Finished); }
bool VmTask::get_Inert() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_Inert); }
bool VmTask::get_Live() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_Live); }
int VmTask::get_PercentDone() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_PercentDone); }
int VmTask::get_StatusInt() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_StatusInt); }
int VmTask::get_TaskId() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_TaskId); }
bool VmTask::get_TaskSuccess() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_TaskSuccess); }
int VmTask::get_ProgressLogSize() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_ProgressLogSize); }
bool VmTask::get_KeepProgressLog() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_KeepProgressLog); }
void VmTask::put_KeepProgressLog(bool b) { velmora::forwardJudged(*this, anyTask()).apply(&ClsTask::put_KeepProgressLog, b); }
int VmTask::get_HeartbeatMs() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_HeartbeatMs); }
void VmTask::put_HeartbeatMs(int ms) { velmora::forwardJudged(*this, anyTask()).apply(&ClsTask::put_HeartbeatMs, ms); }

void VmTask::get_Status(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_Status, out); }
void VmTask::get_ResultType(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_ResultType, out); }
void VmTask::get_ResultErrorText(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_ResultErrorText, out); }
void VmTask::get_UserData(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_UserData, out); }

const char *VmTask::status() { return velmora::ringProperty(*this, nextResultString(), &VmTask::get_Status); }

const char *VmTask::resultType() { return velmora::ringProperty(*this, nextResultString(), &VmTask::get_ResultType); }

const char *VmTask::resultErrorText() { return velmora::ringProperty(*this, nextResultString(), &VmTask::get_ResultErrorText); }

const char *VmTask::userData() { return velmora::ringProperty(*this, nextResultString(), &VmTask::get_UserData); }

void VmTask::put_UserData(const char *text) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::put_UserData, text); }

bool VmTask::Cancel() { return velmora::forwardJudged(*this, validTask()).read(false, &ClsTask::Cancel); }
bool VmTask::GetResultBool() { return velmora::forwardJudged(*this, validTask()).read(false, &ClsTask::GetResultBool); }
int VmTask::GetResultInt() { return velmora::forwardJudged(*this, validTask()).read(-1, &ClsTask::GetResultInt); }
void VmTask::ClearProgressLog() { velmora::forwardJudged(*this, validTask()).action(&ClsTask::ClearProgressLog); }
void VmTask::RemoveProgressInfo(int index) { velmora::forwardJudged(*this, validTask()).action(&ClsTask::RemoveProgressInfo, index); }
void VmTask::SleepMs(int ms) { velmora::forwardJudged(*this, validTask()).action(&ClsTask::SleepMs, ms); }

bool VmTask::Run() { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::Run); }
bool VmTask::RunSynchronously() { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::RunSynchronously); }
bool VmTask::Wait(int maxWaitMs) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::Wait, maxWaitMs); }
bool VmTask::GetResultString(VmString &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::GetResultString, out); }
bool VmTask::GetResultBytes(VmByteData &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::GetResultBytes, out); }
bool VmTask::CopyResultBytes(VmByteData &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::CopyResultBytes, out); }
bool VmTask::ProgressInfoName(int index, VmString &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::ProgressInfoName, index, out); }
bool VmTask::ProgressInfoValue(int index, VmString &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::ProgressInfoValue, index, out); }

const char *VmTask::getResultString()
{
    return velmora::ringMethod(*this, nextResultString(), &VmTask::GetResultString);
}

const char *VmTask::resultString() { return getResultString(); }

const char *VmTask::progressInfoName(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmTask::ProgressInfoName, index);
}

const char *VmTask::progressInfoValue(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmTask::ProgressInfoValue, index);
}

// =============================================================================================
// VmTaskW and VmTaskU: the same calls, forwarded without the handle's validity check. The
// two classes differ only in their text type, so their bodies are generated from one list.

#define VM_TASK_FORWARDERS(Cls, Base, Ch)                                                                  \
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
    bool Cls::get_Finished() { return velmora::forwardJudged(*this, getTask()).read(false, &ClsTask::get_Finished); } \
    bool Cls::get_Inert() { return velmora::forwardJudged(*this, getTask()).read(false, &ClsTask::get_Inert); } \
    bool Cls::get_Live() { return velmora::forwardJudged(*this, getTask()).read(false, &ClsTask::get_Live); } \
    int Cls::get_PercentDone() { return velmora::forwardJudged(*this, getTask()).read(0, &ClsTask::get_PercentDone); } \
    int Cls::get_StatusInt() { return velmora::forwardJudged(*this, getTask()).read(0, &ClsTask::get_StatusInt); } \
    int Cls::get_TaskId() { return velmora::forwardJudged(*this, getTask()).read(0, &ClsTask::get_TaskId); } \
    bool Cls::get_TaskSuccess() { return velmora::forwardJudged(*this, getTask()).read(false, &ClsTask::get_TaskSuccess); } \
    int Cls::get_ProgressLogSize() { return velmora::forwardJudged(*this, getTask()).read(0, &ClsTask::get_ProgressLogSize); } \
    bool Cls::get_KeepProgressLog() { return velmora::forwardJudged(*this, getTask()).read(false, &ClsTask::get_KeepProgressLog); } \
    void Cls::put_KeepProgressLog(bool b) { velmora::forwardJudged(*this, getTask()).apply(&ClsTask::put_KeepProgressLog, b); } \
    int Cls::get_HeartbeatMs() { return velmora::forwardJudged(*this, getTask()).read(0, &ClsTask::get_HeartbeatMs); } \
    void Cls::put_HeartbeatMs(int ms) { velmora::forwardJudged(*this, getTask()).apply(&ClsTask::put_HeartbeatMs, ms); } \
    void Cls::get_Status(VmString &out) { velmora::forwardJudged(*this, getTask()).apply(&ClsTask::get_Status, out); } \
    void Cls::get_ResultType(VmString &out) { velmora::forwardJudged(*this, getTask()).apply(&ClsTask::get_ResultType, out); } \
    void Cls::get_ResultErrorText(VmString &out) { velmora::forwardJudged(*this, getTask()).apply(&ClsTask::get_ResultErrorText, out); } \
    void Cls::get_UserData(VmString &out) { velmora::forwardJudged(*this, getTask()).apply(&ClsTask::get_UserData, out); } \
    const Ch *Cls::status() { return velmora::ringProperty(*this, nextResultString(), &Cls::get_Status); } \
    const Ch *Cls::resultType() { return velmora::ringProperty(*this, nextResultString(), &Cls::get_ResultType); } \
    const Ch *Cls::resultErrorText() { return velmora::ringProperty(*this, nextResultString(), &Cls::get_ResultErrorText); } \
    const Ch *Cls::userData() { return velmora::ringProperty(*this, nextResultString(), &Cls::get_UserData); } \
    void Cls::put_UserData(const Ch *text) { velmora::forwardJudged(*this, getTask()).apply(&ClsTask::put_UserData, text); } \
    bool Cls::Cancel() { return velmora::forwardJudged(*this, getTask()).read(false, &ClsTask::Cancel); } \
    bool Cls::GetResultBool() { return velmora::forwardJudged(*this, getTask()).read(false, &ClsTask::GetResultBool); } \
    int Cls::GetResultInt() { return velmora::forwardJudged(*this, getTask()).read(-1, &ClsTask::GetResultInt); } \
    void Cls::ClearProgressLog() { velmora::forwardJudged(*this, getTask()).action(&ClsTask::ClearProgressLog); }                                          \
    void Cls::RemoveProgressInfo(int index) { velmora::forwardJudged(*this, getTask()).action(&ClsTask::RemoveProgressInfo, index); }                      \
    void Cls::SleepMs(int ms) { velmora::forwardJudged(*this, getTask()).action(&ClsTask::SleepMs, ms); }                                                  \
    bool Cls::Run() { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::Run); }                                       \
    bool Cls::RunSynchronously() { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::RunSynchronously); }             \
    bool Cls::Wait(int maxWaitMs) { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::Wait, maxWaitMs); }                               \
    bool Cls::GetResultString(VmString &out) { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::GetResultString, out); }                      \
    bool Cls::GetResultBytes(VmByteData &out) { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::GetResultBytes, out); }               \
    bool Cls::CopyResultBytes(VmByteData &out) { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::CopyResultBytes, out); }               \
    bool Cls::ProgressInfoName(int index, VmString &out) { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::ProgressInfoName, index, out); } \
    bool Cls::ProgressInfoValue(int index, VmString &out) { return velmora::forwardJudged(*this, getTask()).status(&ClsTask::ProgressInfoValue, index, out); } \
    const Ch *Cls::getResultString() { return velmora::ringMethod(*this, nextResultString(), &Cls::GetResultString); } \
    const Ch *Cls::resultString() { return getResultString(); }                                            \
    const Ch *Cls::progressInfoName(int index) { return velmora::ringMethod(*this, nextResultString(), &Cls::ProgressInfoName, index); } \
    const Ch *Cls::progressInfoValue(int index) { return velmora::ringMethod(*this, nextResultString(), &Cls::ProgressInfoValue, index); }
VM_TASK_FORWARDERS(VmTaskW, VmWideCharBase, wchar_t)
VM_TASK_FORWARDERS(VmTaskU, VmUtf16Base, char16_t)
#undef VM_TASK_FORWARDERS
