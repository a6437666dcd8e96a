// ClsSFtp: the SFTP client object (the implementation behind the SFTP handle). It owns one SSH
// connection (an SshTransport, one reference held), made by itself (directly, or through the
// SOCKS and HTTP-proxy settings of _clsTcp) or tunnelled through the connection of a ClsSsh,
// and the one "session" channel that runs the "sftp" subsystem. Its life on the wire:
// Connect or ConnectThroughSsh, AuthenticatePw / AuthenticatePk / AuthenticatePwPk,
// InitializeSftp, file operations, Disconnect.
//
//   ClsSshSession.cpp  (the base shared with the SSH object, in src/ssh/) the connection's
//                      properties, connecting and its retries, password and key
//                      authentication, host keys
//   ClsSFtp.cpp        construction, this object's properties and hooks, connecting with the
//                      server-quirk retries, disconnecting, the checks every operation makes
//                      first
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
#include "foundation/HashMap.h"
#include "foundation/PerformanceMon.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "ssh/ClsSshSession.h"
#include "sftp/SftpPathState.h"
#include "system/FileMatchingSpec.h"

namespace velmora {

class ClsBinData;
class ClsDateTime;
class ClsStringBuilder;
class ClsSFtpDir;
struct ClsSFtpFrame;
class _vmSFtpFile;
class VelmoraFileTime;
class SftpByteSink;
class SftpByteSource;
class SFtpFileAttr;
class SftpTreeDownload;
class VelmoraSysTime;
class ClsSsh;
class ProgressEvent;
class SocketParams;
class SshReadParams;
class SshTransport;

class ClsSFtp : public ClsSshSession {
public:
    static const unsigned int kNoChannel = 0xFFFFFFFF;
    // IdleTimeoutMs value that means "do not wait".
    static const unsigned int kNoWaitMarker = 0xBEDA3570;

    ClsSFtp();
    ~ClsSFtp() override;
    static ClsSFtp *createNewCls();

    void put_BandwidthThrottleUp(int n) override;
    void put_BandwidthThrottleDown(int n) override;
    void dotNetDispose() override;

    // ---- properties ----
    void get_FilenameCharset(XString &out);
    void put_FilenameCharset(XString &v);
    bool get_ForceV3() const { return m_forceV3; }
    void put_ForceV3(bool b) { m_forceV3 = b; }
    bool get_IncludeDotDirs() const { return m_includeDotDirs; }
    void put_IncludeDotDirs(bool b) { m_includeDotDirs = b; }
    int get_InitializeFailCode() const { return (int)m_initializeFailCode; }
    void get_InitializeFailReason(XString &out);
    bool get_IsConnected();
    int get_MaxPacketSize() const { return (int)m_maxPacketSize; }
    void put_MaxPacketSize(int n);
    bool get_PreserveDate() const { return m_preserveDate; }
    void put_PreserveDate(bool b) { m_preserveDate = b; }
    int get_ProtocolVersion() const { return (int)m_protocolVersion; }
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

    // ---- connection (ClsSFtp.cpp; the Authenticate methods are ClsSshSession's) ----
    bool Connect(XString &host, int port, ProgressEvent *ev);
    bool ConnectThroughSsh(ClsSsh &ssh, XString &host, int port, ProgressEvent *ev);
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
    // Requests sent together in one channel message: frameFxpRead appends a READ to batch
    // and returns its id; sendFxpBatch sends what was framed (one message when it fits the
    // server's window and maximum packet size, else the windowed send).
    unsigned int frameFxpRead(const DataBuffer &handle, long long offset, unsigned int length, DataBuffer &batch);
    bool sendFxpBatch(const DataBuffer &batch, SocketParams &sp, LogBase &log);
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
    friend class SftpTreePipeline;
    friend class SftpTreeUpload;
    friend class SftpTreeDownload;

