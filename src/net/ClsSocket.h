// ClsSocket: the general-purpose socket object. One object holds one client connection (a
// Socket2: plain TCP or TLS), a listening socket, or a set of member socket objects. It offers
// connecting, name lookup, conversion to TLS and back, renegotiation and closing; sending and
// receiving bytes, text in any charset, integers and counts; receiving until a byte, a match
// or CRLF; the send, receive, connect and accept fail reasons; an in-memory session log;
// listening and accepting (plain or as a TLS server); socket sets with select; and its own
// per-call background operations.
//
//   ClsSocket.cpp         state, properties, cloning, taking another object's connection
//   ClsSocketConnect.cpp  connect, close, name lookup, TLS conversion and renegotiation
//   ClsSocketSend.cpp     the transfer frame, sends, fail reasons, timing and session log
//   ClsSocketReceive.cpp  receives, the read-ahead rules, the object as read-until-match source
//   ClsSocketListen.cpp   listening, accepting, the TLS server certificate and client CAs
//   ClsSocketSelect.cpp   the set: members, select, the selector indexes
//   ClsSocketBg.cpp       the background connect, accept, DNS lookup, send and receive
//   ClsSocketSsh.cpp      the SSH tunnel, its authentication and its channels
//
// Every public method takes the object's lock, clears the log, opens a context named after
// itself and ends with "Success." or "Failed." (the refusals of the transfer frame excepted).
// On an object holding a set, the connection methods and properties run on the member the
// selector indexes pick (see ClsSocketSelect.cpp); the set's own operations do not.
//
// SSH tunnels (ClsSocketSsh.cpp): SshOpenTunnel or UseSsh give the object a tunnel; every
// Connect then opens a direct-tcpip channel through it, Close ends only the channel, and
// SshOpenChannel makes further objects with channels of their own on the same tunnel.
//
// Where this object goes beyond the plain reading of its description:
//   - a background operation's thread holds a reference to the object for its whole run; the
//     handle's destruction aborts the running operations and the last release frees the
//     object, so the destructor never waits and no thread outlives the object;
//   - a set holds at most 512 members (one fd set): a further TakeSocket fails with its reason;
//   - ConvertToSsl checks the server: the handshake names the SniHostname setting when set,
//     else the host of the last connect (never an empty name that would skip the check);
//   - a maximum-count receive that finds fewer bytes waiting than the maximum hands those out
//     at once instead of reading the network (a failed read would have lost them);
//   - a tunnel opened by SshOpenTunnel judges the server's host key against SshKnownHostsFile
//     (a changed or revoked key fails before any credential is sent; an unknown host
//     connects unless SshRefuseUnknownHosts is set);
//   - a connect through a tunnel that fails (the destination refused) keeps the tunnel;
//   - the peer closing a tunnelled connection ends its channel, not the tunnel;
//   - MaxToReceive above 0 bounds the until-byte and until-match receives: they fail once that
//     many bytes gathered without the delimiter.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "foundation/DataLog.h"
#include "foundation/Logger.h"
#include "foundation/XString.h"
#include "system/ReadUntilMatch.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

namespace velmora {

class ClsBinData;
class ClsCert;
class ClsSsh;
class ClsSshKey;
class SshTransport;
class ClsStringBuilder;
class DataBuffer;
class ExtPtrArrayRc;
class ExtPtrArraySb;
class ProgressEvent;
class ProgressMonitor;
class Socket2;
class SocketParams;
class TlsTrustSource;
class VelmoraFdSet;

class ClsSocket : public _clsTls, public ReadUntilMatchSrc {
public:
    static const unsigned int kValidMarker = 0x5A17C3E9;
    static const int kClsSocketType = 21;

