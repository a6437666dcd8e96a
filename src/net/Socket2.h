// Socket2: the layered connection every network object holds. Kind 1 is plain TCP over the
// raw socket; kind 2 is TLS through the connection's own TLS channel (SChannelVelmora), which
// owns the network handle while the kind is TLS (the raw socket's handle moves into it, and
// back on convertFromTls); kind 3 is a direct-tcpip channel (RFC 4254 section 7.2) of an SSH
// connection, the tunnel, on which the connection holds one reference (Socket2Ssh.cpp). TLS
// inside an SSH channel is kind TLS whose channel runs over an inner Socket2 of kind 3 that
// holds the tunnel. Connecting goes directly, through SOCKS4 or SOCKS5, through an HTTP proxy
// with CONNECT (or to the HTTP proxy itself), or through the tunnel, then TLS when asked for.
//
// A tunnel is shared by reference count among the connections made by cloneForNewSshChannel;
// the last holder to let go sends the SSH disconnect. The peer closing a channel ends only that
// channel: the tunnel stays for the next connect; a lost SSH connection releases the tunnel.
//
// The TLS operations take their settings as the _clsTls the given _clsTcp is; plain _clsTcp
// settings get a TLS settings object of the connection's own with their TCP options copied.
//
// Received bytes that no reader has taken yet wait in the read-ahead buffer; every reader
// (read-until-match, the data-source reads, count reads of the holders) serves it first.
// One thread may send while another receives: sends hold the send lock, receives the receive
// lock (both re-entrant), and the read-ahead buffer has a lock of its own.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/DataBufferView.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "net/VelmoraSocket.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/ReadUntilMatch.h"

#include <atomic>

namespace velmora {

class LogBase;
class PerformanceMon;
class ProgressMonitor;
class SocketParams;
class XString;
class _clsTcp;
class _clsTls;
class Certificate;
class SChannelVelmora;
class SshReadParams;
class SshTransport;
class _vmPublicKey;
class SystemCerts;
class TlsSessionInfo;

// Work between the pieces of an upload; false stops it.
class _vmSendOnSocketCb {
public:
    virtual ~_vmSendOnSocketCb() {}
    virtual bool _sendOnSock_cb(SocketParams &params, LogBase &log);
};

class Socket2 : public RefCountedObject, public _vmOutput, public _vmDataSource, public ReadUntilMatchSrc {
public:
    static const unsigned int kMagic = 0xC64D29EB;
    static const int kKindTcp = 1;
    static const int kKindTls = 2;
    static const int kKindSsh = 3;
    static const unsigned int kNoChannel = 0xFFFFFFFF;

    static Socket2 *createNewSocket2(int tag);
    ~Socket2() override;

    static std::atomic<long long> m_numExistingObjects;

