// SChannelVelmora: the TLS kind of the layered connection (Socket2). Every Socket2 holds one
// and routes through it while the connection is TLS. The channel owns the byte pipe under the
// TLS records (a TlsEndpoint: a raw socket, or a Socket2 that runs through an SSH channel) and
// one protocol engine (TlsProtocol), and offers the socket layer:
//   - four ways to start TLS: implicit TLS on a new TCP connection (connectImplicitSsl), TLS on
//     an open plain connection (convertToTls, STARTTLS and the proxy paths), TLS inside an SSH
//     channel (establishChannelThroughSsh) and the server-side accept (scAcceptConnection);
//   - the data path (scSendBytes, scReceiveBytes, scReceiveToOutput), renegotiation, and the
//     way back to plain TCP (takeBackRawSocket, after close_notify);
//   - the orderly shutdown (shutdownChannel) and the close (scCloseSocket);
//   - the facts of the last handshake: the server's leaf certificate, whether it was verified,
//     the session for resumption;
//   - the options and meters of the socket underneath, so that Socket2 can treat a TLS
//     connection like a plain one.
//
// A channel is reused connection after connection: every start first closes the previous
// connection and clears the engine.
//
// Closing: once this side has sent close_notify the connection has nothing more to say, so the
// close half-closes the socket, discards what the peer already sent and closes without waiting
// for the peer's FIN (only bytes still unread could make the close a reset, and those are read
// first). Without a close_notify sent, the close drains for up to 300 ms as a plain close does.
//
// The server role (InitializeServer, scAcceptConnection, convertToTls on an accepted socket)
// runs the engine's server handshake (TlsServer.h).
//
// Settings: a handshake reads the caller's settings (and writes back the negotiated version
// and suite), but the engine keeps, for a renegotiation the server asks for later, a copy that
// the channel owns: the caller's settings object is often the very object that holds this
// connection, and a reference from the engine to it would keep both alive for ever.
//
// Locking: the channel has no lock of its own; the engine's lock serialises handshakes, sends
// and receives, and the endpoint's use count keeps the socket alive under pass-through calls.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class BandwidthThrottle;
class Certificate;
class DataBuffer;
class LogBase;
class PerformanceMon;
class ProgressMonitor;
class SharedCertChain;
class Socket2;
class SshTransport;
class SocketParams;
class SystemCerts;
class TlsEndpoint;
class TlsProtocol;
class TlsSessionInfo;
class TlsTrustSource;
class VelmoraFdSet;
class VelmoraSocket;
class VelmoraX509;
class _clsTcp;
class _clsTls;
class _vmOutput;

class SChannelVelmora : public VelmoraObject {
public:
    SChannelVelmora();
    ~SChannelVelmora() override;

    // ---- Starting TLS (client) ----
    bool connectImplicitSsl(StringBuffer const &host, int port, _clsTls &settings, unsigned int idleMs,
                            SocketParams &params, LogBase &log);
    // Takes over sock's open connection (its handle moves into the channel) and runs the client
    // handshake, or the server handshake when sock was accepted by a listener.
    bool convertToTls(StringBuffer const &host, _clsTls &settings, VelmoraSocket &sock, unsigned int idleMs,
                      SocketParams &params, LogBase &log);
    // Runs the client handshake over inner (a connection of kind SSH channel), which the
    // endpoint holds with one added reference.
    bool establishChannelThroughSsh(StringBuffer const &host, _clsTls &settings, Socket2 *inner, unsigned int idleMs,
                                    SocketParams &params, LogBase &log);
    // The plain TCP connect of the endpoint's own raw socket.
    bool pmConnect(StringBuffer const &host, int port, _clsTcp &settings, SocketParams &params, LogBase &log);