    // the hooks of the shared connection part
    void logFrameLines(LogBase &log) override;
    bool connectSession(ClsSshSession *tunnel, XString &host, int port, SocketParams &sp, LogBase &log) override;
    void beginConnectAttempt(XString &hostIn, XString &host, int port, bool viaTunnel, LogBase &log) override;
    void addConnectSettings(SshConnectSettings &s, LogBase &log) override;
    void tunnelReadParams(SshReadParams &rp) override { fillReadParams(rp); }
    void transportReleased() override;
    bool checkSessionConnected(LogBase &log) override { return checkConnected(log); }
    void logLogin(XString &login, bool withKey, LogBase &log) override;
    void beforeAuthExchange(LogBase &log) override;
    bool initializeSftp(SocketParams &sp, bool &sawEof, LogBase &log);
    void toSessionLog(const char *prefix, const char *text);

    unsigned int m_nextRequestId;
    bool m_forceV3;
    bool m_utcMode;
    bool m_isCoZServer;
    bool m_wsFtpQuirk;
    bool m_includeDotDirs;
    bool m_initialized;
    bool m_preserveDate;
    unsigned int m_uploadChunkSize;
    DataBuffer m_leftover;
    unsigned int m_protocolVersion;
    XString m_filenameCharset;
    ExtPtrArraySb m_extNames;
    ExtPtrArraySb m_extData;
    unsigned int m_channelInitialWindow;
    unsigned int m_maxChannelSendPacketSize;
    unsigned int m_maxPacketSize;
    unsigned int m_initializeFailCode;
    StringBuffer m_initializeFailReason;
    unsigned int m_channelNum;
    DataBuffer m_readPayloadScratch;
    DataBuffer m_packetScratch;
    DataBuffer m_stderrScratch;
    long long m_xferByteCount;
    unsigned int m_lastStatusCode;

    ClsSFtp(const ClsSFtp &) = delete;
    ClsSFtp &operator=(const ClsSFtp &) = delete;

    // ---- path operations, attribute queries and changes, listings (ClsSFtpPaths.cpp,
    // ClsSFtpAttrs.cpp, ClsSFtpDir.cpp) ----
public:
    bool OpenFile(XString &remotePath, XString &access, XString &createDisposition, XString &handleOut,
                  ProgressEvent *ev);
    bool CloseHandle(XString &handle, ProgressEvent *ev);
    bool RemoveFile(XString &remotePath, ProgressEvent *ev);
    bool RemoveDir(XString &remotePath, ProgressEvent *ev);
    bool CreateDir(XString &remotePath, ProgressEvent *ev);
    bool RenameFileOrDir(XString &oldPath, XString &newPath, ProgressEvent *ev);
    bool HardLink(XString &oldPath, XString &newPath, ProgressEvent *ev);
    bool SymLink(XString &oldPath, XString &newPath, ProgressEvent *ev);
    bool ReadLink(XString &path, XString &targetOut, ProgressEvent *ev);
    bool RealPath(XString &originalPath, XString &composePath, XString &absPathOut, ProgressEvent *ev);
    bool Fsync(XString &handle, ProgressEvent *ev);
    bool OpenDir(XString &remotePath, XString &handleOut, ProgressEvent *ev);
    ClsSFtpDir *ReadDir(XString &handle, ProgressEvent *ev);

