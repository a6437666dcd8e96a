// VelmoraSocket: the library's one raw TCP endpoint, a non-blocking POSIX socket with the
// state around it: creation and options, binding, connecting by name or address over IPv4 or
// IPv6 within a time limit (VelmoraSocket.cpp), the waits (VelmoraSocketWait.cpp), sending,
// receiving and closing (VelmoraSocketIo.cpp), and listening, accepting and Wake-on-LAN
// (VelmoraSocketListen.cpp).
//
// Threads: one thread connects and sets options; one thread may send while another receives;
// a second concurrent send or receive, or any send or receive during a close, is refused.
// The busy flags are atomics for that reason.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/PerformanceMon.h"
#include "foundation/StringBuffer.h"
#include "net/BandwidthThrottle.h"

#include <atomic>

struct addrinfo;

namespace velmora {

class LogBase;
class ProgressMonitor;
class SocketParams;
class VelmoraFdSet;
class XString;
class _clsTcp;
class _vmOutput;

// Pacing of large sends (off unless the application switches it on).
class _vmSockBulkSendBehavior {
public:
    _vmSockBulkSendBehavior();
    virtual ~_vmSockBulkSendBehavior() {}
    // True when the host contains one of the storage and API service domains that need a slow start.
    static bool domainNeedsSlowStart(const char *host);

    bool m_enabled;
    long long m_bytesSent;
    unsigned int m_startTick;
    BandwidthThrottle m_throttle;
    unsigned int m_rateTick;
    unsigned int m_wouldBlockCount;
    bool m_slowStart;
};

class VelmoraSocket {
public:
    static const unsigned int kValidMarker = 0x4901FB2A;
    static const unsigned int kPollOnce = 0xBEDA3570;
    static const unsigned int kNoLimitRead = 201600000;
    static const unsigned int kNoLimitWrite = 21600000;

    VelmoraSocket();
    VelmoraSocket(int handle, int family);
    virtual ~VelmoraSocket();

    // ---------------- Identity ----------------
    int GetObjectId() const { return m_objectId; }
    void SetObjectId(int id) { m_objectId = id; }
    int getSocketHandle() const { return m_handle; }
    long long getSocketHandle64() const { return m_handle; }
    bool isInvalidSocket() const { return m_handle < 0; }
    bool isListening() const { return m_listening; }
    bool isConnected() const { return m_connected; }
    bool finSent() const { return m_finSent; }
    // Set for a connection accepted by a listener (kept by TakeSocket), cleared by a connect.
    bool isAcceptedConnection() const { return m_accepted; }
    // An accepted connection on which this side still takes the TLS client's part (the
    // data connection of active-mode FTP, RFC 4217 section 7).
    void setTlsClientRole() { m_accepted = false; }
    int addressFamily() const { return m_family; }
    void getRemoteAddressText(StringBuffer &out) const { out.append(m_remoteAddr); }
    long long memoryUsage() const;
    bool assertSocketExists(LogBase &log);
    static bool checkStartupWSA();
    // A process-wide count of changes of socket handles (created, closed, taken over, sockets
    // destroyed) and of the layers above them (Socket2 and TlsEndpoint bump it when their
    // transport changes, the socket object when its connection changes). A socket set that keeps
    // its members' handles in an array of its own trusts the array while the count stays put.
    static unsigned int handleEpoch() { return s_handleEpoch.load(std::memory_order_acquire); }
    static void noteHandleChange() { s_handleEpoch.fetch_add(1, std::memory_order_acq_rel); }

    // ---------------- Options ----------------
    void put_sockSndBufSize(unsigned int n, LogBase &log);
    void put_sockRcvBufSize(unsigned int n, LogBase &log);
    void checkSetSndBufSize(LogBase &log);
    void checkSetRcvBufSize(LogBase &log);
    void checkSetBufSizes(LogBase &log);
    void setSoSndBuf(unsigned int n, LogBase &log);
    void setSoRcvBuf(unsigned int n, LogBase &log);
    unsigned int sndBufSize() const { return m_sndBufSize; }
    unsigned int rcvBufSize() const { return m_rcvBufSize; }
    void setNoDelay(bool on, LogBase &log);
    // Holds partial segments back while on (TCP_CORK) so that several small writes leave as
    // one; turning it off sends what is held. Nothing on a socket that is not TCP.
    void setCork(bool on);
    // Acknowledges what arrives next at once instead of after the delayed-ACK timer (TCP_QUICKACK,
    // which the kernel drops again by itself once this side sends soon after receiving). For a
    // peer with Nagle's algorithm on that sends two small writes in a row: the second waits for
    // the ACK of the first. Nothing on a socket that is not TCP.
    void setQuickAck();
    bool SetKeepAlive(bool on, LogBase &log);
    // Exclusive address use has no POSIX counterpart (a bound port is already exclusive
    // without SO_REUSEPORT): accepted and ignored.
    bool SetExclusiveAddr(bool on, LogBase &log);
    void put_SoReuseAddr(bool on);
    void setNonBlocking();
    void logSocketOptions(LogBase &log);

