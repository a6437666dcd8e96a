#pragma once

#include "../api/VmMultiByteBase.h"

class VmBaseProgress;
class VmBinData;
class VmByteData;
class VmCert;
class VmSsh;
class VmSshKey;
class VmString;
class VmStringBuilder;

/**
 * VmSocket: the public handle of the socket object, a char handle of the
 * VmMultiByteBase pattern (text by the Utf8 flag) with a progress callback object. It connects
 * (plain TCP or TLS), converts to TLS and back, renegotiates, sends and receives bytes, text,
 * integers and counts, receives until a byte, a match or CRLF, and reports the send, receive
 * and connect fail reasons and the session log. It also listens and accepts (plain or as a TLS
 * server), waits on a set of socket objects, and runs connect, accept, DNS lookup, send and
 * receive in the background; destroying the handle aborts those (the object is freed once the
 * last of them ends).
 *
 * Text properties fill a VmString and have a lower-case form answering the text from the
 * handle's ring of result strings. Bool methods set LastMethodSuccess to their result; a call
 * on a handle without a valid object answers false, -1, 0 or null.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/net/VmSocket.h>
 *
 * VmSocket sock;                                 // a TLS client exchanging lines
 * sock.put_MaxReadIdleMs(10000);
 * if (!sock.Connect("example.com", 443, true, 5000)) {
 *     std::printf("%d %s\n", sock.get_ConnectFailReason(), sock.lastErrorText());
 *     return 1;
 * }
 * sock.SendString("HEAD / HTTP/1.1\r\nHost: example.com\r\nConnection: close\r\n\r\n");
 * const char *status = sock.receiveToCRLF();     // "HTTP/1.1 200 OK\r\n"; null on failure
 * if (status)
 *     std::printf("%s", status);
 * sock.Close(1000);
 * @endcode
 *
 * Socket sets: TakeSocket makes this object a set of other connections; SelectForReading and
 * SelectForWriting wait on them all, and with a member selected (SelectorIndex, or the Read and
 * Write indexes after a select) the connection methods and most properties act on that member.
 */