    int FileExists(XString &remotePath, bool followLinks, ProgressEvent *ev);
    long long GetFileSize64(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev);
    int GetFileSize32(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev);
    bool GetFileSizeStr(XString &pathOrHandle, bool followLinks, bool isHandle, XString &out, ProgressEvent *ev);
    bool GetFileCreateTime(XString &pathOrHandle, bool followLinks, bool isHandle, VelmoraSysTime &out,
                           ProgressEvent *ev);
    bool GetFileLastModified(XString &pathOrHandle, bool followLinks, bool isHandle, VelmoraSysTime &out,
                             ProgressEvent *ev);
    bool GetFileLastAccess(XString &pathOrHandle, bool followLinks, bool isHandle, VelmoraSysTime &out,
                           ProgressEvent *ev);
    ClsDateTime *GetFileCreateDt(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev);
    ClsDateTime *GetFileLastModifiedDt(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev);
    ClsDateTime *GetFileLastAccessDt(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev);
    bool GetFileCreateTimeStr(XString &pathOrHandle, bool followLinks, bool isHandle, XString &out,
                              ProgressEvent *ev);
    bool GetFileLastModifiedStr(XString &pathOrHandle, bool followLinks, bool isHandle, XString &out,
                                ProgressEvent *ev);
    bool GetFileLastAccessStr(XString &pathOrHandle, bool followLinks, bool isHandle, XString &out,
                              ProgressEvent *ev);
    bool GetFileOwner(XString &pathOrHandle, bool followLinks, bool isHandle, XString &out, ProgressEvent *ev);
    bool GetFileGroup(XString &pathOrHandle, bool followLinks, bool isHandle, XString &out, ProgressEvent *ev);
    int GetFilePermissions(XString &pathOrHandle, bool followLinks, bool isHandle, ProgressEvent *ev);
    bool SetCreateTime(XString &pathOrHandle, bool isHandle, VelmoraSysTime &t, ProgressEvent *ev);
    bool SetLastModifiedTime(XString &pathOrHandle, bool isHandle, VelmoraSysTime &t, ProgressEvent *ev);
    bool SetLastAccessTime(XString &pathOrHandle, bool isHandle, VelmoraSysTime &t, ProgressEvent *ev);
    bool SetCreateDt(XString &pathOrHandle, bool isHandle, ClsDateTime &dt, ProgressEvent *ev);
    bool SetLastModifiedDt(XString &pathOrHandle, bool isHandle, ClsDateTime &dt, ProgressEvent *ev);
    bool SetLastAccessDt(XString &pathOrHandle, bool isHandle, ClsDateTime &dt, ProgressEvent *ev);
    bool SetCreateTimeStr(XString &pathOrHandle, bool isHandle, XString &rfc822, ProgressEvent *ev);
    bool SetLastModifiedTimeStr(XString &pathOrHandle, bool isHandle, XString &rfc822, ProgressEvent *ev);
    bool SetLastAccessTimeStr(XString &pathOrHandle, bool isHandle, XString &rfc822, ProgressEvent *ev);
    bool SetOwnerAndGroup(XString &pathOrHandle, bool isHandle, XString &owner, XString &group, ProgressEvent *ev);
    bool SetPermissions(XString &pathOrHandle, bool isHandle, unsigned int perms, ProgressEvent *ev);
    bool CopyFileAttr(XString &localPath, XString &remotePathOrHandle, bool isHandle, ProgressEvent *ev);
    bool Add64(XString &a, XString &b, XString &out);
    bool get_EnableCache() const { return m_enableCache; }
    void put_EnableCache(bool b) { m_enableCache = b; }
    void ClearCache();
    void get_ReadDirMustMatch(XString &out);
    void put_ReadDirMustMatch(XString &v);
    void get_ReadDirMustNotMatch(XString &out);
    void put_ReadDirMustNotMatch(XString &v);