    ClsSocket();
    // A clone sharing src's connection (see CloneSocket).
    ClsSocket(const ClsSocket &src);
    // Adopts conn, taking over the caller's reference.
    explicit ClsSocket(Socket2 *conn);
    ~ClsSocket() override;
    static ClsSocket *createNewCls();
    // A send or receive from inside a callback of the running call is refused with
    // SendFailReason and ReceiveFailReason 12, as another thread's would be.
    void refuseNestedCall() override;
    // The socket objects alive in the process.
    static long long numLiveObjects() { return m_numLiveObjects.load(); }

    // ---- State, cloning, taking ----
    ClsSocket *CloneSocket();
    bool TakeConnection(ClsSocket &other);
    bool takeSocket(ClsSocket &other, LogBase &log);
    void Dispose();
    bool checkCreate(LogBase &log);
    bool checkRecreate(bool keepSshTunnel, ProgressMonitor *pm, LogBase &log);
    // The held connection with one added reference (null without one).
    Socket2 *getSocket2(LogBase &log);
    bool hasConnection() const { return m_sock2 != nullptr; }
    void SleepMs(int ms);
    // The trust source TLS handshakes check the server with (not owned; null: the trusted
    // roots of the process and the system store).
    void setTlsTrustSource(TlsTrustSource *trust) { m_trust = trust; }

    // ---- Properties ----
    bool get_IsConnected();
    void get_RemoteIpAddress(XString &out);
    int get_RemotePort();
    void get_LocalIpAddress(XString &out);
    int get_LocalPort();
    bool get_LastMethodFailed();
    int get_ObjectId();
    void get_UserData(XString &out);
    void put_UserData(XString &s);
    bool get_KeepAlive();
    void put_KeepAlive(bool b);
    bool get_SoReuseAddr();
    void put_SoReuseAddr(bool v);
    void put_TcpNoDelay(bool b) override;
    void put_SoSndBuf(int n) override;
    void put_SoRcvBuf(int n) override;
    void put_BandwidthThrottleUp(int n) override;
    void put_BandwidthThrottleDown(int n) override;
    bool get_Ssl();
    void put_Ssl(bool v);
    int get_ListenPort() const { return m_listenPort; }
    bool get_ListenIpv6() { return get_PreferIpv6(); }
    void put_ListenIpv6(bool b) { put_PreferIpv6(b); }
    int get_AcceptFailReason();
    int get_MaxReadIdleMs();
    void put_MaxReadIdleMs(int ms);
    int get_MaxSendIdleMs();
    void put_MaxSendIdleMs(int v);
    int get_SendPacketSize();
    void put_SendPacketSize(int v);
    int get_ReceivePacketSize();
    void put_ReceivePacketSize(int v);
    void get_StringCharset(XString &out);
    void put_StringCharset(XString &s);
    bool get_BigEndian();
    void put_BigEndian(bool v);
    int get_MaxToReceive();
    void put_MaxToReceive(int v);
    int get_ReceivedInt();
    void put_ReceivedInt(int v);
    int get_ReceivedCount();
    void put_ReceivedCount(int n);
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool v);
    void get_SessionLog(XString &out);
    void get_SessionLogEncoding(XString &out);
    void put_SessionLogEncoding(XString &s);
    void ClearSessionLog();
    int get_SendFailReason();
    int get_ReceiveFailReason();
    int get_SendBytesPerSec();
    int get_RcvBytesPerSec();
    void StartTiming();
    int get_ElapsedSeconds();
    int get_DebugDnsDelayMs() const { return m_debugDnsDelayMs; }
    void put_DebugDnsDelayMs(int n) { m_debugDnsDelayMs = n; }
    int get_DebugConnectDelayMs() const { return m_debugConnectDelayMs; }
    void put_DebugConnectDelayMs(int n) { m_debugConnectDelayMs = n; }

