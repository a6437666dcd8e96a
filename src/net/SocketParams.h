// SocketParams: the per-call state of one network operation. A public method that touches the
// network builds one on its stack around its progress monitor and passes it down through the
// connection, proxy, TLS, SSH and raw-socket layers; each socket operation clears the result
// flags at its start (initFlags) and sets those that describe how it ended. The method reads
// them afterwards to choose its failure reasons. Never copied; used by one thread.
#pragma once

#include "foundation/StringBuffer.h"
#include "system/IoParams.h"

namespace velmora {

class LogBase;
class ProgressMonitor;
class TlsSessionInfo;
class SocketParams;

// Receiver for data that arrives while a raw-socket send waits (the HTTP connection is one).
class SocketDataReceiver {
public:
    virtual ~SocketDataReceiver() {}
    // The default takes the data and asks for nothing.
    virtual bool handleReceivedData(const unsigned char *data, unsigned int count, bool &abort,
                                    SocketParams &params, LogBase &log);
};

class SocketParams : public _vmIoParams {
public:
    explicit SocketParams(ProgressMonitor *pm);
    ~SocketParams() override;

    bool iop_endOfStream() override { return m_sshChannelEof; }
    bool iop_hasAnyError() override { return hasAnyError(); }
    bool iop_wasAborted(LogBase &log) override;
    bool iop_timedOut() override { return m_timedOut; }
    void iop_setDisconnected() override { m_closed = true; }
    void iop_setTimedOut() override { m_timedOut = true; }

    // Clears the result flags; the close-notify flag, the TLS resumption request, the proxy
    // facts, the response header, the layer kind and the receiver stay.
    void initFlags();
    bool hasAnyError() const;
    bool hasNonTimeoutError() const;
    bool hasOnlyTimeout() const;
    // True when the log holds a pending abort (left set), else the monitor's abort check.
    bool spAbortCheck(LogBase &log);
    bool isInThreadPoolBgTask() const;
    // One data line under name per set flag.
    void logSocketResults(const char *name, LogBase &log) const;
    // From now on, every socket wait of this call ends as a time-out at the latest ms
    // milliseconds later (monotonic clock), whatever limit the wait itself has: an operation
    // of many waits, such as a connect with its TLS handshake, is bounded as a whole.
    // endWaitBound lifts it; initFlags leaves it.
    void boundWaits(unsigned int ms);
    void endWaitBound() { m_waitBounded = false; }
    // A wait's limit cut to what is left of the bound (0 when it has passed); limit itself
    // when no bound is set.
    unsigned int boundedWaitMs(unsigned int limit) const;
    // What a wait does with its (non-zero) limit before it starts: cuts it to the bound;
    // false, with m_timedOut set, when the bound has passed.
    bool cutToWaitBound(unsigned int &limit);

    unsigned int m_connKind;
    SocketDataReceiver *m_dataReceiver;
    // 1: a raw-socket send passes data arriving meanwhile to m_dataReceiver.
    int m_receiveWhileSending;
    // Bytes of a body of known length still to come on this connection, set by the reader of
    // such a body around each receive (0 otherwise). A large value lets the socket's wait for
    // readable data sleep until a bigger batch has arrived; initFlags leaves it.
    unsigned long long m_bodyBytesToCome;
    bool m_timedOut;
    bool m_aborted;
    bool m_fatalError;
    bool m_closed;
    bool m_sendWouldBlock;
    bool m_sshChannelClosed;
    bool m_sshChannelEof;
    bool m_tlsCloseNotify;
    // The TCP connection under TLS ended without the peer's close_notify, or in the middle of
    // a record: a cut connection, not a clean end (RFC 8446 section 6.1, RFC 5246 7.2.1).
    bool m_tlsTruncated;
    bool m_resumeTlsSession;
    TlsSessionInfo *m_tlsSession;
    // 0 none, 1 reset by the peer, 2 aborted locally, 3 would block, 4 other.
    unsigned int m_socketError;
    unsigned int m_connectFailReason;
    bool m_connectFailed;
    // The time-out of the last operation has been told in the log (TimeoutReason), so that a
    // caller further up does not tell it a second time; initFlags clears it.
    bool m_timeoutLogged;
    StringBuffer m_proxyResponseHeader;
    bool m_usedProxy;
    StringBuffer m_proxyTargetHost;
    unsigned int m_proxyTargetPort;

private:
    bool m_waitBounded;
    unsigned long long m_waitStartMs;  // Psdk::monotonicMs at boundWaits
    unsigned int m_waitBoundMs;
};

} // namespace velmora