    // Internal routines used by the transfer, listing and synchronisation code.
    bool openRemoteSFtpFile(bool quiet, XString &remotePath, XString &access, XString &disposition,
                            XString &handleOut, XString &localPathForAttrs, unsigned int &statusCode,
                            XString &pathUsed, SocketParams &sp, LogBase &log);
    // The OPEN request's payload (name, flags, attributes) as openFileInner sends it; logs
    // its flags.
    bool buildOpenPayload(bool quiet, XString &remotePath, XString &access, XString &disposition,
                          XString &localPathForAttrs, DataBuffer &payload, LogBase &log);
    bool openFileInner(bool quiet, XString &remotePath, XString &access, XString &disposition, XString &handleOut,
                       XString &localPathForAttrs, unsigned int &statusCode, XString &statusMessage,
                       SocketParams &sp, LogBase &log);
    bool closeHandle(bool quiet, XString &handle, SocketParams &sp, LogBase &log);
    bool removeFile1(XString &remotePath, SocketParams &sp, LogBase &log);
    bool removeFile2(bool quiet, XString &remotePath, XString &statusMessage, SocketParams &sp, LogBase &log);
    bool createDir(XString &remotePath, bool quiet, SocketParams &sp, LogBase &log);
    bool openDir(bool quiet, XString &remotePath, XString &handleOut, SocketParams &sp, LogBase &log);
    ClsSFtpDir *readDir(bool quiet, XString &handle, SocketParams &sp, LogBase &log);
    // The attributes of a path or handle; ownedByCaller true: the caller deletes the record,
    // false: the cache keeps it (valid until the cache next changes).
    SFtpFileAttr *fetchAttributes(bool quiet, XString &pathOrHandle, bool followLinks, bool isHandle, bool sizeOnly,
                                  bool &ownedByCaller, SocketParams &sp, LogBase &log);
    long long getFileSize(bool quiet, XString &pathOrHandle, bool followLinks, bool isHandle, SocketParams &sp,
                          LogBase &log);
    bool setLastModifiedTime(bool quiet, XString &pathOrHandle, bool isHandle, VelmoraSysTime &t, SocketParams &sp,
                             LogBase &log);
    bool packAttrs(XString &localPath, DataBuffer &out, LogBase &log);
    bool copyFileAttr(XString &localPath, XString &remotePathOrHandle, bool isHandle, SocketParams &sp,
                      LogBase &log);
    // Drops every cached record of path (and of the paths below it).
    void dropCachedPath(const char *pathUtf8);
    // The entry of the handle table, or null.
    SftpLastRead *handleRecord(XString &handle);
    int numOpenHandles() const { return (int)m_handleRecords.getNumEntries(); }

private:
    bool fetchTime(int which, XString &pathOrHandle, bool followLinks, bool isHandle, VelmoraSysTime &out,
                   SocketParams &sp, LogBase &log);
    bool getTimeCall(const char *name, int which, XString &pathOrHandle, bool followLinks, bool isHandle,
                     VelmoraSysTime &out, ProgressEvent *ev);
    ClsDateTime *getTimeDt(const char *name, int which, XString &pathOrHandle, bool followLinks, bool isHandle,
                           ProgressEvent *ev);
    bool getTimeStr(const char *name, int which, XString &pathOrHandle, bool followLinks, bool isHandle,
                    XString &out, ProgressEvent *ev);
    bool getOwnerOrGroup(const char *name, bool group, XString &pathOrHandle, bool followLinks, bool isHandle,
                         XString &out, ProgressEvent *ev);
    bool setTime(const char *name, int which, XString &pathOrHandle, bool isHandle, VelmoraSysTime &t,
                 SocketParams &sp, LogBase &log);
    bool setTimeCall(const char *name, int which, XString &pathOrHandle, bool isHandle, VelmoraSysTime &t,
                     ProgressEvent *ev);
    bool setTimeStr(const char *name, int which, XString &pathOrHandle, bool isHandle, XString &rfc822,
                    ProgressEvent *ev);
    bool sendSetstat(const char *name, XString &pathOrHandle, bool isHandle, SFtpFileAttr &attr, bool quiet,
                     SocketParams &sp, LogBase &log);
    bool linkRequest(const char *method, bool hard, XString &oldPath, XString &newPath, ProgressEvent *ev);
    bool sendPathRequest(const char *name, unsigned char type, XString &path, SocketParams &sp, LogBase &log);
    void cacheInsert(SftpCachedAttr *rec);
    SftpCachedAttr *cacheLookup(const char *key, bool followLinks, bool sizeQuery);
    void afterChange(XString &pathOrHandle, bool isHandle);
    bool insertHandle(const DataBuffer &handleBytes, const char *openedPath, bool isDir, XString &handleOut,
                      bool quiet, LogBase &log);

    _vmHashMap m_handleRecords;
    bool m_openWithNoAttrs = false;
    bool m_enableCache = false;
    SftpAttrCache m_attrCache;
    int m_attrCacheIdx = 0;
    XString m_readDirMustMatch;
    XString m_readDirMustNotMatch;