    // ---- Connecting, closing, TLS ----
    bool Connect(XString &hostname, int port, bool ssl, int maxWaitMs, ProgressEvent *ev);
    bool clsSocketConnect(XString &hostname, int port, bool ssl, int maxWaitMs, SocketParams &params, LogBase &log);
    // After a failed TLS connect: the time-out line, naming maxWaitMs when Connect's limit was
    // used up or MaxReadIdleMs when that cut a wait of the handshake; nothing otherwise.
    void logTlsConnectTimedOut(int maxWaitMs, SocketParams &params, LogBase &log);
    bool DnsLookup(XString &hostname, int maxWaitMs, XString &outAddress, ProgressEvent *ev);
    bool Close(int maxWaitMs, ProgressEvent *ev);
    bool forceClose(int maxWaitMs, LogBase &log);
    void checkDeleteDisconnected(SocketParams &params, LogBase &log);
    bool ConvertToSsl(ProgressEvent *ev);
    bool ConvertFromSsl(ProgressEvent *ev);
    bool TlsRenegotiate(ProgressEvent *ev);
    bool isTlsConnection(LogBase &log);
    bool getLastConnectedHost(StringBuffer &out);
    bool BuildHttpGetRequest(XString &url, XString &outRequest);
    // The server's certificate of the TLS connection (a new object owned by the caller), or
    // null for a plain connection or none.
    ClsCert *GetSslServerCert();
    // The certificate this side presents as TLS server (a new object owned by the caller), or
    // null without one.
    ClsCert *GetMyCert();
    // A Wake-on-LAN magic packet for the MAC address (hex) to the broadcast address and port;
    // SendWakeOnLan2 appends the SecureOn password (hex).
    bool SendWakeOnLan(XString &macAddress, int port, XString &broadcastAddress);
    bool SendWakeOnLan2(XString &macAddress, int port, XString &broadcastAddress, XString &password);
    void DnsCacheClear();
    void get_MyIpAddress(XString &out);
    void ResetPerf(bool receive);

    // ---- SSH tunnel and channels (ClsSocketSsh.cpp) ----
    bool UseSsh(ClsSsh &ssh);
    bool SshOpenTunnel(XString &sshHostname, int sshPort, ProgressEvent *ev);
    bool sshOpenTunnel(XString &sshHostname, int sshPort, SocketParams &params, LogBase &log);
    bool SshAuthenticatePw(XString &login, XString &password, ProgressEvent *ev);
    bool SshAuthenticatePk(XString &login, ClsSshKey &key, ProgressEvent *ev);
    // A new object owned by the caller (one reference), connected through a new channel of
    // this object's tunnel, or null.
    ClsSocket *SshOpenChannel(XString &hostname, int port, bool ssl, int maxWaitMs, ProgressEvent *ev);
    ClsSocket *clsSocketSshOpenChannel(XString &hostname, int port, bool ssl, int maxWaitMs, SocketParams &params,
                                       LogBase &log);
    bool SshCloseTunnel(ProgressEvent *ev);
    // The tunnel's transport with one reference added for the caller, or null.
    SshTransport *getSshTransport(LogBase &log);
    bool dupForSshChannel(LogBase &log);
    void get_SshKnownHostsFile(XString &out);
    void put_SshKnownHostsFile(XString &path);
    bool get_SshRefuseUnknownHosts();
    void put_SshRefuseUnknownHosts(bool b);

    // ---- Listening, accepting, the TLS server side (ClsSocketListen.cpp) ----
    bool BindAndListen(int port, int backlog, ProgressEvent *ev);
    bool bindAndListen(int port, int backlog, ProgressEvent *ev, LogBase &log);
    int BindAndListenPortRange(int firstPort, int lastPort, int backlog, ProgressEvent *ev);
    int bindAndListenPortRange(int firstPort, int lastPort, int backlog, ProgressEvent *ev, LogBase &log);
    // A new object owned by the caller (one reference), or null with AcceptFailReason set.
    ClsSocket *AcceptNextConnection(int maxWaitMs, ProgressEvent *ev);
    void setAcceptFailReason(SocketParams &params);
    bool InitSslServer(ClsCert &cert);
    bool AddSslAcceptableClientCaDn(XString &dn);
    void addAcceptableCAs(Socket2 &conn, LogBase &log);
    bool GetSslAcceptableClientCaDn(int index, XString &out);
    int NumSslAcceptableClientCAs();
    int NumReceivedClientCerts();
    ClsCert *GetReceivedClientCert(int index);

