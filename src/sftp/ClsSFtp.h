// ClsSFtp: the SFTP client object (the implementation behind the SFTP handle). It owns one SSH
// connection (an SshTransport, one reference held), made by itself (directly, or through the
// SOCKS and HTTP-proxy settings of _clsTcp) or tunnelled through the connection of a ClsSsh,
// and the one "session" channel that runs the "sftp" subsystem. Its life on the wire:
// Connect or ConnectThroughSsh, AuthenticatePw / AuthenticatePk / AuthenticatePwPk,
// InitializeSftp, file operations, Disconnect.
//
//   ClsSFtp.cpp        construction, properties, connecting, authenticating, disconnecting,
//                      the checks every operation makes first
//   ClsSFtpPacket.cpp  the packet layer: sending requests (direct or windowed), reading and
//                      reassembling replies, matching them to their requests, STATUS replies,
//                      the read-failure rule
//   ClsSFtpInit.cpp    InitializeSftp: the channel, the subsystem, INIT and VERSION
//
// Where this object goes beyond the plain reading of its description:
//   - host keys: KnownHostsFile and RefuseUnknownHosts go to the transport, which decides
//     during the key exchange exactly as for the SSH object: a key that contradicts the file
//     fails Connect before any credential is sent; an unknown host connects unless
//     RefuseUnknownHosts is set;
//   - ConnectThroughSsh with an SSH object that holds no connection fails ("The SSH object
//     to tunnel through is not connected.") instead of connecting directly;
//   - an incoming packet announcing more than SftpPacket::kMaxSftpPacket bytes fails the read
//     and drops the connection (the stream cannot be resynchronised);
//   - every reader waits for the reply to its own request id: replies to older requests
//     (left over from an aborted transfer) are dropped with a log line, never taken as the
//     answer;
//   - a request goes out in one channel message only when it fits both the server's current
//     window and its maximum packet size; otherwise the windowed send is used;
//   - the negotiated version is min(offered, received); a reply to INIT that is not
//     SSH_FXP_VERSION fails InitializeSftp; each InitializeSftp starts the extension lists
//     empty;
//   - passwords are held in secure strings and never logged.
//
// Every public method takes the object's lock for its whole run, except the plain getters
// and setters of flags and numbers.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/TcpSettings.h"

namespace velmora {

class ClsSecureString;
class ClsSsh;
class ClsSshKey;
class ProgressEvent;
class SocketParams;
class SshReadParams;
class SshTransport;

class ClsSFtp : public _clsTcp {
public:
    static const unsigned int kNoChannel = 0xFFFFFFFF;
    // IdleTimeoutMs value that means "do not wait".
    static const unsigned int kNoWaitMarker = 0xBEDA3570;

    ClsSFtp();
    ~ClsSFtp() override;
    static ClsSFtp *createNewCls();

    void put_SoRcvBuf(int n) override;
    void put_SoSndBuf(int n) override;
    void put_TcpNoDelay(bool b) override;
    void put_BandwidthThrottleUp(int n) override;
    void put_BandwidthThrottleDown(int n) override;
    void dotNetDispose() override;

