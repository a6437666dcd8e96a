#include "api/VmTask.h"

#include <new>
#include <type_traits>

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
// VmTaskT: the members of the three families. The char handle checks that its task is valid
// before every call but the plain getters and setters; the wide and UTF-16 handles forward
// every call to the task, which answers for itself.

namespace {

template <class Base>
constexpr bool kChecksTask = std::is_same<Base, VmMultiByteBase>::value;

} // namespace

template <class Base>
VmTaskT<Base>::VmTaskT()
{
    if (ClsTask *t = ClsTask::createNewCls())
        this->adoptImpl(t, t);
}

template <class Base>
VmTaskT<Base>::VmTaskT(NoTask)
{}

template <class Base>
VmTaskT<Base>::VmTaskT(const VmTaskT &) : Base()
{}

template <class Base>
VmTaskT<Base>::~VmTaskT()
{}

template <class Base>
void VmTaskT<Base>::inject(void *task)
{
    if (!task || !velmora::handlecall::handleUsable(*this))
        return;
    ClsTask *t = asTask(task);
    this->adoptImpl(t, t);
}

template <class Base>
ClsTask *VmTaskT<Base>::getTask() const
{
    return velmora::handlecall::handleUsable(*this) ? asTask(this->m_impl) : nullptr;
}

template <class Base>
ClsTask *VmTaskT<Base>::anyTask() const
{
    return getTask();
}

template <class Base>
ClsTask *VmTaskT<Base>::validTask() const
{
    ClsTask *t = getTask();
    if (kChecksTask<Base> && t && !t->isValidTask())
        return nullptr;
    return t;
}

template <class Base>
ClsBase *VmTaskT<Base>::refTaskCaller(VmTaskT &task, int clsId)
{
    ClsTask *t = task.validTask();
    return t ? t->refCallerObject(clsId) : nullptr;
}

template <class Base>
ClsBase *VmTaskT<Base>::refTaskResult(VmTaskT &task, int clsId)
{
    ClsTask *t = task.validTask();
    return t ? t->refResultObject(clsId) : nullptr;
}

template <class Base>
bool VmTaskT<Base>::get_Finished() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_Finished); }
template <class Base>
bool VmTaskT<Base>::get_Inert() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_Inert); }
template <class Base>
bool VmTaskT<Base>::get_Live() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_Live); }
template <class Base>
int VmTaskT<Base>::get_PercentDone() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_PercentDone); }
template <class Base>
int VmTaskT<Base>::get_StatusInt() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_StatusInt); }
template <class Base>
int VmTaskT<Base>::get_TaskId() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_TaskId); }
template <class Base>
bool VmTaskT<Base>::get_TaskSuccess() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_TaskSuccess); }
template <class Base>
int VmTaskT<Base>::get_ProgressLogSize() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_ProgressLogSize); }
template <class Base>
bool VmTaskT<Base>::get_KeepProgressLog() { return velmora::forwardJudged(*this, anyTask()).read(false, &ClsTask::get_KeepProgressLog); }
template <class Base>
void VmTaskT<Base>::put_KeepProgressLog(bool b) { velmora::forwardJudged(*this, anyTask()).apply(&ClsTask::put_KeepProgressLog, b); }
template <class Base>
int VmTaskT<Base>::get_HeartbeatMs() { return velmora::forwardJudged(*this, anyTask()).read(0, &ClsTask::get_HeartbeatMs); }
template <class Base>
void VmTaskT<Base>::put_HeartbeatMs(int ms) { velmora::forwardJudged(*this, anyTask()).apply(&ClsTask::put_HeartbeatMs, ms); }

template <class Base>
void VmTaskT<Base>::get_Status(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_Status, out); }
template <class Base>
void VmTaskT<Base>::get_ResultType(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_ResultType, out); }
template <class Base>
void VmTaskT<Base>::get_ResultErrorText(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_ResultErrorText, out); }
template <class Base>
void VmTaskT<Base>::get_UserData(VmString &out) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::get_UserData, out); }

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::status() { return velmora::ringProperty(*this, this->nextResultString(), &VmTaskT::get_Status); }

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::resultType() { return velmora::ringProperty(*this, this->nextResultString(), &VmTaskT::get_ResultType); }

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::resultErrorText() { return velmora::ringProperty(*this, this->nextResultString(), &VmTaskT::get_ResultErrorText); }

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::userData() { return velmora::ringProperty(*this, this->nextResultString(), &VmTaskT::get_UserData); }

template <class Base>
void VmTaskT<Base>::put_UserData(Text text) { velmora::forwardJudged(*this, validTask()).apply(&ClsTask::put_UserData, text); }

template <class Base>
bool VmTaskT<Base>::Cancel() { return velmora::forwardJudged(*this, validTask()).read(false, &ClsTask::Cancel); }
template <class Base>
bool VmTaskT<Base>::GetResultBool() { return velmora::forwardJudged(*this, validTask()).read(false, &ClsTask::GetResultBool); }
template <class Base>
int VmTaskT<Base>::GetResultInt() { return velmora::forwardJudged(*this, validTask()).read(-1, &ClsTask::GetResultInt); }
template <class Base>
void VmTaskT<Base>::ClearProgressLog() { velmora::forwardJudged(*this, validTask()).action(&ClsTask::ClearProgressLog); }
template <class Base>
void VmTaskT<Base>::RemoveProgressInfo(int index) { velmora::forwardJudged(*this, validTask()).action(&ClsTask::RemoveProgressInfo, index); }
template <class Base>
void VmTaskT<Base>::SleepMs(int ms) { velmora::forwardJudged(*this, validTask()).action(&ClsTask::SleepMs, ms); }

template <class Base>
bool VmTaskT<Base>::Run() { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::Run); }
template <class Base>
bool VmTaskT<Base>::RunSynchronously() { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::RunSynchronously); }
template <class Base>
bool VmTaskT<Base>::Wait(int maxWaitMs) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::Wait, maxWaitMs); }
template <class Base>
bool VmTaskT<Base>::GetResultString(VmString &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::GetResultString, out); }
template <class Base>
bool VmTaskT<Base>::GetResultBytes(VmByteData &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::GetResultBytes, out); }
template <class Base>
bool VmTaskT<Base>::CopyResultBytes(VmByteData &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::CopyResultBytes, out); }
template <class Base>
bool VmTaskT<Base>::ProgressInfoName(int index, VmString &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::ProgressInfoName, index, out); }
template <class Base>
bool VmTaskT<Base>::ProgressInfoValue(int index, VmString &out) { return velmora::forwardJudged(*this, validTask()).status(&ClsTask::ProgressInfoValue, index, out); }

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::getResultString()
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmTaskT::GetResultString);
}

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::resultString() { return getResultString(); }

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::progressInfoName(int index)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmTaskT::ProgressInfoName, index);
}

template <class Base>
typename VmTaskT<Base>::Text VmTaskT<Base>::progressInfoValue(int index)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmTaskT::ProgressInfoValue, index);
}

template class VmTaskT<VmMultiByteBase>;
template class VmTaskT<VmWideCharBase>;
template class VmTaskT<VmUtf16Base>;

VmTask *VmTask::createNew() { return new (std::nothrow) VmTask(); }
VmTaskW *VmTaskW::createNew() { return new (std::nothrow) VmTaskW(); }
VmTaskU *VmTaskU::createNew() { return new (std::nothrow) VmTaskU(); }
