// TlsEndpoint: the byte pipe under a TLS connection. It carries either a raw socket
// (VelmoraSocket, owned) or a tunnel: a Socket2 holding one reference through which the bytes
// travel (the channel of an SSH connection when TLS runs inside SSH). The record layer gets one
// interface for both: exact-length timed reads, sends, polling, closing, and the options and
// meters of whichever transport is present.
//
// Bytes that arrive through the tunnel beyond what a read asked for wait in the leftover and
// are handed out first by the next read; only the connection's single reader uses it. Over a
// raw socket the leftover holds at most the header of the next TLS record, read together with
// the fragment of the one before (tlsRecvWithNextHeader); whoever takes the socket back for
// clear text takes the leftover with it (takeAllLeftover).
//
// Use counting: every operation that touches the transport counts one use for its duration
// and works on the transport it found when the use began. initializeEndpoint (a reset, also
// run by the destructor) waits until no use runs, checking every 20 ms for about 10 s. When a
// use is still running after that, the transport is detached but not deleted: it is retired,
// and the last use to end deletes it. A socket is therefore never deleted under a running
// read or send. The destructor waits as long as a use runs (the object itself is in use).
//
// With a tunnel, the SSH members reach the SSH connection under it: its transport, its channel
// number, opening and closing its channel and ending it.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class BandwidthThrottle;
class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTransport;
class VelmoraSocket;

class TlsEndpoint : public UseCountedObject {
public:
    // The idle-timeout value that means: poll once (read with a 5 ms wait).
    static const unsigned int kPollOnce = 0xBEDA3570;
    static const unsigned int kPollOnceWaitMs = 5;
    static const unsigned int kRecordHeaderLen = 5;

    TlsEndpoint();
    // The tunnel, with one added reference.
    explicit TlsEndpoint(Socket2 *tunnel);
    // The raw socket, owned.
    explicit TlsEndpoint(VelmoraSocket *sock);
    ~TlsEndpoint() override;

    // ---- Transport choice ----
    void initializeEndpoint();
    void setVelmoraSocket(VelmoraSocket *sock);
    void setSshTunnel(Socket2 *tunnel);
    // Detaches the tunnel; its reference passes to the caller. Null without one.
    Socket2 *takeSshTunnel();
    bool isInsideSshTunnel();
    // The SSH transport under the tunnel (no reference added), null without one; the tunnel's
    // channel number (0 without a tunnel); setting it changes the tunnel's.
    SshTransport *getSshTunnel();
    int getSshChannelNum();
    void setSshChannelNum(int n);
    // Opens a channel of the tunnel's SSH connection to host:port; without a tunnel:
    // "Cannot open SSH channel -- no SSH connection exists.".
    bool sshOpenChannel(StringBuffer const &host, int port, SocketParams &params, LogBase &log);
    // Closes the tunnel's channel and hands the tunnel (with its reference) to the caller;
    // without one: "No SSH tunnel connection exists." and null.
    Socket2 *sshCloseChannel(SocketParams &params, LogBase &log);
    // Ends the tunnel's SSH connection and releases it (always true).
    bool sshCloseTunnel(SocketParams &params, LogBase &log);

    // ---- Data ----
    // Appends exactly count bytes to buffer; received gets the number appended (also when the
    // read fails part-way, the bytes that arrived stay in the buffer).
    bool tlsRecvN(unsigned int count, DataBuffer &buffer, unsigned int idleMs, SocketParams &params, LogBase &log,
                  unsigned int &received);
    // As tlsRecvN for a record's fragment, and over a socket also up to the 5 header bytes of
    // the next record when they have already arrived (one receive per record instead of two
    // while records stream in); those wait in the leftover for the next tlsRecvN. received
    // counts only the fragment's bytes.
    bool tlsRecvWithNextHeader(unsigned int count, DataBuffer &buffer, unsigned int idleMs, SocketParams &params,
                               LogBase &log, unsigned int &received);
    // Moves the whole leftover to the end of out.
    void takeAllLeftover(DataBuffer &out);
    // Appends at least `least` and at most `most` bytes to buffer: over a socket each receive
    // takes what has arrived (up to most), over a tunnel exactly `least` bytes are read.
    // received gets the number appended (bytes that arrived stay also after a failure).
    bool tlsRecvSome(unsigned int least, unsigned int most, DataBuffer &buffer, unsigned int idleMs,
                     SocketParams &params, LogBase &log, unsigned int &received);
    // Reads up to inOutLen bytes into dst; inOutLen gets the count read.
    bool tlsRecvN_nb(unsigned char *dst, unsigned int &inOutLen, bool pollOnce, unsigned int idleMs,
                     SocketParams &params, LogBase &log);
    // Exact read through the tunnel, leftover first.
    bool ReadN_ssh(unsigned int count, DataBuffer &buffer, bool pollOnce, unsigned int idleMs, SocketParams &params,
                   LogBase &log);
    // One byte at a time up to and including a line feed.
    bool readToNextEndOfLine(DataBuffer &buffer, unsigned int idleMs, LogBase &log, SocketParams &params);
    bool tlsSendBytes(DataBuffer &data, unsigned int chunkSize, bool noWait, unsigned int idleMs,
                      unsigned int &sent, LogBase &log, SocketParams &params);
    bool tlsSendBytes2(const unsigned char *data, unsigned int count, unsigned int chunkSize, bool noWait,
                       unsigned int idleMs, unsigned int &sent, LogBase &log, SocketParams &params);
    bool pollDataAvailable(SocketParams &params, LogBase &log);
    bool waitForDataHB(unsigned int waitMs, SocketParams &params, LogBase &log);
    // Half-closes the raw socket's sending side; nothing for a tunnel. Always true.
    bool sendFinOnly(LogBase &log);
    void terminateEndpoint(unsigned int lingerMs, ProgressMonitor *pm, LogBase &log, bool drain);
    unsigned int leftoverSize();