    // ---- Server role ----
    // Keeps a reference to the server chain (its first certificate has the private key) and
    // closes the channel's connection.
    bool InitializeServer(SharedCertChain *chain, LogBase &log);
    // Accepts one connection from listener into this channel and runs the server handshake
    // with listenerChannel's chain, acceptable CA names and trust source.
    bool scAcceptConnection(_clsTls &settings, VelmoraSocket &listener, SChannelVelmora &listenerChannel,
                            unsigned int idleMs, SocketParams &params, LogBase &log);
    SharedCertChain *getServerChain() const { return m_serverChain; }
    SharedCertChain *getServerCertChain_doNotDelete() const { return m_serverChain; }
    // The first certificate of the server chain (no reference added), or null.
    Certificate *getMySslServerCert(LogBase &log);
    int getServerCertKeyType() const;
    void setServerCertKeyType(int keyType);
    // Binds and listens on the channel's raw socket ("No socket connection." without one).
    bool listenOnPort(_clsTcp &settings, int &port, int backlog, SocketParams &params, LogBase &log);
    // Acceptable CA names (trimmed, empty ones ignored): a non-empty list makes the server ask
    // for client certificates, verified up to a trusted CA of that list.
    void addAcceptedCA(const char *dn);
    int getNumAcceptedCAs();
    bool getAcceptedCA(int index, StringBuffer &out);
    // The client certificates of the last server handshake (owned by the engine).
    int get_NumReceivedClientCerts();
    VelmoraX509 *getReceivedClientCert(int index, LogBase &log);
    // Ends the connection and clears the engine, keeping the acceptable CA names.
    void closeSocketKeepAcceptableCaDNs(LogBase &log);

    // ---- Data ----
    bool scSendBytes(const unsigned char *data, unsigned int count, unsigned int idleMs, unsigned int &sent,
                     LogBase &log, SocketParams &params);
    // Appends what arrives; renegotiated tells whether the peer renegotiated meanwhile, and
    // closeNotify whether its close_notify has been received.
    bool scReceiveBytes(DataBuffer &out, unsigned int idleMs, bool returnAfterRenegotiation, bool &renegotiated,
                        SocketParams &params, LogBase &log, bool &closeNotify);
    // Streams application data to out until maxBytes (0: no limit) have been written in this
    // call, the peer's close_notify, a failure or an abort.
    void scReceiveToOutput(_vmOutput &out, long long maxBytes, unsigned int idleMs, PerformanceMon *meter,
                           bool &outputFailed, unsigned int &bytesPerSec, long long &total, SocketParams &params,
                           LogBase &log);
    bool pollDataAvailable(SocketParams &params, LogBase &log);
    bool waitForDataHB(unsigned int waitMs, SocketParams &params, LogBase &log);

    // ---- Closing ----
    bool sendCloseNotify(unsigned int idleMs, SocketParams &params, LogBase &log);
    // Waits up to idleMs for the peer's close_notify; application data arriving meanwhile is
    // kept for the next receive.
    // bounded: idleMs limits the whole wait (TlsProtocol::readCloseNotify).
    bool readCloseNotify(unsigned int idleMs, SocketParams &params, LogBase &log, bool bounded = false);
    bool shutdownChannel(bool forceClose, bool sendCloseNotify, unsigned int waitMs, LogBase &log,
                         ProgressMonitor *pm);
    void scCloseSocket(LogBase &log, bool drain);
    // Back to plain TCP: moves the channel's raw socket into dst (dst's own connection is
    // ended first), hands out application data the engine still holds into leftover, and
    // clears the TLS state. False when the channel has no raw socket.
    bool takeBackRawSocket(VelmoraSocket &dst, DataBuffer &leftover, LogBase &log);
    // True once this side sent its close_notify on the current connection.
    bool closeNotifySent() const { return m_closeNotifySent; }

