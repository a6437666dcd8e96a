// The process-wide facilities of higher subsystems that VmSettings::cleanupMemory frees. The
// API frame stands below them, so each facility enrolls its clean-up function here when it is
// first built, in its fixed place of the shutdown order; cleanupMemory runs the enrolled
// steps in that order. A facility that was never built has nothing to free and is not
// enrolled, which is what its own clean-up would do (nothing).
#pragma once

namespace velmora {

class ProcessCleanup {
public:
    // The steps in the order cleanupMemory frees them.
    enum Step {
        kCacheFileTable = 0,
        kDnsCache,
        kTrustedRoots,
        kSysTrustedRoots,
        kJsonTemplates,
        kCertSources,
        kNumSteps
    };

    // Enrolls fn as step; enrolling a step again replaces its function.
    static void enroll(Step step, void (*fn)());
    // Runs the enrolled function of step, if any.
    static void run(Step step);
};

} // namespace velmora