    // ---------------- Creation, binding, connecting ----------------
    bool createSocket_ipv4(_clsTcp &tcp, LogBase &log, bool bind);
    bool createSocket_ipv6(_clsTcp &tcp, LogBase &log, bool bind);
    bool createSocket_ipv6_or_ipv4(_clsTcp &tcp, const struct addrinfo *ai, LogBase &log, bool bind);
    bool bind_ipv4(unsigned short port, const char *address, bool &addressInUse, LogBase &log);
    bool bind_ipv6(unsigned short port, const char *address, bool &addressInUse, LogBase &log);
    bool bindToPort2(bool ipv6, unsigned short port, const char *address, LogBase &log);
    bool bindSysCall2(const void *address, unsigned int length, bool &addressInUse, LogBase &log);

    bool connectSocket(StringBuffer &host, int port, _clsTcp &tcp, SocketParams &params, LogBase &log);
    bool connectSocket2_ipv4(StringBuffer &host, int port, _clsTcp &tcp, SocketParams &params, LogBase &log);
    bool connectSocket2_ipv6(StringBuffer &host, int port, _clsTcp &tcp, bool useDnsCache, int hintsKind,
                             bool &cacheHit, SocketParams &params, LogBase &log);
    bool connectSocketInner(_clsTcp &tcp, const void *address, unsigned int length, SocketParams &params, LogBase &log);
    // "localhost" without asking DNS: both loopbacks, ::1 first when tcp prefers IPv6 and
    // 127.0.0.1 first otherwise; the second is tried when the first fails other than by a
    // time-out or an abort.
    bool connectLocalhost(int port, _clsTcp &tcp, SocketParams &params, LogBase &log);
    // ConnectFailReason of a socket that could not be created: 9 when the process or the system
    // has no descriptor left, 5 (internal error) otherwise.
    unsigned int createFailReason() const;
    static bool normalizeConnectHostname(StringBuffer &host, SocketParams &params, LogBase &log);
    static const struct addrinfo *findIpAddrInfo(const struct addrinfo *list, int family, LogBase &log);

    // ---------------- Name resolution ----------------
    // getaddrinfo for a UTF-8 host and a decimal port; list gets the result.
    static bool getAddressInfo(const char *host, int port, const struct addrinfo *hints, LogBase &log,
                               struct addrinfo **list);
    // IPv4 lookup for callers: a dotted address or localhost is its own answer.
    bool dnsLookup(StringBuffer &host, unsigned int timeoutMs, SocketParams &params, LogBase &log, XString &address);
    static bool domainLookup_ipv4(StringBuffer &host, unsigned int timeoutMs, LogBase &log, ProgressMonitor *pm,
                                  StringBuffer &address, unsigned int &ipv4, bool &aborted, bool &timedOut);
    static bool GetLocalHostName(StringBuffer &name, LogBase &log);
    static bool GetFirstIpAddress(const char *name, StringBuffer &address);
    static bool GetMyIp(StringBuffer &address, LogBase &log);
    static bool VmGetOfficialHostname(const char *name, StringBuffer &official);
    static void canonicalize(const char *url, StringBuffer &out);
    static void canonicalize2(const char *url, StringBuffer &out);
    static void logAddrInfoList(const struct addrinfo *list, LogBase &log);
    static void logAddrInfoHints(const struct addrinfo *hints, LogBase &log);

    // ---------------- Addresses ----------------
    bool GetPeerName(StringBuffer &address, int &port);
    bool GetSockName2(StringBuffer &address, int &port, LogBase &log);
    bool vm_getsockname_ipv4(StringBuffer &address, int &port, LogBase &log);
    bool vm_getsockname_ipv6(StringBuffer &address, int &port, LogBase &log);
    static bool isDottedIpAddress(const char *text);
    static bool isNonRoutableAddress(const char *text);
    static bool inet_pton4(const char *text, unsigned char out[4]);
    static bool inet_pton6(const char *text, unsigned char out[16]);
    static void inet_ntop4(const unsigned char in[4], StringBuffer &out);
    static void inet_ntop6(const unsigned char in[16], StringBuffer &out);
    static bool vm_inet_ntop(int family, const void *address, StringBuffer &out);
    // IPv6 first, then IPv4; family gets 10 (AF_INET6) or 2; false when neither parses.
    static bool vmInetPton(const char *text, unsigned char out[16], int &family);

