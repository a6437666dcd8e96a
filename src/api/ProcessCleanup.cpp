// The enrolled clean-up steps of VmSettings::cleanupMemory (see ProcessCleanup.h).
#include "api/ProcessCleanup.h"

#include <atomic>

namespace velmora {

namespace {

// Zero-initialised: no constructor runs at start-up.
std::atomic<void (*)()> g_steps[ProcessCleanup::kNumSteps];

} // namespace

void ProcessCleanup::enroll(Step step, void (*fn)())
{
    if (step >= 0 && step < kNumSteps)
        g_steps[step].store(fn);
}

void ProcessCleanup::run(Step step)
{
    if (step < 0 || step >= kNumSteps)
        return;
    if (void (*fn)() = g_steps[step].load())
        fn();
}

} // namespace velmora
