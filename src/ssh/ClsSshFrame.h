// The frames of ClsSsh's methods: SshSessionFrame (lock, log context, progress monitor,
// socket parameters, "SshVersion") for the methods that talk to the server, and the frame
// without progress (lock and log context only). Internal to the ClsSsh files.
#pragma once

#include "ssh/ClsSsh.h"
#include "ssh/SshSessionFrame.h"

namespace velmora {

struct ClsSshFrame : SshSessionFrame {
    ClsSshFrame(ClsSsh &s, const char *name, ProgressEvent *ev, long long total = 0)
        : SshSessionFrame(s, name, ev, total)
    {
    }
};

// The frame without progress: lock and log context only.
struct ClsSshLocalFrame {
    ClsSshLocalFrame(ClsSsh &s, const char *name) : cs(&s), ctx(s, name), log(s.m_log) {}
    CritSecExitor cs;
    LogContextExitor ctx;
    LogBase &log;
};

} // namespace velmora