    // ---------------- Errors ----------------
    void reportSocketError2(int code, SocketParams *params, LogBase &log);
    int reportSocketError(SocketParams *params, LogBase &log);
    static int getLastSockErr();
    void logSocketError(LogBase &log);
    static bool recvWouldBlock(int code);
    static void logConnectFailReason(unsigned int reason, LogBase &log);

    // ---------------- Waits ----------------
    bool waitReadableMsHB(unsigned int timeoutMs, SocketParams &params, LogBase &log);
    // The receive's wait: while more than kBatchMinToCome bytes of a body of known length are
    // still to come (params.m_bodyBytesToCome), it first waits at most kBatchCapMs for
    // kBatchBytes to have arrived (SO_RCVLOWAT), then the normal way for the rest of timeoutMs.
    // The low-water mark is 1 again before it returns, whatever the outcome.
    bool waitReadableBatch(unsigned int timeoutMs, SocketParams &params, LogBase &log);
    static const unsigned int kBatchBytes = 65536;
    static const unsigned int kBatchMinToCome = 98304;
    static const unsigned int kBatchCapMs = 25;
    bool waitWriteableMsHB(unsigned int timeoutMs, bool pollOnly, bool forConnect, SocketParams &params, LogBase &log);
    bool pollDataAvailable(SocketParams &params, LogBase &log);
    bool addToFdSet(VelmoraFdSet &set, int objectId);
    bool isFdSet(VelmoraFdSet &set);

    // ---------------- Sending ----------------
    bool sockSend(const unsigned char *data, unsigned int count, unsigned int chunkSize, bool capChunks, bool pollOnly,
                  unsigned int idleMs, unsigned int &sent, LogBase &log, SocketParams &params);
    bool tcpSendBytes(DataBuffer &data, unsigned int chunkSize, bool capChunks, bool pollOnly, unsigned int idleMs,
                      unsigned int &sent, LogBase &log, SocketParams &params);
    bool tcpSendString(StringBuffer &text, unsigned int chunkSize, bool pollOnly, unsigned int idleMs, LogBase &log,
                       SocketParams &params);

    // ---------------- Receiving ----------------
    bool sockRecv_nb(unsigned char *buffer, unsigned int &count, bool pollOnly, unsigned int idleMs,
                     SocketParams &params, LogBase &log);
    bool sockRecvN_nb(unsigned char *buffer, unsigned int &count, bool pollOnly, unsigned int idleMs,
                      SocketParams &params, LogBase &log);
    bool sockRecvN_buf(unsigned char *buffer, unsigned int count, unsigned int idleMs, SocketParams &params,
                       LogBase &log, unsigned int &received);
    bool ReadNToOutput(unsigned int count, _vmOutput &output, unsigned int idleMs, SocketParams &params,
                       LogBase &log);
    bool ReadNToOutput64(long long count, _vmOutput &output, unsigned int idleMs, SocketParams &params, LogBase &log);
    void sockReceiveToOutput(_vmOutput &output, long long maxTotal, unsigned int chunkSize, bool meter,
                             bool &outputFailed, unsigned int &bytesPerSec, long long &received, unsigned int idleMs,
                             SocketParams &params, LogBase &log);
    bool ReadToDoubleCRLF(DataBuffer &buffer, unsigned int idleMs, LogBase &log, SocketParams &params);
    bool ReadToNextCRLF(DataBuffer &buffer, unsigned int idleMs, LogBase &log, SocketParams &params);
    bool ReadUntilByte(DataBuffer &buffer, unsigned char byte, unsigned int idleMs, LogBase &log, SocketParams &params);

    // ---------------- Closing ----------------
    bool sendFinOnly(LogBase &log);
    bool terminateConnection(bool immediate, unsigned int maxWaitMs, ProgressMonitor *pm, LogBase &log);
    bool receiveAfterFin(unsigned int maxWaitMs, ProgressMonitor *pm, LogBase &log);
    bool passiveClose(LogBase &log);
    // The close after a TLS close_notify went out: half-closes, discards what the peer has
    // already sent (unread bytes would turn the close into a reset) and closes without
    // waiting for the peer's FIN.
    bool closeWithoutWaiting(LogBase &log);
    void ensureSocketClosed();
    bool sockIsConnected(LogBase &log);
    bool TakeSocket(VelmoraSocket &other);