    // ---- properties ----
    int get_AuthFailReason() const { return m_authFailReason; }
    void get_ClientIdentifier(XString &out);
    void put_ClientIdentifier(XString &v);
    int get_DisconnectCode() const { return (int)m_disconnectCode; }
    void get_DisconnectReason(XString &out);
    bool get_EnableCompression() const { return m_enableCompression; }
    void put_EnableCompression(bool b) { m_enableCompression = b; }
    void get_FilenameCharset(XString &out);
    void put_FilenameCharset(XString &v);
    void get_ForceCipher(XString &out);
    void put_ForceCipher(XString &v);
    bool get_ForceV3() const { return m_forceV3; }
    void put_ForceV3(bool b) { m_forceV3 = b; }
    void get_HostKeyAlg(XString &out);
    void put_HostKeyAlg(XString &v);
    void get_HostKeyFingerprint(XString &out);
    int get_IdleTimeoutMs() const { return (int)m_idleTimeoutMs; }
    void put_IdleTimeoutMs(int ms);
    bool get_IncludeDotDirs() const { return m_includeDotDirs; }
    void put_IncludeDotDirs(bool b) { m_includeDotDirs = b; }
    int get_InitializeFailCode() const { return (int)m_initializeFailCode; }
    void get_InitializeFailReason(XString &out);
    bool get_IsConnected();
    bool get_KeepSessionLog() const { return m_keepSessionLog; }
    void put_KeepSessionLog(bool b);
    void get_KnownHostsFile(XString &out);
    void put_KnownHostsFile(XString &v);
    int get_MaxPacketSize() const { return (int)m_maxPacketSize; }
    void put_MaxPacketSize(int n);
    bool get_PasswordChangeRequested() const { return m_passwordChangeRequested; }
    bool get_PreserveDate() const { return m_preserveDate; }
    void put_PreserveDate(bool b) { m_preserveDate = b; }
    int get_ProtocolVersion() const { return (int)m_protocolVersion; }
    bool get_RefuseUnknownHosts() const { return m_refuseUnknownHosts; }
    void put_RefuseUnknownHosts(bool b) { m_refuseUnknownHosts = b; }
    void get_ServerIdentifier(XString &out);
    void get_SessionLog(XString &out);
    int get_UploadChunkSize() const { return (int)m_uploadChunkSize; }
    void put_UploadChunkSize(int n);
    bool get_UtcMode() const { return m_utcMode; }
    void put_UtcMode(bool b) { m_utcMode = b; }
    unsigned int get_XferByteCount() const;
    long long get_XferByteCount64() const { return m_xferByteCount; }

    // The extensions the server announced at the last InitializeSftp, in order.
    int get_NumExtensions();
    bool getExtensionName(int i, XString &out);
    bool getExtensionData(int i, XString &out);
    // True when the server announced the extension (exact name).
    bool hasExtension(const char *name);

    // ---- connection and authentication (ClsSFtp.cpp) ----
    bool Connect(XString &host, int port, ProgressEvent *ev);
    bool ConnectThroughSsh(ClsSsh &ssh, XString &host, int port, ProgressEvent *ev);
    bool AuthenticatePw(XString &login, XString &password, ProgressEvent *ev);
    bool AuthenticateSecPw(ClsSecureString &login, ClsSecureString &password, ProgressEvent *ev);
    bool AuthenticatePk(XString &login, ClsSshKey &key, ProgressEvent *ev);
    bool AuthenticatePwPk(XString &login, XString &password, ClsSshKey &key, ProgressEvent *ev);
    bool AuthenticateSecPwPk(ClsSecureString &login, ClsSecureString &password, ClsSshKey &key, ProgressEvent *ev);
    bool InitializeSftp(ProgressEvent *ev);
    void Disconnect();
    void ClearSessionLog();
    bool SendIgnore(ProgressEvent *ev);

    // ---- checks made first by every operation ----
    bool checkConnected(LogBase &log);
    bool checkChannel(LogBase &log);
    bool checkInitialized(LogBase &log);
    bool haveOpenChannel();
    void sftp_disconnect(LogBase &log);
    // After an aborted transfer: drops the connection (the server may still send replies to
    // requests of the transfer).
    void checkUserAbortedAndDisconnect(SocketParams &sp, LogBase &log);

