#include "api/ThreadPool.h"

namespace velmora {

std::atomic<bool> _vmThreadPool::m_threadPoolFinalizing{false};

} // namespace velmora