    // ---- transfers and reads/writes on open handles (ClsSFtpDownload.cpp, ClsSFtpUpload.cpp,
    // ClsSFtpHandleIo.cpp) ----
public:
    // READs kept in flight by the download engine, and the size each asks for.
    static constexpr unsigned int kReadsInFlight = 12;
    static constexpr unsigned int kReadSize = 16371;
    // OpenSSH servers from 6.0 on (readPlan): READs whose DATA replies fill one 32768-byte
    // channel packet, and more of them in flight (768 KiB, well inside our channel window).
    static constexpr unsigned int kOpenSshReadSize = 32755;
    static constexpr unsigned int kOpenSshReadsInFlight = 24;
    // The READ slots a download pipeline has room for.
    static constexpr unsigned int kMaxReadsInFlight = 24;
    // WRITEs kept in flight by the upload engine at most.
    static constexpr unsigned int kWritesInFlight = 12;

    enum ReadMode {
        kReadExact,   // exactly count bytes; short data or an early EOF fails
        kReadToEof,   // from offset until SSH_FX_EOF; count ignored
        kReadUpTo     // at most count bytes; stops at short data or EOF, which succeed
    };

    bool DownloadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev);
    bool UploadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev);
    // Resume: the download appends to the local file from its size, the upload writes the
    // remote file from its size; a copy already as long as the source succeeds at once.
    bool ResumeDownloadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev);
    bool ResumeUploadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev);
    // On a handle opened by OpenFile (left open): the whole file from offset 0.
    bool DownloadFile(XString &handle, XString &localPath, ProgressEvent *ev);
    bool UploadFile(XString &handle, XString &localPath, ProgressEvent *ev);
    // Memory: DownloadBd appends to the object's bytes; DownloadSb appends the text decoded
    // from the charset; UploadSb sends the text in the charset (with its byte-order mark when
    // asked).
    bool DownloadBd(XString &remotePath, ClsBinData &bd, ProgressEvent *ev);
    bool DownloadSb(XString &remotePath, XString &charset, ClsStringBuilder &sb, ProgressEvent *ev);
    bool UploadBd(ClsBinData &bd, XString &remotePath, ProgressEvent *ev);
    bool UploadSb(ClsStringBuilder &sb, XString &remotePath, XString &charset, bool includeBom, ProgressEvent *ev);

    bool ReadFileBytes(XString &handle, unsigned int count, DataBuffer &out, ProgressEvent *ev);
    bool ReadFileBytes32(XString &handle, unsigned int offset, unsigned int count, DataBuffer &out, ProgressEvent *ev);
    bool ReadFileBytes64(XString &handle, long long offset, unsigned int count, DataBuffer &out, ProgressEvent *ev);
    bool ReadFileBytes64s(XString &handle, XString &offset, unsigned int count, DataBuffer &out, ProgressEvent *ev);
    bool ReadFileText(XString &handle, unsigned int count, XString &charset, XString &out, ProgressEvent *ev);
    bool ReadFileText64(XString &handle, long long offset, unsigned int count, XString &charset, XString &out,
                        ProgressEvent *ev);
    int AccumulateBytes(XString &handle, unsigned int count, ProgressEvent *ev);
    bool WriteFileBytes(XString &handle, DataBuffer &data, ProgressEvent *ev);
    bool WriteFileBytes32(XString &handle, unsigned int offset, DataBuffer &data, ProgressEvent *ev);
    bool WriteFileBytes64(XString &handle, long long offset, DataBuffer &data, ProgressEvent *ev);
    bool WriteFileBytes64s(XString &handle, XString &offset, DataBuffer &data, ProgressEvent *ev);
    bool WriteFileText(XString &handle, XString &charset, XString &text, ProgressEvent *ev);
    bool WriteFileText64(XString &handle, long long offset, XString &charset, XString &text, ProgressEvent *ev);
    bool Eof(XString &handle);
    bool LastReadFailed(XString &handle);
    int LastReadNumBytes(XString &handle);
    void ClearAccumulateBuffer();
    void get_AccumulateBuffer(DataBuffer &out);

    // The download engine: READs from offset on the handle (raw bytes), as many in flight and
    // of the size readPlan() gives (12 of 16371 bytes by default, 24 of 32755 from OpenSSH),
    // replies taken in request order by SftpReadPipeline. Only SSH_FX_EOF ends a read successfully;
    // any other error status fails it once the outstanding replies are drained. sawEof: the
    // server answered SSH_FX_EOF.
    // knownSize (kReadToEof; -1 none): the file's size as the server gave it, which READs go
    // no further than but for the one that finds the end (a longer file is still read on).
    bool downloadRange(const DataBuffer &handle, long long offset, long long count, ReadMode mode,
                       SftpByteSink &sink, bool &sawEof, SocketParams &sp, LogBase &log, long long knownSize = -1);
    // The upload engine: WRITEs from offset, sized by the server's initial window
    // (uploadChunkFor). Up to sendAheadMax() WRITEs go out ahead of their replies; at the
    // limit, and when the server's window runs low, replies are collected (down to 2
    // outstanding, or all of them) before sending goes on. Any status but SSH_FX_OK, and any
    // missing reply, fails the upload. written: bytes acknowledged.
    bool uploadRange(const DataBuffer &handle, long long offset, SftpByteSource &src, long long &written,
                     SocketParams &sp, LogBase &log);
    // The 64-bit reads' refusal of a negative offset: false, "Invalid offset." under method.
    bool refuseNegativeOffset(const char *method);
    // offset is not negative and offset + count does not pass LLONG_MAX; else false (logged).
    static bool rangeFitsFileOffsets(long long offset, unsigned long long count, LogBase &log);
    bool readFileBytesToDb(XString &handle, long long offset, unsigned int count, DataBuffer &out,
                           SocketParams &sp, LogBase &log);
    bool writeFileBytes(XString &handle, long long offset, const DataBuffer &data, SocketParams &sp, LogBase &log);

