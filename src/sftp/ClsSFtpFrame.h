// The frame of one ClsSFtp method that talks to the server: the object's lock, a log context
// named after the method (log cleared, LastJsonData released), the progress monitor from the
// caller's event sink with HeartbeatMs and PercentDoneScale, the socket parameters over it,
// and the "SshVersion" and "SftpVersion" lines. Internal to the ClsSFtp files.
#pragma once

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtp.h"
#include "ssh/SshTransport.h"

namespace velmora {

struct ClsSFtpFrame {
    ClsSFtpFrame(ClsSFtp &s, const char *name, ProgressEvent *ev)
        : cs(&s), ctx(s, name),
          pmp(ev, (unsigned int)s.m_heartbeatMs.load(), (unsigned int)s.m_percentDoneScale.load(), 0),
          sp(pmp.getPm()), log(s.m_log)
    {
        if (s.m_transport)
            log.LogDataSb("SshVersion", s.m_transport->m_serverVersion);
        log.LogDataUint32("SftpVersion", s.m_protocolVersion);
    }
    CritSecExitor cs;
    LogContextExitor ctx;
    ProgressMonitorPtr pmp;
    SocketParams sp;
    LogBase &log;
};

} // namespace velmora