    // ---- Pass-through queries and options ----
    bool GetSockName2(StringBuffer &address, int &port, LogBase &log);
    bool GetPeerName(StringBuffer &address, int &port);
    bool tlsIsConnected(LogBase &log);
    bool isInvalidSocket();
    bool SetKeepAlive(bool on, LogBase &log);
    void setNoDelay(bool on, LogBase &log);
    bool assertSocketExists(LogBase &log);
    bool get_EnablePerf();
    void put_EnablePerf(bool on);
    void setMaxRecvBandwidth(int bytesPerSec);
    void setMaxSendBandwidth(int bytesPerSec);

    // ---- Raw socket access ----
    // Counts a use and returns the raw socket: the own one, else the tunnel's underlying one,
    // else a new one that the endpoint owns from then on. Null (no use counted) only when the
    // creation fails. releaseSocketRef ends the use.
    VelmoraSocket *getSocketRef();
    void releaseSocketRef();
    // Counts a use only when a raw socket exists; null otherwise.
    VelmoraSocket *getMSockRef();
    // As getSocketRef without counting a use.
    VelmoraSocket *getUnderlyingVelmoraSocket2();

    // Number of detached transports waiting for the last running use to end.
    int numRetiredTransports();
    // How many 20 ms checks a reset makes before it retires a busy transport (501).
    void setResetWaitChecks(int n) { m_resetWaitChecks = n > 0 ? n : 1; }

private:
    // Moves up to `most` bytes of the leftover to the end of buffer; the count moved.
    unsigned int takeLeftover(unsigned int most, DataBuffer &buffer);
    // One counted use for a scope, with the transports found when it began.
    struct TransportUse {
        explicit TransportUse(TlsEndpoint &ep) : endpoint(ep) { ep.beginUse(sock, tunnel); }
        ~TransportUse() { endpoint.endUse(); }
        TlsEndpoint &endpoint;
        VelmoraSocket *sock;
        Socket2 *tunnel;
    };

    // Counts a use and reports the transports found at that moment.
    void beginUse(VelmoraSocket *&sock, Socket2 *&tunnel);
    // Ends a use; the last one deletes retired transports.
    void endUse();
    // Detaches both transports (under the lock) into sock/tunnel.
    void detachTransports(VelmoraSocket *&sock, Socket2 *&tunnel);
    static void deleteTransports(VelmoraSocket *sock, Socket2 *tunnel);
    bool recvFromTunnel(Socket2 *tunnel, unsigned int count, DataBuffer &buffer, bool pollOnce,
                        unsigned int idleMs, SocketParams &params, LogBase &log);

    Socket2 *m_tunnel;
    VelmoraSocket *m_sock;
    DataBuffer m_leftover;
    DataBuffer m_scratch;
    bool m_perfOn;
    int m_resetWaitChecks;
    // Transports detached while still in use, newest first.
    struct Retired {
        VelmoraSocket *sock;
        Socket2 *tunnel;
        Retired *next;
    };
    Retired *m_retired;

    TlsEndpoint(const TlsEndpoint &) = delete;
    TlsEndpoint &operator=(const TlsEndpoint &) = delete;
};

} // namespace velmora