    // ---- Connecting and closing ----
    bool socket2Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings, unsigned int maxWaitMs,
                        SocketParams &params, LogBase &log);
    bool connect2(StringBuffer const &host, int port, bool tls, _clsTcp &settings, SocketParams &params, LogBase &log);
    bool socks4Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings, SocketParams &params,
                       LogBase &log);
    bool socks5Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings, SocketParams &params,
                       LogBase &log);
    bool convertToTls(StringBuffer const &host, _clsTcp &settings, unsigned int maxWaitMs, SocketParams &params,
                      LogBase &log);
    bool convertFromTls(unsigned int maxWaitMs, SocketParams &params, LogBase &log);
    void sockClose(bool forceClose, bool sendCloseNotify, unsigned int maxWaitMs, LogBase &log, ProgressMonitor *pm,
                   bool abrupt);
    void sockCloseNoLogging(bool forceClose, bool sendCloseNotify, unsigned int maxWaitMs, ProgressMonitor *pm);
    void forcefulClose2(LogBase &log);

    // ---- SSH tunnel and channels (Socket2Ssh.cpp) ----
    bool sshTunnel(XString &host, int port, _clsTcp &settings, LogBase &log, SocketParams &params);
    bool sshAuthenticatePw(XString &login, XString &password, LogBase &log, SocketParams &params);
    bool sshAuthenticatePk(XString &login, const char *keyAlg, _vmPublicKey &key, LogBase &log,
                           SocketParams &params);
    // Opens a direct-tcpip channel to host:port, first closing an open one.
    bool sshOpenChannel(XString &host, int port, unsigned int maxPacketSize, SshReadParams &rp,
                        SocketParams &params, LogBase &log);
    // The same two with the tunnel's default read timeouts (for callers without SSH read
    // parameters, such as a TLS channel's endpoint).
    bool sshOpenChannelDefault(XString &host, int port, SocketParams &params, LogBase &log);
    bool sshCloseChannelDefault(SocketParams &params, LogBase &log);
    // Closes the channel and keeps the tunnel (for TLS over SSH the tunnel comes back here).
    bool sshCloseChannel(SshReadParams &rp, SocketParams &params, LogBase &log);
    // Ends the tunnel: plain TCP without a tunnel afterwards. Always true.
    bool sshCloseTunnel(SocketParams &params, LogBase &log);
    // Releases the own tunnel, disconnecting it when this connection is its last holder.
    void ensureNoTcpSsh(SocketParams &params, LogBase &log);
    // The caller's reference on transport passes to the connection.
    void takeSshTunnel(SshTransport *transport, unsigned int channel);
    void dropSshTunnel();
    // The own tunnel with its reference, which passes to the caller (null without one).
    SshTransport *extractSshTunnel();
    // The tunnel (own, else under the TLS channel) without a new reference, or null.
    SshTransport *getSshTunnel();
    // The tunnel of conn (may be null) with one reference added for the caller, or null.
    static SshTransport *sharedSshTunnel(Socket2 *conn);
    // A new connection over the same tunnel, no channel yet, one reference for the caller.
    Socket2 *cloneForNewSshChannel(LogBase &log);
    unsigned int getSshChannelNum();
    void setSshChannelNum(unsigned int n);
    // Holds a tunnel, or is TLS over one.
    bool isSsh();
    // Holds a tunnel itself.
    bool isTcpSsh() const { return m_sshTunnel != nullptr; }
    // The known-hosts file and unknown-host rule the next sshTunnel gives its transport.
    void setSshHostKeyCheck(XString const &knownHostsPath, bool refuseUnknown);

    // ---- State ----
    bool isSock2Connected(bool checkChannel, LogBase &log);
    bool isTls() const { return m_kind == kKindTls; }
    int getKind() const { return m_kind; }
    bool viaProxy() const { return m_viaProxy; }
    void getLastHost(StringBuffer &out) const { out.append(m_lastHost); }
    int getObjectId() const { return m_objectId; }
    void SetObjectId(int id) { m_objectId = id; }
    // The raw socket under all layers (the TLS channel's while the kind is TLS).
    VelmoraSocket *getUnderlyingVelmoraSocket2();
    void logConnectionType(LogBase &log);
    bool GetPeerName(StringBuffer &address, int &port);
    bool GetSockName2(StringBuffer &address, int &port, LogBase &log);
    void put_IdleTimeoutMs(unsigned int ms) { m_idleTimeoutMs = ms; }
    unsigned int get_IdleTimeoutMs() const { return m_idleTimeoutMs; }
    void setTcpNoDelay(bool on, LogBase &log);
    void setMaxSendBandwidth(int bytesPerSec);
    void setMaxRecvBandwidth(int bytesPerSec);
    long long getReceivedCount() const { return m_receivedCount; }
    void setReceivedCount(long long n) { m_receivedCount = n; }
    bool SetKeepAlive(bool on, LogBase &log);
    void setSoSndBuf(unsigned int n, LogBase &log);
    void setSoRcvBuf(unsigned int n, LogBase &log);
    void setBulkSendBehavior(bool enable, bool slowStart);
    void put_EnablePerf(bool on);
    void logSocketOptions(LogBase &log);
    void beginPerformanceChunk(bool receive, LogBase &log);
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log);

    // ---- TLS ----
    SChannelVelmora *getTlsChannel() { return m_tls; }
    bool tlsRenegotiate(_clsTcp &settings, unsigned int maxWaitMs, LogBase &log, SocketParams &params);
    // Waits until no renegotiation runs on another thread (before each TLS send).
    bool checkWaitForTlsRenegotiate(unsigned int maxWaitMs, SocketParams &params, LogBase &log);
    bool isTlsRenegotiateInProgress();
    bool getSslSessionInfo(TlsSessionInfo &info);
    // The server's leaf of the TLS connection (no reference added), or null; with repo every
    // certificate the server sent is added to it.
    Certificate *getRemoteServerCerts(SystemCerts *repo, LogBase *log);
    bool getRemoteServerCertVerified();

    // ---- Sending ----
    bool s2_SendBytes(DataBuffer const &data, unsigned int chunkSize, bool noWait, unsigned int maxWaitMs,
                      unsigned int &sent, LogBase &log, SocketParams &params);
    bool s2_SendBytes2(const unsigned char *data, unsigned int length, unsigned int chunkSize, bool noWait,
                       unsigned int maxWaitMs, unsigned int &sent, LogBase &log, SocketParams &params);
    bool s2_SendString(StringBuffer const &text, unsigned int chunkSize, unsigned int maxWaitMs, unsigned int &sent,
                       LogBase &log, SocketParams &params);
    bool s2_SendSmallString(StringBuffer const &text, unsigned int chunkSize, unsigned int maxWaitMs, LogBase &log,
                            SocketParams &params);
    bool s2_sendFewBytes(const unsigned char *data, unsigned int length, unsigned int maxWaitMs, LogBase &log,
                         SocketParams &params);
    bool s2_sendManyBytes(const unsigned char *data, unsigned int length, unsigned int chunkSize,
                          unsigned int maxWaitMs, LogBase &log, SocketParams &params);
    bool SendOnSocketFromSource(_vmDataSource &source, unsigned int chunkSize, unsigned int maxWaitMs, LogBase &log,
                                SocketParams &params, PerformanceMon *meter, bool progressTexts,
                                unsigned int &bytesPerSec, long long &totalSent, long long expectedTotal,
                                unsigned int &percentDone, DataBuffer *lastBytes, _vmSendOnSocketCb *cb);
    bool SendZlibOnSocketFromSource(_vmDataSource &source, unsigned int ignored, unsigned int maxWaitMs, LogBase &log,
                                    SocketParams &params, PerformanceMon *meter, unsigned int &ignored2,
                                    long long &ignored3);
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;

    // ---- Receiving ----
    bool receiveBytes2a(DataBuffer &out, unsigned int maxBytes, unsigned int maxWaitMs, SocketParams &params,
                        LogBase &log);
    bool receiveAtLeastNBytes(DataBuffer &out, unsigned int minSize, unsigned int maxPerRead, unsigned int maxWaitMs,
                              SocketParams &params, LogBase &log);
    void receiveToOutput(_vmOutput &out, unsigned int bufSize, unsigned int maxWaitMs, PerformanceMon *meter,
                         SocketParams &params, bool &outputFailed, unsigned int &bytesPerSec, long long &total,
                         LogBase &log);
    void receiveToOutput_N(_vmOutput &out, unsigned int bufSize, long long count, unsigned int maxWaitMs,
                           PerformanceMon *meter, SocketParams &params, bool &outputFailed,
                           unsigned int &bytesPerSec, long long &total, LogBase &log);
    bool receiveUntilMatchSb(StringBuffer &match, StringBuffer &out, unsigned int maxWaitMs, SocketParams &params,
                             LogBase &log);
    bool receiveUntilMatchDb(const char *match, const char *alt, DataBuffer &out, unsigned int maxWaitMs,
                             SocketParams &params, LogBase &log);
    bool waitForDataHB(unsigned int maxWaitMs, SocketParams &params, LogBase &log);
    bool pollDataAvailable(SocketParams &params, LogBase &log);

    // ---- Read-ahead buffer ----
    unsigned int getRumAlreadyBufferedSize() { return m_readAhead.getViewSize(); }
    // Lock-free forms for a select over many connections: whether this connection's read-ahead
    // buffer holds bytes, and how many connections of the process have such bytes.
    bool readAheadHasBytes() const { return m_readAhead.hasUnreadBytes(); }
    static int numReadAheadsHoldingBytes() { return s_readAheadsHoldingBytes.load(std::memory_order_acquire); }
    void clearRumBuffer();
    void takeRumBuffered(DataBuffer &out);
    void copyRumBuffered(DataBuffer &out);
    void addRumBuffered(const unsigned char *data, unsigned int n);

    // ---- Stream interfaces ----
    DataBufferView *rumGetBuffer() override { return &m_readAhead; }
    bool rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData, _vmIoParams &io,
                         LogBase &log) override;
    bool rumIsConnected(LogBase &log) override { return isSock2Connected(true, log); }
    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                     unsigned waitMs, LogBase &log) override;
    bool _readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned maxBytes, unsigned waitMs,
                       LogBase &log) override;
    bool _endOfStream() override;

    // ---- Listening and accepting ----
    bool bindAndListen(_clsTcp &settings, int &port, int backlog, SocketParams &params, LogBase &log);
    Socket2 *acceptNextConnectionHB(bool tlsServer, _clsTcp &settings, bool rawFlag, unsigned int maxWaitMs,
                                    SocketParams &params, LogBase &log);
    bool isListening() const { return m_listening; }
    // The next convertToTls of this accepted connection runs the client handshake.
    void setTlsClientRole() { m_sock.setTlsClientRole(); }