    // ---------------- Meters and limits ----------------
    void resetPerformanceMon(bool receive, LogBase &log);
    void beginPerformanceChunk(bool receive, LogBase &log);
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log);
    void forcePerfUpdate(bool receive, ProgressMonitor *pm, LogBase &log);
    void setMaxRecvBandwidth(int bytesPerSec) { m_recvThrottle.setMaxBytesPerSec(bytesPerSec); }
    void setMaxSendBandwidth(int bytesPerSec) { m_sendThrottle.setMaxBytesPerSec(bytesPerSec); }
    void setBulkSendBehavior(bool enable, bool slowStart);
    void enablePerf(bool on) { m_perfOn = on; }
    // The current rate of the receive or send meter, in bytes per second.
    long long bytesPerSec(bool receive) const { return (receive ? m_recvMeter : m_sendMeter).lastRate(); }

    // ---------------- Listening, accepting, Wake-on-LAN ----------------
    bool createForListening(_clsTcp &tcp, LogBase &log);
    bool listenOnPort(_clsTcp &tcp, int &port, int backlog, SocketParams &params, LogBase &log);
    bool NewSocketAndListen(_clsTcp &tcp, LogBase &log);
    bool NewSocketAndListenAtPort(_clsTcp &tcp, int port, LogBase &log);
    bool NewSocketAndListenAtPortRange(_clsTcp &tcp, int first, int last, int backlog, int &port, LogBase &log);
    bool acceptNextConnection(VelmoraSocket &into, bool flag, unsigned int timeoutMs, SocketParams &params,
                              LogBase &log);
    void initializeAcceptedConnection(int handle, bool flag, bool ipv6, LogBase &log);
    static bool SendWakeOnLan(const char *macHex, int port, const char *broadcastAddress, const char *passwordHex,
                              LogBase &log);

    // A connect that preferred IPv6 has once succeeded only by falling back to IPv4.
    static std::atomic<bool> m_discoveredOnlyIpv4;

private:
    // Closes the handle (no shutdown) and clears the connection flags.
    void closeHandle();
    bool createSocketOfFamily(int family, _clsTcp &tcp, LogBase &log, bool bind, const char *ctxName);
    bool bindClientAddress(_clsTcp &tcp, int family, const char *logName, LogBase &log);
    // Byte-at-a-time reader: mode 0 up to an empty line, 1 up to CR LF (or an LF that starts
    // a line), 2 up to byte.
    bool readBytesUntil(DataBuffer &buffer, int mode, unsigned char byte, unsigned int idleMs, LogBase &log,
                        SocketParams &params);
    bool getSockNameAs(const char *ctxName, const char *failText, StringBuffer &address, int &port, LogBase &log);
    // Binds the listening socket to port on the settings' local address and listens with a
    // backlog of 1; on failure the handle is closed.
    bool bindAndListenOne(_clsTcp &tcp, int port, const char *bindFailText, LogBase &log);

    _vmSockBulkSendBehavior m_bulk;
    std::atomic<unsigned int> m_validMarker;
    std::atomic<bool> m_sending;
    std::atomic<bool> m_receiving;
    std::atomic<bool> m_closing;
    unsigned int m_sndBufSize;
    unsigned int m_rcvBufSize;
    PerformanceMon m_recvMeter;
    PerformanceMon m_sendMeter;
    BandwidthThrottle m_sendThrottle;
    BandwidthThrottle m_recvThrottle;
    bool m_connected;
    bool m_listening;
    bool m_finSent;
    int m_handle;
    static std::atomic<unsigned int> s_handleEpoch;
    int m_family;
    int m_objectId;
    DataBuffer m_recvChunk;
    StringBuffer m_remoteAddr;
    bool m_boundIpv6;
    bool m_perfOn;
    bool m_accepted;
    // errno of the last socket() that failed (EMFILE, ENFILE: no descriptor left), 0 after one
    // that succeeded; connects turn it into their fail reason.
    int m_createErrno = 0;

    VelmoraSocket(const VelmoraSocket &) = delete;
    VelmoraSocket &operator=(const VelmoraSocket &) = delete;
};

} // namespace velmora
