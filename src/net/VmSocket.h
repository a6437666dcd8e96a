// VmSocket: the public handle of the socket object (velmora::ClsSocket), a char handle of the
// VmMultiByteBase pattern (text by the Utf8 flag) with a progress callback object. It connects
// (plain TCP or TLS), converts to TLS and back, renegotiates, sends and receives bytes, text,
// integers and counts, receives until a byte, a match or CRLF, and reports the send, receive
// and connect fail reasons and the session log. It also listens and accepts (plain or as a TLS
// server), waits on a set of socket objects, and runs connect, accept, DNS lookup, send and
// receive in the background; destroying the handle aborts those (the object is freed once the
// last of them ends).
//
// Text properties fill a VmString and have a lower-case form answering the text from the
// handle's ring of result strings. Bool methods set LastMethodSuccess to their result; a call
// on a handle without a valid object answers false, -1, 0 or null.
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

class VmSocket : public VmClassWithCallbacks {
public:
    VmSocket();
    // A handle without a socket object; assignment changes nothing.
    VmSocket(const VmSocket &);
    VmSocket &operator=(const VmSocket &) { return *this; }
    ~VmSocket() override;
    static VmSocket *createNew();
    // Adopts impl (a velmora::ClsSocket whose reference the handle takes over).
    void inject(void *impl);

    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);

    // ---- Properties ----
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    bool get_IsConnected();
    void get_RemoteIpAddress(VmString &out);
    const char *remoteIpAddress();
    int get_RemotePort();
    void get_LocalIpAddress(VmString &out);
    const char *localIpAddress();
    int get_LocalPort();
    bool get_LastMethodFailed();
    int get_ObjectId();
    void get_UserData(VmString &out);
    const char *userData();
    void put_UserData(const char *s);
    bool get_KeepAlive();
    void put_KeepAlive(bool b);
    bool get_TcpNoDelay();
    void put_TcpNoDelay(bool b);
    int get_MaxReadIdleMs();
    void put_MaxReadIdleMs(int ms);
    int get_MaxSendIdleMs();
    void put_MaxSendIdleMs(int ms);
    int get_SendPacketSize();
    void put_SendPacketSize(int n);
    int get_ReceivePacketSize();
    void put_ReceivePacketSize(int n);
    void get_StringCharset(VmString &out);
    const char *stringCharset();
    void put_StringCharset(const char *s);
    bool get_BigEndian();
    void put_BigEndian(bool b);
    int get_MaxToReceive();
    void put_MaxToReceive(int n);
    int get_ReceivedInt();
    void put_ReceivedInt(int n);
    int get_ReceivedCount();
    void put_ReceivedCount(int n);
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool b);
    void get_SessionLog(VmString &out);
    const char *sessionLog();
    void get_SessionLogEncoding(VmString &out);
    const char *sessionLogEncoding();
    void put_SessionLogEncoding(const char *s);
    // SendFailReason and ReceiveFailReason: why the last send or receive method failed, 0 when
    // it succeeded: 1 a background operation of the object is running, 2 no connection,
    // 3 failure without a more specific reason, 4 nothing to transfer (empty data, an empty
    // match string, a maximum of 0), 5 timed out (MaxReadIdleMs, MaxSendIdleMs), 6 aborted by
    // the application, 7 reset by the peer, 8 aborted on this host, 9 another socket error,
    // 10 the connection was closed, 11 the text or encoded data to send gave no bytes, 12 another
    // thread is already sending (or receiving) on this socket, 13 the peer cut a TLS connection
    // without close_notify (possibly a truncation attack; a clean TLS end gives 10).
    int get_SendFailReason();
    int get_ReceiveFailReason();
    // Why the last connect failed: 0 none, 1 empty host name, 2 DNS lookup failed, 3 DNS
    // timeout, 4 aborted by the application, 5 internal error, 6 connect timeout, 7 connection
    // rejected (nothing listening, or a firewall), 8 a malformed URL as the host, 50 the HTTP
    // proxy asked for authentication, 98 a background operation of the object is running.
    // TLS: 100 internal error, 101 sending the ClientHello failed, 102 an unexpected handshake
    // message, 103 reading the ServerHello failed, 104 the server sent no certificate,
    // 105 and 107 no protocol version both sides accept, 106 the server certificate failed
    // validation (untrusted, expired, wrong host name), 108 the application's certificate
    // requirements were not met, 109 reading a handshake message failed, 110 to 115 sending
    // the client's Certificate, key exchange, CertificateVerify, ChangeCipherSpec or Finished
    // failed, 116 the server's Finished did not verify, 121 the server refused the client
    // certificate, 126 no pinned public key matched, 127 key derivation failed.
    int get_ConnectFailReason();
    int get_SendBytesPerSec();
    int get_RcvBytesPerSec();
    int get_ElapsedSeconds();
    void get_SniHostname(VmString &out);
    void put_SniHostname(const char *s);
    // True by default: a TLS connection whose server certificate does not chain to a trusted
    // root (the system's CA bundle, or the roots activated with VmTrustedRoots), has expired or
    // does not name the host fails with ConnectFailReason 106. Set false only for tests.
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    // The TLS versions a connection may use: "DEFAULT" (TLS 1.2 and 1.3 only; TLS 1.0 and 1.1
    // are retired by RFC 8996), "TLS 1.0 or higher", "TLS 1.1 or higher", "TLS 1.2 or higher",
    // "SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.0 or lower", "TLS 1.1 or lower". Older
    // versions are used only when named here. TlsVersion tells what the last handshake
    // negotiated (empty until one completes).
    void get_SslProtocol(VmString &out);
    void put_SslProtocol(const char *s);
    void get_TlsVersion(VmString &out);
    const char *tlsVersion();

    // ---- SSH tunnel ----
    // After SshOpenTunnel (or UseSsh with a connected VmSsh) and a login, every Connect opens
    // a channel through the SSH server to its host and port; Close ends the channel only.
    // The server's host key is checked against SshKnownHostsFile (OpenSSH format): a
    // different key fails SshOpenTunnel before any credential is sent; an unknown host
    // connects unless SshRefuseUnknownHosts is true.
    bool UseSsh(VmSsh &ssh);
    bool SshOpenTunnel(const char *sshHostname, int sshPort);
    bool SshAuthenticatePw(const char *login, const char *password);
    bool SshAuthenticatePk(const char *login, VmSshKey &privateKey);
    // A new socket object (the caller deletes it) with its own channel through this tunnel.
    VmSocket *SshOpenChannel(const char *hostname, int port, bool ssl, int maxWaitMs);
    bool SshCloseTunnel();
    void get_SshKnownHostsFile(VmString &out);
    void put_SshKnownHostsFile(const char *path);
    bool get_SshRefuseUnknownHosts();
    void put_SshRefuseUnknownHosts(bool b);

    // ---- Connecting, closing, TLS ----
    bool Connect(const char *hostname, int port, bool ssl, int maxWaitMs);
    // Sends TLS close_notify and waits at most maxWaitMs for the peer's (0: does not wait),
    // then closes the connection.
    bool Close(int maxWaitMs);
    bool DnsLookup(const char *hostname, int maxWaitMs, VmString &outAddress);
    const char *dnsLookup(const char *hostname, int maxWaitMs);
    bool ConvertToSsl();
    bool ConvertFromSsl();
    bool TlsRenegotiate();
    VmCert *GetSslServerCert();
    VmSocket *CloneSocket();
    bool TakeConnection(VmSocket &other);
    bool BuildHttpGetRequest(const char *url, VmString &outStr);
    void StartTiming();
    void ClearSessionLog();
    void SleepMs(int ms);
    void DnsCacheClear();

    // ---- Sending ----
    bool SendBytes(VmByteData &data);
    bool SendBd(VmBinData &bd, unsigned long offset, unsigned long numBytes);
    bool SendBytesENC(const char *encodedBytes, const char *encodingAlg);
    bool SendString(const char *str);
    bool SendSb(VmStringBuilder &sb);
    bool SendByte(int value);
    bool SendInt16(int value, bool bigEndian);
    bool SendInt32(int value, bool bigEndian);
    bool SendCount(int byteCount);
    int CheckWriteable(int maxWaitMs);

    // ---- Receiving ----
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
    bool PollDataAvailable();

    // ---- Listening, accepting, the TLS server side ----
    int get_ListenPort();
    bool get_ListenIpv6();
    void put_ListenIpv6(bool b);
    int get_AcceptFailReason();
    bool get_Ssl();
    void put_Ssl(bool b);
    void get_ClientIpAddress(VmString &out);
    void put_ClientIpAddress(const char *s);
    bool BindAndListen(int port, int backlog);
    int BindAndListenPortRange(int beginPort, int endPort, int backlog);
    VmSocket *AcceptNextConnection(int maxWaitMs);
    bool InitSslServer(VmCert &cert);
    bool AddSslAcceptableClientCaDn(const char *certAuthDN);
    bool GetSslAcceptableClientCaDn(int index, VmString &outStr);
    int get_NumSslAcceptableClientCAs();
    int get_NumReceivedClientCerts();
    VmCert *GetReceivedClientCert(int index);

    // ---- Socket sets and select ----
    bool TakeSocket(VmSocket &sock);
    int get_NumSocketsInSet();
    int get_SelectorIndex();
    void put_SelectorIndex(int i);
    int get_SelectorReadIndex();
    void put_SelectorReadIndex(int i);
    int get_SelectorWriteIndex();
    void put_SelectorWriteIndex(int i);
    int SelectForReading(int timeoutMs);
    int SelectForWriting(int timeoutMs);

    // ---- Background operations ----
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
};