private:
    Socket2();
    bool connectThroughHttpProxy(StringBuffer const &host, int port, bool tls, _clsTcp &settings,
                                 SocketParams &params, LogBase &log);
    // The given settings as TLS settings (see the top of this file).
    _clsTls &tlsSettingsFor(_clsTcp &settings);
    // The TLS kind's receive: appends what arrives within the wait.
    bool tlsReceive(DataBuffer &out, unsigned int maxWaitMs, SocketParams &params, LogBase &log);
    // The tunnel through a proxy is up: the facts for the caller and TCP_NODELAY.
    void recordProxyUse(StringBuffer const &host, int port, SocketParams &params, LogBase &log);
    // The plain TCP send under the send lock, then the abort check with its message. With
    // capChunks each send() takes at most the raw socket's default chunk; without, the whole
    // chunkSize (a bulk sender's block goes to the kernel in one call).
    bool sendLocked(const unsigned char *data, unsigned int length, unsigned int chunkSize, bool noWait,
                    unsigned int maxWaitMs, unsigned int &sent, const char *abortText, LogBase &log,
                    SocketParams &params, bool capChunks = true);
    bool takeFromReadAhead(char *dst, unsigned int capacity, unsigned int &got);
    // The SSH channel's send and receive (own tunnel), under m_recvLock.
    bool sshSend(const unsigned char *data, unsigned int length, unsigned int chunkSize, bool noWait,
                 unsigned int maxWaitMs, unsigned int &sent, LogBase &log, SocketParams &params);
    bool sshReceive(DataBuffer &out, unsigned int maxWaitMs, SocketParams &params, LogBase &log);
    // Waits for channel data; what arrives goes to the read-ahead buffer.
    bool sshWaitForData(unsigned int maxWaitMs, SocketParams &params, LogBase &log);
    // TLS over SSH back to the tunnel: the inner connection's channel closed, its tunnel held
    // here again (kind SSH channel; plain TCP when none came back).
    void tunnelBackFromTls(SocketParams &params, LogBase &log);
    // Runs TLS over the open channel: an inner connection takes the tunnel and channel and the
    // TLS channel runs over it; a failed handshake brings the tunnel back.
    bool tlsOverChannel(StringBuffer const &host, _clsTcp &settings, unsigned int idleMs, SocketParams &params,
                        LogBase &log);
    // Closes the own channel quietly (connect2's step before a new channel).
    void closeChannelForReuse(LogBase &log);
    // The channel part of connect2: open a channel, TLS inside it when asked for.
    bool connectThroughSsh(StringBuffer const &host, int port, bool tls, _clsTcp &settings, SocketParams &params,
                           LogBase &log);

    unsigned int m_magic;
    VelmoraSocket m_sock;
    SChannelVelmora *m_tls;
    SshTransport *m_sshTunnel;
    unsigned int m_sshChannel;
    XString m_sshKnownHosts;
    bool m_sshRefuseUnknown;
    _clsTls *m_ownTlsSettings;
    int m_kind;
    unsigned int m_idleTimeoutMs;
    bool m_tcpNoDelay;
    bool m_listening;
    bool m_viaProxy;
    StringBuffer m_lastHost;
    int m_lastPort;
    int m_objectId;
    long long m_receivedCount;
    VelmoraCritSec m_sendLock;
    VelmoraCritSec m_recvLock;
    VelmoraCritSec m_readAheadLock;
    DataBufferView m_readAhead;
    static std::atomic<int> s_readAheadsHoldingBytes;
    DataBuffer m_sourceBuf;

    Socket2(const Socket2 &) = delete;
    Socket2 &operator=(const Socket2 &) = delete;
};

} // namespace velmora