    // ---- packet layer (ClsSFtpPacket.cpp) ----
    // Frames and sends one request; reqId gets its id (none for SSH_FXP_INIT). direct: one
    // channel message when it fits the server's window and maximum packet size.
    bool sendFxpPacket(bool direct, unsigned char type, const DataBuffer &payload, unsigned int &reqId,
                       SocketParams &sp, LogBase &log);
    bool sendFxpRead(bool direct, const DataBuffer &handle, long long offset, unsigned int length,
                     unsigned int &reqId, SocketParams &sp, LogBase &log);
    // Appends the handle (hex text decoded) or the file name (in FilenameCharset) as an SSH
    // string.
    void packHandleOrFilename(XString &text, bool isHandle, DataBuffer &payload);
    // One whole packet (from what is left over, then from the channel).
    bool readSftpPacket(DataBuffer &packet, bool &disconnectReceived, bool &eofReceived, bool &closeReceived,
                        SocketParams &sp, LogBase &log);
    bool readPacket2a(DataBuffer &packet, unsigned char &type, bool &disconnectReceived, bool &eofReceived,
                      bool &closeReceived, unsigned int &reqId, SocketParams &sp, LogBase &log);
    // The reply to request reqId: replies to earlier ids are dropped and logged; a reply with
    // a later id fails the read.
    bool readReply(unsigned int reqId, DataBuffer &packet, unsigned char &type, SocketParams &sp, LogBase &log);
    bool parsePacket(const DataBuffer &packet, unsigned char &type, unsigned int &reqId, LogBase &log);
    void handleReadFailure(SocketParams &sp, bool disconnectReceived, LogBase &log);
    void checkDisconnectAfterClose(SocketParams &sp, LogBase &log);
    // The STATUS reply to reqId: true for SSH_FX_OK. A failed read disconnects.
    bool readStatusResponse2(const char *requestName, unsigned int reqId, XString &message, SocketParams &sp,
                             LogBase &log, bool logFailure = true);
    bool readStatusResponse(const char *requestName, unsigned int reqId, bool quiet, SocketParams &sp, LogBase &log);
    void logStatusResponse2(const char *requestName, const DataBuffer &packet, LogBase &log);
    void fillReadParams(SshReadParams &rp);
    unsigned int waitMs() const;
    // The status code of the last STATUS reply read.
    unsigned int lastStatusCode() const { return m_lastStatusCode; }

    SshTransport *getTransport() { return m_transport; }
    unsigned int channelNum() const { return m_channelNum; }
    unsigned int nextRequestId() const { return m_nextRequestId; }

private:
    friend struct ClsSFtpFrame;

    bool connectOnce(ClsSsh *ssh, XString &host, int port, SocketParams &sp, LogBase &log);
    bool connectInner(ClsSsh *ssh, XString &host, int port, bool &kexHint, bool &ignoreHint, SocketParams &sp,
                      LogBase &log);
    void saveSessionLog();
    void releaseTransport();
    void checkLostDuringAuth(SocketParams &sp, LogBase &log);
    bool authenticatePw(XString &login, XString &password, SocketParams &sp, LogBase &log);
    bool authenticatePwPk(XString &login, XString *password, ClsSshKey &key, SocketParams &sp, LogBase &log);
    bool initializeSftp(SocketParams &sp, bool &sawEof, LogBase &log);
    void toSessionLog(const char *prefix, const char *text);

    unsigned int m_nextRequestId;
    bool m_forceV3;
    bool m_utcMode;
    bool m_isCoZServer;
    bool m_wsFtpQuirk;
    bool m_preferRsaHostKey;
    bool m_includeDotDirs;
    bool m_passwordChangeRequested;
    bool m_authenticated;
    bool m_initialized;
    bool m_preserveDate;
    unsigned int m_uploadChunkSize;
    int m_authFailReason;
    DataBuffer m_leftover;
    bool m_enableCompression;
    XString m_serverIdentifier;
    XString m_clientIdentifier;
    XString m_forceCipher;
    unsigned int m_protocolVersion;
    bool m_keepSessionLog;
    StringBuffer m_savedSessionLog;
    XString m_filenameCharset;
    ExtPtrArraySb m_extNames;
    ExtPtrArraySb m_extData;
    unsigned int m_idleTimeoutMs;
    unsigned int m_channelInitialWindow;
    unsigned int m_maxChannelSendPacketSize;
    unsigned int m_maxPacketSize;
    unsigned int m_initializeFailCode;
    StringBuffer m_initializeFailReason;
    unsigned int m_disconnectCode;
    StringBuffer m_disconnectReason;
    SshTransport *m_transport;
    unsigned int m_channelNum;
    DataBuffer m_readPayloadScratch;
    DataBuffer m_packetScratch;
    DataBuffer m_stderrScratch;
    long long m_xferByteCount;
    XString m_knownHostsFile;
    bool m_refuseUnknownHosts;
    unsigned int m_lastStatusCode;

    ClsSFtp(const ClsSFtp &) = delete;
    ClsSFtp &operator=(const ClsSFtp &) = delete;
};

} // namespace velmora