    // ---- Socket sets and select (ClsSocketSelect.cpp) ----
    // Adds a member that takes over other's connection; fails past kMaxSetMembers.
    bool TakeSocket(ClsSocket &other);
    int get_NumSocketsInSet();
    int get_SelectorIndex();
    void put_SelectorIndex(int i);
    int get_SelectorReadIndex();
    void put_SelectorReadIndex(int i);
    int get_SelectorWriteIndex();
    void put_SelectorWriteIndex(int i);
    int SelectForReading(int timeoutMs, ProgressEvent *ev);
    int SelectForWriting(int timeoutMs, ProgressEvent *ev);
    // The selected member with one added reference (the caller releases it), or null.
    ClsSocket *getSelectorSocket();
    ClsSocket *findSocketWithFd(long long handle);
    ClsSocket *findSocketWithObjectId(int id);
    // The members an fd set can hold.
    static const int kMaxSetMembers = 512;

    // ---- Background operations (ClsSocketBg.cpp) ----
    bool AsyncDnsStart(XString &hostname, int maxWaitMs);
    bool AsyncConnectStart(XString &hostname, int port, bool ssl, int maxWaitMs);
    bool AsyncAcceptStart(int maxWaitMs);
    bool AsyncSendBytes(DataBuffer &data);
    bool AsyncSendByteData(DataBuffer &data) { return AsyncSendBytes(data); }
    bool AsyncSendString(XString &text);
    bool AsyncReceiveBytes();
    bool AsyncReceiveBytesN(unsigned int n);
    bool AsyncReceiveString();
    bool AsyncReceiveToCRLF();
    bool AsyncReceiveUntilMatch(XString &match);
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
    void get_AsyncDnsResult(XString &out);
    void get_AsyncReceivedString(XString &out);
    void get_AsyncReceivedBytes(DataBuffer &out);
    void get_AsyncDnsLog(XString &out);
    void get_AsyncConnectLog(XString &out);
    void get_AsyncAcceptLog(XString &out);
    void get_AsyncSendLog(XString &out);
    void get_AsyncReceiveLog(XString &out);
    // A new object adopting the connection the background accept left (the caller owns it),
    // or null.
    ClsSocket *AsyncAcceptSocket();
    // The application lets the object go: every running background operation is aborted; the
    // object is freed by the last release (a running operation holds one reference).
    void releaseByApplication();
    // Aborts every background operation of this object itself (not of a selected member).
    void abortBackgroundOperations();
    // The exclusion checks of the background operations; each logs its refusal.
    bool backgroundInProgress(LogBase &log);
    bool backgroundBlocksReading(LogBase &log);
    bool backgroundBlocksSending(LogBase &log);

    // ---- Sending ----
    bool SendBytes(DataBuffer &data, ProgressEvent *ev);
    bool SendBytes2(DataBuffer &data) { return SendBytes(data, nullptr); }
    bool SendByteData(DataBuffer &data, ProgressEvent *ev) { return SendBytes(data, ev); }
    bool SendBd(ClsBinData &data, unsigned int offset, unsigned int count, ProgressEvent *ev);
    bool SendBytesENC(XString &encoded, XString &encoding, ProgressEvent *ev);
    bool SendString(XString &text, ProgressEvent *ev);
    bool SendSb(ClsStringBuilder &sb, ProgressEvent *ev);
    bool SendByte(int value, ProgressEvent *ev);
    bool SendInt16(int value, bool bigEndian, ProgressEvent *ev);
    bool SendInt32(int value, bool bigEndian, ProgressEvent *ev);
    bool SendCount(int count, ProgressEvent *ev);
    int CheckWriteable(int maxWaitMs, ProgressEvent *ev);
    bool clsSockSendBytes(const unsigned char *data, unsigned int length, SocketParams &params, LogBase &log);

