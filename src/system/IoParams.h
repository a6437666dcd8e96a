// _vmIoParams: the per-call context of every read from a data source and every write to a
// data output. It carries the caller's progress monitor (not owned, may be null) and answers
// whether the operation was aborted, timed out or lost its peer.
//
// The plain parameters answer from the monitor alone: no end of stream, no error, no time-out;
// aborted = the monitor's get_Aborted, or, without a monitor, the owning object's AbortCurrent
// request stored in the log (consumed when read, so one request stops one operation). The
// socket layer derives its own parameters (SocketParams) that record the real results of
// network I/O and set the socket marker, which the socket's reads require.
//
// _vmStreamIo: the reference-counted endpoint interface through which the stream object reads
// and writes a device. The bodies here are the defaults an endpoint gets when it does not
// provide its own (a network connection provides none of them).
//
// Plain parameters live on the caller's stack for one call, used by one thread.
#pragma once

#include "foundation/RefCountedObject.h"

namespace velmora {

class DataBuffer;
class LogBase;
class ProgressMonitor;

class _vmIoParams {
public:
    _vmIoParams() : m_pm(nullptr), m_socketMarker(false) {}
    explicit _vmIoParams(ProgressMonitor *pm) : m_pm(pm), m_socketMarker(false) {}
    virtual ~_vmIoParams() {}

    // The peer has ended the data.
    virtual bool iop_endOfStream() { return false; }
    // Any error result is set.
    virtual bool iop_hasAnyError() { return false; }
    virtual bool iop_wasAborted(LogBase &log);
    virtual bool iop_timedOut() { return false; }
    // Records that the connection is gone / that a time-out happened.
    virtual void iop_setDisconnected() {}
    virtual void iop_setTimedOut() {}

    ProgressMonitor *getPm() const { return m_pm; }
    bool isSocketParams() const { return m_socketMarker; }

    ProgressMonitor *m_pm;
    bool m_socketMarker;

private:
    _vmIoParams(const _vmIoParams &) = delete;
    _vmIoParams &operator=(const _vmIoParams &) = delete;
};

class _vmStreamIo : public RefCountedObject {
public:
    _vmStreamIo() {}
    ~_vmStreamIo() override {}

    virtual bool sio_writeBytes(const unsigned char *data, unsigned n, unsigned waitMs, _vmIoParams &io,
                                LogBase &log);
    virtual bool sio_canWrite() { return true; }
    virtual bool sio_receiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, _vmIoParams &io,
                                  LogBase &log);
    virtual bool sio_canRead() { return true; }
    virtual bool sio_dataAvailable() { return false; }
    virtual bool sio_atEof() { return true; }
    virtual bool sio_isConnected() { return true; }
    // Size of the data the endpoint will deliver; -1 when it cannot tell.
    virtual long long sio_getSourceSize() { return -1; }
    virtual void sio_close(LogBase &log) { (void)log; }
};

} // namespace velmora
