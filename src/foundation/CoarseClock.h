// A cheap monotonic millisecond count for the memory caches' timers (how long a kept chunk or
// a freed block has been idle): the coarse clock where there is one, read without a system
// call. Wraps after 49 days; callers compare differences.
#pragma once

#include <time.h>

#include <cstdint>

namespace velmora {

inline uint32_t coarseNowMs()
{
    struct timespec ts;
#if defined(CLOCK_MONOTONIC_COARSE)
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

} // namespace velmora