    // ---- TLS state ----
    bool getSslSessionInfo(TlsSessionInfo &info);
    bool getRemoteServerCertVerified() const { return m_serverCertVerified; }
    // The leaf certificate the server presented in the last client handshake (no reference
    // added), or null. With repo, every certificate the server sent is added to it.
    Certificate *getRemoteServerCerts(SystemCerts *repo, LogBase *log);
    bool isRenegotiateInProgress();
    bool tlsRenegotiate(_clsTls &settings, unsigned int idleMs, LogBase &log, SocketParams &params);
    bool checkObjectValidity();
    // The trust source the server certificate is checked with (not owned; null: the
    // trusted-root lists and the system store).
    void setTrustSource(TlsTrustSource *trust);
    TlsTrustSource *getTrustSource() const { return m_trust; }
    // "TLS 1.2", ... of the last handshake ("NONE" before one).
    const char *negotiatedVersion();
    bool sessionWasReused();

    // ---- SSH tunnel ----
    bool isSsh();
    Socket2 *takeSshTunnel();
    void takeSshTunnel(Socket2 *tunnel);
    int getSshChannelNum();
    // The SSH transport of the tunnel under the channel (no reference added), or null.
    SshTransport *getEndpointSshTunnel();
    void setSshChannelNum(int n);

    // ---- Pass-through to the socket underneath ----
    void setSoRcvBuf(unsigned int n, LogBase &log);
    void setSoSndBuf(unsigned int n, LogBase &log);
    void put_schanSndBufSize(unsigned int n);
    void put_schanRcvBufSize(unsigned int n);
    void setBulkSendBehavior(bool enable, bool slowStart);
    void put_SoReuseAddr(bool on);
    bool addToFdSet(VelmoraFdSet &set, int objectId);
    bool isFdSet(VelmoraFdSet &set);
    void setNoDelay(bool on, LogBase &log);
    void logSocketOptions(LogBase &log);
    long long getSocketHandle64();
    void get_LastConnectedIpAddress(StringBuffer &out);
    void beginPerformanceChunk(bool receive, LogBase &log);
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log);
    void resetPerformanceMon(bool receive, LogBase &log);
    void forcePerfUpdate(bool receive, ProgressMonitor *pm, LogBase &log);
    bool SetKeepAlive(bool on, LogBase &log);
    bool scIsConnected(LogBase &log);
    bool isInvalidSocket();
    bool GetSockName2(StringBuffer &address, int &port, LogBase &log);
    bool GetPeerName(StringBuffer &address, int &port);
    VelmoraSocket *getUnderlyingVelmoraSocket2();
    bool assertSocketExists(LogBase &log);
    bool get_EnablePerf();
    void put_EnablePerf(bool on);
    void setMaxRecvBandwidth(int bytesPerSec);
    void setMaxSendBandwidth(int bytesPerSec);

    TlsEndpoint &endpoint() { return *m_endpoint; }
    TlsProtocol &protocol() { return *m_protocol; }

private:
    // Release the held certificate, clear the verified flag, close the previous connection and
    // clear the result flags.
    void commonStart(SocketParams &params, LogBase &log);
    // Holds the server's leaf and records whether its chain and name verified. The engine has
    // already refused a server the settings do not accept (pins, RequireSslCertVerify, the
    // requirement); failing here again is for a chain that a later setting change rejects.
    bool commonEnd(int which, _clsTls &settings, LogBase &log);
    void releaseServerCert();
    // After a handshake with settings: the engine's reference moves to the channel's copy.
    void keepSettingsCopy(_clsTls &settings);
    // Half-close, discard what is readable, close: the close after close_notify.
    void closeQuietly(LogBase &log);
    static void progress(SocketParams &params, const char *name, const char *value);

    SharedCertChain *m_serverChain;
    TlsEndpoint *m_endpoint;
    TlsProtocol *m_protocol;
    bool m_serverCertVerified;
    Certificate *m_serverCert;
    TlsTrustSource *m_trust;
    bool m_closeNotifySent;
    _clsTls *m_settingsCopy;

    SChannelVelmora(const SChannelVelmora &) = delete;
    SChannelVelmora &operator=(const SChannelVelmora &) = delete;
};

} // namespace velmora