private:
    bool downloadCall(const char *name, XString &remotePath, XString &localPath, bool resume, ProgressEvent *ev);
    bool uploadCall(const char *name, XString &remotePath, XString &localPath, bool resume, ProgressEvent *ev);
    bool downloadFileByName(XString &remotePath, XString &localPath, bool resume, SocketParams &sp, LogBase &log);
    bool uploadFileByName(XString &remotePath, XString &localPath, bool resume, SocketParams &sp, LogBase &log);
    bool downloadToDb(XString &remotePath, DataBuffer &out, SocketParams &sp, LogBase &log);
    bool uploadFromDb(XString &remotePath, const DataBuffer &data, SocketParams &sp, LogBase &log);
    bool readFileCall(const char *name, XString &handle, long long offset, unsigned int count, DataBuffer &out,
                      ProgressEvent *ev);
    bool readTextCall(const char *name, XString &handle, long long offset, unsigned int count, XString &charset,
                      XString &out, ProgressEvent *ev);
    bool writeFileCall(const char *name, XString &handle, long long offset, const DataBuffer &data,
                       ProgressEvent *ev);
    bool writeTextCall(const char *name, XString &handle, long long offset, XString &charset, XString &text,
                       ProgressEvent *ev);
    // Reads one reply, whatever its id (false: the read failed; the connection may be gone).
    bool readAnyReply(DataBuffer &packet, unsigned char &type, unsigned int &id, SocketParams &sp, LogBase &log);
    // Reads SSH messages until a reply can be read (replyReady) or the server's window holds
    // windowNeed bytes; channel data is left for readAnyReply. False: the read failed (logged).
    bool awaitReplyOrWindow(unsigned int windowNeed, bool &replyReady, SocketParams &sp, LogBase &log);

    DataBuffer m_accumulateBuffer;

    // ---- tree synchronisation (ClsSFtpSync.cpp) ----