    // ---- Receiving ----
    bool ReceiveBytes(DataBuffer &out, ProgressEvent *ev);
    bool ReceiveBytesENC(XString &encoding, XString &out, ProgressEvent *ev);
    bool ReceiveBd(ClsBinData &data, ProgressEvent *ev);
    bool ReceiveBytesToFile(XString &path, ProgressEvent *ev);
    bool ReceiveSb(ClsStringBuilder &sb, ProgressEvent *ev);
    bool ReceiveUntilByteBd(int byte, ClsBinData &data, ProgressEvent *ev);
    bool ReceiveBytesN(unsigned int n, DataBuffer &out, ProgressEvent *ev);
    bool ReceiveNBytesENC(unsigned int n, XString &encoding, XString &out, ProgressEvent *ev);
    bool ReceiveBdN(unsigned int n, ClsBinData &data, ProgressEvent *ev);
    bool ReceiveByte(bool isUnsigned, ProgressEvent *ev);
    bool ReceiveInt16(bool bigEndian, bool isUnsigned, ProgressEvent *ev);
    bool ReceiveInt32(bool bigEndian, ProgressEvent *ev);
    int ReceiveCount(ProgressEvent *ev);
    bool ReceiveUntilByte(int byte, DataBuffer &out, ProgressEvent *ev);
    bool ReceiveStringUntilByte(int byte, XString &out, ProgressEvent *ev);
    bool ReceiveString(XString &out, ProgressEvent *ev);
    bool ReceiveStringMaxN(int maxBytes, XString &out, ProgressEvent *ev);
    bool ReceiveUntilMatch(XString &match, XString &out, ProgressEvent *ev);
    bool ReceiveToCRLF(XString &out, ProgressEvent *ev);
    bool PollDataAvailable(ProgressEvent *ev);

    // ---- The object as a read-until-match source ----
    DataBufferView *rumGetBuffer() override;
    bool rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData, _vmIoParams &io,
                         LogBase &log) override;
    bool rumIsConnected(LogBase &log) override;

