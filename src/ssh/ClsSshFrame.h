// The frame of one ClsSsh method that talks to the server: the object's lock, a log context
// named after the method (the full prologue: log cleared, LastJsonData released, the
// standard lines), the progress monitor from the caller's event sink with HeartbeatMs and
// PercentDoneScale, and the socket parameters over it. When a transport exists its server
// version is logged as "SshVersion". Internal to the ClsSsh files.
#pragma once

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshTransport.h"

namespace velmora {

struct ClsSshFrame {
    ClsSshFrame(ClsSsh &s, const char *name, ProgressEvent *ev, long long total = 0)
        : cs(&s), ctx(s, name),
          pmp(ev, (unsigned int)s.m_heartbeatMs.load(), (unsigned int)s.m_percentDoneScale.load(), total),
          sp(pmp.getPm()), log(s.m_log)
    {
        if (s.m_transport)
            log.LogDataSb("SshVersion", s.m_transport->m_serverVersion);
    }
    CritSecExitor cs;
    LogContextExitor ctx;
    ProgressMonitorPtr pmp;
    SocketParams sp;
    LogBase &log;
};

// The frame without progress: lock and log context only.
struct ClsSshLocalFrame {
    ClsSshLocalFrame(ClsSsh &s, const char *name) : cs(&s), ctx(s, name), log(s.m_log) {}
    CritSecExitor cs;
    LogContextExitor ctx;
    LogBase &log;
};

} // namespace velmora