public:
    // Upload modes: 0 all, 1 missing, 2 missing or newer, 3 newer (existing only), 4 missing
    // or size differs, 5 missing, newer or size differs; any other value fails ("Not a valid
    // mode") before any work.
    bool SyncTreeUpload(XString &localBaseDir, XString &remoteBaseDir, int mode, bool recurse, ProgressEvent *ev);
    // Download modes: 0 all, 1 missing, 2 missing or newer, 3 newer (existing only), 5 missing
    // or size differs, 6 missing, size differs or newer, 99 delete remote files missing
    // locally (the local base must exist); any other value fails ("Not a valid mode").
    bool SyncTreeDownload(XString &remoteBaseDir, XString &localBaseDir, int mode, bool recurse, ProgressEvent *ev);

    bool get_SyncCreateAllLocalDirs() const { return m_syncSpec.m_createAllLocalDirs; }
    void put_SyncCreateAllLocalDirs(bool b) { m_syncSpec.m_createAllLocalDirs = b; }
    void get_SyncDirectives(XString &out);
    void put_SyncDirectives(XString &v);
    // The lines of the last run (trimmed); each line is a path relative to the remote base,
    // a directory's (created on the receiving side) ending with '/' in both directions.
    void get_SyncedFiles(XString &out);
    void put_SyncedFiles(XString &v);
    void get_SyncMustMatch(XString &out);
    void put_SyncMustMatch(XString &v);
    void get_SyncMustNotMatch(XString &out);
    void put_SyncMustNotMatch(XString &v);
    void get_SyncMustMatchDir(XString &out);
    void put_SyncMustMatchDir(XString &v);
    void get_SyncMustNotMatchDir(XString &out);
    void put_SyncMustNotMatchDir(XString &v);

private:
    bool syncTreeUpload(XString &localBase, XString &remoteBase, int mode, bool recurse, ClsSFtpFrame &f);
    bool syncUploadDecide(int mode, XString &localPath, XString &remotePath, VelmoraFileTime &localTime,
                          bool &upload, ClsSFtpFrame &f);
    bool syncTreeDownload(XString &remoteBase, XString &localBase, int mode, bool recurse, ClsSFtpFrame &f);
    bool syncDirDownload(XString &remoteBase, XString &remoteDir, XString &localDir, ExtPtrArraySb &remoteStack,
                         ExtPtrArraySb &localStack, int mode, bool recurse, bool noEmptyFiles, ClsSFtpFrame &f);
    bool syncOneFileOrDir(XString &remoteBase, _vmSFtpFile &entry, XString &remoteDir, XString &localDir,
                          ExtPtrArraySb &remoteStack, ExtPtrArraySb &localStack, int mode, bool recurse,
                          bool noEmptyFiles, ClsSFtpFrame &f);
    // One chosen file of an upload run the way that waits for each reply: the upload, its
    // remote time, the SyncedFiles line; false with stop set fails the run, false without
    // passes the file over.
    bool syncUploadOne(XString &remoteBase, XString &fullPath, XString &remotePath, VelmoraFileTime &localTime,
                       long long treeSize, bool ignoreOpenFailures, bool &stop, long long &numUploaded,
                       ClsSFtpFrame &f);
    // One chosen file of a download run the way that waits for each reply: the download and
    // its SyncedFiles line; stop: the run fails (after removing the partial local file).
    void syncDownloadOne(XString &remoteBase, XString &remotePath, XString &localPath, bool &stop, ClsSFtpFrame &f);
    // What an uploaded file counts for: its SyncedFiles line and its percent done.
    void commitUpload(XString &remoteBase, XString &remotePath, long long treeSize, long long &numUploaded,
                      ClsSFtpFrame &f);
    void addSyncedLine(XString &remoteBase, XString &remotePath, bool isDir);
    // After a failed transfer of a sync run: removes what was written of the file on the
    // receiving side (local, or remote while the connection lasts) and logs its name.
    void removePartialFile(bool remote, XString &path, ClsSFtpFrame &f);

    // Set by uploadFileByName: the last upload failed because the local file could not be
    // opened.
    bool m_uploadLocalOpenFailed = false;
    // Set by uploadFileByName and downloadFileByName: the last transfer opened (created or
    // truncated) the file on the receiving side.
    bool m_xferTargetOpened = false;
    // The download run's files in flight (null: each file waits for its replies).
    SftpTreeDownload *m_treeDownload = nullptr;
    FileMatchingSpec m_syncSpec;
    XString m_syncDirectives;
    StringBuffer m_syncedFiles;

    // ---- the remaining reads and writes on open handles, and the transfer settings
    // (ClsSFtpHandleText.cpp), and the per-server transfer plans (ClsSFtpXferPlan.cpp) ----