class VmSocket : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object.
    VmSocket();
    ///@{
    /// A handle without a socket object; assignment changes nothing.
    VmSocket(const VmSocket &);
    VmSocket &operator=(const VmSocket &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmSocket() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmSocket *createNew();
    /// Adopts impl (a velmora::ClsSocket whose reference the handle takes over).
    void inject(void *impl);

    ///@{
    /// The callback object of the blocking calls (not owned; null: none): percent done, abort checks every
    /// HeartbeatMs.
    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);
    ///@}

    // ---- Properties ----
    ///@{
    /// Milliseconds between the abort checks of a blocking call; 0 (default): none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    ///@}
    /// Whether a connection is held and still open (a read of the socket's state, no traffic).
    bool get_IsConnected();
    ///@{
    /// The peer's and the local address and port of the held connection; empty or 0 without one.
    void get_RemoteIpAddress(VmString &out);
    const char *remoteIpAddress();
    int get_RemotePort();
    void get_LocalIpAddress(VmString &out);
    const char *localIpAddress();
    int get_LocalPort();
    ///@}
    /// Whether the last method call failed (the opposite of LastMethodSuccess for the socket's own calls).
    bool get_LastMethodFailed();
    /// A number unique to the object within the process (1, 2, ... in creation order).
    int get_ObjectId();
    ///@{
    /// Any text the application keeps with the object (the library does not read it).
    void get_UserData(VmString &out);
    const char *userData();
    void put_UserData(const char *s);
    ///@}
    ///@{
    /// True by default: TCP keep-alive probes on the connection (SO_KEEPALIVE); set before or after connecting.
    bool get_KeepAlive();
    void put_KeepAlive(bool b);
    ///@}
    ///@{
    /// False by default; true turns off Nagle's algorithm (TCP_NODELAY), so small sends go out at once.
    bool get_TcpNoDelay();
    void put_TcpNoDelay(bool b);
    ///@}
    ///@{
    /// Milliseconds a receive waits for the next bytes before it fails with ReceiveFailReason 5; 0 (default) waits
    /// without limit.
    int get_MaxReadIdleMs();
    void put_MaxReadIdleMs(int ms);
    ///@}
    ///@{
    /// Milliseconds a send waits for room in the socket before it fails with SendFailReason 5; 0 (default) waits
    /// without limit.
    int get_MaxSendIdleMs();
    void put_MaxSendIdleMs(int ms);
    ///@}
    ///@{
    /// The size in bytes of the pieces the sends hand to the connection; 65535 by default.
    int get_SendPacketSize();
    void put_SendPacketSize(int n);
    ///@}
    ///@{
    /// The size in bytes of each network read of the receives; 4096 by default (a TLS or SSH connection may deliver
    /// a whole record or packet at once).
    int get_ReceivePacketSize();
    void put_ReceivePacketSize(int n);
    ///@}
    ///@{
    /// The charset of SendString, SendSb and the text receives: "ansi" (default, the ANSI code page: UTF-8 here),
    /// "utf-8" or any charset name.
    void get_StringCharset(VmString &out);
    const char *stringCharset();
    void put_StringCharset(const char *s);
    ///@}
    ///@{
    /// The byte order of SendCount and ReceiveCount only. True (default) puts the count least significant byte
    /// first; false, most significant first. (The Int16/Int32 calls take their own argument.)
    bool get_BigEndian();
    void put_BigEndian(bool b);
    ///@}
    ///@{
    /// Stored and copied by CloneSocket and TakeConnection; no receive reads it. 0 by default.
    int get_MaxToReceive();
    void put_MaxToReceive(int n);
    ///@}
    ///@{
    /// The value of the last ReceiveByte, ReceiveInt16 or ReceiveInt32.
    int get_ReceivedInt();
    void put_ReceivedInt(int n);
    ///@}
    ///@{
    /// The bytes the held connection has received from the network; -1 once the count does not fit a signed 32-bit
    /// int (2 GiB and more), never a wrong count (there is no 64-bit form: reset the count to measure again).
    /// Setting it resets the count (a negative value becomes 0). 0 without a connection.
    int get_ReceivedCount();
    void put_ReceivedCount(int n);
    ///@}
    ///@{
    /// False by default; true records every send and receive in SessionLog.
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool b);
    ///@}
    ///@{
    /// The recorded sends and receives (KeepSessionLog), one entry per call: its name, a colon and the bytes as
    /// SessionLogEncoding renders them. ClearSessionLog empties it. It keeps the bytes of at most the last 1 MiB
    /// (1048576 bytes) of entries: past that the oldest entries are dropped (down to about 896 KiB; the newest
    /// entry is always kept whole).
    void get_SessionLog(VmString &out);
    const char *sessionLog();
    ///@}
    ///@{
    /// How SessionLog renders bytes: "esc" (default, escaped text) or "hex".
    void get_SessionLogEncoding(VmString &out);
    const char *sessionLogEncoding();
    void put_SessionLogEncoding(const char *s);
    ///@}
    ///@{
    /// SendFailReason and ReceiveFailReason: why the last send or receive method failed, 0 when
    /// it succeeded: 1 a background operation of the object is running, 2 no connection,
    /// 3 failure without a more specific reason, 4 nothing to transfer (empty data, an empty
    /// match string, a maximum of 0), 5 timed out (MaxReadIdleMs, MaxSendIdleMs), 6 aborted by
    /// the application, 7 reset by the peer, 8 aborted on this host, 9 another socket error,
    /// 10 the connection was closed, 11 the text or encoded data to send gave no bytes, 12 another
    /// thread is already sending (or receiving) on this socket, or the call came from inside a
    /// callback of the object's running call, 13 the peer cut a TLS connection
    /// without close_notify (possibly a truncation attack; a clean TLS end gives 10).
    int get_SendFailReason();
    int get_ReceiveFailReason();
    ///@}
    /// Why the last connect failed: 0 none, 1 empty host name, 2 DNS lookup failed, 3 DNS
    /// timeout, 4 aborted by the application, 5 internal error, 6 connect timeout, 7 connection
    /// rejected (nothing listening, or a firewall), 8 a malformed URL as the host, 9 no socket
    /// could be made because no descriptor is left (the process's limit, RLIMIT_NOFILE, or the
    /// system's table is full), 50 the HTTP proxy asked for authentication, 98 a background
    /// operation of the object is running.
    /// TLS: 100 internal error, 101 sending the ClientHello failed, 102 an unexpected handshake
    /// message, 103 reading the ServerHello failed, 104 the server sent no certificate,
    /// 105 and 107 no protocol version both sides accept, 106 the server certificate failed
    /// validation (untrusted, expired, wrong host name), 108 the application's certificate
    /// requirements were not met, 109 reading a handshake message failed, 110 to 115 sending
    /// the client's Certificate, key exchange, CertificateVerify, ChangeCipherSpec or Finished
    /// failed, 116 the server's Finished did not verify, 121 the server refused the client
    /// certificate, 126 no pinned public key matched, 127 key derivation failed.
    int get_ConnectFailReason();
    ///@{
    /// The current send and receive rate of the held connection in bytes per second (measured from the connect on).
    int get_SendBytesPerSec();
    int get_RcvBytesPerSec();
    ///@}
    /// Seconds since StartTiming, counted on the monotonic clock (a change of the system clock does not move
    /// it); 0 when it was never called.
    int get_ElapsedSeconds();
    ///@{
    /// The host name sent in the TLS server-name extension instead of the one given to Connect; empty by default.
    void get_SniHostname(VmString &out);
    void put_SniHostname(const char *s);
    ///@}
    ///@{
    /// True by default: a TLS connection whose server certificate does not chain to a trusted
    /// root (the system's CA bundle, or the roots activated with VmTrustedRoots), has expired or
    /// does not name the host fails with ConnectFailReason 106. Set false only for tests.
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    ///@}
    ///@{
    /// The TLS versions a connection may use: "DEFAULT" (TLS 1.2 and 1.3 only; TLS 1.0 and 1.1
    /// are retired by RFC 8996), "TLS 1.0 or higher", "TLS 1.1 or higher", "TLS 1.2 or higher",
    /// "SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.0 or lower", "TLS 1.1 or lower". Older
    /// versions are used only when named here. TlsVersion tells what the last handshake
    /// negotiated (empty until one completes).
    void get_SslProtocol(VmString &out);
    void put_SslProtocol(const char *s);
    void get_TlsVersion(VmString &out);
    const char *tlsVersion();
    ///@}

    // ---- SSH tunnel ----
    // After SshOpenTunnel (or UseSsh with a connected VmSsh) and a login, every Connect opens
    // a channel through the SSH server to its host and port; Close ends the channel only.
    // The server's host key is checked against SshKnownHostsFile (OpenSSH format): a
    // different key fails SshOpenTunnel before any credential is sent; an unknown host
    // connects unless SshRefuseUnknownHosts is true.
    /// Runs this object's connections through the SSH connection of a connected, logged-in VmSsh (a tunnel shared
    /// with it).
    bool UseSsh(VmSsh &ssh);
    /// Connects to the SSH server that the tunnel runs through (checking its host key as the section comment says);
    /// a login (SshAuthenticatePw or SshAuthenticatePk) must follow.
    bool SshOpenTunnel(const char *sshHostname, int sshPort);
    ///@{
    /// Logs in to the tunnel's SSH server with a password or a private key.
    bool SshAuthenticatePw(const char *login, const char *password);
    bool SshAuthenticatePk(const char *login, VmSshKey &privateKey);
    ///@}
    /// A new socket object (the caller deletes it) with its own channel through this tunnel.
    VmSocket *SshOpenChannel(const char *hostname, int port, bool ssl, int maxWaitMs);
    /// Closes the SSH tunnel (and the channel of this object, if any).
    bool SshCloseTunnel();
    ///@{
    /// An OpenSSH known_hosts file the tunnel's host key is checked against; empty (default): every host is
    /// unknown.
    void get_SshKnownHostsFile(VmString &out);
    void put_SshKnownHostsFile(const char *path);
    ///@}
    ///@{
    /// False by default: a host not in SshKnownHostsFile connects; true refuses it before any credential is sent.
    bool get_SshRefuseUnknownHosts();
    void put_SshRefuseUnknownHosts(bool b);
    ///@}

    // ---- Connecting, closing, TLS ----
    /// Connects to hostname:port (an IP address or a name), with TLS when ssl, waiting at most maxWaitMs
    /// milliseconds (0: without limit; 1 to 99 count as 100), the TLS handshake included, whatever MaxReadIdleMs is.
    /// Through the SSH tunnel when one is open, else through the proxy settings. False with ConnectFailReason set;
    /// after a time-out LastErrorText names the limit and its milliseconds ("... waiting for the TLS handshake
    /// (maxWaitMs)", or MaxReadIdleMs when that limit cut one wait first).
    bool Connect(const char *hostname, int port, bool ssl, int maxWaitMs);
    /// Sends TLS close_notify and waits at most maxWaitMs for the peer's (0: does not wait),
    /// then closes the connection.
    bool Close(int maxWaitMs);
    ///@{
    /// The first IP address of hostname (IPv4 first unless VmSettings::m_preferIpv6), waiting at most maxWaitMs;
    /// from the process-wide DNS cache when it has the name.
    bool DnsLookup(const char *hostname, int maxWaitMs, VmString &outAddress);
    const char *dnsLookup(const char *hostname, int maxWaitMs);
    ///@}
    ///@{
    /// Starts TLS on the connected plain connection as a client (ConvertToSsl, as after STARTTLS), or ends TLS with
    /// close_notify and goes on in plain text (ConvertFromSsl).
    bool ConvertToSsl();
    bool ConvertFromSsl();
    ///@}
    /// Runs a new TLS 1.2 handshake on the connection (not possible with TLS 1.3). On a connection accepted as a
    /// TLS server it sends a HelloRequest and runs the server handshake again, and only when the client supports
    /// secure renegotiation (RFC 5746); otherwise it answers false and the connection goes on as it was. A server
    /// that refuses a renegotiation asked for here answers the warning no_renegotiation: false, the connection
    /// going on with its keys.
    bool TlsRenegotiate();
    /// A new handle of the TLS server's certificate (the caller deletes it), or null without a TLS connection.
    VmCert *GetSslServerCert();
    /// A new socket object (the caller deletes it) sharing this connection, so that one thread can send while
    /// another receives.
    VmSocket *CloneSocket();
    /// Moves other's connection and state into this object; other is left without a connection.
    bool TakeConnection(VmSocket &other);
    /// The text of an HTTP/1.1 GET request for url (request line and headers, ending with an empty line), to send
    /// with SendString.
    bool BuildHttpGetRequest(const char *url, VmString &outStr);
    /// Starts the ElapsedSeconds clock.
    void StartTiming();
    /// Empties SessionLog.
    void ClearSessionLog();
    /// Sleeps on the calling thread for ms milliseconds.
    void SleepMs(int ms);
    /// Empties the process-wide DNS cache.
    void DnsCacheClear();

    // ---- Sending ----
    ///@{
    /// The sends: bytes, numBytes bytes of bd from offset (0 and 0: all), encoded text decoded
    /// first ("base64", "hex", ...), text in StringCharset, the builder's text, one byte, a 16- or
    /// 32-bit integer (bigEndian: most significant byte first), or a 4-byte count in the byte
    /// order of BigEndian. Each waits up to MaxSendIdleMs for room; false with SendFailReason set.
    bool SendBytes(VmByteData &data);
    bool SendBd(VmBinData &bd, unsigned long offset, unsigned long numBytes);
    bool SendBytesENC(const char *encodedBytes, const char *encodingAlg);
    bool SendString(const char *str);
    bool SendSb(VmStringBuilder &sb);
    bool SendByte(int value);
    bool SendInt16(int value, bool bigEndian);
    bool SendInt32(int value, bool bigEndian);
    bool SendCount(int byteCount);
    ///@}
    /// Waits at most maxWaitMs until the connection can take a send: 1 writable, 0 not yet, -1 no connection.
    int CheckWriteable(int maxWaitMs);

    // ---- Receiving ----
    ///@{
    /// The receives, each waiting up to MaxReadIdleMs for bytes (false with ReceiveFailReason set;
    /// 10 the peer closed): what is available (ReceiveBytes, ReceiveBd appends, ReceiveBytesENC
    /// encodes it), exactly numBytes bytes (ReceiveBytesN, ReceiveBdN), one byte or a 16- or
    /// 32-bit integer into ReceivedInt, a 4-byte count in BigEndian's order (ReceiveCount answers
    /// it, -1 on failure), up to and including a byte or a match string, text in StringCharset
    /// (at most maxByteCount bytes of it for ReceiveStringMaxN), or a line up to and including
    /// CRLF. Bytes read past what a call returns are kept for the next receive.
    bool ReceiveBytes(VmByteData &outData);
    bool ReceiveBd(VmBinData &binData);
    bool ReceiveBytesENC(const char *encodingAlg, VmString &outStr);
    const char *receiveBytesENC(const char *encodingAlg);
    bool ReceiveBytesN(unsigned long numBytes, VmByteData &outData);
    bool ReceiveBdN(unsigned long numBytes, VmBinData &binData);
    bool ReceiveByte(bool bUnsigned);
    bool ReceiveInt16(bool bigEndian, bool bUnsigned);
    bool ReceiveInt32(bool bigEndian);
    int ReceiveCount();
    bool ReceiveUntilByte(int lookForByte, VmByteData &outBytes);
    bool ReceiveStringUntilByte(int lookForByte, VmString &outStr);
    bool ReceiveString(VmString &outStr);
    const char *receiveString();
    bool ReceiveSb(VmStringBuilder &sb);
    bool ReceiveStringMaxN(int maxByteCount, VmString &outStr);
    bool ReceiveUntilMatch(const char *matchStr, VmString &outStr);
    const char *receiveUntilMatch(const char *matchStr);
    bool ReceiveToCRLF(VmString &outStr);
    const char *receiveToCRLF();
    ///@}
    /// Whether bytes can be received without waiting (checks the kept bytes, then the socket once).
    bool PollDataAvailable();

    // ---- Listening, accepting, the TLS server side ----
    /// The port BindAndListen listens on; 0 when not listening.
    int get_ListenPort();
    ///@{
    /// False by default; true listens on the IPv6 wildcard address (the same flag as the IPv4/IPv6 preference of
    /// connects).
    bool get_ListenIpv6();
    void put_ListenIpv6(bool b);
    ///@}
    /// Why the last AcceptNextConnection failed: 0 none, 1 a background operation of the object is running, 3
    /// failure without a more specific reason, 5 the wait timed out, 6 aborted by the application, 7 reset by the
    /// peer, 8 aborted on this host, 9 a fatal socket error, 10 the connection was closed, 20 not listening;
    /// another value is the connection layer's code (the TLS codes of ConnectFailReason).
    int get_AcceptFailReason();
    ///@{
    /// False by default; true makes accepted connections run the TLS server handshake (InitSslServer first).
    bool get_Ssl();
    void put_Ssl(bool b);
    ///@}
    ///@{
    /// The local address outgoing connections bind to; empty (default): the system chooses.
    void get_ClientIpAddress(VmString &out);
    void put_ClientIpAddress(const char *s);
    ///@}
    /// Listens on port (0: a free port, see ListenPort) of every local address, backlog connections waiting at
    /// most.
    bool BindAndListen(int port, int backlog);
    /// Listens on the first free port from beginPort to endPort; answers it, or -1.
    int BindAndListenPortRange(int beginPort, int endPort, int backlog);
    /// Waits at most maxWaitMs (0: without limit) for a connection and answers a new socket object of it (the
    /// caller deletes it), after the TLS server handshake when Ssl is set; null with AcceptFailReason set.
    ///
    /// With Ssl set the handshake runs inside this call, one client at a time: each of its reads waits up to
    /// MaxReadIdleMs for the client (maxWaitMs when MaxReadIdleMs is 0; without limit when both are 0). A client
    /// that connects and sends nothing therefore holds the call, and the clients queued behind it, for
    /// MaxReadIdleMs before it fails; one that keeps sending slowly can hold it longer, since the wait starts again
    /// with each of its bytes. On a listener open to unknown clients keep MaxReadIdleMs short. One accept runs at
    /// a time on a listening object: a call from another thread while one runs answers null at once, and while
    /// AsyncAcceptStart runs AcceptNextConnection fails with AcceptFailReason 1. AsyncAcceptStart runs the same
    /// accept and handshake, with the same bounds, on a background thread.
    VmSocket *AcceptNextConnection(int maxWaitMs);
    /// Makes this listening object a TLS server with the certificate and its private key.
    ///
    /// The server speaks TLS 1.2 (SslProtocol can widen that down to SSL 3.0; TLS 1.3 is not served). A client
    /// offering a later version (a client_version above TLS 1.2, or supported_versions listing TLS 1.2 among
    /// later ones) gets TLS 1.2; a client with no version in common, such as one of TLS 1.3 alone, gets the fatal
    /// alert protocol_version. The suite is chosen by the server's preference, whatever the client's order:
    /// forward-secret AEAD suites (GCM, ChaCha20-Poly1305) first, then forward-secret CBC suites, suites with RSA
    /// key transport last; SslAllowedCiphers narrows the choice. A ClientHello with a session id longer than 32
    /// bytes is refused with decode_error, one with two extensions of one type with illegal_parameter.
    /// Renegotiation: a renegotiation the client starts is always refused with the warning no_renegotiation,
    /// and the connection goes on with its keys (each one would cost the server a full key exchange); the server
    /// starts one itself with TlsRenegotiate on the accepted connection. Key sets that a handshake replaces are
    /// freed as soon as no record being sent or received uses them.
    bool InitSslServer(VmCert &cert);
    ///@{
    /// The distinguished names of the issuers whose client certificates the TLS server asks for and accepts.
    bool AddSslAcceptableClientCaDn(const char *certAuthDN);
    bool GetSslAcceptableClientCaDn(int index, VmString &outStr);
    int get_NumSslAcceptableClientCAs();
    ///@}
    ///@{
    /// The certificates the TLS client presented on an accepted connection (GetReceivedClientCert answers a new
    /// handle the caller deletes, or null).
    int get_NumReceivedClientCerts();
    VmCert *GetReceivedClientCert(int index);
    ///@}

    // ---- Socket sets and select ----
    /// Adds sock's connection to this object's set (sock is left without it). A set holds at most 512
    /// connections: TakeSocket of a 513th fails ("The socket set is full.") and leaves sock as it was.
    bool TakeSocket(VmSocket &sock);
    /// The number of connections in the set.
    int get_NumSocketsInSet();
    ///@{
    /// The set member the calls act on: SelectorIndex by its position in the set; SelectorReadIndex and
    /// SelectorWriteIndex by its position among the members a select found ready. -1 (default): none, the calls act
    /// on this object. Setting one sets the other two to -1.
    int get_SelectorIndex();
    void put_SelectorIndex(int i);
    int get_SelectorReadIndex();
    void put_SelectorReadIndex(int i);
    int get_SelectorWriteIndex();
    void put_SelectorWriteIndex(int i);
    ///@}
    ///@{
    /// Waits at most timeoutMs until members of the set (or this object's own connection) can be read from or
    /// written to: the number ready, 0 on timeout, -1 on failure.
    int SelectForReading(int timeoutMs);
    int SelectForWriting(int timeoutMs);
    ///@}

    // ---- Background operations ----
    ///@{
    /// Each starts one operation on a thread of the object's own and returns at once (false when
    /// one of the same kind is running); its ...Finished, ...Success, ...Log and results tell
    /// the outcome, and the ...Abort calls stop it. AsyncAcceptSocket answers the accepted
    /// connection (a new handle the caller deletes).
    bool AsyncDnsStart(const char *hostname, int maxWaitMs);
    bool AsyncConnectStart(const char *hostname, int port, bool ssl, int maxWaitMs);
    bool AsyncAcceptStart(int maxWaitMs);
    bool AsyncSendBytes(VmByteData &data);
    bool AsyncSendString(const char *str);
    bool AsyncReceiveBytes();
    bool AsyncReceiveBytesN(unsigned long numBytes);
    bool AsyncReceiveString();
    bool AsyncReceiveToCRLF();
    bool AsyncReceiveUntilMatch(const char *matchStr);
    void AsyncDnsAbort();
    void AsyncConnectAbort();
    void AsyncAcceptAbort();
    void AsyncSendAbort();
    void AsyncReceiveAbort();
    bool get_AsyncDnsFinished();
    bool get_AsyncConnectFinished();
    bool get_AsyncAcceptFinished();
    bool get_AsyncSendFinished();
    bool get_AsyncReceiveFinished();
    bool get_AsyncDnsSuccess();
    bool get_AsyncConnectSuccess();
    bool get_AsyncAcceptSuccess();
    bool get_AsyncSendSuccess();
    bool get_AsyncReceiveSuccess();
    void get_AsyncDnsResult(VmString &out);
    const char *asyncDnsResult();
    void get_AsyncReceivedString(VmString &out);
    const char *asyncReceivedString();
    void get_AsyncReceivedBytes(VmByteData &out);
    void get_AsyncDnsLog(VmString &out);
    void get_AsyncConnectLog(VmString &out);
    void get_AsyncAcceptLog(VmString &out);
    void get_AsyncSendLog(VmString &out);
    void get_AsyncReceiveLog(VmString &out);
    VmSocket *AsyncAcceptSocket();
    ///@}
};
