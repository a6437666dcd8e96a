// Plain I/O parameters and the default bodies of the stream endpoint interface.
#include "system/IoParams.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

namespace velmora {

bool _vmIoParams::iop_wasAborted(LogBase &log)
{
    if (m_pm)
        return m_pm->get_Aborted(log);
    // One AbortCurrent request stops one operation: reading it consumes it.
    return log.m_abortCurrent.exchange(false);
}

bool _vmStreamIo::sio_writeBytes(const unsigned char *, unsigned, unsigned, _vmIoParams &, LogBase &)
{
    return false;
}

bool _vmStreamIo::sio_receiveBytes(DataBuffer &, unsigned, unsigned, _vmIoParams &, LogBase &)
{
    return false;
}

} // namespace velmora