public:
    bool ReadFileText32(XString &handle, unsigned int offset, unsigned int count, XString &charset, XString &out,
                        ProgressEvent *ev);
    bool ReadFileText64s(XString &handle, XString &offset, unsigned int count, XString &charset, XString &out,
                         ProgressEvent *ev);
    bool WriteFileText32(XString &handle, unsigned int offset, XString &charset, XString &text, ProgressEvent *ev);
    bool WriteFileText64s(XString &handle, XString &offset, XString &charset, XString &text, ProgressEvent *ev);
    // ReadFileBd appends what it reads at the handle's next read offset to the object's
    // bytes; WriteFileBd writes the object's bytes at the handle's next write offset.
    bool ReadFileBd(XString &handle, unsigned int count, ClsBinData &bd, ProgressEvent *ev);
    bool WriteFileBd(XString &handle, ClsBinData &bd, ProgressEvent *ev);
    // An offset given as signed 64-bit decimal text: text that is not a number, and a negative
    // number, give 0.
    static long long parseOffsetText(XString &text);
    // SyncDirectives (declared with the tree synchronisation) also holds directives for
    // transfers, words in any case: "NoUploadPreSend" sends each WRITE only after the reply
    // to the one before.

    // How the download engine reads from this server: the READ size, the READs in flight
    // and whether short DATA is taken and the file read until EOF whatever the caller asked
    // (servers that misreport sizes or cut DATA short). Chosen by the identification string.
    struct ReadPlan {
        unsigned int requestSize = kReadSize;
        unsigned int slots = kReadsInFlight;
        bool forceToEof = false;
    };
    ReadPlan readPlan(LogBase &log);
    // The WRITE size for a server whose initial channel window is serverInitialWindow (0:
    // unknown): small windows get small WRITEs so that none waits for window.
    static unsigned int uploadChunkFor(unsigned int chunkSize, unsigned int serverInitialWindow);
    // The WRITEs in flight at most: 12, and 1 for good once an xlightftpd server was met
    // ("NoUploadPreSend" makes it 1 for each upload it is set for, and leaves this alone).
    unsigned int sendAheadMax() const { return m_sendAheadMax; }
    // Percent-done of a download on handle: the monitor's total becomes the file's size. The
    // size fetched is returned (-1 when none was asked: no monitor and not wantSize, or a
    // server whose sizes are not to be trusted).
    long long resetProgressToSize(XString &handle, SocketParams &sp, LogBase &log, bool wantSize = false);
    // Before an upload: the server quirks, the rate meter, the percent-done total (numBytes,
    // of which alreadyDone are on the server: a resumed upload).
    void beforeUpload(long long numBytes, long long alreadyDone, SocketParams &sp, LogBase &log);
    // The access an upload opens the remote file with.
    const char *writeAccess();

private:
    unsigned int m_sendAheadMax = 12;
    // Rate meters of downloads (receive-rate events) and uploads (send-rate events); reset by
    // each public transfer, fed as bytes move.
    PerformanceMon m_downloadRateMon{0};
    PerformanceMon m_uploadRateMon{1};
};

// Where the bytes of a download go: put() takes the next piece in file order.
class SftpByteSink {
public:
    virtual ~SftpByteSink() {}
    virtual bool put(const unsigned char *p, unsigned int n, LogBase &log) = 0;
};

// Where the bytes of an upload come from: get() fills up to max bytes; got 0 is the end.
class SftpByteSource {
public:
    virtual ~SftpByteSource() {}
    virtual bool get(unsigned char *p, unsigned int max, unsigned int &got, LogBase &log) = 0;
};

} // namespace velmora
