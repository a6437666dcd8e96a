// The frame of one method of an SSH or SFTP object that talks to the server: the object's
// lock, a log context named after the method (the full prologue: log cleared, LastJsonData
// released, the standard lines), the progress monitor from the caller's event sink with
// HeartbeatMs and PercentDoneScale, the socket parameters over it, and the object's own
// frame lines ("SshVersion" when a transport exists; the SFTP object adds "SftpVersion").
// Internal to the SSH and SFTP object files.
#pragma once

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "ssh/ClsSshSession.h"
#include "ssh/SshTransport.h"

namespace velmora {

struct SshSessionFrame {
    SshSessionFrame(ClsSshSession &s, const char *name, ProgressEvent *ev, long long total = 0)
        : cs(&s), ctx(s, name),
          pmp(ev, (unsigned int)s.m_heartbeatMs.load(), (unsigned int)s.m_percentDoneScale.load(), total),
          sp(pmp.getPm()), log(s.m_log)
    {
        s.logFrameLines(log);
    }
    CritSecExitor cs;
    LogContextExitor ctx;
    ProgressMonitorPtr pmp;
    SocketParams sp;
    LogBase &log;
};

} // namespace velmora