private:
    // The selected member of the set (with a reference for the scope), unless that is the
    // object itself: the operations that follow the selection run on it instead.
    class SelectedMember {
    public:
        explicit SelectedMember(ClsSocket &s) : m_m(s.m_isSet ? s.getSelectorSocket() : nullptr)
        {
            if (m_m == &s) {
                m_m->decRefCount();
                m_m = nullptr;
            }
        }
        ~SelectedMember()
        {
            if (m_m)
                m_m->decRefCount();
        }
        explicit operator bool() const { return m_m != nullptr; }
        ClsSocket *operator->() const { return m_m; }
        ClsSocket *get() const { return m_m; }

    private:
        ClsSocket *m_m;
    };
    friend class SelectedMember;

    // Raises m_busyCount for a scope.
    class BusyScope {
    public:
        explicit BusyScope(ClsSocket &s) : m_s(s) { ++m_s.m_busyCount; }
        ~BusyScope() { --m_s.m_busyCount; }

    private:
        ClsSocket &m_s;
    };

    void initDefaults();
    void releaseConnection();
    void configureNew(Socket2 *s, LogBase &log);
    // The checks shared by the transfer methods; each logs and sets its code when it fails.
    bool noConnectionForSending(LogBase &log);
    bool noConnectionForReceiving(LogBase &log);
    bool anotherReader(LogBase &log);
    bool anotherWriter(LogBase &log);
    // The background-operation check of the transfer frame (the sending or the reading form):
    // a refusal sets the send or receive fail reason 1.
    bool backgroundRefusesTransfer(bool send, LogBase &log);
    // The codes 5 to 10 from the per-call parameters, and 13: a TLS connection cut without
    // the peer's close_notify or in the middle of a record (10 stays the clean end).
    static void failReasonFromParams(SocketParams &params, int &reason);
    void setSendFailReason(SocketParams &params) { failReasonFromParams(params, m_sendFailReason); }
    void setReceiveFailReason(SocketParams &params) { failReasonFromParams(params, m_receiveFailReason); }
    // The same for a send limited by MaxSendIdleMs or a receive limited by MaxReadIdleMs, with
    // the time-out line naming the property when the wait timed out (fail reason 5).
    void setSendFailReason(SocketParams &params, LogBase &log);
    void setReceiveFailReason(SocketParams &params, LogBase &log);
    void sessionLog(const char *name, const unsigned char *data, unsigned int n);
    void sessionLog(const char *name, const DataBuffer &buf, unsigned int from);
    // One receive of the connection until out grew (reads that bring nothing repeat); each read
    // asks for readSize bytes, ReceivePacketSize when 0.
    bool readSome(Socket2 &s, DataBuffer &out, SocketParams &params, LogBase &log, unsigned int readSize = 0);
    // Read size of a fixed-count receive that still wants `remaining` bytes (see receiveN).
    unsigned int fixedCountReadSize(unsigned int remaining) const;
    bool sendFew(const char *name, const unsigned char *bytes, unsigned int n, ProgressEvent *ev);
    bool sendStringX(XString &text, ProgressEvent *ev, LogBase &log);
    bool clsSockReceiveBytes(DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    bool clsSockReceiveBytesN(unsigned int n, DataBuffer &out, bool forInt, ProgressMonitor *pm, LogBase &log);
    bool receiveN(Socket2 &s, unsigned int n, DataBuffer &out, SocketParams &params, LogBase &log);
    bool receiveMaxN(Socket2 &s, unsigned int max, DataBuffer &out, SocketParams &params, LogBase &log);
    bool receiveUntilByte(Socket2 &s, unsigned char byte, DataBuffer &out, SocketParams &params, LogBase &log);
    bool receiveUntilByteX(int byte, DataBuffer &out, bool backgroundCheck, ProgressEvent *ev, LogBase &log);
    bool receiveUntilMatchX(XString &match, XString &out, ProgressMonitor *pm, LogBase &log);
    bool receiveInt(bool isUnsigned, bool bigEndian, unsigned int size, ProgressEvent *ev, LogBase &log);
    // The received bytes as text by StringCharset, appended to out.
    bool bytesToText(const DataBuffer &bytes, XString &out, bool withMessages, LogBase &log);
    // The string receive: the read-ahead buffer, else one read; the text appended to out.
    bool receiveStringX(XString &out, ProgressEvent *ev, LogBase &log);
    // The available-bytes receive run twice when the first brought nothing.
    bool receiveAvailable(DataBuffer &out, ProgressEvent *ev, LogBase &log);
    bool finishTransfer(bool ok, bool send);

    // The state of one background operation; the flags are read without the lock.
    struct BgOp {
        BgOp();
        ~BgOp();
        // Started: in progress, not successful, abort and log cleared.
        void begin();
        std::atomic<bool> inProgress;
        std::atomic<bool> success;
        _vmLogger log;
        ProgressMonitor *pm;
    };
    enum BgKind { kBgDns, kBgConnect, kBgAccept, kBgSend, kBgReceive };
    // Raises the flags, starts the detached thread holding one reference to the object.
    bool startBackground(BgKind kind, BgOp &op);
    void runBackground(BgKind kind);
    bool doAsyncDns();
    bool doAsyncConnect();
    bool doAsyncAccept();
    bool doAsyncSend();
    bool doAsyncReceive();
    void getBgLog(BgOp &op, XString &out);
    bool startReceive(int kind, unsigned int count, XString *match);
    bool backgroundRefuses(bool send, bool receive, LogBase &log);
    // Removes member slot i and releases the set's reference.
    void removeMemberAt(int i);
    int buildFdSet(VelmoraFdSet &fdSet);
    // buildFdSet in one walk; with preBuffered, members whose read-ahead holds bytes fill the
    // set alone and the result is -2 minus their number.
    int buildFdSetX(VelmoraFdSet &fdSet, bool preBuffered);
    // The members' handles kept by the last full walk (ClsSocketSelect.cpp), or null.
    struct SetHandles;
    SetHandles *currentSetHandles();
    void forgetSetHandles();
    void keepSetHandles(unsigned int epoch, const std::vector<std::pair<int, int>> &handles,
                        const std::vector<Socket2 *> &conns, const VelmoraFdSet &fdSet);
    int fillFromSetHandles(SetHandles &c, VelmoraFdSet &fdSet, bool preBuffered);
    int selectX(bool forReading, int timeoutMs, ProgressEvent *ev);

    // A new object adopting an accepted connection, with this listener's socket settings.
    ClsSocket *adoptAccepted(Socket2 *conn, LogBase &log);

    static std::atomic<long long> m_numLiveObjects;
    unsigned int m_magic;
    std::atomic<int> m_busyCount;
    // Set while Close, AcceptNextConnection or AddSslAcceptableClientCaDn runs; examined before
    // the lock is taken, so those calls refuse at once instead of waiting on a waiting accept.
    std::atomic<bool> m_methodBusy;
    ExtPtrArraySb *m_acceptableCaDns;
    Socket2 *m_sock2;
    bool m_bigEndian;
    bool m_soReuseAddr;
    bool m_keepAlive;
    XString m_sshKnownHostsFile;
    bool m_sshRefuseUnknownHosts;
    XString m_lastHost;
    TlsSessionInfo m_tlsSession;
    int m_objectId;
    int m_receivedInt;
    bool m_ssl;
    bool m_lastMethodFailed;
    bool m_sslServerReady;
    bool m_inDnsLookup;
    bool m_inReceive;
    bool m_inSend;
    bool m_inAccept;
    bool m_inConnect;
    bool m_inClose;
    unsigned int m_timingStart; // monotonic seconds from 1 taken by StartTiming; 0: never started
    XString m_userData;
    int m_maxReadIdleMs;
    int m_maxSendIdleMs;
    XString m_stringCharset;
    int m_sendPacketSize;
    int m_receivePacketSize;
    bool m_keepSessionLog;
    DataLog m_sessionLog;
    XString m_sessionLogEncoding;
    int m_maxToReceive;
    int m_listenPort;
    int m_listenBacklog;
    int m_acceptFailReason;
    int m_receiveFailReason;
    int m_sendFailReason;
    int m_debugDnsDelayMs;
    int m_debugConnectDelayMs;
    TlsTrustSource *m_trust;

    // The set: members with one reference each, the fd sets of the last selects.
    ExtPtrArrayRc *m_setMembers;
    // Raised by the first TakeSocket: an object that never held members selects nothing,
    // which its operations learn without taking the lock.
    std::atomic<bool> m_isSet;
    SetHandles *m_setHandles;
    VelmoraFdSet *m_readFdSet;
    VelmoraFdSet *m_writeFdSet;
    int m_selectorIndex;
    int m_selectorReadIndex;
    int m_selectorWriteIndex;

    // Background operations.
    BgOp m_bgDns, m_bgConnect, m_bgAccept, m_bgSend, m_bgReceive;
    XString m_asyncDnsHost;
    int m_asyncDnsMaxWaitMs;
    XString m_asyncDnsResult;
    XString m_asyncConnectHost;
    int m_asyncConnectPort;
    bool m_asyncConnectTls;
    int m_asyncConnectMaxWaitMs;
    int m_asyncAcceptMaxWaitMs;
    Socket2 *m_asyncAcceptedSock2;
    DataBuffer *m_asyncSendBytes;
    int m_asyncReceiveKind;
    unsigned int m_asyncReceiveCount;
    XString m_asyncMatchString;
    DataBuffer *m_asyncReceivedBytes;
    XString m_asyncReceivedString;

    ClsSocket &operator=(const ClsSocket &) = delete;
};

} // namespace velmora
