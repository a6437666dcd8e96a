// The API frame's services to the foundation (declared in foundation/FrameServices.h).
#include "foundation/FrameServices.h"

#include <atomic>

#include "api/ClsTask.h"
#include "api/ThreadPool.h"
#include "api/VmSettings.h"

namespace velmora {

bool FrameServices::verboseSsl() { return VmSettings::m_verboseSsl; }
bool FrameServices::verboseMime() { return VmSettings::m_verboseMime; }
bool FrameServices::verboseMimeFields() { return VmSettings::m_verboseMimeFields; }

bool FrameServices::threadPoolFinalizing()
{
    // The relaxed load gives the flag's current value and orders no other memory access, so a
    // caller must not infer from it that other shared data is visible.
    return _vmThreadPool::m_threadPoolFinalizing.load(std::memory_order_relaxed);
}

// A null task answers false without a call.
bool FrameServices::isValidTask(ClsTask *task) { return task && task->isValidTask(); }

} // namespace velmora
