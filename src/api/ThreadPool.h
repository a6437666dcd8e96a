// The process-wide thread pool that runs the Async methods' tasks.
//
// m_threadPoolFinalizing is raised for the duration of the pool's shutdown; every progress
// monitor of a pool task reads it in its abort checks, so running tasks stop promptly.
#pragma once

#include <atomic>

namespace velmora {

class _vmThreadPool {
public:
    static std::atomic<bool> m_threadPoolFinalizing;
};

} // namespace velmora
