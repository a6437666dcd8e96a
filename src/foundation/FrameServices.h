// FrameServices: what the foundation's log and progress monitoring read from the API frame
// (subsystem 5), which stands above it: the process-wide log switches of VmSettings that every
// new log copies, the thread pool's finalising flag that makes a task's progress monitor
// abort, and the validity check of a task whose completion an event reports.
//
// Only declared here: they are defined in api/FrameServices.cpp and bound when the library is
// linked, which needs no start-up step. (The callback router, PevCallbackRouter, is declared in
// this layer and defined in the frame beside the callback classes it calls,
// api/PevCallbackRouter.cpp.)
#pragma once

namespace velmora {

class ClsTask;

class FrameServices {
public:
    // VmSettings::m_verboseSsl, m_verboseMime and m_verboseMimeFields.
    static bool verboseSsl();
    static bool verboseMime();
    static bool verboseMimeFields();
    // The thread pool is being finalised (VmSettings::cleanupMemory has begun).
    static bool threadPoolFinalizing();
    // task is not null and a valid task object.
    static bool isValidTask(ClsTask *task);
};

} // namespace velmora
